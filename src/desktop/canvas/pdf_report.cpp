/*
 * Runs a report job into a temporary file and renames it over the target as the last step. Execute
 * draws through a canvas and a sink onto one cairo context, closes the surface to get the final
 * status, and only then renames. Each earlier exit is an exception, on which the destructors close
 * the surface and remove the temporary file.
 */
#include "desktop/canvas/pdf_report.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/errors.h"
#include "desktop/canvas/cairo_canvas.h"

namespace drovane {
namespace {

// Every page on the one context of the PDF surface.
class TPdfPageSink : public TCairoPageSink {
 public:
  explicit TPdfPageSink(cairo_t* cr) : cr_(cr) {}
  cairo_t* BeginPage() override { return cr_; }
  void EndPage() override { cairo_show_page(cr_); }

 private:
  cairo_t* cr_;
};

// A new, empty file beside the target, created with the usual permissions
// (0666 less the umask); removed again unless released.
class TTempFile {
 public:
  explicit TTempFile(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
      // For target "out/a.pdf" and process 42 the first candidate is "out/.a.pdf.42-0.tmp";
      // sharing the target's folder lets rename replace the target without copying between file
      // systems.
      const std::string candidate =
          folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
      // O_EXCL makes a name already taken fail with EEXIST instead of opening that file, and the
      // loop then tries the next number.
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::close(fd);
        path_ = candidate;
        return;
      }
      if (errno != EEXIST) break;
    }
    throw EInOutError("Cannot create a file beside " + target + ": " + std::strerror(errno));
  }
  ~TTempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  const std::string& Path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  std::string path_;
};

struct TSurfaceAndContext {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  ~TSurfaceAndContext() { Close(); }
  // Finishes the file; the surface's status tells whether it was written.
  cairo_status_t Close() {
    if (cr) cairo_destroy(cr), cr = nullptr;
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    if (surface) {
      // Finishing writes out the rest of the PDF, so the status has to be read after this call and
      // before the reference is given up.
      cairo_surface_finish(surface);
      status = cairo_surface_status(surface);
      cairo_surface_destroy(surface);
      surface = nullptr;
    }
    // A second call finds both pointers null and returns success, which lets the destructor follow
    // an explicit Close.
    return status;
  }
};

}  // namespace

void TPdfReportSystem::Execute() {
  // Declared before pdf, so it is destroyed after it: on an exception the surface is closed first
  // and the file unlinked afterwards.
  TTempFile temp(path_);
  TSurfaceAndContext pdf;
  pdf.surface = cairo_pdf_surface_create(temp.Path().c_str(), paper_.Width * 72.0, paper_.Height * 72.0);
  if (cairo_surface_status(pdf.surface) != CAIRO_STATUS_SUCCESS)
    throw EInOutError("Cannot write " + path_ + ": " +
                      cairo_status_to_string(cairo_surface_status(pdf.surface)));
  cairo_pdf_surface_set_metadata(pdf.surface, CAIRO_PDF_METADATA_CREATOR, "drovane_player");
  pdf.cr = cairo_create(pdf.surface);
  {
    // The sink and canvas only borrow the context, so this block ends them before Close destroys
    // it.
    TPdfPageSink sink(pdf.cr);
    TCairoCanvas canvas(paper_, sink);
    canvas.BeginJob();
    if (OnPrint) OnPrint(canvas);
    canvas.EndJob();
  }
  // Read before Close destroys the context; a drawing error takes precedence over the surface's
  // status.
  const cairo_status_t drawn = cairo_status(pdf.cr);
  const cairo_status_t written = pdf.Close();
  const cairo_status_t status = drawn != CAIRO_STATUS_SUCCESS ? drawn : written;
  if (status != CAIRO_STATUS_SUCCESS)
    throw EInOutError("Cannot write " + path_ + ": " + cairo_status_to_string(status));
  if (std::rename(temp.Path().c_str(), path_.c_str()) != 0)
    throw EInOutError("Cannot write " + path_ + ": " + std::strerror(errno));
  temp.Release();
}

}  // namespace drovane
