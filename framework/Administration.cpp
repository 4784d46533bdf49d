#include "framework/Administration.h"

#include "framework/Text.h"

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
  TxQELApplicationConnection a;
  bool ok = xQELAdministration_Execute(ctx, "GetProfileValues",
                                       {{"ProfileIDs", profileIds},
                                        {"ProfileKeys", names},
                                        {"ProfileDefaults", defaults},
                                        {"ProfileSeparator", separator}},
                                       a);
  errCode = xQELAdministration_ErrCode(a, ok);
  values = ok ? a.XML_Read_ApplicationUnitWStr("ProfileValues") : defaults;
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
  TxQELApplicationConnection a;
  bool ok = xQELAdministration_Execute(ctx, "GetSessionVarValues",
                                       {{"SessionID", sessionId},
                                        {"SessionVarKeys", names},
                                        {"SessionVarDefaults", defaults},
                                        {"SessionVarSeparator", separator}},
                                       a);
  values = ok ? a.XML_Read_ApplicationUnitWStr("SessionVarValues") : defaults;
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
