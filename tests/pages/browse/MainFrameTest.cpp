#include <filesystem>
#include <fstream>

#include "framework/Folders.h"
#include "pages/browse/CMSCaches.h"
#include "tests/pages/browse/BrowsePages.h"
#include "tests/support/BuildPaths.h"

using xqel::test::BrowsePages;
using xqel::test::KernelProfile;

namespace {

class MainFrame : public BrowsePages {
 protected:
  void SetUp() override {
    BrowsePages::SetUp();
    for (const char* f : {"data/cms/MenuInfo.xml", "data/cms/navMenu_catalogue.xml", "data/cms/navMenu.xsl",
                          "settings/QEL3Applications.xml", "settings/QEL3WebCMSV1.xml"})
      inst_.WriteFile(f, xqel::test::ReadFile(std::string(XQEL_SOURCE_DIR) + "/sample/install/" + f));
    xqel::SettingsCacheClear();
  }
  // Position of the first occurrence of an answer element or unit.
  std::size_t At(const std::string& tag) const { return text_.find("<" + tag); }
};

}  // namespace

TEST_F(MainFrame, PartsComeBeforeTheFramesOwnUnits) {
  KernelProfile()["shpAllowCadButton"] = "1";
  KernelProfile()["shpAllowPriceRequest"] = "0";
  Page("QEL3WebMainV1", {{"CurrentNode", "17"}});
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebMainV1\\xQEL.sxt");
  // The tree, then the list view, then the frame's strip.
  ASSERT_NE(At("TreeChildren"), std::string::npos) << text_;
  ASSERT_NE(At("xQELDataset"), std::string::npos);
  ASSERT_NE(At("BasketURL"), std::string::npos);
  EXPECT_LT(At("TreeChildren"), At("xQELDataset"));
  EXPECT_LT(At("xQELDataset"), At("BasketURL"));
  EXPECT_EQ(answer_->XML_Read_Text("CurrentNode/@Value"), "17");
  EXPECT_EQ(Column("NodeId"), "18,19,20");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("UserRole"), "CatalogueUser");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("BasketURL"), "xQEL.asp?xR=QEL3WebShopV1");
  for (const char* empty : {"ServiceState", "OldURLScheme"}) {
    EXPECT_TRUE(answer_->XML_Read_ApplicationUnitExists(empty)) << empty;
    EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr(empty), "") << empty;
  }
  // Without a favourites page or basket count here, the frame shows what it has.
  EXPECT_FALSE(answer_->XML_Read_ApplicationUnitExists("NumberOfProductsInBasket"));
}

TEST_F(MainFrame, ModeAndContentManagementChooseTemplateAndRole) {
  KernelProfile()["shpAllowCadButton"] = "1";
  Page("QEL3WebMainV1", {{"Mode", "portal"}});
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebMainV1\\xQEL_portal.sxt");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("NumberOfProductsInBasket"), "Error");
  Page("QEL3WebMainV1", {{"cms", "1"}});
  EXPECT_EQ(answer_->Get_xQELHTMLTransformer(), "QEL3WebMainV1\\xQEL_CMS.sxt");
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("rmq"), "true");
  Page("QEL3WebMainV1", {});
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("UserRole"), "Anonymous");  // price right empty
  // An external id selects the node of the tree and the list.
  Page("QEL3WebMainV1", {{"EXTID", "tub_fit"}});
  EXPECT_EQ(answer_->XML_Read_Text("CurrentNode/@Value"), "17");
}

