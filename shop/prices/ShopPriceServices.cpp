/*
 * Works out list and user prices for shop positions from the user price table, and answers
 * delivery questions with a fixed rule. For prices, Execute picks the operation, reads one item or
 * several, and hands each to Price, which calls Lookup for the raw amount and scales it to integer
 * minor units. Lookup may change the item's completeness flag and the CAD text, so both are
 * written only after Price returns. Non-positive amounts serve as status codes and are passed on
 * unscaled.
 */
#include "shop/prices/ShopPriceServices.h"

#include <cmath>
#include <cstdint>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/CatalogClients.h"
#include "support/CatalogSession.h"
#include "support/PriceMasks.h"
#include "support/ShopClients.h"
#include "support/TextHelpers.h"
#include "support/UserPrices.h"
#include "shop/store/QEL3DatShopV1.h"

namespace {

using xqel::Trim;

// The position data both services read.
struct TItem {
  std::string partNo, id1, id2, xItem;
  long long quantity = 0;
  bool hasConfOption = false, configurationComplete = false, hasXItem = false;
};

// Lenient reading: absent numbers become 0 and absent flags false, in contrast to ReadItem, which
// rejects an incomplete element.
TItem ReadUnits(const TxQELApplicationConnection& c) {
  TItem i;
  i.partNo = c.XML_Read_ApplicationUnitWStr("PartNo");
  i.quantity = c.XML_Read_ApplicationUnitInt("Quantity", 0);
  i.id1 = c.XML_Read_ApplicationUnitWStr("ID1");
  i.id2 = c.XML_Read_ApplicationUnitWStr("ID2");
  i.hasConfOption = c.XML_Read_ApplicationUnitBoolean("HasConfOption", false);
  i.configurationComplete = c.XML_Read_ApplicationUnitBoolean("ConfigurationComplete", false);
  i.xItem = c.XML_Read_ApplicationUnitWStr("XItem");
  i.hasXItem = c.XML_Read_ApplicationUnitBoolean("HasXItem", false);
  return i;
}

// An item element: every attribute must be there, the quantity an integer.
TItem ReadItem(const xqel::xml::Node& e) {
  for (const char* a : {"PartNo", "Quantity", "ID1", "ID2", "HasConfOption", "ConfigurationComplete", "XItem",
                        "HasXItem"})
    if (!e.HasAttr(a)) throw ExQELError(400, std::string("item without the attribute ") + a);
  TItem i;
  i.partNo = e.Attr("PartNo");
  i.quantity = xqel::StrToIntStrict(Trim(e.Attr("Quantity")));
  i.id1 = e.Attr("ID1");
  i.id2 = e.Attr("ID2");
  i.hasConfOption = xqel::StrToBoolStrict(e.Attr("HasConfOption"));
  i.configurationComplete = xqel::StrToBoolStrict(e.Attr("ConfigurationComplete"));
  i.xItem = e.Attr("XItem");
  i.hasXItem = xqel::StrToBoolStrict(e.Attr("HasXItem"));
  return i;
}

// A decimal comma is refused outright: "12.5" passes, while "12,5" and blank text do not.
bool IsPointNumber(const std::string& text) {
  std::string t = Trim(text);
  double d = 0;
  return !t.empty() && t.find(',') == std::string::npos && xQELTryStrToExtendedS(t, d);
}

// Ties go to the even neighbour under the default floating-point rounding mode: 2.5 becomes 2 and
// 3.5 becomes 4.
std::int64_t RoundHalfEven(long double v) { return static_cast<std::int64_t>(std::nearbyint(v)); }

class TQEL3DatShopPricingV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatShopPricingV1DataModule() : TxQELCustomDataModule("QEL3DatShopPricingV1") {
    xQELAdministration.ApplicationName = "QEL3DatShopPricingV1";
  }
  // The connection is declared before the data set, which receives its address. The alias given
  // here is replaced in Price before the table is opened.
  TxQELDataConnection xQELDataConnection_Pricing{"QEL3UserPrices"};
  TxQELDataSetDirect DS_U_PROPR{&xQELDataConnection_Pricing, "U_PROPR"};
};

