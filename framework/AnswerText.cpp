#include "framework/AnswerText.h"

#include <unicode/ucnv.h>

#include <memory>

#include "framework/Text.h"
#include "framework/WideText.h"

namespace xqel {

namespace {

bool LabelIn(std::string_view label, std::initializer_list<std::string_view> labels) {
  for (std::string_view l : labels)
    if (IEquals(label, l)) return true;
  return false;
}

bool Utf8Label(std::string_view charset) { return LabelIn(charset, {"utf-8", "utf8", "unicode-1-1-utf-8"}); }

// The labels browsers read as Windows-1252: ISO-8859-1 and ASCII among them,
// whose C1 range no text means.
bool Cp1252Label(std::string_view charset) {
  return LabelIn(charset, {"windows-1252", "cp1252", "x-cp1252", "iso-8859-1", "iso8859-1", "iso88591", "iso_8859-1",
                           "iso_8859-1:1987", "iso-ir-100", "latin1", "l1", "csisolatin1", "ibm819", "cp819",
                           "us-ascii", "ascii", "ansi_x3.4-1968"});
}

enum class TUtf16 { None, Little, Big, Either };

TUtf16 Utf16Label(std::string_view charset) {
  if (LabelIn(charset, {"utf-16le", "utf16le"})) return TUtf16::Little;
  if (LabelIn(charset, {"utf-16be", "utf16be"})) return TUtf16::Big;
  if (LabelIn(charset, {"utf-16", "utf16", "ucs-2", "iso-10646-ucs-2"})) return TUtf16::Either;
  return TUtf16::None;
}

std::string Utf16Text(std::string_view bytes, bool little) {
  if (little) return Utf16ToUtf8(LEBytesToUtf16(bytes));
  std::string swapped(bytes.substr(0, bytes.size() / 2 * 2));
  for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  return Utf16ToUtf8(LEBytesToUtf16(swapped));
}

// UTF-16 without a mark: "utf-16" alone is big-endian, unless the first
// character plainly is not (a Latin letter or "<" with its zero byte second).
bool LittleEndianWithoutMark(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] != '\0' && bytes[1] == '\0';
}

struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// The bytes read in the named charset; false when the converter does not know
// it or a byte has no character there.
bool DecodeCharset(std::string_view bytes, std::string_view charset, std::string& out) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, TConverterCloser> converter(ucnv_open(std::string(charset).c_str(), &status));
  if (U_FAILURE(status) || !converter) return false;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return false;
  const auto size = static_cast<int32_t>(bytes.size());
  std::u16string units(bytes.size() + 1, u'\0');
  const int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(units.data()),
                                       static_cast<int32_t>(units.size()), bytes.data(), size, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    units.assign(static_cast<std::size_t>(length) + 1, u'\0');
    ucnv_resetToUnicode(converter.get());
    ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()),
                  bytes.data(), size, &status);
  }
  if (U_FAILURE(status)) return false;
  units.resize(static_cast<std::size_t>(length));
  out = Utf16ToUtf8(units);
  return true;
}

// A charset this reader takes: its own labels or one the converter knows.
// Empty is none.
bool KnownCharset(std::string_view charset) {
  if (charset.empty()) return false;
  if (Utf8Label(charset) || Cp1252Label(charset) || Utf16Label(charset) != TUtf16::None) return true;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, TConverterCloser> converter(ucnv_open(std::string(charset).c_str(), &status));
  return U_SUCCESS(status) && converter;
}

}  // namespace

std::string ContentTypeCharset(std::string_view contentType) {
  for (const std::string& parameter : Split(contentType, ";")) {
    const std::size_t eq = parameter.find('=');
    if (eq == std::string::npos || !IEquals(Trim(parameter.substr(0, eq)), "charset")) continue;
    std::string value = Trim(parameter.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return Trim(value);
  }
  return {};
}

std::string DeclaredXmlEncoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return {};
  const std::size_t end = bytes.substr(0, 1024).find("?>");
  if (end == std::string_view::npos) return {};
  const std::string_view declaration = bytes.substr(0, end);
  const std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  std::size_t i = at + 8;
  auto blanks = [&] {
    while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '\t' || declaration[i] == '\r' ||
                                      declaration[i] == '\n'))
      ++i;
  };
  blanks();
  if (i >= declaration.size() || declaration[i] != '=') return {};
  ++i;
  blanks();
  if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return {};
  const std::size_t close = declaration.find(declaration[i], i + 1);
  if (close == std::string_view::npos) return {};
  return std::string(declaration.substr(i + 1, close - i - 1));
}

std::string AnswerText(std::string_view body, std::string_view charset) {
  // A UTF-8 mark says UTF-8: read as the imports are, so a stray byte after
  // it costs that byte alone.
  if (body.starts_with("\xEF\xBB\xBF")) return DecodeTextBytes(body);
  if (body.starts_with("\xFF\xFE")) return Utf16Text(body.substr(2), true);
  if (body.starts_with("\xFE\xFF")) return Utf16Text(body.substr(2), false);
  const TUtf16 utf16 = Utf16Label(charset);
  if (utf16 != TUtf16::None)
    return Utf16Text(body, utf16 == TUtf16::Little || (utf16 == TUtf16::Either && LittleEndianWithoutMark(body)));
  if (IsValidUtf8(body)) return std::string(body);
  if (Cp1252Label(charset)) return Cp1252ToUtf8(body);
  if (!charset.empty() && !Utf8Label(charset)) {
    std::string text;
    if (DecodeCharset(body, charset, text)) return text;
  }
  // Labelled UTF-8, unlabelled, or a charset that does not read: each valid
  // UTF-8 sequence as UTF-8 and each stray byte as Windows-1252, so one cut
  // sequence or one Latin-1 byte keeps every other character as sent.
  return DecodeTextBytes(body);
}

std::string AnswerXmlText(std::string_view body, std::string_view contentType) {
  std::string charset = ContentTypeCharset(contentType);
  const bool marked = body.starts_with("\xEF\xBB\xBF") || body.starts_with("\xFF\xFE") || body.starts_with("\xFE\xFF");
  // A charset no converter knows ("None") names nothing: the document's own
  // declaration says its encoding then.
  if (!marked && !KnownCharset(charset)) {
    charset.clear();
    // A document's first characters tell UTF-16 without a mark (they are "<?").
    if (body.starts_with(std::string_view("<\0?\0", 4))) charset = "utf-16le";
    else if (body.starts_with(std::string_view("\0<\0?", 4))) charset = "utf-16be";
    else if (std::string declared = DeclaredXmlEncoding(body); Utf16Label(declared) == TUtf16::None)
      // A declaration read as ASCII says UTF-16 wrongly: the bytes are not.
      charset = declared;
  }
  return AnswerText(body, charset);
}

namespace xml {

DocPtr ParseAnswer(std::string_view body, std::string_view contentType, std::string* error) {
  return ParseDecoded(AnswerXmlText(body, contentType), error);
}

}  // namespace xml

}  // namespace xqel
