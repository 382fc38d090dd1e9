#include "tracking/memory_tracking_store.h"

#include "base/errors.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

constexpr int kMaxAsideNames = 100;

std::u16string_view LearnerLevel(const TStoreNames& names, std::u16string_view learner) {
  return learner.empty() ? names.Login : learner;
}

}  // namespace

TStorePlace TMemoryTrackingStore::TrackingPlace(const TStoreNames& names, std::u16string_view learner) const {
  return {registry_, true, registry_ ? TrackingRegistryKey(names, learner) : TrackingFolder(names, learner),
          std::u16string(registry_ ? names.TrackingValueName : names.TrackingFileName),
          std::u16string(LearnerLevel(names, learner))};
}

TStorePlace TMemoryTrackingStore::UsersPlace(const TStoreNames& names) const {
  return {registry_,
          false,
          registry_ ? UsersRegistryKey(names) : UsersFolder(names),
          std::u16string(registry_ ? names.UsersValueName : names.UsersFileName),
          {}};
}

bool TMemoryTrackingStore::TrackingReachable(const TStoreNames& names, std::u16string_view learner) const {
  return registry_ ||
         (StaysBelowTrackPath(names.TrackingId) && StaysBelowTrackPath(LearnerLevel(names, learner)));
}

bool TMemoryTrackingStore::UsersReachable(const TStoreNames& names) const {
  return registry_ || StaysBelowTrackPath(names.TrackingId);
}

TStoredText TMemoryTrackingStore::Text(const TStorePlace& place, const TDocument& document) const {
  TStoredText text;
  text.Wide = document.Wide;
  text.Bytes = document.Bytes;
  text.Exists = true;
  if (place.Tracking) return text;
  std::u16string added_wide;
  std::string added_bytes;
  for (const auto& [number, line] : document.Added) {
    added_wide += line.first;
    added_bytes += line.second;
    ++text.AddedLines;
  }
  text.AddedSize = place.Registry ? added_wide.size() : added_bytes.size();
  if (place.Registry)
    text.Wide = DocumentWithAdded(std::move(text.Wide), added_wide);
  else
    text.Bytes = DocumentWithAdded(std::move(text.Bytes), added_bytes);
  return text;
}

TStoredText TMemoryTrackingStore::Read(const TStorePlace& place) const {
  const auto it = documents_.find(KeyOf(place));
  if (it == documents_.end()) return {};
  return {it->second.Wide, it->second.Bytes};
}

TStoredText TMemoryTrackingStore::ReadStored(const TStorePlace& place, bool, std::size_t max_bytes) const {
  const auto it = documents_.find(KeyOf(place));
  if (it == documents_.end()) return {};
  TStoredText text = Text(place, it->second);
  if ((place.Registry ? text.Wide.size() : text.Bytes.size()) > max_bytes)
    throw EInOutError("it is larger than " + std::to_string(max_bytes) +
                      (place.Registry ? " characters" : " bytes"));
  return text;
}

std::string TMemoryTrackingStore::Describe(const TStorePlace& place) const {
  return Utf16ToUtf8(place.Where + u"\\" + place.Name) + " (in memory)";
}

bool TMemoryTrackingStore::ReadOwn(const TStorePlace& place, std::string& bytes) const {
  const auto it = documents_.find(KeyOf(place));
  if (it == documents_.end()) return false;
  bytes = place.Registry ? NarrowAnsi(it->second.Wide) : it->second.Bytes;
  return !bytes.empty();
}

bool TMemoryTrackingStore::Prepare(const TStorePlace&, std::string& failure) const {
  failure = WriteFailure;
  return WriteFailure.empty();
}

TStoreWrite TMemoryTrackingStore::Write(const TStorePlace& place, std::u16string_view wide,
                                        std::string_view bytes, int) const {
  if (!WriteFailure.empty()) return {false, false, WriteFailure, {}};
  TDocument& document = documents_[KeyOf(place)];
  // Into the buffer of the document before, so that a commit in a loop
  // costs the copy, not fresh memory.
  if (place.Registry) {
    document.Wide.assign(wide);
    document.Bytes.clear();
  } else {
    document.Bytes.assign(bytes);
    document.Wide.clear();
  }
  document.Added.clear();  // the added lines are in the document now
  ++writes_;
  return {true, false, {}, {}};
}

TStoreWrite TMemoryTrackingStore::AppendAdded(const TStorePlace& place, std::u16string_view wide,
                                              std::string_view bytes, std::size_t number, int) const {
  if (!WriteFailure.empty()) return {false, false, WriteFailure, {}};
  documents_[KeyOf(place)].Added[number] = {place.Registry ? std::u16string(wide) : std::u16string(),
                                            place.Registry ? std::string() : std::string(bytes)};
  ++writes_;
  return {true, false, {}, {}};
}

TStoreAside TMemoryTrackingStore::KeepAside(const TStorePlace& place, std::u16string_view aside) const {
  const auto from = documents_.find(KeyOf(place));
  if (from == documents_.end()) return {TStoreAside::TResult::Failed, "nothing stands there"};
  std::u16string name(aside);
  for (int n = 2; documents_.contains({place.Where, name}); ++n) {
    if (n > kMaxAsideNames) return {TStoreAside::TResult::Failed, "no free name beside it"};
    name = std::u16string(aside) + u"-" + Utf8ToUtf16(std::to_string(n));
  }
  documents_[{place.Where, name}] = std::move(from->second);
  documents_.erase(from);
  return {TStoreAside::TResult::Kept,
          "It was kept as " + Utf16ToUtf8(place.Where + u"\\" + name) + " (in memory)"};
}

TLearnerLock::TResult TMemoryTrackingStore::Lock(TLearnerLock&, const TStorePlace& place) const {
  return held_elsewhere_.contains(KeyOf(place)) ? TLearnerLock::TResult::HeldElsewhere
                                                : TLearnerLock::TResult::Held;
}

std::optional<std::u16string> TMemoryTrackingStore::Document(const TStorePlace& place) const {
  const auto it = documents_.find(KeyOf(place));
  if (it == documents_.end()) return std::nullopt;
  return Text(place, it->second).Widened();
}

void TMemoryTrackingStore::Put(const TStorePlace& place, std::u16string_view text) {
  TDocument& document = documents_[KeyOf(place)];
  document.Wide = place.Registry ? std::u16string(text) : std::u16string();
  document.Bytes = place.Registry ? std::string() : NarrowAnsi(text);
  document.Added.clear();
}

}  // namespace drovane
