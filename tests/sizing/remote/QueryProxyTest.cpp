// The cache query service: one row by GUID for the configured user only; the
// password is never answered back.
#include <gtest/gtest.h>

#include "framework/Password.h"
#include "sizing/remote/QuaroProxy.h"
#include "tests/sizing/remote/RemoteFixture.h"

namespace xqel::test {
namespace {

constexpr char kGuid[] = "{11111111-2222-4333-8444-555555555555}";

class QueryProxy : public RemoteFixture {
 protected:
  // The base SetUp comes first because it provides the installation and the QuaroWrite alias that
  // Cache() opens. The settings hold the password encrypted, while Ask sends it in plain text.
  void SetUp() override {
    RemoteFixture::SetUp();
    inst_.WriteFile("settings/QEL3DatQuaroQueryProxy.xml",
                    "<xQELSettings><QueryUser>kvor</QueryUser><QueryPassword>" +
                        xQELPassword_Crypt("lantern42", true) + "</QueryPassword></xQELSettings>");
    xqel::SettingsCacheClear();
    xqel::sizing::EnsureQuaroCacheTable(Cache());
    // The insert names no columns, so its values must follow the table's column order.
    xqel::Execute(Cache(), "INSERT INTO K_CACHE VALUES (?, 'h', '', '', 1, '<SystemTool/>')", {std::string(kGuid)});
  }
  std::unique_ptr<TxQELApplicationConnection> Ask(const std::string& user, const std::string& pw,
                                                  const std::string& guid) {
    auto a = std::make_unique<TxQELApplicationConnection>();
    Call("QEL3DatQuaroQueryProxy", Request({{"user", user}, {"pw", pw}, {"guid", guid}}), *a);
    return a;
  }
  // The marker tells an absent element from an empty one, so a check for "" also proves that the
  // element was written.
  static std::string Text(const TxQELApplicationConnection& a, const char* name) {
    xml::Node n = a.XML_Read_ApplicationDOMNode(name);
    return n ? n.Text() : std::string("<missing>");
  }
};

TEST_F(QueryProxy, ConfiguredUserReadsOneRow) {
  auto a = Ask("kvor", "lantern42", kGuid);
  ASSERT_FALSE(a->Get_ErrHas()) << a->Get_Err().Text;
  EXPECT_EQ(Text(*a, "q"), "<SystemTool/>");  // a pending row: the request, no result
  EXPECT_EQ(Text(*a, "r"), "");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("guid"), kGuid);
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("user"), "kvor");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("pw"), "");
  EXPECT_EQ(a->Get_xQELHTMLTransformer(), "QEL3DatQuaroQueryProxy\\xQEL.sxt");

  // For the right user an unknown GUID gives empty elements, which differs from the "bork" of a
  // refusal.
  auto none = Ask("kvor", "lantern42", "{00000000-0000-4000-8000-000000000000}");
  EXPECT_EQ(Text(*none, "q"), "");
  EXPECT_EQ(Text(*none, "r"), "");
}

TEST_F(QueryProxy, OthersGetNothing) {
  // User and password are both compared with case, and empty ones do not match. The first element
  // spells out std::pair so that the others can be plain braces.
  for (auto [user, pw] : {std::pair{"Kvor", "lantern42"}, {"kvor", "Lantern42"}, {"kvor", ""}, {"", ""}}) {
    auto a = Ask(user, pw, kGuid);
    // The GUID is that of an existing row, so only the credentials can cause the refusal.
    EXPECT_EQ(Text(*a, "q"), "bork") << user << "/" << pw;
    EXPECT_EQ(Text(*a, "r"), "bork");
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("guid"), "");
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("pw"), "");
  }
  // Without settings nobody is let in; there is no built-in password.
  inst_.WriteFile("settings/QEL3DatQuaroQueryProxy.xml", "<xQELSettings/>");
  // Without this, settings cached by the requests above could still let the user in.
  xqel::SettingsCacheClear();
  EXPECT_EQ(Text(*Ask("kvor", "lantern42", kGuid), "q"), "bork");
}

}  // namespace
}  // namespace xqel::test
