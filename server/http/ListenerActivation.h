// The main window's listener part: opens and closes the HTTP listener at
// start when the TCP/IP mode asks for it and later on demand, learns the port
// actually bound, handles a port in use, rewrites ports in URLs, and answers
// the window messages that ask about the listener. What it needs of the rest
// of the main window (messages, atoms, the browser, the Java action, IIS) it
// gets through hooks; a hook left empty does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "server/http/HTTPServer.h"

struct TxQELListenerActivationHooks {
  // The message table's text for a key (the key itself when empty).
  std::function<std::string(const std::string& key)> MessageText;
  std::function<void(const std::string& text)> Trace;
  std::function<void(const std::string& text)> ShowServerMessage;
  // The framework's user message box (JUserMessage).
  std::function<void(const std::string& text)> UserMessage;
  std::function<void()> WaitAndHideSplashScreen;
  // The framework's xQELUseTCPIP_Set.
  std::function<void(bool on)> UseTCPIPSet;
  // The IIS path for port 80; true when it found no IIS web site (the
  // listener then opens as usual), false when IIS serves instead.
  std::function<bool()> IISPort80Path;
  // xQELxPAC_InstallAllAvailablePlugins with the packed-archives folder.
  std::function<void(const std::string& folder)> InstallAllAvailablePlugins;
  // Sends "WM_xQELBrowserTCPIPActivateFinished" to the browser program.
  std::function<void()> NotifyTCPIPActivateFinished;
  // Global atoms: add and delete by name, and add one whose id is the answer
  // of a window message.
  std::function<void(const std::string& name)> GlobalAddAtom;
  std::function<void(const std::string& name)> GlobalDeleteAtom;
  std::function<std::intptr_t(const std::string& text)> GlobalAddAtomForAnswer;
  // The Java action that accompanies the listener.
  std::function<bool()> RunJavaActivateAction;
  std::function<void()> StopJavaAction;
  // A port in use: end the browser the server started, then the own process
  // (exit code 0, no orderly stop).
  std::function<void()> EndBrowserProcess;
  std::function<void()> EndOwnProcess;
  // StartServer(false, false) of the main window, for a parameter change.
  std::function<void()> RestartServer;
};

class TxQELListenerActivation {
 public:
  TxQELListenerActivation();
  TxQELListenerActivation(const TxQELListenerActivation&) = delete;
  TxQELListenerActivation& operator=(const TxQELListenerActivation&) = delete;

  // The main window's HTTP server component.
  TxQELHTTPServer HTTPServer;
  TxQELListenerActivationHooks Hooks;

  // Settings of the main window (Port, BindIP, TCPIP, the custom variables).
  std::string Port = "27019";
  std::string BindIP = "127.0.0.1";
  std::string TCPIP = "-1";
  std::array<std::string, 10> CustomVar{"", "27020"};  // index 1 to 9
  bool Closing = false;

  // The port actually bound ("" when not listening or not known yet).
  std::string UsedPort() const;
  void SetUsedPort(const std::string& port);

  bool Activate(bool active);
  int SetTCPIPActive(bool active, int notify, bool viaHelperThread);
  void HTTPServerAfterBind();
  bool IsListening() const;
  std::string ReplacePorts(const std::string& url) const;
  void ApplyParameterChange();

  // Entry points for the window messages (the lead wires them to the
  // platform layer's registered messages and the helper thread):
  // 1025 WM_ServerActivateTCPIP (wParam: notify the browser when done); result 0.
  std::intptr_t OnServerActivateTCPIP(std::intptr_t wParam);
  // "WM_xQELServerGetUsedPort": an atom holding the used port, or 1 without one.
  std::intptr_t OnGetUsedPort();
  // "WM_xQELServerTCPIPActivated": 1 when the listener is open, else 0.
  std::intptr_t OnTCPIPActivated() const;
  // "WM_xQELApplicationParameterChanged": ApplyParameterChange; result 0.
  std::intptr_t OnApplicationParameterChanged();
  // Helper-thread messages "WM_xQELServerReplacePort" and
  // "WM_xQELServerTCPIPActivate": input text in, output text out.
  std::string HelperReplacePort(const std::string& input);
  std::string HelperActivateTCPIP(const std::string& input);

  // The text shown when the port cannot be bound.
  std::string PortNotAvailableMessage(const std::string& port) const;

 private:
  std::string Text(const std::string& key) const;
  void TraceLine(const std::string& text) const;
  std::string PortOrSetting() const;

  mutable std::mutex fieldsLock_;
  std::string usedPort_;
  bool bindingPrepared_ = false;
  // Activation may run on the main thread and the helper thread at once.
  std::recursive_mutex activationLock_;
};
