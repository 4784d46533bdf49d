// The favourites as files: QEL3WebFavExportV1 downloads them as a
// tab-separated UTF-16 text, QEL3WebFavImportV1 checks and imports such a
// file (or one with commas or semicolons) and lists the rejected lines, and
// QEL3WebUpdateFavV1 renames or deletes one favourite for the web client.
#pragma once

#include <string>
#include <vector>

void QEL3WebFavExportV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebFavImportV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebUpdateFavV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::favourites {

// The separator and quote character a file uses (empty / 0 when none).
struct TCsvDialect {
  std::string Separator;
  char Quote = 0;
};
TCsvDialect DetectDialect(const std::vector<std::string>& lines);
// The fields of a line, the quote honoured (a doubled quote inside a quoted
// field is one quote), each trimmed.
std::vector<std::string> SplitFields(const std::string& line, const TCsvDialect& dialect);

}  // namespace xqel::favourites
