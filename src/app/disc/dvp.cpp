#include "app/disc/dvp.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "app/disc/movie_files.h"
#include "app/disc/movie_queue.h"
#include "base/errors.h"
#include "course/disc/course.h"
#include "course/disc/look.h"
#include "lib/arraylib.h"
#include "lib/file_io.h"
#include "lib/graphic.h"
#include "lib/textlib.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

// One row of a command table: the slot and what it holds.
struct TCommandRow {
  int Slot;
  std::u16string_view Name;
  TCommandShape Args;
  std::string_view Does;
  std::string_view Answers;
  void (*Run)(TFormDVP& form, const TWideStringArray& fields);
  TCommandLog Log = TCommandLog::Argument;
};

TCommandTable MakeTable(std::initializer_list<TCommandRow> rows) {
  TCommandTable table{};
  for (const TCommandRow& row : rows)
    table[static_cast<std::size_t>(row.Slot)] = {row.Name, row.Args, row.Does, row.Answers, row.Run, row.Log};
  return table;
}

// A movie's argument in the debug log: its first 64 Ki characters, so that
// a huge argument does not fill the log panel.
std::u16string LoggedArgument(std::u16string_view args) {
  constexpr std::size_t kLogged = 65536;
  if (args.size() <= kLogged) return std::u16string(args);
  return std::u16string(args.substr(0, kLogged)) + u" [... " +
         IntToWide(static_cast<long long>(args.size() - kLogged)) + u" more characters]";
}

// A path counts as absolute when its second character is ":" (a drive
// path) or when it begins with "/"; a path of fewer than two characters
// is relative.
bool IsAbsolutePath(std::u16string_view path) {
  return path.size() >= 2 && (path[1] == u':' || path[0] == u'/');
}

template <typename Text>
Text WithoutTrailingSeparator(Text folder) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

// 32-bit arithmetic that wraps as the system's integers do.
std::int32_t Wrapped(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

TMovieSettings MovieSettings(bool menu, const std::u16string& bg_color) {
  TMovieSettings settings;
  settings.AllowScriptAccess = u"always";
  settings.ScaleMode = menu ? 0 : 3;
  settings.Quality = 1;
  if (!menu) {
    settings.BGColor = bg_color;
    settings.StandartMenu = true;
  }
  return settings;
}

constexpr std::uint32_t kBlack = 0x000000;
constexpr double kReportMargin = 0.5;

}  // namespace

