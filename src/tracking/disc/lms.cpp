#include "tracking/disc/lms.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "base/errors.h"
#include "lib/reglib.h"
#include "lib/textlib.h"
#include "lib/xml.h"
#include "system/codepage/codepage.h"
#include "system/locale/locale_clock.h"
#include "tracking/disc/recovery.h"

namespace drovane {
namespace {

constexpr std::u16string_view kNewSessionTime = u"00:00:00";

// The five tracked values: the name a movie sets, the SCORM name it reads.
struct TTrackedValue {
  std::u16string_view set_name;
  std::u16string_view get_name;
  std::u16string TSCOTracking::*field;
};

constexpr TTrackedValue kTrackedValues[] = {
    {u"lesson_location", u"cmi.core.lesson_location", &TSCOTracking::LessonLocation},
    {u"lesson_status", u"cmi.core.lesson_status", &TSCOTracking::LessonStatus},
    {u"score", u"cmi.core.score.raw", &TSCOTracking::Score},
    {u"session_time", u"cmi.core.session_time", &TSCOTracking::SessionTime},
    {u"suspend_data", u"cmi.suspend_data", &TSCOTracking::SuspendData},
};

std::u16string TSCOTracking::*FieldNamed(std::u16string_view name, bool by_scorm_name) {
  for (const TTrackedValue& v : kTrackedValues)
    if ((by_scorm_name ? v.get_name : v.set_name) == name) return v.field;
  return nullptr;
}

// Whether a name can be part of a store location. A lone surrogate has no
// form in UTF-8 (file names, registry key names): the name would share its
// location with every name that differs from it only there.
bool Nameable(std::u16string_view name) { return !HasLoneSurrogate(name); }

// The four-line document given for a learner who has nothing stored.
std::u16string EmptyTrackingXml(std::u16string_view login) {
  std::u16string out = u"<!-- tracking vide pour \"";
  out.append(CommentSafe(login));
  out.append(u"\" -->\r\n<trackings>\r\n\t<tracking/>\r\n</trackings>");
  return out;
}

// The wait for a busy registry store once the window has gone.
constexpr int kExitRegistryWaitMs = 5000;

std::string U8(std::u16string_view text) { return Utf16ToUtf8(text); }

bool WellFormed(std::string_view bytes, std::string* error = nullptr) {
  try {
    TNativeXml document;
    document.LoadFromText(bytes);
    return true;
  } catch (const EXmlParseError& e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace

TLMSAPI::TLMSAPI(const TParcours& parcours) : Parcours(parcours) {}

TLMSAPI::~TLMSAPI() {
  FoldAddedUsers();
  CloseUserRegistryStore();
  if (unsaved_.empty()) return;
  // No one to ask: what is still to be told goes to the standard error, and
  // a busy store is waited for a few seconds.
  StoreReport = [](const std::string& message) {
    std::fprintf(stderr, "drovane_player: %s\n", message.c_str());
  };
  try {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitRegistryWaitMs);
    SaveAtEnd([&](const std::string&) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return true;
    });
  } catch (...) {
  }
}

void TLMSAPI::FoldAddedUsers() noexcept {
  try {
    if (!Nameable(TrackingId) || !Store().UsersReachable(Names())) return;
    const TPlace place = UsersPlace();
    const auto it = added_.find(place);
    if (it == added_.end() || it->second.Lines == 0 || unsaved_.contains(place)) return;
    busy_wait_ms_ = kShortRegistryWaitMs;
    SaveUsersDocument();
    // The added lines are durable where they are: a whole list that cannot
    // be written now is written by a later run, and is not a loss to tell.
    unsaved_.erase(place);
  } catch (...) {
  }
}

void TLMSAPI::SaveAtEnd(const std::function<bool(const std::string& utf8_reason)>& wait) {
  while (!unsaved_.empty()) {
    std::string busy;  // the first document that waits for a busy store
    for (auto it = unsaved_.begin(); it != unsaved_.end();) {
      busy_wait_ms_ = kShortRegistryWaitMs;
      last_write_busy_ = false;
      std::string failure;
      if (WriteDocument(it->first, it->second.Wide, it->second.Bytes, failure)) {
        it = unsaved_.erase(it);
        continue;
      }
      if (last_write_busy_ && busy.empty()) busy = Describe(it->first) + ": " + failure;
      ++it;
    }
    // Only a busy store is worth the wait: other failures stay as they are.
    if (unsaved_.empty() || busy.empty() || !wait) break;
    if (!wait(
            "The progress of this visit is not saved yet: another program holds the store (" + busy +
            "). The player tries again until it is free. If you stop waiting, what is not saved is kept in " +
            RecoveryFolder() + " and saved when the player starts again."))
      break;
  }
  for (const auto& [place, document] : unsaved_) {
    const std::string what = place.Tracking ? "the progress of learner \"" + U8(place.Learner) + "\""
                                            : std::string("the learner list");
    std::string failure;
    const auto base = base_.find(place);
    const TRecovered recovered{
        place, base == base_.end() ? 0 : base->second, document.Wide, document.Bytes, {}};
    const std::optional<std::string> file = WriteRecoveryFile(recovered, failure);
    if (StoreReport)
      StoreReport(file ? "Could not save " + what + " in " + Describe(place) + ". It is kept in " + *file +
                             " and saved when the player starts again."
                       : "Could not save " + what + " in " + Describe(place) +
                             ", nor keep it in a recovery file (" + failure + "): it is lost.");
  }
  unsaved_.clear();
}

void TLMSAPI::ApplyRecovered() {
  for (const TRecovered& recovered : PendingRecoveryFiles()) {
    const TPlace& place = recovered.Place;
    const TTrackingStore& store = StoreOf(place);
    const std::string what = place.Tracking ? "The progress of learner \"" + U8(place.Learner) + "\""
                                            : std::string("The learner list");
    const std::string head =
        what + " that could not be saved when the player last ended (kept in " + recovered.File + ")";
    std::string told;
    try {
      const TStoredText now = store.ReadStored(place, true, MaxDocumentBytes);
      TLearnerLock lock;
      std::string failure;
      if (StoredIdentity(place, now) != recovered.Base) {
        const std::string kept = recovered.File + ".not-applied";
        ::rename(recovered.File.c_str(), kept.c_str());
        told = head + " was not saved: the document in " + Describe(place) + " changed since. It stays in " +
               kept + ".";
      } else if (place.Tracking && store.Lock(lock, place) == TLearnerLock::TResult::HeldElsewhere) {
        told = head + " waits: the learner is open in another player.";
      } else if (!store.Prepare(place, failure)) {
        told = head + " waits: " + failure + ".";
      } else if (const TStoreWrite write =
                     store.Write(place, recovered.Wide, recovered.Bytes, kShortRegistryWaitMs);
                 !write.Written) {
        told = head + " waits: " + write.Failure + ".";
      } else {
        ::unlink(recovered.File.c_str());
        base_[place] = WrittenIdentity(place, recovered.Wide);
        told = head + " was saved now in " + Describe(place) + ".";
      }
    } catch (const EInOutError& error) {
      told = head + " waits: " + error.what() + ".";
    }
    if (StoreReport) StoreReport(told);
  }
}

void TLMSAPI::SetTrackInteractions(std::u16string_view text) {
  TrackInteractions = text == u"1" || text == u"true";
}

void TLMSAPI::SetTrackHistory(std::u16string_view text) {
  if (const auto value = TryStrToInt(text)) TrackHistory = *value;
}

void TLMSAPI::Initialize() {
  AddSession(std::make_unique<TSessionTracking>(Parcours));
  const std::size_t n = Sessions.size();
  if (n > 1) {
    TSessionTracking& current = *Sessions[n - 1];
    const TSessionTracking& previous = *Sessions[n - 2];
    const std::size_t common = std::min(current.ScoTrackings.size(), previous.ScoTrackings.size());
    for (std::size_t i = 0; i < common; ++i) {
      TSCOTracking& to = *current.ScoTrackings[i];
      const TSCOTracking& from = *previous.ScoTrackings[i];
      to.LessonLocation = from.LessonLocation;
      to.LessonStatus = from.LessonStatus;
      to.Score = from.Score;
      to.SuspendData = from.SuspendData;
      to.Date = from.Date;
      to.SessionTime = kNewSessionTime;
    }
    current.Date = TodayShortDate();  // the date of opening, not of the session before
  }
  CurrentSession = static_cast<std::int32_t>(n);
}

void TLMSAPI::Finish() { CurrentSession = 0; }

TSCOTracking* TLMSAPI::CurrentRecord() {
  const auto count = static_cast<std::int32_t>(Sessions.size());
  if (CurrentSession > count) CurrentSession = count;  // fewer sessions loaded than were held
  if (CurrentSession < 1 || ScoNumber < 1) return nullptr;
  TScoTrackingList& records = Sessions[static_cast<std::size_t>(CurrentSession) - 1]->ScoTrackings;
  if (static_cast<std::size_t>(ScoNumber) > records.size()) return nullptr;
  return records[static_cast<std::size_t>(ScoNumber) - 1].get();
}

void TLMSAPI::SetValue(std::u16string_view name, std::u16string_view value) {
  TSCOTracking* record = CurrentRecord();
  const auto field = FieldNamed(name, false);
  if (record && field) record->*field = value;
}

std::u16string TLMSAPI::GetValue(std::u16string_view name) {
  const TSCOTracking* record = CurrentRecord();
  const auto field = FieldNamed(name, true);
  return record && field ? record->*field : std::u16string();
}

void TLMSAPI::AddSession(std::unique_ptr<TSessionTracking> session) {
  Sessions.push_back(std::move(session));
  Sessions.back()->Id = static_cast<std::int32_t>(Sessions.size());
}

void TLMSAPI::SetUserData(std::u16string_view /*name*/, std::u16string_view /*value*/) {}

std::u16string TLMSAPI::GetUserData(std::u16string_view /*name*/) const { return {}; }

// ---- Store ----

void TLMSAPI::Commit() {
  busy_wait_ms_ = kShortRegistryWaitMs;
  SaveUnsaved(TrackingPlace(), UsersPlace());
  if (!Nameable(TrackingId) || !Nameable(Login)) {
    // nothing is written for this learner
  } else if (!Store().KeepsTracking() || !Store().TrackingReachable(Names(), {})) {
    // nothing is stored for this learner
  } else if (const TPlace place = TrackingPlace(); place.Registry) {
    const std::u16string document = TrackingXml();
    if (!RefuseTooLarge(place, document.size())) SaveDocument(place, document, {});
  } else {
    // Built in the code page at once, in a buffer kept from one commit to
    // the next: a long history makes a large document, committed often.
    TDocumentText text(commit_buffer_);
    WriteTrackingXml(text);
    text.Finish();
    if (!RefuseTooLarge(place, commit_buffer_.Text().size())) SaveDocument(place, {}, commit_buffer_.Text());
  }
  SaveUsersDocument();
  ReportUnnameable({TrackingId, Login});
}

void TLMSAPI::SaveUsers() {
  busy_wait_ms_ = kShortRegistryWaitMs;
  SaveUnsaved(UsersPlace(), UsersPlace());
  SaveUsersDocument();
}

void TLMSAPI::AddUser(std::u16string login, std::u16string password) {
  const std::size_t before = Users.Items.size();
  Users.Add(std::move(login), std::move(password), u"");
  busy_wait_ms_ = kShortRegistryWaitMs;
  SaveUnsaved(UsersPlace(), UsersPlace());
  if (!Nameable(TrackingId)) return ReportUnnameable({TrackingId});
  if (!Store().UsersReachable(Names())) return;
  const TPlace place = UsersPlace();
  if (!checked_.contains(place)) KeepStoredUsers(place);
  if (Users.Items.size() == before || !AppendUser(place)) SaveUsersDocument();
}

bool TLMSAPI::AppendUser(const TPlace& place) {
  // Only after a stored list this player read or wrote whole, nothing pending on it.
  const auto it = added_.find(place);
  if (it == added_.end() || unsaved_.contains(place) || untouchable_.contains(place)) return false;
  TAdded& added = it->second;
  if (added.DocumentSize == 0) return false;  // lines follow a document
  constexpr std::size_t kLeastAddedSize = 64 << 10;
  const std::u16string line = Users.Items.back()->ToXml(u"\t") + u"\r\n";
  if (added.Size + line.size() > std::max(kLeastAddedSize, added.DocumentSize)) return false;
  const std::string bytes = place.Registry ? std::string() : NarrowAnsi(line);
  const TStoreWrite result =
      StoreOf(place).AppendAdded(place, place.Registry ? std::u16string_view(line) : std::u16string_view(),
                                 bytes, added.Lines + 1, busy_wait_ms_);
  if (!result.Written) return false;  // the whole list is written, and a failure told
  ++added.Lines;
  added.Size += line.size();
  Saved(place);
  return true;
}

void TLMSAPI::SaveUsersDocument() {
  if (!Nameable(TrackingId)) return ReportUnnameable({TrackingId});
  if (!Store().UsersReachable(Names())) return;
  const TPlace place = UsersPlace();
  if (!checked_.contains(place)) KeepStoredUsers(place);
  const std::u16string document = Users.ToXml(u"\t");
  if (RefuseTooLarge(place, document.size())) return;
  if (place.Registry)
    SaveDocument(place, document, {});
  else
    SaveDocument(place, {}, NarrowAnsi(document));
}

void TLMSAPI::KeepStoredUsers(const TPlace& place) {
  TUsers stored;
  try {
    const TStoredText text = ReadStored(place);
    if (!text.Empty()) ParseStored(place, [&] { stored.LoadFromXml(text.Widened()); });
  } catch (const EDrovaneError& error) {
    // Kept aside (or never written over): the learners of this run are saved.
    Tell(place, error.what(), error.what());
    return;
  }
  for (auto& user : Users.Items) stored.Items.push_back(std::move(user));
  Users.Items = std::move(stored.Items);
}

void TLMSAPI::LoadTracking() {
  Sessions.clear();
  if (Login.empty()) return;
  if (!Nameable(TrackingId) || !Nameable(Login)) return ReportUnnameable({TrackingId, Login});
  if (!Store().KeepsTracking() || !Store().TrackingReachable(Names(), {})) return;
  const TPlace place = TrackingPlace();
  LockTracking(place);
  TStoredText text = ReadStored(place);
  if (!text.Wide.empty())
    ParseStored(place, [&] { ParseTracking(text.Wide); });
  else if (!text.Bytes.empty())
    ParseStored(place, [&] { ParseTrackingBytes(std::move(text.Bytes)); });
}

void TLMSAPI::LoadUsers() {
  if (!Store().KeepsTracking()) return;  // nothing is read
  if (!Nameable(TrackingId)) {
    Users.CdromId = TrackingId;
    return ReportUnnameable({TrackingId});
  }
  Users.CdromId = TrackingId;
  if (!Store().UsersReachable(Names())) return;
  const TPlace place = UsersPlace();
  // A list that could not be saved is newer than the stored one.
  if (unsaved_.contains(place)) return;
  const std::u16string text = ReadStored(place).Widened();
  if (!text.empty()) ParseStored(place, [&] { Users.LoadFromXml(text); });
}

// ---- Saving, damaged documents, the learner lock ----

TLMSAPI::TPlace TLMSAPI::TrackingPlace() const { return Store().TrackingPlace(Names(), {}); }

TLMSAPI::TPlace TLMSAPI::UsersPlace() const { return Store().UsersPlace(Names()); }

std::string TLMSAPI::Describe(const TPlace& place) const { return StoreOf(place).Describe(place); }

void TLMSAPI::Tell(const TPlace& place, const std::string& cause, const std::string& message) {
  // Once per store and cause: while any document of the store still fails
  // for it, the learner has been told.
  std::set<TPlace>& failing = told_[{place.Registry, cause}];
  const bool first = failing.empty();
  failing.insert(place);
  if (first && StoreReport) StoreReport(message);
}

void TLMSAPI::Saved(const TPlace& place) {
  for (auto it = told_.begin(); it != told_.end();) {
    it->second.erase(place);
    it = it->second.empty() ? told_.erase(it) : std::next(it);
  }
}

bool TLMSAPI::SaveDocument(const TPlace& place, std::u16string_view wide, std::string_view bytes) {
  unsaved_.erase(place);
  // The learner's folder first, so that its lock file can be made; made
  // once for the save when that succeeds.
  std::string failure;
  const bool prepared = place.Tracking && StoreOf(place).Prepare(place, failure);
  if (place.Tracking && !MayWriteTracking(place)) return false;  // open in another player
  if (WriteDocument(place, wide, bytes, failure, prepared)) return true;
  unsaved_[place] = {std::u16string(wide), std::string(bytes)};
  const std::string what = place.Tracking ? "the progress of learner \"" + U8(place.Learner) + "\""
                                          : std::string("the learner list");
  Tell(place, failure,
       "Cannot save " + what + " in " + Describe(place) + ": " + failure +
           ". It is kept by this player and saved at the next commit that succeeds.");
  return false;
}

void TLMSAPI::SaveUnsaved(const TPlace& except_a, const TPlace& except_b) {
  for (auto it = unsaved_.begin(); it != unsaved_.end();) {
    // A file waits while the course keeps its store in another folder: a save
    // writes only below the folder the course names now.
    const TPlace& place = it->first;
    const bool below_track_path = place.Where.size() > TrackPath.size() &&
                                  place.Where.starts_with(TrackPath) &&
                                  place.Where[TrackPath.size()] == u'\\';
    std::string failure;
    if (place != except_a && place != except_b && (place.Registry || below_track_path) &&
        WriteDocument(place, it->second.Wide, it->second.Bytes, failure))
      it = unsaved_.erase(it);
    else
      ++it;
  }
}

bool TLMSAPI::WriteDocument(const TPlace& place, std::u16string_view wide, std::string_view bytes,
                            std::string& failure, bool prepared) {
  const TTrackingStore& store = StoreOf(place);
  failure.clear();
  if (!prepared && !store.Prepare(place, failure)) return false;
  CheckStored(place);
  if (const auto it = untouchable_.find(place); it != untouchable_.end()) {
    // Moved aside as soon as the store lets it: it is never written over.
    const std::string message = KeepAside(place, std::string(it->second));
    if (untouchable_.contains(place)) {
      last_write_busy_ = place.Registry;  // moved once the store lets it
      failure = "the document stored there was not read and cannot be kept aside yet";
      return false;
    }
    Tell(place, message, message);
  }
  const TStoreWrite result = store.Write(place, wide, bytes, busy_wait_ms_);
  last_write_busy_ = result.Busy;
  if (result.Busy) busy_wait_ms_ = 0;  // the store's other writes of this save do not wait again
  // What the store says of itself is told once for the whole store.
  if (!result.Notice.empty()) Tell({place.Registry, false, u"", u"", {}}, result.Notice, result.Notice);
  if (result.Written) {
    base_[place] = WrittenIdentity(place, wide);
    if (!place.Tracking) added_[place] = {0, 0, place.Registry ? wide.size() : bytes.size()};
    Saved(place);
    return true;
  }
  failure = result.Failure;
  return false;
}

template <typename Parse>
void TLMSAPI::ParseStored(const TPlace& place, Parse&& parse) {
  checked_.insert(place);
  try {
    parse();
  } catch (const EXmlParseError& error) {
    if (place.Tracking) Sessions.clear();
    throw EXmlParseError(KeepAside(place, error.what()), error.Offset());
  }
}

std::string TLMSAPI::KeepAside(const TPlace& place, const std::string& parse_error) {
  const std::string head =
      "The stored document " + Describe(place) + " cannot be read (" + parse_error + ").";
  const std::u16string aside = place.Name + u".damaged-" + WidenAnsi(AsideTimestamp());
  const TStoreAside result = StoreOf(place).KeepAside(place, aside);
  switch (result.Result) {
    case TStoreAside::TResult::Untouched:
      return head + " " + result.Told;
    case TStoreAside::TResult::Kept:
      untouchable_.erase(place);
      base_[place] = 0;
      return head + " " + result.Told + "; a new document is saved in its place.";
    case TStoreAside::TResult::Failed:
      break;
  }
  untouchable_[place] = parse_error;
  return head + " It could not be kept aside (" + result.Told + "), so this player does not write over it.";
}

TStoredText TLMSAPI::ReadStored(const TPlace& place) {
  checked_.insert(place);
  std::string cause;
  TStoredText text;
  try {
    text = StoreOf(place).ReadStored(place, false, MaxDocumentBytes);
    if (text.Exists && text.Empty()) cause = "it is empty";
  } catch (const EInOutError& error) {
    cause = error.what();
  }
  if (cause.empty()) {
    base_[place] = StoredIdentity(place, text);
    if (!place.Tracking)
      added_[place] = {text.AddedLines, text.AddedSize,
                       (text.Bytes.empty() ? text.Wide.size() : text.Bytes.size()) - text.AddedSize};
    return text;
  }
  throw EInOutError(KeepAside(place, cause));
}

void TLMSAPI::CheckStored(const TPlace& place) {
  if (!checked_.insert(place).second) return;
  std::string cause;
  try {
    const TStoredText text = StoreOf(place).ReadStored(place, true, MaxDocumentBytes);
    base_[place] = StoredIdentity(place, text);
    if (text.Exists && text.Empty())
      cause = "it is empty";
    else if (text.Exists)
      WellFormed(text.Bytes.empty() ? NarrowAnsi(text.Wide) : text.Bytes, &cause);
  } catch (const EInOutError& error) {
    cause = error.what();
  }
  if (cause.empty()) return;
  const std::string message = KeepAside(place, cause);
  Tell(place, message, message);
}

bool TLMSAPI::RefuseTooLarge(const TPlace& place, std::size_t size) {
  if (size <= MaxDocumentBytes) return false;
  const std::string what = place.Tracking ? "the progress of learner \"" + U8(place.Learner) + "\""
                                          : std::string("the learner list");
  Tell(place, "too large to read back",
       "Cannot save " + what + " in " + Describe(place) + ": its document of " + std::to_string(size) +
           " bytes is larger than the " + std::to_string(MaxDocumentBytes) +
           " bytes this player reads back. The document saved before stays as it was.");
  return true;
}

void TLMSAPI::LockTracking(const TPlace& place) {
  // Held for this learner since the last load: it was never let go, so no
  // other player can have taken it meanwhile.
  if (lock_place_ && *lock_place_ == place && lock_.Held()) return;
  lock_place_ = place;
  read_only_ = false;
  if (StoreOf(place).Lock(lock_, place) != TLearnerLock::TResult::HeldElsewhere) return;
  read_only_ = true;
  Tell(place, "open elsewhere: " + U8(place.Where),
       "Learner \"" + U8(place.Learner) + "\" is open in another player. This player shows that learner's " +
           "progress but saves none of it (" + Describe(place) + "); open the learner again once the " +
           "other player has closed.");
}

bool TLMSAPI::MayWriteTracking(const TPlace& place) {
  if (!lock_place_ || *lock_place_ != place) {
    LockTracking(place);
  } else if (!lock_.Held() && !read_only_) {
    LockTracking(place);  // no lock file at loading: the folder is there now
  }
  return !read_only_;
}

void TLMSAPI::ParseTracking(std::u16string_view text) { ParseTrackingBytes(NarrowAnsi(text)); }

void TLMSAPI::ParseTrackingBytes(std::string text) {
  // A long history is read a session at a time: only one session's nodes are
  // held at once, beside the text and the sessions read. The sessions are
  // the children of the first child of the first child of the root.
  const std::size_t before = Sessions.size();
  // The records a stored session lacks are dated today, as new ones are:
  // the date is looked up once, and only for them.
  std::optional<std::u16string> today;
  try {
    TNativeXml document;
    document.LoadListFromOwnedText(std::move(text), 2, [&](const TXmlNode& element) {
      auto session = std::make_unique<TSessionTracking>(Parcours, std::u16string_view());
      TScoTrackingList& records = session->ScoTrackings;
      for (std::size_t i = session->ReadFromNode(&element, false); i < records.size(); ++i) {
        if (!today) today = TodayShortDate();
        records[i]->Date = *today;
      }
      AddSession(std::move(session));
    });
  } catch (...) {
    Sessions.resize(before);  // a document is read whole or not at all
    throw;
  }
}

std::u16string TLMSAPI::TrackingXml() const {
  std::u16string out;
  TDocumentText text(out);
  WriteTrackingXml(text);
  return out;
}

void TLMSAPI::WriteTrackingXml(TDocumentText& out) const {
  const std::size_t count = Sessions.size();
  const std::size_t first = TrackHistory < 1 || static_cast<std::size_t>(TrackHistory) >= count
                                ? 0
                                : count - static_cast<std::size_t>(TrackHistory);

  out.Append(kXmlDeclaration);
  out.Append(u"\r\n\r\n<!-- Made with drovane maker 260r003 -->\r\n<trackings>\r\n\t<tracking ");
  AppendAttribute(out, u"id", TrackingId);
  out.Append(u" ");
  AppendAttribute(out, u"login", Login);
  out.Append(u">\r\n\t\t<sessions>\r\n");
  const std::uint64_t course_version = out.IsAnsi() ? CourseTextVersion() : 0;
  for (std::size_t i = first; i < count; ++i) {
    const std::size_t before = out.Size();
    const TSessionTracking& session = *Sessions[i];
    session.AppendXml(out, u"\t\t\t", session.Parcours == &Parcours ? course_version : 0);
    if (i == first) out.Reserve(out.Size() + (out.Size() - before) * (count - first) + 64);
  }
  out.Append(u"\t\t</sessions>\r\n\t</tracking>\r\n</trackings>\r\n");
}

std::uint64_t TLMSAPI::CourseTextVersion() const {
  // Numbers unique in the process: a session written by two players never
  // takes one player's number for the other's.
  static std::atomic<std::uint64_t> versions{0};
  const auto add_inputs = [&] {
    course_inputs_.Add(static_cast<std::int64_t>(Parcours.SCOs.size()));
    for (const auto& sco : Parcours.SCOs) {
      course_inputs_.Add(static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(sco.get())));
      course_inputs_.Add(sco->Title);
      course_inputs_.Add(sco->MasteryScore);
      course_inputs_.Add(static_cast<std::int64_t>(sco->LOMList.size()));
      for (const TLOMMetadata& lom : sco->LOMList) {
        course_inputs_.Add(lom.Title);
        course_inputs_.Add(lom.Description);
      }
    }
  };
  if (course_version_ != 0) {
    course_inputs_.BeginCompare();
    add_inputs();
    if (course_inputs_.Same()) return course_version_;
  }
  course_inputs_.BeginRecord();
  add_inputs();
  course_version_ = ++versions;
  return course_version_;
}

std::u16string TLMSAPI::UserTrackingXml(std::u16string_view login, bool reserialise) const {
  const TTrackingStore& store = Store();
  std::u16string text;
  if (!store.KeepsTracking()) {
    // nothing is kept: the text stays empty
  } else if (!Nameable(TrackingId) || !Nameable(login.empty() ? std::u16string_view(Login) : login)) {
    text = EmptyTrackingXml(login);  // nothing is read
  } else {
    if (store.TrackingReachable(Names(), login))
      text = store.Read(store.TrackingPlace(Names(), login)).Widened();
    if (text.empty()) text = EmptyTrackingXml(login);
  }
  if (!reserialise) return text;
  TNativeXml document;
  document.SetReadableFormat(true);
  try {
    document.LoadFromText(NarrowAnsi(text));
  } catch (const EXmlParseError& error) {
    if (!store.KeepsTracking()) throw;
    const TPlace place = store.TrackingPlace(Names(), login);
    throw EXmlParseError("The stored document " + Describe(place) + " cannot be read (" + error.what() + ").",
                         error.Offset());
  }
  return WidenAnsi(document.Root().ToText());
}

std::u16string TLMSAPI::UsersSessionsXml() const {
  std::u16string out = u"<users>\r\n";
  for (const std::u16string& login : Users.Logins()) {
    out.append(u"<user login=\"");
    out.append(EscapeAttribute(login));
    out.append(u"\">");
    out.append(UserTrackingXml(login, true));
    out.append(u"</user>\r\n");
  }
  out.append(u"</users>");
  return out;
}

std::u16string TLMSAPI::UsersRegistryKey() const { return drovane::UsersRegistryKey(Names()); }

std::u16string TLMSAPI::TrackingRegistryKey(std::u16string_view learner) const {
  return drovane::TrackingRegistryKey(Names(), learner);
}

std::u16string TLMSAPI::UsersFolder() const { return drovane::UsersFolder(Names()); }

std::u16string TLMSAPI::TrackingFolder(std::u16string_view learner) const {
  return drovane::TrackingFolder(Names(), learner);
}

void TLMSAPI::ReportUnnameable(std::initializer_list<std::u16string_view> names) const {
  std::u16string first;
  for (const std::u16string_view name : names) {
    if (Nameable(name) ||
        std::find(reported_names_.begin(), reported_names_.end(), name) != reported_names_.end())
      continue;
    if (first.empty()) first = name;
    reported_names_.emplace_back(name);
  }
  if (first.empty()) return;
  throw EInOutError(
      "The name \"" + Utf16ToUtf8(first) +
      "\" holds a lone UTF-16 surrogate and cannot name a tracking location: nothing is read or "
      "written for it");
}

}  // namespace drovane
