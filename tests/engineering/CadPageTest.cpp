#include <algorithm>
#include <iterator>

#include "framework/Transformer.h"
#include "tests/engineering/EngineeringFixture.h"
#include "support/StrokeReading.h"
#include "tests/support/TestRegex.h"
#include "tests/support/TypedNumbers.h"

using xqel::test::Decoded;
using xqel::test::EngineeringServices;
using xqel::test::KernelProfile;
using xqel::test::Regex;
using xqel::test::RegexGroups;
using xqel::test::RegexSearch;
using xqel::test::RegexSearchAll;

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;

class CadPage : public EngineeringServices {};

TEST_F(CadPage, SamplePartWithItsFormatsAndQuery) {
  auto a = Run("QEL3WebCadenasV2", {{"PartNo", "1530101"}, {"loginpassword", "secret-pw"}});
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  EXPECT_EQ(Decoded(*a, "CADParameters"),
            "M_FAMILY=RZ&M_GROUP=01&M_PARTNO=1530101&IDCODE1=RZ-8-25-A&IDCODE2=&LOD=HI&MATES=1");
  EXPECT_EQ(a->XML_Read_ApplicationDOMNodes("CADFormats/CF").size(), 4u);
  EXPECT_EQ(a->XML_Read_ApplicationDOMNodes("CADServers/S").size(), 2u);
  EXPECT_EQ(Decoded(*a, "Type"), "RZ-8-25-A");
  EXPECT_EQ(Decoded(*a, "CADPartNoNoCAD"), "");
  EXPECT_EQ(Decoded(*a, "CADUserInfo/UserType"), "STANDARD");
  EXPECT_EQ(Decoded(*a, "CADPreviewPath"), "preview/1530101.png");
  EXPECT_EQ(lastText_.find("secret-pw"), std::string::npos) << "a password is never written into a page";
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNode("loginpassword"));
  EXPECT_EQ(a->XML_Read_ApplicationDOMNodes("Index/IndexRow").size(), 3u);
  EXPECT_NE(lastText_.find("QEL3WebCadenasV2\\xQEL.sxt"), std::string::npos);
}

TEST_F(CadPage, OlderServiceNameGivesTheSamePage) {
  auto v2 = Run("QEL3WebCadenasV2", {{"PartNo", "1530101"}, {"GUID", "G1"}});
  auto v1 = Run("QEL3WebCadenasV1", {{"PartNo", "1530101"}, {"GUID", "G1"}});
  EXPECT_NE(lastText_.find("QEL3WebCadenasV2/xQEL.sxt"), std::string::npos);
  EXPECT_EQ(Decoded(*v1, "CADParameters"), Decoded(*v2, "CADParameters"));
  EXPECT_EQ(v1->XML_Read_ApplicationUnits().size(), v2->XML_Read_ApplicationUnits().size());
}

TEST_F(CadPage, PartWithoutCadOrUnknown) {
  auto a = Run("QEL3WebCadenasV2", {{"PartNo", "1530103"}});
  EXPECT_EQ(Decoded(*a, "CADPartNoNoCAD"), "X");
  a = Run("QEL3WebCadenasV2", {{"PartNo", "9999999"}});
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  EXPECT_EQ(Decoded(*a, "CADPartNoNotFound"), "X");
  EXPECT_EQ(Decoded(*a, "CADParameters"), "");
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("CADFormats")) << "no CAD data service call";
}

