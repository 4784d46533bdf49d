// The texts both programs of the message path build and take apart: the
// delimited atom and request texts, the riding body and header parts of a
// URL, and the reply block's header section.
#include <gtest/gtest.h>

#include "framework/ContentGetter.h"
#include "framework/WideText.h"

using namespace xqel;

TEST(ContentGetter, DelimitedTexts) {
  long long i1 = -1, i2 = -1;
  std::string s1, s2;
  xQELDecodeDelimitedStringIISS("7|--+-~|8|--+-~|block|--+-~|event", i1, i2, s1, s2);
  EXPECT_EQ(i1, 7);
  EXPECT_EQ(i2, 8);
  EXPECT_EQ(s1, "block");
  EXPECT_EQ(s2, "event");
  // The last field keeps further delimiters; numbers that are none read 0.
  xQELDecodeDelimitedStringIISS("x|--+-~||--+-~||--+-~|a|--+-~|b", i1, i2, s1, s2);
  EXPECT_EQ(i1, 0);
  EXPECT_EQ(s1, "");
  EXPECT_EQ(s2, "a|--+-~|b");
  xQELDecodeDelimitedStringIISS("1|--+-~|2|--+-~|only", i1, i2, s1, s2);
  EXPECT_EQ(s1, "only");
  EXPECT_EQ(s2, "");
  xQELDecodeDelimitedStringIISS("", i1, i2, s1, s2);
  EXPECT_EQ(i1, 0);
  EXPECT_EQ(s1 + s2, "");
  EXPECT_EQ(xQELEncodeDelimitedStringIISS(0, 0, "b", "e"), "0|--+-~|0|--+-~|b|--+-~|e");

  xQELDecodeDelimitedStringSS("reply|--+-~|http://h/a?x=|--+-~|", s1, s2);
  EXPECT_EQ(s1, "reply");
  EXPECT_EQ(s2, "http://h/a?x=|--+-~|");
  xQELDecodeDelimitedStringSS("no delimiter", s1, s2);
  EXPECT_EQ(s1, "no delimiter");
  EXPECT_EQ(s2, "");
}

TEST(ContentGetter, RidingPartsAreTakenOffTheUrl) {
  const std::string h = "xAdditionalHeader=1&";
  const std::string b = "xPostData=1&";
  struct Case {
    std::string url, wantUrl, method, body, headers;
  } cases[] = {
      {"http://h/a.asp?q=1&" + b + "n=v&m=w&" + h + "Cookie: a=1\r\nX-A: 2", "http://h/a.asp?q=1", "POST", "n=v&m=w",
       "Cookie: a=1\r\nX-A: 2"},
      {"http://h/a.asp?" + h + "X-A: 2", "http://h/a.asp", "GET", "", "X-A: 2"},
      {"http://h/a.asp?" + b + "n=v", "http://h/a.asp", "POST", "n=v", ""},
      {"http://h/a.asp?q=1", "http://h/a.asp?q=1", "GET", "", ""},
      // Exact case only.
      {"http://h/a.asp?XPOSTDATA=1&n", "http://h/a.asp?XPOSTDATA=1&n", "GET", "", ""},
      // A header part before the body part leaves the body marker in the header text.
      {"http://h/a?" + h + "X: 1&" + b + "n=v", "http://h/a", "GET", "", "X: 1&" + b + "n=v"},
  };
  for (const auto& c : cases) {
    TxQELRidingParts p = TakeRidingParts(c.url);
    EXPECT_EQ(p.Url, c.wantUrl) << c.url;
    EXPECT_EQ(p.Method, c.method) << c.url;
    EXPECT_EQ(p.Body, c.body) << c.url;
    EXPECT_EQ(p.HeaderText, c.headers) << c.url;
  }
}

