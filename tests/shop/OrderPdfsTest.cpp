// Every PDF made of a basket (the basket print, the order as PDF, the order
// report and the fax form), read back: clean to extract, every word inside the
// page's margins, no word torn apart, and the basket page's total on it.
#include <gtest/gtest.h>

#include "framework/Globals.h"
#include "framework/MemoryStream.h"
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


// A part of variable stroke (1550201, NZT-40-160-PPV, 10 to 500 mm) given its
// stroke on each road into the basket: every document names the order code
// with that stroke, none the catalogue's 160 mm.
TEST_F(OrderPdfs, TheStrokeGivenOnEveryRoadReachesEveryDocument) {
  RegisterCatalogPageServices();
  Execute(baskets, "DELETE FROM U_WEBSHOP WHERE SHOPID_=:p1", {std::string(kWerkstatt)});
  auto stroked = [](const std::string& stroke) {
    Element e = Part("1550201", "1", kWerkstatt);
    for (auto& [name, value] : e.attributes)
      if (name == "XItem") value = stroke;
    return e;
  };
  // The add form's x-item.
  ASSERT_FALSE(Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}}, {stroked("500")}).Error());
  // The quick add of the grid window into the basket opened by its name.
  ASSERT_FALSE(Shop(session, "AddPartNosSimple",
                    {{"AddWithPriceDeliveryInfo", "true"}, {"PartNo", "1550201"}, {"Quantity", "2"},
                     {"XItem", "250"}, {"ShopName", "Werkstatt"}, {"ShopNew", "1"}})
                   .Error());
  // The configuration page's dialog, sent to the basket page.
  ASSERT_FALSE(Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}},
                    {Part("1550201", "3", kWerkstatt)}).Error());
  const std::string open = QueryValue(baskets, "SELECT INTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND QUANTITY_=3",
                                      {std::string(kWerkstatt)}).AsString();
  auto dialog = Call("QEL3WebShopConfigurationV1", session, {{"ShopID", kWerkstatt}, {"InternalPosition", open}});
  EXPECT_EQ(dialog.Unit("ActualizeType"), "X");
  auto configured = Call("QEL3WebShopV1", session,
                         {{"ShopID", kWerkstatt}, {"WantedOperation", "ActualizeAfterConfigure"},
                          {"InternalPosition", open}, {"ActualizeType", "X"}, {"ActualizeInfo1", "320"},
                          {"ConfiguratorType", dialog.c->XML_Read_Text("ConfiguratorType/@Value")}});
  ASSERT_FALSE(configured.Error()) << configured.c->Get_Err().Text;
  // An imported list with its stroke column.
  auto imported = Call("QEL3WebShopImportV1", session,
                       {{"ShopID", kWerkstatt}, {"ImpOpt_Type", "1"}, {"ImpOpt1", "ImpOpt1B"},
                        {"ImpOpt1_Source", "1550201;4;;;;125"}});
  ASSERT_TRUE(imported.c->XML_Read_ApplicationDOMNode("Import-Ok")) << imported.c->Get_Err().Text;

  const std::vector<std::string> codes = {"NZT-40-500-PPV", "NZT-40-250-PPV", "NZT-40-320-PPV", "NZT-40-125-PPV"};
  auto page = Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}});
  std::string rows;
  for (const auto& row : Positions(page)) {
    rows += row.at("ID1") + ";";
    EXPECT_NE(row.at("POSITIONCOMPLETE"), "") << row.at("ID1");
    EXPECT_NE(row.at("PRICETOTALUSER"), "") << row.at("ID1");
  }
  EXPECT_EQ(Positions(page).size(), 4u) << rows;
  // The configurator type goes back as it was stored, never encoded once more.
  EXPECT_EQ(QueryValue(baskets, "SELECT CONFIGURATORTYPE_ FROM U_WEBSHOP WHERE INTERNALPOS_=:p1",
                       {xqel::StrToInt(open).value_or(0)}).AsString(),
            "<configurator/>");

  std::map<std::string, std::string> documents;
  for (const PdfCase& c : kCases) documents[c.name] = NoBlanks(PdfText(Pdf(c)));
  Units mail = OrderFields({});
  mail.insert(mail.end(), {{"ShopID", kWerkstatt}, {"option", "email"}});
  documents["order mail"] = Call("QEL3WebShopOrderSendV1", session, mail).Unit("MailBody");
  SetAnnaProfile("shpExportOptions", "NONE SEMICOLON NOHEADER ANSI");
  SetAnnaProfile("shpExportOptionsFields", "partno;ID1;Stroke");
  TFastMemoryStream stream;
  xqel::ScopedHandle handle(&stream);
  Call("QEL3DatShopExportV1", session,
       {{"BlobInfo", std::string(kWerkstatt) + " Werkstatt"}, {"Stream", handle.Text()}});
  documents["CSV"] = std::string(stream.View());
  // A code broken at a line's dash reads without that dash: the codes are compared without theirs.
  auto noDashes = [](const std::string& text) { return JStringReplaceW(text, "-", ""); };
  for (const auto& [name, text] : documents) {
    for (const std::string& code : codes)
      EXPECT_NE(noDashes(text).find(noDashes(code)), std::string::npos) << name << " lacks " << code << "\n" << text;
    EXPECT_EQ(noDashes(text).find("NZT40160"), std::string::npos) << name << "\n" << text;
  }
}

}  // namespace
}  // namespace xqel::test

