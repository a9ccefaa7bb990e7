/*
 * Implements the static, button, progress and combo box classes as window procedures over one
 * state record per window, plus the measuring and edge drawing that other controls share. The
 * control procedures drop the record on OS_MSG_DESTROY; otherwise they fetch it, offer most
 * messages to a common handler and then treat their own. Input changes the record and invalidates
 * the window, and painting later reads the record back. Parents learn of clicks and selections
 * through command messages. A combo's open list is a separate window that just paints, while the
 * combo itself holds the capture and handles pointer and keys.
 */
#include "platform/os_controls.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_control_parts.h"
#include "platform/os_font.h"

// --- shared parts ----------------------------------------------------------------------------------

size_t Os_TextUnits(const char16_t* text) {
  // Null counts as an empty text, so message handlers can pass an lParam on without testing it
  // first.
  size_t n = 0;
  if (text != nullptr)
    while (text[n] != 0) n++;
  return n;
}

namespace {

// A memory context without pixels, for measuring in a font.
struct MeasureDc {
  // Null when no context could be created; the measuring functions test it before use.
  OsDc* dc;
  explicit MeasureDc(OsFont* font) : dc(Os_CreateDibDc(nullptr)) {
    if (dc != nullptr) Os_SelectFont(dc, font);
  }
  ~MeasureDc() {
    if (dc != nullptr) Os_DeleteDc(dc);
  }
};

std::map<OsWindow, int32_t>& Ids() {
  static std::map<OsWindow, int32_t> ids;
  return ids;
}

}  // namespace

// Builds and drops a context for the one measurement, so no caller needs a device context of its
// own. An empty text or a failed context measures 0.
int32_t Ctl_TextWidth(OsFont* font, const char16_t* text, int32_t length) {
  if (length <= 0) return 0;
  MeasureDc m(font);
  int32_t w = 0, h = 0;
  if (m.dc == nullptr) return 0;
  Os_GetTextExtent(m.dc, text, length, &w, &h);
  return w;
}

int32_t Ctl_LineHeight(OsFont* font) {
  MeasureDc m(font);
  OsTextMetrics tm{};
  if (m.dc == nullptr || Os_GetTextMetrics(m.dc, &tm) == 0) return 16;
  return tm.height;
}

// Returns offsets into the text, not copies, so the lines are valid only for that same text. An
// empty text gives one empty line, and a final '\n' adds one: "ab\n" becomes {0, 2} and {3, 0}.
std::vector<CtlLine> Ctl_WrapText(OsFont* font, const std::u16string& text, int32_t width) {
  std::vector<CtlLine> lines;
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start <= n) {
    int32_t end = start;
    while (end < n && text[static_cast<size_t>(end)] != u'\n') end++;
    // The '\r' is dropped through a second end mark, because the next paragraph must still start
    // just after the '\n' at end.
    int32_t hardEnd = end;
    if (hardEnd > start && text[static_cast<size_t>(hardEnd - 1)] == u'\r') hardEnd--;
    // Break the paragraph [start, hardEnd) to the width.
    int32_t p = start;
    // The body runs at least once, which is what gives an empty paragraph its own empty line.
    do {
      int32_t len = hardEnd - p;
      if (width > 0 && Ctl_TextWidth(font, text.data() + p, len) > width) {
        // The longest prefix that fits, then back to the last space within it.
        int32_t fit = 1;
        while (fit < len && Ctl_TextWidth(font, text.data() + p, fit + 1) <= width) fit++;
        // The unit at p + brk is the first one left off the line, so a space right behind the
        // fitting part counts as a break. With "one two" and room for 5 units, brk goes back from
        // 5 to 3, the line is {0, 3} and the next starts at 4.
        int32_t brk = fit;
        while (brk > 0 && text[static_cast<size_t>(p + brk)] != u' ') brk--;
        if (brk > 0) {
          lines.push_back(CtlLine{p, brk});
          p += brk;
          while (p < hardEnd && text[static_cast<size_t>(p)] == u' ') p++;
        } else {
          // There is no space to break at, so the word is cut. Since fit is at least 1, p moves on
          // even when a single character is wider than the line, and the loop ends.
          lines.push_back(CtlLine{p, fit});
          p += fit;
        }
        // In a do loop this still tests p < hardEnd, so a break whose skipped spaces reach the
        // paragraph's end adds no empty line.
        continue;
      }
      lines.push_back(CtlLine{p, len});
      p = hardEnd;
    } while (p < hardEnd);
    if (end >= n) break;
    start = end + 1;
  }
  return lines;
}

void Ctl_DrawText(OsDc* dc, OsFont* font, int32_t x, int32_t y, const OsRect& clip, const char16_t* text,
                  int32_t length, uint32_t colour) {
  // Returning here leaves the context untouched. Otherwise the previous font is put back below,
  // while the text colour and the transparent mode stay set after the call.
  if (length <= 0) return;
  OsFont* old = Os_SelectFont(dc, font);
  Os_SetTextColour(dc, colour);
  Os_SetBkMode(dc, OS_BK_TRANSPARENT);
  Os_TextOut(dc, x, y, &clip, text, length);
  Os_SelectFont(dc, old);
}

void Ctl_DrawRaised(OsDc* dc, const OsRect& r, int32_t pushed) {
  const uint32_t topLeft = pushed ? OS_COLOUR_SHADOW : OS_COLOUR_LIGHT;
  const uint32_t bottomRight = pushed ? OS_COLOUR_LIGHT : OS_COLOUR_FRAME;
  Os_FillRect(dc, &r, OS_COLOUR_FACE);
  // The top and left strips stop one pixel short, so the top-right and bottom-left corners take
  // the colour of the bottom and right strips.
  OsRect t{r.left, r.top, r.right - 1, r.top + 1}, l{r.left, r.top, r.left + 1, r.bottom - 1};
  OsRect b{r.left, r.bottom - 1, r.right, r.bottom}, rr{r.right - 1, r.top, r.right, r.bottom};
  Os_FillRect(dc, &t, topLeft);
  Os_FillRect(dc, &l, topLeft);
  Os_FillRect(dc, &b, bottomRight);
  Os_FillRect(dc, &rr, bottomRight);
  // The inner shadow line is drawn one pixel inside the frame. In a face of two pixels or fewer
  // either way it would cover the light edges.
  if (!pushed && r.right - r.left > 2 && r.bottom - r.top > 2) {
    OsRect b2{r.left + 1, r.bottom - 2, r.right - 1, r.bottom - 1}, r2{r.right - 2, r.top + 1, r.right - 1, r.bottom - 1};
    Os_FillRect(dc, &b2, OS_COLOUR_SHADOW);
    Os_FillRect(dc, &r2, OS_COLOUR_SHADOW);
  }
}

