/*
 * Wraps requests to the catalog's services in functions with plain parameters and results. Short
 * lookups use the service's SendXMLTo family and name the answer they want; others send their
 * units through CallOn on a local connection and read the answer from that same connection, and
 * two fill a data set in-process. No function sends anything for a null service, and none keeps
 * state between calls. Several return the same empty or zero value for a failed call as for a
 * missing entry, so callers cannot tell the two apart.
 */
#include "support/CatalogClients.h"

#include <map>

#include "framework/ApplicationConnection.h"
#include "framework/Globals.h"
#include "framework/Service.h"
#include "framework/Data.h"
#include "framework/DatabaseBusy.h"
#include "framework/Text.h"
#include "support/CatalogText.h"
#include "support/TextHelpers.h"

namespace {

// Form C: a call on a new connection whose master is the given connection
// (or the service's own), sender the service and action 0.
bool CallOn(TxQELService& service, const TxQELApplicationConnection* master, const std::string& receiver,
            const TxQELNameValues& units, TxQELApplicationConnection& call, bool withSender = true) {
  // The caller owns the call object and reads the answer from it afterwards, so it has to outlive
  // those reads. Sender, receiver and action are set before the document is started, and the units
  // follow in the order given.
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
  // A Value attribute wins even when it is empty: an element with Value="" and some text gives an
  // empty string, not the text. A missing element gives the same.
  xqel::xml::Node n = call.XML_Read_ApplicationDOMNode(path);
  if (!n) return {};
  return n.HasAttr("Value") ? n.Attr("Value") : n.Text();
}

// The unit parameter names the key that value is sent under, "PartNo" or "XyNo", while theme
// selects what is asked about it. The call's own success flag is not passed on, so the callers
// below judge by the text alone.
std::string PartResult(TxQELService* service, const std::string& theme, const char* unit, const std::string& value) {
  if (!service) return {};
  std::string result;
  service->SendXMLTo_Result("QEL3DBPartStringsV1", nullptr, "PartResult", result,
                            {{"PartTheme", theme}, {unit, value}});
  return result;
}

}  // namespace

// An id that is not a number, such as "abc", is refused without a request. After that the first
// answer row must carry a numeric NodeId; a call that runs but brings no such row means the node
// does not exist.
bool QEL3DBVDMATreeV1_NodeExists(TxQELService* service, const std::string& nodeId) {
  if (!service || !xqel::StrToInt(nodeId)) return false;
  TxQELApplicationConnection call;
  if (!CallOn(*service, nullptr, "QEL3DBVDMATreeV1", {{"ADDITIONALINFO", nodeId}, {"SUBTYPE", "OneNode"}}, call))
    return false;
  return xqel::StrToInt(call.XML_Read_Text(std::string(kFirstRowPath) + "/NodeId")).has_value();
}

// Empty for a failed call as well as for a node without a parent row. A null connection makes the
// service's own connection the master.
std::string QEL3DBVDMATreeV1_GetParentNodeId(TxQELService* service, const TxQELApplicationConnection* connection,
                                             const std::string& nodeId) {
  if (!service) return {};
  TxQELApplicationConnection call;
  if (!CallOn(*service, connection, "QEL3DBVDMATreeV1", {{"SUBTYPE", "OneParent"}, {"ADDITIONALINFO", nodeId}}, call))
    return {};
  return call.XML_Read_Text(std::string(kFirstRowPath) + "/NodeId");
}

// The kind goes out as the part theme and decides which text comes back; GetQuantityUnits, for
// instance, asks for "UnitTxt".
std::string QEL3DBPartStringsV1_GetPartText(TxQELService* service, const std::string& kind, const std::string& partNo) {
  return PartResult(service, kind, "PartNo", partNo);
}

std::string QEL3DBPartStringsV1_GetXyNoText(TxQELService* service, const std::string& kind, const std::string& key) {
  return PartResult(service, kind, "XyNo", key);
}