// The menu's slots are grouped by tens per area.
const TCommandTable& MenuCommandTable() {
  using TFields = const TWideStringArray&;
  using enum TFieldKind;
  constexpr TFieldNeed kRequired = TFieldNeed::Required;
  static const TCommandTable table = MakeTable({
      {1, u"sendQuit", NoArgument(),
       "Closes the main window, which ends the program; nothing is committed first.", "",
       [](TFormDVP& form, TFields) { form.host_.Window.Close(); }},
      {2, u"GoToSCO",
       SplitArgument({{"number", WholeNumber, kRequired}, {"location", Text}}, TExtraFields::Refused),
       "Plays SCO number (1 is the first) from the lesson location given: its player movie replaces the menu "
       "at the next tick. A SCO without a player movie brings the menu back.",
       "", [](TFormDVP& form, TFields f) { form.GoToSCO(f[0], f[1]); }},
      {10, u"OnOpenDocument", WholeArgument("path", PathInCourse),
       "Opens the document, or the web or mail address, with the desktop's application for it; a file "
       "outside "
       "the course and documents folders is refused.",
       "", [](TFormDVP& form, TFields f) { form.OpenDocument(NarrowAnsi(f[0])); }},
      {11, u"PrintDocument", WholeArgument("markup", ReportMarkup),
       "Prints the report into the PDF file chosen in a save dialog.", "",
       [](TFormDVP& form, TFields f) { form.PrintDocumentToPDF(f[0]); }},
      {12, u"PrintReport", WholeArgument("markup", ReportMarkup),
       "Prints the report on the printer chosen in the print dialog.", "",
       [](TFormDVP& form, TFields f) { form.PrintReportToPrinter(f[0]); }},
      {30, u"LMSInitialize", NoArgument(),
       "Opens a new session, which starts from the values of the session before it.", "",
       [](TFormDVP& form, TFields) { form.lms_->Initialize(); }},
      {31, u"LMSFinish", NoArgument(), "Closes the open session; nothing is saved.", "",
       [](TFormDVP& form, TFields) { form.lms_->Finish(); }},
      {32, u"LMSCommit", NoArgument(), "Saves the tracking document, then the learner list.", "",
       [](TFormDVP& form, TFields) { form.lms_->Commit(); }},
      {33, u"LMSLoad", NoArgument(),
       "Reads the learner's stored sessions of the course into memory, in place of those held.", "",
       [](TFormDVP& form, TFields) { form.lms_->LoadTracking(); }},
      {40, u"SetTrackingId", WholeArgument("identifier", Text),
       "Sets the course's tracking identifier, which names its place in the store.", "",
       [](TFormDVP& form, TFields f) { form.lms_->TrackingId = f[0]; }},
      {41, u"SetLogin", WholeArgument("login", Text),
       "Sets the learner whose tracking is read and saved; a menu movie loaded later gets it as sLogin.", "",
       [](TFormDVP& form, TFields f) {
         form.lms_->Login = f[0];
         form.MenuLogin = f[0];
       }},
      // Not an integer: ignored, as for the history length.
      {42, u"SetSCO", WholeArgument("number", WholeNumber),
       "Sets the SCO whose values the run time reads and writes; a text that is no whole number is ignored.",
       "",
       [](TFormDVP& form, TFields f) {
         if (const auto number = TryStrToInt(f[0])) form.lms_->ScoNumber = *number;
       }},
      {43, u"SetTrackInteractions", WholeArgument("flag", YesNo),
       "Says whether player movies loaded later, with a tracking identifier set, track their interactions "
       "(bTrackInteractions=1).",
       "", [](TFormDVP& form, TFields f) { form.lms_->SetTrackInteractions(f[0]); }},
      {44, u"SetTrackMode", WholeArgument("mode", Word),
       "Chooses the store: \"reg\" (the registry store) or \"file\" (files below the tracking folder); not "
       "checked.",
       "", [](TFormDVP& form, TFields f) { form.lms_->TrackMode = f[0]; }},
      {45, u"SetTrackPath", WholeArgument("folder", PlaceholderPath),
       "Sets the tracking folder of the file store, its placeholders resolved.", "",
       [](TFormDVP& form, TFields f) { form.lms_->TrackPath = form.ResolvePathPlaceholders(f[0]); }},
      {46, u"GetTracking", NoArgument(),
       "Sends the tracking document of the learner, with the sessions in memory; what the ANSI code page "
       "lacks is lost.",
       "onLoadTrackingCompleteEvent;document, in the reply queue",
       [](TFormDVP& form, TFields) { form.SendTracking(); }},
      {47, u"SetTrackHistory", WholeArgument("count", WholeNumber),
       "Sets how many of the last sessions a save keeps (below 1: all); a text that is no whole number is "
       "ignored.",
       "", [](TFormDVP& form, TFields f) { form.lms_->SetTrackHistory(f[0]); }},
      {50, u"SetUserData", SplitArgument({{"name", Text, kRequired}, {"value", Text, kRequired}}),
       "Accepts a value of user data, which is not kept.", "",
       [](TFormDVP& form, TFields f) { form.lms_->SetUserData(f[0], f[1]); }},
      {51, u"GetUserData", WholeArgument("variable", Text),
       "Sets the menu movie's variable of that name to the user data of the name: always the empty text.",
       "the variable itself, set at once",
       [](TFormDVP& form, TFields f) {
         if (form.MenuMovie) form.MenuMovie->SetVariable(f[0], form.lms_->GetUserData(f[0]));
       }},
      {60, u"WriteTextFile",
       SplitArgument({{"path", PlaceholderPath, kRequired}, {"content", Text, kRequired, true}}),
       "Writes the content, in the ANSI code page, into the file, if it lies where movies may write.", "",
       [](TFormDVP& form, TFields f) { form.SaveTextFile(f[0], f[1]); }},
      {61, u"WriteTextFileAs",
       SplitArgument(
           {{"extension", Text}, {"file name", Text}, {"content", Text, TFieldNeed::Optional, true}}),
       "Writes the content into the file the learner chooses in a save dialog, which proposes the file name "
       "and the extension (without its point).",
       "", [](TFormDVP& form, TFields f) { form.SaveTextFileAs(f[0], f[1], f[2]); }},
      // The password of "AddUser" never reaches the log.
      {70, u"AddUser", SplitArgument({{"login", Text}, {"password", Text}}),
       "Adds the learner, dated today, and saves the learner list; an empty login or password adds no one, "
       "the list is saved all the same.",
       "", [](TFormDVP& form, TFields f) { form.lms_->AddUser(f[0], f[1]); }, TCommandLog::FirstField},
      {71, u"GetUserList", NoArgument(), "Reads the learner list and sends it.",
       "onUsersCompleteEvent;document, in the reply queue",
       [](TFormDVP& form, TFields) { form.SendUserList(); }},
      {72, u"GetUsersSessions", NoArgument(),
       "Sends the stored tracking of every learner of the learner list held in memory.",
       "onUsersSessionInfoLoadedEvent;document, in the reply queue",
       [](TFormDVP& form, TFields) { form.SendUsersSessions(); }},
      {73, u"GetUserSessionByName", WholeArgument("login", Text),
       "Sends the stored tracking document of that learner, as stored.",
       "onUserSessionByNameLoadedEvent;document, in the reply queue",
       [](TFormDVP& form, TFields f) { form.SendUserSessionByName(f[0]); }},
      {80, u"SetLang", WholeArgument("language", Text),
       "Sets the language code that a menu movie loaded later gets as sLang.", "",
       [](TFormDVP& form, TFields f) { form.MenuLang = f[0]; }},
  });
  return table;
}

