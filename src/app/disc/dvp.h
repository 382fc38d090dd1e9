// TFormDVP: the main form of the player of Flash course discs, which the
// headless driver drives too ("DVP" is the caption of its window; the letters
// are spelled out nowhere). It shows the course's menu movie and the player
// movie of one SCO in turn, answers both movies' FSCommand calls, and carries
// out every change of movie at its 100 ms timer tick, never inside the event
// of the movie concerned. The window, timer, dialogs and movie controls reach
// it through the interfaces of form_host.h.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/disc/command_args.h"
#include "app/disc/movie_files.h"
#include "app/form_host.h"
#include "app/movie/movie_control.h"
#include "course/disc/parcours.h"
#include "tracking/disc/lms.h"

namespace drovane {

class TFormDVP;

// What the log line of a command shows after "command : ".
enum class TCommandLog {
  Argument,    // the argument (its first 64 Ki characters)
  FirstField,  // its first ";" field alone: what follows (a password) stays out of the log
};

// One slot of a command table: the command's name, the shape of its
// argument, what it does and answers (for the command reference) and its
// handler. A slot without a name matches the empty command only; a slot
// without a handler has its log line alone.
struct TCommandEntry {
  std::u16string_view Name;
  TCommandShape Args;
  std::string_view Does;     // one line
  std::string_view Answers;  // what goes back to the movie; empty: nothing
  // Runs with the fields ReadCommandFields gives for Args, one per field of
  // the shape; it does not run when the argument lacks a required field.
  void (*Run)(TFormDVP& form, const TWideStringArray& fields) = nullptr;
  TCommandLog Log = TCommandLog::Argument;
};

// A command table: 101 slots searched in order for the first exact,
// case-sensitive match of the name.
using TCommandTable = std::array<TCommandEntry, 101>;

// The menu movie's commands and the player movie's, which differ.
const TCommandTable& MenuCommandTable();
const TCommandTable& PlayerCommandTable();
// The first slot whose name equals command, or nullptr.
const TCommandEntry* FindCommand(const TCommandTable& table, std::u16string_view command);

// The main form of the course discs' player ("DVP": its window's caption).
class TFormDVP {
 public:
  // program_folder: 8-bit, with its trailing separator (program_folder.h).
  TFormDVP(TFormHost host, std::string program_folder);
  ~TFormDVP();
  TFormDVP(const TFormDVP&) = delete;
  TFormDVP& operator=(const TFormDVP&) = delete;

  // Window events: FormCreate makes the course path and the tracking object,
  // FormShow reads the manifest and loads the menu movie.
  void FormCreate();
  void FormShow();
  // The tick of TimerSWF, the form's timer that switches the SWF movies: the
  // scheduled loads and releases are carried out.
  void TimerSWFTimer();
  // The click of ButtonBackDVP, the debug panel's "Home" button.
  void ButtonBackDVPClick();

  // The movies' FSCommand events: each fscommand call of a movie, a command
  // name and its argument.
  void MenuMovieFSCommand(const std::u16string& command, const std::u16string& args);
  void PlayerMovieFSCommand(const std::u16string& command, const std::u16string& args);

  // Movie loading.
  void LoadManifest();
  void LoadMenuMovie(const std::u16string& param);
  void SchedulePlayerLoad(const std::string& path, const std::string& location);
  void LoadPlayerMovie(const std::string& path, const std::string& location);
  void ReadCourseLook(const std::string& folder);
  void SchedulePlayerRelease();
  void ScheduleMenuRelease();
  void ReleasePlayerMovie();
  void ReleaseMenuMovie();

  // Navigation between SCOs.
  void GoToSCO(const std::u16string& number, const std::u16string& location);
  void ContinueSCO();
  void PreviousSCO();

  // Documents sent to the menu movie's reply queue.
  void SendTracking();
  void SendUserList();
  void SendUsersSessions();
  void SendUserSessionByName(const std::u16string& login);

  std::u16string ResolvePathPlaceholders(std::u16string_view text) const;

  // Documents, printing and files.
  void OpenDocument(const std::string& path);
  void PrintDocumentToPDF(const std::u16string& markup);
  void PrintReportToPrinter(const std::u16string& markup);
  void SaveTextFile(const std::u16string& path, const std::u16string& content);
  void SaveTextFileAs(const std::u16string& extension, const std::u16string& file_name,
                      const std::u16string& content);
  void CapturePageToPDF();

  // The course path and the tracking object, made by FormCreate.
  TParcours& Parcours() { return *parcours_; }
  TLMSAPI& LMS() { return *lms_; }

  // Form state, one instance per process.
  std::unique_ptr<TFlashPlayerControl> MenuMovie;
  std::unique_ptr<TFlashPlayerControl> PlayerMovie;
  std::u16string MenuLogin;  // "sLogin" of the next menu load
  std::u16string MenuLang;   // "sLang" of the next menu load
  std::int32_t CurrentSCONumber = -1;
  std::u16string PlayerBGColor;
  // The save dialog's own settings, kept between uses as the dialog keeps them.
  TSaveDialogOptions SaveDialogOptions;

 private:
  friend const TCommandTable& MenuCommandTable();
  friend const TCommandTable& PlayerCommandTable();

  // The changes of movie that wait for the next tick. Only the schedule
  // operations and the tick change them.
  struct TMovieSwitch {
    // The player movie to load at the next tick; once loaded, the path of the
    // running player movie, which its documents are resolved against, until a
    // tick releases it.
    std::string PendingPlayerPath;
    std::string PendingLocation;  // the lesson location of the pending load
    bool ReleasePlayerPending = false;
    bool ReleaseMenuPending = false;
    bool LoadPlayerPending = false;
  };

  // Logs the command, then runs the handler of its slot in the table.
  void RunCommand(const TCommandTable& table, const std::u16string& command, const std::u16string& args);
  void Log(std::u16string_view line);
  // Runs an action; an error that escapes it goes to the error report.
  template <typename Action>
  void Guarded(Action&& action);
  std::unique_ptr<TFlashPlayerControl> CreateMovieControl(bool menu);
  // Hides the control and frees it, unless it is inside its own event: then
  // it waits, hidden, for a later tick.
  void Release(std::unique_ptr<TFlashPlayerControl>& control);
  void FreeRetiredControls();
  bool InOwnEvent(const TFlashPlayerControl* control) const;
  // The PDF dialog: the chosen file, or empty when cancelled or left empty.
  std::u16string ExecutePdfDialog();
  void RunReport(std::u16string_view markup, const TReportDestination& destination);
  // The folders the movies may write files into and open documents from.
  TMovieFilePlaces MovieFilePlaces() const;
  // True unless the course file's real name lies outside the course folder
  // (a link that leads out), which the log then says.
  bool InsideCourse(const std::u16string& file);
  // False, with a log line naming the action, for a path outside them.
  bool MayUseFile(std::u16string_view action, const std::string& ansi_path);
  void RememberChosenFolder(const std::u16string& file);

  TFormHost host_;
  std::string program_folder_;
  TMovieSwitch switch_;
  std::unique_ptr<TParcours> parcours_;
  std::unique_ptr<TLMSAPI> lms_;
  // Controls taken off screen that are not freed yet: an earlier menu movie
  // (until the next tick) or a control whose own event is still running.
  std::vector<std::unique_ptr<TFlashPlayerControl>> retired_;
  // The controls whose FSCommand event is running, innermost last.
  std::vector<const TFlashPlayerControl*> in_event_;
  // The folders of the files the learner chose in a save dialog in this run
  // (real file-system names, as they were when chosen).
  std::vector<std::string> chosen_folders_;
};

}  // namespace drovane
