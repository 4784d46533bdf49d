// Files of the user folder written whole or not at all: the bytes go to a
// temporary file in the target's folder, reach the disk, and are renamed over
// the target; on any failure the temporary file is removed and the target is
// left as it was. A reader never sees half a file, and a full disk leaves no
// empty or cut file behind.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace xqel {

// Writes bytes as path (mode for a new file). A disk without room raises
// DiskFullError; any other failure a std::runtime_error naming the file.
void WriteFileWhole(const std::string& path, std::string_view bytes, unsigned mode = 0600);

// Copies source to target the same way; 0 when done, else the system's error
// number (IsNoRoomError tells a full disk). The source is read as
// ReadFileKeepingLocks reads it.
int CopyFileWhole(const std::string& source, const std::string& target, unsigned mode = 0600);

// Reads a file that a database handle of this process may hold open. Closing
// any descriptor of a file drops every POSIX lock the process holds on it, the
// locks of SQLite's handles included; another program's last connection then
// takes the database for its own, checkpoints and deletes the WAL and its
// index, and this process goes on writing into deleted files. The file is
// therefore opened through SQLite's own file layer, which keeps a descriptor
// open while the process holds locks on the file. each gets the bytes in
// pieces; false when the file cannot be opened or read (or each says stop).
bool ReadFileKeepingLocks(const std::string& path, const std::function<bool(std::string_view)>& each);

// Whether two files hold the same bytes, read as ReadFileKeepingLocks reads.
bool FileBytesEqual(const std::string& a, const std::string& b);

}  // namespace xqel
