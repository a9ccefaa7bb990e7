// The edit control of platform/os_controls.h: text in UTF-16 units, a caret and a selection
// (anchor and caret), one line scrolled horizontally or several lines broken at "\r\n" scrolled both
// ways, password display, read-only, the limit, and cut, copy and paste with the window tree's
// clipboard.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os_control_parts.h"
#include "platform/os_controls.h"
#include "platform/os_font.h"
#include "platform/os_window_tree.h"

namespace {

constexpr int32_t kMargin = 2;  // pixels between the border and the text

// The state of one edit control. Both anchor and caret are unit indexes from 0 to the text's
// length and may stand in either order; SelStart and SelEnd put them in order. The font is
// borrowed, not owned.
struct EditState {
  std::u16string text;
  int32_t anchor = 0, caret = 0;  // the selection runs between them
  int32_t limit = OS_EDIT_DEFAULT_LIMIT;
  int32_t scrollX = 0;            // the first pixel column shown
  int32_t firstLine = 0;          // multi-line: the first line shown
  int32_t goalX = -1;             // multi-line: the column Up and Down keep (-1: the caret's)
  char16_t passwordChar = u'*';
  OsFont* font = nullptr;
  bool focused = false;
  bool dragging = false;
};

std::map<OsWindow, std::unique_ptr<EditState>>& Edits() {
  static std::map<OsWindow, std::unique_ptr<EditState>> edits;
  return edits;
}

// The state is made by the first message that needs it, so callers need no null check. It lives
// until OS_MSG_DESTROY erases it.
EditState* StateOf(OsWindow w) {
  auto& edits = Edits();
  auto it = edits.find(w);
  if (it != edits.end()) return it->second.get();
  auto made = std::make_unique<EditState>();
  EditState* st = made.get();
  edits[w] = std::move(made);
  return st;
}

uint32_t Style(OsWindow w) { return Os_GetWindowStyle(w); }
bool Multi(OsWindow w) { return (Style(w) & OS_ES_MULTILINE) != 0; }
// A multi-line box ignores the password style, and a password character of 0 shows the plain text.
bool Password(OsWindow w, const EditState* st) {
  return (Style(w) & OS_ES_PASSWORD) != 0 && !Multi(w) && st->passwordChar != 0;
}
bool ReadOnly(OsWindow w) { return (Style(w) & OS_ES_READONLY) != 0; }

int32_t SelStart(const EditState* st) { return std::min(st->anchor, st->caret); }
int32_t SelEnd(const EditState* st) { return std::max(st->anchor, st->caret); }
int32_t Len(const EditState* st) { return static_cast<int32_t>(st->text.size()); }

// Lines of the text: {first unit, length without the break}.
std::vector<CtlLine> Lines(OsWindow w, const EditState* st) {
  std::vector<CtlLine> lines;
  if (!Multi(w)) {
    lines.push_back(CtlLine{0, Len(st)});
    return lines;
  }
  const int32_t n = Len(st);
  int32_t start = 0;
  for (int32_t i = 0; i <= n; i++) {
    if (i == n) {
      lines.push_back(CtlLine{start, n - start});
      break;
    }
    if (st->text[static_cast<size_t>(i)] == u'\n') {
      const int32_t end = i > start && st->text[static_cast<size_t>(i - 1)] == u'\r' ? i - 1 : i;
      lines.push_back(CtlLine{start, end - start});
      start = i + 1;
    }
  }
  return lines;
}

int32_t LineOf(const std::vector<CtlLine>& lines, int32_t index) {
  for (size_t i = 0; i < lines.size(); i++)
    if (index <= lines[i].start + lines[i].length) return static_cast<int32_t>(i);
  return static_cast<int32_t>(lines.size()) - 1;
}

// What is shown of a line: the text itself, or the password character for each unit.
std::u16string Shown(OsWindow w, const EditState* st, const CtlLine& line) {
  if (Password(w, st)) return std::u16string(static_cast<size_t>(line.length), st->passwordChar);
  return st->text.substr(static_cast<size_t>(line.start), static_cast<size_t>(line.length));
}

// The pixel column of a unit offset within a line's shown text.
int32_t ColumnX(OsWindow w, const EditState* st, const CtlLine& line, int32_t offset) {
  const std::u16string shown = Shown(w, st, line);
  return Ctl_TextWidth(st->font, shown.data(), offset);
}

// The unit offset within the line nearest to the pixel column.
int32_t OffsetAt(OsWindow w, const EditState* st, const CtlLine& line, int32_t x) {
  const std::u16string shown = Shown(w, st, line);
  int32_t prev = 0;
  for (int32_t i = 1; i <= line.length; i++) {
    const int32_t cx = Ctl_TextWidth(st->font, shown.data(), i);
    if (x < (prev + cx) / 2) return i - 1;
    prev = cx;
  }
  return line.length;
}

OsRect TextArea(OsWindow w) {
  OsRect r{};
  Os_GetClientRect(w, &r);
  const int32_t border = (Style(w) & OS_WS_BORDER) != 0 ? 1 : 0;
  return OsRect{r.left + border + kMargin, r.top + border + (Multi(w) ? 1 : 0), r.right - border - kMargin,
                r.bottom - border};
}

// Where the line's text starts in the text area before scrolling (alignment of a single line).
int32_t LineOriginX(OsWindow w, const EditState* st, const CtlLine& line, const OsRect& area) {
  const uint32_t align = Style(w) & 3;
  if (align == OS_ES_LEFT) return 0;
  const int32_t width = ColumnX(w, st, line, line.length);
  const int32_t room = area.right - area.left;
  if (width >= room) return 0;
  return align == OS_ES_RIGHT ? room - width - 1 : (room - width) / 2;
}

// At least 1, so that paging still moves and ShowCaret has a row to aim at in a box lower than one
// line.
int32_t VisibleLines(OsWindow w, const EditState* st) {
  const OsRect area = TextArea(w);
  return std::max(1, (area.bottom - area.top) / Ctl_LineHeight(st->font));
}

// Scrolls so that the caret is in view.
void ShowCaret(OsWindow w, EditState* st) {
  const std::vector<CtlLine> lines = Lines(w, st);
  const int32_t li = LineOf(lines, st->caret);
  const CtlLine& line = lines[static_cast<size_t>(li)];
  const OsRect area = TextArea(w);
  // One column is held back for the caret, which is a pixel wide.
  const int32_t room = std::max(1, area.right - area.left - 1);
  const int32_t x = LineOriginX(w, st, line, area) + ColumnX(w, st, line, st->caret - line.start);
  // Going left jumps further than needed, to leave a third of the box before the caret; going
  // right moves just enough. With room 90, a caret at 50 under scrollX 80 gives 50 - 30 = 20, and
  // a caret at 200 gives 110.
  if (x < st->scrollX) st->scrollX = std::max(0, x - room / 3);
  else if (x > st->scrollX + room) st->scrollX = x - room;
  if (Multi(w)) {
    const int32_t shown = VisibleLines(w, st);
    if (li < st->firstLine) st->firstLine = li;
    else if (li >= st->firstLine + shown) st->firstLine = li - shown + 1;
  }
}

void Changed(OsWindow w, EditState* st) {
  ShowCaret(w, st);
  Os_InvalidateRect(w, nullptr);
}

// Replaces the selection by the text (cut to the limit); with notify, tells the parent.
void Replace(OsWindow w, EditState* st, std::u16string insert, bool notify) {
  if (!Multi(w)) {
    // One line holds no line breaks: the text stops at the first one.
    const size_t brk = insert.find_first_of(u"\r\n");
    if (brk != std::u16string::npos) insert.resize(brk);
  }
  const int32_t a = SelStart(st), b = SelEnd(st);
  // Units freed by the selection count as room: limit 10, length 10 and 3 selected leave 3. The
  // text may already exceed the limit, set by OS_MSG_SETTEXT or before the limit was lowered,
  // hence the lower bound of 0.
  const int32_t room = std::max(0, st->limit - (Len(st) - (b - a)));
  bool cut = false;
  if (static_cast<int32_t>(insert.size()) > room) {
    int32_t keep = room;
    // Never split a surrogate pair at the limit.
    if (keep > 0 && insert[static_cast<size_t>(keep - 1)] >= 0xD800 && insert[static_cast<size_t>(keep - 1)] < 0xDC00) keep--;
    insert.resize(static_cast<size_t>(keep));
    cut = true;
  }
  const bool changes = b > a || !insert.empty();
  st->text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), insert);
  st->caret = st->anchor = a + static_cast<int32_t>(insert.size());
  st->goalX = -1;
  Changed(w, st);
  // The parent is told last, when text, caret and scrolling agree, because its handler may query
  // this control. Typing into a full box without a selection changes nothing and sends
  // OS_EN_MAXTEXT alone.
  if (notify && changes) Ctl_Notify(w, OS_EN_CHANGE);
  if (notify && cut) Ctl_Notify(w, OS_EN_MAXTEXT);
}