const TCommandTable& PlayerCommandTable() {
  using TFields = const TWideStringArray&;
  using enum TFieldKind;
  constexpr TFieldNeed kRequired = TFieldNeed::Required;
  static const TCommandTable table = MakeTable({
      {0, u"sendAPILoaded", NoArgument(),
       "Nothing beyond its log line: the movie says its run time is ready.", "", nullptr},
      {10, u"OnOpenDocument", WholeArgument("path", PathInSco),
       "Opens the document, or the web or mail address, with the desktop's application for it; a file "
       "outside "
       "the course and documents folders is refused.",
       "",
       [](TFormDVP& form, TFields f) {
         // A relative path names a file of the running player movie's folder.
         std::u16string path = f[0];
         if (!IsAbsolutePath(path))
           path = WidenAnsi(ExtractFilePath(form.switch_.PendingPlayerPath)) + ReplaceAll(path, u"/", u"\\");
         form.OpenDocument(NarrowAnsi(path));
       }},
      {20, u"sendQuit", NoArgument(),
       "Saves the tracking, closes the session and the main window: the program ends.", "",
       [](TFormDVP& form, TFields) {
         form.lms_->Commit();
         form.lms_->Finish();
         form.host_.Window.Close();
       }},
      {21, u"sendGoToHome", WholeArgument("param", Text),
       "Saves the tracking and loads the menu movie with sParam set to the argument (\"back\" when it is "
       "empty); the player movie goes at the next tick.",
       "",
       [](TFormDVP& form, TFields f) {
         form.lms_->Commit();
         form.LoadMenuMovie(f[0].empty() ? u"back" : f[0]);
       }},
      {22, u"sendChooseSCO", WholeArgument("number", WholeNumber),
       "Plays SCO number from its start, as the menu's GoToSCO does.", "",
       [](TFormDVP& form, TFields f) { form.GoToSCO(f[0], u""); }},
      {23, u"sendContinueSCO", NoArgument(), "Plays the SCO after the one last asked for (SCO 1 at first).",
       "", [](TFormDVP& form, TFields) { form.ContinueSCO(); }},
      {24, u"sendPreviousSCO", NoArgument(),
       "Plays the SCO before the one last asked for; before SCO 1 there is none.", "",
       [](TFormDVP& form, TFields) { form.PreviousSCO(); }},
      {25, u"sendPrintPagePDF", NoArgument(),
       "Prints a picture of the player movie's page into the PDF file chosen in a save dialog.", "",
       [](TFormDVP& form, TFields) { form.CapturePageToPDF(); }},
      // A value holding ";" arrives cut at its first ";".
      {30, u"LMSSetValue", SplitArgument({{"element", ElementName, kRequired}, {"value", Text, kRequired}}),
       "Sets the run-time element of the current SCO in the open session; a value holding \";\" arrives cut "
       "at "
       "its first \";\".",
       "", [](TFormDVP& form, TFields f) { form.lms_->SetValue(f[0], f[1]); }},
  });
  return table;
}

