/*
 * Keeps numbered texts in shared memory, so that programs with the same runtime folder can pass
 * them on as 16-bit values. One table segment, guarded by a robust mutex, holds an entry for each
 * value. A short name sits inside its entry and is counted; a long text gets a segment of its own,
 * named after the value and a generation number. The mutex covers the entries only: long texts are
 * made, opened and unlinked outside it.
 */
#include "platform/Atoms.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/Text.h"
#include "platform/Runtime.h"
#include "platform/Segment.h"

namespace xqel::platform {

namespace {

using detail::RobustLock;
using detail::Segment;
using detail::SegmentHeader;

// 0xC000 plus 0x4000 entries ends at 0xFFFF, the largest value an Atom holds; with more entries
// the cast would wrap to low values.
constexpr std::uint32_t kFirstAtom = 0xC000;
constexpr std::uint32_t kEntries = 0x4000;
constexpr std::size_t kMaxName = 255;

// For a short name refs counts additions; for a long atom it is 1 while the atom lives, and
// generation leads to the text instead of name.
struct Entry {
  std::uint16_t refs;  // 0: free
  std::uint8_t isLong;
  std::uint8_t pad;
  std::int32_t pid;
  std::uint32_t generation;
  std::uint16_t length;
  char name[kMaxName + 1];
};

// Programs sharing the table must agree on this layout. SweepOrphanedRuntimes also reads folder by
// its offset, straight from the shared memory object.
struct Table {
  pthread_mutex_t mutex;
  char folder[1024];  // the runtime folder: the table is an orphan once it is gone
  std::uint32_t highWater;  // entries at or above are unused
  std::uint32_t generation;
  Entry entries[kEntries];
};

std::mutex g_mutex;
std::string g_tableName;
std::unique_ptr<Segment> g_table;

// The table of the current runtime folder (tests switch folders).
Table* GetTable() {
  std::lock_guard lock(g_mutex);
  // The name is worked out on each call, so a changed runtime folder is noticed and its own table
  // opened.
  std::string name = SessionObjectName('a', "atoms");
  if (!g_table || g_tableName != name) {
    const std::string folder = RuntimeDir();
    g_table = Segment::Make(name, 'a', sizeof(Table), Segment::Mode::OpenOrCreate, false, [&](char* p) {
      auto* t = reinterpret_cast<Table*>(p);
      detail::InitRobustMutex(&t->mutex);
      std::snprintf(t->folder, sizeof t->folder, "%s", folder.c_str());
    });
    g_tableName = name;
  }
  return g_table ? reinterpret_cast<Table*>(g_table->Payload()) : nullptr;
}

// Atom 0xC000 with generation 7 gives the text 49152-7. A reused slot gets another generation, so
// an old text is not mistaken for the new one.
std::string LongName(Atom atom, std::uint32_t generation) {
  return SessionObjectName('l', std::to_string(atom) + "-" + std::to_string(generation));
}

// The caller holds the mutex. 0xC005 means slot 5; a value below the range, at or above highWater,
// or of a free slot gives null.
Entry* EntryOf(Table* t, Atom atom) {
  if (atom < kFirstAtom) return nullptr;
  std::uint32_t i = atom - kFirstAtom;
  if (i >= t->highWater || t->entries[i].refs == 0) return nullptr;
  return &t->entries[i];
}

// A free slot, or null when the table is full. Caller holds the mutex.
Entry* Allocate(Table* t, Atom* atom) {
  // The lowest free slot is taken, so values are soon reused. refs is still 0 on return: the
  // caller must set it before releasing the mutex, or the slot is handed out again.
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    if (i < t->highWater && t->entries[i].refs != 0) continue;
    if (i >= t->highWater) t->highWater = i + 1;
    *atom = static_cast<Atom>(kFirstAtom + i);
    Entry& e = t->entries[i];
    std::memset(&e, 0, sizeof e);
    e.pid = static_cast<std::int32_t>(::getpid());
    return &e;
  }
  return nullptr;
}

Entry* FindShort(Table* t, std::string_view name, Atom* atom) {
  for (std::uint32_t i = 0; i < t->highWater; ++i) {
    Entry& e = t->entries[i];
    if (e.refs != 0 && !e.isLong && IEquals(std::string_view(e.name, e.length), name)) {
      if (atom) *atom = static_cast<Atom>(kFirstAtom + i);
      return &e;
    }
  }
  return nullptr;
}

}  // namespace

