// Feeds arbitrary form bodies through the upload filter and the front ends'
// reading of form fields. Input: the Content-Type value up to the first line
// feed, then the body. A multipart body goes through the filter and is split
// into fields; any other body is read as "name=value" parameters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/RequestWrapper.h"
#include "framework/SharedBlocks.h"
#include "framework/Text.h"
#include "server/frontends/UploadFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t nl = input.find('\n');
  std::string type = nl == std::string::npos ? input : input.substr(0, nl);
  std::string body = nl == std::string::npos ? std::string() : input.substr(nl + 1);

  std::string passed = FilterUploadBody(body);
  // A refused text passes nothing; a passed one is never longer than the limit
  // allows, however its text file was re-encoded.
  if (body.size() >= kMaxUploadBytes && !passed.empty()) std::abort();
  std::size_t dot = type.rfind('.');
  if (dot != std::string::npos) (void)IsRefusedUploadExtension(std::string_view(type).substr(dot));

  const bool multipart = xqel::IStartsWith(type, "multipart/form-data");
  const std::string key = "fuzz-upload";
  {
    TJSharedMemory_Writing block(JSharedMemoryName_Request(key));
    block.AttributeAppendValue("HTTP_CONTENT_TYPE", type);
    block.AttributeAppendValue("REQUEST_METHOD", "POST");
    block.AttributeAppendValue("QUERY_STRING", multipart ? passed : body);
    std::size_t n = 0;
    for (const auto& piece : xqel::Split(body, "&")) {
      if (piece.empty()) continue;
      block.AttributeAppendValue("PRIVATE_PARAM" + std::to_string(++n), xQELURLDecode(piece));
      if (n == 64) break;
    }
    block.AttributeAppendValue("PRIVATE_PARAMCOUNT", std::to_string(n));
    block.WriteToMemory();
  }
  TJASPMTSObject wrapper(key);
  if (!wrapper.JConnect()) std::abort();
  wrapper.JRequestPrepareMultipart();
  for (const auto& field : wrapper.FormFields()) (void)wrapper.FormItem(field.first);
  (void)wrapper.JRequestRead();
  JSharedMemoryFree(JSharedMemoryName_Request(key));
  return 0;
}
