// Stand-in services for the support library's tests: a kernel that answers
// profile values from a table, and a feature-units database service that
// fills the caller's data set from fixture rows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"

namespace xqel::test {

// A static local in an inline function is one object for the whole program, so a test that fills
// this map reaches the same table that FakeKernel reads. The values outlive a single test, which
// is why the fixture's UseRows clears them.
inline std::map<std::string, std::string>& ProfileValues() {
  static std::map<std::string, std::string> values;
  return values;
}
inline int& ProfileReads() {
  static int n = 0;
  return n;
}

class FakeKernel : public TxQELService {
 public:
  // Answers two forms of the same question: GetProfileValuesList takes keys and defaults as lists,
  // GetProfileValues takes them as one text parted by ProfileSeparator. Either form counts as one
  // read, however many keys it asks for. Any other command returns without an answer and without
  // being counted.
  void Execute(TxQELApplicationConnection& c) override {
    std::string command = c.XML_Read_ApplicationUnitWStr("GlobalServiceRequest");
    if (command == "GetProfileValuesList") {
      ++ProfileReads();
      auto names = c.XML_Read_ApplicationUnitWStrL("ProfileKeys");
      auto defaults = c.XML_Read_ApplicationUnitWStrL("ProfileDefaults");
      std::vector<std::string> values;
      for (std::size_t i = 0; i < names.size(); ++i) {
        auto it = ProfileValues().find(names[i]);
        // A value set by the test wins, then the default at the same index, then an empty text.
        // The answer therefore has exactly one value per key, even when fewer defaults than keys
        // were sent.
        values.push_back(it != ProfileValues().end() ? it->second : i < defaults.size() ? defaults[i] : "");
      }
      c.XML_Write_ApplicationUnitWStrL("ProfileValues", values);
      return;
    }
    if (command != "GetProfileValues") return;
    ++ProfileReads();
    std::string sep = c.XML_Read_ApplicationUnitWStr("ProfileSeparator");
    auto names = Split(c.XML_Read_ApplicationUnitWStr("ProfileKeys"), sep);
    auto defaults = Split(c.XML_Read_ApplicationUnitWStr("ProfileDefaults"), sep);
    std::vector<std::string> values;
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto it = ProfileValues().find(names[i]);
      values.push_back(it != ProfileValues().end() ? it->second : i < defaults.size() ? defaults[i] : "");
    }
    c.XML_Write_ApplicationUnitWStr("ProfileValues", Join(values, sep));
  }
};

// Rows of X_FEATUREUNITS: UNITID, DIMENSION, UNITTXT, UNITSI, NUMERATOR,
// DENOMINATOR, EXPONENT, ADDITIONCONSTANT.
struct FeatureUnitRow {
  // The rows hold bare pointers, so the texts must outlive the table, as string literals do.
  const char* id;
  const char* dimension;
  const char* text;
  const char* si;
  // With the tests' rows a value becomes SI as value * numerator / denominator * 10^exponent +
  // constant: 3 hK (1, 1, 2, -50) gives 250 K.
  long long numerator, denominator, exponent;
  double constant;
};

inline std::vector<FeatureUnitRow>& FeatureUnitRows() {
  static std::vector<FeatureUnitRow> rows;
  return rows;
}
inline int& FeatureUnitLoads() {
  static int n = 0;
  return n;
}
inline std::string& LastMDBExternal() {
  static std::string s;
  return s;
}

class FakeFeatureUnits : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    // Counted before the target is looked at, so a request without a data set counts as a load
    // too.
    ++FeatureUnitLoads();
    LastMDBExternal() = c.XML_Read_ApplicationUnitWStr("MDBExternal");
    // The request carries the address of the caller's data set as text. This works only because
    // caller and service run in one process.
    TxQELDataSet* target = JStrToPointer(c.XML_Read_ApplicationUnitWStr("DBServiceRequest"));
    if (!target) return;
    target->DefineFields({"UNITID", "DIMENSION", "UNITTXT", "UNITSI", "NUMERATOR", "DENOMINATOR", "EXPONENT",
                          "ADDITIONCONSTANT"});
    for (const auto& r : FeatureUnitRows())
      target->AppendRow({r.id, r.dimension, r.text, r.si, r.numerator, r.denominator, r.exponent, r.constant});
    target->SetActive(true);
  }
};

inline void FakeKernelEntry(const std::string& request, std::string& answer) {
  XML_Execute_System<FakeKernel>("QEL3KernelV1", request, answer);
}
inline void FakeFeatureUnitsEntry(const std::string& request, std::string& answer) {
  XML_Execute_System<FakeFeatureUnits>("QEL3DBFeatureUnitsV1", request, answer);
}

// A calling service with its own connection in the given runtime mode.
class Caller : public TxQELService {
 public:
  explicit Caller(const std::string& name = "QEL3WebTestV1", const std::string& mode = kRuntimeOffline) {
    Attach(name, std::make_unique<TxQELCustomDataModule>(name));
    DataModule().xQELApplicationConnection.Set_xQELRuntimeModus(mode);
    DataModule().xQELApplicationConnection.Set_xQELProfileIDs("1");
  }
  void Execute(TxQELApplicationConnection&) override {}
};

}  // namespace xqel::test
