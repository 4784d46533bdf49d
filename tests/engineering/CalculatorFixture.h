// The sample catalog with the engineering calculators registered, and small
// readers of their answers.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engineering/calculators/Register.h"
#include "tests/catalog/SampleCatalog.h"

namespace xqel::test {

class EngineeringTest : public SampleCatalog {
 protected:
  void SetUp() override {
    SampleCatalog::SetUp();
    RegisterEngineeringCalculatorServices();
    KernelProfile()["sysPartNoSubsetID"] = "0";
  }
  using Units = std::vector<std::pair<std::string, std::string>>;
  // The units with one value replaced (or added).
  static Units With(Units units, const std::string& name, const std::string& value) {
    for (auto& [n, v] : units)
      if (n == name) {
        v = value;
        return units;
      }
    units.push_back({name, value});
    return units;
  }

  // Runs a service; the answer (which may carry an error) is loaded.
  std::unique_ptr<TxQELApplicationConnection> Run(const std::string& service, const Units& units,
                                                  const std::string& language = "ENGB") {
    auto answer = std::make_unique<TxQELApplicationConnection>();
    std::string text;
    RunServiceByName(service, Request(units, language), text);
    answer->TakeAnswer(text);
    lastText_ = text;
    return answer;
  }
  // The attributes of every element of that name below the application node.
  static std::vector<std::map<std::string, std::string>> Elements(const TxQELApplicationConnection& answer,
                                                                   const std::string& name) {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& n : answer.XML_Read_ApplicationDOMNodes(name)) {
      std::map<std::string, std::string> attrs;
      for (const auto& [k, v] : n.Attrs()) attrs[k] = v;
      out.push_back(std::move(attrs));
    }
    return out;
  }
  // The Value of every unit of that name, in order.
  static std::vector<std::string> UnitValues(const TxQELApplicationConnection& answer, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& n : answer.XML_Read_ApplicationDOMNodes(name)) out.push_back(n.Attr("Value"));
    return out;
  }
  std::string lastText_;
};

}  // namespace xqel::test
