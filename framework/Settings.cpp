/*
 * Reads and writes XML settings files, where what the user's file holds for a key hides what the
 * installation's file holds. A read gets the parsed document from Load and walks the key's steps
 * down from the root with Steps. A write reads the file afresh, changes that private tree,
 * replaces the file and raises g_generation, which makes each cached document and path stale at
 * once. Readers share the cached trees and must not change them. g_mutex guards the two maps and
 * also makes writers take turns.
 */
#include "framework/Settings.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "framework/Folders.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/WholeFile.h"
#include "framework/Xml.h"

namespace fs = std::filesystem;
using xqel::xml::Node;

namespace {

// An entry counts only while its generation equals g_generation. The counter starts at 1, so an
// entry still at 0 is never taken as current.
struct CachedFile {
  std::uint64_t generation = 0;
  std::shared_ptr<_xmlDoc> doc;  // null when the file is missing or broken
};

std::mutex g_mutex;
std::map<std::string, CachedFile> g_cache;
// Installation paths of settings names, resolved once per generation.
std::map<std::string, std::string> g_installationPaths;
// The generation to which the paths in g_installationPaths belong; InstallationPath empties the
// map when it differs from g_generation.
std::uint64_t g_pathsGeneration = 0;
std::atomic<std::uint64_t> g_generation{1};
std::atomic<std::uint64_t> g_fileLookups{0};

// A settings file is read once per settings generation: a request reads its
// settings from memory, and a changed file is seen after the change message
// (or a write through this class) starts a new generation.
std::shared_ptr<_xmlDoc> Load(const std::string& path) {
  // Taken before the file is read. If a write raises the counter meanwhile, the entry carries the
  // old number and the next call reads the file again instead of keeping old content.
  const std::uint64_t generation = g_generation.load();
  {
    std::lock_guard lock(g_mutex);
    auto it = g_cache.find(path);
    if (it != g_cache.end() && it->second.generation == generation) return it->second.doc;
  }
  // The lock is not held while reading, so two threads may parse the same file at once; each gets
  // a whole document and the later one stays in the cache. The counter is only a statistic, so
  // relaxed order is enough.
  g_fileLookups.fetch_add(1, std::memory_order_relaxed);
  CachedFile entry;
  entry.generation = generation;
  struct stat st {};
  // A missing file is normal and leaves doc null without a message. The null is cached too, so the
  // file is not looked for again in this generation.
  if (::stat(path.c_str(), &st) == 0) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string error;
    auto doc = xqel::xml::Parse(ss.str(), &error);
    if (doc) {
      // Shared ownership keeps the tree alive for a reader that is still walking it when the cache
      // entry is replaced or cleared.
      entry.doc = std::shared_ptr<_xmlDoc>(doc.release(), xqel::xml::DocDeleter());
    } else {
      xQELDS("Settings file " + path + " unreadable: " + error, 3);
    }
  }
  std::lock_guard lock(g_mutex);
  g_cache[path] = entry;
  return entry.doc;
}

// Splits a key into steps at "/" outside a selector's quotes.
std::vector<std::string> KeySteps(std::string_view key) {
  // Starts with one part, so an empty key gives one empty step. The key a/b[@n="x/y"]/c gives
  // three steps, because the quoted "/" does not split.
  std::vector<std::string> parts(1);
  char quote = 0;
  for (char ch : key) {
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
    } else if (ch == '/') {
      parts.emplace_back();
      continue;
    }
    // The quotes stay in the step, since ParseStep looks for them.
    parts.back() += ch;
  }
  return parts;
}

// A step with a selector, Name[@attr="value"] (or single quotes), keeps the
// elements whose attribute has exactly that value.
struct Step {
  std::string name, attr, value;
  bool selector = false;
};

