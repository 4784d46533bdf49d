#include <stdlib.h>

#include <filesystem>
#include <set>

#include "framework/Folders.h"
#include "framework/PathInside.h"
#include "framework/Session.h"
#include "framework/DatabaseBusy.h"
#include "framework/ValueCipher.h"
#include "tests/windows/DamagedDatabase.h"
#include "tests/windows/GridFixture.h"
#include "windows/grid/GridCache.h"

using xqel::test::GridFixture;
using namespace xqel::windows;

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;
using xqel::Execute;

class GridData : public GridFixture {
 protected:
  std::vector<std::map<std::string, std::string>> AskRows(const Units& extra, const std::string& language = "DE") {
    Units units = {{"DBServiceRequest", "_GetDataAsXML"}, {"UseShortFieldNames", "-1"}};
    units.insert(units.end(), extra.begin(), extra.end());
    TxQELApplicationConnection answer;
    Call("xQELLIBDBGridV1", Request(units, language), answer);
    EXPECT_FALSE(answer.Get_ErrHas()) << answer.Get_Err().Text;
    return Rows(answer);
  }
  static const std::map<std::string, std::string>* RowOf(const std::vector<std::map<std::string, std::string>>& rows,
                                                         const std::string& partNo) {
    for (const auto& r : rows)
      if (r.count("F1") && r.at("F1") == partNo) return &r;
    return nullptr;
  }
};

}  // namespace

TEST_F(GridData, RowsCarryShortNamesPricesAndTheCacheIsReadTheSecondTime) {
  SetPrice("2630101", 12.5);
  Execute(TxQELDataConnection("QEL3UserPrices"), "UPDATE U_PROPR SET XVK_ = 1 WHERE PARTNO_ = '2630102'");
  Execute(TxQELDataConnection("QEL3UserPrices"), "UPDATE U_PROPR SET VK_ = -2 WHERE PARTNO_ = '3710101'");
  auto rows = AskRows({{"Prices", "1"}, {"CustNo", "1"}});
  ASSERT_GT(rows.size(), 50u);
  const auto* r = RowOf(rows, "2630101");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->at("F15"), "1250");
  EXPECT_EQ(r->at("F16"), "12,50");
  EXPECT_FALSE(r->at("F2").empty());
  EXPECT_FALSE(r->at("F3").empty());
  // An excluded price is no price; a price of -2 is shown as on request.
  EXPECT_EQ(RowOf(rows, "2630102")->at("F15"), "-1");
  EXPECT_EQ(RowOf(rows, "2630102")->at("F16"), "");
  EXPECT_EQ(RowOf(rows, "3710101")->at("F15"), "-2");
  EXPECT_NE(RowOf(rows, "3710101")->at("F16"), "");
  // Every short name F1 to F36 the set declares, none of F19 to F27 or F30.
  for (const char* f : {"F1", "F2", "F3", "F4", "F5", "F29", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F15",
                        "F16", "F17", "F18", "F13", "F14", "F33", "F34", "F31", "F32", "F36", "F28", "F35"})
    EXPECT_TRUE(r->count(f)) << f;
  for (const char* f : {"F19", "F27", "F30"}) EXPECT_FALSE(r->count(f)) << f;
  EXPECT_EQ(RowOf(rows, "1530101")->at("F18"), "ANNA-ZYL-8");
  EXPECT_TRUE(LastGridFill().Rebuilt);
  std::string cache = LastGridFill().CacheFile;
  EXPECT_NE(cache.find("xQELLIB__00011DE.BINC"), std::string::npos) << cache;
  ASSERT_TRUE(std::filesystem::exists(cache));

  // The second call reads the cache file: a catalog change is not seen.
  Execute(Catalog(), "UPDATE X_PARTS SET TYPE_ = 'CHANGED' WHERE PARTNO_ = '2630101'");
  auto again = AskRows({{"Prices", "1"}, {"CustNo", "1"}});
  EXPECT_FALSE(LastGridFill().Rebuilt);
  EXPECT_EQ(LastGridFill().CacheFile, cache);
  EXPECT_EQ(again.size(), rows.size());
  EXPECT_NE(RowOf(again, "2630101")->at("F2"), "CHANGED");
}

