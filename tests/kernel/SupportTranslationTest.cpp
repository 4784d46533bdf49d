// Translation helpers, with the translator absent and with one that answers.
#include "framework/Document.h"
#include "framework/Text.h"
#include "support/ProfileAccess.h"
#include "support/Translation.h"
#include "tests/kernel/KernelFixture.h"

namespace xqel::test {
namespace {

// Runs the translation helpers against a fake translator that a test can switch on, so both the
// normal path and the fallback for a missing service are covered. The fake marks a translated key
// with a leading T and records what it was asked, which lets a test check the joined key list and
// the separator as well as the result. Switch and record are global because the service entry is a
// plain function, so the fixture resets them around each test.
bool g_translatorOn = false;
std::vector<std::pair<std::string, std::string>> g_asked;  // keys, separator

// Answers each key as the real translator does: its text followed by the separator.
void FakeTranslator(const std::string& request, std::string& answer) {
  if (!g_translatorOn) {
    // Answers as a service that is not installed would, and records nothing.
    answer = _XMLSIMPLEERRORHEADER_NOTAVAILABLE();
    return;
  }
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  std::string keys = c.XML_Read_ApplicationUnitWStr("TranslateKey");
  std::string sep = c.XML_Read_ApplicationUnitWStr("TranslateSeparator", ";");
  g_asked.emplace_back(keys, sep);
  std::string out;
  // The key "~empty" stands for a key whose text is empty, which the list helper treats as the end
  // of the list.
  for (const auto& key : Split(keys, sep)) out += (key == "~empty" ? "" : "T" + key) + sep;
  c.XML_Write_DocumentStart();
  c.XML_Write_ApplicationUnitWStr("TranslateResponse", out);
  answer = c.XML_Write_AsWideString();
}

// Registers the fake in place of the translator and starts with it switched off, so a test that
// wants translations has to switch it on itself.
class TranslationTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    RegisterServiceEntry("QEL3TranslatorV1", &FakeTranslator);
    g_translatorOn = false;
    g_asked.clear();
    service.SetSession("", "11;0");
  }
  void TearDown() override {
    // The switch outlives the test object; left on, it would change what a later test gets from
    // this service.
    g_translatorOn = false;
    KernelTest::TearDown();
  }
  // Gives the name and value pairs that WriteTranslations puts into a fresh answer, in the order
  // written.
  std::vector<std::pair<std::string, std::string>> Written(const std::string& keys) {
    auto& c = service.GetApplicationConnection();
    c.XML_Write_DocumentStart();
    QEL3Utils::WriteTranslations(&service, c, keys, ';', "PROGRAM", "");
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& n : c.OutputApplicationNode().Children("XMLString")) out.emplace_back(n.Attr("Name"), n.Attr("Value"));
    return out;
  }
  CallerService service;
};

TEST_F(TranslationTest, WithoutTranslatorAKeyTranslatesToItself) {
  std::string result;
  QEL3Utils::TranslateList(&service, "QEL3TranslatorV1", "PROGRAM", "~a;~b;", ';', '\x02', "", result);
  // The fallback returns the keys joined by the target separator with none at the end, whereas the
  // translator's own answer has one after each text.
  EXPECT_EQ(result, "~a\x02~b");
  using W = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Written("~a;~b"), (W{{"~a", "~a"}, {"~b", "~b"}}));
}

TEST_F(TranslationTest, KeyListsGoInOneCall) {
  g_translatorOn = true;
  struct Case {
    // One trailing separator is taken as the end of the list. In "~a;~b;;" the second one remains,
    // so an empty third key is sent and comes back as a bare "T".
    const char* keys;
    const char* sent;
    const char* result;
  } cases[] = {
      {"~a;~b;", "~a!#@-#@-|~b", "T~a\x02T~b\x02"},               // the trailing separator is dropped
      {"~a;~b;;", "~a!#@-#@-|~b!#@-#@-|", "T~a\x02T~b\x02T\x02"},  // one empty last key stays
      {"~single", "~single", "T~single\x02"},
  };
  for (const auto& c : cases) {
    g_asked.clear();
    std::string result;
    QEL3Utils::TranslateList(&service, "QEL3TranslatorV1", "PROGRAM", c.keys, ';', '\x02', "DEDE", result);
    // The whole list travels in a single call, however many keys it has.
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(result, c.result) << c.keys;
    EXPECT_EQ(g_asked[0].first, c.sent) << c.keys;
    // The character 2 cannot travel in a document; it goes as the never-matching separator.
    EXPECT_EQ(g_asked[0].second, "!#@-#@-|");
  }
  using W = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Written("~a;;~b"), (W{{"~a", "T~a"}}));  // stops at the first empty key
  EXPECT_EQ(Written("~a;~b"), (W{{"~a", "T~a"}, {"~b", "T~b"}}));
  std::vector<std::string> list;
  QEL3Utils::TranslateListToStrings(&service, "QEL3TranslatorV1", "PROGRAM", "~a;~empty;~c", &list, ";", "");
  // The list ends at the first empty text, so "~c" is dropped although it has a translation.
  EXPECT_EQ(list, std::vector<std::string>{"T~a"});
  auto& c = service.GetApplicationConnection();
  c.XML_Write_DocumentStart();
  QEL3Utils::WriteTranslationsWithSeparator(&service, c, "~a|~b", '|', "PROGRAM", "");
  EXPECT_EQ(c.OutputApplicationNode().Children("XMLString").size(), 2u);
}

// The attribute takes the part of the culture before the hyphen; a culture without one is used
// whole, and an empty one gives an empty attribute.
TEST_F(TranslationTest, HtmlLangAttribute) {
  struct Case {
    const char* culture;
    const char* attribute;
  } cases[] = {{"de-DE", "de"}, {"en", "en"}, {"", ""}};
  for (const auto& c : cases) {
    Execute(kernelDb, "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'cmsCulture', :p1)", {c.culture});
    auto& conn = service.GetApplicationConnection();
    conn.XML_Write_DocumentStart();
    QEL3Utils::WriteHtmlLangAttribute(&service, conn);
    EXPECT_EQ(conn.OutputApplicationNode().Child("htmlLangAttribute").Attr("Value"), c.attribute) << c.culture;
  }
}

}  // namespace
}  // namespace xqel::test
