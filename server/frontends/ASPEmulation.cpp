/*
 * Serves a page by acting out a small part of classic ASP, without a script engine. ServeASP turns
 * away refused uploads, takes the page's cached lines, puts request values in place of inline
 * expressions and raises a redirect as an exception; for other pages a PageRun copies static text
 * to the response and acts on script lines that create an object or call it. The order matters:
 * comments are cut first so that a commented-out redirect is not followed, and expressions are
 * replaced before the redirect search so that a target can contain request values. One unique key
 * ties a run's request block, connections and response blocks together.
 */
#include "server/frontends/ASPEmulation.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "framework/Folders.h"
#include "framework/Globals.h"
#include "framework/RequestScope.h"
#include "framework/ServerStop.h"
#include "framework/SharedBlocks.h"
#include "framework/Text.h"
#include "server/frontends/ASPBlocks.h"
#include "server/frontends/COMNoCOMObject.h"
#include "server/frontends/UploadFilter.h"
#include "server/http/HttpRecords.h"
#include "server/http/PageLanguage.h"
#include "server/http/RequestExceptions.h"
#include "server/http/RequestHandler.h"

namespace xqel::asp {

namespace {

// ServeASP searches the page for this same keyword to decide whether the query is decoded at all,
// so Evaluate must not accept a spelling that this search would miss.
constexpr std::string_view kQueryKeyword = "REQUEST.QUERYSTRING";
constexpr std::string_view kFormKeyword = "REQUEST.FORM";

// The cast keeps bytes from 0x80 up, which are parts of UTF-8 characters, from turning negative
// where char is signed and then counting as white.
bool IsWhiteChar(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool JIsWhiteText(std::string_view s) {
  for (char c : s)
    if (!IsWhiteChar(c)) return false;
  return true;
}

namespace {

// The value 0 to 15 of a hex digit in either case, or -1 for another character, which
// DecodeQueryLines uses to drop a malformed escape.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strips every quote at both ends, not just one pair; a text made only of quotes becomes empty,
// which the second loop's own empty test allows for.
std::string TrimQuotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(s);
}

// The integer result of "a op b", or nothing when it fails (division by zero,
// overflow).
std::optional<long long> Operate(long long a, char op, long long b) {
  long long r = 0;
  switch (op) {
    case '+':
      if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
      return r;
    case '-':
      if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
      return r;
    case '*':
      if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
      return r;
    default:
      // The smallest value divided by -1 is one more than the largest long long, so it is refused
      // like a zero divisor. Other quotients are cut toward zero: -7 / 2 gives -3.
      if (b == 0 || (a == std::numeric_limits<long long>::min() && b == -1)) return std::nullopt;
      return a / b;
  }
}

// Works on the text that follows the keyword: an argument in parentheses picks the value, and an
// optional operator with a number is then applied to it. With the line "id=41", the rest ("id")+1
// splits into the argument "id" and the tail +1, and the result is 42. A value that is not found
// stays empty.
std::string Read(std::string_view rest, const std::vector<std::string>& list, bool isQuery, const std::string& raw) {
  std::string argument, tail;
  std::size_t close = rest.find(')');
  if (close != std::string_view::npos) {
    argument = std::string(rest.substr(0, close + 1));
    tail = std::string(rest.substr(close + 1));
  } else {
    // Without a closing parenthesis there is nothing to split at. For a bare Request.QueryString
    // the rest is empty, so the argument is empty too and the raw query is returned below.
    argument = tail = std::string(rest);
  }
  argument = Trim(argument);
  if (!argument.empty() && argument.front() == '(') argument.erase(0, 1);
  if (!argument.empty() && argument.back() == ')') argument.pop_back();
  argument = Trim(argument);

  std::string result;
  if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"') {
    // The "=" belongs to the search key, so the value starts right behind the match; the first
    // matching line wins.
    std::string key = argument.substr(1, argument.size() - 2) + "=";
    for (const auto& line : list) {
      std::size_t p = IFind(line, key);
      if (p != std::string::npos) {
        result = line.substr(p + key.size());
        break;
      }
    }
  } else if (auto n = StrToInt(argument)) {
    // Positions count from 1: with the lines "a=1" and "b=7", argument 2 gives 7, while 0 or 3 is
    // out of range and leaves the result empty.
    if (*n >= 1 && *n <= static_cast<long long>(list.size())) {
      const std::string& line = list[static_cast<std::size_t>(*n - 1)];
      std::size_t eq = line.find('=');
      if (eq != std::string::npos) result = line.substr(eq + 1);
    }
  } else if (argument.empty() && isQuery) {
    // The whole query goes back undecoded here. A form read without an argument has no such
    // fallback and stays empty.
    result = raw;
  }

  tail = Trim(tail);
  if (!tail.empty() && (tail[0] == '+' || tail[0] == '-' || tail[0] == '*' || tail[0] == '/')) {
    auto a = StrToInt(result);
    auto b = StrToInt(Trim(std::string_view(tail).substr(1)));
    // Both sides must be integers and the operation must succeed; otherwise the value read stays
    // as it is and the tail is dropped, so "abc" with the tail +1 remains "abc".
    if (a && b) {
      if (auto r = Operate(*a, tail[0], *b)) result = std::to_string(*r);
    }
  }
  return result;
}

// FromRequest tells ReplaceInlineExpressions whether the value came from the client and has to be
// escaped, or is the page's own text.
struct Evaluated {
  std::string Value;
  bool FromRequest = false;
};

// A query read is looked for before a form read, and only one of them is carried out. Its result
// replaces the whole expression, including text in front of the keyword; an expression with
// neither comes back trimmed but otherwise unchanged.
Evaluated Evaluate(const TxQELRequestReadInput& in, std::string_view expression) {
  Evaluated e;
  e.Value = Trim(expression);
  std::size_t p = IFind(e.Value, kQueryKeyword);
  if (p != std::string::npos) {
    std::string rest = e.Value.substr(p + kQueryKeyword.size());
    e.Value = Read(rest, in.QueryLines, true, in.RawQuery);
    e.FromRequest = true;
    return e;
  }
  p = IFind(e.Value, kFormKeyword);
  // Form values exist only for a POST. With another method the expression stays plain page text
  // and FromRequest stays false.
  if (p != std::string::npos && IEquals(in.Method, "POST")) {
    std::string rest = e.Value.substr(p + kFormKeyword.size());
    e.Value = Read(rest, in.Params, false, in.RawQuery);
    e.FromRequest = true;
  }
  return e;
}

// A request value inside a script block: it must not open or close a block
// or start a script line of its own.
std::string ScriptSafe(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r' || c == '\n') continue;
    if (c == '%' && ((!out.empty() && out.back() == '<') || (i + 1 < s.size() && s[i + 1] == '>'))) continue;
    out += c;
  }
  return out;
}

std::vector<std::string> SplitCRLF(std::string_view text) { return Split(text, "\r\n"); }

}  // namespace

