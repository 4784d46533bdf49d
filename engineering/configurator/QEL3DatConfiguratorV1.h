// QEL3DatConfiguratorV1: the single entry that starts a product configurator
// for a part. It chooses the configurator page or a web client application
// from the caller's configurator document or the part's catalog entry and
// lets that service answer this request.
#pragma once

#include <string>

void QEL3DatConfiguratorV1_XML_Execute(const std::string& request, std::string& answer);
