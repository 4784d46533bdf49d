/*
 * Answers a request for the basket window. Execute reads the request's options, translates the
 * texts, connects a TBasketModel to the basket database service and the catalogue, loads the
 * baskets, then shows the window on the main thread and writes the model's answer. The model's
 * callbacks refer to the data module and the service, so the model must not outlive the request.
 */
#include "windows/order/BasketService.h"

#include "framework/DatabaseBusy.h"
#include "framework/Service.h"
#include "framework/Settings.h"
#include "framework/Text.h"
#include "platform/Application.h"
#include "support/CatalogClients.h"
#include "support/ProfileAccess.h"
#include "support/ShopClients.h"
#include "windows/grid/GridCache.h"
#include "windows/grid/WindowHelpers.h"
#include "windows/grid/WindowReads.h"
#include "windows/order/BasketModel.h"
#include "windows/order/OrderWindows.h"

namespace xqel::windows {

namespace {
// Also decides whether the service runs without a display: Execute then refuses only when no hook
// is set.
std::function<void(IBasketWindowDriver&)> g_basketHook;
}

void SetBasketWindowShownHook(std::function<void(IBasketWindowDriver&)> hook) { g_basketHook = std::move(hook); }
const std::function<void(IBasketWindowDriver&)>& BasketWindowShownHook() { return g_basketHook; }

std::string BasketWindowRegistryKey() { return std::string(kApplicationRegistryKey) + "\\TxQELLIBUIShopV1Form"; }

}  // namespace xqel::windows

namespace {

using namespace xqel::windows;

// Opens a data set of the basket database service; its failure is told in
// the service's own words (a basket database that cannot be read names its
// file), as the basket page tells it.
void OpenSaying(TxQELDataSet& ds) {
  // Only the two codes tested here are retold with LastError as the text; another failure goes on
  // unchanged through the bare throw.
  try {
    ds.Open();
  } catch (const std::exception&) {
    if (ds.LastErrorCode != xqel::kErrDatabaseUnreadable && ds.LastErrorCode != xqel::kErrDatabaseBusy) throw;
    throw ExQELError(ds.LastErrorCode, ds.LastError);
  }
}

// The order is fixed: the model asks by 1-based place, so "~GridTyp" is Program(1) and
// "~Shop_WhyIncomplete" is Program(21). A key put in between shifts the later captions, so a new
// one belongs at the end. The literals are joined, so each piece but the last must close with a
// semicolon.
const char* kBasketProgramKeys =
    "~GridTyp;~GridBenennung;~GridVertriebsNam;~YourPrice;~AddViewLPK;~MyIdentifier;~Sonderspalte;"
    "~Shop_Quantitiy;~ME;~N_Allgem;~remarks;~ShopImport_OrvexS8B;~originator;~creationDate;~ShopExport_1;"
    "~ShopExport_9;~Shop_ListPriceUnit;~TotalPrice;~HIN_MAIN_SIZER;~Bestellliste;~Shop_WhyIncomplete";

// Two separate data sets, so that reading a basket's positions leaves the list of baskets open.
class TxQELLIBUIShopV1DataModule : public TxQELCustomDataModule {
 public:
  TxQELLIBUIShopV1DataModule() : TxQELCustomDataModule("xQELLIBUIShopV1") {}
  TxQELDataSet xQELDataSet_Archive, xQELDataSet_Posten;
};

class TxQELLIBUIShopV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TxQELLIBUIShopV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TxQELLIBUIShopV1DataModule>();
    // A window whose catalogue cannot be read would show keys: the request
    // says instead, in words, that the catalogue cannot be read.
    xqel::TxQELUnreadableWatch unreadable;
    TBasketSettings s;
    s.HintColor = c.XML_Read_ApplicationUnitWStr("HintColor");
    s.SystemMenu = c.XML_Read_ApplicationUnitWStr("SystemMenu");
    s.HelpOpt = c.XML_Read_ApplicationUnitWStr("HelpOpt");
    s.Language = Get_xQELLanguage();
    s.Program = TranslateKeys(*this, "PROGRAM", kBasketProgramKeys);
    // Taken apart by index from 0 below: one[4], from "~EditCopy", becomes the model's caption
    // once the model exists, the others go into the settings.
    auto one = TranslateKeys(*this, "PROGRAM", "~LABCheckVPE;~no;~120_Orvex_Part_No_;~IdentCode;~EditCopy;~OK;~Abbruch;~Hilfe");
    s.PackingUnitText = one[0];
    s.NoText = one[1];
    s.PartNoText = one[2];
    s.IdentCodeText = one[3];
    s.OkCaption = one[5];
    s.CancelCaption = one[6];
    s.HelpCaption = one[7];
    int err = 0;
    std::string price;
    QEL3Utils::GetProfileValues(this, err, "shpAllowPriceRequest", "0", "|", price);
    // Only exactly "1" turns prices on; an empty or different value leaves them off.
    s.Prices = price == "1";
    s.PriceUnit = QEL3DatShopV1_GetPriceUnit(this);
    s.StandardPicName = TxQELFile("QEL3BlobServerV1").ReadSimple("StandardPicName");

