// The real server program on a copy of the sample installation with one of
// its catalogue files damaged: a page that needs the catalogue says, in its
// language and with status 503, that the catalogue file (by its name) cannot
// be read just now, never a raw text key, "not in the catalogue", a 500 or a
// path of this machine; a database with a fallback of its own (documents,
// group codes) is left out and the pages are served; the start traces each
// unreadable database with its reason. A search index that cannot be read
// makes that language's search say it is unavailable; a picture the packed
// blob file cannot give is its single file or the standard picture.
#include <gtest/gtest.h>
#include <signal.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "framework/Text.h"
#include "server/http/RequestExceptions.h"
#include "server/http/StaticFileCache.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestRegex.h"
#include "tests/support/TestSupport.h"

using xqel::test::HttpReply;
using xqel::test::HttpRequest;
using xqel::test::Regex;
using xqel::test::RegexReplace;
using xqel::test::RegexSearch;
using xqel::test::ReadFile;

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What another program's write leaves when it dies before its commit: a hot
// journal beside the database (a child process writes and ends at once).
bool LeaveHotJournal(const std::string& file) {
  const pid_t child = ::fork();
  if (child == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ::_exit(1);
    sqlite3_exec(db,
                 "PRAGMA cache_size=1; BEGIN IMMEDIATE; CREATE TABLE ZZ_SPILL(X); INSERT INTO ZZ_SPILL WITH RECURSIVE "
                 "C(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM C WHERE I < 3000) SELECT randomblob(1000) FROM C;",
                 nullptr, nullptr, nullptr);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return fs::exists(file + "-journal");
}

enum class Damage { Zeros, Text, Empty, CutShort, Folder, HotJournal };

const char* Name(Damage d) {
  switch (d) {
    case Damage::Zeros: return "zeros";
    case Damage::Text: return "text";
    case Damage::Empty: return "empty";
    case Damage::CutShort: return "cut short";
    case Damage::Folder: return "a folder in its place";
    case Damage::HotJournal: return "hot journal";
  }
  return "";
}

class UnreadableCatalogueTest : public xqel::test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (!xqel::test::CopySampleInstallation(installation_)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
  }
  void TearDown() override {
    Stop();
    ServerFixture::TearDown();
  }
  // withoutFileRights: a file's mode keeps the program out even when the
  // tests run as root (started without root's rights over files).
  void Run(bool withoutFileRights = false) {
    port_ = xqel::test::FreePort();
    // A log of its own per run, so what a run traced is not read from an
    // earlier one; the listener answers before the start has traced the
    // databases it cannot read, so the run is ready once the start is done.
    std::vector<std::string> program{XQEL_SERVER_PROGRAM, "/P:" + std::to_string(port_)};
    if (withoutFileRights) program.insert(program.begin(), XQEL_WITHOUT_FILE_RIGHTS);
    server_ = Start(program, "server" + std::to_string(++runs_) + ".log");
    auto ready = [this] { return Answers() && Contains(server_->Output(), "+++++ Server is started."); };
    for (int i = 0; i < 3000 && !ready() && server_->Running(); ++i) usleep(20000);
    ASSERT_TRUE(ready()) << server_->Output();
  }
  void Stop() {
    if (server_ && server_->Running()) {
      server_->Signal(SIGTERM);
      WaitServing(*server_);
    }
    server_.reset();
  }
  bool Answers() { return HttpRequest(port_, "GET", "/xQEL/?xQELHeartBeat=1").status == 200; }

  void Harm(const std::string& relative, Damage d) {
    const std::string file = installation_.Path(relative);
    const auto size = fs::file_size(file);
    switch (d) {
      case Damage::Zeros: installation_.WriteFile(relative, std::string(size, '\0')); break;
      case Damage::Text: installation_.WriteFile(relative, "This is a text, not a catalogue.\n"); break;
      case Damage::Empty: installation_.WriteFile(relative, ""); break;
      case Damage::CutShort: fs::resize_file(file, size / 3); break;
      case Damage::Folder:
        // Tests run as root, whom no file mode keeps out: a folder of the
        // file's name is what cannot be read as a file.
        fs::remove(file);
        fs::create_directories(file);
        break;
      case Damage::HotJournal: ASSERT_TRUE(LeaveHotJournal(file)); break;
    }
  }

  HttpReply Get(const std::string& query) {
    std::vector<std::string> headers;
    if (!cookie_.empty()) headers.push_back("Cookie: " + cookie_);
    HttpReply r = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?" + query, headers, {}, 60000);
    for (const auto& [name, value] : r.headers)
      if (xqel::IEquals(name, "Set-Cookie") && value.rfind("xQELSessionID=", 0) == 0)
        cookie_ = value.substr(0, value.find(';'));
    return r;
  }

  // The page kinds a visitor meets, in the language asked for.
  struct Page {
    const char* kind;
    std::string query;
  };
  static std::vector<Page> Pages(const std::string& lang) {
    const std::string l = "&xL=" + lang;
    return {{"start", "xR=QEL3WebStartPageV1" + l},
            {"main", "xR=QEL3WebMainV1&NodeId=18" + l},
            {"part", "xR=QEL3WebDetailViewV1&PartNo=1530101" + l},
            {"data sheet", "xR=QEL3WebDataSheetV1&PartNo=1530101" + l},
            {"list", "xR=QEL3WebListViewV1&NodeId=18" + l},
            {"tree", "xR=QEL3WebTreeV1&NodeId=18" + l},
            {"search", "xR=QEL3WebSearchV1&QueryString=RZ" + l},
            {"pre-selector", "xR=QEL3WebPreSelV1&NodeId=10" + l},
            {"accessories", "xR=QEL3WebMainAccV1&PartNo=1530101" + l},
            {"basket", "xR=QEL3WebShopV1" + l},
            {"picture", "xR=QEL3BlobServerV1&xB=PartNo;1530101;PIC" + l}};
  }

  // Nothing a page of a damaged catalogue must show.
  void ExpectNoRawWords(const HttpReply& r, const std::string& what) {
    // Keys stand in attributes (data-key) by design; the words shown are the text.
    const std::string shown = RegexReplace(r.body, Regex("<[^>]*>"), " ");
    EXPECT_FALSE(RegexSearch(shown, Regex("~[A-Za-z]"))) << what << shown.substr(0, 1500);
    EXPECT_FALSE(Contains(r.body, "not in the catalogue")) << what;
    EXPECT_FALSE(Contains(r.body, "nicht im Katalog")) << what;
    EXPECT_FALSE(Contains(r.body, installation_.Root())) << what << r.body.substr(0, 1500);
    EXPECT_FALSE(Contains(r.body, "SQL error")) << what;
    EXPECT_NE(r.status, 500) << what;
  }

  std::string Unreadable(const std::string& lang, const std::string& file) {
    return RegexReplace(Table(lang, "MSG_CATALOGUEUNREADABLE"), Regex("%s"), file);
  }

  int port_ = 0;
  int runs_ = 0;
  std::string cookie_;
  std::unique_ptr<xqel::test::ChildProcess> server_;
};

