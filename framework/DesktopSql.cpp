// The few functions of the desktop database dialect that statements use,
// registered on every SQLite handle so statements stay close to their text.
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>

#include "framework/Clock.h"
#include "framework/Data.h"
#include "framework/Text.h"
#include "framework/Unicode.h"

namespace xqel {
namespace {

// NULL becomes an empty text here, so functions that must return NULL for NULL test the type
// before calling this.
std::string Text(sqlite3_value* v) {
  // The text must be fetched before its length: sqlite3_value_text may convert the value, and
  // sqlite3_value_bytes then measures the converted form.
  const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return t ? std::string(t, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string();
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  // SQLITE_TRANSIENT makes SQLite take its own copy before the call returns. The callers pass
  // temporaries, so a borrowed pointer would dangle.
  sqlite3_result_text64(ctx, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Ucase(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  ResultText(ctx, Utf8Upper(Text(argv[0])));
}

void Lcase(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  ResultText(ctx, Utf8Lower(Text(argv[0])));
}

// The form user names are compared in (unicode::NameKey).
void NameKeyOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  ResultText(ctx, unicode::NameKey(Text(argv[0])));
}

void Iif(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // NULL counts as false, and so does a text without a leading number, because SQLite converts it
  // to 0.0.
  bool cond = sqlite3_value_type(argv[0]) != SQLITE_NULL && sqlite3_value_double(argv[0]) != 0.0;
  sqlite3_result_value(ctx, cond ? argv[1] : argv[2]);
}

// The first argument wins unless it is NULL. Then the second is returned with its own type, or the
// integer 0 when only one was given.
void Nz(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_NULL) return sqlite3_result_value(ctx, argv[0]);
  if (argc > 1) return sqlite3_result_value(ctx, argv[1]);
  sqlite3_result_int(ctx, 0);
}

// Character positions count UTF-8 characters, not bytes.
std::size_t CharToByte(const std::string& s, long long chars) {
  // Gives the byte offset just after the first chars characters, stopping at the end of a shorter
  // text. In "aéb", where é takes two bytes, 2 characters give offset 3. Zero or a negative count
  // gives 0.
  std::size_t i = 0;
  while (i < s.size() && chars > 0) {
    // One step passes the lead byte, and the inner loop passes its continuation bytes (10xxxxxx),
    // so the offset never splits a well-formed character.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --chars;
  }
  return i;
}

long long CharCount(const std::string& s) {
  // Counts the bytes that are not continuation bytes: the four bytes of "aéb" give 3.
  long long n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void Len(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, CharCount(Text(argv[0])));
}

// Positions start at 1, and a missing length means up to the end. MID('aéb', 2, 1) gets b = 1,
// then one character of "éb" is 2 bytes, so e = 3 and the result is "é".
void Mid(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string s = Text(argv[0]);
  long long start = sqlite3_value_int64(argv[1]);
  if (start < 1) start = 1;
  // A start beyond the text gives b = s.size(), which substr accepts, so the result is empty
  // rather than an exception.
  std::size_t b = CharToByte(s, start - 1);
  std::size_t e = s.size();
  if (argc > 2) {
    long long len = sqlite3_value_int64(argv[2]);
    if (len < 0) len = 0;
    e = b + CharToByte(s.substr(b), len);
  }
  ResultText(ctx, s.substr(b, e - b));
}

// With three arguments the start position comes first, so a shifts the two texts by one. The
// result counts from the beginning of the text, not from start: INSTR(3, 'abcabc', 'b') searches
// from byte 2, finds byte 4 and returns 5.
void Instr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  long long start = 1;
  int a = 0;
  if (argc == 3) {
    start = sqlite3_value_int64(argv[0]);
    a = 1;
  }
  if (sqlite3_value_type(argv[a]) == SQLITE_NULL || sqlite3_value_type(argv[a + 1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  std::string s = Text(argv[a]), f = Text(argv[a + 1]);
  if (start < 1) start = 1;
  std::size_t from = CharToByte(s, start - 1);
  std::size_t pos = IFind(s, f, from);
  if (pos == std::string::npos) return sqlite3_result_int(ctx, 0);
  // IFind works in bytes, so the characters before the match are counted to get back to a
  // character position.
  sqlite3_result_int64(ctx, CharCount(s.substr(0, pos)) + 1);
}

// Floats go through the framework's own formatting instead of SQLite's. Unlike its neighbours this
// returns an empty text for NULL.
void Cstr(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT) return ResultText(ctx, xQELExtendedToStrS(sqlite3_value_double(argv[0])));
  ResultText(ctx, Text(argv[0]));
}

void Clng(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  double d = sqlite3_value_type(argv[0]) == SQLITE_TEXT ? xQELStrToExtendedS(Text(argv[0]), 0) : sqlite3_value_double(argv[0]);
  // The cast cuts towards zero, so adding or subtracting a half first rounds halves away from
  // zero: 2.5 becomes 3 and -2.5 becomes -3.
  sqlite3_result_int64(ctx, static_cast<long long>(d < 0 ? d - 0.5 : d + 0.5));
}

void Cdbl(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) return sqlite3_result_double(ctx, xQELStrToExtendedS(Text(argv[0]), 0));
  sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
}

void Val(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Reads the leading number of a text, as the desktop dialect does.
  std::string s = Trim(Text(argv[0]));
  // i ends up as the length of the numeric prefix: an optional sign, then digits and points.
  // '12abc' passes on "12", and '1e5' only "1", since exponents are not read.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
  sqlite3_result_double(ctx, xQELStrToExtendedS(s.substr(0, i), 0));
}

void Now(sqlite3_context* ctx, int, sqlite3_value**) {
  // The time comes from the framework's clock rather than SQLite's, and is given as local time.
  std::time_t t = std::chrono::system_clock::to_time_t(GetClock().Now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  ResultText(ctx, buf);
}

}  // namespace

// SQLite keeps functions per connection, so each new handle needs this call before statements use
// these names.
void RegisterDesktopFunctions(sqlite3* db) {
  // Deterministic functions may be evaluated once and reused within a statement, so a function
  // added with these flags must depend on its arguments alone.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  sqlite3_create_function(db, "UCASE", 1, flags, nullptr, Ucase, nullptr, nullptr);
  sqlite3_create_function(db, "LCASE", 1, flags, nullptr, Lcase, nullptr, nullptr);
  sqlite3_create_function(db, "NAMEKEY", 1, flags, nullptr, NameKeyOf, nullptr, nullptr);
  sqlite3_create_function(db, "IIF", 3, flags, nullptr, Iif, nullptr, nullptr);
  // NZ, MID and INSTR are registered once per argument count. SQLite rejects other counts, so the
  // functions can index argv after looking at argc alone.
  sqlite3_create_function(db, "NZ", 1, flags, nullptr, Nz, nullptr, nullptr);
  sqlite3_create_function(db, "NZ", 2, flags, nullptr, Nz, nullptr, nullptr);
  sqlite3_create_function(db, "LEN", 1, flags, nullptr, Len, nullptr, nullptr);
  sqlite3_create_function(db, "MID", 2, flags, nullptr, Mid, nullptr, nullptr);
  sqlite3_create_function(db, "MID", 3, flags, nullptr, Mid, nullptr, nullptr);
  // Function names ignore case in SQLite, so this replaces its built-in two-argument instr on the
  // handle.
  sqlite3_create_function(db, "INSTR", 2, flags, nullptr, Instr, nullptr, nullptr);
  sqlite3_create_function(db, "INSTR", 3, flags, nullptr, Instr, nullptr, nullptr);
  sqlite3_create_function(db, "CSTR", 1, flags, nullptr, Cstr, nullptr, nullptr);
  sqlite3_create_function(db, "CLNG", 1, flags, nullptr, Clng, nullptr, nullptr);
  // CINT shares the code of CLNG, so it has no narrower range of its own.
  sqlite3_create_function(db, "CINT", 1, flags, nullptr, Clng, nullptr, nullptr);
  sqlite3_create_function(db, "CDBL", 1, flags, nullptr, Cdbl, nullptr, nullptr);
  sqlite3_create_function(db, "VAL", 1, flags, nullptr, Val, nullptr, nullptr);
  // NOW lacks the deterministic flag because its result changes between calls with the same
  // (empty) argument list.
  sqlite3_create_function(db, "NOW", 0, SQLITE_UTF8, nullptr, Now, nullptr, nullptr);
}

}  // namespace xqel
