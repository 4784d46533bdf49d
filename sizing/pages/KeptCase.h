// Sizing pages that answer a browser's form post (the result, the diagram,
// the parts list, the component selections) answer it with a redirect to a
// GET of the same page whose address names the posted case, kept in the
// session under a key of its own. Back, Forward and Reload then repeat that
// GET, which runs the page again on the case as the user entered it; each
// post has its own key, so two tabs never share a case.
#pragma once

#include <string>

#include "framework/Service.h"

namespace xqel::sizing {

// The address unit naming a kept case; the pages write it into their answer
// so that links of the page (the language switch) lead back to the case.
inline constexpr const char* kSizingCaseUnit = "SizingCase";

// A browser's form post: keeps the posted units under a new key and answers
// with the redirect; true when so answered (false when the session cannot
// keep the case: the post is then answered as before). Any other request
// that names a kept case gets the case's units after its own, and key its
// key; a key the session no longer holds leaves the request as it came.
bool KeepPostedCase(TxQELService& service, TxQELApplicationConnection& c, std::string& key);

// A sizing page whose form posts are answered so.
template <class Page>
class TKeptCasePage : public Page {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    std::string key;
    if (KeepPostedCase(*this, c, key)) return;
    Page::Execute(c);
    if (!key.empty()) c.XML_Write_ApplicationUnitWStr(kSizingCaseUnit, key);
  }
};

}  // namespace xqel::sizing
