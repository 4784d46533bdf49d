#include <algorithm>
#include <filesystem>
#include <atomic>
#include <mutex>

#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Threads.h"
#include "platform/Application.h"
#include "platform/Registry.h"
#include "framework/ContentGetter.h"
#include "support/BrowserCall.h"
#include "support/CatalogClients.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/ShopClients.h"
#include "support/Translation.h"
#include "windows/grid/GridCache.h"
#include "windows/grid/GridWindow.h"
#include "windows/grid/WindowReads.h"

namespace xqel::windows {

namespace {

std::mutex g_factoryMutex;
GridWindowFactory g_factory;
std::function<void(IGridWindowDriver&)> g_shownHook;

// A window opened by a request is entered once: a request (its thread, and
// the GUI thread while the window runs) that comes back into the service is
// refused.
thread_local bool t_inGridWindow = false;

struct TEnteredGuard {
  explicit TEnteredGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~TEnteredGuard() { flag_ = false; }
  bool& flag_;
};

const char* kProgramKeys =
    "~GridTyp;~GridBenennung;~GridVertriebsNam;~YourPrice;~AddViewLPK;~MyIdentifier;~Sonderspalte;~Shop_Quantitiy;"
    "~ME;~N_Allgem;~remarks;~H_IndexTitelLeiste2;~H_IndexTitelLeiste;~HIN_MAIN_SIZER;~Legende_Text1;~Legende_Text2;"
    "~Drucken;~Save;~EditCopy;~Shop_ErrorPackingUnit;~AufAnfrage;~Shop_ShopExistsQuestion1;~AddViewMenu;"
    "~NoSelectedItemsMessage;~Identcode1;~Identcode2;~Edit;~Delete;~Auswahl;~AuswahlUebernahme;~G3;~ProductFoto;"
    "~Zubehoer;~DatenBlatt;~Documentation;~ProduktVergleich;~CADConfigure;~ShopImport_Opt2H;~OK;~Abbruch;~Hilfe;"
    "~LEGENDE_CAP;~G3;~ProduktFotoAnzeigen;~Zubehoer;~Picture;~Drawing;~Symbol;~EditCopy;~MyFavorites;~SegTxt1;"
    "~SegTxt3;~SegTxt4;~SegTxt5;~SegTxt6;~ShowOnline";

// The product-line sections of the translator that hold the favourites'
// captions, the part-number column's caption and the packing unit's.
const char* kFavouritesTextSection = "KZT";
const char* kPartNoTextSection = "MUSCLE";
const char* kPackingUnitTextSection = "GRIPPER";

// Calls of a window that outlives its request.
class TGridCaller : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection&) override {}
};

class TxQELLIBUIGridV1DataModule : public TxQELCustomDataModule {
 public:
  TxQELLIBUIGridV1DataModule() : TxQELCustomDataModule("xQELLIBUIGridV1") {}
  TxQELDataSet xQELDataSetRESULT;
};

