/*
 * Carries texts from a service to the browser program and brings its answer back, and collects the
 * settings and profile values the configurator starts with. Each call copies the shared channel
 * under its mutex and then works on the copy, so SetBrowserChannel has to run before a call can
 * reach a browser. CallBrowser takes one of two paths, a binary block handed to a silent process
 * or one joined text sent to the open window. On the settings side, WriteCamosParameters writes
 * the process-wide TCamosParameters object and a ";"-separated profile string into the connection.
 */
#include "support/BrowserCall.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "framework/ApplicationConnection.h"
#include "framework/ContentGetter.h"
#include "framework/Folders.h"
#include "framework/Process.h"
#include "framework/RuntimeMode.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/WideText.h"
#include "framework/Xml.h"
#include "support/TextHelpers.h"

namespace QEL3Camos {

namespace {

// Guards g_channel alone, not the calls made through its functions.
std::mutex g_channelMutex;
TBrowserChannel g_channel;

// Returns a copy, so that a call that may take minutes runs without the lock. A channel set
// meanwhile serves the next call, while the running one keeps the functions it started with.
TBrowserChannel Channel() {
  std::lock_guard lock(g_channelMutex);
  return g_channel;
}

// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
// GetUInt32 reads the same order back.
void AppendUInt32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The same byte order as AppendUInt32, but over four existing bytes at p, which the caller must
// own.
void PutUInt32(char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The caller has to make sure that four bytes exist from at onwards; nothing is checked here.
std::uint32_t GetUInt32(std::string_view bytes, std::size_t at) {
  std::uint32_t v = 0;
  // The cast to unsigned char comes first because a byte of 0x80 or more may be negative as a
  // char, and its sign bits would then fill the higher bytes of v.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return v;
}

// A file that cannot be opened and an empty one both give an empty string; the callers treat the
// two alike.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Files of folder whose names are prefix, four characters, and suffix
// (the pattern prefix????suffix), case ignored.
int CountMatching(const std::string& folder, std::string_view prefix, std::string_view suffix) {
  // Stays 0 when the folder cannot be opened.
  int n = 0;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      // The exact length is tested first. It leaves four free characters between prefix and
      // suffix, and it keeps the substr below from starting before the name's beginning.
      if (name.size() == prefix.size() + 4 + suffix.size() && xqel::IStartsWith(name, prefix) &&
          xqel::IEquals(name.substr(name.size() - suffix.size()), suffix))
        ++n;
    }
    ::closedir(d);
  }
  return n;
}

// The file version of a Windows library: the fixed version record behind
// its signature 0xFEEF04BD, as "a.b.c.d"; empty when there is none.
std::string LibraryFileVersion(const std::string& path) {
  std::string bytes = ReadWholeFile(path);
  static const std::string signature("\xBD\x04\xEF\xFE", 4);
  std::size_t at = bytes.find(signature);
  // The two version numbers lie 8 and 12 bytes behind the start of the signature, so 16 bytes must
  // be there before they are read.
  if (at == std::string::npos || at + 16 > bytes.size()) return {};
  std::uint32_t ms = GetUInt32(bytes, at + 8);
  std::uint32_t ls = GetUInt32(bytes, at + 12);
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
         std::to_string(ls & 0xFFFF);
}

std::string MISURL(const TxQELFile& file) {
  std::string type = file.ReadSimple("QEL3MISURLsType");
  if (type.empty()) return {};
  // QEL3MISURLs/QEL3MISURL[@Name="type"]: the element's text.
  auto texts = file.ReadIn("QEL3MISURLs/QEL3MISURL");
  // Texts and names are paired by their index, and the loop stops at the shorter list. The type is
  // compared with case, and the first match wins.
  auto names = file.ReadInAttributes("QEL3MISURLs/QEL3MISURL", {"Name"});
  for (std::size_t i = 0; i < names.size() && i < texts.size(); ++i)
    if (names[i][0] == type) return texts[i];
  return {};
}

// A value of the answer as an element right below the root (the form the
// configurator's peers write), or, for the request values, the header
// attribute of our own document layout.
std::optional<std::string> AnswerValue(_xmlDoc* doc, const std::string& element, const char* headerAttribute) {
  // An element that is present decides alone: without a Value attribute the result is nullopt, and
  // the header is not asked. An empty Value still counts as a value.
  if (auto n = xqel::xml::SelectNode(doc, "/*/" + element)) {
    if (n.HasAttr("Value")) return n.Attr("Value");
    return std::nullopt;
  }
  if (headerAttribute) {
    auto header = xqel::xml::SelectNode(doc, "/*/xQEL:Header");
    if (header && header.HasAttr(headerAttribute)) return header.Attr(headerAttribute);
  }
  return std::nullopt;
}

// Searches below base only. The name is put between single quotes in the XPath, so it must not
// contain one; the callers pass fixed names.
std::optional<std::string> KeyValue(_xmlDoc* doc, xqel::xml::Node base, const char* element, const char* name) {
  auto n = xqel::xml::SelectNode(doc, std::string(element) + "[@Name='" + name + "']", base);
  if (!n || !n.HasAttr("Value")) return std::nullopt;
  return n.Attr("Value");
}

}  // namespace