// Existence is read off the answer: asking for the theme "PartNo" must bring back some text. A
// failed request therefore looks like an unknown part.
bool QEL3DBPartStringsV1_PartNoExists(TxQELService* service, const std::string& partNo) {
  return !PartResult(service, "PartNo", "PartNo", partNo).empty();
}

bool QEL3DBPartStringsV1_PartNoExistsInSubset(TxQELService* service, const std::string& partNo) {
  return !PartResult(service, "PartNoUseSubset", "PartNo", partNo).empty();
}

// The test of the number itself comes first, so a number that fails it costs no request.
bool QEL3DBPartStringsV1_PartInCatalogue(TxQELService* service, const std::string& partNo) {
  return IsCatalogPartNo(partNo) && QEL3DBPartStringsV1_PartNoExists(service, partNo);
}

// The map is keyed by the part number in upper case, so callers must look up with upper case too.
// Numbers without an answer have no entry. If two answers differ only in case, emplace keeps the
// first.
std::map<std::string, std::string> QEL3DBPartStringsV1_GetQuantityUnits(TxQELService* service,
                                                                         const std::vector<std::string>& partNos) {
  std::map<std::string, std::string> units;
  if (partNos.empty()) return units;
  // Each number followed by ";": the answer is the list form, number and
  // text by turns, for one part as for many.
  std::string list;
  for (const auto& partNo : partNos) list += partNo + ";";
  // Asking for "a1" and "B2" sends "a1;B2;". An answer "a1;pcs;B2;m" then gives A1 = pcs and B2 =
  // m.
  const std::vector<std::string> items = xqel::Split(QEL3DBPartStringsV1_GetPartText(service, "UnitTxt", list), ";");
  // The bound i + 1 drops a last item that has no partner, so an empty or odd answer never reads
  // past the end.
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) units.emplace(xqel::AsciiUpper(items[i]), items[i + 1]);
  return units;
}

bool QEL3DatGroupCodesV1_FillGroupLists(TxQELService* service, TxQELStringList& partNos, TGroupLists& lists) {
  if (!service) return false;
  // The lists travel as handles that live for this call; the service fills
  // them in place on this thread.
  xqel::ScopedHandle hParts(&partNos), hNormal(&lists.Normal), hSpecial(&lists.Special), hColumns(&lists.Columns),
      hFormat(&lists.FormatIds), hText(&lists.TextIds), hTxt(&lists.Txts), hFont(&lists.FontColors),
      hBack(&lists.BackgroundColors);
  // No answer units are asked for by name, since the results arrive in the lists behind the
  // handles. The vector only satisfies the signature.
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

// The three outputs are cleared before anything can fail, so after false they are empty and never
// hold the values of an earlier part.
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
    // Only the first "=" separates name and value, so "GroupInfo=a=b" gives the value "a=b".
    auto eq = line.find('=');
    std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "PartNoResult") {
      // The part's answer is itself a ";" list that holds both group codes, while GroupInfo is
      // taken over whole.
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
  // The pre-selector hears of the node; a catalogue without the
  // pre-selector's tables has none to tell, and the page goes on.
  xqel::TxQELReadFallback withoutPreSelector;
  // The fallback object above must be a named local declared before this call: it has to stay
  // alive until the call returns, and an unnamed temporary would be gone at once.
  if (service) service->SendXMLTo("QEL3WebPreSelV1", nullptr, {{"NodeId", nodeId}});
}

std::string QEL3DatTrlLookupV1_TrlToNodeId(TxQELService* service, const std::string& trl) {
  if (!service) return {};
  std::string result;
  service->SendXMLTo_Result("QEL3DatTrlLookupV1", nullptr, "NodeId", result, {{"TRL", trl}});
  return result;
}

