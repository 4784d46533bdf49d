// QEL3WebMainAccV1: the accessories screen, a frame page that holds the
// accessory tree and the accessories list of a part in one answer.
#pragma once

#include <string>

void QEL3WebMainAccV1_XML_Execute(const std::string& request, std::string& answer);
