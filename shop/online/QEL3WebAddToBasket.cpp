#include "shop/online/QEL3WebAddToBasket.h"

#include <libxml/tree.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/AnswerText.h"
#include "framework/Xml.h"
#include "shop/online/ShopPlatformClient.h"
#include "shop/online/ShopPlatformMessages.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/ColourHostStroke.h"
#include "support/FaceHelpers.h"
#include "support/FeatureUnits.h"
#include "support/FormPosts.h"
#include "support/HtmlText.h"
#include "support/OnlineCallTiming.h"
#include "support/PortalInfo.h"
#include "support/PriceMasks.h"
#include "support/ProfileUserHelpers.h"
#include "support/ShopClients.h"
#include "support/StrokeReading.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"

namespace xqel::shop::online {

std::vector<std::string> ParseListText(std::string text, const std::string& extra, std::size_t maxParts,
                                       std::vector<std::string> list) {
  if (!text.empty() && text.front() == ';') text.erase(0, 1);
  for (std::size_t i = text.size(); i > 1; --i)
    if (text[i - 1] == ';' && text[i - 2] == ';') text.erase(i - 1, 1);
  if (!text.empty() && text.back() == ';') text.pop_back();
  if (!text.empty())
    for (auto& item : xqel::Split(text, ";")) list.push_back(std::move(item));
  if (!extra.empty()) list.push_back(extra);
  if (list.size() > maxParts) list.resize(maxParts);
  return list;
}

std::vector<std::pair<std::string, std::string>> SplitCADInfo(const std::string& cadInfo) {
  static const std::string kAmp = "&amp;";
  std::string rest = cadInfo;
  if (rest.compare(0, kAmp.size(), kAmp) == 0) rest.erase(0, kAmp.size());
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& item : xqel::Split(rest, kAmp)) {
    if (item.empty()) break;
    auto eq = item.find('=');
    if (eq == std::string::npos)
      items.emplace_back(std::string(), item);
    else
      items.emplace_back(item.substr(0, eq), item.substr(eq + 1));
  }
  return items;
}

bool IsPossibleNumber(std::string_view text) {
  std::string t = xqel::Trim(text);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9')
      digits = true;
    else if (t[i] == '.' && !point)
      point = true;
    else
      return false;
  }
  return digits;
}

namespace {
// The text as "digits[.digits]" after an optional sign; empty when it is no
// such number.
std::string PlainNumber(std::string_view text, bool& negative) {
  std::string t = xqel::Trim(text);
  negative = !t.empty() && t.front() == '-';
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.erase(0, 1);
  const auto point = t.find('.');
  const std::string whole = t.substr(0, point), fraction = point == std::string::npos ? "" : t.substr(point + 1);
  auto digits = [](const std::string& d) { return d.find_first_not_of("0123456789") == std::string::npos; };
  if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction)) return {};
  return t;
}
}  // namespace

bool HasFraction(std::string_view text) {
  bool negative = false;
  const std::string t = PlainNumber(text, negative);
  const auto point = t.find('.');
  return point != std::string::npos && t.find_first_not_of('0', point + 1) != std::string::npos;
}

TPlatformQuantity CheckPlatformQuantity(std::string_view text, bool soldByLength) {
  bool negative = false;
  const std::string t = PlainNumber(text, negative);
  if (t.empty() || negative) return TPlatformQuantity::AsOne;
  const double value = std::strtod(t.c_str(), nullptr);
  if (value > static_cast<double>(kMaxBasketQuantity)) return TPlatformQuantity::TooLarge;
  if (HasFraction(t)) return soldByLength && value > 0 ? TPlatformQuantity::Taken : TPlatformQuantity::AsOne;
  return value >= 1 ? TPlatformQuantity::Taken : TPlatformQuantity::AsOne;
}

std::string PostedQuantity(std::string_view text, std::string_view thousandSeparator,
                           std::string_view decimalSeparator) {
  double v = 0;
  if (!xqel::ReadStrokeNumber(text, thousandSeparator, decimalSeparator, v)) return std::string(text);
  return xqel::ShortestStrokeText(std::round(v * 1000) / 1000);
}

namespace {
// A message of the platform shown on the page: a sentence or two, never a page of its own.
constexpr std::size_t kPeerMessageChars = 200;

// What the items of RETURN say of the add; the platform's words of the
// items other than "S" go into words. A refusal is plain only when no item
// beside it took ("S") or may have taken (another type) anything.
TAddOutcome ReturnOutcome(xmlNodePtr returnNode, std::vector<std::string>& words) {
  namespace vlq = xqel::shop::vlq;
  if (!returnNode) return TAddOutcome::Undecided;
  bool refused = false, undecided = false, took = false;
  for (xmlNodePtr item = returnNode->children; item; item = item->next) {
    if (item->type != XML_ELEMENT_NODE || std::string_view(reinterpret_cast<const char*>(item->name)) != "item")
      continue;
    xmlNodePtr typeNode = vlq::FirstChild(item, "TYPE");
    if (!typeNode) continue;
    const std::string type = xqel::Trim(vlq::NodeText(typeNode));
    if (type == "S") {
      took = true;
      continue;
    }
    if (type == "E" || type == "A") refused = true;
    else undecided = true;
    // The platform's own words are the user's to read, cut as every text of a peer.
    const std::string message = xqel::Trim(vlq::NodeText(vlq::FirstChild(item, "MESSAGE")));
    if (!message.empty()) words.push_back(ShortPeerText(message, kPeerMessageChars));
  }
  if (refused) return took || undecided ? TAddOutcome::PartlyRefused : TAddOutcome::Refused;
  return undecided ? TAddOutcome::Undecided : TAddOutcome::Added;
}

// Whether a RETURN anywhere below the node holds an item that took ("S").
bool HoldsTakenItem(xmlNodePtr node) {
  namespace vlq = xqel::shop::vlq;
  for (xmlNodePtr n = node ? node->children : nullptr; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (std::string_view(reinterpret_cast<const char*>(n->name)) == "RETURN") {
      for (xmlNodePtr item = n->children; item; item = item->next)
        if (item->type == XML_ELEMENT_NODE && std::string_view(reinterpret_cast<const char*>(item->name)) == "item" &&
            xqel::Trim(vlq::NodeText(vlq::FirstChild(item, "TYPE"))) == "S")
          return true;
    }
    if (HoldsTakenItem(n)) return true;
  }
  return false;
}
}  // namespace

