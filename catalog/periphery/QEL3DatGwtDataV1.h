// QEL3DatGwtDataV1: the small requests of the catalog's script-based web
// client components (price, CAD page, session, translations, user role,
// group codes and pictures of a part), one per request, chosen by Get.
#pragma once

#include <string>

void QEL3DatGwtDataV1_XML_Execute(const std::string& request, std::string& answer);
