// The message boxes and dialogs of both players on GTK 3 (the disc player's
// form's, and those of the package window). Every one is modal on its window
// and holds the program's other events while it is open. The application's
// error report is never shown inside a movie's command event: it waits for
// the main loop.
#pragma once

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/form_host.h"
#include "desktop/glib/glib_owners.h"

namespace drovane {

// Called with each dialog once it is shown; tests answer dialogs through it.
using TDialogHook = std::function<void(GtkDialog*)>;

class TGtkErrorReport final : public TErrorReport {
 public:
  explicit TGtkErrorReport(GtkWindow* owner) : owner_(owner) {}
  ~TGtkErrorReport() override;
  // Shows the box from the main loop once the running event has returned.
  void ShowError(std::string_view message) override;
  void SetHook(TDialogHook hook) { hook_ = std::move(hook); }

 private:
  GtkWindow* owner_;
  TDialogHook hook_;
  std::vector<guint> sources_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TGtkMessageBox final : public TMessageBox {
 public:
  explicit TGtkMessageBox(GtkWindow* owner) : owner_(owner) {}
  void ShowMessage(std::string_view text) override;
  void SetHook(TDialogHook hook) { hook_ = std::move(hook); }

 private:
  GtkWindow* owner_;
  TDialogHook hook_;
};

// The wait at the player's end for a busy store: a dialog that says why the
// player waits, with a "Stop waiting" button; each Wait runs the events for
// a second. The hook sees the dialog at each Wait.
class TGtkStoreWait final : public TStoreWait {
 public:
  explicit TGtkStoreWait(GtkWindow* owner) : owner_(owner) {}
  ~TGtkStoreWait() override;
  TGtkStoreWait(const TGtkStoreWait&) = delete;
  TGtkStoreWait& operator=(const TGtkStoreWait&) = delete;
  bool Wait(std::string_view reason) override;
  void SetHook(TDialogHook hook) { hook_ = std::move(hook); }

 private:
  GtkWindow* owner_;
  TDialogHook hook_;
  GtkWidget* dialog_ = nullptr;
  bool stopped_ = false;
};

// Runs a dialog modally, holding the program's other events; the hook sees
// it once it is up, and again while it stays up. The dialog's response.
gint RunDialog(GtkDialog* dialog, const TDialogHook& hook);

// A modal message box with an OK button (UTF-8 text), titled with the
// product's name unless a title (a package's) is given.
void RunMessageBox(GtkWindow* owner, GtkMessageType type, const std::string& text, const TDialogHook& hook,
                   const std::string& title = "drovane_player");

// The save dialog: initial folder, filter ("description|pattern" pairs),
// proposed name, overwrite confirmation; the default extension is added to a
// name typed without one.
class TGtkSaveDialog final : public TSaveDialog {
 public:
  explicit TGtkSaveDialog(GtkWindow* owner) : owner_(owner) {}
  std::optional<std::u16string> Execute(const TSaveDialogOptions& options) override;
  void SetHook(TDialogHook hook) { hook_ = std::move(hook); }

 private:
  GtkWindow* owner_;
  TDialogHook hook_;
};

// The printer chosen in the print dialog, with its settings and paper, as
// the dialog's own objects; the next printer job uses them as they are.
struct TPrinterChoice {
  TGObjectRef<GtkPrinter> Printer;
  TGObjectRef<GtkPrintSettings> Settings;
  TGObjectRef<GtkPageSetup> PageSetup;
  // Takes references of its own to the objects given (any may be null).
  void Set(GtkPrinter* printer, GtkPrintSettings* settings, GtkPageSetup* page_setup);
};

class TGtkPrintDialog final : public TPrintDialog {
 public:
  TGtkPrintDialog(GtkWindow* owner, TPrinterChoice& choice) : owner_(owner), choice_(choice) {}
  ~TGtkPrintDialog() override;
  TGtkPrintDialog(const TGtkPrintDialog&) = delete;
  TGtkPrintDialog& operator=(const TGtkPrintDialog&) = delete;
  // True when confirmed with a printer; its choice then holds it.
  bool Execute() override;
  void SetHook(TDialogHook hook) { hook_ = std::move(hook); }

 private:
  GtkWindow* owner_;
  TPrinterChoice& choice_;
  TDialogHook hook_;
  bool gives_paper_ = false;  // the layout's paper comes from choice_
};

// The filter entries of a "description|pattern|description|pattern" text.
std::vector<std::pair<std::string, std::string>> ParseDialogFilter(std::u16string_view filter);

}  // namespace drovane
