/*
 * Brings back a saved page state, or failing that runs a default service named in the request.
 * Execute lets RestoreServiceState try first, and only when that returns false does it read the
 * ServiceDefault units. The default call gets its own connection, and its units are merged into
 * this answer at the end.
 */
#include "pages/QEL3WebStateRestorerV1.h"

#include "framework/Service.h"
#include "framework/StringLists.h"
#include "framework/Text.h"
#include "support/RequestScope.h"

namespace {

class TQEL3WebStateRestorerV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3WebStateRestorerV1DataModule() : TxQELCustomDataModule("QEL3WebStateRestorerV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stWebService;
  }
};

class TQEL3WebStateRestorerV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3WebStateRestorerV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    // The state is found in two steps: ServiceStateTag names the unit that holds it, so "MyState"
    // leads to the unit MyState, and an empty tag to ServiceState.
    std::string tag = c.XML_Read_ApplicationUnitWStr("ServiceStateTag");
    if (tag.empty()) tag = "ServiceState";
    const std::string state = c.XML_Read_ApplicationUnitWStr(tag);
    if (QEL3Utils::RestoreServiceState(this, c, state, c.XML_Read_ApplicationUnitBoolean("ServiceAllowSenderAsReceiver")))
      return;
    const std::string receiver = c.XML_Read_ApplicationUnitWStr("ServiceDefaultReceiver");
    if (JIsWhiteW(receiver)) return;
    // The kernel is reached through the administration operations only.
    if (xqel::IEquals(xqel::Trim(receiver), "QEL3KernelV1")) return;
    TxQELApplicationConnection call(&GetApplicationConnection());
    call.Set_xQELSender(ServiceName());
    call.Set_xQELReceiver(receiver);
    call.Set_xQELAction(0);
    const std::string xml = c.XML_Read_ApplicationUnitWStr("ServiceDefaultXML");
    if (!JIsWhiteW(xml)) call.XML_Write_Raw(xml);
    call.XML_Execute();
    const std::string transformer = c.XML_Read_ApplicationUnitWStr("ServiceDefaultHTMLTransformer");
    // Without a transformer the default service has still run, but none of its units reach this
    // answer.
    if (JIsWhiteW(transformer)) return;
    c.Set_xQELHTMLTransformer(transformer);
    c.MergeUnitsFrom(call);
  }
};

}  // namespace

void QEL3WebStateRestorerV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3WebStateRestorerV1Service>("QEL3WebStateRestorerV1", request, answer);
}
