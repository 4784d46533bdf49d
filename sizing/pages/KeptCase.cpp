#include "sizing/pages/KeptCase.h"

#include <vector>

#include "framework/ApplicationConnection.h"
#include "framework/Clock.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "support/FormPosts.h"
#include "support/ProfileUserHelpers.h"

namespace xqel::sizing {

namespace {

constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kKeyLength = 16;
// The keys a session holds, oldest first; older cases are dropped, so a
// session keeps at most this many (a case is a few kilobytes).
constexpr const char* kKeysVar = "SizingCaseKeys";
constexpr std::size_t kMaxKept = 40;
// A larger post is no form of these pages; it is answered as it came.
constexpr std::size_t kMaxCaseBytes = 64 * 1024;

std::string CaseVar(const std::string& key) { return std::string(kSizingCaseUnit) + "_" + key; }

bool IsKey(std::string_view key) {
  if (key.size() != kKeyLength) return false;
  for (char ch : key)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
  return true;
}

// The posted units as XML text, the case's page on the first line; empty
// when the post is too large to keep.
std::string PostedCase(const TxQELService& service, const TxQELApplicationConnection& c) {
  std::string units;
  for (const auto& unit : c.InputApplicationNode().Children()) {
    // The front end's handles of this request and the key itself are no part of the case.
    const std::string name = unit.Name();
    if (name == "Stream" || name == "BlobInfo" || name == kSizingCaseUnit) continue;
    units += unit.OuterXml();
    if (units.size() > kMaxCaseBytes) return {};
  }
  return service.ServiceName() + "\n" + units;
}

// Stores the case under a new key and drops the session's oldest beyond the
// bound; empty when the session could not take it.
std::string Keep(TxQELService& service, const std::string& value) {
  std::vector<std::string> keys;
  QEL3ProfileUtils::GetSessionVarValuesList(&service, {kKeysVar}, {""}, keys);
  std::vector<std::string> held;
  for (const std::string& k : xqel::Split(keys.empty() ? "" : keys[0], ";"))
    if (IsKey(k)) held.push_back(k);
  const std::string key = xqel::RandomText(kKeyLength, kAlphabet);
  held.push_back(key);
  std::vector<std::string> names = {CaseVar(key)}, values = {value};
  while (held.size() > kMaxKept) {
    names.push_back(CaseVar(held.front()));
    values.emplace_back();
    held.erase(held.begin());
  }
  names.push_back(kKeysVar);
  values.push_back(xqel::Join(held, ";"));
  if (!QEL3ProfileUtils::SetSessionVarValuesList(&service, names, values)) return {};
  return key;
}

// Adds the kept units of the key to the request, after its own units so
// that a unit of the address wins; false when the session holds no case of
// this page under the key.
bool Restore(TxQELService& service, TxQELApplicationConnection& c, const std::string& key) {
  std::vector<std::string> values;
  QEL3ProfileUtils::GetSessionVarValuesList(&service, {CaseVar(key)}, {""}, values);
  const std::string value = values.empty() ? "" : values[0];
  const auto eol = value.find('\n');
  if (eol == std::string::npos || !xqel::IEquals(value.substr(0, eol), service.ServiceName())) return false;
  auto doc = xqel::xml::Parse("<kept>" + value.substr(eol + 1) + "</kept>");
  xqel::xml::Node app = c.InputApplicationNode();
  if (!doc || !app) return false;
  for (const auto& unit : xqel::xml::Root(doc.get()).Children()) app.AppendCopy(unit);
  return true;
}

}  // namespace

bool KeepPostedCase(TxQELService& service, TxQELApplicationConnection& c, std::string& key) {
  key.clear();
  if (QEL3Utils::IsBrowserFormPost(c)) {
    const std::string value = PostedCase(service, c);
    if (value.empty()) return false;
    const std::string kept = Keep(service, value);
    if (kept.empty()) return false;
    QEL3Utils::RedirectToPage(&service, c, {{kSizingCaseUnit, kept}});
    return true;
  }
  const std::string asked = xqel::Trim(c.XML_Read_ApplicationUnitWStr(kSizingCaseUnit));
  if (IsKey(asked) && Restore(service, c, asked)) key = asked;
  return false;
}

}  // namespace xqel::sizing
