// A small good full-text engine in a temporary folder, written once per
// process, for the fuzz targets of the search: its files can be replaced one
// at a time and put back.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/TempFolder.h"
#include "search/IndexWriter.h"

namespace xqel::fuzz {

namespace fs = std::filesystem;

// The position is the file's number: it indexes good, is the argument of Put, and is what
// IndexFilesFuzz takes from its first byte, so reordering changes the meaning of kept inputs.
const char* const kFiles[] = {"data/XX_ix.fih",     "data/XX_ix.fib",     "data/XX_Filters.ffh",
                              "data/XX_Filters.ffb", "data/XX_DocData.ddh", "data/XX_DocData.ddb",
                              "data/XX_DocNames.dat", "config/config.xml"};

struct SearchFixture {
  TempFolder folder{"xqel-fuzz-fti"};
  std::string root = folder.Path();
  std::string good[8];

  SearchFixture() {
    fs::create_directories(root + "/data");
    fs::create_directories(root + "/config");
    xqel::search::TEngineWriter w("XX");
    w.AddIndex({"ix", "english", u"-", u"  ", {"a", "b"}});
    // The texts hold "blue" at the start of a word (bluebird), at its end (skyblue) and before a
    // hyphen (blue-green), so one query can meet several substring cases.
    w.AddText("d1", "ix", "a", "blue-green bluebird cylinders");
    w.AddText("d2", "ix", "b", "skyblue cylinder green");
    w.AddToFilter("F", "d1");
    w.AddToFilter("F", "d2");
    w.SetColumn("SortType", "d1", 2);
    w.Write(root + "/data");
    // The names "ix", "a" and "b" have to match those given to the writer above.
    std::ofstream(root + "/config/config.xml")
        << R"(<qel3search><weights><weight name="a" value="100"/><weight name="b" value="50"/></weights>
<indexes><index name="ix" weight="1" wildcard_search="1" substring_search="1">
<substring_search_weights exact="1" bos="1/2" bos_delim="3/4" eos="1/4" eos_delim="1/3"/>
<tf_factors value="1,2"/><idf_factors value="1,2,3"/></index></indexes>
<groups><group name="G" weight="1"><datasource name="a" enabled="1"/><datasource name="b" enabled="1"/></group></groups>
</qel3search>)";
    // The config stream was a temporary, closed at the end of its statement, so its full text is
    // on disk by now.
    for (int i = 0; i < 8; ++i) good[i] = Read(root + "/" + kFiles[i]);
  }
  // A file that cannot be opened gives an empty string, not an error.
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Replaces the whole file; Put(i, good[i]) restores it.
  void Put(int i, const std::string& bytes) const {
    std::ofstream(root + "/" + kFiles[i], std::ios::binary | std::ios::trunc) << bytes;
  }
};


}  // namespace xqel::fuzz
