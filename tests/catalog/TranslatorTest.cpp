#include <chrono>
#include <filesystem>
#include <fstream>

#include "catalog/QEL3TranslatorV1.h"
#include "framework/Forms.h"
#include "framework/Globals.h"
#include "framework/RequestScope.h"
#include "framework/Settings.h"
#include "framework/Xml.h"
#include "support/Translation.h"
#include "tests/catalog/SampleCatalog.h"

using xqel::test::SampleCatalog;

namespace {

class Translator : public SampleCatalog {
 protected:
  std::string Translate(const std::vector<std::pair<std::string, std::string>>& units, const std::string& language = "DE",
                        const std::string& unit = "TranslateResponse") {
    TxQELApplicationConnection a;
    Call("QEL3TranslatorV1", Request(units, language), a);
    EXPECT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    return a.XML_Read_ApplicationUnitWStr(unit, "<none>");
  }
  void AddText(const std::string& lang, const std::string& group, const std::string& key, const std::string& text) {
    xqel::Execute(Catalog(), "INSERT INTO X_PROGRAMSTRINGS (LNGID_, GROUP_, TEXTID_, TXT_) VALUES (?, ?, ?, ?)",
                  {lang, group, key, text});
  }
};

// A form of this process with a few text properties.
class DemoForm : public TxQELTranslatableForm {
 public:
  std::map<std::string, std::map<std::string, std::string>> props = {
      {"DlgSettings", {{"Caption", "~DlgSettingsTitle"}, {"Hint", "plain"}}},
      {"BtnOk", {{"Caption", "~DlgOk"}, {"Hint", "~~DlgOk"}}},
      {"BtnCancel", {{"Caption", "Cancel"}}},
  };
  std::string description;
  std::string FormName() const override { return "DlgSettings"; }
  std::vector<std::string> Components() const override { return {"DlgSettings", "BtnOk", "BtnCancel"}; }
  std::vector<Property> StringProperties(const std::string& c) const override {
    std::vector<Property> out;
    for (const auto& [n, v] : props.at(c)) out.push_back({c, n, v});
    return out;
  }
  void SetStringProperty(const std::string& c, const std::string& n, const std::string& v) override { props[c][n] = v; }
  std::string StoredDescription() const override { return description; }
};

// The translator, counting the calls that reach it; and a second one of its
// own kind, as a test puts in its place.
int g_keptCalls = 0;
int g_otherCalls = 0;
void KeptTranslator(const std::string& request, std::string& answer) {
  ++g_keptCalls;
  QEL3TranslatorV1_XML_Execute(request, answer);
}
void OtherTranslator(const std::string& request, std::string& answer) {
  ++g_otherCalls;
  QEL3TranslatorV1_XML_Execute(request, answer);
}

// A page that translates in the language of its request.
class Caller : public TxQELService {
 public:
  explicit Caller(const std::string& language) {
    Attach("QEL3WebMainV1", std::make_unique<TxQELCustomDataModule>("QEL3WebMainV1"));
    GetApplicationConnection().Set_xQELLanguage(language);
  }
  void Execute(TxQELApplicationConnection&) override {}
};

}  // namespace

