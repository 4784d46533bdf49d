// The accessory rule language: IF clauses of condition lines on the
// characteristics of a configured product, THEN clauses of ";"-separated
// items. Plain routines without state between requests; every loop is
// bounded by the length of its input, and a pattern's match is capped by the
// expression engine's match limit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/Data.h"

class TxQELService;
class TxQELApplicationConnection;

namespace xqel::catalog::rules {

struct TCharacteristic {
  std::string name, value;
};
using TCharacteristics = std::vector<TCharacteristic>;
using TTextList = std::vector<std::string>;

// Trims blanks (spaces only) at both ends.
std::string TrimBlanks(std::string_view s);
// Trims names and values, drops entries with a white name, sorts by name.
void NormalizeCharacteristics(TCharacteristics& characteristics);
// Index of the name (any case), -1 when missing.
int FindCharacteristic(const TCharacteristics& characteristics, std::string_view name);
std::string CharacteristicValue(const TCharacteristics& characteristics, int index);

// A white line or a comment ("//" after leading white space).
bool IsSkippedLine(std::string_view line);
// The number test: optional sign, digits with at most one "." or ",".
bool IsPossibleNumber(std::string_view text);
// The regular expression of a value with a "*": quotes escaped, each "*" as
// ".*", case-insensitive; every other character keeps its meaning in the
// expression language.
std::string WildcardToPattern(std::string_view value);
// The value's pattern found anywhere in c. A pattern the engine rejects
// raises ERegExprSyntax, one too costly to decide ERegExprLimit.
bool WildcardFound(std::string_view c, std::string_view value);
// One value under one operator against the characteristic's value c.
bool CompareCharacteristic(const std::string& c, const std::string& op, const std::string& value);
// One condition line; false with error set for a line without "]".
bool EvaluateCondition(std::string_view line, const TCharacteristics& characteristics, std::string& error);
// One rule: when every condition holds, its THEN items join result.
void EvaluateRule(std::string_view ifClause, std::string_view thenClause, const TCharacteristics& characteristics,
                  bool keepDuplicates, std::string& error, TTextList& result);
// All rules in order; an error gets " Line: " and the failing rule's first line.
void EvaluateRules(const TTextList& ifClauses, const TTextList& thenClauses, const TCharacteristics& characteristics,
                   bool keepDuplicates, std::string& error, TTextList& result);

// Removes leading "0" characters.
std::string StripLeadingZeros(std::string_view partNo);
// The material information envelope for an ID code pair (codes escaped).
std::string MaterialRequestText(const std::string& subset, const std::string& idCode1, const std::string& idCode2,
                                bool withMaterials);
// Candidates and characteristics of a material answer or configurator document.
void ReadRuleXML(const std::string& xml, bool fromIDCode, const std::string& requestPartNo, std::string& error,
                 TCharacteristics& characteristics, TTextList& candidates);

// What one request asks: its part number as given, the candidates and the
// normalised characteristics, or an error.
struct TRuleRequest {
  std::string partNo, error;
  TCharacteristics characteristics;
  TTextList candidates;
};
void ReadRuleRequest(TxQELService& service, TxQELApplicationConnection& c, TRuleRequest& request);

// Loads the enabled rules of the first candidate that has any. The candidates
// and the tail's values are bound as parameters. False when no row came back.
bool LoadRules(TxQELDataSetDirect& dataSet, const std::string& selectText, const std::string& tailText,
               const xqel::Params& tailParams, const TTextList& candidates, TTextList& ifClauses,
               TTextList& thenClauses);

}  // namespace xqel::catalog::rules
