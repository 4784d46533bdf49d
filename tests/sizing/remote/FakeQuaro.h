// Loopback stand-ins for the remote calculation: the calculation service's
// two SOAP ports (canned answers, faults, 500s and stalls on demand; every
// request body recorded) and the worker that takes the UDP notice on the
// port it also listens on with TCP and fills the cache row through the
// proxy's standalone mode. Both run on free ports of 127.0.0.1.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/Data.h"
#include "framework/Settings.h"
#include "framework/Xml.h"
#include "sizing/remote/LineXmlWriter.h"
#include "sizing/remote/QuaroFormat.h"
#include "sizing/remote/QuaroProxy.h"
#include "sizing/remote/QuaroSoap.h"
#include "tests/support/LocalHttpServer.h"

namespace xqel::test {

// A result document of the calculation format: results of a linear drive,
// a plot of rows rows (columns 1..6 for time, position, speed, pressures,
// acceleration) and the messages given (number, component id, dValue).
struct FakeMessage {
  // The three strings go into the XML as they are, without escaping, so they must already be valid
  // element text. An empty component leaves the iComponentId parameter out altogether.
  std::string number, component, dValue;
};
// Builds the text piece by piece in document order: global parameters, system results, messages,
// component results, plot. With rows 0 the six-column plot header is still written and the Data
// group stays empty.
inline std::string QuaroResultDocument(int rows, const std::vector<FakeMessage>& messages = {},
                                       bool withMessage5604 = false) {
  using xqel::sizing::XmlEscape;
  std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SystemTool xmlns=\"" +
                  std::string(xqel::sizing::quaro::kFormatNamespace) + "\">\n<GlobalParameter>\n";
  // This message sits in the GlobalParameter block and carries its own text, while those of the
  // messages argument become groups inside the SystemBlock without text. A reader has to look in
  // both places to find them all.
  if (withMessage5604)
    d += "<GlobalParameterGroup TypeOfGroup=\"Message\"><Parameter Name=\"iMessage\">5604</Parameter>"
         "<Parameter Name=\"sMessage\">ran</Parameter></GlobalParameterGroup>\n";
  d += "</GlobalParameter>\n<SystemStructure Id=\"1\"><SystemBlock>\n"
       "<SystemGroup TypeOfGroup=\"Result\" Id=\"1\"><Parameter Name=\"dTotalTime\">0.412</Parameter>"
       "<Parameter Name=\"dTotalVolume\">0.0001</Parameter></SystemGroup>\n";
  for (const FakeMessage& m : messages) {
    d += "<SystemGroup TypeOfGroup=\"Message\"><Parameter Name=\"iMessage\">" + m.number + "</Parameter>";
    if (!m.component.empty()) d += "<Parameter Name=\"iComponentId\">" + m.component + "</Parameter>";
    d += "<Parameter Name=\"dValue\">" + m.dValue + "</Parameter></SystemGroup>\n";
  }
  d += "<Component TypeOfComponent=\"Drive\" Id=\"1\"><ComponentGroup TypeOfGroup=\"Result\">"
       "<Parameter Name=\"dRunTime\">0.4</Parameter><Parameter Name=\"dEndSpeed\">0.251</Parameter>"
       "<Parameter Name=\"dEndEnergy\">0.0125</Parameter><Parameter Name=\"dSpeedMin\">-0.62</Parameter>"
       "<Parameter Name=\"dSpeedMax\">0.5</Parameter><Parameter Name=\"dEndAirConsumption\">-0.00031</Parameter>"
       "</ComponentGroup></Component>\n"
       "<Component TypeOfComponent=\"PowerSupply\" Id=\"1\"><ComponentGroup TypeOfGroup=\"Result\">"
       "<Parameter Name=\"dFlowMax\">0.002</Parameter></ComponentGroup></Component>\n"
       "</SystemBlock>\n<ResultBlock><Result TypeOfResult=\"Plot\">\n<ResultGroup TypeOfGroup=\"Header\">";
  // One type code per column in column order. Columns count from 1, hence the index col - 1:
  // column 4 gets "41".
  const char* types[] = {"1", "10", "20", "41", "42", "30"};
  for (int col = 1; col <= 6; ++col)
    d += "<Parameter Name=\"iColumn\">" + std::to_string(col) + "</Parameter><Parameter Name=\"iType\">" +
         types[col - 1] + "</Parameter>";
  d += "</ResultGroup>\n<ResultGroup TypeOfGroup=\"Data\" Id=\"1\">";
  // Rows count from 0 and columns from 1. The value r * 10 + col differs for every cell, as col
  // stays below 10: row 2, column 3 holds 23, so a swapped row or column shows up in a test.
  for (int r = 0; r < rows; ++r)
    for (int col = 1; col <= 6; ++col)
      d += "<Parameter Row=\"" + std::to_string(r) + "\" Column=\"" + std::to_string(col) + "\">" +
           std::to_string(r * 10 + col) + "</Parameter>";
  d += "</ResultGroup>\n</Result></ResultBlock>\n</SystemStructure>\n</SystemTool>\n";
  return d;
}

// The SOAP server of the calculation service.
class FakeQuaroService {
 public:
  // Stall and Status500 are applied before the body is looked at, so they hit any request. Fault
  // answers with a well-formed SOAP fault under HTTP 500, whereas Status500 sends the same status
  // with a body that is no XML.
  enum class Failure { None, Fault, Status500, Stall };
  // One answer row for db_Query; the message number is not in here but is the key of rows_. The
  // language text is returned when the statement asks for a column other than L1, and l1 goes out
  // in either case.
  struct Row {
    std::string web = "1", status = "E", l1, language, replace;
  };

