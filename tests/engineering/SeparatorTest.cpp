// Separator sizing: the model's formulas and the service's rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engineering/calculators/CalcNumbers.h"
#include "engineering/calculators/Separator.h"
#include "tests/engineering/CalculatorFixture.h"

namespace xqel::test {
namespace {

using xqel::engineering::SeparatorApplication;
using xqel::engineering::SeparatorConstants;
using xqel::engineering::TVereinzler;

class SeparatorService : public EngineeringTest {
 protected:
  // Three workpieces of 1 kg on a horizontal conveyor at 0.2 m/s, L = 30 mm,
  // R = 5 mm, 6 bar, friction 0.1.
  Units Horizontal(const std::string& partNos) {
    return {{"PartNoList", partNos}, {"Anzahl_N", "3"},         {"Gewicht_W", "1"},        {"Abstand_L", "0.03"},
            {"Offset_R", "0.005"},   {"Druck_P", "600000"},     {"Geschwindigkeit_V", "0.2"}, {"Reibung_f", "0.1"}};
  }
  Units Inclined(const std::string& partNos, const std::string& winkel) {
    return {{"PartNoList", partNos}, {"Anwendung_Horizontal", "0"}, {"Anzahl_N", "3"}, {"Gewicht_W", "1"},
            {"Abstand_L", "0.03"},   {"Offset_R", "0.005"},         {"Druck_P", "600000"},
            {"Winkel", winkel},      {"Abstand_H", "0.01"},         {"Reibung_f", "0.7"}};
  }
  std::vector<std::map<std::string, std::string>> Rows(const Units& units) {
    auto answer = Run("QEL3DatEngineeringRQMV2", units);
    EXPECT_FALSE(answer->Get_ErrHas()) << lastText_;
    return Elements(*answer, "SeperatorRow");
  }
};

TEST_F(SeparatorService, HorizontalRowsComputedByHand) {
  auto rows = Rows(Horizontal("716245;738463"));
  ASSERT_EQ(rows.size(), 2u);
  // RQM-22-30 passes and comes first. C = 230·36 − 650 = 7630;
  // static 0.1·3·9.81·(30 + 12.9 + 2.1·5)/7630 = 0.020597 → 2.06 %;
  // dyn I sqrt(200²·30000/(30³·3·9.81))·3·9.81·(30 − 28.8)/908/23.7 = 0.063775 → 6.38 %;
  // dyn II (sqrt(200²·30000/(30³·9.81)) + 3·0.1)·(30 − 28.8)·9.81/908/23.7 = 0.036985 → 3.7 %.
  // Stroke 30, force 38.02·6 = 228.12, cycle Round((−0.013·6 + 0.425)·100)/100 = 0.35.
  EXPECT_EQ(rows[0], (std::map<std::string, std::string>{{"Name", "RQM-22-30"}, {"TNR", "738463"},
                                                          {"Lastfaktor_stat", "2.06"}, {"Lastfaktor_dynI", "6.38"},
                                                          {"Lastfaktor_dynII", "3.7"}, {"Hubweg", "30"},
                                                          {"Hubkraft", "228.12"}, {"Zykluszeit", "0.35"},
                                                          {"Ok", "0"}}));
  // RQM-10-10 fails (dyn I above 1). C = 42·36 − 125 = 1387;
  // static 0.1·3·9.81·(30 + 7.9 + 2.76·5)/1387 = 0.109699 → 10.97 %;
  // dyn I sqrt(200²·5940/(30³·3·9.81))·3·9.81·(30 − 10.6)/200/23.7 = 2.082859 → 208.29 %;
  // dyn II (sqrt(200²·5940/(30³·9.81)) + 0.3)·19.4·9.81/200/23.7 = 1.214584 → 121.46 %.
  // Cycle Round((−0.006·6 + 0.095)·100)/100 = 0.06.
  EXPECT_EQ(rows[1], (std::map<std::string, std::string>{{"Name", "RQM-10-10"}, {"TNR", "716245"},
                                                          {"Lastfaktor_stat", "10.97"}, {"Lastfaktor_dynI", "208.29"},
                                                          {"Lastfaktor_dynII", "121.46"}, {"Hubweg", "10"},
                                                          {"Hubkraft", "60"}, {"Zykluszeit", "0.06"},
                                                          {"Ok", "-1"}}));
}

TEST_F(SeparatorService, RowsInTableOrderPassingFirst) {
  const std::string all = "4162734;4162733;4162732;4162731;4162730;738464;738463;738462;738461;716245";
  // Slow enough for every type (0.02 m/s): table order, whatever the request's order.
  auto slow = Rows(With(Horizontal(all), "Geschwindigkeit_V", "0.02"));
  std::vector<std::string> names;
  for (const auto& r : slow) names.push_back(r.at("Name"));
  EXPECT_EQ(names, (std::vector<std::string>{"RQM-10-10", "RQM-14-20", "RQM-14-40", "RQM-22-30", "RQM-22-60",
                                             "RQMS-10-10-A", "RQMS-14-20-A", "RQMS-14-40-A", "RQMS-22-30-A",
                                             "RQMS-22-60-A"}));
  for (const auto& r : slow) EXPECT_EQ(r.at("Ok"), "0") << r.at("Name");
  // At 0.2 m/s the smallest types fail and move to the end, still in table order.
  names.clear();
  for (const auto& r : Rows(Horizontal(all))) names.push_back(r.at("Name") + ":" + r.at("Ok"));
  EXPECT_EQ(names, (std::vector<std::string>{"RQM-14-20:0", "RQM-14-40:0", "RQM-22-30:0", "RQM-22-60:0",
                                             "RQMS-14-20-A:0", "RQMS-14-40-A:0", "RQMS-22-30-A:0", "RQMS-22-60-A:0",
                                             "RQM-10-10:-1", "RQMS-10-10-A:-1"}));
}

TEST_F(SeparatorService, PartNumbersNotInTheTableOrNamedTwice) {
  EXPECT_EQ(Rows(Horizontal("738463 738463, 999999")).size(), 1u);
  EXPECT_TRUE(Rows(Horizontal("999999")).empty());
  EXPECT_TRUE(Rows(Horizontal("")).empty());
}

TEST_F(SeparatorService, InclinedUsesTheAngleAndNoFriction) {
  // 30° (0.5236 rad), H = 10 mm, RQM-10-10: sin 30° = 0.5;
  // static 0.5·3·9.81·51.7/1387 = 0.548497 → 54.85 %; dyn I
  // 0.5·sqrt(116500000·10/(30³·3·9.81))·3·9.81·19.4/200/23.7 = 2.306055 → 230.61 %;
  // dyn II 0.5·(sqrt(116500000·10/(30³·9.81)) + 3)·19.4·9.81/200/23.7 = 1.391627 → 139.16 %
  // (N, not N·f: the friction 0.7 of the request is not read).
  auto rows = Rows(Inclined("716245", "0.5235987755982988"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("Lastfaktor_stat"), "54.85");
  EXPECT_EQ(rows[0].at("Lastfaktor_dynI"), "230.61");
  EXPECT_EQ(rows[0].at("Lastfaktor_dynII"), "139.16");
  EXPECT_EQ(rows[0].at("Ok"), "-1");
}

TEST_F(SeparatorService, AnInclineLiesBetweenOneAndNinetyWholeDegrees) {
  EXPECT_EQ(xqel::engineering::WholeDegrees(0.7854), 45);
  EXPECT_EQ(xqel::engineering::WholeDegrees(1.5708), 90);
  EXPECT_EQ(xqel::engineering::WholeDegrees(2.6179938779914944), 150);
  EXPECT_EQ(Rows(Inclined("716245", "1.5708")).size(), 1u);
  // 150° (a byte would make it −106°, whose negative factors would pass) and
  // 0.3° (0 whole degrees, no incline) are refused.
  for (const char* winkel : {"2.6179938779914944", "0.005"}) {
    auto answer = Run("QEL3DatEngineeringRqmV2", Inclined("716245", winkel));
    EXPECT_EQ(UnitValues(*answer, "InvalidInput"), (std::vector<std::string>{"Winkel"})) << winkel;
    EXPECT_TRUE(Elements(*answer, "SeperatorRow").empty());
  }
}

TEST_F(SeparatorService, HorizontalIsTheDefaultAndZeroPressureIsRefused) {
  Units units = Horizontal("716245");
  units.push_back({"Winkel", "0.5"});  // not read when horizontal
  EXPECT_EQ(Rows(units)[0].at("Lastfaktor_stat"), "10.97");
  // At 0 bar the capacity would be P2 = −125 and the static load factor
  // negative, so that the separator "passes": the pressure is refused.
  auto zero = Run("QEL3DatEngineeringRqmV2", With(Horizontal("716245"), "Druck_P", "0"));
  EXPECT_EQ(UnitValues(*zero, "InvalidInput"), (std::vector<std::string>{"Druck_P"}));
  EXPECT_TRUE(Elements(*zero, "SeperatorRow").empty());
}

// A type fits only where the figures it is judged by hold: every type of the
// table, at and past each edge of its formulas' range, conveyor and incline.
// Below the pressure where its capacity P1·p² + P2 turns positive (RQM-10:
// 1.725 bar, RQM-14: exactly 2 bar, RQM-22: 1.681 bar) the static load would
// be negative or divide by 0; from the pressure where its cycle time
// (T1·p + T2, to two decimals) comes to 0 (RQM-10: 15.75 bar, RQM-14-20:
// 11.54, RQM-14-40: 12.34, RQM-22-30: 32.31, RQM-22-60: 20.7) and below the
// distance L = A3 (10.6, 20.6, 28.8 mm), where the dynamic loads turn
// negative, they have left their formulas. Each such row does not fit and
// says why; a row within all of them fits as its loads say.
TEST_F(SeparatorService, ATypeFitsOnlyWithinItsFormulasRange) {
  std::string all;
  for (const auto& k : xqel::engineering::SeparatorTable()) all += std::string(k.PartNo) + ";";
  const char* pressures[] = {"50000",   "168000",  "169000",  "172000",  "173000",  "199999",  "200000",
                             "200001",  "600000",  "1153000", "1155000", "1233000", "1235000", "1400000",
                             "1574000", "1576000", "2069000", "2071000", "3230000", "3232000", "1e9"};
  const char* distances[] = {"0.008", "0.0106", "0.0105", "0.0206", "0.0205", "0.0288", "0.0287", "0.03"};
  for (bool horizontal : {true, false}) {
    for (const char* pascal : pressures) {
      for (const char* metres : distances) {
        SCOPED_TRACE(std::string(horizontal ? "conveyor " : "incline ") + pascal + " Pa, L " + metres + " m");
        Units units = horizontal ? Horizontal(all) : Inclined(all, "0.5235987755982988");
        units = With(With(With(With(units, "Druck_P", pascal), "Gewicht_W", "0.01"), "Geschwindigkeit_V", "0.001"),
                     "Abstand_L", metres);
        if (!horizontal) units = With(units, "Abstand_H", "0.000001");
        auto answer = Run("QEL3DatEngineeringRqmV2", units);
        ASSERT_FALSE(answer->Get_ErrHas()) << lastText_;
        const auto rows = Elements(*answer, "SeperatorRow");
        ASSERT_EQ(rows.size(), 10u) << lastText_;
        const double bar = std::stod(pascal) / 100000, mm = std::stod(metres) * 1000;
        for (const auto& r : rows) {
          const auto& k = *std::find_if(xqel::engineering::SeparatorTable().begin(),
                                        xqel::engineering::SeparatorTable().end(),
                                        [&](const SeparatorConstants& t) { return r.at("TNR") == t.PartNo; });
          const double capacity = k.P1 * bar * bar + k.P2;
          const double cycle = std::nearbyint((k.T1 * bar + k.T2) * 100) / 100;
          SCOPED_TRACE(r.at("Name") + " C=" + std::to_string(capacity) + " cycle=" + std::to_string(cycle));
          std::string reasons;
          if (capacity <= 0) reasons += "~CalcSeparatorPressureTooLow;";
          if (cycle <= 0) reasons += "~CalcSeparatorPressureTooHigh;";
          if (mm < k.A3) reasons += "~CalcSeparatorDistanceTooShort;";
          EXPECT_EQ(r.count("Reason") ? r.at("Reason") : "", reasons);
          EXPECT_EQ(r.count("PressureMin"), 0u);
          // A pressure that holds nothing back has no static load.
          EXPECT_EQ(r.at("Lastfaktor_stat").empty(), capacity <= 0);
          EXPECT_EQ(std::stod(r.at("Lastfaktor_dynI")) < 0, mm < k.A3);
          const auto load = [&](const char* name) { return r.at(name).empty() ? 0 : std::stod(r.at(name)); };
          const bool loadsHold =
              load("Lastfaktor_stat") <= 100 && load("Lastfaktor_dynI") <= 100 && load("Lastfaktor_dynII") <= 100;
          EXPECT_EQ(r.at("Ok"), reasons.empty() && loadsHold ? "0" : "-1");
        }
      }
    }
  }
  // The figures of a pressure and a distance that hold: RQM-10-10 at 6 bar as before.
  EXPECT_EQ(Rows(Horizontal("716245"))[0].at("Lastfaktor_stat"), "10.97");
  // Of the ten types at L 8 mm none fits; at 14 bar the four whose cycle time
  // is 0 or less do not.
  for (const auto& r : Rows(With(Horizontal(all), "Abstand_L", "0.008"))) {
    EXPECT_EQ(r.at("Ok"), "-1") << r.at("Name");
  }
  int tooHigh = 0;
  for (const auto& r : Rows(With(Horizontal(all), "Druck_P", "1400000"))) {
    const bool high = r.count("Reason") && r.at("Reason") == "~CalcSeparatorPressureTooHigh;";
    tooHigh += high;
    if (high) {
      EXPECT_EQ(r.at("Ok"), "-1") << r.at("Name");
    }
  }
  EXPECT_EQ(tooHigh, 4);
}

// A distance L exactly the RQM-22's own 28.8 mm leaves no dynamic load,
// however the page's scaling of the typed mm to m comes out; a pressure
// that leaves a type no cycle time shows none, only the reason.
TEST_F(SeparatorService, LAtTheTypesOwnDistanceAndNoCycleTime) {
  for (const char* metres : {"0.0288", "0.028800000000000003", "2.88e-2", "0.028799999999999999"}) {
    SCOPED_TRACE(metres);
    const auto rows = Rows(With(Horizontal("738463;738464"), "Abstand_L", metres));
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows) {
      EXPECT_EQ(r.at("Lastfaktor_dynI"), "0") << r.at("Name");
      EXPECT_EQ(r.at("Lastfaktor_dynII"), "0") << r.at("Name");
    }
  }
  // 10000 bar: a cycle time of -59.9 s for the RQM-22 is not shown.
  for (const auto& r : Rows(With(Horizontal("738463;716245"), "Druck_P", "1e9"))) {
    SCOPED_TRACE(r.at("Name"));
    EXPECT_EQ(r.at("Zykluszeit"), "");
    EXPECT_EQ(r.at("Reason").find("~CalcSeparatorPressureTooHigh;"), 0u);
    EXPECT_EQ(r.at("Ok"), "-1");
  }
}

// Workpieces are counted: a whole number from 1; a refusal names the range
// its field takes, in the unit the service reads.
TEST_F(SeparatorService, RefusalsNameTheRange) {
  struct Case {
    const char* field;
    const char* value;
    std::map<std::string, std::string> refusal;
  } cases[] = {
      {"Anzahl_N", "1.5", {{"Value", "Anzahl_N"}, {"Min", "1"}, {"Max", "1000000000"}, {"Whole", "1"}}},
      {"Anzahl_N", "0", {{"Value", "Anzahl_N"}, {"Min", "1"}, {"Max", "1000000000"}, {"Whole", "1"}}},
      {"Anzahl_N", "1e9", {}},
      {"Anzahl_N", "1000000001", {{"Value", "Anzahl_N"}, {"Min", "1"}, {"Max", "1000000000"}, {"Whole", "1"}}},
      {"Gewicht_W", "0", {{"Value", "Gewicht_W"}, {"Min", "0"}, {"Max", "1000000000"}, {"MinOpen", "1"}}},
      {"Offset_R", "-0.001", {{"Value", "Offset_R"}, {"Min", "0"}, {"Max", "1000000000"}}},
      {"Druck_P", "abc", {{"Value", "Druck_P"}, {"Min", "0"}, {"Max", "1000000000"}, {"MinOpen", "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value);
    auto answer = Run("QEL3DatEngineeringRqmV2", With(Horizontal("716245"), c.field, c.value));
    ASSERT_FALSE(answer->Get_ErrHas()) << lastText_;
    const auto refused = Elements(*answer, "InvalidInput");
    if (c.refusal.empty()) {
      EXPECT_TRUE(refused.empty()) << lastText_;
      EXPECT_EQ(Elements(*answer, "SeperatorRow").size(), 1u);
    } else {
      EXPECT_EQ(refused, (std::vector<std::map<std::string, std::string>>{c.refusal})) << lastText_;
    }
  }
  // The incline: whole degrees from 1 to 90, in the radians the page sends.
  for (const char* winkel : {"0", "0.0087", "1.5883", "-0.5"}) {
    auto answer = Run("QEL3DatEngineeringRqmV2", Inclined("716245", winkel));
    const auto refused = Elements(*answer, "InvalidInput");
    ASSERT_EQ(refused.size(), 1u) << winkel << ": " << lastText_;
    EXPECT_EQ(refused[0].at("Min"), "0.0174532925199433") << winkel;
    EXPECT_EQ(refused[0].at("Max"), "1.5707963267949") << winkel;
  }
}

TEST_F(SeparatorService, ZeroDivisorsAndBadNumbersAnswerWhichValues) {
  // Every refused value is named, in reading order.
  auto answer = Run("QEL3DatEngineeringRqmV2",
                    With(With(With(Horizontal("716245"), "Abstand_L", "abc"), "Gewicht_W", "0"), "Anzahl_N", "0"));
  EXPECT_FALSE(answer->Get_ErrHas()) << lastText_;
  EXPECT_EQ(UnitValues(*answer, "Message"), (std::vector<std::string>{"~InvalidValueFor"}));
  EXPECT_EQ(UnitValues(*answer, "InvalidInput"), (std::vector<std::string>{"Anzahl_N", "Gewicht_W", "Abstand_L"}));
  // A distance whose cube is 0 in double precision divides by it: no
  // result, a message instead.
  auto none = Run("QEL3DatEngineeringRqmV2", With(Horizontal("716245"), "Abstand_L", "1e-300"));
  EXPECT_EQ(UnitValues(*none, "Message"), (std::vector<std::string>{"~NoResultForTheseInputs"})) << lastText_;
  EXPECT_TRUE(Elements(*none, "SeperatorRow").empty());
}

TEST(SeparatorModel, ALoadFactorOfExactlyOnePasses) {
  // C = P2 = 100, static f·N·W·(L + 0 + 0)/C = 1·1·1·L/100; no dynamic load
  // (A7 = 0, L − A3 = 0 for L = 100); a cycle time of 1 s.
  SeparatorConstants k{"T", "1", 0, 0, 100, 1, 0, 1, 0, 0, 100, 0, 0, 1, 0, 0};
  SeparatorApplication a;
  a.N = 1;
  a.W = 1;
  a.F = 1;
  a.L = 100;
  TVereinzler exact(k);
  exact.Compute(a);
  EXPECT_DOUBLE_EQ(exact.StaticLoad, 1);
  EXPECT_TRUE(exact.Pass);
  a.L = 100.01;
  TVereinzler over(k);
  over.Compute(a);
  EXPECT_NEAR(over.StaticLoad, 1.0001, 1e-12);
  EXPECT_FALSE(over.Pass);
}

TEST(CalcNumbers, GeneralNumberText) {
  using xqel::engineering::GeneralNumberText;
  using xqel::engineering::RoundTo;
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0, "0"},         {12.3456 * 1, "12.3456"}, {RoundTo(0.123456 * 100, 2), "12.35"},
               {2700, "2700"},   {-0.25, "-0.25"},         {0.00001, "0.00001"},
               {0.0000015, "1.5E-6"}, {1e15, "1E15"},     {123456789012345, "123456789012345"},
               {0.1 + 0.2, "0.3"}};
  for (const auto& c : cases) EXPECT_EQ(GeneralNumberText(c.value), c.text) << c.value;
  // Halves to the even neighbour.
  EXPECT_EQ(xqel::engineering::RoundEven(2.5), 2);
  EXPECT_EQ(xqel::engineering::RoundEven(3.5), 4);
  EXPECT_EQ(xqel::engineering::RoundEven(-2.5), -2);
}

}  // namespace
}  // namespace xqel::test
