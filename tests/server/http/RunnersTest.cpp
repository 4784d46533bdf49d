// ISAPI extension libraries and CGI programs of an installation, run by the
// real server program and reached over HTTP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>

#include "framework/RequestScope.h"
#include "framework/Text.h"
#include "server/http/HttpRecords.h"
#include "server/http/ISAPIRunner.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"

using xqel::test::HttpReply;
using xqel::test::HttpRequest;

namespace {

class RunnersTest : public xqel::test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    port_ = xqel::test::FreePort();
    WriteInstallation("<TCPIP>1</TCPIP><StartBrowser>-1</StartBrowser><Port>" + std::to_string(port_) +
                      "</Port><VirtualDir1><Application>xQEL</Application><NoTransformxQELName>1</NoTransformxQELName>"
                      "<LocalPath>www</LocalPath><DefaultDoc>index.htm</DefaultDoc></VirtualDir1>" +
                      TablesSetting());
    installation_.WriteFile("www/index.htm", "<html><body>start</body></html>");
    installation_.WriteFile("outside/escape.exe", "#!/bin/sh\nprintf 'Content-Type: text/plain\\r\\n\\r\\nescaped'\n");
    Program("status.exe",
            "printf 'Status: 404 Not Found\\r\\nContent-Type: text/plain\\r\\nX-Note: one\\r\\n\\r\\nnothing here'\n");
    Program("env.exe",
            "printf 'Content-Type: text/plain\\r\\n\\r\\n'\n"
            "printf 'method=%s\\n' \"$REQUEST_METHOD\"\n"
            "printf 'query=%s\\n' \"${QUERY_STRING-<unset>}\"\n"
            "printf 'lang=%s\\n' \"$CADENAS_LANGUAGE\"\n"
            "printf 'gateway=%s\\n' \"$GATEWAY_INTERFACE\"\n"
            "printf 'script=%s\\n' \"$SCRIPT_NAME\"\n"
            "printf 'translated=%s\\n' \"$PATH_TRANSLATED\"\n"
            "[ -f \"$PATH_TRANSLATED\" ] && printf 'translated exists\\n'\n"
            "printf 'input=%s\\n' \"$(cat)\"\n"
            "printf 'home=%s\\n' \"${HOME-<unset>}\"\n"
            "printf 'path=%s\\n' \"$PATH\"\n"
            "for f in /proc/$$/fd/*; do printf 'fd=%s\\n' \"$(readlink \"$f\")\"; done\n");
    Program("big.exe",
            "printf 'Content-Type: application/octet-stream\\r\\n\\r\\n'\n"
            "head -c 10485760 /dev/zero | tr '\\0' 'x'\n");
    Program("forever.exe", "printf 'Content-Type: text/plain\\r\\n\\r\\nstarted'\nwhile :; do sleep 1; done\n");
    Program("moved.exe", "printf 'Location: /xQEL/index.htm\\r\\nX-Evil: a\\r\\n\\r\\n'\n");
    Program("plain.exe", "echo no header here\n");
    std::filesystem::create_directories(installation_.Path("www/isapi"));
    std::filesystem::copy_file(XQEL_TEST_EXTENSION, installation_.Path("www/isapi/test.dll"));
    std::filesystem::create_directories(installation_.Path("www/other"));
    std::filesystem::copy_file(XQEL_TEST_EXTENSION, installation_.Path("www/other/TEST.dll"));
    std::filesystem::copy_file(XQEL_TEST_EXTENSION_NOPROC, installation_.Path("www/isapi/noproc.dll"));
    installation_.WriteFile("www/isapi/broken.dll", "not a library");
    server_ = Start({XQEL_SERVER_PROGRAM}, "server.log");
    for (int i = 0; i < 3000 && !Answers(); ++i) usleep(20000);
    ASSERT_TRUE(Answers()) << server_->Output();
  }
  void TearDown() override {
    if (server_ && server_->Running()) HttpRequest(port_, "GET", "/xQEL/?ServerCmd=StopServer");
    if (server_) WaitServing(*server_);
    ServerFixture::TearDown();
  }
  bool Answers() { return HttpRequest(port_, "GET", "/xQEL/?xQELHeartBeat=1").status == 200; }
  void Program(const std::string& name, const std::string& body) {
    std::string path = "www/cgi/" + name;
    installation_.WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(installation_.Path(path).c_str(), 0755);
  }
  // A request whose answer may take longer than the client's usual wait.
  HttpReply SlowRequest(const std::string& target, int timeoutMs) {
    xqel::test::HttpClient client(port_);
    HttpReply reply;
    if (client.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: close\r\n\r\n"))
      client.Read(reply, false, timeoutMs);
    return reply;
  }

  int port_ = 0;
  std::unique_ptr<xqel::test::ChildProcess> server_;
};

