// QEL3WebPriceListV1: the prices of a set of parts and their total, asked of
// the price aggregator, for a small popup.
#pragma once

#include <string>

void QEL3WebPriceListV1_XML_Execute(const std::string& request, std::string& answer);
