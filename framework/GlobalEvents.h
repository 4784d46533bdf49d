// Process-wide events that the program answers for the framework.
#pragma once

#include <functional>
#include <string>

// Puts a database file in place when the framework needs one that is missing
// (source: the shipped file, target: where it must be); true when the target
// is in place.
using TxQELCopyDBEvent = bool (*)(const std::string& source, const std::string& target);
void xQELGlobalEvents_Set_OnCopyDBEvent(TxQELCopyDBEvent handler);
TxQELCopyDBEvent xQELGlobalEvents_OnCopyDBEvent();
// Raises the event; false when no handler is installed or it failed.
bool xQELGlobalEvents_RaiseCopyDB(const std::string& source, const std::string& target);

// The program's texts and its user messages, for what the framework must
// tell the user itself (a database that cannot be written, one put back).
// Without a handler a text is its English default and a message only traced.
// A text is asked for in the language of the thread's request; an empty
// language means the server's own.
using TxQELMessageTextEvent = std::function<std::string(const std::string& key, const std::string& language)>;
using TxQELUserMessageEvent = std::function<void(const std::string& text)>;
void xQELGlobalEvents_Set_OnMessageText(TxQELMessageTextEvent handler);
void xQELGlobalEvents_Set_OnUserMessage(TxQELUserMessageEvent handler);
// The text of key with "%s" filled in, in the language of the thread's
// request (RequestLanguage); english when the program has none.
std::string xQELGlobalEvents_MessageText(const std::string& key, const std::string& english, const std::string& arg);
void xQELGlobalEvents_UserMessage(const std::string& text);
// The same text in a named language (an empty one is the server's own).
std::string xQELGlobalEvents_MessageTextIn(const std::string& key, const std::string& language,
                                           const std::string& english, const std::string& arg);

// The program's version text ("major.minor.release.build").
std::string xQELProgVersion();
