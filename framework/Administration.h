// The administration operations: each sends one command (GlobalServiceRequest)
// to the kernel service named by the caller's administration component and
// reads the answer. Profile and user operations report the kernel's
// ProfileErrCode (0 done, -1 privilege refused, -2 input empty, -3 taken,
// -5 not found or failed); a failed call gives -5.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/Service.h"

struct TxQELAdminContext {
  std::string Caller;                                 // the calling service's name
  TxQELServerObject* ServerObject = nullptr;          // the request's server object
  std::string KernelService = "QEL3KERNELV1";         // from the administration component
  const TxQELApplicationConnection* Master = nullptr; // session context carried into the call
};

TxQELAdminContext xQELAdminContextOf(TxQELService& service);

// The kernel entry whose profile values and session variables (kept in the
// "xQELKernel" database) may be answered from memory until their rows change.
void xQELAdministration_SetProfileKernel(TxQELServiceEntry entry);

// Sends a command with its units; answer receives the kernel's answer.
// True when the kernel answered without error.
bool xQELAdministration_Execute(const TxQELAdminContext& ctx, std::string_view command, const TxQELNameValues& units,
                                TxQELApplicationConnection& answer);
// The same; writeMore adds units of other kinds (lists, character data).
bool xQELAdministration_Execute(const TxQELAdminContext& ctx, std::string_view command, const TxQELNameValues& units,
                                TxQELApplicationConnection& answer,
                                const std::function<void(TxQELApplicationConnection&)>& writeMore);
// The kernel's ProfileErrCode of an answer; -5 when the call failed,
// kxQELErrCodeDiskFull when it failed for want of room on the disk and
// kxQELErrCodeDatabaseBusy when another program held the kernel's database
// (a failed write is then never taken for a user or profile not found).
int xQELAdministration_ErrCode(const TxQELApplicationConnection& answer, bool ok);
inline constexpr int kxQELErrCodeDiskFull = -6;
inline constexpr int kxQELErrCodeDatabaseBusy = -7;

void xQELAdministration_GetProfileValues(const TxQELAdminContext& ctx, const std::string& profileIds,
                                         const std::string& names, std::string& values, const std::string& defaults,
                                         const std::string& separator, int& errCode);
void xQELAdministration_SetProfileValues(const TxQELAdminContext& ctx, const std::string& profileIds,
                                         const std::string& names, const std::string& values,
                                         const std::string& separator, int& errCode);
void xQELAdministration_GetSessionVarValues(const TxQELAdminContext& ctx, const std::string& sessionId,
                                            const std::string& names, std::string& values,
                                            const std::string& defaults, const std::string& separator);
// True when the kernel stored the values (false: a failed write, such as a
// full disk).
bool xQELAdministration_SetSessionVarValues(const TxQELAdminContext& ctx, const std::string& sessionId,
                                            const std::string& names, const std::string& values,
                                            const std::string& separator, bool unused = false);
