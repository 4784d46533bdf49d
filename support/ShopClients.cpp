/*
 * Turns each function's arguments into named units, sends them as one request through the caller's
 * service and unpacks the answer. Plain queries go through CallBoolean, CallText or CallMulti and
 * give false, empty or zero when there is no answer. Commands that change a basket build an
 * OwnCall, execute it and return the text key that Refusal finds, empty when the change was
 * carried out. Without a service nothing is sent and the neutral result comes back. No state is
 * kept here between requests, since each one lives in a local object.
 */
#include "support/ShopClients.h"

#include <string_view>
#include <utility>

#include "framework/ApplicationConnection.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "support/SaveFailure.h"
#include "support/TextHelpers.h"
#include "support/Translation.h"

namespace {

// Receivers of the requests. The name picks which service carries out the command, so the same
// command can go to two receivers, as GetCustomerNo does.
constexpr std::string_view kShop = "QEL3DatShopV1";
constexpr std::string_view kConfiguration = "QEL3DatShopConfigurationV1";
constexpr std::string_view kPricing = "QEL3DatShopPricingV1";
constexpr std::string_view kDelivery = "QEL3DatShopDeliveryV1";
constexpr std::string_view kFavorites = "QEL3DBFavoritesV1";
constexpr std::string_view kFace = "QEL3DatFaceV1";
// Name of the unit that carries the command. WithSelector, CallMulti and OwnCall each put it ahead
// of the arguments.
constexpr std::string_view kSelector = "WantedOperation";

std::string B(bool b) { return JBoolToString(b); }

// Takes the units by value, so putting the selector in front changes this copy and not the
// caller's list. {ShopID=7} for GetTitle becomes {WantedOperation=GetTitle, ShopID=7}.
TxQELNameValues WithSelector(std::string_view command, TxQELNameValues units) {
  units.insert(units.begin(), {std::string(kSelector), std::string(command)});
  return units;
}

// One named answer unit; true when the call was answered.
bool CallResult(TxQELService& s, std::string_view receiver, std::string_view command, std::string_view resultName,
                std::string& result, TxQELNameValues units = {}) {
  return s.SendXMLTo_Result(receiver, nullptr, resultName, result, WithSelector(command, std::move(units)));
}

// A Boolean answer unit; false when not answered or without a service.
bool CallBoolean(TxQELService* s, std::string_view receiver, std::string_view command, std::string_view resultName,
                 TxQELNameValues units) {
  // Checked before the service is dereferenced for CallResult. The caller gets the same false for
  // a missing service, an unanswered call and an answer of false, so this form suits only
  // questions where those three may be treated alike.
  if (!s) return false;
  std::string text;
  if (!CallResult(*s, receiver, command, resultName, text, std::move(units))) return false;
  return xqel::StrToBoolStrict(text);
}

// A text answer unit; empty when not answered or without a service.
std::string CallText(TxQELService* s, std::string_view receiver, std::string_view command,
                     std::string_view resultName, TxQELNameValues units = {}) {
  // Whether the call was answered is dropped here. A caller that has to tell an empty value from a
  // failed call needs CallResult itself, as in QEL3DatShopV1_GetDataSource.
  std::string text;
  if (s) CallResult(*s, receiver, command, resultName, text, std::move(units));
  return text;
}

// "Name=Value" lines out; the wanted names of the answer come back as lines.
bool CallMulti(TxQELService& s, std::string_view receiver, std::string_view command, TxQELNameValues units,
               const std::vector<std::string>& wanted, std::vector<std::string>& answer) {
  // The request is written as lines here, not as name and value pairs, so the selector is added by
  // hand as the first line, for example "WantedOperation=PriceGetInfo", and WithSelector is not
  // used.
  std::vector<std::string> lines;
  lines.push_back(std::string(kSelector) + "=" + std::string(command));
  for (auto& [n, v] : units) lines.push_back(n + "=" + v);
  return s.SendXMLTo_MultiResult(receiver, nullptr, "", lines, wanted, answer);
}

// Returns the text after "name=" from the first line that has it. The '=' must follow the name
// directly, so "PartNo" does not match "PartNos=5". Only that first '=' splits, so "CADInfo=a=b"
// gives "a=b". A missing name and an empty value both give an empty string.
std::string LineValue(const std::vector<std::string>& lines, std::string_view name) {
  for (const auto& l : lines) {
    // The size test comes first because it keeps the index name.size() inside the line. A line
    // that is just the name, without '=', fails it and is passed over.
    if (l.size() > name.size() && l.compare(0, name.size(), name) == 0 && l[name.size()] == '=') {
      return l.substr(name.size() + 1);
    }
  }
  return {};
}

// A price that is missing or is not a number becomes 0, so callers cannot tell it from a real
// price of 0.
std::int64_t PriceValue(const std::vector<std::string>& lines, std::string_view name) {
  return xqel::StrToIntDef(LineValue(lines, name), 0);
}

// A request of its own, for answers that are more than named units.
class OwnCall {
 public:
  // Builds the request on the service's own connection, addresses it and writes the command as the
  // first unit. The order of use is fixed: construct, add units and elements, call Execute once,
  // then read the answer from the same object.
  OwnCall(TxQELService& s, std::string_view receiver, std::string_view command)
      : call_(&s.DataModule().xQELApplicationConnection) {
    call_.Set_xQELSender(s.ServiceName());
    call_.Set_xQELReceiver(std::string(receiver));
    call_.Set_xQELAction(0);
    call_.XML_Write_ApplicationUnitWStr(kSelector, command);
  }
  // The two operators hand out the connection itself, for writing what the helpers below do not
  // cover and for reading the answer after Execute.
  TxQELApplicationConnection& operator*() { return call_; }
  TxQELApplicationConnection* operator->() { return &call_; }
  void Unit(std::string_view name, std::string_view value) { call_.XML_Write_ApplicationUnitWStr(name, value); }
  // One element per step of the list, its attributes named by names.
  void Elements(std::string_view element, const std::vector<std::string>& list,
                const std::vector<std::string_view>& names) {
    // The list is flat and names.size() values make one element, so names must not be empty or the
    // loop would not advance. With 13 names, 26 values give two elements; 14 values also give two,
    // the second holding one value and 12 empty attributes.
    for (std::size_t i = 0; i < list.size(); i += names.size()) {
      call_.XML_Write_ApplicationTagStart(element, true);
      for (std::size_t k = 0; k < names.size(); ++k) {
        // Each attribute is written even when the list has run out, so every element carries the
        // full set of names.
        call_.XML_Write_ApplicationAttribute(names[k], i + k < list.size() ? list[i + k] : std::string());
      }
      call_.XML_Write_ApplicationTagStop();
    }
  }
  // One element per part, its attributes taken from parallel lists.
  void ParallelElements(std::string_view element, const std::vector<std::string_view>& names,
                        const std::vector<const TxQELStringList*>& lists) {
    // The first list sets the number of elements. A shorter list is filled up with empty
    // attributes, and values beyond the first list's length are not sent. There must be at least
    // one list, and as many lists as names, because names[k] is paired with lists[k].
    for (std::size_t i = 0; i < lists.front()->size(); ++i) {
      call_.XML_Write_ApplicationTagStart(element, true);
      for (std::size_t k = 0; k < names.size(); ++k) {
        const TxQELStringList& l = *lists[k];
        call_.XML_Write_ApplicationAttribute(names[k], i < l.size() ? l[i] : std::string());
      }
      call_.XML_Write_ApplicationTagStop();
    }
  }
  bool Execute() { return call_.XML_Execute(); }

