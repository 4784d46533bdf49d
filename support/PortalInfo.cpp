/*
 * Finds out who the user of a session is and what follows from it: the role, the right to see or
 * request prices, and the customer data shown with them. The portal readers go through
 * AskPortInfo, one service call each with nothing kept between calls, and a failed call leaves
 * them with empty values. The user-information and price-right functions combine that answer with
 * profile values. A second source, the price database, supplies the customer number that decides
 * about prices offline. The last part collects profile and settings keys and hands them to the
 * browser call.
 */
#include "support/PortalInfo.h"

#include <vector>

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/RuntimeMode.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/BrowserCall.h"
#include "support/ProfileUserHelpers.h"
#include "support/Translation.h"
#include "support/TextHelpers.h"

namespace {

namespace P = QEL3ProfileUtils;

// One call of the portal user-information service in the connection's
// session; null when there is no connection or the call failed.
std::unique_ptr<TxQELApplicationConnection> AskPortInfo(const TxQELApplicationConnection* connection,
                                                        const std::string& containerName = {},
                                                        bool withContainer = false) {
  if (!connection) return nullptr;
  try {
    auto c = std::make_unique<TxQELApplicationConnection>(connection);
    c->Set_xQELReceiver("QEL3DatPortInfoV1");
    // Decided by the flag and not by an empty name, because a reader may ask for the container
    // with an empty name and the element must still be sent. It has to be written before the call
    // is executed.
    if (withContainer) c->XML_Write_ApplicationUnitWStr("Container", containerName);
    c->XML_Execute();
    return c;
  } catch (const std::exception& e) {
    // The failure ends here with a trace entry; callers get null and can't tell it from a missing
    // connection.
    xQELDS(std::string("QEL3DatPortInfoV1 could not be asked: ") + e.what(), 3);
    return nullptr;
  }
}

std::string Attr(const TxQELApplicationConnection& c, const char* name) {
  return c.XML_Read_Text(std::string("UserInfo/@") + name);
}

std::string Unit(const TxQELApplicationConnection& c, const std::string& path) {
  return c.XML_Read_Text(path + "/@Value");
}

// The keys must already be joined with the same separator that is passed here, and callers split
// the answer with it again. The error number is not handed on, so a caller sees only the text.
std::string ProfileValue(TxQELService* service, const std::string& keys, const std::string& separator) {
  int error = 0;
  std::string values;
  P::GetProfileValues(service, error, keys, "", separator, values);
  return values;
}

// The first child's XML of the node at path; empty when there is none.
std::string ReadFirstChildXML(const TxQELApplicationConnection& c, const std::string& path) {
  xqel::xml::Node n = c.XML_Read_ApplicationDOMNode(path);
  if (!n) return {};
  xqel::xml::Node child = n.FirstChildElement();
  return child ? child.OuterXml() : std::string();
}

// Common reader behind the user-data functions; the two flags say whether a container is asked for
// and whether AdditionalInfo is filled. It does not report failure: fields that could not be read
// are empty.
void ReadUserData(const TxQELApplicationConnection* connection, TPortalUserData& d, bool container,
                  const std::string& containerName, bool additionalInfo) {
  // Cleared before the call, so a failed call can't leave an earlier user's data in d.
  d = TPortalUserData();
  auto c = AskPortInfo(connection, containerName, container);
  if (!c) return;
  try {
    d.LastName = Attr(*c, "LastName");
    d.FirstName = Attr(*c, "FirstName");
    d.Email = Attr(*c, "Email");
    d.Company = Attr(*c, "Company");
    d.Country = Attr(*c, "Country");
    d.City = Attr(*c, "City");
    d.ZIP = Attr(*c, "ZIP");
    d.Language = Attr(*c, "Language");
    d.CADUsage = Attr(*c, "CAD_usage");
    d.UserKind = Unit(*c, "UserInfo/Roles/InterpretationOfRoles");
    if (additionalInfo) d.AdditionalInfo = Unit(*c, "UserInfo/Roles/AdditionalInfo");
    d.Telephone = Attr(*c, "Telephone");
    d.Cellphone = Attr(*c, "Cellphone");
    d.Street = Attr(*c, "Street");
    d.State = Attr(*c, "State");
    d.Title = Attr(*c, "Title");
    d.Salutation = Attr(*c, "Salutation");
    // This attribute and Jobtitle below are spelled differently from the fields they fill; the
    // spelling is part of the path that is read.
    d.Department = Attr(*c, "Departement");
    d.JobTitle = Attr(*c, "Jobtitle");
    d.CustomerNo = Attr(*c, "CustomerNo");
    d.MapUser = Attr(*c, "MapUser");
    d.PortalUserId = Unit(*c, "PortalUserId");
  } catch (const std::exception&) {
    // Fields read before the exception keep their values, the later ones stay empty, and the
    // container is not read.
    return;
  }
  if (!container) return;
  try {
    const std::string path = "Container[@name=\"" + containerName + "\"]";
    // A missing IsXML node counts as not blank.
    bool isXml = !c->XML_Read_ApplicationDOMNode(path + "/IsXML") || !JIsWhiteW(c->XML_Read_Text(path + "/IsXML"));
    // With IsXML missing or not blank, the first child element of Data is taken as XML; with IsXML
    // present but blank, Data is read as text.
    d.ContainerData = isXml ? ReadFirstChildXML(*c, path + "/Data") : c->XML_Read_Text(path + "/Data");
  } catch (const std::exception&) {
    // Only the container is dropped; the user's fields read above remain.
    d.ContainerData.clear();
  }
}

}  // namespace