std::vector<std::string> PageLines(std::string_view content) {
  // The encoding is decided for the file as a whole: one invalid UTF-8 sequence makes all of it be
  // read as Windows-1252.
  std::string text = IsValidUtf8(content) ? std::string(content) : Cp1252ToUtf8(content);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      // The line feed of a CR LF pair is skipped here, as it would otherwise add an empty line. A
      // CR on its own ends a line as well.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  // Text after the last line break still counts as a line, but a final line break adds none: "a",
  // CR LF, "b", CR LF gives two lines.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void StripScriptComments(std::vector<std::string>& lines) {
  // Kept outside both loops because a script block can span several lines.
  bool inBlock = false;
  bool inString = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t j = 0;
    while (j < lines[i].size()) {
      std::string& line = lines[i];
      if (line.compare(j, 2, "<%") == 0) {
        inBlock = true;
      } else if (line.compare(j, 2, "%>") == 0) {
        inBlock = false;
      } else if (inBlock) {
        char c = line[j];
        if (c == '"') {
          // A doubled quote inside a string flips the flag twice and so leaves it as it was.
          inString = !inString;
        } else if (!inString && c == '\'') {
          line.resize(j);
          break;
        } else if (!inString && c == '_' && (j + 1 >= line.size() || IsWhiteChar(line[j + 1])) &&
                   i + 1 < lines.size()) {
          // The underscore and what follows it are dropped and the next line moves up, so later
          // steps can treat a call as one line. The position j stays, which lets the joined text
          // be checked too: a statement continued over three lines ends up as one. Erasing behind
          // line i leaves the reference to it valid.
          line = line.substr(0, j) + lines[i + 1];
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
          continue;  // go on at the join point
        }
      }
      ++j;
    }
  }
}

