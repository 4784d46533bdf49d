// Files and lists the basket and favourites imports read, sent as a browser
// sends them (HTTP on 127.0.0.1, the page front end, multipart uploads): the
// basket's own export in each of its encodings comes back as the positions it
// was made of, and no text that is not UTF-8 reaches a database.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "catalog/Register.h"
#include "catalog/browse/Register.h"
#include "catalog/features/Register.h"
#include "catalog/periphery/Register.h"
#include "framework/Data.h"
#include "framework/ProcessFlags.h"
#include "framework/RuntimeMode.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Transformer.h"
#include "framework/Xml.h"
#include "kernel/Register.h"
#include "pages/Register.h"
#include "pages/favourites/Register.h"
#include "server/dispatch/Dispatcher.h"
#include "shop/Register.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/InProcessListener.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kWerkstatt = "A00000000000000000000000WERKSTATT";
constexpr const char* kOther = "A00000000000000000000000000OTHER";
// "Müller–Teil": a customer number of characters ANSI (Windows-1252) holds.
const std::string kMueller = "M\xC3\xBCller\xE2\x80\x93Teil";

class ImportEncodingsHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CopySampleInstallation(inst)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    AliasClear();
    SettingsCacheClear();
    TemplateCacheClear();
    xQELProcessFlags_Reset();
    xQELSessionSwitches_Reset();
    xQELRuntimeModus_Set(kRuntimeOffline);
    for (auto registerServices : {&RegisterKernelServices, &RegisterCatalogServices, &RegisterCatalogFeatureServices,
                                  &RegisterCatalogPeripheryServices, &RegisterCatalogBrowseServices,
                                  &RegisterPagesServices, &RegisterFavouritesServices, &RegisterShopServices})
      registerServices();
    InstallDispatcher();
    listener = std::make_unique<InProcessListener>();
    Send("GET", "xR=QEL3WebMainV1&xU=Anna&xP=anna");
    ASSERT_FALSE(cookie.empty());
    Execute(baskets, "DELETE FROM U_WEBSHOP WHERE SHOPID_=:p1", {std::string(kWerkstatt)});
    Execute(baskets,
            "INSERT INTO U_WEBSHOP_PROPERTIES VALUES (:p1, '00000000000000000000000000000ANNA', 'Other', 0, "
            "'20260110', '093000', 'Ms Anna Berg')",
            {std::string(kOther)});
  }
  void TearDown() override {
    if (!listener) return;
    listener.reset();
    RemoveDispatcher();
    xQELADODisconnectThread();
    AliasClear();
  }

  // One request of this browser (a GET with the query, or a post of the
  // body with its content type); its session cookie goes along.
  HttpReply Send(const std::string& method, const std::string& query, const std::string& body = {},
                 const std::string& contentType = {}) {
    std::vector<std::string> headers;
    if (!cookie.empty()) headers.push_back("Cookie: " + cookie);
    if (!contentType.empty()) headers.push_back("Content-Type: " + contentType);
    HttpReply r = HttpRequest(listener->Port(), method, "/xQEL/xQEL.asp" + (query.empty() ? "" : "?" + query),
                              headers, body, 15000);
    for (const auto& [n, v] : r.headers)
      if (IEquals(n, "Set-Cookie") && v.rfind("xQELSessionID=", 0) == 0) cookie = v.substr(0, v.find(';'));
    return r;
  }
  HttpReply Basket(const std::string& shopId, const Fields& more = {}) {
    std::string query = "xR=QEL3WebShopV1&xQEL_NoHTMLTransformation=1&ShopID=" + shopId;
    for (const auto& [n, v] : more) query += "&" + xQELURLEncode(n) + "=" + xQELURLEncode(v);
    return Send("GET", query);
  }
  // An uploaded file with the form's fields, as a browser posts the import form.
  HttpReply Upload(const Fields& fields, const std::string& fileField, const std::string& bytes) {
    const std::string boundary = "----xqelTestBoundary7MA4YWxk";
    std::string body;
    for (const auto& [n, v] : fields)
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + n + "\"\r\n\r\n" + v + "\r\n";
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fileField +
            "\"; filename=\"Werkstatt.csv\"\r\nContent-Type: text/csv\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    return Send("POST", "", body, "multipart/form-data; boundary=" + boundary);
  }
  static void SetAnnaProfile(const std::string& key, const std::string& value) {
    Execute(TxQELDataConnection("xQELKernel"),
            "INSERT OR REPLACE INTO U_PROFILE (PROFILEID_, APROFILEKEY_, APROFILEVALUE_) VALUES (11, :p1, :p2)",
            {key, value});
  }
  std::string Position(const std::string& shopId, const std::string& quantity) {
    return QueryValue(baskets, "SELECT INTERNALPOS_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND QUANTITY_=:p2",
                      {shopId, StrToIntDef(quantity, 0)})
        .AsString();
  }

  struct TState {
    std::string complete, code, problem, custNo;
  };
  // Each position of a basket by its quantity: complete or not, its order
  // code, its reason and its customer number, as the basket page lists them.
  std::map<std::string, TState> States(const std::string& shopId) {
    std::map<std::string, TState> out;
    auto doc = xml::Parse(Basket(shopId).body);
    if (!doc) return out;
    for (const auto& r : xml::SelectNodes(doc.get(), "//xQELDataset[@Name='PartNos']//ROWDATA/ROW"))
      out[r.Attr("QUANTITY")] = {r.Attr("POSITIONCOMPLETE"), r.Attr("ID1").empty() ? r.Attr("TYPE") : r.Attr("ID1"),
                                 r.Attr("POSITIONPROBLEM"), r.Attr("CUSTNO")};
    return out;
  }
  // Every text stored in the baskets and the customer part numbers is UTF-8.
  void EveryStoredTextIsUtf8() {
    for (const auto& [db, sql] : {std::pair{&baskets, "SELECT TYPE_ || ID1_ || ID2_ || CUSTNO_ || XITEM_ FROM U_WEBSHOP"},
                                  std::pair{&parts, "SELECT CUSTNO_ || PARTNO_ || COALESCE(ID1_, '') || "
                                                    "COALESCE(ID2_, '') FROM U_PROKT"}}) {
      TxQELCustomDataSet rows;
      Query(*db, sql, {}, rows);
      for (const auto& row : rows.Rows()) EXPECT_TRUE(IsValidUtf8(row[0].AsString())) << row[0].AsString();
    }
  }

  TempInstallation inst;
  std::unique_ptr<InProcessListener> listener;
  std::string cookie;
  TxQELDataConnection baskets{"QEL3UserBaskets"};
  TxQELDataConnection parts{"QEL3UserParts"};
};

