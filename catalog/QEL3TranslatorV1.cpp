#include "catalog/QEL3TranslatorV1.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "catalog/DBService.h"
#include "framework/DatabaseBusy.h"
#include "framework/Forms.h"
#include "framework/Globals.h"
#include "framework/RequestScope.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/TableCache.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"

namespace {

using namespace xqel::catalog;

// The languages of the product texts: each one found through the language index
// from the one before (no scan of the texts), kept per database file until its
// product texts change.
std::string InstalledLanguages(TxQELDataSetDirect& ds) {
  static xqel::TableCache<std::string> cache(16);
  const std::string file = ds.xQELDataConnection ? ds.xQELDataConnection->DatabaseFile() : std::string();
  const std::uint64_t generation = xqel::TableGeneration(file, "X_PRODUCTSTRINGS");
  std::string list;
  if (cache.Find(file, generation, list)) return list;
  auto& rows = ds.Open(
      "WITH RECURSIVE L(LNGID_) AS (SELECT MIN(LNGID_) FROM X_PRODUCTSTRINGS UNION ALL "
      "SELECT (SELECT MIN(LNGID_) FROM X_PRODUCTSTRINGS WHERE LNGID_ > L.LNGID_) FROM L WHERE L.LNGID_ IS NOT NULL) "
      "SELECT LNGID_ FROM L WHERE LNGID_ IS NOT NULL");
  std::vector<std::string> languages;
  for (rows.First(); !rows.Eof(); rows.Next()) languages.push_back(rows.FieldByName("LNGID_").AsString());
  list = xqel::Join(languages, ";");
  cache.Keep(file, generation, list);
  return list;
}

// Program strings by "file, language, theme, key": the text, or none when the
// database has no row (the settings' temporary translations answer then). The
// keys come from requests: 16 MiB in all, a key and text of 4 KiB at most.
xqel::TableCache<std::optional<std::string>>& ProgramStrings() {
  static xqel::TableCache<std::optional<std::string>> cache(50000, 16u << 20, 4u << 10);
  return cache;
}

// The temporary translations of the user's and the installation's settings
// files and the program's own texts, looked up together by upper-case theme +
// key + language. For a language, the entry of the first place (the user's
// file, the installation's, the program's) that has the key in that language
// or in every language ("*") wins; within one place the language's own before
// "*", and the first of equal entries.
class TTemporaryTable {
 public:
  using TRecord = std::map<std::string, std::string>;

  void Add(int place, const std::vector<TRecord>& records) {
    for (const auto& item : records) {
      auto get = [&item](const char* n) {
        auto it = item.find(n);
        return it == item.end() ? std::string() : it->second;
      };
      entries_.emplace(xqel::AsciiUpper(get("Theme") + get("Key") + get("Language")), TEntry{place, get("Value")});
    }
  }

  struct TFound {
    const std::string* value = nullptr;
    bool everyLanguage = false;  // a "*" entry (whose value may redirect)
  };
  TFound Find(const std::string& theme, const std::string& key, const std::string& language) const {
    std::string lookup = xqel::AsciiUpper(theme + key);
    const std::size_t stem = lookup.size();
    lookup += xqel::AsciiUpper(language);
    auto own = entries_.find(lookup);
    lookup.replace(stem, std::string::npos, "*");
    auto every = entries_.find(lookup);
    if (own != entries_.end() && (every == entries_.end() || own->second.place <= every->second.place))
      return {&own->second.value, false};
    if (every != entries_.end()) return {&every->second.value, true};
    return {};
  }

