// The Linux backend: a GTK 3 window and file chooser, the controlling
// terminal as the console keyboard.
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>

#include "rt/rt.h"
#include "rt/texts.h"
#include "ui/tty_posix.h"
#include "ui/ui.h"

namespace {

constexpr char window_title[] = "表示ウィンドウ";
constexpr char dialog_title[] = "開く";
constexpr char filter_name[] = "BMPファイル(*.bmp)";
// GTK's patterns are case-sensitive; BMP files come as .bmp, .BMP, .Bmp...
constexpr char filter_pattern[] = "*.[bB][mM][pP]";

// Once per run; false without a reachable display. gtk_init_check, unlike
// gtk_init, neither prints nor exits then.
bool toolkit_ready() {
  static int state = -1;
  if (state < 0) {
    // The 1:1 setting below is X11's; elsewhere GTK picks its own backend.
    gdk_set_allowed_backends("x11,*");
    state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
#ifdef GDK_WINDOWING_X11
    if (state) {
      // One image pixel to one screen pixel even when GDK_SCALE asks for more.
      GdkDisplay* display = gdk_display_get_default();
      if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_window_scale(display, 1);
    }
#endif
  }
  return state == 1;
}

// Paints straight from the bitmap block: cairo reads the B,G,R,X pixels in
// place (RGB24 ignores the fourth byte); bottom-up rows are flipped by the
// transform, not by copying.
gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  const bmp::BITMAPINFOHEADER* info = g_bitmap_info;
  if (!info || !g_bitmap_bits || info->biWidth <= 0) return TRUE;
  const int width = info->biWidth;
  const int rows = static_cast<int>(bitmap_rows(info));
  const int stride = width * 4;
  if (cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width) != stride) return TRUE;
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(g_bitmap_bits, CAIRO_FORMAT_RGB24, width, rows, stride);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    if (info->biHeight > 0) {
      cairo_translate(cr, 0, rows);
      cairo_scale(cr, 1, -1);
    }
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
  }
  cairo_surface_destroy(surface);
  return TRUE;
}

// Set when the window is gone: closed by the user, or destroyed from outside.
bool g_window_closed = false;

void on_destroy(GtkWidget*, gpointer) { g_window_closed = true; }

struct key_watch {
  int fd;
  bool key;   // a key ended the run
  bool gone;  // the terminal hung up
};

gboolean on_tty_ready(gint, GIOCondition, gpointer data) {
  key_watch* watch = static_cast<key_watch*>(data);
  const int got = tty_take_key(watch->fd);
  if (got == 1) watch->key = true;
  if (got == 0) {
    watch->gone = true;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Without a window: block on the terminal alone.
void wait_for_key(int fd) {
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (tty_take_key(fd) >= 0) return;  // a key, or the terminal is gone
  }
}

// Keeps the dialog open unless what was accepted is an existing regular file.
void on_dialog_response(GtkDialog* dialog, gint response, gpointer) {
  if (response != GTK_RESPONSE_ACCEPT) return;
  gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
  struct stat st;
  const bool regular = name && stat(name, &st) == 0 && S_ISREG(st.st_mode);
  g_free(name);
  if (!regular) g_signal_stop_emission_by_name(dialog, "response");
}

// Lets the toolkit finish what is queued (unmapping the dialog) before the
// run goes on.
void flush_toolkit() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace

display_window create_display_window(const bmp::BITMAPINFOHEADER* info) {
  if (!info || !toolkit_ready()) return nullptr;
  const int width = info->biWidth;
  const int rows = static_cast<int>(bitmap_rows(info));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), window_title);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);

  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, width, rows);
  g_signal_connect(area, "draw", G_CALLBACK(on_draw), nullptr);
  gtk_container_add(GTK_CONTAINER(window), area);

  // A frame with a close button only, where the window manager reads the
  // hints; they must be set before the window is mapped.
  gtk_widget_realize(window);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  gdk_window_set_functions(gdk_window,
                           static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(
      gdk_window, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));

  gtk_widget_show_all(window);
  return window;
}

void run_event_loop(display_window window) {
  print_text(stdout, "%s", text_key_prompt);
  const int fd = tty_begin_wait();
  if (!window) {
    // Without a window only a terminal key can end the run; with neither,
    // nothing could, so the run ends here.
    if (fd >= 0) wait_for_key(fd);
    tty_end_wait(fd);
    return;
  }

  key_watch watch = {fd, false, false};
  guint source = 0;
  if (fd >= 0)
    source = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                           on_tty_ready, &watch);
  // One blocking poll on the display connection and the terminal together.
  while (!watch.key && !g_window_closed) g_main_context_iteration(nullptr, TRUE);
  if (source && !watch.gone) g_source_remove(source);
  tty_end_wait(fd);
}

int choose_bmp_file(char* path) {
  if (!toolkit_ready()) return 0;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      dialog_title, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "キャンセル(_C)", GTK_RESPONSE_CANCEL,
      "開く(_O)", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);

  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, filter_name);
  gtk_file_filter_add_pattern(filter, filter_pattern);
  gtk_file_chooser_add_filter(chooser, filter);

  // Otherwise it opens on "Recent".
  gchar* here = g_get_current_dir();
  gtk_file_chooser_set_current_folder(chooser, here);
  g_free(here);

  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), nullptr);

  // The chooser adds the choice to the desktop's recently-used list, as every
  // GTK program does. Left so: "gtk-recent-files-enabled" off would empty the
  // user's whole list instead.

  int result = 0;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    if (name) {
      const std::size_t length = std::strlen(name);
      if (length < path_buffer_size) {
        std::memcpy(path, name, length + 1);
        result = 1;
      }
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  flush_toolkit();
  return result;
}
