// DVLGetTurns: the turns of a flow-control valve's adjusting screw for a
// wanted conductance, or the conductance of a number of turns, from the
// valve's characteristic in DV_FCCONTROLCMC10 (conductances times 1e8).
#include "sizing/finders/Finders.h"

#include <cfenv>
#include <cmath>

#include "framework/Text.h"
#include "sizing/finders/FinderService.h"

namespace {

using namespace xqel::sizing;

// Converts between screw turns and conductance by linear interpolation in a valve's table of
// measured points. A first query finds the highest turn count, and only if there is one does a
// second load the points in ascending order. A wanted conductance of 0 selects the direction from
// turns to conductance, any other value the reverse. All three results are written in every case,
// with -1 as the maximum when the valve has no points.
constexpr char kName[] = "DVLGetTurns";

class TDVLGetTurnsService : public TFinderService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    std::string partNo = c.XML_Read_ApplicationUnitWStr("FlowValvePartNo");
    double wantedC = c.XML_Read_ApplicationUnitExtendedS("FCADJCValue", 0);
    double setting = c.XML_Read_ApplicationUnitExtendedS("FCValveSetting", 0);
    double cValue = wantedC;
    double turnMax = -1;
    if (!partNo.empty()) {
      TxQELDataSet top;
      TSqlText q("Select TURNS_ From DV_FCCONTROLCMC10 Where PARTNO_=");
      q.Value(xqel::Variant(partNo));
      q << " Order by TURNS_ DESC";
      FinderQuery(c, top, q);
      if (!top.IsEmpty()) turnMax = Num(top, "TURNS_");
    }
    if (turnMax != -1) {
      TxQELDataSet rows;
      TSqlText q("Select TURNS_,CVALUE_ From DV_FCCONTROLCMC10 Where PARTNO_=");
      q.Value(xqel::Variant(partNo));
      q << " Order by TURNS_";
      FinderQuery(c, rows, q);
      const auto& r = rows.Rows();
      const int ti = rows.FieldIndex("TURNS_"), ci = rows.FieldIndex("CVALUE_");
      auto turns = [&](std::size_t i) { return r[i][static_cast<std::size_t>(ti)].AsFloat(); };
      auto cval = [&](std::size_t i) { return r[i][static_cast<std::size_t>(ci)].AsFloat(); };
      // A characteristic that ends at 0 turns has no steps to convert along.
      const double T = r.empty() ? 0 : turns(r.size() - 1);
      if (wantedC == 0) {
        if (!r.empty() && T > 0) {
          // The points are taken as evenly spaced, T/10 apart. With T 5 and setting 1.2, k is 2,
          // the row at 1.0 turns, and the result lies 0.4 of the way to the next row. Settings
          // beyond T stay on the last row and return its conductance.
          double k = std::trunc(setting * 10 / T);
          std::size_t row = k <= 0 ? 0 : std::min(r.size() - 1, static_cast<std::size_t>(k));
          double t0 = turns(row), c0 = cval(row);
          double c1 = cval(std::min(row + 1, r.size() - 1));
          cValue = c0 + (c1 - c0) * (setting - t0) * 10 / T;
        }
      } else if (r.empty()) {
        setting = -1;
      } else if (T > 0) {
        // Stops at the first point that reaches the wanted conductance, keeping the one before it
        // as the lower end.
        double tPrev = 0, cPrev = 0, t = 0, cv = 0;
        for (std::size_t i = 0; i < r.size(); ++i) {
          if (i > 0) {
            tPrev = t;
            cPrev = cv;
          }
          t = turns(i);
          cv = cval(i);
          if (wantedC <= cv) break;
        }
        if (wantedC < cv) {
          // Between 20 at 1.0 turns and 30 at 1.5, with T 5, a wanted 24 gives 1.2.
          double v = tPrev + (wantedC - cPrev) / (cv - cPrev) * T / 10;
          // nearbyint follows the current rounding mode, so it is set first; ties go to the even
          // tenth.
          std::fesetround(FE_TONEAREST);
          setting = std::nearbyint(v * 10) / 10;
        } else {
          // An exact hit takes that point's turns; a value above the whole table takes the last
          // point's.
          setting = t;
        }
      }
    }
    c.XML_Write_ApplicationUnitWStr("CylTurnMax", xQELExtendedToStrS(turnMax));
    c.XML_Write_ApplicationUnitWStr("FCValveSetting", xQELExtendedToStrS(setting));
    c.XML_Write_ApplicationUnitWStr("FCValveCValue", xQELExtendedToStrS(cValue));
  }
};

}  // namespace

void DVLGetTurns_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLGetTurnsService>(kName, request, answer);
}