// The configurable fitting 3710103 (packing unit 10) unconfigured, configured,
// configured in 15 pieces and with an open field in its code; the compact
// cylinder 1540102 without its stroke; the round cylinder 1530101 with a
// customer number of umlaut and dash. Exported in ANSI and in UTF-16 with the
// maker's standard columns and imported again (extended): the same state,
// code, reason and customer number each. The unconfigured fitting must still
// be configured: no reason is stored as its code.
TEST_F(ImportEncodingsHttp, AnExportImportedAgainGivesTheSamePositionsInEachEncoding) {
  Basket(kWerkstatt, {{"WantedOperation", "Actualize"}, {"NewParts", "1;2;3;4;5;6"},
                      {"DataPartNo_1", "3710103"}, {"DataQuantity_1", "10"},
                      {"DataPartNo_2", "3710103"}, {"DataQuantity_2", "20"},
                      {"DataPartNo_3", "3710103"}, {"DataQuantity_3", "15"},
                      {"DataPartNo_4", "3710103"}, {"DataQuantity_4", "30"},
                      {"DataPartNo_5", "1540102"}, {"DataQuantity_5", "1"},
                      {"DataPartNo_6", "1530101"}, {"DataQuantity_6", "2"}, {"DataCustNo_6", kMueller}});
  for (const auto& [q, code] : {std::pair{"20", "FOO-99"}, std::pair{"15", "FOO-99"}, std::pair{"30", "SG-4--G14"}})
    Basket(kWerkstatt, {{"WantedOperation", "ActualizeAfterConfigure"}, {"InternalPosition", Position(kWerkstatt, q)},
                        {"ActualizeType", "C"}, {"ActualizeInfo1", code}});
  const auto before = States(kWerkstatt);
  ASSERT_EQ(before.size(), 6u);
  EXPECT_EQ(before.at("10").problem, "Incomplete: Please configure this part first.");
  EXPECT_EQ(before.at("20").problem, "");
  EXPECT_EQ(before.at("15").problem, "Incomplete: The quantity is no multiple of the packing unit. (packing unit 10)");
  EXPECT_EQ(before.at("30").code, "SG-4--G14");
  EXPECT_EQ(before.at("1").problem, "Incomplete: Please configure the position.");
  EXPECT_EQ(before.at("2").custNo, kMueller);

  SetAnnaProfile("shpExportOptionsFields", "Position;PartNo;Quantity;CustNo;ID1;ID2;Stroke");
  for (const char* encoding : {"ANSI", "UNICODE"}) {
    SCOPED_TRACE(encoding);
    Execute(baskets, "DELETE FROM U_WEBSHOP WHERE SHOPID_=:p1", {std::string(kOther)});
    SetAnnaProfile("shpExportOptions", std::string("QUOTE SEMICOLON WITHHEADER ") + encoding);
    const std::string file = Send("GET", "xR=QEL3DatShopExportV1&xB=" + std::string(kWerkstatt) + "%20Werkstatt").body;
    // The ANSI file holds the reason's dash and the umlaut as single bytes.
    if (std::string(encoding) == "ANSI") {
      EXPECT_NE(file.find("SG-4-G14 \x96 Incomplete"), std::string::npos) << file;
      EXPECT_NE(file.find("M\xFCller\x96Teil"), std::string::npos) << file;
    }
    HttpReply imported = Upload({{"xR", "QEL3WebShopImportV1"}, {"xQEL_NoHTMLTransformation", "1"},
                                 {"ShopID", kOther}, {"ImpOpt_Type", "1"}, {"ImpOpt1", "ImpOpt1B"}},
                                "ImpOpt1_Source", file);
    ASSERT_NE(imported.body.find("Import-Ok"), std::string::npos) << imported.body;
    const auto after = States(kOther);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [q, state] : before) {
      SCOPED_TRACE(q);
      EXPECT_EQ(after.at(q).complete, state.complete);
      EXPECT_EQ(after.at(q).code, state.code);
      EXPECT_EQ(after.at(q).problem, state.problem);
      EXPECT_EQ(after.at(q).custNo, state.custNo);
    }
    EXPECT_EQ(QueryValue(baskets, "SELECT ID1_ FROM U_WEBSHOP WHERE SHOPID_=:p1 AND QUANTITY_=10", {std::string(kOther)})
                  .AsString(),
              "");
  }
  EveryStoredTextIsUtf8();
}

