#include <filesystem>

#include "framework/DiskFull.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "tests/engineering/EngineeringFixture.h"

using xqel::test::Decoded;
using xqel::test::EngineeringServices;
using xqel::test::PortalUser;

namespace {

using Units = std::vector<std::pair<std::string, std::string>>;

class CadData : public EngineeringServices {
 protected:
  // Gives one decoded text per node found, so comparing the whole vector checks the number and
  // order of the nodes as well as their values. A path that matches nothing gives an empty vector.
  std::vector<std::string> Texts(const TxQELApplicationConnection& a, const std::string& path) {
    std::vector<std::string> out;
    for (const auto& n : a.XML_Read_ApplicationDOMNodes(path)) {
      std::string t;
      DecodeCharReferences(n.Text(), t);
      out.push_back(t);
    }
    return out;
  }
  // Sends a new request on each call, so a change made to the portal user, the profile or the
  // settings just before it shows in the group returned.
  std::string Group(const Units& units = {{"PartNo", "1530101"}}) {
    auto a = Run("QEL3DatCADV2", units);
    return Decoded(*a, "CADUserInfo/CADGroupMember");
  }
};

TEST_F(CadData, FormatsGroupsServersAndFilesOfASamplePart) {
  auto a = Run("QEL3DatCADV2", {{"PartNo", "1530101"}, {"CADCurrentFormat", "1"}});
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  EXPECT_EQ(Texts(*a, "CADFormats/CF/FN"), (std::vector<std::string>{"STEP AP214", "IGES", "DXF 2D", "Native 3D"}));
  std::vector<std::string> tags;
  for (const auto& n : a->XML_Read_ApplicationDOMNode("CADFormats/CF").Children()) tags.push_back(n.Name());
  // Joining the child names pins their order too, not just their presence.
  EXPECT_EQ(xqel::Join(tags, ","), "P,FN,FV,FR,SI,DP,EM,DL,DR,FTP,AC,FI,GI,HI");
  // The native format is listed, but the standard group may not fetch it.
  EXPECT_EQ(Texts(*a, "CADGroups/G/GI"), (std::vector<std::string>{"G_NEUTRAL", "G_NATIVE"}));
  // Lines up by position with the GI list above: 3 for G_NEUTRAL and 0 for G_NATIVE, although four
  // formats are listed.
  EXPECT_EQ(Texts(*a, "CADGroups/G/FC"), (std::vector<std::string>{"3", "0"}));
  EXPECT_EQ(Texts(*a, "CADFormatHelpURLs/HU"),
            (std::vector<std::string>{"https://www.example.com/cad/help/en/neutral.html",
                                      "https://www.example.com/cad/help/en/dxf.html"}));
  // Three formats on one server make one S element.
  EXPECT_EQ(a->XML_Read_ApplicationDOMNodes("CADServers/S").size(), 2u);
  EXPECT_EQ(Decoded(*a, "CADServers/S[@Index='S1']/DD"), "https://cad.example.com/cadserver/download");
  EXPECT_EQ(a->XML_Read_Text("CADPrecalcURLs/PC/@FormatIndex"), "1");
  EXPECT_EQ(Decoded(*a, "CADPrecalcURLs/PC/PATHS/PATH_"), "precalc/1530101/rz-8-25-a.stp");
  // The data service answers with a backslash here. The page service QEL3WebCadenasV2 is expected
  // to show the same path with a forward slash.
  EXPECT_EQ(Decoded(*a, "CADPreviewPath/@Value"), "preview\\1530101.png");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("Language"), "english");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADCadenasProductGroup"), "01");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADCadenasLODRecommended"), "HI");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADCadenasScriptPath"), "/23d-libs/orvex/weborvex.vbs");
  EXPECT_EQ(Decoded(*a, "CADUserInfo/CADGroupMember"), "STANDARD");
  // A value starting with ~ is a text key, not the words themselves. An XMLString element can
  // carry the words for it, as the full-disk test reads them for ~ErrorDiskFull.
  EXPECT_EQ(Decoded(*a, "CADUserInfo/UserTypeText"), "~CADUserTypeStandard");
  EXPECT_EQ(Decoded(*a, "CADUserInfo/Company"), "-");
  EXPECT_EQ(Decoded(*a, "SP/ID"), "~StrokePosition");
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNode("X_STROKE/StrokeMin")) << "written also without a stroke row";
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADHasBadProperty"), "");
}

