// Named blocks through which the ASP emulation and the request front ends of
// one process hand a request and its answer to each other: attribute blocks
// (name/value pairs in order) and raw byte blocks. Both sides run in this
// process, so a block is a process-wide table entry, not an operating-system
// shared-memory object; the names are derived from a page run's exchange key.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

std::string JSharedMemoryName_Request(std::string_view exchangeKey);
std::string JSharedMemoryName_Response(std::string_view exchangeKey);
std::string JSharedMemoryName_ResponseBinary(std::string_view exchangeKey);

using TxQELAttributes = std::vector<std::pair<std::string, std::string>>;

// Collects attributes and publishes them under the name (a block of the same
// name is replaced). Publishing hands the attributes over: a request's values
// (a pasted list of megabytes) are not copied on the way.
class TJSharedMemory_Writing {
 public:
  explicit TJSharedMemory_Writing(std::string name) : name_(std::move(name)) {}
  void AttributeAppendValue(std::string_view name, std::string value);
  // The writer holds no attributes afterwards.
  void WriteToMemory();
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  TxQELAttributes attributes_;
};

// Reads the attribute block of a name. The block is shared, not copied: it
// stays valid for the reader also when it is freed meanwhile.
class TJSharedMemory_Reading {
 public:
  explicit TJSharedMemory_Reading(std::string name) : name_(std::move(name)) {}
  // False when no attribute block of that name exists.
  bool ReadFromMemory();
  bool AttributeExists(std::string_view name) const;
  // The first value of that attribute (exact name), or empty.
  std::string AttributeValue(std::string_view name) const;
  const TxQELAttributes& Attributes() const;
  // The block itself, for a reader that keeps it longer than this object.
  std::shared_ptr<const TxQELAttributes> Shared() const { return block_; }

 private:
  std::string name_;
  std::shared_ptr<const TxQELAttributes> block_;
};

// A raw byte block, opened for reading: the bytes stay valid while the view
// lives, also when the block is freed meanwhile.
struct TxQELSharedMemoryView {
  const char* Base = nullptr;
  std::size_t Size = 0;
  std::shared_ptr<const std::string> Handle;
};

void JSharedMemoryWriteBytes(const std::string& name, std::string bytes);
bool JSharedMemoryOpen_Reading(const std::string& name, TxQELSharedMemoryView& view);
void JSharedMemoryClose(TxQELSharedMemoryView& view);

// Frees the block of that name (attribute or raw); nothing when there is none.
void JSharedMemoryFree(std::string_view name);

namespace xqel {
// Blocks that exist now (leak checks).
std::size_t SharedBlockCount();
}  // namespace xqel
