/*
 * Opens and closes the listener through a fixture whose hooks, in place of the real window,
 * plugins and processes, append short strings to shared vectors. A test sets the port and the
 * TCPIP mode, calls Activate or one of the On... handlers, and then compares what was recorded,
 * often as one whole sequence, so the order of the side effects is part of what is checked. Trace
 * lines and the texts turned into answer atoms go to vectors of their own. Real sockets on
 * loopback are used, so a test can also probe whether the port accepts or refuses.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "server/http/ListenerActivation.h"
#include "tests/server/HttpTestClient.h"
#include "tests/support/TestSupport.h"

namespace {

using xqel::test::FreePort;

class ActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = std::to_string(FreePort());
    act.Port = port;
    act.BindIP = "127.0.0.1";
    auto& h = act.Hooks;
    // Any other key comes back unchanged, so a test can look for "show:MSG_ACTIVATIONFAILED"
    // without knowing a text. The leading spaces count: the message expected in the port-in-use
    // test has two line breaks where the second text begins with two spaces, and one where the
    // third begins with one.
    h.MessageText = [](const std::string& key) {
      if (key == "MSG_PORTNOTAVAILABLE1") return std::string("Port not available:");
      if (key == "MSG_PORTNOTAVAILABLE2") return std::string("  Use another port (e.g. ");
      if (key == "MSG_PORTNOTAVAILABLE3") return std::string(" Start with ");
      return key;
    };
    h.Trace = [this](const std::string& t) { traces.push_back(t); };
    h.ShowServerMessage = [this](const std::string& t) { events.push_back("show:" + t); };
    h.UserMessage = [this](const std::string& t) { events.push_back("user:" + t); };
    h.UseTCPIPSet = [this](bool on) { events.push_back(on ? "usetcpip:1" : "usetcpip:0"); };
    h.InstallAllAvailablePlugins = [this](const std::string&) {
      // Throws before anything is recorded, so a failed opening leaves no "plugins" entry in
      // events.
      if (pluginsFail) throw std::runtime_error("boom");
      events.push_back("plugins");
    };
    h.NotifyTCPIPActivateFinished = [this] { events.push_back("notify"); };
    h.GlobalAddAtom = [this](const std::string& n) { events.push_back("atom+:" + n); };
    h.GlobalDeleteAtom = [this](const std::string& n) { events.push_back("atom-:" + n); };
    h.GlobalAddAtomForAnswer = [this](const std::string& text) {
      answerAtoms.push_back(text);
      // The size is taken after the push, so the first answer is 0xC000 + 1 = 0xC001 and its text
      // is answerAtoms[0].
      return static_cast<std::intptr_t>(0xC000 + answerAtoms.size());
    };
    h.RunJavaActivateAction = [this] {
      events.push_back("java-run");
      return true;
    };
    h.StopJavaAction = [this] { events.push_back("java-stop"); };
    h.EndBrowserProcess = [this] { events.push_back("end-browser"); };
    h.EndOwnProcess = [this] { events.push_back("end-own"); };
    h.RestartServer = [this] { events.push_back("restart"); };
  }
  // Closes the socket at the server itself rather than through Activate(false), so a test may end
  // with the listener open or never opened.
  void TearDown() override { act.HTTPServer.SetActive(false); }
  bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  bool Traced(const std::string& t) const { return std::find(traces.begin(), traces.end(), t) != traces.end(); }

  TxQELListenerActivation act;
  std::string port;
  std::vector<std::string> events, traces, answerAtoms;
  bool pluginsFail = false;
};

TEST_F(ActivationTest, MessagePathOnlyAtStartThenOpenedOnDemand) {
  act.TCPIP = "-1";
  // Mode "-1" reports success although no socket is opened; the only side effect is telling the
  // hook that TCP/IP is off.
  EXPECT_TRUE(act.Activate(true));
  EXPECT_FALSE(act.IsListening());
  EXPECT_EQ(events, (std::vector<std::string>{"usetcpip:0"}));
  EXPECT_EQ(act.OnTCPIPActivated(), 0);
  EXPECT_TRUE(xqel::test::PortRefuses(std::stoi(port)));
  // Before the listener ever opened, the used port is the port setting.
  EXPECT_EQ(act.OnGetUsedPort(), 0xC001);
  EXPECT_EQ(answerAtoms.back(), port);

  events.clear();
  EXPECT_EQ(act.OnServerActivateTCPIP(1), 0);
  EXPECT_TRUE(act.IsListening());
  // The whole order is fixed here: plugins come before the atom that announces the listener, and
  // the notification comes last, when everything else is in place.
  EXPECT_EQ(events, (std::vector<std::string>{"plugins", "atom+:xQELServerWithTCPIP", "usetcpip:1", "java-run",
                                              "notify"}));
  EXPECT_TRUE(Traced("+++ Listening for http connections on 127.0.0.1:" + port + "."));
  EXPECT_EQ(act.OnTCPIPActivated(), 1);
  EXPECT_EQ(act.UsedPort(), port);
  EXPECT_FALSE(xqel::test::PortRefuses(std::stoi(port)));

  // Already open: nothing happens, no notification.
  events.clear();
  act.OnServerActivateTCPIP(1);
  EXPECT_TRUE(events.empty());

  EXPECT_TRUE(act.Activate(false));
  EXPECT_EQ(events, (std::vector<std::string>{"java-stop", "atom-:xQELServerWithTCPIP", "usetcpip:1"}));
  EXPECT_TRUE(Traced("--- Stop listening."));
  // The fixture's atoms begin at 0xC001, so 1 cannot be mistaken for an atom that carries a port
  // text.
  EXPECT_EQ(act.OnGetUsedPort(), 1);  // after a close there is no used port
  EXPECT_TRUE(xqel::test::PortRefuses(std::stoi(port)));
}

TEST_F(ActivationTest, TcpIpModeOneOpensAtStartAndLearnsAFreePort) {
  act.TCPIP = "1";
  // Port 0 lets the system choose, so the number has to be learned from the bound socket; UsedPort
  // must give that number and not the setting "0".
  act.Port = "0";
  EXPECT_TRUE(act.Activate(true));
  EXPECT_TRUE(act.IsListening());
  EXPECT_TRUE(Traced("+++ Listening for http connections as contentsetter."));
  int bound = std::stoi(act.UsedPort());
  EXPECT_GT(bound, 0);
  EXPECT_EQ(act.HTTPServer.Bindings.front().IP, "127.0.0.1");
  EXPECT_FALSE(xqel::test::PortRefuses(bound));
  EXPECT_EQ(act.HelperActivateTCPIP(""), "0");  // already open
}

TEST_F(ActivationTest, PortInUseShowsTheMessageAndEndsBrowserAndServer) {
  TxQELHTTPServer other;
  other.Bindings = {{"127.0.0.1", std::stoi(port)}};
  // Takes the port first, so that the activation below fails at the bind.
  other.SetActive(true);
  act.TCPIP = "1";
  act.Activate(true);
  EXPECT_FALSE(act.IsListening());
  EXPECT_TRUE(Has("user:Port not available: " + port +
                  "\r\n\r\nUse another port (e.g. 27022)\r\nStart with /P:27022 ..."));
  auto browser = std::find(events.begin(), events.end(), "end-browser");
  ASSERT_NE(browser, events.end());
  // The browser has to be ended directly before the own process, since nothing more can be done
  // once that one is gone.
  EXPECT_EQ(*(browser + 1), "end-own");
}

TEST_F(ActivationTest, FailureWhileOpening) {
  pluginsFail = true;
  act.TCPIP = "2";  // the failure is swallowed
  EXPECT_TRUE(act.Activate(true));
  EXPECT_FALSE(Has("show:MSG_ACTIVATIONFAILED"));

  TxQELListenerActivation strict;
  // The copied hooks still capture this fixture, so what strict does is recorded in the same
  // events and traces as for act. The same exception that mode "2" swallows makes Activate return
  // false in mode "1" and shows the message.
  strict.Hooks = act.Hooks;
  strict.Port = port;
  strict.TCPIP = "1";
  EXPECT_FALSE(strict.Activate(true));
  EXPECT_TRUE(Traced("Exception std::runtime_error in Activate. Error is:\"boom\"."));
  EXPECT_TRUE(Traced("Error in Activate."));
  EXPECT_TRUE(Has("show:MSG_ACTIVATIONFAILED"));
}

TEST_F(ActivationTest, PortEightyWithAnIisWebSiteOpensNothing) {
  act.Port = "80";
  act.Hooks.IISPort80Path = [] { return false; };
  act.OnServerActivateTCPIP(1);
  EXPECT_FALSE(act.IsListening());
  // When the hook returns false the opening ends before the plugins step, yet the notification is
  // still sent, so whoever waits for the end of the activation is not left waiting.
  EXPECT_EQ(events, (std::vector<std::string>{"notify"}));
}

TEST_F(ActivationTest, ReplacePorts) {
  act.Port = "28000";
  struct Row {
    std::string used, custom1, in, out;
  };
  const Row rows[] = {
      {"31000", "27020", "http://127.0.0.1:27019/xQEL/xQEL.asp", "http://127.0.0.1:31000/xQEL/xQEL.asp"},
      {"31000", "27020", "http://h:28000/a http://h:28000/b", "http://h:31000/a http://h:28000/b"},
      {"", "27020", "http://127.0.0.1:27019/xQEL/xQEL.asp", "http://127.0.0.1/xQEL/xQEL.asp"},
      {"", "27020", "http://h:28000/a", "http://h/a"},
      {"31000", "27020", "http://h:8080/java http://h:27020/x", "http://h:27020/java http://h:27020/x"},
      {"31000", "29000", "http://h:8080/java http://h:27020/x", "http://h:29000/java http://h:29000/x"},
  };
  for (const auto& r : rows) {
    act.SetUsedPort(r.used);
    act.CustomVar[1] = r.custom1;
    EXPECT_EQ(act.ReplacePorts(r.in), r.out) << r.in;
    EXPECT_EQ(act.HelperReplacePort(r.in), r.out) << r.in;
  }
}

TEST_F(ActivationTest, ParameterChangeOnlyWhileNotListening) {
  act.TCPIP = "-1";
  act.Activate(true);
  events.clear();
  EXPECT_EQ(act.OnApplicationParameterChanged(), 0);
  // With the listener closed, the change restarts the server and reports TCP/IP as off, in this
  // order. After the activation call below, the same change must leave events empty.
  EXPECT_EQ(events, (std::vector<std::string>{"restart", "usetcpip:0"}));
  act.OnServerActivateTCPIP(0);
  events.clear();
  act.ApplyParameterChange();
  EXPECT_TRUE(events.empty());
}

}  // namespace