TEST_F(CadData, PartWithoutCadAnswersTheEmptyResult) {
  auto a = Run("QEL3DatCADV2", {{"PartNo", "1530103"}, {"CADCurrentFormat", "1"}});
  ASSERT_FALSE(a->Get_ErrHas()) << lastText_;
  // The container is asserted first because a missing CADFormats would also give an empty list of
  // CF nodes, and the next check could not tell the two apart.
  ASSERT_TRUE(a->XML_Read_ApplicationDOMNode("CADFormats"));
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("CADFormats/CF").empty());
  ASSERT_TRUE(a->XML_Read_ApplicationDOMNode("CADGroups"));
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("CADGroups/G").empty());
  // Unlike the formats, groups and precalculated files, these two elements are left out altogether
  // when the part has no CAD data.
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("CADFormatHelpURLs"));
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("CADServers"));
  ASSERT_TRUE(a->XML_Read_ApplicationDOMNode("CADPrecalcURLs"));
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("CADPrecalcURLs/PC").empty());
}

TEST_F(CadData, PrecalculatedFilesByIdCodeThenGeneric) {
  struct Case {
    const char* idCode1;
    const char* path;
  } cases[] = {
      {"RZ-10-40-A", "precalc/1530102/rz-10-40-a.stp"},
      // No ID code (also "undefined" in any case): the generic row, stored without a code.
      {"", "precalc/1530102/generic.stp"},
      {"UnDefined", "precalc/1530102/generic.stp"},
      {"RZ-10-99-A", "precalc/1530102/generic.stp"},
  };
  // RZ-10-40-A has a row of its own and gets its own file. RZ-10-99-A has none, so it falls back
  // to the same generic file as a request without a code.
  for (const auto& c : cases) {
    auto a = Run("QEL3DatCADV2", {{"PartNo", "1530102"}, {"IDCODE1", c.idCode1}, {"CADCurrentFormat", "1"}});
    EXPECT_EQ(Decoded(*a, "CADPrecalcURLs/PC/PATHS/PATH_"), c.path) << c.idCode1;
  }
  auto a = Run("QEL3DatCADV2", {{"PartNo", "1530102"}, {"IDCODE1", "UNDEFINED"}});
  // The word is not only ignored in the lookup: the answer gives the code back as empty.
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("IDCODE1"), "");
  // Without a current format no precalculated file matches.
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("CADPrecalcURLs/PC").empty());

  a = Run("QEL3DatCADV2", {{"PartNo", "1530102"}, {"CADVim", "CADPrecalcOnly"}, {"CADCurrentFormat", "1"}});
  // In this mode PATH_ sits directly under PC, without the PATHS level of the normal answer, and
  // no format list is written.
  EXPECT_EQ(Decoded(*a, "CADPrecalcURLs/PC/PATH_"), "precalc/1530102/generic.stp");
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("CADFormats"));
  a = Run("QEL3DatCADV2", {{"PartNo", "1530102"}, {"CADVim", "CADPrecalcOnly"}, {"CADCurrentFormat", "2"}});
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("CADPrecalcURLs")) << "no row: no element in this mode";
}

// The steps build on each other: each adds a source that outranks those already set, so their
// order matters. From weakest to strongest they are the default group, the country and role rows,
// the user's own row, cadForceGroup, and the forced default group.
TEST_F(CadData, GroupOfTheUser) {
  EXPECT_EQ(Group(), "STANDARD") << "no row: the default group";
  PortalUser().country = "de";
  PortalUser().role = "ShopUser";
  EXPECT_EQ(Group(), "PREMIUM") << "country and role rows, letter case of the user ignored";
  // Country and role stay set from the step before, so STANDARD can only win here through the row
  // for this id.
  PortalUser().id = "standard";
  EXPECT_EQ(Group(), "STANDARD") << "the portal user's own row wins over country rows";
  // Clears the id, country and role, so that PREMIUM in the next check comes from the profile and
  // not from the rows matched above.
  PortalUser() = {};
  xqel::test::KernelProfile()["cadForceGroup"] = "PREMIUM";
  EXPECT_EQ(Group(), "PREMIUM");
  // cadForceGroup is still PREMIUM in the profile, which makes STANDARD proof that the setting
  // outranks it.
  Settings("QEL3DatCADV2", "<CADForceDefaultGroup>X</CADForceDefaultGroup><CADDefaultGroupId>STANDARD</CADDefaultGroupId>");
  EXPECT_EQ(Group(), "STANDARD") << "the forced default group beats everything";
  Settings("QEL3DatCADV2", "");
  // Without this, cadForceGroup would still answer PREMIUM. With the settings emptied as well, no
  // default group is left to fall back on, so the group is empty.
  xqel::test::KernelProfile().clear();
  auto a = Run("QEL3DatCADV2", {{"PartNo", "1530101"}});
  EXPECT_EQ(Decoded(*a, "CADUserInfo/CADGroupMember"), "");
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("CADFormats/CF").empty()) << "no group finds nothing";
}

