/*
 * Writes the printed sizing report as nested tables: inputs, components, results, chart pictures,
 * messages and legal text, one below the other in a single outer column. WriteSizingReport first
 * builds a TReport, which fetches the translated labels and the user's decimal mark, and then
 * passes its Write to SendPrintDocument as the callback that fills the document. Charts turns GIF
 * streams into temporary JPEG files and puts their names into the document. Those names are kept
 * in the caller's TReportChartFiles, whose destructor deletes the files, so it has to outlive the
 * reading of the pictures.
 */
#include "sizing/charts/SizingReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "framework/ApplicationConnection.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "pages/PrintDocument.h"
#include "sizing/data/DimvaloText.h"
#include "support/GifToJpeg.h"
#include "support/Translation.h"

namespace xqel::sizing {

namespace fs = std::filesystem;
using pages::TPdfOut;

TReportChartFiles::~TReportChartFiles() {
  for (const std::string& name : Names) {
    // A chart without a stream leaves its slot empty. The error_code form of remove keeps a failed
    // deletion from throwing out of the destructor.
    if (name.empty()) continue;
    std::error_code ec;
    fs::remove(name, ec);
  }
}

std::string NewUniqueTempFile(const std::string& extension) {
  const fs::path dir = fs::path(xQELGetUserDir()) / "temp";
  std::error_code ec;
  // A failure is not reported here: without the folder, each open below fails and the function
  // ends in its exception.
  fs::create_directories(dir, ec);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::string path = (dir / ("xQEL" + JUniqueString() + extension)).string();
    // O_EXCL makes the call fail when the name is taken, so an existing file is not overwritten
    // and the next attempt tries another name. Mode 0600 lets only the owner read and write it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      // The file stays behind empty to hold the name. The caller fills it and has to delete it.
      return path;
    }
  }
  throw std::runtime_error("No temporary file could be made in " + dir.string());
}

std::string ReportCylinderType(const std::string& typeName, const std::string& postfix, int strokeMm) {
  return DimvaloFunc::CylinderDesignation(typeName, postfix, strokeMm);
}

namespace {

const double kPi = 3.14159265358979323846;

// The report's keys by translation topic.
std::vector<std::pair<std::string, std::vector<std::string>>> ReportKeys(TReportMember member) {
  // A key that the report looks up must be listed here, otherwise T returns an empty text and the
  // label is missing from the print without an error. Some keys are asked for only with the member
  // whose rows use them.
  std::vector<std::string> dimvalo = {"~SystemParameter", "~NavP4", "~turns", "~P3Cyl1", "~P3Cyl2", "~P3Cyl4",
                                      "~P3Cyl5", "~P3Cyl6", "~P3Air1", "~P3Air2", "~P3Load1", "~P3Load2",
                                      "~P3Load3"};
  for (int i = 2; i <= 8; ++i) dimvalo.push_back("~P4Body" + std::to_string(i));
  dimvalo.insert(dimvalo.end(), {"~P4Body10", "~P4Body11"});
  for (int i = 0; i <= 8; ++i) dimvalo.push_back("~P4Res" + std::to_string(i));
  dimvalo.insert(dimvalo.end(), {"~Legal1", "~Legal2", "~AirConsumptionPerCycle", "~OpeningMin", "~OpeningMax"});
  if (member == TReportMember::Guided) dimvalo.insert(dimvalo.end(), {"~Lever_arms", "~MountAngleAxial", "~MountAngleRadial"});
  if (member == TReportMember::Rotary)
    dimvalo.insert(dimvalo.end(), {"~MountAngleMassAtStartPos", "~Dist2Axis", "~Startangle", "~Endangle",
                                   "~MountAngleAxial", "~MountAngleRadial", "~101_Sum_of_mass_moments_of_inertia"});
  return {{"DIMVALO", dimvalo}, {"PROGRAM", {"~Settings:"}}, {"MUSCLE", {"~SimuResultHeader"}}};
}

// Holds the labels, the decimal mark and a reference to the input for one report. The input must
// therefore live as long as the object.
class TReport {
 public:
  TReport(TxQELService& service, const TSizingReportInput& in)
      : in_(in), mark_(DimvaloFunc::UserDecimalSeparator(service)) {
    // Each topic takes one call: the keys go out joined by semicolons, and the texts are read back
    // in the same order, split at the character 2.
    for (const auto& [topic, keys] : ReportKeys(in.Member)) {
      std::string joined;
      for (const auto& k : keys) joined += k + ";";
      std::string result;
      QEL3Utils::TranslateList(&service, "QEL3TranslatorV1", topic, joined, ';', '\x02', service.Get_xQELLanguage(),
                               result);
      // For three keys and an answer of "A", separator, "B" the first text ends at 1 and start
      // becomes 2. The second has no separator after it, takes the rest and moves start to 4, past
      // the length of 3. The third then gets an empty text, as substr would throw for such a
      // start.
      std::size_t start = 0;
      for (const auto& k : keys) {
        const std::size_t end = result.find('\x02', start);
        texts_.emplace(k, start <= result.size() ? result.substr(start, end == std::string::npos ? end : end - start)
                                                 : std::string());
        start = end == std::string::npos ? result.size() + 1 : end + 1;
      }
    }
  }