TEST_F(GridData, ChangedCustomerNumbersRebuildAndTheCacheKeepsTheWholeList) {
  // The wait message shows for each rebuild and goes again after it.
  std::vector<std::string> waits;
  SetGridWaitMessage({[&](const std::string& text) { waits.push_back(text); }, [&] { waits.push_back("-"); }});
  AskRows({{"CustNo", "1"}});
  ASSERT_TRUE(LastGridFill().Rebuilt);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_FALSE(waits[0].empty());
  EXPECT_EQ(waits[1], "-");
  AskRows({{"CustNo", "1"}});
  EXPECT_EQ(waits.size(), 2u);  // read from the cache: no message
  SetGridWaitMessage({});
  // A part with more than 255 characters of customer numbers.
  for (int i = 0; i < 30; ++i)
    Execute(TxQELDataConnection("QEL3UserParts"), "INSERT INTO U_PROKT VALUES (?, '1530102', '', '', '')",
            {"LONG-CUSTOMER-NUMBER-" + std::to_string(100 + i)});
  Touch("QEL3UserParts", 3600);
  auto rows = AskRows({{"CustNo", "1"}});
  EXPECT_TRUE(LastGridFill().Rebuilt);
  std::string f18 = RowOf(rows, "1530102")->at("F18");
  EXPECT_EQ(f18.size(), 255u);
  EXPECT_EQ(f18.rfind("LONG-CUSTOMER-NUMBER-100@?#", 0), 0u);

  // A new process with the same sources: the cache stays, long list and all.
  ResetGridCacheState();
  AskRows({{"CustNo", "1"}});
  EXPECT_FALSE(LastGridFill().Rebuilt);

  // A new process after a change of the numbers: rebuilt.
  ResetGridCacheState();
  Execute(TxQELDataConnection("QEL3UserParts"), "DELETE FROM U_PROKT WHERE CUSTNO_ = 'LONG-CUSTOMER-NUMBER-129'");
  Touch("QEL3UserParts", 7200);
  AskRows({{"CustNo", "1"}});
  EXPECT_TRUE(LastGridFill().Rebuilt);
}

TEST_F(GridData, SymbolFilterAndPricesRefusedByTheProfile) {
  xqel::test::KernelProfile()["shpAllowPriceRequest"] = "0";
  auto rows = AskRows({{"Prices", "1"}});
  ASSERT_FALSE(rows.empty());
  EXPECT_FALSE(rows.front().count("F15"));
  auto none = AskRows({{"FilterName", "NOSYMBOLE"}, {"Symbol", "X"}});
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(LastGridFill().Filter, "(F8=NULL) AND (F8='X')");
  EXPECT_EQ(SymbolFilterText("SYMBOLE", "", "F8"), "F8<>NULL");
}

TEST_F(GridData, UserPartsPriceOnRequestAndTheSymbolComparedExactly) {
  std::string folder = xQELGetUserDir(false);
  if (folder.empty()) folder = xQELGetApplicationsBinDefaultTablesDir();
  std::filesystem::create_directories(folder + "/ADO");
  xqel::AliasSet("AddParts", folder + "/ADO/QEL3UserAddParts_2K.mdb");
  xqel::ExecuteScript(TxQELDataConnection("AddParts"),
                "CREATE TABLE U_ADDPARTS (PARTNO_ TEXT, TYPE_ TEXT, VK_ TEXT, SYM_ TEXT);"
                "INSERT INTO U_ADDPARTS VALUES ('U1', 'ABC-12', '-2', 'Sx'), ('U2', 'ABC-13', '3.5', 'SX')");
  xQELADODisconnectThread();
  auto rows = AskRows({{"Prices", "1"}, {"UserMode", "0"}});
  ASSERT_TRUE(RowOf(rows, "U1") && RowOf(rows, "U2"));
  EXPECT_EQ(RowOf(rows, "U1")->at("F15"), "-2");
  EXPECT_EQ(RowOf(rows, "U1")->at("F16"), "auf Anfrage");
  EXPECT_NE(RowOf(rows, "U2")->at("F16"), "auf Anfrage");
  // The symbol matches exactly: "Sx" is not "SX".
  auto bySymbol = AskRows({{"UserMode", "0"}, {"Symbol", "SX"}});
  ASSERT_EQ(bySymbol.size(), 1u);
  EXPECT_EQ(bySymbol[0].at("F1"), "U2");
}

