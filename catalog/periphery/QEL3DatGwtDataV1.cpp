/*
 * Answers one request with a small group of values chosen by the unit Get. Execute reads all
 * inputs first, runs at most one branch and then echoes the inputs, so that an answer shows which
 * request it belongs to. Most values come from other services and are copied into the answer
 * connection. The price call and Translation catch standard exceptions themselves; one thrown in
 * another branch leaves Execute before the echo is written.
 */
#include "catalog/periphery/QEL3DatGwtDataV1.h"

#include <utility>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "support/CatalogClients.h"
#include "support/PortalInfo.h"
#include "support/Translation.h"

namespace {

class TQEL3DatGwtDataV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatGwtDataV1DataModule() : TxQELCustomDataModule("QEL3DatGwtDataV1") {}
};

// Each name serves twice, as the column read from the row set and as the unit written to the
// answer, so a rename changes both sides.
const char* const kPartStringFields[] = {
    "GroupNormal",           "GroupSpecial",           "GroupNormalTxt",
    "GroupSpecialTxt",       "GroupNormalFontColor",   "GroupNormalBackgroundColor",
    "GroupSpecialFontColor", "GroupSpecialBackgroundColor", "GroupNormalFontColorHL",
    "GroupNormalBackgroundColorHL", "GroupSpecialFontColorHL", "GroupSpecialBackgroundColorHL"};

