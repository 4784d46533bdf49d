#include "server/http/RequestHandler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "framework/AdministrationOps.h"
#include "framework/Archive.h"
#include "framework/DatabaseBusy.h"
#include "framework/Folders.h"
#include "framework/ReturnTokens.h"
#include "framework/ServerStop.h"
#include "framework/SecretNames.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "server/http/CrossSiteGuard.h"
#include "server/http/MimeTable.h"
#include "server/http/PageLanguage.h"
#include "server/http/StaticFileCache.h"

namespace {

// Fills "%s" and "%d" in order with the given texts; done by hand so a "%" in
// a request text is never read as a format.
std::string Format(std::string_view fmt, std::initializer_list<std::string> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size() && (fmt[i + 1] == 's' || fmt[i + 1] == 'd')) {
      if (next != args.end()) out += *next++;
      ++i;
    } else {
      out += fmt[i];
    }
  }
  return out;
}

std::string HexOf(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

const char* BoolText(bool b) { return b ? "True" : "False"; }

bool AnyParamEquals(const THTTPRequestInfo& request, std::string_view text) {
  for (const auto& p : request.Params)
    if (xqel::IEquals(p, text)) return true;
  return false;
}

void TraceLine(const TxQELRequestHost& host, const std::string& text) {
  if (host.Trace) host.Trace(text);
}

bool IsLogged(const TxQELRequestHost& host, const std::string& text) {
  return host.IsLoggedDocument && host.IsLoggedDocument(text);
}

[[noreturn]] void Reraise(const TxQELRequestHost& host, std::exception_ptr e, bool& handled) {
  if (host.ReraiseHandled) host.ReraiseHandled(e, handled);
  handled = true;
  std::rethrow_exception(e);
}

// A header line for a trace: credentials hidden, a referring URL's query masked.
std::string TraceableHeader(const std::string& line) {
  std::size_t colon = line.find(':');
  const std::string name = xqel::Trim(std::string_view(line).substr(0, colon == std::string::npos ? 0 : colon));
  if (xqel::IEquals(name, "Authorization") || xqel::IEquals(name, "Proxy-Authorization"))
    return std::string(name) + ": " + xqel::kHiddenValue;
  if (xqel::IEquals(name, "Referer")) return xqel::MaskURL(line);
  return line;
}

void TraceRequestDump(const TxQELRequestHost& host, const THTTPRequestInfo& r, const std::string& localDoc,
                      bool exists) {
  std::string raw;
  for (std::size_t i = 0; i < r.RawHeaders.size(); ++i) {
    std::string line = TraceableHeader(r.RawHeaders[i]);
    TraceLine(host, "Header[" + std::to_string(i) + "]  " + line);
    raw += line + "\r\n";
  }
  for (std::size_t i = 0; i < r.Params.size(); ++i) {
    std::string param = xqel::MaskNameValue(r.Params[i]);
    TraceLine(host, "Params[" + std::to_string(i) + "]  " + HexOf(param));
    TraceLine(host, "Params[" + std::to_string(i) + "]  " + param);
  }
  TraceLine(host, std::string("RequestInfo.AuthPassword:") + (r.AuthPassword.empty() ? "" : xqel::kHiddenValue));
  TraceLine(host, "RequestInfo.AuthUsername:" + r.AuthUsername);
  TraceLine(host, "RequestInfo.Command:" + r.Command);
  TraceLine(host, "RequestInfo.Document:" + xqel::MaskURL(r.Document) + " LocalDoc: " + localDoc +
                      " Exists:" + BoolText(exists));
  TraceLine(host, "RequestInfo.UnparsedParams:" + xqel::MaskQuery(r.UnparsedParams));
  TraceLine(host, "RequestInfo.Version:" + r.Version);
  TraceLine(host, "RequestInfo.Host:" + r.Host);
  TraceLine(host, "RequestInfo.RemoteIP:" + r.RemoteIP);
  TraceLine(host, "RequestInfo.RawHTTPCommand:" + xqel::MaskURL(r.RawHTTPCommand));
  TraceLine(host, "RequestInfo.RawHeaders:" + raw);
  if (r.PostStream) {
    TraceLine(host, "RequestInfo.PostStream.Size:" + std::to_string(r.PostStream->size()));
    TraceLine(host, "RequestInfo.PostStream:" + xqel::MaskBody(*r.PostStream, r.ContentType));
  }
}

void TraceResponseDump(const TxQELRequestHost& host, int level, const THTTPResponseInfo& r) {
  TraceLine(host, "ResponseInfo.ContentType:" + r.ContentType);
  if (level > 2) {
    // An answer document may echo the request's units, passwords among them.
    TraceLine(host, "ResponseInfo.ContentText:" + xqel::MaskBody(r.ContentText, r.ContentType));
    if (r.ContentStream) {
      TraceLine(host, "ResponseInfo.ContentStream.Size:" + std::to_string(r.ContentStream->size()));
      TraceLine(host, "ResponseInfo.ContentStream:" + xqel::MaskBody(*r.ContentStream, r.ContentType));
    }
  }
  for (std::size_t i = 0; i < r.Cookies.size(); ++i) {
    const auto& c = r.Cookies[i];
    TraceLine(host, "Cookie[" + std::to_string(i) + "]  CookieName=" + c.Name + " CookieText=" + c.HeaderText() +
                        " Domain=" + c.Domain + " Path=" + c.Path);
  }
  TraceLine(host, "ResponseInfo.ResponseText:" + r.ResponseText);
}


// The key of a fixed heading of the error page; empty for others.
std::string HeadingKey(const std::string& heading) {
  static const std::pair<const char*, const char*> kKeys[] = {
      {"Error creating COM-Object", "MSG_ERRORPAGE_COMCREATE"},
      {"Error while connecting to COM-Object", "MSG_ERRORPAGE_COMCONNECT"},
      {"Error while calling COM-Object-Function", "MSG_ERRORPAGE_COMCALL"},
      {"Error while opening Shared-Memory", "MSG_ERRORPAGE_SHAREDMEM"},
      {"Server stopped", "MSG_ERRORPAGE_STOPPED"},
  };
  for (const auto& [h, k] : kKeys)
    if (heading == h) return k;
  return {};
}

// "File: <document>" in the page's language; other details stay as given.
std::string TranslatedDetail(const TxQELRequestHost& host, THTTPRequestInfo* request, const std::string& detail) {
  if (!xqel::IStartsWith(detail, "File: ")) return detail;
  return xQELPageText(host, request, "MSG_ERRORPAGE_FILE") + " " + detail.substr(6);
}

std::string PathFolder(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// The error page in the frame of the catalog's pages: their stylesheet, the
// heading and detail, and the ways back.
std::string ErrorPageHtml(const TxQELRequestHost& host, THTTPRequestInfo* request, const std::string& heading,
                          const std::string& detail) {
  const std::string start = host.StartDocumentPath.empty() ? std::string("/") : host.StartDocumentPath;
  const std::string folder = PathFolder(start);
  // The language of its texts: the request's, else the server's own.
  std::string language = request ? xQELPageLanguage(*request, host) : std::string();
  if (language.empty()) language = host.ServerLanguage;
  language = language.substr(0, 2);
  std::string html =
      "<!DOCTYPE html><html" +
      (language.empty() ? std::string() : " lang=\"" + xqel::HtmlEscape(xqel::AsciiLower(language)) + "\"") +
      "><head><meta charset=\"utf-8\"><title>" + xqel::HtmlEscape(xQELPageText(host, request, "MSG_ERRORPAGE_TITLE")) +
      "</title>";
  if (!host.StartDocumentPath.empty())
    html += "<link rel=\"stylesheet\" href=\"" + xqel::HtmlEscape(folder) + "css/xQEL.css\">";
  html += "</head><body><main><h3>xQELServer: " + xqel::HtmlEscape(heading) + "</h3>" + "<h4>" +
          xqel::HtmlEscape(detail) + "</h4>" + "<p><a href=\"javascript:history.back()\">" +
          xqel::HtmlEscape(xQELPageText(host, request, "MSG_ERRORPAGE_BACK")) + "</a> | <a href=\"" +
          xqel::HtmlEscape(folder) + "\">" + xqel::HtmlEscape(xQELPageText(host, request, "MSG_ERRORPAGE_START")) +
          "</a></p></main></body></html>";
  return html;
}

void Run(const TxQELServeProc* proc, TxQELServeContext& context, const char* what) {
  if (!proc || !*proc) throw std::runtime_error(std::string(what) + " are not available.");
  (*proc)(context);
}

}  // namespace

TxQELMappedPath TxQELHTTPServerThread::MapVirtualPath(std::string_view requestPath) const {
  return ::MapVirtualPath(names_, localPaths_, defaultDocs_, requestPath);
}

namespace {

// The document is the plain spelling of the file it maps to: no "\\", no
// empty, "." or ".." step, its last step the file's name (nothing behind a
// library's), a trailing "/" only where a folder's default document answers.
bool IsCanonicalDocument(std::string_view document, const TxQELMappedPath& mapped) {
  if (document.empty() || document.front() != '/' || document.find('\\') != std::string_view::npos) return false;
  if (!mapped.ExtraPath.empty()) return false;
  std::string_view rest = document.substr(1);
  if (rest.empty()) return mapped.IsDefaultDoc;
  if (rest.back() == '/') {
    if (!mapped.IsDefaultDoc) return false;
    rest.remove_suffix(1);
  }
  std::string_view last;
  for (std::size_t start = 0;;) {
    const std::size_t slash = rest.find('/', start);
    const std::string_view step = rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (step.empty() || step == "." || step == "..") return false;
    last = step;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (mapped.IsDefaultDoc) return true;
  const std::string_view file = std::string_view(mapped.LocalFile).substr(mapped.LocalFile.rfind('/') + 1);
  return xqel::IEquals(last, file);
}

}  // namespace

TxQELWhatRuns TxQELHTTPServerThread::WhatRuns(const THTTPRequestInfo& request, const TxQELRequestHost& host,
                                              bool hasISAPIRunner, bool hasCGIRunner) const {
  TxQELWhatRuns runs;
  // The document is the decoded path alone: the query comes from the target,
  // and an encoded "?" is a character of a file name.
  std::string path = request.Document;
  if (xqel::IEquals(path, "/favicon.ico")) path = "/xQEL" + path;
  runs.Mapped = MapVirtualPath(path);
  const std::string& local = runs.Mapped.LocalFile;
  // The mapping names only files it found (on disk or in an archive) inside
  // its folder as written. One reached through a link from outside the local
  // folders is answered exactly as one that is not there: a page of its own
  // would tell any site which files the machine holds. The allowed-path
  // check's own look at the file also serves the kept handle's check.
  if (local.empty() || !IsAllowedPath(local, &runs.Plain)) {
    runs.Mapped = {};
    return runs;
  }
  runs.Canonical = IsCanonicalDocument(path, runs.Mapped);
  const std::string ext = xqel::AsciiUpper(xQELExtractFileExt(local));
  if (xqel::IEquals(request.Command, "HEAD")) runs.Runner = TxQELRunner::File;  // HEAD runs nothing
  else if (ext == ".ASP") runs.Runner = TxQELRunner::ASP;
  else if (ext == ".DLL" && hasISAPIRunner) runs.Runner = TxQELRunner::ISAPI;
  else if (ext == ".EXE" && hasCGIRunner) runs.Runner = TxQELRunner::CGI;
  else runs.Runner = TxQELRunner::File;
  if (runs.Runner == TxQELRunner::ASP && !host.StartDocumentPath.empty()) {
    // The start document named as itself (the common case) needs no second mapping.
    runs.RunsFrontEnd = path == host.StartDocumentPath;
    if (!runs.RunsFrontEnd) {
      const TxQELMappedPath start = MapVirtualPath(host.StartDocumentPath);
      runs.RunsFrontEnd = !start.LocalFile.empty() && start.LocalFile == local;
    }
  }
  return runs;
}

bool TxQELHTTPServerThread::IsAllowedPath(const std::string& localFile, struct stat* plain) const {
  return ::IsAllowedPath(localPaths_, localFile, plain);
}

std::uint64_t TxQELHTTPServerThread::SendStaticFile(THTTPResponseInfo& response, TxQELConnection* connection,
                                                    const std::string& file, const TxQELMimeTable& mime,
                                                    const struct stat* known) {
  if (!connection) throw std::runtime_error("A file can only be sent over a connection.");
  if (response.ContentType.empty()) response.ContentType = mime.GetFileMIMEType(file);
  if (auto open = xQELOpenStaticFile(file, known)) {
    response.ContentLength = static_cast<long long>(open->size);
    connection->WriteHeader(response);
    response.HeaderHasBeenWritten = true;
    if (connection->SendFile(open->fd, open->size)) return open->size;
    char buffer[64 * 1024];
    std::uint64_t sent = 0;
    while (sent < open->size) {
      ssize_t n = ::pread(open->fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, open->size - sent)),
                          static_cast<off_t>(sent));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw EFileUnreadableException(file + " (" + std::strerror(errno) + ")");
      if (n == 0) throw EFileUnreadableException(file + " (cut short)");
      connection->WriteBytes(buffer, static_cast<std::size_t>(n));
      sent += static_cast<std::uint64_t>(n);
    }
    return sent;
  }
  auto stream = xPACFileStream_Create(file);
  if (!stream) throw std::runtime_error("The file cannot be opened.");
  response.ContentLength = static_cast<long long>(stream->Size());
  connection->WriteHeader(response);
  response.HeaderHasBeenWritten = true;
  std::uint64_t sent = 0;
  char buffer[64 * 1024];
  for (;;) {
    std::size_t n = stream->Read(buffer, sizeof buffer);
    if (n == 0) break;
    connection->WriteBytes(buffer, n);
    sent += n;
  }
  return sent;
}

