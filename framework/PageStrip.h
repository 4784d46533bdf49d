// The strip every page's header shows besides the page itself (who is logged
// in, the basket's count): the request front end has it written into a page's
// answer just before the page template renders it, so no page service needs
// to know about it. The composition root sets the writer; without one, pages
// get no strip.
#pragma once

struct _xmlDoc;
struct TxQELAdminContext;
class TxQELApplicationConnection;

// request: the front end's connection of the page (its session, profiles and
// language); answer: the page's answer document, which the writer may extend.
using TxQELPageStripWriter = void (*)(const TxQELAdminContext& ctx, const TxQELApplicationConnection& request,
                                      _xmlDoc* answer);

void xQELSetPageStripWriter(TxQELPageStripWriter writer);
// Runs the writer, if any; its failures never fail the page.
void xQELWritePageStrip(const TxQELAdminContext& ctx, const TxQELApplicationConnection& request, _xmlDoc* answer);
