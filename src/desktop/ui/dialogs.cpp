#include "desktop/ui/dialogs.h"

#include <gtk/gtkunixprint.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/canvas/paper.h"
#include "desktop/ui/event_gate.h"
#include "lib/file_io.h"
#include "system/codepage/codepage.h"

namespace drovane {

// The hook sees the dialog again every 250 ms while it stays up: a file
// chooser that is still loading its folder ignores a response, so a hook
// that answers must be able to answer again.
gint RunDialog(GtkDialog* dialog, const TDialogHook& hook) {
  TEventGate::THold hold;
  struct THookCall {
    GtkDialog* dialog;
    const TDialogHook* hook;
  } call{dialog, &hook};
  const auto offer = [](gpointer data) -> gboolean {
    auto* c = static_cast<THookCall*>(data);
    (*c->hook)(c->dialog);
    return G_SOURCE_CONTINUE;
  };
  guint first = 0, again = 0;
  if (hook) {
    first = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<THookCall*>(data);
          (*c->hook)(c->dialog);
          return G_SOURCE_REMOVE;
        },
        &call);
    again = g_timeout_add(300, offer, &call);
  }
  const gint response = gtk_dialog_run(dialog);
  for (const guint source : {first, again})
    if (source && g_main_context_find_source_by_id(nullptr, source)) g_source_remove(source);
  return response;
}

namespace {

bool ConfirmReplace(GtkWindow* owner, const std::string& path, const TDialogHook& hook) {
  const TGChars name(g_path_get_basename(path.c_str()));
  GtkWidget* box =
      gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                             "A file named \"%s\" already exists. Do you want to replace it?", name.get());
  const bool yes = RunDialog(GTK_DIALOG(box), hook) == GTK_RESPONSE_YES;
  gtk_widget_destroy(box);
  return yes;
}

}  // namespace

TGtkStoreWait::~TGtkStoreWait() {
  if (dialog_) gtk_widget_destroy(dialog_);
}

bool TGtkStoreWait::Wait(std::string_view reason) {
  if (!dialog_) {
    dialog_ = gtk_message_dialog_new(owner_, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                     "Waiting to save the progress");
    gtk_window_set_title(GTK_WINDOW(dialog_), "drovane_player");
    gtk_dialog_add_button(GTK_DIALOG(dialog_), "_Stop waiting", GTK_RESPONSE_CANCEL);
    g_signal_connect(dialog_, "response", G_CALLBACK(+[](GtkDialog*, gint, gpointer self) {
                       static_cast<TGtkStoreWait*>(self)->stopped_ = true;
                     }),
                     this);
    g_signal_connect(dialog_, "delete-event", G_CALLBACK(gtk_true), nullptr);  // answered by the button
    gtk_widget_show(dialog_);
  }
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", std::string(reason).c_str());
  if (hook_) hook_(GTK_DIALOG(dialog_));
  // A second of events, the dialog's among them; the other events wait.
  TEventGate::THold hold;
  const gint64 until = g_get_monotonic_time() + G_USEC_PER_SEC;
  while (!stopped_ && g_get_monotonic_time() < until) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(10000);
  }
  return !stopped_;
}

void RunMessageBox(GtkWindow* owner, GtkMessageType type, const std::string& text, const TDialogHook& hook,
                   const std::string& title) {
  GtkWidget* box = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.empty() ? "drovane_player" : title.c_str());
  RunDialog(GTK_DIALOG(box), hook);
  gtk_widget_destroy(box);
}

TGtkErrorReport::~TGtkErrorReport() {
  *alive_ = false;
  for (const guint source : sources_)
    if (g_main_context_find_source_by_id(nullptr, source)) g_source_remove(source);
}

void TGtkErrorReport::ShowError(std::string_view message) {
  struct TPending {
    TGtkErrorReport* report;
    std::weak_ptr<bool> alive;
    std::string text;
  };
  auto* pending = new TPending{this, alive_, std::string(message)};
  sources_.push_back(g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<TPending*>(data);
        if (!p->alive.expired()) {
          TGtkErrorReport* r = p->report;
          std::erase(r->sources_, g_source_get_id(g_main_current_source()));
          // Through the gate: not while a dialog or a wait holds the events.
          TEventGate::Deliver([r, alive = p->alive, text = p->text] {
            if (!alive.expired()) RunMessageBox(r->owner_, GTK_MESSAGE_ERROR, text, r->hook_);
          });
        }
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer data) { delete static_cast<TPending*>(data); }));
}

