// The product grid window's logic without any window: the result rows with
// their columns, colours, sort indexes, type-ahead search and selection; the
// final selection; the order runs; the answer; the call texts sent to the
// browser page. The Qt window draws this model and forwards its events.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Data.h"
#include "windows/grid/WindowHelpers.h"

class TxQELApplicationConnection;

namespace xqel::windows {

// The window's state set by the request.
struct TGridSettings {
  std::string UserMode;
  bool ShowDialog = false;
  std::string HintColor, Prices, CustNo, SystemMenu, WithOrderDialog, Symbol, FilterName, HelpOpt;
  std::string CadenasAllowMultiple, ForceOutputToDirectory, PartNo;
  bool CustNoReadOnly = false;
  int PhotoOpt = 1;
  std::string ThousandSeparator = ".", DecimalSeparator = ",";  // one whole character each
  std::string PriceUnit, PriceFormat = "---.---,--";
  double PriceFactor = 100;
  int PriceDecimals = 2;
  bool PriceRequestAllowed = false;
  std::string PartNoGroupId = "0";
  std::string SessionId, Language;
  // The show-online address (settings "URL_ShowOnline") with its locale
  // (profile "cmsLocale"), and the blob server's placeholder picture name.
  std::string ShowOnlineUrl, CmsLocale = "en-gb_ww", StandardPicName;
  // The caption of the button back to the result (the start page's headline).
  std::string ResultCaption;
};

// One colour group (normal groups have an empty column).
struct TColourGroup {
  std::string Column, FormatId, TextId, Text;
  unsigned FontColor = 0, BackgroundColor = 0xFFFFFF;  // 0xRRGGBB
};
// "#RRGGBB" (any leading character): characters 2 to 7 read as hex digits.
unsigned ColorFromHexText(const std::string& text);

struct TGridColumn {
  std::string Field;
  std::string Label;
  int Width = 10;  // characters
  bool Visible = true;
  bool RightAligned = false;
  bool Centred = false;
};

// The final selection's fields.
struct TFinalItem {
  std::string PartNo, Symbol, CustNo, ID1, ID2, QuantityUnit, Type, Designation, Text, XItem, XItemText;
  std::string PricePerUnit, PricePerUnitText, PriceTotal, PriceTotalText, Remarks;
  bool Configurable = false;
  long long PackingUnit = 0, Quantity = 0;
};

// A user link: the program (or address) and its parameters.
struct TUserLink {
  std::string Program, Parameters;
};
// A LINK_ text split into program and parameters: a program in double quotes
// keeps them; "file:///" is dropped from the program and "%PartNo%" and
// "%Type%" in the parameters are replaced (case-insensitive).
TUserLink ParseUserLink(const std::string& link, const std::string& partNo, const std::string& type);

// One stored favourite of the user (a customer part number of a part).
struct TStoredFavourite {
  std::string CustNo, PartNo, ID1, ID2, Remark;
};

class TGridModel {
 public:
  explicit TGridModel(TGridSettings settings);

  const TGridSettings& Settings() const { return settings_; }
  TGridSettings& MutableSettings() { return settings_; }
  // Translations of the "PROGRAM" list by position (1-based) and of other keys.
  void SetTranslations(std::vector<std::string> program, std::map<std::string, std::string> other);
  std::string Program(int position) const;
  std::string Text(const std::string& key) const;

  // ---- the result -------------------------------------------------------------
  void LoadResult(const TxQELCustomDataSet& data);
  void SetColourGroups(std::vector<TColourGroup> groups) { groups_ = std::move(groups); }
  const TxQELCustomDataSet& Data() const { return data_; }
  const std::vector<TGridColumn>& Columns() const { return columns_; }
  std::vector<TGridColumn>& MutableColumns() { return columns_; }
  const TGridColumn* Column(const std::string& field) const;
  bool HasField(const std::string& field) const { return data_.FieldExists(field); }

  std::size_t RowCount() const { return order_.size(); }
  // The data row shown at a view position.
  std::size_t DataRow(std::size_t viewRow) const { return order_.at(viewRow); }
  std::string Value(std::size_t viewRow, const std::string& field) const;
  // What a cell shows (F18 in the result view: the numbers joined by " / ", cut to 35).
  std::string DisplayValue(std::size_t viewRow, const std::string& field) const;
  std::optional<std::size_t> FindRow(const std::string& field, const std::string& value) const;

