// Where this user's cross-process objects live: the runtime folder (window
// sockets, lock files) and the names of POSIX shared-memory objects.
#pragma once

#include <string>
#include <string_view>

namespace xqel::platform {

// XQEL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/xqel, else /tmp/xqel-<uid>. Made
// with mode 0700 when missing; a folder that is not ours or open to others
// is refused (std::runtime_error).
std::string RuntimeDir();
// Tests point the layer at a folder of their own; empty returns to the
// environment's choice.
void SetRuntimeDir(const std::string& dir);

// A name reduced to letters, digits, "_", "." and "-" (others as "%xx"),
// shortened with a hash when too long.
std::string SanitiseName(std::string_view name);

// Names of shared-memory objects, "/xqel-<uid>-<runtime tag>-...". Session
// objects (atoms) are shared by all programs of the user's runtime folder;
// installation objects (events and blocks) only by the programs of one
// installation.
std::string SessionObjectName(char kind, std::string_view name);
std::string InstallationObjectName(char kind, std::string_view name);

// A short tag of the installation folder.
std::string InstallationTag();

bool ProcessAlive(int pid);

// Removes what a crashed run left behind: sockets of windows nobody holds,
// this installation's events and blocks whose creator is gone, long atoms of
// dead processes, and every object of runtime folders that no longer exist.
// Returns the number of objects removed.
int SweepStaleObjects();
// Removes every shared-memory object of this runtime folder and installation
// (tests clean up with it).
int RemoveAllObjects();

}  // namespace xqel::platform