void QEL3DatPortInfoV1_GetUserInfo(TxQELService* service, const TxQELApplicationConnection* connection,
                                   std::string& cadUsage, std::string& portalUserId, std::string& userKind,
                                   std::string& locale, std::string& customerNo, std::string& mapUser,
                                   std::string& priceRequest, std::string& deliveryDateRequest) {
  // The two request rights are not cleared here because they are assigned below in every case,
  // even without a portal answer.
  cadUsage.clear(), portalUserId.clear(), userKind.clear(), locale.clear(), customerNo.clear(), mapUser.clear();
  if (auto c = AskPortInfo(connection)) {
    cadUsage = Attr(*c, "CAD_usage");
    portalUserId = Unit(*c, "PortalUserId");
    userKind = Unit(*c, "UserInfo/Roles/InterpretationOfRoles");
    locale = Unit(*c, "Locale");
    customerNo = Attr(*c, "CustomerNo");
    mapUser = Attr(*c, "MapUser");
  }
  std::vector<std::string> v =
      xqel::Split(ProfileValue(service, "shpAllowPriceRequest@;@;shpAllowDeliveryDateRequest@;@;shpAllowCadButton",
                               "@;@;"),
                  "@;@;");
  // Fills up missing pieces with empty strings, so the three accesses below stay in range when the
  // profile returns fewer values.
  v.resize(3);
  priceRequest = v[0];
  deliveryDateRequest = v[1];
  const bool cad = v[2] == "1";
  // The portal's own answer comes first; the profile's CAD button decides only when the portal
  // gave none.
  if (cadUsage.empty()) cadUsage = cad ? "true" : "false";
  // Derives a role from the profile when the portal named none. With the CAD button at 1, a price
  // right of 1 gives ShopUser, 0 gives CatalogueUser, and anything else, such as an empty value,
  // gives Anonymous. Without the CAD button it is Anonymous whatever the price right says.
  if (userKind.empty()) {
    if (cad && v[0] == "1")
      userKind = "ShopUser";
    else if (!cad)
      userKind = "Anonymous";
    else if (v[0] == "0")
      userKind = "CatalogueUser";
    else
      userKind = "Anonymous";
  }
}

