#include "support/CatalogClients.h"

#include <map>

#include "framework/ApplicationConnection.h"
#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/Text.h"

namespace {

// Form C: a call on a new connection whose master is the given connection
// (or the service's own), sender the service and action 0.
bool CallOn(TxQELService& service, const TxQELApplicationConnection* master, const std::string& receiver,
            const TxQELNameValues& units, TxQELApplicationConnection& call, bool withSender = true) {
  call.CopyContextFrom(master ? *master : service.GetApplicationConnection());
  if (withSender) call.Set_xQELSender(service.ServiceName());
  call.Set_xQELReceiver(receiver);
  call.Set_xQELAction(0);
  call.XML_Write_DocumentStart();
  for (const auto& [n, v] : units) call.XML_Write_ApplicationUnitWStr(n, v);
  return call.XML_Execute();
}

// An answer value below an element: the unit's Value, else the element's text.
std::string AnswerValue(const TxQELApplicationConnection& call, const char* path) {
  xqel::xml::Node n = call.XML_Read_ApplicationDOMNode(path);
  if (!n) return {};
  return n.HasAttr("Value") ? n.Attr("Value") : n.Text();
}

std::string PartResult(TxQELService* service, const std::string& theme, const char* unit, const std::string& value) {
  if (!service) return {};
  std::string result;
  service->SendXMLTo_Result("QEL3DBPartStringsV1", nullptr, "PartResult", result,
                            {{"PartTheme", theme}, {unit, value}});
  return result;
}

}  // namespace

bool QEL3DBVDMATreeV1_NodeExists(TxQELService* service, const std::string& nodeId) {
  if (!service || !xqel::StrToInt(nodeId)) return false;
  TxQELApplicationConnection call;
  if (!CallOn(*service, nullptr, "QEL3DBVDMATreeV1", {{"ADDITIONALINFO", nodeId}, {"SUBTYPE", "OneNode"}}, call))
    return false;
  return xqel::StrToInt(call.XML_Read_Text(std::string(kFirstRowPath) + "/NodeId")).has_value();
}

std::string QEL3DBVDMATreeV1_GetParentNodeId(TxQELService* service, const TxQELApplicationConnection* connection,
                                             const std::string& nodeId) {
  if (!service) return {};
  TxQELApplicationConnection call;
  if (!CallOn(*service, connection, "QEL3DBVDMATreeV1", {{"SUBTYPE", "OneParent"}, {"ADDITIONALINFO", nodeId}}, call))
    return {};
  return call.XML_Read_Text(std::string(kFirstRowPath) + "/NodeId");
}

std::string QEL3DBPartStringsV1_GetPartText(TxQELService* service, const std::string& kind, const std::string& partNo) {
  return PartResult(service, kind, "PartNo", partNo);
}

std::string QEL3DBPartStringsV1_GetXyNoText(TxQELService* service, const std::string& kind, const std::string& key) {
  return PartResult(service, kind, "XyNo", key);
}

bool QEL3DBPartStringsV1_PartNoExists(TxQELService* service, const std::string& partNo) {
  return !PartResult(service, "PartNo", "PartNo", partNo).empty();
}

bool QEL3DBPartStringsV1_PartNoExistsInSubset(TxQELService* service, const std::string& partNo) {
  return !PartResult(service, "PartNoUseSubset", "PartNo", partNo).empty();
}

bool QEL3DatGroupCodesV1_FillGroupLists(TxQELService* service, TxQELStringList& partNos, TGroupLists& lists) {
  if (!service) return false;
  // The lists travel as handles that live for this call; the service fills
  // them in place on this thread.
  xqel::ScopedHandle hParts(&partNos), hNormal(&lists.Normal), hSpecial(&lists.Special), hColumns(&lists.Columns),
      hFormat(&lists.FormatIds), hText(&lists.TextIds), hTxt(&lists.Txts), hFont(&lists.FontColors),
      hBack(&lists.BackgroundColors);
  std::vector<std::string> out;
  return service->SendXMLTo_MultiResult("QEL3DatGroupCodesV1", nullptr, "",
                                        {"PartNoListPointer=" + hParts.Text(), "GroupNormalList=" + hNormal.Text(),
                                         "GroupSpecialList=" + hSpecial.Text(), "GroupInfoWanted=1",
                                         "GroupColumns=" + hColumns.Text(), "GroupFormatIds=" + hFormat.Text(),
                                         "GroupTextIds=" + hText.Text(), "GroupTxts=" + hTxt.Text(),
                                         "GroupFontColors=" + hFont.Text(),
                                         "GroupBackgroundColors=" + hBack.Text()},
                                        {}, out);
}

