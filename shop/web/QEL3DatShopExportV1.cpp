/*
 * Writes the positions of a basket as a CSV file into a stream that the request supplies. Execute
 * finds the basket, reads the user's export settings and number marks, then sends a header and
 * each row through WriteValues, which quotes or escapes the fields, and WriteLine, which encodes
 * the line. The settings and marks are kept in members, so they have to be filled before the first
 * line is written. Value picks the content of a column by the same number that selects its header
 * key.
 */
#include <charconv>
#include <cmath>

#include "framework/Data.h"
#include "framework/Globals.h"
#include "framework/MemoryStream.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/WideText.h"
#include "shop/store/QEL3DatShopV1.h"
#include "shop/web/ShopWeb.h"
#include "shop/web/ShopWebParts.h"
#include "support/BasketTotal.h"
#include "support/CatalogClients.h"
#include "support/HtmlText.h"
#include "support/OrderForm.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"
#include "support/ProfileUserHelpers.h"
#include "support/ShopClients.h"
#include "support/Translation.h"

namespace {

using xqel::Trim;

// The header keys of the sixteen export columns, by column number.
constexpr const char* kHeaderKeys[16] = {
    "~ShopExport_1", "~ShopExport_2",  "~ShopExport_3",  "~ShopExport_4", "~ShopExport_5",      "~ShopExport_6",
    "~ShopExport_7", "~ShopExport_8",  "~ShopExport_9",  "~ShopExport_10", "~ShopExport_11",    "~ShopExport_12",
    "~GridTyp",      "~Shop_DeliveryDate", "~M_LPK1", "~remarks"};

// Accepts "12.5" but neither "12,5" nor a blank text. The comma is ruled out by hand, so the
// result does not hang on how the conversion treats it.
bool IsPointNumber(const std::string& text) {
  std::string t = Trim(text);
  double v = 0;
  return !t.empty() && t.find(',') == std::string::npos && xQELTryStrToExtendedS(t, v);
}


class TQEL3DatShopExportV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatShopExportV1DataModule() : TxQELCustomDataModule("QEL3DatShopExportV1") {
    xQELAdministration.ApplicationName = "QEL3DatShopExportV1";
    xQELDataSet1.xQELDBService = "QEL3DBShopV1";
  }
  TxQELDataSet xQELDataSet1;
};