std::string Line(const std::string& body, const std::string& key) {
  std::size_t p = body.find(key + "=");
  if (p == std::string::npos) return "<none>";
  std::size_t e = body.find('\n', p);
  return body.substr(p + key.size() + 1, e == std::string::npos ? std::string::npos : e - p - key.size() - 1);
}

}  // namespace

TEST_F(RunnersTest, CGIProgramsAnswerWithTheirHeadersAndBody) {
  auto r = HttpRequest(port_, "GET", "/xQEL/cgi/status.exe");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "nothing here");
  EXPECT_EQ(r.Header("Content-Type"), "text/plain");
  EXPECT_EQ(r.Header("X-Note"), "one");

  auto moved = HttpRequest(port_, "GET", "/xQEL/cgi/moved.exe");
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.Header("Location"), "/xQEL/index.htm");

  auto plain = HttpRequest(port_, "GET", "/xQEL/cgi/plain.exe");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, "");
  EXPECT_EQ(plain.Header("Content-Type"), "text/html");

  auto big = HttpRequest(port_, "GET", "/xQEL/cgi/big.exe");
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.body.size(), 10485760u);
  EXPECT_EQ(big.body.find_first_not_of('x'), std::string::npos);
}

TEST_F(RunnersTest, CGIEnvironmentIsCleanAndShellCharactersStayData) {
  // The query holds shell syntax; it must reach the program as text.
  auto get = HttpRequest(port_, "GET", "/xQEL/cgi/env.exe?language=DE&x=%3Becho%20pwned%7C%24(id)%60id%60");
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(Line(get.body, "method"), "GET");
  EXPECT_EQ(Line(get.body, "query"), "language=DE&x=%3Becho%20pwned%7C%24(id)%60id%60");
  EXPECT_EQ(Line(get.body, "lang"), "DE");
  EXPECT_EQ(Line(get.body, "gateway"), "CGI/1.1");
  EXPECT_EQ(xqel::AsciiLower(Line(get.body, "script")), "/xqel/cgi/env.exe");
  EXPECT_EQ(Line(get.body, "home"), "<unset>");  // nothing of the server's environment
  EXPECT_EQ(Line(get.body, "path"), "/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(get.body.find("pwned\n"), std::string::npos);
  // Standard input, output and error and the shell's own: no descriptor of the
  // server (its sockets, log or database files). What each descriptor names is
  // checked, not their number, which a shell's own pipes change from run to run.
  std::istringstream lines(get.body);
  int descriptors = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("fd=", 0) != 0) continue;
    ++descriptors;
    const std::string target = line.substr(3);
    const bool own = target.empty() || target == "/dev/null" || target.rfind("pipe:", 0) == 0 ||
                     target.ends_with("env.exe");
    EXPECT_TRUE(own) << target << " in\n" << get.body;
  }
  EXPECT_GE(descriptors, 3) << get.body;

  // The translated path is the program's own file.
  EXPECT_EQ(Line(get.body, "translated"), installation_.Path("www/cgi/env.exe"));
  EXPECT_NE(get.body.find("translated exists\n"), std::string::npos) << get.body;

  // A POST's query is the one of its address, empty without one; its body
  // comes on standard input.
  struct Post {
    const char* target;
    const char* query;
  } posts[] = {{"/xQEL/cgi/env.exe", ""}, {"/xQEL/cgi/env.exe?view=short&x=1", "view=short&x=1"}};
  for (const auto& p : posts) {
    SCOPED_TRACE(p.target);
    auto post = HttpRequest(port_, "POST", p.target, {"Content-Type: application/x-www-form-urlencoded"}, "a=1&b=$(id);");
    EXPECT_EQ(Line(post.body, "method"), "POST");
    EXPECT_EQ(Line(post.body, "query"), p.query);
    EXPECT_EQ(Line(post.body, "input"), "a=1&b=$(id);");
  }
}

TEST_F(RunnersTest, CGIProgramThatNeverEndsIsStopped) {
  auto start = std::chrono::steady_clock::now();
  auto r = SlowRequest("/xQEL/cgi/forever.exe", 20000);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "<html><body><h1><center>xQELServer: CGI-Process was terminated.</body></html>");
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::seconds(15));
  // The server serves on.
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/cgi/status.exe").status, 404);
}

