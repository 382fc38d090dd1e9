// Pumping the GLib main loop in the desktop benchmarks: the loop blocks
// between events and a short timer wakes it, so that a wait ends within a
// few milliseconds of what it waits for.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace drovane::bench {

// Iterates the main loop until done() or the deadline; true when done().
inline bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 30000, guint wake_ms = 5) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const guint tick = g_timeout_add(
      wake_ms, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

inline void Settle(int ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace drovane::bench
