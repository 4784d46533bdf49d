#include "search/QEL3SearchV2.h"

#include <algorithm>
#include <filesystem>

#include "framework/Archive.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "search/QueryEngine.h"
#include "support/CatalogSession.h"

namespace {

constexpr const char* kEngineTable = "QEL3SearchV2_QueryEnginges";

class TQEL3SearchV2DataModule : public TxQELCustomDataModule {
 public:
  TQEL3SearchV2DataModule() : TxQELCustomDataModule("QEL3SearchV2") {
    xQELAdministration.ApplicationName = "QEL3SearchV2";
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
  }
};

std::vector<std::string> NamesOf(const TxQELApplicationConnection& c, const char* path) {
  std::vector<std::string> out;
  for (const auto& n : c.XML_Read_ApplicationDOMNodes(path)) out.push_back(n.Attr("Name"));
  return out;
}

class TQEL3SearchV2Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3SearchV2DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3SearchV2DataModule>();
    std::string text = c.XML_Read_ApplicationUnitWStr("String");
    bool allWords = c.XML_Read_ApplicationUnitBoolean("AllWords", true);
    long long maxRange = dm.xQELFile.ReadSimpleInteger("MaxRange", 1000);
    long long rangeStart = std::max(0LL, xqel::StrToIntDef(c.XML_Read_ApplicationUnitWStr("RangeStart"), 0));
    long long rangeCount = std::max(0LL, xqel::StrToIntDef(c.XML_Read_ApplicationUnitWStr("RangeCount"), 50));
    if (rangeCount == 0 || rangeCount > maxRange) rangeCount = maxRange;
    auto* resultList = c.XML_Read_ApplicationUnitObject<TSearchResultList>("ResultList");
    std::vector<std::string> groups = NamesOf(c, "Groups/Group");
    std::vector<std::string> filters = NamesOf(c, "Filters/Filter");
    std::vector<std::string> orders = NamesOf(c, "Orders/Order");
    if (orders.empty() && !groups.empty()) {
      std::string priority = xqel::catalog::ProfileValue(*this, "sysPartNoPriorityID", "0");
      orders = {"WordCount", "Weight", "Prio_" + priority, "SortType"};
    }

    xqel::search::TQueryAnswer answer;
    if (!groups.empty()) {
      auto engines = xQELObjects_GetOrCreate<TQueryEnginesWrapper>(kEngineTable);
      const auto* engine = engines->Find(c.Get_xQELLanguage());
      if (!engine) return;
      engine->Query(text, groups, filters, static_cast<int>(std::min<long long>(rangeStart, INT32_MAX)),
                    static_cast<int>(std::min<long long>(rangeCount, INT32_MAX)), allWords, orders, answer);
    }

    c.XML_Write_ApplicationTagStart("MatchedDocs", true);
    c.XML_Write_ApplicationAttribute("Count", std::to_string(answer.total));
    if (resultList) {
      resultList->reserve(resultList->size() + answer.hits.size());
      for (auto& h : answer.hits) resultList->push_back(std::move(h));
    } else {
      c.XML_Write_ApplicationAttribute("OutputSize", std::to_string(answer.returned));
      for (const auto& h : answer.hits) {
        std::size_t a = h.find(';');
        std::size_t b = a == std::string::npos ? a : h.find(';', a + 1);
        c.XML_Write_ApplicationTagStart("Doc", true);
        c.XML_Write_ApplicationAttribute("Id", h.substr(0, a));
        c.XML_Write_ApplicationAttribute("WordCount", a == std::string::npos ? "" : h.substr(a + 1, b - a - 1));
        c.XML_Write_ApplicationAttribute("Rating", b == std::string::npos ? "" : h.substr(b + 1));
        c.XML_Write_ApplicationTagStop();
      }
    }
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

TQueryEnginesWrapper::TQueryEnginesWrapper() { LoadEngines(); }
TQueryEnginesWrapper::~TQueryEnginesWrapper() = default;

void TQueryEnginesWrapper::LoadEngines() {
  std::string root = xQELGetApplicationsDataDir() + "/fti";
  try {
    // Engines may ship inside the installation's packed archives; the
    // engine's readers find their files there as well.
    for (const auto& f : JGetAllFilesInAllDirectoriesPure(root, "*_indexes.ini", JFS_LookInsideArchives)) {
      std::size_t u = f.find('_');
      if (u == std::string::npos) continue;
      std::string key = xqel::AsciiUpper(f.substr(0, u));
      if (key.empty() || Find(key)) continue;
      engines_.emplace_back(key, std::make_unique<xqel::search::TMetaQueryEngine>(root, key));
    }
  } catch (const std::exception& e) {
    xQELDS(std::string("QEL3SearchV2: ") + e.what(), 3);
  }
  std::sort(engines_.begin(), engines_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

const xqel::search::TMetaQueryEngine* TQueryEnginesWrapper::Find(const std::string& language) const {
  for (const auto& [key, engine] : engines_)
    if (xqel::IEquals(key, language)) return engine.get();
  return nullptr;
}

void QEL3SearchV2_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3SearchV2Service>("QEL3SearchV2", request, answer);
}
