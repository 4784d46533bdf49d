// Long texts in the PDFs of a basket (the basket print, the order as PDF, the
// order report and the fax form): every field holding long names, long
// designations and German compound words, in English and in German, read back
// with pdftotext: each word whole, or, where it is wider than its room, in
// pieces that follow each other; none beyond the page's margins, none set
// smaller than the documents' smallest size, and the file clean for
// pdftotext and qpdf.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>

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
    {"remarks",
     "Anlieferung ausschließlich werktags, Kolbenstangenverlängerungen separat verpacken; "
     "Rindfleischetikettierungsüberwachungsaufgabenübertragungsgesetzentwurf "
     "bitte beachten, Lieferschein doppelt beilegen, Palettenhöhe höchstens einsachtzig, Anfahrt über Tor Süd, "
     "Warenannahme Montag bis Donnerstag sieben bis fünfzehn Uhr, Freitag sieben bis zwölf Uhr, Ansprechpartner "
     "Lager Herr Brückner, Rückfragen vorab telefonisch, Verpackungsmaterial zurücknehmen, Teillieferungen nach "
     "Absprache erlaubt, Rechnung getrennt senden",
     kOrderDocuments},
    {"reqDelDate", "Kalenderwoche 45", kOrderDocuments},
    {"ordernumber", "Bestellanforderung-2024-000123456", kOrderDocuments},
    {"position type", "DSBC-32-100-PPVA-N3-Sonderausführung", kAllDocuments},
    {"position designation", "Druckluftaufbereitungseinheit mit Feinstfilterpatrone", kAllDocuments},
    {"position customer number", "Eigenteilenummerierung-42", kAllDocuments},
    {"catalogue designation",
     "Rundzylinder RZLP, doppeltwirkend, Kolben-Ø 32 mm, Hub 200 mm, pneumatische Endlagendämpfung", kAllDocuments},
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

// A piece not read whole is readable when the words read hold it torn: a
// word ends with its beginning and the rest follows in words that each hold
// the next part, the last one beginning with what is left.
bool ReadTorn(const std::string& piece, const std::vector<std::string>& read) {
  auto follows = [&](auto& self, const std::string& rest) -> bool {
    for (const std::string& word : read) {
      if (word.rfind(rest, 0) == 0) return true;
      if (!word.empty() && word.size() < rest.size() && rest.rfind(word, 0) == 0 && self(self, rest.substr(word.size())))
        return true;
    }
    return false;
  };
  for (std::size_t cut = 1; cut < piece.size(); ++cut) {
    const std::string head = piece.substr(0, cut);
    for (const std::string& word : read)
      if (word.size() >= head.size() && word.compare(word.size() - head.size(), head.size(), head) == 0 &&
          follows(follows, piece.substr(cut)))
        return true;
  }
  return false;
}

// The smallest text the documents set (the page footer's 6 point) reads
// about this high in pdftotext's boxes; text shrunk to fit reads lower.
constexpr double kSmallestWordHeight = 5.5;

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
    AddPosition(kWerkstatt, "1570601", "RZLP-32-200-A", ValueOf("catalogue designation"), 23456, 23456, 5);
    Execute(baskets, "UPDATE U_WEBSHOP SET CUSTNO_=:p1 WHERE SHOPID_=:p2 AND PARTNO_='1540104'",
            {std::string(ValueOf("position customer number")), std::string(kWerkstatt)});
    Execute(baskets, "UPDATE U_WEBSHOP_PROPERTIES SET NAME_=:p1 WHERE SHOPID_=:p2",
            {std::string(ValueOf("basket name")), std::string(kWerkstatt)});
  }

  // The document with every long field set, and the values of override in
  // their place.
  std::string Pdf(const DocumentCase& d, const Units& override = {}) {
    Units set = override;
    for (const LongField& f : kFields)
      if (std::none_of(override.begin(), override.end(), [&](const auto& o) { return o.first == f.field; }))
        set.emplace_back(f.field, f.value);
    Units units = OrderFields(set);
    units.emplace_back("ShopID", kWerkstatt);
    units.insert(units.end(), d.units.begin(), d.units.end());
    auto a = Call(d.service, session, units);
    EXPECT_FALSE(a.Error()) << d.name << ": " << a.c->Get_Err().Text;
    return xQELPrintFilePath(a.Unit("PDF"));
  }

  // Every word of texts read back (whole, or torn where it is wider than its
  // room), no text beyond the margins, set too small or over another.
  static void ExpectReadable(const std::string& file, const DocumentCase& d, const std::vector<std::string>& texts) {
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(PdfProblems(file), "");
    const std::vector<PdfWord> words = PdfWords(file);
    std::vector<std::string> read;
    for (const PdfWord& w : words) {
      read.push_back(w.Text);
      EXPECT_GE(w.XMin, d.left - 0.5) << w.Text << " on page " << w.Page;
      EXPECT_LE(w.XMax, d.right + 0.5) << w.Text << " on page " << w.Page;
      EXPECT_GE(w.YMax - w.YMin, kSmallestWordHeight) << w.Text << " on page " << w.Page << " is set too small";
    }
    // The boxes of two words on a page do not overlap (a hair's breadth
    // aside). Words in the order of their page and left edge: once a word
    // starts right of a's right edge, so do all after it (a name of
    // thousands of words stays linear).
    std::vector<std::size_t> order(words.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
      return std::make_pair(words[l].Page, words[l].XMin) < std::make_pair(words[r].Page, words[r].XMin);
    });
    for (std::size_t i = 0; i < order.size(); ++i)
      for (std::size_t j = i + 1; j < order.size(); ++j) {
        const PdfWord& left = words[order[i]];
        const PdfWord& right = words[order[j]];
        if (right.Page != left.Page || right.XMin >= left.XMax - 0.5) break;
        // Named in the order the document holds them.
        const PdfWord& a = order[i] < order[j] ? left : right;
        const PdfWord& b = order[i] < order[j] ? right : left;
        const bool apart = a.XMax <= b.XMin + 0.5 || b.XMax <= a.XMin + 0.5 || a.YMax <= b.YMin + 0.5 ||
                           b.YMax <= a.YMin + 0.5;
        EXPECT_TRUE(apart) << "\"" << a.Text << "\" and \"" << b.Text << "\" overlap on page " << a.Page;
      }
    // A piece is whole when a word read holds it (with the quotes or
    // punctuation around it). A piece expected n times (a word of two
    // headings) is held by n words.
    std::map<std::string, int> expected;
    std::map<std::string, std::string> from;
    for (const std::string& text : texts)
      for (const std::string& piece : xqel::test::WordPieces(Split(text, " "))) {
        ++expected[piece];
        from[piece] = text.substr(0, 80);
      }
    // The lost pieces are named together, with the text read once. Words
    // read exactly as a piece hold it; only a piece not read often enough
    // that way is looked for inside the words.
    std::map<std::string, int> readTimes;
    for (const std::string& word : read) ++readTimes[word];
    std::string lost;
    for (const auto& entry : expected) {
      const std::string& piece = entry.first;
      const int times = entry.second;
      const auto exact = readTimes.find(piece);
      if (exact != readTimes.end() && exact->second >= times) continue;
      const auto whole = std::count_if(read.begin(), read.end(),
                                       [&](const std::string& word) { return word.find(piece) != std::string::npos; });
      if (whole < times && !ReadTorn(piece, read)) lost += "\"" + piece + "\" of \"" + from[piece] + "\"\n";
    }
    EXPECT_TRUE(lost.empty()) << "lost from the document:\n"
                              << lost.substr(0, 2000) << "read:\n"
                              << PdfText(file).substr(0, 4000);
  }
};

