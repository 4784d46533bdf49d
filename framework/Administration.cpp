/*
 * Carries administration commands from a service to the kernel and reads back the answer. The
 * operations go through xQELAdministration_Execute, which equips a connection with the caller's
 * context, writes the command and its units and runs it. Reading profile values or session
 * variables first consults a shared memo and keeps successful answers there. The setters do not
 * touch the memo; kept answers are tied to the generation of their table instead. Names, values
 * and defaults travel as lists joined by the separator that is sent along.
 */
#include "framework/Administration.h"

#include <atomic>
#include <initializer_list>

#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/TableCache.h"
#include "framework/Text.h"

namespace {

// The kernel entry whose profile and session-variable answers depend on nothing
// but its database's rows; set by the kernel when it registers.
std::atomic<TxQELServiceEntry> g_profileKernel{nullptr};
// Resolved to the path of the database whose table generations date the kept answers.
const char* const kKernelAlias = "xQELKernel";

// Kernel answers that are read from one table only (profile values, session
// variables), kept until the kernel commits that table again or its database is
// replaced. Every page asks for the same few values many times.
struct MemoAnswer {
  std::string values;
  int errCode = 0;
};

xqel::TableCache<MemoAnswer>& Memo() {
  // One memo for the whole process, created on first use and shared by both kinds of answers; the
  // table name in the key keeps them apart.
  static xqel::TableCache<MemoAnswer> memo(4096);
  return memo;
}

// Where a kernel answer read from table for these request values is kept. Not
// valid unless the kernel named is the one registered for the memo.
struct MemoSlot {
  bool valid = false;
  std::string key;
  std::uint64_t generation = 0;
};

// Builds the key from everything that shapes the answer, defaults and separator included. An
// invalid slot makes the caller ask the kernel and keep nothing.
MemoSlot MemoSlotOf(const TxQELAdminContext& ctx, const char* table, std::initializer_list<const std::string*> parts) {
  MemoSlot slot;
  TxQELServiceEntry entry = g_profileKernel.load();
  const std::string kernel = ctx.KernelService.empty() ? std::string("QEL3KERNELV1") : ctx.KernelService;
  if (!entry || xqel::FindServiceEntry(kernel) != entry) return slot;
  const std::string file = xqel::AliasResolve(kKernelAlias).path;
  slot.valid = true;
  // Taken before the kernel is asked. If the table is committed meanwhile, the answer is kept
  // under the older number and not passed off as current.
  slot.generation = xqel::TableGeneration(file, table);
  slot.key = file + '\x1f' + table;
  // The control character marks where one part ends, so "ab" with "c" and "a" with "bc" give
  // different keys.
  for (const std::string* p : parts) slot.key += '\x1f' + *p;
  return slot;
}

}  // namespace

void xQELAdministration_SetProfileKernel(TxQELServiceEntry entry) { g_profileKernel.store(entry); }

TxQELAdminContext xQELAdminContextOf(TxQELService& service) {
  TxQELAdminContext ctx;
  ctx.Caller = service.ServiceName();
  ctx.ServerObject = service.Get_xQELServerObject();
  ctx.KernelService = service.GetAdministration().xQELKernelService;
  // A plain pointer into the service, so the context must not outlive it.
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
  // The context is copied first so that sender, receiver and action set below replace the copied
  // ones.
  if (ctx.Master) answer.CopyContextFrom(*ctx.Master);
  if (ctx.ServerObject) answer.Set_xQELServerObject(ctx.ServerObject);
  answer.Set_xQELSender(ctx.Caller);
  answer.Set_xQELReceiver(ctx.KernelService.empty() ? std::string("QEL3KERNELV1") : ctx.KernelService);
  answer.Set_xQELAction(0);
  answer.XML_Write_DocumentStart();
  answer.XML_Write_ApplicationUnitWStr("GlobalServiceRequest", command);
  for (const auto& [n, v] : units) answer.XML_Write_ApplicationUnitWStr(n, v);
  // Runs after the plain units and before the request is sent, while the document is still open
  // for writing.
  if (writeMore) writeMore(answer);
  return answer.XML_Execute();
}

