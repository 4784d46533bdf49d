// The in-process entries of the two request front ends: connect enters the
// front end's critical section and wraps the request block of a page run in a
// TJASPMTSObject, execute runs the front end's pipeline on it, disconnect
// frees it and leaves the section. So each front end serves one page run at a
// time, from connect to disconnect; the services behind it count on that.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TJASPMTSObject;

// A reentrant lock that only its owner thread can leave; a leave by another
// thread (or with nothing entered) does nothing.
class TxQELCriticalSection {
 public:
  void Enter();
  bool Leave();
  bool HeldByMe();

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  std::optional<std::thread::id> owner_;
  int depth_ = 0;
};

class TxQELInProcessAdapter {
 public:
  using Pipeline = std::function<void(TJASPMTSObject& wrapper)>;
  TxQELInProcessAdapter(std::string name, Pipeline pipeline)
      : name_(std::move(name)), pipeline_(std::move(pipeline)) {}

  // Enters the section (again, on the thread that holds it) and keeps a
  // connected wrapper on the request block of the key; the index of its
  // entry. A key without request block fails and leaves the section again.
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
  std::string name_;
  Pipeline pipeline_;
  TxQELCriticalSection section_;
  std::mutex listMutex_;
  std::unique_ptr<std::vector<std::unique_ptr<TJASPMTSObject>>> list_;
};

// The process-wide adapters of the ASP and the XML-HTTP front end.
TxQELInProcessAdapter& xQELASPServerAdapter();
TxQELInProcessAdapter& xQELXMLHTTPServerAdapter();
