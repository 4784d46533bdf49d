// The real server program on a copy of the sample installation: a catalogue
// database the program cannot read as it reads it (a table dropped, a column
// renamed, an index without its rows, a damaged header, another database's
// log beside it) answers every page kind in words naming the file (503),
// never "no products", "not in the catalogue", a bare text key or a 500, and
// is served again once a sound file stands in its place, without a restart.
// A user database that cannot be read (text, a damaged header, cut short) is
// said naming it and keeps every byte; the price copy is made anew. The
// switch of a user database to WAL mode that another program's reader keeps
// out is traced with its reason and made at the first write; a folder of the user's
// databases that cannot be written is said on every page naming it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/server/http/MakerCatalogue.h"
#include "tests/support/ShutFolder.h"
#include "tests/support/SqliteShell.h"
#include "tests/support/TestRegex.h"

using xqel::test::HttpReply;
using xqel::test::ReadFile;
using xqel::test::Regex;
using xqel::test::RegexReplace;
using xqel::test::RegexSearch;
using xqel::test::ShutFolder;
using xqel::test::SqliteShell;

namespace {

namespace fs = std::filesystem;

class UnreadableDatabasesTest : public xqel::test::MakerCatalogue {
 protected:
  struct Page {
    const char* kind;
    std::string query;
  };
  // The page kinds a visitor meets, in a language.
  static std::vector<Page> Pages(const std::string& lang) {
    const std::string l = "&xL=" + lang;
    return {{"part", "xR=QEL3WebDetailViewV1&PartNo=1530101" + l},
            {"data sheet", "xR=QEL3WebDataSheetV1&PartNo=1530101" + l},
            {"list", "xR=QEL3WebListViewV1&CurrentNode=18" + l},
            {"tree", "xR=QEL3WebTreeV1&NodeId=18" + l},
            {"pre-selector", "xR=QEL3WebPreSelV1&NodeId=10" + l},
            {"basket", "xR=QEL3WebShopV1" + l},
            {"search", "xR=QEL3WebSearchV1&QueryString=RZ" + l},
            {"sizing", "xR=DVWebCategory" + l}};
  }
  static std::string Words(const std::string& lang, const char* key, const std::string& file) {
    return RegexReplace(Table(lang == "DE" ? "DE" : "EN", key), Regex("%s"), file);
  }
  // Nothing a page may say of a file it could not read.
  void ExpectNoFalseWords(const HttpReply& r, const std::string& what) {
    const std::string shown = RegexReplace(r.body, Regex("<[^>]*>"), " ");
    EXPECT_FALSE(RegexSearch(shown, Regex("~[A-Za-z]"))) << what << shown.substr(0, 1500);
    for (const char* claim : {"not in the catalogue", "nicht im Katalog", "There are no products",
                              "keine Produkte", "SQL error", "no such table", "malformed"})
      EXPECT_FALSE(Contains(r.body, claim)) << what << claim;
    EXPECT_FALSE(Contains(r.body, installation_.Root())) << what;
    EXPECT_NE(r.status, 500) << what;
  }
  // Waits until the server's output holds the text more often than before.
  bool WaitForOutput(const std::string& text, std::size_t before) {
    for (int i = 0; i < 1500; ++i) {
      if (Count(server_->Output(), text) > before) return true;
      usleep(20000);
    }
    return false;
  }
  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  // A file built beside the catalogue and renamed into its place.
  void PutInPlace(const std::string& built) { fs::rename(built, Catalogue()); }
  static void Garble(const std::string& file, std::streamoff at, std::size_t bytes) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(at);
    f << std::string(bytes, '\x5a');
  }

