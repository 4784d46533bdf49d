// DVDatCylPartInfo: whether a catalogue cylinder can be sized, as a standard
// drive or as a configured drive whose postfix the sizing tables hold; the
// variants they hold when they do not.
#include "framework/Text.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/finders/FinderService.h"
#include "sizing/finders/Finders.h"

namespace {

using namespace xqel::sizing;

constexpr char kName[] = "DVDatCylPartInfo";

// The parts of a drive designation. The prefix keeps its trailing dash, while stroke and postfix
// carry none.
struct TDesignation {
  std::string prefix, stroke, postfix;
};

// PosOfNth counts from 1 and gives 0 when there is no such dash, so substr(a) starts just behind
// the dash. "ABC-25-100-XY" has a = 7 and b = 11, hence prefix "ABC-25-", stroke "100" and postfix
// "XY".
TDesignation Split(const std::string& id1) {
  TDesignation d;
  if (xqel::Trim(id1).empty()) return d;
  std::string up = xqel::AsciiUpper(id1);
  // Numbers of the dashes before and after the stroke. The families below have more dashes ahead
  // of it and would otherwise be cut too early.
  int first = 2, second = 3;
  if (up.rfind("PUTH", 0) == 0 || up.rfind("PULK", 0) == 0) {
    first = 4;
    second = 5;
  } else if (up.rfind("KOBW", 0) == 0 || up.rfind("MLR-K", 0) == 0) {
    first = 3;
    second = 4;
  }
  std::size_t a = DimvaloFunc::PosOfNth(id1, first, "-"), b = DimvaloFunc::PosOfNth(id1, second, "-");
  if (a > 0) d.prefix = id1.substr(0, a);
  if (a > 0 && b > 0) {
    d.stroke = id1.substr(a, b - a - 1);
    d.postfix = id1.substr(b);
  } else if (a > 0) {
    // family-size-stroke without a postfix: the rest is the stroke.
    d.stroke = id1.substr(a);
  } else {
    d.postfix = id1;
  }
  // The stroke goes into the SQL as a number, so anything that is not an integer becomes 0. A
  // blank ID1 has returned above and leaves the stroke empty.
  if (d.stroke.empty() || !xqel::StrToInt(d.stroke)) d.stroke = "0";
  return d;
}

class TDVDatCylPartInfoService : public TFinderService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    std::string partNo = c.XML_Read_ApplicationUnitWStr("PartNo");
    std::string id1 = c.XML_Read_ApplicationUnitWStr("ID1");
    if (xqel::Trim(partNo).empty()) {
      c.XML_Write_ApplicationUnitWStr("Simulatable", "0");
      c.XML_Write_ApplicationUnitWStr("Message", "PartNo is empty.");
      return;
    }
    TDesignation d = Split(id1);
    TSqlText query(
        "SELECT * FROM (SELECT PARTNO_, TYPE_, FAMILY_, STROKE_, NULL AS POSTFIX_ FROM DV_DRIVES UNION SELECT PARTNO_, "
        "TYPE_, FAMILY_, STROKE_, POSTFIX_ FROM DV_DRIVESCONFIG) WHERE PARTNO_ = ");
    query.Value(xqel::Variant(partNo));
    // Rows with stroke 0 are candidates whatever stroke is asked for; a stroke read from ID1 adds
    // the rows listed with exactly that stroke.
    TSqlText filter("STROKE_ = 0");
    if (!d.stroke.empty()) {
      filter << " Or STROKE_ = ";
      filter.Number(d.stroke);
    }
    TxQELDataSet rows;
    FinderQuery(c, rows, query, filter);
    if (rows.IsEmpty()) {
      c.XML_Write_ApplicationUnitWStr("Simulatable", "0");
      c.XML_Write_ApplicationUnitWStr("Message", "PartNo is not available.");
      return;
    }
    const std::string postfix = xqel::AsciiUpper(d.postfix);
    // One fitting row is enough. ZAW and MLR-K drives are judged by fixed postfixes and not by the
    // row's own; for the others, a row with an empty postfix accepts every request.
    for (rows.First(); !rows.Eof(); rows.Next()) {
      bool fits;
      if (xqel::AsciiUpper(Text(rows, "FAMILY_")) == "ZAW") fits = postfix == "JX-A";
      else if (xqel::AsciiUpper(Text(rows, "TYPE_")).rfind("MLR-K", 0) == 0) fits = postfix == "QQR-A-GK" || postfix == "QQR-A";
      else {
        std::string own = xqel::AsciiUpper(Text(rows, "POSTFIX_"));
        fits = own == postfix || own.empty();
      }
      if (fits) {
        c.XML_Write_ApplicationUnitWStr("Simulatable", "1");
        return;
      }
    }
    c.XML_Write_ApplicationUnitWStr("Simulatable", "0");
    c.XML_Write_ApplicationTagStart("Partlist");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      c.XML_Write_ApplicationTagStart("P");
      // Each candidate is spelled with the prefix and stroke of the request and the postfix of its
      // row: "ABC-25-" and "100" with a row's "K2" give "ABC-25-100-K2".
      c.XML_Write_Data(d.prefix + d.stroke + "-" + Text(rows, "POSTFIX_"));
      c.XML_Write_ApplicationTagStop();
    }
    c.XML_Write_ApplicationTagStop();
  }
};

}  // namespace

void DVDatCylPartInfo_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVDatCylPartInfoService>(kName, request, answer);
}