void ReplaceInlineExpressions(std::vector<std::string>& lines, const TxQELRequestReadInput& input) {
  // The lines are joined so that an expression may run over a line end. The search reads this text
  // and writes to a separate one.
  const std::string text = Join(lines, "\r\n");
  std::string out;
  out.reserve(text.size());
  bool inBlock = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t open = text.find("<%", i);
    std::size_t close = text.find("%>", i);
    if (open == std::string::npos && close == std::string::npos) break;
    // The next marker is a closing one, so a script block ends here; text up to and including the
    // marker is copied unchanged.
    if (close != std::string::npos && (open == std::string::npos || close < open)) {
      out.append(text, i, close + 2 - i);
      inBlock = false;
      i = close + 2;
      continue;
    }
    out.append(text, i, open - i);
    if (text.compare(open, 3, "<%=") == 0) {
      std::size_t end = text.find("%>", open + 3);
      if (end == std::string::npos) {
        // An expression that is never closed is no expression: from its marker on, the text is
        // copied as it stands after the loop.
        i = open;
        break;
      }
      Evaluated e = Evaluate(input, std::string_view(text).substr(open + 3, end - open - 3));
      // Whether the value lands in a script block or in page text decides its escaping; text that
      // did not come from the request is inserted as written.
      if (!e.FromRequest) out += e.Value;
      else out += inBlock ? ScriptSafe(e.Value) : HtmlEscape(e.Value);
      // The expression's own closing marker is consumed here and inBlock is left alone, so an
      // expression nested in a script block does not end that block.
      i = end + 2;
    } else {
      out += "<%";
      inBlock = true;
      i = open + 2;
    }
  }
  if (i < text.size()) out.append(text, i, std::string::npos);
  lines = SplitCRLF(out);
}

// Only text between block markers is searched, so page text that merely mentions the statement
// does not redirect. An unclosed block ends the search without a result.
std::optional<std::string> FindRedirect(const std::vector<std::string>& lines) {
  const std::string text = Join(lines, "\r\n");
  std::size_t p = 0;
  for (;;) {
    std::size_t open = text.find("<%", p);
    if (open == std::string::npos) return std::nullopt;
    std::size_t close = text.find("%>", open + 2);
    if (close == std::string::npos) return std::nullopt;
    for (const auto& line : SplitCRLF(std::string_view(text).substr(open + 2, close - open - 2))) {
      std::size_t k = IFind(line, "RESPONSE.REDIRECT");
      if (k == std::string::npos) continue;
      // 17 is the length of RESPONSE.REDIRECT. The target is the next word up to a blank, without
      // its quotes.
      std::size_t s = k + 17;
      while (s < line.size() && IsBlank(line[s])) ++s;
      std::size_t e = s;
      while (e < line.size() && !IsBlank(line[e])) ++e;
      return TrimQuotes(std::string_view(line).substr(s, e - s));
    }
    p = close + 2;
  }
}

