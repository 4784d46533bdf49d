/*
 * Serves browser requests that arrive through atoms, shared memory and window messages, with no
 * connection behind them. A request text is split into a reply block name and URL parts, made into
 * the request record the HTTP handler takes, and run through Serve; the answer goes into a new
 * shared-memory block that the main window holds until a release message names it.
 * ConnectMessagePath sets this up by chaining onto the form's hooks, so the host is taken after
 * the virtual directories are read and the helper thread comes up with the start objects. Requests
 * can run on the window's thread and on the helper thread, which is why the host is read as a
 * snapshot under a mutex.
 */
#include "server/messages/MessagePath.h"

#include <exception>

#include "framework/Digest.h"
#include "framework/Text.h"
#include "framework/Trace.h"
#include "platform/HelperThread.h"
#include "platform/NamedEvent.h"
#include "platform/SharedMemory.h"
#include "server/messages/BrowserChannel.h"
#include "server/http/HTTPListenerPath.h"
#include "server/http/HttpRecords.h"
#include "server/http/MimeTable.h"
#include "server/http/RequestHandler.h"
#include "server/http/ListenerActivation.h"

namespace xqel {

namespace {

// Header values never carry line breaks: they would start header lines of
// their own in the browser.
std::string OneLine(std::string v) {
  std::erase_if(v, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  return v;
}

std::string HeaderName(std::string_view line) {
  // A line without a colon counts as a name as a whole; the trim makes "Cookie : a=1" give
  // "Cookie".
  std::size_t colon = line.find(':');
  return Trim(line.substr(0, colon == std::string_view::npos ? line.size() : colon));
}

bool HasHeader(const std::vector<std::string>& lines, std::string_view name) {
  for (const auto& l : lines)
    if (IEquals(HeaderName(l), name)) return true;
  return false;
}

}  // namespace

// ---- reply writers --------------------------------------------------------------

TxQELReplyWriter::TxQELReplyWriter(std::unique_ptr<platform::SharedMemoryBlock> block) : block_(std::move(block)) {}
// Defined here and not in the header because destroying the unique_ptr needs the full type of the
// block, which the header only declares.
TxQELReplyWriter::~TxQELReplyWriter() = default;

// ---- decoding ----------------------------------------------------------------------

TxQELContentGetterAtom::TxQELContentGetterAtom() = default;
TxQELContentGetterAtom::~TxQELContentGetterAtom() = default;
TxQELContentGetterAtom::TxQELContentGetterAtom(TxQELContentGetterAtom&&) noexcept = default;
TxQELContentGetterAtom& TxQELContentGetterAtom::operator=(TxQELContentGetterAtom&&) noexcept = default;

TxQELContentGetterAtom DecodeContentGetterAtom(platform::Atom atom) {
  TxQELContentGetterAtom a;
  xQELDecodeDelimitedStringIISS(JGlobalGetAtomAndDelete(atom), a.Field1, a.Field2, a.RequestBlockName, a.EventName);
  // A block that cannot be opened is no error: the text just stays empty. For a request the text
  // is the reply block name and URL; for a release it is the name of the reply block to drop.
  if (!a.RequestBlockName.empty())
    if (auto block = platform::SharedMemoryBlock::Open(a.RequestBlockName)) a.RequestText = block->Read();
  if (!a.EventName.empty()) a.Event = platform::NamedEvent::Open(a.EventName);
  return a;
}

TxQELContentRequest DecodeContentRequest(std::string_view requestText) {
  TxQELContentRequest r;
  std::string url;
  xQELDecodeDelimitedStringSS(requestText, r.ReplyBlockName, url);
  r.Parts = TakeRidingParts(url);
  return r;
}

TxQELMessageURL ParseMessageURL(std::string_view url) {
  TxQELMessageURL u;
  std::string_view rest = url;
  std::size_t scheme = rest.find("://");
  if (scheme != std::string_view::npos && rest.find_first_of("/?") > scheme) {
    rest.remove_prefix(scheme + 3);
    std::size_t end = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // User information is dropped up to the last "@", so that its own colon is not taken for the
    // one before the port.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::size_t colon = std::string_view::npos;
    // A bracketed IPv6 address has colons of its own, so only one right after the "]" starts the
    // port: "[::1]:80" gives Host "[::1]" and Port "80".
    if (!authority.empty() && authority[0] == '[') {
      std::size_t close = authority.find(']');
      if (close != std::string_view::npos && close + 1 < authority.size() && authority[close + 1] == ':')
        colon = close + 1;
    } else {
      colon = authority.find(':');
    }
    // With no port, colon is npos and substr takes the whole authority; the path below relies on
    // the same behaviour when there is no "?".
    u.Host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) u.Port = std::string(authority.substr(colon + 1));
  }
  std::size_t q = rest.find('?');
  u.Path = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) u.Query = std::string(rest.substr(q + 1));
  return u;
}

