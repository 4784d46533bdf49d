/*
 * Reads the start of a picture through the archive stream, recognises the format by its leading
 * bytes rather than by the file name, and takes width and height from fixed places or, for JPEG,
 * from a walk over its segments. The results stay at -1 until a header has been read in full, so a
 * failure never hands out half a size.
 */
#include "catalog/blobs/ImageSize.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string_view>

#include "framework/Archive.h"

namespace {

// At most this much of a file is read to find its size; a JPEG frame header
// behind more metadata than this counts as unknown.
constexpr std::size_t kHeadLimit = 256 * 1024;

unsigned U8(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Walks the segments from just behind the two-byte start marker. A segment's length counts its own
// two bytes but not the marker, hence the step of 2 + len: a segment at 2 with length 16 puts the
// next marker at 20.
bool JpegSize(std::string_view s, int& w, int& h) {
  std::size_t i = 2;
  while (i + 4 <= s.size()) {
    if (U8(s, i) != 0xFF) return false;
    unsigned marker = U8(s, i + 1);
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    std::size_t len = (U8(s, i + 2) << 8) | U8(s, i + 3);
    if (len < 2) return false;
    // C4, C8 and CC lie within the range of frame headers but carry no picture size.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (i + 9 > s.size()) return false;
      h = static_cast<int>((U8(s, i + 5) << 8) | U8(s, i + 6));
      w = static_cast<int>((U8(s, i + 7) << 8) | U8(s, i + 8));
      return true;
    }
    i += 2 + len;
  }
  return false;
}

}  // namespace

bool xQELGetImageDimensions(const std::string& path, int& width, int& height) {
  width = height = -1;
  auto stream = xPACFileStream_Create(path);
  if (!stream) return false;
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(stream->Size(), kHeadLimit)), '\0');
  std::size_t got = 0;
  try {
    while (got < head.size()) {
      std::size_t n = stream->Read(head.data() + got, head.size() - got);
      if (n == 0) break;
      got += n;
    }
  } catch (const std::exception&) {
    return false;
  }
  std::string_view s(head.data(), got);
  int w = -1, h = -1;
  bool ok = false;
  if (s.size() >= 24 && s.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
    w = static_cast<int>((U8(s, 16) << 24) | (U8(s, 17) << 16) | (U8(s, 18) << 8) | U8(s, 19));
    h = static_cast<int>((U8(s, 20) << 24) | (U8(s, 21) << 16) | (U8(s, 22) << 8) | U8(s, 23));
    // A value with its top bit set turns negative as an int and is refused.
    ok = w >= 0 && h >= 0;
  } else if (s.size() >= 10 && (s.substr(0, 6) == "GIF87a" || s.substr(0, 6) == "GIF89a")) {
    w = static_cast<int>(U8(s, 6) | (U8(s, 7) << 8));
    h = static_cast<int>(U8(s, 8) | (U8(s, 9) << 8));
    ok = true;
  } else if (s.size() >= 4 && U8(s, 0) == 0xFF && U8(s, 1) == 0xD8) {
    ok = JpegSize(s, w, h);
  }
  if (!ok) return false;
  width = w;
  height = h;
  return true;
}