// Moves the caret; with extend the anchor stays (a selection grows).
void MoveTo(OsWindow w, EditState* st, int32_t index, bool extend) {
  index = std::clamp(index, 0, Len(st));
  // Never between the halves of a surrogate pair.
  if (index > 0 && index < Len(st) && st->text[static_cast<size_t>(index)] >= 0xDC00 &&
      st->text[static_cast<size_t>(index)] < 0xE000 && st->text[static_cast<size_t>(index - 1)] >= 0xD800 &&
      st->text[static_cast<size_t>(index - 1)] < 0xDC00)
    index += index > st->caret ? 1 : -1;
  // The old caret has just told the direction, so it is overwritten only now. With a pair at 4 and
  // 5, a move from 4 to 5 ends at 6 and one from 6 to 5 ends at 4.
  st->caret = index;
  if (!extend) st->anchor = index;
  Changed(w, st);
}

// A password box gives nothing away, and an empty selection leaves the clipboard's content as it
// is.
void Copy(OsWindow w, EditState* st) {
  if (Password(w, st) || SelEnd(st) == SelStart(st)) return;
  if (Os_OpenClipboard(w) == 0) return;
  Os_EmptyClipboard();
  Os_SetClipboardText(st->text.data() + SelStart(st), static_cast<size_t>(SelEnd(st) - SelStart(st)));
  Os_CloseClipboard();
}

