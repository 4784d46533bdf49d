/*
 * Serves the feature units table and the feature values of parts, and holds the helpers that turn
 * numeric features into text. Both services fill a TDBServiceCall and pass it to
 * RunDBServiceRequest, with a callback that supplies the rows for a given data set type. The
 * values service reads its rows first and then rewrites FEATUREVALUE row by row: units are
 * converted, FeatureDisplayText builds the text, and UserSeparators provides the marks for it.
 * Request and data module are reached by pointer or reference, so they must live until the call
 * returns.
 */
#include "catalog/features/QEL3DBFeatureUnitsV1.h"

#include "catalog/features/DatabasePaths.h"
#include "catalog/features/FeatureTemplate.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogSession.h"
#include "support/CatalogText.h"
#include "support/FeatureUnits.h"
#include "support/NumberParsing.h"
#include "support/PriceMasks.h"
#include "support/TextHelpers.h"

namespace xqel::catalog {

// An empty unit id adds no condition and so selects the whole table; otherwise the id is bound as
// the single parameter.
TStatement BuildFeatureUnitsStatement(const std::string& unitId) {
  TStatement st;
  st.sql =
      "SELECT UNITID_ AS UNITID, DIMENSION_ AS DIMENSION, UNITTXT_ AS UNITTXT, UNITSI_ AS UNITSI, NUMERATOR_ AS "
      "NUMERATOR, DENOMINATOR_ AS DENOMINATOR, EXPONENT_ AS EXPONENT, ADDITIONCONSTANT_ AS ADDITIONCONSTANT\r\nFROM "
      "X_FEATUREUNITS";
  if (!unitId.empty()) {
    st.sql += "\r\nWHERE UNITID_ = ?";
    st.params.emplace_back(unitId);
  }
  return st;
}

namespace {

// A template that is not blank takes precedence over the number of decimal places. One that can't
// be read throws std::invalid_argument to the caller.
std::string Formatted(double v, const std::string& unit, const TFeatureNumbers& n, const TFeatureDisplay& d) {
  if (!Trim(n.templ).empty()) return FormatByFeatureTemplate(v, n.templ, unit, d.thousandSeparator, d.decimalSeparator);
  std::string out;
  FormatNumberWithUnit(d.thousandSeparator, d.decimalSeparator, unit, out, true,
                       n.decimalPlaces, v);
  return out;
}

}  // namespace

// The code decides which limits are shown: 1, 8 and 9 use only the minimum, 6 and 7 only the
// maximum, and the rest use both. So code 7 with a maximum of 5 mm reads "<= 5 mm".
std::string FeatureDisplayText(const TFeatureNumbers& n, const TFeatureDisplay& d) {
  std::string code = Trim(n.numCode);
  std::string prefix = code == "6" ? "< " : code == "7" ? "<= " : code == "8" ? "> " : code == "9" ? ">= " : "";
  if (code == "1" || code == "8" || code == "9") return prefix + Formatted(n.valMin, n.textMin, n, d);
  if (code == "6" || code == "7") return prefix + Formatted(n.valMax, n.textMax, n, d);
  if (code == "3") {
    // Equal units are written once, at the end: "10 ... 20 mm". With different units each number
    // keeps its own, as in "10 mm ... 2 cm".
    std::string minUnit = !n.textMin.empty() && n.textMin == n.textMax ? std::string() : n.textMin;
    return Formatted(n.valMin, minUnit, n, d) + " ... " + Formatted(n.valMax, n.textMax, n, d);
  }
  // Code 2 includes the lower limit and code 4 neither; every other code that gets here, an empty
  // one too, includes the upper limit.
  std::string relation = code == "2" ? "<= x < " : code == "4" ? "< x < " : "< x <= ";
  return Formatted(n.valMin, n.textMin, n, d) + relation + Formatted(n.valMax, n.textMax, n, d);
}

// Reads both marks in one profile call, thousands first, with "." and "," as defaults.
TFeatureDisplay UserSeparators(TxQELService& service) {
  TFeatureDisplay d;
  auto items = Split(ProfileValues(service, "sysThousandSeparator;sysDecimalSeparator", ".;,", ";"), ";");
  // Guarantees that both elements exist for the accesses below, even if the profile text held
  // fewer parts.
  items.resize(2);
  // A pair the settings page would refuse reads as the language's.
  const TNumberMarks marks = ReadableNumberMarks(items[0], items[1], service.Get_xQELLanguage());
  d.thousandSeparator = marks.Thousand;
  d.decimalSeparator = marks.Decimal;
  return d;
}

}  // namespace xqel::catalog

namespace {

using namespace xqel::catalog;
using xqel::Trim;

// ---- QEL3DBFeatureUnitsV1 ---------------------------------------------------

class TQEL3DBFeatureUnitsV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBFeatureUnitsV1DataModule() : TxQELCustomDataModule("QEL3DBFeatureUnitsV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stDBService;
  }
  // Declared before the data set, which takes this connection's address when it is built.
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect{&xQELDBServiceDataConnection, "X_FEATUREUNITS"};
};

