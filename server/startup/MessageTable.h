// The per-language message texts of the server: one XML file per language,
// "<folder>/<name>_<LANGUAGE>.xml", with one element per key:
//
//   <Texte Language="EN">
//     <Text Key="MSG_TERMINATE">The server stops now.</Text>
//   </Texte>
//
// A language without a file falls back to the file of its first two letters
// ("DEDE" to "DE"), then to English; a key without a text answers the key
// itself.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace xqel {

class TxQELMessageTable {
 public:
  // Loads the table of language from folder; nullptr when neither that
  // language nor English has a readable file.
  static std::unique_ptr<TxQELMessageTable> Load(const std::string& folder, const std::string& language,
                                                 const std::string& name = "texte");
  // Whether folder has a file of language or of its first two letters (not
  // counting the English one every language falls back to).
  static bool Exists(const std::string& folder, const std::string& language, const std::string& name = "texte");
  std::string Text(std::string_view key) const;
  bool Has(std::string_view key) const;
  const std::string& File() const { return file_; }

 private:
  std::string file_;
  std::map<std::string, std::string, std::less<>> texts_;
};

}  // namespace xqel
