#include "desktop/ui/print_job.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "desktop/canvas/cairo_canvas.h"
#include "desktop/canvas/page_recorder.h"
#include "desktop/canvas/paper.h"
#include "desktop/glib/glib_owners.h"
#include "desktop/ui/event_gate.h"

namespace drovane {
namespace {

// The recorded pages to print, in order: the page ranges, reversed order,
// copies and collation that the print system left to the program.
std::vector<int> PagesToPrint(GtkPrintJob* job, int page_count) {
  std::vector<int> pages;
  if (gtk_print_job_get_pages(job) == GTK_PRINT_PAGES_RANGES) {
    gint count = 0;
    const GtkPageRange* ranges = gtk_print_job_get_page_ranges(job, &count);
    for (gint r = 0; r < count; ++r)
      for (int page = std::max(ranges[r].start, 0); page <= std::min(ranges[r].end, page_count - 1); ++page)
        pages.push_back(page);
  } else {
    for (int page = 0; page < page_count; ++page) pages.push_back(page);
  }
  if (gtk_print_job_get_reverse(job)) std::reverse(pages.begin(), pages.end());
  const int copies = std::max(gtk_print_job_get_num_copies(job), 1);
  std::vector<int> out;
  if (gtk_print_job_get_collate(job)) {
    for (int c = 0; c < copies; ++c) out.insert(out.end(), pages.begin(), pages.end());
  } else {
    for (const int page : pages) out.insert(out.end(), static_cast<std::size_t>(copies), page);
  }
  return out;
}

// Paints the recorded page onto the job's surface. A PDF page takes the
// oriented paper size, unless the print system asks the program to turn the
// pages itself; a PostScript page always has the upright paper size and is
// turned, with the orientation noted for the print system.
void PaintJobPage(cairo_surface_t* surface, GtkPrintJob* job, GtkPageSetup* setup,
                  const TCairoPageRecorder& pages, int page) {
  GtkPaperSize* paper = gtk_page_setup_get_paper_size(setup);
  const double upright_w = gtk_paper_size_get_width(paper, GTK_UNIT_POINTS);
  const double upright_h = gtk_paper_size_get_height(paper, GTK_UNIT_POINTS);
  const GtkPageOrientation orientation = gtk_page_setup_get_orientation(setup);
  const bool landscape =
      orientation == GTK_PAGE_ORIENTATION_LANDSCAPE || orientation == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE;
  bool turn = gtk_print_job_get_rotate(job);
  switch (cairo_surface_get_type(surface)) {
    case CAIRO_SURFACE_TYPE_PDF:
      if (turn)
        cairo_pdf_surface_set_size(surface, upright_w, upright_h);
      else
        cairo_pdf_surface_set_size(surface, gtk_page_setup_get_paper_width(setup, GTK_UNIT_POINTS),
                                   gtk_page_setup_get_paper_height(setup, GTK_UNIT_POINTS));
      break;
    case CAIRO_SURFACE_TYPE_PS:
      turn = true;
      cairo_ps_surface_set_size(surface, upright_w, upright_h);
      cairo_ps_surface_dsc_begin_page_setup(surface);
      cairo_ps_surface_dsc_comment(
          surface, landscape ? "%%PageOrientation: Landscape" : "%%PageOrientation: Portrait");
      break;
    default:
      break;
  }
  cairo_t* cr = cairo_create(surface);
  if (turn) {
    switch (orientation) {
      case GTK_PAGE_ORIENTATION_LANDSCAPE:  // the page's left edge along the paper's bottom
        cairo_translate(cr, 0, upright_h);
        cairo_rotate(cr, -G_PI / 2);
        break;
      case GTK_PAGE_ORIENTATION_REVERSE_PORTRAIT:
        cairo_translate(cr, upright_w, upright_h);
        cairo_rotate(cr, G_PI);
        break;
      case GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE:
        cairo_translate(cr, upright_w, 0);
        cairo_rotate(cr, G_PI / 2);
        break;
      case GTK_PAGE_ORIENTATION_PORTRAIT:
        break;
    }
  }
  pages.PaintPage(page, cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
}

// What the print system said about a job sent; shared with its callback,
// which may come after the program stopped waiting.
struct TSendResult {
  bool Done = false;
  std::string Error;
};

}  // namespace

void TGtkPrintReportSystem::Execute() {
  if (!choice_.Printer || !choice_.Settings || !choice_.PageSetup)
    throw EInOutError("Cannot print: no printer was chosen");
  GtkPageSetup* setup = choice_.PageSetup.get();
  // The layout's page is the chosen paper as it lies: landscape is wider than high.
  const TPaperSize paper{gtk_page_setup_get_paper_width(setup, GTK_UNIT_INCH),
                         gtk_page_setup_get_paper_height(setup, GTK_UNIT_INCH)};
  TCairoPageRecorder pages(paper);
  {
    TCairoCanvas canvas(paper, pages);
    canvas.BeginJob();
    if (OnPrint) OnPrint(canvas);
    canvas.EndJob();
  }

  const TGObjectRef<GtkPrintJob> job(
      gtk_print_job_new("DVP", choice_.Printer.get(), choice_.Settings.get(), setup));
  GError* raw = nullptr;
  cairo_surface_t* surface = gtk_print_job_get_surface(job.get(), &raw);  // owned by the job
  const TGErrorRef error(raw);
  if (!surface)
    throw EInOutError("Cannot print: " + std::string(error ? error->message : "the printer has no output"));
  for (const int page : PagesToPrint(job.get(), pages.PageCount()))
    PaintJobPage(surface, job.get(), setup, pages, page);
  cairo_surface_finish(surface);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
    throw EInOutError(std::string("Cannot print: ") + cairo_status_to_string(cairo_surface_status(surface)));

  auto result = std::make_shared<TSendResult>();
  gtk_print_job_send(
      job.get(),
      [](GtkPrintJob*, gpointer data, const GError* failure) {
        TSendResult& r = **static_cast<std::shared_ptr<TSendResult>*>(data);
        if (failure) r.Error = failure->message ? failure->message : "the job failed";
        r.Done = true;
      },
      new std::shared_ptr<TSendResult>(result),
      [](gpointer data) { delete static_cast<std::shared_ptr<TSendResult>*>(data); });
  // The print system keeps its own reference to the job while it sends it.
  if (!TEventGate::WaitUntil([&] { return result->Done; }, send_timeout_ms_))
    throw EInOutError(
        "Cannot print: the printer \"" + std::string(gtk_printer_get_name(choice_.Printer.get())) +
        "\" did not accept the job within " + std::to_string(send_timeout_ms_ / 1000) + " seconds");
  if (!result->Error.empty()) throw EInOutError("Cannot print: " + result->Error);
}

}  // namespace drovane
