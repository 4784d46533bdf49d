/*
 * These tests check the accessory rules first by calling the rule functions directly, then by
 * sending requests to the services QEL3DatAccRecV1 and QEL3DatAccPreSetV1 on the sample catalog. A
 * rule pairs an IF clause of condition lines with a THEN clause of items split at semicolons.
 * Characteristics are normalized before the rules are evaluated, and the items of the rules that
 * hold are merged into one list. A syntax error comes back as text: through the error argument in
 * direct calls, in the Result unit behind "Error: " from the services. The service tests add their
 * own rows where the sample has none that fit.
 */
#include "catalog/AccessoryRules.h"

#include <gtest/gtest.h>

#include "framework/RegExpr.h"
#include "framework/Text.h"
#include "tests/catalog/SampleCatalog.h"

using namespace xqel::catalog::rules;
using xqel::test::SampleCatalog;

namespace {

struct TRule {
  std::string ifClause, thenClause;
};

// When error is set, result is not compared, so its empty string in those cases is only a filler.
struct TRulesCase {
  const char* name;
  std::vector<TRule> rules;
  TCharacteristics characteristics;
  std::string result;  // joined by ";"
  std::string error;
};

// Takes the characteristics by value because normalizing changes the list, and the table's own
// entry must stay as written. The two clause lists are parallel: index i in both must belong to
// the same rule. The caller passes in an empty error text.
std::string Evaluate(const std::vector<TRule>& rules, TCharacteristics characteristics, std::string& error) {
  NormalizeCharacteristics(characteristics);
  TTextList ifs, thens, result;
  for (const auto& r : rules) {
    ifs.push_back(r.ifClause);
    thens.push_back(r.thenClause);
  }
  EvaluateRules(ifs, thens, characteristics, false, error, result);
  return xqel::Join(result, ";");
}

// The blanks around MOUNTING are there on purpose: [MOUNTING] finds the entry only once
// normalizing has trimmed the name. CUSHIONING is present but empty, which "_" stands for in a
// condition.
const TCharacteristics kCylinder = {{"BORE", "40"}, {" MOUNTING ", "F2A"}, {"CUSHIONING", ""}};

// In the worked example 40>=32 holds and F2A matches F2*, giving 4711;4712. CUSHIONING is empty,
// so 4800 stays out, and the empty IF clause holds, adding only 4900 because 4712 is already
// there. An error gives the first line of the failing rule, not the failing line itself: in the
// second case 3 + 1 lines precede the third rule, so 5 is reported although BORE40 is that rule's
// second line. Duplicates are found without regard to case but with blanks counted, so "4711" and
// " 4711" both remain.
const TRulesCase kRuleCases[] = {
    {"worked example",
     {{"// bore and mounting\r\n[BORE]>=32\r\n[MOUNTING]=F1;F2*", "4711;4712"}, {"[CUSHIONING]<>_", "4800"},
      {"", "4712;4900"}},
     kCylinder,
     "4711;4712;4900",
     ""},
    {"error line counts the longer clause of every earlier rule",
     {{"[BORE]>=32\r\n[BORE]<=50\r\n[BORE]=40", "1"}, {"[BORE]=40", "2"}, {"[BORE]=40\r\nBORE40", "3"}},
     kCylinder,
     "",
     "Failure in code: \"BORE40\": no operator found Line: 5"},
    {"a missing ] names the line and its rule's first line",
     {{"NOP", "1"}, {"BORE=40", "2"}},
     kCylinder,
     "",
     "Failure in code: \"BORE=40\": no operator found Line: 2"},
    {"NOP with a trailing blank is no NOP",
     {{"NOP \r\n[BORE]=40", "1"}},
     kCylinder,
     "",
     "Failure in code: \"NOP \": no operator found Line: 1"},
    {"a syntax error after a false line is not reached",
     {{"[BORE]=10\r\nBROKEN", "1"}, {"NOP", "2"}},
     kCylinder,
     "2",
     ""},
    {"negated list holds when no value matches",
     {{"[MOUNTING]=!F1;G*", "1"}, {"[MOUNTING]=!F1;F2*", "2"}},
     kCylinder,
     "1",
     ""},
    {"nested: every line must hold, comments and white lines skipped",
     {{"  // c\n\n\t[BORE]>32\r[BORE]<=40\r\n[MOUNTING]<>!f2a", "A"}, {"[BORE]>40\n[MOUNTING]=F2A", "B"}},
     kCylinder,
     "A",
     ""},
    {"unknown characteristic behaves as an empty one",
     {{"[COLOUR]=_", "1"}, {"[COLOUR]<>_", "2"}, {"[COLOUR]=RED", "3"}, {"[COLOUR]=!RED", "4"}},
     kCylinder,
     "1;4",
     ""},
    {"empty THEN clause adds nothing, white items dropped, items kept as written",
     {{"NOP", ""}, {"", " ;4711; 4711;4711;;4711"}},
     kCylinder,
     "4711; 4711",
     ""},
    {"blank between ] and operator never holds, an empty operator negated always does",
     {{"[BORE] =40", "1"}, {"[BORE]!40", "2"}},
     kCylinder,
     "2",
     ""},
    {"<> with two values holds for one of them",
     {{"[MOUNTING]<>F2A;B", "1"}, {"[MOUNTING]<>F2A", "2"}},
     kCylinder,
     "1",
     ""},
    {"numbers compare numerically, texts by text",
     {{"[BORE]=40.0", "1"}, {"[BORE]=40,0", "2"}, {"[BORE]=40a", "3"}, {"[BORE]<abc", "4"}, {"[BORE]><40", "5"}},
     kCylinder,
     "1;2",
     ""},
    {"names match in any case and duplicates across rules appear once",
     {{"[bore]=40", "A;b"}, {"[Bore]>=40", "B;a;C"}},
     kCylinder,
     "A;b;C",
     ""},
    {"unanchored wildcard search", {{"[MOUNTING]=2*", "1"}, {"[MOUNTING]=*3", "2"}, {"[MOUNTING]=f*a", "3"}},
     kCylinder, "1;3", ""},
};

}  // namespace