  // Colours of a cell that is not highlighted; nullopt: the grid's own.
  struct TCellColours {
    unsigned Font = 0, Background = 0xFFFFFF;
    bool Bold = false;
  };
  std::optional<TCellColours> CellColours(std::size_t viewRow, const std::string& field) const;

  // ---- sorting --------------------------------------------------------------------
  static bool IsSortColumn(const std::string& column, const std::string& indexName);
  const std::string& IndexName() const { return indexName_; }
  bool Descending() const { return descending_; }
  int Direction(const std::string& column) const;
  void SetSortIndex(const std::string& column, bool asIs);
  void ApplySortField(const std::string& column, bool byUser);
  void TitleClick(const std::string& column);
  const std::string& LastTitleColumn() const { return lastTitleColumn_; }
  // The column the view is sorted by, as it is stored for the view (empty
  // for the natural order).
  std::string SortField() const;
  const std::string& SearchColumn() const { return searchColumn_; }
  // The search field's column menu: each item sorts by its column (as a
  // title click of the user would) and makes it the search column; the item
  // of the sort column is checked.
  struct TSearchMenuItem {
    std::string Field, Caption;
    bool Visible = true, Checked = false;
  };
  std::vector<TSearchMenuItem> SearchMenu() const;
  void ChooseSearchMenuItem(const std::string& field);
  bool SearchFieldVisible() const { return searchFieldVisible_; }

  // ---- type-ahead -------------------------------------------------------------------
  struct TSearchResult {
    bool Found = false;
    std::string Text;  // the edit's text afterwards (last character removed when not found)
  };
  TSearchResult IncrementalSearch(const std::string& text);

  // ---- selection and the current row --------------------------------------------------
  std::size_t Current() const { return current_; }
  void SetCurrent(std::size_t viewRow);
  // A row selected or unselected by the user; false when refused.
  bool SelectRow(std::size_t viewRow, bool select, bool shift = false, bool ctrl = false);
  void SelectAlone(std::size_t viewRow);
  // A key that moves the current row (with Ctrl or without: Ctrl+Home and
  // Ctrl+End go to the first and the last row as Home and End do) moves it
  // pageRows at a time for the page keys; the selection follows it (the row
  // alone, with Shift it joins the selection), so the header, the selection
  // and the part Enter orders are one. Gives the new current row.
  enum class EMoveKey { Up, Down, PageUp, PageDown, Home, End };
  std::size_t MoveCurrentByKey(EMoveKey key, bool shift, std::size_t pageRows);
  void UnselectAll();
  bool IsSelected(std::size_t viewRow) const;
  std::size_t SelectedCount() const { return selected_.size(); }
  // Part numbers of the selected rows in selection order (the current row without multi-selection).
  std::vector<std::string> SelectedPartNos() const;
  bool MultiSelect() const;
  bool OrderEnabled() const { return orderEnabled_; }
  static constexpr std::size_t kMaxSelected = 100;

  // ---- the final selection ---------------------------------------------------------------
  std::vector<std::string> FinalFields() const;
  const TxQELCustomDataSet& Final() const { return final_; }
  void AddToFinalGrid(const TFinalItem& item, bool edit = false);
  void DeleteFinalRow(std::size_t row);
  // Edits a final row through the order dialog; false when it was cancelled.
  bool EditFinalRow(std::size_t row);
  // A title click of the final grid: an indexed field (F1, F18, F21, F2, F3)
  // becomes the sort field; the sort field again gives the natural order.
  void FinalTitleClick(const std::string& field);
  void SetFinalSortField(const std::string& field);
  const std::string& FinalSortField() const { return finalSort_; }
  bool OkEnabled() const;

