#include "app/package/package_player.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "base/errors.h"
#include "course/package/prerequisites.h"
#include "lib/file_io.h"
#include "lib/reglib.h"
#include "lib/textlib.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

const std::u16string kLessonStatus = u"cmi.core.lesson_status";
const std::u16string kNotAttempted = u"not attempted";

bool Done(std::u16string_view status) { return status == u"passed" || status == u"completed"; }

std::u16string RecordStatus(const TScoRecord& record) {
  const auto it = record.Values.find(kLessonStatus);
  return it == record.Values.end() || it->second.empty() ? kNotAttempted : it->second;
}

std::string Quoted(std::u16string_view title) { return "\"" + Utf16ToUtf8(title) + "\""; }

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

std::u16string Trimmed(std::u16string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return std::u16string(text);
}

// The store's settings with a file store's folder that SystemFolderRefusal
// refuses replaced by the default one; notice receives what to tell.
TPackageStoreSettings WithAllowedFolder(TPackageStoreSettings settings, std::string& notice) {
  if (settings.Mode == u"reg" || settings.TrackPath.empty()) return settings;
  if (const auto refusal = SystemFolderRefusal(settings.TrackPath)) {
    notice = "The progress folder " + Utf16ToUtf8(settings.TrackPath) + " (TrackPath of " +
             Utf16ToUtf8(kPackageSettingsKey) + ") cannot be used: " + *refusal +
             ". The progress is kept in the default folder instead.";
    settings.TrackPath.clear();
  }
  return settings;
}

TPackageStoreSettings WithDigest(TPackageStoreSettings settings, const TScormPackage& package) {
  if (settings.PackageDigest.empty()) settings.PackageDigest = PackageDigest(package);
  return settings;
}

}  // namespace

std::optional<std::string> SystemFolderRefusal(std::u16string_view track_path) {
  static constexpr std::string_view kSystemFolders[] = {"/bin",   "/boot",  "/dev",    "/etc",  "/lib",
                                                        "/lib32", "/lib64", "/libx32", "/proc", "/run",
                                                        "/sbin",  "/sys",   "/usr",    "/var"};
  static constexpr std::string_view kUserFoldersInThem[] = {"/run/media", "/run/user"};
  const std::string named = SystemPath(track_path);
  if (!named.starts_with('/')) return std::nullopt;  // relative: below the current folder
  const std::optional<std::string> real = RealPathOf(named);
  if (!real) return "it cannot be followed (a \"..\" below a missing folder, or a link that leads nowhere)";
  for (const std::string& path : {named, *real}) {
    std::string normal = path;
    while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
    if (normal == "/") return "it is the root of the file system";
    bool users = false;
    for (const std::string_view folder : kUserFoldersInThem) users = users || LiesIn(normal, folder);
    if (users) continue;
    for (const std::string_view folder : kSystemFolders)
      if (LiesIn(normal, folder)) return "it lies in the system folder " + std::string(folder);
  }
  return std::nullopt;
}

std::u16string StudentIdForLearner(std::u16string_view name) {
  const std::string utf8 = Utf16ToUtf8(name);
  std::uint32_t hash = 2166136261u;
  for (const char c : utf8) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  std::u16string id;
  bool gap = false;
  for (const char16_t c : name) {
    const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    if (!kept) {
      gap = !id.empty();
      continue;
    }
    if (id.size() >= 32) break;
    if (gap) id += u'_';
    gap = false;
    id += c;
  }
  if (id.empty()) id = u"learner";
  char hex[10];
  std::snprintf(hex, sizeof hex, "-%08x", static_cast<unsigned>(hash));
  for (const char* h = hex; *h; ++h) id += static_cast<char16_t>(*h);
  return id;
}

