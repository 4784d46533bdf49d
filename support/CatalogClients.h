// Typed clients of the catalog's data services and of the services that the
// catalog pages call: each builds one request, runs the receiver by name and
// returns typed values. Without a service they do nothing and answer empty
// or false; a receiver that is not available answers the same way.
#pragma once

#include <map>
#include <string>
#include <vector>

class TxQELService;
class TxQELApplicationConnection;

// The string lists that services of one process pass each other by handle.
using TxQELStringList = std::vector<std::string>;

// The path of the first row's fields in a database service's answer.
inline constexpr const char* kFirstRowPath = "/xQEL:Document/xQEL:ApplicationParameter/xQELDocument/xQELDataset/root/dataroot/aDataSet";

// Tree nodes (QEL3DBVDMATreeV1).
bool QEL3DBVDMATreeV1_NodeExists(TxQELService* service, const std::string& nodeId);
std::string QEL3DBVDMATreeV1_GetParentNodeId(TxQELService* service, const TxQELApplicationConnection* connection,
                                             const std::string& nodeId);

// Part texts and part-number checks (QEL3DBPartStringsV1).
std::string QEL3DBPartStringsV1_GetPartText(TxQELService* service, const std::string& kind, const std::string& partNo);
std::string QEL3DBPartStringsV1_GetXyNoText(TxQELService* service, const std::string& kind, const std::string& key);
bool QEL3DBPartStringsV1_PartNoExists(TxQELService* service, const std::string& partNo);
bool QEL3DBPartStringsV1_PartNoExistsInSubset(TxQELService* service, const std::string& partNo);
// Whether the catalogue holds the part: its number keeps the rule of
// IsCatalogPartNo (support/CatalogText.h) and X_PARTS has it. A removed part,
// an old bookmark or favourite is not in it.
bool QEL3DBPartStringsV1_PartInCatalogue(TxQELService* service, const std::string& partNo);
// The quantity unit texts of parts (part text "UnitTxt", in the session's
// language), by part number in upper case; a part without one is missing.
std::map<std::string, std::string> QEL3DBPartStringsV1_GetQuantityUnits(TxQELService* service,
                                                                         const std::vector<std::string>& partNos);

// Group codes (QEL3DatGroupCodesV1).
struct TGroupLists {
  TxQELStringList Normal, Special;  // per part, in the order of the part list
  TxQELStringList Columns, FormatIds, TextIds, Txts, FontColors, BackgroundColors;  // per group
};
// Fills the lists in-process for the part numbers (an empty list asks for
// every part: the part list then receives them). True when answered.
bool QEL3DatGroupCodesV1_FillGroupLists(TxQELService* service, TxQELStringList& partNos, TGroupLists& lists);
// The normal and special code of one part and the display table (GroupInfo).
bool QEL3DatGroupCodesV1_GetPartGroupInfo(TxQELService* service, const std::string& partNo, std::string& normal,
                                          std::string& special, std::string& groupInfo);
std::string QEL3DatGroupCodesV1_GetGroupDBFileName(TxQELService* service);

// Services that later parts of the catalog answer; until then they answer
// nothing and the callers take their fallbacks.
void QEL3WebPreSelV1_SendNodeId(TxQELService* service, const std::string& nodeId);
std::string QEL3DatTrlLookupV1_TrlToNodeId(TxQELService* service, const std::string& trl);
// One item per input part number (";"-separated), in input order: its node
// (or external id), empty when unknown; bxh receives the first configurator
// description of the answer.
void QEL3DBPartNoToNodeV1_GetNodeIds(TxQELService* service, const TxQELApplicationConnection* connection,
                                     const std::string& partNos, bool useExtId, bool emptyFirst,
                                     std::string& result, std::string& bxh);
bool QEL3DatCamosV1_GetNodeStyle(TxQELService* service, const TxQELApplicationConnection* connection,
                                 const std::string& nodeId, std::string& uiStyle, std::string& hasBxh);

// ---- accessory rules (QEL3DatAccRecV1, QEL3DatAccPreSetV1) -------------------
// The answer's Result: an answer beginning with "Error" goes to error and the
// client answers false; otherwise to result (a ";"-list of part numbers).
bool QEL3DatAccRecV1_FromIDCode(TxQELService* service, const std::string& partNo, const std::string& idCode1,
                                const std::string& idCode2, std::string& error, std::string& result);
