/*
 * Answers two requests about the adjustable stroke of parts. The first pairs part numbers with
 * configured type designations; Compute marks the parts with a variable stroke, fetches their base
 * types, cuts the stroke out of the designation and converts it, and the records go to a calling
 * data set or into the answer as rows. The second looks up one part's value row and reports
 * whether a choice of strokes or a number field is to be shown, with limits, step and unit. Both
 * join X_PARTNOVALUES to X_FEATUREUNITS. The steps of Compute must keep their order, since later
 * ones read what earlier ones stored.
 */
#include "catalog/features/QEL3DBPartXLengthV1.h"

#include <atomic>
#include <cmath>

#include "catalog/DBService.h"
#include "catalog/features/QEL3DBFeatureUnitsV1.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogConst.h"
#include "support/CatalogSession.h"
#include "support/HtmlText.h"
#include "support/NumberParsing.h"
#include "support/PhysicalUnits.h"
#include "support/StrokeReading.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"

namespace xqel::catalog {

// The slot is a character position counted in the base type without its spaces and then looked up
// in the configured type. With base KZ-32--A the double dash starts at index 5; KZ-32-50-A has a
// dash there too, so the text from index 6 up to the next dash, 50, is the stroke. A base that
// ends in a dash, such as KZ-32-, uses that dash as the slot.
std::string StrokeFromType(const std::string& configuredType, const std::string& baseType) {
  std::string base;
  for (char ch : baseType)
    if (ch != ' ') base += ch;
  if (base.empty()) return {};
  std::size_t slot = base.find("--");
  if (slot == std::string::npos) {
    if (base.back() != '-') {
      // The catalogue's own stroke in the third field (KZ-32-25-A): the code
      // is the part's own with the chosen stroke there, as the order code
      // puts it in (KZ-32-50-A).
      std::string stroke = StrokeNamedBy(configuredType, base);
      // The raw designation is tried first; the decoded one counts only when the raw one named no
      // stroke.
      if (stroke.empty()) {
        std::string decoded;
        DecodeCharReferences(configuredType, decoded);
        stroke = StrokeNamedBy(decoded, base);
      }
      return stroke;
    }
    slot = base.size() - 1;
  }
  std::string type = configuredType;
  auto dashAt = [&](std::size_t i) { return i < type.size() && type[i] == '-'; };
  // A character reference ahead of the slot makes the configured type longer than the base and
  // moves the dash away, so a miss is tried again on the decoded text.
  if (!dashAt(slot)) {
    std::string decoded;
    DecodeCharReferences(type, decoded);
    type = decoded;
    // One place of shift is accepted, for instance for a space that was dropped from the base
    // only: in KZ -32-50-A the dash stands at index 6 instead of 5. If there is no dash there
    // either, the stroke counts as absent.
    if (!dashAt(slot)) {
      ++slot;
      if (!dashAt(slot)) return {};
    }
  }
  std::size_t start = slot + 1;
  std::size_t end = type.find('-', start);
  return type.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// 12.5 becomes 12.5000000000 and then 12.5. For 100 the decimals go first and then the point; the
// loop stops at the point, so the zeros of 100 itself stay.
std::string StrokeNumberText(double value) {
  std::string s = xqel::FixedDecimals(value, 10);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  // A tiny negative value is rounded to -0.0000000000, which the trimming leaves as -0.
  if (s == "-0") s = "0";
  return s;
}

// The single entry goes last and is therefore the first to be cut: A;;B with single C and maxParts
// 2 gives A and B. An empty separator skips the list altogether, and a single of blanks only is
// not added.
std::vector<std::string> PrepareList(const std::string& list, const std::string& separator,
                                     const std::string& single, std::size_t maxParts) {
  std::vector<std::string> out;
  if (!separator.empty())
    for (const auto& item : Split(list, separator))
      if (!item.empty()) out.push_back(item);
  if (!Trim(single).empty()) out.push_back(single);
  if (out.size() > maxParts) out.resize(maxParts);
  return out;
}

}  // namespace xqel::catalog

namespace {

using namespace xqel::catalog;
using xqel::Trim;

// The last MaxParts read stays the default of later requests.
std::atomic<long long> gMaxParts{100};

// All fields are texts, as they are written to the answer. PartXStroke is empty at first, holds
// the marker CALC while Compute still has to read the stroke, and then the stroke text.
struct TPartRecord {
  std::string PartNo, PartType, PartBaseType, PartXStroke, PartXStrokeSI, PartXStrokeUnit, PartXStrokeMM;
};

class TQEL3DBPartXLengthV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DBPartXLengthV1DataModule() : TxQELCustomDataModule("QEL3DBPartXLengthV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stDBService;
  }
  TxQELDataConnection xQELDataConnection1{"QEL3Run"};
  TxQELDataSetDirect xQELDataSetDirect1{&xQELDataConnection1, "X_PARTNOVALUES"};
};

struct TXLengthRequest {
  std::vector<TPartRecord> records;
};

// The returned number counts only when ok comes back true.
double ReadNumber(const std::string& text, bool& ok) {
  double v = 0;
  ok = xQELTryStrToExtendedS(Trim(text), v);
  return v;
}

class TQEL3DBPartXLengthV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DBPartXLengthV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DBPartXLengthV1DataModule>();
    gMaxParts = dm.xQELFile.ReadSimpleInteger("MaxParts", gMaxParts.load());
    std::string sep = c.XML_Read_ApplicationUnitWStr("ListSeparator", ";");
    std::string type = c.XML_Read_ApplicationUnitWStr("PartType");
    // StrokeFromType finds the slot by character position, and escapes such as %2D would move it.
    if (type.find('%') != std::string::npos)
      throw ExQELError(1, "Error in QEL3DBPartXLengthV1: PartType \"" + type + "\" must not be URL encoded");
    // A negative MaxParts is raised to 0 before the cast, which would otherwise wrap it to a huge
    // limit. With 0 both lists are empty and the answer has no records.
    std::size_t max = static_cast<std::size_t>(std::max<long long>(0, gMaxParts.load()));
    auto parts = PrepareList(c.XML_Read_ApplicationUnitWStr("PartNoList"), sep, c.XML_Read_ApplicationUnitWStr("PartNo"),
                             max);
    auto types = PrepareList(c.XML_Read_ApplicationUnitWStr("PartTypeList"), sep, type, max);
    TXLengthRequest request;
    // Types belong to parts by index in the prepared lists. A part beyond the last type keeps an
    // empty PartType.
    for (std::size_t i = 0; i < parts.size(); ++i) {
      TPartRecord r;
      r.PartNo = KeepNameChars(parts[i]);
      if (i < types.size()) r.PartType = types[i];
      request.records.push_back(std::move(r));
    }