void BuildMessageRequest(const TxQELMessageRequest& in, const TxQELMimeTable& mime, THTTPRequestInfo& request,
                         std::string& localAddress, int& port) {
  TxQELMessageURL url = ParseMessageURL(in.Url);
  request.QueryParams = url.Query;
  request.Target = url.Query.empty() ? url.Path : url.Path + "?" + url.Query;
  if (!in.Body.empty()) request.PostStream = in.Body;
  // Body and query are joined with the body first: body "a=1" posted to "/p?b=2" gives "a=1&b=2".
  // With only one of them present no "&" is added.
  if (!in.Body.empty() && !url.Query.empty()) request.UnparsedParams = in.Body + "&" + url.Query;
  else request.UnparsedParams = in.Body.empty() ? url.Query : in.Body;
  request.DecodeParams();

  request.Document = xQELURLDecodePath(url.Path);
  request.Command = in.Method;
  request.Host = url.Host;
  // The default port is left out of the host text: port 8080 gives "host:8080", port 80 or none
  // gives "host". The Host header added below takes this text over.
  if (!url.Port.empty() && url.Port != "80") request.Host += ":" + url.Port;
  request.RemoteIP = url.Host;
  request.ContentType = mime.GetFileMIMEType(request.Document);
  request.CacheControl = "no-cache";
  request.UserAgent = in.UserAgent;
  request.Version = "HTTP/1.1";

  for (const auto& line : Split(in.HeaderText, "\r\n"))
    if (!line.empty()) request.RawHeaders.push_back(line);
  const std::pair<const char*, std::string> defaults[] = {{"Accept", "*/*"},
                                                          {"Accept-Language", "*"},
                                                          {"Connection", "Keep-Alive"},
                                                          {"Host", request.Host},
                                                          {"User-Agent", in.UserAgent},
                                                          {"Accept-Encoding", "gzip, deflate"}};
  // The browser's own lines win; a default is added only for a name that the header text does not
  // hold yet.
  for (const auto& [name, value] : defaults)
    if (!HasHeader(request.RawHeaders, name)) request.RawHeaders.push_back(std::string(name) + ": " + value);
  if (!HasHeader(request.RawHeaders, "Content-Length"))
    request.RawHeaders.push_back("Content-Length: " + std::to_string(in.Body.size()));

  // Moves cookies from the header lines into the cookie list, one entry per pair: "Cookie: a=1;
  // b=2" becomes "a=1" and "b=2", and the line itself is not kept.
  if (!in.KeepCookieHeaders) {
    std::vector<std::string> kept;
    for (auto& line : request.RawHeaders) {
      if (!IEquals(HeaderName(line), "cookie")) {
        kept.push_back(std::move(line));
        continue;
      }
      std::size_t colon = line.find(':');
      for (const auto& piece : Split(line.substr(colon + 1), ";")) {
        std::string c = Trim(piece);
        if (!c.empty()) request.Cookies.push_back(c);
      }
    }
    // The kept lines were moved out of RawHeaders one by one, so the old list must be replaced as
    // a whole and not read again.
    request.RawHeaders = std::move(kept);
  }

  localAddress = url.Host;
  port = static_cast<int>(StrToIntDef(url.Port, 80));
}