TEST_F(CadData, NameOfTheUser) {
  struct Case {
    const char *first, *last, *name;
  } cases[] = {{"Anna", "Berg", "Anna Berg"}, {"", "Berg", "Berg"}, {"Anna", "", "Anna"}, {"", "", ""}};
  for (const auto& c : cases) {
    // Both names are set in each round, so nothing is carried over from the case before. The blank
    // between them appears only when both are given.
    PortalUser().firstName = c.first, PortalUser().lastName = c.last;
    auto a = Run("QEL3DatCADV2", {{"PartNo", "1530101"}, {"NoFormats", "X"}});
    EXPECT_EQ(Decoded(*a, "CADUserInfo/Name"), c.name);
  }
}

TEST_F(CadData, SaveModeWithoutPreferredGroupStoresNothing) {
  // The request names a preferred format but no group. That still counts as a successful save,
  // answered with the save template and without a format list.
  auto a = Run("QEL3DatCADV2", {{"PartNo", "1530101"}, {"SaveValues", "1"}, {"PreferredFormatId", "2"}});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADSaveResult"), "1");
  EXPECT_NE(lastText_.find("VimSave.sxt"), std::string::npos);
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("CADFormats"));
}

// A kernel whose profile refuses the preferred CAD values and that keeps the
// user-log entries it is given.
std::vector<std::map<std::string, std::string>>& UserLog() {
  // Static, so the entries outlive a single call and a single test; a test has to clear them
  // before its first run.
  static std::vector<std::map<std::string, std::string>> entries;
  return entries;
}
void RefusingKernel(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  std::string command = c.XML_Read_ApplicationUnitWStr("GlobalServiceRequest");
  if (command == "Logging") {
    std::map<std::string, std::string> entry;
    for (const char* unit : {"SessionID", "Text", "Receiver", "RemoteAddr", "DateTime"})
      entry[unit] = c.XML_Read_ApplicationUnitWStr(unit);
    entry["XMLInput"] = c.XML_Read_ApplicationText("XMLInput");
    UserLog().push_back(entry);
  } else if ((command == "GetProfileValues" &&
              c.XML_Read_ApplicationUnitWStr("ProfileKeys").rfind("cadPreferred", 0) == 0) ||
             command.rfind("SetProfileValues", 0) == 0) {
    TxQELApplicationConnection out;
    out.XML_Write_ApplicationUnitInt("ProfileErrCode", 7);
    answer = out.XML_Write_AsWideString();
    return;
  }
  xqel::test::StandInKernel(request, answer);
}

TEST_F(CadData, FailedProfileAccessGoesToTheUserLog) {
  xqel::RegisterServiceEntry("QEL3KernelV1", &RefusingKernel);
  UserLog().clear();
  auto a = Run("QEL3DatCADV2",
               {{"PartNo", "1530101"}, {"SaveValues", "1"}, {"PreferredFormatId", "2"}, {"PreferredGroup", "1"}});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADSaveResult"), "0");
  // Reading them back fails too: the request's own values stay.
  a = Run("QEL3DatCADV2", {{"PartNo", "1530101"}, {"PreferredFormatId", "2"}, {"PreferredGroup", "1"}});
  // Put back before the checks, so a check that ends the test early cannot leave the refusing
  // kernel registered.
  xqel::RegisterServiceEntry("QEL3KernelV1", &xqel::test::StandInKernel);
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("PreferredFormatId"), "2");
  std::vector<std::string> texts;
  for (const auto& e : UserLog()) {
    texts.push_back(e.at("Text"));
    EXPECT_EQ(e.at("SessionID"), "S1");
    EXPECT_EQ(e.at("Receiver"), "QEL3DatCADV2");
    EXPECT_FALSE(e.at("DateTime").empty());
    // The entry carries the request that failed, which is why the unit's name can be found in it.
    EXPECT_NE(e.at("XMLInput").find("PreferredFormatId"), std::string::npos) << e.at("XMLInput");
  }
  // One entry per key, in order: two from the saving run, then two from the reading run. A failed
  // write also names the value, such as "set to 2", and a failed read has none to name.
  EXPECT_EQ(texts, (std::vector<std::string>{"Set profile value failed (cadPreferredFormat set to 2)",
                                             "Set profile value failed (cadPreferredGroup set to 1)",
                                             "Get profile value failed (cadPreferredFormat)",
                                             "Get profile value failed (cadPreferredGroup)"}));
}

