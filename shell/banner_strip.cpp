// The banner strip: its rectangle by screen class and orientation, its face and its window.
#include "shell/banner_strip.h"

#include <cstdlib>
#include <cstring>

#include "platform/os_dialog.h"
#include "platform/os_gdi.h"
#include "platform/os_window_tree.h"
#include "shell/player_app.h"
#include "shell/shell_images.h"
#include "shell/string_table.h"

namespace {

// The Windows message for a changed system setting, taken here as the cue to read the screen
// orientation again.
constexpr uint32_t WM_SETTINGCHANGE = 0x001A;

// Template 383: a bare popup, never activated by a click.
const OsDialogTemplate BANNER_TEMPLATE = {OS_WS_POPUP | OS_DS_ABSOLUTE, OS_WS_EX_NOACTIVATE, 0, 0, 60, 10, nullptr,
                                          nullptr, 0, 0};

// One screen class's strip in pixels. In each row of SizeOf the base is the screen height less the
// strip height: class 1 in portrait has 400 - 34 = 366.
struct StripSize {
  int32_t height;
  int32_t widthLandscape, widthPortrait;
  int32_t baseLandscape, basePortrait;  // the bottom edge the bottom strip stands on
};

StripSize SizeOf(int32_t screenClass) {
  switch (screenClass) {
    case 1: return {34, 400, 240, 206, 366};   // 240x400
    case 2: return {62, 640, 480, 418, 578};   // 480x640
    case 3: return {62, 800, 480, 418, 738};   // 480x800
    case 5: return {34, 240, 240, 206, 206};   // 240x240
    case 6: return {38, 320, 320, 282, 282};   // 320x320
    case 7: return {62, 480, 480, 418, 418};   // 480x480
    default: return {34, 320, 240, 206, 286};  // 240x320 and the others
  }
}

// The classes listed here have strips 34 or 38 pixels high and take the small logos; OnInit loads
// the large pair for the others.
bool SmallScreen(int32_t screenClass) {
  return screenClass == 0 || screenClass == 1 || screenClass == 5 || screenClass == 6;
}

// OnInit stores the pointer and OnDestroy sets it back to 0, so callers test the result for null.
BannerRecord* RecordOf(OsWindow window) { return reinterpret_cast<BannerRecord*>(Os_GetWindowData(window)); }

// Banner_GetRect gives edges while the window call takes a position and a size, hence the
// subtractions. Stacking order and activation stay as they are.
void MoveToRect(BannerRecord* banner) {
  AppRect r{};
  Banner_GetRect(banner->application, &r);
  Os_SetWindowPos(banner->window, 0, r.left, r.top, r.right - r.left, r.bottom - r.top,
                  OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
}

// The logo centred in the box; a missing logo leaves the box as it is.
void DrawCentred(OsDc* dc, const OsDib* logo, int32_t left, int32_t width, int32_t height) {
  if (logo == nullptr) return;
  // The cast only satisfies the parameter type; the logo is used purely as the source of the copy.
  OsDc* source = Os_CreateDibDc(const_cast<OsDib*>(logo));
  if (source == nullptr) return;
  // A logo 100 pixels wide in a box 240 wide starts at 70. In the right half of a double strip,
  // with left and width both 120, it starts at 120 + 10 = 130.
  Os_BitBlt(dc, left + (width - logo->width) / 2, (height - logo->height) / 2, logo->width, logo->height, source, 0,
            0);
  Os_DeleteDc(source);
}

// Both logos are loaded once, here, for the screen class at creation. Painting only chooses
// between them, so a change of colour setting needs no reload.
intptr_t OnInit(OsWindow dialog, PlayerApp* app) {
  auto* banner = static_cast<BannerRecord*>(std::calloc(1, sizeof(BannerRecord)));
  if (banner == nullptr) return 1;  // a strip without a record never shows
  banner->application = app;
  banner->window = dialog;
  const bool small = SmallScreen(app->screenClass);
  banner->lightLogo = App_LoadBitmapResource(&app->browser, small ? BANNER_LIGHT_SMALL : BANNER_LIGHT_LARGE);
  banner->darkLogo = App_LoadBitmapResource(&app->browser, small ? BANNER_DARK_SMALL : BANNER_DARK_LARGE);
  // The record is reachable in two ways from here on: from the window for the message handlers,
  // and from the application for Banner_Show and Banner_Destroy. OnDestroy has to undo both.
  Os_SetWindowData(dialog, reinterpret_cast<intptr_t>(banner));
  app->banner = banner;
  return 1;
}

void OnDestroy(OsWindow dialog) {
  BannerRecord* banner = RecordOf(dialog);
  if (banner == nullptr) return;
  Os_DeleteDib(banner->lightLogo);
  Os_DeleteDib(banner->darkLogo);
  // The application's pointer is cleared only while it still names this record, so a record that
  // has since taken its place is left alone.
  if (banner->application != nullptr && banner->application->banner == banner) banner->application->banner = nullptr;
  // Cleared before the record is freed, so that a later message finds null instead of a dangling
  // pointer.
  Os_SetWindowData(dialog, 0);
  std::free(banner);
}

}  // namespace

void Banner_GetRect(PlayerApp* app, AppRect* out) {
  if (out == nullptr) return;
  *out = {0, 0, 0, 0};
  if (app == nullptr) return;
  // The rectangle is worked out afresh on each call from the current class, orientation and mode,
  // so callers ask again after a change rather than keep the result.
  const StripSize s = SizeOf(app->screenClass);
  const bool landscape = app->orientation == 1;
  const int32_t width = landscape ? s.widthLandscape : s.widthPortrait;
  AppRect area{};
  App_GetWorkArea(&area);
  if (app->settings.adMode == 1) {
    *out = {0, area.top, width, area.top + s.height};
  } else if (app->settings.adMode == 2) {
    // The work area's top is taken off the base. Class 0 in portrait with an area top of 26 gives
    // 286 - 26 = 260, and the strip runs from 260 to 294.
    const int32_t y = (landscape ? s.baseLandscape : s.basePortrait) - area.top;
    *out = {0, y, width, y + s.height};
  }
}

// Colour, count and mode are read from the settings at each paint, so a change shows at the next
// repaint without rebuilding the strip.
void Banner_Paint(const BannerRecord* banner, OsDc* dc, int32_t width, int32_t height) {
  if (banner == nullptr || dc == nullptr || banner->application == nullptr) return;
  const BrowserPrefRecord& s = banner->application->settings;
  const bool white = s.adColor == 1;
  const OsRect client = {0, 0, width, height};
  Os_FillRect(dc, &client, white ? 0xFFFFFF : 0x000000);
  const OsDib* logo = white ? banner->lightLogo : banner->darkLogo;
  if (s.adCnt == 2) {
    DrawCentred(dc, logo, 0, width / 2, height);
    // The right box takes the remainder, so an odd width is still covered: 321 splits into 160 and
    // 161.
    DrawCentred(dc, logo, width / 2, width - width / 2, height);
  } else {
    DrawCentred(dc, logo, 0, width, height);
  }
  // The edge towards the widget: the bottom of a top strip, the top of a bottom one.
  if (s.adMode == 1 || s.adMode == 2) {
    // Drawn last, over the fill and the logos. The rectangle's lower edge is exclusive, so a top
    // strip 34 pixels high gets its line in row 33.
    const int32_t y = s.adMode == 1 ? height - 1 : 0;
    const OsRect line = {0, y, width, y + 1};
    Os_FillRect(dc, &line, BANNER_EDGE_COLOUR);
  }
}

intptr_t Banner_DialogProc(OsWindow dialog, uint32_t message, uintptr_t /*wParam*/, intptr_t lParam) {
  switch (message) {
    case OS_MSG_INITDIALOG: return OnInit(dialog, reinterpret_cast<PlayerApp*>(lParam));
    case OS_MSG_PAINT: {
      OsRect box{};
      if (OsDc* dc = Os_BeginPaint(dialog, &box)) {
        OsRect client{};
        // The whole client area is used, not the box from Os_BeginPaint, because the logos are
        // centred in the full strip.
        Os_GetClientRect(dialog, &client);
        Banner_Paint(RecordOf(dialog), dc, client.right - client.left, client.bottom - client.top);
        Os_EndPaint(dialog, dc);
      }
      return 1;
    }
    case WM_SETTINGCHANGE:
      if (BannerRecord* banner = RecordOf(dialog)) {
        // The orientation must be stored before the move, since Banner_GetRect reads it from the
        // application. The repaint then centres the logos for the new width.
        banner->application->orientation = App_GetOrientation();
        MoveToRect(banner);
        Os_InvalidateRect(dialog, nullptr);
      }
      return 1;
    case OS_MSG_DESTROY: OnDestroy(dialog); return 0;
    default: return 0;
  }
}

int32_t Banner_Create(PlayerApp* app, OsWindow desktopDialog) {
  if (app == nullptr) return 0;
  // Titled as the main window.
  OsDialogTemplate titled = BANNER_TEMPLATE;
  titled.title = App_GetString(STR_TITLE);
  // The application travels as the creation parameter to OnInit, which fills app->banner. If the
  // record could not be allocated, app->banner stays as it was, which is why the move below is
  // conditional.
  const OsWindow strip = Os_CreateDialog(&titled, desktopDialog, Banner_DialogProc, reinterpret_cast<intptr_t>(app));
  if (strip == 0) return 0;
  if (app->banner != nullptr) MoveToRect(app->banner);
  Os_ShowWindow(strip, OS_SW_HIDE);
  return 1;
}

void Banner_Destroy(PlayerApp* app) {
  if (app == nullptr || app->banner == nullptr) return;
  // The handle is copied out first because destroying the window leads to OnDestroy, which frees
  // the record.
  const OsWindow strip = app->banner->window;
  Os_DestroyWindow(strip);
  app->banner = nullptr;
}

void Banner_Show(BannerRecord* banner, int32_t on) {
  if (banner == nullptr || banner->window == 0) return;
  if (on != 0 && banner->application != nullptr && banner->application->settings.adMode != 0) {
    // The strip is moved while its old visibility still holds and only then raised and shown, so
    // it does not appear first at an outdated place. The zeros in the next call are ignored
    // because of the no-move and no-size flags.
    MoveToRect(banner);
    Os_SetWindowPos(banner->window, OS_HWND_TOP, 0, 0, 0, 0,
                    OS_SWP_NOMOVE | OS_SWP_NOSIZE | OS_SWP_NOACTIVATE | OS_SWP_SHOWWINDOW);
    Os_UpdateWindow(banner->window);
  } else {
    Os_ShowWindow(banner->window, OS_SW_HIDE);
  }
}
