// DVFindTubefittings: the two tube lines of a drive circuit, each a tube with
// a fitting at either end, wide enough for the required total conductance and
// matching the threads or push-in diameters at its ends.
#include <array>

#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "sizing/finders/FinderService.h"
#include "sizing/finders/Finders.h"
#include "support/CatalogSession.h"

namespace {

using namespace xqel::sizing;
using xqel::Variant;

constexpr char kName[] = "DVFindTubefittings";

double Combine3(double a, double b, double c) {
  std::array<double, 3> v{a, b, c};
  return DimvaloFunc::CombineConductances(v);
}

// The word occurs in a text longer than the word.
bool Holds(const std::string& text, std::string_view word) {
  return text.size() > word.size() && text.find(word) != std::string::npos;
}

bool PushIn(const TScrewThread& t) { return t.Calibration == "DI" || t.Calibration == "DA"; }

// Holds the state of one request. Line1 and Line2 each size their line against the TotalC of the
// other, so the order in which Execute calls them decides the result.
class TDVFindTubefittingsService : public TFinderService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    c_ = &c;
    std::string cylPartNo = c.XML_Read_ApplicationUnitWStr("CylPartNo");
    std::string cylType = c.XML_Read_ApplicationUnitWStr("WebCylinderType");
    double stroke = c.XML_Read_ApplicationUnitExtendedS("Stroke_In", 0);
    flowValvePartNo_ = c.XML_Read_ApplicationUnitWStr("FlowValvePartNo");
    std::string valvePartNo = c.XML_Read_ApplicationUnitWStr("ValvePartNo");
    // A missing tube length counts as 1.
    double length1 = c.XML_Read_ApplicationUnitExtendedS("TubeLength1", 1);
    double length2 = c.XML_Read_ApplicationUnitExtendedS("TubeLength2", 1);
    cSum_ = c.XML_Read_ApplicationUnitExtendedS("C_SUM_IN", 0);
    subset_ = xqel::catalog::PartNoSubsetID(*this);
    rememberedDiaOut_.clear();
    TxDimvaloCompDat loader(c);
    loader_ = &loader;
    if (cylType == "Rotary") loader.LoadRotaryDrive(cylPartNo, drive_);
    else loader.LoadCylinder(cylPartNo, drive_, stroke);
    loader.LoadFlowControlValve(flowValvePartNo_, throttle_);
    loader.LoadValve(valvePartNo, valve_);

    TxQELDataSet d;
    FinderQuery(c, d, TSqlText("Select DIAIN_  From  DV_TUBED"));
    for (d.First(); !d.Eof(); d.Next()) diameters_.push_back(Num(d, "DIAIN_"));

    Line1(-1, length1);
    Line2(length2);
    Line1(line2_.DiaIn, length1);