TEST(AccessoryRules, RuleTable) {
  for (const auto& tc : kRuleCases) {
    std::string error;
    std::string result = Evaluate(tc.rules, tc.characteristics, error);
    EXPECT_EQ(error, tc.error) << tc.name;
    // The error text is compared in every case, so a rule set meant to succeed also fails here if
    // it reports an error.
    if (tc.error.empty()) {
      EXPECT_EQ(result, tc.result) << tc.name;
    }
  }
}

// Two values compare as numbers only if both are numeric, with comma or point as decimal sign: "1"
// equals "1.0" but not "1a", and "-2,5" is below "-1". The value NOP makes "=" true and "<>" false
// in any case of letters. An operator that is not known, such as "=<" or an empty one, gives false
// even where the numbers would fit.
TEST(AccessoryRules, CompareCharacteristicTable) {
  struct {
    const char *c, *op, *value;
    bool expected;
  } cases[] = {
      {"a", "=", "A", true},      {"", "=", "_", true},        {"x", "<>", "_", true},     {"", "<>", "_", false},
      {"1", "=", "1.0", true},    {"1", "=", "1a", false},     {"BA1", "=", "A*", true},   {"B1", "=", "A*", false},
      {"B1", "<>", "A*", true},   {"x", "=", "nop", true},     {"x", "<>", "NOP", false},  {"5", ">=", "5", true},
      {"5", "=<", "6", false},    {"5", "", "5", false},       {"abc", ">", "1", false},   {"-2,5", "<", "-1", true},
      {"AB.C", "=", "b.*", true}, {"x", "=", "*", true},       {"", "=", "**", true},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(CompareCharacteristic(tc.c, tc.op, tc.value), tc.expected)
        << "\"" << tc.c << "\" " << tc.op << " \"" << tc.value << "\"";
}

// For example "AB?C*" becomes "AB?C.*", which finds AC because B may be absent, but not AXC
// because X is neither B nor C. "A+B*" misses "xA+B" since the literal plus sign stands between A
// and B.
TEST(AccessoryRules, PatternsKeepTheirMeaningInTheExpressionLanguage) {
  // Only "*" is rewritten (to ".*") and quotes escaped; every other character
  // means what it means in a regular expression, in any case, unanchored.
  struct {
    const char *c, *value;
    bool found;
  } cases[] = {
      {"ABXC", "b.*", true},      {"AB", "b.*", false},         {"A", "b.*", false},       // "." one character
      {"AC", "AB?C*", true},      {"ABC", "AB?C*", true},       {"AXC", "AB?C*", false},   // "?" optional
      {"AAAB", "^A+B*", true},    {"B", "^A+B*", false},        {"xA+B", "A+B*", false},   // "+" repeats
      {"F2A", "F1|F2*", true},    {"G3", "F1|F2*", false},      {"xf1", "F1|F2*", true},   // "|" either
      {"AC", "A[BC]*", true},     {"AD", "A[BC]*", false},                                 // "[" a class
      {"it's", "IT'S*", true},    {"say \"hi\"", "\"HI\"*", true},                          // quotes
      {"r\u00e4d", "R\u00c4*", true},                                                      // any case beyond ASCII
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(WildcardFound(tc.c, tc.value), tc.found) << "\"" << tc.c << "\" = \"" << tc.value << "\"";
    // With a wildcard, "<>" must be the exact opposite of the search, so each row is checked in
    // both directions.
    EXPECT_EQ(CompareCharacteristic(tc.c, "<>", tc.value), !tc.found) << tc.c << " <> " << tc.value;
  }
  // The whole rewriting in one value: the prefix that ignores case, a backslash before each kind
  // of quote, and the star turned into ".*".
  EXPECT_EQ(WildcardToPattern("a'b\"c*"), "(?i)a\\'b\\\"c.*");
  // "[b.*" is an unclosed class: the engine's refusal reaches the caller.
  EXPECT_THROW(WildcardFound("a[b", "A[b*"), xqel::ERegExprSyntax);
}

TEST(AccessoryRules, APatternTooCostlyToDecideIsRefusedNotRunOn) {
  // Nested stars over a long value backtrack polynomially; the match limit
  // ends the search with an error instead of holding the request.
  std::string value(3000, 'a');
  // The value now holds 3000 times "a" and one "c", but no "b". The first pattern needs "bc", so
  // no way of sharing out the a's among the stars can succeed, and the search has to try them in
  // turn.
  value += "c";
  EXPECT_THROW(WildcardFound(value, "*a*a*a*a*a*a*a*a*bc"), xqel::ERegExprLimit);
  // Same value and as many stars, but the end can be matched after little backtracking. The limit
  // therefore depends on the work done, not on the length of value or pattern.
  EXPECT_TRUE(WildcardFound(value, "*a*a*a*a*a*a*a*a*c"));
}

TEST(AccessoryRules, NormalizeTrimsDropsAndSorts) {
  TCharacteristics chars = {{" b ", " 2 "}, {"  ", "x"}, {"A", "1"}, {"", "y"}};
  NormalizeCharacteristics(chars);
  // Two of the four entries go: a name of blanks only and an empty name, whatever their values.
  // The values of the remaining ones are trimmed as well.
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[0].name, "A");
  EXPECT_EQ(chars[1].name, "b");
  EXPECT_EQ(chars[1].value, "2");
  // The lookup ignores case and returns the position in the normalized list, so 0 is a hit and
  // only -1 means absent.
  EXPECT_EQ(FindCharacteristic(chars, "B"), 1);
  EXPECT_EQ(FindCharacteristic(chars, "c"), -1);
}

