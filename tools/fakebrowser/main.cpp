// xQELFakeBrowser: plays the browser program's side of the server's browser
// interfaces for tests. tools/README.md describes its command line.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/Folders.h"
#include "framework/Text.h"
#include "platform/Application.h"
#include "platform/NamedEvent.h"
#include "platform/Programs.h"
#include "platform/Window.h"
#include "tools/fakebrowser/FakeBrowser.h"

namespace fb = xqel::fakebrowser;
namespace platform = xqel::platform;

namespace {

// Exit codes of this program. kUsage also ends a run whose window could not be created, and it
// equals the 2 that RunSilent returns for a missing or malformed input block.
constexpr int kUsage = 2;
constexpr int kNotReady = 3;
constexpr int kRequestFailed = 4;

// UseHelper sends nothing itself: it switches the Get and Post steps after it in the same round to
// the helper thread.
enum class StepKind { Get, Post, Release, SendURL, PostURL, HelperCall, UseHelper };

// One entry of the request list, run in command line order. Headers is filled for Get and Post
// only; the other kinds leave it empty.
struct Step {
  StepKind Kind;
  std::string A;  // URL, name or message
  std::string B;  // body or input
  std::vector<std::string> Headers;
};

// A negative SilentSize, WaitReadyMs, WaitServerMs or ExitAfterMs means the option was not given,
// so 0 is a real value: "--wait-ready 0" looks once and does not wait.
struct Options {
  std::string Installation;
  std::string Server = platform::kServerWindowName;
  std::string Window = platform::kBrowserWindowName;
  bool NoWindow = false;
  int TimeoutMs = 30000;
  int WaitReadyMs = -1;
  int WaitServerMs = -1;
  std::vector<Step> Steps;
  int Repeat = 1;
  bool Keep = false;
  std::string SavePrefix;
  bool Quiet = false;
  std::string LogFile;
  fb::CallAnswers Answers;
  long long SilentSize = -1;
  fb::SilentOptions Silent;
  bool Stay = false;
  int ExitAfterMs = -1;
  int ExitCode = 0;
  std::string StartDocument;
  bool OpenStart = false;
};

// Held for the whole of Out, so that a text goes to stdout and to the log in one piece even when
// several threads report.
std::mutex g_outMutex;
std::string g_logFile;

// The flush matters when stdout is a pipe: a test waiting for a line such as "READY" would
// otherwise not see it until the buffer filled or the program ended. The log is opened for
// appending and closed on each call, so it can be read while the program runs.
void Out(const std::string& text) {
  std::lock_guard lock(g_outMutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  if (!g_logFile.empty()) {
    std::ofstream log(g_logFile, std::ios::binary | std::ios::app);
    log << text;
  }
}

void Line(const std::string& text) { Out(text + "\n"); }

// A file that cannot be opened reads as empty text, so "--post-file" then posts an empty body.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A line break anywhere in the variable makes each line one argument, which may then hold blanks;
// otherwise blanks separate the arguments. "--answer", a line break and "1=two words" give two
// arguments, while "--answer 1=two words" on one line gives three. Empty lines are dropped, so an
// empty argument cannot be passed this way.
std::vector<std::string> EnvironmentArgs() {
  const char* env = std::getenv("XQEL_FAKE_BROWSER_ARGS");
  if (!env || !*env) return {};
  std::string text = env;
  std::vector<std::string> out;
  if (text.find('\n') != std::string::npos) {
    for (auto& a : xqel::Split(text, "\n"))
      if (!a.empty()) out.push_back(a);
    return out;
  }
  std::istringstream in(text);
  for (std::string a; in >> a;) out.push_back(a);
  return out;
}

// Leaves v untouched when s is no number, so a default set earlier survives a failed parse.
bool ParseInt(const std::string& s, long long& v) {
  auto n = xqel::StrToInt(s);
  if (!n) return false;
  v = *n;
  return true;
}

// False (with a message) on a bad command line.
bool Parse(const std::vector<std::string>& args, Options& o) {
  // Header lines wait here until the next --get, --post or --post-file takes them.
  std::vector<std::string> headers;
  auto fail = [](const std::string& text) {
    std::fprintf(stderr, "xQELFakeBrowser: %s\n", text.c_str());
    return false;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument whatever it looks like, even one that starts with "--", and moves i
    // past it. The reference a stays bound to the option itself, so messages can still name it.
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    auto number = [&](long long& v) {
      std::string t;
      return value(t) && ParseInt(t, v);
    };
    std::string v1, v2;
    long long n = 0;
    // Tested before the other forms, because an argument without leading "--" would end up as the
    // start document. The prefix has 8 characters: "/Silent:4096" sets SilentSize to 4096.
    if (xqel::IStartsWith(a, "/Silent:")) {
      if (!ParseInt(a.substr(8), o.SilentSize)) return fail("bad " + a);
    } else if (a == "--installation") {
      if (!value(o.Installation)) return fail("--installation needs a folder");
    } else if (a == "--server") {
      if (!value(o.Server)) return fail("--server needs a name");
    } else if (a == "--window") {
      if (!value(o.Window)) return fail("--window needs a name");
    } else if (a == "--no-window") {
      o.NoWindow = true;
    } else if (a == "--timeout") {
      if (!number(n)) return fail("--timeout needs milliseconds");
      o.TimeoutMs = static_cast<int>(n);
    } else if (a == "--wait-ready" || a == "--wait-server") {
      if (!number(n)) return fail(a + " needs milliseconds");
      (a == "--wait-ready" ? o.WaitReadyMs : o.WaitServerMs) = static_cast<int>(n);
    } else if (a == "--header") {
      if (!value(v1)) return fail("--header needs a line");
      headers.push_back(v1);
    } else if (a == "--get") {
      if (!value(v1)) return fail("--get needs a URL");
      // The collected headers belong to this request alone; after the move the list is cleared so
      // that the next request starts without any.
      o.Steps.push_back({StepKind::Get, v1, "", std::move(headers)});
      headers.clear();
    } else if (a == "--post" || a == "--post-file") {
      if (!value(v1) || !value(v2)) return fail(a + " needs a URL and a body");
      o.Steps.push_back({StepKind::Post, v1, a == "--post" ? v2 : ReadFile(v2), std::move(headers)});
      headers.clear();
    } else if (a == "--helper") {
      o.Steps.push_back({StepKind::UseHelper, "", "", {}});
    } else if (a == "--release") {
      if (!value(v1)) return fail("--release needs a name");
      o.Steps.push_back({StepKind::Release, v1, "", {}});
    } else if (a == "--send-url") {
      if (!value(v1)) return fail("--send-url needs a URL");
      o.Steps.push_back({StepKind::SendURL, v1, "", {}});
    } else if (a == "--post-url") {
      if (!value(v1) || !value(v2)) return fail("--post-url needs a URL and a document");
      o.Steps.push_back({StepKind::PostURL, v1, v2, {}});
    } else if (a == "--helper-call") {
      if (!value(v1) || !value(v2)) return fail("--helper-call needs a message and an input");
      o.Steps.push_back({StepKind::HelperCall, v1, v2, {}});
    } else if (a == "--repeat") {
      if (!number(n) || n < 1) return fail("--repeat needs a count");
      o.Repeat = static_cast<int>(n);
    } else if (a == "--keep") {
      o.Keep = true;
    } else if (a == "--save") {
      if (!value(o.SavePrefix)) return fail("--save needs a prefix");
    } else if (a == "--quiet") {
      o.Quiet = true;
    } else if (a == "--log") {
      if (!value(o.LogFile)) return fail("--log needs a file");
    } else if (a == "--answer") {
      if (!value(v1)) return fail("--answer needs KIND=TEXT");
      // Only the first "=" separates, so the text may hold more of them: "3=a=b" answers kind 3
      // with "a=b". A later --answer for the same kind replaces the earlier one.
      std::size_t eq = v1.find('=');
      if (eq == std::string::npos || !ParseInt(v1.substr(0, eq), n)) return fail("bad --answer " + v1);
      o.Answers.Texts[static_cast<int>(n)] = v1.substr(eq + 1);
    } else if (a == "--hang-calls") {
      if (!number(n)) return fail("--hang-calls needs milliseconds");
      o.Answers.HangMs = static_cast<int>(n);
    } else if (a == "--silent-answer") {
      if (!value(v1)) return fail("--silent-answer needs a text");
      o.Silent.Answer = v1;
    } else if (a == "--silent-no-answer") {
      o.Silent.NoAnswer = true;
    } else if (a == "--silent-hang") {
      if (!number(n)) return fail("--silent-hang needs milliseconds");
      o.Silent.HangMs = static_cast<int>(n);
    } else if (a == "--stay") {
      o.Stay = true;
    } else if (a == "--exit-after") {
      if (!number(n)) return fail("--exit-after needs milliseconds");
      o.ExitAfterMs = static_cast<int>(n);
    } else if (a == "--exit-code") {
      if (!number(n)) return fail("--exit-code needs a number");
      o.ExitCode = static_cast<int>(n);
    } else if (a == "--open-start") {
      o.OpenStart = true;
    } else if (a.rfind("--", 0) == 0) {
      // Must stay ahead of the last branch, or a misspelt option would silently become the start
      // document.
      return fail("unknown option " + a);
    } else {
      // The start document as the server passes it, quotes and all.
      std::string doc = xqel::Trim(a);
      // Removes one pair of quotes. The size check keeps a single quote character from counting as
      // both the opening and the closing one.
      if (doc.size() >= 2 && doc.front() == '"' && doc.back() == '"') doc = doc.substr(1, doc.size() - 2);
      o.StartDocument = doc;
    }
  }
  // Lines still waiting here had no request after them, so they would never be sent.
  if (!headers.empty()) return fail("--header must come before the request it belongs to");
  return true;
}

// Lets repeated requests differ: with n = 3, "page%n" becomes "page3".
std::string Numbered(const std::string& text, int n) { return JStringReplaceW(text, "%n", std::to_string(n)); }

// Asks done() before looking at the clock, so a timeout of 0 still checks once. Messages are
// processed between the checks, which lets the browser window answer the server during the wait.
bool WaitUntil(int timeoutMs, const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    platform::ProcessMessages(10);
  }
  return true;
}

// Runs the request list; false when any step got no proper answer.
bool RunSteps(const Options& o, fb::MessagePathClient& client) {
  // A failed step only clears this flag; the remaining steps and rounds still run.
  bool ok = true;
  // Counts Get, Post and PostURL steps across all rounds: two --get with --repeat 2 are numbered 1
  // to 4. The number goes into the "%n" texts, the output lines and the names of saved files.
  int number = 0;
  for (int round = 0; round < o.Repeat; ++round) {
    // Reset in each round, so requests listed before --helper take the window path every time.
    bool viaHelper = false;
    for (const auto& step : o.Steps) {
      switch (step.Kind) {
        case StepKind::UseHelper:
          viaHelper = true;
          break;
        case StepKind::Get:
        case StepKind::Post: {
          ++number;
          // "%n" is replaced in the URL and the body; the header lines go out as given.
          fb::PageRequest r{Numbered(step.A, number), step.Kind == StepKind::Post, Numbered(step.B, number),
                            step.Headers};
          fb::PageReply reply = viaHelper ? client.RequestViaHelper(r, !o.Keep) : client.Request(r, !o.Keep);
          // All three parts must have worked. An incomplete reply is still saved and reported
          // below, with its flags showing which part was absent.
          if (!(reply.Answered && reply.EventSet && reply.BlockFound)) ok = false;
          if (!o.SavePrefix.empty()) {
            // Saves the whole reply block, header section included, in binary mode so that no byte
            // changes. The prefix "out" gives out1, out2 and so on.
            std::ofstream f(o.SavePrefix + std::to_string(number), std::ios::binary);
            f << reply.Block;
          }
          std::string summary = "REPLY " + std::to_string(number) + " answered=" + (reply.Answered ? "1" : "0") +
                                " event=" + (reply.EventSet ? "1" : "0") + " block=" + (reply.BlockFound ? "1" : "0") +
                                " name=" + client.LastReplyBlockName() + " bytes=" +
                                std::to_string(reply.Block.size()) + " header=" +
                                std::to_string(reply.HeaderText.size()) + " body=" + std::to_string(reply.Body.size());
          if (o.Quiet) Line(summary);
          else Out(summary + "\n" + reply.HeaderText + reply.Body + "\n");
          break;
        }
        case StepKind::Release: {
          bool set = client.Release(step.A);
          if (!set) ok = false;
          Line("RELEASE " + step.A + " event=" + (set ? "1" : "0"));
          break;
        }
        case StepKind::SendURL: {
          // Does not advance the number: "%n" takes that of the latest numbered step, or 0 when
          // there was none. The output line shows the URL before replacement.
          bool sent = client.SendURL(Numbered(step.A, number));
          if (!sent) ok = false;
          Line("SENDURL " + step.A + " result=" + (sent ? "1" : "0"));
          break;
        }
        case StepKind::PostURL: {
          ++number;
          auto answer = client.PostURL(Numbered(step.A, number), Numbered(step.B, number));
          if (!answer) ok = false;
          // Without an answer an empty file is still written, so the file alone does not tell a
          // missing answer from an empty one.
          if (!o.SavePrefix.empty()) std::ofstream(o.SavePrefix + std::to_string(number), std::ios::binary) << answer.value_or("");
          std::string summary = "POSTURL " + std::to_string(number) + " answered=" + (answer ? "1" : "0") +
                                " bytes=" + std::to_string(answer ? answer->size() : 0);
          if (o.Quiet) Line(summary);
          else Out(summary + "\n" + answer.value_or("") + "\n");
          break;
        }
        case StepKind::HelperCall: {
          auto out = client.CallHelper(step.A, step.B);
          if (!out) ok = false;
          Line("HELPER " + step.A + " " + (out ? *out : std::string("(no answer)")));
          break;
        }
      }
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // The environment's arguments come first. For options with a single value the command line
  // therefore wins, while steps from both places add up in that order.
  std::vector<std::string> args = EnvironmentArgs();
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  if (!Parse(args, o)) return kUsage;
  // Set before the first Out call, so the log gets the output from its first line on.
  g_logFile = o.LogFile;
  if (!o.Installation.empty()) xqel::SetInstallation(o.Installation);

  // A silent call ends here, before the application and the window are set up. Its exit code is
  // RunSilent's result, and --exit-code plays no part.
  if (o.SilentSize >= 0) {
    int rc = fb::RunSilent(static_cast<std::size_t>(o.SilentSize), o.Silent);
    // The server's output is no place for this line: only the log gets it.
    if (!g_logFile.empty()) std::ofstream(g_logFile, std::ios::app) << "SILENT /Silent:" << o.SilentSize << " " << rc << "\n";
    return rc;
  }

  platform::InitApplication(argc, argv);
  int exitCode = o.ExitCode;
  // Set by the window's callback and by the termination handler. RunSteps does not look at it, so
  // an exit request that arrives during the steps takes effect once they are done.
  std::atomic<bool> quit = false;
  // Must be in place before the window exists, because its callback passes o.Answers on with every
  // message it does not handle itself.
  o.Answers.Log = Line;
  const platform::MessageId exitMessage = platform::RegisterWindowMessage("WM_xQELFakeBrowserExit");
  // The ready event is opened before the window exists: the server sets it as
  // soon as it sees the browser, and a signal on an event nobody holds is lost.
  std::unique_ptr<platform::NamedEvent> ready;
  if (o.WaitReadyMs >= 0) ready = platform::NamedEvent::Create("xQELServerReady", false, false);
  std::unique_ptr<platform::Window> window;
  if (!o.NoWindow) {
    try {
      window = std::make_unique<platform::Window>(
          o.Window, [&](const platform::WindowMessage& m) -> std::optional<std::int64_t> {
            // Handled before HandleBrowserMessage gets to see it. A nonzero WParam replaces the
            // exit code; 0 keeps the one from --exit-code.
            if (m.Id == exitMessage) {
              if (m.WParam != 0) exitCode = static_cast<int>(m.WParam);
              quit = true;
              return 1;
            }
            return fb::HandleBrowserMessage(m, o.Answers);
          });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "xQELFakeBrowser: %s\n", e.what());
      return kUsage;
    }
    Line("WINDOW " + o.Window);
  }
  if (!o.StartDocument.empty()) Line("START " + o.StartDocument);

  // The server's window is awaited before the ready event, and each wait has its own time limit.
  if (o.WaitServerMs >= 0 && !WaitUntil(o.WaitServerMs, [&] { return platform::WindowExists(o.Server); })) {
    Line("NOT READY");
    return kNotReady;
  }
  if (o.WaitReadyMs >= 0) {
    // Wait(0) only polls, so the waiting itself happens in WaitUntil, where messages are still
    // processed.
    bool seen = ready && WaitUntil(o.WaitReadyMs, [&] { return ready->Wait(0); });
    if (!seen) {
      Line("NOT READY");
      return kNotReady;
    }
  }
  Line("READY");

  // Placed in front of all other steps, so the start document is request 1 and goes by the window
  // path even when --helper is given.
  if (o.OpenStart && !o.StartDocument.empty()) o.Steps.insert(o.Steps.begin(), {StepKind::Get, o.StartDocument, "", {}});
  bool ok = true;
  if (!o.Steps.empty()) {
    // The client lives only for this block, so its event is gone before the stay loop begins.
    fb::MessagePathClient client(o.Server, o.TimeoutMs);
    ok = RunSteps(o, client);
  }
  // A window without any steps stays until it is told to exit. Once steps are given, the program
  // ends after them unless --stay or --exit-after is set.
  const bool stay = o.Stay || o.ExitAfterMs >= 0 || (o.Steps.empty() && window);
  if (stay) {
    platform::OnTerminationSignal([&] { quit = true; });
    // With ExitAfterMs at -1 this moment has already passed, which is why the loop tests the sign
    // before it compares times.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.ExitAfterMs);
    while (!quit && (o.ExitAfterMs < 0 || std::chrono::steady_clock::now() < end)) platform::ProcessMessages(50);
    // The handler refers to the local variable quit, so it is removed before main returns.
    platform::OnTerminationSignal({});
  }
  // Destroyed before the exit code is settled and printed, so the callback can no longer change
  // it.
  window.reset();
  // A failed step overrides both --exit-code and the code from an exit message.
  if (!ok) exitCode = kRequestFailed;
  Line("EXIT " + std::to_string(exitCode));
  return exitCode;
}
