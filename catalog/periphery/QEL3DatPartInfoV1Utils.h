// The sorted index of the bulk part query: texts with the position of their
// record, several equal texts allowed, found by binary search.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TFastStringList {
 public:
  explicit TFastStringList(bool caseSensitive = true) : caseSensitive_(caseSensitive) {}

  // Appends without keeping the order (Sort afterwards).
  void Add(const std::string& text, std::size_t object) { items_.push_back({text, object}); }
  // Inserts at its sorted place, after equal entries.
  void InsertSorted(const std::string& text, std::size_t object);
  // Sorts; equal entries keep the order they were added in.
  void Sort();

  // The position of the first entry equal to text; false when none.
  bool FindFirstEqual(const std::string& text, std::size_t& index) const;
  // Advances index to the next entry when it is equal (exactly) to the one
  // at index; false at the end of the run.
  bool FindNextEqual(std::size_t& index) const;
  std::size_t Object(std::size_t index) const { return items_[index].object; }
  std::size_t Count() const { return items_.size(); }
  // All entries joined by the character, in one allocation.
  std::string JoinWith(char separator) const;

 private:
  struct TItem {
    std::string text;
    std::size_t object;
  };
  int Compare(const std::string& a, const std::string& b) const;
  std::vector<TItem> items_;
  bool caseSensitive_;
};
