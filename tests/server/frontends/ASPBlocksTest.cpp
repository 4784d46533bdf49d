// The request block's parameter list and the page's cookie bridge.
#include <gtest/gtest.h>

#include "framework/RequestWrapper.h"
#include "framework/SharedBlocks.h"
#include "server/frontends/ASPBlocks.h"
#include "server/http/HttpRecords.h"
#include "server/http/RequestHandler.h"

namespace {

// Tests what WriteASPRequestBlock puts into a named shared memory block and how TxQELServerHelper
// translates cookies between the page and the HTTP records. Served holds the records and strings
// from which Context builds the serve context; version and none stand before handler because its
// initializer uses them. Each block test writes under a key of its own, reads the block back by
// that name and then frees it.
struct Served {
  std::string version = "1.0";
  std::vector<std::string> none;
  TxQELHTTPServerThread handler{version, none, none, none};
  TxQELRequestHost host;
  THTTPRequestInfo request;
  THTTPResponseInfo response;
  std::string address = "127.0.0.1", local = "/x/t.asp", extra, query;
  bool handled = false;
  TxQELServeContext Context() {
    return TxQELServeContext{handler, host,  request, response, nullptr, false, address, local, false,
                             extra,   query, 80,      0,        handled};
  }
};

TEST(ASPRequestBlock, AParsedParameterOfAKnownNameIsNotAddedAgain) {
  Served s;
  s.query = "a=1&b=2";
  s.request.Params = {"A=3", "c=4", "flag"};
  auto c = s.Context();
  WriteASPRequestBlock(c, "key", "H1");
  TJSharedMemory_Reading b(JSharedMemoryName_Request("key"));
  ASSERT_TRUE(b.ReadFromMemory());
  // The query gives a=1 and b=2. A=3 is dropped because its name matches a when case is ignored,
  // while c=4 and flag are new: 2 + 2 = 4, numbered from 1, so they take places 3 and 4.
  EXPECT_EQ(b.AttributeValue("PRIVATE_PARAMCOUNT"), "4");
  EXPECT_EQ(b.AttributeValue("PRIVATE_PARAM3"), "c=4");
  EXPECT_EQ(b.AttributeValue("PRIVATE_PARAM4"), "flag");
  JSharedMemoryFree(JSharedMemoryName_Request("key"));
}

TEST(ASPRequestBlock, AMultipartRequestCarriesTheFilteredTextAlone) {
  Served s;
  s.query = "xR=a";
  s.request.RawHeaders = {"Content-Type: multipart/form-data; boundary=B"};
  s.request.PostStream = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bat\"\r\n\r\nrem\r\n--B--";
  auto c = s.Context();
  WriteASPRequestBlock(c, "mp", "H1");
  TJSharedMemory_Reading b(JSharedMemoryName_Request("mp"));
  ASSERT_TRUE(b.ReadFromMemory());
  // The list has one entry even though its text is empty here. The query xR=a appears neither as a
  // parameter nor in QUERY_STRING.
  EXPECT_EQ(b.AttributeValue("PRIVATE_PARAMCOUNT"), "1");
  EXPECT_EQ(b.AttributeValue("PRIVATE_PARAM1"), "");
  EXPECT_EQ(b.AttributeValue("QUERY_STRING"), "");
  JSharedMemoryFree(JSharedMemoryName_Request("mp"));
}

TEST(ASPRequestBlock, AReaderKeepsTheBlockItReadAfterItIsFreed) {
  Served s;
  s.query = "xR=QEL3WebShopImportV1&ImpOpt2_Source=" + std::string(100000, '+') + "3710101%3B1";
  auto c = s.Context();
  WriteASPRequestBlock(c, "kept", "H1");
  TJSharedMemory_Reading b(JSharedMemoryName_Request("kept"));
  ASSERT_TRUE(b.ReadFromMemory());
  // Freed before any value is read, so the checks below pass only if the reader keeps the content
  // by itself. The parameter is decoded, with plus signs as blanks and %3B as a semicolon, while
  // QUERY_STRING stays as it was sent. A reader opened after this finds no block.
  JSharedMemoryFree(JSharedMemoryName_Request("kept"));
  EXPECT_EQ(b.AttributeValue("PRIVATE_PARAM2"), "ImpOpt2_Source=" + std::string(100000, ' ') + "3710101;1");
  EXPECT_EQ(b.AttributeValue("QUERY_STRING"), s.query);
  TJSharedMemory_Reading gone(JSharedMemoryName_Request("kept"));
  EXPECT_FALSE(gone.ReadFromMemory());
  EXPECT_TRUE(gone.Attributes().empty());
}

TEST(ServerHelper, CookiesTravelEncoded) {
  THTTPRequestInfo request;
  THTTPResponseInfo response;
  request.Host = "127.0.0.1:27019";
  // Names are encoded as well as values: %20 and + stand for a blank and %26 for an ampersand, so
  // the first cookie is found as "a b" with the value "x&y z".
  request.Cookies = {"a%20b=x%26y+z", "plain=1"};
  TxQELServerHelper h(request, response);
  std::vector<std::string> value;
  bool found = false;
  h.GetCookie("a b", &value, found);
  EXPECT_TRUE(found);
  EXPECT_EQ(value, std::vector<std::string>{"x&y z"});
  std::vector<std::string> names = {"plain", "none"};
  h.GetCookieList(names, found);
  EXPECT_TRUE(found);
  // The list is rewritten in place: a known name becomes name=value, an unknown one stays bare.
  // One hit is enough for found to be true.
  EXPECT_EQ(names, (std::vector<std::string>{"plain=1", "none"}));

  auto when = std::chrono::system_clock::time_point(std::chrono::seconds(1768471200));
  h.SetCookie("c", {}, "", "/", when, false);
  h.SetCookie("d", {"k=v w", "n"}, "example.org", "/x", std::nullopt, true);
  h.SetCookieList({"e=1", "f"}, "127.0.0.1:27019", "/", std::nullopt, false);
  // SetCookie adds one cookie per call and SetCookieList one per entry, so 1 + 1 + 2 = 4. An empty
  // value is sent as %20, and a part without "=", such as n, gets one inside a list of values.
  ASSERT_EQ(response.Cookies.size(), 4u);
  EXPECT_EQ(response.Cookies[0].HeaderText(), "c=%20; path=/; expires=Thu, 15 Jan 2026 10:00:00 GMT");
  EXPECT_EQ(response.Cookies[1].HeaderText(), "d=k=v%20w&n=; path=/x; domain=example.org; secure");
  // The request's own host (with its port) makes a host-only cookie.
  EXPECT_EQ(response.Cookies[2].HeaderText(), "e=1; path=/");
  EXPECT_EQ(response.Cookies[3].HeaderText(), "f=%20; path=/");
}

TEST(ServerHelper, HttpDatesRoundTrip) {
  // The HTTP date format has no fractions of a second, so only a time of whole seconds like this
  // one comes back equal.
  auto when = std::chrono::system_clock::time_point(std::chrono::seconds(784111777));
  EXPECT_EQ(xQELHTTPDate(when), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(xQELParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"), when);
  EXPECT_FALSE(xQELParseHTTPDate("yesterday").has_value());
}

}  // namespace
