#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "framework/Clock.h"
#include "tests/search/SearchFixture.h"

namespace xqel::test {
namespace {

using search::TEngineWriter;
using search::TMetaQueryEngine;
using search::TQueryAnswer;

TEST(ScoringFigures, ContributionsAndSmoothing) {
  search::TFractionArray one{{1, 1}};
  std::vector<search::TFraction> idf;
  for (int i = 1; i <= 10; ++i) idf.push_back({i, 1});
  // N 1000, df 10: the quotient 100 has 7 binary digits, so idf item 7 applies.
  EXPECT_EQ(search::Contribution(1000, 10, 10, 1, 1, 1, one, idf), 70);
  // ... or the last item of a shorter table.
  EXPECT_EQ(search::Contribution(1000, 10, 10, 1, 1, 1, one, {{1, 1}, {3, 1}}), 30);
  // A contribution computed as 70000 adds its low 16 bits.
  EXPECT_EQ(search::Contribution(1, 1, 70000, 1, 1, 1, one, one), 4464);
  // A tf byte beyond the table uses its last item; weight and divisor scale.
  EXPECT_EQ(search::Contribution(1, 1, 100, 9, 10, 10, {{1, 1}, {3, 2}}, one), 150);
  // Fractions truncate toward zero at each step.
  EXPECT_EQ(search::Contribution(1, 1, 7, 1, 1, 1, {{1, 2}}, one), 3);

  std::vector<search::TMQEntry> e{{0, 100, 1, 1}, {1, 80, 3, 2}, {2, 90, 3, 2}};
  search::Smooth(e);
  EXPECT_EQ(e[1].score, 112);  // 100 + max(100 div 8, 5)
  EXPECT_EQ(e[2].score, 122);  // every later entry gains the 32
}

TEST(ScoringFigures, WildcardPattern) {
  EXPECT_EQ(search::WildcardToPattern("a*b?c"), "^a.*b.c$");
  EXPECT_EQ(search::WildcardToPattern("x.y_z(1)"), "^x\\.y\\_z\\(1\\)$");
  // A run of stars is one star; a "?" between them still takes a character.
  EXPECT_EQ(search::WildcardToPattern("a**b***?*c"), "^a.*b.*..*c$");
}

TEST(WildcardSearch, APatternTooCostlyForAWordCountsAsOverTheBudget) {
  // "*a*a...*b?" on a run of "a" ending in "b" backtracks through every way
  // of placing the stars before it fails; the index gives up as when its time
  // runs out, also for the query's other words, instead of working through
  // every such word.
  TempInstallation inst;
  TEngineWriter w("xx");
  w.AddIndex(PlainLayout());
  w.AddText("d1", "ix", "a", "alpha");
  w.AddText("d2", "ix", "a", std::string(27, 'a') + "b");  // a token keeps 29 units
  TMetaQueryEngine engine(WriteEngine(inst, w), "XX");
  auto total = [&](const std::string& text) {
    TQueryAnswer a;
    engine.Query(text, {"G"}, {}, 0, 0, false, {"WordCount", "Weight"}, a);
    return a.total;
  };
  EXPECT_EQ(total("alpha a*a*b"), 2);
  EXPECT_EQ(total("alpha *a*a*a*a*a*a*a*a*a*a*a*b?"), 0);
}

class EngineTest : public ::testing::Test {
 protected:
  // Documents d00..d24 each hold "common" in a; d00..d04 also "rare" in b;
  // d10 holds "blue-green" and d11 "bluebird" and "skyblue".
  void SetUp() override {
    TEngineWriter w("xx");
    w.AddIndex(PlainLayout());
    for (int i = 0; i < 25; ++i) {
      std::string d = (i < 10 ? "d0" : "d") + std::to_string(i);
      w.AddText(d, "ix", "a", "common");
      if (i < 5) w.AddText(d, "ix", "b", "rare rare");
      w.SetColumn("Prio_0", d, i % 3);
      w.SetColumn("SortType", d, 100 - i);
      w.AddToFilter(i % 2 ? "Odd" : "Even", d);
      if (i < 3) w.AddToFilter("First3", d);
    }
    w.AddText("d10", "ix", "a", "blue-green");
    w.AddText("d11", "ix", "a", "bluebird skyblue");
    w.AddToFilter("Empty", "d99");
    root_ = WriteEngine(inst_, w);
    engine_ = std::make_unique<TMetaQueryEngine>(root_, "XX");
  }

