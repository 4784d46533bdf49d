// QEL3WebShopOrderReportV1: the order of one basket drawn straight into a PDF
// file: framed boxes with the order data and the two addresses, then the
// positions under a header repeated on every page, the running total and the
// page numbers "n / N".
#include <sys/stat.h>

#include <exception>
#include <optional>

#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/Document.h"
#include "framework/Folders.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "print/format/PdfWriter.h"
#include "print/pdf/HaruWriter.h"
#include "print/pdf/PrintFiles.h"
#include "shop/order/OrderServices.h"
#include "shop/order/OrderShared.h"
#include "shop/order/ReportPdf.h"
#include "support/BasketTotal.h"
#include "support/PriceMasks.h"
#include "support/ProfileAccess.h"

namespace {

using namespace xqel::order;
using xqel::print::kAlignCenter;
using xqel::print::kAlignLeft;
using xqel::print::kAlignRight;
using xqel::print::kStyleBold;
using xqel::print::kStyleRegular;

constexpr int kBoxColour = 15061674;      // RGB 170, 211, 229
constexpr int kHeaderBandColour = 15919315;  // RGB 211, 232, 242
constexpr int kFillMode = 5;
// Labels and values of the boxes are written in 10 point, their rows a line
// step apart; the values begin this far right of the box's edge.
constexpr int kBoxSize = 10;
constexpr double kBoxValueX = 133;

enum Text {
  tAdditionalData, tAddress, tAddViewLPK, tOrder, tBillingAddress, tCompany, tContactPerson, tCountry, tCustomerNo,
  tDateOfOrder, tDeliveryAddress, tPartNo, tType, tOrderNumber, tOriginator, tRemarks, tReqDelDate, tMyIdentifier,
  tDesignation, tHeader2, tQuantity, tTotal, tUnit, tYourPriceUnit
};
constexpr const char* kTextKeys =
    "~additionalData;~Address;~AddViewLPK;~Bestell;~BillingAddress;~company;~ContactPerson;~Country;~CustomerNo;"
    "~dateOfOrder;~DeliveryAddress;~GridTeileNr;~GridTyp;~ordernumber;~originator;~remarks;~reqDelDate;~MyIdentifier;"
    "~Shop_Designation;~Shop_Header2;~Shop_Quantitiy;~Shop_Total;~Shop_Unit;~Shop_YourPriceUnit";

struct TColumn {
  Text header;
  const char* field;
  int align;
};
const TColumn kColumns[9] = {
    {tPartNo, "PARTNO", kAlignRight},           {tQuantity, "QUANTITY", kAlignRight},
    {tUnit, "QUANTITYUNIT", kAlignRight},       {tMyIdentifier, "CUSTNO", kAlignLeft},
    {tType, "TYPE", kAlignLeft},                {tDesignation, "DESIGNATION", kAlignLeft},
    {tYourPriceUnit, "PRICEPERUNITUSER", kAlignRight}, {tTotal, "PRICETOTALUSER_I", kAlignRight},
    {tAddViewLPK, "LPK", kAlignLeft}};

class TQEL3WebShopOrderReportV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebShopOrderReportV1DataModule() : TxQELCustomDataModule("QEL3WebShopOrderReportV1") {
    xQELAdministration.ApplicationName = "QEL3WebShopOrderReportV1";
  }
};