TEST_F(Translator, KeptAnswersFollowTheTextsAndTheSettings) {
  xqel::RegisterServiceEntry("QEL3TranslatorV1", &KeptTranslator);
  QEL3Utils::KeepTranslationsOf("QEL3TranslatorV1", &KeptTranslator, &QEL3TranslatorV1_Stamp);
  Caller page("DE");
  auto translate = [&page](const std::string& keys, const std::string& language, const std::string& theme = "PROGRAM") {
    return xQELTranslateString(&page, "QEL3TranslatorV1", theme, keys, ";", language);
  };
  struct Case {
    const char* keys;
    const char* language;  // empty: the request's
    const char* text;
  };
  // Each list reaches the translator once at most; the second call is answered
  // from what was kept, and the same as the first.
  auto expect = [&](const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      g_keptCalls = 0;
      EXPECT_EQ(translate(c.keys, c.language), c.text) << c.keys << " " << c.language;
      EXPECT_EQ(translate(c.keys, c.language), c.text) << c.keys << " " << c.language;
      EXPECT_LE(g_keptCalls, 1) << c.keys << " " << c.language;
    }
  };
  expect({{"~Ja", "", "Ja"},
          {"~Ja", "ENGB", "Yes"},
          {"~Ja;~Nowhere;~Nein", "", "Ja;~Nowhere;Nein;"},
          {"~Nowhere", "", "~Nowhere"},
          {"~Nowhere", "ENGB", "~Nowhere"}});
  Caller english("ENGB");
  EXPECT_EQ(xQELTranslateString(&english, "QEL3TranslatorV1", "PROGRAM", "~Ja", ";", ""), "Yes");

  // A changed text, and a text for a key that had none, are seen at once.
  xqel::Execute(Catalog(),
                "UPDATE X_PROGRAMSTRINGS SET TXT_ = 'Jawohl' WHERE LNGID_ = 'DE' AND GROUP_ = 'PROGRAM' AND TEXTID_ = '~Ja'");
  AddText("DE", "PROGRAM", "~Nowhere", "Nirgends");
  expect({{"~Ja", "", "Jawohl"},
          {"~Ja", "ENGB", "Yes"},
          {"~Ja;~Nowhere;~Nein", "", "Jawohl;Nirgends;Nein;"},
          {"~Nowhere", "", "Nirgends"},
          {"~Nowhere", "ENGB", "~Nowhere"}});

  // The temporary translations of the settings, once the settings changed.
  EXPECT_EQ(translate("~OnlyHere", ""), "~OnlyHere");
  inst_.WriteFile("settings/QEL3TranslatorV1.xml", R"(<xQELSettings><TemporaryTranslations>
    <Item Language="DE" Theme="PROGRAM" Key="~OnlyHere" Value="Nur hier"/></TemporaryTranslations></xQELSettings>)");
  xqel::SettingsCacheClear();
  expect({{"~OnlyHere", "", "Nur hier"}, {"~OnlyHere;~Ja", "", "Nur hier;Jawohl;"}});

  // The installed languages are kept too, until the product texts change.
  g_keptCalls = 0;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(translate("", "", "GetInstalledLanguages"), "DE;ENGB");
  EXPECT_EQ(g_keptCalls, 1);
  xqel::Execute(Catalog(), "INSERT INTO X_PRODUCTSTRINGS (XYNO_, THEME_, LNGID_, TXT_) VALUES ('1', 'T', 'FR', 'x')");
  g_keptCalls = 0;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(translate("", "", "GetInstalledLanguages"), "DE;ENGB;FR");
  EXPECT_EQ(g_keptCalls, 1);

  // Asked every time: every missing key while each one is traced.
  xQELGlobalVariablesServices_Set("xQELTranslator_KeyNotFoundException", "1");
  g_keptCalls = 0;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(translate("~Missing", ""), "~Missing");
  EXPECT_EQ(g_keptCalls, 2);
  xQELGlobalVariablesServices_Set("xQELTranslator_KeyNotFoundException", "0");

  // Another translator put in its place answers every call itself.
  xqel::RegisterServiceEntry("QEL3TranslatorV1", &OtherTranslator);
  g_otherCalls = 0;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(translate("~Ja", ""), "Jawohl");
  EXPECT_EQ(g_otherCalls, 2);
  // So does nothing at all: the keys stay themselves without a dispatcher.
  xqel::RegisterServiceEntry("QEL3TranslatorV1", &KeptTranslator);
  xqel::RemoveDispatcher();
  EXPECT_EQ(translate("~Ja", ""), "~Ja");
  xqel::InstallDispatcher();
}