// A failed call has no usable ProfileErrCode, so the connection's own error is translated: disk
// full gives -6, database busy -7, anything else -5. In a successful answer a missing
// ProfileErrCode counts as 0.
int xQELAdministration_ErrCode(const TxQELApplicationConnection& a, bool ok) {
  if (!ok) {
    if (a.Get_Err().Code == xqel::kErrDiskFull) return kxQELErrCodeDiskFull;
    return a.Get_Err().Code == xqel::kErrDatabaseBusy ? kxQELErrCodeDatabaseBusy : -5;
  }
  return static_cast<int>(a.XML_Read_ApplicationUnitInt("ProfileErrCode", 0));
}

void xQELAdministration_GetProfileValues(const TxQELAdminContext& ctx, const std::string& profileIds,
                                         const std::string& names, std::string& values, const std::string& defaults,
                                         const std::string& separator, int& errCode) {
  const MemoSlot memo = MemoSlotOf(ctx, "U_PROFILE", {&profileIds, &names, &defaults, &separator});
  MemoAnswer kept;
  if (memo.valid && Memo().Find(memo.key, memo.generation, kept)) {
    values = kept.values;
    errCode = kept.errCode;
    return;
  }
  TxQELApplicationConnection a;
  bool ok = xQELAdministration_Execute(ctx, "GetProfileValues",
                                       {{"ProfileIDs", profileIds},
                                        {"ProfileKeys", names},
                                        {"ProfileDefaults", defaults},
                                        {"ProfileSeparator", separator}},
                                       a);
  errCode = xQELAdministration_ErrCode(a, ok);
  // On failure the caller gets its defaults back together with the error code, so values alone
  // does not show whether the kernel answered.
  values = ok ? a.XML_Read_ApplicationUnitWStr("ProfileValues") : defaults;
  // Failed calls are not kept, so the next request tries the kernel again. An answer that arrived
  // with a nonzero ProfileErrCode is kept along with that code.
  if (memo.valid && ok) Memo().Keep(memo.key, memo.generation, {values, errCode});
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

// Reports no error code: after a failed call the caller sees its defaults, just as if the
// variables were not set.
void xQELAdministration_GetSessionVarValues(const TxQELAdminContext& ctx, const std::string& sessionId,
                                            const std::string& names, std::string& values,
                                            const std::string& defaults, const std::string& separator) {
  const MemoSlot memo = MemoSlotOf(ctx, "S_SESSIONVAR", {&sessionId, &names, &defaults, &separator});
  MemoAnswer kept;
  if (memo.valid && Memo().Find(memo.key, memo.generation, kept)) {
    values = kept.values;
    return;
  }
  TxQELApplicationConnection a;
  bool ok = xQELAdministration_Execute(ctx, "GetSessionVarValues",
                                       {{"SessionID", sessionId},
                                        {"SessionVarKeys", names},
                                        {"SessionVarDefaults", defaults},
                                        {"SessionVarSeparator", separator}},
                                       a);
  values = ok ? a.XML_Read_ApplicationUnitWStr("SessionVarValues") : defaults;
  // The 0 merely fills the error code field, which is not read for session variables.
  if (memo.valid && ok) Memo().Keep(memo.key, memo.generation, {values, 0});
}

bool xQELAdministration_SetSessionVarValues(const TxQELAdminContext& ctx, const std::string& sessionId,
                                            const std::string& names, const std::string& values,
                                            const std::string& separator, bool) {
  TxQELApplicationConnection a;
  // Success here means that the call itself ran without error; no ProfileErrCode is read from the
  // answer.
  return xQELAdministration_Execute(ctx, "SetSessionVarValues",
                             {{"SessionID", sessionId},
                              {"SessionVarKeys", names},
                              {"SessionVarValues", values},
                              {"SessionVarSeparator", separator}},
                             a);
}
