// A small ISAPI extension library for the runner's tests. What it does is
// chosen by the query: echo (default), var=NAME, small=NAME, redirect,
// status, pending, never (pending without end), block (returns after 5 s),
// map=URL (the path of the address, plain and extended), close, keep=0/1
// (its keep-alive flag), date; a POST echoes the body it read.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "server/http/ISAPIExtension.h"

namespace {

// Sends the text by its explicit length, so zero bytes inside it survive. The count goes in by
// pointer because WriteClient may overwrite it with the number sent, hence the local n. The result
// is not looked at.
void Write(TxQELExtensionControlBlock* ecb, const std::string& text) {
  std::uint32_t n = static_cast<std::uint32_t>(text.size());
  ecb->WriteClient(ecb->ConnID, text.data(), &n, 0);
}

// Sends a header block under the default status, which a null buffer argument selects. The text
// must carry its own closing blank line, since nothing is added here. It is copied into a string
// because the call takes a pointer to non-const data.
void Header(TxQELExtensionControlBlock* ecb, const char* header) {
  std::string h = header;
  std::uint32_t n = static_cast<std::uint32_t>(h.size());
  ecb->ServerSupportFunction(ecb->ConnID, XQEL_HSE_REQ_SEND_RESPONSE_HEADER, nullptr, &n,
                             reinterpret_cast<std::uint32_t*>(h.data()));
}

// Returns the variable's value, or on failure a text with the size the call left behind, so that a
// failed lookup shows up in the answer instead of ending the request.
std::string Variable(TxQELExtensionControlBlock* ecb, const char* name) {
  char buffer[1024];
  std::uint32_t size = sizeof buffer;
  if (!ecb->GetServerVariable(ecb->ConnID, name, buffer, &size)) return "<failed size " + std::to_string(size) + ">";
  return buffer;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t GetExtensionVersion(TxQELExtensionVersion* version) {
  // The major version stands in the high word and the minor in the low one: 2u << 16 is
  // 0x00020000, version 2.0.
  version->dwExtensionVersion = 2u << 16;
  std::strcpy(version->lpszExtensionDesc, "test extension");
  return 1;
}

__attribute__((visibility("default"))) std::uint32_t HttpExtensionProc(TxQELExtensionControlBlock* ecb) {
  std::string query = ecb->lpszQueryString;
  std::string method = ecb->lpszMethod;
  // The method is tested before the query, so a POST gets the body echo whatever its query says.
  if (method == "POST") {
    // The block already holds the first cbAvailable bytes; only the rest comes through ReadClient.
    // With 20000 bytes in total and 8000 here, the loop reads at most 7000 and then 5000.
    std::string body(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable);
    char chunk[7000];
    while (body.size() < ecb->cbTotalBytes) {
      // Set anew in each pass, because ReadClient replaces the capacity with the count it read.
      std::uint32_t n = sizeof chunk;
      if (!ecb->ReadClient(ecb->ConnID, chunk, &n) || n == 0) break;
      body.append(chunk, n);
    }
    Header(ecb, "Content-Type: text/plain\r\n\r\n");
    Write(ecb, "total=" + std::to_string(ecb->cbTotalBytes) + " first=" + std::to_string(ecb->cbAvailable) +
                   " read=" + std::to_string(body.size()) + "\n" + body);
    return XQEL_HSE_STATUS_SUCCESS;
  }
  if (query == "redirect") {
    char target[] = "/xQEL/index.htm";
    // sizeof counts the closing zero too: 15 characters give 16.
    std::uint32_t n = sizeof target;
    ecb->ServerSupportFunction(ecb->ConnID, XQEL_HSE_REQ_SEND_URL_REDIRECT_RESP, target, &n, nullptr);
    return XQEL_HSE_STATUS_SUCCESS;
  }
  if (query == "status") {
    // The status is set in the control block as well as in the status line sent below; both say
    // 201.
    ecb->dwHttpStatusCode = 201;
    TxQELSendHeaderExInfo info{};
    const char* status = "201 Made";
    const char* header = "Content-Type: text/plain\r\nX-Test: yes\r\nSet-Cookie: k=v; path=/\r\n\r\n";
    info.pszStatus = status;
    info.cchStatus = static_cast<std::uint32_t>(std::strlen(status));
    info.pszHeader = header;
    info.cchHeader = static_cast<std::uint32_t>(std::strlen(header));
    ecb->ServerSupportFunction(ecb->ConnID, XQEL_HSE_REQ_SEND_RESPONSE_HEADER_EX, &info, nullptr, nullptr);
    Write(ecb, "made");
    return XQEL_HSE_STATUS_SUCCESS;
  }
  if (query == "cookies") {
    // Header names as some programs write them: in lower and upper case, and
    // without the blank after the colon.
    Header(ecb, "Content-Type: text/plain\r\nset-cookie: a=1; path=/\r\nSET-COOKIE:b=2\r\nSet-Cookie: c=3\r\n\r\n");
    Write(ecb, "cookies");
    return XQEL_HSE_STATUS_SUCCESS;
  }
  if (query.rfind("var=", 0) == 0) {
    Header(ecb, "Content-Type: text/plain\r\n\r\n");
    Write(ecb, Variable(ecb, query.substr(4).c_str()));
    return XQEL_HSE_STATUS_SUCCESS;
  }
  if (query.rfind("small=", 0) == 0) {
    // Asks with a buffer one byte too small, then with the size it was told.
    std::string name = query.substr(6);
    char buffer[256];
    std::uint32_t size = 0;
    // A null buffer of size 0 only asks for the size, which includes the closing zero. For a value
    // of 9 characters needed is 10, the next call offers 9, and the last one offers 10.
    ecb->GetServerVariable(ecb->ConnID, name.c_str(), nullptr, &size);
    std::uint32_t needed = size;
    size = needed - 1;
    std::int32_t ok = ecb->GetServerVariable(ecb->ConnID, name.c_str(), buffer, &size);
    // Read at once, before a later call can change errno.
    int error = errno;
    // A separate variable, so that the answer can still report the size left by the call that was
    // too small.
    std::uint32_t again = needed;
    std::int32_t ok2 = ecb->GetServerVariable(ecb->ConnID, name.c_str(), buffer, &again);
    Header(ecb, "Content-Type: text/plain\r\n\r\n");
    Write(ecb, "ok=" + std::to_string(ok) + " insufficient=" + std::to_string(error == XQEL_ERROR_INSUFFICIENT_BUFFER) +
                   " size=" + std::to_string(size) + " ok2=" + std::to_string(ok2) + " value=" + buffer);
    return XQEL_HSE_STATUS_SUCCESS;
  }
  if (query == "pending") {
    // The thread outlives this call and keeps using the control block, which has to stay valid
    // until DONE_WITH_SESSION. That request must therefore come last. The short sleep lets the
    // pending status normally return first.
    std::thread([ecb] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Header(ecb, "Content-Type: text/plain\r\n\r\n");
      Write(ecb, "finished later");
      ecb->ServerSupportFunction(ecb->ConnID, XQEL_HSE_REQ_DONE_WITH_SESSION, nullptr, nullptr, nullptr);
    }).detach();
    return XQEL_HSE_STATUS_PENDING;
  }
  // No thread is started, so DONE_WITH_SESSION never follows and the request stays open on the
  // extension's side.
  if (query == "never") return XQEL_HSE_STATUS_PENDING;
  if (query == "block") {
    // Unlike the pending case, this holds the server's calling thread for the whole wait.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    Write(ecb, "late");
    return XQEL_HSE_STATUS_SUCCESS;
  }
  if (query.rfind("map=", 0) == 0) {
    std::string url = query.substr(4);
    char path[1024] = {};
    // The buffer carries the address in and the path out. At most 1023 bytes are copied into the
    // zeroed array, so the text stays terminated.
    std::memcpy(path, url.data(), std::min(url.size(), sizeof path - 1));
    std::uint32_t size = sizeof path;
    const std::int32_t ok = ecb->ServerSupportFunction(ecb->ConnID, XQEL_HSE_REQ_MAP_URL_TO_PATH, path, &size, nullptr);
    TxQELUrlMapExInfo info{};
    std::uint32_t exSize = 0;
    // The extended form leaves the address alone and puts its result in info, so both forms can be
    // compared for one address.
    const std::int32_t okEx = ecb->ServerSupportFunction(ecb->ConnID, XQEL_HSE_REQ_MAP_URL_TO_PATH_EX, url.data(),
                                                         &exSize, reinterpret_cast<std::uint32_t*>(&info));
    Header(ecb, "Content-Type: text/plain\r\n\r\n");
    Write(ecb, (ok ? std::string(path) : "<refused>") + "\n" + (okEx ? std::string(info.lpszPath) : "<refused>") +
                   "\n" + Variable(ecb, "DOCUMENT_ROOT"));
    return XQEL_HSE_STATUS_SUCCESS;
  }
  if (query == "close") {
    Header(ecb, "Content-Type: text/plain\r\n\r\n");
    Write(ecb, "closing");
    ecb->ServerSupportFunction(ecb->ConnID, XQEL_HSE_REQ_CLOSE_CONNECTION, nullptr, nullptr, nullptr);
    return XQEL_HSE_STATUS_SUCCESS;
  }
  if (query == "keep=0" || query == "keep=1") {
    TxQELSendHeaderExInfo info{};
    const char* header = "Content-Type: text/plain\r\n\r\n";
    info.pszStatus = "200 OK";
    // The length of "200 OK" without its closing zero.
    info.cchStatus = 6;
    info.pszHeader = header;
    info.cchHeader = static_cast<std::uint32_t>(std::strlen(header));
    info.fKeepConn = query == "keep=1";
    ecb->ServerSupportFunction(ecb->ConnID, XQEL_HSE_REQ_SEND_RESPONSE_HEADER_EX, &info, nullptr, nullptr);
    Write(ecb, query);
    return XQEL_HSE_STATUS_SUCCESS;
  }
  if (query == "date") {
    // The extension supplies its own Date field, with a fixed value that can be told apart from
    // one made by the server.
    Header(ecb, "Content-Type: text/plain\r\nDate: Tue, 01 Jan 2030 00:00:00 GMT\r\n\r\n");
    Write(ecb, "dated");
    return XQEL_HSE_STATUS_SUCCESS;
  }
  // Every query not matched above ends here, the empty one and "keep=2" included. A variable that
  // cannot be read appears as its failure text.
  Header(ecb, "Content-Type: text/plain\r\n\r\n");
  Write(ecb, "method=" + method + " query=" + query + " pathinfo=" + ecb->lpszPathInfo + " script=" +
                 Variable(ecb, "SCRIPT_NAME") + " agent=" + Variable(ecb, "HTTP_X_CUSTOM_AGENT") +
                 " size=" + std::to_string(ecb->cbSize));
  return XQEL_HSE_STATUS_SUCCESS;
}

}  // extern "C"
