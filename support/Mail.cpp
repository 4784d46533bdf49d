#include "support/Mail.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/Clock.h"
#include "framework/Settings.h"
#include "framework/Text.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kBase64[(v >> shift) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kBase64[(v >> 18) & 63];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// A header value on one line: line breaks and other controls become blanks,
// so no text can add a header of its own.
std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = ' ';
  return out;
}

// A subject with other than printable ASCII goes as encoded words of UTF-8.
std::string EncodedSubject(const std::string& subject) {
  std::string line = OneLine(xqel::IsValidUtf8(subject) ? subject : xqel::Cp1252ToUtf8(subject));
  bool plain = true;
  for (unsigned char ch : line) plain = plain && ch < 0x80;
  if (plain) return line;
  // Encoded words hold at most 75 characters: split into pieces of whole
  // UTF-8 characters, each at most 45 bytes (60 base64 characters).
  std::string out;
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t end = std::min(line.size(), start + 45);
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(std::string_view(line).substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

std::string MailDate() {
  std::time_t t = std::chrono::system_clock::to_time_t(xqel::GetClock().Now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::vector<std::string> AddressList(const std::string& list) {
  std::vector<std::string> out;
  std::string item;
  for (char ch : list + ",") {
    if (ch == ',' || ch == ';') {
      item = xqel::Trim(item);
      if (!item.empty()) out.push_back(item);
      item.clear();
    } else {
      item += ch;
    }
  }
  return out;
}

void CheckAddress(const std::string& role, const std::string& address) {
  if (!xqel::IsPlainMailAddress(address)) throw ExQELMailError("invalid " + role + " address: \"" + OneLine(address) + "\"");
}

struct Upload {
  std::string data;
  std::size_t pos = 0;
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  std::size_t n = std::min(size * count, up->data.size() - up->pos);
  std::memcpy(buffer, up->data.data() + up->pos, n);
  up->pos += n;
  return n;
}

// Ends a transfer once the whole wait is over, also while libcurl waits for
// the answer to its closing QUIT, which its own time-out leaves out.
int PastDeadline(void* deadline, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return std::chrono::steady_clock::now() >= *static_cast<std::chrono::steady_clock::time_point*>(deadline) ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

namespace xqel {

bool IsPlainMailAddress(const std::string& address) {
  if (address.empty() || address.size() > 254) return false;
  std::size_t at = address.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size() || address.find('@', at + 1) != std::string::npos)
    return false;
  for (unsigned char ch : address) {
    if (ch <= 0x20 || ch == 0x7f) return false;
    if (std::strchr("<>()[]\\,;:\"", ch)) return false;
  }
  return true;
}

std::string ComposeMailMessage(const std::string& subject, const std::string& sender, const std::string& recipient,
                               const std::string& cc, const std::string& body) {
  std::string domain = sender.substr(sender.find('@') + 1);
  std::string message;
  message += "Date: " + MailDate() + "\r\n";
  message += "From: " + OneLine(sender) + "\r\n";
  message += "To: " + OneLine(recipient) + "\r\n";
  std::vector<std::string> copies = AddressList(cc);
  if (!copies.empty()) message += "Cc: " + OneLine(Join(copies, ", ")) + "\r\n";
  message += "Subject: " + EncodedSubject(subject) + "\r\n";
  message += "Message-ID: <" + JUniqueString() + "@" + OneLine(domain) + ">\r\n";
  message += "MIME-Version: 1.0\r\n";
  message += "Content-Type: text/plain; charset=UTF-8\r\n";
  message += "Content-Transfer-Encoding: base64\r\n\r\n";
  std::string text = IsValidUtf8(body) ? body : Cp1252ToUtf8(body);
  std::string encoded = Base64(text);
  for (std::size_t i = 0; i < encoded.size(); i += 76) message += encoded.substr(i, 76) + "\r\n";
  return message;
}

}  // namespace xqel

void xQELSendMailEx_Unicode(const TxQELMailServer& server, const std::string& subject, const std::string& sender,
                            const std::string& recipient, const std::string& cc, const std::string& bcc,
                            const std::string& body) {
  std::string host = xqel::Trim(server.Host);
  if (host.empty()) throw ExQELMailError("no mail server is set");
  for (char ch : host)
    if (static_cast<unsigned char>(ch) <= 0x20 || std::strchr("/?#@", ch))
      throw ExQELMailError("invalid mail server name: \"" + OneLine(host) + "\"");
  if (server.Port <= 0 || server.Port > 65535) throw ExQELMailError("invalid mail server port");
  const bool login = !server.Password.empty();
  if (login && server.Security == TxQELMailSecurity::None)
    throw ExQELMailError("the mail server login needs a protected connection (STARTTLS or TLS)");
  CheckAddress("sender", sender);
  CheckAddress("recipient", recipient);
  std::vector<std::string> envelope{recipient};
  for (const std::string* list : {&cc, &bcc})
    for (const auto& a : AddressList(*list)) {
      CheckAddress("copy", a);
      envelope.push_back(a);
    }

  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlDeleter> h(curl_easy_init());
  if (!h) throw ExQELMailError("cannot start a mail transfer");
  curl_slist* list = nullptr;
  for (const auto& a : envelope) {
    curl_slist* next = curl_slist_append(list, ("<" + a + ">").c_str());
    if (!next) {
      curl_slist_free_all(list);
      throw ExQELMailError("out of memory");
    }
    list = next;
  }
  std::unique_ptr<curl_slist, ListDeleter> recipients(list);
  Upload upload{xqel::ComposeMailMessage(subject, sender, recipient, cc, body)};
  bool ipv6 = host.find(':') != std::string::npos;
  std::string scheme = server.Security == TxQELMailSecurity::TLS ? "smtps://" : "smtp://";
  std::string url = scheme + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(server.Port);
  std::string from = "<" + sender + ">";
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // libcurl checks the deadline about once a second while it waits for an
  // answer: the transfer ends a second early, so the whole wait keeps to TimeoutMs.
  const long transferMs = std::max(1000L, server.TimeoutMs - 1000);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(transferMs);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(server.ConnectTimeoutMs, transferMs));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, transferMs);
  // Each answer of the server, the one to QUIT too (libcurl's own 120 s otherwise).
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, (transferMs + 999) / 1000);
  // The connection closes with this message, so its QUIT is waited for here,
  // within the deadline, and not again when the handle is cleaned up.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &PastDeadline);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &deadline);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (server.Security == TxQELMailSecurity::StartTLS) curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  if (login) {
    curl_easy_setopt(c, CURLOPT_USERNAME, server.Account.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, server.Password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.data.size()));
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string reason = rc == CURLE_ABORTED_BY_CALLBACK ? "the mail server did not answer in time"
                         : error[0]                       ? error
                                                          : curl_easy_strerror(rc);
    // libcurl's texts name the server and its answer, never the password.
    throw ExQELMailError("mail to " + recipient + " not sent via " + host + ":" + std::to_string(server.Port) + ": " +
                         reason);
  }
}

TxQELMailServer MailServerFromSettings(const TxQELFile& settings) {
  TxQELMailServer server;
  server.Host = xqel::Trim(settings.ReadSimple("SMTP_Host"));
  server.Account = settings.ReadSimple("SMTP_User");
  server.Port = static_cast<int>(settings.ReadSimpleInteger("SMTP_Port", 25));
  server.Password = settings.ReadSimple("SMTP_Password");
  std::string security = xqel::Trim(settings.ReadSimple("SMTP_Security"));
  if (xqel::IEquals(security, "None"))
    server.Security = TxQELMailSecurity::None;
  else if (xqel::IEquals(security, "TLS"))
    server.Security = TxQELMailSecurity::TLS;
  else
    server.Security = TxQELMailSecurity::StartTLS;
  return server;
}