Step ParseStep(const std::string& text) {
  // Text that is no complete selector is returned as a plain name with selector false.
  Step s{text, {}, {}, false};
  std::size_t open = text.find("[@");
  if (open == std::string::npos || text.back() != ']') return s;
  std::size_t eq = text.find('=', open);
  // Makes sure that the opening and closing quotes are two different characters. An empty value,
  // as in Item[@id=""], still passes.
  if (eq == std::string::npos || eq + 2 >= text.size() - 1) return s;
  char q = text[eq + 1];
  if ((q != '"' && q != '\'') || text[text.size() - 2] != q) return s;
  s.name = text.substr(0, open);
  s.attr = text.substr(open + 2, eq - open - 2);
  // For Item[@id="a1"] the size is 14, open is 4 and eq is 8: the name is "Item", the attribute is
  // the 2 characters from 6, "id", and the value the 14 - 8 - 4 = 2 characters from 10, "a1".
  s.value = text.substr(eq + 2, text.size() - eq - 4);
  s.selector = true;
  return s;
}

// Finds the nodes of a key: element steps (each with an optional selector),
// optional "@attr" last.
std::vector<Node> Steps(Node root, std::string_view key, std::string* attr) {
  // Holds the nodes matched so far. Each step replaces them by the matching children of all of
  // them, so one key can lead to several nodes, in document order.
  std::vector<Node> current{root};
  auto parts = KeySteps(key);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& text = parts[i];
    // Empty steps are passed over: "/a//b" finds the same as "a/b", and an empty key gives the
    // root itself.
    if (text.empty()) continue;
    // Only the last step can name an attribute. The nodes found so far are returned, and the
    // caller reads the attribute from them.
    if (text[0] == '@' && i + 1 == parts.size()) {
      *attr = text.substr(1);
      break;
    }
    const Step step = ParseStep(text);
    std::vector<Node> next;
    for (const Node& n : current) {
      for (Node c = n.FirstChildElement(); c; c = c.NextSiblingElement()) {
        // Keys that are no element names are kept as <Setting Name="key">.
        if (step.selector) {
          if (c.Name() == step.name && c.HasAttr(step.attr) && c.Attr(step.attr) == step.value) next.push_back(c);
        } else if (c.Name() == step.name || (c.Name() == "Setting" && c.Attr("Name") == step.name)) {
          next.push_back(c);
        }
      }
    }
    current = std::move(next);
    if (current.empty()) break;
  }
  return current;
}

bool Lookup(const std::string& path, std::string_view key, std::vector<std::string>* values) {
  // Must live until the end of the function, as the nodes point into this tree.
  auto doc = Load(path);
  if (!doc) return false;
  std::string attr;
  auto nodes = Steps(xqel::xml::Root(doc.get()), key, &attr);
  bool found = false;
  for (const Node& n : nodes) {
    if (!attr.empty()) {
      // Nodes without the attribute are skipped, while an empty attribute or element text counts
      // as found. A result of true therefore means that at least one value was added, and false
      // that none was.
      if (!n.HasAttr(attr)) continue;
      values->push_back(n.Attr(attr));
    } else {
      values->push_back(n.Text());
    }
    found = true;
  }
  return found;
}

bool LookupRecords(const std::string& path, std::string_view key,
                   std::vector<std::map<std::string, std::string>>* records) {
  auto doc = Load(path);
  if (!doc) return false;
  std::string attr;
  auto nodes = Steps(xqel::xml::Root(doc.get()), key, &attr);
  if (!attr.empty() || nodes.empty()) return false;
  for (const Node& n : nodes) {
    std::map<std::string, std::string> r;
    for (const auto& [a, v] : n.Attrs()) r[a] = v;
    // Child elements come after the attributes, so a child replaces an attribute of the same name,
    // and the last of several equal children wins.
    for (Node c = n.FirstChildElement(); c; c = c.NextSiblingElement()) r[c.Name()] = c.Text();
    records->push_back(std::move(r));
  }
  return true;
}

