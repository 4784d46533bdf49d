// Sizing cases that cannot be computed: unreadable or impossible system
// parameters and drives the sizing tables cannot size get an error answer,
// shown on the main page, before any simulation runs; a throttle search that
// cannot reach the wanted time says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/Document.h"
#include "framework/Transformer.h"
#include "sizing/engines/SimuMethod.h"
#include "sizing/services/CaseCheck.h"
#include "tests/sizing/SizingFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {
namespace {

// A 20 mm cylinder (adjustable cushioning) with the components the main page keeps.
Units MainPageCase() {
  return {{"WebCylinderType", "Double"}, {"SenderServiceName", "DVWebMainControl"}, {"Reselection", "TRUE"},
          {"NeedSimulation", "TRUE"},    {"Stroke_In", "0.1"},     {"MassLoad_In", "2"},
          {"Pressure_In", "600000"},     {"Time_In", "1"},         {"TubeLength1", "1"},
          {"TubeLength2", "1"},          {"Direction", "1"},       {"CylPartNo", "1530105"},
          {"ValvePartNo", "2610102"},    {"FlowValvePartNo", "2630104"}, {"SilencerPartNo", "2640102"},
          {"Tube1PartNo", "3820102"},    {"Tube1FittingL", "3710111"},   {"Tube1FittingR", "3710111"},
          {"Tube2PartNo", "3820102"},    {"Tube2FittingL", "3710111"},   {"Tube2FittingR", "3710111"},
          {"FCValveSetting", "6"}};
}
// The cylinder page's request: components chosen and the throttle searched.
Units CylinderPageCase() {
  return {{"WebCylinderType", "Double"}, {"SenderServiceName", "DVWebCylSelection"},
          {"Stroke_In", "0.1"},          {"MassLoad_In", "2"},
          {"Pressure_In", "600000"},     {"Time_In", "1"},
          {"CylPartNo", "1530105"}};
}

class InputGuard : public SizingFixture {
 protected:
  void SetUp() override {
    SizingFixture::SetUp();
    inst_.WriteFile("settings/DVLDMainControl.xml",
                    "<xQELSettings><xDimvaloEngine>xDimvalo</xDimvaloEngine></xQELSettings>");
    SettingsCacheClear();
  }
  void Page(const Units& units, TxQELApplicationConnection& a) {
    Call("DVWebMainControl", Request(units, "ENGB"), a);
  }
  static std::vector<std::string> Errors(const TxQELApplicationConnection& a) {
    std::vector<std::string> keys;
    for (const auto& n : a.XML_Read_ApplicationDOMNodes("InputError/Message")) keys.push_back(n.Attr(kUnitValue));
    return keys;
  }
  // The page as its template draws it.
  static std::string Html(const TxQELApplicationConnection& a) {
    TxQELSimpleXMLTransformer page;
    page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
    page.SimpleTemplateFileName = "DVWebMainControl/xQEL.sxt";
    return page.XMLTransformed(a.InputText());
  }
};

TEST_F(InputGuard, UnusableCaseValuesAreAnsweredWithAnErrorInsteadOfATime) {
  struct Case {
    const char* unit;
    const char* value;
    const char* key;
  };
  const Case cases[] = {
      {"Pressure_In", "NaN", "~InputErrNumber"},   {"Pressure_In", "Inf", "~InputErrNumber"},
      {"Pressure_In", "-inf", "~InputErrNumber"},  {"Pressure_In", "1e309", "~InputErrNumber"},
      {"Pressure_In", "", "~InputErrNumber"},      {"Pressure_In", "abc", "~InputErrNumber"},
      {"Pressure_In", "   ", "~InputErrNumber"},   {"Time_In", "nan", "~InputErrNumber"},
      {"Stroke_In", "0.1x", "~InputErrNumber"},    {"Direction", "one", "~InputErrNumber"},
      {"Pressure_In", "0", "~InputErrRange"},      {"Pressure_In", "-1", "~InputErrRange"},
      {"CylPartNo", "9999999", "~InputErrPart"},
  };
  for (const auto& base : {MainPageCase(), CylinderPageCase()}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.unit) + "=\"" + k.value + "\" from " + base[1].second);
      TxQELApplicationConnection a;
      Page(With(base, {{k.unit, k.value}}), a);
      ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
      EXPECT_EQ(Errors(a), std::vector<std::string>{k.key});
      EXPECT_EQ(a.XML_Read_Text("InputError/Message/@Field"), k.unit);
      // Nothing ran: no time, no throttle search.
      EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SimulationResult"));
      EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("FCValveCValue"));
      // The page shows the translated text with the field's name filled in.
      const std::string label = a.XML_Read_Text("XMLString[@Name=/*//InputError/Message/@Label]/@Value");
      ASSERT_FALSE(label.empty());
      // (The texts for the page's own check, data-msg-*, keep their placeholders.)
      const std::string html = RegexReplace(Html(a), Regex(R"( data-msg-[a-z]+="[^"]*")"), "");
      EXPECT_NE(html.find(label), std::string::npos) << label;
      EXPECT_EQ(html.find("{field}"), std::string::npos);
    }
  }
  // Both faults at once: both errors.
  TxQELApplicationConnection both;
  Page(With(MainPageCase(), {{"Time_In", "x"}, {"Pressure_In", "0"}}), both);
  EXPECT_EQ(Errors(both), (std::vector<std::string>{"~InputErrNumber", "~InputErrRange"}));
}

