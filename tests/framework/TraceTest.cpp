/*
 * Writes numbered trace lines past a small size limit, then checks which rotated files remain,
 * their sizes and where the newest line went.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "framework/Trace.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

TEST(Trace, TheFileRotatesBySizeAndKeepsItsCount) {
  xqel::test::TempInstallation inst;
  const std::string log = inst.Path("xQELServer.log");
  xqel::TraceSetRotation(1000, 3);
  xqel::TraceSetFile(log);
  // Each line has at least 46 characters, so 200 lines exceed 9000 bytes, more than three files of
  // 1000 can hold.
  for (int i = 0; i < 200; ++i) xQELDS("line " + std::to_string(i) + std::string(40, '.'));
  xqel::TraceFlush();
  xqel::TraceSetFile("");
  xqel::TraceSetRotation(xqel::kTraceDefaultMaxSize, xqel::kTraceDefaultFiles);

  // The count of 3 includes the current file, so ".2" is the last one kept.
  EXPECT_TRUE(fs::exists(log + ".1"));
  EXPECT_TRUE(fs::exists(log + ".2"));
  EXPECT_FALSE(fs::exists(log + ".3"));
  for (const std::string& f : {log, log + ".1", log + ".2"}) EXPECT_LE(fs::file_size(f), 1000u) << f;
  // The newest lines are in the current file, the ones before in ".1".
  EXPECT_NE(xqel::test::ReadFile(log).find("line 199."), std::string::npos);
  EXPECT_EQ(xqel::test::ReadFile(log + ".1").find("line 199."), std::string::npos);
}
