// The message box of platform/os_dialog.h: a modal dialog laid out in pixels by its text, with the
// caption as its title, an icon drawn by the box itself and a row of push buttons.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/os_control_parts.h"
#include "platform/os_dialog.h"
#include "platform/os_screen.h"

namespace {

// The layout sizes from here on are pixels, not dialog units, because the box places its own
// controls.
constexpr int32_t kMargin = 10;
constexpr int32_t kIcon = 32;
constexpr int32_t kButtonHeight = 22;
constexpr int32_t kButtonMinWidth = 60;
constexpr int32_t kButtonGap = 8;
constexpr int32_t kTextMaxWidth = 300;

// What the caller asked for, handed to BoxProc as the creation parameter. It lives on the stack of
// Os_MessageBox and borrows the text, so BoxProc reads it only while handling OS_MSG_INITDIALOG.
struct BoxSpec {
  const char16_t* text;
  uint32_t type;
};

struct ButtonSpec {
  int32_t id;
  const char16_t* label;
};

// The order is the left-to-right order of the row, and index 1 is what OS_MB_DEFBUTTON2 picks. A
// type such as 0x0024 is masked to 0x0004 and gives Yes and No; a value with no case of its own
// gives OK alone.
std::vector<ButtonSpec> ButtonsOf(uint32_t type) {
  switch (type & OS_MB_TYPEMASK) {
    case OS_MB_OKCANCEL: return {{OS_ID_OK, u"OK"}, {OS_ID_CANCEL, u"Cancel"}};
    case OS_MB_YESNO: return {{OS_ID_YES, u"Yes"}, {OS_ID_NO, u"No"}};
    default: return {{OS_ID_OK, u"OK"}};
  }
}

// The icon of the type, in a kIcon square at the rectangle's top-left.
void DrawIcon(OsDc* dc, OsFont* font, uint32_t icon, const OsRect& r) {
  // Filling comes before the switch, so an icon value without a case leaves a plain square.
  Os_FillRect(dc, &r, OS_COLOUR_FACE);
  const OsRect ring{r.left, r.top, r.left + kIcon, r.top + kIcon};
  const char16_t* mark = u"";
  uint32_t markColour = OS_COLOUR_WINDOW;
  Os_SetPen(dc, OS_COLOUR_FRAME, 1);
  switch (icon) {
    case OS_MB_ICONSTOP:
      Os_SetBrush(dc, 0x00D02020, 0);
      Os_Ellipse(dc, &ring);
      mark = u"X";
      break;
    case OS_MB_ICONQUESTION:
      Os_SetBrush(dc, 0x002050C0, 0);
      Os_Ellipse(dc, &ring);
      mark = u"?";
      break;
    case OS_MB_ICONEXCLAMATION: {
      OsPoint tri[3] = {{r.left + kIcon / 2, r.top}, {r.left + kIcon, r.top + kIcon}, {r.left, r.top + kIcon}};
      Os_SetBrush(dc, 0x00F0C020, 0);
      Os_FillPolygon(dc, tri, 3);
      mark = u"!";
      markColour = OS_COLOUR_TEXT;
      break;
    }
    case OS_MB_ICONINFORMATION:
      Os_SetBrush(dc, 0x002050C0, 0);
      Os_Ellipse(dc, &ring);
      mark = u"i";
      break;
    default: return;
  }
  const int32_t mw = Ctl_TextWidth(font, mark, 1), mh = Ctl_LineHeight(font);
  Ctl_DrawText(dc, font, r.left + (kIcon - mw) / 2, r.top + (kIcon - mh) / 2 + (icon == OS_MB_ICONEXCLAMATION ? 4 : 0), ring,
               mark, 1, markColour);
}

// Lays the box out once at OS_MSG_INITDIALOG, paints the icon on request and turns commands into
// the end code. Messages answered with 0 are left to the dialog's own handling.
intptr_t BoxProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case OS_MSG_INITDIALOG: {
      const auto* spec = reinterpret_cast<const BoxSpec*>(lParam);
      OsFont* font = Os_GetDialogFont(dialog);
      const std::u16string text = spec->text != nullptr ? std::u16string(spec->text) : std::u16string();
      int32_t sw = 0, sh = 0;
      Os_GetScreenSize(&sw, &sh);
      const uint32_t icon = spec->type & OS_MB_ICONMASK;
      const int32_t iconSpace = icon != 0 ? kIcon + kMargin : 0;
      // The wrap width shrinks on a narrow screen but stays at 40 or more. With an icon (32 + 10 =
      // 42) a screen 240 wide leaves 240 - 20 - 42 - 8 = 170, while one 800 wide is held at 300.
      const int32_t maxText = std::max(40, std::min(kTextMaxWidth, sw - 2 * kMargin - iconSpace - 8));
      const std::vector<CtlLine> lines = Ctl_WrapText(font, text, maxText);
      int32_t textWidth = 0;
      for (const CtlLine& l : lines) textWidth = std::max(textWidth, Ctl_TextWidth(font, text.data() + l.start, l.length));
      const int32_t textHeight = static_cast<int32_t>(lines.size()) * Ctl_LineHeight(font);
      const std::vector<ButtonSpec> buttons = ButtonsOf(spec->type);
      // The buttons share one width: that of the widest label plus 16, and at least 60.
      int32_t bw = kButtonMinWidth;
      for (const ButtonSpec& b : buttons) bw = std::max(bw, Ctl_TextWidth(font, b.label, static_cast<int32_t>(Os_TextUnits(b.label))) + 16);
      const int32_t n = static_cast<int32_t>(buttons.size());
      const int32_t rowWidth = n * bw + (n - 1) * kButtonGap;
      const int32_t clientW = std::max(iconSpace + textWidth + 2 * kMargin, rowWidth + 2 * kMargin);
      const int32_t bodyH = std::max(icon != 0 ? kIcon : 0, textHeight);
      // One line of text 13 high beside an icon gives 10 + 32 + 10 + 22 + 10 = 84.
      const int32_t clientH = kMargin + bodyH + kMargin + kButtonHeight + kMargin;
      OsRect client{};
      Os_GetDialogClientRect(dialog, &client);
      // The template has no size yet, so only the client area's offset inside the window is taken.
      // Each control position below has to add it, or the controls would slide under the title
      // bar.
      const int32_t ox = client.left, oy = client.top;
      if (icon != 0) {
        OsWindow ic = Os_CreateWindowEx(0, OS_CLASS_STATIC, "", OS_WS_CHILD | OS_WS_VISIBLE | OS_SS_OWNERDRAW,
                                        ox + kMargin, oy + kMargin, kIcon, kIcon, dialog, 0);
        Ctl_SetId(ic, OS_MB_ICON_ID);
      }
      // The label gets the width the text was wrapped at, not the narrower measured one, and is
      // centred vertically beside a taller icon.
      OsWindow label = Os_CreateWindowEx(0, OS_CLASS_STATIC, "", OS_WS_CHILD | OS_WS_VISIBLE | OS_SS_LEFT,
                                         ox + kMargin + iconSpace, oy + kMargin + (bodyH - textHeight) / 2,
                                         maxText, std::max(textHeight, 1), dialog, 0);
      Ctl_SetId(label, OS_MB_TEXT_ID);
      Os_SendMessage(label, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(font), 0);
      Os_SendMessage(label, OS_MSG_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str()));
      // OS_MB_DEFBUTTON2 has no effect on a box with a single button.
      const int32_t defIndex = (spec->type & OS_MB_DEFBUTTON2) != 0 && n > 1 ? 1 : 0;
      int32_t x = ox + (clientW - rowWidth) / 2;
      const int32_t y = oy + kMargin + bodyH + kMargin;
      OsWindow focus = 0;
      for (int32_t i = 0; i < n; i++) {
        // Only the first button starts a group, so the arrow keys treat the row as one.
        const uint32_t style = OS_WS_CHILD | OS_WS_VISIBLE | OS_WS_TABSTOP | (i == 0 ? OS_WS_GROUP : 0) |
                               (i == defIndex ? OS_BS_DEFPUSHBUTTON : OS_BS_PUSHBUTTON);
        OsWindow b = Os_CreateWindowEx(0, OS_CLASS_BUTTON, "", style, x, y, bw, kButtonHeight, dialog, 0);
        Ctl_SetId(b, buttons[static_cast<size_t>(i)].id);
        Os_SendMessage(b, OS_MSG_SETFONT, reinterpret_cast<uintptr_t>(font), 0);
        Os_SendMessage(b, OS_MSG_SETTEXT, 0, reinterpret_cast<intptr_t>(buttons[static_cast<size_t>(i)].label));
        if (i == defIndex) focus = b;
        x += bw + kButtonGap;
      }
      Os_SendMessage(dialog, OS_DM_SETDEFID, static_cast<uintptr_t>(buttons[static_cast<size_t>(defIndex)].id), 0);
      // The window grows to the laid-out client area and is centred over its owner or the screen.
      const int32_t winW = clientW + 2 * ox, wh = clientH + oy + ox;
      OsRect over{0, 0, sw, sh};
      const OsWindow owner = Os_GetOwner(dialog);
      if (owner != 0 && Os_IsWindowVisible(owner) != 0) {
        OsRect o{};
        Os_GetWindowRect(owner, &o.left, &o.top, &o.right, &o.bottom);
        if (o.right > o.left && o.bottom > o.top) over = o;
      }
      // A box larger than its owner gets a negative half-difference; the lower bound of 0 keeps
      // its title bar from starting off the screen's top or left.
      const int32_t wx = std::max(0, over.left + (over.right - over.left - winW) / 2);
      const int32_t wy = std::max(0, over.top + (over.bottom - over.top - wh) / 2);
      Os_SetWindowPos(dialog, 0, wx, wy, winW, wh, OS_SWP_NOZORDER | OS_SWP_NOACTIVATE);
      // Painting happens after this message, so the icon is kept in the window's data, where
      // OS_MSG_DRAWITEM finds it.
      Os_SetWindowData(dialog, static_cast<intptr_t>(icon));
      // The default button takes the focus once shown.
      Os_SendMessage(dialog, OS_MSG_NEXTDLGCTL, static_cast<uintptr_t>(focus), 1);
      // The focus was set just above; a non-zero answer would let the dialog focus the control it
      // chose itself.
      return 0;
    }
    case OS_MSG_DRAWITEM: {
      const auto* item = reinterpret_cast<const OsDrawItem*>(lParam);
      if (item->controlId != OS_MB_ICON_ID) return 0;
      DrawIcon(item->dc, Os_GetDialogFont(dialog), static_cast<uint32_t>(Os_GetWindowData(dialog)), item->rect);
      return 1;
    }
    case OS_MSG_COMMAND: {
      const int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
      if (id == OS_ID_CANCEL) {
        // Escape and a close answer Cancel where there is one, No for Yes/No, OK for OK alone.
        if (Os_GetDlgItem(dialog, OS_ID_CANCEL) != 0) Os_EndDialog(dialog, OS_ID_CANCEL);
        else if (Os_GetDlgItem(dialog, OS_ID_NO) != 0) Os_EndDialog(dialog, OS_ID_NO);
        else Os_EndDialog(dialog, OS_ID_OK);
        return 1;
      }
      // The button must exist in this box: Enter's OS_ID_OK does not end a Yes/No box with an id
      // it never offered.
      if (Os_GetDlgItem(dialog, id) != 0 && (id == OS_ID_OK || id == OS_ID_YES || id == OS_ID_NO)) {
        Os_EndDialog(dialog, id);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

// The template has no size and no items because BoxProc measures the text first. The spec can stay
// on this stack since Os_DialogBox returns only after the dialog has ended.
int32_t Os_MessageBox(OsWindow owner, const char16_t* text, const char16_t* caption, uint32_t type) {
  BoxSpec spec{text, type};
  const OsDialogTemplate box{OS_DS_MODALFRAME | OS_DS_SETFOREGROUND | OS_WS_VISIBLE,
                             (type & OS_MB_TOPMOST) != 0 ? OS_WS_EX_TOPMOST : 0u,
                             0, 0, 0, 0, caption != nullptr ? caption : u"", nullptr, 0, 0};
  const intptr_t r = Os_DialogBox(&box, owner, BoxProc, reinterpret_cast<intptr_t>(&spec));
  return static_cast<int32_t>(r);
}