// When a program's time runs out, every process it started ends, also one
// that left its process group, whether the program still runs or not.
TEST_F(RunnersTest, EveryProcessAProgramStartedEndsWhenItsTimeRunsOut) {
  struct Case {
    const char* name;
    const char* tail;  // after the process left behind is started
  } cases[] = {{"waits.exe", "while :; do sleep 1; done\n"}, {"leaves.exe", "exit 0\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marker = installation_.Path(std::string(c.name) + ".pid");
    // The program goes on once the process it leaves behind has written its
    // number, so a loaded machine cannot end the program before that.
    Program(c.name, "printf 'Content-Type: text/plain\\r\\n\\r\\nstarted'\n"
                    "setsid sh -c 'echo $$ > " + marker + ".new; mv " + marker + ".new " + marker +
                        "; exec sleep 60' &\n"
                    "while [ ! -s " + marker + " ]; do sleep 0.05; done\n" + c.tail);
    SlowRequest(std::string("/xQEL/cgi/") + c.name, 20000);
    const std::string pid = xqel::Trim(xqel::test::ReadFile(marker));
    ASSERT_FALSE(pid.empty());
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      const std::string stat = xqel::test::ReadFile("/proc/" + pid + "/stat");
      gone = stat.empty() || stat.find(") Z") != std::string::npos;
      if (!gone) usleep(50000);
    }
    EXPECT_TRUE(gone) << "process " << pid << " survived";
    if (!gone) ::kill(std::stoi(pid), SIGKILL);
  }
}

// A stop while programs run: one that waits for its background child and
// one that left a child running without its output. Each page is answered,
// the server ends with 0, and no process of theirs outlives it.
TEST_F(RunnersTest, AStopEndsEveryProgramAndWhatItStarted) {
  const std::string waits = installation_.Path("waits.pid"), left = installation_.Path("left.pid");
  Program("waitsforchild.exe", "sleep 60 & echo $! > " + waits + "\nprintf 'Content-Type: text/plain\\r\\n\\r\\nstarted'\nwait\n");
  Program("leaveschild.exe", "sleep 60 >/dev/null 2>&1 & echo $! > " + left +
                                 "\nprintf 'Content-Type: text/plain\\r\\n\\r\\ndone'\n");
  const HttpReply done = HttpRequest(port_, "GET", "/xQEL/cgi/leaveschild.exe");
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body, "done");
  auto running = std::async(std::launch::async, [this] { return SlowRequest("/xQEL/cgi/waitsforchild.exe", 20000); });
  for (int i = 0; i < 200 && xqel::test::ReadFile(waits).empty(); ++i) usleep(20000);
  const auto start = std::chrono::steady_clock::now();
  server_->Signal(SIGTERM);
  const HttpReply stopped = running.get();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(stopped.status, 500);
  EXPECT_EQ(stopped.body, "<html><body><h1><center>xQELServer: CGI-Process was terminated.</body></html>");
  EXPECT_EQ(WaitServing(*server_), 0);
  for (const std::string& marker : {waits, left}) {
    const std::string pid = xqel::Trim(xqel::test::ReadFile(marker));
    ASSERT_FALSE(pid.empty()) << marker;
    bool gone = false;
    for (int i = 0; i < 40 && !gone; ++i) {
      const std::string stat = xqel::test::ReadFile("/proc/" + pid + "/stat");
      gone = stat.empty() || stat.find(") Z") != std::string::npos;
      if (!gone) usleep(50000);
    }
    EXPECT_TRUE(gone) << "process " << pid << " of " << marker << " survived";
    if (!gone) ::kill(std::stoi(pid), SIGKILL);
  }
}

