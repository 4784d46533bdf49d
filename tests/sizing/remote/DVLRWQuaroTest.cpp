// The calculation-engine service end to end against the loopback fakes: the
// first call queues and answers "Invalid" with the key, the worker fills the
// row, the next call answers the results and the time rows; a worker that
// is down, missing components and the messages of a result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/Document.h"
#include "tests/sizing/remote/RemoteFixture.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {
namespace {

// Drives the DVLRWQuaro service through the fixture's Call, with a fake calculation service and a
// fake worker standing on loopback. A first call stores the request as a row in K_CACHE and sends
// its key to the worker as a datagram; the worker posts the stored document to the service, and a
// later call with that key reads the outcome from the row. Tests steer this by switching the
// worker's filling off, stopping it, or setting a failure on the service. Such switches have to be
// set before the call they should affect.
class DVLRWQuaro : public RemoteFixture {
 protected:
  void SetUp() override {
    RemoteFixture::SetUp();
    // The worker must exist before PointAt, which needs its port.
    worker_ = std::make_unique<FakeQuaroWorker>("DimvaloDB", "xQELAlias=QuaroWrite");
    PointAt(service_.BaseUrl(), worker_->Port());
    service_.SetCalculationResult(QuaroResultDocument(5));
  }
  // Ends the worker ahead of the base teardown; left to the member's destructor it would live on
  // until after RemoteFixture::TearDown.
  void TearDown() override {
    worker_.reset();
    RemoteFixture::TearDown();
  }

  void Run(const Units& units, TxQELApplicationConnection& answer) { Call("DVLRWQuaro", Request(units), answer); }
  // An absent node gives "<missing>", so a test can tell it from a unit that is there but empty.
  static std::string Unit(const TxQELApplicationConnection& a, const std::string& path) {
    xml::Node n = a.XML_Read_ApplicationDOMNode(path);
    return n ? n.Attr(kUnitValue) : std::string("<missing>");
  }
  // Queues the case and waits until the worker has filled its row.
  std::string Queue(const Units& units) {
    // Counted before the call, so the wait below is for this call's datagram and not an earlier
    // one: with 0 so far it waits for 1.
    const std::size_t before = worker_->Datagrams().size();
    TxQELApplicationConnection first;
    Run(units, first);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns a string.
    EXPECT_FALSE(first.Get_ErrHas()) << first.Get_Err().Text;
    EXPECT_EQ(Unit(first, "SimulationResult/QuaroOutputXML"), "Invalid");
    const std::string key = Unit(first, "SimulationResult/QuaroProxyGUID");
    EXPECT_TRUE(worker_->WaitForServed(before + 1));
    return key;
  }

  FakeQuaroService service_;
  std::unique_ptr<FakeQuaroWorker> worker_;
};

TEST_F(DVLRWQuaro, FirstCallQueuesAndALaterCallAnswersTheResult) {
  TxQELApplicationConnection first;
  Run(DoubleCase(), first);
  ASSERT_FALSE(first.Get_ErrHas()) << first.Get_Err().Text;
  EXPECT_EQ(first.XML_Read_ApplicationUnitWStr("xDimvaloEngine"), "RemoteQuaro");
  EXPECT_EQ(Unit(first, "SimulationResult/QuaroOutputXML"), "Invalid");
  const std::string key = Unit(first, "SimulationResult/QuaroProxyGUID");
  ASSERT_EQ(key.size(), 38u);
  ASSERT_TRUE(worker_->WaitForServed(1));
  const auto datagrams = worker_->Datagrams();
  // One datagram whose whole content is the key: the document itself does not travel this way.
  ASSERT_EQ(datagrams.size(), 1u);
  EXPECT_EQ(datagrams[0].size(), 38u);
  EXPECT_EQ(datagrams[0], key);

  // The worker sent the queued document to the calculation port.
  const auto calls = service_.Requests("ws_quaro");
  ASSERT_EQ(calls.size(), 1u);
  // The document goes as escaped text inside the request body, hence "&lt;" and not "<".
  EXPECT_NE(calls[0].body.find("&lt;SystemTool xmlns="), std::string::npos);

  TxQELApplicationConnection second;
  Run(With(DoubleCase(), {{"QuaroProxyGUID", key}}), second);
  ASSERT_FALSE(second.Get_ErrHas()) << second.Get_Err().Text;
  EXPECT_EQ(Unit(second, "SimulationResult/CalcId"), "S1_3");
  EXPECT_EQ(Unit(second, "SimulationResult/QuaroProxyGUID"), key);
  // A finished result drops the unit that carried "Invalid" before, so its absence marks success.
  EXPECT_EQ(Unit(second, "SimulationResult/QuaroOutputXML"), "<missing>");
  EXPECT_EQ(Unit(second, "SimulationResult/EmpactSpeed"), "0.251");
  EXPECT_EQ(Unit(second, "SimulationResult/DynamicCount"), "5");
  const auto rows = second.XML_Read_ApplicationDOMNodes("SimulationResult/Dynamic");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2].Attr("Time"), "21");
  EXPECT_EQ(rows[2].Attr("Position"), "22");
  EXPECT_EQ(rows[2].Attr("Acc"), "26");
  // Adjustable cushioning: the cushion pressures are columns too (the
  // result has no curve for them).
  EXPECT_TRUE(rows[2].HasAttr("QQRPressureIn"));
  EXPECT_FALSE(rows[2].HasAttr("Workload"));
  EXPECT_FALSE(second.XML_Read_ApplicationDOMNode("FeedbackMessage"));

  // The same case again (a missing drive kind counts as "Double") finds its
  // finished row by the document's hash.
  Units noKind = DoubleCase();
  // Erases by position, which relies on the drive kind being the first unit of DoubleCase().
  noKind.erase(noKind.begin());
  TxQELApplicationConnection third;
  Run(noKind, third);
  EXPECT_EQ(Unit(third, "SimulationResult/QuaroProxyGUID"), key);
  EXPECT_EQ(Unit(third, "SimulationResult/EmpactSpeed"), "0.251");
  // Still one datagram and one row: the third call carried no key, yet it queued nothing new.
  EXPECT_EQ(worker_->Datagrams().size(), 1u);
  EXPECT_EQ(xqel::QueryValue(Cache(), "SELECT COUNT(*) FROM K_CACHE").AsInteger(), 1);
}