void Write(const std::string& path, std::string_view key, const std::vector<std::string>& values, bool replaceAll) {
  // Held from reading to replacing the file, so two writers in this process cannot lose each
  // other's change. Load must not be used in here: it takes the same mutex, and its tree is shared
  // with readers.
  std::lock_guard lock(g_mutex);
  xqel::xml::DocPtr doc;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      doc = xqel::xml::Parse(ss.str());
    }
  }
  if (!doc) doc = xqel::xml::NewDocument("xQELSettings");
  Node node = xqel::xml::Root(doc.get());
  // Unlike reading, writing splits at every "/" and takes each step as a plain name, so selectors
  // have no meaning here.
  auto parts = xqel::Split(key, "/");
  std::string attr;
  if (!parts.empty() && !parts.back().empty() && parts.back()[0] == '@') {
    attr = parts.back().substr(1);
    parts.pop_back();
  }
  // Finds a child by the same two forms that Steps accepts. If it has to create one, a step such
  // as "2nd key", which is no element name, becomes a Setting element with that Name, as does a
  // step with ":", which XML would read as a namespace prefix.
  auto stepNode = [](Node parent, const std::string& step, bool create) {
    for (Node c = parent.FirstChildElement(); c; c = c.NextSiblingElement())
      if (c.Name() == step || (c.Name() == "Setting" && c.Attr("Name") == step)) return c;
    if (!create) return Node();
    if (xqel::xml::IsValidName(step) && step.find(':') == std::string::npos) return parent.AppendChild(step);
    Node s = parent.AppendChild("Setting");
    s.SetAttr("Name", step);
    return s;
  };
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) node = stepNode(node, parts[i], true);
  const std::string last = parts.empty() ? std::string() : parts.back();
  if (replaceAll && attr.empty() && !last.empty()) {
    // Searches again from the parent each time, because an unlinked node no longer leads to its
    // siblings. With an empty list all old values go and none is added, so reading falls back to
    // the installation's file.
    for (Node c = stepNode(node, last, false); c; c = stepNode(node, last, false)) c.Unlink();
    for (const auto& v : values) {
      Node s = xqel::xml::IsValidName(last) && last.find(':') == std::string::npos ? node.AppendChild(last)
                                                                                     : node.AppendChild("Setting");
      if (s.Name() == "Setting") s.SetAttr("Name", last);
      s.SetText(v);
    }
  } else {
    // Changes only the first match; further elements of the same name keep their text.
    Node target = last.empty() ? node : stepNode(node, last, true);
    if (attr.empty()) target.SetText(values.empty() ? std::string() : values[0]);
    else target.SetAttr(attr, values.empty() ? std::string() : values[0]);
  }
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  // Whole or not at all: a full disk must not leave the settings cut.
  xqel::WriteFileWhole(path, xqel::xml::Serialize(doc.get(), true));
  // The counter must rise after the file is replaced. If it rose before, a reader could load the
  // old content and cache it under the new generation.
  g_cache.erase(path);
  ++g_generation;
}

}  // namespace

std::string TxQELFile::InstallationPath() const {
  const std::uint64_t generation = g_generation.load();
  {
    std::lock_guard lock(g_mutex);
    // A new generation may come with new or renamed files, so all resolved paths are dropped
    // together.
    if (g_pathsGeneration != generation) {
      g_installationPaths.clear();
      g_pathsGeneration = generation;
    }
    auto it = g_installationPaths.find(FileName);
    if (it != g_installationPaths.end()) return it->second;
  }
  g_fileLookups.fetch_add(1, std::memory_order_relaxed);
  std::string path = xqel::ResolveCaseInsensitive(xqel::JoinPath(xQELGetApplicationsSettingsDir(), FileName + ".xml"));
  std::lock_guard lock(g_mutex);
  // Another thread may have moved the map to a newer generation while the path was being resolved;
  // then this path is returned but not kept.
  if (g_pathsGeneration == generation) g_installationPaths[FileName] = path;
  return path;
}

std::string TxQELFile::UserPath() const {
  return xqel::JoinPath(xqel::JoinPath(xQELGetUserDir(false), "settings"), FileName + ".xml");
}

