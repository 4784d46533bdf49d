/*
 * Cuts, rebuilds and translates the delimited texts of the sizing pages. ExtractField counts
 * fields from 0 while PosOfNth counts characters from 1, and the part number routines build on
 * both. For page texts, WriteTranslatedTexts has SplitTranslationTopics group the keys by topic,
 * then WriteTopicTranslations translates one group and writes it to the connection. The changing
 * state kept between calls is the locale id, held per thread.
 */
#include "sizing/data/DimvaloText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "framework/ApplicationConnection.h"
#include "framework/Process.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/Translation.h"

namespace DimvaloFunc {

namespace {

std::string Upper(std::string_view s) { return xqel::AsciiUpper(s); }

bool StartsUpper(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Upper(s.substr(0, prefix.size())) == prefix;
}

}  // namespace

// Starts from a base code per drive kind, adds 1 without a valve, then lets later lines replace
// the code for particular directions. Kind 0 with WithFCValve 0 and Direction 0 goes 5, 6, 10 and
// gives "DoublePNoFC"; with Direction 1 it stays 6, "DoubleNoFC".
std::string ConfigurationName(std::uint8_t ActionKind, int WithFCValve, int Direction, bool AsName) {
  int code;
  switch (ActionKind) {
    case 0: code = 5; break;
    case 2: code = 1; break;
    case 3: code = 3; break;
    default: code = -1; break;
  }
  if (WithFCValve < 1) code += 1;
  // A WithFCValve above 1 is neither with nor without, so none of the lines below applies and the
  // base code stays.
  const bool with = WithFCValve == 1, without = WithFCValve < 1;
  if (ActionKind == 2 && with && Direction == 0) code = 7;
  if (ActionKind == 3 && with && Direction == 0) code = 8;
  if (ActionKind == 0 && with && Direction == 0) code = 9;
  if (ActionKind == 0 && without && Direction == 0) code = 10;
  if (ActionKind == 2 && without && Direction == 0) code = 11;
  if (ActionKind == 3 && without && Direction == 1) code = 12;
  if (ActionKind == 1 && without) code = 13;
  if (ActionKind == 1 && with) code = 14;
  if (!AsName) return std::to_string(code);
  static const std::array<const char*, 14> names = {
      "SingleTWFC", "SingleTNoFC", "SingleFWFC",  "SingleFNoFC",  "DoubleWFC",    "DoubleNoFC", "SingleTPWFC",
      "SingleFPWFC", "DoublePWFC", "DoublePNoFC", "SingleTPNoFC", "SingleFPNoFC", "RotaryNoFC", "RotaryWFC"};
  return code >= 1 && code <= 14 ? names[static_cast<std::size_t>(code - 1)] : std::string();
}

std::string GetModuleVersion(std::string_view, std::string_view) {
  // Always four numbers, however many the build version names.
  const auto parts = xqel::Split(JGetVersion(), ".");
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) {
    if (i > 0) text += '.';
    text += std::to_string(i < parts.size() ? std::max<long long>(0, xqel::StrToIntDef(parts[i], 0)) : 0);
  }
  return text;
}

// Drops Index fields from the front, then cuts at the next separator. In "a;b" index 1 gives "b"
// and index 2 an empty text, which a caller cannot tell from an empty field. A negative Index acts
// like 0.
std::string ExtractField(std::string_view Text, int Index, char Separator) {
  std::string_view rest = Text;
  if (Index > 0) {
    int dropped = 0;
    while (dropped < Index && !rest.empty()) {
      auto p = rest.find(Separator);
      if (p == std::string_view::npos) break;
      rest.remove_prefix(p + 1);
      ++dropped;
    }
    if (dropped < Index) return {};
  }
  auto p = rest.find(Separator);
  return std::string(p == std::string_view::npos ? rest : rest.substr(0, p));
}

std::size_t PosOfNth(std::string_view Text, int N, std::string_view Sub) {
  if (N <= 0 || Sub.empty()) return 0;
  std::size_t from = 0;
  for (int k = 1;; ++k) {
    auto p = Text.find(Sub, from);
    if (p == std::string_view::npos) return 0;
    if (k == N) return p + 1;
    // Moving on by one character, not by the length of Sub, lets matches overlap: the second "aa"
    // in "aaa" is at 2.
    from = p + 1;
  }
}

int CountOccurrences(std::string_view Text, std::string_view Sub) {
  if (Text.empty() || Sub.empty()) return 0;
  int n = 0;
  for (auto p = Text.find(Sub); p != std::string_view::npos; p = Text.find(Sub, p + 1)) ++n;
  return n;
}

bool StartsWithText(std::string_view S, std::string_view Prefix) {
  return S.size() >= Prefix.size() && S.substr(0, Prefix.size()) == Prefix;
}

