// The pre-selector page over the sample catalog: start information, history,
// and the generation of scripts (one, all, cancelled, refused).
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <memory>
#include <fstream>

#include "catalog/features/Register.h"
#include "framework/MemoryStream.h"
#include "framework/ServerStop.h"
#include "framework/Settings.h"
#include "framework/Transformer.h"
#include "pages/preselect/GenerateProgress.h"
#include "pages/preselect/PreSelPageLogic.h"
#include "pages/preselect/QEL3WebPreSelV1.h"
#include "platform/Registry.h"
#include "tests/catalog/SampleCatalog.h"
#include "tests/support/BuildPaths.h"

#ifndef XQEL_GOLDEN_DIR
#error "XQEL_GOLDEN_DIR must name the reviewed scripts"
#endif

using xqel::test::SampleCatalog;
namespace fs = std::filesystem;

namespace {

// Runs the page service against the sample catalog in a temporary installation. The generated
// scripts, the registry flag and the log are the three places where a run leaves its result, and
// the helpers below read each of them.
class PreSelPage : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    RegisterCatalogFeatureServices();
    RegisterPreSelectPages();
    // The registry lives in a folder of the installation, so a run's flag does not reach the
    // user's own settings or another test.
    xqel::platform::SetRegistryFolder(inst_.Path("registry"));
    xqel::SettingsCacheClear();
  }
  void TearDown() override {
    // An observer may hold references to locals of a test that has ended, so it has to go before
    // anything else can run a generation.
    xqel::preselect::SetGenerationObserver(nullptr);
    xqel::platform::SetRegistryFolder("");
    SampleCatalog::TearDown();
  }
  // The sample has one database; Generate gives it for both path units.
  std::string Db() const { return Catalog().DatabaseFile(); }
  std::string Out() const { return xqel::preselect::ConfiguredOutputFolder(); }

  // Makes no check for an error in the answer; some tests below want one and look at it
  // themselves.
  std::unique_ptr<TxQELApplicationConnection> Page(std::vector<std::pair<std::string, std::string>> units,
                                                   const std::string& language = "DE",
                                                   const std::string& mode = "Offline") {
    auto a = std::make_unique<TxQELApplicationConnection>();
    Call("QEL3WebPreSelV1", Request(units, language, mode), *a);
    return a;
  }
  // Adds the operation and both database paths to the caller's units. Language and mode are Page's
  // defaults, DE and Offline; the language of the scripts comes from PreSelLanguage.
  std::unique_ptr<TxQELApplicationConnection> Generate(const std::string& op, std::vector<std::pair<std::string, std::string>> units) {
    units.push_back({"WantedOperation", op});
    units.push_back({"PathToQEL3RUN_2K_PS", Db()});
    units.push_back({"PathToQEL3RUN_2K_Normal", Db()});
    return Page(units);
  }
  // Sorted, because a directory is read in no fixed order and the tests compare joined names. A
  // folder not yet created counts as empty.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    if (fs::exists(Out()))
      for (const auto& e : fs::directory_iterator(Out())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Script(const std::string& name) const { return xqel::test::ReadFile(Out() + "/" + name); }
  // The log is a unit with several values; joined by line feeds it can be searched and shown in a
  // failure message.
  static std::string Log(const TxQELApplicationConnection& a) {
    return xqel::Join(a.XML_Read_ApplicationUnitWStrL("GenerateLog"), "\n");
  }
  // The empty default differs from "0" and "1", so a run that wrote no flag is noticed.
  std::string Flag() const {
    return xqel::platform::Registry(xqel::platform::RegistryHive::CurrentUser)
        .ReadString("\\Software\\Orvex\\xQEL\\Applications\\QEL3WebPreSelV1", "GenerateFlag", "");
  }
};