// The result lines up with partNos: one item per asked number, in the asked order and with repeats
// kept, so callers can pair the two lists by position. An unknown number gives an empty item. When
// the call fails, "A1;B2" still gives ";", two empty items.
void QEL3DBPartNoToNodeV1_GetNodeIds(TxQELService* service, const TxQELApplicationConnection* connection,
                                     const std::string& partNos, bool useExtId, bool emptyFirst, std::string& result,
                                     std::string& bxh) {
  result.clear();
  bxh.clear();
  if (!service) return;
  TxQELApplicationConnection call;
  // By part number in upper case: the rows may spell a part number otherwise
  // than the list asked (the tables declare it COLLATE NOCASE).
  std::map<std::string, std::string> nodeOf;  // first row of each part number
  // Marks a part number as soon as a later row names another node than its first row did. Rows
  // that repeat the same node do not count. With useExtId the comparison is between EXTID values,
  // not node ids.
  std::map<std::string, bool> ambiguous;
  if (CallOn(*service, connection, "QEL3DBPartNoToNodeV1", {{"PartNoList", partNos}}, call)) {
    for (const auto& row : call.XML_Read_ApplicationDOMNodes("//aDataSet")) {
      std::string partNo = xqel::AsciiUpper(row.Child("PartNo").Text());
      std::string node = row.Child(useExtId ? "EXTID" : "NodeId").Text();
      // One description serves the whole list: the first BXH that is not blank, whichever part it
      // belongs to. Once found, later rows no longer replace it.
      if (xqel::Trim(bxh).empty()) bxh = row.Child("BXH").Text();
      auto it = nodeOf.find(partNo);
      if (it == nodeOf.end()) nodeOf.emplace(partNo, node);
      else if (it->second != node) ambiguous[partNo] = true;
    }
  }
  std::vector<std::string> items;
  // For "a1;B2;C3" with the rows A1 to 10, A1 to 11 and B2 to 20, the result is "10;20;". With
  // emptyFirst the ambiguous A1 is blanked as well, which gives ";20;".
  for (const auto& asked : xqel::Split(partNos, ";")) {
    const std::string partNo = xqel::AsciiUpper(asked);
    auto it = nodeOf.find(partNo);
    if (it == nodeOf.end() || (emptyFirst && ambiguous.count(partNo))) items.emplace_back();
    else items.push_back(it->second);
  }
  result = xqel::Join(items, ";");
}

// True says only that the call was answered; either text may still be empty. Both are cleared
// first, so they are also empty after false. This request goes out without a sender name.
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

namespace {

// An accessory answer: "Error..." to error (false), else to result.
bool AccessoryResult(bool answered, const std::string& answer, std::string& error, std::string& result) {
  // An unanswered call leaves error and result untouched, so a caller that wants to show a reason
  // must be ready for an error text that was not set here.
  if (!answered) return false;
  // The match is case-sensitive and only at the start: "Error 5" is an error, while "No Error"
  // counts as a result.
  if (answer.rfind("Error", 0) == 0) {
    error = answer;
    return false;
  }
  result = answer;
  return true;
}

// Fills a data set from a database service in-process; the request units
// are written by the data set's request event.
void OpenFromDBService(TxQELService& service, const char* dbService, TxQELDataSet& ds,
                       const TxQELNameValues& units) {
  ds.xQELDBService = dbService;
  // The data set keeps a pointer to the service's connection, so the service must outlive it.
  ds.MasterConnection = &service.GetApplicationConnection();
  // The units are captured by copy because the handler stays in the data set after this function
  // has returned, while callers pass a temporary list. It must be in place before Open, which
  // triggers the request.
  ds.xQELAdditionalXMLOnGetData = [units](TxQELApplicationConnection& c) {
    for (const auto& [n, v] : units) c.XML_Write_ApplicationUnitWStr(n, v);
  };
  ds.Open();
}

// Reads the "Name=Value" answer lines into the named outputs.
void TakeLines(const std::vector<std::string>& lines, const std::vector<std::pair<const char*, std::string*>>& outs) {
  // An output whose name does not occur in the lines keeps its old content, and a null output is
  // skipped. "Unit=a=b" stores "a=b"; a line "Unit" without "=" empties its output.
  for (const auto& line : lines) {
    std::size_t eq = line.find('=');
    std::string name = line.substr(0, eq);
    for (const auto& [n, out] : outs)
      if (name == n && out) *out = eq == std::string::npos ? std::string() : line.substr(eq + 1);
  }
}

// Without withNodeId the NodeId field is left alone. Callers pass false when they asked by node
// id, and as they reset info beforehand, the field then stays empty.
void ReadCamosTexts(const TxQELApplicationConnection& call, TCamosNodeInfo& info, bool withNodeId) {
  if (withNodeId) info.NodeId = AnswerValue(call, "p/NodeId");
  info.KNB = AnswerValue(call, "p/KNB");
  info.SC = AnswerValue(call, "p/SC");
  info.UIStyle = AnswerValue(call, "p/UIStyle");
  info.HasBxh = AnswerValue(call, "p/HasBxh");
  info.Generic = AnswerValue(call, "p/Generic");
}

}  // namespace

