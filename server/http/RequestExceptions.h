// Exceptions of the request path, mapped to an error page or a redirect in
// one place (MapException). Each carries its message text only.
#pragma once

#include <stdexcept>
#include <string>

#define XQEL_REQUEST_EXCEPTION(Name)                                  \
  class Name : public std::runtime_error {                            \
   public:                                                            \
    explicit Name(const std::string& message) : std::runtime_error(message) {} \
  };

XQEL_REQUEST_EXCEPTION(E302Exception)            // message: the redirect target
XQEL_REQUEST_EXCEPTION(E403Exception)            // message: the requested document
XQEL_REQUEST_EXCEPTION(E404Exception)            // message: the requested document
XQEL_REQUEST_EXCEPTION(ECOMException)            // creating a page's object failed
XQEL_REQUEST_EXCEPTION(ECOMConnectException)     // connecting to it failed
XQEL_REQUEST_EXCEPTION(ECOMObjectCallException)  // calling one of its methods failed
XQEL_REQUEST_EXCEPTION(ESharedMemException)      // opening the raw-bytes response block failed
XQEL_REQUEST_EXCEPTION(EServerStoppingException) // the server stops: the request is not run
XQEL_REQUEST_EXCEPTION(EFileUnreadableException) // message: the requested document, there but not readable

#undef XQEL_REQUEST_EXCEPTION
