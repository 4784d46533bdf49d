// A memory stream that services hand to each other by object reference (an
// answer's bytes written by one service and sent by the front end).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TxQELMemoryStream {
 public:
  void Write(std::string_view bytes) { data_.append(bytes); }
  const std::string& Data() const { return data_; }
  std::size_t Size() const { return data_.size(); }
  void Clear() { data_.clear(); }

 private:
  std::string data_;
};
