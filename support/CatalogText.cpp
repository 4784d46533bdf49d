#include "support/CatalogText.h"

#include "framework/Text.h"

std::string KeepNameChars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ',' ||
                c == ';' || c == '~';
    if (keep) out.push_back(c);
  }
  return out;
}

void KeepNameCharsInList(std::vector<std::string>& list) {
  for (auto& item : list) item = KeepNameChars(item);
}

bool IsProductTextKind(std::string_view kind) { return xqel::IEquals(kind, "PTX") || xqel::IEquals(kind, "STX"); }

bool IsPartTextKind(std::string_view kind) {
  return xqel::IEquals(kind, "BNN") || xqel::IEquals(kind, "CTX") || xqel::IEquals(kind, "ME") ||
         xqel::IEquals(kind, "STX");
}

std::string ProductStringTableName(std::string_view kind, int dialectSubtype) {
  return dialectSubtype == 1 || IsProductTextKind(kind) ? "X_PRODUCTSTRINGS" : "P_PRODUCTSTRINGS_S";
}
