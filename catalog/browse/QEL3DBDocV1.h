// QEL3DBDocV1: the documents of a part or of a tree node, and document counts
// per part or per node. The desktop installation keeps one document database
// per language; each is attached to the catalog's handle and asked in turn.
#pragma once

#include <string>

void QEL3DBDocV1_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::catalog {

// The file of a language's document database in the installation.
std::string DocumentDatabaseFile(const std::string& language);

}  // namespace xqel::catalog