TEST(ContentGetter, BrowserSideRoundTripsBodiesHoldingTheHeaderMarker) {
  const std::string marked = "a=1&xAdditionalHeader=1&b=2";
  struct Case {
    std::string url;
    bool hasBody;
    std::string body, headers, wantText;
  } cases[] = {
      {"http://h/a.asp?q=1", true, "n=v", "X-A: 1\r\nX-B: 2",
       "http://h/a.asp?q=1&xPostData=1&n=v&xAdditionalHeader=1&X-A: 1\r\nX-B: 2"},
      {"http://h/a.asp", false, "", "X-A: 1", "http://h/a.asp?xAdditionalHeader=1&X-A: 1"},
      {"http://h/a.asp", true, "", "", "http://h/a.asp?xPostData=1&"},
      // The body holding the marker gets an empty header part behind it.
      {"http://h/a.asp", true, marked, "", "http://h/a.asp?xPostData=1&" + marked + "&xAdditionalHeader=1&"},
      {"http://h/a.asp", true, marked, "X: 1", "http://h/a.asp?xPostData=1&" + marked + "&xAdditionalHeader=1&X: 1"},
      // A body holding the body marker after "?" stays whole behind the URL's own query.
      {"http://h/a.asp?q=1", true, "u=/b.asp?xPostData=1&c=2", "",
       "http://h/a.asp?q=1&xPostData=1&u=/b.asp?xPostData=1&c=2"},
  };
  for (const auto& c : cases) {
    std::string text = AppendRidingParts(c.url, c.hasBody, c.body, c.headers);
    EXPECT_EQ(text, c.wantText);
    TxQELRidingParts p = TakeRidingParts(text);
    EXPECT_EQ(p.Url, c.url);
    EXPECT_EQ(p.Method, c.hasBody ? "POST" : "GET");
    EXPECT_EQ(p.Body, c.body);
    EXPECT_EQ(p.HeaderText, c.headers);
  }
}

TEST(ContentGetter, ReplyFraming) {
  const std::string cookie = "Set-Cookie: xQELSessionID=abc; path=/\r\n";
  EXPECT_EQ(FrameReply(cookie, "<html/>"), "-Header--Start-\r\n" + std::to_string(cookie.size()) + "#" + cookie +
                                               "-Header--End-\r\n<html/>");
  EXPECT_EQ(FrameReply("", "<html/>"), "<html/>");
  EXPECT_EQ(FrameReply("", ""), "");
  // A bare body that looks like a header section gets an empty one first.
  const std::string looksFramed = "-Header--Start-\r\n3#abc-Header--End-\r\nrest";
  EXPECT_EQ(FrameReply("", looksFramed), "-Header--Start-\r\n0#-Header--End-\r\n" + looksFramed);

  struct Case {
    std::string headers, body;
  } cases[] = {{"", "plain"},
               {"", ""},
               {cookie, ""},
               {"X-A: -Header--End-\r\n", "body -Header--End-\r\n after"},
               {"", looksFramed},
               {cookie, std::string("\0\x01\xFF", 3)}};
  for (const auto& c : cases) {
    std::string h, b;
    SplitReply(FrameReply(c.headers, c.body), h, b);
    EXPECT_EQ(h, c.headers);
    EXPECT_EQ(b, c.body);
  }
  // A broken header section is part of the body.
  std::string h, b;
  SplitReply("-Header--Start-\r\n99#short-Header--End-\r\n", h, b);
  EXPECT_EQ(h, "");
  EXPECT_EQ(b, "-Header--Start-\r\n99#short-Header--End-\r\n");
}

TEST(WideText, Utf16RoundTripAndBrokenInput) {
  const std::string text = "A\xC3\x98\xE2\x82\xAC\xF0\x9F\x98\x80";  // A, Ø, €, an emoji
  std::u16string w = Utf8ToUtf16(text);
  EXPECT_EQ(w.size(), 5u);
  EXPECT_EQ(Utf16ToUtf8(LEBytesToUtf16(Utf16ToLEBytes(w))), text);
  EXPECT_EQ(Utf16ToLEBytes(u"A"), std::string("A\0", 2));
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82").size(), 2u);
}
