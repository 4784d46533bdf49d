// Global atoms: short names (up to 255 bytes, compared without regard to
// the case of A to Z, counted per addition) and long atoms holding any text,
// shared by every program of the user's runtime folder. Values lie in
// 0xC000..0xFFFF as on the original platform; 0 means none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xqel::platform {

using Atom = std::uint16_t;

Atom AddAtom(std::string_view name);
Atom FindAtom(std::string_view name);
std::string AtomName(Atom atom);  // empty when there is none (or it is long)
// Drops one addition; the atom goes with the last one.
bool DeleteAtom(Atom atom);
// Removes the named atom whatever its count.
bool DeleteAtomByName(std::string_view name);

// A fresh atom for a text of any length; lives until deleted.
Atom AddLongAtom(std::string_view text);
std::optional<std::string> LongAtomText(Atom atom);
bool DeleteLongAtom(Atom atom);

// The number of atoms, short and long, in the table (leak checks).
std::size_t AtomsInUse();

}  // namespace xqel::platform

// The framework's names. The wide ("W") forms carry UTF-8 like every text here.
xqel::platform::Atom JGlobalAddAtom(std::string_view name);
xqel::platform::Atom JGlobalFindAtom(std::string_view name);
std::string JGlobalGetAtom(xqel::platform::Atom atom);
bool JGlobalDeleteAtom(std::string_view name, bool unused = false);
// The text of a long or plain atom, which is deleted afterwards.
std::string JGlobalGetAtomAndDelete(xqel::platform::Atom atom);
xqel::platform::Atom JGlobalAddAtomL(std::string_view text);
std::string JGlobalGetAtomL(xqel::platform::Atom atom);
bool JGlobalDeleteAtomL(xqel::platform::Atom atom);
xqel::platform::Atom JGlobalAddAtomLW(std::string_view text);
std::string JGlobalGetAtomLW(xqel::platform::Atom atom);
