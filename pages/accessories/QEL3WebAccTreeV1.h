// QEL3WebAccTreeV1: the navigation of the accessories screen. For an
// accessory-tree node (a part, an interface group or an accessory) it lists
// the path from the root part, the node's siblings and its children, each
// marked when it is a recommended-accessories group. Standalone or embedded
// in the accessories frame.
#pragma once

#include <string>

void QEL3WebAccTreeV1_XML_Execute(const std::string& request, std::string& answer);

// The page texts the accessory tree writes (keys of the PROGRAM theme).
extern const char* const kAccTreePageTextKeys;
