#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>

#include "catalog/blobs/PackedBlob.h"
#include "tests/support/TestSupport.h"

namespace xqel::test {
namespace {

using blobs::EPackedBlobError;
using blobs::TPackKey;

const TPackKey kKey{"q7Lm2Vx9Tr", "Kp4Zr8Wd3N"};

std::string Random(std::size_t n, unsigned seed) {
  std::mt19937 r(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(r());
  return s;
}

std::string Stored(const std::string& content, const TPackKey& key = kKey) {
  uLongf bound = compressBound(static_cast<uLong>(content.size()));
  std::string z(bound, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &bound, reinterpret_cast<const Bytef*>(content.data()),
           static_cast<uLong>(content.size()));
  z.resize(bound);
  return blobs::EncipherPackedBlob(key, z);
}

// A file built by hand: records (name as stored, stored bytes, extra bytes).
struct RawEntry {
  std::string name, stored;
  std::size_t extra = 0;
};
std::string RawFile(const std::vector<RawEntry>& entries, bool terminator = true) {
  std::string dir, data;
  for (const auto& e : entries) {
    std::size_t L = 5 + e.name.size() + e.extra;
    dir.push_back(static_cast<char>(L & 0xFF));
    dir.push_back(static_cast<char>(L >> 8));
    for (int i = 0; i < 4; ++i) dir.push_back(static_cast<char>((e.stored.size() >> (8 * i)) & 0xFF));
    dir.push_back(static_cast<char>(e.name.size()));
    dir += e.name + std::string(e.extra, 'x');
    data += e.stored;
  }
  if (terminator) dir.append(2, '\0');
  std::string header(27, '\0');
  auto offset = static_cast<std::uint32_t>(27 + dir.size());
  for (int i = 0; i < 4; ++i) header[15 + static_cast<std::size_t>(i)] = static_cast<char>((offset >> (8 * i)) & 0xFF);
  return header + dir + data;
}

class PackedBlob : public ::testing::Test {
 protected:
  std::string Path(const std::string& name = "PIC.pck") const { return inst_.Path("www/data/pck/" + name); }
  // Reads an entry into a stream that already holds "old"; the stream after.
  std::string Read(const std::string& entry, bool* found = nullptr, const TPackKey& key = kKey) {
    TFastMemoryStream s;
    s.Write("old", 3);
    bool f = blobs::ReadPackedBlob(Path(), entry, s, key);
    if (found) *found = f;
    EXPECT_EQ(s.Position(), f ? 0u : 3u);
    return std::string(s.View());
  }
  TempInstallation inst_;
};

TEST_F(PackedBlob, PackerEntriesStreamBackByteIdentical) {
  const std::vector<std::pair<std::string, std::string>> entries{
      {"4711", Random(100, 1)},
      {"empty", ""},
      {"big", Random(70000, 2)},     // its stored size spans many 8192-byte reads
      {"exact", std::string(16384, 'a')},
      {"last", "tail"}};
  inst_.WriteFile("www/data/pck/.keep", "");
  blobs::WritePackedBlobFile(Path(), entries, kKey);
  for (const auto& [name, content] : entries) {
    bool found = false;
    EXPECT_EQ(Read(name, &found), "old" + content) << name;  // written at the stream's position
    EXPECT_TRUE(found) << name;
  }
  bool found = true;
  EXPECT_EQ(Read("missing", &found), "old");
  EXPECT_FALSE(found);
  EXPECT_EQ(Read("BIG").size(), 70003u);  // names compare in upper case
}

TEST_F(PackedBlob, DirectoryWalk) {
  // A lower-case stored name is never found; extra record bytes are skipped;
  // the third payload lies after the first two.
  inst_.WriteFile("www/data/pck/PIC.pck",
                  RawFile({{"lower", Stored("a")}, {"SKIP", Stored(std::string(250, 'b')), 7}, {"C", Stored("ccc")}}));
  bool found = true;
  Read("lower", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(Read("c"), "oldccc");
  EXPECT_EQ(Read("skip"), "old" + std::string(250, 'b'));
  // The first record ends the directory: nothing is found, no error.
  inst_.WriteFile("www/data/pck/PIC.pck", RawFile({}));
  EXPECT_EQ(Read("C", &found), "old");
  EXPECT_FALSE(found);
  // The first of two equal names wins.
  inst_.WriteFile("www/data/pck/PIC.pck", RawFile({{"D", Stored("one")}, {"D", Stored("two")}}));
  EXPECT_EQ(Read("d"), "oldone");
}

TEST_F(PackedBlob, DamagedFilesRaiseAndLeaveTheStreamAlone) {
  const std::string good = RawFile({{"A", Stored("alpha")}, {"B", Stored(Random(5000, 3))}});
  const std::size_t dirEnd = 27 + 2 * (2 + 4 + 1 + 1) + 2;
  std::string recordTooLong = good;
  recordTooLong[27] = '\x05';
  recordTooLong[28] = '\x01';  // 261
  std::string nameTooLong = good;
  nameTooLong[27 + 6] = '\x09';  // a name of 9 in a record of 6
  std::string sizePastEnd = good;
  sizePastEnd[27 + 8 + 2 + 3] = '\x7F';  // B's stored size far past the end
  struct Case {
    const char* what;
    std::string bytes;
    const char* entry;
  };
  const Case cases[] = {
      {"shorter than the header", good.substr(0, 20), "A"},
      {"directory cut", good.substr(0, 30), "B"},
      {"no terminator", RawFile({{"A", Stored("alpha")}}, false).substr(0, 27 + 8), "Z"},
      {"payload cut", good.substr(0, good.size() - 10), "B"},
      {"payload cut to nothing", good.substr(0, dirEnd + 3), "B"},
      {"record over the limit", recordTooLong, "B"},
      {"name past its record", nameTooLong, "B"},
      {"stored size past the end", sizePastEnd, "B"},
  };
  for (const auto& c : cases) {
    inst_.WriteFile("www/data/pck/PIC.pck", c.bytes);
    TFastMemoryStream s;
    s.Write("old", 3);
    EXPECT_THROW(blobs::ReadPackedBlob(Path(), c.entry, s, kKey), EPackedBlobError) << c.what;
    EXPECT_EQ(s.View(), "old") << c.what;
  }
  // A wrong key deciphers to no zlib stream: a clear error, no partial picture.
  inst_.WriteFile("www/data/pck/PIC.pck", good);
  TFastMemoryStream s;
  try {
    blobs::ReadPackedBlob(Path(), "B", s, {"q7Lm2Vx9Tr", "wrongwrong"});
    ADD_FAILURE() << "a wrong key was accepted";
  } catch (const EPackedBlobError& e) {
    EXPECT_NE(std::string(e.what()).find("wrong key"), std::string::npos) << e.what();
  }
  EXPECT_EQ(s.Size(), 0u);
  EXPECT_THROW(blobs::ReadPackedBlob(Path("NONE.pck"), "A", s, kKey), EPackedBlobError);
}

}  // namespace
}  // namespace xqel::test