// A settings file edited behind the server's back answers from the next
// request on, both from the translator and from the answers the pages keep; a
// request looks at the file once.
TEST_F(Translator, AnEditedSettingsFileCountsFromTheNextRequest) {
  xqel::RegisterServiceEntry("QEL3TranslatorV1", &KeptTranslator);
  QEL3Utils::KeepTranslationsOf("QEL3TranslatorV1", &KeptTranslator, &QEL3TranslatorV1_Stamp);
  Caller page("DE");
  const std::string file = inst_.Path("settings/QEL3TranslatorV1.xml");
  auto edit = [&file](const std::string& value) {
    std::ofstream(file, std::ios::trunc) << "<xQELSettings><TemporaryTranslations><Item Language=\"DE\" "
                                            "Theme=\"PROGRAM\" Key=\"~OnlyHere\" Value=\""
                                         << value << "\"/></TemporaryTranslations></xQELSettings>";
  };
  auto kept = [&page] { return xQELTranslateString(&page, "QEL3TranslatorV1", "PROGRAM", "~OnlyHere;~Ja", ";", ""); };
  auto direct = [this] { return Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~OnlyHere"}}); };
  auto request = [] {
    return std::make_unique<xqel::TxQELRequestScope>(std::chrono::steady_clock::now() + std::chrono::minutes(1),
                                                     [] { return false; });
  };
  edit("Nur hier");
  {
    auto scope = request();
    EXPECT_EQ(kept(), "Nur hier;Ja;");
    edit("Jetzt anders");
    EXPECT_EQ(kept(), "Nur hier;Ja;");
    EXPECT_EQ(direct(), "Nur hier");
  }
  for (int i = 0; i < 2; ++i) {
    auto scope = request();
    EXPECT_EQ(kept(), "Jetzt anders;Ja;");
    EXPECT_EQ(direct(), "Jetzt anders");
  }
  std::filesystem::remove(file);
  auto scope = request();
  EXPECT_EQ(kept(), "~OnlyHere;Ja;");
  EXPECT_EQ(direct(), "~OnlyHere");
}

TEST_F(Translator, KeptAnswersStayRightPastTheirBound) {
  xqel::RegisterServiceEntry("QEL3TranslatorV1", &KeptTranslator);
  QEL3Utils::KeepTranslationsOf("QEL3TranslatorV1", &KeptTranslator, &QEL3TranslatorV1_Stamp);
  Caller page("DE");
  auto translate = [&page](const std::string& keys) {
    return xQELTranslateString(&page, "QEL3TranslatorV1", "PROGRAM", keys, ";", "");
  };
  EXPECT_EQ(translate("~Ja"), "Ja");
  // More lists than one language keeps, then lists larger than all languages
  // keep together: each still answered as the translator answers it.
  for (int i = 0; i < 4200; ++i) ASSERT_EQ(translate("~Made" + std::to_string(i)), "~Made" + std::to_string(i));
  const std::string big(1 << 20, 'x');
  for (int i = 0; i < 20; ++i) ASSERT_EQ(translate("~" + std::to_string(i) + big), "~" + std::to_string(i) + big);
  EXPECT_EQ(translate("~Ja;~Nein"), "Ja;Nein;");
  xqel::Execute(Catalog(),
                "UPDATE X_PROGRAMSTRINGS SET TXT_ = 'Jawohl' WHERE LNGID_ = 'DE' AND GROUP_ = 'PROGRAM' AND TEXTID_ = '~Ja'");
  EXPECT_EQ(translate("~Ja"), "Jawohl");
  EXPECT_EQ(translate("~Ja;~Nein"), "Jawohl;Nein;");
}

TEST_F(Translator, ManyKeysComeBackInOrderAndUnknownKeysAsThemselves) {
  // 120 keys across three statements: known and unknown keys alternate,
  // including at the chunk borders.
  std::vector<std::string> keys, expected;
  for (int i = 0; i < 120; ++i) {
    std::string key = "~Key" + std::to_string(i);
    keys.push_back(key);
    if (i % 3 != 1) {
      AddText("DE", "PROGRAM", key, "Text " + std::to_string(i));
      expected.push_back("Text " + std::to_string(i));
    } else {
      expected.push_back(key);
    }
  }
  std::string response = Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", xqel::Join(keys, ";")}});
  EXPECT_EQ(response, xqel::Join(expected, ";") + ";");

  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Katalog;~Nowhere;~Ja"}}), "Katalog;~Nowhere;Ja;");
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Katalog"}}, "ENGB"), "Catalogue");
  // A longer separator, and a key of another group that is not found.
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Ja||~DlgOk"}, {"TranslateSeparator", "||"}}, "ENGB"),
            "Yes||~DlgOk||");
  // An empty TranslateLanguage uses the request's language; a given one wins.
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Nein"}, {"TranslateLanguage", ""}}, "ENGB"), "No");
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Nein"}, {"TranslateLanguage", "DE"}}, "ENGB"), "Nein");
}

TEST_F(Translator, TemporaryTranslationsOverrideAndRedirect) {
  inst_.WriteFile("settings/QEL3TranslatorV1.xml", R"(<xQELSettings><TemporaryTranslations>
    <Item><Language>DE</Language><Theme>PROGRAM</Theme><Key>~OnlyHere</Key><Value>Nur hier</Value></Item>
    <Item><Language>*</Language><Theme>PROGRAM</Theme><Key>~OnlyHere</Key><Value>Everywhere</Value></Item>
    <Item><Language>*</Language><Theme>PROGRAM</Theme><Key>~Redirected</Key><Value>OTHER;~Key2</Value></Item>
    <Item Language="*" Theme="PROGRAM" Key="~Loop" Value="PROGRAM;~Loop"/>
    <Item><Language>*</Language><Theme>PROGRAM</Theme><Key>~Katalog</Key><Value>never used: the database has it</Value></Item>
  </TemporaryTranslations></xQELSettings>)");
  AddText("ENGB", "OTHER", "~Key2", "Text of key 2");
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~OnlyHere"}}, "DE"), "Nur hier");
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~OnlyHere"}}, "ENGB"), "Everywhere");
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Redirected;~OnlyHere;~Katalog"}}, "ENGB"),
            "Text of key 2;Everywhere;Catalogue;");
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Loop"}}), "~Loop");
  // The switch writes a trace line for keys without a row; the answer stays.
  xQELGlobalVariablesServices_Set("xQELTranslator_KeyNotFoundException", "1");
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Missing"}}), "~Missing");
  xQELGlobalVariablesServices_Set("xQELTranslator_KeyNotFoundException", "0");
}

