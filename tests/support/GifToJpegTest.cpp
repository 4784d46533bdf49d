/*
 * Builds a small two-coloured GIF in memory, has it converted to JPEG and decodes the result with
 * libjpeg to look at real pixels. The GIF writer hands its bytes to a callback that appends them
 * to a string, and that string feeds the converter as a stream. The other tests cover a missing
 * source and a broken one, and both expect the destination to stay empty.
 */
#include "support/GifToJpeg.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <sstream>
#include <vector>

namespace {

// giflib takes a returned count other than size as a write error, so the full size is reported.
int WriteToString(GifFileType* gif, const GifByteType* data, int size) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  return size;
}

// A 20 x 10 GIF: the left half red, the right half blue.
std::string RedBlueGif() {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, WriteToString, &err);
  GifColorType colors[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colors);
  EGifPutScreenDesc(gif, 20, 10, 1, 0, map);
  EGifPutImageDesc(gif, 0, 0, 20, 10, false, nullptr);
  for (int y = 0; y < 10; ++y) {
    GifPixelType row[20];
    for (int x = 0; x < 20; ++x) row[x] = x < 10 ? 0 : 1;
    EGifPutLine(gif, row, 20);
  }
  // Closing writes the GIF trailer through the callback, so out is complete only after this call.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

}  // namespace

TEST(GifToJpeg, ConvertsTheRenderedFrame) {
  std::istringstream source(RedBlueGif());
  std::ostringstream destination;
  destination << "prefix";
  ConvertGIFToJPEG(&source, &destination, 100);
  std::string out = destination.str();
  ASSERT_GT(out.size(), 6u + 100u);
  std::string jpeg = out.substr(6);  // written at the stream's position
  EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");

  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  // The error manager has to be in place before the decompressor is created, because creating it
  // can already report errors.
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  EXPECT_EQ(info.output_width, 20u);
  EXPECT_EQ(info.output_height, 10u);
  std::vector<unsigned char> row(info.output_width * info.output_components);
  unsigned char* p = row.data();
  jpeg_read_scanlines(&info, &p, 1);
  // JPEG is lossy, so the colours are checked against bounds and not for equality.
  EXPECT_GT(row[0], 200);                         // left: red
  EXPECT_LT(row[2], 60);
  // Three bytes per pixel: the last of 20 pixels starts at 19 * 3 = 57, and its blue is byte 59.
  EXPECT_GT(row[19 * 3 + 2], 200);                // right: blue
  EXPECT_LT(row[19 * 3 + 0], 60);
  // Only one of ten lines was read, and jpeg_finish_decompress would treat that as an error, so
  // the run is aborted.
  jpeg_abort_decompress(&info);
  jpeg_destroy_decompress(&info);
}

TEST(GifToJpeg, WithoutSourceNothingIsWritten) {
  std::ostringstream destination;
  ConvertGIFToJPEG(nullptr, &destination, 100);
  EXPECT_TRUE(destination.str().empty());
}

TEST(GifToJpeg, BrokenPictureRaises) {
  std::istringstream source("GIF89a not really");
  std::ostringstream destination;
  EXPECT_THROW(ConvertGIFToJPEG(&source, &destination, 80), std::runtime_error);
  EXPECT_TRUE(destination.str().empty());
}
