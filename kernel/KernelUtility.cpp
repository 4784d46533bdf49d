// Utility commands: another service's settings, the connection ping, the
// database session kill, physical files of the web folder and the lookup
// table; and the handler of the database copy event.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "framework/Archive.h"
#include "framework/Clock.h"
#include "framework/DiskFull.h"
#include "framework/Folders.h"
#include "framework/PathInside.h"
#include "framework/Globals.h"
#include "framework/MemoryStream.h"
#include "framework/Settings.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/WholeFile.h"
#include "framework/Xml.h"
#include "kernel/QEL3KernelV1.h"

namespace fs = std::filesystem;

namespace {

// Settings that hold secrets are never read out for another service.
bool IsSecretSetting(const std::string& key) {
  static const char* const parts[] = {"password", "passwd", "pwd",      "secret",   "credential", "token",
                                      "apikey",   "api_key", "privatekey", "smtpuser", "smtpauth",   "mailuser",
                                      "mailauth", "mailaccount"};
  std::string lower = xqel::AsciiLower(key);
  for (const char* p : parts)
    if (lower.find(p) != std::string::npos) return true;
  return false;
}

// A settings or file name chosen by a request: letters, digits, "_" and "-" only.
bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char ch : name)
    if (!std::isalnum(ch) && ch != '_' && ch != '-') return false;
  return true;
}


std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::mutex g_hookMutex;
xqel::kernel::MakePhysicalHook g_makePhysical;

// A file of the installation that lies only inside a packed archive is copied
// out below the user folder, once; the copy's name is answered.
std::string ForcePhysical(const std::string& path) {
  if (!xqel::ArchiveHolds(path)) return path;
  const std::string root = xQELGetApplicationsBinDir();
  if (path.compare(0, root.size() + 1, root + "/") != 0) return path;
  fs::path target = fs::path(xQELGetUserDir(true)) / "physical" / path.substr(root.size() + 1);
  std::error_code ec;
  if (fs::is_regular_file(target, ec)) return target.string();
  auto in = xPACFileStream_Create(path);
  if (!in) return path;
  fs::create_directories(target.parent_path(), ec);
  // Written under a name of its own and renamed, so a reader never sees half a file.
  fs::path part = target;
  part += "." + JUniqueString() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    char buffer[65536];
    for (std::size_t n; (n = in->Read(buffer, sizeof buffer)) > 0;) out.write(buffer, static_cast<std::streamsize>(n));
    if (!out) {
      fs::remove(part, ec);
      return path;
    }
  }
  fs::rename(part, target, ec);
  if (ec) fs::remove(part, ec);
  return target.string();
}

// The process-wide lookup table, loaded by the first lookup.
class TKernelCDSObject1 : public TxQELGlobalClass {
 public:
  bool Created = false;
  bool Loaded = false;
  std::map<std::string, std::string> Table;  // NAME_ -> VALUE_

  void Load(const std::string& file) {
    Created = true;
    std::string error;
    auto doc = xqel::xml::Parse(ReadWholeFile(file), &error);
    if (!doc) throw std::runtime_error("lookup table " + file + " cannot be loaded: " + error);
    for (const auto& row : xqel::xml::SelectNodes(doc.get(), "/DATAPACKET/ROWDATA/ROW"))
      Table[row.Attr("NAME_")] = row.Attr("VALUE_");
    Loaded = true;
  }
};

}  // namespace

void TQEL3KernelV1Service::CmdKernelReadSettings(TxQELApplicationConnection& c) {
  const std::string service = c.XML_Read_ApplicationUnitWStr("KernelSettingsServiceName");
  const std::string descriptors = c.XML_Read_ApplicationUnitWStr("KernelSettingsToReadDescriptors");
  const std::string defaults = c.XML_Read_ApplicationUnitWStr("KernelSettingsToReadDefaults");
  std::string sep = c.XML_Read_ApplicationUnitWStr("KernelSettingsSeparator");
  if (sep.empty()) sep = ";";
  std::vector<std::string> names, values;
  if (descriptors.find(sep) != std::string::npos) {
    names = xqel::Split(descriptors, sep);
    values = xqel::Split(defaults, sep);
  } else {
    names = {descriptors};
    values = {defaults};
  }
  values.resize(names.size());
  const bool readable = IsPlainName(service);
  TxQELFile file(service);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty() || !xqel::xml::IsValidName(names[i])) continue;
    std::string value;
    if (IsSecretSetting(names[i])) value.clear();
    else value = readable ? file.ReadSimple(names[i], values[i]) : values[i];
    c.XML_Write_ApplicationUnitWStr(names[i], value);
  }
}