TEST_F(DVLRWQuaro, QueuedDocumentOfTheFixtureCaseEqualsTheReviewedOne) {
  worker_->SetFilling(false);
  Queue(DoubleCase());
  // The query has no WHERE clause and relies on this test having queued a single case.
  const std::string doc = xqel::QueryValue(Cache(), "SELECT INPUT_ FROM K_CACHE").AsString();
  const std::string golden = ReadFile(std::string(XQEL_SOURCE_DIR) + "/tests/sizing/remote/data/DoubleRequest.xml");
  // Written in binary so that line ends stay as they were compared; the comparison is exact text.
  if (doc != golden) {
    // Left beside the tests for review.
    std::ofstream(std::filesystem::temp_directory_path() / "DoubleRequest.actual.xml", std::ios::binary) << doc;
  }
  EXPECT_EQ(doc, golden);
  EXPECT_TRUE(xml::Parse(doc));
}

TEST_F(DVLRWQuaro, PendingKeyAnswersInvalidWithTheSameKey) {
  // With filling off the datagram is still received, so Queue returns, but the row stays without a
  // result.
  worker_->SetFilling(false);
  const std::string key = Queue(DoubleCase());
  TxQELApplicationConnection again;
  Run(With(DoubleCase(), {{"QuaroProxyGUID", key}}), again);
  EXPECT_EQ(Unit(again, "SimulationResult/QuaroOutputXML"), "Invalid");
  EXPECT_EQ(Unit(again, "SimulationResult/QuaroProxyGUID"), key);
}

