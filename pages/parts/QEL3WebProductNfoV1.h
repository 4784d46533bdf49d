// The small part popups: QEL3WebProductNfoV1 (texts, price, customer part
// number, pictures, document flag and optionally a PDF of the popup),
// QEL3WebProductNfoBV1 (texts and an empty price placeholder) and
// QEL3WebPhotoViewV1 (passes the part number on to its page).
#pragma once

#include <string>

void QEL3WebProductNfoV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebProductNfoBV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebPhotoViewV1_XML_Execute(const std::string& request, std::string& answer);
