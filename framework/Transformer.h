// Page templates: ".sxt" and ".xsl" files are both XSLT 1.0 style sheets, run
// by libxslt, compiled once per file and kept until the file changes.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;

class ExQELTemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TxQELSimpleXMLTransformer {
 public:
  // Folder of the templates (default: the installation's template folder).
  std::string TemplateFolder;
  // Template name relative to the folder ("xQELASPServer/xQELASPServer.sxt").
  std::string SimpleTemplateFileName;

  std::string TemplatePath() const;
  // Renders a document text or a parsed document. String parameters are
  // passed to the style sheet as they are (never evaluated as XPath).
  std::string XMLTransformed(std::string_view xmlText, const std::map<std::string, std::string>& params = {}) const;
  std::string Transform(_xmlDoc* doc, const std::map<std::string, std::string>& params = {}) const;
  // The media type the style sheet declares (text/html when it names none).
  std::string MediaType() const;
  // The text keys the template lists in <?xqel-texts ~A ~B?> (its own and
  // those of the templates it includes or imports): texts it shows that its
  // page's service does not write into the answer.
  std::vector<std::string> TextKeys() const;
};

namespace xqel {
void TemplateCacheClear();
}
