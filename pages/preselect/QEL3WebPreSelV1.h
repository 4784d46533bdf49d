// QEL3WebPreSelV1: the product pre-selector page. It answers the page's start
// information (the pre-selectors and menu entries under a node, the page
// options, the saved history), stores the history and the hint switch,
// generates the pre-selector scripts (one, or all for every subset,
// pre-selector and language; inline or on a worker thread with progress and
// Cancel) and serves one script generated on the fly as a blob.
#pragma once

#include <string>

void QEL3WebPreSelV1_XML_Execute(const std::string& request, std::string& answer);

// Registers the pre-selector page with the dispatcher's entry table.
void RegisterPreSelectPages();

namespace xqel::preselect {

// The configured folders of the generation (the request may only name them).
std::string ConfiguredOutputFolder();
std::string ConfiguredPageFolder();
std::string ConfiguredLogFolder();

}  // namespace xqel::preselect
