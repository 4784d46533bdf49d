// The order dialog's logic without any window: its rows, the entries (x-item,
// quantity, customer part number, remarks, new basket), the prices, the
// favourites mode, the check on OK and the answer. The Qt window shows this
// model and forwards the user's input; the service runs it without a window
// when the caller asks for no dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/CatalogClients.h"
#include "support/StrokeReading.h"
#include "windows/grid/WindowHelpers.h"
#include "windows/order/FavouriteStatus.h"

namespace xqel::windows {

// The request's values.
struct TOrderDialogParams {
  const TValidPartNoList* ValidPartNos = nullptr;
  const TValidTypeList* ValidTypes = nullptr;
  bool Cad = false, Favourites = false, ShowDialog = false, ShowHelp = false;
  std::vector<std::string> Translated;  // Translated1 ... Translated13
  std::string WithPrices, Designation, Type, PartNo, XItem, Quantity;
  bool WithQuantity = false, IsConfigurable = false, DirectSearchOn = false;
  std::string WithCustNo, CustNo;
  bool CustNoGiven = false;  // the request named a customer part number to preselect
  bool WithCustNoDisabled = false, UseFirstCustNo = false;
  bool WithRemarks = false, WithNewShop = false;
  std::string Remarks;
  std::string ThousandSeparator = ".", DecimalSeparator = ",", PriceFormat = "---.---,--";
  std::string Language;  // of the session: the help page's
};

// The favourites question window's contents: fifteen values, label T<c><r>
// showing value 3c + r; kind is the conflict code.
struct TFavouriteQuestion {
  std::string Ok, Cancel, Caption, Question;
  std::vector<std::string> Values;
  int Kind = 0;
};

struct TCustNoRelation {
  std::string CustNo, ID1, ID2;
};
struct TPriceAnswer {
  std::int64_t PricePerUnitList = 0, PriceTotalUser = 0;
};

// What the dialog asks of other services and of the user; an unset function
// answers nothing.
struct TOrderDialogServices {
  std::function<std::string(const std::string& theme, const std::string& partNo)> PartText;
  std::function<bool(const std::string& partNo, bool userFormat, TXItemInfo& info)> XItemInfo;
  std::function<std::vector<TCustNoRelation>(const std::string& partNo)> CustNoRelation;
  std::function<TPriceAnswer(const std::string& partNo, int quantity, const std::string& xItem, bool hasXItem,
                             bool configurable)>
      Price;
  std::function<std::string()> PriceUnit;
  std::function<bool(const std::string& name)> ShopNameExists;
  std::function<std::string(const std::string& partNo, const std::string& id1)> XStroke;
  std::function<std::vector<TFavouriteRow>()> Favourites;
  // The favourites question: true when the user allows the overwrite.
  std::function<bool(const TFavouriteQuestion& question)> ConfirmOverwrite;
  // The translations of the window's keys (theme, ";"-separated keys), one per key.
  std::function<std::vector<std::string>(const std::string& theme, const std::string& keys)> Translate;
};

// The rows of the window, top to bottom.
enum class EOrderRow { ID, PartNo, PackingUnit, XItem, Quantity, Price, PriceTotal, CustNo, Remarks, NewShop1, NewShop2 };

// Where the focus goes after an event.
enum class EOrderFocus { None, XItem, Quantity, CustNo, NewShopName, Ok, Cancel };

struct TOkCheck {
  bool Accepted = false;
  std::string Message;  // shown in a warning box when not empty
  EOrderFocus Focus = EOrderFocus::None;
};

class TOrderDialogModel {
 public:
  TOrderDialogModel(TOrderDialogParams params, TOrderDialogServices services);

  // Everything the request handler does before the window shows.
  void Setup();
  // The window's translation and the caption completion, once (the service
  // runs it before the window shows; a second call does nothing).
  void TranslateAndCompleteCaptions();
  // The first paint happened: the ID text is written from now on.
  void Painted() { painted_ = true; }

  const TOrderDialogParams& Params() const { return p_; }
  bool Favourites() const { return p_.Favourites; }
  bool RowShown(EOrderRow row) const;
  // The buttons in the order of their tags: "Ok", "Configure", "Cancel", "Help".
  std::vector<std::string> Buttons() const;