// Runs the full query and drops the rest, so the profile fallbacks for usage and role apply here
// as well.
void QEL3DatPortInfoV1_GetCADUsageAndRole(TxQELService* service, const TxQELApplicationConnection* connection,
                                          std::string& cadUsage, std::string& userKind) {
  std::string id, locale, customer, map, price, delivery;
  QEL3DatPortInfoV1_GetUserInfo(service, connection, cadUsage, id, userKind, locale, customer, map, price, delivery);
}

void QEL3DatPortInfoV1_GetUserData(const TxQELApplicationConnection* connection, TPortalUserData& data,
                                   const std::string& containerName) {
  ReadUserData(connection, data, true, containerName, true);
}

// Still asks for a container, with an empty name, so ContainerData may be filled; only
// AdditionalInfo is left empty.
void QEL3DatPortInfoV1_GetUserDataExceptAdditionalInfo(const TxQELApplicationConnection* connection,
                                                       TPortalUserData& data) {
  ReadUserData(connection, data, true, "", false);
}

// Asks for no container, so both ContainerData and AdditionalInfo stay empty.
void QEL3DatPortInfoV1_GetUserDetails(const TxQELApplicationConnection* connection, TPortalUserData& data) {
  ReadUserData(connection, data, false, "", false);
}

// All outputs are overwritten, with empty strings if the call fails. Here cadUsage is the portal's
// bare answer, without the profile fallback of QEL3DatPortInfoV1_GetUserInfo.
void QEL3DatPortInfoV1_GetUserContact(const TxQELApplicationConnection* connection, std::string& lastName,
                                      std::string& firstName, std::string& cadUsage, std::string& language,
                                      std::string& zip, std::string& city, std::string& country, std::string& company,
                                      std::string& email) {
  TPortalUserData d;
  ReadUserData(connection, d, false, "", false);
  lastName = d.LastName, firstName = d.FirstName, cadUsage = d.CADUsage, language = d.Language, zip = d.ZIP;
  city = d.City, country = d.Country, company = d.Company, email = d.Email;
}

void QEL3DatPortInfoV1_GetPortalUserIdAndRoles(std::string& portalUserId, std::string& userKind,
                                               const TxQELApplicationConnection* connection, bool* notReached) {
  portalUserId.clear(), userKind.clear();
  // Becomes true only if an answer arrives and says so. When the call itself fails it stays false,
  // with both strings empty.
  if (notReached) *notReached = false;
  if (auto c = AskPortInfo(connection)) {
    portalUserId = Unit(*c, "PortalUserId");
    userKind = Unit(*c, "UserInfo/Roles/InterpretationOfRoles");
    if (notReached) *notReached = Unit(*c, "PortalNotReached") == "1";
  }
}

void QEL3DatPortInfoV1_GetPortalUserId(const TxQELApplicationConnection* connection, std::string& id) {
  id.clear();
  if (auto c = AskPortInfo(connection)) id = Unit(*c, "PortalUserId");
}

void QEL3DatPortInfoV1_GetRolesAdditionalInfo(const TxQELApplicationConnection* connection, std::string& info) {
  info.clear();
  if (auto c = AskPortInfo(connection)) info = Unit(*c, "UserInfo/Roles/AdditionalInfo");
}

