// What a page tells the user of a change that failed and kept nothing: a text
// key (group "PROGRAM") for a full disk of the user folder, and one for any
// other failure of the write.
#pragma once

#include <exception>

struct TxQELError;

namespace QEL3Utils {

inline constexpr const char* kSaveFailedDiskFull = "~ErrorDiskFull";
inline constexpr const char* kSaveFailedNotSaved = "~ErrorNotSaved";

// The key for a write's exception, here or in a service called.
const char* SaveFailureKey(const std::exception& e);
// The key for the error a called service answered.
const char* SaveFailureKey(const TxQELError& error);
// The key for the error code of a profile write (0: none, nullptr).
const char* ProfileSaveFailureKey(int errorCode);

}  // namespace QEL3Utils
