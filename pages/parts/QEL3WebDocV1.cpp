/*
 * Answers with the documents of a part or tree node, as XML for the page or as one JSON text, or
 * redirects to the technical information PDF. Execute settles the redirect first, then the output
 * format, the part and the node, and leaves early with an error text when the part is not in the
 * catalogue or no documents are found. Otherwise the rows of the document service are sorted into
 * a fixed set of lists, and those same lists feed both output forms. FullScreenId is written last
 * on each path, empty after a redirect.
 */
#include "pages/parts/QEL3WebDocV1.h"

#include <algorithm>
#include <memory>

#include "framework/Data.h"
#include "framework/RequestWrapper.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "nlohmann/json.hpp"
#include "pages/parts/PartPages.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/ProfileAccess.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"

namespace xqel::parts {

// The whole path is tested first, then its steps: "docs/../x.pdf" passes the first test and is
// refused at its second segment. Encoding comes after the tests, so they see the plain characters.
// The caller must treat the empty result as a refusal.
std::string SafeDataRedirect(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos ||
      path.find(':') != std::string::npos || path.find("//") != std::string::npos)
    return {};
  std::string address;
  for (const auto& segment : xqel::Split(path, "/")) {
    if (segment == ".." || segment == ".") return {};
    // The separator goes in front of later steps only, so the result stays relative.
    address += (address.empty() ? "" : "/") + xQELURLEncode(segment);
  }
  return address;
}

}  // namespace xqel::parts

namespace {

constexpr const char* kPageKeys =
    "~Documentation;~DocumentationFor;~Title;~Sprache;~download;~downloadPDF;~downloadZIP;~Open;~InternetDocTitle;"
    "~InternetDocDesc;~DG;~SPC_Link_Desc_Online;~SPC_Link_Desc;~Deutsch;~Englisch;~P_LANGUAGE_ISO_IT;"
    "~P_LANGUAGE_ISO_ES;~P_LANGUAGE_ISO_FR;~Ansicht;";
// The text group of the drive sizing tool.
constexpr const char* kSizingTextGroup = "DIMVALO";

// One document in one language. current marks the language of the request, alternative the
// profile's sysAlternateLanguage; both are set when the two are the same.
struct TDocEntry {
  std::string path, description, languageDescription;
  bool current = false, alternative = false;
};
// theme is matched against the Theme column, ignoring case; group becomes the XML element name and
// the JSON doctype. description comes from the rows, so it stays empty as long as docs is empty.
struct TDocList {
  const char* theme;
  const char* group;
  std::string description;
  std::vector<TDocEntry> docs;
};

class TQEL3WebDocV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebDocV1DataModule() : TxQELCustomDataModule("QEL3WebDocV1") {
    xQELAdministration.ApplicationName = "QEL3WebDocV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebDocV1\\xQEL.sxt";
  }
};

class TQEL3WebDocV1Service : public TxQELService {
 public:
  // Execute casts the module to this type through DataModuleAs, so the two have to change
  // together.
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebDocV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebDocV1DataModule>();
    c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
    std::string techInfo;
    // Read before the branch because both the redirect and the JSON answers use it.
    QEL3Utils::GetTechInfoPdf(this, techInfo);
    // This ends the request in any case: without a response object, or with a refused path,
    // nothing is redirected and the answer is just an empty FullScreenId.
    if (c.XML_Read_ApplicationUnitWStr("RedirToTechInfo") == "1") {
      // Only into the installation's own data folder.
      const std::string target = xqel::parts::SafeDataRedirect(techInfo);
      TJASPMTSObject* response = xQELServerObject_Wrapper(Get_xQELServerObject());
      if (response && !target.empty()) response->Redirect("data/" + target);
      c.XML_Write_ApplicationUnitWStr("FullScreenId", "");
      return;
    }
    // Two forms are kept: askedPartNo serves the catalogue check and its error answer, while
    // partNo has passed KeepNameChars and is the one used for the services, the heading and the
    // addresses after that.
    const std::string askedPartNo = xqel::Trim(c.XML_Read_ApplicationUnitWStr("PartNo"));
    const std::string partNo = KeepNameChars(askedPartNo);
    const bool json = xqel::IEquals(c.XML_Read_ApplicationUnitWStr("outputFormat", "html"), "json");
    // Replaces the HTML template set at the start; the JSON branches put their result into one
    // JSONOutput element.
    if (json) c.Set_xQELHTMLTransformer("_sxt/JSON.sxt");
    std::string nodeText = c.XML_Read_ApplicationUnitWStr("NodeId");
    const std::string cmsLocale = xqel::catalog::ProfileValue(*this, "cmsLocale");
    const std::string linkSupportPortal =
        JStringReplaceW(dm.xQELFile.ReadSimple("LinkSupportPortalOnline"), "[language_country]", cmsLocale);
    // A NodeId that StrToInt does not accept is looked up as a key, and nodeText then holds the
    // result of that lookup.
    if (!nodeText.empty() && !xqel::StrToInt(nodeText)) nodeText = QEL3DatTrlLookupV1_TrlToNodeId(this, nodeText);
    const std::string fullScreenId = c.XML_Read_ApplicationUnitWStr("FullScreenId");
    // -1 stands for no usable node. Later tests ask for nodeId >= 0, so node 0 counts as a node.
    const long long nodeId = xqel::StrToIntDef(nodeText, -1);

