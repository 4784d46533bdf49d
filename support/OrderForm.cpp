/*
 * Supplies the order form's names and values as two parallel lists, from the profile, from a
 * request or from defaults, and writes such lists to a connection. It also turns sort codes into
 * columns and converts the basket export's settings between text and struct. The constant tables
 * are addressed by position, so their order is part of the stored settings' meaning.
 */
#include "support/OrderForm.h"

#include <chrono>
#include <ctime>

#include "framework/ApplicationConnection.h"
#include "framework/Clock.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"

namespace {

struct TNamed {
  const char* name;
  char value;
};
// The position plus one is the QuoteIndex, and likewise the SeparatorIndex in the next table;
// reordering entries changes what an index selects.
const TNamed kQuotes[] = {{"QUOTE", '"'}, {"APOS", '\''}, {"NONE", 0}};
const TNamed kSeparators[] = {{"SEMICOLON", ';'}, {"COMMA", ','}, {"TAB", '\t'}};
// Positions here are the values of ColumnIndexes, and kDefaultLayout refers to them, so inserting
// a name in the middle shifts both.
const char* const kExportColumns[] = {"Position",         "PartNo",        "Quantity",      "QuantityUnit",
                                      "CustNo",           "Designation",   "ID1",           "ID2",
                                      "Stroke",           "PricePerUnitUser", "PricePerUnitList", "PriceTotalUser",
                                      "Type",             "DeliveryDate",  "DiscountClass", "Remark",
                                      "~ShopExport_1",    "~ShopExport_2", "~ShopExport_3", "~ShopExport_4"};
const int kDefaultLayout[] = {0, 1, 2, 4, 6, 7, 8};
const char* const kSortColumns[] = {"PARTNO_", "CUSTNO_", "TYPE_", "PRICE_PERUNIT_USER_", "PRICE_TOTAL_USER_",
                                    "DELIVERY_DATE_WANTED_", "EXTERNALPOS_"};

}  // namespace

const std::vector<std::string>& OrderAddressKeys() {
  static const std::vector<std::string> keys = {
      "usrAddressLine1",         "shpBillingCustomerNo",    "shpBillingCompanyName",   "shpBillingContactPerson",
      "shpBillingAddressLine1",  "shpBillingAddressLine2",  "shpBillingAddressLine3",  "shpBillingAddressLine4",
      "shpBillingAddressLine5",  "shpBillingCountry",       "shpDeliveryCompanyName",  "shpDeliveryContactPerson",
      "shpDeliveryAddressLine1", "shpDeliveryAddressLine2", "shpDeliveryAddressLine3", "shpDeliveryAddressLine4",
      "shpDeliveryAddressLine5", "shpDeliveryCountry"};
  return keys;
}

const std::vector<std::string>& OrderFormFields() {
  static const std::vector<std::string> fields = {"orderType", "shpSendOrderAs", "CurrentDate", "originator",
                                                  "remarks",   "reqDelDate",     "ordernumber"};
  return fields;
}

// Appends the address keys and their profile values. The country defaults to GB for the language
// ENGB and to DE otherwise, also without a service.
void GetOrderAddressValues(TxQELService* service, TOrderList& names, TOrderList& values) {
  const std::string country = service && service->Get_xQELLanguage() == "ENGB" ? "GB" : "DE";
  TOrderList defaults;
  for (const auto& key : OrderAddressKeys())
    defaults.push_back(key == "shpBillingCountry" || key == "shpDeliveryCountry" ? country : "");
  TOrderList read;
  int error = 0;
  QEL3Utils::GetProfileValuesList(service, error, OrderAddressKeys(), read, defaults);
  // Forces one value per key, so that names and values stay aligned even if the read gave fewer.
  read.resize(OrderAddressKeys().size());
  names.insert(names.end(), OrderAddressKeys().begin(), OrderAddressKeys().end());
  values.insert(values.end(), read.begin(), read.end());
}

// Expects empty lists: the loop reads a value for every entry in names, and when all values are
// empty both lists are cleared entirely.
bool ReadOrderFormUnits(TxQELService*, const TxQELApplicationConnection& request, TOrderList& names,
                        TOrderList& values) {
  names.insert(names.end(), OrderAddressKeys().begin(), OrderAddressKeys().end());
  names.insert(names.end(), OrderFormFields().begin(), OrderFormFields().end());
  bool any = false;
  for (const auto& name : names) {
    values.push_back(request.XML_Read_ApplicationUnitWStr(name, ""));
    if (!values.back().empty()) any = true;
  }
  if (!any) {
    names.clear();
    values.clear();
  }
  return any;
}

void WriteApplicationUnits(TxQELApplicationConnection& connection, const TOrderList& names, const TOrderList& values) {
  // A name without a matching value is written as empty text rather than skipped.
  for (std::size_t i = 0; i < names.size(); ++i)
    connection.XML_Write_ApplicationUnitWStr(names[i], i < values.size() ? values[i] : std::string());
}

