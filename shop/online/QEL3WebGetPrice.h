// QEL3WebGetPrice shows the price of one part for the logged-in portal user:
// it asks the online shop platform with the price message and answers the
// list price, the user's own price, the currency and the price unit.
#pragma once

#include <string>
#include <string_view>

void QEL3WebGetPrice_XML_Execute(const std::string& request, std::string& answer);

namespace xqel::shop::online {

// The portal ticket as the platform takes it: "/", "+", blanks and "=" encoded.
std::string EncodeTicket(const std::string& ticket);
// Does the host of url lie in the cookie domain (the domain itself or below
// it)? An empty domain holds no host.
bool HostInCookieDomain(const std::string& url, const std::string& domain);

struct TPriceAnswer {
  std::string ListPrice, YourPrice, Currency, PricePer;
};
// The prices of the platform's answer body, read in the encoding its
// Content-Type or declaration names; raises when it is no document.
TPriceAnswer ReadPriceAnswer(const std::string& body, std::string_view contentType = {});

}  // namespace xqel::shop::online