TEST(AccessoryRules, HostileTextStaysBounded) {
  // A long line of stars and a long characteristic value: the wildcard search
  // costs at most the product of the lengths, no recursion.
  std::string value(5000, 'a');
  std::string pattern;
  for (int i = 0; i < 1000; ++i) pattern += "*a";
  // The value contains no "b", so the answer must be a plain false and not an exception.
  pattern += "b";
  EXPECT_FALSE(WildcardFound(value, pattern));
  std::string error;
  std::string lines;
  // The run of stars goes from 1 to 7 and starts over, so lines range from "[X]=*a;" to
  // "[X]=*******a;". All 20000 belong to one rule, which yields "1" only if every line holds.
  for (int i = 0; i < 20000; ++i) lines += "[X]=" + std::string(i % 7 + 1, '*') + "a;\r\n";
  EXPECT_EQ(Evaluate({{lines, "1"}}, {{"X", value}}, error), "1");
  EXPECT_EQ(error, "");
}

TEST(AccessoryRules, ReadRuleXMLFindsCandidatesAndCharacteristics) {
  const std::string material =
      "<Envelope><Data><Materials><Optimal>001530201</Optimal><Discreet>1530201</Discreet><Variant>000</Variant>"
      "<Reference>1530202</Reference></Materials><Characteristics><Item Name=\"BORE\"><Value>32</Value></Item>"
      "<Item Name=\"PORT\"><Value>G18</Value></Item></Characteristics></Data></Envelope>";
  std::string error;
  TCharacteristics chars;
  TTextList candidates;
  ReadRuleXML(material, true, "", error, chars, candidates);
  EXPECT_EQ(error, "");
  // Leading zeros are removed before duplicates are dropped, so 001530201 and 1530201 become one
  // candidate. 000 has nothing left and is no candidate.
  EXPECT_EQ(xqel::Join(candidates, ","), "1530201,1530202");
  ASSERT_EQ(chars.size(), 2u);
  EXPECT_EQ(chars[1].value, "G18");

  const std::string configurator =
      "<Parameters><Product><Property Name=\"PRODUCTID\" Value=\"01530201\"/></Product>"
      "<Cstic Name=\"BORE\"><Value>40</Value></Cstic></Parameters>";
  // Both lists are emptied so that entries from the first document cannot satisfy the checks on
  // the second.
  chars.clear();
  candidates.clear();
  // With the second argument true, this form is refused and its BORE entry is not handed out
  // either. With false, the same text gives the part number without its leading zero and one
  // characteristic.
  ReadRuleXML(configurator, true, "", error, chars, candidates);
  EXPECT_EQ(error, "No partno info found in XML!");
  EXPECT_TRUE(chars.empty());
  error.clear();
  ReadRuleXML(configurator, false, "", error, chars, candidates);
  EXPECT_EQ(xqel::Join(candidates, ","), "1530201");
  ASSERT_EQ(chars.size(), 1u);

  error.clear();
  // The tag is never closed, so the text is not well-formed XML. Only the presence of an error is
  // checked, not its wording.
  ReadRuleXML("<Envelope", false, "", error, chars, candidates);
  EXPECT_FALSE(error.empty());
}