void Paste(OsWindow w, EditState* st) {
  // Read-only is tested first, so the clipboard is not opened and then left open by this return.
  if (ReadOnly(w) || Os_OpenClipboard(w) == 0) return;
  size_t units = 0;
  const char16_t* text = Os_GetClipboardText(&units);
  // The text is copied out while the clipboard is open. Replace runs after the close because it
  // notifies the parent, whose handler may want the clipboard too.
  std::u16string got = text != nullptr ? std::u16string(text, units) : std::u16string();
  Os_CloseClipboard();
  if (!got.empty()) Replace(w, st, got, true);
}

void Cut(OsWindow w, EditState* st) {
  // Password boxes must be refused here as well: Copy would return without storing the text, and
  // the removal below would go on regardless.
  if (ReadOnly(w) || Password(w, st) || SelEnd(st) == SelStart(st)) return;
  Copy(w, st);
  Replace(w, st, std::u16string(), true);
}

// The unit index under a client point.
int32_t IndexAt(OsWindow w, EditState* st, OsPoint p) {
  const std::vector<CtlLine> lines = Lines(w, st);
  const OsRect area = TextArea(w);
  int32_t li = 0;
  if (Multi(w)) {
    const int32_t lh = Ctl_LineHeight(st->font);
    const int32_t row = p.y < area.top ? -1 : (p.y - area.top) / lh;
    li = std::clamp(st->firstLine + row, 0, static_cast<int32_t>(lines.size()) - 1);
  }
  const CtlLine& line = lines[static_cast<size_t>(li)];
  const int32_t x = p.x - area.left + st->scrollX - LineOriginX(w, st, line, area);
  return line.start + OffsetAt(w, st, line, x);
}

