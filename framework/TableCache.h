// Values read from database tables, each kept with the table generation
// (xqel::TableGeneration) taken before it was read: a lookup under another
// generation misses. Bounded: when full, it starts again empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace xqel {

template <class Value>
class TableCache {
 public:
  explicit TableCache(std::size_t maxEntries) : max_(maxEntries) {}

  bool Find(const std::string& key, std::uint64_t generation, Value& out) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.first != generation) return false;
    out = it->second.second;
    return true;
  }

  void Keep(const std::string& key, std::uint64_t generation, Value value) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= max_) entries_.clear();
    entries_[key] = {generation, std::move(value)};
  }

 private:
  std::size_t max_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::pair<std::uint64_t, Value>> entries_;
};

}  // namespace xqel