// A process that left the program's process group and session (setsid)
// and its output, whose parent has ended (so it belongs to no process of the
// program any more): ended when the program's time runs out, and when the
// server stops while the program runs; kept when the program ends by itself,
// until the server stops.
TEST_F(RunnersTest, WhatLeftTheProgramsGroupAndOutputEndsAtTheTimeOutAndAtAStop) {
  // A program that leaves such a process behind, writes its number to a file
  // of its own and goes on as its tail says.
  auto leaving = [this](const std::string& name, const std::string& tail) {
    const std::string marker = installation_.Path(name + ".pid");
    Program(name, "( setsid sh -c 'echo $$ > " + marker + ".new; mv " + marker + ".new " + marker +
                      "; exec sleep 60' </dev/null >/dev/null 2>&1 & )\n"
                      "while [ ! -s " + marker + " ]; do sleep 0.05; done\n"
                      "printf 'Content-Type: text/plain\\r\\n\\r\\nstarted'\n" + tail);
    return marker;
  };
  auto running = [](const std::string& marker) {
    const std::string pid = xqel::Trim(xqel::test::ReadFile(marker));
    if (pid.empty()) return false;
    const std::string stat = xqel::test::ReadFile("/proc/" + pid + "/stat");
    return !stat.empty() && stat.find(") Z") == std::string::npos;
  };
  auto ends = [&](const std::string& marker) {
    for (int i = 0; i < 100 && running(marker); ++i) usleep(50000);
    const bool gone = !running(marker);
    if (!gone) ::kill(std::stoi(xqel::Trim(xqel::test::ReadFile(marker))), SIGKILL);
    return gone;
  };
  const std::string timedOut = leaving("orphantimeout.exe", "while :; do sleep 1; done\n");
  const HttpReply out = SlowRequest("/xQEL/cgi/orphantimeout.exe", 20000);
  EXPECT_EQ(out.status, 500);
  EXPECT_TRUE(ends(timedOut)) << "it survived the time-out";

  // Ended by itself: its page is answered at once, the process runs on.
  const std::string ended = leaving("orphanleft.exe", "exit 0\n");
  const auto start = std::chrono::steady_clock::now();
  const HttpReply left = HttpRequest(port_, "GET", "/xQEL/cgi/orphanleft.exe");
  EXPECT_EQ(left.status, 200);
  EXPECT_EQ(left.body, "started");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_TRUE(running(ended));

  // A stop while another such program runs.
  const std::string stopped = leaving("orphanstop.exe", "while :; do sleep 1; done\n");
  auto page = std::async(std::launch::async, [this] { return SlowRequest("/xQEL/cgi/orphanstop.exe", 20000); });
  for (int i = 0; i < 200 && !running(stopped); ++i) usleep(20000);
  ASSERT_TRUE(running(stopped));
  server_->Signal(SIGTERM);
  EXPECT_EQ(page.get().status, 500);
  EXPECT_EQ(WaitServing(*server_), 0);
  EXPECT_TRUE(ends(stopped)) << "it survived the stop while its program ran";
  EXPECT_TRUE(ends(ended)) << "it survived the stop after its program ended";
}

namespace {

// Whether a process of that number has ended (gone, or a zombie no one has
// reaped yet), waiting up to waitMs for it.
bool Ended(const std::string& pid, int waitMs) {
  for (int waited = 0;; waited += 50) {
    const std::string stat = xqel::test::ReadFile("/proc/" + pid + "/stat");
    if (stat.empty() || stat.find(") Z") != std::string::npos) return true;
    if (waited >= waitMs) return false;
    usleep(50000);
  }
}

}  // namespace

// A program leads its own process group, and no signal it sends to its group,
// to its parent or to its own number ends the run: a program that ends
// answers its page, one that overruns its time answers the time-out page,
// and nothing any of them started outlives the server's stop.
TEST_F(RunnersTest, AProgramLeadsItsOwnGroupAndWhatItSignalsEndsNothingOfTheRun) {
  const std::string dir = installation_.Path("runs");
  std::filesystem::create_directories(dir);
  // Each program shuts out the signals it sends, does its deed, starts one
  // more process and notes its number, its group, the deed's exit code and
  // the numbers of what it started, then ends or runs on.
  struct Deed {
    const char* name;
    const char* script;  // may start processes and note them in $m.started
  } deeds[] = {
      {"group-term", "kill -TERM 0"},
      {"group-hup", "kill -HUP 0"},
      {"group-usr1", "kill -USR1 0"},
      {"own-group", "kill -- -$$"},
      {"parent", "for s in HUP INT QUIT TERM USR1 USR2 ALRM PIPE CHLD; do kill -s $s $PPID || exit 9; done"},
      {"parent-stopped", "kill -s STOP $PPID"},
      {"setsid",
       "setsid sh -c 'echo $$ > '$m'.s.new; mv '$m'.s.new '$m'.s; exec sleep 60' </dev/null >/dev/null 2>&1 &\n"
       "while [ ! -s $m.s ]; do sleep 0.05; done; cat $m.s >> $m.started"},
      {"double-fork", "( sleep 60 </dev/null >/dev/null 2>&1 & echo $! >> $m.started )"},
  };
  struct Run {
    std::string name, marker;
    bool overruns;
  };
  std::vector<Run> runs;
  for (const Deed& d : deeds)
    for (bool overruns : {false, true}) {
      const std::string name = std::string(d.name) + (overruns ? "-overruns" : "-ends");
      const std::string m = dir + "/" + name;
      Program(name + ".exe", "m=" + m + "\ntrap '' HUP INT QUIT TERM USR1 USR2 ALRM PIPE\n" + d.script +
                                 "\nrc=$?\n"
                                 "sleep 60 </dev/null >/dev/null 2>&1 &\necho $! >> $m.started\n"
                                 "read -r line < /proc/$$/stat; rest=${line##*) }; set -- $rest\n"
                                 "echo \"$$ $3 $rc\" > $m.new; mv $m.new $m.run\n"
                                 "printf 'Content-Type: text/plain\\r\\n\\r\\nran'\n" +
                                 (overruns ? "while :; do sleep 1; done\n" : "exit 0\n"));
      runs.push_back({name, m, overruns});
    }
  // What a run noted: the program's number, its group and the deed's exit code.
  auto noted = [](const Run& run) {
    std::istringstream in(xqel::test::ReadFile(run.marker + ".run"));
    std::string pid, group, rc;
    in >> pid >> group >> rc;
    return std::vector<std::string>{pid, group, rc};
  };
  auto check = [&](const Run& run, const HttpReply& reply) {
    SCOPED_TRACE(run.name);
    if (run.overruns) {
      EXPECT_EQ(reply.status, 500);
      EXPECT_EQ(reply.body, "<html><body><h1><center>xQELServer: CGI-Process was terminated.</body></html>");
    } else {
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(reply.body, "ran");
    }
    const auto n = noted(run);
    ASSERT_FALSE(n[0].empty()) << "the program noted nothing";
    EXPECT_EQ(n[1], n[0]) << "the program does not lead its group";
    EXPECT_EQ(n[2], "0") << "its deed failed";
    if (run.overruns) {
      EXPECT_TRUE(Ended(n[0], 5000)) << "the program outlived its time";
      for (const std::string& pid : xqel::Split(xqel::Trim(xqel::test::ReadFile(run.marker + ".started")), "\n"))
        EXPECT_TRUE(Ended(xqel::Trim(pid), 5000)) << "process " << pid << " outlived the program's time";
    }
  };
  // The ones that end, one after the other; the ones that overrun, at once.
  for (const Run& run : runs)
    if (!run.overruns) check(run, SlowRequest("/xQEL/cgi/" + run.name + ".exe", 20000));
  std::vector<std::pair<const Run*, std::future<HttpReply>>> overrunning;
  for (const Run& run : runs)
    if (run.overruns)
      overrunning.emplace_back(&run, std::async(std::launch::async, [this, &run] {
                                 return SlowRequest("/xQEL/cgi/" + run.name + ".exe", 30000);
                               }));
  for (auto& [run, reply] : overrunning) check(*run, reply.get());

  server_->Signal(SIGTERM);
  EXPECT_EQ(WaitServing(*server_), 0);
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    for (const std::string& text : xqel::Split(xqel::Trim(xqel::test::ReadFile(run.marker + ".started")), "\n")) {
      const std::string pid = xqel::Trim(text);
      if (pid.empty()) continue;
      const bool ended = Ended(pid, 3000);
      EXPECT_TRUE(ended) << "process " << pid << " outlived the server's stop";
      if (!ended) ::kill(std::stoi(pid), SIGKILL);
    }
  }
}

