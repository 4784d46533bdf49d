// Where the source tree and this build's programs are, found when the tests
// run: absolute paths baked into compile flags would keep a clone in another
// folder from reusing what ccache compiled for this one.
#pragma once

namespace xqel::test {

// The build folder: XQEL_BUILD_DIR, else the nearest folder above the running
// program that holds CMakeCache.txt.
const char* BuildDir();
// The source tree: XQEL_SOURCE_DIR, else the one the build folder was made from.
const char* SourceDir();
// Absolute paths of a file below the build folder or the source tree; the
// strings live as long as the program.
const char* BuildPath(const char* relative);
const char* SourcePath(const char* relative);

}  // namespace xqel::test

#define XQEL_SOURCE_DIR (::xqel::test::SourceDir())
#define XQEL_BUILD_FILE(relative) (::xqel::test::BuildPath(relative))
#define XQEL_SOURCE_FILE(relative) (::xqel::test::SourcePath(relative))