 private:
  struct TEntry {
    int place;
    std::string value;
  };
  std::unordered_map<std::string, TEntry> entries_;
};

// The program's own texts (catalog/ProgramTexts.xml, built into the program):
// the keys of its pages and services that a maker's catalogue does not carry.
// No settings file holds them, so that none hides them; an entry of a
// settings file still wins for its key.
const std::vector<TTemporaryTable::TRecord>& ProgramTexts() {
  static const std::vector<TTemporaryTable::TRecord> records = [] {
    std::vector<TTemporaryTable::TRecord> out;
    auto doc = xqel::xml::Parse(std::string(xqel::catalog::kProgramTextsXml));
    if (!doc) return out;
    for (auto item = xqel::xml::Root(doc.get()).FirstChildElement(); item; item = item.NextSiblingElement()) {
      if (item.Name() != "Item") continue;
      TTemporaryTable::TRecord r;
      for (const auto& [a, v] : item.Attrs()) r[a] = v;
      for (auto c = item.FirstChildElement(); c; c = c.NextSiblingElement()) r[c.Name()] = c.Text();
      out.push_back(std::move(r));
    }
    return out;
  }();
  return records;
}

// What stat() tells of a settings file: a file edited in place or put there
// anew shows another size, time or inode.
struct TFileState {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long seconds = 0, nanoseconds = 0;
  bool operator==(const TFileState&) const = default;
};

TFileState FileState(const std::string& path) {
  struct stat st {};
  if (!xqel::RequestStat(path, st)) return {};
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// Nearly every page needs the program's own texts, which stand beside the
// temporary translations: the table is made once and kept while the settings
// stay the same. A change of a settings file takes effect with the next
// request, also one made behind the server's back: the files are looked at
// once per request, and a changed one starts a new settings generation, as the
// change message would, so that every answer kept under the old one goes too.
std::shared_ptr<const TTemporaryTable> TemporaryTranslations() {
  static std::mutex mutex;
  static std::uint64_t keptGeneration = 0;
  static std::array<TFileState, 2> keptFiles;
  static std::shared_ptr<const TTemporaryTable> kept;
  std::uint64_t generation = xqel::SettingsGeneration();
  // A page asks the translator many times: once a request has looked at the
  // files and found the table current, it takes the table for the rest of it
  // while the settings stay the same.
  thread_local std::uint64_t lookedRequest = 0, lookedGeneration = 0;
  thread_local std::shared_ptr<const TTemporaryTable> looked;
  const std::uint64_t request = xqel::RequestSerial();
  if (request != 0 && request == lookedRequest && generation == lookedGeneration && looked) return looked;
  const TxQELFile file("QEL3TranslatorV1");
  const std::array<TFileState, 2> files{FileState(file.UserPath()), FileState(file.InstallationPath())};
  bool edited = false;
  {
    std::lock_guard lock(mutex);
    if (kept && keptGeneration == generation) {
      if (keptFiles == files) {
        lookedRequest = request, lookedGeneration = generation, looked = kept;
        return kept;
      }
      edited = true;
    }
  }
  if (edited) {
    xqel::SettingsCacheClear();
    generation = xqel::SettingsGeneration();
  }
  auto table = std::make_shared<TTemporaryTable>();
  const auto settings = file.ReadRecordsByFile("TemporaryTranslations/Item");
  for (std::size_t place = 0; place < settings.size(); ++place) table->Add(static_cast<int>(place), settings[place]);
  table->Add(static_cast<int>(settings.size()), ProgramTexts());
  std::lock_guard lock(mutex);
  keptGeneration = generation;
  keptFiles = files;
  kept = std::move(table);
  return kept;
}

// The program strings' database and generation whose last read failed (+1;
// 0: none): answers given meanwhile are the fallback's and are not kept.
std::mutex g_failedMutex;
std::string g_failedFile;
std::uint64_t g_failedGeneration = 0;
// Whether any read failed since the start: every page asks, and almost never.
std::atomic<bool> g_someReadFailed{false};

void NoteReadFailed(const std::string& file, std::uint64_t generation) {
  g_someReadFailed.store(true, std::memory_order_relaxed);
  std::lock_guard lock(g_failedMutex);
  g_failedFile = file;
  g_failedGeneration = generation + 1;
}

bool ReadFailed(const std::string& file, std::uint64_t generation) {
  std::lock_guard lock(g_failedMutex);
  return g_failedGeneration == generation + 1 && g_failedFile == file;
}

constexpr std::size_t kKeysPerStatement = 50;
// Redirects that lead further than this are cut; the key answers itself.
constexpr int kMaxRedirects = 8;

class TQEL3TranslatorV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3TranslatorV1DataModule() : TxQELCustomDataModule("QEL3TranslatorV1") {}
  TxQELDataConnection xQELDataConnection{"QEL3Run"};
  TxQELDataSetDirect DS_X_PROGRAMSTRINGS{&xQELDataConnection, "X_PROGRAMSTRINGS"};
};

// One request's lookups; the temporary translations are taken on first use.
class TLocalObject {
 public:
  TLocalObject(TQEL3TranslatorV1DataModule& dm) : dm_(dm) {}

