// The strip every page's header shows besides the page itself (who is logged
// in, the basket's count): the request front end has it written into a page's
// answer just before the page template renders it, so no page service needs
// to know about it. The composition root sets the writer; without one, pages
// get no strip.
#pragma once

#include <string>
#include <vector>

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

// The texts a page template names that its page's service did not write (the
// template lists their keys): the front end has the writer add each missing
// key's text to the answer as XMLString before the template renders it.
using TxQELTemplateTextsWriter = void (*)(const TxQELApplicationConnection& request, _xmlDoc* answer,
                                          const std::vector<std::string>& keys);

void xQELSetTemplateTextsWriter(TxQELTemplateTextsWriter writer);
// Runs the writer, if any, when there are keys; its failures never fail the page.
void xQELWriteTemplateTexts(const TxQELApplicationConnection& request, _xmlDoc* answer,
                            const std::vector<std::string>& keys);
