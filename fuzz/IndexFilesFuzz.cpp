// Feeds arbitrary bytes to the full-text engine's readers. The first byte
// chooses the file that the rest of the input replaces in a small good
// engine: 0 the index header (.fih), 1 the posting file (.fib), 2 the filter
// header (.ffh), 3 the filter lists (.ffb), 4 the sort-column header (.ddh),
// 5 the sort-column values (.ddb), 6 the document names, 7 config.xml. The
// engine is then loaded and queried; a damaged file may raise, but nothing
// may read outside its buffers or allocate without bound.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "search/IndexWriter.h"
#include "search/QueryEngine.h"

namespace {

namespace fs = std::filesystem;

const char* const kFiles[] = {"data/XX_ix.fih",     "data/XX_ix.fib",     "data/XX_Filters.ffh",
                              "data/XX_Filters.ffb", "data/XX_DocData.ddh", "data/XX_DocData.ddb",
                              "data/XX_DocNames.dat", "config/config.xml"};

struct Fixture {
  std::string root;
  std::string good[8];

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "xqel-fuzz-fti-XXXXXX").string();
    root = mkdtemp(tmpl.data());
    fs::create_directories(root + "/data");
    fs::create_directories(root + "/config");
    xqel::search::TEngineWriter w("XX");
    w.AddIndex({"ix", "english", u"-", u"  ", {"a", "b"}});
    w.AddText("d1", "ix", "a", "blue-green bluebird cylinders");
    w.AddText("d2", "ix", "b", "skyblue cylinder green");
    w.AddToFilter("F", "d1");
    w.AddToFilter("F", "d2");
    w.SetColumn("SortType", "d1", 2);
    w.Write(root + "/data");
    std::ofstream(root + "/config/config.xml")
        << R"(<qel3search><weights><weight name="a" value="100"/><weight name="b" value="50"/></weights>
<indexes><index name="ix" weight="1" wildcard_search="1" substring_search="1">
<substring_search_weights exact="1" bos="1/2" bos_delim="3/4" eos="1/4" eos_delim="1/3"/>
<tf_factors value="1,2"/><idf_factors value="1,2,3"/></index></indexes>
<groups><group name="G" weight="1"><datasource name="a" enabled="1"/><datasource name="b" enabled="1"/></group></groups>
</qel3search>)";
    for (int i = 0; i < 8; ++i) good[i] = Read(root + "/" + kFiles[i]);
  }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  void Put(int i, const std::string& bytes) const {
    std::ofstream(root + "/" + kFiles[i], std::ios::binary | std::ios::trunc) << bytes;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  if (size < 1) return 0;
  static int last = -1;
  int which = data[0] % 8;
  if (last >= 0 && last != which) f.Put(last, f.good[last]);  // only the file the last input replaced
  last = which;
  f.Put(which, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  try {
    xqel::search::TMetaQueryEngine engine(f.root, "XX");
    for (const char* q : {"cylinder", "blue", "blu*", "green blue", "d?"}) {
      xqel::search::TQueryAnswer a;
      try {
        engine.Query(q, {"G"}, {"F"}, 0, 10, false, {"WordCount", "Weight", "SortType"}, a);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}
