// The Linux backend of ui.h: a GTK 3 window and file chooser, the controlling
// terminal as the console keyboard (tty_posix.cpp), and one GLib main loop
// waiting on both. It asks GDK for X11 first: only there does it set the 1:1
// scale and catch a lost display (Xlib's I/O error handler), which jumps back
// out of the toolkit to the function of ui.h that was running.
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>

#include "rt/rt.h"
#include "rt/texts.h"
#include "ui/shown_area.h"
#include "ui/tty_posix.h"
#include "ui/ui.h"

namespace {

// GTK's patterns are case-sensitive; BMP files come as .bmp, .BMP, .Bmp...
constexpr char filter_pattern[] = "*.[bB][mM][pP]";

// The event loop's sources and what ended it.
struct key_watch {
  guint wake;    // continued after a stop
  guint source;  // the terminal's watch, while the keys are ours
  guint timer;   // in the background: a look now and then
  bool key;      // a key ended the run
  bool gone;     // the terminal hung up
};

// Everything the backend keeps between calls, in one place.
struct backend_state {
  // gtk_init_check's answer, asked once per run: -1 not yet, 0 no display, 1 ready.
  int toolkit = -1;
  // The connection to the X server is lost (the server ended, or it cut us
  // off): the window and the dialog are gone with it, and the toolkit is not
  // used again.
  bool display_lost = false;
  // Where on_display_lost jumps back to: set only while a function of ui.h is
  // inside the toolkit (see unless_display_lost).
  std::jmp_buf* display_lost_exit = nullptr;
  // The window is gone: closed by the user, or destroyed from outside.
  bool window_closed = false;
  // The running event loop's; its sources are removed after a lost
  // display's jump too.
  key_watch watch{};
};
backend_state g_ui;

#ifdef GDK_WINDOWING_X11
// GDK's own handler ends the process at once with status 1, the terminal
// left in key mode and the buffered output lost. Xlib's state cannot be
// trusted once this is called (returning lets the caller go on into a broken
// connection), so it jumps back out of the toolkit to the function that
// called it, which ends as if its window had been closed.
int on_display_lost(Display*) {
  g_ui.display_lost = true;
  if (g_ui.display_lost_exit) std::longjmp(*g_ui.display_lost_exit, 1);
  return 0;
}
#endif

// Runs work() with on_display_lost's way back set, and clears it on both ways
// out; a lost display ends work() where it was. The jump lands in this frame,
// which work() runs inside; nothing of it changes after setjmp.
template <typename Work>
void unless_display_lost(Work&& work) {
  std::jmp_buf lost;
  if (!setjmp(lost)) {
    g_ui.display_lost_exit = &lost;
    work();
  }
  g_ui.display_lost_exit = nullptr;
}

// GSettings' dconf backend writes a warning on standard error at every turn
// when no session bus can be reached; its memory backend is what it falls
// back to anyway. A backend chosen in the environment is kept.
void quiet_settings_without_bus() {
  if (g_getenv("GSETTINGS_BACKEND")) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus)
    g_object_unref(bus);
  else
    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
}

// Once per run; false without a reachable display. gtk_init_check, unlike
// gtk_init, neither prints nor exits then.
bool toolkit_ready() {
  int& state = g_ui.toolkit;
  if (state < 0) {
    // The 1:1 setting below is X11's; elsewhere GTK picks its own backend.
    gdk_set_allowed_backends("x11,*");
    quiet_settings_without_bus();
    state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = state ? gdk_display_get_default() : nullptr;
    if (display && GDK_IS_X11_DISPLAY(display)) {
      // One image pixel to one screen pixel even when GDK_SCALE asks for more.
      gdk_x11_display_set_window_scale(display, 1);
      XSetIOErrorHandler(on_display_lost);
    }
#endif
  }
  return state == 1;
}

// One part of the window, w x h at (x, y), painted straight from the bitmap
// block: cairo reads the B,G,R,X pixels in place (RGB24 ignores the fourth
// byte); bottom-up rows are flipped by the transform, not by copying.
void paint_tile(cairo_t* cr, const shown_area& area, int x, int y, int w, int h) {
  const bool bottom_up = area.stride < 0;
  // The lowest address of the part: its top row, or for a bottom-up image its
  // bottom one.
  unsigned char* first =
      g_bitmap_bits + shown_row_offset(area, bottom_up ? y + h - 1 : y) + std::uint64_t{4} * x;
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      first, CAIRO_FORMAT_RGB24, w, h, bottom_up ? -area.stride : area.stride);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, x, bottom_up ? y + h : y);
    if (bottom_up) cairo_scale(cr, 1, -1);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_surface_destroy(surface);
}

