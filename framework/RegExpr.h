// Regular expressions in Perl syntax (PCRE2) with a cap on the work one match
// may do: a pattern from a rule table or a query cannot make a match run for
// long, it fails with ERegExprLimit instead.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace xqel {

// A pattern the engine rejects; the text is the engine's message.
class ERegExprSyntax : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A match that would take more than the pattern's match limit.
class ERegExprLimit : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TxQELRegExpr {
 public:
  // Backtracking steps a single match may take by default. Patterns such as
  // ".*a.*a.*a.*b" backtrack polynomially in the subject's length; no sensible
  // pattern needs a fraction of this on the texts we match.
  static constexpr std::uint32_t kDefaultMatchLimit = 100000;

  struct Options {
    bool caseless = false;
    // UTF-8 pattern and subjects; a subject that is no valid UTF-8 never matches.
    bool utf = true;
    std::uint32_t matchLimit = kDefaultMatchLimit;
  };

  // Throws ERegExprSyntax when the pattern does not compile.
  explicit TxQELRegExpr(std::string_view pattern);
  TxQELRegExpr(std::string_view pattern, Options options);
  ~TxQELRegExpr();
  TxQELRegExpr(TxQELRegExpr&&) noexcept;
  TxQELRegExpr& operator=(TxQELRegExpr&&) noexcept;

  // True when the pattern matches somewhere in subject (not anchored unless
  // the pattern says so). Throws ERegExprLimit when the match limit is hit.
  // One object matches on one thread at a time.
  bool Find(std::string_view subject);

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

// The framework's one-shot search: pattern found in subject.
bool ExecRegExpr(std::string_view pattern, std::string_view subject);

}  // namespace xqel