const TCommandEntry* FindCommand(const TCommandTable& table, std::u16string_view command) {
  for (const TCommandEntry& entry : table)
    if (entry.Name == command) return &entry;
  return nullptr;
}

TFormDVP::TFormDVP(TFormHost host, std::string program_folder)
    : host_(host), program_folder_(std::move(program_folder)) {}

TFormDVP::~TFormDVP() {
  // What could not be saved is tried again while the learner is told why the
  // player waits; the window is gone, so messages go to the message box.
  if (!lms_ || !host_.StoreWait) return;
  Guarded([&] {
    lms_->StoreReport = [this](const std::string& message) { host_.Messages.ShowMessage(message); };
    lms_->SaveAtEnd([this](const std::string& reason) { return host_.StoreWait->Wait(reason); });
  });
}

template <typename Action>
void TFormDVP::Guarded(Action&& action) {
  try {
    action();
  } catch (const std::exception& error) {
    host_.Errors.ShowError(error.what());
  } catch (...) {
    host_.Errors.ShowError("Unknown error");
  }
}

void TFormDVP::Log(std::u16string_view line) { host_.Log.AppendLine(NarrowAnsi(line)); }

// ---- Start-up and movie loading ----

void TFormDVP::FormCreate() {
  host_.Window.SetBorderless();
  parcours_ = std::make_unique<TParcours>();
  lms_ = std::make_unique<TLMSAPI>(*parcours_);
  // A save that fails goes on with the command; the learner is told here.
  lms_->StoreReport = [this](const std::string& message) { host_.Errors.ShowError(message); };
  Guarded([&] { lms_->ApplyRecovered(); });  // what an earlier end could not save
  CurrentSCONumber = -1;
  MenuLogin.clear();
  MenuLang.clear();
  // The timer is enabled from the form's creation on, before anything is
  // scheduled: its first tick runs with whatever has been scheduled by then.
  host_.Timer.SetEnabled(true);
}

void TFormDVP::FormShow() {
  host_.Window.SetColor(kBlack);
  host_.Window.SetDebugPanelVisible(false);
  bool manifest_read = false;
  Guarded([&] {
    LoadManifest();
    manifest_read = true;
  });
  if (!manifest_read) return;  // the window stays black and empty
  Guarded([&] { LoadMenuMovie(u""); });
}

void TFormDVP::LoadManifest() { parcours_->ReadManifest(WidenAnsi(program_folder_ + "imsmanifest.xml")); }

std::unique_ptr<TFlashPlayerControl> TFormDVP::CreateMovieControl(bool menu) {
  std::unique_ptr<TFlashPlayerControl> control = host_.Movies.CreateControl(TControlPlacement::FillMovieArea);
  const TFlashPlayerControl* self = control.get();
  control->SetOnFSCommand([this, self, menu](const std::u16string& command, const std::u16string& args) {
    in_event_.push_back(self);
    struct TLeave {
      std::vector<const TFlashPlayerControl*>& stack;
      ~TLeave() { stack.pop_back(); }
    } leave{in_event_};
    if (menu)
      MenuMovieFSCommand(command, args);
    else
      PlayerMovieFSCommand(command, args);
  });
  std::vector<std::u16string> run;
  for (const TCommandEntry& entry : menu ? MenuCommandTable() : PlayerCommandTable())
    if (entry.Run && !entry.Name.empty()) run.emplace_back(entry.Name);
  control->SetCommandsRunAtOnce(std::move(run));
  control->ApplySettings(MovieSettings(menu, PlayerBGColor));
  return control;
}

