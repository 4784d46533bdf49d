// The sample catalog with the user's price and parts databases, a private
// registry, the window services and a stand-in order dialog that answers
// without a window (and cancels the parts a test names).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/Application.h"
#include "platform/Registry.h"
#include "platform/Runtime.h"
#include "shop/data/ShopDataServices.h"
#include "tests/catalog/SampleCatalog.h"
#include "windows/Register.h"
#include "windows/grid/GridDataService.h"
#include "windows/grid/GridWindow.h"

namespace xqel::test {

// The windows' tests without a display run on Qt's off-screen platform with a
// screen of 1280 x 1024, as the virtual display of the screenshot tests has
// (the platform's own screen, 800 x 600, is smaller than the grid window).
// Under a display (XQEL_SCREENSHOT_DIR set) the display's platform is used.
inline void StartTestApplication() {
  if (std::getenv("XQEL_SCREENSHOT_DIR")) {
    platform::EnsureApplication();
    return;
  }
  static const std::string config = [] {
    auto path = std::filesystem::temp_directory_path() / ("xqel-offscreen-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
                           R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    static struct Remove {
      std::filesystem::path p;
      ~Remove() {
        std::error_code ec;
        std::filesystem::remove(p, ec);
      }
    } remove{path};
    return path.string();
  }();
  static std::string platformArg = "offscreen:configfile=" + config;
  static char program[] = "windows_tests", option[] = "-platform";
  static char* argv[] = {program, option, platformArg.data(), nullptr};
  static int argc = 3;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  platform::InitApplication(argc, argv);
}

inline std::set<std::string>& CancelledParts() {
  static std::set<std::string> parts;
  return parts;
}
inline std::vector<std::string>& OrderDialogCalls() {
  static std::vector<std::string> calls;
  return calls;
}

inline void StandInOrderDialog(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  std::string part = c.XML_Read_ApplicationUnitWStr("PartNo");
  OrderDialogCalls().push_back(part);
  TxQELApplicationConnection out;
  if (CancelledParts().count(part)) {
    out.XML_Write_ApplicationUnitWStr("ErrCode", "0");
  } else {
    out.XML_Write_ApplicationUnitWStr("ErrCode", "1");
    out.XML_Write_ApplicationUnitWStr("PartNo", part);
    out.XML_Write_ApplicationUnitWStr("Quantity", c.XML_Read_ApplicationUnitWStr("Quantity"));
    out.XML_Write_ApplicationUnitWStr("PackingUnit", "1");
    out.XML_Write_ApplicationUnitWStr("QuantityUnit", "pcs");
    out.XML_Write_ApplicationUnitWStr("Remarks", "");
    // A favourite added: a customer part number of its own, a new one.
    if (c.XML_Read_ApplicationUnitBoolean("AddToFavorites")) {
      out.XML_Write_ApplicationUnitWStr("CustNo", "FAV-" + part);
      out.XML_Write_ApplicationUnitWStr("AddToFavoritesStatus", " -1;");
    }
  }
  answer = out.XML_Write_AsWideString();
}

class GridFixture : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    for (const char* alias : {"QEL3UserPrices", "QEL3UserParts"}) {
      AliasSet(alias, inst_.Path(std::string("user/ado/") + alias + ".sqlite"));
      ExecuteScript(TxQELDataConnection(alias), SampleSql(alias));
    }
    AliasSet("xQELKernel", inst_.Path("data/tables/ado/xQELKernel.sqlite"));
    ExecuteScript(TxQELDataConnection("xQELKernel"), "CREATE TABLE IF NOT EXISTS T (A INTEGER)");
    platform::SetRegistryFolder(inst_.Path("config/registry"));
    std::filesystem::create_directories(inst_.Path("run"));
    std::filesystem::permissions(inst_.Path("run"), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    platform::SetRuntimeDir(inst_.Path("run"));
    RegisterWindowServices();
    // The order dialog reads the user's favourites through it.
    RegisterServiceEntry("QEL3DBFavoritesV1", &QEL3DBFavoritesV1_XML_Execute);
    RegisterServiceEntry("xQELLIBUIOrderDialogV1", &StandInOrderDialog);
    windows::ResetGridCacheState();
    KernelProfile()["shpAllowPriceRequest"] = "1";
    CancelledParts().clear();
    OrderDialogCalls().clear();
  }
  void TearDown() override {
    windows::SetGridWindowShownHook({});
    windows::ResetGridCacheState();
    platform::SetRegistryFolder("");
    platform::SetRuntimeDir("");
    SampleCatalog::TearDown();
  }

  // A part priced 12.50 (the sample's cheapest parts cost a few units).
  void SetPrice(const std::string& partNo, double price) {
    Execute(TxQELDataConnection("QEL3UserPrices"), "UPDATE U_PROPR SET VK_ = ? WHERE PARTNO_ = ?", {price, partNo});
  }
  // Moves a database file's time, as a change made a while later would.
  static void Touch(const std::string& alias, int seconds) {
    std::string file = TxQELDataConnection(alias).DatabaseFile();
    DisconnectThread();
    DatabasePoolClear();
    auto t = std::filesystem::last_write_time(file);
    std::filesystem::last_write_time(file, t + std::chrono::seconds(seconds));
  }
};

}  // namespace xqel::test
