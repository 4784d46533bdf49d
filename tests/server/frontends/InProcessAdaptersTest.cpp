// The in-process adapters: wrapper list indexes and the front end's lock
// from connect to disconnect.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// A thread that takes the steps given to it one after another, as the
// request thread of a page run does.
class Actor {
 public:
  Actor() : thread_([this] { Loop(); }) {}
  ~Actor() {
    Give([this] {
      done_ = true;
      return 0;
    });
    thread_.join();
  }
  std::future<int> Give(std::function<int()> step) {
    std::packaged_task<int()> task(std::move(step));
    std::future<int> result = task.get_future();
    {
      std::lock_guard lock(mutex_);
      steps_.push_back(std::move(task));
    }
    more_.notify_one();
    return result;
  }

 private:
  void Loop() {
    while (!done_) {
      std::packaged_task<int()> step;
      {
        std::unique_lock lock(mutex_);
        more_.wait(lock, [this] { return !steps_.empty(); });
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      step();
    }
  }
  std::mutex mutex_;
  std::condition_variable more_;
  std::deque<std::packaged_task<int()>> steps_;
  bool done_ = false;
  std::thread thread_;
};

// A step of a page run's thread on a front end: connect (arg: which run's
// request block; expect: the index, or kWaits while another thread holds the
// section), disconnect (arg: the index), finish the connect that waited
// (expect: its index), the list's entries (-1: no list), whether the thread
// holds the section (1) or not (0).
enum class Op { Connect, Disconnect, Finish, ListCount, Holds };
constexpr int kWaits = -100;

struct Step {
  char thread;    // 'A' or 'B'
  char frontEnd;  // 'a' ASP, 'x' XML-HTTP
  Op op;
  int arg;
  int expect;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(InProcessAdapter, OneRunAtATimePerFrontEndReentrantForItsThread) {
  const Case cases[] = {
      {"two sessions at once: the second run's connect waits for the first run's disconnect",
       {{'A', 'a', Op::Connect, 1, 0},
        {'B', 'a', Op::Connect, 2, kWaits},
        {'A', 'a', Op::Disconnect, 0, 0},
        {'B', 'a', Op::Finish, 0, 0},
        {'B', 'a', Op::Holds, 0, 1},
        {'A', 'a', Op::Holds, 0, 0},
        {'A', 'a', Op::Connect, 1, kWaits},
        {'B', 'a', Op::Disconnect, 0, 0},
        {'A', 'a', Op::Finish, 0, 0},
        {'A', 'a', Op::Disconnect, 0, 0},
        {'A', 'a', Op::ListCount, 0, -1}}},
      {"two connects on one thread: indexes 0 and 1, the list goes with the last entry",
       {{'A', 'a', Op::Connect, 1, 0},
        {'A', 'a', Op::Connect, 1, 1},
        {'A', 'a', Op::Disconnect, 1, 0},
        {'A', 'a', Op::ListCount, 0, 2},
        {'A', 'a', Op::Holds, 0, 1},
        {'A', 'a', Op::Disconnect, 0, 0},
        {'A', 'a', Op::ListCount, 0, -1},
        {'A', 'a', Op::Holds, 0, 0},
        {'A', 'a', Op::Connect, 1, 0},
        {'A', 'a', Op::Disconnect, 0, 0}}},
      {"a disconnect at or past the end frees nothing but leaves the section",
       {{'A', 'a', Op::Connect, 1, 0},
        {'A', 'a', Op::Connect, 1, 1},
        {'A', 'a', Op::Disconnect, 2, 0},
        {'A', 'a', Op::ListCount, 0, 2},
        {'A', 'a', Op::Holds, 0, 1},
        {'A', 'a', Op::Disconnect, 7, 0},
        {'A', 'a', Op::ListCount, 0, 2},
        {'A', 'a', Op::Holds, 0, 0},
        {'B', 'a', Op::Connect, 2, 2},
        {'B', 'a', Op::Disconnect, 2, 0},
        {'A', 'a', Op::Disconnect, 1, 0},
        {'A', 'a', Op::Disconnect, 0, 0},
        {'A', 'a', Op::ListCount, 0, -1}}},
      {"the XML-HTTP front end has a section and a list of its own",
       {{'A', 'a', Op::Connect, 1, 0},
        {'B', 'x', Op::Connect, 2, 0},
        {'B', 'x', Op::Holds, 0, 1},
        {'B', 'a', Op::Holds, 0, 0},
        {'A', 'x', Op::ListCount, 0, 1},
        {'A', 'a', Op::ListCount, 0, 1},
        {'B', 'x', Op::Disconnect, 0, 0},
        {'B', 'x', Op::ListCount, 0, -1},
        {'B', 'a', Op::Connect, 2, kWaits},
        {'A', 'x', Op::Connect, 1, 0},
        {'A', 'x', Op::Disconnect, 0, 0},
        {'A', 'a', Op::Disconnect, 0, 0},
        {'B', 'a', Op::Finish, 0, 0},
        {'B', 'a', Op::Disconnect, 0, 0}}},
  };
  // The page runs of two sessions, each with its own request block.
  const std::string keys[] = {"", RequestBlock("run1", "S1"), RequestBlock("run2", "S2")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Actor a, b;
    std::map<char, std::future<int>> waiting;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      TxQELInProcessAdapter& fe = s.frontEnd == 'a' ? xQELASPServerAdapter() : xQELXMLHTTPServerAdapter();
      Actor& who = s.thread == 'A' ? a : b;
      std::function<int()> work;
      switch (s.op) {
        case Op::Connect:
          work = [&fe, key = keys[s.arg]] { return fe.Connect(key); };
          break;
        case Op::Disconnect:
          work = [&fe, index = s.arg] {
            fe.Disconnect(index);
            return 0;
          };
          break;
        case Op::ListCount:
          work = [&fe] { return fe.ListCount(); };
          break;
        case Op::Holds:
          work = [&fe] { return fe.Section().HeldByMe() ? 1 : 0; };
          break;
        case Op::Finish: {
          ASSERT_TRUE(waiting.count(s.thread));
          EXPECT_EQ(waiting[s.thread].get(), s.expect);
          waiting.erase(s.thread);
          continue;
        }
      }
      std::future<int> result = who.Give(work);
      if (s.expect == kWaits) {
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        waiting[s.thread] = std::move(result);
      } else {
        EXPECT_EQ(result.get(), s.expect);
      }
    }
    EXPECT_TRUE(waiting.empty());
    EXPECT_EQ(xQELASPServerAdapter().ListCount(), -1);
    EXPECT_EQ(xQELXMLHTTPServerAdapter().ListCount(), -1);
  }
  for (const char* k : {"run1", "run2"}) JSharedMemoryFree(JSharedMemoryName_Request(k));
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
  EXPECT_EQ(executed, 1);
  a.Disconnect(first);
  EXPECT_EQ(second.get(), 0);
  EXPECT_EQ(executed, 2);
  for (const char* k : {"first", "second"}) JSharedMemoryFree(JSharedMemoryName_Request(k));
}

// Blocks until the section has n waiters; the threads queue one by one, so
// their order of arrival is known.
void AwaitWaiters(TxQELCriticalSection& section, std::size_t n) {
  while (section.Waiting() < n) std::this_thread::yield();
}

TEST(CriticalSection, WaitersEnterInTheOrderTheyCameAndItsOwnerWaitsForNone) {
  TxQELCriticalSection section;
  section.Enter();
  std::mutex orderMutex;
  std::vector<int> order;
  std::vector<std::thread> threads;
  constexpr int kWaiters = 8;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&, i] {
      // Each comes back at once, as a client that loads page after page,
      // and queues behind those that wait already.
      for (int round = 0; round < 2; ++round) {
        section.Enter();
        {
          std::lock_guard lock(orderMutex);
          order.push_back(i);
        }
        // A page run that connects again on its own thread.
        section.Enter();
        EXPECT_TRUE(section.HeldByMe());
        section.Leave();
        section.Leave();
      }
    });
    AwaitWaiters(section, static_cast<std::size_t>(i) + 1);
  }
  // The owner enters again past the queue, and only its last leave lets the
  // first waiter in.
  section.Enter();
  EXPECT_EQ(section.Waiting(), static_cast<std::size_t>(kWaiters));
  EXPECT_TRUE(section.Leave());
  EXPECT_TRUE(section.HeldByMe());
  EXPECT_TRUE(section.Leave());
  for (auto& t : threads) t.join();
  // Those that waited went first, in their order; none that came back
  // overtook them.
  ASSERT_EQ(order.size(), 2u * kWaiters);
  EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + kWaiters), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  std::vector<int> again(order.begin() + kWaiters, order.end());
  std::sort(again.begin(), again.end());
  EXPECT_EQ(again, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(section.Waiting(), 0u);
  EXPECT_FALSE(section.Leave());
}

// A page run reads its request (a large post's fields split and decoded)
// while another run holds the front end, and only then waits for it.
TEST(InProcessAdapter, AConnectReadsItsRequestBeforeItWaitsForTheSection) {
  std::promise<void> read;
  std::atomic<int> executed{0};
  TxQELInProcessAdapter a("test", TxQELInProcessAdapter::Reader([&](TJASPMTSObject& w) {
                            if (w.ExchangeKey() == "second") read.set_value();
                            return TxQELInProcessAdapter::Pipeline([&executed](TJASPMTSObject&) { ++executed; });
                          }));
  const int first = a.Connect(RequestBlock("first"));
  auto second = std::async(std::launch::async, [&a] {
    const int i = a.Connect(RequestBlock("second"));
    a.Execute(i);
    a.Disconnect(i);
    return i;
  });
  read.get_future().get();
  AwaitWaiters(a.Section(), 1);
  EXPECT_EQ(executed, 0);
  a.Disconnect(first);
  EXPECT_EQ(second.get(), 0);
  EXPECT_EQ(executed, 1);
  EXPECT_EQ(a.ListCount(), -1);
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
