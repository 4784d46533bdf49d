/*
 * Asks the material information service for the part numbers behind two ident codes and writes
 * them to the answer. Execute runs the whole path: it reads the codes, takes the subset id from
 * the profile, builds the envelope, posts it, has the reply text parsed into a TMISAnswer and
 * writes that out. The steps pass plain strings to each other, so building and parsing need no
 * connection. The code keeps no state between requests.
 */
#include "search/front/QEL3DatMISV1.h"

#include "framework/Service.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "framework/Xml.h"
#include "support/CatalogSession.h"
#include "support/MISPost.h"

namespace xqel::search {

std::string MISEnvelope(const std::string& subsetId, const std::string& idCode1, const std::string& idCode2) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Envelope><Request><RegionalSubsetID>" + HtmlEscape(subsetId) +
         "</RegionalSubsetID><Value>Materials</Value><Value>Ordercode</Value><Value>Characteristics</Value>"
         "</Request><Data><Ordercode><Part1>" +
         HtmlEscape(idCode1) + "</Part1><Part2>" + HtmlEscape(idCode2) +
         "</Part2></Ordercode><OrderProcess></OrderProcess></Data></Envelope>";
}

namespace {

// Drops the zeros in front: "00471100" becomes "471100", while zeros further in stay. A text of
// zeros alone, such as "0000", becomes empty and so counts as no number in Execute.
std::string WithoutLeadingZeros(const std::string& s) {
  std::size_t i = s.find_first_not_of('0');
  return i == std::string::npos ? std::string() : s.substr(i);
}

}  // namespace

TMISAnswer ReadMISAnswer(const std::string& text) {
  TMISAnswer a;
  // No answer at all (offline, or the call was not made) is nothing to report:
  // only an answer that came and cannot be read is.
  if (Trim(text).empty()) return a;
  std::string error;
  // Parsed with DTDs, entities and network access off.
  auto doc = xml::ParseDecoded(text, &error);
  if (!doc) {
    xQELDS("!!!!!!!!!!!!!!!!!!!!!Load from MISXML failed!!!!!!!!!!!!!!!!!!!!!", 3);
    xQELDS("!!!!!!   " + error, 3);
    return a;
  }
  // A missing level hands an empty node to the next step, so a reply without Data or Materials
  // ends at the check below with empty fields.
  xml::Node root = xml::Root(doc.get());
  xml::Node data = root ? root.Child("Data") : xml::Node();
  xml::Node materials = data ? data.Child("Materials") : xml::Node();
  // The status is read only after the materials, as the answer is laid out.
  if (!materials) return a;
  if (auto n = materials.Child("Optimal")) a.Optimal = WithoutLeadingZeros(n.Text());
  if (auto n = materials.Child("Discreet")) a.Discreet = WithoutLeadingZeros(n.Text());
  if (auto n = materials.Child("X-Length")) a.XLength = WithoutLeadingZeros(n.Text());
  if (auto n = materials.Child("Variant")) a.Variant = WithoutLeadingZeros(n.Text());
  // root is known to be set here, because materials was reached through it. Message is optional;
  // without a Status in it ParsingError keeps its default, false.
  xml::Node message = root.Child("Message");
  xml::Node status = message ? message.Child("Status") : xml::Node();
  if (status) a.ParsingError = Utf8Lower(status.Text()) == "error";
  return a;
}

}  // namespace xqel::search

namespace {

class TQEL3DatMISV1DataModule : public TxQELCustomDataModule {
 public:
  TQEL3DatMISV1DataModule() : TxQELCustomDataModule("QEL3DatMISV1") {
    xQELAdministration.xQELKernelService = "QEL3KernelV1";
    xQELAdministration.ServiceType = stService;
  }
};

class TQEL3DatMISV1Service : public TxQELService {
 public:
  std::unique_ptr<TxQELCustomDataModule> CreateDataModule() override {
    return std::make_unique<TQEL3DatMISV1DataModule>();
  }

  void Execute(TxQELApplicationConnection& c) override {
    std::string idCode1 = c.XML_Read_ApplicationUnitWStr("IDCode1");
    std::string idCode2 = c.XML_Read_ApplicationUnitWStr("IDCode2");
    std::string subset = xqel::catalog::ProfileValue(*this, "sysPartNoSubsetID", "");
    std::string answerText;
    // The outcome is judged by answerText alone; if it is still empty here, the TMISAnswer stays
    // empty as well.
    PostToMIS(this, xqel::search::MISEnvelope(subset, idCode1, idCode2), answerText);
    xqel::search::TMISAnswer a = xqel::search::ReadMISAnswer(answerText);
    // PartNo and ParsingError are written even when empty or false; the three other part numbers
    // appear only when they have a value.
    c.XML_Write_ApplicationUnitWStr("PartNo", a.Optimal);
    c.XML_Write_ApplicationUnitWStr("IDCode1", idCode1);
    c.XML_Write_ApplicationUnitWStr("IDCode2", idCode2);
    if (!a.Discreet.empty()) c.XML_Write_ApplicationUnitWStr("PartNoDiscreet", a.Discreet);
    if (!a.XLength.empty()) c.XML_Write_ApplicationUnitWStr("PartNoXLen", a.XLength);
    if (!a.Variant.empty()) c.XML_Write_ApplicationUnitWStr("PartNoVariant", a.Variant);
    c.XML_Write_ApplicationUnitWStr("ParsingError", a.ParsingError ? "true" : "false");
  }
};

}  // namespace

void QEL3DatMISV1_XML_Execute(const std::string& request, std::string& answer) {
  XML_Execute_System<TQEL3DatMISV1Service>("QEL3DatMISV1", request, answer);
}
