// TLMSAPI: the SCORM 1.2 run-time object of the player of Flash course discs,
// the one object that holds the learner's tracking while a course runs, with
// its store (registry or files). It computes nothing from the values: it
// stores, copies and returns them.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "course/disc/parcours.h"
#include "lib/xml.h"
#include "tracking/disc/document_text.h"
#include "tracking/disc/sessiontracking.h"
#include "tracking/disc/users.h"
#include "tracking/learner_lock.h"
#include "tracking/tracking_store.h"

namespace drovane {

using TSessionList = std::vector<std::unique_ptr<TSessionTracking>>;

// TLMSAPI (LMS API: the run-time API that a learning management system offers
// the SCOs it launches): the learner's sessions, values and store settings.
class TLMSAPI {
 public:
  explicit TLMSAPI(const TParcours& parcours);
  // Documents that could not be saved get one more try, with a longer wait
  // for a busy registry store, once the window has gone.
  ~TLMSAPI();
  TLMSAPI(const TLMSAPI&) = delete;
  TLMSAPI& operator=(const TLMSAPI&) = delete;

  // Fields, in the order of the Windows player's run-time object; the
  // dispatcher assigns the text settings directly.
  std::u16string TrackingId;
  std::u16string Login;
  std::int32_t CurrentSession = -1;
  std::int32_t ScoNumber = -1;
  bool TrackInteractions = false;
  std::u16string TrackMode = u"reg";
  std::u16string TrackPath;
  std::int32_t TrackHistory = 0;
  TSessionList Sessions;
  const TParcours& Parcours;
  TUsers Users;
  std::u16string TrackingFileName = u"tracking.xml";
  std::u16string UsersFileName = u"users.xml";

  // Settings from command text.
  void SetTrackInteractions(std::u16string_view text);  // exactly "1" or "true"
  void SetTrackHistory(std::u16string_view text);       // not an integer: unchanged

  // Run time.
  void Initialize();
  void Finish();
  void SetValue(std::u16string_view name, std::u16string_view value);
  std::u16string GetValue(std::u16string_view name);
  void AddSession(std::unique_ptr<TSessionTracking> session);
  // User data keeps nothing: GetUserData gives the empty text for every name,
  // which is what the menu movies are answered.
  void SetUserData(std::u16string_view name, std::u16string_view value);
  std::u16string GetUserData(std::u16string_view name) const;

  // Store (registry "reg" or files "file", TTrackingStore). A stored document that does not
  // parse raises EXmlParseError, once it has been kept aside (moved to
  // "<name>.damaged-YYYYMMDD-HHMMSS", a file or a value beside it) so that
  // the next save writes a new one; the message names both. Saves never
  // raise: a document that cannot be written stays in memory, is written at
  // the next save that succeeds, and its failure is told to StoreReport once
  // per cause and document.
  //
  // The learner's tracking is locked while this player has it open (from
  // LMSLoad, or from the first commit without one, until another learner or
  // mode is loaded or the player ends): a learner open in another player is
  // loaded and shown here but not saved until loaded again.
  //
  // A stored document that stands there but cannot be read (larger than
  // MaxDocumentBytes, empty, no regular file, the registry store busy) is
  // treated as a damaged one: kept aside, told, and never written over; one
  // that cannot be moved yet is moved at a later save. A document larger than
  // MaxDocumentBytes is never written: the one saved before stays.
  std::function<void(const std::string& utf8_message)> StoreReport;
  std::size_t MaxDocumentBytes = kMaxOwnDocumentBytes;
  // The store every document is kept in, whatever TrackMode names (an
  // in-memory one, for tests and benchmarks); nullptr: the store of
  // TrackMode, and for a document the store that holds its place.
  const TTrackingStore* DocumentStore = nullptr;
  bool TrackingReadOnly() const { return read_only_; }

  void Commit();
  void SaveUsers();
  // Adds a learner and saves it durably: as one line added to the stored
  // list, the whole list written again only once the added lines have grown
  // as large as it (so that a flood of learners costs about their number).
  void AddUser(std::u16string login, std::u16string password);
  // At the player's end, the window gone: what is still unsaved is written
  // again and again while a store stays busy, wait telling the learner why
  // after each round (false: stop waiting); what still cannot be saved goes
  // to a recovery file (RecoveryFolder), named to StoreReport.
  void SaveAtEnd(const std::function<bool(const std::string& utf8_reason)>& wait);
  // At the start: each recovery file of an earlier end is saved where the
  // document stored is still the one it was made to replace, else named to
  // StoreReport once and kept as "<file>.not-applied".
  void ApplyRecovered();
  void LoadTracking();
  void LoadUsers();
  void ParseTracking(std::u16string_view text);
  std::u16string TrackingXml() const;
  std::u16string UserTrackingXml(std::u16string_view login, bool reserialise) const;
  std::u16string UsersSessionsXml() const;

