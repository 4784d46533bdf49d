/*
 * Answers the CAD page's request for a part: formats, systems, servers, prepared files, preview,
 * stroke and options for the user's group, plus modes for saving a preference, logging an order,
 * exporting and reduced lookups. Execute runs three phases over shared member fields: ReadRequest
 * fills them, Compute picks the mode and runs the lookups, and WriteAnswer writes what was
 * collected. Several lookups write their elements while they run, so the order of the steps is
 * also the order of the answer. The group has to be known before the lookups that bind it, and the
 * formats lookup collects the server ids, help ids and counts that the next three need.
 */
#include "engineering/cad/QEL3DatCADV2.h"

#include <libxml/tree.h>

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <algorithm>
#include <map>

#include "engineering/cad/CadText.h"
#include "engineering/configurator/Regex.h"
#include "framework/Administration.h"
#include "framework/Data.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "support/CadEnvironment.h"
#include "support/FaceHelpers.h"
#include "support/HtmlText.h"
#include "support/PortalInfo.h"
#include "support/ProfileAccess.h"
#include "support/SaveFailure.h"
#include "support/ShopClients.h"
#include "support/Translation.h"
#include "support/UserLog.h"

namespace {

using namespace xqel::cad;
using xqel::Trim;

const char* const kProfileSeparator = "@;@;";

// The part filter F of the lookups.
const char* const kPartActive =
    "( ((C_C_PARTNOCAD.PARTNO_)=:pPartNo_SQLPartActive) AND ((C_C_PARTNOCAD.ACTIVE_)='X') )";

// The tables of the lookups are read from the part on, each by the keys of
// the one before: CROSS JOIN keeps this order whatever statistics the
// catalogue carries, and a key matches few rows (unlikely), so that its
// index is read even where statistics call a table a row or two.
const std::string kFormatsOfPart =
    "C_C_PARTNOCAD CROSS JOIN C_C_FORMATGROUPTOFORMATS ON unlikely(C_C_PARTNOCAD.FORMATGROUPID_ = "
    "C_C_FORMATGROUPTOFORMATS.FORMATGROUP_) CROSS JOIN C_C_FORMATS ON C_C_FORMATS.FORMATID_ = "
    "C_C_FORMATGROUPTOFORMATS.FORMATID_ ";
// Can only be appended to a text that already joins C_C_FORMATS. It joins the permissions of the
// groups without choosing one; a restriction to the user's group has to come from the WHERE text
// that follows.
const std::string kGroupsOfFormat =
    "CROSS JOIN C_C_GROUPTOFORMATS ON C_C_FORMATS.FORMATID_ = C_C_GROUPTOFORMATS.FORMATID_ CROSS JOIN C_C_CADGROUP "
    "ON unlikely(C_C_CADGROUP.CADGROUPID_ = C_C_GROUPTOFORMATS.CADGROUPID_) CROSS JOIN C_UC_GROUPPERMISSIONS ON "
    "C_C_FORMATS.FORMATID_ = C_UC_GROUPPERMISSIONS.FORMATID_ CROSS JOIN C_U_GROUPS ON C_U_GROUPS.GROUP_ = "
    "C_UC_GROUPPERMISSIONS.GROUP_ ";

// Head H of the precalculated-path queries.
const std::string kPrecalcHead =
    "SELECT C_C_FORMATGROUPTOFORMATS.FORMATID_, C_C_CADGROUP.POSITION_, C_C_CADGROUP.CADGROUPID_, "
    "C_C_PRECALCULATED.PATH_, C_C_PRECALCULATED.STROKEPOS_ FROM " + kFormatsOfPart +
    "CROSS JOIN C_C_PRECALCULATED ON unlikely(C_C_FORMATS.FORMATID_ = C_C_PRECALCULATED.FORMATID_) AND "
    "unlikely(C_C_PARTNOCAD.PARTNO_ = C_C_PRECALCULATED.PARTNO_) CROSS JOIN C_C_FORMATTOTRANSFERTYPE ON C_C_FORMATS.FORMATID_ "
    "= C_C_FORMATTOTRANSFERTYPE.FORMATID_ " + kGroupsOfFormat + "WHERE ";
// Generic rows are those without an ID code: "-", "*" or no value at all.
const char* const kPrecalcGeneric =
    "(((C_U_GROUPS.GROUP_)=:pGroupMember) AND ((C_C_PARTNOCAD.PARTNO_)=:pPartNo) AND ((C_C_FORMATS.ACTIVE_)='X')) AND "
    "(C_C_PRECALCULATED.FORMATID_=:pCurrentFormat) AND ( ((C_C_PRECALCULATED.IDCODE1_1_)='-') OR "
    "((C_C_PRECALCULATED.IDCODE1_1_)='*') OR ((C_C_PRECALCULATED.IDCODE1_1_) IS NULL)) ORDER BY "
    "C_C_CADGROUP.POSITION_, C_C_PRECALCULATED.STROKEPOS_";
// All six stored segments must be equal to those of the request. This text has no group marker, so
// its values differ from those of the generic query: IDCodedParams belongs to this one,
// GenericParams to the other. The value lists carry no names and follow the order in which the
// markers appear in the SQL.
const char* const kPrecalcIDCoded =
    "(((C_C_PARTNOCAD.PARTNO_)=:pPartNo) AND ((C_C_FORMATS.ACTIVE_)='X')) AND "
    "(C_C_PRECALCULATED.FORMATID_=:pCurrentFormat) AND (((((C_C_PRECALCULATED.IDCODE1_1_)=:pID1_1) AND "
    "((C_C_PRECALCULATED.IDCODE1_2_)=:pID1_2)  AND ((C_C_PRECALCULATED.IDCODE1_3_)=:pID1_3) AND "
    "((C_C_PRECALCULATED.IDCODE2_1_)=:pID2_1) AND ((C_C_PRECALCULATED.IDCODE2_2_)=:pID2_2) AND "
    "((C_C_PRECALCULATED.IDCODE2_3_)=:pID2_3) ))) ORDER BY C_C_CADGROUP.POSITION_, C_C_PRECALCULATED.STROKEPOS_";

// ReadCADFormats reads these columns by position: 4 is the server, 10 the active mark, 12 the CAD
// group and 13 the help id. A change to the select list therefore needs the same change in
// kFormatColumns and in those numbers. The part marker comes before the group marker, hence the
// values {partNo_, group_}.
const std::string kFormatsSql =
    std::string(
        "SELECT C_C_CADGROUP.POSITION_, C_C_FORMATS.FORMATNAME_, C_C_FORMATS.FORMATVALUE_, "
        "C_C_FORMATS.FORMATRENDERER_, C_C_FORMATS.FORMATSERVERID_, C_C_GROUPTOFORMATS.DISPLAYPOS_, "
        "C_C_FORMATTOTRANSFERTYPE.EMAIL_, C_C_FORMATTOTRANSFERTYPE.DOWNLOAD_, C_C_FORMATTOTRANSFERTYPE.DIRECT_, "
        "C_C_FORMATTOTRANSFERTYPE.FTP_, C_UC_GROUPPERMISSIONS.ACTIVE_, C_C_FORMATS.FORMATID_, "
        "C_C_CADGROUP.CADGROUPID_, C_C_FORMATS.HELPURLID_ FROM ") +
    kFormatsOfPart + "CROSS JOIN C_C_FORMATTOTRANSFERTYPE ON C_C_FORMATS.FORMATID_ = C_C_FORMATTOTRANSFERTYPE.FORMATID_ " +
    kGroupsOfFormat + "WHERE ( (" +
    kPartActive +
    ") AND ((C_U_GROUPS.GROUP_)=:pGroupMember) AND ((C_C_FORMATS.ACTIVE_)='X') ) ORDER BY C_C_CADGROUP.POSITION_, "
    "C_C_GROUPTOFORMATS.DISPLAYPOS_";

// Here the group marker comes first, so the values are {group_, partNo_}, the reverse of the
// formats query.
const std::string kGroupsSql =
    "SELECT DISTINCT C_C_CADGROUP.POSITION_, C_C_CADGROUP.GROUPNAME_, C_C_GROUPTOFORMATS.CADGROUPID_ FROM " +
    kFormatsOfPart + kGroupsOfFormat + "WHERE ( ((C_UC_GROUPPERMISSIONS.GROUP_)=:pGroupMember) AND (" +
    kPartActive + ") AND ((C_C_FORMATS.ACTIVE_)='X') ) ORDER BY C_C_CADGROUP.POSITION_";

// The columns of the formats query, in order (the engine may rename a result column).
const char* const kFormatColumns[] = {"POSITION_", "FORMATNAME_", "FORMATVALUE_", "FORMATRENDERER_", "FORMATSERVERID_",
                                      "DISPLAYPOS_", "EMAIL_",      "DOWNLOAD_",    "DIRECT_",         "FTP_",
                                      "ACTIVE_",   "FORMATID_",   "CADGROUPID_",  "HELPURLID_"};

// The servers first, then their addresses by key (CROSS JOIN, unlikely: as above).
const char* const kServersHead =
    "SELECT C_S_SERVERS.FORMATSERVERID_, C_S_DIRECTDOWNLOADURLS.DIRECTDOWNLOADURL_, "
    "C_S_EMAILDOWNLOADURLS.EMAILDOWNLOADURL_, C_S_PREVIEWURLS.PREVIEWURL_, C_S_PREVIEWFASTURLS.PREVIEWFASTURL_, "
    "C_S_DIRECTTOCADURLS.DIRECTTOCADURL_ FROM C_S_SERVERS CROSS JOIN C_S_DIRECTDOWNLOADURLS ON "
    "unlikely(C_S_DIRECTDOWNLOADURLS.DIRECTDOWNLOADID_ = C_S_SERVERS.DIRECTDOWNLOADID_) CROSS JOIN C_S_DIRECTTOCADURLS "
    "ON unlikely(C_S_DIRECTTOCADURLS.DIRECTTOCADID_ = C_S_SERVERS.DIRECTTOCADID_) CROSS JOIN C_S_EMAILDOWNLOADURLS ON "
    "unlikely(C_S_EMAILDOWNLOADURLS.EMAILDOWNLOADID_ = C_S_SERVERS.EMAILDOWNLOADID_) CROSS JOIN C_S_PREVIEWFASTURLS ON "
    "unlikely(C_S_PREVIEWFASTURLS.PREVIEWFASTID_ = C_S_SERVERS.PREVIEWFASTID_) CROSS JOIN C_S_PREVIEWURLS ON "
    "unlikely(C_S_PREVIEWURLS.PREVIEWID_ = C_S_SERVERS.PREVIEWID_) WHERE ( unlikely(C_S_SERVERS.FORMATSERVERID_ IN (";

// The part's previews first, then their server (CROSS JOIN, unlikely: as above).
const char* const kPreviewIDCoded =
    "SELECT  PATH_ FROM C_C_PREVIEW CROSS JOIN C_S_SERVERS WHERE ( (unlikely(PARTNO_=:pPartNo) AND ( "
    "C_C_PREVIEW.SERVERID_=C_S_SERVERS.PREVIEWFASTID_  ) ) AND ( (((IDCODE1_1_='-') OR (IDCODE1_1_='*') OR "
    "(IDCODE1_1_ IS NULL) )) OR ( (IDCODE1_1_=:pID1_1) AND (IDCODE1_2_=:pID1_2) AND (IDCODE1_3_=:pID1_3) AND "
    "(IDCODE2_1_=:pID2_1) AND (IDCODE2_2_=:pID2_2) AND (IDCODE2_3_=:pID2_3) ) ) AND ( ACTIVE_='X' ) ) ";
// Accepts only rows without an ID code. ReadPreviewPath uses it when the request has no IDCODE1
// and there are no segments worth comparing.
const char* const kPreviewGeneric =
    "SELECT  PATH_ FROM C_C_PREVIEW CROSS JOIN C_S_SERVERS WHERE ( (unlikely(PARTNO_=:pPartNo) AND ( "
    "C_C_PREVIEW.SERVERID_=C_S_SERVERS.PREVIEWFASTID_  ) ) AND ((IDCODE1_1_='-') OR (IDCODE1_1_='*') OR "
    "(IDCODE1_1_ IS NULL) ) AND ( ACTIVE_='X' ) )";

// Opens an answer element and closes it again on every way out.
class TTag {
 public:
  // Nested TTag objects close in reverse order of their construction, so the C++ scopes are the
  // nesting of the answer. Moving a TTag to another scope moves the elements inside it.
  TTag(TxQELApplicationConnection& c, std::string_view name) : c_(c) { c_.XML_Write_ApplicationTagStart(name); }
  ~TTag() { c_.XML_Write_ApplicationTagStop(); }
  // A copy would write the closing tag a second time.
  TTag(const TTag&) = delete;
  TTag& operator=(const TTag&) = delete;

