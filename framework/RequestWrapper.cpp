/*
 * Carries one page request from its shared request block into a wrapper object and carries the
 * answer back. JConnect must come first, because it takes hold of the block that the request
 * getters search and splits the parameters into form or query fields; a multipart body waits for
 * JRequestPrepareMultipart. The writing methods only change members, and JResponseWritten then
 * publishes them once into the response blocks, which JDisConnect frees. A map guarded by a mutex
 * leads from a server object to its wrapper, and the cookie lookup takes that path. The remaining
 * functions build and read header values.
 */
#include "framework/RequestWrapper.h"

#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "framework/ApplicationConnection.h"
#include "framework/Globals.h"
#include "framework/ProcessFlags.h"
#include "framework/Text.h"
#include "framework/WideText.h"

namespace {

// Splits at the first "=" only, so "a=b=c" gives "a" and "b=c". An item without "=" becomes a name
// with an empty value.
std::pair<std::string, std::string> SplitNameValue(std::string_view item) {
  std::size_t eq = item.find('=');
  if (eq == std::string_view::npos) return {std::string(item), std::string()};
  return {std::string(item.substr(0, eq)), std::string(item.substr(eq + 1))};
}

// The value of a parameter of a header value ("boundary=..." or
// name="..."), quotes removed; empty when absent.
std::string HeaderParameter(std::string_view header, std::string_view name) {
  std::size_t from = 0;
  for (;;) {
    std::size_t p = xqel::IFind(header, name, from);
    if (p == std::string_view::npos) return {};
    // A hit counts only at the start or after a separator, and only with "=" right behind it. In
    // 'form-data; filename="a.txt"; name="f"' the search for "name" first hits inside "filename",
    // where the character before is "e", and moves on to the real parameter.
    bool startOk = p == 0 || header[p - 1] == ';' || header[p - 1] == ' ' || header[p - 1] == '\t';
    std::size_t eq = p + name.size();
    if (!startOk || eq >= header.size() || header[eq] != '=') {
      from = p + 1;
      continue;
    }
    std::string_view rest = header.substr(eq + 1);
    if (!rest.empty() && rest[0] == '"') {
      std::size_t close = rest.find('"', 1);
      // Without a closing quote the rest of the header is the value. A quoted value may hold ";",
      // which would end an unquoted one.
      return std::string(rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    std::size_t end = rest.find(';');
    return xqel::Trim(rest.substr(0, end));
  }
}

std::mutex g_wrappersMutex;
// The pointers are not owned. A wrapper takes its entries out in its destructor, so the map keeps
// none to a destroyed object.
std::map<const TxQELServerObject*, TJASPMTSObject*> g_wrappers;

}  // namespace

TJASPMTSObject::TJASPMTSObject(std::string exchangeKey) : key_(std::move(exchangeKey)) {}

TJASPMTSObject::~TJASPMTSObject() {
  std::lock_guard lock(g_wrappersMutex);
  // Searches by value because the wrapper does not know its server objects, and it may stand under
  // several of them.
  std::erase_if(g_wrappers, [this](const auto& entry) { return entry.second == this; });
}

bool TJASPMTSObject::JConnect() {
  TJSharedMemory_Reading block(JSharedMemoryName_Request(key_));
  if (!block.ReadFromMemory()) return false;
  // Shares ownership of the attributes, so they outlive the local block object.
  request_ = block.Shared();
  form_.clear();
  query_.clear();
  multipartPrepared_ = false;
  // The fields stay empty here until JRequestPrepareMultipart is called. Clearing the flag above
  // lets a wrapper that connects again split its new body.
  if (xqel::IStartsWith(ServerVariable("HTTP_CONTENT_TYPE"), "multipart/form-data")) return true;
  TxQELAttributes params;
  for (const auto& [name, value] : *request_)
    if (xqel::IStartsWith(name, "PRIVATE_PARAM") && name != "PRIVATE_PARAMCOUNT") params.push_back(SplitNameValue(value));
  // The parameters of a POST are its form, those of any other request its query.
  if (xqel::IEquals(ServerVariable("REQUEST_METHOD"), "POST")) form_ = std::move(params);
  else query_ = std::move(params);
  return true;
}

void TJASPMTSObject::JDisConnect() {
  JSharedMemoryFree(JSharedMemoryName_Response(key_));
  JSharedMemoryFree(JSharedMemoryName_ResponseBinary(key_));
}

std::string TJASPMTSObject::ServerVariable(std::string_view name) const {
  auto value = SharedServerVariable(name);
  return value ? *value : std::string();
}

// The returned pointer aims at the value inside the list but shares ownership of the whole list.
// It therefore stays valid even if a later JConnect replaces request_. With several variables of
// that name the first one wins.
std::shared_ptr<const std::string> TJASPMTSObject::SharedServerVariable(std::string_view name) const {
  if (!request_) return nullptr;
  for (const auto& [n, v] : *request_)
    if (xqel::IEquals(n, name)) return std::shared_ptr<const std::string>(request_, &v);
  return nullptr;
}

std::string TJASPMTSObject::FormItem(std::string_view name) const {
  for (const auto& [n, v] : form_)
    if (n == name) return v;
  return {};
}

void TJASPMTSObject::JRequestPrepareMultipart() {
  std::string type = ServerVariable("HTTP_CONTENT_TYPE");
  if (!xqel::IStartsWith(type, "multipart/form-data") || multipartPrepared_) return;
  // Set before the boundary and the text are checked, so a request that fails those checks is not
  // tried again.
  multipartPrepared_ = true;
  form_.clear();
  std::string boundary = HeaderParameter(type, "boundary");
  if (boundary.empty()) return;
  // For a multipart request the body is looked up under QUERY_STRING. Holding the shared pointer
  // keeps the text alive for the views cut from it below.
  const auto shared = SharedServerVariable("QUERY_STRING");
  if (!shared) return;
  const std::string& text = *shared;
  const std::string delimiter = "--" + boundary;
  std::size_t pos = text.find(delimiter);
  // At the top of each round pos stands on a delimiter. With boundary "X" and the text "--X", line
  // break, "H", blank line, "abc", line break, "--X--", the first part starts at 3 and ends at 13,
  // giving head "H" and body "abc". Then pos becomes 15, where the "--" after the delimiter ends
  // the loop.
  while (pos != std::string::npos) {
    std::size_t start = pos + delimiter.size();
    if (text.compare(start, 2, "--") == 0) break;  // the closing delimiter
    // The line break before a delimiter belongs to the delimiter, so it is searched for as well
    // and stays out of the body. A last part with no delimiter after it is dropped.
    std::size_t next = text.find("\r\n" + delimiter, start);
    if (next == std::string::npos) break;
    std::string_view part(text.data() + start, next - start);
    if (part.substr(0, 2) == "\r\n") part.remove_prefix(2);
    std::size_t headEnd = part.find("\r\n\r\n");
    if (headEnd != std::string_view::npos) {
      std::string_view head = part.substr(0, headEnd);
      std::string_view body = part.substr(headEnd + 4);
      std::string name, fileName;
      bool isFile = false;
      for (const auto& line : xqel::Split(head, "\r\n")) {
        if (!xqel::IStartsWith(line, "Content-Disposition:")) continue;
        name = HeaderParameter(line, "name");
        // The presence of the parameter makes the part a file, even when the file name is empty.
        isFile = line.find("filename=") != std::string::npos;
        fileName = HeaderParameter(line, "filename");
      }
      // The file's own name only: no folder of the sender's machine, no line break.
      if (auto slash = fileName.find_last_of("/\\"); slash != std::string::npos) fileName.erase(0, slash + 1);
      std::erase_if(fileName, [](char ch) { return ch == '\r' || ch == '\n'; });
      // An uploaded text file is read as the catalogue's own exports are
      // written (a byte-order mark, else UTF-8, else ANSI); any other field
      // is UTF-8, else ANSI: the request's document holds no byte that is not UTF-8.
      const std::string value = isFile ? xqel::DecodeTextBytes(body) : xqel::Utf8OrCp1252(body);
      // A part without a name is left out, since no lookup could ask for it. When the process flag
      // is set, a file's value starts with its name as a first line, such as "a.txt", followed by
      // the content.
      if (!name.empty())
        form_.emplace_back(xqel::Utf8OrCp1252(name),
                           isFile && xQELMultipartFilenameInFirstLine() ? xqel::Utf8OrCp1252(fileName) + "\r\n" + value
                                                                         : value);
    }
    // Skips only the line break, so the next round starts on the delimiter itself.
    pos = next + 2;
  }
}

std::string TJASPMTSObject::JRequestRead() const { return ServerVariable("PRIVATE_POSTDATA"); }

TxQELCustomServerHelper* TJASPMTSObject::ServerHelper() const {
  return xqel::HandleGet<TxQELCustomServerHelper>(ServerVariable("PRIVATE_SERVERHELPER"));
}

// Headers are kept as "Name=Value", so "=" is removed from the name to leave the first "=" as the
// separator; the value may hold more of them. Entries are appended, and a repeated name does not
// replace the earlier one.
void TJASPMTSObject::AddHeader(std::string_view name, std::string_view value) {
  std::string n(name), v(value);
  // A header written into the answer must not start header lines of its own.
  std::erase_if(n, [](char c) { return c == '\r' || c == '\n' || c == '='; });
  std::erase_if(v, [](char c) { return c == '\r' || c == '\n'; });
  headers_.push_back(n + "=" + v);
}

void TJASPMTSObject::AddContentDisposition(std::string_view disposition, std::string_view fileName) {
  AddHeader("Content-Disposition", xQELContentDisposition(disposition, fileName));
}

void TJASPMTSObject::Write(std::string_view text) {
  text_ += text;
  written_ = true;
}

// Unlike Write, a second call replaces the bytes of the first. Once bytes are set, even empty
// ones, JResponseWritten publishes them and leaves out the text. An empty mime keeps the content
// type set before.
void TJASPMTSObject::BinaryWrite(std::string_view mime, std::string bytes) {
  if (!mime.empty()) contentType_ = std::string(mime);
  binary_ = std::move(bytes);
  written_ = true;
}

// The whole file is read into memory. If it cannot be opened, the answer collected so far stays
// unchanged.
bool TJASPMTSObject::BinaryWriteFile(std::string_view mime, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BinaryWrite(mime, std::move(bytes));
  return true;
}

void TJASPMTSObject::Redirect(std::string_view url) {
  status_ = 302;
  AddHeader("Location", url);
  written_ = true;
}

// finished_ is not reset, so clearing after publication does not allow a second one.
void TJASPMTSObject::JResponseClear() {
  status_ = 200;
  contentType_.clear();
  // The headers that made the answer something else go with it; the others
  // (no caching) hold for any answer.
  std::erase_if(headers_, [](const std::string& h) {
    // The "=" in the prefix makes the whole header name match, so a longer name that begins the
    // same way stays.
    return xqel::IStartsWith(h, "Location=") || xqel::IStartsWith(h, "Content-Disposition=");
  });
  text_.clear();
  binary_.reset();
  written_ = false;
}

void TJASPMTSObject::JResponseServerBusy(std::string_view html) {
  status_ = 503;
  contentType_ = "text/html";
  text_ = std::string(html);
  written_ = true;
  JResponseWritten();
}

bool TJASPMTSObject::JResponseContentTypeIsPDF() const { return xqel::IStartsWith(contentType_, "application/pdf"); }

void TJASPMTSObject::JResponseWritten(bool) {
  if (finished_) return;
  // Set before anything is written, so later calls return at once and changes made after this
  // point do not reach the blocks.
  finished_ = true;
  TJSharedMemory_Writing block(JSharedMemoryName_Response(key_));
  if (!contentType_.empty()) block.AttributeAppendValue("PRIVATE_CONTENTTYP", contentType_);
  block.AttributeAppendValue("PRIVATE_STATUS", std::to_string(status_));
  for (std::size_t i = 0; i < headers_.size(); ++i)
    block.AttributeAppendValue("PRIVATE_ADDHEADER" + std::to_string(i + 1), headers_[i]);
  if (binary_) {
    block.AttributeAppendValue("PRIVATE_USEBINARY", "1");
    // The raw bytes are written before WriteToMemory is called on the block that announces them
    // with PRIVATE_USEBINARY.
    JSharedMemoryWriteBytes(JSharedMemoryName_ResponseBinary(key_), *binary_);
  } else {
    block.AttributeAppendValue("PRIVATE_CONTENTTEXT", text_);
  }
  block.WriteToMemory();
}

// A null wrapper removes the entry, and a null server object is ignored. Setting a second wrapper
// for the same object replaces the first.
void xQELServerObject_SetWrapper(TxQELServerObject* serverObject, TJASPMTSObject* wrapper) {
  if (!serverObject) return;
  std::lock_guard lock(g_wrappersMutex);
  if (wrapper) g_wrappers[serverObject] = wrapper;
  else g_wrappers.erase(serverObject);
}

// The lock covers the lookup only. The caller gets a pointer it does not own, usable only as long
// as the wrapper lives.
TJASPMTSObject* xQELServerObject_Wrapper(const TxQELServerObject* serverObject) {
  std::lock_guard lock(g_wrappersMutex);
  auto it = g_wrappers.find(serverObject);
  return it == g_wrappers.end() ? nullptr : it->second;
}

bool xQELGetCookieField(const TxQELApplicationConnection& connection, const std::string& name, std::string& value) {
  // Cleared first, so every false result leaves the value empty.
  value.clear();
  TJASPMTSObject* wrapper = xQELServerObject_Wrapper(connection.Get_xQELServerObject());
  TxQELCustomServerHelper* helper = wrapper ? wrapper->ServerHelper() : nullptr;
  if (!helper) return false;
  std::vector<std::string> lines;
  bool found = false;
  helper->GetCookie(name, &lines, found);
  if (found) value = xqel::Join(lines, "\r\n");
  return found;
}

std::string xQELHTTPEncode(std::string_view s) { return xQELURLEncode(s); }

std::string xQELContentDisposition(std::string_view disposition, std::string_view fileName) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string quoted, encoded;
  for (std::size_t i = 0; i < fileName.size(); ++i) {
    const auto c = static_cast<unsigned char>(fileName[i]);
    // A letter of several bytes becomes one "_" in the quoted name.
    if (c >= 0x80) {
      // Bytes of the form 10xxxxxx continue a letter and add nothing. "é.txt" starts with C3 A9:
      // C3 gives "_", A9 is skipped, and the quoted name is "_.txt" while the encoded one is
      // "%C3%A9.txt".
      if ((c & 0xC0) != 0x80) quoted += '_';
    } else if (c < 0x20 || c == 0x7F) {
      quoted += '_';
    } else {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += static_cast<char>(c);
    }
    // The characters RFC 5987 lets stand in an extended value.
    const bool letterOrDigit = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9');
    if (letterOrDigit || std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return std::string(disposition) + "; filename=\"" + quoted + "\"; filename*=UTF-8''" + encoded;
}

namespace {
const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

// Uses the fixed English names above instead of locale-dependent formatting, because the header's
// date format does not vary with the language.
std::string xQELHTTPDate(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<std::chrono::system_clock::time_point> xQELParseHTTPDate(std::string_view text) {
  std::string t = xqel::Trim(text);
  char day[4] = {}, month[4] = {};
  int d = 0, y = 0, h = 0, mi = 0, s = 0;
  // All seven fields must be read, or the text is refused. The weekday is read only to get past it
  // and does not enter the result.
  if (std::sscanf(t.c_str(), "%3s, %d %3s %d %d:%d:%d", day, &d, month, &y, &h, &mi, &s) != 7) return std::nullopt;
  int m = -1;
  for (int i = 0; i < 12; ++i)
    if (xqel::IEquals(month, kMonths[i])) m = i;
  if (m < 0) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm reads the fields as UTC, matching gmtime_r in xQELHTTPDate; mktime would shift the time
  // by the local zone.
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}
