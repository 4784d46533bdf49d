/*
 * Paints the first frame of a GIF as RGB bytes on a canvas in memory and compresses that canvas
 * into a JPEG buffer, which is then written out in one piece. giflib pulls its input through a
 * callback over a string that already holds the whole source. libjpeg reports a fatal error by a
 * long jump; the encoder turns that into a false return and a message, and the exception is thrown
 * only after the library's C frames are gone.
 */
#include "support/GifToJpeg.h"

#include <gif_lib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

struct GifSource {
  const std::string* data;
  std::size_t pos;
};

// At the end of the data this returns fewer bytes than asked for, down to 0, which giflib takes as
// a read error. pos never passes the size, so the subtraction cannot wrap.
int ReadGif(GifFileType* gif, GifByteType* buffer, int size) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), src->data->size() - src->pos);
  std::copy_n(src->data->data() + src->pos, n, buffer);
  src->pos += n;
  return static_cast<int>(n);
}

// The first frame drawn on a white canvas of the picture's logical size; the
// frame's transparent colour lets the canvas show through.
std::vector<unsigned char> RenderFirstFrame(const std::string& gifBytes, int& width, int& height) {
  GifSource src{&gifBytes, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, ReadGif, &err);
  if (!gif) throw std::runtime_error(std::string("GIF: ") + GifErrorString(err));
  // Closes the decoder on every way out, including the throws below; the frame and colour maps
  // belong to gif, so they are read before this runs.
  struct Closer {
    GifFileType* g;
    ~Closer() {
      int e = 0;
      DGifCloseFile(g, &e);
    }
  } closer{gif};
  if (DGifSlurp(gif) != GIF_OK || gif->ImageCount < 1) {
    throw std::runtime_error(std::string("GIF: ") + GifErrorString(gif->Error));
  }
  width = gif->SWidth;
  height = gif->SHeight;
  // The cast in the next line matters: 32768 * 32768 * 3 does not fit a 32-bit int.
  if (width <= 0 || height <= 0 || width > 32768 || height > 32768) throw std::runtime_error("GIF: bad picture size");
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3, 0xFF);

  const SavedImage& frame = gif->SavedImages[0];
  // A frame's own colour map takes precedence over the one shared by the picture.
  const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
  if (!map) throw std::runtime_error("GIF: no colour map");
  GraphicsControlBlock gcb{};
  // Set beforehand because a frame without a graphics control block leaves gcb as it is; the zero
  // from the initialisation would make colour 0 transparent.
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  DGifSavedExtensionToGCB(gif, 0, &gcb);

  const GifImageDesc& d = frame.ImageDesc;
  for (int y = 0; y < d.Height; ++y) {
    int cy = d.Top + y;
    // A frame may reach beyond the canvas; rows and columns outside are dropped.
    if (cy < 0 || cy >= height) continue;
    for (int x = 0; x < d.Width; ++x) {
      int cx = d.Left + x;
      if (cx < 0 || cx >= width) continue;
      int index = frame.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
      if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
      const GifColorType& c = map->Colors[index];
      unsigned char* p = &rgb[(static_cast<std::size_t>(cy) * width + cx) * 3];
      p[0] = c.Red;
      p[1] = c.Green;
      p[2] = c.Blue;
    }
  }
  return rgb;
}

// mgr must stay the first member: OnJpegError casts libjpeg's pointer to it back to the whole
// struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The message is formatted before the jump,
// while info is still intact.
void OnJpegError(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

// Encodes with libjpeg; no object with a destructor lives across the jump.
bool EncodeJpeg(const unsigned char* rgb, int width, int height, int quality, unsigned char** out,
                unsigned long* outSize, char* message) {
  jpeg_compress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.message[0] = 0;
  if (setjmp(err.jump)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, out, outSize);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the row.
    JSAMPROW row = const_cast<unsigned char*>(rgb + static_cast<std::size_t>(info.next_scanline) * width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

void ConvertGIFToJPEG(std::istream* source, std::ostream* destination, int quality) {
  if (!source) return;
  std::string bytes{std::istreambuf_iterator<char>(*source), std::istreambuf_iterator<char>()};
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb = RenderFirstFrame(bytes, width, height);

  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  char message[JMSG_LENGTH_MAX] = {0};
  // A quality outside the range is moved to its nearest end, so 0 becomes 1 and 250 becomes 100.
  bool ok = EncodeJpeg(rgb.data(), width, height, std::clamp(quality, 1, 100), &jpeg, &jpegSize, message);
  if (!ok) {
    std::free(jpeg);
    throw std::runtime_error(std::string("JPEG: ") + message);
  }
  // Without a destination the picture is still decoded and encoded, so a bad GIF raises its error
  // all the same.
  if (destination) destination->write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(jpegSize));
  std::free(jpeg);
}
