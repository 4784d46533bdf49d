// DVWebPartsList: the components of the sized drive as a list (or, with
// Print "Do", as a PDF), with the themes and the price request its buttons
// need and the whole sizing state handed back for the other sizing pages.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "pages/PrintDocument.h"
#include "sizing/charts/web/Register.h"
#include "sizing/charts/SizingReport.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/pages/PageFrame.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/services/CaseCheck.h"
#include "sizing/services/SizingCase.h"
#include "support/CatalogClients.h"
#include "support/FormPosts.h"
#include "support/PortalInfo.h"
#include "support/Translation.h"

namespace {

using namespace xqel::sizing;

constexpr char kName[] = "DVWebPartsList";
constexpr char kTemplate[] = "DVWebPartsList\\xQEL.sxt";

// The sizing state the page hands back. Beyond the usual names it carries
// the guide loads, the second fitting of tube 2 and the number of absorbers,
// so that returning to the sizing keeps every input.
constexpr char kSysParNames[] =
    "Pressure_In;MassLoad_In;Friction_In;Thrust_In;Angle;Time_In;Stroke_In;TubeLength1;TubeLength2;Direction;"
    "Bidirectional;Drueckend;Mass_LX;Mass_LY;Mass_LZ;JMassLoad_In;JMassLoad_Ex;Distance;CenterOnAxis;MassAngle;"
    "StartAngle;EndAngle;RadialAngle;Force3_X;Force3_Y;Force3_Z;Force3_LX;Force3_LY;Force3_LZ";
constexpr char kComponentNames[] =
    "CylPartNo;ValvePartNo;FlowValvePartNo;SilencerPartNo;Tube1PartNo;Tube2PartNo;Tube1FittingL;Tube1FittingR;"
    "Tube2FittingL;Tube2FittingR;AbsorberPartNo;AbsorberCount";
constexpr char kPageStateNames[] =
    "Print;WithFCValve;DVTreeNodeID;WebCylinderType;FCValveSetting;CylTurnMax;QQRSetting;Reselection;QQROptimation;"
    "ImpactPosition";
constexpr char kRotaryNames[] = "ImpactRadius;ImpactAngle;TheEndAngle;DampingAngle;EndStop;ShockAbsorberStroke";
constexpr char kTexts[] =
    "DIMVALO;~CylSelect;~NavP1;~NavP2;~NavP4;MUSCLE;~Simulation;SETUP;~QelSetupOrvex007;PROGRAM;~partList;~All;"
    "~System;~GridTyp;~GridTeileNr;~Katalog;~ClickToEnlarge;~InDenWarenkorb;~addConfToBasket;~GridBenennung;"
    "~Zurueck;~Close;~ClickToClose;~PleaseWait;~addVarLenToBasket;~Details;~RequestPrice;~PleaseWait;"
    "~NoSelectedItemsMessage;~Drucken";

const char* const kGroupFields[] = {"GroupNormal",
                                    "GroupSpecial",
                                    "GroupNormalTxt",
                                    "GroupSpecialTxt",
                                    "GroupNormalFontColor",
                                    "GroupNormalBackgroundColor",
                                    "GroupSpecialFontColor",
                                    "GroupSpecialBackgroundColor",
                                    "GroupNormalFontColorHL",
                                    "GroupNormalBackgroundColorHL",
                                    "GroupSpecialFontColorHL",
                                    "GroupSpecialBackgroundColorHL"};

// One group of units read by name (at the top of the request, else inside
// SysPar or SelectedComponents): names up to the first empty item.
struct TUnitGroup {
  std::vector<std::pair<std::string, std::string>> units;
  TUnitGroup(const TCaseReader& r, std::string_view names) {
    for (const std::string& n : xqel::Split(names, ";")) {
      if (n.empty()) break;
      units.emplace_back(n, r.Text(n));
    }
  }
  std::string Value(std::string_view name) const {
    for (const auto& [n, v] : units)
      if (n == name) return v;
    return {};
  }
  void Write(TxQELApplicationConnection& c) const {
    for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
  }
};

// The pieces of the chosen absorber: two for a count of two or more, as the
// report counts them, else one.
int AbsorberPieces(const std::string& count) {
  return xQELStrToExtendedS(count, 0) >= 2 ? 2 : 1;
}

class TDVWebPartsListService : public TSizingPageService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSizingPageDataModule>(kName, "");
  }

  void Execute(TxQELApplicationConnection& c) override {
    c.Set_xQELHTMLTransformer(kTemplate);
    const TPageFrameUnits frame = ReadPageFrameUnits(c);
    const TCaseReader r(c);
    const TUnitGroup sysPar(r, kSysParNames), components(r, kComponentNames), pageState(r, kPageStateNames),
        rotary(r, kRotaryNames);
    // A case with numbers the sizing refuses has no parts to list: the page
    // (also for a print) names the refused fields instead.
    const std::string kind = pageState.Value("WebCylinderType");
    TSysParData given = ReadSysPar(c, kind);
    DimvaloFunc::MakeSysParPositive("DVWebPartsListMain", given);
    const TInputRefusals refused = CaseRefusals(c, given, kind, TCaseScope{.onlyGiven = true});
    const bool print = refused.empty() && pageState.Value("Print") == "Do";

    // 1. The parts, in the list's order (a fitting used twice is listed twice).
    std::string cylPartNo, postfix, strokeText;
    DimvaloFunc::SplitCylinderPartNo(r.Text("CylPartNo"), cylPartNo, postfix, strokeText);
    // A tube carries its length (m): both tubes may be the same part. The
    // absorber carries how many the drive takes, so that the order holds them all.
    struct TListedPart {
      std::string partNo, length;
      int pieces = 1;
    };
    std::vector<TListedPart> parts;
    auto add = [&](const std::string& p, const std::string& length = {}, int pieces = 1) {
      if (!p.empty()) parts.push_back({p, length, pieces});
    };
    // In the six digits the report shows: a length typed in feet comes back
    // as 1.000000032 m, which no page should show.
    auto lengthOf = [&](const char* unit) {
      const double m = xQELStrToExtendedS(sysPar.Value(unit), 0);
      if (!(m > 0) || !std::isfinite(m)) return std::string();
      char text[32];
      std::snprintf(text, sizeof text, "%.6g", m);
      return xQELExtendedToStrS(std::strtod(text, nullptr));
    };
    add(cylPartNo);
    add(r.Text("AbsorberPartNo"), {}, AbsorberPieces(components.Value("AbsorberCount")));
    for (const char* unit : {"FlowValvePartNo", "Tube2FittingR"}) add(r.Text(unit));
    add(r.Text("Tube2PartNo"), lengthOf("TubeLength2"));
    for (const char* unit : {"Tube2FittingL", "ValvePartNo", "SilencerPartNo", "Tube1FittingR"}) add(r.Text(unit));
    add(r.Text("Tube1PartNo"), lengthOf("TubeLength1"));
    add(r.Text("Tube1FittingL"));
    if (!refused.empty()) parts.clear();
    // Every piece is listed, as a number that occurs twice is.
    std::string partNoList;
    for (const auto& p : parts)
      for (int i = 0; i < p.pieces; ++i) partNoList += p.partNo + ";";

    // 2. The stroke in m, and in whole mm for the cylinder's type.
    const double strokeM = xqel::Trim(strokeText).empty() ? xQELStrToExtendedS(sysPar.Value("Stroke_In"), 0)
                                                          : xQELStrToExtendedS(strokeText, 0) / 1000;
    // A stroke beyond any whole number of mm (a typed entry) counts as none.
    const double mm = std::nearbyint(strokeM * 1000);
    const int strokeMm = std::abs(mm) <= std::numeric_limits<int>::max() ? static_cast<int>(mm) : 0;
    auto typeOf = [&](const std::string& partNo, const std::string& type) {
      return xqel::IEquals(partNo, cylPartNo)
                 ? ReportCylinderType(type, xqel::Trim(postfix).empty() ? "" : postfix, strokeMm)
                 : type;
    };

    // 3. Themes: variable stroke and configurator parts.
    std::set<std::string> variableStroke, configurator;
    TxQELDataSet themes;
    // 4. The part rows, copied in list order.
    TxQELDataSet strings;
    struct TListRow {
      const std::vector<xqel::Variant>* fields;
      std::string length;
      int pieces;
    };
    std::vector<TListRow> rows;
    if (!parts.empty()) {
      Bind(c, themes, "QEL3DBPartInfoV1", partNoList);
      for (themes.First(); !themes.Eof(); themes.Next()) {
        // Themes and their keys compare as the catalogue declares them (COLLATE NOCASE).
        if (!xqel::IEquals(themes.FieldByName("Theme").AsString(), "BTN")) continue;
        const std::string xy = xqel::AsciiUpper(themes.FieldByName("XyNo").AsString());
        // Part numbers likewise: the sets hold them in upper case.
        if (xy == "XHUB") variableStroke.insert(xqel::AsciiUpper(themes.FieldByName("PartNo").AsString()));
        if (xy == "FACE") configurator.insert(xqel::AsciiUpper(themes.FieldByName("PartNo").AsString()));
      }
      // The boosted list: a chosen component stays in the list even without a
      // row in the session's priority list or a designation in its language.
      Bind(c, strings, "QEL3DBPartStringsV1", partNoList, true);
      for (const auto& p : parts)
        for (strings.First(); !strings.Eof(); strings.Next())
          if (xqel::IEquals(strings.FieldByName("PartNo").AsString(), p.partNo)) {
            rows.push_back({&strings.Rows()[strings.RecNo()], p.length, p.pieces});
            break;
          }
    }
    auto field = [&](const std::vector<xqel::Variant>& row, const char* name) {
      const int i = strings.FieldIndex(name);
      if (i < 0 || static_cast<std::size_t>(i) >= row.size() || row[static_cast<std::size_t>(i)].IsNull()) return std::string();
      return row[static_cast<std::size_t>(i)].AsString();
    };

    std::string idCodeList;
    if (print) {
      // The browser is answered with the PDF file itself.
      c.Set_xQELHTMLTransformer("QEL3WebPDFPrintV1/xQEL.sxt");
      const std::string mark = DimvaloFunc::UserDecimalSeparator(*this);  // of the tubes' lengths
      xqel::pages::SendPrintDocument(c, [&](xqel::pages::TPdfOut& o) {
        o.Cell("headline", PdfText("~partList"));
        o.Start("table", {{"border", "true"}, {"fontsize", "10"}});
        o.Cols({"60", "120", "150", "120"});
        o.Start("thead");
        o.Start("tr");
        for (const char* key : {"", "~GridTyp", "~GridBenennung", "~GridTeileNr"})
          o.Cell("th", *key ? PdfText(key) : std::string(),
                 {{"paddingtop", "2"}, {"paddingbottom", "2"}, {"backgroundcolor", "#FFFFFF"}});
        o.Stop();
        o.Stop();
        o.Start("tbody");
        // The printed list has no quantity column: a part the drive takes
        // twice is printed twice.
        for (const auto& row : rows) {
          const std::string partNo = field(*row.fields, "PartNo");
          std::string designation = field(*row.fields, "Designation");
          if (!row.length.empty()) designation += ", " + DimvaloFunc::WithDecimalMark(row.length, mark) + " m";
          for (int piece = 0; piece < row.pieces; ++piece) {
            o.Start("tr");
            o.Start("td", {{"align", "center"}});
            o.Image(QEL3BlobServerV1_GetBlobFileNames(this, "PartNo;" + partNo + ";SIG", false, ";", "/"), "30", "30");
            o.Stop();
            for (const std::string& text : {typeOf(partNo, field(*row.fields, "Type")), designation, partNo})
              o.Cell("td", text, {{"paddingtop", "2"}, {"paddingbottom", "2"}});
            o.Stop();
          }
        }
        o.Stop();
        o.Stop();
      });
    } else {
      std::string pictures;
      // The rows' add-to-basket forms start at the packing unit and name the quantity unit.
      std::vector<std::string> rowPartNos;
      for (const auto& row : rows) rowPartNos.push_back(field(*row.fields, "PartNo"));
      const std::map<std::string, std::string> quantityUnits = QEL3DBPartStringsV1_GetQuantityUnits(this, rowPartNos);
      for (const auto& row : rows) {
        const std::string partNo = field(*row.fields, "PartNo");
        const std::string delivered = field(*row.fields, "Type");
        const std::string type = typeOf(partNo, delivered);
        for (int i = 0; i < row.pieces; ++i) idCodeList += type + ";";
        c.XML_Write_ApplicationTagStart("PartsListRow", true);
        c.XML_Write_ApplicationAttribute("PartNo", partNo);
        c.XML_Write_ApplicationAttribute("Type", type);
        c.XML_Write_ApplicationAttribute("Designation", field(*row.fields, "Designation"));
        c.XML_Write_ApplicationAttribute("PackingUnit", field(*row.fields, "PackingUnit"));
        const auto unit = quantityUnits.find(xqel::AsciiUpper(partNo));
        c.XML_Write_ApplicationAttribute("QuantityUnit", unit != quantityUnits.end() ? unit->second : std::string());
        for (const char* f : kGroupFields) c.XML_Write_ApplicationAttribute(f, field(*row.fields, f));
        c.XML_Write_ApplicationAttribute("Theme", variableStroke.count(xqel::AsciiUpper(partNo)) ? "XHUB"
                                                   : configurator.count(xqel::AsciiUpper(partNo)) ? "FACE"
                                                                                : "");
        if (!row.length.empty()) c.XML_Write_ApplicationAttribute("Length", row.length);
        // One row for all pieces, so that one add to the basket takes them all.
        if (row.pieces > 1) c.XML_Write_ApplicationAttribute("Quantity", std::to_string(row.pieces));
        // What identifies the sized cylinder in the basket: its configured
        // type code, and for a variable stroke the stroke in mm.
        if (xqel::IEquals(partNo, cylPartNo)) {
          if (type != delivered) c.XML_Write_ApplicationAttribute("ID1", type);
          if (variableStroke.count(xqel::AsciiUpper(partNo)) && strokeMm > 0)
            c.XML_Write_ApplicationAttribute("XItem", std::to_string(strokeMm));
        }
        c.XML_Write_ApplicationTagStop();
        pictures += "PartNo;" + partNo + ";SI0;PartNo;" + partNo + ";PIC;";
      }
      if (!rows.empty()) {
        TxQELApplicationConnection blobs;
        if (QEL3BlobServerV1_GetBlobFileNamesDataSet(this, pictures, true, ";", "/", blobs, "PartsListPicturesBlob"))
          if (auto node = blobs.XML_Read_ApplicationDOMNode("xQELDataset[@Name='PartsListPicturesBlob']"))
            c.XML_Write_ApplicationXMLNode(node);
      }
    }

    // 3. of the answer: the price request of a shop user.
    std::string cadUsage, role;
    QEL3DatPortInfoV1_GetCADUsageAndRole(this, &c, cadUsage, role);
    if (xqel::IEquals(role, "ShopUser")) {
      c.XML_Write_ApplicationTagStart("PriceRequest", true);
      c.XML_Write_ApplicationAttribute("PartNoList", partNoList);
      c.XML_Write_ApplicationAttribute("IDCODE1List", idCodeList);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStart("SysPar");
    sysPar.Write(c);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("SelectedComponents");
    components.Write(c);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("Title", SizedByTitle(*this, GetSettingsFile().ReadSimple("xDimvaloEngine")));
    WriteDecimalSeparator(c);  // the tubes' lengths read with the user's mark
    c.XML_Write_ApplicationUnitWStr("SenderServiceName", kName);
    c.XML_Write_ApplicationUnitWStr("CylinderType", pageState.Value("WebCylinderType"));
    pageState.Write(c);
    rotary.Write(c);
    DimvaloFunc::WriteTranslatedTexts(*this, WithInputErrorKeys(kTexts, refused), c, "");
    WriteInputErrors(c, refused);
    const std::string showBasket = xqel::AsciiUpper(GetSettingsFile().ReadSimple("ShowBasketLink", "TRUE"));
    c.XML_Write_ApplicationUnitWStr("ShowBasketLink", showBasket);
    // For the rows' add-to-basket forms.
    if (!print && showBasket == "TRUE" && !rows.empty()) QEL3Utils::WriteRepostToken(this, c);
    c.XML_Write_ApplicationUnitWStr("ShowDeliveryInfo",
                                    xqel::AsciiUpper(GetSettingsFile().ReadSimple("ShowDeliveryInfo", "TRUE")));
    EchoPageFrameUnits(c, frame);
    c.XML_Write_ApplicationUnitWStr("VlqAddToBasketURL", GetSettingsFile().ReadSimple("AddToBasketWrapperOnlineURL"));
    QEL3Utils::WriteHtmlLangAttribute(this, c);
  }

 private:
  void Bind(const TxQELApplicationConnection& c, TxQELDataSet& ds, const char* service, const std::string& list,
            bool boost = false) {
    ds.xQELDBService = service;
    ds.MasterConnection = &c;
    ds.xQELAdditionalXMLOnGetData = [list, boost](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartNoList", list);
      if (boost) call.XML_Write_ApplicationUnitWStr("PartStringBoost", "X");
    };
    ds.Open();
  }
  // The PDF's texts, translated in topic PROGRAM when first asked for.
  std::string PdfText(const std::string& key) {
    if (pdfTexts_.empty()) {
      const std::vector<std::string> keys = {"~partList", "~GridTyp", "~GridBenennung", "~GridTeileNr"};
      std::vector<std::string> texts;
      QEL3Utils::TranslateListToStrings(this, "QEL3TranslatorV1", "PROGRAM", xqel::Join(keys, ";"), &texts, ";",
                                        Get_xQELLanguage());
      for (std::size_t i = 0; i < keys.size(); ++i) pdfTexts_[keys[i]] = i < texts.size() ? texts[i] : keys[i];
    }
    auto it = pdfTexts_.find(key);
    return it == pdfTexts_.end() ? key : it->second;
  }
  std::map<std::string, std::string> pdfTexts_;
};

}  // namespace

void DVWebPartsList_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVWebPartsListService>(kName, request, answer);
}
