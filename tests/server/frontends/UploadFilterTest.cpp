// The upload filter alone and uploads posted to the entry page.
#include <gtest/gtest.h>

#include "server/frontends/UploadFilter.h"
#include "tests/server/PageFixture.h"
#include "tests/server/PageProbes.h"

namespace xqel::test {
namespace {
using namespace std::string_literals;

std::string Part(const std::string& fileName, const std::string& content, bool withType = true) {
  return "--B\r\nContent-Disposition: form-data; name=\"File\"; filename=\"" + fileName + "\"\r\n" +
         (withType ? "Content-Type: text/plain\r\n" : "") + "\r\n" + content + "\r\n--B--\r\n";
}

std::string Utf16LE(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(UploadFilter, RefusesLargeTextsAndRefusedExtensions) {
  std::string text = Part("a.txt", "x");
  std::string big = text + std::string(kMaxUploadBytes - text.size(), ' ');
  EXPECT_EQ(FilterUploadBody(big), "");
  big.pop_back();
  EXPECT_EQ(FilterUploadBody(big), big);
  EXPECT_EQ(FilterUploadBody(Part("setup.ExE", "MZ")), "");
  EXPECT_EQ(FilterUploadBody(Part("C:\\dir\\page.asp", "x")), "");
  for (const char* ok : {"list.txt", "list.csv", "page.htm", "data.xml", "noext"})
    EXPECT_EQ(FilterUploadBody(Part(ok, "x")), Part(ok, "x")) << ok;
  // Any refused file refuses the whole upload, not only the first.
  std::string two = "--B\r\nContent-Disposition: form-data; name=\"A\"; filename=\"a.txt\"\r\n\r\na\r\n"
                    "--B\r\nContent-Disposition: form-data; name=\"C\"; filename=\"c.dll\"\r\n\r\nc\r\n--B--\r\n";
  EXPECT_EQ(FilterUploadBody(two), "");
}

TEST(UploadFilter, TurnsTheFirstFileIntoPlainUtf8) {
  // UTF-16 little-endian with mark; the boundary after it stays.
  EXPECT_EQ(FilterUploadBody(Part("a.txt", "\xFF\xFE" + Utf16LE("P1;2") + "\xE9\0"s)), Part("a.txt", "P1;2\xC3\xA9"));
  // Big-endian with mark.
  EXPECT_EQ(FilterUploadBody(Part("a.txt", "\xFE\xFF\0P\0\x31"s)), Part("a.txt", "P1"));
  // Without mark: a zero as the second byte.
  EXPECT_EQ(FilterUploadBody(Part("a.txt", Utf16LE("ab"))), Part("a.txt", "ab"));
  // UTF-8 with mark loses the mark; without mark it passes unchanged.
  EXPECT_EQ(FilterUploadBody(Part("a.txt", "\xEF\xBB\xBFtext")), Part("a.txt", "text"));
  EXPECT_EQ(FilterUploadBody(Part("a.txt", "t\xC3\xA9xt")), Part("a.txt", "t\xC3\xA9xt"));
  // No Content-Type in the part headers: unchanged.
  std::string noType = Part("a.txt", Utf16LE("ab"), false);
  EXPECT_EQ(FilterUploadBody(noType), noType);
}

class Uploads : public PageFixture {
 protected:
  HttpReply Upload(const std::string& fileName, const std::string& content) {
    std::string body = "--B\r\nContent-Disposition: form-data; name=\"xR\"\r\n\r\nQEL3WebStartPageV1\r\n" +
                       Part(fileName, content);
    return Post("/xQEL/xQEL.asp", "multipart/form-data; boundary=B", body);
  }
};

TEST_F(Uploads, AnAcceptedFileArrivesIntact) {
  Start();
  HttpReply r = Upload("list.txt", "\xFF\xFE" + Utf16LE("3710101;5\r\n3710102;1"));
  ASSERT_EQ(r.status, 200) << r.body;
  // The UTF-16 text runs to the first CR LF byte pair: the whole file here.
  EXPECT_EQ(Shown(r.body, "In_File"), "3710101;5\r\n3710102;1");
  HttpReply plain = Upload("list.csv", "a;b\r\nc;d");
  EXPECT_EQ(Shown(plain.body, "In_File"), "a;b\r\nc;d");
}

TEST_F(Uploads, ARefusedUploadRunsNoPageAndAnswersAPageThatSaysWhy) {
  Start();
  struct Case {
    std::string file;
    std::string content;
    int status;
    std::string says;
  };
  // The content is looked for by a text that no random value of the page (a
  // session id: letters and digits) can hold.
  const Case cases[] = {
      {"tool.EXE", "MZ<refused-upload>", 415, "Files of this type cannot be uploaded."},
      {"big.txt", "<refused-upload>" + std::string(kMaxUploadBytes, 'x'), 413,
       "files of 150,001 bytes or more are not accepted"},
  };
  for (const auto& c : cases) {
    const int calls = ProbeStats().Calls.load();
    HttpReply r = Upload(c.file, c.content);
    EXPECT_EQ(r.status, c.status) << c.file;
    EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
    // Nothing of the upload passed, and no page ran without it.
    EXPECT_EQ(r.body.find("refused-upload"), std::string::npos) << r.body;
    EXPECT_EQ(ProbeStats().Calls.load(), calls) << c.file;
  }
}

}  // namespace
}  // namespace xqel::test