class TQEL3DatGwtDataV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatGwtDataV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    // The default No matches no branch, so a missing or unknown Get yields only the echoed inputs.
    // The comparisons below ignore case.
    const std::string get = c.XML_Read_ApplicationUnitWStr("Get", "No");
    const std::string partNo = c.XML_Read_ApplicationUnitWStr("PartNo");
    const std::string id1 = c.XML_Read_ApplicationUnitWStr("IDCODE1");
    const std::string id2 = c.XML_Read_ApplicationUnitWStr("IDCODE2");
    const std::string id1List = c.XML_Read_ApplicationUnitWStr("IDCODE1List");
    const std::string id2List = c.XML_Read_ApplicationUnitWStr("IDCODE2List");

    if (xqel::IEquals(get, "Price")) {
      // The code lists, not the single codes, are handed on here; Price sends them under the unit
      // names IDCODE1 and IDCODE2.
      Price(c, partNo, id1List, id2List);
    } else if (xqel::IEquals(get, "CAD")) {
      c.Set_xQELHTMLTransformer("QEL3WebCadenasV2/xQEL.sxt");
      SendXMLTo("QEL3WebCadenasV2", nullptr,
                {{"PartNo", partNo}, {"IDCODE1", id1}, {"IDCODE2", id2}, {"NoConfigureButton", "X"},
                 {"CADDirectlyShowCAD", "X"}},
                &c);
    } else if (xqel::IEquals(get, "Session")) {
      c.XML_Write_ApplicationUnitWStr("Session", c.Get_xQELSessionID());
    } else if (xqel::IEquals(get, "Translation")) {
      Translation(c, c.XML_Read_ApplicationUnitWStr("xml"));
    } else if (xqel::IEquals(get, "UserRole")) {
      UserRole(c);
    } else if (xqel::IEquals(get, "PartStrings")) {
      PartStrings(c, partNo);
      c.XML_Write_ApplicationUnitWStr("Get", get);
    } else if (xqel::IEquals(get, "ProductImage")) {
      // Collects six triples in one string; for part 4711 it starts with
      // PartNo;4711;PIC;PartNo;4711;SI0; and goes on in the same way.
      std::string blobs;
      for (const char* theme : {"PIC", "SI0", "SI1", "SIG", "SYM", "TRB"})
        blobs += "PartNo;" + partNo + ";" + theme + ";";
      // The blob server answers on a connection of its own; its data set is copied into this answer.
      TxQELApplicationConnection pictures;
      // The name PicturesBlob must be the same in this call and in the node path. If the call
      // reports false or the node is missing, the answer simply carries no picture set.
      if (QEL3BlobServerV1_GetBlobFileNamesDataSet(this, blobs, true, ";", "/", pictures, "PicturesBlob"))
        if (auto ds = pictures.XML_Read_ApplicationDOMNode("xQELDataset[@Name='PicturesBlob']"))
          c.XML_Write_ApplicationXMLNode(ds);
      c.XML_Write_ApplicationUnitWStr("Get", get);
    }

    c.XML_Write_ApplicationUnitWStr("PartNo", partNo);
    c.XML_Write_ApplicationUnitWStr("IDCODE1", id1);
    c.XML_Write_ApplicationUnitWStr("IDCODE2", id2);
    c.XML_Write_ApplicationUnitWStr("IDCODE1List", id1List);
    c.XML_Write_ApplicationUnitWStr("IDCODE2List", id2List);
    c.XML_Write_ApplicationUnitWStr("Get", get);
  }

 private:
  void Price(TxQELApplicationConnection& c, const std::string& partNo, const std::string& id1,
             const std::string& id2) {
    std::string cadUsage, role;
    QEL3DatPortInfoV1_GetCADUsageAndRole(this, &c, cadUsage, role);
    // Other roles get no price units at all, not even PriceError, so a missing PriceError is not
    // the same as false.
    if (!xqel::IEquals(role, "ShopUser")) return;
    std::string priceError = "false", price, currency, pricePer;
    // A standard exception from the price service ends as PriceError true and does not break the
    // whole answer; values not read by then keep their empty start.
    try {
      TxQELApplicationConnection call(&c);
      call.Set_xQELSender(ServiceName());
      call.Set_xQELReceiver("QEL3DatGetPriceV2");
      call.XML_Write_ApplicationUnitWStr("PartNo", partNo);
      call.XML_Write_ApplicationUnitWStr("IDCODE1", id1);
      call.XML_Write_ApplicationUnitWStr("IDCODE2", id2);
      call.XML_Execute();
      // A "~" marks a price that is not there.
      std::string yourPrice = call.XML_Read_ApplicationUnitWStr("YourPrice", "~");
      currency = call.XML_Read_ApplicationUnitWStr("Currency");
      pricePer = call.XML_Read_ApplicationUnitWStr("PricePer");
      // A reply of 12.50 gives PriceError false and Price as a blank followed by 12.50. A missing
      // YourPrice takes the default tilde, which gives PriceError true and leaves Price as a
      // single blank. Currency and PricePer were read before this test, so they are passed on even
      // without a price.
      if (yourPrice.find('~') == std::string::npos)
        price = yourPrice;
      else
        priceError = "true";
    } catch (const std::exception&) {
      priceError = "true";
    }
    c.XML_Write_ApplicationUnitWStr("PriceError", priceError);
    c.XML_Write_ApplicationUnitWStr("Price", " " + price);
    c.XML_Write_ApplicationUnitWStr("PriceCurrency", currency);
    c.XML_Write_ApplicationUnitWStr("PricePer", pricePer);
  }

  // Keys are translated per theme; within a theme the keys stand in reverse
  // document order, and the theme of the last key comes last.
  void Translation(TxQELApplicationConnection& c, const std::string& xml) {
    if (xml.empty()) return;
    try {
      auto doc = xqel::xml::Parse(xml);
      if (!doc) throw std::runtime_error("not well-formed");
      auto root = xqel::xml::Root(doc.get());
      if (!root || root.Name() != "KEYS") throw std::runtime_error("no KEYS");
      std::vector<std::pair<std::string, std::string>> pairs;
      // A key that lacks its group or tilde element is not dropped; the missing part counts as an
      // empty string.
      for (const auto& key : root.Children("key")) {
        auto group = key.Child("group");
        auto tilde = key.Child("tilde");
        pairs.emplace_back(group ? group.Text() : std::string(), tilde ? tilde.Text() : std::string());
      }
      std::vector<std::pair<std::string, std::string>> batches;  // theme, keys
      while (!pairs.empty()) {
        // Copied and not referenced, because the pair it comes from is erased in the loop below.
        // That pair matches its own group, so each pass shrinks the list and the outer loop ends.
        const std::string group = pairs.back().first;
        std::string keys;
        // Going downwards keeps the lower indexes valid after an erase. Keys 1, 2, 3 with themes
        // A, B, A give the batch 3;1; for A and then 2; for B; the loop after this one writes B
        // before A.
        for (std::size_t i = pairs.size(); i-- > 0;) {
          if (!xqel::IEquals(pairs[i].first, group)) continue;
          keys += pairs[i].second + ";";
          pairs.erase(pairs.begin() + static_cast<std::ptrdiff_t>(i));
        }
        batches.emplace_back(group, keys);
      }
      // The theme taken last stands first in the answer.
      for (auto it = batches.rbegin(); it != batches.rend(); ++it)
        QEL3Utils::WriteTranslationsWithSeparator(this, c, it->second, ';', it->first, c.Get_xQELLanguage());
    } catch (const std::exception&) {
      // Themes written before the exception stay in the answer, and Execute goes on to the echo.
      xQELDS("xml parser error", 0);
    }
  }

  void UserRole(TxQELApplicationConnection& c) {
    std::string cadUsage, portalUserId, role, locale, customerNo, mapUser, priceRequest, deliveryRequest;
    QEL3DatPortInfoV1_GetUserInfo(this, &c, cadUsage, portalUserId, role, locale, customerNo, mapUser, priceRequest,
                                  deliveryRequest);
    c.XML_Write_ApplicationUnitWStr("UserRole", role);
    c.XML_Write_ApplicationUnitWStr("AllowPriceRequest", priceRequest);
    c.XML_Write_ApplicationUnitWStr("UserLocale", locale);
    c.XML_Write_ApplicationUnitWStr("Country", c.Get_xQELCountry());
    // Keeps the first two characters, so en-US becomes en; a shorter code stays whole.
    c.XML_Write_ApplicationUnitWStr("Language", c.Get_xQELLanguage().substr(0, 2));
    c.XML_Write_ApplicationUnitWStr("CustomerNo", customerNo);
    c.XML_Write_ApplicationUnitWStr("AllowPriceRequest", priceRequest);
    c.XML_Write_ApplicationUnitWStr("AllowDeliveryDateRequest", deliveryRequest);
  }

  void PartStrings(TxQELApplicationConnection& c, const std::string& partNo) {
    TxQELDataSet rows;
    rows.xQELDBService = "QEL3DBPartStringsV1";
    rows.MasterConnection = &c;
    // The hook adds the part number to the data request, so it must be set before Open. It holds
    // partNo by reference, which outlives the local row set.
    rows.xQELAdditionalXMLOnGetData = [&partNo](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("PartNoList", partNo);
    };
    rows.Open();
    // Without rows none of the group units appears in the answer.
    for (rows.First(); !rows.Eof(); rows.Next())
      for (const char* field : kPartStringFields)
        c.XML_Write_ApplicationUnitWStr(field, rows.FieldByName(field).AsString());
  }
};

}  // namespace

void QEL3DatGwtDataV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatGwtDataV1Service>("QEL3DatGwtDataV1", request, answer);
}
