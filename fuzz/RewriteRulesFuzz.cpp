// Feeds arbitrary rules files to a fresh URL rewrite engine, which then
// rewrites a few request URIs; and arbitrary replacement templates to the
// template expansion. A bad file may raise; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/TempFolder.h"
#include "server/http/UrlRewrite.h"

namespace {

struct Fixture {
  xqel::fuzz::TempFolder folder{"xqel-fuzz-rules"};
  std::string root = folder.Path();
  Fixture() {
    std::ofstream(root + "/new.txt") << "# new\nA-1\n\n;x\nB-2\n";
    std::ofstream(root + "/core.txt") << "C-3\n";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(f.root + "/rules.xml", std::ios::binary | std::ios::trunc);
    out << text;
  }
  TxQELUrlRewriteEngine engine;
  engine.SetFiles(f.root + "/rules.xml", f.root + "/new.txt", f.root + "/core.txt");
  for (const char* uri : {"/xQEL/start?a=1", "/xqel/p/q?x=%41&y", "/xQEL/new-products", "/xQEL/index.htm",
                          "/xQEL/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac?", "/other/x.htm", "*", "/xQEL/"}) {
    std::string out;
    try {
      (void)engine.RewriteURL(uri, out);
    } catch (const std::exception&) {
    }
  }
  (void)engine.RuleSetCount();
  std::vector<std::string> groups = {"whole", "one", "", "three"};
  (void)xQELExpandTemplate(text, groups);
  return 0;
}
