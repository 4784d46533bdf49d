/*
 * Reads component rows from the sizing tables and turns them into records for the sizing engines.
 * A load puts a statement with bound values into SqlText; Open wraps it and passes it to OpenOn,
 * which names the service, hooks in the callback that writes the statement into the request, and
 * opens the data set. The thread table is read once, when the loader is built, and connector names
 * are then resolved against it in memory. SqlText, FilterText and TableName are members that the
 * loads overwrite, so one loader serves one load at a time. A record load returns false for an
 * empty part number or a result without rows, and leaves the record untouched.
 */
#include "sizing/data/DimvaloDBFunc.h"

#include <cmath>
#include <numbers>

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "sizing/data/DimvaloSQL.h"
#include "sizing/data/DimvaloText.h"

namespace xqel::sizing {

namespace {

// The service name and the table name belong together: a non-empty table name adds DVTableName to
// the request, an empty one leaves it out.
void OpenOn(const TxQELApplicationConnection& connection, TxQELDataSet& ds, const char* service,
            const std::string& tableName, TDVStatement& statement) {
  ds.xQELDBService = service;
  ds.MasterConnection = &connection;
  const bool crypt = tableName.size() > 0;
  // The callback holds references to the statement and the table name, not copies. Both must live
  // until Open returns, and since the callback stays in the data set, the data set must not be
  // opened again once they are gone.
  ds.xQELAdditionalXMLOnGetData = [&statement, &tableName, crypt](TxQELApplicationConnection& call) {
    if (crypt) call.XML_Write_ApplicationUnitWStr("DVTableName", tableName);
    call.XML_Write_ApplicationUnitObject("DVSendSQLQuery", &statement);
    // The condition over the rows travels inside the statement with its values bound, so the text
    // form of the filter is sent empty.
    call.XML_Write_ApplicationUnitWStr("DVSendFilterString", "");
  };
  ds.Open();
  ds.First();
}

}  // namespace

void OpenSizingQuery(const TxQELApplicationConnection& connection, TxQELDataSet& ds, const TSqlText& query,
                     const TSqlText& filter) {
  TDVStatement statement{query, filter};
  OpenOn(connection, ds, "DVDataBase", {}, statement);
}

}  // namespace xqel::sizing

using xqel::Variant;
using xqel::sizing::TSqlText;

namespace {

double F(const TxQELCustomDataSet& ds, std::string_view field) { return ds.FieldByName(field).AsFloat(); }
std::string S(const TxQELCustomDataSet& ds, std::string_view field) { return ds.FieldByName(field).AsString(); }
int I(const TxQELCustomDataSet& ds, std::string_view field) {
  return static_cast<int>(ds.FieldByName(field).AsInteger());
}

// Head and column go into the SQL as text, so they must be fixed strings of the program; only the
// value is bound. Where("Select * From DV_VALVE Where ", "PARTNO_", "123") gives "Select * From
// DV_VALVE Where PARTNO_=?" with the one parameter "123".
TSqlText Where(const char* head, const char* column, std::string_view value) {
  TSqlText t(head);
  t << column << "=";
  t.Value(Variant(value));
  return t;
}

}  // namespace

// ---- thread table ------------------------------------------------------

TxDimvaloGewinde::TxDimvaloGewinde(const TxQELApplicationConnection& connection) {
  TxQELDataSet ds;
  // The ascending order is what makes a higher index mean a larger thread; the stepping methods
  // below rely on it.
  xqel::sizing::OpenSizingQuery(connection, ds, TSqlText("Select * From DV_CONNECTOR ORDER BY SERIALNUM_ ASC"));
  // Without rows Table stays empty and Count 0, a state that FindThread and LastThread test for
  // before they index.
  if (ds.IsEmpty()) return;
  Count = static_cast<int>(ds.RecordCount());
  // The loop runs Count + 1 times on purpose. With 3 rows, indexes 0 to 2 hold the rows and index
  // 3 holds row 2 again, so Table[Count] can be read and the last row has a successor.
  for (int i = 0; i <= Count; ++i) {
    TScrewThread t;
    t.Connector = S(ds, "CONNECTOR_");
    t.Calibration = S(ds, "CALIBRATION_");
    t.DiaOut = F(ds, "DIAOUT_");
    t.SerialNum = I(ds, "SERIALNUM_");
    Table.push_back(t);
    // The data set stays on its last row, which the last element repeats.
    if (ds.RecNo() + 1 < ds.RecordCount()) ds.Next();
  }
}

