/*
 * Rewrites request URLs below "/xqel/" through rule sets read from an XML file. The first
 * RewriteURL call loads the rules and two product lists under a lock; after that the sets are only
 * read, and each rule guards its own match state. A URL is cut into document and query, some
 * documents take a fixed path, and the others run through the sets in file order until one set has
 * a matching rule. The template expander builds the new text from the captured groups, and the
 * product lists are filled in last.
 */
#include "server/http/UrlRewrite.h"

// Must stand before pcre2.h, which uses it to map the generic pcre2 names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "framework/Folders.h"
#include "framework/Text.h"
#include "framework/Xml.h"

namespace {

// A hostile URL against a backtracking pattern costs bounded work: a match
// that runs into the limit counts as no match.
constexpr uint32_t kMatchLimit = 1000000;

// ok tells only whether the file could be opened, so an empty file gives ok with an empty text.
std::string ReadWholeFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

// One compiled pattern with its template. The match data is allocated once and overwritten by each
// match, hence the lock, which must be held until the groups are copied out.
struct TxQELUrlRewriteEngine::Rule {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  pcre2_match_context* context = nullptr;
  std::string templ;
  bool last = false;
  std::mutex lock;  // one expression is never used by two threads at once

  ~Rule() {
    if (match) pcre2_match_data_free(match);
    if (context) pcre2_match_context_free(context);
    if (code) pcre2_code_free(code);
  }

  // On a match, text becomes the expanded template.
  bool Apply(std::string& text) {
    std::lock_guard guard(lock);
    int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match, context);
    // Negative covers both no match and errors such as the match limit; text then stays as it was.
    if (rc < 0) return false;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(match);
    uint32_t pairs = pcre2_get_ovector_count(match);
    std::vector<std::string> groups(pairs);
    // A group that took no part stays empty. The end may lie before the start when a pattern uses
    // \K in a lookahead, and substr would then get a huge length.
    for (uint32_t i = 0; i < pairs; ++i)
      if (ov[2 * i] != PCRE2_UNSET && ov[2 * i + 1] >= ov[2 * i])
        groups[i] = text.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
    // The pattern may match anywhere, but the whole text is replaced, not just the matched part:
    // what the template does not name is lost.
    text = xQELExpandTemplate(templ, groups);
    return true;
  }
};

// Rules that share a path condition, kept in file order. The path is compared case-sensitively
// with the document alone, without "/xqel/" and without the query.
struct TxQELUrlRewriteEngine::RuleSet {
  enum Kind { kEquals, kStartsWith, kAlways } kind = kAlways;
  std::string path;
  bool replaceNewProducts = false;
  bool replaceCoreProducts = false;
  std::vector<std::unique_ptr<Rule>> rules;

  bool Applies(const std::string& document) const {
    switch (kind) {
      case kEquals: return document == path;
      case kStartsWith: return document.compare(0, path.size(), path) == 0;
      default: return true;
    }
  }
};

TxQELUrlRewriteEngine::TxQELUrlRewriteEngine() = default;
TxQELUrlRewriteEngine::~TxQELUrlRewriteEngine() = default;

// Works only before the first load, since InitializeRewriteEngine returns at once afterwards. An
// empty name selects the default file.
void TxQELUrlRewriteEngine::SetFiles(std::string rulesFile, std::string newProductsFile,
                                     std::string coreProductsFile) {
  std::lock_guard lock(initLock_);
  rulesFile_ = std::move(rulesFile);
  newProductsFile_ = std::move(newProductsFile);
  coreProductsFile_ = std::move(coreProductsFile);
}

std::size_t TxQELUrlRewriteEngine::RuleSetCount() const { return initialized_ ? sets_.size() : 0; }

