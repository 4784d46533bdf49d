// Times the bulk part query and the anchoring on the sample catalog, built
// from the sample's SQL sources into a throw-away installation: a query of
// 1000 part numbers with every fact and the documents, the all-parts mode
// for the type, and a list of 100 texts to anchor. Prints p50 and p99.
//
//   xqel_periphery_bench [runs per kind, default 200]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "catalog/periphery/Register.h"
#include "tests/catalog/SampleCatalog.h"

namespace {

using Clock = std::chrono::steady_clock;

// The fixture's set-up and tear-down, outside a test.
class Catalog : public xqel::test::SampleCatalog {
 public:
  void TestBody() override {}
  void Start() {
    SetUp();
    xqel::AliasSet("CamosRun", inst_.Path("data/tables/ado/QEL3Run.sqlite"));
    RegisterCatalogPeripheryServices();
  }
  void Stop() { TearDown(); }
  using SampleCatalog::Request;
};

void Time(const char* name, int runs, const std::function<void()>& call) {
  call();  // statements prepared, pages cached
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-40s p50 %8.3f ms   p99 %8.3f ms\n", name, ms[ms.size() / 2], ms[ms.size() * 99 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  // The allocator settings of the server program.
  ::mallopt(M_ARENA_MAX, 4);
  ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  ::mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
  Catalog catalog;
  catalog.Start();

  std::vector<std::string> numbers;
  TxQELDataConnection db("QEL3Run");
  TxQELCustomDataSet parts;
  xqel::Query(db, "SELECT PARTNO_ FROM X_PARTS", {}, parts);
  for (const auto& r : parts.Rows()) numbers.push_back(r[0].AsString());
  std::string xml = "<query><defaults C=\"X\" K=\"X\" P=\"X\" A=\"X\" D=\"X\" PIC=\"X\" SIG=\"X\" SYM=\"X\" CTX=\"X\" "
                    "BNN=\"X\" ME=\"X\" STX=\"X\" PD=\"X\" T=\"X\"/><parts>";
  for (int i = 0; i < 1000; ++i)
    xml += "<part no=\"" + (i % 2 ? numbers[static_cast<std::size_t>(i) % numbers.size()] : "UNKNOWN" + std::to_string(i)) +
           "\"/>";
  xml += "</parts></query>";
  const std::string bulk = catalog.Request({{"xml", xml}}, "ENGB");
  const std::string all = catalog.Request({{"xml", "<query><defaults T=\"X\"/><parts all=\"X\"/></query>"}}, "ENGB");

  TxQELApplicationConnection list;
  list.Set_xQELLanguage("ENGB");
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i)
    texts.push_back("Operating pressure 1 to " + std::to_string(i) + " bar, magnetic piston for sensors, bore 32");
  list.XML_Write_ApplicationUnitWStrL("AnchorStringList", texts);
  const std::string anchor = list.XML_Write_AsWideString();

  std::string answer;
  Time("bulk part query, 1000 parts", runs, [&] { RunServiceByName("QEL3DatPartInfoV1", bulk, answer); });
  Time("bulk part query, all parts (T)", runs, [&] { RunServiceByName("QEL3DatPartInfoV1", all, answer); });
  Time("anchor strings, 100 texts", runs, [&] { RunServiceByName("QEL3DBStringAnchorV1", anchor, answer); });
  catalog.Stop();
  return 0;
}
