#include "framework/Transformer.h"

#include <libexslt/exslt.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/xsltutils.h>
#include <libxml/xpathInternals.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "framework/Folders.h"
#include "framework/HtmlWriter.h"
#include "framework/RequestScope.h"
#include "framework/Xml.h"

namespace {

struct Compiled {
  struct timespec mtime {};
  off_t size = -1;
  std::shared_ptr<xsltStylesheet> sheet;
  // The keys the template and those it includes or imports list in
  // <?xqel-texts ~A ~B?>.
  std::shared_ptr<const std::vector<std::string>> textKeys;
};

std::mutex g_mutex;
std::map<std::string, Compiled> g_cache;

// Templates take their fixed texts from the answer: the XMLString elements of
// its application node, by Name (the first of a name counts). The function
// text(key) of this namespace answers the Value, else the key itself. An
// xsl:key over those elements costs a walk of the answer and an evaluation
// per element at every page, more than all its look-ups: the table is made
// in one pass, at a page's first look-up, from the answer whatever the
// context node (a page that reworks its own output looks up from there too).
constexpr const char* kPageFunctions = "urn:xqel:page:1";

struct TAnswerTexts {
  xmlDocPtr answer = nullptr;
  bool made = false;
  std::unordered_map<std::string, std::string> byName;

  void Make() {
    made = true;
    xmlNodePtr root = answer ? xmlDocGetRootElement(answer) : nullptr;
    for (xmlNodePtr app = root ? root->children : nullptr; app; app = app->next) {
      if (app->type != XML_ELEMENT_NODE || !xmlStrEqual(app->name, BAD_CAST "ApplicationParameter")) continue;
      for (xmlNodePtr n = app->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE || n->ns || !xmlStrEqual(n->name, BAD_CAST "XMLString")) continue;
        xmlChar* name = xmlGetNoNsProp(n, BAD_CAST "Name");
        if (!name) continue;
        xmlChar* value = xmlGetNoNsProp(n, BAD_CAST "Value");
        byName.try_emplace(reinterpret_cast<const char*>(name),
                           value ? reinterpret_cast<const char*>(value) : std::string());
        xmlFree(name);
        if (value) xmlFree(value);
      }
      break;
    }
  }
};

void TextFunction(xmlXPathParserContextPtr ctxt, int nargs) {
  if (nargs != 1) {
    xmlXPathSetArityError(ctxt);
    return;
  }
  xmlChar* key = xmlXPathPopString(ctxt);
  if (xmlXPathCheckError(ctxt) || !key) {
    if (key) xmlFree(key);
    return;
  }
  xsltTransformContextPtr transform = xsltXPathGetTransformContext(ctxt);
  auto* texts = transform ? static_cast<TAnswerTexts*>(transform->_private) : nullptr;
  if (texts && !texts->made) texts->Make();
  if (texts) {
    auto it = texts->byName.find(reinterpret_cast<const char*>(key));
    if (it != texts->byName.end()) {
      xmlFree(key);
      xmlXPathReturnString(ctxt, xmlStrdup(BAD_CAST it->second.c_str()));
      return;
    }
  }
  xmlXPathReturnString(ctxt, key);
}

xsltSecurityPrefsPtr Security() {
  static xsltSecurityPrefsPtr prefs = [] {
    xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
    // Templates render pages: they never write files or reach the network.
    xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    return p;
  }();
  return prefs;
}

// The keys a template lists in its top-level <?xqel-texts ~A ~B?>, and those
// of the templates it includes or imports (each file once), in file order.
void DeclaredTextKeys(const std::string& path, std::set<std::string>& seen, std::vector<std::string>& keys) {
  if (!seen.insert(path).second) return;
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  for (xmlNodePtr n = root ? root->children : nullptr; n; n = n->next) {
    if (n->type == XML_PI_NODE && xmlStrEqual(n->name, BAD_CAST "xqel-texts") && n->content) {
      std::istringstream words(reinterpret_cast<const char*>(n->content));
      for (std::string key; words >> key;)
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    } else if (n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, XSLT_NAMESPACE) &&
               (xmlStrEqual(n->name, BAD_CAST "include") || xmlStrEqual(n->name, BAD_CAST "import"))) {
      xmlChar* href = xmlGetProp(n, BAD_CAST "href");
      if (!href) continue;
      const std::string h = reinterpret_cast<const char*>(href);
      xmlFree(href);
      // libxslt loads only relative file names here (no network).
      if (!h.empty() && h[0] != '/' && h.find(':') == std::string::npos)
        DeclaredTextKeys((std::filesystem::path(path).parent_path() / h).lexically_normal().string(), seen, keys);
    }
  }
  xmlFreeDoc(doc);
}

Compiled Load(const std::string& path) {
  struct stat st {};
  if (!xqel::RequestStat(path, st)) throw ExQELTemplateError("page template not found: " + path);
  std::lock_guard lock(g_mutex);
  // Templates may turn a result tree fragment into nodes (exsl:node-set) and
  // escape a value for an address (str:encode-uri); the other EXSLT modules
  // stay unregistered.
  static const bool registered = (exsltCommonRegister(), exsltStrRegister(), true);
  (void)registered;
  auto it = g_cache.find(path);
  if (it != g_cache.end() && it->second.size == st.st_size && it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
      it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return it->second;
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) throw ExQELTemplateError("page template unreadable: " + path);
  xsltStylesheetPtr sheet = xsltParseStylesheetDoc(doc);
  if (!sheet) {
    xmlFreeDoc(doc);
    throw ExQELTemplateError("page template invalid: " + path);
  }
  Compiled c;
  c.mtime = st.st_mtim;
  c.size = st.st_size;
  c.sheet = std::shared_ptr<xsltStylesheet>(sheet, xsltFreeStylesheet);
  auto keys = std::make_shared<std::vector<std::string>>();
  std::set<std::string> seen;
  DeclaredTextKeys(path, seen, *keys);
  c.textKeys = std::move(keys);
  g_cache[path] = c;
  return c;
}