void TxDimvaloGewinde::FindThread(std::string_view name, TScrewThread& thread) const {
  if (Table.empty()) {
    // No thread table: the name alone, smaller than every thread.
    thread = TScrewThread{};
    thread.Connector = std::string(name);
    return;
  }
  for (int i = 0; i < Count; ++i)
    if (Table[static_cast<std::size_t>(i)].Connector == name) {
      thread = Table[static_cast<std::size_t>(i)];
      return;
    }
  // No name matched: index Count is the repeated last row, so an unknown connector silently
  // becomes the largest thread. Callers get no sign of it.
  thread = Table[static_cast<std::size_t>(Count)];
}

// The serial number is compared with the row count, which takes SERIALNUM_ to run from 1 to Count
// without gaps; only then does the largest thread fail the test. The current row is looked up
// again by connector name, so the other fields of the passed thread do not steer the search.
bool TxDimvaloGewinde::NextThread(TScrewThread& thread) const {
  bool result = thread.SerialNum < Count;
  if (!result) return false;
  TScrewThread found;
  FindThread(thread.Connector, found);
  // Written as i + 1 < size so that an empty table does not wrap the unsigned subtraction. The
  // last index visited is Count - 1, whose successor is the repeated row.
  for (std::size_t i = 0; i + 1 < Table.size(); ++i) {
    const auto& e = Table[i];
    if (e.Connector == found.Connector && e.Calibration == found.Calibration && e.DiaOut == found.DiaOut &&
        e.SerialNum == found.SerialNum) {
      thread = Table[i + 1];
      break;
    }
  }
  return result;
}

// A given thread that already has the calibration "GEW" comes back as its table row, without a
// step. Otherwise the walk goes up one row at a time; the largest row is tested too, and is also
// the answer when it is not a "GEW" thread.
void TxDimvaloGewinde::NextScrewThread(const TScrewThread& given, TScrewThread& result) const {
  FindThread(given.Connector, result);
  while (result.Calibration != "GEW") {
    if (!NextThread(result)) {
      LastThread(result);
      return;
    }
  }
}

// Unlike NextScrewThread, this moves at least one row before it tests the calibration, so a "GEW"
// thread is never its own answer.
bool TxDimvaloGewinde::StepToScrewThread(TScrewThread& thread) const {
  const TScrewThread copy = thread;
  bool result = thread.SerialNum < Count;
  TScrewThread found;
  FindThread(thread.Connector, found);
  // Serial number s sits at index s - 1, so the first ++k lands on the next row: from serial
  // number 3, k starts at 2 and becomes 3, the row with serial number 4.
  int k = found.SerialNum - 1;
  while (result) {
    ++k;
    if (k < 0 || k > Count) {
      result = false;
      break;
    }
    thread = Table[static_cast<std::size_t>(k)];
    // Reaching the row whose serial number equals Count ends the search as a failure, even if that
    // row is "GEW". With Count 10, a start at 8 can answer 9 but not 10.
    result = thread.SerialNum < Count;
    if (!result || thread.Calibration == "GEW") break;
  }
  // The loop writes each visited row into the thread, so the caller's value has to be put back on
  // failure.
  if (!result) thread = copy;
  return result;
}

void TxDimvaloGewinde::LastThread(TScrewThread& thread) const {
  thread = Count > 0 ? Table[static_cast<std::size_t>(Count - 1)] : TScrewThread{};
}

int CompareScrewThreads(const TScrewThread& A, const TScrewThread& B) {
  if (A.SerialNum < B.SerialNum) return 0;
  return A.SerialNum == B.SerialNum ? 1 : 2;
}

// ---- size classes ------------------------------------------------------------

TxCylSClass::TxCylSClass(const TxQELApplicationConnection& connection) {
  TxQELDataSet ds;
  xqel::sizing::OpenSizingQuery(connection, ds, TSqlText("Select Distinct SCLASSCYL_ From DV_DRIVES"));
  for (ds.First(); !ds.Eof(); ds.Next()) Classes.push_back(S(ds, "SCLASSCYL_"));
  Count = static_cast<int>(Classes.size());
}

// Each class adds one term ending in OR, and the last OR is cut off after the loop. Classes S1,
// S2A and S2B with kind 1 give (SCLASSCYL_='S2A')OR(SCLASSCYL_='S2B'). When no class fits, the
// text is empty, which as a condition means no restriction rather than no rows.
std::string TxCylSClass::GetFilter(int kind) const {
  if (kind != 0 && kind != 1) return {};
  std::string out;
  for (const auto& c : Classes) {
    bool s2 = DimvaloFunc::StartsWithText(c, "S2");
    if ((kind == 1) != s2) continue;
    // The class is a catalogue value; its quotes are doubled so the text
    // stays one literal when the condition is read back.
    out += "(SCLASSCYL_='" + JStringReplaceW(c, "'", "''") + "')OR";
  }
  if (out.size() >= 2) out.resize(out.size() - 2);
  return out;
}

