// Movie commands answered while the movie waits, for the Flash host of the
// player of Flash course discs.
//
// The page asks for each movie command with a synchronous request (bridge.js)
// and waits for the answer. The command runs at once, while the request is
// open: what it writes into the page's movies is collected and goes back in
// the answer, which the page applies before the movie's next line; a
// variable it reads is asked of the page by answering with a question, and
// the page's next request brings the value. A command still running after
// CommandWaitMilliseconds (a dialog), or one that needs the web process for
// something else (another view, a picture), lets the page go: the rest of
// it goes the asynchronous way, as every command does while the program's
// events are held.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/glib/glib_owners.h"

namespace drovane {

struct TPageView;

// A movie command run while the page waits for its answer.
struct TCommandCall {
  TPageView* Page = nullptr;
  int Control = 0;
  int Generation = 0;
  std::u16string Command, Args;
  TGObjectRef<WebKitURISchemeRequest> Waiting;  // the page's request not answered yet
  std::string Writes;                           // what the command wrote, for the next answer
  bool Ready = false;  // the movie's callbacks are there (the message saying so may come later)
  bool Started = false;
  bool Async = false;    // the page was let go: the rest goes the asynchronous way
  bool Overdue = false;  // to be let go at the page's next request
  int Reads = 0;         // variables asked of the page, and answered
  int Answers = 0;
  std::optional<std::string> Answer;
  guint Timer = 0;
};

// The requests of "drovane://player/command/..." and the command that a page
// waits for; at most one, since the page's script stands still while it waits.
class TCommandBridge {
 public:
  // What the bridge needs of the host.
  struct TWiring {
    // The host's page in a view, or nullptr.
    std::function<TPageView*(WebKitWebView* view)> PageOf;
    // Runs a command of a control's movie of that generation; false when
    // the control or that movie has gone. The handler may end the control.
    std::function<bool(int control, int generation, bool ready, const std::u16string& command,
                       const std::u16string& args)>
        Handle;
    std::function<void(const std::string& line)> Log;
    int WaitMilliseconds = 3000;
    int CommandWaitMilliseconds = 1000;
  };

  explicit TCommandBridge(TWiring wiring) : wiring_(std::move(wiring)) {}
  TCommandBridge(const TCommandBridge&) = delete;
  TCommandBridge& operator=(const TCommandBridge&) = delete;

  // A request of the command area (a POST); rest is the path below it.
  void Serve(WebKitURISchemeRequest* request, const std::string& rest);
  // The page that waits for a command's answer, if any.
  const TPageView* WaitingPage() const { return call_ ? call_->Page : nullptr; }
  // Lets the waiting page go on: the rest of the command goes the asynchronous way.
  void LetGo();
  // The page goes: a command it waits for lets it go first.
  void Forget(const TPageView* page);
  // Answers what waits, as the host closes.
  void Close();
  // A write into the waiting movie, sent with the command's answer; false
  // when the page of that movie waits for nothing.
  bool AddWrite(const TPageView& page, int id, const char* op, const std::u16string& name,
                const std::u16string& value);
  // A variable of the waiting movie, asked of its page within the command:
  // nullopt when the page waits for nothing (read it as usual), else its
  // value, if it has one.
  std::optional<std::optional<std::string>> ReadInCall(const TPageView& page, int id,
                                                       const std::u16string& name);

 private:
  void ServeLater(TPageView* page, const std::string& rest, const std::string& body);
  void RunCall(const std::shared_ptr<TCommandCall>& call);
  void FinishCall(TCommandCall& call, const std::string& more = {});

  TWiring wiring_;
  std::shared_ptr<TCommandCall> call_;
};

}  // namespace drovane
