// The sample catalog with its sizing tables, the sizing services registered,
// the sample's logic file and sizing settings in the installation, and
// helpers to call services and read sizing rows.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "framework/Document.h"
#include "framework/Settings.h"
#include "sizing/Register.h"
#include "sizing/data/DVCipher.h"
#include "sizing/data/DVDataBase.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "tests/catalog/SampleCatalog.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {

// Units of a request as name and value, in order.
using Units = std::vector<std::pair<std::string, std::string>>;

// u with the units of more: a name u has takes the new value, a new one is added.
inline Units With(Units u, const Units& more) {
  for (const auto& [n, v] : more) {
    bool replaced = false;
    for (auto& [n2, v2] : u)
      if (n2 == n) v2 = v, replaced = true;
    if (!replaced) u.emplace_back(n, v);
  }
  return u;
}

// The Value of the answer's unit at path; "<missing>" without the unit.
inline std::string Value(const TxQELApplicationConnection& a, const std::string& path) {
  xml::Node n = a.XML_Read_ApplicationDOMNode(path);
  return n ? n.Attr(kUnitValue) : std::string("<missing>");
}

class SizingFixture : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    RegisterSizingServices();
    for (const char* f : {"settings/xDimvalo.xml", "settings/DVCryptDBV1.xml", "DimvaloLogic.xQEL"})
      inst_.WriteFile(f, ReadFile(std::string(XQEL_SOURCE_DIR) + "/sample/install/" + f));
    xqel::SettingsCacheClear();
  }

  void SetCrypt(bool on) {
    inst_.WriteFile("settings/xDimvalo.xml",
                    std::string("<xQELSettings><xDimvaloCrypt>") + (on ? "1" : "0") +
                        "</xDimvaloCrypt><xDimvaloEngine>RemoteQuaro</xDimvaloEngine></xQELSettings>");
    xqel::SettingsCacheClear();
  }

  // Enciphers the enciphered columns of every sizing table, as an installation
  // with xDimvaloCrypt ships them.
  void EncipherTables() {
    xqel::sizing::TDVCipher cipher(xqel::sizing::CryptKeySetting());
    auto conn = Catalog();
    for (const char* table :
         {"DV_DRIVES", "DV_DRIVESCONFIG", "DV_FLOWCONTROLVALVE", "DV_SILENCER", "DV_VALVE", "DV_KOEF2D"}) {
      for (const auto& column : xqel::sizing::EncipheredColumns(table)) {
        TxQELCustomDataSet rows;
        xqel::Query(conn, std::string("SELECT rowid, ") + column + " FROM " + table, {}, rows);
        for (const auto& r : rows.Rows()) {
          if (r[1].IsNull()) continue;
          xqel::Execute(conn, std::string("UPDATE ") + table + " SET " + column + " = ? WHERE rowid = ?",
                        {cipher.EncodeDouble(r[1].AsFloat()), r[0]});
        }
      }
    }
  }

  // A request connection for in-process use by loaders and data sets.
  TxQELApplicationConnection& Connection() {
    connection_.Set_xQELSessionID("S1");
    return connection_;
  }

  // Units of a service's answer.
  std::map<std::string, std::string> Answer(const std::string& service,
                                            const std::vector<std::pair<std::string, std::string>>& units) {
    TxQELApplicationConnection answer;
    Call(service, Request(units), answer);
    std::map<std::string, std::string> out;
    for (const auto& [n, v] : answer.XML_Read_ApplicationUnits()) out[n] = v;
    if (answer.Get_ErrHas()) out["#error"] = answer.Get_Err().Text;
    return out;
  }

  TxQELApplicationConnection connection_;
};

}  // namespace xqel::test