 private:
  TxQELApplicationConnection call_;
};

// The text key of a store command's refusal, empty when it was carried out: the
// answer's own, or for an answer that is only an error, what the error tells.
std::string Refusal(OwnCall& call, bool answered) {
  // Reads from the answer, so it may be called only after Execute. The "Refused" unit is looked at
  // whatever Execute returned: a reason given by the service wins over the general key, and an
  // answered call can still be a refusal.
  std::string key = call->XML_Read_ApplicationUnitWStr("Refused");
  // An unanswered call without a reason of its own gets one of the two save keys, so a failed
  // change does not come back as an empty key, which would read as success.
  if (key.empty() && !answered) key = QEL3Utils::SaveFailureKey(call->Get_Err());
  return key;
}

// A store command that changes a basket and answers only whether it did.
std::string CallChange(TxQELService* s, std::string_view command, const TxQELNameValues& units) {
  // Without a service no request is made and the key is empty, the same value as for a change
  // carried out. Callers that must know the difference have to check the service themselves.
  if (!s) return {};
  OwnCall call(*s, kShop, command);
  for (const auto& [n, v] : units) call.Unit(n, v);
  const bool answered = call.Execute();
  return Refusal(call, answered);
}

// The units that describe one part to the price and delivery services.
TxQELNameValues PartUnits(const std::string& PartNo, int Quantity, const std::string& ID1, const std::string& ID2,
                          bool HasConfOption, bool ConfigurationComplete, const std::string& XItem, bool HasXItem,
                          const TxQELNameValues& more = {}) {
  // All values travel as text: the quantity in decimal, so 12 becomes "12", and the flags through
  // B. What only one command needs, such as LPK, comes in through more and is added after the
  // eight common units.
  TxQELNameValues units = {{"PartNo", PartNo},
                           {"Quantity", std::to_string(Quantity)},
                           {"ID1", ID1},
                           {"ID2", ID2},
                           {"HasConfOption", B(HasConfOption)},
                           {"ConfigurationComplete", B(ConfigurationComplete)},
                           {"XItem", XItem},
                           {"HasXItem", B(HasXItem)}};
  units.insert(units.end(), more.begin(), more.end());
  return units;
}

// The order is a contract with the two ...Multiple functions: ParallelElements pairs these names
// with the lists by index, so a name moved here needs the same move in both calls.
const std::vector<std::string_view> kPartAttributes = {"PartNo",        "Quantity",
                                                       "ID1",           "ID2",
                                                       "HasConfOption", "ConfigurationComplete",
                                                       "XItem",         "HasXItem"};

// Appends each answer element's attributes to the output lists.
void ReadElements(TxQELApplicationConnection& answer, std::string_view element,
                  const std::vector<std::string_view>& names, const std::vector<TxQELStringList*>& outputs) {
  // Searches at any depth below the answer's current node, in document order. Each element adds
  // exactly one value to every output list, an empty one for a missing attribute, so the lists
  // grow in step and index i means the same part in all of them. Nothing is cleared first.
  for (const auto& node : answer.XML_Read_ApplicationDOMNodes(".//" + std::string(element))) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      std::string name(names[k]);
      // names and outputs are paired by index, so both need the same length and order.
      outputs[k]->push_back(node.HasAttr(name) ? node.Attr(name) : std::string());
    }
  }
}

}  // namespace

// ---- basket service -----------------------------------------------------------

bool QEL3DatShopV1_ShopNameExist(TxQELService* service, const std::string& ShopName,
                                 const std::string& ShopSessionID) {
  return CallBoolean(service, kShop, "ShopNameExist", "ShopNameExist",
                     {{"ShopName", ShopName}, {"ShopSessionID", ShopSessionID}});
}