  void ExpectEveryPageSaysItCannotBeRead(const std::string& what) {
    for (const std::string lang : {"ENGB", "DE"})
      for (const Page& p : Pages(lang)) {
        const std::string label = what + ", " + p.kind + " " + lang + ": ";
        const HttpReply r = Get(p.query);
        EXPECT_EQ(r.status, 503) << label << r.body.substr(0, 1500);
        EXPECT_TRUE(Contains(r.body, Words(lang, "MSG_CATALOGUEUNREADABLE", "QEL3Run.sqlite")))
            << label << r.body.substr(0, 1500);
        ExpectNoFalseWords(r, label);
      }
  }
  void ExpectEveryPageServed(const std::string& what) {
    for (const Page& p : Pages("ENGB")) {
      const HttpReply r = Get(p.query);
      EXPECT_EQ(r.status, 200) << what << ", " << p.kind << ": " << r.body.substr(0, 1500);
      ExpectNoFalseWords(r, what + ", " + p.kind + ": ");
    }
  }
};

// Each damage renamed into place while the server runs: once its check has
// found it, every page says so in words; a sound file renamed into place is
// served at once.
TEST_F(UnreadableDatabasesTest, ACatalogueThatCannotBeReadAsThisProgramReadsItIsSaidAndServedOncePutBack) {
  const std::string sound = installation_.Path("sound.sqlite");
  fs::copy_file(Catalogue(), sound);
  StartServer();
  NewSession();
  ExpectEveryPageServed("sound");
  const struct {
    const char* what;
    std::string sql;  // empty: the header is garbled
  } damages[] = {
      {"a table dropped", "DROP TABLE X_PRODUCTSTRINGS"},
      {"a column renamed", "ALTER TABLE X_PARTS RENAME COLUMN PACKINGUNIT_ TO PACKINGUNIT"},
      // The index names another column: its entries no longer hold the
      // table's rows, and list 18 would read as empty.
      {"an index without its rows",
       "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql='CREATE INDEX X_PARTNOTREENODE_NODE ON "
       "X_PARTNOTREENODE (PARTNO_)' WHERE name='X_PARTNOTREENODE_NODE'"},
      {"a damaged header", ""},
  };
  const std::string traced = "The catalogue database " + Catalogue() + " cannot be read: ";
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    const std::string built = installation_.Path("built.sqlite");
    fs::copy_file(sound, built, fs::copy_options::overwrite_existing);
    if (d.sql.empty()) Garble(built, 16, 84);
    else ASSERT_TRUE(xqel::test::Exec(built, d.sql));
    const std::size_t before = Count(server_->Output(), traced);
    PutInPlace(built);
    // The page that first uses it has it checked; the check traces its finding.
    Get("xR=QEL3WebListViewV1&CurrentNode=18&xL=ENGB");
    ASSERT_TRUE(WaitForOutput(traced, before)) << server_->Output();
    ExpectEveryPageSaysItCannotBeRead(d.what);
    fs::copy_file(sound, built, fs::copy_options::overwrite_existing);
    PutInPlace(built);
    ExpectEveryPageServed(std::string(d.what) + " put back");
  }
  EXPECT_TRUE(Contains(server_->Output(), traced + "no such table: X_PRODUCTSTRINGS"));
  EXPECT_TRUE(Contains(server_->Output(), traced + "no such column: X_PARTS.PACKINGUNIT_"));
  EXPECT_TRUE(Contains(server_->Output(), "missing from index X_PARTNOTREENODE_NODE"));
}

