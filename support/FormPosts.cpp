#include "support/FormPosts.h"

#include <exception>
#include <map>
#include <mutex>

#include "framework/ApplicationConnection.h"
#include "framework/Clock.h"
#include "framework/DatabaseBusy.h"
#include "framework/RequestWrapper.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "support/OutsideWaits.h"
#include "support/ProfileUserHelpers.h"
#include "support/RequestScope.h"
#include "support/Translation.h"

namespace QEL3Utils {

namespace {

// The application type of requests of the page front end.
constexpr int kPageFrontEnd = 2;
// The last post result of a session: "<key>;<page>;<token of its form>" and
// the units kept.
constexpr const char* kResultVar = "PostResult";
constexpr const char* kResultUnitsVar = "PostResultUnits";

struct TKeptResult {
  std::string Key, Page, Units;
  int Token = 0;
};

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

TKeptResult ReadKeptResult(TxQELService* service) {
  std::vector<std::string> values;
  QEL3ProfileUtils::GetSessionVarValuesList(service, {kResultVar, kResultUnitsVar}, {"", ""}, values);
  values.resize(2);
  {
    std::lock_guard lock(g_keptMutex);
    auto it = g_kept.find(service->Get_xQELSessionID());
    if (it != g_kept.end()) values = {it->second.value, it->second.units};
  }
  TKeptResult kept;
  const std::vector<std::string> parts = xqel::Split(values[0], ";");
  if (parts.size() < 2) return kept;
  kept.Key = parts[0];
  kept.Page = parts[1];
  kept.Token = parts.size() > 2 ? static_cast<int>(xqel::StrToIntDef(parts[2], 0)) : 0;
  kept.Units = values[1];
  return kept;
}

// Keeps units as the session's last post result of this page's form of the
// token (in the process while the session cannot take them); answers the key
// that names it.
std::string KeepResult(TxQELService* service, const std::string& page, int token, const std::string& units) {
  const std::string key = xqel::RandomText(12, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
  const std::string value = key + ";" + page + ";" + std::to_string(token);
  if (QEL3ProfileUtils::SetSessionVarValuesList(service, {kResultVar, kResultUnitsVar}, {value, units})) {
    std::lock_guard lock(g_keptMutex);
    g_kept.erase(service->Get_xQELSessionID());
  } else {
    KeepInProcess(service->Get_xQELSessionID(), value, units);
  }
  return key;
}

// What a post left of its page run's budget for outside waits, by the key of
// its kept result: the page the redirect leads to gets no more, so that the
// post and that page (an add and the header's count) wait one budget in all.
// Taken by the first page that shows the result; a few hundred at most.
std::mutex g_budgetMutex;
std::map<std::string, long> g_budgetLeft;

void KeepBudgetLeft(const std::string& key) {
  const auto left = xqel::outside::BudgetLeftMs();
  if (!left) return;
  std::lock_guard lock(g_budgetMutex);
  if (g_budgetLeft.size() >= kMaxKeptInProcess) g_budgetLeft.erase(g_budgetLeft.begin());
  g_budgetLeft[key] = *left;
}

void TakeBudgetLeft(const std::string& key) {
  long left;
  {
    std::lock_guard lock(g_budgetMutex);
    auto it = g_budgetLeft.find(key);
    if (it == g_budgetLeft.end()) return;
    left = it->second;
    g_budgetLeft.erase(it);
  }
  xqel::outside::LimitBudget(left);
}

int RequestToken(const TxQELApplicationConnection& c) {
  return static_cast<int>(c.XML_Read_ApplicationUnitInt("RepostToken", 0));
}

// A problem message of a text key, as the element the pages show.
std::string ProblemElement(std::string_view key) {
  return "<MsgToUser Image=\"problem_symbol\" Color=\"1\" Name=\"" + xqel::HtmlEscape(key) + "\"/>";
}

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

// The entry page of the request (the last step of its path), relative to it.
std::string EntryPage(const TJASPMTSObject& w) {
  std::string entry = w.ServerVariable("PATH_INFO");
  entry = entry.substr(entry.find_last_of('/') + 1);
  if (entry.size() <= 4 || !xqel::IEquals(std::string_view(entry).substr(entry.size() - 4), ".asp")) entry = "xQEL.asp";
  return xQELURLEncode(entry);
}

// The page's address relative to the page that was posted: the same entry
// page, this service and the parameters.
std::string PageAddress(const std::string& page, const TJASPMTSObject& w, const TPageAddressParameters& parameters) {
  std::string address = EntryPage(w) + "?xR=" + xQELURLEncode(page);
  for (const auto& [name, value] : parameters)
    if (!value.empty()) address += "&" + xQELURLEncode(name) + "=" + xQELURLEncode(value);
  return address;
}

void Redirect(const std::string& page, TxQELApplicationConnection& c, TPageAddressParameters parameters,
              const std::string& key) {
  TJASPMTSObject* w = BrowserPageRequest(c);
  if (!w) return;
  if (!key.empty()) parameters.emplace_back("PostResult", key);
  w->Redirect(PageAddress(page, *w, parameters));
}

}  // namespace

bool IsBrowserFormPost(const TxQELApplicationConnection& c) { return IsMethod(c, "POST"); }

bool IsBrowserGet(const TxQELApplicationConnection& c) { return IsMethod(c, "GET"); }

TFormMark::TFormMark(TxQELService* service, const TxQELApplicationConnection& c)
    : service_(service),
      token_(RequestToken(c)),
      sentBefore_(!ConsumeRepostToken(service, token_)),
      exceptions_(std::uncaught_exceptions()) {}

TFormMark::~TFormMark() {
  if (sentBefore_ || done_) return;
  if (!failed_ && std::uncaught_exceptions() == exceptions_ && !xqel::DatabaseRefusedInRun()) return;
  try {
    GiveBackRepostToken(service_, token_);
  } catch (...) {
    // Kept in the process already when the session could not take it.
  }
}

void WriteRepostToken(TxQELService* service, TxQELApplicationConnection& c) {
  c.XML_Write_ApplicationUnitInt("RepostToken", NewRepostToken(service));
}

void WriteRepostRefused(TxQELApplicationConnection& c) {
  WriteMsgToUser(c, "problem_symbol", "1", kRepostRefusedKey);
}

void RedirectToPage(TxQELService* service, TxQELApplicationConnection& c, const TPageAddressParameters& parameters) {
  Redirect(service->ServiceName(), c, parameters, "");
}

void RedirectAfterPost(TxQELService* service, TxQELApplicationConnection& c, const TPageAddressParameters& parameters,
                       const std::string& keptUnits) {
  if (!BrowserPageRequest(c)) return;
  const std::string& page = service->ServiceName();
  const std::string key = KeepResult(service, page, RequestToken(c), keptUnits);
  KeepBudgetLeft(key);
  Redirect(page, c, parameters, key);
}

void RedirectAfterRepost(TxQELService* service, TxQELApplicationConnection& c, const TPageAddressParameters& parameters) {
  if (!BrowserPageRequest(c)) return;
  // A form whose token is no longer in the list was sent before or is too
  // old; either way its change was refused, and the page must say so rather
  // than look like a success. The same form's first answer is shown with it.
  const int token = RequestToken(c);
  const TKeptResult kept = ReadKeptResult(service);
  std::string units;
  if (token != 0 && kept.Token == token && xqel::IEquals(kept.Page, service->ServiceName())) units = kept.Units;
  const std::string refused = ProblemElement(kRepostRefusedKey);
  if (units.find(refused) == std::string::npos) units += refused;
  Redirect(service->ServiceName(), c, parameters, KeepResult(service, service->ServiceName(), token, units));
}

bool RedirectToOtherPage(TxQELApplicationConnection& c, const std::string& pageService,
                         const TPageAddressParameters& parameters) {
  if (!BrowserPageRequest(c)) return false;
  Redirect(pageService, c, parameters, "");
  return true;
}

bool RedirectToPageWithProblem(TxQELService* service, TxQELApplicationConnection& c, const std::string& pageService,
                               const TPageAddressParameters& parameters, const std::string& key) {
  if (!BrowserPageRequest(c)) return false;
  Redirect(pageService, c, parameters, KeepResult(service, pageService, 0, ProblemElement(key)));
  return true;
}

bool WriteKeptPostResult(TxQELService* service, TxQELApplicationConnection& c, std::vector<std::string>* keys) {
  const std::string key = c.XML_Read_ApplicationUnitWStr("PostResult");
  if (key.empty()) return false;
  const TKeptResult kept = ReadKeptResult(service);
  if (kept.Key != key || !xqel::IEquals(kept.Page, service->ServiceName())) return false;
  TakeBudgetLeft(key);
  if (kept.Units.empty()) return true;
  if (!c.XML_Write_Raw(kept.Units)) return false;
  std::string named;
  if (auto doc = xqel::xml::Parse("<kept>" + kept.Units + "</kept>"))
    for (const auto& message : xqel::xml::Root(doc.get()).Children("MsgToUser"))
      if (message.HasAttr("Name")) {
        if (keys) keys->push_back(message.Attr("Name"));
        named += message.Attr("Name") + ";";
      }
  if (!keys && !named.empty()) WriteTranslations(service, c, named, ';', "PROGRAM", service->Get_xQELLanguage());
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