  // The text of one key; always answers (the key itself at worst).
  std::string TranslateOne(const std::string& lang, const std::string& theme, const std::string& key, int depth = 0) {
    std::optional<std::string> text;
    Read([&] {
      auto& rows = dm_.DS_X_PROGRAMSTRINGS.Open(
          "SELECT TXT_ FROM X_PROGRAMSTRINGS WHERE (LNGID_ = ?) AND (GROUP_ = ?) AND (TEXTID_ = ?)",
          {lang, theme, key});
      if (!rows.IsEmpty()) text = rows.FieldByName("TXT_").AsString();
    });
    return text ? *text : Fallback(lang, theme, key, depth);
  }

  // The texts of keys, one statement per 50 keys, in key order.
  std::vector<std::string> TranslateMany(const std::string& lang, const std::string& theme,
                                         const std::vector<std::string>& keys) {
    // Program strings are read from the database once per data generation; a
    // page asks for the same keys at every request.
    const std::string file = dm_.xQELDataConnection.DatabaseFile();
    const std::uint64_t generation = xqel::TableGeneration(file, "X_PROGRAMSTRINGS");
    const std::string prefix = file + '\x1f' + lang + '\x1f' + theme + '\x1f';
    std::vector<std::optional<std::string>> stored(keys.size());
    std::vector<bool> hit(keys.size());
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      hit[i] = ProgramStrings().Find(prefix + keys[i], generation, stored[i]);
      if (!hit[i]) missing.push_back(keys[i]);
    }
    std::map<std::string, std::string> found;
    const bool read = Read([&] {
      for (const auto& chunk : Batches(missing, kKeysPerStatement)) {
        xqel::Params params{lang, theme};
        AppendParams(params, chunk);
        auto& rows = dm_.DS_X_PROGRAMSTRINGS.Open(
            "SELECT TEXTID_, TXT_ FROM X_PROGRAMSTRINGS WHERE (LNGID_ = ?) AND (GROUP_ = ?) AND (TEXTID_ in (" +
                Placeholders(chunk.size()) + "))",
            params);
        for (rows.First(); !rows.Eof(); rows.Next())
          found.emplace(xqel::AsciiUpper(rows.FieldByName("TEXTID_").AsString()), rows.FieldByName("TXT_").AsString());
      }
    });
    std::vector<std::string> texts;
    texts.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::string& key = keys[i];
      std::optional<std::string> text = stored[i];
      if (!hit[i]) {
        auto it = found.find(xqel::AsciiUpper(key));
        if (it != found.end()) text = it->second;
        // What a failed read did not find may still be there.
        if (read) ProgramStrings().Keep(prefix + key, generation, text, text ? text->size() : 0);
      }
      texts.push_back(text ? *text : Fallback(lang, theme, key, 0));
    }
    return texts;
  }

 private:
  // Runs reads of the program strings; false when their database cannot be
  // read, which answers as a database without the rows: translating always
  // succeeds, from the settings' and the program's own texts.
  bool Read(const std::function<void()>& read) {
    try {
      xqel::TxQELReadFallback fallback;
      read();
      return true;
    } catch (const xqel::DatabaseUnreadableError& e) {
      unreadable_ = e.File();
      const std::string file = dm_.xQELDataConnection.DatabaseFile();
      NoteReadFailed(file, xqel::TableGeneration(file, "X_PROGRAMSTRINGS"));
      return false;
    }
  }

  std::string Fallback(const std::string& lang, const std::string& theme, const std::string& key, int depth) {
    if (xQELGlobalVariablesServices_Get("xQELTranslator_KeyNotFoundException") == "1")
      xQELDS("Translator: Key not found: " + lang + "/" + theme + "/" + key + "/------");
    if (!temporary_) temporary_ = TemporaryTranslations();
    const auto found = temporary_->Find(theme, key, lang);
    if (!found.value) {
      // A page would show the bare key of a text its catalogue could not give:
      // it says instead that the catalogue cannot be read.
      if (!unreadable_.empty()) xqel::MarkRunUnreadable(unreadable_);
      return key;
    }
    const std::string& value = *found.value;
    if (!found.everyLanguage) return value;
    std::size_t redirect = value.find(";~");
    if (redirect == std::string::npos) return value;
    if (depth >= kMaxRedirects) return key;
    std::string toTheme = value.substr(0, value.find(';'));
    std::string toKey = value.substr(redirect + 1);
    return TranslateOne(lang, toTheme, toKey, depth + 1);
  }

  TQEL3TranslatorV1DataModule& dm_;
  std::shared_ptr<const TTemporaryTable> temporary_;
  std::string unreadable_;  // the program strings' database, when it could not be read
};