  // ---- order runs ---------------------------------------------------------------------------
  // The order dialog: the default runs the order dialog service through caller.
  using OrderDialogFn = std::function<bool(const TOrderDialogInput&, TOrderDialogResult&)>;
  void SetOrderDialog(OrderDialogFn fn) { orderDialog_ = std::move(fn); }
  // Orders the selected parts one by one; a cancelled part stops the run and
  // stays selected with those after it. Answers the number ordered.
  int StartOrderRun(bool addToFavourites);
  bool OrderRunActive() const { return running_; }
  // The same run in steps: BeginOrderRun (false while a run is active), then
  // OrderNextItem until it answers false, then FinishOrderRun.
  bool BeginOrderRun(bool addToFavourites);
  bool OrderNextItem();
  void FinishOrderRun();
  // Direct search spreads the run over timer ticks (kOrderTickMs apart) and
  // waits while the browser works on the previous basket call. One tick:
  // true while the run goes on.
  bool OrderRunByTimer() const { return settings_.UserMode == "2"; }
  bool OrderTick();
  static constexpr int kOrderTickMs = 50;
  std::function<bool()> BrowserBusy;

  // Texts the order dialog gets (Translated1 ... Translated13).
  std::vector<std::string> OrderDialogTexts() const;
  // Lists handed to the order dialog (part numbers and types).
  const TValidPartNoList& PartNoList() const { return partNoList_; }
  const TValidTypeList& TypeList() const { return typeList_; }
  // The basket calls of direct search (posted to the browser after each ordered part).
  const std::vector<std::string>& BasketCalls() const { return basketCalls_; }
  std::function<void(const std::string& object, const std::string& call)> OnBrowserCall;
  // The browser procedure of the request (empty when either reference was
  // missing or named nothing): page actions call nothing then.
  std::function<void(const std::string& callText)> BrowserProcedure;
  bool CallBrowserProcedure(const std::string& callText) const;
  // Compare of the selected parts: false (and nothing called) below two rows.
  bool Compare();

  // ---- actions ----------------------------------------------------------------------------
  // The part's theme list ("PIC-ACC-...") and its document count; without
  // them every part counts as having none (and as orderable).
  std::function<std::string(const std::string& partNo)> PartThemes;
  std::function<int(const std::string& partNo)> DocCount;
  // A text of the part by kind ("ME", "Type", "BNN").
  std::function<std::string(const std::string& kind, const std::string& partNo)> PartText;
  struct TActionState {
    bool Configure = false, Order = false, Accessories = false, DataSheet = false, Documentation = false;
    bool Online = false, Compare = false, UserLink = false;
    // With exactly one selected part: its special (F14) and normal (F13)
    // colour group, Text holding the panel's caption.
    std::optional<TColourGroup> SpecialGroup, NormalGroup;
  };
  TActionState UpdateActions();
  // Page actions for the selected parts (repeated part numbers in a row
  // skipped); each answers the number of calls made.
  int Accessories();
  int DataSheet();
  int Documentation();
  int Configure();  // at most seven parts
  int Cad();        // CAD for the current part, or every selected part with CadenasAllowMultiple "1"
  // The selected parts (a part equal to the one before skipped) that pass
  // a test, tested all before any page is called: a part that cannot be
  // read calls none.
  std::vector<std::string> SelectedPartsWhere(const std::function<bool(const std::string&)>& test) const;
  // The user's link tables (U_LINKS, then U_ADDPARTS) and the link button's
  // caption; without a table there are no link items.
  void SetUserLinkTables(std::vector<std::shared_ptr<const TxQELCustomDataSet>> tables, std::string caption);
  bool UserLinksLoaded() const { return !linkTables_.empty(); }
  const std::string& UserLinkCaption() const { return linkCaption_; }
  // The first LINK_ of the part, trimmed; empty without one.
  std::string UserLinkOf(const std::string& partNo) const;
  std::function<void(const TUserLink&)> OpenUserLink;
  // Opens the link of every selected row (repeats kept); the number opened.
  int UserLinks();
  // The selected rows as text for the clipboard.
  std::string CopyRowsText() const;
  // The show-online link of the current row: the address with its locale,
  // followed by the part number, or in the favourites view by the encoded
  // identcodes. Empty without an http(s) address.
  std::string ShowOnlineLink() const;
  // Opens that link through OpenUserLink; false when there is none.
  bool ShowOnline();
  // Help is offered with HelpOpt "1": the help page "xQELLIB_" + language of
  // the installation (HelpPagePath) opens through OpenUserLink; false when
  // help is off or the installation has no page for the language.
  bool HelpEnabled() const { return settings_.HelpOpt == "1"; }
  bool ShowHelp();
  // The legend's entries: every group whose format id is not "-".
  std::vector<TColourGroup> LegendEntries() const;

