// The in-process adapters: wrapper list indexes and the lock of a run's
// session from connect to disconnect.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "framework/RequestWrapper.h"
#include "framework/SharedBlocks.h"
#include "server/frontends/COMNoCOMObject.h"
#include "server/frontends/InProcessAdapters.h"

namespace {

// A page run's request block; with a session, the run's session parameter.
std::string RequestBlock(const std::string& key, const std::string& session = {}) {
  TJSharedMemory_Writing b(JSharedMemoryName_Request(key));
  b.AttributeAppendValue("REQUEST_METHOD", "GET");
  if (!session.empty()) b.AttributeAppendValue("PRIVATE_PARAM1", "xS=" + session);
  b.WriteToMemory();
  return key;
}

TEST(InProcessAdapter, IndexesAndTheListFollowConnectAndDisconnect) {
  TxQELInProcessAdapter a("test", [](TJASPMTSObject&) {});
  EXPECT_EQ(a.Connect(RequestBlock("k0", "s")), 0);
  EXPECT_EQ(a.Connect(RequestBlock("k1", "s")), 1);  // the same thread enters its session again
  EXPECT_EQ(a.SessionsInRun(), 1u);
  a.Disconnect(1);
  EXPECT_EQ(a.ListCount(), 2);
  a.Disconnect(0);
  EXPECT_EQ(a.ListCount(), -1);
  EXPECT_EQ(a.SessionsInRun(), 0u);
  EXPECT_EQ(a.Connect(RequestBlock("k2")), 0);
  // An index past the end frees nothing.
  a.Disconnect(5);
  EXPECT_EQ(a.ListCount(), 1);
  a.Disconnect(0);
  EXPECT_EQ(a.ListCount(), -1);
  for (const char* k : {"k0", "k1", "k2"}) JSharedMemoryFree(JSharedMemoryName_Request(k));
}

TEST(InProcessAdapter, AKeyWithoutRequestBlockFailsAndHoldsNothing) {
  TxQELInProcessAdapter a("test", [](TJASPMTSObject&) {});
  EXPECT_THROW(a.Connect("missing"), std::runtime_error);
  EXPECT_EQ(a.SessionsInRun(), 0u);
  EXPECT_THROW(a.Execute(0), std::out_of_range);
}

TEST(InProcessAdapter, ARunWaitsOnlyForItsOwnSession) {
  std::atomic<int> executed{0};
  TxQELInProcessAdapter a("test", [&executed](TJASPMTSObject&) { ++executed; });
  int first = a.Connect(RequestBlock("first", "A"));
  auto run = [&a](const char* key, const char* session) {
    return std::async(std::launch::async, [&a, key, session] {
      int i = a.Connect(RequestBlock(key, session));
      a.Execute(i);
      a.Disconnect(i);
      return i;
    });
  };
  // Another session's run and a run that starts a session go through while A's is held.
  run("other", "B").get();
  run("fresh", "").get();
  EXPECT_EQ(executed, 2);
  // A second run of session A waits for the first one's disconnect.
  auto second = run("second", "A");
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  a.Execute(first);
  a.Disconnect(first);
  second.get();
  EXPECT_EQ(executed, 4);
  EXPECT_EQ(a.SessionsInRun(), 0u);
  for (const char* k : {"first", "other", "fresh", "second"}) JSharedMemoryFree(JSharedMemoryName_Request(k));
}

TEST(InProcessAdapter, TheSessionOfARunIsItsParameterElseItsCookie) {
  TJSharedMemory_Writing b(JSharedMemoryName_Request("p"));
  b.AttributeAppendValue("REQUEST_METHOD", "POST");
  b.AttributeAppendValue("PRIVATE_PARAM1", "xQEL_SessionID=long");
  b.AttributeAppendValue("PRIVATE_PARAM2", "xS=short");
  b.WriteToMemory();
  TJASPMTSObject w("p");
  ASSERT_TRUE(w.JConnect());
  EXPECT_EQ(SessionOfRun(w), "long");
  TJASPMTSObject none(RequestBlock("q"));
  ASSERT_TRUE(none.JConnect());
  EXPECT_EQ(SessionOfRun(none), "");
  for (const char* k : {"p", "q"}) JSharedMemoryFree(JSharedMemoryName_Request(k));
}

TEST(COMNoCOMObjects, OnePerProgIDWhateverItsCase) {
  TxQELCOMNoCOMObjects objects;
  TCOMNoCOMObject* a = objects.Get("xQELASPServer.xQELAdapter");
  EXPECT_EQ(objects.Get("XQELASPSERVER.XQELADAPTER"), a);
  EXPECT_TRUE(a->IsValid());
  TCOMNoCOMObject* other = objects.Get("Some.Thing");
  EXPECT_FALSE(other->IsValid());
  EXPECT_EQ(other->Connect("k"), -1);
  EXPECT_FALSE(other->CallMethod(-1, "XML_Execute", {}));
  EXPECT_EQ(objects.Count(), 2u);
  other->Release();
  EXPECT_FALSE(objects.Get("xQELXMLHTTPServer.xQELAdapter")->FindMethod("xml_execute") == nullptr);
}

}  // namespace
