// Reads the configurator description that a catalog tree node carries in
// its BXH_ column (an XML text).
#pragma once

#include <string>
#include <string_view>

class TxQELFile;

struct TBxhInfo {
  std::string KNB, SC, UIStyle;
  // ";"-lists of the presets (names, values, types).
  std::string PresetNames, PresetValues, PresetTypes;
  // The name of the XML's root element in lower case (the configurator type).
  std::string RootName;
  // Set for an empty description when the settings ask for the list view of
  // the configurator (UseCamosListview = 1).
  bool UseListView = false;
};

// The root element name of the maker's online tool that a node may name.
inline constexpr const char* kBxhOnlineToolRoot = "jmw";

// True when the description names a configurator (a bxh root with KNB and
// SC, or the online tool). Unreadable XML is traced and gives empty values.
bool readBxh(const TxQELFile& settings, std::string_view xml, TBxhInfo& info);
