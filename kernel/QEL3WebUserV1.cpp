/*
 * Serves the administration page for users and their profiles. Each request passes the privilege
 * check, has its posted units read into units_ and is dispatched on UserAction to the menu or to a
 * view whose rows come from QEL3UserV1 through the data module's data sets. A change runs before
 * the view is read, under a form mark that lets one form take effect once. A browser's post is
 * then answered by a redirect to the view's address, while other callers get the page directly.
 * Message keys are gathered along the way and translated at the end, just before the token for the
 * next form is written.
 */
#include "kernel/QEL3WebUserV1.h"

#include <map>
#include <optional>

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "kernel/QEL3UserV1.h"
#include "support/FormPosts.h"
#include "support/ProfileAccess.h"
#include "support/SaveFailure.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"

namespace xqel::users {

// An empty list gives an empty text, two names a and b give "a, b", and of five names the first
// four are shown, followed by "...".
std::string CombinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < 4; ++i) text += (i ? ", " : "") + names[i];
  if (names.size() >= 4) text += "...";
  return text;
}

}  // namespace xqel::users

namespace {

inline constexpr const char* kTemplate = "QEL3WebUserV1\\xQEL.sxt";

// The page's texts (group "PROGRAM"); "%s", "%key%" and "%profile%" stand
// for the user, key and profile a label names.
constexpr const char* kPageTexts =
    "~UserAdmin_Title;~UserAdmin_Menu;~UserAdmin_User;~UserAdmin_Profile;~UserAdmin_EditSomeUser;"
    "~UserAdmin_GetAllUsersWith;~UserAdmin_EditCombinedProfile;~UserAdmin_ChangeProfileValue;~UserAdmin_UserName;"
    "~UserAdmin_Wildcard;~UserAdmin_Search;~UserAdmin_ProfileKey;~UserAdmin_ProfileValue;~UserAdmin_Users;"
    "~UserAdmin_ProfileChain;~UserAdmin_Group;~UserAdmin_NewPassword;~UserAdmin_Actions;~UserAdmin_Save;"
    "~UserAdmin_Delete;~UserAdmin_AddUser;~UserAdmin_NameOf;~UserAdmin_ChainOf;~UserAdmin_GroupOf;"
    "~UserAdmin_PasswordOf;~UserAdmin_SaveUser;~UserAdmin_DeleteUser;~UserAdmin_NewUserName;"
    "~UserAdmin_NewUserChain;~UserAdmin_NewUserGroup;~UserAdmin_NewUserPassword;~UserAdmin_ShowProfiles;"
    "~UserAdmin_ProfileValues;~UserAdmin_Key;~UserAdmin_Value;~UserAdmin_ValueOf;~UserAdmin_SaveValue;"
    "~UserAdmin_DeleteValue;~UserAdmin_NewValueProfile;~UserAdmin_NewValueKey;~UserAdmin_NewValue;"
    "~UserAdmin_AddValue;~UserAdmin_ChainsInUse;~UserAdmin_PresentValue;~UserAdmin_Change;~UserAdmin_Changed;"
    "~UserAdmin_ChangeFailed";

// The message key of a refused or failed change: the refusal the service
// told (by its text in the page's language), a full disk, or any other
// failure of the write.
const char* FailureKey(TxQELService* service, const TxQELDataSet& ds, const std::string& language) {
  using namespace xqel::users;
  // A refusal may carry the key itself or its translated text, so both are compared. One that
  // matches no known key falls through to the general messages below.
  if (ds.LastErrorCode == kRefused) {
    for (const char* key : kRefusalKeys)
      if (ds.LastError == key || ds.LastError == RefusalText(service, key, language)) return key;
  }
  return ds.LastErrorCode == xqel::kErrDiskFull ? QEL3Utils::kSaveFailedDiskFull : QEL3Utils::kSaveFailedNotSaved;
}

// The data sets are kept apart because FailureKey reads the error from the very set that ran the
// change: set 1 posts the grid edits, set 2 changes a profile value and reads a view's rows, set 3
// reads the profile chains.
class TQEL3WebUserV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebUserV1DataModule() : TxQELCustomDataModule("QEL3WebUserV1") {
    xQELAdministration.ApplicationName = "QEL3WebUserV1";
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = kTemplate;
    xQELAdministration.TracexQELCalls = txcExceptions_UserTrace_DLLs_Calls;
    xQELAdministration.TracexQELSQL = txsSQL_Time_Records;
    xQELAdministration.LoggingxQELCalls = lxcLogging;
    // All sets call the same service; the SubType unit passed to Open decides what a call does
    // there.
    for (auto* ds : {&xQELDataSet1, &xQELDataSet2, &xQELDataSet3}) ds->xQELDBService = "QEL3UserV1";
  }
  TxQELDataSet xQELDataSet1, xQELDataSet2, xQELDataSet3;
};

