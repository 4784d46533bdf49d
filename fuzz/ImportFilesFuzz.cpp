// Feeds arbitrary uploaded files to the two import readers: the basket
// import (first byte even) and the favourites import (first byte odd), from
// the bytes' decoding to the fields of every line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/Text.h"
#include "framework/WideText.h"
#include "pages/favourites/FavouritesCsv.h"
#include "shop/web/ShopImportText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool basket = data[0] % 2 == 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (basket) {
    namespace shop = xqel::shop;
    const std::string text = shop::TrimImportText(xqel::DecodeTextBytes(bytes));
    const char quote = shop::ImportQuote(text);
    const char sep = shop::ImportSeparator(text, quote);
    if (!sep) return 0;
    for (const auto& line : xqel::Split(text, "\n")) (void)shop::SplitImportFields(line, sep, quote);
  } else {
    namespace fav = xqel::favourites;
    const std::string text = xqel::DecodeTextBytes(bytes);
    std::vector<std::string> lines = xqel::Split(text, "\n");
    const fav::TCsvDialect dialect = fav::DetectDialect(lines);
    for (const auto& line : lines) (void)fav::SplitFields(line, dialect);
  }
  return 0;
}