// The properties of a form's component that name keys, from its stored
// description and from its string properties.
std::vector<std::pair<std::string, std::string>> KeysOfComponent(const TxQELTranslatableForm& form,
                                                                 const std::string& component,
                                                                 const std::vector<std::string>& description) {
  std::vector<std::pair<std::string, std::string>> taken;  // property -> key
  auto isObjectLine = [](const std::string& line) { return xqel::IStartsWith(xqel::TrimLeft(line), "object"); };
  auto namesComponent = [&component](const std::string& line) {
    for (std::size_t p = line.find(component); p != std::string::npos; p = line.find(component, p + 1)) {
      std::size_t end = p + component.size();
      if (end == line.size() || line[end] == ' ' || line[end] == ':') return true;
    }
    return false;
  };
  std::size_t i = 0;
  while (i < description.size() && !(isObjectLine(description[i]) && namesComponent(description[i]))) ++i;
  for (++i; i < description.size() && !isObjectLine(description[i]); ++i) {
    const std::string& line = description[i];
    if (line.find('=') == std::string::npos || line.find("'~") == std::string::npos ||
        line.find("'~~") != std::string::npos)
      continue;
    std::string t = xqel::TrimLeft(line);
    std::string name = t.substr(0, t.find_first_of(" ="));
    std::size_t q1 = line.find('\'');
    std::size_t q2 = line.find('\'', q1 + 1);
    if (q2 == std::string::npos) continue;
    taken.emplace_back(name, line.substr(q1 + 1, q2 - q1 - 1));
  }
  auto props = form.StringProperties(component);
  for (const auto& p : props) {
    bool already = false;
    for (const auto& t : taken) already = already || t.first == p.Name;
    if (!already && !p.Value.empty() && p.Value[0] == '~' && p.Value.find("~~") == std::string::npos)
      taken.emplace_back(p.Name, p.Value);
  }
  // Only published string properties of the component take texts.
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& t : taken)
    for (const auto& p : props)
      if (p.Name == t.first) {
        out.push_back(t);
        break;
      }
  return out;
}