  // ---- the header's pictures ---------------------------------------------------------------
  // Where the header's picture of a row is looked for, in the order the
  // picture kind (PhotoOpt 1 picture, 0 drawing, 3 symbol) gives, and the
  // file endings tried for each.
  struct TPictureSource {
    std::string Folder, Name;
  };
  std::vector<TPictureSource> PictureSources(std::size_t viewRow) const;
  std::vector<std::string> PictureExtensions() const;
  // The first file of a blob info ("PartNo;<part>;PIC"); empty without one.
  std::function<std::string(const std::string& blobInfo)> BlobFile;
  // A picture file that may open in a window: its bare name is not empty,
  // not "-" and not the placeholder picture.
  bool UsablePictureFile(const std::string& file) const;
  // The file a part's picture window (or symbol window) shows: the blob
  // file its themes and the picture kind choose; without picture themes the
  // header's picture, else its symbol. Empty: no window opens.
  std::string PictureWindowFile(const std::string& partNo, bool symbol, const std::string& headerPicture,
                                const std::string& headerSymbol) const;
  // "<part>: <type>", with " (<BNN text>)" when the part has one.
  std::string PictureWindowCaption(const std::string& partNo) const;
  // The selected parts, a part equal to the one before skipped.
  std::vector<std::string> SelectedPartsOnce() const;

  // ---- hints and timers ------------------------------------------------------------------------
  // The look of the window's hints: margins and the colour (0xRRGGBB),
  // coloured unless the request's HintColor is "0".
  struct THintStyle {
    int Margin = 10, LineHeight = 18;
    unsigned Colour = 0xD8DCE1;
    bool Coloured = true;
  };
  THintStyle HintStyle() const;
  // The header is laid out once more a moment after the first paint, when
  // it has a BTX or STX text; a zoom allows it again. True: start the timer.
  bool HeaderLayoutDue(bool hasTexts);
  // The current translations of the "PROGRAM" list; the refresh check puts
  // them in when the type column's label no longer matches.
  std::function<std::vector<std::string>()> CurrentProgramTexts;
  bool RefreshTexts();
  // Sets the column labels from the translations.
  void Relabel();

  // The text shown behind a menu item in direct search: "Ctrl+K" for the
  // actions the browser passes on as shortcuts; empty otherwise.
  std::string MenuShortcutText(const std::string& action, const std::string& ctrlName = "Ctrl") const;

  // ---- browser messages -------------------------------------------------------------------------
  // A zoom message to newZoom percent (divisor: the message's divisor of
  // the scaling, 100 normally): the scaling factor M (percent of the last
  // zoom; 0 counts as 100).
  int Zoom(int newZoom, int divisor = 100);
  int CurrentZoom() const { return zoom_; }
  // The window's scale against its start: the zoom over 100, taken from the
  // zooms themselves rather than from the rounded factors, so a zoom back to
  // 100 gives the start size again.
  double Scale() const { return (zoom_ == 0 ? 100 : zoom_) / 100.0 * divisorScale_; }
  // The action of a Ctrl shortcut's character ("" for none).
  static std::string ShortcutAction(char upper);

