// The sample catalog with the periphery's data services and pages registered.
#pragma once

#include "catalog/periphery/Register.h"
#include "pages/Register.h"
#include "pages/periphery/Register.h"
#include "tests/catalog/SampleCatalog.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {

// Base of the periphery page tests. A derived SetUp calls this one first, then adds settings with
// SampleSettings, and the tests ask services through Page.
class PeripheryPages : public SampleCatalog {
 protected:
  // The sample catalog comes first; the registrations then make the services known by the names
  // that Page uses.
  void SetUp() override {
    SampleCatalog::SetUp();
    RegisterCatalogPeripheryServices();
    RegisterPagesServices();
    RegisterPagesPeripheryServices();
  }
  // The sample's settings file of a service in this installation.
  void SampleSettings(const std::string& name) {
    inst_.WriteFile("settings/" + name + ".xml",
                    ReadFile(std::string(XQEL_SOURCE_DIR) + "/sample/install/settings/" + name + ".xml"));
    // Settings read earlier stay cached, so without this the new file might not be seen.
    xqel::SettingsCacheClear();
  }
  // Runs a service by name and parses its answer. An error in the answer fails the test but does
  // not stop it; the caller still gets the object.
  std::unique_ptr<TxQELApplicationConnection> Page(const std::string& service,
                                                   const std::vector<std::pair<std::string, std::string>>& units,
                                                   const std::string& language = "ENGB",
                                                   const std::string& runtimeMode = "Offline") {
    auto answer = std::make_unique<TxQELApplicationConnection>();
    std::string text;
    RunServiceByName(service, Request(units, language, runtimeMode), text);
    lastText_ = text;
    answer->TakeAnswer(text);
    EXPECT_FALSE(answer->Get_ErrHas()) << answer->Get_Err().Text;
    return answer;
  }
  // Raw answer of the last Page call, for checks on text that the parsed units do not show.
  std::string lastText_;
};

// Splits the tab-separated text file back into rows of fields, as a
// spreadsheet program reads it (quoted fields, doubled quotes inside).
inline std::vector<std::vector<std::string>> ParseTabText(std::string text) {
  // The byte order mark would otherwise become part of the first field.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (quoted) {
      // Inside quotes a doubled quote is one character: "a""b" gives a"b. This test must precede
      // the one for a closing quote.
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        field += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == '\t') {
      row.push_back(field);
      // Only CR LF ends a row; a lone CR or LF falls through and stays in the field.
      field.clear();
    } else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
      ++i;
    } else {
      field += ch;
    }
  }
  // A row is stored only at its CR LF, so text after the last one shows up here as leftovers.
  EXPECT_TRUE(row.empty() && field.empty()) << "the last line ends with CR LF";
  return rows;
}

}  // namespace xqel::test