TAddAnswer ReadAddToBasketAnswer(const std::string& body, std::string_view contentType) {
  namespace vlq = xqel::shop::vlq;
  std::string error;
  auto doc = xqel::xml::ParseAnswer(body, contentType, &error);
  if (!doc) throw std::runtime_error("the answer of the basket server is no XML document: " + error);
  xmlNodePtr root = xmlDocGetRootElement(doc.get());
  TAddAnswer a;
  std::string fault;
  if (vlq::IsSoapFault(root, fault)) {
    // A fault that carries an item the platform took is no plain refusal.
    a.Outcome = HoldsTakenItem(root) ? TAddOutcome::PartlyRefused : TAddOutcome::Refused;
    fault = xqel::Trim(fault);
    if (!fault.empty()) a.Words.push_back(ShortPeerText(fault, kPeerMessageChars));
    return a;
  }
  // A web server's page (an XHTML error page) says nothing of the add.
  if (!vlq::IsPlatformAnswer(root))
    throw std::runtime_error("the answer of the basket server is not the platform's document");
  a.ContextId = vlq::NodeText(vlq::FirstChild(vlq::FirstChild(root, "IDENTIFICATION"), "SESSIONID"));
  a.Outcome = ReturnOutcome(vlq::FirstChild(root, "RETURN"), a.Words);
  if (xmlNodePtr count = vlq::FirstChild(root, "COUNT_ITEMS")) {
    // The header shows it as the basket's count: a negative or unreadable one is none.
    auto v = xqel::StrToInt(xqel::Trim(vlq::NodeText(count)));
    if (v && *v >= 0 && *v <= INT32_MAX) a.Items = std::to_string(*v);
  }
  return a;
}

}  // namespace xqel::shop::online

namespace {

using namespace xqel::shop::online;
namespace vlq = xqel::shop::vlq;

constexpr const char* kServiceName = "QEL3WebAddToBasket";
constexpr const char* kListSeparator = "~*~";
const std::string kNone;
constexpr const char* kRefusedQuantityTooLarge = "~Shop_ErrorQuantityTooLarge";
constexpr const char* kTranslationKeys =
    "~ErrorBasket;~ErrorBasketUnknown;~ErrorBasketUnreadable;~ProductWereAddedToTheBasket;~OK;~Abbruch;"
    "~AddedToBasketConf;~Shop_Quantitiy;"
    "~VE;~GridTeileNr;~ShopImport_OrvexS7B;~ErrorBasketRedirects;~ErrorBasketUndecided;~ErrorBasketStatus;"
    "~ErrorBasketBrokenOff";
// An answer that refused part of the add and may hold the rest.
constexpr const char* kPartlyRefusedKey = "~ErrorBasketPartly";

class TQEL3WebAddToBasketDataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebAddToBasketDataModule() : TxQELCustomDataModule(kServiceName) {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = "QEL3WebAddToBasket\\xQEL.sxt";
  }
};

struct rPartData {
  std::string PartNo, Type, PartTheme, Amount, Stroke, IDCODE1, IDCODE2, CADInfo, ConfiguratorType;
  std::string PackingUnit, PackingUnitTxt;
  std::string SHORT_TEXT, CONFIGTYPE, CONFIGTYPESAP, SAPXUNIT, XQELCAD_DISP = "0", XQELDETAIL_DISP;
  std::string VLQ_MINHUB, VLQ_MAXHUB, VLQ_STEPSIZEHUB, VLQ_UNITHUB;
  std::string Price = "-1", CurrencyISO;
};

// The request's state, for this request only.
struct TLocalObject {
  std::vector<rPartData> Parts;
  std::string Language, PortalUserId;
  std::string ContextId;
  bool ContextCookieFound = false;
  bool ContextFromAnswer = false;
  std::string Ticket, UserRole;
  std::string MsgBoxId, stCaller, rmq;
  std::string ForceNoRecommendedAcc, ShowAddToBasketDialog;
  bool StrokeCheck = false, LocalMode = false;
  std::size_t MaxParts = 10;
};

