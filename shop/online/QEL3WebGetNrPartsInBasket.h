// QEL3WebGetNrPartsInBasket answers "Number": how many positions the user's
// basket holds, from the online shop platform online with the portal and
// from the local basket page otherwise.
#pragma once

#include <string>
#include <string_view>

class TxQELApplicationConnection;

void QEL3WebGetNrPartsInBasket_XML_Execute(const std::string& request, std::string& answer);

namespace QEL3BasketHelper {
// The number of position rows in the answer of the basket page
// (QEL3WebShopV1) that the connection holds: the rows of its data set named
// "PartNos", in decimal; "?" when they cannot be found. Never raises.
std::string CountPartNosRows(const TxQELApplicationConnection& connection);
}  // namespace QEL3BasketHelper

namespace xqel::shop::online {
// The platform's count of positions in its answer body, in decimal. Raises
// when the body is no document, lacks COUNT_ITEMS or holds no integer there.
// The body is read in the encoding its Content-Type or declaration names.
std::string CountFromAnswer(const std::string& body, std::string_view contentType = {});
}  // namespace xqel::shop::online
