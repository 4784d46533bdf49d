#include "pages/accessories/QEL3WebMainAccV1.h"

#include <algorithm>
#include <array>
#include <vector>

#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Xml.h"
#include "pages/FrameProtocol.h"
#include "support/CatalogSession.h"
#include "support/FormPosts.h"
#include "support/Translation.h"

namespace {

using namespace xqel::pages;

constexpr const char* kTemplate = "QEL3WebMainAccV1\\xQEL.sxt";
constexpr const char* kPdfTemplate = "QEL3WebPDFPrintV1\\xQEL.sxt";

// Units of the frame protocol itself; the parts get them from the frame only.
// "ListViewService" is no partner of this frame: here it is the list's view
// ("ShowListOfSelectedItems") and goes along with the other units.
constexpr std::array<const char*, 7> kProtocolUnits{"StartingParameter", "Compute",        "EndingParameter",
                                                    "CallerService",     "TreeServiceAcc", "ListViewServiceAcc",
                                                    "TreeService"};

// The units that make the screen what it shows: an add form sends them along,
// and the browser is led back to the screen they name.
constexpr std::array<const char*, 9> kScreenUnits{"CurrentNode", "IDCODE1",  "IDCODE2",  "ViewPart",      "MaxView",
                                                  "SortBy",      "SortDirection", "ListViewService", "SelectedPartNo"};

// What adding an accessory from the list did: the messages (MsgToUser
// elements as XML) with their text keys; empty when nothing was asked.
struct TAddition {
  std::string Messages;
  std::vector<std::string> Keys;
  bool Repost = false;  // the form had been sent before: nothing was added
};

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

    // A browser's add form is answered by the screen's own address, so that
    // a reload or Back shows the screen again instead of adding again.
    const TAddition added = AddFromList(c);
    if (!added.Messages.empty() && QEL3Utils::IsBrowserFormPost(c)) {
      QEL3Utils::TPageAddressParameters address;
      for (const char* unit : kScreenUnits) address.emplace_back(unit, c.XML_Read_ApplicationUnitWStr(unit));
      if (added.Repost)
        QEL3Utils::RedirectAfterRepost(this, c, address);
      else
        QEL3Utils::RedirectAfterPost(this, c, address, added.Messages);
      return;
    }

    // The accessories of a part the catalogue does not hold: the screen says
    // so instead of an empty tree and list.
    const std::string partNo = xqel::Trim(c.XML_Read_ApplicationUnitWStr("PartNo"));
    if (partNo.empty() || xqel::catalog::PartInCatalogueOrSaySo(*this, c, partNo)) {
      std::vector<TFramePart> parts;
      parts.emplace_back(c, "QEL3WebAccTreeV1", "TreeServiceAcc");
      parts.emplace_back(c, "QEL3WebListViewAccV1", "ListViewServiceAcc");
      RunFrameParts(*this, c, parts, {"TreeServiceAcc", "ListViewServiceAcc"}, PartUnits(c));
    } else {
      // The screen's title, which its parts would have written.
      QEL3Utils::WriteTranslations(this, c, "~Zubehoer", ';', "PROGRAM", c.Get_xQELLanguage());
    }

    auto setting = [&dm](const char* key) { return xqel::AsciiUpper(dm.xQELFile.ReadSimple(key, "TRUE")); };
    c.XML_Write_ApplicationUnitWStr("mode", mode);
    c.XML_Write_ApplicationUnitWStr("ConfComplete", confComplete);
    c.XML_Write_ApplicationUnitWStr("ShowBasketLink", setting("ShowBasketLink"));
    c.XML_Write_ApplicationUnitWStr("ShowDeliveryInfo", setting("ShowDeliveryInfo"));
    c.XML_Write_ApplicationUnitWStr("ShowCustPartNo", c.XML_Read_ApplicationUnitExists("ShowCustPartNo")
                                                          ? c.XML_Read_ApplicationUnitWStr("ShowCustPartNo")
                                                          : setting("ShowCustPartNo"));
    c.XML_Write_ApplicationUnitWStr("FullScreenId", fullScreenId_);
    if (!added.Messages.empty()) {
      c.XML_Write_Raw(added.Messages);
      QEL3Utils::WriteTranslations(this, c, xqel::Join(added.Keys, ";"), ';', "PROGRAM", c.Get_xQELLanguage());
    } else {
      QEL3Utils::WriteKeptPostResult(this, c);
    }
    QEL3Utils::WriteHtmlLangAttribute(this, c);
  }

 private:
  // The add form of the list's rows (the basket page's fields of one
  // position) goes to the add-to-basket page service with its repost token;
  // its result and its messages are the screen's.
  TAddition AddFromList(const TxQELApplicationConnection& c) {
    TAddition added;
    const std::string partNo = xqel::Trim(c.XML_Read_ApplicationUnitWStr("DataPartNo_1"));
    if (xqel::StrToIntDef(c.XML_Read_ApplicationUnitWStr("NewParts"), 0) < 1 || partNo.empty()) return added;
    TxQELApplicationConnection call(&c);
    call.Set_xQELReceiver("QEL3WebAddToBasket");
    call.XML_Write_DocumentStart();
    call.XML_Write_ApplicationUnitWStr("PartNo", partNo);
    call.XML_Write_ApplicationUnitWStr("Amount", c.XML_Read_ApplicationUnitWStr("DataQuantity_1"));
    call.XML_Write_ApplicationUnitWStr("IDCODE1", c.XML_Read_ApplicationUnitWStr("DataID1_1"));
    call.XML_Write_ApplicationUnitWStr("IDCODE2", c.XML_Read_ApplicationUnitWStr("DataID2_1"));
    call.XML_Write_ApplicationUnitWStr("Stroke", c.XML_Read_ApplicationUnitWStr("DataXITEM_1"));
    call.XML_Write_ApplicationUnitWStr("RepostToken", c.XML_Read_ApplicationUnitWStr("RepostToken"));
    TxQELApplicationConnection messages;
    auto keep = [&added](const std::string& key) {
      if (!key.empty()) added.Keys.push_back(key);
    };
    // A call that failed is never taken for an addition.
    const bool answered = call.XML_Execute();
    const std::string result = answered ? call.XML_Read_ApplicationUnitWStr("Result") : "~ErrorBasket";
    if (!result.empty()) {
      // Every failure of the add is one of the "~ErrorBasket…" texts.
      const bool failed = result.rfind("~ErrorBasket", 0) == 0;
      QEL3Utils::WriteMsgToUser(messages, failed ? "problem_symbol" : "success_mark", "", result);
      keep(result);
    }
    if (answered) {
      for (const auto& message : call.XML_Read_ApplicationDOMNodes("MsgToUser")) {
        messages.XML_Write_ApplicationXMLNode(message);
        keep(message.Attr("Name"));
        added.Repost = added.Repost || message.Attr("Name") == QEL3Utils::kRepostRefusedKey;
      }
    }
    added.Repost = added.Repost && result.empty();
    added.Messages = QEL3Utils::AnswerUnits(messages, {});
    return added;
  }

  // The parts render from the frame's own request: its units go along with
  // the rendering call, without the protocol's units.
  static std::vector<std::string> PartUnits(const TxQELApplicationConnection& c) {
    std::vector<std::string> lines;
    for (const auto& unitValue : c.XML_Read_ApplicationUnits()) {
      const std::string& name = unitValue.first;
      const std::string& value = unitValue.second;
      bool protocol = std::any_of(kProtocolUnits.begin(), kProtocolUnits.end(),
                                  [&name](const char* unit) { return xqel::IEquals(unit, name); });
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