// ---- loader ------------------------------------------------------------------

TxDimvaloCompDat::TxDimvaloCompDat(const TxQELApplicationConnection& connection)
    : Connection(connection), Gewinde(connection) {
  Crypt = xqel::sizing::CryptSetting();
  Engine = TxQELFile("xDimvalo").ReadSimple("xDimvaloEngine", "RemoteQuaro");
  // Decides whether the loads that honour it read QUAROINDEX_, and SYMBOL_ for valves; for other
  // engines those fields are set to empty text.
  RemoteEngine = Engine == "RemoteQuaro" || Engine == "LocalQuaro";
}

// Sends whatever SqlText holds, so the caller must build it first. A null table name means the
// table is not enciphered, and the plain service is used even when Crypt is set. TableName is a
// member, so it outlives the call that refers to it; a plain load leaves its former value in
// place.
void TxDimvaloCompDat::Open(TxQELDataSet& ds, const char* encipheredTable) {
  FilterText.clear();
  xqel::sizing::TDVStatement statement{SqlText, {}};
  if (Crypt && encipheredTable) {
    TableName = encipheredTable;
    xqel::sizing::OpenOn(Connection, ds, "DVCryptDBV1", TableName, statement);
  } else {
    xqel::sizing::OpenOn(Connection, ds, "DVDataBase", {}, statement);
  }
}

namespace {

// Gives 0 for exactly "QQR", 3 for "QVS" on a drive that is not single acting, and 1 for
// everything else, including an empty text. Only kind 3 makes LoadCylinder fetch a coefficient
// curve.
std::uint8_t CushionKindLinear(const std::string& endqqr, bool single) {
  if (endqqr == "QQR") return 0;
  if (!single && endqqr == "QVS") return 3;
  return 1;
}

}  // namespace