 private:
  TxQELApplicationConnection& c_;
};

// An element holding its text hex-encoded.
void Element(TxQELApplicationConnection& c, std::string_view name, const std::string& text) {
  TTag tag(c, name);
  c.XML_Write_Data(HTMLEncodeHex(text));
}

// An element's text; a caller that sent the value as a unit is read as well.
std::string ElementOrUnit(const TxQELApplicationConnection& c, const char* name) {
  // An element that was sent but is empty counts as not sent, so the unit is read in that case
  // too.
  std::string text = c.XML_Read_ApplicationText(name);
  return text.empty() ? c.XML_Read_ApplicationUnitWStr(name) : text;
}

std::string Decoded(const std::string& text) {
  std::string out;
  DecodeCharReferences(text, out);
  return out;
}

// An empty path and a directory both give false; stat follows a symbolic link to its target.
bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class TQEL3DatCADV2DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatCADV2DataModule() : TxQELCustomDataModule("QEL3DatCADV2") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stService;
  }
  // Both connections are declared before the datasets that hold their addresses.
  // UseInstalledCadDatabase may change the alias of the first one, which redirects the lookups
  // made through xDS; xDR keeps reading from the second. The lookups share xDS, so each finishes
  // with its rows before the next one opens it.
  TxQELDataConnection xQELDataConnection1{"CAD"};
  TxQELDataConnection xQELDataConnection2{"QEL3Run"};
  TxQELDataSetDirect xDS{&xQELDataConnection1, "C_U_GROUPS"};
  TxQELDataSetDirect xDR{&xQELDataConnection2, "U_GROUPS"};
};

struct TUserInfo {
  std::string Name, Email, Company, FirstName, LastName, Country, LanguageISO, Salut, Id, Role, CustomerNo, MapUser,
      CADAllowed;
};

// ScriptPath comes from the settings and the other fields from the part's row. ReadCADOptions
// therefore assigns field by field: replacing the whole struct would lose the path that Compute
// has set before.
struct TCadOptions {
  std::string ProductGroup, LOD, Mates, SinglePart, NoHiddenLines, NoCosmeticLines, NoCenterLines, DrillTemplate,
      LockERP, ScriptPath;
};

// The order of the fields matters: ReadStrokePosition fills them as a list from TILDEKEY_, MIN_,
// MAX_, TILDEMIN_ and TILDEMAX_.
struct TStrokePosition {
  std::string Key, Min, Max, KeyMin, KeyMax;
};

