// Page layout and drawing of a measured print model: tables placed on pages
// one below the other, split with their head rows repeated, pages numbered,
// and everything drawn through the writer with the first-page headline and
// the footer of every page.
#pragma once

#include <string>

#include "print/format/PrintModel.h"

namespace xqel::print {

// Lays out and draws the document; false when an error while placing the
// tables ended it (the headline and subheadline are drawn by then).
bool LayoutAndDraw(TxQELPDFDocument& doc, PdfWriter& writer);
// Replaces the table at index in the print order by its page pieces.
void SplitTable(TxQELPDFDocument& doc, std::size_t index);
void NumberPages(TxQELPDFDocument& doc);
bool DrawPage(TxQELPDFPage& page, PdfWriter& writer);
void DrawFooter(const TxQELPDFPage& page, PdfWriter& writer);
void ArrangeTable(TxQELPDFTable& table);
void DrawTable(TxQELPDFTable& table, PdfWriter& writer);
// 0 for none, else the symbol character that decides how a line is drawn.
char32_t SymbolIndex(const std::u32string& text);
void WriteLineWithSymbols(PdfWriter& writer, int style, int size, double x, double y, double width,
                          const std::u32string& text, int align);
// The web images folder's file that stands for the picture name.
std::string WebImage(std::string_view name);

// Coordinates of the page layout.
inline constexpr int kLeft = 50;
inline constexpr int kTextWidth = 487;
inline constexpr int kFirstPieceSpace = 768;
inline constexpr int kLaterPieceSpace = 689;
inline constexpr int kPageBreakReserve = 60;

}  // namespace xqel::print