// The counts are UTF-16 units, not bytes and not the UTF-8 length. For "ä" and "abc" they are 1
// and 3, and the block has 12 + 2 * 4 = 20 bytes. A character outside the basic plane counts as
// two.
std::string SilentInputBlock(std::uint32_t processId, std::string_view text1, std::string_view text2) {
  std::u16string w1 = xqel::Utf8ToUtf16(text1);
  std::u16string w2 = xqel::Utf8ToUtf16(text2);
  std::string out;
  out.reserve(12 + 2 * (w1.size() + w2.size()));
  AppendUInt32(out, processId);
  AppendUInt32(out, static_cast<std::uint32_t>(w1.size()));
  AppendUInt32(out, static_cast<std::uint32_t>(w2.size()));
  out += xqel::Utf16ToLEBytes(w1);
  out += xqel::Utf16ToLEBytes(w2);
  return out;
}

bool ReadSilentInputBlock(std::string_view block, std::uint32_t& processId, std::string& text1, std::string& text2) {
  // The three numbers of the head take 12 bytes; a shorter block cannot be read at all.
  if (block.size() < 12) return false;
  processId = GetUInt32(block, 0);
  // Held in 64 bits so that the size check below cannot wrap: two counts near 0xFFFFFFFF would
  // give a small sum in 32 bits and pass.
  std::uint64_t n1 = GetUInt32(block, 4);
  std::uint64_t n2 = GetUInt32(block, 8);
  // Bytes behind the second text are accepted, so the block may be larger than its contents. On
  // this failure processId is already set, while the texts are untouched.
  if (12 + 2 * (n1 + n2) > block.size()) return false;
  text1 = xqel::Utf16ToUtf8(xqel::LEBytesToUtf16(block.substr(12, 2 * n1)));
  text2 = xqel::Utf16ToUtf8(xqel::LEBytesToUtf16(block.substr(12 + 2 * n1, 2 * n2)));
  return true;
}

// Overwrites the process id and the first text's count, so the input must have been read with
// ReadSilentInputBlock before the mark is set.
void MarkSilentAnswer(char* inputBlock, std::uint32_t handle, std::uint32_t answerBytes) {
  PutUInt32(inputBlock, handle);
  PutUInt32(inputBlock + 4, answerBytes);
}

void ReadSilentAnswerMark(const char* inputBlock, std::uint32_t& handle, std::uint32_t& answerBytes) {
  // The length is given explicitly because the mark is binary and may contain zero bytes, at which
  // a plain C string would end.
  std::string_view head(inputBlock, 8);
  handle = GetUInt32(head, 0);
  answerBytes = GetUInt32(head, 4);
}

// Replaces all functions of the channel at once under the lock, so a reader never gets a mixture
// of an old and a new channel.
void SetBrowserChannel(TBrowserChannel channel) {
  std::lock_guard lock(g_channelMutex);
  g_channel = std::move(channel);
}

bool BrowserWindowExists() {
  TBrowserChannel c = Channel();
  // An empty std::function throws when called, so each use of the channel tests the function
  // first.
  return c.BrowserWindowExists && c.BrowserWindowExists();
}

