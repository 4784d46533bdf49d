/*
 * Turns each drawing call into one record appended to Ops, so the sequence of calls can be checked
 * afterwards without producing a page. The current font is kept as state: font changes set it,
 * text records copy its style and size, and text measuring uses its size. Queries such as the text
 * width add no record.
 */
#include "print/format/RecordingWriter.h"

#include <utility>

#include "print/format/PrintModel.h"

namespace xqel::print {

// The reference points into Ops and may dangle after the next Add, so callers fill in the
// remaining fields at once.
RecordedOp& RecordingWriter::Add(const char* kind, double x, double y, double width, double height) {
  RecordedOp& op = Ops.emplace_back();
  op.Kind = kind;
  op.X = x;
  op.Y = y;
  op.Width = width;
  op.Height = height;
  return op;
}

void RecordingWriter::StandardFontChange(int style, int size, std::string_view family) {
  FontStyle = style;
  FontSize = size;
  Family = std::string(family);
  RecordedOp& op = Add("font");
  op.Text = Family;
  op.B = style;
  op.C = size;
}

void RecordingWriter::SetColors(int colour) { Add("colour").A = colour; }

void RecordingWriter::StandardRectangle(int lineColour, int fillColour, double x, double y, double width,
                                        double height, double lineWidth, int fillMode) {
  RecordedOp& op = Add("rect", x, y, width, height);
  op.LineWidth = lineWidth;
  op.A = fillMode;
  op.B = lineColour;
  op.C = fillColour;
}

void RecordingWriter::StandardLine(int colour, double x1, double y1, double x2, double y2, double lineWidth) {
  // Width and height stay 0 for a line; its end point is in X2 and Y2.
  RecordedOp& op = Add("line", x1, y1);
  op.X2 = x2;
  op.Y2 = y2;
  op.LineWidth = lineWidth;
  op.C = colour;
}

void RecordingWriter::StandardWriteText(double x, double y, std::string_view text, double width, int align) {
  StandardWriteTextFormatted(x, y, text, width, 0, align);
  // Only the kind tells this record from a text box, whose height is 0 here.
  Ops.back().Kind = "text";
}

void RecordingWriter::StandardWriteTextFormatted(double x, double y, std::string_view text, double width,
                                                 double height, int align) {
  RecordedOp& op = Add("textbox", x, y, width, height);
  op.Text = std::string(text);
  op.A = align;
  op.B = FontStyle;
  op.C = FontSize;
}

void RecordingWriter::StandardInsertImage(double x, double y, double width, double height, const std::string& file) {
  Add("image", x, y, width, height).Text = file;
}

void RecordingWriter::StandardInsertMetafile(const std::string& file, double x, double y, double width,
                                             double height) {
  Add("metafile", x, y, width, height).Text = file;
}

void RecordingWriter::StandardInsertWebLink(double x, double y, double width, double height,
                                            std::string_view target) {
  Add("link", x, y, width, height).Text = std::string(target);
}

double RecordingWriter::StandardTextWidth(std::string_view text) {
  // Counts code points, not bytes, so an umlaut is as wide as any letter. Ten characters at size 8
  // with the default 500 give 10 * 500 * 8 / 1000 = 40.
  return static_cast<double>(Utf8ToU32(text).size()) * charWidth_ * FontSize / 1000.0;
}

void RecordingWriter::StandardNewPage() { Add("page"); }

// Returns copies, which stay valid when more operations are recorded.
std::vector<RecordedOp> RecordingWriter::OfKind(std::string_view kind) const {
  std::vector<RecordedOp> out;
  for (auto& op : Ops)
    if (op.Kind == kind) out.push_back(op);
  return out;
}

}  // namespace xqel::print
