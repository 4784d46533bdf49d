/*
 * Decides which service starts the configurator and hands the request over to it. Execute collects
 * the request units in a map, derives a kind and a parameter from the configurator document or
 * else from the part's table entry, and forwards to the web client application or to the
 * configurator page. The page is the default, also when no kind was found. Nothing is written to
 * the answer here except an error from the forwarding.
 */
#include "engineering/configurator/QEL3DatConfiguratorV1.h"

#include <map>

#include "framework/Data.h"
#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"

namespace {

// Holds the same sixteen keys as kPageOrder. A key added only there would reach the page with an
// empty value, because the map creates missing entries on access.
const char* const kKeys[] = {"PartNo",   "PartType",    "IDCODE2", "FaceHookTarget", "FaceCloseAfterWork",
                             "FaceNewWindow", "FaceCallerID", "ConfiguratorType", "FaceHook", "FullScreenId",
                             "QELURL",   "NodeId",      "KNB",     "SC",             "UIStyle", "Generic"};
// The order in which the configurator page receives them.
const char* const kPageOrder[] = {"PartNo",        "PartType",     "IDCODE2",          "FaceHookTarget",
                                  "FaceNewWindow", "FaceCallerID", "FaceCloseAfterWork", "ConfiguratorType",
                                  "FaceHook",      "FullScreenId", "QELURL",           "NodeId",
                                  "KNB",           "SC",           "UIStyle",          "Generic"};

class TQEL3DatConfiguratorV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatConfiguratorV1DataModule() : TxQELCustomDataModule("QEL3DatConfiguratorV1") {
    xQELAdministration.xQELKernelService = "QEL3KERNELV1";
    xQELAdministration.ServiceType = stService;
  }
  TxQELDataConnection xDC{"QEL3Run"};
  TxQELDataSetDirect xDS{&xDC, "X_PARTNOXYNO"};
};

class TQEL3DatConfiguratorV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatConfiguratorV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    auto& dm = DataModuleAs<TQEL3DatConfiguratorV1DataModule>();
    std::map<std::string, std::string> v;
    for (const char* key : kKeys) v[key] = c.XML_Read_ApplicationUnitWStr(key);
    std::string kind, parameter, basePartNo;
    // The reference stays valid while further keys are added, since a std::map does not move its
    // elements.
    const std::string& type = v["ConfiguratorType"];
    if (!type.empty()) {
      std::string error;
      xqel::xml::DocPtr doc = xqel::xml::Parse(type, &error);
      xqel::xml::Node root = doc ? xqel::xml::Root(doc.get()) : xqel::xml::Node();
      // The document is used only with the root "configurator" and at least one child element.
      // Other text, such as a plain type name, leads to the table lookup, and only a parse failure
      // is traced.
      if (root && root.Name() == "configurator" && root.FirstChildElement()) {
        kind = root.Child("name").Text();
        parameter = root.Child("parameter").Text();
        // Without a basePartNo element the request's part number is kept, so the replacement for
        // kind FACE below changes nothing. An element that is present but empty does count.
        basePartNo = root.Child("basePartNo") ? root.Child("basePartNo").Text() : v["PartNo"];
      } else {
        if (!doc) xQELDS("!!! ### Error: in xml ### (" + error + ")", 3);
        TxQELCustomDataSet& rows = dm.xDS.Open(
            "SELECT X_PARTNOXYNO.THEME_, X_PARTNOXYNO.PARTNO_, X_PARTNOXYNO.XYNO_ FROM X_PARTNOXYNO WHERE "
            "(((X_PARTNOXYNO.THEME_)=?) AND ((X_PARTNOXYNO.PARTNO_)=?))",
            {"CON", v["PartNo"]});
        // Each row overwrites the one before, so with several rows the last decides.
        for (rows.First(); !rows.Eof(); rows.Next()) {
          std::string xyNo = rows.FieldByName("XYNO_").AsString();
          kind = JGetNthItemW(xyNo, 1, ";");
          parameter = JGetNthItemW(xyNo, 2, ";");
        }
      }
    }
    if (xqel::IEquals(kind, "GwtApp")) {
      // The transformer is set before forwarding, because the called service answers into this
      // same connection.
      c.Set_xQELHTMLTransformer("QEL3WebGwtAppV1/xQEL.sxt");
      // The application gets the part type under the name IDCODE1 and the parameter as "app".
      Forward(c, "QEL3WebGwtAppV1",
              {{"app", parameter},
               {"PartNo", v["PartNo"]},
               {"IDCODE1", v["PartType"]},
               {"IDCODE2", v["IDCODE2"]},
               {"ConfiguratorType", v["ConfiguratorType"]},
               {"FaceHook", v["FaceHook"]},
               {"FaceHookTarget", v["FaceHookTarget"]}});
      return;
    }
    if (xqel::IEquals(kind, "FACE")) v["PartNo"] = basePartNo;
    c.Set_xQELHTMLTransformer("QEL3WebFaceV1/xQEL.sxt");
    TxQELNameValues units;
    // The units are built only now so that a part number replaced just above goes out with them.
    for (const char* key : kPageOrder) units.emplace_back(key, v[key]);
    Forward(c, "QEL3WebFaceV1", units);
  }

 private:
  // The called page answers into this request; its error becomes this answer's.
  void Forward(TxQELApplicationConnection& c, const std::string& receiver, const TxQELNameValues& units) {
    TxQELError error;
    if (!SendXMLTo(receiver, &error, units, &c)) c.Set_Err(error);
  }
};

}  // namespace

void QEL3DatConfiguratorV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatConfiguratorV1Service>("QEL3DatConfiguratorV1", request, answer);
}
