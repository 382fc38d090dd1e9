// The off-screen renderer on a real movie host for tests: a course folder of
// the test's own and report jobs written to PDF with the renderer.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "desktop/canvas/pdf_report.h"
#include "desktop/media/offscreen_media.h"
#include "media_pixels.h"
#include "report/reportprinter.h"
#include "support/temp_dir.h"

namespace drovane::testing_support {

// Runs the main loop for a while.
inline void RunMainLoopFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

// A script in the control's page; its result as text.
inline std::string PageValue(TRuffleMovieControl& control, const char* body) {
  struct TReply {
    bool Done = false;
    std::string Text;
  } reply;
  webkit_web_view_call_async_javascript_function(
      control.View(), body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<TReply*>(data);
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (value) {
          char* text = jsc_value_to_string(value);
          r->Text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        r->Done = true;
      },
      &reply);
  while (!reply.Done) g_main_context_iteration(nullptr, TRUE);
  return reply.Text;
}

// The text of the formula layer, as laid out.
inline std::string FormulaText(TRuffleMovieControl& control) {
  return PageValue(control, "return document.getElementById('drovane-formula').textContent;");
}

// The text with every occurrence of what replaced.
inline std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

class MediaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run -a";
  }

  void SetUp() override {
    TRuffleHostOptions host;
    host.RuntimeFolder = DROVANE_RUFFLE_RUNTIME_DIR;
    host.CourseFolder = course_.path();
    host.Log = [this](const std::string& line) { log_.push_back("host: " + line); };
    host.ConsoleToStdout = std::getenv("DROVANE_DEBUG") != nullptr;
    host_ = std::make_unique<TRuffleMovieHost>(host);
    TOffscreenMediaOptions media;
    media.MovieFolder = course_.path();
    media.Log = [this](const std::string& line) { log_.push_back(line); };
    renderer_ = std::make_unique<TOffscreenMediaRenderer>(*host_, media);
  }

  void TearDown() override {
    if (HasFailure())
      for (const std::string& line : log_) std::fprintf(stderr, "log: %s\n", line.c_str());
    renderer_.reset();
    host_.reset();
    RunMainLoopFor(50);
  }

  // Writes a file into the course folder and returns its path.
  std::string AddFile(const std::string& relative, const std::string& bytes) {
    WriteFile(course_ / relative, bytes);
    return course_ / relative;
  }

  // The markup printed to a letter-sized PDF with half-inch margins; its path.
  std::string Print(const std::string& markup, const std::string& name = "report.pdf") {
    const std::string pdf = out_ / name;
    TPdfReportSystem system(pdf, TPaperSize{});
    TReportPrinter printer;
    printer.SetDocumentText(markup);
    printer.SetReportSystem(&system);
    printer.SetMargins(0.5, 0.5, 0.5, 0.5);
    printer.SetMediaRenderer(renderer_.get());
    printer.Execute();
    return pdf;
  }

  bool LogHas(const std::string& text) const {
    for (const std::string& line : log_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  TempDir course_, out_;
  std::vector<std::string> log_;
  std::unique_ptr<TRuffleMovieHost> host_;
  std::unique_ptr<TOffscreenMediaRenderer> renderer_;
};

}  // namespace drovane::testing_support
