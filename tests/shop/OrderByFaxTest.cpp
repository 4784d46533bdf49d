// The handling-system enquiry: the answers posted so far come back as units
// and as the joined lists, with the step's template.
#include <gtest/gtest.h>

#include "tests/shop/OrderFixture.h"

namespace xqel::test {
namespace {

struct EnquiryCase {
  const char* names;
  const char* values;
  Units units;  // the answers expected as units
  const char* joinedNames;
  const char* joinedValues;
};

TEST_F(OrderTest, EnquiryAnswersComeBack) {
  const EnquiryCase cases[] = {
      {"Speed|Load|", "2|5|", {{"Speed", "2"}, {"Load", "5"}}, "Speed|Load", "2|5"},
      {"Speed", "2", {}, "", ""},
      {"Speed|Load", "2|", {{"Speed", "2"}, {"Load", ""}}, "Speed|Load", "2|"},
      {"Note|Size|", "a%20b%7Cc|10%25|", {{"Note", "a b|c"}, {"Size", "10%"}}, "Note|Size", "a%20b%7Cc|10%25"},
      // Values missing beyond the last one are empty; a name that is no
      // element name is not answered.
      {"A|B|C|", "1|", {{"A", "1"}, {"B", ""}, {"C", ""}}, "A|B|C", "1||"},
      {"1x|ok|", "a|b|", {{"ok", "b"}}, "1x|ok", "a|b"},
  };
  for (const auto& t : cases) {
    auto a = Call("QEL3WebOrderByFaxV1", session,
                  {{"CurrentCheck", "2"}, {"inputNames", t.names}, {"inputValues", t.values}, {"PartNo", "1530101"}});
    ASSERT_FALSE(a.Error()) << t.names << ": " << a.c->Get_Err().Text;
    for (const auto& [name, value] : t.units) {
      EXPECT_TRUE(a.c->XML_Read_ApplicationUnitExists(name)) << t.names << " " << name;
      EXPECT_EQ(a.Unit(name), value) << t.names << " " << name;
    }
    EXPECT_EQ(a.Unit("inputNames"), t.joinedNames) << t.names;
    EXPECT_EQ(a.Unit("inputValues"), t.joinedValues) << t.names;
    EXPECT_EQ(a.c->Get_xQELHTMLTransformer(), "QEL3WebOrderByFaxV1\\PAACheck2.sxt");
  }
}

TEST_F(OrderTest, EnquiryStepsAndPart) {
  SetAnnaProfile("paaOrvexAddress", "Handling team, fax +49 711 555 0100");
  auto first = Call("QEL3WebOrderByFaxV1", session, {{"PartNo", "1530101"}});
  ASSERT_FALSE(first.Error()) << first.c->Get_Err().Text;
  EXPECT_EQ(first.Unit("CurrentCheck"), "0");
  EXPECT_EQ(first.c->Get_xQELHTMLTransformer(), "QEL3WebOrderByFaxV1\\PAACheck0.sxt");
  EXPECT_EQ(first.Unit("paaOrvexAddress"), "Handling team, fax +49 711 555 0100");
  EXPECT_EQ(first.Unit("PartType"), "RZ-8-25-A") << "the part's type text";
  EXPECT_FALSE(first.Unit("PartDesignation").empty());
  auto names = first.c->XML_Read_ApplicationDOMNodes("XMLString");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front().Attr("Name"), "~3dimensionalGant");
  EXPECT_EQ(names.back().Attr("Name"), "~CADEmail");

  // A step that is no number names no template file.
  for (const char* step : {"..\\..\\x", "1/../../y", "12345", "-1"}) {
    auto a = Call("QEL3WebOrderByFaxV1", session, {{"CurrentCheck", step}, {"PartType", "own"}});
    EXPECT_EQ(a.c->Get_xQELHTMLTransformer(), "QEL3WebOrderByFaxV1\\PAACheck0.sxt") << step;
    EXPECT_EQ(a.Unit("PartType"), "own");
  }
}

}  // namespace
}  // namespace xqel::test
