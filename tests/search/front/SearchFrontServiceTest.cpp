/*
 * Runs the front search and the support portal service through Ask and checks the XML or JSON they
 * answer. The search tests query the engines the fixture built from the sample catalog. The portal
 * tests point the service at a LocalHttpServer, whose handler returns the fixed SOAP text of
 * PortalAnswer, stalls or fails. Settings and kernel profile values have to be in place before
 * Ask, because the service works from them during that call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "search/front/QEL3DatSupportPortalV1.h"
#include "tests/search/front/SearchFrontFixture.h"
#include "tests/support/LocalHttpServer.h"

namespace xqel::test {
namespace {

class FrontSearch : public SearchFront {};

TEST_F(FrontSearch, RangesNumbersTitlesAndLinks) {
  // Two different sizes, so that the checks below show which one a result took: 2048 for a part,
  // 512 for a node.
  WriteSettings("QEL3DatSearchV1", "<FileSizePart>2048</FileSizePart><FileSizeNode>512</FileSizeNode>"
                                   "<LastModified>2026-12-01</LastModified>");
  // RC asks for 80 results, but the answer's RangeCount is expected to be cut to 50. The flags are
  // written "true" and "TRUE" here and "1" further down; each form has to count as set.
  auto a = Ask("QEL3DatSearchV1", {{"QS", "Zylinder"}, {"CA", "true"}, {"AD", "TRUE"}, {"RC", "80"}});
  long long total = StrToIntDef(a->XML_Read_Text("HitCount"), 0);
  ASSERT_GT(total, 3);
  EXPECT_EQ(a->XML_Read_Text("RangeCount"), "50");
  EXPECT_EQ(a->XML_Read_Text("SearchTerm"), "Zylinder");
  auto results = a->XML_Read_ApplicationDOMNodes("Results/Result");
  EXPECT_LE(results.size(), 50u);
  // The checks on P1530101 and N1 run only when the loop meets them. The flags make the test fail
  // if either is missing from the range.
  bool part = false, node = false;
  for (const auto& r : results) {
    std::string id = r.Child("ID").Text();
    if (id == "P1530101") {
      part = true;
      EXPECT_EQ(r.Child("Link").Text(), "QEL3WebPartList.asp?parts=1530101");
      EXPECT_EQ(r.Child("FileSize").Text(), "2048");
      // rfind with position 0 is a prefix test: the title must start with the type code and a
      // comma, whatever text follows.
      EXPECT_EQ(r.Child("Title").Text().rfind("RZ-8-25-A, ", 0), 0u) << r.Child("Title").Text();
    }
    if (id == "N1") {
      node = true;
      EXPECT_EQ(r.Child("Link").Text(), "QEL3WebFamily.asp?node=1");
      EXPECT_EQ(r.Child("FileSize").Text(), "512");
      EXPECT_EQ(r.Child("Title").Text(), "Zylinder");
    }
    EXPECT_EQ(r.Child("Modified").Text(), "2026-12-01");
    EXPECT_EQ(r.Child("ContentType").Text(), "text/html");
  }
  EXPECT_TRUE(part);
  EXPECT_TRUE(node);
  // RS 2 numbers the first result 3; no group: no hits, no Results.
  a = Ask("QEL3DatSearchV1", {{"QS", "Zylinder"}, {"CA", "1"}, {"RS", "2"}, {"RC", "1"}});
  EXPECT_EQ(a->XML_Read_ApplicationDOMNode("Results/Result").Attr("No"), "3");
  a = Ask("QEL3DatSearchV1", {{"QS", "Zylinder"}});
  EXPECT_EQ(a->XML_Read_Text("HitCount"), "0");
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("Results"));
}

TEST_F(FrontSearch, NodeFilterRestrictsHits) {
  auto a = Ask("QEL3DatSearchV1", {{"QS", "Zylinder"}, {"CA", "1"}, {"AD", "1"}, {"FI", "N5"}});
  auto results = a->XML_Read_ApplicationDOMNodes("Results/Result");
  // An empty list would pass the loop below without checking anything.
  ASSERT_FALSE(results.empty());
  for (const auto& r : results) {
    std::string id = r.Child("ID").Text();
    // The filter N5 lets through the node itself, N6 and parts whose number begins with 154.
    EXPECT_TRUE(id == "N5" || id == "N6" || id.rfind("P154", 0) == 0) << id;
  }
}

// ---- the support portal -----------------------------------------------------

std::string PortalAnswer() {
  // Four items of types 7, 9, 5 and 3, in that order. Type 3 belongs to no group, and type 11 of
  // the second group has no item. Some texts are escaped twice: the XML parser turns "&amp;amp;"
  // into "&amp;", and the service has to decode that once more to get "&".
  return R"(<?xml version="1.0" encoding="utf-8"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>
<SearchResponse xmlns="urn:xqel:supportportal"><SearchResult><processingTime>3</processingTime>
<Groups>
 <Group><groupId>1</groupId><name>Documents</name><DocumentTypes>
   <DocType><documentTypeId>5</documentTypeId><title>Manual</title></DocType>
   <DocType><documentTypeId>7</documentTypeId><title>Data &amp;amp; sheets</title></DocType>
   <DocType><documentTypeId>9</documentTypeId><title>Certificate</title></DocType>
 </DocumentTypes></Group>
 <Group><groupId>2</groupId><name>Software</name><DocumentTypes>
   <DocType><documentTypeId>11</documentTypeId><title>Tools</title></DocType></DocumentTypes></Group>
</Groups>
<Items>
 <Item><documentTypeId>7</documentTypeId><documentId>1001</documentId><imageId>5</imageId><type>pdf</type>
   <Description>Sheet &amp;lt;b&amp;gt;</Description><Title>RZ &amp;#252; sheet</Title><Subtitle>Sub</Subtitle>
   <Links><Link><fileName>rz.pdf</fileName><linkId>1</linkId><type>1</type><url>https://example.com/rz.pdf</url></Link></Links></Item>
 <Item><documentTypeId>9</documentTypeId><documentId>1002</documentId><imageId>0</imageId><type>pdf</type>
   <Title>Certificate RZ</Title></Item>
 <Item><documentTypeId>5</documentTypeId><documentId>1003</documentId><imageId>0</imageId><type>pdf</type>
   <Title>Manual RZ</Title></Item>
 <Item><documentTypeId>3</documentTypeId><documentId>1004</documentId><imageId>0</imageId><type>pdf</type>
   <Title>Nobody's type</Title></Item>
</Items></SearchResult></SearchResponse></s:Body></s:Envelope>)";
}

class SupportPortal : public SearchFront {
 protected:
  // The server named "other" comes first and points to port 1, so taking the first entry instead
  // of the one named by SupPortalServerType would miss the test's server. The normal time-outs are
  // 2000 ms and the fast ones 300 ms, far enough apart to tell by the clock. url and extra go in
  // unescaped and must already be valid XML.
  void Settings(const std::string& url, const std::string& extra = {}) {
    WriteSettings("QEL3DatSupportPortalV1",
                  "<SupPortalServerType>test</SupPortalServerType><SupPortalServers>"
                  "<SupPortalServer Name=\"other\">http://127.0.0.1:1/</SupPortalServer>"
                  "<SupPortalServer Name=\"test\">" + url + "</SupPortalServer></SupPortalServers>"
                  "<HTTPConnectTimeout>2000</HTTPConnectTimeout><HTTPReadTimeout>2000</HTTPReadTimeout>"
                  "<HTTPConnectTimeoutFast>300</HTTPConnectTimeoutFast><HTTPReadTimeoutFast>300</HTTPReadTimeoutFast>"
                  "<SupportPortalLink>https://portal.example.com/language_country/search?q=</SupportPortalLink>" +
                      extra);
  }
};

TEST(SupportPortalOrder, PreferredTypesFirstTheOthersReversed) {
  std::vector<std::string> ids = {"5", "7", "9"};
  search::OrderDocTypes(ids, {});
  EXPECT_EQ(ids, (std::vector<std::string>{"9", "7", "5"}));
  ids = {"5", "7", "9", "11"};
  search::OrderDocTypes(ids, {"9", "5"});
  // The types not preferred, 7 and 11, follow reversed as 11, 7. The preferred ones lead as 5, 9
  // although the list names 9 first.
  EXPECT_EQ(ids, (std::vector<std::string>{"5", "9", "11", "7"}));
  ids = {"5"};
  search::OrderDocTypes(ids, {});
  EXPECT_EQ(ids, std::vector<std::string>{"5"});
}

TEST_F(SupportPortal, GroupedXmlFromTheFakePortal) {
  // Declared before the server, so it is destroyed after it: the handler writes to it by
  // reference.
  std::vector<HttpRequest> seen;
  LocalHttpServer portal([&](const HttpRequest& req) {
    seen.push_back(req);
    HttpResponse r;
    r.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
    r.body = PortalAnswer();
    return r;
  });
  // The placeholders are filled from the profile values set below and put in lower case: DE-de and
  // DE give /de-de/de/search.
  Settings(portal.Url("/[culture]/[country]/search"), "<docTypeIdFilter>5;9</docTypeIdFilter>");
  KernelProfile()["cmsCulture"] = "DE-de";
  KernelProfile()["usrCountry"] = "DE";
  // With both units given the query is expected to carry the node, without its two leading
  // letters: AB1234 becomes sourcecat:1234.
  auto a = Ask("QEL3DatSupportPortalV1", {{"PartNo", "1530101"}, {"NodeId", "AB1234"}});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/de-de/de/search");
  EXPECT_NE(seen[0].body.find("<query>sourcecat:1234</query>"), std::string::npos) << seen[0].body;
  EXPECT_NE(seen[0].Header("SOAPAction").find("/ISearchService/Search"), std::string::npos);
  auto groups = a->XML_Read_ApplicationDOMNodes("SupportPortalData/Group");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].Attr("title"), "Documents");
  auto items = groups[0].Children("Item");
  // Types reversed (9, 7, 5); type 7 counted but filtered out.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Attr("documentTypeId"), "9");
  EXPECT_EQ(items[1].Attr("documentTypeId"), "5");
  EXPECT_TRUE(groups[1].Children("Item").empty());
  auto summary = a->XML_Read_ApplicationDOMNode("SupportPortalData/Summary");
  // The group without items still counts. Of the four items three are found: type 7 counts
  // although the filter hides it, type 3 does not because no group lists it.
  EXPECT_EQ(summary.Attr("GroupsFound"), "2");
  EXPECT_EQ(summary.Attr("ItemsFound"), "3");
  EXPECT_EQ(summary.Attr("ResultFiltered"), "true");
}

TEST_F(SupportPortal, JsonAnswerInAnyLetterCase) {
  LocalHttpServer portal([&](const HttpRequest&) {
    HttpResponse r;
    r.body = PortalAnswer();
    return r;
  });
  Settings(portal.Url("/search"));
  // Fills "language_country" in the SupportPortalLink setting, which gives the /de_DE/ of the link
  // checked below.
  KernelProfile()["cmsLocale"] = "de_DE";
  auto a = Ask("QEL3DatSupportPortalV1", {{"PartNo", "1530101"}, {"outputFormat", "JsOn"}});
  std::string text = a->XML_Read_Text("JSONOutput");
  ASSERT_FALSE(text.empty());
  // The loop variable is unsigned on purpose: where char is signed, bytes from 0x80 up would be
  // negative and pass the check.
  for (unsigned char ch : text) EXPECT_LT(ch, 0x80);  // beyond ASCII escaped
  auto j = nlohmann::json::parse(text);
  EXPECT_EQ(j["summary"]["itemsFound"], 3);
  // These settings have no docTypeIdFilter, so all three grouped items are listed and nothing is
  // reported as filtered.
  EXPECT_EQ(j["summary"]["resultFiltered"], false);
  EXPECT_EQ(j["summary"]["searchSuPoLinkAddr"], "https://portal.example.com/de_DE/search?q=1530101");
  auto& items = j["docGroups"][0]["items"];
  ASSERT_EQ(items.size(), 3u);
  // With the types reversed to 9, 7, 5, index 1 is the item of type 7, the one with the doubly
  // escaped texts.
  EXPECT_EQ(items[1]["documentTypeTitle"], "Data & sheets");
  EXPECT_EQ(items[1]["title"], "RZ \u00fc sheet");
  EXPECT_EQ(items[1]["description"], "Sheet <b>");
  EXPECT_EQ(items[1]["links"][0]["url"], "https://example.com/rz.pdf");
}

TEST_F(SupportPortal, SlowOrFailingPortalGivesTheEmptyAnswerWithinTheTimeOut) {
  // This server takes the request but holds back even the headers, so only the client's own
  // time-out can end the call.
  LocalHttpServer slow([](const HttpRequest&) {
    HttpResponse r;
    r.stallBeforeHeaders = true;
    return r;
  });
  Settings(slow.Url("/search"));
  auto start = std::chrono::steady_clock::now();
  auto a = Ask("QEL3DatSupportPortalV1", {{"PartNo", "1530101"}, {"TimeOutType", "FAST"}});
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, 1900);  // the fast time-outs, not the slow ones
  // A portal that does not answer is no error for the caller; the data node is just missing.
  EXPECT_FALSE(a->Get_ErrHas());
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("SupportPortalData"));
  slow.Stop();

  LocalHttpServer failing([](const HttpRequest&) {
    HttpResponse r;
    r.status = 500;
    r.reason = "Internal Server Error";
    r.body = "<html>down</html>";
    return r;
  });
  Settings(failing.Url("/search"));
  a = Ask("QEL3DatSupportPortalV1", {{"PartNo", "1530101"}});
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("SupportPortalData"));
  // Neither part number nor node: no call at all.
  a = Ask("QEL3DatSupportPortalV1", {});
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("SupportPortalData"));
  // The one request is that of the part number search, so the failed call was not repeated and the
  // call without units sent nothing.
  EXPECT_EQ(failing.RequestCount(), 1u);
}

}  // namespace
}  // namespace xqel::test