void GetPriceRights(TxQELService* service, const TxQELApplicationConnection* connection, bool& showPrices,
                    bool& requestsAllowed) {
  showPrices = false;
  // The order is the reverse of the one in QEL3DatPortInfoV1_GetUserInfo: here v[0] is the
  // delivery date right and v[1] the price right.
  std::vector<std::string> v =
      xqel::Split(ProfileValue(service, "shpAllowDeliveryDateRequest@;@;shpAllowPriceRequest", "@;@;"), "@;@;");
  v.resize(2);
  // Either right is enough, and the runtime mode plays no part; the mode matters only for showing
  // prices. In a mode that is neither online with portal nor offline, showPrices stays false.
  requestsAllowed = v[0] == "1" || v[1] == "1";
  const std::string mode = xQELRuntimeModus();
  if (mode == xqel::kRuntimeOnlineWithPortal) {
    std::string cad, kind;
    QEL3DatPortInfoV1_GetCADUsageAndRole(service, connection, cad, kind);
    // The role may also come from the profile fallback: with no role from the portal, CAD button 1
    // and price right 1 give ShopUser, and prices are shown.
    showPrices = xqel::IEquals(kind, "ShopUser") && v[1] == "1";
  } else if (xQELRuntimeModusIsOffline()) {
    std::string dateLabel, date, companyLabel, company, customerLabel, customer, headline;
    QEL3DBGetCustInfoFromPriceDB_GetCustomerInfo(service, dateLabel, date, companyLabel, company, customerLabel,
                                                 customer, headline);
    // The label is set only when the price database held a customer number, so offline it serves
    // as the sign that prices belong to a known customer.
    showPrices = !JIsWhiteW(customerLabel);
  }
}

bool CMSLocaleCountryDiffers(TxQELService* service, const TxQELApplicationConnection* connection) {
  if (xQELRuntimeModus() != xqel::kRuntimeOnlineWithPortal) return false;
  TPortalUserData d;
  QEL3DatPortInfoV1_GetUserDetails(connection, d);
  const std::string locale = xqel::AsciiLower(ProfileValue(service, "cmsLocale", "@;@;"));
  std::size_t at = locale.find('_');
  // An empty profile value ends here too, so online with portal cmsLocale must be set in a form
  // such as de_CH.
  if (at == std::string::npos) throw std::runtime_error("Invalid profile value for cmsLocale: " + locale);
  // For de_CH the part after the underscore is ch, which equals a portal country CH regardless of
  // case, so the result is false. If the user details could not be read, Country is empty and any
  // named country counts as different.
  return !xqel::IEquals(locale.substr(at + 1), d.Country);
}

void QEL3DBGetCustInfoFromPriceDB_GetCustomerInfo(TxQELService* service, std::string& priceDateLabel,
                                                  std::string& priceDate, std::string& companyLabel,
                                                  std::string& company, std::string& customerNoLabel,
                                                  std::string& customerNo, std::string& headline) {
  priceDateLabel.clear(), priceDate.clear(), companyLabel.clear(), company.clear();
  customerNoLabel.clear(), customerNo.clear(), headline.clear();
  if (!service) return;
  try {
    TxQELDataSet rows;
    rows.xQELDBService = "QEL3DBGetCustInfoFromPriceDB";
    rows.MasterConnection = &service->GetApplicationConnection();
    rows.Open();
    // The rows are key and value pairs in any order. Unknown keys are passed over, and if a key
    // comes twice the later row wins.
    for (rows.First(); !rows.Eof(); rows.Next()) {
      const std::string key = xqel::Trim(rows.FieldByName("KEY_").AsString());
      const std::string value = rows.FieldByName("VALUE_").AsString();
      if (xqel::IEquals(key, "XML_Account"))
        customerNo = value;
      else if (xqel::IEquals(key, "XML_Name"))
        company = value;
      else if (xqel::IEquals(key, "XML_Creation"))
        priceDate = value;
    }
  } catch (const std::exception& e) {
    // Values read before the failure are kept, and the headline and labels are still made.
    xQELDS(std::string("The price database's customer information could not be read: ") + e.what(), 3);
  }
  std::vector<std::string> v = xqel::Split(ProfileValue(service, "txtStartHeadline@;@;sysQelVersion", "@;@;"), "@;@;");
  v.resize(2);
  // The headline text is v[0], and the version v[1] takes the place of the marker in it.
  headline = StringReplaceW("%QELVERSION%", v[1], v[0], false);
  std::string labels;
  QEL3Utils::TranslateList(service, "QEL3TranslatorV1", "PROGRAM", "~company;~PriceDate;~CustomerNo", ';', '\x02',
                           service->Get_xQELLanguage(), labels);
  std::vector<std::string> l = xqel::Split(labels, "\x02");
  l.resize(3);
  // A label is set only beside a value, so an empty label tells the caller there is nothing to
  // show. The labels come in the order of the translated list: company, price date, customer
  // number.
  if (!priceDate.empty()) priceDateLabel = l[1];
  if (!company.empty()) companyLabel = l[0];
  if (!customerNo.empty()) customerNoLabel = l[2];
}

