#include "print/format/RecordingWriter.h"

#include <utility>

#include "print/format/PrintModel.h"

namespace xqel::print {

void RecordingWriter::StandardFontChange(int style, int size, std::string_view family) {
  FontStyle = style;
  FontSize = size;
  Family = std::string(family);
  RecordedOp op;
  op.Kind = "font";
  op.Text = Family;
  op.B = style;
  op.C = size;
  Ops.push_back(op);
}

void RecordingWriter::SetColors(int colour) {
  RecordedOp op;
  op.Kind = "colour";
  op.A = colour;
  Ops.push_back(std::move(op));
}

void RecordingWriter::StandardRectangle(int lineColour, int fillColour, double x, double y, double width,
                                        double height, double lineWidth, int fillMode) {
  RecordedOp op;
  op.Kind = "rect";
  op.X = x;
  op.Y = y;
  op.Width = width;
  op.Height = height;
  op.LineWidth = lineWidth;
  op.A = fillMode;
  op.B = lineColour;
  op.C = fillColour;
  Ops.push_back(std::move(op));
}

void RecordingWriter::StandardLine(int colour, double x1, double y1, double x2, double y2, double lineWidth) {
  RecordedOp op;
  op.Kind = "line";
  op.X = x1;
  op.Y = y1;
  op.X2 = x2;
  op.Y2 = y2;
  op.LineWidth = lineWidth;
  op.C = colour;
  Ops.push_back(std::move(op));
}

void RecordingWriter::StandardWriteText(double x, double y, std::string_view text, double width, int align) {
  RecordedOp op;
  op.Kind = "text";
  op.X = x;
  op.Y = y;
  op.Width = width;
  op.Text = std::string(text);
  op.A = align;
  op.B = FontStyle;
  op.C = FontSize;
  Ops.push_back(std::move(op));
}

void RecordingWriter::StandardWriteTextFormatted(double x, double y, std::string_view text, double width,
                                                 double height, int align) {
  RecordedOp op;
  op.Kind = "textbox";
  op.X = x;
  op.Y = y;
  op.Width = width;
  op.Height = height;
  op.Text = std::string(text);
  op.A = align;
  op.B = FontStyle;
  op.C = FontSize;
  Ops.push_back(std::move(op));
}

void RecordingWriter::StandardInsertImage(double x, double y, double width, double height, const std::string& file) {
  RecordedOp op;
  op.Kind = "image";
  op.X = x;
  op.Y = y;
  op.Width = width;
  op.Height = height;
  op.Text = file;
  Ops.push_back(std::move(op));
}

void RecordingWriter::StandardInsertMetafile(const std::string& file, double x, double y, double width,
                                             double height) {
  RecordedOp op;
  op.Kind = "metafile";
  op.X = x;
  op.Y = y;
  op.Width = width;
  op.Height = height;
  op.Text = file;
  Ops.push_back(std::move(op));
}

void RecordingWriter::StandardInsertWebLink(double x, double y, double width, double height,
                                            std::string_view target) {
  RecordedOp op;
  op.Kind = "link";
  op.X = x;
  op.Y = y;
  op.Width = width;
  op.Height = height;
  op.Text = std::string(target);
  Ops.push_back(std::move(op));
}

double RecordingWriter::StandardTextWidth(std::string_view text) {
  return static_cast<double>(Utf8ToU32(text).size()) * charWidth_ * FontSize / 1000.0;
}

void RecordingWriter::StandardNewPage() {
  RecordedOp op;
  op.Kind = "page";
  Ops.push_back(std::move(op));
}

std::vector<RecordedOp> RecordingWriter::OfKind(std::string_view kind) const {
  std::vector<RecordedOp> out;
  for (auto& op : Ops)
    if (op.Kind == kind) out.push_back(op);
  return out;
}

}  // namespace xqel::print
