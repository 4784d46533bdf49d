// Files of the user folder written whole or not at all: the bytes go to a
// temporary file in the target's folder, reach the disk, and are renamed over
// the target; on any failure the temporary file is removed and the target is
// left as it was. A reader never sees half a file, and a full disk leaves no
// empty or cut file behind.
#pragma once

#include <string>
#include <string_view>

namespace xqel {

// Writes bytes as path (mode for a new file). A disk without room raises
// DiskFullError; any other failure a std::runtime_error naming the file.
void WriteFileWhole(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// Copies source to target the same way; 0 when done, else the system's error
// number (IsNoRoomError tells a full disk).
int CopyFileWhole(const std::string& source, const std::string& target, unsigned mode = 0600);

}  // namespace xqel
