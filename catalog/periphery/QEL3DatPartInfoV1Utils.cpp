/*
 * Keeps texts paired with record positions in one vector ordered by Compare. Sorting, inserting
 * and searching share that order, so after Add a Sort must come before any search or InsertSorted.
 * FindFirstEqual lands on the start of a run of equal texts and FindNextEqual steps through it.
 */
#include "catalog/periphery/QEL3DatPartInfoV1Utils.h"

#include <algorithm>

#include "framework/Text.h"

int TFastStringList::Compare(const std::string& a, const std::string& b) const {
  if (caseSensitive_) return a.compare(b);
  return xqel::AsciiUpper(a).compare(xqel::AsciiUpper(b));
}

void TFastStringList::InsertSorted(const std::string& text, std::size_t object) {
  auto it = std::upper_bound(items_.begin(), items_.end(), text,
                             [this](const std::string& t, const TItem& i) { return Compare(t, i.text) < 0; });
  items_.insert(it, {text, object});
}

void TFastStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const TItem& a, const TItem& b) { return Compare(a.text, b.text) < 0; });
}

bool TFastStringList::FindFirstEqual(const std::string& text, std::size_t& index) const {
  auto it = std::lower_bound(items_.begin(), items_.end(), text,
                             [this](const TItem& i, const std::string& t) { return Compare(i.text, t) < 0; });
  // lower_bound yields the first entry not less than text, which may be the end or a larger text,
  // so equality still has to be checked.
  if (it == items_.end() || Compare(it->text, text) != 0) return false;
  index = static_cast<std::size_t>(it - items_.begin());
  return true;
}

bool TFastStringList::FindNextEqual(std::size_t& index) const {
  if (index + 1 >= items_.size() || items_[index + 1].text != items_[index].text) return false;
  ++index;
  return true;
}

std::string TFastStringList::JoinWith(char separator) const {
  // One separator fewer than entries: "ab" and "c" need 1 + 3 = 4 bytes.
  std::size_t size = items_.empty() ? 0 : items_.size() - 1;
  for (const auto& i : items_) size += i.text.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i) out.push_back(separator);
    out += items_[i].text;
  }
  return out;
}
