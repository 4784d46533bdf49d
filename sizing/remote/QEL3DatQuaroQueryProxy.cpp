// QEL3DatQuaroQueryProxy: one row of the calculation cache by its GUID, the
// stored request (q) and the stored result (r), for a caller that knows the
// query user and password of the settings. It changes nothing.
#include "framework/Data.h"
#include "framework/Password.h"
#include "framework/Service.h"
#include "framework/Trace.h"
#include "sizing/remote/QuaroProxy.h"
#include "sizing/remote/Remote.h"

namespace {

constexpr char kName[] = "QEL3DatQuaroQueryProxy";
constexpr char kRefused[] = "bork";

class TQEL3DatQuaroQueryProxyDataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatQuaroQueryProxyDataModule() : TxQELCustomDataModule(kName) {
    xQELAdministration.ApplicationName = kName;
    xQELAdministration.xQELKernelService.clear();
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3DatQuaroQueryProxy\\xQEL.sxt";
  }
  TxQELDataConnection xQELDataConnection1{"QuaroWrite"};
};

// The user and password come from the settings (QueryUser, and QueryPassword
// as the stored form of a password); without them nobody is let in.
bool Authorised(const TxQELFile& settings, const std::string& user, const std::string& password) {
  const std::string wantedUser = settings.ReadSimple("QueryUser");
  const std::string stored = settings.ReadSimple("QueryPassword");
  if (wantedUser.empty() || !xQELPassword_IsStoredForm(stored)) return false;
  // Both are checked, so the time taken does not tell which one was wrong.
  const bool passwordOk = xQELPassword_Verify(password, stored);
  return user == wantedUser && passwordOk;
}

class TQEL3DatQuaroQueryProxyService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatQuaroQueryProxyDataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DatQuaroQueryProxyDataModule>();
    c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
    const std::string user = c.XML_Read_ApplicationUnitWStr("user");
    const std::string password = c.XML_Read_ApplicationUnitWStr("pw");
    std::string guid, q = kRefused, r = kRefused;
    if (Authorised(GetSettingsFile(), user, password)) {
      guid = c.XML_Read_ApplicationUnitWStr("guid");
      xqel::sizing::EnsureQuaroCacheTable(dm.xQELDataConnection1);
      xQELDS("opening...", 0);
      TxQELCustomDataSet row;
      xqel::Query(dm.xQELDataConnection1, "SELECT GUID_, CACHE_, FETCHED_, INPUT_ FROM K_CACHE WHERE GUID_=:pGuid",
                  {guid}, row);
      xQELDS("Ok", 0);
      row.First();
      q = row.IsEmpty() ? std::string() : row.FieldByName("INPUT_").AsString();
      r = row.IsEmpty() ? std::string() : row.FieldByName("CACHE_").AsString();
    }
    c.XML_Write_ApplicationData("q", q);
    c.XML_Write_ApplicationData("r", r);
    c.XML_Write_ApplicationUnitWStr("guid", guid);
    c.XML_Write_ApplicationUnitWStr("user", user);
    // The password is never sent back.
    c.XML_Write_ApplicationUnitWStr("pw", "");
  }
};

}  // namespace

void QEL3DatQuaroQueryProxy_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatQuaroQueryProxyService>(kName, request, answer);
}
