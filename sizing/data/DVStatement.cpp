/*
 * Turns a condition given as text into SQL that can stand in a WHERE clause, letting through only
 * a small grammar. ConditionParser looks one token ahead and descends from OR through AND to
 * single comparisons, writing its output while it reads. Column names must be in the set the
 * caller passes, and literals go out through TSqlText::Value as typed values instead of being
 * pasted into the text. Input outside the grammar throws ExQELError 400, so no partial condition
 * is returned.
 */
#include "sizing/data/DVStatement.h"

#include <cctype>

#include "framework/Service.h"
#include "framework/Text.h"

namespace xqel::sizing {

// Tries a whole number first, then a floating-point one: 12 becomes an integer, 12.5 a double.
// Blank or non-numeric text gives an empty Variant, not an error.
Variant NumberValue(std::string_view text) {
  std::string t = Trim(text);
  if (t.empty()) return {};
  if (auto i = StrToInt(t)) return Variant(*i);
  double d = 0;
  if (xQELTryStrToExtendedS(t, d)) return Variant(d);
  return {};
}

TSqlText& TSqlText::Number(std::string_view text) { return Value(NumberValue(text)); }

namespace {

// Words such as AND, IN and NULL have no kind of their own; they arrive as Ident and are told
// apart by Keyword.
enum class Tok { End, Ident, String, Number, Op, LParen, RParen, Comma };

struct Token {
  Tok kind = Tok::End;
  std::string text;
};

// tok_ holds the token being decided on and pos_ stands just behind it. The text and the column
// set are referred to, not copied, so both must outlive the parser.
class ConditionParser {
 public:
  ConditionParser(std::string_view text, const std::set<std::string, std::less<>>& columns)
      : text_(text), columns_(columns) {
    Advance();
  }

  TSqlText Parse() {
    TSqlText out;
    if (tok_.kind == Tok::End) return out;
    Expr(out);
    // A complete expression must use up the text: TYPE_ = 1 ) is refused for its last token.
    if (tok_.kind != Tok::End) Fail();
    return out;
  }

 private:
  [[noreturn]] void Fail() const {
    throw ExQELError(400, "Condition not accepted: " + std::string(text_));
  }

  bool Keyword(std::string_view word) const { return tok_.kind == Tok::Ident && IEquals(tok_.text, word); }

  void Expr(TSqlText& out) {
    // Term takes up a whole AND chain first, so a OR b AND c groups as a OR (b AND c), which is
    // also how SQL reads the output.
    Term(out);
    while (Keyword("OR")) {
      Advance();
      out << " OR ";
      Term(out);
    }
  }
  void Term(TSqlText& out) {
    Factor(out);
    while (Keyword("AND")) {
      Advance();
      out << " AND ";
      Factor(out);
    }
  }
  void Factor(TSqlText& out) {
    // Limits the recursion through NOT and parentheses, the comparison itself included: 63
    // parentheses around one comparison pass, 64 are refused. The count drops again on the way
    // out, so long AND or OR chains do not use it up.
    if (++depth_ > 64) Fail();
    if (Keyword("NOT")) {
      Advance();
      out << "NOT ";
      Factor(out);
    } else if (tok_.kind == Tok::LParen) {
      Advance();
      out << "(";
      Expr(out);
      if (tok_.kind != Tok::RParen) Fail();
      Advance();
      out << ")";
    } else {
      Comparison(out);
    }
    --depth_;
  }
  void Comparison(TSqlText& out) {
    if (tok_.kind != Tok::Ident) Fail();
    std::string column = AsciiUpper(tok_.text);
    // The lookup uses the upper-case form, so type_ is accepted and written as TYPE_.
    if (!columns_.count(column)) Fail();
    Advance();
    out << column;
    if (Keyword("IN")) {
      Advance();
      if (tok_.kind != Tok::LParen) Fail();
      Advance();
      out << " IN (";
      // Needs at least one literal, and another after each comma, so IN () and IN (1,) fail in
      // Literal.
      for (bool first = true;; first = false) {
        if (!first) out << ", ";
        Literal(out);
        if (tok_.kind == Tok::Comma) {
          Advance();
          continue;
        }
        break;
      }
      if (tok_.kind != Tok::RParen) Fail();
      Advance();
      out << ")";
    } else if (Keyword("LIKE")) {
      Advance();
      out << " LIKE ";
      Literal(out);
    } else if (Keyword("IS")) {
      Advance();
      out << " IS ";
      if (Keyword("NOT")) {
        Advance();
        out << "NOT ";
      }
      if (!Keyword("NULL")) Fail();
      Advance();
      out << "NULL";
    } else if (tok_.kind == Tok::Op) {
      out << (tok_.text == "!=" ? std::string("<>") : tok_.text);
      Advance();
      Literal(out);
    } else {
      Fail();
    }
  }
  void Literal(TSqlText& out) {
    if (tok_.kind == Tok::String) out.Value(Variant(tok_.text));
    else if (tok_.kind == Tok::Number) out.Value(NumberValue(tok_.text));
    else Fail();
    // Only now may the token go, since Advance overwrites tok_.
    Advance();
  }