// An empty text counts as digits too, which decides where SplitCylinderPartNo puts an empty item.
bool IsDigitsOnly(std::string_view Text) {
  return std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void SplitPartNoPostfix(std::string_view Text, std::string& PartNo, std::string& Postfix) {
  if (Text.find(';') != std::string_view::npos) {
    PartNo = ExtractField(Text, 0, ';');
    Postfix = ExtractField(Text, 1, ';');
  } else {
    PartNo = std::string(Text);
    Postfix.clear();
  }
}

// Digits decide what the second and third items are, so their order is free: "A;P;50" and "A;50;P"
// both give Postfix P and Stroke 50. If both are of one sort, the later replaces the earlier.
void SplitCylinderPartNo(std::string_view Entry, std::string& PartNo, std::string& Postfix, std::string& Stroke) {
  PartNo.clear();
  Postfix.clear();
  Stroke.clear();
  if (xqel::Trim(Entry).empty()) return;
  auto items = xqel::Split(Entry, ";");
  PartNo = items[0];
  for (std::size_t i = 1; i <= 2 && i < items.size(); ++i) (IsDigitsOnly(items[i]) ? Stroke : Postfix) = items[i];
}

// Takes the stroke from between two dashes chosen by family, as some families have more fields
// ahead of it. In "VIRN-32-100-A" the second and third dashes are at 8 and 12, so Stroke is "100"
// and Rest "A".
void SplitPartNoStroke(std::string_view PartNo, std::string& Rest, std::string& Stroke) {
  int first = 2, second = 3;
  if (StartsUpper(PartNo, "PUTH") || StartsUpper(PartNo, "PULK")) {
    first = 4;
    second = 5;
  } else if (StartsUpper(PartNo, "KOBW") || StartsUpper(PartNo, "MLR-K") || StartsUpper(PartNo, "KOVA-S")) {
    first = 3;
    second = 4;
  }
  std::size_t a = PosOfNth(PartNo, first, "-"), b = PosOfNth(PartNo, second, "-");
  // Too few dashes leave Rest and Stroke as the caller passed them.
  if (a == 0) return;
  // Without the second dash the stroke runs to the end and nothing follows.
  if (b == 0) {
    Stroke = std::string(PartNo.substr(a));
    Rest.clear();
    return;
  }
  // a and b count from 1, so used as offsets from 0 they point just past their dashes.
  Stroke = std::string(PartNo.substr(a, b - a - 1));
  Rest = std::string(PartNo.substr(b));
}

// Takes the size from a field that depends on the family and sets it between the family prefix,
// the stroke and the postfix. "PUTH-C-GF-32" with stroke 50 and postfix "A" has its size in field
// 3 and gives "PUTH-C-GF-32-50-A".
std::string BuildConfiguredPartNo(std::string_view BasePartNo, std::string_view Postfix, int StrokeMm) {
  std::string family = ExtractField(BasePartNo, 0, '-');
  std::string fam = Upper(family);
  int sizeField = 1;
  if (fam == "VIRN") sizeField = StartsWithText(BasePartNo, "VIRN-B") ? 2 : 1;
  else if (fam == "KOVA") sizeField = StartsWithText(BasePartNo, "KOVA-S") ? 2 : 1;
  else if (fam == "MLR") sizeField = StartsWithText(BasePartNo, "MLR-K") ? 2 : 1;
  else if (fam == "KOBW") sizeField = 2;
  else if (fam == "PUTH" || fam == "PULK") sizeField = 3;
  std::string size = ExtractField(BasePartNo, sizeField, '-');
  std::string prefix = family;
  std::string postfix(Postfix);
  if (fam == "KOBW") prefix = "KOBW-C";
  else if (fam == "PUTH") prefix = "PUTH-C-GF";
  else if (fam == "PULK") prefix = "PULK-C-CF";
  else if (StartsWithText(BasePartNo, "VIRN-B")) prefix = "VIRN-B";
  else if (StartsWithText(BasePartNo, "KOVA-S")) prefix = "KOVA-S";
  else if (StartsWithText(BasePartNo, "MLR-K")) {
    prefix = "MLR-K";
    // For this family a leading Q- is left out of the result: "Q-A" is written as "A".
    if (StartsWithText(postfix, "Q-")) postfix.erase(0, 2);
  }
  return prefix + "-" + size + "-" + std::to_string(StrokeMm) + "-" + postfix;
}

std::string CylinderDesignation(std::string_view TypeName, std::string_view Postfix, int StrokeMm) {
  if (!xqel::Trim(Postfix).empty()) return BuildConfiguredPartNo(TypeName, Postfix, StrokeMm);
  std::string type(TypeName);
  if (auto at = type.find("    "); at != std::string::npos) type.replace(at, 4, std::to_string(StrokeMm));
  return type;
}

void SplitTranslationTopics(std::string_view Texts, std::vector<std::string>& Lines, char Separator) {
  if (Texts.empty()) return;
  int fields = static_cast<int>(std::count(Texts.begin(), Texts.end(), Separator)) + 1;
  if (Texts.back() == ';') --fields;
  std::string line;
  for (int i = 0; i < fields; ++i) {
    std::string field = ExtractField(Texts, i, Separator);
    if (xqel::Trim(field).empty()) continue;
    // A field without a leading ~ opens a new topic, which first pushes the line gathered for the
    // topic before it.
    if (field[0] != '~') {
      if (!line.empty()) Lines.push_back(line);
      line = field + "=";
    } else {
      // Keys that come before a topic name are put under PROGRAM.
      if (line.empty()) line = "PROGRAM=";
      line += field + ";";
    }
  }
  // The last topic has no successor to push it. If no field had content this adds an empty line,
  // which WriteTranslatedTexts skips for lack of an equals sign.
  Lines.push_back(line);
}

void WriteTopicTranslations(TxQELService& Service, std::string_view Keys, std::string_view Topic,
                            TxQELApplicationConnection& Connection, int& Counter, std::string_view Prefix) {
  std::string translated;
  // Translations are joined by the character 2 instead of a semicolon, so a semicolon inside one
  // does not split it and item n still belongs to key n.
  QEL3Utils::TranslateList(&Service, "QEL3TranslatorV1", std::string(Topic), std::string(Keys), ';', '\x02', {},
                           translated);
  int n = 1;
  for (;; ++n) {
    std::string key = JGetNthItemW(Keys, n, ";");
    if (key.empty()) break;
    std::string value = JGetNthItemW(translated, n, "\x02");
    value = JStringReplaceW(JStringReplaceW(value, "\r", ""), "\n", "");
    Connection.XML_Write_ApplicationTagStart("XMLString", true);
    Connection.XML_Write_ApplicationAttribute("Name", std::string(Prefix) + key);
    Connection.XML_Write_ApplicationAttribute("Value", value);
    Connection.XML_Write_ApplicationTagStop();
  }
  // n stopped one past the last key written, so Counter is the count of this call alone and does
  // not add up over topics.
  Counter = n - 1;
}

void WriteTranslatedTexts(TxQELService& Service, std::string_view Texts, TxQELApplicationConnection& Connection,
                          std::string_view Prefix) {
  std::vector<std::string> lines;
  SplitTranslationTopics(Texts, lines, ';');
  int counter = 0;
  for (const auto& line : lines) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    WriteTopicTranslations(Service, std::string_view(line).substr(eq + 1), std::string_view(line).substr(0, eq),
                           Connection, counter, Prefix);
  }
}

