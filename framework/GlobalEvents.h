// Process-wide events that the program answers for the framework.
#pragma once

#include <string>

// Puts a database file in place when the framework needs one that is missing
// (source: the shipped file, target: where it must be); true when the target
// is in place.
using TxQELCopyDBEvent = bool (*)(const std::string& source, const std::string& target);
void xQELGlobalEvents_Set_OnCopyDBEvent(TxQELCopyDBEvent handler);
TxQELCopyDBEvent xQELGlobalEvents_OnCopyDBEvent();
// Raises the event; false when no handler is installed or it failed.
bool xQELGlobalEvents_RaiseCopyDB(const std::string& source, const std::string& target);

// The program's version text ("major.minor.release.build").
std::string xQELProgVersion();