// The run database damaged every way: every page kind answers 503 in words,
// in its language, naming the file; the start traces it with the reason.
TEST_F(UnreadableCatalogueTest, EveryPageOfADamagedRunDatabaseSaysSo) {
  const std::string copy = installation_.Path("run.sqlite");
  fs::copy_file(installation_.Path("data/tables/ado/QEL3Run.sqlite"), copy);
  for (Damage d : {Damage::Zeros, Damage::Text, Damage::Empty, Damage::CutShort, Damage::Folder, Damage::HotJournal}) {
    SCOPED_TRACE(Name(d));
    const bool failedBefore = HasFailure();
    fs::remove_all(installation_.Path("data/tables/ado/QEL3Run.sqlite"));
    fs::remove(installation_.Path("data/tables/ado/QEL3Run.sqlite-journal"));
    fs::copy_file(copy, installation_.Path("data/tables/ado/QEL3Run.sqlite"));
    Harm("data/tables/ado/QEL3Run.sqlite", d);
    cookie_.clear();
    Run();
    const Regex traced("The catalogue database [^\n]*QEL3Run\\.sqlite cannot be read: .");
    EXPECT_TRUE(RegexSearch(server_->Output(), traced)) << server_->Output();
    for (const std::string lang : {"ENGB", "DE"}) {
      for (const Page& p : Pages(lang)) {
        const HttpReply r = Get(p.query);
        const std::string what = std::string(p.kind) + " " + lang + ": ";
        EXPECT_EQ(r.status, 503) << what << r.body.substr(0, 1500);
        EXPECT_TRUE(Contains(r.body, Unreadable(lang, "QEL3Run.sqlite"))) << what << r.body.substr(0, 1500);
        // No page of the catalogue can be shown, so none is offered.
        EXPECT_FALSE(Contains(r.body, "id=\"go-on\"")) << what;
        ExpectNoRawWords(r, what);
      }
    }
    // What the server traced tells which statement gave a wrong answer.
    if (HasFailure() && !failedBefore) ADD_FAILURE() << "the server's trace:\n" << server_->Output();
    Stop();
  }
}

