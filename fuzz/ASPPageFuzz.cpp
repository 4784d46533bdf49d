// Feeds arbitrary ASP pages and queries through the page emulation: the
// helpers on their own and whole page runs whose object answers through the
// response block. Input: the query up to the first line feed, then the page.
// Checks that no run leaves a block behind and that a request value never
// opens a script block in the page.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/TempFolder.h"
#include "framework/RequestWrapper.h"
#include "framework/SharedBlocks.h"
#include "server/frontends/ASPEmulation.h"
#include "server/frontends/COMNoCOMObject.h"
#include "server/http/HttpRecords.h"
#include "server/http/RequestHandler.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  xqel::fuzz::TempFolder folder{"xqel-fuzz-asp"};
  std::string root = folder.Path();
  std::string page;
  std::string version = "9.9";
  std::vector<std::string> none;
  TCOMNoCOMObject object;
  TxQELRequestHost host;

  Fixture() : object("Fuzz.Object", Entries()) {
    page = root + "/p.asp";
    host.ReraiseHandled = [](std::exception_ptr e, bool& handled) {
      handled = true;
      std::rethrow_exception(e);
    };
    host.GetCOMNoCOMObject = [this](const std::string&) { return &object; };
  }

  static TxQELAdapterEntries Entries() {
    static std::string key;
    TxQELAdapterEntries e;
    e.Connect = [](const std::string& k) {
      key = k;
      return 0;
    };
    e.Execute = [](int) {
      TJASPMTSObject w(key);
      if (!w.JConnect()) std::abort();
      w.AddHeader("X-Fuzz", w.ServerVariable("QUERY_STRING").substr(0, 20));
      w.Write(w.ServerVariable("PRIVATE_PARAM1"));
      w.JResponseWritten();
    };
    e.Disconnect = [](int) {
      JSharedMemoryFree(JSharedMemoryName_Response(key));
      JSharedMemoryFree(JSharedMemoryName_ResponseBinary(key));
    };
    return e;
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t nl = input.find('\n');
  std::string query = nl == std::string::npos ? input : input.substr(0, nl);
  std::string text = nl == std::string::npos ? std::string() : input.substr(nl + 1);

  // The helpers alone.
  std::vector<std::string> lines = xqel::asp::PageLines(text);
  xqel::asp::StripScriptComments(lines);
  std::vector<std::string> params = {query};
  std::vector<std::string> queryLines = xqel::asp::DecodeQueryLines(query);
  std::string method = "POST";
  xqel::asp::TxQELRequestReadInput in{params, queryLines, query, method};
  // A page made only of request reads: whatever the values, the result opens no block.
  std::vector<std::string> reads = {"<%=Request.QueryString(1)%><%=Request.QueryString()%><%=Request.Form(1)%>"};
  xqel::asp::ReplaceInlineExpressions(reads, in);
  for (const auto& l : reads)
    if (l.find("<%") != std::string::npos) std::abort();
  xqel::asp::ReplaceInlineExpressions(lines, in);
  (void)xqel::asp::FindRedirect(lines);
  for (const auto& line : lines) {
    std::string var, prog, name;
    std::vector<std::string> args;
    xqel::asp::ParseCreateObject(line, var, prog);
    if (xqel::asp::ParseMethodCall(line, "o", name, args)) (void)xqel::asp::ResolveArguments(args, in);
  }

  // A whole page run.
  Fixture& f = F();
  {
    std::ofstream out(f.page, std::ios::binary | std::ios::trunc);
    out << text;
  }
  TxQELHTTPServerThread handler(f.version, f.none, f.none, f.none);
  THTTPRequestInfo request;
  request.Command = "GET";
  request.Document = "/xQEL/p.asp";
  request.UnparsedParams = query;
  request.DecodeParams();
  THTTPResponseInfo response;
  std::string address = "127.0.0.1", extra;
  bool handled = false;
  TxQELServeContext c{handler, f.host, request, response, nullptr, false, address, f.page, false,
                      extra,   query,  80,     0,        handled};
  try {
    ServeASP(c);
  } catch (const std::exception&) {
  }
  if (xqel::SharedBlockCount() != 0) std::abort();
  return 0;
}
