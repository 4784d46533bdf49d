// The change stamp of database files that other programs write while the
// server reads them (the catalogue): how often each file was seen changed, by
// any program's commit or by another file put in its place.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace xqel {

// Notes a file some alias opens read only; the caches of its rows then look
// at the file itself (TableGeneration).
void NoteReadOnlyFile(const std::string& path);
bool IsReadOnlyFile(const std::string& path);

// How often the read-only file was seen changed: looked at once per request,
// before the request's read transaction on it begins. statGeneration is the
// data layer's count of handle epochs, under which the file's status of the
// request is taken (RequestStat).
std::uint64_t OutsideChanges(const std::string& path, std::uint64_t statGeneration);

// The table generation (TableGeneration) of a writable file that other
// programs may write too (the user's price copy, which makers update in
// place): it also moves with any other program's commit to the file.
std::uint64_t WrittenFileGeneration(const std::string& file, std::initializer_list<std::string_view> tables);

}  // namespace xqel
