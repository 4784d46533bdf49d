// Where the CAD part library lives on this machine (its folder, the database
// of the catalog's CAD parts and its assistant program), found once per
// process; and the registry values of the catalog's updater.
#pragma once

#include <string>

#include "framework/Globals.h"
#include "support/RegistryAccess.h"

class TxQELFile;
class TxQELService;

// The process-wide object "CADVariables".
class TCADVariables : public TxQELGlobalClass {
 public:
  std::string CadDir;            // with a trailing "/"
  std::string CadDatabasePath;   // full path of "CADV2_2K.MDB"
  std::string CadAssistantPath;  // full path of "assistantredirector.exe"
  std::string CadVersion;        // "8", "9_32", "9_64" or the configured value
  bool CadFound = false;         // the discovery has run
};

namespace QEL3CADUtils {

// Reads "CADUseEnvironmentVariables", "CadenasVersion" and "CadRegKey" from
// settings; true when a folder was found.
bool GetCADVariables(const TxQELFile& settings, TxQELService* service, std::string& dir, std::string& dbPath,
                     std::string& assistant);
std::string GetCadenasDatabasePath(const TxQELFile& settings, TxQELService* service, std::string& dbPath);
// The database path named by the library's start file "software/start.env";
// empty when the file or its "CADENAS_DATA" is missing.
void ReadCadDatabasePathFromStartEnv(const std::string& dir, std::string& dbPath);
bool ReadCadInstallDirFromRegistry(QEL3Registry::Root root, const std::string& key, std::string& dir,
                                   std::string& dbPath);
// The catalog's own copy of the CAD database.
void DefaultCadDatabasePath(std::string& dbPath);
bool DetectCadVersionAndAssistant(std::string& version, std::string& dir, std::string& dbPath,
                                  std::string& assistant);
bool TryCadRegistryKey(QEL3Registry::Root root, const std::string& key, std::string& version, std::string& dbPath,
                       std::string& dir, std::string& assistant);
// Forgets the discovery (the next call runs it again).
void ResetCADVariables();

// "\Software\Orvex\xQELUpdater\" + the version up to its second ".".
void UpdaterRegKey(std::string& key);
std::string UpdaterRegKeyFor(const std::string& programVersion);
void SetAutoUpdate(bool on);
bool GetAutoUpdate();
bool IsUpdateCheckDue();

}  // namespace QEL3CADUtils