namespace {

// A process as /proc shows it, with its start time, so that a number the
// system gives to a new process later is not taken for it.
struct ProcessMark {
  pid_t pid = 0;
  std::string started;
  std::string command;
};

// The fields of /proc/<pid>/stat after the name: [0] the state, [1] the
// parent, [19] the start time; empty when it is gone.
std::vector<std::string> StatFields(pid_t pid) {
  const std::string stat = xqel::test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream in(stat.substr(close + 1));
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields.size() > 19 ? fields : std::vector<std::string>{};
}

// Every process below root, as it stands now.
std::vector<ProcessMark> Descendants(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stoi(name));
    const auto fields = StatFields(pid);
    if (!fields.empty()) children[static_cast<pid_t>(std::stoi(fields[1]))].push_back(pid);
  }
  std::vector<ProcessMark> found;
  std::vector<pid_t> next{root};
  while (!next.empty()) {
    const pid_t parent = next.back();
    next.pop_back();
    for (pid_t child : children[parent]) {
      const auto fields = StatFields(child);
      if (fields.empty()) continue;
      std::string command = xqel::test::ReadFile("/proc/" + std::to_string(child) + "/cmdline");
      std::replace(command.begin(), command.end(), '\0', ' ');
      found.push_back({child, fields[19], command});
      next.push_back(child);
    }
  }
  return found;
}

bool Lives(const ProcessMark& p) {
  const auto fields = StatFields(p.pid);
  return !fields.empty() && fields[0] != "Z" && fields[19] == p.started;
}

// The lock files under folder that a process holds.
std::vector<std::string> HeldLocks(const std::string& folder) {
  std::vector<std::string> held;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) held.push_back(it->path());
    ::close(fd);
  }
  return held;
}

}  // namespace

