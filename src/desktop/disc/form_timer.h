// The timer of the disc player's main form on the GTK main loop: while
// enabled it fires every 100 ms; each firing reaches the form through the
// event gate, so it never lands inside a movie's command event or a nested
// wait.
#pragma once

#include <glib.h>

#include <functional>
#include <memory>

#include "app/form_host.h"

namespace drovane {

class TGtkFormTimer final : public TFormTimer {
 public:
  explicit TGtkFormTimer(int interval_ms = 100) : interval_ms_(interval_ms) {}
  ~TGtkFormTimer() override;
  TGtkFormTimer(const TGtkFormTimer&) = delete;
  TGtkFormTimer& operator=(const TGtkFormTimer&) = delete;

  void SetOnTimer(std::function<void()> on_timer) { on_timer_ = std::move(on_timer); }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return source_ != 0; }

 private:
  int interval_ms_;
  guint source_ = 0;
  std::function<void()> on_timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace drovane