std::string ReplyHeaderText(const THTTPResponseInfo& response) {
  std::string h;
  // OneLine runs before the line end is added, so the only line breaks in the header text are the
  // ones put in here.
  for (const auto& line : response.CustomHeaders) h += OneLine(line) + "\r\n";
  for (const auto& c : response.Cookies) h += "Set-Cookie: " + OneLine(c.HeaderText()) + "\r\n";
  // Every reply, as every answer of the listener (an answer that names its
  // own policy keeps it), so a reply always has a header section.
  if (response.Header(kxQELReferrerPolicyHeader).empty())
    h += std::string(kxQELReferrerPolicyHeader) + ": " + kxQELReferrerPolicy + "\r\n";
  return h;
}

// A content stream, once set, takes the place of the content text.
std::string ReplyBlockBytes(const THTTPResponseInfo& response) {
  return FrameReply(ReplyHeaderText(response),
                    response.ContentStream ? *response.ContentStream : response.ContentText);
}

// ---- the message path -------------------------------------------------------------------

TxQELMessagePath::TxQELMessagePath(TxQELServerMain_Form& form, TxQELListenerActivation& listener,
                   const std::shared_ptr<TxQELListenerHost>& host)
    : form_(form), listener_(listener), hostSource_(host) {
  contentGetter_ = platform::RegisterWindowMessage(kContentGetterMessage);
}

TxQELMessagePath::~TxQELMessagePath() = default;

void TxQELMessagePath::Trace(const std::string& text) const { form_.Trace(text); }

// Returns its own shared reference, so a running request keeps its host alive even when TakeHost
// puts another in its place meanwhile.
std::shared_ptr<const TxQELListenerHost> TxQELMessagePath::Host() const {
  std::lock_guard lock(hostMutex_);
  return host_;
}

void TxQELMessagePath::TakeHost() {
  // hostSource_ is a reference to the owner's pointer, which must outlive this object. It is read
  // outside the lock, as the mutex guards only host_.
  std::shared_ptr<const TxQELListenerHost> host = hostSource_;
  std::lock_guard lock(hostMutex_);
  host_ = std::move(host);
}

std::int64_t TxQELMessagePath::HandleContentGetterMessage(std::int64_t mode, std::int64_t lParam) {
  // Declared outside the try so that an event opened by the decoding can still be set after the
  // request has failed.
  TxQELContentGetterAtom a;
  try {
    a = DecodeContentGetterAtom(static_cast<platform::Atom>(lParam & 0xFFFF));
    if (mode == kContentGetterRequest) {
      TxQELContentRequest r = DecodeContentRequest(a.RequestText);
      ServeMessageRequest(r.Parts.Method, r.Parts.Url, r.Parts.Body, r.Parts.HeaderText, form_.GetUserAgent(),
                          r.ReplyBlockName);
    } else if (mode == kContentGetterRelease) {
      form_.RemoveReplyWriter(a.RequestText);
    }
  } catch (const std::exception& e) {
    Trace(std::string("Content-getter message failed: ") + e.what());
  } catch (...) {
    Trace("Content-getter message failed");
  }
  // Set last, after the reply block has been written, because the browser may look for the block
  // as soon as it wakes.
  if (a.Event) a.Event->Set();
  return 1;
}

bool TxQELMessagePath::ServeMessageRequest(const std::string& method, const std::string& url,
                                           const std::string& body, const std::string& headerText,
                                           const std::string& userAgent, const std::string& replyBlockName) {
  THTTPResponseInfo response;
  return Serve(method, url, body, headerText, userAgent, replyBlockName, response);
}