TEST_F(GridData, AServerKernelBuildsForTheRequestAndWritesNoCache) {
  namespace fs = std::filesystem;
  xQELKernelDBIsDesktop_Set(false);
  EXPECT_FALSE(AskRows({}).empty());
  const TGridFillReport first = LastGridFill();
  EXPECT_TRUE(first.Rebuilt);
  fs::path path(first.CacheFile);
  EXPECT_EQ(path.parent_path().string(), xQELGetTraceDir());
  EXPECT_EQ(path.extension().string(), ".XML");
  EXPECT_EQ(path.stem().string().size(), 33u);
  // The next request of the process takes the remembered name; nobody wrote
  // that file, so the rows are built again rather than left empty.
  EXPECT_FALSE(AskRows({}).empty());
  EXPECT_TRUE(LastGridFill().Rebuilt);
  EXPECT_EQ(LastGridFill().CacheFile, first.CacheFile);
  xQELKernelDBIsDesktop_Set(true);
  for (const auto& e : fs::recursive_directory_iterator(inst_.Path("")))
    EXPECT_NE(e.path().extension().string(), ".BINC") << e.path();
  EXPECT_FALSE(fs::exists(path));
}

TEST(GridStatement, DialectsChooseTheTextTablesAndTheParentheses) {
  struct Case {
    int dialect;
    const char* from;
    const char* designation;  // BNN (so VN and BTX)
  } cases[] = {
      {1, "FROM (((((((((((((((X_PARTS P\r\n", "LEFT JOIN X_PRODUCTSTRINGS PS ON"},
      {2, "FROM (((((((((((((((X_PARTS P\r\n", "LEFT JOIN P_PRODUCTSTRINGS_S PS ON"},
      {3, "FROM X_PARTS P\r\n", "LEFT JOIN P_PRODUCTSTRINGS_S PS ON"},
  };
  for (const auto& c : cases) {
    std::string sql = BuildGridSQL("1", "0", "DE", c.dialect, true).sql;
    EXPECT_NE(sql.find(c.from), std::string::npos) << c.dialect << sql;
    EXPECT_NE(sql.find(c.designation), std::string::npos) << c.dialect;
    // STX texts stay in X_PRODUCTSTRINGS in every dialect.
    EXPECT_NE(sql.find("LEFT JOIN X_PRODUCTSTRINGS PS3 ON"), std::string::npos) << c.dialect;
    const bool nested = c.dialect != 3;
    EXPECT_EQ(sql.find("'SYM'))") != std::string::npos, nested) << c.dialect;
    EXPECT_EQ(std::count(sql.begin(), sql.end(), '('), std::count(sql.begin(), sql.end(), ')')) << c.dialect;
  }
}

TEST_F(GridData, EachCacheNameHasItsOwnFileAndOutputStaysInOwnFolders) {
  SetPrice("2630101", 12.5);
  // A name with fewer columns comes first: a file with more may serve it when it is there already.
  struct Ask {
    Units units;
    std::string language;
    bool priced, custNo;
  } asks[] = {
      {{{"Prices", "0"}}, "DE", false, false},
      {{{"Prices", "1"}}, "DE", true, false},
      {{{"Prices", "0"}}, "ENGB", false, false},
      {{{"Prices", "0"}, {"CustNo", "1"}}, "DE", false, true},
  };
  // Twice round, so that the second round reads what the first wrote.
  std::set<std::string> files;
  for (int round = 0; round < 2; ++round) {
    for (const auto& a : asks) {
      auto rows = AskRows(a.units, a.language);
      std::string what = a.language + " prices " + a.units.front().second + (a.custNo ? " custno" : "");
      ASSERT_FALSE(rows.empty()) << what;
      const auto* r = RowOf(rows, "2630101");
      ASSERT_NE(r, nullptr) << what;
      EXPECT_EQ(r->count("F15") > 0 && r->at("F15") == "1250", a.priced) << what;
      const auto* anna = RowOf(rows, "1530101");
      EXPECT_EQ(anna->count("F18") > 0 && anna->at("F18") == "ANNA-ZYL-8", a.custNo) << what;
      std::string cache = LastGridFill().CacheFile;
      EXPECT_NE(cache.find(a.language + ".BINC"), std::string::npos) << what << ": " << cache;
      if (round == 0) {
        EXPECT_TRUE(files.insert(cache).second) << what << " shares " << cache;
      } else {
        EXPECT_TRUE(files.count(cache)) << what << ": " << cache;
      }
    }
  }

  // A folder of the user is taken; one elsewhere is not written to.
  namespace fs = std::filesystem;
  std::string own = xQELGetUserDir(true) + "/gridcache";
  fs::create_directories(own);
  AskRows({{"Prices", "0"}, {"ForceOutputToDirectory", own}});
  EXPECT_TRUE(JPathIsInside(own, LastGridFill().CacheFile)) << LastGridFill().CacheFile;
  std::string elsewhere = (fs::temp_directory_path() / "xqel-grid-XXXXXX").string();
  ASSERT_NE(::mkdtemp(elsewhere.data()), nullptr);
  AskRows({{"Prices", "0"}, {"ForceOutputToDirectory", elsewhere}});
  EXPECT_FALSE(JPathIsInside(elsewhere, LastGridFill().CacheFile)) << LastGridFill().CacheFile;
  EXPECT_TRUE(fs::is_empty(elsewhere));
  fs::remove_all(elsewhere);
}

