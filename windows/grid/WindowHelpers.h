// Plain routines the native windows share: text cuts, layouts of grids in
// the registry, the call of the order dialog service, one favourite sent to
// the favourites import, and the user's small desktop tables.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class TxQELService;
class TxQELCustomDataSet;

namespace xqel {
class TxQELUnreadableWatch;
}

namespace xqel::windows {

// ---- what a window does that fails ----------------------------------------------
// A window reads outside any page run: a reader beneath it that answers a
// database it could not read as an empty or default value leaves only the
// watch's note. Such an answer is never kept: this throws, in the user's
// words, when the watch saw a database that could not be read.
void FailIfUnreadable(const TxQELUnreadableWatch& watch, const std::string& language);
// The words a window shows for what one of its handlers failed with: the
// words a page shows for it (a database that cannot be read, or one held by
// another program, named in the language), else the error's own text.
std::string WindowFailureWords(const std::exception& e, const std::string& language);
// Runs one handler of a window: nothing it throws leaves it. The words of
// its failure, none when it succeeded.
std::optional<std::string> RunWindowHandler(const std::string& language, const std::function<void()>& handler);

// The first count characters (not bytes) of a UTF-8 text.
std::string TruncateWideString(const std::string& text, std::size_t count);
// Adds the items of text split at separator, stopping at the first blank one.
void AddSeparatedItems(const std::string& text, const std::string& separator, std::vector<std::string>& list);
// Letters, digits, "-" and "_" of a value that becomes part of a file name.
std::string FileNamePart(const std::string& value);

// The translations of ";"-separated keys in a theme, one per key (a key
// without a translation stands for itself).
std::vector<std::string> TranslateKeys(TxQELService& service, const std::string& theme, const std::string& keys);

// ---- help ---------------------------------------------------------------------
// The help page of a help name ("xQELLIB_" + language) in the program's
// "help" folder: name.htm or name.html, letters in any case. A WinHelp file
// (name.HLP) has no viewer on this platform and counts as no help; so does a
// missing page. Empty then.
std::string HelpPagePath(const std::string& helpName);
// The file URL of a local path as the window code reads links back (Qt's
// QUrl::fromLocalFile, fully encoded): blanks, "#", "%", "?", controls and
// every byte beyond ASCII are percent-encoded. A path beginning "//" stays a
// path (no host), and bytes that are not UTF-8 are encoded as they are.
std::string LocalFileUrl(const std::string& path);
// Opens the contents page of that help (the context number is kept for the
// callers' sake: a page has one contents). Nothing without a page; true when
// the page was handed to open.
bool ShowHelpFile(const std::string& helpName, int context, const std::function<void(const std::string& path)>& open);

// ---- fitting the last column ----------------------------------------------------
// The width of a grid's last column that makes all columns fill the client
// width: every column (the row-indicator column included, when the grid has
// one) counts its width plus the grid line width. Nothing (the column keeps
// the width the grid gives it) without columns, or when the last column's
// title needs at least the fitted width.
std::optional<int> FitLastGridColumn(const std::vector<int>& columnWidths, int lineWidth, int clientWidth,
                                     int lastTitleWidth);

// ---- window places ------------------------------------------------------------
struct TWindowRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};
// A window's rectangle kept within a screen's work area, as a zoom keeps the
// grid window: a size beyond the area shrinks to it, and a place that leaves
// part of the window outside moves the window in; what fits stays as it is.
TWindowRect FitWindowIntoArea(const TWindowRect& window, const TWindowRect& area);

// ---- grid layouts -----------------------------------------------------------
// The value 9999 means nothing is stored.
inline constexpr long long kNothingStored = 9999;
struct TGridColumnLayout {
  std::string Field;
  int Position = -1;  // -1: none stored
  int Width = -1;     // -1: none stored
};
// Stored positions and widths of the fields, in the order given; the fields
// are then ordered by their stored positions (LoadGridLayout's rule).
std::vector<std::string> LoadGridLayout(const std::string& key, const std::vector<std::string>& fields,
                                        const std::string& indexPrefix, const std::string& widthPrefix,
                                        std::map<std::string, int>* widths);
