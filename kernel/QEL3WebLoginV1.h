// QEL3WebLoginV1: the page service of the catalog's own login. It prepares
// the page with the login form, the registration and settings forms and the
// forgotten-credentials forms (which send to QEL3DatLoginV1), and performs
// the logout: the session is bound to the default user of the settings file
// "xQELSystem". It remembers the session's profiles when first shown, so a
// later call can restore them, and the state of the page that called it.
#pragma once

#include <string>

void QEL3WebLoginV1_XML_Execute(const std::string& request, std::string& answer);

// The page template when the request names none.
inline constexpr const char* kLoginPageTemplate = "QEL3WebLoginV1\\xQEL.sxt";