// False covers a null service, an unanswered call and an error answer, and only the last one sets
// error. The result is written on success alone.
bool QEL3DatAccRecV1_FromIDCode(TxQELService* service, const std::string& partNo, const std::string& idCode1,
                                const std::string& idCode2, std::string& error, std::string& result) {
  if (!service) return false;
  std::string answer;
  bool ok = service->SendXMLTo_Result(
      "QEL3DatAccRecV1", nullptr, "Result", answer,
      {{"WantedOperation", "FromIDCode"}, {"PartNo", partNo}, {"IDCODE1", idCode1}, {"IDCODE2", idCode2}});
  return AccessoryResult(ok, answer, error, result);
}

bool QEL3DatAccRecV1_FromXML(TxQELService* service, const std::string& partNo, const std::string& xml,
                             std::string& error, std::string& result) {
  if (!service) return false;
  std::string answer;
  bool ok = service->SendXMLTo_Result("QEL3DatAccRecV1", nullptr, "Result", answer,
                                      {{"WantedOperation", "FromXML"}, {"PartNo", partNo}, {"XML", xml}});
  return AccessoryResult(ok, answer, error, result);
}

// The caller sizes names and values beforehand, one list per position that may receive presets.
// New entries are appended, so whatever the lists already hold stays in front of them.
bool QEL3DatAccPreSetV1_FromIDCode(TxQELService* service, const std::string& partNo, const std::string& accList,
                                   const std::string& idCode1, const std::string& idCode2,
                                   std::vector<TxQELStringList>& names, std::vector<TxQELStringList>& values,
                                   std::string& error) {
  if (!service) return false;
  std::string answer, result;
  bool ok = service->SendXMLTo_Result("QEL3DatAccPreSetV1", nullptr, "Result", answer,
                                      {{"WantedOperation", "FromIDCode"},
                                       {"PartNo", partNo},
                                       {"IDCODE1", idCode1},
                                       {"IDCODE2", idCode2},
                                       {"PartNoAccList", accList}});
  if (!AccessoryResult(ok, answer, error, result)) return false;
  // No presets is a success. It has to be settled before the split, because an item without a
  // colon throws.
  if (result.empty()) return true;
  for (const auto& item : xqel::Split(result, "|||")) {
    std::size_t colon = item.find(':');
    // The exception leaves this function, and presets from the items before the bad one have
    // already been appended.
    if (colon == std::string::npos) throw xqel::EConvertError("'" + item + "' is not a valid preset");
    long long index = xqel::StrToIntStrict(item.substr(0, colon));
    // In "0:Color=red" the colon is at 1 and the "=" at 7, so the name takes 7 - 1 - 1 = 5
    // characters, "Color", and the value is "red". "0:Color" without "=" gives an empty value.
    std::size_t eq = item.find('=', colon + 1);
    std::string name = item.substr(colon + 1, eq == std::string::npos ? std::string::npos : eq - colon - 1);
    std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    // An index outside either vector drops the item silently. Testing both sizes keeps names and
    // values paired, and the negative test must come before the casts, which would turn -1 into a
    // huge number.
    if (index < 0 || static_cast<std::size_t>(index) >= names.size() ||
        static_cast<std::size_t>(index) >= values.size())
      continue;
    names[static_cast<std::size_t>(index)].push_back(name);
    values[static_cast<std::size_t>(index)].push_back(value);
  }
  return true;
}

