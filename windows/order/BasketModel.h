// The basket window's logic without any window: the stored baskets (the
// archive), the positions of the chosen one, the columns of both grids, the
// captions and the answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Data.h"
#include "windows/grid/GridModel.h"

class TxQELApplicationConnection;

namespace xqel::windows {

struct TBasketSettings {
  std::string HintColor, SystemMenu, HelpOpt, Language;
  bool Prices = false;  // profile shpAllowPriceRequest "1"
  std::string PriceUnit;
  // "~LABCheckVPE", "~no", "~120_Orvex_Part_No_", "~IdentCode" translated.
  std::string PackingUnitText, NoText, PartNoText, IdentCodeText;
  // The twenty "PROGRAM" keys of the window, translated (1-based by position).
  std::vector<std::string> Program;
  std::string StandardPicName;
  std::string OkCaption = "OK", CancelCaption = "Cancel", HelpCaption = "Help";
};

class TBasketModel {
 public:
  explicit TBasketModel(TBasketSettings settings);
  const TBasketSettings& Settings() const { return s_; }
  std::string Program(int position) const;

  // Fill the archive and the positions of a basket (the basket database service).
  std::function<void(TxQELCustomDataSet& into)> LoadArchive;
  std::function<void(const std::string& shopId, TxQELCustomDataSet& into)> LoadPositions;
  // Store and restore a grid's layout (registry prefixes "ARI"/"ARW", "PRI"/"PRW").
  std::function<void(const std::string& grid)> StoreLayout;
  // The extra answer columns of a position: the symbol picture's file name and the x-item text.
  std::function<std::string(const std::string& partNo)> SymbolFile;
  std::function<std::string(const std::string& partNo)> XItemText;

  void OpenArchive();
  const TxQELCustomDataSet& Archive() const { return archive_; }
  const TxQELCustomDataSet& Positions() const { return positions_; }
  const std::vector<TGridColumn>& ArchiveColumns() const { return archiveColumns_; }
  const std::vector<TGridColumn>& PositionColumns() const { return positionColumns_; }
  // The current archive row changed: the positions of its basket are read.
  void SelectArchiveRow(std::size_t row);
  std::size_t ArchiveRow() const { return archiveRow_; }
  const std::string& ShopId() const { return shopId_; }
  const std::string& PositionsHeading() const { return heading_; }
  std::string Caption() const { return caption_; }
  void SetCaption(std::string c) { caption_ = std::move(c); }
  bool HelpShown() const { return s_.HelpOpt != "0"; }
  // Help is offered with HelpOpt "1" (the installation's help page for the language).
  bool HelpEnabled() const { return s_.HelpOpt == "1"; }

  // The answer's positions with the columns added for the caller (their
  // symbols and stroke texts read): made by OK while the window is open, so
  // a part that cannot be read leaves the window open.
  void PrepareAnswer();
  // The answer: only ErrCode "1" when not confirmed.
  void WriteAnswer(TxQELApplicationConnection& c, bool ok);

 private:
  void SetUpPositionColumns();
  TBasketSettings s_;
  TxQELCustomDataSet archive_, positions_;
  std::vector<TGridColumn> archiveColumns_, positionColumns_;
  std::size_t archiveRow_ = 0;
  std::string shopId_, heading_, caption_ = "~EditCopy";
  std::shared_ptr<const TxQELCustomDataSet> answer_;
};

}  // namespace xqel::windows