  FakeQuaroService()
      : server_(std::make_unique<LocalHttpServer>([this](const HttpRequest& r) { return Handle(r); })) {}

  // The base address the settings name (QuaroServerURL).
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }
  void SetCalculationResult(std::string document) {
    std::lock_guard lock(mutex_);
    result_ = std::move(document);
  }
  // The failure stays in force for every later request until it is set back to None.
  void SetFailure(Failure f) {
    std::lock_guard lock(mutex_);
    failure_ = f;
  }
  // A row of the message table, with its text in the language column asked for.
  void AddMessageRow(const std::string& number, Row row) {
    // Adding a number a second time replaces its earlier row.
    std::lock_guard lock(mutex_);
    rows_[number] = std::move(row);
  }
  std::vector<HttpRequest> Requests() const { return server_->Requests(); }
  // Picks requests by their SOAPAction header, whose value is the operation name inside double
  // quotes; pass the name without them. Handle goes by the element in the body instead, so the two
  // could differ for one request.
  std::vector<HttpRequest> Requests(const std::string& operation) const {
    std::vector<HttpRequest> out;
    for (const auto& r : server_->Requests())
      if (r.Header("SOAPAction") == "\"" + operation + "\"") out.push_back(r);
    return out;
  }
  void Stop() { server_->Stop(); }

 private:
  // Finds the Body by its local name, so the envelope's prefix does not matter, and returns its
  // first child element. Without a Body the node is empty, which Handle answers with a fault.
  static xml::Node Operation(_xmlDoc* doc) {
    xml::Node root = xml::Root(doc);
    for (xml::Node b = root.FirstChildElement(); b; b = b.NextSiblingElement())
      if (b.LocalName() == "Body") return b.FirstChildElement();
    return {};
  }

  // Wraps the result as the service does: ws_quaro is answered by a ws_quaroResponse element with
  // one return child. The result is set as text, so a whole XML document travels as a string
  // inside return and not as nested elements.
  static HttpResponse Envelope(const std::string& operation, const std::string& result) {
    HttpResponse out;
    out.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
    auto doc = xml::NewDocument("Envelope", "SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/");
    xml::Node response = xml::Root(doc.get()).AppendChild("SOAP-ENV:Body").AppendChild(operation + "Response");
    response.AppendChild("return").SetText(result);
    out.body = xml::Serialize(doc.get());
    return out;
  }