// The stand-in kernel, naming the request's user as the test says.
std::string& GridUser() {
  static std::string user;
  return user;
}
void KernelOfUser(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  if (c.XML_Read_ApplicationUnitWStr("GlobalServiceRequest") != "GetUserID")
    return xqel::test::StandInKernel(request, answer);
  TxQELApplicationConnection out;
  out.XML_Write_ApplicationUnitWStr("UserID", GridUser());
  out.XML_Write_ApplicationUnitInt("ProfileErrCode", 0);
  answer = out.XML_Write_AsWideString();
}

TEST_F(GridData, UsersOfOneProcessGetTheirOwnCacheFilesAndRows) {
  xqel::RegisterServiceEntry("QEL3KernelV1", &KernelOfUser);
  // Each user's profile names a price database of its own.
  xqel::AliasSet("BertPrices", inst_.Path("user/ado/BertPrices.sqlite"));
  xqel::ExecuteScript(TxQELDataConnection("BertPrices"), xqel::test::SampleSql("QEL3UserPrices"));
  Execute(TxQELDataConnection("BertPrices"), "UPDATE U_PROPR SET VK_ = 20 WHERE PARTNO_ = '2630101'");
  SetPrice("2630101", 12.5);
  struct Ask {
    const char* user;
    const char* prices;
    const char* shown;
  } asks[] = {{"anna", "QEL3UserPrices", "1250"}, {"bert", "BertPrices", "2000"}};
  // Twice round: the second round reads the files the first wrote.
  std::set<std::string> files;
  for (int round = 0; round < 2; ++round) {
    for (const auto& a : asks) {
      GridUser() = a.user;
      xqel::test::KernelProfile()["shpPriceAlias"] = a.prices;
      auto rows = AskRows({{"Prices", "1"}});
      const auto* r = RowOf(rows, "2630101");
      ASSERT_NE(r, nullptr) << a.user;
      EXPECT_EQ(r->at("F15"), a.shown) << a.user << " round " << round;
      const std::string cache = LastGridFill().CacheFile;
      EXPECT_NE(cache.find(std::string("xQELLIB_") + a.user + "_"), std::string::npos) << cache;
      if (round == 0) EXPECT_TRUE(files.insert(cache).second) << a.user << " shares " << cache;
      else EXPECT_TRUE(files.count(cache)) << a.user << ": " << cache;
    }
  }
  GridUser().clear();
}

TEST_F(GridData, EncipheredPricesAreDecodedWhenTheServiceSaysSo) {
  inst_.WriteFile("settings/xQELLIBDBGridV1.xml", "<xQELSettings><WithEncryptedPrice>True</WithEncryptedPrice></xQELSettings>");
  inst_.WriteFile("settings/QEL3DatShopPricingV1.xml", "<xQELSettings><EncryptedPriceKey>grid-key</EncryptedPriceKey></xQELSettings>");
  const xqel::TxQELValueCipher cipher("grid-key", "test");
  Execute(TxQELDataConnection("QEL3UserPrices"), "UPDATE U_PROPR SET VK_ = ?, XVK_ = ?", {cipher.EncodeDouble(12.5), ""});
  Execute(TxQELDataConnection("QEL3UserPrices"), "UPDATE U_PROPR SET XVK_ = ? WHERE PARTNO_ = '2630102'",
          {cipher.EncodeDouble(1)});
  auto rows = AskRows({{"Prices", "1"}});
  ASSERT_NE(RowOf(rows, "2630101"), nullptr);
  EXPECT_EQ(RowOf(rows, "2630101")->at("F15"), "1250");
  EXPECT_EQ(RowOf(rows, "2630101")->at("F16"), "12,50");
  EXPECT_EQ(RowOf(rows, "2630102")->at("F15"), "-1");  // a price per length: no price of its own
}

