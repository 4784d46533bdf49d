// Pieces the order pages share: the basket they work on, its rows from the
// basket database service, translated texts, print documents sent to the PDF
// printing service, and the order form fields.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/OrderForm.h"

class TxQELService;
class TxQELApplicationConnection;
class TxQELDataSet;

namespace xqel::order {

// The navigation keys the pages add outside the portal mode.
inline constexpr const char* kNavigationKeys =
    "~SearchInCatalogue;~HomeLocator;~Categories;~basket;~SavedBaskets;~UserSettings;~DirectSearch";

// The request's ShopID, replaced by the session variable ShopIDReplace_ +
// ShopID when the store has renamed a temporary basket; without one, the
// session's current basket.
std::string ResolveShopID(TxQELService* service, const TxQELApplicationConnection& request);

// The basket's rows (SubType GetShop, no sort) through QEL3DBShopV1. A basket
// the caller may not access reads as empty there.
void OpenBasketRows(TxQELDataSet& rows, const TxQELApplicationConnection& master, const std::string& shopId);

// The translations of ";"-separated keys (group theme), one per key; a key
// the translator does not answer keeps an empty text.
std::vector<std::string> Translations(TxQELService* service, const std::string& keys, const std::string& theme,
                                      const std::string& language);

// The 25 order form fields of the request, true then; when it carries none
// of them, the fields kept for the basket in the session (KeepOrderFields),
// else the fields start from the user's profile as on the basket page.
bool ReadOrderFields(TxQELService* service, const TxQELApplicationConnection& request, const std::string& shopId,
                     TOrderList& names, TOrderList& values);
// Keeps the fields for the basket in the session, for the order pages that
// a browser fetches again (after a redirect, Back, a reload). nullptr when
// kept, else the text key of the failure (SaveFailure.h).
const char* KeepOrderFields(TxQELService* service, const std::string& shopId, const TOrderList& names,
                            const TOrderList& values);

// The longest value, in characters, that every order document prints whole;
// the order form's inputs carry it as their maxlength.
inline constexpr std::size_t kMaxOrderFieldChars = 100000;
inline constexpr const char* kOrderFieldTooLongKey = "~OrderFieldTooLong";
// The message that refuses the first field longer than kMaxOrderFieldChars,
// naming it by the order form's label in the language; empty when all fit.
std::string OrderFieldTooLongMessage(TxQELService* service, const TOrderList& names, const TOrderList& values,
                                     const std::string& language);
// Answers a refused order: the order page with the message and the fields as
// posted for the way back to the form, no document, nothing kept.
void AnswerOrderFieldTooLong(TxQELService* service, TxQELApplicationConnection& c, const std::string& shopId,
                             const TOrderList& names, const TOrderList& values, const std::string& message);
std::string FieldValue(const TOrderList& names, const TOrderList& values, const std::string& name);
// The number of characters of a UTF-8 text.
std::size_t CharacterCount(std::string_view utf8);
void SetFieldValue(const TOrderList& names, TOrderList& values, const std::string& name, const std::string& value);

// Writes a PDFDocument through writeDocument into a call to QEL3WebPDFPrintV1
// whose master is the request, and answers the PDF unit of its answer (empty
// when it gave none). False when the call failed; error then holds why.
bool RenderPrintDocument(TxQELService* service, TxQELApplicationConnection& request,
                         const std::function<void(TxQELApplicationConnection&)>& writeDocument, std::string& pdf,
                         std::string& error);

// One element of a print document with attributes and text; left open when
// close is false.
void PrintElement(TxQELApplicationConnection& c, const char* name,
                  const std::vector<std::pair<const char*, std::string>>& attributes, const std::string& text = {},
                  bool close = true);

}  // namespace xqel::order