void AddOrderDefaults(TxQELService* service, TOrderList& names, TOrderList& values) {
  int error = 0;
  std::string read;
  // Both values come back in one text joined by "|"; the default ends in "|" so that the
  // originator defaults to empty.
  QEL3Utils::GetProfileValues(service, error, "shpDateFormat|usrAddressLine1", "dd.mm.yyyy $|", "|", read);
  std::string dateFormat = JGetNthItemW(read, 1, "|"), originator = JGetNthItemW(read, 2, "|");
  if (!service) dateFormat = "dd.mm.yyyy $";
  std::string today;
  FormatDateByMask(dateFormat, today, LocalToday());
  // Must follow the order of OrderFormFields: today belongs to CurrentDate, the third field, and
  // originator to the fourth.
  const std::string defaults[] = {"", "", today, originator, "", "", ""};
  for (std::size_t i = 0; i < OrderFormFields().size(); ++i) {
    names.push_back(OrderFormFields()[i]);
    values.push_back(defaults[i]);
  }
}

void ShopSortCodeToColumn(std::string_view code, std::string& column, std::string& direction) {
  column.clear();
  direction.clear();
  if (code.empty()) return;
  bool descending = code[0] == '-';
  // For "-4" the digit is the second character, giving kSortColumns[3] and DESC; a lone "-" yields
  // 0 and fails the range check below.
  char digit = descending ? (code.size() > 1 ? code[1] : 0) : code[0];
  if (digit < '1' || digit > '7') return;
  column = kSortColumns[digit - '1'];
  direction = descending ? "DESC" : "ASC";
}

void ParseShopExportSettings(std::string_view settings, std::string_view columns, TShopExportSettings& parsed) {
  // Starting from the struct's defaults means that a missing or unknown word leaves its setting at
  // the default.
  parsed = TShopExportSettings();
  std::vector<std::string> words = xqel::Split(settings, " ");
  auto word = [&](std::size_t i) { return i < words.size() ? words[i] : std::string(); };
  for (int i = 0; i < 3; ++i) {
    if (word(0) == kQuotes[i].name) {
      parsed.QuoteChar = kQuotes[i].value;
      parsed.QuoteIndex = i + 1;
    }
    if (word(1) == kSeparators[i].name) {
      parsed.SeparatorChar = kSeparators[i].value;
      parsed.SeparatorIndex = i + 1;
    }
  }
  if (word(2) == "NOHEADER") parsed.WithHeader = false;
  if (word(3) == "UNICODE") parsed.ANSI = false;
  parsed.ColumnNames = xqel::Split(columns, ";");
  for (const auto& name : parsed.ColumnNames) {
    // Unmatched names still get an entry, which keeps ColumnIndexes parallel to ColumnNames.
    int index = 16;
    for (int i = 0; i < 20; ++i) {
      if (xqel::IEquals(name, kExportColumns[i])) {
        index = i;
        break;
      }
    }
    parsed.ColumnIndexes.push_back(index);
  }
  // True only for exactly Position, PartNo, Quantity, CustNo, ID1, ID2 and Stroke in this order;
  // letter case does not matter.
  parsed.DefaultLayout = parsed.ColumnIndexes == std::vector<int>(std::begin(kDefaultLayout), std::end(kDefaultLayout));
}

// Writes the words in the order ParseShopExportSettings reads them. Indexes are 1-based and
// clamped to 1 to 3, so 2, 3, false, true gives "APOS TAB NOHEADER ANSI" and an index of 0 counts
// as 1.
void BuildShopExportSettings(int quoteIndex, int separatorIndex, bool withHeader, bool ansi, std::string& text) {
  quoteIndex = std::clamp(quoteIndex, 1, 3);
  separatorIndex = std::clamp(separatorIndex, 1, 3);
  text = std::string(kQuotes[quoteIndex - 1].name) + " " + kSeparators[separatorIndex - 1].name + " " +
         (withHeader ? "WITHHEADER" : "NOHEADER") + " " + (ansi ? "ANSI" : "UNICODE");
}

// Changes the lines in place. The two flags are only ever set to true, so the caller must
// initialise them and can collect results over several calls. A quote or separator of 0 turns off
// its step.
void EscapeExportFields(std::vector<std::string>& lines, char quote, char separator, bool& quoteFound,
                        bool& separatorFound) {
  for (auto& line : lines) {
    bool replaced = false;
    if (separator && line.find(separator) != std::string::npos) {
      separatorFound = true;
      replaced = true;
      for (char& c : line)
        if (c == separator) c = '_';
    }
    if (quote && line.find(quote) != std::string::npos) {
      quoteFound = true;
      line = JStringReplaceW(line, std::string(1, quote), std::string(2, quote));
    }
    // Added last, and only for a replaced separator, not for doubled quotes: with ; and " the text
    // a;"b" becomes ***a_""b""***.
    if (replaced) line = "***" + line + "***";
  }
}
