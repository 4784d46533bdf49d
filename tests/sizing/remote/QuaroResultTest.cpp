// Reading the remote result: named results, the time series by the plot
// header's column pairs, the messages and their texts from the message rows.
#include <gtest/gtest.h>

#include <map>

#include "tests/sizing/remote/RemoteFixture.h"

namespace xqel::test {
namespace {

using xqel::sizing::TDVRWQuaro;
using xqel::sizing::TQuaroColumn;
using xqel::sizing::TQuaroMessages;

// The split is at the first '=', so a value may itself contain one. A line without '=' becomes
// both key and value, because npos + 1 wraps to 0. Of two lines with the same name, emplace keeps
// the first.
std::map<std::string, std::string> AsMap(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> out;
  for (const auto& l : lines) {
    const auto eq = l.find('=');
    out.emplace(l.substr(0, eq), l.substr(eq + 1));
  }
  return out;
}

class QuaroResult : public RemoteFixture {
 protected:
  // A writer that has read the case, with a result document to read.
  std::unique_ptr<TDVRWQuaro> Read(const std::string& result, const Units& more = {}) {
    auto q = std::make_unique<TDVRWQuaro>(Connection());
    for (const auto& [n, v] : With(DoubleCase(), more)) q->InputList.push_back(n + "=" + v);
    // This call must come before any parsing: it takes the case in from InputList, and results
    // such as MaxSpeed and the air per cycle depend on the case as well as on the document. An
    // empty request marks the test as failed but does not stop it.
    EXPECT_NE(q->BuildRequest(xqel::sizing::QuaroStamp()), "");
    q->ResultDocument = result;
    return q;
  }
  // The namespace is the root's default, so the inner elements belong to it without a prefix.
  static std::string Doc(const std::string& inner) {
    return "<SystemTool xmlns=\"" + std::string(xqel::sizing::quaro::kFormatNamespace) + "\">" + inner +
           "</SystemTool>";
  }
};

TEST_F(QuaroResult, NamedResultsOfALinearDrive) {
  auto q = Read(QuaroResultDocument(3));
  std::vector<std::string> lines;
  q->ParseResults(lines);
  auto r = AsMap(lines);
  EXPECT_EQ(r["EmpactSpeed"], "0.251");
  EXPECT_EQ(r["EmpactEnergy"], "0.013");  // 0.0125 to three decimals
  EXPECT_EQ(r["TotalPosTime"], "0.412");
  EXPECT_EQ(r["RunTime"], "0.400");
  EXPECT_EQ(r["TotalVolume"], "0.100");
  EXPECT_EQ(r["MaxSpeed"], "0.500");  // forward: dSpeedMax as it stands
  EXPECT_EQ(r["QQRSetting"], "50");
  EXPECT_EQ(r["AirConsumption"], "0.310");
  // Stroke over run time: 0.1 m in 0.4 s.
  EXPECT_EQ(r["AverageSpeed"], "0.250");
  // operator[] adds an empty entry for an unknown name, so this holds whether FlowSpeed is absent
  // or empty. The next check uses count because it demands absence.
  EXPECT_EQ(r["FlowSpeed"], "");
  EXPECT_EQ(r.count("EmpactSpeed_2"), 0u);
  // 0.1 l at 7 bar absolute plus two 4 mm tubes of 1 m at 6 bar.
  EXPECT_EQ(r["AirConsumptionPerCycle"], "0.851");

  // AsMap keeps the first of two equal names, so a MaxSpeed line left from the forward run would
  // hide the new one.
  lines.clear();
  Read(QuaroResultDocument(3), {{"Direction", "0"}})->ParseResults(lines);
  EXPECT_EQ(AsMap(lines)["MaxSpeed"], "0.620");  // the larger absolute speed
}

TEST_F(QuaroResult, EmptyResultStillGivesTheTubesAirAndNoMeanSpeedWithoutRunTime) {
  std::vector<std::string> lines;
  Read(Doc(""))->ParseResults(lines);
  // Only the tubes' share is left: a 4 mm bore over 1 m holds 0.01257 l, and two of them at 6 bar
  // give 0.151. The assertion stops the test before lines[0] could be read from an empty list.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "AirConsumptionPerCycle=0.151");

  lines.clear();
  // A total time but no dRunTime: the mean speed has no divisor and its line must be left out, not
  // written as zero or infinity.
  Read(Doc("<SystemStructure><SystemBlock><SystemGroup TypeOfGroup=\"Result\">"
           "<Parameter Name=\"dTotalTime\">1</Parameter></SystemGroup></SystemBlock></SystemStructure>"))
      ->ParseResults(lines);
  auto r = AsMap(lines);
  EXPECT_EQ(r["TotalPosTime"], "1.000");
  EXPECT_EQ(r.count("AverageSpeed"), 0u);
}

TEST_F(QuaroResult, OptimisedRunAddsSuffixedResults) {
  std::string doc = QuaroResultDocument(1);
  // Replacing zero characters inserts the text before the closing tag, so the drive's second
  // result group, Id 2, joins the existing system block.
  doc.replace(doc.find("</SystemBlock>"), 0,
              "<Component TypeOfComponent=\"Drive\" Id=\"1\"><ComponentGroup TypeOfGroup=\"Result\" Id=\"2\">"
              "<Parameter Name=\"dRunTime\">0.3</Parameter><Parameter Name=\"dEndSpeed\">0.1</Parameter>"
              "</ComponentGroup></Component>");
  std::vector<std::string> lines;
  Read(doc, {{"QQROptimation", "1"}})->ParseResults(lines);
  auto r = AsMap(lines);
  EXPECT_EQ(r["EmpactSpeed_2"], "0.100");
  EXPECT_EQ(r["AverageSpeed_2"], "0.333");  // not rounded to two decimals first
  // The system results belong to both runs.
  EXPECT_EQ(r["AirConsumptionPerCycle_2"], "0.851");
  // The second group must not overwrite the unsuffixed results of the first run.
  EXPECT_EQ(r["EmpactSpeed"], "0.251");
}

TEST_F(QuaroResult, TimeSeriesFollowTheHeadersColumnPairs) {
  auto q = Read(QuaroResultDocument(3));
  std::vector<TQuaroColumn> columns{{"Time", {}}, {"Position", {}}, {"Speed", {}}, {"PressureIn", {}},
                                    {"PressureOut", {}}, {"Acc", {}}, {"QQRPressureIn", {}}};
  q->ParseDynamicData(columns);
  // The expected values follow 10 * row + column with rows from 0, so 1, 11, 21 is column 1 over
  // three rows, and a swapped column or row shows at once.
  EXPECT_EQ(columns[0].Values, (std::vector<std::string>{"1", "11", "21"}));
  EXPECT_EQ(columns[1].Values, (std::vector<std::string>{"2", "12", "22"}));
  EXPECT_EQ(columns[5].Values, (std::vector<std::string>{"6", "16", "26"}));
  EXPECT_TRUE(columns[6].Values.empty());  // the header has no type 43

  // Column "2" carries type 10 here: its values are positions.
  auto q2 = Read(Doc("<SystemStructure><ResultBlock><Result TypeOfResult=\"Plot\">"
                     "<ResultGroup TypeOfGroup=\"Header\"><Parameter Name=\"iColumn\">2</Parameter>"
                     "<Parameter Name=\"iType\">10</Parameter></ResultGroup>"
                     "<ResultGroup TypeOfGroup=\"Data\" Id=\"1\"><Parameter Column=\"2\">0.5</Parameter>"
                     "<Parameter Column=\"3\">9</Parameter><Parameter>7</Parameter></ResultGroup>"
                     "</Result></ResultBlock></SystemStructure>"));
  std::vector<TQuaroColumn> two{{"Time", {}}, {"Position", {}}};
  q2->ParseDynamicData(two);
  EXPECT_TRUE(two[0].Values.empty());
  // One value only: column "3" is not announced in the header, and the last parameter names no
  // column at all.
  EXPECT_EQ(two[1].Values, std::vector<std::string>{"0.5"});
}

TEST_F(QuaroResult, MessagesSkipTheRunNoticeAndKeepComponentAndParameters) {
  auto q = Read(QuaroResultDocument(1, {{"1200", "3", "0.2"}, {"1300", "", "7"}}, true));
  TQuaroMessages m;
  q->ParseMessages(m);
  // Each entry is number=component. The '=' stays when the component is empty, as for 1300.
  EXPECT_EQ(m.List, (std::vector<std::string>{"1200=3", "1300="}));
  // Parameter keys are the message number followed directly by the parameter name, which keeps
  // equal names of different messages apart.
  EXPECT_EQ(m.Parameters["1200dValue"], "0.2");
  // The component's parameter holds its own name as value; the real component, 3, stands in List.
  EXPECT_EQ(m.Parameters["1200iComponentId"], "iComponentId");
  EXPECT_TRUE(m.SMessages.empty());  // the skipped group's sMessage is not read
}

TEST_F(QuaroResult, MessageTextsReplacePlaceholdersFromTheirParameters) {
  TQuaroMessages m;
  // One message with a component and a parameter, one without either, and one that has no row in
  // the table.
  m.List = {"1200=3", "1300=", "1400="};
  m.Parameters = {{"1200dValue", "0.2"}};
  const std::string ns = xqel::sizing::quaro::kMessageRowsNamespace;
  const std::string rows =
      "<dataroot xmlns=\"" + ns + "\">"
      "<row><field Name=\"MELDDAT.WEB\">0</field><field Name=\"MELDDAT.MELDNR\">1200</field>"
      "<field Name=\"MELDDAT.ERR_STATUS\">W</field><field Name=\"MELDDAT.L49\">Weg %% mm an iComponentId</field>"
      "<field Name=\"MELDDAT.L1\">Travel %% mm</field><field Name=\"MELDDAT.REPLACE\">dValue[10];sNope</field></row>"
      "<row><field Name=\"MELDDAT.WEB\">1</field><field Name=\"MELDDAT.MELDNR\">1300</field>"
      "<field Name=\"MELDDAT.ERR_STATUS\">E</field><field Name=\"MELDDAT.L49\"></field>"
      "<field Name=\"MELDDAT.L1\">Fallback</field></row></dataroot>";
  std::vector<std::string> texts, statuses;
  TDVRWQuaro::LookupMessageTexts(rows, "L49", m, texts, statuses);
  // In the first text %% takes dValue, whose 0.2 appears as 200, and iComponentId becomes the 3
  // from List; sNope finds no placeholder left. 1300 has an empty L49 and falls back to L1. 1400
  // still gets an empty entry, so texts and statuses stay in step with List.
  EXPECT_EQ(texts, (std::vector<std::string>{"Weg 200 mm an 3", "Fallback", ""}));
  // The status of 1200, whose WEB field is 0, gets a leading minus; that of 1300, with WEB 1,
  // stays bare.
  EXPECT_EQ(statuses, (std::vector<std::string>{"-W", "E", ""}));
}

}  // namespace
}  // namespace xqel::test
