/*
 * Answers one request to put a part into the basket, the favourites or a CAD model, with or
 * without a window. Execute turns the request's units into parameters, binds the model's questions
 * to calls on other services, and lets the model set itself up. Then it either opens the
 * registered window on the main thread or accepts at once. An accepted answer may first store a
 * new customer part number; after that the model's answer is written back as units. The window
 * functions are registered from outside and must be in place before a request with ShowDialog
 * arrives. Catalogue reads that fail end in a worded error or message, not in empty values.
 */
#include "windows/order/OrderDialogService.h"

#include <mutex>

#include "framework/ContentGetter.h"
#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "platform/Application.h"
#include "platform/MessageBox.h"
#include "support/BrowserCall.h"
#include "support/CatalogClients.h"
#include "support/ProfileAccess.h"
#include "support/ShopClients.h"
#include "windows/grid/WindowHelpers.h"
#include "windows/grid/WindowReads.h"
#include "windows/order/OrderDialogModel.h"
#include "windows/order/OrderWindows.h"

namespace xqel::windows {

namespace {

// Guards g_windows, which is only replaced or copied as a whole through the two functions below.
std::mutex g_windowsMutex;
TOrderWindows g_windows;
std::function<void(IOrderDialogDriver&)> g_shownHook;

}  // namespace

void SetOrderWindows(TOrderWindows windows) {
  std::lock_guard lock(g_windowsMutex);
  g_windows = std::move(windows);
}

// Returns a copy, so the lock is not held while a window is open, and a request keeps the
// functions it started with even if others are registered meanwhile.
TOrderWindows OrderWindows() {
  std::lock_guard lock(g_windowsMutex);
  return g_windows;
}

// A set hook also lets Execute open the dialog where there is no display.
void SetOrderDialogShownHook(std::function<void(IOrderDialogDriver&)> hook) { g_shownHook = std::move(hook); }
const std::function<void(IOrderDialogDriver&)>& OrderDialogShownHook() { return g_shownHook; }

std::string ConfiguratorBaseUrl(const std::string& browserReply) {
  // The browser's reply: view control, view object and the catalogue's base URL.
  auto items = Split(browserReply, QEL3Camos::kGridPanelSeparator);
  // The third item is the URL, so a reply with only two items gives an empty string instead of an
  // access past the end.
  return items.size() >= 3 ? Trim(items[2]) : std::string();
}

}  // namespace xqel::windows