// The other files and lists in ANSI: the simple file with a customer number,
// a list pasted by a client that sends ANSI, and a favourites file. Each is
// read as the exports write, and stored as UTF-8.
TEST_F(ImportEncodingsHttp, EveryImportReadsAnAnsiText) {
  HttpReply simple = Upload({{"xR", "QEL3WebShopImportV1"}, {"xQEL_NoHTMLTransformation", "1"}, {"ShopID", kWerkstatt},
                             {"ImpOpt_Type", "1"}},
                            "ImpOpt1_Source", "1530101;3;Kunde-\xE4\x96" "8\r\n");
  ASSERT_NE(simple.body.find("Import-Ok"), std::string::npos) << simple.body;
  EXPECT_EQ(States(kWerkstatt).at("3").custNo, "Kunde-\xC3\xA4\xE2\x80\x93" "8");
  // A pasted list posted as ANSI, its separator a "¦" the list does not use.
  HttpReply pasted = Send("POST", "",
                          "xR=QEL3WebShopImportV1&xQEL_NoHTMLTransformation=1&ShopID=" + std::string(kWerkstatt) +
                              "&ImpOpt_Type=2&ImpOpt2_Source=1530102%3B4%0D%0A%A6",
                          "application/x-www-form-urlencoded");
  EXPECT_NE(pasted.body.find("\xC2\xA6"), std::string::npos) << pasted.body;
  EXPECT_EQ(pasted.body.find("400"), std::string::npos) << pasted.body;
  HttpReply favourites =
      Upload({{"xR", "QEL3WebFavImportV1"}, {"xQEL_NoHTMLTransformation", "1"}}, "FavCSVFile", "MY-F\xFC;3710102;;;\r\n");
  EXPECT_EQ(favourites.status, 200) << favourites.body;
  EXPECT_EQ(QueryValue(parts, "SELECT CUSTNO_ FROM U_PROKT WHERE PARTNO_='3710102'").AsString(), "MY-F\xC3\xBC");
  EveryStoredTextIsUtf8();
}

