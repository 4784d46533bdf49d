// The server's own settings: the keys of the settings file "xQELServer" with
// their defaults, overridden by the command line, and the default start
// query. The main window reads them at every start.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

class TxQELFile;

namespace xqel {

// The framework's name of the language setting; the start query's language
// parameter is "x" followed by its first letter.
inline constexpr const char* kXMLNamexQELLanguage = "Language";
// The settings file of the server.
inline constexpr const char* kServerSettingsName = "xQELServer";

struct TxQELServerSettings {
  std::string Language = "DE";
  std::string Port = "27019";
  std::string ShowLoginButton;
  std::string ShowNewWindowButton = "1";
  std::string ShowPrintButton = "-1";
  std::string ShowCloseButtonDirect = "-1";
  std::string StartBrowser = "1";
  std::string StartDoc = "http://127.0.0.1/xQEL/xQEL.asp";
  std::string StartQueryString;
  std::string TerminateServerWhenClosingBrowser = "1";
  std::string TCPIP = "-1";
  std::string BindIP = "127.0.0.1";
  std::string TabbedBrowsing = "1";
  std::string SingleUser = "1";
  std::string JavaDirectory;
  std::string JavaActivateAction;
  std::string JavaIsReadyString;
  std::string JavaBindError;
  std::string UserWaitForBrowser = "1";
  // The start-services choice (one at most) and QP.
  bool QD = false, QS = false, QDS = false, QSD = false, QP = false;
  // Custom variables 1 to 9 (command line only); 1 starts as "27020".
  std::array<std::string, 9> CustomVar{};
  bool InstallDisabled = false;
  // Set only when the command line names it.
  std::optional<bool> SilentExternal;
  // Lists, kept as the file has them.
  std::vector<std::string> TablesDirectories;
  std::vector<std::string> LoggingDocuments;
  std::vector<std::string> PluginDirs;
  int TraceLevel = 0;
  // The trace file's size in bytes before it is rotated (0: never) and the
  // number of trace files kept, the current one included.
  long long TraceFileMaxSize = 10 * 1024 * 1024;
  int TraceFileCount = 5;
  bool InstallForISAPIandSOAP = true;
  bool IISDoInstall = false;
  bool IISExecuteInAppPool = false;
  bool IISDisallowOverlappingRotation = true;
  // The user and password of the default start query, a setting now instead
  // of a value built into the program (same default).
  std::string StartQueryUser = "dorm7";
  std::string StartQueryPassword = "dorm7";
  // The front door's limits: parameters of one request (query and form), the
  // time for a request head from the start of its wait, in milliseconds.
  long long RequestParameterLimit = 100000;
  long long RequestHeadTimeOut = 10000;
  // Minutes a print file or saved answer stays in the user folder (0: for ever).
  long long UserFilesMaxAge = 60;

  // The TCP/IP mode opens the HTTP listener ("1" or "2").
  bool TCPIPOn() const { return TCPIP == "1" || TCPIP == "2"; }
  // Custom variable n (1 to 9).
  const std::string& CustomVariable(int n) const { return CustomVar.at(static_cast<std::size_t>(n - 1)); }
};

// Reads every key of the settings file, then the command line, which
// overrides it, then completes the start query.
TxQELServerSettings ReadServerSettings(const TxQELFile& file, const std::vector<std::string>& args);
// The start query that an empty one (or one that only names the language) becomes.
std::string DefaultStartQuery(const TxQELServerSettings& settings);
void ApplyDefaultStartQuery(TxQELServerSettings& settings);
// Hands the values the framework keeps to it (single user, silent external).
void ApplySettingsToFramework(const TxQELServerSettings& settings);

// Registry keys below the current user's hive.
inline constexpr const char* kApplicationsRegistryKey = "Software\\Orvex\\xQEL\\app";
std::string ServerRegistryKey();

}  // namespace xqel
