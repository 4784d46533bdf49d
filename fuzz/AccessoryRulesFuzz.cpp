// Feeds arbitrary rule text through the accessory rule evaluator. The first
// line holds the characteristics as name=value pairs joined by "&"; the rest
// is a list of rules separated by form feeds, each an IF clause, a "|" and a
// THEN clause. The whole input is also read as a material document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "catalog/AccessoryRules.h"
#include "framework/RegExpr.h"
#include "framework/Text.h"

using namespace xqel::catalog::rules;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t eol = text.find('\n');
  std::string head = eol == std::string::npos ? text : text.substr(0, eol);
  std::string body = eol == std::string::npos ? std::string() : text.substr(eol + 1);

  TCharacteristics characteristics;
  for (const auto& entry : xqel::Split(head, "&")) {
    std::size_t eq = entry.find('=');
    characteristics.push_back({entry.substr(0, eq), eq == std::string::npos ? "" : entry.substr(eq + 1)});
  }
  NormalizeCharacteristics(characteristics);

  TTextList ifs, thens, result;
  for (const auto& rule : xqel::Split(body, "\f")) {
    std::size_t bar = rule.find('|');
    ifs.push_back(rule.substr(0, bar));
    thens.push_back(bar == std::string::npos ? "" : rule.substr(bar + 1));
  }
  std::string error;
  try {
    EvaluateRules(ifs, thens, characteristics, false, error, result);
    if (!error.empty() && error.find(" Line: ") == std::string::npos) std::abort();
  } catch (const xqel::ERegExprSyntax&) {
    // A pattern the expression engine refuses fails the request, as it should.
  } catch (const xqel::ERegExprLimit&) {
    // So does one too costly to decide.
  }

  TCharacteristics xmlCharacteristics;
  TTextList candidates;
  std::string xmlError;
  ReadRuleXML(text, size % 2 == 0, "", xmlError, xmlCharacteristics, candidates);
  if (xmlError.empty() && candidates.empty()) std::abort();
  return 0;
}
