// The request and response blocks of one ASP page run, and the page's cookie
// bridge (TxQELServerHelper), whose handle travels in the request block.
#pragma once

#include <string>

#include "framework/RequestWrapper.h"
#include "server/http/RequestHost.h"

class THTTPRequestInfo;
class THTTPResponseInfo;

class TxQELServerHelper : public TxQELCustomServerHelper {
 public:
  TxQELServerHelper(THTTPRequestInfo& request, THTTPResponseInfo& response, const TxQELRequestHost* host = nullptr)
      : request_(request), response_(response), host_(host) {}

  void GetCookie(const std::string& name, std::vector<std::string>* valueList, bool& found) override;
  void GetCookieList(std::vector<std::string>& names, bool& found) override;
  void SetCookie(const std::string& name, const std::vector<std::string>& valueList, const std::string& domain,
                 const std::string& path, std::optional<TimePoint> expires, bool secure) override;
  void SetCookieList(const std::vector<std::string>& list, const std::string& domain, const std::string& path,
                     std::optional<TimePoint> expires, bool secure) override;
  std::string PageLanguage() override;

 private:
  void AddCookie(std::string name, std::string value, const std::string& domain, const std::string& path,
                 std::optional<TimePoint> expires, bool secure);
  THTTPRequestInfo& request_;
  THTTPResponseInfo& response_;
  const TxQELRequestHost* host_;
};

// Fills the request block of the exchange key from the request.
void WriteASPRequestBlock(TxQELServeContext& context, const std::string& exchangeKey, const std::string& helperHandle);
// The front end's response blocks of a page run, held (shared, not copied):
// the page takes them, disconnects its object and only then reads them, so
// the front end is not held while a large answer is copied.
struct TxQELASPResponseBlocks {
  explicit TxQELASPResponseBlocks(const std::string& exchangeKey);
  TJSharedMemory_Reading Attributes;
  TxQELSharedMemoryView Bytes;
  bool HasBytes = false;
};
// Takes the front end's answer from the response blocks into the response.
void ReadASPResponseBlock(TxQELServeContext& context, const TxQELASPResponseBlocks& blocks);
