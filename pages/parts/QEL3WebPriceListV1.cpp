/*
 * Asks the price aggregator for a set of parts and writes the total, one PriceList element per
 * returned part and the popup's texts. Execute works with a point as the decimal mark, adds up the
 * prices that are numbers, and changes to the user's mark when writing. A missing price or mixed
 * currencies do not stop the answer but mark the total through Error.
 */
#include "pages/parts/QEL3WebPriceListV1.h"

#include <cstdio>
#include <memory>

#include "framework/Service.h"
#include "framework/Text.h"
#include "pages/parts/PartPages.h"
#include "support/PriceMasks.h"
#include "support/CatalogSession.h"
#include "support/Translation.h"

namespace {

class TQEL3WebPriceListV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebPriceListV1DataModule() : TxQELCustomDataModule("QEL3WebPriceListV1") {
    xQELAdministration.ApplicationName = "QEL3WebPriceListV1";
  }
};

// A price text as a decimal number with "." as the decimal point; the whole
// text must be the number.
bool ReadDecimal(const std::string& text, double& value) {
  if (text.empty()) return false;
  // This test comes first so that forms a number parser may accept, such as "1e3" or a leading
  // blank, are refused.
  for (char ch : text)
    if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+')) return false;
  return xQELTryStrToExtendedS(text, value);
}

class TQEL3WebPriceListV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebPriceListV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    // The user's decimal mark as every price reads it (a refused pair: the language's).
    const std::string decimal = UserNumberMarks(this).Decimal;
    // In the id lists "_" stands for ",", so "12_13" is asked as "12,13"; the part number list is
    // passed on unchanged.
    std::vector<xqel::parts::TPriceInfo> infos = xqel::parts::AskPriceInfos(
        *this, c,
        {{"PartNoList", c.XML_Read_ApplicationUnitWStr("PartNoList")},
         {"IDCODE1List", JStringReplaceW(c.XML_Read_ApplicationUnitWStr("IDCODE1List"), "_", ",")},
         {"IDCODE2List", JStringReplaceW(c.XML_Read_ApplicationUnitWStr("IDCODE2List"), "_", ",")}},
        true);  // a failing aggregator fails the popup rather than showing a total of nothing
    bool error = false;
    double total = 0;
    std::vector<std::string> prices;
    for (const auto& p : infos) {
      // "12,50" becomes "12.50". A missing price becomes a text key, which ReadDecimal refuses, so
      // the part adds nothing and sets error. prices keeps the same index as infos for the output
      // loop below.
      std::string price = JStringReplaceW(p.YourPrice, ",", ".");
      // "-1" is the aggregator's mark for a part without a price, not an amount.
      if (price.empty() || price == "-1" || price.find('~') != std::string::npos) price = "~PriceNotExist";
      prices.push_back(price);
      double v = 0;
      if (ReadDecimal(price, v))
        total += v;
      else
        error = true;
    }
    std::string currency;
    // The first non-empty currency is the reference, compared ignoring case: "EUR" and "eur"
    // agree, "EUR" and "CHF" set error. The total is still the plain sum.
    for (const auto& p : infos) {
      if (currency.empty()) currency = p.Currency;
      if (!xqel::IEquals(p.Currency, currency)) error = true;
    }
    char buffer[64];
    // 12.5 and 7.25 give "19.75", written as "19,75" for a user whose mark is a comma.
    std::snprintf(buffer, sizeof buffer, "%.2f", total);
    c.XML_Write_ApplicationTagStart("PriceTotal", true);
    c.XML_Write_ApplicationAttribute("Value", JStringReplaceW(buffer, ".", decimal));
    c.XML_Write_ApplicationAttribute("Currency", currency);
    c.XML_Write_ApplicationAttribute("Error", error ? "-1" : "0");
    c.XML_Write_ApplicationTagStop();
    // Single prices keep the digits they came with and are not rounded to two places. The key for
    // a missing price has no point, so the replacement leaves it intact.
    for (std::size_t i = 0; i < infos.size(); ++i)
      xqel::parts::WriteElement(c, "PriceList",
                                {{"PartNo", infos[i].PartNo},
                                 {"IDCODE1", infos[i].IDCODE1},
                                 {"Price", JStringReplaceW(prices[i], ".", decimal)},
                                 {"Currency", infos[i].Currency}});
    QEL3Utils::WriteTranslations(this, c,
                                 "~PriceNotExist;~ClickToClose;~Close;~GridTyp;~GridTeileNr;~JK_Price;~ClickToClose;"
                                 "~TotalPriceNotComplete;~TotalPrice;",
                                 ';', "PROGRAM", "");
  }
};

}  // namespace

void QEL3WebPriceListV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebPriceListV1Service>("QEL3WebPriceListV1", request, answer);
}
