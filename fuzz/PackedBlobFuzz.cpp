// Feeds arbitrary bytes to the packed blob file reader as a .pck file and
// asks it for a few entries; a damaged file may raise, but nothing may read
// outside its buffers, allocate without bound or hand back a partial picture.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/TempFolder.h"
#include "catalog/blobs/PackedBlob.h"

namespace {

struct Fixture {
  xqel::fuzz::TempFolder folder{"xqel-fuzz-pck"};
  std::string path = folder.Path() + "/PIC.pck";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture f;
  std::ofstream(f.path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const xqel::blobs::TPackKey key{"q7Lm2Vx9Tr", "Kp4Zr8Wd3N"};
  for (const char* name : {"4711", "NOPIC", "A", ""}) {
    TFastMemoryStream out;
    try {
      xqel::blobs::ReadPackedBlob(f.path, name, out, key);
    } catch (const std::exception&) {
      if (out.Size() != 0) abort();  // a failure must leave no partial picture
    }
  }
  return 0;
}
