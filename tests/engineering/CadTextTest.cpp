/*
 * Feeds literal values to the free functions that build the CAD and configurator texts and
 * compares what comes back, mostly as whole strings, so a change of order, spacing or escaping
 * shows at once. The CAD tests cover the steps of a part lookup: an id code is split or cleaned,
 * its family is taken, and both go into the query text. The last two tests cover the
 * configurator's parameter document and the mapping of addresses. No state passes between tests,
 * but several reuse one input object and change only the fields the next check is about.
 */
#include <gtest/gtest.h>

#include "engineering/cad/CadText.h"
#include "engineering/cad/QEL3DBCadenasV1.h"
#include "engineering/configurator/FaceParameters.h"
#include "engineering/configurator/QEL3WebFaceV1.h"

using namespace xqel::cad;

namespace {

// Each segment is a dash and at most 254 characters, so 600 characters fill two segments and leave
// 92 for the third.
TEST(CadText, IdCodeSegmentsKeepEveryCharacter) {
  std::string code;
  // The running alphabet shows a border that is off by one, which a text of equal letters would
  // hide.
  for (int i = 0; i < 600; ++i) code += static_cast<char>('a' + i % 26);
  TIDCodeSegments s = SplitIDCode(code);
  EXPECT_EQ(s.s1, "-" + code.substr(0, 254));
  EXPECT_EQ(s.s2, "-" + code.substr(254, 254));
  // The 509th character starts the third segment: nothing falls between.
  EXPECT_EQ(s.s3, "-" + code.substr(508, 254));

  // 300 characters are 254 and 46: the size of 255 counts the leading dash, and the unused third
  // segment still has its own.
  std::string three = std::string(300, 'x');
  s = SplitIDCode(three);
  EXPECT_EQ(s.s1.size(), 255u);
  EXPECT_EQ(s.s2, "-" + std::string(46, 'x'));
  EXPECT_EQ(s.s3, "-");

  s = SplitIDCode("");
  EXPECT_EQ(s.s1 + s.s2 + s.s3, "---");

  // Characters, not bytes: a two-byte letter stays whole at the border.
  std::string umlauts;
  // 255 letters take 510 bytes. The first segment takes 254 of them, which is 508 bytes, and the
  // last letter moves on whole.
  for (int i = 0; i < 255; ++i) umlauts += "\xC3\xA4";
  s = SplitIDCode(umlauts);
  EXPECT_EQ(s.s1, "-" + umlauts.substr(0, 508));
  EXPECT_EQ(s.s2, "-\xC3\xA4");
}

// With a dash the family ends before it and a slash in it becomes an underscore, in the cleaned
// code too. Without a dash the family ends at the slash, and the code keeps the slash.
TEST(CadText, FamilyAndCadIdCodes) {
  struct Case {
    const char *id1, *family, *cad;
  } cases[] = {
      {"ABC/1-25-P", "ABC_1", "ABC_1-25-P"},
      {"ABC/1", "ABC", "ABC/1"},
      {"ABC1", "ABC1", "ABC1"},
      {"RZ-8-25-A", "RZ", "RZ-8-25-A"},
      // The family is taken before the code is cleaned.
      {"R\"Z,'-8\\-&quot;25", "R\"Z,'", "R\"Z,'-8-25"},
  };
  for (const auto& c : cases) {
    // The family found here goes into the cleaning, which leaves that part as it is: in the last
    // case its quote, comma and apostrophe survive, while the backslash and the quote entity
    // behind it go.
    std::string family = CadFamily(c.id1);
    EXPECT_EQ(family, c.family) << c.id1;
    EXPECT_EQ(CadIDCode1(c.id1, family), c.cad) << c.id1;
  }
  // The second code has no family to keep, so the marks are dropped wherever they stand.
  EXPECT_EQ(CadIDCode2("a,b'c\\d\"e"), "abcde");
}

TEST(CadText, QueryString) {
  TCadenasQueryInput in;
  in.family = "RZ", in.productGroup = "01", in.partNo = "1530101", in.cadIdCode1 = "RZ-8-";
  in.cadIdCode2 = "X";
  // Starts as true so that the check after the call shows the function clears the flag itself.
  bool byOverride = true;
  EXPECT_EQ(BuildCadenasQueryText(in, byOverride), "M_FAMILY=RZ&M_GROUP=01&M_PARTNO=1530101&IDCODE1=RZ-8-&IDCODE2=X");
  EXPECT_FALSE(byOverride);

  // A variable stroke puts four blanks behind the code's closing dash, sent as %20 each.
  in.variableStroke = true;
  EXPECT_EQ(BuildCadenasQueryText(in, byOverride),
            "M_FAMILY=RZ&M_GROUP=01&M_PARTNO=1530101&IDCODE1=RZ-8-%20%20%20%20&IDCODE2=X");
  // A code that already holds its blanks is not filled a second time.
  in.cadIdCode1 = "RZ-8-    -";
  EXPECT_EQ(BuildCadenasQueryText(in, byOverride),
            "M_FAMILY=RZ&M_GROUP=01&M_PARTNO=1530101&IDCODE1=RZ-8-%20%20%20%20-&IDCODE2=X");
  // A value with pairs of its own stays one value: the part is the part's.
  in.variableStroke = false, in.cadIdCode1 = "RZ&M_PARTNO=9999", in.cadIdCode2 = "X#Y";
  EXPECT_EQ(BuildCadenasQueryText(in, byOverride),
            "M_FAMILY=RZ&M_GROUP=01&M_PARTNO=1530101&IDCODE1=RZ%26M_PARTNO%3D9999&IDCODE2=X%23Y");

  in = TCadenasQueryInput();
  // Without a configurator document the override text is appended, with the joining ampersand it
  // lacks, and the flag reports it.
  in.family = "RZ", in.productGroup = "01", in.partNo = "1", in.configurable = true, in.overrideText = "X=1";
  EXPECT_EQ(BuildCadenasQueryText(in, byOverride), "M_FAMILY=RZ&M_GROUP=01&M_PARTNO=1&IDCODE1=&IDCODE2=&X=1");
  EXPECT_TRUE(byOverride);
  // The override text is still set here, but the document's pairs take its place and the flag goes
  // back to false.
  in.hasConfiguratorDocument = true, in.configurationPairs = "&A=1&B=2";
  EXPECT_EQ(BuildCadenasQueryText(in, byOverride), "M_FAMILY=RZ&M_GROUP=01&M_PARTNO=1&IDCODE1=&IDCODE2=&A=1&B=2");
  // Only the values inside the pairs are encoded; the ampersands and equals signs between them
  // stay as separators.
  in.configurationPairs = "&STROKE=1 00&NOTE=a?b";
  EXPECT_EQ(BuildCadenasQueryText(in, byOverride),
            "M_FAMILY=RZ&M_GROUP=01&M_PARTNO=1&IDCODE1=&IDCODE2=&STROKE=1%2000&NOTE=a%3Fb");
  EXPECT_FALSE(byOverride);

  in = TCadenasQueryInput();
  // Any text for the single part is sent as 1, and a blank in the customer number becomes an
  // underscore before the ampersand is encoded. The unit picks the name of the stroke: degrees
  // give OW, millimetres HUB.
  in.lockErp = "L", in.singlePart = "x", in.lod = "HI", in.mates = "1", in.customerNo = "MY PART&1";
  in.addPara = "Z=9", in.stroke = "90", in.strokeUnit = "deg";
  std::string q = BuildCadenasQueryText(in, byOverride);
  EXPECT_NE(q.find("&LOCKERP=L&SINGLEPART=1&LOD=HI&MATES=1&customer_number_cns=MY_PART%261&Z=9&OW=90"),
            std::string::npos)
      << q;
  in.strokeUnit = "mm";
  EXPECT_NE(BuildCadenasQueryText(in, byOverride).find("&HUB=90"), std::string::npos);
  // A stroke of blanks counts as none, so its pair is left out instead of being sent empty.
  in.stroke = " ";
  EXPECT_EQ(BuildCadenasQueryText(in, byOverride).find("HUB="), std::string::npos);
}

TEST(CadText, OfflinePartDescription) {
  TPartData plain = ParsePartData("{DATA=script=a.vbs&x=with blank&last=also blank}{firm=orvex}");
  TPartData entities = ParsePartData("{DATA=script=a.vbs&amp;x=with blank&amp;last=also blank}{firm=orvex}");
  EXPECT_EQ(plain.parameters, entities.parameters);
  // The last pair of the DATA block moves behind the other blocks and keeps its blank, while the
  // blank in the pair before it becomes a plus.
  EXPECT_EQ(plain.parameters, "&script=a.vbs&x=with+blank&firm=orvex&last=also blank&");
  ASSERT_EQ(plain.fields.size(), 4u);
  EXPECT_EQ(plain.fields[0], (std::pair<std::string, std::string>{"script", "a.vbs"}));
  // Without a DATA block nothing is read, not even the other blocks. An empty one is enough for
  // the blocks on both sides of it to count.
  EXPECT_EQ(ParsePartData("{a=1}{ }{b=2}").parameters, "");
  EXPECT_EQ(ParsePartData("{a=1}{ }{DATA=}{b=2}").parameters, "&a=1&b=2&");
  EXPECT_EQ(ParsePartData("").parameters, "");
}

TEST(CadText, LanguagesAndLists) {
  EXPECT_EQ(CadenasLanguage("GERMAN", "english"), "GERMAN");
  // A short code is not a language name here, so the fallback is taken, as it is for an empty
  // text.
  EXPECT_EQ(CadenasLanguage("DE", "english"), "english");
  EXPECT_EQ(CadenasLanguage("", "english"), "english");
  EXPECT_EQ(RmqPortalLanguage("ENGB"), "en-gb");
  EXPECT_EQ(RmqPortalLanguage("DE"), "de");
  EXPECT_EQ(UndefinedAsEmpty("UnDeFiNeD"), "");
  // Blanks separate entries as commas do, and only quotes keep a blank inside one.
  EXPECT_EQ(SplitCommaText("1530101, 1530102 \"15 30\",x"),
            (std::vector<std::string>{"1530101", "1530102", "15 30", "x"}));
  // The log line puts quotes around each value but does not escape inside it, so the caller does
  // that first.
  EXPECT_EQ(CadLogLine({{"A:", "1"}, {"B:", EscapeQuotes("a\"b")}}), "CADLog: A: \"1\" B: \"a\\\"b\"");
}

// The part number is filled with zeros to 18 digits, and the language is cut to its first two
// letters.
TEST(FaceParameters, DocumentAsSentAndEscaped) {
  xqel::engineering::TFaceParameters p;
  p.partNo = "1234", p.idCode1 = "A<B", p.idCode2 = "C", p.language = "ENGB", p.sessionId = "S1";
  p.getDetails = "1", p.hidePrices = "F", p.country = "DE";
  EXPECT_EQ(xqel::engineering::BuildFaceParameterDocument(p),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Parameters><Product><Property Name=\"PRODUCTID\" "
            "Value=\"000000000000001234\" /><IDCODE1>A&lt;B</IDCODE1><IDCODE2>C</IDCODE2></Product><UserInterface>"
            "<Property Name=\"LANGUAGE\" Value=\"EN\" /><Property Name=\"QEL_SESSION_ID\" Value=\"S1\"/>"
            "</UserInterface><Modi><Property Name=\"VISIBLE\" Value=\"F\" /><Property Name=\"GET_DETAILS\" "
            "Value=\"1\" /></Modi><Price><Property Name=\"HIDEPRICES\" Value=\"F\" /><Property Name=\"COUNTRY\" "
            "Value=\"DE\" /></Price></Parameters>");
  // The quote and brackets in the knowledge base must come out as entities, or the value would end
  // early and add an element of its own.
  p.knowledgeBase = "KB\"/><X y=\"", p.startClass = "SC", p.debugOverride = true, p.baseUrlServer = "http://h/";
  std::string d = xqel::engineering::BuildFaceParameterDocument(p);
  EXPECT_NE(d.find("<KNOWLEDGEBASE Value=\"KB&quot;/&gt;&lt;X y=&quot;\"/><STARTCLASS Value=\"SC\"/><Property "
                   "Name=\"DEBUG_OVERRIDE_NOJ_DEPLOYMENT\" Value=\"1\"/>"),
            std::string::npos)
      << d;
  EXPECT_NE(d.find("<Property Name=\"QEL_URL_BASE_SERVER\" Value=\"http://h/\" />"), std::string::npos);
}

TEST(FaceParameters, FirstMatchingUrlMappingWins) {
  using xqel::engineering::TUrlMapping;
  // Each entry holds the two results and then the pattern. $1 and $2 stand for the pattern's
  // groups, which may be used in either result and in any order.
  std::vector<TUrlMapping> m = {{"https://a/$1", "http://$2/", "http://(x)\\.example\\.com/(\\w+)", ""},
                                {"https://b/$1", "http://b/", "http://(.*)", ""},
                                {"https://c/", "http://c/", "http://.*", ""}};
  std::string face, base;
  // The second and third patterns match this address too, so only the order decides. Case is
  // ignored and the groups come back in lower case: X gives x, and Cat gives cat.
  EXPECT_TRUE(xqel::engineering::MatchUrlMappings(m, "HTTP://X.example.com/Cat", face, base));
  EXPECT_EQ(face, "https://a/x");
  EXPECT_EQ(base, "http://cat/");
  EXPECT_TRUE(xqel::engineering::MatchUrlMappings(m, "http://other/", face, base));
  EXPECT_EQ(face, "https://b/other/");
  // Without a match both results keep what the caller had put there.
  face = base = "kept";
  EXPECT_FALSE(xqel::engineering::MatchUrlMappings(m, "ftp://x", face, base));
  EXPECT_EQ(face, "kept");
}

}  // namespace
