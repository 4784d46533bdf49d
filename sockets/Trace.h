// Trace output of the socket emulation layer: one level chooses the amount;
// lines go to the debugger channel (standard error here), a common file
// and/or one file per thread, serialized across processes by the trace lock.
// No line carries the data of a send or receive, only its length.
#pragma once

#include <string>
#include <string_view>

#include "sockets/Config.h"

namespace xqel::sockets {

// Sets up the trace from the settings (after they are read).
void TraceInit(const Ws2Config& config, const std::string& programName, const std::string& moduleName);
// The level in force (0 while an on-demand file is missing).
int TraceLevel();
inline bool TraceOn(int level) { return TraceLevel() >= level; }
// "[ pid: tid,program,module] ".
std::string TracePrefix();
// Writes one entry (prefix added here).
void TraceWrite(std::string_view message);
// In the child of a fork: the trace's locks as no thread holds them.
void TraceAfterFork();
// The lock is given up when the process ends.
void TraceShutdown();

// Texts used in the call lines.
std::string AddressText(const void* sockaddrPtr, unsigned length);
std::string HexHandle(unsigned long long value);
// "af_inet sock_stream ipproto_tcp"; empty for "0 0 0" and "-1 -1 -1".
std::string SocketNamesText(int family, int type, int protocol);
// The value, a space and the names of the flags set ("2 MSG_PEEK ").
std::string SendFlagsText(int flags);
std::string ReceiveFlagsText(int flags);

}  // namespace xqel::sockets