bool QEL3DatShopV1_ShopNamesExist(TxQELService* service, const TxQELStringList& ShopNames,
                                  const std::string& ShopSessionID) {
  // The names go out as one unit, each in single quotes and joined by semicolons: A and B are sent
  // as 'A';'B'.
  std::vector<std::string> quoted;
  quoted.reserve(ShopNames.size());
  for (const auto& n : ShopNames) quoted.push_back("'" + n + "'");
  return CallBoolean(service, kShop, "ShopNamesExist", "ShopNamesExist",
                     {{"ShopNames", xqel::Join(quoted, ";")}, {"ShopSessionID", ShopSessionID}});
}

std::string QEL3DatShopV1_ShopIDFromShopName(TxQELService* service, const std::string& ShopName,
                                             const std::string& ShopSessionID) {
  return CallText(service, kShop, "ShopIDFromShopName", "ShopID",
                  {{"ShopName", ShopName}, {"ShopSessionID", ShopSessionID}});
}

std::string QEL3DatShopV1_ShopNameFromShopID(TxQELService* service, const std::string& ShopID) {
  return CallText(service, kShop, "ShopNameFromShopID", "ShopName", {{"ShopID", ShopID}});
}

std::string QEL3DatShopV1_GetTitle(TxQELService* service, const std::string& ShopID, const std::string& ShopName) {
  return CallText(service, kShop, "GetTitle", "Title", {{"ShopID", ShopID}, {"ShopName", ShopName}});
}

bool QEL3DatShopV1_AccessAllowed(TxQELService* service, const std::string& ShopID, const std::string& ShopSessionID) {
  return CallBoolean(service, kShop, "AccessAllowed", "AccessAllowed",
                     {{"ShopID", ShopID}, {"ShopSessionID", ShopSessionID}});
}

std::string QEL3DatShopV1_ActualizePrices(TxQELService* service, const std::string& ShopID) {
  return CallChange(service, "ActualizePrices", {{"ShopID", ShopID}});
}

std::string QEL3DatShopV1_ActualizePriceAndCustPartNos(TxQELService* service, const std::string& ShopID) {
  return CallChange(service, "ActualizePriceAndCustPartNos", {{"ShopID", ShopID}});
}

std::string QEL3DatShopV1_ActualizeAfterConfigure(TxQELService* service, const std::string& ShopID,
                                           const std::string& InternalPosition, const std::string& ActualizeType,
                                           const std::string& ActualizePartNo, const std::string& ActualizeInfo1,
                                           const std::string& ActualizeInfo2, const std::string& CADInfo,
                                           const std::string& ConfiguratorType, bool AddWithPriceDeliveryInfo) {
  return CallChange(service, "ActualizeAfterConfigure",
                    {{"ShopID", ShopID},
                     {"InternalPosition", InternalPosition},
                     {"ActualizeType", ActualizeType},
                     {"ActualizePartNo", ActualizePartNo},
                     {"ActualizeInfo1", ActualizeInfo1},
                     {"ActualizeInfo2", ActualizeInfo2},
                     {"CADInfo", CADInfo},
                     {"ConfiguratorType", ConfiguratorType},
                     {"AddWithPriceDeliveryInfo", B(AddWithPriceDeliveryInfo)}});
}

std::string QEL3DatShopV1_ActualizeRemark(TxQELService* service, const std::string& ShopID,
                                          const std::string& InternalPosition, const std::string& Remark) {
  return CallChange(service, "ActualizeRemark",
                    {{"ShopID", ShopID}, {"InternalPosition", InternalPosition}, {"Remark", Remark}});
}

std::string QEL3DatShopV1_ActualShopSetShopID(TxQELService* service, const std::string& ShopID) {
  return CallChange(service, "ActualShopSetShopID", {{"ShopID", ShopID}});
}

// Sends the command alone. No basket id goes with it, so which basket is meant is left to the
// service.
std::string QEL3DatShopV1_ConsolidateSameItems(TxQELService* service) {
  return CallChange(service, "ConsolidateSameItems", {});
}

namespace {
// The current basket (made when there is none), and why it could not be made.
std::string ActualShop(TxQELService* service, std::string_view command, std::string* refused) {
  // The caller's text is cleared before anything else, so a reason from an earlier call cannot be
  // mistaken for one from this call, even when there is no service. Passing null for refused is
  // allowed and skips the reason.
  if (refused) refused->clear();
  if (!service) return {};
  OwnCall call(*service, kShop, command);
  const bool answered = call.Execute();
  if (refused) *refused = Refusal(call, answered);
  // The id is read only from an answered call. An empty result therefore needs a look at refused
  // to learn whether there is a reason to show.
  return answered ? call->XML_Read_ApplicationUnitWStr("ActualShopID") : std::string();
}
}  // namespace

// Shares ActualShop with the MultipleSessions variant below; the two differ only in the command
// sent.
std::string QEL3DatShopV1_ActualShopGetShopID(TxQELService* service, std::string* refused) {
  return ActualShop(service, "ActualShopGetShopID", refused);
}

std::string QEL3DatShopV1_ActualShopGetShopIDMultipleSessions(TxQELService* service, std::string* refused) {
  return ActualShop(service, "ActualShopGetShopIDMultipleSessions", refused);
}

std::string QEL3DatShopV1_GetPriceUnit(TxQELService* service) {
  return CallText(service, kShop, "GetPriceUnit", "PriceUnit");
}

std::string QEL3DatShopV1_GetQuantityUnit(TxQELService* service, const std::string& PartNo) {
  return CallText(service, kShop, "GetQuantityUnit", "QuantityUnit", {{"PartNo", PartNo}});
}

// Returns whether the call was answered and gives the text separately, so an empty data source can
// be told from a failed call. DataSource is cleared first so that an old value does not survive a
// missing service.
bool QEL3DatShopV1_GetDataSource(TxQELService* service, std::string& DataSource) {
  DataSource.clear();
  if (!service) return false;
  return CallResult(*service, kShop, "GetDataSource", "DataSource", DataSource);
}

