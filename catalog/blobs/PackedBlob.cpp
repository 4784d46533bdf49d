/*
 * Stores and finds named pictures in one file made of a header, a directory and the payloads in
 * directory order. Writing compresses an entry first and enciphers it second, so reading deciphers
 * first and inflates second. The directory holds sizes but no offsets, so the reader adds up the
 * sizes of the entries it passes to find a payload. A picture reaches the caller's stream only
 * once it has been inflated completely.
 */
#include "catalog/blobs/PackedBlob.h"

#include <nettle/blowfish.h>
#include <nettle/cfb.h>
#include <nettle/sha1.h>
#include <string.h>
#include <zlib.h>

#include <fstream>

#include "framework/Text.h"

namespace xqel::blobs {

namespace {

// The cipher of one call; the key schedule is wiped when it goes, also on
// failure.
class Cipher {
 public:
  // Hashes salt and pass phrase into the 20-byte Blowfish key. The joined text, digest and hash
  // state are wiped with explicit_bzero, which the compiler may not drop as it may a plain memset
  // on a dying variable. A throwing constructor gets no destructor call, so the weak-key branch
  // wipes the schedule itself.
  explicit Cipher(const TPackKey& key) {
    sha1_ctx hash;
    sha1_init(&hash);
    std::string text = key.salt + key.passPhrase;
    sha1_update(&hash, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&hash, sizeof digest, digest);
    explicit_bzero(text.data(), text.size());
    int ok = blowfish_set_key(&ctx_, sizeof digest, digest);
    explicit_bzero(digest, sizeof digest);
    explicit_bzero(&hash, sizeof hash);
    if (!ok) {
      explicit_bzero(&ctx_, sizeof ctx_);
      throw EPackedBlobError("The packed blob key is a weak Blowfish key");
    }
  }
  ~Cipher() { explicit_bzero(&ctx_, sizeof ctx_); }
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  // CFB with 64-bit feedback and an all-zero vector: any length, no padding.
  std::string Run(const std::string& in, bool decrypt) {
    std::string out(in.size(), '\0');
    std::uint8_t iv[BLOWFISH_BLOCK_SIZE] = {};
    // CFB runs the block cipher forwards in both directions, so deciphering needs blowfish_encrypt
    // too. The vector is local because nettle updates it as it goes.
    auto f = reinterpret_cast<nettle_cipher_func*>(&blowfish_encrypt);
    auto src = reinterpret_cast<const std::uint8_t*>(in.data());
    auto dst = reinterpret_cast<std::uint8_t*>(out.data());
    if (decrypt) cfb_decrypt(&ctx_, f, BLOWFISH_BLOCK_SIZE, iv, in.size(), dst, src);
    else cfb_encrypt(&ctx_, f, BLOWFISH_BLOCK_SIZE, iv, in.size(), dst, src);
    return out;
  }

