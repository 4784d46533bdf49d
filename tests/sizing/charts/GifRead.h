// Decodes a GIF with giflib for the chart tests: size, palette and pixels.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace xqel::test {

// Result of DecodeGif. While ok is false the sizes are 0 and both vectors are empty, so tests
// assert ok first.
struct TDecodedGif {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
  std::vector<std::uint32_t> pixels;   // 0xRRGGBB, rows top first
  // How many pixels have the colour.
  int Count(std::uint32_t colour) const {
    int n = 0;
    for (auto p : pixels) n += p == colour;
    return n;
  }
  // Looks at the colour table only: a colour can be listed there without any pixel using it, which
  // Count would report as 0.
  bool InPalette(std::uint32_t colour) const {
    for (auto p : palette)
      if (p == colour) return true;
    return false;
  }
  // Unchecked; x and y must lie inside the picture. With a width of 10, At(3, 2) reads pixels[23].
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline TDecodedGif DecodeGif(const std::string& bytes) {
  struct Source {
    const std::string* s;
    std::size_t at;
  } src{&bytes, 0};
  // giflib takes a plain function pointer, so the lambda captures nothing and finds its position
  // through UserData. Near the end it returns fewer bytes than asked for, which giflib treats as a
  // failed read.
  auto read = [](GifFileType* g, GifByteType* buf, int n) -> int {
    auto* s = static_cast<Source*>(g->UserData);
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), s->s->size() - s->at);
    std::memcpy(buf, s->s->data() + s->at, k);
    s->at += k;
    return static_cast<int>(k);
  };
  TDecodedGif out;
  int err = 0;
  GifFileType* gif = DGifOpen(&src, read, &err);
  if (!gif) return out;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1) {
    const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : gif->SavedImages[0].ImageDesc.ColorMap;
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    for (int i = 0; map && i < map->ColorCount; ++i)
      out.palette.push_back((map->Colors[i].Red << 16) | (map->Colors[i].Green << 8) | map->Colors[i].Blue);
    const SavedImage& img = gif->SavedImages[0];
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    // The raster holds palette indices; at() throws on one beyond the table.
    for (std::size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = out.palette.at(img.RasterBits[i]);
    out.ok = true;
  }
  // Frees giflib's images and colour maps; out holds copies.
  DGifCloseFile(gif, &err);
  return out;
}

}  // namespace xqel::test
