// The about dialog, the widget property dialog and the installation of the shell's dialogs as the
// desktop's commands.
#include "shell/about_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/port/wide_text.h"
#include "platform/os_dialog.h"
#include "platform/os_font.h"
#include "platform/os_gdi.h"
#include "platform/os_menu.h"
#include "platform/os_window_tree.h"
#include "shell/desktop_dialog.h"
#include "shell/menus.h"
#include "shell/os_services.h"
#include "shell/player_app.h"
#include "shell/settings.h"
#include "shell/settings_dialog.h"
#include "shell/shell_images.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"
#include "shell/widget_window.h"
#include "widgetpkg/record_config.h"
#include "widgetpkg/widget_config.h"
#include "widgets/store_object.h"
#include "widgets/widget_record.h"

#ifndef TOBREL_VERSION
// Used when the build passes no version. About_BuildVersionText widens the text byte by byte and
// keeps at most 20 characters of it, so a version given by the build has to be short ASCII.
#define TOBREL_VERSION "unknown"
#endif

namespace {

constexpr int32_t PLATFORM_POCKET_PC = 0;
constexpr int32_t STR_ABOUT = 229, STR_PROPERTY = 214;
constexpr size_t VERSION_PIECE = 20;  // characters of each piece of the version text at most

// Classes 0, 1, 5 and 6 take the small metrics and the small logo; every other value, unknown ones
// included, takes the large set.
bool SmallScreen(int32_t screenClass) {
  return screenClass == 0 || screenClass == 1 || screenClass == 5 || screenClass == 6;
}

// The metrics of the about dialog, small and large screens.
struct AboutMetrics {
  // underUnderline equals titleHeight in both sets, which makes the logo start exactly where the
  // underline ends. With the small set the line covers y 12 + 8 = 20 to 21, and the logo starts at
  // 1 + 8 + 12 = 21. Change one of these and the other has to follow.
  int32_t margin, titleTop, titleHeight, productFont, underline, underTitle, underUnderline, productSpace,
      productHeight, versionSpace, versionHeight, lineGap;
};
// versionSpace is written as a sum because the version line has to start where the product line
// ends. Small: the product starts 16 + 1 + 12 = 29 below the logo's height and is 18 high, and the
// version starts at 34 + 1 + 12 = 47.
constexpr AboutMetrics ABOUT_SMALL = {5, 4, 12, 14, 1, 8, 12, 16, 18, 12 + 8 + 14, 16, 12};
constexpr AboutMetrics ABOUT_LARGE = {10, 8, 24, 28, 2, 16, 24, 32, 32, 20 + 16 + 28, 28, 24};

// The property dialog's: title and text font height (also the title's height), underline, margin
// and title top.
struct PropMetrics {
  // The text box's top is derived from these, not stored: PropSize takes fontHeight + 3 * titleTop
  // + 2 * underline, and the paint code puts the underline at fontHeight + 2 * titleTop.
  int32_t fontHeight, underline, margin, titleTop;
};
constexpr PropMetrics PROP_SMALL = {12, 1, 5, 4};
constexpr PropMetrics PROP_LARGE = {24, 2, 10, 8};

// The positions here hold only until the first size message, when AboutSize moves all three
// controls by pixel metrics. The texts are null because AboutInit sets them from the string table.
const OsDialogItem ABOUT_ITEMS[] = {
    {OS_CLASS_STATIC, ABOUT_ID_TITLE, OS_WS_VISIBLE | OS_SS_NOPREFIX, nullptr, 2, 2, 116, 8},
    {OS_CLASS_STATIC, ABOUT_ID_VERSION, OS_WS_VISIBLE | OS_SS_CENTER | OS_SS_NOPREFIX, nullptr, 0, 90, 120, 8},
    {OS_CLASS_STATIC, ABOUT_ID_PRODUCT, OS_WS_VISIBLE | OS_SS_CENTER | OS_SS_NOPREFIX, nullptr, 0, 78, 120, 8},
};
// The 3 is the number of entries in ABOUT_ITEMS and has to change with the array.
const OsDialogTemplate ABOUT_TEMPLATE = {OS_WS_POPUP | OS_WS_VISIBLE | OS_DS_ABSOLUTE, 0, 0, 0, 120, 160, nullptr,
                                         ABOUT_ITEMS, 3, 0};

// The box is read-only but still scrolls, since twelve rows with blank lines between them can be
// taller than a small screen. It has to be multi-line for the line breaks that Prop_BuildText
// writes.
const OsDialogItem PROP_ITEMS[] = {
    {OS_CLASS_STATIC, PROP_ID_TITLE, OS_WS_VISIBLE | OS_SS_NOPREFIX, nullptr, 2, 2, 116, 8},
    {OS_CLASS_EDIT, PROP_ID_TEXT,
     OS_WS_VISIBLE | OS_WS_TABSTOP | OS_WS_VSCROLL | OS_ES_MULTILINE | OS_ES_READONLY | OS_ES_AUTOVSCROLL, nullptr, 2,
     14, 116, 140},
};
const OsDialogTemplate PROP_TEMPLATE = {OS_WS_POPUP | OS_WS_VISIBLE | OS_DS_ABSOLUTE, 0, 0, 0, 120, 160, nullptr,
                                        PROP_ITEMS, 2, 0};

// A string the table does not have adds nothing. Reading stops at the terminator or after 20
// units, whichever comes first.
void AppendPiece(std::u16string* out, const char16_t* piece) {
  if (piece == nullptr) return;
  size_t n = 0;
  while (piece[n] != 0 && n < VERSION_PIECE) ++n;
  out->append(piece, n);
}

int32_t WorkWidth() {
  AppRect area{};
  App_GetWorkArea(&area);
  return area.right - area.left;
}

// The title in the highlight colour on white; the other lines black on the dialog's white.
bool TitleColours(OsWindow title, uintptr_t wParam, intptr_t lParam) {
  // In this platform layer wParam carries a pointer to a colour structure to fill in, and lParam
  // the control that asks. A false result makes the dialog procedures return 0, so nothing has
  // been chosen here.
  auto* colours = reinterpret_cast<OsCtlColours*>(wParam);
  if (title == 0 || colours == nullptr) return false;
  colours->text = static_cast<OsWindow>(lParam) == title ? Os_GetHighlightColour() : 0x000000;
  colours->background = OS_COLOUR_WINDOW;
  return true;
}

// The underline under the title: lines one-pixel lines from y, from the left edge to the title's
// width and the margin.
void DrawUnderline(OsDc* dc, OsWindow title, int32_t y, int32_t lines, int32_t margin) {
  // The title is placed at x = margin with the work area's width less the margin, so adding the
  // margin back gives a line across the whole work area: at 240 wide with margin 5 the title is
  // 235 wide and the line runs from 0 to 240.
  OsRect r{};
  Os_GetClientRect(title, &r);
  const OsRect line = {0, y, r.right - r.left + margin, y + lines};
  Os_FillRect(dc, &line, Os_GetHighlightColour());
}

int32_t ControlHeight(OsWindow control) {
  OsRect r{};
  Os_GetClientRect(control, &r);
  return r.bottom - r.top;
}

// The desktop's own bar goes while a dialog shows its "OK" bar.
OsMenuBar* TakeMenuBar(PlayerApp* app, OsWindow dialog) {
  // The new bar is made first. If that fails, the desktop still has its own bar and the caller can
  // give up without restoring anything.
  OsMenuBar* bar = Menu_CreateBar(dialog, MENU_BAR_OK);
  if (bar == nullptr) return nullptr;
  if (DesktopRecord* desk = Desk_GetRecord(app->mainDialog); desk != nullptr && desk->menuBar != 0) {
    Os_DestroyMenuBar(reinterpret_cast<OsMenuBar*>(desk->menuBar));
    // Cleared together with the destruction so that the desktop's record never keeps a handle to a
    // dead bar.
    desk->menuBar = 0;
  }
  return bar;
}

// A dialog made whole: full screen with the Done button, the "OK" bar in place of the desktop's.
OsMenuBar* ShowAsShellDialog(PlayerApp* app, OsWindow dialog) {
  // Called once the record and its controls are set, so a size message raised by going full screen
  // finds everything AboutSize or PropSize needs.
  Ui_InitFullScreenDialog(dialog, UI_FULLSCREEN_DONE_BUTTON | UI_FULLSCREEN_SIZE);
  return TakeMenuBar(app, dialog);
}

// A dialog that could not be set up (its record freed already): the error box with its code, and
// the dialog ended.
void EndFailedInit(OsWindow dialog, PlayerApp* app, uint32_t code) {
  App_ShowErrorCodeBox(dialog, UI_KIND_ERROR, STR_ERROR_OCCURRED, code);
  // Has to happen here: with the record gone, the destroy handlers return at once and would leave
  // this dialog as the current one.
  app->currentDialog = 0;
  Os_EndDialog(dialog, -1);
}

// Reverses TakeMenuBar: the desktop is asked to have its bar again before the dialog's own is
// destroyed. Without an application or a main dialog only the second step is done.
void GiveMenuBarBack(PlayerApp* app, OsMenuBar* bar) {
  if (app != nullptr && app->mainDialog != 0) Desk_EnsureMenuBar(app->mainDialog);
  if (bar != nullptr) Os_DestroyMenuBar(bar);
}

// ---- About ----

AboutRecord* AboutOf(OsWindow dialog) { return reinterpret_cast<AboutRecord*>(Os_GetWindowData(dialog)); }

// Also called with a half-filled record after a failed start; calloc left the missing handles
// null. The menu bar is not released here, so AboutDestroy has to hand it back first.
void FreeAbout(OsWindow dialog, AboutRecord* r) {
  if (r == nullptr) return;
  Os_DeleteFont(r->titleFont);
  Os_DeleteFont(r->versionFont);
  Os_DeleteFont(r->productFont);
  Os_DeleteDib(r->logo);
  std::free(r);
  // Messages can still arrive after this, so the window must stop pointing at freed memory; the
  // handlers then see a null record.
  Os_SetWindowData(dialog, 0);
}

// Each stage runs only if the one before succeeded, and all failures meet in the single block at
// the end. The result is 1 either way, since on failure the dialog has already been ended with -1.
intptr_t AboutInit(OsWindow dialog, PlayerApp* app) {
  app->currentDialog = dialog;
  auto* r = static_cast<AboutRecord*>(std::calloc(1, sizeof(AboutRecord)));
  bool ok = r != nullptr;
  if (ok) {
    // Attached before any other call on the dialog, so that messages sent during the set-up find
    // the record.
    Os_SetWindowData(dialog, reinterpret_cast<intptr_t>(r));
    r->application = app;
    r->screenClass = app->screenClass;
    const bool small = SmallScreen(r->screenClass);
    const AboutMetrics& m = small ? ABOUT_SMALL : ABOUT_LARGE;
    r->logo = App_LoadBitmapResource(&app->browser, small ? ABOUT_LOGO_SMALL : ABOUT_LOGO_LARGE);
    r->titleFont = Ui_CreateFont(m.titleHeight, 700);
    // The version line takes titleHeight as its font height too; only the weight differs from the
    // title's font.
    r->versionFont = Ui_CreateFont(m.titleHeight, 400);
    r->productFont = Ui_CreateFont(m.productFont, 700);
    r->title = Os_GetDlgItem(dialog, ABOUT_ID_TITLE);
    ok = r->logo != nullptr && r->titleFont != nullptr && r->versionFont != nullptr && r->productFont != nullptr &&
         r->title != 0;
  }
  if (ok) {
    // The controls use these fonts without owning them, so the record has to keep them until the
    // dialog is destroyed.
    Os_SendMessage(r->title, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(r->titleFont), 0);
    Os_SendDlgItemMessage(dialog, ABOUT_ID_VERSION, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(r->versionFont), 0);
    Os_SendDlgItemMessage(dialog, ABOUT_ID_PRODUCT, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(r->productFont), 0);
    Os_SetDlgItemText(dialog, ABOUT_ID_TITLE, App_GetString(STR_ABOUT));
    char16_t version[128] = {};
    About_BuildVersionText(version, 128);
    Os_SetDlgItemText(dialog, ABOUT_ID_VERSION, version);
    Os_SetDlgItemText(dialog, ABOUT_ID_PRODUCT, App_GetString(STR_PRODUCT));
    // The last step that can fail, and the only one that touches the desktop. A failure up to and
    // including it therefore leaves no bar to give back.
    r->menuBar = ShowAsShellDialog(app, dialog);
    ok = r->menuBar != nullptr;
  }
  if (!ok) {
    // The record goes before the error box is shown, so messages handled while the box is up find
    // none. r is null here when the allocation itself failed.
    FreeAbout(dialog, r);
    EndFailedInit(dialog, app, ABOUT_INIT_FAILED);
  }
  return 1;
}

// Places the lines below the logo's height. For a logo 100 high on a small screen the product line
// starts at 100 + 16 + 1 + 12 = 129 and the version line at 147. Without a logo its height counts
// as 0.
void AboutSize(OsWindow dialog, const AboutRecord* r) {
  const AboutMetrics& m = SmallScreen(r->screenClass) ? ABOUT_SMALL : ABOUT_LARGE;
  OsRect client{};
  Os_GetClientRect(dialog, &client);
  const int32_t width = client.right - client.left;
  const int32_t logoHeight = r->logo != nullptr ? r->logo->height : 0;
  Os_MoveWindow(r->title, m.margin, m.titleTop, WorkWidth() - m.margin, m.titleHeight);
  Os_MoveWindow(Os_GetDlgItem(dialog, ABOUT_ID_PRODUCT), 0, logoHeight + m.productSpace + m.underline + m.lineGap,
                width, m.productHeight);
  Os_MoveWindow(Os_GetDlgItem(dialog, ABOUT_ID_VERSION), 0, logoHeight + m.versionSpace + m.underline + m.lineGap,
                width, m.versionHeight);
}

// Begin and end of painting run even without a record; otherwise the window would stay marked as
// needing paint and be asked again.
void AboutPaint(OsWindow dialog, const AboutRecord* r) {
  OsRect box{};
  OsDc* dc = Os_BeginPaint(dialog, &box);
  if (dc == nullptr) return;
  if (r != nullptr) {
    const AboutMetrics& m = SmallScreen(r->screenClass) ? ABOUT_SMALL : ABOUT_LARGE;
    DrawUnderline(dc, r->title, ControlHeight(r->title) + m.underTitle, m.underline, m.margin);
    if (r->logo != nullptr) {
      if (OsDc* source = Os_CreateDibDc(r->logo)) {
        OsRect client{};
        Os_GetClientRect(dialog, &client);
        const int32_t top = m.underline + m.underTitle + m.underUnderline;
        // Centred in the client width: a logo 180 wide in 240 starts at x = 30. A wider logo gets
        // a negative x and loses about the same on both sides.
        Os_BitBlt(dc, (client.right - client.left - r->logo->width) / 2, top, r->logo->width, r->logo->height,
                  source, 0, 0);
        Os_DeleteDc(source);
      }
    }
  }
  Os_EndPaint(dialog, dc);
}

// However the dialog ends (OK, or a quit that ends its loop), the desktop gets its bar back and the
// record goes with the window.
void AboutDestroy(OsWindow dialog, AboutRecord* r) {
  // After a failed start the record is already gone and EndFailedInit has cleared the current
  // dialog, so nothing is left to do.
  if (r == nullptr) return;
  // Read out now because the record is freed before the application is used for the last time.
  PlayerApp* app = r->application;
  GiveMenuBarBack(app, r->menuBar);
  r->menuBar = nullptr;
  FreeAbout(dialog, r);
  // Cleared only while it still names this dialog, so that another dialog registered meanwhile is
  // kept.
  if (app != nullptr && app->currentDialog == dialog) app->currentDialog = 0;
}

// The low 16 bits hold the command's id; the rest of wParam is ignored. Cancel counts as OK
// because neither dialog has changes to discard.
bool IsOk(uintptr_t wParam) {
  const uint32_t id = static_cast<uint32_t>(wParam & 0xFFFF);
  return id == OS_ID_OK || id == MENU_BTN_OK || id == OS_ID_CANCEL;
}

// ---- Property ----

PropertyRecord* PropOf(OsWindow dialog) { return reinterpret_cast<PropertyRecord*>(Os_GetWindowData(dialog)); }

// A missing application counts as screen class 0 and so gives the small metrics.
const PropMetrics& PropMetricsOf(const PlayerApp* app) {
  return SmallScreen(app != nullptr ? app->screenClass : 0) ? PROP_SMALL : PROP_LARGE;
}

// The box swallows the request to select its whole text that the dialog manager sends when the box
// gets the focus (start 0, end -1 here; the end 0x7FFFFFFE of other dialog managers too).
intptr_t PropTextProc(OsWindow box, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The record hangs on the dialog, not on the box, so this works only while the box is a direct
  // child of the dialog.
  PropertyRecord* r = PropOf(Os_GetParent(box));
  // Only a selection from 0 to one of the two end values is dropped; a request such as 0 to 10
  // still reaches the box's own procedure.
  if (message == OS_EM_SETSEL && wParam == 0 && (lParam == -1 || lParam == 0x7FFFFFFE)) return 0;
  return r != nullptr && r->oldTextProc != nullptr ? r->oldTextProc(box, message, wParam, lParam) : 0;
}

void FreeProp(OsWindow dialog, PropertyRecord* r) {
  if (r == nullptr) return;
  // The box gets its own procedure back before the record is freed. PropTextProc would find no
  // record afterwards and answer every message with 0. The saved procedure is null when the start
  // failed before the box was hooked.
  if (r->textBox != 0 && r->oldTextProc != nullptr) Os_SetWindowProc(r->textBox, r->oldTextProc);
  Os_DeleteFont(r->titleFont);
  Os_DeleteFont(r->textFont);
  std::free(r);
  Os_SetWindowData(dialog, 0);
}

// Follows the same plan as AboutInit, with the loading of the widget's package as one more step
// that can fail. The request lives on the caller's stack, so its pointers are copied into the
// record.
intptr_t PropInit(OsWindow dialog, const PropertyRequest* request) {
  PlayerApp* app = request->application;
  app->currentDialog = dialog;
  auto* r = static_cast<PropertyRecord*>(std::calloc(1, sizeof(PropertyRecord)));
  bool ok = r != nullptr;
  if (ok) {
    Os_SetWindowData(dialog, reinterpret_cast<intptr_t>(r));
    r->application = app;
    r->store = request->store;
    r->record = request->record;
    const PropMetrics& m = PropMetricsOf(app);
    r->titleFont = Ui_CreateFont(m.fontHeight, 700);
    r->textFont = Ui_CreateFont(m.fontHeight, 400);
    r->title = Os_GetDlgItem(dialog, PROP_ID_TITLE);
    r->textBox = Os_GetDlgItem(dialog, PROP_ID_TEXT);
    ok = r->titleFont != nullptr && r->textFont != nullptr && r->title != 0 && r->textBox != 0;
  }
  if (ok) {
    Os_SendMessage(r->title, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(r->titleFont), 0);
    Os_SendMessage(r->textBox, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(r->textFont), 0);
    Os_SetDlgItemText(dialog, PROP_ID_TITLE, App_GetString(STR_PROPERTY));
    // Filled before the box is hooked and before the desktop's bar is taken, so a package that
    // does not load leaves both as they were.
    ok = Prop_FillText(r) == 0;
  }
  if (ok) {
    r->oldTextProc = Os_SetWindowProc(r->textBox, PropTextProc);
    r->menuBar = ShowAsShellDialog(app, dialog);
    ok = r->menuBar != nullptr;
  }
  if (!ok) {
    FreeProp(dialog, r);
    EndFailedInit(dialog, app, PROP_INIT_FAILED);
  }
  return 1;
}

// With the small metrics and a client area of 240 by 300, the text box starts at y = 12 + 3 * 4 +
// 2 * 1 = 26, is 240 - 10 = 230 wide and 300 - 8 - 26 = 266 high, which leaves 8 pixels free at
// the bottom.
void PropSize(OsWindow dialog, const PropertyRecord* r) {
  const PropMetrics& m = PropMetricsOf(r->application);
  OsRect client{};
  Os_GetClientRect(dialog, &client);
  Os_MoveWindow(r->title, m.margin, m.titleTop, WorkWidth() - m.margin, m.fontHeight);
  const int32_t top = m.fontHeight + 3 * m.titleTop + 2 * m.underline;
  Os_MoveWindow(r->textBox, m.margin, top, client.right - client.left - 2 * m.margin,
                client.bottom - 2 * m.titleTop - top);
}

// Same order as AboutDestroy: bars exchanged first, then the record freed, then the current dialog
// cleared if it is still this one.
void PropDestroy(OsWindow dialog, PropertyRecord* r) {
  if (r == nullptr) return;
  PlayerApp* app = r->application;
  GiveMenuBarBack(app, r->menuBar);
  r->menuBar = nullptr;
  FreeProp(dialog, r);
  if (app != nullptr && app->currentDialog == dialog) app->currentDialog = 0;
}

// A configuration text as wide text (empty when absent).
std::u16string ConfigText(const WidgetRecord* record, int32_t key) {
  const char* text = nullptr;
  const int32_t n = Wst_GetFirstConfigText(record, key, &text);
  if (n <= 0 || text == nullptr) return std::u16string();
  // UTF-8 never turns into more UTF-16 units than it has bytes, so n units and one for a
  // terminator are enough. The string is then cut to the count the conversion returned; zero or
  // less gives an empty text.
  std::u16string out(static_cast<size_t>(n) + 1, u'\0');
  const int32_t units = Cs_Utf8ToWideBuf(text, n, out.data(), n + 1);
  out.resize(units > 0 ? static_cast<size_t>(units) : 0);
  return out;
}

// Each byte becomes one unit, which is right for ASCII only; text from a configuration has to go
// through ConfigText.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

std::u16string Number(int32_t value) {
  // The longest value, -2147483648, takes 11 characters and the terminator.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  return Ascii(digits);
}

// "%s/%s" of two values, nothing when both are empty.
std::u16string Pair(const std::u16string& a, const std::u16string& b) {
  // One missing value still keeps the slash: "240" with nothing gives "240/", nothing with "320"
  // gives "/320".
  if (a.empty() && b.empty()) return std::u16string();
  return a + u"/" + b;
}

// Two window sizes, each given only when not 0.
std::u16string SizePair(int32_t a, int32_t b) {
  // Going through Pair, 240 and 320 give "240/320", 240 and 0 give "240/", and two zeros give an
  // empty text, so the row shows its label alone.
  return Pair(a != 0 ? Number(a) : std::u16string(), b != 0 ? Number(b) : std::u16string());
}

// An unknown size stays empty, so the row never shows the unit without a number.
std::u16string Bytes(const std::u16string& count) { return count.empty() ? count : count + u" bytes"; }

}  // namespace