 private:
  blowfish_ctx ctx_{};
};

// Assembles the number low byte first, whatever the machine's byte order: the bytes 28 01 00 00
// give 0x128, or 296.
std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutU32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads exactly n bytes, or raises the read error of a truncated file.
void ReadExactly(std::ifstream& f, char* buffer, std::size_t n, const std::string& path) {
  f.read(buffer, static_cast<std::streamsize>(n));
  if (static_cast<std::size_t>(f.gcount()) != n) throw EPackedBlobError("Read error: " + path + " is truncated");
}

}  // namespace

void DecipherPackedBlob(const TPackKey& key, const std::string& source, TFastMemoryStream& target) {
  Cipher cipher(key);
  std::string plain = cipher.Run(source, true);
  target.Write(plain.data(), plain.size());
}

std::string EncipherPackedBlob(const TPackKey& key, const std::string& plain) {
  Cipher cipher(key);
  return cipher.Run(plain, false);
}

void InflateBlob(TFastMemoryStream& source, TFastMemoryStream& target) {
  std::string_view in = source.View().substr(std::min(source.Position(), source.Size()));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw EPackedBlobError("zlib cannot start");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  // Inflated into a buffer of our own first, so that a damaged stream leaves
  // no partial picture behind.
  std::string out;
  char buffer[8192];
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    std::size_t got = sizeof buffer - z.avail_out;
    // Checked before appending, so out never grows past kMaxInflated, however far a small entry
    // would expand.
    if (out.size() + got > kMaxInflated) {
      inflateEnd(&z);
      throw EPackedBlobError("Packed blob entry inflates beyond the size limit");
    }
    out.append(buffer, got);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  // Only Z_STREAM_END shows that the stream is complete and its checksum matches; input that runs
  // out earlier ends the loop with Z_BUF_ERROR.
  if (rc != Z_STREAM_END)
    throw EPackedBlobError(rc == Z_DATA_ERROR || rc == Z_NEED_DICT
                               ? "Packed blob entry is no valid zlib stream (damaged, or a wrong key)"
                               : "Packed blob entry ends before its zlib stream");
  source.Seek(source.Position() + (in.size() - z.avail_in));
  target.Write(out.data(), out.size());
}

bool ReadPackedBlob(const std::string& packFileName, const std::string& entryName, TFastMemoryStream& destination,
                    const TPackKey& key) {
  const std::string wanted = xqel::AsciiUpper(entryName);
  std::ifstream f(packFileName, std::ios::binary);
  if (!f) throw EPackedBlobError("Cannot open file " + packFileName);
  f.seekg(0, std::ios::end);
  const auto fileSize = static_cast<std::uint64_t>(f.tellg());
  f.seekg(0);

  unsigned char header[kHeaderSize];
  ReadExactly(f, reinterpret_cast<char*>(header), kHeaderSize, packFileName);
  std::uint64_t position = U32(header + kDataOffsetAt);
  for (;;) {
    unsigned char len[2];
    ReadExactly(f, reinterpret_cast<char*>(len), 2, packFileName);
    std::size_t L = len[0] | (len[1] << 8);
    if (L == 0) return false;
    // Must come before the read, since record has room for kMaxRecord bytes only: 4 for the stored
    // size, 1 for the name length and up to 255 for the name.
    if (L > kMaxRecord) throw EPackedBlobError("Damaged packed blob file " + packFileName + ": record too long");
    unsigned char record[kMaxRecord];
    ReadExactly(f, reinterpret_cast<char*>(record), L, packFileName);
    if (L < 5 || 5u + record[4] > L)
      throw EPackedBlobError("Damaged packed blob file " + packFileName + ": name runs past its record");
    std::uint32_t stored = U32(record);
    std::string_view name(reinterpret_cast<const char*>(record + 5), record[4]);
    if (name == wanted) {
      // Testing position first keeps the subtraction from wrapping, and the whole test comes
      // before a buffer of the stored size is allocated.
      if (position > fileSize || stored > fileSize - position)
        throw EPackedBlobError("Read error: the entry " + wanted + " runs past the end of " + packFileName);
      std::string payload(stored, '\0');
      f.seekg(static_cast<std::streamoff>(position));
      ReadExactly(f, payload.data(), payload.size(), packFileName);
      TFastMemoryStream plain;
      DecipherPackedBlob(key, payload, plain);
      plain.Seek(0);
      InflateBlob(plain, destination);
      destination.Seek(0);
      return true;
    }
    // A passed entry moves the offset on by its stored size: with payloads from 100 and sizes 40
    // and 25, the third starts at 165.
    position += stored;
  }
}

void WritePackedBlobFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                         const TPackKey& key) {
  std::string directory;
  std::string payloads;
  for (const auto& [name, content] : entries) {
    std::string upper = xqel::AsciiUpper(name);
    if (upper.empty() || upper.size() > 255) throw EPackedBlobError("Entry name must have 1 to 255 characters: " + name);
    uLongf bound = compressBound(static_cast<uLong>(content.size()));
    std::string z(bound, '\0');
    if (compress2(reinterpret_cast<Bytef*>(z.data()), &bound, reinterpret_cast<const Bytef*>(content.data()),
                  static_cast<uLong>(content.size()), Z_BEST_COMPRESSION) != Z_OK)
      throw EPackedBlobError("zlib cannot compress " + name);
    z.resize(bound);
    std::string stored = EncipherPackedBlob(key, z);
    // L leaves out its own two bytes. For a single entry LOGO, L is 9 and the record takes 11
    // bytes; with the two closing zeros the directory is 13 long, so the payloads start at 27 + 13
    // = 40.
    std::size_t L = 5 + upper.size();
    directory.push_back(static_cast<char>(L & 0xFF));
    directory.push_back(static_cast<char>(L >> 8));
    PutU32(directory, static_cast<std::uint32_t>(stored.size()));
    directory.push_back(static_cast<char>(upper.size()));
    directory += upper;
    payloads += stored;
  }
  directory.append(2, '\0');
  std::string header("XQELPCK\x01", 8);
  header.resize(kHeaderSize, '\0');
  std::uint32_t dataOffset = static_cast<std::uint32_t>(kHeaderSize + directory.size());
  for (int i = 0; i < 4; ++i) header[kDataOffsetAt + static_cast<std::size_t>(i)] = static_cast<char>((dataOffset >> (8 * i)) & 0xFF);
  // Opened only when everything is built, so a bad name or a failed compression leaves an existing
  // file as it was.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << header << directory << payloads;
  // Closing flushes what is still buffered, so the state is tested after it to catch a late write
  // error.
  out.close();
  if (!out) throw EPackedBlobError("Cannot write " + path);
}

}  // namespace xqel::blobs
