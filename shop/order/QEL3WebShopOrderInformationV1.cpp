// QEL3WebShopOrderInformationV1: the order form for editing: addresses, date,
// originator, remarks, wanted delivery date, order number and the kind of
// order. The fields travel in the request and answer, never in the profile.
#include "framework/Service.h"
#include "framework/Text.h"
#include "shop/order/OrderServices.h"
#include "shop/order/OrderShared.h"
#include "support/FormPosts.h"
#include "support/ProfileAccess.h"
#include "support/ShopClients.h"
#include "support/Translation.h"

namespace {

using namespace xqel::order;

constexpr const char* kKeys =
    "~Shop_Forward;~Return;~GridTeileNr;~Shop_Quantitiy;~Shop_Unit;~Shop_Type;~Shop_Designation;~Shop_YourPriceUnit;"
    "~Shop_ListPriceUnit;~BillingAddress;~Save;~CustomerNo;~company;~ContactPerson;~Address;~dateOfOrder;~originator;"
    "~remarks;~DeliveryAddress;~additionalData;~Bestell;~enquiry;~sendAs;~country;~reqDelDate;~Shop_Header1;"
    "~Shop_Header2;~Shop_Header3;~Shop_Header4;~orderList;~ordernumber;~EditFind;~AdvancedSearch";

class TQEL3WebShopOrderInformationV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebShopOrderInformationV1DataModule() : TxQELCustomDataModule("QEL3WebShopOrderInformationV1") {
    xQELAdministration.ApplicationName = "QEL3WebShopOrderInformationV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebShopOrderInformationV1\\xQEL.sxt";
  }
};

class TQEL3WebShopOrderInformationV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebShopOrderInformationV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    const std::string shopId = ResolveShopID(this, c);
    TOrderList names, values;
    // A browser's post of the fields is answered by the page's address, so
    // that Back and a reload fetch the page again; the fields wait for it in
    // the session. Fields the session cannot keep (a full disk) stay on the
    // form the post answers.
    // A value too long for the order's documents is kept nowhere: the form
    // shows it as posted, with the message, to be shortened.
    const bool posted = ReadOrderFields(this, c, shopId, names, values);
    const std::string tooLong = OrderFieldTooLongMessage(this, names, values, c.Get_xQELLanguage());
    if (posted && tooLong.empty() && QEL3Utils::IsBrowserFormPost(c) && !KeepOrderFields(this, shopId, names, values)) {
      return QEL3Utils::RedirectToPage(this, c,
                                       {{"ShopID", shopId},
                                        {"ServiceState", c.XML_Read_ApplicationUnitWStr("ServiceState")},
                                        {"Print", c.XML_Read_ApplicationUnitWStr("Print")}});
    }

    const std::string owner = QEL3DatShopV1_GetOwnerName(this, shopId);
    if (!owner.empty()) SetFieldValue(names, values, "originator", owner);
    c.Set_xQELHTMLTransformer(xqel::IEquals(c.XML_Read_ApplicationUnitWStr("Print"), "true")
                                  ? "QEL3WebShopOrderInformationV1\\xQEL_print.sxt"
                                  : "QEL3WebShopOrderInformationV1\\xQEL.sxt");
    c.XML_Write_ApplicationUnitWStr("ShopID", shopId);
    c.XML_Write_ApplicationUnitWStr("ServiceState", c.XML_Read_ApplicationUnitWStr("ServiceState"));

    for (const char* country : {"shpBillingCountry", "shpDeliveryCountry"}) {
      if (!FieldValue(names, values, country).empty()) continue;
      int error = 0;
      std::string profileValue;
      QEL3Utils::GetProfileValues(this, error, country, "", "@;@;", profileValue);
      SetFieldValue(names, values, country, profileValue);
    }
    WriteApplicationUnits(c, names, values);
    c.XML_Write_ApplicationUnitBoolean("SettingsAreDirty", true);
    c.XML_Write_ApplicationUnitInt("MaxFieldLength", static_cast<long long>(kMaxOrderFieldChars));
    if (!tooLong.empty()) QEL3Utils::WriteMsgToUser(c, "icon_attention", "", "", tooLong);
    std::string keys = kKeys;
    if (!xQELRuntimeModus_OnlineWithPortal()) keys += std::string(";") + kNavigationKeys;
    QEL3Utils::WriteTranslations(this, c, keys, ';', "PROGRAM", c.Get_xQELLanguage());
    QEL3Utils::WriteLoginFlags(this, c);
    QEL3Utils::WriteActualUser(this, c);
  }
};

}  // namespace

void QEL3WebShopOrderInformationV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebShopOrderInformationV1Service>("QEL3WebShopOrderInformationV1", request, answer);
}