// Every theme is followed by "-", and a BTN row adds its XyNo in the same way: the rows ABC and
// BTN with XyNo 7 give "ABC-BTN-7-".
std::string QEL3DBPartInfoV1_GetPartThemes(TxQELService* service, const std::string& partNoList) {
  if (!service) return {};
  TxQELDataSet ds;
  // Only opening the data set is guarded. A failure there looks like a part without themes, while
  // an exception during the row loop reaches the caller.
  try {
    OpenFromDBService(*service, "QEL3DBPartInfoV1", ds, {{"PartNoList", partNoList}});
  } catch (const std::exception&) {
    return {};
  }
  std::string themes;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::string theme = ds.FieldByName("Theme").AsString();
    themes += theme + "-";
    // As the catalogue declares the theme (COLLATE NOCASE).
    if (xqel::IEquals(theme, "BTN")) themes += ds.FieldByName("XyNo").AsString() + "-";
  }
  ds.Close();
  return themes;
}

// Zero stands for a failed open, an answer without rows and a count that is not a number, as well
// as for a true count of zero.
int QEL3DBDocV1_GetDocCount(TxQELService* service, const std::string& partNoList) {
  if (!service) return 0;
  TxQELDataSet ds;
  try {
    OpenFromDBService(*service, "QEL3DBDocV1", ds, {{"RequestedData", "TotalDocCount"}, {"PartNoList", partNoList}});
  } catch (const std::exception&) {
    return 0;
  }
  ds.First();
  if (ds.Eof()) return 0;
  return static_cast<int>(xqel::StrToIntDef(ds.FieldByName("DOCCOUNT").AsString(), 0));
}

bool QEL3DatXItemV1_GetInfo(TxQELService* service, const std::string& partNo, bool userFormat, TXItemInfo& info) {
  // Only ValidStrokes is cleared up front. The other fields keep what the caller had in them when
  // the call fails or the answer leaves them out.
  info.ValidStrokes.clear();
  if (!service) return false;
  std::vector<std::string> out;
  if (!service->SendXMLTo_MultiResult("QEL3DatXItemV1", nullptr, "",
                                      {"WantedOperation=GetInfo", "PartNo=" + partNo,
                                       "UserFormat=" + JBoolToString(userFormat)},
                                      {"MinValue", "MaxValue", "StepValue", "Text", "Unit", "UnitString",
                                       "ValidStrokes", "DialogType", "HasXItem"},
                                      out))
    return false;
  std::string hasXItem;
  TakeLines(out, {{"MinValue", &info.MinValue},
                  {"MaxValue", &info.MaxValue},
                  {"StepValue", &info.StepValue},
                  {"Text", &info.Text},
                  {"Unit", &info.Unit},
                  {"ValidStrokes", &info.ValidStrokes},
                  {"DialogType", &info.DialogType},
                  {"HasXItem", &hasXItem}});
  // The return value is the answer's HasXItem flag, not the success of the call. The fields may be
  // filled although it is false.
  return JStrToBool(hasXItem, false);
}

