/*
 * Shares named blocks of bytes between processes by wrapping a ref-counted Segment of kind 'b'.
 * The payload holds the data and the segment header its length, so handles in different processes
 * see the same two. Data must be in place before its length is stored, because readers go by the
 * length. The payload has no lock, so callers that write at the same time must settle the order
 * themselves.
 */
#include "platform/SharedMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "platform/Runtime.h"
#include "platform/Segment.h"

namespace xqel::platform {

struct SharedMemoryBlock::Impl {
  std::unique_ptr<detail::Segment> segment;
};

SharedMemoryBlock::SharedMemoryBlock(std::string name, std::unique_ptr<Impl> impl)
    : name_(std::move(name)), impl_(std::move(impl)) {}
SharedMemoryBlock::~SharedMemoryBlock() = default;

std::unique_ptr<SharedMemoryBlock> SharedMemoryBlock::Create(std::string_view name, std::size_t capacity,
                                                             bool* existed) {
  bool created = false;
  // The capacity sizes a new block only; an existing one keeps its own, so callers go by
  // Capacity() afterwards.
  auto seg = detail::Segment::Make(InstallationObjectName('b', name), 'b', capacity,
                                   detail::Segment::Mode::OpenOrCreate, true, {}, &created);
  if (!seg) return nullptr;
  if (existed) *existed = !created;
  auto impl = std::make_unique<Impl>();
  impl->segment = std::move(seg);
  return std::unique_ptr<SharedMemoryBlock>(new SharedMemoryBlock(std::string(name), std::move(impl)));
}

std::unique_ptr<SharedMemoryBlock> SharedMemoryBlock::Open(std::string_view name) {
  auto seg = detail::Segment::Make(InstallationObjectName('b', name), 'b', 0, detail::Segment::Mode::Open, true);
  if (!seg) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->segment = std::move(seg);
  return std::unique_ptr<SharedMemoryBlock>(new SharedMemoryBlock(std::string(name), std::move(impl)));
}

std::size_t SharedMemoryBlock::Capacity() const { return impl_->segment->Capacity(); }

std::size_t SharedMemoryBlock::Length() const {
  return std::min<std::size_t>(impl_->segment->Header()->length.load(std::memory_order_acquire), Capacity());
}

std::string SharedMemoryBlock::Read() const { return std::string(impl_->segment->Payload(), Length()); }

bool SharedMemoryBlock::Write(std::string_view bytes) {
  if (bytes.size() > Capacity()) return false;
  std::memcpy(impl_->segment->Payload(), bytes.data(), bytes.size());
  SetLength(bytes.size());
  return true;
}

char* SharedMemoryBlock::Data() { return impl_->segment->Payload(); }

void SharedMemoryBlock::SetLength(std::size_t length) {
  // The release store pairs with the acquire load in Length: a reader that sees the new length
  // also sees the bytes written before it.
  impl_->segment->Header()->length.store(std::min(length, Capacity()), std::memory_order_release);
}

void SharedMemoryBlock::HandOver() { impl_->segment->AddReference(); }

bool SharedMemoryBlock::Remove(std::string_view name) {
  return ::shm_unlink(InstallationObjectName('b', name).c_str()) == 0;
}

// Opening a handle first takes a lone handed-over reference from 1 to 2; dropping both brings it
// to 0, which removes the name.
bool SharedMemoryBlock::ReleaseHandedOver(std::string_view name) {
  return detail::Segment::DropReference(InstallationObjectName('b', name), 'b');
}

}  // namespace xqel::platform
