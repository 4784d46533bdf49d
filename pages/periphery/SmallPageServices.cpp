/*
 * Three small page services whose data modules share a base that sets the kernel service and the
 * service type. The group hint page combines a text from another service, translations, profile
 * values and a dataset into one answer. The translator page passes its parameters on and lets the
 * other service's answer become its own, and the form host returns four units of the request. Each
 * service is started by its entry function at the end, which gives the framework the class and the
 * service name.
 */
#include "pages/periphery/SmallPageServices.h"

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogSession.h"
#include "support/DataPacket.h"
#include "support/Translation.h"

namespace {

// Pages without a template or dataset use this class directly and differ only in the name they
// pass.
class TSmallPageDataModule : public TxQELCustomDataModule {
 public:
  explicit TSmallPageDataModule(const char* name) : TxQELCustomDataModule(name) {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
  }
};

// ---- QEL3WebGroupHintV1 ---------------------------------------------------------

class TQEL3WebGroupHintV1DataModule : public TSmallPageDataModule {
 public:
  TQEL3WebGroupHintV1DataModule() : TSmallPageDataModule("QEL3WebGroupHintV1") {
    xQELAdministration.HTMLTemplate = "QEL3WebGroupHintV1\\xQEL.sxt";
    DSHint.xQELDBService = "QEL3DBGroupHintV1";
  }
  TxQELDataSet DSHint;
};

class TQEL3WebGroupHintV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebGroupHintV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebGroupHintV1DataModule>();
    const std::string msgBoxId = c.XML_Read_ApplicationUnitWStr("MsgBoxId");

    std::string hintText;
    {
      // The nested call has a connection of its own, so its option and its answer do not mix with
      // the page's units. It ends with this block.
      TxQELApplicationConnection call(&c);
      call.Set_xQELSender(ServiceName());
      call.Set_xQELReceiver("QEL3WebShowProfileTxtV1");
      call.XML_Write_ApplicationUnitWStr("option", "grouptxt");
      // If the call fails, the hint text stays empty and the page is still built.
      if (call.XML_Execute()) hintText = call.XML_Read_ApplicationUnitWStr("Text");
    }
    std::string caption;
    // Only one key is asked for, so the result is the caption itself and needs no splitting.
    QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "VACUUM", "~Legend", ';', ';', c.Get_xQELLanguage(), caption);

    // The dataset is tied to the request's connection before it is opened; its rows are written
    // further down by WriteDataPacket.
    dm.DSHint.MasterConnection = &c;
    dm.DSHint.Open();

    std::vector<std::string> values =
        xqel::Split(xqel::catalog::ProfileValues(*this, "sysEnableSegmentation;sysPartNoGroupID", ";", ";"), ";");
    // Guarantees both entries, in the order of the keys above: 0 is sysEnableSegmentation, 1 is
    // sysPartNoGroupID.
    values.resize(2);
    if (values[0] == "1") c.XML_Write_ApplicationUnitWStr("EnableSegmetation", "true");
    // The texts depend on either value, the switch above on the first alone: "0;5" writes the
    // texts without the switch, "1;3" writes both and "0;3" neither. A condition that does not
    // hold leaves its unit out instead of writing "false".
    if (values[0] == "1" || values[1] == "5") {
      c.XML_Write_ApplicationUnitWStr("ShowSegmetationTxt", "true");
      QEL3Utils::WriteTranslations(this, c, "~SegTxt1;~SegTxt3;~SegTxt4;~SegTxt5;~SegTxt6", ';', "PROGRAM",
                                   c.Get_xQELLanguage());
    }
    c.XML_Write_ApplicationUnitWStr("HintText", hintText);
    c.XML_Write_ApplicationUnitWStr("HintCaption", caption);
    c.XML_Write_ApplicationUnitWStr("MsgBoxId", msgBoxId);
    WriteDataPacket(c, dm.DSHint, "HintData");
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer(dm.xQELAdministration.HTMLTemplate);
  }
};

// ---- QEL3WebTranslatorV1 ----------------------------------------------------------

class TQEL3WebTranslatorV1Service : public TxQELService {
 public:
  // The shared module is enough here, since the answer is plain XML and no template is set.
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSmallPageDataModule>("QEL3WebTranslatorV1");
  }

  void Execute(TxQELApplicationConnection& c) override {
    // The translator's answer units are this page's answer, as XML.
    SendXMLTo("QEL3TranslatorV1", nullptr,
              {{"TranslateTheme", c.XML_Read_ApplicationUnitWStr("TranslateTheme")},
               {"TranslateKey", c.XML_Read_ApplicationUnitWStr("TranslateKey")},
               {"TranslateSeparator", c.XML_Read_ApplicationUnitWStr("TranslateSeparator")}},
              &c);
  }
};

// ---- QEL3WebBrowserFormV1 -----------------------------------------------------------

class TQEL3WebBrowserFormV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TSmallPageDataModule>("QEL3WebBrowserFormV1");
  }

  void Execute(TxQELApplicationConnection& c) override {
    // Each unit is returned under the name it was read from, so passing on a further one only
    // takes another name in this list.
    for (const char* unit : {"ServiceName", "ServiceProcedure_Start", "ServiceProcedure_Stop", "ServiceTitle"})
      c.XML_Write_ApplicationUnitWStr(unit, c.XML_Read_ApplicationUnitWStr(unit));
  }
};

}  // namespace

void QEL3WebGroupHintV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebGroupHintV1Service>("QEL3WebGroupHintV1", request, answer);
}

void QEL3WebTranslatorV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebTranslatorV1Service>("QEL3WebTranslatorV1", request, answer);
}

void QEL3WebBrowserFormV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebBrowserFormV1Service>("QEL3WebBrowserFormV1", request, answer);
}
