/*
 * Registers the sizing services by calling the register function of each area, and connects the
 * main controls to the chart library through two hooks. When a main control prints,
 * WriteMainControlReport turns its state into the report's input and has the report written; when
 * it needs a chart, NewGifMaker supplies the maker. Both hooks are set in RegisterSizingServices,
 * so that function has to run before a main control prints or draws.
 */
#include "sizing/Register.h"

#include "sizing/charts/DVGifMaker.h"
#include "sizing/charts/SizingReport.h"
#include "sizing/charts/web/Register.h"
#include "sizing/components/Components.h"
#include "sizing/data/Register.h"
#include "sizing/families/Families.h"
#include "sizing/finders/Finders.h"
#include "sizing/pages/Pages.h"
#include "sizing/remote/Remote.h"
#include "sizing/selection/SelectionServices.h"
#include "sizing/services/ChartMakerHook.h"
#include "sizing/services/Services.h"
#include "sizing/services/SizingReportHook.h"

namespace {

// The main controls hand their print-mode state to the report here and make
// their chart makers here, so that they need not link the chart library.
void WriteMainControlReport(TxQELService& service, TxQELApplicationConnection& c,
                            const xqel::sizing::TMainControlReport& r) {
  using namespace xqel::sizing;
  TSizingReportInput in;
  // A Kind other than these three, an empty one included, is reported as Double.
  in.Member = r.Kind == "GUIDE"    ? TReportMember::Guided
              : r.Kind == "SINGLE" ? TReportMember::Single
              : r.Kind == "ROTARY" ? TReportMember::Rotary
                                   : TReportMember::Double;
  // The fields are carried over one by one, so a new field of TMainControlReport reaches the
  // report only when it is added here too.
  in.SysPar = r.SysPar;
  in.CylEntry = r.CylEntry;
  in.Cylinder = r.Cylinder;
  in.Absorber = r.Absorber;
  in.AbsorberCount = r.AbsorberCount;
  in.FCValve = r.FCValve;
  in.Valve = r.Valve;
  in.Silencer = r.Silencer;
  in.Tube1 = r.Tube1;
  in.Tube2 = r.Tube2;
  in.FCValveSetting = r.FCValveSetting;
  in.CylTurnMax = r.CylTurnMax;
  in.QQROptimation = r.QQROptimation;
  in.ResultNames = r.ResultNames;
  in.ResultValues = r.ResultValues;
  in.ReportMessages = r.ReportMessages;
  in.ChartStreams = r.ChartStreams;
  TReportChartFiles files;  // the pictures go once the print service has read them
  WriteSizingReport(service, c, in, files);
}

// Each call makes a new maker that belongs to the caller, so captions, rows and value ranges are
// not shared between requests.
std::unique_ptr<xqel::sizing::TChartMaker> NewGifMaker() {
  return std::make_unique<xqel::sizing::TChartMakerOf<xqel::sizing::xDVGIFMAKER>>();
}

}  // namespace

void RegisterSizingServices() {
  RegisterSizingDataServices();
  RegisterSizingFinderServices();
  RegisterSizingLogicServices();
  RegisterSizingFamilyServices();
  RegisterSizingComponentServices();
  RegisterSizingPageServices();
  RegisterSizingChartServices();
  xqel::sizing::SetSizingReportWriter(&WriteMainControlReport);
  xqel::sizing::SetChartMakerFactory(&NewGifMaker);
  RegisterSizingRemoteServices();
  RegisterSizingSelectionServices();
}
