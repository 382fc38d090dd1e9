// TTrackingStore: where the learners' tracking and the learner list are kept,
// as registry values ("reg") or as files below the tracking folder ("file").
// The store knows its places and reads its documents; what happens when a
// document cannot be saved or read is the LMS's.
#pragma once

#include <compare>
#include <string>
#include <string_view>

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
};

// A stored document as read: registry values are wide, files ANSI bytes.
struct TStoredText {
  std::u16string Wide;
  std::string Bytes;
  bool Empty() const { return Wide.empty() && Bytes.empty(); }
  std::u16string Widened() const;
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

}  // namespace drovane
