// The application folders of an installation. The program finds its
// installation from its own location; tests and tools may set it.
#pragma once

#include <string>
#include <string_view>

namespace xqel {

// Sets the installation root (the folder of the program) and the user folder.
// An empty user folder means the default below the user's config folder.
void SetInstallation(const std::string& root, const std::string& userDir = {});
bool InstallationIsSet();

// Joins folder and name with one "/"; Windows separators become "/".
std::string JoinPath(std::string_view folder, std::string_view name);
// Converts "\" to "/" (paths written as on the original platform).
std::string NormalizeSeparators(std::string_view path);
// Resolves a path whose letters may differ in case from the file on disk, as
// a Windows file system would; returns the path unchanged when nothing matches.
std::string ResolveCaseInsensitive(const std::string& path);
// A full path without "." and ".." steps or doubled separators, made absolute
// against the current folder; "\\" counts as a separator and ".." above the
// root stays at the root (as the original platform expands file names). Pure
// text work: symbolic links are not followed.
std::string ExpandFileName(std::string_view path);

}  // namespace xqel

// Every folder ends without a separator.
std::string xQELGetApplicationsBinDir();               // the installation root
std::string xQELGetApplicationsDataDir();              // <root>/data
std::string xQELGetApplicationsBinDefaultTablesDir();  // <root>/data/tables
std::string xQELGetApplicationsDocAndTestDir();        // <root>/data/docandtest
std::string xQELGetApplicationsSXTDir(std::string_view name = {});  // <root>/sxt[/name]
std::string xQELGetApplicationsWWW_DataDir();          // <root>/www
std::string xQELGetApplicationsWWW_Data_DataDir(bool relative = false, std::string_view sub = {});  // www/data
std::string xQELGetApplicationsWWW_Data_ImagesDir();   // <root>/www/data/images
std::string xQELGetApplicationsJavaDir();              // <root>/java
std::string xQELGetApplicationsxPACsDir();             // <root>/xpacs
std::string xQELGetApplicationsSettingsDir();          // <root>/settings
std::string xQELGetUserDir(bool create = true);        // per user and installation
// A text for a page: a file of the installation or of the user's folder is
// named from there on ("sxt/...", "db/..."), and the home folder is left
// out; no page shows where this machine keeps its files.
std::string xQELWithoutMachineFolders(std::string text);
std::string xQELGetTraceDir();                         // <user>/log
std::string JGetApplicationPath();                     // the program file itself
bool JFileExists(const std::string& path);
bool JDirectoryExists(const std::string& path);
std::string JMakeFileName(std::string_view folder, std::string_view name);