// The count stays text. An answered count of zero can so be told from the empty string of a call
// that was not answered.
std::string QEL3DatShopV1_ShopGetNumberOfPartNos(TxQELService* service, const std::string& ShopID) {
  return CallText(service, kShop, "ShopGetNumberOfPartNos", "ShopNumberOfPartNos", {{"ShopID", ShopID}});
}

// Adds to the current basket, so no basket id is sent. The part numbers go as one text, passed on
// as given. The result is the count from the answer, as text, and the reason for a refusal comes
// separately in refused, following the same pattern as ActualShop.
std::string QEL3DatShopV1_ActualShopAddPartNos(TxQELService* service, const std::string& PartNos,
                                               bool AddWithPriceDeliveryInfo, std::string* refused) {
  if (refused) refused->clear();
  if (!service) return {};
  OwnCall call(*service, kShop, "ActualShopAddPartNos");
  call.Unit("PartNos", PartNos);
  call.Unit("AddWithPriceDeliveryInfo", B(AddWithPriceDeliveryInfo));
  const bool answered = call.Execute();
  if (refused) *refused = Refusal(call, answered);
  return answered ? call->XML_Read_ApplicationUnitWStr("ActualShopNumberOfPartNos") : std::string();
}

// Appends one entry for each element and leaves earlier entries in place, so one list can gather
// the results of several calls. A caller that wants only the latest has to clear it first.
void ReadQuantitiesTaken(const TxQELApplicationConnection& answer, TQuantitiesTaken& taken) {
  for (const auto& e : answer.XML_Read_ApplicationDOMNodes("QuantityTaken"))
    taken.push_back({e.Attr("PartNo"), e.Attr("Given")});
}

// Builds one sentence from a translated lead text and the parts concerned, for example: lead text,
// then PN1 ("abc"), PN2 ("x"). It is empty when there is nothing to report, so the result can be
// tested directly.
std::string QuantitiesTakenMessage(TxQELService* service, const TQuantitiesTaken& taken) {
  if (!service || taken.empty()) return {};
  // A long list or a long text says no more than its start.
  constexpr std::size_t kShown = 10, kGivenChars = 20;
  std::string text;
  // Fetches the lead text in the service's language. The parts are appended to it below, so this
  // has to come first.
  QEL3Utils::TranslateList(service, "QEL3TranslatorV1", "PROGRAM", "~Shop_QuantityTakenAsOne", ';', ';',
                           service->Get_xQELLanguage(), text);
  for (std::size_t i = 0; i < taken.size() && i < kShown; ++i) {
    const std::string& full = taken[i].Given;
    // end is a byte offset while chars counts characters, since the text is taken as UTF-8. The
    // outer loop steps over a lead byte and the inner one over the continuation bytes, which have
    // the form 10xxxxxx. "é" is C3 A9: two bytes, but one of the 20 characters. Cutting by bytes
    // could split a character and leave invalid text.
    std::size_t end = 0;
    for (std::size_t chars = 0; end < full.size() && chars < kGivenChars; ++chars) {
      ++end;
      while (end < full.size() && (static_cast<unsigned char>(full[end]) & 0xC0) == 0x80) ++end;
    }
    std::string given = full.substr(0, end);
    // The ellipsis is added only when something was cut: 20 characters are shown whole, 21 become
    // the first 20 and the ellipsis.
    if (end < full.size()) given += "\u2026";
    // The first part is set off from the lead text by a space and the later ones by a comma.
    text += (i ? ", " : " ") + taken[i].PartNo + " (\"" + given + "\")";
  }
  // With 12 entries the first 10 are listed and this mark stands for the other two; with exactly
  // 10 it is left out.
  if (taken.size() > kShown) text += ", \u2026";
  return text;
}

// The flag returned is the answer's AccessAllowed unit, not one named after the command. It does
// not tell whether any price was changed.
bool QEL3DatShopV1_ActualizePricesIfOutdated(TxQELService* service, const std::string& ShopID) {
  return CallBoolean(service, kShop, "ActualizePricesIfOutdated", "AccessAllowed", {{"ShopID", ShopID}});
}

// Takes a flat list, four values to a position, and hands it to the overload below as
// TPositionChange entries. Every field is set here, so a missing value is sent as an empty
// attribute, while the overload can leave an attribute out.
std::string QEL3DatShopV1_ActualizePositions(TxQELService* service, const TxQELStringList& Positions,
                                      const std::string& ShopID, const std::string& ShopSessionID,
                                      bool AddWithPriceDeliveryInfo, TQuantitiesTaken* Taken) {
  // Every value of each position, a missing one as empty.
  std::vector<TPositionChange> changes;
  // Guards the reads beyond the end when the list is no multiple of four. Five values give two
  // changes, the second with its first value and three empty ones.
  const auto at = [&](std::size_t i) { return i < Positions.size() ? Positions[i] : std::string(); };
  for (std::size_t i = 0; i < Positions.size(); i += 4)
    changes.push_back({at(i), at(i + 1), at(i + 2), at(i + 3)});
  return QEL3DatShopV1_ActualizePositions(service, changes, ShopID, ShopSessionID, AddWithPriceDeliveryInfo, Taken);
}

