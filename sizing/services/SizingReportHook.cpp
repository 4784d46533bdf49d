/*
 * Holds one process-wide writer in an atomic, null until installed, so callers must test it first.
 */
#include "sizing/services/SizingReportHook.h"

#include <atomic>

namespace xqel::sizing {

namespace {
std::atomic<TSizingReportWriter> g_writer{nullptr};
}  // namespace

void SetSizingReportWriter(TSizingReportWriter writer) { g_writer.store(writer); }
TSizingReportWriter GetSizingReportWriter() { return g_writer.load(); }

}  // namespace xqel::sizing
