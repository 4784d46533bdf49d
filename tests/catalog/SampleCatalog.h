// A throw-away installation with the sample catalog built from the SQL
// sources of the source tree and the program's own texts, the dispatcher
// installed, the catalog and page services registered, and a small stand-in
// kernel whose profile values and session variables the tests set.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalog/Register.h"
#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "server/dispatch/Dispatcher.h"
#include "tests/support/TestSupport.h"
#include "tests/support/BuildPaths.h"

#ifndef XQEL_SOURCE_DIR
#error "XQEL_SOURCE_DIR must name the source tree"
#endif

namespace xqel::test {

// Profile values and session variables the stand-in kernel answers; names
// it does not hold answer their defaults.
inline std::map<std::string, std::string>& KernelProfile() {
  static std::map<std::string, std::string> values;
  return values;
}
inline std::map<std::string, std::string>& KernelSession() {
  static std::map<std::string, std::string> values;
  return values;
}

inline void StandInKernel(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  std::string command = c.XML_Read_ApplicationUnitWStr("GlobalServiceRequest");
  bool profile = command == "GetProfileValues";
  bool session = command == "GetSessionVarValues";
  TxQELApplicationConnection out;
  if (profile || session) {
    std::string prefix = profile ? "Profile" : "SessionVar";
    std::string sep = c.XML_Read_ApplicationUnitWStr(prefix + "Separator");
    auto names = Split(c.XML_Read_ApplicationUnitWStr(prefix + "Keys"), sep);
    auto defaults = Split(c.XML_Read_ApplicationUnitWStr(prefix + "Defaults"), sep);
    const auto& store = profile ? KernelProfile() : KernelSession();
    std::vector<std::string> values;
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto it = store.find(names[i]);
      values.push_back(it != store.end() ? it->second : i < defaults.size() ? defaults[i] : std::string());
    }
    out.XML_Write_ApplicationUnitWStr(prefix + "Values", Join(values, sep));
    if (profile) out.XML_Write_ApplicationUnitInt("ProfileErrCode", 0);
  }
  answer = out.XML_Write_AsWideString();
}

// Reads the SQL files of a sample database (a file or a folder of files).
inline std::string SampleSql(const std::string& alias) {
  namespace fs = std::filesystem;
  fs::path base = fs::path(XQEL_SOURCE_DIR) / "sample" / "sql";
  std::string sql;
  if (fs::is_directory(base / alias)) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(base / alias))
      if (e.path().extension() == ".sql") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) sql += ReadFile(f.string()) + "\n";
  } else {
    sql = ReadFile((base / (alias + ".sql")).string());
  }
  return sql;
}

class SampleCatalog : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* alias : {"QEL3Run", "QEL3UserGroups"}) {
      std::string path = inst_.Path(std::string("data/tables/ado/") + alias + ".sqlite");
      xqel::AliasSet(alias, path);
      TxQELDataConnection conn(alias);
      xqel::ExecuteScript(conn, SampleSql(alias));
    }
    xqel::InstallDispatcher();
    RegisterCatalogServices();
    xqel::RegisterServiceEntry("QEL3KernelV1", &StandInKernel);
    KernelProfile().clear();
    KernelSession().clear();
  }
  void TearDown() override {
    xqel::RemoveDispatcher();
    xQELADODisconnectThread();
    xqel::AliasClear();
    KernelProfile().clear();
    KernelSession().clear();
  }

  // The catalog database (writable here, so that a test can add rows).
  TxQELDataConnection Catalog() const { return TxQELDataConnection("QEL3Run"); }

  static std::string Request(const std::vector<std::pair<std::string, std::string>>& units,
                             const std::string& language = "DE", const std::string& runtimeMode = "Offline") {
    TxQELApplicationConnection c;
    c.Set_xQELLanguage(language);
    c.Set_xQELRuntimeModus(runtimeMode);
    c.Set_xQELSessionID("S1");
    for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
    return c.XML_Write_AsWideString();
  }

  // Runs a service by name; the answer is loaded into the connection.
  static void Call(const std::string& service, const std::string& request, TxQELApplicationConnection& answer) {
    std::string text;
    RunServiceByName(service, request, text);
    answer.TakeAnswer(text);
    ASSERT_TRUE(answer.InputDocument()) << text;
  }

  // The rows of a database service's answer: one map of field -> text per row.
  static std::vector<std::map<std::string, std::string>> Rows(const TxQELApplicationConnection& answer) {
    std::vector<std::map<std::string, std::string>> rows;
    for (const auto& r : answer.XML_Read_ApplicationDOMNodes("xQELDocument/xQELDataset/root/dataroot/aDataSet")) {
      std::map<std::string, std::string> row;
      for (const auto& f : r.Children()) row[f.Name()] = f.Text();
      rows.push_back(std::move(row));
    }
    return rows;
  }

  static std::vector<std::string> Column(const std::vector<std::map<std::string, std::string>>& rows,
                                         const std::string& field) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
      auto it = r.find(field);
      out.push_back(it == r.end() ? std::string() : it->second);
    }
    return out;
  }

  TempInstallation inst_;
};

}  // namespace xqel::test
