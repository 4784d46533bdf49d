// The frame every sizing page shares: the carried page units, the title by
// calculation engine, the forward of the whole request to a logic service,
// the copy of its answer, its translated texts and the unit-aware fields.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "framework/Service.h"
#include "support/SpinEdit.h"

namespace xqel::sizing {

// MessageBoxId, FullScreenId and Environment: read from the request and
// written back untouched, empty when absent.
struct TPageFrameUnits {
  std::string MessageBoxId, FullScreenId, Environment;
};
TPageFrameUnits ReadPageFrameUnits(const TxQELApplicationConnection& c);
void EchoPageFrameUnits(TxQELApplicationConnection& c, const TPageFrameUnits& u, bool withEnvironment = true);

// "RemoteQuaro" and "LocalQuaro" (exact text) select the remote engine.
bool IsRemoteEngine(std::string_view engineSetting);
// "KVOR - <version>" for the remote engine, else "xDimvalo - <version>".
std::string SizingPageTitle(std::string_view engineSetting);
// The title of a page of this session's sizing: that of the engine that
// sizes it, the local one once the session sizes on this computer.
std::string SizedByTitle(TxQELService& service, std::string_view engineSetting);

// The data module of a page: settings file named after it, and for pages
// with a template of their own the page-service administration.
class TSizingPageDataModule : public TxQELCustomDataModule {
 public:
  TSizingPageDataModule(std::string name, std::string pageTemplate);
};

// Base of the sizing page services: the frame's steps as operations.
class TSizingPageService : public TxQELService {
 public:
  TxQELTranslationInfo GetTranslationInfo() const override { return {"QEL3TranslatorV1", "PROGRAM"}; }

 protected:
  // Step 3: the engine setting of the page's settings file and the title,
  // with the marks of the numbers the page shows and reads.
  void WriteTitle(TxQELApplicationConnection& c);
  // DecimalSeparator: the user's decimal mark (profile sysDecimalSeparator),
  // else the language's; numbers posted back stay Number texts.
  void WriteDecimalSeparator(TxQELApplicationConnection& c);
  // Step 4: the whole request to the logic service; returns its translation
  // list (empty when it failed). A failure is kept for Finish.
  std::string Forward(TxQELApplicationConnection& c, std::string_view logic, TxQELApplicationConnection& answer);
  // Step 5's parts: every unit and element of the answer into the page.
  static void CopyAnswer(TxQELApplicationConnection& c, const TxQELApplicationConnection& answer);
  void Translate(TxQELApplicationConnection& c, std::string_view list);
  // Step 6: SI units unless the profile asks for US units; raises
  // xqel::EConvertError for a profile value that is no integer.
  bool UseSIUnits();
  static void WriteSpinEditSIUnit(TxQELApplicationConnection& c, bool si);
  // UseSIUnits, and SI units where the profile value is no integer: for a
  // page without fields of its own, which fails no request for it.
  bool SIUnitsOrUnreadable();
  // The page template: the page's own, else the one the answer names in
  // templateUnit, else "<page>\xQEL.sxt"; a report (Print "Do") that the
  // logic service printed is answered with its PDF. A failed logic service becomes
  // the page's error so that the browser is not shown an empty result.
  void Finish(TxQELApplicationConnection& c, const TxQELApplicationConnection& answer,
              std::string_view templateUnit = {});

  bool remoteEngine_ = false;
  std::string engine_;

 private:
  TxQELError forwardError_;
};

// A field of a page, with the stored settings of its kind.
struct TSizingFieldSpec {
  const char* Field;  // name without the xQELSpinEdit_ prefix
  TNormUnit NormUnit;
  TNUMessurement SIUnit, USUnit, Shown;  // Shown cUM_NoUnit: the preferred unit
  double Min, Max, Value;
  TSpinType Kind;
};
TxQELSpinEditI MakeSizingField(const TSizingFieldSpec& spec);

}  // namespace xqel::sizing
