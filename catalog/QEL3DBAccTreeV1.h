// QEL3DBAccTreeV1: the database service behind the accessory tree page and
// the accessories list view. A node is a path from a root part through its
// interface groups ("I" and interface numbers), accessory parts and the
// recommended group ("I-" and the part number); the service answers a node's
// parents, siblings and children, or only its children.
#pragma once

#include <string>
#include <vector>

namespace xqel::catalog {

struct TAccNodeElement {
  enum Kind { Part, Interface, Recommended } kind = Part;
  std::string text, partNo;
  std::vector<long long> interfaces;
};

// Parses an accessory node path; false when an element is not one of the
// three forms or the path is too long. An empty path is valid and empty.
bool xQELCheckAccNodeIdSyntax(const std::string& nodeId, std::vector<TAccNodeElement>& path);

}  // namespace xqel::catalog

void QEL3DBAccTreeV1_XML_Execute(const std::string& request, std::string& answer);