void VerticalMove(OsWindow w, EditState* st, int32_t lineDelta, bool extend) {
  const std::vector<CtlLine> lines = Lines(w, st);
  const int32_t li = LineOf(lines, st->caret);
  const int32_t to = std::clamp(li + lineDelta, 0, static_cast<int32_t>(lines.size()) - 1);
  const CtlLine& from = lines[static_cast<size_t>(li)];
  // The first vertical move of a run records the caret's column, and later ones reuse it. A caret
  // at column 80 that passes a line only 30 wide thus returns to 80 on the next long line.
  if (st->goalX < 0) st->goalX = ColumnX(w, st, from, st->caret - from.start);
  const int32_t goal = st->goalX;
  const CtlLine& line = lines[static_cast<size_t>(to)];
  MoveTo(w, st, line.start + OffsetAt(w, st, line, goal), extend);
  st->goalX = goal;
}

// Only blanks and line breaks separate words; punctuation belongs to the word it touches.
bool IsWordUnit(char16_t c) { return c != u' ' && c != u'\r' && c != u'\n' && c != u'\t'; }

void KeyDown(OsWindow w, EditState* st, uint32_t key) {
  const bool shift = Os_IsKeyDown(OS_KEY_SHIFT) != 0;
  const bool control = Os_IsKeyDown(OS_KEY_CONTROL) != 0;
  const std::vector<CtlLine> lines = Lines(w, st);
  const CtlLine& line = lines[static_cast<size_t>(LineOf(lines, st->caret))];
  const bool selection = SelEnd(st) != SelStart(st);
  switch (key) {
    case OS_KEY_LEFT:
    case OS_KEY_RIGHT: {
      const bool left = key == OS_KEY_LEFT;
      int32_t to;
      // An arrow without Shift collapses the selection to its end on that side and moves no
      // further, even with Control down.
      if (!shift && selection) {
        to = left ? SelStart(st) : SelEnd(st);
      } else if (control) {
        // By words: to the start of the previous or next word.
        to = st->caret;
        // Going left skips blanks and then the word, going right the word and then the blanks, so
        // both stop at a word's start. In "one two" left from 7 gives 4 and then 0; right from 0
        // gives 4.
        if (left) {
          while (to > 0 && !IsWordUnit(st->text[static_cast<size_t>(to - 1)])) to--;
          while (to > 0 && IsWordUnit(st->text[static_cast<size_t>(to - 1)])) to--;
        } else {
          while (to < Len(st) && IsWordUnit(st->text[static_cast<size_t>(to)])) to++;
          while (to < Len(st) && !IsWordUnit(st->text[static_cast<size_t>(to)])) to++;
        }
      } else {
        // This may be -1 or one past the end. The tests below check the bounds before they read
        // the text, and MoveTo clamps the result.
        to = st->caret + (left ? -1 : 1);
        // A line break "\r\n" is stepped over as one.
        if (left && to > 0 && st->text[static_cast<size_t>(to)] == u'\n' && st->text[static_cast<size_t>(to - 1)] == u'\r') to--;
        // In "ab\r\ncd" right from 2 reaches 3, between the halves of the break, and goes on to 4.
        if (!left && to < Len(st) && st->text[static_cast<size_t>(to - 1)] == u'\r' && st->text[static_cast<size_t>(to)] == u'\n') to++;
      }
      st->goalX = -1;
      MoveTo(w, st, to, shift);
      return;
    }
    case OS_KEY_HOME:
      st->goalX = -1;
      MoveTo(w, st, control ? 0 : line.start, shift);
      return;
    case OS_KEY_END:
      st->goalX = -1;
      MoveTo(w, st, control ? Len(st) : line.start + line.length, shift);
      return;
    case OS_KEY_UP:
    case OS_KEY_DOWN:
      if (Multi(w)) VerticalMove(w, st, key == OS_KEY_UP ? -1 : 1, shift);
      return;
    case OS_KEY_PRIOR:
    case OS_KEY_NEXT:
      if (Multi(w)) VerticalMove(w, st, (key == OS_KEY_PRIOR ? -1 : 1) * VisibleLines(w, st), shift);
      return;
    case OS_KEY_BACK:
    case OS_KEY_DELETE:
      // Shift+Delete is tested before the read-only return because Cut makes that check itself.
      if (key == OS_KEY_DELETE && shift) {
        Cut(w, st);
        return;
      }
      if (ReadOnly(w)) return;
      // Without a selection, one is made by moving the anchor over what is to go, and Replace then
      // removes it like a marked range. The caret stays put until then.
      if (!selection) {
        if (key == OS_KEY_BACK) {
          if (st->caret == 0) return;
          // Backspace takes a "\r\n" or a surrogate pair whole: in "ab\r\ncd" with the caret at 4,
          // from goes 3 and then 2, and both units of the break are removed.
          int32_t from = st->caret - 1;
          if (from > 0 && ((st->text[static_cast<size_t>(from)] == u'\n' && st->text[static_cast<size_t>(from - 1)] == u'\r') ||
                           (st->text[static_cast<size_t>(from)] >= 0xDC00 && st->text[static_cast<size_t>(from)] < 0xE000)))
            from--;
          st->anchor = from;
        } else {
          if (st->caret == Len(st)) return;
          // The same rule forwards: Delete at 2 in that text moves the anchor to 4.
          int32_t to = st->caret + 1;
          if (to < Len(st) && ((st->text[static_cast<size_t>(to - 1)] == u'\r' && st->text[static_cast<size_t>(to)] == u'\n') ||
                               (st->text[static_cast<size_t>(to)] >= 0xDC00 && st->text[static_cast<size_t>(to)] < 0xE000)))
            to++;
          st->anchor = to;
        }
      }
      Replace(w, st, std::u16string(), true);
      return;
    case OS_KEY_INSERT:
      if (control) Copy(w, st);
      else if (shift) Paste(w, st);
      return;
    default: break;
  }
  if (control) {
    switch (key) {
      case 'A':
        // The caret goes to the end, so selecting everything also scrolls the end of the text into
        // view.
        st->anchor = 0;
        st->caret = Len(st);
        Changed(w, st);
        return;
      case 'C': Copy(w, st); return;
      case 'X': Cut(w, st); return;
      case 'V': Paste(w, st); return;
      default: return;
    }
  }
}