  // ---- favourites view and customer part numbers -----------------------------------------
  // The user's stored favourites and the change stamp of their table (the
  // number the catalogue's pages compare; it moves with every commit to the
  // table, also one a WAL keeps from the file; -1 when the database is
  // missing); ImportFavourite writes one.
  std::function<std::vector<TStoredFavourite>()> ReadFavourites;
  std::function<long long()> FavouritesStamp;
  // The modification time of the direct-search cache file (0 when there is none).
  std::function<long long()> CacheFileTime;
  // Its answer: the error the write was refused with (another program held
  // the database), empty when it was stored.
  std::function<std::string(const std::string& partNo, const std::string& custNo, const std::string& id1,
                            const std::string& id2, const std::string& remarks, const std::string& mode)>
      ImportFavourite;
  // The error of the last refused write, or of an order run that failed
  // (empty: none), for the window to say; taken once.
  std::string TakeWriteError();
  // The parts' customer part numbers: from F18 at the first load, later from
  // the stored favourites; result rows get the joined lists.
  void RefreshCustomerNumbers(bool first);
  std::vector<std::string> CustomerNumbers(const std::string& partNo) const;
  bool FavouritesView() const { return favouritesView_; }
  // The switches between the views; each view comes back sorted by the
  // field stored for it (the favourites' default F18, the result's F1).
  void ShowFavourites(const std::string& sortField = "F18");
  void ShowResult(const std::string& sortField = "F1");
  // The favourites view's columns from the left; the others follow.
  std::vector<std::string> FavouritesColumnOrder() const;
  // Deletes the current favourite, or every selected one.
  void DeleteFavourites(bool allSelected);
  // Applies the order dialog's answer of a run with favourites; false when
  // a write was refused (the view then shows what is stored).
  bool ApplyFavouriteAnswer(const TOrderDialogResult& r);
  // Rebuilds the view when the favourites file changed; true when it did.
  bool ReloadIfChanged();
  bool CustomerNumbersChanged() const { return custNosChanged_; }
  // At close: the result with its changed customer part numbers goes into
  // the direct-search cache file, once per process; true when it was written.
  bool WriteCacheAtClose();

  // ---- a window's handler that failed -------------------------------------------------------------
  // What the view shows of the rows: their order, the current row, the
  // selection, the sort and the search column. A handler that failed puts
  // it back; the rows themselves stay as they are (a handler changes them
  // only once what it read is in), and a state taken before they changed is
  // not put back.
  struct TViewState {
    std::size_t Rows = 0;
    bool FavouritesView = false;
    std::vector<std::size_t> Order, Selected;
    std::size_t Current = 0;
    std::string IndexName, LastTitleColumn, SearchColumn;
    bool Descending = false, SearchFieldVisible = true, OrderEnabled = false;
    std::map<std::string, int> Directions;
  };
  TViewState ViewState() const;
  void RestoreViewState(const TViewState& state);
  // Whether the last order run ended on a failure (its words: TakeWriteError).
  bool OrderRunFailed() const { return runFailure_ != nullptr; }

  // ---- the answer ---------------------------------------------------------------------------------
  void WriteAnswer(TxQELApplicationConnection& c, bool ok) const;

  // Processes PartNo without a window (ShowDialog false): whether it was found.
  bool ProcessWithoutDialog();

 private:
  bool OrderItem(std::size_t viewRow, bool addToFavourites, const std::string& custNo);
  void Resort();
  void RebuildPartNoList();
  std::string FieldType(const std::string& field) const;

