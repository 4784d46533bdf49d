/*
 * Builds and takes apart the texts used around CAD requests: ID codes, short tag names, log lines,
 * language names, part data and the query string for the CAD library. The functions keep no state
 * between calls and work from their arguments alone. The cleaning helpers remove quoting
 * characters from ID codes, while BuildCadenasQueryText URL-encodes what it is given and so
 * accepts values with any characters.
 */
#include "engineering/cad/CadText.h"

#include "framework/Settings.h"
#include "framework/Text.h"

namespace xqel::cad {

namespace {

// Byte length of the UTF-8 sequence that starts with c (1 for a stray byte).
std::size_t SequenceLength(unsigned char c) {
  // The lead byte tells the length: 0xC3 starts a two-byte sequence. ASCII and stray continuation
  // bytes lie below 0xC0 and count as one, so a scan always advances.
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

// Up to count characters of text from byte offset at; at moves past them.
std::string TakeChars(std::string_view text, std::size_t& at, std::size_t count) {
  std::size_t start = at;
  // The min keeps a sequence cut off at the end of the text from moving the offset past it.
  for (std::size_t n = 0; n < count && at < text.size(); ++n)
    at = std::min(text.size(), at + SequenceLength(static_cast<unsigned char>(text[at])));
  return std::string(text.substr(start, at - start));
}

// Counted in characters, not bytes; with the leading "-" a segment has at most 255.
constexpr std::size_t kSegmentChars = 254;

}  // namespace

// The three calls share one offset, so their order matters. A code of 300 characters gives "-"
// with 254, "-" with 46 and a bare "-"; the segments together hold at most 762 characters of the
// code.
TIDCodeSegments SplitIDCode(std::string_view code) {
  std::size_t at = 0;
  TIDCodeSegments s;
  s.s1 = "-" + TakeChars(code, at, kSegmentChars);
  s.s2 = "-" + TakeChars(code, at, kSegmentChars);
  s.s3 = "-" + TakeChars(code, at, kSegmentChars);
  return s;
}

std::string ShortTagName(std::string_view column) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"GROUP_", "UG"},         {"GROUPNAME_", "GN"},        {"POSITION_", "P"},
      {"FORMATNAME_", "FN"},    {"FORMATVALUE_", "FV"},      {"FORMATRENDERER_", "FR"},
      {"ACTIVE_", "AC"},        {"DISPLAYPOS_", "DP"},       {"DOWNLOAD_", "DL"},
      {"DIRECT_", "DR"},        {"FTP_", "FTP"},             {"FORMATID_", "FI"},
      {"HELPURLID_", "HI"},     {"CADGROUPID_", "GI"},       {"EMAIL_", "EM"},
      {"PRECALCULATED_", "PC"}, {"FORMATSERVERID_", "SI"},   {"DIRECTDOWNLOADURL_", "DD"},
      {"EMAILDOWNLOADURL_", "ED"}, {"PREVIEWURL_", "PV"},    {"PREVIEWFASTURL_", "FPV"},
      {"DIRECTTOCADURL_", "DC"},   {"STROKEPOS_", "SP"}};
  // The comparison is exact, including case; a column not in the table keeps its own name as the
  // tag.
  for (const auto& [name, tag] : kNames)
    if (column == name) return tag;
  return std::string(column);
}

std::string UndefinedAsEmpty(const std::string& code) { return IEquals(code, "undefined") ? std::string() : code; }

bool IsDesktopDatabase(const TxQELFile& settings) {
  // The last active group decides. Leaving out the first letter lets both "Access" and "access"
  // match.
  auto groups = settings.ReadIn("Databases/ActiveGroups/Group/@Name");
  return !groups.empty() && groups.back().find("ccess") != std::string::npos;
}

// A dash takes precedence over a slash: "A/B-12" gives "A_B", whereas "A/B" without a dash gives
// "A". A code with neither is its own family.
std::string CadFamily(const std::string& idCode1) {
  std::size_t dash = idCode1.find('-');
  if (dash != std::string::npos) return JStringReplaceW(idCode1.substr(0, dash), "/", "_");
  std::size_t slash = idCode1.find('/');
  if (slash == std::string::npos) return idCode1;
  return idCode1.substr(0, slash);
}

namespace {
std::string CleanIDCode(const std::string& code) {
  // The entity goes as a whole, because the character filter below would leave its letters in the
  // code.
  std::string s = JStringReplaceW(code, "&quot;", "");
  std::string out;
  for (char ch : s)
    if (ch != '"' && ch != '\'' && ch != '\\' && ch != ',') out += ch;
  return out;
}
}  // namespace

std::string CadIDCode1(const std::string& idCode1, const std::string& family) {
  std::string s = CleanIDCode(idCode1);
  // Everything before the first dash is replaced by the family: "A/B-12" with family "A_B" becomes
  // "A_B-12". A code without a dash is only cleaned.
  std::size_t dash = s.find('-');
  if (dash != std::string::npos) s = family + s.substr(dash);
  return s;
}

std::string CadIDCode2(const std::string& idCode2) { return CleanIDCode(idCode2); }

namespace {

// Pairs ("A=1&B=2", with or without a leading "&") each with its name and
// value encoded, so that no value adds a pair or changes another.
std::string EncodedPairs(std::string_view pairs) {
  std::string out;
  for (const auto& pair : Split(pairs, "&")) {
    if (pair.empty()) continue;
    // Only the first "=" separates, so "A=1=2" has the value "1=2", whose "=" is then encoded. A
    // piece without "=" is written as a bare name.
    const std::size_t eq = pair.find('=');
    out += "&" + xQELURLEncode(std::string_view(pair).substr(0, eq));
    if (eq != std::string::npos) out += "=" + xQELURLEncode(std::string_view(pair).substr(eq + 1));
  }
  return out;
}

}  // namespace