TEST_F(OrderPdfTexts, EveryWordOfEveryFieldReachesEveryDocumentReadably) {
  for (const Language& language : kLanguages) {
    language_ = language.id;
    for (const DocumentCase& d : kDocuments) {
      SCOPED_TRACE(std::string(d.name) + ", " + language.id);
      std::vector<std::string> texts;
      for (const LongField& f : kFields)
        if (f.documents & d.document) texts.push_back(f.value);
      for (const char* heading : language.headings) texts.push_back(heading);
      ExpectReadable(Pdf(d), d, texts);
    }
  }
}

// Names typed with combining marks (a letter followed by its accents) keep
// them in every order document: composed where Unicode has the composed
// letter, else the mark drawn over its letter from a font that has it.
TEST_F(OrderPdfTexts, CombiningMarksReachEveryOrderDocument) {
  // "Nguyễn Văn Ánh, Zoë Ångström" typed decomposed, and an x with a circumflex
  // (no composed letter).
  const std::string decomposed =
      "Nguye\xCC\x82\xCC\x83n Va\xCC\x86n A\xCC\x81nh, Zoe\xCC\x88 A\xCC\x8Angstro\xCC\x88m";
  const std::vector<std::string> composed = {"Nguy\xE1\xBB\x85n", "V\xC4\x83n", "\xC3\x81nh,", "Zo\xC3\xAB",
                                             "\xC3\x85ngstr\xC3\xB6m"};
  const std::string uncomposable = "Ma\xCC\x82x\xCC\x82";  // a composes, x keeps its mark
  for (const DocumentCase& d : kDocuments) {
    if (!(d.document & kOrderDocuments)) continue;
    SCOPED_TRACE(d.name);
    const std::string file = Pdf(d, {{"originator", decomposed}, {"shpBillingContactPerson", uncomposable}});
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(PdfProblems(file), "");
    const std::string text = PdfText(file);
    for (const std::string& word : composed) EXPECT_NE(text.find(word), std::string::npos) << word;
    EXPECT_NE(text.find("\xC3\xA2x\xCC\x82"), std::string::npos) << text.substr(0, 3000);
    EXPECT_EQ(text.find("Nguyen"), std::string::npos);
  }
}

// Names far longer than a box of the order report: every word reaches the
// documents, the report's boxes going on over as many pages as it takes.
TEST_F(OrderPdfTexts, NamesOfThousandsOfCharactersReachTheOrderDocuments) {
  const std::pair<std::size_t, unsigned> cases[] = {
      {1000, kOrderDocuments}, {8000, kOrderDocuments}, {100000, kOrderDocuments}};
  for (const auto& [length, documents] : cases) {
    std::string name;
    // Exactly the length: 100,000 characters is the longest value the order form takes.
    for (int i = 0; name.size() < length; ++i) name += "Firmenname" + std::to_string(i) + " ";
    name.resize(length);
    for (const Language& language : kLanguages) {
      language_ = language.id;
      for (const DocumentCase& d : kDocuments) {
        if (!(d.document & documents)) continue;
        SCOPED_TRACE(std::string(d.name) + ", " + language.id + ", " + std::to_string(length));
        ExpectReadable(Pdf(d, {{"shpBillingCompanyName", name}}), d, {name});
      }
    }
  }
}

}  // namespace
}  // namespace xqel::test