// Paints the four edges and leaves the inside alone, so the caller fills the background before or
// after by itself.
void Ctl_DrawSunken(OsDc* dc, const OsRect& r) {
  OsRect t{r.left, r.top, r.right - 1, r.top + 1}, l{r.left, r.top, r.left + 1, r.bottom - 1};
  OsRect b{r.left, r.bottom - 1, r.right, r.bottom}, rr{r.right - 1, r.top, r.right, r.bottom};
  Os_FillRect(dc, &t, OS_COLOUR_SHADOW);
  Os_FillRect(dc, &l, OS_COLOUR_SHADOW);
  Os_FillRect(dc, &b, OS_COLOUR_LIGHT);
  Os_FillRect(dc, &rr, OS_COLOUR_LIGHT);
}

void Ctl_DrawFrame(OsDc* dc, const OsRect& r, uint32_t colour) {
  OsRect t{r.left, r.top, r.right, r.top + 1}, b{r.left, r.bottom - 1, r.right, r.bottom};
  OsRect l{r.left, r.top, r.left + 1, r.bottom}, rr{r.right - 1, r.top, r.right, r.bottom};
  Os_FillRect(dc, &t, colour);
  Os_FillRect(dc, &b, colour);
  Os_FillRect(dc, &l, colour);
  Os_FillRect(dc, &rr, colour);
}

void Ctl_DrawFocus(OsDc* dc, const OsRect& r) {
  // The dots are counted from the rectangle's own corner, so the pattern moves with the control
  // and does not depend on its place in the window.
  for (int32_t x = r.left; x < r.right; x += 2) {
    OsRect a{x, r.top, x + 1, r.top + 1}, b{x, r.bottom - 1, x + 1, r.bottom};
    Os_FillRect(dc, &a, OS_COLOUR_TEXT);
    Os_FillRect(dc, &b, OS_COLOUR_TEXT);
  }
  for (int32_t y = r.top; y < r.bottom; y += 2) {
    OsRect a{r.left, y, r.left + 1, y + 1}, b{r.right - 1, y, r.right, y + 1};
    Os_FillRect(dc, &a, OS_COLOUR_TEXT);
    Os_FillRect(dc, &b, OS_COLOUR_TEXT);
  }
}

void Ctl_Notify(OsWindow control, uint32_t code) {
  OsWindow to = Os_GetParent(control);
  // A window without a parent, such as a popup, reports to its owner. The message is sent, not
  // posted: the receiver runs before this returns and may send messages back to the control, so
  // callers must have their state in order first.
  if (to == 0) to = Os_GetOwner(control);
  if (to != 0) Os_SendMessage(to, OS_MSG_COMMAND, Os_CommandParam(Ctl_GetId(control), code), static_cast<intptr_t>(control));
}

int32_t Ctl_GetId(OsWindow control) {
  auto it = Ids().find(control);
  // Asking with find does not add an entry for a window that never had an id.
  return it == Ids().end() ? 0 : it->second;
}

void Ctl_SetId(OsWindow control, int32_t id) { Ids()[control] = id; }
void Ctl_ForgetId(OsWindow control) { Ids().erase(control); }

// --- key translation ------------------------------------------------------------------------------

int32_t Os_TranslateKeyMessage(const OsMessage* message) {
  // With Control held no character is made, so a combination such as Ctrl+C reaches the window as
  // a key-down alone.
  if (message == nullptr || message->message != OS_MSG_KEYDOWN || Os_IsKeyDown(OS_KEY_CONTROL)) return 0;
  const uint32_t k = static_cast<uint32_t>(message->wParam);
  const bool shift = Os_IsKeyDown(OS_KEY_SHIFT) != 0;
  char16_t c = 0;
  if (k >= 'A' && k <= 'Z') {
    // Letter keys arrive with their upper-case code, so the unshifted case moves them down: 'Q'
    // becomes 'q'. Caps lock is not looked at.
    c = static_cast<char16_t>(shift ? k : k - 'A' + 'a');
  } else if (k >= '0' && k <= '9') {
    static const char16_t kShifted[] = u")!@#$%^&*(";
    // The table is indexed by the digit: Shift with '2' takes entry 2, which is '@'.
    c = shift ? kShifted[k - '0'] : static_cast<char16_t>(k);
  } else if (k == OS_KEY_SPACE) {
    c = u' ';
  } else if (k == OS_KEY_RETURN) {
    c = u'\r';
  } else {
    // The punctuation keys of the US layout.
    static const struct {
      uint32_t key;
      char16_t plain, shifted;
    } kPunct[] = {{0xBA, u';', u':'}, {0xBB, u'=', u'+'}, {0xBC, u',', u'<'}, {0xBD, u'-', u'_'},
                  {0xBE, u'.', u'>'}, {0xBF, u'/', u'?'}, {0xC0, u'`', u'~'}, {0xDB, u'[', u'{'},
                  {0xDC, u'\\', u'|'}, {0xDD, u']', u'}'}, {0xDE, u'\'', u'"'}};
    for (const auto& p : kPunct)
      if (p.key == k) c = shift ? p.shifted : p.plain;
  }
  // A key outside the ranges and the table makes no character, and nothing is posted for it.
  if (c == 0) return 0;
  return Os_PostMessage(message->window, OS_MSG_CHAR, c, message->lParam);
}

// --- the controls' common state ---------------------------------------------------------------------

