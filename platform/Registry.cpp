/*
 * Stores registry values in INI files through QSettings, one file per hive. Registry picks its
 * file when it is built, and its methods turn key and value name into one setting name with
 * SettingKey, so reads, writes and lookups agree on spelling. Values are kept as text; the integer
 * methods convert on top of the string ones. A change is written out at once with sync.
 */
#include "platform/Registry.h"

#include <QSettings>
#include <QString>
#include <cstdlib>
#include <mutex>

#include "framework/Text.h"

namespace xqel::platform {

namespace {

std::mutex g_mutex;
std::string g_folder;

// A folder set by SetRegistryFolder wins over the environment, and a variable that is set but
// empty counts as missing. The choice is made when a Registry is built, so a later change leaves
// existing objects on their old file.
std::string Folder() {
  std::lock_guard lock(g_mutex);
  if (!g_folder.empty()) return g_folder;
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
  else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
  else base = "/tmp";
  return base + "/xQEL/registry";
}

// One key part or value name as an INI name: "/" and "\" would be read as
// group separators, so they are escaped like the other special characters.
QString Escape(std::string_view part) {
  std::string out;
  for (unsigned char c : part) {
    // The percent sign is escaped too, so that different names stay different: a/b becomes a%2Fb,
    // while a name that really reads a%2Fb becomes a%252Fb.
    if (c == '%' || c == '/' || c == '\\') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return QString::fromStdString(out);
}

// Key Software\App with value Size becomes software/app/size. Lower case makes lookups ignore the
// case of ASCII letters, and empty parts are skipped, so a leading or doubled backslash changes
// nothing.
QString SettingKey(std::string_view key, std::string_view value) {
  QString path;
  for (const std::string& part : Split(key, "\\")) {
    if (part.empty()) continue;
    path += Escape(AsciiLower(part)) + "/";
  }
  return path + Escape(AsciiLower(value));
}

}  // namespace

void SetRegistryFolder(const std::string& folder) {
  std::lock_guard lock(g_mutex);
  g_folder = folder;
}

std::string RegistryFile(RegistryHive hive) {
  return Folder() + (hive == RegistryHive::CurrentUser ? "/HKEY_CURRENT_USER.ini" : "/HKEY_LOCAL_MACHINE.ini");
}

struct Registry::Impl {
  explicit Impl(const std::string& file) : settings(QString::fromStdString(file), QSettings::IniFormat) {}
  QSettings settings;
};

Registry::Registry(RegistryHive hive) : impl_(std::make_unique<Impl>(RegistryFile(hive))) {}
Registry::~Registry() = default;

std::optional<std::string> Registry::ReadString(std::string_view key, std::string_view value) const {
  QVariant v = impl_->settings.value(SettingKey(key, value));
  // An invalid variant means there is no such value, which keeps a missing one apart from an empty
  // text.
  if (!v.isValid()) return std::nullopt;
  return v.toString().toStdString();
}

std::string Registry::ReadString(std::string_view key, std::string_view value, std::string_view def) const {
  return ReadString(key, value).value_or(std::string(def));
}

long long Registry::ReadInteger(std::string_view key, std::string_view value, long long def) const {
  auto text = ReadString(key, value);
  return text ? StrToIntDef(*text, def) : def;
}

bool Registry::WriteString(std::string_view key, std::string_view value, std::string_view text) {
  const QString k = SettingKey(key, value), v = QString::fromStdString(std::string(text));
  // A value that stands as it is costs no rewrite of the file (a window's
  // layout is saved whole at every change of view).
  if (const QVariant old = impl_->settings.value(k); old.isValid() && old.toString() == v) return true;
  impl_->settings.setValue(k, v);
  // Writes the file now instead of at some later time, so that the status below tells whether this
  // write worked.
  impl_->settings.sync();
  return impl_->settings.status() == QSettings::NoError;
}

bool Registry::WriteInteger(std::string_view key, std::string_view value, long long number) {
  return WriteString(key, value, std::to_string(number));
}

bool Registry::DeleteValue(std::string_view key, std::string_view value) {
  QString k = SettingKey(key, value);
  // False here means that there was nothing to delete.
  if (!impl_->settings.contains(k)) return false;
  impl_->settings.remove(k);
  impl_->settings.sync();
  return true;
}

bool Registry::ValueExists(std::string_view key, std::string_view value) const {
  return impl_->settings.contains(SettingKey(key, value));
}

bool Registry::KeyExists(std::string_view key) const {
  // A key exists here when it holds a value or a sub-key.
  QString group = SettingKey(key, "");
  // The slash is taken off and put back in the comparison, so software/app matches
  // software/app/size but not software/apple/size.
  if (group.endsWith('/')) group.chop(1);
  for (const QString& k : impl_->settings.allKeys())
    if (k.startsWith(group + "/")) return true;
  return false;
}

}  // namespace xqel::platform
