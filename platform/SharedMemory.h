// Named shared-memory blocks between the programs of one installation: a
// fixed capacity and the length of the data written, kept in the block. A
// block lives while a handle to it (or a handed-over reference) exists.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace xqel::platform {

class SharedMemoryBlock {
 public:
  // Makes the block, or opens it when it exists already (*existed tells).
  static std::unique_ptr<SharedMemoryBlock> Create(std::string_view name, std::size_t capacity,
                                                   bool* existed = nullptr);
  // Null when there is no such block.
  static std::unique_ptr<SharedMemoryBlock> Open(std::string_view name);
  ~SharedMemoryBlock();
  SharedMemoryBlock(const SharedMemoryBlock&) = delete;
  SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;

  const std::string& Name() const { return name_; }
  std::size_t Capacity() const;
  std::size_t Length() const;
  // The data written so far (Length bytes).
  std::string Read() const;
  // Copies bytes into the block and sets its length; false when they do not fit.
  bool Write(std::string_view bytes);
  char* Data();
  void SetLength(std::size_t length);

  // Keeps the block alive for another process after this handle closes (the
  // stand-in of handing a handle to that process); the other one ends it
  // with ReleaseHandedOver.
  void HandOver();
  static bool ReleaseHandedOver(std::string_view name);
  // Removes the name at once, whoever still holds the block (for blocks of
  // a process that was ended and so never let go of them).
  static bool Remove(std::string_view name);

 private:
  struct Impl;
  SharedMemoryBlock(std::string name, std::unique_ptr<Impl> impl);
  std::string name_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace xqel::platform
