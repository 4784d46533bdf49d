#include "support/FormPosts.h"

#include <deque>
#include <exception>
#include <map>
#include <mutex>

#include "framework/Administration.h"
#include "framework/AdministrationOps.h"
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
// The results a session's posts kept, each under a key of its own, so that
// every post's page shows what that post did (one form sent from several
// tabs): the keys, oldest first, and per key "<page>;<token of its
// form>;<1 when the post's change stands>" and the units kept.
constexpr const char* kResultsVar = "PostResults";
std::string ResultVar(const std::string& key) { return "PostResult_" + key; }
std::string UnitsVar(const std::string& key) { return "PostResultUnits_" + key; }
// Enough for the tabs of one user; older results leave the session.
constexpr std::size_t kKeptPerSession = 8;

struct TKeptResult {
  std::string Key, Page, Units;
  int Token = 0;
  bool ChangeStands = false;
};

TKeptResult ParseKept(const std::string& key, const std::string& value, const std::string& units) {
  TKeptResult kept;
  const std::vector<std::string> parts = xqel::Split(value, ";");
  if (value.empty() || parts.empty()) return kept;
  kept.Key = key;
  kept.Page = parts[0];
  kept.Token = parts.size() > 1 ? static_cast<int>(xqel::StrToIntDef(parts[1], 0)) : 0;
  kept.ChangeStands = parts.size() > 2 && parts[2] == "1";
  kept.Units = units;
  return kept;
}

// Post results the session's variables could not take (a full disk, the
// kernel's database held) are kept in the process, so the page the redirect
// leads to still tells what the post did: a few per session, a few hundred
// sessions at most.
struct TKeptInProcess {
  std::string key, value, units;
};
std::mutex g_keptMutex;
std::map<std::string, std::deque<TKeptInProcess>> g_kept;  // by session id
constexpr std::size_t kMaxKeptInProcess = 256;

void KeepInProcess(const std::string& session, const std::string& key, std::string value, std::string units) {
  std::lock_guard lock(g_keptMutex);
  if (g_kept.size() >= kMaxKeptInProcess && !g_kept.count(session)) g_kept.erase(g_kept.begin());
  auto& list = g_kept[session];
  list.push_back({key, std::move(value), std::move(units)});
  while (list.size() > kKeptPerSession) list.pop_front();
}

// The keys of the session's kept results, oldest first.
std::vector<std::string> KeptKeys(const TxQELAdminContext& ctx, const std::string& session) {
  std::vector<std::string> values;
  xQELAdministration_GetSessionVarValuesList(ctx, session, {kResultsVar}, values, {""});
  std::vector<std::string> keys;
  if (!values.empty())
    for (auto& k : xqel::Split(values[0], ";"))
      if (!k.empty()) keys.push_back(k);
  std::lock_guard lock(g_keptMutex);
  if (auto it = g_kept.find(session); it != g_kept.end())
    for (const auto& kept : it->second) keys.push_back(kept.key);
  return keys;
}

// The kept results of the keys, in their order (those not found left out).
std::vector<TKeptResult> ReadKeptResults(const TxQELAdminContext& ctx, const std::string& session,
                                         const std::vector<std::string>& keys) {
  std::vector<TKeptResult> found;
  if (keys.empty() || session.empty()) return found;
  std::vector<std::string> names, defaults, values;
  for (const auto& key : keys) {
    names.push_back(ResultVar(key));
    names.push_back(UnitsVar(key));
  }
  defaults.resize(names.size());
  xQELAdministration_GetSessionVarValuesList(ctx, session, names, values, defaults);
  values.resize(names.size());
  std::lock_guard lock(g_keptMutex);
  const auto inProcess = g_kept.find(session);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    TKeptResult kept = ParseKept(keys[i], values[2 * i], values[2 * i + 1]);
    if (inProcess != g_kept.end())
      for (const auto& k : inProcess->second)
        if (k.key == keys[i]) kept = ParseKept(k.key, k.value, k.units);
    if (!kept.Key.empty()) found.push_back(std::move(kept));
  }
  return found;
}