TEST(AccessoryRules, MaterialRequestEscapesTheCodes) {
  std::string text = MaterialRequestText("0", "A<B>&", "C\"D", true);
  EXPECT_NE(text.find("<Part1>A&lt;B&gt;&amp;</Part1>"), std::string::npos) << text;
  EXPECT_NE(text.find("<Value>Materials</Value><Value>Characteristics</Value>"), std::string::npos);
  EXPECT_EQ(MaterialRequestText("0", "1", "2", false).find("Materials"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this tests that the
  // text begins with the declaration and the root element.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Envelope>", 0), 0u);
}

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;

class AccessoryRuleServices : public SampleCatalog {
 protected:
  // Rule and input errors are ordinary results starting with "Error: ", so the answer itself must
  // be free of errors even in those cases. The check is an EXPECT because a fatal ASSERT cannot be
  // used in a function that returns a value.
  std::string Result(const std::string& service, const Units& units) {
    TxQELApplicationConnection answer;
    Call(service, Request(units), answer);
    EXPECT_FALSE(answer.Get_ErrHas()) << answer.Get_Err().Text;
    return answer.XML_Read_ApplicationUnitWStr("Result");
  }
  // Any table name other than X_ACCESSORIESRULES writes to the presets table, and acc is used only
  // there. Clauses are bound as parameters, so brackets, quotes and line breaks are stored
  // unchanged.
  void AddRule(const std::string& table, const std::string& partNo, const std::string& acc, const std::string& ifs,
               const std::string& thens, int sequence) {
    if (table == "X_ACCESSORIESRULES")
      xqel::Execute(Catalog(),
                    "INSERT INTO X_ACCESSORIESRULES (PARTNO_, IFCLAUSE_, THENCLAUSE_, ENABLED_, SEQUENCE_) "
                    "VALUES (?, ?, ?, 'X', ?)",
                    {partNo, ifs, thens, sequence});
    else
      xqel::Execute(Catalog(),
                    "INSERT INTO X_ACCESSORIESPRESETS (PARTNO_, PARTNOACC_, IFCLAUSE_, THENCLAUSE_, ENABLED_, "
                    "SEQUENCE_) VALUES (?, ?, ?, ?, 'X', ?)",
                    {partNo, acc, ifs, thens, sequence});
  }
};

}  // namespace

// The list has the form NAME=VALUE joined by "&". Names and values are trimmed, and pieces without
// "=" or without a name are ignored, so " OUTPUT = NPN &junk&=x" counts as OUTPUT=NPN alone. A
// part without rules gives an empty result, whereas 000 loses all its zeros and counts as no part
// number.
TEST_F(AccessoryRuleServices, ExclusionsFromAListOfCharacteristics) {
  struct {
    const char *partNo, *list, *result;
  } cases[] = {
      {"1530201", "SENSORSLOT=YES&OUTPUT=PNP&PORT=G18", ""},
      {"001530201", "SENSORSLOT=NO&PORT=M5", "6120101;6120102;3710111"},
      {"1530201", "SENSORSLOT=YES&OUTPUT=npn", "6120101"},
      {"1530201", " OUTPUT = NPN &junk&=x", "6120101;6120102"},  // no slot given: empty counts as none
      {"2610102", "VOLTAGE=230AC&PLUG=DIN", "6150101"},
      {"2610102", "VOLTAGE=24VDC&PLUG=DIN", ""},
      {"1530105", "BORE=20", ""},  // a part without rules
      {"000", "BORE=20", "Error: No partno specified!"},
      {"1530201' OR '1'='1", "SENSORSLOT=NO", ""},
  };
  for (const auto& tc : cases)
    EXPECT_EQ(Result("QEL3DatAccRecV1", {{"WantedOperation", "FromList"}, {"PartNo", tc.partNo}, {"List", tc.list}}),
              tc.result)
        << tc.partNo << " " << tc.list;
  // The operation name is accepted in lower case. Without a List unit the message is the one about
  // the part number, although PartNo is given.
  EXPECT_EQ(Result("QEL3DatAccRecV1", {{"WantedOperation", "fromlist"}, {"PartNo", "1530201"}}),
            "Error: No partno specified!");
}

// The candidate 1530105 has no rules and is passed over. 1530202 has the rule just added, so it
// decides, and 1530201 is not reached although it has rules too.
TEST_F(AccessoryRuleServices, FromXMLUsesTheFirstCandidateWithRules) {
  AddRule("X_ACCESSORIESRULES", "1530202", "", "NOP", "7777777", 1);
  const std::string xml =
      "<Envelope><Data><Materials><Optimal>1530105</Optimal><Discreet>1530202</Discreet>"
      "<Reference>1530201</Reference></Materials><Characteristics><Item Name=\"SENSORSLOT\"><Value>NO</Value></Item>"
      "</Characteristics></Data></Envelope>";
  EXPECT_EQ(Result("QEL3DatAccRecV1", {{"WantedOperation", "FromXML"}, {"XML", xml}}), "7777777");
  // A PartNo in the request takes precedence over the candidates in the XML, while the
  // characteristics still come from the XML.
  EXPECT_EQ(Result("QEL3DatAccRecV1", {{"WantedOperation", "FromXML"}, {"PartNo", "1530201"}, {"XML", xml}}),
            "6120101;6120102");
  // The trailing line break makes this clause count as two lines. With one line for the NOP rule,
  // the rule added next starts at 1 + 2 + 1 = 4, the number in the expected error. The item
  // 7777777 of the first rule is not returned beside the error.
  AddRule("X_ACCESSORIESRULES", "1530202", "", "[BORE]=40\r\n", "1", 2);
  AddRule("X_ACCESSORIESRULES", "1530202", "", "[BORE", "1", 3);
  EXPECT_EQ(Result("QEL3DatAccRecV1", {{"WantedOperation", "FromXML"}, {"XML", xml}}),
            "Error: Failure in code: \"[BORE\": no operator found Line: 4");
}

TEST_F(AccessoryRuleServices, PresetsPerAccessory) {
  Units base = {{"WantedOperation", "FromList"}, {"PartNo", "1530201"}, {"List", "BORE=50"}};
  auto with = [&](const std::string& accs) {
    Units u = base;
    u.push_back({"PartNoAccList", accs});
    return Result("QEL3DatAccPreSetV1", u);
  };
  // The number before the colon is the accessory's zero-based position in the requested list:
  // 6110101 is third here, hence 2, and second in the next call, hence 1. An accessory with
  // several presets gives one entry for each.
  EXPECT_EQ(with("6130101;6120102;6110101"), "2:SIZE=32|||2:SIZE=40");
  EXPECT_EQ(with("6120101;6110101"), "0:CABLE=2.5|||1:SIZE=32|||1:SIZE=40");
  EXPECT_EQ(with(""), "");
  EXPECT_EQ(with("6110101' OR ''='"), "");
  AddRule("X_ACCESSORIESPRESETS", "1530201", "6120102", "[BORE]=50\r\nBORE50", "[X]=1", 1);
  // One broken clause replaces the whole result, including the presets of 6110101. The line is 1
  // even though that accessory stands first in the list and has presets of its own.
  EXPECT_EQ(with("6110101;6120102"), "Error: Failure in code: \"BORE50\": no operator found Line: 1");
}