TPackageStoreSettings PackageStoreSettingsFromRegistry(std::u16string_view package_id) {
  TPackageStoreSettings settings;
  const std::u16string mode = ReadRegString(kPackageSettingsKey, u"TrackMode", u"file");
  // Any value but "reg" keeps the default, so that a mistyped setting never
  // leaves progress unkept.
  settings.Mode =
      (mode.size() == 3 && (mode[0] | 0x20) == u'r' && (mode[1] | 0x20) == u'e' && (mode[2] | 0x20) == u'g')
          ? u"reg"
          : u"file";
  settings.TrackPath = ReadRegString(kPackageSettingsKey, u"TrackPath", u"");
  settings.PackageId = std::u16string(package_id);
  std::u16string afresh = ReadRegString(kPackageSettingsKey, u"StartAfresh", u"0");
  if (!package_id.empty() && package_id.find(u'\\') == std::u16string_view::npos)
    afresh = ReadRegString(std::u16string(kPackageSettingsKey) + u"\\" + std::u16string(package_id),
                           u"StartAfresh", afresh);
  settings.StartAfresh = Trimmed(afresh) == u"1";
  return settings;
}

TPackagePlayer::TPackagePlayer(std::string folder, TScormPackage package, TPackageStoreSettings settings,
                               TPackagePlayerView& view)
    : folder_(std::move(folder)),
      package_(std::move(package)),
      start_afresh_(settings.StartAfresh),
      store_(WithDigest(WithAllowedFolder(std::move(settings), store_notice_), package_)),
      view_(view) {
  for (std::size_t i = 0; i < package_.Items.size(); ++i)
    if (package_.Items[i].IsVisible) entry_items_.push_back(static_cast<int>(i));
}

TPackagePlayer::~TPackagePlayer() {
  // A window closed without Exit: what the SCOs did is still kept. The view
  // may be gone already, so nothing is told.
  if (!started_ || closed_) return;
  const auto quiet = [](const TScoRecord&, std::string&) { return true; };
  if (runtime_) runtime_->OnCommit = quiet;
  if (outgoing_) outgoing_->OnCommit = quiet;
  try {
    EndOutgoing();
    EndCurrent();
    std::string failure;
    if (dirty_) store_.Save(learner_, progress_, failure);
  } catch (const std::exception&) {
  }
}

bool TPackagePlayer::Start() {
  if (started_) return !closed_;
  if (!store_notice_.empty()) Message(store_notice_);
  std::vector<std::u16string> learners;
  try {
    learners = store_.Learners();
  } catch (const EDrovaneError& e) {
    Message(e.what());
  }
  for (;;) {
    const std::optional<std::u16string> chosen = view_.ChooseLearner(learners);
    if (!chosen) return false;
    learner_ = Trimmed(*chosen);
    if (!learner_.empty()) break;
    Message("A learner's name cannot be empty.");
  }
  std::string failure;
  // A name typed in another letter case is the learner kept under it.
  bool known = false;
  for (const std::u16string& name : learners)
    if (!known && SameLearner(name, learner_)) known = true, learner_ = name;
  if (!known && !store_.AddLearner(learner_, failure))
    Message(Quoted(learner_) + " could not be added to the learners: " + failure);
  student_id_ = StudentIdForLearner(learner_);
  try {
    progress_ = store_.Load(learner_);
  } catch (const EDrovaneError& e) {
    // As the Flash courses do: the learner plays on from an empty progress,
    // and the next save writes a new document.
    Message(e.what());
    progress_ = {};
  }
  if (store_.HeldElsewhere())
    Message(Quoted(learner_) +
            " is open in another player: the progress is shown here, and saved only there.");
  started_ = true;
  bool playable = false;
  for (const TScormItem& it : package_.Items) playable = playable || it.Launchable();
  if (!package_.Problems.empty()) {
    std::string text = playable ? "This package has faults; the rest of it plays:"
                                : "This package has faults, and nothing in it can be played:";
    for (const std::string& problem : package_.Problems) text += "\n" + problem;
    Message(text);
  }
  if (!playable) SetNotice("Nothing in this package can be played: none of its items has content.");
  int item = package_.ItemIndex(progress_.LastItem);
  if (item < 0 || !Available(item)) item = FindAvailable(-1, 1);
  if (playable && item < 0) SetNotice("No lesson of this package can be started yet.");
  if (item < 0 || !Launch(item)) Refresh();
  return true;
}

void TPackagePlayer::Choose(int entry) {
  if (!started_ || closed_ || entry < 0 || entry >= static_cast<int>(entry_items_.size())) return;
  Launch(entry_items_[static_cast<std::size_t>(entry)]);
}

