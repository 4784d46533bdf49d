// Four small database services: the tree nodes of part numbers
// (QEL3DBPartNoToNodeV1), a node's banner per locale (QEL3DBGetBannerInfoV1),
// the related data-sheet count of a part (QEL3DBGetRelDatasheetInfoV1) and
// every part group with its texts and colours (QEL3DBGroupHintV1).
#pragma once

#include <string>

void QEL3DBPartNoToNodeV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DBGetBannerInfoV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DBGetRelDatasheetInfoV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DBGroupHintV1_XML_Execute(const std::string& request, std::string& answer);
