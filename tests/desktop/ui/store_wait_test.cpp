// The dialog of the wait at the player's end for a busy store: it says why
// the player waits, keeps waiting a second at a time until the learner
// presses "Stop waiting", and the events go on meanwhile.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "desktop/ui/dialogs.h"

namespace drovane {
namespace {

std::string SecondaryText(GtkDialog* dialog) {
  gchar* text = nullptr;
  g_object_get(dialog, "secondary-text", &text, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

TEST(StoreWaitDialogTest, SaysWhyAndWaitsUntilTheLearnerStops) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run -a";
  TGtkStoreWait wait(nullptr);
  int calls = 0;
  std::string shown;
  bool stop_pressed = false;
  wait.SetHook([&](GtkDialog* dialog) {
    ++calls;
    shown = SecondaryText(dialog);
    GtkWidget* stop = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_CANCEL);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(stop))), "_Stop waiting");
    if (calls == 3) {
      // Pressed from the events that run during the wait, as a click would be.
      g_idle_add(
          [](gpointer button) -> gboolean {
            gtk_button_clicked(GTK_BUTTON(button));
            return G_SOURCE_REMOVE;
          },
          stop);
      stop_pressed = true;
    }
  });
  bool ticked = false;
  g_timeout_add(
      100, [](gpointer flag) -> gboolean { return !(*static_cast<bool*>(flag) = true); }, &ticked);
  EXPECT_TRUE(wait.Wait("the store is busy (1)"));
  EXPECT_EQ(shown, "the store is busy (1)");
  EXPECT_TRUE(ticked);  // the events run while it waits
  EXPECT_TRUE(wait.Wait("the store is busy (2)"));
  EXPECT_EQ(shown, "the store is busy (2)");
  EXPECT_FALSE(wait.Wait("the store is busy (3)"));
  EXPECT_TRUE(stop_pressed);
  EXPECT_FALSE(wait.Wait("again"));  // stopped for good
}

}  // namespace
}  // namespace drovane