void TFormDVP::LoadMenuMovie(const std::u16string& param) {
  const std::string movie = program_folder_ + "cdrom\\cdrom.swf";
  if (!FileExists(movie)) return;
  SchedulePlayerRelease();
  // An earlier menu movie stays behind the new one until the next tick; it
  // may be the one whose event is running now.
  if (MenuMovie) retired_.push_back(std::move(MenuMovie));
  MenuMovie = CreateMovieControl(true);
  const std::u16string url = WidenAnsi(movie) + u"?" + u"sLogin=" + MenuLogin + u"&" + u"sParam=" +
                             EscapeText(param) + u"&" + u"sLang=" + EscapeText(MenuLang) + u"&" +
                             u"sCdromPath=" + EscapeText(WidenAnsi(program_folder_));
  MenuMovie->SetMovie(url);
}

void TFormDVP::SchedulePlayerLoad(const std::string& path, const std::string& location) {
  if (!FileExists(ExtractFilePath(path) + "player.swf")) return;
  switch_.LoadPlayerPending = true;
  switch_.PendingPlayerPath = path;
  switch_.PendingLocation = location;
  SchedulePlayerRelease();
  ScheduleMenuRelease();
}

void TFormDVP::SchedulePlayerRelease() {
  switch_.ReleasePlayerPending = true;
  host_.Timer.SetEnabled(true);
}

void TFormDVP::ScheduleMenuRelease() {
  switch_.ReleaseMenuPending = true;
  host_.Timer.SetEnabled(true);
}

bool TFormDVP::InOwnEvent(const TFlashPlayerControl* control) const {
  return std::find(in_event_.begin(), in_event_.end(), control) != in_event_.end();
}

void TFormDVP::Release(std::unique_ptr<TFlashPlayerControl>& control) {
  if (!control) return;
  control->SetVisible(false);
  retired_.push_back(std::move(control));
  FreeRetiredControls();
}

void TFormDVP::FreeRetiredControls() {
  std::vector<std::unique_ptr<TFlashPlayerControl>> keep, free;
  for (auto& control : retired_) {
    control->SetVisible(false);
    (InOwnEvent(control.get()) ? keep : free).push_back(std::move(control));
  }
  retired_ = std::move(keep);
  free.clear();
  // A control whose event is still running (a dialog's loop ran this tick)
  // goes at a later tick.
  if (!retired_.empty()) host_.Timer.SetEnabled(true);
}

void TFormDVP::ReleasePlayerMovie() { Release(PlayerMovie); }

void TFormDVP::ReleaseMenuMovie() { Release(MenuMovie); }

void TFormDVP::TimerSWFTimer() {
  host_.Timer.SetEnabled(false);
  TMovieSwitch& pending = switch_;
  const bool scheduled =
      pending.ReleasePlayerPending || pending.ReleaseMenuPending || pending.LoadPlayerPending;
  Guarded([&] {
    if (pending.ReleasePlayerPending) {
      pending.ReleasePlayerPending = false;
      ReleasePlayerMovie();
    }
    if (pending.ReleaseMenuPending) {
      pending.ReleaseMenuPending = false;
      ReleaseMenuMovie();
    }
    FreeRetiredControls();
    if (pending.LoadPlayerPending) {
      pending.LoadPlayerPending = false;
      LoadPlayerMovie(pending.PendingPlayerPath, pending.PendingLocation);
      return;  // the pending strings stay: the path of the running player movie
    }
    // A tick that only frees earlier controls keeps the running player's path.
    if (scheduled) {
      pending.PendingPlayerPath.clear();
      pending.PendingLocation.clear();
    }
  });
}

bool TFormDVP::InsideCourse(const std::u16string& file) {
  const std::string name = SystemPath(file);
  const std::optional<std::string> real = RealPathOf(name);
  const std::optional<std::string> course = RealPathOf(SystemPath(program_folder_));
  // A name that cannot be followed (a dangling link) is read as missing.
  if (!real || !course || LiesIn(*real, *course)) return true;
  Log(Utf8ToUtf16(name.substr(0, 1000)) + u" not read: it leads out of the course folder, to " +
      Utf8ToUtf16(real->substr(0, 1000)));
  return false;
}