// The part number may carry a postfix. Without one the row comes from DV_DRIVES and strokeM is
// ignored; with one it comes from DV_DRIVESCONFIG, where strokeM narrows the choice.
bool TxDimvaloCompDat::LoadCylinder(std::string_view partNo, TCylDat& cyl, double strokeM) {
  if (partNo.empty()) return false;
  std::string p, q;
  DimvaloFunc::SplitPartNoPostfix(partNo, p, q);
  const char* table;
  if (q.empty()) {
    SqlText = Where("Select * From DV_DRIVES Where ", "PARTNO_", p);
    table = "DV_DRIVES";
  } else {
    SqlText = Where("Select * From DV_DRIVESCONFIG Where ", "PARTNO_", p);
    SqlText << " AND POSTFIX_=";
    SqlText.Value(Variant(q));
    // The wanted stroke is in metres and the column in millimetres: 0.25 binds 250 and accepts
    // rows with STROKE_ 0, the variable ones, or at least 250. Zero or less leaves the stroke
    // open.
    if (strokeM > 0) {
      SqlText << "AND (STROKE_= 0 OR STROKE_ >= ";
      SqlText.Value(Variant(strokeM * 1000));
      SqlText << ")";
    }
    table = "DV_DRIVESCONFIG";
  }
  TxQELDataSet ds;
  Open(ds, table);
  if (ds.IsEmpty()) return false;
  std::string action = xqel::AsciiUpper(S(ds, "ACTION_"));
  // An action text not listed here leaves ActionKind as the caller passed it, and the next test
  // goes by that value. If it is not 0, 2 or 3, only QuaroIndex is written and the load still
  // returns true.
  if (action == "DOUBLE" || action == "ROTARY") cyl.ActionKind = 0;
  else if (action == "SPUSHING") cyl.ActionKind = 2;
  else if (action == "SPULLING") cyl.ActionKind = 3;
  if (cyl.ActionKind == 0 || cyl.ActionKind == 2 || cyl.ActionKind == 3) {
    const bool single = cyl.ActionKind != 0;
    cyl.TypeName = S(ds, "TYPE_");
    cyl.Family = S(ds, "FAMILY_");
    // Lengths are stored in millimetres and kept in metres: 32 becomes 0.032.
    cyl.Dz = F(ds, "DZ_") * 0.001;
    cyl.Ds = std::max(0.0, F(ds, "DS_")) * 0.001;
    if (!single) cyl.PistonNum = F(ds, "PISTONNUM_");
    cyl.SClassS2 = DimvaloFunc::StartsWithText(S(ds, "SCLASSCYL_"), "S2") ? 1 : 0;
    cyl.Stroke = F(ds, "STROKE_") * 0.001;
    // A stroke below 1 mm counts as no fixed stroke; the table marks such drives with STROKE_ 0.
    cyl.VariableStroke = cyl.Stroke < 0.001;
    // FindThread answers with the largest thread for a connector name it does not know, so a
    // misspelt name in the table shows up as an oversized connection, not as a failed load.
    Gewinde.FindThread(S(ds, "PNEUCONNECTION_"), cyl.PneuConnection);
    cyl.StrokeMax = F(ds, "STROKEMAX_") * 0.001;
    cyl.StrokeMin = F(ds, "STROKEMIN_") * 0.001;
    cyl.MassRod = F(ds, "MASSROD_");
    // MassRod is multiplied by the stroke in metres: piston mass 0.5, rod 0.9 and stroke 0.1 give
    // 0.59. For a variable stroke the rod's share is left out, because the stroke is not known
    // yet.
    cyl.MovingMass = F(ds, "MASSPISTON_") + (cyl.VariableStroke ? 0.0 : cyl.Stroke) * cyl.MassRod;
    cyl.CValue = F(ds, "CVALUE_") * 1e-8;
    cyl.CushLen = F(ds, "CUSHLEN_") * 0.001;
    cyl.CushDia = F(ds, "CUSHDIA_") * 0.001;
    cyl.CushCValue = F(ds, "CUSHCVALUE_") * 1e-8;
    cyl.MaxEnPos = F(ds, "MAXENPOS_");
    cyl.CushionKind = CushionKindLinear(S(ds, "ENDQQR_"), single);
    if (single) {
      cyl.SpringFMax = F(ds, "SPRINGFMAX_");
      cyl.SpringK = F(ds, "SPRINGK_") * 1000;  // N/mm in the tables
      cyl.HasKzt = false;
      cyl.Kzt1Db.clear();
    } else {
      cyl.HasKzt = ds.FieldByName("KZT1DB_").AsInteger() != 0;
      cyl.Kzt1Db = cyl.HasKzt ? S(ds, "KZT1DB_") : std::string();
      std::string koef = S(ds, "KOEF1DB_");
      // The nested load uses its own data set, so the current row here stays readable, but SqlText
      // holds the curve's statement afterwards. Its answer is ignored: without a curve the arrays
      // keep their contents and the cylinder still counts as loaded.
      if (cyl.CushionKind == 3 && !koef.empty()) LoadKoef2D(koef, cyl.Koef2DX, cyl.Koef2DY);
    }
  }
  cyl.QuaroIndex = RemoteEngine ? S(ds, "QUAROINDEX_") : std::string();
  return true;
}

