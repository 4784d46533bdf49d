/*
 * Passes data between the two sides of a page run through one table in this process, guarded by
 * one mutex. A writer gathers attributes and publishes them, or raw bytes are published directly;
 * a reader takes a shared pointer under the lock and then works without it. Replacing or freeing a
 * name only drops the table's reference, so readers keep what they hold.
 */
#include "framework/SharedBlocks.h"

#include <map>
#include <mutex>
#include <variant>

namespace {

using Block = std::variant<std::shared_ptr<const TxQELAttributes>, std::shared_ptr<const std::string>>;

std::mutex g_mutex;
// One key space for both kinds of block: publishing bytes under a name replaces its attribute
// block. The transparent comparison lets JSharedMemoryFree search by string_view.
std::map<std::string, Block, std::less<>> g_blocks;

void Publish(const std::string& name, Block block) {
  std::lock_guard lock(g_mutex);
  g_blocks[name] = std::move(block);
}

}  // namespace

std::string JSharedMemoryName_Request(std::string_view key) { return "xQELASPRequest_" + std::string(key); }
std::string JSharedMemoryName_Response(std::string_view key) { return "xQELASPResponse_" + std::string(key); }
std::string JSharedMemoryName_ResponseBinary(std::string_view key) {
  return "xQELASPResponseBinary_" + std::string(key);
}

void TJSharedMemory_Writing::AttributeAppendValue(std::string_view name, std::string value) {
  attributes_.emplace_back(std::string(name), std::move(value));
}

// The exchange empties the writer, so a second call without new attributes replaces the block with
// an empty one.
void TJSharedMemory_Writing::WriteToMemory() {
  Publish(name_, std::make_shared<const TxQELAttributes>(std::exchange(attributes_, {})));
}

// A block of the other kind counts as missing. On failure block_ keeps what an earlier read found.
bool TJSharedMemory_Reading::ReadFromMemory() {
  std::lock_guard lock(g_mutex);
  auto it = g_blocks.find(name_);
  if (it == g_blocks.end()) return false;
  auto* attrs = std::get_if<std::shared_ptr<const TxQELAttributes>>(&it->second);
  if (!attrs) return false;
  block_ = *attrs;
  return true;
}

const TxQELAttributes& TJSharedMemory_Reading::Attributes() const {
  static const TxQELAttributes kNone;
  return block_ ? *block_ : kNone;
}

bool TJSharedMemory_Reading::AttributeExists(std::string_view name) const {
  for (const auto& [n, v] : Attributes())
    if (n == name) return true;
  return false;
}

std::string TJSharedMemory_Reading::AttributeValue(std::string_view name) const {
  for (const auto& [n, v] : Attributes())
    if (n == name) return v;
  return {};
}

void JSharedMemoryWriteBytes(const std::string& name, std::string bytes) {
  Publish(name, std::make_shared<const std::string>(std::move(bytes)));
}

// The view is reset first, so a failed open leaves a null Base and Size 0.
bool JSharedMemoryOpen_Reading(const std::string& name, TxQELSharedMemoryView& view) {
  view = TxQELSharedMemoryView();
  std::lock_guard lock(g_mutex);
  auto it = g_blocks.find(name);
  if (it == g_blocks.end()) return false;
  auto* bytes = std::get_if<std::shared_ptr<const std::string>>(&it->second);
  if (!bytes) return false;
  view.Handle = *bytes;
  view.Base = view.Handle->data();
  view.Size = view.Handle->size();
  return true;
}

void JSharedMemoryClose(TxQELSharedMemoryView& view) { view = TxQELSharedMemoryView(); }

void JSharedMemoryFree(std::string_view name) {
  std::lock_guard lock(g_mutex);
  auto it = g_blocks.find(name);
  if (it != g_blocks.end()) g_blocks.erase(it);
}

namespace xqel {
std::size_t SharedBlockCount() {
  std::lock_guard lock(g_mutex);
  return g_blocks.size();
}
}  // namespace xqel