std::string QEL3DatShopV1_ActualizePositions(TxQELService* service, const std::vector<TPositionChange>& Changes,
                                             const std::string& ShopID, const std::string& ShopSessionID,
                                             bool AddWithPriceDeliveryInfo, TQuantitiesTaken* Taken) {
  if (!service) return {};
  OwnCall call(*service, kShop, "ActualizePositions");
  call.Unit("ShopID", ShopID);
  call.Unit("ShopSessionID", ShopSessionID);
  call.Unit("AddWithPriceDeliveryInfo", B(AddWithPriceDeliveryInfo));
  // One element for each change, always with its InternalPosition. An empty list still sends the
  // command, with the three units above and no positions.
  for (const TPositionChange& change : Changes) {
    call->XML_Write_ApplicationTagStart("PositionToActualize", true);
    call->XML_Write_ApplicationAttribute("InternalPosition", change.InternalPosition);
    // An unset field writes no attribute at all, which is not the same request as an empty value.
    // Keep the three tests, or a change of only the quantity would also send a part number and a
    // customer number.
    if (change.PartNo) call->XML_Write_ApplicationAttribute("PartNo", *change.PartNo);
    if (change.Quantity) call->XML_Write_ApplicationAttribute("Quantity", *change.Quantity);
    if (change.CustNo) call->XML_Write_ApplicationAttribute("CustNo", *change.CustNo);
    call->XML_Write_ApplicationTagStop();
  }
  const bool answered = call.Execute();
  // A change that failed took no quantity.
  if (Taken && answered) ReadQuantitiesTaken(*call, *Taken);
  // Returned for answered calls too, because an answer may carry a refusal. Taken can then have
  // been added to even though the key is not empty.
  return Refusal(call, answered);
}

// Names the entry by session and part number; no basket id or position is sent.
std::string QEL3DatShopV1_ActualizeCustNo(TxQELService* service, const std::string& ShopSessionID,
                                          const std::string& PartNo, const std::string& CustNo) {
  return CallChange(service, "ActualizeCustNo", {{"ShopSessionID", ShopSessionID}, {"PartNo", PartNo}, {"CustNo", CustNo}});
}

// PartNos is a flat list with 13 values for each part, in the order of the names written below. A
// value left out shifts all that follow into the wrong attribute, so absent ones must be passed as
// empty strings. Only the end of the list is filled up.
std::string QEL3DatShopV1_AddPartNos(TxQELService* service, const TxQELStringList& PartNos,
                              const std::string& ShopSessionID, bool AddWithPriceDeliveryInfo,
                              TQuantitiesTaken* Taken) {
  if (!service) return {};
  OwnCall call(*service, kShop, "AddPartNos");
  call.Unit("ShopSessionID", ShopSessionID);
  call.Unit("AddWithPriceDeliveryInfo", B(AddWithPriceDeliveryInfo));
  call.Elements("PartNoToAdd", PartNos,
                {"PartNo", "Quantity", "CustNo", "Type", "ID1", "ID2", "XItem", "ShopName", "ShopID", "CADInfo",
                 "ConfiguratorType", "Remark", "ExternalPos"});
  const bool answered = call.Execute();
  // A change that failed took no quantity.
  if (Taken && answered) ReadQuantitiesTaken(*call, *Taken);
  return Refusal(call, answered);
}

// Also takes a flat list, but with 12 values for each part and in another order than
// QEL3DatShopV1_AddPartNos: the third value is QuantityUnit here and CustNo there. A list made for
// one function cannot be given to the other. The basket is named by ShopID, not by the session.
std::string QEL3DatShopV1_PastePartNos(TxQELService* service, const TxQELStringList& PartNos, const std::string& ShopID,
                                bool AddWithPriceDeliveryInfo, TQuantitiesTaken* Taken) {
  if (!service) return {};
  OwnCall call(*service, kShop, "PastePartNos");
  call.Unit("ShopID", ShopID);
  call.Unit("AddWithPriceDeliveryInfo", B(AddWithPriceDeliveryInfo));
  call.Elements("PastePartNos", PartNos,
                {"PartNo", "Quantity", "QuantityUnit", "CustNo", "ID1", "ID2", "Designation", "PricePerUnitList",
                 "PricePerUnitUser", "PriceTotalList", "PriceTotalUser", "LPK"});
  const bool answered = call.Execute();
  // A change that failed took no quantity.
  if (Taken && answered) ReadQuantitiesTaken(*call, *Taken);
  return Refusal(call, answered);
}

namespace {

// StoreShopID with the units given; the answer's ErrCode (-1 when not
// answered), the new id when it is 0.
int StoreShop(TxQELService* service, const TxQELNameValues& units, std::string* newId, std::string* refused) {
  // Cleared before the early return, so that the -1 for a missing service does not come with an
  // old reason.
  if (refused) refused->clear();
  if (!service) return -1;
  OwnCall call(*service, kShop, "StoreShopID");
  for (const auto& [n, v] : units) call.Unit(n, v);
  const bool answered = call.Execute();
  if (refused) *refused = Refusal(call, answered);
  // Leaves before ErrCode is converted, since an unanswered call has no code to read. The reason
  // has already been stored in refused by then.
  if (!answered) return -1;
  int errCode = static_cast<int>(xqel::StrToIntStrict(call->XML_Read_ApplicationUnitWStr("ErrCode")));
  // The caller's id is replaced only on code 0. With any other code it keeps its old value and
  // still names the basket it had before. A null newId means the caller does not want the id.
  if (errCode == 0 && newId) *newId = call->XML_Read_ApplicationUnitWStr("ShopID");
  return errCode;
}

}  // namespace

// ShopID is both input and output: the current id is put into the units before the call, and the
// new one overwrites it when the code returned is 0.
int QEL3DatShopV1_StoreShopID(TxQELService* service, const std::string& ShopSessionID, std::string& ShopID,
                              const std::string& ShopName, std::string* refused) {
  return StoreShop(service, {{"ShopSessionID", ShopSessionID}, {"ShopID", ShopID}, {"ShopName", ShopName}}, &ShopID,
                   refused);
}

// Adds the unit delTempShop with the value "false" and passes no place for a new id, so an id in
// the answer is dropped and the caller's ShopID remains as it was.
int QEL3DatShopV1_StoreShopIDKeepTemp(TxQELService* service, const std::string& ShopID, const std::string& ShopName,
                                      const std::string& ShopSessionID, std::string* refused) {
  return StoreShop(
      service, {{"ShopID", ShopID}, {"ShopName", ShopName}, {"ShopSessionID", ShopSessionID}, {"delTempShop", "false"}},
      nullptr, refused);
}