void TPackagePlayer::NewAttempt(int entry) {
  if (!started_ || closed_ || entry < 0 || entry >= static_cast<int>(entry_items_.size())) return;
  Launch(entry_items_[static_cast<std::size_t>(entry)], true);
}

void TPackagePlayer::SetBrowse(bool on) {
  if (browse_ == on) return;
  browse_ = on;
  Refresh();
}

void TPackagePlayer::Previous() {
  if (!started_ || closed_ || position_ < 0) return;
  if (const int item = FindAvailable(position_, -1); item >= 0) Launch(item);
}

void TPackagePlayer::Next() {
  if (!started_ || closed_) return;
  if (const int item = FindAvailable(position_, 1); item >= 0) Launch(item);
}

void TPackagePlayer::Exit() {
  if (!started_ || closed_) return;
  // The page goes first, so that what its unload handlers do (the session
  // time, a last LMSFinish) is kept; its finish moves nothing.
  exiting_ = true;
  if (current_ >= 0) {
    current_ = -1;
    view_.ShowContent(u"");
  }
  EndOutgoing();
  EndCurrent();
  current_ = -1;
  SaveIfChanged();
  closed_ = true;
  view_.Close();
}

std::u16string TPackagePlayer::Call(std::u16string_view function, std::u16string_view first,
                                    std::u16string_view second) {
  // The SCO launched last answers its page also once it has finished (its
  // page may still ask for the last error), until another item is launched.
  if (replaced_) {
    // A replaced page that has just finished asks why right after.
    if (function == u"LMSGetLastError") return replaced_->LMSGetLastError();
    if (function == u"LMSGetErrorString") return replaced_->LMSGetErrorString(first);
    if (function == u"LMSGetDiagnostic") return replaced_->LMSGetDiagnostic(first);
    replaced_.reset();
  }
  TScormRuntime* runtime = runtime_.get();
  bool outgoing = false;
  if (!closed_ && outgoing_) {
    if (function == u"LMSInitialize")
      EndOutgoing();  // the next page begins: the one it replaced is gone
    else
      runtime = outgoing_.get(), outgoing = true;
  }
  if (!runtime) return AnswerWithoutSco(function, first);

  const bool was_running = runtime->State() == TScormRuntime::TState::Running;
  std::u16string answer;
  if (function == u"LMSGetValue") {
    return runtime->LMSGetValue(first);
  } else if (function == u"LMSSetValue") {
    answer = runtime->LMSSetValue(first, second);
    // Only a status that the outline does not show yet rebuilds it (SCOs set
    // "incomplete" again and again).
    if (!outgoing && first == kLessonStatus &&
        (outline_.Current < 0 ||
         outline_.Entries[static_cast<std::size_t>(outline_.Current)].Status != second))
      Refresh();
    return answer;
  } else if (function == u"LMSGetLastError") {
    return runtime->LMSGetLastError();
  } else if (function == u"LMSGetErrorString") {
    return runtime->LMSGetErrorString(first);
  } else if (function == u"LMSGetDiagnostic") {
    return runtime->LMSGetDiagnostic(first);
  } else if (function == u"LMSCommit") {
    answer = runtime->LMSCommit(first);
  } else if (function == u"LMSInitialize") {
    answer = runtime->LMSInitialize(first);
  } else if (function == u"LMSFinish") {
    answer = runtime->LMSFinish(first);
  } else {
    return u"false";
  }
  const bool finished = was_running && runtime->State() == TScormRuntime::TState::Finished;
  if (closed_) return answer;
  if (outgoing) {
    if (finished) {
      KeepRecord(outgoing_item_, *outgoing_);
      replaced_ = std::move(outgoing_);
      outgoing_item_ = -1;
      SaveIfChanged();
      Refresh();
    }
  } else if (finished && exiting_) {
    KeepRecord(runtime_item_, *runtime);
    SaveIfChanged();
  } else if (finished) {
    AfterFinish();
  } else {
    Refresh();
  }
  return answer;
}

void TPackagePlayer::ContentUnloaded() {
  if (!started_ || closed_) return;
  if (outgoing_) {
    EndOutgoing();
  } else if (runtime_ && runtime_->State() == TScormRuntime::TState::Running) {
    EndCurrent();
  } else {
    return;
  }
  SaveIfChanged();
  Refresh();
}

