// xqel_pckpack: packs the pictures of a folder into one packed blob file.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "catalog/blobs/PackedBlob.h"
#include "framework/Xml.h"

namespace {

const char* kHelp =
    "Usage: xqel_pckpack (--settings FILE | --salt TEXT --pass-phrase TEXT) --out FILE.pck FOLDER\n"
    "\n"
    "Packs every file of FOLDER (not its sub-folders) into one packed blob file.\n"
    "Each file becomes the entry named by its file name without extension, in\n"
    "upper case (PIC/4711.jpg -> 4711); the blob server finds it by picture key.\n"
    "\n"
    "  --settings FILE     the blob server's settings file (QEL3BlobServerV1.xml):\n"
    "                      the key is taken from its PckSalt and PckPassPhrase\n"
    "  --salt TEXT         the salt of the key\n"
    "  --pass-phrase TEXT  the pass phrase of the key\n"
    "  --out FILE          the packed blob file to write\n"
    "  --help              this text\n";

// Reads in binary mode and appends by count, so zero bytes inside a picture survive. An empty file
// gives an empty string; one that cannot be opened throws, which main turns into exit code 1.
std::string ReadAll(const std::filesystem::path& p) {
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) throw std::runtime_error("Cannot read " + p.string());
  std::string s;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  xqel::blobs::TPackKey key;
  std::string settings, out, folder;
  // These flags tell an option that was given from one that was left out, so an explicitly empty
  // --salt "" still counts as given.
  bool saltGiven = false, passGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "xqel_pckpack: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      into = argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--settings") value(settings);
    else if (a == "--salt") value(key.salt), saltGiven = true;
    else if (a == "--pass-phrase") value(key.passPhrase), passGiven = true;
    else if (a == "--out") value(out);
    else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "xqel_pckpack: unknown option %s\n%s", a.c_str(), kHelp);
      return 2;
    } else folder = a;
  }
  // The key must come from one source in full: a settings file, or both --salt and --pass-phrase.
  // Just one of the two is refused like a missing folder or output file.
  if (out.empty() || folder.empty() || (settings.empty() && !(saltGiven && passGiven))) {
    std::fputs(kHelp, stderr);
    return 2;
  }
  try {
    namespace fs = std::filesystem;
    if (!settings.empty()) {
      std::string error;
      auto doc = xqel::xml::Parse(ReadAll(settings), &error);
      if (!doc) throw std::runtime_error(settings + ": " + error);
      key.salt = xqel::xml::SelectText(doc.get(), "/*/PckSalt");
      key.passPhrase = xqel::xml::SelectText(doc.get(), "/*/PckPassPhrase");
    }
    // directory_iterator does not descend, and the is_regular_file test drops the sub-folders
    // themselves.
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) files.push_back(e.path());
    // The order in which a folder lists its files is unspecified; sorting makes the same folder
    // give the same order of entries on each run.
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::string>> entries;
    // The stem drops just the last extension: 4711.jpg becomes 4711 and a.b.jpg becomes a.b. All
    // contents are held in memory together until the blob file is written, so the folder has to
    // fit there.
    for (const auto& f : files) entries.emplace_back(f.stem().string(), ReadAll(f));
    xqel::blobs::WritePackedBlobFile(out, entries, key);
    std::printf("%s: %zu entries\n", out.c_str(), entries.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "xqel_pckpack: %s\n", e.what());
    return 1;
  }
  return 0;
}