bool TxQELHTTPServerThread::HandleRequest(const TxQELHandleRequestArgs& args) {
  THTTPRequestInfo& request = *args.Request;
  THTTPResponseInfo& response = *args.Response;
  const TxQELRequestHost& host = *args.Host;
  const TxQELMimeTable& mime = args.MimeTable ? *args.MimeTable : xQELMimeTable();
  const int level = args.TraceLevel;

  response.SetResponseNo(200);
  bool result = true;
  bool cgiAnswered = false;
  bool handled = false;
  const std::string label = args.HasConnection ? request.Command : "CONTENT-" + request.Command;
  const bool logged = level > 0 && IsLogged(host, request.Document);

  auto finish = [&] {
    // A return another site sent without a session must not take the
    // browser's session cookie from it.
    if (request.CrossSiteWithoutSession)
      std::erase_if(response.Cookies, [](const TxQELCookie& c) { return c.Name == "xQELSessionID"; });
    // A return whose page did nothing and asks the user to try again (another
    // program held a database, a catalogue could not be read) keeps its token.
    if (!request.ReturnToken.empty() && (response.ResponseNo() == xqel::kErrDatabaseBusy ||
                                         response.ResponseNo() == xqel::kErrDatabaseUnreadable))
      xqel::GiveBackReturnToken(request.ReturnToken, request.Return);
    if (!args.HasConnection && !cgiAnswered && args.ReplyWriter) {
      try {
        args.ReplyWriter(args.ReplyBlockName, response);
      } catch (const std::exception& e) {
        TraceLine(host, std::string("Writing the reply block failed: ") + e.what());
      }
    }
    if (level > 1 && logged) TraceResponseDump(host, level, response);
    if (level > 0 && logged)
      TraceLine(host, Format("--- Command %s %s received from %s:%d",
                             {label, request.Document, args.LocalAddress, std::to_string(args.Port)}));
  };

  try {
    if (logged)
      TraceLine(host, Format("+++ Command %s %s received from %s:%d",
                             {label, request.Document, args.LocalAddress, std::to_string(args.Port)}));
    TxQELOwnOrigin own{args.LocalAddress, args.Port, request.Host};
    std::string crossSitePass;
    const bool foreignHost = args.HasConnection && !xQELIsOwnHost(request.Host, args.Port, host.OwnHostNames);
    // Map first, then judge: the guard and the dispatch read the same answer.
    const TxQELWhatRuns runs =
        foreignHost ? TxQELWhatRuns{} : WhatRuns(request, host, args.HasISAPIRunner, args.HasCGIRunner);
    if (foreignHost) {
      // A page whose name was rebound to this machine names itself as Host.
      TraceLine(host, "Request for another host refused: " + request.Command + " " + xqel::MaskURL(request.Document) +
                          " (Host: " + request.Host + ")");
      WriteErrorPage(host, &request, &response, 403, "", xQELPageText(host, &request, "MSG_ERRORPAGE_FOREIGNHOST"));
      response.SetResponseNo(403);
    } else if (std::string refusal = xQELCrossSiteRefusal(request, own, runs, {host.CADReturnOrigins, host.CatalogueLanguages},
                                                          &crossSitePass);
               !refusal.empty()) {
      // A page of another site must not act through the user's browser.
      TraceLine(host, "Cross-site request refused: " + request.Command + " " + xqel::MaskURL(request.Document) + " (" +
                          refusal + ")");
      WriteErrorPage(host, &request, &response, 403, "", xQELPageText(host, &request, "MSG_ERRORPAGE_CROSSSITE"));
      response.SetResponseNo(403);
    } else if (xqel::xQELServerStopping()) {
      // The stop has begun: nothing more is run, and the client is told so.
      WriteServerStoppingPage(host, &request, &response);
    } else if (request.Params.size() > host.MaxParameters) {
      WriteErrorPage(host, &request, &response, 413, "", "");
      response.SetResponseNo(413);
    } else if (AnyParamEquals(request, "ServerCmd=StopServer")) {
      result = false;
    } else if (!AnyParamEquals(request, "xQELHeartBeat=1")) {
      if (!crossSitePass.empty())
        TraceLine(host, "Cross-site request let through as " + crossSitePass + ": " + request.Command + " " +
                            xqel::MaskURL(request.Document));
      const std::string& query = request.UnparsedParams;
      const std::string& local = runs.Mapped.LocalFile;
      const bool exists = runs.Runner != TxQELRunner::Nothing;
      if (level > 1 && logged) TraceRequestDump(host, request, local, exists);

      if (!exists) {
        response.ContentType = mime.GetFileMIMEType(request.Document);
        Reraise(host, std::make_exception_ptr(E404Exception(request.Document)), handled);
      }

      TxQELServeContext context{*this,     host,          request,         response,
                                args.Connection, args.HasConnection, args.LocalAddress, local,
                                runs.Mapped.IsDefaultDoc, runs.Mapped.ExtraPath, query, args.Port,
                                level,     handled};
      if (xqel::IEquals(request.Command, "HEAD")) {
        auto stream = xPACFileStream_Create(local);
        if (!stream) throw std::runtime_error("The file cannot be opened.");
        response.ContentType = mime.GetFileMIMEType(local);
        response.ContentLength = static_cast<long long>(stream->Size());
        response.ContentText.clear();
        response.ContentStream.reset();
      } else if (runs.Runner == TxQELRunner::ASP || runs.Runner == TxQELRunner::ISAPI ||
                 runs.Runner == TxQELRunner::CGI) {
        if (runs.Runner == TxQELRunner::ASP) {
          Run(args.Runners ? &args.Runners->ServeASP : nullptr, context, "ASP pages");
        } else if (runs.Runner == TxQELRunner::ISAPI) {
          Run(args.Runners ? &args.Runners->ServeISAPI : nullptr, context, "ISAPI libraries");
        } else {
          cgiAnswered = true;
          Run(args.Runners ? &args.Runners->ServeCGI : nullptr, context, "CGI programs");
        }
        if (IsLogged(host, local))
          TraceLine(host, Format("Serving file %s to %s:%d", {local, args.LocalAddress, std::to_string(args.Port)}));
      } else {
        response.ContentType = mime.GetFileMIMEType(local);
        std::uint64_t sent = SendStaticFile(response, args.Connection, local, mime, &runs.Plain);
        if (IsLogged(host, local))
          TraceLine(host, Format("Serving file %s (%d bytes / %d bytes sent) to %s:%d",
                                 {local, std::to_string(sent), std::to_string(response.ContentLength),
                                  args.LocalAddress, std::to_string(args.Port)}));
      }
    }
  } catch (const std::exception&) {
    try {
      if (host.MapException) host.MapException(&request, &response, std::current_exception());
      else MapException(host, &request, &response, std::current_exception());
    } catch (...) {
      finish();
      throw;
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return result;
}

void MapException(const TxQELRequestHost& host, THTTPRequestInfo* request, THTTPResponseInfo* response,
                  std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const E403Exception& x) {
    WriteErrorPage(host, request, response, 403, "", std::string("File: ") + x.what());
  } catch (const E404Exception& x) {
    WriteErrorPage(host, request, response, 404, "", std::string("File: ") + x.what());
  } catch (const EFileUnreadableException& x) {
    // A file there that cannot be read says so on the wire, as a missing one
    // does: with 200 it would read as an empty file.
    xQELDS(std::string("The file cannot be read: ") + x.what(), 3);
    WriteErrorPage(host, request, response, 500, "", std::string("The file cannot be read: ") + x.what());
    if (response && !response->HeaderHasBeenWritten) response->SetResponseNo(500);
  } catch (const E302Exception& x) {
    if (response) {
      response->SetResponseNo(302);
      std::string target = x.what();
      // A line break would let the target write header fields of its own.
      std::erase_if(target, [](char c) { return c == '\r' || c == '\n'; });
      std::erase_if(response->RawHeaders, [](const std::string& h) { return xqel::IStartsWith(h, "Location:"); });
      response->RawHeaders.push_back("Location: " + target);
      response->ContentText.clear();
    }
  } catch (const ECOMException& x) {
    WriteErrorPage(host, request, response, 200, "Error creating COM-Object", x.what());
  } catch (const ECOMConnectException& x) {
    WriteErrorPage(host, request, response, 200, "Error while connecting to COM-Object", x.what());
  } catch (const ECOMObjectCallException& x) {
    WriteErrorPage(host, request, response, 200, "Error while calling COM-Object-Function", x.what());
  } catch (const ESharedMemException&) {
    WriteErrorPage(host, request, response, 200, "Error while opening Shared-Memory", "");
  } catch (const EServerStoppingException&) {
    WriteServerStoppingPage(host, request, response);
  } catch (const std::exception& x) {
    WriteErrorPage(host, request, response, 500, "", x.what());
  }
}

void WriteServerStoppingPage(const TxQELRequestHost& host, THTTPRequestInfo* request, THTTPResponseInfo* response) {
  WriteErrorPage(host, request, response, 503, "",
                 xQELPageText(host, request, "MSG_ERRORPAGE_SERVERSTOPPING",
                              "The catalogue server is stopping. This request was not carried out; please send it "
                              "again once the server runs again."));
  if (response) {
    response->SetResponseNo(503);
    // Every answer says so, also one that shows no page.
    if (response->ContentText.empty()) {
      response->ContentType = "text/plain; charset=utf-8";
      response->ContentText = xQELPageText(host, request, "MSG_ERRORPAGE_SERVERSTOPPING",
                                           "The catalogue server is stopping. This request was not carried out; "
                                           "please send it again once the server runs again.");
    }
  }
}

void WriteErrorPage(const TxQELRequestHost& host, THTTPRequestInfo* request, THTTPResponseInfo* response, int code,
                    const std::string& heading, const std::string& detail) {
  if (!response) return;
  std::string head = heading;
  std::string headKey = HeadingKey(heading);
  if (code != 200) {
    response->SetResponseNo(code);
    head = response->ResponseText;
    headKey = "MSG_ERRORPAGE_" + std::to_string(code);
    response->SetResponseNo(200);
  }
  std::string document = request ? request->Document : std::string();
  std::string ext = xqel::AsciiUpper(xQELExtractFileExt(document));
  // A document without extension is an address a user navigates to (the
  // server's own "/", a folder): it gets the page too, never an empty body.
  if (ext.empty() || ext == ".ASP" || ext == ".HTM" || ext == ".HTML" || ext == ".EXE") {
    // Texts are looked up only for a page that shows them.
    response->ContentText = ErrorPageHtml(host, request, xQELPageText(host, request, headKey, head),
                                          TranslatedDetail(host, request, xQELWithoutMachineFolders(detail)));
    response->ContentType = "text/html";
  } else {
    response->ContentText.clear();
  }
  // A file that is not there says so on the wire: an empty answer with 200
  // reads as an empty file, and a page's script (a pre-selector's, a
  // picture's) could never tell. Other error pages keep 200.
  if (code == 404) response->SetResponseNo(404);
  response->ContentStream.reset();
  if (IsLogged(host, document)) {
    std::string text = "Error " + std::to_string(code) + " for " + xqel::MaskURL(document);
    if (!head.empty()) text += ": " + head + " " + detail;
    if (host.TraceLevel > 0) {
      if (host.TraceIndented) host.TraceIndented(text, 3);
      else xQELDS(text, 3);
    }
  }
}

TxQELRequestHost xQELStandardRequestHost(int traceLevel, std::vector<std::string> loggedDocuments) {
  TxQELRequestHost host;
  host.TraceLevel = traceLevel;
  host.IsLoggedDocument = [traceLevel, docs = std::move(loggedDocuments)](const std::string& text) {
    if (traceLevel <= 0) return false;
    for (const auto& d : docs)
      if (!d.empty() && xqel::IContains(text, d)) return true;
    return false;
  };
  host.Trace = [traceLevel](const std::string& text) {
    if (traceLevel > 0) xQELDS(text, 0);
  };
  host.TraceIndented = [traceLevel](const std::string& text, int flag) {
    if (traceLevel > 0) xQELDS(text, flag);
  };
  host.ReraiseHandled = [](std::exception_ptr e, bool& handled) {
    handled = true;
    std::rethrow_exception(e);
  };
  host.SessionLanguage = [](const std::string& sessionId) { return xQELAdministration_SessionLanguage(sessionId); };
  return host;
}