// A kernel whose disk is full: every profile write it is sent (command and
// keys, kept) stores nothing for want of room.
std::vector<std::string>& ProfileWrites() {
  static std::vector<std::string> writes;
  return writes;
}
// Stands for a service that runs out of room. Thrown inside XML_Execute_System, the error comes
// back as an answer text, so the calling service sees what a failing kernel would send.
class FullDisk : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection&) override { throw xqel::DiskFullError(); }
};
void FullDiskKernel(const std::string& request, std::string& answer) {
  TxQELApplicationConnection c;
  c.LoadRequest(request);
  const std::string command = c.XML_Read_ApplicationUnitWStr("GlobalServiceRequest");
  if (command.rfind("SetProfileValues", 0) != 0) return xqel::test::StandInKernel(request, answer);
  // One entry per call with its keys joined, which lets the test tell one write of two keys from
  // two writes of one key.
  ProfileWrites().push_back(command + ": " + xqel::Join(c.XML_Read_ApplicationUnitWStrL("ProfileKeys"), ", "));
  // Run on copies of the texts: this entry reads every call's text itself.
  const std::string text = request;
  std::string failed;
  XML_Execute_System<FullDisk>("QEL3KernelV1", text, failed);
  answer = failed;
}

// The preferred format and group are one choice: one write stores both or
// neither, and a full disk is said on the page in its words.
TEST_F(CadData, PreferredFormatAndGroupAreOneWriteAndAFullDiskIsSaid) {
  xqel::RegisterServiceEntry("QEL3KernelV1", &FullDiskKernel);
  ProfileWrites().clear();
  auto a = Run("QEL3DatCADV2",
               {{"PartNo", "1530101"}, {"SaveValues", "1"}, {"PreferredFormatId", "2"}, {"PreferredGroup", "1"}});
  xqel::RegisterServiceEntry("QEL3KernelV1", &xqel::test::StandInKernel);
  // A single entry naming both keys: had format and group been sent separately, there would be
  // two, and one could be stored without the other.
  EXPECT_EQ(ProfileWrites(), std::vector<std::string>{"SetProfileValuesList: cadPreferredFormat, cadPreferredGroup"});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADSaveResult"), "0");
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADSaveFailure"), "~ErrorDiskFull");
  // The key in CADSaveFailure is looked up by name among the XMLString elements, so the answer
  // must carry the words along with the key.
  EXPECT_EQ(a->XML_Read_Text("XMLString[@Name='~ErrorDiskFull']/@Value"),
            "The disk of the user folder is full: nothing was saved. Please free some space and try again.")
      << lastText_;
  // Any other refusal keeps the page's own words.
  xqel::RegisterServiceEntry("QEL3KernelV1", &RefusingKernel);
  a = Run("QEL3DatCADV2",
          {{"PartNo", "1530101"}, {"SaveValues", "1"}, {"PreferredFormatId", "2"}, {"PreferredGroup", "1"}});
  xqel::RegisterServiceEntry("QEL3KernelV1", &xqel::test::StandInKernel);
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADSaveResult"), "0");
  // The refusal with code 7 also gives CADSaveResult 0, but the unit is absent rather than empty,
  // which is how a page can tell it from a full disk.
  EXPECT_FALSE(a->XML_Read_ApplicationUnitExists("CADSaveFailure"));
}

