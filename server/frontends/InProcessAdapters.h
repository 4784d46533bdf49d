// The in-process entries of the two request front ends: connect wraps the
// request block of a page run in a TJASPMTSObject and enters the critical
// section of the run's session, execute runs the front end's pipeline on it,
// disconnect frees it and leaves the section. So the page runs of one session
// follow one another, from connect to disconnect, while other sessions' runs
// go on beside them: one user's long sizing never holds up another's pages.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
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

  // Keeps a connected wrapper on the request block of the key and enters the
  // section of its session; the index of its entry. A key without request
  // block fails and enters nothing.
  int Connect(const std::string& exchangeKey);
  void Execute(int index);
  // Frees the entry and leaves the section its connect entered (an index
  // outside the list frees and leaves nothing).
  void Disconnect(int index);

  const std::string& Name() const { return name_; }
  // Entries of the wrapper list; -1 when there is no list.
  int ListCount();
  // Sessions with a page run between connect and disconnect.
  std::size_t SessionsInRun();

 private:
  struct Entry {
    std::unique_ptr<TJASPMTSObject> wrapper;
    std::shared_ptr<TxQELCriticalSection> section;
    std::string session;
  };
  std::shared_ptr<TxQELCriticalSection> SectionOf(const std::string& session);
  std::string name_;
  Pipeline pipeline_;
  std::mutex listMutex_;
  std::unique_ptr<std::vector<Entry>> list_;
  // One section per session in run; a run without session has one of its own.
  std::map<std::string, std::shared_ptr<TxQELCriticalSection>> sections_;
};

// The session a page run belongs to, as the front end finds it: its session
// parameter (xQEL_SessionID, else xS), else its session cookie; empty for a
// run that starts a session.
std::string SessionOfRun(const TJASPMTSObject& wrapper);

// The process-wide adapters of the ASP and the XML-HTTP front end.
TxQELInProcessAdapter& xQELASPServerAdapter();
TxQELInProcessAdapter& xQELXMLHTTPServerAdapter();