namespace {

// One record type serves each class here, and a class uses just the fields it needs. It is made on
// a window's first use of StateOf and lives until Forget.
struct ControlState {
  std::u16string text;
  // Borrowed from whoever sent OS_MSG_SETFONT and never freed here, so the font must outlive its
  // use by the control. Null selects the system font.
  OsFont* font = nullptr;
  // Buttons.
  uintptr_t check = OS_BST_UNCHECKED;
  bool pushed = false;    // drawn pressed
  bool tracking = false;  // the pointer was pressed on it and is held
  bool focused = false;
  // Progress bars.
  int32_t low = 0, high = 100, pos = 0;
  // Combo lists.
  std::vector<std::u16string> items;
  // Either -1 or a valid index into items. Painting and OS_MSG_GETTEXT index with it after testing
  // the sign alone, so code that removes items must adjust it.
  int32_t selected = -1;
  int32_t hot = -1;        // the highlighted item of the open list
  OsWindow list = 0;       // the open list, or 0
  OsWindow combo = 0;      // of a list window: its combo box
};

std::map<OsWindow, std::unique_ptr<ControlState>>& States() {
  static std::map<OsWindow, std::unique_ptr<ControlState>> states;
  return states;
}

// The record's address stays the same while other windows come and go, since the map owns it
// through a pointer. It ends with Forget, after which no pointer obtained here may be used.
ControlState* StateOf(OsWindow w) {
  auto it = States().find(w);
  if (it != States().end()) return it->second.get();
  auto made = std::make_unique<ControlState>();
  ControlState* st = made.get();
  States()[w] = std::move(made);
  return st;
}

void Forget(OsWindow w) {
  States().erase(w);
  // The id goes together with the state, so that a later window given the same handle value does
  // not inherit either.
  Ctl_ForgetId(w);
}

bool Enabled(OsWindow w) { return Os_IsWindowEnabled(w) != 0; }

void Redraw(OsWindow w) { Os_InvalidateRect(w, nullptr); }

OsPoint PointOf(intptr_t lParam) {
  // The casts to 16 bits keep the sign. While a control holds the capture, the pointer can be left
  // of or above it: a low word of 0xFFFB means x = -5, not 65531.
  return OsPoint{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
}

bool Inside(OsWindow w, OsPoint p) {
  OsRect r{};
  Os_GetClientRect(w, &r);
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// What every control answers alike: text, font and the painting frame. Answers true when taken.
bool CommonMessage(OsWindow w, ControlState* st, uint32_t message, uintptr_t wParam, intptr_t lParam,
                   intptr_t* answer) {
  switch (message) {
    case OS_MSG_SETTEXT: {
      const auto* t = reinterpret_cast<const char16_t*>(lParam);
      // The text is copied into the record, so the sender's buffer need not live past the message.
      st->text.assign(t != nullptr ? t : u"", Os_TextUnits(t));
      Redraw(w);
      *answer = 1;
      return true;
    }
    case OS_MSG_GETTEXT: {
      auto* out = reinterpret_cast<char16_t*>(lParam);
      const int32_t cap = static_cast<int32_t>(wParam);
      if (out == nullptr || cap <= 0) {
        *answer = 0;
        return true;
      }
      // One unit is kept for the terminator: "Hello" with a capacity of 4 is copied as "Hel" and
      // the answer is 3.
      const int32_t n = std::min<int32_t>(cap - 1, static_cast<int32_t>(st->text.size()));
      std::copy_n(st->text.data(), n, out);
      out[n] = 0;
      *answer = n;
      return true;
    }
    case OS_MSG_GETTEXTLENGTH: *answer = static_cast<intptr_t>(st->text.size()); return true;
    case OS_MSG_SETFONT:
      st->font = reinterpret_cast<OsFont*>(wParam);
      if (lParam != 0) Redraw(w);
      *answer = 0;
      return true;
    case OS_MSG_GETFONT: *answer = reinterpret_cast<intptr_t>(st->font); return true;
    case OS_MSG_ENABLE: Redraw(w); *answer = 0; return true;
    // Reports the background as erased without touching it, because painting fills the area itself
    // or leaves that to the parent of an owner-drawn control.
    case OS_MSG_ERASEBKGND: *answer = 1; return true;
    default: return false;
  }
}

// Paints through the procedure's draw function over the whole client area.
template <typename Draw>
void Paint(OsWindow w, Draw draw) {
  OsRect box{};
  OsDc* dc = Os_BeginPaint(w, &box);
  // When painting could not begin there is nothing to end, so Os_EndPaint is skipped along with
  // the drawing.
  if (dc == nullptr) return;
  OsRect r{};
  Os_GetClientRect(w, &r);
  draw(dc, r);
  Os_EndPaint(w, dc);
}

// --- static text -----------------------------------------------------------------------------------

intptr_t StaticProc(OsWindow w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == OS_MSG_DESTROY) {
    Forget(w);
    return 0;
  }
  ControlState* st = StateOf(w);
  intptr_t answer = 0;
  if (CommonMessage(w, st, message, wParam, lParam, &answer)) return answer;
  switch (message) {
    case OS_MSG_GETDLGCODE: return OS_DLGC_STATIC;
    case OS_MSG_PAINT:
      Paint(w, [&](OsDc* dc, const OsRect& r) {
        const uint32_t style = Os_GetWindowStyle(w);
        if ((style & OS_SS_TYPEMASK) == OS_SS_OWNERDRAW) {
          // The record lives on this stack frame and its address is sent, so the parent may use it
          // during the call but must not keep it.
          OsDrawItem item{OS_ODT_STATIC, Ctl_GetId(w), OS_ODA_DRAWENTIRE, Enabled(w) ? 0u : OS_ODS_DISABLED,
                          w, dc, r, Os_GetWindowData(w)};
          OsWindow parent = Os_GetParent(w);
          if (parent != 0) Os_SendMessage(parent, OS_MSG_DRAWITEM, static_cast<uintptr_t>(item.controlId),
                                          reinterpret_cast<intptr_t>(&item));
          return;
        }
        OsCtlColours colours{Enabled(w) ? OS_COLOUR_TEXT : OS_COLOUR_GRAYTEXT, OS_COLOUR_FACE};
        // The parent edits a copy. If it changes the colours but answers 0, the defaults in
        // colours still apply.
        OsCtlColours asked = colours;
        OsWindow parent = Os_GetParent(w);
        if (parent != 0 && Os_SendMessage(parent, OS_MSG_CTLCOLORSTATIC, reinterpret_cast<uintptr_t>(&asked),
                                          static_cast<intptr_t>(w)) != 0) {
          colours = asked;
        }
        Os_FillRect(dc, &r, colours.background);
        const int32_t lh = Ctl_LineHeight(st->font);
        int32_t y = 0;
        for (const CtlLine& line : Ctl_WrapText(st->font, st->text, r.right)) {
          const int32_t lw = Ctl_TextWidth(st->font, st->text.data() + line.start, line.length);
          int32_t x = 0;
          if ((style & OS_SS_ALIGNMASK) == OS_SS_CENTER) x = (r.right - lw) / 2;
          else if ((style & OS_SS_ALIGNMASK) == OS_SS_RIGHT) x = r.right - lw;
          Ctl_DrawText(dc, st->font, x, y, r, st->text.data() + line.start, line.length, colours.text);
          y += lh;
        }
      });
      return 0;
    default: return 0;
  }
}

// --- buttons ---------------------------------------------------------------------------------------

uint32_t ButtonType(OsWindow w) { return Os_GetWindowStyle(w) & OS_BS_TYPEMASK; }

bool IsRadio(uint32_t type) { return type == OS_BS_RADIOBUTTON || type == OS_BS_AUTORADIOBUTTON; }
bool IsCheck(uint32_t type) { return type == OS_BS_CHECKBOX || type == OS_BS_AUTOCHECKBOX; }

// Changes the check mark for the two automatic types alone. The plain check box and radio button
// just report the click, and their mark changes when someone sends OS_BM_SETCHECK.
void ButtonClick(OsWindow w, ControlState* st) {
  const uint32_t type = ButtonType(w);
  if (type == OS_BS_AUTOCHECKBOX) {
    st->check = st->check == OS_BST_CHECKED ? OS_BST_UNCHECKED : OS_BST_CHECKED;
    Redraw(w);
  } else if (type == OS_BS_AUTORADIOBUTTON && st->check != OS_BST_CHECKED) {
    // The other automatic radio buttons of the group are cleared.
    OsWindow parent = Os_GetParent(w);
    // The group is made of the parent's children: the walk covers its whole child list and skips
    // windows that have no state record or are of another class.
    for (OsWindow c = Os_GetTopWindow(parent); c != 0; c = Os_GetNextWindow(c)) {
      if (c == w || States().count(c) == 0) continue;
      char cls[32];
      if (Os_GetWindowClass(c, cls, sizeof cls) < 0 || std::string(cls) != OS_CLASS_BUTTON) continue;
      // Going through the message lets the other button repaint itself. OS_BM_SETCHECK sends no
      // notification, so the parent hears of one click, not of the buttons being cleared.
      if (ButtonType(c) == OS_BS_AUTORADIOBUTTON) Os_SendMessage(c, OS_BM_SETCHECK, OS_BST_UNCHECKED, 0);
    }
    st->check = OS_BST_CHECKED;
    Redraw(w);
  }
  // This comes last so that a parent asking for the check mark sees the new value. The parent may
  // also destroy the button in its handler, so the state must not be touched afterwards.
  Ctl_Notify(w, OS_BN_CLICKED);
}

void DrawButton(OsWindow w, ControlState* st, OsDc* dc, const OsRect& r) {
  const uint32_t type = ButtonType(w);
  const bool enabled = Enabled(w);
  const uint32_t textColour = enabled ? OS_COLOUR_TEXT : OS_COLOUR_GRAYTEXT;
  const int32_t lh = Ctl_LineHeight(st->font);
  const int32_t tw = Ctl_TextWidth(st->font, st->text.data(), static_cast<int32_t>(st->text.size()));
  if (type == OS_BS_OWNERDRAW) {
    uint32_t state = 0;
    if (st->pushed) state |= OS_ODS_SELECTED;
    if (!enabled) state |= OS_ODS_DISABLED;
    if (st->focused) state |= OS_ODS_FOCUS;
    OsDrawItem item{OS_ODT_BUTTON, Ctl_GetId(w), OS_ODA_DRAWENTIRE, state, w, dc, r, Os_GetWindowData(w)};
    OsWindow parent = Os_GetParent(w);
    if (parent != 0)
      Os_SendMessage(parent, OS_MSG_DRAWITEM, static_cast<uintptr_t>(item.controlId), reinterpret_cast<intptr_t>(&item));
    return;
  }
  if (IsCheck(type) || IsRadio(type)) {
    Os_FillRect(dc, &r, OS_COLOUR_FACE);
    const int32_t side = 13;
    // Centres the 13-pixel mark on the height: in a 21-pixel control it starts at (21 - 13) / 2 =
    // 4.
    const int32_t top = (r.bottom - side) / 2;
    OsRect box{0, top, side, top + side};
    if (IsCheck(type)) {
      Os_FillRect(dc, &box, enabled ? OS_COLOUR_WINDOW : OS_COLOUR_FACE);
      Ctl_DrawFrame(dc, box, OS_COLOUR_FRAME);
      if (st->check == OS_BST_CHECKED) {
        // A tick of three pixel rows' thickness.
        for (int32_t d = 0; d < 3; d++) {
          OsPoint tick[3] = {{3, top + 5 + d}, {5, top + 7 + d}, {10, top + 2 + d}};
          Os_SetPen(dc, textColour, 1);
          Os_Polyline(dc, tick, 3);
        }
      }
    } else {
      Os_SetPen(dc, OS_COLOUR_FRAME, 1);
      Os_SetBrush(dc, enabled ? OS_COLOUR_WINDOW : OS_COLOUR_FACE, 0);
      Os_Ellipse(dc, &box);
      if (st->check == OS_BST_CHECKED) {
        // An inset of 4 on each side of the 13-pixel circle leaves a dot 5 pixels across.
        OsRect dot{4, top + 4, side - 4, top + side - 4};
        Os_SetPen(dc, textColour, 1);
        Os_SetBrush(dc, textColour, 0);
        Os_Ellipse(dc, &dot);
      }
    }
    const int32_t tx = side + 4, ty = (r.bottom - lh) / 2;
    Ctl_DrawText(dc, st->font, tx, ty, r, st->text.data(), static_cast<int32_t>(st->text.size()), textColour);
    // The outline follows the text's width but is held to the client area, so its right side stays
    // visible when the label is too long.
    if (st->focused) Ctl_DrawFocus(dc, OsRect{tx - 1, ty, std::min(r.right, tx + tw + 1), ty + lh});
    return;
  }
  // Push buttons: a default one has a dark frame around its face.
  OsRect face = r;
  if (type == OS_BS_DEFPUSHBUTTON) {
    Ctl_DrawFrame(dc, r, OS_COLOUR_TEXT);
    // The face shrinks by one pixel on each side, as the raised drawing would otherwise paint over
    // the dark frame.
    face = OsRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  Ctl_DrawRaised(dc, face, st->pushed ? 1 : 0);
  // Moving the label by one pixel right and down makes a pressed button look sunk in.
  const int32_t shift = st->pushed ? 1 : 0;
  const int32_t tx = (r.right - tw) / 2 + shift, ty = (r.bottom - lh) / 2 + shift;
  Ctl_DrawText(dc, st->font, tx, ty, face, st->text.data(), static_cast<int32_t>(st->text.size()), textColour);
  if (st->focused) Ctl_DrawFocus(dc, OsRect{face.left + 3, face.top + 3, face.right - 3, face.bottom - 3});
}

intptr_t ButtonProc(OsWindow w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == OS_MSG_DESTROY) {
    Forget(w);
    return 0;
  }
  ControlState* st = StateOf(w);
  intptr_t answer = 0;
  if (CommonMessage(w, st, message, wParam, lParam, &answer)) return answer;
  const uint32_t type = ButtonType(w);
  switch (message) {
    case OS_MSG_GETDLGCODE:
      if (IsRadio(type)) return OS_DLGC_BUTTON | OS_DLGC_RADIOBUTTON;
      if (type == OS_BS_DEFPUSHBUTTON) return OS_DLGC_BUTTON | OS_DLGC_DEFPUSHBUTTON;
      if (type == OS_BS_PUSHBUTTON || type == OS_BS_OWNERDRAW) return OS_DLGC_BUTTON | OS_DLGC_UNDEFPUSHBUTTON;
      return OS_DLGC_BUTTON;
    case OS_BM_GETCHECK: return static_cast<intptr_t>(st->check);
    case OS_BM_SETCHECK:
      if (st->check != wParam) {
        st->check = wParam;
        Redraw(w);
      }
      return 0;
    case OS_BM_GETSTATE:
      return static_cast<intptr_t>(st->check | (st->pushed ? OS_BST_PUSHED : 0) | (st->focused ? OS_BST_FOCUS : 0));
    case OS_BM_SETSTATE:
      st->pushed = wParam != 0;
      Redraw(w);
      return 0;
    case OS_BM_SETSTYLE: {
      const uint32_t style = Os_GetWindowStyle(w);
      // Replaces the type bits alone, so the window's other style bits, such as the tab stop,
      // survive the change.
      Os_SetWindowStyle(w, (style & ~OS_BS_TYPEMASK) | (static_cast<uint32_t>(wParam) & OS_BS_TYPEMASK));
      if (lParam != 0) Redraw(w);
      return 0;
    }
    case OS_BM_CLICK:
      if (Enabled(w)) ButtonClick(w, st);
      return 0;
    case OS_MSG_SETFOCUS:
    case OS_MSG_KILLFOCUS:
      st->focused = message == OS_MSG_SETFOCUS;
      // A press without tracking came from the space bar. Losing the focus cancels it, since the
      // key-up may go to another window. A pointer press carries on, as it depends on the capture
      // and not on the focus.
      if (!st->focused && st->pushed && !st->tracking) st->pushed = false;
      Redraw(w);
      return 0;
    case OS_MSG_LBUTTONDOWN:
    case OS_MSG_LBUTTONDBLCLK:
      if (!Enabled(w)) return 0;
      if ((Os_GetWindowStyle(w) & OS_WS_TABSTOP) != 0 || Os_GetFocus() == 0) Os_SetFocus(w);
      // With the capture, moves and the release arrive here even when the pointer has left the
      // button.
      Os_SetCapture(w);
      st->tracking = true;
      st->pushed = true;
      Redraw(w);
      return 0;
    case OS_MSG_MOUSEMOVE:
      if (st->tracking) {
        const bool in = Inside(w, PointOf(lParam));
        // The pressed look follows the pointer while the button is held down. Letting go outside
        // finds pushed false and makes no click, and coming back in presses it again.
        if (in != st->pushed) {
          st->pushed = in;
          Redraw(w);
        }
      }
      return 0;
    case OS_MSG_LBUTTONUP:
      if (st->tracking) {
        // Tracking is cleared before the capture is released, so the capture change that follows
        // is not taken for a cancelled press. The pressed state is saved first because it decides
        // whether this was a click.
        st->tracking = false;
        const bool click = st->pushed;
        st->pushed = false;
        Os_ReleaseCapture();
        Redraw(w);
        if (click) ButtonClick(w, st);
      }
      return 0;
    case OS_MSG_CAPTURECHANGED:
      // The lParam names the window that now has the capture. Losing it to another one drops the
      // press without a click.
      if (st->tracking && static_cast<OsWindow>(lParam) != w) {
        st->tracking = false;
        st->pushed = false;
        Redraw(w);
      }
      return 0;
    case OS_MSG_KEYDOWN:
      // Key-downs repeated while the bar is held are ignored, so a press cancelled by a focus
      // change does not start again by itself.
      if (wParam == OS_KEY_SPACE && Enabled(w) && (lParam & OS_KEY_REPEAT_BIT) == 0) {
        st->pushed = true;
        Redraw(w);
      }
      return 0;
    case OS_MSG_KEYUP:
      // The click comes on release, and just when this button saw the press: a key-up whose
      // key-down went to another window does nothing.
      if (wParam == OS_KEY_SPACE && st->pushed && !st->tracking) {
        st->pushed = false;
        Redraw(w);
        ButtonClick(w, st);
      }
      return 0;
    case OS_MSG_PAINT:
      Paint(w, [&](OsDc* dc, const OsRect& r) { DrawButton(w, st, dc, r); });
      return 0;
    default: return 0;
  }
}

// --- progress bar ----------------------------------------------------------------------------------

intptr_t ProgressProc(OsWindow w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == OS_MSG_DESTROY) {
    Forget(w);
    return 0;
  }
  ControlState* st = StateOf(w);
  intptr_t answer = 0;
  if (CommonMessage(w, st, message, wParam, lParam, &answer)) return answer;
  switch (message) {
    case OS_PBM_SETRANGE: {
      // The old range is packed as two 16-bit halves, low in the low word: 0 to 100 is returned as
      // 0x640000.
      const intptr_t old = (st->low & 0xFFFF) | (static_cast<intptr_t>(st->high & 0xFFFF) << 16);
      st->low = static_cast<int32_t>(wParam);
      st->high = static_cast<int32_t>(lParam);
      // The range is kept at least one wide, because painting divides by high - low. The position
      // is then pulled into the new range.
      if (st->high <= st->low) st->high = st->low + 1;
      st->pos = std::clamp(st->pos, st->low, st->high);
      Redraw(w);
      return old;
    }
    case OS_PBM_SETPOS:
    case OS_PBM_DELTAPOS: {
      const int32_t old = st->pos;
      // The value passes through a signed type so that a negative step survives. With the position
      // at 95 and a high of 100, a step of 10 stops at 100.
      const int32_t v = static_cast<int32_t>(static_cast<intptr_t>(wParam));
      st->pos = std::clamp(message == OS_PBM_SETPOS ? v : st->pos + v, st->low, st->high);
      if (st->pos != old) Redraw(w);
      return old;
    }
    case OS_PBM_GETPOS: return st->pos;
    case OS_MSG_PAINT:
      Paint(w, [&](OsDc* dc, const OsRect& r) {
        Os_FillRect(dc, &r, OS_COLOUR_FACE);
        Ctl_DrawSunken(dc, r);
        const OsRect in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        const int32_t span = in.right - in.left;
        // The product is taken in 64 bits so that a wide bar with a large range does not overflow.
        // A span of 198 at position 50 of 0 to 100 fills 99 pixels.
        const int32_t filled =
            static_cast<int32_t>(static_cast<int64_t>(span) * (st->pos - st->low) / (st->high - st->low));
        if ((Os_GetWindowStyle(w) & OS_PBS_SMOOTH) != 0) {
          OsRect bar{in.left, in.top, in.left + filled, in.bottom};
          Os_FillRect(dc, &bar, Os_GetHighlightColour());
        } else {
          // Blocks two thirds of the height wide with a gap of 2 pixels; a block is drawn once reached.
          const int32_t block = std::max(2, (in.bottom - in.top) * 2 / 3);
          // The condition comes down to x < in.left + filled: a block is drawn whole once the fill
          // passes its first pixel. With 15 pixels of height a block is 10 wide and starts fall at
          // offsets 1, 13 and 25, so 14 filled pixels show two blocks.
          for (int32_t x = in.left + 1; x + block <= in.left + filled + block - 1 && x < in.right; x += block + 2) {
            OsRect b{x, in.top + 1, std::min(x + block, in.right - 1), in.bottom - 1};
            Os_FillRect(dc, &b, Os_GetHighlightColour());
          }
        }
      });
      return 0;
    default: return 0;
  }
}

// --- combo list ------------------------------------------------------------------------------------

constexpr int32_t kComboVisibleItems = 8;

// The two extra pixels leave one above and one below the text. The list's size, hit test and
// painting share this height and must agree on it.
int32_t ItemHeight(ControlState* st) { return Ctl_LineHeight(st->font) + 2; }

void CloseList(OsWindow combo, ControlState* st, bool choose) {
  if (st->list == 0) return;
  OsWindow list = st->list;
  // Cleared before the capture is released and the window destroyed, since both can send messages
  // back to the combo. Those must find the list closed, or they would try to close it again.
  st->list = 0;
  if (Os_GetCapture() == combo) Os_ReleaseCapture();
  Os_DestroyWindow(list);
  Redraw(combo);
  Ctl_Notify(combo, OS_CBN_CLOSEUP);
  // While the list is open just the highlight moves, so closing without choosing needs no undoing.
  // The change is reported after the close-up, and not when the same item was picked again.
  if (choose && st->hot >= 0 && st->hot != st->selected) {
    st->selected = st->hot;
    Ctl_Notify(combo, OS_CBN_SELCHANGE);
  }
}

void OpenList(OsWindow combo, ControlState* st) {
  if (st->list != 0 || !Enabled(combo)) return;
  // Sent before the items are counted, so a parent can fill the list in its handler and still get
  // a window of the right height.
  Ctl_Notify(combo, OS_CBN_DROPDOWN);
  OsRect r{};
  Os_GetClientRect(combo, &r);
  OsPoint at{0, r.bottom};
  Os_ClientToScreen(combo, &at);
  // An empty list still shows one row. The window adds 2 pixels for its frame: three items of 18
  // pixels make it 3 * 18 + 2 = 56 high.
  const int32_t count = std::max<int32_t>(1, std::min<int32_t>(kComboVisibleItems, static_cast<int32_t>(st->items.size())));
  OsWindow list = Os_CreateWindowEx(OS_WS_EX_TOPMOST | OS_WS_EX_NOACTIVATE | OS_WS_EX_TOOLWINDOW, OS_CLASS_COMBOLIST,
                                    "", OS_WS_POPUP, at.x, at.y, r.right, count * ItemHeight(st) + 2,
                                    Os_GetTopLevel(combo), 0);
  if (list == 0) return;
  // The list window holds no items of its own and finds them through this link, so it is set
  // before the window is shown.
  StateOf(list)->combo = combo;
  st->list = list;
  // Starting the highlight on the selection means that Return without any movement leaves the
  // choice as it was.
  st->hot = st->selected;
  Os_ShowWindow(list, OS_SW_SHOWNOACTIVATE);
  // The capture brings pointer input to the combo even over the list. The list is shown without
  // activation for the same reason: a combo that loses the focus closes it.
  Os_SetCapture(combo);
  Redraw(combo);
}

// The item of the open list under a point of the combo's client area, or -1.
int32_t ItemAt(OsWindow combo, ControlState* st, OsPoint p) {
  if (st->list == 0) return -1;
  // The two windows have separate client areas, so the point travels through screen coordinates.
  Os_ClientToScreen(combo, &p);
  Os_ScreenToClient(st->list, &p);
  OsRect lr{};
  Os_GetClientRect(st->list, &lr);
  // The one-pixel frame at the top and bottom belongs to no item. With 18-pixel rows, y = 20 gives
  // (20 - 1) / 18 = 1, the second item.
  if (p.x < 0 || p.x >= lr.right || p.y < 1 || p.y >= lr.bottom - 1) return -1;
  const int32_t i = (p.y - 1) / ItemHeight(st);
  return i < static_cast<int32_t>(st->items.size()) ? i : -1;
}

void SelectBy(OsWindow combo, ControlState* st, int32_t index) {
  const int32_t n = static_cast<int32_t>(st->items.size());
  if (n == 0) return;
  // Clamping makes the arrow keys stop at the ends of the list instead of wrapping around.
  index = std::clamp(index, 0, n - 1);
  // An open list moves its highlight and waits for the close to commit it. With the list closed,
  // the selection changes at once and the parent is told.
  if (st->list != 0) {
    st->hot = index;
    Redraw(st->list);
    return;
  }
  if (index != st->selected) {
    st->selected = index;
    Redraw(combo);
    Ctl_Notify(combo, OS_CBN_SELCHANGE);
  }
}

intptr_t ComboListProc(OsWindow w, uint32_t message, uintptr_t, intptr_t) {
  if (message == OS_MSG_DESTROY) {
    Forget(w);
    return 0;
  }
  if (message != OS_MSG_PAINT) return 0;
  ControlState* self = StateOf(w);
  // Looked up with find because StateOf would create a record for a combo that is not there;
  // without one there is nothing to paint.
  auto it = States().find(self->combo);
  if (it == States().end()) return 0;
  ControlState* st = it->second.get();
  Paint(w, [&](OsDc* dc, const OsRect& r) {
    Os_FillRect(dc, &r, OS_COLOUR_WINDOW);
    Ctl_DrawFrame(dc, r, OS_COLOUR_FRAME);
    const int32_t ih = ItemHeight(st);
    for (size_t i = 0; i < st->items.size(); i++) {
      OsRect row{1, 1 + static_cast<int32_t>(i) * ih, r.right - 1, 1 + static_cast<int32_t>(i + 1) * ih};
      const bool hot = static_cast<int32_t>(i) == st->hot;
      if (hot) Os_FillRect(dc, &row, Os_GetHighlightColour());
      Ctl_DrawText(dc, st->font, row.left + 2, row.top + 1, row, st->items[i].data(),
                   static_cast<int32_t>(st->items[i].size()), hot ? OS_COLOUR_WINDOW : OS_COLOUR_TEXT);
    }
  });
  return 0;
}

intptr_t ComboProc(OsWindow w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == OS_MSG_DESTROY) {
    ControlState* st = StateOf(w);
    // The list is a popup owned by the top-level window, not a child of the combo, so it is
    // destroyed here by hand. CloseList is not used, which spares the parent notifications from a
    // control that is going away.
    if (st->list != 0) Os_DestroyWindow(st->list);
    Forget(w);
    return 0;
  }
  ControlState* st = StateOf(w);
  intptr_t answer = 0;
  // The text messages are held back because a combo's text is that of its selected item, not
  // something set from outside.
  if (message != OS_MSG_SETTEXT && message != OS_MSG_GETTEXT && message != OS_MSG_GETTEXTLENGTH &&
      CommonMessage(w, st, message, wParam, lParam, &answer))
    return answer;
  const int32_t n = static_cast<int32_t>(st->items.size());
  switch (message) {
    case OS_MSG_GETTEXT:
    case OS_MSG_GETTEXTLENGTH: {
      // The text is refreshed from the selection at each request, and the common handler then does
      // the copying and the length limit.
      st->text = st->selected >= 0 ? st->items[static_cast<size_t>(st->selected)] : std::u16string();
      CommonMessage(w, st, message, wParam, lParam, &answer);
      return answer;
    }
    case OS_MSG_SETTEXT: return 0;
    // An open list asks for all keys so that Return and Escape close it rather than act on the
    // dialog.
    case OS_MSG_GETDLGCODE: return OS_DLGC_WANTARROWS | (st->list != 0 ? OS_DLGC_WANTALLKEYS : 0);
    case OS_CB_ADDSTRING: {
      const auto* t = reinterpret_cast<const char16_t*>(lParam);
      st->items.emplace_back(t != nullptr ? t : u"", Os_TextUnits(t));
      Redraw(w);
      // n was taken before the item was added, so it is the new item's index.
      return n;
    }
    case OS_CB_DELETESTRING: {
      const intptr_t i = static_cast<intptr_t>(wParam);
      if (i < 0 || i >= n) return OS_CB_ERR;
      st->items.erase(st->items.begin() + i);
      // Keeps the selection on the same item: with item 3 selected, deleting item 1 makes it 2.
      // Deleting the selected item itself leaves none, and no change is reported.
      if (st->selected == i) st->selected = -1;
      else if (st->selected > i) st->selected--;
      Redraw(w);
      return n - 1;
    }
    case OS_CB_GETCOUNT: return n;
    case OS_CB_GETCURSEL: return st->selected;
    case OS_CB_GETLBTEXT:
    case OS_CB_GETLBTEXTLEN: {
      const intptr_t i = static_cast<intptr_t>(wParam);
      if (i < 0 || i >= n) return OS_CB_ERR;
      const std::u16string& item = st->items[static_cast<size_t>(i)];
      if (message == OS_CB_GETLBTEXT) {
        auto* out = reinterpret_cast<char16_t*>(lParam);
        if (out == nullptr) return OS_CB_ERR;
        // The message carries no capacity. The caller's buffer must hold the item and a
        // terminator, one unit more than OS_CB_GETLBTEXTLEN answers.
        std::copy(item.begin(), item.end(), out);
        out[item.size()] = 0;
      }
      return static_cast<intptr_t>(item.size());
    }
    case OS_CB_RESETCONTENT:
      // Closed first, while the items still exist, so no list stays on screen for contents that
      // are gone.
      CloseList(w, st, false);
      st->items.clear();
      st->selected = -1;
      Redraw(w);
      return 0;
    case OS_CB_SETCURSEL: {
      const intptr_t i = static_cast<intptr_t>(wParam);
      st->selected = i >= 0 && i < n ? static_cast<int32_t>(i) : -1;
      Redraw(w);
      // An index of -1 is a valid request to clear the selection and returns -1. Any other index
      // out of range clears it too but answers OS_CB_ERR. The parent is not notified in either
      // case.
      return st->selected >= 0 || i == -1 ? st->selected : OS_CB_ERR;
    }
    case OS_CB_SHOWDROPDOWN:
      if (wParam != 0) OpenList(w, st);
      else CloseList(w, st, false);
      return 1;
    case OS_CB_GETDROPPEDSTATE: return st->list != 0 ? 1 : 0;
    case OS_MSG_SETFOCUS:
    case OS_MSG_KILLFOCUS:
      st->focused = message == OS_MSG_SETFOCUS;
      if (!st->focused) CloseList(w, st, false);
      Redraw(w);
      return 0;
    case OS_MSG_LBUTTONDOWN:
    case OS_MSG_LBUTTONDBLCLK: {
      if (!Enabled(w)) return 0;
      const OsPoint p = PointOf(lParam);
      if (st->list != 0) {
        // A press while the list is open always closes it: on an item it takes that item,
        // elsewhere it gives up. Returning here keeps a press on the box from opening the list
        // again.
        const int32_t i = ItemAt(w, st, p);
        if (i >= 0) st->hot = i;
        CloseList(w, st, i >= 0);
        return 0;
      }
      Os_SetFocus(w);
      OpenList(w, st);
      return 0;
    }
    case OS_MSG_MOUSEMOVE:
      if (st->list != 0) {
        const int32_t i = ItemAt(w, st, PointOf(lParam));
        if (i >= 0 && i != st->hot) {
          st->hot = i;
          Redraw(st->list);
        }
      }
      return 0;
    case OS_MSG_LBUTTONUP:
      if (st->list != 0) {
        const int32_t i = ItemAt(w, st, PointOf(lParam));
        // This lets the user press on the box, drag into the list and let go on an item. The
        // release of the opening press itself falls on no item, so the list stays open.
        if (i >= 0) {
          st->hot = i;
          CloseList(w, st, true);
        }
      }
      return 0;
    case OS_MSG_CAPTURECHANGED:
      // Without the capture the combo would no longer see clicks outside the list, so losing it to
      // another window closes the list.
      if (st->list != 0 && static_cast<OsWindow>(lParam) != w) CloseList(w, st, false);
      return 0;
    case OS_MSG_KEYDOWN: {
      const int32_t at = st->list != 0 ? st->hot : st->selected;
      switch (wParam) {
        // With nothing selected, Up goes to the first item, and so does Down, as -1 + 1 is 0.
        case OS_KEY_UP: SelectBy(w, st, at < 0 ? 0 : at - 1); break;
        case OS_KEY_DOWN:
          if (Os_IsKeyDown(0x12) && st->list == 0) OpenList(w, st);  // Alt+Down opens
          else SelectBy(w, st, at + 1);
          break;
        case OS_KEY_HOME: SelectBy(w, st, 0); break;
        // For an empty combo this passes -1, which SelectBy drops before it clamps.
        case OS_KEY_END: SelectBy(w, st, n - 1); break;
        case 0x73:  // F4
        case OS_KEY_SPACE:
          if (st->list == 0) OpenList(w, st);
          else CloseList(w, st, true);
          break;
        // Does nothing when the list is closed, since CloseList returns at once.
        case OS_KEY_RETURN: CloseList(w, st, true); break;
        case OS_KEY_ESCAPE: CloseList(w, st, false); break;
        default: break;
      }
      return 0;
    }
    case OS_MSG_PAINT:
      Paint(w, [&](OsDc* dc, const OsRect& r) {
        const bool enabled = Enabled(w);
        Os_FillRect(dc, &r, enabled ? OS_COLOUR_WINDOW : OS_COLOUR_FACE);
        Ctl_DrawFrame(dc, r, OS_COLOUR_FRAME);
        // The arrow button on the right, as wide as the box is high.
        const int32_t bw = std::min(r.bottom, r.right / 2);
        OsRect button{r.right - bw, 1, r.right - 1, r.bottom - 1};
        Ctl_DrawRaised(dc, button, st->list != 0 ? 1 : 0);
        const int32_t cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
        OsPoint arrow[3] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
        Os_SetBrush(dc, enabled ? OS_COLOUR_TEXT : OS_COLOUR_GRAYTEXT, 0);
        Os_FillPolygon(dc, arrow, 3);
        OsRect field{2, 2, button.left - 1, r.bottom - 2};
        // The field is highlighted just while the list is closed; once open, the highlighted row
        // in the list takes over that role. The text colour below tests the same condition to stay
        // readable.
        if (st->focused && st->list == 0) Os_FillRect(dc, &field, Os_GetHighlightColour());
        if (st->selected >= 0) {
          const std::u16string& t = st->items[static_cast<size_t>(st->selected)];
          const int32_t ty = (r.bottom - Ctl_LineHeight(st->font)) / 2;
          Ctl_DrawText(dc, st->font, field.left + 1, ty, field, t.data(), static_cast<int32_t>(t.size()),
                       !enabled ? OS_COLOUR_GRAYTEXT : (st->focused && st->list == 0 ? OS_COLOUR_WINDOW : OS_COLOUR_TEXT));
        }
      });
      return 0;
    default: return 0;
  }
}

}  // namespace

int32_t Os_RegisterControlClasses() {
  static const struct {
    const char* name;
    OsWindowProc proc;
    uint32_t style;
  } kClasses[] = {
      {OS_CLASS_STATIC, StaticProc, 0},          {OS_CLASS_BUTTON, ButtonProc, OS_CS_DBLCLKS},
      {OS_CLASS_EDIT, Os_EditProc, OS_CS_DBLCLKS}, {OS_CLASS_COMBOBOX, ComboProc, 0},
      {OS_CLASS_COMBOLIST, ComboListProc, 0},    {OS_CLASS_PROGRESS, ProgressProc, 0},
  };
  // A name some other window class took first is no control of ours: the controls are there only
  // when every name runs its control's procedure.
  int32_t all = 1;
  for (const auto& c : kClasses) {
    // A name already registered is left as it is, so a second call finds the procedures in place
    // and answers 1 again.
    if (Os_GetWindowClassProc(c.name) == nullptr) Os_RegisterWindowClassEx(c.name, c.proc, c.style);
    if (Os_GetWindowClassProc(c.name) != c.proc) all = 0;
  }
  return all;
}