TEST_F(MainFrame, StaticMenusAreMadeFromTheInstallationsFiles) {
  Page("QEL3WebCMSV1", {});
  std::string top = answer_->XML_Read_ApplicationUnitWStr("CMS_Menue_Top");
  std::string left = answer_->XML_Read_ApplicationUnitWStr("CMS_Menue_Left");
  std::string bottom = answer_->XML_Read_ApplicationUnitWStr("CMS_Menue_Bottom");
  std::string search = answer_->XML_Read_ApplicationUnitWStr("CMS_Menue_Search");
  std::string shop = answer_->XML_Read_ApplicationUnitWStr("CMS_Menue_Shop");
  EXPECT_NE(top.find(">Home</a>"), std::string::npos) << top;
  EXPECT_NE(left.find(">Online catalogue</a>"), std::string::npos) << left;
  // The shop, hidden in the navigation after the left menu was made, has its own fragment.
  EXPECT_NE(shop.find(">Shop</a>"), std::string::npos) << shop;
  EXPECT_EQ(shop.find(">Products</a>"), std::string::npos) << shop;
  // Texts of the menu file stay text.
  EXPECT_NE(bottom.find("Privacy &lt;policy&gt;"), std::string::npos) << bottom;
  EXPECT_NE(search.find("Search the site"), std::string::npos);
  EXPECT_FALSE(answer_->XML_Read_ApplicationUnitExists("Marketing_Script_Head"));
  // Without a quick-search node that fragment is empty.
  std::string menu = xqel::test::ReadFile(inst_.Path("data/cms/navMenu_catalogue.xml"));
  menu.replace(menu.find("<quickSearch>"), menu.find("</quickSearch>") + 14 - menu.find("<quickSearch>"), "");
  inst_.WriteFile("data/cms/navMenu_catalogue.xml", menu);
  Page("QEL3WebCMSV1", {});
  EXPECT_EQ(answer_->XML_Read_ApplicationUnitWStr("CMS_Menue_Search"), "");
  // A menu file with a DTD is refused (the request fails, the frame shows it as an error).
  inst_.WriteFile("data/cms/navMenu_catalogue.xml",
                  "<!DOCTYPE navMenu [<!ENTITY x \"y\">]><navMenu><genericMenu/></navMenu>");
  std::string text;
  RunServiceByName("QEL3WebCMSV1", Request({}), text);
  TxQELApplicationConnection a;
  a.TakeAnswer(text);
  EXPECT_TRUE(a.Get_ErrHas());
}

TEST_F(MainFrame, MenuCacheFilesSurviveARestartAndDamagedOnesAreDropped) {
  using namespace xqel::pages;
  TCMSMenuCacheEntry entry;
  entry.UserId = "u1";
  entry.Country = "de";
  entry.Language = "de";
  entry.MenuFileName = "navMenu.xml";
  entry.Html.Top = "<ul><li>Start \xc3\xbc</li></ul>";
  entry.RefreshTime = 46000.5;
  {
    TCMSMenuCacheEntryCache cache("MenuInfo_");
    cache.SetDirectory("cms-cache");
    cache.Put("u1#de#de", entry);
  }
  TCMSMenuCacheEntryCache restarted("MenuInfo_");
  restarted.SetDirectory("cms-cache");
  std::string path = restarted.FilePath("u1#de#de");
  EXPECT_NE(path.find("/cms-cache/MenuInfo_u1#de#de.txt"), std::string::npos) << path;
  EXPECT_EQ(path.rfind(xQELGetUserDir(), 0), 0u);  // below the user folder
  TCMSMenuCacheEntry read;
  bool expired = true;
  ASSERT_TRUE(restarted.Get("u1#de#de", read, expired));
  EXPECT_FALSE(expired);
  EXPECT_EQ(read.Html.Top, entry.Html.Top);
  EXPECT_EQ(read.RefreshTime, entry.RefreshTime);
  EXPECT_EQ(read.MenuFileName, "navMenu.xml");

  // A cut file (a crash while writing) is removed and not trusted.
  std::string bytes = xqel::test::ReadFile(path);
  for (std::size_t cut : {bytes.size() - 1, std::size_t{3}}) {
    { std::ofstream(path, std::ios::binary) << bytes.substr(0, cut); }
    TCMSMenuCacheEntryCache again("MenuInfo_");
    again.SetDirectory("cms-cache");
    EXPECT_FALSE(again.Get("u1#de#de", read, expired)) << cut;
    EXPECT_FALSE(std::filesystem::exists(path)) << cut;
  }
  // A folder outside the user folder is not used; no files then.
  TCMSMenuCacheEntryCache outside("MenuInfo_");
  outside.SetDirectory("../../etc");
  EXPECT_EQ(outside.FilePath("k"), "");
  EXPECT_EQ(CMSURLEncode("a b#c/ä"), "a+b#c%2F%C3%A4");
}
