// DVLCylConfig: the variants (postfix and port thread) of one configurable
// cylinder that can be built with the wanted stroke, each with its configured
// type code and pictures.
#include <cfenv>
#include <cmath>

#include "framework/Text.h"
#include "framework/Trace.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/selection/Selection.h"
#include "sizing/selection/SelectionServices.h"
#include "sizing/services/CaseCheck.h"
#include "sizing/services/SizingCase.h"
#include "support/DataPacket.h"

namespace {

using namespace xqel::sizing;

constexpr char kName[] = "DVLCylConfig";

struct TVariantQuery {
  std::string partNo;
  long long strokeMm = 0;
  bool exact = false, guide = false, cushioning = false;
};

// Part number, EASY_ and stroke always; guide and cushioning only when asked.
// A variant of variable stroke is offered only where its own limits take the
// stroke: one beyond them would be confirmed at the stroke and then built at
// its limit, another cylinder than the one chosen.
TSqlText VariantStatement(const TVariantQuery& q) {
  TSqlText t("SELECT DISTINCT PARTNO_, TYPE_, ");
  t.Value(xqel::Variant(q.strokeMm));
  t << " AS STROKE_, GUIDE_, POSTFIX_, PNEUCONNECTION_, QUAROINDEX_ FROM DV_DRIVESCONFIG WHERE PARTNO_ = ";
  t.Value(xqel::Variant(q.partNo));
  t << " AND EASY_ <> 0 AND ((DV_DRIVESCONFIG.STROKE_ = 0 AND IFNULL(STROKEMIN_, 0) <= ";
  t.Value(xqel::Variant(q.strokeMm));
  t << " AND (IFNULL(STROKEMAX_, 0) = 0 OR STROKEMAX_ >= ";
  t.Value(xqel::Variant(q.strokeMm));
  t << ")) OR DV_DRIVESCONFIG.STROKE_ " << (q.exact ? "=" : ">=") << " ";
  t.Value(xqel::Variant(q.strokeMm));
  t << ")";
  if (q.guide) t << " AND GUIDE_ = 1";
  if (q.cushioning) t << " AND (ENDQQR_ = 'QQR' OR ENDQQR_ = 'QVS')";
  t << " ORDER BY POSTFIX_, PNEUCONNECTION_";
  return t;
}

// Metres to whole millimetres, an exact half to the even neighbour.
long long StrokeMm(double strokeM) {
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double mm = std::nearbyint(strokeM * 1000);
  std::fesetround(mode);
  return static_cast<long long>(mm);
}

class TDVLCylConfigService : public TSizingService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const TEngineFlags flags = ReadEngineFlags(kName);
    TVariantQuery q;
    q.guide = c.XML_Read_ApplicationUnitWStr("CylinderType") == "Guide";
    q.partNo = c.XML_Read_ApplicationUnitWStr("iCylPartNo");
    const double stroke = c.XML_Read_ApplicationUnitExtendedS("Stroke_In", 0.0001);
    q.cushioning = xqel::AsciiUpper(c.XML_Read_ApplicationUnitWStr("AdjustQQR", "EOFF")) == "ON";
    q.exact = xqel::AsciiUpper(c.XML_Read_ApplicationUnitWStr("Stroke_Exact", "OFF")) == "ON";
    // The stroke is the one number of the case the variants are made for.
    TSysParData asked;
    asked.Stroke_In = stroke;
    const TInputRefusals refused =
        CaseRefusals(c, asked, q.guide ? "Guide" : "Double", TCaseScope{.onlyGiven = true, .units = {"Stroke_In"}});
    if (!refused.empty()) {
      WriteInputErrors(c, refused);
      return;
    }
    if (q.partNo.empty() || stroke <= 0.0001) return;
    q.strokeMm = StrokeMm(stroke);

    TxQELDataSet rows;
    OpenSizingQuery(c, rows, VariantStatement(q));
    if (rows.IsEmpty()) {
      // Nothing for the asked stroke and options: any variant that reaches
      // the stroke, with or without guide and cushioning.
      xQELDS("DVLCylConfig: no variant of " + q.partNo + " for " + std::to_string(q.strokeMm) +
                   " mm as asked; listing the variants of at least that stroke");
      TVariantQuery relaxed{q.partNo, q.strokeMm, false, false, false};
      OpenSizingQuery(c, rows, VariantStatement(relaxed));
      if (rows.IsEmpty()) return;
      c.XML_Write_ApplicationUnitWStr("RelaxedSearch", "Yes");
    }

    std::vector<std::string> fields = {"PARTNO_", "TYPE_", "PNEUCONNECTION_", "STROKE_", "POSTFIX_"};
    if (flags.expert) fields.push_back("QUAROINDEX_");
    TxQELCustomDataSet out;
    out.DefineFields(fields);
    std::string blobInfo;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      const std::string part = rows.FieldByName("PARTNO_").AsString();
      const std::string postfix = rows.FieldByName("POSTFIX_").AsString();
      std::vector<xqel::Variant> row = {
          xqel::Variant(part),
          xqel::Variant(DimvaloFunc::BuildConfiguredPartNo(rows.FieldByName("TYPE_").AsString(), postfix,
                                                           static_cast<int>(q.strokeMm))),
          rows.FieldByName("PNEUCONNECTION_"), xqel::Variant(q.strokeMm), xqel::Variant(postfix)};
      if (flags.expert) row.push_back(rows.FieldByName("QUAROINDEX_"));
      out.AppendRow(std::move(row));
      blobInfo += PictureBlobInfo(part);
    }
    WriteDataPacket(c, out, "ReturnData");
    WritePictures(*this, c, blobInfo, "CylPicturesBlob");
    c.XML_Write_ApplicationUnitWStr("ShowQuaroDBID", flags.expert ? "ON" : "OFF");
  }
};

}  // namespace

void DVLCylConfig_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVLCylConfigService>(kName, request, answer);
}
