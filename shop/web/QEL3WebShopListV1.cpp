/*
 * Answers a request for the list of stored baskets: it carries out at most one action on a basket
 * (make it current, delete it or copy it), then redirects a browser's post to the list's address
 * or writes the sorted, filtered list. A guard object created early in Execute writes the page's
 * texts when the call ends, so messages written on the way leave their text keys with it. The form
 * mark is asked before the action and told its outcome afterwards. The data set is opened once
 * before a copy, which looks up taken names in it, and again for the output.
 */
#include <algorithm>
#include <set>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "shop/web/ShopWeb.h"
#include "shop/web/ShopWebParts.h"
#include "support/FormPosts.h"
#include "support/ProfileAccess.h"
#include "support/SaveFailure.h"
#include "support/ShopClients.h"
#include "support/Translation.h"

namespace {

// Adjacent literals join into one string, so each line but the last must end with a semicolon. The
// last has none because later additions bring their own in front.
constexpr const char* kKeyList =
    "~Shop_ActualShop;~Shop_ActualShopChange;~ShopList_DateBetween;~ShopList_Open;~ShopList_Preview;"
    "~basketsAreSavedHere;~Hinweis;~ShopList_Search;~ShopList_SearchShop;~ShopList_ShopOpen;~ShopList_ShopRemove;"
    "~ShopList_ShopRemoveQuest;~ShopList_ShopRemoveAnswerN;~ShopList_ShopRemoveAnswerY;~ShopList_Sort;"
    "~ShopList_Status0;~ShopList_Status1;~ShopList_Title;~Shop_NameShop;~originator;~creationDate;~status;"
    "~ClickFuerIndex;~showAllBaskets;~FilePrint;~EditCopy;~CartIconHint;~ChooseBasketIconHint";
constexpr const char* kNavigationKeys =
    "~SearchInCatalogue;~HomeLocator;~Categories;~basket;~SavedBaskets;~UserSettings;~DirectSearch";
constexpr const char* kAccessNotAllowed = "~Shop_ErrorAccessNotAllowed";
// These names are both the accepted values of OrderByField and, by index, what the page receives
// as OrderByCol0 to OrderByCol3, so changing their order changes which column each number means.
constexpr const char* kSortColumns[4] = {"NAME_", "OWNERNAME_", "DATEOFCREATION_", "STATUS_"};

// The empty check is needed because all_of is true for an empty range.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

class TQEL3WebShopListV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebShopListV1DataModule() : TxQELCustomDataModule("QEL3WebShopListV1") {
    xQELAdministration.ApplicationName = "QEL3WebShopListV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebShopListV1\\xQEL.sxt";
    xQELDataSet1.xQELDBService = "QEL3DBShopV1";
  }
  TxQELDataSet xQELDataSet1;
};

class TQEL3WebShopListV1Service : public TxQELService {
 public:
  // Execute casts the data module to this type, so the two must be changed together.
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebShopListV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebShopListV1DataModule>();
    c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
    std::string keys = kKeyList;
    if (!xQELRuntimeModus_OnlineWithPortal()) keys += std::string(";") + kNavigationKeys;
    // Its destructor runs on a normal return, an early return and an exception alike, so the texts
    // go out even when an action or the list fails. It holds its own copy of the keys: a key added
    // after this point must go to always.keys, as one added to the local keys would not be
    // translated.
    struct Always {
      TQEL3WebShopListV1Service* s;
      TxQELApplicationConnection& c;
      std::string keys;
      bool redirected = false;
      ~Always() {
        if (redirected) return;
        // An exception leaving a destructor would end the process, so a failure to write the texts
        // stops here.
        try {
          QEL3Utils::WriteTranslations(s, c, keys, ';', "PROGRAM", s->Get_xQELLanguage());
          std::string t;
          // This text comes from the SERVICE section, so it cannot travel in the key list, which
          // is looked up under PROGRAM.
          QEL3Utils::TranslateList(s, "QEL3TranslatorV1", "SERVICE", "~FMainPriceUpdate3", ';', ';',
                                   s->Get_xQELLanguage(), t);
          c.XML_Write_ApplicationTagStart("XMLString", true);
          c.XML_Write_ApplicationAttribute("Name", "~FMainPriceUpdate3");
          c.XML_Write_ApplicationAttribute("Value", t);
          c.XML_Write_ApplicationTagStop();
          QEL3Utils::WriteLoginFlags(s, c);
          QEL3Utils::WriteActualUser(s, c);
        } catch (...) {
        }
      }
    } always{this, c, keys};

