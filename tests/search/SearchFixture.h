// Small engines written to a throw-away folder for the engine tests.
#pragma once

#include <filesystem>
#include <string>

#include "search/IndexWriter.h"
#include "search/QueryEngine.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {

// A config.xml with one index "ix" (weight W), the data sources a (weight
// 100) and b (weight 50), and the groups G (both), GA (a only).
inline std::string SmallConfig(const std::string& indexAttrs = R"(weight="1" wildcard_search="1" substring_search="1")",
                               const std::string& tf = "1", const std::string& idf = "1") {
  return R"(<?xml version="1.0"?><qel3search>
  <weights><weight name="a" value="100"/><weight name="b" value="50"/></weights>
  <indexes><index name="ix" )" + indexAttrs + R"(>
    <substring_search_weights exact="1" bos="1/2" bos_delim="3/4" eos="1/5" eos_delim="1/3"/>
    <tf_factors value=")" + tf + R"("/><idf_factors value=")" + idf + R"("/></index></indexes>
  <groups><group name="G" weight="1"><datasource name="a" enabled="1"/><datasource name="b" enabled="1"/></group>
    <group name="GA" weight="1"><datasource name="a" enabled="1"/><datasource name="b" enabled="0"/></group></groups>
</qel3search>)";
}

// Writes the engine of w and the config into inst's fti folder; returns the root.
inline std::string WriteEngine(const TempInstallation& inst, const search::TEngineWriter& w,
                               const std::string& config = SmallConfig()) {
  std::string root = inst.Path("data/fti");
  std::filesystem::create_directories(root + "/data");
  inst.WriteFile("data/fti/config/config.xml", config);
  w.Write(root + "/data");
  return root;
}

// The plain index layout of the tests: blanks end tokens, a hyphen inside a
// word is a delimiter character, no stemming.
inline search::TIndexLayout PlainLayout(const std::string& language = {}) {
  return {"ix", language, u"-", u"  ", {"a", "b"}};
}

}  // namespace xqel::test
