// The message path: the browser writes a request into a named shared-memory
// block, names it and its reply event in a global atom and sends
// "ContentGetter_CommunicationMessage" to the main window (mode 1); the
// server runs the request handler on the main thread, leaves the reply in a
// new block of the name the browser chose and sets the event. Mode 2 tells
// the server that the browser has read a reply, so its block can go. The
// same path serves "WM_xQELServerSendURL", "WM_xQELServerPostURL" and, on the
// window's helper thread, "WM_xQELServerTCPIPContentGet",
// "WM_xQELServerReplacePort" and "WM_xQELServerTCPIPActivate".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/ContentGetter.h"
#include "platform/Atoms.h"
#include "server/startup/MainWindow.h"

class THTTPRequestInfo;
class THTTPResponseInfo;
class TxQELMimeTable;
struct TxQELListenerHost;

class TxQELListenerActivation;

namespace xqel {

namespace platform {
class HelperThreadServer;
class NamedEvent;
class SharedMemoryBlock;
}  // namespace platform


// A reply block, kept alive in the main window's reply-writer list until the
// browser releases it.
class TxQELReplyWriter : public TxQELServerListObject {
 public:
  explicit TxQELReplyWriter(std::unique_ptr<platform::SharedMemoryBlock> block);
  ~TxQELReplyWriter() override;

 private:
  std::unique_ptr<platform::SharedMemoryBlock> block_;
};

// What the atom of a content-getter message names, with the request block's
// text and the reply event opened for setting (none when its name is empty
// or it does not exist).
struct TxQELContentGetterAtom {
  long long Field1 = 0;
  long long Field2 = 0;
  std::string RequestBlockName;
  std::string EventName;
  std::string RequestText;
  std::unique_ptr<platform::NamedEvent> Event;
  TxQELContentGetterAtom();
  ~TxQELContentGetterAtom();
  TxQELContentGetterAtom(TxQELContentGetterAtom&&) noexcept;
  TxQELContentGetterAtom& operator=(TxQELContentGetterAtom&&) noexcept;
};
// Takes and deletes the atom, reads the request block, opens the event.
TxQELContentGetterAtom DecodeContentGetterAtom(platform::Atom atom);

// A mode-1 request text: reply block name, delimiter, URL with its riding parts.
struct TxQELContentRequest {
  std::string ReplyBlockName;
  TxQELRidingParts Parts;
};
TxQELContentRequest DecodeContentRequest(std::string_view requestText);

// The parts of a message-path URL ("http://host:port/path?query").
struct TxQELMessageURL {
  std::string Host;   // without the port
  std::string Port;   // as written; empty when the URL names none
  std::string Path;   // path and document, still encoded
  std::string Query;  // without the "?"
};
TxQELMessageURL ParseMessageURL(std::string_view url);

struct TxQELMessageRequest {
  std::string Method;
  std::string Url;
  std::string Body;
  std::string HeaderText;  // header lines separated by CR LF
  std::string UserAgent;
  // With the TCPIP setting "1" cookie lines stay header lines.
  bool KeepCookieHeaders = false;
};
// Fills the request record of a message-path request; localAddress and port
// are the URL's host and port (80 when it names none or no number).
void BuildMessageRequest(const TxQELMessageRequest& in, const TxQELMimeTable& mime, THTTPRequestInfo& request,
                         std::string& localAddress, int& port);

// The header text of a reply: the custom header lines, one "Set-Cookie: "
// line per cookie and the referrer policy, each ended by CR LF.
std::string ReplyHeaderText(const THTTPResponseInfo& response);
// The whole reply block: header section (when there are headers) and body.
std::string ReplyBlockBytes(const THTTPResponseInfo& response);

class TxQELMessagePath {
 public:
  TxQELMessagePath(TxQELServerMain_Form& form, TxQELListenerActivation& listener,
                   const std::shared_ptr<TxQELListenerHost>& host);
  ~TxQELMessagePath();
  TxQELMessagePath(const TxQELMessagePath&) = delete;
  TxQELMessagePath& operator=(const TxQELMessagePath&) = delete;

  // "ContentGetter_CommunicationMessage": mode 1 request, 2 release; the
  // reply event is set whatever happened. Always 1.
  std::int64_t HandleContentGetterMessage(std::int64_t mode, std::int64_t lParam);
  // Runs one request; true when a reply block was left. An empty reply block
  // name leaves none.
  bool ServeMessageRequest(const std::string& method, const std::string& url, const std::string& body,
                           const std::string& headerText, const std::string& userAgent,
                           const std::string& replyBlockName);
  // "WM_xQELServerTCPIPContentGet" on the helper thread: the input is a
  // mode-1 request text; the output "1" when a reply block was left, else "0".
  std::string HelperContentGet(const std::string& input);
  // "WM_xQELServerSendURL": a GET of the hexadecimal URL in the atom; 1.
  std::int64_t OnSendURL(std::int64_t lParam);
  // "WM_xQELServerPostURL": the answer of the XML-HTTP front end for the two
  // items of the long atom (URL, request document), as a new long atom.
  std::int64_t OnPostURL(std::int64_t lParam);
  // The XML-HTTP front end's in-process call: data posted to the URL (a page
  // of the XML-HTTP front end) on this path; the answer's body.
  std::string PostToXMLHTTPServer(const std::string& data, const std::string& url);

  // Takes the place of PostToXMLHTTPServer when set.
  std::function<std::string(const std::string& data, const std::string& url)> InterCommunicateWithXMLHTTPServer;

 private:
  friend TxQELMessagePath& ConnectMessagePath(TxQELServerMain_Form& form, TxQELListenerActivation& listener,
                   const std::shared_ptr<TxQELListenerHost>& host);
  std::shared_ptr<const TxQELListenerHost> Host() const;
  void TakeHost();
  bool Serve(const std::string& method, const std::string& url, const std::string& body, const std::string& headerText,
             const std::string& userAgent, const std::string& replyBlockName, THTTPResponseInfo& response);
  void WriteReplyBlock(const std::string& name, const THTTPResponseInfo& response);
  void CreateHelperThread();
  void Trace(const std::string& text) const;

  TxQELServerMain_Form& form_;
  TxQELListenerActivation& listener_;
  // The request path replaces its host at every start; read it through here.
  const std::shared_ptr<TxQELListenerHost>& hostSource_;
  platform::MessageId contentGetter_ = 0;
  mutable std::mutex hostMutex_;
  std::shared_ptr<const TxQELListenerHost> host_;
  std::unique_ptr<platform::HelperThreadServer> helper_;
};

// Makes the message path of the window: chains its messages onto the
// window's message hook (others go to the hook that was there), its helper
// thread onto the start objects, and connects the browser channel.
TxQELMessagePath& ConnectMessagePath(TxQELServerMain_Form& form, TxQELListenerActivation& listener,
                   const std::shared_ptr<TxQELListenerHost>& host);

}  // namespace xqel
