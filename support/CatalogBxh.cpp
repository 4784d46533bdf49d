/*
 * Turns a tree node's configurator XML into a TBxhInfo: the root element decides which attributes
 * are read, and its preset children are appended to the lists. Empty text bypasses the parser and
 * can only yield the configured list view values. The output is reset first, so nothing from an
 * earlier call survives.
 */
#include "support/CatalogBxh.h"

#include "framework/Settings.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"

namespace {
void AppendItem(std::string& list, const std::string& item) {
  if (!list.empty()) list += ";";
  list += item;
}
}  // namespace

// A false result does not mean that info is empty: a link root still hands over its url preset,
// and a bxh root without sc keeps its knb.
bool readBxh(const TxQELFile& settings, std::string_view xml, TBxhInfo& info) {
  info = TBxhInfo();
  if (xml.empty()) {
    if (xqel::Trim(settings.ReadSimple("UseCamosListview")) == "1") {
      info.KNB = settings.ReadSimple("KNB");
      info.SC = settings.ReadSimple("SC");
      info.UIStyle = settings.ReadSimple("UIStyle");
      info.UseListView = true;
    }
    return false;
  }
  std::string error;
  auto doc = xqel::xml::Parse(xml, &error);
  if (!doc) {
    xQELDS("Error QEL3Utils.readBxh: " + error, 3);
    return false;
  }
  xqel::xml::Node root = xqel::xml::Root(doc.get());
  // Lower case lets "BXH" or "Link" match the comparisons below.
  info.RootName = xqel::AsciiLower(root.LocalName());
  bool result = false;
  if (info.RootName == "bxh") {
    info.KNB = root.Attr("knb");
    info.SC = root.Attr("sc");
    info.UIStyle = root.Attr("ui");
    result = !info.KNB.empty() && !info.SC.empty();
  } else if (info.RootName == "link") {
    info.PresetNames = "url";
    info.PresetValues = root.Attr("url");
  } else if (info.RootName == kBxhOnlineToolRoot) {
    info.KNB = root.Attr("id");
    info.SC = info.UIStyle = kBxhOnlineToolRoot;
    result = true;
  }
  for (const auto& preset : root.Children("preset")) {
    if (xqel::Trim(preset.Attr("name")).empty()) continue;
    AppendItem(info.PresetNames, preset.Attr("name"));
    AppendItem(info.PresetValues, preset.Attr("value"));
    AppendItem(info.PresetTypes, preset.Attr("type"));
  }
  return result;
}
