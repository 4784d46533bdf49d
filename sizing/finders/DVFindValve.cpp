// DVFindValve: the default components around a drive: the directional valve
// that is fast and wide enough, the silencer for its exhaust and the
// flow-control valve between valve and drive.
#include <array>

#include "framework/Text.h"
#include "framework/Trace.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/finders/FinderService.h"
#include "sizing/finders/Finders.h"
#include "support/CatalogSession.h"
#include "support/TextHelpers.h"

namespace {

using namespace xqel::sizing;
using xqel::Variant;

// Picks a directional valve, silencer and flow-control valve for one drive and writes their part
// numbers to the answer. Execute reads and checks the request, SelectValve loads the drive and
// searches for the valve, and SelectFlowControl runs last because it needs the valve's conductance
// after the silencer has reduced it. Results travel through member fields, which Execute writes
// once the selection is done. When no valve or flow-control valve qualifies, fixed part numbers
// are used, while an unknown drive or missing silencer is reported as a ParameterError.
constexpr char kName[] = "DVFindValve";

double Combine(double a, double b) {
  std::array<double, 2> c{a, b};
  return DimvaloFunc::CombineConductances(c);
}

// CSum is on the scale of the loaded CValue, which is the CVALUE_ column times 1e-8. Only the
// exact value 1 in WithFCValve requests a flow-control valve.
struct TRequest {
  std::string CylPartNo, WebCylinderType;
  double Stroke = 0, CSum = 0, Time = 1;
  long long Direction = 1, WithFCValve = 1;
  bool WithSilencer = true;
};

class TDVFindValveService : public TFinderService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    TRequest r;
    r.CylPartNo = c.XML_Read_ApplicationUnitWStr("CylPartNo");
    r.WebCylinderType = c.XML_Read_ApplicationUnitWStr("WebCylinderType");
    r.Stroke = c.XML_Read_ApplicationUnitExtendedS("Stroke_In", 0);
    r.CSum = c.XML_Read_ApplicationUnitExtendedS("C_SUM_IN", 0);
    r.Time = c.XML_Read_ApplicationUnitExtendedS("Time_In", 1);
    // Time_In is checked before any database work because it later limits the valve's switching
    // time.
    CheckPositiveValue("Time_In", r.Time, 0);
    CheckMaximumValue("Time_In", r.Time, 10);
    r.Direction = c.XML_Read_ApplicationUnitInt("Direction", 1);
    r.WithSilencer = c.XML_Read_ApplicationUnitBoolean("WithSilencer", true);
    r.WithFCValve = c.XML_Read_ApplicationUnitInt("WithFCValve", 1);
    if (r.CylPartNo.empty()) {
      xQELDS("!!!!!  Cylinder's PartNo Needed");
      return;
    }
    // Must be set before SelectValve, whose valve and flow-control queries both bind it.
    subset_ = xqel::catalog::PartNoSubsetID(*this);
    TxDimvaloCompDat loader(c);
    if (!SelectValve(c, loader, r)) {
      WriteParameterError(c, "!!!!! Wrong Cylinder PartNo, Please check the input parameters!");
      return;
    }
    // The part numbers are written even when the silencer is missing; the error then follows them
    // in the same answer.
    c.XML_Write_ApplicationUnitWStr("ValvePartNo", valvePartNo_);
    c.XML_Write_ApplicationUnitWStr("FlowValvePartNo", flowValvePartNo_);
    c.XML_Write_ApplicationUnitWStr("SilencerPartNo", silencerPartNo_);
    c.XML_Write_ApplicationUnitWStr("FCValveNotify", fcValveNotify_);
    if (!silencerMissing_.empty()) {
      // A valve without its silencer must not be sized as a closed exhaust.
      WriteParameterError(c, "!!!!! No silencer found for valve " + silencerMissing_);
    }
  }

 private:
  static void WriteParameterError(TxQELApplicationConnection& c, const std::string& text) {
    c.XML_Write_ApplicationTagStart("ParameterError");
    c.XML_Write_ApplicationTagStart("Message");
    c.XML_Write_Data(text);
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
  }

  // Returns false only for an unknown drive, before any result field is set; a search without a
  // match still returns true with a default valve.
  bool SelectValve(TxQELApplicationConnection& c, TxDimvaloCompDat& loader, const TRequest& r) {
    const auto& threads = loader.Gewinde;
    TScrewThread half;
    threads.FindThread("1/2", half);
    TCylDat drive;
    if (r.WebCylinderType == "Rotary") loader.LoadRotaryDrive(r.CylPartNo, drive);
    else loader.LoadCylinder(r.CylPartNo, drive, r.Stroke);
    if (drive.TypeName.empty()) {
      xQELDS("!!!!!  Can not find the cylinder! (" + r.CylPartNo + ")");
      return false;
    }
    // Action kinds 2 and 3 take a 3/2 valve, all others a 5/2 valve.
    const bool single = drive.ActionKind == 2 || drive.ActionKind == 3;
    const std::string ways = single ? "3/2" : "5/2";
    // Way 1 applies to kind 2 with direction 1 and kind 3 with direction 0; every other pairing
    // gives way 0. It decides the family and default of the flow-control valve.
    const int way = (r.Direction == 1 && drive.ActionKind == 2) || (r.Direction == 0 && drive.ActionKind == 3) ? 1 : 0;
    TScrewThread current = drive.PneuConnection;

    TSqlText filter("(DV_VALVE.PARTNO_=X_PARTNOSUBSET.PARTNO_ AND X_PARTNOSUBSET.SUBSETID_ =");
    filter.Number(subset_);
    filter << " AND DV_VALVE.PRIORITY_ IS NOT NULL) ";
    // With Crypt set, conductance and switching time are not taken from the row, so only the
    // columns needed to identify a valve are selected and the loader supplies the rest.
    TSqlText q(loader.Crypt ? "Select DV_VALVE.PARTNO_, DV_VALVE.TYPE_, DV_VALVE.WAYS_, DV_VALVE.PNEUCONNECTION_, "
                              "DV_VALVE.PRIORITY_ From DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where "
                            : "Select DV_VALVE.* From DV_VALVE CROSS JOIN X_PARTNOSUBSET  Where ");
    q << filter << " Order By PRIORITY_,CORDER_";
    TxQELDataSet valves;
    FinderQuery(c, valves, q);
    // For a CSum of 2e-8 the limit is 3.46e-8, so a CVALUE_ of 4 passes and 3 does not. A CSum of
    // 0 lets every positive conductance pass.
    const double cv = 1.73 * r.CSum;
    // A drive port above 1/2 starts the search at 1/2, so that size is still tried once.
    if (CompareScrewThreads(current, half) == 2) current = half;
    std::string taken;
    // Each pass handles one thread size and rereads the same rows, so size outranks priority: a
    // match at the drive's own thread wins over a better PRIORITY_ on a larger one. Within a size,
    // the query order decides.
    for (;;) {
      for (valves.First(); !valves.Eof() && taken.empty(); valves.Next()) {
        if (Text(valves, "WAYS_") != ways) continue;
        TScrewThread port;
        threads.FindThread(Text(valves, "PNEUCONNECTION_"), port);
        if (port.Calibration != "GEW") continue;
        if (Text(valves, "PNEUCONNECTION_") != current.Connector) continue;
        double c1, time;
        if (loader.Crypt) {
          TValve v;
          loader.LoadValve(Text(valves, "PARTNO_"), v);
          c1 = v.CValue;
          time = v.TimeOn;
        } else {
          c1 = Num(valves, "CVALUE_") * 1e-8;
          time = Num(valves, "TIMEON_") * 0.001;
        }
        // Both limits are strict. With Time_In 1, a valve switching in 0.5 passes and one
        // switching in exactly 0.6 does not.
        if (!(c1 > cv) || !(time < 0.6 * r.Time)) continue;
        taken = Text(valves, "PARTNO_");
      }
      if (!taken.empty()) break;
      // The next larger screw thread, up to "1/2"; none left ends the search.
      if (!threads.StepToScrewThread(current) || CompareScrewThreads(current, half) == 2) break;
    }
    // The default depends only on the number of ways; it has not gone through the thread,
    // conductance and time tests above.
    valvePartNo_ = !taken.empty() ? taken : single ? "8046" : "7319";
    TValve valve;
    loader.LoadValve(valvePartNo_, valve);

    if (r.WithSilencer && valve.WithSilencer == 0) {
      std::string found;
      // Asks the silencer finder by its service name; found receives the SilencerPartNo unit of
      // its answer.
      SendXMLTo_Result("DVFindSilencer", nullptr, "SilencerPartNo", found, {{"ValvePartNo", valvePartNo_}});
      TSilencer silencer;
      loader.LoadSilencer(found, silencer);
      silencerPartNo_ = silencer.PartNo;
      // The reduced conductance is stored back in valve because SelectFlowControl sizes against
      // valve and silencer together.
      if (silencer.Loaded) valve.CValue = Combine(valve.CValue, silencer.CValue);
      else silencerMissing_ = valvePartNo_;
    }
    if (r.WithFCValve == 1) SelectFlowControl(c, loader, r, drive, valve, way);
    return true;
  }

  // Works in two steps: the first finds a minimum size as a CORDER_ value, the second looks for a
  // part of that size or above that also fits the drive's connector, in order of priority.
  void SelectFlowControl(TxQELApplicationConnection& c, TxDimvaloCompDat& loader, const TRequest& r,
                         const TCylDat& drive, const TValve& valve, int way) {
    // The conductance the flow-control valve must at least pass; without a
    // required total every valve passes.
    double cfc = 0;
    if (r.CSum > 0) {
      double ratio = valve.CValue / r.CSum;
      double t = Combine(1.73, 1.73);
      // The target for the whole chain must stay below what the valve alone passes, since adding
      // an element in series can only lower the total. With a ratio of 1, a larger target becomes
      // 0.8.
      if (t > ratio) t = 0.8 * ratio;
      cfc = r.CSum * DimvaloFunc::RemoveSeriesConductance(t, ratio);
    }
    const std::string family = way == 0 ? "BENA" : "BEMZ";
    const std::string fallback = way == 0 ? "624507" : "624518";

    // Size order: the first valve of the way wide enough whose fitting thread
    // takes the valve's port.
    TSqlText cond("FLOWCONTRWAY_ =");
    cond.Value(Variant(way));
    // The column holds conductance times 1e8, so a cfc of 2e-8 is bound as 2. With Crypt set, the
    // same test is made row by row in the loop below.
    if (!loader.Crypt) {
      cond << " AND CVALUE_ >";
      cond.Value(Variant(cfc * 1e8));
    }
    cond << " AND EASY_ <>0";
    TSqlText q(loader.Crypt ? "Select DV_FLOWCONTROLVALVE.CORDER_, DV_FLOWCONTROLVALVE.PARTNO_, "
                              "DV_FLOWCONTROLVALVE.CONNECTOR2FITTING_ From DV_FLOWCONTROLVALVE CROSS JOIN X_PARTNOSUBSET  Where ("
                            : "Select DV_FLOWCONTROLVALVE.* From DV_FLOWCONTROLVALVE CROSS JOIN X_PARTNOSUBSET  Where (");
    q << cond << ") AND " << SubsetJoin("DV_FLOWCONTROLVALVE", subset_) << " Order By CORDER_";
    TxQELDataSet sizes;
    FinderQuery(c, sizes, q);
    double order = 0;
    bool fits = false;
    for (sizes.First(); !sizes.Eof(); sizes.Next()) {
      if (loader.Crypt) {
        TDrossel d;
        loader.LoadFlowControlValve(Text(sizes, "PARTNO_"), d);
        if (!(d.CValue > cfc)) continue;
      }
      TScrewThread t;
      loader.Gewinde.FindThread(Text(sizes, "CONNECTOR2FITTING_"), t);
      if (CompareScrewThreads(t, valve.PneuConnection) >= 1) {
        order = Num(sizes, "CORDER_");
        fits = true;
        break;
      }
    }
    // No thread fits, so the last row, the one with the highest CORDER_, sets the size. With no
    // rows at all, order stays 0 and the size condition is omitted below.
    if (!fits && !sizes.IsEmpty()) {
      sizes.SetRecNo(sizes.RecordCount() - 1);
      order = Num(sizes, "CORDER_");
    }

    TxQELDataSet prio;
    FinderQuery(c, prio, TSqlText("Select distinct PRIORITY_ From DV_FLOWCONTROLVALVE Order by PRIORITY_"));
    std::vector<Variant> priorities;
    for (prio.First(); !prio.Eof(); prio.Next()) priorities.push_back(prio.FieldByName("PRIORITY_"));

    // Stage 0 asks for the wanted size or above at each priority in turn; stage 1 runs only if all
    // of them fail, and lowers the size limit to 0.
    for (int stage = 0; stage < 2 && flowValvePartNo_.empty(); ++stage) {
      for (const auto& p : priorities) {
        TSqlText w("EASY_ <>0 AND FAMILY_ =");
        w.Value(Variant(family));
        w << " AND FLOWCONTRWAY_=";
        w.Value(Variant(way));
        w << " AND CONNECTOR2CYL_=";
        w.Value(Variant(drive.PneuConnection.Connector));
        if (order != 0) {
          w << " AND CORDER_>=";
          w.Value(Variant(stage == 0 ? order : 0.0));
          // Ends as "1" when a part of the wanted size was found and "0" once the size had to be
          // given up; it stays empty when no size was determined.
          fcValveNotify_ = stage == 0 ? "1" : "0";
        }
        if (!drive.PneuConnection.Connector.empty()) {
          w << " AND PRIORITY_=";
          w.Value(p);
        }
        TSqlText s(loader.Crypt ? " Select PARTNO_ From DV_FLOWCONTROLVALVE Where "
                                : " Select * From DV_FLOWCONTROLVALVE Where ");
        s << w << " Order By CORDER_";
        TxQELDataSet rows;
        FinderQuery(c, rows, s);
        if (rows.IsEmpty()) continue;
        // With the size limit dropped, the last row is the largest available and so the closest to
        // the wanted size.
        if (fcValveNotify_ == "0") rows.SetRecNo(rows.RecordCount() - 1);
        flowValvePartNo_ = Text(rows, "PARTNO_");
        break;
      }
    }
    if (flowValvePartNo_.empty()) flowValvePartNo_ = fallback;
  }

  // Nothing here resets these fields, and a filled flowValvePartNo_ stops the search, so each
  // request needs a fresh instance.
  std::string subset_;
  std::string valvePartNo_, flowValvePartNo_, silencerPartNo_, fcValveNotify_;
  std::string silencerMissing_;
};

}  // namespace

void DVFindValve_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVFindValveService>(kName, request, answer);
}