bool QEL3DatGroupCodesV1_GetPartGroupInfo(TxQELService* service, const std::string& partNo, std::string& normal,
                                          std::string& special, std::string& groupInfo) {
  normal.clear();
  special.clear();
  groupInfo.clear();
  if (!service) return false;
  std::vector<std::string> out;
  if (!service->SendXMLTo_MultiResult("QEL3DatGroupCodesV1", nullptr, "", {"PartNo=" + partNo, "GroupInfoWanted=1"},
                                      {"PartNoResult", "GroupInfo"}, out))
    return false;
  for (const auto& line : out) {
    auto eq = line.find('=');
    std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "PartNoResult") {
      normal = JGetNthItemW(value, 2, ";");
      special = JGetNthItemW(value, 3, ";");
    } else if (name == "GroupInfo") {
      groupInfo = value;
    }
  }
  return true;
}

std::string QEL3DatGroupCodesV1_GetGroupDBFileName(TxQELService* service) {
  if (!service) return {};
  std::string result;
  service->SendXMLTo_Result("QEL3DatGroupCodesV1", nullptr, "GroupDBFileName", result,
                            {{"GroupDBFileNameWanted", "1"}});
  return result;
}

void QEL3WebPreSelV1_SendNodeId(TxQELService* service, const std::string& nodeId) {
  if (service) service->SendXMLTo("QEL3WebPreSelV1", nullptr, {{"NodeId", nodeId}});
}

std::string QEL3DatTrlLookupV1_TrlToNodeId(TxQELService* service, const std::string& trl) {
  if (!service) return {};
  std::string result;
  service->SendXMLTo_Result("QEL3DatTrlLookupV1", nullptr, "NodeId", result, {{"TRL", trl}});
  return result;
}

void QEL3DBPartNoToNodeV1_GetNodeIds(TxQELService* service, const TxQELApplicationConnection* connection,
                                     const std::string& partNos, bool useExtId, bool emptyFirst, std::string& result,
                                     std::string& bxh) {
  result.clear();
  bxh.clear();
  if (!service) return;
  TxQELApplicationConnection call;
  std::map<std::string, std::string> nodeOf;  // first row of each part number
  std::map<std::string, bool> ambiguous;
  if (CallOn(*service, connection, "QEL3DBPartNoToNodeV1", {{"PartNoList", partNos}}, call)) {
    for (const auto& row : call.XML_Read_ApplicationDOMNodes("//aDataSet")) {
      std::string partNo = row.Child("PartNo").Text();
      std::string node = row.Child(useExtId ? "EXTID" : "NodeId").Text();
      if (xqel::Trim(bxh).empty()) bxh = row.Child("BXH").Text();
      auto it = nodeOf.find(partNo);
      if (it == nodeOf.end()) nodeOf.emplace(partNo, node);
      else if (it->second != node) ambiguous[partNo] = true;
    }
  }
  std::vector<std::string> items;
  for (const auto& partNo : xqel::Split(partNos, ";")) {
    auto it = nodeOf.find(partNo);
    if (it == nodeOf.end() || (emptyFirst && ambiguous.count(partNo))) items.emplace_back();
    else items.push_back(it->second);
  }
  result = xqel::Join(items, ";");
}

bool QEL3DatCamosV1_GetNodeStyle(TxQELService* service, const TxQELApplicationConnection* connection,
                                 const std::string& nodeId, std::string& uiStyle, std::string& hasBxh) {
  uiStyle.clear();
  hasBxh.clear();
  if (!service) return false;
  TxQELApplicationConnection call;
  if (!CallOn(*service, connection, "QEL3DatCamosV1", {{"NodeId", nodeId}}, call, false)) return false;
  uiStyle = AnswerValue(call, "p/UIStyle");
  hasBxh = AnswerValue(call, "p/HasBxh");
  return true;
}
