// Long texts in the PDFs of a basket (the basket print, the order as PDF, the
// order report and the fax form): every field holding long names, long
// designations and German compound words, in English and in German, read back
// with pdftotext: each word whole (a word may break after its hyphens), none
// beyond the page's margins, and the file clean for pdftotext and qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "framework/Text.h"
#include "print/pdf/PrintFiles.h"
#include "shop/print/Register.h"
#include "tests/print/PdfTools.h"
#include "tests/shop/OrderFixture.h"

namespace xqel::test {
namespace {

enum Document : unsigned { kBasketPrint = 1, kOrderPdf = 2, kOrderReport = 4, kFaxForm = 8 };
constexpr unsigned kOrderDocuments = kOrderPdf | kOrderReport | kFaxForm;
constexpr unsigned kAllDocuments = kBasketPrint | kOrderDocuments;

// A field, its long value and the documents that print it. The values share
// no word, so each word read back belongs to one field.
struct LongField {
  const char* field;  // an order form field, or one of the position's and basket's own below
  const char* value;
  unsigned documents;
};
const LongField kFields[] = {
    {"shpBillingCustomerNo", "Kundenstammnummer-4711-0815", kOrderDocuments},
    {"shpBillingCompanyName", "Maschinenbau Vogt GmbH & Co. KG Zweigniederlassung Süd", kOrderDocuments},
    {"shpBillingContactPerson", "Hannelore Schwarzenberger-Wittgenstein", kOrderDocuments},
    {"shpBillingAddressLine1", "Industriestraße 123, Gewerbegebiet Nordwest", kOrderDocuments},
    {"shpBillingAddressLine2", "Postfachverwaltungsabteilung", kOrderDocuments},
    {"shpBillingCountry", "Vereinigtes Königreich", kOrderDocuments},
    {"shpDeliveryCompanyName", "Druckluftanlagenbau Hinterberger Aktiengesellschaft", kOrderDocuments},
    {"shpDeliveryContactPerson", "Maximilian Oberleitner", kOrderDocuments},
    {"shpDeliveryAddressLine1", "Wareneingangsrampe Hallentor 7", kOrderDocuments},
    {"shpDeliveryCountry", "Österreich", kOrderDocuments},
    {"originator", "Bettina Einkaufsabteilungsleitung", kOrderDocuments},
    {"remarks", "Anlieferung ausschließlich werktags, Kolbenstangenverlängerungen separat verpacken", kOrderDocuments},
    {"reqDelDate", "Kalenderwoche 45", kOrderDocuments},
    {"ordernumber", "Bestellanforderung-2024-000123456", kOrderDocuments},
    {"position type", "DSBC-32-100-PPVA-N3-Sonderausführung", kAllDocuments},
    {"position designation", "Druckluftaufbereitungseinheit mit Feinstfilterpatrone", kAllDocuments},
    {"position customer number", "Eigenteilenummerierung-42", kAllDocuments},
    {"basket name", "Werkstattausrüstungsbestellung Hauptwerk", kBasketPrint},
};

// The column headings every document carries, per language.
struct Language {
  const char* id;
  std::vector<const char*> headings;
};
const Language kLanguages[] = {
    {"ENGB", {"Part number", "My part number", "Your price per unit"}},
    {"DE", {"Teilenummer", "Meine Teilenummer", "Ihr Preis pro Einheit"}},
};

struct DocumentCase {
  Document document;
  const char* name;
  const char* service;
  Units units;
  double left, right;  // the page's margins
};
const DocumentCase kDocuments[] = {
    {kBasketPrint, "basket print", "QEL3WebShopPrintV1", {}, 50, 537},
    {kOrderPdf, "order as PDF", "QEL3WebShopOrderV1", {{"writePDF", "true"}}, 50, 537},
    {kOrderReport, "order report", "QEL3WebShopOrderReportV1", {}, 40, 555},
    {kFaxForm, "fax form", "QEL3WebShopOrderSendV1", {{"option", "fax"}, {"writePDF", "true"}}, 50, 537},
};

const char* ValueOf(const char* field) {
  for (const LongField& f : kFields)
    if (std::string(f.field) == field) return f.value;
  return "";
}

class OrderPdfTexts : public OrderTest {
 protected:
  void SetUp() override {
    OrderTest::SetUp();
    if (!PopplerAvailable()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    RegisterShopPrintServices();
    AddPosition(kWerkstatt, "1540104", ValueOf("position type"), ValueOf("position designation"), 12345, 12345, 4);
    Execute(baskets, "UPDATE U_WEBSHOP SET CUSTNO_=:p1 WHERE SHOPID_=:p2 AND PARTNO_='1540104'",
            {std::string(ValueOf("position customer number")), std::string(kWerkstatt)});
    Execute(baskets, "UPDATE U_WEBSHOP_PROPERTIES SET NAME_=:p1 WHERE SHOPID_=:p2",
            {std::string(ValueOf("basket name")), std::string(kWerkstatt)});
  }

  std::string Pdf(const DocumentCase& d) {
    Units set;
    for (const LongField& f : kFields) set.emplace_back(f.field, f.value);
    Units units = OrderFields(set);
    units.emplace_back("ShopID", kWerkstatt);
    units.insert(units.end(), d.units.begin(), d.units.end());
    auto a = Call(d.service, session, units);
    EXPECT_FALSE(a.Error()) << d.name << ": " << a.c->Get_Err().Text;
    return xQELPrintFilePath(a.Unit("PDF"));
  }
};

TEST_F(OrderPdfTexts, EveryWordOfEveryFieldStaysWholeInEveryDocument) {
  for (const Language& language : kLanguages) {
    language_ = language.id;
    for (const DocumentCase& d : kDocuments) {
      SCOPED_TRACE(std::string(d.name) + ", " + language.id);
      const std::string file = Pdf(d);
      ASSERT_FALSE(file.empty());
      EXPECT_EQ(PdfProblems(file), "");

      std::vector<std::string> read;
      for (const PdfWord& w : PdfWords(file)) {
        read.push_back(w.Text);
        EXPECT_GE(w.XMin, d.left - 0.5) << w.Text << " on page " << w.Page;
        EXPECT_LE(w.XMax, d.right + 0.5) << w.Text << " on page " << w.Page;
      }
      // A piece is whole when a word read holds it (with the quotes or
      // punctuation around it); a torn or cut one is held by none. A piece
      // expected n times (a word of two headings) is held by n words.
      std::map<std::string, int> expected;
      std::map<std::string, std::string> from;
      auto expectWhole = [&](const std::string& text) {
        for (const std::string& piece : xqel::test::WordPieces(Split(text, " "))) {
          ++expected[piece];
          from[piece] = text;
        }
      };
      for (const LongField& f : kFields)
        if (f.documents & d.document) expectWhole(f.value);
      for (const char* heading : language.headings) expectWhole(heading);
      for (const auto& [piece, times] : expected)
        EXPECT_GE(std::count_if(read.begin(), read.end(),
                                [&](const std::string& word) { return word.find(piece) != std::string::npos; }),
                  times)
            << "\"" << piece << "\" of \"" << from[piece] << "\" is not whole\n"
            << PdfText(file);
    }
  }
}

}  // namespace
}  // namespace xqel::test
