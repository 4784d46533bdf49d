#include "windows/order/OrderDialogService.h"

#include "framework/Service.h"
#include "framework/Text.h"
#include "support/CatalogClients.h"
#include "support/ProfileAccess.h"
#include "windows/grid/WindowHelpers.h"
#include "windows/order/FavouriteStatus.h"
#include "framework/Data.h"

namespace {

using namespace xqel::windows;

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
  std::vector<TFavouriteRow> LoadFavourites(TxQELApplicationConnection& c) {
    std::vector<TFavouriteRow> rows;
    TxQELDataSet ds;
    ds.xQELDBService = "QEL3DBFavoritesV1";
    ds.MasterConnection = &c;
    ds.xQELAdditionalXMLOnGetData = [](TxQELApplicationConnection& call) {
      call.XML_Write_ApplicationUnitWStr("WantedOperation", "giveFavTable");
    };
    try {
      ds.Open();
    } catch (const std::exception&) {
      return rows;
    }
    for (ds.First(); !ds.Eof(); ds.Next())
      rows.push_back({ds.FieldByName("PARTNO_").AsString(), ds.FieldByName("CUSTNO_").AsString(),
                      ds.FieldByName("ID1_").AsString(), ds.FieldByName("ID2_").AsString(),
                      ds.FieldByName("REMARK_").AsString()});
    return rows;
  }

  void Execute(TxQELApplicationConnection& c) override {
    bool cad = c.XML_Read_ApplicationUnitBoolean(kUnit2D3D, false);
    bool favourites = c.XML_Read_ApplicationUnitBoolean("AddToFavorites", false);
    bool showDialog = c.XML_Read_ApplicationUnitBoolean("ShowDialog", false);
    if (showDialog) throw ExQELError(501, "The order dialog window is not available in this program");
    std::string partNo = c.XML_Read_ApplicationUnitWStr("PartNo");
    std::string type = c.XML_Read_ApplicationUnitWStr("Type");
    bool configurable = c.XML_Read_ApplicationUnitBoolean("IsConfigurable", false);
    bool withQuantity = c.XML_Read_ApplicationUnitBoolean("WithQuantity", false);
    bool withRemarks = c.XML_Read_ApplicationUnitBoolean("WithRemarks", false);
    std::string withCustNo = c.XML_Read_ApplicationUnitWStr("WithCustNo");

    std::string quantityUnit = QEL3DBPartStringsV1_GetPartText(this, "ME", partNo);
    long long packingUnit = xqel::StrToIntDef(QEL3DBPartStringsV1_GetPartText(this, "PackingUnit", partNo), 1);
    if (packingUnit < 1) packingUnit = 1;
    TXItemInfo xItem;
    bool hasXItem = QEL3DatXItemV1_GetInfo(this, partNo, false, xItem);
    std::string xItemValue = xqel::Trim(c.XML_Read_ApplicationUnitWStr("XItem"));
    if (hasXItem && xItemValue.empty()) xItemValue = xItem.MinValue;

    if (favourites) {
      // The favourite named by the identifier brings its part number and remark.
      std::string custNo = withCustNo == "1" ? c.XML_Read_ApplicationUnitWStr("CustNo") : std::string();
      std::string remarks;
      if (const TFavouriteRow* f = FindFavourite(LoadFavourites(c), custNo)) {
        if (!f->PartNo.empty()) partNo = f->PartNo;
        remarks = f->Remark;
      }
      c.XML_Write_ApplicationUnitWStr("ErrCode", "1");
      c.XML_Write_ApplicationUnitWStr("ID1", configurable ? "" : type);
      c.XML_Write_ApplicationUnitWStr("ID2", "");
      c.XML_Write_ApplicationUnitWStr("PartNo", partNo);
      c.XML_Write_ApplicationUnitWStr("CustNo", custNo);
      c.XML_Write_ApplicationUnitWStr("Remarks", remarks);
      // The check that computes the status runs on the window's OK only.
      c.XML_Write_ApplicationUnitWStr("AddToFavoritesStatus", "");
      return;
    }

    // Accepted without a window: the values as they were set up.
    c.XML_Write_ApplicationUnitWStr("ErrCode", "1");
    std::string id1;  // no configuration ran
    c.XML_Write_ApplicationUnitWStr("ID1", configurable || !id1.empty() ? id1 : type);
    c.XML_Write_ApplicationUnitWStr("ID2", "");
    c.XML_Write_ApplicationUnitWStr("PartNo", partNo);
    c.XML_Write_ApplicationUnitWStr("PackingUnit", std::to_string(packingUnit));
    c.XML_Write_ApplicationUnitWStr("QuantityUnit", quantityUnit);
    if (withQuantity) c.XML_Write_ApplicationUnitWStr("Quantity", c.XML_Read_ApplicationUnitWStr("Quantity"));
    if (hasXItem) {
      c.XML_Write_ApplicationUnitWStr("XItem_Text", xItem.Text);
      c.XML_Write_ApplicationUnitWStr("XItem", JStringReplaceW(xItemValue, " ", ""));
    }
    if (withRemarks) c.XML_Write_ApplicationUnitWStr("Remarks", c.XML_Read_ApplicationUnitWStr("Remarks"));
    if (withCustNo == "1") c.XML_Write_ApplicationUnitWStr("CustNo", c.XML_Read_ApplicationUnitWStr("CustNo"));
    (void)cad;
  }
};

}  // namespace

void xQELLIBUIOrderDialogV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TxQELLIBUIOrderDialogV1Service>("xQELLIBUIOrderDialogV1", request, answer);
}