// The entry may be "part;stroke", the second field being the smallest stroke wanted, in the unit
// of STROKE_, which is degrees here. "123;180" looks for part 123 with STROKE_ >= 180.
bool TxDimvaloCompDat::LoadRotaryDrive(std::string_view partNo, TCylDat& cyl) {
  if (partNo.empty()) return false;
  std::string p(partNo), minStroke;
  if (partNo.find(';') != std::string_view::npos) {
    p = DimvaloFunc::ExtractField(partNo, 0, ';');
    minStroke = DimvaloFunc::ExtractField(partNo, 1, ';');
  }
  SqlText = Where("Select * From DV_DRIVESROTARY Where ", "PARTNO_", p);
  if (!minStroke.empty()) {
    SqlText << "AND (STROKE_ >= ";
    // Bound as a number so that the comparison is numeric. A text that is no number binds null,
    // matches no row and makes the load return false.
    SqlText.Number(minStroke);
    SqlText << ")";
  }
  TxQELDataSet ds;
  Open(ds, "DV_DRIVESROTARY");
  if (ds.IsEmpty()) return false;
  const double rad = std::numbers::pi / 180.0;
  cyl.ActionKind = 1;
  cyl.TypeName = S(ds, "TYPE_");
  cyl.Family = S(ds, "FAMILY_");
  cyl.RotaryAction = S(ds, "ACTION_");
  cyl.Dz = F(ds, "DZ_") * 0.001;
  cyl.Ds = std::max(0.0, F(ds, "DS_")) * 0.001;
  cyl.SClassS2 = DimvaloFunc::StartsWithText(S(ds, "SCLASSCYL_"), "S2") ? 1 : 0;
  // Degrees become radians: 180 gives about 3.1416. The threshold in the next line is therefore
  // 0.001 rad, about 0.06 degrees.
  cyl.Stroke = F(ds, "STROKE_") * rad;
  cyl.VariableStroke = cyl.Stroke < 0.001;
  Gewinde.FindThread(S(ds, "PNEUCONNECTION_"), cyl.PneuConnection);
  cyl.StrokeMax = F(ds, "STROKEMAX_") * 0.001;
  cyl.StrokeMin = F(ds, "STROKEMIN_") * 0.001;
  cyl.MovingMass = F(ds, "MASSPISTON_");
  cyl.CValue = F(ds, "CVALUE_") * 1e-8;
  cyl.CushLen = F(ds, "CUSHLEN_") * 0.001;
  cyl.CushDia = F(ds, "CUSHDIA_") * 0.001;
  cyl.CushCValue = F(ds, "CUSHCVALUE_") * 1e-8;
  cyl.MaxEnPos = F(ds, "MAXENPOS_");
  cyl.AreaEff = F(ds, "AREAEFF_");
  cyl.Radius = F(ds, "R_") * 0.001;
  cyl.M6Bar1M = F(ds, "M_6BAR_1M_");
  cyl.ImpactRadiusMin = F(ds, "IMPACTRADIUSMIN_");
  cyl.ImpactAngleMin = F(ds, "IMPACTANGLEMIN_") * rad;
  cyl.ImpactAngleMax = F(ds, "IMPACTANGLEMAX_") * rad;
  std::string endqqr = S(ds, "ENDQQR_");
  // "QQR" may stand anywhere in the text here, while linear drives need an exact match. Kinds 4 to
  // 7 come from rotary drives only.
  if (endqqr.find("QQR") != std::string::npos) cyl.CushionKind = 0;
  else if (endqqr == "PCL") cyl.CushionKind = 4;
  else if (endqqr == "PCR") cyl.CushionKind = 5;
  else if (endqqr == "PCC") cyl.CushionKind = 6;
  else if (endqqr == "PMZ") cyl.CushionKind = 7;
  else cyl.CushionKind = 1;
  cyl.HasKzt = ds.FieldByName("KZT1DB_").AsInteger() != 0;
  cyl.Kzt1Db = cyl.HasKzt ? S(ds, "KZT1DB_") : std::string();
  // Which column is read depends on HasKzt, so that field must be set before this line.
  cyl.StopRadius = (cyl.HasKzt ? F(ds, "ANSCHLAGR_") : F(ds, "DZ_")) * 0.001;
  cyl.QuaroIndex = RemoteEngine ? S(ds, "QUAROINDEX_") : std::string();
  return true;
}

bool TxDimvaloCompDat::LoadValve(std::string_view partNo, TValve& valve) {
  if (partNo.empty()) return false;
  SqlText = Where("Select * From DV_VALVE Where ", "PARTNO_", partNo);
  TxQELDataSet ds;
  Open(ds, "DV_VALVE");
  if (ds.IsEmpty()) return false;
  valve.CValue = F(ds, "CVALUE_") * 1e-8;
  valve.TimeOn = F(ds, "TIMEON_") * 0.001;
  valve.TypeName = S(ds, "TYPE_");
  // The part number is taken from the row found, not from the argument.
  valve.PartNo = S(ds, "PARTNO_");
  valve.Family = S(ds, "FAMILY_");
  valve.Ways = S(ds, "WAYS_");
  valve.WithSilencer = I(ds, "WITHSILENCER_");
  Gewinde.FindThread(S(ds, "PNEUCONNECTION_"), valve.PneuConnection);
  valve.DoubleControl = I(ds, "DOUBLECONTROL_");
  valve.Loaded = true;
  valve.QuaroIndex = RemoteEngine ? S(ds, "QUAROINDEX_") : std::string();
  valve.Symbol = RemoteEngine ? S(ds, "SYMBOL_") : std::string();
  return true;
}

