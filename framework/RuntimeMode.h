// The process-wide runtime mode: "Offline", "OnlineWithPortal" or
// "OnlineWithoutPortal". Start-up sets it; requests carry it into their
// documents, and process-wide routines (the online-call timing log) ask it.
#pragma once

#include <string>
#include <string_view>

std::string xQELRuntimeModus();
void xQELRuntimeModus_Set(std::string_view mode);
// True for "Offline" and for an unset (empty) mode: nothing goes online unasked.
bool xQELRuntimeModusIsOffline();
