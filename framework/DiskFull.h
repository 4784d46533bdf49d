// A database write the disk (or the database's size limit) had no room for.
#pragma once

#include "framework/Data.h"

namespace xqel {

// Nothing of the write was stored. Its text is the user's message (in the
// server's language), never the database's words.
class DiskFullError : public SqlError {
 public:
  DiskFullError();
  static constexpr const char* kMessageKey = "MSG_DISKFULL";
  static constexpr const char* kEnglish =
      "The disk of the user folder is full: nothing was saved. Please free some space and try again.";
};

// The message of a full disk in a request's language.
std::string DiskFullMessage(const std::string& language);

}  // namespace xqel