bool TxDimvaloCompDat::LoadFlowControlValve(std::string_view partNo, TDrossel& throttle) {
  if (partNo.empty()) return false;
  SqlText = Where("Select * From DV_FLOWCONTROLVALVE Where ", "PARTNO_", partNo);
  TxQELDataSet ds;
  Open(ds, "DV_FLOWCONTROLVALVE");
  if (ds.IsEmpty()) return false;
  throttle.TypeName = S(ds, "TYPE_");
  throttle.PartNo = S(ds, "PARTNO_");
  Gewinde.FindThread(S(ds, "CONNECTOR2CYL_"), throttle.Connector2Cyl);
  Gewinde.FindThread(S(ds, "CONNECTOR2FITTING_"), throttle.Connector2Fitting);
  throttle.FlowContrWay = I(ds, "FLOWCONTRWAY_");
  throttle.Family = S(ds, "FAMILY_");
  // The setting starts out equal to the table's C value; CMax comes from a column of its own.
  throttle.CValue = throttle.CSetting = F(ds, "CVALUE_") * 1e-8;
  throttle.CMax = F(ds, "CMAX_") * 1e-8;
  throttle.QuaroIndex = RemoteEngine ? S(ds, "QUAROINDEX_") : std::string();
  return true;
}

bool TxDimvaloCompDat::LoadSilencer(std::string_view partNo, TSilencer& silencer) {
  if (partNo.empty()) return false;
  SqlText = Where("Select * From DV_SILENCER Where ", "PARTNO_", partNo);
  TxQELDataSet ds;
  Open(ds, "DV_SILENCER");
  if (ds.IsEmpty()) return false;
  silencer.Family = S(ds, "FAMILY_");
  silencer.PartNo = S(ds, "PARTNO_");
  silencer.TypeName = S(ds, "TYPE_");
  silencer.CValue = F(ds, "CVALUE_") * 1e-8;
  silencer.Loaded = true;
  Gewinde.FindThread(S(ds, "CONNECTOR_"), silencer.Connector);
  return true;
}

bool TxDimvaloCompDat::LoadTube(std::string_view partNo, TTube& tube) {
  if (partNo.empty()) return false;
  SqlText = Where("Select * From DV_TUBE Where ", "PARTNO_", partNo);
  TxQELDataSet ds;
  // The null table name sends this load to the plain service, whatever Crypt says.
  Open(ds, nullptr);
  if (ds.IsEmpty()) return false;
  tube.Family = S(ds, "FAMILY_");
  tube.TypeName = S(ds, "TYPE_");
  tube.PartNo = S(ds, "PARTNO_");
  tube.Vpe = F(ds, "VPE_");
  tube.DiaIn = F(ds, "DIAIN_") * 0.001;
  tube.DiaOut = F(ds, "DIAOUT_") * 0.001;
  // The outer diameter is kept twice: as a number in metres and as the table's own text, so 8
  // gives 0.008 and "8".
  tube.DiaOutText = S(ds, "DIAOUT_");
  tube.Color = S(ds, "COLOR_");
  tube.Calibration = S(ds, "CALIBRATION_");
  tube.Food = I(ds, "FOOD_");
  return true;
}

bool TxDimvaloCompDat::LoadFitting(std::string_view fittingPartNo, TFitting& fitting) {
  if (fittingPartNo.empty()) return false;
  SqlText = Where("Select * From DV_TUBEF Where ", "FLFITPARTNO_", fittingPartNo);
  TxQELDataSet ds;
  Open(ds, nullptr);
  if (ds.IsEmpty()) return false;
  fitting.FlType = S(ds, "FLTYPE_");
  fitting.FlFitPartNo = S(ds, "FLFITPARTNO_");
  fitting.FitVpe = I(ds, "FITVPE_");
  fitting.FlCValue = F(ds, "FLCVALUE_") * 1e-8;
  fitting.FlFitFamily = S(ds, "FLFITFAMILY_");
  // Not scaled, unlike the tube's own DiaOut: a table value of 8 stays 8 here and is 0.008 there.
  // Convert one of them before comparing the two.
  fitting.TubeDiaOut = F(ds, "DIAOUT_");
  Gewinde.FindThread(S(ds, "FLCONNECTOR_"), fitting.FlConnector);
  return true;
}

bool TxDimvaloCompDat::LoadShockAbsorber(std::string_view partNo, TShockAbsorber& absorber) {
  if (partNo.empty()) return false;
  SqlText = Where("Select * From DV_SHOCKABSORBER Where ", "PARTNO_", partNo);
  TxQELDataSet ds;
  Open(ds, nullptr);
  if (ds.IsEmpty()) return false;
  absorber.PartNo = S(ds, "PARTNO_");
  absorber.TypeName = S(ds, "TYPE_");
  absorber.Family = S(ds, "FAMILY_");
  absorber.Diameter = F(ds, "DIAMETER_") * 0.001;
  absorber.Stroke = F(ds, "STROKE_") * 0.001;
  absorber.RodLength = F(ds, "RODLENGTH_") * 0.001;
  absorber.EnergyStroke = F(ds, "ENERGYSTROKE_") * 0.001;
  absorber.EnergyHour = F(ds, "ENERGYHOUR_");
  absorber.VMax = F(ds, "VMAX_");
  absorber.FMax = F(ds, "FMAX_");
  absorber.SelfAdjust = I(ds, "SELFADJUST_");
  absorber.QuaroIndex = RemoteEngine ? S(ds, "QUAROINDEX_") : std::string();
  absorber.Loaded = true;
  return true;
}