std::string QEL3DatShopV1_DeletePosition(TxQELService* service, const std::string& ShopID,
                                         const std::string& InternalPosition) {
  return CallChange(service, "DeletePosition", {{"ShopID", ShopID}, {"InternalPosition", InternalPosition}});
}

std::string QEL3DatShopV1_DeletePositions(TxQELService* service, const std::string& ShopID,
                                          const std::string& InternalPositions) {
  return CallChange(service, "DeletePositions", {{"ShopID", ShopID}, {"InternalPositions", InternalPositions}});
}

std::string QEL3DatShopV1_ShopCopyPosition(TxQELService* service, const std::string& ShopID,
                                           const std::string& InternalPosition) {
  return CallChange(service, "ShopCopyPosition", {{"ShopID", ShopID}, {"InternalPosition", InternalPosition}});
}

std::string QEL3DatShopV1_DeleteAllPositions(TxQELService* service, const std::string& ShopID) {
  return CallChange(service, "DeleteAllPositions", {{"ShopID", ShopID}});
}

// Names the basket by its name and session; QEL3DatShopV1_DeleteShopID is the form for a known id.
std::string QEL3DatShopV1_DeleteShop(TxQELService* service, const std::string& ShopName,
                                     const std::string& ShopSessionID) {
  return CallChange(service, "DeleteShop", {{"ShopName", ShopName}, {"ShopSessionID", ShopSessionID}});
}

std::string QEL3DatShopV1_DeleteShopID(TxQELService* service, const std::string& ShopID) {
  return CallChange(service, "DeleteShopID", {{"ShopID", ShopID}});
}

std::string QEL3DatShopV1_DeleteShopsFromUser(TxQELService* service, const std::string& ShopUserID) {
  return CallChange(service, "DeleteShopsFromUser", {{"ShopUserID", ShopUserID}});
}

std::string QEL3DatShopV1_GetOwnerName(TxQELService* service, const std::string& ShopID) {
  return CallText(service, kShop, "GetOwnerName", "OwnerName", {{"ShopID", ShopID}});
}

std::string QEL3DatShopV1_SetOwnerName(TxQELService* service, const std::string& ShopID,
                                      const std::string& OwnerName) {
  return CallChange(service, "SetOwnerName", {{"ShopID", ShopID}, {"OwnerName", OwnerName}});
}

void QEL3DatShopV1_InternalPositionGetInfo(TxQELService* service, const std::string& ShopID,
                                           const std::string& InternalPosition, std::string& PartNo,
                                           std::string& Type, std::string& ID1, std::string& ID2,
                                           bool& HasConfOption, bool& ConfigurationComplete, std::string& XItem,
                                           bool& HasXItem, std::string& CADInfo, std::string& ConfiguratorType) {
  // All ten outputs get a neutral value first. The early returns below then leave blanks and
  // false, not data of a position that the caller asked for before.
  PartNo.clear();
  Type.clear();
  ID1.clear();
  ID2.clear();
  HasConfOption = false;
  ConfigurationComplete = false;
  XItem.clear();
  HasXItem = false;
  CADInfo.clear();
  ConfiguratorType.clear();
  if (!service) return;
  std::vector<std::string> a;
  // The names wanted here must be spelled as in the LineValue reads below. A misspelling raises no
  // error: LineValue just gives an empty string.
  if (!CallMulti(*service, kShop, "InternalPositionGetInfo",
                 {{"ShopID", ShopID}, {"InternalPosition", InternalPosition}},
                 {"PartNo", "Type", "ID1", "ID2", "HasConfOption", "ConfigurationComplete", "XItem", "HasXItem",
                  "CADInfo", "ConfiguratorType"},
                 a)) {
    return;
  }
  PartNo = LineValue(a, "PartNo");
  Type = LineValue(a, "Type");
  ID1 = LineValue(a, "ID1");
  ID2 = LineValue(a, "ID2");
  HasConfOption = xqel::StrToBoolStrict(LineValue(a, "HasConfOption"));
  ConfigurationComplete = xqel::StrToBoolStrict(LineValue(a, "ConfigurationComplete"));
  XItem = LineValue(a, "XItem");
  HasXItem = xqel::StrToBoolStrict(LineValue(a, "HasXItem"));
  CADInfo = LineValue(a, "CADInfo");
  ConfiguratorType = LineValue(a, "ConfiguratorType");
}

// Asks a different service depending on the mode, and the two answer in different shapes: offline
// a plain CustNo unit, online a dataset with a CUSTNO_ field. An unanswered call gives an empty
// string in both modes.
std::string QEL3DatShopV1_GetCustomerNo(TxQELService* service, const std::string& PartNo, const std::string& ID1,
                                        const std::string& ID2) {
  if (!service) return {};
  // Online, the customer's own part numbers live with the favourites.
  bool offline = service->xQELRuntimeModus_Offline();
  // The mode is read once and kept, so that the receiver chosen here and the way the answer is
  // read at the end agree.
  OwnCall call(*service, offline ? kShop : kFavorites, "GetCustomerNo");
  call.Unit("PartNo", PartNo);
  call.Unit("ID1", ID1);
  call.Unit("ID2", ID2);
  if (!call.Execute()) return {};
  return offline ? call->XML_Read_ApplicationUnitWStr("CustNo")
                 : call->XML_Read_Text(".//xQELDataset/root/dataroot/aDataSet/CUSTNO_");
}