// A catalogue in WAL mode with another database's log beside it reads as that
// database: said in words; without the log it is served again.
TEST_F(UnreadableDatabasesTest, AnotherDatabasesLogBesideAWalCatalogueIsSaid) {
  const std::string sound = installation_.Path("sound.sqlite");
  fs::copy_file(Catalogue(), sound);
  ASSERT_TRUE(xqel::test::Exec(Catalogue(), "PRAGMA journal_mode=WAL"));
  // The other database's writer keeps its log until it ends.
  const std::string other = installation_.Path("other.sqlite");
  {
    SqliteShell writer(other);
    writer.Run("PRAGMA page_size=" + xqel::test::SqliteShell::Once(Catalogue(), "PRAGMA page_size").substr(0, 5) +
               "; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE T (X); "
               "INSERT INTO T SELECT randomblob(3000) FROM (WITH RECURSIVE C(I) AS (SELECT 1 UNION ALL SELECT I + 1 "
               "FROM C WHERE I < 50) SELECT I FROM C)");
    fs::copy_file(other + "-wal", Catalogue() + "-wal", fs::copy_options::overwrite_existing);
  }
  fs::remove(Catalogue() + "-shm");
  StartServer();
  NewSession();
  ExpectEveryPageSaysItCannotBeRead("another database's log");
  const std::string built = installation_.Path("built.sqlite");
  fs::copy_file(sound, built);
  fs::remove(Catalogue() + "-wal");
  fs::remove(Catalogue() + "-shm");
  PutInPlace(built);
  ExpectEveryPageServed("the log gone");
}

// The user's databases, each damaged three ways while the server is stopped:
// the pages that need it say so naming it (never an empty basket, no
// favourites or missing prices as if that were so) and the file keeps every
// byte; the price copy, which holds nothing of the user's own, is set aside
// as it was and made anew, and its pages show prices.
TEST_F(UnreadableDatabasesTest, AUserDatabaseThatCannotBeReadIsSaidAndKept) {
  StartServer();
  NewSession();
  // Every copy made (the start makes them) and filled with a visit.
  ASSERT_EQ(Get("xR=QEL3WebDetailViewV1&PartNo=1530101&xU=Anna&xP=anna&xL=ENGB").status, 200);
  server_->Signal(SIGTERM);
  WaitServing(*server_);
  const struct {
    const char* file;
    std::vector<std::string> pages;  // each answered after a log-in as Anna
  } databases[] = {
      {"QEL3UserBaskets.sqlite", {"xR=QEL3WebShopV1", "xR=QEL3WebShopListV1"}},
      {"xQELKernel.sqlite", {"xR=QEL3WebStartPageV1", "xR=QEL3WebMainV1&NodeId=18"}},
      {"QEL3UserParts.sqlite", {"xR=QEL3WebFavoritesV1&Compute=true", "xR=QEL3WebDetailViewV1&PartNo=1530101"}},
      {"QEL3UserPrices.sqlite", {"xR=QEL3WebDetailViewV1&PartNo=1530101", "xR=QEL3WebListViewV1&CurrentNode=3"}},
  };
  for (const auto& db : databases) {
    const std::string file = installation_.Path(std::string("user/db/") + db.file);
    const std::string kept = installation_.Path(std::string("kept-") + db.file);
    fs::copy_file(file, kept, fs::copy_options::overwrite_existing);
    for (const char* how : {"text", "a damaged header", "cut short"}) {
      SCOPED_TRACE(std::string(db.file) + ", " + how);
      fs::copy_file(kept, file, fs::copy_options::overwrite_existing);
      fs::remove(file + "-wal");
      fs::remove(file + "-shm");
      if (std::string(how) == "text") {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << "This is a text, not a database.\n";
      } else if (std::string(how) == "a damaged header") {
        Garble(file, 0, 100);
      } else {
        fs::resize_file(file, fs::file_size(file) / 2);
      }
      const std::string damaged = ReadFile(file);
      StartServer();
      NewSession();
      const bool prices = std::string(db.file) == "QEL3UserPrices.sqlite";
      for (const std::string& page : db.pages) {
        for (const std::string lang : {"ENGB", "DE"}) {
          const HttpReply r = Get(page + "&xU=Anna&xP=anna&xL=" + lang);
          const std::string label = page + " " + lang + ": ";
          EXPECT_NE(r.status, 500) << label;
          EXPECT_FALSE(Contains(r.body, "SQL error")) << label;
          EXPECT_FALSE(Contains(r.body, installation_.Root())) << label;
          if (prices) {
            EXPECT_EQ(r.status, 200) << label << r.body.substr(0, 1500);
            EXPECT_TRUE(Contains(r.body, "268,61")) << label;
          } else {
            EXPECT_EQ(r.status, 503) << label << r.body.substr(0, 1500);
            EXPECT_TRUE(Contains(r.body, Words(lang, "MSG_USERDATABASEUNREADABLE", db.file)))
                << label << r.body.substr(0, 1500);
            for (const char* claim : {"You have no favourites", "noch keine Favoriten", "basket-empty"})
              EXPECT_FALSE(Contains(r.body, claim)) << label << claim;
          }
        }
      }
      server_->Signal(SIGTERM);
      WaitServing(*server_);
      if (!prices) {
        EXPECT_TRUE(ReadFile(file) == damaged) << "the damaged file was written";
        continue;
      }
      // Set aside byte for byte, and traced.
      std::string aside;
      for (const auto& entry : fs::directory_iterator(installation_.Path("user/db"))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(std::string(db.file) + ".unreadable-", 0) == 0 && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos && ReadFile(entry.path().string()) == damaged)
          aside = entry.path().string();
      }
      EXPECT_FALSE(aside.empty()) << "no copy set aside as it was";
      EXPECT_TRUE(Contains(server_->Output(), "is set aside as " + aside)) << server_->Output();
    }
    fs::copy_file(kept, file, fs::copy_options::overwrite_existing);
    fs::remove(file + "-wal");
    fs::remove(file + "-shm");
  }
}

