/*
 * Turns a service name from a caller into a call of the function registered for it. The name
 * passes two tables: the fixed list here, which settles the spelling, and the framework's entry
 * table, which the folders fill through their Register functions. Only a name found in both is
 * run; otherwise the caller gets an error document as the answer. The framework reaches this code
 * through a hook pointer, so the entries should be registered before InstallDispatcher sets it.
 */
#include "server/dispatch/Dispatcher.h"

#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Text.h"

namespace xqel {

namespace {

// Grouped by the subsystem that owns each service. Three names differ in case
// from the name the service uses for itself; the comparison ignores case.
const std::vector<std::string_view> kNames = {
    // Kernel, sessions, users and portal login
    "QEL3DatLoginV1", "QEL3DatPortInfoV1", "QEL3DatProfilInfoV1", "QEL3KernelV1", "QEL3UserV1", "QEL3WebLoginV1",
    "QEL3WebPortLoginV1", "QEL3WebProfileSettingsV1", "QEL3WebShowProfileTxtV1", "QEL3WebUserV1",
    // Catalog data services
    "QEL3BlobServerV1", "QEL3DatAccessoriesV1", "QEL3DatAccPreSetV1", "QEL3DatAccRecV1", "QEL3DatBrancheFilterV1",
    "QEL3DatCatalogV1", "QEL3DatExtId", "QEL3DatGroupCodesV1", "QEL3DatGwtDataV1", "QEL3DatMISV1",
    "QEL3DatNodeIdTypesV1", "QEL3DatPartInfoV1", "QEL3DatTopFeaturesV1", "QEL3DatTrlLookupV1", "QEL3DatXItemV1",
    "QEL3DBAccTreeV1", "QEL3DBDocV1", "QEL3DBFeatureUnitsV1", "QEL3DBFeatureValues", "QEL3DBGetBannerInfoV1",
    "QEL3DBGetRelDatasheetInfoV1", "QEL3DBGroupHintV1", "QEL3DBPartInfoV1", "QEL3DBPartNoToNodeV1",
    "QEL3DBPartStringsV1", "QEL3DBPartXLengthV1", "QEL3DBProfileSettingsV1", "QEL3DBProgStringsV1",
    "QEL3DBStringAnchorV1", "QEL3DBTrlList", "QEL3DBVDMATreeV1", "QEL3TranslatorV1",
    // Search
    "QEL3DatSearchV1", "QEL3DatSupportPortalV1", "QEL3DBPreSelV1", "QEL3DBPropertySearchV1", "QEL3SearchV2",
    "QEL3WebDirectSearchV1", "QEL3WebPropertySearchV1", "QEL3WebSearchV1",
    // Catalog navigation pages, lists, start page and content
    "QEL3WebAccTreeV1", "QEL3WebBrowserFormV1", "QEL3WebCMSV1", "QEL3WebGroupHintV1", "QEL3WebGwtAppV2",
    "QEL3WebInfoV1", "QEL3WebListViewAccV1", "QEL3WebListViewV1", "QEL3WebMainAccV1", "QEL3WebMainV1",
    "QEL3WebOnlineGateV1", "QEL3WebPreSelV1", "QEL3WebStartPageV1", "QEL3WebStateRestorerV1", "QEL3WebTranslatorV1",
    "QEL3WebTreeV1", "QEL3WebTrlList",
    // Part detail pages, favourites and printing
    "QEL3DBFavImportV1", "QEL3DBFavoritesV1", "QEL3DBFavSearchV1", "QEL3WebDataSheetV1", "QEL3WebDetailViewV1",
    "QEL3WebDocV1", "QEL3WebFavExportV1", "QEL3WebFavImportV1", "QEL3WebFavoritesV1", "QEL3WebPDFPrintV1",
    "QEL3WebPhotoViewV1", "QEL3WebPriceListV1", "QEL3WebProdCompareV1", "QEL3WebProductNfoBV1",
    "QEL3WebProductNfoV1", "QEL3WebUpdateFavV1",
    // Shop and basket
    "QEL3DatAddToBasketV1", "QEL3DatShopConfigurationV1", "QEL3DatShopExportV1", "QEL3DatShopLightV1",
    "QEL3DatShopV1", "QEL3DBGetCustInfoFromPriceDB", "QEL3DBShopConfiguration", "QEL3DBShopGetLPKV1",
    "QEL3DBShopOrderAddressV1", "QEL3DBShopV1", "QEL3WebOrderByFaxV1", "QEL3WebShopConfigurationV1",
    "QEL3WebShopExportOnlineV1", "QEL3WebShopExportSettingsV1", "QEL3WebShopImportV1", "QEL3WebShopListV1",
    "QEL3WebShopOrderInformationV1", "QEL3WebShopOrderReportV1", "QEL3WebShopOrderSendV1", "QEL3WebShopOrderV1",
    "QEL3WebShopPrintV1", "QEL3WebShopV1",
    // Prices, delivery, online basket and orders
    "QEL3DatDeliveryDateV1", "QEL3DatGetPriceV2", "QEL3DatOrderId", "QEL3DatShopDeliveryV1", "QEL3DatShopPricingV1",
    "QEL3WebAddToBasket", "QEL3WebGetNrPartsInBasket", "QEL3WebGetPrice",
    // Product grid and order windows
    "xQELLIBDBGridV1", "xQELLIBUIGridV1", "xQELLIBUIOrderDialogV1", "xQELLIBUIShopV1",
    // CAD, configurators and engineering calculators
    "QEL3DatCADV2", "QEL3DatCAMOSV1", "QEL3DatConfiguratorV1", "QEL3DatDiagramV1", "QEL3DatEngineeringWVLV2",
    "QEL3DatEngineeringRQMV2", "QEL3DatEngineeringKzt", "QEL3DatFaceV1", "QEL3DBCadenasV1", "QEL3WebCadenasV1",
    "QEL3WebCadenasV2", "QEL3WebCADOfflineV1", "QEL3WebEngineeringFriction", "QEL3WebEngineeringMas",
    "QEL3WebEngineeringOverviewV1", "QEL3WebFaceV1",
    // Sizing model, simulation engines and sizing data
    "DVCryptDBV1", "DVDataBase", "DVDataBaseV2", "DVDatCylPartInfo", "DVFindSilencer", "DVFindTubefittings",
    "DVFindValve", "DVIDToSQL", "DVLGetTurns",
    // Sizing services for double-acting and guided drives and component selection
    "DVLAbsorber", "DVLCylConfig", "DVLCylinder", "DVLDCylinder", "DVLDCylLimits", "DVLDMainControl",
    "DVLDSimulation", "DVLDSysParameter", "DVLFCValve", "DVLFitting", "DVLGCylinder", "DVLGMainControl",
    "DVLMainControl", "DVLSimulation", "DVLSysparameter", "DVLTube", "DVLValve",
    // Sizing services for single-acting and rotary drives
    "DVLRCylinder", "DVLRCylLimits", "DVLRMainControl", "DVLRSimulation", "DVLRSysParameter", "DVLSCValues",
    "DVLSCylinder", "DVLSCylLimits", "DVLSMainControl", "DVLSSimulation", "DVLSSysParameter", "DVTheoryValues",
    // Remote calculation, sizing pages and diagrams
    "QEL3DatQuaroQueryProxy", "DVLRWQuaro", "DVWebAbsorber", "DVWebCategory", "DVWebCylConfig",
    "DVWebCylSelection", "DVWebDiagram", "DVWebFCValve", "DVWebFitting", "DVWebMainControl", "DVWebPartsList",
    "DVWebSimulation", "DVWebSysParameter", "DVWebTube", "DVWebValveSelection",
};

}  // namespace

// The list is filled during static initialisation, so a static initialiser in another source file
// must not count on it being there. The reference stays valid while the program runs.
const std::vector<std::string_view>& ServiceNameTable() { return kNames; }

// Gives back the table's spelling and not the caller's: "qel3datsearchv1" yields
// "QEL3DatSearchV1". The view points into a string literal, so it may outlive the name passed in.
std::string_view MatchServiceName(std::string_view name) {
  // The whole name has to match, so "QEL3DatSearch" without its "V1" finds nothing. The scan is
  // linear and stops at the first hit, which makes a second entry differing only in case
  // unreachable.
  for (std::string_view n : kNames)
    if (IEquals(n, name)) return n;
  // An empty view means no match and cannot be mistaken for a service, as the table holds no empty
  // name; an empty name passed in ends here too.
  return {};
}

// The hook holds a plain function pointer, so installing twice changes nothing.
void InstallDispatcher() { xQELRunStandAlone_ProcedureWrapper.store(&RunServiceByName); }
// Only clears the pointer and waits for nothing: a service already running goes on to its end, and
// the entry table keeps its entries for a later install.
void RemoveDispatcher() { xQELRunStandAlone_ProcedureWrapper.store(nullptr); }

}  // namespace xqel

void RunServiceByName(const std::string& serviceName, const std::string& request, std::string& answer) {
  std::string_view match = xqel::MatchServiceName(serviceName);
  // Looked up under the table's spelling, so a folder should register its service exactly as the
  // list writes it. The test for an empty match keeps unknown names away from the entry table.
  TxQELServiceEntry entry = match.empty() ? nullptr : xqel::FindServiceEntry(match);
  // Two cases meet here: a name the list does not know, and a listed name for which no folder
  // registered a function. The caller cannot tell them apart by the answer.
  if (!entry) {
    answer = _XMLSIMPLEERRORHEADER_NOTAVAILABLE(xqel::kErrNotAvailable);
    return;
  }
  // The service gets the request text unchanged and fills the caller's answer itself. Nothing is
  // caught here, so an exception from the service passes on to whoever called the hook.
  entry(request, answer);
}