TEST_F(CadPage, TemplateByMode) {
  struct Case {
    Units units;
    const char* runtime;
    const char* templ;
  } cases[] = {
      {{{"PartNo", "1530101"}, {"CADVim", "CADPrecalcOnly"}}, "Offline", "VimPrecalc.sxt"},
      {{{"PartNo", "1530101"}, {"CADVim", "CADPreviewOnly"}}, "Offline", "VimPreview.sxt"},
      {{{"PartNo", "1530101"}, {"XMLOnly", "X"}}, "Offline", "NO_Trans"},
      {{{"PartNo", "1530101"}, {"vemp41k", "vemp41k"}}, "Offline", "Important.sxt"},
      {{{"PartNo", "1530101"}, {"IDCODE1", "RZ-8-25-A"}}, "OnlineWithoutPortal", "WaitMessage.sxt"},
      // Offline the wait page is never shown.
      {{{"PartNo", "1530101"}, {"IDCODE1", "RZ-8-25-A"}}, "Offline", "QEL3WebCadenasV2\\xQEL.sxt"},
  };
  for (const auto& c : cases) {
    Run("QEL3WebCadenasV2", c.units, c.runtime);
    EXPECT_NE(lastText_.find(c.templ), std::string::npos) << c.templ;
  }
}

TEST_F(CadPage, WaitPageEchoesTheRequestInOrder) {
  auto a = Run("QEL3WebCadenasV2", {{"PartNo", "1530101"}, {"IDCODE1", "RZ-8-25-A"}, {"Extra", "1"}},
               "OnlineWithoutPortal");
  std::vector<std::string> echoed;
  for (const auto& p : a->XML_Read_ApplicationDOMNodes("ps/p")) echoed.push_back(p.Child("n").Text() + "=" + p.Child("v").Text());
  EXPECT_EQ(echoed, (std::vector<std::string>{"PartNo=1530101", "IDCODE1=RZ-8-25-A", "Extra=1"}));
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("CADParameters"));
  // Seamless once: the session remembers it and the wait page is not shown again.
  Run("QEL3WebCadenasV2", {{"PartNo", "1530101"}, {"Seamless", "X"}}, "OnlineWithoutPortal");
  xqel::test::KernelSession()["Seamless"] = "X";
  Run("QEL3WebCadenasV2", {{"PartNo", "1530101"}, {"IDCODE1", "RZ-8-25-A"}}, "OnlineWithoutPortal");
  EXPECT_EQ(lastText_.find("WaitMessage.sxt"), std::string::npos);
}

TEST_F(CadPage, ConfiguratorTextInItsEncodings) {
  std::string face = "<Face><Product><Property Name=\"PRODUCTID\" Value=\"0001530101\"/><IDCODE1>RZ-8-25-A</IDCODE1>"
                     "</Product><Return><Property Name=\"CALLER_ID\" Value=\"BSK\"/></Return></Face>";
  std::string entities = JStringReplaceW(JStringReplaceW(face, "<", "&lt;"), ">", "&gt;");
  for (const std::string& text : {face, xQELURLEncode(face), entities}) {
    auto a = Run("QEL3WebCadenasV2", {{"PartNo", "x"}, {"facexml", text}});
    ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
    EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PartNo"), "1530101") << text;
    EXPECT_EQ(Decoded(*a, "IDCODE1"), "RZ-8-25-A");
    // From the basket: no configure button, CAD at once.
    EXPECT_EQ(Decoded(*a, "CADCommonSettings/NoConfigureButton"), "X");
  }
}

TEST_F(CadPage, ExportParametersInXmlOnlyMode) {
  auto a = Run("QEL3WebCadenasV2", {{"PartNo", "1550201"}, {"XMLOnly", "X"}, {"X_STROKE", "1 60"}});
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  std::string q = Decoded(*a, "CADParameters");
  EXPECT_NE(q.find("M_PARTNO=1550201"), std::string::npos) << q;
  EXPECT_NE(q.find("&HUB=160"), std::string::npos) << q;
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNode("Part")) << "a variable-stroke part has its x-item";
}

