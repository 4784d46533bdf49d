/*
 * Checks the material lookup in three stages: the request envelope as text, the answer reader on
 * good, failed and unreadable texts, and the whole service against a local HTTP server. In the
 * online run the codes go from the request units into the envelope, and the part numbers in the
 * server's answer come back as answer units. Settings, subset id and online mode have to be in
 * place before the service is asked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "framework/Trace.h"

#include "search/front/QEL3DatMISV1.h"
#include "tests/search/front/SearchFrontFixture.h"
#include "tests/support/LocalHttpServer.h"

namespace xqel::test {
namespace {

TEST(MaterialInfoEnvelope, CarriesSubsetAndCodesAndEscapesThem) {
  EXPECT_EQ(search::MISEnvelope("7", "12345", "ABC"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Envelope><Request><RegionalSubsetID>7</RegionalSubsetID>"
            "<Value>Materials</Value><Value>Ordercode</Value><Value>Characteristics</Value></Request><Data>"
            "<Ordercode><Part1>12345</Part1><Part2>ABC</Part2></Ordercode><OrderProcess></OrderProcess></Data>"
            "</Envelope>");
  // A code cannot add elements to the envelope.
  std::string hostile = search::MISEnvelope("", "A</Part1><Part2>X", "B&C");
  EXPECT_NE(hostile.find("<Part1>A&lt;/Part1&gt;&lt;Part2&gt;X</Part1>"), std::string::npos) << hostile;
  // An ampersand must be escaped exactly once. If the angle brackets were replaced in an earlier
  // pass, the ampersands of their entities would be escaped again.
  EXPECT_NE(hostile.find("<Part2>B&amp;C</Part2>"), std::string::npos) << hostile;
}

TEST(MaterialInfoAnswer, ReadsPartNumbersAndStatus) {
  struct Case {
    const char* text;
    const char* optimal;
    const char* variant;
    bool error;
  };
  // Leading zeros are cut from part numbers, so 0042 is read as 42. ParsingError follows the
  // status in the answer, not the state of the XML: unreadable text leaves it false, while an
  // Error status sets it and still keeps the part number found.
  const Case cases[] = {
      {"<Envelope><Data><Materials><Optimal>000123456</Optimal></Materials></Data></Envelope>", "123456", "", false},
      // The status is read only after the materials: no Data, no error.
      {"<Envelope><Message><Status>ERROR</Status></Message></Envelope>", "", "", false},
      {"<Envelope><Data><Materials><Variant>0042</Variant></Materials></Data>"
       "<Message><Status>Error</Status></Message></Envelope>",
       "", "42", true},
      {"not xml at all", "", "", false},
      {"", "", "", false},
      // Entities are not expanded.
      {"<!DOCTYPE x [<!ENTITY e \"1530101\">]><Envelope><Data><Materials><Optimal>&e;</Optimal></Materials></Data>"
       "</Envelope>",
       "", "", false},
  };
  for (const auto& c : cases) {
    auto a = search::ReadMISAnswer(c.text);
    EXPECT_EQ(a.Optimal, c.optimal) << c.text;
    EXPECT_EQ(a.Variant, c.variant) << c.text;
    EXPECT_EQ(a.ParsingError, c.error) << c.text;
  }
}

// No answer at all (offline, no call made) is nothing to report; an answer
// that came and cannot be read is.
TEST(MaterialInfoAnswer, OnlyAnUnreadableAnswerIsTracedAsAFailure) {
  const std::string file = ::testing::TempDir() + "mis_trace.log";
  // Lines left by an earlier run could otherwise be counted too.
  std::remove(file.c_str());
  TraceSetFile(file);
  // Of the four texts only the third has content that is not XML, hence the single trace line
  // expected below.
  for (const char* text : {"", "  \r\n", "not xml at all", ""}) search::ReadMISAnswer(text);
  // The trace line has to be in the file before it is read back.
  TraceFlush();
  TraceSetFile("");
  std::ifstream in(file);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t count = 0;
  for (std::size_t at = all.find("Load from MISXML failed"); at != std::string::npos;
       at = all.find("Load from MISXML failed", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << all;
  std::remove(file.c_str());
}

class MaterialInfoService : public SearchFront {};

TEST_F(MaterialInfoService, OnlineAsksTheConfiguredServiceAndAnswersItsParts) {
  std::string body;
  // The handler writes to body by reference, so body is declared first and outlives the server.
  LocalHttpServer mis([&](const HttpRequest& req) {
    body = req.body;
    HttpResponse r;
    r.body = "<Envelope><Data><Materials><Optimal>0001530101</Optimal><Discreet>1530102</Discreet></Materials>"
             "</Data><Message><Status>ok</Status></Message></Envelope>";
    return r;
  });
  // The service address is known only once the local server exists. QEL3MISURLsType picks the
  // entry whose Name is the same, here "test".
  WriteSettings("QEL3Applications", "<HTTPConnectTimeout>2000</HTTPConnectTimeout><HTTPReadTimeout>2000"
                                    "</HTTPReadTimeout><QEL3MISURLsType>test</QEL3MISURLsType><QEL3MISURLs>"
                                    "<QEL3MISURL Name=\"test\">" + mis.Url("/mis") + "</QEL3MISURL></QEL3MISURLs>");
  // This id must turn up as the RegionalSubsetID of the posted envelope, compared below.
  KernelProfile()["sysPartNoSubsetID"] = "7";
  xQELRuntimeModus_Set(xqel::kRuntimeOnlineWithPortal);
  auto a = Ask("QEL3DatMISV1", {{"IDCode1", "12345"}, {"IDCode2", "ABC"}}, "DE", "OnlineWithPortal");
  EXPECT_EQ(body, search::MISEnvelope("7", "12345", "ABC"));
  // The server sent 0001530101; the zeros are gone by the time the unit is written.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PartNo"), "1530101");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PartNoDiscreet"), "1530102");
  // Kinds of part number the server did not send get no unit, whereas PartNo is written even when
  // it is empty, as the offline case shows.
  EXPECT_FALSE(a->XML_Read_ApplicationUnitExists("PartNoXLen"));
  EXPECT_FALSE(a->XML_Read_ApplicationUnitExists("PartNoVariant"));
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("IDCode1"), "12345");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("IDCode2"), "ABC");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ParsingError"), "false");
}

TEST_F(MaterialInfoService, OfflineWithoutBrowserAnswersEmptyParts) {
  auto a = Ask("QEL3DatMISV1", {{"IDCode1", "12345"}});
  EXPECT_FALSE(a->Get_ErrHas());
  // The default "none" tells an empty unit from a missing one.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PartNo", "none"), "");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("ParsingError"), "false");
}

}  // namespace
}  // namespace xqel::test