// The reviewed script; XQEL_UPDATE_GOLDEN=1 writes it from the run instead.
void ExpectGolden(const std::string& name, const std::string& actual) {
  // Several tests compare with the same file, so a script has to come out alike by each of their
  // ways.
  std::string path = std::string(XQEL_GOLDEN_DIR) + "/" + name;
  // In this mode nothing is compared and the test goes on as if it matched; a second run without
  // the variable does the comparing.
  if (const char* u = std::getenv("XQEL_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  // A missing file ends only this function, not the calling test.
  ASSERT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(xqel::test::ReadFile(path) == actual) << "differs from " << path << ":\n" << actual;
}

}  // namespace

TEST_F(PreSelPage, GenerateSomeJSWritesTheReviewedScriptAndItsTraceVariant) {
  // TraceExecution is not given, and the run then makes both variants: the name is language,
  // subset and pre-selector, with a T added for the trace variant.
  auto a = Generate("GenerateSomeJS", {{"PreSelLanguage", "DE"}, {"PreSelSubsetID", "0"}, {"PreSelPSID", "1"}});
  // Stops with the log as message if the run failed, since the files read below would then be
  // missing.
  ASSERT_EQ(a->XML_Read_ApplicationUnitWStr("GenerateFlag"), "1") << Log(*a);
  // The flag in the registry must agree with the one in the answer.
  EXPECT_EQ(Flag(), "1");
  EXPECT_EQ(xqel::Join(Files(), ","), "PreSel_DE_0_1.js,PreSel_DE_0_1T.js");
  ExpectGolden("PreSel_DE_0_1.js", Script("PreSel_DE_0_1.js"));
  ExpectGolden("PreSel_DE_0_1T.js", Script("PreSel_DE_0_1T.js"));
  EXPECT_NE(Log(*a).find("GenerateSomeJS for Language=DE SubsetID=0 PSID=1 TraceInfo=True started."), std::string::npos);

  // The valve pre-selector of the core range, without the trace variant.
  auto v = Generate("GenerateSomeJS", {{"PreSelLanguage", "ENGB"}, {"PreSelSubsetID", "1"}, {"PreSelPSID", "2"},
                                       {"TraceExecution", "0"}});
  ASSERT_EQ(v->XML_Read_ApplicationUnitWStr("GenerateFlag"), "1") << Log(*v);
  ExpectGolden("PreSel_ENGB_1_2.js", Script("PreSel_ENGB_1_2.js"));
  // With TraceExecution 0 the second file must not be there at all.
  EXPECT_FALSE(fs::exists(Out() + "/PreSel_ENGB_1_2T.js"));
}

TEST_F(PreSelPage, GenerateAllJSFillsTheTextsOfEveryLanguage) {
  auto some = Generate("GenerateSomeJS", {{"PreSelLanguage", "DE"}, {"PreSelSubsetID", "0"}, {"PreSelPSID", "1"},
                                          {"TraceExecution", "0"}});
  ASSERT_EQ(some->XML_Read_ApplicationUnitWStr("GenerateFlag"), "1") << Log(*some);
  // Keeps the script in memory before the folder is emptied, to compare it with the one from the
  // run over all languages.
  std::string single = Script("PreSel_DE_0_1.js");
  // Nothing of the first run may be left, or the list of names below would prove nothing.
  fs::remove_all(Out());

  auto a = Generate("GenerateAllJS", {{"TraceExecution", "0"}});
  ASSERT_EQ(a->XML_Read_ApplicationUnitWStr("GenerateFlag"), "1") << Log(*a);
  // Two languages x two subsets x two pre-selectors, without trace variants, make eight files.
  EXPECT_EQ(xqel::Join(Files(), ","),
            "PreSel_DE_0_1.js,PreSel_DE_0_2.js,PreSel_DE_1_1.js,PreSel_DE_1_2.js,"
            "PreSel_ENGB_0_1.js,PreSel_ENGB_0_2.js,PreSel_ENGB_1_1.js,PreSel_ENGB_1_2.js");
  for (const auto& f : Files()) EXPECT_EQ(Script(f).find("|X#"), std::string::npos) << f;
  // The same script as one generated for its language alone.
  EXPECT_TRUE(Script("PreSel_DE_0_1.js") == single);
  // The DE script says nothing about the other language, so one English title is looked up too.
  EXPECT_NE(Script("PreSel_ENGB_0_1.js").find("\"Piston diameter\""), std::string::npos);
  EXPECT_NE(Log(*a).find("GenerateAllJS ended"), std::string::npos);

  // A key without a text in the language stays as the key.
  xqel::Execute(Catalog(), "DELETE FROM X_PRODUCTSTRINGS WHERE XYNO_ = 'BORE' AND LNGID_ = 'ENGB'");
  auto b = Generate("GenerateAllJS", {{"TraceExecution", "0"}, {"PreSelLanguage", "ENGB"}});
  ASSERT_EQ(b->XML_Read_ApplicationUnitWStr("GenerateFlag"), "1") << Log(*b);
  // The folder still holds the first run's file with "Piston diameter"; the key in the place of
  // the title shows that the file was written anew.
  EXPECT_NE(Script("PreSel_ENGB_0_1.js").find("init(\"BORE\",\"BORE\""), std::string::npos);
}

// A run cancelled by its Cancel button, or by a stop of the server (which
// cancels it as the button would, so that its page answers in the stop's time).
TEST_F(PreSelPage, ACancelledRunLeavesNoScriptBehind) {
  // Both ways must end alike, so the same checks run for each; the trace text says which one
  // failed.
  for (const bool byStop : {false, true}) {
    SCOPED_TRACE(byStop ? "a stop" : "Cancel");
    int steps = 0;
    // The observer is called while the run is at work. It holds steps and byStop by reference, so
    // it must not outlive this round; the next round sets its own and TearDown removes the last.
    xqel::preselect::SetGenerationObserver([&](xqel::preselect::TGenerateProgress& p) {
      // Acts at the first call only, so the run is stopped at its earliest step and just once.
      if (++steps != 1) return;
      if (byStop) xqel::xQELServerStop_Begin(std::chrono::steady_clock::now() + std::chrono::seconds(10));
      else p.Cancel();
    });
    auto a = Generate("GenerateAllJS", {{"ShowProgress", "1"}});
    // Ends the stop before the next run, which a stop still in force would cancel too. It is also
    // called in the round that began none.
    xqel::xQELServerStop_End();
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("GenerateFlag"), "0");
    // A cancelled run leaves 0 in the registry as a failed one does, so the flag alone does not
    // tell them apart; the log does.
    EXPECT_EQ(Flag(), "0");
    std::string log = Log(*a);
    EXPECT_NE(log.find(" *** Canceled by user ***"), std::string::npos) << log;
    // Cancelling is no failure: the text after the last line feed still says ok.
    EXPECT_EQ(log.substr(log.rfind('\n') + 1), "GenerateAllJS ended: ok.");
    // Languages 2 + subsets 2 x pre-selectors 2 x variants 2.
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("GenerateProgress"), "1/10");
    // Scripts are left out as a whole, not just the one at work when the run was cancelled.
    EXPECT_TRUE(Files().empty()) << xqel::Join(Files(), ",");
  }
}

