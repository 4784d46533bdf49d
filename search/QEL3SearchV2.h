// The full-text search service: picks the engine of the request's language
// and answers the matches as elements, or into a caller's list in-process.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/Globals.h"

class TxQELApplicationConnection;

namespace xqel::search {
class TMetaQueryEngine;
}

void QEL3SearchV2_XML_Execute(const std::string& request, std::string& answer);

// The engines of one state of their files, keyed by language (upper case).
struct TQueryEngineTable {
  std::vector<std::pair<std::string, std::shared_ptr<const xqel::search::TMetaQueryEngine>>> engines;
  // Keys of engines on disk that could not be loaded (a damaged index) and
  // have no engine loaded before: their searches are unavailable.
  std::vector<std::string> unavailable;
  // The engine whose key equals language (ignoring case); null when none.
  const xqel::search::TMetaQueryEngine* Find(const std::string& language) const;
  bool Unavailable(const std::string& language) const;
};

// The process-wide engine table, loaded on first use from <data>/fti and read
// anew when a maker replaced an engine: an engine is loaded again at the first
// search after its K_indexes.ini or the shared config/config.xml changed
// (another file renamed into place, or rewritten), an engine is added or
// removed with its K_indexes.ini. Until then an engine reads the files it
// opened when it loaded, so files renamed over them one by one are never
// mixed with the old ones.
class TQueryEnginesWrapper : public TxQELGlobalClass {
 public:
  TQueryEnginesWrapper();
  ~TQueryEnginesWrapper() override;
  // The table of the files as they stand now; it stays whole while held.
  std::shared_ptr<const TQueryEngineTable> Current();

  // The status of a file or folder the table was read from: any change of it
  // (another file in its place, size, time) counts.
  struct FileStamp {
    std::string path;
    unsigned long long device = 0, inode = 0, size = 0;
    long long seconds = 0, nanoseconds = 0;
    bool exists = false;
    bool operator==(const FileStamp&) const = default;
  };

 private:
  std::vector<FileStamp> WatchedNow() const;
  void LoadEngines(const std::vector<FileStamp>& watched);
  std::mutex lock_;
  std::string root_;
  std::vector<std::string> watchedPaths_;
  std::vector<FileStamp> watched_;  // as they stood when table_ was read
  std::shared_ptr<const TQueryEngineTable> table_;
};

// The hits handed to an in-process caller through the unit ResultList (a
// handle to this list): one line "name;wordcount;score" per hit.
using TSearchResultList = std::vector<std::string>;

// The error code of a search whose index cannot be read.
inline constexpr int kErrSearchUnavailable = 503;
// The message of it, in a language.
std::string SearchUnavailableMessage(const std::string& language);
// After a call of QEL3SearchV2 that failed (ok false): a search whose index
// cannot be read fails its caller's page with the message, as no hits would
// read as a search that found nothing.
void SearchFailedCall(const TxQELApplicationConnection& call, bool ok);
