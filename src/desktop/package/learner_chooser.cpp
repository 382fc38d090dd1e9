/*
 * Builds a modal GTK dialog that asks for a learner's name, runs it, and returns the name or
 * nullopt. The entry is the single source of the result: selecting a list row only copies its text
 * there, and the entry's change handler decides whether Start can be pressed. The handlers share
 * one struct on the caller's stack, so the dialog is destroyed before the function returns. The
 * same trimming serves both the Start button and the final answer, so the two agree on what counts
 * as empty.
 */
#include "desktop/package/learner_chooser.h"

#include "desktop/glib/glib_owners.h"
#include "system/codepage/codepage.h"

namespace drovane {

namespace {

// Strips spaces and tabs only, and takes null as empty. Blank text returns early, since substr
// would throw with npos as its start. For " \tAnn " first is 2 and the last kept index is 4, so
// substr(2, 3) gives "Ann".
std::u16string Trimmed(const char* text) {
  std::string s = text ? text : "";
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  s = s.substr(first, s.find_last_not_of(" \t") - first + 1);
  return Utf8ToUtf16(s);
}

struct TChooser {
  GtkWidget* Dialog = nullptr;
  GtkWidget* List = nullptr;
  GtkWidget* Entry = nullptr;
  GtkWidget* Start = nullptr;
};

}  // namespace

std::optional<std::u16string> RunLearnerChooser(GtkWindow* owner, const std::u16string& package_title,
                                                const std::vector<std::u16string>& learners,
                                                const std::u16string& preselect, const TDialogHook& hook) {
  TChooser c;
  c.Dialog = gtk_dialog_new_with_buttons("Choose the learner", owner, GTK_DIALOG_MODAL, "_Cancel",
                                         GTK_RESPONSE_CANCEL, "_Start", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_default_size(GTK_WINDOW(c.Dialog), 420, 360);
  gtk_dialog_set_default_response(GTK_DIALOG(c.Dialog), GTK_RESPONSE_ACCEPT);
  c.Start = gtk_dialog_get_widget_for_response(GTK_DIALOG(c.Dialog), GTK_RESPONSE_ACCEPT);
  GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(c.Dialog));
  gtk_container_set_border_width(GTK_CONTAINER(area), 10);
  gtk_box_set_spacing(GTK_BOX(area), 6);

  GtkWidget* heading = gtk_label_new(nullptr);
  // The title is escaped because it goes into markup: a bare "&" or "<" in it would make the
  // label's markup invalid.
  const TGChars markup(g_markup_printf_escaped("<b>%s</b>", Utf16ToUtf8(package_title).c_str()));
  gtk_label_set_markup(GTK_LABEL(heading), markup.get());
  gtk_label_set_xalign(GTK_LABEL(heading), 0);
  gtk_label_set_line_wrap(GTK_LABEL(heading), TRUE);
  gtk_box_pack_start(GTK_BOX(area), heading, FALSE, FALSE, 0);

  GtkWidget* known = gtk_label_new_with_mnemonic(learners.empty() ? "No learner yet." : "_Learners:");
  gtk_label_set_xalign(GTK_LABEL(known), 0);
  gtk_box_pack_start(GTK_BOX(area), known, FALSE, FALSE, 0);
  c.List = gtk_list_box_new();
  // With this off, one click only selects a row and fills the entry; a double click activates it
  // and accepts the dialog.
  gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(c.List), FALSE);
  GtkListBoxRow* chosen = nullptr;
  for (const std::u16string& learner : learners) {
    GtkWidget* label = gtk_label_new(Utf16ToUtf8(learner).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    g_object_set(label, "margin", 4, nullptr);
    gtk_list_box_insert(GTK_LIST_BOX(c.List), label, -1);
    // The list box wraps each label in a row of its own, so the label's parent is the row to
    // select. If a name occurs twice, the last one wins.
    if (learner == preselect) chosen = GTK_LIST_BOX_ROW(gtk_widget_get_parent(label));
  }
  gtk_label_set_mnemonic_widget(GTK_LABEL(known), c.List);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroller), c.List);
  gtk_widget_set_vexpand(scroller, TRUE);
  gtk_box_pack_start(GTK_BOX(area), scroller, TRUE, TRUE, 0);
  // Keeps the later gtk_widget_show_all from showing an empty list frame.
  if (learners.empty()) gtk_widget_set_no_show_all(scroller, TRUE);

  GtkWidget* name_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* prompt = gtk_label_new_with_mnemonic("_Name:");
  c.Entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(c.Entry), "a new learner's name, or one of the list");
  gtk_entry_set_activates_default(GTK_ENTRY(c.Entry), TRUE);
  gtk_label_set_mnemonic_widget(GTK_LABEL(prompt), c.Entry);
  gtk_box_pack_start(GTK_BOX(name_row), prompt, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(name_row), c.Entry, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(area), name_row, FALSE, FALSE, 0);

  // A row chosen in the list is the name; Start needs a name.
  g_signal_connect(c.List, "row-selected",
                   G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* selected, gpointer data) {
                     auto* chooser = static_cast<TChooser*>(data);
                     // A cleared selection arrives as a null row; the entry then keeps its text.
                     if (!selected) return;
                     GtkWidget* label = gtk_bin_get_child(GTK_BIN(selected));
                     gtk_entry_set_text(GTK_ENTRY(chooser->Entry), gtk_label_get_text(GTK_LABEL(label)));
                   }),
                   &c);
  g_signal_connect(c.List, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow*, gpointer data) {
                     gtk_dialog_response(GTK_DIALOG(static_cast<TChooser*>(data)->Dialog),
                                         GTK_RESPONSE_ACCEPT);
                   }),
                   &c);
  g_signal_connect(c.Entry, "changed", G_CALLBACK(+[](GtkEditable* entry, gpointer data) {
                     auto* chooser = static_cast<TChooser*>(data);
                     gtk_widget_set_sensitive(chooser->Start,
                                              !Trimmed(gtk_entry_get_text(GTK_ENTRY(entry))).empty());
                   }),
                   &c);
  // Disabled before the preselection: selecting a row fills the entry, whose "changed" handler
  // enables Start again. Both handlers must be connected by then.
  gtk_widget_set_sensitive(c.Start, FALSE);
  if (chosen) gtk_list_box_select_row(GTK_LIST_BOX(c.List), chosen);
  gtk_widget_show_all(c.Dialog);
  gtk_widget_grab_focus(c.Entry);
  // The whole name is selected, so typing replaces a preselected one.
  gtk_editable_select_region(GTK_EDITABLE(c.Entry), 0, -1);

  std::optional<std::u16string> name;
  for (;;) {
    const gint response = RunDialog(GTK_DIALOG(c.Dialog), hook);
    // Any other response, such as Cancel or closing the window, leaves name as nullopt.
    if (response != GTK_RESPONSE_ACCEPT) break;
    const std::u16string typed = Trimmed(gtk_entry_get_text(GTK_ENTRY(c.Entry)));
    if (typed.empty()) continue;  // Enter on an empty name: the dialog stays
    name = typed;
    break;
  }
  gtk_widget_destroy(c.Dialog);
  return name;
}

}  // namespace drovane
