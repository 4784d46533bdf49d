// Readers of the portal user-information answer (QEL3DatPortInfoV1) and the
// profile-info answer (QEL3DatProfilInfoV1), and the decisions built on them:
// the user kind, price rights, the locale check and the offline price
// database's customer information. The readers never raise: a failed call
// leaves empty fields.
#pragma once

#include <string>

class TxQELService;
class TxQELApplicationConnection;

// The user fields of the portal answer.
struct TPortalUserData {
  std::string LastName, FirstName, Email, Company, Country, City, ZIP, Language, CADUsage;
  std::string Telephone, Cellphone, Street, State, Title, Salutation, Department, JobTitle;
  std::string UserKind, PortalUserId, AdditionalInfo, CustomerNo, MapUser;
  std::string ContainerData;
};

void QEL3DatPortInfoV1_GetUserInfo(TxQELService* service, const TxQELApplicationConnection* connection,
                                   std::string& cadUsage, std::string& portalUserId, std::string& userKind,
                                   std::string& locale, std::string& customerNo, std::string& mapUser,
                                   std::string& priceRequest, std::string& deliveryDateRequest);
void QEL3DatPortInfoV1_GetCADUsageAndRole(TxQELService* service, const TxQELApplicationConnection* connection,
                                          std::string& cadUsage, std::string& userKind);
// All fields, with the named sub-container's data.
void QEL3DatPortInfoV1_GetUserData(const TxQELApplicationConnection* connection, TPortalUserData& data,
                                   const std::string& containerName);
void QEL3DatPortInfoV1_GetUserDataExceptAdditionalInfo(const TxQELApplicationConnection* connection,
                                                       TPortalUserData& data);
// All fields but the container and the additional information.
void QEL3DatPortInfoV1_GetUserDetails(const TxQELApplicationConnection* connection, TPortalUserData& data);
void QEL3DatPortInfoV1_GetUserContact(const TxQELApplicationConnection* connection, std::string& lastName,
                                      std::string& firstName, std::string& cadUsage, std::string& language,
                                      std::string& zip, std::string& city, std::string& country, std::string& company,
                                      std::string& email);
// notReached, when given: the user's sign-on could not be read from the portal
// (it did not answer, or not readably): the user is not signed on for now.
void QEL3DatPortInfoV1_GetPortalUserIdAndRoles(std::string& portalUserId, std::string& userKind,
                                               const TxQELApplicationConnection* connection,
                                               bool* notReached = nullptr);
void QEL3DatPortInfoV1_GetPortalUserId(const TxQELApplicationConnection* connection, std::string& id);
void QEL3DatPortInfoV1_GetRolesAdditionalInfo(const TxQELApplicationConnection* connection, std::string& info);

// Show prices and whether price or delivery-date requests are allowed.
void GetPriceRights(TxQELService* service, const TxQELApplicationConnection* connection, bool& showPrices,
                    bool& requestsAllowed);
// Online with the portal: does the country of cmsLocale differ from the
// portal's? Raises for a cmsLocale without "_".
bool CMSLocaleCountryDiffers(TxQELService* service, const TxQELApplicationConnection* connection);
void QEL3DBGetCustInfoFromPriceDB_GetCustomerInfo(TxQELService* service, std::string& priceDateLabel,
                                                  std::string& priceDate, std::string& companyLabel,
                                                  std::string& company, std::string& customerNoLabel,
                                                  std::string& customerNo, std::string& headline);

namespace QEL3Utils {

// The profile keys and settings keys the profile-info answer carries.
inline constexpr const char* kProfilInfoProfileKeys =
    "sysPartNoGroupID;sysPartNoPriorityID;sysPartNoSubsetID;confEnableSegmentation;";
inline constexpr const char* kProfilInfoClientKeys =
    "CustNoReadOnly;PricesReadOnly;ShowBasketLink;ShowDeliveryInfo;WithCustPartNo;WithEncryptedPrice;";

// The whole answer document of QEL3DatProfilInfoV1 for the two key lists.
void QEL3DatProfilInfoV1_GetKeys(TxQELService* service, std::string& answer);
// Writes the profile-info answer (profilekey and xqelckey elements) for the
// request's units profilekeys (else pfkeys) and xckeys.
void WriteProfilInfoKeys(TxQELApplicationConnection& connection, TxQELService* service);
// The configurator parameter writer and the configurator call, given the
// profile-info answer of QEL3DatProfilInfoV1_GetKeys.
void WriteCamosParameters(TxQELService* service, TxQELApplicationConnection& connection);
void CallBrowserWithProfileInfo(TxQELService* service, const std::string& text, std::string& answer);

}  // namespace QEL3Utils