TEST_F(PreSelPage, ShowProgressOtherThanOneRunsInline) {
  // A value other than 1 runs without counting steps, hence 0/0 although the scripts are made.
  auto a = Generate("GenerateSomeJS", {{"PreSelLanguage", "DE"}, {"PreSelSubsetID", "0"}, {"PreSelPSID", "1"},
                                       {"ShowProgress", "2"}});
  ASSERT_EQ(a->XML_Read_ApplicationUnitWStr("GenerateFlag"), "1") << Log(*a);
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("GenerateProgress"), "0/0");
  // The same request with 1 counts its steps: one script in two variants gives 2/2.
  auto t = Generate("GenerateSomeJS", {{"PreSelLanguage", "DE"}, {"PreSelSubsetID", "0"}, {"PreSelPSID", "1"},
                                       {"ShowProgress", "1"}});
  ASSERT_EQ(t->XML_Read_ApplicationUnitWStr("GenerateFlag"), "1") << Log(*t);
  EXPECT_EQ(t->XML_Read_ApplicationUnitWStr("GenerateProgress"), "2/2");
  // The way of running must not change the script, so the file is compared again.
  ExpectGolden("PreSel_DE_0_1.js", Script("PreSel_DE_0_1.js"));
}

TEST_F(PreSelPage, PathsAndFoldersOfARequestAreChecked) {
  // Each row changes or adds one unit of a request that is otherwise in order; the message is a
  // part of the log, not the whole of it.
  struct Case {
    std::vector<std::pair<std::string, std::string>> units;
    const char* message;
  } cases[] = {
      {{{"PathToQEL3RUN_2K_PS", ""}}, "\"PathToQEL3RUN_2K_PS\" is empty."},
      {{{"PathToQEL3RUN_2K_Normal", "/no/such/file.mdb"}},
       "PathToQEL3RUN_2K_Normal=\"/no/such/file.mdb\". File does not exist."},
      {{{"PathToQEL3RUN_2K_PS", "/etc/hostname"}}, "not configured"},
      {{{"JSOutputDirectory", "/tmp"}}, "JSOutputDirectory is not the configured output folder"},
      {{{"PreSel_HTML-Dir", "/tmp"}}, "Invalid PreSel_HTML-Dir"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> units = {{"WantedOperation", "GenerateSomeJS"},
                                                              {"PreSelLanguage", "DE"},
                                                              {"PreSelPSID", "1"},
                                                              {"PathToQEL3RUN_2K_PS", Db()},
                                                              {"PathToQEL3RUN_2K_Normal", Db()}};
    // First replaces units that the request already has, such as a database path.
    for (const auto& u : c.units)
      for (auto& have : units)
        if (have.first == u.first) have.second = u.second;
    // Then appends those it does not have, such as JSOutputDirectory. Done without the check, a
    // replaced unit would stand in the request twice.
    for (const auto& u : c.units)
      if (std::none_of(units.begin(), units.end(), [&](auto& h) { return h.first == u.first; })) units.push_back(u);
    auto a = Page(units);
    // A refusal comes as flag 0 with its reason in the log.
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("GenerateFlag"), "0") << c.message;
    EXPECT_NE(Log(*a).find(c.message), std::string::npos) << Log(*a);
    // The request names no subset, so its place between the underscores would be empty.
    EXPECT_FALSE(fs::exists(Out() + "/PreSel_DE__1.js")) << c.message;
  }
  // /tmp is the folder two of the cases ask for; nothing may have been written there.
  EXPECT_FALSE(fs::exists("/tmp/PreSel_DE__1.js"));
}

