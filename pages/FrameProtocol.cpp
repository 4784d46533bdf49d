/*
 * Lets a frame service run several part services within one page. RunFrameParts drives it: on the
 * frame's opening call it opens the parts and then has them render, and on the closing call it
 * closes those still open. OpenPart, RenderPart and ClosePart send the StartingParameter, Compute
 * and EndingParameter flags by which PartCallKind tells the calls apart. The Instance pointer of a
 * part links the steps: set on opening, needed for rendering, cleared on closing.
 */
#include "pages/FrameProtocol.h"

#include "framework/Document.h"
#include "framework/Text.h"
#include "framework/Trace.h"

namespace xqel::pages {

// The order decides when several flags are set: opening wins over rendering, and rendering over
// closing.
TPartCall PartCallKind(const TxQELApplicationConnection& request) {
  if (request.XML_Read_ApplicationUnitBoolean("StartingParameter", false)) return TPartCall::Opening;
  if (request.XML_Read_ApplicationUnitBoolean("Compute", false)) return TPartCall::Rendering;
  if (request.XML_Read_ApplicationUnitBoolean("EndingParameter", false)) return TPartCall::Closing;
  return TPartCall::Standalone;
}

void ReadPartners(const TxQELApplicationConnection& request, TPartPartners& p) {
  p.CallerService = request.XML_Read_ApplicationUnitObject<TxQELService>("CallerService");
  p.TreeService = request.XML_Read_ApplicationUnitWStr("TreeService");
  p.ListViewService = request.XML_Read_ApplicationUnitWStr("ListViewService");
  p.DetailViewService = request.XML_Read_ApplicationUnitWStr("DetailViewService");
  p.TreeServiceAcc = request.XML_Read_ApplicationUnitWStr("TreeServiceAcc");
  p.ListViewServiceAcc = request.XML_Read_ApplicationUnitWStr("ListViewServiceAcc");
}

// The flag is cleared on both ways out, or a throwing writeContent would leave the request marked
// as embedded.
void RenderEmbedded(TxQELApplicationConnection& request, const std::function<void()>& writeContent) {
  request.Set_xQELEmbeddedRendering(true);
  try {
    writeContent();
  } catch (...) {
    request.Set_xQELEmbeddedRendering(false);
    throw;
  }
  request.Set_xQELEmbeddedRendering(false);
}

TFramePart::TFramePart(const TxQELApplicationConnection& frameRequest, std::string receiver, std::string prefix)
    : Connection(std::make_unique<TxQELApplicationConnection>(&frameRequest)), Prefix(std::move(prefix)) {
  Connection->Set_xQELReceiver(std::move(receiver));
  Connection->Set_xQELAction(kActionLeaveOpen);
}

std::string MakeOpeningId() { return JUniqueString(); }

namespace {
// An error whose code is 0 goes out as kErrInternal, so the exception does not carry a code that
// reads as no error.
[[noreturn]] void PartFailed(const TFramePart& part, const char* what, const TxQELError& err) {
  throw ExQELError(err.Code ? err.Code : kErrInternal,
                   part.Connection->Get_xQELReceiver() + ": " + what + " failed: " + err.Text);
}
}  // namespace

// Parts can address each other through names built alike: with the partner name "TreeService" and
// the opening id "x1" the part is told TreeService="TreeServicex1", which is also the receiver
// user id of a part whose Prefix is "TreeService".
void OpenPart(TxQELService& frame, TFramePart& part, const std::string& openingId,
              const std::vector<std::string>& partnerNames) {
  TxQELApplicationConnection& c = *part.Connection;
  c.Set_xQELAction(kActionLeaveOpen);
  c.Set_xQELReceiverUserID(part.Prefix + openingId);
  c.XML_Write_DocumentStart();
  c.XML_Write_ApplicationUnitBoolean("StartingParameter", true);
  c.XML_Write_ApplicationUnitObject<TxQELService>("CallerService", &frame);
  for (const auto& name : partnerNames) c.XML_Write_ApplicationUnitWStr(name, name + openingId);
  if (!c.XML_Execute()) PartFailed(part, "opening", c.Get_Err());
  part.Instance = c.GetCreatedService();
  // A call that succeeded but kept no instance counts as a failure, since RenderPart would have
  // nothing to send to.
  if (!part.Instance) PartFailed(part, "opening", TxQELError{kErrInternal, "no instance was kept", 0, {}});
}

void RenderPart(TxQELService& frame, TFramePart& part, TxQELApplicationConnection& frameRequest,
                const std::vector<std::string>& extraLines) {
  std::vector<std::string> lines{"Compute=" + JBoolToString(true)};
  lines.insert(lines.end(), extraLines.begin(), extraLines.end());
  TxQELError err;
  if (!frame.SendXMLTo(part.Instance, &err, &frameRequest, lines)) PartFailed(part, "rendering", err);
}

// Instance is cleared whatever result the call returns, so that closeAll does not close the part a
// second time.
void ClosePart(TFramePart& part) {
  TxQELApplicationConnection& c = *part.Connection;
  c.Set_xQELAction(kActionClose);
  c.XML_Write_DocumentStart();
  c.XML_Write_ApplicationUnitBoolean("EndingParameter", true);
  c.XML_Execute();
  part.Instance = nullptr;
}

// The closing call must get the same parts as the opening call, as their Instance pointers carry
// the state between the two.
void RunFrameParts(TxQELService& frame, TxQELApplicationConnection& frameRequest, std::vector<TFramePart>& parts,
                   const std::vector<std::string>& partnerNames, const std::vector<std::string>& renderLines) {
  auto closeAll = [&parts] {
    for (auto& p : parts)
      if (p.Instance) ClosePart(p);
  };
  if (frame.IsOpeningCall()) {
    std::string openingId = MakeOpeningId();
    frameRequest.Set_xQELOutputApplicationConnection(&frameRequest);
    try {
      // Opening is finished for all parts before the first one renders, so partners already exist
      // by then. If one fails, those opened before it are closed and the error goes on to the
      // caller.
      for (auto& p : parts) OpenPart(frame, p, openingId, partnerNames);
    } catch (...) {
      closeAll();
      throw;
    }
  }
  if (frame.IsOpeningCall())
    for (auto& p : parts) {
      // A part that fails leaves its place to a notice; the frame and the
      // other parts are still shown.
      try {
        RenderPart(frame, p, frameRequest, renderLines);
      } catch (const std::exception& e) {
        xQELDS(frame.ServiceName() + ": " + e.what(), 3);
        frameRequest.XML_Write_ApplicationTagStart("PartFailed", true);
        frameRequest.XML_Write_ApplicationAttribute("Service", p.Connection->Get_xQELReceiver());
        frameRequest.XML_Write_ApplicationTagStop();
      }
    }
  if (frame.IsClosingCall()) closeAll();
}

}  // namespace xqel::pages