void Draw(OsWindow w, EditState* st, OsDc* dc, const OsRect& r) {
  const bool enabled = Os_IsWindowEnabled(w) != 0;
  Os_FillRect(dc, &r, enabled ? OS_COLOUR_WINDOW : OS_COLOUR_FACE);
  if ((Style(w) & OS_WS_BORDER) != 0) Ctl_DrawFrame(dc, r, OS_COLOUR_FRAME);
  const OsRect area = TextArea(w);
  const int32_t lh = Ctl_LineHeight(st->font);
  const std::vector<CtlLine> lines = Lines(w, st);
  const int32_t a = SelStart(st), b = SelEnd(st);
  const uint32_t textColour = enabled ? OS_COLOUR_TEXT : OS_COLOUR_GRAYTEXT;
  // A single line is centred vertically: an area 21 high with lines of 13 starts it 4 pixels down.
  // A line taller than the area starts at its top.
  const int32_t top = Multi(w) ? area.top : area.top + std::max(0, (area.bottom - area.top - lh) / 2);
  const int32_t first = Multi(w) ? st->firstLine : 0;
  for (int32_t li = first; li < static_cast<int32_t>(lines.size()); li++) {
    const int32_t y = top + (li - first) * lh;
    if (y >= area.bottom) break;
    const CtlLine& line = lines[static_cast<size_t>(li)];
    const std::u16string shown = Shown(w, st, line);
    // The client column of the line's first unit, negative once the text is scrolled far enough.
    // The selection and the caret are placed from it too, so they stay aligned with the text.
    const int32_t x0 = area.left - st->scrollX + LineOriginX(w, st, line, area);
    Ctl_DrawText(dc, st->font, x0, y, area, shown.data(), line.length, textColour);
    // The selected part of the line, drawn again over the highlight when the box has the focus.
    const int32_t sa = std::max(a, line.start), sb = std::min(b, line.start + line.length);
    if (st->focused && sa < sb) {
      const int32_t xa = x0 + ColumnX(w, st, line, sa - line.start);
      const int32_t xb = x0 + ColumnX(w, st, line, sb - line.start);
      // Only the highlight is cut to the text area. The text over it still starts at xa, which may
      // lie further left, so its units fall exactly on those drawn before.
      OsRect hl{std::max(xa, area.left), y, std::min(xb, area.right), std::min(y + lh, area.bottom)};
      Os_FillRect(dc, &hl, Os_GetHighlightColour());
      Ctl_DrawText(dc, st->font, xa, y, hl, shown.data() + (sa - line.start), sb - sa, OS_COLOUR_WINDOW);
    }
    // The caret is drawn only when nothing is selected. It is looked up by line, so it appears on
    // one line even where breaks make neighbouring indexes.
    if (st->focused && a == b && LineOf(lines, st->caret) == li) {
      const int32_t cx = x0 + ColumnX(w, st, line, st->caret - line.start);
      if (cx >= area.left - 1 && cx < area.right + 1) {
        OsRect caret{cx, y, cx + 1, std::min(y + lh, area.bottom)};
        Os_FillRect(dc, &caret, OS_COLOUR_TEXT);
      }
    }
  }
}