// The baskets replaced by a text while the server runs, its log of pages
// not yet copied into the file gone with it: the page says so, and neither
// the page run nor the stop copies the old logged pages into the text.
TEST_F(UnreadableDatabasesTest, AUserDatabaseDamagedWhileServedTakesNoLoggedPages) {
  StartServer();
  NewSession();
  ASSERT_EQ(Get("xR=QEL3WebShopV1&xU=Anna&xP=anna&xL=ENGB").status, 200);
  const std::string file = installation_.Path("user/db/QEL3UserBaskets.sqlite");
  std::error_code ec;
  ASSERT_GT(fs::file_size(file + "-wal", ec), 0u) << "no logged pages to keep out";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "This is a text, not a database.\n";
  fs::remove(file + "-wal");
  fs::remove(file + "-shm");
  const std::string damaged = ReadFile(file);
  // A handle kept open still reads the pages it logged; one opened anew says
  // that the file cannot be read. Neither writes into it.
  for (const char* page : {"xR=QEL3WebShopV1&xU=Anna&xP=anna&xL=ENGB", "xR=QEL3WebShopListV1&xU=Anna&xP=anna"}) {
    const HttpReply r = Get(page);
    EXPECT_TRUE(r.status == 200 || r.status == 503) << page << ": " << r.body.substr(0, 1500);
    if (r.status == 503) {
      EXPECT_TRUE(Contains(r.body, Words("ENGB", "MSG_USERDATABASEUNREADABLE", "QEL3UserBaskets.sqlite")));
    }
    EXPECT_TRUE(ReadFile(file) == damaged) << page << ": the page run wrote into the damaged file";
  }
  server_->Signal(SIGTERM);
  WaitServing(*server_);
  EXPECT_TRUE(ReadFile(file) == damaged) << "the stop wrote into the damaged file";
}