class TQEL3DatCADV2Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatCADV2DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    c_ = &c;
    dm_ = &DataModuleAs<TQEL3DatCADV2DataModule>();
    ReadRequest();
    Compute();
    WriteAnswer();
  }

 private:
  // ---- request ---------------------------------------------------------------
  void ReadRequest() {
    auto& c = *c_;
    auto unit = [&](const char* name, const char* def = "") { return c.XML_Read_ApplicationUnitWStr(name, def); };
    boxId_ = unit("BoxId");
    noFormats_ = unit("NoFormats");
    partNo_ = Decoded(unit("PartNo"));
    // Decoding comes first, so that an "undefined" sent with character references is recognised as
    // well.
    idCode1_ = UndefinedAsEmpty(Decoded(unit("IDCODE1")));
    idCode2_ = UndefinedAsEmpty(Decoded(unit("IDCODE2")));
    partNoList_ = Decoded(unit("PartNoList"));
    partTypeList_ = Decoded(unit("PartTypeList"));
    idCode1List_ = Decoded(unit("IDCODE1List"));
    idCode2List_ = Decoded(unit("IDCODE2List"));
    useDrillTemplate_ = unit("CADUseCadenasDrillTemplate");
    exportCAD_ = Decoded(unit("ExportCAD"));
    shopId_ = Decoded(unit("ShopID"));
    positions_ = Decoded(unit("Positions"));
    // "-1" marks that no group or format was chosen; SavePreferredValues stores nothing while
    // either of the two still has it.
    preferredGroup_ = unit("PreferredGroup", "-1");
    preferredFormat_ = unit("PreferredFormatId", "-1");
    saveValues_ = unit("SaveValues");
    guid_ = unit("GUID");
    mode_ = unit("Mode");
    // Documents and texts of this process come as handles; one from outside resolves to nothing.
    xmlDoc_ = c.XML_Read_ApplicationUnitObject<_xmlDoc>("pXmlParamDoc");
    // With a parsed document at hand the text forms are not read at all, and
    // CheckAllValidProperties works on that document directly.
    if (!xmlDoc_) {
      xmlParam_ = unit("xmlParam");
      // A text passed as an object replaces the one sent as a unit.
      if (auto* text = c.XML_Read_ApplicationUnitObject<std::string>("pXmlParam")) xmlParam_ = *text;
      xmlParamOverview_ = Decoded(ElementOrUnit(c, "xmlParamOverview"));
      if (auto* text = c.XML_Read_ApplicationUnitObject<std::string>("pXmlParamOverview")) xmlParamOverview_ = *text;
    }
    overrideText_ = Decoded(ElementOrUnit(c, "FaceCadenasOverride"));
    vim_ = unit("CADVim");
    transferBy_ = unit("CADTransferBy");
    currentEmail_ = unit("CADCurrentEmail");
    currentName_ = unit("CADCurrentName");
    currentFormat_ = unit("CADCurrentFormat");
    callerId_ = unit("CallerId");

    forcedGroup_ = Profile("cadForceGroup");
    // Any value that is not blank switches this on, even "0".
    forceDefault_ = !Trim(dm_->xQELFile.ReadSimple("CADForceDefaultGroup")).empty();
    // Runs after "undefined" has been turned into an empty code, otherwise that word would be
    // split and compared as a real ID code.
    id1_ = SplitIDCode(idCode1_);
    id2_ = SplitIDCode(idCode2_);
    // The alias has to be changed before Compute, whose lookups open their queries on this
    // connection.
    if (IsDesktopDatabase(dm_->xQELFile)) UseInstalledCadDatabase();
  }

  // The CAD part library installed on this machine brings its own CAD database.
  void UseInstalledCadDatabase() {
    std::string path;
    QEL3CADUtils::GetCadenasDatabasePath(dm_->xQELFile, this, path);
    // Without the file the connection keeps its normal alias.
    if (!FileExists(path)) return;
    const std::string alias = "CAD.Installed";
    // The alias is registered again only when the path has changed.
    if (xqel::AliasResolve(alias).path != path) xqel::AliasSet(alias, path, true);
    dm_->xQELDataConnection1.xQELAlias = alias;
  }

  // The error number reaches only callers that pass errorOut; the others work with the value as it
  // comes back.
  std::string Profile(const std::string& name, const std::string& def = {}, int* errorOut = nullptr) {
    int error = 0;
    std::string value;
    QEL3Utils::GetProfileValues(this, error, name, def, kProfileSeparator, value);
    if (errorOut) *errorOut = error;
    return value;
  }

  // ---- modes ----------------------------------------------------------------
  void Compute() {
    // The modes are tested in a fixed order and the first match ends the work: export, order log,
    // saving, the two reduced lookups, then the full answer. WriteAnswer runs after each of them,
    // so fields a mode has not filled go out empty. Export comes before the user data is read and
    // needs none of it.
    if (!Trim(exportCAD_).empty()) {
      CallCADExport();
      return;
    }
    ReadUserInfo();
    if (vim_ == "CADOrderData") {
      c_->Set_xQELHTMLTransformer("QEL3DatCADV2\\VimOK.sxt");
      // A list of text keys, each ended by ";". WriteAnswer has them translated for the modes that
      // show a page of their own.
      pageKeys_ = "~CADGetCADData;~CADThankYou;~Close;";
      WriteCADLog();
      return;
    }
    int error = 0;
    QEL3Utils::GetUsername(this, error, userName_);
    // DetermineCADGroup compares this name with upper-cased group ids, so it must be in upper case
    // itself.
    userName_ = xqel::AsciiUpper(userName_);
    // Saving ends before the group is determined and the formats are read, but it still checks the
    // properties, which writes the CADBadPropertys element.
    if (!saveValues_.empty()) {
      SavePreferredValues();
      c_->Set_xQELHTMLTransformer("QEL3DatCADV2\\VimSave.sxt");
      pageKeys_ = "~SaveCADSettings;~CADSettingsSaved;~CADError;~CADPropertyNotSupported;~Close;";
      hasBadProperty_ = CheckAllValidProperties() ? "X" : "";
      return;
    }
    std::string portalUserId, role;
    QEL3DatPortInfoV1_GetPortalUserIdAndRoles(portalUserId, role, c_);
    // A blank role counts as anonymous. The customer number is left out only when the user is
    // anonymous and the program runs online with the portal; an anonymous user in another runtime
    // mode still gets the lookup.
    bool anonymous = xqel::IEquals(role, "Anonymous") || xqel::IEquals(role, "AnonymousLight") || Trim(role).empty();
    if (!(anonymous && xQELRuntimeModus_OnlineWithPortal()))
      customerNo_ = QEL3DatShopV1_GetCustomerNo(this, partNo_, idCode1_, idCode2_);
    options_.ScriptPath = dm_->xQELFile.ReadSimple("CADScript", "/23d-libs/orvex/weborvex.vbs");
    try {
      // Has to run before the reduced modes as well, because the generic query for prepared files
      // binds the group.
      DetermineCADGroup();
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3DatCADV2MainV2.Compute(UserType and permissions): ") + e.what(), 3);
      throw;
    }
    if (vim_ == "CADPrecalcOnly") {
      Reduced("RequestPrecalcOnly", [&] { RequestPrecalcOnly(); });
      return;
    }
    if (vim_ == "CADPreviewOnly") {
      Reduced("RequestPreviewOnly", [&] { ReadPreviewPath(); });
      return;
    }
    // The four steps stand or fall together: ReadCADFormats collects the counts, help ids and
    // server ids, and the three after it use them. On their own the last two would find empty
    // lists and write nothing.
    if (Trim(noFormats_).empty()) {
      Step("CAD formats", [&] { ReadCADFormats(); });
      Step("CAD Systems", [&] { ReadCADGroups(); });
      Step("Help URLs", [&] { ReadHelpURLs(); });
      Step("Server URLs", [&] { ReadServerURLs(); });
    }
    ReadPrecalcPaths();
    Step("Preview paths", [&] { ReadPreviewPath(); });
    // No caller reads the country, and which country is its key is not settled.
    Step("Cadenas country", [&] { country_.clear(); });
    Step("Cadenas language", [&] { ReadCadenasLanguage(); });
    Step("User Type (Tilde)", [&] { ReadUserType(); });
    // Only reads the values. ReadXStroke writes them into the SP element further down, so this
    // step must stay ahead of it.
    Step("StrokePosId", [&] { ReadStrokePosition(); });
    Step("Get M_GROUP and VBB script path", [&] { ReadCADOptions(); });
    try {
      Step("X-Stroke Part II", [&] { ReadXStroke(); });
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3DatCADV2 exception in Compute(): ") + e.what(), 3);
      throw;
    }
    // Replaces the preference sent with the request by the stored one, in time for WriteAnswer.
    LoadPreferredValues();
    hasBadProperty_ = CheckAllValidProperties() ? "X" : "";
  }

  template <class F>
  void Step(const char* name, F&& f) {
    // Puts the step's name into the trace and throws on, so a failing step ends the whole request
    // instead of leaving a gap in the answer.
    try {
      f();
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3DatCADV2MainV2.Compute(") + name + "): " + e.what(), 3);
      throw;
    }
  }
  template <class F>
  void Reduced(const char* name, F&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3DatCADV2MainV2.") + name + "(VIM): " + e.what(), 3);
      throw;
    }
  }

  void ReadUserInfo() {
    TPortalUserData d;
    QEL3DatPortInfoV1_GetUserDetails(c_, d);
    user_.LastName = d.LastName, user_.FirstName = d.FirstName, user_.MapUser = d.MapUser;
    user_.CustomerNo = d.CustomerNo, user_.Id = d.PortalUserId, user_.Role = d.UserKind;
    user_.Salut = d.Salutation, user_.LanguageISO = d.Language, user_.Country = d.Country;
    user_.Company = d.Company.empty() ? "-" : d.Company;
    user_.Email = d.Email;
    bool first = !Trim(d.FirstName).empty(), last = !Trim(d.LastName).empty();
    // With both names they are joined by a blank, with one that one stands alone, and with neither
    // the name is empty. Blanks alone do not count as a name.
    user_.Name = first && last ? d.FirstName + " " + d.LastName : first ? d.FirstName : last ? d.LastName : "";
    user_.CADAllowed = Profile("cadAllowDirectDownload") == "1" ? "TRUE" : "";
  }

  void DetermineCADGroup() {
    // A group forced by the profile skips the table. The last line of this method still goes over
    // it when the settings force the default group.
    if (!Trim(forcedGroup_).empty()) {
      group_ = forcedGroup_;
    } else {
      using xqel::AsciiUpper;
      const std::string portalId = AsciiUpper(user_.Id);
      // One query brings all candidates: rows for the user's portal id or user name, and rows for
      // the role in the user's country or in "ALL". The loop below decides among them, so the
      // order of the rows does not matter between ranks.
      TxQELCustomDataSet& rows = dm_->xDS.Open(
          "SELECT COUNTRY_, GROUPID_ FROM C_U_USERTOGROUP WHERE ( ( (GROUPID_ = :pUserId) OR (GROUPID_ = :xQELUserId) ) "
          "OR ( (( COUNTRY_ = :pUserCountryAll ) OR ( COUNTRY_ = :pUserCountry )) AND ( ROLE_ = :pUserRole ) ) )",
          {portalId, userName_, "ALL", AsciiUpper(user_.Country), AsciiUpper(user_.Role)});
      // One more than the worst rank, so that the first row is always taken. Ranks are 1 for the
      // portal id, 2 for the user name, 3 for a row of the country and 4 for "ALL". With rows
      // ranked 4, 3, 4 the second one wins; among equal ranks the first one stays.
      int bestRank = 5;
      for (rows.First(); !rows.Eof(); rows.Next()) {
        std::string id = rows.FieldByName("GROUPID_").AsString();
        std::string country = rows.FieldByName("COUNTRY_").AsString();
        int rank = AsciiUpper(id) == portalId ? 1 : AsciiUpper(id) == userName_ ? 2 : country != "ALL" ? 3 : 4;
        if (rank < bestRank) {
          bestRank = rank;
          group_ = id;
        }
        // No later row can beat rank 1.
        if (rank == 1) break;
      }
    }
    // Covers two cases: no row matched, or the settings demand the default group whatever was
    // found before.
    if (group_.empty() || forceDefault_) group_ = dm_->xQELFile.ReadSimple("CADDefaultGroupId");
  }

  xqel::Params PartActive() const { return {partNo_}; }

  void ReadCADFormats() {
    TxQELCustomDataSet& rows = dm_->xDS.Open(kFormatsSql, {partNo_, group_});
    TTag list(*c_, "CADFormats");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      TTag row(*c_, "CF");
      for (std::size_t i = 0; i < std::size(kFormatColumns); ++i)
        Element(*c_, ShortTagName(kFormatColumns[i]), rows.Field(i).AsString());
      std::string server = rows.Field(4).AsString();
      // Each server is kept once, in the order of first appearance, so that the later IN list has
      // no repeats.
      if (std::find(serverIds_.begin(), serverIds_.end(), server) == serverIds_.end()) serverIds_.push_back(server);
      std::string help = rows.Field(13).AsString();
      if (!Trim(help).empty()) helpIds_.push_back(help);
      // Looking up the group creates its entry with 0, so a group whose formats are all inactive
      // is present too. Only rows with a non-blank ACTIVE_ are counted: three formats of one group
      // with two of them marked give 2.
      int& count = activeFormats_[rows.Field(12).AsString()];
      if (!Trim(rows.Field(10).AsString()).empty()) ++count;
    }
  }

  void ReadCADGroups() {
    TxQELCustomDataSet& rows = dm_->xDS.Open(kGroupsSql, {group_, partNo_});
    TTag list(*c_, "CADGroups");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      TTag row(*c_, "G");
      Element(*c_, "P", rows.Field(0).AsString());
      Element(*c_, "GN", rows.Field(1).AsString());
      std::string id = rows.Field(2).AsString();
      Element(*c_, "GI", id);
      // The counts come from ReadCADFormats, which must have run before; a group it did not meet
      // gets 0.
      auto it = activeFormats_.find(id);
      TTag fc(*c_, "FC");
      c_->XML_Write_Data(std::to_string(it == activeFormats_.end() ? 0 : it->second));
    }
  }

  void ReadHelpURLs() {
    // An empty id list would leave an empty IN list in the statement; no element is written in
    // that case.
    if (helpIds_.empty()) return;
    // The ids come from the formats table; they are bound all the same.
    std::string marks;
    xqel::Params params{c_->Get_xQELLanguage()};
    for (std::size_t i = 0; i < helpIds_.size(); ++i) {
      // Two ids give ":pHelp0,:pHelp1". The language is already in the parameters because its
      // marker comes before these in the statement.
      marks += (i ? "," : "") + std::string(":pHelp") + std::to_string(i);
      params.push_back(helpIds_[i]);
    }
    TxQELCustomDataSet& rows = dm_->xDS.Open(
        "SELECT HELPURLID_, HELPURL_ FROM C_C_HELPURLS WHERE ( (XQELLANGUAGE_=:pLanguage) AND (HELPURLID_ in (" +
            marks + ")) )",
        params);
    TTag list(*c_, "CADFormatHelpURLs");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      c_->XML_Write_ApplicationTagStart("HU", true);
      c_->XML_Write_ApplicationAttribute("Index", rows.Field(0).AsString());
      c_->XML_Write_Data(HTMLEncodeHex(rows.Field(1).AsString()));
      c_->XML_Write_ApplicationTagStop();
    }
  }

  void ReadServerURLs() {
    if (serverIds_.empty()) return;
    std::string marks;
    xqel::Params params;
    for (std::size_t i = 0; i < serverIds_.size(); ++i) {
      marks += (i ? "," : "") + std::string(":pSID") + std::to_string(i);
      params.push_back(serverIds_[i]);
    }
    // kServersHead ends with three open parentheses, which are closed here. The joins in it work
    // as inner joins, so a server without a row in one of the five address tables does not appear
    // in the answer.
    TxQELCustomDataSet& rows = dm_->xDS.Open(kServersHead + marks + ")) )", params);
    TTag list(*c_, "CADServers");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      TTag s(*c_, "S");
      c_->XML_Write_ApplicationAttribute("Index", rows.Field(0).AsString());
      static const char* const kTags[] = {"DD", "ED", "PV", "FPV", "DC"};
      // The tags follow the select list from its second column on; the first column is already
      // written as the Index attribute.
      for (std::size_t i = 0; i < 5; ++i) Element(*c_, kTags[i], rows.Field(i + 1).AsString());
    }
  }

  // The order is that of the markers in kPrecalcIDCoded: part, format, then the three segments of
  // each ID code.
  xqel::Params IDCodedParams() const {
    return {partNo_, currentFormat_, id1_.s1, id1_.s2, id1_.s3, id2_.s1, id2_.s2, id2_.s3};
  }
  xqel::Params GenericParams() const { return {group_, partNo_, currentFormat_}; }

  void ReadPrecalcPaths() {
    // Set inside the step below. If that query fails, Step throws on, so the pointer is not read
    // while it is null.
    TxQELCustomDataSet* rows = nullptr;
    Step("Precalculated paths with IDCode", [&] {
      rows = &dm_->xDS.Open(kPrecalcHead + kPrecalcIDCoded, IDCodedParams());
    });
    // Generic rows are a fallback for the whole list: as soon as one row fits the ID code, none of
    // them is read.
    if (rows->IsEmpty())
      Step("Precalculated paths without IDCode", [&] {
        rows = &dm_->xDS.Open(kPrecalcHead + kPrecalcGeneric, GenericParams());
      });
    TTag list(*c_, "CADPrecalcURLs");
    rows->First();
    // Does not move on by itself; the inner loop does. That loop takes at least the current row,
    // because format was read from it, so the outer loop cannot stall.
    while (!rows->Eof()) {
      std::string format = rows->Field(0).AsString();
      TTag pc(*c_, "PC");
      c_->XML_Write_ApplicationAttribute("FormatIndex", format);
      Element(*c_, "P", rows->Field(1).AsString());
      Element(*c_, "GI", rows->Field(2).AsString());
      TTag paths(*c_, "PATHS");
      // Collects the run of neighbouring rows with the same format. Two rows of one format give
      // one PC element with two PATH_ entries, while P and GI come from the first row of the run.
      for (; !rows->Eof() && rows->Field(0).AsString() == format; rows->Next()) {
        c_->XML_Write_ApplicationTagStart("PATH_", true);
        c_->XML_Write_ApplicationAttribute("Pos", rows->Field(4).AsString());
        c_->XML_Write_Data(HTMLEncodeHex(rows->Field(3).AsString()));
        c_->XML_Write_ApplicationTagStop();
      }
    }
  }

  void RequestPrecalcOnly() {
    TxQELCustomDataSet* rows = &dm_->xDS.Open(kPrecalcHead + kPrecalcIDCoded, IDCodedParams());
    if (rows->IsEmpty()) rows = &dm_->xDS.Open(kPrecalcHead + kPrecalcGeneric, GenericParams());
    bool open = false;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      if (rows->Field(0).AsString() != currentFormat_) continue;
      // The list element is opened at the first matching row, so without a match nothing is
      // written. ReadPrecalcPaths, in contrast, writes an empty list.
      if (!open) c_->XML_Write_ApplicationTagStart("CADPrecalcURLs");
      open = true;
      try {
        TTag pc(*c_, "PC");
        c_->XML_Write_ApplicationAttribute("FormatIndex", HTMLEncodeHex(rows->Field(0).AsString()));
        Element(*c_, "P", rows->Field(1).AsString());
        Element(*c_, "GI", rows->Field(2).AsString());
        Element(*c_, "PATH_", rows->Field(3).AsString());
        Element(*c_, "SP", rows->Field(4).AsString());
      } catch (...) {
        // The list was opened by hand and has no guard of its own. When a row fails, pc has
        // already closed its element during unwinding, and this closes the list around it before
        // the error goes on.
        c_->XML_Write_ApplicationTagStop();
        throw;
      }
    }
    if (open) c_->XML_Write_ApplicationTagStop();
  }

  void ReadPreviewPath() {
    // The ID-coded query also accepts generic rows, so a part with an ID code can still get a
    // general preview. Only the first row is used; without rows the path stays empty.
    TxQELCustomDataSet& rows =
        idCode1_.empty() ? dm_->xDS.Open(kPreviewGeneric, {partNo_})
                         : dm_->xDS.Open(kPreviewIDCoded,
                                         {partNo_, id1_.s1, id1_.s2, id1_.s3, id2_.s1, id2_.s2, id2_.s3});
    rows.First();
    if (!rows.Eof()) previewPath_ = rows.Field(0).AsString();
  }

  void ReadCadenasLanguage() {
    TxQELCustomDataSet& rows =
        dm_->xDS.Open("SELECT C_C_LANGUAGE2CADENAS.CADENASLANGUAGE_ FROM C_C_LANGUAGE2CADENAS WHERE "
                      "XQELLANGUAGE_=:pLanguage",
                      {c_->Get_xQELLanguage()});
    rows.First();
    if (!rows.Eof()) language_ = rows.Field(0).AsString();
  }

  void ReadUserType() {
    // A group without a row leaves both texts empty, and WriteAnswer writes them like that.
    TxQELCustomDataSet& rows =
        dm_->xDS.Open("SELECT TEXTID_, LOGINVISIBLE_ FROM C_U_GROUPS WHERE GROUP_=:pGroupMember", {group_});
    rows.First();
    if (rows.Eof()) return;
    userTypeText_ = rows.Field(0).AsString();
    userTypeLoginVisible_ = rows.Field(1).AsString();
  }

  void ReadStrokePosition() {
    TxQELCustomDataSet& rows = dm_->xDS.Open(
        std::string("SELECT C_C_PARTNOCAD.PARTNO_, C_C_STROKEPOS.TILDEKEY_, C_C_STROKEPOS.MIN_, C_C_STROKEPOS.MAX_, "
                    "C_C_STROKEPOS.TILDEMIN_, C_C_STROKEPOS.TILDEMAX_ FROM C_C_PARTNOCAD CROSS JOIN C_C_STROKEPOS ON "
                    "unlikely(C_C_STROKEPOS.STROKEPOSID_ = C_C_PARTNOCAD.STROKEPOSID_) WHERE (") +
            kPartActive + ")",
        PartActive());
    rows.First();
    if (rows.Eof()) return;
    stroke_ = {rows.Field(1).AsString(), rows.Field(2).AsString(), rows.Field(3).AsString(), rows.Field(4).AsString(),
               rows.Field(5).AsString()};
  }

  void ReadCADOptions() {
    TxQELCustomDataSet& rows = dm_->xDS.Open(
        std::string("SELECT PARTNO_, M_GROUP_, LOD_, MATES_, SINGLEPART_, NOHIDDENLINES_, NOCOSMETICLINES_, "
                    "NOCENTERLINES_, DRILLTEMPLATE_, LOCKERP_ FROM C_C_PARTNOCAD WHERE (") +
            kPartActive + ")",
        PartActive());
    rows.First();
    if (rows.Eof()) return;
    auto f = [&](int i) { return rows.Field(static_cast<std::size_t>(i)).AsString(); };
    // The numbers are positions in the select list, where 0 is the part number. Changing the list
    // means changing them too.
    options_.ProductGroup = f(1), options_.LOD = f(2), options_.Mates = f(3), options_.SinglePart = f(4);
    options_.NoHiddenLines = f(5), options_.NoCosmeticLines = f(6), options_.NoCenterLines = f(7);
    options_.DrillTemplate = f(8), options_.LockERP = f(9);
  }

  void ReadXStroke() {
    TxQELCustomDataSet& rows = dm_->xDR.Open(
        "SELECT P.PARTNO_ AS PARTNO, P.NAME_ AS TEXTID, P.VALMIN_ AS VALMIN, P.VALMAX_ AS VALMAX, P.STEP_ AS STEPSIZE, "
        "U.UNITTXT_ AS UNITID, P.STROKE_ AS STROKE FROM X_PARTNOVALUES P, X_FEATUREUNITS U WHERE "
        "((P.UNITID_=U.UNITID_) AND (P.PARTNO_=:pPartNo))",
        {partNo_});
    rows.First();
    // Without a row each value is empty, so the X_STROKE element is still written with all its
    // children.
    auto f = [&](const char* name) { return rows.Eof() ? std::string() : rows.FieldByName(name).AsString(); };
    // Turns a decimal comma into a point: "12,5" becomes "12.5".
    auto point = [](const std::string& s) { return JStringReplaceW(s, ",", "."); };
    {
      TTag x(*c_, "X_STROKE");
      Element(*c_, "StrokeMin", point(f("VALMIN")));
      Element(*c_, "StrokeMax", point(f("VALMAX")));
      // A filled STROKE_ takes the place of the step size; STEP_ is used only when it is blank.
      std::string step = Trim(f("STROKE")).empty() ? f("STEPSIZE") : f("STROKE");
      Element(*c_, "StrokeStepSize", point(step));
      Element(*c_, "StrokeUnitID", f("UNITID"));
      Element(*c_, "StrokeTextID", f("TEXTID"));
    }
    TTag sp(*c_, "SP");
    // Writes what ReadStrokePosition has stored; without a stroke row these elements are present
    // but empty.
    const std::pair<const char*, const std::string*> values[] = {
        {"ID", &stroke_.Key}, {"MIN", &stroke_.Min}, {"MAX", &stroke_.Max}, {"IT", &stroke_.KeyMin},
        {"AT", &stroke_.KeyMax}};
    for (const auto& [name, value] : values) {
      TTag t(*c_, name);
      c_->XML_Write_Data(*value);
    }
  }

  // ---- preferred values -------------------------------------------------------
  void LoadPreferredValues() {
    const std::pair<const char*, std::string*> values[] = {{"cadPreferredFormat", &preferredFormat_},
                                                           {"cadPreferredGroup", &preferredGroup_}};
    for (const auto& [name, value] : values) {
      int error = 0;
      // The value of the request serves as the default. On an error it stays as it is and the
      // failure is only logged, so a broken profile does not stop the answer.
      std::string read = Profile(name, *value, &error);
      if (error != 0)
        Warn(std::string("Get profile value failed (") + name + ")");
      else
        *value = read;
    }
  }

  // Format and group are one choice: both are stored in one write, or
  // neither. A full disk is said as such on the page.
  void SavePreferredValues() {
    // Set first, so that a request without a complete choice also reports "1" although nothing is
    // written. Only a failed write turns it into "0".
    saveResult_ = "1";
    if (preferredFormat_ == "-1" || preferredGroup_ == "-1") return;
    int error = 0;
    QEL3Utils::SetProfileValuesList(this, error, {"cadPreferredFormat", "cadPreferredGroup"},
                                    {preferredFormat_, preferredGroup_});
    if (error == 0) return;
    Warn("Set profile value failed (cadPreferredFormat set to " + preferredFormat_ + ")");
    Warn("Set profile value failed (cadPreferredGroup set to " + preferredGroup_ + ")");
    saveResult_ = "0";
    // Other errors leave the reason empty, and the answer then carries only the "0".
    if (error == kxQELErrCodeDiskFull) saveFailure_ = QEL3Utils::kSaveFailedDiskFull;
  }

  // A failed profile access goes to the user log with the request, and to the trace.
  void Warn(const std::string& message) {
    LoggingxQELCalls_User(*this, message, c_);
    xQELDS("(Warning) " + message, 0);
  }

  // ---- property check ---------------------------------------------------------
  bool CheckAllValidProperties() {
    // These own the parsed trees, while doc and the nodes below only point into them, so they have
    // to live until the method ends. The method collects name and value pairs, tries them against
    // the part's rules, writes the hits and returns whether there were any.
    xqel::xml::DocPtr ownDoc, overviewDoc;
    _xmlDoc* doc = xmlDoc_;
    if (!xmlDoc_) {
      try {
        ReadFaceXMLV2(xmlParam_, ownDoc);
      } catch (const std::exception& e) {
        xQELDS(std::string("QEL3DatCADV2: FaceXML: ReadFaceXMLV2: ") + e.what(), 3);
        throw;
      }
      try {
        // The overview arrives as a fragment that may have several top elements or none. XML needs
        // exactly one root, so it is wrapped in O, whose children are searched later.
        ReadFaceXMLV2("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<O>\r\n" + xmlParamOverview_ + "\r\n</O>",
                      overviewDoc);
      } catch (const std::exception& e) {
        xQELDS(std::string("QEL3DatCADV2: Overview: ReadFaceXMLV2: ") + e.what(), 3);
        throw;
      }
      doc = ownDoc.get();
    }
    std::vector<std::string> names, values;
    // The override text is a substitute, read only when there is neither a document nor a
    // parameter text.
    if (!xmlDoc_ && xmlParam_.empty()) {
      for (const auto& pair : xqel::Split(overrideText_, "&")) {
        if (pair.empty()) continue;
        // Splits at the first "=": "A=1=2" gives the name A with the value "1=2", and "B" gives
        // the name B with an empty value.
        std::size_t eq = pair.find('=');
        names.push_back(pair.substr(0, eq));
        values.push_back(eq == std::string::npos ? std::string() : pair.substr(eq + 1));
      }
    } else if (doc) {
      xqel::xml::Node n = xqel::xml::Root(doc).Child("Cstic");
      // Starts at the first Cstic and then visits all element siblings after it, whatever they are
      // called.
      for (; n; n = n.NextSiblingElement()) {
        auto attrs = n.Attrs();
        if (attrs.empty()) continue;
        for (const auto& v : n.Children("Value")) {
          // The value of the first attribute is the name, whichever attribute that is, so the
          // order of the attributes matters. An element with several Value children gives one pair
          // for each, which keeps names and values the same length.
          names.push_back(attrs.front().second);
          values.push_back(JStringReplaceW(v.Text(), "\n", ""));
        }
      }
    }
    // Leaves before the list element is opened, so a request without a part number gets no
    // CADBadPropertys element.
    if (Trim(partNo_).empty()) return false;
    TxQELCustomDataSet* rows = nullptr;
    try {
      rows = &dm_->xDS.Open("SELECT * FROM C_C_PROPERTYNOTINCAD WHERE PARTNO_=:pPartNo", {partNo_});
    } catch (const std::exception& e) {
      xQELDS(std::string("QEL3DatCADV2MainV2.CheckAllValidProperties()[1]: ") + e.what(), 3);
      throw;
    }
    // In a document passed in, the overview is a child of the root; in the parsed fragment it is
    // the added root itself.
    xqel::xml::Node overview = xmlDoc_ ? xqel::xml::Root(xmlDoc_).Child("Overview")
                                       : (overviewDoc ? xqel::xml::Root(overviewDoc.get()) : xqel::xml::Node());
    bool bad = false;
    TTag list(*c_, "CADBadPropertys");
    for (rows->First(); !rows->Eof(); rows->Next()) {
      std::string property = rows->FieldByName("PROPERTY_").AsString();
      std::string value = rows->FieldByName("VALUE_").AsString();
      try {
        for (std::size_t i = 0; i < names.size(); ++i) {
          // The table texts are patterns, tried on the name and the value of a pair. Both must
          // match for the pair to count as unsupported.
          if (!xqel::engineering::RegexFind(property, names[i]) || !xqel::engineering::RegexFind(value, values[i])) continue;
          std::string csticText, valueText;
          // A missing overview does not hide the finding. It only costs the readable texts, and
          // the general message below takes their place.
          if (!overview) {
            xQELDS("QEL3DatCADV2: Could not find 'FaceXMLOverview'. Please enable Details in FaceXML "
                   "(GET_DETAILS='1')",
                   3);
          } else {
            for (const auto& node : overview.Children())
              if (node.Attr("Cstic_Name") == names[i]) {
                csticText = JStringReplaceW(node.Child("CsticText").Text(), "\n", "");
                valueText = JStringReplaceW(node.Child("ValueText").Text(), "\n", "");
                break;
              }
          }
          valueText = JStringReplaceW(valueText, "\\\"", "\"");
          // A text key instead of a text; the page of the save mode asks for its translation in
          // pageKeys_.
          if (Trim(valueText).empty()) valueText = "~CADPropertyNotSupported";
          TTag b(*c_, "CADBadProperty");
          Element(*c_, "CADBadPName", names[i]);
          Element(*c_, "CADBadPValue", values[i]);
          Element(*c_, "CADBadPText", csticText);
          Element(*c_, "CADBadVText", valueText);
          bad = true;
          // Each rule reports at most one pair, the first that fits. Another rule may report the
          // same pair again.
          break;
        }
      } catch (const std::exception& e) {
        xQELDS("Error: QEL3DatCADV2MainV2.CheckAllValidProperties()[2]: PartNo: " + partNo_ + " Property Regex: " +
                   property + "  Value Regex from DB: " + value + "  Error Message: " + e.what(),
               3);
        throw;
      }
    }
    return bad;
  }

  // ---- export -------------------------------------------------------------------
  void CallCADExport() {
    // Needs the offline program and at least one part or shop position. Otherwise the method ends
    // without setting a page.
    if (!xQELRuntimeModus_Offline() || (Trim(partNoList_).empty() && Trim(positions_).empty())) return;
    std::string cadDir, cadDb, assistant;
    QEL3CADUtils::GetCADVariables(dm_->xQELFile, this, cadDir, cadDb, assistant);
    std::string shopName;
    if (!shopId_.empty()) shopName = QEL3DatShopV1_ShopNameFromShopID(this, shopId_);
    std::vector<std::string> types, ids1, ids2;
    std::string positionParts;
    if (!Trim(positions_).empty()) {
      for (const auto& position : xqel::Split(positions_, ";")) {
        if (Trim(position).empty()) continue;
        std::string partNo, type, id1, id2, xItem, cadInfo, configuratorType;
        bool hasConf = false, complete = false, hasXItem = false;
        QEL3DatShopV1_InternalPositionGetInfo(this, shopId_, position, partNo, type, id1, id2, hasConf, complete, xItem,
                                              hasXItem, cadInfo, configuratorType);
        // A position is exported in three cases: it has a complete configuration, it has neither a
        // configuration nor an X item, or its X item is filled. An incomplete configuration
        // without an X item is left out.
        bool exported = (hasConf && complete) || (!hasConf && !hasXItem) || (hasXItem && !Trim(xItem).empty());
        if (!exported) continue;
        // Types and ID codes are added only together with the part number below, so that equal
        // indexes keep meaning the same position.
        types.push_back(type), ids1.push_back(id1), ids2.push_back(id2);
        positionParts += partNo + "~*~";
      }
    }
    auto fromRequest = [](const std::string& text) {
      std::vector<std::string> items;
      if (!text.empty())
        for (auto& item : xqel::Split(text, "~*~")) items.push_back(item);
      return items;
    };
    std::vector<std::string> parts = fromRequest(partNoList_ + positionParts);
    // Each position part ends with the separator, which can leave an empty item at the end:
    // "P1~*~P2~*~" stands for two parts, not three.
    if (!parts.empty() && parts.back().empty() && !positionParts.empty()) parts.pop_back();
    auto append = [](std::vector<std::string>& to, std::vector<std::string> more) {
      to.insert(to.end(), more.begin(), more.end());
    };
    std::vector<std::string> reqTypes = fromRequest(partTypeList_), reqIds1 = fromRequest(idCode1List_),
                             reqIds2 = fromRequest(idCode2List_);
    append(reqTypes, types), append(reqIds1, ids1), append(reqIds2, ids2);
    // The lists may be shorter than the list of parts; a missing entry reads as empty text instead
    // of running past the end.
    auto at = [](const std::vector<std::string>& v, std::size_t i) { return i < v.size() ? v[i] : std::string(); };
    struct TExportPart {
      std::string partNo, type, id1, id2, cad;
    };
    std::vector<TExportPart> kept;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      TExportPart p{parts[i], at(reqTypes, i), at(reqIds1, i), at(reqIds2, i), {}};
      p.cad = ExportParameters(p.partNo, p.type, p.id1, p.id2);
      // Parts for which no CAD parameters come back are dropped here. The numbering below and
      // CADCount therefore cover only parts that can be exported.
      if (!Trim(p.cad).empty()) kept.push_back(std::move(p));
    }
    c_->Set_xQELHTMLTransformer("QEL3DatCADV2\\callCADExport.sxt");
    pageKeys_ = "~CADExport;~basket;~CADExportParts;~CADExportNoParts;~Teilenummer;~GridTyp;~Identcode1;~Identcode2;"
                "~CADExportParameters;~Close;";
    TTag exportTag(*c_, "CADExport");
    for (std::size_t i = 0; i < kept.size(); ++i) {
      // The same n ties the five elements of one part together; it counts the kept parts from 0
      // without gaps.
      const std::string n = std::to_string(i);
      auto indexed = [&](const char* name, const std::string& text) {
        c_->XML_Write_ApplicationTagStart(name, true);
        c_->XML_Write_ApplicationAttribute("n", n);
        c_->XML_Write_Data(text);
        c_->XML_Write_ApplicationTagStop();
      };
      indexed("PartNo", kept[i].partNo);
      indexed("Type", kept[i].type);
      indexed("ID1", kept[i].id1);
      indexed("ID2", kept[i].id2);
      // Replaces the two separators inside the parameters: "a=1,b=2" becomes "a~*~1~#~b~*~2".
      indexed("CAD", JStringReplaceW(JStringReplaceW(kept[i].cad, ",", "~#~"), "=", "~*~"));
    }
    // The path up to the last "/", without it. A name without "/" gives an empty folder.
    std::string dbFolder = cadDb.substr(0, cadDb.find_last_of('/') == std::string::npos ? 0 : cadDb.find_last_of('/'));
    c_->XML_Write_ApplicationUnitWStr("xQELCADENAS_", cadDir);
    c_->XML_Write_ApplicationUnitWStr("CADENASEXPORTDLL_", dbFolder);
    c_->XML_Write_ApplicationUnitWStr("xQELLanguage", c_->Get_xQELLanguage());
    c_->XML_Write_ApplicationUnitWStr("ShopName", shopName);
    c_->XML_Write_ApplicationUnitWStr("CADCount", std::to_string(kept.size()));
    TTag exe(*c_, "CADExportEXE");
    c_->XML_Write_Data(xQELGetApplicationsBinDir() + "/QEL3CADExport.exe");
  }

  std::string ExportParameters(const std::string& partNo, const std::string& type, const std::string& id1,
                               const std::string& id2) {
    // Asks the other service over a connection of its own, derived from the current one, so its
    // units do not mix with this answer. A failed call gives empty text, which CallCADExport
    // treats as a part without CAD data.
    TxQELApplicationConnection call(c_);
    call.Set_xQELReceiver("QEL3WebCadenasV2");
    call.XML_Write_ApplicationUnitWStr("PartNo", partNo);
    call.XML_Write_ApplicationUnitWStr("PartType", type);
    call.XML_Write_ApplicationUnitWStr("IDCODE1", id1);
    call.XML_Write_ApplicationUnitWStr("IDCODE2", id2);
    call.XML_Write_ApplicationUnitWStr("XMLOnly", "X");
    if (!call.XML_Execute()) return {};
    return Decoded(call.XML_Read_Text("CADParameters"));
  }

  // ---- log line ---------------------------------------------------------------------
  void WriteCADLog() {
    // Reads the user data afresh instead of using user_, whose empty company has been replaced by
    // "-".
    TPortalUserData d;
    QEL3DatPortInfoV1_GetUserDetails(c_, d);
    std::string country = Profile("usrCountry");
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Taken from the same moment as the seconds, so both parts of the time stamp belong together.
    long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    char stamp[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Nine minutes past eight on
    // 7 March 2031, with 5 seconds and 42 milliseconds, gives "2031-03-07 08:09:05.042".
    std::snprintf(stamp, sizeof stamp, "%d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    xQELDS(CadLogLine({{"Cat:", "orvex_qel"},
                       {"Transfer:", transferBy_},
                       {"CustNo:", d.CustomerNo},
                       {"Groupmember:", group_},
                       {"Lang:", language_},
                       {"DateTime:", stamp},
                       {"Email:", currentEmail_},
                       {"CADFormat:", currentFormat_},
                       {"PartNo:", partNo_},
                       {"ID1:", EscapeQuotes(idCode1_)},
                       {"ID2:", EscapeQuotes(idCode2_)},
                       {"Name:", EscapeQuotes(currentName_)},
                       {"UserID:", d.PortalUserId},
                       {"Company:", EscapeQuotes(d.Company)},
                       {"xQELCountry:", country},
                       {"CallerId:", callerId_},
                       {"GUID:", guid_},
                       {"Mode:", mode_},
                       {"DRILLTEMP:", useDrillTemplate_}}),
           0);
  }

  // ---- answer -----------------------------------------------------------------------
  void WriteAnswer() {
    // Runs after every mode and writes the same set of units each time. What a mode did not
    // compute is written with its initial value, so the page finds each name in every answer.
    auto& c = *c_;
    Element(c, "BoxId", boxId_);
    c.XML_Write_ApplicationUnitWStr("PartNo", xQELURLDecode(partNo_));
    c.XML_Write_ApplicationUnitWStr("CustNo", HTMLEncodeHex(customerNo_));
    c.XML_Write_ApplicationUnitWStr("IDCODE1", HTMLEncodeHex(xQELURLDecode(idCode1_)));
    c.XML_Write_ApplicationUnitWStr("IDCODE2", HTMLEncodeHex(xQELURLDecode(idCode2_)));
    c.XML_Write_ApplicationUnitWStr("CADPreviewPath", HTMLEncodeHex(previewPath_));
    c.XML_Write_ApplicationUnitWStr("PreferredGroup", HTMLEncodeHex(preferredGroup_));
    c.XML_Write_ApplicationUnitWStr("PreferredFormatId", HTMLEncodeHex(preferredFormat_));
    c.XML_Write_ApplicationUnitWStr("Country", country_);
    c.XML_Write_ApplicationUnitWStr("Language", language_);
    c.XML_Write_ApplicationUnitWStr("CADHasBadProperty", hasBadProperty_);
    {
      TTag info(c, "CADUserInfo");
      const std::pair<const char*, const std::string*> fields[] = {
          {"Name", &user_.Name},
          {"Email", &user_.Email},
          {"Company", &user_.Company},
          {"FirstName", &user_.FirstName},
          {"LastName", &user_.LastName},
          {"Country", &user_.Country},
          {"LanguageISO", &user_.LanguageISO},
          {"Salut", &user_.Salut},
          {"Id", &user_.Id},
          {"Role", &user_.Role},
          {"CustomerNo", &user_.CustomerNo},
          {"MapUser", &user_.MapUser},
          {"CADAllowed", &user_.CADAllowed},
          {"CADGroupMember", &group_},
          {"UserTypeText", &userTypeText_},
          {"UserTypeLoginVisible", &userTypeLoginVisible_},
          {"CADGroupMember", &group_}};
      for (const auto& [name, value] : fields) Element(c, name, *value);
    }
    const std::pair<const char*, const std::string*> units[] = {
        {"CADSaveResult", &saveResult_},
        {"CADCadenasProductGroup", &options_.ProductGroup},
        {"CADCadenasLODRecommended", &options_.LOD},
        {"CADCadenasMates", &options_.Mates},
        {"CADCadenasNoHiddenLines", &options_.NoHiddenLines},
        {"CADCadenasNoCosmeticLines", &options_.NoCosmeticLines},
        {"CADCadenasNoCenterLines", &options_.NoCenterLines},
        {"CADHasCadenasDrillTemplate", &options_.DrillTemplate},
        {"CADUseCadenasDrillTemplate", &useDrillTemplate_},
        {"CADLockERP", &options_.LockERP},
        {"CADCadenasSinglepart", &options_.SinglePart},
        {"CADCadenasScriptPath", &options_.ScriptPath}};
    for (const auto& [name, value] : units) c.XML_Write_ApplicationUnitWStr(name, *value);
    // Why the save failed, when the user can mend it: the page says it instead of its own words.
    if (!saveFailure_.empty()) {
      c.XML_Write_ApplicationUnitWStr("CADSaveFailure", saveFailure_);
      // The reason is itself a text key. It must join the list before the translations are written
      // below, or the page would have the key without its text.
      pageKeys_ += saveFailure_ + ";";
    }
    // The modes that answer with a page of their own bring its texts.
    if (!pageKeys_.empty()) {
      // Missing texts are only traced. The data is already in the answer at this point and still
      // reaches the caller.
      try {
        QEL3Utils::WriteTranslations(this, c, pageKeys_, ';', "PROGRAM", c.Get_xQELLanguage());
      } catch (const std::exception& e) {
        xQELDS(std::string("QEL3DatCADV2: the page's texts are missing: ") + e.what(), 0);
      }
    }
  }

  // Both are borrowed and set at the start of Execute; the helper methods rely on them without a
  // check.
  TxQELApplicationConnection* c_ = nullptr;
  TQEL3DatCADV2DataModule* dm_ = nullptr;

  std::string boxId_, noFormats_, partNo_, idCode1_, idCode2_;
  std::string partNoList_, partTypeList_, idCode1List_, idCode2List_;
  std::string useDrillTemplate_, exportCAD_, shopId_, positions_, preferredGroup_, preferredFormat_, saveValues_;
  std::string guid_, mode_, xmlParam_, xmlParamOverview_, overrideText_, vim_;
  std::string pageKeys_;
  std::string transferBy_, currentEmail_, currentName_, currentFormat_, callerId_;
  // Belongs to the caller and is not freed here; null when the request brought no document.
  _xmlDoc* xmlDoc_ = nullptr;
  TIDCodeSegments id1_, id2_;
  std::string forcedGroup_;
  bool forceDefault_ = false;

  std::string group_, customerNo_, userName_, previewPath_, country_, language_, hasBadProperty_;
  std::string userTypeText_, userTypeLoginVisible_, saveResult_, saveFailure_;
  TCadOptions options_;
  TStrokePosition stroke_;
  TUserInfo user_;
  // Filled by appending and not cleared by Execute, as with the counts below: a second request on
  // the same object would start with the entries of the first.
  std::vector<std::string> serverIds_, helpIds_;
  std::map<std::string, int> activeFormats_;
};

}  // namespace

void QEL3DatCADV2_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatCADV2Service>("QEL3DatCADV2", request, answer);
}