TEST_F(PreSelPage, QuotesScriptEndsAndLineBreaksStayInsideTheirStrings) {
  // One text with both kinds of quotes, a script end, a line break and a backslash, each of which
  // could end a JavaScript string early.
  const std::string hostile = "a\"b'c</script><script>alert(1)</script>\r\nd\\e";
  xqel::Params p{xqel::Variant(hostile)};
  // The text is bound as a parameter, so it reaches the table unchanged. It is put on a feature, a
  // node, a value and the pre-selector itself, which travel into the scripts by different ways.
  xqel::Execute(Catalog(), "UPDATE X_PRODUCTSTRINGS SET TXT_ = ? WHERE XYNO_ IN ('BORE', 'N3', 'CUSH_P', 'PS1')", p);
  xqel::Execute(Catalog(), "UPDATE X_TREENODES SET PICID_ = ?, EXTID_ = ? WHERE NODEID_ = 3", {hostile, hostile});
  // A rule's condition is turned into code, so its constant needs the same escaping.
  xqel::Execute(Catalog(), "UPDATE X_PSRULE1 SET IFCLAUSE_ = ? WHERE PSID_ = 1 AND SEQUENCE_ = 1",
                {std::string("[CUSHION]=x'\"</script>\r\n[BORE]=NOP")});
  // Only the configured folder is accepted for PreSel_HTML-Dir, as the test above shows, so the
  // request hands over exactly that one.
  std::string pageDir = xqel::preselect::ConfiguredPageFolder();
  for (const char* trace : {"0", "1"}) {
    auto a = Generate("GenerateSomeJS", {{"PreSelLanguage", "DE"}, {"PreSelSubsetID", "0"}, {"PreSelPSID", "1"},
                                         {"TraceExecution", trace}, {"PreSel_HTML-Dir", pageDir},
                                         {"BxhURL", "http%3A%2F%2Fx%2F%3Fa%3D%271%27%22%0D%0A%3C%2Fscript%3E"}});
    ASSERT_EQ(a->XML_Read_ApplicationUnitWStr("GenerateFlag"), "1") << Log(*a);
  }
  for (const char* name : {"PreSel_DE_0_1.js", "PreSel_DE_0_1T.js", "PreSelParameter.js"}) {
    std::string script = xqel::test::ReadFile(pageDir + "/" + name);
    // Compared in lower case, because HTML reads an end tag in any case.
    EXPECT_EQ(xqel::AsciiLower(script).find("</script"), std::string::npos) << name;
    // The lines end with CR LF, so a CR or LF still inside a line after the split would be a break
    // taken over from the data.
    for (const auto& line : xqel::Split(script, "\r\n"))
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << name << ": " << line;
    // Where node can read it, the whole file must parse.
    if (std::system("node --version >/dev/null 2>&1") == 0) {
      std::string check = "node --check '" + pageDir + "/" + name + "' >/dev/null 2>&1";
      EXPECT_EQ(std::system(check.c_str()), 0) << name;
    }
  }
  // The caption takes the same text: both quotes with a backslash, and the < as \x3C.
  EXPECT_NE(xqel::test::ReadFile(pageDir + "/PreSelParameter.js").find("Caption = 'a\\\"b\\'c\\x3C/script>"),
            std::string::npos);
}

