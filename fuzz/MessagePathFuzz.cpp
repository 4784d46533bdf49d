// Feeds arbitrary texts through the message path's decoding: the atom text of
// a content-getter message, a request block (reply block name, URL with its
// riding body and header parts), the request record built from it, and a
// reply block as the browser reads it. Checks that framing a reply and
// riding parts onto a URL give back what went in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/ContentGetter.h"
#include "server/http/HttpRecords.h"
#include "server/http/MimeTable.h"
#include "server/messages/MessagePath.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  long long i1 = 0, i2 = 0;
  std::string s1, s2;
  xQELDecodeDelimitedStringIISS(text, i1, i2, s1, s2);

  xqel::TxQELContentRequest request = xqel::DecodeContentRequest(text);
  static const TxQELMimeTable mime;
  for (bool keepCookies : {false, true}) {
    xqel::TxQELMessageRequest in{request.Parts.Method, request.Parts.Url, request.Parts.Body,
                                 request.Parts.HeaderText, "Fuzz", keepCookies};
    THTTPRequestInfo record;
    std::string address;
    int port = 0;
    xqel::BuildMessageRequest(in, mime, record, address, port);
    for (const auto& c : record.Cookies)
      if (c.find(';') != std::string::npos || c.empty()) std::abort();
    (void)record.Header("Cookie");
  }

  // The browser's reading of a reply block, and the round trip of framing.
  std::string header, body;
  xqel::SplitReply(text, header, body);
  std::size_t half = text.size() / 2;
  std::string h = text.substr(0, half), b = text.substr(half);
  xqel::SplitReply(xqel::FrameReply(h, b), header, body);
  if (header != h || body != b) std::abort();

  // Riding parts on a URL that carries none of its own come back whole.
  std::size_t third = text.size() / 3;
  std::string url = text.substr(0, third), partBody = text.substr(third, third), lines = text.substr(2 * third);
  // (nor the start of one: a URL ending in "&xPostData=1" reads differently)
  bool clean = true;
  for (std::string m : {xqel::AdditionalHeaderMarker(), xqel::PostDataMarker()}) {
    m.pop_back();
    for (const auto* part : {&url, &lines})
      if (part->find(m) != std::string::npos) clean = false;
  }
  if (clean) {
    xqel::TxQELRidingParts parts = xqel::TakeRidingParts(xqel::AppendRidingParts(url, true, partBody, lines));
    if (parts.Body != partBody || parts.HeaderText != lines || parts.Method != "POST") std::abort();
  }
  return 0;
}
