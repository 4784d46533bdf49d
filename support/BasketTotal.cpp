/*
 * Adds up the price column of a basket's rows and turns the result into display text, and decides
 * whether a basket position is complete, wording the reasons when it is not. A total can be a
 * plain sum or one of the markers kNoPrice and kReplacedPrice, which the text helpers branch on.
 * The position checks share small predicates, so the verdict and its wording stay in step.
 * ProblemIsPackingUnitOnly reads that wording back, so it needs the same text lookup that produced
 * it.
 */
#include "support/BasketTotal.h"

#include <map>
#include <memory>

#include "framework/Data.h"
#include "framework/Text.h"
#include "support/CatalogSession.h"
#include "support/FormPosts.h"
#include "support/PriceMasks.h"
#include "support/Translation.h"

// Rows of 1200 and 300 give 1500, but a single kReplacedPrice row makes the whole total
// kReplacedPrice. That marker is tested before the sign check, so it is neither added nor skipped.
std::int64_t BasketUserTotal(const TxQELCustomDataSet& rows) {
  const int index = rows.FieldIndex("PRICETOTALUSER_I");
  std::int64_t sum = 0;
  if (index >= 0) {
    for (const auto& row : rows.Rows()) {
      // A row may hold fewer values than the field index requires; it then adds nothing.
      if (static_cast<std::size_t>(index) >= row.size()) continue;
      const std::int64_t value = RoundFieldValue(&row[static_cast<std::size_t>(index)]);
      if (value == kReplacedPrice) return kReplacedPrice;
      if (value > 0) sum += value;
    }
  }
  // No rows, a missing column and rows without a positive price all end here as kNoPrice.
  return sum == 0 ? kNoPrice : sum;
}

std::string BasketUserTotalText(TxQELService* service, const TxQELCustomDataSet& rows, std::string_view mask,
                                const std::string& language, std::int64_t* total) {
  const std::int64_t value = BasketUserTotal(rows);
  // The raw value is handed out because BasketTotalLine needs it, not the text, to decide about
  // the unit.
  if (total) *total = value;
  std::string onRequest;
  if (value == kReplacedPrice)
    QEL3Utils::TranslateList(service, "QEL3TranslatorV1", "TUBE", "~OnRequest", ';', ';', language, onRequest);
  std::string text;
  return FormatPriceValue(service, mask, "", value, onRequest, text);
}

std::string BasketTotalLine(const std::string& label, const std::string& totalText, std::int64_t total,
                            const std::string& priceUnit) {
  return label + ": " + totalText + (total == kReplacedPrice ? std::string() : " " + priceUnit);
}

std::string RowOrderCode(const TxQELCustomDataSet& rows) {
  std::string id1 = rows.FieldByName("ID1").AsString();
  return id1.empty() ? rows.FieldByName("Type").AsString() : id1;
}

// Split at ";" and paired with the translations by position. A key that PositionProblem uses but
// this list lacks would be shown as the bare key.
const char* const kPositionProblemKeys =
    "~Shop_Incomplete;~Shop_IncorrectPartNo;~Shop_ErrorPackingUnit;~PackingUnitInText;"
    "~CADPleaseConfigureThisPartFirst;~ShopConf_PleaseConf;~CADInvalidXStroke";

// With a packing unit of 10, 20 fits while 5 and 25 do not. A unit of zero or less sets no
// restriction, which also keeps the modulo from dividing by zero.
bool QuantityFitsPackingUnit(long long quantity, long long packingUnit) {
  if (quantity <= 0) return false;
  if (packingUnit <= 0) return true;
  return quantity >= packingUnit && quantity % packingUnit == 0;
}

namespace {
bool StrokeMissing(const TPositionState& p) { return p.VariableStroke && !p.Configurable && !p.StrokeFits; }
bool ConfigurationMissing(const TPositionState& p) { return p.Configurable && !p.Configured; }
// Builds the opening for both PositionProblem and ProblemIsPackingUnitOnly; they must agree byte
// for byte.
std::string PackingUnitReasonStart(const std::function<std::string(const std::string&)>& text) {
  return text("~Shop_ErrorPackingUnit") + " (" + text("~PackingUnitInText") + " ";
}
}  // namespace

bool PositionComplete(const TPositionState& p) {
  return p.Complete && p.Known && QuantityFitsPackingUnit(p.Quantity, p.PackingUnit) && !ConfigurationMissing(p) &&
         !StrokeMissing(p);
}

bool PositionNeedsConfiguration(const TPositionState& p) {
  return p.Known && (ConfigurationMissing(p) || StrokeMissing(p));
}

