// The ASP request front end ("xQELASPServer.xQELAdapter"): one call of its
// XML_Execute collects the request's parameters, checks the session through
// the kernel, runs the named service through the dispatcher and writes the
// answer rendered with the page template that the service named.
#pragma once

#include <cstddef>
#include <string>

#include "server/frontends/ParameterStore.h"

class TJASPMTSObject;

// The request's parameters as the pipeline collects them: each form field,
// then each query field, split by xQELDecode, filtered against cross-site
// scripts and, under a name beginning with "xQEL", cut to 100 characters;
// the pairs before the first control name, when there is one. Reading them
// needs no front end, so the in-process adapter reads them before it enters
// the front end and the pipeline takes them over as they are.
struct TxQELASPParameters {
  TxQELParameterStore Store;
  // Fields before the split (the trace counts them).
  std::size_t FormFields = 0, QueryFields = 0;
  // The first control name ("WM_xQELCleanupThreadStart" ...), which ends the
  // request, and whether the query brought it.
  std::string Control;
  bool ControlInQuery = false;
  bool Read = false;
};
// Also splits a multipart request into its parts.
TxQELASPParameters xQELASPReadParameters(TJASPMTSObject& wrapper);

// Runs the pipeline; the parameters read beforehand are taken over (and left
// empty), without them the pipeline reads them itself.
void ExecuteASPRequest(TJASPMTSObject* wrapper, const std::string& extraQuery, TxQELASPParameters* read = nullptr);

// Set once by a terminate request; from then on pages answer "<html></html>".
bool xQELASPServer_Terminating();
// For tests: serve again.
void xQELASPServer_ResetTerminating();
