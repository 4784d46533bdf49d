/*
 * Classifies text kinds, picks the product-text table from them, and checks the form of part
 * numbers.
 */
#include "support/CatalogText.h"

#include "framework/Text.h"

bool IsProductTextKind(std::string_view kind) { return xqel::IEquals(kind, "PTX") || xqel::IEquals(kind, "STX"); }

bool IsPartTextKind(std::string_view kind) {
  return xqel::IEquals(kind, "BNN") || xqel::IEquals(kind, "CTX") || xqel::IEquals(kind, "ME") ||
         xqel::IEquals(kind, "STX");
}

std::string ProductStringTableName(std::string_view kind, int dialectSubtype) {
  return dialectSubtype == 1 || IsProductTextKind(kind) ? "X_PRODUCTSTRINGS" : "P_PRODUCTSTRINGS_S";
}

// Tests characters, not a value: "12345678" passes, while "0", "012", "+5" and a nine-digit number
// fail.
bool IsCatalogPartNo(std::string_view partNo) {
  if (partNo.empty() || partNo.size() > kCatalogPartNoDigits || partNo[0] == '0') return false;
  for (char ch : partNo)
    if (ch < '0' || ch > '9') return false;
  return true;
}
