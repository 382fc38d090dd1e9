#include "desktop/ui/event_gate.h"

#include <glib.h>

#include <deque>
#include <utility>

namespace drovane {

namespace {

struct TGateState {
  int holds = 0;
  std::deque<std::function<void()>> held;
  guint drain_source = 0;
};

TGateState& State() {
  static TGateState state;
  return state;
}

void ScheduleDrain();

gboolean Drain(gpointer) {
  TGateState& s = State();
  s.drain_source = 0;
  // In order, re-checking the gate before each: an event may open a wait.
  while (s.holds == 0 && !s.held.empty()) {
    auto event = std::move(s.held.front());
    s.held.pop_front();
    event();
  }
  return G_SOURCE_REMOVE;
}

void ScheduleDrain() {
  TGateState& s = State();
  if (s.drain_source == 0 && s.holds == 0 && !s.held.empty()) s.drain_source = g_idle_add(Drain, nullptr);
}

}  // namespace

void TEventGate::Deliver(std::function<void()> event) {
  TGateState& s = State();
  if (s.holds == 0 && s.held.empty()) {
    event();
    return;
  }
  s.held.push_back(std::move(event));
  ScheduleDrain();
}

TEventGate::THold::THold() {
  TGateState& s = State();
  ++s.holds;
  if (s.drain_source != 0) {
    g_source_remove(s.drain_source);
    s.drain_source = 0;
  }
}

TEventGate::THold::~THold() {
  --State().holds;
  ScheduleDrain();
}

bool TEventGate::WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  THold hold;
  bool timed_out = false;
  const guint timer = g_timeout_add(
      static_cast<guint>(timeout_ms > 0 ? timeout_ms : 0),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  return done();
}

}  // namespace drovane
