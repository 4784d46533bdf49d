// The interface between the server and an ISAPI extension library (a shared
// object of the installation): the extension control block handed to
// HttpExtensionProc, its callbacks, the server-support request codes and the
// structures they take. Plain C layout with fixed-width types, so an
// extension can be written in C against this header alone.
#pragma once

#include <cerrno>
#include <cstdint>

extern "C" {

typedef void* XQEL_HCONN;

// The version an extension reports.
struct TxQELExtensionVersion {
  std::uint32_t dwExtensionVersion;
  char lpszExtensionDesc[256];
};

struct TxQELExtensionControlBlock {
  std::uint32_t cbSize;       // the size of this structure
  std::uint32_t dwVersion;    // major in the high word: 2.0
  XQEL_HCONN ConnID;          // the server's handle of this call
  std::uint32_t dwHttpStatusCode;
  char lpszLogData[80];
  char* lpszMethod;
  char* lpszQueryString;
  char* lpszPathInfo;
  char* lpszPathTranslated;
  std::uint32_t cbTotalBytes;  // length of the request body
  std::uint32_t cbAvailable;   // bytes of it in lpbData; ReadClient gives the rest
  std::uint8_t* lpbData;
  char* lpszContentType;
  // Each answers 1 for success, 0 for failure (errno tells why).
  std::int32_t (*GetServerVariable)(XQEL_HCONN conn, const char* name, void* buffer, std::uint32_t* size);
  std::int32_t (*WriteClient)(XQEL_HCONN conn, const void* buffer, std::uint32_t* size, std::uint32_t reserved);
  std::int32_t (*ReadClient)(XQEL_HCONN conn, void* buffer, std::uint32_t* size);
  std::int32_t (*ServerSupportFunction)(XQEL_HCONN conn, std::uint32_t request, void* buffer, std::uint32_t* size,
                                        std::uint32_t* dataType);
};

// ServerSupportFunction codes.
enum : std::uint32_t {
  XQEL_HSE_REQ_SEND_URL_REDIRECT_RESP = 1,
  XQEL_HSE_REQ_SEND_URL = 2,
  XQEL_HSE_REQ_SEND_RESPONSE_HEADER = 3,
  XQEL_HSE_REQ_DONE_WITH_SESSION = 4,
  XQEL_HSE_REQ_MAP_URL_TO_PATH = 1001,
  XQEL_HSE_APPEND_LOG_PARAMETER = 1003,
  XQEL_HSE_REQ_TRANSMIT_FILE = 1006,
  XQEL_HSE_REQ_REFRESH_ISAPI_ACL = 1007,
  XQEL_HSE_REQ_IS_KEEP_CONN = 1008,
  XQEL_HSE_REQ_MAP_URL_TO_PATH_EX = 1012,
  XQEL_HSE_REQ_CLOSE_CONNECTION = 1014,
  XQEL_HSE_REQ_SEND_RESPONSE_HEADER_EX = 1016,
  XQEL_HSE_REQ_SET_SESSION_CONTENT = 1020,
};

// HttpExtensionProc results.
enum : std::uint32_t {
  XQEL_HSE_STATUS_SUCCESS = 1,
  XQEL_HSE_STATUS_SUCCESS_AND_KEEP_CONN = 2,
  XQEL_HSE_STATUS_PENDING = 3,
  XQEL_HSE_STATUS_ERROR = 4,
};

// A buffer too small for a value: the call fails with this errno and the
// size tells the length needed.
#define XQEL_ERROR_INSUFFICIENT_BUFFER ENOBUFS

struct TxQELSendHeaderExInfo {
  const char* pszStatus;
  const char* pszHeader;
  std::uint32_t cchStatus;
  std::uint32_t cchHeader;
  std::int32_t fKeepConn;
};

struct TxQELUrlMapExInfo {
  char lpszPath[260];
  std::uint32_t dwFlags;
  std::uint32_t cchMatchingPath;
  std::uint32_t cchMatchingURL;
  std::uint32_t dwReserved1;
  std::uint32_t dwReserved2;
};

// Transmit file: the open file's descriptor and the bytes to send (0: all).
struct TxQELTransmitFileInfo {
  void* pfnHseIO;
  void* pContext;
  std::int32_t hFile;
  const char* pszStatusCode;
  std::uint32_t BytesToWrite;
  std::uint32_t Offset;
  const void* pHead;
  std::uint32_t HeadLength;
  const void* pTail;
  std::uint32_t TailLength;
  std::uint32_t dwFlags;
};

// The entry points an extension exports.
typedef std::int32_t (*TxQELGetExtensionVersion)(TxQELExtensionVersion* version);
typedef std::uint32_t (*TxQELHttpExtensionProc)(TxQELExtensionControlBlock* ecb);
typedef std::int32_t (*TxQELTerminateExtension)(std::uint32_t flags);

}  // extern "C"