// Takes the name after "Set " and the first word inside the parentheses: Set x =
// Server.CreateObject("A.B") gives x and A.B. The outputs may be partly filled when the result is
// false, so callers should use them only after true.
bool ParseCreateObject(std::string_view line, std::string& variable, std::string& progId) {
  variable.clear();
  progId.clear();
  if (IFind(line, "Server.CreateObject") == std::string_view::npos) return false;
  std::string_view text = line;
  if (std::size_t set = IFind(text, "Set "); set != std::string_view::npos) text = text.substr(set + 4);
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  std::size_t j = i;
  while (j < text.size() && !IsBlank(text[j]) && text[j] != '=') ++j;
  variable = Trim(text.substr(i, j - i));
  std::size_t paren = text.find('(', j);
  if (paren == std::string_view::npos) return false;
  auto delimiter = [](char c) { return IsBlank(c) || c == '"' || c == '\'' || c == '('; };
  std::size_t k = paren + 1;
  while (k < text.size() && delimiter(text[k])) ++k;
  std::size_t e = k;
  while (e < text.size() && !delimiter(text[e])) ++e;
  progId = std::string(text.substr(k, e - k));
  return !variable.empty() && !progId.empty();
}

// The method name runs up to the next blank and the rest is split at commas: x.Run "a,b", 5 gives
// Run with two arguments. The pieces keep their blanks and quotes, which ResolveArguments removes
// later. Without a variable name, as before the first object is created, no line counts as a call.
bool ParseMethodCall(std::string_view line, const std::string& variable, std::string& method,
                     std::vector<std::string>& arguments) {
  method.clear();
  arguments.clear();
  if (variable.empty()) return false;
  std::size_t p = IFind(line, variable + ".");
  if (p == std::string_view::npos) return false;
  std::size_t s = p + variable.size() + 1;
  while (s < line.size() && IsBlank(line[s])) ++s;
  std::size_t e = s;
  while (e < line.size() && !IsBlank(line[e])) ++e;
  method = std::string(line.substr(s, e - s));
  if (method.empty()) return false;
  std::string_view rest = line.substr(line.find(method) + method.size());
  std::string piece;
  bool quoted = false;
  for (char c : rest) {
    // The quote is also kept in the piece; the flag only stops commas inside a string from
    // splitting it.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      if (!piece.empty()) arguments.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) arguments.push_back(piece);
  return true;
}

// Each argument is evaluated first, which also trims its blanks, so that the quotes are at the
// very ends when they are stripped.
std::vector<std::string> ResolveArguments(const std::vector<std::string>& arguments, const TxQELRequestReadInput& input) {
  std::vector<std::string> out;
  for (const auto& a : arguments) out.push_back(TrimQuotes(EvaluateRequestExpression(input, a)));
  return out;
}

std::string EvaluateRequestExpression(const TxQELRequestReadInput& input, std::string_view expression) {
  return Evaluate(input, expression).Value;
}

std::vector<std::string> DecodeQueryLines(std::string_view query) {
  std::vector<std::string> lines;
  if (query.empty()) return lines;
  std::vector<std::string> pieces = Split(query, "&");
  if (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();  // a trailing "&" ends the last line
  for (auto& piece : pieces) {
    // Encoded line breaks are handled before the general decoding, which would otherwise put real
    // ones into the value: a CR becomes the character 0x1B and an LF disappears.
    std::string s = JStringReplaceW(piece, "%0D", "\x1B", true, true);
    s = JStringReplaceW(s, "%0A", "", true, true);
    // Plus signs become blanks before the escapes are decoded, so that an encoded plus, %2B,
    // survives as a plus.
    for (char& c : s)
      if (c == '+') c = ' ';
    std::string decoded;
    for (std::size_t i = 0; i < s.size();) {
      // A percent sign without two characters behind it is kept literally, as in "50%".
      if (s[i] != '%' || i + 2 >= s.size()) {
        decoded += s[i++];
        continue;
      }
      int h = HexDigit(s[i + 1]), l = HexDigit(s[i + 2]);
      // %41 gives 4 * 16 + 1 = 65, the letter A. An escape with a wrong digit gets code 0 and is
      // left out with all three characters, just as %00 is.
      int code = (h < 0 || l < 0) ? 0 : h * 16 + l;
      if (code >= 1) decoded += static_cast<char>(code);
      i += 3;
    }
    // Browsers send UTF-8; a text that is no UTF-8 is read as ANSI (Windows-1252).
    lines.push_back(Utf8OrCp1252(decoded));
  }
  return lines;
}

}  // namespace xqel::asp

namespace {

// The host's callback sees the error first and may throw on its own. If it returns, the error is
// marked as handled and thrown from here, so control never comes back to the caller.
[[noreturn]] void Raise(TxQELServeContext& c, std::exception_ptr e) {
  if (c.Host.ReraiseHandled) c.Host.ReraiseHandled(e, c.Handled);
  c.Handled = true;
  std::rethrow_exception(e);
}

std::string PureFileName(const std::string& path) {
  // Without a separator the search gives npos, and adding 1 wraps to 0, so the whole path is taken
  // as the name.
  std::string name = path.substr(path.find_last_of("/\\") + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reaching the end of the file is the normal way out; only a real read error counts as a
  // failure.
  return !in.bad();
}

// One page run: its object, the connections it made, and the request and
// response blocks, released whatever happens.
class PageRun {
 public:
  PageRun(TxQELServeContext& c, const xqel::asp::TxQELRequestReadInput& in)
      : c_(c), in_(in), key_(JUniqueString()), helper_(c.Request, c.Response, &c.Host),
        helperHandle_(static_cast<TxQELCustomServerHelper*>(&helper_)) {}

  ~PageRun() {
    // Every connection is ended, also after a failure: a connection holds
    // its front end, and a forgotten one would keep it from every other page.
    for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
      // Each disconnect has its own try, so that one failure does not keep the others connected
      // and no exception leaves the destructor.
      try {
        it->first->Disconnect(it->second);
      } catch (...) {
      }
    }
    JSharedMemoryFree(JSharedMemoryName_Request(key_));
    JSharedMemoryFree(JSharedMemoryName_Response(key_));
    JSharedMemoryFree(JSharedMemoryName_ResponseBinary(key_));
  }

  void Run(const std::vector<std::string>& lines) {
    // The request block has to exist before the first script block runs, because Connect is handed
    // only the key.
    WriteASPRequestBlock(c_, key_, helperHandle_.Text());
    std::string text = xqel::Join(lines, "\r\n");
    std::string& content = c_.Response.ContentText;
    auto append = [&content](std::string_view part) {
      // White text is skipped for as long as the answer holds nothing else, so the line breaks
      // around leading script blocks do not open the page.
      if (xqel::asp::JIsWhiteText(part) && xqel::asp::JIsWhiteText(content)) return;
      content += part;
    };
    std::size_t pos = 0;
    int blockNo = 0;
    for (;;) {
      std::size_t open = text.find("<%", pos);
      std::size_t close = open == std::string::npos ? std::string::npos : text.find("%>", open + 2);
      // No further complete block: the rest is page text, an unclosed marker included.
      if (close == std::string::npos) {
        append(std::string_view(text).substr(pos));
        break;
      }
      append(std::string_view(text).substr(pos, open - pos));
      ++blockNo;
      ExecuteScriptBlock(std::string_view(text).substr(open + 2, close - open - 2), blockNo);
      pos = close + 2;
    }
    if (object_ && object_->IsValid()) {
      // The answer is held, the front end left, and only then copied.
      const TxQELASPResponseBlocks answer(key_);
      object_->Disconnect(connections_.back().second);
      // Removed from the list so that the destructor does not disconnect it a second time.
      connections_.pop_back();
      ReadASPResponseBlock(c_, answer);
    }
  }

 private:
  // Acts on each line by itself, relying on continuations having been joined. A line that neither
  // creates an object nor calls the current one has no effect.
  void ExecuteScriptBlock(std::string_view block, int blockNo) {
    auto lines = xqel::Split(block, "\r\n");
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (c_.TraceLevel > 1 && c_.Host.Trace)
        c_.Host.Trace("ServeDynamicASP " + PureFileName(c_.LocalDocument) + "-" + std::to_string(blockNo) + " Line " +
                      std::to_string(i) + ":" + line);
      std::string variable, progId, method;
      std::vector<std::string> arguments;
      if (xqel::asp::ParseCreateObject(line, variable, progId)) {
        // Kept in members because a later block of the page may call an object that an earlier one
        // created.
        variable_ = variable;
        progId_ = progId;
        // Cleared first so that a failed lookup, whether it throws or returns null, is noticed
        // below instead of the previous object being used on.
        object_ = nullptr;
        try {
          if (c_.Host.GetCOMNoCOMObject) object_ = c_.Host.GetCOMNoCOMObject(progId);
        } catch (...) {
        }
        if (!object_) Raise(c_, std::make_exception_ptr(ECOMException("COMNoCOM-Object: '" + progId + "'")));
        try {
          int index = object_->Connect(key_);
          if (index >= 0) connections_.emplace_back(object_, index);
        } catch (...) {
          Raise(c_, std::make_exception_ptr(ECOMConnectException("COMNoCOM-Object: '" + progId + "'")));
        }
        // A page that waited for its front end while the server began to stop
        // is not run: its client hears why instead of an empty answer.
        if (xqel::xQELServerStopping())
          Raise(c_, std::make_exception_ptr(EServerStoppingException("The server is stopping.")));
      } else if (xqel::asp::ParseMethodCall(line, variable_, method, arguments)) {
        bool ok = false;
        try {
          auto resolved = xqel::asp::ResolveArguments(arguments, in_);
          // The connection index is passed only if the newest connection belongs to the current
          // object; otherwise the call gets -1.
          int index = connections_.empty() || connections_.back().first != object_ ? -1 : connections_.back().second;
          ok = object_ && object_->CallMethod(index, method, resolved);
        } catch (...) {
          // A call that throws is reported just like one that returns false, with the ProgID and
          // the method name.
          ok = false;
        }
        if (!ok)
          Raise(c_, std::make_exception_ptr(ECOMObjectCallException("COMNoCOM-Object: '" + progId_ + "' Function: '" +
                                                                    method + "'")));
      }
    }
  }

  TxQELServeContext& c_;
  // Only a reference: the input, and the texts it refers to, must outlive the run.
  const xqel::asp::TxQELRequestReadInput& in_;
  std::string key_;
  // Declared ahead of helperHandle_ because members are built in this order and destroyed in
  // reverse: the handle is made from the helper's address and must be gone before the helper is.
  TxQELServerHelper helper_;
  xqel::ScopedHandle helperHandle_;
  // The object of the latest CreateObject, not owned here; null until there is one.
  TCOMNoCOMObject* object_ = nullptr;
  std::string variable_, progId_;
  // Connections still to be ended, oldest first. An object can appear more than once, each time
  // with its own index.
  std::vector<std::pair<TCOMNoCOMObject*, int>> connections_;
};

// A refused upload answers a page that says why instead of running the page
// without its data; true when it did.
bool RefusedUpload(TxQELServeContext& c) {
  if (!xqel::IStartsWith(c.Request.Header("Content-Type"), "multipart/form-data")) return false;
  const TxQELUploadRefusal refusal =
      UploadRefusal(c.Request.PostStream ? std::string_view(*c.Request.PostStream) : std::string_view(c.Query));
  if (refusal == TxQELUploadRefusal::None) return false;
  const bool tooLarge = refusal == TxQELUploadRefusal::TooLarge;
  const std::string key = tooLarge ? "MSG_UPLOAD_TOOLARGE" : "MSG_UPLOAD_REFUSEDTYPE";
  const std::string text =
      xQELPageText(c.Host, &c.Request, key,
                   tooLarge ? "The uploaded file is too large: files of 150,001 bytes or more are not accepted."
                            : "Files of this type cannot be uploaded.");
  // 413 is HTTP's status for content that is too large, 415 the one for an unsupported media type.
  const int status = tooLarge ? 413 : 415;
  WriteErrorPage(c.Host, &c.Request, &c.Response, status, "", text);
  c.Response.SetResponseNo(status);
  return true;
}

}  // namespace

