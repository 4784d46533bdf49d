// Feeds arbitrary text through the reader of the condition texts the sizing
// services pass between them: it must either refuse the text or rebuild a
// condition whose every value is bound (one "?" per bound value).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/Service.h"
#include "sizing/data/DVStatement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    auto c = xqel::sizing::ConditionFromText(text, xqel::sizing::DriveConditionColumns());
    if (static_cast<std::size_t>(std::count(c.sql.begin(), c.sql.end(), '?')) != c.params.size()) std::abort();
    if (c.sql.find('\'') != std::string::npos || c.sql.find(';') != std::string::npos) std::abort();
  } catch (const ExQELError&) {
  }
  return 0;
}
