// The table of content types by file extension that the request handler uses
// for files it sends and for its error pages.
#pragma once

#include <map>
#include <string>
#include <string_view>

class TxQELMimeTable {
 public:
  // The built-in table.
  TxQELMimeTable();
  // The content type for a file name by its extension (case-insensitive);
  // "application/octet-stream" when the extension is unknown or missing.
  std::string GetFileMIMEType(std::string_view fileName) const;
  // Adds or replaces an extension (with or without its leading ".").
  void Add(std::string_view extension, std::string_view contentType);

 private:
  std::map<std::string, std::string> types_;  // key: upper-cased ".ext"
};

// The process's table, made once.
const TxQELMimeTable& xQELMimeTable();

// The extension of a file name with its "." ("" when none): the text from the
// last "." behind the last "/" or "\".
std::string xQELExtractFileExt(std::string_view fileName);