    // The model gets its own copy of s, so the settings must be complete here; a later change to s
    // would not reach it.
    TBasketModel model(s);
    model.SetCaption(one[4]);
    dm.xQELDataSet_Archive.xQELDBService = "QEL3DBShopV1";
    dm.xQELDataSet_Archive.MasterConnection = &c;
    dm.xQELDataSet_Archive.xQELAdditionalXMLOnGetData = [](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("SubType", "GetShopList");
      call.XML_Write_ApplicationUnitBoolean("ShopListWithShopID", true);
      call.XML_Write_ApplicationUnitBoolean("ShopWithPosition", true);
    };
    model.LoadArchive = [&dm](TxQELCustomDataSet& into) {
      dm.xQELDataSet_Archive.Close();
      OpenSaying(dm.xQELDataSet_Archive);
      into.Assign(dm.xQELDataSet_Archive);
    };
    dm.xQELDataSet_Posten.xQELDBService = "QEL3DBShopV1";
    dm.xQELDataSet_Posten.MasterConnection = &c;
    model.LoadPositions = [&dm](const std::string& shopId, TxQELCustomDataSet& into) {
      dm.xQELDataSet_Posten.Close();
      // Set anew for each call, before the open that uses it: shopId is copied in, so the request
      // names the basket now chosen and not an earlier one.
      dm.xQELDataSet_Posten.xQELAdditionalXMLOnGetData = [shopId](TxQELApplicationConnection& call) {
        call.XML_Write_ApplicationUnitWStr("SubType", "GetShop");
        call.XML_Write_ApplicationUnitWStr("ShopID", shopId);
        call.XML_Write_ApplicationUnitBoolean("ShopWithPosition", true);
        call.XML_Write_ApplicationUnitBoolean("ShopNormalAposInCustNo", true);
      };
      OpenSaying(dm.xQELDataSet_Posten);
      into.Assign(dm.xQELDataSet_Posten);
    };
    // A part the catalogue cannot give just now fails the answer in words,
    // never with an empty symbol or stroke text.
    const std::string language = s.Language;
    model.SymbolFile = [this, language](const std::string& part) {
      std::string names = ReadOrSay(
          language, [&] { return QEL3BlobServerV1_GetBlobFileNames(this, "PartNo;" + part + ";SYM", true, ";", "\\"); });
      std::string first = JGetNthItemW(names, 1, ";");
      // Cuts off the folders, with either kind of slash: "sym\k1.bmp;sym\k2.bmp" gives "k1.bmp".
      std::size_t slash = first.find_last_of("\\/");
      return slash == std::string::npos ? first : first.substr(slash + 1);
    };
    // A part without information gives an empty text. Otherwise "Stroke:" with 10, 50 and "mm"
    // becomes "Stroke (10...50 mm)".
    model.XItemText = [this, language](const std::string& part) {
      TXItemInfo info;
      if (!ReadOrSay(language, [&] { return QEL3DatXItemV1_GetInfo(this, part, true, info); })) return std::string();
      return JStringReplaceW(info.Text, ":", "") + " (" + info.MinValue + "..." + info.MaxValue + " " + info.Unit +
             ")";
    };
    try {
      model.OpenArchive();
    } catch (const std::exception&) {
      // Its failure then is the catalogue's.
      if (!unreadable.File()) throw;
    }
    // Stands outside the try, so it also reports a file recorded as unreadable when OpenArchive
    // threw nothing. It has to come before the window opens.
    if (auto file = unreadable.File())
      throw ExQELError(xqel::kErrDatabaseUnreadable, xqel::DatabaseUnreadableMessage(Get_xQELLanguage(), *file));

    TOrderWindows windows = OrderWindows();
    if (!windows.Basket) throw ExQELError(501, "The basket window is not available in this program");
    if (!xqel::platform::HasDisplay() && !BasketWindowShownHook())
      throw ExQELError(503, "The basket window needs a display");
    // Stays false when the guard is armed, since && then skips the window, and WriteAnswer sends
    // ErrCode "1". The lambda writes it by reference, so the call has to be over before
    // WriteAnswer.
    bool ok = false;
    // Once a stop has begun no window opens: the window answers as its Cancel.
    xqel::platform::CallOnMainThread([&] { ok = !xqel::platform::UserInterfaceGuardArmed() && windows.Basket(model); });
    model.WriteAnswer(c, ok);
    dm.xQELDataSet_Archive.Close();
    dm.xQELDataSet_Posten.Close();
  }
};

}  // namespace

void xQELLIBUIShopV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TxQELLIBUIShopV1Service>("xQELLIBUIShopV1", request, answer);
}
