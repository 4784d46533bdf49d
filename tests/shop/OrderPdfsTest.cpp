// Every PDF made of a basket (the basket print, the order as PDF, the order
// report and the fax form), read back: clean to extract, every word inside the
// page's margins, no word torn apart, and the basket page's total on it.
#include <gtest/gtest.h>

#include "framework/Text.h"
#include "print/pdf/PrintFiles.h"
#include "shop/print/Register.h"
#include "tests/print/PdfTools.h"
#include "tests/shop/OrderFixture.h"

namespace xqel::test {
namespace {

// Long designations, a number with a decimal point and numbers with units.
const char* const kLongDesignations[] = {
    "Polyurethane tube, OD 8 mm, ID 5.5 mm, black",
    "Compact cylinder KZ, double-acting, bore 50 mm, stroke 40 mm, adjustable cushioning at both ends",
};

struct PdfCase {
  const char* name;
  const char* service;
  Units units;
  double left, right;      // the page's margins the words keep to
  const char* totalLabel;  // the total line reads label, total and, for an amount, the unit
};

class OrderPdfs : public OrderTest {
 protected:
  void SetUp() override {
    OrderTest::SetUp();
    if (!PopplerAvailable()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    RegisterShopPrintServices();
    AddPosition(kWerkstatt, "3820103", "PUR-8x5.5-SW", kLongDesignations[0], 215, 215, 3);
    AddPosition(kWerkstatt, "1540104", "KZ-50-40-A", kLongDesignations[1], 12345, 12345, 4);
  }

  // The file a page answered in its PDF unit.
  std::string Pdf(const PdfCase& c) {
    Units units = OrderFields({{"originator", "Anna Berg"}, {"remarks", "Gate 4, ramp 2"}});
    units.emplace_back("ShopID", kWerkstatt);
    units.insert(units.end(), c.units.begin(), c.units.end());
    auto a = Call(c.service, session, units);
    EXPECT_FALSE(a.Error()) << c.name << ": " << a.c->Get_Err().Text;
    return xQELPrintFilePath(a.Unit("PDF"));
  }
};

const PdfCase kCases[] = {
    {"basket print", "QEL3WebShopPrintV1", {}, 50, 537, "Total:"},
    {"order as PDF", "QEL3WebShopOrderV1", {{"writePDF", "true"}}, 50, 537, "Total:"},
    {"order report", "QEL3WebShopOrderReportV1", {}, 40, 555, "Total"},
    {"fax form", "QEL3WebShopOrderSendV1", {{"option", "fax"}, {"writePDF", "true"}}, 50, 537, "Total:"},
};

TEST_F(OrderPdfs, ReadCleanlyKeepToThePageAndCarryTheBasketTotal) {
  for (const bool onRequest : {false, true}) {
    if (onRequest) AddPosition(kWerkstatt, "5930201", "SD-AH-M12", "Stop sleeve", -2, -2, 5);
    auto page = Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}});
    const std::string total = page.Unit("PriceUserTotalTotal");
    ASSERT_EQ(total, onRequest ? "on request" : "804,02");
    const std::string totalLine = total + (onRequest ? "" : " " + page.Unit("PriceUnitTotal"));

    for (const PdfCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (onRequest ? ", a position on request" : ""));
      const std::string file = Pdf(c);
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(PdfProblems(file), "");

      const std::vector<PdfWord> words = PdfWords(file);
      ASSERT_FALSE(words.empty());
      std::vector<std::string> texts;
      for (const PdfWord& w : words) {
        texts.push_back(w.Text);
        EXPECT_GE(w.XMin, c.left - 0.5) << w.Text << " on page " << w.Page;
        EXPECT_LE(w.XMax, c.right + 0.5) << w.Text << " on page " << w.Page;
      }
      const std::vector<std::string> pieces = xqel::test::WordPieces(texts);
      for (const char* designation : kLongDesignations)
        for (const std::string& piece : xqel::test::WordPieces(Split(designation, " ")))
          EXPECT_NE(std::find(pieces.begin(), pieces.end(), piece), pieces.end())
              << "\"" << piece << "\" of \"" << designation << "\" is not whole";

      EXPECT_NE(NoBlanks(PdfText(file)).find(NoBlanks(std::string(c.totalLabel) + totalLine)), std::string::npos)
          << "the total line " << c.totalLabel << " " << totalLine << "\n" << PdfText(file);
    }
  }
}

}  // namespace
}  // namespace xqel::test
