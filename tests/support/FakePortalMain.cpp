// Runs the fake portal on 127.0.0.1 until it is stopped (Ctrl-C), with the
// sample users, and prints the settings that point QEL3DatPortInfoV1 there.
#include <csignal>
#include <iostream>
#include <thread>

#include "tests/support/FakePortal.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void Stop(int) { g_stop = 1; }
}  // namespace

int main() {
  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  xqel::test::FakePortal portal;
  xqel::test::AddSampleUsers(portal);
  xqel::test::AddCaseTwinUsers(portal);
  std::cout << "Fake portal on " << portal.Url("/") << "\n"
            << "Users: max (ticket T-max), eve (ticket T-eve), Max (T-Max), anna (T-anna), ANNA (T-ANNA)\n"
            << "SOAP:  ServerURL=\"" << portal.Url("/soap/A") << "\" (ServiceType A), " << portal.Url("/soap/X")
            << " (default), " << portal.Url("/soap/B") << " (ServiceType B)\n"
            << "SSO:   ServerURLFast=\"" << portal.Url("/sso/fast") << "\" ServerURLDetailed=\""
            << portal.Url("/sso/detailed") << "\"\n"
            << std::flush;
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return 0;
}