TEST_F(CadData, PropertiesWithoutCadModel) {
  // Two properties are sent and only CUSHIONING is reported, so STROKE shows that a property no
  // row matches is left alone.
  auto a = Run("QEL3DatCADV2", {{"PartNo", "1530101"}, {"FaceCadenasOverride", "STROKE=10&CUSHIONING=P"}});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADHasBadProperty"), "X");
  auto bad = a->XML_Read_ApplicationDOMNodes("CADBadPropertys/CADBadProperty");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0].Child("CADBadPName").Text(), "CUSHIONING");
  EXPECT_EQ(bad[0].Child("CADBadPValue").Text(), "P");
  EXPECT_EQ(bad[0].Child("CADBadVText").Text(), "~CADPropertyNotSupported");

  // From a configurator document with its overview texts.
  std::string face =
      "<Face><Cstic Name=\"CUSHIONING\"><Value>P</Value></Cstic><Cstic Name=\"STROKE\"><Value>10</Value></Cstic></Face>";
  // The overview row is tied to the property by Cstic_Name. Its texts replace the bare name and
  // value, so "pneumatic" is shown where the document holds P.
  a = Run("QEL3DatCADV2", {{"PartNo", "1530101"},
                           {"xmlParam", face},
                           {"xmlParamOverview", "<r Cstic_Name=\"CUSHIONING\"><CsticText>Cushioning</CsticText>"
                                                "<ValueText>pneumatic</ValueText></r>"}});
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADHasBadProperty"), "X") << lastText_;
  EXPECT_EQ(a->XML_Read_Text("CADBadPropertys/CADBadProperty/CADBadPText"), "Cushioning");
  EXPECT_EQ(a->XML_Read_Text("CADBadPropertys/CADBadProperty/CADBadVText"), "pneumatic");

  // Two rows matching the same property give two entries; a part without rows none.
  Catalog();
  // The table holds regular expressions that need to match only a part: CUSH is found in
  // CUSHIONING, and the dot matches the value P. Together with the sample's own row this makes two
  // entries.
  xqel::Execute(Catalog(), "INSERT INTO C_C_PROPERTYNOTINCAD VALUES ('1530101', 'CUSH', '.')");
  a = Run("QEL3DatCADV2", {{"PartNo", "1530101"}, {"FaceCadenasOverride", "CUSHIONING=P"}});
  EXPECT_EQ(a->XML_Read_ApplicationDOMNodes("CADBadPropertys/CADBadProperty").size(), 2u);
  a = Run("QEL3DatCADV2", {{"PartNo", "3710101"}, {"FaceCadenasOverride", "CUSHIONING=P"}});
  ASSERT_TRUE(a->XML_Read_ApplicationDOMNode("CADBadPropertys"));
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNodes("CADBadPropertys/CADBadProperty").empty());
  EXPECT_EQ(a->XML_Read_ApplicationUnitWStr("CADHasBadProperty"), "");

  // A bad expression in the table ends the request with an error.
  xqel::Execute(Catalog(), "INSERT INTO C_C_PROPERTYNOTINCAD VALUES ('3710101', '(', '.')");
  a = Run("QEL3DatCADV2", {{"PartNo", "3710101"}, {"FaceCadenasOverride", "A=1"}});
  EXPECT_TRUE(a->Get_ErrHas());
}

TEST_F(CadData, OrderLogLine) {
  std::string trace = inst_.Path("trace.log");
  xqel::TraceSetFile(trace);
  PortalUser().company = "Q\"Co";
  auto a = Run("QEL3DatCADV2", {{"PartNo", "1530101"},
                                {"IDCODE1", "A\"B"},
                                {"CADVim", "CADOrderData"},
                                {"CADTransferBy", "download"},
                                {"CADCurrentFormat", "1"},
                                {"GUID", "G-1"}});
  // The line must have reached the file before ReadFile opens it.
  xqel::TraceFlush();
  xqel::TraceSetFile("");
  EXPECT_NE(lastText_.find("VimOK.sxt"), std::string::npos);
  std::string log = xqel::test::ReadFile(trace);
  std::size_t at = log.find("CADLog: ");
  ASSERT_NE(at, std::string::npos) << log;
  // Cuts out the one log line. If it is the last and has no newline, find gives npos and the
  // length stays larger than what is left, so substr takes the rest.
  std::string line = log.substr(at, log.find('\n', at) - at);
  // The expected text stops at the opening of DateTime, whose value changes from run to run. The
  // second check picks the line up again at CADFormat.
  EXPECT_NE(line.find("CADLog: Cat: \"orvex_qel\" Transfer: \"download\" CustNo: \"\" Groupmember: \"\" Lang: \"\" "
                      "DateTime: \""),
            std::string::npos)
      << line;
  // The values stand between quotes, so a quote inside one is written with a backslash: the code
  // A"B becomes A\"B, and the company is treated the same way.
  EXPECT_NE(line.find("CADFormat: \"1\" PartNo: \"1530101\" ID1: \"A\\\"B\" ID2: \"\" Name: \"\" UserID: \"\" "
                      "Company: \"Q\\\"Co\" xQELCountry: \"\" CallerId: \"\" GUID: \"G-1\" Mode: \"\" DRILLTEMP: \"\""),
            std::string::npos)
      << line;
}

