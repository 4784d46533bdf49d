/*
 * Reads the logic file once, at construction, and then answers lookups by type, section and item
 * name. Load fills TypeNodes and TypeNames side by side, so one index serves both, and it keeps
 * Document in the object because the nodes come from it. The lookups ignore case, and the first
 * match wins.
 */
#include "sizing/data/DimvaloXMLUtils.h"

#include <fstream>
#include <sstream>

#include "framework/Folders.h"
#include "framework/Text.h"

DVXMLConfig::DVXMLConfig() {
  std::string dir = xQELGetApplicationsBinDir();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  FileName = dir + "DimvaloLogic.xQEL";
  Load();
}

DVXMLConfig::DVXMLConfig(const std::string& fileName) : FileName(fileName) { Load(); }

void DVXMLConfig::Load() {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  Document = xqel::xml::Parse(text.str());
  if (!Document) return;
  xqel::xml::Node root = xqel::xml::Root(Document.get());
  if (!root) return;
  for (auto child = root.FirstChildElement(); child; child = child.NextSiblingElement()) {
    // This element name must match exactly, unlike the names in the lookups, and reading stops
    // after the first such element.
    if (child.Name() != "DimvaloConfigS") continue;
    for (auto type = child.FirstChildElement(); type; type = type.NextSiblingElement()) {
      TypeNodes.push_back(type);
      TypeNames.push_back(type.Attr("type"));
    }
    break;
  }
  Count = static_cast<int>(TypeNodes.size());
}

int DVXMLConfig::IndexOfType(std::string_view typeName) const {
  for (std::size_t i = 0; i < TypeNames.size(); ++i)
    if (xqel::Utf8Upper(TypeNames[i]) == xqel::Utf8Upper(typeName)) return static_cast<int>(i);
  return -1;
}

xqel::xml::Node DVXMLConfig::TypeNode(std::string_view typeName) const {
  int i = IndexOfType(typeName);
  return i < 0 ? xqel::xml::Node() : TypeNodes[static_cast<std::size_t>(i)];
}

int DVXMLConfig::IndexOfSection(std::string_view sectionName, const xqel::xml::Node& typeNode) const {
  if (!typeNode) return -1;
  int i = 0;
  for (auto s = typeNode.FirstChildElement(); s; s = s.NextSiblingElement(), ++i)
    if (xqel::Utf8Upper(s.Name()) == xqel::Utf8Upper(sectionName)) return i;
  return -1;
}

std::string DVXMLConfig::GetItem(std::string_view itemKey, std::string_view typeName,
                                 std::string_view sectionName) const {
  xqel::xml::Node type = TypeNode(typeName);
  int index = IndexOfSection(sectionName, type);
  // An unknown type yields an empty node, for which IndexOfSection returns -1, so this one test
  // covers a missing type and a missing section.
  if (index < 0) return {};
  auto section = type.FirstChildElement();
  // Steps over the same child elements IndexOfSection counted, so the section is known to exist.
  for (int i = 0; i < index; ++i) section = section.NextSiblingElement();
  for (auto item = section.FirstChildElement(); item; item = item.NextSiblingElement())
    if (xqel::Utf8Upper(item.Attr("Name")) == xqel::Utf8Upper(itemKey)) return item.Text();
  return {};
}
