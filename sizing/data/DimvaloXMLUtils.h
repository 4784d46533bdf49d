// DVXMLConfig: the logic file DimvaloLogic.xQEL of the applications bin
// directory, which names per drive kind the services and page templates the
// dispatching sizing services forward to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/Xml.h"

class DVXMLConfig {
 public:
  // Loads the file of the applications bin directory; a missing or bad file
  // leaves Count 0 and every lookup empty.
  DVXMLConfig();
  // Loads another file (tests, tools).
  explicit DVXMLConfig(const std::string& fileName);

  std::string FileName;
  std::vector<std::string> TypeNames;
  int Count = 0;

  int IndexOfType(std::string_view typeName) const;
  xqel::xml::Node TypeNode(std::string_view typeName) const;
  int IndexOfSection(std::string_view sectionName, const xqel::xml::Node& typeNode) const;
  std::string GetItem(std::string_view itemKey, std::string_view typeName, std::string_view sectionName) const;

 private:
  void Load();
  xqel::xml::DocPtr Document;
  std::vector<xqel::xml::Node> TypeNodes;
};
