#include "shell/winmain.h"

#include <gtest/gtest.h>

#include "platform/os_thread.h"

namespace {

// A posted Ctrl+Q becomes command 40001, which closes the main window; its destruction ends the loop
// with code 0. Without Ctrl held, Q is an ordinary key.
TEST(WinMain, CtrlQClosesTheMainWindowAndEndsTheLoop) {
  ASSERT_EQ(App_InitInstance(), 1);
  OsWindow main = App_GetMainWindow();
  OsMessage plain = {main, OS_MSG_KEYDOWN, 'Q', 0};
  EXPECT_EQ(App_TranslateAccelerator(&plain), 0);
  Os_SetKeyState(OS_KEY_CONTROL, 1);
  ASSERT_EQ(Os_PostMessage(main, OS_MSG_KEYDOWN, 'Q', 0), 1);
  OsMessage message;
  int32_t got, rounds = 0;
  while ((got = Os_GetMessage(&message, 1000)) != -1 && ++rounds < 100)
    if (got == 1 && App_TranslateAccelerator(&message) == 0) Os_DispatchMessage(&message);
  Os_SetKeyState(OS_KEY_CONTROL, 0);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(message.wParam, 0u);
  EXPECT_EQ(Os_IsWindow(main), 0);
}

}  // namespace