    // A part the catalogue does not hold has no documents to name: the page
    // says so instead of a heading without a name.
    if (!askedPartNo.empty() && !xqel::catalog::PartInCatalogueOrSaySo(*this, c, askedPartNo)) {
      const std::string error = xqel::catalog::TranslateKeys(*this, "~NoInfoAvail", "PROGRAM").at(0);
      if (json) {
        nlohmann::json o = {{"errorMessage", error}, {"techinfolink", techInfo}, {"partno", askedPartNo}};
        xqel::parts::WriteElement(c, "JSONOutput", {}, o.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
      } else {
        c.XML_Write_ApplicationUnitWStr("PartNo", askedPartNo);
        c.XML_Write_ApplicationUnitWStr("ErrorMessage", error);
        PageTexts(c);
      }
      c.XML_Write_ApplicationUnitWStr("FullScreenId", fullScreenId);
      return;
    }

    std::string type, designation;
    // The part wins when both are given: the heading then names the part, and type is filled in
    // this branch alone. Without a matching row the names stay empty and the answer goes on.
    if (!partNo.empty()) {
      TxQELDataSet ds;
      Bind(c, ds, "QEL3DBPartStringsV1", {{"PartNoList", partNo}});
      if (!ds.IsEmpty()) {
        ds.First();
        type = ds.FieldByName("Type").AsString();
        designation = ds.FieldByName("Designation").AsString();
      }
    } else if (nodeId >= 0) {
      TxQELDataSet ds;
      Bind(c, ds, "QEL3DBVDMATreeV1", {{"SUBTYPE", "OneNode"}, {"ADDITIONALINFO", std::to_string(nodeId)}});
      if (!ds.IsEmpty()) {
        ds.First();
        designation = ds.FieldByName("Name").AsString();
      }
    }

    // Both conditions are sent when both are given, unlike the heading, where the part takes the
    // place of the node.
    std::vector<std::pair<std::string, std::string>> docUnits = {{"RequestedData", "AllDocuments"}};
    if (nodeId >= 0) docUnits.emplace_back("NodeId", std::to_string(nodeId));
    if (!partNo.empty()) docUnits.emplace_back("PartNo", partNo);
    TxQELDataSet docs;
    Bind(c, docs, "QEL3DBDocV1", docUnits);

    // Shared by the answer without documents and the full answer, so the heading is the same in
    // both. It captures the local names by reference and must not outlive Execute.
    auto writeNames = [&] {
      if (!partNo.empty()) {
        c.XML_Write_ApplicationUnitWStr("PartNo", partNo);
        c.XML_Write_ApplicationUnitWStr("Type", type);
      }
      c.XML_Write_ApplicationUnitWStr("Designation", designation);
    };
    if (docs.IsEmpty()) {
      const std::string error = xqel::catalog::TranslateKeys(*this, "~NoDocsForThisPart", "PROGRAM").at(0);
      // This JSON leaves out part, type and designation when they are empty, whereas the full
      // answer below always has these keys, so a reader must expect both shapes.
      if (json) {
        nlohmann::json o = {{"errorMessage", error}, {"techinfolink", techInfo}};
        if (!partNo.empty()) o["partno"] = partNo;
        if (!type.empty()) o["type"] = type;
        if (!designation.empty()) o["designation"] = designation;
        xqel::parts::WriteElement(c, "JSONOutput", {}, o.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
      } else {
        // The heading names the part (or node) also when it has no documents.
        writeNames();
        c.XML_Write_ApplicationUnitWStr("ErrorMessage", error);
        PageTexts(c);
      }
      c.XML_Write_ApplicationUnitWStr("FullScreenId", fullScreenId);
      return;
    }

    // The order here is the order of the groups in both outputs. Rows with another theme are
    // skipped, so a result with rows can still end without a group and without an error text.
    std::vector<TDocList> lists = {{"PDF", "pdfs", "", {}}, {"ETK", "etks", "", {}}, {"ANZ", "anzs", "", {}}};
    const std::string alternate = xqel::catalog::ProfileValue(*this, "sysAlternateLanguage");
    for (docs.First(); !docs.Eof(); docs.Next()) {
      const std::string theme = docs.FieldByName("Theme").AsString();
      auto list = std::find_if(lists.begin(), lists.end(), [&](const TDocList& l) { return xqel::IEquals(theme, l.theme); });
      if (list == lists.end()) continue;
      // Set again by each accepted row, so the last row of a theme decides the caption.
      list->description = docs.FieldByName("ThemeDesc").AsString();
      const std::string lng = docs.FieldByName("LngID").AsString();
      // LngID "DE" with XyNo "pumps\a.pdf" gives the path "doc_de/pumps/a.pdf".
      list->docs.push_back({"doc_" + xqel::AsciiLower(lng) + "/" +
                                JStringReplaceW(docs.FieldByName("XyNo").AsString(), "\\", "/"),
                            docs.FieldByName("XyNoDesc").AsString(), docs.FieldByName("LngDesc").AsString(),
                            xqel::IEquals(lng, c.Get_xQELLanguage()), xqel::IEquals(lng, alternate)});
    }
    // Sorting by language and then description keeps all documents of one language together.
    // Documents with equal keys stay in the order of the data set.
    for (auto& l : lists)
      std::stable_sort(l.docs.begin(), l.docs.end(), [](const TDocEntry& a, const TDocEntry& b) {
        return xqel::AsciiLower(a.languageDescription + " " + a.description) <
               xqel::AsciiLower(b.languageDescription + " " + b.description);
      });

    writeNames();
    c.XML_Write_ApplicationUnitWStr("Lng", c.Get_xQELLanguage());
    if (xQELRuntimeModus_Offline() && !partNo.empty()) c.XML_Write_ApplicationUnitWStr("ShowDocLink", "1");
    PageTexts(c);
    // The setting must be exactly "true"; the comparison is case-sensitive. Offline or without a
    // node there are no diagrams.
    const bool diagrams = !xQELRuntimeModus_Offline() && nodeId >= 0 && dm.xQELFile.ReadSimple("ShowDiagrams") == "true";
    // The values are encoded before they fill the placeholders, because they become part of an
    // address. The locale is filled in first, then the part number.
    const std::string spcUrl =
        JStringReplaceW(JStringReplaceW(dm.xQELFile.ReadSimple("SPCURL"), "[locale]", xQELURLEncode(cmsLocale)), "[partno]",
                        xQELURLEncode(partNo));
    // Without a part the address built above has a gap where the number belongs, so it is not
    // offered.
    const bool showSpc = dm.xQELFile.ReadSimple("ShowSPC") == "true" && !partNo.empty();
    const std::string nodeIdTrl = nodeText.rfind("N_", 0) == 0 ? nodeText : QEL3DatTrlLookupV1_TrlToNodeId(this, nodeText);

    if (!json) {
      if (showSpc) {
        c.XML_Write_ApplicationUnitWStr("ShowSPCLink", "1");
        c.XML_Write_ApplicationUnitWStr("SPCUrl", spcUrl);
      }
      for (const auto& l : lists) {
        // A kind without documents writes no element at all, so a group in the answer has at least
        // one document.
        if (l.docs.empty()) continue;
        c.XML_Write_ApplicationTagStart(l.group, true);
        c.XML_Write_ApplicationAttribute("desc", l.description);
        for (const auto& d : l.docs) {
          c.XML_Write_ApplicationTagStart("doc", true);
          c.XML_Write_ApplicationAttribute("desc", d.description);
          c.XML_Write_ApplicationAttribute("xyno", d.path);
          // The current language is marked by the presence of the attribute, and the alternative
          // language is not marked here; the JSON form writes both flags.
          if (d.current) c.XML_Write_ApplicationAttribute("currentlang", "1");
          c.XML_Write_ApplicationAttribute("lngdesc", d.languageDescription);
          c.XML_Write_ApplicationTagStop();
        }
        c.XML_Write_ApplicationTagStop();
      }
      // The XML answer asks for the diagrams right here; the JSON answer carries showDiagrams and
      // nodeIdTRL instead.
      if (diagrams) SendXMLTo("QEL3DatDiagramV1", nullptr, {{"NodeId", nodeIdTrl}}, &c);
      if (xQELRuntimeModus_OnlineWithPortal() && !partNo.empty())
        SendXMLTo("QEL3DatSupportPortalV1", nullptr, {{"PartNo", partNo}}, &c);
    } else {
      // Yes-or-no values are the texts "true" and "false", not JSON booleans, so a reader has to
      // compare strings.
      nlohmann::json o = {{"nodeIdTRL", nodeIdTrl}, {"showDiagrams", diagrams ? "true" : "false"},
                          {"partno", partNo},       {"type", type},
                          {"designation", designation}, {"techinfolink", techInfo},
                          {"linkSupportPortalOnline", partNo.empty() ? "" : linkSupportPortal + "?q=" + xQELURLEncode(partNo)},
                          {"docGroupArray", nlohmann::json::array()}};
      for (const auto& l : lists) {
        if (l.docs.empty()) continue;
        nlohmann::json g = {{"desc", l.description}, {"doctype", l.group}, {"docs", nlohmann::json::array()}};
        for (const auto& d : l.docs)
          g["docs"].push_back({{"docdesc", d.description}, {"xyno", d.path}, {"lngdesc", d.languageDescription},
                               {"currentlang", d.current ? "true" : "false"},
                               {"alternativelang", d.alternative ? "true" : "false"}});
        o["docGroupArray"].push_back(std::move(g));
      }
      if (showSpc) {
        // The first text becomes the language caption, the second the group caption, which differs
        // between offline and online. The resize makes sure t[1] exists even when fewer texts come
        // back.
        std::vector<std::string> t = xqel::catalog::TranslateKeys(
            *this, xQELRuntimeModus_Offline() ? "~LPR_9;~SPC_Link_Desc" : "~LPR_9;~SPC_Link_Desc_Online", "PROGRAM");
        t.resize(2);
        // Added last and shaped like a document group, with spcUrl in place of a document path, so
        // a reader can treat it like the others.
        o["docGroupArray"].push_back(
            {{"desc", t[1]},
             {"doctype", "spc"},
             {"docs", {{{"xyno", spcUrl}, {"lng", ""}, {"lngdesc", t[0]}, {"docdesc", type + "  #" + partNo},
                        {"currentlang", "true"}, {"alternativelang", "false"}}}}});
      }
      xqel::parts::WriteElement(c, "JSONOutput", {}, o.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));
    }
    c.XML_Write_ApplicationUnitWStr("FullScreenId", fullScreenId);
  }

 private:
  // The error pages need these texts as well and call this before they return. The full answer
  // calls it for JSON too.
  void PageTexts(TxQELApplicationConnection& c) {
    QEL3Utils::WriteTranslations(this, c, kPageKeys, ';', "PROGRAM", "");
    QEL3Utils::WriteTranslations(this, c, "~Static;~Dynamic;", ';', kSizingTextGroup, "");
  }

  // Opens ds on a service with the given name and value pairs. The pairs are moved into the
  // callback, so they stay valid for as long as the data set holds it, even after Bind has
  // returned. ds keeps a pointer to c, so c must outlive it.
  void Bind(TxQELApplicationConnection& c, TxQELDataSet& ds, const char* service,
            std::vector<std::pair<std::string, std::string>> units) {
    ds.MasterConnection = &c;
    ds.xQELDBService = service;
    ds.xQELAdditionalXMLOnGetData = [units = std::move(units)](TxQELApplicationConnection& call) {
      for (const auto& [n, v] : units) call.XML_Write_ApplicationUnitWStr(n, v);
    };
    ds.Open();
  }
};

}  // namespace

void QEL3WebDocV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebDocV1Service>("QEL3WebDocV1", request, answer);
}