bool TPackagePlayer::Launch(int item, bool new_attempt) {
  if (!started_ || closed_) return false;
  const TScormItem& it = package_.Items[static_cast<std::size_t>(item)];
  if (!it.Launchable()) {
    Message(it.Problem.empty() ? Quoted(it.Title) + " has no content to show." : it.Problem);
    return false;
  }
  if (!Available(item)) {
    Message(Quoted(it.Title) + " cannot be started yet: it needs " + MissingPrerequisites(item) + " first.");
    return false;
  }
  EndOutgoing();
  if (runtime_item_ == item) EndCurrent();  // a new session starts from the record of the last one
  ReleaseRuntime();
  current_ = position_ = item;
  notice_.clear();
  if (progress_.LastItem != it.Identifier) progress_.LastItem = it.Identifier, dirty_ = true;
  progress_.Visits[it.Identifier] = VisitTimeNow(), dirty_ = true;
  if (it.Sco) {
    auto found = progress_.Items.find(it.Identifier);
    if (found != progress_.Items.end() && (new_attempt || (start_afresh_ && found->second.Sessions > 0))) {
      found->second.StartNewAttempt();
      dirty_ = true;
    }
    const std::u16string status = ItemStatus(item);
    const std::u16string_view mode = Done(status) ? u"review" : browse_ ? u"browse" : u"normal";
    runtime_mode_ = mode;
    runtime_ = std::make_unique<TScormRuntime>(LaunchOf(it, mode),
                                               found == progress_.Items.end() ? TScoRecord{} : found->second);
    runtime_item_ = item;
    runtime_->OnCommit = [this, item](const TScoRecord& record, std::string& failure) {
      progress_.Items[package_.Items[static_cast<std::size_t>(item)].Identifier] = record;
      return Save(&failure);
    };
  } else {
    // An asset makes no calls: being shown is all it takes.
    std::u16string& status = progress_.Items[it.Identifier].Values[kLessonStatus];
    if (!Done(status)) status = u"completed", dirty_ = true;
  }
  SaveIfChanged();
  view_.ShowContent(it.LaunchHref);
  Refresh();
  return true;
}

void TPackagePlayer::ReleaseRuntime() {
  if (!runtime_) return;
  if (runtime_->State() == TScormRuntime::TState::Running) {
    outgoing_ = std::move(runtime_);
    outgoing_item_ = runtime_item_;
  } else {
    // Finished: its page (a finish that moved on) may still ask why.
    KeepRecord(runtime_item_, *runtime_);
    replaced_ = std::move(runtime_);
  }
  runtime_.reset();
  runtime_item_ = -1;
}

void TPackagePlayer::EndOutgoing() {
  if (!outgoing_) return;
  if (outgoing_->State() == TScormRuntime::TState::Running) outgoing_->Abandon();
  KeepRecord(outgoing_item_, *outgoing_);
  outgoing_.reset();
  outgoing_item_ = -1;
}

void TPackagePlayer::EndCurrent() {
  if (!runtime_ || runtime_->State() != TScormRuntime::TState::Running) return;
  runtime_->Abandon();
  KeepRecord(runtime_item_, *runtime_);
}

void TPackagePlayer::KeepRecord(int item, const TScormRuntime& runtime) {
  if (runtime.State() == TScormRuntime::TState::NotInitialized) return;
  TScoRecord& kept = progress_.Items[package_.Items[static_cast<std::size_t>(item)].Identifier];
  if (kept == runtime.Record()) return;
  kept = runtime.Record();
  dirty_ = true;
}

// What follows the LMSFinish of the SCO shown now, by the cmi.core.exit it
// left: "logout" ends the course, "suspend" goes back to the outline, and
// anything else moves on to the next available item.
void TPackagePlayer::AfterFinish() {
  const int item = runtime_item_;
  KeepRecord(item, *runtime_);
  SaveIfChanged();
  const std::u16string exit = runtime_->ExitValue();
  if (exit == u"logout") {
    Exit();
    return;
  }
  const TScormItem& it = package_.Items[static_cast<std::size_t>(item)];
  if (exit == u"suspend") {
    SetNotice(Quoted(it.Title) +
              " is suspended: open it in the outline to go on where you left it, choose another "
              "lesson, or press Exit.");
    Unload();
    return;
  }
  if (exit == u"time-out" && it.TimeLimitAction.ends_with(u",message"))
    Message("The time allowed for " + Quoted(it.Title) + " is over.");
  const int next = FindAvailable(item, 1);
  if (next >= 0) {
    Launch(next);
    return;
  }
  SetNotice(Quoted(it.Title) + " is finished (" + Utf16ToUtf8(ItemStatus(item)) +
            "), and no lesson after it can be taken now. Choose a lesson in the outline to review it "
            "or start a new attempt, or press Exit.");
  Unload();
}

