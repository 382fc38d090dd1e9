// TPackagePlayer: what the player does with a standard SCORM 1.2 package,
// as an LMS would: the learner chosen at start, the outline of the default
// organization with each item's status, launching an item (prerequisites
// checked, its record resumed), the run-time API of the launched SCO,
// previous / next / exit, and what follows a SCO's LMSFinish. The window,
// the outline's widgets and the web view are the desktop's, behind
// TOutlineView; the headless driver plays the same object from a script.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "course/ScormPackage.h"
#include "tracking/scormprogress.h"
#include "tracking/scormruntime.h"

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
};

struct TOutlineState {
  std::u16string Title;                // the organization's title
  std::u16string Learner;              // the learner's name
  std::vector<TOutlineEntry> Entries;  // the visible items, in order
  int Current = -1;                    // index in Entries of the launched item; -1 for none
  bool CanPrevious = false;
  bool CanNext = false;
};

// What the desktop (or the headless driver) does for the package player.
class TOutlineView {
 public:
  virtual ~TOutlineView() = default;
  // The learner to play as: one of those kept, or a new name; nullopt when
  // the learner cancels (the player ends).
  virtual std::optional<std::u16string> ChooseLearner(const std::vector<std::u16string>& learners) = 0;
  // The outline changed (statuses, current item, buttons).
  virtual void ShowOutline(const TOutlineState& state) = 0;
  // Shows the content at an address relative to the package folder
  // ("Playing/Playing.html?x=1#top", as TScormItem::LaunchHref); empty
  // unloads what is shown. The view reports the page going with
  // TPackagePlayer::ContentUnloaded.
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
                 TOutlineView& view);
  ~TPackagePlayer();
  TPackagePlayer(const TPackagePlayer&) = delete;
  TPackagePlayer& operator=(const TPackagePlayer&) = delete;

  // Asks for the learner, loads the learner's progress, shows the outline
  // and launches the item left last (else the first available). False when
  // the learner cancelled.
  bool Start();

  // The learner clicked an entry of the outline (index in TOutlineState::Entries).
  void Choose(int entry);
  void Previous();
  void Next();
  // The learner leaves: the running attempt ends, progress is saved, the view closes.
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
  std::string folder_;
  TScormPackage package_;
  TScormProgressStore store_;
  TOutlineView& view_;
  std::u16string learner_;
  TPackageProgress progress_;
  std::unique_ptr<TScormRuntime> runtime_;
  TOutlineState outline_;
  int current_ = -1;
};

}  // namespace drovane
