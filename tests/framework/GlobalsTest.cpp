#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/Globals.h"
#include "framework/Trace.h"
#include "tests/support/TestSupport.h"

namespace {
std::atomic<int> g_made{0};
struct Cache : TxQELGlobalClass {
  Cache() { ++g_made; }
  int value = 7;
};
}  // namespace

TEST(Globals, ObjectIsMadeOnceAcrossThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> sum{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] { sum += xQELObjects_GetOrCreate<Cache>("Test.Cache")->value; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_made.load(), 1);
  EXPECT_EQ(sum.load(), 56);
  xqel::ObjectsFree("Test.Cache");
  EXPECT_EQ(xqel::ObjectsGet("Test.Cache"), nullptr);
}

TEST(Globals, NamedValues) {
  EXPECT_EQ(xQELGlobalVariablesServices_Get("Test.Absent", "d"), "d");
  xQELGlobalVariablesServices_Set("Test.Value", "v");
  EXPECT_EQ(xQELGlobalVariablesServices_Get("Test.Value"), "v");
}

TEST(Trace, BlocksIndentPerThreadAndFailuresAreMarked) {
  xqel::test::TempInstallation inst;
  std::string file = inst.Path("trace.log");
  xqel::TraceSetFile(file);
  xQELDS("open", 1);
  xQELDS("inner");
  xQELDS("close", 2);
  xQELDS("bad", 3);
  xqel::TraceSetFile("");
  std::string log = xqel::test::ReadFile(file);
  std::istringstream in(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l.substr(l.find("] ") + 2));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "   > open");
  EXPECT_EQ(lines[1], "     inner");
  EXPECT_EQ(lines[2], "   < close");
  EXPECT_EQ(lines[3], "!! bad");
}
