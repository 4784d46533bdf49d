// An extension library that lacks HttpExtensionProc.
#include <cstdint>

#include "server/http/ISAPIExtension.h"

extern "C" __attribute__((visibility("default"))) std::int32_t GetExtensionVersion(TxQELExtensionVersion*) {
  return 1;
}