  TQueryAnswer Ask(const std::string& text, std::vector<std::string> filters = {}, int start = 0, int count = 0,
                   bool allWords = true, std::vector<std::string> sort = {"WordCount", "Weight"},
                   std::vector<std::string> groups = {"G"}) {
    TQueryAnswer a;
    engine_->Query(text, groups, filters, start, count, allWords, sort, a);
    return a;
  }

  TempInstallation inst_;
  std::string root_;
  std::unique_ptr<TMetaQueryEngine> engine_;
};

TEST_F(EngineTest, LoadsAndFindsByWord) {
  EXPECT_EQ(engine_->DocumentCount(), 26u);  // d99 exists through its filter
  auto a = Ask("rare");
  EXPECT_EQ(a.total, 5);
  ASSERT_EQ(a.returned, 5);
  // tf 2 of "rare" in b: 1 × 50 × 1 × 1; the answer line is name;words;score.
  EXPECT_EQ(a.hits[0].substr(a.hits[0].find(';')), ";1;50");
  EXPECT_EQ(Ask("   ").total, 0);
  EXPECT_EQ(Ask("nothing").total, 0);
  // Group GA leaves b out: "rare" finds nothing, "common" is found.
  EXPECT_EQ(Ask("rare", {}, 0, 0, true, {"Weight"}, {"GA"}).total, 0);
  EXPECT_EQ(Ask("common", {}, 0, 0, true, {"Weight"}, {"GA", "Unknown"}).total, 25);
  EXPECT_EQ(Ask("common", {}, 0, 0, true, {"Weight"}, {"Unknown"}).total, 0);
}

TEST_F(EngineTest, WindowAndCount) {
  auto a = Ask("common", {}, 0, 10);
  EXPECT_EQ(a.total, 25);
  EXPECT_EQ(a.returned, 10);
  a = Ask("common", {}, 20, 10);
  EXPECT_EQ(a.returned, 5);
  a = Ask("common", {}, 30, 10);  // a window past the end: the count, no document
  EXPECT_EQ(a.total, 25);
  EXPECT_EQ(a.returned, 0);
  EXPECT_TRUE(a.hits.empty());
}

TEST_F(EngineTest, AllWordsAndSmoothing) {
  // All words: only d00..d04 hold both words.
  auto a = Ask("common rare");
  EXPECT_EQ(a.total, 5);
  for (const auto& h : a.hits) EXPECT_NE(h.find(";2;"), std::string::npos) << h;
  // Partial matches are kept and smoothed: every two-word hit ranks first
  // and scores above every one-word hit.
  a = Ask("common rare", {}, 0, 0, false);
  ASSERT_EQ(a.total, 25);
  EXPECT_NE(a.hits[4].find(";2;"), std::string::npos);
  EXPECT_NE(a.hits[5].find(";1;"), std::string::npos);
  auto score = [](const std::string& h) { return std::stoi(h.substr(h.rfind(';') + 1)); };
  EXPECT_GT(score(a.hits[4]), score(a.hits[5]));
  // A word no index can match empties the all-words query.
  EXPECT_EQ(Ask("common zzz").total, 0);
  EXPECT_EQ(Ask("common zzz", {}, 0, 0, false).total, 25);
}

TEST_F(EngineTest, Filters) {
  EXPECT_EQ(Ask("common", {"Even"}).total, 13);
  EXPECT_EQ(Ask("common", {"Even", "First3"}).total, 2);
  EXPECT_EQ(Ask("common", {"First3", "NoSuchFilter"}).total, 3);  // unknown names are ignored
  EXPECT_EQ(Ask("common", {"NoSuchFilter"}).total, 25);
  EXPECT_EQ(Ask("common", {"Empty"}).total, 0);  // a known filter that holds none of the hits
}

TEST_F(EngineTest, SortKeys) {
  // Equal words and scores: the column decides, lowest value first.
  auto a = Ask("common", {}, 0, 3, true, {"WordCount", "weight", "Prio_0", "SortType"});
  ASSERT_EQ(a.returned, 3);
  // Prio_0 0 for d00, d03, ...; among them SortType 100 - i, lowest = highest i.
  EXPECT_EQ(a.hits[0].substr(0, 3), "d24");
  EXPECT_EQ(a.hits[1].substr(0, 3), "d21");
  EXPECT_THROW(Ask("common", {}, 0, 0, true, {"NoColumn"}), std::runtime_error);
  // An unknown column raises nothing when there are no hits.
  EXPECT_NO_THROW(Ask("nothing", {}, 0, 0, true, {"NoColumn"}));
}

TEST_F(EngineTest, SubstringAndWildcard) {
  // "blue" equals no word but starts "blue-green" (a delimiter after it: 3/4),
  // starts "bluebird" (1/2) and ends "skyblue" (1/5) in data source a (100).
  auto a = Ask("blue", {}, 0, 0, true, {"Weight"});
  ASSERT_EQ(a.total, 2);
  EXPECT_EQ(a.hits[0], "d10;1;75");
  EXPECT_EQ(a.hits[1], "d11;1;70");  // 50 + 20
  // Found only inside a word: nothing; the whole word: the exact fraction.
  EXPECT_EQ(Ask("ebi").total, 0);
  EXPECT_EQ(Ask("bluebird").hits, std::vector<std::string>{"d11;1;100"});
  // "*" alone matches every word; "blu?bird" only bluebird (weight x10 / 10).
  EXPECT_EQ(Ask("*").total, 25);
  EXPECT_EQ(Ask("blu?bird").hits, std::vector<std::string>{"d11;1;100"});
  EXPECT_THROW(Ask("x{2,1}*"), search::EParseError);
}

}  // namespace
}  // namespace xqel::test