// Fills only the stroke, the rod length, the index and the Loaded flag; the record's other fields
// keep what they held. The index is read for every engine, since the search is by that index.
bool TxDimvaloCompDat::LoadShockAbsorberByIndex(std::string_view index, TShockAbsorber& absorber) {
  if (index.empty()) return false;
  SqlText = TSqlText("Select * From DV_SHOCKABSORBER Where QUAROINDEX_=");
  SqlText.Number(index);
  TxQELDataSet ds;
  Open(ds, nullptr);
  if (ds.IsEmpty()) return false;
  absorber.Stroke = F(ds, "STROKE_") * 0.001;
  absorber.RodLength = F(ds, "RODLENGTH_") * 0.001;
  absorber.QuaroIndex = S(ds, "QUAROINDEX_");
  absorber.Loaded = true;
  return true;
}

bool TxDimvaloCompDat::LoadKoef2D(std::string_view index, std::array<double, 11>& x, std::array<double, 11>& y) {
  if (index.empty()) return false;
  SqlText = TSqlText("Select * From DV_KOEF2D Where QUAROINDEX_=");
  SqlText.Number(index);
  // The points must arrive in curve order, because the array index is the only record of their
  // position.
  SqlText << " Order By POS_";
  TxQELDataSet ds;
  Open(ds, "DV_KOEF2D");
  if (ds.IsEmpty()) return false;
  ds.First();
  // Always fills all 11 points. With 4 rows, elements 3 to 10 all repeat the last row; rows beyond
  // the eleventh are not read.
  for (std::size_t k = 0; k < 11; ++k) {
    x[k] = F(ds, "X_");
    y[k] = F(ds, "Y_");
    if (ds.RecNo() + 1 < ds.RecordCount()) ds.Next();
  }
  return true;
}

// The column name is pasted into the SQL because a name cannot be bound, so it must be a constant
// of the program, as in the two callers below. Anything after the first ";" of the part number is
// dropped. For linear drives the maximum covers both the plain and the configured table.
double TxDimvaloCompDat::DriveColumnMax(std::string_view partNo, bool rotary, const std::string& column) {
  const std::string part = DimvaloFunc::ExtractField(partNo, 0, ';');
  if (part.empty()) return 0;
  SqlText = TSqlText(rotary ? "SELECT MAX(" + column + ") AS M FROM DV_DRIVESROTARY WHERE PARTNO_= "
                            : "SELECT MAX(" + column + ") AS M FROM (SELECT PARTNO_, " + column +
                                  " FROM DV_DRIVES UNION SELECT PARTNO_, " + column +
                                  " FROM DV_DRIVESCONFIG) WHERE PARTNO_= ");
  SqlText.Value(Variant(part));
  TxQELDataSet ds;
  Open(ds, nullptr);
  return ds.IsEmpty() ? 0 : F(ds, "M");
}

double TxDimvaloCompDat::LongestStroke(std::string_view partNo, bool rotary) {
  return DriveColumnMax(partNo, rotary, "STROKEMAX_");
}

double TxDimvaloCompDat::PressureMax(std::string_view partNo, bool rotary) {
  return DriveColumnMax(partNo, rotary, "PMAX_");
}