namespace QEL3Utils {

// Asks for the keys under the two names that WriteProfilInfoKeys reads. Unlike AskPortInfo it
// catches nothing, so a failed call reaches the caller as an exception, with answer already
// cleared.
void QEL3DatProfilInfoV1_GetKeys(TxQELService* service, std::string& answer) {
  answer.clear();
  if (!service) return;
  TxQELApplicationConnection c(&service->GetApplicationConnection());
  c.Set_xQELSender(service->ServiceName());
  c.Set_xQELReceiver("QEL3DatProfilInfoV1");
  c.Set_xQELAction(0);
  c.XML_Write_ApplicationUnitWStr("pfkeys", kProfilInfoProfileKeys);
  c.XML_Write_ApplicationUnitWStr("xckeys", kProfilInfoClientKeys);
  c.XML_Execute();
  answer = c.InputText();
}

// Writes one element for each profile key and then one for each client key, with names and values
// matched by their position in the lists.
void WriteProfilInfoKeys(TxQELApplicationConnection& connection, TxQELService* service) {
  std::string names = connection.XML_Read_ApplicationUnitWStr("profilekeys");
  if (JIsWhiteW(names)) names = connection.XML_Read_ApplicationUnitWStr("pfkeys");
  std::vector<std::string> keys = xqel::Split(names, ";");
  std::string defaults;
  // One default for each key, joined like the names, so the positions agree: two keys give
  // NOVLAUE;NOVLAUE.
  for (std::size_t i = 0; i < keys.size(); ++i) defaults += (i ? ";" : "") + std::string("NOVLAUE");
  int error = 0;
  std::string values;
  if (!names.empty()) P::GetProfileValues(service, error, names, defaults, ";", values);
  for (int i = 1;; ++i) {
    std::string name = JGetNthItemW(names, i, ";");
    // Counting starts at 1 and the first empty item ends the list, so names after a gap are not
    // written.
    if (name.empty()) break;
    connection.XML_Write_ApplicationTagStart("profilekey", true);
    connection.XML_Write_ApplicationAttribute("Name", name);
    connection.XML_Write_ApplicationAttribute("Value", JGetNthItemW(values, i, ";"));
    connection.XML_Write_ApplicationTagStop();
  }
  const std::string clientKeys = connection.XML_Read_ApplicationUnitWStr("xckeys");
  for (int i = 1;; ++i) {
    std::string key = JGetNthItemW(clientKeys, i, ";");
    if (key.empty()) break;
    connection.XML_Write_ApplicationTagStart("xqelckey", true);
    connection.XML_Write_ApplicationAttribute("Name", key);
    // Client keys come from the settings file and not from the profile; without a service the
    // element is still written, with an empty value.
    connection.XML_Write_ApplicationAttribute("Value", service ? service->GetSettingsFile().ReadSimple(key) : "");
    connection.XML_Write_ApplicationTagStop();
  }
}

// The keys are fetched first, so if that call throws, nothing has been written to the connection
// yet.
void WriteCamosParameters(TxQELService* service, TxQELApplicationConnection& connection) {
  std::string keys;
  QEL3DatProfilInfoV1_GetKeys(service, keys);
  QEL3Camos::WriteCamosParameters(service, connection, keys);
}

// Makes the key query anew on each call; if it throws, the browser call is not made.
void CallBrowserWithProfileInfo(TxQELService* service, const std::string& text, std::string& answer) {
  std::string keys;
  QEL3DatProfilInfoV1_GetKeys(service, keys);
  QEL3Camos::CallBrowserWithProfileInfo(service, text, keys, answer);
}

}  // namespace QEL3Utils
