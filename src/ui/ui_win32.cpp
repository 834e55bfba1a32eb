// No window system yet: no window, no dialog, nothing to wait for.
#include "ui/ui.h"

display_window create_display_window(const bmp::BITMAPINFOHEADER*) { return nullptr; }

void run_event_loop(display_window) {}

int choose_bmp_file(char*) { return 0; }
