// The basket total the basket pages, the order pages and the prints show:
// one rule, so that every page and every PDF of a basket reads the same sum.
// And what the prints of a basket share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class TxQELService;
class TxQELCustomDataSet;
class TxQELApplicationConnection;

// The positive user totals of the rows (PRICETOTALUSER_I, minor units) added
// up. A row on request (-2) makes the whole total on request (kReplacedPrice);
// no positive total gives kNoPrice. Reads the rows without moving the cursor.
std::int64_t BasketUserTotal(const TxQELCustomDataSet& rows);

// That total through the price mask without currency: the "~OnRequest" text
// (group "TUBE") when on request, empty without a price. total, when given,
// receives the number.
std::string BasketUserTotalText(TxQELService* service, const TxQELCustomDataSet& rows, std::string_view mask,
                                const std::string& language, std::int64_t* total = nullptr);

// The total line of a printed basket or order: "label: total unit", the unit
// left out when the total is on request.
std::string BasketTotalLine(const std::string& label, const std::string& totalText, std::int64_t total,
                            const std::string& priceUnit);

// Whether a price text is an amount: an optional sign, then groups of digits
// joined by single marks (any one character, as the user's number marks may
// be); not "on request", not empty.
bool IsPriceAmount(std::string_view price);

// A price text followed by a blank and the price unit when it is an amount;
// any other text (on request) and an empty one stay as they are.
std::string PriceTextWithUnit(const std::string& price, const std::string& unit);

// The order code of the current basket row (fields ID1 and Type): the code it is
// priced for, with its stroke or configuration, before the catalogue's type code.
std::string RowOrderCode(const TxQELCustomDataSet& rows);

// One rule decides whether a position can be ordered and why not, from its
// part, codes, stroke and quantity: the store judges every position it writes
// by it (add, import, paste, a changed quantity, the configuration page, a
// configurator's hand-back, a consolidation), and every reader names the
// reasons it gives (PositionProblem, the field POSITIONPROBLEM of the basket
// database service).
struct TPositionState {
  bool Known = true;            // the catalogue holds its part now (and held it when added)
  bool Complete = true;         // a stored row: the store found it complete
  bool Configurable = false;    // it takes the configurator's codes (HASCONFOPTION)
  bool Configured = false;      // and its configuration is complete
  bool VariableStroke = false;  // its part is of variable stroke (HASXITEM)
  bool StrokeFits = true;       // not configurable and of variable stroke: its stroke counts
  std::string Stroke;           // as given
  long long Quantity = 1, PackingUnit = 1;
};
// A quantity above 0 that is a whole multiple of the packing unit (a packing
// unit of 0 or less puts no condition).
bool QuantityFitsPackingUnit(long long quantity, long long packingUnit);
// Whether the position can be ordered.
bool PositionComplete(const TPositionState& position);
// Whether a reason asks for the position's configuration page: a
// configuration not complete, a stroke missing or not valid.
bool PositionNeedsConfiguration(const TPositionState& position);
// The keys whose texts PositionProblem reads, ";"-separated (group "PROGRAM").
extern const char* const kPositionProblemKeys;
// Why a position cannot be ordered, in words ("Incomplete: Please configure
// this part first."), every reason that applies, joined by blanks: a part the
// catalogue does not hold, a quantity the packing unit does not divide, a
// configuration not complete, a stroke missing or not valid. Empty for a
// complete position. text gives a key's translation.
std::string PositionProblem(const TPositionState& position,
                            const std::function<std::string(const std::string& key)>& text);
// The text function PositionProblem reads, for the session's language: the
// texts of kPositionProblemKeys, asked once when first needed.
std::function<std::string(const std::string& key)> PositionProblemTexts(TxQELService& service);
// Whether a reason of PositionProblem (in the language of text) names the
// quantity alone, so that the position's code is its own and complete.
bool ProblemIsPackingUnitOnly(std::string_view problem, const std::function<std::string(const std::string& key)>& text);

// A code followed, where the row's position is incomplete (the field
// POSITIONPROBLEM of the basket database service, PositionProblem in the
// reader's language), by the separator and the reason: every document that
// names the position says why it is incomplete. RowOrderCodeWithProblem does
// so with RowOrderCode.
std::string WithPositionProblem(const std::string& code, const TxQELCustomDataSet& rows, const std::string& separator);
std::string RowOrderCodeWithProblem(const TxQELCustomDataSet& rows, const std::string& separator);

// A print of a basket without positions (emptied in another window): a
// browser is led to the basket page, which says that there is nothing to
// print. False, and nothing answered, for a caller that is no browser.
bool LeadToBasketWithNothingToPrint(TxQELService* service, TxQELApplicationConnection& c, const std::string& shopId);
