// Typed clients of the basket, configuration, price, delivery and
// configurator-bridge services: one routine per command, named after the
// receiving service and the command. Each turns its arguments into a request,
// runs the service by name through the framework and reads the answer into
// typed results. The calling service comes first; without it nothing is sent
// and the results stay cleared. An unanswered call (the service is not there,
// or it answered an error) leaves the results cleared as well.
//
// Booleans go out as "-1"/"0"; Boolean answers that are no Boolean raise
// xqel::EConvertError. Prices are 64-bit integers in minor units.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TxQELService;
class TxQELApplicationConnection;

using TxQELStringList = std::vector<std::string>;

// The largest quantity of a basket position, local or on the shop platform:
// the price and delivery services count quantities in 32 bits.
inline constexpr long long kMaxBasketQuantity = 2147483647;

// ---- basket service QEL3DatShopV1 -------------------------------------------
// The commands that change baskets answer the text key of a refusal, empty
// when carried out: the basket or list too long, a quantity too large, or a
// change that failed and kept nothing (support/SaveFailure.h). Those that
// answer something else give the key through refused, when asked for.

bool QEL3DatShopV1_ShopNameExist(TxQELService* service, const std::string& ShopName, const std::string& ShopSessionID);
// Sends the names as 'A';'B'.
bool QEL3DatShopV1_ShopNamesExist(TxQELService* service, const TxQELStringList& ShopNames,
                                  const std::string& ShopSessionID);
std::string QEL3DatShopV1_ShopIDFromShopName(TxQELService* service, const std::string& ShopName,
                                             const std::string& ShopSessionID);
std::string QEL3DatShopV1_ShopNameFromShopID(TxQELService* service, const std::string& ShopID);
std::string QEL3DatShopV1_GetTitle(TxQELService* service, const std::string& ShopID, const std::string& ShopName);
bool QEL3DatShopV1_AccessAllowed(TxQELService* service, const std::string& ShopID, const std::string& ShopSessionID);
std::string QEL3DatShopV1_ActualizePrices(TxQELService* service, const std::string& ShopID);
std::string QEL3DatShopV1_ActualizePriceAndCustPartNos(TxQELService* service, const std::string& ShopID);
std::string QEL3DatShopV1_ActualizeAfterConfigure(TxQELService* service, const std::string& ShopID,
                                           const std::string& InternalPosition, const std::string& ActualizeType,
                                           const std::string& ActualizePartNo, const std::string& ActualizeInfo1,
                                           const std::string& ActualizeInfo2, const std::string& CADInfo,
                                           const std::string& ConfiguratorType, bool AddWithPriceDeliveryInfo);
std::string QEL3DatShopV1_ActualizeRemark(TxQELService* service, const std::string& ShopID,
                                   const std::string& InternalPosition, const std::string& Remark);
std::string QEL3DatShopV1_ActualShopSetShopID(TxQELService* service, const std::string& ShopID);
std::string QEL3DatShopV1_ConsolidateSameItems(TxQELService* service);
std::string QEL3DatShopV1_ActualShopGetShopID(TxQELService* service, std::string* refused = nullptr);
std::string QEL3DatShopV1_ActualShopGetShopIDMultipleSessions(TxQELService* service, std::string* refused = nullptr);
std::string QEL3DatShopV1_GetPriceUnit(TxQELService* service);
std::string QEL3DatShopV1_GetQuantityUnit(TxQELService* service, const std::string& PartNo);
// True when the call was answered; DataSource holds the answer.
bool QEL3DatShopV1_GetDataSource(TxQELService* service, std::string& DataSource);
std::string QEL3DatShopV1_ShopGetNumberOfPartNos(TxQELService* service, const std::string& ShopID);
std::string QEL3DatShopV1_ActualShopAddPartNos(TxQELService* service, const std::string& PartNos,
                                               bool AddWithPriceDeliveryInfo, std::string* refused = nullptr);
// A quantity the store took as 1 because the text given was no whole number
// above 0: the part and the text.
struct TQuantityTaken {
  std::string PartNo, Given;
};
using TQuantitiesTaken = std::vector<TQuantityTaken>;
// The QuantityTaken elements of a store answer, appended to the list.
void ReadQuantitiesTaken(const TxQELApplicationConnection& answer, TQuantitiesTaken& taken);
// The user's message about such quantities, in the session's language;
// empty when there is none.
std::string QuantitiesTakenMessage(TxQELService* service, const TQuantitiesTaken& taken);

