#include "pages/accessories/QEL3WebMainAccV1.h"

#include <algorithm>
#include <array>
#include <vector>

#include "framework/Service.h"
#include "framework/Text.h"
#include "pages/FrameProtocol.h"
#include "support/Translation.h"

namespace {

using namespace xqel::pages;

constexpr const char* kTemplate = "QEL3WebMainAccV1\\xQEL.sxt";
constexpr const char* kPdfTemplate = "QEL3WebPDFPrintV1\\xQEL.sxt";

// Units of the frame protocol itself; the parts get them from the frame only.
constexpr std::array<const char*, 8> kProtocolUnits{"StartingParameter", "Compute",        "EndingParameter",
                                                    "CallerService",     "TreeServiceAcc", "ListViewServiceAcc",
                                                    "TreeService",       "ListViewService"};

class TQEL3WebMainAccV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebMainAccV1DataModule() : TxQELCustomDataModule("QEL3WebMainAccV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = kTemplate;
  }
};

class TQEL3WebMainAccV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebMainAccV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3WebMainAccV1DataModule>();
    std::string mode = c.XML_Read_ApplicationUnitWStr("mode");
    fullScreenId_ = c.XML_Read_ApplicationUnitWStr("FullScreenId");
    std::string writePDF = c.XML_Read_ApplicationUnitWStr("writePDF", "false");
    std::string confComplete = c.XML_Read_ApplicationUnitWStr("ConfComplete", "true");
    c.Set_xQELHTMLTransformer(xqel::IEquals(writePDF, "true") ? kPdfTemplate : kTemplate);

    std::vector<TFramePart> parts;
    parts.emplace_back(c, "QEL3WebAccTreeV1", "TreeServiceAcc");
    parts.emplace_back(c, "QEL3WebListViewAccV1", "ListViewServiceAcc");
    RunFrameParts(*this, c, parts, {"TreeServiceAcc", "ListViewServiceAcc"}, PartUnits(c));

    auto setting = [&dm](const char* key) { return xqel::AsciiUpper(dm.xQELFile.ReadSimple(key, "TRUE")); };
    c.XML_Write_ApplicationUnitWStr("mode", mode);
    c.XML_Write_ApplicationUnitWStr("ConfComplete", confComplete);
    c.XML_Write_ApplicationUnitWStr("ShowBasketLink", setting("ShowBasketLink"));
    c.XML_Write_ApplicationUnitWStr("ShowDeliveryInfo", setting("ShowDeliveryInfo"));
    c.XML_Write_ApplicationUnitWStr("ShowCustPartNo", c.XML_Read_ApplicationUnitExists("ShowCustPartNo")
                                                          ? c.XML_Read_ApplicationUnitWStr("ShowCustPartNo")
                                                          : setting("ShowCustPartNo"));
    c.XML_Write_ApplicationUnitWStr("FullScreenId", fullScreenId_);
    QEL3Utils::WriteHtmlLangAttribute(this, c);
  }

 private:
  // The parts render from the frame's own request: its units go along with
  // the rendering call, without the protocol's units.
  static std::vector<std::string> PartUnits(const TxQELApplicationConnection& c) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : c.XML_Read_ApplicationUnits()) {
      bool protocol = std::any_of(kProtocolUnits.begin(), kProtocolUnits.end(),
                                  [&](const char* unit) { return xqel::IEquals(unit, name); });
      if (!protocol && !name.empty()) lines.push_back(name + "=" + value);
    }
    return lines;
  }

  std::string fullScreenId_;
};

}  // namespace

void QEL3WebMainAccV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebMainAccV1Service>("QEL3WebMainAccV1", request, answer);
}
