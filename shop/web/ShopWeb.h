// The basket pages: the basket, the stored baskets, the position
// configuration, the add-to-basket dialog data, the export file and its
// settings page, the import and the hand-over to the online shop.
#pragma once

#include <string>

void QEL3WebShopV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebShopListV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebShopConfigurationV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatAddToBasketV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatShopExportV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebShopImportV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebShopExportOnlineV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebShopExportSettingsV1_XML_Execute(const std::string& request, std::string& answer);

// Registers the basket pages with the dispatcher.
void RegisterShopWebServices();
