// TPackagePlayer: the player of standard packages without its windows, doing
// with a SCORM 1.2 package what an LMS would: the learner chosen at start,
// the outline of the default organization with each item's status, launching
// an item (prerequisites checked, its record resumed), the run-time API of
// the launched SCO, previous / next / exit, and what follows a SCO's
// LMSFinish. The window, the outline's widgets and the web view are the
// desktop's, behind TPackagePlayerView; the headless driver plays the same object
// from a script.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "course/package/scorm_package.h"
#include "tracking/package/scorm_progress.h"
#include "tracking/package/scorm_runtime.h"

namespace drovane {

// One line of the outline.
struct TOutlineEntry {
  std::u16string Identifier;
  std::u16string Title;
  int Depth = 0;
  bool Launchable = false;  // it has content
  bool Available = false;   // launchable and its prerequisites hold
  bool Sco = false;
  // "not attempted", "incomplete", "completed", "passed", "failed",
  // "browsed"; empty for items without content and for assets.
  std::u16string Status;
  int Attempts = 0;  // the attempts made at a SCO (TScoRecord::AttemptCount)
  // A passed or completed SCO: it opens in review, and "New attempt" is offered.
  bool Review = false;
  bool operator==(const TOutlineEntry&) const = default;
};

// What the outline shows: its entries, the item launched, the buttons that
// apply and the mode of the lesson.
struct TOutlineState {
  std::u16string Title;                // the organization's title
  std::u16string Learner;              // the learner's name
  std::vector<TOutlineEntry> Entries;  // the visible items, in order
  int Current = -1;                    // index in Entries of the launched item; -1 for none
  bool CanPrevious = false;
  bool CanNext = false;
  bool Browse = false;  // lessons open in "browse", without credit
  // The launched SCO's cmi.core.lesson_mode ("normal", "review", "browse");
  // empty when none runs.
  std::u16string Mode;
  // What the content pane says while it shows no lesson (after a suspend,
  // after the last lesson, when nothing can play); UTF-8.
  std::string Notice;
  bool operator==(const TOutlineState&) const = default;
};

// What the desktop (or the headless driver) does for the package player.
class TPackagePlayerView {
 public:
  virtual ~TPackagePlayerView() = default;
  // The learner to play as: one of those kept, or a new name; nullopt when
  // the learner cancels (the player ends).
  virtual std::optional<std::u16string> ChooseLearner(const std::vector<std::u16string>& learners) = 0;
  // The outline changed (statuses, current item, buttons).
  virtual void ShowOutline(const TOutlineState& state) = 0;
  // Shows the content at an address relative to the package folder
  // ("Playing/Playing.html?x=1#top", as TScormItem::LaunchHref); empty
  // unloads what is shown. A page that this replaces keeps answering its
  // own calls (an LMSFinish from its unload handler) until it finishes or
  // the next page calls LMSInitialize. A page that goes without being
  // replaced (it navigated away from the item) the view reports with
  // TPackagePlayer::ContentUnloaded, after the page's own unload handlers;
  // reporting a replaced page too is harmless if it comes before the next
  // page's first call. ShowContent and Close may be called from inside
  // TPackagePlayer::Call (a SCO's LMSFinish moves on): the view carries
  // them out once the call has returned to the page.
  virtual void ShowContent(const std::u16string& launch_href) = 0;
  // A message for the learner (a fault of the package, a store failure); UTF-8.
  virtual void ShowMessage(std::string_view utf8) = 0;
  // The player ends: the window closes.
  virtual void Close() = 0;
};

class TPackagePlayer {
 public:
  // folder: the package's folder, 8-bit with its trailing "/".
  TPackagePlayer(std::string folder, TScormPackage package, TPackageStoreSettings settings,
                 TPackagePlayerView& view);
  ~TPackagePlayer();
  TPackagePlayer(const TPackagePlayer&) = delete;
  TPackagePlayer& operator=(const TPackagePlayer&) = delete;

  // Asks for the learner, loads the learner's progress, shows the outline
  // and launches the item left last (else the first available). False when
  // the learner cancelled: nothing was shown, and the caller ends (Close is
  // not called).
  bool Start();

  // The learner clicked an entry of the outline (index in TOutlineState::Entries).
  // A passed or completed SCO opens in review (lesson_mode "review", credit
  // "no-credit"): what it sets changes nothing kept. With the package's
  // StartAfresh setting, a SCO launched before starts a new attempt instead.
  void Choose(int entry);
  // "New attempt" on an entry: the SCO's current attempt is kept among the
  // earlier ones and it opens ab-initio, with no suspend data or location.
  void NewAttempt(int entry);
  // Browsing: the lessons launched from now on that are not passed or
  // completed open in "browse", without credit; their record is kept as it
  // was (one never attempted becomes "browsed").
  void SetBrowse(bool on);
  void Previous();
  void Next();
  // The learner leaves: the content is unloaded first (ShowContent with
  // the empty address), so that the page's unload handlers still reach its
  // attempt (their LMSFinish moves on to nothing); then the running attempt
  // ends, progress is saved and the view closes. The view should not unload
  // the page itself before: a finish the player does not know for the
  // learner leaving would launch the next item. The player does nothing more
  // afterwards; a late call of the page answers as the finished SCO does.
  void Exit();

