// The framework's registry of running requests and its per-thread progress
// counters. A front end registers each request's thread (and gets the
// request's server object from it), records numbered states while it works,
// and removes the thread at the end; the registry counts what was delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TxQELServerObject;

using TxQELServerObjectFactory = std::function<std::unique_ptr<TxQELServerObject>()>;

// The calling thread's id as the registry and the counters name it.
std::uint64_t xQELCurrentThreadId();

// Gives the calling thread's freed allocator pages back to the system, those
// its allocator has kept unused for longer than it keeps them for reuse (the
// program keeps them a second). A thread that has waited over a second on a
// slow or idle client calls it, so it does not hold a page run's memory while
// it waits. Costs nothing measurable when there is nothing to give back.
void xQELReleaseThreadMemory();
// How long a thread waits before it gives its memory back.
inline constexpr int kxQELReleaseThreadMemoryAfterMs = 1100;

// Registers the calling thread's request and makes its server object through
// the factory. False when as many requests run as the limit allows (the
// server is busy); then no server object is made.
bool xQELThreads_AddThread(std::unique_ptr<TxQELServerObject>& serverObject, const TxQELServerObjectFactory& factory,
                           const std::string& sessionId);
// Ends the calling thread's registration. A request that was not countable
// (a control request) is left out of the request counts.
void xQELThreads_RemoveThread(bool delivered, bool countable, std::int64_t startMs, std::int64_t endMs,
                              std::int64_t transformMs, const std::string& receiver, const std::string& summary);
// Marks the calling thread's request (1: it has read its parameters).
void xQELThreads_SetBitMask(int mask);
// Requests registered now.
int xQELThreads_GetActualNo();
// Traces one line per registered request (receiver, summary, running time).
void xQELThreads_TraceRequests();
// At most this many requests at once; 0 (the default) sets no limit.
void xQELThreads_MaxRequests_Set(int max);

struct TxQELThreadsStatistics {
  std::int64_t Requests = 0;      // countable requests ended
  std::int64_t Delivered = 0;     // of those, answered
  std::int64_t NotCountable = 0;  // control requests ended
  std::int64_t Busy = 0;          // refused as busy
  std::int64_t TransformMs = 0;   // time spent rendering answers
};
TxQELThreadsStatistics xQELThreads_Statistics();
void xQELThreads_ResetStatistics();

// ---- counters of one thread's request -----------------------------------------
void xQELThreadCounters_Start(std::uint64_t threadId, const std::string& name);
void xQELThreadCounters_AddState(std::uint64_t threadId, int state);
// Keeps "name=value" pairs of the user's input for failure reports: a secret's
// value hidden, a long value by its first 256 characters and "...", of many
// pairs those within the first 16 KiB and "&...".
void xQELThreadCounters_AddInfo(std::uint64_t threadId, const std::vector<std::string>& names,
                                const std::vector<std::string_view>& values);
// The states recorded so far, joined by ",".
std::string xQELThreadCounters_GetExecutedStates(std::uint64_t threadId);
std::string xQELThreadCounters_GetInfo(std::uint64_t threadId);
int xQELThreadCounters_LastState(std::uint64_t threadId);
// Ends the counting; when no state at or after checkState was recorded the
// request ended early, and a failure line says where.
void xQELThreadCounters_Stop_AndCheck(std::uint64_t threadId, int checkState);
