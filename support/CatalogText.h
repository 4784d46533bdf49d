// Text helpers of the catalog services: the text kinds of catalog strings
// and the choice of the product-text table. (Request values that name
// themes, keys and part numbers are cleaned by KeepNameChars of
// support/TextHelpers.h.)
#pragma once

#include <string>
#include <string_view>

// Text kinds of catalog strings, compared without regard to case.
bool IsProductTextKind(std::string_view kind);  // PTX, STX
bool IsPartTextKind(std::string_view kind);     // BNN, CTX, ME, STX

// The table of product texts of a kind: X_PRODUCTSTRINGS on the desktop
// database (dialect 1) and for the product text kinds, else P_PRODUCTSTRINGS_S.
std::string ProductStringTableName(std::string_view kind, int dialectSubtype);
