// The progress of one learner in one standard SCORM 1.2 package: each SCO's
// record (tracking/scormruntime.h), in a document of its own ("progress.xml"
// in the learner's folder, or the value "Progress" of the learner's key),
// kept in the same stores as the Flash courses' tracking (registry or files,
// TTrackingStore) and written whole and atomically at every commit; and the
// learners of the package, a name each, in a document of their own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tracking/scormruntime.h"

namespace drovane {

struct TPackageProgress {
  std::map<std::u16string, TScoRecord> Items;  // by item identifier
  std::u16string LastItem;                     // the item launched last, to resume there
  bool operator==(const TPackageProgress&) const = default;
};

// The document's text and back; a text that does not parse raises
// EXmlParseError. Any Unicode survives (UTF-8 in files).
std::string ProgressToXml(const TPackageProgress& progress);
TPackageProgress ProgressFromXml(std::string_view utf8);

// Where a package's learners and progress are kept.
struct TPackageStoreSettings {
  std::u16string Mode = u"file";  // "file" or "reg"
  // The file store's folder: the documents folder's "drovane_player" when empty.
  std::u16string TrackPath;
  std::u16string PackageId;  // the manifest's identifier
};

class TScormProgressStore {
 public:
  explicit TScormProgressStore(TPackageStoreSettings settings);

  // The learners of the package, in the order they were added.
  std::vector<std::u16string> Learners() const;
  // Adds a learner (an existing name is not added twice); false with the cause.
  bool AddLearner(std::u16string_view name, std::string& failure);

  // The learner's progress; none yet gives an empty one. A stored document
  // that does not parse is kept aside (a "damaged-" name beside it) and
  // EXmlParseError raised naming both; the next save writes a new one.
  TPackageProgress Load(std::u16string_view learner);
  // Writes the whole document atomically; false with the cause, the
  // previous document untouched.
  bool Save(std::u16string_view learner, const TPackageProgress& progress, std::string& failure);

  // The place as a message names it (a file path or a registry key and value).
  std::string Describe(std::u16string_view learner) const;

 private:
  TPackageStoreSettings settings_;
};

}  // namespace drovane
