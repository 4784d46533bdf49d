// A database another program holds: its lock was not given free in time.
//
// A page run holds its front end, so every other page waits while it waits for
// a lock. Its waits for other programs' locks are therefore bounded once per
// run (TxQELLockWaitRun: kPageLockWaitMs in all, and never past the page's
// deadline for outside waits); a database found held rests for a while after,
// and its waits are cut short meanwhile, so pages in a row add no long hold.
// What the run could not read or write makes its page say so in the user's
// words (MSG_DATABASEBUSY, naming the database), never a page with its data
// left out. Books a page keeps on the side (a session's last visit) wait
// briefly and are left out (TxQELShortLockWait).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "framework/Data.h"

namespace xqel {

// The error code of an answer whose database was held by another program.
inline constexpr int kErrDatabaseBusy = 423;

// How long a page run waits for other programs' locks, in all.
inline constexpr int kPageLockWaitMs = 2000;
// How long a write of the books a page keeps on the side waits (a session's
// last visit, the basket the header counts).
inline constexpr int kBookkeepingLockWaitMs = 200;
// How long one statement waits outside a page run (the start, background work).
inline constexpr int kDatabaseLockWaitMs = 15000;
// A database found held by another program rests at most this long after a
// wait with its whole bound ran out, and no longer than the hold lasts ...
inline constexpr int kHeldRestMs = 5000;
// ... and a wait for it meanwhile is cut to this.
inline constexpr int kHeldWaitMs = 50;

// Nothing of the write was stored, nothing was read. Its text is the user's
// message in the request's language, naming the database, never the
// database's words. Made outside a TxQELShortLockWait, it marks the page run
// as refused.
class DatabaseBusyError : public SqlError {
 public:
  // The database's file (empty: the one this thread last found held).
  explicit DatabaseBusyError(const std::string& file = {});
  static constexpr const char* kMessageKey = "MSG_DATABASEBUSY";
  static constexpr const char* kEnglish =
      "The database %s is in use by another program, which did not give it free in time. Nothing was changed; "
      "please try again in a moment.";
};

// The message in a language (empty: the request's), naming a database file
// (empty: the one this thread last found held).
std::string DatabaseBusyMessage(const std::string& language, const std::string& file = {});

// Whether an error is a database held by another program: here, or in a
// service called (its answer's error kErrDatabaseBusy).
bool IsDatabaseBusy(const std::exception& e);

// The error code (and HTTP status) of an answer whose catalogue database could
// not be read: damaged, cut short, no database at all, a folder in its place,
// left mid-write by another program (its hot journal), or without a table or
// column the program reads. So is one of the user's own databases that cannot
// be read, and the folder of the user's databases when it cannot be written.
inline constexpr int kErrDatabaseUnreadable = 503;

// What could not be read: a catalogue file (read only), one of the user's
// databases, or the folder that holds the user's databases (it cannot be
// written, so they cannot be used); a catalogue file or a user database that
// this program may not open (its rights), which is no fault of its content.
enum class TUnreadable { Catalogue, UserDatabase, UserFolder, CatalogueAccess, UserDatabaseAccess };

// A database that cannot be read. Its text is the user's message in the
// request's language, naming the file (the folder), never its path nor the
// database's words (those go to the trace). Made inside a page run outside a
// TxQELReadFallback, it marks the run: its page answers the message instead
// of a page without the data it could not read.
class DatabaseUnreadableError : public SqlError {
 public:
  explicit DatabaseUnreadableError(const std::string& file, TUnreadable kind = TUnreadable::Catalogue);
  const std::string& File() const { return file_; }
  TUnreadable Kind() const { return kind_; }
  static constexpr const char* kMessageKey = "MSG_CATALOGUEUNREADABLE";
  static constexpr const char* kEnglish =
      "The catalogue file %s cannot be read just now. Please try again later; if this stays, the catalogue needs to "
      "be installed again.";
  static constexpr const char* kUserDatabaseKey = "MSG_USERDATABASEUNREADABLE";
  static constexpr const char* kUserDatabaseEnglish =
      "Your database %s in the user folder cannot be read: it is damaged, no database or not one of this program. "
      "Nothing was changed in it. Please put a sound copy of it (a backup) in its place and try again.";
  static constexpr const char* kUserFolderKey = "MSG_USERFOLDERREADONLY";
  static constexpr const char* kUserFolderEnglish =
      "The folder %s of the user folder, which holds your databases, cannot be written, so they cannot be used. "
      "Please make sure that the folder and its files may be written, then try again.";
  static constexpr const char* kCatalogueAccessKey = "MSG_CATALOGUENOACCESS";
  static constexpr const char* kCatalogueAccessEnglish =
      "The catalogue file %s cannot be opened: this program may not read it. Please make sure that the file may be "
      "read, then try again.";
  static constexpr const char* kUserDatabaseAccessKey = "MSG_USERDATABASENOACCESS";
  static constexpr const char* kUserDatabaseAccessEnglish =
      "Your database %s in the user folder cannot be opened: this program may not read or write it. Nothing was "
      "changed in it. Please make sure that the file may be read and written, then try again.";