class TQEL3WebShopOrderReportV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebShopOrderReportV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    // The report is the page: the browser gets the file, which stays in the print folder.
    c.Set_xQELHTMLTransformer("QEL3WebPDFPrintV1\\xQEL.sxt");
    const std::string language = c.Get_xQELLanguage();
    const std::string shopId = ResolveShopID(this, c);
    ReadOrderFields(this, c, shopId, names_, values_);
    // No report that lacks the end of a value: the order page says which is too long.
    const std::string tooLong = OrderFieldTooLongMessage(this, names_, values_, language);
    if (!tooLong.empty()) return AnswerOrderFieldTooLong(this, c, shopId, names_, values_, tooLong);
    int error = 0;
    std::string profile;
    QEL3Utils::GetProfileValues(this, error, "shpAllowPriceRequest|shpPriceFormat|shpPriceUnit", "0|---.---,--|EUR",
                                "|", profile);
    withPrices_ = JGetNthItemW(profile, 1, "|") == "1";
    mask_ = JGetNthItemW(profile, 2, "|");
    if (mask_.find('$') == std::string::npos) mask_ += " $";
    currency_ = JGetNthItemW(profile, 3, "|");
    const TNumberMarks marks = UserNumberMarks(this);
    thousand_ = marks.Thousand;
    decimal_ = marks.Decimal;
    texts_ = Translations(this, kTextKeys, "PROGRAM", language);

    TxQELDataSet rows;
    OpenBasketRows(rows, c, shopId);
    if (withPrices_) {
      for (rows.First(); !rows.Eof(); rows.Next())
        if (RoundFieldValue(&rows.FieldByName("PRICETOTALUSER_I")) == kReplacedPrice) onRequestRow_ = true;
      if (onRequestRow_) onRequest_ = Translations(this, "~OnRequest", "TUBE", language)[0];
    }
    columns_.clear();
    if (!withPrices_)
      columns_ = {{0, 50}, {1, 40}, {2, 45}, {3, 105}, {4, 110}, {5, 165}};
    else if (!onRequestRow_)
      columns_ = {{0, 45}, {1, 35}, {2, 40}, {3, 60}, {4, 70}, {5, 90}, {6, 80}, {7, 70}, {8, 25}};
    else
      columns_ = {{0, 50}, {1, 40}, {2, 40}, {3, 65}, {4, 60}, {5, 90}, {6, 85}, {7, 85}};

    std::string nameA, pathB;
    xQELTempFiles_NewFileName(".PDF", nameA, pathB, "");
    c.XML_Write_ApplicationUnitWStr("PDF", nameA);
    std::optional<xqel::print::HaruWriter> writer;
    std::exception_ptr failure;
    try {
      writer.emplace();
      writer->SetCreationDate(xqel::GetClock().Now());
      writer->SetTitle("WebShop");
      TxQELPDF pdf(*writer);
      Draw(pdf, rows);
    } catch (...) {
      failure = std::current_exception();
    }
    // The file holds what was drawn, also after an error.
    const bool saved = writer && writer->Save(pathB);
    if (failure) std::rethrow_exception(failure);
    struct stat st {};
    if (!saved || ::stat(pathB.c_str(), &st) != 0 || st.st_size == 0)
      throw ExQELError(xqel::kErrInternal, "The PDF file could not be written");
  }

 private:
  std::string Field(const char* name) const { return FieldValue(names_, values_, name); }
  std::string Money(std::int64_t value) const {
    if (value == kReplacedPrice) return onRequest_;
    if (value == kNoPrice) return {};
    return FormatPriceValueWith(mask_, currency_, value, onRequest_, thousand_, decimal_);
  }
  const std::string& T(Text t) const { return texts_[static_cast<std::size_t>(t)]; }

  // A framed box: a band at the top, heavy lines below the band and at the
  // bottom, thin lines at the sides.
  static void Frame(TxQELPDF& p, double x, double y, double width, double bottom) {
    p.StandardRectangle(kBoxColour, kBoxColour, x, y, width, 13, 1, kFillMode);
    p.StandardLine(0, x, y + 15, x + width + 0.3, y + 15, 3);
    p.StandardLine(0, x, y + bottom, x + width + 0.3, y + bottom, 3);
    p.StandardLine(0, x, y, x, y + bottom + 1, 1);
    p.StandardLine(0, x + width, y, x + width, y + bottom + 1, 1);
  }

  // A row of a box: its label and value, each laid into its room (a value's
  // room is the box less its label column), and how far the row reaches
  // below its first line.
  struct TBoxRow {
    TxQELPDF::TFitted label, value;
    double extra = 0;
  };
  using TRows = std::vector<std::pair<std::string, std::string>>;
  static double LineStep(int size) { return size * 16.0 / 9.0; }
  // The lines of one value lie closer than the rows: as a cell's lines do.
  static double WrapStep(int size) { return size + 2.0; }
  static double Extra(const TxQELPDF::TFitted& f) {
    return f.lines.size() < 2 ? 0 : static_cast<double>(f.lines.size() - 1) * WrapStep(f.size);
  }
  static std::vector<TBoxRow> FitBoxRows(TxQELPDF& p, double width, const TRows& rows) {
    std::vector<TBoxRow> fitted;
    for (const auto& [label, value] : rows) {
      TBoxRow row;
      if (!label.empty()) row.label = p.StandardFitText(kStyleRegular, kBoxSize, label + ":", kBoxValueX - 5);
      row.value = p.StandardFitText(kStyleRegular, kBoxSize, value, width - kBoxValueX);
      row.extra = std::max(Extra(row.label), Extra(row.value));
      fitted.push_back(std::move(row));
    }
    p.StandardFontChange(kStyleRegular, kBoxSize);
    return fitted;
  }
  // The height the rows take beyond one line each.
  static double ExtraHeight(const std::vector<TBoxRow>& rows) {
    double extra = 0;
    for (const auto& row : rows) extra += row.extra;
    return extra;
  }

  static void Lines(TxQELPDF& p, double x, double y, const TxQELPDF::TFitted& f, double width) {
    p.StandardFontChange(kStyleRegular, f.size);
    for (std::size_t k = 0; k < f.lines.size(); ++k)
      p.StandardWriteText(x, y + static_cast<double>(k) * WrapStep(f.size), f.lines[k], width, kAlignLeft);
  }

  void BoxRows(TxQELPDF& p, double x, double width, const std::vector<TBoxRow>& rows) {
    for (const auto& row : rows) {
      const double y = p.StandardYGetActual();
      Lines(p, x + 3, y, row.label, kBoxValueX - 5);
      Lines(p, x + kBoxValueX, y, row.value, width - kBoxValueX);
      p.StandardFontChange(kStyleRegular, kBoxSize);
      p.StandardYSetActual(y + row.extra);
      p.StandardNewLine();
    }
  }

  // A box drawn line by line from the current line: where a line would pass
  // the page's foot, the box's sides end there and it goes on at the top of
  // the next page.
  void FlowingBox(TxQELPDF& p, double x, double width, const std::string& title, const std::vector<TBoxRow>& rows) {
    p.StandardReserveSpace(15 + 2 * LineStep(kBoxSize));
    double top = p.StandardYGetActual();
    p.StandardRectangle(kBoxColour, kBoxColour, x, top, width, 13, 1, kFillMode);
    p.StandardLine(0, x, top + 15, x + width + 0.3, top + 15, 3);
    BoxTitle(p, x, title);
    auto sides = [&](double from, double to) {
      p.StandardLine(0, x, from, x, to, 1);
      p.StandardLine(0, x + width, from, x + width, to, 1);
    };
    // The line at y, or the top of a new page where y passes the foot.
    auto lineAt = [&](double y) {
      if (y + WrapStep(kBoxSize) <= p.StandardYGetBottom()) return y;
      sides(top, y);
      p.StandardYSetActual(y);
      p.StandardReserveSpace(p.StandardYGetEnd());
      top = p.StandardYGetActual();
      p.StandardLine(0, x, top, x + width + 0.3, top, 1);
      p.StandardFontChange(kStyleRegular, kBoxSize);
      return top + 3;
    };
    double last = p.StandardYGetActual();
    for (const auto& row : rows) {
      double y = lineAt(p.StandardYGetActual());
      const std::size_t n = std::max({row.label.lines.size(), row.value.lines.size(), std::size_t{1}});
      for (std::size_t k = 0; k < n; ++k) {
        if (k > 0) y = lineAt(y + WrapStep(kBoxSize));
        if (k < row.label.lines.size()) p.StandardWriteText(x + 3, y, row.label.lines[k], kBoxValueX - 5, kAlignLeft);
        if (k < row.value.lines.size())
          p.StandardWriteText(x + kBoxValueX, y, row.value.lines[k], width - kBoxValueX, kAlignLeft);
      }
      last = y;
      p.StandardYSetActual(y + LineStep(kBoxSize));
    }
    const double bottom = last + 14;
    p.StandardLine(0, x, bottom, x + width + 0.3, bottom, 3);
    sides(top, bottom + 1);
    p.StandardYSetActual(bottom);
  }

  void BoxTitle(TxQELPDF& p, double x, const std::string& title) {
    p.StandardFontChange(kStyleBold, 10);
    p.StandardWriteText(x + 3, title + ":", -1, kAlignLeft);
    p.StandardNewLine();
    p.StandardFontChange(kStyleRegular, 10);
    p.StandardYSetActual(p.StandardYGetActual() + 5);
  }

  std::vector<std::pair<std::string, std::string>> AddressRows(const std::string& prefix) const {
    std::vector<std::pair<std::string, std::string>> rows = {
        {T(tAddress), Field((prefix + "AddressLine1").c_str())}};
    for (int i = 2; i <= 5; ++i) rows.push_back({"", Field((prefix + "AddressLine" + std::to_string(i)).c_str())});
    rows.push_back({T(tCountry), Field((prefix + "Country").c_str())});
    return rows;
  }

  void Draw(TxQELPDF& p, TxQELDataSet& rows) {
    const double L = p.StandardXGetStart(), R = p.StandardXGetEnd();
    p.SetPageHeader(
        [&] {
          p.StandardFontChange(kStyleBold, 11);
          p.StandardWriteText(L, T(tHeader2), -1, kAlignLeft);
          const std::string logo = JMakeFileName(xQELGetApplicationsWWW_Data_ImagesDir(), "logo_pdf.jpg");
          if (JFileExists(logo)) p.StandardInsertImage(R - 60, p.StandardYGetStart(), 60, 8, logo);
        },
        31);
    // Each page's number with the number of pages, once that is known: at
    // R - 20, or further left where a long count would pass the margin.
    p.SetPageNumber([] {}, 20);
    p.SetEndOfDocument([&] {
      const int pages = p.PageCount();
      for (int i = 0; i < pages; ++i) {
        p.SelectPage(i);
        p.StandardFontChange(kStyleRegular, 8);
        const std::string text = std::to_string(i + 1) + " / " + std::to_string(pages);
        p.StandardWriteText(std::min(R - 20, R - p.StandardTextWidth(text)), p.StandardYGetEnd() - 10, text, -1,
                            kAlignLeft);
      }
    });
    p.Begin();

    const double TH0 = LineStep(kBoxSize);  // the boxes are written in 10 point
    const double Y0 = p.StandardYGetActual();
    const double c = static_cast<double>(static_cast<long long>(R - L - 19) / 2);
    const double X = L + c + 19;
    // A box holds one line per row, and more where a value wraps.
    const auto order = FitBoxRows(p, c,
                                  {{T(tDateOfOrder), Field("CurrentDate")},
                                   {T(tOriginator), Field("originator")},
                                   {T(tRemarks), Field("remarks")},
                                   {T(tReqDelDate), Field("reqDelDate")},
                                   {T(tOrderNumber), Field("ordernumber")}});
    TRows billingRows = {{T(tCustomerNo), Field("shpBillingCustomerNo")},
                         {T(tCompany), Field("shpBillingCompanyName")},
                         {T(tContactPerson), Field("shpBillingContactPerson")}};
    for (auto& row : AddressRows("shpBilling")) billingRows.push_back(row);
    const auto billing = FitBoxRows(p, c, billingRows);
    TRows deliveryRows = {{T(tCompany), Field("shpDeliveryCompanyName")},
                          {T(tContactPerson), Field("shpDeliveryContactPerson")}};
    for (auto& row : AddressRows("shpDelivery")) deliveryRows.push_back(row);
    const auto delivery = FitBoxRows(p, c, deliveryRows);

    const double orderHeight = 5 * TH0 + 22 + ExtraHeight(order);
    const double addressHeight = 9 * TH0 + 21 + ExtraHeight(billing) + 14 + 8 * TH0 + 22 + ExtraHeight(delivery);
    double orderEnd = Y0;
    if (Y0 + std::max(orderHeight, addressHeight) <= p.StandardYGetBottom()) {
      Frame(p, L, Y0, c, 5 * TH0 + 21 + ExtraHeight(order));
      BoxTitle(p, L, T(tAdditionalData));
      BoxRows(p, L, c, order);
      orderEnd = p.StandardYGetActual();

      p.StandardYSetActual(Y0);
      Frame(p, X, Y0, c, 9 * TH0 + 21 + ExtraHeight(billing));
      BoxTitle(p, X, T(tBillingAddress));
      BoxRows(p, X, c, billing);

      p.StandardYSetActual(p.StandardYGetActual() + 14);
      const double Y1 = p.StandardYGetActual();
      Frame(p, X, Y1, c, 8 * TH0 + 21 + ExtraHeight(delivery));
      BoxTitle(p, X, T(tDeliveryAddress));
      BoxRows(p, X, c, delivery);
    } else {
      // Boxes too tall for the first page follow each other and go on
      // over the pages they need, so no word of theirs is lost.
      FlowingBox(p, L, c, T(tAdditionalData), order);
      p.StandardYSetActual(p.StandardYGetActual() + 14);
      FlowingBox(p, L, c, T(tBillingAddress), billing);
      p.StandardYSetActual(p.StandardYGetActual() + 14);
      FlowingBox(p, L, c, T(tDeliveryAddress), delivery);
    }

    // The positions begin below the taller of the two sides; the band, the
    // column header and the first position go on one page together, so the
    // header never stands alone at a page's foot.
    LayOutHeader(p);
    std::vector<TxQELPDF::TFitted> cells(columns_.size());
    rows.First();
    const double firstExtra = rows.Eof() ? 0 : FitRow(p, rows, cells);
    p.StandardYSetActual(std::max(p.StandardYGetActual(), orderEnd) + 14);
    p.StandardReserveSpace(47 + (headerBand_ - 15) + firstExtra);
    double y = p.StandardYGetActual();
    p.StandardRectangle(kBoxColour, kBoxColour, L, y, R - L, 13, 1, kFillMode);
    p.StandardFontChange(kStyleBold, 10);
    p.StandardWriteText(L, y, T(tOrder), R - L, kAlignCenter);
    p.StandardLine(0, L, y - 0.5, L, y + 13, 1);
    p.StandardLine(0, R, y - 0.5, R, y + 13, 1);
    p.StandardYSetActual(y + 13);

    auto tableHeader = [&] {
      const double ty = p.StandardYGetActual();
      p.StandardRectangle(kHeaderBandColour, kHeaderBandColour, L, ty, R - L, headerBand_, 1, kFillMode);
      p.StandardLine(0, L, ty - 0.5, L, ty + headerBand_ + 3, 1);
      p.StandardLine(0, R, ty - 0.5, R, ty + headerBand_ + 3, 1);
      double x = L;
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        const double w = columns_[i].second;
        const TxQELPDF::TFitted& heading = headings_[i];
        p.StandardFontChange(kStyleBold, heading.size);
        for (std::size_t k = 0; k < heading.lines.size(); ++k)
          p.StandardWriteText(x + 2, ty + 2 + static_cast<double>(k) * (heading.size + 2), heading.lines[k], w - 3,
                              kAlignCenter);
        if (i + 1 < columns_.size()) p.StandardLine(0, x + w - 1, ty, x + w - 1, ty + headerBand_, 1);
        x += w;
      }
      p.StandardLine(0, L, ty + headerBand_ + 2, R + 0.5, ty + headerBand_ + 2, 3);
    };
    p.SetTableHeader(tableHeader, headerBand_ + 3);
    tableHeader();
    p.StandardYSetActual(p.StandardYGetActual() + headerBand_ + 1);
    p.SetTableFooter(
        [&] {
          p.StandardNewLine();
          const double fy = p.StandardYGetActual();
          p.StandardLine(0, L, fy + 4, R + 0.5, fy + 4, 3);
          if (withPrices_ && total_ != 0) {
            p.StandardYSetActual(fy + 5);
            p.StandardFontChange(kStyleBold, 9);
            p.StandardWriteText(L, fy + 7, T(tTotal) + " " + (onRequestRow_ ? onRequest_ : Money(total_)), R - L,
                                kAlignRight);
          }
        },
        withPrices_ ? 18 : 3);
    p.StandardFontChange(kStyleRegular, 9);

    bool first = true;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      const double extra = first ? firstExtra : FitRow(p, rows, cells);
      if (withPrices_) {
        const std::int64_t total = RoundFieldValue(&rows.FieldByName("PRICETOTALUSER_I"));
        if (total != kReplacedPrice && total != kNoPrice) total_ += total;
      }
      p.StandardReserveSpace(17 + extra);
      if (!first && p.StandardNewLine(extra))
        p.StandardLine(0, L, p.StandardYGetActual() + 3, R + 0.5, p.StandardYGetActual() + 3, 1);
      first = false;
      const double ry = p.StandardYGetActual();
      double x = L;
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        const TColumn& col = kColumns[columns_[i].first];
        const double w = columns_[i].second;
        p.StandardFontChange(kStyleRegular, cells[i].size);
        for (std::size_t k = 0; k < cells[i].lines.size(); ++k)
          p.StandardWriteText(x + 2, ry + 2 + static_cast<double>(k) * (cells[i].size + 2), cells[i].lines[k],
                              TextRoom(i), col.align);
        if (i == 0) p.StandardLine(0, x, ry, x, ry + 16 + extra, 1);
        const double edge = i + 1 < columns_.size() ? x + w - 1 : R;
        p.StandardLine(0, edge, ry, edge, ry + 15 + extra, 1);
        x += w;
      }
      p.StandardYSetActual(ry + extra);
    }
    p.End();
  }

  // Each text of the row wrapped into its column; answers how far the row,
  // as tall as its longest text, reaches below one line.
  double FitRow(TxQELPDF& p, TxQELDataSet& rows, std::vector<TxQELPDF::TFitted>& cells) {
    double extra = 0;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      cells[i] = p.StandardFitText(kStyleRegular, 9, CellText(rows, columns_[i].first), TextRoom(i));
      extra = std::max(extra, static_cast<double>(cells[i].lines.size() - 1) * (cells[i].size + 2));
    }
    p.StandardFontChange(kStyleRegular, 9);
    return extra;
  }

  // The width a column's texts are written in: right-aligned ones keep a
  // wider gap to the rule on their right.
  double TextRoom(std::size_t i) const {
    const double w = columns_[i].second;
    return kColumns[columns_[i].first].align == kAlignRight ? w - 5 : w - 3;
  }

  // The column headings, bold, each wrapped into its column; the header band
  // grows with the tallest.
  void LayOutHeader(TxQELPDF& p) {
    headings_.clear();
    double tallest = 0;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      headings_.push_back(p.StandardFitText(kStyleBold, 9, T(kColumns[columns_[i].first].header), columns_[i].second - 3));
      tallest = std::max(tallest, static_cast<double>(headings_.back().lines.size()) * (headings_.back().size + 2));
    }
    headerBand_ = std::max(15.0, 4.0 + tallest);
  }

  std::string CellText(TxQELDataSet& rows, int column) {
    if (column == 4) return RowOrderCodeWithProblem(rows, "\n");
    const std::string text = rows.FieldByName(kColumns[column].field).AsString();
    if (column != 6 && column != 7) return text;
    const std::int64_t total = RoundFieldValue(&rows.FieldByName("PRICETOTALUSER_I"));
    if (total == kReplacedPrice) return onRequest_;
    if (total == kNoPrice) return {};
    if (column == 6) return Money(PriceTextToInt64(rows.FieldByName("PRICEPERUNITUSER").AsString()));
    return Money(total);
  }

  TOrderList names_, values_;
  std::vector<std::string> texts_;
  bool withPrices_ = false;
  bool onRequestRow_ = false;
  std::string mask_, currency_, onRequest_;
  std::string thousand_ = ".", decimal_ = ",";  // one whole character each
  std::int64_t total_ = 0;
  std::vector<std::pair<int, double>> columns_;
  std::vector<TxQELPDF::TFitted> headings_;
  double headerBand_ = 15;
};

}  // namespace

void QEL3WebShopOrderReportV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebShopOrderReportV1Service>("QEL3WebShopOrderReportV1", request, answer);
}