// Runs the request through the handler and leaves the answer in response. With a reply block name
// the answer also goes out as a block; with an empty name the caller reads response itself, as
// PostToXMLHTTPServer does.
bool TxQELMessagePath::Serve(const std::string& method, const std::string& url, const std::string& body,
                             const std::string& headerText, const std::string& userAgent,
                             const std::string& replyBlockName, THTTPResponseInfo& response) {
  std::shared_ptr<const TxQELListenerHost> host = Host();
  // Before TakeHost has found a host, a minimal one stands in, with just the version text and the
  // standard callbacks.
  if (!host) {
    auto fallback = std::make_shared<TxQELListenerHost>();
    fallback->VersionText = form_.VersionText();
    fallback->Callbacks = xQELStandardRequestHost(form_.TraceLevel(), {});
    host = fallback;
  }
  const TxQELMimeTable& mime = host->MimeTable ? *host->MimeTable : xQELMimeTable();
  THTTPRequestInfo request;
  TxQELMessageRequest in{method, url, body, headerText, userAgent, form_.Settings().TCPIP == "1"};
  TxQELHandleRequestArgs args;
  BuildMessageRequest(in, mime, request, args.LocalAddress, args.Port);

  const auto& vd = host->VirtualDirectories;
  TxQELHTTPServerThread handler(host->VersionText, vd.Names, vd.ResolvedLocalPaths, vd.DefaultDocs);
  // Tells the code after the handler whether the reply writer was called, so that the error page
  // does not follow a reply already given. The writer holds this local by reference and must not
  // be kept beyond this call.
  bool written = false;
  args.TraceLevel = host->Callbacks.TraceLevel;
  args.MimeTable = &mime;
  args.Request = &request;
  args.Response = &response;
  args.Connection = nullptr;
  args.HasConnection = false;
  args.Runners = &host->Runners;
  args.HasISAPIRunner = false;
  args.HasCGIRunner = true;
  args.ReplyBlockName = replyBlockName;
  args.ReplyWriter = [this, &written](const std::string& name, THTTPResponseInfo& r) {
    written = true;
    WriteReplyBlock(name, r);
  };
  args.Host = &host->Callbacks;
  try {
    // The stop command is not obeyed here: its empty reply is all it gets.
    handler.HandleRequest(args);
  } catch (...) {
    // The failure ends here: if no reply was written yet, the block below sends the error page, so
    // the browser is not left without an answer.
    Trace("A message-path request for " + request.Document + " failed.");
  }
  if (!written && !replyBlockName.empty()) {
    // The browser waits for a reply block whatever the document was; one
    // this path does not serve (a program) gets the error page.
    WriteErrorPage(host->Callbacks, &request, &response, 500, "",
                   "This document is not served to the browser without a connection.");
    WriteReplyBlock(replyBlockName, response);
    written = true;
  }
  return written && !replyBlockName.empty();
}

std::string TxQELMessagePath::PostToXMLHTTPServer(const std::string& data, const std::string& url) {
  THTTPResponseInfo response;
  Serve("POST", url, data, "", form_.GetUserAgent(), "", response);
  return response.ContentStream ? *response.ContentStream : response.ContentText;
}

void TxQELMessagePath::WriteReplyBlock(const std::string& name, const THTTPResponseInfo& response) {
  if (name.empty()) return;
  // The bytes are built first because the block is created with their exact size.
  const std::string bytes = ReplyBlockBytes(response);
  bool existed = false;
  auto block = platform::SharedMemoryBlock::Create(name, bytes.size(), &existed);
  if (!block) {
    Trace("The reply block " + name + " cannot be made.");
    return;
  }
  if (existed) {
    // A block of that name is still in use: it keeps what it holds.
    Trace("The reply block " + name + " exists already.");
    return;
  }
  block->Write(bytes);
  // Ownership passes to the form's list. Left in the local variable, the block object would be
  // destroyed on return, before the browser had read the reply.
  form_.AddReplyWriter(name, std::make_unique<TxQELReplyWriter>(std::move(block)));
}

// Does the work of a mode-1 message without atom or event: the request text comes in directly, and
// the caller learns the outcome from the returned text.
std::string TxQELMessagePath::HelperContentGet(const std::string& input) {
  TxQELContentRequest r = DecodeContentRequest(input);
  bool left = ServeMessageRequest(r.Parts.Method, r.Parts.Url, r.Parts.Body, r.Parts.HeaderText,
                                  form_.GetUserAgent(), r.ReplyBlockName);
  return left ? "1" : "0";
}