// Brings the basket's prices and delivery dates up to the caller's user and
// price settings and today, when they are not already (cheap when they are);
// answers whether the caller's session may access the basket.
bool QEL3DatShopV1_ActualizePricesIfOutdated(TxQELService* service, const std::string& ShopID);

// Taken (when given) receives the quantities taken as 1. Positions: the list
// holds four items per position (InternalPosition, PartNo, Quantity, CustNo),
// each position sent as an element.
std::string QEL3DatShopV1_ActualizePositions(TxQELService* service, const TxQELStringList& Positions,
                                      const std::string& ShopID, const std::string& ShopSessionID,
                                      bool AddWithPriceDeliveryInfo, TQuantitiesTaken* Taken = nullptr);
// One position's change: a value left out is kept as the position holds it
// when the store writes it (a page loaded before another page changed the
// position sends only what its user changed).
struct TPositionChange {
  std::string InternalPosition;
  std::optional<std::string> PartNo, Quantity, CustNo;
};
std::string QEL3DatShopV1_ActualizePositions(TxQELService* service, const std::vector<TPositionChange>& Changes,
                                             const std::string& ShopID, const std::string& ShopSessionID,
                                             bool AddWithPriceDeliveryInfo, TQuantitiesTaken* Taken = nullptr);
std::string QEL3DatShopV1_ActualizeCustNo(TxQELService* service, const std::string& ShopSessionID,
                                   const std::string& PartNo, const std::string& CustNo);
// Thirteen items per part: PartNo, Quantity, CustNo, Type, ID1, ID2, XItem,
// ShopName, ShopID, CADInfo, ConfiguratorType, Remark, ExternalPos.
std::string QEL3DatShopV1_AddPartNos(TxQELService* service, const TxQELStringList& PartNos,
                              const std::string& ShopSessionID, bool AddWithPriceDeliveryInfo,
                              TQuantitiesTaken* Taken = nullptr);
// Twelve items per part: PartNo, Quantity, QuantityUnit, CustNo, ID1, ID2,
// Designation, PricePerUnitList, PricePerUnitUser, PriceTotalList,
// PriceTotalUser, LPK.
std::string QEL3DatShopV1_PastePartNos(TxQELService* service, const TxQELStringList& PartNos, const std::string& ShopID,
                                bool AddWithPriceDeliveryInfo, TQuantitiesTaken* Taken = nullptr);
// The answer's ErrCode (-1 when not answered or without a service); ShopID
// takes the answer's ShopID only when ErrCode is 0.
int QEL3DatShopV1_StoreShopID(TxQELService* service, const std::string& ShopSessionID, std::string& ShopID,
                              const std::string& ShopName, std::string* refused = nullptr);
// The same with delTempShop "false" (a copy under a new name).
int QEL3DatShopV1_StoreShopIDKeepTemp(TxQELService* service, const std::string& ShopID, const std::string& ShopName,
                                      const std::string& ShopSessionID, std::string* refused = nullptr);
std::string QEL3DatShopV1_DeletePosition(TxQELService* service, const std::string& ShopID,
                                  const std::string& InternalPosition);
std::string QEL3DatShopV1_DeletePositions(TxQELService* service, const std::string& ShopID,
                                   const std::string& InternalPositions);
std::string QEL3DatShopV1_ShopCopyPosition(TxQELService* service, const std::string& ShopID,
                                    const std::string& InternalPosition);
std::string QEL3DatShopV1_DeleteAllPositions(TxQELService* service, const std::string& ShopID);
std::string QEL3DatShopV1_DeleteShop(TxQELService* service, const std::string& ShopName, const std::string& ShopSessionID);
std::string QEL3DatShopV1_DeleteShopID(TxQELService* service, const std::string& ShopID);
std::string QEL3DatShopV1_DeleteShopsFromUser(TxQELService* service, const std::string& ShopUserID);
std::string QEL3DatShopV1_GetOwnerName(TxQELService* service, const std::string& ShopID);
std::string QEL3DatShopV1_SetOwnerName(TxQELService* service, const std::string& ShopID, const std::string& OwnerName);
void QEL3DatShopV1_InternalPositionGetInfo(TxQELService* service, const std::string& ShopID,
                                           const std::string& InternalPosition, std::string& PartNo,
                                           std::string& Type, std::string& ID1, std::string& ID2,
                                           bool& HasConfOption, bool& ConfigurationComplete, std::string& XItem,
                                           bool& HasXItem, std::string& CADInfo, std::string& ConfiguratorType);