class TQEL3DatShopExportV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatShopExportV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DatShopExportV1DataModule>();
    stream_ = c.XML_Read_ApplicationUnitObject<TFastMemoryStream>("Stream");
    std::string blob = c.XML_Read_ApplicationUnitWStr("BlobInfo");
    // BlobInfo may carry something in front of the basket, closed by ", ". From "x, 12 Spring
    // order" the text "12 Spring order" is left, which splits at its first space into the id "12"
    // and the name "Spring order".
    if (auto p = blob.rfind(", "); p != std::string::npos) blob.erase(0, p + 2);
    std::string shopId, shopName;
    if (auto sp = blob.find(' '); sp != std::string::npos) {
      shopId = blob.substr(0, sp);
      shopName = blob.substr(sp + 1);
    } else {
      shopId = blob;
    }
    auto choice = xqel::shop::ResolveBasket(this, shopId, shopName);
    // The file is named after the basket name the address carries.
    if (shopName.empty()) shopName = "unnamed";

    int err = 0;
    std::string profile;
    // Five names, then five defaults in the same order with "|" between them. The default field
    // list uses ";" inside, so it still counts as one item. The calls below pick items by number
    // from 1, so a new name belongs at the end or all numbers shift.
    QEL3ProfileUtils::GetProfileValues(
        this, err, "shpExportOptions|shpExportOptionsFields|shpAllowPriceRequest|sysThousandSeparator|sysDecimalSeparator",
        "QUOTE SEMICOLON WITHHEADER ANSI|Position;PartNo;Quantity;CustNo;ID1;ID2;Stroke;PackingUnit;Designation;"
        "PricePerUnitUser;PricePerUnitList;PriceTotalUser;PriceTotalList;DeliveryDate;|0|.|,",
        "|", profile);
    // Besides the price columns this flag also governs the delivery date and the LPK column.
    const bool prices = JGetNthItemW(profile, 3, "|") == "1";
    const bool lpk = QEL3Utils::ShowLPKEnabled(this, prices);
    std::string columns = JGetNthItemW(profile, 2, "|");
    // A list that ends in ";" names no further, empty column.
    if (!columns.empty() && columns.back() == ';') columns.pop_back();
    // Everything written afterwards depends on these settings: separator, quote character,
    // encoding and column order. No line may be written before this call.
    ParseShopExportSettings(JGetNthItemW(profile, 1, "|"), columns, settings_);
    // Prices keep their marks in the file's code page, or they read as "10?590".
    const TNumberMarks marks =
        ReadableNumberMarks(JGetNthItemW(profile, 4, "|"), JGetNthItemW(profile, 5, "|"), Get_xQELLanguage());
    thousand_ = marks.Thousand;
    decimal_ = marks.Decimal;
    // The second pair starts as a copy and is adjusted in place. Where it stays equal to the
    // first, Price has nothing to replace.
    ansiThousand_ = thousand_;
    ansiDecimal_ = decimal_;
    xqel::shop::Cp1252NumberMarks(ansiThousand_, ansiDecimal_);

    if (!choice.Allowed) {
      std::string refused;
      QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", "~Shop_ErrorAccessNotAllowed", ';', ';',
                               Get_xQELLanguage(), refused);
      // The refusal becomes the only line of the file. Mime type and file name are still written
      // below, so the caller receives a normal attachment.
      WriteLine(refused);
    } else {
      if (settings_.WithHeader) {
        std::vector<std::string> header;
        for (std::size_t i = 0; i < settings_.ColumnIndexes.size(); ++i) {
          // A name that is no column of the table (the default list's
          // PackingUnit and PriceTotalList) gives an empty column.
          const int index = settings_.ColumnIndexes[i];
          const char* key = index >= 0 && index < 16 ? kHeaderKeys[index] : nullptr;
          std::string text;
          if (key)
            QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", key, ';', ';', Get_xQELLanguage(), text);
          header.push_back(text);
        }
        // The header takes the same way as the rows, so its texts are quoted or escaped alike and
        // its columns line up with theirs.
        WriteValues(header);
      }
      std::string column, direction;
      ShopSortCodeToColumn(c.XML_Read_ApplicationUnitWStr("SortFieldNo"), column, direction);
      TxQELDataSet& rows = dm.xQELDataSet1;
      rows.MasterConnection = &c;
      // The rows are fetched with the id that ResolveBasket settled on, not with the one cut out
      // of BlobInfo.
      const std::string id = choice.ShopID;
      rows.xQELAdditionalXMLOnGetData = [&](TxQELApplicationConnection& call) {
        call.XML_Write_ApplicationUnitWStr("SubType", "GetShop");
        call.XML_Write_ApplicationUnitWStr("ShopID", id);
        call.XML_Write_ApplicationUnitWStr("OrderByField", column);
        call.XML_Write_ApplicationUnitWStr("OrderByDirection", direction);
      };
      rows.Open();
      long long number = 0;
      for (rows.First(); !rows.Eof(); rows.Next()) {
        // The position column is a running number in the chosen sort order, starting at 1 for each
        // export; it is not read from the row.
        ++number;
        std::vector<std::string> values;
        for (std::size_t i = 0; i < settings_.ColumnIndexes.size(); ++i)
          values.push_back(Value(rows, settings_.ColumnIndexes[i], number, prices, lpk));
        WriteValues(values);
      }
      // Set when an unquoted field, the header included, contained the separator. The advice is
      // written as the last line and straight through WriteLine, so the separator it mentions is
      // not escaped in its turn.
      if (replaced_) {
        std::string advice, marked;
        QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", "~ShpExpReplCharsAdvice", ';', ';',
                                 Get_xQELLanguage(), advice);
        QEL3Utils::TranslateList(this, "QEL3TranslatorV1", "PROGRAM", "~ShpExpFieldsMarkedWith", ';', ';',
                                 Get_xQELLanguage(), marked);
        WriteLine(advice + " " + std::string(1, settings_.SeparatorChar) + " " + " ." + marked + "***");
      }
    }
    c.XML_Write_ApplicationUnitWStr("Mime", "text/plain");
    c.XML_Write_ApplicationUnitWStr("AsFileAttachment", xqel::shop::ValidFileName(shopName, '_') + ".csv");
  }

 private:
  std::string Value(TxQELDataSet& rows, int index, long long number, bool prices, bool lpk) {
    auto f = [&rows](const char* name) { return rows.FieldByName(name).AsString(); };
    // The case numbers have to match the positions in kHeaderKeys. Columns the user may not see
    // and unknown numbers give an empty text instead of being left out, so every line keeps the
    // same number of fields.
    switch (index) {
      case 0: return std::to_string(number);
      case 1: return f("PartNo");
      case 2: return f("Quantity");
      case 3: return f("QuantityUnit");
      case 4: return JStringReplaceW(JStringReplaceW(f("CustNo"), "&#39;", "'"), "&apos;", "'");
      case 5: return f("Designation");
      // A position without a code of its own says why, as every document does.
      case 6: return WithPositionProblem(OrderCode(rows), rows, " \u2013 ");
      case 7: return f("ID2");
      case 8: return Stroke(f("PartNo"), f("XItem"));
      case 9: return prices ? Price(f("PricePerUnitUser")) : std::string();
      case 10: return prices ? Price(f("PricePerUnitList")) : std::string();
      case 11: return prices ? Price(f("PriceTotalUser")) : std::string();
      case 12: return f("Type");
      case 13: return prices ? f("DELIVERYDATEWANTED") : std::string();
      case 14: return prices && lpk ? f("LPK") : std::string();
      case 15: return f("Remark");
      default: return {};
    }
  }

  std::string Price(const std::string& text) {
    // A file in Unicode can hold any mark, so prices are changed only for the ANSI file and only
    // if one of the two marks differs there.
    if (!settings_.ANSI || (thousand_ == ansiThousand_ && decimal_ == ansiDecimal_)) return text;
    // The replacements are held by the code page, the marks replaced are not: one never turns into the other.
    return JStringReplaceW(JStringReplaceW(text, thousand_, ansiThousand_), decimal_, ansiDecimal_);
  }

  std::string OrderCode(TxQELDataSet& rows) {
    auto f = [&rows](const char* name) { return rows.FieldByName(name).AsString(); };
    // A code stored with the position wins. Without one the text is built from the type: first the
    // configuration part is filled in, then the stroke is inserted into that result.
    const std::string id1 = Trim(f("ID1"));
    if (!id1.empty()) return id1;
    std::string text = f("Type");
    // Both fields only need to contain some text here, while the flags in the next tests are read
    // as database booleans.
    const bool ready = !f("PositionValid").empty() && !f("PositionComplete").empty();
    if (ready && xqel::shop::DBBoolToBool(f("HasConfOption")) && xqel::shop::DBBoolToBool(f("ConfigurationComplete"))) {
      std::string filled;
      text = FillPartTypeStroke(text, f("ID1"), filled);
    }
    if (ready && xqel::shop::DBBoolToBool(f("HasXItem")) && !f("XItem").empty()) {
      std::string with;
      text = InsertStrokeIntoPartType(text, f("XItem"), with);
    }
    return text;
  }

  std::string Stroke(const std::string& partNo, const std::string& xItem) {
    // A stroke that is blank or written with a comma leaves the column empty, before any lookup
    // for the part is made.
    if (!IsPointNumber(xItem)) return {};
    TXItemInfo info;
    QEL3DatXItemV1_GetInfo(this, partNo, false, info);
    if (!xqel::IEquals(info.Unit, "IN")) return xItem;  // the unit id as declared: COLLATE NOCASE
    double mm = 0;
    xQELTryStrToExtendedS(Trim(xItem), mm);
    // Stored strokes are converted from millimetres and rounded to three decimals: 100 / 25.4 =
    // 3.93700..., times 1000 is rounded to 3937, which gives "3.937". A value of 50.8 gives "2".
    double inches = std::round(mm / 25.4 * 1000) / 1000;
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, inches);
    return std::string(buf, r.ptr);
  }

  void WriteValues(std::vector<std::string> values) {
    const char quote = settings_.QuoteChar;
    const char sep = settings_.SeparatorChar;
    for (auto& v : values) {
      std::string decoded;
      // References are decoded before quoting and escaping. The ";" in "A&amp;B" would otherwise
      // be taken for a separator, and a separator written as a reference would slip into the field
      // afterwards.
      DecodeCharReferences(v, decoded);
      v = decoded;
    }
    if (quote) {
      // A quote inside a field is doubled: with the double quote as quote character, 5" pipe
      // becomes "5"" pipe". Separators may then stay in the field as they are.
      for (auto& v : values) v = std::string(1, quote) + JStringReplaceW(v, std::string(1, quote), std::string(2, quote)) + quote;
    } else {
      bool quoteFound = false, separatorFound = false;
      EscapeExportFields(values, 0, sep, quoteFound, separatorFound);
      // Only ever set, so a single hit anywhere in the file is enough for the advice at its end.
      if (separatorFound) replaced_ = true;
    }
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i) {
      // Separators stand between fields, with none after the last; empty fields keep theirs.
      if (i) line += sep;
      line += values[i];
    }
    WriteLine(line);
  }

  void WriteLine(const std::string& line) {
    // Without a stream the export still runs and names its file, but writes no content.
    if (!stream_) return;
    std::string bytes;
    if (settings_.ANSI) {
      bytes = xqel::shop::Utf8ToCp1252(line + "\r\n");
    } else {
      // The byte order mark FF FE goes in front of the first line only, whichever line that is.
      // The line end is converted together with the text, so it also takes two bytes for each
      // character. The ANSI file has no mark.
      if (!bomWritten_) {
        bytes = "\xFF\xFE";
        bomWritten_ = true;
      }
      bytes += xqel::Utf16ToLEBytes(xqel::Utf8ToUtf16(line + "\r\n"));
    }
    stream_->Write(bytes.data(), bytes.size());
  }

  // Taken from the request and not deleted here.
  TFastMemoryStream* stream_ = nullptr;
  TShopExportSettings settings_;
  std::string thousand_, decimal_, ansiThousand_, ansiDecimal_;
  // Neither this flag nor the next is set back in Execute, so one service object is good for one
  // file.
  bool bomWritten_ = false;
  bool replaced_ = false;
};

}  // namespace

void QEL3DatShopExportV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatShopExportV1Service>("QEL3DatShopExportV1", request, answer);
}
