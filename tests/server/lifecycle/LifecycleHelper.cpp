// A small program without the platform layer, quick to start, for the
// lifecycle tests:
//
//   --helper <pidfile> <mode> <text>
//                   a helper that writes its pid, then on standard error:
//                   "ready" a line and the ready text in two pieces,
//                   "ready-now" the text at once, "chatty" the text and then a
//                   megabyte more (and the file <pidfile>.done), "bind" a bind
//                   failure, "never" lines without the text, "exit" nothing;
//                   then it waits to be stopped
//   --sleep         sleeps until it is ended
//   <anything else> a browser that writes "browser-record.txt" in its
//                   installation (its pid, then one argument per line) and ends
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void Write(const std::string& text) {
  [[maybe_unused]] ssize_t n = ::write(2, text.data(), text.size());
}

[[noreturn]] void WaitToBeStopped() {
  for (;;) ::pause();
}

void WriteFileAtomically(const std::string& path, const std::string& content) {
  {
    std::ofstream out(path + ".tmp", std::ios::binary);
    out << content;
  }
  std::rename((path + ".tmp").c_str(), path.c_str());
}

int Helper(const std::string& pidFile, const std::string& mode, const std::string& text) {
  WriteFileAtomically(pidFile, std::to_string(::getpid()));
  if (mode == "exit") return 0;
  if (mode == "ready") {
    Write("Starting the helper\n");
    ::usleep(20000);
    Write(text.substr(0, text.size() / 2));
    ::usleep(60000);
    Write(text.substr(text.size() / 2) + "\n");
  } else if (mode == "ready-now") {
    Write(text + "\n");
  } else if (mode == "chatty") {
    Write(text + "\n");
    std::string line(1023, 'x');
    line += '\n';
    for (int i = 0; i < 1024; ++i) Write(line);
    WriteFileAtomically(pidFile + ".done", "1");
  } else if (mode == "bind") {
    Write("Starting the helper\njava.net.BindException: Address already in use: JVM_Bind\r\n\tat somewhere\n");
  } else if (mode == "never") {
    for (;;) {
      Write("still starting\nhalf a line");
      ::usleep(50000);
    }
  }
  WaitToBeStopped();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--helper" && argc > 3) return Helper(argv[2], argv[3], argc > 4 ? argv[4] : "");
  if (first == "--sleep") WaitToBeStopped();
  std::ostringstream record;
  record << ::getpid() << "\n";
  for (int i = 1; i < argc; ++i) record << argv[i] << "\n";
  const char* root = std::getenv("XQEL_INSTALLATION");
  WriteFileAtomically(std::string(root ? root : ".") + "/browser-record.txt", record.str());
  return 0;
}