void TQEL3KernelV1Service::CmdKernelExecutePingSQL(TxQELApplicationConnection&) {
  std::string ignored;
  UserOfSession("a##msdh7q2!\"\"", ignored);
}

void TQEL3KernelV1Service::CmdKernelTerminateDBSession(TxQELApplicationConnection&) {
  // Ending a database session exists on Oracle only.
  throw ExQELError(501, "not supported");
}

void TQEL3KernelV1Service::CmdKernelMakePhysicalFile(TxQELApplicationConnection& c) {
  std::string name = c.XML_Read_ApplicationUnitWStr("FileName");
  if (xqel::IStartsWith(name, "[SERVER]")) name = name.substr(8);
  if (xqel::IStartsWith(name, "[CLIENT]")) name = name.substr(8);
  name = xqel::NormalizeSeparators(name);
  const std::string www = xQELGetApplicationsWWW_DataDir();
  std::string full = JMakeFileName(www, name);
  if (!JPathIsInside(www, full)) {
    xQELDS("QEL3KernelV1: file outside the web folder refused: " + name, 3);
    c.XML_Write_ApplicationUnitWStr("FileName", "");
    return;
  }
  xqel::kernel::MakePhysicalHook hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_makePhysical;
  }
  c.XML_Write_ApplicationUnitWStr("FileName", hook ? hook(full) : ForcePhysical(full));
}

void TQEL3KernelV1Service::CmdKernelGetCDSData(TxQELApplicationConnection& c) {
  const std::string blobInfo = c.XML_Read_ApplicationUnitWStr("BlobInfo");
  if (blobInfo.empty()) return;
  c.XML_Write_ApplicationUnitWStr("Mime", "text/javascript");
  auto* stream = c.XML_Read_ApplicationUnitObject<TFastMemoryStream>("Stream");
  if (stream) stream->Write("\xEF\xBB\xBF", 3);
  if (JGetNthWordW(blobInfo, 1) != "1") return;
  const std::string key = JGetNthWordW(blobInfo, 2);
  const std::string file = JGetNthWordW(blobInfo, 3);
  const std::string dir = JGetNthWordW(blobInfo, 4);
  std::string value;
  {
    std::lock_guard lock(xqel::ObjectsExclusiveLock());
    auto table = xQELObjects_GetOrCreate<TKernelCDSObject1>("KernelCDSObject1");
    if (!table->Created) {
      // The names come from the request: they must stay below the tables folder.
      if (!IsPlainName(file) || !IsPlainName(dir)) {
        table->Created = true;
        throw ExQELError(400, "lookup table name refused");
      }
      table->Load(xqel::ResolveCaseInsensitive(xqel::JoinPath(xQELGetApplicationsBinDefaultTablesDir(),
                                                              "CDS/AC/" + dir + "/" + file + ".CDS")));
    }
    if (!table->Loaded) throw ExQELError(500, "lookup table not loaded");
    auto it = table->Table.find(xqel::Utf8Upper(key));
    if (it != table->Table.end()) value = it->second;
  }
  if (stream) stream->Write(value.data(), value.size());
}

namespace xqel::kernel {
void SetMakePhysicalHook(MakePhysicalHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_makePhysical = std::move(hook);
}

void ResetLookupTable() { xqel::ObjectsFree("KernelCDSObject1"); }
}  // namespace xqel::kernel

bool CopyDatabaseFile(const std::string& source, const std::string& target) {
  if (JFileExists(target, JFS_FileSystem)) return true;
  std::error_code ec;
  auto makeWritable = [&] {
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
  };
  if (fs::exists(target, ec)) makeWritable();
  // A copy cut short (a full disk) would later be read as the database: the
  // copy is put in place whole or not at all. The copy holds the users' data,
  // so it is for its user alone, whatever the source's mode.
  if (int error = xqel::CopyFileWhole(source, target, 0600); error != 0) {
    if (xqel::IsNoRoomError(error)) throw xqel::DiskFullError();
    return false;
  }
  auto now = xqel::GetClock().Now();
  fs::last_write_time(target, std::chrono::file_clock::from_sys(now), ec);
  makeWritable();
  return true;
}
