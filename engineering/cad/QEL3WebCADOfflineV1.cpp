/*
 * Reads the request's units and the service's settings, parses the part description and writes it
 * to the answer in two forms: one query string for the CGI redirector and, in seamless mode, a
 * list of name and value pairs. Both forms swap .vbs for .vbb, so they name the same script. All
 * of the work sits in one Execute, which reads its settings from the data module made by
 * CreateDataModule and keeps nothing in the service between requests.
 */
#include "engineering/cad/QEL3WebCADOfflineV1.h"

#include "engineering/cad/CadText.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CadEnvironment.h"
#include "support/HtmlText.h"
#include "support/Translation.h"

namespace {

using namespace xqel::cad;

class TQEL3WebCADOfflineV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebCADOfflineV1DataModule() : TxQELCustomDataModule("QEL3WebCADOfflineV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebCADOfflineV1\\xQEL.sxt";
  }
};

class TQEL3WebCADOfflineV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebCADOfflineV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& settings = DataModuleAs<TQEL3WebCADOfflineV1DataModule>().xQELFile;
    c.Set_xQELHTMLTransformer("QEL3WebCADOfflineV1\\xQEL.sxt");
    auto unit = [&](const char* name) { return c.XML_Read_ApplicationUnitWStr(name); };
    std::string action = unit("cgiaction"), firm = unit("firm"), format = unit("format"), part = unit("part");
    std::string hub = unit("hub"), inch = unit("M_W1"), seamless = unit("Seamless"), port = unit("SeamlessPort");
    std::string showCAD = unit("CADDirectlyShowCAD"), dontClose = unit("CADDontCloseWindow");
    std::string fullScreen = unit("FullScreenId");
    // The language serves twice: in the query string and as CADGUI_Language. The setting
    // CadenasLanguageFallback, itself english when absent, is handed in as the fallback.
    std::string language =
        CadenasLanguage(unit("language"), settings.ReadSimple("CadenasLanguageFallback", "english"));
    std::string version = settings.ReadSimple("CadenasVersion", "8");
    // Works as a switch: any text that is not blank turns it on, even "0" or "no".
    bool useEnvironment = !xqel::Trim(settings.ReadSimple("CADUseEnvironmentVariables")).empty();
    // Without an installed library the redirector path stays empty: the page says so.
    std::string dir, dbPath, assistant;
    QEL3CADUtils::GetCADVariables(settings, this, dir, dbPath, assistant);
    if (!JFileExists(assistant)) assistant.clear();

    std::string base = "http://" + xQELServerVariable("SERVER_NAME") + "/cadcgi/assistantredirector.exe";
    c.XML_Write_ApplicationTagStart("PARTDATA");
    c.XML_Write_ApplicationTagStop();
    // The result is used in two ways: its parameters text opens the query string and its fields
    // become the DTA list. No separator is added between the parameters and "firm=", so that text
    // has to be empty or end with an ampersand.
    TPartData data = ParsePartData(part);
    // The part description brings its pairs; every single value joined to
    // them is encoded, so none adds a pair.
    std::string requestText = JStringReplaceW(data.parameters, ".vbs", ".vbb") + "firm=" + xQELURLEncode(firm) +
                              "&language=" + xQELURLEncode(language);
    // A blank hub or inch value adds no pair at all, so the query never holds an empty "hub=" or
    // "M_W1=" from here.
    if (!xqel::Trim(hub).empty()) requestText += "&hub=" + xQELURLEncode(hub);
    if (!xqel::Trim(inch).empty()) requestText += "&M_W1=" + xQELURLEncode(inch);

    const std::pair<const char*, std::string> head[] = {
        {"FullScreenId", fullScreen}, {"CadenasVersion", version},   {"CADCGIAction", action},
        {"CADGUI_Language", language}, {"CADFirm", firm},           {"CADFormat", format},
        {"CADDirectlyShowCAD", showCAD}, {"CADDontCloseWindow", dontClose}, {"Seamless", seamless},
        {"SeamlessPort", port},       {"UsexQELBrowser", "X"}};
    for (const auto& [name, value] : head) c.XML_Write_ApplicationUnitWStr(name, value);
    // The element is opened and closed in every mode; without seamless mode it stays empty.
    c.XML_Write_ApplicationTagStart("CADScriptParameter");
    if (!xqel::Trim(seamless).empty()) {
      for (const auto& [name, value] : data.fields) {
        c.XML_Write_ApplicationTagStart("DTA");
        c.XML_Write_ApplicationTagStart("N");
        c.XML_Write_Data(HTMLEncodeHex(name));
        c.XML_Write_ApplicationTagStop();
        c.XML_Write_ApplicationTagStart("V");
        // Only the SCRIPT field has its ending swapped here, while the query string has it swapped
        // throughout the parameters text.
        c.XML_Write_Data(HTMLEncodeHex(xqel::IEquals(name, "SCRIPT") ? JStringReplaceW(value, ".vbs", ".vbb") : value));
        c.XML_Write_ApplicationTagStop();
        c.XML_Write_ApplicationTagStop();
      }
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("URL", base + "?" + requestText);
    c.XML_Write_ApplicationUnitWStr("Request", requestText);
    if (useEnvironment) c.XML_Write_ApplicationUnitWStr("CADUseEnvironmentVariables", "X");
    c.XML_Write_ApplicationUnitWStr("AssiPath", assistant);
    c.XML_Write_ApplicationUnitWStr("HUB", hub);
    c.XML_Write_ApplicationUnitWStr("CADStrokeInch", inch);
    c.XML_Write_ApplicationUnitWStr("script", "$CADENAS_DATA/23d-libs/orvex/weborvex.vbb");
    // This is the description as the request brought it, with its .vbs names unchanged.
    c.XML_Write_ApplicationUnitWStr("part", part);
    c.XML_Write_ApplicationUnitWStr("hub", hub);
    QEL3Utils::WriteTranslations(this, c, "~ClickToClose;~CADOfflineText2;~G3", ';', "PROGRAM", c.Get_xQELLanguage());
  }
};

}  // namespace

void QEL3WebCADOfflineV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebCADOfflineV1Service>("QEL3WebCADOfflineV1", request, answer);
}
