// Times the bulk part query, the anchoring and the translator on the sample
// catalog, built from the sample's SQL sources into a throw-away installation:
// a query of 1000 part numbers with every fact and the documents, the
// all-parts mode for the type, a list of 100 texts to anchor, and a page's
// list of 30 keys (half of them the program's own texts) asked of the
// translator service and through the pages' kept translations. Prints p50 and
// p99.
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

#include "catalog/QEL3TranslatorV1.h"
#include "catalog/periphery/Register.h"
#include "framework/Service.h"
#include "support/Translation.h"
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

// A page that translates in the language of its request.
class Page : public TxQELService {
 public:
  Page() {
    Attach("QEL3WebMainV1", std::make_unique<TxQELCustomDataModule>("QEL3WebMainV1"));
    GetApplicationConnection().Set_xQELLanguage("DE");
  }
  void Execute(TxQELApplicationConnection&) override {}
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

  // 15 keys of the catalogue's texts and 15 of the program's own.
  const std::string keys =
      "~Legal1;~Legal2;~Legal3;~P4Mess2;~P4Mess3;~P4Mess4;~P4MessForschung;~P4Err1;~P4Err5;~P_curves;~A_curves;"
      "~QQR_curves;~T_curves;~GU_curves;~OK;"
      "~InputFieldAngle;~InputFieldDirection;~InputFieldDistance;~InputFieldEndAngle;~InputFieldStroke_In;"
      "~InputFieldTime_In;~InputFieldTorque;~InputFieldSwivel;~InputFieldPressure_In;~InputFieldMassLoad_In;"
      "~InputErrNumber;~InputErrRange;~InputErrAtLeast;~SimuNoResult;~P4ErrTimeTooShort";
  const std::string translate =
      catalog.Request({{"TranslateTheme", "DIMVALO"}, {"TranslateKey", keys}, {"TranslateSeparator", ";"}}, "DE");
  Time("translator, 30 keys (15 of the program's)", runs,
       [&] { RunServiceByName("QEL3TranslatorV1", translate, answer); });
  if (answer.find("~InputFieldAngle") != std::string::npos) std::printf("  (a program text came back untranslated)\n");
  QEL3Utils::KeepTranslationsOf("QEL3TranslatorV1", &QEL3TranslatorV1_XML_Execute, &QEL3TranslatorV1_Stamp);
  Page page;
  Time("kept page translation, 30 keys", runs,
       [&] { xQELTranslateString(&page, "QEL3TranslatorV1", "DIMVALO", keys, ";", ""); });
  catalog.Stop();
  return 0;
}