// This list drives both the reading into units_ and the echo. A unit Execute takes from units_ has
// to be listed here, because the map's operator[] yields an empty text for a missing name without
// any error.
constexpr const char* kEchoUnits[] = {"Username1",     "Username3",     "ProfileKey2",      "ProfileValue2",
                                      "ProfileKey4",   "ProfileValue4", "ProfileValueNew4", "CBWildcard1",
                                      "CBWildcard2",   "CBWildcard4"};

class TQEL3WebUserV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebUserV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    // Has to stay ahead of everything else: nothing further down, changes included, asks for the
    // privilege again.
    if (!QEL3Utils::HasAdminPrivilege(this)) xQELException_NoAuthorization(6, "Administration privilege required");
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer(kTemplate);
    // The page header says who is logged in.
    QEL3Utils::WriteActualUser(this, c);
    for (const char* name : kEchoUnits) units_[name] = c.XML_Read_ApplicationUnitWStr(name);
    const std::string action = c.XML_Read_ApplicationUnitWStr("UserAction");
    // The two edit actions both show and save, and only these counts tell the cases apart:
    // EditSomeUser alone lists the users, EditSomeUser with NoOfRows_ToD = 1 is a change.
    auto gridPosted = [&] {
      return c.XML_Read_ApplicationUnitInt("NoOfCols", 0) != 0 || c.XML_Read_ApplicationUnitInt("NoOfRows_ToD", 0) != 0 ||
             c.XML_Read_ApplicationUnitInt("NoOfRows_ToIOU", 0) != 0;
    };
    const bool changeValue = action == "ChangeProfileValue";
    const bool changing = changeValue || ((action == "EditSomeUser" || action == "EditCombinedProfile") && gridPosted());
    const bool browserPost = QEL3Utils::IsBrowserFormPost(c);
    // The view a change's post leads to: its GET shows the rows as they now
    // are, and what the post said (kept), never the change again.
    QEL3Utils::TPageAddressParameters view = {{"UserAction", action}};
    // The address repeats the search the view needs to find its rows again. ChangeProfileValue has
    // no rows, so its values travel as kept units instead.
    if (action == "EditSomeUser") view.insert(view.end(), {{"Username1", units_["Username1"]}, {"CBWildcard1", units_["CBWildcard1"]}});
    if (action == "EditCombinedProfile") view.emplace_back("Username3", units_["Username3"]);
    // These message keys of the kept result join the texts further down, so that the message shown
    // gets its translation.
    std::vector<std::string> keptKeys;
    const bool kept = !browserPost && QEL3Utils::WriteKeptPostResult(this, c, &keptKeys);
    // A change's form carries a token: sent a second time (a reload, Back,
    // another tab's older page) it changes nothing, so no older state comes back.
    std::optional<QEL3Utils::TFormMark> mark;
    // With kept set, this request only shows the result of a post already applied. Without that
    // test the redirected ChangeProfileValue view, which has the same UserAction, would count as a
    // change once more.
    if (changing && !kept) mark.emplace(this, c);
    const bool refused = mark && mark->SentBefore();
    if (refused && browserPost) return QEL3Utils::RedirectAfterRepost(this, c, view);

    // Asks the answer itself and not units_, so it also sees what WriteKeptPostResult put there.
    auto written = [&c](std::string_view name) {
      for (const auto& unit : c.OutputApplicationNode().Children())
        if (unit.Name() == name) return true;
      return false;
    };
    // What the shown post kept (the values of its change) stands for the echo.
    for (const char* name : kEchoUnits)
      if (!written(name)) c.XML_Write_ApplicationUnitWStr(name, units_[name]);
    std::string a = units_["Username1"];
    // Shows the search as it works with the wildcard box ticked: "Jo" becomes "Jo*", and "Jo*"
    // first becomes "Jo**" and then "Jo*" again. Username1 itself is echoed as typed.
    if (units_["CBWildcard1"] == "1") a = StringReplaceW("**", "*", a + "*", false);
    c.XML_Write_ApplicationUnitWStr("Username1a", a);
    if (xQELServerVariable("HTTP_USER_AGENT").find("MSIE") != std::string::npos)
      c.XML_Write_ApplicationUnitWStr("IE", "1");

    auto& dm = DataModuleAs<TQEL3WebUserV1DataModule>();
    // Grows with each message key this request uses, so a key has to be added before
    // WriteTranslations runs.
    std::string texts = kPageTexts;
    for (const auto& key : keptKeys) texts += ";" + key;
    // A repeated post from a browser has already been redirected, so this is for other callers,
    // who get the page with the refusal on it.
    if (refused) {
      QEL3Utils::WriteRepostRefused(c);
      texts += std::string(";") + QEL3Utils::kRepostRefusedKey;
    }
    // A change refused or failed is told on the page, which then shows the
    // rows as they are: nothing of it was kept.
    const char* failure = nullptr;
    // Runs one change and tells whether it was made. It dereferences mark, so callers test mark
    // first. Only SqlError becomes a message on the page; other exceptions leave Execute with
    // neither Done nor Failed called.
    auto change = [&](TxQELDataSet& ds, const TxQELNameValues& units, bool withGrid) {
      if (refused) return false;
      try {
        Open(ds, c, units, withGrid);
        mark->Done();
      } catch (const xqel::SqlError&) {
        failure = FailureKey(this, ds, c.Get_xQELLanguage());
        QEL3Utils::WriteMsgToUser(c, "icon_attention", "", failure);
        mark->Failed();
      }
      return !failure;
    };
    // A browser's post is answered by the address of its view.
    auto redirected = [&](std::initializer_list<std::string_view> keptUnits) {
      // True means the answer is now a redirect and Execute has to return at once. The kept units
      // are taken from c, so messages and UserActionText must be written before this call.
      if (!browserPost) return false;
      QEL3Utils::RedirectAfterPost(this, c, view, QEL3Utils::AnswerUnits(c, keptUnits));
      return true;
    };
    // An action that matches none of the branches gets no menu and no rows, just the echo, the
    // texts and the token.
    if (action.empty()) {
      WriteMenu(c);
    } else if (action == "EditSomeUser" || action == "GetAllUsersWith") {
      const bool edit = action == "EditSomeUser";
      if (edit && mark) {
        change(dm.xQELDataSet1, {{"SubType", "UpdateSomeUser"}}, true);
        if (redirected({"MsgToUser"})) return;
      }
      // Both searches answer as EditSomeUser with U_User rows, so the same editor serves them;
      // UserSubAction marks the search by profile value.
      c.XML_Write_ApplicationUnitWStr("UserAction", "EditSomeUser");
      if (!edit) c.XML_Write_ApplicationUnitWStr("UserSubAction", "GetAllUsersWith");
      c.XML_Write_ApplicationUnitWStr("UserActionText", "Edit some user(s)");
      // The page's units end in a digit that tells its forms apart, while the service takes the
      // plain name: Username1 here and Username3 in the combined profile view are both sent as
      // Username.
      if (edit)
        Open(dm.xQELDataSet2, c,
             {{"Username", units_["Username1"]}, {"CBWildcard", units_["CBWildcard1"]}, {"SubType", "SelectSomeUser"}});
      else
        Open(dm.xQELDataSet2, c,
             {{"ProfileKey", units_["ProfileKey2"]}, {"ProfileValue", units_["ProfileValue2"]},
              {"CBWildcard", units_["CBWildcard2"]}, {"SubType", "GetAllUsersWith"}});
      WriteRows(c, dm.xQELDataSet2, "U_User");
    } else if (changeValue) {
      if (mark) {
        // A refused repeat also yields false, so the text then says Failed although nothing was
        // tried.
        const bool ok = change(dm.xQELDataSet2,
                               {{"ProfileKey", units_["ProfileKey4"]}, {"ProfileValue", units_["ProfileValue4"]},
                                {"ProfileValueNew", units_["ProfileValueNew4"]}, {"CBWildcard", units_["CBWildcard4"]},
                                {"SubType", "ChangeProfileValue"}},
                               false);
        c.XML_Write_ApplicationUnitWStr("UserActionText", std::string("Change profile value(s)") + (ok ? ": Ok" : ": Failed"));
        // UserActionText is kept too, so the view reached by the redirect still tells how the
        // change ended.
        if (redirected({"MsgToUser", "UserActionText", "ProfileKey4", "ProfileValue4", "ProfileValueNew4", "CBWildcard4"}))
          return;
      }
      c.XML_Write_ApplicationUnitWStr("UserAction", "ChangeProfileValue");
      // A result text from the change above or from a kept post stays; the plain title fills in
      // only when there is none.
      if (!written("UserActionText")) c.XML_Write_ApplicationUnitWStr("UserActionText", "Change profile value(s)");
    } else if (action == "EditCombinedProfile") {
      if (mark) {
        change(dm.xQELDataSet1, {{"Username", units_["Username3"]}, {"SubType", "UpdateAllProfiles"}}, true);
        if (redirected({"MsgToUser"})) return;
      }
      c.XML_Write_ApplicationUnitWStr("UserAction", "EditCombinedProfile");
      c.XML_Write_ApplicationUnitWStr("UserActionText", "Edit a combined profile");
      Open(dm.xQELDataSet2, c, {{"Username", units_["Username3"]}, {"SubType", "SelectAllProfiles"}});
      WriteRows(c, dm.xQELDataSet2, "U_Profile");
      Open(dm.xQELDataSet3, c, {{"Username", units_["Username3"]}, {"SubType", "SelectAllPossibleCombinedProfiles"}});
      WriteCombinedProfiles(c, dm.xQELDataSet3);
    }
    if (failure) texts += std::string(";") + failure;
    QEL3Utils::WriteTranslations(this, c, texts, ';', "PROGRAM", c.Get_xQELLanguage());
    // The forms of the page shown now need a token of their own, as the one posted with this
    // request belongs to the change just handled.
    QEL3Utils::WriteRepostToken(this, c);
  }

 private:
  // Opening the data set calls the service, and the callback adds the units to that call. The
  // units are captured by value because the callback stays in the data set after this method
  // returns; c is held by reference and must outlive its use there. With withGrid the service also
  // receives the page's own connection, where the posted grid rows are. An SqlError passes
  // through: change catches it, the reads of a view don't.
  void Open(TxQELDataSet& ds, TxQELApplicationConnection& c, const TxQELNameValues& units, bool withGrid = false) {
    ds.MasterConnection = &c;
    ds.xQELAdditionalXMLOnGetData = [&c, units, withGrid](TxQELApplicationConnection& call) {
      for (const auto& [n, v] : units) call.XML_Write_ApplicationUnitWStr(n, v);
      if (withGrid) call.XML_Write_ApplicationUnitObject("OriginalApplicationConnection", &c);
    };
    ds.Open();
  }

  void WriteMenu(TxQELApplicationConnection& c) {
    // Each entry holds category, action and text. The action has to be spelled as Execute compares
    // it, or the menu entry leads to a page without a view.
    static const char* items[][3] = {{"User", "EditSomeUser", "Edit some user(s)"},
                                     {"User", "GetAllUsersWith", "Get all user(s) with"},
                                     {"Profile", "EditCombinedProfile", "Edit a combined profile"},
                                     {"Profile", "ChangeProfileValue", "Change profile value(s)"}};
    c.XML_Write_ApplicationTagStart("Items");
    for (const auto& i : items) {
      c.XML_Write_ApplicationTagStart("Item", true);
      c.XML_Write_ApplicationAttribute("Category", i[0]);
      c.XML_Write_ApplicationAttribute("Action", i[1]);
      c.XML_Write_ApplicationAttribute("ActionText", i[2]);
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
  }

  // The rows as a data set element holding a data packet without metadata.
  static void WriteRows(TxQELApplicationConnection& c, const TxQELCustomDataSet& ds, const std::string& name) {
    c.XML_Write_ApplicationTagStart("xQELDataSet", true);
    c.XML_Write_ApplicationAttribute("Name", name);
    c.XML_Write_ApplicationTagStart("DATAPACKET", true);
    c.XML_Write_ApplicationAttribute("Version", "2.0");
    c.XML_Write_ApplicationTagStart("ROWDATA");
    for (const auto& row : ds.Rows()) {
      c.XML_Write_ApplicationTagStart("ROW", true);
      // Ends at the shorter of the two lists, so a row with fewer values than fields gets fewer
      // attributes and is not read past its end.
      for (std::size_t i = 0; i < ds.FieldNames().size() && i < row.size(); ++i)
        c.XML_Write_ApplicationAttribute(ds.FieldNames()[i], row[i].AsString());
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
  }

  // Folds the rows, one for each pair of chain and user, into one ROW for each chain: (A, u1), (A,
  // u2), (B, u3) become A with "u1, u2" and B with "u3". The map puts the chains in the order of
  // their text.
  static void WriteCombinedProfiles(TxQELApplicationConnection& c, const TxQELCustomDataSet& ds) {
    std::map<std::string, std::vector<std::string>> chains;
    for (const auto& row : ds.Rows())
      if (row.size() >= 2) chains[row[0].AsString()].push_back(row[1].AsString());
    // The attributes are named after the fields of the answer; the fixed names step in when it
    // lists too few.
    const std::string chainField = ds.FieldNames().size() > 0 ? ds.FieldNames()[0] : "PROFILEIDS_";
    const std::string namesField = ds.FieldNames().size() > 1 ? ds.FieldNames()[1] : "USERNAME_";
    c.XML_Write_ApplicationTagStart("xQELDataSet", true);
    c.XML_Write_ApplicationAttribute("Name", "U_AllPossibleCombinedProfiles");
    c.XML_Write_ApplicationTagStart("DATAPACKET", true);
    c.XML_Write_ApplicationAttribute("Version", "2.0");
    c.XML_Write_ApplicationTagStart("ROWDATA");
    for (const auto& [chain, names] : chains) {
      c.XML_Write_ApplicationTagStart("ROW", true);
      c.XML_Write_ApplicationAttribute(chainField, chain);
      c.XML_Write_ApplicationAttribute(namesField, xqel::users::CombinedNames(names));
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
  }

  // The posted values by unit name, overwritten for each listed unit at the start of Execute.
  std::map<std::string, std::string> units_;
};

}  // namespace

void QEL3WebUserV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebUserV1Service>("QEL3WebUserV1", request, answer);
}