// A file put together from a UTF-8 and an ANSI file, with a stray byte that
// starts no UTF-8 sequence: each import keeps every UTF-8 character as it is
// and reads the other bytes as ANSI, line by line; nothing is doubled.
TEST_F(ImportEncodingsHttp, AFileOfUtf8AndAnsiLinesKeepsEachLinesCharacters) {
  const std::string groesse = "Gr\xC3\xB6\xC3\x9F" "e";
  HttpReply basket = Upload({{"xR", "QEL3WebShopImportV1"}, {"xQEL_NoHTMLTransformation", "1"}, {"ShopID", kWerkstatt},
                             {"ImpOpt_Type", "1"}},
                            "ImpOpt1_Source",
                            "1530101;3;" + kMueller + "\r\n1530102;4;Gr\xF6\xDF" "e\r\n3710101;5;A\xC0\xAF" "B\r\n");
  ASSERT_NE(basket.body.find("Import-Ok"), std::string::npos) << basket.body;
  const auto states = States(kWerkstatt);
  EXPECT_EQ(states.at("3").custNo, kMueller);
  EXPECT_EQ(states.at("4").custNo, groesse);
  EXPECT_EQ(states.at("5").custNo, "A\xC3\x80\xC2\xAF" "B");
  HttpReply favourites = Upload({{"xR", "QEL3WebFavImportV1"}, {"xQEL_NoHTMLTransformation", "1"}}, "FavCSVFile",
                                "F-" + kMueller + ";3710102;;;\r\nF-Gr\xF6\xDF" "e;3710103;;;\r\n");
  EXPECT_EQ(favourites.status, 200) << favourites.body;
  EXPECT_EQ(QueryValue(parts, "SELECT CUSTNO_ FROM U_PROKT WHERE PARTNO_='3710102'").AsString(), "F-" + kMueller);
  EXPECT_EQ(QueryValue(parts, "SELECT CUSTNO_ FROM U_PROKT WHERE PARTNO_='3710103'").AsString(), "F-" + groesse);
  EveryStoredTextIsUtf8();
}

// A zero byte is in no text an import reads: a file in UTF-16 without a
// byte-order mark (full of them), or one zero byte in a customer number. It
// would end the list where the request holds it; each import says so in
// words and imports nothing, never "the file is empty" or a cut number.
TEST_F(ImportEncodingsHttp, AZeroByteOrUtf16WithoutAMarkIsSaidAndNothingImported) {
  using namespace std::string_literals;
  // An ASCII text as UTF-16 big-endian without a byte-order mark.
  auto utf16be = [](const std::string& text) {
    std::string bytes;
    for (char ch : text) bytes += "\0"s + ch;
    return bytes;
  };
  const struct {
    const char* name;
    std::string list, favourites;
  } cases[] = {
      {"UTF-16 without a mark", utf16be("1530101;2;KD-11\r\n"), utf16be("KD-11;3710102;;;\r\n")},
      {"a zero byte in a customer number", "1530101;2;KD-\0" "12\r\n1530102;3;KD-13\r\n"s,
       "KD-\0" "12;3710102;;;\r\nKD-13;3710103;;;\r\n"s},
  };
  const std::string said = "The list holds a zero byte";
  auto favourites = [&] { return QueryValue(parts, "SELECT COUNT(*) FROM U_PROKT").AsString(); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t positions = States(kWerkstatt).size();
    // The list as a file and as a pasted text.
    for (const bool file : {true, false}) {
      HttpReply r = file ? Upload({{"xR", "QEL3WebShopImportV1"}, {"xQEL_NoHTMLTransformation", "1"},
                                   {"ShopID", kWerkstatt}, {"ImpOpt_Type", "1"}},
                                  "ImpOpt1_Source", c.list)
                         : Send("POST", "",
                                "xR=QEL3WebShopImportV1&xQEL_NoHTMLTransformation=1&ShopID=" + std::string(kWerkstatt) +
                                    "&ImpOpt_Type=2&ImpOpt2_Source=" + xQELURLEncode(c.list),
                                "application/x-www-form-urlencoded");
      EXPECT_NE(r.body.find(said), std::string::npos) << file << r.body;
      EXPECT_EQ(r.body.find("Import-Ok"), std::string::npos) << file;
      EXPECT_EQ(r.body.find("The file is empty."), std::string::npos) << file;
    }
    EXPECT_EQ(States(kWerkstatt).size(), positions);
    const std::string kept = favourites();
    HttpReply fav = Upload({{"xR", "QEL3WebFavImportV1"}, {"xQEL_NoHTMLTransformation", "1"}}, "FavCSVFile", c.favourites);
    EXPECT_NE(fav.body.find(said), std::string::npos) << fav.body;
    EXPECT_EQ(favourites(), kept);
  }
}

}  // namespace
}  // namespace xqel::test