struct TUnitsRequest {
  std::string mdbExternal, unitId;
};

// Answers with all units or the one named by UnitID. The path check comes before any query, so a
// foreign database ends the request with an exception.
class TQEL3DBFeatureUnitsV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBFeatureUnitsV1DataModule>();
  }
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBFeatureUnitsV1DataModule>();
    TUnitsRequest request;
    request.mdbExternal = c.XML_Read_ApplicationUnitWStr("MDBExternal");
    request.unitId = c.XML_Read_ApplicationUnitWStr("UnitID");
    // Only the service's own database may be read, whatever a request names.
    CheckDatabasePath(request.mdbExternal, dm.xQELDBServiceDataConnection.DatabaseFile(), "MDBExternal");
    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirect;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    call.requestObject = &request;
    // The callback gets the request back as an untyped pointer; the cast is right only because
    // requestObject above points to a TUnitsRequest.
    call.callback = [&dm](int type, TxQELCustomDataSet* ds, void* r, bool& flag) {
      flag = true;
      const auto& req = *static_cast<TUnitsRequest*>(r);
      TStatement st = BuildFeatureUnitsStatement(req.unitId);
      // Types 2 and 3 are treated as ADO data sets, which carry their own connection string,
      // command and parameters and are opened here. The cast is unchecked, so no other type may
      // enter this branch.
      if (type == 2 || type == 3) {
        auto* ado = static_cast<TxQELADODataSet*>(ds);
        ado->SetMyConnectionString(dm.xQELDBServiceDataConnection.GetxQELConnectionString());
        ado->SetCommandText(st.sql);
        ado->Parameters = st.params;
        ado->Open();
      } else if (type == 1 || type == 4 || (type >= 5 && type <= 6)) {
        xqel::Query(dm.xQELDBServiceDataConnection, st.sql, st.params, *ds);
      } else if (type < 7 || type > 9) {
        return kTypeNotHandled;
      }
      return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
    };
    RunDBServiceRequest(call);
  }
};

// ---- QEL3DBFeatureValues ----------------------------------------------------

class TQEL3DBFeatureValuesDataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBFeatureValuesDataModule() : TxQELCustomDataModule("QEL3DBFeatureValues") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stDBService;
  }
  TxQELDataConnection xQELDBServiceDataConnection{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirectXML{&xQELDBServiceDataConnection, "X_FEATUREVALUES"};
};

// Carries the input of Fill, so that the query needs nothing more from the request units.
struct TValuesRequest {
  std::vector<std::string> parts;
  std::string language;
};

// Accepts the ways a flag may be stored: a number other than zero, or the text "X", "1", "-1" or
// "TRUE" in any case and with blanks around it. Other text, blank included, is false.
bool IsTrueFlag(const xqel::Variant& v) {
  if (v.IsInteger() || v.IsFloat()) return v.AsInteger() != 0;
  std::string t = xqel::AsciiUpper(xqel::Trim(v.AsString()));
  return t == "X" || t == "1" || t == "-1" || t == "TRUE";
}

