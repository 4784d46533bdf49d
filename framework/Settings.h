// Settings files: one XML file per settings name. Keys are element paths below
// the root ("Port", "VirtualDir1/Application"); "@attr" as last step reads an
// attribute; repeated elements make lists. Server settings live in the
// installation's settings folder, per-user overrides in the user folder.
#pragma once

#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TxQELFile {
 public:
  TxQELFile() = default;
  explicit TxQELFile(std::string fileName) : FileName(std::move(fileName)) {}

  // The settings name ("xQELServer"); the file is <name>.xml.
  std::string FileName;
  bool Active = true;

  // Value of a key: the user's override when it has the key, else the
  // installation's file, else def.
  std::string ReadSimple(std::string_view key, std::string_view def = {}) const;
  long long ReadSimpleInteger(std::string_view key, long long def) const;
  // A flag is on when its text is exactly "1".
  bool ReadSimpleFlag(std::string_view key, bool def = false) const;
  bool HasKey(std::string_view key) const;
  // All values of a repeated key, in document order.
  std::vector<std::string> ReadIn(std::string_view key) const;
  // Every element of a repeated key as one record: its attributes and the
  // texts of its child elements by name (a child wins over an attribute).
  std::vector<std::map<std::string, std::string>> ReadRecords(std::string_view key) const;
  // The records of a repeated key in the user's file and in the installation's,
  // each file's on their own, the user's first: for settings whose entries add
  // up, the user's winning entry by entry.
  std::vector<std::vector<std::map<std::string, std::string>>> ReadRecordsByFile(std::string_view key) const;
  // Every element of a repeated key with the values of the named attributes
  // (empty where an element lacks one), in document order.
  std::vector<std::vector<std::string>> ReadInAttributes(std::string_view key,
                                                         const std::vector<std::string>& attributes) const;
  // The first of the user's and the installation's files that exists but
  // cannot be read as XML; empty when both are fine or missing.
  std::string UnreadableFile() const;

  // Writes into the user's override file (created when missing).
  void WriteSimple(std::string_view key, std::string_view value);
  void WriteIn(std::string_view key, const std::vector<std::string>& values);
  // Writes into the installation's file (used by set-up steps and tests).
  void WriteSimpleInstallation(std::string_view key, std::string_view value);

  std::string InstallationPath() const;
  std::string UserPath() const;
};

namespace xqel {
// Drops every cached settings file (after files were replaced behind our back).
void SettingsCacheClear();
// Changes whenever the cache is cleared or a settings file is written, so
// values derived from settings can be kept until then.
std::uint64_t SettingsGeneration();
// How often a settings file was looked up on disk (each one a stat, a read or
// a folder listing); stays put while a generation lasts.
std::uint64_t SettingsFileLookups();
}  // namespace xqel