TEST_F(CadPage, OfflineLibraryPage) {
  SampleSettings("QEL3WebCADOfflineV1");
  auto a = Run("QEL3WebCADOfflineV1", {{"part", "{DATA=SCRIPT=a.vbs&amp;x=1 2&amp;y=3}{z=4}"},
                                       {"language", "GERMAN"},
                                       {"firm", "orvex"},
                                       {"hub", "50"},
                                       {"Seamless", "X"}});
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("Request"), "&SCRIPT=a.vbb&x=1+2&z=4&y=3&firm=orvex&language=GERMAN&hub=50");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADGUI_Language"), "GERMAN");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("UsexQELBrowser"), "X");
  EXPECT_EQ(Decoded(*a, "CADScriptParameter/DTA/V"), "a.vbb");
  // No library on this machine: the assistant's path stays empty and the page says so.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("AssiPath"), "");
  a = Run("QEL3WebCADOfflineV1", {{"part", "{z=4}"}, {"language", "DE"}, {"firm", "f"}});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("Request"), "firm=f&language=english");
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("CADScriptParameter/DTA").empty());
}

}  // namespace

namespace {

// The page as the browser gets it, from the sample's templates.
std::string Html(const std::string& answer) {
  TxQELSimpleXMLTransformer page;
  page.TemplateFolder = std::string(XQEL_SOURCE_DIR) + "/sample/install/sxt";
  page.SimpleTemplateFileName = "QEL3WebCadenasV2/xQEL.sxt";
  std::string html = page.XMLTransformed(answer);
  // The texts the template lists are filled in by the front end, which this
  // rendering leaves out: their keys are no key the service failed to give.
  for (const std::string& key : page.TextKeys())
    for (std::size_t at = html.find(key + "<"); at != std::string::npos; at = html.find(key + "<", at))
      html.erase(at, key.size());
  return html;
}

std::string Match(const std::string& text, const std::string& pattern) {
  RegexGroups m;
  return RegexSearch(text, m, Regex(pattern)) ? m[1] : std::string();
}

}  // namespace

// The link fetches the format the list shows as chosen, from the first page
// on: the stored preference, else the first format the user may fetch.
TEST_F(CadPage, TheDownloadLinkFetchesTheChosenFormat) {
  struct Case {
    const char* stored;   // the profile's preferred format, nullptr for none
    const char* request;  // the request's PreferredFormatId
    const char* format;
  } cases[] = {
      {nullptr, "-1", "STEP-AP214"}, {"2", "-1", "IGES"},  {"3", "-1", "DXF2D"},
      {nullptr, "2", "IGES"},        {"3", "2", "IGES"},   {"4", "-1", "STEP-AP214"},  // not the user's to fetch
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "none") + "/" + c.request);
    KernelProfile().erase("cadPreferredFormat");
    if (c.stored) KernelProfile()["cadPreferredFormat"] = c.stored;
    Run("QEL3WebCadenasV2", {{"PartNo", "1530101"}, {"PreferredFormatId", c.request}, {"PreferredGroup", "-1"}});
    const std::string html = Html(lastText_);
    const std::string link = Match(html, "id=\"cad-download\"[^>]*href=\"([^\"]*)\"");
    const std::string chosen = Match(html, "<option([^>]*selected[^>]*)>");
    EXPECT_NE(link.find(std::string("&amp;FORMAT=") + c.format), std::string::npos) << link;
    EXPECT_EQ(Match(chosen, "value=\"([^\"]*)\""), link) << html;
    const Regex option("<option[^>]*selected");
    EXPECT_EQ(std::ssize(RegexSearchAll(html, option)), 1) << "one option is chosen";
  }
}

