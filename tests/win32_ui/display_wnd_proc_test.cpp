// display_wnd_proc's destroy handling: a WM_DESTROY posted by the event loop
// and one sent by a real destruction each give one WM_QUIT with code 0. A
// message-only window needs no display.
#include <gtest/gtest.h>

#include "ui/ui_win32.h"

namespace {

constexpr char test_class[] = "graytest_wnd_proc_test";

HWND make_window() {
  static const ATOM atom = [] {
    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = display_wnd_proc;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = test_class;
    return RegisterClassExA(&window_class);
  }();
  if (atom == 0) return nullptr;
  return CreateWindowExA(0, test_class, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

// Takes every message waiting for the thread, dispatching all but WM_QUIT;
// counts the quit messages and keeps the last one's code.
int take_quits(WPARAM* code) {
  int quits = 0;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ++quits;
      *code = msg.wParam;
    } else {
      DispatchMessageA(&msg);
    }
  }
  return quits;
}

class DisplayWndProcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WPARAM ignored;
    take_quits(&ignored);  // start from an empty queue
    hwnd = make_window();
    ASSERT_NE(hwnd, nullptr);
  }
  void TearDown() override {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    WPARAM ignored;
    take_quits(&ignored);
  }
  HWND hwnd = nullptr;
};

TEST_F(DisplayWndProcTest, PostedDestroyPostsOneQuitAndKeepsTheWindow) {
  ASSERT_TRUE(PostMessageA(hwnd, WM_DESTROY, 0, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_EQ(msg.message, static_cast<UINT>(WM_DESTROY));
  EXPECT_EQ(DispatchMessageA(&msg), 0);

  WPARAM code = 99;
  EXPECT_EQ(take_quits(&code), 1);
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(IsWindow(hwnd));  // the posted message destroys nothing
}

TEST_F(DisplayWndProcTest, SentDestroyPostsOneQuit) {
  EXPECT_EQ(SendMessageA(hwnd, WM_DESTROY, 0, 0), 0);
  WPARAM code = 99;
  EXPECT_EQ(take_quits(&code), 1);
  EXPECT_EQ(code, 0u);
}

// The close request goes to the default handling, which destroys the window;
// the system's WM_DESTROY then ends the loop.
TEST_F(DisplayWndProcTest, CloseDestroysTheWindowAndPostsOneQuit) {
  EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  WPARAM code = 99;
  EXPECT_EQ(take_quits(&code), 1);
  EXPECT_EQ(code, 0u);
}

TEST_F(DisplayWndProcTest, RealDestructionPostsOneQuit) {
  ASSERT_TRUE(DestroyWindow(hwnd));
  WPARAM code = 99;
  EXPECT_EQ(take_quits(&code), 1);
  EXPECT_EQ(code, 0u);
}

}  // namespace