namespace {

// Fits the wanted stroke to the rows of a drive, ascending by STROKE_: one row
// gives its fixed stroke or its range; of several, a row of exactly that stroke
// gives its range, else the first row decides.
void FitStrokeToRows(TxQELDataSet& ds, double& stroke, double& strokeMin, double& strokeMax) {
  // Row values are read as integers, so the == below compares whole millimetres exactly; a wanted
  // stroke of 100.5 equals no row.
  auto n = [&](const char* f) { return static_cast<double>(ds.FieldByName(f).AsInteger()); };
  ds.First();
  if (ds.RecordCount() == 1) {
    // A fixed stroke wins over whatever was wanted. For a row with STROKE_ 0 and a range of 10 to
    // 500, a wanted 5 sets all three values to 10, 200 stays with limits 10 and 500, and 600 sets
    // all three to 500.
    if (n("STROKE_") != 0) stroke = strokeMin = strokeMax = n("STROKE_");
    else if (n("STROKEMIN_") > stroke) stroke = strokeMin = strokeMax = n("STROKEMIN_");
    else if (n("STROKEMAX_") >= stroke) {
      strokeMin = n("STROKEMIN_");
      strokeMax = n("STROKEMAX_");
    } else {
      stroke = strokeMin = strokeMax = n("STROKEMAX_");
    }
    return;
  }
  if (stroke != 0) {
    for (ds.First(); !ds.Eof(); ds.Next())
      if (n("STROKE_") == stroke) {
        strokeMin = n("STROKEMIN_");
        strokeMax = n("STROKEMAX_");
        return;
      }
  } else {
    ds.First();
    // No stroke wanted: the first row supplies one. If it is 0, a variable row, the clamp below
    // raises it to STROKEMIN_.
    stroke = n("STROKE_");
  }
  ds.First();
  // No row has the wanted stroke, so the first, shortest row decides: with fixed rows 25, 50 and
  // 100, a wanted 60 gives 25. On a variable row of 10 to 400, a wanted 500 becomes 400, and the
  // limits stay 10 and 400 instead of closing on the value as they do for a single row.
  if (n("STROKE_") != 0) {
    stroke = n("STROKE_");
  } else {
    if (stroke < n("STROKEMIN_")) stroke = n("STROKEMIN_");
    if (stroke > n("STROKEMAX_")) stroke = n("STROKEMAX_");
  }
  strokeMin = n("STROKEMIN_");
  strokeMax = n("STROKEMAX_");
}

// Rows of equal STROKE_ (the variable-stroke rows, all 0) come widest range
// first, so that which row decides does not depend on the table's order.
constexpr char kStrokeOrder[] = " ORDER BY STROKE_, STROKEMAX_ DESC, STROKEMIN_";
// Distinct merges equal rows of several variants, which matters because FitStrokeToRows treats a
// single row differently. The columns named in the sort order must be in this list, as SELECT
// DISTINCT requires.
constexpr char kStrokeColumns[] = "SELECT Distinct PARTNO_, STROKE_, STROKEMIN_, STROKEMAX_, ACTION_ FROM ";

}  // namespace

// Tries the configured rows of the postfix first and falls back to all rows of the part number.
// The stroke is both the wish and the answer. An empty part number changes nothing; a part without
// rows clears stroke, postfix and action but leaves the two limits alone.
bool TxDimvaloCompDat::FitStroke(std::string_view partNo, std::string& postfix, std::string& action, double& stroke,
                                 double& strokeMin, double& strokeMax) {
  if (partNo.empty()) return false;
  // A postfix names the configured rows of the drive: their limits hold, not
  // those of the drive's other variants.
  TxQELDataSet configured, all;
  // Points to whichever data set has rows; both are declared outside the branches so that the
  // chosen one is still alive at the end.
  TxQELDataSet* ds = nullptr;
  if (!postfix.empty()) {
    SqlText = TSqlText(std::string(kStrokeColumns) + "DV_DRIVESCONFIG WHERE PARTNO_= ");
    SqlText.Value(Variant(partNo));
    SqlText << " AND POSTFIX_= ";
    SqlText.Value(Variant(postfix));
    SqlText << kStrokeOrder;
    Open(configured, nullptr);
    if (!configured.IsEmpty()) ds = &configured;
  }
  if (!ds) {
    SqlText = TSqlText(std::string(kStrokeColumns) +
                       "(SELECT PARTNO_, STROKE_, STROKEMIN_, STROKEMAX_, ACTION_ FROM DV_DRIVES UNION SELECT PARTNO_, "
                       "STROKE_, STROKEMIN_, STROKEMAX_, ACTION_ FROM DV_DRIVESCONFIG)  WHERE PARTNO_= ");
    SqlText.Value(Variant(partNo));
    SqlText << kStrokeOrder;
    Open(all, nullptr);
    if (all.IsEmpty()) {
      stroke = 0;
      postfix.clear();
      action.clear();
      return false;
    }
    ds = &all;
  }
  ds->First();
  // Read before the fit, which moves the data set; the action is therefore that of the first row,
  // even when another row supplies the limits.
  action = S(*ds, "ACTION_");
  FitStrokeToRows(*ds, stroke, strokeMin, strokeMax);
  return true;
}
