// TTrackingStore, for both players: where the learners' tracking (or
// progress) and the learner list are kept, as registry values ("reg") or as
// files below the tracking folder ("file"). The store knows its places and
// reads, writes, moves and locks what stands there; what happens when a
// document cannot be saved or read (telling it once, keeping it for the next
// commit) is the LMS's. Tests and benchmarks keep documents in memory
// instead (tracking/memory_tracking_store.h).
#pragma once

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

#include "tracking/learner_lock.h"

namespace drovane {

// One stored document: a file (folder and name, as the system holds them)
// or a registry value (key and value name).
struct TStorePlace {
  bool Registry = false;
  bool Tracking = false;
  std::u16string Where;
  std::u16string Name;
  std::u16string Learner;  // for the learner's tracking
  auto operator<=>(const TStorePlace&) const = default;
};

// The names a store location is made of, as the LMS holds them now.
struct TStoreNames {
  std::u16string_view TrackingId;
  std::u16string_view Login;
  std::u16string_view TrackPath;
  std::u16string_view TrackingFileName;
  std::u16string_view UsersFileName;
  // The registry store's value names for the two documents.
  std::u16string_view TrackingValueName = u"tracking";
  std::u16string_view UsersValueName = u"users";
};

// A stored document as read: registry values are wide, files ANSI bytes.
struct TStoredText {
  std::u16string Wide;
  std::string Bytes;
  bool Exists = false;       // set by ReadStored: a document stands there, maybe empty
  bool FromMachine = false;  // read from the machine-wide registry store
  // The learners added after the learner list's document (AppendAdded), which
  // the text holds, and the size of their lines.
  std::size_t AddedLines = 0;
  std::size_t AddedSize = 0;
  bool Empty() const { return Wide.empty() && Bytes.empty(); }
  std::u16string Widened() const;
};

// What a write did.
struct TStoreWrite {
  bool Written = false;
  bool Busy = false;    // the registry store was busy: the other writes of this save need not wait
  std::string Failure;  // why it was not written
  std::string Notice;   // what the registry store says of itself, written or not
};

// What keeping a damaged document aside did.
struct TStoreAside {
  enum class TResult {
    Kept,       // moved beside its place; Told says where
    Untouched,  // not in this user's own store, which keeps nothing of it; Told says so
    Failed,     // still in its place; Told is the cause
  };
  TResult Result = TResult::Failed;
  std::string Told;
};

class TTrackingStore {
 public:
  virtual ~TTrackingStore() = default;

  // The store of a mode: "reg", "file", and for any other mode one that
  // keeps no tracking and saves the learner list as a file.
  static const TTrackingStore& ForMode(std::u16string_view mode);

  // Whether learners' tracking is kept and the learner list read at all.
  virtual bool KeepsTracking() const = 0;
  // The learner's tracking (the learner given, else the login) and the learner list.
  virtual TStorePlace TrackingPlace(const TStoreNames& names, std::u16string_view learner) const = 0;
  virtual TStorePlace UsersPlace(const TStoreNames& names) const = 0;
  // Whether the place may be used: a file must stay below the tracking folder.
  virtual bool TrackingReachable(const TStoreNames& names, std::u16string_view learner) const = 0;
  virtual bool UsersReachable(const TStoreNames& names) const = 0;
  // The document as a course reads it; empty when there is none.
  virtual TStoredText Read(const TStorePlace& place) const = 0;
  // The document as the player reads back its own, or with own_only as it
  // stands in this user's own store: Exists tells an empty document from
  // none. Raises EInOutError, naming the place, when a document stands there
  // and cannot be read now (larger than max_bytes, no regular file, the
  // registry store busy past the wait).
  virtual TStoredText ReadStored(const TStorePlace& place, bool own_only, std::size_t max_bytes) const = 0;

  // The store that holds a place, whatever the mode is now.
  static const TTrackingStore& ForPlace(const TStorePlace& place);
  // The place as a message names it.
  virtual std::string Describe(const TStorePlace& place) const = 0;
  // The document in this user's own store, as ANSI bytes; false when there is none.
  virtual bool ReadOwn(const TStorePlace& place, std::string& bytes) const = 0;
  // Makes what a write to the place needs (a file's folders); false with the cause.
  virtual bool Prepare(const TStorePlace& place, std::string& failure) const = 0;
  // Writes the document: wide into a registry value, bytes into a file.
  virtual TStoreWrite Write(const TStorePlace& place, std::u16string_view wide, std::string_view bytes,
                            int busy_wait_ms) const = 0;
  // The learner list is its document and the learners added after it, each
  // one line of the document's form kept apart (the file "<name>.added", the
  // registry values "<name>.added-NNNNNNNN"), so that adding one learner
  // writes only that line, durably. ReadStored gives the whole list, Write of
  // the document drops the lines, KeepAside moves them with it. number: the
  // line's place among the added ones, from 1.
  virtual TStoreWrite AppendAdded(const TStorePlace& place, std::u16string_view wide, std::string_view bytes,
                                  std::size_t number, int busy_wait_ms) const = 0;
  // Moves the stored document to a free name beside it, made from aside.
  virtual TStoreAside KeepAside(const TStorePlace& place, std::u16string_view aside) const = 0;
  // Takes the learner's lock for the tracking at the place.
  virtual TLearnerLock::TResult Lock(TLearnerLock& lock, const TStorePlace& place) const = 0;
};

// The locations, for both forms: "<base>\<id>\<learner>", an empty level
// left out.
std::u16string UsersRegistryKey(const TStoreNames& names);
std::u16string TrackingRegistryKey(const TStoreNames& names, std::u16string_view learner);
std::u16string UsersFolder(const TStoreNames& names);
std::u16string TrackingFolder(const TStoreNames& names, std::u16string_view learner);

// Whether levels taken from an identifier or a login keep a file location
// below the tracking folder.
bool StaysBelowTrackPath(std::u16string_view levels);

// The learner list's document with the lines added after it (AppendAdded),
// put before its closing tag, as the stores read the whole list back.
std::u16string DocumentWithAdded(std::u16string document, const std::u16string& added);
std::string DocumentWithAdded(std::string document, const std::string& added);

}  // namespace drovane