TEST_F(CadData, ExportKeepsPartsWithCadParameters) {
  // Takes the place of the page service that the export asks once per part. It answers with
  // CADParameters made from the part number and type it was sent, which shows that both were
  // passed on.
  xqel::RegisterServiceEntry("QEL3WebCadenasV2", [](const std::string& request, std::string& answer) {
    TxQELApplicationConnection in;
    in.LoadRequest(request);
    std::string part = in.XML_Read_ApplicationUnitWStr("PartNo");
    TxQELApplicationConnection out;
    out.XML_Write_ApplicationTagStart("CADParameters");
    // 3710101 gets an empty CADParameters element, which is what makes the export drop it.
    if (part != "3710101") out.XML_Write_Data("M_PARTNO=" + part + ",T=" + in.XML_Read_ApplicationUnitWStr("PartType"));
    out.XML_Write_ApplicationTagStop();
    answer = out.XML_Write_AsWideString();
  });
  // The two lists are split at ~*~ and belong together by position: 1530101 is RZ-8, 3710101 is SG
  // and 1530102 is RZ-10.
  Units units = {{"ExportCAD", "X"},
                 {"PartNoList", "1530101~*~3710101~*~1530102"},
                 {"PartTypeList", "RZ-8~*~SG~*~RZ-10"}};
  auto a = Run("QEL3DatCADV2", units);
  EXPECT_EQ(a->XML_Read_Text("CADExport/CADCount/@Value"), "2") << lastText_;
  EXPECT_EQ(a->XML_Read_Text("CADExport/PartNo[@n='0']"), "1530101");
  // The index counts the parts kept, not the places in the request: 1530102 is third in the list
  // but gets n='1' after 3710101 falls out. Its type must move with it, or it would be paired with
  // SG.
  EXPECT_EQ(a->XML_Read_Text("CADExport/PartNo[@n='1']"), "1530102");
  EXPECT_EQ(a->XML_Read_Text("CADExport/Type[@n='1']"), "RZ-10");
  // The parameters are rewritten with other separators: M_PARTNO=1530102,T=RZ-10 has each equals
  // sign turned into ~*~ and the comma into ~#~.
  EXPECT_EQ(a->XML_Read_Text("CADExport/CAD[@n='1']"), "M_PARTNO~*~1530102~#~T~*~RZ-10");
  EXPECT_NE(lastText_.find("callCADExport.sxt"), std::string::npos);
  EXPECT_TRUE(a->XML_Read_ApplicationDOMNode("CADUserInfo")) << "the answer is written after an export too";
  a = Run("QEL3DatCADV2", units, "OnlineWithoutPortal");
  EXPECT_FALSE(a->XML_Read_ApplicationDOMNode("CADExport")) << "online there is no export";
}

class CadAvailability : public EngineeringServices {
 protected:
  // Returns the PartNo of each row and keeps repeats, so a part with two rows appears twice.
  std::vector<std::string> Parts(const Units& units) {
    auto a = Run("QEL3DBCadenasV1", units);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and do
    // not compile in a function that returns one.
    EXPECT_FALSE(a->Get_ErrHas()) << lastText_;
    return Column(Rows(*a), "PartNo");
  }
};

TEST_F(CadAvailability, StrokesAndDownloadParameters) {
  EXPECT_EQ(Parts({{"PartNo", "1550201"}}), (std::vector<std::string>{"1550201"}));
  EXPECT_EQ(Parts({{"DATATYPE", "FTPURL"}, {"PartNo", "1530101"}}), (std::vector<std::string>{"1530101", "1530101"}));
  EXPECT_TRUE(Parts({}).empty()) << "neither part nor list";
  EXPECT_TRUE(Parts({{"DATATYPE", "OTHER"}, {"PartNo", "1530101"}}).empty());
  // The whole text is looked up as one part number and matches none. Were the quote read as SQL,
  // the OR condition would hold for every row and the list would not be empty.
  EXPECT_TRUE(Parts({{"DATATYPE", "FTPURL"}, {"PartNo", "1530101' OR '1'='1"}}).empty());
  Settings("QEL3DBCadenasV1", "<MaxParts>2</MaxParts>");
  // Commas and blanks both separate the numbers. The limit of 2 keeps 3710101 and 1530102, and
  // only the first has a row; 1530101, which gave two rows above, is cut off before the query.
  EXPECT_EQ(Parts({{"DATATYPE", "FTPURL"}, {"PartNoList", "3710101, 1530102 1530101"}}),
            (std::vector<std::string>{"3710101"}))
      << "only the first two parts are asked for";
}

}  // namespace
