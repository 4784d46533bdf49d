// Feeds arbitrary bytes to the full-text engine's readers. The first byte
// chooses the file that the rest of the input replaces in a small good
// engine: 0 the index header (.fih), 1 the posting file (.fib), 2 the filter
// header (.ffh), 3 the filter lists (.ffb), 4 the sort-column header (.ddh),
// 5 the sort-column values (.ddb), 6 the document names, 7 config.xml. The
// engine is then loaded and queried; a damaged file may raise, but nothing
// may read outside its buffers or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/SearchFixture.h"
#include "search/QueryEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static xqel::fuzz::SearchFixture f;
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
