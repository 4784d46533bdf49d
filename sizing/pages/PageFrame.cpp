#include "sizing/pages/PageFrame.h"

#include "framework/Folders.h"
#include "sizing/data/DimvaloText.h"
#include "sizing/services/CaseCheck.h"
#include "sizing/services/SizingCase.h"
#include "support/ProfileAccess.h"
#include "support/TextHelpers.h"

namespace xqel::sizing {

TPageFrameUnits ReadPageFrameUnits(const TxQELApplicationConnection& c) {
  return {c.XML_Read_ApplicationUnitWStr("MessageBoxId"), c.XML_Read_ApplicationUnitWStr("FullScreenId"),
          c.XML_Read_ApplicationUnitWStr("Environment")};
}

void EchoPageFrameUnits(TxQELApplicationConnection& c, const TPageFrameUnits& u, bool withEnvironment) {
  c.XML_Write_ApplicationUnitWStr("MessageBoxId", u.MessageBoxId);
  c.XML_Write_ApplicationUnitWStr("FullScreenId", u.FullScreenId);
  if (withEnvironment) c.XML_Write_ApplicationUnitWStr("Environment", u.Environment);
}

bool IsRemoteEngine(std::string_view engineSetting) {
  return engineSetting == "RemoteQuaro" || engineSetting == "LocalQuaro";
}

std::string SizingPageTitle(std::string_view engineSetting) {
  const std::string dir = xQELGetApplicationsBinDir();
  if (IsRemoteEngine(engineSetting)) return "KVOR - " + DimvaloFunc::GetModuleVersion(dir, "DVLRWQuaro");
  return "xDimvalo - " + DimvaloFunc::GetModuleVersion(dir, "DVFindTubefittings");
}

TSizingPageDataModule::TSizingPageDataModule(std::string name, std::string pageTemplate)
    : TxQELCustomDataModule(name) {
  xQELAdministration.ApplicationName = std::move(name);
  if (!pageTemplate.empty()) {
    xQELAdministration.ServiceType = stWebService;
    xQELAdministration.HTMLTemplate = std::move(pageTemplate);
  }
}

std::string SizedByTitle(TxQELService& service, std::string_view engineSetting) {
  // A session that sizes on this computer since the remote engine failed is
  // sized by the local engine: the title names that one.
  if (IsRemoteEngine(engineSetting) && SessionSizesLocally(service)) return SizingPageTitle("xDimvalo");
  return SizingPageTitle(engineSetting);
}

void TSizingPageService::WriteTitle(TxQELApplicationConnection& c) {
  engine_ = GetSettingsFile().ReadSimple("xDimvaloEngine", "RemoteQuaro");
  remoteEngine_ = IsRemoteEngine(engine_);
  c.XML_Write_ApplicationUnitWStr("Title", SizedByTitle(*this, engine_));
  WriteDecimalSeparator(c);
  // The thousands mark beside it, with which the page's script reads what
  // the user types (and sends the number read as a Number text).
  c.XML_Write_ApplicationUnitWStr("ThousandSeparator", DimvaloFunc::UserThousandSeparator(*this));
}

void TSizingPageService::WriteDecimalSeparator(TxQELApplicationConnection& c) {
  c.XML_Write_ApplicationUnitWStr("DecimalSeparator", DimvaloFunc::UserDecimalSeparator(*this));
}

std::string TSizingPageService::Forward(TxQELApplicationConnection& c, std::string_view logic,
                                        TxQELApplicationConnection& answer) {
  forwardError_.Clear();
  if (!ForwardRequest(*this, c, logic, answer)) {
    forwardError_ = answer.Get_Err();
    return {};
  }
  return answer.XML_Read_ApplicationUnitWStr("DVTranslateStrings");
}

void TSizingPageService::CopyAnswer(TxQELApplicationConnection& c, const TxQELApplicationConnection& answer) {
  c.MergeUnitsFrom(answer);
}

void TSizingPageService::Translate(TxQELApplicationConnection& c, std::string_view list) {
  if (!list.empty()) DimvaloFunc::WriteTranslatedTexts(*this, list, c, "");
}

bool TSizingPageService::UseSIUnits() {
  int error = 0;
  std::string value;
  QEL3Utils::GetProfileValues(this, error, "sysUnitsUseUsInsteadOfSi", "0", "@;@;", value);
  return xqel::StrToIntStrict(value) != 1;
}

bool TSizingPageService::SIUnitsOrUnreadable() {
  try {
    return UseSIUnits();
  } catch (const xqel::EConvertError&) {
    // A page without fields of its own has no use for the profile value
    // otherwise; it shows its numbers in SI units as it did before.
    return true;
  }
}

void TSizingPageService::WriteSpinEditSIUnit(TxQELApplicationConnection& c, bool si) {
  c.XML_Write_ApplicationUnitWStr("SpinEditSIUnit", si ? "True" : "False");
}

void TSizingPageService::Finish(TxQELApplicationConnection& c, const TxQELApplicationConnection& answer,
                                std::string_view templateUnit) {
  std::string page = GetAdministration().HTMLTemplate;
  if (page.empty() && !templateUnit.empty()) page = answer.XML_Read_ApplicationUnitWStr(templateUnit);
  if (page.empty()) page = ServiceName() + "\\xQEL.sxt";
  // A sizing report asked for with Print "Do" is answered with its PDF file.
  if (c.XML_Read_ApplicationUnitWStr("Print") == "Do" && !answer.XML_Read_ApplicationUnitWStr("PDF").empty())
    page = "QEL3WebPDFPrintV1\\xQEL.sxt";
  if (c.Get_xQELHTMLTransformer().empty() || page == "QEL3WebPDFPrintV1\\xQEL.sxt") c.Set_xQELHTMLTransformer(page);
  // Why a value was refused names its range in the unit the user reads.
  if (c.OutputApplicationNode() && c.OutputApplicationNode().Child("InputError") && !SIUnitsOrUnreadable())
    ShowRefusalsInUsUnits(c);
  if (forwardError_.Has()) c.Set_Err(forwardError_);
}

TxQELSpinEditI MakeSizingField(const TSizingFieldSpec& spec) {
  TxQELSpinEditI field(std::string("xQELSpinEdit_") + spec.Field);
  field.SetNormUnit(spec.NormUnit);
  field.PreferredSIUnit = spec.SIUnit;
  field.PreferredUSUnit = spec.USUnit;
  if (spec.Shown != cUM_NoUnit) field.SetSelectedUnit(spec.Shown);
  field.ValueMin = spec.Min;
  field.ValueMax = spec.Max;
  field.value = spec.Value;
  field.SpinType = spec.Kind;
  return field;
}

}  // namespace xqel::sizing