    const std::string shopId = c.XML_Read_ApplicationUnitWStr("ShopID");
    const std::string shopName = c.XML_Read_ApplicationUnitWStr("ShopName");
    // A list action sent a second time is not carried out again; one that
    // failed may be sent again.
    QEL3Utils::TFormMark mark(this, c);
    const bool reposted = mark.SentBefore();
    // An empty operation makes the conditions for select, delete and copy false, so a repost only
    // shows the list. The unit is read again below to tell the user only if an action was really
    // asked for.
    const std::string op = reposted ? std::string() : c.XML_Read_ApplicationUnitWStr("WantedOperation");
    if (reposted && !c.XML_Read_ApplicationUnitWStr("WantedOperation").empty()) {
      QEL3Utils::WriteRepostRefused(c);
      always.keys += std::string(";") + QEL3Utils::kRepostRefusedKey;
    }
    const std::string& session = Get_xQELSessionID();
    std::vector<std::string> keptKeys;
    QEL3Utils::WriteKeptPostResult(this, c, &keptKeys);
    for (const auto& key : keptKeys) always.keys += ";" + key;
    // A message by text key; its translation goes out with the page's texts.
    auto problem = [&](const std::string& key) {
      mark.Failed();
      xqel::shop::WriteMsgToUser(c, "icon_attention", "", key);
      always.keys += ";" + key;
    };
    // Another's basket, or one no longer there, is neither opened, copied nor
    // deleted. Without an id the store means the current basket (a delete
    // then has nothing to delete).
    const bool listAction = op == "ActualShopSetShopID" || op == "DeleteShop" || op == "CopyShop";
    // The store is asked only for a list action with an id: a plain view passes at once, an empty
    // id passes for select and copy, and a delete with an empty id is refused here.
    const bool allowed =
        !listAction || (shopId.empty() ? op != "DeleteShop" : QEL3DatShopV1_AccessAllowed(this, shopId, session));
    if (!allowed) problem(kAccessNotAllowed);
    if (allowed && op == "ActualShopSetShopID") {
      // The store functions answer with the text key of their refusal; an empty answer means the
      // action was carried out.
      if (const std::string refused = QEL3DatShopV1_ActualShopSetShopID(this, shopId); !refused.empty())
        problem(refused);
      else
        mark.Done();
    } else if (allowed && op == "DeleteShop") {
      // Only a delete the store made is told as done; a failed one keeps the basket.
      if (const std::string refused = QEL3DatShopV1_DeleteShopID(this, shopId); !refused.empty())
        problem(refused);
      else {
        mark.Done();
        QEL3Utils::WriteMsgToUserWithSubject(c, "success_mark", "~ShopList_MsgDeleted", Translated("~ShopList_MsgDeleted"),
                                             shopName, true);
        always.keys += ";~ShopList_MsgDeleted";
      }
    }

    std::string field = c.XML_Read_ApplicationUnitWStr("OrderByField", "DATEOFCREATION_");
    std::string direction = c.XML_Read_ApplicationUnitWStr("OrderByDirection", "DESC");
    // Only the four columns of the list sort it, in one of two directions.
    if (std::find(std::begin(kSortColumns), std::end(kSortColumns), field) == std::end(kSortColumns))
      field = "DATEOFCREATION_";
    // The comparison is exact, so "asc" in lower case also becomes DESC.
    if (direction != "ASC" && direction != "DESC") direction = "DESC";
    const std::string nameFilter = c.XML_Read_ApplicationUnitWStr("QueryStringBasketName");
    const std::string originatorFilter = c.XML_Read_ApplicationUnitWStr("QueryStringOriginator");
    c.XML_Write_ApplicationUnitWStr("OrderByField", field);
    c.XML_Write_ApplicationUnitWStr("OrderByDirection", direction);
    c.XML_Write_ApplicationUnitWStr("QueryStringBasketName", nameFilter);
    c.XML_Write_ApplicationUnitWStr("QueryStringOriginator", originatorFilter);
    for (int i = 0; i < 4; ++i) c.XML_Write_ApplicationUnitWStr("OrderByCol" + std::to_string(i), kSortColumns[i]);
    std::string dataSource;
    if (QEL3DatShopV1_GetDataSource(this, dataSource) && !dataSource.empty())
      c.XML_Write_ApplicationUnitWStr("PathToTheBasketDB", dataSource);