// PartNo is input and output: the numbers asked for go in, and the list the service answers comes
// back in its place. It may differ in length and order, so a caller must not use its old indexes
// afterwards.
void QEL3DatShopV1_GetPartNoCustNoRelation(TxQELService* service, TxQELStringList& PartNo, TxQELStringList& CustNo,
                                           TxQELStringList& ID1, TxQELStringList& ID2) {
  if (!service) {
    PartNo.clear();
    CustNo.clear();
    ID1.clear();
    ID2.clear();
    return;
  }
  OwnCall call(*service, kShop, "GetPartNoCustNoRelation");
  // Has to come before the clear on the next line, otherwise an empty list would be sent.
  call->XML_Write_ApplicationUnitWStrL("PartNo", PartNo);
  PartNo.clear();
  call.Execute();
  // Read whether answered or not: the four lists stay parallel either way.
  PartNo = call->XML_Read_ApplicationUnitWStrL("PartNo");
  CustNo = call->XML_Read_ApplicationUnitWStrL("CustNo");
  ID1 = call->XML_Read_ApplicationUnitWStrL("ID1");
  ID2 = call->XML_Read_ApplicationUnitWStrL("ID2");
}

// The reverse lookup, from customer numbers to part numbers. CustNoList is sent and then replaced
// by the answer's list, so that it matches the other three by index and not the list the caller
// passed in.
void QEL3DatShopV1_GetCustNoPartNoRelation(TxQELService* service, TxQELStringList& CustNoList,
                                           TxQELStringList& PartNo, TxQELStringList& ID1, TxQELStringList& ID2) {
  PartNo.clear();
  if (!service) {
    ID1.clear();
    ID2.clear();
    return;
  }
  OwnCall call(*service, kShop, "GetCustNoPartNoRelation");
  call->XML_Write_ApplicationUnitWStrL("CustNoList", CustNoList);
  call.Execute();
  // The request names the unit CustNoList, but the answer is read from CustNo.
  CustNoList = call->XML_Read_ApplicationUnitWStrL("CustNo");
  PartNo = call->XML_Read_ApplicationUnitWStrL("PartNo");
  ID1 = call->XML_Read_ApplicationUnitWStrL("ID1");
  ID2 = call->XML_Read_ApplicationUnitWStrL("ID2");
}

// ---- configuration, price, delivery and configurator bridge -------------------

bool QEL3DatShopConfigurationV1_ConfigurationComplete(TxQELService* service, const std::string& PartNo,
                                                      const std::string& ID1, const std::string& ID2) {
  return CallBoolean(service, kConfiguration, "ConfigurationComplete", "ConfigurationComplete",
                     {{"PartNo", PartNo}, {"ID1", ID1}, {"ID2", ID2}});
}

// ConfigurationComplete and CADInfo go both ways: they are sent with the part and replaced from
// the answer. When there is no answer they keep the caller's values, while the four prices are 0
// and PriceUnit is empty.
void QEL3DatShopPricingV1_PriceGetInfo(TxQELService* service, const std::string& PartNo, int Quantity,
                                       const std::string& ID1, const std::string& ID2, bool HasConfOption,
                                       bool& ConfigurationComplete, const std::string& XItem, bool HasXItem,
                                       std::string& CADInfo, const std::string& LPK, std::int64_t& PricePerUnitList,
                                       std::int64_t& PricePerUnitUser, std::int64_t& PriceTotalList,
                                       std::int64_t& PriceTotalUser, std::string& PriceUnit) {
  PricePerUnitList = PricePerUnitUser = PriceTotalList = PriceTotalUser = 0;
  PriceUnit.clear();
  if (!service) return;
  std::vector<std::string> a;
  // The eight part units come from PartUnits, and CADInfo and LPK are added behind them. The
  // second list names what is wanted back.
  if (!CallMulti(*service, kPricing, "PriceGetInfo",
                 PartUnits(PartNo, Quantity, ID1, ID2, HasConfOption, ConfigurationComplete, XItem, HasXItem,
                           {{"CADInfo", CADInfo}, {"LPK", LPK}}),
                 {"PricePerUnitList", "PricePerUnitUser", "PriceTotalList", "PriceTotalUser", "PriceUnit", "CADInfo",
                  "ConfigurationComplete"},
                 a)) {
    return;
  }
  PricePerUnitList = PriceValue(a, "PricePerUnitList");
  PricePerUnitUser = PriceValue(a, "PricePerUnitUser");
  PriceTotalList = PriceValue(a, "PriceTotalList");
  PriceTotalUser = PriceValue(a, "PriceTotalUser");
  PriceUnit = LineValue(a, "PriceUnit");
  CADInfo = LineValue(a, "CADInfo");
  ConfigurationComplete = xqel::StrToBoolStrict(LineValue(a, "ConfigurationComplete"));
}

// Fetches the list prices without the user prices. ConfigurationComplete is sent and then
// replaced, and keeps the caller's value when the call is not answered.
void QEL3DatShopPricingV1_PriceGetInfoListOnly(TxQELService* service, const std::string& PartNo, int Quantity,
                                               const std::string& ID1, const std::string& ID2, bool HasConfOption,
                                               bool& ConfigurationComplete, const std::string& XItem, bool HasXItem,
                                               const std::string& LPK, std::int64_t& PricePerUnitList,
                                               std::int64_t& PriceTotalList, std::string& PriceUnit,
                                               std::string& CADInfo) {
  PricePerUnitList = PriceTotalList = 0;
  PriceUnit.clear();
  CADInfo.clear();
  if (!service) return;
  std::vector<std::string> a;
  if (!CallMulti(*service, kPricing, "PriceGetInfoListOnly",
                 PartUnits(PartNo, Quantity, ID1, ID2, HasConfOption, ConfigurationComplete, XItem, HasXItem,
                           {{"LPK", LPK}}),
                 {"PricePerUnitList", "PriceTotalList", "PriceUnit", "ConfigurationComplete"}, a)) {
    return;
  }
  PricePerUnitList = PriceValue(a, "PricePerUnitList");
  PriceTotalList = PriceValue(a, "PriceTotalList");
  PriceUnit = LineValue(a, "PriceUnit");
  CADInfo = LineValue(a, "CADInfo");
  std::string complete = LineValue(a, "ConfigurationComplete");
  // A missing or blank value counts as not complete and is caught here, so that StrToBoolStrict is
  // not given an empty text.
  ConfigurationComplete = xqel::Trim(complete).empty() ? false : xqel::StrToBoolStrict(complete);
}

