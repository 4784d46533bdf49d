/*
 * Keeps the state behind the basket window: the list of stored baskets, the positions of the
 * chosen one and the columns for both grids. OpenArchive fills the list and chooses its first row
 * through SelectArchiveRow, which replaces the positions, rebuilds their columns and drops a
 * prepared answer. Data comes in through callbacks, and an unset one is skipped. WriteAnswer sends
 * what PrepareAnswer made, or has it made first when there is none.
 */
#include "windows/order/BasketModel.h"

#include "framework/ApplicationConnection.h"
#include "framework/Text.h"

namespace xqel::windows {

namespace {

TGridColumn Col(const std::string& field, const std::string& label, int width, bool visible, bool right = false) {
  TGridColumn c;
  c.Field = field;
  c.Label = label;
  c.Width = width;
  c.Visible = visible;
  c.RightAligned = right;
  return c;
}

// "Text:" becomes "Text [unit]".
std::string PriceCaption(const std::string& text, const std::string& unit) {
  return Trim(JStringReplaceW(text, ":", "")) + " [" + unit + "]";
}

}  // namespace

TBasketModel::TBasketModel(TBasketSettings settings) : s_(std::move(settings)) {}

// A position beyond the list gives an empty text. So does 0: position - 1 is then -1, which the
// cast turns into a huge index.
std::string TBasketModel::Program(int position) const {
  auto i = static_cast<std::size_t>(position - 1);
  return i < s_.Program.size() ? s_.Program[i] : std::string();
}

void TBasketModel::OpenArchive() {
  archive_.Clear();
  answer_.reset();
  if (LoadArchive) LoadArchive(archive_);
  archiveColumns_ = {Col("LOCALPOSITION", s_.NoText, 6, true), Col("NAME", Program(12), 48, true),
                     Col("OWNERNAME", Program(13), 48, true), Col("DATEOFCREATION", Program(14), 20, true)};
  // These fields travel with the grid under their own names without being shown, and only when the
  // service delivered them.
  for (const char* hidden : {"ShopID", "Status", "OWNERID", "Actual"})
    if (archive_.FieldExists(hidden)) archiveColumns_.push_back(Col(hidden, hidden, 10, false));
  if (!archive_.IsEmpty()) SelectArchiveRow(0);
}

void TBasketModel::SelectArchiveRow(std::size_t row) {
  if (row >= archive_.RecordCount()) return;
  // A negative index marks a field the archive lacks; it reads as an empty text instead of
  // reaching outside the row.
  auto field = [&](const char* name) {
    const int i = archive_.FieldIndex(name);
    return i < 0 ? std::string() : archive_.Rows()[row][static_cast<std::size_t>(i)].AsString();
  };
  // The basket's positions are read first: one that cannot be read leaves
  // the chosen basket and the positions shown as they were.
  const std::string shopId = field("ShopID");
  TxQELCustomDataSet positions;
  if (LoadPositions) LoadPositions(shopId, positions);
  // The layout is stored while the old positions and columns are still in place. Before the first
  // basket there are no fields, so there is nothing to store.
  if (StoreLayout && !positions_.FieldNames().empty()) StoreLayout("Positions");
  positions_.Assign(std::move(positions));
  archiveRow_ = row;
  archive_.SetRecNo(row);
  shopId_ = shopId;
  heading_ = Program(20) + ": " + field("LOCALPOSITION");
  // A prepared answer holds the positions of the basket chosen before; kept, it would be sent for
  // the new one.
  answer_.reset();
  SetUpPositionColumns();
}

void TBasketModel::SetUpPositionColumns() {
  const std::string& id = s_.IdentCodeText;
  positionColumns_ = {Col("LOCALPOSITION", Program(15), 6, true),   Col("PARTNO", s_.PartNoText, 14, true),
                      Col("CUSTNO", Program(6), 35, true),          Col("TYPE", Program(1), 24, true),
                      // Why a position cannot be ordered, in the basket service's words.
                      Col("POSITIONPROBLEM", Program(21), 30, true),
                      Col("DESIGNATION", Program(2), 25, true),     Col("QUANTITY", Program(8), 4, true),
                      Col("QUANTITYUNIT", Trim(Program(9)), 6, true), Col("XITEM", Program(16), 6, true),
                      Col("ID1", id + " 1", 20, true),               Col("ID2", id + " 2", 20, true)};
  // Without s_.Prices both price columns stay in the list and are only invisible.
  positionColumns_.push_back(
      Col("PRICEPERUNITLIST", PriceCaption(Program(17), s_.PriceUnit), 10, s_.Prices, true));
  positionColumns_.push_back(Col("PRICETOTALUSER", PriceCaption(Program(18), s_.PriceUnit), 10, s_.Prices, true));
  for (const char* hidden : {"POSITION", "PACKINGUNIT", "HASCONFOPTION", "CONFIGURATIONCOMPLETE", "CADINFO",
                             "HASXITEM", "CONFIGURATORTYPE", "POSITIONVALID", "POSITIONCOMPLETE", "PARTNO_SORT",
                             "HASCAD", "PRICETOTALLIST", "PRICEPERUNITUSER", "PRICETOTALLIST_I", "PRICETOTALUSER_I",
                             "PRICEUNIT", "DELIVERYDATEWANTED", "DELIVERYSHIPPINGWANTED", "LPK", "REMARK",
                             "EXTERNALPOS"})
    if (positions_.FieldExists(hidden)) positionColumns_.push_back(Col(hidden, hidden, 10, false));
  // Optional columns the basket service did not deliver are left out.
  std::erase_if(positionColumns_, [&](const TGridColumn& c) { return !positions_.FieldExists(c.Field); });
}

// Builds the whole set aside and hands it to answer_ last, so a throw from SymbolFile or XItemText
// leaves answer_ as it was.
void TBasketModel::PrepareAnswer() {
  // The positions with the columns added for the caller.
  auto out = std::make_shared<TxQELCustomDataSet>();
  std::vector<std::string> fields = positions_.FieldNames();
  fields.push_back("SYMBOL");
  fields.push_back("XITEM_TEXT");
  // Field names and row values must be added in the same order and under the same condition. Three
  // position fields thus become seven with prices and five without.
  if (s_.Prices) {
    fields.push_back("PRICEPERUNITLIST_TEXT");
    fields.push_back("PRICETOTALUSER_TEXT");
  }
  out->DefineFields(fields);
  int partNo = positions_.FieldIndex("PARTNO");
  for (const auto& row : positions_.Rows()) {
    std::vector<xqel::Variant> values = row;
    std::string part = partNo >= 0 ? row[static_cast<std::size_t>(partNo)].AsString() : "";
    std::string symbol = SymbolFile ? SymbolFile(part) : "";
    // The standard picture counts as no symbol, so the caller gets an empty text for it.
    if (symbol == s_.StandardPicName) symbol.clear();
    values.emplace_back(symbol);
    values.emplace_back(XItemText ? XItemText(part) : std::string());
    if (s_.Prices) {
      values.emplace_back(PriceCaption(Program(17), s_.PriceUnit));
      values.emplace_back(PriceCaption(Program(18), s_.PriceUnit));
    }
    out->AppendRow(std::move(values));
  }
  answer_ = std::move(out);
}

void TBasketModel::WriteAnswer(TxQELApplicationConnection& c, bool ok) {
  if (!ok) {
    c.XML_Write_ApplicationUnitWStr("ErrCode", "1");
    return;
  }
  // Read before anything is written: a part that cannot be read answers no
  // half answer.
  if (!answer_) PrepareAnswer();
  c.XML_Write_ApplicationUnitWStr("ErrCode", "0");
  // The numbers are places in the translated key list, so a new order there changes these captions
  // too.
  const std::pair<const char*, std::string> captions[] = {
      {"Designation_Text", Program(2)},  {"VN_Text", Program(3)},           {"STX_Text", Program(10)},
      {"Type_Text", Program(1)},         {"PackingUnit_Text", s_.PackingUnitText},
      {"QuantityUnit_Text", Trim(Program(9))}, {"Quantity_Text", Program(8)}, {"CustNo_Text", Program(6)},
      {"Remarks_Text", Program(11)},     {"ID1_Text", s_.IdentCodeText + " 1"}, {"ID2_Text", s_.IdentCodeText + " 2"}};
  for (const auto& [name, value] : captions) c.XML_Write_ApplicationUnitWStr(name, value);
  // answer_ is set by now: PrepareAnswer either filled it or threw before ErrCode was written.
  xQELGW_GENSaveToXMLWithHeader(c, "FinalDataSet", *answer_, {});
}

}  // namespace xqel::windows
