// Times the main sizing page on cases it cannot size, on the sample catalog
// built into a throw-away installation: unreadable or impossible system
// parameters, drives the sizing tables do not know or cannot run, and a
// line without conductance. Each used to run into the engine's 30 s limit
// (or fail with an internal error); each is now answered with an error or a
// note. Prints each case's median and worst time and what the page answered.
//
//   xqel_sizing_guard_bench [runs per case, default 20]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "framework/Document.h"
#include "framework/Settings.h"
#include "sizing/Register.h"
#include "tests/catalog/SampleCatalog.h"

namespace {

using Clock = std::chrono::steady_clock;
using Units = std::vector<std::pair<std::string, std::string>>;

// The fixture's set-up and tear-down, outside a test.
class Catalog : public xqel::test::SampleCatalog {
 public:
  void TestBody() override {}
  void Start() {
    SetUp();
    RegisterSizingServices();
    for (const char* f : {"settings/xDimvalo.xml", "settings/DVCryptDBV1.xml", "DimvaloLogic.xQEL"})
      inst_.WriteFile(f, xqel::test::ReadFile(std::string(XQEL_SOURCE_DIR) + "/sample/install/" + f));
    inst_.WriteFile("settings/DVLDMainControl.xml",
                    "<xQELSettings><xDimvaloEngine>xDimvalo</xDimvaloEngine></xQELSettings>");
    xqel::SettingsCacheClear();
  }
  void Stop() { TearDown(); }
  using SampleCatalog::Call;
  using SampleCatalog::Request;
};

Units CylinderPage(Units more) {
  Units u = {{"WebCylinderType", "Double"}, {"SenderServiceName", "DVWebCylSelection"},
             {"Stroke_In", "0.1"},          {"MassLoad_In", "2"},
             {"Pressure_In", "600000"},     {"Time_In", "1"},
             {"CylPartNo", "1530105"}};
  for (auto& [n, v] : more) {
    bool replaced = false;
    for (auto& [n2, v2] : u)
      if (n2 == n) v2 = v, replaced = true;
    if (!replaced) u.emplace_back(n, v);
  }
  return u;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  Catalog catalog;
  catalog.Start();
  const std::pair<const char*, Units> cases[] = {
      {"Pressure_In NaN", CylinderPage({{"Pressure_In", "NaN"}})},
      {"Pressure_In Inf", CylinderPage({{"Pressure_In", "Inf"}})},
      {"Pressure_In 1e309", CylinderPage({{"Pressure_In", "1e309"}})},
      {"Pressure_In empty", CylinderPage({{"Pressure_In", ""}})},
      {"Pressure_In abc", CylinderPage({{"Pressure_In", "abc"}})},
      {"Pressure_In blanks", CylinderPage({{"Pressure_In", "   "}})},
      {"Pressure_In 0", CylinderPage({{"Pressure_In", "0"}})},
      {"cylinder unknown", CylinderPage({{"CylPartNo", "9999999"}})},
      {"valve unknown (50 kg in 0.1 s)", CylinderPage({{"Time_In", "0.1"}, {"MassLoad_In", "50"}})},
      {"reference: a usable case", CylinderPage({})},
  };
  std::printf("%-32s %10s %10s   %s\n", "case", "p50 ms", "max ms", "answer");
  for (const auto& [name, units] : cases) {
    const std::string request = Catalog::Request(units, "ENGB");
    std::vector<double> ms;
    std::string answer;
    for (int i = 0; i < runs; ++i) {
      TxQELApplicationConnection a;
      const auto t0 = Clock::now();
      Catalog::Call("DVWebMainControl", request, a);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (a.Get_ErrHas()) answer = "failure: " + a.Get_Err().Text;
      else if (auto n = a.XML_Read_ApplicationDOMNode("InputError/Message")) answer = n.Attr(xqel::kUnitValue);
      else if (auto t = a.XML_Read_ApplicationDOMNode("SimuException/TimeOutException/Message")) answer = "time-out";
      else answer = "sized; FCValveSearch=" + a.XML_Read_ApplicationUnitWStr("FCValveSearch");
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-32s %10.2f %10.2f   %s\n", name, ms[ms.size() / 2], ms.back(), answer.c_str());
  }
  catalog.Stop();
  return 0;
}
