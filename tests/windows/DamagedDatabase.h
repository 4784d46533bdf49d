// Another program's damage to a database under an open window: text written
// over the file, or one of its tables dropped through a connection of its
// own; and the sound file put back in its place afterwards. The warnings the
// windows say it with.
#pragma once

#include <sqlite3.h>

#include <QDialog>
#include <QMessageBox>
#include <filesystem>
#include <functional>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/Data.h"
#include "windows/gridui/GridWindowFactory.h"

namespace xqel::test {

enum class EDamage { Garbage, TableDropped };

inline const char* DamageName(EDamage d) { return d == EDamage::Garbage ? "garbage" : "a table dropped"; }

class TDamagedDatabase {
 public:
  // Keeps a sound copy of the file (its committed state, the WAL's too).
  explicit TDamagedDatabase(std::string file) : file_(std::move(file)), sound_(file_ + ".sound") {
    std::filesystem::remove(sound_);
    Exec("VACUUM INTO '" + sound_ + "'");
  }
  ~TDamagedDatabase() {
    std::error_code ec;
    std::filesystem::remove(sound_, ec);
  }
  TDamagedDatabase(const TDamagedDatabase&) = delete;
  TDamagedDatabase& operator=(const TDamagedDatabase&) = delete;

  void Damage(EDamage d, const std::string& table) {
    if (d == EDamage::TableDropped) {
      Exec("DROP TABLE " + table);
      return;
    }
    std::ofstream(file_ + ".new") << "no database at all\n";
    std::filesystem::rename(file_ + ".new", file_);
  }
  // The sound file in place again, as a user puts a backup back.
  void PutBack() {
    xqel::DisconnectThread();
    xqel::DatabasePoolClear();
    std::error_code ec;
    for (const char* side : {"-wal", "-shm", "-journal"}) std::filesystem::remove(file_ + side, ec);
    std::filesystem::copy_file(sound_, file_ + ".new", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(file_ + ".new", file_);
  }
  const std::string& File() const { return file_; }

 private:
  // Through a connection of another program's own.
  void Exec(const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      throw std::runtime_error("cannot open " + file_);
    }
    sqlite3_busy_timeout(db, 2000);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + text);
  }

  std::string file_, sound_;
};

// The warnings the windows show (each closed at once), their texts in order;
// shown, when given, sees each warning's window first.
class TWarningsSaid {
 public:
  explicit TWarningsSaid(std::function<void(QDialog* window)> shown = {}) {
    windows::SetSmallWindowShownHook([this, shown = std::move(shown)](const std::string& kind, void* window) {
      auto* dialog = static_cast<QDialog*>(window);
      if (kind == "warning") {
        Texts.push_back(static_cast<QMessageBox*>(dialog)->text().toStdString());
        if (shown) shown(dialog);
      }
      windows::CloseSmallWindow(window);
    });
  }
  ~TWarningsSaid() { windows::SetSmallWindowShownHook({}); }
  TWarningsSaid(const TWarningsSaid&) = delete;
  TWarningsSaid& operator=(const TWarningsSaid&) = delete;
  std::vector<std::string> Texts;
};

}  // namespace xqel::test
