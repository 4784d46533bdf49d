/*
 * Collects what a page needs to configure one basket position and writes it to the answer. Execute
 * joins three sources: the request, the position stored in the basket and the catalogue data of
 * the part. From the part's button and themes it derives the kind of configuration, "X", "D" or
 * "C". For "X" it adds a Part element with the stroke limits and the user's number marks. The part
 * number and the id codes are settled step by step, and later lookups rely on the settled values,
 * so the order of the steps matters.
 */
#include "framework/Service.h"
#include "framework/Text.h"
#include "shop/web/ShopWeb.h"
#include "support/CatalogClients.h"
#include "support/FeatureUnits.h"
#include "support/FormPosts.h"
#include "support/HtmlText.h"
#include "support/PriceMasks.h"
#include "support/ProfileUserHelpers.h"
#include "support/ShopClients.h"
#include "support/Translation.h"

namespace {

using xqel::Trim;

class TQEL3WebShopConfigurationV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebShopConfigurationV1DataModule() : TxQELCustomDataModule("QEL3WebShopConfigurationV1") {
    xQELAdministration.ApplicationName = "QEL3WebShopConfigurationV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebShopConfigurationV1\\xQEL.sxt";
  }
};

class TQEL3WebShopConfigurationV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebShopConfigurationV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    c.Set_xQELHTMLTransformer(DataModule().xQELAdministration.HTMLTemplate);
    auto u = [&c](const char* n) { return c.XML_Read_ApplicationUnitWStr(n); };
    const std::string shopId = u("ShopID"), position = u("InternalPosition");
    std::string actualizeType = u("ActualizeType");
    const std::string idCode1 = u("IDCODE1"), idCode2 = u("IDCODE2");
    const std::string comingFromFace = u("ComingFromFace"), faceConfigured = u("FaceConfigured");
    std::string configuratorType = u("ConfiguratorType");
    const std::string override_ = u("FaceCadenasOverride"), fullScreenId = u("FullScreenId");
    const std::string faceConfigPartNo = u("FaceConfigPartNo");

    std::string partNo, type, id1, id2, xItem, cad, storeConfigurator;
    bool hasConfOption = false, complete = false, hasXItem = false;
    // Coming from FACE the stored position is not read. Type, codes, stroke and the flags then
    // stay empty or false until the request or the catalogue fills them.
    if (comingFromFace != "1") {
      // The store answers only for a basket the caller may see.
      QEL3DatShopV1_InternalPositionGetInfo(this, shopId, position, partNo, type, id1, id2, hasConfOption, complete,
                                            xItem, hasXItem, cad, storeConfigurator);
    }
    // The last assignment that applies decides the part: the stored number gives way to the
    // request's PartNo, and that to FaceConfigPartNo when both flags are "1". With PartNo "A" and
    // FaceConfigPartNo "B" the result is then "B". All lookups below use this number.
    if (!u("PartNo").empty()) partNo = u("PartNo");
    // The stored configurator replaces the one in the request, even by an empty text, unless
    // FaceConfigured is "0" or the call comes from FACE.
    if (comingFromFace != "1" && faceConfigured != "0") configuratorType = storeConfigurator;
    if (comingFromFace == "1" && faceConfigured == "1" && !faceConfigPartNo.empty()) partNo = faceConfigPartNo;

    std::string partType = type;
    // The type kept with the position comes first; the catalogue is asked only when that is blank.
    if (Trim(partType).empty()) partType = QEL3DBPartStringsV1_GetPartText(this, "TYPE", partNo);
    TCamosNodeInfo camos;
    QEL3DatCAMOSV1_GetPartInfo(this, &c, partNo, camos);
    // This can only switch the option on. The branch for "X" below may switch it off again, so the
    // flag is written to the answer after that branch.
    if (!Trim(camos.HasBxh).empty()) hasConfOption = true;
    // The button key in any letter case, as the catalogue declares it (COLLATE NOCASE).
    const std::string button = xqel::AsciiUpper(Trim(QEL3DBPartStringsV1_GetPartText(this, "BTN", partNo)));
    // The basket asks for a stroke by the part's themes; the dialog it leads to must offer one.
    const bool variableStroke =
        xqel::AsciiUpper(QEL3DBPartInfoV1_GetPartThemes(this, partNo + ";")).find("XHUB-") != std::string::npos;
    // A part with an XHUB theme gets the stroke dialog even if its button is blank or something
    // else, but a FACE button outranks the theme and leads to "C". A blank button without the
    // theme gives "D". With any other button the ActualizeType from the request stays as it is.
    if (button == "XHUB" || (variableStroke && button != "FACE"))
      actualizeType = "X";
    else if (button.empty())
      actualizeType = "D";
    else if (button == "FACE")
      actualizeType = "C";
    TXItemInfo xinfo;
    QEL3DatXItemV1_GetInfo(this, partNo, false, xinfo);

    // Both codes are replaced together, so a new first code is never paired with the second one
    // from the basket, even when IDCODE2 is blank.
    if (!Trim(idCode1).empty()) {
      id1 = idCode1;
      id2 = idCode2;
    }
    c.XML_Write_ApplicationUnitWStr("ID1", id1);
    c.XML_Write_ApplicationUnitWStr("ID2", id2);
    c.XML_Write_ApplicationUnitWStr("FaceCadenasOverride", override_);

    if (actualizeType == "X") {
      // For a stroke part the generic entry decides: if it is blank, the option is withdrawn
      // whatever the store or HasBxh said.
      if (Trim(camos.Generic).empty()) hasConfOption = false;
      if (!xqel::StrToInt(Trim(xItem))) {
        TXStrokeInfo stroke;
        // Asks with the id code settled above, so one from the request counts before the stored
        // one. The result may still be empty; the smallest allowed stroke is then offered as
        // default.
        QEL3DBPartXLengthV1_GetXStroke(this, partNo, id1, stroke);
        xItem = stroke.PartXStroke;
      }
      bool converted = false;
      std::string unitText;
      double value = 0;
      // Called for the text of the unit; neither the converted value nor the success flag is read
      // afterwards.
      ConvertFeatureUnit(this, "MM", xinfo.Unit, converted, unitText, value, 1);
      int err = 0;
      std::string seps;
      QEL3ProfileUtils::GetProfileValues(this, err, "sysDecimalSeparator|sysThousandSeparator", "|", "|", seps);
      // The decimal mark is asked for first here, so item 1 is the decimal and item 2 the thousand
      // mark. The defaults are both empty. The decimal mark also goes into the default stroke when
      // that is taken from the minimum: with a comma, "2.5" is shown as "2,5".
      std::string decimal = JGetNthItemW(seps, 1, "|"), thousand = JGetNthItemW(seps, 2, "|");
      // A pair the settings page would refuse reads as the language's.
      if (!NumberMarksAccepted(thousand, decimal)) {
        const TNumberMarks marks = LanguageNumberMarks(c.Get_xQELLanguage());
        // Both marks are exchanged together. Replacing only one could leave the same character for
        // thousands and decimals.
        thousand = marks.Thousand;
        decimal = marks.Decimal;
      }
      c.XML_Write_ApplicationTagStart("Part", true);
      c.XML_Write_ApplicationAttribute("PartNo", partNo);
      c.XML_Write_ApplicationAttribute("PartConfType", "xHUB");
      c.XML_Write_ApplicationAttribute("ActualizeType", actualizeType);
      c.XML_Write_ApplicationAttribute("XItemMin", xinfo.MinValue);
      c.XML_Write_ApplicationAttribute("XItemMax", xinfo.MaxValue);
      c.XML_Write_ApplicationAttribute("XItemStep", xinfo.StepValue);
      c.XML_Write_ApplicationAttribute("XItemText", xinfo.Text);
      c.XML_Write_ApplicationAttribute("XItemUnit", xinfo.Unit);
      c.XML_Write_ApplicationAttribute("XItemUnitString", unitText);
      c.XML_Write_ApplicationAttribute("ValidStrokes", xinfo.ValidStrokes);
      c.XML_Write_ApplicationAttribute("DialogType", xinfo.DialogType);
      // With no mark of the user's own the language's stands in, so that "2.5" never loses its point.
      c.XML_Write_ApplicationAttribute(
          "DefaultXStroke", !xItem.empty() ? Trim(xItem)
                                           : JStringReplaceW(xinfo.MinValue, ".",
                                                             ShownDecimalMark(decimal, c.Get_xQELLanguage())));
      c.XML_Write_ApplicationTagStop();
      // Written after the check, so the page receives the same pair that shaped the default
      // stroke. For "D" and "C" neither the marks nor the Part element are part of the answer.
      c.XML_Write_ApplicationUnitWStr("sysDecimalSeparator", decimal);
      c.XML_Write_ApplicationUnitWStr("sysThousandSeparator", thousand);
    }
    c.XML_Write_ApplicationUnitWStr("PartType", partType);
    c.XML_Write_ApplicationUnitBoolean("HasConfOption", hasConfOption);
    c.XML_Write_ApplicationUnitWStr("PartNo", partNo);
    c.XML_Write_ApplicationUnitWStr("NodeId", camos.NodeId);
    c.XML_Write_ApplicationUnitWStr("KNB", camos.KNB);
    c.XML_Write_ApplicationUnitWStr("SC", camos.SC);
    c.XML_Write_ApplicationUnitWStr("UIStyle", camos.UIStyle);
    c.XML_Write_ApplicationUnitWStr("Generic", camos.Generic);
    c.XML_Write_ApplicationUnitWStr("HasBxh", camos.HasBxh);
    c.XML_Write_ApplicationUnitWStr("ComingFromFace", comingFromFace);
    c.XML_Write_ApplicationUnitWStr("FaceConfigured", faceConfigured);
    c.XML_Write_ApplicationUnitWStr("ActualizeType", actualizeType);
    c.XML_Write_ApplicationUnitWStr("FullScreenId", fullScreenId);
    // The same text goes out as an attribute and as element content, HTML-encoded in both places
    // because it can come straight from the request.
    c.XML_Write_ApplicationTagStart("ConfiguratorType", true);
    c.XML_Write_ApplicationAttribute("Value", HTMLEncodeHex(configuratorType));
    c.XML_Write_Data(HTMLEncodeHex(configuratorType));
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationUnitWStr("ShopID", shopId);
    c.XML_Write_ApplicationUnitWStr("InternalPosition", position);
    // For the form that sends the configuration to the basket.
    QEL3Utils::WriteRepostToken(this, c);
    QEL3Utils::WriteTranslations(this, c,
                                 "~ShopConf_Title;~ShopConf_PleaseConf;~OK;~Abbruch;~more;~ShopConf_ConfFinished;"
                                 "~Identcode1;~Identcode2;~PleaseEnterStroke",
                                 ';', "PROGRAM", Get_xQELLanguage());
  }
};

}  // namespace

void QEL3WebShopConfigurationV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebShopConfigurationV1Service>("QEL3WebShopConfigurationV1", request, answer);
}
