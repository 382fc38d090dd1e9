#include "app/dvp.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/moviefiles.h"
#include "app/moviequeue.h"
#include "course/Course.h"
#include "course/Look.h"
#include "lib/arraylib.h"
#include "base/errors.h"
#include "lib/file_io.h"
#include "lib/graphic.h"
#include "lib/textlib.h"
#include "system/codepage/codepage.h"

namespace drovane {
namespace {

TCommandTable MakeTable(std::initializer_list<std::pair<int, std::u16string_view>> slots) {
  TCommandTable table{};
  for (const auto& [slot, name] : slots) table[static_cast<std::size_t>(slot)] = name;
  return table;
}

// Menu slots, grouped by tens per area.
enum TMenuSlot {
  kMenuQuit = 1,
  kMenuGoToSCO = 2,
  kMenuOpenDocument = 10,
  kMenuPrintDocument = 11,
  kMenuPrintReport = 12,
  kMenuInitialize = 30,
  kMenuFinish = 31,
  kMenuCommit = 32,
  kMenuLoad = 33,
  kMenuSetTrackingId = 40,
  kMenuSetLogin = 41,
  kMenuSetSCO = 42,
  kMenuSetTrackInteractions = 43,
  kMenuSetTrackMode = 44,
  kMenuSetTrackPath = 45,
  kMenuGetTracking = 46,
  kMenuSetTrackHistory = 47,
  kMenuSetUserData = 50,
  kMenuGetUserData = 51,
  kMenuWriteTextFile = 60,
  kMenuWriteTextFileAs = 61,
  kMenuAddUser = 70,
  kMenuGetUserList = 71,
  kMenuGetUsersSessions = 72,
  kMenuGetUserSessionByName = 73,
  kMenuSetLang = 80,
};

enum TPlayerSlot {
  kPlayerAPILoaded = 0,
  kPlayerOpenDocument = 10,
  kPlayerQuit = 20,
  kPlayerGoToHome = 21,
  kPlayerChooseSCO = 22,
  kPlayerContinueSCO = 23,
  kPlayerPreviousSCO = 24,
  kPlayerPrintPagePDF = 25,
  kPlayerSetValue = 30,
};

// Field i of a split argument; a missing field counts as empty.
std::u16string Field(const TWideStringArray& fields, std::size_t i) {
  return i < fields.size() ? fields[i] : std::u16string();
}

// The first fields of a ";"-separated argument and, as one more field, the
// rest after the separator that ends them: SplitString's fields up to index
// count - 1, then the others joined again with ";". A long argument is not
// cut into pieces that are joined again at once.
TWideStringArray LeadingFields(std::u16string_view text, std::size_t count) {
  TWideStringArray fields;
  if (text.empty()) return fields;
  std::size_t start = 0;
  for (std::size_t hit; fields.size() < count && (hit = text.find(u';', start)) != std::u16string_view::npos;
       start = hit + 1)
    fields.emplace_back(text.substr(start, hit - start));
  fields.emplace_back(text.substr(start));
  return fields;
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

const TCommandTable& MenuCommandTable() {
  static const TCommandTable table = MakeTable({
      {kMenuQuit, u"sendQuit"},
      {kMenuGoToSCO, u"GoToSCO"},
      {kMenuOpenDocument, u"OnOpenDocument"},
      {kMenuPrintDocument, u"PrintDocument"},
      {kMenuPrintReport, u"PrintReport"},
      {kMenuInitialize, u"LMSInitialize"},
      {kMenuFinish, u"LMSFinish"},
      {kMenuCommit, u"LMSCommit"},
      {kMenuLoad, u"LMSLoad"},
      {kMenuSetTrackingId, u"SetTrackingId"},
      {kMenuSetLogin, u"SetLogin"},
      {kMenuSetSCO, u"SetSCO"},
      {kMenuSetTrackInteractions, u"SetTrackInteractions"},
      {kMenuSetTrackMode, u"SetTrackMode"},
      {kMenuSetTrackPath, u"SetTrackPath"},
      {kMenuGetTracking, u"GetTracking"},
      {kMenuSetTrackHistory, u"SetTrackHistory"},
      {kMenuSetUserData, u"SetUserData"},
      {kMenuGetUserData, u"GetUserData"},
      {kMenuWriteTextFile, u"WriteTextFile"},
      {kMenuWriteTextFileAs, u"WriteTextFileAs"},
      {kMenuAddUser, u"AddUser"},
      {kMenuGetUserList, u"GetUserList"},
      {kMenuGetUsersSessions, u"GetUsersSessions"},
      {kMenuGetUserSessionByName, u"GetUserSessionByName"},
      {kMenuSetLang, u"SetLang"},
  });
  return table;
}

const TCommandTable& PlayerCommandTable() {
  static const TCommandTable table = MakeTable({
      {kPlayerAPILoaded, u"sendAPILoaded"},
      {kPlayerOpenDocument, u"OnOpenDocument"},
      {kPlayerQuit, u"sendQuit"},
      {kPlayerGoToHome, u"sendGoToHome"},
      {kPlayerChooseSCO, u"sendChooseSCO"},
      {kPlayerContinueSCO, u"sendContinueSCO"},
      {kPlayerPreviousSCO, u"sendPreviousSCO"},
      {kPlayerPrintPagePDF, u"sendPrintPagePDF"},
      {kPlayerSetValue, u"LMSSetValue"},
  });
  return table;
}

int FindCommandSlot(const TCommandTable& table, std::u16string_view command) {
  for (std::size_t slot = 0; slot < table.size(); ++slot)
    if (table[slot] == command) return static_cast<int>(slot);
  return -1;
}

TFormDVP::TFormDVP(TFormHost host, std::string program_folder)
    : host_(host), program_folder_(std::move(program_folder)) {}

TFormDVP::~TFormDVP() = default;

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
  CurrentSCONumber = -1;
  MenuLogin.clear();
  MenuLang.clear();
  // The timer is enabled in the design: its first tick runs with whatever
  // has been scheduled by then.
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
  LoadPlayerPending = true;
  PendingPlayerPath = path;
  PendingLocation = location;
  SchedulePlayerRelease();
  ScheduleMenuRelease();
}

void TFormDVP::SchedulePlayerRelease() {
  ReleasePlayerPending = true;
  host_.Timer.SetEnabled(true);
}

void TFormDVP::ScheduleMenuRelease() {
  ReleaseMenuPending = true;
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
  const bool scheduled = ReleasePlayerPending || ReleaseMenuPending || LoadPlayerPending;
  Guarded([&] {
    if (ReleasePlayerPending) {
      ReleasePlayerPending = false;
      ReleasePlayerMovie();
    }
    if (ReleaseMenuPending) {
      ReleaseMenuPending = false;
      ReleaseMenuMovie();
    }
    FreeRetiredControls();
    if (LoadPlayerPending) {
      LoadPlayerPending = false;
      LoadPlayerMovie(PendingPlayerPath, PendingLocation);
      return;  // the pending strings stay: the path of the running player movie
    }
    // A tick that only frees earlier controls keeps the running player's path.
    if (scheduled) {
      PendingPlayerPath.clear();
      PendingLocation.clear();
    }
  });
}

void TFormDVP::ReadCourseLook(const std::string& folder) {
  TCourse course;
  course.ReadCourse(WidenAnsi(folder + "_course\\course.xml"));
  TLook look;
  look.ReadLook(WidenAnsi(program_folder_ + "_shared\\") + course.LookName + u"\\look.xml");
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
  // The password of "AddUser" never reaches the log.
  const std::u16string logged =
      command == u"AddUser" ? LoggedArgument(Field(LeadingFields(args, 1), 0)) : LoggedArgument(args);
  Log(command + u" : " + logged);
  const int slot = FindCommandSlot(MenuCommandTable(), command);
  if (slot < 0) return;
  Guarded([&] { RunMenuCommand(slot, args); });
}

void TFormDVP::RunMenuCommand(int slot, const std::u16string& args) {
  TLMSAPI& lms = *lms_;
  switch (slot) {
    case kMenuQuit:
      host_.Window.Close();
      break;
    case kMenuGoToSCO: {
      const TWideStringArray fields = LeadingFields(args, 2);
      if (fields.size() == 1 || fields.size() == 2) GoToSCO(fields[0], Field(fields, 1));
      break;
    }
    case kMenuOpenDocument:
      OpenDocument(NarrowAnsi(args));
      break;
    case kMenuPrintDocument:
      PrintDocumentToPDF(args);
      break;
    case kMenuPrintReport:
      PrintReportToPrinter(args);
      break;
    case kMenuInitialize:
      lms.Initialize();
      break;
    case kMenuFinish:
      lms.Finish();
      break;
    case kMenuCommit:
      lms.Commit();
      break;
    case kMenuLoad:
      lms.LoadTracking();
      break;
    case kMenuSetTrackingId:
      lms.TrackingId = args;
      break;
    case kMenuSetLogin:
      lms.Login = args;
      MenuLogin = args;
      break;
    case kMenuSetSCO:
      // Not an integer: ignored, as for the history length.
      if (const auto number = TryStrToInt(args)) lms.ScoNumber = *number;
      break;
    case kMenuSetTrackInteractions:
      lms.SetTrackInteractions(args);
      break;
    case kMenuSetTrackMode:
      lms.TrackMode = args;
      break;
    case kMenuSetTrackPath:
      lms.TrackPath = ResolvePathPlaceholders(args);
      break;
    case kMenuGetTracking:
      SendTracking();
      break;
    case kMenuSetTrackHistory:
      lms.SetTrackHistory(args);
      break;
    case kMenuSetUserData: {
      const TWideStringArray fields = LeadingFields(args, 2);
      if (fields.size() >= 2) lms.SetUserData(fields[0], fields[1]);
      break;
    }
    case kMenuGetUserData:
      if (MenuMovie) MenuMovie->SetVariable(args, lms.GetUserData(args));
      break;
    case kMenuWriteTextFile: {
      const TWideStringArray fields = LeadingFields(args, 1);
      if (fields.size() >= 2) SaveTextFile(fields[0], fields[1]);
      break;
    }
    case kMenuWriteTextFileAs: {
      const TWideStringArray fields = LeadingFields(args, 2);
      SaveTextFileAs(Field(fields, 0), Field(fields, 1), Field(fields, 2));
      break;
    }
    case kMenuAddUser: {
      const TWideStringArray fields = LeadingFields(args, 2);
      lms.Users.Add(Field(fields, 0), Field(fields, 1), u"");
      lms.SaveUsers();
      break;
    }
    case kMenuGetUserList:
      SendUserList();
      break;
    case kMenuGetUsersSessions:
      SendUsersSessions();
      break;
    case kMenuGetUserSessionByName:
      SendUserSessionByName(args);
      break;
    case kMenuSetLang:
      MenuLang = args;
      break;
    default:
      break;  // an empty slot
  }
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
  Log(command + u" : " + LoggedArgument(args));
  const int slot = FindCommandSlot(PlayerCommandTable(), command);
  if (slot < 0) return;
  Guarded([&] { RunPlayerCommand(slot, args); });
}

void TFormDVP::RunPlayerCommand(int slot, const std::u16string& args) {
  switch (slot) {
    case kPlayerAPILoaded:
      break;  // the log line alone
    case kPlayerOpenDocument: {
      std::u16string path = args;
      if (!IsAbsolutePath(path))
        path = WidenAnsi(ExtractFilePath(PendingPlayerPath)) + ReplaceAll(path, u"/", u"\\");
      OpenDocument(NarrowAnsi(path));
      break;
    }
    case kPlayerQuit:
      lms_->Commit();
      lms_->Finish();
      host_.Window.Close();
      break;
    case kPlayerGoToHome:
      lms_->Commit();
      LoadMenuMovie(args.empty() ? u"back" : args);
      break;
    case kPlayerChooseSCO:
      GoToSCO(args, u"");
      break;
    case kPlayerContinueSCO:
      ContinueSCO();
      break;
    case kPlayerPreviousSCO:
      PreviousSCO();
      break;
    case kPlayerPrintPagePDF:
      CapturePageToPDF();
      break;
    case kPlayerSetValue: {
      // A value holding ";" arrives cut at its first ";".
      const TWideStringArray fields = LeadingFields(args, 2);
      if (fields.size() >= 2) lms_->SetValue(fields[0], fields[1]);
      break;
    }
    default:
      break;  // an empty slot
  }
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
  if (lms_) places.Allow(SystemPath(lms_->TrackPath), TMovieFilePlaces::TSource::Movie);
  for (const std::string& folder : chosen_folders_) places.Allow(folder);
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
  const std::string folder = SystemPath(ExtractFilePath(file));
  if (std::find(chosen_folders_.begin(), chosen_folders_.end(), folder) == chosen_folders_.end())
    chosen_folders_.push_back(folder);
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
  if (!MayUseFile(u"WriteTextFile", target)) return;
  // A bare file name is written into the current folder.
  const std::string folder = ExtractFilePath(target);
  if (!folder.empty() && !FolderExists(folder) && !ForceFolders(folder)) return;
  WriteStringToFile(NarrowAnsi(content), target);  // a failure is not reported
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
