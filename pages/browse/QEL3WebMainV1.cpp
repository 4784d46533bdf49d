/*
 * Builds the main screen by running other services and writing the screen's own units around their
 * output. Execute first settles the switches Mode, rmq and cms, the node to open and the user's
 * role, and these choose the template and the further services to call. It then hands the tree,
 * the list view and, where present, the favourites to RunFrameParts together with the request's
 * units. The units that describe the frame itself, from the basket link to the page texts, are
 * written after the parts have run.
 */
#include "pages/browse/QEL3WebMainV1.h"

#include <chrono>
#include <ctime>

#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "pages/FrameProtocol.h"
#include "pages/PageStrip.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/ProfileAccess.h"
#include "support/Translation.h"

namespace {

using namespace xqel::pages;

// Keys are joined by semicolons with none at either end, because Execute puts its own semicolon
// between this list and the offline one.
const char* const kPageTexts =
    "~AdvancedSearch;~SearchResultFor;~allwords;~InThisNodeOnly;~SelectedItems;~SearchInCatalogue;~QEL3Title;~Close;"
    "~MyFavorites";
const char* const kOfflineTexts = "~SearchInCatalogue;~HomeLocator;~Categories;~basket;~SavedBaskets;~UserSettings;"
                                  "~DirectSearch";
// Execute writes these units even when the content-management call fails, then with empty text.
const char* const kCMSUnits[] = {"CMS_Menue_Top",  "CMS_Menue_Left",        "CMS_Menue_Bottom",     "CMS_Menue_Search",
                                 "CMS_Menue_Shop", "Marketing_Script_Body", "Marketing_Script_Head"};
// The frame's own units, which its parts do not take over.
const char* const kFrameUnits[] = {"StartingParameter", "Compute", "EndingParameter", "CallerService", "TreeService",
                                   "ListViewService",   "DetailViewService", "Mode", "rmq", "cms", "EXTID"};

// The template set here is a default, since Execute names one for every request.
class TQEL3WebMainV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebMainV1DataModule() : TxQELCustomDataModule("QEL3WebMainV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebMainV1\\xQEL.sxt";
  }
};