  // ---- texts shown -------------------------------------------------------------
  std::string Caption() const { return caption_; }
  std::string Designation() const { return p_.Designation; }
  std::string RowCaption(EOrderRow row) const;
  std::string ButtonCaption(const std::string& button) const;
  // ID1 (or the type code) and, when set, ID2 on a second line.
  std::vector<std::string> IDLines() const;
  const std::string& PartNo() const { return partNo_; }
  const std::string& Mark() const { return mark_; }
  std::string PackingUnitText() const;
  const std::string& XItemText() const { return xItemText_; }
  bool XItemRed() const { return xItemRed_; }
  bool XItemSpin() const { return spin_; }
  const std::string& QuantityText() const { return quantityText_; }
  const std::string& PriceText() const { return priceText_; }
  const std::string& PriceTotalText() const { return totalText_; }
  bool PriceSmall() const { return priceSmall_; }
  bool PriceTotalSmall() const { return totalSmall_; }
  const std::string& Remarks() const { return remarks_; }
  bool NewShopTicked() const { return newShopTicked_; }
  const std::string& NewShopName() const { return newShopName_; }
  bool OkEnabled() const { return okEnabled_; }
  bool ValueColumnWidened() const { return widened_; }

  // ---- the keyboard ---------------------------------------------------------------------
  // Where the focus is when the window opens: the x-item entry, else the
  // quantity entry, else the customer-number box, else OK.
  EOrderFocus InitialFocus() const;
  // Where an Enter released in an entry moves the focus on to (x-item,
  // quantity, customer-number box, remarks, new basket's name); OK and the
  // other buttons take Enter themselves.
  EOrderFocus FocusAfterEnter(EOrderRow from) const;

  // ---- the customer-number box ----------------------------------------------------
  bool CustNoBox() const { return p_.WithCustNo == "1"; }
  bool CustNoEnabled() const { return CustNoBox() && !p_.WithCustNoDisabled; }
  bool CustNoEditable() const { return p_.Favourites; }
  bool CustNoDropDown() const { return !p_.Favourites || !custNoList_.empty(); }
  const std::vector<std::string>& CustNoItems() const { return items_; }
  int CustNoIndex() const { return selected_; }
  const std::string& CustNoText() const { return boxText_; }
  void ChooseCustNo(int index);
  void TypeCustNo(const std::string& text);

  // ---- entries ------------------------------------------------------------------------
  void SetPartNo(const std::string& partNo);
  void ApplyTypeToPartNo();
  void SetID1(const std::string& v);
  void SetID2(const std::string& v);
  const std::string& ID1() const { return id1_; }
  const std::string& ID2() const { return id2_; }
  void ApplyConfiguredStroke();
  void SetXItemText(const std::string& text);
  void SpinXItem(bool up);
  // Whether a typed character is refused by the x-item or quantity entry.
  static bool XItemKeyRefused(char32_t c);
  static bool QuantityKeyRefused(char32_t c);
  bool XItemValid(const std::string& text, double offset, bool rangeCheck) const;
  void SetQuantityText(const std::string& text);
  void SpinQuantity(bool up);
  // The quantity when it is a whole number from 1 to 1000.
  std::optional<long long> ReadQuantity() const;
  void UpdatePrices(bool show);
  // The remarks editor returned this text with OK.
  void EditRemarks(const std::string& text);
  void SetNewShopTicked(bool ticked) { newShopTicked_ = ticked; }
  void SetNewShopName(const std::string& name) { newShopName_ = name; }
  // A configuration returned a part number and its codes.
  void ApplyConfiguration(const std::string& partNo, const std::string& id1, const std::string& id2);
  bool Locked() const { return locked_; }

  // ---- favourites ---------------------------------------------------------------------
  bool CheckFavourites(bool confirm);
  bool ApplyFavouriteByIdentifier();
  const std::string& FavouriteStatus() const { return status_; }

