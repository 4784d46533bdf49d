// QEL3WebStartPageV1: the catalogue's start page. On a user's first start the
// country and language choice with each country's terms; once a country is
// chosen, the normal start page: a frame with the tree and the favourites,
// the start texts of the user's profile and the price and update notes.
#pragma once

#include <string>

void QEL3WebStartPageV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::pages {

// True when the prices are out of date: the price date plus the validity
// months lies before the product-range date (both "dd.mm.yyyy"); a date that
// cannot be read, or negative months, never are.
bool PricesOutOfDate(const std::string& priceDate, const std::string& validityMonths,
                     const std::string& productRangeDate);

}  // namespace xqel::pages
