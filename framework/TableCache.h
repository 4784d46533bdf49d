// Values read from database tables, each kept with the table generation
// (xqel::TableGeneration) taken before it was read: a lookup under another
// generation misses. Bounded in entries and in bytes (keys, values and the
// map's own bookkeeping): when a value would not fit, it starts again empty;
// a value larger than an entry may hold is not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

namespace xqel {

template <class Value>
class TableCache {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  explicit TableCache(std::size_t maxEntries, std::size_t maxBytes = kUnbounded,
                      std::size_t maxEntryBytes = kUnbounded)
      : max_(maxEntries), maxBytes_(maxBytes), maxEntryBytes_(maxEntryBytes) {}

  bool Find(const std::string& key, std::uint64_t generation, Value& out) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.generation != generation) return false;
    out = it->second.value;
    return true;
  }

  // valueBytes: what the value holds outside its own object (texts, rows).
  void Keep(const std::string& key, std::uint64_t generation, Value value, std::size_t valueBytes = 0) {
    const std::size_t bytes = EntryBytes(key, valueBytes);
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) {
      bytes_ -= it->second.bytes;
      entries_.erase(it);
    }
    if (bytes > maxEntryBytes_ || bytes > maxBytes_) return;
    if (entries_.size() >= max_ || bytes_ + bytes > maxBytes_) {
      entries_.clear();
      bytes_ = 0;
    }
    entries_.emplace(key, Entry{generation, std::move(value), bytes});
    bytes_ += bytes;
  }

  // What an entry of the key and value counts against the bounds.
  static std::size_t EntryBytes(const std::string& key, std::size_t valueBytes) {
    return sizeof(typename Map::value_type) + 2 * sizeof(void*) + key.size() + valueBytes;
  }

  std::size_t Bytes() {
    std::lock_guard lock(mutex_);
    return bytes_;
  }
  std::size_t Size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::uint64_t generation;
    Value value;
    std::size_t bytes;
  };
  using Map = std::unordered_map<std::string, Entry>;
  std::size_t max_, maxBytes_, maxEntryBytes_;
  std::mutex mutex_;
  Map entries_;
  std::size_t bytes_ = 0;
};

}  // namespace xqel