TEST_F(PreSelPage, TheStartInformationListsTheEntriesWithTheirActions) {
  // Before any settings are written the page is not activated and answers no units at all.
  EXPECT_TRUE(Page({{"NodeId", "3"}})->XML_Read_ApplicationUnits().empty());
  inst_.WriteFile("settings/QEL3WebPreSelV1.xml",
                  "<xQELSettings><PreSel><PreSelActivated>1</PreSelActivated><PreSelHintStartIndex>3"
                  "</PreSelHintStartIndex></PreSel></xQELSettings>");
  // Two mappings for sizing, one of them for online, and one for dvd with an spid. The request
  // below is offline, so the first sizing entry has to be chosen.
  inst_.WriteFile("settings/QEL3Applications.xml",
                  "<xQELSettings><SupportPortalPreSelURL>https://sp.example/%LOCALE%/%SPID%</SupportPortalPreSelURL>"
                  "<CallMappings><Call app=\"sizing\" xqelsvc=\"QEL3WebSizingV1\" ui=\"UI1\">"
                  "<param name=\"Mode\" value=\"Quick\"/></Call><Call app=\"sizing\" online=\"1\" ui=\"UI2\"/>"
                  "<Call app=\"dvd\" spid=\"77\" offline=\"1\"/></CallMappings></xQELSettings>");
  // The call above has already read the settings, so both new files need the cache emptied.
  xqel::SettingsCacheClear();
  xqel::test::KernelProfile()["cmsLocale"] = "de_DE";
  // The history is kept in the session and must come back word for word.
  xqel::test::KernelSession()["PreSelHistory"] = "with ($PS) {HI_Order[1]=3}";
  auto a = Page({{"NodeId", "3"}});
  ASSERT_FALSE(a->Get_ErrHas()) << a->Get_Err().Text;
  // Sixteen option characters with the start index 3 as 03 in the ninth and tenth place, followed
  // by 1 and by the two characters ".,".
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PreSelOptions"), "1110000003000000" "1" ".,");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PreSelSubsetID"), "0");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PreSelHistory"), "with ($PS) {HI_Order[1]=3}");
  auto rows = a->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='PreSel_StartInfo']/DATAPACKET/ROWDATA/ROW");
  // One pre-selector and two menu entries; the checks below read them by position.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Attr("PSID"), "1");
  EXPECT_EQ(rows[0].Attr("Action"), "");
  EXPECT_EQ(rows[0].Attr("GROUP_"), "");
  // The parts are joined by $@$: the ui of the mapping, the mode, the service, the mapping's
  // parameter Mode=Quick and last Family=CYL, which is not in the mapping and so comes from the
  // entry.
  EXPECT_EQ(rows[1].Attr("Action"), "UI1$@$Offline$@$xR$@$QEL3WebSizingV1$@$Mode$@$Quick$@$Family$@$CYL");
  // The address is the support portal's pattern with the locale for %LOCALE% and the mapping's
  // spid 77 for %SPID%.
  EXPECT_EQ(rows[2].Attr("Action"), "SPId:https://sp.example/de_DE/77");
  // Menu entries say so: a pre-selector has a script, a menu entry none.
  EXPECT_EQ(rows[0].Attr("MenuEntry"), "");
  EXPECT_EQ(rows[1].Attr("MenuEntry"), "1");
  EXPECT_EQ(rows[2].Attr("MenuEntry"), "1");

  // Without a call mapping for its application the DVD entry cannot act: the
  // page shows it with the reason, not as a button for a script that does not exist.
  inst_.WriteFile("settings/QEL3Applications.xml", "<xQELSettings><CallMappings/></xQELSettings>");
  // The mapping file was read before, so the empty one counts only after this.
  xqel::SettingsCacheClear();
  auto none = Page({{"NodeId", "3"}});
  ASSERT_FALSE(none->Get_ErrHas()) << none->Get_Err().Text;
  auto dvd = none->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='PreSel_StartInfo']/DATAPACKET/ROWDATA/ROW")[2];
  // The action is empty as for a pre-selector, so MenuEntry is what keeps the two apart on the
  // page.
  EXPECT_EQ(dvd.Attr("Action"), "");
  EXPECT_EQ(dvd.Attr("MenuEntry"), "1");
  TxQELSimpleXMLTransformer page;
  // Renders the answer with the sample's own template, so the check covers what the user gets and
  // not only the data.
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "QEL3WebPreSelV1/xQEL.sxt";
  const std::string html = page.XMLTransformed(none->InputText());
  // The name a script of this entry would have; the page must not refer to it.
  const std::string script = "PreSel_" + none->Get_xQELLanguage() + "_0_" + dvd.Attr("PSID") + ".js";
  EXPECT_EQ(html.find(script), std::string::npos) << html;
  EXPECT_NE(html.find("class=\"ps-entry ps-unavailable\""), std::string::npos) << html;
  EXPECT_NE(html.find("class=\"ps-open\""), std::string::npos);  // the pre-selector stays a button
}