std::string PositionProblem(const TPositionState& p, const std::function<std::string(const std::string&)>& text) {
  if (PositionComplete(p)) return {};
  std::string reasons;
  auto add = [&reasons](const std::string& reason) { reasons += (reasons.empty() ? "" : " ") + reason; };
  // An unknown part reports only that; for a known one, a packing unit reason and a configuration
  // or stroke reason can appear together.
  if (!p.Known) {
    add(text("~Shop_IncorrectPartNo"));
  } else {
    if (!QuantityFitsPackingUnit(p.Quantity, p.PackingUnit))
      add(PackingUnitReasonStart(text) + std::to_string(p.PackingUnit) + ")");
    if (ConfigurationMissing(p)) {
      add(text("~CADPleaseConfigureThisPartFirst"));
    } else if (StrokeMissing(p)) {
      const std::string given = xqel::Trim(p.Stroke);
      add(given.empty() ? text("~ShopConf_PleaseConf") : text("~CADInvalidXStroke") + " (" + given + ")");
    }
  }
  // If only the Complete flag is unset, no reason was collected and the general text stands alone.
  return text("~Shop_Incomplete") + (reasons.empty() ? std::string() : ": " + reasons);
}

// The returned function keeps a reference to the service, which must outlive it. Its copies share
// one map, filled with all keys on the first call.
std::function<std::string(const std::string&)> PositionProblemTexts(TxQELService& service) {
  auto texts = std::make_shared<std::map<std::string, std::string>>();
  return [&service, texts](const std::string& key) {
    if (texts->empty()) {
      const std::vector<std::string> keys = xqel::Split(kPositionProblemKeys, ";");
      std::vector<std::string> translated = xqel::catalog::TranslateKeys(service, kPositionProblemKeys, "PROGRAM");
      // Padding with empty strings keeps the index valid if fewer translations come back; an empty
      // one falls back to its key.
      translated.resize(keys.size());
      for (std::size_t i = 0; i < keys.size(); ++i) (*texts)[keys[i]] = translated[i].empty() ? keys[i] : translated[i];
    }
    auto it = texts->find(key);
    return it == texts->end() ? key : it->second;
  };
}

bool ProblemIsPackingUnitOnly(std::string_view problem, const std::function<std::string(const std::string&)>& text) {
  const std::string start = text("~Shop_Incomplete") + ": " + PackingUnitReasonStart(text);
  if (!problem.starts_with(start) || !problem.ends_with(")")) return false;
  // The start ends in a space, so the final ")" lies beyond it and the length cannot underflow. A
  // further reason after the number leaves non-digits here and fails the test below.
  const std::string_view number = problem.substr(start.size(), problem.size() - start.size() - 1);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string WithPositionProblem(const std::string& code, const TxQELCustomDataSet& rows, const std::string& separator) {
  const std::string problem =
      rows.FieldIndex("POSITIONPROBLEM") >= 0 ? rows.FieldByName("POSITIONPROBLEM").AsString() : std::string();
  return problem.empty() ? code : code + separator + problem;
}

std::string RowOrderCodeWithProblem(const TxQELCustomDataSet& rows, const std::string& separator) {
  return WithPositionProblem(RowOrderCode(rows), rows, separator);
}

// Accepts digit groups separated by single characters, with an optional sign: "-1.234,50" passes,
// while "", "12." and "1..2" fail.
bool IsPriceAmount(std::string_view price) {
  if (!price.empty() && (price.front() == '-' || price.front() == '+')) price.remove_prefix(1);
  bool digitBefore = false;
  for (std::size_t i = 0; i < price.size();) {
    const auto lead = static_cast<unsigned char>(price[i]);
    if (lead >= '0' && lead <= '9') {
      digitBefore = true;
      ++i;
      continue;
    }
    // A mark is one whole character (of up to four bytes) between digits.
    const std::size_t length = lead < 0x80            ? 1
                               : (lead >> 5) == 0x6   ? 2
                               : (lead >> 4) == 0xE   ? 3
                               : (lead >> 3) == 0x1E  ? 4
                                                      : 0;
    // The bounds check must precede the loop that reads the continuation bytes.
    if (!digitBefore || length == 0 || i + length > price.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(price[i + k]) & 0xC0) != 0x80) return false;
    i += length;
    digitBefore = false;
  }
  return digitBefore;
}

// Wording in place of an amount is returned without the unit.
std::string PriceTextWithUnit(const std::string& price, const std::string& unit) {
  return IsPriceAmount(price) ? price + " " + unit : price;
}

bool LeadToBasketWithNothingToPrint(TxQELService* service, TxQELApplicationConnection& c, const std::string& shopId) {
  return QEL3Utils::RedirectToPageWithProblem(service, c, "QEL3WebShopV1", {{"ShopID", shopId}},
                                              "~Shop_NothingToPrint");
}
