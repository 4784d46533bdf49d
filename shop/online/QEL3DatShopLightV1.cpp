/*
 * Answers one request by reading part numbers and quantities into a sorted list, filling each
 * entry from several database services, and writing the list out as XML. Execute fixes the order:
 * the list is sorted before any lookup, PartInfo collects the parts that StrokeData then asks
 * about, and WriteAnswer comes last. The steps share the list and the joined part numbers as
 * arguments, and the service class holds no state between requests. A part for which a service
 * returns no row keeps its defaults and is still answered.
 */
#include "shop/online/QEL3DatShopLightV1.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"

namespace {

constexpr const char* kServiceName = "QEL3DatShopLightV1";

class TQEL3DatShopLightV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatShopLightV1DataModule() : TxQELCustomDataModule(kServiceName) {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stService;
  }
};

// One position, filled in stages: PartNo and Amount come from the request, the rest from the rows
// of PartStrings, PartInfo and StrokeData. A field that no row fills goes out with the default
// given here.
struct TPartData {
  std::string PartNo;
  std::string MATNR;  // the catalogue's part number: empty without a part-string row
  double Amount = 1;
  std::string Type, UnitText, Designation;
  std::string Kind;  // "FACE" or "XHUB"
  std::string CONFIGTYPE, CONFIGTYPESAP;
  bool CAD = false, CADForbidden = false, DetailOff = false;
  int XQELCAD_DISP = 0;
  std::string StrokeMax, StrokeMin, StrokeStep, StrokeUnit, SAPXUNIT;
};

// The positions sorted by part number as text; lookups find the first entry
// of a part number.
class TPartList {
 public:
  // Each entry lives on the heap, so sorting moves only the pointers, not the data that Find hands
  // out.
  void Add(std::string partNo, double amount) {
    auto p = std::make_unique<TPartData>();
    p->PartNo = std::move(partNo);
    p->Amount = amount;
    parts_.push_back(std::move(p));
  }
  // Part numbers compare as the catalogue declares them (COLLATE NOCASE):
  // the rows read for a position may spell its part number otherwise.
  void Sort() {
    // Stable, so of two equal part numbers the one requested first stays first, and that is the
    // one Find returns.
    std::stable_sort(parts_.begin(), parts_.end(),
                     [](const auto& a, const auto& b) { return xqel::AsciiUpper(a->PartNo) < xqel::AsciiUpper(b->PartNo); });
  }
  // Needs a sorted list, because the binary search folds case just as Sort does. lower_bound stops
  // at the first entry not less than the key, which may be another part, hence the equality check;
  // nullptr means the part was not requested.
  TPartData* Find(const std::string& partNo) const {
    const std::string key = xqel::AsciiUpper(partNo);
    auto it = std::lower_bound(parts_.begin(), parts_.end(), key,
                               [](const auto& p, const std::string& k) { return xqel::AsciiUpper(p->PartNo) < k; });
    return it != parts_.end() && xqel::IEquals((*it)->PartNo, partNo) ? it->get() : nullptr;
  }
  const std::vector<std::unique_ptr<TPartData>>& All() const { return parts_; }

 private:
  std::vector<std::unique_ptr<TPartData>> parts_;
};

// Fixed three decimals: 1.5 becomes "1.500" and 2 becomes "2.000".
std::string ThreeDecimals(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", v);
  return buffer;
}