  void Write(TPdfOut& o, TReportChartFiles& files) {
    o.Cell("headline", "");
    // This table and its body stay open through all sections and are closed by the two Stop calls
    // at the end. What is written in between has to be complete rows.
    o.Start("table", {{"fontsize", "12"}});
    o.Cols({"480"});
    o.Start("tbody");
    Outer(o, T("~SystemParameter"));
    Blank(o);
    InnerTable(o, {"136", "94", "136", "94"}, [&] { SystemParameters(o); });
    Blank(o, 2);
    Outer(o, T("~NavP4"));
    Blank(o);
    InnerTable(o, {"122", "112", "62", "74", "84"}, [&] { Components(o); });
    Blank(o, 2);
    Outer(o, T("~P4Res0"));
    Blank(o);
    InnerTable(o, {"136", "94", "136", "94"}, [&] { Results(o); });
    // Chart rows go straight into the outer table, so they can use its full width of 480.
    Charts(o, files);
    // Without messages the heading is left out as well.
    if (!in_.ReportMessages.empty()) {
      Blank(o, 2);
      Outer(o, T("~SimuResultHeader"));
      Blank(o);
      for (const auto& m : in_.ReportMessages) Outer(o, m, {{"bgcolor", "#F98181"}, {"fontsize", "9"}});
    }
    Blank(o, 2);
    Outer(o, T("~Legal1"), {{"fontsize", "9"}});
    Outer(o, LineBreaks(T("~Legal2")), {{"fontsize", "9"}});
    o.Stop();
    o.Stop();
  }

 private:
  using Attrs = std::vector<std::pair<const char*, std::string>>;
  // The converting constructors let a Row call mix plain strings, literals and cells with
  // attributes in one list.
  struct TCell {
    std::string text;
    Attrs attrs;
    TCell(std::string t) : text(std::move(t)) {}  // NOLINT: a cell is written as its text
    TCell(const char* t) : text(t) {}             // NOLINT
    TCell(std::string t, Attrs a) : text(std::move(t)), attrs(std::move(a)) {}
  };