TEST_F(InputGuard, DrivesTheEnginesCannotRunAreRefused) {
  // The sizing table's record of the cylinder without pistons, or with
  // adjustable cushioning but no cushioning conductance, zero or negative.
  for (const std::string column : {"PISTONNUM_", "CUSHCVALUE_"}) {
    TxQELCustomDataSet old;
    Query(Catalog(), "SELECT " + column + " FROM DV_DRIVES WHERE PARTNO_ = '1530105'", {}, old);
    ASSERT_EQ(old.Rows().size(), 1u);
    const Variant kept = old.Rows()[0][0];
    for (const char* value : {"0", "-2"}) {
      SCOPED_TRACE(column + " " + value);
      Execute(Catalog(), "UPDATE DV_DRIVES SET " + column + " = " + value + " WHERE PARTNO_ = '1530105'", {});
      for (const auto& base : {MainPageCase(), CylinderPageCase()}) {
        TxQELApplicationConnection a;
        Page(base, a);
        ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
        EXPECT_EQ(Errors(a), std::vector<std::string>{"~InputErrDriveData"});
        EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("SimulationResult"));
      }
    }
    Execute(Catalog(), "UPDATE DV_DRIVES SET " + column + " = ? WHERE PARTNO_ = '1530105'", {kept});
  }
}

// The cylinder page of a drive of another kind, components chosen afresh.
Units KindCylinderPage(const char* kind, const char* partNo) {
  Units u = {{"WebCylinderType", kind}, {"SenderServiceName", "DVWebCylSelection"}, {"MassLoad_In", "1"},
             {"Pressure_In", "600000"}, {"Time_In", "1"}, {"CylPartNo", partNo}};
  if (std::string(kind) == "Rotary") u.insert(u.end(), {{"StartAngle", "0"}, {"EndAngle", "1.5707963"}});
  else u.push_back({"Stroke_In", "0.01"});
  if (std::string(kind) == "Single") u.push_back({"Drueckend", "False"});
  return u;
}

