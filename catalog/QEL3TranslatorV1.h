// QEL3TranslatorV1: translates text keys ("~Key") per language and theme
// from the program texts of the catalog database, else from the temporary
// translations of its settings files (the user's, then the installation's:
// overrides and redirects), else from the program's own texts; lists the
// installed languages; and translates the texts of a form of this process in
// place.
#pragma once

#include <string>
#include <string_view>

void QEL3TranslatorV1_XML_Execute(const std::string& request, std::string& answer);

// What the translator's answers for a theme are read under now: the program
// texts' database file and its generation (which moves with every change of
// the texts and of the settings, where the temporary translations live).
// It moves with the product texts too, which name the installed languages.
// Empty while every missing key is to be traced (answers must not be reused).
std::string QEL3TranslatorV1_Stamp(const std::string& theme);

namespace xqel::catalog {
// The program's own texts as built in (catalog/ProgramTexts.xml): Item
// elements of Language, Theme, Key and Value, as in the settings file.
extern const std::string_view kProgramTextsXml;
}  // namespace xqel::catalog
