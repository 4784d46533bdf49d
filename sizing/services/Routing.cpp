// The four routing services: the logic file names, per drive kind, the logic
// service (and for some the page) that serves a request; the whole request
// goes there unchanged and the answer comes back with the kind added.
#include <algorithm>
#include <cctype>

#include "framework/GlobalEvents.h"
#include "framework/Trace.h"
#include "sizing/data/DimvaloXMLUtils.h"
#include "sizing/services/Services.h"
#include "sizing/services/SizingCase.h"

namespace {

using namespace xqel::sizing;

// The error code of a sizing that cannot run.
constexpr int kErrSizingUnavailable = 503;

bool Blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isspace(ch) != 0; });
}

enum class TKindRule {
  CylinderDefaultDouble,  // CylinderType read with default "Double"; a blank one stays blank
  BlankMeansDouble,       // CylinderType read with default empty; blank means "Double"
};

struct TRoute {
  std::string_view serviceItem;
  std::string_view pageItem;  // empty: no page
  std::string_view pageUnit;
  bool echoWebType;
  TKindRule rule;
};

std::string DriveKind(const TxQELApplicationConnection& c, TKindRule rule) {
  std::string kind = c.XML_Read_ApplicationUnitWStr("WebCylinderType");
  if (!Blank(kind)) return kind;
  if (rule == TKindRule::CylinderDefaultDouble) return c.XML_Read_ApplicationUnitWStr("CylinderType", "Double");
  kind = c.XML_Read_ApplicationUnitWStr("CylinderType");
  return Blank(kind) ? "Double" : kind;
}

template <const char* Name, const TRoute& Route>
class TRoutingService : public TSizingService<Name> {
 public:
  void Execute(TxQELApplicationConnection& c) override {
    const std::string kind = DriveKind(c, Route.rule);
    DVXMLConfig config;
    // Without its logic file (missing, damaged) no sizing runs: said in the
    // user's words, not as a service that is not there.
    if (config.Count == 0) {
      xQELDS(std::string(Name) + ": the logic file " + config.FileName + " cannot be read", 3);
      c.Set_Err(kErrSizingUnavailable,
                xQELGlobalEvents_MessageTextIn("MSG_SIZINGUNAVAILABLE", c.Get_xQELLanguage(),
                                               "Sizing is not available just now: its logic file cannot be read. "
                                               "The catalogue can be used meanwhile.",
                                               ""));
      return;
    }
    const std::string target = config.GetItem(Route.serviceItem, kind, "Services");
    const std::string page = !Route.pageItem.empty() ? config.GetItem(Route.pageItem, kind, "Sxts") : std::string();
    TxQELApplicationConnection answer(&c);
    const bool ok = ForwardRequest(*this, c, target, answer);
    c.MergeUnitsFrom(answer);
    c.XML_Write_ApplicationUnitWStr("CylinderType", kind);
    if (!Route.pageItem.empty()) c.XML_Write_ApplicationUnitWStr(Route.pageUnit, page);
    if (Route.echoWebType) c.XML_Write_ApplicationUnitWStr("WebCylinderType", kind);
    // A logic service that failed (or a kind without a service) is the
    // request's failure, not an answer without results.
    if (!ok) c.Set_Err(answer.Get_Err());
  }
};

constexpr char kCylinder[] = "DVLCylinder";
constexpr char kMainControl[] = "DVLMainControl";
constexpr char kSimulation[] = "DVLSimulation";
constexpr char kSysparameter[] = "DVLSysparameter";

constexpr TRoute kCylinderRoute{"LCylinder", "SXTCylinder", "SXTCylinder", false, TKindRule::CylinderDefaultDouble};
constexpr TRoute kMainControlRoute{"LMainControl", {}, {}, false, TKindRule::BlankMeansDouble};
constexpr TRoute kSimulationRoute{"LSimulation", {}, {}, false, TKindRule::BlankMeansDouble};
constexpr TRoute kSysparameterRoute{"LSystemParameter", "SXTSystemParameter", "SXTSystemParameter", true,
                                    TKindRule::CylinderDefaultDouble};

}  // namespace

void DVLCylinder_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TRoutingService<kCylinder, kCylinderRoute>>(kCylinder, request, answer);
}
void DVLMainControl_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TRoutingService<kMainControl, kMainControlRoute>>(kMainControl, request, answer);
}
void DVLSimulation_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TRoutingService<kSimulation, kSimulationRoute>>(kSimulation, request, answer);
}
void DVLSysparameter_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TRoutingService<kSysparameter, kSysparameterRoute>>(kSysparameter, request, answer);
}
