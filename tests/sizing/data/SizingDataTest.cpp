// The sizing table services, the component loader, the thread table and the
// logic file on the sample's sizing tables.
#include <gtest/gtest.h>

#include "sizing/data/DimvaloXMLUtils.h"
#include "tests/sizing/SizingFixture.h"

namespace xqel::test {
namespace {

using xqel::sizing::TSqlText;

class SizingData : public SizingFixture {};

TEST_F(SizingData, LoaderFillsACylinderInSIUnits) {
  TxDimvaloCompDat loader(Connection());
  TCylDat cyl;
  ASSERT_TRUE(loader.LoadCylinder("1530105", cyl, 0));
  EXPECT_EQ(loader.SqlText.sql, "Select * From DV_DRIVES Where PARTNO_=?");
  EXPECT_EQ(cyl.ActionKind, 0);
  EXPECT_EQ(cyl.TypeName, "RZ-20-100-A");
  EXPECT_DOUBLE_EQ(cyl.Dz, 0.020);
  EXPECT_DOUBLE_EQ(cyl.Ds, 0.008);
  EXPECT_DOUBLE_EQ(cyl.Stroke, 0.1);
  EXPECT_FALSE(cyl.VariableStroke);
  EXPECT_NEAR(cyl.MovingMass, 0.12 + 0.1 * 0.39, 1e-12);
  EXPECT_DOUBLE_EQ(cyl.CValue, 1.1e-8);
  EXPECT_DOUBLE_EQ(cyl.CushLen, 0.012);
  EXPECT_DOUBLE_EQ(cyl.CushCValue, 0.02e-8);
  EXPECT_EQ(cyl.CushionKind, 0);
  EXPECT_EQ(cyl.PneuConnection.Connector, "1/8");
  EXPECT_EQ(cyl.PneuConnection.SerialNum, 6);
  EXPECT_EQ(cyl.SClassS2, 0);
  EXPECT_EQ(cyl.QuaroIndex, "105");
  // A cylinder of an "S2" class has its piston rod through both ends.
  TCylDat through;
  ASSERT_TRUE(loader.LoadCylinder("1540104", through, 0));
  EXPECT_EQ(through.SClassS2, 1);

  // A configured drive: the postfix selects the row, the stroke follows the
  // postfix condition without a space, in mm.
  TCylDat config;
  ASSERT_TRUE(loader.LoadCylinder("1550201;P", config, 0.1));
  EXPECT_EQ(loader.SqlText.sql,
            "Select * From DV_DRIVESCONFIG Where PARTNO_=? AND POSTFIX_=?AND (STROKE_= 0 OR STROKE_ >= ?)");
  ASSERT_EQ(loader.SqlText.params.size(), 3u);
  EXPECT_DOUBLE_EQ(loader.SqlText.params[2].AsFloat(), 100.0);
  EXPECT_TRUE(config.VariableStroke);
  EXPECT_DOUBLE_EQ(config.MovingMass, 0.5);  // the rod does not count without a stroke
  EXPECT_DOUBLE_EQ(config.StrokeMax, 0.5);
  EXPECT_EQ(config.SClassS2, 0);
  ASSERT_TRUE(loader.LoadCylinder("1550201;A", config, 0));
  EXPECT_EQ(loader.SqlText.sql, "Select * From DV_DRIVESCONFIG Where PARTNO_=? AND POSTFIX_=?");
  EXPECT_EQ(config.CushionKind, 1);

  // Self-adjusting cushioning reads its curve; single-acting drives their spring.
  TCylDat qvs;
  ASSERT_TRUE(loader.LoadCylinder("1540104", qvs, 0));
  EXPECT_EQ(qvs.CushionKind, 3);
  EXPECT_DOUBLE_EQ(qvs.Koef2DX[10], 1.0);
  // 8 plus the conductance the engine takes from the curve.
  EXPECT_DOUBLE_EQ(qvs.Koef2DY[0], 8.000000001);
  EXPECT_DOUBLE_EQ(qvs.Koef2DY[10], 8.0000000006);
  TCylDat single;
  ASSERT_TRUE(loader.LoadCylinder("1540102", single, 0));
  EXPECT_EQ(single.ActionKind, 3);
  EXPECT_DOUBLE_EQ(single.SpringFMax, 55);
  EXPECT_DOUBLE_EQ(single.SpringK, 1300);  // N/m from the table's 1.3 N/mm
  EXPECT_FALSE(single.HasKzt);

  // A rotary drive: the energy its end positions take, its area and lever.
  TCylDat rotary;
  ASSERT_TRUE(loader.LoadRotaryDrive("1560202", rotary));
  EXPECT_EQ(rotary.ActionKind, 1);
  EXPECT_DOUBLE_EQ(rotary.MaxEnPos, 0.04);
  EXPECT_DOUBLE_EQ(rotary.AreaEff, 420);
  EXPECT_DOUBLE_EQ(rotary.Radius, 0.016);

  // A part the tables do not hold leaves the record as it was.
  TCylDat untouched;
  untouched.TypeName = "kept";
  EXPECT_FALSE(loader.LoadCylinder("9999999", untouched, 0));
  EXPECT_FALSE(loader.LoadCylinder("", untouched, 0));
  EXPECT_EQ(untouched.TypeName, "kept");
}

TEST_F(SizingData, LoaderFillsValvesSilencersTubesFittingsAndAbsorbers) {
  TxDimvaloCompDat loader(Connection());
  TValve valve;
  ASSERT_TRUE(loader.LoadValve("2610102", valve));
  EXPECT_DOUBLE_EQ(valve.CValue, 1.6e-8);
  EXPECT_DOUBLE_EQ(valve.TimeOn, 0.018);
  EXPECT_EQ(valve.Ways, "5/2");
  EXPECT_EQ(valve.Symbol, "V52M");
  EXPECT_TRUE(valve.Loaded);
  TDrossel throttle;
  ASSERT_TRUE(loader.LoadFlowControlValve("2630102", throttle));
  EXPECT_DOUBLE_EQ(throttle.CSetting, throttle.CValue);
  EXPECT_DOUBLE_EQ(throttle.CMax, 1.1e-8);
  EXPECT_EQ(throttle.Connector2Fitting.Calibration, "DA");
  TSilencer silencer;
  ASSERT_TRUE(loader.LoadSilencer("2640103", silencer));
  EXPECT_EQ(silencer.Connector.Connector, "1/4");
  TTube tube;
  ASSERT_TRUE(loader.LoadTube("3820103", tube));
  EXPECT_DOUBLE_EQ(tube.DiaIn, 0.0055);
  EXPECT_EQ(tube.DiaOutText, "8");
  TFitting fitting;
  ASSERT_TRUE(loader.LoadFitting("3710112", fitting));
  EXPECT_EQ(fitting.FlType, "SG-6-G14");
  EXPECT_DOUBLE_EQ(fitting.FlCValue, 1.4e-8);
  TShockAbsorber absorber;
  ASSERT_TRUE(loader.LoadShockAbsorberByIndex("502", absorber));
  EXPECT_DOUBLE_EQ(absorber.Stroke, 0.012);
  EXPECT_EQ(absorber.QuaroIndex, "502");
  TShockAbsorber other;
  EXPECT_FALSE(loader.LoadShockAbsorberByIndex("502 OR 1=1", other));
}

TEST_F(SizingData, FitStrokeToTheDriveRows) {
  auto conn = Catalog();
  for (int s : {80, 25, 50})
    xqel::Execute(conn, "INSERT INTO DV_DRIVES (PARTNO_, STROKE_, STROKEMIN_, STROKEMAX_, ACTION_) VALUES ('T1', ?, ?, ?, 'DOUBLE')",
                  {s, s, s});
  TxDimvaloCompDat loader(Connection());
  struct Case {
    const char* part;
    double wanted, stroke, min, max;
  };
  const Case cases[] = {
      {"1550201", 600, 500, 500, 500},  // one variable row: above its range
      {"1550201", 250, 250, 10, 500},   // within it
      {"1550201", 5, 10, 10, 10},       // below it
      {"1530105", 60, 100, 100, 100},   // one fixed row
      {"T1", 60, 25, 25, 25},           // fixed rows, no hit: the first
      {"T1", 50, 50, 50, 50},           // a hit
      {"T1", 0, 25, 25, 25},
  };
  for (const auto& c : cases) {
    std::string postfix = "x", action;
    double stroke = c.wanted, min = -1, max = -1;
    ASSERT_TRUE(loader.FitStroke(c.part, postfix, action, stroke, min, max)) << c.part;
    EXPECT_EQ(stroke, c.stroke) << c.part << " " << c.wanted;
    EXPECT_EQ(min, c.min) << c.part << " " << c.wanted;
    EXPECT_EQ(max, c.max) << c.part << " " << c.wanted;
    EXPECT_EQ(action, "DOUBLE");
  }
  std::string postfix = "x", action = "y";
  double stroke = 7, min = 0, max = 0;
  EXPECT_FALSE(loader.FitStroke("none", postfix, action, stroke, min, max));
  EXPECT_EQ(stroke, 0);
  EXPECT_EQ(postfix + action, "");
}

// Each variant of the sample's configurable drives keeps its own limits,
// whatever its drive's other variants allow: a stroke inside them stays, one
// outside is cut to the nearer limit.
TEST_F(SizingData, FitStrokeToTheVariantsOwnRows) {
  struct Variant {
    const char* part;
    const char* postfix;
    double min, max;
  };
  const Variant variants[] = {
      {"1550201", "P", 10, 500},  {"1550201", "A", 10, 500},    {"1550202", "P", 10, 1000},
      {"1550202", "P-G", 10, 800}, {"1570901", "P", 10, 500},   {"1570901", "A", 10, 500},
      {"1570901", "P-G", 10, 400}, {"1570902", "P", 10, 500},   {"1570902", "P-G", 10, 400},
      {"1571001", "A", 10, 300},  {"1571001", "P", 10, 300},
  };
  TxDimvaloCompDat loader(Connection());
  for (const auto& v : variants) {
    for (const double wanted : {1.0, v.min, 250.0, 420.0, v.max, v.max + 1, 5000.0}) {
      SCOPED_TRACE(std::string(v.part) + ";" + v.postfix + ";" + std::to_string(wanted));
      std::string postfix = v.postfix, action;
      double stroke = wanted, min = -1, max = -1;
      ASSERT_TRUE(loader.FitStroke(v.part, postfix, action, stroke, min, max));
      EXPECT_EQ(postfix, v.postfix);
      EXPECT_EQ(action, "DOUBLE");
      if (wanted < v.min) {
        EXPECT_EQ(stroke, v.min);
        EXPECT_EQ(min, v.min);
        EXPECT_EQ(max, v.min);
      } else if (wanted > v.max) {
        EXPECT_EQ(stroke, v.max);
        EXPECT_EQ(min, v.max);
        EXPECT_EQ(max, v.max);
      } else {
        EXPECT_EQ(stroke, wanted);
        EXPECT_EQ(min, v.min);
        EXPECT_EQ(max, v.max);
      }
    }
  }
  // The postfix and the part are bound values of the statement.
  std::string postfix = "A' OR '1'='1", action;
  double stroke = 420, min = 0, max = 0;
  ASSERT_TRUE(loader.FitStroke("1570901", postfix, action, stroke, min, max));
  EXPECT_EQ(loader.SqlText.sql.find("A'"), std::string::npos) << loader.SqlText.sql;
  // A postfix that names no variant of the drive: the rows of every variant,
  // the widest range first, whatever the order of the table.
  for (const char* unknown : {"A' OR '1'='1", "X", ""}) {
    SCOPED_TRACE(unknown);
    postfix = unknown;
    stroke = 420;
    ASSERT_TRUE(loader.FitStroke("1570901", postfix, action, stroke, min, max));
    EXPECT_EQ(postfix, unknown);
    EXPECT_EQ(stroke, 420);
    EXPECT_EQ(min, 10);
    EXPECT_EQ(max, 500);
  }
}

TEST_F(SizingData, ThreadTableSteps) {
  TxDimvaloGewinde threads(Connection());
  ASSERT_EQ(threads.Count, 13);
  TScrewThread t;
  threads.FindThread("unknown", t);
  EXPECT_EQ(t.Connector, "3/4");  // the largest
  threads.FindThread("m5", t);     // exact names only
  EXPECT_EQ(t.Connector, "3/4");
  TScrewThread pushIn;
  threads.FindThread("6", pushIn);
  threads.NextScrewThread(pushIn, t);
  EXPECT_EQ(t.Connector, "1/8");
  threads.FindThread("M5", t);
  EXPECT_TRUE(threads.StepToScrewThread(t));
  EXPECT_EQ(t.Connector, "1/8");
  // Never onto the largest thread, even a screw thread: the thread is kept.
  threads.FindThread("1/2", t);
  EXPECT_FALSE(threads.StepToScrewThread(t));
  EXPECT_EQ(t.Connector, "1/2");
  TScrewThread a, b;
  threads.FindThread("1/4", a);
  threads.FindThread("1/8", b);
  EXPECT_EQ(CompareScrewThreads(a, b), 2);
  EXPECT_EQ(CompareScrewThreads(b, a), 0);
  EXPECT_EQ(CompareScrewThreads(a, a), 1);
  threads.LastThread(t);
  EXPECT_EQ(t.Connector, "3/4");

  // The "S2" classes are the cylinders whose piston rod runs through both ends.
  TxCylSClass classes(Connection());
  EXPECT_EQ(classes.GetFilter(0), "(SCLASSCYL_='S1')OR(SCLASSCYL_='S3')");
  EXPECT_EQ(classes.GetFilter(1), "(SCLASSCYL_='S2B')");
  EXPECT_EQ(classes.GetFilter(2), "");
}

TEST_F(SizingData, TableServiceTakesStatementsOnlyFromThisProcess) {
  // From outside: SQL text is refused; no text gives the table of the module.
  auto refused = Answer("DVDataBase", {{"DBServiceRequest", "_GetDataAsXML"}, {"DVSendSQLQuery", "SELECT * FROM X_PARTS"}});
  EXPECT_NE(refused["#error"].find("only from services of this process"), std::string::npos);
  TxQELApplicationConnection answer;
  Call("DVDataBase", Request({{"DBServiceRequest", "_GetDataAsXML"}}), answer);
  EXPECT_EQ(Rows(answer).size(), 6u);  // DV_TUBE

  // In-process: the statement and its filter arrive bound.
  TxQELDataSet ds;
  TSqlText q("SELECT PARTNO_, DIAOUT_ FROM DV_TUBE WHERE FAMILY_ = ");
  q.Value(xqel::Variant("PUR"));
  TSqlText filter("DIAOUT_ > ");
  filter.Value(xqel::Variant(4));
  xqel::sizing::OpenSizingQuery(Connection(), ds, q, filter);
  ASSERT_EQ(ds.RecordCount(), 2u);
  EXPECT_EQ(ds.FieldByName("PARTNO_").AsString(), "3820102");
}

TEST_F(SizingData, EncipheredTablesReadTheSameThroughTheCryptService) {
  TxDimvaloCompDat plain(Connection());
  TCylDat cylPlain, qvsPlain;
  TValve valvePlain;
  ASSERT_TRUE(plain.LoadCylinder("1530105", cylPlain, 0));
  ASSERT_TRUE(plain.LoadCylinder("1540104", qvsPlain, 0));
  ASSERT_TRUE(plain.LoadValve("2610103", valvePlain));

  EncipherTables();
  SetCrypt(true);
  TxDimvaloCompDat crypt(Connection());
  ASSERT_TRUE(crypt.Crypt);
  TCylDat cyl, qvs;
  TValve valve;
  ASSERT_TRUE(crypt.LoadCylinder("1530105", cyl, 0));
  ASSERT_TRUE(crypt.LoadCylinder("1540104", qvs, 0));
  ASSERT_TRUE(crypt.LoadValve("2610103", valve));
  EXPECT_EQ(crypt.TableName, "DV_VALVE");
  EXPECT_DOUBLE_EQ(cyl.CValue, cylPlain.CValue);
  EXPECT_DOUBLE_EQ(cyl.MovingMass, cylPlain.MovingMass);
  EXPECT_DOUBLE_EQ(cyl.CushDia, cylPlain.CushDia);
  EXPECT_EQ(qvs.Koef2DY, qvsPlain.Koef2DY);
  EXPECT_DOUBLE_EQ(valve.CValue, valvePlain.CValue);
  EXPECT_DOUBLE_EQ(valve.TimeOn, valvePlain.TimeOn);

  // Through DVDataBase the same columns are text; a table name in another
  // case decodes nothing.
  TxQELDataSet raw;
  TSqlText q("SELECT CVALUE_ FROM DV_VALVE WHERE PARTNO_ = '2610103'");
  xqel::sizing::TDVStatement statement{q, {}};
  raw.xQELDBService = "DVCryptDBV1";
  raw.MasterConnection = &Connection();
  raw.xQELAdditionalXMLOnGetData = [&](TxQELApplicationConnection& call) {
    call.XML_Write_ApplicationUnitWStr("DVTableName", "dv_valve");
    call.XML_Write_ApplicationUnitObject("DVSendSQLQuery", &statement);
  };
  raw.Open();
  ASSERT_EQ(raw.RecordCount(), 1u);
  EXPECT_TRUE(raw.FieldByName("CVALUE_").IsText());
  EXPECT_EQ(raw.FieldByName("CVALUE_").AsString().size(), 16u);

  // Without a key nothing is decoded.
  inst_.WriteFile("settings/DVCryptDBV1.xml", "<xQELSettings/>");
  xqel::SettingsCacheClear();
  TValve none;
  EXPECT_THROW(crypt.LoadValve("2610103", none), std::exception);
}

TEST_F(SizingData, CipherRoundTripsAndRejectsForeignText) {
  xqel::sizing::TDVCipher a("one key"), b("another key");
  for (double v : {0.0, 1.6, -3.25, 1e-9, 123456.789}) {
    std::string text = a.EncodeDouble(v);
    EXPECT_EQ(text.size(), 16u);
    EXPECT_EQ(a.DecodeDouble(text), v);
    EXPECT_NE(b.DecodeDouble(text), v);
  }
  EXPECT_THROW(a.DecodeDouble("1.6"), std::exception);
  EXPECT_THROW(xqel::sizing::TDVCipher(""), std::exception);
}

TEST_F(SizingData, LogicFileNamesTheServicesOfEachDriveKind) {
  DVXMLConfig config;
  EXPECT_EQ(config.Count, 4);
  EXPECT_EQ(config.GetItem("lcylinder", "DOUBLE", "services"), "DVLDCylinder");
  EXPECT_EQ(config.GetItem("SXTSystemParameter", "Single", "Sxts"), "DVWebSysParameter\\xQELSingle.sxt");
  EXPECT_EQ(config.GetItem("LCylinder", "Hydraulic", "Services"), "");
  EXPECT_EQ(config.GetItem("LCylinder", "Double", "Pages"), "");

  inst_.WriteFile("other.xQEL",
                  "<a><DimvaloConfigS><k type='X'><S><i Name='n'>first</i></S></k>"
                  "<k type='x'><S><i Name='n'>second</i></S></k></DimvaloConfigS></a>");
  DVXMLConfig twice(inst_.Path("other.xQEL"));
  EXPECT_EQ(twice.GetItem("N", "x", "s"), "first");
  inst_.WriteFile("bad.xQEL", "<a><DimvaloConfigS>");
  DVXMLConfig bad(inst_.Path("bad.xQEL"));
  EXPECT_EQ(bad.Count, 0);
  EXPECT_EQ(bad.GetItem("n", "x", "s"), "");
  DVXMLConfig missing(inst_.Path("missing.xQEL"));
  EXPECT_EQ(missing.Count, 0);
}

}  // namespace
}  // namespace xqel::test
