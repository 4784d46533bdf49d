// The fixture of the tests of a maker's catalogue: the real server program on
// a copy of the sample installation, with the steps docs/maker.md names (a
// statement on a database, a new file renamed into place) and one session.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "framework/Text.h"
#include "tests/server/HttpTestClient.h"
#include "tests/server/ServerFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {

// Runs statements on a database file; false when one fails.
inline bool Exec(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// The head of a PNG picture of the given size: what the size is read from.
inline std::string PngHead(unsigned width, unsigned height) {
  std::string s = "\x89PNG\r\n\x1a\n";
  s += std::string("\0\0\0\x0dIHDR", 8);
  for (unsigned v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
  s += std::string("\x08\x02\0\0\0", 5);
  s += std::string(4, '\0');
  return s;
}

class MakerCatalogue : public ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    if (!CopySampleInstallation(installation_)) GTEST_SKIP() << "XQEL_SAMPLE_DIR is not set";
    port_ = FreePort();
  }
  void TearDown() override {
    if (server_ && server_->Running()) {
      server_->Signal(SIGTERM);
      WaitServing(*server_);
    }
    ServerFixture::TearDown();
  }
  void StartServer() {
    server_ = Start({XQEL_SERVER_PROGRAM, "/P:" + std::to_string(port_)}, "server.log");
    for (int i = 0; i < 3000 && HttpRequest(port_, "GET", "/xQEL/?xQELHeartBeat=1").status != 200; ++i) usleep(20000);
  }
  HttpReply Get(const std::string& query) {
    return HttpRequest(port_, "GET", "/xQEL/xQEL.asp?" + query, {"Cookie: " + cookie_}, {}, 60000);
  }
  // A guest's first page and its session. Waited for as long as the other
  // pages: the first page of a server or of a kernel put in place reads
  // everything anew, and a busy machine takes its time; a session given up
  // on would leave the old cookie (or none), and the next pages would be
  // another session's.
  void NewSession() {
    HttpReply r = HttpRequest(port_, "GET", "/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=ENGB", {}, {}, 60000);
    EXPECT_NE(r.status, 0) << "no answer to a new session's first page";
    for (const auto& [name, value] : r.headers)
      if (xqel::IEquals(name, "Set-Cookie") && value.rfind("xQELSessionID=", 0) == 0)
        cookie_ = value.substr(0, value.find(';'));
  }
  std::string Catalogue() const { return installation_.Path("data/tables/ado/QEL3Run.sqlite"); }
  // A new file built beside the old one and renamed into place, as the docs say.
  void Replace(const std::string& file, const std::string& sql) {
    const std::string fresh = file + ".new";
    std::filesystem::copy_file(file, fresh, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(Exec(fresh, sql));
    std::filesystem::rename(fresh, file);
  }
  static bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  int port_ = 0;
  std::string cookie_;
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace xqel::test