void TPackagePlayer::SetNotice(std::string text) { notice_ = std::move(text); }

std::string TPackagePlayer::MissingPrerequisites(int item) {
  std::vector<int> missing;
  try {
    PrerequisitesMet(package_.Items[static_cast<std::size_t>(item)].Prerequisites,
                     [&](std::u16string_view identifier) {
                       const int index = package_.ItemIndex(identifier);
                       const std::u16string status = index < 0 ? kNotAttempted : ItemStatus(index);
                       if (index >= 0 && !Done(status) &&
                           std::find(missing.begin(), missing.end(), index) == missing.end())
                         missing.push_back(index);
                       return status;
                     });
  } catch (const EDrovaneError&) {
  }
  if (missing.empty()) return "the lessons it builds on to be done";
  std::string text;
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i) text += i + 1 == missing.size() ? " and " : ", ";
    text += Quoted(package_.Items[static_cast<std::size_t>(missing[i])].Title);
  }
  return text + " to be passed or completed";
}

void TPackagePlayer::Unload() {
  current_ = -1;
  view_.ShowContent(u"");
  Refresh();
}

bool TPackagePlayer::Save(std::string* failure_out) {
  std::string failure;
  bool saved = false;
  try {
    saved = store_.Save(learner_, progress_, failure);
  } catch (const EDrovaneError& e) {
    failure = e.what();
  }
  if (saved) {
    dirty_ = false;
    return true;
  }
  const std::string place = store_.Describe(learner_);
  if (failure.empty()) failure = "the store refused the write";
  // A learner open in another player was told at the start.
  if (!store_.HeldElsewhere() && told_failures_.insert(failure).second)
    Message("The progress could not be saved to " + place + ": " + failure);
  if (failure_out) *failure_out = failure;
  return false;
}

void TPackagePlayer::SaveIfChanged() {
  if (dirty_) Save();
}

void TPackagePlayer::Message(const std::string& utf8) { view_.ShowMessage(utf8); }

std::u16string TPackagePlayer::ItemStatus(int item) const {
  const TScormItem& it = package_.Items[static_cast<std::size_t>(item)];
  if (!it.Launchable()) {
    // A block: done when every item below it with content is done, begun
    // when any of them is.
    bool all_done = true, any_begun = false, any = false;
    for (std::size_t i = static_cast<std::size_t>(item) + 1;
         i < package_.Items.size() && package_.Items[i].Depth > it.Depth; ++i) {
      if (!package_.Items[i].Launchable()) continue;
      const std::u16string status = ItemStatus(static_cast<int>(i));
      any = true;
      all_done = all_done && Done(status);
      any_begun = any_begun || status != kNotAttempted;
    }
    return any && all_done ? u"completed" : any_begun ? u"incomplete" : kNotAttempted;
  }
  // A lesson running for credit is attempted from its LMSInitialize on.
  const auto live = [](const TScormRuntime& runtime) {
    const std::u16string status = runtime.LessonStatus();
    return status == kNotAttempted && runtime.State() == TScormRuntime::TState::Running &&
                   runtime.Record().Sessions > 0
               ? std::u16string(u"incomplete")
               : status;
  };
  if (runtime_ && item == runtime_item_) return live(*runtime_);
  if (outgoing_ && item == outgoing_item_) return live(*outgoing_);
  const auto found = progress_.Items.find(it.Identifier);
  return found == progress_.Items.end() ? kNotAttempted : RecordStatus(found->second);
}