// The match is exact, capitals included: "DE" gives 1031, "de" the default 1033.
int LanguageLocaleId(std::string_view LanguageCode) {
  static const std::pair<const char*, int> ids[] = {
      {"BG", 1026}, {"CS", 1029}, {"DE", 1031}, {"ENGB", 2057}, {"ES", 1034}, {"FR", 1036},
      {"HR", 1050}, {"HU", 1038}, {"IT", 1040}, {"JA", 1041},   {"KO", 1042}, {"LT", 1063},
      {"LV", 1062}, {"NLBE", 2067}, {"PL", 1045}, {"PTBR", 1046}, {"RO", 1048}, {"RU", 1049},
      {"SK", 1051}, {"SL", 1060}, {"TR", 1055}, {"ZHCN", 2052}, {"ZHTW", 1028}};
  for (const auto& [code, id] : ids)
    if (LanguageCode == code) return id;
  return 1033;
}

namespace {
// A thread starts at 1033 and keeps its last setting, so a reused thread needs SetLanguageLocale
// again before work in another language.
thread_local int threadLocale = 1033;
}

void SetLanguageLocale(std::string_view LanguageCode) { threadLocale = LanguageLocaleId(LanguageCode); }
int ThreadLocaleId() { return threadLocale; }

std::string ShownDecimalSeparator(std::string_view chosen, std::string_view LanguageCode) {
  return ShownDecimalMark(chosen, LanguageCode);
}

std::string WithDecimalMark(std::string number, std::string_view mark) {
  // Without this test an empty mark would delete the point and turn 1.5 into 15.
  if (mark.empty() || mark == ".") return number;
  return JStringReplaceW(number, ".", mark);
}

std::string UserDecimalSeparator(TxQELService& Service) {
  int error = 0;
  std::string chosen;
  QEL3Utils::GetProfileValues(&Service, error, "sysDecimalSeparator", "", "@;@;", chosen);
  return ShownDecimalSeparator(chosen, Service.Get_xQELLanguage());
}

std::string UserThousandSeparator(TxQELService& Service) {
  int error = 0;
  std::string marks;
  // Both marks are fetched in one call because the thousands mark depends on the decimal one; the
  // items below follow the order asked, thousands first.
  QEL3Utils::GetProfileValues(&Service, error, "sysThousandSeparator@;@;sysDecimalSeparator", "", "@;@;", marks);
  return ShownNumberMarks(JGetNthItemW(marks, 1, "@;@;"), JGetNthItemW(marks, 2, "@;@;"), Service.Get_xQELLanguage())
      .Thousand;
}

}  // namespace DimvaloFunc
