// Reading a PDFDocument element into the model. Element and attribute names
// compare in lower case (except the body cell, which must be "td"); unknown
// ones are ignored; a bad integer or boolean stops the reading where it is.
#include <libxml/tree.h>

#include <algorithm>

#include "framework/Text.h"
#include "print/format/PrintModel.h"

using namespace xqel::print;
using xqel::xml::Node;

namespace {

// Walks the XML tree once, top down, and writes what it finds straight into the document model.
// Reader goes from document to table, row and cell, and from a cell back to tables for nested
// ones. The value helpers either convert an attribute or throw StopReading, which unwinds the
// whole recursion to ReadXML. Since the model is filled in place and nothing is rolled back,
// whatever was stored before the throw stays, including a half-read table or row.
struct StopReading {};

// Two limits apply in turn: a value outside 32 bits stops the reading, while one inside is clamped
// to kMaxLength either way. So "250000" becomes 100000, but "3000000000" throws.
int ReadInt(const std::string& value) {
  auto v = xqel::StrToInt(value);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) throw StopReading{};
  return static_cast<int>(std::clamp<long long>(*v, -kMaxLength, kMaxLength));
}

bool ReadBool(const std::string& value) {
  std::string t = xqel::AsciiLower(xqel::Trim(value));
  if (t == "true") return true;
  if (t == "false") return false;
  // Any other text must be an integer, and nonzero counts as true. No range check is needed, as
  // only zero or not zero matters.
  auto v = xqel::StrToInt(value);
  if (!v) throw StopReading{};
  return *v != 0;
}

// An unknown word keeps def, the cell's present mode, and does not stop the reading as a bad
// integer does.
int ReadOverflow(const std::string& value, int def) {
  std::string t = xqel::AsciiLower(value);
  if (t == "hidden") return kOverflowHidden;
  if (t == "ellipsis") return kOverflowEllipsis;
  if (t == "wr") return kOverflowWrap;
  return def;
}

// Falls back to def for unknown words, like ReadOverflow.
int ReadAlign(const std::string& value, int def) {
  std::string t = xqel::AsciiLower(value);
  if (t == "left") return kAlignLeft;
  if (t == "right") return kAlignRight;
  if (t == "center") return kAlignCenter;
  return def;
}

// The element's own text (its text children), not that of child elements.
std::u32string OwnText(const Node& node) {
  std::string text;
  for (xmlNode* c = node.raw()->children; c; c = c->next) {
    // Pieces on both sides of a child element are joined with nothing between them: "ab<b>x</b>cd"
    // gives "abcd".
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      text += reinterpret_cast<const char*>(c->content);
  }
  return Utf8ToU32(text);
}

std::string Lower(const Node& n) { return xqel::AsciiLower(n.LocalName()); }

class Reader {
 public:
  explicit Reader(TxQELPDFDocument& doc) : doc_(doc) {}

  void ReadDocument(const Node& root) {
    for (Node child = root.FirstChildElement(); child; child = child.NextSiblingElement()) {
      std::string name = Lower(child);
      if (name == "headline") {
        doc_.Headline = OwnText(child);
      } else if (name == "subheadline") {
        doc_.Subheadline = OwnText(child);
      } else if (name == "table") {
        // The table joins the document before it is read, so a stop inside it leaves it there with
        // the rows read so far.
        ReadTable(child, doc_.AddTable());
      }
    }
  }

