// Number templates of the feature values: a small picture language of our own
// ("0" required digit, "#" optional digit, "." decimal point, "," grouping,
// "E+00" exponent), written with the user's separators and independent of
// the process locale.
#pragma once

#include <string>
#include <string_view>

namespace xqel::catalog {

// Formats value by a picture; throws std::invalid_argument for a picture it
// cannot read.
std::string FormatByPicture(double value, std::string_view picture, std::string_view thousandSeparator,
                            std::string_view decimalSeparator);

// A feature value by its template (the catalog's template rules: "_" digit
// places, an exponent part that scales the value or asks for a true
// exponent) followed by " " + unitText when that is not empty.
std::string FormatByFeatureTemplate(double value, std::string_view templ, std::string_view unitText,
                                    std::string_view thousandSeparator, std::string_view decimalSeparator);

}  // namespace xqel::catalog
