// QEL3WebOrderByFaxV1: the handling-system enquiry, a form in several steps.
// The page keeps nothing: every step posts all answers given so far and gets
// them back with the step's template, which lays out the questions.
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "shop/order/OrderServices.h"
#include "support/CatalogClients.h"
#include "support/ProfileAccess.h"
#include "support/Translation.h"

namespace {

constexpr const char* kKeys =
    "~3dimensionalGant;~airConduct;~amountPos;~asComponents;~boom;~CADFormat;~Check;~comAssemInst;~company;~constant;"
    "~customerAddress;~customHandling;~cycleTime;~degree;~deliveryTime;~department;~enterAddress;~fax;~faxRequest;"
    "~gripping;~IntermediatePos;~LBH;~linearGantry;~Name;~no;~offerTill;~openingStroke;~phone;~PickPlace;"
    "~planarSurGant;~priceExpectation;~repetitionAccuracy;"
    "~separateDrawing;~specification;~speed;~StandardHandling;~street;~ContactHandling;~turn;"
    "~valveTerminal;~withElectrDrivePack;~withMount;~withPneumDrives;~withSensorBox;"
    "~withValveTerminal;~workingLoad;~WorkingStroke;~workpiece;~yes;~zipCode;"
    "~basicData;~other;~Zurueck;~Continue;~FilePrint;~CADEmail";

// Step numbers name template files: only a short run of digits is one.
constexpr std::size_t kMaxStepDigits = 4;

class TQEL3WebOrderByFaxV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebOrderByFaxV1DataModule() : TxQELCustomDataModule("QEL3WebOrderByFaxV1") {
    xQELAdministration.ApplicationName = "QEL3WebOrderByFaxV1";
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
  }
};

// The state of one request.
struct TDataPAA {
  std::string CurrentCheck, Address, PartType, PartNo, PartDesignation;
  std::string InputNames, InputValues;
  std::vector<std::string> Names, Values;
};

// Every piece a "|" ends, also empty ones; the rest after the last "|" when it
// is not empty. A text without "|" gives no items.
std::vector<std::string> SplitPipes(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0, bar;
  while ((bar = text.find('|', start)) != std::string::npos) {
    items.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  if (!items.empty() && start < text.size()) items.push_back(text.substr(start));
  return items;
}

std::string JoinPipes(const std::vector<std::string>& items) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) joined += (i ? "|" : "") + items[i];
  return joined;
}

bool IsStepNumber(const std::string& step) {
  if (step.empty() || step.size() > kMaxStepDigits) return false;
  for (char ch : step)
    if (ch < '0' || ch > '9') return false;
  return true;
}

class TQEL3WebOrderByFaxV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebOrderByFaxV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    TDataPAA paa;
    paa.CurrentCheck = c.XML_Read_ApplicationUnitWStr("CurrentCheck");
    int error = 0;
    QEL3Utils::GetProfileValues(this, error, "paaOrvexAddress", "", "@;@;", paa.Address);
    if (!IsStepNumber(paa.CurrentCheck)) paa.CurrentCheck = "0";

    paa.InputNames = c.XML_Read_ApplicationUnitWStr("inputNames");
    paa.InputValues = c.XML_Read_ApplicationUnitWStr("inputValues");
    paa.PartType = c.XML_Read_ApplicationUnitWStr("PartType");
    paa.PartNo = c.XML_Read_ApplicationUnitWStr("PartNo");
    paa.PartDesignation = c.XML_Read_ApplicationUnitWStr("PartDesignation");
    if (paa.PartType.empty()) paa.PartType = QEL3DBPartStringsV1_GetPartText(this, "Type", paa.PartNo);
    if (paa.PartDesignation.empty()) paa.PartDesignation = QEL3DBPartStringsV1_GetPartText(this, "BNN", paa.PartNo);

    paa.Names = SplitPipes(paa.InputNames);
    paa.Values = SplitPipes(paa.InputValues);
    // The split drops an empty last value; values missing beyond that are
    // taken as empty too, so every answer keeps its name.
    if (paa.Values.size() < paa.Names.size()) paa.Values.resize(paa.Names.size());
    for (auto& v : paa.Values) v = xQELURLDecode(v);

    c.Set_xQELHTMLTransformer("QEL3WebOrderByFaxV1\\PAACheck" + paa.CurrentCheck + ".sxt");
    c.XML_Write_ApplicationUnitWStr("CurrentCheck", paa.CurrentCheck);
    c.XML_Write_ApplicationUnitWStr("paaOrvexAddress", paa.Address);
    std::vector<std::string> encoded;
    for (std::size_t i = 0; i < paa.Values.size(); ++i) {
      // A name that cannot be an element name cannot be answered.
      if (i < paa.Names.size() && xqel::xml::IsValidName(paa.Names[i]) && paa.Names[i].find(':') == std::string::npos)
        c.XML_Write_ApplicationUnitWStr(paa.Names[i], paa.Values[i]);
      encoded.push_back(xQELURLEncode(paa.Values[i]));
    }
    c.XML_Write_ApplicationUnitWStr("inputNames", JoinPipes(paa.Names));
    c.XML_Write_ApplicationUnitWStr("inputValues", JoinPipes(encoded));
    c.XML_Write_ApplicationUnitWStr("PartType", paa.PartType);
    c.XML_Write_ApplicationUnitWStr("PartNo", paa.PartNo);
    c.XML_Write_ApplicationUnitWStr("PartDesignation", paa.PartDesignation);
    QEL3Utils::WriteTranslations(this, c, kKeys, ';', "PROGRAM", c.Get_xQELLanguage());
  }
};

}  // namespace

void QEL3WebOrderByFaxV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebOrderByFaxV1Service>("QEL3WebOrderByFaxV1", request, answer);
}
