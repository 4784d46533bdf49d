/*
 * Opens and closes the HTTP listener and keeps track of the port in use, telling the rest of the
 * program through optional hooks. Activate prepares the binding on its first call and leaves the
 * switching to SetTCPIPActive; the message handlers and ApplyParameterChange lead to these same
 * two methods. activationLock_ lets one switch run at a time, while fieldsLock_ guards usedPort_,
 * so the port can be read during a switch. usedPort_ is emptied before the listener opens, filled
 * again after the bind, and used to correct the ports in addresses.
 */
#include "server/http/ListenerActivation.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "framework/Folders.h"
#include "framework/Text.h"

namespace {

// The demangled name is allocated with malloc, hence std::free as the deleter. If demangling
// fails, the raw type name is returned.
std::string ClassName(const std::exception& e) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(typeid(e).name());
}

std::string ReplaceFirst(const std::string& s, const std::string& from, const std::string& to) {
  return JStringReplaceW(s, from, to, false, false);
}

}  // namespace

TxQELListenerActivation::TxQELListenerActivation() {
  // The callback keeps this object's address, so the object must stay where it was built.
  HTTPServer.OnAfterBind = [this] { HTTPServerAfterBind(); };
}

std::string TxQELListenerActivation::UsedPort() const {
  std::lock_guard lock(fieldsLock_);
  return usedPort_;
}

void TxQELListenerActivation::SetUsedPort(const std::string& port) {
  std::lock_guard lock(fieldsLock_);
  usedPort_ = port;
}

std::string TxQELListenerActivation::Text(const std::string& key) const {
  return Hooks.MessageText ? Hooks.MessageText(key) : key;
}

void TxQELListenerActivation::TraceLine(const std::string& text) const {
  if (Hooks.Trace) Hooks.Trace(text);
}

// usedPort_ is empty before the first binding and after a close; the configured Port stands in
// then.
std::string TxQELListenerActivation::PortOrSetting() const {
  std::string used = UsedPort();
  return used.empty() ? Port : used;
}

bool TxQELListenerActivation::IsListening() const { return HTTPServer.Active(); }

void TxQELListenerActivation::HTTPServerAfterBind() {
  std::lock_guard lock(fieldsLock_);
  // Keeps a port that is already recorded, so a new one is taken over only after SetTCPIPActive
  // has emptied the field.
  if (!usedPort_.empty()) return;
  usedPort_ = HTTPServer.Bindings.empty() ? Port : std::to_string(HTTPServer.Bindings.front().Port);
}

// True means that no exception came through, not that the listener is open: a TCPIP setting other
// than 1 or 2 opens nothing and still gives true. IsListening tells the real state.
bool TxQELListenerActivation::Activate(bool active) {
  std::lock_guard activation(activationLock_);
  if (!bindingPrepared_) {
    // (The floating-point set-up of the original platform has no counterpart
    // here: every floating-point exception is masked already.)
    bindingPrepared_ = true;
    HTTPServer.Bindings.clear();
    HTTPServer.DefaultPort = static_cast<int>(xqel::StrToIntDef(PortOrSetting(), 80));
    HTTPServer.Bindings.push_back({"", HTTPServer.DefaultPort});
    // Called by hand, though nothing is bound yet, so that usedPort_ already holds the port to be
    // used: "8081" from Port "8081", or "80" when Port is not a number.
    HTTPServerAfterBind();
  }
  // Runs its hook on every way out, after a failure has been shown as well, and while
  // activationLock_ is still held.
  struct HideSplash {
    const TxQELListenerActivationHooks& hooks;
    ~HideSplash() {
      if (hooks.WaitAndHideSplashScreen) hooks.WaitAndHideSplashScreen();
    }
  } hide{Hooks};
  try {
    if (IsListening() == active) return true;
    if (active) {
      if (TCPIP != "1" && TCPIP != "2") {
        if (Hooks.UseTCPIPSet) Hooks.UseTCPIPSet(false);
      } else {
        try {
          SetTCPIPActive(true, 0, false);
        } catch (const std::exception&) {
          // With "1" the exception goes on to the outer handler, which reports it and returns
          // false; with "2" it is dropped and activation counts as successful.
          if (TCPIP == "1") throw;
        }
      }
      TraceLine("+++ Listening for http connections as contentsetter.");
      return true;
    }
    SetTCPIPActive(false, 0, false);
    TraceLine("--- Stop listening.");
    return true;
  } catch (const std::exception& e) {
    TraceLine("Exception " + ClassName(e) + " in Activate. Error is:\"" + e.what() + "\".");
    TraceLine("Error in Activate.");
    if (Hooks.ShowServerMessage) Hooks.ShowServerMessage(Text("MSG_ACTIVATIONFAILED"));
    return false;
  }
}

std::string TxQELListenerActivation::PortNotAvailableMessage(const std::string& port) const {
  return Text("MSG_PORTNOTAVAILABLE1") + " " + port + "\r\n\r\n" + xqel::Trim(Text("MSG_PORTNOTAVAILABLE2")) + " " +
         "27022" + ")" + "\r\n" + xqel::Trim(Text("MSG_PORTNOTAVAILABLE3")) + " " + "/P:" + "27022" + " ...";
}