namespace {

// A program text as built in: the Value of its Item for the language ("*" for
// every language).
std::string ProgramText(const std::string& language, const std::string& key) {
  auto doc = xqel::xml::Parse(std::string(xqel::catalog::kProgramTextsXml));
  for (auto item = xqel::xml::Root(doc.get()).FirstChildElement(); item; item = item.NextSiblingElement())
    if (item.Attr("Key") == key && item.Attr("Language") == language) return item.Attr("Value");
  return {};
}

}  // namespace

// The program's own texts stay in force beside the settings' entries: the
// installation's file and the user's each override single texts, the user's
// winning entry by entry, and every other text stays the program's.
TEST_F(Translator, SettingsEntriesOverrideSingleProgramTexts) {
  const std::string keys = "~ErrorDiskFull;~ErrorNotSaved;~Shop_ErrorTooManyLines;~Catalogue";
  auto translate = [&](const std::string& language) {
    return Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", keys}}, language);
  };
  auto program = [](const char* language, const char* key) {
    const std::string text = ProgramText(language, key);
    EXPECT_FALSE(text.empty()) << key << " has no program text in " << language;
    return text;
  };
  const std::string diskFull = program("DE", "~ErrorDiskFull") + ";", diskFullEn = program("*", "~ErrorDiskFull") + ";";
  EXPECT_EQ(translate("DE"), diskFull + program("DE", "~ErrorNotSaved") + ";" +
                                 program("DE", "~Shop_ErrorTooManyLines") + ";Katalog;");

  // The installation ships its own file, with two entries and nothing else ...
  inst_.WriteFile("settings/QEL3TranslatorV1.xml", R"(<xQELSettings><TemporaryTranslations>
    <Item Language="*" Theme="PROGRAM" Key="~ErrorNotSaved" Value="Installation: not saved"/>
    <Item Language="DE" Theme="PROGRAM" Key="~Shop_ErrorTooManyLines" Value="Installation: zu viele Zeilen"/>
  </TemporaryTranslations></xQELSettings>)");
  EXPECT_EQ(translate("DE"), diskFull + "Installation: not saved;Installation: zu viele Zeilen;Katalog;");
  EXPECT_EQ(translate("ENGB"), diskFullEn + "Installation: not saved;" + program("*", "~Shop_ErrorTooManyLines") +
                                   ";Catalogue;");

  // ... and the user overrides one text in German.
  const std::string user = TxQELFile("QEL3TranslatorV1").UserPath();
  std::filesystem::create_directories(std::filesystem::path(user).parent_path());
  std::ofstream(user) << R"(<xQELSettings><TemporaryTranslations><Item Language="DE" Theme="PROGRAM" )"
                         R"(Key="~ErrorNotSaved" Value="Benutzer: nicht gespeichert"/></TemporaryTranslations></xQELSettings>)";
  xqel::SettingsCacheClear();
  EXPECT_EQ(translate("DE"), diskFull + "Benutzer: nicht gespeichert;Installation: zu viele Zeilen;Katalog;");
  EXPECT_EQ(translate("ENGB"), diskFullEn + "Installation: not saved;" + program("*", "~Shop_ErrorTooManyLines") +
                                   ";Catalogue;");
  // A row of the catalogue still wins over every entry.
  AddText("DE", "PROGRAM", "~ErrorNotSaved", "Aus dem Katalog");
  EXPECT_EQ(translate("DE"), diskFull + "Aus dem Katalog;Installation: zu viele Zeilen;Katalog;");
}

TEST_F(Translator, LanguagesAndErrors) {
  EXPECT_EQ(Translate({{"TranslateTheme", "getinstalledlanguages"}}), "DE;ENGB");
  EXPECT_EQ(Translate({{"TranslateKey", "~Ja"}}, "DE", "TranslateError"), "Theme not specified");
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}}, "DE", "TranslateError"), "Form or Instance not specified");
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateForm", "12345678"}, {"TranslateInstance", "1"}}, "DE",
                      "TranslateError"),
            "Form or Instance not specified");
}

