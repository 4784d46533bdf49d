// DVFindSilencer: the largest silencer of the catalogue subset whose thread is
// the valve's port thread, or the next larger screw thread.
#include "framework/Text.h"
#include "sizing/data/DimvaloDBFunc.h"
#include "sizing/finders/FinderService.h"
#include "sizing/finders/Finders.h"
#include "support/CatalogSession.h"

namespace {

using namespace xqel::sizing;

constexpr char kName[] = "DVFindSilencer";

class TDVFindSilencerService : public TFinderService<kName> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    std::string found;
    try {
      found = Find(c);
    } catch (...) {
      // Find has returned nothing at this point, so the unit is written empty before the error
      // goes on. The answer thus holds SilencerPartNo on either path.
      c.XML_Write_ApplicationUnitWStr("SilencerPartNo", found);
      throw;
    }
    c.XML_Write_ApplicationUnitWStr("SilencerPartNo", found);
  }

 private:
  std::string Find(TxQELApplicationConnection& c) {
    std::string valvePartNo = c.XML_Read_ApplicationUnitWStr("ValvePartNo");
    if (xqel::Trim(valvePartNo).empty()) return {};
    std::string subset = xqel::catalog::PartNoSubsetID(*this);
    TxDimvaloCompDat loader(c);
    TValve valve;
    // A valve the tables do not hold has no thread to fit a silencer to.
    if (!loader.LoadValve(valvePartNo, valve)) return {};
    TScrewThread thread = valve.PneuConnection;
    // Silencers are matched by screw thread, so a port of another kind first needs a screw thread
    // to search with.
    if (thread.Calibration != "GEW") loader.Gewinde.NextScrewThread(valve.PneuConnection, thread);
    const bool crypt = loader.Crypt;
    // Runs one search, either for the exact connector or for any that is not empty. Both variants
    // sort upwards, by CORDER_ or CVALUE_ depending on crypt, and the choice below relies on that
    // order.
    auto run = [&](bool anyConnector, TxQELDataSet& ds) {
      TSqlText q(crypt ? "Select DV_SILENCER.PARTNO_ From DV_SILENCER CROSS JOIN X_PARTNOSUBSET  Where ("
                       : anyConnector ? "Select * From DV_SILENCER CROSS JOIN X_PARTNOSUBSET  Where ("
                                      : "Select DV_SILENCER.* From DV_SILENCER CROSS JOIN X_PARTNOSUBSET  Where (");
      if (anyConnector) {
        q << "CONNECTOR_> ''";
      } else {
        q << "CONNECTOR_=";
        q.Value(xqel::Variant(thread.Connector));
      }
      q << ")AND" << SubsetJoin("DV_SILENCER", subset) << (crypt ? " Order by CORDER_" : " Order by CVALUE_");
      FinderQuery(c, ds, q);
    };
    TxQELDataSet ds;
    run(false, ds);
    // No silencer has this thread, so every one in the subset that names a connector is
    // considered.
    if (ds.IsEmpty()) run(true, ds);
    if (ds.IsEmpty()) return {};
    // Record numbers start at 0, so this is the last row and, by the ascending order, the largest
    // silencer.
    ds.SetRecNo(ds.RecordCount() - 1);
    return Text(ds, "PARTNO_");
  }
};

}  // namespace

void DVFindSilencer_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TDVFindSilencerService>(kName, request, answer);
}