class TQEL3DatShopLightV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatShopLightV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    const std::string separator = c.XML_Read_ApplicationUnitWStr("ListSeparator", ";");
    const std::string partNoText = c.XML_Read_ApplicationUnitWStr("PartNoList");
    const std::string amountText = c.XML_Read_ApplicationUnitWStr("AmountList");
    std::vector<std::string> partNos = SplitList(partNoText, separator);
    std::vector<std::string> amounts = SplitList(amountText, separator);

    TPartList list;
    std::string joined;
    for (std::size_t i = 0; i < partNos.size(); ++i) {
      // Skipping leaves i in step with both lists, so "100;abc;300" with amounts "1;2;3" still
      // gives part 300 the amount 3.
      if (!xqel::StrToInt(partNos[i])) continue;  // part numbers are whole numbers
      list.Add(partNos[i], i < amounts.size() ? Amount(amounts[i]) : 1);
      // The services queried with this text get ";" whatever separator the request used.
      if (!joined.empty()) joined += ";";
      joined += partNos[i];
    }
    list.Sort();

    std::vector<std::string> xhub;
    // Without a valid part number no service is called, and the answer holds the two tags with no
    // items.
    if (!list.All().empty()) {
      PartStrings(c, list, joined);
      PartInfo(c, list, joined, xhub);
      if (!xhub.empty()) StrokeData(c, list, xqel::Join(xhub, ","));
    }
    WriteAnswer(c, list);
  }

 private:
  // Items of a list at the separator; an empty text holds none.
  static std::vector<std::string> SplitList(const std::string& text, const std::string& separator) {
    if (text.empty()) return {};
    std::vector<std::string> items = separator.empty() ? std::vector<std::string>{text} : xqel::Split(text, separator);
    // A closing separator ends the last item and opens no new one: "100;200;" gives two items.
    // Empty items in the middle stay, because amounts are matched to parts by position.
    if (!items.empty() && items.back().empty()) items.pop_back();
    return items;
  }

  // A whole number as it stands; a decimal quantity (metres of tube) keeps
  // its value; anything else counts one piece.
  static double Amount(const std::string& text) {
    // Whole numbers are not checked for sign, so "0" stays 0, while a decimal counts only above 0
    // and "-0.5" becomes 1.
    if (auto v = xqel::StrToInt(text)) return static_cast<double>(*v);
    double d = 0;
    if (xQELTryStrToExtendedS(text, d) && d > 0) return d;
    return 1;
  }

  void Open(TxQELApplicationConnection& c, TxQELDataSet& ds, const char* service, const TxQELNameValues& units) {
    ds.xQELDBService = service;
    ds.MasterConnection = &c;
    // The callback refers to units, which the callers pass as a temporary. It is valid only until
    // this function returns, so the data set must not be opened again afterwards.
    ds.xQELAdditionalXMLOnGetData = [&units](TxQELApplicationConnection& call) {
      for (const auto& [n, v] : units) call.XML_Write_ApplicationUnitWStr(n, v);
    };
    ds.Open();
  }

  static std::string Text(const TxQELDataSet& ds, const char* field) { return ds.FieldByName(field).AsString(); }

  void PartStrings(TxQELApplicationConnection& c, TPartList& list, const std::string& joined) {
    std::string units;
    SendXMLTo_Result("QEL3DBPartStringsV1", nullptr, "PartResult", units,
                     {{"PartNo", joined}, {"PartTheme", "UnitTxt"}});
    // The list alternates part number and unit text. An answer without ";" is taken as the bare
    // unit of a single part, so it is paired with the number asked for: "100" and "m" become
    // {"100", "m"}.
    std::vector<std::string> unitList =
        units.find(';') != std::string::npos ? xqel::Split(units, ";") : std::vector<std::string>{joined, units};

    TxQELDataSet ds;
    Open(c, ds, "QEL3DBPartStringsV1", {{"PartNoList", joined}});
    for (ds.First(); !ds.Eof(); ds.Next()) {
      TPartData* p = list.Find(Text(ds, "PartNo"));
      if (!p) continue;
      p->MATNR = Text(ds, "PartNo");
      p->Type = Text(ds, "Type");
      p->Designation = Text(ds, "Designation");
      p->UnitText.clear();
      // The bound leaves out the last element, which has no successor to serve as its unit text.
      for (std::size_t i = 0; i + 1 < unitList.size(); ++i)
        if (unitList[i] == p->PartNo) p->UnitText = unitList[i + 1];
    }
    ds.Close();
  }

  void PartInfo(TxQELApplicationConnection& c, TPartList& list, const std::string& joined,
                std::vector<std::string>& xhub) {
    // The catalogue code of parts that have no detail page.
    const std::string noDetail = DataModule().xQELFile.ReadSimple("NoDetailPageXyNo");
    TxQELDataSet ds;
    Open(c, ds, "QEL3DBPartInfoV1", {{"PartNoList", joined}});
    for (ds.First(); !ds.Eof(); ds.Next()) {
      TPartData* p = list.Find(Text(ds, "PartNo"));
      if (!p) continue;
      // Themes and their keys compare as the catalogue declares them (COLLATE NOCASE).
      const std::string theme = xqel::AsciiUpper(Text(ds, "Theme"));
      const std::string xyNo = Text(ds, "XyNo");
      // A part can have several rows, one for each theme, so each row only adds its own fact and
      // leaves the others untouched.
      if (theme == "CAD") p->CAD = true;
      if (theme == "CADFORBIDDEN") p->CADForbidden = true;
      if (theme != "BTN") continue;
      if (xqel::IEquals(xyNo, "FACE")) {
        p->Kind = "FACE";
        p->CONFIGTYPE = "F";
      } else if (xqel::IEquals(xyNo, "XHUB")) {
        p->Kind = "XHUB";
        p->CONFIGTYPE = "S";
        // Filled here for StrokeData, which Execute calls only when at least one such part was
        // found.
        xhub.push_back(p->PartNo);
      } else if (!noDetail.empty() && xqel::IEquals(xyNo, noDetail)) {
        p->DetailOff = true;
      }
    }
    ds.Close();
    // Decided after the last row, because the CAD and CADFORBIDDEN rows may come in either order;
    // a part with both gets 0.
    for (const auto& p : list.All()) p->XQELCAD_DISP = p->CAD && !p->CADForbidden ? 1 : 0;
  }

  void StrokeData(TxQELApplicationConnection& c, TPartList& list, const std::string& xhubList) {
    TxQELDataSet ds;
    Open(c, ds, "QEL3DBCadenasV1", {{"PartNoList", xhubList}, {"PartTheme", "X_STROKE"}});
    for (ds.First(); !ds.Eof(); ds.Next()) {
      TPartData* p = list.Find(Text(ds, "PartNo"));
      if (!p) continue;
      p->StrokeUnit = Text(ds, "UNITID");
      p->StrokeMax = Text(ds, "VALMAX");
      p->StrokeMin = Text(ds, "VALMIN");
      p->StrokeStep = Text(ds, "STEPSIZE");
      p->SAPXUNIT = Text(ds, "SAPXUNIT");
      // The first character of the unit field; an empty field gives an empty text, as substr(0, 1)
      // is valid there.
      p->CONFIGTYPESAP = p->SAPXUNIT.substr(0, 1);
    }
    ds.Close();
  }

  // The two tags stand in a document of their own below the application
  // node, as the online posting reads them.
  static void WriteAnswer(TxQELApplicationConnection& c, const TPartList& list) {
    c.XML_Write_ApplicationTagStart("xQELDocument");
    c.XML_Write_ApplicationTagStart("BASKETPOSITION");
    // Items follow the sorted order, not the request's, so a reader has to match them by MATNR, as
    // Enrich in QEL3WebAddToBasket does.
    for (const auto& p : list.All()) {
      c.XML_Write_ApplicationTagStart("item");
      c.XML_Write_ApplicationUnitWStr("MATNR", p->MATNR);
      c.XML_Write_ApplicationUnitWStr("SHORT_TEXT", p->Designation + " " + p->Type);
      c.XML_Write_ApplicationUnitWStr("MENGE_D", ThreeDecimals(p->Amount));
      c.XML_Write_ApplicationUnitWStr("MEINH_ISO", p->UnitText);
      c.XML_Write_ApplicationUnitWStr("XQELCAD_DISP", std::to_string(p->XQELCAD_DISP));
      c.XML_Write_ApplicationUnitWStr("CONFIGTYPE", p->CONFIGTYPE);
      c.XML_Write_ApplicationUnitWStr("CONFIGTYPESAP", p->CONFIGTYPESAP);
      c.XML_Write_ApplicationUnitWStr("SAPXUNIT", p->SAPXUNIT);
      c.XML_Write_ApplicationUnitWStr("XQELDETAIL_DISP", p->DetailOff ? "0" : "1");
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("BASKET_CFGS");
    for (const auto& p : list.All()) {
      // Other kinds have no stroke limits to report. An XHUB part without a stroke row still gets
      // its item, with empty limits, which WriteConfigurations in QEL3WebAddToBasket leaves out.
      if (!xqel::IEquals(p->Kind, "XHUB")) continue;
      c.XML_Write_ApplicationTagStart("item");
      // Takes the requested number rather than MATNR, so the item can be matched even when the
      // part had no part-string row.
      c.XML_Write_ApplicationUnitWStr("MATNR", p->PartNo);
      c.XML_Write_ApplicationUnitWStr("VLQ_MINHUB", p->StrokeMin);
      c.XML_Write_ApplicationUnitWStr("VLQ_MAXHUB", p->StrokeMax);
      c.XML_Write_ApplicationUnitWStr("VLQ_STEPSIZEHUB", p->StrokeStep);
      c.XML_Write_ApplicationUnitWStr("VLQ_UNITHUB", p->StrokeUnit);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void QEL3DatShopLightV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatShopLightV1Service>(kServiceName, request, answer);
}
