// The pre-selector compiler: turns the features, values, parts, nodes and
// knowledge rules of one pre-selector (one part-number subset, one language)
// into the JavaScript program that the pre-selector page runs. The text is
// fixed to the line: the page's script library relies on it.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TxQELCustomDataSet;

namespace xqel::preselect {

// Where the compiler reads its rows: one fill per data operation of
// QEL3DBPreSelV1. nodeIdList is sent with the node operations. A fill that
// fails throws.
class TPreSelSource {
 public:
  virtual ~TPreSelSource() = default;
  virtual void Fill(const std::string& operation, const std::string& nodeIdList, TxQELCustomDataSet& rows) = 0;
  // The configurator style of a node whose description the catalog cannot read.
  virtual std::string NodeStyle(const std::string& nodeId) { (void)nodeId; return {}; }
  // Reads the configurator description of a node (KNB, SC, GUI, presets, the
  // generic flag); false when it names no configurator.
  struct TBxh {
    std::string KNB, SC, GUI, PresetNames, PresetValues, PresetTypes;
    bool Generic = false;
  };
  virtual bool ReadBxh(const std::string& text, TBxh& bxh);
};

struct TCompileOptions {
  std::string psid;           // digits only
  bool trace = false;         // the "T" variant
  bool shortenFloats = true;
};

// The script: the UTF-8 byte order mark and one line per item, each ending
// with CR LF. Throws std::runtime_error with the failure text.
std::string CompilePreSelScript(TPreSelSource& source, const TCompileOptions& options);

// Pieces the compiler is made of, open for tests.
std::string NumberText(double v, bool shortenFloats);          // S(v)
std::string Base62(const std::string& psid);
std::string ListText(const std::vector<std::vector<long long>>& lists);
// A text for a JavaScript string in either quotes: backslash, both quotes,
// line breaks and "<" escaped.
std::string JsEscape(const std::string& s);
// The standard XML entities, a single quote as "&#39;".
std::string XmlEscape(const std::string& s);
// The slider order of value texts (fractions read as numbers).
bool SliderValueLess(const std::string& a, const std::string& b);

}  // namespace xqel::preselect
