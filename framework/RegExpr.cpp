/*
 * Wraps PCRE2: a pattern is compiled once in the constructor, and Find then runs it against one
 * subject after another with the same match data and limit. Syntax errors surface at construction
 * and exhausted limits in Find, each as its own exception.
 */
#include "framework/RegExpr.h"

// Must stand before the include: it maps the generic pcre2_ names to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>

namespace xqel {

// Owns the three PCRE2 objects. Each is tested before it is freed because construction may stop
// after any of them.
struct TxQELRegExpr::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_data* match = nullptr;
  pcre2_match_context* context = nullptr;
  ~Compiled() {
    if (context) pcre2_match_context_free(context);
    if (match) pcre2_match_data_free(match);
    if (code) pcre2_code_free(code);
  }
};

TxQELRegExpr::TxQELRegExpr(std::string_view pattern) : TxQELRegExpr(pattern, Options{}) {}

TxQELRegExpr::TxQELRegExpr(std::string_view pattern, Options options) : compiled_(std::make_unique<Compiled>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  std::uint32_t flags = (options.utf ? PCRE2_UTF : 0u) | (options.caseless ? PCRE2_CASELESS : 0u);
  compiled_->code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset, nullptr);
  // Throwing here leaks nothing, as compiled_ is already built and frees what it holds.
  if (!compiled_->code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw ERegExprSyntax(std::string(reinterpret_cast<const char*>(message)) + " at offset " +
                         std::to_string(offset) + " of \"" + std::string(pattern) + "\"");
  }
  compiled_->match = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
  compiled_->context = pcre2_match_context_create(nullptr);
  if (!compiled_->match || !compiled_->context) throw std::bad_alloc();
  pcre2_set_match_limit(compiled_->context, options.matchLimit);
}

// Defaulted here because unique_ptr needs the complete Compiled to delete it.
TxQELRegExpr::~TxQELRegExpr() = default;
TxQELRegExpr::TxQELRegExpr(TxQELRegExpr&&) noexcept = default;
TxQELRegExpr& TxQELRegExpr::operator=(TxQELRegExpr&&) noexcept = default;

bool TxQELRegExpr::Find(std::string_view subject) {
  int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                       compiled_->match, compiled_->context);
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
    throw ERegExprLimit("The regular expression needs too much work to decide on this text.");
  // No match, and a subject that is no valid UTF-8, both count as not found.
  return rc >= 0;
}

// Compiles the pattern on every call; a loop over many subjects should keep one TxQELRegExpr
// instead.
bool ExecRegExpr(std::string_view pattern, std::string_view subject) { return TxQELRegExpr(pattern).Find(subject); }

}  // namespace xqel