Atom AddAtom(std::string_view name) {
  if (name.empty() || name.size() > kMaxName) return 0;
  Table* t = GetTable();
  if (!t) return 0;
  RobustLock lock(&t->mutex);
  Atom atom = 0;
  if (Entry* e = FindShort(t, name, &atom)) {
    // The count stops at 0xFFFF, since wrapping to 0 would mark the slot as free.
    if (e->refs < 0xFFFF) ++e->refs;
    return atom;
  }
  Entry* e = Allocate(t, &atom);
  if (!e) return 0;
  e->refs = 1;
  e->length = static_cast<std::uint16_t>(name.size());
  std::memcpy(e->name, name.data(), name.size());
  return atom;
}

Atom FindAtom(std::string_view name) {
  Table* t = GetTable();
  if (!t || name.empty()) return 0;
  RobustLock lock(&t->mutex);
  Atom atom = 0;
  return FindShort(t, name, &atom) ? atom : 0;
}

std::string AtomName(Atom atom) {
  Table* t = GetTable();
  if (!t) return {};
  RobustLock lock(&t->mutex);
  Entry* e = EntryOf(t, atom);
  return e && !e->isLong ? std::string(e->name, e->length) : std::string();
}

bool DeleteAtom(Atom atom) {
  Table* t = GetTable();
  if (!t) return false;
  RobustLock lock(&t->mutex);
  Entry* e = EntryOf(t, atom);
  if (!e || e->isLong) return false;
  // EntryOf returns only live entries, so refs is at least 1 here. A name added twice goes from 2
  // to 1 to 0 and is free after the second call.
  --e->refs;
  return true;
}

bool DeleteAtomByName(std::string_view name) {
  Table* t = GetTable();
  if (!t) return false;
  RobustLock lock(&t->mutex);
  Entry* e = FindShort(t, name, nullptr);
  if (!e) return false;
  e->refs = 0;
  return true;
}

Atom AddLongAtom(std::string_view text) {
  Table* t = GetTable();
  if (!t) return 0;
  Atom atom = 0;
  std::uint32_t generation = 0;
  {
    RobustLock lock(&t->mutex);
    Entry* e = Allocate(t, &atom);
    if (!e) return 0;
    e->refs = 1;
    e->isLong = 1;
    // With slot and generation reserved under the mutex, the text can be copied outside it, so a
    // long one does not hold up other programs.
    e->generation = generation = ++t->generation;
  }
  auto seg = Segment::Make(LongName(atom, generation), 'l', text.size(), Segment::Mode::Create, false,
                           [&](char* p) { std::memcpy(p, text.data(), text.size()); });
  if (!seg) {
    RobustLock lock(&t->mutex);
    if (Entry* e = EntryOf(t, atom)) e->refs = 0;
    return 0;
  }
  seg->Header()->length.store(text.size());
  return atom;
}

std::optional<std::string> LongAtomText(Atom atom) {
  Table* t = GetTable();
  if (!t) return std::nullopt;
  std::uint32_t generation = 0;
  {
    RobustLock lock(&t->mutex);
    Entry* e = EntryOf(t, atom);
    if (!e || !e->isLong) return std::nullopt;
    // The slot may be reused once the mutex is released; the copied number still leads to the old
    // text only, and a failed open answers nullopt.
    generation = e->generation;
  }
  auto seg = Segment::Make(LongName(atom, generation), 'l', 0, Segment::Mode::Open, false);
  if (!seg) return std::nullopt;
  return std::string(seg->Payload(), seg->Capacity());
}

bool DeleteLongAtom(Atom atom) {
  Table* t = GetTable();
  if (!t) return false;
  std::uint32_t generation = 0;
  {
    RobustLock lock(&t->mutex);
    Entry* e = EntryOf(t, atom);
    if (!e || !e->isLong) return false;
    generation = e->generation;
    // The slot is freed in the same locked step that reads its generation, so two simultaneous
    // deletes do not both unlink this text.
    e->refs = 0;
  }
  if (auto seg = Segment::Make(LongName(atom, generation), 'l', 0, Segment::Mode::Open, false)) seg->Unlink();
  return true;
}

