// The in-process adapters: wrapper list indexes and the front end's lock
// from connect to disconnect.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "framework/RequestWrapper.h"
#include "framework/SharedBlocks.h"
#include "server/frontends/COMNoCOMObject.h"
#include "server/frontends/InProcessAdapters.h"

namespace {

std::string RequestBlock(const std::string& key) {
  TJSharedMemory_Writing b(JSharedMemoryName_Request(key));
  b.AttributeAppendValue("REQUEST_METHOD", "GET");
  b.WriteToMemory();
  return key;
}

TEST(InProcessAdapter, IndexesAndTheListFollowConnectAndDisconnect) {
  TxQELInProcessAdapter a("test", [](TJASPMTSObject&) {});
  EXPECT_EQ(a.Connect(RequestBlock("k0")), 0);
  EXPECT_EQ(a.Connect(RequestBlock("k1")), 1);
  a.Disconnect(1);
  EXPECT_EQ(a.ListCount(), 2);
  a.Disconnect(0);
  EXPECT_EQ(a.ListCount(), -1);
  EXPECT_FALSE(a.Section().HeldByMe());
  EXPECT_EQ(a.Connect(RequestBlock("k2")), 0);
  // An index past the end frees nothing but leaves the section.
  a.Disconnect(5);
  EXPECT_EQ(a.ListCount(), 1);
  EXPECT_FALSE(a.Section().HeldByMe());
  a.Section().Enter();
  a.Disconnect(0);
  EXPECT_EQ(a.ListCount(), -1);
  for (const char* k : {"k0", "k1", "k2"}) JSharedMemoryFree(JSharedMemoryName_Request(k));
}

TEST(InProcessAdapter, AKeyWithoutRequestBlockFailsAndLeavesTheSection) {
  TxQELInProcessAdapter a("test", [](TJASPMTSObject&) {});
  EXPECT_THROW(a.Connect("missing"), std::runtime_error);
  EXPECT_FALSE(a.Section().HeldByMe());
  EXPECT_THROW(a.Execute(0), std::out_of_range);
}

TEST(InProcessAdapter, ASecondConnectWaitsForTheFirstDisconnect) {
  std::atomic<int> executed{0};
  TxQELInProcessAdapter a("test", [&executed](TJASPMTSObject&) { ++executed; });
  int first = a.Connect(RequestBlock("first"));
  auto second = std::async(std::launch::async, [&a] {
    int i = a.Connect(RequestBlock("second"));
    a.Execute(i);
    a.Disconnect(i);
    return i;
  });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Leaving from another thread does nothing: the section is its owner's.
  std::async(std::launch::async, [&a] { EXPECT_FALSE(a.Section().Leave()); }).get();
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  a.Execute(first);
  a.Disconnect(first);
  EXPECT_EQ(second.get(), 0);
  EXPECT_EQ(executed, 2);
  for (const char* k : {"first", "second"}) JSharedMemoryFree(JSharedMemoryName_Request(k));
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