  const std::string& T(const std::string& key) const {
    // Gives a missing key something lasting to refer to. References to found texts hold as long as
    // the report, since the map is not changed after construction.
    static const std::string none;
    auto it = texts_.find(key);
    return it == texts_.end() ? none : it->second;
  }
  std::string Result(const std::string& name) const {
    // Names and values are parallel lists. The first matching name decides, and an unknown name or
    // a list of values that is too short gives an empty text.
    for (std::size_t i = 0; i < in_.ResultNames.size(); ++i)
      if (in_.ResultNames[i] == name) return i < in_.ResultValues.size() ? in_.ResultValues[i] : std::string();
    return {};
  }
  // Numbers are read by the user: with the decimal mark of the user's language
  // or profile, as the pages and the charts show them.
  std::string Shown(std::string number) const { return DimvaloFunc::WithDecimalMark(std::move(number), mark_); }
  std::string ShownResult(const std::string& name) const { return Shown(Result(name)); }
  // A figure of the case as the pages show it, to six significant digits, so
  // that a value taken back from its unit (30° from radians) prints as given.
  static std::string Figure(double v) {
    char text[32];
    // Going through text rounds the double itself: 29.999999999999996 becomes 30, and 1234567
    // becomes 1234570. Reading it back also removes the exponent form that %g uses for large
    // numbers.
    std::snprintf(text, sizeof text, "%.6g", v);
    return xQELExtendedToStrS(std::strtod(text, nullptr));
  }
  std::string Num(double v, const char* unit) const { return Shown(Figure(v)) + unit; }
  std::string Degrees(double rad) const { return Shown(Figure(rad * 180 / kPi)); }
  // Used for the rotary rows: 12.3 degrees prints as 12 here and as 12.3 through Degrees.
  std::string WholeDegrees(double rad) const { return Shown(xQELExtendedToStrS(std::nearbyint(rad * 180 / kPi))); }
  // The legal text keeps its line-break marks ("\n" or a line break) as
  // line breaks of the printed cell.
  static std::string LineBreaks(std::string s) {
    s = JStringReplaceW(s, "\\n", "\n");
    return JStringReplaceW(s, "\r\n", "\n");
  }

  static void Cell(TPdfOut& o, const TCell& c) {
    o.Start("td", {});
    // Attributes are written before the text because XML allows them only in the start tag. An
    // empty text still gives a cell, so the columns to its right keep their place.
    for (const auto& [n, v] : c.attrs) o.c.XML_Write_ApplicationAttribute(n, v);
    if (!c.text.empty()) o.c.XML_Write_Data(c.text);
    o.Stop();
  }
  static void Row(TPdfOut& o, const std::vector<TCell>& cells) {
    o.Start("tr");
    for (const auto& c : cells) Cell(o, c);
    o.Stop();
  }
  static void Outer(TPdfOut& o, const std::string& text, Attrs attrs = {}) { Row(o, {TCell(text, std::move(attrs))}); }
  // Spacing is made of rows with one empty cell in the outer table.
  static void Blank(TPdfOut& o, int n = 1) {
    for (int i = 0; i < n; ++i) Row(o, {TCell("")});
  }
  template <class F>
  static void InnerTable(TPdfOut& o, std::initializer_list<const char*> widths, F body) {
    // The table sits in a single cell of an outer row. The four Stop calls close body, table, cell
    // and row in that order. Each row that body writes must fill as many columns as there are
    // widths, or span them.
    o.Start("tr");
    o.Start("td");
    o.Start("table", {{"fontsize", "9"}});
    o.Cols(widths);
    o.Start("tbody");
    body();
    o.Stop();
    o.Stop();
    o.Stop();
    o.Stop();
  }