void TFormDVP::ReadCourseLook(const std::string& folder) {
  TCourse course;
  const std::u16string course_file = WidenAnsi(folder + "_course\\course.xml");
  if (InsideCourse(course_file)) course.ReadCourse(course_file);
  TLook look;
  const std::u16string look_file = WidenAnsi(program_folder_ + "_shared\\") + course.LookName + u"\\look.xml";
  if (InsideCourse(look_file)) look.ReadLook(look_file);
  PlayerBGColor = look.BgColor;
}

void TFormDVP::LoadPlayerMovie(const std::string& path, const std::string& location) {
  const std::string folder = ExtractFilePath(path);
  const std::string movie = folder + "player.swf";
  if (!FileExists(movie)) return;
  ReadCourseLook(folder);
  PlayerMovie = CreateMovieControl(false);

  const std::u16string wide_location = WidenAnsi(location);
  std::u16string url = WidenAnsi(movie) + u"?" + u"bAPIBased=1&" + u"tracking=SCORM12&";
  if (!lms_->TrackingId.empty()) {
    Log(std::u16string(u"trackinteractions : ") + (lms_->TrackInteractions ? u"True" : u"False"));
    if (lms_->TrackInteractions) url += u"bTrackInteractions=1&";
    const std::u16string stored_location =
        wide_location.empty() ? lms_->GetValue(u"cmi.core.lesson_location") : wide_location;
    url += u"sSuspendData=" + EscapeTextKeepLatin1(lms_->GetValue(u"cmi.suspend_data")) + u"&";
    url += u"sLessonLocation=" + EscapeTextKeepLatin1(stored_location) + u"&";
    url += u"sLessonStatus=" + EscapeTextKeepLatin1(lms_->GetValue(u"cmi.core.lesson_status")) + u"&";
  } else if (!wide_location.empty()) {
    url += u"sSuspendData=" + EscapeTextKeepLatin1(wide_location) + u"&";
    url += u"sLessonLocation=" + EscapeTextKeepLatin1(wide_location) + u"&";
    url += u"sLessonStatus=i&";
  }
  url += u"bIsCDRom=1";
  PlayerMovie->SetMovie(url);
  Log(url);
}

// ---- The menu movie's commands ----

void TFormDVP::MenuMovieFSCommand(const std::u16string& command, const std::u16string& args) {
  RunCommand(MenuCommandTable(), command, args);
}

void TFormDVP::RunCommand(const TCommandTable& table, const std::u16string& command,
                          const std::u16string& args) {
  const TCommandEntry* entry = FindCommand(table, command);
  const bool first_field = entry && entry->Log == TCommandLog::FirstField && !args.empty();
  Log(command + u" : " + LoggedArgument(first_field ? LeadingFields(args, 1)[0] : args));
  if (!entry || !entry->Run) return;
  // The handler reads the fields of its shape, or does not run.
  Guarded([&] {
    if (const std::optional<TWideStringArray> fields = ReadCommandFields(entry->Args, args))
      entry->Run(*this, *fields);
  });
}

void TFormDVP::SendTracking() {
  // Through the ANSI code page and back: what the code page lacks is lost.
  QueueMovieCommand(MenuMovie.get(), u"onLoadTrackingCompleteEvent",
                    WidenAnsi(NarrowAnsi(lms_->TrackingXml())));
}

void TFormDVP::SendUserList() {
  lms_->LoadUsers();
  QueueMovieCommand(MenuMovie.get(), u"onUsersCompleteEvent", lms_->Users.ToXml(u"\t"));
}

void TFormDVP::SendUsersSessions() {
  QueueMovieCommand(MenuMovie.get(), u"onUsersSessionInfoLoadedEvent", lms_->UsersSessionsXml());
}

void TFormDVP::SendUserSessionByName(const std::u16string& login) {
  QueueMovieCommand(MenuMovie.get(), u"onUserSessionByNameLoadedEvent", lms_->UserTrackingXml(login, false));
}

// ---- The player movie's commands and navigation ----

void TFormDVP::PlayerMovieFSCommand(const std::u16string& command, const std::u16string& args) {
  RunCommand(PlayerCommandTable(), command, args);
}

