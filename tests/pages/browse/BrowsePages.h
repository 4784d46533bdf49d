// The sample catalog with the browsing services and pages registered and the
// sample's settings of the pages in place.
#pragma once

#include "pages/Register.h"
#include "pages/browse/Register.h"
#include "tests/catalog/browse/BrowseCatalog.h"
#include "tests/support/BuildPaths.h"

namespace xqel::test {

// Runs a page service and lets tests read its answer. Page() has to come first: Rows(), Column()
// and ListData() dereference answer_, which is null until then, and they see just the latest run.
class BrowsePages : public BrowseCatalog {
 protected:
  void SetUp() override {
    BrowseCatalog::SetUp();
    RegisterPagesServices();
    RegisterPagesBrowseServices();
    for (const char* name : {"QEL3WebTreeV1", "QEL3WebListViewV1", "QEL3WebMainV1", "QEL3WebStartPageV1"}) {
      std::string path = std::string(XQEL_SOURCE_DIR) + "/sample/install/settings/" + name + ".xml";
      if (std::filesystem::exists(path)) inst_.WriteFile(std::string("settings/") + name + ".xml", ReadFile(path));
    }
    // Settings cached earlier would hide the files just written; tests that rewrite one clear the
    // cache again.
    xqel::SettingsCacheClear();
  }

  // Runs a page; the answer is kept in answer_.
  const TxQELApplicationConnection& Page(const std::string& service, const Units& units,
                                         const std::string& language = "ENGB") {
    std::string text;
    RunServiceByName(service, Request(units, language), text);
    text_ = text;
    // Replaces the previous answer, so a reference returned by an earlier Page() dangles.
    answer_ = std::make_unique<TxQELApplicationConnection>();
    answer_->TakeAnswer(text);
    // Not fatal: the caller still gets the answer. Tests that expect an error call
    // RunServiceByName themselves.
    EXPECT_FALSE(answer_->Get_ErrHas()) << answer_->Get_Err().Text;
    return *answer_;
  }
  std::vector<xqel::xml::Node> Rows() const {
    return answer_->XML_Read_ApplicationDOMNodes("xQELDataset[@Name='ListViewData']/DATAPACKET/ROWDATA/ROW");
  }
  // Joins in row order, keeping empty values: five rows with themes on the third and fourth give
  // ",,XHUB,PAA,".
  std::string Column(const std::string& attr) const {
    std::vector<std::string> v;
    for (const auto& r : Rows()) v.push_back(r.Attr(attr));
    return xqel::Join(v, ",");
  }
  std::string ListData(const std::string& attr) const { return answer_->XML_Read_Text("ListViewData/@" + attr); }

  std::unique_ptr<TxQELApplicationConnection> answer_;
  std::string text_;
};

}  // namespace xqel::test
