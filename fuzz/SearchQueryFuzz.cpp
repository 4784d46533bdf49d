// Feeds arbitrary query texts to a good full-text engine, with the groups,
// filters and sort keys a request names. Input lines: the query, then the
// groups, the filters and the sort keys, each list separated by ",", then a
// line whose first byte chooses all-words mode and the result range.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/Text.h"
#include "fuzz/SearchFixture.h"
#include "search/QueryEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static xqel::fuzz::SearchFixture f;
  static const auto engine = std::make_unique<xqel::search::TMetaQueryEngine>(f.root, "XX");
  std::vector<std::string> lines = xqel::Split(std::string(reinterpret_cast<const char*>(data), size), "\n");
  lines.resize(5);
  auto list = [](const std::string& text) {
    std::vector<std::string> out;
    for (const auto& item : xqel::Split(text, ","))
      if (!item.empty()) out.push_back(item);
    return out;
  };
  const unsigned char mode = lines[4].empty() ? 0 : static_cast<unsigned char>(lines[4][0]);
  xqel::search::TQueryAnswer answer;
  try {
    engine->Query(lines[0], list(lines[1]), list(lines[2]), (mode >> 1) % 8 - 2, (mode >> 4) % 12 - 1, mode & 1,
                  list(lines[3]), answer);
  } catch (const std::exception&) {
  }
  return 0;
}