namespace xqel::test {
namespace {

// A stroke given to a compact cylinder KZ-32 (1540103, 5 to 100 mm in steps of
// 1 mm) on every road into the basket, read with the user's marks: within the
// limits and on the step the position is complete and its order code carries
// the number read in its shortest form; otherwise it stays incomplete, without
// a code, and no document names the stroke. KZ-16 (1540101) is given steps of
// 0.5 mm here, so that a German 12,5 is a stroke it has.
TEST_F(OrderPdfs, AStrokeOutsideThePartsLimitsNeverMakesACompletePosition) {
  RegisterCatalogPageServices();
  Execute(catalog, "UPDATE X_PARTNOVALUES SET STEP_ = 0.5 WHERE PARTNO_ = '1540101'");
  struct Stroke {
    const char* part;
    const char* given;
    const char* de;  // the order code for German marks, empty: incomplete
    const char* en;  // the same for English marks
  };
  const Stroke strokes[] = {
      {"1540103", "50", "KZ-32-50-A", "KZ-32-50-A"},     {"1540103", "5", "KZ-32-5-A", "KZ-32-5-A"},
      {"1540103", "100", "KZ-32-100-A", "KZ-32-100-A"},  {"1540103", "4", "", ""},
      {"1540103", "150", "", ""},                        {"1540103", "50.5", "", ""},
      {"1540103", "50.0", "KZ-32-50-A", "KZ-32-50-A"},   {"1540103", "1e2", "KZ-32-100-A", "KZ-32-100-A"},
      {"1540103", "12,5", "", ""},                       {"1540101", "12,5", "KZ-16-12.5-A", ""},
      {"1540101", "-5", "", ""},
  };
  const char* const roads[] = {"quick add", "add form", "configuration page", "basket import", "order dialog"};
  // Codes no document may name: the strokes as typed, or outside the limits.
  const char* const never[] = {"KZ-32-150-A", "KZ-32-4-A", "KZ-32-50.5-A", "KZ-32-50.0-A", "KZ-32-1e2-A",
                               "KZ-32-12,5-A", "KZ-32-12.5-A", "KZ-16-12,5-A", "KZ-16--5-A"};
  auto noDashes = [](const std::string& text) { return JStringReplaceW(text, "-", ""); };

  for (const bool german : {true, false}) {
    SCOPED_TRACE(german ? "German marks" : "English marks");
    language_ = german ? "DE" : "ENGB";
    SetAnnaProfile("sysThousandSeparator", german ? "." : ",");
    SetAnnaProfile("sysDecimalSeparator", german ? "," : ".");
    Execute(baskets, "DELETE FROM U_WEBSHOP WHERE SHOPID_=:p1", {std::string(kWerkstatt)});
    // Each case is one position, known by its quantity.
    std::map<int, std::string> expected;
    std::map<int, std::string> what;
    int quantity = 0;
    for (const char* road : roads) {
      for (const Stroke& s : strokes) {
        const std::string q = std::to_string(++quantity);
        expected[quantity] = german ? s.de : s.en;
        what[quantity] = std::string(road) + " " + s.part + " " + s.given;
        const std::string r = road;
        if (r == "quick add") {
          // The grid window's quick add into the basket opened by its name (it becomes the current one).
          ASSERT_FALSE(Shop(session, "AddPartNosSimple",
                            {{"AddWithPriceDeliveryInfo", "true"}, {"PartNo", s.part}, {"Quantity", q},
                             {"XItem", s.given}, {"ShopName", "Werkstatt"}, {"ShopNew", "1"}})
                           .Error());
        } else if (r == "add form") {
          auto a = Call("QEL3WebShopV1", session,
                        {{"ShopID", kWerkstatt}, {"WantedOperation", "Actualize"}, {"NewParts", "1"},
                         {"DataPartNo_1", s.part}, {"DataQuantity_1", q}, {"DataXITEM_1", s.given}});
          ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
        } else if (r == "configuration page") {
          ASSERT_FALSE(Shop(session, "AddPartNos", {{"AddWithPriceDeliveryInfo", "true"}},
                            {Part(s.part, q, kWerkstatt)}).Error());
          const std::string pos =
              QueryValue(baskets, "SELECT INTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND QUANTITY_=:p2",
                         {std::string(kWerkstatt), static_cast<long long>(quantity)})
                  .AsString();
          auto a = Call("QEL3WebShopV1", session,
                        {{"ShopID", kWerkstatt}, {"WantedOperation", "ActualizeAfterConfigure"},
                         {"InternalPosition", pos}, {"ActualizeType", "X"}, {"ActualizeInfo1", s.given},
                         {"ConfiguratorType", "<configurator/>"}});
          ASSERT_FALSE(a.Error()) << a.c->Get_Err().Text;
        } else if (r == "basket import") {
          auto a = Call("QEL3WebShopImportV1", session,
                        {{"ShopID", kWerkstatt}, {"ImpOpt_Type", "1"}, {"ImpOpt1", "ImpOpt1B"},
                         {"ImpOpt1_Source", std::string("\"1\";\"") + s.part + "\";\"" + q + "\";\"\";\"\";\"\";\"" +
                                                s.given + "\";\"\""}});
          ASSERT_TRUE(a.c->XML_Read_ApplicationDOMNode("Import-Ok")) << what[quantity] << a.c->InputText();
        } else {
          auto a = Call("QEL3WebAddToBasket", session, {{"PartNo", s.part}, {"Amount", q}, {"Stroke", s.given}});
          ASSERT_EQ(a.Unit("Result"), "~ProductWereAddedToTheBasket") << what[quantity] << a.c->InputText();
        }
      }
    }

    auto page = Call("QEL3WebShopV1", session, {{"ShopID", kWerkstatt}});
    auto rows = Positions(page);
    ASSERT_EQ(rows.size(), expected.size());
    for (const auto& row : rows) {
      const int q = static_cast<int>(xqel::StrToIntDef(row.at("QUANTITY"), 0));
      ASSERT_EQ(expected.count(q), 1u) << row.at("QUANTITY");
      const std::string& code = expected[q];
      EXPECT_EQ(row.at("POSITIONCOMPLETE") != "", !code.empty()) << what[q];
      EXPECT_EQ(row.at("ID1"), code) << what[q];
      if (code.empty()) {
        EXPECT_EQ(row.at("PRICETOTALUSER"), german ? "auf Anfrage" : "on request") << what[q];
      }
    }

    std::map<std::string, std::string> documents;
    for (const PdfCase& c : kCases) documents[c.name] = NoBlanks(PdfText(Pdf(c)));
    SetAnnaProfile("shpExportOptions", "NONE SEMICOLON NOHEADER ANSI");
    SetAnnaProfile("shpExportOptionsFields", "partno;ID1;Stroke");
    TFastMemoryStream stream;
    xqel::ScopedHandle handle(&stream);
    Call("QEL3DatShopExportV1", session, {{"BlobInfo", std::string(kWerkstatt) + " Werkstatt"}, {"Stream", handle.Text()}});
    documents["CSV"] = std::string(stream.View());
    for (const auto& [name, text] : documents) {
      for (const auto& [q, code] : expected) {
        if (!code.empty()) {
          EXPECT_NE(noDashes(text).find(noDashes(code)), std::string::npos) << name << " lacks " << code;
        }
      }
      for (const char* code : never)
        EXPECT_EQ(noDashes(text).find(noDashes(code)), std::string::npos) << name << " names " << code << "\n" << text;
      if (!german) {
        EXPECT_EQ(noDashes(text).find("KZ1612.5A"), std::string::npos) << name;
      }
    }
  }
}

}  // namespace
}  // namespace xqel::test
