// DVWebCategory: the first page of the sizing tool. With the remote engine,
// offline it says that sizing needs the online connection; online it tries
// the remote calculation service (an apology page when it cannot be reached).
// Then, and straight away with the local engine, it offers the drive
// categories of the catalogue node, or jumps straight to the only one.
#include <set>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloSQL.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/pages/PageFrame.h"
#include "sizing/remote/QuaroFormat.h"
#include "sizing/remote/QuaroSoap.h"
#include "sizing/remote/Remote.h"
#include "sizing/services/SizingCase.h"
#include "support/HtmlText.h"
#include "support/Translation.h"

namespace {

using namespace xqel::sizing;

constexpr char kName[] = "DVWebCategory";
// Stands in when the request names no tree node, and Categories compares against it to pick the
// starting list.
constexpr char kRootNode[] = "N_010000";
constexpr char kRotaryNode[] = "N_010500";

constexpr char kNoticeTexts[] = "~SAEDimvaloTitle;~SAEDimvaloText;~SimulationOnline;";
constexpr char kSorryTexts[] = "~SAEDimvaloTitle;~SAEDimvaloText;~SimulationOnline;~Close;";
// The closing semicolon must stay, because Execute may append one more key directly behind this
// list.
constexpr char kChoiceTexts[] =
    "DIMVALO;~Conditions;~Legal1;~Legal2;~Legal3;~Accept;~Decline;~atCylinder;~DoubleActLinear;"
    "~Detail_syDActingCyl02;~Detail_syDActingCyl03;~Detail_syDActingCyl04;~Detail_syDActingCyl05;"
    "~SingleActLinear;~Detail_sySActingCyl02;~Detail_sySActingCyl03;~Detail_sySActingCyl04;~Detail_sySActingCyl05;"
    "~GuidedCylinder;~Detail_syRodles02;~Detail_syRodles03;~Detail_syRodles04;~Detail_syRodles05;"
    "~RotatingCyl;~Detail_syRotary02;~Detail_syRotary03;~Detail_syRotary04;~Detail_syRotary05;"
    "~Muscle;~Detail_syMuscle02;~Detail_syMuscle03;~Detail_syMuscle04;~Detail_syMuscle05;"
    "~P0_2_SubTitle;~P0_2_Title;~PSaCylinderCategory;~Bemerkungen;"
    "TALVIRO;~1490;"
    "PROGRAM;~Shop_IncorrectPartNo;~JK_EX_TOK_OR;~Continue;~Hinweis;~OK;";

class TDVWebCategoryDataModule : public TSizingPageDataModule {
 public:
  TDVWebCategoryDataModule() : TSizingPageDataModule(kName, "DVWebCategory\\xQEL.sxt") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELDataSet1.xQELDBService = "DVDataBaseV2";
    // The callback captures this and reads SqlId and Parameters when it runs, not when it is
    // installed. Both must therefore be set before the dataset is opened, as Categories does.
    xQELDataSet1.xQELAdditionalXMLOnGetData = [this](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("DVSQLID", SqlId);
      call.XML_Write_ApplicationUnitInt("DVSQLParaNum", static_cast<long long>(Parameters.size()));
      WriteSqlParameters(&Parameters, call);
    };
  }
  TxQELDataSet xQELDataSet1;
  std::string SqlId;
  TSqlParameters Parameters;
};

bool Blank(std::string_view s) { return xqel::Trim(s).empty(); }

// A four-letter language (DEDE) becomes de-de; a two-letter one is only
// lower-cased.
std::string PortalLanguage(const std::string& language) {
  std::string l = xqel::AsciiLower(language);
  // The length test keeps "de" from becoming "de-" and keeps insert from throwing on a text
  // shorter than two characters.
  if (l.size() > 2) l.insert(2, "-");
  return l;
}

