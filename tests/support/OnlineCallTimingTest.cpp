/*
 * Checks that timed web service calls reach the trace only in an online mode. Each test sets the
 * runtime mode, calls the log functions and reads back a trace file kept in a temporary
 * installation. Mode and trace target are global, so TearDown resets both for the tests that
 * follow.
 */
#include "support/OnlineCallTiming.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/ApplicationConnection.h"
#include "framework/RuntimeMode.h"
#include "framework/Trace.h"
#include "tests/support/TestSupport.h"

namespace {

class OnlineCallTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    trace_ = install_.Path("trace.log");
    xqel::TraceSetFile(trace_);
  }
  void TearDown() override {
    xqel::TraceSetFile("");
    xQELRuntimeModus_Set(xqel::kRuntimeOffline);
  }
  std::string Trace() {
    // The flush has to come before the read: without it the offline test could pass merely because
    // a line had not reached the file yet.
    xqel::TraceFlush();
    return xqel::test::ReadFile(trace_);
  }
  xqel::test::TempInstallation install_;
  std::string trace_;
};

}  // namespace

TEST_F(OnlineCallTiming, OfflineWritesNothing) {
  xQELRuntimeModus_Set(xqel::kRuntimeOffline);
  std::runtime_error e("boom");
  LogWebServiceOK("QEL3Utils", "MIS", 120);
  LogWebServiceError("QEL3Utils", "MIS", 87, &e);
  EXPECT_EQ(Trace().find("WebSvc"), std::string::npos);
}

TEST_F(OnlineCallTiming, OnlineWritesOneLinePerCall) {
  xQELRuntimeModus_Set(xqel::kRuntimeOnlineWithPortal);
  LogWebServiceOK("QEL3Utils", "MIS", 120);
  // CR LF and a lone LF each come out as one blank, so the entry stays on a single line.
  std::runtime_error e("HTTP response code 500\r\nsecond line\nthird");
  LogWebServiceError("QEL3Utils", "MIS", 87, &e);
  // A null exception is allowed: ERR then stands without the bracketed part.
  LogWebServiceError("QEL3DatDeliveryDate", "DDS", 5, nullptr);
  std::string t = Trace();
  EXPECT_NE(t.find("QEL3Utils: WebSvc [MIS] OK 120 ms\n"), std::string::npos) << t;
  EXPECT_NE(t.find("QEL3Utils: WebSvc [MIS] ERR[runtime_error HTTP response code 500 second line third] 87 ms\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("QEL3DatDeliveryDate: WebSvc [DDS] ERR 5 ms\n"), std::string::npos) << t;
}
