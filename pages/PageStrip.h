// The header strip of every page (see framework/PageStrip.h): the session's
// user, when one has logged in, and the number of products in the basket, as
// <PageStrip User="…" Basket="…"/> in the answer's application node (with
// Admin="1" when that user holds the administration privilege, and online
// with the portal BasketURL, the address of the shop platform's basket that
// the count is of, when the installation names one); and the
// installed languages for the language switch, each named in itself, as
// <InstalledLanguages><Language Id="…" Name="…"/>…</InstalledLanguages>.
#pragma once

#include <string>
#include <vector>

struct _xmlDoc;
class TxQELFile;
struct TxQELAdminContext;
class TxQELApplicationConnection;

namespace xqel::pages {
void WritePageStrip(const TxQELAdminContext& ctx, const TxQELApplicationConnection& request, _xmlDoc* answer);

// The texts of the keys a page template lists that the answer does not hold
// yet, as <XMLString Name="~Key" Value="…"/> in its application node: the
// translator's texts of the theme PROGRAM in the request's language (a key
// without a text as itself).
void WriteTemplateTexts(const TxQELApplicationConnection& request, _xmlDoc* answer,
                        const std::vector<std::string>& keys);

// The basket link of a role from a settings file's table
// QEL3BasketURLs/<section>[@PortalSystemType]/QEL3BasketURL[@User = role],
// the section QEL3BasketURLsOnline for the portal, else QEL3BasketURLsOffline;
// empty when absent.
std::string BasketLinkURL(const TxQELFile& settings, bool portal, const std::string& role);
}
