/*
 * Answers a web request with the rows of one basket and the address for adding to it. The access
 * check on the requested ShopID decides whether rows are fetched from QEL3DBShopV1 at all. The
 * rows are written as ShopList, then walked to build two lists that drive a second query to
 * QEL3DBPartXLengthV1, whose result goes out as xItemList.
 */
#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "shop/web/ShopWeb.h"
#include "shop/web/ShopWebParts.h"
#include "support/ShopClients.h"

namespace {

class TQEL3WebShopExportOnlineV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebShopExportOnlineV1DataModule() : TxQELCustomDataModule("QEL3WebShopExportOnlineV1") {
    xQELAdministration.ApplicationName = "QEL3WebShopExportOnlineV1";
    xQELAdministration.ServiceType = stWebService;
  }
};

class TQEL3WebShopExportOnlineV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebShopExportOnlineV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    const std::string requested = c.XML_Read_ApplicationUnitWStr("ShopID");
    // Only a basket the caller may see is handed over; any other id lists nothing.
    const std::string shopId =
        QEL3DatShopV1_AccessAllowed(this, requested, Get_xQELSessionID()) ? requested : std::string();
    const std::string shopType = c.XML_Read_ApplicationUnitWStr("shopType", "VLQ");

    TxQELDataSet rows;
    rows.xQELDBService = "QEL3DBShopV1";
    rows.MasterConnection = &c;
    rows.xQELAdditionalXMLOnGetData = [&shopId](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("SubType", "GetShop");
      call.XML_Write_ApplicationUnitWStr("ShopID", shopId);
      call.XML_Write_ApplicationUnitWStr("OrderByField", "");
      call.XML_Write_ApplicationUnitWStr("OrderByDirection", "");
    };
    // With an empty id the data set stays closed, so no GetShop call is made, yet ShopList is
    // still written.
    if (!shopId.empty()) rows.Open();
    xqel::shop::WriteDataSet(c, "ShopList", rows, true, true);

    std::string partNos, partTypes;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      // Both lists grow together, so the nth part number belongs to the nth type. An empty ID1
      // still adds its semicolon: parts A and B with types "" and "T" give "A;B;" and ";T;".
      if (rows.FieldByName("XItem").AsString().empty()) continue;
      partNos += rows.FieldByName("PartNo").AsString() + ";";
      partTypes += rows.FieldByName("ID1").AsString() + ";";
    }
    // A row that counts adds at least a semicolon, so an empty list means no row had an XItem, and
    // xItemList is then left out of the answer.
    if (!partNos.empty()) {
      TxQELDataSet strokes;
      strokes.xQELDBService = "QEL3DBPartXLengthV1";
      strokes.MasterConnection = &c;
      strokes.xQELAdditionalXMLOnGetData = [&](TxQELApplicationConnection& call) {
        call.XML_Write_ApplicationUnitWStr("PartNoList", partNos);
        call.XML_Write_ApplicationUnitWStr("PartTypeList", partTypes);
      };
      strokes.Open();
      xqel::shop::WriteDataSet(c, "xItemList", strokes, true, true);
    }
    TxQELFile& settings = DataModule().xQELFile;
    // Only the exact text "OLQ" selects the first address; other values, and the default "VLQ",
    // get the second.
    c.XML_Write_ApplicationUnitWStr("VlqAddToBasketURL", shopType == "OLQ"
                                                             ? settings.ReadSimple("VlqAddToOlqBasketURL")
                                                             : settings.ReadSimple("VlqAddToBasketURL"));
  }
};

}  // namespace

void QEL3WebShopExportOnlineV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebShopExportOnlineV1Service>("QEL3WebShopExportOnlineV1", request, answer);
}