// The server killed outright at any moment of a CGI program's run: before
// the program was let go, just after it started, while it runs with
// processes of its own, and after it ended leaving one behind. Nothing of the
// run keeps the listener or a lock file, no process of it is left, and the
// next start serves a program at once.
TEST_F(RunnersTest, AServerKilledAtAnyMomentOfARunLeavesNothingOfIt) {
  const std::string dir = installation_.Path("killed");
  std::filesystem::create_directories(dir);
  Program("hello.exe", "printf 'Content-Type: text/plain\\r\\n\\r\\nhello'\n");
  // Each program notes "ready" once what it started runs.
  Program("started.exe", "echo ready > " + dir + "/started\nwhile :; do sleep 1; done\n");
  Program("busy.exe", "m=" + dir + "/busy\n"
                      "sleep 60 </dev/null >/dev/null 2>&1 &\n"
                      "setsid sh -c 'echo $$ > '$m'.s.new; mv '$m'.s.new '$m'.s; exec sleep 60' </dev/null >/dev/null 2>&1 &\n"
                      "( sleep 60 </dev/null >/dev/null 2>&1 & echo $! > $m.d.new; mv $m.d.new $m.d )\n"
                      "while [ ! -s $m.s ] || [ ! -s $m.d ]; do sleep 0.05; done\n"
                      "echo ready > $m\n"
                      "while :; do :; done\n");
  Program("leaves.exe", "m=" + dir + "/leaves\n"
                        "setsid sh -c 'echo $$ > '$m'.new; mv '$m'.new '$m'; exec sleep 60' </dev/null >/dev/null 2>&1 &\n"
                        "while [ ! -s $m ]; do sleep 0.05; done\n"
                        "printf 'Content-Type: text/plain\\r\\n\\r\\nleft'\n");
  // The program's processes, counted with its holder.
  struct Moment {
    const char* name;
    const char* program;
    int processes;   // at least, below the server
    bool beforeGo;   // the server stops itself before it lets the program go
    bool answered;   // its page is answered before the kill
  } moments[] = {
      {"before the go", "hello.exe", 2, true, false},
      {"just started", "started.exe", 2, false, false},
      {"running with processes of its own", "busy.exe", 5, false, false},
      {"ended, leaving a process", "leaves.exe", 2, false, true},
  };
  // A new server on the port, serving once it answers.
  auto start = [this](const std::string& log, bool beforeGo) {
    auto env = ChildEnvironment();
    if (beforeGo) {
      env["LD_PRELOAD"] = XQEL_STOP_AT_PIDFD_OPEN;
      const char* asan = std::getenv("ASAN_OPTIONS");
      env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    }
    server_ = std::make_unique<xqel::test::ChildProcess>(std::vector<std::string>{XQEL_SERVER_PROGRAM}, env,
                                                         installation_.Path(log));
    for (int i = 0; i < 3000 && server_->Running() && !Answers(); ++i) usleep(20000);
  };
  int round = 0;
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.name);
    if (m.beforeGo) {
      HttpRequest(port_, "GET", "/xQEL/?ServerCmd=StopServer");
      ASSERT_EQ(WaitServing(*server_), 0);
      start("stopping.log", true);
      ASSERT_TRUE(Answers()) << server_->Output();
    }
    const pid_t server = server_->Pid();
    auto page =
        std::async(std::launch::async, [&] { return SlowRequest(std::string("/xQEL/cgi/") + m.program, 15000); });
    if (m.answered) {
      EXPECT_EQ(page.get().body, "left");
    }
    // The moment: the server stopped in the start, or the program noted itself.
    const std::string marker = dir + "/" + std::string(m.program).substr(0, std::string(m.program).find('.'));
    for (int i = 0; i < 1000; ++i) {
      const auto fields = StatFields(server);
      if (m.beforeGo ? !fields.empty() && fields[0] == "T" : !xqel::test::ReadFile(marker).empty()) break;
      usleep(20000);
    }
    const std::vector<ProcessMark> run = Descendants(server);
    EXPECT_GE(static_cast<int>(run.size()), m.processes) << "the run is not at its moment";
    const std::vector<std::string> locksBefore = HeldLocks(runtime_);
    EXPECT_FALSE(locksBefore.empty()) << "the server holds no lock file";

    server_->Signal(SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    EXPECT_EQ(server_->Wait(10000), 128 + SIGKILL);
    if (!m.answered) page.get();
    // Within 2 s, given five times that on a loaded machine.
    std::vector<ProcessMark> left;
    std::vector<std::string> locks;
    bool listens = true;
    do {
      left.clear();
      for (const ProcessMark& p : run)
        if (Lives(p)) left.push_back(p);
      locks = HeldLocks(runtime_);
      listens = !xqel::test::PortRefuses(port_);
      if (left.empty() && locks.empty() && !listens) break;
      usleep(20000);
    } while (std::chrono::steady_clock::now() - killed < std::chrono::seconds(10));
    for (const ProcessMark& p : left) {
      ADD_FAILURE() << "process " << p.pid << " (" << p.command << ") outlived the server";
      ::kill(p.pid, SIGKILL);
    }
    EXPECT_TRUE(locks.empty()) << "still held: " << xqel::Join(locks, ", ");
    EXPECT_FALSE(listens) << "the port still takes connections";

    // The next start serves a program at once.
    start("next-" + std::to_string(++round) + ".log", false);
    ASSERT_TRUE(server_->Running()) << "the next start ended: " << server_->Output();
    const HttpReply hello = HttpRequest(port_, "GET", "/xQEL/cgi/hello.exe");
    EXPECT_EQ(hello.status, 200);
    EXPECT_EQ(hello.body, "hello");
  }
}

