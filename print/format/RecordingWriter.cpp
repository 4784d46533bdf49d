#include "print/format/RecordingWriter.h"

#include "print/format/PrintModel.h"

namespace xqel::print {

void RecordingWriter::StandardFontChange(int style, int size, std::string_view family) {
  FontStyle = style;
  FontSize = size;
  Family = std::string(family);
  RecordedOp op{.Kind = "font", .Text = Family};
  op.B = style, op.C = size;
  Ops.push_back(op);
}

void RecordingWriter::SetColors(int colour) { Ops.push_back({.Kind = "colour", .A = colour}); }

void RecordingWriter::StandardRectangle(int lineColour, int fillColour, double x, double y, double width,
                                        double height, double lineWidth, int fillMode) {
  Ops.push_back({.Kind = "rect", .X = x, .Y = y, .Width = width, .Height = height, .LineWidth = lineWidth,
                 .A = fillMode, .B = lineColour, .C = fillColour});
}

void RecordingWriter::StandardLine(int colour, double x1, double y1, double x2, double y2, double lineWidth) {
  Ops.push_back({.Kind = "line", .X = x1, .Y = y1, .X2 = x2, .Y2 = y2, .LineWidth = lineWidth, .C = colour});
}

void RecordingWriter::StandardWriteText(double x, double y, std::string_view text, double width, int align) {
  Ops.push_back({.Kind = "text", .X = x, .Y = y, .Width = width, .Text = std::string(text), .A = align,
                 .B = FontStyle, .C = FontSize});
}

void RecordingWriter::StandardWriteTextFormatted(double x, double y, std::string_view text, double width,
                                                 double height, int align) {
  Ops.push_back({.Kind = "textbox", .X = x, .Y = y, .Width = width, .Height = height, .Text = std::string(text),
                 .A = align, .B = FontStyle, .C = FontSize});
}

void RecordingWriter::StandardInsertImage(double x, double y, double width, double height, const std::string& file) {
  Ops.push_back({.Kind = "image", .X = x, .Y = y, .Width = width, .Height = height, .Text = file});
}

void RecordingWriter::StandardInsertMetafile(const std::string& file, double x, double y, double width,
                                             double height) {
  Ops.push_back({.Kind = "metafile", .X = x, .Y = y, .Width = width, .Height = height, .Text = file});
}

void RecordingWriter::StandardInsertWebLink(double x, double y, double width, double height,
                                            std::string_view target) {
  Ops.push_back({.Kind = "link", .X = x, .Y = y, .Width = width, .Height = height, .Text = std::string(target)});
}

double RecordingWriter::StandardTextWidth(std::string_view text) {
  return static_cast<double>(Utf8ToU32(text).size()) * charWidth_ * FontSize / 1000.0;
}

void RecordingWriter::StandardNewPage() { Ops.push_back({.Kind = "page"}); }

std::vector<RecordedOp> RecordingWriter::OfKind(std::string_view kind) const {
  std::vector<RecordedOp> out;
  for (auto& op : Ops)
    if (op.Kind == kind) out.push_back(op);
  return out;
}

}  // namespace xqel::print
