#include "search/QEL3SearchV2.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

#include "framework/Archive.h"
#include "framework/Folders.h"
#include "framework/GlobalEvents.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "search/QueryEngine.h"
#include "support/CatalogSession.h"
#include "support/Translation.h"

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
      auto table = xQELObjects_GetOrCreate<TQueryEnginesWrapper>(kEngineTable)->Current();
      const auto* engine = table->Find(c.Get_xQELLanguage());
      // A language of the catalogue without its engine (its list file gone)
      // cannot be searched: said as such, never as a search that found nothing.
      if (!engine && (table->Unavailable(c.Get_xQELLanguage()) || CatalogueLanguage(c.Get_xQELLanguage())))
        throw ExQELError(kErrSearchUnavailable, SearchUnavailableMessage(c.Get_xQELLanguage()));
      if (!engine) return;
      try {
        engine->Query(text, groups, filters, static_cast<int>(std::min<long long>(rangeStart, INT32_MAX)),
                      static_cast<int>(std::min<long long>(rangeCount, INT32_MAX)), allWords, orders, answer);
      } catch (const std::exception& e) {
        // An index file that cannot be read (changed under the engine): said
        // in words; the trace keeps the reader's.
        xQELDS(std::string("QEL3SearchV2: ") + e.what(), 3);
        throw ExQELError(kErrSearchUnavailable, SearchUnavailableMessage(c.Get_xQELLanguage()));
      }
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

 private:
  // Whether the catalogue holds texts in the language (one of its installed languages).
  bool CatalogueLanguage(const std::string& language) {
    for (const auto& installed : xQELInstalledLanguages(this))
      if (xqel::IEquals(installed, language)) return true;
    return false;
  }
};

}  // namespace

namespace {
TQueryEnginesWrapper::FileStamp StampOf(const std::string& path) {
  TQueryEnginesWrapper::FileStamp f;
  f.path = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.size = static_cast<unsigned long long>(st.st_size);
  f.seconds = st.st_mtim.tv_sec;
  f.nanoseconds = st.st_mtim.tv_nsec;
  return f;
}
}  // namespace

TQueryEnginesWrapper::TQueryEnginesWrapper() : root_(xQELGetApplicationsDataDir() + "/fti") {
  std::vector<FileStamp> watched = WatchedNow();
  LoadEngines(watched);
}
TQueryEnginesWrapper::~TQueryEnginesWrapper() = default;

std::vector<TQueryEnginesWrapper::FileStamp> TQueryEnginesWrapper::WatchedNow() const {
  // The folders list the engines (a file renamed into them changes them), the
  // list files and the configuration commit an engine's set.
  std::vector<FileStamp> out;
  for (const auto& p : {root_, root_ + "/data", root_ + "/config/config.xml"}) out.push_back(StampOf(p));
  for (const auto& p : watchedPaths_) out.push_back(StampOf(p));
  return out;
}

std::shared_ptr<const TQueryEngineTable> TQueryEnginesWrapper::Current() {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<FileStamp> now = WatchedNow();
  if (now != watched_) LoadEngines(now);
  return table_;
}

void TQueryEnginesWrapper::LoadEngines(const std::vector<FileStamp>& watched) {
  auto table = std::make_shared<TQueryEngineTable>();
  std::vector<std::string> paths;
  std::vector<std::string> keys;
  try {
    // Engines may ship inside the installation's packed archives; the
    // engine's readers find their files there as well.
    for (const auto& f : JGetAllFilesInAllDirectoriesPure(root_, "*_indexes.ini", JFS_LookInsideArchives)) {
      std::size_t u = f.find('_');
      if (u == std::string::npos) continue;
      std::string key = xqel::AsciiUpper(f.substr(0, u));
      if (key.empty() || std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      keys.push_back(key);
    }
  } catch (const std::exception& e) {
    xQELDS(std::string("QEL3SearchV2: ") + e.what(), 3);
  }
  // An engine whose list file and configuration stand as when it was loaded
  // is kept; one that fails to load keeps its former engine, and so do the
  // engines after it, as loading stops at a failure (but for a list file that
  // is empty or cannot be read, which concerns its own engine alone).
  const FileStamp config = watched[2];
  auto former = [&](const std::string& key) -> std::shared_ptr<const xqel::search::TMetaQueryEngine> {
    if (!table_) return nullptr;
    for (const auto& [k, e] : table_->engines)
      if (k == key) return e;
    return nullptr;
  };
  auto stampOf = [&](const std::vector<FileStamp>& list, const std::string& path) -> const FileStamp* {
    for (const auto& f : list)
      if (f.path == path) return &f;
    return nullptr;
  };
  const bool configSame = watched_.size() > 2 && watched_[2] == config;
  // The stamps are taken before reading: a file that changes while it is
  // read is read again at the next search.
  std::vector<FileStamp> stamps(watched.begin(), watched.begin() + 3);
  bool failed = false;
  for (const auto& key : keys) {
    std::string ini = root_ + "/data/" + key + "_indexes.ini";
    paths.push_back(ini);
    stamps.push_back(StampOf(ini));
    auto old = former(key);
    const FileStamp* was = stampOf(watched_, ini);
    if (failed || (old && configSame && was && *was == stamps.back())) {
      if (old) table->engines.emplace_back(key, old);
      else table->unavailable.push_back(key);
      continue;
    }
    try {
      table->engines.emplace_back(key, std::make_shared<const xqel::search::TMetaQueryEngine>(root_, key));
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3SearchV2: ") + e.what(), 3);
      // A list file not whole leaves this engine out and loads the others.
      if (!dynamic_cast<const xqel::search::EIndexListUnusable*>(&e)) failed = true;
      if (old) table->engines.emplace_back(key, old);
      else table->unavailable.push_back(key);
    }
  }
  std::sort(table->engines.begin(), table->engines.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  table_ = std::move(table);
  watchedPaths_ = std::move(paths);
  watched_ = std::move(stamps);
}

const xqel::search::TMetaQueryEngine* TQueryEngineTable::Find(const std::string& language) const {
  for (const auto& [key, engine] : engines)
    if (xqel::IEquals(key, language)) return engine.get();
  return nullptr;
}

bool TQueryEngineTable::Unavailable(const std::string& language) const {
  for (const auto& key : unavailable)
    if (xqel::IEquals(key, language)) return true;
  return false;
}

std::string SearchUnavailableMessage(const std::string& language) {
  return xQELGlobalEvents_MessageTextIn(
      "MSG_SEARCHUNAVAILABLE", language,
      "The search is not available just now: its index cannot be read. Please try again later, or find the parts "
      "through the catalogue's products.",
      "");
}

void SearchFailedCall(const TxQELApplicationConnection& call, bool ok) {
  if (!ok && call.Get_Err().Code == kErrSearchUnavailable) throw ExQELError(kErrSearchUnavailable, call.Get_Err().Text);
}

void QEL3SearchV2_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3SearchV2Service>("QEL3SearchV2", request, answer);
}