  // ---- OK and the answer ----------------------------------------------------------------------
  TOkCheck CheckOk();
  // The answer's units in order; accepted false gives only ErrCode "0".
  std::vector<std::pair<std::string, std::string>> Answer(bool accepted) const;
  // The customer part number to store first (order and CAD mode): the box's
  // text when it is new for the part; empty otherwise.
  std::string CustNoToActualize() const;

 private:
  std::string T(int i) const;
  std::string ReadXItemText() const;
  std::string FormatValue(double v, const std::string& decimalSeparator) const;
  void CustNoSelectionChange();
  void Widen() { widened_ = true; }
  const TFavouriteRow* FindFavourite(const std::string& identifier);
  void LoadFavouritesTable();

  TOrderDialogParams p_;
  TOrderDialogServices s_;
  std::string caption_ = "~ShopImport_Opt2H";
  std::vector<std::string> captions_;  // translated keys of the window
  std::string questionCaption_ = "~FavImportError4", question_ = "~OverwriteFavs", oldText_ = "~Old", newText_ = "~New";
  std::string partNo_, initialPartNo_, mark_, id1_, id2_;
  long long packingUnit_ = 1;
  std::string quantityUnit_, priceUnit_;
  std::string thousand_ = ".", decimal_ = ",";  // one whole character each
  bool hasXItem_ = false, spin_ = false, xItemRed_ = false;
  double min_ = 0, max_ = 0, step_ = 0;
  TStrokeLimits limits_;
  std::string xItemCaption_, xItemText_;
  bool strokeSeen_ = false;
  char strokeDecimal_ = 0;
  std::string quantityText_;
  bool pricesOn_ = false, priceSmall_ = false, totalSmall_ = false;
  std::string priceText_, totalText_;
  std::vector<std::string> custNoList_, items_;
  int selected_ = -1;
  std::optional<std::string> boxBuiltFor_;
  std::string boxText_, lastSeenText_;
  bool custNoPending_ = false, useFirstCustNo_ = false, inSelectionChange_ = false;
  std::string remarks_;
  bool remarksEdited_ = false, newShopTicked_ = false;
  std::string newShopName_;
  bool okEnabled_ = true, setupDone_ = false, painted_ = false, widened_ = false, locked_ = false;
  bool translated_ = false;
  bool rows_[11] = {true, true, true, true, true, true, true, true, true, true, false};
  std::string quantityCaption_, priceCaption_, totalCaption_, custNoCaption_, remarksCaption_;
  std::string newShop1Caption_, newShop2Caption_;
  std::string okCaption_ = "~OK", cancelCaption_ = "~Abbruch", helpCaption_ = "~Hilfe";
  bool favouritesLoaded_ = false;
  std::vector<TFavouriteRow> favourites_;
  std::vector<std::pair<std::string, TFavouriteRow>> favouriteCache_;
  std::string status_;
};

// ---- the memo window's rules ----------------------------------------------------------
// Scroll bars of the memo: 0 none, 1 horizontal, 2 vertical, 3 both.
int ChooseMemoScrollBars(int lineCount, int choice, int dotsPerInch);
struct TScreenRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// The memo window's top-left corner over a rectangle (screen coordinates),
// kept on the screen.
std::pair<int, int> PlaceMemoWindow(const TScreenRect& r, int width, int height, int screenWidth, int screenHeight);

// ---- the favourites question's rules ---------------------------------------------------------
// The columns shown in bold for a conflict kind.
std::vector<int> BoldFavouriteColumns(int kind);
// The fifteen values of the question for status item k.
std::vector<std::string> FavouriteQuestionValues(const std::string& oldText, const std::string& newText,
                                                 const std::vector<std::string>& translated,
                                                 const TFavouriteRow& stored, const std::string& identifier,
                                                 const std::string& partNo, const std::string& id1,
                                                 const std::string& id2);
// Cuts four characters and appends "..." until the text fits (by measure).
std::string ShortenLabelText(const std::string& text, int width, const std::function<int(const std::string&)>& measure);
// Widths of the two value columns when available is too small: the wider
// one loses 10 at a time.
std::pair<int, int> FitValueColumnWidths(int w3, int w4, int available);

}  // namespace xqel::windows