class TDVWebCategoryService : public TSizingPageService {
 public:
  // Categories fetches this module back through DataModuleAs with the same type, so the two must
  // be changed together.
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TDVWebCategoryDataModule>();
  }

  // Writes the units shared by all pages first, then leaves through one of four exits, each
  // setting its own SXTFileName: toonline, saysorry, jumpaway or categorychoose. A new exit has to
  // set that unit too, since the template picks the page by it.
  void Execute(TxQELApplicationConnection& c) override {
    // One template shows all four pages; SXTFileName chooses among them.
    c.Set_xQELHTMLTransformer(GetAdministration().HTMLTemplate);
    const TPageFrameUnits frame = ReadPageFrameUnits(c);
    const std::string node = c.XML_Read_ApplicationUnitWStr("DVTreeNodeID", kRootNode);

    // The cylinder the user came from, as part number;postfix;stroke.
    std::string entry = c.XML_Read_ApplicationUnitWStr("DVCylPartNo");
    const std::string identCode = c.XML_Read_ApplicationUnitWStr("IdentCode1");
    std::string cylPartNo;
    // The identification code is split only when a part number was given. A part "123" with rest
    // "P" and stroke "50" becomes "123;P;50"; an empty piece is left out together with its
    // semicolon. cylPartNo keeps the bare part number for the database search.
    if (!Blank(entry)) {
      cylPartNo = entry;
      std::string rest, stroke;
      if (!identCode.empty()) DimvaloFunc::SplitPartNoStroke(identCode, rest, stroke);
      entry = cylPartNo;
      if (!rest.empty()) entry += ";" + rest;
      if (!stroke.empty()) entry += ";" + stroke;
    }

    const TxQELFile& settings = GetSettingsFile();
    // Only the exact text "Show" switches a kind on; a missing setting counts as "Hide".
    const bool showRotary = settings.ReadSimple("ShowRotary", "Hide") == "Show";
    const bool showGuide = settings.ReadSimple("ShowGuide", "Hide") == "Show";
    const bool showMuscle = settings.ReadSimple("ShowMuscle", "Hide") == "Show";

    WriteTitle(c);
    c.XML_Write_ApplicationUnitWStr("MessageBoxId", frame.MessageBoxId);
    c.XML_Write_ApplicationUnitWStr("FullScreenId", frame.FullScreenId);
    c.XML_Write_ApplicationUnitWStr("DVTreeNodeID", node);
    c.XML_Write_ApplicationUnitWStr("DVCylPartNo", entry);
    c.XML_Write_ApplicationUnitWStr("CylPartNo", cylPartNo);
    c.XML_Write_ApplicationUnitWStr("IdentCode1", identCode);
    QEL3Utils::WriteHtmlLangAttribute(this, c);

    // The local engine calculates on this computer: it needs neither the
    // online connection nor the remote service, so its road goes straight on.
    const bool local = !remoteEngine_;
    // This test comes before the reachability check, so an offline computer does not wait for a
    // connection attempt.
    if (!local && c.Get_xQELRuntimeModus() == "Offline") {
      OfferLocalSizing(c, showRotary, showGuide);
      Translate(c, kNoticeTexts);
      c.XML_Write_ApplicationTagStart("RmqPortal", true);
      c.XML_Write_ApplicationData("RmqPortalLanguage", HTMLEncodeHex(PortalLanguage(c.Get_xQELLanguage())));
      c.XML_Write_ApplicationData("RmqPortalCountry", HTMLEncodeHex(xqel::AsciiLower(c.Get_xQELCountry())));
      c.XML_Write_ApplicationTagStop();
      c.XML_Write_ApplicationUnitWStr("SXTFileName", "toonline");
      return;
    }

    if (!local) {
      if (!ServiceReachable(settings)) {
        OfferLocalSizing(c, showRotary, showGuide);
        Translate(c, kSorryTexts);
        c.XML_Write_ApplicationUnitWStr("SXTFileName", "saysorry");
        return;
      }
      // An earlier request may have left the session on local sizing through OfferLocalSizing. Now
      // that the service has answered, the mark is taken back, and it is written only when it was
      // set. With the local engine this step is skipped and the mark stays as it is.
      if (SessionSizesLocally(*this)) SetSessionSizesLocally(*this, false);
    }

    c.XML_Write_ApplicationUnitWStr("SenderServiceName", kName);
    c.XML_Write_ApplicationUnitWStr("Environment", frame.Environment);
    bool found = true;
    const std::set<std::string> categories =
        Categories(c, node, cylPartNo, showRotary, showGuide, showMuscle, found);
    // Exactly one category leaves nothing to choose, so its name goes straight into CylinderType.
    // An empty set does not jump: it reaches the choice page with every kind "False".
    if (categories.size() == 1) {
      c.XML_Write_ApplicationUnitWStr("SXTFileName", "jumpaway");
      c.XML_Write_ApplicationUnitWStr("CylinderType", *categories.begin());
      return;
    }
    c.XML_Write_ApplicationTagStart("PageControl", true);
    for (const char* name : {"Double", "Single", "Muscle", "Guide", "Rotatory", "Rodless"})
      c.XML_Write_ApplicationUnitWStr(name, categories.count(name) ? "True" : "False");
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("SXTFileName", "categorychoose");
    std::string texts = kChoiceTexts;
    // The invalid type code text is added only when a part number was given and the search
    // returned no record; an empty search for a node alone stays silent.
    if (!found && !cylPartNo.empty()) texts += "~InValidTypeCode;";
    Translate(c, texts);
  }

 private:
  // Without the remote engine the session sizes on this computer, every kind
  // that has a local engine and that the settings show: the page offers them
  // (LocalKinds, each "True" or "False").
  void OfferLocalSizing(TxQELApplicationConnection& c, bool showRotary, bool showGuide) {
    // Marks the session before the page is built, so both callers, offline and service not
    // reachable, leave it in the same state.
    SetSessionSizesLocally(*this, true);
    c.XML_Write_ApplicationTagStart("LocalKinds", true);
    c.XML_Write_ApplicationUnitWStr("Double", "True");
    c.XML_Write_ApplicationUnitWStr("Single", "True");
    c.XML_Write_ApplicationUnitWStr("Guide", showGuide ? "True" : "False");
    c.XML_Write_ApplicationUnitWStr("Rotary", showRotary ? "True" : "False");
    c.XML_Write_ApplicationTagStop();
  }

  // notify_2 with six empty texts answers when the calculation service is
  // there; any failure (no address, no answer, a fault) means it is not.
  static bool ServiceReachable(const TxQELFile& settings) {
    TSoapTimeouts timeouts;
    timeouts.ConnectMs = static_cast<long>(settings.ReadSimpleInteger("HTTPConnectTimeout", 0));
    timeouts.ReadMs = static_cast<long>(settings.ReadSimpleInteger("HTTPReadTimeout", 0));
    const std::string url = settings.ReadSimple("QuaroServerURL");
    try {
      // An unset address is passed on empty. Appending the port path to it would make a non-empty
      // text that looks like an address.
      QuaroSoapCall(url.empty() ? url : url + quaro::kCalculationPortPath, quaro::kCalculationPortNamespace,
                    "notify_2",
                    {{"info", ""}, {"user", ""}, {"computername", ""}, {"host", ""}, {"port", ""},
                     {"transportName", ""}},
                    timeouts);
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  // Starts from a list that depends only on the node and the settings, then lets the database
  // records replace it. found turns false only when the search ran and returned nothing; in that
  // case the starting list is what the caller gets.
  std::set<std::string> Categories(TxQELApplicationConnection& c, const std::string& node, const std::string& cylPartNo,
                                   bool showRotary, bool showGuide, bool showMuscle, bool& found) {
    std::set<std::string> list;
    const std::string t = xqel::Trim(node);
    auto addShown = [&] {
      if (showRotary) list.insert("Rotatory");
      if (showGuide) list.insert("Guide");
      if (showMuscle) list.insert("Muscle");
    };
    // Any node other than the root and the rotary node starts with an empty list and depends
    // wholly on the records.
    if (t.empty() || t == kRootNode) {
      list = {"Double", "Single"};
      addShown();
    } else if (t == kRotaryNode && showRotary) {
      list.insert("Rotatory");
    }
    found = true;
    // Without a node and without a part number there is nothing to filter by, so the query is
    // skipped and found stays true. The root node alone still runs the query.
    if (t.empty() && Blank(cylPartNo)) return list;

    std::string filter;
    // Another service turns the node into the filter text, which then travels as a parameter of
    // the category query.
    SendXMLTo_Result("DVIDToSQL", nullptr, "SQLFilter", filter, {{"NodeID", node}});
    auto& dm = DataModuleAs<TDVWebCategoryDataModule>();
    // The dataset is closed before its connection, statement and parameters change, so that Open
    // fetches with the new values.
    dm.xQELDataSet1.Close();
    dm.xQELDataSet1.MasterConnection = &c;
    dm.SqlId = "SQLDBCategoryGetType";
    dm.Parameters = {"SQLFilter=" + filter, "DVCylPartNo=" + cylPartNo};
    dm.xQELDataSet1.Open();
    dm.Parameters.clear();
    if (dm.xQELDataSet1.IsEmpty()) {
      found = false;
    } else {
      // Records take precedence: what the node suggested is dropped, and a kind stays only if a
      // record brings it back.
      list.clear();
      for (dm.xQELDataSet1.First(); !dm.xQELDataSet1.Eof(); dm.xQELDataSet1.Next()) {
        const std::string action = xqel::AsciiUpper(dm.xQELDataSet1.FieldByName("ACTION_").AsString());
        // A double-acting record counts as "Guide" when GUIDE_ is "1", otherwise as "Double". Both
        // single-acting actions fall together into "Single", and the set absorbs repeats. An
        // action not named here adds nothing.
        if (action == "DOUBLE")
          list.insert(dm.xQELDataSet1.FieldByName("GUIDE_").AsString() == "1" ? "Guide" : "Double");
        else if (action == "SPULLING" || action == "SPUSHING")
          list.insert("Single");
        else if (action == "ROTARY" || action == "SWIVEL")
          list.insert("Rotary");
      }
    }
    dm.xQELDataSet1.Close();
    // One or two kinds are returned as found, which keeps the direct jump for a single kind
    // possible. From three on, the kinds switched on in the settings are added; those already in
    // the set do not appear twice.
    if (list.size() > 2) addShown();
    return list;
  }
};

}  // namespace

void DVWebCategory_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVWebCategoryService>(kName, request, answer);
}
