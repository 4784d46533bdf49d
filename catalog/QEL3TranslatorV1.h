// QEL3TranslatorV1: translates text keys ("~Key") per language and theme
// from the program texts of the catalog database, else from its settings file
// (the program's own texts, overrides and redirects); lists the installed
// languages; and translates the texts of a form of this process in place.
#pragma once

#include <string>

void QEL3TranslatorV1_XML_Execute(const std::string& request, std::string& answer);

// What the translator's answers for a theme are read under now: the program
// texts' database file and its generation (which moves with every change of
// the texts and of the settings, where the temporary translations live).
// Empty where answers must not be reused: the installed languages, and while
// every missing key is to be traced.
std::string QEL3TranslatorV1_Stamp(const std::string& theme);