// Prices many parts with one request. The inputs are parallel lists, and PartNo decides how many
// parts are sent. The six outputs are appended to and not cleared, so pass empty lists if index i
// is to mean the i-th element of the answer. Without a service or an answer they stay untouched.
void QEL3DatShopPricingV1_PriceGetInfoMultiple(
    TxQELService* service, const TxQELStringList& PartNo, const TxQELStringList& Quantity, const TxQELStringList& ID1,
    const TxQELStringList& ID2, const TxQELStringList& HasConfOption, const TxQELStringList& ConfigurationComplete,
    const TxQELStringList& XItem, const TxQELStringList& HasXItem, TxQELStringList& PricePerUnitList,
    TxQELStringList& PricePerUnitUser, TxQELStringList& PriceTotalList, TxQELStringList& PriceTotalUser,
    TxQELStringList& PriceUnit, TxQELStringList& CADInfo) {
  if (!service) return;
  OwnCall call(*service, kPricing, "PriceGetInfoMultiple");
  call.ParallelElements("PriceItem", kPartAttributes,
                        {&PartNo, &Quantity, &ID1, &ID2, &HasConfOption, &ConfigurationComplete, &XItem, &HasXItem});
  if (!call.Execute()) return;
  // The element name is the same in request and answer, but the attributes differ. The names and
  // the output lists must stay in the same order.
  ReadElements(*call, "PriceItem",
               {"PricePerUnitList", "PricePerUnitUser", "PriceTotalList", "PriceTotalUser", "PriceUnit", "CADInfo"},
               {&PricePerUnitList, &PricePerUnitUser, &PriceTotalList, &PriceTotalUser, &PriceUnit, &CADInfo});
}

// Differs from the price query in that ConfigurationComplete is only sent and not updated. Without
// an answer the date is empty and DeliveryShippingWanted is 0, which is also what a missing or
// unreadable number gives.
void QEL3DatShopDeliveryV1_DeliveryGetInfo(TxQELService* service, const std::string& PartNo, int Quantity,
                                           const std::string& ID1, const std::string& ID2, bool HasConfOption,
                                           bool ConfigurationComplete, const std::string& XItem, bool HasXItem,
                                           std::string& DeliveryDateWanted, int& DeliveryShippingWanted) {
  DeliveryDateWanted.clear();
  DeliveryShippingWanted = 0;
  if (!service) return;
  std::vector<std::string> a;
  if (!CallMulti(*service, kDelivery, "DeliveryGetInfo",
                 PartUnits(PartNo, Quantity, ID1, ID2, HasConfOption, ConfigurationComplete, XItem, HasXItem),
                 {"DeliveryDateWanted", "DeliveryShippingWanted"}, a)) {
    return;
  }
  DeliveryDateWanted = LineValue(a, "DeliveryDateWanted");
  DeliveryShippingWanted = static_cast<int>(xqel::StrToIntDef(LineValue(a, "DeliveryShippingWanted"), 0));
}

// Works like QEL3DatShopPricingV1_PriceGetInfoMultiple, with DeliveryItem elements and two
// outputs. These are appended to as well, so the caller has to start with empty lists.
void QEL3DatShopDeliveryV1_DeliveryGetInfoMultiple(
    TxQELService* service, const TxQELStringList& PartNo, const TxQELStringList& Quantity, const TxQELStringList& ID1,
    const TxQELStringList& ID2, const TxQELStringList& HasConfOption, const TxQELStringList& ConfigurationComplete,
    const TxQELStringList& XItem, const TxQELStringList& HasXItem, TxQELStringList& DeliveryDateWanted,
    TxQELStringList& DeliveryShippingWanted) {
  if (!service) return;
  OwnCall call(*service, kDelivery, "DeliveryGetInfoMultiple");
  call.ParallelElements("DeliveryItem", kPartAttributes,
                        {&PartNo, &Quantity, &ID1, &ID2, &HasConfOption, &ConfigurationComplete, &XItem, &HasXItem});
  if (!call.Execute()) return;
  ReadElements(*call, "DeliveryItem", {"DeliveryDateWanted", "DeliveryShippingWanted"},
               {&DeliveryDateWanted, &DeliveryShippingWanted});
}

// Does not use OwnCall, because the request may be built on a connection the caller supplies and
// the operation is named in the unit "VIM" instead of the usual selector. A service is required
// even when a connection is given.
void QEL3DatFaceV1_GetVKOrg(TxQELService* service, const TxQELApplicationConnection* connection, std::string& VKOrg,
                            std::string& WithoutPrices) {
  VKOrg.clear();
  WithoutPrices.clear();
  if (!service) return;
  // The caller's connection has precedence; the service's own is used only when none is passed.
  TxQELApplicationConnection call(connection ? connection : &service->DataModule().xQELApplicationConnection);
  call.Set_xQELReceiver(std::string(kFace));
  call.XML_Write_ApplicationUnitWStr("VIM", "GetVKOrg");
  // Whether the call was answered is not looked at; both units are read in either case.
  call.XML_Execute();
  VKOrg = call.XML_Read_ApplicationUnitWStr("VKORG", "");
  WithoutPrices = call.XML_Read_ApplicationUnitWStr("WithoutPrices", "T");
}