class TQEL3WebMainV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebMainV1DataModule>();
  }

  // The order matters: rmq must be settled before it is stored in the session, the role before the
  // basket link is built, and the node before the request's units are copied for the parts.
  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebMainV1DataModule>();
    std::string mode = c.XML_Read_ApplicationUnitWStr("Mode", "StandAlone");
    std::string rmq = c.XML_Read_ApplicationUnitWStr("rmq", "false");
    std::string cms = c.XML_Read_ApplicationUnitWStr("cms");
    bool portal = xqel::IEquals(mode, "Portal");
    bool onlinePortal = xQELRuntimeModus_OnlineWithPortal();
    std::string cmsLocale = xqel::AsciiLower(xqel::catalog::ProfileValue(*this, "cmsLocale"));
    std::string company = onlinePortal ? xqel::catalog::ProfileValue(*this, "cmsOrvexCompanyName") : std::string();
    // With cms at 1 the request's own rmq no longer counts, so the session holds true and the
    // basket count further down is skipped.
    if (cms == "1") rmq = "true";
    QEL3ProfileUtils::SetSessionVarValues(this, "rmq", rmq, "@;@;");

    std::string currentNode;
    // An external id is looked up only when NodeId is missing or blank. An empty answer or "0"
    // means no node was found, and then a CurrentNode in the request still reaches the parts.
    std::string extId = xqel::Trim(c.XML_Read_ApplicationUnitWStr("EXTID"));
    if (!extId.empty() && xqel::Trim(c.XML_Read_ApplicationUnitWStr("NodeId")).empty()) {
      std::string node = xqel::Trim(QEL3DatExtId_ExtIdToNodeId(this, &c, extId));
      if (!node.empty() && node != "0") currentNode = node;
    }

    std::string role, additional;
    if (portal || cms == "1") {
      // Without an answer from this service the screen is still built, with an empty role and no
      // additional information.
      TxQELApplicationConnection call(&c);
      call.Set_xQELReceiver("QEL3DatPortInfoV1");
      call.XML_Write_DocumentStart();
      try {
        if (call.XML_Execute()) {
          // The portal's values are units: their text is the Value attribute.
          role = call.XML_Read_Text("UserInfo/Roles/InterpretationOfRoles/@Value");
          additional = call.XML_Read_Text("UserInfo/Roles/AdditionalInfo/@Value");
        }
      } catch (const std::exception&) {
        // The role may already be read when the second read throws, so it is cleared to leave no
        // half-read answer.
        role.clear();
      }
    } else {
      // Both flags come in one text: "1@;@;1" gives ShopUser, "1@;@;0" CatalogueUser and "0@;@;1"
      // Anonymous. The resize keeps values[1] readable when fewer pieces come back, and an empty
      // second flag then also means Anonymous.
      std::string v = xqel::catalog::ProfileValues(*this, "shpAllowCadButton@;@;shpAllowPriceRequest", "@;@;", "@;@;");
      auto values = xqel::Split(v, "@;@;");
      values.resize(2);
      role = values[0] == "1" && values[1] == "1" ? "ShopUser" : values[0] == "1" && values[1] == "0" ? "CatalogueUser"
                                                                                                      : "Anonymous";
    }
    std::string basketURL = xqel::pages::BasketLinkURL(dm.xQELFile, portal, role);

    // Portal mode is tested first, so it keeps its template even when cms is 1.
    if (portal) c.Set_xQELHTMLTransformer("QEL3WebMainV1\\xQEL_portal.sxt");
    else if (cms != "1") c.Set_xQELHTMLTransformer("QEL3WebMainV1\\xQEL.sxt");
    else c.Set_xQELHTMLTransformer("QEL3WebMainV1\\xQEL_CMS.sxt");

    // The parts: a favourites page that this installation lacks is left out.
    std::vector<TFramePart> parts;
    parts.emplace_back(c, "QEL3WebTreeV1", "TreeService");
    parts.emplace_back(c, "QEL3WebListViewV1", "ListViewService");
    if (xqel::FindServiceEntry("QEL3WebFavoritesV1")) parts.emplace_back(c, "QEL3WebFavoritesV1", "ListViewService");
    std::vector<std::string> lines;
    if (!currentNode.empty()) lines.push_back("CurrentNode=" + currentNode);
    // The parts see the frame's request (node, page, sort) as their own.
    for (const auto& [name, value] : c.XML_Read_ApplicationUnits()) {
      // A node found through EXTID replaces the request's CurrentNode: with 12 in the request and
      // 4711 found, the parts get the single line CurrentNode=4711. Without a found node the
      // request's value passes through.
      bool skip = name == "CurrentNode" && !currentNode.empty();
      for (const char* own : kFrameUnits) skip = skip || name == own;
      if (!skip) lines.push_back(name + "=" + value);
    }
    RunFrameParts(*this, c, parts, {"TreeService", "ListViewService", "DetailViewService"}, lines);

    c.XML_Write_ApplicationUnitWStr("BasketURL", basketURL);
    c.XML_Write_ApplicationUnitWStr("UserRole", role);
    c.XML_Write_ApplicationUnitWStr("AdditionalUserInfo", additional);
    c.XML_Write_ApplicationUnitWStr("ServiceState", "");
    c.XML_Write_ApplicationUnitWStr("cmsLocale", cmsLocale);
    QEL3Utils::WriteHtmlLangAttribute(this, c);
    // The menus need both the online portal and cms at 1. An exception from this call is not
    // caught here, unlike the one from the role call.
    if (onlinePortal && cms == "1") {
      TxQELApplicationConnection call(&c);
      call.Set_xQELReceiver("QEL3WebCMSV1");
      call.XML_Write_DocumentStart();
      bool ok = call.XML_Execute();
      for (const char* unit : kCMSUnits)
        c.XML_Write_ApplicationUnitWStr(unit, ok ? call.XML_Read_ApplicationUnitWStr(unit) : std::string());
    }
    c.XML_Write_ApplicationUnitWStr("HTTP_HOST", xQELServerVariable("HTTP_HOST"));
    // The count is left out when rmq is true, which covers cms at 1 as well. A failed call or an
    // answer without Number shows as "Error", so it cannot be taken for an empty basket.
    if (portal && !xqel::IEquals(rmq, "true")) {
      TxQELApplicationConnection call(&c);
      call.Set_xQELReceiver("QEL3WebGetNrPartsInBasket");
      call.XML_Write_DocumentStart();
      std::string number = "Error";
      if (call.XML_Execute()) number = call.XML_Read_ApplicationUnitWStr("Number", "Error");
      c.XML_Write_ApplicationUnitWStr("NumberOfProductsInBasket", number);
    }
    c.XML_Write_ApplicationUnitWStr("Mode", mode);
    c.XML_Write_ApplicationUnitWStr("rmq", rmq);
    c.XML_Write_ApplicationUnitWStr("cms", cms);
    // The year is taken in UTC, so around New Year it can differ from the local one. tm_year
    // counts from 1900, so 2024 is held as 124.
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&now, &tm);
    c.XML_Write_ApplicationUnitWStr("Year", std::to_string(tm.tm_year + 1900));
    if (xqel::catalog::ProfileValue(*this, "sysShowWebInfoServiceOnOff") == "1")
      c.XML_Write_ApplicationUnitWStr("WebInfoLink", "X");
    QEL3Utils::WriteLoginFlags(this, c);
    std::string keys = kPageTexts;
    if (!onlinePortal) keys += std::string(";") + kOfflineTexts;
    xqel::catalog::WritePageTexts(*this, c, keys);
    c.XML_Write_ApplicationUnitWStr("ShowChineseCert", xqel::AsciiUpper(dm.xQELFile.ReadSimple("ShowChineseCert")));
    c.XML_Write_ApplicationUnitWStr("ShowBasketLink", xqel::AsciiUpper(dm.xQELFile.ReadSimple("ShowBasketLink", "TRUE")));
    c.XML_Write_ApplicationUnitWStr("ShowDeliveryInfo",
                                    xqel::AsciiUpper(dm.xQELFile.ReadSimple("ShowDeliveryInfo", "TRUE")));
    // The setting is the default, and a unit in the request overrides it. The test is for the
    // unit's existence, and its text is passed on without the change to upper case that the
    // setting gets.
    std::string showCust = xqel::AsciiUpper(dm.xQELFile.ReadSimple("ShowCustPartNo", "TRUE"));
    if (c.XML_Read_ApplicationUnitExists("ShowCustPartNo")) showCust = c.XML_Read_ApplicationUnitWStr("ShowCustPartNo");
    c.XML_Write_ApplicationUnitWStr("ShowCustPartNo", showCust);
    c.XML_Write_ApplicationUnitWStr("ShowTestRelease", dm.xQELFile.ReadSimple("ShowTestRelease"));
    c.XML_Write_ApplicationUnitWStr("OldURLScheme", "");
    if (onlinePortal) c.XML_Write_ApplicationUnitWStr("titleOnline", company);
  }
};

}  // namespace

void QEL3WebMainV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebMainV1Service>("QEL3WebMainV1", request, answer);
}