// Each half is read as a signed 16-bit number. While the mouse is captured, points left of or
// above the window arrive as negative values: 0xFFFF becomes -1, not 65535.
OsPoint PointOf(intptr_t lParam) {
  return OsPoint{static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
}

}  // namespace

intptr_t Os_EditProc(OsWindow w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Handled before StateOf, which would otherwise make a state for a window that is going away.
  if (message == OS_MSG_DESTROY) {
    Edits().erase(w);
    Ctl_ForgetId(w);
    return 0;
  }
  EditState* st = StateOf(w);
  switch (message) {
    case OS_MSG_SETTEXT: {
      const auto* t = reinterpret_cast<const char16_t*>(lParam);
      st->text.assign(t != nullptr ? t : u"", Os_TextUnits(t));
      // New text starts unselected and unscrolled, since the old indexes could lie past its end.
      st->anchor = st->caret = 0;
      st->scrollX = 0;
      st->firstLine = 0;
      st->goalX = -1;
      Os_InvalidateRect(w, nullptr);
      return 1;
    }
    case OS_MSG_GETTEXT: {
      auto* out = reinterpret_cast<char16_t*>(lParam);
      const int32_t cap = static_cast<int32_t>(wParam);
      if (out == nullptr || cap <= 0) return 0;
      // The capacity includes the NUL: with 5 and a text of 10 units, 4 are copied and 4 is
      // answered.
      const int32_t n = std::min(cap - 1, Len(st));
      std::copy_n(st->text.data(), n, out);
      out[n] = 0;
      return n;
    }
    case OS_MSG_GETTEXTLENGTH: return Len(st);
    case OS_MSG_SETFONT:
      // Only the pointer is kept, so the font must outlive its use by this control.
      st->font = reinterpret_cast<OsFont*>(wParam);
      if (lParam != 0) Os_InvalidateRect(w, nullptr);
      return 0;
    case OS_MSG_GETFONT: return reinterpret_cast<intptr_t>(st->font);
    case OS_MSG_ENABLE: Os_InvalidateRect(w, nullptr); return 0;
    // Draw fills the whole client area itself, so nothing needs erasing first.
    case OS_MSG_ERASEBKGND: return 1;
    case OS_MSG_GETDLGCODE: {
      intptr_t code = OS_DLGC_WANTCHARS | OS_DLGC_HASSETSEL | OS_DLGC_WANTARROWS;
      // Only a multi-line box with OS_ES_WANTRETURN asks for all keys; the others leave Enter to
      // the dialog's default button.
      if (Multi(w) && (Style(w) & OS_ES_WANTRETURN) != 0) code |= OS_DLGC_WANTALLKEYS;
      return code;
    }
    case OS_EM_GETSEL: {
      if (wParam != 0) *reinterpret_cast<int32_t*>(wParam) = SelStart(st);
      if (lParam != 0) *reinterpret_cast<int32_t*>(lParam) = SelEnd(st);
      // The packed answer holds 16 bits for each end, so 3 to 7 gives 0x00070003. Longer texts
      // need the two pointers, which receive the full values.
      return (SelStart(st) & 0xFFFF) | (static_cast<intptr_t>(SelEnd(st) & 0xFFFF) << 16);
    }
    case OS_EM_SETSEL: {
      const intptr_t from = static_cast<intptr_t>(wParam), to = lParam;
      // A start of -1 drops the selection at the caret. A negative end means the end of the text,
      // so 0 and -1 select everything. A start beyond the end is kept as given, with the caret at
      // the lower index.
      if (from == -1) {
        st->anchor = st->caret;
      } else {
        st->anchor = static_cast<int32_t>(std::clamp<intptr_t>(from, 0, Len(st)));
        st->caret = to < 0 ? Len(st) : static_cast<int32_t>(std::clamp<intptr_t>(to, 0, Len(st)));
      }
      st->goalX = -1;
      Changed(w, st);
      return 1;
    }
    case OS_EM_REPLACESEL: {
      const auto* t = reinterpret_cast<const char16_t*>(lParam);
      Replace(w, st, std::u16string(t != nullptr ? t : u"", Os_TextUnits(t)), true);
      return 1;
    }
    case OS_EM_GETLINECOUNT: return static_cast<intptr_t>(Lines(w, st).size());
    case OS_EM_LINEINDEX: {
      const std::vector<CtlLine> lines = Lines(w, st);
      const intptr_t li = static_cast<intptr_t>(wParam) == -1 ? LineOf(lines, st->caret) : static_cast<intptr_t>(wParam);
      // A line number outside the text answers -1 and is not clamped, unlike the unit indexes of
      // the two messages below.
      return li >= 0 && li < static_cast<intptr_t>(lines.size()) ? lines[static_cast<size_t>(li)].start : -1;
    }
    case OS_EM_LINELENGTH: {
      const std::vector<CtlLine> lines = Lines(w, st);
      const intptr_t at = static_cast<intptr_t>(wParam) == -1 ? st->caret : static_cast<intptr_t>(wParam);
      // The parameter is a unit index, not a line number; the answer is the length of the line
      // that holds it, without its break.
      return lines[static_cast<size_t>(LineOf(lines, static_cast<int32_t>(std::clamp<intptr_t>(at, 0, Len(st)))))].length;
    }
    case OS_EM_LINEFROMCHAR: {
      const intptr_t at = static_cast<intptr_t>(wParam) == -1 ? st->caret : static_cast<intptr_t>(wParam);
      return LineOf(Lines(w, st), static_cast<int32_t>(std::clamp<intptr_t>(at, 0, Len(st))));
    }
    case OS_EM_SETPASSWORDCHAR:
      st->passwordChar = static_cast<char16_t>(wParam);
      Os_InvalidateRect(w, nullptr);
      return 0;
    case OS_EM_SETREADONLY: {
      const uint32_t style = Style(w);
      Os_SetWindowStyle(w, wParam != 0 ? style | OS_ES_READONLY : style & ~OS_ES_READONLY);
      Os_InvalidateRect(w, nullptr);
      return 1;
    }
    case OS_EM_LIMITTEXT:
      // 0 restores the default limit, and larger values are capped so that they fit the signed
      // field. Text already longer is kept; only later insertions are cut.
      st->limit = wParam == 0 ? OS_EDIT_DEFAULT_LIMIT : static_cast<int32_t>(std::min<uintptr_t>(wParam, 0x7FFFFFFE));
      return 0;
    case OS_EM_GETLIMITTEXT: return st->limit;
    case OS_EM_GETSCROLLPOS:
      // The two parts differ in unit: x is in pixels, y is a line number.
      if (lParam != 0) *reinterpret_cast<OsPoint*>(lParam) = OsPoint{st->scrollX, st->firstLine};
      return 1;
    case OS_MSG_CUT: Cut(w, st); return 0;
    case OS_MSG_COPY: Copy(w, st); return 0;
    case OS_MSG_PASTE: Paste(w, st); return 0;
    case OS_MSG_SETFOCUS:
      st->focused = true;
      Os_InvalidateRect(w, nullptr);
      Ctl_Notify(w, OS_EN_SETFOCUS);
      return 0;
    case OS_MSG_KILLFOCUS:
      st->focused = false;
      st->dragging = false;
      Os_InvalidateRect(w, nullptr);
      Ctl_Notify(w, OS_EN_KILLFOCUS);
      return 0;
    case OS_MSG_KEYDOWN:
      if (Os_IsWindowEnabled(w) != 0) KeyDown(w, st, static_cast<uint32_t>(wParam));
      return 0;
    case OS_MSG_CHAR: {
      const char16_t c = static_cast<char16_t>(wParam);
      if (ReadOnly(w) || Os_IsWindowEnabled(w) == 0) return 0;
      if (c == u'\r') {
        if (Multi(w)) Replace(w, st, u"\r\n", true);
        return 0;
      }
      // Control characters are dropped here, Backspace and Tab included; deleting is the work of
      // KeyDown.
      if (c < 0x20 || c == 0x7F) return 0;
      Replace(w, st, std::u16string(1, c), true);
      return 0;
    }
    case OS_MSG_LBUTTONDOWN:
    case OS_MSG_LBUTTONDBLCLK: {
      if (Os_IsWindowEnabled(w) == 0) return 0;
      if (Os_GetFocus() != w) Os_SetFocus(w);
      const int32_t at = IndexAt(w, st, PointOf(lParam));
      if (message == OS_MSG_LBUTTONDBLCLK) {
        // A double click selects the word under the point.
        int32_t a = at, b = at;
        while (a > 0 && IsWordUnit(st->text[static_cast<size_t>(a - 1)])) a--;
        while (b < Len(st) && IsWordUnit(st->text[static_cast<size_t>(b)])) b++;
        // The point may touch a word on either side: in "ab cd" index 2 selects 0 to 2 and index 3
        // selects 3 to 5. Between two blanks the range is empty and only the caret moves.
        st->anchor = a;
        st->caret = b;
        Changed(w, st);
        return 0;
      }
      MoveTo(w, st, at, (wParam & OS_MK_SHIFT) != 0);
      st->dragging = true;
      // Capture keeps the moves coming when the pointer leaves the box, which is how a drag
      // scrolls the text.
      Os_SetCapture(w);
      return 0;
    }
    case OS_MSG_MOUSEMOVE:
      // The anchor stays where the button went down and only the caret follows the pointer.
      if (st->dragging) MoveTo(w, st, IndexAt(w, st, PointOf(lParam)), true);
      return 0;
    case OS_MSG_LBUTTONUP:
      if (st->dragging) {
        // Cleared before the release, so that a capture change it causes finds the drag already
        // over.
        st->dragging = false;
        if (Os_GetCapture() == w) Os_ReleaseCapture();
      }
      return 0;
    case OS_MSG_CAPTURECHANGED:
      // Losing the capture to another window ends the drag, as the button-up may then not arrive
      // here.
      if (static_cast<OsWindow>(lParam) != w) st->dragging = false;
      return 0;
    // A smaller box may have pushed the caret out of view.
    case OS_MSG_SIZE: ShowCaret(w, st); return 0;
    case OS_MSG_PAINT: {
      OsRect box{};
      OsDc* dc = Os_BeginPaint(w, &box);
      if (dc == nullptr) return 0;
      OsRect r{};
      Os_GetClientRect(w, &r);
      Draw(w, st, dc, r);
      Os_EndPaint(w, dc);
      return 0;
    }
    default: return 0;
  }
}