void TFormDVP::GoToSCO(const std::u16string& number, const std::u16string& location) {
  if (number.empty()) return;
  CurrentSCONumber = TryStrToInt(number).value_or(-1);
  if (!parcours_->SCOByIndex(Wrapped(std::int64_t{CurrentSCONumber} - 1))) return;
  lms_->ScoNumber = CurrentSCONumber;
  const std::u16string path = WidenAnsi(program_folder_) + SCOFolderName(CurrentSCONumber) + u"\\player.swf";
  if (FileExists(path))
    SchedulePlayerLoad(NarrowAnsi(path), NarrowAnsi(location));
  else
    LoadMenuMovie(u"");
}

void TFormDVP::ContinueSCO() {
  CurrentSCONumber = CurrentSCONumber > 0 ? Wrapped(std::int64_t{CurrentSCONumber} + 1) : 1;
  GoToSCO(IntToWide(CurrentSCONumber), u"");
}

void TFormDVP::PreviousSCO() {
  if (CurrentSCONumber > 0) --CurrentSCONumber;
  GoToSCO(IntToWide(CurrentSCONumber), u"");
}

void TFormDVP::ButtonBackDVPClick() {
  Guarded([&] { LoadMenuMovie(u""); });
}

// ---- Path placeholders ----

std::u16string TFormDVP::ResolvePathPlaceholders(std::u16string_view text) const {
  const std::u16string documents = WithoutTrailingSeparator(MyDocumentsFolder());
  const std::u16string program = WithoutTrailingSeparator(WidenAnsi(program_folder_));
  std::u16string result(text);
  result = ReplaceAll(result, u"[$PROGRAMFILES]", ProgramFilesFolder());
  result = ReplaceAll(result, u"[$WINDOWS]", WindowsFolder());
  result = ReplaceAll(result, u"[$ROOT]", SystemDrive());
  result = ReplaceAll(result, u"[$MYDOCUMENTS]", documents);
  result = ReplaceAll(result, u"[$APPLICATION]", program);
  return result;
}

// ---- Documents, printing and files ----

TMovieFilePlaces TFormDVP::MovieFilePlaces() const {
  TMovieFilePlaces places;
  places.Allow(SystemPath(program_folder_));
  places.Allow(SystemPath(MyDocumentsFolder()));
  places.Allow(SystemPath(TempFolder()));
  for (const std::string& folder : chosen_folders_) places.Allow(folder, TMovieFilePlaces::TSource::Chosen);
  // The tracking folder a movie names takes text files only below the
  // learner's, the course's or the removable media's folders.
  for (const std::string& base : {SystemPath(HomeFolder()), SystemPath(program_folder_),
                                  std::string("/media"), std::string("/run/media"), std::string("/mnt")})
    places.AllowMovieFoldersBelow(base);
  for (const std::string& folder : chosen_folders_)
    places.AllowMovieFoldersBelow(folder, TMovieFilePlaces::TSource::Chosen);
  if (lms_) places.Allow(SystemPath(lms_->TrackPath), TMovieFilePlaces::TSource::Movie);
  return places;
}

bool TFormDVP::MayUseFile(std::u16string_view action, const std::string& path) {
  const std::optional<std::string> refusal =
      path.find('\0') != std::string::npos ? std::optional<std::string>("the name holds a NUL character")
                                           : MovieFilePlaces().Refusal(SystemPath(path));
  if (!refusal) return true;
  Log(std::u16string(action) + u" refused: " + WidenAnsi(path.substr(0, 1000)) + u": " +
      Utf8ToUtf16(*refusal));
  return false;
}

void TFormDVP::RememberChosenFolder(const std::u16string& file) {
  // By its real name now: what the learner saw in the dialog. A relative
  // name (no dialog gives one) names no folder.
  const std::string named = SystemPath(ExtractFilePath(file));
  const std::optional<std::string> folder = named.starts_with('/') ? RealPathOf(named) : std::nullopt;
  if (folder && std::find(chosen_folders_.begin(), chosen_folders_.end(), *folder) == chosen_folders_.end())
    chosen_folders_.push_back(*folder);
}

