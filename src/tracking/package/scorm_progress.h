// The progress of one learner in one standard SCORM 1.2 package, for the
// player of standard packages: each SCO's record
// (tracking/package/scorm_runtime.h), in a document of its own
// ("progress.xml" in the learner's folder, or the value "Progress" of the
// learner's key), kept in the same stores as the Flash courses' tracking
// (registry or files, TTrackingStore) and written whole and atomically at
// every commit; and the learners of the package, a name each, in a document
// of their own.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tracking/learner_lock.h"
#include "tracking/package/scorm_runtime.h"
#include "tracking/tracking_store.h"

namespace drovane {

struct TPackageProgress {
  std::map<std::u16string, TScoRecord> Items;  // by item identifier
  std::u16string LastItem;                     // the item launched last, to resume there
  // By item identifier: when the learner last launched it, UTC
  // ("2027-01-03T18:45:00Z", VisitTimeNow).
  std::map<std::u16string, std::u16string> Visits;
  bool operator==(const TPackageProgress&) const = default;
};

// Whether two learners' names are one: equal once letter case is folded
// (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters), so that
// "Ann" and "ann" are one learner with one folder.
bool SameLearner(std::u16string_view a, std::u16string_view b);

// The document's text and back; a text that does not parse raises
// EXmlParseError. Any Unicode survives (UTF-8 in files).
std::string ProgressToXml(const TPackageProgress& progress);
TPackageProgress ProgressFromXml(std::string_view utf8);

// The attempts made at an item (TScoRecord::AttemptCount); 0 for an item
// never launched.
int AttemptCount(const TPackageProgress& progress, std::u16string_view item);

// The time of a visit: now, UTC, ISO 8601 to the second.
std::u16string VisitTimeNow();

// Where a package's learners and progress are kept.
struct TPackageStoreSettings {
  std::u16string Mode = u"file";  // "file" or "reg"
  // The file store's folder: the documents folder's "drovane_player" when empty.
  std::u16string TrackPath;
  std::u16string PackageId;  // the manifest's identifier
  // PackageDigest of the package: progress is kept under "<identifier>-<digest>",
  // so that two packages sharing an identifier never share it. Empty: under
  // the identifier alone, as before. What is kept under the identifier alone
  // moves to the new place once, when the new one holds nothing yet.
  std::u16string PackageDigest{};
  // Every launch of a lesson begun before starts a new attempt (packages
  // whose lessons always start afresh) instead of resuming or reviewing it.
  bool StartAfresh = false;
};

class TScormProgressStore {
 public:
  // store: where every document is kept, whatever the settings' Mode names
  // (an in-memory store, for tests and benchmarks); nullptr: the store of
  // the Mode.
  explicit TScormProgressStore(TPackageStoreSettings settings, const TTrackingStore* store = nullptr);

  // The learners of the package, in the order they were added.
  std::vector<std::u16string> Learners();
  // Adds a learner (a name that matches one kept, without regard to letter
  // case, is not added again); false with the cause.
  bool AddLearner(std::u16string_view name, std::string& failure);

  // The learner's progress; none yet gives an empty one. A stored document
  // that does not parse is kept aside (a "damaged-" name beside it) and
  // EXmlParseError raised naming both; the next save writes a new one.
  TPackageProgress Load(std::u16string_view learner);
  // Writes the whole document atomically; false with the cause, the
  // previous document untouched.
  bool Save(std::u16string_view learner, const TPackageProgress& progress, std::string& failure);

  // Whether the learner loaded last is open in another player, which holds
  // the learner's lock: Save writes nothing for that learner meanwhile.
  bool HeldElsewhere() const { return read_only_; }

  // The place as a message names it (a file path or a registry key and value).
  std::string Describe(std::u16string_view learner) const;

 private:
  const TTrackingStore& Store() const;
  // The store that holds a place: the one given, else the place's own.
  const TTrackingStore& StoreOf(const TStorePlace& place) const;
  // The store's names: the package's level and a learner's, each its own
  // text or, where that cannot name a level, a stable hashed name.
  TStoreNames Names(std::u16string_view learner_level) const;
  TStorePlace ProgressPlace(std::u16string_view learner) const;
  // Moves a damaged document aside; what to tell. stays: set when it could
  // not be moved (it must not be written over).
  std::string KeepAside(const TStorePlace& place, const std::string& parse_error,
                        bool* stays = nullptr) const;
  bool WriteDocument(const TStorePlace& place, const std::string& utf8, std::string& failure) const;
  void LockLearner(const TStorePlace& place);
  // Moves the learners and progress kept under the identifier alone to the
  // package's place, once (see PackageDigest).
  void MoveFromIdentifier();
  TStoreNames NamesAt(std::u16string_view package_level, std::u16string_view learner_level) const;

  TPackageStoreSettings settings_;
  const TTrackingStore* store_;
  std::u16string package_level_;
  std::u16string identifier_level_;  // the identifier alone, kept before digests; empty: none
  bool moved_ = false;
  // The learner's lock, taken at Load (or the first Save): while another
  // player holds it, nothing is saved for that learner.
  std::unique_ptr<TLearnerLock> lock_;
  std::optional<TStorePlace> lock_place_;
  bool read_only_ = false;
  std::set<TStorePlace> checked_;  // places whose stored document was read once
};

}  // namespace drovane
