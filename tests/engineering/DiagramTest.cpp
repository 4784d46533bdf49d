// The diagram service against a diagram server on a free loopback port.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/Settings.h"
#include "tests/engineering/CalculatorFixture.h"
#include "tests/support/LocalHttpServer.h"

namespace xqel::test {
namespace {

// The four entries are out of title order: two share the title "Force", one title is lower case
// and has added text, and the addresses come with http:, with https: and with no scheme. One body
// thus serves the sorting, duplicate and address checks.
const char* const kDiagrams = R"(<?xml version="1.0" encoding="UTF-8"?>
<diagrams>
  <diagram><ADD_TEXT value=""/><CHART_TITLE value="Force"/><TITLE value="Piston force"/>
    <BMP value="http://diagrams.example.com/f.png"/><DDT value="http://diagrams.example.com/f.ddt"/></diagram>
  <diagram><ADD_TEXT value="6 bar"/><CHART_TITLE value="air consumption"/><TITLE value="Air"/>
    <BMP value="https://diagrams.example.com/a.png"/><DDT value="//diagrams.example.com/a.ddt"/></diagram>
  <diagram><ADD_TEXT value=""/><CHART_TITLE value="Force"/><TITLE value="Second force"/>
    <BMP value="http://diagrams.example.com/g.png"/><DDT value="http://diagrams.example.com/g.ddt"/></diagram>
  <diagram><ADD_TEXT value=""/><CHART_TITLE value="Buckling"/><TITLE value="Rod"/>
    <BMP value="http://diagrams.example.com/b.png"/><DDT value="http://diagrams.example.com/b.ddt"/></diagram>
</diagrams>)";

class DiagramService : public EngineeringTest {
 protected:
  // Must come before Run. A second call in the same test replaces the server, so the requests
  // counted afterwards are those of the new one.
  void Serve(int status, std::string body) {
    // Status and body are captured by value because the handler answers requests after Serve has
    // returned.
    server_ = std::make_unique<LocalHttpServer>([status, body](const HttpRequest&) {
      HttpResponse r;
      r.status = status;
      r.body = body;
      r.headers.push_back({"Content-Type", "text/xml"});
      return r;
    });
    // The settings can only be written once the server is up, since its address holds the port it
    // was given.
    inst_.WriteFile("settings/QEL3DatDiagramV1.xml",
                    "<xQELSettings><DiagramURL>" + server_->Url("/diagrams") + "</DiagramURL></xQELSettings>");
    // Without this a service could go on using the address of an earlier server, as when a test
    // calls Serve in a loop.
    xqel::SettingsCacheClear();
  }
  std::unique_ptr<LocalHttpServer> server_;
};

TEST_F(DiagramService, DiagramsInTitleOrderWithoutDuplicates) {
  Serve(200, kDiagrams);
  auto a = Run("QEL3DatDiagramV1", {{"NodeId", "17"}}, "DE");
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  // One run asks the server once; the ASSERT also guards the index in the next check.
  ASSERT_EQ(server_->Requests().size(), 1u);
  EXPECT_EQ(server_->Requests()[0].target, "/diagrams?xL=DE_DE&group=17");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("DiagramAvailable"), "true");
  auto rows = Elements(*a, "DiagramRows/Diagram");
  ASSERT_EQ(rows.size(), 3u);
  // case-insensitive order of the titles; the second "Force" is not answered
  EXPECT_EQ(rows[0].at("TITLE"), "air consumption - 6 bar");
  EXPECT_EQ(rows[1].at("TITLE"), "Buckling");
  // The added text is joined with " - " only when there is one, so this title stays bare.
  EXPECT_EQ(rows[2].at("TITLE"), "Force");
  // The hint is the entry's TITLE, and it shows which "Force" was kept: the first, not "Second
  // force".
  EXPECT_EQ(rows[2].at("Hint"), "Piston force");
  // The XML answer drops "http:" and keeps the rest, while an https address stays whole.
  EXPECT_EQ(rows[2].at("BMP"), "//diagrams.example.com/f.png");
  EXPECT_EQ(rows[0].at("BMP"), "https://diagrams.example.com/a.png");
}

TEST_F(DiagramService, JsonPutsTheSchemeBackInFront) {
  Serve(200, kDiagrams);
  auto a = Run("QEL3DatDiagramV1", {{"NodeId", "17"}, {"outputFormat", "JSON"}});
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  EXPECT_EQ(server_->Requests()[0].target, "/diagrams?xL=EN_GB&group=17");
  // The JSON answer replaces the XML units, so even the flag is absent.
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("DiagramAvailable").empty());
  auto json = nlohmann::json::parse(a->XML_Read_Text("JSONOutput"));
  ASSERT_EQ(json.size(), 3u);
  EXPECT_EQ(json[2]["TITLE"], "Force");
  EXPECT_EQ(json[2]["BMP"], "http://diagrams.example.com/f.png");
  // This address had no scheme in the server's list and still gets "http:" in front.
  EXPECT_EQ(json[0]["DDT"], "http://diagrams.example.com/a.ddt");
}

// The 500 case carries a good list, so the status alone must reject it; the last case has an entry
// with nothing but its TITLE.
TEST_F(DiagramService, FailuresAnswerNoDiagrams) {
  struct Case {
    int status;
    std::string body;
  } cases[] = {
      {500, kDiagrams},
      {200, "not xml"},
      // no declaration: not the one declared root the service reads
      {200, "<diagrams/>"},
      {200, R"(<?xml version="1.0"?><diagrams><diagram><TITLE value="x"/></diagram></diagrams>)"},
  };
  for (const auto& c : cases) {
    Serve(c.status, c.body);
    auto a = Run("QEL3DatDiagramV1", {{"NodeId", "17"}});
    // A failing diagram server is not an error to the caller, just an answer without diagrams.
    EXPECT_FALSE(a->Get_ErrHas());
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("DiagramAvailable"), "false") << c.body;
    auto json = Run("QEL3DatDiagramV1", {{"NodeId", "17"}, {"outputFormat", "json"}});
    // The JSON form stays parseable on failure: an empty array, not an empty text.
    EXPECT_EQ(json->XML_Read_Text("JSONOutput"), "[]") << c.body;
  }
  // An empty list is "false" too.
  Serve(200, R"(<?xml version="1.0"?><diagrams/>)");
  EXPECT_EQ(Run("QEL3DatDiagramV1", {{"NodeId", "17"}})->XML_Read_ApplicationUnitWStr("DiagramAvailable"), "false");
}

TEST_F(DiagramService, TheNodeCannotAddParametersToTheServersAddress) {
  Serve(200, kDiagrams);
  Run("QEL3DatDiagramV1", {{"NodeId", "17&xL=XX&admin=1"}}, "FR");
  ASSERT_EQ(server_->Requests().size(), 1u);
  // "&" and "=" arrive as %26 and %3D, so the whole NodeId remains the value of group and xL is
  // sent once.
  EXPECT_EQ(server_->Requests()[0].target, "/diagrams?xL=FR_FR&group=17%26xL%3DXX%26admin%3D1");
  // A language without a code sends an empty one.
  Run("QEL3DatDiagramV1", {{"NodeId", "5"}}, "XX");
  // The server is still the one from the first run, so this request is the second in its list.
  EXPECT_EQ(server_->Requests()[1].target, "/diagrams?xL=&group=5");
}

}  // namespace
}  // namespace xqel::test
