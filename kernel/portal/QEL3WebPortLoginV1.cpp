/*
 * Builds the answer from which the login page sends the user to the portal and takes the return.
 * One Execute serves three visits, told apart by the request: the first one, the return after
 * success (ReturningFromLogin) and the return after an error (LoginError). It reads the request
 * values, loads the numbered form parameters from the settings, composes the two return addresses
 * and only then resolves the placeholders, since a parameter may stand for one of these addresses.
 * After that it writes the answer, closing with the texts and the current user.
 */
#include "kernel/portal/QEL3WebPortLoginV1.h"

#include <algorithm>
#include <vector>

#include "framework/ApplicationConnection.h"
#include "framework/ReturnTokens.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "support/HtmlText.h"
#include "support/TextHelpers.h"
#include "support/ProfileAccess.h"
#include "support/ProfileUserHelpers.h"
#include "support/Translation.h"

namespace xqel::portal {

// Only the first pair of marks is looked at, and the text around it is lost: "a~*~userName~#~b"
// with the user "max" gives "max". The result is not scanned again, so the marks that Execute puts
// inside redirectURL and errorURL survive into the answer.
std::string ResolvePlaceholder(const std::string& text, const std::string& redirectURL, const std::string& userName,
                               const std::string& passWord, const std::string& errorURL) {
  std::size_t open = text.find("~*~");
  if (open == std::string::npos) return text;
  std::size_t close = text.find("~#~", open + 3);
  if (close == std::string::npos) return text;
  // The 3 is the length of a mark: in "~*~userName~#~" open is 0 and close 11, so 8 characters
  // from position 3 are taken.
  const std::string name = text.substr(open + 3, close - open - 3);
  if (name == "redirectURL") return redirectURL;
  if (name == "userName") return userName;
  if (name == "passWord") return passWord;
  if (name == "errorURL") return errorURL;
  return {};
}

// "DEAT" becomes "de-at", while "DE" becomes plain "de".
std::string RmqPortalLanguage(const std::string& language) {
  std::string l = AsciiLower(language);
  if (l.size() > 2) l.insert(2, "-");
  return l;
}

}  // namespace xqel::portal

namespace {

using namespace xqel::portal;

constexpr const char* kEndMark = "~~~~~~~~~";
constexpr const char* kTexts =
    "~Login_Title;~Login_Username;~Login_Password;~Login_Err;~Login_Button;~Login_Hint1;~Login_Hint2;~Abbruch;"
    "~Register;~PasswordLost;~CADAnonymousUser;";

class TQEL3WebPortLoginV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebPortLoginV1DataModule() : TxQELCustomDataModule("QEL3WebPortLoginV1") {
    xQELAdministration.ApplicationName = "QEL3WebPortLoginV1";
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.TracexQELCalls = txcExceptions_UserTrace_DLLs_Calls;
    xQELAdministration.LoggingxQELCalls = lxcLogging;
  }
};

bool White(const std::string& s) { return JIsWhiteW(s); }

// The id of a box of the calling page: letters, digits, "_" and "-" only.
std::string PlainIdOrEmpty(const std::string& id) {
  // One foreign character drops the whole id: "box 1" gives an empty string, just as a missing id
  // does, so the caller has a single case for both.
  const bool plain = std::all_of(id.begin(), id.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
  });
  return plain ? id : std::string();
}