TEST_F(PreSelPage, HistoryHintAndWrongOperations) {
  xqel::test::KernelSession().clear();
  auto bad = Page({{"WantedOperation", "Nonsense"}});
  // Stops here if there is no error, since the text is read next.
  ASSERT_TRUE(bad->Get_ErrHas());
  EXPECT_EQ(bad->Get_Err().Text, "Invalid 'WantedOperation'");
  // A generation asked in other letters is no generation.
  EXPECT_TRUE(Page({{"WantedOperation", "generateAllJS"}})->Get_ErrHas());
}

TEST(PreSelHistory, OnlyTheFormThePageWritesIsStored) {
  // The accepted form is: with ($PS) and braces, holding assignments to HI_ names, with a number
  // as index where there is one, and as values numbers, true, plain quoted strings or nested lists
  // of these. The whole text has to fit: one foreign name, a call, a bare word, a second = or an
  // escaped quote refuses it all.
  struct Case {
    const char* history;
    bool ok;
  } cases[] = {
      {"with ($PS) {HI_Order[1]=3;HI_Values[2]='a'}", true},
      {"with ($PS) {HI_Split=2;HI_SplitTE=1;HI_Open[0]=true;HI_Values[3]=['a',1,[2,3]]}", true},
      {"with ($PS) {}", true},
      {"with ($PS) {x=1}", false},
      {"with ($PS) {HI_Order[1]=alert(1)}", false},
      {"with ($PS) {HI_Values[1]='a';location='x'}", false},
      {"with ($PS) {HI_Values[1]='</script>'}", false},
      {"with ($PS) {HI_Values[1]='a\\'b'}", false},
      {"with ($PS) {HI_Values[1]=a}", false},
      {"with ($PS) {HI_Order[x]=1}", false},
      {"with ($PS) {HI_Order[1]==1}", false},
      {"HI_Order[1]=3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(xqel::preselect::HistoryAcceptable(c.history), c.ok) << c.history;
}

TEST(PreSelOptions, TheOptionCharactersFollowTheSettings) {
  xqel::test::TempInstallation inst;
  auto now = std::chrono::system_clock::now();
  TxQELFile s("QEL3WebPreSelV1");
  // Without a settings file the defaults hold.
  EXPECT_EQ(xqel::preselect::OptionCharacters(s, now), "1110000000000000");
  inst.WriteFile("settings/QEL3WebPreSelV1.xml",
                 "<xQELSettings><PreSel><PreSelHintActivatedUntil>2000/01/01</PreSelHintActivatedUntil>"
                 "<PreSelUIEffects>0</PreSelUIEffects><PreSelHintStartIndex>12</PreSelHintStartIndex>"
                 "<PreSelDynamicEnabledStateOfRadios>1</PreSelDynamicEnabledStateOfRadios></PreSel></xQELSettings>");
  xqel::SettingsCacheClear();
  // Against the defaults, the effects set to 0 clear the third character, the date long past sets
  // the seventh, the start index 12 fills the ninth and tenth, and the radio setting sets the
  // last.
  EXPECT_EQ(xqel::preselect::OptionCharacters(s, now), "1100001012000001");
  // A date still to come leaves the seventh character 0, and so does one that cannot be read, such
  // as month 13.
  for (const char* date : {"2999/01/01", "2000/13/01", "x"}) {
    inst.WriteFile("settings/QEL3WebPreSelV1.xml", std::string("<xQELSettings><PreSel><PreSelHintActivatedUntil>") +
                                                       date + "</PreSelHintActivatedUntil></PreSel></xQELSettings>");
    // The same settings object is used throughout; it sees a new file only once the cache is
    // emptied.
    xqel::SettingsCacheClear();
    EXPECT_EQ(xqel::preselect::OptionCharacters(s, now)[6], '0') << date;
  }
  // The installation ends with this test, and later ones must not read its settings from the
  // cache.
  xqel::SettingsCacheClear();
}

TEST_F(PreSelPage, ABlobRequestGetsTheScriptGeneratedIntoItsStream) {
  TFastMemoryStream stream;
  xqel::ScopedHandle handle(&stream);
  // The id is the number at the start of BlobInfo, and what follows the blank has no effect. The
  // language is Page's default DE, so the reviewed script of the first test applies.
  auto a = Page({{"BlobInfo", "1 whatever"}, {"Stream", handle.Text()}});
  ASSERT_FALSE(a->Get_ErrHas()) << a->Get_Err().Text;
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("Mime"), "text/javascript");
  ExpectGolden("PreSel_DE_0_1.js", std::string(stream.View()));
  // The script goes to the stream alone; the output folder stays empty.
  EXPECT_TRUE(Files().empty());
  // A stream reference from outside names nothing: no script, no failure.
  auto outside = Page({{"BlobInfo", "1"}, {"Stream", "12345"}});
  EXPECT_FALSE(outside->Get_ErrHas());
}

// A maker's feature tables may write their unit ids in lower case, and the
// units table the SI ids of its units: the tables declare these keys COLLATE
// NOCASE, and the scripts are the reviewed ones, unit for unit.
TEST_F(PreSelPage, UnitIdsInAnyCaseGiveTheReviewedScripts) {
  // Four tables change together, so ids in lower case meet others still in upper case when they
  // are matched.
  for (const char* sql :
       {"UPDATE X_FEATURENAMES SET UNITID_ = lower(UNITID_)",
        "UPDATE X_FEATUREVALUES SET UNITIDMIN_ = lower(UNITIDMIN_), UNITIDMAX_ = lower(UNITIDMAX_)",
        "UPDATE X_PSSUBSETFEATURENAME SET STARTUNITID_ = lower(STARTUNITID_), UNITIDSET_ = lower(UNITIDSET_)",
        "UPDATE X_FEATUREUNITS SET UNITSI_ = lower(UNITSI_)"})
    xqel::Execute(Catalog(), sql);
  auto a = Generate("GenerateSomeJS", {{"PreSelLanguage", "DE"}, {"PreSelSubsetID", "0"}, {"PreSelPSID", "1"},
                                       {"TraceExecution", "0"}});
  ASSERT_EQ(a->XML_Read_ApplicationUnitWStr("GenerateFlag"), "1") << Log(*a);
  ExpectGolden("PreSel_DE_0_1.js", Script("PreSel_DE_0_1.js"));
  // The second script covers the other language, subset and pre-selector, with its own features
  // and units.
  auto v = Generate("GenerateSomeJS", {{"PreSelLanguage", "ENGB"}, {"PreSelSubsetID", "1"}, {"PreSelPSID", "2"},
                                       {"TraceExecution", "0"}});
  ASSERT_EQ(v->XML_Read_ApplicationUnitWStr("GenerateFlag"), "1") << Log(*v);
  ExpectGolden("PreSel_ENGB_1_2.js", Script("PreSel_ENGB_1_2.js"));
}

// Feature names too: the subset, the names table and the values table of a
// maker may spell a feature in another case than its part values, and the
// part values themselves may change case from row to row (the tables declare
// the names COLLATE NOCASE). The scripts keep every title, unit and value.
TEST_F(PreSelPage, FeatureNamesInAnyCaseGiveTheReviewedScripts) {
  // In the last statement a row keeps its spelling if no row of its feature has a smaller value,
  // or the same value and a smaller part number. The names are compared without case, so rows
  // already changed by the statement still count as the same feature.
  for (const char* sql :
       {"UPDATE X_FEATURENAMES SET NAME_ = lower(NAME_)",
        "UPDATE X_PSSUBSETFEATURENAME SET FEATURENAME_ = lower(FEATURENAME_)",
        "UPDATE X_FEATUREVALUES SET FEATURENAME_ = lower(FEATURENAME_)",
        // Every row but the first of its feature (in the script's order) in lower case.
        "UPDATE X_PSSUBSETPARTNOVAL SET FEATURENAME_ = lower(FEATURENAME_) WHERE EXISTS (SELECT 1 FROM "
        "X_PSSUBSETPARTNOVAL F WHERE F.SUBSETID_ = X_PSSUBSETPARTNOVAL.SUBSETID_ AND F.PSID_ = "
        "X_PSSUBSETPARTNOVAL.PSID_ AND F.FEATURENAME_ = X_PSSUBSETPARTNOVAL.FEATURENAME_ AND (F.FEATUREVALUE_ < "
        "X_PSSUBSETPARTNOVAL.FEATUREVALUE_ OR (F.FEATUREVALUE_ = X_PSSUBSETPARTNOVAL.FEATUREVALUE_ AND F.PARTNO_ < "
        "X_PSSUBSETPARTNOVAL.PARTNO_)))"})
    xqel::Execute(Catalog(), sql);
  // Compared with the same reviewed file as the untouched catalog: the first row's spelling must
  // win, and a change of case between rows must not start a second editor.
  auto a = Generate("GenerateSomeJS", {{"PreSelLanguage", "DE"}, {"PreSelSubsetID", "0"}, {"PreSelPSID", "1"},
                                       {"TraceExecution", "0"}});
  ASSERT_EQ(a->XML_Read_ApplicationUnitWStr("GenerateFlag"), "1") << Log(*a);
  ExpectGolden("PreSel_DE_0_1.js", Script("PreSel_DE_0_1.js"));
  auto v = Generate("GenerateSomeJS", {{"PreSelLanguage", "ENGB"}, {"PreSelSubsetID", "1"}, {"PreSelPSID", "2"},
                                       {"TraceExecution", "0"}});
  ASSERT_EQ(v->XML_Read_ApplicationUnitWStr("GenerateFlag"), "1") << Log(*v);
  ExpectGolden("PreSel_ENGB_1_2.js", Script("PreSel_ENGB_1_2.js"));
}