std::optional<std::string> SendBrowserCall(int kind, const std::string& text) {
  TBrowserChannel c = Channel();
  if (!c.Send) return std::nullopt;
  return c.Send(kind, text);
}

bool PostBrowserCall(int kind, const std::string& text) {
  TBrowserChannel c = Channel();
  return c.Post && c.Post(kind, text);
}

void EnsureUserTables(TxQELService* service) {
  if (!xQELRuntimeModusIsOffline()) return;
  // Held until the shop service has answered, so a second caller waits here and does not go on
  // while the tables are still being located.
  static std::mutex once;
  std::lock_guard lock(once);
  if (!xQELGlobalVariablesServices_Get("Usertables_Available").empty()) return;
  // Marked first, so a failing shop service is asked only once too.
  xQELGlobalVariablesServices_Set("Usertables_Available", "ok");
  if (!service) return;
  try {
    service->SendXMLTo("QEL3DatShopV1", nullptr, {{"WantedOperation", "LocateTables"}});
  } catch (const std::exception& e) {
    // A failure is only traced: the browser call or the parameters that need the tables go on
    // without them.
    xQELDS(std::string("LocateTables failed: ") + e.what(), 3);
  }
}

// The callers can tell three results apart: the browser's text, the fixed error text when no
// window exists, and an empty string when there was no answer or, in silent mode, no channel.
std::string CallBrowser(TxQELService* service, const std::string& text1, const std::string& text2) {
  std::string answer;
  EnsureUserTables(service);
  TBrowserChannel c = Channel();
  // Silent mode does not look for a window, because the exchange has a process of its own.
  if (xQELUseSilentExtern_Get()) {
    if (!c.RunSilent) return answer;
    std::string block = SilentInputBlock(static_cast<std::uint32_t>(::getpid()), text1, text2);
    if (auto bytes = c.RunSilent(block)) answer = xqel::Utf16ToUtf8(xqel::LEBytesToUtf16(*bytes));
    return answer;
  }
  // Tested before sending, so that a missing window gives the error text; a failed send would only
  // give an empty answer.
  if (!(c.BrowserWindowExists && c.BrowserWindowExists())) return kBrowserWindowNotFound;
  // One message carries one text, so the separator marks where text2 begins.
  if (c.Send) answer = c.Send(bckConfigurator, text1 + _ImpossibleString + text2).value_or(std::string());
  return answer;
}

TCamosParameters::TCamosParameters() {
  TxQELFile file("QEL3Applications");
  // The type selects the set of connections: with "0" the global data is read from the setting
  // ending in "-Param0_GlobalData", and the other suffixes follow the same pattern.
  const std::string type = file.ReadSimple("xQELActiveXConfigurator-DataConnection-Type", "0");
  const std::string key = "xQELActiveXConfigurator-DataConnection-Param" + type;
  const std::vector<std::string> vars = {"USERDIR=" + xQELGetUserDir(false), "DATADIR=" + xQELGetApplicationsDataDir(),
                                         "PROGVERSION=" + JGetVersion()};
  // Replaces the variables above in each connection text, so the settings can name folders that
  // differ by user or installation.
  auto connection = [&](const char* suffix) { return ExpandVariables(file.ReadSimple(key + suffix), &vars); };
  GlobalDataConnection = connection("_GlobalData");
  CSLDataConnection = connection("_CSL_Data");
  DataConnection = connection("_Data");
  TxMConnection = connection("_TxM");
  xQelDataConnection = connection("_xQelData");
  PriceConnection = connection("_Price");
  UserDataConnection = connection("_UserData");
  UserGroupsConnection = connection("_UserGroups");

  TableDirectory = xqel::ResolveCaseInsensitive(xqel::JoinPath(xQELGetApplicationsBinDefaultTablesDir(), "ADO"));
  TempDirectory = xQELGetUserDir(false);
  ServerDirectory = xQELGetApplicationsWWW_DataDir();
  RunnerDirectory = xqel::JoinPath(xQELGetApplicationsBinDir(), "camosActiveX");
  const std::string trace = xqel::TraceFile();
  // "/var/log/app.log" is split into "/var/log" and "app.log". A name without a slash leaves the
  // directory empty.
  if (std::size_t slash = trace.rfind('/'); slash != std::string::npos) {
    TraceDirectory = trace.substr(0, slash);
    TraceFile = trace.substr(slash + 1);
  } else {
    TraceFile = trace;
  }

  const std::string controls = xqel::ResolveCaseInsensitive(xqel::JoinPath(ServerDirectory, "camosActiveX"));
  std::string version = ReadWholeFile(xqel::ResolveCaseInsensitive(xqel::JoinPath(controls, "version.txt")));
  version = JStringReplaceW(version, ".", ",");
  std::erase_if(version, [](char ch) { return ch == ' ' || ch == '\r' || ch == '\n'; });
  ClientControlVersion = version;
  // One less than the number of files: three controls give 2, and none gives -1, the value the
  // field starts with.
  MaxCOMClones = CountMatching(controls, "camosWinClientCon", ".ocx") - 1;
  MaxCABClones = CountMatching(controls, "camosWinClientCon", ".cab") - 1;
  ActiveXVersion = JStringReplaceW(
      LibraryFileVersion(xqel::ResolveCaseInsensitive(xqel::JoinPath(ServerDirectory, "xQELCamosActiveX.dll"))), ".",
      ",");
  // The namespace is needed here, because inside the constructor the plain name means the member,
  // which hides the function.
  MISURL = QEL3Camos::MISURL(file);
  // No screen is asked here: the configurator gets the standard resolution.
  Dpi = 96;
}