namespace {
bool XLength(TxQELService* service, const std::string& partNo, const std::string& partType, TXStrokeInfo& info,
             bool withBaseType) {
  if (!service) return false;
  std::vector<std::string> wanted = {"PartXStroke", "PartXStrokeSI", "PartXStrokeMM", "PartXStrokeUnit"};
  // The flag must steer both the request here and the output below, so that the base type is asked
  // for exactly when it is stored.
  if (withBaseType) wanted.insert(wanted.begin(), "PartBaseType");
  std::vector<std::string> out;
  if (!service->SendXMLTo_MultiResult("QEL3DBPartXLengthV1", nullptr, "",
                                      {"PartNo=" + partNo, "PartType=" + partType}, wanted, out))
    return false;
  // The null pointer makes TakeLines pass over the base type, so the caller's PartBaseType
  // survives a call without it.
  TakeLines(out, {{"PartBaseType", withBaseType ? &info.PartBaseType : nullptr},
                  {"PartXStroke", &info.PartXStroke},
                  {"PartXStrokeSI", &info.PartXStrokeSI},
                  {"PartXStrokeMM", &info.PartXStrokeMM},
                  {"PartXStrokeUnit", &info.PartXStrokeUnit}});
  return true;
}
}  // namespace

bool QEL3DBPartXLengthV1_GetInfo(TxQELService* service, const std::string& partNo, const std::string& partType,
                                 TXStrokeInfo& info) {
  return XLength(service, partNo, partType, info, true);
}

// Suits a caller that already holds the base type in info, since that field is neither requested
// nor changed.
bool QEL3DBPartXLengthV1_GetXStroke(TxQELService* service, const std::string& partNo, const std::string& partType,
                                    TXStrokeInfo& info) {
  return XLength(service, partNo, partType, info, false);
}

// Asks for the names as one text, not as a data set. Both separators are handed to the service, so
// the caller must split the text by the same ones it passed in.
std::string QEL3BlobServerV1_GetBlobFileNames(TxQELService* service, const std::string& blobInfo,
                                              bool relativePaths, const std::string& blobSeparator,
                                              const std::string& pathSeparator) {
  if (!service) return {};
  std::string names;
  service->SendXMLTo_Result("QEL3BlobServerV1", nullptr, "BlobFileName", names,
                            {{"BlobInfo", blobInfo},
                             {"BlobFileNameWanted", "-1"},
                             {"BlobFileNameRelativePathWanted", JBoolToString(relativePaths)},
                             {"BlobFileNameXMLCDSDataSetWanted", "0"},
                             {"BlobFileNamePathSeparator", pathSeparator},
                             {"BlobSeparator", blobSeparator}});
  return names;
}

// The counterpart that asks for a data set under dataSetName. It stays in the caller's answer
// connection, and true says only that the call ran, not that it holds rows.
bool QEL3BlobServerV1_GetBlobFileNamesDataSet(TxQELService* service, const std::string& blobInfo, bool relativePaths,
                                              const std::string& blobSeparator, const std::string& pathSeparator,
                                              TxQELApplicationConnection& answer, const std::string& dataSetName) {
  if (!service) return false;
  return CallOn(*service, nullptr, "QEL3BlobServerV1",
                {{"BlobInfo", blobInfo},
                 {"BlobFileNameWanted", "-1"},
                 {"BlobFileNameRelativePathWanted", JBoolToString(relativePaths)},
                 {"BlobFileNameXMLCDSDataSetWanted", "-1"},
                 {"BlobFileNameXMLCDSDataSetName", dataSetName},
                 {"BlobFileNamePathSeparator", pathSeparator},
                 {"BlobSeparator", blobSeparator}},
                answer);
}

std::string QEL3DatExtId_ExtIdToNodeId(TxQELService* service, const TxQELApplicationConnection* connection,
                                       const std::string& extId) {
  if (!service) return {};
  TxQELApplicationConnection call;
  if (!CallOn(*service, connection, "QEL3DatExtId", {{"WantedOperation", "e2n"}, {"EXTID", extId}}, call)) return {};
  // The id is read as an application unit of the answer, not from a first data row as in the tree
  // lookups above.
  return call.XML_Read_ApplicationUnitWStr("NodeId");
}

