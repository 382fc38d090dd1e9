#include "tracking/trackingstore.h"

#include "lib/file_io.h"
#include "lib/reglib.h"
#include "platform/codepage/codepage.h"

namespace drovane {
namespace {

constexpr std::u16string_view kTrackingValue = u"tracking";
constexpr std::u16string_view kUsersValue = u"users";

// A location one level down; an empty level leaves it as it is.
std::u16string WithLevel(std::u16string location, std::u16string_view level) {
  if (!level.empty()) location.append(u"\\").append(level);
  return location;
}

// The learner level of a location: the learner given, else the login.
std::u16string_view LearnerLevel(const TStoreNames& names, std::u16string_view learner) {
  return learner.empty() ? names.Login : learner;
}

// Registry values below the user's key, read from the machine-wide store
// where the user's has none.
class TRegistryTrackingStore : public TTrackingStore {
 public:
  bool KeepsTracking() const override { return true; }
  TStorePlace TrackingPlace(const TStoreNames& names, std::u16string_view learner) const override {
    return {true, true, TrackingRegistryKey(names, learner), std::u16string(kTrackingValue),
            std::u16string(LearnerLevel(names, learner))};
  }
  TStorePlace UsersPlace(const TStoreNames& names) const override {
    return {true, false, UsersRegistryKey(names), std::u16string(kUsersValue), {}};
  }
  bool TrackingReachable(const TStoreNames&, std::u16string_view) const override { return true; }
  bool UsersReachable(const TStoreNames&) const override { return true; }
  TStoredText Read(const TStorePlace& place) const override {
    return {ReadRegString(place.Where, place.Name, u""), {}};
  }
};

// Files below the tracking folder, in the ANSI code page.
class TFileTrackingStore : public TTrackingStore {
 public:
  bool KeepsTracking() const override { return true; }
  TStorePlace TrackingPlace(const TStoreNames& names, std::u16string_view learner) const override {
    return {false, true, TrackingFolder(names, learner), std::u16string(names.TrackingFileName),
            std::u16string(LearnerLevel(names, learner))};
  }
  TStorePlace UsersPlace(const TStoreNames& names) const override {
    return {false, false, UsersFolder(names), std::u16string(names.UsersFileName), {}};
  }
  bool TrackingReachable(const TStoreNames& names, std::u16string_view learner) const override {
    return StaysBelowTrackPath(names.TrackingId) && StaysBelowTrackPath(LearnerLevel(names, learner));
  }
  bool UsersReachable(const TStoreNames& names) const override {
    return StaysBelowTrackPath(names.TrackingId);
  }
  TStoredText Read(const TStorePlace& place) const override {
    return {{}, ReadFileBytes(place.Where + u"\\" + place.Name, kMaxXmlDocumentBytes)};
  }
};

// A mode this player does not know: no tracking is kept or read, and the
// learner list is saved as a file, as with "file".
class TNoTrackingStore : public TFileTrackingStore {
 public:
  bool KeepsTracking() const override { return false; }
};

}  // namespace

std::u16string TStoredText::Widened() const { return Bytes.empty() ? Wide : WidenAnsi(Bytes); }

const TTrackingStore& TTrackingStore::ForMode(std::u16string_view mode) {
  static const TRegistryTrackingStore registry;
  static const TFileTrackingStore files;
  static const TNoTrackingStore none;
  if (mode == u"reg") return registry;
  if (mode == u"file") return files;
  return none;
}

std::u16string UsersRegistryKey(const TStoreNames& names) {
  return WithLevel(u"\\Software\\tesmor\\tracking", names.TrackingId);
}

std::u16string TrackingRegistryKey(const TStoreNames& names, std::u16string_view learner) {
  return WithLevel(UsersRegistryKey(names), LearnerLevel(names, learner));
}

std::u16string UsersFolder(const TStoreNames& names) {
  return WithLevel(std::u16string(names.TrackPath), names.TrackingId);
}

std::u16string TrackingFolder(const TStoreNames& names, std::u16string_view learner) {
  return WithLevel(UsersFolder(names), LearnerLevel(names, learner));
}

// No level "..", no drive colon, no NUL (which no file name can hold).
// Judged on the wide form, which reaches the file system as it is.
bool StaysBelowTrackPath(std::u16string_view levels) {
  if (levels.find(u':') != std::u16string_view::npos || levels.find(u'\0') != std::u16string_view::npos)
    return false;
  std::size_t start = 0;
  while (start <= levels.size()) {
    std::size_t end = levels.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = levels.size();
    if (levels.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace drovane
