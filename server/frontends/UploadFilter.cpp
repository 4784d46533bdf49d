/*
 * Screens a multipart upload text and rewrites its first file content as UTF-8 where needed.
 * FilterUploadBody asks UploadRefusal first, which checks the size and then looks up the extension
 * after each "filename=" in kRefused; a refusal gives an empty text. In a text that passes, only
 * the content behind the first Content-Type line of a form-data part can change, and the bytes
 * around it are copied as they are. No state is kept between calls.
 */
#include "server/frontends/UploadFilter.h"

#include <array>

#include "framework/Text.h"
#include "framework/WideText.h"

namespace {

// Entries carry their dot because UploadRefusal passes the name from its last dot on. The array
// size must be raised with each new entry.
constexpr std::array<std::string_view, 53> kRefused = {
    ".exe",  ".dll", ".bpl", ".ocx",      ".pas",  ".pdf",  ".ppt", ".mdb",  ".ldb", ".bat", ".png",
    ".gif",  ".jpeg", ".jpg", ".mpeg",    ".mpg",  ".cab",  ".dfm", ".dpr",  ".dof", ".html", ".jar",
    ".emf",  ".map", ".obj", ".bin",      ".binc", ".dcu",  ".xqel", ".xqelc", ".doc", ".bind", ".lib",
    ".asp",  ".bpg", ".dsk", ".reg",      ".c",    ".h",    ".cpp", ".rtf",  ".ico", ".cad", ".sxt",
    ".data", ".tbl", ".vbb", ".tif",      ".svg",  ".manifest", ".db", ".xpac", ".vbs"};

// The value after "filename=" from position p: quoted up to the closing
// quote, else up to ";", a blank or the end of the line.
std::string FileNameAt(std::string_view text, std::size_t p) {
  std::string_view rest = text.substr(p);
  if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
    char q = rest[0];
    std::size_t close = rest.find(q, 1);
    std::size_t eol = rest.find_first_of("\r\n", 1);
    // npos is the largest value, so min takes whichever end exists, and an unclosed quote stops at
    // the line end. For "a.txt" in quotes the closing quote is at 6, which gives 5 characters from
    // position 1.
    std::size_t end = std::min(close, eol);
    return std::string(rest.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  std::size_t end = rest.find_first_of("; \t\r\n");
  return std::string(rest.substr(0, end));
}

}  // namespace

bool IsRefusedUploadExtension(std::string_view extension) {
  for (auto r : kRefused)
    if (xqel::IEquals(r, extension)) return true;
  return false;
}

TxQELUploadRefusal UploadRefusal(std::string_view text) {
  if (text.size() >= kMaxUploadBytes) return TxQELUploadRefusal::TooLarge;
  // Every file part is checked: one refused file refuses the whole upload.
  for (std::size_t p = text.find("filename="); p != std::string_view::npos; p = text.find("filename=", p + 1)) {
    std::string name = FileNameAt(text, p + 9);
    // The last dot decides: a.txt.exe is looked up as .exe.
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && IsRefusedUploadExtension(name.substr(dot))) return TxQELUploadRefusal::RefusedType;
  }
  return TxQELUploadRefusal::None;
}

std::string FilterUploadBody(std::string_view text) {
  if (UploadRefusal(text) != TxQELUploadRefusal::None) return {};

  std::size_t disposition = text.find("Content-Disposition: form-data;");
  if (disposition == std::string_view::npos) return std::string(text);
  std::size_t type = text.find("Content-Type: ", disposition);
  if (type == std::string_view::npos) return std::string(text);
  std::size_t eol = text.find("\r\n", type);
  if (eol == std::string_view::npos) return std::string(text);
  std::size_t start = eol + 2;
  if (text.substr(start, 2) == "\r\n") start += 2;
  std::string_view content = text.substr(start);
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(content[i]); };

  if (content.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
    return std::string(text.substr(0, start)) + std::string(content.substr(3));

  if (content.size() >= 2) {
    bool little = byte(0) == 0xFF && byte(1) == 0xFE;
    bool big = byte(0) == 0xFE && byte(1) == 0xFF;
    // Without a mark, a zero second byte is taken as little-endian UTF-16, as in 41 00 for A.
    if (little || big || byte(1) == 0) {
      std::string_view rest = (little || big) ? content.substr(2) : content;
      // The raw bytes 0D 0A end the content. For 41 00 42 00 0D 0A, end is 4 and chars is 2; what
      // follows byte 4 is appended unconverted, so the closing boundary stays intact.
      std::size_t end = rest.find("\r\n");
      std::size_t chars = (end == std::string_view::npos ? rest.size() : end) / 2;
      if (chars == 0) return std::string(text);
      std::vector<char16_t> units;
      units.reserve(chars);
      for (std::size_t i = 0; i < chars; ++i) {
        auto lo = static_cast<unsigned char>(rest[2 * i]);
        auto hi = static_cast<unsigned char>(rest[2 * i + 1]);
        units.push_back(big ? static_cast<char16_t>((lo << 8) | hi) : static_cast<char16_t>((hi << 8) | lo));
      }
      return std::string(text.substr(0, start)) + xqel::Utf16ToUtf8(std::u16string_view(units.data(), units.size())) + std::string(rest.substr(chars * 2));
    }
  }
  return std::string(text);
}
