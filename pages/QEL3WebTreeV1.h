// QEL3WebTreeV1: the page of the catalogue tree, standalone or embedded in a
// frame. The normal tree shows the current node with its configurator data,
// its children (a leaf: its siblings) and its path from the root; the script
// tree lists the whole tree for a browser-side view.
#pragma once

#include <string>

void QEL3WebTreeV1_XML_Execute(const std::string& request, std::string& answer);

// The page texts the tree page writes (keys of the PROGRAM theme).
extern const char* const kTreePageTextKeys;
