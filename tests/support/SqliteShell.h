// The sqlite3 program as another process writing a database: its own
// connection, kept open between commands until the shell is closed (so a WAL
// it writes is not checkpointed meanwhile).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

extern char** environ;

namespace xqel::test {

class SqliteShell {
 public:
  explicit SqliteShell(const std::string& database) {
    int in[2], out[2];
    // Not handed to other children (a server started meanwhile would keep
    // the program's input open, and it would never end).
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for sqlite3");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string program = "sqlite3", batch = "-batch", bail = "-bail", file = database;
    char* argv[] = {program.data(), batch.data(), bail.data(), file.data(), nullptr};
    const int rc = posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toShell_ = in[1];
    fromShell_ = out[0];
    if (rc != 0) {
      Close();
      throw std::runtime_error("cannot start the sqlite3 program");
    }
  }
  ~SqliteShell() { Close(); }
  SqliteShell(const SqliteShell&) = delete;
  SqliteShell& operator=(const SqliteShell&) = delete;

  // Runs statements (or one dot command) and waits until the program has done them; answers what
  // it printed. Throws with what it said when it failed (it ends then).
  std::string Run(const std::string& sql) {
    // A dot command of the program takes no ";".
    const std::string text = sql + (sql.rfind('.', 0) == 0 ? "" : ";") + "\n.print --done--\n";
    for (std::size_t sent = 0; sent < text.size();) {
      const ssize_t n = ::write(toShell_, text.data() + sent, text.size() - sent);
      if (n <= 0) throw std::runtime_error("sqlite3 has gone: " + said_);
      sent += static_cast<std::size_t>(n);
    }
    said_.clear();
    for (;;) {
      const std::size_t done = said_.find("--done--\n");
      if (done != std::string::npos) return said_.substr(0, done);
      pollfd p{fromShell_, POLLIN, 0};
      if (::poll(&p, 1, 15000) <= 0) throw std::runtime_error("sqlite3 did not answer: " + said_);
      char buffer[4096];
      const ssize_t n = ::read(fromShell_, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("sqlite3 has gone: " + said_);
      said_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Ends the program (its connection closes, as at the end of a one-off run).
  void Close() {
    if (toShell_ >= 0) ::close(toShell_);
    toShell_ = -1;
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (fromShell_ >= 0) ::close(fromShell_);
    fromShell_ = -1;
  }

  // One run of the program: starts, runs the statements, ends.
  static std::string Once(const std::string& database, const std::string& sql) {
    SqliteShell shell(database);
    return shell.Run(sql);
  }

 private:
  pid_t pid_ = -1;
  int toShell_ = -1;
  int fromShell_ = -1;
  std::string said_;
};

}  // namespace xqel::test
