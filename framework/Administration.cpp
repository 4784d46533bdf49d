#include "framework/Administration.h"

#include <atomic>
#include <initializer_list>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/TableCache.h"
#include "framework/Text.h"

namespace {

// The kernel entry whose profile and session-variable answers depend on nothing
// but its database's rows; set by the kernel when it registers.
std::atomic<TxQELServiceEntry> g_profileKernel{nullptr};
const char* const kKernelAlias = "xQELKernel";

// Kernel answers that are read from one table only (profile values, session
// variables), kept until the kernel commits that table again or its database is
// replaced. Every page asks for the same few values many times.
struct MemoAnswer {
  std::string values;
  int errCode = 0;
};

xqel::TableCache<MemoAnswer>& Memo() {
  static xqel::TableCache<MemoAnswer> memo(4096);
  return memo;
}

// Where a memo of the kernel's answers is valid: the kernel named is the one
// registered for it. Gives the memo key's start and the table's generation.
bool MemoScope(const TxQELAdminContext& ctx, const char* table, std::string& key, std::uint64_t& generation) {
  TxQELServiceEntry entry = g_profileKernel.load();
  if (!entry) return false;
  const std::string kernel = ctx.KernelService.empty() ? std::string("QEL3KERNELV1") : ctx.KernelService;
  if (xqel::FindServiceEntry(kernel) != entry) return false;
  const std::string file = xqel::AliasResolve(kKernelAlias).path;
  generation = xqel::TableGeneration(file, table);
  key = file + '\x1f' + table;
  return true;
}

std::string MemoKey(std::string key, std::initializer_list<const std::string*> parts) {
  for (const std::string* p : parts) key += '\x1f' + *p;
  return key;
}

}  // namespace

void xQELAdministration_SetProfileKernel(TxQELServiceEntry entry) { g_profileKernel.store(entry); }

TxQELAdminContext xQELAdminContextOf(TxQELService& service) {
  TxQELAdminContext ctx;
  ctx.Caller = service.ServiceName();
  ctx.ServerObject = service.Get_xQELServerObject();
  ctx.KernelService = service.GetAdministration().xQELKernelService;
  ctx.Master = &service.GetApplicationConnection();
  return ctx;
}

bool xQELAdministration_Execute(const TxQELAdminContext& ctx, std::string_view command, const TxQELNameValues& units,
                                TxQELApplicationConnection& answer) {
  return xQELAdministration_Execute(ctx, command, units, answer, nullptr);
}

bool xQELAdministration_Execute(const TxQELAdminContext& ctx, std::string_view command, const TxQELNameValues& units,
                                TxQELApplicationConnection& answer,
                                const std::function<void(TxQELApplicationConnection&)>& writeMore) {
  if (ctx.Master) answer.CopyContextFrom(*ctx.Master);
  if (ctx.ServerObject) answer.Set_xQELServerObject(ctx.ServerObject);
  answer.Set_xQELSender(ctx.Caller);
  answer.Set_xQELReceiver(ctx.KernelService.empty() ? std::string("QEL3KERNELV1") : ctx.KernelService);
  answer.Set_xQELAction(0);
  answer.XML_Write_DocumentStart();
  answer.XML_Write_ApplicationUnitWStr("GlobalServiceRequest", command);
  for (const auto& [n, v] : units) answer.XML_Write_ApplicationUnitWStr(n, v);
  if (writeMore) writeMore(answer);
  return answer.XML_Execute();
}

int xQELAdministration_ErrCode(const TxQELApplicationConnection& a, bool ok) {
  if (!ok) return -5;
  return static_cast<int>(a.XML_Read_ApplicationUnitInt("ProfileErrCode", 0));
}

void xQELAdministration_GetProfileValues(const TxQELAdminContext& ctx, const std::string& profileIds,
                                         const std::string& names, std::string& values, const std::string& defaults,
                                         const std::string& separator, int& errCode) {
  std::string key;
  std::uint64_t generation = 0;
  const bool memo = MemoScope(ctx, "U_PROFILE", key, generation);
  if (memo) {
    key = MemoKey(std::move(key), {&profileIds, &names, &defaults, &separator});
    MemoAnswer a;
    if (Memo().Find(key, generation, a)) {
      values = a.values;
      errCode = a.errCode;
      return;
    }
  }
  TxQELApplicationConnection a;
  bool ok = xQELAdministration_Execute(ctx, "GetProfileValues",
                                       {{"ProfileIDs", profileIds},
                                        {"ProfileKeys", names},
                                        {"ProfileDefaults", defaults},
                                        {"ProfileSeparator", separator}},
                                       a);
  errCode = xQELAdministration_ErrCode(a, ok);
  values = ok ? a.XML_Read_ApplicationUnitWStr("ProfileValues") : defaults;
  if (memo && ok) Memo().Keep(key, generation, {values, errCode});
}

void xQELAdministration_SetProfileValues(const TxQELAdminContext& ctx, const std::string& profileIds,
                                         const std::string& names, const std::string& values,
                                         const std::string& separator, int& errCode) {
  TxQELApplicationConnection a;
  bool ok = xQELAdministration_Execute(ctx, "SetProfileValues",
                                       {{"ProfileIDs", profileIds},
                                        {"ProfileKeys", names},
                                        {"ProfileValues", values},
                                        {"ProfileSeparator", separator}},
                                       a);
  errCode = xQELAdministration_ErrCode(a, ok);
}

void xQELAdministration_GetSessionVarValues(const TxQELAdminContext& ctx, const std::string& sessionId,
                                            const std::string& names, std::string& values,
                                            const std::string& defaults, const std::string& separator) {
  std::string key;
  std::uint64_t generation = 0;
  const bool memo = MemoScope(ctx, "S_SESSIONVAR", key, generation);
  if (memo) {
    key = MemoKey(std::move(key), {&sessionId, &names, &defaults, &separator});
    MemoAnswer a;
    if (Memo().Find(key, generation, a)) {
      values = a.values;
      return;
    }
  }
  TxQELApplicationConnection a;
  bool ok = xQELAdministration_Execute(ctx, "GetSessionVarValues",
                                       {{"SessionID", sessionId},
                                        {"SessionVarKeys", names},
                                        {"SessionVarDefaults", defaults},
                                        {"SessionVarSeparator", separator}},
                                       a);
  values = ok ? a.XML_Read_ApplicationUnitWStr("SessionVarValues") : defaults;
  if (memo && ok) Memo().Keep(key, generation, {values, 0});
}

void xQELAdministration_SetSessionVarValues(const TxQELAdminContext& ctx, const std::string& sessionId,
                                            const std::string& names, const std::string& values,
                                            const std::string& separator, bool) {
  TxQELApplicationConnection a;
  xQELAdministration_Execute(ctx, "SetSessionVarValues",
                             {{"SessionID", sessionId},
                              {"SessionVarKeys", names},
                              {"SessionVarValues", values},
                              {"SessionVarSeparator", separator}},
                             a);
}