// Written over in place while the server runs (what it read before is
// kept): the next page says so; mended, the pages come back whole.
TEST_F(UnreadableCatalogueTest, DamagedWhileServingAndMended) {
  const std::string file = installation_.Path("data/tables/ado/QEL3Run.sqlite");
  const std::string sound = ReadFile(file);
  Run();
  const std::vector<Page> pages = Pages("ENGB");
  for (const Page& p : pages) EXPECT_EQ(Get(p.query).status, 200) << p.kind;
  { std::ofstream(file, std::ios::binary | std::ios::in) << "This is a text, written over the catalogue.\n"; }
  for (const Page& p : pages) {
    const HttpReply r = Get(p.query);
    EXPECT_EQ(r.status, 503) << p.kind << r.body.substr(0, 1500);
    EXPECT_TRUE(Contains(r.body, Unreadable("ENGB", "QEL3Run.sqlite"))) << p.kind;
    ExpectNoRawWords(r, p.kind);
  }
  { std::ofstream(file, std::ios::binary | std::ios::in) << sound; }
  for (const Page& p : pages) {
    const HttpReply r = Get(p.query);
    EXPECT_EQ(r.status, 200) << p.kind << r.body.substr(0, 1500);
    ExpectNoRawWords(r, p.kind);
  }
}

// A documents or group-code database that cannot be read is left out: the
// pages are served whole without its documents or discount groups.
TEST_F(UnreadableCatalogueTest, DocumentsAndGroupCodesAreLeftOut) {
  for (const std::string db : {"DOC_ENGB_2K", "QEL3UserGroups"}) {
    const std::string relative = "data/tables/ado/" + db + ".sqlite";
    const std::string copy = installation_.Path(db + ".copy");
    fs::copy_file(installation_.Path(relative), copy);
    for (Damage d : {Damage::Text, Damage::CutShort, Damage::HotJournal}) {
      SCOPED_TRACE(db + " " + Name(d));
      fs::remove(installation_.Path(relative + "-journal"));
      fs::copy_file(copy, installation_.Path(relative), fs::copy_options::overwrite_existing);
      Harm(relative, d);
      cookie_.clear();
      Run();
      const Regex traced("The catalogue database [^\n]*" + db + "\\.sqlite cannot be read");
      EXPECT_TRUE(RegexSearch(server_->Output(), traced)) << server_->Output();
      for (const Page& p : Pages("ENGB")) {
        const HttpReply r = Get(p.query);
        const std::string what = std::string(p.kind) + ": ";
        EXPECT_EQ(r.status, 200) << what << r.body.substr(0, 1500);
        ExpectNoRawWords(r, what);
      }
      Stop();
    }
  }
}

// A damaged index: the search of its language says it is unavailable (a
// part number is still found), the other language searches on.
TEST_F(UnreadableCatalogueTest, ADamagedSearchIndexSaysTheSearchIsUnavailable) {
  installation_.WriteFile("data/fti/data/ENGB_words.fib", "");
  Run();
  const HttpReply english = Get("xR=QEL3WebSearchV1&QueryString=cylinder&xL=ENGB");
  EXPECT_EQ(english.status, 503) << english.body.substr(0, 1500);
  EXPECT_TRUE(Contains(english.body, Table("EN", "MSG_SEARCHUNAVAILABLE"))) << english.body.substr(0, 1500);
  EXPECT_FALSE(Contains(english.body, "found nothing"));
  // The catalogue can be used meanwhile: the page leads on to it.
  EXPECT_TRUE(Contains(english.body, "id=\"go-on\" href=\"xQEL.asp?xR=QEL3WebStartPageV1\"")) << english.body;
  const HttpReply partNo = Get("xR=QEL3WebSearchV1&QueryString=1530101&xL=ENGB");
  EXPECT_NE(partNo.status, 503);
  EXPECT_TRUE(Contains(partNo.body, "RZ-8-25-A")) << partNo.body.substr(0, 1500);
  const HttpReply german = Get("xR=QEL3WebSearchV1&QueryString=RZ&xL=DE");
  EXPECT_EQ(german.status, 200);
  EXPECT_TRUE(Contains(german.body, "RZ-10-40-A")) << german.body.substr(0, 1500);
}