    std::string dbRequest = c.XML_Read_ApplicationUnitWStr("DBServiceRequest");
    if (!WantsRowsInAnswer(dbRequest)) {
      if (TxQELDataSet* target = JStrToPointer(dbRequest)) {
        // On this path the records are computed inside the callback, which gets them through the
        // untyped pointer passed as the last argument.
        target->CalledByDBService(c, &dm.xQELDataConnection1, 1,
                                  [this, &dm](int, TxQELCustomDataSet* ds, void* r, bool& flag) {
                                    flag = true;
                                    auto& req = *static_cast<TXLengthRequest*>(r);
                                    Compute(dm, req.records);
                                    WriteRows(req.records, *ds);
                                    return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
                                  },
                                  &request);
      }
      return;
    }
    // Here the computation comes first; the callback only copies finished records, and the first
    // of them is used again below.
    Compute(dm, request.records);
    TxQELFillCallback fill = [&dm, &request](int, TxQELCustomDataSet* ds, void*, bool& flag) {
      flag = true;
      WriteRows(request.records, *ds);
      return _DBServiceRequest_Ok(dm.xQELApplicationConnection);
    };
    TxQELDataSetDirect answerRows(&dm.xQELDataConnection1);
    answerRows.SaveToXML(c, QEL3Const_FieldNameTable(), fill, &request, c.XML_Read_ApplicationUnitWStr("XMLDesiredFormat"),
                         1);
    // The first record is repeated as single fields, so a request for one part need not read the
    // rows. PartBaseType appears only here, not among the rows.
    if (!request.records.empty()) {
      const TPartRecord& f = request.records.front();
      c.XML_Write_ApplicationUnitWStr("PartNo", f.PartNo);
      c.XML_Write_ApplicationUnitWStr("PartType", f.PartType);
      c.XML_Write_ApplicationUnitWStr("PartBaseType", f.PartBaseType);
      c.XML_Write_ApplicationUnitWStr("PartXStroke", f.PartXStroke);
      c.XML_Write_ApplicationUnitWStr("PartXStrokeUnit", f.PartXStrokeUnit);
      c.XML_Write_ApplicationUnitWStr("PartXStrokeSI", f.PartXStrokeSI);
      c.XML_Write_ApplicationUnitWStr("PartXStrokeMM", f.PartXStrokeMM);
    }
  }

 private:
  static void WriteRows(const std::vector<TPartRecord>& records, TxQELCustomDataSet& ds) {
    // The values of AppendRow below follow the order of these names; a new column has to be added
    // at the same place in both.
    ds.DefineFields({"PartNo", "PartType", "PartXStroke", "PartXStrokeUnit", "PartXStrokeSI", "PartXStrokeMM"});
    for (const auto& r : records)
      ds.AppendRow({r.PartNo, r.PartType, r.PartXStroke, r.PartXStrokeUnit, r.PartXStrokeSI, r.PartXStrokeMM});
    ds.SetActive(true);
    ds.First();
  }

  // Fills the records in place. The two services are asked once for all parts, the value table
  // once per record.
  void Compute(TQEL3DBPartXLengthV1DataModule& dm, std::vector<TPartRecord>& records) {
    if (records.empty()) return;
    std::vector<std::string> numbers;
    for (const auto& r : records) numbers.push_back(r.PartNo);
    // The hook holds its own copy of the joined list and serves both data sets below. It joins
    // with a semicolon, whatever ListSeparator the request used.
    auto hook = [list = xqel::Join(numbers, ";")](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartNoList", list);
    };
    // 1. variable strokes from the part information
    TxQELDataSet info;
    info.xQELDBService = "QEL3DBPartInfoV1";
    info.MasterConnection = &GetApplicationConnection();
    info.xQELAdditionalXMLOnGetData = hook;
    info.Open();
    // Only rows with this theme and key mark a part as variable. There is no break after a match,
    // so a part number requested twice, with two different types, is marked in both records.
    for (info.First(); !info.Eof(); info.Next()) {
      if (!xqel::IEquals(Trim(info.FieldByName("Theme").AsString()), "BTN") ||
          !xqel::IEquals(Trim(info.FieldByName("XyNo").AsString()), "XHUB"))
        continue;
      std::string p = Trim(info.FieldByName("PartNo").AsString());
      for (auto& r : records)
        if (xqel::IEquals(r.PartNo, p)) r.PartXStroke = "CALC";
    }
    // 2. base types from the part strings
    TxQELDataSet strings;
    strings.xQELDBService = "QEL3DBPartStringsV1";
    strings.MasterConnection = &GetApplicationConnection();
    strings.xQELAdditionalXMLOnGetData = hook;
    strings.Open();
    // The first row with the part's number supplies the base type. Every record scans from the
    // start again because the rows need not come in the order of the request.
    for (auto& r : records)
      for (strings.First(); !strings.Eof(); strings.Next())
        if (xqel::IEquals(Trim(strings.FieldByName("PartNo").AsString()), r.PartNo)) {
          r.PartBaseType = strings.FieldByName("Type").AsString();
          break;
        }
    // The marker is replaced even by an empty result. A part that was not marked keeps an empty
    // stroke but can still get its unit from the table.
    for (auto& r : records) {
      // 3. the stroke from the configured type
      if (r.PartXStroke == "CALC") r.PartXStroke = StrokeFromType(r.PartType, r.PartBaseType);
      // 4. unit and SI value
      TxQELCustomDataSet& rows = dm.xQELDataSetDirect1.Open(
          "SELECT P.PARTNO_ AS PARTNO, P.NAME_ AS TEXTID, P.VALMIN_ AS VALMIN, P.VALMAX_ AS VALMAX, P.STEP_ AS STEPSIZE, "
          "U.UNITTXT_ AS UNITID, P.STROKE_ AS STROKE FROM X_PARTNOVALUES P, X_FEATUREUNITS U WHERE "
          "((P.UNITID_=U.UNITID_) AND (P.PARTNO_ in (?)))",
          {xqel::Variant(r.PartNo)});
      // Only the first row counts. Without one, or when its unit has no entry in X_FEATUREUNITS
      // and the join drops it, unit and SI value stay empty.
      rows.First();
      if (!rows.Eof()) {
        r.PartXStrokeUnit = rows.FieldByName("UNITID").AsString();
        // The inch sign is replaced before the conversion looks the unit up by name, and the
        // answer shows the replaced form too.
        if (r.PartXStrokeUnit == "\"") r.PartXStrokeUnit = "in";
        bool ok = false;
        double v = ReadNumber(r.PartXStroke, ok);
        if (ok) r.PartXStrokeSI = StrokeNumberText(ConvertToSI(UnitFromName(r.PartXStrokeUnit), v));
      }
      // 5. millimetres
      bool ok = false;
      // Millimetres come from the SI text, already rounded to 10 decimals, and the factor takes it
      // to be in metres: 0.05 gives 50. A text that is no number gives the error mark instead.
      double si = ReadNumber(r.PartXStrokeSI, ok);
      r.PartXStrokeMM = ok ? StrokeNumberText(si * 1000) : "#ERR#";
    }
  }
};

