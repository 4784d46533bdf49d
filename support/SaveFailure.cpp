/*
 * Maps a failed write to one of two text keys, disk full or not saved for everything else, whether
 * it arrives as an exception, a service's error or a profile error code.
 */
#include "support/SaveFailure.h"

#include "framework/Administration.h"
#include "framework/ApplicationConnection.h"
#include "framework/Document.h"
#include "framework/Service.h"

namespace QEL3Utils {

const char* SaveFailureKey(const std::exception& e) {
  return xQELIsDiskFull(e) ? kSaveFailedDiskFull : kSaveFailedNotSaved;
}

const char* SaveFailureKey(const TxQELError& error) {
  return error.Code == xqel::kErrDiskFull ? kSaveFailedDiskFull : kSaveFailedNotSaved;
}

const char* ProfileSaveFailureKey(int errorCode) {
  if (errorCode == 0) return nullptr;
  return errorCode == kxQELErrCodeDiskFull ? kSaveFailedDiskFull : kSaveFailedNotSaved;
}

}  // namespace QEL3Utils