  void Advance() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    tok_ = Token{};
    if (pos_ >= text_.size()) return;
    char c = text_[pos_];
    auto isIdent = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t b = pos_;
      while (pos_ < text_.size() && isIdent(text_[pos_])) ++pos_;
      tok_ = {Tok::Ident, std::string(text_.substr(b, pos_ - b))};
    } else if (std::isdigit(static_cast<unsigned char>(c)) || ((c == '-' || c == '.') && pos_ + 1 < text_.size() &&
                                                             std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      // Takes the first character unseen by the loop, which would stop at a minus. So -5 and .5
      // are numbers, while -.5 is refused.
      std::size_t b = pos_++;
      while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
        ++pos_;
      tok_ = {Tok::Number, std::string(text_.substr(b, pos_ - b))};
    } else if (c == '\'') {
      std::string s;
      ++pos_;
      for (;;) {
        if (pos_ >= text_.size()) Fail();
        if (text_[pos_] == '\'') {
          // Two quotes in a row stand for one: 'a''b' gives a'b. Text that ends before the closing
          // quote is refused.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            s += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        s += text_[pos_++];
      }
      tok_ = {Tok::String, s};
    } else if (c == '(') {
      ++pos_;
      tok_.kind = Tok::LParen;
    } else if (c == ')') {
      ++pos_;
      tok_.kind = Tok::RParen;
    } else if (c == ',') {
      ++pos_;
      tok_.kind = Tok::Comma;
    } else {
      // Two-character operators come first; otherwise <= would be read as < and the = left over
      // would be refused as a literal.
      for (std::string_view op : {"<>", "!=", ">=", "<=", "=", "<", ">"})
        if (text_.substr(pos_, op.size()) == op) {
          pos_ += op.size();
          tok_ = {Tok::Op, std::string(op)};
          return;
        }
      Fail();
    }
  }

  std::string_view text_;
  const std::set<std::string, std::less<>>& columns_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  Token tok_;
};

}  // namespace

// The names in columns must be in upper case, because the parser looks them up in that form.
TSqlText ConditionFromText(std::string_view text, const std::set<std::string, std::less<>>& columns) {
  return ConditionParser(text, columns).Parse();
}

const std::set<std::string, std::less<>>& DriveConditionColumns() {
  static const std::set<std::string, std::less<>> columns = {
      "PARTNO_",    "TYPE_",    "FAMILY_",   "DZ_",          "SCLASSCYL_", "STROKE_", "DS_",
      "ACTION_",    "STROKEMIN_", "STROKEMAX_", "PMAX_",     "PNEUCONNECTION_", "MINCFACTO_", "ENDQQR_",
      "EASY_",      "NONROTATION_", "PISTONNUM_", "TREENODE_", "RODLESS_", "GUIDE_", "POSTFIX_"};
  return columns;
}

}  // namespace xqel::sizing