// ---- QEL3DatXItemV1 ---------------------------------------------------------

class TQEL3DatXItemV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatXItemV1DataModule() : TxQELCustomDataModule("QEL3DatXItemV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
  }
  TxQELDataConnection xQELDataConnection{"QEL3Run"};
  TxQELDataSetDirect DS_X_PARTNOVALUES{&xQELDataConnection, "X_PARTNOVALUES"};
};

// "#,##0" with as many decimals as the value needs (at most 10).
std::string UserNumber(const std::string& text, const std::string& ts, const std::string& ds) {
  double v = 0;
  // Text that cannot be read as a number is handed back unchanged rather than replaced by 0.
  if (!xQELTryStrToExtendedS(Trim(text), v)) return text;
  std::string out;
  FormatNumberWithUnit(ts, ds, "", out, true, 10, v);
  return out;
}

// The answer is written step by step and ends early: another operation gets only its own name
// back, and a part without a value row gets HasXItem false and nothing more.
class TQEL3DatXItemV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatXItemV1DataModule>();
  }
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DatXItemV1DataModule>();
    std::string op = c.XML_Read_ApplicationUnitWStr("WantedOperation");
    c.XML_Write_ApplicationUnitWStr("WantedOperation", op);
    if (op != "GetInfo") return;
    std::string partNo = KeepNameChars(c.XML_Read_ApplicationUnitWStr("PartNo"));
    bool userFormat = c.XML_Read_ApplicationUnitBoolean("UserFormat", false);
    // The join drops a part whose unit is not listed in X_FEATUREUNITS, so such a part also counts
    // as having no x-item.
    TxQELCustomDataSet& rows = dm.DS_X_PARTNOVALUES.Open(
        "SELECT NAME_,VALMIN_, VALMAX_, STEP_, PV.UNITID_, STROKE_, UNITTXT_ FROM X_PARTNOVALUES PV, X_FEATUREUNITS FU "
        "WHERE PARTNO_=? AND PV.UNITID_ = FU.UNITID_",
        {xqel::Variant(partNo)});
    rows.First();
    bool has = !rows.Eof();
    c.XML_Write_ApplicationUnitBoolean("HasXItem", has);
    if (!has) return;
    std::string strokes = Trim(rows.FieldByName("STROKE_").AsString());
    // A non-blank STROKE_ decides for the choice of strokes. Only then are ValidStrokes and
    // UnitString written; limits and step follow in both cases.
    bool select = !strokes.empty();
    c.XML_Write_ApplicationUnitWStr("DialogType", select ? "SelectBox" : "SpinEdit");
    if (select) {
      c.XML_Write_ApplicationUnitWStr("ValidStrokes", strokes);
      c.XML_Write_ApplicationUnitWStr("UnitString", rows.FieldByName("UNITTXT_").AsString());
    }
    // A blank limit or step is reported as 0.0, so the fields never arrive empty; with UserFormat
    // that 0.0 is then formatted like any other number.
    auto value = [&](const char* field) {
      std::string t = rows.FieldByName(field).AsString();
      return Trim(t).empty() ? std::string("0.0") : t;
    };
    std::string mn = value("VALMIN_"), mx = value("VALMAX_"), st = value("STEP_");
    if (userFormat) {
      TFeatureDisplay seps = UserSeparators(*this);
      const std::string& ts = seps.thousandSeparator;
      const std::string& ds = seps.decimalSeparator;
      mn = UserNumber(mn, ts, ds);
      mx = UserNumber(mx, ts, ds);
      st = UserNumber(st, ts, ds);
    }
    c.XML_Write_ApplicationUnitWStr("MinValue", mn);
    c.XML_Write_ApplicationUnitWStr("MaxValue", mx);
    c.XML_Write_ApplicationUnitWStr("StepValue", st);
    std::string text;
    QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", rows.FieldByName("NAME_").AsString(), ';', ';',
                  c.Get_xQELLanguage(), text);
    c.XML_Write_ApplicationUnitWStr("Text", text);
    // This is the unit's id, while UnitString above carries its display text.
    c.XML_Write_ApplicationUnitWStr("Unit", rows.FieldByName("UNITID_").AsString());
  }
};

}  // namespace

void QEL3DBPartXLengthV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DBPartXLengthV1Service>("QEL3DBPartXLengthV1", request, answer);
}
void QEL3DatXItemV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatXItemV1Service>("QEL3DatXItemV1", request, answer);
}
