/*
 * Exercises the text helpers, the stored form of passwords and the random source. Most cases are
 * input and expected output, with the edges beside the plain ones: empty text, cut escapes,
 * malformed UTF-8. The unique strings draw on the random source of the whole process, so a test
 * that replaces it has to put it back before the next one runs.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>

#include "framework/Clock.h"
#include "framework/Password.h"
#include "framework/Text.h"
#include "framework/WideText.h"

// Items count from 1. Index 0 and an index past the end give the empty text, and empty items keep
// their place: in "a;;c" item 2 is empty and item 3 is "c".
TEST(Text, NthItem) {
  struct Case {
    const char* list;
    int n;
    const char* want;
  } cases[] = {{"a;b;c", 1, "a"}, {"a;b;c", 3, "c"}, {"a;b;c", 4, ""}, {"a;b;c", 0, ""},
               {"", 1, ""},       {"a;;c", 2, ""},   {"a;;c", 3, "c"}};
  for (const auto& c : cases) EXPECT_EQ(JGetNthItemW(c.list, c.n), c.want) << c.list << " " << c.n;
  // The separator is matched as a whole, not as a set of characters: "x@;@;y" has just the two
  // items "x" and "y".
  EXPECT_EQ(JGetNthItemW("x@;@;y", 2, "@;@;"), "y");
}

TEST(Text, Replace) {
  EXPECT_EQ(JStringReplaceW("aXbXc", "X", "--"), "a--b--c");
  // With the fourth argument false only the first match is replaced; the fifth, in the next case,
  // makes the search ignore case.
  EXPECT_EQ(JStringReplaceW("aXbXc", "X", "-", false), "a-bXc");
  EXPECT_EQ(JStringReplaceW("@Lang@ and @LANG@", "@lang@", "DE", true, true), "DE and DE");
  // An empty search text matches nothing and leaves the input as it is.
  EXPECT_EQ(JStringReplaceW("abc", "", "z"), "abc");
}

TEST(Text, NumberTextRoundTripsAndIgnoresLocale) {
  // The comparison is exact, so the text must carry enough digits to give the same double again:
  // 1/3 cut to 15 digits would come back as another number. The fallback -1 is not among the
  // values, so a failed parse cannot pass for a good one.
  for (double v : {0.0, 1.0, -2.5, 0.1, 1e-9, 123456789.125, 1.0 / 3.0, 6.02214076e23}) {
    std::string t = xQELExtendedToStrS(v);
    EXPECT_EQ(t.find(','), std::string::npos) << t;
    EXPECT_EQ(xQELStrToExtendedS(t, -1), v) << t;
  }
  EXPECT_EQ(xQELExtendedToStrS(2.5), "2.5");
  EXPECT_EQ(xQELExtendedToStrS(100), "100");
  // Reading takes a comma as the decimal sign too, though writing does not produce one.
  EXPECT_EQ(xQELStrToExtendedS("2,5"), 2.5);
  EXPECT_EQ(xQELStrToExtendedS(" 7 "), 7.0);
  EXPECT_EQ(xQELStrToExtendedS("abc", 9), 9.0);
  // A number followed by other characters is refused as a whole: the fallback 9 comes back, not
  // 1.5.
  EXPECT_EQ(xQELStrToExtendedS("1.5x", 9), 9.0);
  EXPECT_EQ(xQELStrToExtendedS("", 3), 3.0);
  EXPECT_EQ(xQELStrToExtendedS("nan", 3), 3.0);
}

TEST(Text, UniqueStringHas33LettersAndDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string u = JUniqueString();
    ASSERT_EQ(u.size(), 33u);
    for (char c : u) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)));
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Text, SeededRandomRepeats) {
  xqel::SetRandom(std::make_shared<xqel::SeededRandom>(42));
  std::string a = JUniqueString();
  xqel::SetRandom(std::make_shared<xqel::SeededRandom>(42));
  std::string b = JUniqueString();
  // The source outlives the test, so the seeded one is taken out here; otherwise later tests would
  // draw a repeatable sequence.
  xqel::SetRandom(nullptr);
  EXPECT_EQ(a, b);
}

TEST(Text, UrlCoding) {
  EXPECT_EQ(xQELURLDecode("a%20b+c%3C"), "a b c<");
  // An escape that is cut off or not hexadecimal stays in the text as written.
  EXPECT_EQ(xQELURLDecode("bad%2"), "bad%2");
  EXPECT_EQ(xQELURLDecode("bad%zz"), "bad%zz");
  EXPECT_EQ(xQELURLDecode(xQELURLEncode("ä&=? x")), "ä&=? x");
}

TEST(Text, CaseMappingCoversUmlauts) {
  // The mapping goes letter by letter: ß stays ß and does not become SS.
  EXPECT_EQ(xqel::Utf8Upper("Müller straße"), "MÜLLER STRAßE");
  EXPECT_EQ(xqel::Utf8Lower("ÄÖÜ ANNA"), "äöü anna");
  EXPECT_TRUE(xqel::IEquals("QEL3KernelV1", "qel3kernelv1"));
  EXPECT_FALSE(xqel::IEquals("QEL3KernelV1", "QEL3KernelV1 "));
}

TEST(Text, Utf8Validation) {
  EXPECT_TRUE(xqel::IsValidUtf8("plain ä €"));
  EXPECT_FALSE(xqel::IsValidUtf8("\xC0\xAF"));          // overlong "/"
  EXPECT_FALSE(xqel::IsValidUtf8("\xE0\x80\xAE"));      // overlong "."
  EXPECT_FALSE(xqel::IsValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(xqel::IsValidUtf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
}

// The bytes of a file or pasted list read as the imports read them: each
// well-formed UTF-8 sequence as it is, each other byte as a Windows-1252
// character, a byte-order mark by its encoding; no byte is dropped.
TEST(Text, DecodedTextKeepsEveryUtf8SequenceAndReadsEveryOtherByteAsAnsi) {
  using namespace std::string_literals;
  // The literal is split before the "e" because a hex escape takes in every hex digit after it:
  // "\x9Fe" would be one escape, not two characters.
  const std::string mueller = "M\xC3\xBCller", groesse = "Gr\xC3\xB6\xC3\x9F" "e";
  // In the overlong slash, C0 and AF form no valid sequence, so each is read alone: C0 becomes C3
  // 80 and AF becomes C2 AF. The literals with zero bytes need the s suffix, since a plain C
  // string would end at the first zero.
  const struct {
    const char* name;
    std::string bytes, text;
  } cases[] = {
      {"an overlong slash", mueller + ";\xC0\xAF;" + groesse, mueller + ";\xC3\x80\xC2\xAF;" + groesse},
      {"a surrogate", mueller + "\xED\xA0\x80" + groesse, mueller + "\xC3\xAD\xC2\xA0\xE2\x82\xAC" + groesse},
      {"a UTF-8 line beside an ANSI line", mueller + "\r\nGr\xF6\xDF" "e\r\n", mueller + "\r\n" + groesse + "\r\n"},
      {"ANSI alone", "M\xFCller;Gr\xF6\xDF" "e \x80 \x96", mueller + ";" + groesse + " \xE2\x82\xAC \xE2\x80\x93"},
      {"UTF-8 alone", mueller + " \xE2\x80\x93 \xF0\x9F\x94\xA7", mueller + " \xE2\x80\x93 \xF0\x9F\x94\xA7"},
      {"a sequence cut at the end", mueller + "\xC3", mueller + "\xC3\x83"},
      {"bytes that start no sequence", "\xF8\xFF\x81", "\xC3\xB8\xC3\xBF\xC2\x81"},
      {"a zero byte", "KD-\0" "12\r\n"s, "KD-\0" "12\r\n"s},
      {"UTF-16 big-endian without a mark", "\0" "1\0" "5\0;"s, "\0" "1\0" "5\0;"s},
      {"a UTF-8 mark, then both", "\xEF\xBB\xBF" + mueller + " \xE4", mueller + " \xC3\xA4"},
      {"a UTF-16 little-endian mark", "\xFF\xFEM\0\xFC\0"s, "M\xC3\xBC"},
      {"a UTF-16 big-endian mark", "\xFE\xFF\0M\0\xFC"s, "M\xC3\xBC"},
  };
  for (const auto& c : cases) {
    const std::string text = xqel::DecodeTextBytes(c.bytes);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_TRUE(xqel::IsValidUtf8(text)) << c.name;
  }
}

TEST(Password, StoredFormVerifiesAndNeverReveals) {
  std::string stored = xQELPassword_Crypt("s3cret'; DROP", true);
  EXPECT_TRUE(xQELPassword_IsStoredForm(stored));
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_TRUE(xQELPassword_Verify("s3cret'; DROP", stored));
  EXPECT_FALSE(xQELPassword_Verify("s3cret", stored));
  EXPECT_NE(stored, xQELPassword_Crypt("s3cret'; DROP", true));  // salted
  // There is no way back from the stored form: asking for the plain text gives the empty text.
  EXPECT_EQ(xQELPassword_Crypt(stored, false), "");
  // A text that is not in the stored form matches nothing, not even itself.
  EXPECT_FALSE(xQELPassword_Verify("x", "x"));
}

TEST(Password, NoPasswordIsStoredAsNone) {
  // The empty password is stored as the empty text and matches only itself;
  // the no-login mark matches nothing. Neither needs a key derivation.
  EXPECT_EQ(xQELPassword_Crypt("", true), "");
  struct Case {
    const char* plain;
    std::string_view stored;
    bool match;
  } cases[] = {{"", "", true}, {"x", "", false}, {"", xQELPassword_NoLogin, false},
               {"!", xQELPassword_NoLogin, false}, {"-", xQELPassword_NoLogin, false}};
  for (const auto& c : cases) EXPECT_EQ(xQELPassword_Verify(c.plain, c.stored), c.match) << c.plain << " " << c.stored;
  // A real user's password still needs its derivation to be refused.
  std::string stored = xQELPassword_Crypt("pw", true);
  EXPECT_FALSE(xQELPassword_Verify("", stored));
  EXPECT_TRUE(xQELPassword_Verify("pw", stored));
}

// Random bytes are fetched a block at a time: a forked child must not hand out
// the bytes its parent has yet to hand out.
TEST(Random, AForkedChildDrawsOtherBytesThanItsParent) {
  std::array<unsigned char, 16> parent{}, child{};
  // This first draw makes the parent fetch its block before the fork, so the child inherits a copy
  // of the bytes still unused. Without it the child could fetch a block of its own and the test
  // would show nothing.
  xqel::GetRandom().Fill(parent.data(), parent.size());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit, so it neither runs the remaining tests nor flushes output
  // buffers copied from the parent.
  if (pid == 0) {
    xqel::GetRandom().Fill(child.data(), child.size());
    ssize_t n = ::write(fds[1], child.data(), child.size());
    ::_exit(n == static_cast<ssize_t>(child.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  // The parent's write end is closed first: if the child dies without writing, the read ends with
  // 0 bytes instead of waiting forever.
  ASSERT_EQ(::read(fds[0], child.data(), child.size()), static_cast<ssize_t>(child.size()));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The parent's second draw is the one compared: these are the bytes a child with an unchanged
  // copy of the block would have drawn.
  xqel::GetRandom().Fill(parent.data(), parent.size());
  EXPECT_NE(parent, child);
}