void TGtkMessageBox::ShowMessage(std::string_view text) {
  RunMessageBox(owner_, GTK_MESSAGE_INFO, std::string(text), hook_);
}

std::vector<std::pair<std::string, std::string>> ParseDialogFilter(std::u16string_view filter) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= filter.size()) {
    std::size_t bar = filter.find(u'|', start);
    if (bar == std::u16string_view::npos) bar = filter.size();
    parts.push_back(Utf16ToUtf8(filter.substr(start, bar - start)));
    start = bar + 1;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
    if (!parts[i + 1].empty()) entries.emplace_back(parts[i], parts[i + 1]);
  return entries;
}

std::optional<std::u16string> TGtkSaveDialog::Execute(const TSaveDialogOptions& options) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save", owner_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, options.OverwritePrompt);
  gtk_window_set_resizable(GTK_WINDOW(dialog), TRUE);
  if (!options.InitialDir.empty()) {
    const std::string folder = SystemPath(options.InitialDir);
    if (FolderExists(folder)) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }
  for (const auto& [description, pattern] : ParseDialogFilter(options.Filter)) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, description.c_str());
    std::size_t start = 0;
    while (start <= pattern.size()) {  // "*.a;*.b" holds several patterns
      std::size_t semi = pattern.find(';', start);
      if (semi == std::string::npos) semi = pattern.size();
      if (semi > start) gtk_file_filter_add_pattern(filter, pattern.substr(start, semi - start).c_str());
      start = semi + 1;
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  const std::string name = Utf16ToUtf8(ExtractFileName(std::u16string_view(options.FileName)));
  if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());

  std::optional<std::u16string> chosen;
  if (RunDialog(GTK_DIALOG(dialog), hook_) == GTK_RESPONSE_ACCEPT) {
    if (const TGChars file(gtk_file_chooser_get_filename(chooser)); file) {
      const std::u16string typed = Utf8ToUtf16(file.get());
      chosen = AddDefaultExtension(typed, options.DefaultExt);
      // The dialog asked about the name as typed; the extension added makes another name.
      if (options.OverwritePrompt && *chosen != typed &&
          g_file_test(Utf16ToUtf8(*chosen).c_str(), G_FILE_TEST_EXISTS) &&
          !ConfirmReplace(GTK_WINDOW(dialog), Utf16ToUtf8(*chosen), hook_))
        chosen.reset();
    }
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

namespace {

// Where the learner's last print settings (printer, file name, paper,
// orientation) are kept from one run to the next, as GTK applications keep
// theirs: $XDG_CONFIG_HOME/drovane_player/print-settings.ini.
std::string PrintSettingsFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const std::string folder = config && *config ? config : std::string(home ? home : "") + "/.config";
  return folder + "/drovane_player/print-settings.ini";
}

void LoadPrintSettings(TPrinterChoice& choice) {
  const TGKeyFileRef file(g_key_file_new());
  if (g_key_file_load_from_file(file.get(), PrintSettingsFile().c_str(), G_KEY_FILE_NONE, nullptr)) {
    const TGObjectRef<GtkPrintSettings> settings(
        gtk_print_settings_new_from_key_file(file.get(), nullptr, nullptr));
    const TGObjectRef<GtkPageSetup> setup(gtk_page_setup_new_from_key_file(file.get(), nullptr, nullptr));
    choice.Set(nullptr, settings.get(), setup.get());
  }
}

void SavePrintSettings(const TPrinterChoice& choice) {
  if (!choice.Settings || !choice.PageSetup) return;
  const TGKeyFileRef file(g_key_file_new());
  gtk_print_settings_to_key_file(choice.Settings.get(), file.get(), nullptr);
  gtk_page_setup_to_key_file(choice.PageSetup.get(), file.get(), nullptr);
  const std::string path = PrintSettingsFile();
  g_mkdir_with_parents(path.substr(0, path.rfind('/')).c_str(), 0700);
  // A failure only loses the settings for the next run.
  g_key_file_save_to_file(file.get(), path.c_str(), nullptr);
}

// The names of the printers the print system lists, and whether each is
// virtual ("Print to File"); what was listed within a second when the
// listing takes longer (a print server that does not answer).
std::vector<std::pair<std::string, bool>> ListPrinters() {
  struct TListing {
    std::vector<std::pair<std::string, bool>> Printers;
    bool Done = false;
  };
  const auto listing = std::make_shared<TListing>();
  gtk_enumerate_printers(
      [](GtkPrinter* printer, gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<TListing>*>(data))
            ->Printers.emplace_back(gtk_printer_get_name(printer), gtk_printer_is_virtual(printer));
        return FALSE;
      },
      new std::shared_ptr<TListing>(listing),
      [](gpointer data) {
        auto* holder = static_cast<std::shared_ptr<TListing>*>(data);
        (*holder)->Done = true;
        delete holder;
      },
      FALSE);
  TEventGate::WaitUntil([&] { return listing->Done; }, 1000);
  return listing->Printers;
}

}  // namespace

