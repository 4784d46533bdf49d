// The COM-less adapter objects of the ASP pages: one object per ProgID, shared
// by all requests, that calls a request front end's in-process entries
// (connect, execute, disconnect) instead of a COM server.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The in-process entries of one front end.
struct TxQELAdapterEntries {
  std::function<int(const std::string& exchangeKey)> Connect;
  std::function<void(int index)> Disconnect;
  std::function<void(int index)> Execute;
};

// The entries of the known ProgIDs (case-insensitive): "xQELASPServer.xQELAdapter"
// and "xQELXMLHTTPServer.xQELAdapter"; empty entries for any other.
TxQELAdapterEntries xQELAdapterEntriesFor(const std::string& progId);

class TCOMNoCOMObject {
 public:
  explicit TCOMNoCOMObject(std::string progId);
  TCOMNoCOMObject(std::string progId, TxQELAdapterEntries entries);
  ~TCOMNoCOMObject() { Release(); }
  TCOMNoCOMObject(const TCOMNoCOMObject&) = delete;
  TCOMNoCOMObject& operator=(const TCOMNoCOMObject&) = delete;

  const std::string& ProgID() const { return progId_; }
  // State above 32 and both the connect and the disconnect entry present.
  bool IsValid() const;
  // The connection index, or -1 when the object is not valid.
  int Connect(const std::string& exchangeKey);
  // Disconnects when valid; the index becomes -1.
  void Disconnect(int& index);
  // The execute entry for "XML_Execute" (any case), else none.
  std::function<void(int)> FindMethod(const std::string& name) const;
  // Calls the method with the connection index (the arguments are not passed
  // on; with 11 or more nothing is called). False when the name has no entry.
  bool CallMethod(int index, const std::string& name, const std::vector<std::string>& arguments);
  void Release();

 private:
  std::string progId_;
  int state_ = 33;
  TxQELAdapterEntries entries_;
};

// The main window's objects by ProgID (case-insensitive), made on first use,
// behind their own lock.
class TxQELCOMNoCOMObjects {
 public:
  TCOMNoCOMObject* Get(const std::string& progId);
  std::size_t Count() const;
  void Clear();

 private:
  struct Less {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<TCOMNoCOMObject>, Less> objects_;
};
