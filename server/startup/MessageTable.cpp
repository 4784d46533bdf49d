/*
 * Finds the XML file with the server's message texts for a language and answers texts by key. Load
 * walks a short list of candidate languages and returns a table from the first file that exists
 * and parses. After that Text and Has only look into the filled map.
 */
#include "server/startup/MessageTable.h"

#include <fstream>
#include <sstream>

#include "framework/Folders.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"

namespace xqel {

namespace {

// The language part is upper-cased, so "de" and "DE" both lead to "texte_DE.xml" for the name
// "texte".
std::string FileOf(const std::string& folder, const std::string& name, const std::string& language) {
  return ResolveCaseInsensitive(JoinPath(folder, name + "_" + AsciiUpper(language) + ".xml"));
}

}  // namespace

std::unique_ptr<TxQELMessageTable> TxQELMessageTable::Load(const std::string& folder, const std::string& language,
                                                           const std::string& name) {
  // "DEDE" and "ENGB" name a country's variant: the language's own table
  // serves it when the variant has none.
  for (const std::string& lang : {language, language.substr(0, 2), std::string("EN")}) {
    // An empty language makes the first two candidates empty, which leaves English.
    if (lang.empty()) continue;
    std::string path = FileOf(folder, name, lang);
    if (!JFileExists(path)) continue;
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string error;
    auto doc = xml::Parse(ss.str(), &error);
    if (!doc) {
      xQELDS("Message table " + path + " unreadable: " + error, 3);
      // A file that does not parse does not end the search: a broken "DEDE" file still lets "DE"
      // serve.
      continue;
    }
    auto table = std::unique_ptr<TxQELMessageTable>(new TxQELMessageTable);
    table->file_ = path;
    // When a key occurs twice, the later element wins.
    for (xml::Node n = xml::Root(doc.get()).FirstChildElement(); n; n = n.NextSiblingElement())
      if (n.Name() == "Text" && n.HasAttr("Key")) table->texts_[n.Attr("Key")] = n.Text();
    return table;
  }
  return nullptr;
}

bool TxQELMessageTable::Exists(const std::string& folder, const std::string& language, const std::string& name) {
  for (const std::string& lang : {language, language.substr(0, 2)})
    if (!lang.empty() && JFileExists(FileOf(folder, name, lang))) return true;
  return false;
}

std::string TxQELMessageTable::Text(std::string_view key) const {
  auto it = texts_.find(key);
  return it == texts_.end() ? std::string(key) : it->second;
}

bool TxQELMessageTable::Has(std::string_view key) const { return texts_.count(key) > 0; }

}  // namespace xqel