class TxQELLIBUIGridV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TxQELLIBUIGridV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    if (t_inGridWindow) throw ExQELError(409, "The product grid window is open for this request already");
    TEnteredGuard entered(t_inGridWindow);
    auto& dm = DataModuleAs<TxQELLIBUIGridV1DataModule>();
    TGridSettings s;
    s.UserMode = c.XML_Read_ApplicationUnitWStr("UserMode");
    if (s.UserMode == "3") return;  // detach: the page's window goes its own way
    // A window whose catalogue cannot be read would show keys and offer
    // orders it cannot make: the request says instead, in words, that the
    // catalogue cannot be read, as a page says it.
    xqel::TxQELUnreadableWatch unreadable;
    int err = 0;
    std::string values;
    QEL3Utils::GetProfileValues(this, err,
                                "sysThousandSeparator|sysDecimalSeparator|shpPriceFormat|shpAllowPriceRequest|"
                                "sysPartNoGroupID",
                                ".|,|---.---,--|0|0", "|", values);
    auto v = Split(values, "|");
    v.resize(5);
    const TNumberMarks marks = ReadableNumberMarks(v[0], v[1], Get_xQELLanguage());
    s.ThousandSeparator = marks.Thousand;
    s.DecimalSeparator = marks.Decimal;
    s.PriceFormat = v[2];
    s.PriceRequestAllowed = v[3] == "1";
    s.PartNoGroupId = v[4];
    s.PriceUnit = QEL3DatShopV1_GetPriceUnit(this);
    s.PriceFactor = PriceFormatFactor(s.PriceFormat);
    s.PriceDecimals = PriceFormatDecimals(s.PriceFormat);
    s.ShowDialog = c.XML_Read_ApplicationUnitBoolean("ShowDialog", false);
    s.HintColor = c.XML_Read_ApplicationUnitWStr("HintColor");
    s.Prices = c.XML_Read_ApplicationUnitWStr("Prices");
    if (!s.PriceRequestAllowed) s.Prices = "0";
    s.CustNo = c.XML_Read_ApplicationUnitWStr("CustNo");
    s.SystemMenu = c.XML_Read_ApplicationUnitWStr("SystemMenu");
    s.WithOrderDialog = c.XML_Read_ApplicationUnitWStr("WithOrderDialog");
    s.Symbol = c.XML_Read_ApplicationUnitWStr("Symbol");
    s.FilterName = c.XML_Read_ApplicationUnitWStr("FilterName");
    s.ForceOutputToDirectory = c.XML_Read_ApplicationUnitWStr("ForceOutputToDirectory");
    s.HelpOpt = c.XML_Read_ApplicationUnitWStr("HelpOpt");
    s.CadenasAllowMultiple = c.XML_Read_ApplicationUnitWStr("CadenasAllowMultiple");
    s.PartNo = c.XML_Read_ApplicationUnitWStr("PartNo");
    s.CustNoReadOnly = TxQELFile("QEL3DatShopV1").ReadSimpleFlag("CustNoReadOnly", false);
    long long requestPhoto = c.XML_Read_ApplicationUnitInt("PhotoOpt", 1);
    long long photo = platform::Registry().ReadInteger(GridWindowRegistryKey(), "PhotoOpt", 2);
    if (photo == 2) photo = requestPhoto;
    s.PhotoOpt = photo == 0 || photo == 3 ? static_cast<int>(photo) : 1;
    if (s.UserMode == "1") s.WithOrderDialog = "0";
    s.ShowOnlineUrl = TxQELFile("xQELLIBUIGridV1").ReadSimple("URL_ShowOnline");
    QEL3Utils::GetProfileValues(this, err, "cmsLocale", "en-gb_ww", "|", s.CmsLocale);
    s.StandardPicName = TxQELFile("QEL3BlobServerV1").ReadSimple("StandardPicName");
    std::string headline;
    QEL3Utils::GetProfileValues(this, err, "txtStartHeadline|sysQelVersion", "|", "|", headline);
    auto h = Split(headline, "|");
    h.resize(2);
    s.ResultCaption = JStringReplaceW(h[0], "%QELVERSION%", h[1], true, true);
    s.SessionId = Get_xQELSessionID();
    s.Language = Get_xQELLanguage();
    // The browser page's object and procedure are handles of this process;
    // a text that names none (or came from outside) gives no page calls.
    std::string browserObject = c.XML_Read_ApplicationUnitWStr("BrowserObject");
    std::string browserProcedure = c.XML_Read_ApplicationUnitWStr("BrowserProcedure");

    auto model = std::make_shared<TGridModel>(s);
    auto* page = HandleGet<TBrowserPage>(browserObject);
    auto* procedure = HandleGet<TBrowserProcedure>(browserProcedure);
    if (page && procedure && *procedure)
      model->BrowserProcedure = [page, procedure](const std::string& text) { (*procedure)(*page, text); };
    std::map<std::string, std::string> texts;
    auto put = [&](const std::string& theme, const std::string& keys) {
      auto k = Split(keys, ";");
      auto t = TranslateKeys(*this, theme, keys);
      for (std::size_t i = 0; i < k.size(); ++i) texts[k[i]] = t[i];
    };
    put(kFavouritesTextSection, "~Add;~delete");
    put(kPartNoTextSection, "~120_Orvex_Part_No_");
    put(kPackingUnitTextSection, "~LABCheckVPE");
    put("VACUUM", "~Legend");
    put("DIMVALO", "~Error_InvalidValue;~Vacant;~GridColor");
    model->SetTranslations(TranslateKeys(*this, "PROGRAM", kProgramKeys), texts);
    // Texts a catalogue that cannot be read does not give leave the shown ones.
    if (s.UserMode != "2")
      model->CurrentProgramTexts = [this] {
        xqel::TxQELUnreadableWatch watch;
        auto current = TranslateKeys(*this, "PROGRAM", kProgramKeys);
        return watch.File() ? std::vector<std::string>{} : current;
      };
    if (s.UserMode == "4") return;  // prepared only

    TxQELStringList parts;
    TGroupLists lists;
    if (QEL3DatGroupCodesV1_FillGroupLists(this, parts, lists)) {
      std::vector<TColourGroup> groups;
      for (std::size_t i = 0; i < lists.FormatIds.size(); ++i) {
        TColourGroup g;
        g.Column = i < lists.Columns.size() ? lists.Columns[i] : "";
        if (IStartsWith(g.Column, "GroupNormal")) g.Column.clear();
        g.FormatId = lists.FormatIds[i];
        g.TextId = i < lists.TextIds.size() ? lists.TextIds[i] : "";
        g.Text = i < lists.Txts.size() ? lists.Txts[i] : "";
        g.FontColor = ColorFromHexText(i < lists.FontColors.size() ? lists.FontColors[i] : "");
        g.BackgroundColor = ColorFromHexText(i < lists.BackgroundColors.size() ? lists.BackgroundColors[i] : "");
        groups.push_back(std::move(g));
      }
      model->SetColourGroups(std::move(groups));
    }

    auto& result = dm.xQELDataSetRESULT;
    result.xQELDBService = "xQELLIBDBGridV1";
    result.MasterConnection = &c;
    result.xQELAdditionalXMLOnGetData = [&s](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("Prices", s.Prices);
      call.XML_Write_ApplicationUnitWStr("CustNo", s.CustNo);
      call.XML_Write_ApplicationUnitWStr("Symbol", s.Symbol);
      call.XML_Write_ApplicationUnitWStr("FilterName", s.FilterName);
      call.XML_Write_ApplicationUnitWStr("ForceOutputToDirectory", s.ForceOutputToDirectory);
      call.XML_Write_ApplicationUnitWStr("UserMode", s.UserMode);
      call.XML_Write_ApplicationUnitBoolean("UseShortFieldNames", true);
    };
    try {
      result.Open();
    } catch (const std::exception&) {
      // Its failure then is the catalogue's (below).
      if (!unreadable.File()) throw;
    }
    model->LoadResult(result);
    model->ApplySortField(LoadGridSortField(GridWindowRegistryKey(), "LRI", "F1"), false);
    // The user's favourites (customer part numbers) in the parts database.
    // Its change stamp, as the catalogue's caches take it: a commit in WAL
    // mode leaves the file's time as it was.
    model->FavouritesStamp = [] {
      std::error_code ec;
      std::string file = TxQELDataConnection("QEL3UserParts").DatabaseFile();
      if (!std::filesystem::exists(file, ec)) return -1LL;
      return static_cast<long long>(xqel::TableGeneration(file, "U_PROKT") & 0x3FFFFFFFFFFFFFFFULL);
    };
    model->CacheFileTime = [] {
      std::error_code ec;
      const std::string file = xQELGlobalVariablesServices_Get("DirectSearchCacheFile");
      auto t = std::filesystem::last_write_time(file, ec);
      return file.empty() || ec ? 0LL : static_cast<long long>(t.time_since_epoch().count());
    };
    // A read that fails throws: the window says so and keeps what it shows,
    // never takes it for "no favourites" (which would lose every part's
    // customer numbers, into the cache file too).
    model->ReadFavourites = [] {
      std::vector<TStoredFavourite> rows;
      TxQELCustomDataSet ds;
      Query(TxQELDataConnection("QEL3UserParts"), "SELECT CUSTNO_,PARTNO_,ID1_,ID2_,REMARK_ FROM U_PROKT", {}, ds);
      for (const auto& r : ds.Rows())
        rows.push_back({r[0].AsString(), r[1].AsString(), r[2].AsString(), r[3].AsString(), r[4].AsString()});
      return rows;
    };
    model->RefreshCustomerNumbers(true);
    // The user's own links of parts (and of the parts the user added).
    std::vector<std::shared_ptr<const TxQELCustomDataSet>> linkTables;
    std::string linkCaption = model->Program(23);
    for (const auto& [file, table] : {std::pair{"ADO\\QEL3UserLinks_2K.mdb", "U_LINKS"},
                                      std::pair{"ADO\\QEL3UserAddParts_2K.mdb", "U_ADDPARTS"}}) {
      auto t = std::make_shared<TxQELCustomDataSet>();
      if (!OpenUserTable(file, table, s.UserMode, *t)) continue;
      linkTables.push_back(std::move(t));
      TxQELCustomDataSet text;
      if (OpenUserTable(file, "U_LINKS_TEXT", s.UserMode, text) && !text.IsEmpty() && text.FieldExists("TEXT_") &&
          !Trim(text.FieldByName("TEXT_").AsString()).empty())
        linkCaption = text.FieldByName("TEXT_").AsString();
    }
    model->SetUserLinkTables(std::move(linkTables), linkCaption);

    // The window's calls: through this service, or in direct search, where
    // the page's window outlives this request, through a caller of its own in
    // the request's session (kept alive by the calls that use it).
    std::shared_ptr<TGridCaller> caller;
    if (s.UserMode == "2") {
      caller = std::make_shared<TGridCaller>();
      caller->Attach("xQELLIBUIGridV1", std::make_unique<TxQELCustomDataModule>("xQELLIBUIGridV1"));
      caller->Set_SessionID_ProfileIDs_Language_EtcEx(Get_xQELSessionID(), Get_xQELProfileIDs(),
                                                      Get_xQELLanguage(), Get_xQELCountry(),
                                                      Get_xQELRuntimeModus(), Get_xQELDateTime());
      model->SetOrderDialog([caller](const TOrderDialogInput& in, TOrderDialogResult& out) {
        return ShowOrderDialog(caller.get(), in, out);
      });
      model->ImportFavourite = [caller](const std::string& part, const std::string& custNo, const std::string& id1,
                                        const std::string& id2, const std::string& remarks, const std::string& mode) {
        return ImportFavourite(caller.get(), part, custNo, id1, id2, remarks, mode);
      };
    } else {
      model->SetOrderDialog(
          [this](const TOrderDialogInput& in, TOrderDialogResult& out) { return ShowOrderDialog(this, in, out); });
      model->ImportFavourite = [this](const std::string& part, const std::string& custNo, const std::string& id1,
                                      const std::string& id2, const std::string& remarks, const std::string& mode) {
        return ImportFavourite(this, part, custNo, id1, id2, remarks, mode);
      };
    }

    // The basket call of direct search goes to the browser's window; without
    // one it is dropped.
    model->OnBrowserCall = [](const std::string& object, const std::string& call) {
      QEL3Camos::PostBrowserCall(QEL3Camos::bckGridBasket, object + _ImpossibleString + call);
    };
    {
      // One cache per kind for the window's life. What the catalogue cannot
      // give just now fails in words (ReadOrSay) and is not kept.
      TxQELService* svc = caller ? static_cast<TxQELService*>(caller.get()) : this;
      const std::string language = s.Language;
      auto themes = std::make_shared<std::map<std::string, std::string>>();
      model->PartThemes = [svc, caller, themes, language](const std::string& part) {
        auto it = themes->find(part);
        // Themes and their keys in one spelling: the catalogue declares them
        // COLLATE NOCASE, the grid looks for "FACE-", "ACC-" and the like.
        if (it == themes->end())
          it = themes
                   ->emplace(part, xqel::AsciiUpper(ReadOrSay(
                                       language, [&] { return QEL3DBPartInfoV1_GetPartThemes(svc, part); })))
                   .first;
        return it->second;
      };
      model->DocCount = [svc, caller, language](const std::string& part) {
        return ReadOrSay(language, [&] { return QEL3DBDocV1_GetDocCount(svc, part); });
      };
      model->BlobFile = [svc, caller, language](const std::string& info) {
        std::string files =
            ReadOrSay(language, [&] { return QEL3BlobServerV1_GetBlobFileNames(svc, info, false, ";", "/"); });
        return files.substr(0, files.find(';'));
      };
      auto partTexts = std::make_shared<std::map<std::string, std::string>>();
      model->PartText = [svc, caller, partTexts, language](const std::string& kind, const std::string& part) {
        std::string key = kind + "|" + part;
        auto it = partTexts->find(key);
        if (it == partTexts->end())
          it = partTexts
                   ->emplace(key, ReadOrSay(language, [&] { return QEL3DBPartStringsV1_GetPartText(svc, kind, part); }))
                   .first;
        return it->second;
      };
    }

    if (auto file = unreadable.File())
      throw ExQELError(xqel::kErrDatabaseUnreadable, xqel::DatabaseUnreadableMessage(Get_xQELLanguage(), *file));
    bool ok = false;
    if (!s.ShowDialog) {
      ok = model->ProcessWithoutDialog();
    } else {
      GridWindowFactory factory;
      {
        std::lock_guard lock(g_factoryMutex);
        factory = g_factory;
      }
      if (!factory) throw ExQELError(501, "The product grid window is not available in this program");
      // Nobody could close a window on a server without a display: the
      // request would wait for ever.
      if (!platform::HasDisplay() && !GridWindowShownHook())
        throw ExQELError(503, "The product grid window needs a display");
      // Once a stop has begun no window opens: the request answers as a Cancel.
      if (s.UserMode == "2") {
        // The page's window opens beside the browser and outlives the request.
        platform::CallOnMainThread([&] {
          if (!platform::UserInterfaceGuardArmed()) factory(model, nullptr).release()->ShowModeless();
        });
        return;
      }
      platform::CallOnMainThread([&] {
        if (platform::UserInterfaceGuardArmed()) return;
        TEnteredGuard guiEntered(t_inGridWindow);
        auto window = factory(model, this);
        ok = window->ShowModal();
      });
    }
    model->WriteAnswer(c, ok);
  }
};

}  // namespace

void SetGridWindowFactory(GridWindowFactory factory) {
  std::lock_guard lock(g_factoryMutex);
  g_factory = std::move(factory);
}

void SetGridWindowShownHook(std::function<void(IGridWindowDriver&)> hook) { g_shownHook = std::move(hook); }
const std::function<void(IGridWindowDriver&)>& GridWindowShownHook() { return g_shownHook; }

std::string GridWindowRegistryKey() {
  // The form's key with its first "V1" made "V2".
  return std::string(kApplicationRegistryKey) + "\\TxQELLIBUIGridV2Form";
}

std::string PanelHeightValueName(const std::string& panel, const std::string& userMode) {
  return panel + (userMode == "0" ? "BP" : "") + "Height";
}

int ClampFinalHeight(int height) { return std::clamp(height, 100, 150); }

}  // namespace xqel::windows

void xQELLIBUIGridV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<xqel::windows::TxQELLIBUIGridV1Service>("xQELLIBUIGridV1", request, answer);
}
