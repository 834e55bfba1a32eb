// The Windows backend's window procedure, for the tests that drive it.
#pragma once

#include <windows.h>

// Paints the bitmap block on WM_PAINT and posts the quit message on
// WM_DESTROY; everything else goes to DefWindowProcA.
LRESULT CALLBACK display_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
