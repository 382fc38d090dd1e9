// The desktop player on a course folder for tests: the real window, Ruffle
// host, timer and dialogs; clicks at stage positions of the shown movie,
// delivered to the web view as the window system would deliver them; window
// screenshots.
#pragma once

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "lib/file_io.h"
#include "programs/drovane_player/disc_player.h"
#include "support/main_loop.h"
#include "support/pointer_events.h"
#include "support/temp_dir.h"

namespace drovane::testing_support {

// Where a stage point of an 800 by 600 movie lands in the view.
struct TStageMapping {
  double Scale = 1, OffsetX = 0, OffsetY = 0;
  static TStageMapping For(GtkWidget* view, bool show_all, int stage_w = 800, int stage_h = 600) {
    const double w = gtk_widget_get_allocated_width(view), h = gtk_widget_get_allocated_height(view);
    TStageMapping m;
    m.Scale = show_all ? std::min(w / stage_w, h / stage_h) : 1.0;
    m.OffsetX = (w - stage_w * m.Scale) / 2;
    m.OffsetY = (h - stage_h * m.Scale) / 2;
    return m;
  }
  double X(double stage_x) const { return OffsetX + stage_x * Scale; }
  double Y(double stage_y) const { return OffsetY + stage_y * Scale; }
};

// The window as it shows now, as 0xRRGGBB pixels; saved as PNG when path is given.
struct TScreenshot {
  int Width = 0, Height = 0;
  GdkPixbuf* Pixbuf = nullptr;
  explicit TScreenshot(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    Width = gdk_window_get_width(window);
    Height = gdk_window_get_height(window);
    Pixbuf = gdk_pixbuf_get_from_window(window, 0, 0, Width, Height);
  }
  ~TScreenshot() {
    if (Pixbuf) g_object_unref(Pixbuf);
  }
  TScreenshot(const TScreenshot&) = delete;
  TScreenshot& operator=(const TScreenshot&) = delete;
  unsigned At(int x, int y) const {
    const guchar* p = gdk_pixbuf_get_pixels(Pixbuf) + y * gdk_pixbuf_get_rowstride(Pixbuf) +
                      x * gdk_pixbuf_get_n_channels(Pixbuf);
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
  }
  void Save(const std::string& path) const { gdk_pixbuf_save(Pixbuf, path.c_str(), "png", nullptr, nullptr); }
};

// Colours equal within a few steps per channel (scaling smooths edges).
inline bool Near(unsigned a, unsigned b, int tolerance = 12) {
  for (int shift : {16, 8, 0}) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

class DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run -a";
  }

  // The learner's documents folder, the stores and the temporary folder are the test's own.
  void SetUp() override {
    home_ = std::make_unique<ScopedEnv>("HOME", home_dir_.path().c_str());
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", (home_dir_ / ".config").c_str());
    registry_ = std::make_unique<ScopedEnv>("DROVANE_REGISTRY_USER", (home_dir_ / "registry.sqlite").c_str());
    machine_registry_ = std::make_unique<ScopedEnv>("DROVANE_REGISTRY_MACHINE",
                                                    (home_dir_ / "machine-registry.sqlite").c_str());
    temp_ = std::make_unique<ScopedEnv>("TEMP", temp_dir_.path().c_str());
  }

  void TearDown() override {
    if (player_ && HasFailure())
      std::fprintf(stderr, "debug log:\n%s\n", player_->Window().LogText().c_str());
    player_.reset();
    PumpFor(50);
  }

  // A test's own settings of the player.
  virtual void CustomiseOptions(TDesktopDiscOptions&) {}

  void Start(const std::string& course_folder) {
    TDesktopDiscOptions options;
    options.ProgramFolder = course_folder;
    options.RuntimeFolder = DROVANE_RUFFLE_RUNTIME_DIR;
    options.Debug = std::getenv("DROVANE_DEBUG") != nullptr;
    CustomiseOptions(options);
    player_ = std::make_unique<TDesktopDiscPlayer>(options);
    player_->Start();
  }

  GtkWidget* View() { return GTK_WIDGET(player_->Movies().MovieView()); }
  TFormDVP& Form() { return player_->Form(); }
  bool LogHas(const std::string& text) { return player_->Window().LogText().find(text) != std::string::npos; }

  TempDir home_dir_, temp_dir_;
  std::unique_ptr<ScopedEnv> home_, config_, registry_, machine_registry_, temp_;
  std::unique_ptr<TDesktopDiscPlayer> player_;
};

}  // namespace drovane::testing_support
