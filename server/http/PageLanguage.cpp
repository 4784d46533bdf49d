#include "server/http/PageLanguage.h"

#include <algorithm>
#include <cstdlib>

#include "framework/Text.h"
#include "server/http/HttpRecords.h"
#include "server/http/RequestHost.h"

namespace {

// The weight of one Accept-Language entry's parameters ("q=0.8"); 1 without.
double Weight(std::string_view parameters) {
  for (const auto& p : xqel::Split(parameters, ";")) {
    std::string t = xqel::Trim(p);
    if (t.size() < 2 || (t[0] != 'q' && t[0] != 'Q') || t[1] != '=') continue;
    char* end = nullptr;
    std::string value = t.substr(2);
    double w = std::strtod(value.c_str(), &end);
    return end && *end == '\0' && w >= 0 && w <= 1 ? w : 0;
  }
  return 1;
}

}  // namespace

std::vector<std::string> xQELAcceptedLanguages(std::string_view acceptLanguage) {
  struct Entry {
    std::string tag;
    double weight;
  };
  std::vector<Entry> entries;
  // A browser names a handful; a longer list is no browser's.
  for (const auto& item : xqel::Split(acceptLanguage, ",")) {
    if (entries.size() >= 32) break;
    std::size_t semi = item.find(';');
    std::string range = xqel::Trim(std::string_view(item).substr(0, semi));
    std::string primary = xqel::AsciiUpper(range.substr(0, range.find('-')));
    // Only letters name a message table.
    if (primary.empty() || primary.size() > 8 ||
        !std::all_of(primary.begin(), primary.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
      continue;
    double weight = semi == std::string::npos ? 1 : Weight(std::string_view(item).substr(semi + 1));
    if (weight <= 0) continue;
    entries.push_back({primary, weight});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.weight > b.weight; });
  std::vector<std::string> tags;
  for (auto& e : entries)
    if (std::find(tags.begin(), tags.end(), e.tag) == tags.end()) tags.push_back(std::move(e.tag));
  return tags;
}

const std::string& xQELPageLanguage(THTTPRequestInfo& request, const TxQELRequestHost& host) {
  if (request.PageLanguage) return *request.PageLanguage;
  std::string language;
  if (host.SessionLanguage) {
    if (std::string session = request.SessionCookie(); !session.empty()) language = host.SessionLanguage(session);
  }
  if (language.empty() && host.HasLanguage) {
    for (const auto& tag : xQELAcceptedLanguages(request.Header("Accept-Language"))) {
      if (host.HasLanguage(tag)) {
        language = tag;
        break;
      }
    }
  }
  if (language.empty()) language = host.DefaultLanguage;
  request.PageLanguage = std::move(language);
  return *request.PageLanguage;
}

std::string xQELPageText(const TxQELRequestHost& host, THTTPRequestInfo* request, const std::string& key,
                         const std::string& english) {
  std::string text;
  if (host.MessageText && !key.empty())
    text = host.MessageText(key, request ? xQELPageLanguage(*request, host) : std::string());
  if (!text.empty() && text != key) return text;
  if (!english.empty() || key.empty()) return english;
  static const std::pair<const char*, const char*> kEnglish[] = {
      {"MSG_ERRORPAGE_TITLE", "Error"},
      {"MSG_ERRORPAGE_BACK", "Back"},
      {"MSG_ERRORPAGE_START", "Start page"},
      {"MSG_ERRORPAGE_FILE", "File:"},
      {"MSG_ERRORPAGE_CROSSSITE", "A page of another site may not send requests to the catalog."},
      {"MSG_ERRORPAGE_FOREIGNHOST", "The catalog answers only requests addressed to this computer."},
  };
  for (const auto& [k, v] : kEnglish)
    if (key == k) return v;
  return key;
}