// cairo's X backend draws nothing from a flipped source of 32767 pixels a
// side, so the image goes out in parts; only those the request needs.
constexpr int tile_side = 16384;

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  if (!g_bitmap_info || !g_bitmap_bits) return TRUE;
  const shown_area area = shown_part(g_bitmap_info);
  double left, top, right, bottom;
  cairo_clip_extents(cr, &left, &top, &right, &bottom);
  for (int y = 0; y < area.rows; y += tile_side) {
    for (int x = 0; x < area.width; x += tile_side) {
      const int w = std::min(tile_side, area.width - x);
      const int h = std::min(tile_side, area.rows - y);
      if (x < right && y < bottom && x + w > left && y + h > top) paint_tile(cr, area, x, y, w, h);
    }
  }
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer) { g_ui.window_closed = true; }

#ifdef GDK_WINDOWING_X11
// Destroyed by another client (xdotool windowclose): the run ends as for a
// closed window. The event is kept from GDK, which would warn on standard
// error that its window was "unexpectedly destroyed"; the loop returns before
// anything of the toolkit touches the window again.
GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer) {
  const XEvent* event = static_cast<const XEvent*>(native);
  if (event->type != DestroyNotify || event->xdestroywindow.window != event->xdestroywindow.event)
    return GDK_FILTER_CONTINUE;
  g_ui.window_closed = true;
  return GDK_FILTER_REMOVE;
}
#endif

gboolean on_tty_ready(gint, GIOCondition, gpointer data) {
  key_watch* watch = static_cast<key_watch*>(data);
  const tty_read taken = tty_take_key();
  if (taken == tty_read::got) watch->key = true;
  if (taken == tty_read::gone) {
    watch->gone = true;
    watch->source = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Both only wake the loop, which then looks at the terminal.
gboolean on_wake(gint, GIOCondition, gpointer) {
  tty_take_wake();
  return G_SOURCE_CONTINUE;
}

gboolean on_tick(gpointer) { return G_SOURCE_CONTINUE; }

// At each wake-up of the loop: the terminal watched while the keys are ours;
// in the background, no read (it would stop the process) but a look every
// 100 ms for the moment the job is brought to the foreground, or the terminal
// hangs up.
void follow_terminal(key_watch* watch) {
  if (!watch->gone && tty_gone()) watch->gone = true;
  const int fd = watch->gone ? -1 : tty_claim_keys();
  if (fd >= 0 && !watch->source)
    watch->source = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                  on_tty_ready, watch);
  if (fd < 0 && watch->source) {
    g_source_remove(watch->source);
    watch->source = 0;
  }
  const bool look = fd < 0 && !watch->gone;
  if (look && !watch->timer) watch->timer = g_timeout_add(100, on_tick, nullptr);
  if (!look && watch->timer) {
    g_source_remove(watch->timer);
    watch->timer = 0;
  }
}

// Keeps the dialog open unless what was accepted is an existing regular file;
// any other answer ends the dialog's loop.
void on_dialog_response(GtkDialog* dialog, gint response, gpointer data) {
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    struct stat st;
    const bool regular = name && stat(name, &st) == 0 && S_ISREG(st.st_mode);
    g_free(name);
    if (!regular) {
      g_signal_stop_emission_by_name(dialog, "response");
      return;
    }
  }
  *static_cast<gint*>(data) = response;
}

// Hidden or destroyed from outside: as if cancelled.
void on_dialog_unmap(GtkWidget*, gpointer data) {
  gint* response = static_cast<gint*>(data);
  if (*response == GTK_RESPONSE_NONE) *response = GTK_RESPONSE_CANCEL;
}

