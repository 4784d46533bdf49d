// The framework's print files: written into the user folder's "print" folder
// under names the framework makes (never a name from a request).
#pragma once

#include <string>
#include <string_view>

// nameA: what the answer carries; pathB: where the file is to be written.
// The base name a caller offers is not used for the file's name.
void xQELTempFiles_NewFileName(std::string_view extension, std::string& nameA, std::string& pathB,
                               std::string_view baseName);
// The file an answer's PDF unit names; empty when the name is no file of the
// print folder (a path, or a name the framework did not make).
std::string xQELPrintFilePath(std::string_view nameA);