void TPrinterChoice::Set(GtkPrinter* printer, GtkPrintSettings* settings, GtkPageSetup* page_setup) {
  // Each new object is referenced before the old one goes: it may be the old one.
  Printer = RetainGObject(printer);
  Settings = RetainGObject(settings);
  PageSetup = RetainGObject(page_setup);
}

TGtkPrintDialog::~TGtkPrintDialog() {
  if (gives_paper_) SetPrinterPaperProvider({});
}

bool TGtkPrintDialog::Execute() {
  if (!choice_.Settings) LoadPrintSettings(choice_);
  // The learner's last printer, when it is still there; else "Print to
  // File" when it is the only printer (no print service), where the
  // dialog would select none and its Print button would stay grey.
  const TGObjectRef<GtkPrintSettings> settings(
      choice_.Settings ? gtk_print_settings_copy(choice_.Settings.get()) : gtk_print_settings_new());
  const char* last = gtk_print_settings_get_printer(settings.get());
  const auto printers = ListPrinters();
  const bool there =
      last && std::any_of(printers.begin(), printers.end(), [&](const auto& p) { return p.first == last; });
  if (!there && printers.size() == 1 && printers[0].second)
    gtk_print_settings_set_printer(settings.get(), printers[0].first.c_str());
  GtkWidget* dialog = gtk_print_unix_dialog_new("Print", owner_);
  GtkPrintUnixDialog* print = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_settings(print, settings.get());
  if (choice_.PageSetup) gtk_print_unix_dialog_set_page_setup(print, choice_.PageSetup.get());
  gtk_print_unix_dialog_set_embed_page_setup(print, TRUE);  // paper and orientation are chosen here
  gtk_print_unix_dialog_set_manual_capabilities(
      print, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE));
  GtkPrinter* printer = nullptr;
  const bool ok = RunDialog(GTK_DIALOG(dialog), hook_) == GTK_RESPONSE_OK &&
                  (printer = gtk_print_unix_dialog_get_selected_printer(print)) != nullptr;
  if (ok) {
    const TGObjectRef<GtkPrintSettings> chosen(gtk_print_unix_dialog_get_settings(print));  // a new reference
    gtk_print_settings_set_printer(chosen.get(), gtk_printer_get_name(printer));
    choice_.Set(printer, chosen.get(), gtk_print_unix_dialog_get_page_setup(print));
    SavePrintSettings(choice_);
    // The report is laid out on the chosen printer's paper.
    TPrinterChoice* choice = &choice_;
    gives_paper_ = true;
    SetPrinterPaperProvider([choice]() -> std::optional<TPaperSize> {
      if (!choice->PageSetup) return std::nullopt;
      return TPaperSize{gtk_page_setup_get_paper_width(choice->PageSetup.get(), GTK_UNIT_INCH),
                        gtk_page_setup_get_paper_height(choice->PageSetup.get(), GTK_UNIT_INCH)};
    });
  }
  gtk_widget_destroy(dialog);
  return ok;
}

}  // namespace drovane