// Formats the user may not fetch are named with the reason: a guest of a group
// that offers the login may log in for them, a user logged in lacks them by
// the user type; the names of CAD systems and user types are in the page's
// language.
TEST_F(CadPage, MissingFormatsAreNamedWithTheirReasonInThePagesLanguage) {
  for (const char* language : {"ENGB", "DE"}) {
    SCOPED_TRACE(language);
    const bool german = std::string(language) == "DE";
    Run("QEL3WebCadenasV2", {{"PartNo", "1530101"}}, "Offline", language);
    std::string html = Html(lastText_);
    EXPECT_NE(html.find(german ? "label=\"Neutrale Formate\"" : "label=\"Neutral formats\""), std::string::npos) << html;
    EXPECT_EQ(html.find("~CAD"), std::string::npos) << html;
    const std::string guest = Match(html, "<p class=\"hint\" id=\"cad-no-rights\">([^<]*)</p>");
    EXPECT_EQ(guest, german ? "Nur für angemeldete Benutzer: Native 3D" : "For registered users only: Native 3D");
    // The same answer for a user who logged in.
    std::string answer = lastText_;
    const std::size_t at = answer.find("<CadMode ");
    ASSERT_NE(at, std::string::npos);
    answer.insert(at, "<ActualUser Value=\"anna\"/>");
    const std::string user = Match(Html(answer), "<p class=\"hint\" id=\"cad-no-rights\">([^<]*)</p>");
    EXPECT_EQ(user, german ? "Für Ihren Benutzertyp nicht freigegeben (Standardbenutzer): Native 3D"
                           : "Not included for your user type (Standard user): Native 3D");
  }
}

// A stroke typed on the page is read as the basket reads it, by a German and
// by an English user: the table's number in the type code and as the
// library's stroke, or the refusal in words (NZT-40 given 0.005 to 2000 mm in
// steps of 0.005 here, so that every number of the table is a stroke of it).
TEST_F(CadPage, ATypedStrokeIsReadAsTheBasketReadsIt) {
  xqel::Execute(Catalog(), "UPDATE X_PARTNOVALUES SET VALMIN_='0.005', VALMAX_='2000', STEP_='0.005' "
                           "WHERE PARTNO_='1550201'");
  for (const auto& row : xqel::test::TypedNumbers()) {
    if (!row.EveryRoad) continue;
    SCOPED_TRACE("\"" + row.Text + "\" with \"" + row.Thousand + "\" and \"" + row.Decimal + "\"");
    KernelProfile()["sysThousandSeparator"] = row.Thousand;
    KernelProfile()["sysDecimalSeparator"] = row.Decimal;
    auto a = Run("QEL3WebCadenasV2", {{"PartNo", "1550201"}, {"X_STROKE", row.Text}}, "Offline",
                 row.Decimal == "," ? "DE" : "ENGB");
    ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
    const std::string q = Decoded(*a, "CADParameters");
    if (row.Read) {
      const std::string stroke = xqel::ShortestStrokeText(*row.Read);
      EXPECT_EQ(stroke, row.ReadText);
      EXPECT_NE(q.find("&IDCODE1=NZT-40-" + stroke + "-PPV&"), std::string::npos) << q;
      EXPECT_NE(q.find("&HUB=" + stroke), std::string::npos) << q;
      EXPECT_EQ(Decoded(*a, "CADXStrokeInvalid"), "");
    } else {
      EXPECT_EQ(q.find("HUB="), std::string::npos) << q;
      EXPECT_EQ(Decoded(*a, "CADXStrokeInvalid"), "X");
      EXPECT_NE(Html(lastText_).find("cad-stroke-invalid"), std::string::npos);
    }
  }
}

// A stroke refused comes back in the field as the number read, in the user's
// marks, or as typed: sent again untouched (OK once more) it is the same
// number and refused again, never a model of another stroke (10 ... 500 mm).
TEST_F(CadPage, ARefusedStrokeSentAgainIsTheSameNumber) {
  const struct {
    const char* language;
    const char *thousand, *decimal;
    const char* typed;
    const char* shown;  // the field's value after the refusal
  } cases[] = {
      {"DE", ".", ",", "100.000", "100000"}, {"DE", ".", ",", "20.000", "20000"},
      {"ENGB", ",", ".", "20,000", "20000"}, {"DE", ".", ",", "100.", "100."},
      {"DE", ".", ",", "1.000,5", "1000,5"}, {"DE", ".", ",", "0,0000001", "0,0000001"},
      {"ENGB", ",", ".", "5.5", "5.5"},      {"DE", ".", ",", "5.5", "5,5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " \"" + c.typed + "\"");
    KernelProfile()["sysThousandSeparator"] = c.thousand;
    KernelProfile()["sysDecimalSeparator"] = c.decimal;
    std::string typed = c.typed;
    for (int ok = 1; ok <= 2; ++ok) {
      auto a = Run("QEL3WebCadenasV2", {{"PartNo", "1550201"}, {"X_STROKE", typed}}, "Offline", c.language);
      ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
      EXPECT_EQ(Decoded(*a, "CADXStrokeInvalid"), "X") << "OK number " << ok;
      EXPECT_EQ(Decoded(*a, "CADParameters").find("HUB="), std::string::npos);
      typed = Match(Html(lastText_), "id=\"cad-stroke\"[^>]*value=\"([^\"]*)\"");
      EXPECT_EQ(typed, c.shown) << "OK number " << ok;
    }
  }
}

