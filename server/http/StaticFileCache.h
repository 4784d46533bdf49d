// Open files of the static pages, kept between requests so that a request
// costs one stat instead of open, fstat, reads and close. An entry is used
// only while the file's identity, size and change times are those it was
// opened with; a changed or replaced file is opened anew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct stat;

struct TxQELStaticFile {
  int fd = -1;
  std::uint64_t size = 0;
  TxQELStaticFile() = default;
  TxQELStaticFile(const TxQELStaticFile&) = delete;
  TxQELStaticFile& operator=(const TxQELStaticFile&) = delete;
  ~TxQELStaticFile();
};

// The open regular file at path (held by the caller for as long as it
// sends), or null when path names no regular file on disk (a file inside a
// packed archive, a folder, nothing). known, when given, is a stat of path
// the caller has just taken; it saves taking another. A regular file that
// cannot be opened throws EFileUnreadableException: it is no empty file.
std::shared_ptr<const TxQELStaticFile> xQELOpenStaticFile(const std::string& path, const struct stat* known = nullptr);