// A language's list file (K_indexes.ini) missing or empty, before the start
// and while serving: that language's search of words, part numbers and type
// codes says in its language that it is unavailable, or, for a list file put
// in place that cannot be loaded, the engine loaded before goes on answering;
// the other language searches on, and the search is back with the file.
TEST_F(UnreadableCatalogueTest, ALanguageWithoutItsListFileSaysItsSearchIsUnavailable) {
  struct Language {
    std::string id, table, list, word;
  };
  const Language languages[] = {{"ENGB", "EN", "data/fti/data/ENGB_indexes.ini", "cylinder"},
                                {"DE", "DE", "data/fti/data/DE_indexes.ini", "Zylinder"}};
  // Words (their hits are the families first), a part number's start and a
  // type code, each with what its hits show.
  auto queries = [](const Language& l) {
    return std::vector<std::pair<std::string, std::string>>{
        {l.word, "class=\"hit hit-node\""}, {"153010*", "RZ-8-25-A"}, {"RZ-8*", "RZ-8-25-A"}};
  };
  auto search = [&](const Language& l, const std::string& q) {
    return Get("xR=QEL3WebSearchV1&QueryString=" + q + "&xL=" + l.id);
  };
  auto expectSearching = [&](const Language& l, const std::string& what) {
    for (const auto& [q, hit] : queries(l)) {
      const HttpReply r = search(l, q);
      EXPECT_EQ(r.status, 200) << what << l.id << " " << q << r.body.substr(0, 1500);
      EXPECT_TRUE(Contains(r.body, hit)) << what << l.id << " " << q << r.body.substr(0, 1500);
    }
  };
  auto expectUnavailable = [&](const Language& l, const std::string& what) {
    for (const auto& [q, hit] : queries(l)) {
      const HttpReply r = search(l, q);
      EXPECT_EQ(r.status, 503) << what << l.id << " " << q << r.body.substr(0, 1500);
      EXPECT_TRUE(Contains(r.body, Table(l.table, "MSG_SEARCHUNAVAILABLE"))) << what << l.id << " " << q;
      EXPECT_FALSE(Contains(r.body, "found nothing")) << what;
      EXPECT_FALSE(Contains(r.body, "nichts gefunden")) << what;
      ExpectNoRawWords(r, what + l.id);
    }
  };
  enum class Harm { Missing, Empty };
  auto harm = [&](const Language& l, Harm h) {
    if (h == Harm::Missing) fs::remove(installation_.Path(l.list));
    else installation_.WriteFile(l.list, "");
  };
  std::map<std::string, std::string> sound;
  for (const Language& l : languages) sound[l.id] = ReadFile(installation_.Path(l.list));

  for (const Language& l : languages) {
    const Language& other = &l == &languages[0] ? languages[1] : languages[0];
    for (Harm h : {Harm::Missing, Harm::Empty}) {
      const std::string what = std::string(h == Harm::Missing ? "missing" : "empty") + " before the start: ";
      harm(l, h);
      cookie_.clear();
      Run();
      expectUnavailable(l, what);
      expectSearching(other, what);
      Stop();
      installation_.WriteFile(l.list, sound[l.id]);
    }
  }

  cookie_.clear();
  Run();
  for (const Language& l : languages) {
    const Language& other = &l == &languages[0] ? languages[1] : languages[0];
    for (Harm h : {Harm::Missing, Harm::Empty}) {
      const std::string what = std::string(h == Harm::Missing ? "missing" : "empty") + " while serving: ";
      expectSearching(l, what);
      harm(l, h);
      // An empty list file put in place is not loaded: the engine loaded
      // before answers. Without its list file the language has no engine.
      if (h == Harm::Empty) expectSearching(l, what);
      else expectUnavailable(l, what);
      expectSearching(other, what);
      installation_.WriteFile(l.list, sound[l.id]);
      expectSearching(l, what + "mended: ");
    }
  }
}