void SaveGridLayout(const std::string& key, const std::vector<std::string>& fieldsInOrder,
                    const std::map<std::string, int>& widths, const std::string& indexPrefix,
                    const std::string& widthPrefix);
std::string LoadGridSortField(const std::string& key, const std::string& prefix, const std::string& def);
void SaveGridSortField(const std::string& key, const std::string& prefix, const std::string& field);

// ---- the order dialog -----------------------------------------------------------
// The part numbers the dialog may switch to (sorted by part number), each
// with its customer part numbers joined by "@?#" and its mark; the type
// codes (sorted) with the part number of each. Handed over by handle.
struct TValidPartNo {
  std::string PartNo, CustNos, Mark;
};
using TValidPartNoList = std::vector<TValidPartNo>;
struct TValidType {
  std::string Type, PartNo;
};
using TValidTypeList = std::vector<TValidType>;
const TValidPartNo* FindValidPartNo(const TValidPartNoList& list, const std::string& partNo);
const TValidType* FindValidType(const TValidTypeList& list, const std::string& type);
// The 2D/3D switch travels as "_2D3D": a unit's name is an XML element name,
// which cannot begin with a digit.
inline constexpr const char* kUnit2D3D = "_2D3D";
// Inputs of the order dialog in the order they are sent.
struct TOrderDialogInput {
  std::string ValidPartNoList, ValidTypeList;  // handles of the lists
  bool ShowDialog = false, ShowHelp = false, With2D3D = false, AddToFavorites = false;
  std::string PartNo;
  bool WithQuantity = true;
  long long Quantity = 1;
  std::string Type, Designation;
  bool IsConfigurable = false, DirectSearchOn = false;
  std::string XItem;
  bool WithRemarks = false, WithNewShop = false;
  std::string Remarks;  // the remarks to start with (editing a final row)
  std::string WithPrices;
  bool UseFirstCustNo = false, WithCustNoDisabled = false;
  std::string WithCustNo, CustNo;
  std::vector<std::string> Translated;  // thirteen texts
};
struct TOrderDialogResult {
  std::string PartNo, Type, QuantityUnit, XItem, XItem_Text, Remarks, NewShopName;
  long long PackingUnit = 0, Quantity = 0;
  bool NewShop = false;
  std::string PricePerUnitList, PricePerUnitList_Text, PriceTotalUser, PriceTotalUser_Text;
  std::string CustNo, ID1, ID2, AddToFavoritesStatus;
};
// The "Name=Value" lines sent to the dialog.
std::vector<std::string> OrderDialogLines(const TOrderDialogInput& in);
// The result names read back.
std::vector<std::string> OrderDialogResultNames(const TOrderDialogInput& in);
// Runs xQELLIBUIOrderDialogV1; true when it answered ErrCode "1".
bool ShowOrderDialog(TxQELService* caller, const TOrderDialogInput& in, TOrderDialogResult& out);

// ---- favourites -----------------------------------------------------------------
// The import document's element for a mode: Update ("0", "1"), Insert ("-1"),
// Delete ("2"); empty for other modes.
std::string FavouriteImportElement(const std::string& mode);
// One write of the favourites' import service; the error it was refused
// with (the service's text), empty when it was stored.
std::string ImportFavourite(TxQELService* caller, const std::string& partNo, const std::string& custNo,
                            const std::string& id1, const std::string& id2, const std::string& remarks,
                            const std::string& mode);

// ---- user tables ----------------------------------------------------------------------
// The path of a user table file ("ADO\QEL3UserLinks_2K.mdb"): below the user
// folder, else below the default tables folder; empty when missing there too.
std::string UserTablePath(const std::string& relativeFile);
// Reads the whole table (read-only); false when the file or table is missing
// or the mode is not "0", "1" or "2".
bool OpenUserTable(const std::string& relativeFile, const std::string& table, const std::string& mode,
                   TxQELCustomDataSet& into);

}  // namespace xqel::windows
