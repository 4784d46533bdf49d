// The result cache: look-up by key and by hash, queuing with the worker's
// notice, collisions, concurrent equal requests, expiry and the standalone
// mode that serves a notice.
#include <gtest/gtest.h>

#include <thread>

#include "framework/Digest.h"
#include "tests/sizing/remote/RemoteFixture.h"

namespace xqel::test {
namespace {

using xqel::sizing::TQuaroProxy;

// 36 characters plus the two braces make 38, the key length the tests below expect.
constexpr char kGuidA[] = "{11111111-2222-4333-8444-555555555555}";

// Runs the proxy against the real cache table with a worker that merely records notices, so that
// the rows stay as the proxy left them.
class QuaroProxyTest : public RemoteFixture {
 protected:
  void SetUp() override {
    RemoteFixture::SetUp();
    // The worker has to exist before PointAt, which needs its port. With filling left on, it would
    // complete or delete the queued rows while a test is still counting them.
    worker_ = std::make_unique<FakeQuaroWorker>("DimvaloDB", "xQELAlias=QuaroWrite");
    worker_->SetFilling(false);
    PointAt(service_.BaseUrl(), worker_->Port());
    xqel::sizing::EnsureQuaroCacheTable(Cache());
  }
  void TearDown() override {
    // Joins the worker's thread before the base fixture is torn down under it.
    worker_.reset();
    RemoteFixture::TearDown();
  }

