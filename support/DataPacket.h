// Rows of a data set written into an answer as the framework's client data
// packet (xQELDataset with DATAPACKET, METADATA and ROWDATA), named for the
// page template that reads them.
#pragma once

#include <string>

class TxQELApplicationConnection;
class TxQELCustomDataSet;

void WriteClientDataPacket(TxQELApplicationConnection& connection, const TxQELCustomDataSet& rows,
                           const std::string& name);
