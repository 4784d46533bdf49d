// The frame protocol: a frame page opens the page services of its parts as
// instances that live from an opening call to a closing call, lets each write
// its content into the frame's own answer, and closes them again. The part
// side: every embeddable page service dispatches on the protocol's units.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Service.h"

namespace xqel::pages {

// ---- part side ----------------------------------------------------------

enum class TPartCall { Opening, Rendering, Closing, Standalone };

// StartingParameter, Compute and EndingParameter, in this order (Booleans,
// default false); none of them is a standalone request.
TPartCall PartCallKind(const TxQELApplicationConnection& request);

// What an embedded part keeps from its opening call.
struct TPartPartners {
  TxQELService* CallerService = nullptr;  // the frame, by handle
  std::string TreeService, ListViewService, DetailViewService, TreeServiceAcc, ListViewServiceAcc;
};
void ReadPartners(const TxQELApplicationConnection& request, TPartPartners& partners);

// Writes the part's content with the embedded-rendering flag set on the
// request connection, and clears the flag afterwards, also on failure.
void RenderEmbedded(TxQELApplicationConnection& request, const std::function<void()>& writeContent);

// ---- frame side ----------------------------------------------------------

// One part of a frame: its connection (receiver = the part's service, master
// = the frame's request connection) and its receiver-user-id prefix.
struct TFramePart {
  TFramePart(const TxQELApplicationConnection& frameRequest, std::string receiver, std::string prefix);
  std::unique_ptr<TxQELApplicationConnection> Connection;
  std::string Prefix;
  TxQELService* Instance = nullptr;  // the opened instance; empty when none
};

// A fresh 33-character opening id.
std::string MakeOpeningId();

// Opens the part: writes StartingParameter, CallerService (the frame) and the
// partner ids (each unit's name followed by the opening id) and keeps the
// instance the framework created. A part that fails to open raises.
void OpenPart(TxQELService& frame, TFramePart& part, const std::string& openingId,
              const std::vector<std::string>& partnerNames);
// Renders an opened part into the frame's answer: Compute = "-1" and the
// extra "Name=Value" lines. A part that fails raises.
void RenderPart(TxQELService& frame, TFramePart& part, TxQELApplicationConnection& frameRequest,
                const std::vector<std::string>& extraLines = {});
// Closes the part (EndingParameter) and clears its slot.
void ClosePart(TFramePart& part);

// The frame request common to every frame: on an opening call make the
// opening id, make the request its own output connection and open every
// part; then render them in order; on a closing call close them. A part
// that fails to render is traced and answered as <PartFailed Service="…"/>
// in its place. Parts opened before a failed opening are closed too, so that
// no instance is left behind.
void RunFrameParts(TxQELService& frame, TxQELApplicationConnection& frameRequest, std::vector<TFramePart>& parts,
                   const std::vector<std::string>& partnerNames, const std::vector<std::string>& renderLines = {});

}  // namespace xqel::pages