TEST_F(Translator, HostileKeysAndLanguagesFindNothing) {
  const std::string count = "SELECT COUNT(*) FROM X_PROGRAMSTRINGS WHERE GROUP_ = 'PROGRAM'";
  const long long before = xqel::QueryValue(Catalog(), count).AsInteger();
  ASSERT_GT(before, 0);
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Ja' OR '1'='1"}}), "~Ja' OR '1'='1");
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Ja;x') OR ('1'='1"}}), "Ja;x') OR ('1'='1;");
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM' OR '1'='1"}, {"TranslateKey", "~Ja"}}), "~Ja");
  EXPECT_EQ(Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Ja;~Nein"}}, "DE') OR ('1'='1"), "~Ja;~Nein;");
  EXPECT_EQ(xqel::QueryValue(Catalog(), count).AsInteger(), before);
}

TEST_F(Translator, TranslatesTheTextsOfAFormInPlace) {
  DemoForm form;
  form.description =
      "object DlgSettings: TDlgSettings\n  Caption = '~DlgSettingsTitle'\n"
      "  object BtnCancel: TButton\n    Caption = '~DlgCancel'\n    Tag = '~NoStringProperty'\n  end\nend\n";
  xqel::ScopedHandle handle(static_cast<TxQELTranslatableForm*>(&form));
  EXPECT_EQ(Translate({{"TranslateTheme", "DIALOGS"}, {"TranslateForm", handle.Text()}, {"TranslateInstance", "1"}},
                      "DE", "TranslateError"),
            "<none>");
  EXPECT_EQ(form.props["DlgSettings"]["Caption"], "Einstellungen");
  EXPECT_EQ(form.props["DlgSettings"]["Hint"], "plain");
  EXPECT_EQ(form.props["BtnOk"]["Caption"], "OK");
  EXPECT_EQ(form.props["BtnOk"]["Hint"], "~~DlgOk");  // two tildes keep their value
  EXPECT_EQ(form.props["BtnCancel"]["Caption"], "Abbrechen");  // the key came from the stored description
}

// A catalogue that cannot be read (no database, damaged, a folder in its
// place): translating still succeeds, from the program's own texts and the
// settings' entries, a key without either as itself; and such an answer is
// not kept, so that the mended catalogue's texts are read at once.
TEST_F(Translator, AnUnreadableCatalogueFallsBackToTheProgramsTexts) {
  xqel::RegisterServiceEntry("QEL3TranslatorV1", &KeptTranslator);
  QEL3Utils::KeepTranslationsOf("QEL3TranslatorV1", &KeptTranslator, &QEL3TranslatorV1_Stamp);
  const std::string sound = inst_.Path("data/tables/ado/QEL3Run.sqlite");
  const std::string broken = inst_.Path("data/tables/ado/Broken.sqlite");
  inst_.WriteFile("settings/QEL3TranslatorV1.xml", R"(<xQELSettings><TemporaryTranslations>
    <Item Language="DE" Theme="PROGRAM" Key="~OnlyHere" Value="Nur hier"/></TemporaryTranslations></xQELSettings>)");
  xqel::SettingsCacheClear();
  const std::string programs = "Der Datenträger des Benutzerordners ist voll";
  for (const char* damage : {"text", "zeros", "folder"}) {
    SCOPED_TRACE(damage);
    std::filesystem::remove_all(broken);
    if (std::string(damage) == "folder") std::filesystem::create_directories(broken);
    else
      inst_.WriteFile("data/tables/ado/Broken.sqlite",
                      damage == std::string("text") ? "no database" : std::string(4096, '\0'));
    xqel::AliasSet("QEL3Run", broken, true);
    const std::string one = Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~ErrorDiskFull"}});
    EXPECT_EQ(one.rfind(programs, 0), 0u) << one;
    const std::string many =
        Translate({{"TranslateTheme", "PROGRAM"}, {"TranslateKey", "~Ja;~OnlyHere;~ErrorDiskFull"}});
    EXPECT_EQ(many.rfind("~Ja;Nur hier;" + programs, 0), 0u) << many;
    Caller page("DE");
    g_keptCalls = 0;
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(xQELTranslateString(&page, "QEL3TranslatorV1", "PROGRAM", "~Ja;~OnlyHere", ";", ""), "~Ja;Nur hier;");
    EXPECT_EQ(g_keptCalls, 2);
    // Mended: the catalogue's texts from the next call on.
    xqel::AliasSet("QEL3Run", sound, true);
    EXPECT_EQ(xQELTranslateString(&page, "QEL3TranslatorV1", "PROGRAM", "~Ja;~OnlyHere", ";", ""), "Ja;Nur hier;");
  }
}