  TGridSettings settings_;
  std::vector<std::string> program_;
  std::map<std::string, std::string> texts_;
  TxQELCustomDataSet data_;
  std::vector<TGridColumn> columns_;
  std::vector<TColourGroup> groups_;
  std::vector<std::size_t> order_;
  std::string indexName_;
  bool descending_ = false;
  std::map<std::string, int> directions_;
  std::string lastTitleColumn_, searchColumn_;
  bool searchFieldVisible_ = true;
  std::size_t current_ = 0;
  std::vector<std::size_t> selected_;  // data rows in selection order
  bool orderEnabled_ = false;
  bool running_ = false;
  std::vector<std::string> runParts_;
  std::size_t runIndex_ = 0;
  long long runStop_ = -1;
  bool runFavourites_ = false;
  int runOrdered_ = 0;
  std::exception_ptr runFailure_;  // what ended the last run, if it failed
  void LoadFavourites();
  // One write of the import service; its error (empty: stored) is kept for
  // the window too.
  std::string WriteFavourite(const std::string& partNo, const std::string& custNo, const std::string& id1,
                             const std::string& id2, const std::string& remarks, const std::string& mode);
  void BuildFavouriteRows();
  void RemoveFavouriteRows();
  void SetResultCustNos();
  void ResetView();
  void ApplyViewSort(const std::string& sortField, const std::string& fallback);
  std::map<std::string, std::vector<std::string>> custNos_;
  std::vector<TStoredFavourite> stored_;
  long long favouritesTime_ = -2;  // -2: never read; -3: our own write, read again
  long long favouritesTimeAtStart_ = -2;
  long long cacheTime_ = 0;
  std::map<std::string, bool> resultVisible_;  // F18, F16, F17 of the result view
  bool favouritesView_ = false, custNosChanged_ = false;
  std::string writeError_;
  std::vector<std::string> resultSelection_, favouritesSelection_;
  std::vector<std::shared_ptr<const TxQELCustomDataSet>> linkTables_;
  std::string linkCaption_;
  std::string resultCurrent_, favouritesCurrent_;
  TValidPartNoList partNoList_;
  TValidTypeList typeList_;
  TxQELCustomDataSet final_;
  std::vector<long long> finalSeq_;  // the rows' natural order
  long long nextFinalSeq_ = 0;
  std::string finalSort_;
  void ResortFinal();
  // The dialog's inputs shared by ordering and editing, and the final row of its answer.
  TOrderDialogInput OrderInput(const std::string& partNos, const std::string& types) const;
  static TFinalItem FinalItem(const TOrderDialogInput& in, const TOrderDialogResult& res, const std::string& symbol,
                              const std::string& text);
  OrderDialogFn orderDialog_;
  std::vector<std::string> basketCalls_;
  int zoom_ = 0;
  double divisorScale_ = 1.0;
  bool headerLayoutDone_ = false;
  // The colour group of a format id: special groups have a column, normal ones none.
  const TColourGroup* Group(bool special, const std::string& formatId) const;
  std::string LabelOf(const std::string& field) const;
};

// The font of the direct-search buttons: "Tahoma" when installed, else
// "Arial", in the languages DE, ENGB, ENUS, FR, IT and ES; empty (the
// window's own) in the others.
std::string DirectSearchButtonFont(const std::string& language, bool tahomaInstalled);

// A picture window's coordinate: a value above three fifths of the screen's
// extent is replaced by random(extent / 2) + extent / 4.
int ClampPictureCoordinate(int value, int screenExtent, const std::function<int(int)>& random);

// A picture larger than the screen allows is shrunk to 90 % per step (each
// step rounded) until it fits screen width - 30 and screen height - 100.
std::pair<int, int> ShrinkToScreen(int width, int height, int screenWidth, int screenHeight);
// The top-left corner of a picture window of that size centred on a point:
// an edge at 0 or less goes to 5, a window reaching below the screen ends at
// its bottom.
std::pair<int, int> PlacePictureWindow(int x, int y, int width, int height, int screenHeight);

// Call texts of the browser procedure.
std::string CadenasCallText(const std::string& partNo, const std::string& type, const std::string& id1,
                            const std::string& id2, const std::string& xItem, const std::string& configureFlag);
std::string PartCallText(const std::string& name, const std::string& partNo);  // Accessories, SMV, Documentation
std::string CompareCallText(const std::vector<std::string>& partNos);
std::string ConfigureCallText(const std::string& partNo, const std::string& type);
std::string ConfigureIDsCallText(const std::string& partNo, const std::string& type, const std::string& id1,
                                 const std::string& id2);
// The basket call of one ordered part. The stroke goes as the number the
// order dialog read, in the point form ("," made "."), written so that the
// basket, which reads it with the same marks, takes the same number.
std::string BasketCallText(const TOrderDialogResult& r, const std::string& custNo, const std::string& sessionId,
                           std::string_view thousandSeparator, std::string_view decimalSeparator);

// Writes a data set into the answer as a data packet under name, field names
// mapped through "F1=PARTNO" pairs (a field without an entry keeps its name).
void xQELGW_GENSaveToXMLWithHeader(TxQELApplicationConnection& c, const std::string& name,
                                   const TxQELCustomDataSet& data,
                                   const std::vector<std::pair<std::string, std::string>>& fieldMap);
std::vector<std::pair<std::string, std::string>> FinalDataSetFieldMap();

}  // namespace xqel::windows
