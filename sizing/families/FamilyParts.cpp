#include "sizing/families/FamilyParts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "framework/Document.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "sizing/engines/PneumaticPhysics.h"
#include "support/CatalogClients.h"

namespace xqel::sizing::families {

double Combine(std::initializer_list<double> cs) {
  return DimvaloFunc::CombineConductances(std::span<const double>(cs.begin(), cs.size()));
}

void RequireOpenLine(std::string_view service, double conductance) {
  if (!(conductance > 0) || !std::isfinite(conductance))
    throw ExQELError(xqel::kErrBadRequest,
                     std::string(service) + ": the air path is closed (a component of the line is missing)");
}

double ThrottleConductance(TxQELService& service, const std::string& partNo, double setting, double cMax) {
  std::string cText;
  service.SendXMLTo_Result("DVLGetTurns", nullptr, "FCValveCValue", cText,
                           {{"FlowValvePartNo", partNo}, {"FCADJCValue", "0"},
                            {"FCValveSetting", xQELExtendedToStrS(setting)}});
  if (cText != "0") return xQELStrToExtendedS(cText, 0) * 1e-8;
  return setting / 100 * cMax;
}

bool ReadBoolean(const TCaseReader& r, std::string_view name, bool def) {
  return r.Has(name) ? JStrToBool(r.Text(name), def) : def;
}

std::string FloatText(float v) {
  if (v == 0 || !std::isfinite(v)) return "0";
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

void WriteSimulationResult(TxQELApplicationConnection& c, const TSimuMethod& engine, double air, double setting,
                           bool withRows, int minRows) {
  auto fixed = [](double v) { return DimvaloFunc::FloatToFixed(3, v); };
  const int count = std::max(0, engine.SampleCount);
  c.XML_Write_ApplicationTagStart("SimulationResult", true);
  c.XML_Write_ApplicationUnitWStr("EmpactSpeed", fixed(engine.EmpactSpeed));
  c.XML_Write_ApplicationUnitWStr("EmpactEnergy", fixed(engine.EmpactEnergy));
  c.XML_Write_ApplicationUnitWStr("AverageSpeed", fixed(engine.AverageSpeed));
  c.XML_Write_ApplicationUnitWStr("TotalPosTime", fixed(engine.TotalPosTime));
  c.XML_Write_ApplicationUnitWStr("MaxSpeed", fixed(engine.MaxSpeed));
  c.XML_Write_ApplicationUnitWStr("FlowSpeed", fixed(engine.FlowSpeed));
  c.XML_Write_ApplicationUnitWStr("AirConsumption", fixed(air));
  c.XML_Write_ApplicationUnitWStr("QQRSetting", fixed(engine.QQRSetting));
  c.XML_Write_ApplicationUnitWStr("ForceAbsorberT0", xQELExtendedToStrS(engine.ForceAbsorberT0));
  c.XML_Write_ApplicationUnitWStr("EnergyBeforeQQR", xQELExtendedToStrS(engine.EnergyBeforeQQR));
  c.XML_Write_ApplicationUnitWStr("FCValveSetting", xQELExtendedToStrS(setting));
  c.XML_Write_ApplicationUnitInt("DynamicCount", count);
  c.XML_Write_ApplicationUnitWStr("TimeIntvSimuShow", xQELExtendedToStrS(engine.SampleInterval));
  if (withRows) {
    // Row 0 is the state before the motion; the engine's last sample is not shown.
    for (int i = 0; i < std::max(minRows, count); ++i) {
      TSimuSample s;
      if (i > 0 && static_cast<std::size_t>(i) < engine.Samples.size()) s = engine.Samples[static_cast<std::size_t>(i)];
      c.XML_Write_ApplicationTagStart("Dynamic", true);
      c.XML_Write_ApplicationAttribute("Position", FloatText(s.Position));
      c.XML_Write_ApplicationAttribute("Speed", FloatText(s.Speed));
      c.XML_Write_ApplicationAttribute("Acc", FloatText(s.Acc));
      c.XML_Write_ApplicationAttribute("PressureIn", FloatText(s.PressureIn));
      c.XML_Write_ApplicationAttribute("PressureOut", FloatText(s.PressureOut));
      c.XML_Write_ApplicationTagStop();
    }
  }
  c.XML_Write_ApplicationTagStop();
}

double AirConsumption(const TCylDat& cyl, const TSysParData& s, double stroke, double tube2Diameter) {
  using DimvaloFunc::CircleArea;
  // Every drive has at least one piston, also where the table gives no count.
  const double pistons = cyl.PistonNum > 0 ? cyl.PistonNum : 1;
  double area = pistons * CircleArea(cyl.Dz);
  // The rod takes room only in the annular chamber.
  if (!(s.Direction == 1 && cyl.SClassS2 == 0)) area -= pistons * CircleArea(cyl.Ds);
  const double volume = area * stroke + CircleArea(tube2Diameter) * s.TubeLength2;
  return volume * 1000 * (s.Pressure_In + DimvaloFunc::AmbientPressure) / DimvaloFunc::AmbientPressure;
}

TPage PageOf(int count, int size, int page) {
  TPage p;
  size = std::max(1, size);
  p.pages = (count + size - 1) / size;
  p.page = page < 1 || page > p.pages ? 1 : page;
  p.first = (p.page - 1) * size;
  if (p.first > count) p.first = count - size;
  if (p.first < 0) p.first = 0;
  p.last = std::min(p.first + size - 1, count - 1);
  return p;
}

}  // namespace xqel::sizing::families

namespace xqel::sizing::families {

TParameterSource::TParameterSource(const TxQELApplicationConnection& c) {
  node_ = c.InputApplicationNode();
  if (node_) {
    if (xqel::xml::Node sp = node_.Child("SysPar")) {
      node_ = sp;
      hasSysPar_ = true;
    }
  }
}

xqel::xml::Node TParameterSource::Find(std::string_view name) const {
  return node_ ? node_.Child(name) : xqel::xml::Node();
}

namespace {
std::string UnitText(const xqel::xml::Node& n) { return n.HasAttr(xqel::kUnitValue) ? n.Attr(xqel::kUnitValue) : n.Text(); }
}  // namespace

double TParameterSource::Number(std::string_view name, double def) const {
  xqel::xml::Node n = Find(name);
  return n ? xQELStrToExtendedS(UnitText(n), def) : def;
}

long long TParameterSource::Integer(std::string_view name, long long def) const {
  xqel::xml::Node n = Find(name);
  return n ? xqel::StrToIntDef(UnitText(n), def) : def;
}

bool TParameterSource::Boolean(std::string_view name, bool def) const {
  xqel::xml::Node n = Find(name);
  return n ? JStrToBool(UnitText(n), def) : def;
}

std::string NodeFilterText(TxQELService& service, const std::string& nodeId, std::string_view cylinderType) {
  std::string filter;
  TxQELNameValues units{{"NodeID", nodeId}};
  if (!cylinderType.empty()) units.emplace_back("CylinderType", std::string(cylinderType));
  service.SendXMLTo_Result("DVIDToSQL", nullptr, "SQLFilter", filter, units);
  return filter;
}

}  // namespace xqel::sizing::families


namespace xqel::sizing::families {

std::string PageUnit(const TxQELApplicationConnection& c, std::string_view name, std::string_view def) {
  xqel::xml::Node app = c.InputApplicationNode();
  xqel::xml::Node page = app ? app.Child("PageDisplayControl") : xqel::xml::Node();
  xqel::xml::Node n = page ? page.Child(name) : xqel::xml::Node();
  return n ? UnitText(n) : std::string(def);
}

std::vector<double> AskLimits(TxQELService& service, std::string_view receiver, std::string_view element,
                              const std::vector<std::string>& lines, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  service.SendXMLTo_MultiResult(receiver, nullptr, element, lines, names, out);
  std::vector<double> values(names.size(), 0.0);
  for (const std::string& line : out) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (line.compare(0, eq, names[i]) == 0) values[i] = xQELStrToExtendedS(line.substr(eq + 1), 0);
  }
  return values;
}

void WritePictures(TxQELService& service, TxQELApplicationConnection& c, const std::vector<std::string>& partNos) {
  std::string info;
  for (const std::string& p : partNos) info += "PartNo;" + p + ";SI0;PartNo;" + p + ";PIC;";
  TxQELApplicationConnection blobs;
  blobs.CopyContextFrom(c);
  if (QEL3BlobServerV1_GetBlobFileNamesDataSet(&service, info, true, ";", "/", blobs, "CylPicturesBlob"))
    for (const auto& node : blobs.XML_Read_ApplicationDOMNodes("xQELDataset")) c.XML_Write_ApplicationXMLNode(node);
}

void WriteQuickSearch(TxQELApplicationConnection& c, TxQELCustomDataSet& ds) {
  std::string partNos, typeCodes;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    partNos += ds.FieldByName("PARTNO_").AsString() + ",";
    typeCodes += ds.FieldByName("TYPE_").AsString() + ",";
  }
  for (auto [name, value] : {std::pair{"PartNo", &partNos}, std::pair{"TypeCode", &typeCodes}}) {
    c.XML_Write_ApplicationTagStart(name, true);
    c.XML_Write_ApplicationAttribute("Result", *value);
    c.XML_Write_ApplicationTagStop();
  }
}

}  // namespace xqel::sizing::families
