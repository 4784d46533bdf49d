#include "support/Mail.h"
#include "support/UserNames.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "framework/Clock.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "support/OutsideWaits.h"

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
  std::string line = OneLine(xqel::Utf8OrCp1252(subject));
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

// The message on its way, and what the server said of it.
struct Transfer {
  std::string data;
  std::size_t pos = 0;
  // The whole message went to the connection (its end marker follows it).
  bool handedOver = false;
  // The server's answer to the message: it has taken it.
  bool confirmed = false;
  std::chrono::steady_clock::time_point deadline;
  // The connection, so that the wait can end it at the deadline or once the
  // message is confirmed: libcurl waits for the answer to its closing QUIT
  // outside its own time-out, and looks at the clock only once a second there.
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool cut = false;
  curl_socket_t socket = CURL_SOCKET_BAD;

  void Cut() {
    std::lock_guard lock(mutex);
    if (socket != CURL_SOCKET_BAD) ::shutdown(socket, SHUT_RDWR);
  }
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t n = std::min(size * count, t->data.size() - t->pos);
  std::memcpy(buffer, t->data.data() + t->pos, n);
  t->pos += n;
  if (t->pos >= t->data.size()) t->handedOver = true;
  return n;
}

// The server's answers: after the whole message, a 250 is its confirmation,
// and nothing more is waited for.
std::size_t OnAnswer(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (t->handedOver && !t->confirmed && line.size() >= 3 && line.substr(0, 3) == "250") {
    t->confirmed = true;
    t->Cut();
  }
  return size * count;
}

int PastDeadline(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->confirmed || std::chrono::steady_clock::now() >= t->deadline ? 1 : 0;
}

int OnSocket(void* user, curl_socket_t socket, curlsocktype) {
  auto* t = static_cast<Transfer*>(user);
  std::lock_guard lock(t->mutex);
  t->socket = socket;
  return CURL_SOCKOPT_OK;
}

int OnSocketClose(void* user, curl_socket_t socket) {
  auto* t = static_cast<Transfer*>(user);
  {
    std::lock_guard lock(t->mutex);
    if (t->socket == socket) t->socket = CURL_SOCKET_BAD;
  }
  return ::close(socket);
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
  // Nothing that looks like another address (a full-width "．" or "＠", which
  // the mail library would fold into "." and "@"): refused as every door refuses it.
  return EMailAddressAccepted(address);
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
  std::string text = Utf8OrCp1252(body);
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
  Transfer transfer;
  transfer.data = xqel::ComposeMailMessage(subject, sender, recipient, cc, body);
  bool ipv6 = host.find(':') != std::string::npos;
  std::string scheme = server.Security == TxQELMailSecurity::TLS ? "smtps://" : "smtp://";
  std::string url = scheme + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(server.Port);
  std::string from = "<" + sender + ">";
  const std::string where = " via " + host + ":" + std::to_string(server.Port);
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = h.get();
  // The whole wait: the server's bound, or what is left of the page run's
  // budget for outside waits when that ends first.
  const auto start = std::chrono::steady_clock::now();
  transfer.deadline = start + std::chrono::milliseconds(std::max(1L, server.TimeoutMs));
  if (auto budget = xqel::outside::BudgetDeadline()) transfer.deadline = std::min(transfer.deadline, *budget);
  const long transferMs =
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline - start).count());
  if (transferMs <= 0) {
    xqel::outside::CountTimeOut();
    throw ExQELMailError("mail to " + recipient + " not sent" + where +
                         ": the page has waited on outside servers long enough");
  }
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(server.ConnectTimeoutMs, transferMs));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, transferMs);
  // Each answer of the server (libcurl's own 120 s otherwise); the closing
  // QUIT is cut short by the progress check once the message is confirmed.
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, (transferMs + 999) / 1000);
  // The connection closes with this message, so its QUIT is sent here and
  // not again when the handle is cleaned up.
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &PastDeadline);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &OnAnswer);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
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
  curl_easy_setopt(c, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(transfer.data.size()));
  curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, &OnSocket);
  curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &OnSocketClose);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &transfer);
  // Ends the connection at the deadline, whatever libcurl waits for then.
  std::thread watch([&transfer] {
    std::unique_lock lock(transfer.mutex);
    if (transfer.done.wait_until(lock, transfer.deadline, [&transfer] { return transfer.finished; })) return;
    transfer.cut = true;
    if (transfer.socket != CURL_SOCKET_BAD) ::shutdown(transfer.socket, SHUT_RDWR);
  });
  CURLcode rc = curl_easy_perform(c);
  {
    std::lock_guard lock(transfer.mutex);
    transfer.finished = true;
  }
  transfer.done.notify_all();
  watch.join();
  // A confirmed message is sent, whatever became of the closing QUIT.
  if (rc == CURLE_OK || transfer.confirmed) return;
  const bool late = transfer.cut || rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_OPERATION_TIMEDOUT;
  if (late) xqel::outside::CountTimeOut();
  std::string reason = late ? "the mail server did not answer in time"
                       : error[0] ? error
                                  : curl_easy_strerror(rc);
  // libcurl's texts name the server and its answer, never the password.
  if (transfer.handedOver && (late || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING))
    throw ExQELMailResultUnknown("mail to " + recipient + where + " handed over, but not confirmed: " + reason +
                                 "; the result is unknown");
  throw ExQELMailError("mail to " + recipient + " not sent" + where + ": " + reason);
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
