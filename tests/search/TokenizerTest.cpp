/*
 * Pins down how search text is cut up on two levels: a query string into raw words, and a text
 * into lower-cased, shortened and, on request, stemmed tokens. A text tokenizer gets its delimiter
 * ranges and language first and is then only read, which lets several threads share it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "search/Tokenizer.h"

namespace xqel::search {
namespace {

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  TQueryStringWordTokenizer().Split(text, out);
  return out;
}

std::vector<std::string> Tokens(const TTextTokenizer& t, const std::string& text) {
  std::vector<std::string> out;
  t.Tokenize(text, out);
  return out;
}

TEST(QueryWords, SplitsAtControlsAndBlanks) {
  EXPECT_EQ(Words(" \t Zylinder\t\r\nRZ-8  "), (std::vector<std::string>{"Zylinder", "RZ-8"}));
  EXPECT_TRUE(Words(" \t ").empty());
  // The length 5 is passed because a plain literal would already stop at the NUL while the string
  // is built.
  EXPECT_EQ(Words(std::string("ab\0cd", 5)), std::vector<std::string>{"ab"});  // NUL ends the text
  std::string many;
  // w0 to w30 are 31 words; the splitter keeps the first 30, so w30 is dropped.
  for (int i = 0; i < 31; ++i) many += "w" + std::to_string(i) + " ";
  auto w = Words(many);
  ASSERT_EQ(w.size(), 30u);
  EXPECT_EQ(w.back(), "w29");
}

TEST(TextTokens, DelimitersLengthAndCase) {
  TTextTokenizer t;
  // The table is read in pairs, first and last character of a range: blank to blank, then hyphen
  // to hyphen.
  t.SetDelimiterRanges(u"  --");
  EXPECT_EQ(Tokens(t, "RZ-8-A25"), (std::vector<std::string>{"rz", "8", "a25"}));
  EXPECT_TRUE(Tokens(t, "- - -").empty());
  std::string forty(40, 'K');
  // The 11 letters past the limit are dropped and do not start a second token.
  EXPECT_EQ(Tokens(t, forty), std::vector<std::string>{std::string(29, 'k')});
  // Letters beyond Latin-1 are lower-cased too; the 29 count is in UTF-16 units.
  EXPECT_EQ(Tokens(t, "ÄÖÜ-Ø"), (std::vector<std::string>{"äöü", "ø"}));
  // An odd last character of the table is no range.
  TTextTokenizer odd;
  odd.SetDelimiterRanges(u"  -");
  EXPECT_EQ(Tokens(odd, "a-b c"), (std::vector<std::string>{"a-b", "c"}));
  EXPECT_TRUE(odd.IsDelimiter(u' '));
  EXPECT_FALSE(odd.IsDelimiter(u'-'));
}

TEST(TextTokens, Stemming) {
  TTextTokenizer upper, lower, none, unknown;
  upper.SetLanguage("GERMAN");
  lower.SetLanguage("german");
  unknown.SetLanguage("klingon");
  EXPECT_EQ(upper.Language(), "German");
  EXPECT_TRUE(upper.Stems());
  EXPECT_FALSE(none.Stems());
  EXPECT_FALSE(unknown.Stems());  // a language the library lacks: words stay unstemmed
  for (auto* t : {&upper, &lower}) t->SetDelimiterRanges(u"  ");
  EXPECT_EQ(Tokens(upper, "Zylinder"), Tokens(lower, "zylindern"));
  EXPECT_EQ(Tokens(none, "Zylindern"), std::vector<std::string>{"zylindern"});
  EXPECT_EQ(Tokens(unknown, "Zylindern"), std::vector<std::string>{"zylindern"});
}

TEST(TextTokens, OneStemmerPerThread) {
  TTextTokenizer t;
  t.SetDelimiterRanges(u"  ");
  t.SetLanguage("english");
  const auto expected = Tokens(t, "cylinders running connections");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // All threads use the same tokenizer, 16000 calls in total.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 2000; ++k)
        if (Tokens(t, "cylinders running connections") != expected) ++wrong;
    });
  // Joined before the count is read, and before the locals captured by reference go away.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(expected, (std::vector<std::string>{"cylind", "run", "connect"}));
}

}  // namespace
}  // namespace xqel::search