std::string TxQELFile::ReadSimple(std::string_view key, std::string_view def) const {
  std::vector<std::string> v;
  // Lookup gives true only after adding a value, so front() exists. The installation's path is not
  // even resolved when the user's file has the key.
  if (Lookup(UserPath(), key, &v) || Lookup(InstallationPath(), key, &v)) return v.front();
  return std::string(def);
}

long long TxQELFile::ReadSimpleInteger(std::string_view key, long long def) const {
  return xqel::StrToIntDef(ReadSimple(key), def);
}

bool TxQELFile::ReadSimpleFlag(std::string_view key, bool def) const {
  // Without this check a missing key would read as an empty text and give false, losing a default
  // of true.
  if (!HasKey(key)) return def;
  return ReadSimple(key) == "1";
}

bool TxQELFile::HasKey(std::string_view key) const {
  std::vector<std::string> v;
  return Lookup(UserPath(), key, &v) || Lookup(InstallationPath(), key, &v);
}

std::vector<std::string> TxQELFile::ReadIn(std::string_view key) const {
  std::vector<std::string> v;
  // The lists are not merged: one value in the user's file hides all those of the installation's
  // file.
  if (!Lookup(UserPath(), key, &v)) Lookup(InstallationPath(), key, &v);
  return v;
}

std::vector<std::map<std::string, std::string>> TxQELFile::ReadRecords(std::string_view key) const {
  std::vector<std::map<std::string, std::string>> v;
  if (!LookupRecords(UserPath(), key, &v)) LookupRecords(InstallationPath(), key, &v);
  return v;
}

std::vector<std::vector<std::map<std::string, std::string>>> TxQELFile::ReadRecordsByFile(std::string_view key) const {
  // The result has two entries in a fixed order, the user's records first and the installation's
  // second; either is empty when its file has none. Callers that need both files use this instead
  // of ReadRecords.
  std::vector<std::vector<std::map<std::string, std::string>>> files(2);
  LookupRecords(UserPath(), key, &files[0]);
  LookupRecords(InstallationPath(), key, &files[1]);
  return files;
}

std::vector<std::vector<std::string>> TxQELFile::ReadInAttributes(std::string_view key,
                                                                 const std::vector<std::string>& attributes) const {
  std::vector<std::vector<std::string>> rows;
  for (const auto& record : ReadRecords(key)) {
    std::vector<std::string> row;
    for (const auto& a : attributes) {
      auto it = record.find(a);
      // An absent attribute becomes an empty text, so each row has as many columns as were asked
      // for, in the same order.
      row.push_back(it == record.end() ? std::string() : it->second);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string TxQELFile::UnreadableFile() const {
  for (const std::string& path : {UserPath(), InstallationPath()}) {
    struct stat st {};
    // A file that exists but yields no document is the one reported; a missing file is not. The
    // user's file is checked first.
    if (::stat(path.c_str(), &st) == 0 && !Load(path)) return path;
  }
  return {};
}

void TxQELFile::WriteSimple(std::string_view key, std::string_view value) {
  Write(UserPath(), key, {std::string(value)}, false);
}

void TxQELFile::WriteIn(std::string_view key, const std::vector<std::string>& values) {
  Write(UserPath(), key, values, true);
}

void TxQELFile::WriteSimpleInstallation(std::string_view key, std::string_view value) {
  Write(xqel::JoinPath(xQELGetApplicationsSettingsDir(), FileName + ".xml"), key, {std::string(value)}, false);
}

namespace xqel {
void SettingsCacheClear() {
  // Raising the counter along with clearing the maps matters for reads already under way: what
  // they store afterwards carries the old number and is not used.
  std::lock_guard lock(g_mutex);
  g_cache.clear();
  g_installationPaths.clear();
  ++g_generation;
}

// Rises when Load has to go to a file and when an installation path is resolved, not on answers
// from memory.
std::uint64_t SettingsFileLookups() { return g_fileLookups.load(std::memory_order_relaxed); }

// A caller that keeps values derived from settings can compare this number with an earlier one to
// learn that they may be stale.
std::uint64_t SettingsGeneration() { return g_generation.load(); }
}  // namespace xqel
