// Process-wide switches and small services of the framework that the request
// front ends consult on every request. Each starts from the settings file
// "xQELFramework" (keys named below) and can be set at run time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Answer the time of day instead of running the service ("XMLNoExecute").
bool xQELXML_No_Execute();
void xQELXML_No_Execute_Set(bool on);
// Pages mark their answer for the time trace ("XMLDocumentsTimeTrace") or
// the full trace ("XMLDocumentsMaxTrace") of the request documents.
bool xQELXMLDocuments_xQELTimeTrace();
void xQELXMLDocuments_xQELTimeTrace_Set(bool on);
bool xQELXMLDocuments_xQELMaxTrace();
void xQELXMLDocuments_xQELMaxTrace_Set(bool on);
// Run requests without the kernel's session check ("SessionNoExecute").
bool xQELSession_No_Execute();
void xQELSession_No_Execute_Set(bool on);
// Request tracing level 0 to 4 ("TraceRequests").
int xQELTraceRequests();
void xQELTraceRequests_Set(int level);
// The user name of monitoring requests ("PingUser", none by default) and the
// status they answer ("PingUserStatus", 200).
std::string xQELPingUser();
int xQELPingUserStatus();
void xQELPingUser_Set(const std::string& user, int status = 200);
// The receiver name that ends a single-user server's request serving
// ("SingleUserTerminateReceiver", default "xQELSingleUserTerminate").
bool xQELSingleUserTerminateString(const std::string& receiver, bool singleUser);
// The page of a busy server ("ServerBusyHtml").
std::string xQELServerBusyHtml();
// Error codes of answers become the HTTP status ("ServerReturnsErrCodeAsStatus").
bool xQELHTTP_ServerReturnsErrCodeAsStatus();
void xQELHTTP_ServerReturnsErrCodeAsStatus_Set(bool on);
// An uploaded file's form value starts with its file name and a line break
// ("MultipartFilenameInFirstLine").
bool xQELMultipartFilenameInFirstLine();
void xQELMultipartFilenameInFirstLine_Set(bool on);
// Busy diagnostics: -1 always, n > 0 when n requests run at once, 0 off
// ("TraceAdditionalInfoIfServerIsBusy").
int xQELTraceAdditionalInfoIfServerIsBusy();
std::int64_t xQELTraceAdditionalInfoIfServerIsBusy_LastTime();
void xQELTraceAdditionalInfoIfServerIsBusy_LastTime_Set(std::int64_t tickMs);
void xQELServices_TraceAdditionalInfo(const std::string& prefix, const std::vector<std::string>& lines);

// Click frequency: more than "ClickFrequencyMax" requests of one session
// within "ClickFrequencyIntervalMSec" send the request to
// "ClickFrequencyRedirectURL". Off while the maximum is 0 (the default).
bool xQELClickFrequencyChecker_Add(const std::string& sessionId);
std::string xQELClickFrequencyCheck_RedirectURL();
void xQELClickFrequencyChecker_Set(int maxClicks, std::int64_t intervalMs, const std::string& redirectUrl);

// Start parameters: a request may keep its parameters for later requests that
// come without receiver or credentials.
void xQELSetStartParameter(const std::vector<std::string>& names, const std::vector<std::string>& values);
// The kept value of a name (exact); false when none was kept.
bool xQELGetStartParameter(const std::string& name, std::string& value);
void xQELStartParameters_Clear();

// The program's command-line parameters, without the program's name: those
// the program was started with, unless set otherwise.
std::vector<std::string> xQELProgramParameters();
void xQELProgramParameters_Set(std::vector<std::string> parameters);

// The server software text of the front end's host ("xQELServer/...").
std::string xQELServerSoftware();
void xQELServerSoftware_Set(const std::string& text);
// The language last sent to the browser.
std::string xQELBrowserLanguage();
void xQELBrowserLanguage_Set(const std::string& language);

// Receivers that run without a session ("SessionlessReceivers/Receiver").
std::vector<std::string> _xQELIsSessionlessReceiver();
bool xQELIsSessionlessCall(const std::string& receiver);

// The kernel's clean-up of timed-out sessions runs at most once per
// "CleanupThreadIntervalMSec" (default 600000; 0 never).
bool xQELCleanupThreadShouldRun();

// A notice of changed application parameters from another process; nothing
// to do in a single process.
void xQELServices_ApplicationParameterChanged_Check();
void xQELServices_ApplicationParameterChanged_SomeGlobalSettingsOnly();

// Drops every value set at run time and the kept start parameters; the next
// read takes the settings file again.
void xQELProcessFlags_Reset();