TEST_F(DVLRWQuaro, WorkerThatIsDownGivesNoResponse) {
  worker_->Stop();
  TxQELApplicationConnection a;
  Run(DoubleCase(), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(Unit(a, "SimulationResult/QuaroOutputXML"), "NoResponse");
  // The key here is two quote characters, not an empty string.
  EXPECT_EQ(Unit(a, "SimulationResult/QuaroProxyGUID"), "''");
  EXPECT_TRUE(service_.Requests().empty());
}

// An unknown valve number is no error: the answer names the other engine, carries no result node,
// and nothing is queued.
TEST_F(DVLRWQuaro, MissingComponentsLeaveTheCalculationToTheLocalEngine) {
  TxQELApplicationConnection a;
  Run(With(DoubleCase(), {{"ValvePartNo", "0000000"}}), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("xDimvaloEngine"), "xDimvalo");
  EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SimulationResult"));
  EXPECT_TRUE(worker_->Datagrams().empty());
}

TEST_F(DVLRWQuaro, GuidedDriveAddsTheLoadColumns) {
  // The drive kind is sent again with the key in the second call. The double-acting case above has
  // no Workload column.
  const std::string key = Queue(With(DoubleCase(), {{"WebCylinderType", "Guide"}}));
  TxQELApplicationConnection a;
  Run(With(DoubleCase(), {{"WebCylinderType", "Guide"}, {"QuaroProxyGUID", key}}), a);
  const auto rows = a.XML_Read_ApplicationDOMNodes("SimulationResult/Dynamic");
  ASSERT_FALSE(rows.empty());
  for (const char* column : {"Workload", "xForce", "yForce", "zForce", "xTorque", "yTorque", "zTorque"})
    EXPECT_TRUE(rows[0].HasAttr(column)) << column;
}

TEST_F(DVLRWQuaro, MessagesAreLookedUpWithTheirNumbersInTheOneQueryText) {
  // A number that is not all digits never reaches the statement.
  service_.SetCalculationResult(
      QuaroResultDocument(2, {{"1200", "3", "0.2"}, {"1300", "", "1"}, {"1' OR '1'='1", "", "1"}}));
  // For message 1200 the second text is the one used for DE. Its "%%" becomes 200 from the
  // result's 0.2, and iComponentId becomes 3, the component given there.
  service_.AddMessageRow("1200", {"0", "W", "Travel %% mm", "Weg %% mm an Komponente iComponentId", "dValue[10]"});
  const std::string key = Queue(DoubleCase());
  TxQELApplicationConnection a;
  Run(With(DoubleCase(), {{"QuaroProxyGUID", key}}), a);
  const auto messages = a.XML_Read_ApplicationDOMNodes("FeedbackMessage/Message");
  // At least two, since just the first two are indexed; what becomes of the malformed number is
  // checked through the statement below.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[0].Attr("ID"), "1200");
  EXPECT_EQ(messages[0].Attr("Status"), "-W");
  EXPECT_EQ(messages[0].Attr("Value"), "Weg 200 mm an Komponente 3");  // request language DE
  EXPECT_EQ(messages[1].Attr("ID"), "1300");
  // No row was added for 1300, so the message stays, with an empty text.
  EXPECT_EQ(messages[1].Attr("Value"), "");

  // The outside service takes exactly one parameter: the statement text.
  const auto queries = service_.Requests("db_Query");
  // Both numbers share one statement, so two messages cost one request.
  ASSERT_EQ(queries.size(), 1u);
  auto body = xml::Parse(queries[0].body);
  ASSERT_TRUE(body);
  // Matching on local-name() keeps the test independent of the namespace prefix.
  const auto params = xml::SelectNodes(body.get(), "//*[local-name()='db_Query']/*");
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0].LocalName(), "input_parameter");
  EXPECT_EQ(params[0].Text(),
            "SELECT WEB,MELDNR,ERR_STATUS,L49,L1,`REPLACE` FROM quaro_qel.melddat WHERE (MELDNR = '1200' OR MELDNR = "
            "'1300' )");
}

TEST_F(DVLRWQuaro, FailingMessageQueryLeavesTheMessagesWithoutTexts) {
  service_.SetCalculationResult(QuaroResultDocument(2, {{"1200", "3", "0.2"}}));
  service_.AddMessageRow("1200", {"1", "W", "Travel", "Weg", ""});
  // Queued before a failure is set, because the worker needs the same service to fill the row.
  // Each turn below then reads that finished row, and the message query is what fails.
  const std::string key = Queue(DoubleCase());
  for (auto failure : {FakeQuaroService::Failure::Fault, FakeQuaroService::Failure::Status500,
                       FakeQuaroService::Failure::Stall}) {
    service_.SetFailure(failure);
    if (failure == FakeQuaroService::Failure::Stall) {
      // A short read timeout keeps the stalled turn brief. The URL is written again beside it, and
      // the cache is cleared so that the next call reads the new settings.
      inst_.WriteFile("settings/DVLRWQuaro.xml", "<xQELSettings><QuaroServerURL>" + service_.BaseUrl() +
                                                     "</QuaroServerURL><HTTPReadTimeout>300</HTTPReadTimeout>"
                                                     "</xQELSettings>");
      xqel::SettingsCacheClear();
    }
    TxQELApplicationConnection a;
    Run(With(DoubleCase(), {{"QuaroProxyGUID", key}}), a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_EQ(Unit(a, "SimulationResult/EmpactSpeed"), "0.251");
    const auto messages = a.XML_Read_ApplicationDOMNodes("FeedbackMessage/Message");
    // The message itself comes from the stored result, so it survives with its text empty.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Attr("Value"), "");
  }
  // The loop leaves the service stalling, so it is stopped here, before TearDown ends the worker.
  service_.Stop();
}

}  // namespace
}  // namespace xqel::test