TEST_F(RunnersTest, ProgramsOutsideTheInstallationsFoldersAreRefused) {
  auto r = HttpRequest(port_, "GET", "/xQEL/..%2foutside/escape.exe");
  EXPECT_EQ(r.body.find("escaped"), std::string::npos);
  auto r2 = HttpRequest(port_, "GET", "/xQEL/cgi/../../outside/escape.exe");
  EXPECT_EQ(r2.body.find("escaped"), std::string::npos);
}

TEST_F(RunnersTest, ExtensionLibraryAnswersThroughTheServer) {
  auto get = HttpRequest(port_, "GET", "/xQEL/isapi/test.dll/more/path?a=1&b=2", {"X-Custom-Agent: probe"});
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.Header("Content-Type"), "text/plain");
  EXPECT_NE(get.body.find("method=GET query=a=1&b=2 pathinfo=/more/path script=/xqel/isapi/test.dll"),
            std::string::npos)
      << get.body;
  // A name outside the table made of "HTTP_" and a header's words.
  EXPECT_NE(get.body.find("agent=probe"), std::string::npos) << get.body;

  // A body larger than the first read comes in through ReadClient.
  std::string body;
  for (int i = 0; i < 200000; ++i) body += static_cast<char>('a' + i % 26);
  auto post = HttpRequest(port_, "POST", "/xQEL/isapi/test.dll", {"Content-Type: application/octet-stream"}, body);
  EXPECT_EQ(post.status, 200);
  EXPECT_EQ(post.body.substr(0, post.body.find('\n')), "total=200000 first=49152 read=200000");
  EXPECT_EQ(post.body.substr(post.body.find('\n') + 1), body);

  auto redirect = HttpRequest(port_, "GET", "/xQEL/isapi/test.dll?redirect");
  EXPECT_EQ(redirect.status, 302);
  EXPECT_EQ(redirect.Header("Location"), "/xQEL/index.htm");

  auto status = HttpRequest(port_, "GET", "/xQEL/isapi/test.dll?status");
  EXPECT_EQ(status.status, 201);
  EXPECT_EQ(status.reason, "201 Made");
  EXPECT_EQ(status.Header("X-Test"), "yes");
  EXPECT_NE(status.Header("Set-Cookie").find("k=v"), std::string::npos);
  EXPECT_EQ(status.body, "made");
  // Every cookie line is a cookie, whatever the letter case of its name.
  auto cookies = HttpRequest(port_, "GET", "/xQEL/isapi/test.dll?cookies");
  std::vector<std::string> set;
  for (const auto& [name, value] : cookies.headers)
    if (xqel::IEquals(name, "Set-Cookie")) set.push_back(value.substr(0, value.find(';')));
  EXPECT_EQ(set, (std::vector<std::string>{"a=1", "b=2", "c=3"}));

  auto unknown = HttpRequest(port_, "GET", "/xQEL/isapi/test.dll?var=NO_SUCH_VARIABLE");
  EXPECT_EQ(unknown.body, "<failed size 0>");
  auto method = HttpRequest(port_, "GET", "/xQEL/isapi/test.dll?var=request_method");
  EXPECT_EQ(method.body, "GET");
  auto small = HttpRequest(port_, "GET", "/xQEL/isapi/test.dll?small=GATEWAY_INTERFACE");
  EXPECT_EQ(small.body, "ok=0 insufficient=1 size=6 ok2=1 value=ISAPI");

  auto pending = HttpRequest(port_, "GET", "/xQEL/isapi/test.dll?pending");
  EXPECT_EQ(pending.body, "finished later");

  // The same file name through another folder reuses the loaded library.
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/other/TEST.dll?var=GATEWAY_INTERFACE").body, "ISAPI");
}