  void SystemParameters(TPdfOut& o) {
    const TSysParData& s = in_.SysPar;
    // Direction 1 selects the first label, and any other value the second.
    const std::string direction = T(s.Direction == 1 ? "~P3Cyl5" : "~P3Cyl6");
    // Thrust and friction are shown together: if either is set, the other is printed too, even as
    // 0.
    const bool loads = s.Thrust_In != 0 || s.Friction_In != 0;
    // A rotary drive has its own rows and returns early. Its stroke is an angle in radians and is
    // printed in degrees, while its loads are in Nm. Pressure is divided by 1e5 for both kinds of
    // drive, so 600000 prints as 6 bar.
    if (in_.Member == TReportMember::Rotary) {
      Row(o, {T("~P3Cyl1"), WholeDegrees(s.Stroke_In) + " deg", T("~P3Cyl4"), direction});
      Row(o, {T("~Startangle"), WholeDegrees(s.StartAngle) + " deg", T("~P3Air1"), Num(s.Pressure_In / 1e5, " bar")});
      Row(o, {T("~Endangle"), WholeDegrees(s.EndAngle) + " deg;", "", ""});
      Row(o, {"", "", "", ""});
      const std::string& moments = T("~101_Sum_of_mass_moments_of_inertia");
      Row(o, {T("~MountAngleAxial"), WholeDegrees(s.Angle) + " deg;", moments, Num(s.JMassLoad_In, " kg m2")});
      Row(o, {T("~MountAngleRadial"), WholeDegrees(s.RadialAngle) + " deg;", "Excentric " + moments,
              Num(s.JMassLoad_Ex, " kg m2")});
      // The position and size of the separate mass are printed only when it lies away from the
      // axis.
      if (s.Distance != 0) {
        Row(o, {"", "", "", ""});
        Row(o, {T("~MountAngleMassAtStartPos"), WholeDegrees(s.MassAngle) + " deg;", T("~P3Load1"),
                Num(s.MassLoad_In, " kg")});
        Row(o, {T("~Dist2Axis"), Num(s.Distance, " m"), "", ""});
      }
      if (loads) {
        Row(o, {"", "", "", ""});
        Row(o, {T("~P3Load2"), Num(s.Thrust_In, " Nm"), "", ""});
        Row(o, {T("~P3Load3"), Num(s.Friction_In, " Nm"), "", ""});
      }
      return;
    }
    Row(o, {T("~P3Cyl1"), Num(s.Stroke_In, " m"), T("~P3Cyl4"), direction});
    Row(o, {T("~P3Load1"), Num(s.MassLoad_In, " kg"), T("~P3Air1"), Num(s.Pressure_In / 1e5, " bar")});
    // Lever arms are held in metres, so 0.05 prints as 50 mm. If one of the three is set, all
    // three are shown.
    if (in_.Member == TReportMember::Guided && (s.Mass_LX != 0 || s.Mass_LY != 0 || s.Mass_LZ != 0)) {
      const std::string& lever = T("~Lever_arms");
      Row(o, {lever + " X", Num(s.Mass_LX * 1000, " mm"), lever + " Y", Num(s.Mass_LY * 1000, " mm")});
      Row(o, {lever + " Z", Num(s.Mass_LZ * 1000, " mm"), "", ""});
    }
    if (loads) Row(o, {T("~P3Load2"), Num(s.Thrust_In, " N"), T("~P3Load3"), Num(s.Friction_In, " N")});
    if (in_.Member == TReportMember::Guided)
      Row(o, {T("~MountAngleAxial"), Degrees(s.Angle) + " deg", T("~MountAngleRadial"), Degrees(s.RadialAngle) + " deg"});
    else
      Row(o, {T("~P3Cyl2"), Degrees(s.Angle) + " deg", "", ""});
  }