  // Holds the mutex from start to end, so requests are answered one after the other and a setter
  // called by the test takes effect between two requests, never within one. The stall is merely a
  // flag on the returned reply, so the lock is free again before the server acts on it.
  HttpResponse Handle(const HttpRequest& r) {
    std::lock_guard lock(mutex_);
    if (failure_ == Failure::Stall) {
      HttpResponse stall;
      stall.stallBeforeHeaders = true;
      return stall;
    }
    if (failure_ == Failure::Status500) {
      HttpResponse e;
      e.status = 500;
      e.reason = "Internal Server Error";
      e.body = "broken";
      return e;
    }
    auto doc = xml::Parse(r.body);
    xml::Node op = doc ? Operation(doc.get()) : xml::Node();
    // A body that does not parse, has no Body element or has an empty one ends here too, with the
    // same fault as the one set on demand.
    if (failure_ == Failure::Fault || !op) {
      HttpResponse f;
      f.status = 500;
      f.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
      f.body =
          "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
          "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode><faultstring>calculation "
          "refused</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
      return f;
    }
    const std::string name = op.LocalName();
    // The canned document is returned whatever the input was; tests check the input through
    // Requests.
    if (name == "ws_quaro") return Envelope(name, result_);
    if (name == "notify_2") return Envelope(name, "");
    if (name == "db_Query") {
      // No SQL runs here: the rows of the numbers the statement names.
      std::string language = "L1";
      // A language counts when its column name stands between two commas in the statement, as in
      // ",L49,". Without such a match the answer is in L1.
      const std::string query = op.Child("input_parameter") ? op.Child("input_parameter").Text() : "";
      for (const char* l : {"L49", "L34", "L86"})
        if (query.find(std::string(",") + l + ",") != std::string::npos) language = l;
      std::string rows = "<dataroot xmlns=\"" + std::string(xqel::sizing::quaro::kMessageRowsNamespace) + "\">";
      std::vector<std::string> numbers;
      // The searched text is 10 characters long, so adding 10 puts the position on the first
      // digit: from MELDNR = '5604' the part up to the closing quote is 5604. The next search
      // starts there and finds the following number. A literal without a closing quote ends the
      // scan.
      for (std::size_t at = query.find("MELDNR = '"); at != std::string::npos; at = query.find("MELDNR = '", at)) {
        at += 10;
        const std::size_t end = query.find('\'', at);
        if (end == std::string::npos) break;
        numbers.push_back(query.substr(at, end - at));
      }
      // Rows come out in the order the statement names them. A number without a row is passed
      // over, as a database would return nothing for it.
      for (const std::string& number : numbers) {
        auto it = rows_.find(number);
        if (it == rows_.end()) continue;
        const Row& row = it->second;
        auto field = [](const std::string& n, const std::string& t) {
          return "<field Name=\"MELDDAT." + n + "\">" + xqel::sizing::XmlEscape(t) + "</field>";
        };
        // The column asked for comes first. For another language L1 follows as a further field;
        // for L1 itself it is left out, so that the column does not appear twice.
        rows += "<row>" + field("WEB", row.web) + field("MELDNR", it->first) + field("ERR_STATUS", row.status) +
                field(language, language == "L1" ? row.l1 : row.language) +
                (language == "L1" ? std::string() : field("L1", row.l1)) + field("REPLACE", row.replace) + "</row>";
      }
      rows += "</dataroot>";
      return Envelope(name, rows);
    }
    // An operation the service does not know gets a bare 404, which sets it apart from a
    // calculation fault.
    HttpResponse unknown;
    unknown.status = 404;
    return unknown;
  }

  // Guards result_, failure_ and rows_, which the test sets while the server's handler reads them.
  std::mutex mutex_;
  std::string result_;
  Failure failure_ = Failure::None;
  std::map<std::string, Row> rows_;
  // Declared last: the handler uses the members above, so they must exist before the server is
  // built and outlive it on destruction.
  std::unique_ptr<LocalHttpServer> server_;
};

