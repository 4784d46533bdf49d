#include "support/FormPosts.h"

#include <map>
#include <mutex>

#include "framework/ApplicationConnection.h"
#include "framework/Clock.h"
#include "framework/RequestWrapper.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "support/ProfileUserHelpers.h"
#include "support/RequestScope.h"

namespace QEL3Utils {

namespace {

// The application type of requests of the page front end.
constexpr int kPageFrontEnd = 2;
// The last post result of a session: "<key>;<page>" and the units kept.
constexpr const char* kResultVar = "PostResult";
constexpr const char* kResultUnitsVar = "PostResultUnits";

std::string Parameter(const TJASPMTSObject& w, std::string_view name) {
  for (const auto* fields : {&w.FormFields(), &w.QueryFields()})
    for (const auto& [key, value] : *fields)
      if (key == name) return value;
  return {};
}

// The wrapper of a browser's request for the page it names: the top-level
// call of the page front end whose answer is still to be written as a page.
TJASPMTSObject* BrowserPageRequest(const TxQELApplicationConnection& c) {
  if (c.Get_xQELApplicationType() != kPageFrontEnd || xqel::StrToIntDef(c.Get_xQELCallLevel(), 0) != 0) return nullptr;
  TJASPMTSObject* w = xQELServerObject_Wrapper(c.Get_xQELServerObject());
  if (!w || w->JResponseIsWritten()) return nullptr;
  // A caller that asked for the answer document itself, or for it as a file.
  for (const char* name : {"xQEL_NoHTMLTransformation", "xQEL_ResponseAsFile"})
    if (!xqel::Trim(Parameter(*w, name)).empty()) return nullptr;
  return w;
}

bool IsMethod(const TxQELApplicationConnection& c, std::string_view method) {
  TJASPMTSObject* w = BrowserPageRequest(c);
  return w && xqel::IEquals(w->ServerVariable("REQUEST_METHOD"), method);
}

// The page's address relative to the page that was posted: the same entry
// page (its last path step), this service and the parameters.
std::string PageAddress(TxQELService* service, const TJASPMTSObject& w, const TPageAddressParameters& parameters) {
  std::string entry = w.ServerVariable("PATH_INFO");
  entry = entry.substr(entry.find_last_of('/') + 1);
  if (entry.size() <= 4 || !xqel::IEquals(std::string_view(entry).substr(entry.size() - 4), ".asp")) entry = "xQEL.asp";
  std::string address = xQELURLEncode(entry) + "?xR=" + xQELURLEncode(service->ServiceName());
  for (const auto& [name, value] : parameters)
    if (!value.empty()) address += "&" + xQELURLEncode(name) + "=" + xQELURLEncode(value);
  return address;
}

// A post result the session's variables could not take (a full disk) is kept
// in the process, so the page the redirect leads to still tells what the post
// did; one per session, a few hundred sessions at most.
struct TKeptInProcess {
  std::string value, units;
};
std::mutex g_keptMutex;
std::map<std::string, TKeptInProcess> g_kept;  // by session id
constexpr std::size_t kMaxKeptInProcess = 256;

void KeepInProcess(const std::string& session, std::string value, std::string units) {
  std::lock_guard lock(g_keptMutex);
  if (g_kept.size() >= kMaxKeptInProcess && !g_kept.count(session)) g_kept.erase(g_kept.begin());
  g_kept[session] = {std::move(value), std::move(units)};
}

// The session's last post result: "<key>;<page>" and its units.
std::vector<std::string> KeptResult(TxQELService* service) {
  std::vector<std::string> values;
  QEL3ProfileUtils::GetSessionVarValuesList(service, {kResultVar, kResultUnitsVar}, {"", ""}, values);
  values.resize(2);
  std::lock_guard lock(g_keptMutex);
  auto it = g_kept.find(service->Get_xQELSessionID());
  if (it != g_kept.end()) values = {it->second.value, it->second.units};
  return values;
}

void Redirect(TxQELService* service, TxQELApplicationConnection& c, TPageAddressParameters parameters,
              const std::string& key) {
  TJASPMTSObject* w = BrowserPageRequest(c);
  if (!w) return;
  if (!key.empty()) parameters.emplace_back("PostResult", key);
  w->Redirect(PageAddress(service, *w, parameters));
}

}  // namespace

bool IsBrowserFormPost(const TxQELApplicationConnection& c) { return IsMethod(c, "POST"); }

bool IsBrowserGet(const TxQELApplicationConnection& c) { return IsMethod(c, "GET"); }

bool ConsumeRequestRepostToken(TxQELService* service, const TxQELApplicationConnection& c) {
  return ConsumeRepostToken(service, static_cast<int>(c.XML_Read_ApplicationUnitInt("RepostToken", 0)));
}

void WriteRepostToken(TxQELService* service, TxQELApplicationConnection& c) {
  c.XML_Write_ApplicationUnitInt("RepostToken", NewRepostToken(service));
}

void RedirectToPage(TxQELService* service, TxQELApplicationConnection& c, const TPageAddressParameters& parameters) {
  Redirect(service, c, parameters, "");
}

void RedirectAfterPost(TxQELService* service, TxQELApplicationConnection& c, const TPageAddressParameters& parameters,
                       const std::string& keptUnits) {
  if (!BrowserPageRequest(c)) return;
  const std::string key = xqel::RandomText(12, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
  const std::string value = key + ";" + service->ServiceName();
  if (QEL3ProfileUtils::SetSessionVarValuesList(service, {kResultVar, kResultUnitsVar}, {value, keptUnits})) {
    std::lock_guard lock(g_keptMutex);
    g_kept.erase(service->Get_xQELSessionID());
  } else {
    KeepInProcess(service->Get_xQELSessionID(), value, keptUnits);
  }
  Redirect(service, c, parameters, key);
}

void RedirectAfterRepost(TxQELService* service, TxQELApplicationConnection& c, const TPageAddressParameters& parameters) {
  if (!BrowserPageRequest(c)) return;
  const std::string kept = KeptResult(service)[0];
  const auto split = kept.find(';');
  const bool own = split != std::string::npos && xqel::IEquals(kept.substr(split + 1), service->ServiceName());
  // "0" names no kept result: the page shows itself without one.
  Redirect(service, c, parameters, own ? kept.substr(0, split) : std::string("0"));
}

bool WriteKeptPostResult(TxQELService* service, TxQELApplicationConnection& c, std::vector<std::string>* keys) {
  const std::string key = c.XML_Read_ApplicationUnitWStr("PostResult");
  if (key.empty()) return false;
  const std::vector<std::string> values = KeptResult(service);
  const auto split = values[0].find(';');
  if (split == std::string::npos || values[0].substr(0, split) != key ||
      !xqel::IEquals(values[0].substr(split + 1), service->ServiceName()))
    return false;
  if (!values[1].empty() && !c.XML_Write_Raw(values[1])) return false;
  if (keys && !values[1].empty()) {
    if (auto doc = xqel::xml::Parse("<kept>" + values[1] + "</kept>"))
      for (const auto& message : xqel::xml::Root(doc.get()).Children("MsgToUser"))
        if (message.HasAttr("Name")) keys->push_back(message.Attr("Name"));
  }
  return true;
}

std::string AnswerUnits(TxQELApplicationConnection& c, std::initializer_list<std::string_view> names) {
  std::string xml;
  for (const auto& unit : c.OutputApplicationNode().Children()) {
    bool wanted = names.size() == 0;
    for (std::string_view name : names) wanted = wanted || unit.Name() == name;
    if (wanted) xml += unit.OuterXml();
  }
  return xml;
}

}  // namespace QEL3Utils