 private:
  std::string file_;
  TUnreadable kind_;
};

// The message in a language (empty: the request's), naming a file or folder
// as the error made for it named it.
std::string DatabaseUnreadableMessage(const std::string& language, const std::string& file);

// The page run carried out what its request asked for (a form's change
// stored, a mail sent): noted by the road that made the change, once it
// stands. A page refused afterwards then says that it was done and cannot be
// shown just now, never that nothing was changed.
void NoteRunChangeStored();
bool RunChangeStored();

// The error code (and HTTP status) of an answer whose request was carried
// out but whose page could not be made: the request itself succeeded.
inline constexpr int kErrDoneNotShown = 200;

// That message in a language (empty: the request's), naming the database
// file that could not be had.
std::string DoneNotShownMessage(const std::string& language, const std::string& file);
inline constexpr const char* kDoneNotShownKey = "MSG_DONEPAGENOTSHOWN";
inline constexpr const char* kDoneNotShownEnglish =
    "What you asked for has been done. This page cannot be shown just now, as the database %s is not available; "
    "please show it again in a moment.";
// The same when the disk of the user folder had no room for what the page
// would have written after it.
std::string DoneDiskFullMessage(const std::string& language);
inline constexpr const char* kDoneDiskFullKey = "MSG_DONEDISKFULL";
inline constexpr const char* kDoneDiskFullEnglish =
    "What you asked for has been done. This page cannot be shown, as the disk of the user folder is full; please "
    "free some space and show it again.";

// While it lives, an unreadable database does not mark the page run: the
// reader has a fallback of its own (documents left out, the program's texts).
class TxQELReadFallback {
 public:
  TxQELReadFallback();
  ~TxQELReadFallback();
  TxQELReadFallback(const TxQELReadFallback&) = delete;
  TxQELReadFallback& operator=(const TxQELReadFallback&) = delete;

 private:
  int outer_;
};

// Marks the thread's page run as not readable for the file: for a reader
// whose fallback fell short.
void MarkRunUnreadable(const std::string& file);

// The catalogue file the thread's page run could not read (the first), or
// none: its page answers MSG_CATALOGUEUNREADABLE (status 503).
std::optional<std::string> DatabaseUnreadableInRun();

// While it lives, the catalogue files this thread cannot read are noted as a
// page run notes them (outside a TxQELReadFallback, and a text the translator
// could only give as its bare key), without a page run's bounds on lock
// waits: for a window, which reads outside any page run and must say that
// its catalogue cannot be read rather than show keys or offer an order.
class TxQELUnreadableWatch {
 public:
  TxQELUnreadableWatch();
  ~TxQELUnreadableWatch();
  TxQELUnreadableWatch(const TxQELUnreadableWatch&) = delete;
  TxQELUnreadableWatch& operator=(const TxQELUnreadableWatch&) = delete;
  // The first catalogue file that could not be read while the watch lived.
  std::optional<std::string> File() const;

 private:
  std::optional<std::string> outer_;
};

// While it lives, a wait of this thread for another program's lock lasts at
// most waitMs, and a write that cannot have the lock fails without marking
// the page run: for the books a page keeps on the side, which are left out.
class TxQELShortLockWait {
 public:
  explicit TxQELShortLockWait(int waitMs);
  ~TxQELShortLockWait();
  TxQELShortLockWait(const TxQELShortLockWait&) = delete;
  TxQELShortLockWait& operator=(const TxQELShortLockWait&) = delete;

 private:
  int outer_;
};

// A page run's waits for locks: kPageLockWaitMs in all, none past the
// deadline (the page's budget for outside waits, which lock waits use up as
// outside waits do). Opened where a page run starts; an inner one keeps the
// outer one's.
class TxQELLockWaitRun {
 public:
  explicit TxQELLockWaitRun(std::optional<std::chrono::steady_clock::time_point> deadline);
  ~TxQELLockWaitRun();
  TxQELLockWaitRun(const TxQELLockWaitRun&) = delete;
  TxQELLockWaitRun& operator=(const TxQELLockWaitRun&) = delete;

 private:
  bool outermost_;
};

// While it lives, this thread's waits for other programs' locks have a bound
// of their own (waitMs each), whatever the page run around has waited or been
// refused, and what they cannot have does not mark the run: for undoing a
// change that failed halfway, which must not be left out because the change
// used up the page's wait.
class TxQELOwnLockWait {
 public:
  explicit TxQELOwnLockWait(int waitMs);
  ~TxQELOwnLockWait();
  TxQELOwnLockWait(const TxQELOwnLockWait&) = delete;
  TxQELOwnLockWait& operator=(const TxQELOwnLockWait&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// How long one statement of this thread waits outside a page run
// (kDatabaseLockWaitMs unless set).
void SetThreadLockWaitOutsideRuns(int ms);

// The database file the thread's page run could not read or write in time
// (the first; empty when not known), or none: its page answers
// MSG_DATABASEBUSY (status 423).
std::optional<std::string> DatabaseRefusedInRun();

// For the data layer. One wait for a lock: Go() says how long to sleep before
// trying again (0: give up).
class TxQELLockWait {
 public:
  // A database that rests is waited for briefly.
  explicit TxQELLockWait(bool resting);
  bool Go();

 private:
  std::chrono::steady_clock::time_point start_;
  int ownBoundMs_;
  bool full_ = false;  // neither cut short by a rest nor by a refused run
  int tries_ = 0;
};
// Whether the database rests after a wait for it ran out.
bool DatabaseResting(const std::string& file);
// A wait for the file ran out: noted as the thread's last. When the wait had
// its whole bound, the database rests (unless this process itself held it: a
// write transaction of its own, or it rests already) until the other program
// lets it go, kHeldRestMs at most.
void LockWaitRanOut(const std::string& file);
// This process begins or ends a write transaction on the file.
void OwnWriteBegins(const std::string& file);
void OwnWriteEnds(const std::string& file);
// Forgets resting databases and the thread's run (tests).
void LockWaitsForget();

}  // namespace xqel