namespace {

using namespace xqel::windows;
using xqel::HandleGet;
using xqel::Split;

class TxQELLIBUIOrderDialogV1DataModule : public TxQELCustomDataModule {
 public:
  TxQELLIBUIOrderDialogV1DataModule() : TxQELCustomDataModule("xQELLIBUIOrderDialogV1") {}
};

class TxQELLIBUIOrderDialogV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TxQELLIBUIOrderDialogV1DataModule>();
  }

  // The user's favourites, read once per dialog from the favourites service.
  // A read that fails says so in the service's words: the dialog never
  // judges a favourite against a list it could not read.
  std::vector<TFavouriteRow> LoadFavourites(TxQELApplicationConnection& c) {
    std::vector<TFavouriteRow> rows;
    TxQELDataSet ds;
    ds.xQELDBService = "QEL3DBFavoritesV1";
    ds.MasterConnection = &c;
    // Has to be set before Open, which fetches the data: it adds the operation that asks for the
    // favourites table.
    ds.xQELAdditionalXMLOnGetData = [](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("WantedOperation", "giveFavTable");
    };
    try {
      ds.Open();
    } catch (const std::exception&) {
      // These two codes are thrown again with the data set's own code and text; any other failure
      // passes on unchanged.
      if (ds.LastErrorCode == xqel::kErrDatabaseUnreadable || ds.LastErrorCode == xqel::kErrDatabaseBusy)
        throw ExQELError(ds.LastErrorCode, ds.LastError);
      throw;
    }
    // The braces fill the row by position, so the order of the fields here must follow that of
    // TFavouriteRow.
    for (ds.First(); !ds.Eof(); ds.Next())
      rows.push_back({ds.FieldByName("PARTNO_").AsString(), ds.FieldByName("CUSTNO_").AsString(),
                      ds.FieldByName("ID1_").AsString(), ds.FieldByName("ID2_").AsString(),
                      ds.FieldByName("REMARK_").AsString()});
    ds.Close();
    return rows;
  }

  // The functions hold this service, and Favourites also the connection by reference, so the
  // result must not outlive either; in Execute the model that takes them is a local.
  // ConfirmOverwrite stays unset here because it comes from the registered windows.
  TOrderDialogServices Services(TxQELApplicationConnection& c) {
    TOrderDialogServices s;
    // The services answer a database they cannot read with an empty or
    // default value: the dialog's reads fail in words instead, so no such
    // answer is shown, judged or confirmed.
    const std::string language = Get_xQELLanguage();
    s.PartText = [this, language](const std::string& theme, const std::string& part) {
      return ReadOrSay(language, [&] { return QEL3DBPartStringsV1_GetPartText(this, theme, part); });
    };
    s.XItemInfo = [this, language](const std::string& part, bool userFormat, TXItemInfo& info) {
      return ReadOrSay(language, [&] { return QEL3DatXItemV1_GetInfo(this, part, userFormat, info); });
    };
    s.CustNoRelation = [this, language](const std::string& part) {
      TxQELStringList parts = {part}, custNos, id1, id2;
      ReadOrSay(language, [&] { return QEL3DatShopV1_GetPartNoCustNoRelation(this, parts, custNos, id1, id2); });
      std::vector<TCustNoRelation> rows;
      // The three lists run in parallel and the customer numbers lead: with three numbers but only
      // two ID1 values, the third row gets an empty ID1 instead of a read past the end.
      for (std::size_t i = 0; i < custNos.size(); ++i)
        rows.push_back({custNos[i], i < id1.size() ? id1[i] : "", i < id2.size() ? id2[i] : ""});
      return rows;
    };
    s.Price = [this, language](const std::string& part, int quantity, const std::string& xItem, bool hasXItem,
                               bool configurable) {
      bool complete = false;
      std::string cadInfo, unit;
      TPriceAnswer a;
      // The call needs places for these values too, but the dialog uses just the list price per
      // unit and the user's total, both 0 until the call sets them.
      std::int64_t unitUser = 0, totalList = 0;
      ReadOrSay(language, [&] {
        return QEL3DatShopPricingV1_PriceGetInfo(this, part, quantity, "", "", configurable, complete, xItem, hasXItem,
                                                 cadInfo, "", a.PricePerUnitList, unitUser, totalList,
                                                 a.PriceTotalUser, unit);
      });
      return a;
    };
    s.PriceUnit = [this, language] { return ReadOrSay(language, [&] { return QEL3DatShopV1_GetPriceUnit(this); }); };
    s.ShopNameExists = [this, language](const std::string& name) {
      return ReadOrSay(language, [&] { return QEL3DatShopV1_ShopNameExist(this, name, Get_xQELSessionID()); });
    };
    s.XStroke = [this, language](const std::string& part, const std::string& id1) {
      TXStrokeInfo info;
      ReadOrSay(language, [&] { return QEL3DBPartXLengthV1_GetInfo(this, part, id1, info); });
      return info.PartXStroke;
    };
    s.Favourites = [this, &c, language] { return ReadOrSay(language, [&] { return LoadFavourites(c); }); };
    s.Translate = [this](const std::string& theme, const std::string& keys) {
      return TranslateKeys(*this, theme, keys);
    };
    return s;
  }

  // The set-up and the window's texts; the catalogue file that could not be
  // read meanwhile, if any.
  static std::optional<std::string> SetUpReadingTheCatalogue(TOrderDialogModel& model) {
    // Must exist before the first read, as it is asked afterwards which file could not be read.
    // That also catches a read that threw nothing and merely gave a default value.
    xqel::TxQELUnreadableWatch watch;
    try {
      model.Setup();
      model.TranslateAndCompleteCaptions();
    } catch (const std::exception&) {
      // Its failure then is the catalogue's.
      if (!watch.File()) throw;
    }
    return watch.File();
  }

  void Execute(TxQELApplicationConnection& c) override {
    TOrderDialogParams p;
    // The lists are handles of the caller's objects; a text that names none
    // leaves the dialog without choices.
    p.ValidPartNos = HandleGet<TValidPartNoList>(c.XML_Read_ApplicationUnitWStr("ValidPartNoList"));
    p.ValidTypes = HandleGet<TValidTypeList>(c.XML_Read_ApplicationUnitWStr("ValidTypeList"));
    p.Cad = c.XML_Read_ApplicationUnitBoolean(kUnit2D3D, false);
    p.Favourites = c.XML_Read_ApplicationUnitBoolean("AddToFavorites", false);
    p.ShowDialog = c.XML_Read_ApplicationUnitBoolean("ShowDialog", false);
    p.ShowHelp = c.XML_Read_ApplicationUnitBoolean("ShowHelp", false);
    p.Language = Get_xQELLanguage();
    // Translated1 lands at index 0 and Translated13 at index 12; a text the request leaves out
    // still takes its place, so the later ones do not shift.
    for (int i = 1; i <= 13; ++i)
      p.Translated.push_back(c.XML_Read_ApplicationUnitWStr("Translated" + std::to_string(i)));
    p.WithPrices = c.XML_Read_ApplicationUnitWStr("WithPrices");
    int err = 0;
    std::string values;
    // Names and defaults are parallel lists split by "|", so both must change together. The price
    // format is asked for only when prices are shown.
    QEL3Utils::GetProfileValues(this, err,
                                p.WithPrices == "1" ? "sysThousandSeparator|sysDecimalSeparator|shpPriceFormat"
                                                    : "sysThousandSeparator|sysDecimalSeparator",
                                p.WithPrices == "1" ? ".|,|---.---,--" : ".|,", "|", values);
    auto v = Split(values, "|");
    // Makes v[2] valid in every case: without prices ".|," splits into two items, and the third
    // becomes empty. An empty separator then falls back to its default.
    v.resize(3);
    p.ThousandSeparator = v[0].empty() ? "." : v[0];
    p.DecimalSeparator = v[1].empty() ? "," : v[1];
    if (p.WithPrices == "1") p.PriceFormat = v[2].empty() ? "---.---,--" : v[2];
    p.Designation = c.XML_Read_ApplicationUnitWStr("Designation");
    p.Type = c.XML_Read_ApplicationUnitWStr("Type");
    p.PartNo = c.XML_Read_ApplicationUnitWStr("PartNo");
    p.XItem = c.XML_Read_ApplicationUnitWStr("XItem");
    p.Quantity = c.XML_Read_ApplicationUnitWStr("Quantity");
    p.WithQuantity = c.XML_Read_ApplicationUnitBoolean("WithQuantity", false);
    p.IsConfigurable = c.XML_Read_ApplicationUnitBoolean("IsConfigurable", false);
    p.DirectSearchOn = c.XML_Read_ApplicationUnitBoolean("DirectSearchOn", false);
    p.WithCustNo = c.XML_Read_ApplicationUnitWStr("WithCustNo");
    p.WithCustNoDisabled = c.XML_Read_ApplicationUnitBoolean("WithCustNoDisabled", false);
    // Kept apart from the text, so that an empty customer number in the request can be told from
    // none at all.
    p.CustNoGiven = c.XML_Read_ApplicationUnitExists("CustNo");
    p.CustNo = c.XML_Read_ApplicationUnitWStr("CustNo");
    p.UseFirstCustNo = c.XML_Read_ApplicationUnitBoolean("UseFirstCustNo", false);
    p.WithRemarks = c.XML_Read_ApplicationUnitBoolean("WithRemarks", false);
    p.Remarks = c.XML_Read_ApplicationUnitWStr("Remarks");
    p.WithNewShop = c.XML_Read_ApplicationUnitBoolean("WithNewShop", false);

    TOrderWindows windows = OrderWindows();
    TOrderDialogServices services = Services(c);
    services.ConfirmOverwrite = windows.ConfirmOverwrite;
    // The model gets a copy of p, which is still read below; the services are moved and must not
    // be used after this.
    TOrderDialogModel model(p, std::move(services));
    // The dialog needs the catalogue: the part's texts, strokes and prices,
    // and its own texts. When it cannot be read, no dialog shows keys or
    // confirms a part: the user is told in words, as a page tells it.
    if (auto unreadable = SetUpReadingTheCatalogue(model)) {
      const std::string message = xqel::DatabaseUnreadableMessage(Get_xQELLanguage(), *unreadable);
      // Without a dialog the caller gets the failure as an error. With one, the user reads the
      // message, unless the guard is armed, and the caller gets the answer of a cancelled dialog.
      if (!p.ShowDialog) throw ExQELError(xqel::kErrDatabaseUnreadable, message);
      if (!xqel::platform::UserInterfaceGuardArmed()) xqel::platform::ShowUserMessage(message, " ");
      for (const auto& [name, value] : model.Answer(false)) c.XML_Write_ApplicationUnitWStr(name, value);
      return;
    }

    bool accepted = false;
    if (p.ShowDialog) {
      // Both checks come before the window call, so a missing window or display reaches the caller
      // as an error and not as a Cancel.
      if (!windows.OrderDialog) throw ExQELError(501, "The order dialog window is not available in this program");
      // Nobody could close a window on a server without a display.
      if (!xqel::platform::HasDisplay() && !OrderDialogShownHook())
        throw ExQELError(503, "The order dialog needs a display");
      // Run by the dialog window when it wants a configuration. False means no configurator is
      // registered, no browser replied, or the configurator itself returned false; in the first
      // two cases out is left untouched. It refers to the model, so it is valid only during this
      // request.
      auto configure = [this, &model, windows](TConfiguratorResult& out) {
        if (!windows.Configurator) return false;
        TConfiguratorRequest r;
        r.CallerKey = "xQELLIBOrderDialogForm";
        r.CancelCaption = model.ButtonCaption("Cancel");
        r.Caption = model.ButtonCaption("Configure");
        r.SessionId = Get_xQELSessionID();
        r.Language = Get_xQELLanguage();
        r.PartNo = model.PartNo();
        r.ID1 = model.ID1();
        r.ID2 = model.ID2();
        r.NotShownNotice = TranslateKeys(*this, "PROGRAM", "~ConfiguratorNotShown").at(0);
        // The browser names the catalogue's address; without a browser there
        // is nothing to show the page in.
        auto reply = QEL3Camos::SendBrowserCall(QEL3Camos::bckGridPanel, "0");
        if (!reply) return false;
        r.BaseUrl = ConfiguratorBaseUrl(*reply);
        bool ok = windows.Configurator(r, out);
        // The browser may let its view go again.
        QEL3Camos::SendBrowserCall(QEL3Camos::bckGridNumber, Split(*reply, QEL3Camos::kGridPanelSeparator)[0]);
        return ok;
      };
      // Once a stop has begun no window opens: the dialog answers as its Cancel.
      xqel::platform::CallOnMainThread([&] {
        accepted = !xqel::platform::UserInterfaceGuardArmed() && windows.OrderDialog(model, configure);
      });
    } else {
      // With no window there is no user to ask, so the values the model holds after its set-up are
      // confirmed as they are.
      accepted = true;
    }
    if (accepted) {
      // Stored before the answer is written: if storing throws, the caller gets the error and no
      // accepted answer. An empty text means there is nothing new to store.
      std::string custNo = model.CustNoToActualize();
      if (!custNo.empty()) QEL3DatShopV1_ActualizeCustNo(this, Get_xQELSessionID(), model.PartNo(), custNo);
    }
    for (const auto& [name, value] : model.Answer(accepted)) c.XML_Write_ApplicationUnitWStr(name, value);
  }
};

}  // namespace

// Entry point for one request, handing the texts to the service class above.
void xQELLIBUIOrderDialogV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TxQELLIBUIOrderDialogV1Service>("xQELLIBUIOrderDialogV1", request, answer);
}