// An XPath string literal for any text (concat() when it holds both quotes).
std::string Literal(const std::string& s) {
  if (s.find('\'') == std::string::npos) return "'" + s + "'";
  if (s.find('"') == std::string::npos) return "\"" + s + "\"";
  std::string out = "concat(";
  std::size_t start = 0;
  for (;;) {
    std::size_t q = s.find('\'', start);
    out += "'" + s.substr(start, q == std::string::npos ? std::string::npos : q - start) + "'";
    if (q == std::string::npos) break;
    out += ",\"'\",";
    start = q + 1;
  }
  return out + ")";
}

// A result saved by the HTML output method in UTF-8 is written by our own
// HTML writer; everything else, and any tree it declines, by libxslt.
bool SaveAsHtml(xsltStylesheetPtr sheet, xmlDocPtr result, std::string& out) {
  // Each output setting comes from the first stylesheet in import order that sets it.
  const xmlChar* method = nullptr;
  const xmlChar* encoding = nullptr;
  int indent = -1;
  for (xsltStylesheetPtr st = sheet; st; st = xsltNextImport(st)) {
    if (!method) method = st->method;
    if (!encoding) encoding = st->encoding;
    if (indent == -1) indent = st->indent;
  }
  const bool html = method ? xmlStrEqual(method, BAD_CAST "html") && !sheet->methodURI
                           : result->type == XML_HTML_DOCUMENT_NODE;
  if (!html || (encoding && xmlStrcasecmp(encoding, BAD_CAST "UTF-8") != 0)) return false;
  if (!result->children || (result->children->type == XML_DTD_NODE && !result->children->next)) {
    out.clear();
    return true;
  }
  htmlSetMetaEncoding(result, encoding ? encoding : BAD_CAST "UTF-8");
  out.clear();
  out.reserve(16384);
  return xqel::html::WriteDocument(result, indent != 0, out);
}

}  // namespace

std::string TxQELSimpleXMLTransformer::TemplatePath() const {
  std::string folder = TemplateFolder.empty() ? xQELGetApplicationsSXTDir() : TemplateFolder;
  return xqel::ResolveCaseInsensitive(xqel::JoinPath(folder, SimpleTemplateFileName));
}

std::string TxQELSimpleXMLTransformer::XMLTransformed(std::string_view xmlText,
                                                      const std::map<std::string, std::string>& params) const {
  std::string error;
  auto doc = xqel::xml::Parse(xmlText, &error);
  if (!doc) throw ExQELTemplateError("document to render is unreadable: " + error);
  return Transform(doc.get(), params);
}

std::string TxQELSimpleXMLTransformer::Transform(_xmlDoc* doc, const std::map<std::string, std::string>& params) const {
  auto sheet = Load(TemplatePath()).sheet;
  std::vector<std::string> storage;
  std::vector<const char*> args;
  for (const auto& [k, v] : params) {
    storage.push_back(k);
    storage.push_back(Literal(v));
  }
  for (const auto& s : storage) args.push_back(s.c_str());
  args.push_back(nullptr);
  xsltTransformContextPtr ctxt = xsltNewTransformContext(sheet.get(), doc);
  if (!ctxt) throw ExQELTemplateError("cannot render with " + SimpleTemplateFileName);
  xsltSetCtxtSecurityPrefs(Security(), ctxt);
  TAnswerTexts texts;
  texts.answer = doc;
  ctxt->_private = &texts;
  xsltRegisterExtFunction(ctxt, BAD_CAST "text", BAD_CAST kPageFunctions, TextFunction);
  xmlDocPtr result = xsltApplyStylesheetUser(sheet.get(), doc, args.data(), nullptr, nullptr, ctxt);
  bool failed = ctxt->state != XSLT_STATE_OK;
  xsltFreeTransformContext(ctxt);
  if (!result || failed) {
    if (result) xmlFreeDoc(result);
    throw ExQELTemplateError("rendering with " + SimpleTemplateFileName + " failed");
  }
  std::string html;
  if (SaveAsHtml(sheet.get(), result, html)) {
    xmlFreeDoc(result);
    return html;
  }
  xmlChar* mem = nullptr;
  int len = 0;
  xsltSaveResultToString(&mem, &len, result, sheet.get());
  std::string out = mem ? std::string(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(len)) : std::string();
  if (mem) xmlFree(mem);
  xmlFreeDoc(result);
  return out;
}

std::vector<std::string> TxQELSimpleXMLTransformer::TextKeys() const {
  auto keys = Load(TemplatePath()).textKeys;
  return keys ? *keys : std::vector<std::string>();
}

std::string TxQELSimpleXMLTransformer::MediaType() const {
  auto sheet = Load(TemplatePath()).sheet;
  if (sheet->mediaType) return reinterpret_cast<const char*>(sheet->mediaType);
  if (sheet->method && std::string(reinterpret_cast<const char*>(sheet->method)) == "xml") return "text/xml";
  if (sheet->method && std::string(reinterpret_cast<const char*>(sheet->method)) == "text") return "text/plain";
  return "text/html";
}

namespace xqel {
void TemplateCacheClear() {
  std::lock_guard lock(g_mutex);
  g_cache.clear();
}
}  // namespace xqel