std::int64_t TxQELMessagePath::OnSendURL(std::int64_t lParam) {
  std::string hex = JGlobalGetAtomAndDelete(static_cast<platform::Atom>(lParam & 0xFFFF));
  // The empty reply block name means that the answer is dropped; the request is run for its effect
  // alone.
  ServeMessageRequest("GET", JHexStrPureToWStr(hex), "", "", form_.GetUserAgent(), "");
  return 1;
}

std::int64_t TxQELMessagePath::OnPostURL(std::int64_t lParam) {
  std::string list = JGlobalGetAtomLW(static_cast<platform::Atom>(lParam & 0xFFFF));
  // Stays empty when the post throws a standard exception, so the sender still gets an atom, one
  // made from the empty text.
  std::string answer;
  try {
    const std::string data = JGetNthItemW(list, 2, _ImpossibleString);
    const std::string url = JGetNthItemW(list, 1, _ImpossibleString);
    answer = InterCommunicateWithXMLHTTPServer ? InterCommunicateWithXMLHTTPServer(data, url)
                                               : PostToXMLHTTPServer(data, url);
  } catch (const std::exception& e) {
    Trace(std::string("WM_xQELServerPostURL failed: ") + e.what());
  }
  return JGlobalAddAtomLW(answer);
}

void TxQELMessagePath::CreateHelperThread() {
  helper_ = std::make_unique<platform::HelperThreadServer>(form_.WindowName());
  helper_->AddMessage("WM_xQELServerReplacePort",
                      [this](const std::string& in) { return listener_.HelperReplacePort(in); });
  helper_->AddMessage("WM_xQELServerTCPIPActivate", [this](const std::string& in) {
    std::string out = listener_.HelperActivateTCPIP(in);
    // Read after the activation, so that the form shows the port that this call settled on.
    form_.SetUsedPort(listener_.UsedPort());
    return out;
  });
  helper_->AddMessage("WM_xQELServerTCPIPContentGet", [this](const std::string& in) { return HelperContentGet(in); });
}

TxQELMessagePath& ConnectMessagePath(TxQELServerMain_Form& form, TxQELListenerActivation& listener,
                   const std::shared_ptr<TxQELListenerHost>& host) {
  auto path = std::make_shared<TxQELMessagePath>(form, listener, host);
  // The form's list keeps the path alive. The hooks below hold only a raw pointer, so the path
  // must stay in that list for as long as they can be called.
  form.OwnedParts.push_back(path);
  TxQELMessagePath* self = path.get();
  auto& hooks = form.Hooks;

  // Each hook copies its predecessor into the lambda before the assignment replaces it, which
  // keeps the chain whole. Here the earlier hook runs first, so that the host is taken only after
  // its work is done.
  hooks.ReadVirtualDirectories = [self, previous = hooks.ReadVirtualDirectories] {
    if (previous) previous();
    self->TakeHost();
  };
  hooks.CreateStartObjects = [self, previous = hooks.CreateStartObjects] {
    if (previous) previous();
    self->CreateHelperThread();
  };
  hooks.FreeStartObjects = [self, previous = hooks.FreeStartObjects] {
    // The reverse of the start order: the helper thread goes first, since its handlers use the
    // listener and the form while the earlier hook frees the start objects.
    self->helper_.reset();
    if (previous) previous();
  };
  hooks.HandleMessage = [self, &form, previous = hooks.HandleMessage](
                            const platform::WindowMessage& m) -> std::optional<std::int64_t> {
    const auto& ids = form.Messages();
    // The test for 0 keeps an identifier that was never registered from matching a message
    // numbered 0.
    if (m.Id == self->contentGetter_ && m.Id != 0) return self->HandleContentGetterMessage(m.WParam, m.LParam);
    if (m.Id == ids.SendURL && ids.SendURL != 0) return self->OnSendURL(m.LParam);
    if (m.Id == ids.PostURL && ids.PostURL != 0) return self->OnPostURL(m.LParam);
    return previous ? previous(m) : std::nullopt;
  };
  ConnectBrowserChannel();
  return *path;
}

}  // namespace xqel