int TPackagePlayer::ItemAttempts(int item) const {
  for (const auto& [runtime, at] :
       {std::pair{runtime_.get(), runtime_item_}, {outgoing_.get(), outgoing_item_}})
    if (runtime && at == item && runtime->State() != TScormRuntime::TState::NotInitialized)
      return runtime->Record().AttemptCount();
  const auto found = progress_.Items.find(package_.Items[static_cast<std::size_t>(item)].Identifier);
  return found == progress_.Items.end() ? 0 : found->second.AttemptCount();
}

bool TPackagePlayer::Available(int item) {
  const TScormItem& it = package_.Items[static_cast<std::size_t>(item)];
  if (!it.Launchable()) return false;
  if (it.Prerequisites.empty()) return true;
  try {
    return PrerequisitesMet(it.Prerequisites, [this](std::u16string_view identifier) {
      const int index = package_.ItemIndex(identifier);
      return index < 0 ? kNotAttempted : ItemStatus(index);
    });
  } catch (const EDrovaneError& e) {
    if (told_bad_prerequisites_.insert(item).second)
      Message("The prerequisites of " + Quoted(it.Title) +
              " cannot be read, so they are not checked: " + e.what());
    return true;
  }
}

int TPackagePlayer::FindAvailable(int from, int step) {
  const int count = static_cast<int>(package_.Items.size());
  for (int i = from + step; i >= 0 && i < count; i += step)
    if (Available(i)) return i;
  return -1;
}

void TPackagePlayer::Refresh() {
  if (!started_ || closed_) return;
  TOutlineState state;
  state.Title = package_.Title;
  state.Learner = learner_;
  state.Entries.reserve(entry_items_.size());
  for (const int item : entry_items_) {
    const TScormItem& it = package_.Items[static_cast<std::size_t>(item)];
    if (item == current_) state.Current = static_cast<int>(state.Entries.size());
    TOutlineEntry& entry = state.Entries.emplace_back();
    entry.Identifier = it.Identifier;
    entry.Title = it.Title;
    entry.Depth = it.Depth;
    entry.Launchable = it.Launchable();
    entry.Available = Available(item);
    entry.Sco = it.Sco && entry.Launchable;
    if (entry.Sco) {
      entry.Status = ItemStatus(item);
      entry.Review = Done(entry.Status);
      entry.Attempts = ItemAttempts(item);
    }
  }
  state.CanPrevious = position_ >= 0 && FindAvailable(position_, -1) >= 0;
  state.CanNext = FindAvailable(position_, 1) >= 0;
  state.Browse = browse_;
  if (current_ >= 0 && current_ == runtime_item_ && runtime_) state.Mode = runtime_mode_;
  if (current_ < 0) state.Notice = notice_;
  if (shown_ && state == outline_) return;
  outline_ = std::move(state);
  shown_ = true;
  view_.ShowOutline(outline_);
}

TScoLaunch TPackagePlayer::LaunchOf(const TScormItem& item, std::u16string_view mode) const {
  TScoLaunch launch;
  launch.StudentId = student_id_;
  launch.StudentName = learner_;
  // Only a normal launch is for credit: a review or a browse keeps nothing.
  launch.LessonMode = mode;
  launch.Credit = mode == u"normal" ? u"credit" : u"no-credit";
  launch.LaunchData = item.DataFromLms;
  launch.MasteryScore = item.MasteryScore;
  launch.MaxTimeAllowed = item.MaxTimeAllowed;
  launch.TimeLimitAction = item.TimeLimitAction;
  return launch;
}

// The answers with no SCO launched: as to a SCO not initialised; an
// LMSInitialize fails too (101), since there is no attempt to open.
std::u16string TPackagePlayer::AnswerWithoutSco(std::u16string_view function, std::u16string_view first) {
  if (function == u"LMSGetLastError") return IntToWide(idle_error_);
  if (function == u"LMSGetErrorString") {
    const std::optional<std::int32_t> code = TryStrToInt(first);
    return code ? ScormErrorString(*code) : std::u16string();
  }
  if (function == u"LMSGetDiagnostic") return idle_error_ ? u"No SCO is launched." : u"";
  if (function == u"LMSInitialize") {
    idle_error_ = 101;
    return u"false";
  }
  idle_error_ = 301;
  return function == u"LMSGetValue" ? u"" : u"false";
}

}  // namespace drovane