  void Components(TPdfOut& o) {
    // The cylinder: a configured entry shows its part number alone.
    std::string partNo = in_.CylEntry, postfix, strokeText;
    // A semicolon marks a configured entry, which is split into part number, postfix and stroke.
    // Without one the whole entry is the part number and the other two stay empty.
    const bool configured = in_.CylEntry.find(';') != std::string::npos;
    if (configured) DimvaloFunc::SplitCylinderPartNo(in_.CylEntry, partNo, postfix, strokeText);
    int strokeMm = 0;
    const std::string trimmed = Trim(strokeText);
    // A stroke given in the entry goes before the one of the case and is already in millimetres.
    // The other is converted from metres, 0.1 giving 100, and rounded because the product can fall
    // just short of a whole number.
    if (!trimmed.empty())
      strokeMm = static_cast<int>(xQELStrToExtendedS(trimmed, 0));
    else
      strokeMm = static_cast<int>(std::nearbyint(in_.SysPar.Stroke_In * 1000));
    // Part number and stroke alone (no postfix) name a standard cylinder.
    const std::string cylType = ReportCylinderType(in_.Cylinder.TypeName, postfix, strokeMm);
    Row(o, {T("~P4Body2"), cylType, partNo, "", ""});
    // Absorber and flow control valve have rows only when they have a part number, while valve and
    // silencer rows are printed in any case.
    if (!Trim(in_.Absorber.PartNo).empty())
      Row(o, {T("~P4Body3"), in_.Absorber.TypeName + (in_.AbsorberCount >= 2 ? "    x 2" : ""), in_.Absorber.PartNo,
              "", ""});
    if (!Trim(in_.FCValve.PartNo).empty()) {
      // The text "-1" as the maximum number of turns means that the setting is a percentage.
      // Otherwise it is a number of turns.
      const std::string unit = in_.CylTurnMax == "-1" ? " %" : T("~turns");
      Row(o, {T("~P4Body4"), in_.FCValve.TypeName, in_.FCValve.PartNo, T("~Settings:"),
              T("~P4Body8") + Shown(Figure(in_.FCValveSetting)) + " " + unit});
    }
    Row(o, {T("~P4Body6"), in_.Valve.TypeName, in_.Valve.PartNo, "", ""});
    Row(o, {T("~P4Body11"), in_.Silencer.TypeName, in_.Silencer.PartNo, "", ""});
    // Tube 2 is printed before tube 1. Each call has to pair the tube with its own label and
    // length.
    Tube(o, in_.Tube2, "~P4Body5", in_.SysPar.TubeLength2);
    Tube(o, in_.Tube1, "~P4Body7", in_.SysPar.TubeLength1);
  }
  void Tube(TPdfOut& o, const TTube& t, const char* key, double length) {
    Row(o, {T(key), t.TypeName.str(), t.PartNo.str(), T("~P3Air2"), Num(length, " m")});
    // The fittings are numbered as they are printed, as the page numbers them.
    int shown = 0;
    // With fittings "A", blank and "B" the rows are numbered 1 and 2, because the counter moves
    // only when a row is printed.
    for (const TFitting& f : t.Fittings) {
      if (Trim(f.FlFitPartNo.str()).empty()) continue;
      Row(o, {T("~P4Body10") + std::to_string(++shown), f.FlType.str(), f.FlFitPartNo.str(), "", ""});
    }
  }