// Returns 0 on every path, so a caller that needs the outcome must ask IsListening.
int TxQELListenerActivation::SetTCPIPActive(bool active, int notify, bool /*viaHelperThread*/) {
  // Activate calls this with the lock already held, so the mutex must be one that the same thread
  // can lock again.
  std::lock_guard activation(activationLock_);
  if (IsListening() == active) return 0;
  // With a non-zero notify the hook runs on every return from here on, after a failure too, but
  // not when the listener was already in the wanted state.
  struct Notify {
    const TxQELListenerActivationHooks& hooks;
    int notify;
    ~Notify() {
      if (notify != 0 && hooks.NotifyTCPIPActivateFinished) hooks.NotifyTCPIPActivateFinished();
    }
  } notifyAtEnd{Hooks, notify};

  std::string port;
  if (active) {
    port = PortOrSetting();
    if (port == "80") {
      // Without the hook, port 80 is taken to be free. If the hook answers false, the listener
      // stays closed.
      bool noWebSite = Hooks.IISPort80Path ? Hooks.IISPort80Path() : true;
      if (!noWebSite) return 0;
    }
    if (Hooks.InstallAllAvailablePlugins) Hooks.InstallAllAvailablePlugins(xQELGetApplicationsxPACsDir());
  } else if (Hooks.StopJavaAction) {
    Hooks.StopJavaAction();
  }
  // Needed when a message handler gets here before Activate has prepared the binding.
  if (HTTPServer.Bindings.empty()) {
    HTTPServer.DefaultPort = static_cast<int>(xqel::StrToIntDef(PortOrSetting(), 80));
    HTTPServer.Bindings.push_back({"", HTTPServer.DefaultPort});
  }
  if (HTTPServer.Bindings.front().IP.empty() || HTTPServer.Bindings.front().IP == "0.0.0.0")
    HTTPServer.Bindings.front().IP = BindIP;
  // Must come before the bind, as HTTPServerAfterBind fills only an empty field and an old port
  // would otherwise remain. After a close the field stays empty.
  SetUsedPort("");
  if (active) {
    if (Hooks.GlobalAddAtom) Hooks.GlobalAddAtom("xQELServerWithTCPIP");
  } else if (Hooks.GlobalDeleteAtom) {
    Hooks.GlobalDeleteAtom("xQELServerWithTCPIP");
  }

  if (active) {
    try {
      HTTPServer.SetActive(true);
    } catch (const std::exception& e) {
      // Each refusal gives its own reason: a port out of range or an address
      // that is none of this computer's is no port another program uses.
      std::string message = PortNotAvailableMessage(port);
      if (const auto* bind = dynamic_cast<const EHTTPBindError*>(&e)) {
        if (bind->WhyNot() == EHTTPBindError::Reason::InvalidPort)
          message = JStringReplaceW(Text("MSG_PORTINVALID"), "%s", port, true);
        else if (bind->WhyNot() == EHTTPBindError::Reason::InvalidAddress)
          message = JStringReplaceW(Text("MSG_BINDIPINVALID"), "%s", HTTPServer.Bindings.front().IP, true);
      }
      TraceLine(std::string("The listener cannot be opened: ") + e.what());
      if (Hooks.UserMessage) Hooks.UserMessage(message);
      if (Hooks.EndBrowserProcess) Hooks.EndBrowserProcess();
      // Failing to open ends the program. Without the hook it ends at once, running no destructors
      // or exit handlers.
      if (Hooks.EndOwnProcess) Hooks.EndOwnProcess();
      else std::_Exit(0);
      return 0;
    }
  } else {
    HTTPServer.SetActive(false);
  }
  if (Hooks.UseTCPIPSet) Hooks.UseTCPIPSet(true);
  // Read again, because the bind may have recorded another port than the one asked for.
  port = PortOrSetting();
  if (active) {
    if (Hooks.RunJavaActivateAction) Hooks.RunJavaActivateAction();
    TraceLine("+++ Listening for http connections on " + BindIP + ":" + port + ".");
  }
  return 0;
}

std::string TxQELListenerActivation::ReplacePorts(const std::string& url) const {
  std::string used = UsedPort();
  std::string u = url;
  if (!used.empty()) {
    u = ReplaceFirst(u, ":27019/", ":" + used + "/");
    u = ReplaceFirst(u, ":" + Port + "/", ":" + used + "/");
  } else {
    u = ReplaceFirst(u, ":27019/", "/");
    u = ReplaceFirst(u, ":" + Port + "/", "/");
  }
  u = ReplaceFirst(u, ":8080/", ":" + CustomVar[1] + "/");
  if (CustomVar[1] != "27020") u = ReplaceFirst(u, ":27020/", ":" + CustomVar[1] + "/");
  return u;
}

void TxQELListenerActivation::ApplyParameterChange() {
  if (Closing || IsListening()) return;
  // The listener is closed here, so this switches nothing; on a first call it still prepares the
  // binding.
  Activate(false);
  if (Hooks.RestartServer) Hooks.RestartServer();
  Activate(true);
}

std::intptr_t TxQELListenerActivation::OnServerActivateTCPIP(std::intptr_t wParam) {
  SetTCPIPActive(true, static_cast<int>(wParam != 0), false);
  return 0;
}

// 1 means that no port is recorded and 0 that the hook is not set; otherwise the answer is the
// hook's value for the port text.
std::intptr_t TxQELListenerActivation::OnGetUsedPort() {
  std::string used = UsedPort();
  if (used.empty()) return 1;
  return Hooks.GlobalAddAtomForAnswer ? Hooks.GlobalAddAtomForAnswer(used) : 0;
}

std::intptr_t TxQELListenerActivation::OnTCPIPActivated() const { return IsListening() ? 1 : 0; }

std::intptr_t TxQELListenerActivation::OnApplicationParameterChanged() {
  ApplyParameterChange();
  return 0;
}

std::string TxQELListenerActivation::HelperReplacePort(const std::string& input) { return ReplacePorts(input); }

std::string TxQELListenerActivation::HelperActivateTCPIP(const std::string&) {
  // The text is "0" whether or not the listener opened.
  return std::to_string(SetTCPIPActive(true, 0, true));
}
