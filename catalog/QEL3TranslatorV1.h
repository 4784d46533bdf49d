// QEL3TranslatorV1: translates text keys ("~Key") per language and theme
// from the program texts of the catalog database, with overrides and
// redirects from its settings file; lists the installed languages; and
// translates the texts of a form of this process in place.
#pragma once

#include <string>

void QEL3TranslatorV1_XML_Execute(const std::string& request, std::string& answer);