namespace xqel::test {
namespace {

// A tick counter that moves a second each time it is read.
class SteppingClock : public xqel::Clock {
 public:
  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  std::int64_t TickMs() override { return 1000 * ticks_++; }

 private:
  std::atomic<std::int64_t> ticks_{0};
};

TEST_F(EngineTest, AnIndexOverItsTimeBudgetContributesNothing) {
  // Start 0, then one budget test per exact lookup: 1000, 2000 pass, 3000 is over.
  xqel::SetClock(std::make_shared<SteppingClock>());
  auto two = Ask("common rare", {}, 0, 0, false);
  xqel::SetClock(std::make_shared<SteppingClock>());
  auto three = Ask("common rare zzz", {}, 0, 0, false);
  xqel::SetClock(nullptr);
  EXPECT_EQ(two.total, 25);
  EXPECT_EQ(three.total, 0);  // the query itself succeeds
}

TEST_F(EngineTest, ConcurrentQueriesShareTheEngine) {
  const auto expected = Ask("common rare blue*", {"Even"}, 0, 0, false);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        TQueryAnswer a;
        engine_->Query("common rare blue*", {"G"}, {"Even"}, 0, 0, false, {"WordCount", "Weight"}, a);
        if (a.hits != expected.hits) ++wrong;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace xqel::test

namespace xqel::test {
namespace {

search::TSQResult Postings(std::initializer_list<std::pair<std::uint32_t, std::int32_t>> docs, std::uint32_t bit) {
  search::TSQResult r;
  for (auto [d, s] : docs) r.push_back({d, s, bit});
  return r;
}

TEST(PostingLists, IntersectionKeepsTheDocumentsOfEveryList) {
  struct Case {
    const char* what;
    std::vector<search::TSQResult> lists;
    std::vector<std::uint32_t> docs;
    std::vector<std::int32_t> scores;
  };
  search::TSQResult longList;
  for (std::uint32_t d = 0; d < 5000; ++d) longList.push_back({d, 1, 1});
  const std::vector<Case> cases{
      {"no list", {}, {}, {}},
      {"an empty list", {Postings({{1, 1}, {2, 1}}, 1), {}}, {}, {}},
      {"one list", {Postings({{3, 5}, {9, 6}}, 1)}, {3, 9}, {5, 6}},
      {"disjoint", {Postings({{1, 1}, {3, 1}}, 1), Postings({{2, 1}, {4, 1}}, 2)}, {}, {}},
      {"one much shorter", {longList, Postings({{0, 10}, {2500, 10}, {4999, 10}}, 2)}, {0, 2500, 4999}, {11, 11, 11}},
      {"the short list first", {Postings({{7, 2}, {4998, 2}}, 2), longList}, {7, 4998}, {3, 3}},
      {"a document past the other's end", {Postings({{1, 1}, {9000, 1}}, 1), longList}, {1}, {2}},
      {"three lists", {Postings({{1, 1}, {2, 1}, {5, 1}, {8, 1}}, 1), Postings({{2, 2}, {5, 2}, {8, 2}}, 2),
                       Postings({{0, 4}, {5, 4}, {8, 4}, {9, 4}}, 4)}, {5, 8}, {7, 7}},
      {"a repeated document", {Postings({{5, 1}, {5, 1}, {7, 1}}, 1), Postings({{5, 2}, {7, 2}, {8, 2}}, 2)},
       {5, 7}, {3, 3}},
      {"scores capped", {Postings({{1, INT32_MAX}}, 1), Postings({{1, 5}}, 2)}, {1}, {INT32_MAX}},
  };
  for (const auto& c : cases) {
    std::vector<const search::TSQResult*> lists;
    for (const auto& l : c.lists) lists.push_back(&l);
    search::TSQResult out{{99, 99, 99}};  // replaced, not appended to
    search::Intersect(lists, out);
    std::vector<std::uint32_t> docs;
    std::vector<std::int32_t> scores;
    std::uint32_t bits = 0;
    for (const auto& l : c.lists)
      if (!l.empty()) bits |= l.front().bits;
    for (const auto& p : out) {
      docs.push_back(p.doc);
      scores.push_back(p.score);
      EXPECT_EQ(p.bits, bits) << c.what;
    }
    EXPECT_EQ(docs, c.docs) << c.what;
    EXPECT_EQ(scores, c.scores) << c.what;
  }
}

// A window of an all-words query is answered from the intersection and a
// partial sort; it must be the same slice of the list that the full sort of
// every hit gives (asked for with a count of 0).
TEST(AllWordsWindow, IsTheSliceOfTheFullySortedList) {
  TempInstallation inst;
  TEngineWriter w("xx");
  w.AddIndex(PlainLayout());
  w.AddIndex({"iy", "", u"-", u"  ", {"a", "b"}});
  std::mt19937 r(17);
  const std::vector<std::string> vocab{"ventil", "zylinder", "rundzylinder", "ventilblock", "feder", "platte",
                                       "kolben", "greifer", "düse", "schiene", "rolle", "klemme"};
  for (int d = 0; d < 400; ++d) {
    std::string name = "d" + std::to_string(1000 + d);
    for (const char* ds : {"a", "b"}) {
      std::string text;
      for (int k = 0; k < 4; ++k) text += (k ? " " : "") + vocab[r() % (d % 7 == 0 ? 2 : vocab.size())];
      w.AddText(name, r() % 4 ? "ix" : "iy", ds, text);
    }
    w.SetColumn("Prio_0", name, static_cast<std::int32_t>(r() % 3));  // many ties
    w.SetColumn("SortType", name, d);                                  // none
    if (d % 3) w.AddToFilter("S1", name);
  }
  const std::string config = R"(<?xml version="1.0"?><qel3search>
  <weights><weight name="a" value="100"/><weight name="b" value="30"/></weights>
  <indexes><index name="ix" weight="2" wildcard_search="0" substring_search="1">
    <substring_search_weights exact="1" bos="1/2" bos_delim="3/4" eos="1/5" eos_delim="1/3"/>
    <tf_factors value="1,3/2,2"/><idf_factors value="1,2,3,4"/></index>
    <index name="iy" weight="1" wildcard_search="0" substring_search="0">
    <substring_search_weights exact="1" bos="1" bos_delim="1" eos="1" eos_delim="1"/><tf_factors value="1"/><idf_factors value="1,2"/></index></indexes>
  <groups><group name="G" weight="1"><datasource name="a" enabled="1"/><datasource name="b" enabled="1"/></group>
  </groups></qel3search>)";
  TMetaQueryEngine engine(WriteEngine(inst, w, config), "XX");
  const std::vector<std::vector<std::string>> orders{{"WordCount", "Weight", "Prio_0", "SortType"},
                                                     {"WordCount", "Prio_0"},
                                                     {"wordcount", "Weight"},
                                                     {"Weight", "WordCount"}};
  const std::vector<std::string> queries{"zylinder ventil", "ventil zylinder feder", "zylinder zylinder",
                                         "rund", "ventil nothing", "kolben", "platte rolle klemme düse"};
  int compared = 0;
  for (const auto& text : queries)
    for (const auto& order : orders)
      for (const std::vector<std::string>& filters : {std::vector<std::string>{}, std::vector<std::string>{"S1"}}) {
        TQueryAnswer full;
        engine.Query(text, {"G"}, filters, 0, 0, true, order, full);
        for (auto [start, count] : {std::pair{0, 1}, {0, 20}, {5, 10}, {full.total - 1, 5}, {full.total, 5},
                                    {full.total + 3, 2}, {0, full.total + 10}}) {
          TQueryAnswer a;
          engine.Query(text, {"G"}, filters, start, count, true, order, a);
          std::vector<std::string> slice;
          for (int i = std::max(0, start); i < full.total && i < std::max(0, start) + count; ++i)
            slice.push_back(full.hits[static_cast<std::size_t>(i)]);
          EXPECT_EQ(a.total, full.total) << text << " " << start << "+" << count;
          EXPECT_EQ(a.hits, slice) << text << " " << order[1] << " " << start << "+" << count;
          EXPECT_EQ(a.returned, static_cast<int>(slice.size()));
          ++compared;
        }
      }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace xqel::test
