// xqel_ftibuild: writes a full-text engine of the catalog database.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/ftibuild/CatalogEngine.h"

namespace {

const char* kHelp =
    "Usage: xqel_ftibuild --database FILE --language LNG --key KEY --out DIR [--stemmer NAME]\n"
    "\n"
    "Writes the full-text engine KEY from the texts of language LNG of the catalog\n"
    "database FILE: DIR/data/KEY_DocNames.dat, KEY_indexes.ini, KEY_<index>.fih/.fib,\n"
    "KEY_Filters.ffh/.ffb, KEY_DocData.ddh/.ddb, and DIR/config/config.xml.\n"
    "\n"
    "  --database FILE  the catalog database (SQLite, tables X_PARTS, X_TREENODES ...)\n"
    "  --language LNG   LNGID_ of the texts to index (DE, ENGB ...)\n"
    "  --key KEY        engine key: the request language the engine answers\n"
    "  --out DIR        the full-text root (data/fti of an installation)\n"
    "  --stemmer NAME   stemming language of the word index (german, english ...)\n"
    "  --help           this text\n";

}  // namespace

// Exit codes tell a calling script what happened: 2 for a wrong command line, 1 when the build
// throws, 0 when the engine was written or help was asked for.
int main(int argc, char** argv) {
  xqel::ftibuild::TCatalogEngineOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Captures i by reference, so taking a value also moves the loop past it. The next argument is
    // taken whatever it looks like: in "--key --out" the key becomes "--out".
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "xqel_ftibuild: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      into = argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--database") value(o.database);
    else if (a == "--language") value(o.language);
    else if (a == "--key") value(o.key);
    else if (a == "--out") value(o.ftiRoot);
    else if (a == "--stemmer") value(o.stemmer);
    else {
      std::fprintf(stderr, "xqel_ftibuild: unknown option %s\n%s", a.c_str(), kHelp);
      return 2;
    }
  }
  // The stemmer is left out of this test because an empty one is a valid choice and means no
  // stemming.
  if (o.database.empty() || o.language.empty() || o.key.empty() || o.ftiRoot.empty()) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  try {
    auto s = xqel::ftibuild::BuildCatalogEngine(o);
    // Refused part numbers are only reported, one line each on stderr. The engine has been written
    // by then, so the exit code stays 0 and stdout carries just the summary line.
    for (const auto& p : s.refusedPartNos)
      std::fprintf(stderr,
                   "xqel_ftibuild: part number \"%s\" refused: a part number is a whole number of one to eight "
                   "digits without a leading zero (docs/maker.md)\n",
                   p.c_str());
    std::printf("engine %s: %zu documents (%zu parts, %zu nodes)\n", o.key.c_str(), s.documents, s.parts, s.nodes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "xqel_ftibuild: %s\n", e.what());
    return 1;
  }
  return 0;
}
