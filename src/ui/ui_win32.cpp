// The Windows backend of ui.h: a USER32 window painted by GDI, the common
// dialog's file chooser, and an event loop that polls the window's messages
// and the console's keys in turn. It relies on ANSI calls with the texts'
// CP932 bytes, msvcrt's _kbhit/_getch on the console's own input, and the
// OPENFILENAMEA form that every comdlg32 accepts.
#include "ui/ui_win32.h"

#include <commdlg.h>
#include <conio.h>

#include <cstddef>
#include <cstring>

#include "rt/rt.h"
#include "rt/texts.h"
#include "ui/ui.h"

namespace {

// The name the window class is registered under: an identifier, not a text.
constexpr char class_name[] = "TEST";

// OPENFILENAMEA without pvReserved, dwReserved and FlagsEx: the form every
// version of comdlg32 accepts.
constexpr DWORD open_file_name_size = 76;
static_assert(offsetof(OPENFILENAMEA, pvReserved) == open_file_name_size,
              "the 76-byte form ends where pvReserved begins");

// Whether _kbhit and _getch have a console to read: they use the console's
// own input device, not standard input.
bool has_console_input() {
  HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  const bool console = GetConsoleMode(input, &mode) != 0;
  CloseHandle(input);
  return console;
}

}  // namespace

display_window create_display_window(const bmp::BITMAPINFOHEADER* info) {
  HINSTANCE instance = GetModuleHandleA(nullptr);

  WNDCLASSEXA window_class;
  std::memset(&window_class, 0, sizeof window_class);
  window_class.cbSize = sizeof window_class;
  window_class.style = 0;
  window_class.lpfnWndProc = display_wnd_proc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.lpszClassName = class_name;
  if (RegisterClassExA(&window_class) == 0) return nullptr;

  const int caption = GetSystemMetrics(SM_CYCAPTION);
  const int frame_x = GetSystemMetrics(SM_CXDLGFRAME);
  const int frame_y = GetSystemMetrics(SM_CYDLGFRAME);
  // A top-down image has a negative height: the window takes its magnitude.
  const int width = info->biWidth + 2 * frame_x;
  const int height = static_cast<int>(bitmap_rows(info)) + 2 * frame_y + caption;

  return CreateWindowExA(0, class_name, text_window_title, WS_VISIBLE | WS_SYSMENU, CW_USEDEFAULT,
                         CW_USEDEFAULT, width, height, nullptr, nullptr, instance, nullptr);
}

LRESULT CALLBACK display_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(hwnd, &paint);
      // Straight from the bitmap block. For a top-down image the header's
      // negative height tells GDI the row order; the counts are the magnitude.
      const DWORD rows = bitmap_rows(g_bitmap_info);
      SetDIBitsToDevice(paint.hdc, 0, 0, static_cast<DWORD>(g_bitmap_info->biWidth), rows, 0, 0, 0,
                        rows, g_bitmap_bits, reinterpret_cast<const BITMAPINFO*>(g_bitmap_info),
                        DIB_RGB_COLORS);
      EndPaint(hwnd, &paint);
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wparam, lparam);
  }
}

void begin_console_keys() {}
void end_console_keys() {}

void run_event_loop(display_window window) {
  HWND hwnd = static_cast<HWND>(window);
  print_text(stdout, "%s", text_key_prompt);

  // Without a window a posted WM_DESTROY reaches no procedure, so a key ends
  // the run here; with no console either, nothing could ever end it.
  const bool console = has_console_input();
  if (!hwnd && !console) return;

  MSG msg;
  msg.message = 1;  // anything but WM_QUIT
  for (;;) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (console && _kbhit()) {
      if (!hwnd) {
        const int code = _getch();
        if (code == 0 || code == 0xE0) _getch();  // the second code of the key
        return;
      }
      PostMessageA(hwnd, WM_DESTROY, 0, 0);
      // A two-code key (arrows, function keys) leaves its second code
      // waiting: the next pass sees it and takes it the same way.
      _getch();
    }
    if (msg.message == WM_QUIT) return;
  }
}

int choose_bmp_file(char* path) {
  char file[256];
  file[0] = '\0';

  OPENFILENAMEA dialog;
  std::memset(&dialog, 0, open_file_name_size);
  dialog.lStructSize = open_file_name_size;
  dialog.lpstrFilter = text_open_filter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = sizeof file;
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&dialog)) return 0;

  std::memcpy(path, file, std::strlen(file) + 1);
  return 1;
}