// An extension maps addresses as the listener maps its static files: below
// the web folder, never out of it, plainly or with the extended call.
TEST_F(RunnersTest, AnExtensionMapsAddressesInsideTheWebFolderOnly) {
  installation_.WriteFile("www/css/site.css", "body{}");
  const std::string www = std::filesystem::canonical(installation_.Path("www")).string();
  struct Case {
    const char* url;
    std::string path;  // empty: refused
  } cases[] = {
      {"/xQEL/css/site.css", www + "/css/site.css"},
      {"/xQEL/css/../index.htm", www + "/index.htm"},
      {"/xQEL/css/%73ite.css", www + "/css/site.css"},
      {"/xQEL/../../../../etc/passwd", ""},
      {"/xQEL/%2e%2e/outside/escape.exe", ""},
      {"/xQEL/..%2f..%2f..%2fetc/passwd", ""},
      {"/etc/passwd", ""},
      {"/xQEL/css/missing.css", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = HttpRequest(port_, "GET", std::string("/xQEL/isapi/test.dll?map=") + c.url);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string expected = c.path.empty() ? "<refused>" : c.path;
    EXPECT_EQ(r.body, expected + "\n" + expected + "\n" + www) << r.body;
  }
}

TEST_F(RunnersTest, AnExtensionsCloseAndKeepAliveActAndItsDateIsTheOnlyOne) {
  struct Case {
    const char* query;
    bool closes;
  };
  for (const Case& c : {Case{"close", true}, Case{"keep=0", true}, Case{"keep=1", false}, Case{"echo", false}}) {
    SCOPED_TRACE(c.query);
    xqel::test::HttpClient client(port_);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n";
    ASSERT_TRUE(client.Send(std::string("GET /xQEL/isapi/test.dll?") + c.query + " HTTP/1.1\r\n" + host));
    HttpReply first;
    ASSERT_TRUE(client.Read(first));
    EXPECT_EQ(first.status, 200);
    if (c.closes) {
      EXPECT_TRUE(client.WaitClosed(5000));
      continue;
    }
    // The connection serves the next request.
    ASSERT_TRUE(client.Send("GET /xQEL/isapi/test.dll?var=GATEWAY_INTERFACE HTTP/1.1\r\n" + host));
    HttpReply second;
    ASSERT_TRUE(client.Read(second));
    EXPECT_EQ(second.body, "ISAPI");
  }

  auto dated = HttpRequest(port_, "GET", "/xQEL/isapi/test.dll?date");
  EXPECT_EQ(dated.body, "dated");
  int dates = 0;
  for (const auto& [name, value] : dated.headers) dates += xqel::IEquals(name, "Date");
  EXPECT_EQ(dates, 1);
  EXPECT_EQ(dated.Header("Date"), "Tue, 01 Jan 2030 00:00:00 GMT");
}

// A connection the runner can be given without a listener.
class SilentConnection : public TxQELConnection {
 public:
  void WriteHeader(THTTPResponseInfo&) override {}
  void WriteBytes(const char*, std::size_t) override {}
  std::string LocalIP() const override { return "127.0.0.1"; }
  int LocalPort() const override { return 80; }
  std::string PeerIP() const override { return "127.0.0.1"; }
  int PeerPort() const override { return 40000; }
};

TEST(ISAPIRunnerTest, APendingOrBlockingExtensionIsAwaitedNoLongerThanItsRequest) {
  struct Case {
    const char* name;
    std::chrono::milliseconds deadline;
    bool clientGone;
    const char* query;
  };
  TidISAPIRunner runner;
  for (const Case& c : {Case{"deadline", std::chrono::milliseconds(200), false, "never"},
                        Case{"client gone", std::chrono::milliseconds(60000), true, "never"},
                        Case{"blocking", std::chrono::milliseconds(200), false, "block"}}) {
    SCOPED_TRACE(c.name);
    SilentConnection connection;
    THTTPRequestInfo request;
    request.Command = "GET";
    request.Document = "/x/test.dll";
    request.UnparsedParams = c.query;
    THTTPResponseInfo response;
    const auto start = std::chrono::steady_clock::now();
    {
      xqel::TxQELRequestScope scope(start + c.deadline, [&] { return c.clientGone; });
      runner.Execute(XQEL_TEST_EXTENSION, &connection, &request, &response, "", "/");
    }
    EXPECT_EQ(response.ResponseNo(), 500);
    EXPECT_TRUE(response.CloseConnection);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
}

TEST_F(RunnersTest, BrokenLibrariesGiveErrorPages) {
  auto broken = HttpRequest(port_, "GET", "/xQEL/isapi/broken.dll");
  EXPECT_EQ(broken.status, 404);
  EXPECT_NE(broken.reason.find("broken.dll not found</H1>"), std::string::npos) << broken.reason;

  auto noproc = HttpRequest(port_, "GET", "/xQEL/isapi/noproc.dll");
  EXPECT_EQ(noproc.status, 500);
  EXPECT_EQ(noproc.body, "Internal server error. HttpExtensionProc procedure not assigned");

  // The server lives on.
  EXPECT_EQ(HttpRequest(port_, "GET", "/xQEL/isapi/test.dll?var=GATEWAY_INTERFACE").body, "ISAPI");
}