// A page's lines without script comments, read again only when its file
// changed: every page request runs one of a handful of small pages.
static bool PageSource(const std::string& path, std::vector<std::string>& lines) {
  struct stat st {};
  if (!xqel::RequestStat(path, st)) return false;
  // What the file looked like when it was read, with the prepared lines. The inode also reveals a
  // file replaced by another of the same size and time.
  struct Cached {
    struct timespec mtime {};
    off_t size = -1;
    ino_t ino = 0;
    std::vector<std::string> lines;
  };
  static std::mutex mutex;
  static std::unordered_map<std::string, Cached> cache;
  {
    std::lock_guard lock(mutex);
    auto it = cache.find(path);
    if (it != cache.end() && it->second.size == st.st_size && it->second.ino == st.st_ino &&
        it->second.mtime.tv_sec == st.st_mtim.tv_sec && it->second.mtime.tv_nsec == st.st_mtim.tv_nsec) {
      // The caller gets a copy, because ServeASP writes request values into its lines and the
      // cached ones must stay as they are.
      lines = it->second.lines;
      return true;
    }
  }
  std::string file;
  // Read without holding the lock, so a slow disk does not block other pages. Two requests may
  // then read the same file at once, and the later one's entry stays.
  if (!ReadWholeFile(path, file)) return false;
  lines = xqel::asp::PageLines(file);
  xqel::asp::StripScriptComments(lines);
  std::lock_guard lock(mutex);
  // A simple bound on memory: at 64 entries everything is dropped and the pages are read again
  // when next asked for.
  if (cache.size() >= 64) cache.clear();
  // The file's state was taken before reading, so a change made in between does not match the
  // stored state and leads to a new read.
  cache[path] = Cached{st.st_mtim, st.st_size, st.st_ino, lines};
  return true;
}