  // A call of the page on window.API ("LMSInitialize", ..., with up to two
  // arguments); the answer as the API returns it. A call while no SCO is
  // launched answers as a SCO not initialised.
  std::u16string Call(std::u16string_view function, std::u16string_view first = {},
                      std::u16string_view second = {});
  // The content that was shown went (the page unloaded or navigated away
  // from the launched item): an attempt not finished is finished.
  void ContentUnloaded();

  const TScormPackage& Package() const { return package_; }
  const TOutlineState& Outline() const { return outline_; }
  std::u16string Learner() const { return learner_; }
  // The item launched now (index in Package().Items); -1 for none.
  int CurrentItem() const { return current_; }

 private:
  bool Launch(int item, bool new_attempt = false);
  // The titles of the items a prerequisite names that are not done, quoted.
  std::string MissingPrerequisites(int item);
  // The SCO launched now leaves its place: to outgoing_ while its page may
  // still finish it, else its record is kept.
  void ReleaseRuntime();
  // The attempt of the page that was replaced ends now (abandoned when its
  // page did not finish it) and its record is kept.
  void EndOutgoing();
  // The current SCO's attempt, if running, is abandoned and kept.
  void EndCurrent();
  void KeepRecord(int item, const TScormRuntime& runtime);
  void AfterFinish();
  void Unload();
  bool Save(std::string* failure = nullptr);
  void SaveIfChanged();
  void Message(const std::string& utf8);

  std::u16string ItemStatus(int item) const;
  int ItemAttempts(int item) const;
  // Launchable and its prerequisites hold; a malformed expression is told
  // once and holds, so that a fault of the package locks nobody out.
  bool Available(int item);
  // The next available item after from in document order (step +1), or the
  // one before it (step -1); -1 for none.
  int FindAvailable(int from, int step);
  void Refresh();
  TScoLaunch LaunchOf(const TScormItem& item, std::u16string_view mode) const;
  void SetNotice(std::string text);
  std::u16string AnswerWithoutSco(std::u16string_view function, std::u16string_view first);

  std::string folder_;
  TScormPackage package_;
  std::string store_notice_;  // told at Start: the store's folder was refused
  bool start_afresh_ = false;
  bool browse_ = false;
  std::string notice_;
  TScormProgressStore store_;
  TPackagePlayerView& view_;
  std::u16string learner_;
  std::u16string student_id_;
  TPackageProgress progress_;
  // The SCO launched last and its item; it stays after its content is
  // unloaded, to answer what its page still asks.
  std::unique_ptr<TScormRuntime> runtime_;
  int runtime_item_ = -1;
  std::u16string runtime_mode_;  // its lesson_mode
  // The running SCO whose page is being replaced by the launch of another
  // item, and its item.
  std::unique_ptr<TScormRuntime> outgoing_;
  int outgoing_item_ = -1;
  // The replaced page's attempt once its page finished it: it answers the
  // error queries that follow that finish.
  std::unique_ptr<TScormRuntime> replaced_;
  TOutlineState outline_;
  std::vector<int> entry_items_;  // item index of each outline entry
  int current_ = -1;
  int position_ = -1;  // the item launched last, kept after its content is unloaded
  bool started_ = false;
  bool shown_ = false;    // the outline was shown once
  bool exiting_ = false;  // Exit runs: a SCO's finish moves nothing
  bool closed_ = false;   // Exit ran
  bool dirty_ = false;    // progress_ holds what the store does not
  int idle_error_ = 0;    // the last error of the calls made with no SCO launched
  std::set<std::string> told_failures_;
  std::set<int> told_bad_prerequisites_;
};

// The CMIIdentifier that stands for a learner's name as cmi.core.student_id:
// the name's ASCII letters and digits (other runs as one "_", at most 32),
// "-" and the 8 hex digits of the FNV-1a hash of the name's UTF-8 bytes;
// "learner-" and the hash when the name has no ASCII letter or digit. The
// same name gives the same identifier on every machine.
std::u16string StudentIdForLearner(std::u16string_view name);

// Where the progress of a package is kept, as the machine is set up: the
// values "TrackMode" ("file", the default, or "reg") and "TrackPath" of the
// registry store's key "\Software\drovane_player\Packages" (the user's,
// else the machine-wide one); and "StartAfresh" ("1": every launch of a
// lesson begun before is a new attempt) of the package's own key below it
// (named by its identifier), else of that key.
TPackageStoreSettings PackageStoreSettingsFromRegistry(std::u16string_view package_id);

// Why a file store's folder may not hold learners' progress: it is the root
// of the file system or one of the system's folders (/bin, /boot, /dev,
// /etc, /lib..., /proc, /run but its media and user folders, /sbin, /sys,
// /usr, /var), or lies below one, by its name or through a link, or it
// cannot be followed to a real name; nullopt when it may. The player then keeps the progress in the default
// folder and tells the learner.
std::optional<std::string> SystemFolderRefusal(std::u16string_view track_path);
inline constexpr std::u16string_view kPackageSettingsKey = u"\\Software\\drovane_player\\Packages";

}  // namespace drovane