// Offline from the basket service, online from the favourites database service.
std::string QEL3DatShopV1_GetCustomerNo(TxQELService* service, const std::string& PartNo, const std::string& ID1,
                                        const std::string& ID2);
// PartNo goes out as a list and comes back replaced by the answer's list,
// with the parallel lists CustNo, ID1 and ID2.
void QEL3DatShopV1_GetPartNoCustNoRelation(TxQELService* service, TxQELStringList& PartNo, TxQELStringList& CustNo,
                                           TxQELStringList& ID1, TxQELStringList& ID2);
// CustNoList goes out and comes back replaced by the answer's CustNo list,
// with the parallel lists PartNo, ID1 and ID2.
void QEL3DatShopV1_GetCustNoPartNoRelation(TxQELService* service, TxQELStringList& CustNoList,
                                           TxQELStringList& PartNo, TxQELStringList& ID1, TxQELStringList& ID2);

// ---- configuration, price, delivery and configurator bridge ---------------
bool QEL3DatShopConfigurationV1_ConfigurationComplete(TxQELService* service, const std::string& PartNo,
                                                      const std::string& ID1, const std::string& ID2);
// ConfigurationComplete and CADInfo go out and, when answered, come back.
void QEL3DatShopPricingV1_PriceGetInfo(TxQELService* service, const std::string& PartNo, int Quantity,
                                       const std::string& ID1, const std::string& ID2, bool HasConfOption,
                                       bool& ConfigurationComplete, const std::string& XItem, bool HasXItem,
                                       std::string& CADInfo, const std::string& LPK, std::int64_t& PricePerUnitList,
                                       std::int64_t& PricePerUnitUser, std::int64_t& PriceTotalList,
                                       std::int64_t& PriceTotalUser, std::string& PriceUnit);
void QEL3DatShopPricingV1_PriceGetInfoListOnly(TxQELService* service, const std::string& PartNo, int Quantity,
                                               const std::string& ID1, const std::string& ID2, bool HasConfOption,
                                               bool& ConfigurationComplete, const std::string& XItem, bool HasXItem,
                                               const std::string& LPK, std::int64_t& PricePerUnitList,
                                               std::int64_t& PriceTotalList, std::string& PriceUnit,
                                               std::string& CADInfo);
// One PriceItem element per part from the eight parallel lists; the answer's
// PriceItem elements, in order, append to the six output lists (an attribute
// the answer lacks appends an empty text, so the lists stay parallel).
void QEL3DatShopPricingV1_PriceGetInfoMultiple(
    TxQELService* service, const TxQELStringList& PartNo, const TxQELStringList& Quantity, const TxQELStringList& ID1,
    const TxQELStringList& ID2, const TxQELStringList& HasConfOption, const TxQELStringList& ConfigurationComplete,
    const TxQELStringList& XItem, const TxQELStringList& HasXItem, TxQELStringList& PricePerUnitList,
    TxQELStringList& PricePerUnitUser, TxQELStringList& PriceTotalList, TxQELStringList& PriceTotalUser,
    TxQELStringList& PriceUnit, TxQELStringList& CADInfo);
void QEL3DatShopDeliveryV1_DeliveryGetInfo(TxQELService* service, const std::string& PartNo, int Quantity,
                                           const std::string& ID1, const std::string& ID2, bool HasConfOption,
                                           bool ConfigurationComplete, const std::string& XItem, bool HasXItem,
                                           std::string& DeliveryDateWanted, int& DeliveryShippingWanted);
void QEL3DatShopDeliveryV1_DeliveryGetInfoMultiple(
    TxQELService* service, const TxQELStringList& PartNo, const TxQELStringList& Quantity, const TxQELStringList& ID1,
    const TxQELStringList& ID2, const TxQELStringList& HasConfOption, const TxQELStringList& ConfigurationComplete,
    const TxQELStringList& XItem, const TxQELStringList& HasXItem, TxQELStringList& DeliveryDateWanted,
    TxQELStringList& DeliveryShippingWanted);
// The sales organisation and price switch of configured products, asked with
// the given connection (the service's own when none) as master. Answers
// default to "" and "T".
void QEL3DatFaceV1_GetVKOrg(TxQELService* service, const TxQELApplicationConnection* connection, std::string& VKOrg,
                            std::string& WithoutPrices);