// ---- The about dialog ----

void About_BuildVersionText(char16_t* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  const std::u16string version = Ascii(TOBREL_VERSION);
  std::u16string text;
  // The order of these calls is the order on the screen. String 367 is used twice, and the
  // platform decides between strings 388 and 389.
  AppendPiece(&text, App_GetString(364));
  AppendPiece(&text, version.c_str());
  AppendPiece(&text, App_GetString(367));
  AppendPiece(&text, App_GetString(365));
  AppendPiece(&text, App_GetString(App_GetPlatformType() == PLATFORM_POCKET_PC ? 388 : 389));
  AppendPiece(&text, App_GetString(367));
  AppendPiece(&text, App_GetString(366));
  AppendPiece(&text, App_GetString(369));
  AppendPiece(&text, App_GetString(370));
  // Nine pieces of at most 20 units can reach 180, more than the 128 units AboutInit offers; such
  // a text is cut to 127 and the terminator.
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = 0;
}

// Until the init message has been handled the record is null, and it is null again after a failed
// start, so each case has to cope with that. Ending the dialog frees nothing by itself; the
// clean-up is left to the destroy message.
intptr_t About_DialogProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  AboutRecord* r = AboutOf(dialog);
  switch (message) {
    case OS_MSG_INITDIALOG: return AboutInit(dialog, reinterpret_cast<PlayerApp*>(lParam));
    case OS_MSG_SIZE:
      if (r != nullptr) AboutSize(dialog, r);
      return 1;
    case OS_MSG_PAINT: AboutPaint(dialog, r); return 1;
    case OS_MSG_CTLCOLORSTATIC: return r != nullptr && TitleColours(r->title, wParam, lParam) ? 1 : 0;
    case OS_MSG_COMMAND:
      if (!IsOk(wParam)) return 0;
      Os_EndDialog(dialog, 1);
      return 1;
    case OS_MSG_CLOSE: Os_EndDialog(dialog, 1); return 1;
    case OS_MSG_DESTROY: AboutDestroy(dialog, r); return 0;
    default: return 0;
  }
}