// Another program reads the baskets in rollback mode while the server
// starts: the start traces that the database is not switched and why; the
// first add once the reader is gone switches it, and another program's write
// then keeps no basket page waiting.
TEST_F(UnreadableDatabasesTest, TheWalSwitchAReaderKeepsOutAtTheStartIsTracedAndMadeAtTheFirstWrite) {
  StartServer();
  server_->Signal(SIGTERM);
  WaitServing(*server_);
  const std::string baskets = installation_.Path("user/db/QEL3UserBaskets.sqlite");
  EXPECT_EQ(SqliteShell::Once(baskets, "PRAGMA journal_mode=DELETE"), "delete\n");
  SqliteShell reader(baskets);
  reader.Run("BEGIN; SELECT COUNT(*) FROM U_WEBSHOP");
  StartServer();
  EXPECT_TRUE(Contains(server_->Output(), "The database " + baskets + " is not in WAL mode (database is locked): it "
                                          "is switched at its first write"))
      << server_->Output();
  NewSession();
  // The catalogue is served meanwhile (the header's count of the basket is left out).
  EXPECT_EQ(Get("xR=QEL3WebListViewV1&CurrentNode=18&xL=ENGB").status, 200);
  reader.Run("COMMIT");
  reader.Close();
  EXPECT_EQ(Get("xR=QEL3WebShopV1&WantedOperation=AddPartNo&PartNo=3710101&xL=ENGB").status, 200);
  EXPECT_EQ(SqliteShell::Once(baskets, "PRAGMA journal_mode"), "wal\n");
  EXPECT_TRUE(Contains(server_->Output(), "The database " + baskets + " is in WAL mode now")) << server_->Output();
  SqliteShell writer(baskets);
  writer.Run("BEGIN EXCLUSIVE; UPDATE U_WEBSHOP SET REMARK_ = REMARK_");
  // In rollback mode the writer would keep the page out, and it would answer 423.
  const HttpReply r = Get("xR=QEL3WebShopV1&xL=ENGB");
  EXPECT_EQ(r.status, 200) << r.body.substr(0, 1500);
  EXPECT_TRUE(Contains(r.body, "data-part-no=\"3710101\"")) << r.body.substr(0, 1500);
  writer.Run("COMMIT");
}

// The folder of the user's databases cannot be written: every page says so
// naming the folder (never its path) and the trace says why; the
// installation's own files are served; once the folder may be written, the
// pages come back without a restart.
TEST_F(UnreadableDatabasesTest, AUserFolderThatCannotBeWrittenIsSaidOnEveryPage) {
  StartServer();
  NewSession();
  ASSERT_EQ(Get("xR=QEL3WebShopV1&xL=ENGB").status, 200);
  server_->Signal(SIGTERM);
  WaitServing(*server_);
  for (const auto& entry : fs::directory_iterator(installation_.Path("user/db")))
    if (entry.path().string().ends_with("-shm") || entry.path().string().ends_with("-wal")) fs::remove(entry.path());
  ShutFolder shut(installation_.Path("user/db"));
  if (!shut.Shut()) GTEST_SKIP() << "this file system keeps no folder shut";
  StartServer();
  EXPECT_TRUE(Contains(server_->Output(), "xQELKernel.sqlite cannot be used")) << server_->Output();
  cookie_.clear();
  for (const std::string lang : {"ENGB", "DE"})
    for (const char* page : {"xR=QEL3WebStartPageV1", "xR=QEL3WebMainV1&NodeId=18", "xR=QEL3WebShopV1",
                             "xR=QEL3WebDetailViewV1&PartNo=1530101"}) {
      const std::string label = std::string(page) + " " + lang + ": ";
      const HttpReply r = Get(std::string(page) + "&xL=" + lang);
      EXPECT_EQ(r.status, 503) << label << r.body.substr(0, 1500);
      EXPECT_TRUE(Contains(r.body, Words(lang, "MSG_USERFOLDERREADONLY", "db"))) << label << r.body.substr(0, 1500);
      EXPECT_FALSE(Contains(r.body, installation_.Root())) << label;
      EXPECT_FALSE(Contains(r.body, "SQL error")) << label;
    }
  EXPECT_EQ(xqel::test::HttpRequest(port_, "GET", "/xQEL/css/xQEL.css").status, 200);
  shut.Open();
  NewSession();
  EXPECT_EQ(Get("xR=QEL3WebMainV1&NodeId=18&xL=ENGB").status, 200);
  EXPECT_EQ(Get("xR=QEL3WebShopV1&xL=ENGB").status, 200);
}

}  // namespace