  TQuaroProxy Proxy(bool standalone = false) {
    return TQuaroProxy(TxQELFile("DimvaloDB"), standalone, "xQELAlias=QuaroWrite");
  }
  // Writes key, hash, result, fetched mark, day and request, in that order. The mark "X" means the
  // result is there and an empty one means the row is still pending. An empty request gets an
  // empty hash instead of the digest of nothing.
  void Insert(const std::string& guid, const std::string& input, const std::string& cache, const std::string& fetched,
              long long day = xqel::sizing::QuaroDayNumber()) {
    xqel::Execute(Cache(), "INSERT INTO K_CACHE VALUES (?, ?, ?, ?, ?, ?)",
                  {guid, input.empty() ? std::string() : xQELMD5Hex(input), cache, fetched, day, input});
  }
  long long Rows() { return xqel::QueryValue(Cache(), "SELECT COUNT(*) FROM K_CACHE").AsInteger(); }
  // The datagrams that arrived, once the marker sent after them is in.
  std::vector<std::string> DatagramsBefore(const std::string& marker) {
    // callWorker sends a notice without any look-up, so the marker follows whatever doRequest has
    // sent. Once it is the last entry, all earlier notices have been recorded, and a test can tell
    // that none was sent without guessing a delay. The wait ends after 200 rounds of 10 ms, about
    // 2 seconds.
    TQuaroProxy p = Proxy();
    p.GUID = marker;
    p.callWorker();
    const std::size_t n = worker_->Datagrams().size();
    for (int i = 0; i < 200 && (worker_->Datagrams().empty() || worker_->Datagrams().back() != marker); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto all = worker_->Datagrams();
    EXPECT_FALSE(all.empty());
    // Takes the marker off again; an empty list means that no notice came before it.
    if (!all.empty()) all.pop_back();
    (void)n;
    return all;
  }

  FakeQuaroService service_;
  std::unique_ptr<FakeQuaroWorker> worker_;
};

TEST_F(QuaroProxyTest, KeyWithoutRowGivesNoOutputAndKeepsTheKey) {
  TQuaroProxy p = Proxy();
  p.GUID = kGuidA;
  // A leftover value, to show that doRequest clears Output when it finds nothing.
  p.Output = "stale";
  p.doRequest();
  EXPECT_EQ(p.Output, "");
  EXPECT_EQ(p.GUID, kGuidA);
  EXPECT_EQ(Rows(), 0);
}

TEST_F(QuaroProxyTest, FetchedRowOfTheSameRequestAnswersWithoutNotice) {
  Insert(kGuidA, "<SystemTool/>", "<result/>", "X");
  TQuaroProxy p = Proxy();
  // No key is set here: the row is found through the hash of the input, and its key is handed back
  // in GUID.
  p.Input = "<SystemTool/>";
  p.doRequest();
  EXPECT_EQ(p.Output, "<result/>");
  EXPECT_EQ(p.GUID, kGuidA);
  EXPECT_TRUE(DatagramsBefore("marker").empty());
  EXPECT_EQ(Rows(), 1);
}

TEST_F(QuaroProxyTest, PendingRowIsNotifiedAgainAndNothingInserted) {
  Insert(kGuidA, "<SystemTool/>", "", "");
  TQuaroProxy p = Proxy();
  p.Input = "<SystemTool/>";
  p.doRequest();
  EXPECT_EQ(p.Output, "");
  EXPECT_EQ(p.GUID, kGuidA);
  // Asking again repeats the notice for the same key. UDP may lose a datagram, so this is what
  // gives a pending row another chance.
  EXPECT_EQ(DatagramsBefore("marker"), std::vector<std::string>{kGuidA});
  EXPECT_EQ(Rows(), 1);
}

TEST_F(QuaroProxyTest, FirstRequestQueuesARowAndSendsItsGuid) {
  TQuaroProxy p = Proxy();
  p.Input = "<SystemTool>ä</SystemTool>";
  p.doRequest();
  ASSERT_EQ(p.GUID.size(), 38u);
  EXPECT_EQ(p.GUID.front(), '{');
  // The hash is taken over the UTF-8 text.
  EXPECT_EQ(p.Hash, xQELMD5Hex("<SystemTool>\xC3\xA4</SystemTool>"));
  TxQELCustomDataSet row;
  xqel::Query(Cache(), "SELECT GUID_, HASH_, CACHE_, FETCHED_, DATECREATED_, INPUT_ FROM K_CACHE", {}, row);
  ASSERT_EQ(row.RecordCount(), 1u);
  EXPECT_EQ(row.FieldByName("GUID_").AsString(), p.GUID);
  EXPECT_EQ(row.FieldByName("FETCHED_").AsString(), "");
  EXPECT_EQ(row.FieldByName("DATECREATED_").AsInteger(), xqel::sizing::QuaroDayNumber());
  EXPECT_EQ(row.FieldByName("INPUT_").AsString(), p.Input);
  const auto datagrams = DatagramsBefore("marker");
  ASSERT_EQ(datagrams.size(), 1u);
  // The datagram is the bare key, with no terminator or line end.
  EXPECT_EQ(datagrams[0].size(), 38u);
  EXPECT_EQ(datagrams[0], p.GUID);
}

TEST_F(QuaroProxyTest, ShortOrMissingGuidIsNotUsed) {
  // The row matches and is fetched, but its key has 7 characters instead of 38. Its result is not
  // used and a second row is queued.
  Insert("{short}", "<a/>", "<old/>", "X");
  TQuaroProxy p = Proxy();
  p.Input = "<a/>";
  p.doRequest();
  EXPECT_EQ(p.Output, "");
  EXPECT_EQ(p.GUID, "{short}");
  EXPECT_EQ(Rows(), 2);

  // With no key in the matching row, the proxy hands back a newly made one.
  Insert("", "<b/>", "", "");
  TQuaroProxy q = Proxy();
  q.Input = "<b/>";
  q.doRequest();
  EXPECT_EQ(q.GUID.size(), 38u);
}

TEST_F(QuaroProxyTest, CollisionsQueueANewCalculation) {
  // Two rows of one request under its hash.
  Insert(kGuidA, "<a/>", "<r1/>", "X");
  // Both rows match hash and input but hold different results, so neither is taken and a third row
  // is queued.
  Insert("{21111111-2222-4333-8444-555555555555}", "<a/>", "<r2/>", "X");
  TQuaroProxy p = Proxy();
  p.Input = "<a/>";
  p.doRequest();
  EXPECT_EQ(p.Output, "");
  EXPECT_EQ(p.GUID, kGuidA);
  EXPECT_EQ(Rows(), 3);

  // Another request's row under the same hash is never answered, and the new
  // row gets a key of its own.
  xqel::Execute(Cache(), "INSERT INTO K_CACHE VALUES (?, ?, '<other result/>', 'X', 1, '<other/>')",
                {std::string("{31111111-2222-4333-8444-555555555555}"), xQELMD5Hex("<c/>")});
  // The planted row carries the hash of <c/> but the input <other/>, which imitates an MD5
  // collision. The proxy must therefore compare the input as well as the hash.
  TQuaroProxy q = Proxy();
  q.Input = "<c/>";
  q.doRequest();
  EXPECT_EQ(q.Output, "");
  EXPECT_EQ(q.GUID.size(), 38u);
  EXPECT_NE(q.GUID, "{31111111-2222-4333-8444-555555555555}");
}

TEST_F(QuaroProxyTest, EmptyInputIsNeverQueued) {
  TQuaroProxy p = Proxy();
  // The dash stands in for a digest, so empty input cannot match a row by hash.
  EXPECT_EQ(p.ComputeHash(), "-");
  p.doRequest();
  EXPECT_EQ(p.GUID, "");
  EXPECT_EQ(Rows(), 0);
}

TEST_F(QuaroProxyTest, ConcurrentEqualRequestsMakeOneRow) {
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread writes its own element, so no lock is needed.
  std::vector<std::string> guids(6);
  for (std::size_t i = 0; i < guids.size(); ++i) {
    threads.emplace_back([&, i] {
      TQuaroProxy p = Proxy();
      p.Input = "<SystemTool>same</SystemTool>";
      p.doRequest();
      guids[i] = p.GUID;
      xQELADODisconnectThread();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(Rows(), 1);
  // Requests that lost the race must get the key of the row that was queued, not one that has no
  // row.
  for (const auto& g : guids) EXPECT_EQ(g, guids[0]);
}

TEST_F(QuaroProxyTest, RowsExpireAfterTheSettingsDays) {
  // The limit is tested on both sides: with 30 days a row 31 days old is deleted, and one exactly
  // 30 days old stays.
  PointAt(service_.BaseUrl(), worker_->Port(), "<QuaroCacheDays>30</QuaroCacheDays>");
  const long long today = xqel::sizing::QuaroDayNumber();
  Insert(kGuidA, "<a/>", "<old/>", "X", today - 31);
  Insert("{21111111-2222-4333-8444-555555555555}", "<b/>", "<kept/>", "X", today - 30);
  TQuaroProxy p = Proxy();
  p.Input = "<a/>";
  p.doRequest();
  EXPECT_EQ(p.Output, "");
  EXPECT_NE(p.GUID, kGuidA);
  EXPECT_EQ(xqel::QueryValue(Cache(), "SELECT COUNT(*) FROM K_CACHE WHERE GUID_=?", {std::string(kGuidA)}).AsInteger(),
            0);
  // The kept row and the one newly queued for <a/>.
  EXPECT_EQ(Rows(), 2);
}

TEST_F(QuaroProxyTest, StandaloneModeFillsTheRowOrForgetsAFailedCalculation) {
  service_.SetCalculationResult("<result>1</result>");
  Insert(kGuidA, "<a/>", "", "");
  // In standalone mode the key alone is given; the request text comes from the row and goes to the
  // service.
  TQuaroProxy p = Proxy(true);
  p.GUID = kGuidA;
  p.doRequest();
  EXPECT_EQ(p.Output, "<result>1</result>");
  TxQELCustomDataSet row;
  xqel::Query(Cache(), "SELECT CACHE_, FETCHED_ FROM K_CACHE WHERE GUID_=?", {std::string(kGuidA)}, row);
  ASSERT_EQ(row.RecordCount(), 1u);
  EXPECT_EQ(row.FieldByName("CACHE_").AsString(), "<result>1</result>");
  EXPECT_EQ(row.FieldByName("FETCHED_").AsString(), "X");
  const auto calls = service_.Requests("ws_quaro");
  ASSERT_EQ(calls.size(), 1u);
  // The request document is sent as an escaped string inside its parameter, not as nested XML.
  EXPECT_NE(calls[0].body.find("<input_orvexcalctoolxml>&lt;a/&gt;</input_orvexcalctoolxml>"), std::string::npos)
      << calls[0].body;

  for (auto failure : {FakeQuaroService::Failure::Fault, FakeQuaroService::Failure::Status500}) {
    // Inserted anew in each round because the failed calculation before it has deleted the row.
    // With the row gone, a later request can queue the calculation afresh.
    Insert("{21111111-2222-4333-8444-555555555555}", "<b/>", "", "");
    service_.SetFailure(failure);
    TQuaroProxy q = Proxy(true);
    q.GUID = "{21111111-2222-4333-8444-555555555555}";
    q.doRequest();
    EXPECT_EQ(xqel::QueryValue(Cache(), "SELECT COUNT(*) FROM K_CACHE WHERE GUID_=?", {q.GUID}).AsInteger(), 0);
  }
}

TEST_F(QuaroProxyTest, ProbeFollowsTheWorker) {
  EXPECT_TRUE(Proxy().IsWorkerReachable());
  worker_->Stop();
  EXPECT_FALSE(Proxy().IsWorkerReachable());
  // Port 0 in the settings also counts as not reachable.
  PointAt(service_.BaseUrl(), 0);
  EXPECT_FALSE(Proxy().IsWorkerReachable());
}

}  // namespace
}  // namespace xqel::test
