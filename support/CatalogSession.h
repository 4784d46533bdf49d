// What the catalog services and pages read of the request's session: profile
// values and session variables through the kernel, and translated page texts
// through the translator service. When the kernel is absent or refuses, the
// defaults apply.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TxQELService;
class TxQELApplicationConnection;

namespace xqel::catalog {

// Profile values of the current session for names joined by separator,
// returned joined the same way; a name without a value gives its default.
std::string ProfileValues(TxQELService& service, const std::string& names, const std::string& defaults,
                          const std::string& separator);
// One profile value.
std::string ProfileValue(TxQELService& service, const std::string& name, const std::string& def = {});
// sysPartNoSubsetID, "0" when unset.
std::string PartNoSubsetID(TxQELService& service);
// sysPartNoPriorityID and sysPartNoSubsetID in one read, each "0" when unset.
void PartNoPriorityAndSubsetID(TxQELService& service, std::string& priorityId, std::string& subsetId);

// Session variables of the current session (names joined by separator).
std::string SessionVarValues(TxQELService& service, const std::string& names, const std::string& defaults,
                             const std::string& separator);

// Translations of ";"-joined keys by the translator service in the theme;
// one text per key in key order (a key without a text comes back as itself).
// An empty language means the session's.
std::vector<std::string> TranslateKeys(TxQELService& service, const std::string& keys, const std::string& theme,
                                       const std::string& language = {});
// Writes one element XMLString (Name = the key, Value = its text) per key.
void WritePageTexts(TxQELService& service, TxQELApplicationConnection& answer, const std::string& keys,
                    const std::string& theme = "PROGRAM", const std::string& language = {});

// Whether the catalogue holds the part (QEL3DBPartStringsV1_PartInCatalogue).
// When it does not (a removed part, an old bookmark or favourite, a number
// of another form), writes the unit PartNotInCatalogue: the words that say so
// in the session's language ("~PartNotInCatalogue", "%s" the number as the
// user typed it, when given, else the number looked up).
bool PartInCatalogueOrSaySo(TxQELService& service, TxQELApplicationConnection& answer, const std::string& partNo,
                            const std::string& asTyped = {});
// Those words alone.
std::string PartNotInCatalogueText(TxQELService& service, const std::string& partNo);

}  // namespace xqel::catalog
