// The header strip of every page (see framework/PageStrip.h): the session's
// user, when one has logged in, and the number of products in the basket, as
// <PageStrip User="…" Basket="…"/> in the answer's application node (with
// Admin="1" when that user holds the administration privilege); and the
// installed languages for the language switch, each named in itself, as
// <InstalledLanguages><Language Id="…" Name="…"/>…</InstalledLanguages>.
#pragma once

struct _xmlDoc;
struct TxQELAdminContext;
class TxQELApplicationConnection;

namespace xqel::pages {
void WritePageStrip(const TxQELAdminContext& ctx, const TxQELApplicationConnection& request, _xmlDoc* answer);
}