// Data that give a chamber or the ring around a cushioning spigot no area:
// each drive kind's engine would divide by it, so the drive is refused by
// name, as one without pistons is, on every page of its kind.
TEST_F(InputGuard, DriveDataThatGiveAChamberNoAreaAreRefused) {
  struct Damage {
    const char* what;
    const char* kind;
    const char* partNo;
    const char* table;
    const char* set;
  } damages[] = {
      {"a spigot as wide as the bore", "Double", "1530105", "DV_DRIVES", "CUSHDIA_ = DZ_"},
      {"a spigot wider than the bore", "Double", "1530105", "DV_DRIVES", "CUSHDIA_ = DZ_ + 2"},
      {"a rod as wide as the bore", "Double", "1530105", "DV_DRIVES", "DS_ = DZ_"},
      {"no bore", "Double", "1530105", "DV_DRIVES", "DZ_ = 0"},
      // Its rod through both ends: the spigot within the ring beside the rod.
      {"a spigot beyond the ring", "Double", "1540104", "DV_DRIVES", "CUSHDIA_ = 48"},
      {"a pulling cylinder's rod as wide as its bore", "Single", "1580211", "DV_DRIVES", "DS_ = DZ_"},
      {"a single-acting cylinder without bore", "Single", "1580211", "DV_DRIVES", "DZ_ = 0"},
      {"a vane without area", "Rotary", "1560103", "DV_DRIVESROTARY", "AREAEFF_ = 0"},
      {"a vane without lever", "Rotary", "1560103", "DV_DRIVESROTARY", "R_ = 0"},
      {"a spigot beyond the vane", "Rotary", "1560103", "DV_DRIVESROTARY", "CUSHDIA_ = 30"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    const std::string where = std::string(" WHERE PARTNO_ = '") + d.partNo + "'";
    TxQELCustomDataSet old;
    Query(Catalog(), std::string("SELECT DZ_, DS_, CUSHDIA_") + (std::string(d.kind) == "Rotary" ? ", AREAEFF_, R_" : "") +
                         " FROM " + d.table + where, {}, old);
    ASSERT_EQ(old.Rows().size(), 1u);
    const auto kept = old.Rows()[0];
    Execute(Catalog(), std::string("UPDATE ") + d.table + " SET " + d.set + where, {});
    TxQELApplicationConnection a;
    Page(KindCylinderPage(d.kind, d.partNo), a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_EQ(Errors(a), std::vector<std::string>{"~InputErrDriveData"});
    EXPECT_EQ(a.XML_Read_Text("InputError/Message/@PartNo"), d.partNo);
    EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("FCValveCValue")) << "no search ran";
    if (std::string(d.kind) == "Rotary") {
      Execute(Catalog(), std::string("UPDATE ") + d.table + " SET DZ_ = ?, DS_ = ?, CUSHDIA_ = ?, AREAEFF_ = ?, R_ = ?" +
                             where, {kept[0], kept[1], kept[2], kept[3], kept[4]});
    } else {
      Execute(Catalog(), std::string("UPDATE ") + d.table + " SET DZ_ = ?, DS_ = ?, CUSHDIA_ = ?" + where,
              {kept[0], kept[1], kept[2]});
    }
    // The drive's own data size again.
    TxQELApplicationConnection mended;
    Page(KindCylinderPage(d.kind, d.partNo), mended);
    EXPECT_TRUE(Errors(mended).empty()) << d.partNo;
  }
}

// Every drive row of the sample gives its engine every area it divides by:
// its spigot narrower than its bore, its rod narrower than its bore, a
// rotary drive's spigot within its vane.
TEST_F(InputGuard, EveryDriveOfTheSampleGivesItsEngineItsAreas) {
  TxQELCustomDataSet wide;
  Query(Catalog(),
        "SELECT PARTNO_ FROM DV_DRIVES WHERE (CUSHDIA_ > 0 AND CUSHDIA_ >= DZ_) OR DS_ >= DZ_ "
        "UNION ALL SELECT PARTNO_ || ';' || POSTFIX_ FROM DV_DRIVESCONFIG WHERE (CUSHDIA_ > 0 AND CUSHDIA_ >= DZ_) "
        "OR DS_ >= DZ_ UNION ALL SELECT PARTNO_ FROM DV_DRIVESROTARY WHERE 0.7853981633974483 * CUSHDIA_ * CUSHDIA_ "
        ">= AREAEFF_",
        {}, wide);
  for (const auto& r : wide.Rows()) ADD_FAILURE() << r[0].AsString() << ": a spigot or rod as wide as its bore";

  TxQELCustomDataSet rows;
  Query(Catalog(),
        "SELECT PARTNO_, 0, STROKE_ FROM DV_DRIVES UNION ALL SELECT PARTNO_ || ';' || POSTFIX_, 0, STROKEMAX_ "
        "FROM DV_DRIVESCONFIG UNION ALL SELECT PARTNO_, 1, STROKE_ FROM DV_DRIVESROTARY",
        {}, rows);
  ASSERT_GE(rows.Rows().size(), 90u);
  TxDimvaloCompDat loader(Connection());
  for (const auto& r : rows.Rows()) {
    const std::string entry = r[0].AsString();
    SCOPED_TRACE(entry);
    TSysParData s;
    s.Stroke_In = r[2].AsFloat() / 1000;
    s.Pressure_In = 600000;
    s.Direction = 1;
    TCylDat drive;
    ASSERT_TRUE(r[1].AsInteger() ? loader.LoadRotaryDrive(entry, drive) : loader.LoadCylinder(entry, drive, s.Stroke_In));
    // A single-acting cylinder either way round.
    for (const bool pushing : {true, false}) {
      s.Drueckend = pushing;
      EXPECT_TRUE(xqel::sizing::DriveDataRunnable(drive, s));
    }
  }
}

// The conductance search of a single-acting line that the engine gave up
// on: the page says so by name and still proposes the drive's components,
// fully open, so that its "Simulate" runs them and says how far its time
// is from the wanted one.
void GivesUp(const std::string& request, std::string& answer);

TEST_F(InputGuard, ASingleActingLineTheEngineGaveUpOnKeepsItsComponents) {
  inst_.WriteFile("settings/DVLSMainControl.xml",
                  "<xQELSettings><xDimvaloEngine>xDimvalo</xDimvaloEngine></xQELSettings>");
  SettingsCacheClear();
  const Units page = With(KindCylinderPage("Single", "1580117"),
                          {{"Drueckend", "True"}, {"MassLoad_In", "0.5"}, {"Pressure_In", "900000"}});
  RegisterServiceEntry("DVLSCValues", &GivesUp);
  TxQELApplicationConnection proposed;
  Page(page, proposed);
  RegisterSizingServices();
  ASSERT_FALSE(proposed.Get_ErrHas()) << proposed.Get_Err().Text;
  EXPECT_EQ(Errors(proposed), std::vector<std::string>{"~SimuGaveUp"});
  const std::string said = proposed.XML_Read_Text("XMLString[@Name='~SimuGaveUp']/@Value");
  EXPECT_NE(said.find("gave up"), std::string::npos) << said;
  EXPECT_NE(Html(proposed).find(said), std::string::npos);
  Units simulate = With(page, {{"SenderServiceName", "DVWebMainControl"}, {"Reselection", "TRUE"},
                               {"NeedSimulation", "TRUE"}});
  for (const char* unit : {"ValvePartNo", "FlowValvePartNo", "SilencerPartNo", "Tube1PartNo", "Tube2PartNo"}) {
    const std::string chosen = proposed.XML_Read_Text(std::string("SelectedComponents/") + unit + "/@Value");
    EXPECT_FALSE(chosen.empty()) << unit;
    simulate = With(simulate, {{unit, chosen}});
  }
  for (const char* unit : {"Tube1FittingL", "Tube1FittingR", "Tube2FittingL", "Tube2FittingR"})
    simulate = With(simulate, {{unit, proposed.XML_Read_Text(std::string("SelectedComponents/") + unit + "/@Value")}});
  const std::string setting = proposed.XML_Read_Text("FCValveSetting[last()]/@Value");
  ASSERT_FALSE(setting.empty());
  simulate = With(simulate, {{"FCValveSetting", setting}, {"CylTurnMax", proposed.XML_Read_Text("CylTurnMax/@Value")}});

  TxQELApplicationConnection simulated;
  Page(simulate, simulated);
  ASSERT_FALSE(simulated.Get_ErrHas()) << simulated.Get_Err().Text;
  EXPECT_TRUE(Errors(simulated).empty());
  const double time = xQELStrToExtendedS(simulated.XML_Read_Text("SimulationResult/TotalPosTime/@Value"), -1);
  ASSERT_GT(time, 0);
  // Fully open it is far faster than the wanted second, and says so.
  EXPECT_LT(time, 0.9);
  EXPECT_TRUE(simulated.XML_Read_ApplicationDOMNode("XMLString[@Name='~P4ErrTimeMissed']"));
}

TEST_F(InputGuard, UsableCaseHasNoInputError) {
  for (const auto& base : {MainPageCase(), CylinderPageCase()}) {
    TxQELApplicationConnection a;
    Page(With(base, {{"Pressure_In", " 500000 "}}), a);
    ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
    EXPECT_TRUE(Errors(a).empty());
    EXPECT_FALSE(a.XML_Read_ApplicationDOMNode("InputError"));
  }
}

TEST_F(InputGuard, ThrottleSearchOutOfReachSaysSo) {
  // 100 mm in a tenth of a second with 10 kg: too slow even fully open.
  TxQELApplicationConnection a;
  Page(With(CylinderPageCase(), {{"Time_In", "0.1"}, {"MassLoad_In", "10"}}), a);
  ASSERT_FALSE(a.Get_ErrHas()) << a.Get_Err().Text;
  ASSERT_TRUE(a.XML_Read_ApplicationDOMNode("FCValveCValue")) << "the search ran";
  EXPECT_EQ(a.XML_Read_ApplicationUnitWStr("FCValveSearch"), "TimeTooShort");
  const std::string note = a.XML_Read_Text("XMLString[@Name='~P4ErrTimeTooShort']/@Value");
  ASSERT_FALSE(note.empty());
  EXPECT_NE(Html(a).find(note), std::string::npos);

  // 50 kg as fast: the finder's last resort is a valve the sizing tables do
  // not know, a line without air; the same word, and no run.
  TxQELApplicationConnection closed;
  Page(With(CylinderPageCase(), {{"Time_In", "0.1"}, {"MassLoad_In", "50"}}), closed);
  ASSERT_FALSE(closed.Get_ErrHas()) << closed.Get_Err().Text;
  EXPECT_EQ(closed.XML_Read_ApplicationUnitWStr("FCValveSearch"), "TimeTooShort");

  // A time within reach: no word.
  TxQELApplicationConnection reached;
  Page(CylinderPageCase(), reached);
  ASSERT_TRUE(reached.XML_Read_ApplicationDOMNode("FCValveCValue"));
  EXPECT_FALSE(reached.XML_Read_ApplicationDOMNode("FCValveSearch"));
  EXPECT_FALSE(reached.XML_Read_ApplicationDOMNode("XMLString[@Name='~P4ErrTimeTooShort']"));
}

TEST_F(InputGuard, AValveWhoseDataGiveNoSettingIsNamedAndNeverRefusedForItsOwnSetting) {
  // A maker's data may give a flow-control valve no conductance to set by:
  // none at all, a characteristic of nothing but closed turns, or one that
  // ends before its first step.
  Execute(Catalog(),
          "INSERT INTO DV_FLOWCONTROLVALVE (PARTNO_, TYPE_, FAMILY_, CONNECTOR2CYL_, CONNECTOR2FITTING_, "
          "FLOWCONTRWAY_, CVALUE_, CMAX_, EASY_, PRIORITY_, CORDER_, QUAROINDEX_) VALUES "
          "('9630001', 'DRV-NONE', 'BENA', '1/8', '6', 0, 0, 0, 1, 1, 9, 0), "
          "('9630002', 'DRV-SHUT', 'BENA', '1/8', '6', 0, 1.0, 1.1, 1, 1, 9, 0), "
          "('9630003', 'DRV-SHORT', 'BENA', '1/8', '6', 0, 1.0, 1.1, 1, 1, 9, 0)",
          {});
  Execute(Catalog(),
          "INSERT INTO DV_FCCONTROLCMC10 (PARTNO_, TURNS_, CVALUE_) VALUES ('9630002', 0, 0), ('9630002', 1, 0), "
          "('9630002', 2, 0), ('9630003', 0, 0), ('9630003', 0.05, 1.1)",
          {});
  Execute(Catalog(), "INSERT INTO X_PARTNOSUBSET (PARTNO_, SUBSETID_) VALUES ('9630001', 0), ('9630002', 0), "
                     "('9630003', 0)", {});
  struct Case {
    const char* valve;
    std::vector<std::string> errors;  // of the page, chosen and simulated alike
  };
  const Case cases[] = {
      {"9630001", {"~InputErrFlowData"}},
      {"9630002", {}},
      {"9630003", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.valve);
    // Chosen on the flow-control valve page: the setting is searched anew.
    TxQELApplicationConnection chosen;
    Page(With(MainPageCase(), {{"SenderServiceName", "DVWebFCValve"}, {"FlowValvePartNo", k.valve}}), chosen);
    ASSERT_FALSE(chosen.Get_ErrHas()) << chosen.Get_Err().Text;
    EXPECT_EQ(Errors(chosen), k.errors);
    // The page keeps the drive with its parts, so that the valve can be changed.
    EXPECT_EQ(chosen.XML_Read_Text("SelectedComponents/FlowValvePartNo/@Value"), k.valve);
    const std::string setting = chosen.XML_Read_Text("FCValveSetting[last()]/@Value");
    // "Simulate" on the page that came back sends that setting again.
    TxQELApplicationConnection simulated;
    Page(With(MainPageCase(), {{"FlowValvePartNo", k.valve}, {"FCValveSetting", setting}}), simulated);
    ASSERT_FALSE(simulated.Get_ErrHas()) << simulated.Get_Err().Text;
    EXPECT_EQ(Errors(simulated), k.errors) << "setting " << setting;
    EXPECT_EQ(static_cast<bool>(simulated.XML_Read_ApplicationDOMNode("SimulationResult")), k.errors.empty());
  }
}

// DVLSCValues whose engine gave up at its step bound.
class TGiveUpService : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection&) override { throw ESimuStepLimit(); }
};
void GivesUp(const std::string& request, std::string& answer) {
  XML_Execute_System<TGiveUpService>("DVLSCValues", request, answer);
}

}  // namespace
}  // namespace xqel::test
