// Which descriptor numbers name emulated sockets. Every number of an
// emulated socket (its own and each copy dup and its kin made) is marked, so
// a replacement routine tells an emulated socket from any other descriptor
// without a lock; a copy also knows the socket's own number, under which the
// process keeps the socket's data. Numbers of emulated sockets of another
// process (a parent that forked this one, a program that started this one
// with it open, one that handed it over) are marked apart: their calls fail.
// The marks live in the process's memory, which a child made by vfork (or
// posix_spawn, or clone with CLONE_VM) shares until its exec or _exit: such a
// child changes none of them.
// Locking: none. The marks are atomics, changed by the emulation with the
// table lock held and read anywhere.
#pragma once

namespace xqel::sockets {

inline constexpr int kMaxDescriptors = 65536;

bool IsEmulatedDescriptor(int fd);
bool AnyEmulatedDescriptor();

// The process the marks belong to: set when an image starts and in the child
// of a fork. InSharedChild: the caller runs in a child that shares that
// process's memory (asked of the system each time, as such a child has the
// parent's memory and thread data), where the marks, the records and the
// per-process object are the parent's: its own numbers change none of them.
void SetOwnerProcess();
bool InSharedChild();

// Numbers of emulated sockets of another process: every socket call on them
// fails with ENOTSOCK and a line in the trace (RefuseInherited answers true
// then); a close or a reuse of the number forgets the mark.
bool IsInheritedDescriptor(int fd);
void SetInheritedDescriptor(int fd, bool inherited);
// outcome: what the call answers, as the trace line says it.
bool RefuseInherited(int fd, const char* call, const char* outcome = "the call fails with ENOTSOCK");
// The same for a number that is not marked inherited (an emulated socket
// met in a child that shares the parent's memory): always refuses.
bool RefuseForeign(int fd, const char* call, const char* outcome = "the call fails with ENOTSOCK");

// The emulation's side.
void MarkEmulated(int fd, bool on);
// The socket's own number for a copy (the number itself otherwise).
int CanonicalNumber(int fd);
// Makes copy name the socket whose own number is fd (fd < 0: its own again).
void SetCanonicalNumber(int copy, int fd);
// An emulated socket's event descriptor carries a mark of its own (F_SETSIG,
// which an event descriptor has no use for and which copies and handed-over
// descriptors keep), so that a process it reaches by another way than this
// one's calls (an exec, SCM_RIGHTS, pidfd_getfd) tells it from an event
// descriptor of the program's own.
void MarkSocketDescriptor(int fd);
bool IsSocketDescriptorOfEmulation(int fd);
// A program started with emulated sockets open (an event descriptor at
// standard input, output or error, as an inetd-style hand-over leaves it, or
// a marked one at any number) finds those numbers marked as inherited.
void MarkInheritedNumbers();
// A number that came from another process (SCM_RIGHTS, pidfd_getfd): marked
// inherited when it is an emulated socket's.
void MarkIfHandedOver(int fd);
// Whether the number is open on an event descriptor (what an emulated
// socket is).
bool IsEventDescriptor(int fd);
// In a child made by fork: the parent's numbers that still hold an emulated
// socket (in the child's descriptor table) become inherited ones.
void ForgetNumbersAfterFork();

}  // namespace xqel::sockets