class TQEL3TranslatorV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3TranslatorV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3TranslatorV1DataModule>();
    std::string theme = c.XML_Read_ApplicationUnitWStr("TranslateTheme");
    std::string keys = c.XML_Read_ApplicationUnitWStr("TranslateKey");
    std::string separator = c.XML_Read_ApplicationUnitWStr("TranslateSeparator", ";");
    std::string language = c.XML_Read_ApplicationUnitWStr("TranslateLanguage");
    std::string form = c.XML_Read_ApplicationUnitWStr("TranslateForm", "0");
    std::string instance = c.XML_Read_ApplicationUnitWStr("TranslateInstance", "0");
    if (language.empty()) language = c.Get_xQELLanguage();
    TLocalObject lookups(dm);

    if (theme.empty()) {
      c.XML_Write_ApplicationUnitWStr("TranslateError", "Theme not specified");
    } else if (xqel::IEquals(theme, "GetInstalledLanguages")) {
      c.XML_Write_ApplicationUnitWStr("TranslateResponse", InstalledLanguages(dm.DS_X_PROGRAMSTRINGS));
    } else if (!keys.empty()) {
      if (separator.empty() || keys.find(separator) == std::string::npos) {
        c.XML_Write_ApplicationUnitWStr("TranslateResponse", lookups.TranslateOne(language, theme, keys));
      } else {
        std::string response;
        for (const auto& text : lookups.TranslateMany(language, theme, xqel::Split(keys, separator)))
          response += text + separator;
        c.XML_Write_ApplicationUnitWStr("TranslateResponse", response);
      }
    } else if (Given(form) && Given(instance)) {
      // A reference that names no form of this process is no form.
      auto* target = xqel::HandleGet<TxQELTranslatableForm>(form);
      if (!target) c.XML_Write_ApplicationUnitWStr("TranslateError", "Form or Instance not specified");
      else TranslateForm(*target, lookups, language, theme);
    } else {
      c.XML_Write_ApplicationUnitWStr("TranslateError", "Form or Instance not specified");
    }
  }

 private:
  static bool Given(const std::string& v) { return !v.empty() && v != "0"; }

  static void TranslateForm(TxQELTranslatableForm& form, TLocalObject& lookups, const std::string& language,
                            const std::string& theme) {
    std::vector<std::string> description;
    for (auto& line : xqel::Split(JStringReplaceW(form.StoredDescription(), "\r", ""), "\n"))
      description.push_back(line);
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> collected;
    std::vector<std::string> keys;
    std::set<std::string> seen;
    for (const auto& component : form.Components()) {
      auto props = KeysOfComponent(form, component, description);
      for (const auto& [name, key] : props)
        if (seen.insert(key).second) keys.push_back(key);
      collected.emplace_back(component, std::move(props));
    }
    if (keys.empty()) return;
    std::vector<std::string> texts = lookups.TranslateMany(language, theme, keys);
    std::map<std::string, std::string> textOf;
    for (std::size_t i = 0; i < keys.size(); ++i) textOf[keys[i]] = texts[i];
    for (const auto& [component, props] : collected)
      for (const auto& [name, key] : props) form.SetStringProperty(component, name, textOf[key]);
  }
};

}  // namespace

std::string QEL3TranslatorV1_Stamp(const std::string&) {
  if (xQELGlobalVariablesServices_Get("xQELTranslator_KeyNotFoundException") == "1") return {};
  // An edited settings file starts a new settings generation, which moves the
  // table generations below.
  TemporaryTranslations();
  const std::string file = TxQELDataConnection("QEL3Run").DatabaseFile();
  // Answers made while the database could not be read are not kept.
  if (g_someReadFailed.load(std::memory_order_relaxed) &&
      ReadFailed(file, xqel::TableGeneration(file, "X_PROGRAMSTRINGS")))
    return {};
  // The installed languages are those of the product texts: every page's
  // header asks for them, so their answer is kept too, under both tables.
  return file + '\x1f' + std::to_string(xqel::TableGeneration(file, {"X_PROGRAMSTRINGS", "X_PRODUCTSTRINGS"}));
}

void QEL3TranslatorV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3TranslatorV1Service>("QEL3TranslatorV1", request, answer);
}
