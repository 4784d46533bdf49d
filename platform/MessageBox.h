// The user message box: always one log line (standard error and the trace);
// a dialog with an OK button as well when a display exists and dialogs are
// not switched off (XQEL_NO_DIALOGS=1). Once the user-interface guard is
// armed, showing a message ends the process instead.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace xqel::platform {

void ShowUserMessage(std::string_view text, std::string_view caption);
// Tests watch the messages shown; an empty function removes the observer.
void SetMessageObserver(std::function<void(const std::string& caption, const std::string& text)> observer);

}  // namespace xqel::platform

// The framework's names.
void JUserExtMessage(std::string_view text, std::string_view caption, int options = 0);
void JUserMessage(std::string_view text, int options = 0);
