/*
 * Streams a data set into the answer as nested tags, first the field descriptions and then the
 * rows, with each start matched by a stop in reverse order. The order of the calls is the order of
 * the output, so attributes have to follow their start tag directly.
 */
#include "support/DataPacket.h"

#include "framework/ApplicationConnection.h"
#include "framework/Data.h"
#include "framework/Xml.h"

void WriteDataPacket(TxQELApplicationConnection& c, const TxQELCustomDataSet& ds, const std::string& name,
                     const std::vector<std::size_t>& widths) {
  c.XML_Write_ApplicationTagStart("xQELDataset", true);
  c.XML_Write_ApplicationAttribute("Name", name);
  c.XML_Write_ApplicationTagStart("DATAPACKET", true);
  c.XML_Write_ApplicationAttribute("Version", "2.0");
  c.XML_Write_ApplicationTagStart("METADATA");
  c.XML_Write_ApplicationTagStart("FIELDS");
  for (std::size_t i = 0; i < ds.FieldNames().size(); ++i) {
    c.XML_Write_ApplicationTagStart("FIELD", true);
    c.XML_Write_ApplicationAttribute("attrname", ds.FieldNames()[i]);
    c.XML_Write_ApplicationAttribute("fieldtype", "string");
    // widths goes by field position and may be shorter than the field list; fields past its end
    // get no WIDTH.
    if (i < widths.size()) c.XML_Write_ApplicationAttribute("WIDTH", std::to_string(widths[i]));
    c.XML_Write_ApplicationTagStop();
  }
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStart("ROWDATA");
  for (const auto& row : ds.Rows()) {
    c.XML_Write_ApplicationTagStart("ROW", true);
    // A row with fewer values than fields ends early, so nothing is read past its end.
    for (std::size_t i = 0; i < ds.FieldNames().size() && i < row.size(); ++i)
      if (!row[i].IsNull() && xqel::xml::IsValidName(ds.FieldNames()[i]))
        c.XML_Write_ApplicationAttribute(ds.FieldNames()[i], row[i].AsString());
    c.XML_Write_ApplicationTagStop();
  }
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
}
