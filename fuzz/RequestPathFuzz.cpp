// Feeds arbitrary request URIs through the rewrite engine and the mapping of
// the request path, and checks that no mapping the handler would serve lies
// outside the virtual directory's folder. An input that starts with "R:" is a
// rules file instead, read by a fresh engine that then rewrites a few URIs.
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/TempFolder.h"
#include "framework/Folders.h"
#include "framework/Text.h"
#include "server/http/UrlRewrite.h"
#include "server/http/VirtualDirectories.h"

namespace {

namespace fs = std::filesystem;

// Members are initialised in order of declaration: folder must come before root, which takes its
// path.
struct Fixture {
  xqel::fuzz::TempFolder folder{"xqel-fuzz"};
  std::string root = folder.Path(), www, realWww;
  std::vector<std::string> names{"xQEL"}, paths, docs{"xQEL.asp index.htm"};
  TxQELUrlRewriteEngine engine;

  Fixture() {
    www = root + "/www";
    fs::create_directories(www + "/sub");
    fs::create_directories(root + "/data/tables");
    Write(www + "/xQEL.asp", "page");
    Write(www + "/a.htm", "a");
    Write(www + "/sub/index.htm", "i");
    Write(www + "/tool.dll", "d");
    Write(root + "/secret.htm", "secret");
    // Both links lie inside www but lead out of it, one to a file and one to the whole root. A
    // path such as www/up/secret.htm looks inside as text, so only its resolved form shows where
    // it ends.
    fs::create_symlink(root + "/secret.htm", www + "/link.htm");
    fs::create_directory_symlink(root, www + "/up");
    // The first rule turns "p/a?x=1" into "a?x=1". The nested repeat in the second can backtrack
    // heavily on a long run of "a" with no "b" after it.
    Write(root + "/data/tables/xQELUrlRewriteRules.xml",
          "<xQELUrlRewrite><RewriteRuleSet PathStartsWith=\"p/\">"
          "<RewriteRule Pattern=\"^p/(.*)\\?(.*)$\" Template=\"$1?$2\"/></RewriteRuleSet>"
          "<RewriteRuleSet><RewriteRule Pattern=\"^(a+)+b\" Template=\"x$1\"/></RewriteRuleSet></xQELUrlRewrite>");
    xqel::SetInstallation(root, root + "/user");
    paths = {www};
    char buf[PATH_MAX];
    realWww = ::realpath(www.c_str(), buf) ? buf : www;
  }
  static void Write(const std::string& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
};

Fixture& F() {
  static Fixture f;
  return f;
}

// Cuts the query off before decoding, so an encoded "%3F" stays part of the path. A refused
// mapping or one with no file behind it passes; a trap ends the process for the rest.
void CheckPath(Fixture& f, const std::string& uri) {
  std::string target = uri;
  std::size_t q = target.find('?');
  std::string path = xQELURLDecodePath(std::string_view(target).substr(0, q));
  TxQELMappedPath m = MapVirtualPath(f.names, f.paths, f.docs, path);
  if (!IsAllowedPath(f.paths, m.LocalFile)) return;
  char buf[PATH_MAX];
  if (!::realpath(m.LocalFile.c_str(), buf)) return;  // nothing on disk to read
  std::string real = buf;
  // The added slash keeps a sibling such as "www2" from counting as inside "www".
  if (real != f.realWww && real.rfind(f.realWww + "/", 0) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = F();
  std::string input(reinterpret_cast<const char*>(data), size);
  if (input.rfind("R:", 0) == 0) {
    std::string rules = f.root + "/rules.xml";
    Fixture::Write(rules, input.substr(2));
    // The shared engine is not given these rules, so later inputs still meet the fixture's own.
    TxQELUrlRewriteEngine engine;
    engine.SetFiles(rules);
    for (const char* uri : {"/xqel/a.htm?x=1", "/xqel/p/q", "/xqel/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac"}) {
      std::string out;
      try {
        if (engine.RewriteURL(uri, out)) CheckPath(f, out);
      } catch (const std::exception&) {
      }
    }
    return 0;
  }
  std::string out;
  try {
    if (f.engine.RewriteURL(input, out)) CheckPath(f, out);
  } catch (const std::exception&) {
  }
  // The unrewritten input is checked too, even after the engine changed it or raised.
  CheckPath(f, input);
  return 0;
}
