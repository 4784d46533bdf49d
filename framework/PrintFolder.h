// The framework's print files: written into the user folder's "print" folder
// under names the framework makes (never a name from a request).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

// nameA: what the answer carries; pathB: where the file is to be written.
// The base name a caller offers is not used for the file's name.
void xQELTempFiles_NewFileName(std::string_view extension, std::string& nameA, std::string& pathB,
                               std::string_view baseName);
// The file an answer's PDF unit names; empty when the name is no file of the
// print folder (a path, or a name the framework did not make).
std::string xQELPrintFilePath(std::string_view nameA);

// The files made for the user (print files, saved answers) are kept this long
// (0: for ever); older ones are removed at a start and, at most once a minute,
// when a new one is made.
void xQELUserFiles_SetMaxAge(std::chrono::minutes age);
// Removes the old ones now; answers how many went.
int xQELUserFiles_RemoveOld();
// Notes a saved answer (a file of the user folder) so that it goes in time.
void xQELUserFiles_NoteAnswerFile(const std::string& path);