void ServeASP(TxQELServeContext& c) {
  if (RefusedUpload(c)) return;
  std::vector<std::string> lines;
  if (!PageSource(c.LocalDocument, lines)) throw std::runtime_error("The page " + c.Request.Document + " cannot be read.");
  // The query decoded only for a page that reads it: a posted list of
  // megabytes is not decoded for a page that never looks at it.
  const bool readsQuery = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return xqel::IFind(line, xqel::asp::kQueryKeyword) != std::string::npos;
  });
  const std::vector<std::string> queryLines =
      readsQuery ? xqel::asp::DecodeQueryLines(c.Query) : std::vector<std::string>();
  // Holds references only, which is why the decoded query lines need a named variable that lives
  // until the run is over.
  const xqel::asp::TxQELRequestReadInput in{c.Request.Params, queryLines, c.Query, c.Request.Command};
  xqel::asp::ReplaceInlineExpressions(lines, in);
  // Checked before a PageRun exists, so a redirecting page creates no object and writes no blocks.
  if (auto target = xqel::asp::FindRedirect(lines)) {
    std::string t = c.IsDefaultDocument ? JMakeFileName(c.Request.Document, *target) : *target;
    for (char& ch : t)
      if (ch == '\\') ch = '/';
    Raise(c, std::make_exception_ptr(E302Exception(t)));
  }
  PageRun run(c, in);
  run.Run(lines);
}
