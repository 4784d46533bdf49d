/*
 * Runs two services. The first chooses a worker from the connection's runtime mode and, outside
 * the two modes without a portal, from the configured portal system type, then leaves the whole
 * request to it; the second hands its connection straight to a helper. Each service creates the
 * data module that carries its administration settings, and the two functions at the end pass
 * request and answer to XML_Execute_System with the service class to use.
 */
#include "kernel/portal/QEL3DatPortInfoV1.h"

#include <memory>

#include "framework/Service.h"
#include "kernel/portal/PortInfoWorker.h"
#include "support/PortalInfo.h"

namespace {

using namespace xqel::portal;

class TQEL3DatPortInfoV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatPortInfoV1DataModule() : TxQELCustomDataModule("QEL3DatPortInfoV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stService;
    xQELAdministration.TracexQELCalls = txcExceptions_UserTrace;
    xQELAdministration.LoggingxQELCalls = lxcLogging;
  }
};

class TQEL3DatPortInfoV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatPortInfoV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    const std::string mode = c.Get_xQELRuntimeModus();
    std::unique_ptr<TLocalObject> worker;
    // The mode is tested before the settings are read, so in these two modes a configured
    // PortalSystemType has no effect and the worker gets an empty type.
    if (mode == xqel::kRuntimeOffline || mode == xqel::kRuntimeOnlineWithoutPortal) {
      worker = std::make_unique<TLocalObjectOffline>(*this, c, std::string());
    } else {
      const std::string type = GetSettingsFile().ReadSimple("PortalSystemType");
      // Compared exactly: "saml2" or an empty setting falls to TLocalObjectOnline, which gets the
      // type as read.
      if (type == "SAML2")
        worker = std::make_unique<TLocalObjectOnlineSAML2>(*this, c, type);
      else
        worker = std::make_unique<TLocalObjectOnline>(*this, c, type);
    }
    worker->RunRequest();
  }
};

class TQEL3DatProfilInfoV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatProfilInfoV1DataModule() : TxQELCustomDataModule("QEL3DatProfilInfoV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.TracexQELCalls = txcExceptions_UserTrace_DLLs_Calls;
    xQELAdministration.LoggingxQELCalls = lxcLogging;
  }
};

class TQEL3DatProfilInfoV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatProfilInfoV1DataModule>();
  }
  void Execute(TxQELApplicationConnection& c) override { QEL3Utils::WriteProfilInfoKeys(c, this); }
};

}  // namespace

void QEL3DatPortInfoV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatPortInfoV1Service>("QEL3DatPortInfoV1", request, answer);
}

void QEL3DatProfilInfoV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatProfilInfoV1Service>("QEL3DatProfilInfoV1", request, answer);
}