intptr_t About_Run(PlayerApp* app) {
  // The same code as a dialog that failed to start, so a caller cannot tell the two apart.
  if (app == nullptr) return -1;
  // Returns only when the dialog has ended. The application travels as the init parameter and
  // arrives as lParam of the init message.
  return Os_DialogBox(&ABOUT_TEMPLATE, app->mainDialog, About_DialogProc, reinterpret_cast<intptr_t>(app));
}

// ---- The property dialog ----

int32_t Prop_BuildText(const PropertyRecord* r, char16_t* out, int32_t capacity) {
  // Returns the length without the terminator, or -1 for unusable arguments. A capacity of 1 is
  // accepted and yields an empty text.
  if (r == nullptr || r->record == nullptr || out == nullptr || capacity < 1) return -1;
  const WidgetRecord* record = r->record;
  // Decides where the sizes come from: a widget with an open window shows its present values, one
  // without shows what its configuration states.
  const OsWindow window = r->application != nullptr ? Wwin_FindByWidgetIndex(r->application, record->widgetId) : 0;
  std::u16string size;
  int32_t saved = 0;
  char16_t path[260] = {};
  // The saved package's size is used only if the widget has a window, the lookup succeeds and the
  // size is above 0; in all other cases the configured size is shown.
  if (window != 0 && r->store != nullptr &&
      Desk_GetSavedPackageInfo(r->store, record->widgetId, path, 260, &saved) == 0 && saved > 0)
    size = Bytes(Number(saved));
  else
    size = Bytes(ConfigText(record, WCFG_PACKAGE_SIZE));
  std::u16string sizes, maxSizes;
  if (window != 0) {
    int32_t w = 0, h = 0;
    Wwin_GetSize(window, &w, &h);
    sizes = SizePair(w, h);
    Wwin_GetMaxSize(window, &w, &h);
    maxSizes = SizePair(w, h);
  } else {
    sizes = Pair(ConfigText(record, WCFG_WIDTH), ConfigText(record, WCFG_HEIGHT));
    maxSizes = Pair(ConfigText(record, WCFG_MAX_WIDTH), ConfigText(record, WCFG_MAX_HEIGHT));
  }
  // The order here is the order in the box. Prop_FillText sizes its buffer for twelve rows, so a
  // row added here needs that number raised as well.
  const struct {
    int32_t label;
    std::u16string value;
  } rows[] = {
      {183, ConfigText(record, WCFG_NAME)},        {184, ConfigText(record, WCFG_VERSION)},
      {185, ConfigText(record, WCFG_PROFILE)},     {186, size},
      {187, sizes},                                {168, maxSizes},
      {188, ConfigText(record, WCFG_DESCRIPTION)}, {189, ConfigText(record, WCFG_AUTHOR_NAME)},
      {190, ConfigText(record, WCFG_AUTHOR_URL)},  {191, ConfigText(record, WCFG_AUTHOR_EMAIL)},
      {169, ConfigText(record, WCFG_LICENSE)},     {170, ConfigText(record, WCFG_LICENSE_HREF)},
  };
  std::u16string text;
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const char16_t* label = App_GetString(rows[i].label);
    // Label and value are joined with nothing between them, so any colon or space has to be part
    // of the label string.
    std::u16string row = std::u16string(label != nullptr ? label : u"") + rows[i].value;
    // The limit covers label and value together, so one long description cannot crowd out the rows
    // after it.
    if (row.size() > static_cast<size_t>(PROP_ROW_MAX)) row.resize(PROP_ROW_MAX);
    // Two line breaks leave a blank line between rows; four units per gap is what Prop_FillText
    // counts on.
    if (i > 0) text += u"\r\n\r\n";
    text += row;
  }
  const size_t n = text.size() < static_cast<size_t>(capacity - 1) ? text.size() : static_cast<size_t>(capacity - 1);
  std::memcpy(out, text.data(), n * sizeof(char16_t));
  out[n] = 0;
  return static_cast<int32_t>(n);
}

