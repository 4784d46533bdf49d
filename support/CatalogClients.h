// Typed clients of the catalog's data services and of the services that the
// catalog pages call: each builds one request, runs the receiver by name and
// returns typed values. Without a service they do nothing and answer empty
// or false; a receiver that is not available answers the same way.
#pragma once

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