void TFormDVP::OpenDocument(const std::string& path) {
  std::u16string wide = WidenAnsi(path);
  const bool address = IsWebOrMailAddress(path) && path.find('\0') == std::string::npos;
  if (!address && !IsAbsolutePath(wide)) wide = WidenAnsi(program_folder_) + ReplaceAll(wide, u"/", u"\\");
  if (!address && !MayUseFile(u"OnOpenDocument", NarrowAnsi(wide))) {
    host_.Messages.ShowMessage("The document " + Utf16ToUtf8(wide.substr(0, 1000)) +
                               " lies outside the course and documents folders and was not opened.");
    return;
  }
  if (const std::optional<std::string> failure = host_.Shell.OpenDocument(NarrowAnsi(wide)))
    host_.Messages.ShowMessage(*failure);
}

std::u16string TFormDVP::ExecutePdfDialog() {
  SaveDialogOptions.InitialDir = lms_->TrackPath;
  SaveDialogOptions.DefaultExt = u".pdf";
  SaveDialogOptions.Filter = u"*.pdf|*.pdf";
  const std::optional<std::u16string> chosen = host_.SaveDialog.Execute(SaveDialogOptions);
  if (!chosen) return {};
  SaveDialogOptions.FileName = *chosen;
  RememberChosenFolder(*chosen);
  return *chosen;
}

void TFormDVP::RunReport(std::u16string_view markup, const TReportDestination& destination) {
  if (!host_.Reports) return;  // no report job in this host
  host_.Reports->RunReport(NarrowAnsi(markup), destination, kReportMargin);
}

void TFormDVP::PrintDocumentToPDF(const std::u16string& markup) {
  const std::u16string file = ExecutePdfDialog();
  if (file.empty()) return;
  RunReport(markup, {TReportDestination::TKind::PdfFile, file});
}

void TFormDVP::PrintReportToPrinter(const std::u16string& markup) {
  if (!host_.PrintDialog.Execute()) return;
  RunReport(markup, {TReportDestination::TKind::Printer, {}});
}

void TFormDVP::SaveTextFile(const std::u16string& path, const std::u16string& content) {
  const std::string target = NarrowAnsi(ResolvePathPlaceholders(path));
  // Refused before any folder is made; the movie is not told, as for any
  // file that cannot be written.
  // A bare file name is written into the current folder. A failure is not
  // reported to the movie, only logged.
  const TMovieFilePlaces::TWriteResult result =
      MovieFilePlaces().Write(SystemPath(target), NarrowAnsi(content));
  if (result.Kind == TMovieFilePlaces::TWriteResult::TKind::Written) return;
  const bool refused = result.Kind == TMovieFilePlaces::TWriteResult::TKind::Refused;
  Log(std::u16string(refused ? u"WriteTextFile refused: " : u"WriteTextFile failed: ") +
      WidenAnsi(target.substr(0, 1000)) + u": " + Utf8ToUtf16(result.Reason));
}

void TFormDVP::SaveTextFileAs(const std::u16string& extension, const std::u16string& file_name,
                              const std::u16string& content) {
  SaveDialogOptions.DefaultExt = extension;
  SaveDialogOptions.Filter = u"*." + extension + u"|*." + extension;
  SaveDialogOptions.FileName = file_name;
  const std::optional<std::u16string> chosen = host_.SaveDialog.Execute(SaveDialogOptions);
  if (!chosen) return;
  SaveDialogOptions.FileName = *chosen;
  RememberChosenFolder(*chosen);
  SaveTextFile(*chosen, content);
}

void TFormDVP::CapturePageToPDF() {
  if (!PlayerMovie) return;
  const TBitmap frame = PlayerMovie->CaptureFrame();
  const std::u16string folder = NewTempSubfolder(u"drovane_player");
  if (folder.empty()) return;  // no temporary folder
  // The folder goes whether or not a PDF was written, also after an error.
  struct TRemoveFolder {
    const std::u16string& folder;
    ~TRemoveFolder() { DeleteFolder(folder, true); }
  } remove{folder};
  SaveBitmapAsJPEG(frame, NarrowAnsi(folder + u"capture.jpg"), 100);
  Log(u"Capture dans : " + folder);
  const std::u16string file = ExecutePdfDialog();
  if (file.empty()) return;
  const std::u16string markup = u"<export><img src=\"" + folder + u"capture.jpg\"/></export>";
  RunReport(markup, {TReportDestination::TKind::PdfFile, file});
}

}  // namespace drovane