// Answers with one row per feature of the requested parts, with names and values in the user's
// language.
class TQEL3DBFeatureValuesService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBFeatureValuesDataModule>();
  }
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBFeatureValuesDataModule>();
    TValuesRequest request;
    for (const auto& p : xqel::Split(c.XML_Read_ApplicationUnitWStr("PartNo"), ","))
      if (!xqel::Trim(p).empty()) request.parts.push_back(xqel::Trim(p));
    request.language = c.Get_xQELLanguage();
    TDBServiceCall call;
    call.connection = &c;
    call.direct = &dm.xQELDataSetDirectXML;
    call.serviceConnection = &dm.xQELDBServiceDataConnection;
    call.requestObject = &request;
    // Must agree with the callback, which fills type 1 only.
    call.dataSetType = 1;
    call.callback = [this, &dm](int type, TxQELCustomDataSet* ds, void* r, bool& flag) {
      flag = true;
      if (type != 1) return kTypeNotHandled;
      Fill(dm, *static_cast<TValuesRequest*>(r), *ds);
      return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
    };
    RunDBServiceRequest(call);
  }

 private:
  // Runs the query into ds and then edits the rows in place. Text features keep their translated
  // value or fall back to the stored one; numeric features get a text built from their minimum and
  // maximum.
  void Fill(TQEL3DBFeatureValuesDataModule& dm, const TValuesRequest& r, TxQELCustomDataSet& ds) {
    int dialect = dm.xQELDBServiceDataConnection.GetDataSetSubType();
    std::string tdm = ProductStringTableName("TDM", dialect);
    std::string tdw = ProductStringTableName("TDW", dialect);
    // The values are read by the parts' numbers, each part once (CROSS JOIN
    // keeps the list first), whatever statistics the catalogue carries.
    const std::vector<std::string> parts = KeysInOrder(r.parts);
    // The two text joins differ on purpose in effect: the language of the value text is part of
    // the join, so a value without a translation stays with a null text, while the language of the
    // feature name stands in WHERE, so a feature without a name in that language drops out.
    std::string sql =
        "SELECT FV.PARTNO_ AS PARTNO, FV.SEQUENCE_ AS SEQUENCE, PS1.TXT_ AS FEATURENAME, FV.FEATURENAME_ AS "
        "FEATURENAMERAW, FV.XYNO_ AS FEATUREVALUERAW, PS2.TXT_ AS FEATUREVALUE, FV.FEATUREVALUE_ AS FEATUREVALUEORG, "
        "FN.ISCHARACTER_ AS ISCHARACTER, FN.DECIMALPLACES_ AS DECIMALPLACES, FV.NUMCODE_ AS NUMCODE, FV.VALNUMMIN_ AS "
        "VALNUMMIN, FV.VALNUMMAX_ AS VALNUMMAX, FN.UNITID_ AS UNITID, FV.UNITIDMIN_ AS UNITIDMIN, FV.UNITIDMAX_ AS "
        "UNITIDMAX, FN.TEMPLATE_ AS TEMPLATE FROM (((" + KeyRows(parts.size()) +
        " L CROSS JOIN X_FEATUREVALUES FV ON FV.PARTNO_=L.column1 AND FV.MODE_ = 0) LEFT JOIN X_FEATURENAMES FN ON "
        "FV.FEATURENAME_=FN.NAME_) LEFT JOIN " +
        tdm + " PS1 ON FV.FEATURENAME_=PS1.XYNO_) LEFT JOIN " + tdw +
        " PS2 ON FV.XYNO_=PS2.XYNO_ AND PS2.LNGID_=? AND PS2.THEME_='TDW' WHERE "
        "PS1.LNGID_=? AND PS1.THEME_='TDM' ORDER BY PARTNO_, SEQUENCE_";
    // The language is bound twice after the part numbers, once for the value text and once for the
    // feature name.
    xqel::Params params;
    AppendParams(params, parts);
    params.emplace_back(r.language);
    params.emplace_back(r.language);
    xqel::Query(dm.xQELDBServiceDataConnection, sql, params, ds);

    TFeatureDisplay display = UserSeparators(*this);
    // Lives for the whole loop and is handed to each unit lookup.
    TUnitReplacements replacements;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      if (IsTrueFlag(ds.FieldByName("ISCHARACTER"))) {
        // If either the key or its translation is missing, both fields take the stored value, so
        // that they stay a matching pair.
        if (ds.FieldByName("FEATUREVALUERAW").IsNull() || ds.FieldByName("FEATUREVALUE").IsNull()) {
          xqel::Variant org = ds.FieldByName("FEATUREVALUEORG");
          ds.SetFieldByName("FEATUREVALUE", org);
          ds.SetFieldByName("FEATUREVALUERAW", org);
        }
        // Keeps text features away from the numeric formatting below, which would overwrite their
        // value.
        continue;
      }
      TFeatureNumbers n;
      n.numCode = ds.FieldByName("NUMCODE").AsString();
      n.decimalPlaces = static_cast<int>(ds.FieldByName("DECIMALPLACES").AsInteger(0));
      n.templ = ds.FieldByName("TEMPLATE").AsString();
      std::string unit = ds.FieldByName("UNITID").AsString();
      // Converts one limit from the feature's unit to the unit of that limit, after replacement,
      // and sets both number and unit text. It runs separately for minimum and maximum, so the two
      // may end in different units.
      auto convert = [&](const char* valueField, const char* unitField, double& out, std::string& text) {
        std::string target = xqel::Trim(ds.FieldByName(unitField).AsString());
        // A limit without a unit of its own uses the feature's unit.
        if (target.empty()) target = unit;
        std::string replaced;
        GetReplacedUnit(this, replacements, target, replaced);
        double value = ds.FieldByName(valueField).AsFloat(0);
        bool converted = false;
        // If the conversion fails, the stored number is shown with the text of its original unit,
        // so number and unit still belong together.
        if (!ConvertFeatureUnit(this, unit, replaced, converted, text, out, value)) {
          out = value;
          GetFeatureUnitText(this, unit, text);
        }
      };
      convert("VALNUMMIN", "UNITIDMIN", n.valMin, n.textMin);
      convert("VALNUMMAX", "UNITIDMAX", n.valMax, n.textMax);
      ds.SetFieldByName("FEATUREVALUE", xqel::Variant(FeatureDisplayText(n, display)));
    }
    // The loop leaves the cursor behind the last row; this puts it back for whoever reads the rows
    // next.
    ds.First();
  }
};

}  // namespace

void QEL3DBFeatureUnitsV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBFeatureUnitsV1Service>("QEL3DBFeatureUnitsV1", request, answer);
}
void QEL3DBFeatureValues_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBFeatureValuesService>("QEL3DBFeatureValues", request, answer);
}
