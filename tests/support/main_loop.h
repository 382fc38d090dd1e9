// Pumping the GLib main loop in tests that run real GTK and WebKit.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

namespace drovane::testing_support {

// Iterates the main loop until done() or the deadline; true when done().
inline bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

inline void PumpFor(int ms) {
  PumpUntil([] { return false; }, ms);
}

}  // namespace drovane::testing_support
