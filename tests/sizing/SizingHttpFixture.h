// The sizing pages of a copy of the sample installation over real HTTP on
// 127.0.0.1 (the server's own listener and dispatcher, the kernel, catalogue
// and sizing services), and the messages a page shows for refused fields.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "catalog/Register.h"
#include "framework/Data.h"
#include "framework/ProcessFlags.h"
#include "framework/Service.h"
#include "framework/Session.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "kernel/Register.h"
#include "server/dispatch/Dispatcher.h"
#include "sizing/Register.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/InProcessListener.h"
#include "tests/sizing/SizingFixture.h"
#include "tests/support/TestRegex.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {

// A message of a page for a refused field: the field it names and its text.
struct Refusal {
  std::string field, text;
};

// The messages a page shows for refused fields.
inline std::vector<Refusal> Refusals(const std::string& page) {
  static const Regex message(
      R"re(<p class="form-message error" role="alert" data-key="[^"]*" data-field="([^"]*)">([^<]*)</p>)re");
  std::vector<Refusal> out;
  for (const auto& m : RegexSearchAll(page, message)) out.push_back({m[1], m[2]});
  return out;
}

inline std::string Unescaped(std::string s) {
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"},
                                 {"&#39;", "'"}, {"&amp;", "&"}})
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  return s;
}

// The hidden units of the page's form with the given id, as the browser sends them.
inline Units FormUnits(const std::string& page, const std::string& id) {
  const std::size_t start = page.find("id=\"" + id + "\"");
  EXPECT_NE(start, std::string::npos) << "no form " << id;
  if (start == std::string::npos) return {};
  const std::size_t end = page.find("</form>", start);
  const std::string form = page.substr(start, end - start);
  static const Regex hidden(R"re(<input type="hidden" name="([^"]*)" value="([^"]*)")re");
  Units out;
  for (const auto& m : RegexSearchAll(form, hidden)) out.emplace_back(Unescaped(m[1]), Unescaped(m[2]));
  return out;
}

inline std::string UnitOf(const Units& units, const std::string& name) {
  for (const auto& [n, v] : units)
    if (n == name) return v;
  return {};
}

// A 20 mm double-acting cylinder of 100 mm stroke with its valve, flow-control
// valve (set in turns, 8 at most), silencer, tubes and fittings, as the main
// sizing page sends it.
inline Units DoubleCylinderCase() {
  return {{"WebCylinderType", "Double"},    {"DVTreeNodeID", "N_010000"},      {"Stroke_In", "0.1"},
          {"MassLoad_In", "2"},             {"Pressure_In", "600000"},         {"Time_In", "1"},
          {"TubeLength1", "1"},             {"TubeLength2", "1"},              {"Direction", "1"},
          {"Angle", "0"},                   {"CylPartNo", "1530105"},          {"ValvePartNo", "2610102"},
          {"FlowValvePartNo", "2630104"},   {"SilencerPartNo", "2640102"},     {"Tube1PartNo", "3820102"},
          {"Tube1FittingL", "3710111"},     {"Tube1FittingR", "3710111"},      {"Tube2PartNo", "3820102"},
          {"Tube2FittingL", "3710111"},     {"Tube2FittingR", "3710111"},      {"FCValveSetting", "6"},
          {"WithFCValve", "1"}};
}

// A drive of the sample's sizing tables as its pages size it: its entry
// (part number, or part number and postfix joined by ";"), kind, a stroke
// (mm; a rotary drive's swivel in degrees), whether a single-acting one
// pulls, and its highest pressure (bar).
struct SampleDrive {
  std::string entry, kind;
  double stroke;
  bool pulls;
  double pMaxBar;
};

// Every drive of the catalogue the alias QEL3Run names: its own stroke, a
// configurable one's 100 mm at most, a rotary drive's 90° at most.
inline std::vector<SampleDrive> SampleDrives() {
  TxQELCustomDataSet rows;
  xqel::Query(TxQELDataConnection("QEL3Run"),
              "SELECT PARTNO_, ACTION_, GUIDE_, CASE WHEN STROKE_ > 0 THEN STROKE_ ELSE MIN(STROKEMAX_, 100) END, "
              "PMAX_ FROM DV_DRIVES UNION ALL SELECT PARTNO_ || ';' || POSTFIX_, ACTION_, GUIDE_, "
              "MIN(STROKEMAX_, 100), PMAX_ FROM DV_DRIVESCONFIG UNION ALL SELECT PARTNO_, 'ROTARY', 0, "
              "MIN(STROKE_, 90), PMAX_ FROM DV_DRIVESROTARY",
              {}, rows);
  std::vector<SampleDrive> drives;
  for (const auto& r : rows.Rows()) {
    const std::string action = r[1].AsString();
    const std::string kind = action == "ROTARY" || action == "SWIVEL" ? "Rotary"
                             : action == "DOUBLE"                     ? (r[2].AsInteger() ? "Guide" : "Double")
                                                                      : "Single";
    drives.push_back({r[0].AsString(), kind, r[3].AsFloat(), action == "SPULLING", r[4].AsFloat()});
  }
  return drives;
}

class SizingHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CopySampleInstallation(inst_)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    // The sizing's logic file lies beside the program.
    inst_.WriteFile("DimvaloLogic.xQEL", ReadFile(std::string(std::getenv("XQEL_SAMPLE_DIR")) + "/DimvaloLogic.xQEL"));
    AliasClear();
    SettingsCacheClear();
    xQELProcessFlags_Reset();
    xQELSessionSwitches_Reset();
    RegisterKernelServices();
    RegisterCatalogServices();
    RegisterSizingServices();
    InstallDispatcher();
    listener_ = std::make_unique<InProcessListener>();
  }
  void TearDown() override {
    if (!listener_) return;
    listener_.reset();
    RemoveDispatcher();
    xQELADODisconnectThread();
    AliasClear();
  }

  static std::string Query(const Units& units) {
    std::string q;
    for (const auto& [n, v] : units) q += (q.empty() ? "" : "&") + xQELURLEncode(n) + "=" + xQELURLEncode(v);
    return q;
  }
  // A sizing form as the browser sends it (method get), in the session of
  // the cookie when one is given.
  HttpReply Get(const Units& units, const std::string& cookie = {}) {
    std::vector<std::string> headers = {"Sec-Fetch-Mode: navigate"};
    if (!cookie.empty()) headers.push_back("Cookie: " + cookie);
    return HttpRequest(listener_->Port(), "GET", "/xQEL/xQEL.asp?" + Query(units), headers);
  }
  static std::string SessionCookie(const HttpReply& r) {
    const std::string set = r.Header("Set-Cookie");
    return set.substr(0, set.find(';'));
  }

  TempInstallation inst_;
  std::unique_ptr<InProcessListener> listener_;
};

}  // namespace xqel::test
