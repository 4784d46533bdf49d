// The in-process entries of the two request front ends: connect wraps the
// request block of a page run in a TJASPMTSObject, reads from it what needs no
// front end and enters the front end's critical section, execute runs the
// front end's pipeline on it, disconnect frees it and leaves the section. So
// each front end serves one page run at a time, from connect to disconnect;
// the services behind it count on that.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TJASPMTSObject;

// A reentrant lock that only its owner thread can leave; a leave by another
// thread (or with nothing entered) does nothing. Threads enter in the order
// they came: the lock passes straight to the longest waiter, so a page that
// queued is never overtaken by later ones. Its owner entering again waits for
// no one.
class TxQELCriticalSection {
 public:
  void Enter();
  bool Leave();
  bool HeldByMe();
  // Threads waiting to enter.
  std::size_t Waiting();

 private:
  struct Waiter {
    std::thread::id Thread;
    std::condition_variable Turn;
    bool Granted = false;
  };
  std::mutex mutex_;
  std::deque<Waiter*> queue_;
  std::optional<std::thread::id> owner_;
  int depth_ = 0;
};

class TxQELInProcessAdapter {
 public:
  using Pipeline = std::function<void(TJASPMTSObject& wrapper)>;
  // Reads from a connected wrapper, before the section is entered, what the
  // front end takes from the request without needing the front end (its fields
  // split and decoded), and gives the pipeline that runs on it inside.
  using Reader = std::function<Pipeline(TJASPMTSObject& wrapper)>;
  // A front end that reads nothing beyond the wrapper's own connect.
  TxQELInProcessAdapter(std::string name, Pipeline pipeline);
  TxQELInProcessAdapter(std::string name, Reader reader) : name_(std::move(name)), reader_(std::move(reader)) {}

  // Connects a wrapper on the request block of the key and reads it, then
  // enters the section (again, on the thread that holds it) and keeps the
  // wrapper; the index of its entry. A key without request block fails
  // without entering.
  int Connect(const std::string& exchangeKey);
  void Execute(int index);
  // Frees the entry (an index outside the list frees nothing) and leaves the
  // section.
  void Disconnect(int index);

  const std::string& Name() const { return name_; }
  // Entries of the wrapper list; -1 when there is no list.
  int ListCount();
  TxQELCriticalSection& Section() { return section_; }

 private:
  // A connected page run: its wrapper and the pipeline its reader gave.
  struct Entry {
    std::unique_ptr<TJASPMTSObject> Wrapper;
    Pipeline Run;
  };
  std::string name_;
  Reader reader_;
  TxQELCriticalSection section_;
  std::mutex listMutex_;
  std::unique_ptr<std::vector<std::unique_ptr<Entry>>> list_;
};

// The process-wide adapters of the ASP and the XML-HTTP front end.
TxQELInProcessAdapter& xQELASPServerAdapter();
TxQELInProcessAdapter& xQELXMLHTTPServerAdapter();