void TxQELUrlRewriteEngine::InitializeRewriteEngine() {
  // Threads that arrive during the load wait here and then see the flag. MarkDone is destroyed
  // before this lock, so the flag is set while the lock is still held.
  std::lock_guard lock(initLock_);
  if (initialized_) return;
  // Whatever happens below, the engine counts as initialised: a failed load
  // is not tried again and the sets read so far stay in use.
  struct MarkDone {
    std::atomic<bool>& flag;
    ~MarkDone() { flag = true; }
  } done{initialized_};

  std::string bin = xQELGetApplicationsBinDir();
  std::string rules = rulesFile_.empty() ? xqel::JoinPath(bin, "data/tables/xQELUrlRewriteRules.xml") : rulesFile_;
  // A product list that cannot be opened just becomes empty, whereas a missing rules file throws.
  newProducts_ = xQELReadProductList(newProductsFile_.empty() ? xqel::JoinPath(bin, "data/misc/NewProducts.txt")
                                                              : newProductsFile_);
  coreProducts_ = xQELReadProductList(coreProductsFile_.empty() ? xqel::JoinPath(bin, "data/misc/CoreProducts.txt")
                                                                : coreProductsFile_);

  rules = xqel::ResolveCaseInsensitive(xqel::NormalizeSeparators(rules));
  if (!JFileExists(rules))
    throw std::runtime_error("xQELUrlRewriteEngine.Initialize: Rewrite rules file not found: " + rules);
  bool ok = false;
  std::string text = ReadWholeFile(rules, ok);
  xqel::xml::DocPtr doc = ok ? xqel::xml::Parse(text) : nullptr;
  if (!doc) throw std::runtime_error("xQELUrlRewriteEngine.Initialize: Error loading rewrite rules file " + rules);

  for (const auto& setNode : xqel::xml::SelectNodes(doc.get(), "/xQELUrlRewrite/RewriteRuleSet")) {
    auto set = std::make_unique<RuleSet>();
    // PathEquals wins when both attributes are given; with neither, the set applies to every
    // document.
    if (std::string eq = setNode.Attr("PathEquals"); !eq.empty()) {
      set->kind = RuleSet::kEquals;
      set->path = eq;
    } else if (std::string sw = setNode.Attr("PathStartsWith"); !sw.empty()) {
      set->kind = RuleSet::kStartsWith;
      set->path = sw;
    }
    set->replaceNewProducts = setNode.Attr("ReplaceNewProducts") == "1";
    set->replaceCoreProducts = setNode.Attr("ReplaceCoreProducts") == "1";
    RuleSet& current = *set;
    // Stored before its rules are read: if a pattern fails to compile, the set stays in use with
    // the rules before it.
    sets_.push_back(std::move(set));
    for (const auto& ruleNode : setNode.Children("RewriteRule")) {
      auto rule = std::make_unique<Rule>();
      std::string pattern = ruleNode.Attr("Pattern");
      int err = 0;
      PCRE2_SIZE offset = 0;
      rule->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                 PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOTALL, &err, &offset, nullptr);
      if (!rule->code) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(err, msg, sizeof msg);
        throw std::runtime_error("xQELUrlRewriteEngine.Initialize: Error in rewrite pattern \"" + pattern +
                                 "\" at " + std::to_string(offset) + ": " + reinterpret_cast<const char*>(msg));
      }
      rule->match = pcre2_match_data_create_from_pattern(rule->code, nullptr);
      rule->context = pcre2_match_context_create(nullptr);
      pcre2_set_match_limit(rule->context, kMatchLimit);
      rule->templ = ruleNode.Attr("Template");
      rule->last = ruleNode.Attr("Last") == "1";
      current.rules.push_back(std::move(rule));
    }
  }
}