    c.XML_Write_ApplicationUnitWStr("Tube1PartNo", line1_.PartNo.str());
    c.XML_Write_ApplicationUnitWStr("Tube1FittingL", line1_.Fittings[0].FlFitPartNo.str());
    c.XML_Write_ApplicationUnitWStr("Tube1FittingR", line1_.Fittings[1].FlFitPartNo.str());
    c.XML_Write_ApplicationUnitWStr("Tube2PartNo", line2_.PartNo.str());
    c.XML_Write_ApplicationUnitWStr("Tube2FittingL", line2_.Fittings[0].FlFitPartNo.str());
    c.XML_Write_ApplicationUnitWStr("Tube2FittingR", line2_.Fittings[1].FlFitPartNo.str());
  }

 private:
  // Answers the conductance one line needs so that the whole circuit reaches cSum_: the other
  // line, drive, valve and, if present, flow-control valve are combined, and their share is taken
  // out of the wanted total.
  double NeededC(TTube& other) {
    // A line not chosen yet has no conductance and would block the circuit in the sum. The value
    // 1.0 is huge beside real ones of about 1e-7, so it adds practically no resistance. It is
    // stored in the line itself, and stays there until that line is chosen.
    if (other.TotalC < 1e-11) other.TotalC = 1.0;
    double csys = Combine3(other.TotalC, drive_.CValue, valve_.CValue);
    if (!flowValvePartNo_.empty()) {
      std::array<double, 2> v{csys, throttle_.CValue};
      csys = DimvaloFunc::CombineConductances(v);
    }
    return DimvaloFunc::RemoveSeriesConductance(cSum_, csys);
  }

  void Line1(double given, double length) {
    double need = NeededC(line2_);
    TScrewThread a = drive_.PneuConnection;
    a.Calibration = "FREE";
    line1_ = Choose(a, valve_.PneuConnection, length, given, need);
  }

  void Line2(double length) {
    double need = NeededC(line1_);
    TScrewThread a = flowValvePartNo_.empty() ? drive_.PneuConnection : throttle_.Connector2Fitting;
    line2_ = Choose(a, valve_.PneuConnection, length, -1, need);
  }

  // The line used when the catalogue search finds nothing: a tube of 12 mm inner and 16 mm outer
  // diameter with a 1/2 fitting at both ends. TubeConductance takes metres, hence 0.012.
  TTube DefaultLine(double length) const {
    TTube t;
    t.PartNo = "618249";
    t.TypeName = "PUN-16X2,5";
    t.Vpe = 1;
    t.DiaIn = 12;
    t.DiaOut = 16;
    t.TubeC = DimvaloFunc::TubeConductance(0.012, length);
    for (auto& f : t.Fittings) {
      f.FlFitPartNo = "618573";
      f.FitVpe = 1;
      f.TubeDiaOut = 12;
      loader_->Gewinde.FindThread("1/2", f.FlConnector);
      f.FlCValue = 1.3314e-07;
    }
    t.TotalC = Combine3(1.3314e-07, t.TubeC, 1.3314e-07);
    return t;
  }

  // Smallest listed inner diameter (mm) whose tube passes c over the length.
  double MinDiameter(double c, double length) const {
    // Without a diameter list there is no lower limit, and Fill then chooses as it does for a
    // search without one.
    if (diameters_.empty()) return 0;
    auto tc = [&](std::size_t i) { return DimvaloFunc::TubeConductance(diameters_[i] * 0.001, length); };
    const std::size_t n = diameters_.size();
    // This test and the next read the list as rising, with the narrowest tube first and the widest
    // last.
    if (tc(0) >= c) return diameters_[0];
    // Even the widest tube is too narrow. The bound returned lies above every listed diameter, so
    // a search for tubes at least that wide passes all of them over and Choose goes on to its
    // search without a bound.
    if (tc(n - 1) < c) return diameters_[n - 1] + 0.1;
    std::size_t lo = 0, hi = n - 1, mid = 0;
    do {
      mid = (lo + hi) / 2;
      if (tc(mid) < c) lo = mid + 1;
      else hi = mid;
    } while (!(hi - lo < 2));
    if (hi > mid && tc(mid) < c) ++mid;
    return diameters_[mid];
  }

  TTube Choose(const TScrewThread& a, const TScrewThread& b, double length, double given, double need) {
    TTube result = DefaultLine(length);
    // A screwed end brings a fitting that takes its share of the conductance, so the tube alone
    // must pass more than the line needs. A need of 1e-8 becomes 1.414e-8 with one screwed end and
    // 1.73e-8 with two.
    int screws = (a.Calibration == "GEW") + (b.Calibration == "GEW");
    double factor = screws == 2 ? 1.73 : screws == 1 ? 1.414 : 1.0;
    double m = MinDiameter(factor * need, length);
    if (given >= 0 && m <= given) {
      // Both lines end at the valve on their right: line 1 takes line 2's
      // fitting there (its left end may be a push-in port that takes none).
      TTube copy = line2_;
      copy.Fittings[0].FlType = "";
      copy.Fittings[0].FlFitPartNo = "";
      copy.Fittings[0].FlFitFamily = "";
      // Stands for an end without a fitting: 100 is so far above real conductances that it does
      // not narrow the line.
      copy.Fittings[0].FlCValue = 100;
      copy.TotalC = Combine3(100, copy.TubeC, copy.Fittings[1].FlCValue);
      return copy;
    }
    // Prefers a tube that is wide enough, then takes one of any width. If both searches fail,
    // result is still the default line from above.
    if (!Search(a, b, length, m, result)) Search(a, b, length, 0, result);
    return result;
  }

  // Search condition for one end of a line. The preset "%" matches any text in a LIKE, so an
  // untouched TEnd sets no limit on calibration or connector.
  struct TEnd {
    std::string calibration = "%", connector = "%";
    bool hasDia = false;
    double dia = 0;
  };

  // A push-in end is bound to its calibration and outer diameter in every attempt. A screwed end
  // is bound to its connector only when screwAttempt is set, and is otherwise left open.
  TEnd Pattern(const TScrewThread& t, bool screwAttempt) const {
    TEnd e;
    if (t.Calibration == "FREE") return e;
    if (PushIn(t)) {
      e.calibration = t.Calibration;
      e.dia = t.DiaOut;
      e.hasDia = true;
    } else if (t.Calibration == "GEW" && screwAttempt) {
      e.connector = t.Connector;
    }
    return e;
  }

  // The tubes come first, then their subset row, part and fittings by key
  // (CROSS JOIN keeps this order whatever statistics the catalogue carries).
  void Query(const TEnd& l, const TEnd& r, double m, TxQELDataSet& ds) {
    TSqlText q(
        "SELECT DV_TUBE.PARTNO_, DV_TUBE.FITFAMILY_, DV_TUBE.DIAIN_, DV_TUBE.FAMILY_, DV_TUBE.TYPE_, DV_TUBE.VPE_, "
        "DV_TUBE.DIAOUT_, DV_TUBE.CALIBRATION_, Dv_ftubl.FLTYPE_ as FLBezKatTrimL, Dv_ftubl.FLFITPARTNO_ as FLTeileNrL, "
        "Dv_ftubl.FLCVALUE_ as FLCWertL, Dv_ftubl.FITVPE_ as FitVPEL,Dv_ftubl.PRIORITY_ as PriorityL, Dv_ftubl.FLFAMILY_ "
        "as FLGrpL, Dv_ftubl.FLCONNECTOR_ as FLGewindeL,Dv_ftubl.FLFITFAMILY_ as FLFitGrpL, Dv_ftubl.CALIBRATION_ as "
        "CalibrationL, Dv_ftubl.DIAOUTIN_ as TubeDNennINL,Dv_ftubl.DIAOUTOUT_ as TubeDNennOUTL, Dv_ftubr.FLFITPARTNO_ as "
        "FLTeileNrR, Dv_ftubr.FLTYPE_ as FLBezKatTrimR,Dv_ftubr.FLCONNECTOR_ as FLGewindeR, Dv_ftubr.FLFAMILY_ as "
        "FLGrpR, Dv_ftubr.FLCVALUE_ as FLCWertR, Dv_ftubr.FLFITFAMILY_ as FLFitGrpR, Dv_ftubr.FITVPE_ as FitVPER, "
        "Dv_ftubr.CALIBRATION_ as CalibrationR, Dv_ftubr.DIAOUTIN_ as TubeDNennINR, Dv_ftubr.DIAOUTOUT_ as "
        "TubeDNennOUTR, Dv_ftubR.PRIORITY_ as PriorityR, DV_TUBE.COLOR_ FROM DV_TUBE CROSS JOIN X_PARTNOSUBSET CROSS JOIN "
        "X_PARTS CROSS JOIN DV_TUBEM  DV_Ftubl CROSS JOIN DV_TUBEM DV_Ftubr  WHERE  (DV_Ftubl.PARTNO_ = DV_TUBE.PARTNO_) AND  (DV_Ftubl.FLFITFAMILY_ = "
        "DV_TUBE.FITFAMILY_) AND  (DV_TUBE.FITFAMILY_ = DV_Ftubr.FLFITFAMILY_) AND  (DV_TUBE.PARTNO_ = "
        "DV_Ftubr.PARTNO_) AND  (DV_TUBE.DIAIN_ >= ");
    q.Value(Variant(m));
    q << ") AND  (DV_TUBE.FAMILY_ LIKE '%') AND (DV_TUBE.PARTNO_=X_PARTNOSUBSET.PARTNO_) AND "
         "(X_PARTNOSUBSET.SUBSETID_ =";
    q.Number(subset_);
    q << ")  AND  (DV_TUBE.PARTNO_= X_PARTS.PARTNO_)  AND  (Dv_ftubl.CALIBRATION_ LIKE ";
    q.Value(Variant(l.calibration));
    q << ") AND  (Dv_ftubl.FLCONNECTOR_ LIKE ";
    q.Value(Variant(l.connector));
    q << ")";
    // Only one diameter condition is written, and the left end goes first; the right one counts
    // when the left has none.
    if (l.hasDia) {
      q << " AND  (Dv_ftubl.DIAOUT_ =  ";
      q.Value(Variant(l.dia));
      q << ")";
    } else if (r.hasDia) {
      q << " AND  (Dv_ftubr.DIAOUT_ = ";
      q.Value(Variant(r.dia));
      q << ")";
    }
    q << " AND  (Dv_ftubr.CALIBRATION_ LIKE ";
    q.Value(Variant(r.calibration));
    q << ") AND  (Dv_ftubr.FLCONNECTOR_ LIKE ";
    q.Value(Variant(r.connector));
    q << ")";
    // Without a lower bound, the thread at the right end suggests an outer diameter, such as 8 for
    // 1/4. Once set, the text keeps this block from running again, so at most one query of a
    // request is narrowed this way and the later attempts are open to all diameters.
    if (m <= 0 && rememberedDiaOut_.empty()) {
      static const std::pair<const char*, const char*> byThread[] = {
          {"M3", "3"}, {"M5", "4"}, {"1/8", "6"}, {"1/4", "8"}, {"3/8", "10"}, {"1/2", "16"}};
      for (const auto& [t, d] : byThread)
        if (r.connector == t) rememberedDiaOut_ = d;
      if (!rememberedDiaOut_.empty()) {
        q << " AND  (DV_TUBE.DIAOUT_ = ";
        q.Number(rememberedDiaOut_);
        q << ")";
      }
    }
    // Fill picks by position, so this order is part of the choice: fitting priorities come first,
    // and among otherwise equal rows the smaller outer diameter and then the higher conductance
    // lead.
    q << " ORDER BY  Dv_ftubl.PRIORITY_, Dv_ftubR.PRIORITY_, DV_TUBE.FAMILY_ DESC, DV_TUBE.DIAOUT_, Dv_ftubl.FLCVALUE_ "
         "DESC, Dv_ftubR.FLCVALUE_ DESC , X_PARTS.SORTTYPE_ ASC";
    FinderQuery(*c_, ds, q);
  }

  // Loosens the screw conditions step by step: both ends bound, then only the left, then only the
  // right, then neither. The first attempt with rows decides; result stays untouched when all four
  // find none.
  bool Search(const TScrewThread& a, const TScrewThread& b, double length, double m, TTube& result) {
    for (int i = 0; i < 4; ++i) {
      TEnd l = Pattern(a, i == 0 || i == 1), r = Pattern(b, i == 0 || i == 2);
      TxQELDataSet rows;
      Query(l, r, m, rows);
      if (rows.IsEmpty() && PushIn(a) && PushIn(b)) {
        // Two push-in ends of different size cannot both fit one tube, so the end with the larger
        // diameter is opened. With 6 at a and 8 at b, r is cleared and the search keeps to 6.
        if (b.DiaOut >= a.DiaOut) r = TEnd{};
        else l = TEnd{};
        Query(l, r, m, rows);
      }
      if (rows.IsEmpty()) continue;
      Fill(rows, a, b, length, m, result);
      return true;
    }
    return false;
  }

  // Expects at least one row, which Search ensures; with none, n - 1 would wrap around.
  void Fill(TxQELDataSet& rows, const TScrewThread& a, const TScrewThread& b, double length, double m, TTube& t) {
    const std::size_t n = rows.RecordCount();
    std::size_t chosen;
    bool found = false;
    // Without a real lower bound the rows are tried from the last one back, skipping DUO tubes and
    // CR fittings; if all are skipped, the first row is taken. With a bound, the first row that is
    // not a DUO tube wins, or else the last row.
    if (m <= 0.001) {
      chosen = 0;
      for (std::size_t k = n; k-- > 0 && !found;) {
        rows.SetRecNo(k);
        if (Holds(Text(rows, "TYPE_"), "DUO") || Holds(Text(rows, "FLBezKatTrimL"), "CR") ||
            Holds(Text(rows, "FLBezKatTrimR"), "CR"))
          continue;
        chosen = k;
        found = true;
      }
    } else {
      chosen = n - 1;
      for (std::size_t k = 0; k < n && !found; ++k) {
        rows.SetRecNo(k);
        if (Holds(Text(rows, "TYPE_"), "DUO")) continue;
        chosen = k;
        found = true;
      }
    }
    rows.SetRecNo(chosen);
    t.TypeName = Text(rows, "TYPE_");
    t.PartNo = Text(rows, "PARTNO_");
    t.Vpe = Num(rows, "VPE_");
    t.Calibration = Text(rows, "CALIBRATION_");
    t.DiaIn = Num(rows, "DIAIN_");
    t.DiaOut = Num(rows, "DIAOUT_");
    t.Family = Text(rows, "FAMILY_");
    t.DiaOutText = Text(rows, "DIAOUT_");
    t.Color = Text(rows, "COLOR_");
    t.TubeC = DimvaloFunc::TubeConductance(t.DiaIn * 0.001, length);
    // The table holds fitting conductances in units of 1e-8, so 13.314 there means 1.3314e-07
    // here.
    t.TotalC = Combine3(Num(rows, "FLCWertL") * 1e-8, t.TubeC, Num(rows, "FLCWertR") * 1e-8);
    t.Present = true;
    // Fills one end from the columns with suffix L or R. Only a screwed side receives a fitting;
    // any other keeps its own thread data, an empty part number and the conductance 100 that adds
    // no resistance.
    auto end = [&](TFitting& f, const TScrewThread& side, const char* sfx) {
      f.Present = true;
      auto col = [&](const char* base) { return std::string(base) + sfx; };
      if (side.Calibration == "GEW") {
        loader_->Gewinde.FindThread(Text(rows, col("FLGewinde")), f.FlConnector);
        f.FlType = Text(rows, col("FLBezKatTrim"));
        f.FlFitPartNo = Text(rows, col("FLTeileNr"));
        f.FitVpe = static_cast<std::int32_t>(rows.FieldByName(col("FitVPE")).AsInteger());
        f.FlCValue = Num(rows, col("FLCWert")) * 1e-8;
        f.FlFitFamily = Text(rows, col("FLFitGrp"));
        f.TubeDiaOut = Num(rows, "DIAOUT_");
      } else {
        f.FlConnector = side;
        f.FlType = "";
        f.FlFitPartNo = "";
        f.FlFitFamily = "";
        f.FlCValue = 100;
      }
    };
    end(t.Fittings[0], a, "L");
    end(t.Fittings[1], b, "R");
  }

  TxQELApplicationConnection* c_ = nullptr;
  // Points to a local of Execute, so it is valid only while that call runs.
  TxDimvaloCompDat* loader_ = nullptr;
  std::string flowValvePartNo_, subset_, rememberedDiaOut_;
  double cSum_ = 0;
  TCylDat drive_;
  TDrossel throttle_;
  TValve valve_;
  std::vector<double> diameters_;
  TTube line1_, line2_;
};

}  // namespace

void DVFindTubefittings_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVFindTubefittingsService>(kName, request, answer);
}