std::size_t AtomsInUse() {
  Table* t = GetTable();
  if (!t) return 0;
  RobustLock lock(&t->mutex);
  std::size_t n = 0;
  for (std::uint32_t i = 0; i < t->highWater; ++i)
    if (t->entries[i].refs != 0) ++n;
  return n;
}

namespace detail {

int RemoveObjectsWithPrefix(const std::string& prefix);
std::string UserPrefix();

int SweepOrphanedRuntimes() {
  const std::string user = UserPrefix();
  const std::string suffix = "-a-" + SanitiseName("atoms");
  std::vector<std::string> tables;
  if (DIR* d = ::opendir("/dev/shm")) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind(user, 0) == 0 && n.size() > user.size() + suffix.size() &&
          n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
        tables.push_back(n);
    }
    ::closedir(d);
  }
  int removed = 0;
  // The prefix for removal keeps the suffix's first dash: if the suffix is -a-atoms, P1-a-atoms
  // gives P1- and so spares objects whose names start with P12.
  for (const auto& n : tables) {
    int fd = ::shm_open(("/" + n).c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) continue;
    char folder[sizeof(Table::folder)] = {};
    // The folder is read from its place behind the segment header, without the table's mutex. One
    // byte less than the array is asked for, so the text stays zero-terminated.
    ssize_t got = ::pread(fd, folder, sizeof folder - 1, sizeof(SegmentHeader) + offsetof(Table, folder));
    ::close(fd);
    struct stat st {};
    // A folder that still exists keeps its objects, and so does a table whose folder text is empty
    // or not an absolute path.
    if (got <= 0 || folder[0] != '/' || ::stat(folder, &st) == 0) continue;
    // Its runtime folder is gone, and with it every program that used it.
    removed += RemoveObjectsWithPrefix(n.substr(0, n.size() - suffix.size() + 1));
  }
  return removed;
}

int SweepDeadLongAtoms() {
  Table* t = GetTable();
  if (!t) return 0;
  std::vector<std::pair<Atom, std::uint32_t>> dead;
  {
    RobustLock lock(&t->mutex);
    for (std::uint32_t i = 0; i < t->highWater; ++i) {
      Entry& e = t->entries[i];
      // Only long atoms are swept: each has one creator, whose pid is noted. A short name may be
      // added by several programs, but its entry knows only the first.
      if (e.refs != 0 && e.isLong && !ProcessAlive(e.pid)) {
        dead.emplace_back(static_cast<Atom>(kFirstAtom + i), e.generation);
        e.refs = 0;
      }
    }
  }
  for (const auto& [atom, generation] : dead)
    if (auto seg = Segment::Make(LongName(atom, generation), 'l', 0, Segment::Mode::Open, false)) seg->Unlink();
  return static_cast<int>(dead.size());
}

}  // namespace detail

}  // namespace xqel::platform

using namespace xqel::platform;

Atom JGlobalAddAtom(std::string_view name) { return AddAtom(name); }
Atom JGlobalFindAtom(std::string_view name) { return FindAtom(name); }
std::string JGlobalGetAtom(Atom atom) { return AtomName(atom); }
// The flag is ignored, and the name goes whatever its count.
bool JGlobalDeleteAtom(std::string_view name, bool) { return DeleteAtomByName(name); }

std::string JGlobalGetAtomAndDelete(Atom atom) {
  // The long form is tried first, as AtomName answers empty for a long atom. A plain atom loses
  // one addition only, so a name added twice is still found afterwards.
  if (auto text = LongAtomText(atom)) {
    DeleteLongAtom(atom);
    return *text;
  }
  std::string name = AtomName(atom);
  if (!name.empty()) DeleteAtom(atom);
  return name;
}

Atom JGlobalAddAtomL(std::string_view text) { return AddLongAtom(text); }
std::string JGlobalGetAtomL(Atom atom) { return LongAtomText(atom).value_or(std::string()); }
bool JGlobalDeleteAtomL(Atom atom) { return DeleteLongAtom(atom); }
Atom JGlobalAddAtomLW(std::string_view text) { return AddLongAtom(text); }
std::string JGlobalGetAtomLW(Atom atom) { return LongAtomText(atom).value_or(std::string()); }