class TQEL3DatShopPricingV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatShopPricingV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    // An operation that matches none of the names below leaves the answer without any units from
    // this service.
    std::string op = c.XML_Read_ApplicationUnitWStr("WantedOperation");
    if (op == "PriceGetInfo") {
      TItem item = ReadUnits(c);
      std::string cad = c.XML_Read_ApplicationUnitWStr("CADInfo");
      TPrices p = Price(item, cad, false);
      c.XML_Write_ApplicationUnitInt("PricePerUnitList", p.values[0]);
      c.XML_Write_ApplicationUnitInt("PricePerUnitUser", p.values[1]);
      c.XML_Write_ApplicationUnitInt("PriceTotalList", p.values[2]);
      c.XML_Write_ApplicationUnitInt("PriceTotalUser", p.values[3]);
      c.XML_Write_ApplicationUnitWStr("PriceUnit", p.unit);
      c.XML_Write_ApplicationUnitWStr("QuantityUnit", p.quantityUnit);
      c.XML_Write_ApplicationUnitWStr("CADInfo", cad);
      c.XML_Write_ApplicationUnitBoolean("ConfigurationComplete", item.configurationComplete);
    } else if (op == "PriceGetInfoListOnly") {
      TItem item = ReadUnits(c);
      std::string cad = c.XML_Read_ApplicationUnitWStr("CADInfo");
      TPrices p = Price(item, cad, true);
      c.XML_Write_ApplicationUnitInt("PricePerUnitList", p.values[0]);
      c.XML_Write_ApplicationUnitInt("PriceTotalList", p.values[2]);
      c.XML_Write_ApplicationUnitWStr("PriceUnit", p.unit);
      // Completeness is reported only for items with a configuration option, whereas PriceGetInfo
      // always reports it.
      if (item.hasConfOption) c.XML_Write_ApplicationUnitBoolean("ConfigurationComplete", item.configurationComplete);
      c.XML_Write_ApplicationUnitWStr("CADInfo", cad);
    } else if (op == "PriceGetInfoMultiple") {
      std::string startCad = c.XML_Read_ApplicationUnitWStr("CADInfo");
      std::vector<TItem> items;
      // All items are read before the first is priced, so a malformed element raises its error
      // before any PriceItem is written.
      for (const auto& e : c.XML_Read_ApplicationDOMNodes("PriceItem")) items.push_back(ReadItem(e));
      for (auto& item : items) {
        // Each item starts from the request's CAD text, because Lookup may overwrite it and one
        // item's value must not reach the next.
        std::string cad = startCad;
        TPrices p = Price(item, cad, false);
        c.XML_Write_ApplicationTagStart("PriceItem", true);
        c.XML_Write_ApplicationAttribute("PricePerUnitList", std::to_string(p.values[0]));
        c.XML_Write_ApplicationAttribute("PricePerUnitUser", std::to_string(p.values[1]));
        c.XML_Write_ApplicationAttribute("PriceTotalList", std::to_string(p.values[2]));
        c.XML_Write_ApplicationAttribute("PriceTotalUser", std::to_string(p.values[3]));
        c.XML_Write_ApplicationAttribute("PriceUnit", p.unit);
        c.XML_Write_ApplicationAttribute("CADInfo", cad);
        c.XML_Write_ApplicationTagStop();
      }
    }
  }

 private:
  struct TPrices {
    // Order: list price per unit, user price per unit, list total, user total. Even indexes are
    // list values, and the status loop in Price relies on that.
    std::int64_t values[4] = {0, 0, 0, 0};
    std::string unit, quantityUnit;
  };

  TQEL3DatShopPricingV1DataModule& DM() { return DataModuleAs<TQEL3DatShopPricingV1DataModule>(); }

  TPrices Price(TItem& item, std::string& cad, bool listOnly) {
    TPrices p;
    if (listOnly) p.values[0] = p.values[2] = kNoPrice;
    // An X item without a usable length, or an unfinished configuration, returns before any
    // database access. The values are then 0 for a full request and kNoPrice for a list-only one,
    // with empty units.
    if ((item.hasXItem && !IsPointNumber(item.xItem)) || (item.hasConfOption && !item.configurationComplete))
      return p;
    std::string profile = xqel::catalog::ProfileValues(
        *this, "shpPriceFormat;shpPriceUnit;shpPriceAlias;shpPriceAliasModifier",
        "---.---,--;EUR;QEL3UserPrices;QEL3UserPrices_2K.mdb-->QEL3UserPrices_2K.mdb", ";");
    std::string mask = JGetNthItemW(profile, 1, ";");
    if (listOnly) {
      p.unit = JGetNthItemW(profile, 2, ";");
    } else {
      p.unit = QEL3DatShopV1_GetPriceUnit(this);
      p.quantityUnit = QEL3DatShopV1_GetQuantityUnit(this, item.partNo);
    }
    // The alias has to be set before Lookup, which opens the table through this connection.
    DM().xQELDataConnection_Pricing.xQELAlias = xqel::shop::ConfiguredPriceAlias(
        JGetNthItemW(profile, 3, ";"), JGetNthItemW(profile, 4, ";"), "QEL3UserPrices");
    long double price = Lookup(item, cad);
    long double factor = PriceFormatFactor(mask);
    if (price > 0) {
      long double q = static_cast<long double>(item.quantity);
      long double total = q * price;
      // The guard avoids dividing by a quantity of 0. In that case the user price per unit becomes
      // 0, while the list price per unit keeps its value.
      long double perUnit = item.quantity > 0 ? total / q : total;
      p.values[0] = RoundHalfEven(price * factor);
      // The total is scaled from the unrounded price. With price 0.125, quantity 3 and a factor of
      // 100, the unit price is 12.5, rounded to 12, but the total is 37.5, rounded to 38 and not
      // 36.
      p.values[2] = RoundHalfEven(total * factor);
      if (!listOnly) {
        p.values[1] = RoundHalfEven(perUnit * factor);
        p.values[3] = RoundHalfEven(total * factor);
      }
    } else {
      std::int64_t r = RoundHalfEven(price);
      // Only the two known codes and 0 may leave here; any other negative amount is turned into
      // kReplacedPrice.
      if (r != kNoPrice && r != kReplacedPrice && r != 0) r = kReplacedPrice;
      // In list-only mode the odd indexes, which hold user values, are left untouched.
      for (int i = 0; i < 4; ++i)
        if (!listOnly || i % 2 == 0) p.values[i] = r;
    }
    return p;
  }

  long double Lookup(TItem& item, std::string& cad) {
    // A part without a row in the table keeps this code, which GetPriceV2 shows as a price on
    // request.
    long double price = kReplacedPrice;
    auto& rows = DM().DS_U_PROPR.Open("SELECT VK_, XVK_ FROM U_PROPR WHERE PARTNO_=:p1", {item.partNo});
    rows.First();
    if (!rows.Eof()) {
      xqel::TUserPriceColumns columns("QEL3DatShopPricingV1");
      price = columns.Value(rows.FieldByName("VK_"));
      long double perLength = columns.Value(rows.FieldByName("XVK_"));
      // Negative amounts are codes, so no length surcharge may be added to them.
      if (item.hasXItem && price >= 0) {
        std::string text = JStringReplaceW(item.xItem, ",", ".");
        double length = 0;
        if (!xQELTryStrToExtendedS(Trim(text), length))
          xQELDS("QEL3DatShopPricingV1: (XItem-)Price is not an floating point!  (" + text + ")");
        TXStrokeInfo stroke;
        QEL3DBPartXLengthV1_GetXStroke(this, item.partNo, item.id1, stroke);
        // The length price counts per metre, and any unit other than "M" is divided by 1000. A
        // base of 20 and a length price of 80 give 60 both for 500 in such a unit and for 0.5 in
        // "M".
        price += xqel::AsciiUpper(stroke.PartXStrokeUnit) == "M" ? perLength * length : perLength * length / 1000;
      }
    }
    if (item.hasConfOption) {
      // The called service may ask this one for a price in turn, but it sends no HasConfOption, so
      // that inner request does not come back to this branch and the calls end.
      TxQELApplicationConnection call(&DM().xQELApplicationConnection);
      call.Set_xQELSender(ServiceName());
      call.Set_xQELReceiver("QEL3DatGetPriceV2");
      call.XML_Write_ApplicationUnitWStr("PartNo", item.partNo);
      call.XML_Write_ApplicationUnitWStr("IDCODE1", item.id1);
      call.XML_Write_ApplicationUnitWStr("IDCODE2", item.id2);
      // If the call fails, the table price and the item's completeness flag stay as they were.
      if (call.XML_Execute()) {
        std::string yourPrice = call.XML_Read_ApplicationUnitWStr("YourPrice");
        try {
          item.configurationComplete =
              xqel::StrToBoolStrict(call.XML_Read_Text("PriceInfos/PriceInfo/@ConfigurationComplete"));
          double v = 0;
          std::string text = JStringReplaceW(call.XML_Read_Text("PriceInfos/PriceInfo/@YourPrice"), ",", ".");
          if (xQELTryStrToExtendedS(Trim(text), v)) {
            // The configured price replaces the table price, including any length part. An answer
            // of "-1" is a valid number as well and reaches Price as a negative amount.
            price = v;
          } else {
            xQELDS("QEL3DatShopPricingV1: (Face-)Price is not an floating point!  (" + yourPrice + ")");
          }
        } catch (const std::exception&) {
          xQELDS("QEL3DatShopPricingV1: (Face-)Price is not an floating point! (" + yourPrice + ")");
        }
        if (call.XML_Read_ApplicationUnitExists("CADInfo")) cad = call.XML_Read_ApplicationUnitWStr("CADInfo");
      }
    }
    return price;
  }
};

