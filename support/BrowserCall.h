// Calls from a service to the browser program: the registered message
// WM_xQELBrowserCall, sent or posted with a long atom of its text; in silent
// mode a browser process of its own that exchanges the texts through named
// shared memory. Also the configurator's process-wide parameters
// "CamosParameters" and the profile values it is given. The platform side of
// the channel is the server's (server/BrowserChannel.h); without it the
// browser counts as absent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/Globals.h"

class TxQELService;
class TxQELApplicationConnection;

namespace QEL3Camos {

// The kinds of a browser call (its first message parameter).
enum TBrowserCallKind : int {
  bckMISPost = 1,        // sent: form data; answer: the MIS answer
  bckConfigurator = 2,   // sent: request text, separator, profile values
  bckCADPaths = 3,       // posted: CAD folder, separator, CAD program
  bckGridBasket = 4,     // posted: two texts of the product grid window
  bckGridPanel = 6,      // sent: a panel's handle; answer: three items
  bckGridNumber = 7,     // sent: a number; answer not read
};

inline constexpr const char* kBrowserCallMessage = "WM_xQELBrowserCall";
inline constexpr const char* kBrowserWindowNotFound = "Error: xQELBrowser-Window not found";
// The three items of a grid panel's answer are separated by this text.
inline constexpr const char* kGridPanelSeparator = "a##msdh7q2!\"\"";
inline constexpr const char* kSilentInBlock = "xQELSilentXMLIn_SharedMemory";
inline constexpr const char* kSilentOutBlock = "xQELSilentXMLOut_SharedMemory";
// A silent browser process may take this long.
inline constexpr int kSilentCallTimeoutMs = 180000;

// The input block of a silent call: the caller's process id, the numbers of
// UTF-16 characters of the two texts (32 bits each, little-endian), then the
// two texts as UTF-16 little-endian characters without terminators.
std::string SilentInputBlock(std::uint32_t processId, std::string_view text1, std::string_view text2);
// The browser's reading of an input block; false when it is malformed.
bool ReadSilentInputBlock(std::string_view block, std::uint32_t& processId, std::string& text1, std::string& text2);
// The browser's answer mark in the input block (at least 12 bytes): a handle
// in place of the caller's process id, and the answer's length in bytes.
void MarkSilentAnswer(char* inputBlock, std::uint32_t handle, std::uint32_t answerBytes);
void ReadSilentAnswerMark(const char* inputBlock, std::uint32_t& handle, std::uint32_t& answerBytes);

// What the server's platform layer offers the calls; set once at start.
struct TBrowserChannel {
  std::function<bool()> BrowserWindowExists;
  // Sends WM_xQELBrowserCall with kind and a long atom of text; the answer
  // atom's text. nullopt when the browser was not reached or did not answer
  // within the channel's time-out. Both atoms are deleted.
  std::function<std::optional<std::string>(int kind, const std::string& text)> Send;
  // Posts it; the atom is left to the browser (deleted here when the post
  // failed). False when it was not delivered.
  std::function<bool(int kind, const std::string& text)> Post;
  // Posts a registered message with wParam 0 and a long atom of text.
  std::function<bool(const std::string& message, const std::string& text)> PostWithAtom;
  // The silent exchange: the input block in, the answer's bytes (UTF-16
  // little-endian) out; nullopt when there is no answer. Runs one at a time.
  std::function<std::optional<std::string>(const std::string& inputBlock)> RunSilent;
};
void SetBrowserChannel(TBrowserChannel channel);

bool BrowserWindowExists();
// The channel's send and post (nullopt / false without a channel).
std::optional<std::string> SendBrowserCall(int kind, const std::string& text);
bool PostBrowserCall(int kind, const std::string& text);

// Offline only: asks the shop service once per process to locate its tables.
void EnsureUserTables(TxQELService* service);
// The configurator call: in silent mode a browser process of its own, else
// WM_xQELBrowserCall kind 2 with text1, the separator and text2. The
// browser's answer; "Error: xQELBrowser-Window not found" without a browser
// window; empty when nothing came back.
std::string CallBrowser(TxQELService* service, const std::string& text1, const std::string& text2);

// The configurator's settings, read once per process.
class TCamosParameters : public TxQELGlobalClass {
 public:
  TCamosParameters();

  std::string GlobalDataConnection;
  std::string CSLDataConnection;
  std::string DataConnection;
  std::string TxMConnection;
  std::string xQelDataConnection;
  std::string PriceConnection;
  std::string UserDataConnection;
  std::string UserGroupsConnection;
  std::string TableDirectory;
  std::string TempDirectory;
  std::string ServerDirectory;
  std::string RunnerDirectory;
  std::string TraceDirectory;
  std::string TraceFile;
  std::string ClientControlVersion;
  int MaxCOMClones = -1;
  int MaxCABClones = -1;
  std::string ActiveXVersion;
  std::string MISURL;
  int Dpi = 96;
};
// The process's object "CamosParameters", made by the first caller.
std::shared_ptr<TCamosParameters> CamosParameters();

void WriteCamosSettings(const TCamosParameters& parameters, TxQELApplicationConnection& connection);
// The configurator's profile values from a profile-information answer: six
// values, each followed by ";", and the seven client keys when all are there.
std::string BuildCamosProfilValues(const std::string& answer);

// The support library's entries, given the profile-information answer:
// writes the configurator parameters and the unit ProfilValues.
void WriteCamosParameters(TxQELService* service, TxQELApplicationConnection& connection,
                          const std::string& profileInfoAnswer);
// Offline only: the configurator call with the profile information.
void CallBrowserWithProfileInfo(TxQELService* service, const std::string& text, const std::string& profileInfoAnswer,
                                std::string& answer);

}  // namespace QEL3Camos
