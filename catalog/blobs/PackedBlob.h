// Packed blob files: many named pictures in one file, each compressed with
// zlib and enciphered with Blowfish under a key built from a salt and a pass
// phrase (the settings PckSalt and PckPassPhrase). Layout and cipher choice:
// docs/blobs.md.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/MemoryStream.h"

namespace xqel::blobs {

// A packed blob file that is damaged, truncated or deciphered with a wrong key.
class EPackedBlobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the key comes from: SHA-1 of salt followed by the pass phrase.
struct TPackKey {
  std::string salt;
  std::string passPhrase;
};

inline constexpr std::size_t kHeaderSize = 27;
inline constexpr std::size_t kDataOffsetAt = 15;
inline constexpr std::size_t kMaxRecord = 260;
// The largest content one entry may inflate to; a larger one is refused.
inline constexpr std::size_t kMaxInflated = 256u * 1024u * 1024u;

// Writes the content of the entry (name compared in upper case) into
// destination at its position, then sets the position to 0. A missing entry
// leaves destination untouched and answers false. A missing file, a damaged
// file or a wrong key raises; destination is then left untouched too.
bool ReadPackedBlob(const std::string& packFileName, const std::string& entryName, TFastMemoryStream& destination,
                    const TPackKey& key);

// Deciphers size bytes of source (from offset) into target.
void DecipherPackedBlob(const TPackKey& key, const std::string& source, TFastMemoryStream& target);
// Inflates a zlib stream into target; a stream that is damaged or ends early raises.
void InflateBlob(TFastMemoryStream& source, TFastMemoryStream& target);

// The packer's side: enciphers a zlib stream, and writes a whole file of
// entries (names are stored in upper case; at most 255 characters).
std::string EncipherPackedBlob(const TPackKey& key, const std::string& plain);
void WritePackedBlobFile(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                         const TPackKey& key);

}  // namespace xqel::blobs
