// TMemoryTrackingStore: a tracking store that keeps its documents in memory,
// for the tests and benchmarks where a real store adds nothing. Places are
// named as the file store names them (with registry_places, as the registry
// store does), and each document is kept as the LMS writes it: ANSI bytes
// for a file, wide text for a registry value. The learner list's added lines
// are kept apart and read back with it, as the real stores do. Nothing
// touches the disk or the registry store.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "tracking/tracking_store.h"

namespace drovane {

class TMemoryTrackingStore final : public TTrackingStore {
 public:
  explicit TMemoryTrackingStore(bool registry_places = false) : registry_(registry_places) {}

  bool KeepsTracking() const override { return true; }
  TStorePlace TrackingPlace(const TStoreNames& names, std::u16string_view learner) const override;
  TStorePlace UsersPlace(const TStoreNames& names) const override;
  bool TrackingReachable(const TStoreNames& names, std::u16string_view learner) const override;
  bool UsersReachable(const TStoreNames& names) const override;
  TStoredText Read(const TStorePlace& place) const override;
  // Raises EInOutError when the document is larger than max_bytes.
  TStoredText ReadStored(const TStorePlace& place, bool own_only, std::size_t max_bytes) const override;
  std::string Describe(const TStorePlace& place) const override;
  bool ReadOwn(const TStorePlace& place, std::string& bytes) const override;
  bool Prepare(const TStorePlace& place, std::string& failure) const override;
  TStoreWrite Write(const TStorePlace& place, std::u16string_view wide, std::string_view bytes,
                    int busy_wait_ms) const override;
  TStoreWrite AppendAdded(const TStorePlace& place, std::u16string_view wide, std::string_view bytes,
                          std::size_t number, int busy_wait_ms) const override;
  TStoreAside KeepAside(const TStorePlace& place, std::u16string_view aside) const override;
  // Held, unless the place is held elsewhere (HoldElsewhere).
  TLearnerLock::TResult Lock(TLearnerLock& lock, const TStorePlace& place) const override;

  // The document at a place, with its added lines, as ReadStored gives it;
  // nullopt when there is none.
  std::optional<std::u16string> Document(const TStorePlace& place) const;
  // Puts a document in place, as another program would (the added lines
  // after it dropped).
  void Put(const TStorePlace& place, std::u16string_view text);
  // How many documents are kept, and how many writes were made.
  std::size_t DocumentCount() const { return documents_.size(); }
  std::size_t WriteCount() const { return writes_; }

  // While set, every write fails with this cause and keeps nothing.
  std::string WriteFailure;
  // The learner's tracking at the place (its folder or key and name) is open
  // in another player: its lock is held elsewhere.
  void HoldElsewhere(const TStorePlace& place) { held_elsewhere_.insert(KeyOf(place)); }

 private:
  struct TDocument {
    std::u16string Wide;  // a registry value
    std::string Bytes;    // a file
    // The learner list's added lines by number, each in the document's form.
    std::map<std::size_t, std::pair<std::u16string, std::string>> Added;
  };
  using TKey = std::pair<std::u16string, std::u16string>;  // where, name
  static TKey KeyOf(const TStorePlace& place) { return {place.Where, place.Name}; }
  TStoredText Text(const TStorePlace& place, const TDocument& document) const;

  bool registry_;
  std::set<TKey> held_elsewhere_;
  mutable std::map<TKey, TDocument> documents_;
  mutable std::size_t writes_ = 0;
};

}  // namespace drovane
