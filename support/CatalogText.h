// Text helpers of the catalog services: the text kinds of catalog strings
// and the choice of the product-text table. (Request values that name
// themes, keys and part numbers are cleaned by KeepNameChars of
// support/TextHelpers.h.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text kinds of catalog strings, compared without regard to case.
bool IsProductTextKind(std::string_view kind);  // PTX, STX
bool IsPartTextKind(std::string_view kind);     // BNN, CTX, ME, STX

// The table of product texts of a kind: X_PRODUCTSTRINGS on the desktop
// database (dialect 1) and for the product text kinds, else P_PRODUCTSTRINGS_S.
std::string ProductStringTableName(std::string_view kind, int dialectSubtype);

// A part number as a catalogue may hold one (docs/maker.md): a whole number
// above 0 of one to eight digits 0-9 without a leading zero. Every page links
// it, the basket keeps eight characters of it and several services read it
// as a number; a number of any other form is refused, never shown in part.
inline constexpr std::size_t kCatalogPartNoDigits = 8;
bool IsCatalogPartNo(std::string_view partNo);
