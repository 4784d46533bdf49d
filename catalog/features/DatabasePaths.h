// Database files named by a request. A request may only name the database the
// service itself is configured with, or one its settings list: any other path
// is refused, so a request cannot make the server open files of its choosing.
#pragma once

#include <string>
#include <vector>

namespace xqel::catalog {

// The file a path names: the path itself when it ends in ".mdb" or
// ".sqlite" (any case), else the folder's "QEL3RUN_2K.MDB".
std::string DatabaseFileOfPath(const std::string& path);

// Empty for an empty path or one naming ownFile (compared as canonical
// paths); throws ExQELError for any other file.
void CheckDatabasePath(const std::string& path, const std::string& ownFile, const std::string& unitName);

// Empty for an empty path or one naming ownFile; the file for a path naming
// one of allowed (paths relative to the installation); throws ExQELError for
// any other file.
std::string AllowedDatabaseFile(const std::string& path, const std::string& ownFile,
                                const std::vector<std::string>& allowed, const std::string& unitName);

}  // namespace xqel::catalog
