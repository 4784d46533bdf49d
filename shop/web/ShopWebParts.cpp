/*
 * Holds the helpers the basket pages share: rows written as XML, the choice of the basket a
 * request means, and text made fit for file names and Windows-1252 files. The helpers keep no
 * state between calls. Cp1252NumberMarks builds on Utf8ToCp1252 to find out whether a number mark
 * survives the code page.
 */
#include "shop/web/ShopWebParts.h"

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/WideText.h"
#include "support/CatalogConst.h"
#include "support/ShopClients.h"

namespace xqel::shop {

void WriteDataSet(TxQELApplicationConnection& c, std::string_view name, TxQELCustomDataSet& rows, bool withMeta,
                  bool xmlNames) {
  c.XML_Write_ApplicationTagStart("xQELDataset", true);
  c.XML_Write_ApplicationAttribute("Name", name);
  c.XML_Write_ApplicationTagStart("DATAPACKET");
  // Names are replaced before anything is written, so METADATA and the ROW attributes agree. The
  // comparison ignores case, the first match in the table wins, and a column without a match keeps
  // its own name.
  std::vector<std::string> fields = rows.FieldNames();
  if (xmlNames)
    for (auto& f : fields)
      for (const auto& [column, element] : QEL3Const_FieldNameTable())
        if (xqel::IEquals(column, f)) {
          f = element;
          break;
        }
  if (withMeta) {
    c.XML_Write_ApplicationTagStart("METADATA");
    c.XML_Write_ApplicationTagStart("FIELDS");
    for (const auto& f : fields) {
      c.XML_Write_ApplicationTagStart("FIELD", true);
      c.XML_Write_ApplicationAttribute("attrname", f);
      c.XML_Write_ApplicationAttribute("fieldtype", "string");
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
    c.XML_Write_ApplicationTagStop();
  }
  c.XML_Write_ApplicationTagStart("ROWDATA");
  for (const auto& row : rows.Rows()) {
    c.XML_Write_ApplicationTagStart("ROW", true);
    // Values meet their names by position; a row shorter than the column list just has fewer
    // attributes.
    for (std::size_t i = 0; i < fields.size() && i < row.size(); ++i)
      c.XML_Write_ApplicationAttribute(fields[i], row[i].AsString());
    c.XML_Write_ApplicationTagStop();
  }
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
  c.XML_Write_ApplicationTagStop();
}

// An id goes before a name, and a name before the current basket. Allowed does not say that a
// basket was found: ShopID can still be empty, so callers test both.
TBasketChoice ResolveBasket(TxQELService* service, const std::string& shopId, const std::string& shopName) {
  TBasketChoice r;
  const std::string& session = service->Get_xQELSessionID();
  if (!shopId.empty()) {
    r.ShopID = shopId;
    r.Allowed = QEL3DatShopV1_AccessAllowed(service, shopId, session);
  } else if (!shopName.empty()) {
    r.ShopID = QEL3DatShopV1_ShopIDFromShopName(service, shopName, session);
    r.Allowed = true;
  } else {
    r.ShopID = QEL3DatShopV1_ActualShopGetShopID(service, &r.Refused);
    r.Allowed = true;
  }
  // The name replaces a refused id only if it leads to a basket that passes the access check
  // itself. Otherwise the result keeps the refused id with Allowed false.
  if (!r.Allowed && !shopName.empty()) {
    std::string byName = QEL3DatShopV1_ShopIDFromShopName(service, shopName, session);
    if (!byName.empty() && QEL3DatShopV1_AccessAllowed(service, byName, session)) {
      r.ShopID = byName;
      r.Allowed = true;
    }
  }
  return r;
}

std::string ValidFileName(std::string_view name, char replacement) {
  std::string out(name);
  for (char& ch : out)
    if (static_cast<unsigned char>(ch) < 32 || std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos)
      ch = replacement;
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  // The code page's characters at 0x80..0x9F; the rest of 0xA0..0xFF is Latin-1.
  static const char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  for (char16_t ch : Utf8ToUtf16(text)) {
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
      out += static_cast<char>(ch);
      continue;
    }
    char mapped = '?';
    // The index gives the byte: 0x20AC at index 0 becomes 0x80, 0x0178 at index 31 becomes 0x9F.
    // Zero entries are bytes without a character.
    for (int i = 0; i < 32; ++i)
      if (kHigh[i] == ch && ch != 0) mapped = static_cast<char>(0x80 + i);
    out += mapped;
  }
  return out;
}

void Cp1252NumberMarks(std::string& thousand, std::string& decimal) {
  // A mark the code page lacks turns into "?" and so does not come back equal.
  auto held = [](const std::string& mark) { return Cp1252ToUtf8(Utf8ToCp1252(mark)) == mark; };
  auto pick = [](std::initializer_list<const char*> choices, const std::string& other) {
    for (const char* c : choices)
      if (other != c) return std::string(c);
    return std::string();
  };
  // The decimal mark is settled first, so that the thousands mark can then avoid its final value.
  // If the decimal mark is lacking and thousands is ",", decimal becomes ".".
  if (!held(decimal)) decimal = pick({",", "."}, held(thousand) ? thousand : std::string());
  if (!held(thousand)) thousand = pick({"\xC2\xA0", "'"}, decimal);
}

}  // namespace xqel::shop
