/*
 * Builds the server's settings in layers and passes some of them on. ReadServerSettings takes the
 * file's values first, lets the command line change them, and then fills in what depends on the
 * result. ApplySettingsToFramework is a separate step, so reading settings alone leaves the
 * framework's values as they are.
 */
#include "server/startup/ServerSettings.h"

#include <algorithm>

#include "framework/PrintFolder.h"
#include "framework/Process.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "server/startup/CommandLine.h"

namespace xqel {

namespace {

// "0" stands for the default port.
std::string NormalisePort(std::string port) { return port == "0" ? std::string("27019") : port; }

}  // namespace

TxQELServerSettings ReadServerSettings(const TxQELFile& file, const std::vector<std::string>& args) {
  TxQELServerSettings s;
  s.Language = file.ReadSimple(kXMLNamexQELLanguage, "DE");
  s.Port = NormalisePort(file.ReadSimple("Port", "27019"));
  s.ShowLoginButton = file.ReadSimple("ShowLoginButton", "");
  s.ShowNewWindowButton = file.ReadSimple("ShowNewWindowButton", "1");
  s.ShowPrintButton = file.ReadSimple("ShowPrintButton", "-1");
  s.ShowCloseButtonDirect = file.ReadSimple("ShowCloseButtonDirect", "-1");
  s.StartBrowser = file.ReadSimple("StartBrowser", "1");
  s.StartDoc = file.ReadSimple("StartDoc", "http://127.0.0.1/xQEL/xQEL.asp");
  s.StartQueryString = file.ReadSimple("StartQueryString", "");
  s.TerminateServerWhenClosingBrowser = file.ReadSimple("TerminateServerWhenClosingBrowser", "1");
  s.TCPIP = file.ReadSimple("TCPIP", "-1");
  s.BindIP = file.ReadSimple("BindIP", "127.0.0.1");
  s.TabbedBrowsing = file.ReadSimple("TabbedBrowsing", "1");
  s.SingleUser = file.ReadSimple("SingleUser", "1");
  s.JavaDirectory = file.ReadSimple("JavaDirectory", "");
  // The key's name contains the directory read just before, so JavaDirectory has to come first:
  // "jre" leads to "JavaActivateAction_jre".
  s.JavaActivateAction = file.ReadSimple("JavaActivateAction_" + s.JavaDirectory, "");
  s.JavaIsReadyString = file.ReadSimple("JavaIsReadyString_" + s.JavaDirectory, "");
  s.JavaBindError = file.ReadSimple("JavaBindError_" + s.JavaDirectory, "");
  s.UserWaitForBrowser = file.ReadSimple("UserWaitForBrowser", "1");
  // One text is compared with four names, so at most one flag becomes true; any other text leaves
  // all four false.
  const std::string services = file.ReadSimple("StartServices", "QS");
  s.QD = IEquals(services, "QD");
  s.QS = IEquals(services, "QS");
  s.QDS = IEquals(services, "QDS");
  s.QSD = IEquals(services, "QSD");
  s.TablesDirectories = file.ReadIn("Tables-Directories/Tables-Directory");
  s.LoggingDocuments = file.ReadIn("LoggingDocuments/LoggingDocument");
  s.PluginDirs = file.ReadIn("PluginDirs/PluginDir");
  s.TraceLevel = static_cast<int>(StrToIntDef(file.ReadSimple("EnableLogging", "0"), 0));
  s.TraceFileMaxSize = StrToIntDef(file.ReadSimple("TraceFileMaxSize"), kTraceDefaultMaxSize);
  s.TraceFileCount = static_cast<int>(StrToIntDef(file.ReadSimple("TraceFileCount"), kTraceDefaultFiles));
  // The two defaults differ: a missing key reads as "1" and gives true, while a text that is no
  // number becomes 0 and gives false.
  s.InstallForISAPIandSOAP = StrToIntDef(file.ReadSimple("InstallForISAPIandSOAP", "1"), 0) == 1;
  s.IISDoInstall = StrToIntDef(file.ReadSimple("IISDoInstall", "0"), 0) == 1;
  s.IISExecuteInAppPool = StrToIntDef(file.ReadSimple("IISExecuteInAppPool_If_Possible", "0"), 0) == 1;
  s.IISDisallowOverlappingRotation =
      StrToIntDef(file.ReadSimple("IISDisallowOverlappingRotation_If_Possible", "1"), 1) == 1;
  s.StartQueryUser = file.ReadSimple("StartQueryUser", "dorm7");
  s.StartQueryPassword = file.ReadSimple("StartQueryPassword", "dorm7");
  s.RequestParameterLimit = StrToIntDef(file.ReadSimple("RequestParameterLimit", "100000"), 100000);
  s.RequestHeadTimeOut = StrToIntDef(file.ReadSimple("RequestHeadTimeOut", "10000"), 10000);
  // A negative age becomes 0, which keeps files for ever: "-5" does not make them expire at once.
  s.UserFilesMaxAge = std::max(0LL, StrToIntDef(file.ReadSimple("UserFilesMaxAge", "60"), 60));

  ParseCommandLine(s, args);
  // Repeated because the command line may have put "0" into the port after the file's value was
  // normalised.
  s.Port = NormalisePort(s.Port);
  // Comes last, since the query carries the language, user and password as they stand after the
  // command line.
  ApplyDefaultStartQuery(s);
  return s;
}

// The values are URL-encoded so that a "&" inside one does not begin a new parameter. With the
// language "DE" the query ends in "&xL=DE".
std::string DefaultStartQuery(const TxQELServerSettings& s) {
  return "xR=QEL3WebStartPageV1&xU=" + xQELURLEncode(s.StartQueryUser) + "&xP=" + xQELURLEncode(s.StartQueryPassword) +
         "&xQ=-1&xF=-1&x" + std::string(1, kXMLNamexQELLanguage[0]) + "=" + xQELURLEncode(s.Language);
}

// The comparison is exact and uses the current language: with "DE" the query "xL=DE" is replaced,
// but "xL=EN" stays as given. A second call changes nothing, because the default begins with
// "xR=".
void ApplyDefaultStartQuery(TxQELServerSettings& s) {
  const std::string languageOnly = "x" + std::string(1, kXMLNamexQELLanguage[0]) + "=" + xQELURLEncode(s.Language);
  if (s.StartQueryString.empty() || s.StartQueryString == languageOnly) s.StartQueryString = DefaultStartQuery(s);
}

void ApplySettingsToFramework(const TxQELServerSettings& s) {
  xQELSingleUser_Set(s.SingleUser == "1");
  // Without a value from the command line the framework keeps the one it has.
  if (s.SilentExternal) xQELUseSilentExtern_Set(*s.SilentExternal);
  TraceSetRotation(s.TraceFileMaxSize, s.TraceFileCount);
  xQELUserFiles_SetMaxAge(std::chrono::minutes(s.UserFilesMaxAge));
}

std::string ServerRegistryKey() { return std::string(kApplicationsRegistryKey) + "\\xQELServer"; }

}  // namespace xqel
