// The favourites view of the grid window and the customer part numbers of
// the result: favourite rows are copies of their part's result row marked
// with F35 "1"; each view shows only its own rows.
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "framework/Globals.h"
#include "framework/Text.h"
#include "windows/grid/GridCache.h"
#include "windows/grid/GridModel.h"

namespace xqel::windows {

namespace {

constexpr const char* kCustSeparator = "@?#";

void AddSorted(std::vector<std::string>& list, const std::string& value) {
  auto it = std::lower_bound(list.begin(), list.end(), value);
  if (it == list.end() || *it != value) list.insert(it, value);
}

std::string NoBlanks(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

}  // namespace

std::vector<std::string> TGridModel::CustomerNumbers(const std::string& partNo) const {
  auto it = custNos_.find(partNo);
  return it == custNos_.end() ? std::vector<std::string>{} : it->second;
}

void TGridModel::LoadFavourites() {
  long long time = FavouritesStamp ? FavouritesStamp() : -1;
  if (favouritesTimeAtStart_ == -2) favouritesTimeAtStart_ = time;
  if (time == favouritesTime_) return;
  // Favourites of parts outside the result are not shown.
  std::vector<TStoredFavourite> stored;
  if (ReadFavourites && time != -1)
    for (auto& f : ReadFavourites())
      if (FindValidPartNo(partNoList_, f.PartNo)) stored.push_back(std::move(f));
  // Only a read that succeeded is kept: one that failed threw, and the next
  // load reads again.
  favouritesTime_ = time;
  stored_ = std::move(stored);
}

void TGridModel::ResetView() {
  int i35 = data_.FieldIndex("F35");
  std::string current = current_ < order_.size() ? std::to_string(order_[current_]) : "";
  order_.clear();
  for (std::size_t r = 0; r < data_.RecordCount(); ++r) {
    bool favourite = i35 >= 0 && data_.Rows()[r][static_cast<std::size_t>(i35)].AsString() == "1";
    if (favourite == favouritesView_) order_.push_back(r);
  }
  Resort();
  current_ = 0;
  selected_.clear();
}

void TGridModel::SetResultCustNos() {
  int i1 = data_.FieldIndex("F1"), i18 = data_.FieldIndex("F18"), i35 = data_.FieldIndex("F35");
  if (i1 < 0 || i18 < 0) return;
  for (auto& row : data_.MutableRows()) {
    if (i35 >= 0 && row[static_cast<std::size_t>(i35)].AsString() == "1") continue;
    std::string joined =
        TruncateWideString(Join(CustomerNumbers(row[static_cast<std::size_t>(i1)].AsString()), kCustSeparator), 255);
    if (row[static_cast<std::size_t>(i18)].AsString() != joined) {
      row[static_cast<std::size_t>(i18)] = Variant(joined);
      custNosChanged_ = true;
    }
  }
  RebuildPartNoList();
  // The dialog gets each part's whole list, not the 255 characters of F18.
  for (auto& p : partNoList_) p.CustNos = Join(CustomerNumbers(p.PartNo), kCustSeparator);
}

void TGridModel::RefreshCustomerNumbers(bool first) {
  // The stored favourites are read before anything changes.
  if (!first) LoadFavourites();
  custNos_.clear();
  if (first) {
    int i1 = data_.FieldIndex("F1"), i18 = data_.FieldIndex("F18");
    if (i1 >= 0 && i18 >= 0)
      for (const auto& row : data_.Rows()) {
        std::vector<std::string> items;
        AddSeparatedItems(row[static_cast<std::size_t>(i18)].AsString(), kCustSeparator, items);
        auto& list = custNos_[row[static_cast<std::size_t>(i1)].AsString()];
        for (const auto& c : items) AddSorted(list, c);
      }
  } else {
    for (const auto& f : stored_) AddSorted(custNos_[f.PartNo], f.CustNo);
    SetResultCustNos();
  }
  (favouritesView_ ? resultSelection_ : favouritesSelection_).clear();
  selected_.clear();
}

void TGridModel::BuildFavouriteRows() {
  LoadFavourites();
  favouritesView_ = false;
  RemoveFavouriteRows();
  custNos_.clear();
  int i1 = data_.FieldIndex("F1");
  std::vector<Variant> source;
  std::string previous;
  std::vector<std::vector<Variant>> added;
  for (const auto& f : stored_) {
    if (f.PartNo != previous || source.empty()) {
      source.assign(data_.FieldNames().size(), Variant());
      for (const auto& row : data_.Rows())
        if (i1 >= 0 && row[static_cast<std::size_t>(i1)].AsString() == f.PartNo) {
          source = row;
          break;
        }
      previous = f.PartNo;
    }
    std::vector<Variant> row = source;
    auto put = [&](const char* field, const std::string& v) {
      int i = data_.FieldIndex(field);
      if (i >= 0) row[static_cast<std::size_t>(i)] = Variant(v);
    };
    put("F1", f.PartNo);
    put("F18", TruncateWideString(f.CustNo, 255));
    put("F31", f.ID1);
    put("F32", f.ID2);
    put("F28", f.Remark);
    put("F35", "1");
    added.push_back(std::move(row));
    AddSorted(custNos_[f.PartNo], f.CustNo);
  }
  for (auto& row : added) data_.AppendRow(std::move(row));
  SetResultCustNos();
  favouritesView_ = true;
}

void TGridModel::RemoveFavouriteRows() {
  int i35 = data_.FieldIndex("F35");
  if (i35 < 0) return;
  std::erase_if(data_.MutableRows(),
                [&](const std::vector<Variant>& r) { return r[static_cast<std::size_t>(i35)].AsString() == "1"; });
  data_.First();
}

// Each switch and reload reads the stored favourites first: one that cannot
// be read leaves the view as it was.
void TGridModel::ShowFavourites(const std::string& sortField) {
  if (favouritesView_ || !data_.FieldExists("F35")) return;
  LoadFavourites();
  resultSelection_ = SelectedPartNos();
  resultCurrent_ = Value(current_, "F1");
  BuildFavouriteRows();
  for (auto& c : columns_) {
    // The result view's F18, F16 and F17 come back as they were.
    if (c.Field == "F18" || c.Field == "F16" || c.Field == "F17") resultVisible_[c.Field] = c.Visible;
    if (c.Field == "F31" || c.Field == "F32" || c.Field == "F28" || c.Field == "F18" || c.Field == "F1") c.Visible = true;
    if (c.Field == "F36") c.Visible = !settings_.CustNoReadOnly;
    if (c.Field == "F4" || c.Field == "F16" || c.Field == "F17") c.Visible = false;
  }
  ResetView();
  ApplyViewSort(sortField, "F18");
  for (const auto& c : favouritesSelection_)
    if (auto r = FindRow("F18", c)) selected_.push_back(order_[*r]);
  if (auto r = FindRow("F18", favouritesCurrent_)) current_ = *r;
  orderEnabled_ = !selected_.empty();
}

void TGridModel::ShowResult(const std::string& sortField) {
  if (!favouritesView_) return;
  LoadFavourites();
  favouritesSelection_.clear();
  int i18 = data_.FieldIndex("F18");
  for (std::size_t row : selected_) favouritesSelection_.push_back(data_.Rows()[row][static_cast<std::size_t>(i18)].AsString());
  favouritesCurrent_ = Value(current_, "F18");
  RemoveFavouriteRows();
  favouritesView_ = false;
  RefreshCustomerNumbers(false);
  for (auto& c : columns_) {
    if (c.Field == "F4") c.Visible = true;
    if (c.Field == "F18" || c.Field == "F16" || c.Field == "F17") {
      auto it = resultVisible_.find(c.Field);
      if (it != resultVisible_.end()) c.Visible = it->second;
      else c.Visible = c.Field == "F18" ? settings_.CustNo == "1" : settings_.Prices == "1";
    }
    if (c.Field == "F31" || c.Field == "F32" || c.Field == "F36" || c.Field == "F28") c.Visible = false;
  }
  ResetView();
  ApplyViewSort(sortField, "F1");
  for (const auto& p : resultSelection_)
    if (auto r = FindRow("F1", p)) selected_.push_back(order_[*r]);
  if (auto r = FindRow("F1", resultCurrent_)) current_ = *r;
  orderEnabled_ = !selected_.empty();
}

void TGridModel::ApplyViewSort(const std::string& sortField, const std::string& fallback) {
  // A stored field this result lacks gives the view's default.
  ApplySortField(data_.FieldExists(sortField) ? sortField : fallback, false);
  lastTitleColumn_ = SortField();
}

std::vector<std::string> TGridModel::FavouritesColumnOrder() const {
  std::vector<std::string> order = {"F34"};
  if (!settings_.CustNoReadOnly) order.push_back("F36");
  for (const char* f : {"F18", "F1", "F31", "F32", "F2", "F3", "F28"}) order.push_back(f);
  return order;
}

std::string TGridModel::WriteFavourite(const std::string& partNo, const std::string& custNo, const std::string& id1,
                                       const std::string& id2, const std::string& remarks, const std::string& mode) {
  if (!ImportFavourite) return {};
  std::string error = ImportFavourite(partNo, custNo, id1, id2, remarks, mode);
  if (!error.empty()) writeError_ = error;
  return error;
}

std::string TGridModel::TakeWriteError() { return std::exchange(writeError_, {}); }

void TGridModel::DeleteFavourites(bool allSelected) {
  if (!favouritesView_ || order_.empty()) return;
  std::vector<std::string> which;
  int i18 = data_.FieldIndex("F18");
  if (allSelected)
    for (std::size_t row : selected_) which.push_back(data_.Rows()[row][static_cast<std::size_t>(i18)].AsString());
  else
    which.push_back(Value(current_, "F18"));
  std::string keep;
  for (const auto& custNo : which) {
    auto r = FindRow("F18", custNo);
    if (!r) continue;
    std::string part = Value(*r, "F1");
    // A favourite leaves the view once it left the database; a refused
    // delete ends here, the rest stay as stored.
    if (!WriteFavourite("", custNo, "", "", "", "2").empty()) break;
    data_.MutableRows().erase(data_.MutableRows().begin() + static_cast<std::ptrdiff_t>(order_[*r]));
    std::erase_if(stored_, [&](const TStoredFavourite& f) { return f.CustNo == custNo; });
    auto& list = custNos_[part];
    std::erase(list, custNo);
    ResetView();
    if (*r < order_.size()) keep = Value(*r, "F18");
    else if (!order_.empty()) keep = Value(order_.size() - 1, "F18");
  }
  SetResultCustNos();
  // The next load reads what was stored, our own writes with it.
  favouritesTime_ = -3;
  ResetView();
  if (auto r = FindRow("F18", keep.empty() && !which.empty() ? which.front() : keep)) {
    current_ = *r;
    selected_ = {order_[*r]};
  }
}

bool TGridModel::ApplyFavouriteAnswer(const TOrderDialogResult& r) {
  // The answer changes the stored list: it must hold every stored favourite
  // first (the result view has read none yet).
  LoadFavourites();
  const std::string& status = r.AddToFavoritesStatus;
  auto has = [&](const char* item) { return status.find(item) != std::string::npos; };
  bool written = true;
  // A delete takes every stored row of its customer part number, also those
  // of parts outside the result; when a later write of this answer is
  // refused they are written back, so a refused change loses no favourite.
  // The view changes only once every write is stored.
  std::vector<TStoredFavourite> database, deleted;
  bool databaseRead = false;
  auto deleteStored = [&](const std::string& partNo, const std::string& custNo) {
    if (!databaseRead && ReadFavourites && favouritesTime_ != -1) database = ReadFavourites();
    databaseRead = true;
    if (!WriteFavourite(partNo, custNo, "", "", "", "2").empty()) return false;
    for (auto it = database.begin(); it != database.end();) {
      if (it->CustNo != custNo) {
        ++it;
        continue;
      }
      deleted.push_back(std::move(*it));
      it = database.erase(it);
    }
    return true;
  };
  // The favourite with the same part and codes is replaced.
  std::vector<std::string> replaced;
  for (const auto& f : stored_) {
    if (!Utf8IEquals(f.PartNo, r.PartNo) || !Utf8IEquals(NoBlanks(f.ID1), NoBlanks(r.ID1)) ||
        !Utf8IEquals(NoBlanks(f.ID2), NoBlanks(r.ID2)))
      continue;
    if (!deleteStored(f.PartNo, f.CustNo)) {
      written = false;
      break;
    }
    replaced.push_back(f.CustNo);
  }
  const bool insert = has(" -2") || has(" -1") || has(" 0") || has(" 1") || has(" 2");
  if (written && insert)
    written = deleteStored(r.PartNo, r.CustNo) &&
              WriteFavourite(r.PartNo, r.CustNo, r.ID1, r.ID2, r.Remarks, "-1").empty();
  if (!written) {
    for (const auto& f : deleted) WriteFavourite(f.PartNo, f.CustNo, f.ID1, f.ID2, f.Remark, "-1");
  } else {
    if (has(" 1")) replaced.push_back(r.CustNo);
    for (const auto& custNo : replaced) {
      for (auto& [part, list] : custNos_) std::erase(list, custNo);
      std::erase_if(stored_, [&](const TStoredFavourite& f) { return f.CustNo == custNo; });
    }
    if (insert) {
      std::erase_if(stored_, [&](const TStoredFavourite& f) { return f.CustNo == r.CustNo; });
      stored_.push_back({r.CustNo, r.PartNo, r.ID1, r.ID2, r.Remarks});
    }
    if (has(" -1") || has(" 1") || has(" 2")) {
      AddSorted(custNos_[r.PartNo], r.CustNo);
      SetResultCustNos();
    }
  }
  // The next load reads what was stored, our own writes with it.
  favouritesTime_ = -3;
  // A refused write leaves the view as the database has it.
  if (!written) ReloadIfChanged();
  return written;
}

bool TGridModel::ReloadIfChanged() {
  if (favouritesTimeAtStart_ == -2) LoadFavourites();
  if (favouritesTimeAtStart_ == -1) return false;  // missing at start: no reloads
  const long long stamp = FavouritesStamp ? FavouritesStamp() : -1;
  const long long cacheTime = CacheFileTime ? CacheFileTime() : 0;
  if (stamp == favouritesTime_ && cacheTime == cacheTime_) return false;
  LoadFavourites();
  cacheTime_ = cacheTime;
  // The rows are built anew; the selection, the current row and the sort stay.
  const char* key = favouritesView_ ? "F18" : "F1";
  std::vector<std::string> selection;
  int iKey = data_.FieldIndex(key);
  if (iKey >= 0)
    for (std::size_t row : selected_)
      if (row < data_.RecordCount()) selection.push_back(data_.Rows()[row][static_cast<std::size_t>(iKey)].AsString());
  const std::string current = Value(current_, key);
  if (favouritesView_) {
    favouritesView_ = false;
    BuildFavouriteRows();
  } else {
    RefreshCustomerNumbers(false);
  }
  ResetView();
  for (const auto& k : selection)
    if (auto r = FindRow(key, k)) selected_.push_back(order_[*r]);
  if (auto r = FindRow(key, current)) current_ = *r;
  orderEnabled_ = !selected_.empty();
  return true;
}

bool TGridModel::WriteCacheAtClose() {
  if (!custNosChanged_ || !xQELGlobalVariablesServices_Get("DirectSearchCacheFileWritten").empty()) return false;
  const std::string file = xQELGlobalVariablesServices_Get("DirectSearchCacheFile");
  if (file.empty()) return false;
  const std::size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : file.substr(0, slash);
  if (::access(folder.c_str(), W_OK) != 0) return false;
  RemoveFavouriteRows();
  favouritesView_ = false;
  xQELGlobalVariablesServices_Set("DirectSearchCacheFileWritten", "1");
  TGridCacheContent content;
  for (const auto& [part, list] : custNos_)
    if (!list.empty()) content.CustomerNumbers[part] = Join(list, kCustSeparator);
  return WriteGridCacheFile(file, data_, content);
}

}  // namespace xqel::windows
