// The order form's addresses and fields, the basket's sort codes and the
// basket export's layout settings ("QUOTE SEMICOLON WITHHEADER ANSI" and a
// column list), shared by the basket and order pages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TxQELService;
class TxQELApplicationConnection;

using TOrderList = std::vector<std::string>;

// The 18 address keys, in order, and the 7 form fields that follow them.
const std::vector<std::string>& OrderAddressKeys();
const std::vector<std::string>& OrderFormFields();

void GetOrderAddressValues(TxQELService* service, TOrderList& names, TOrderList& values);
// True when any form value of the request is not empty; else both lists end empty.
bool ReadOrderFormUnits(TxQELService* service, const TxQELApplicationConnection& request, TOrderList& names,
                        TOrderList& values);
void WriteApplicationUnits(TxQELApplicationConnection& connection, const TOrderList& names, const TOrderList& values);
void AddOrderDefaults(TxQELService* service, TOrderList& names, TOrderList& values);

// "4" -> PRICE_PERUNIT_USER_ ASC, "-4" -> DESC; anything else: both empty.
void ShopSortCodeToColumn(std::string_view code, std::string& column, std::string& direction);

struct TShopExportSettings {
  char QuoteChar = '"';  // 0: no quote character
  int QuoteIndex = 1;
  char SeparatorChar = ';';
  int SeparatorIndex = 1;
  bool WithHeader = true;
  bool ANSI = true;
  std::vector<std::string> ColumnNames;
  std::vector<int> ColumnIndexes;  // 16 for a name that matches no column
  bool DefaultLayout = false;
};
void ParseShopExportSettings(std::string_view settings, std::string_view columns, TShopExportSettings& parsed);
void BuildShopExportSettings(int quoteIndex, int separatorIndex, bool withHeader, bool ansi, std::string& text);
// Separators in a line become "_" (and the line is enclosed in "***"); quote
// characters are doubled.
void EscapeExportFields(std::vector<std::string>& lines, char quote, char separator, bool& quoteFound,
                        bool& separatorFound);
