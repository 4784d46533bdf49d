// The sample's sizing tables with the remote calculation's settings pointing
// at loopback fakes, a cache database in the installation and a fixed stamp
// for the calculation documents.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/Settings.h"
#include "sizing/remote/DimvaloQuaro.h"
#include "tests/sizing/SizingFixture.h"
#include "tests/sizing/remote/FakeQuaro.h"
#include "tests/support/TestRegex.h"

namespace xqel::test {

// A 20 mm double-acting cylinder with adjustable cushioning, its 5/2 valve,
// silencer, exhaust flow-control valve, 6 mm tubes and fittings.
inline Units DoubleCase() {
  return {{"WebCylinderType", "Double"}, {"CylPartNo", "1530105"},     {"ValvePartNo", "2610102"},
          {"FlowValvePartNo", "2630102"}, {"SilencerPartNo", "2640102"}, {"Tube1PartNo", "3820102"},
          {"Tube1FittingL", "3710111"},  {"Tube1FittingR", "3710111"},  {"Tube2PartNo", "3820102"},
          {"Tube2FittingL", "3710111"},  {"Tube2FittingR", "3710111"},  {"FCValveSetting", "4"},
          {"Stroke_In", "0.1"},          {"Pressure_In", "600000"},     {"MassLoad_In", "2"},
          {"Time_In", "1"},              {"TubeLength1", "1"},          {"TubeLength2", "1"},
          {"Direction", "1"},            {"QQRSetting", "50"}};
}

// The text of the first calculation-document parameter of that name.
inline std::string DocParam(const std::string& doc, const std::string& name) {
  RegexGroups m;
  Regex re("<Parameter Name=\"" + name + "\"[^>]*>([^<]*)</Parameter>");
  return RegexSearch(doc, m, re) ? m[1] : std::string("<missing>");
}

class RemoteFixture : public SizingFixture {
 protected:
  void SetUp() override {
    SizingFixture::SetUp();
    xqel::AliasSet("QuaroWrite", inst_.Path("db/QuaroWrite.sqlite"));
    xqel::sizing::SetQuaroStampSource([] { return xqel::sizing::TQuaroStamp{"2026-12-13", "sizing-host"}; });
    KernelSession()["SimulationCount"] = "3";
  }
  void TearDown() override {
    xqel::sizing::SetQuaroStampSource(nullptr);
    SizingFixture::TearDown();
  }

  TxQELDataConnection Cache() const { return TxQELDataConnection("QuaroWrite"); }

  // Settings of the calculation service, its proxy and the entry page.
  void PointAt(const std::string& serviceUrl, int workerPort, const std::string& extra = {}) {
    const std::string common = "<QuaroServerURL>" + serviceUrl + "</QuaroServerURL>"
                               "<HTTPConnectTimeout>2000</HTTPConnectTimeout><HTTPReadTimeout>3000</HTTPReadTimeout>";
    inst_.WriteFile("settings/DimvaloDB.xml", "<xQELSettings>" + common + "<QuaroProxyHost>127.0.0.1</QuaroProxyHost>"
                                              "<QuaroProxyPort>" + std::to_string(workerPort) +
                                              "</QuaroProxyPort>" + extra + "</xQELSettings>");
    inst_.WriteFile("settings/DVLRWQuaro.xml", "<xQELSettings>" + common + "</xQELSettings>");
    xqel::SettingsCacheClear();
  }

  // The request document of a case, written by the request writer.
  std::string BuildDocument(const Units& units) {
    xqel::sizing::TDVRWQuaro quaro(Connection());
    for (const auto& [n, v] : units) quaro.InputList.push_back(n + "=" + v);
    return quaro.BuildRequest(xqel::sizing::QuaroStamp());
  }
};

}  // namespace xqel::test
