// The order report drawn straight into a PDF: page numbers "n / N" on every
// page of a basket over several pages, prices and positions on request, the
// column header never alone at a page's foot.
#include <gtest/gtest.h>

#include <algorithm>

#include "print/pdf/PrintFiles.h"
#include "tests/print/PdfTools.h"
#include "tests/shop/OrderFixture.h"

namespace xqel::test {
namespace {

class OrderReport : public OrderTest {
 protected:
  void SetUp() override {
    OrderTest::SetUp();
    if (!PopplerAvailable()) GTEST_SKIP() << "pdfinfo and pdftotext (poppler-utils) are not installed";
  }
  // The report's file, after a request that must succeed.
  std::string Report(const Units& fields) {
    Units units = OrderFields(fields);
    units.emplace_back("ShopID", kWerkstatt);
    auto a = Call("QEL3WebShopOrderReportV1", session, units);
    EXPECT_FALSE(a.Error()) << a.c->Get_Err().Text;
    EXPECT_EQ(a.c->Get_xQELHTMLTransformer(), "QEL3WebPDFPrintV1\\xQEL.sxt");
    return xQELPrintFilePath(a.Unit("PDF"));
  }
  static std::string PageText(const std::string& file, int page) {
    std::string text =
        RunTool({"pdftotext", "-enc", "UTF-8", "-f", std::to_string(page), "-l", std::to_string(page), file, "-"})
            .value_or("");
    return NoBlanks(text);
  }
};

TEST_F(OrderReport, EveryPageCarriesItsNumberAndTheNumberOfPages) {
  for (int i = 0; i < 90; ++i)
    AddPosition(kWerkstatt, std::to_string(9000000 + i), "T-" + std::to_string(i), "Part " + std::to_string(i), 100,
                100, 10 + i);
  std::string file = Report({{"originator", "Anna Berg"}, {"shpBillingCompanyName", "Berg GmbH"}});
  ASSERT_FALSE(file.empty());
  const int pages = PdfPages(file);
  ASSERT_GE(pages, 3);
  for (int page = 1; page <= pages; ++page) {
    std::string text = PageText(file, page);
    EXPECT_NE(text.find(std::to_string(page) + "/" + std::to_string(pages)), std::string::npos)
        << "page " << page << "\n" << text;
    EXPECT_NE(text.find("Designation"), std::string::npos) << "the column header on page " << page;
  }
  std::string first = PageText(file, 1), last = PageText(file, pages);
  EXPECT_NE(first.find("BergGmbH"), std::string::npos) << first;
  EXPECT_NE(last.find("9000089"), std::string::npos);
  // 1,00 EUR for each of the 90 rows and the fixture's 537,22 and 141,20.
  EXPECT_NE(last.find("Total768,42EUR"), std::string::npos) << last;
}

TEST_F(OrderReport, PricesHiddenOrOnRequest) {
  AddPosition(kWerkstatt, "5930201", "SPECIAL", "Special part", -2, -2, 3);
  std::string onRequest = PageText(Report({}), 1);
  EXPECT_NE(onRequest.find("Totalonrequest"), std::string::npos) << onRequest;

  SetAnnaProfile("shpAllowPriceRequest", "0");
  std::string plain = PageText(Report({}), 1);
  EXPECT_EQ(plain.find("Yourpriceperunit"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("Total"), std::string::npos);
  EXPECT_NE(plain.find("1/1"), std::string::npos);
}

TEST_F(OrderReport, TheColumnHeaderNeverStandsAloneAtAPagesFoot) {
  // A position of many lines; remarks of more and more lines move the table
  // down the first page, line by line, past the place where the band and
  // the header fit and the position does not.
  std::string designation;
  for (int i = 0; i < 12; ++i) designation += "Zeile" + std::to_string(i) + " Kolbenstange ";
  AddPosition(kWerkstatt, "5930202", "TALL-1", designation, 100, 100, 0);
  for (int lines = 30; lines <= 52; lines += 2) {
    std::string remarks;
    for (int i = 0; i < lines; ++i) remarks += "r" + std::to_string(i) + "\r\n";
    const std::string file = Report({{"remarks", remarks}});
    ASSERT_FALSE(file.empty());
    const std::vector<PdfWord> words = PdfWords(file);
    for (const PdfWord& header : words) {
      if (header.Text != "Designation") continue;
      // A position below the header on its page: a part number in the first
      // column (40 to 85).
      const bool position = std::any_of(words.begin(), words.end(), [&](const PdfWord& w) {
        return w.Page == header.Page && w.YMin > header.YMax + 5 && w.XMax < 86 && w.Text.size() == 7 &&
               std::all_of(w.Text.begin(), w.Text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
      });
      EXPECT_TRUE(position) << lines << " lines of remarks: the header alone on page " << header.Page << "\n"
                            << PdfText(file);
    }
  }
}

}  // namespace
}  // namespace xqel::test
