// A read of a window whose reader answers a database it cannot read with an
// empty or default value (the support library's calls of other services).
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "framework/DatabaseBusy.h"
#include "windows/grid/WindowHelpers.h"

namespace xqel::windows {

// The read's answer; a database that could not be read beneath it fails the
// read in the user's words (FailIfUnreadable), so that answer is never shown,
// kept or judged.
template <class Read>
auto ReadOrSay(const std::string& language, Read&& read) {
  TxQELUnreadableWatch watch;
  if constexpr (std::is_void_v<std::invoke_result_t<Read>>) {
    std::forward<Read>(read)();
    FailIfUnreadable(watch, language);
  } else {
    auto answer = std::forward<Read>(read)();
    FailIfUnreadable(watch, language);
    return answer;
  }
}

}  // namespace xqel::windows
