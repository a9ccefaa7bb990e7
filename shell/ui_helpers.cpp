// The small UI helpers: fonts that end the program when they cannot be made, text widths, the
// full-screen switch and the start-browser question.
#include "shell/ui_helpers.h"

#include <cstring>

#include "platform/os_font.h"
#include "platform/os_gdi.h"
#include "platform/os_window_tree.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/string_table.h"
#include "shell/winmain.h"

namespace {

constexpr uint32_t UI_FONT_FAILURE_CODE = 0x10000001;
constexpr int32_t STR_START_BROWSER = 154, STR_BROWSER_RESTRICTED = 193, STR_CANNOT_START_BROWSER = 321;
bool g_fullScreen = false;

}  // namespace

OsFont* Ui_CreateFont(int32_t height, int32_t weight) {
  const char16_t* face = App_GetString(STR_FONT_FACE);
  char family[64] = "DejaVu Sans";
  if (face != nullptr) {
    int32_t i = 0;
    for (; face[i] != 0 && i < 63; i++) family[i] = static_cast<char>(face[i] < 0x80 ? face[i] : '?');
    family[i] = 0;
  }
  OsFont* font = Os_CreateFont(family, height, weight, 0);
  if (font == nullptr) {
    App_ShowErrorCodeBox(App_GetMainWindow(), UI_KIND_ERROR, STR_ERROR_OCCURRED, UI_FONT_FAILURE_CODE);
    if (App_GetMainWindow() != 0) Os_PostMessage(App_GetMainWindow(), OS_MSG_CLOSE, 0, 0);
  }
  return font;
}

int32_t Ui_TextWidth(OsWindow /*window*/, OsFont* font, const char16_t* text, int32_t length) {
  if (length < 1 || text == nullptr) return 0;
  OsDc* dc = Os_CreateDibDc(nullptr);
  if (dc == nullptr) return 0;
  Os_SelectFont(dc, font);
  int32_t w = 0, h = 0;
  Os_GetTextExtent(dc, text, length, &w, &h);
  Os_DeleteDc(dc);
  return w;
}

void Ui_InitFullScreenDialog(OsWindow dialog, uint32_t flags) {
  if (dialog == 0 || (flags & UI_FULLSCREEN_SIZE) == 0) return;
  AppRect area{};
  App_GetWorkArea(&area);
  if ((flags & UI_FULLSCREEN_NO_MENU_BAR) != 0) {
    int32_t width = 0, height = 0;
    App_GetScreenSize(&width, &height);
    area.bottom = height;
  }
  Os_MoveWindow(dialog, area.left, area.top, area.right - area.left, area.bottom - area.top);
}

// The task bar is the strip the screen paints below every window, so a window placed over it hides
// it and the switch changes no window: it records the state, which the dialogs' placement reads.
// Marking the player's windows topmost instead would lift the desktop, and the widget windows it
// owns, over the soft-key bar.
void Ui_SetFullScreen(PlayerApp* /*app*/, int32_t on) { g_fullScreen = on != 0; }

int32_t Ui_IsFullScreen() { return g_fullScreen ? 1 : 0; }

int32_t Ui_ConfirmStartBrowser(intptr_t /*ignored1*/, intptr_t /*ignored2*/, const char* address, int32_t length) {
  PlayerApp* app = App_GetApp();
  const OsWindow owner = app != nullptr ? app->mainDialog : 0;
  if (app != nullptr && app->settings.browserInvocation == 0) {
    Ui_MessageBox(owner, UI_KIND_WARNING, STR_BROWSER_RESTRICTED, nullptr, nullptr, nullptr, 0);
    return 0;
  }
  if (Ui_MessageBox(owner, UI_KIND_CONFIRM, STR_START_BROWSER, nullptr, u"", nullptr, 0) != UI_ANSWER_YES) return 0;
  if (App_StartBrowser(address, length) == 0)
    Ui_MessageBox(owner, UI_KIND_WARNING, STR_CANNOT_START_BROWSER, nullptr, nullptr, nullptr, 0);
  return 0;
}