class TQEL3WebPortLoginV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebPortLoginV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    const TxQELFile& settings = GetSettingsFile();
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer("QEL3WebPortLoginV1\\xQEL.sxt");
    // DoReload asks for the reload sheet, even in place of one already set; a filled "reloading"
    // turns that off, so a request carrying both gets the normal page instead of another reload.
    if (!White(c.XML_Read_ApplicationUnitWStr("DoReload")) && White(c.XML_Read_ApplicationUnitWStr("reloading")))
      c.Set_xQELHTMLTransformer("QEL3WebPortLoginV1\\Reload.sxt");
    const bool returning = !White(c.XML_Read_ApplicationUnitWStr("ReturningFromLogin"));
    const std::string loginError = c.XML_Read_ApplicationUnitWStr("LoginError");
    const std::string loginErrorTxt = c.XML_Read_ApplicationUnitWStr("LoginErrorTxt");
    // What a link may give the page, each read in its own domain (a digit
    // flag, the id of a box of the caller's page) and else dropped: both go
    // into the addresses the portal sends the user back to.
    const std::string showRegister = KeepIfDigits(c.XML_Read_ApplicationUnitWStr("ShowRegisterButton"));
    const std::string id = PlainIdOrEmpty(c.XML_Read_ApplicationUnitWStr("Id"));
    const std::string forward = c.XML_Read_ApplicationUnitWStr("forwardIfPossible");
    std::string loginUrl, userName, passWord;
    // The login address and the credentials are needed when the form is to be sent: on the first
    // visit and after an error. On a return without an error all three strings stay empty, and so
    // does LoginURL in the answer.
    if (!returning || !White(loginError)) {
      userName = c.XML_Read_ApplicationUnitWStr("loginusername");
      passWord = c.XML_Read_ApplicationUnitWStr("loginpassword");
      // The portal's login address carries credentials: a setting, never code.
      loginUrl = settings.ReadSimple("PortalLogin_ExternalLoginURL");
    }
    std::vector<std::pair<std::string, std::string>> parameters;
    // Entries are numbered from 0 without gaps: the first index where name and value both give the
    // end mark stops the loop, so with 0, 1 and 3 configured, entry 3 is not read. At most 1000
    // are taken.
    for (int i = 0; i < 1000; ++i) {
      const std::string base = "PortalLogin_Parameters" + std::to_string(i);
      std::string n = settings.ReadSimple(base + "/n", kEndMark), v = settings.ReadSimple(base + "/v", kEndMark);
      if (n == kEndMark && v == kEndMark) break;
      parameters.emplace_back(n, v);
    }
    // The portal sends the browser back from its own site, which brings no
    // session cookie with a post: the addresses carry a one-time token that
    // resumes this session, never the session id, which the portal has no
    // business to learn.
    // A page another site opened issues none: else any site could fill the
    // token store at will, and its return is refused.
    const std::string back =
        std::string(xqel::kReturnTokenParameter) + "=" +
        (xQELServerVariable("PRIVATE_CROSSSITE").empty()
             ? xqel::IssueReturnToken("QEL3WebPortLoginV1", Get_xQELSessionID(), "")
             : std::string());
    // Comes back with ReturningFromLogin set, which yields LoginStep 1. Id and ShowRegisterButton
    // travel in the address because the next request reads them from there again.
    const std::string redirectURL = "~*~locationPathname~#~?xR=QEL3WebPortLoginV1&" + back +
                                    "&ReturningFromLogin=X&Id=" + xQELURLEncode(id) +
                                    "&ShowRegisterButton=" + xQELURLEncode(showRegister);
    // Carries LoginError but not ReturningFromLogin, so this return gives LoginStep 0 and the
    // login address is read again. The userName mark inside stays as it is, since
    // ResolvePlaceholder is applied to the parameters and not to this string.
    const std::string errorURL = "~*~locationPathname~#~?xR=QEL3WebPortLoginV1&" + back +
                                 "&LoginError=X&loginusername=~*~userName~#~&Id=" + xQELURLEncode(id) +
                                 "&ShowRegisterButton=" + xQELURLEncode(showRegister) + "&LoginErrorTxt=ErrorText";
    for (auto& [n, v] : parameters) {
      n = ResolvePlaceholder(n, redirectURL, userName, passWord, errorURL);
      v = ResolvePlaceholder(v, redirectURL, userName, passWord, errorURL);
    }
    const std::string serverType = settings.ReadSimple("QEL3PortalServerType");
    const std::string systemType = settings.ReadSimple("PortalSystemType");
    // Filters for the settings paths. With the server type "A" the register address is read from
    // QEL3PortalRegisterURLs/QEL3PortalRegisterURL[@Name="A"]; the Rmq paths are narrowed by the
    // portal system type as well.
    const std::string t = "[@Name=\"" + serverType + "\"]";
    const std::string rmq = "QEL3RmqPortalRegisterURLs[@PortalSystemType=\"" + systemType + "\"]/";

    if (xqel::xml::Node doc = c.XML_Read_ApplicationDOMNode("xQELDocument"); doc && doc.FirstChildElement()) {
      c.XML_Write_ApplicationTagStart("ps");
      for (xqel::xml::Node p = doc.FirstChildElement(); p; p = p.NextSiblingElement()) {
        // The switch that turns off the reload sheet is kept out of the values given back to the
        // page.
        if (p.Name() == "reloading") continue;
        c.XML_Write_ApplicationTagStart("p");
        c.XML_Write_ApplicationData("n", HTMLEncodeHex(p.Name()));
        c.XML_Write_ApplicationData("v", HTMLEncodeHex(p.HasAttr("Value") ? p.Attr("Value") : p.Text()));
        c.XML_Write_ApplicationTagStop();
      }
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStart("PortalLogin_Parameters");
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      c.XML_Write_ApplicationTagStart("nv");
      c.XML_Write_ApplicationData("n", parameters[i].first);
      c.XML_Write_ApplicationData("v", parameters[i].second);
      // The mark comes from the position alone: the second configured parameter counts as the user
      // name and the third as the password, so reordering the settings entries changes which
      // fields are marked.
      c.XML_Write_ApplicationData("p", i == 1 ? "IsUsername" : i == 2 ? "IsPassword" : "");
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationData("LoginStep", returning ? "1" : "0");
    c.XML_Write_ApplicationData("ShowRegisterButton", HTMLEncodeHex(showRegister));
    c.XML_Write_ApplicationData("Id", id);
    c.XML_Write_ApplicationData("forwardIfPossible", forward);
    c.XML_Write_ApplicationData("LoginURL", loginUrl);
    c.XML_Write_ApplicationData("LoginError", loginError);
    c.XML_Write_ApplicationData("LoginErrorTxt", loginErrorTxt);
    c.XML_Write_ApplicationTagStart("PortalURLs");
    c.XML_Write_ApplicationData("Register", HTMLEncodeHex(settings.ReadSimple("QEL3PortalRegisterURLs/QEL3PortalRegisterURL" + t)));
    c.XML_Write_ApplicationData("ForgotPW", HTMLEncodeHex(settings.ReadSimple("QEL3PortalRegisterURLs/QEL3PortalForgotPWURL" + t)));
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("RmqPortalURLs");
    c.XML_Write_ApplicationData("Register", HTMLEncodeHex(settings.ReadSimple(rmq + "QEL3PortalRegisterURL" + t)));
    c.XML_Write_ApplicationData("ForgotPW", HTMLEncodeHex(settings.ReadSimple(rmq + "QEL3PortalForgotPWURL" + t)));
    c.XML_Write_ApplicationData("ReturnURL", HTMLEncodeHex(settings.ReadSimple(rmq + "QEL3ReturnURL" + t)));
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStart("RmqPortal");
    c.XML_Write_ApplicationData("RmqPortalLanguage", HTMLEncodeHex(RmqPortalLanguage(Get_xQELLanguage())));
    c.XML_Write_ApplicationData("RmqPortalCountry", HTMLEncodeHex(xqel::AsciiLower(Get_xQELCountry())));
    c.XML_Write_ApplicationTagStop();
    std::string country;
    int error = 0;
    // This country is the profile's usrCountry, whereas RmqPortalCountry above comes from
    // Get_xQELCountry; the two can differ.
    QEL3ProfileUtils::GetProfileValues(this, error, "usrCountry", "", "@;@;", country);
    c.XML_Write_ApplicationTagStart("xQELInfo");
    c.XML_Write_ApplicationData("Language", HTMLEncodeHex(c.Get_xQELLanguage()));
    c.XML_Write_ApplicationData("Country", HTMLEncodeHex(country));
    c.XML_Write_ApplicationTagStop();
    QEL3Utils::WriteTranslationsWithSeparator(this, c, kTexts, ';', "PROGRAM", c.Get_xQELLanguage());
    QEL3Utils::WriteActualUser(this, c);
  }
};

}  // namespace

void QEL3WebPortLoginV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebPortLoginV1Service>("QEL3WebPortLoginV1", request, answer);
}