std::string QEL3DBGetBannerInfoV1_GetBanner(TxQELService* service, const TxQELApplicationConnection* connection,
                                            const std::string& extId, const std::string& locale) {
  if (!service) return {};
  TxQELApplicationConnection call;
  if (!CallOn(*service, connection, "QEL3DBGetBannerInfoV1", {{"locale", locale}, {"EXTID", extId}}, call))
    return {};
  // Only the first row is read, so further banners in the answer are ignored.
  return call.XML_Read_Text(std::string(kFirstRowPath) + "/BANNER");
}

bool QEL3DBGetRelDatasheetInfoV1_HasRelatedDatasheet(TxQELService* service,
                                                     const TxQELApplicationConnection* connection,
                                                     const std::string& partNo) {
  if (!service) return false;
  TxQELApplicationConnection call;
  if (!CallOn(*service, connection, "QEL3DBGetRelDatasheetInfoV1", {{"PartNo", partNo}}, call)) return false;
  // A missing or non-numeric count is an empty optional and gives false, as does "0"; "3" gives
  // true.
  auto count = xqel::StrToInt(call.XML_Read_Text(std::string(kFirstRowPath) + "/ROWCOUNTER"));
  return count && *count > 0;
}

bool QEL3DatCAMOSV1_GetPartInfo(TxQELService* service, const TxQELApplicationConnection* connection,
                                const std::string& partNo, TCamosNodeInfo& info) {
  // Resetting before the first return means that a failed call leaves an empty info, not the data
  // of the previous part.
  info = TCamosNodeInfo();
  if (!service) return false;
  TxQELApplicationConnection call;
  if (!CallOn(*service, connection, "QEL3DatCAMOSV1", {{"PartNo", partNo}}, call)) return false;
  // The request was made by part number, so the node id is news to the caller and is read too.
  ReadCamosTexts(call, info, true);
  return true;
}

bool QEL3DatCamosV1_GetNodeInfo(TxQELService* service, const TxQELApplicationConnection* connection,
                                const std::string& nodeId, TCamosNodeInfo& info) {
  info = TCamosNodeInfo();
  if (!service) return false;
  TxQELApplicationConnection call;
  if (!CallOn(*service, connection, "QEL3DatCamosV1", {{"NodeId", nodeId}}, call, false)) return false;
  // The caller already knows the node id, so it is not read back and info.NodeId stays empty.
  ReadCamosTexts(call, info, false);
  return true;
}

// Does the work of GetNodeInfo and adds the configurator type and the presets. Presets are
// optional: without them the three lists stay empty and the result is still true.
bool QEL3DatCamosV1_GetNodeInfoEx(TxQELService* service, const TxQELApplicationConnection* connection,
                                  const std::string& nodeId, TCamosNodeInfo& info) {
  info = TCamosNodeInfo();
  if (!service) return false;
  TxQELApplicationConnection call;
  if (!CallOn(*service, connection, "QEL3DatCamosV1", {{"NodeId", nodeId}}, call, false)) return false;
  ReadCamosTexts(call, info, false);
  info.ConfiguratorType = AnswerValue(call, "p/configuratorType");
  // An answer without p/BxhPN has no presets.
  xqel::xml::Node presets = call.XML_Read_ApplicationDOMNode("p/BxhPN");
  // The separator depends on position and not on whether a list is still empty, so an empty first
  // name keeps its place: the names "" and "b" become ";b".
  bool first = true;
  for (xqel::xml::Node child = presets ? presets.FirstChildElement() : xqel::xml::Node(); child;
       child = child.NextSiblingElement()) {
    bool isFirstChild = first;
    first = false;
    if (child.Name() != "p") continue;
    // All three lists get their separator together, so the same position in each belongs to one
    // preset. Two presets a, 1, x and b, 2, y give "a;b", "1;2" and "x;y".
    if (!isFirstChild) {
      info.PresetNames += ";";
      info.PresetValues += ";";
      info.PresetTypes += ";";
    }
    info.PresetNames += child.Child("n").Text();
    info.PresetValues += child.Child("v").Text();
    info.PresetTypes += child.Child("t").Text();
  }
  return true;
}