class TQEL3WebAddToBasketService : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebAddToBasketDataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    if (c.Get_xQELHTMLTransformer().empty()) c.Set_xQELHTMLTransformer(DataModule().xQELAdministration.HTMLTemplate);
    // The result of a browser's post, shown again (Back, a reload): nothing is added.
    if (c.XML_Read_ApplicationUnitExists("PostResult")) {
      QEL3Utils::WriteKeptPostResult(this, c);
      QEL3Utils::WriteTranslations(this, c, kTranslationKeys, ';', "PROGRAM", c.Get_xQELLanguage());
      return;
    }
    messageKeys_.clear();
    TLocalObject r;
    ReadRequest(c, r);
    const bool single = r.Parts.size() == 1;
    if (JIsWhiteW(r.ForceNoRecommendedAcc) && single) {
      RecommendationApp(c, r);
      return;
    }
    if (r.ShowAddToBasketDialog == "true" && single) {
      OrderDialog(c, r);
      QEL3Utils::WriteRepostToken(this, c);
      QEL3Utils::WriteTranslations(this, c, kTranslationKeys, ';', "PROGRAM", c.Get_xQELLanguage());
      return;
    }
    // A form sent a second time, or with a token no longer issued, adds
    // nothing and says so; the browser is led to a page that tells it.
    QEL3Utils::TFormMark mark(this, c);
    if (mark.SentBefore()) {
      QEL3Utils::RedirectAfterRepost(this, c, {});
      if (!QEL3Utils::IsBrowserFormPost(c)) {
        QEL3Utils::WriteRepostRefused(c);
        QEL3Utils::WriteTranslations(this, c, std::string(kTranslationKeys) + ";" + QEL3Utils::kRepostRefusedKey, ';',
                                     "PROGRAM", c.Get_xQELLanguage());
        WriteEchoUnits(c, r, r.UserRole);
      }
      return;
    }
    // The form's token goes back when nothing was added (a held basket
    // database, a refusal), so that the same form sent again adds once; a
    // platform that may hold the positions keeps it spent.
    if (!AllPartsInCatalogue(c, r)) {
      // Nothing is added and the answer names what the catalogue lacks.
      mark.Failed();
    } else if (r.LocalMode) {
      if (LocalAddition(c, r)) mark.Done(); else mark.Failed();
    } else {
      std::string partNos;
      for (const auto& p : r.Parts) partNos += p.PartNo + kListSeparator;
      const std::size_t n = r.Parts.size();
      xQELDS("  Basket: " + std::to_string(n) + (n == 1 ? " part is" : " parts are") + " put into the basket by " +
             c.Get_xQELProfileIDs() + " (" + partNos + ")");
      // The platform's confirmation is a change done; an add it may hold is not said to be.
      if (!OnlinePosting(c, r)) mark.Failed();
      else if (onlineTaken_) mark.Done();
      else mark.MayBeDone();
    }
    QEL3Utils::WriteTranslations(this, c, kTranslationKeys + messageKeys_, ';', "PROGRAM", c.Get_xQELLanguage());
    WriteEchoUnits(c, r, r.UserRole);
    // The part added alone, which the confirmation leads back to.
    if (r.Parts.size() == 1) c.XML_Write_ApplicationUnitWStr("PartNo", r.Parts.front().PartNo);
    // A browser's post is answered by the address of its result, so that a
    // reload or Back shows it again instead of adding again.
    if (QEL3Utils::IsBrowserFormPost(c))
      QEL3Utils::RedirectAfterPost(
          this, c, {},
          QEL3Utils::AnswerUnits(c, {"Result", "MsgToUser", "Items", "CurrentNode", "Session", "UserRole", "MsgBoxId", "rmq",
                                     "stCaller", "PartNo"}));
  }

 private:
  // ---- reading the request ----------------------------------------------------------------

  std::vector<std::string> Parse(TLocalObject& r, const std::string& text, const std::string& extra,
                                 std::vector<std::string> list) {
    r.MaxParts =
        static_cast<std::size_t>(std::max<long long>(0, DataModule().xQELFile.ReadSimpleInteger("MaxParts", 10)));
    return ParseListText(text, extra, r.MaxParts, std::move(list));
  }
  std::vector<std::string> VariantA(TxQELApplicationConnection& c, TLocalObject& r, const char* listUnit,
                                    const char* singleUnit) {
    std::string list = c.XML_Read_ApplicationUnitWStr(listUnit);
    std::string single = c.XML_Read_ApplicationUnitWStr(singleUnit);
    if (single.find(';') != std::string::npos) return Parse(r, single, "", Parse(r, list, "", {}));
    return Parse(r, list, single, {});
  }
  std::vector<std::string> VariantB(TxQELApplicationConnection& c, TLocalObject& r, const char* listUnit,
                                    const char* singleUnit, bool trimRight) {
    std::string single = c.XML_Read_ApplicationUnitWStr(singleUnit);
    if (trimRight) single = xqel::TrimRight(single);
    auto items = Parse(r, c.XML_Read_ApplicationUnitWStr(listUnit), single, {});
    if (trimRight)
      for (auto& i : items) i = xqel::TrimRight(i);
    return items;
  }
  static void Assign(TLocalObject& r, const std::vector<std::string>& items, std::string rPartData::*field,
                     bool urlDecode = false) {
    for (std::size_t i = 0; i < items.size() && i < r.Parts.size(); ++i)
      r.Parts[i].*field = urlDecode ? xQELURLDecode(items[i]) : items[i];
  }
  static void AddPart(TLocalObject& r, const std::string& partNo) {
    r.Parts.emplace_back();
    r.Parts.back().PartNo = partNo;
  }

  void ReadRequest(TxQELApplicationConnection& c, TLocalObject& r) {
    r.rmq = c.XML_Read_ApplicationUnitWStr("rmq", "false");
    r.MsgBoxId = c.XML_Read_ApplicationUnitWStr("MsgBoxId");
    r.stCaller = c.XML_Read_ApplicationUnitWStr("stCaller");
    r.ForceNoRecommendedAcc = c.XML_Read_ApplicationUnitWStr("forceNoRecommendedAcc");
    r.ShowAddToBasketDialog = c.XML_Read_ApplicationUnitWStr("showAddToBasketDialog", "false");
    if (r.ShowAddToBasketDialog == "false") r.ForceNoRecommendedAcc = "X";
    r.StrokeCheck = !JIsWhiteW(c.XML_Read_ApplicationUnitWStr("CheckXStroke"));

    for (const auto& p : VariantA(c, r, "PartNoList", "PartNo")) AddPart(r, p);
    TxQELStringList custNos = VariantA(c, r, "CustNoList", "CustNo");
    if (!custNos.empty()) {
      TxQELStringList partNos, id1, id2;
      QEL3DatShopV1_GetCustNoPartNoRelation(this, custNos, partNos, id1, id2);
      for (std::size_t i = 0; i < partNos.size(); ++i) {
        std::string a = JListItem(id1, i), b = JListItem(id2, i);
        xQELDS("Adding " + partNos[i] + " from CustNo with " + a + " " + b);
        AddPart(r, partNos[i]);
        r.Parts.back().IDCODE1 = a;
        r.Parts.back().IDCODE2 = b;
      }
    }
    Assign(r, VariantA(c, r, "AmountList", "Amount"), &rPartData::Amount);
    Assign(r, VariantB(c, r, "StrokeList", "Stroke", true), &rPartData::Stroke);
    Assign(r, VariantB(c, r, "IDCODE1List", "IDCODE1", true), &rPartData::IDCODE1);
    Assign(r, VariantB(c, r, "IDCODE2List", "IDCODE2", true), &rPartData::IDCODE2);
    Assign(r, VariantB(c, r, "PartThemeList", "PartTheme", false), &rPartData::PartTheme);
    Assign(r, VariantB(c, r, "CADInfoList", "CADInfo", false), &rPartData::CADInfo, true);
    Assign(r, VariantB(c, r, "ConfiguratorTypeList", "ConfiguratorType", false), &rPartData::ConfiguratorType, true);

    // Anything but online with the portal keeps the basket local.
    r.LocalMode = !xQELRuntimeModus_OnlineWithPortal();
    if (r.StrokeCheck) CheckStrokes(c, r);
    if (!r.LocalMode) {
      QEL3DatPortInfoV1_GetPortalUserId(&c, r.PortalUserId);
      r.Ticket = RequestCookie(c, kTicketCookie);
      // Only a context the platform gave this user counts: another user's is never sent.
      r.ContextId = OwnContextId(*this, c, r.PortalUserId, &r.ContextCookieFound);
      r.Language = c.Get_xQELLanguage();
    }
  }

  void CheckStrokes(TxQELApplicationConnection& c, TLocalObject& r) {
    std::string partNos, types;
    for (const auto& p : r.Parts) {
      partNos += p.PartNo + kListSeparator;
      types += p.IDCODE1 + kListSeparator;
    }
    TxQELDataSet ds;
    ds.xQELDBService = "QEL3DBPartXLengthV1";
    ds.MasterConnection = &c;
    ds.xQELAdditionalXMLOnGetData = [&](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartNoList", partNos);
      call.XML_Write_ApplicationUnitWStr("PartTypeList", types);
      call.XML_Write_ApplicationUnitWStr("ListSeparator", kListSeparator);
    };
    ds.Open();
    for (ds.First(); !ds.Eof(); ds.Next()) {
      const std::string partNo = ds.FieldByName("PartNo").AsString();
      const std::string type = ds.FieldByName("PartType").AsString();
      for (auto& p : r.Parts) {
        if (!xqel::IEquals(p.PartNo, partNo) || p.IDCODE1 != type) continue;
        p.Stroke = JStringReplaceW(ds.FieldByName("PartXStroke").AsString(), " ", "");
        break;
      }
    }
    ds.Close();
  }

  void WriteEchoUnits(TxQELApplicationConnection& c, const TLocalObject& r, const std::string& role) {
    // The portal's sign-on ticket stays with the browser: it is never echoed.
    c.XML_Write_ApplicationUnitWStr("Session", "");
    c.XML_Write_ApplicationUnitWStr("UserRole", role);
    c.XML_Write_ApplicationUnitWStr("MsgBoxId", r.MsgBoxId);
    c.XML_Write_ApplicationUnitWStr("rmq", r.rmq);
    c.XML_Write_ApplicationUnitWStr("stCaller", r.stCaller);
  }

  // ---- the four outcomes ----------------------------------------------------------------------

  void RecommendationApp(TxQELApplicationConnection& c, const TLocalObject& r) {
    // The app's host page, in this answer: the page adds nothing, so the
    // browser's post may well be answered by it. The app reads the part's
    // recommendations itself (QEL3DatAddToBasketV1) from the units handed on,
    // those of this request, which the host page echoes.
    c.Set_xQELHTMLTransformer("QEL3WebGWTAppV2/xQEL.sxt");
    TxQELNameValues units;
    for (auto& [name, value] : c.XML_Read_ApplicationUnits())
      if (name != "useTemplate" && name != "app") units.emplace_back(std::move(name), std::move(value));
    units.insert(units.end(), {{"useTemplate", "true"}, {"app", "qel3addtobasketv1"}});
    if (JIsWhiteW(c.XML_Read_ApplicationUnitWStr("PartNoList"))) units.emplace_back("PartNoList", r.Parts.front().PartNo);
    SendXMLTo("QEL3WebGWTAppV2", nullptr, units, &c);
    // A part the catalogue does not hold is offered nothing and led nowhere:
    // the page says that the number is not in the catalogue.
    if (!xqel::catalog::PartInCatalogueOrSaySo(*this, c, r.Parts.front().PartNo)) return;
    // The accessories the app offers are added by forms of their own.
    QEL3Utils::WriteRepostToken(this, c);
  }

  // A part number the catalogue does not hold (a removed part, an old
  // bookmark) is never reported as added: the add is refused as a whole, as
  // the store takes every position or none, and each such number is named.
  bool AllPartsInCatalogue(TxQELApplicationConnection& c, const TLocalObject& r) {
    bool all = true;
    for (const auto& p : r.Parts) {
      if (QEL3DBPartStringsV1_PartInCatalogue(this, p.PartNo)) continue;
      if (all) c.XML_Write_ApplicationUnitWStr("Result", "~ErrorBasket");
      all = false;
      QEL3Utils::WriteMsgToUser(c, "icon_attention", "", "", xqel::catalog::PartNotInCatalogueText(*this, p.PartNo));
    }
    if (!all) xQELDS(std::string(kServiceName) + ": a part number is not in the catalogue; nothing was added", 3);
    return all;
  }

  // The store takes every position or none, and the answer says which, and
  // why not (a full disk, a basket or quantity too large).
  // True when the store took the positions.
  bool LocalAddition(TxQELApplicationConnection& c, const TLocalObject& r) {
    std::string refused;
    const std::string shopId = QEL3DatShopV1_ActualShopGetShopID(this, &refused);
    const std::string shopName = QEL3DatShopV1_ShopNameFromShopID(this, shopId);
    auto before = xqel::StrToInt(QEL3DatShopV1_ShopGetNumberOfPartNos(this, shopId));
    TQuantitiesTaken quantities;
    if (!shopId.empty()) {
      TxQELStringList items;
      for (const auto& p : r.Parts) {
        const std::string cadInfo = IsPossibleNumber(p.Stroke) ? std::string() : p.CADInfo;
        for (const std::string* v : {&p.PartNo, &p.Amount, &kNone, &p.Type, &p.IDCODE1, &p.IDCODE2, &p.Stroke,
                                     &shopName, &shopId, &cadInfo, &p.ConfiguratorType, &kNone, &kNone})
          items.push_back(*v);
      }
      refused = QEL3DatShopV1_AddPartNos(this, items, shopId, true, &quantities);
    }
    auto after = xqel::StrToInt(QEL3DatShopV1_ShopGetNumberOfPartNos(this, shopId));
    const bool taken = !shopId.empty() && refused.empty() && before && after &&
                       *after - *before == static_cast<long long>(r.Parts.size());
    if (!taken) xQELDS(std::string(kServiceName) + ": the basket " + shopId + " did not take every position", 3);
    c.XML_Write_ApplicationUnitWStr("Result", taken ? "~ProductWereAddedToTheBasket" : "~ErrorBasket");
    if (!refused.empty()) {
      QEL3Utils::WriteMsgToUser(c, "icon_attention", "", refused);
      messageKeys_ += ";" + refused;
    }
    WriteQuantitiesTaken(c, quantities);
    return !shopId.empty() && refused.empty();
  }

  // ---- order dialog --------------------------------------------------------------------------

  static std::string DecodedListValue(const std::string& value) {
    std::string text = value;
    for (int guard = 0; guard < 16 && HasCharReferences(text); ++guard) {
      std::string next;
      DecodeCharReferences(text, next);
      if (next == text) break;
      text = std::move(next);
    }
    if (text.find('%', 1) != std::string::npos) text = xQELURLDecode(text);
    return text;
  }

  void OrderDialog(TxQELApplicationConnection& c, TLocalObject& r) {
    c.Set_xQELHTMLTransformer("QEL3WebAddToBasket\\xQELOrderDialog.sxt");
    // A part the catalogue does not hold gets no dialog that could add it.
    if (!xqel::catalog::PartInCatalogueOrSaySo(*this, c, r.Parts.front().PartNo)) {
      WriteEchoUnits(c, r, "");
      return;
    }
    int error = 0;
    std::string separators;
    QEL3ProfileUtils::GetProfileValues(this, error, "sysDecimalSeparator@;@;sysThousandSeparator", "", "@;@;",
                                       separators);
    auto sep = xqel::Split(separators, "@;@;");
    sep.resize(2);
    // A pair the settings page would refuse reads as the language's.
    if (!NumberMarksAccepted(sep[1], sep[0])) {
      const TNumberMarks marks = LanguageNumberMarks(c.Get_xQELLanguage());
      sep = {marks.Decimal, marks.Thousand};
    }
    const std::string& decimal = sep[0];

    std::string joined;
    for (const auto& p : r.Parts) joined += p.PartNo + ";";
    auto texts = xqel::Split(QEL3DBPartStringsV1_GetPartText(this, "Type;PackingUnit", joined), ";");
    auto unitTexts = xqel::Split(QEL3DBPartStringsV1_GetPartText(this, "UnitTxt", joined), ";");
    // Part numbers compare as the catalogue declares them (COLLATE NOCASE):
    // a part number typed in lower case finds its texts.
    for (auto& p : r.Parts) {
      for (std::size_t i = 0; i < texts.size(); ++i)
        if (xqel::IEquals(texts[i], p.PartNo)) {
          p.Type = JListItem(texts, i + 1);
          p.PackingUnit = JListItem(texts, i + 2);
          break;
        }
      for (std::size_t i = 0; i < unitTexts.size(); ++i)
        if (xqel::IEquals(unitTexts[i], p.PartNo)) {
          p.PackingUnitTxt = JListItem(unitTexts, i + 1);
          break;
        }
    }

    for (const auto& p : r.Parts) {
      c.XML_Write_ApplicationTagStart("Part", true);
      const bool xhub =
          xqel::AsciiUpper(QEL3DBPartInfoV1_GetPartThemes(this, p.PartNo)).find("XHUB-") != std::string::npos;
      if (!xhub) {
        c.XML_Write_ApplicationAttribute("ConfType", "");
      } else {
        TXItemInfo info;
        QEL3DatXItemV1_GetInfo(this, p.PartNo, false, info);
        bool converted = false;
        std::string unitText;
        double value = 0;
        ConvertFeatureUnit(this, "MM", info.Unit, converted, unitText, value, xQELStrToExtendedS(p.Stroke, 0));
        c.XML_Write_ApplicationAttribute("XItemMin", info.MinValue);
        c.XML_Write_ApplicationAttribute("XItemMax", info.MaxValue);
        c.XML_Write_ApplicationAttribute("XItemStep", info.StepValue);
        c.XML_Write_ApplicationAttribute("XItemText", info.Text);
        c.XML_Write_ApplicationAttribute("XItemUnit", info.Unit);
        c.XML_Write_ApplicationAttribute("XItemUnitString", unitText);
        c.XML_Write_ApplicationAttribute("ValidStrokes", info.ValidStrokes);
        c.XML_Write_ApplicationAttribute("DialogType", info.DialogType);
        if (!p.Stroke.empty()) {
          c.XML_Write_ApplicationAttribute("DefaultXStroke", p.Stroke);
        } else {
          c.XML_Write_ApplicationAttribute("PartConfType", "xHUB");
          // With no mark of the user's own the language's stands in, so that "2.5" never loses its point.
          c.XML_Write_ApplicationAttribute(
              "DefaultXStroke", JStringReplaceW(info.MinValue, ".", ShownDecimalMark(decimal, c.Get_xQELLanguage())));
        }
      }
      const std::pair<const char*, const std::string*> attributes[] = {{"PartNo", &p.PartNo},
                                                                       {"Stroke", &p.Stroke},
                                                                       {"IDCode1", &p.IDCODE1},
                                                                       {"IDCode2", &p.IDCODE2},
                                                                       {"Theme", &p.PartTheme},
                                                                       {"CADInfo", &p.CADInfo},
                                                                       {"ConfiguratorType", &p.ConfiguratorType},
                                                                       {"Type", &p.Type},
                                                                       {"PackingUnit", &p.PackingUnit},
                                                                       {"PackingUnitTxt", &p.PackingUnitTxt}};
      for (const auto& [n, v] : attributes) c.XML_Write_ApplicationAttribute(n, *v);
      c.XML_Write_ApplicationAttribute("DefaultAmmount", !p.Amount.empty() ? p.Amount : p.PackingUnit);
      c.XML_Write_ApplicationTagStop();
    }

    const std::pair<const char*, std::string rPartData::*> lists[] = {
        {"PartNoList", &rPartData::PartNo},
        {"StrokeList", &rPartData::Stroke},
        {"IDCODE1List", &rPartData::IDCODE1},
        {"IDCODE2List", &rPartData::IDCODE2},
        {"PartThemeList", &rPartData::PartTheme},
        {"CADInfoList", &rPartData::CADInfo},
        {"ConfiguratorTypeList", &rPartData::ConfiguratorType}};
    for (const auto& [name, field] : lists) {
      std::string text;
      for (const auto& p : r.Parts) text += DecodedListValue(p.*field) + ";";
      WriteList(c, name, text);
    }
    std::string amounts;
    for (const auto& p : r.Parts) amounts += p.Amount;
    WriteList(c, "AmountList", amounts);

    c.XML_Write_ApplicationUnitWStr("sysDecimalSeparator", sep[0]);
    c.XML_Write_ApplicationUnitWStr("sysThousandSeparator", sep[1]);
    WriteEchoUnits(c, r, "");
  }

  static void WriteList(TxQELApplicationConnection& c, const char* name, const std::string& value) {
    c.XML_Write_ApplicationTagStart("Lists", true);
    c.XML_Write_ApplicationAttribute("Name", name);
    c.XML_Write_ApplicationAttribute("Value", value);
    c.XML_Write_ApplicationTagStop();
  }

  // ---- online posting -------------------------------------------------------------------------

  void Enrich(TxQELApplicationConnection& c, TLocalObject& r) {
    std::string partNos, amounts;
    for (const auto& p : r.Parts) {
      partNos += p.PartNo + kListSeparator;
      amounts += p.Amount + kListSeparator;
    }
    TxQELApplicationConnection call(&c);
    call.Set_xQELSender(kServiceName);
    call.Set_xQELReceiver("QEL3DatShopLightV1");
    call.Set_xQELAction(0);
    call.XML_Write_ApplicationUnitWStr("PartNoList", partNos);
    call.XML_Write_ApplicationUnitWStr("AmountList", amounts);
    call.XML_Write_ApplicationUnitWStr("ListSeparator", kListSeparator);
    call.XML_Execute();
    xqel::xml::Node app = call.InputApplicationNode();
    if (!app) return;
    xqel::xml::Node document = app.FirstChildElement();
    if (!document || document.Name() != "xQELDocument") document = app.Child("xQELDocument");
    if (!document) return;
    xqel::xml::Node positions = document.Child("BASKETPOSITION");
    xqel::xml::Node configurations = document.Child("BASKET_CFGS");
    auto byPart = [](const xqel::xml::Node& list, const std::string& partNo) {
      if (list)
        for (const auto& item : list.Children("item"))
          if (auto m = item.Child("MATNR"); m && m.HasAttr("Value") && m.Attr("Value") == partNo) return item;
      return xqel::xml::Node();
    };
    auto take = [](const xqel::xml::Node& item, const char* name, std::string& into) {
      if (auto n = item.Child(name); n && n.HasAttr("Value")) into = n.Attr("Value");
    };
    for (auto& p : r.Parts) {
      if (auto item = byPart(positions, p.PartNo)) {
        take(item, "SHORT_TEXT", p.SHORT_TEXT);
        take(item, "MENGE_D", p.Amount);
        take(item, "MEINH_ISO", p.PackingUnit);
        take(item, "XQELCAD_DISP", p.XQELCAD_DISP);
        take(item, "CONFIGTYPE", p.CONFIGTYPE);
        take(item, "CONFIGTYPESAP", p.CONFIGTYPESAP);
        take(item, "SAPXUNIT", p.SAPXUNIT);
        take(item, "XQELDETAIL_DISP", p.XQELDETAIL_DISP);
      }
      if (auto item = byPart(configurations, p.PartNo)) {
        take(item, "VLQ_MINHUB", p.VLQ_MINHUB);
        take(item, "VLQ_MAXHUB", p.VLQ_MAXHUB);
        take(item, "VLQ_STEPSIZEHUB", p.VLQ_STEPSIZEHUB);
        take(item, "VLQ_UNITHUB", p.VLQ_UNITHUB);
      }
    }
  }

  // The local basket's rule for quantities, kept before anything goes to the
  // platform: false (nothing changed) when one is beyond the bound.
  bool TakePlatformQuantities(TLocalObject& r, TQuantitiesTaken& taken) {
    // The quantity is judged as it will be posted: read with the user's marks
    // (a German "1,5" m), with its three decimals (0.0004 m is no length).
    std::string thousand, decimal;
    xqel::UserNumberMarks(*this, thousand, decimal);
    std::vector<std::string> given;
    for (auto& p : r.Parts) {
      given.push_back(p.Amount);
      p.Amount = PostedQuantity(p.Amount, thousand, decimal);
    }
    std::vector<std::string> withFraction;
    for (const auto& p : r.Parts) {
      if (CheckPlatformQuantity(p.Amount, true) == TPlatformQuantity::TooLarge) return false;
      if (HasFraction(p.Amount)) withFraction.push_back(p.PartNo);
    }
    // Only a fraction asks whether its part is sold by length.
    const auto units = withFraction.empty() ? std::map<std::string, std::string>()
                                            : QEL3DBPartStringsV1_GetQuantityUnits(this, withFraction);
    for (std::size_t i = 0; i < r.Parts.size(); ++i) {
      rPartData& p = r.Parts[i];
      auto unit = units.find(p.PartNo);
      if (CheckPlatformQuantity(p.Amount, unit != units.end() && IsLengthUnit(unit->second)) ==
          TPlatformQuantity::Taken)
        continue;
      taken.push_back({p.PartNo, given[i]});
      p.Amount = "1";
    }
    return true;
  }
  bool IsLengthUnit(const std::string& unitText) {
    bool converted = false;
    std::string siUnit, text;
    double value = 0;
    return !unitText.empty() && FeatureUnitTextToSI(this, unitText, true, converted, siUnit, text, value, 1) &&
           xqel::IEquals(siUnit, "M");
  }

  // True when the platform took the positions or may hold them
  // (onlineTaken_: it answered that it took them).
  bool OnlinePosting(TxQELApplicationConnection& c, TLocalObject& r) {
    onlineTaken_ = false;
    const TxQELFile& settings = DataModule().xQELFile;
    std::string cadUsage;
    QEL3DatPortInfoV1_GetCADUsageAndRole(this, &c, cadUsage, r.UserRole);
    TQuantitiesTaken quantities;
    if (!TakePlatformQuantities(r, quantities)) {
      c.XML_Write_ApplicationUnitWStr("Result", "~ErrorBasket");
      QEL3Utils::WriteMsgToUser(c, "icon_attention", "", kRefusedQuantityTooLarge);
      messageKeys_ += std::string(";") + kRefusedQuantityTooLarge;
      return false;
    }
    if (!TakeCataloguesCodes(c, r)) {
      c.XML_Write_ApplicationUnitWStr("Result", "~ErrorBasket");
      return false;
    }
    const std::string requestingSystem = PriceServerRequestValue(settings);
    Enrich(c, r);

    auto root = vlq::addToVlqBasketV3::NewVLQ_Service();
    auto language = PlatformLanguage(settings, r.Language);
    if (!language) {
      xQELDS("QEL3WebAddToBasket: Error: No language attributes found for language\"" + r.Language + "\"", 3);
      return false;
    }
    auto request = root.Get_Request();
    request.Set_Function("addToVlqBasket");
    auto identification = request.Get_IDENTIFICATION();
    identification.Set_VLQ_USER(r.PortalUserId);
    identification.Set_REQ_SYS_ID(requestingSystem);
    identification.Set_LANGUAGE(*language);
    identification.Set_SESSIONID(r.ContextId);
    std::string currentNode, stroke;
    for (std::size_t i = 0; i < r.Parts.size(); ++i) {
      rPartData& p = r.Parts[i];
      const std::string number = std::to_string((i + 1) * 100);
      auto item = request.Get_BASKETPOSITION().Add();
      item.Set_ITM_NUMBER(number);
      item.Set_MATNR(PadWithZeros(p.PartNo, 18));
      item.Set_MENGE_D(p.Amount);
      item.Set_MEINH_ISO(p.PackingUnit);
      item.Set_PRICE(p.Price);
      item.Set_CURRENCY_ISO(p.CurrencyISO);
      item.Set_SHORT_TEXT(p.SHORT_TEXT);
      item.Set_XQELDETAIL_DISP(p.XQELDETAIL_DISP);
      item.Set_XQELCAD_DISP(p.XQELCAD_DISP);
      item.Set_CONFIGTYPESAP(p.CONFIGTYPESAP);
      item.Set_CONFIGTYPE(p.CONFIGTYPE);
      currentNode += p.PartNo + "|" + p.Amount + "|" + p.IDCODE1 + "|" + p.IDCODE2 + "!";
      if (!p.IDCODE1.empty()) {
        // (The catalogue's type of a part that is not configurable holds its stroke field as a number.)
        if (!p.Stroke.empty() && (HasOpenStrokeSlot(p.IDCODE1) || !GetStrokeFromPartType(p.IDCODE1, stroke).empty())) {
          std::string withStroke;
          InsertStrokeIntoPartType(p.IDCODE1, p.Stroke, withStroke);
          p.IDCODE1 = withStroke;
        }
        item.Set_ICODE1(p.IDCODE1);
      }
      if (!p.IDCODE2.empty()) item.Set_ICODE2(p.IDCODE2);
      WriteConfigurations(request, p, number);
    }
    request.Set_COUNT_ITEMS(std::to_string(r.Parts.size()));
    const std::string xml = root.SaveToXML();

    const TBasketServer server = BasketServerV2(settings);
    const TPostTimeouts timeouts = PostTimeouts(settings);
    std::string body, contentType;
    long status = 0;
    // Sent again only while it surely did not arrive (no connection was made),
    // and only while another try fits the whole wait: after a time-out or a
    // lost answer the platform may hold it, and a second post would add twice.
    enum class TFailure { None, NotSent, Redirects, TimedOut, BrokenOff };
    TFailure failure = TFailure::None;
    const std::int64_t first = xqel::GetClock().TickMs();
    int attempt = 0;
    for (attempt = 1; attempt <= 3; ++attempt) {
      if (attempt > 1) xQELDS("WebAddToBasket: Previous POST failed, starting attempt " + std::to_string(attempt));
      const std::int64_t start = xqel::GetClock().TickMs();
      bool again = false;
      try {
        TPostAnswer answer = PostMessage(timeouts, {server.ServerURL, xml, server.Username, server.Password, {}});
        status = answer.Status;
        body = std::move(answer.Body);
        contentType = std::move(answer.ContentType);
        failure = TFailure::None;
        if (status == 200) {
          LogWebServiceOK(kServiceName, "AddToBasket", xqel::GetClock().TickMs() - start);
          break;
        }
        throw EHTTPStatus(status);
      } catch (const std::exception& e) {
        LogWebServiceError(kServiceName, "AddToBasket", xqel::GetClock().TickMs() - start, &e);
        xQELDS("WebAddToBasket exception while tranferring data to basket via POST method, attempt " +
                   std::to_string(attempt),
               3);
        xQELDS(ErrorClassName(e) + ": " + e.what(), 3);
        xQELDS("BasketServer: " + server.ServerURL, 3);
        xQELDS("XML: " + xml, 3);
        if (dynamic_cast<const EHTTPStatus*>(&e) == nullptr) {
          status = 0;
          failure = dynamic_cast<const ENotSent*>(&e)            ? TFailure::NotSent
                    : dynamic_cast<const ETooManyRedirects*>(&e) ? TFailure::Redirects
                    : dynamic_cast<const ETimedOut*>(&e)         ? TFailure::TimedOut
                                                                 : TFailure::BrokenOff;
        }
        again = failure == TFailure::NotSent &&
                xqel::GetClock().TickMs() - first + timeouts.ConnectMs <= timeouts.WholeMs();
      }
      if (!again) break;
    }
    if (attempt > 3) {
      attempt = 3;
      xQELDS("WebAddToBasket: POST still caused exception after " + std::to_string(attempt) + " attempts", 3);
    }

    // What became of the add. Only a plain refusal (items of TYPE "E" alone,
    // a SOAP fault alone, a status that took nothing) and a post that never
    // went out are surely not held; every other answer may be, and says that
    // its result is unknown, with the platform's words where it gave any.
    const char* result = "~ErrorBasket";
    bool held = false, taken = false;
    std::string items;
    std::vector<std::string> words;
    if (status == 0) {
      held = failure != TFailure::NotSent;
      result = failure == TFailure::Redirects  ? "~ErrorBasketRedirects"
               : failure == TFailure::TimedOut ? "~ErrorBasketUnknown"
               : held                          ? "~ErrorBasketBrokenOff"
                                               : "~ErrorBasket";
    } else {
      if (status == 200 && attempt > 1)
        xQELDS("WebAddToBasket: POST attempt " + std::to_string(attempt) + " succeeded");
      std::optional<TAddAnswer> read;
      try {
        read = ReadAddToBasketAnswer(body, contentType);
      } catch (const std::exception& e) {
        // The platform answered, but not in its language (a plain-text error,
        // a web server's page): it may hold the positions or not.
        xQELDS(std::string("WebAddToBasket: ") + e.what(), 3);
      }
      if (read) {
        items = read->Items;
        words = read->Words;
      }
      if (status == 200 && read && !r.ContextCookieFound && !r.ContextFromAnswer && !read->ContextId.empty()) {
        // An empty id would stand for the customer's context for ever after.
        r.ContextId = read->ContextId;
        r.ContextFromAnswer = true;
        if (!KeepContextId(*this, r.PortalUserId, read->ContextId))
          xQELDS("WebAddToBasket: the platform's context id cannot be kept for the user", 3);
      }
      // A redirect not followed or a client error (a login refused among
      // them) is an answer the platform gave without taking the message; a
      // server error (5xx) may come after it took the positions.
      const bool refused = (read && read->Outcome == TAddOutcome::Refused) || (status >= 300 && status < 500);
      // Refused in part: the platform's failed add, whose rest it may hold.
      const bool partly = !refused && read && read->Outcome == TAddOutcome::PartlyRefused;
      held = !refused;
      if (refused || partly) result = "~ErrorBasket";
      else if (status != 200) result = "~ErrorBasketStatus";
      else if (!read) result = "~ErrorBasketUnreadable";
      else if (read->Outcome == TAddOutcome::Added) result = "~ProductWereAddedToTheBasket", taken = true;
      else result = "~ErrorBasketUndecided";
      if (partly) {
        QEL3Utils::WriteMsgToUser(c, "icon_attention", "", kPartlyRefusedKey);
        messageKeys_ += std::string(";") + kPartlyRefusedKey;
      }
    }
    c.XML_Write_ApplicationUnitWStr("Result", result);
    for (const auto& word : words) QEL3Utils::WriteMsgToUser(c, "icon_attention", "", "", word);
    c.XML_Write_ApplicationUnitWStr("Items", items);
    c.XML_Write_ApplicationUnitWStr("CurrentNode", currentNode);
    WriteQuantitiesTaken(c, quantities);
    // The platform answered that it took them: the add is done; an add it
    // may hold (held, not taken) is one whose result is unknown.
    onlineTaken_ = taken;
    return held;
  }

  // The codes and strokes the platform gets keep the local basket's rules: a
  // part that is not configurable is coded by the catalogue's type with the
  // stroke read; a stroke given is read with the user's marks and counts only
  // within the part's limits, on its step or in its list, and is posted as
  // the value it fits. False, with the reason in the local roads' words and
  // nothing posted, when a stroke given does not count.
  bool TakeCataloguesCodes(TxQELApplicationConnection& c, TLocalObject& r) {
    std::string thousand, decimal;
    xqel::UserNumberMarks(*this, thousand, decimal);
    std::string refused;
    for (rPartData& p : r.Parts) {
      const std::string themes = "-" + xqel::AsciiUpper(QEL3DBPartInfoV1_GetPartThemes(this, p.PartNo + ";"));
      const bool face = themes.find("-FACE-") != std::string::npos, xhub = themes.find("-XHUB-") != std::string::npos;
      const bool configurable = face || themes.find("-CON-") != std::string::npos;
      const std::string type = JGetNthItemW(QEL3DBPartStringsV1_GetPartText(this, "Type;PackingUnit", p.PartNo), 1, ";");
      const bool ownCode = !configurable && !JIsWhiteW(type);
      if (xhub && !face && JIsWhiteW(p.Stroke)) {
        // A code of the part names its stroke (any configured code; the part's own type otherwise).
        if (ownCode)
          p.Stroke = xqel::StrokeNamedBy(p.IDCODE1, type);
        else
          GetStrokeFromPartType(p.IDCODE1, p.Stroke);
      }
      if (ownCode) {
        p.IDCODE1 = xhub ? type : std::string();
        p.IDCODE2.clear();
      }
      if (!xhub || face || JIsWhiteW(p.Stroke)) continue;
      TXItemInfo info;
      QEL3DatXItemV1_GetInfo(this, p.PartNo, false, info);
      const xqel::TStrokeReading stroke = xqel::ReadStroke(p.Stroke, xqel::StrokeLimitsOf(info), thousand, decimal);
      if (stroke.Fit == xqel::TStrokeFit::Fits) {
        p.Stroke = stroke.Text;
        continue;
      }
      if (refused.empty())
        refused = xqel::catalog::TranslateKeys(*this, "~CADInvalidXStroke", "PROGRAM", c.Get_xQELLanguage())[0];
      refused += " (" + p.PartNo + ": " + xqel::Trim(p.Stroke) + ")";
    }
    if (!refused.empty()) QEL3Utils::WriteMsgToUser(c, "icon_attention", "", "", refused);
    return refused.empty();
  }

  void WriteQuantitiesTaken(TxQELApplicationConnection& c, const TQuantitiesTaken& quantities) {
    // A quantity that was no whole number above 0 went in as 1: the user is told.
    if (!quantities.empty())
      QEL3Utils::WriteMsgToUser(c, "icon_attention", "", "", QuantitiesTakenMessage(this, quantities));
  }


  void WriteConfigurations(const vlq::addToVlqBasketV3::TXMLRequestType& request, const rPartData& p,
                           const std::string& number) {
    auto add = [&](const std::string& name, bool writeName = true) {
      auto item = request.Get_BASKET_CFGS().Add();
      item.Set_ITEM_NO(number);
      if (writeName) item.Set_ATNAM(name);
      return item;
    };
    auto comma = [](const std::string& v) { return JStringReplaceW(v, ".", ","); };
    if (!p.Stroke.empty()) {
      if (!p.VLQ_UNITHUB.empty()) {
        auto item = add(p.SAPXUNIT, !JIsWhiteW(xqel::AsciiUpper(p.SAPXUNIT)));
        if (JIsWhiteW(item.Get_ATNAM()))
          xQELDS("QEL3WebAddToBasket: the stroke unit " + p.VLQ_UNITHUB +
                     " has no stroke characteristic here; the code has to be extended for it",
                 3);
        item.Set_ATWRT(comma(p.Stroke));
      } else {
        add("HUB").Set_ATWRT(comma(p.Stroke));
      }
    }
    if (!p.VLQ_MINHUB.empty()) add("VLQ_MINHUB").Set_ATWRT(comma(p.VLQ_MINHUB));
    if (!p.VLQ_MAXHUB.empty()) add("VLQ_MAXHUB").Set_ATWRT(comma(p.VLQ_MAXHUB));
    if (!p.VLQ_STEPSIZEHUB.empty()) add("VLQ_STEPSIZEHUB").Set_ATWRT(comma(p.VLQ_STEPSIZEHUB));
    if (!p.VLQ_UNITHUB.empty()) add("VLQ_UNITHUB").Set_ATWRT(p.VLQ_UNITHUB);
    if (!p.CADInfo.empty())
      for (const auto& [name, value] : SplitCADInfo(p.CADInfo)) add(name).Set_ATWRT(value);
  }

  // The keys of the messages written, each after a ";", for the page's texts.
  std::string messageKeys_;
  bool onlineTaken_ = false;
};

}  // namespace

void QEL3WebAddToBasket_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebAddToBasketService>(kServiceName, request, answer);
}
