#include "tracking/lms.h"

#include <utility>

#include "lib/errors.h"
#include "lib/file_io.h"
#include "lib/reglib.h"
#include "lib/textlib.h"
#include "lib/xml.h"
#include "platform/codepage/codepage.h"
#include "platform/locale/locale_clock.h"

namespace drovane {
namespace {

constexpr std::u16string_view kRegMode = u"reg";
constexpr std::u16string_view kFileMode = u"file";
constexpr std::u16string_view kTrackingValue = u"tracking";
constexpr std::u16string_view kUsersValue = u"users";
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

// Whether levels taken from an identifier or a login keep a file location
// below the tracking folder: no level "..", no drive colon, no NUL (which no
// file name can hold). Judged on the ANSI form the system receives.
bool StaysBelowTrackPath(std::u16string_view levels) {
  const std::string ansi = NarrowAnsi(levels);
  if (ansi.find(':') != std::string::npos || ansi.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  while (start <= ansi.size()) {
    std::size_t end = ansi.find_first_of("\\/", start);
    if (end == std::string::npos) end = ansi.size();
    if (std::string_view(ansi).substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// Replaces a stored document in folder, created with its parents when
// missing; nothing is written when the folder cannot be had. The write is
// atomic: a failure leaves the earlier document whole.
void WriteStoredFile(const std::u16string& folder, std::u16string_view name, std::string_view document) {
  if (!ForceFolders(folder)) return;
  WriteStringToFile(document, NarrowAnsi(folder + u"\\" + std::u16string(name)));
}

// A location one level down; an empty level leaves it as it is.
std::u16string WithLevel(std::u16string location, std::u16string_view level) {
  if (!level.empty()) location.append(u"\\").append(level);
  return location;
}

// The four-line document given for a learner who has nothing stored.
std::u16string EmptyTrackingXml(std::u16string_view login) {
  std::u16string out = u"<!-- tracking vide pour \"";
  out.append(CommentSafe(login));
  out.append(u"\" -->\r\n<trackings>\r\n\t<tracking/>\r\n</trackings>");
  return out;
}

}  // namespace

TLMSAPI::TLMSAPI(const TParcours& parcours) : Parcours(parcours) {}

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
  if (TrackMode == kRegMode) {
    WriteRegString(TrackingRegistryKey(), kTrackingValue, TrackingXml());
  } else if (TrackMode == kFileMode) {
    if (TrackingFileReachable({})) {
      // Built in the code page at once, in a buffer kept from one commit to
      // the next: a long history makes a large document, committed often.
      TDocumentText text(commit_buffer_);
      WriteTrackingXml(text);
      text.Finish();
      WriteStoredFile(TrackingFolder(), TrackingFileName, commit_buffer_.Text());
    }
  }
  SaveUsers();
}

void TLMSAPI::SaveUsers() {
  const std::u16string document = Users.ToXml(u"\t");
  if (TrackMode == kRegMode)
    WriteRegString(UsersRegistryKey(), kUsersValue, document);
  else if (StaysBelowTrackPath(TrackingId))
    WriteStoredFile(UsersFolder(), UsersFileName, NarrowAnsi(document));
}

void TLMSAPI::LoadTracking() {
  Sessions.clear();
  if (Login.empty()) return;
  if (TrackMode == kRegMode) {
    const std::u16string text = ReadRegString(TrackingRegistryKey(), kTrackingValue, u"");
    if (!text.empty()) ParseTracking(text);
  } else if (TrackMode == kFileMode) {
    std::string bytes = ReadTrackingFile({});
    if (!bytes.empty()) ParseTrackingBytes(std::move(bytes));
  }
}

void TLMSAPI::LoadUsers() {
  std::u16string text;
  if (TrackMode == kRegMode)
    text = ReadRegString(UsersRegistryKey(), kUsersValue, u"");
  else if (TrackMode == kFileMode)
    text = StaysBelowTrackPath(TrackingId) ? WidenAnsi(ReadFileBytes(UsersFolder() + u"\\" + UsersFileName))
                                           : std::u16string();
  else
    return;
  Users.CdromId = TrackingId;
  if (!text.empty()) Users.LoadFromXml(text);
}

void TLMSAPI::ParseTracking(std::u16string_view text) { ParseTrackingBytes(NarrowAnsi(text)); }

void TLMSAPI::ParseTrackingBytes(std::string text) {
  TNativeXml document;
  document.LoadFromOwnedText(std::move(text));
  const TXmlNode* tracking = document.Root().Child(0);
  const TXmlNode* sessions = tracking ? tracking->Child(0) : nullptr;
  if (!sessions) return;
  for (int i = 0; const TXmlNode* element = sessions->Child(i); ++i) {
    auto session = std::make_unique<TSessionTracking>(Parcours);
    session->ReadFromNode(element, false);
    AddSession(std::move(session));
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
  for (std::size_t i = first; i < count; ++i) {
    const std::size_t before = out.Size();
    Sessions[i]->AppendXml(out, u"\t\t\t");
    if (i == first) out.Reserve(out.Size() + (out.Size() - before) * (count - first) + 64);
  }
  out.Append(u"\t\t</sessions>\r\n\t</tracking>\r\n</trackings>\r\n");
}

std::u16string TLMSAPI::UserTrackingXml(std::u16string_view login, bool reserialise) const {
  std::u16string text;
  if (TrackMode == kRegMode) {
    text = ReadRegString(TrackingRegistryKey(login), kTrackingValue, u"");
    if (text.empty()) text = EmptyTrackingXml(login);
  } else if (TrackMode == kFileMode) {
    text = WidenAnsi(ReadTrackingFile(login));
    if (text.empty()) text = EmptyTrackingXml(login);
  }
  if (!reserialise) return text;
  TNativeXml document;
  document.SetReadableFormat(true);
  document.LoadFromText(NarrowAnsi(text));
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

std::u16string TLMSAPI::UsersRegistryKey() const {
  return WithLevel(u"\\Software\\tesmor\\tracking", TrackingId);
}

std::u16string TLMSAPI::TrackingRegistryKey(std::u16string_view learner) const {
  return WithLevel(UsersRegistryKey(), LearnerLevel(learner));
}

std::u16string TLMSAPI::UsersFolder() const { return WithLevel(TrackPath, TrackingId); }

std::u16string TLMSAPI::TrackingFolder(std::u16string_view learner) const {
  return WithLevel(UsersFolder(), LearnerLevel(learner));
}

std::u16string_view TLMSAPI::LearnerLevel(std::u16string_view learner) const {
  return learner.empty() ? std::u16string_view(Login) : learner;
}

bool TLMSAPI::TrackingFileReachable(std::u16string_view learner) const {
  return StaysBelowTrackPath(TrackingId) && StaysBelowTrackPath(LearnerLevel(learner));
}

std::string TLMSAPI::ReadTrackingFile(std::u16string_view learner) const {
  if (!TrackingFileReachable(learner)) return {};
  return ReadFileBytes(TrackingFolder(learner) + u"\\" + TrackingFileName);
}

}  // namespace drovane
