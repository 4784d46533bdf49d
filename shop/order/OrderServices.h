// The ordering services: order information and order pages, order sending,
// the order report, the handling-system enquiry and the order id resolver.
#pragma once

#include <string>

void QEL3WebShopOrderInformationV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebShopOrderV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebShopOrderSendV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebShopOrderReportV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3WebOrderByFaxV1_XML_Execute(const std::string& request, std::string& answer);
void QEL3DatOrderId_XML_Execute(const std::string& request, std::string& answer);