 private:
  void ReadTable(const Node& node, TxQELPDFTable& t) {
    for (auto& [rawName, value] : node.Attrs()) {
      std::string a = xqel::AsciiLower(rawName);
      if (a == "width") t.WidthAttr = ReadInt(value);
      else if (a == "height") t.HeightAttr = ReadInt(value);
      else if (a == "posx") t.PosX = ReadInt(value);
      else if (a == "posy") t.PosY = ReadInt(value);
      else if (a == "border") t.Border = ReadBool(value);
      else if (a == "borderwidth") t.BorderWidth = ReadInt(value);
      else if (a == "fontsize") t.FontSize = ReadInt(value);
      else if (a == "fontstyle") t.FontStyle = ParseFontStyle(value);
      else if (a == "cellspacingx") t.CellSpacingX = ReadInt(value);
      else if (a == "cellspacingy") t.CellSpacingY = ReadInt(value);
    }
    for (Node child = node.FirstChildElement(); child; child = child.NextSiblingElement()) {
      std::string name = Lower(child);
      if (name == "colgroup") {
        for (Node col = child.FirstChildElement(); col; col = col.NextSiblingElement()) {
          if (Lower(col) != "col") continue;
          std::string width;
          // Names are compared in lower case, so of "width" and "WIDTH" on one col the later one
          // wins.
          for (auto& [a, v] : col.Attrs())
            if (xqel::AsciiLower(a) == "width") width = v;
          // A col without a width still adds an empty entry, which keeps the entries in step with
          // the col elements. The text is stored unchecked, so a width that is no integer does not
          // stop the reading here.
          t.ColumnWidths.push_back(width);
        }
      } else if (name == "thead" || name == "tbody") {
        for (Node tr = child.FirstChildElement(); tr; tr = tr.NextSiblingElement())
          if (Lower(tr) == "tr") ReadRow(tr, t, name == "thead");
      } else if (name == "tr") {
        // A tr directly below the table counts as a body row, just as one in a tbody does.
        ReadRow(child, t, false);
      }
    }
  }

  void ReadRow(const Node& node, TxQELPDFTable& t, bool head) {
    TxQELPDFTableRow& row = head ? t.AddHeadRow() : t.AddRow();
    // The row's attributes must be read before its cells, because AddCell hands the row's values
    // on to the new cell. Read later, they would not reach cells already made.
    for (auto& [rawName, value] : node.Attrs()) {
      std::string a = xqel::AsciiLower(rawName);
      if (a == "height") row.HeightAttr = ReadInt(value);
      else if (a == "width") row.WidthAttr = ReadInt(value);
      else if (a == "border") row.Border = ReadBool(value);
      else if (a == "borderwidth") row.BorderWidth = ReadInt(value);
    }
    // A head row takes just th and a body row just td, so a td inside a thead is dropped with all
    // its content.
    for (Node child = node.FirstChildElement(); child; child = child.NextSiblingElement()) {
      if (head && Lower(child) == "th") ReadHeadCell(child, row.AddCell());
      else if (!head && child.LocalName() == "td") ReadBodyCell(child, row.AddCell());
    }
  }

  // Attributes that head and body cells share; false for any other name.
  static bool ReadCommonCellAttribute(TxQELPDFTableCell& c, const std::string& a, const std::string& value) {
    // Colours pass the present value as the default, so a malformed colour changes nothing,
    // whereas a bad number or boolean throws through the calling cell reader.
    if (a == "height") c.HeightAttr = ReadInt(value);
    else if (a == "width") c.WidthAttr = ReadInt(value);
    else if (a == "border") c.Border = ReadBool(value);
    else if (a == "bordertop") c.BorderTop = ReadBool(value);
    else if (a == "borderleft") c.BorderLeft = ReadBool(value);
    else if (a == "borderright") c.BorderRight = ReadBool(value);
    else if (a == "borderbottom") c.BorderBottom = ReadBool(value);
    else if (a == "fontsize") c.FontSize = ReadInt(value);
    else if (a == "fontstyle") c.FontStyle = ParseFontStyle(value);
    else if (a == "fontfamily") c.FontFamily = value;
    else if (a == "fontcolor") c.FontColour = ParseColour(value, c.FontColour);
    else return false;
    return true;
  }

  // The background attribute is called backgroundcolor here but bgcolor in a body cell; neither
  // reader knows the other's name.
  void ReadHeadCell(const Node& node, TxQELPDFTableCell& c) {
    c.Text = OwnText(node);
    for (auto& [rawName, value] : node.Attrs()) {
      std::string a = xqel::AsciiLower(rawName);
      if (ReadCommonCellAttribute(c, a, value)) continue;
      if (a == "borderwidth") c.OutlineWidth = ReadInt(value);
      else if (a == "backgroundcolor") c.BackgroundColour = ParseColour(value, c.BackgroundColour);
    }
  }