// False leaves out untouched and means the URL is not below "/xqel/". True does not imply that a
// rule matched.
bool TxQELUrlRewriteEngine::RewriteURL(const std::string& uri, std::string& out) {
  if (!initialized_) InitializeRewriteEngine();
  if (uri.size() <= 1) return false;

  std::size_t start;
  // The search starts behind the scheme's slashes, so it finds the one that opens the path.
  if (uri[0] == '/') start = 0;
  else if (xqel::IStartsWith(uri, "http://")) start = uri.find('/', 8);
  else if (xqel::IStartsWith(uri, "https://")) start = uri.find('/', 9);
  else return false;
  if (start == std::string::npos) return false;

  std::size_t qm = uri.find('?', start + 1);
  std::string query = qm == std::string::npos ? std::string() : uri.substr(qm + 1);
  std::size_t pathEnd = qm == std::string::npos ? uri.size() : qm;
  std::size_t segEnd = uri.find('/', start + 1);
  // A slash inside the query does not count: "/xqel?a=/b" has no document and is refused.
  if (segEnd == std::string::npos || segEnd >= pathEnd) return false;
  if (!xqel::IEquals(std::string_view(uri).substr(start + 1, segEnd - start - 1), "xqel")) return false;
  std::string document = uri.substr(segEnd + 1, pathEnd - segEnd - 1);

  auto dropTrailing = [](std::string& s) {
    if (!s.empty() && (s.back() == '?' || s.back() == '&')) s.pop_back();
  };

  if (xqel::IEquals(document, "xqel.asp")) {
    out = uri;
    return true;
  }
  // Nine characters demand at least one between "qel3" and ".asp". "/xqel/qel3a.asp?x=1" becomes
  // "/xqel/qel3a.asp?x=1&" and then loses the "&".
  if (document.size() >= 9 && xqel::IStartsWith(document, "qel3") &&
      xqel::IEquals(std::string_view(document).substr(document.size() - 4), ".asp")) {
    out = "/xqel/" + document + "?";
    if (!query.empty()) out += query + "&";
    dropTrailing(out);
    return true;
  }

  for (const auto& set : sets_) {
    if (!set->Applies(document)) continue;
    // Patterns see the "?" even when the query is empty.
    std::string text = document + "?" + query;
    bool applied = false;
    for (const auto& rule : set->rules) {
      // Matching rules chain: each one works on the text the previous one produced, until one
      // marked Last matches.
      if (rule->Apply(text)) {
        applied = true;
        if (rule->last) break;
      }
    }
    // A set without a matching rule passes the document on to the next set.
    if (!applied) continue;
    out = "/xqel/" + text;
    // Filled in after the rules, so no pattern or template expansion touches the product text.
    if (set->replaceNewProducts) out = JStringReplaceW(out, "%NEW_PRODUCTS%", newProducts_);
    if (set->replaceCoreProducts) out = JStringReplaceW(out, "%CORE_PRODUCTS%", coreProducts_);
    dropTrailing(out);
    return true;
  }
  out = "/xqel/" + document + "?" + query;
  return true;
}

TxQELUrlRewriteEngine& xQELUrlRewriteEngine() {
  static TxQELUrlRewriteEngine engine;
  return engine;
}

std::string xQELReadProductList(const std::string& path) {
  bool ok = false;
  std::string text = ReadWholeFile(path, ok);
  if (!ok) return {};
  std::vector<std::string> lines = xqel::Split(text, "\n");
  // Drops the empty piece behind a final newline, so "A\nB\n" gives "A;B" and not "A;B;".
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = xqel::Trim(lines[i]);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    out += line;
    // The separator goes behind every kept line but the file's last, so
    // skipped lines at the end leave a trailing ";".
    if (i + 1 < lines.size()) out += ';';
  }
  return out;
}

// Expands "$&", "$0" to "$9" and "${n}"; a backslash takes the next character literally. "$12" is
// group 1 followed by "2", while "${12}" is group 12. A group the pattern lacks gives nothing, and
// any other "$" is copied.
std::string xQELExpandTemplate(const std::string& templ, const std::vector<std::string>& groups) {
  auto group = [&groups](std::size_t i) { return i < groups.size() ? groups[i] : std::string(); };
  std::string out;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    char c = templ[i];
    if (c == '\\' && i + 1 < templ.size()) {
      out += templ[++i];
      continue;
    }
    if (c == '$' && i + 1 < templ.size()) {
      char n = templ[i + 1];
      if (n == '&') {
        out += group(0);
        ++i;
        continue;
      }
      if (n >= '0' && n <= '9') {
        out += group(static_cast<std::size_t>(n - '0'));
        ++i;
        continue;
      }
      if (n == '{') {
        std::size_t close = templ.find('}', i + 2);
        // One to three digits are accepted, which also keeps stoul within range.
        if (close != std::string::npos && close > i + 2 && close - i - 2 <= 3) {
          std::string digits = templ.substr(i + 2, close - i - 2);
          if (digits.find_first_not_of("0123456789") == std::string::npos) {
            out += group(std::stoul(digits));
            i = close;
            continue;
          }
        }
      }
    }
    out += c;
  }
  return out;
}