// The worker: UDP notices and TCP probes on one port. With filling on it
// serves each notice as a worker does (the proxy's standalone mode with the
// settings given), else it only records the datagrams.
class FakeQuaroWorker {
 public:
  FakeQuaroWorker(std::string settingsName, std::string connectionString)
      : settingsName_(std::move(settingsName)), connectionString_(std::move(connectionString)) {
    // One port for both: a free TCP port, then UDP on the same number.
    for (int attempt = 0; attempt < 20 && udp_ < 0; ++attempt) {
      // The address is zeroed below, so the TCP socket binds to port 0 and the system picks a free
      // one. LocalPort reads that number back for the UDP socket.
      tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      ::listen(tcp_, 16);
      port_ = LocalPort(tcp_);
      udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      a.sin_port = htons(static_cast<uint16_t>(port_));
      // The number may be free for TCP yet taken for UDP. Then both sockets are closed, and udp_
      // goes back to -1 so that the loop tries another number, up to 20 times.
      if (::bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(udp_);
        ::close(tcp_);
        udp_ = tcp_ = -1;
      }
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeQuaroWorker() { Stop(); }

  int Port() const { return port_; }
  // Read anew for each datagram and on from the start, so switch it off before the first notice is
  // sent.
  void SetFilling(bool on) { filling_ = on; }
  // Closes both sockets: the worker is down.
  void Stop() {
    // The exchange lets the first call through and turns later ones into no-ops, as the destructor
    // calls Stop again after a test has done so.
    if (stop_.exchange(true)) return;
    // The thread must end before the sockets are closed, or Run could poll a closed descriptor. A
    // notice being served is finished first.
    if (thread_.joinable()) thread_.join();
    ::close(udp_);
    ::close(tcp_);
  }
  // A datagram is listed here as soon as it arrives, before it is served.
  std::vector<std::string> Datagrams() const {
    std::lock_guard lock(mutex_);
    return datagrams_;
  }
  // Waits until n datagrams have been served (false after the deadline).
  bool WaitForServed(std::size_t n, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    // The count runs from the worker's start, not from this call: to wait for a second notice pass
    // 2.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] { return served_ >= n; });
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd fds[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
      // The 50 ms limit lets the loop see stop_ even when nothing arrives.
      if (::poll(fds, 2, 50) <= 0) continue;
      if (fds[1].revents & POLLIN) {
        // An accepted connection is the whole answer to a probe, so it is closed at once.
        // Accepting it keeps the listen queue from filling up.
        const int c = ::accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) ::close(c);
      }
      if (fds[0].revents & POLLIN) {
        char buf[512];
        const ssize_t n = ::recv(udp_, buf, sizeof buf, 0);
        if (n < 0) continue;
        const std::string guid(buf, static_cast<std::size_t>(n));
        {
          std::lock_guard lock(mutex_);
          datagrams_.push_back(guid);
        }
        // The notice carries nothing but the row's key; the standalone proxy finds the request in
        // the cache row. An exception is swallowed because one leaving the thread would end the
        // process, and so a failed notice is still counted as served.
        if (filling_) {
          TxQELFile settings(settingsName_);
          xqel::sizing::TQuaroProxy proxy(settings, true, connectionString_);
          proxy.GUID = guid;
          try {
            proxy.doRequest();
          } catch (...) {
          }
          xQELADODisconnectThread();
        }
        // Counted after the filling is done, so whoever waits in WaitForServed finds the row
        // already handled.
        std::lock_guard lock(mutex_);
        ++served_;
        changed_.notify_all();
      }
    }
  }

  std::string settingsName_, connectionString_;
  int tcp_ = -1, udp_ = -1, port_ = 0;
  // Atomic because the test's thread sets them while Run reads them without the mutex.
  std::atomic<bool> stop_{false}, filling_{true};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> datagrams_;
  std::size_t served_ = 0;
  std::thread thread_;
};

}  // namespace xqel::test
