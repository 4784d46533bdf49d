// A growable in-memory byte stream with a read/write position.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

class TFastMemoryStream {
 public:
  // Reads up to size bytes from the position; returns how many were read.
  std::size_t Read(void* buffer, std::size_t size) {
    std::size_t n = std::min(size, data_.size() - std::min(position_, data_.size()));
    if (n > 0) std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
  }
  // Writes at the position, growing the stream as needed.
  void Write(const void* buffer, std::size_t size) {
    if (position_ + size > data_.size()) data_.resize(position_ + size);
    if (size > 0) std::memcpy(data_.data() + position_, buffer, size);
    position_ += size;
  }
  void Seek(std::size_t position) { position_ = position; }
  std::size_t Position() const { return position_; }
  std::size_t Size() const { return data_.size(); }
  // Cuts or extends (with zero bytes) the stream; the position stays.
  void SetSize(std::size_t size) { data_.resize(size); }
  // Keeps room for size bytes without changing the stream's size.
  void Reserve(std::size_t size) { data_.reserve(size); }
  void Clear() {
    data_.clear();
    position_ = 0;
  }
  std::string_view View() const { return data_; }

 private:
  std::string data_;
  std::size_t position_ = 0;
};
