// The request parameter store of the request front ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The parameters of one request: names in arrival order, their values and
// whether a lookup has used them.
class TxQELParameterStore {
 public:
  struct Entry {
    std::string Name, Value;
    bool Used = false;
  };
  // The first exact match's value (empty when absent); marks it used.
  std::string Lookup(const std::string& name);
  void Append(std::string name, std::string value) { entries_.push_back({std::move(name), std::move(value), false}); }
  // Sets the value of the first exact match, or appends.
  void Put(const std::string& name, const std::string& value);
  // The index of the first match ignoring case, or -1.
  int FindIgnoreCase(const std::string& name) const;
  std::vector<Entry>& Entries() { return entries_; }
  const std::vector<Entry>& Entries() const { return entries_; }
  std::vector<std::string> Names() const;
  std::vector<std::string> Values() const;
  // The values in place, valid while the store is not changed.
  std::vector<std::string_view> ValueViews() const;

 private:
  std::vector<Entry> entries_;
};
