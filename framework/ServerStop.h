// An orderly stop of the server: from its begin no request starts a page any
// more, and a page still running past the deadline counts as abandoned
// (RequestAbandoned). End clears it (a server started again in the same
// process).
#pragma once

#include <chrono>

namespace xqel {

void xQELServerStop_Begin(std::chrono::steady_clock::time_point pagesDeadline);
void xQELServerStop_End();
bool xQELServerStopping();

}  // namespace xqel
