// The PDF writer over libharu: A4 pages, Liberation Sans (Arial's metrics;
// DejaVu Sans where it is missing) embedded as a subset with UTF-8 text, PNG
// and JPEG pictures, PNG stand-ins for metafile icons, and link annotations.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "print/format/PdfWriter.h"

namespace xqel::print {

class HaruWriter : public PdfWriter {
 public:
  HaruWriter();
  ~HaruWriter() override;
  HaruWriter(const HaruWriter&) = delete;
  HaruWriter& operator=(const HaruWriter&) = delete;

  // Called with the writer at the start of every page.
  std::function<void(PdfWriter&)> PageHeader;
  int HeaderHeight = 0;
  void SetCreationDate(std::chrono::system_clock::time_point when);
  void SetTitle(const std::string& title);
  // Writes the file whole or not at all (through a temporary name beside
  // it); false when the document cannot be made. A full disk raises
  // DiskFullError, another failed write a runtime_error.
  bool Save(const std::string& path);
  int PageCount() const;
  // Draws on an earlier page again (0 is the first), to fill in what is known
  // only at the end, such as the number of pages; false when there is none.
  bool SelectPage(int index);

  void StandardFontChange(int style, int size, std::string_view family = {}) override;
  std::string CurrentFamily() const override;
  bool IsFontAvailable(std::string_view family) override;
  void SetColors(int colour) override;
  void StandardRectangle(int lineColour, int fillColour, double x, double y, double width, double height,
                         double lineWidth, int fillMode) override;
  void StandardLine(int colour, double x1, double y1, double x2, double y2, double lineWidth) override;
  void StandardWriteText(double x, double y, std::string_view text, double width, int align) override;
  void StandardWriteTextFormatted(double x, double y, std::string_view text, double width, double height,
                                  int align) override;
  void StandardInsertImage(double x, double y, double width, double height, const std::string& file) override;
  void StandardInsertMetafile(const std::string& file, double x, double y, double width, double height) override;
  void StandardInsertWebLink(double x, double y, double width, double height, std::string_view target) override;
  double StandardTextWidth(std::string_view text) override;
  void StandardNewPage() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The font file of a style (0 regular, 1 italic, else bold) that the writer
// embeds; empty when no font is installed.
std::string PrintFontFile(bool bold, bool italic);

}  // namespace xqel::print
