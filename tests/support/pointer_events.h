// Pointer events delivered to a widget's window as the window system would
// deliver them, for tests that run real GTK.
#pragma once

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include "main_loop.h"

namespace drovane::testing_support {

// A pointer move, press and release at (x, y) of the widget's window.
inline void ClickAt(GtkWidget* widget, double x, double y) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  auto send = [&](GdkEventType type) {
    GdkEvent* event = gdk_event_new(type);
    if (type == GDK_MOTION_NOTIFY) {
      event->motion.window = GDK_WINDOW(g_object_ref(window));
      event->motion.send_event = TRUE;
      event->motion.time = GDK_CURRENT_TIME;
      event->motion.x = x;
      event->motion.y = y;
      event->motion.x_root = origin_x + x;
      event->motion.y_root = origin_y + y;
    } else {
      event->button.window = GDK_WINDOW(g_object_ref(window));
      event->button.send_event = TRUE;
      event->button.time = GDK_CURRENT_TIME;
      event->button.x = x;
      event->button.y = y;
      event->button.x_root = origin_x + x;
      event->button.y_root = origin_y + y;
      event->button.button = 1;
      if (type == GDK_BUTTON_RELEASE) event->button.state = GDK_BUTTON1_MASK;
    }
    gdk_event_set_device(event, pointer);
    gtk_main_do_event(event);
    gdk_event_free(event);
  };
  send(GDK_MOTION_NOTIFY);
  PumpFor(120);
  send(GDK_BUTTON_PRESS);
  PumpFor(120);
  send(GDK_BUTTON_RELEASE);
  PumpFor(120);
}

}  // namespace drovane::testing_support
