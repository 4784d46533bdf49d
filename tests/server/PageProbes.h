// Probe services for the page tests, under names of the dispatcher's table:
//  QEL3WebStartPageV1  echoes what the request carried (session, language,
//                      profiles, server object, every unit as In_<name>) and
//                      renders with Probe/probe.sxt;
//  QEL3WebInfoV1       fails with the error code of its unit Code, or as a
//                      page run refused a database (after its change, or
//                      with a redirect, when asked);
//  QEL3WebPDFPrintV1   writes a PDF itself through the request's wrapper;
//  QEL3WebPhotoViewV1  answers bytes through the blob stream.
#pragma once

#include <atomic>

namespace xqel::test {

struct PageProbeStats {
  std::atomic<int> Running{0};
  std::atomic<int> MaxRunning{0};
  std::atomic<int> Calls{0};
};
PageProbeStats& ProbeStats();

void RegisterPageProbes();
void UnregisterPageProbes();

}  // namespace xqel::test