// A language's list file (and the shared configuration) as a text editor
// saves them, with a UTF-8 byte-order mark in front: its engine searches, put
// in place before the start and while serving. A list file with its section
// but no list is an engine without indexes, which finds nothing.
TEST_F(UnreadableCatalogueTest, AListFileSavedWithAByteOrderMarkIsRead) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string list = "data/fti/data/ENGB_indexes.ini", config = "data/fti/config/config.xml";
  const std::string soundList = ReadFile(installation_.Path(list)), soundConfig = ReadFile(installation_.Path(config));
  ASSERT_NE(soundList.rfind("[Settings]", 0), std::string::npos);
  auto expectHits = [&](const std::string& what) {
    for (const auto& [q, hit] : std::vector<std::pair<std::string, std::string>>{
             {"cylinder", "class=\"hit hit-node\""}, {"153010*", "RZ-8-25-A"}, {"RZ-8*", "RZ-8-25-A"}}) {
      const HttpReply r = Get("xR=QEL3WebSearchV1&QueryString=" + q + "&xL=ENGB");
      EXPECT_EQ(r.status, 200) << what << q << r.body.substr(0, 1500);
      EXPECT_TRUE(Contains(r.body, hit)) << what << q << r.body.substr(0, 1500);
      ExpectNoRawWords(r, what + q);
    }
  };
  installation_.WriteFile(list, bom + soundList);
  Run();
  expectHits("before the start: ");
  EXPECT_FALSE(Contains(server_->Output(), "ENGB_indexes")) << server_->Output();
  // While serving: the sound file, then the marked one and the marked
  // configuration put in place.
  installation_.WriteFile(list, soundList);
  expectHits("sound while serving: ");
  installation_.WriteFile(list, bom + soundList);
  installation_.WriteFile(config, bom + soundConfig);
  expectHits("while serving: ");
  installation_.WriteFile(list, bom + "[Settings]\r\n");
  const HttpReply r = Get("xR=QEL3WebSearchV1&QueryString=cylinder&xL=ENGB");
  EXPECT_EQ(r.status, 200) << r.body.substr(0, 1500);
  EXPECT_TRUE(Contains(r.body, "Your search found nothing.")) << r.body.substr(0, 1500);
}

// A catalogue file and a user database this program may not open (another
// user's after a restore; mode 000 here, and a server without root's rights
// over files): every page that needs one says so in words that tell to let
// the program read it, not to install the catalogue again; made readable
// again, each is used by the next page without a restart, and the catalogue
// is checked once it can be opened.
TEST_F(UnreadableCatalogueTest, AFileThisProgramMayNotOpenIsUsedAgainOnceItMay) {
  const std::string catalogue = installation_.Path("data/tables/ado/QEL3Run.sqlite");
  const std::string baskets = installation_.Path("user/db/QEL3UserBaskets.sqlite");
  fs::create_directories(installation_.Path("user/db"));
  fs::copy_file(installation_.Path("data/tables/ado/QEL3UserBaskets.sqlite"), baskets);
  {
    auto probe = Start({XQEL_WITHOUT_FILE_RIGHTS, "/bin/true"}, "probe.log");
    if (WaitServing(*probe) == 126) GTEST_SKIP() << "root's rights over files cannot be given up here";
  }
  fs::permissions(catalogue, fs::perms::none);
  fs::permissions(baskets, fs::perms::none);
  Run(true);
  const auto words = [](const std::string& lang, const char* key, const std::string& file) {
    return RegexReplace(Table(lang, key), Regex("%s"), file);
  };
  auto expectClosed = [&](const std::string& query, const char* key, const std::string& file) {
    for (const std::string lang : {"ENGB", "DE"}) {
      const std::string table = lang == "DE" ? "DE" : "EN";
      const HttpReply r = Get(query + "&xL=" + lang);
      EXPECT_EQ(r.status, 503) << query << " " << lang << r.body.substr(0, 1500);
      EXPECT_TRUE(Contains(r.body, words(table, key, file))) << query << " " << lang << r.body.substr(0, 1500);
      EXPECT_FALSE(Contains(r.body, Unreadable(table, "QEL3Run.sqlite"))) << query << " " << lang;
      ExpectNoRawWords(r, query + " " + lang);
    }
  };
  // Until a page answers 200, at most 10 s.
  auto servedWithin10s = [&](const std::string& query) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    HttpReply r;
    while ((r = Get(query + "&xL=ENGB")).status != 200 && std::chrono::steady_clock::now() < until) usleep(100000);
    EXPECT_EQ(r.status, 200) << query << r.body.substr(0, 1500);
    ExpectNoRawWords(r, query);
  };
  const std::string list = "xR=QEL3WebListViewV1&CurrentNode=3", basket = "xR=QEL3WebShopV1";
  expectClosed(list, "MSG_CATALOGUENOACCESS", "QEL3Run.sqlite");
  fs::permissions(catalogue, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read);
  servedWithin10s(list);
  expectClosed(basket, "MSG_USERDATABASENOACCESS", "QEL3UserBaskets.sqlite");
  fs::permissions(baskets, fs::perms::owner_read | fs::perms::owner_write);
  servedWithin10s(basket);
  const Regex checked("The catalogue database [^\n]*QEL3Run\\.sqlite can be read");
  // The check runs at the lowest priority: on a busy machine it takes only
  // what the other programs leave (some seconds at most on a quiet one).
  for (int i = 0; i < 1800 && !RegexSearch(server_->Output(), checked); ++i) usleep(100000);
  EXPECT_TRUE(RegexSearch(server_->Output(), checked)) << server_->Output();
}