std::shared_ptr<TCamosParameters> CamosParameters() {
  return xQELObjects_GetOrCreate<TCamosParameters>("CamosParameters");
}

void WriteCamosSettings(const TCamosParameters& p, TxQELApplicationConnection& c) {
  // The configurator's own switches are framework settings.
  TxQELFile framework("xQELFramework");
  // Written only when the switch is on; otherwise the unit is absent, not 0. The numeric switches
  // further down are written in either case, with 0 as their default.
  if (framework.ReadSimpleFlag("xQELActiveXConfigurator")) c.XML_Write_ApplicationUnitInt("xQELActiveXConfigurator", 1);
  c.XML_Write_ApplicationUnitWStr("xQELTableDirectory", p.TableDirectory);
  c.XML_Write_ApplicationUnitWStr("xQELTempDirectory", p.TempDirectory);
  c.XML_Write_ApplicationUnitWStr("xQELServerDirectory", p.ServerDirectory);
  c.XML_Write_ApplicationUnitWStr("camosRunnerPEDirectory", p.RunnerDirectory);
  c.XML_Write_ApplicationUnitWStr("xQELGlobalDataConnection", p.GlobalDataConnection);
  c.XML_Write_ApplicationUnitWStr("xQELCSLDataConnection", p.CSLDataConnection);
  c.XML_Write_ApplicationUnitWStr("xQELDataConnection", p.DataConnection);
  c.XML_Write_ApplicationUnitWStr("xQELTXMConnection", p.TxMConnection);
  c.XML_Write_ApplicationUnitWStr("xQELxQelDataConnection", p.xQelDataConnection);
  c.XML_Write_ApplicationUnitWStr("xQELPriceConnection", p.PriceConnection);
  c.XML_Write_ApplicationUnitWStr("xQELUserDataConnection", p.UserDataConnection);
  c.XML_Write_ApplicationUnitWStr("xQELUserGroupsConnection", p.UserGroupsConnection);
  c.XML_Write_ApplicationUnitWStr("camosWinClientControlVersion", p.ClientControlVersion);
  c.XML_Write_ApplicationUnitInt("camosWinClientControlMaxCOMClones", p.MaxCOMClones);
  c.XML_Write_ApplicationUnitInt("camosWinClientControlMaxCABClones", p.MaxCABClones);
  c.XML_Write_ApplicationUnitWStr("xQELCamosActiveXVersion", p.ActiveXVersion);
  if (!p.MISURL.empty()) c.XML_Write_ApplicationUnitWStr("xQELCamosActiveXMIS_URL", p.MISURL);
  c.XML_Write_ApplicationUnitInt("xQELCamosActiveXTrace",
                                 framework.ReadSimpleInteger("xQELActiveXConfigurator_BxhTrace", 0));
  c.XML_Write_ApplicationUnitInt("xQELCamosActiveXHideRuntimeErrors",
                                 framework.ReadSimpleInteger("xQELActiveXConfigurator_BxhHideRuntimeErrors", 0));
  c.XML_Write_ApplicationUnitInt("xQELCamosActiveXInternalTrace",
                                 framework.ReadSimpleInteger("xQELActiveXConfigurator_InternalTrace", 0));
  c.XML_Write_ApplicationUnitWStr("xQELCamosActiveXTraceDir", p.TraceDirectory);
  c.XML_Write_ApplicationUnitWStr("xQELCamosActiveXTraceFile", p.TraceFile);
  c.XML_Write_ApplicationUnitInt("TracingFormat", framework.ReadSimpleInteger("TracingFormat", 0));
  c.XML_Write_ApplicationUnitInt("dpi", p.Dpi);
}