TKeptResult ReadKeptResult(const TxQELAdminContext& ctx, const std::string& session, const std::string& key) {
  auto found = ReadKeptResults(ctx, session, {key});
  return found.empty() ? TKeptResult() : found.front();
}

// Keeps units as the result of this post of the page's form of the token
// (in the process while the session cannot take them); answers the key
// that names it.
std::string KeepResult(TxQELService* service, const std::string& page, int token, const std::string& units,
                       bool changeStands) {
  const std::string key = xqel::RandomText(12, "abcdefghijklmnopqrstuvwxyz0123456789");
  const std::string value = page + ";" + std::to_string(token) + ";" + (changeStands ? "1" : "0");
  const std::string& session = service->Get_xQELSessionID();
  std::lock_guard lock(QEL3Utils::SessionValuesLock(service));
  std::vector<std::string> stored;
  QEL3ProfileUtils::GetSessionVarValuesList(service, {kResultsVar}, {""}, stored);
  std::vector<std::string> keys;
  if (!stored.empty())
    for (auto& k : xqel::Split(stored[0], ";"))
      if (!k.empty()) keys.push_back(k);
  keys.push_back(key);
  std::vector<std::string> names = {kResultsVar, ResultVar(key), UnitsVar(key)}, values = {"", value, units};
  // The oldest results leave with the same write.
  while (keys.size() > kKeptPerSession) {
    names.push_back(ResultVar(keys.front()));
    names.push_back(UnitsVar(keys.front()));
    values.insert(values.end(), {"", ""});
    keys.erase(keys.begin());
  }
  values[0] = xqel::Join(keys, ";");
  if (!QEL3ProfileUtils::SetSessionVarValuesList(service, names, values)) KeepInProcess(session, key, value, units);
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

void TFormMark::Done() {
  done_ = true;
  xqel::NoteRunChangeStored();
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
  const std::string key = KeepResult(service, page, RequestToken(c), keptUnits, xqel::RunChangeStored());
  KeepBudgetLeft(key);
  Redirect(page, c, parameters, key);
}

void RedirectAfterRepost(TxQELService* service, TxQELApplicationConnection& c, const TPageAddressParameters& parameters) {
  if (!BrowserPageRequest(c)) return;
  // A form whose token is no longer in the list was sent before or is too
  // old; either way its change was refused, and the page must say so rather
  // than look like a success. The same form's first answer is shown with it.
  const int token = RequestToken(c);
  std::string units;
  if (token != 0) {
    const TxQELAdminContext ctx = xQELAdminContextOf(*service);
    const std::string& session = service->Get_xQELSessionID();
    for (const TKeptResult& kept : ReadKeptResults(ctx, session, KeptKeys(ctx, session)))
      if (kept.Token == token && xqel::IEquals(kept.Page, service->ServiceName())) {
        units = kept.Units;
        break;
      }
  }
  const std::string refused = ProblemElement(kRepostRefusedKey);
  if (units.find(refused) == std::string::npos) units += refused;
  Redirect(service->ServiceName(), c, parameters, KeepResult(service, service->ServiceName(), token, units, false));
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
  Redirect(pageService, c, parameters, KeepResult(service, pageService, 0, ProblemElement(key), false));
  return true;
}

bool WriteKeptPostResult(TxQELService* service, TxQELApplicationConnection& c, std::vector<std::string>* keys) {
  const std::string key = c.XML_Read_ApplicationUnitWStr("PostResult");
  if (key.empty()) return false;
  const TKeptResult kept = ReadKeptResult(xQELAdminContextOf(*service), service->Get_xQELSessionID(), key);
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

bool PostResultOfStoredChange(const TxQELAdminContext& ctx, const std::string& sessionId, const std::string& key,
                              const std::string& page) {
  if (key.empty() || sessionId.empty()) return false;
  const TKeptResult kept = ReadKeptResult(ctx, sessionId, key);
  return kept.Key == key && kept.ChangeStands && xqel::IEquals(kept.Page, page);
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
