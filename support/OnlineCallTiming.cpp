/*
 * Builds one trace line per online call, for success or failure, and writes nothing when the
 * runtime is offline. Failure lines carry the exception's class and message. Exceptions raised
 * while building or tracing a line are swallowed, so logging never disturbs the caller.
 */
#include "support/OnlineCallTiming.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "framework/RuntimeMode.h"
#include "framework/Trace.h"
#include "support/TextHelpers.h"

namespace {

// The exception's class name without its namespaces ("runtime_error").
std::string ClassName(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  // __cxa_demangle returns a malloc'ed buffer, hence std::free as the deleter; if it fails, the
  // mangled name is used.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  std::size_t colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

std::string ErrorText(const std::exception* error) {
  if (!error) return "ERR";
  try {
    // what() may span several lines, so breaks become blanks to keep the entry on one line.
    return LineBreaksToBlanks("ERR[" + ClassName(*error) + " " + error->what() + "]");
  } catch (...) {
    return "ERR";
  }
}

}  // namespace

void LogWebServiceOK(std::string_view callerName, std::string_view callName, long long milliseconds) {
  try {
    if (xQELRuntimeModusIsOffline()) return;
    xQELDS(std::string(callerName) + ": WebSvc [" + std::string(callName) + "] OK " + std::to_string(milliseconds) +
           " ms");
  } catch (...) {
  }
}

void LogWebServiceError(std::string_view callerName, std::string_view callName, long long milliseconds,
                        const std::exception* error) {
  try {
    if (xQELRuntimeModusIsOffline()) return;
    xQELDS(std::string(callerName) + ": WebSvc [" + std::string(callName) + "] " + ErrorText(error) + " " +
           std::to_string(milliseconds) + " ms");
  } catch (...) {
  }
}