std::string BuildCadenasQueryText(const TCadenasQueryInput& in, bool& configuredByOverride) {
  // Reset first, so the caller sees true only if this call really took the override text.
  configuredByOverride = false;
  // A query string: every value is encoded, whoever gave it (a request's ID
  // codes, the catalogue, a configuration), so the library reads the part's
  // values and no other pairs.
  auto value = [](std::string_view v) { return xQELURLEncode(v); };
  std::string q = "M_FAMILY=" + value(in.family) + "&M_GROUP=" + value(in.productGroup) + "&M_PARTNO=" + value(in.partNo);
  if (!in.configurable) {
    std::string id1 = in.cadIdCode1;
    // A variable-stroke code that ends in a dash gets four blanks, "X-" becoming "X-" plus four,
    // unless it already contains such a run.
    if (in.variableStroke && !id1.empty() && id1.back() == '-' && id1.find("    ") == std::string::npos) id1 += "    ";
    q += "&IDCODE1=" + value(id1) + "&IDCODE2=" + value(in.cadIdCode2);
  } else {
    q += "&IDCODE1=" + value(in.cadIdCode1) + "&IDCODE2=" + value(in.cadIdCode2);
    // A configurator document rules out the override text, even if its configuration pairs are
    // empty.
    if (!in.hasConfiguratorDocument) {
      if (!Trim(in.overrideText).empty()) {
        q += EncodedPairs(in.overrideText);
        configuredByOverride = true;
      }
    } else {
      q += EncodedPairs(in.configurationPairs);
    }
  }
  // Blank optional inputs leave their pair out entirely. SINGLEPART is a mere switch: any
  // non-blank input sends 1.
  if (!Trim(in.lockErp).empty()) q += "&LOCKERP=" + value(in.lockErp);
  if (!Trim(in.singlePart).empty()) q += "&SINGLEPART=1";
  if (!Trim(in.lod).empty()) q += "&LOD=" + value(in.lod);
  if (!Trim(in.mates).empty()) q += "&MATES=" + value(in.mates);
  if (!Trim(in.customerNo).empty()) q += "&customer_number_cns=" + value(JStringReplaceW(in.customerNo, " ", "_"));
  if (!Trim(in.addPara).empty()) q += EncodedPairs(in.addPara);
  if (!Trim(in.stroke).empty()) q += (in.strokeUnit == "deg" ? "&OW=" : "&HUB=") + value(in.stroke);
  return q;
}

std::string EscapeQuotes(std::string_view text) { return JStringReplaceW(text, "\"", "\\\""); }

std::string CadLogLine(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string line = "CADLog:";
  for (const auto& [label, value] : fields) line += " " + label + " \"" + value + "\"";
  return line;
}

std::string RmqPortalLanguage(const std::string& language) {
  std::string s = AsciiLower(language);
  // Longer codes are split after the language part: "enUS" becomes "en-us", while "en" stays as it
  // is.
  if (s.size() > 2) s.insert(2, "-");
  return s;
}

std::string CadenasLanguage(const std::string& language, const std::string& fallback) {
  static const char* const kNames[] = {"english", "german", "danish", "spanish", "chinese", "hungarian",
                                       "french",  "czech",  "italian", "portuguese", "russian", "slovak",
                                       "slovenian"};
  // A known name is returned in the caller's spelling, not the table's.
  for (const char* name : kNames)
    if (IEquals(language, name)) return language;
  return fallback;
}

TPartData ParsePartData(const std::string& part) {
  constexpr std::size_t kMaxItems = 1000;
  std::vector<std::string> braces;
  // Collects the text between braces and stops at the first brace without a partner or at the item
  // limit.
  for (std::size_t at = 0; braces.size() < kMaxItems;) {
    std::size_t open = part.find('{', at);
    if (open == std::string::npos) break;
    std::size_t close = part.find('}', open + 1);
    if (close == std::string::npos) break;
    braces.push_back(part.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  std::vector<std::string> items;
  bool hasData = false;
  for (std::size_t i = 0; i < braces.size(); ++i) {
    // Only the first block with "DATA=" is unpacked. Its last piece goes behind the remaining
    // blocks: "{X=1}{DATA=A=1&B=2}" yields the fields A, X, B in that order.
    if (braces[i].find("DATA=") == std::string::npos) continue;
    std::string data = "&" + JStringReplaceW(JStringReplaceW(braces[i], "DATA=", ""), "&amp;", "&");
    braces.erase(braces.begin() + static_cast<std::ptrdiff_t>(i));
    auto pieces = Split(data, "&");
    if (pieces.size() > kMaxItems) pieces.resize(kMaxItems);
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) items.push_back(JStringReplaceW(pieces[k], " ", "+"));
    braces.push_back(pieces.back());
    hasData = true;
    break;
  }
  // Without a data piece there are no parameters at all.
  if (!hasData) return {};
  for (const auto& b : braces)
    if (!Trim(b).empty()) items.push_back(b);
  TPartData out;
  // A blank item contributes just an "&" to the parameters and no field; the doubled "&" this can
  // cause are collapsed afterwards.
  for (const auto& item : items) {
    out.parameters += item + "&";
    if (Trim(item).empty()) continue;
    std::size_t eq = item.find('=');
    out.fields.emplace_back(item.substr(0, eq), eq == std::string::npos ? std::string() : item.substr(eq + 1));
  }
  while (out.parameters.find("&&") != std::string::npos) out.parameters = JStringReplaceW(out.parameters, "&&", "&");
  return out;
}

}  // namespace xqel::cad
