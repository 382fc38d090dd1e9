/*
 * Runs a GLib timeout whose source id doubles as the enabled state, and hands each tick to the
 * event gate.
 */
#include "desktop/disc/form_timer.h"

#include <memory>

#include "desktop/ui/event_gate.h"

namespace drovane {

TGtkFormTimer::~TGtkFormTimer() {
  *alive_ = false;
  if (source_) g_source_remove(source_);
}

void TGtkFormTimer::SetEnabled(bool enabled) {
  // Enabling a running timer again changes nothing, so its interval does not start over.
  if (enabled == (source_ != 0)) return;
  if (!enabled) {
    g_source_remove(source_);
    source_ = 0;
    return;
  }
  source_ = g_timeout_add(
      static_cast<guint>(interval_ms_),
      [](gpointer self) -> gboolean {
        auto* timer = static_cast<TGtkFormTimer*>(self);
        // A delivery may run after the timer is destroyed, so alive is tested before timer is
        // touched.
        std::weak_ptr<bool> alive = timer->alive_;
        TEventGate::Deliver([timer, alive] {
          // Fired meanwhile by a held tick: only while still enabled.
          if (alive.expired() || !*alive.lock() || !timer->Enabled() || !timer->on_timer_) return;
          timer->on_timer_();
        });
        return G_SOURCE_CONTINUE;
      },
      this);
}

}  // namespace drovane
