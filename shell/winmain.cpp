#include "shell/winmain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/wide_text.h"
#include "platform/os_paths.h"
#include "platform/os_private_file.h"
#include "platform/os_process.h"
#include "platform/os_screen.h"
#include "platform/os_thread.h"
#include "shell/app_startup.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/string_table.h"

namespace {

PlayerApp* g_app = nullptr;

std::string Utf8Of(int32_t id) {
  const char16_t* text = App_GetString(id);
  int32_t n = 0;
  char* bytes = Cs_WideToUtf8Alloc(text, static_cast<int32_t>(std::u16string(text).size()), &n);
  std::string out = bytes != nullptr ? bytes : "";
  std::free(bytes);
  return out;
}

}  // namespace

PlayerApp* App_GetApp() { return g_app; }

intptr_t App_MainWndProc(OsWindow window, uint32_t message, uintptr_t wParam, intptr_t /*lParam*/) {
  switch (message) {
    case OS_MSG_DESTROY: Os_PostQuitMessage(0); return 0;
    case OS_MSG_CLOSE: Os_DestroyWindow(window); return 0;
    case OS_MSG_COMMAND:
      if (wParam == APP_CMD_QUIT) App_MainWndProc(window, OS_MSG_CLOSE, 0, 0);  // sent to itself
      return 0;
    default: return 0;
  }
}

int32_t App_TranslateAccelerator(const OsMessage* message) {
  if (message->message != OS_MSG_KEYDOWN || Os_IsKeyDown(OS_KEY_CONTROL) == 0) return 0;
  uintptr_t command = message->wParam == 'Q' ? APP_CMD_QUIT : message->wParam == 'A' ? APP_CMD_ALL : 0;
  if (command == 0) return 0;
  OsMessage translated = {message->window, OS_MSG_COMMAND, command, 0};
  Os_DispatchMessage(&translated);
  return 1;
}

int32_t App_InitInstance() {
  std::string className = Utf8Of(STR_MAIN_CLASS);
  std::string title = Utf8Of(STR_TITLE);
  if (Os_RegisterWindowClass(className.c_str(), App_MainWndProc) == 0) return 0;
  OsWindow window = Os_CreateWindow(className.c_str(), title.c_str());
  if (window == 0) return 0;
  App_SetMainWindow(window);
  return 1;
}

int32_t App_WinMain(int argc, char** argv) {
  const char* commandLine = "";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) continue;  // the only display here
    if (std::strcmp(argv[i], "--screen") == 0) {
      int32_t w = 0, h = 0;
      if (i + 1 >= argc || Os_ParseScreenSize(argv[i + 1], &w, &h) != 1 || Os_SetScreenSize(w, h) != 1) {
        std::fprintf(stderr, "tobrel: --screen needs WIDTHxHEIGHT, each 1 to 4096 (for example 240x320)\n");
        return 2;
      }
      ++i;
      continue;
    }
    if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::fprintf(stderr, "tobrel: unknown option %s (known: --headless, --screen WxH)\n", argv[i]);
      return 2;
    }
    commandLine = argv[i];
    break;
  }
  int32_t width = 0, height = 0;
  Os_GetScreenSize(&width, &height);
  Os_SetScreenSize(width, height);  // exported for the extension library
  char root[4096];
  if (Os_GetDataRoot(root, sizeof(root)) < 0) {
    std::fprintf(stderr, "tobrel: no data folder: set TOBREL_HOME or HOME\n");
    return 2;
  }
  Os_MakePrivateFolder(root);

  if (App_InitInstance() == 0) return 0;                                    // 1
  Os_ForwardTerminationSignals(App_GetMainWindow());
  App_RegisterWgtAssociation();                                             // 4
  int32_t exitCode = 0;
  if (App_RegisterEngineWindowClass() == 1) {                               // 5
    g_app = App_Create();                                                   // 6
    if (g_app != nullptr) {
      char16_t wide[APP_PATH_UNITS] = {};
      Cs_Utf8ToWideBuf(commandLine, static_cast<int32_t>(std::strlen(commandLine)), wide, APP_PATH_UNITS);
      g_app->pendingArgument = App_ParseCommandLine(wide, g_app->argument);  // 8
      g_app->screenClass = App_ClassifyScreen();                            // 9
      if (g_app->screenClass == APP_SCREEN_UNSUPPORTED) {
        Ui_ShowErrorBox(App_GetMainWindow(), STR_ERROR_TERMINATED);
      } else {
        g_app->orientation = g_app->initialOrientation = App_GetOrientation();  // 10
        g_app->jump = 0;
        OsMessage message;                                                  // 14
        int32_t got;
        while ((got = Os_GetMessage(&message, OS_WAIT_INFINITE)) != -1) {
          if (got == 1 && App_TranslateAccelerator(&message) == 0) Os_DispatchMessage(&message);
        }
        exitCode = static_cast<int32_t>(message.wParam);
      }
      App_Destroy(g_app);                                                   // 15
      g_app = nullptr;
    }
  }
  Os_StopSignalForwarding();
  if (Os_IsWindow(App_GetMainWindow()) != 0) Os_DestroyWindow(App_GetMainWindow());
  while (Os_ProcessPendingCount() > 0 && Os_ProcessReap() >= 0) {
  }
  return exitCode;
}
