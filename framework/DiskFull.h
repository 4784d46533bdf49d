// A write the disk (or a size limit) had no room for: of a database or of a
// file of the user folder.
#pragma once

#include <string>

#include "framework/Data.h"

namespace xqel {

// Nothing of the write was stored. Its text is the user's message (in the
// request's language), never the database's or the system's words.
class DiskFullError : public SqlError {
 public:
  DiskFullError();
  static constexpr const char* kMessageKey = "MSG_DISKFULL";
  static constexpr const char* kEnglish =
      "The disk of the user folder is full: nothing was saved. Please free some space and try again.";
};

// The message of a full disk in a language (empty: the request's).
std::string DiskFullMessage(const std::string& language);

// Whether a system error code means there was no room for a write: the disk
// or the user's quota is full, or the file is larger than this process may
// write.
bool IsNoRoomError(int errorNumber);

}  // namespace xqel
