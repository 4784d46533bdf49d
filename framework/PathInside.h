// Whether a path chosen from outside stays inside a folder.
#pragma once

#include <string>

// path lies in folder or below it, both taken with links and ".." resolved.
bool JPathIsInside(const std::string& folder, const std::string& path);
