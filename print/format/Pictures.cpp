// Pictures of print documents: where their files may be read from, and their
// size from the file where the document gives none.
#include <cmath>
#include <filesystem>
#include <system_error>

#include "catalog/blobs/ImageSize.h"
#include "framework/Folders.h"
#include "print/format/PrintModel.h"

namespace fs = std::filesystem;

namespace xqel::print {

namespace {

// Compares whole path components, so /data/ab is not below /data/a, while a path equal to root
// counts as below. An empty root is refused first: the loop would have nothing to compare and let
// every path through.
bool IsBelow(const fs::path& path, const fs::path& root) {
  if (root.empty()) return false;
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// A folder that is unset or cannot be resolved gives an empty path, which IsBelow refuses.
fs::path Canonical(const std::string& folder) {
  std::error_code ec;
  if (folder.empty()) return {};
  fs::path p = fs::canonical(folder, ec);
  return ec ? fs::path() : p;
}

}  // namespace

std::string ResolvePicturePath(std::string_view src) {
  if (src.empty() || src.find('\0') != std::string_view::npos || !InstallationIsSet()) return {};
  std::string path = NormalizeSeparators(src);
  if (path.front() != '/') path = JoinPath(xQELGetApplicationsWWW_DataDir(), path);
  path = ResolveCaseInsensitive(ExpandFileName(path));
  std::error_code ec;
  // Symbolic links are followed before the check, so none leads outside.
  fs::path real = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(real, ec)) return {};
  if (IsBelow(real, Canonical(xQELGetApplicationsWWW_Data_DataDir())) || IsBelow(real, Canonical(xQELGetUserDir(false))))
    return real.string();
  return {};
}

}  // namespace xqel::print

// Fills in only a Width or Height that is 0; without usable picture dimensions both stay as they
// are.
void TxQELPDFImage::ResolveSize() {
  int w = 0, h = 0;
  if (ResolvedFile.empty() || !xQELGetImageDimensions(ResolvedFile, w, h) || w <= 0 || h <= 0) return;
  double W = w, H = h;
  auto round = [](double v) {
    // Limited while still a double, as casting a value outside the range of int is undefined.
    double r = std::nearbyint(v);
    return static_cast<int>(std::fmin(std::fmax(r, -xqel::print::kMaxLength), xqel::print::kMaxLength));
  };
  if (MaxWidth > 0 && MaxWidth < W && Width == 0) {
    double r = W / MaxWidth;
    W = MaxWidth;
    H = round(H / r);
  }
  // Works on the size already reduced by MaxWidth: 800 x 600 with limits 400 and 150 becomes 400 x
  // 300, then 200 x 150.
  if (MaxHeight > 0 && MaxHeight < H && Height == 0) {
    double r = H / MaxHeight;
    H = MaxHeight;
    W = round(W / r);
  }
  if (Height == 0 && Width > 0) {
    // The height limit can round a very narrow picture to width 0, which gives no ratio to scale
    // by.
    if (W == 0) return;
    double r = W / Width;
    if (r == 0) return;
    Height = round(H / r);
  }
  if (Width == 0 && Height > 0) {
    if (H == 0) return;
    double r = H / Height;
    if (r == 0) return;
    Width = round(W / r);
  }
  if (Width == 0 && Height == 0) {
    Width = round(W);
    Height = round(H);
  }
}