  void Results(TPdfOut& o) {
    const bool rotary = in_.Member == TReportMember::Rotary;
    // A second set of results is printed only for a double or guided drive with this option at 1.
    // Its values are stored under the same names with "_2" added.
    const bool second = in_.QQROptimation == 1 &&
                        (in_.Member == TReportMember::Double || in_.Member == TReportMember::Guided);
    const char* speed = rotary ? " deg/s" : " m/s";
    // A heading cell spans the four columns and does not wrap, so a long text leaves the column
    // widths alone.
    auto wide = [&](const std::string& text) {
      Row(o, {TCell(text, {{"colspan", "4"}, {"nowrap", "nowrap"}})});
    };
    auto withUnit = [&](const std::string& name, const char* unit) { return ShownResult(name) + unit; };
    // The report prints the figures the result page shows, as it shows them:
    // the air of one stroke (and, where the remote engine gives it, of one
    // cycle), and the cushioning setting of a drive whose page shows it (an
    // adjustable or self-adjusting cushioning, not on a single-acting
    // cylinder's page); no flow speed, which no page shows.
    const bool cushionShown = in_.Member != TReportMember::Single &&
                              (in_.Cylinder.CushionKind == 0 || in_.Cylinder.CushionKind == 3);
    // The suffix picks the set of results: "_2" makes it read TotalPosTime_2 where the first set
    // reads TotalPosTime. The air of a cycle is looked up without a suffix, so only the first
    // block asks for it.
    auto block = [&](const std::string& sfx, bool perCycle) {
      Row(o, {T("~P4Res1"), withUnit("TotalPosTime" + sfx, " s"), T("~P4Res3"), withUnit("EmpactSpeed" + sfx, speed)});
      Row(o, {T("~P4Res2"), withUnit("AverageSpeed" + sfx, speed), T("~P4Res4"), withUnit("MaxSpeed" + sfx, speed)});
      const std::string stroke = ShownResult("AirConsumption" + sfx);
      const std::string cycle = perCycle ? ShownResult("AirConsumptionPerCycle") : std::string();
      // A missing air figure takes its label and unit with it, so no unit stands alone. The row
      // itself remains.
      Row(o, {stroke.empty() ? "" : T("~P4Res7"), stroke.empty() ? "" : stroke + " l",
              cycle.empty() ? "" : T("~AirConsumptionPerCycle"), cycle.empty() ? "" : cycle + " l"});
      auto cushion = [&] {
        // A setting of 0 (a self-adjusting cushioning has none) has no row.
        if (!cushionShown || xQELStrToExtendedS(Result("QQRSetting" + sfx), 0) == 0) return;
        Row(o, {T("~P4Res8"), withUnit("QQRSetting" + sfx, " %"), "", ""});
      };
      auto energy = [&] { Row(o, {T("~P4Res5"), withUnit("EmpactEnergy" + sfx, " J"), "", ""}); };
      // Rotary drives list the impact energy before the cushioning setting, the others after it.
      if (rotary) {
        energy();
        cushion();
      } else {
        cushion();
        energy();
      }
    };
    // The two headings tell the blocks apart. A single block is printed without one.
    if (second) {
      wide(T("~OpeningMin"));
      Row(o, {"", "", "", ""});
    }
    block("", true);
    if (second) {
      if (in_.Member == TReportMember::Guided)
        Row(o, {"", "", "", ""});
      else
        Row(o, {TCell("", {{"colspan", "4"}})});
      wide(T("~OpeningMax"));
      Row(o, {"", "", "", ""});
      block("_2", false);
    }
  }

  void Charts(TPdfOut& o, TReportChartFiles& files) {
    // One slot per stream is made up front, so a name keeps the index of its chart even when
    // streams before it are null.
    files.Names.assign(in_.ChartStreams.size(), std::string());
    for (std::size_t i = 0; i < in_.ChartStreams.size(); ++i) {
      TFastMemoryStream* stream = in_.ChartStreams[i];
      if (!stream) continue;
      if (i == 0) Blank(o);
      stream->Seek(0);
      // The name is stored in the caller's object before anything is written. If the conversion
      // throws, the file is still deleted with the others.
      files.Names[i] = NewUniqueTempFile();
      {
        // The inner block closes the JPEG file before the document refers to it, so its buffered
        // data has been handed over by then.
        std::istringstream gif{std::string(stream->View())};
        std::ofstream jpeg(files.Names[i], std::ios::binary | std::ios::trunc);
        ConvertGIFToJPEG(&gif, &jpeg, 100);
        if (!jpeg) throw std::runtime_error("Chart picture not written: " + files.Names[i]);
      }
      o.Start("tr");
      o.Start("td", {{"align", "center"}});
      o.Image(files.Names[i], "412", "225");
      o.Stop();
      o.Stop();
    }
  }

  const TSizingReportInput& in_;
  // Read once in the constructor, so the whole report uses the same mark.
  const std::string mark_;
  std::map<std::string, std::string> texts_;
};

}  // namespace

void WriteSizingReport(TxQELService& service, TxQELApplicationConnection& c, const TSizingReportInput& in,
                       TReportChartFiles& files) {
  // Labels are fetched before the document is begun, so an exception from the translation leaves
  // no half-written print. The callback holds report and files by reference and must therefore run
  // before this function returns.
  TReport report(service, in);
  pages::SendPrintDocument(c, [&](TPdfOut& o) { report.Write(o, files); });
}

}  // namespace xqel::sizing
