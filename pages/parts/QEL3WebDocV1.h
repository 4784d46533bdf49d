// QEL3WebDocV1: the documents of a part or of a tree node in three kinds
// (PDF, ETK, ANZ), each in every language it exists in, with its path below
// the per-language document folder; as XML for the page or as JSON.
#pragma once

#include <string>

void QEL3WebDocV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::parts {
// A path below the installation's data folder that a redirect may name:
// relative, without "..", "//", a scheme or a backslash, each step encoded for
// the address ("tech info/a?b.pdf" gives "tech%20info/a%3Fb.pdf"); empty
// otherwise.
std::string SafeDataRedirect(const std::string& path);
}  // namespace xqel::parts