int32_t Prop_FillText(PropertyRecord* r) {
  if (r == nullptr || r->record == nullptr) return -1;
  int32_t rc;
  do {
    // Repeated for as long as the load answers -2; any other result ends the loop, and only 0
    // counts as loaded. The rows are built after this, from the loaded package's configuration.
    rc = Wst_LoadWidgetPackage(r->record);
  } while (rc == -2);
  if (rc != 0) return -1;
  // Twelve rows of at most 255 characters and their separators.
  constexpr int32_t CAPACITY = 12 * (PROP_ROW_MAX + 4) + 1;
  // CAPACITY is 12 * 259 + 1 = 3109 units. The longest text needs 12 * 255 + 11 * 4 + 1 = 3105, so
  // rows at their limit are not cut again.
  auto* text = static_cast<char16_t*>(std::malloc(CAPACITY * sizeof(char16_t)));
  if (text == nullptr) return -1;
  Prop_BuildText(r, text, CAPACITY);
  // Sent, not posted, so the message has been handled by the time the buffer is freed.
  if (r->textBox != 0) Os_SendMessage(r->textBox, OS_MSG_SETTEXT, 0, reinterpret_cast<intptr_t>(text));
  std::free(text);
  return 0;
}

intptr_t Prop_DialogProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  PropertyRecord* r = PropOf(dialog);
  switch (message) {
    case OS_MSG_INITDIALOG: return PropInit(dialog, reinterpret_cast<const PropertyRequest*>(lParam));
    case OS_MSG_SIZE:
      if (r != nullptr) PropSize(dialog, r);
      return 1;
    case OS_MSG_PAINT: {
      OsRect box{};
      if (OsDc* dc = Os_BeginPaint(dialog, &box)) {
        if (r != nullptr) {
          const PropMetrics& m = PropMetricsOf(r->application);
          // For a title 12 high this gives y = 12 + 2 * 4 = 20, six pixels above the text box's
          // top at 26.
          DrawUnderline(dc, r->title, ControlHeight(r->title) + 2 * m.titleTop, m.underline, m.margin);
        }
        Os_EndPaint(dialog, dc);
      }
      return 1;
    }
    case OS_MSG_CTLCOLORSTATIC: return r != nullptr && TitleColours(r->title, wParam, lParam) ? 1 : 0;
    case OS_MSG_COMMAND:
      if (!IsOk(wParam)) return 0;
      Os_EndDialog(dialog, 1);
      return 1;
    case OS_MSG_CLOSE: Os_EndDialog(dialog, 1); return 1;
    case OS_MSG_DESTROY: PropDestroy(dialog, r); return 0;
    default: return 0;
  }
}