    TxQELDataSet& rows = dm.xQELDataSet1;
    rows.MasterConnection = &c;
    // The lambda holds the sort and filter variables by reference, so the data set must not be
    // opened through it once Execute has returned. Both openings below send the same values.
    rows.xQELAdditionalXMLOnGetData = [&](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("SubType", "GetShopList");
      call.XML_Write_ApplicationUnitBoolean("ShopListWithShopID", true);
      call.XML_Write_ApplicationUnitWStr("OrderByField", field);
      call.XML_Write_ApplicationUnitWStr("OrderByDirection", direction);
      call.XML_Write_ApplicationUnitWStr("QueryStringBasketName", nameFilter);
      call.XML_Write_ApplicationUnitWStr("QueryStringOriginator", originatorFilter);
    };
    // Opened after a select or delete but before a copy, because the copy looks up taken names in
    // these rows.
    rows.Open();
    if (allowed && op == "CopyShop") {
      // In the upper case the store compares names in: a copy never takes a
      // name that would replace another basket.
      std::set<std::string> names;
      for (rows.First(); !rows.Eof(); rows.Next()) names.insert(xqel::Utf8Upper(rows.FieldByName("Name").AsString()));
      const std::string copyName = CopyName(shopName, names);
      std::string refused;
      // Code 0 is a copy made, 1 a missing privilege and 2 a basket the user may not access. For
      // other codes the store's own reason is shown, or the general save failure if it gave none.
      const int code = QEL3DatShopV1_StoreShopIDKeepTemp(this, shopId, copyName, session, &refused);
      if (code == 0) {
        mark.Done();
        QEL3Utils::WriteMsgToUserWithSubject(c, "success_mark", "~ShopList_MsgCopied", Translated("~ShopList_MsgCopied"),
                                             copyName, true);
        always.keys += ";~ShopList_MsgCopied";
      } else if (code == 1)
        problem("~Shop_ErrorNotEnoughPrivileges");
      else if (code == 2)
        problem(kAccessNotAllowed);
      else
        problem(refused.empty() ? QEL3Utils::kSaveFailedNotSaved : refused);
    }
    // A browser's post is answered by the list's own address, so that a
    // reload shows the list again instead of sending the action again.
    if (QEL3Utils::IsBrowserFormPost(c)) {
      // The sort order and filters go into the address, so the list shown after the redirect is
      // the same view. The action itself is left out.
      const QEL3Utils::TPageAddressParameters address = {{"OrderByField", field},
                                                         {"OrderByDirection", direction},
                                                         {"QueryStringBasketName", nameFilter},
                                                         {"QueryStringOriginator", originatorFilter}};
      if (reposted)
        QEL3Utils::RedirectAfterRepost(this, c, address);
      else
        QEL3Utils::RedirectAfterPost(this, c, address, QEL3Utils::AnswerUnits(c, {"MsgToUser"}));
      // Must be set before returning, or the guard would still write the page's texts into the
      // redirect.
      always.redirected = true;
      return;
    }
    // Reads the list afresh, so that a copy just made appears in it.
    rows.Close();
    rows.Open();
    xqel::shop::WriteDataSet(c, "ShopList", rows, false);
    QEL3Utils::WriteRepostToken(this, c);
  }

 private:
  // Looks up one text at once, for messages that need the finished wording when they are written;
  // the keys in the guard are translated only at the end.
  std::string Translated(const char* key) {
    std::string text;
    QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", key, ';', ';', Get_xQELLanguage(), text);
    return text;
  }

  // The name base without a " (n)" counter, then the first counter whose
  // name is not among names (given upper-cased).
  static std::string CopyName(const std::string& name, const std::set<std::string>& names) {
    // The cut to 93 bytes comes before the search for a counter, so a counter beyond it is dropped
    // with the rest.
    std::string base = name.substr(0, std::min<std::size_t>(name.size(), 93));
    // k is the number of digits tried, and k + 3 adds the blank and both brackets. For "Pump
    // (12)", k = 1 sees "(12)" and fails, k = 2 sees " (12)" and matches. Five or more digits
    // count as part of the name.
    for (std::size_t k = 1; k <= 4; ++k) {
      if (base.size() < k + 3) break;
      // The view points into base and must not be read once base has been shortened.
      std::string_view tail(base.data() + base.size() - (k + 3), k + 3);
      if (tail.substr(0, 2) == " (" && tail.back() == ')' && AllDigits(tail.substr(2, k))) {
        // The two steps together remove k + 3 bytes: "Pump (12)" goes from 9 to 5 and then to 4,
        // leaving "Pump".
        base.resize(base.size() - (k + 3) + 1);
        base.pop_back();
        while (!base.empty() && (base.back() == ' ' || base.back() == '\t' || base.back() == '\r' || base.back() == '<'))
          base.pop_back();
        break;
      }
    }
    // Starts at 1 whatever counter was removed, so gaps are filled: copying "Pump (3)" when only
    // "PUMP (3)" is taken gives "Pump (1)". It ends because the set of names is finite.
    for (int n = 1;; ++n) {
      std::string candidate = base + " (" + std::to_string(n) + ")";
      if (!names.count(xqel::Utf8Upper(candidate))) return candidate;
    }
  }
};

}  // namespace

void QEL3WebShopListV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebShopListV1Service>("QEL3WebShopListV1", request, answer);
}