  void ReadBodyCell(const Node& node, TxQELPDFTableCell& c) {
    c.Text = OwnText(node);
    for (auto& [rawName, value] : node.Attrs()) {
      std::string a = xqel::AsciiLower(rawName);
      if (ReadCommonCellAttribute(c, a, value)) continue;
      if (a == "borderwidth") {
        // One attribute sets the outline and all four sides: borderwidth="2" makes the five widths
        // 2.0. Which of them are drawn depends on the border flags.
        double w = ReadInt(value);
        c.OutlineWidth = c.LeftWidth = c.RightWidth = c.TopWidth = c.BottomWidth = w;
      } else if (a == "paddingleft") c.PaddingLeft = ReadInt(value);
      else if (a == "paddingright") c.PaddingRight = ReadInt(value);
      else if (a == "paddingtop") c.PaddingTop = ReadInt(value);
      else if (a == "paddingbottom") c.PaddingBottom = ReadInt(value);
      else if (a == "overflow") c.Overflow = ReadOverflow(value, c.Overflow);
      else if (a == "align") c.Align = ReadAlign(value, c.Align);
      else if (a == "bgcolor") c.BackgroundColour = ParseColour(value, c.BackgroundColour);
    }
    // Each kind of content goes into its own list of the cell, so the order between, say, a
    // picture and a table is not kept.
    for (Node child = node.FirstChildElement(); child; child = child.NextSiblingElement()) {
      std::string name = Lower(child);
      if (name == "img") {
        ReadImage(child, c.AddImage());
      } else if (name == "table") {
        ReadNestedTable(child, c);
      } else if (name == "ul") {
        ReadList(child, c.AddList());
      } else if (name == "a") {
        ReadLink(child, c);
      }
    }
  }

  void ReadNestedTable(const Node& node, TxQELPDFTableCell& c) {
    // With a limit of 8, a cell at depth 7 may still hold a table and one at depth 8 may not. This
    // check bounds the recursion through ReadTable, ReadRow and ReadBodyCell, and relies on
    // AddTable giving the new table a greater depth. A skipped table is not read at all, so bad
    // values in it stop nothing.
    if (c.Depth + 1 > kMaxNesting) return;  // deeper tables are left out
    ReadTable(node, c.AddTable());
  }

  static void ReadImage(const Node& node, TxQELPDFImage& p) {
    for (auto& [rawName, value] : node.Attrs()) {
      std::string a = xqel::AsciiLower(rawName);
      if (a == "src") {
        p.File = Utf8ToU32(value);
        // Drawing uses this path and not File; when it is empty the picture is skipped together
        // with its caption.
        p.ResolvedFile = ResolvePicturePath(value);
      } else if (a == "height") p.Height = ReadInt(value);
      else if (a == "width") p.Width = ReadInt(value);
      else if (a == "maxheight") p.MaxHeight = ReadInt(value);
      else if (a == "maxwidth") p.MaxWidth = ReadInt(value);
      else if (a == "innertxt") p.Caption = Utf8ToU32(value);
      else if (a == "border") p.Border = ReadBool(value);
      else if (a == "borderwidth") p.BorderWidth = ReadInt(value);
    }
  }

  static void ReadList(const Node& node, TxQELPDFList& l) {
    for (auto& [rawName, value] : node.Attrs()) {
      std::string a = xqel::AsciiLower(rawName);
      if (a == "height") l.HeightAttr = ReadInt(value);
      else if (a == "width") l.WidthAttr = ReadInt(value);
    }
    // An item is plain text: elements inside an li, such as a nested list, are not read.
    for (Node li = node.FirstChildElement(); li; li = li.NextSiblingElement())
      if (Lower(li) == "li") l.AddItem(OwnText(li));
  }

  void ReadLink(const Node& node, TxQELPDFTableCell& c) {
    TxQELPDFWebLink& link = c.AddWebLink();
    link.Text = OwnText(node);
    for (auto& [rawName, value] : node.Attrs()) {
      std::string a = xqel::AsciiLower(rawName);
      if (a == "height") link.Height = ReadInt(value);
      else if (a == "width") link.Width = ReadInt(value);
      else if (a == "href") link.Target = value;
    }
    // A table inside a link is added to the cell, beside the link and not within it, under the
    // same depth limit.
    for (Node child = node.FirstChildElement(); child; child = child.NextSiblingElement())
      if (Lower(child) == "table") ReadNestedTable(child, c);
  }

  TxQELPDFDocument& doc_;
};

}  // namespace

bool TxQELPDFDocument::ReadXML(const Node& pdfDocument) {
  if (!pdfDocument) return true;
  try {
    Reader(*this).ReadDocument(pdfDocument);
  } catch (const StopReading&) {
    return false;
  }
  return true;
}
