// How the events of both players (movie commands, the timer, the package
// window's actions, deferred error reports) reach them one at a time on the
// user-interface thread, and never inside a nested main loop: while the host
// waits for a web view's answer or a modal dialog is open, events are held
// and delivered, in order, afterwards.
#pragma once

#include <functional>

namespace drovane {

class TEventGate {
 public:
  // Runs the event now, unless events are held or others wait before it: then
  // it runs from the main loop once the gate opens, after those.
  static void Deliver(std::function<void()> event);

  // Iterates the main loop until done() holds or timeout_ms have passed,
  // holding events meanwhile. True when done() held.
  static bool WaitUntil(const std::function<bool()>& done, int timeout_ms);

  // Holds events for the life of the object (a modal dialog's nested loop).
  class THold {
   public:
    THold();
    ~THold();
    THold(const THold&) = delete;
    THold& operator=(const THold&) = delete;
  };
};

}  // namespace drovane
