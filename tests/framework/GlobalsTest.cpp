/*
 * Tests state shared across the process: objects made on demand under a name, named values, the
 * trace log and the input kept per request for failure reports. The trace test writes to a log
 * file in a temporary installation and compares the lines read back. The request test starts a
 * counter under one id, adds input twice and stops that id at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "framework/Globals.h"
#include "framework/Threads.h"
#include "framework/Trace.h"
#include "tests/support/TestSupport.h"

namespace {
// Atomic because the constructor may run on whichever thread comes first; a second object would
// raise it to 2.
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
  // Each of the eight threads adds the object's 7, so 8 * 7 = 56 shows that all of them got a
  // constructed object.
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
  // Compares only what follows the first "] " of a line, so the text before it may differ from run
  // to run.
  for (std::string l; std::getline(in, l);) lines.push_back(l.substr(l.find("] ") + 2));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "   > open");
  EXPECT_EQ(lines[1], "     inner");
  EXPECT_EQ(lines[2], "   < close");
  EXPECT_EQ(lines[3], "!! bad");
}

// What a failure report says of a request's input: secrets hidden, a long
// value (a pasted list) by its start.
TEST(ThreadCounters, TheInputForFailureReportsHidesSecretsAndCutsLongValues) {
  const std::uint64_t id = 0x7E57;
  xQELThreadCounters_Start(id, "test");
  const std::string list = std::string(100000, ' ') + "3710101;1";
  xQELThreadCounters_AddInfo(id, {"xR", "xP", "ImpOpt2_Source", "Empty"},
                             {"QEL3WebShopImportV1", "secret", list, ""});
  const std::string info = xQELThreadCounters_GetInfo(id);
  EXPECT_EQ(info.find("secret"), std::string::npos);
  EXPECT_EQ(info.rfind("xR=QEL3WebShopImportV1&xP=", 0), 0u) << info;
  // The list has 100009 characters: its first 256, all spaces, stay and "..." stands for the rest.
  // The parameter after it still appears, though its value is empty.
  EXPECT_NE(info.find("&ImpOpt2_Source=" + std::string(256, ' ') + "...&Empty="), std::string::npos) << info.size();
  EXPECT_LT(info.size(), 400u);
  // Of a hundred thousand parameters, the first ones.
  std::vector<std::string> names(100000, "Field");
  std::vector<std::string_view> values(names.size(), "value");
  xQELThreadCounters_AddInfo(id, names, values);
  const std::string many = xQELThreadCounters_GetInfo(id);
  // The text begins with the new fields, so the second call does not append to what the first one
  // left.
  EXPECT_EQ(many.rfind("Field=value&Field=value&", 0), 0u);
  EXPECT_EQ(many.substr(many.size() - 4), "&...");
  // One "Field=value&" takes 12 characters, so at most some 1400 of the 100000 parameters fit
  // below this limit.
  EXPECT_LT(many.size(), 17000u);
  xQELThreadCounters_Stop_AndCheck(id, 0);
}
