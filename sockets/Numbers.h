// Which descriptor numbers name emulated sockets. Every number of an
// emulated socket (its own and each copy dup and its kin made) is marked, so
// a replacement routine tells an emulated socket from any other descriptor
// without a lock; a copy also knows the socket's own number, under which the
// process keeps the socket's data. Numbers of emulated sockets of another
// process (a parent that forked this one, or the program that started it on
// one) are marked apart: their calls fail.
// Locking: none. The marks are atomics, changed by the emulation with the
// table lock held and read anywhere.
#pragma once

namespace xqel::sockets {

inline constexpr int kMaxDescriptors = 65536;

bool IsEmulatedDescriptor(int fd);
bool AnyEmulatedDescriptor();

// Numbers of emulated sockets of another process: every socket call on them
// fails with ENOTSOCK and a line in the trace (RefuseInherited answers true
// then); a close or a reuse of the number forgets the mark.
bool IsInheritedDescriptor(int fd);
void SetInheritedDescriptor(int fd, bool inherited);
// outcome: what the call answers, as the trace line says it.
bool RefuseInherited(int fd, const char* call, const char* outcome = "the call fails with ENOTSOCK");

// The emulation's side.
void MarkEmulated(int fd, bool on);
// The socket's own number for a copy (the number itself otherwise).
int CanonicalNumber(int fd);
// Makes copy name the socket whose own number is fd (fd < 0: its own again).
void SetCanonicalNumber(int copy, int fd);
// A program started on an emulated socket (standard input, output or error
// an event descriptor) finds those numbers marked as inherited.
void MarkInheritedStandardNumbers();
// Whether the number is open on an event descriptor (what an emulated
// socket is).
bool IsEventDescriptor(int fd);
// In a child made by fork: the parent's numbers become inherited ones.
void ForgetNumbersAfterFork();

}  // namespace xqel::sockets