TEST(GridCacheFiles, NamesVariantsAndFallback) {
  EXPECT_EQ(CacheFileName("7", "3", "1", "2", true, false, "ENGB"), "xQELLIB_7_31210ENGB.BINC");
  xqel::test::TempInstallation inst;
  namespace fs = std::filesystem;
  std::string folder = inst.Path("cache");
  fs::create_directories(folder);
  std::string catalog = inst.Path("cat.sqlite");
  inst.WriteFile("cat.sqlite", "x");
  fs::last_write_time(catalog, fs::file_time_type::clock::now() - std::chrono::hours(2));
  // Both options off and only the "11" file present and fresh: that file.
  inst.WriteFile("cache/B_11DE.BINC", "");
  TCacheChecks checks;
  checks.Sources.Catalog = catalog;
  auto choice = SelectCacheVariant(folder, "B_", false, false, "DE.BINC", false, checks);
  EXPECT_FALSE(choice.Rebuild);
  EXPECT_EQ(fs::path(choice.Path).filename(), "B_11DE.BINC");
  // A file older than the catalog is not valid.
  fs::last_write_time(folder + "/B_11DE.BINC", fs::file_time_type::clock::now() - std::chrono::hours(3));
  choice = SelectCacheVariant(folder, "B_", false, false, "DE.BINC", false, checks);
  EXPECT_TRUE(choice.Rebuild);
  EXPECT_EQ(fs::path(choice.Path).filename(), "B_00DE.BINC");
  // The reader's fallback: 00 -> 01 -> 11.
  inst.WriteFile("cache/B_11DE.BINC", "");
  EXPECT_EQ(fs::path(CacheFileFallback(folder + "/B_00DE.BINC")).filename(), "B_11DE.BINC");
  inst.WriteFile("cache/B_01DE.BINC", "");
  EXPECT_EQ(fs::path(CacheFileFallback(folder + "/B_00DE.BINC")).filename(), "B_01DE.BINC");
}

// The user's parts database that cannot be read while the grid data are
// built with customer part numbers: the request fails in the page's words and
// no cache file is written (one without the numbers would keep the loss after
// the file is mended, and after a restart). With the sound file back the
// numbers are there, and cached.
TEST_F(GridData, AFailedReadOfTheCustomerNumbersBuildsNoCacheFile) {
  using xqel::test::EDamage;
  auto cacheFiles = [this] {
    std::set<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(inst_.Root()))
      if (e.path().extension() == ".BINC") files.insert(e.path().string());
    return files;
  };
  const std::string file = TxQELDataConnection("QEL3UserParts").DatabaseFile();
  for (const auto& [damage, table] : {std::pair{EDamage::Garbage, ""}, std::pair{EDamage::TableDropped, "U_PROKT"}}) {
    SCOPED_TRACE(DamageName(damage));
    ResetGridCacheState();
    for (const auto& f : cacheFiles()) std::filesystem::remove(f);
    xqel::test::TDamagedDatabase damaged(file);
    damaged.Damage(damage, table);
    xqel::DisconnectThread();
    TxQELApplicationConnection answer;
    Call("xQELLIBDBGridV1", Request({{"DBServiceRequest", "_GetDataAsXML"}, {"UseShortFieldNames", "-1"},
                                     {"CustNo", "1"}}, "DE"),
         answer);
    ASSERT_TRUE(answer.Get_ErrHas());
    if (damage == EDamage::Garbage) {
      EXPECT_EQ(answer.Get_Err().Code, xqel::kErrDatabaseUnreadable);
      EXPECT_EQ(answer.Get_Err().Text, xqel::DatabaseUnreadableMessage("DE", file));
    } else {
      EXPECT_NE(answer.Get_Err().Text.find(table), std::string::npos) << answer.Get_Err().Text;
    }
    EXPECT_EQ(cacheFiles(), std::set<std::string>{});
    damaged.PutBack();
    auto rows = AskRows({{"CustNo", "1"}});
    EXPECT_TRUE(LastGridFill().Rebuilt);
    ASSERT_NE(RowOf(rows, "1530101"), nullptr);
    EXPECT_EQ(RowOf(rows, "1530101")->at("F18"), "ANNA-ZYL-8");
    EXPECT_EQ(cacheFiles().size(), 1u);
  }
}