// A part of variable stroke: the page asks the stroke and the model fetched is
// of the stroke the field shows, named in the type code's stroke field and as
// the library's stroke; a stroke the part has not fetches nothing and says so.
TEST_F(CadPage, AVariableStrokePartsLinkCarriesTheStrokeAsked) {
  struct Case {
    const char* stroke;  // the request's X_STROKE, nullptr for none
    const char* shown;   // the field's value
    const char* sent;    // the stroke in the link, "" for no link
  } cases[] = {
      {nullptr, "10", "10"},  // the least of 10 … 500 until one is given
      {"40", "40", "40"},     {"63", "63", "63"},  {" 63 ", "63", "63"},   {"6 3", "6 3", ""},
      {"120,0", "120", "120"},                       // the user's decimal comma
      {"5", "5", ""},         {"501", "501", ""},  {"40,5", "40,5", ""},  // outside, off the step
      {"abc", "abc", ""},
  };
  KernelProfile()["sysDecimalSeparator"] = ",";
  KernelProfile()["sysThousandSeparator"] = ".";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stroke ? c.stroke : "none");
    Units units = {{"PartNo", "1550201"}};
    if (c.stroke) units.emplace_back("X_STROKE", c.stroke);
    auto a = Run("QEL3WebCadenasV2", units);
    ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
    const std::string q = Decoded(*a, "CADParameters");
    const std::string html = Html(lastText_);
    EXPECT_EQ(Match(html, "id=\"cad-stroke\"[^>]*value=\"([^\"]*)\""), c.shown) << html;
    const std::string link = Match(html, "id=\"cad-download\"[^>]*href=\"([^\"]*)\"");
    if (*c.sent) {
      const std::string id1 = std::string("NZT-40-") + c.sent + "-PPV";
      EXPECT_NE(q.find("&IDCODE1=" + id1 + "&"), std::string::npos) << q;
      EXPECT_NE(q.find(std::string("&HUB=") + c.sent), std::string::npos) << q;
      EXPECT_EQ(Decoded(*a, "IDCODE1"), id1);
      EXPECT_NE(link.find(std::string("&amp;HUB=") + c.sent + "&amp;FORMAT="), std::string::npos) << link;
      EXPECT_EQ(html.find("cad-stroke-invalid"), std::string::npos);
    } else {
      EXPECT_EQ(q.find("HUB="), std::string::npos) << q;
      EXPECT_EQ(Decoded(*a, "CADXStrokeInvalid"), "X");
      EXPECT_EQ(link, "") << "nothing to fetch";
      EXPECT_NE(html.find("The stroke is not valid for this part."), std::string::npos) << html;
    }
  }
  // A part of fixed stroke has no field and its type code stays as it is.
  auto a = Run("QEL3WebCadenasV2", {{"PartNo", "1530101"}, {"X_STROKE", "63"}});
  EXPECT_EQ(Html(lastText_).find("cad-stroke"), std::string::npos);
  EXPECT_EQ(Decoded(*a, "CADParameters").find("HUB="), std::string::npos);
}
