/*
 * Turns a request for one part or a list of parts into one parameterised SELECT and passes it to
 * the shared database-service runner. Execute collects the part numbers, builds a filter with one
 * placeholder per number, picks the statement by DATATYPE and may redirect the connection to a
 * separate CAD file. The runner calls back with a dataset, on which the callback sets the prepared
 * statement before opening it. The request, the connections and the dataset are locals of Execute,
 * so the callback must not be used after Execute returns.
 */
#include "engineering/cad/QEL3DBCadenasV1.h"

#include "catalog/DBService.h"
#include "engineering/cad/CadText.h"
#include "framework/Data.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"

namespace xqel::cad {

// An input of A1, "B ""x"" 2" C3 gives three items: A1, B "x" 2 and C3. Two commas in a row give
// an empty item between them, while a comma at the very end adds none, because the loop stops once
// the text is used up.
std::vector<std::string> SplitCommaText(const std::string& text) {
  std::vector<std::string> items;
  std::size_t i = 0;
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 letters, would be
  // negative there and count as blanks.
  auto isSeparator = [](char ch) { return ch == ',' || static_cast<unsigned char>(ch) <= ' '; };
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    if (i >= text.size()) break;
    std::string item;
    if (text[i] == '"') {
      // Starts behind the opening quote. Without a closing quote the rest of the text becomes the
      // item.
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            item += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        item += text[i];
      }
    } else {
      while (i < text.size() && !isSeparator(text[i])) item += text[i++];
    }
    items.push_back(item);
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    // Takes one comma at most. An item that is empty because the text stood at a comma is thus
    // still followed by progress, and the outer loop ends.
    if (i < text.size() && text[i] == ',') ++i;
  }
  return items;
}

}  // namespace xqel::cad

namespace {

using namespace xqel::catalog;

class TQEL3DBCadenasV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBCadenasV1DataModule() : TxQELCustomDataModule("QEL3DBCadenasV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stService;
  }
  // Declared before the dataset that takes its address, since members are built in this order.
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection, "X_PARTNOVALUES"};
};

// Travels through the runner as an untyped pointer; the callback casts it back to exactly this
// type.
struct TCadenasRequest {
  TStatement statement;
};

class TQEL3DBCadenasV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBCadenasV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBCadenasV1DataModule>();
    std::string dataType = c.XML_Read_ApplicationUnitWStr("DATATYPE", "X_STROKE");
    std::string partNo = c.XML_Read_ApplicationUnitWStr("PartNo");
    std::vector<std::string> parts;
    // A single PartNo wins over both lists, and a list passed as an object wins over the text
    // list.
    if (partNo.empty()) {
      if (auto* list = c.XML_Read_ApplicationUnitObject<std::vector<std::string>>("PartNoListPointer"))
        parts = *list;
      else
        parts = xqel::cad::SplitCommaText(c.XML_Read_ApplicationUnitWStr("PartNoList"));
      // Without the setting the limit is the list's own size, so nothing is cut; a negative value
      // cuts nothing either. A limit of 0 empties the list, which then falls to the 'undef' filter
      // below.
      long long max = dm.xQELFile.ReadSimpleInteger("MaxParts", static_cast<long long>(parts.size()));
      if (max >= 0 && parts.size() > static_cast<std::size_t>(max)) parts.resize(static_cast<std::size_t>(max));
    }
    // Part numbers are bound as values, never written into the statement.
    std::string filter;
    xqel::Params params;
    if (!parts.empty()) {
      filter = "P.PARTNO_ in (" + Placeholders(parts.size()) + ")";
      AppendParams(params, parts);
    } else if (partNo.empty()) {
      filter = "P.PARTNO_='undef'";
    } else {
      filter = "P.PARTNO_=?";
      params.push_back(partNo);
    }
    TCadenasRequest request;
    // Another data type leaves the statement empty, which the callback checks before it touches
    // the command.
    if (dataType == "X_STROKE") {
      request.statement = {"SELECT P.PARTNO_ AS PARTNO, P.NAME_ AS TEXTID, P.VALMIN_ AS VALMIN, P.VALMAX_ AS VALMAX, "
                           "P.STEP_ AS STEPSIZE, U.UNITTXT_ AS UNITID, P.SAPNAME_ as SAPXUNIT FROM X_PARTNOVALUES P, "
                           "X_FEATUREUNITS U WHERE P.UNITID_ = U.UNITID_ AND " + filter,
                           params};
    } else if (dataType == "FTPURL") {
      request.statement = {"SELECT PARTNO_ AS PARTNO, PARAM_, VALUE_ FROM C_PARTNOCAD P WHERE  SYSTEM_='FTP' AND " +
                               filter,
                           params};
    }
    // With the desktop database the CAD table lies in the catalog's CAD file.
    const TxQELDataConnection* connection = &dm.xQELDBServiceDataConnection;
    // Lives at this level because connection may point to it until the request has run.
    TxQELDataConnection cadFile;
    if (dataType == "FTPURL" && xqel::cad::IsDesktopDatabase(dm.xQELFile)) {
      std::string path = xQELGetApplicationsBinDefaultTablesDir() + "/ado/CAD.mdb";
      if (JFileExists(path)) {
        if (xqel::AliasResolve("CAD.Tables").path != path) xqel::AliasSet("CAD.Tables", path, true);
        cadFile.xQELAlias = "CAD.Tables";
        connection = &cadFile;
      }
    }
    TxQELDataSetDirect direct(connection, dm.xQELDataSetDirect.xQELTableName);
    TDBServiceCall call;
    call.connection = &c;
    call.direct = &direct;
    call.serviceConnection = connection;
    call.requestObject = &request;
    call.callback = [&dm, connection](int type, TxQELCustomDataSet* ds, void* r, bool&) {
      auto& req = *static_cast<TCadenasRequest*>(r);
      if (type == 2 && !req.statement.sql.empty()) {
        auto* ado = static_cast<TxQELADODataSet*>(ds);
        ado->SetConnection(connection);
        ado->SetCommandText(req.statement.sql);
        ado->Parameters = req.statement.params;
        ado->Open();
      } else {
        ds->SetActive(true);  // no statement for this data type: no rows
      }
      return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
    };
    RunDBServiceRequest(call);
  }
};

}  // namespace

void QEL3DBCadenasV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBCadenasV1Service>("QEL3DBCadenasV1", request, answer);
}
