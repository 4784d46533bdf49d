// QEL3WebAddToBasket puts parts into a basket: it forwards a single part to
// the recommendation app, shows the order dialog for a single part when asked,
// adds to the current local basket in the local runtime modes, and posts to
// the online shop platform's basket online with the portal.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

void QEL3WebAddToBasket_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::shop::online {

// One list unit's text taken apart at ";" (runs of ";" count as one, one
// leading and one trailing ";" dropped), extra appended when not empty, the
// whole list then cut to maxParts items. Items go after those of list.
std::vector<std::string> ParseListText(std::string text, const std::string& extra, std::size_t maxParts,
                                       std::vector<std::string> list = {});
// The name=value items of a position's configuration info: one leading
// "&amp;" dropped, the rest cut at each "&amp;", up to the first empty item.
std::vector<std::pair<std::string, std::string>> SplitCADInfo(const std::string& cadInfo);
// A decimal number with "." as its separator.
bool IsPossibleNumber(std::string_view text);

// How a quantity given for the platform's basket is taken: a whole number
// from 1 up to the basket's bound stands, and so does a number above 0 with
// a fraction (".") for a part sold by length; a number beyond the bound is
// refused; anything else (empty, 0, negative, letters, a fraction of a
// piece) goes in as 1.
enum class TPlatformQuantity { Taken, AsOne, TooLarge };
TPlatformQuantity CheckPlatformQuantity(std::string_view text, bool soldByLength);
// Whether a quantity text has a fraction that a piece part cannot take.
bool HasFraction(std::string_view text);
// A quantity as the platform gets it: read with the user's marks (or in the
// point form), with the three decimals it is posted with, in the point form
// and without trailing zeros ("1,5" with a decimal comma gives 1.5, 0.0004
// gives 0); a text that is no number comes back as typed.
std::string PostedQuantity(std::string_view text, std::string_view thousandSeparator,
                           std::string_view decimalSeparator);

// What the platform answers to an added basket: its context id (empty when
// none), what became of the add, COUNT_ITEMS (empty when it is no count:
// negative or no whole number) and the platform's words. The add was taken
// when RETURN is there and each of its items that has a TYPE has "S"; it was
// refused when every item that has a TYPE has "E" (or "A"), or the answer is
// a SOAP fault alone; refused in part when an item refuses beside one that
// took ("S") or may have (another type), or a SOAP fault carries an item that
// took; any other answer (no RETURN, a warning alone) leaves it undecided. An
// answer that is no XML document, or none of the platform's, raises. The body
// is read in the encoding its Content-Type (contentType) or its declaration
// names.
enum class TAddOutcome { Added, Refused, PartlyRefused, Undecided };
struct TAddAnswer {
  std::string ContextId;
  TAddOutcome Outcome = TAddOutcome::Undecided;
  std::string Items;
  // The MESSAGE texts of RETURN items other than "S" (a warning "W" among
  // them) and a fault's words, as the platform wrote them, each cut short.
  std::vector<std::string> Words;
};
TAddAnswer ReadAddToBasketAnswer(const std::string& body, std::string_view contentType = {});

}  // namespace xqel::shop::online
