/*
 * Keeps the order dialog's state apart from its window: which rows show, their texts, the type
 * code, part number, prices and the customer-number box. Setup must run first, then
 * TranslateAndCompleteCaptions, which uses the units Setup read. A stroke entry becomes a code in
 * SetXItemText, the code selects a part number in ApplyTypeToPartNo, and SetPartNo rebuilds the
 * box and the prices. Choosing a customer number can run the chain backwards, from stored codes to
 * the stroke. CheckOk judges the entries and Answer lists them; outside data comes through the
 * optional callbacks in s_.
 */
#include "windows/order/OrderDialogModel.h"

#include <algorithm>
#include <cmath>

#include "framework/Text.h"
#include "support/NumberParsing.h"
#include "support/PriceMasks.h"
#include "support/StrokeReading.h"

namespace xqel::windows {

namespace {

bool DigitsOnly(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the internal number form, with a point and no grouping; a text that is no number counts as
// 0.
double ParseInternal(const std::string& text) {
  int end = 0;
  double v = 0;
  if (ParseFormattedNumber(text, '\0', '.', false, -1, end, v) != kNumberOk) return 0;
  return v;
}

std::size_t Utf8Length(const std::string& s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::size_t RowIndex(EOrderRow r) { return static_cast<std::size_t>(r); }

}  // namespace

TOrderDialogModel::TOrderDialogModel(TOrderDialogParams params, TOrderDialogServices services)
    : p_(std::move(params)), s_(std::move(services)) {
  // T numbers the texts from 1 to 13 and reads them with at, which throws outside the vector; the
  // resize turns texts the request lacks into empty ones.
  p_.Translated.resize(13);
}

std::string TOrderDialogModel::T(int i) const { return p_.Translated.at(static_cast<std::size_t>(i - 1)); }

bool TOrderDialogModel::RowShown(EOrderRow row) const {
  // The basket name's row shows while the new basket is ticked.
  if (row == EOrderRow::NewShop2) return rows_[RowIndex(EOrderRow::NewShop1)] && newShopTicked_;
  return rows_[RowIndex(row)];
}

std::vector<std::string> TOrderDialogModel::Buttons() const {
  // Tags: OK -2 (or -3), cancel -1 (or -2), help 0 (or -1), configure -2.
  std::vector<std::string> b = {"Ok"};
  if (p_.IsConfigurable && p_.DirectSearchOn) b.push_back("Configure");
  b.push_back("Cancel");
  if (!(p_.ShowDialog && !p_.ShowHelp)) b.push_back("Help");
  return b;
}

void TOrderDialogModel::Setup() {
  const TNumberMarks marks = ReadableNumberMarks(p_.ThousandSeparator, p_.DecimalSeparator, p_.Language);
  thousand_ = marks.Thousand;
  decimal_ = marks.Decimal;
  if (p_.WithPrices == "1" && s_.PriceUnit) priceUnit_ = s_.PriceUnit();
  // The unit and stroke lookups below need partNo_. The box is not built yet, because setupDone_
  // is still false; the second call at the end does that.
  SetPartNo(p_.PartNo);
  initialPartNo_ = p_.PartNo;

  quantityUnit_ = s_.PartText ? s_.PartText("ME", partNo_) : "";
  packingUnit_ = s_.PartText ? StrToIntDef(Trim(s_.PartText("PackingUnit", partNo_)), 1) : 1;
  // SpinQuantity and CheckOk divide by the packing unit, so it must be at least 1.
  if (packingUnit_ < 1) packingUnit_ = 1;
  rows_[RowIndex(EOrderRow::PackingUnit)] = !p_.Cad && !p_.Favourites;

  // The variable length.
  TXItemInfo internal, user;
  hasXItem_ = s_.XItemInfo && s_.XItemInfo(partNo_, false, internal);
  rows_[RowIndex(EOrderRow::XItem)] = hasXItem_;
  if (hasXItem_) {
    s_.XItemInfo(partNo_, true, user);
    // One stroke rule for the dialog, the web and the basket: the part's list
    // of strokes when it has one (its limits then read 0), else its limits and step.
    limits_ = StrokeLimitsOf(internal);
    // min_ and max_ come from the two ends and SpinXItem searches by bisection, so the list must
    // be in order.
    std::sort(limits_.Valid.begin(), limits_.Valid.end());
    std::string range = user.MinValue + "..." + user.MaxValue;
    bool wholeStrokes = true;
    if (!limits_.Valid.empty()) {
      // A list is offered as its strokes, each with the user's decimal mark; the
      // spin buttons and arrow keys step through it.
      range.clear();
      for (double v : limits_.Valid) {
        range += (range.empty() ? "" : "; ") + FormatValue(v, decimal_);
        wholeStrokes = wholeStrokes && v == std::floor(v);
      }
      min_ = limits_.Valid.front();
      max_ = limits_.Valid.back();
      step_ = 0;
    } else {
      // DigitsOnly refuses an empty text too, so a missing limit or step also rules out the spin
      // buttons.
      wholeStrokes = DigitsOnly(internal.MinValue) && DigitsOnly(internal.MaxValue) && DigitsOnly(internal.StepValue);
      min_ = ParseInternal(internal.MinValue);
      max_ = ParseInternal(internal.MaxValue);
      step_ = ParseInternal(internal.StepValue);
    }
    xItemCaption_ = JStringReplaceW(user.Text, ":", "") + " (" + range + " " + user.Unit + "):";
    std::string given = Trim(p_.XItem);
    spin_ = wholeStrokes && (given.empty() || DigitsOnly(given));
    // Setting the entry runs its change handler (the type code gets the length).
    SetXItemText(given.empty() ? FormatValue(min_, decimal_) : given);
  }

  quantityText_ = p_.Quantity;
  rows_[RowIndex(EOrderRow::Quantity)] = p_.WithQuantity && !p_.Favourites;

  // A configurable part has no price of its own; the rows stay only with a price to show.
  if (!p_.IsConfigurable && p_.WithPrices == "1" && !p_.Favourites) {
    // Must come before the call, as UpdatePrices returns at once while prices are off.
    pricesOn_ = true;
    UpdatePrices(true);
  }
  if (!pricesOn_ || Trim(priceText_).empty()) {
    pricesOn_ = false;
    rows_[RowIndex(EOrderRow::Price)] = rows_[RowIndex(EOrderRow::PriceTotal)] = false;
  }

  rows_[RowIndex(EOrderRow::CustNo)] = CustNoBox();
  if (CustNoBox()) {
    custNoCaption_ = T(10);
    // SetPartNo reads both flags when it builds the box, so they must be set before the call that
    // follows setupDone_.
    custNoPending_ = p_.CustNoGiven;
    useFirstCustNo_ = p_.UseFirstCustNo;
  }
  rows_[RowIndex(EOrderRow::Remarks)] = p_.WithRemarks || p_.Favourites;
  if (!p_.Favourites) remarks_ = p_.Remarks;
  rows_[RowIndex(EOrderRow::NewShop1)] = p_.WithNewShop && !p_.Favourites;
  rows_[RowIndex(EOrderRow::NewShop2)] = false;

  // Opens the gate in SetPartNo and ApplyTypeToPartNo, which until now skipped the box and the
  // type lookup.
  setupDone_ = true;
  // Once more now that the box's settings are known.
  SetPartNo(partNo_);
  ApplyTypeToPartNo();
}

void TOrderDialogModel::TranslateAndCompleteCaptions() {
  // Once: the service translates before the window shows (to know whether
  // the catalogue gave the texts), the window then finds them done.
  if (translated_) return;
  // The completion appends units and colons to the captions, so a second run would double them.
  translated_ = true;
  // The order counts: the texts are fetched by index below, 0 to 9 in every mode, 10 and 11 for
  // favourites.
  std::string keys = "~OK;~Abbruch;~Hilfe;~Shop_Quantitiy;~Shop_YourPriceUnit;~TotalPrice;~remarks;"
                     "~Shop_NewOrderList;~ShopImport_OrvexS8B";
  if (p_.Favourites)
    keys += ";~Shop_AddProducts;~FavImportError4;~OverwriteFavs";
  else if (p_.Cad)
    keys += ";~CADExport";
  else
    keys += ";~ShopImport_Opt2H";
  std::vector<std::string> k = Split(keys, ";");
  std::vector<std::string> t = s_.Translate ? s_.Translate("PROGRAM", keys) : std::vector<std::string>{};
  // A short answer, or none without the service, is padded to the number of keys; a key whose text
  // is empty then serves as its own caption.
  t.resize(k.size());
  for (std::size_t i = 0; i < k.size(); ++i)
    if (t[i].empty()) t[i] = k[i];
  okCaption_ = t[0];
  cancelCaption_ = t[1];
  helpCaption_ = t[2];
  quantityCaption_ = t[3];
  priceCaption_ = t[4];
  totalCaption_ = t[5];
  remarksCaption_ = t[6];
  newShop1Caption_ = t[7];
  newShop2Caption_ = t[8];
  caption_ = t[9];
  if (p_.Favourites) {
    questionCaption_ = t[10];
    question_ = t[11];
    if (s_.Translate) {
      auto o = s_.Translate("DIMVALO", "~Old");
      auto n = s_.Translate("VACUUM", "~New");
      if (!o.empty() && !o[0].empty()) oldText_ = o[0];
      if (!n.empty() && !n[0].empty()) newText_ = n[0];
    }
  }
  // Caption completion.
  quantityCaption_ += quantityUnit_.empty() ? ":" : " [" + quantityUnit_ + "]:";
  if (p_.WithPrices == "1" && !p_.Favourites) {
    for (std::string* c : {&priceCaption_, &totalCaption_})
      *c = TrimRight(JStringReplaceW(*c, ":", "")) + " [" + priceUnit_ + "]:";
  }
  if (CustNoBox()) custNoCaption_ += ":";
  remarksCaption_ += ":";
  newShop2Caption_ += ":";
}

std::string TOrderDialogModel::RowCaption(EOrderRow row) const {
  switch (row) {
    case EOrderRow::PartNo: return T(1) + ":";
    case EOrderRow::PackingUnit: return T(2) + ":";
    case EOrderRow::XItem: return xItemCaption_;
    case EOrderRow::Quantity: return quantityCaption_;
    case EOrderRow::Price: return priceCaption_;
    case EOrderRow::PriceTotal: return totalCaption_;
    case EOrderRow::CustNo: return custNoCaption_;
    case EOrderRow::Remarks: return remarksCaption_;
    case EOrderRow::NewShop1: return newShop1Caption_;
    case EOrderRow::NewShop2: return newShop2Caption_;
    default: return {};
  }
}

std::string TOrderDialogModel::ButtonCaption(const std::string& button) const {
  if (button == "Ok") return okCaption_;
  if (button == "Cancel") return cancelCaption_;
  if (button == "Help") return helpCaption_;
  if (button == "Configure") return T(13);
  return button;
}

std::vector<std::string> TOrderDialogModel::IDLines() const {
  std::vector<std::string> l = {id1_.empty() ? p_.Type : id1_};
  if (!id2_.empty()) l.push_back(id2_);
  return l;
}

std::string TOrderDialogModel::PackingUnitText() const {
  return std::to_string(packingUnit_) + " " + quantityUnit_;
}

// ---- the part number and the codes -----------------------------------------------------

void TOrderDialogModel::SetPartNo(const std::string& partNo) {
  // After a configuration that changed something, a favourite's part and codes stay fixed;
  // ApplyConfiguration lifts the lock for its own calls.
  if (p_.Favourites && locked_) return;
  partNo_ = partNo;
  const TValidPartNo* valid = p_.ValidPartNos ? FindValidPartNo(*p_.ValidPartNos, partNo) : nullptr;
  // The box is made once the set-up has read its settings; the same part
  // again leaves its choices and selection as they are.
  bool sameBox = boxBuiltFor_ && *boxBuiltFor_ == partNo;
  if (valid && CustNoBox() && setupDone_ && !sameBox) {
    boxBuiltFor_ = partNo;
    custNoList_.clear();
    AddSeparatedItems(valid->CustNos, "@?#", custNoList_);
    std::sort(custNoList_.begin(), custNoList_.end());
    custNoList_.erase(std::unique(custNoList_.begin(), custNoList_.end()), custNoList_.end());
    auto positionOf = [&](const std::string& v) {
      auto it = std::find(custNoList_.begin(), custNoList_.end(), v);
      return it == custNoList_.end() ? -1 : static_cast<int>(it - custNoList_.begin());
    };
    // pre is an index into custNoList_, -1 for none. The request's number is tried first, then the
    // first relation row with the current codes.
    int pre = -1;
    bool pending = custNoPending_;
    if (custNoPending_) {
      pre = positionOf(p_.CustNo);
      // The request's number counts for one build only; the local copy in pending still lets the
      // handler run for it further down.
      custNoPending_ = false;
    }
    if (pre < 0 && s_.CustNoRelation) {
      for (const auto& r : s_.CustNoRelation(partNo))
        if (Utf8IEquals(r.ID1, id1_) && Utf8IEquals(r.ID2, id2_)) {
          pre = positionOf(r.CustNo);
          break;
        }
    }
    for (const auto& c : custNoList_)
      if (Utf8Length(c) > 12) Widen();
    // Replacing the items must not run the selection handler (unless the
    // preselection from the request is being applied).
    bool wasIn = inSelectionChange_;
    if (!pending) inSelectionChange_ = true;
    items_ = custNoList_;
    if (custNoList_.empty()) {
      selected_ = -1;
      // A favourite's identifier survives a change of part; an order's number belongs to the part
      // and goes with it.
      if (!p_.Favourites) boxText_.clear();
      okEnabled_ = !p_.Favourites || !Trim(boxText_).empty();
    } else if (p_.Favourites) {
      selected_ = -1;
      okEnabled_ = !Trim(boxText_).empty();
    } else {
      // An extra entry goes ahead of the numbers, so a list index shifts by one: pre 0 selects
      // entry 1. Entry 0 stands for no number, which is why it leaves boxText_ empty.
      items_.insert(items_.begin(), T(9));
      selected_ = -1;
      if (pre >= 0)
        selected_ = pre + 1;
      else if (useFirstCustNo_)
        selected_ = 1;
      useFirstCustNo_ = false;
      boxText_ = selected_ > 0 ? items_[static_cast<std::size_t>(selected_)] : std::string();
      okEnabled_ = true;
    }
    inSelectionChange_ = wasIn;
    // Runs after the flag is restored, so that a number from the request also brings its codes and
    // stroke.
    if (pending && !inSelectionChange_ && selected_ > 0) CustNoSelectionChange();
  }
  if (valid) {
    mark_ = !valid->Mark.empty() && valid->Mark[0] == '*' ? valid->Mark.substr(0, 1) : "";
  } else {
    boxBuiltFor_.reset();
    if (CustNoBox()) {
      custNoList_.clear();
      items_.clear();
      selected_ = -1;
      if (!p_.Favourites) boxText_.clear();
    }
    okEnabled_ = !p_.Favourites || !CustNoBox() || !Trim(boxText_).empty();
    mark_.clear();
  }
  UpdatePrices(true);
}

// Derives the part number from the current code. A code missing from ValidTypes goes back to the
// part the dialog opened with, not to the last one shown.
void TOrderDialogModel::ApplyTypeToPartNo() {
  if (!setupDone_) return;
  const TValidType* t = p_.ValidTypes ? FindValidType(*p_.ValidTypes, id1_) : nullptr;
  SetPartNo(t ? t->PartNo : initialPartNo_);
}

// Stores the code and nothing else: the part number follows when the caller runs
// ApplyTypeToPartNo.
void TOrderDialogModel::SetID1(const std::string& v) {
  if (v == id1_ || (p_.Favourites && locked_)) return;
  id1_ = v;
}

void TOrderDialogModel::SetID2(const std::string& v) {
  if (v == id2_ || (p_.Favourites && locked_)) return;
  id2_ = v;
}

// Carries the stroke of a configured code into the entry. The service is asked first, then the
// code itself is searched; without a stroke the entry stays as it is.
void TOrderDialogModel::ApplyConfiguredStroke() {
  if (!RowShown(EOrderRow::XItem)) return;
  std::string stroke = s_.XStroke ? s_.XStroke(partNo_, id1_) : "";
  if (stroke.empty()) GetStrokeFromPartType(id1_, stroke);
  if (!strokeSeen_ && !stroke.empty()) {
    strokeSeen_ = true;
    // The first stroke seen decides the code's decimal mark from then on: "12.5" sets the point. A
    // whole number sets none, and later strokes are not examined.
    for (char c : stroke)
      if (c < '0' || c > '9') {
        strokeDecimal_ = c;
        break;
      }
  }
  // SetXItemText reads the user's marks, so "12.5" becomes "12,5" where the user writes a comma.
  if (strokeDecimal_ && std::string(1, strokeDecimal_) != decimal_)
    stroke = JStringReplaceW(stroke, std::string(1, strokeDecimal_), decimal_);
  if (!Trim(stroke).empty()) SetXItemText(stroke);
}

// ---- the x-item --------------------------------------------------------------------------

std::string TOrderDialogModel::FormatValue(double v, const std::string& decimalSeparator) const {
  std::string out;
  FormatNumberWithUnit("", decimalSeparator, "", out, true, 10, v);
  return out;
}

// The entry as typed: the basket reads it so (blanks around it aside), and a
// text it refuses ("5 5", the decimal mark alone) is refused here too, never
// taken as another stroke.
std::string TOrderDialogModel::ReadXItemText() const { return xItemText_; }

bool TOrderDialogModel::XItemValid(const std::string& text, double offset, bool rangeCheck) const {
  // The basket's reading (the user's marks, else the point form of number
  // fields: "55.0", "1e2") and its rule: within the list, or within the
  // limits and on the step. So a text gives the same code or the same
  // refusal here as on the web and in the basket.
  double v = 0;
  if (!ReadStrokeNumber(text, thousand_, decimal_, v)) return false;
  if (!rangeCheck) return true;
  return JudgeStroke(v + offset, limits_).Fit == TStrokeFit::Fits;
}

bool TOrderDialogModel::XItemKeyRefused(char32_t c) {
  // "e" and "E" write the point form's exponent ("1e2").
  if (c == U'e' || c == U'E') return false;
  return c == U'+' || c == U'-' || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

bool TOrderDialogModel::QuantityKeyRefused(char32_t c) {
  return c == U'+' || c == U',' || c == U'-' || c == U'.' || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

// Turns the entry into a type code. A stroke that fits goes into the code and brings part number
// and prices with it; one that does not leaves a code without a stroke and no prices.
void TOrderDialogModel::SetXItemText(const std::string& text) {
  xItemText_ = text;
  const TStrokeReading stroke = ReadStroke(ReadXItemText(), limits_, thousand_, decimal_);
  if (stroke.Fit == TStrokeFit::Fits) {
    // The code carries the number read in its shortest form, as the basket's.
    std::string id;
    // Inserting starts from the request's type, not from id1_, so an earlier stroke does not
    // linger in the code.
    InsertStrokeIntoPartType(p_.Type, stroke.Text, id);
    if (strokeDecimal_ && std::string(1, strokeDecimal_) != decimal_)
      id = JStringReplaceW(id, decimal_, std::string(1, strokeDecimal_));
    RemoveTrailingDash(id);
    SetID1(id);
    xItemRed_ = false;
    ApplyTypeToPartNo();
    UpdatePrices(true);
  } else {
    std::string id;
    InsertStrokeIntoPartType(p_.Type, "", id);
    SetID1(id);
    if (!spin_) xItemRed_ = true;
    // The order matters: ApplyTypeToPartNo ends in SetPartNo, which shows prices, so they have to
    // be cleared afterwards.
    ApplyTypeToPartNo();
    UpdatePrices(false);
  }
  if (p_.Favourites && painted_) CheckFavourites(false);
}

void TOrderDialogModel::SpinXItem(bool up) {
  double v = 0;
  if (!ReadStrokeNumber(ReadXItemText(), thousand_, decimal_, v)) return;
  if (std::fabs(v - (up ? max_ : min_)) < 1e-6) return;
  double next = up ? v + step_ : v - step_;
  if (!limits_.Valid.empty()) {
    // A list steps to its next stroke above or below the entry.
    auto& l = limits_.Valid;
    // From 25 in the list 10, 25, 50 this finds 50 going up and 10 going down; from 30, which lies
    // between entries, it finds 50 and 25.
    auto it = up ? std::upper_bound(l.begin(), l.end(), v + 1e-6) : std::lower_bound(l.begin(), l.end(), v - 1e-6);
    if (up) {
      if (it == l.end()) return;
      next = *it;
    } else {
      if (it == l.begin()) return;
      next = *std::prev(it);
    }
  }
  // Takes out the rounding noise of steps: 0.1 + 0.2 gives 0.30000000000000004, which becomes 0.3.
  next = std::round(next * 1e9) / 1e9;
  SetXItemText(FormatValue(next, decimal_));
}

// ---- the quantity ----------------------------------------------------------------------------

std::optional<long long> TOrderDialogModel::ReadQuantity() const {
  std::string t = Trim(quantityText_);
  // Nine digits fit a 32-bit integer, so longer texts are refused before conversion. What remains
  // must lie between 1 and 1000; blanks around it and leading zeros do no harm.
  if (!DigitsOnly(t) || t.size() > 9) return std::nullopt;
  long long v = StrToIntDef(t, -1);
  if (v < 1 || v > 1000) return std::nullopt;
  return v;
}

void TOrderDialogModel::SetQuantityText(const std::string& text) {
  quantityText_ = text;
  UpdatePrices(true);
}

void TOrderDialogModel::SpinQuantity(bool up) {
  if (up && Trim(quantityText_) == "0") {
    SetQuantityText(std::to_string(packingUnit_));
    return;
  }
  auto q = ReadQuantity();
  if (!q) return;
  long long v = *q;
  // Rounds up to a full packing unit before stepping: with a unit of 10, an entry of 12 counts as
  // 20, so up gives 30 and down gives 10.
  long long raised = (v + packingUnit_ - 1) / packingUnit_ * packingUnit_;
  if (up && v + packingUnit_ <= 1000)
    SetQuantityText(std::to_string(raised + packingUnit_));
  else if (!up && v - packingUnit_ > 0)
    SetQuantityText(std::to_string(raised - packingUnit_));
}

// ---- prices ------------------------------------------------------------------------------------

void TOrderDialogModel::UpdatePrices(bool show) {
  if (!pricesOn_) return;
  if (!show) {
    priceText_.clear();
    totalText_.clear();
    return;
  }
  // The stroke as the price service reads numbers: the number read, in the point form.
  double read = 0;
  // In the fallback, grouping marks go before the decimal mark is changed; the other way round, a
  // new point would be removed where the point is the grouping mark.
  std::string x = ReadStrokeNumber(ReadXItemText(), thousand_, decimal_, read)
                      ? ShortestStrokeText(read)
                      : JStringReplaceW(JStringReplaceW(ReadXItemText(), thousand_, ""), decimal_, ".");
  bool hasX = RowShown(EOrderRow::XItem);
  auto ask = [&](int quantity) {
    return s_.Price ? s_.Price(partNo_, quantity, x, hasX, p_.IsConfigurable) : TPriceAnswer{};
  };
  auto format = [&](std::int64_t v) {
    return FormatPriceValueWith(p_.PriceFormat, priceUnit_, v, T(5), thousand_, decimal_) + " ";
  };
  TPriceAnswer one = ask(1);
  priceText_ = one.PricePerUnitList == 0 ? "" : format(one.PricePerUnitList);
  priceSmall_ = one.PricePerUnitList == kReplacedPrice;
  totalText_.clear();
  totalSmall_ = false;
  // An unreadable quantity leaves the total empty. For one piece the first answer already holds
  // it, which saves a second request.
  if (auto q = ReadQuantity()) {
    std::int64_t total = *q == 1 ? one.PriceTotalUser : ask(static_cast<int>(*q)).PriceTotalUser;
    totalText_ = total == 0 ? "" : format(total);
    totalSmall_ = total == kReplacedPrice;
  }
  bool normal = (!priceText_.empty() && !priceSmall_) || (!totalText_.empty() && !totalSmall_);
  auto digits = [](const std::string& s) { return std::count_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
  if (normal && !widened_ && (digits(priceText_) > 10 || digits(totalText_) > 10)) Widen();
}

// ---- remarks and configuration --------------------------------------------------------------------

void TOrderDialogModel::EditRemarks(const std::string& text) {
  // Setting the same text again is no edit. Once edited, the remark is not replaced by a
  // favourite's stored one.
  if (text == remarks_) return;
  remarks_ = text;
  remarksEdited_ = true;
}

void TOrderDialogModel::ApplyConfiguration(const std::string& partNo, const std::string& id1,
                                           const std::string& id2) {
  // Compared before the setters run, since they overwrite the values it looks at.
  bool changed = partNo != partNo_ || id1 != id1_ || id2 != id2_;
  bool previous = locked_;
  // With favourites the setters return at once while locked, so the lock is lifted for these
  // calls. It comes back if it was set before or if the configuration changed something.
  locked_ = false;
  SetPartNo(partNo);
  SetID1(id1);
  SetID2(id2);
  ApplyConfiguredStroke();
  locked_ = previous || changed;
}

// ---- the customer-number box ----------------------------------------------------------------------

void TOrderDialogModel::ChooseCustNo(int index) {
  if (!CustNoEnabled() || index < 0 || index >= static_cast<int>(items_.size())) return;
  selected_ = index;
  boxText_ = items_[static_cast<std::size_t>(index)];
  if (!inSelectionChange_) CustNoSelectionChange();
}

void TOrderDialogModel::TypeCustNo(const std::string& text) {
  if (!CustNoEditable() || !CustNoEnabled()) return;
  // A UTF-8 character has at most four bytes, so this cut by bytes keeps the first 35 characters
  // whole; the exact cut by characters follows, and it also removes a character split here.
  boxText_ = text.substr(0, std::min<std::size_t>(text.size(), 35 * 4));
  if (Utf8Length(boxText_) > 35) boxText_ = TruncateWideString(boxText_, 35);
  selected_ = -1;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i] == boxText_) selected_ = static_cast<int>(i);
  if (selected_ >= 0)
    CustNoSelectionChange();
  else
    CheckFavourites(false);
}

// Applies what is stored for the chosen number: its codes through the relation, or a favourite's
// part and remark. inSelectionChange_ is up meanwhile, as the setters called here can rebuild the
// box and would otherwise start this handler again.
void TOrderDialogModel::CustNoSelectionChange() {
  if (p_.Favourites) CheckFavourites(false);
  if (custNoList_.empty() || boxText_ == lastSeenText_) return;
  lastSeenText_ = boxText_;
  bool nested = inSelectionChange_;
  inSelectionChange_ = true;
  std::string id1, id2;
  bool firstChoice = !p_.Favourites && selected_ == 0;
  // Entry 0 is no number; keeping the current codes, where there are some, skips the lookup by
  // number below.
  if (firstChoice) {
    id1 = id1_;
    id2 = id2_;
  }
  auto fromRelation = [&](const std::string& part) {
    if (!s_.CustNoRelation) return false;
    for (const auto& r : s_.CustNoRelation(part))
      if (r.CustNo == boxText_) {
        id1 = r.ID1;
        id2 = r.ID2;
        return true;
      }
    return false;
  };
  if (p_.Favourites) {
    ApplyFavouriteByIdentifier();
  } else if (id1.empty() && id2.empty()) {
    // The current part's relation is asked first. If it lacks the number, a favourite may switch
    // to another part, whose relation is then searched; without a switch the second search would
    // find nothing new.
    if (!fromRelation(partNo_) && ApplyFavouriteByIdentifier()) fromRelation(partNo_);
  }
  if (!id1.empty() || !id2.empty()) {
    std::string v = !Trim(id1).empty() ? id1 : id2;
    if (Trim(v).empty()) {
      SetID1(id1);
      SetID2(id2);
    } else {
      RemoveTrailingDash(v);
      SetID1(v);
      SetID2(id2);
      ApplyConfiguredStroke();
    }
  }
  // Choosing entry 0 drops the selection. Clearing lastSeenText_ lets the same number be chosen
  // again straight afterwards.
  if (!p_.Favourites && !nested && selected_ == 0) {
    selected_ = -1;
    boxText_.clear();
    lastSeenText_.clear();
  }
  inSelectionChange_ = nested;
  if (p_.Favourites) CheckFavourites(false);
}

// ---- favourites ----------------------------------------------------------------------------------------

void TOrderDialogModel::LoadFavouritesTable() {
  if (favouritesLoaded_) return;
  // Set before the call, so the table is fetched once even if it comes back empty; later changes
  // to it are not seen.
  favouritesLoaded_ = true;
  if (s_.Favourites) favourites_ = s_.Favourites();
}

const TFavouriteRow* TOrderDialogModel::FindFavourite(const std::string& identifier) {
  // The cache compares the identifier exactly, while the table search ignores case: "ab" and "AB"
  // get separate entries for the same row.
  for (const auto& [key, row] : favouriteCache_)
    if (key == identifier) return &row;
  LoadFavouritesTable();
  const TFavouriteRow* f = windows::FindFavourite(favourites_, identifier);
  if (!f) return nullptr;
  favouriteCache_.emplace_back(identifier, *f);
  return &favouriteCache_.back().second;
}

bool TOrderDialogModel::ApplyFavouriteByIdentifier() {
  const TFavouriteRow* f = FindFavourite(boxText_);
  if (!f) return false;
  // A copy keeps the row independent of the cache, whose entries may move when it grows.
  TFavouriteRow row = *f;
  if (!remarksEdited_) remarks_ = row.Remark;
  std::string before = partNo_;
  SetPartNo(row.PartNo);
  return partNo_ != before;
}

// Without confirm it just decides whether OK is enabled, and loads no table; with confirm it
// compares the entries with the stored favourites and asks about conflicts.
bool TOrderDialogModel::CheckFavourites(bool confirm) {
  std::string identifier = CustNoBox() ? boxText_ : "";
  if (!confirm) {
    okEnabled_ = !CustNoBox() || !Trim(identifier).empty();
    return true;
  }
  LoadFavouritesTable();
  TFavouriteStatus s = GetFavouriteStatus(favourites_, identifier, partNo_, id1_, id2_);
  status_ = s.Status;
  if (!FavouriteStatusAsks(s.Status)) {
    okEnabled_ = true;
    return true;
  }
  std::vector<int> codes = FavouriteStatusCodes(s.Status);
  for (std::size_t k = 0; k < codes.size() && k < s.Items.size(); ++k) {
    // Codes and Items run side by side, so k picks the row a code came from; negative codes need
    // no question.
    if (codes[k] < 0) continue;
    TFavouriteQuestion q;
    q.Ok = okCaption_;
    q.Cancel = cancelCaption_;
    q.Caption = questionCaption_;
    q.Question = question_;
    q.Kind = codes[k];
    q.Values = FavouriteQuestionValues(oldText_, newText_, p_.Translated, s.Items[k], identifier, partNo_, id1_, id2_);
    // The first refusal ends the questions, and a missing service counts as a refusal, so nothing
    // is overwritten unasked.
    if (!s_.ConfirmOverwrite || !s_.ConfirmOverwrite(q)) return false;
  }
  return true;
}

// ---- the keyboard ------------------------------------------------------------------------------------------

EOrderFocus TOrderDialogModel::InitialFocus() const {
  if (RowShown(EOrderRow::XItem)) return EOrderFocus::XItem;
  if (RowShown(EOrderRow::Quantity)) return EOrderFocus::Quantity;
  if (RowShown(EOrderRow::CustNo) && CustNoEnabled()) return EOrderFocus::CustNo;
  return EOrderFocus::Ok;
}

EOrderFocus TOrderDialogModel::FocusAfterEnter(EOrderRow from) const {
  // Each entry hands on to the next one its row shows, the last to OK (or,
  // while OK is disabled, to Cancel).
  const bool quantity = RowShown(EOrderRow::Quantity);
  const bool custNo = RowShown(EOrderRow::CustNo) && CustNoEnabled();
  const bool basketName = RowShown(EOrderRow::NewShop2);
  const EOrderFocus last = okEnabled_ ? EOrderFocus::Ok : EOrderFocus::Cancel;
  switch (from) {
    case EOrderRow::XItem:
      return quantity ? EOrderFocus::Quantity : custNo ? EOrderFocus::CustNo : last;
    case EOrderRow::Quantity:
      return custNo ? EOrderFocus::CustNo : basketName ? EOrderFocus::NewShopName : last;
    case EOrderRow::CustNo:
    case EOrderRow::Remarks:
      return basketName ? EOrderFocus::NewShopName : last;
    case EOrderRow::NewShop2:
      return okEnabled_ ? EOrderFocus::Ok : EOrderFocus::None;
    default:
      return EOrderFocus::None;
  }
}

// ---- OK and the answer -----------------------------------------------------------------------------------

TOkCheck TOrderDialogModel::CheckOk() {
  // The tests run in a fixed order and the first failure returns, with the entry to focus and its
  // message. The favourites come last because they may ask the user.
  TOkCheck r;
  if (RowShown(EOrderRow::XItem) && !XItemValid(ReadXItemText(), 0, true)) {
    r.Focus = EOrderFocus::XItem;
    r.Message = T(3);
    return r;
  }
  if (RowShown(EOrderRow::Quantity)) {
    auto q = ReadQuantity();
    if (!q) {
      r.Focus = EOrderFocus::Quantity;
      r.Message = T(3);
      return r;
    }
    if (*q % packingUnit_ != 0) {
      r.Focus = EOrderFocus::Quantity;
      r.Message = T(4) + " " + std::to_string(packingUnit_);
      // The entry is raised to the next full unit, 12 to 15 with a unit of 5, but OK is still
      // refused so that the user sees the new quantity first.
      SetQuantityText(std::to_string((*q + packingUnit_ - 1) / packingUnit_ * packingUnit_));
      return r;
    }
  }
  if (RowShown(EOrderRow::NewShop2) && newShopTicked_ && s_.ShopNameExists && s_.ShopNameExists(newShopName_)) {
    r.Focus = EOrderFocus::NewShopName;
    r.Message = T(6) + " " + newShopName_;
    return r;
  }
  if (!p_.Favourites) {
    r.Accepted = true;
    return r;
  }
  r.Accepted = CheckFavourites(true);
  if (!r.Accepted) r.Focus = EOrderFocus::CustNo;
  return r;
}

std::string TOrderDialogModel::CustNoToActualize() const {
  if (p_.Favourites || !CustNoBox() || boxText_.empty()) return {};
  if (std::find(custNoList_.begin(), custNoList_.end(), boxText_) != custNoList_.end()) return {};
  return boxText_;
}

// Lists the answer as name and value pairs. A cancelled dialog answers with ErrCode alone. CheckOk
// must have run before a favourite's answer, since it sets the status_ sent along.
std::vector<std::pair<std::string, std::string>> TOrderDialogModel::Answer(bool accepted) const {
  std::vector<std::pair<std::string, std::string>> a;
  a.emplace_back("ErrCode", accepted ? "1" : "0");
  if (!accepted) return a;
  a.emplace_back("ID1", p_.IsConfigurable || !id1_.empty() ? id1_ : p_.Type);
  a.emplace_back("ID2", id2_);
  a.emplace_back("PartNo", partNo_);
  // Takes off the colon that ends the completed captions, by characters, not bytes.
  auto dropLast = [](const std::string& s) {
    auto chars = Utf8Length(s);
    return chars ? TruncateWideString(s, chars - 1) : s;
  };
  if (p_.Favourites) {
    a.emplace_back("CustNo", CustNoBox() ? boxText_ : "");
    a.emplace_back("Remarks", remarks_);
    a.emplace_back("AddToFavoritesStatus", status_);
    return a;
  }
  a.emplace_back("PackingUnit", std::to_string(packingUnit_));
  a.emplace_back("QuantityUnit", quantityUnit_);
  std::string q = Trim(quantityText_);
  // Digits are normalised, "007" to "7"; other text goes out as typed, without the blanks around
  // it.
  a.emplace_back("Quantity", DigitsOnly(q) ? std::to_string(StrToIntDef(q, 0)) : q);
  if (RowShown(EOrderRow::XItem)) {
    a.emplace_back("XItem_Text", dropLast(xItemCaption_));
    // The stroke read, with the user's decimal mark and no grouping ("1.012,5"
    // is 1012,5): the code's number, which the basket call sends on.
    const TStrokeReading stroke = ReadStroke(ReadXItemText(), limits_, thousand_, decimal_);
    a.emplace_back("XItem", stroke.Fit == TStrokeFit::Fits ? FormatValue(stroke.Value, decimal_) : Trim(xItemText_));
  }
  if (RowShown(EOrderRow::Remarks)) a.emplace_back("Remarks", remarks_);
  if (RowShown(EOrderRow::NewShop1) && newShopTicked_) {
    a.emplace_back("NewShop", "-1");
    a.emplace_back("NewShopName", newShopName_);
  }
  if (p_.WithPrices == "1") {
    a.emplace_back("PricePerUnitList_Text", dropLast(priceCaption_));
    a.emplace_back("PricePerUnitList", priceText_);
    a.emplace_back("PriceTotalUser_Text", dropLast(totalCaption_));
    a.emplace_back("PriceTotalUser", totalText_);
  }
  if (CustNoBox()) a.emplace_back("CustNo", boxText_);
  return a;
}

// ---- the small windows' rules ---------------------------------------------------------------------------------

int ChooseMemoScrollBars(int lineCount, int choice, int dotsPerInch) {
  // A choice other than 0 wins, then a resolution above 96 dpi; at 96 dpi, 18 lines give 0 and 19
  // lines give 2.
  if (choice != 0) return choice;
  if (dotsPerInch > 96) return 3;
  return lineCount < 19 ? 0 : 2;
}

std::pair<int, int> PlaceMemoWindow(const TScreenRect& r, int width, int height, int screenWidth, int screenHeight) {
  int left = std::max(r.Left, 0), top = std::max(r.Top, 0);
  // Too far right, the window lines up with the rectangle's right edge, and failing that stands to
  // its left. With a screen of 1000, a rectangle from 900 to 950 and a width of 200, left becomes
  // 750.
  if (left + width > screenWidth) {
    left = r.Right - width;
    if (left + width > screenWidth) left = r.Left - width;
  }
  if (top + height > screenHeight) top = r.Bottom - height;
  return {left, top};
}

std::vector<int> BoldFavouriteColumns(int kind) {
  switch (kind) {
    case 0: return {3, 4};
    case 1: return {1};
    case 2: return {2, 3, 4};
    default: return {};
  }
}

// Fifteen texts in groups of three: a label, the stored value and the new one. The first group is
// the heading, with no label.
std::vector<std::string> FavouriteQuestionValues(const std::string& oldText, const std::string& newText,
                                                 const std::vector<std::string>& translated,
                                                 const TFavouriteRow& stored, const std::string& identifier,
                                                 const std::string& partNo, const std::string& id1,
                                                 const std::string& id2) {
  auto t = [&](std::size_t i) { return i - 1 < translated.size() ? translated[i - 1] : std::string(); };
  return {"",         oldText + ":", newText + ":", t(10), stored.CustNo, identifier, t(1), stored.PartNo,
          partNo,     t(11),         stored.ID1,    id1,   t(12),         stored.ID2, id2};
}

// Shortens until the text fits: the first pass swaps four characters for three dots, later ones
// drop the dots and one more character, so "Cylinder" becomes "Cyli..." and then "Cyl...".
std::string ShortenLabelText(const std::string& text, int width,
                             const std::function<int(const std::string&)>& measure) {
  std::string t = text;
  while (measure(t) > width) {
    std::size_t chars = Utf8Length(t);
    if (chars <= 4) return "...";
    t = TruncateWideString(t, chars - 4) + "...";
  }
  return t;
}

// Takes 10 at a time from the wider column, or from the second when both are equal: 100 and 60 in
// 130 end as 70 and 60. A width that went below 0 comes back as 0.
std::pair<int, int> FitValueColumnWidths(int w3, int w4, int available) {
  while (available < w3 + w4 && (w3 > 0 || w4 > 0)) {
    if (w4 < w3)
      w3 -= 10;
    else
      w4 -= 10;
  }
  return {std::max(w3, 0), std::max(w4, 0)};
}

}  // namespace xqel::windows
