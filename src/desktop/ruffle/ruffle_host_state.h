// The inside of the Flash host that its controls and its command bridge
// reach: the pages it keeps and what it holds, for the player of Flash
// course discs. Only the host's own files include it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/glib/glib_owners.h"
#include "desktop/ruffle/command_bridge.h"
#include "desktop/ruffle/course_scheme.h"
#include "desktop/ruffle/ruffle_host.h"
#include "desktop/web/player_scheme.h"

namespace drovane {

// One web view with the player page, and the scripts waiting for the page.
struct TPageView {
  TRuffleMovieHost::Impl* Host = nullptr;
  TGObjectRef<WebKitWebView> View;
  TGObjectRef<WebKitUserContentManager> Content;
  GtkWidget* Window = nullptr;  // the off-screen window of a hidden control's view
  int Serial = 0;               // the page's number, for timers that may outlive it
  int Process = 0;              // pages of one number share a web process
  bool PageReady = false;
  bool Warm = false;  // the runtime has started once: a movie starts without compiling it
  // The page's scripts wait for the shown page it replaced to run what it
  // was given (the last movie's release, which keeps its shared objects).
  TPageView* HeldBy = nullptr;
  std::vector<std::string> Pending;
  int Controls = 0;
  bool Panicked = false;  // the runtime of this page is gone
  bool Doomed = false;    // a replaced page whose movies have all gone: destroyed at the next turn
};

class TRuffleControlImpl;

struct TRuffleMovieHost::Impl {
  explicit Impl(TRuffleHostOptions options) : Options(std::move(options)), Commands(CommandWiring()) {}

  TRuffleHostOptions Options;
  TGObjectRef<WebKitWebContext> Context;
  TGObjectRef<WebKitSettings> Settings;
  // The shown page takes each new movie of the movie area. Its runtime's
  // memory only grows, so while the learner sees a movie a fresh page (with
  // its own web process) is prepared behind it, and the next movie starts
  // there: the replaced page goes with its last movie.
  std::unique_ptr<TPageView> Main;
  std::unique_ptr<TPageView> Spare;                 // the next movie's page, being prepared
  std::vector<std::unique_ptr<TPageView>> Retired;  // replaced shown pages, until their movies have gone
  // The movie area's child. Every page is in it, drawn and running, the
  // shown one on top: a page behind it is prepared as a shown one is (a
  // hidden page would not run the runtime's frames).
  TGObjectRef<GtkWidget> Pages;
  bool SparePlanned = false;
  std::map<WebKitWebView*, std::unique_ptr<TPageView>> Hidden;
  std::map<int, TRuffleControlImpl*> Controls;
  std::map<std::string, std::string> Movies;    // real path of a shown movie -> the bytes prepared for it
  std::string CourseKeyText;                    // the course's key in its addresses
  std::int64_t MaxLoadBytes = 0;                // the largest course file served
  std::set<std::string> TooLarge;               // course files refused as too large (logged once)
  TPlayerSchemeTarget* SchemeTarget = nullptr;  // owned by the web context
  int NextId = 1;
  int NextSerial = 1, NextProcess = 1;
  std::set<guint> Timers;  // the host's timers still to run

  std::deque<std::string> RecentLog;  // the host's last log lines, kept for a failed start

  void Log(const std::string& line) {
    RecentLog.push_back(line);
    if (RecentLog.size() > 200) RecentLog.pop_front();
    if (Options.Log) Options.Log(line);
  }
  void KeepFailedStart(const std::string& console);

  // The movie command that a page waits for.
  TCommandBridge Commands;
  TCommandBridge::TWiring CommandWiring();

  std::unique_ptr<TPageView> MakeView(WebKitWebView* related);
  void Run(TPageView& page, const std::string& script);
  void RunPending(TPageView& page);
  void Later(int milliseconds, std::function<void()> run);
  TPageView* PageBySerial(int serial);
  void PlanSpare();
  void PrepareSpare();
  void DiscardSpare();
  TPageView& PageForNewMovie();
  void Drain(TPageView& page);
  void OnDrained(TPageView& page);
  void DestroyDoomed();
  std::optional<std::string> RunAndWait(TPageView& page, const std::string& script, bool* failed);
  void OnMessage(TPageView& page, JSCValue* message);
  void DestroyView(std::unique_ptr<TPageView> page);
  void Serve(WebKitURISchemeRequest* request);
  void ReleaseView(TPageView* page);
  TPageView* PageOf(WebKitWebView* view);

  void RouteLink(const std::string& uri);
  std::optional<std::string> CourseFileOf(const TSchemeRequest& parsed) const;
  void GiveFocus(TRuffleControlImpl& control);
  void RestartPage(TPageView& page, TRuffleControlImpl* loading);
  void FocusShownMovie();
};

}  // namespace drovane