// Lets the toolkit finish what is queued (unmapping the dialog) before the
// run goes on.
void flush_toolkit() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// The work of the three functions of ui.h that use the toolkit; each of them
// runs it through unless_display_lost.
display_window make_window(const bmp::BITMAPINFOHEADER* info) {
  // What X can show of a larger image, from its top-left corner.
  const shown_area area = shown_part(info);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), text_window_title);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);

  GtkWidget* drawing = gtk_drawing_area_new();
  gtk_widget_set_size_request(drawing, area.width, area.rows);
  g_signal_connect(drawing, "draw", G_CALLBACK(on_draw), nullptr);
  gtk_container_add(GTK_CONTAINER(window), drawing);

  // A frame with a close button only, where the window manager reads the
  // hints; they must be set before the window is mapped.
  gtk_widget_realize(window);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  gdk_window_set_functions(gdk_window,
                           static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(
      gdk_window, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_WINDOW(gdk_window)) gdk_window_add_filter(gdk_window, on_x_event, nullptr);
#endif

  gtk_widget_show_all(window);
  return window;
}

void wait_for_end(display_window window) {
  // One blocking poll on the display connection and the terminal together.
  key_watch& watch = g_ui.watch;
  for (;;) {
    if (watch.wake) follow_terminal(&watch);
    if (watch.key || (window ? g_ui.window_closed : watch.gone)) return;
    g_main_context_iteration(nullptr, TRUE);
  }
}

int ask_for_file(char* path) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      text_dialog_title, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, text_dialog_cancel,
      GTK_RESPONSE_CANCEL, text_dialog_open, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);

  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, text_filter_name);
  gtk_file_filter_add_pattern(filter, filter_pattern);
  gtk_file_chooser_add_filter(chooser, filter);

  // Otherwise it opens on "Recent".
  gchar* here = g_get_current_dir();
  gtk_file_chooser_set_current_folder(chooser, here);
  g_free(here);

  gint response = GTK_RESPONSE_NONE;
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), &response);
  g_signal_connect(dialog, "unmap", G_CALLBACK(on_dialog_unmap), &response);

  // The chooser adds the choice to the desktop's recently-used list, as every
  // GTK program does. Left so: "gtk-recent-files-enabled" off would empty the
  // user's whole list instead.

  // gtk_dialog_run's loop, but with nothing on the heap that a lost display
  // (the jump out of it) would leave behind.
  g_object_ref(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_widget_show(dialog);
  while (response == GTK_RESPONSE_NONE) g_main_context_iteration(nullptr, TRUE);

  // Held here until the toolkit is done: a display lost on the way out is a
  // cancel, and leaves `path` untouched.
  char chosen[path_buffer_size];
  int result = 0;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (name) {
      const std::size_t length = std::strlen(name);
      if (length < sizeof chosen) {
        std::memcpy(chosen, name, length + 1);
        result = 1;
      }
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  g_object_unref(dialog);
  flush_toolkit();
  if (result) std::strcpy(path, chosen);
  return result;
}

}  // namespace

display_window create_display_window(const bmp::BITMAPINFOHEADER* info) {
  if (!info || !toolkit_ready() || g_ui.display_lost) return nullptr;
  display_window window = nullptr;  // stays so when lost before it was shown
  unless_display_lost([&] { window = make_window(info); });
  return window;
}

void begin_console_keys() { tty_begin(); }

void end_console_keys() { tty_end(); }

void run_event_loop(display_window window) {
  print_text(stdout, "%s", text_key_prompt);
  // Nothing is written after the prompt, and a signal that ends the wait
  // ends the process by its default action, which writes out no buffer: so
  // a file or a pipe gets every text now.
  std::fflush(stdout);
  // Without a window only a terminal key can end the run; with neither,
  // nothing could, so the run ends here.
  const int wake_fd = tty_wake_fd();
  if (!window && wake_fd < 0) return;
  // Lost since the window was made: it is gone, and the toolkit with it.
  if (g_ui.display_lost) return;

  key_watch& watch = g_ui.watch;
  watch = key_watch{};
  if (wake_fd >= 0) watch.wake = g_unix_fd_add(wake_fd, G_IO_IN, on_wake, nullptr);
  // A lost display ends the wait as a closed window would.
  unless_display_lost([&] { wait_for_end(window); });
  for (guint source : {watch.wake, watch.source, watch.timer})
    if (source) g_source_remove(source);
}

int choose_bmp_file(char* path) {
  if (!toolkit_ready() || g_ui.display_lost) return 0;
  int result = 0;  // stays so when the dialog went with the display: cancelled
  unless_display_lost([&] { result = ask_for_file(path); });
  return result;
}
