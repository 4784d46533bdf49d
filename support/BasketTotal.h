// The basket total the basket pages, the order pages and the prints show:
// one rule, so that every page and every PDF of a basket reads the same sum.
// And what the prints of a basket share.
#pragma once

#include <cstdint>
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

// A code followed, where the row's position of variable stroke has no code of
// its own (its stroke is missing or does not fit: the field STROKEPROBLEM of
// the basket database service, in the reader's language), by the separator and
// the problem: every document that names the position says why it has no code
// of its own. RowOrderCodeWithProblem does so with RowOrderCode.
std::string WithStrokeProblem(const std::string& code, const TxQELCustomDataSet& rows, const std::string& separator);
std::string RowOrderCodeWithProblem(const TxQELCustomDataSet& rows, const std::string& separator);

// A print of a basket without positions (emptied in another window): a
// browser is led to the basket page, which says that there is nothing to
// print. False, and nothing answered, for a caller that is no browser.
bool LeadToBasketWithNothingToPrint(TxQELService* service, TxQELApplicationConnection& c, const std::string& shopId);
