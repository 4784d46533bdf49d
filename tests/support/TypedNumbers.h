// The table of typed numbers every road that reads one is tested with
// (tests/support/typed-numbers.txt): a text, the user's marks, and the number
// one reading takes it for.
#pragma once

#include <charconv>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"

namespace xqel::test {

struct TTypedNumber {
  bool EveryRoad = false;  // typed on every road, by a German user (".", ",") or an English one (",", ".")
  std::string Text, Thousand, Decimal;
  std::optional<double> Read;  // none: no number
  std::string ReadText;        // the number as the table writes it ("1012.5"), "-" for none
};

inline std::vector<TTypedNumber> TypedNumbers() {
  const std::string path = std::string(XQEL_SOURCE_DIR) + "/tests/support/typed-numbers.txt";
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<TTypedNumber> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // The text may hold anything but "|"; the fields around it are split from either end.
    std::vector<std::string> f;
    const auto first = line.find('|');
    if (first == std::string::npos) throw std::runtime_error("a row without its five fields: " + line);
    std::string rest = line.substr(first + 1);
    for (int i = 0; i < 3; ++i) {
      const auto bar = rest.rfind('|');
      if (bar == std::string::npos) throw std::runtime_error("a row without its five fields: " + line);
      f.insert(f.begin(), rest.substr(bar + 1));
      rest.erase(bar);
    }
    TTypedNumber row{line.substr(0, first) == "road", rest, f[0], f[1], std::nullopt, f[2]};
    if (f[2] != "-") {
      double v = 0;
      std::from_chars(f[2].data(), f[2].data() + f[2].size(), v);
      row.Read = v;
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace xqel::test
