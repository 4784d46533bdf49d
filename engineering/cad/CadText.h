// Text rules of the CAD pages and the CAD data service that need no database:
// ID-code segments, short element names, the CAD part library's family and
// query string, the order log line and the offline library's request.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TxQELFile;
class TxQELApplicationConnection;

namespace xqel::cad {

// Three stored segments of an ID code: "-" and up to 254 characters each,
// taken one after the other so that no character is lost.
struct TIDCodeSegments {
  std::string s1, s2, s3;
};
TIDCodeSegments SplitIDCode(std::string_view code);

// The short answer element of a CAD table column (the column name itself
// when it has none).
std::string ShortTagName(std::string_view column);

// "undefined" in any letter case counts as no ID code.
std::string UndefinedAsEmpty(const std::string& code);

// The settings' active database group is the desktop database ("...ccess").
bool IsDesktopDatabase(const TxQELFile& settings);

// Family of the CAD part library from IDCODE1: up to the first "-" with "/"
// turned into "_", or up to the first "/", or the whole code.
std::string CadFamily(const std::string& idCode1);
// IDCODE1 without quotes, "&quot;", apostrophes, backslashes and commas, its
// head before the first "-" replaced by the family.
std::string CadIDCode1(const std::string& idCode1, const std::string& family);
std::string CadIDCode2(const std::string& idCode2);

// What goes into the CAD part library's query string.
struct TCadenasQueryInput {
  std::string family, productGroup, partNo, cadIdCode1, cadIdCode2;
  bool configurable = false;
  bool variableStroke = false;
  bool hasConfiguratorDocument = false;
  std::string overrideText;       // used without a configurator document
  std::string configurationPairs;  // "&Name=Value..." of the configurator document
  std::string lockErp, singlePart, lod, mates, customerNo, addPara;
  // The stroke the library gets ("&OW=" for a turning part, "&HUB=" else); none when empty.
  std::string stroke, strokeUnit;
};
// The query; configured receives "X" when the override made the part configured.
std::string BuildCadenasQueryText(const TCadenasQueryInput& in, bool& configuredByOverride);

// The trace line of one CAD order (fields in order: label, value).
std::string CadLogLine(const std::vector<std::pair<std::string, std::string>>& fields);
// A double quote written as backslash and quote.
std::string EscapeQuotes(std::string_view text);

// "en-gb" from "ENGB": lower case, "-" after two characters when longer.
std::string RmqPortalLanguage(const std::string& language);

// ---- the offline CAD part library -----------------------------------------
// The library's language name when the request's language is one of them
// (letter case ignored), else the fallback.
std::string CadenasLanguage(const std::string& language, const std::string& fallback);
struct TPartData {
  std::string parameters;                                 // "a=1&b=2&"
  std::vector<std::pair<std::string, std::string>> fields;  // the same items as name/value
};
// Reads the "{...}{DATA=...}" part description of the CAD page.
TPartData ParsePartData(const std::string& part);

}  // namespace xqel::cad