bool QEL3DatAccRecV1_FromXML(TxQELService* service, const std::string& partNo, const std::string& xml,
                             std::string& error, std::string& result);
// The presets "index:name=value" joined by "|||" are added to the name and
// value lists of the accessory at that index (an index outside the lists is
// skipped). An item without ":" or with an index that is no integer raises
// xqel::EConvertError.
bool QEL3DatAccPreSetV1_FromIDCode(TxQELService* service, const std::string& partNo, const std::string& accList,
                                   const std::string& idCode1, const std::string& idCode2,
                                   std::vector<TxQELStringList>& names, std::vector<TxQELStringList>& values,
                                   std::string& error);

// ---- data sets filled by database services --------------------------------
// Every row's Theme followed by "-", after a BTN row also its XyNo and "-".
std::string QEL3DBPartInfoV1_GetPartThemes(TxQELService* service, const std::string& partNoList);
int QEL3DBDocV1_GetDocCount(TxQELService* service, const std::string& partNoList);

// ---- variable strokes ------------------------------------------------------
struct TXItemInfo {
  std::string MinValue = "0.0", MaxValue = "0.0", StepValue = "0.0";
  std::string Text, Unit, ValidStrokes, DialogType;
};
// True when the part has a variable stroke (HasXItem), false until answered.
bool QEL3DatXItemV1_GetInfo(TxQELService* service, const std::string& partNo, bool userFormat, TXItemInfo& info);
struct TXStrokeInfo {
  std::string PartBaseType, PartXStroke, PartXStrokeSI, PartXStrokeMM, PartXStrokeUnit;
};
bool QEL3DBPartXLengthV1_GetInfo(TxQELService* service, const std::string& partNo, const std::string& partType,
                                 TXStrokeInfo& info);
bool QEL3DBPartXLengthV1_GetXStroke(TxQELService* service, const std::string& partNo, const std::string& partType,
                                    TXStrokeInfo& info);

// ---- blob files (QEL3BlobServerV1) -------------------------------------------
// The file names joined by the separators; empty without a service.
std::string QEL3BlobServerV1_GetBlobFileNames(TxQELService* service, const std::string& blobInfo,
                                              bool relativePaths, const std::string& blobSeparator,
                                              const std::string& pathSeparator);
// The blob server writes its data set of file names into answer (whose input
// it becomes).
bool QEL3BlobServerV1_GetBlobFileNamesDataSet(TxQELService* service, const std::string& blobInfo, bool relativePaths,
                                              const std::string& blobSeparator, const std::string& pathSeparator,
                                              TxQELApplicationConnection& answer, const std::string& dataSetName);

// ---- node lookups, banners, data sheets -----------------------------------
std::string QEL3DatExtId_ExtIdToNodeId(TxQELService* service, const TxQELApplicationConnection* connection,
                                       const std::string& extId);
std::string QEL3DBGetBannerInfoV1_GetBanner(TxQELService* service, const TxQELApplicationConnection* connection,
                                            const std::string& extId, const std::string& locale);
bool QEL3DBGetRelDatasheetInfoV1_HasRelatedDatasheet(TxQELService* service,
                                                     const TxQELApplicationConnection* connection,
                                                     const std::string& partNo);

// ---- configurator information (QEL3DatCamosV1) ---------------------------------
struct TCamosNodeInfo {
  std::string NodeId, KNB, SC, UIStyle, HasBxh, Generic;
  std::string ConfiguratorType;
  std::string PresetNames, PresetValues, PresetTypes;  // ";"-lists
};
bool QEL3DatCAMOSV1_GetPartInfo(TxQELService* service, const TxQELApplicationConnection* connection,
                                const std::string& partNo, TCamosNodeInfo& info);
bool QEL3DatCamosV1_GetNodeInfo(TxQELService* service, const TxQELApplicationConnection* connection,
                                const std::string& nodeId, TCamosNodeInfo& info);
// As GetNodeInfo, plus the configurator type and the presets of p/BxhPN.
bool QEL3DatCamosV1_GetNodeInfoEx(TxQELService* service, const TxQELApplicationConnection* connection,
                                  const std::string& nodeId, TCamosNodeInfo& info);