  std::u16string UsersRegistryKey() const;
  std::u16string TrackingRegistryKey(std::u16string_view learner = {}) const;
  std::u16string UsersFolder() const;
  std::u16string TrackingFolder(std::u16string_view learner = {}) const;

 private:
  // The record that SetValue and GetValue address, after bringing
  // CurrentSession back into range; nullptr when there is none.
  TSCOTracking* CurrentRecord();
  void ParseTrackingBytes(std::string text);
  void WriteTrackingXml(TDocumentText& out) const;
  // The number that stands for what the records copy of the course's SCOs
  // as they are now; a new one once any of it changes.
  std::uint64_t CourseTextVersion() const;
  // The store of TrackMode and the names of its locations now.
  const TTrackingStore& Store() const {
    return DocumentStore ? *DocumentStore : TTrackingStore::ForMode(TrackMode);
  }
  const TTrackingStore& StoreOf(const TStorePlace& place) const {
    return DocumentStore ? *DocumentStore : TTrackingStore::ForPlace(place);
  }
  TStoreNames Names() const { return {TrackingId, Login, TrackPath, TrackingFileName, UsersFileName}; }

  // Raises EInOutError for the first of these names that cannot name a
  // store location and was not reported before; each is reported once.
  void ReportUnnameable(std::initializer_list<std::u16string_view> names) const;

  TKeptDocument commit_buffer_;        // the 8-bit tracking document of the last file commit
  mutable TTextInputs course_inputs_;  // what CourseTextVersion was given for
  mutable std::uint64_t course_version_ = 0;
  mutable std::vector<std::u16string> reported_names_;
  using TPlace = TStorePlace;
  struct TUnsaved {
    std::u16string Wide;  // a registry value
    std::string Bytes;    // a file
  };
  TPlace TrackingPlace() const;
  TPlace UsersPlace() const;
  std::string Describe(const TPlace& place) const;
  // Writes a document; on failure it stays unsaved and is told.
  bool SaveDocument(const TPlace& place, std::u16string_view wide, std::string_view bytes);
  void SaveUnsaved(const TPlace& except_a, const TPlace& except_b);
  void SaveUsersDocument();
  // At the end of a run, the learners added one line at a time are written
  // into the learner list whole, so that the stored users.xml alone holds
  // every learner for any other reader (a Windows installation the folder
  // is copied to).
  void FoldAddedUsers() noexcept;
  // prepared: the store's place was made ready for this save already.
  bool WriteDocument(const TPlace& place, std::u16string_view wide, std::string_view bytes,
                     std::string& failure, bool prepared = false);
  // Parses a stored document; one that does not parse is kept aside, and the
  // error raised names it and where it went.
  template <typename Parse>
  void ParseStored(const TPlace& place, Parse&& parse);
  std::string KeepAside(const TPlace& place, const std::string& parse_error);
  // Before the first write of a document not read in this run: one that is
  // stored and does not parse is kept aside first.
  void CheckStored(const TPlace& place);
  bool MayWriteTracking(const TPlace& place);
  void LockTracking(const TPlace& place);
  void Tell(const TPlace& place, const std::string& cause, const std::string& message);
  void Saved(const TPlace& place);
  // The stored document at the place, read back; one that stands there and
  // cannot be read is kept aside and the EInOutError raised names it.
  TStoredText ReadStored(const TPlace& place);
  // Before the first save of the learner list in a run: the learners stored
  // come first, those added in this run after them.
  void KeepStoredUsers(const TPlace& place);
  // True, once told, when a document is too large to be read back.
  bool RefuseTooLarge(const TPlace& place, std::size_t size);

  std::map<TPlace, TUnsaved> unsaved_;
  // The fingerprint of the document this player last read from or wrote to
  // each place, which an unsaved one replaces.
  std::map<TPlace, std::uint64_t> base_;
  bool last_write_busy_ = false;  // the last WriteDocument failed on a busy store
  // The lines added after the stored learner list's document, as this player
  // last read or wrote them.
  struct TAdded {
    std::size_t Lines = 0, Size = 0, DocumentSize = 0;
  };
  std::map<TPlace, TAdded> added_;
  bool AppendUser(const TPlace& place);
  // The documents that failed for a cause already told, by store and cause.
  std::map<std::pair<bool, std::string>, std::set<TPlace>> told_;
  std::set<TPlace> checked_;  // read, checked or kept aside in this run
  // Stored documents not read and not kept aside yet, with why they were not
  // read: never written over.
  std::map<TPlace, std::string> untouchable_;
  TLearnerLock lock_;
  std::optional<TPlace> lock_place_;  // the tracking the lock is for
  bool read_only_ = false;
  int busy_wait_ms_ = 0;  // the wait of this save's next write for a busy registry store
};

}  // namespace drovane
