// Rows written into an answer as the framework's client data packet
// (xQELDataset Name=... / DATAPACKET with METADATA/FIELDS and ROWDATA/ROW),
// the form the page templates read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class TxQELApplicationConnection;
class TxQELCustomDataSet;

// Every field is listed; a row leaves out its null fields and any field
// whose name cannot be an attribute name. widths (when given) are the
// fields' WIDTH attributes.
void WriteDataPacket(TxQELApplicationConnection& c, const TxQELCustomDataSet& ds, const std::string& name,
                     const std::vector<std::size_t>& widths = {});