// A sizing logic file that cannot be read: the sizing says so in the user's
// language and leads on to the catalogue, which is served meanwhile.
TEST_F(UnreadableCatalogueTest, ADamagedSizingLogicFileLeadsOnToTheCatalogue) {
  installation_.WriteFile("DimvaloLogic.xQEL", "This is a text, not a logic file.\n");
  Run();
  for (const auto& [lang, table] : {std::pair<std::string, std::string>{"ENGB", "EN"}, {"DE", "DE"}}) {
    const HttpReply r = Get("xR=DVWebSysParameter&WebCylinderType=Double&xL=" + lang);
    EXPECT_EQ(r.status, 503) << lang << r.body.substr(0, 1500);
    EXPECT_TRUE(Contains(r.body, Table(table, "MSG_SIZINGUNAVAILABLE"))) << lang << r.body.substr(0, 1500);
    EXPECT_TRUE(Contains(r.body, "id=\"go-on\" href=\"xQEL.asp?xR=QEL3WebStartPageV1\"")) << lang << r.body;
    ExpectNoRawWords(r, lang);
  }
  EXPECT_EQ(Get("xR=QEL3WebStartPageV1").status, 200);
}

// Pictures from a damaged packed blob file: the single file where there is
// one, else the standard picture; never an empty picture, never an error page.
TEST_F(UnreadableCatalogueTest, PicturesOfADamagedPackedFile) {
  installation_.WriteFile("www/data/pck/PIC.pck", "damaged");
  Run();
  const std::string photo = ReadFile(installation_.Path("www/data/PIC/4711.jpg"));
  const std::string nopic = ReadFile(installation_.Path("www/data/PIC/nopic.jpg"));
  const struct {
    const char* partNo;
    const std::string& picture;
  } cases[] = {{"1530101", photo}, {"99999999", nopic}, {"3710101", nopic}};
  for (const auto& c : cases) {
    const HttpReply r = Get(std::string("xR=QEL3BlobServerV1&xB=PartNo;") + c.partNo + ";PIC");
    EXPECT_EQ(r.status, 200) << c.partNo;
    EXPECT_EQ(r.Header("Content-Type").rfind("image/jpeg", 0), 0u) << c.partNo;
    EXPECT_TRUE(r.body == c.picture) << c.partNo << " " << r.body.size();
  }
}

// A file of the web folder that is there but cannot be read is no empty
// file: opening it fails in words (500 on the wire), a missing one is none
// (404). Root reads every file whatever its mode, so the look runs in a child
// process that became an ordinary user.
TEST_F(UnreadableCatalogueTest, AWebFileThatCannotBeReadIsNoEmptyFile) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  // A folder the user may enter (the installation's is private).
  char folder[] = "/tmp/xqel-locked-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  ::chmod(folder, 0755);
  struct Gone {
    std::string path;
    ~Gone() { fs::remove_all(path); }
  } gone{folder};
  const std::string locked = std::string(folder) + "/Locked.js", missing = std::string(folder) + "/Missing.js";
  { std::ofstream(locked) << "var x = 1;"; }
  ::chmod(locked.c_str(), 0);
  enum { Threw = 10, Null = 11, Opened = 12, NoUser = 13 };
  auto look = [&](const std::string& file) {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(NoUser);
      try {
        ::_exit(xQELOpenStaticFile(file) ? Opened : Null);
      } catch (const EFileUnreadableException&) {
        ::_exit(Threw);
      }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(look(locked), Threw);
  EXPECT_EQ(look(missing), Null);
  ::chmod(locked.c_str(), 0644);
  EXPECT_EQ(look(locked), Opened);
}

}  // namespace
