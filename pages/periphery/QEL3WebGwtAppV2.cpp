#include "pages/periphery/QEL3WebGwtAppV2.h"

#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/FormPosts.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/Translation.h"

namespace {

// The app that offers a part's recommended accessories before the part is
// added to the basket; its page is served from here.
constexpr const char* kRecommendationApp = "qel3addtobasketv1";
constexpr const char* kRecommendationKeys =
    "~RecAccForPart;~RecAccHint;~RecAccAddPart;~AddedToBasketConf;~Shop_Quantitiy";
// The units of the part that the page carries on to the order dialog.
constexpr const char* kPartUnits[] = {"Amount", "Stroke", "IDCODE1", "IDCODE2", "PartTheme", "CADInfo",
                                      "ConfiguratorType"};

class TQEL3WebGwtAppV2DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebGwtAppV2DataModule() : TxQELCustomDataModule("QEL3WebGwtAppV2") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
  }
};

class TQEL3WebGwtAppV2Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebGwtAppV2DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    const auto& settings = DataModule().xQELFile;
    const std::string app = c.XML_Read_ApplicationUnitWStr("app");
    const std::string title = c.XML_Read_ApplicationUnitWStr("title");
    const std::string rmq = c.XML_Read_ApplicationUnitWStr("rmq", "true");
    const std::string fullScreenId = c.XML_Read_ApplicationUnitWStr("FullScreenId");
    const std::string useTemplate = c.XML_Read_ApplicationUnitWStr("useTemplate");
    const std::string dr = c.XML_Read_ApplicationUnitWStr("dr");
    const std::string environment = c.XML_Read_ApplicationUnitWStr("Environment");

    const char* sep = "@;@;";
    int error = 0;
    std::string values;
    QEL3Utils::GetProfileValues(this, error,
                                "sysDecimalSeparator@;@;sysThousandSeparator@;@;sysAlternateLanguage@;@;cmsLocale@;@;"
                                "sysUnitsUseUsInsteadOfSi",
                                "@;@;@;@;@;@;@;@;", sep, values);
    std::vector<std::string> profile = xqel::Split(values, sep);
    profile.resize(5);
    // A pair the settings page would refuse reads as the language's.
    if (!NumberMarksAccepted(profile[1], profile[0])) {
      const TNumberMarks marks = LanguageNumberMarks(c.Get_xQELLanguage());
      profile[0] = marks.Decimal;
      profile[1] = marks.Thousand;
    }

    if (xqel::IEquals(dr, "FALSE")) c.Set_xQELHTMLTransformer("QEL3WebGwtAppV2\\xQELnoDR.sxt");

    c.XML_Write_ApplicationUnitWStr("app", app);
    c.XML_Write_ApplicationUnitWStr("title", title);
    c.XML_Write_ApplicationUnitWStr("useTemplate", useTemplate);
    c.XML_Write_ApplicationUnitWStr("FullScreenId", fullScreenId);
    c.XML_Write_ApplicationUnitWStr("DecimalSeperator", profile[0]);
    c.XML_Write_ApplicationUnitWStr("ThousandSeparator", profile[1]);
    c.XML_Write_ApplicationUnitWStr("ShowBasketLink", xqel::Utf8Upper(settings.ReadSimple("ShowBasketLink", "TRUE")));
    c.XML_Write_ApplicationUnitWStr("ShowDeliveryInfo", xqel::Utf8Upper(settings.ReadSimple("ShowDeliveryInfo", "TRUE")));
    c.XML_Write_ApplicationUnitWStr("xQEL_rmq", rmq);
    c.XML_Write_ApplicationUnitWStr("UnitsUseUsInsteadOfSi", profile[4]);
    c.XML_Write_ApplicationUnitWStr("AlternateLanguage", profile[2]);
    c.XML_Write_ApplicationUnitWStr("CMSLocale", profile[3]);
    c.XML_Write_ApplicationUnitWStr("environment", xqel::Utf8Lower(environment));
    c.XML_Write_ApplicationUnitWStr("AddToBasketWrapperOnlineURL", settings.ReadSimple("AddToBasketWrapperOnlineURL"));
    QEL3Utils::WriteHtmlLangAttribute(this, c);

    // Every parameter of the request, in request order.
    const auto parameters = c.XML_Read_ApplicationUnits();
    if (!parameters.empty()) {
      c.XML_Write_TagStart("ps");
      for (const auto& [name, value] : parameters) {
        c.XML_Write_TagStart("p");
        c.XML_Write_TagStart("n");
        c.XML_Write_Data(name);
        c.XML_Write_TagStop();
        c.XML_Write_TagStart("v");
        c.XML_Write_Data(value);
        c.XML_Write_TagStop();
        c.XML_Write_TagStop();
      }
      c.XML_Write_TagStop();
    }
    if (xqel::IEquals(app, kRecommendationApp)) Recommendation(c);
  }

 private:
  // The part (the first of PartNoList, else PartNo) with its texts and its
  // recommended accessories as the accessory list shows them, each with its
  // own add form. A browser is led straight on to the order dialog of a part
  // without recommended accessories, so that it never meets an empty page.
  void Recommendation(TxQELApplicationConnection& c) {
    std::string partNo;
    for (const auto& item : xqel::Split(c.XML_Read_ApplicationUnitWStr("PartNoList"), ";"))
      if (partNo.empty()) partNo = xqel::Trim(item);
    if (partNo.empty()) partNo = xqel::Trim(c.XML_Read_ApplicationUnitWStr("PartNo"));
    if (partNo.empty()) return;
    // A part the catalogue does not hold is offered nothing and not led on
    // to its order dialog: the page says that the number is not in the catalogue.
    if (!xqel::catalog::PartInCatalogueOrSaySo(*this, c, partNo)) {
      if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer("QEL3WebGwtAppV2/xQEL.sxt");
      c.XML_Write_ApplicationTagStart("RecommendationPart", true);
      c.XML_Write_ApplicationAttribute("PartNo", partNo);
      c.XML_Write_ApplicationTagStop();
      QEL3Utils::WriteTranslations(this, c, kRecommendationKeys, ';', "PROGRAM", c.Get_xQELLanguage());
      return;
    }
    QEL3Utils::TPageAddressParameters carried;
    for (const char* unit : kPartUnits) carried.emplace_back(unit, c.XML_Read_ApplicationUnitWStr(unit));

    TxQELApplicationConnection list(&c);
    list.Set_xQELReceiver("QEL3WebListViewAccV1");
    list.XML_Write_DocumentStart();
    list.XML_Write_ApplicationUnitWStr("CurrentNode", partNo + "/I-" + partNo);
    list.XML_Write_ApplicationUnitWStr("IDCODE1", c.XML_Read_ApplicationUnitWStr("IDCODE1"));
    list.XML_Write_ApplicationUnitWStr("IDCODE2", c.XML_Read_ApplicationUnitWStr("IDCODE2"));
    std::vector<xqel::xml::Node> rows;
    if (list.XML_Execute())
      for (const auto& set : list.XML_Read_ApplicationDOMNodes("xQELDataset"))
        if (set.Attr("Name") == "ListViewAccPartNoDesc") rows.push_back(set);
    bool any = false;
    for (const auto& set : rows)
      for (const auto& packet : set.Children("DATAPACKET"))
        for (const auto& data : packet.Children("ROWDATA")) any = any || !data.Children("ROW").empty();

    if (!any) {
      QEL3Utils::TPageAddressParameters order = {{"PartNo", partNo}, {"showAddToBasketDialog", "true"},
                                                 {"forceNoRecommendedAcc", "X"}};
      order.insert(order.end(), carried.begin(), carried.end());
      if (QEL3Utils::RedirectToOtherPage(c, "QEL3WebAddToBasket", order)) return;
    }
    // Asked by its address the page has no template named by a caller.
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer("QEL3WebGwtAppV2/xQEL.sxt");

    c.XML_Write_ApplicationTagStart("RecommendationPart", true);
    c.XML_Write_ApplicationAttribute("PartNo", partNo);
    c.XML_Write_ApplicationAttribute("Type", QEL3DBPartStringsV1_GetPartText(this, "Type", partNo));
    for (const char* unit : kPartUnits) c.XML_Write_ApplicationAttribute(unit, c.XML_Read_ApplicationUnitWStr(unit));
    c.XML_Write_ApplicationTagStop();
    for (const auto& set : rows) c.XML_Write_ApplicationXMLNode(set);
    if (any) QEL3Utils::WriteRepostToken(this, c);
    QEL3Utils::WriteTranslations(this, c, kRecommendationKeys, ';', "PROGRAM", c.Get_xQELLanguage());
  }
};

}  // namespace

void QEL3WebGwtAppV2_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebGwtAppV2Service>("QEL3WebGwtAppV2", request, answer);
}
