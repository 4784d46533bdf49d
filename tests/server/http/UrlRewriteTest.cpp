/*
 * Drives the URL rewrite engine and its two helper functions, template expansion and product list
 * reading, against files written into a temporary installation. The fixture tests put rules and
 * lists in place first and then build their own engine, because the files are read once, during an
 * early RewriteURL call, and a failed load is not repeated. The expected strings fix the order of
 * work: the document and its query are joined with "?", run through the rule sets, and put behind
 * "/xqel/". The last test does the same with the rules of a sample installation, if one is named
 * in the environment.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "server/http/UrlRewrite.h"
#include "tests/support/TestSupport.h"

namespace {

using xqel::test::TempInstallation;

// Eight rule sets, a number two tests check. The patterns can rely on a "?" after the document
// even when the request has no query. Both "nomatch" sets are meant: the path fits the first but
// its pattern does not, so the search must go on to the second.
const char* kRules = R"(<?xml version="1.0" encoding="UTF-8"?>
<xQELUrlRewrite>
  <RewriteRuleSet PathStartsWith="product/">
    <RewriteRule Pattern="^product/(\w+)\?(.*)$" Template="pages/$1.htm?$2"/>
  </RewriteRuleSet>
  <RewriteRuleSet PathEquals="chain">
    <RewriteRule Pattern="^chain\?" Template="step1?"/>
    <RewriteRule Pattern="^step1\?" Template="step2?x=1"/>
  </RewriteRuleSet>
  <RewriteRuleSet PathEquals="stop">
    <RewriteRule Pattern="^stop" Template="first?" Last="1"/>
    <RewriteRule Pattern="^first" Template="second?"/>
  </RewriteRuleSet>
  <RewriteRuleSet PathEquals="news" ReplaceNewProducts="1">
    <RewriteRule Pattern="^news\?(.*)$" Template="list.htm?new=%NEW_PRODUCTS%&amp;core=%CORE_PRODUCTS%&amp;$1"/>
  </RewriteRuleSet>
  <RewriteRuleSet PathEquals="core" ReplaceCoreProducts="1">
    <RewriteRule Pattern="^core" Template="list.htm?core=%CORE_PRODUCTS%"/>
  </RewriteRuleSet>
  <RewriteRuleSet PathEquals="nomatch">
    <RewriteRule Pattern="^zzz" Template="never.htm"/>
  </RewriteRuleSet>
  <RewriteRuleSet PathEquals="nomatch">
    <RewriteRule Pattern="^nomatch" Template="second-set.htm?"/>
  </RewriteRuleSet>
  <RewriteRuleSet PathEquals="Case">
    <RewriteRule Pattern="^Case" Template="exact.htm"/>
  </RewriteRuleSet>
</xQELUrlRewrite>
)";

class UrlRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.WriteFile("data/tables/xQELUrlRewriteRules.xml", kRules);
    // Becomes "A1;B2;": blanks around a part number, empty lines and comment lines go, but the
    // comment after B2 leaves a separator at the end.
    inst.WriteFile("data/misc/NewProducts.txt", "# new this year\n  A1 \n\n;skip\nB2\n# end\n");
    // CRLF and a last line without a line end must still give "C1;C2".
    inst.WriteFile("data/misc/CoreProducts.txt", "C1\r\nC2");
  }
  // Built anew for each test, so a rules file removed or overwritten in one test does not reach
  // the next.
  TempInstallation inst;
};

struct Case {
  const char* uri;
  bool rewritten;
  const char* out;
};

// In the rule rows, "chain" goes from "chain?" to "step1?" to "step2?x=1", each rule working on
// the result of the one before. "stop" ends at "first" because Last="1" keeps the second rule from
// running. A result that a rule made loses a bare "?" at its end, while a document no rule touched
// keeps it. The news row leaves %CORE_PRODUCTS% standing since its set asks for new products
// alone.
TEST_F(UrlRewriteTest, TableOfUris) {
  const Case cases[] = {
      // The main page stays exactly as it came, in any case, with or without query.
      {"/xQEL/xQEL.asp", true, "/xQEL/xQEL.asp"},
      {"/XQEL/XQEL.ASP?xR=1&xL=D", true, "/XQEL/XQEL.ASP?xR=1&xL=D"},
      {"HTTP://127.0.0.1:27019/xqel/xQEL.asp?x=1", true, "HTTP://127.0.0.1:27019/xqel/xQEL.asp?x=1"},
      // Catalog pages: segment in lower case, name and query unchanged.
      {"/XQEL/QEL3WebStartPageV1.asp?a=1&b=2", true, "/xqel/QEL3WebStartPageV1.asp?a=1&b=2"},
      {"/XQEL/QEL3WebStartPageV1.asp", true, "/xqel/QEL3WebStartPageV1.asp"},
      {"http://127.0.0.1:27019/XQEL/qel3WebStartPageV1.ASP?a=1", true, "/xqel/qel3WebStartPageV1.ASP?a=1"},
      {"https://host/xQEL/QEL3WebStartPageV1.asp", true, "/xqel/QEL3WebStartPageV1.asp"},
      // Too short for a catalog page, or not ending in ".asp": other documents.
      {"/xqel/qel3.asp", true, "/xqel/qel3.asp?"},
      {"/xqel/QEL3Page.aspx", true, "/xqel/QEL3Page.aspx?"},
      // Not rewritten: too short, no path, only the segment, another segment.
      {"", false, ""},
      {"/", false, ""},
      {"*", false, ""},
      {"/xQEL", false, ""},
      {"/xQEL?a=/b", false, ""},
      {"/other/a.htm", false, ""},
      {"/xQELx/a.htm", false, ""},
      {"http://host", false, ""},
      {"ftp://host/xqel/a.htm", false, ""},
      // No rule set applies: "/xqel/" + document + "?" + query.
      {"/xqel/a.htm", true, "/xqel/a.htm?"},
      {"/xQEL/a.htm?q=1", true, "/xqel/a.htm?q=1"},
      {"http://h/xQEL/a.htm?q=1", true, "/xqel/a.htm?q=1"},
      {"/xqel/", true, "/xqel/?"},
      // Rule sets.
      {"/xqel/product/P123?lang=de", true, "/xqel/pages/P123.htm?lang=de"},
      {"/xqel/product/P123", true, "/xqel/pages/P123.htm"},
      {"/xqel/chain", true, "/xqel/step2?x=1"},
      {"/xqel/stop", true, "/xqel/first"},
      {"/xqel/nomatch", true, "/xqel/second-set.htm"},
      {"/xqel/Case", true, "/xqel/exact.htm"},
      {"/xqel/case", true, "/xqel/case?"},
      {"/xqel/news?a=b", true, "/xqel/list.htm?new=A1;B2;&core=%CORE_PRODUCTS%&a=b"},
      {"/xqel/core", true, "/xqel/list.htm?core=C1;C2"},
  };
  TxQELUrlRewriteEngine engine;
  for (const auto& c : cases) {
    std::string out;
    bool r = engine.RewriteURL(c.uri, out);
    EXPECT_EQ(r, c.rewritten) << c.uri;
    // For a refused URI nothing is claimed about what is left in the output string; the empty
    // strings in those rows are not compared.
    if (r && c.rewritten) {
      EXPECT_EQ(out, c.out) << c.uri;
    }
  }
  EXPECT_EQ(engine.RuleSetCount(), 8u);
}

TEST_F(UrlRewriteTest, MissingRulesFileFailsOnceThenRewritesWithoutRules) {
  std::remove(inst.Path("data/tables/xQELUrlRewriteRules.xml").c_str());
  TxQELUrlRewriteEngine engine;
  std::string out;
  try {
    engine.RewriteURL("/xqel/product/P1", out);
    // FAIL() returns from the test and throws nothing, so the handler below cannot mistake it for
    // the engine's error.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "xQELUrlRewriteEngine.Initialize: Rewrite rules file not found: " +
                                         inst.Path("data/tables/xQELUrlRewriteRules.xml"));
  }
  // Not retried, even once the file is there.
  inst.WriteFile("data/tables/xQELUrlRewriteRules.xml", kRules);
  EXPECT_TRUE(engine.RewriteURL("/xqel/product/P1", out));
  // With the rules loaded this would be "/xqel/pages/P1.htm"; the "?" at the end shows that no
  // rule ran.
  EXPECT_EQ(out, "/xqel/product/P1?");
  EXPECT_TRUE(engine.RewriteURL("/XQEL/QEL3WebStartPageV1.asp", out));
  EXPECT_EQ(out, "/xqel/QEL3WebStartPageV1.asp");
}

TEST_F(UrlRewriteTest, MalformedRulesFileFailsWithLoadError) {
  // Neither element is closed, so the XML is not well-formed.
  inst.WriteFile("data/tables/xQELUrlRewriteRules.xml", "<xQELUrlRewrite><RewriteRuleSet>");
  TxQELUrlRewriteEngine engine;
  std::string out;
  EXPECT_THROW(
      {
        try {
          engine.RewriteURL("/xqel/a.htm", out);
        } catch (const std::runtime_error& e) {
          // Only the fixed beginning of the message is compared, leaving the detail after it free.
          EXPECT_NE(std::string(e.what()).find("xQELUrlRewriteEngine.Initialize: Error loading rewrite rules file "),
                    std::string::npos);
          // Thrown on so that EXPECT_THROW still sees the exception after its text was checked.
          throw;
        }
      },
      std::runtime_error);
  EXPECT_TRUE(engine.RewriteURL("/xqel/a.htm", out));
  EXPECT_EQ(out, "/xqel/a.htm?");
}

TEST_F(UrlRewriteTest, BadPatternKeepsTheSetsReadBeforeIt) {
  inst.WriteFile("data/tables/xQELUrlRewriteRules.xml", R"(<xQELUrlRewrite>
    <RewriteRuleSet PathEquals="good"><RewriteRule Pattern="^good" Template="fine.htm"/></RewriteRuleSet>
    <RewriteRuleSet PathEquals="bad"><RewriteRule Pattern="^(bad" Template="x"/></RewriteRuleSet>
    <RewriteRuleSet PathEquals="later"><RewriteRule Pattern="^later" Template="never.htm"/></RewriteRuleSet>
  </xQELUrlRewrite>)");
  TxQELUrlRewriteEngine engine;
  std::string out;
  // The first call fails although its own document fits a sound set: loading reads the whole file
  // before any rule is used.
  EXPECT_THROW(engine.RewriteURL("/xqel/good", out), std::runtime_error);
  EXPECT_TRUE(engine.RewriteURL("/xqel/good", out));
  EXPECT_EQ(out, "/xqel/fine.htm");
  // "later" is sound too but stands behind the unclosed parenthesis, where reading stopped.
  EXPECT_TRUE(engine.RewriteURL("/xqel/later", out));
  EXPECT_EQ(out, "/xqel/later?");
}

TEST_F(UrlRewriteTest, ManyThreadsShareOneInitialisation) {
  // Not used before the threads start, so their first calls compete for the loading.
  TxQELUrlRewriteEngine engine;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::string out;
        if (!engine.RewriteURL("/xqel/product/P" + std::to_string(i) + "?x=1", out) ||
            out != "/xqel/pages/P" + std::to_string(i) + ".htm?x=1")
          ++wrong;
      }
    });
  // Joined before the counter is read and before the locals the threads hold by reference go away.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // Sets appended by a second load would raise this above 8.
  EXPECT_EQ(engine.RuleSetCount(), 8u);
}

// Element 0 is the whole match. Braces part a group number from a digit after it, a group that
// does not exist gives nothing, and a "$" that starts no valid reference stays as text.
TEST(UrlRewriteTemplate, Expansion) {
  std::vector<std::string> g = {"whole", "one", "two"};
  EXPECT_EQ(xQELExpandTemplate("a$1b$2c", g), "aonebtwoc");
  EXPECT_EQ(xQELExpandTemplate("$0|$&", g), "whole|whole");
  EXPECT_EQ(xQELExpandTemplate("${1}0", g), "one0");
  EXPECT_EQ(xQELExpandTemplate("\\$1 and $9", g), "$1 and ");
  EXPECT_EQ(xQELExpandTemplate("cost $ 5 ${x}", g), "cost $ 5 ${x}");
}

// A separator follows a part if any line comes after it, even a comment: "X;Y" when Y is the last
// line, "X;Y;" when ";tail" follows.
TEST(UrlRewriteProducts, ListFileRules) {
  TempInstallation inst;
  inst.WriteFile("a.txt", "X\n#c\nY\n");
  inst.WriteFile("b.txt", "X\nY\n;tail\n");
  EXPECT_EQ(xQELReadProductList(inst.Path("a.txt")), "X;Y");
  EXPECT_EQ(xQELReadProductList(inst.Path("b.txt")), "X;Y;");
  EXPECT_EQ(xQELReadProductList(inst.Path("missing.txt")), "");
}

}  // namespace

namespace {

TEST(SampleRules, TheSampleInstallationsRulesLoadAndRewrite) {
  const char* sample = std::getenv("XQEL_SAMPLE_DIR");
  // The skip returns here, so the null pointer never reaches the std::string below.
  if (!sample) GTEST_SKIP() << "XQEL_SAMPLE_DIR not set";
  TempInstallation inst;
  inst.WriteFile("new.txt", "# new\nP100\nP200\n");
  TxQELUrlRewriteEngine engine;
  // Set before the first RewriteURL, which loads the files. none.txt is never written, hence the
  // empty PartNos in the core-range row.
  engine.SetFiles(std::string(sample) + "/data/tables/xQELUrlRewriteRules.xml", inst.Path("new.txt"),
                  inst.Path("none.txt"));
  const std::pair<const char*, const char*> cases[] = {
      {"/xQEL/start", "/xqel/xQEL.asp?xR=QEL3WebStartPageV1"},
      {"/xQEL/start?xL=E", "/xqel/xQEL.asp?xR=QEL3WebStartPageV1&xL=E"},
      {"/xQEL/index.htm?xL=D", "/xqel/xQEL.asp?xL=D"},
      {"/xQEL/search/valve?x=1", "/xqel/xQEL.asp?xR=QEL3WebSearchV1&QueryString=valve&x=1"},
      {"/xQEL/new-products", "/xqel/xQEL.asp?xR=QEL3WebListViewV1&NewProductsLink=1&PartNos=P100;P200"},
      {"/xQEL/core-range", "/xqel/xQEL.asp?xR=QEL3WebListViewV1&CoreProductsLink=1&PartNos="},
      {"/xQEL/css/xQEL.css", "/xqel/css/xQEL.css?"},
  };
  for (const auto& [in, want] : cases) {
    std::string out;
    ASSERT_TRUE(engine.RewriteURL(in, out)) << in;
    EXPECT_EQ(out, want) << in;
  }
}

}  // namespace
