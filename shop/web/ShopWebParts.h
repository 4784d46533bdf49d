// Pieces the basket pages share: writing rows as a data set of the answer,
// the user message element and the basket access rule.
#pragma once

#include <string>
#include <string_view>

#include "support/Translation.h"

class TxQELApplicationConnection;
class TxQELCustomDataSet;
class TxQELService;

namespace xqel::shop {

// The rows as element xQELDataset (attribute Name) holding a DATAPACKET;
// withMeta adds METADATA/FIELDS with one FIELD per column; xmlNames writes
// the columns under their names of the standard column-name list.
void WriteDataSet(TxQELApplicationConnection& c, std::string_view name, TxQELCustomDataSet& rows, bool withMeta,
                  bool xmlNames = false);

// A MsgToUser element (support's, under the name the basket pages use).
using QEL3Utils::WriteMsgToUser;

// Which basket a request means: with an id, the store decides access; with
// a name, the caller's basket of that name; otherwise the session's current
// basket. A refused id is tried once more through the name.
struct TBasketChoice {
  std::string ShopID;
  bool Allowed = false;
  // Why the current basket could not be made (a text key), empty otherwise.
  std::string Refused;
};
TBasketChoice ResolveBasket(TxQELService* service, const std::string& shopId, const std::string& shopName);

// The text fit for a file name: characters a file name cannot hold (path
// separators, wildcards, quotes, control characters) become replacement.
std::string ValidFileName(std::string_view name, char replacement);

// UTF-8 text as Windows-1252 bytes; characters outside the code page become "?".
std::string Utf8ToCp1252(std::string_view text);
// The number marks a text in Windows-1252 is written with: a mark the code
// page lacks becomes one it holds (thousands: the no-break space, else "'";
// decimal: ",", else "."), never the same as the other mark.
void Cp1252NumberMarks(std::string& thousand, std::string& decimal);

}  // namespace xqel::shop