// The values are told apart by position alone, so their order is fixed and an empty value still
// gets its ";". Session "s1", language "en", country "DE" and the keys 1, 2 and 3 give
// "s1;en;DE;1;2;3;".
std::string BuildCamosProfilValues(const std::string& answer) {
  auto doc = xqel::xml::Parse(answer);
  if (!doc) return {};
  std::string out;
  auto add = [&out](const std::optional<std::string>& v) {
    if (!v) return false;
    out += *v + ";";
    return true;
  };
  // Evaluated from left to right, which fixes the order in out. The first missing value ends the
  // build with an empty result, never with a shortened list.
  if (!add(AnswerValue(doc.get(), "xQEL:SessionID", "SessionID")) ||
      !add(AnswerValue(doc.get(), "xQEL:Language", "Language")) ||
      !add(AnswerValue(doc.get(), "xQEL:Country", "Country")))
    return {};
  auto base = xqel::xml::SelectNode(doc.get(), "/*/xQEL:ApplicationParameter/xQELDocument");
  if (!base) return {};
  for (const char* k : {"sysPartNoGroupID", "sysPartNoPriorityID", "sysPartNoSubsetID"})
    if (!add(KeyValue(doc.get(), base, "profilekey", k))) return {};
  // Collected apart from out, so that a client key missing halfway leaves the first six values
  // without a part of the group behind them.
  std::string group;
  static const std::pair<const char*, const char*> kClientKeys[] = {
      {"xqelckey", "CustNoReadOnly"},   {"xqelckey", "PricesReadOnly"},      {"xqelckey", "ShowBasketLink"},
      {"xqelckey", "ShowDeliveryInfo"}, {"xqelckey", "WithCustPartNo"},      {"xqelckey", "WithEncryptedPrice"},
      {"profilekey", "confEnableSegmentation"}};
  for (const auto& [element, name] : kClientKeys) {
    auto v = KeyValue(doc.get(), base, element, name);
    if (!v) return out;
    group += *v + ";";
  }
  // Seven separators alone would be an empty group.
  if (group.find_first_not_of(';') != std::string::npos) out += group;
  return out;
}

void WriteCamosParameters(TxQELService* service, TxQELApplicationConnection& connection,
                          const std::string& profileInfoAnswer) {
  // Comes first, so that the tables have been asked for before the configurator receives its
  // connections.
  EnsureUserTables(service);
  WriteCamosSettings(*CamosParameters(), connection);
  // Written even when the profile string is empty because the answer was incomplete.
  connection.XML_Write_ApplicationUnitWStr("ProfilValues", BuildCamosProfilValues(profileInfoAnswer));
}

void CallBrowserWithProfileInfo(TxQELService* service, const std::string& text, const std::string& profileInfoAnswer,
                                std::string& answer) {
  // Cleared before the mode is tested, so that a caller that is not offline gets an empty answer
  // and not its old text.
  answer.clear();
  // The service's own mode decides when there is a service; the process-wide mode is asked only
  // without one.
  if (service ? !service->xQELRuntimeModus_Offline() : !xQELRuntimeModusIsOffline()) return;
  answer = CallBrowser(service, text, profileInfoAnswer);
}

}  // namespace QEL3Camos