intptr_t Desk_ShowWidgetProperty(OsWindow desktopDialog, OsWindow widgetWindow) {
  DesktopRecord* desk = Desk_GetRecord(desktopDialog);
  if (desk == nullptr) return 0;
  const int32_t index = Wwin_GetWidgetIndex(widgetWindow);
  if (index < 0) return 0;  // a folder widget
  WidgetRecord* record = nullptr;
  // The dialog never opens without a record, so PropInit and Prop_FillText can count on one from
  // this path.
  if (Wst_FindWidgetById(desk->store, index, &record) != 0 || record == nullptr) return 0;
  PlayerApp* app = desk->application;
  // Lives on this stack frame, which is enough because the dialog box call does not return before
  // the dialog has ended.
  const PropertyRequest request = {app, desk->store, record};
  // Set and cleared around the modal run, with no return between, so the flag is taken back
  // whatever the end code, a failed start included.
  App_SetUiFlag(app, UI_MODAL_DIALOG, 1);
  const intptr_t result = Os_DialogBox(&PROP_TEMPLATE, desktopDialog, Prop_DialogProc, reinterpret_cast<intptr_t>(&request));
  App_SetUiFlag(app, UI_MODAL_DIALOG, 0);
  return result;
}

// ---- The desktop's commands ----

namespace {

void RunAbout(PlayerApp* app) { About_Run(app); }
void RunProperty(PlayerApp* app, OsWindow widgetWindow) {
  if (app != nullptr) Desk_ShowWidgetProperty(app->mainDialog, widgetWindow);
}
// Opens the settings on the general page. The store parameter is there only to fit the table's
// signature.
void RunSettings(PlayerApp* app, WidgetStore* /*store*/) {
  if (app == nullptr) return;
  const SettingsDialogRequest request = {app, 0, SET_PAGE_GENERAL};
  Set_RunSettingsDialog(app->mainDialog, &request);
}

// Needs static lifetime, since Desk_SetDialogOps receives its address. The manager entry is null:
// this table supplies no such command.
const DeskDialogOps SHELL_DIALOGS = {
    .runManager = nullptr, .runSettings = RunSettings, .runAbout = RunAbout, .runProperty = RunProperty};

}  // namespace

// Has to run before the desktop can reach these dialogs through its table of commands.
void Desk_InstallShellDialogs() { Desk_SetDialogOps(&SHELL_DIALOGS); }
