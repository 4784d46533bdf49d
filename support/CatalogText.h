// Text helpers of the catalog services: cleaning request values that name
// themes, keys and part numbers, and choosing the product-text table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Keeps only the letters A-Z and a-z, the digits and "_", ",", ";" and "~".
std::string KeepNameChars(std::string_view text);
void KeepNameCharsInList(std::vector<std::string>& list);

// Text kinds of catalog strings, compared without regard to case.
bool IsProductTextKind(std::string_view kind);  // PTX, STX
bool IsPartTextKind(std::string_view kind);     // BNN, CTX, ME, STX

// The table of product texts of a kind: X_PRODUCTSTRINGS on the desktop
// database (dialect 1) and for the product text kinds, else P_PRODUCTSTRINGS_S.
std::string ProductStringTableName(std::string_view kind, int dialectSubtype);