// The delivery rule: three days after today, shipping kind 2.
class TQEL3DatShopDeliveryV1Service : public TxQELService {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    std::string op = c.XML_Read_ApplicationUnitWStr("WantedOperation");
    if (op == "DeliveryGetInfo") {
      // The result is dropped because no position data enters the delivery answer.
      ReadUnits(c);
      c.XML_Write_ApplicationUnitWStr("DeliveryDateWanted", xqel::shop::TodayText(3));
      c.XML_Write_ApplicationUnitInt("DeliveryShippingWanted", 2);
    } else if (op == "DeliveryGetInfoMultiple") {
      auto nodes = c.XML_Read_ApplicationDOMNodes("DeliveryItem");
      // Called only for its checks: a missing attribute raises an error before the first
      // DeliveryItem is written.
      for (const auto& e : nodes) ReadItem(e);
      // The date is taken once, so all items carry the same day even if midnight passes during the
      // loop.
      std::string date = xqel::shop::TodayText(3);
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        c.XML_Write_ApplicationTagStart("DeliveryItem", true);
        c.XML_Write_ApplicationAttribute("DeliveryDateWanted", date);
        c.XML_Write_ApplicationAttribute("DeliveryShippingWanted", "2");
        c.XML_Write_ApplicationTagStop();
      }
    }
  }
};

}  // namespace

void QEL3DatShopPricingV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatShopPricingV1Service>("QEL3DatShopPricingV1", request, answer);
}
void QEL3DatShopDeliveryV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatShopDeliveryV1Service>("QEL3DatShopDeliveryV1", request, answer);
}
