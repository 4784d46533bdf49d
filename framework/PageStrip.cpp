/*
 * Holds two process-wide writer functions, for the page strip and for template texts, and runs
 * them over an answer document. The pointers are atomic, so setting and running may happen on
 * different threads. A std::exception from a writer is traced and goes no further.
 */
#include "framework/PageStrip.h"

#include <atomic>
#include <exception>
#include <string>

#include "framework/Trace.h"

namespace {
std::atomic<TxQELPageStripWriter> g_writer{nullptr};
std::atomic<TxQELTemplateTextsWriter> g_textsWriter{nullptr};
}

void xQELSetPageStripWriter(TxQELPageStripWriter writer) { g_writer.store(writer); }

void xQELWritePageStrip(const TxQELAdminContext& ctx, const TxQELApplicationConnection& request, _xmlDoc* answer) {
  // Loaded once, so a concurrent set cannot change the pointer between test and call.
  TxQELPageStripWriter writer = g_writer.load();
  if (!writer || !answer) return;
  try {
    writer(ctx, request, answer);
  } catch (const std::exception& e) {
    xQELDS(std::string("page strip: ") + e.what(), 3);
  }
}

void xQELSetTemplateTextsWriter(TxQELTemplateTextsWriter writer) { g_textsWriter.store(writer); }

void xQELWriteTemplateTexts(const TxQELApplicationConnection& request, _xmlDoc* answer,
                            const std::vector<std::string>& keys) {
  TxQELTemplateTextsWriter writer = g_textsWriter.load();
  if (!writer || !answer || keys.empty()) return;
  try {
    writer(request, answer, keys);
  } catch (const std::exception& e) {
    xQELDS(std::string("page texts: ") + e.what(), 3);
  }
}
