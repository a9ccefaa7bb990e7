// The text box (text_box.h): value and limits, metrics and geometry, line breaking, scroll bars,
// focus and host editing, input and painting.
#include "paint/controls/text_box.h"

#include <cstring>
#include <initializer_list>

#include "foundation/charsets/cs_scan.h"
#include "foundation/text/str_handle.h"
#include "paint/controls/control_events.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/scroll_bar.h"
#include "paint/controls/skin.h"

namespace {

// Class block words beyond the shared 0-21.
enum : int32_t {
  // Words 24, 26 and 32 hold ARGB colours in signed slots, so ComputeColors casts them back to
  // uint32_t when it reads them.
  W_BAR_THICKNESS = 22, W_BAR_MIN_THUMB = 23, W_TEXT_DISABLED = 24, W_TEXT_FOCUSED = 26, W_FILL_FOCUSED = 32,
};

// The line array grows by this many entries at a time. lineCapacity counts steps, not lines, so a
// capacity of 2 has room for 40 lines.
constexpr int32_t LINES_PER_STEP = 20;
constexpr int32_t KEY_PAGE_UP = 0x10021, KEY_PAGE_DOWN = 0x10022, KEY_LEFT = 0x10025, KEY_UP = 0x10026,
                  KEY_RIGHT = 0x10027, KEY_DOWN = 0x10028;
constexpr int32_t CURSOR_TEXT = 12;

// The class data block of a text box. Create zeroes it with memset and the scroll bar and paint
// code copies it by value, so its fields must stay plain data. Such a copy is a snapshot that
// borrows the handles; the block itself owns the value, the lines, the two input strings and both
// bars until Destroy.
struct TextBoxData {
  uint32_t flags;
  MemHandle value;         // 0 none
  int32_t kind;            // form kind 0, 1 or 10
  int32_t charset;
  intptr_t font;
  intptr_t extra;          // the host description's extra word, given back
  MemHandle inputFormat;
  int32_t maxLength;       // characters, -1 none
  int32_t byteCap;         // registry setting 5, when positive
  int32_t charCap;         // registry setting 6, when positive
  // Starts as the host's column count and is replaced by SetSize with what fits the content width,
  // once a character width is known. visibleRows works the same way with the line height.
  int32_t visibleColumns;
  int32_t firstColumn;
  int32_t totalColumns;    // stays 0: lines are wrapped to the width
  // An estimate from the font's height, not a measured width; see TextBox_SetFont. It converts
  // between columns and pixels, while line breaking measures real text.
  int32_t charWidth;
  int32_t visibleRows;
  intptr_t size;           // the description's size word, given back
  MemHandle lines;         // TextBoxLine entries, LINES_PER_STEP at a time
  int32_t lineCapacity;    // in steps
  int32_t firstLine;
  // Describes the current value only while TEXTBOX_LINES_VALID is set. After a Rewrap it still
  // holds the previous count until the next TextBox_BreakLines.
  int32_t lineCount;
  int32_t lineHeight;
  CtlHandle vBar;
  CtlHandle hBar;
  int32_t alignment;
  int32_t hPolicy;
  int32_t vPolicy;
  MemHandle inputMode;
};

// The cast relies on TextBox_RegisterClass passing sizeof(TextBoxData) as the class's data size.
TextBoxData* D(CtlHandle control) { return static_cast<TextBoxData*>(Ctl_GetData(control)); }
ControlRecord* Hdr(CtlHandle control) { return static_cast<ControlRecord*>(control->block); }

void FreeHandle(MemHandle handle) {
  if (handle != nullptr) Mem_FreeHandle(handle);
}

bool Multiline(CtlHandle control) { return (D(control)->flags & TEXTBOX_MULTILINE) != 0; }

// Marks the line table stale without rebuilding it. PaintText does the work later through
// TextBox_BreakLines, so several changes in a row cost one pass. A single-line box has no use for
// the table, so its flag is left alone.
void Rewrap(CtlHandle control) {
  if (Multiline(control)) D(control)->flags &= ~TEXTBOX_LINES_VALID;
}

// Text is measured against the parent view when there is one. The root's top view stands in for a
// box that has not been given a parent yet.
CtlHandle MeasureView(CtlHandle control) {
  CtlHandle parent = Ctl_GetParent(control);
  return parent != nullptr ? parent : View_GetTopView(Ctl_GetRoot(control));
}

// The length of the character at bytes under the value's character rules: 0 ends the text.
int32_t CharLength(const char* bytes, int32_t length, int32_t charset) {
  const int32_t n = Cs_CharLength(reinterpret_cast<const uint8_t*>(bytes), length, charset);
  // A negative result still carries a length in its magnitude, so callers can step over that
  // character. Only 0 stops their loops, which is why each of them must test for it or spin
  // forever.
  return n < 0 ? -n : n;
}

int32_t BarThickness(CtlHandle bar) { return bar != nullptr ? Ctl_GetDataWord0(bar) : 0; }

void SendProperty(CtlHandle bar, intptr_t id, intptr_t a, intptr_t b = 0, intptr_t c = 0) {
  intptr_t property[4] = {id, a, b, c};
  Ctl_SetProperty(bar, property);
}

// Derives the text area from the rectangle, so it has to run again after the position, the size or
// a bar's thickness changes. Line breaking, painting and the visible row count all read the
// result.
void UpdateContentRect(CtlHandle control) {
  ControlRecord* r = Hdr(control);
  int32_t insets[4];
  Ctl_GetInsets(control, insets);
  Rect c{r->rect.x + insets[CTL_EDGE_LEFT], r->rect.y + insets[CTL_EDGE_TOP],
         r->rect.width - insets[CTL_EDGE_LEFT] - insets[CTL_EDGE_RIGHT],
         r->rect.height - insets[CTL_EDGE_TOP] - insets[CTL_EDGE_BOTTOM]};
  // Room for both bars is taken off by their thickness, whether or not they are showing. The wrap
  // width therefore does not depend on the line count, and a bar that appears or goes away cannot
  // change the line breaks that caused it.
  if (D(control)->kind == 10) {
    const int32_t tv = BarThickness(D(control)->vBar), th = BarThickness(D(control)->hBar);
    c.width -= tv;
    // Right to left, the vertical bar sits at the left edge, so the text starts after it. With a
    // bar 16 wide, content at x 10 and width 200 becomes x 26 and width 184.
    if (Ctl_IsRightToLeft(control)) c.x += tv;
    c.height -= th;
  }
  // A box smaller than its insets and bars gets an empty area, so that later divisions and
  // intersections do not meet negative sizes.
  if (c.width < 0) c.width = 0;
  if (c.height < 0) c.height = 0;
  Hdr(control)->contentRect = c;
}

// Places the bars just inside the border, leaving the padding out of the sum. Each bar gets the
// full length of its side, even where the two meet; UpdateScrollBars tells them about the shared
// corner.
void LayoutScrollBars(CtlHandle control) {
  const ControlRecord* r = Hdr(control);
  const Rect rect = r->rect;
  const int32_t* m = r->margins;
  const int32_t* b = r->borderWidths;
  CtlHandle v = D(control)->vBar, h = D(control)->hBar;
  const int32_t tv = BarThickness(v), th = BarThickness(h);
  const int32_t top = m[CTL_EDGE_TOP] + b[CTL_EDGE_TOP], bottom = m[CTL_EDGE_BOTTOM] + b[CTL_EDGE_BOTTOM];
  const int32_t left = m[CTL_EDGE_LEFT] + b[CTL_EDGE_LEFT], right = m[CTL_EDGE_RIGHT] + b[CTL_EDGE_RIGHT];
  if (v != nullptr) {
    Ctl_SetPosition(v, rect.x + rect.width - right - tv, rect.y + top);
    Ctl_SetSize(v, tv, rect.height - top - bottom);
    if (Ctl_IsRightToLeft(control)) Ctl_MirrorChild(control, v);
  }
  if (h != nullptr) {
    Ctl_SetPosition(h, rect.x + left, rect.y + rect.height - bottom - th);
    Ctl_SetSize(h, rect.width - left - right, th);
  }
}

// Brings one bar in line with the scroll state and reports through shown whether it takes part in
// the layout. position, page and total are in lines for the vertical bar and in columns for the
// horizontal one.
void UpdateBar(CtlHandle control, CtlHandle bar, int32_t policy, int32_t position, int32_t page, int32_t total,
               bool* shown) {
  *shown = false;
  if (bar == nullptr || policy == TEXTBOX_POLICY_HIDDEN) return;
  bool show = true;
  // Everything fits: the bar is disabled and given a fixed range whose page equals its total. It
  // stays visible only under the SCROLL policy. With 8 lines in 10 rows, an AUTO bar disappears
  // and a SCROLL bar is drawn inactive.
  if (total <= page) {
    SendProperty(bar, CTL_PROP_DISABLED, 1);
    SendProperty(bar, SCROLLBAR_PROP_RANGE, 0, 1, 1);
    show = policy == TEXTBOX_POLICY_SCROLL;
  } else {
    // Restores the control's own disabled state, since an earlier pass in which everything fitted
    // may have disabled the bar.
    SendProperty(bar, CTL_PROP_DISABLED, Ctl_IsDisabled(control));
    SendProperty(bar, SCROLLBAR_PROP_RANGE, position, page, total);
  }
  if (show) {
    Ctl_SetDisplayable(bar, 1);
    Ctl_SetShown(bar, Ctl_IsShown(control));
  } else {
    Ctl_SetShown(bar, 0);
    Ctl_SetDisplayable(bar, 0);
  }
  *shown = show;
}

void UpdateScrollBars(CtlHandle control) {
  // Works on a copy, so both bars are updated from the same scroll state even if a call into a bar
  // changes the box. As totalColumns stays 0, the horizontal bar normally takes the branch where
  // everything fits and shows only under the SCROLL policy.
  const TextBoxData d = *D(control);
  bool hShown = false, vShown = false;
  UpdateBar(control, d.hBar, d.hPolicy, d.firstColumn, d.visibleColumns, d.totalColumns, &hShown);
  UpdateBar(control, d.vBar, d.vPolicy, d.firstLine, d.visibleRows, d.lineCount, &vShown);
  // The corner is reserved only when both bars are visible. If either is hidden, the other may run
  // the whole length of its side.
  if (hShown && vShown) {
    ScrollBar_SetCorner(d.hBar, 1);
    ScrollBar_SetCorner(d.vBar, 1);
    return;
  }
  if (d.hBar != nullptr && d.hPolicy != TEXTBOX_POLICY_HIDDEN) ScrollBar_SetCorner(d.hBar, 0);
  if (d.vBar != nullptr && d.vPolicy != TEXTBOX_POLICY_HIDDEN) ScrollBar_SetCorner(d.vBar, 0);
}

// The context is the text box itself, as registered by NewBar. The scroll functions clamp the
// position and send the new range back to the bar, so the bar need not know the limits of the
// text.
int32_t OnVScroll(CtlHandle /*bar*/, intptr_t context, int32_t position, int32_t /*delta*/) {
  TextBox_ScrollToLine(reinterpret_cast<CtlHandle>(context), position);
  return 1;
}
int32_t OnHScroll(CtlHandle /*bar*/, intptr_t context, int32_t position, int32_t /*delta*/) {
  TextBox_ScrollToColumn(reinterpret_cast<CtlHandle>(context), position);
  return 1;
}

// Builds a bar that starts out not displayable; UpdateBar reveals it when the policy and the line
// count call for it. The bar keeps a raw pointer to the text box as its callback context, so it
// must not outlive the box, and Destroy releases it.
CtlHandle NewBar(CtlHandle control, int32_t vertical) {
  CtlHandle bar = Ctl_New(Ctl_GetRoot(control), CTL_CLASS_SCROLL_BAR);
  if (bar == nullptr) return nullptr;
  ScrollBar_SetCallback(bar, vertical ? OnVScroll : OnHScroll, reinterpret_cast<intptr_t>(control));
  ScrollBar_SetStep(bar, 1);
  ScrollBar_SetCorner(bar, 1);
  const int32_t* style = Ctl_GetClassStyle(control);
  // A thickness of 0 keeps the scroll bar class's own.
  if (style[W_BAR_THICKNESS] > 0) Ctl_SetDataWord0(bar, style[W_BAR_THICKNESS]);
  ScrollBar_SetMinThumb(bar, style[W_BAR_MIN_THUMB]);
  Ctl_SetDisplayable(bar, 0);
  HostControlInfo info{};
  info.words[HCI_VERTICAL] = vertical;
  Ctl_ApplySettings(bar, &info);
  return bar;
}

// ---- Operations ----

int32_t Create(CtlHandle control) {
  // Everything that can fail is obtained before the data block is touched. Each failure path then
  // releases only what has been made so far and returns 0.
  CtlHandle v = NewBar(control, 1);
  if (v == nullptr) return 0;
  CtlHandle h = NewBar(control, 0);
  if (h == nullptr) {
    Ctl_Release(v);
    return 0;
  }
  MemHandle lines = Mem_NewHandle(static_cast<int32_t>(sizeof(TextBoxLine)) * LINES_PER_STEP);
  if (lines == nullptr) {
    Ctl_Release(h);
    Ctl_Release(v);
    return 0;
  }
  ControlRegistry* registry = Ctl_GetRegistry(control);
  TextBoxData* d = D(control);
  std::memset(static_cast<void*>(d), 0, sizeof(*d));
  // An empty table is a correct one for a box without a value, so it starts out valid.
  d->flags = TEXTBOX_LINES_VALID;
  d->kind = -1;
  d->charset = -1;
  // A limit of -1 means none, whereas the 0 left by memset would make TextBox_ClampLength cut
  // every value to nothing.
  d->maxLength = -1;
  d->byteCap = registry != nullptr ? static_cast<int32_t>(registry->settings[CTL_SET_TEXT_BYTE_CAP]) : -1;
  d->charCap = registry != nullptr ? static_cast<int32_t>(registry->settings[CTL_SET_TEXT_CHAR_CAP]) : -1;
  d->lines = lines;
  d->lineCapacity = 1;
  d->vBar = v;
  d->hBar = h;
  d->alignment = TEXTBOX_ALIGN_LEFT;
  d->hPolicy = TEXTBOX_POLICY_AUTO;
  d->vPolicy = TEXTBOX_POLICY_AUTO;
  const int32_t* style = Ctl_GetClassStyle(control);
  Ctl_SetBox(control, style + CTL_STYLE_MARGINS, style + CTL_STYLE_BORDER_WIDTHS, style + CTL_STYLE_PADDINGS);
  for (int32_t i = 0; i < 4; i++) Hdr(control)->borderStyles[i] = style[CTL_STYLE_BORDER_STYLES + i];
  return 1;
}

void Destroy(CtlHandle control) {
  TextBoxData* d = D(control);
  FreeHandle(d->lines);
  FreeHandle(d->value);
  FreeHandle(d->inputFormat);
  FreeHandle(d->inputMode);
  CtlHandle h = d->hBar, v = d->vBar;
  // The fields are cleared before the bars are released, so the block does not point at freed
  // handles or released bars while those calls run.
  d->lines = d->value = d->inputFormat = d->inputMode = nullptr;
  d->hBar = d->vBar = nullptr;
  Ctl_Release(h);
  Ctl_Release(v);
}

// Tells an absent string from a failed copy: both return null, but only the failure clears ok. The
// caller must set ok to true first, because success does not write it.
MemHandle CopyOrNone(intptr_t word, bool* ok) {
  MemHandle given = reinterpret_cast<MemHandle>(word);
  if (given == nullptr) return nullptr;
  MemHandle copy = Str_DupHandle(given);
  if (copy == nullptr) *ok = false;
  return copy;
}

// Loads the host's description into the box. The order matters in the second half: the length
// limit and the charset have to be stored before TextBox_SetValue, which uses both to decide where
// to cut the text.
int32_t ApplySettings(CtlHandle control, const HostControlInfo* info) {
  const intptr_t* w = info->words;
  for (CtlHandle bar : {D(control)->vBar, D(control)->hBar}) {
    Ctl_SetDirection(bar, static_cast<uint32_t>(w[HCI_TRAITS]));
    SendProperty(bar, CTL_PROP_DISABLED, Ctl_IsDisabled(control));
  }
  TextBoxData* d = D(control);
  if (w[HCI_KIND] == 1) d->flags |= TEXTBOX_PASSWORD;
  if (w[HCI_KIND] == 10) d->flags |= TEXTBOX_MULTILINE;
  else d->flags &= ~TEXTBOX_MULTILINE;
  d->visibleColumns = static_cast<int32_t>(w[HCI_COLS]);
  d->visibleRows = static_cast<int32_t>(w[HCI_ROWS]);
  d->size = w[HCI_SIZE];
  d->kind = static_cast<int32_t>(w[HCI_KIND]);
  if (w[HCI_READ_ONLY] != 0) d->flags |= TEXTBOX_READONLY;
  else d->flags &= ~TEXTBOX_READONLY;
  d->extra = w[HCI_EXTRA];
  bool ok = true;
  MemHandle format = CopyOrNone(w[HCI_INPUT_FORMAT], &ok);
  // Both strings are copied before either is stored. If the second copy fails, the first is freed
  // and the box keeps the strings it had. A word of 0 also leaves the present string in place.
  MemHandle mode = ok ? CopyOrNone(w[HCI_INPUT_MODE], &ok) : nullptr;
  if (!ok) {
    FreeHandle(format);
    FreeHandle(mode);
    return 0;
  }
  d = D(control);
  if (format != nullptr) {
    FreeHandle(d->inputFormat);
    d->inputFormat = format;
  }
  if (mode != nullptr) {
    FreeHandle(d->inputMode);
    d->inputMode = mode;
  }
  if (w[HCI_REQUIRED] != 0) d->flags |= TEXTBOX_REQUIRED;
  else d->flags &= ~TEXTBOX_REQUIRED;
  if ((w[HCI_TRAITS] & 1) != 0) d->alignment = CTL_ALIGN_RIGHT;
  d->maxLength = static_cast<int32_t>(w[HCI_MAX_LENGTH]);
  d->charset = static_cast<int32_t>(w[HCI_CHARSET]);
  TextBox_SetFont(control, w[HCI_FONT]);
  if (w[HCI_VALUE] != 0 && !TextBox_SetValue(control, reinterpret_cast<MemHandle>(w[HCI_VALUE]))) return 0;
  Ctl_SetFillColorOverride(control, static_cast<uint32_t>(w[HCI_FILL_COLOUR]));
  Ctl_SetTextColorOverride(control, static_cast<uint32_t>(w[HCI_TEXT_COLOUR]));
  // Only a multi-line box attaches its bars to the host view. Its lines are marked stale here
  // directly, because the font, charset or width may have changed even when no value was given.
  if (Multiline(control)) {
    CtlHandle view = reinterpret_cast<CtlHandle>(w[HCI_HOST_VIEW]);
    Ctl_SetParent(D(control)->vBar, view);
    Ctl_SetParent(D(control)->hBar, view);
    D(control)->flags &= ~TEXTBOX_LINES_VALID;
  }
  return 1;
}

// The value and the two input strings are handed out as the box's own handles, not copies. They
// stay valid only until the box replaces or frees them, so the reader must not free them.
// GetProperty, by contrast, returns a duplicate of the value.
void GetSettings(CtlHandle control, HostControlInfo* info) {
  const TextBoxData* d = D(control);
  intptr_t* w = info->words;
  w[HCI_KIND] = d->kind;
  w[HCI_VALUE] = reinterpret_cast<intptr_t>(d->value);
  w[HCI_CHARSET] = d->charset;
  w[HCI_FONT] = d->font;
  w[HCI_SIZE] = d->size;
  w[HCI_MAX_LENGTH] = d->maxLength;
  w[HCI_READ_ONLY] = (d->flags & TEXTBOX_READONLY) != 0 ? 1 : 0;
  w[HCI_EXTRA] = d->extra;
  w[HCI_INPUT_FORMAT] = reinterpret_cast<intptr_t>(d->inputFormat);
  w[HCI_REQUIRED] = (d->flags & TEXTBOX_REQUIRED) != 0 ? 1 : 0;
  w[HCI_INPUT_MODE] = reinterpret_cast<intptr_t>(d->inputMode);
}

// Returns 1 when the property was handled and 0 for an unknown id or a value that could not be
// stored. Cases that affect wrapping call Rewrap, so the next paint breaks the lines again.
int32_t SetProperty(CtlHandle control, intptr_t* p) {
  switch (p[0]) {
    case TEXTBOX_PROP_VALUE: {
      if (!TextBox_SetValue(control, reinterpret_cast<MemHandle>(p[1]))) return 0;
      TextBoxData* d = D(control);
      d->charset = static_cast<int32_t>(p[2]);
      if (p[3] != 0) d->flags |= TEXTBOX_VALUE_MARK;
      else d->flags &= ~TEXTBOX_VALUE_MARK;
      Rewrap(control);
      Ctl_Invalidate(control);
      return 1;
    }
    case TEXTBOX_PROP_DISABLED:
      // The request is reduced to 0 or 1 before the comparison, so that a nonzero word such as 5
      // does not look like a change on a box that is already disabled.
      if (Ctl_IsDisabled(control) != (p[1] != 0 ? 1 : 0)) {
        Ctl_SetDisabled(control, p[1] != 0 ? 1 : 0);
        Rewrap(control);
        Ctl_Invalidate(control);
      }
      return 1;
    case TEXTBOX_PROP_READONLY:
      if (p[1] != 0) D(control)->flags |= TEXTBOX_READONLY;
      else D(control)->flags &= ~TEXTBOX_READONLY;
      return 1;
    // The new limit applies from the next TextBox_SetValue on. Text already stored is not
    // shortened.
    case TEXTBOX_PROP_MAX_LENGTH:
      TextBox_SetMaxLength(control, static_cast<int32_t>(p[1]));
      return 1;
    case TEXTBOX_PROP_COLOURS:
      Ctl_SetTextColorOverride(control, static_cast<uint32_t>(p[1]));
      Ctl_SetFillColorOverride(control, static_cast<uint32_t>(p[2]));
      Ctl_Invalidate(control);
      return 1;
    case TEXTBOX_PROP_FONT:
      TextBox_SetFont(control, p[1]);
      Rewrap(control);
      return 1;
    case CTL_PROP_SIZE:
      Ctl_SetSize(control, static_cast<int32_t>(p[1]), static_cast<int32_t>(p[2]));
      Rewrap(control);
      Ctl_Invalidate(control);
      return 1;
    case TEXTBOX_PROP_ALIGNMENT:
      if (D(control)->alignment != static_cast<int32_t>(p[1])) {
        D(control)->alignment = static_cast<int32_t>(p[1]);
        Rewrap(control);
        Ctl_Invalidate(control);
      }
      return 1;
    case TEXTBOX_PROP_POLICIES:
      if (D(control)->hPolicy != static_cast<int32_t>(p[1]) || D(control)->vPolicy != static_cast<int32_t>(p[2])) {
        D(control)->hPolicy = static_cast<int32_t>(p[1]);
        D(control)->vPolicy = static_cast<int32_t>(p[2]);
        UpdateScrollBars(control);
        Rewrap(control);
        Ctl_Invalidate(control);
      }
      return 1;
    default:
      return 0;
  }
}

int32_t GetProperty(CtlHandle control, intptr_t* p) {
  if (p[0] == TEXTBOX_PROP_VALUE) {
    MemHandle value = D(control)->value;
    // The caller receives a new handle that the box does not keep. A box without a value gives an
    // empty string, so a null handle here means only that the allocation failed.
    MemHandle copy = value != nullptr ? Str_DupHandle(value) : Str_NewHandle("", 0, 0);
    p[1] = reinterpret_cast<intptr_t>(copy);
    p[2] = D(control)->charset;
    p[3] = (D(control)->flags & TEXTBOX_VALUE_MARK) != 0 ? 1 : 0;
    return copy != nullptr ? 1 : 0;
  }
  if (p[0] == CTL_PROP_PREFERRED_SIZE) {
    int32_t w = 0, h = 0;
    TextBox_GetPreferredSize(control, reinterpret_cast<const HostControlInfo*>(p[1]), &w, &h);
    p[2] = w;
    p[3] = h;
    return 1;
  }
  return 0;
}

void SetState(CtlHandle control, int32_t on) {
  Ctl_SetShown(control, on);
  Ctl_SetStateDeep(D(control)->vBar, on);
  Ctl_SetStateDeep(D(control)->hBar, on);
}

// Deactivate can leave the active flag set, when the host refuses to end the edit, has no hook, or
// the box is read-only. Focus is going away regardless, so the flag is cleared afterwards in every
// case.
int32_t Blur(CtlHandle control) {
  if ((D(control)->flags & TEXTBOX_ACTIVE) != 0) Ctl_Deactivate(control, 0);
  D(control)->flags &= ~TEXTBOX_ACTIVE;
  return 1;
}

void Activate(CtlHandle control, intptr_t /*argument*/) {
  // OnPointer sets this flag while it forwards an event that landed on a bar. Returning here keeps
  // a press on a scroll bar from opening the host's editor.
  if ((D(control)->flags & TEXTBOX_ON_SCROLLBAR) != 0) return;
  ControlRegistry* registry = Ctl_GetRegistry(control);
  const bool readOnly = (D(control)->flags & TEXTBOX_READONLY) != 0;
  // The box becomes active only if the host's hook accepts the edit. A read-only box, or a host
  // without the hook, can hold focus but stays inactive.
  if (registry != nullptr && registry->hooks.beginEdit != nullptr && !readOnly) {
    const int32_t taken = registry->hooks.beginEdit(control, registry->hookContexts[CTL_HOOK_BEGIN_EDIT]);
    Ctl_SetActiveState(control, taken != 0 ? 1 : 0);
  } else {
    Ctl_SetActiveState(control, 0);
  }
}

void Deactivate(CtlHandle control, intptr_t /*argument*/) {
  ControlRegistry* registry = Ctl_GetRegistry(control);
  if (registry == nullptr || registry->hooks.endEdit == nullptr || (D(control)->flags & TEXTBOX_READONLY) != 0) return;
  // The host has the last word: a result of 0 leaves the box active. On success the box is
  // repainted, as it now draws its text itself again.
  if (registry->hooks.endEdit(control, registry->hookContexts[CTL_HOOK_END_EDIT]) != 0) {
    Ctl_SetActiveState(control, 0);
    Ctl_Invalidate(control);
  }
}

void SetPosition(CtlHandle control, int32_t x, int32_t y) {
  Hdr(control)->rect.x = x;
  Hdr(control)->rect.y = y;
  LayoutScrollBars(control);
  UpdateContentRect(control);
}

void SetSize(CtlHandle control, int32_t width, int32_t height) {
  Hdr(control)->rect.width = width;
  Hdr(control)->rect.height = height;
  LayoutScrollBars(control);
  UpdateContentRect(control);
  TextBoxData* d = D(control);
  const Rect content = Hdr(control)->contentRect;
  // Whole columns and rows only: a content height of 50 with a line height of 16 gives 3 rows.
  // Without a usable font the divisors are 0, and the host's counts are kept. This must follow
  // UpdateContentRect and precede UpdateScrollBars, which uses the counts as page sizes.
  if (d->charWidth > 0) d->visibleColumns = content.width / d->charWidth;
  if (d->lineHeight > 0) d->visibleRows = content.height / d->lineHeight;
  UpdateScrollBars(control);
}

void SetDisabled(CtlHandle control, int32_t on) {
  // Editing ends before the disabled flag changes, so listeners hear that the box is inactive
  // while it is still in its old state. The host's endEdit hook is not asked.
  if ((D(control)->flags & TEXTBOX_ACTIVE) != 0) Ctl_SetActiveState(control, 0);
  if (on != 0) Hdr(control)->flags |= CTL_DISABLED;
  else Hdr(control)->flags &= ~CTL_DISABLED;
  SendProperty(D(control)->vBar, CTL_PROP_DISABLED, on);
  SendProperty(D(control)->hBar, CTL_PROP_DISABLED, on);
}

int32_t FocusFlags(CtlHandle control, intptr_t /*record*/) { return Ctl_IsDisabled(control) != 0 ? 0 : 16; }

// Returns the cursor for a point. A bar under the point answers for itself in its own coordinates;
// the rest of the box shows the text cursor, and a disabled box gives 0.
int32_t HitTest(CtlHandle control, int32_t x, int32_t y) {
  if (Ctl_IsDisabled(control) != 0) return 0;
  for (CtlHandle bar : {D(control)->vBar, D(control)->hBar}) {
    if (bar == nullptr || Ctl_ChildContainsPoint(control, bar, x, y) == 0) continue;
    int32_t bx = x, by = y;
    Ctl_ToChildPoint(control, bar, &bx, &by);
    return Ctl_HitTest(bar, bx, by);
  }
  return CURSOR_TEXT;
}

int32_t OnKeyDown(CtlHandle control, ControlEvent* event) {
  Ctl_ForwardKeyDown(control, event);
  // Read after the event was forwarded, so the scroll state includes whatever the handlers did.
  // The targets below may lie outside the text, for example -1 from the first line; the scroll
  // functions clamp them.
  const TextBoxData* d = D(control);
  switch (static_cast<int32_t>(event->args[0])) {
    case KEY_PAGE_UP:
      TextBox_ScrollToLine(control, d->firstLine - d->visibleRows);
      return 1;
    case KEY_PAGE_DOWN:
      TextBox_ScrollToLine(control, d->firstLine + d->visibleRows);
      return 1;
    case KEY_UP:
      TextBox_ScrollToLine(control, d->firstLine - 1);
      return 1;
    case KEY_DOWN:
      TextBox_ScrollToLine(control, d->firstLine + 1);
      return 1;
    // Sideways keys count as handled even when nothing moves, which is the usual case because
    // wrapped text leaves totalColumns at 0.
    case KEY_LEFT:
      TextBox_ScrollToColumn(control, d->firstColumn - 1);
      return 1;
    case KEY_RIGHT:
      TextBox_ScrollToColumn(control, d->firstColumn + 1);
      return 1;
    default:
      return 0;
  }
}

// Handles the pointer kinds registered in TextBox_RegisterClass. Each event is first forwarded for
// the text box as a whole and then, if it lies over a bar, sent on to that bar. A new kind needs
// an entry both here and in the registration list.
int32_t OnPointer(CtlHandle control, ControlEvent* event) {
  const int32_t x = static_cast<int32_t>(event->args[0]), y = static_cast<int32_t>(event->args[1]);
  CtlHandle bar = nullptr;
  if (Ctl_ChildContainsPoint(control, D(control)->vBar, x, y) != 0) bar = D(control)->vBar;
  else if (Ctl_ChildContainsPoint(control, D(control)->hBar, x, y) != 0) bar = D(control)->hBar;
  // Set only for the duration of the forwarding below, where it stops Activate. It has to be
  // cleared before the bar gets the event, so later activations are not blocked.
  if (bar != nullptr) D(control)->flags |= TEXTBOX_ON_SCROLLBAR;
  switch (event->kind) {
    case CTL_EV_POINTER_MOVE: Ctl_ForwardPointerMove(control, event); break;
    case CTL_EV_POINTER_MOVE2: Ctl_ForwardPointerMove2(control, event); break;
    case CTL_EV_POINTER_DOWN: Ctl_ForwardPointerDown(control, event); break;
    case CTL_EV_POINTER_UP: Ctl_ForwardPointerUp(control, event); break;
    case CTL_EV_WHEEL: Ctl_ForwardWheel(control, event); break;
    case CTL_EV_DOUBLE_CLICK: Ctl_ForwardDoubleClick(control, event); break;
    case CTL_EV_CONTEXT_MENU: Ctl_ForwardContextMenu(control, event); break;
    case CTL_EV_CLICK: Ctl_ForwardClick(control, event); break;
    default: break;
  }
  if (bar == nullptr) return 1;
  D(control)->flags &= ~TEXTBOX_ON_SCROLLBAR;
  if (Ctl_IsDisabled(bar) != 0) return 1;
  // The bar gets a copy with its own coordinates and target, which leaves the caller's event
  // unchanged for anyone who reads it afterwards.
  ControlEvent copy = *event;
  int32_t bx = x, by = y;
  Ctl_ToChildPoint(control, bar, &bx, &by);
  copy.args[0] = bx;
  copy.args[1] = by;
  copy.target = reinterpret_cast<intptr_t>(bar);
  Ctl_SendEvent(&copy, bar);
  return 1;
}

// ---- Painting ----

void ComputeColors(CtlHandle control, ControlPaintColors* colours, const PaintColorRequest* request) {
  const int32_t* style = Ctl_GetClassStyle(control);
  const uint32_t ownText = request->ownColours[0], ownFill = request->ownColours[1];
  const uint32_t base = ownText != 0 ? ownText : static_cast<uint32_t>(style[CTL_STYLE_TEXT_COLOUR]);
  const int32_t state = request->state;
  if (ownFill != 0) {
    colours->background = ownFill;
    colours->text = state == 1 ? Ctl_DarkenColor(ownFill) : state == 2 ? Ctl_SelectionTextColor(ownFill) : base;
  } else if (state == 1) {
    colours->text = static_cast<uint32_t>(style[W_TEXT_DISABLED]);
    colours->background = static_cast<uint32_t>(style[CTL_STYLE_FILL_COLOUR]);
  } else if (state == 2) {
    colours->text = static_cast<uint32_t>(style[W_TEXT_FOCUSED]);
    colours->background = static_cast<uint32_t>(style[W_FILL_FOCUSED]);
  } else {
    colours->text = base;
    colours->background = static_cast<uint32_t>(style[CTL_STYLE_FILL_COLOUR]);
  }
  for (int32_t i = 0; i < 4; i++) colours->border[i] = static_cast<uint32_t>(style[CTL_STYLE_BORDER_COLOURS + i]);
}

// Draws one line clipped to both its band and the clip already in force, then puts the old clip
// back. When the two do not overlap it returns before changing anything, so scrolled-out lines
// cost little.
void DrawLine(CtlHandle control, intptr_t context, CtlHandle view, const char* text, int32_t length,
              const Rect& band) {
  Rect saved, clip;
  ViewHost_GetClipRect(view, context, &saved);
  if (Gfx_RectIntersect(&band, &saved, &clip) == 0) return;
  ViewHost_SetClipRect(view, context, &clip);
  const TextBoxData* d = D(control);
  const intptr_t further[4] = {static_cast<intptr_t>(Ctl_GetTextColor(control)), d->charset, 0, d->lineHeight};
  Ctl_DrawAlignedText(control, d->alignment, context, view, d->font, text, length, d->charset, band.x, band.y,
                      further);
  ViewHost_SetClipRect(view, context, &saved);
}

void PaintText(CtlHandle control, intptr_t context, CtlHandle view) {
  if (D(control)->value == nullptr) return;
  // Stale lines are rebuilt here, just before they are needed. The bars are updated at once
  // because the line count has changed. If memory runs out, no text is drawn; the flag stays
  // clear, so the next paint tries again.
  if (Multiline(control) && (D(control)->flags & TEXTBOX_LINES_VALID) == 0) {
    if (!TextBox_BreakLines(control)) return;
    UpdateScrollBars(control);
    UpdateContentRect(control);
  }
  const Rect content = Hdr(control)->contentRect;
  Rect saved, clip;
  ViewHost_GetClipRect(view, context, &saved);
  if (Gfx_RectIntersect(&content, &saved, &clip) == 0) return;
  ViewHost_SetClipRect(view, context, &clip);
  const TextBoxData d = *D(control);
  // A box lower than one line still shows the top part of its text. A line height of 0, as with no
  // font, draws nothing but still passes the clip restore at the end.
  const int32_t h = content.height < d.lineHeight ? content.height : d.lineHeight;
  if (h > 0) {
    // Scrolling sideways moves the band left and widens it by the same amount, which keeps its
    // right edge in place. With 3 columns of 8 pixels, text starts 24 pixels left of the content
    // and the clip hides that part.
    const int32_t shift = d.charWidth * d.firstColumn;
    MemHandle value = d.value;
    const char* text = static_cast<const char*>(Mem_Lock(value));
    if (Multiline(control)) {
      const TextBoxLine* lines = static_cast<const TextBoxLine*>(Mem_Lock(d.lines));
      int32_t y = content.y;
      const int32_t bottom = content.y + content.height;
      // Three limits end the loop: the last line, the row count and the bottom edge. The row count
      // may still be the host's figure and exceed what fits, hence the test on y.
      for (int32_t i = d.firstLine, n = 0; i < d.lineCount && n < d.visibleRows && y < bottom; ++i, ++n) {
        // A last line that crosses the bottom edge gets a shorter band. With 50 pixels of content
        // and 16-pixel lines, a fourth line starts at 48 and has 2 pixels left.
        const int32_t bandHeight = y + h > bottom ? bottom - y : h;
        DrawLine(control, context, view, text + lines[i].start, lines[i].length,
                 Rect{content.x - shift, y, content.width + shift, bandHeight});
        y += d.lineHeight;
      }
      Mem_Unlock(d.lines);
    } else if ((d.flags & TEXTBOX_PASSWORD) != 0) {
      const int32_t star = Ctl_MeasureText(MeasureView(control), d.font, "*", 1, d.charset);
      // One star per character, not per byte, so a value of three two-byte characters shows three
      // stars. The count is cut to what fits: 100 pixels with stars 7 wide gives at most 14, which
      // also bounds the buffer for long values.
      int32_t n = TextBox_CountChars(control);
      if (star > 0 && content.width / star < n) n = content.width / star;
      if (n > 0) {
        char* stars = static_cast<char*>(Mem_Alloc(n));
        if (stars != nullptr) {
          std::memset(stars, '*', static_cast<size_t>(n));
          DrawLine(control, context, view, stars, n, Rect{content.x, content.y, content.width, h});
          Mem_Free(stars);
        }
      }
    } else {
      DrawLine(control, context, view, text, Str_HandleLength(value),
               Rect{content.x - shift, content.y, content.width + shift, h});
    }
    Mem_Unlock(value);
  }
  ViewHost_SetClipRect(view, context, &saved);
}

void PaintBars(CtlHandle control, intptr_t context, CtlHandle view) {
  if (!Multiline(control)) return;
  Ctl_Paint(view, context, D(control)->vBar);
  Ctl_Paint(view, context, D(control)->hBar);
}

void Paint(CtlHandle control, intptr_t context, CtlHandle view) {
  const uint32_t mode = Ctl_GetAppearance(control);
  ScrollBar_SetPaintMode(D(control)->vBar, mode == 1 ? 1 : 0);
  ScrollBar_SetPaintMode(D(control)->hBar, mode == 1 ? 1 : 0);
  // Disabled is tested before focus, so a disabled box that still has focus is drawn as disabled.
  // The number selects the skin and is passed on to ComputeColors.
  const int32_t state = Ctl_IsDisabled(control) != 0 ? 1 : Ctl_HasFocus(control) != 0 ? 2 : 0;
  ControlRegistry* registry = Ctl_GetRegistry(control);
  SkinImage* skin = Ctl_FindSkin(registry, registry->classes[CTL_CLASS_TEXT_BOX], state, 0, Hdr(control)->rect.height);
  Ctl_ResolvePaintColors(control, static_cast<int32_t>(mode), state, skin, ComputeColors);
  // In mode 2 the skin replaces both fill and border. If no skin was found, neither is drawn and
  // the text goes over what is already there.
  if (mode == 2) {
    const Rect rect = Hdr(control)->rect;
    if (skin != nullptr) Skin_Paint(view, context, skin, &rect);
  } else {
    Rect box;
    Ctl_GetBorderBox(control, &box);
    ViewHost_FillRect(view, context, &box, Ctl_GetFillColor(control));
    // Below 5 pixels in either direction the border is left out and only the fill remains.
    if (box.width >= 5 && box.height >= 5) {
      Rect inner = box;
      Ctl_InsetRect(&inner, Hdr(control)->borderWidths);
      uint32_t colours[4];
      Ctl_GetBorderColors(control, colours);
      int32_t styles[4];
      std::memcpy(styles, Hdr(control)->borderStyles, sizeof styles);
      ViewHost_DrawBorder(view, context, &box, &inner, colours, styles);
    }
  }
  // Text comes before the bars, because PaintText may break the lines and so change which bars are
  // shown and their range.
  PaintText(control, context, view);
  PaintBars(control, context, view);
}

}  // namespace

// ---- Class ----

int32_t TextBox_RegisterClass(ControlRegistry* registry) {
  ControlClassOps ops;
  Ctl_ClearOps(&ops);
  ops.create = Create;
  ops.destroy = Destroy;
  ops.paint = Paint;
  ops.setState = SetState;
  ops.blur = Blur;
  ops.activate = Activate;
  ops.deactivate = Deactivate;
  ops.setPosition = SetPosition;
  ops.setSize = SetSize;
  ops.setDisabled = SetDisabled;
  ops.focusFlags = FocusFlags;
  ops.hitTest = HitTest;
  ops.applySettings = ApplySettings;
  ops.getSettings = GetSettings;
  ops.setProperty = SetProperty;
  ops.getProperty = GetProperty;
  ops.onEvent[CTL_EV_KEY_DOWN] = OnKeyDown;
  // Key releases need no handling of their own and go straight to the forwarding function, while
  // key presses pass through OnKeyDown for scrolling.
  ops.onEvent[CTL_EV_KEY_UP] = Ctl_ForwardKeyUp;
  for (int32_t kind : {CTL_EV_POINTER_MOVE, CTL_EV_POINTER_MOVE2, CTL_EV_POINTER_DOWN, CTL_EV_POINTER_UP, CTL_EV_WHEEL,
                       CTL_EV_DOUBLE_CLICK, CTL_EV_CONTEXT_MENU, CTL_EV_CLICK}) {
    ops.onEvent[kind] = OnPointer;
  }
  ControlClass* cls = Ctl_RegisterNewClass(registry, sizeof(TextBoxData), 1, 1, &ops);
  if (cls == nullptr) return 0;
  int32_t* s = cls->style;
  Ctl_SetFieldStyle(s, 0xFFECE9D8u, 2);
  s[W_BAR_THICKNESS] = 0;
  s[W_BAR_MIN_THUMB] = 0;
  s[W_TEXT_DISABLED] = static_cast<int32_t>(0xFFC4C1B0u);
  s[W_TEXT_FOCUSED] = static_cast<int32_t>(0xFFFFFFFFu);
  s[W_FILL_FOCUSED] = static_cast<int32_t>(0xFFECE9D8u);
  return 1;
}

// ---- Value and limits ----

int32_t TextBox_ClampLength(CtlHandle control, const char* text, int32_t length) {
  const TextBoxData* d = D(control);
  if (d->maxLength == 0 || text == nullptr || length <= 0) return 0;
  const int32_t byteLimit = d->byteCap > 0 && d->byteCap < length ? d->byteCap : length;
  int32_t charLimit = -1;
  if (d->charCap > 0) charLimit = d->charCap;
  if (d->maxLength >= 0 && (charLimit < 0 || d->maxLength < charLimit)) charLimit = d->maxLength;
  const int32_t charset = d->charset;
  int32_t taken = 0, chars = 0;
  while (taken < byteLimit && (charLimit < 0 || chars < charLimit)) {
    // The scan sees all the remaining text, not just the part below the byte limit, so a character
    // that crosses the limit is measured whole and then dropped. Two-byte characters under a cap
    // of 5 bytes give 4.
    const int32_t n = CharLength(text + taken, length - taken, charset);
    if (n == 0 || taken + n > byteLimit) break;
    taken += n;
    ++chars;
  }
  return taken;
}

int32_t TextBox_CountChars(CtlHandle control) {
  MemHandle value = D(control)->value;
  if (value == nullptr) return 0;
  const int32_t length = Str_HandleLength(value);
  const int32_t charset = D(control)->charset;
  const char* text = static_cast<const char*>(Mem_Lock(value));
  int32_t at = 0, chars = 0;
  while (at < length) {
    const int32_t n = CharLength(text + at, length - at, charset);
    if (n == 0) break;
    at += n;
    ++chars;
  }
  Mem_Unlock(value);
  return chars;
}

// Stores a clamped copy; the caller keeps its own handle. A null value is stored as an empty
// string, so the box has a handle after any successful call. It does not repaint, which is left to
// callers such as Ctl_CommitAndRefresh.
int32_t TextBox_SetValue(CtlHandle control, MemHandle value) {
  MemHandle copy = nullptr;
  if (value != nullptr) {
    const int32_t length = Str_HandleLength(value);
    const char* text = static_cast<const char*>(Mem_Lock(value));
    copy = Str_NewHandle(text, TextBox_ClampLength(control, text, length), 0);
    Mem_Unlock(value);
  } else {
    copy = Str_NewHandle("", 0, 0);
  }
  if (copy == nullptr) return 0;
  TextBoxData* d = D(control);
  // The old value is freed only after the copy exists. A failed allocation therefore leaves the
  // box unchanged, and passing in the box's own value handle works.
  FreeHandle(d->value);
  d->value = copy;
  Rewrap(control);
  return 1;
}

int32_t Ctl_CommitAndRefresh(CtlHandle control, MemHandle value) {
  if (!TextBox_SetValue(control, value)) return 0;
  Ctl_Invalidate(control);
  return 1;
}

void Ctl_SetActiveState(CtlHandle control, int32_t on) {
  TextBoxData* d = D(control);
  const bool was = (d->flags & TEXTBOX_ACTIVE) != 0;
  if (on != 0) d->flags |= TEXTBOX_ACTIVE;
  else d->flags &= ~TEXTBOX_ACTIVE;
  // Listeners are told only about real changes, and after the flag is written, so they read the
  // new state if they ask the box.
  if (was != (on != 0)) Ctl_NotifyActiveState(control, on);
}

void TextBox_SetMaxLength(CtlHandle control, int32_t characters) { D(control)->maxLength = characters; }

void TextBox_GetTextStyle(CtlHandle control, intptr_t* font, int32_t* charset, int32_t* lineHeight) {
  const TextBoxData* d = D(control);
  *font = d->font;
  *charset = d->charset;
  *lineHeight = d->lineHeight;
}

void TextBox_SetFont(CtlHandle control, intptr_t font) {
  D(control)->font = font;
  // The last entry starts at -1, meaning no line height was supplied; then the sum of the first
  // two is used. With 12 and 3 the line height is 15 and the character width (15 + 1) / 2 = 8.
  // Without a font both come out as 0.
  int32_t metrics[5] = {0, 0, 0, 0, -1};
  if (font != 0) Ctl_GetFontMetrics(View_GetTopView(Ctl_GetRoot(control)), font, metrics);
  TextBoxData* d = D(control);
  // The flag freezes the character width along with the line height, so a new font changes
  // neither.
  if ((d->flags & TEXTBOX_FIXED_LINE_HEIGHT) == 0) {
    d->lineHeight = metrics[4] != -1 ? metrics[4] : metrics[0] + metrics[1];
    d->charWidth = (metrics[0] + metrics[1] + 1) / 2;
  }
}

void TextBox_GetPreferredSize(CtlHandle control, const HostControlInfo* info, int32_t* width, int32_t* height) {
  *width = *height = 0;
  if (info == nullptr) return;
  const intptr_t* w = info->words;
  int32_t m[5] = {0, 0, 0, 0, -1};
  if (w[HCI_FONT] != 0) Ctl_GetFontMetrics(View_GetTopView(Ctl_GetRoot(control)), w[HCI_FONT], m);
  const int32_t lineHeight = m[4] != -1 ? m[4] : m[0] + m[1];
  // Twice the estimated character width. Halving only after multiplying keeps the odd pixel: 15
  // over 20 columns gives 150, whereas SetFont's rounded width of 7 would give 140.
  const int32_t em = m[0] + m[1] + 1;
  // The kind comes from the box, while font, columns, rows and size come from the description. A
  // multi-line box must have its kind applied before it is measured, or it is sized as a single
  // line.
  if (D(control)->kind == 10) {
    *width = BarThickness(D(control)->vBar) + static_cast<int32_t>((em * w[HCI_COLS]) / 2);
    *height = lineHeight * static_cast<int32_t>(w[HCI_ROWS]) + BarThickness(D(control)->hBar);
  } else {
    *width = static_cast<int32_t>((em * w[HCI_SIZE]) / 2);
    *height = lineHeight;
  }
  int32_t insets[4];
  Ctl_GetInsets(control, insets);
  *width += insets[CTL_EDGE_LEFT] + insets[CTL_EDGE_RIGHT];
  *height += insets[CTL_EDGE_TOP] + insets[CTL_EDGE_BOTTOM];
}

// ---- Lines and scrolling ----

int32_t TextBox_BreakLines(CtlHandle control) {
  if ((D(control)->flags & TEXTBOX_LINES_VALID) != 0) return 1;
  MemHandle value = D(control)->value;
  if (value == nullptr) return 0;
  {
    TextBoxData* d = D(control);
    // A new break always returns to the top, since old line numbers mean nothing in the new table.
    d->lineCount = d->firstLine = d->totalColumns = d->firstColumn = 0;
  }
  const int32_t width = Hdr(control)->contentRect.width;
  const int32_t length = Str_HandleLength(value);
  const int32_t charset = D(control)->charset;
  const intptr_t font = D(control)->font;
  CtlHandle view = MeasureView(control);
  const char* text = static_cast<const char*>(Mem_Lock(value));
  int32_t start = 0;
  bool ok = true;
  while (start < length) {
    TextBoxData* d = D(control);
    // Checked before each line is stored, so the write further down has room. The 21st line raises
    // the capacity from one step to two, or 40 entries.
    if (d->lines == nullptr || d->lineCount >= d->lineCapacity * LINES_PER_STEP) {
      const int32_t steps = d->lines != nullptr ? d->lineCapacity + 1 : 1;
      const int32_t bytes = steps * LINES_PER_STEP * static_cast<int32_t>(sizeof(TextBoxLine));
      const bool grown = d->lines != nullptr ? Mem_ResizeHandle(d->lines, bytes) != 0
                                             : (d->lines = Mem_NewHandle(bytes)) != nullptr;
      d = D(control);
      if (!grown) {
        // A table that could not grow is dropped entirely, leaving no partial lines with a count
        // that suggests they are complete. The next call starts again with one step.
        FreeHandle(d->lines);
        d->lines = nullptr;
        d->lineCapacity = 0;
        d->lineCount = 0;
        ok = false;
        break;
      }
      d->lineCapacity = steps;
    }
    int32_t at = start, used = 0;
    bool lineFeed = false;
    while (at < length) {
      if (text[at] == '\n') {
        lineFeed = true;
        break;
      }
      const int32_t n = CharLength(text + at, length - at, charset);
      if (n == 0) break;
      // Without a font each character counts as 0 wide, so only line feeds break the text.
      const int32_t w = font != 0 ? Ctl_MeasureText(view, font, text + at, n, charset) : 0;
      // The first character of a line is accepted even if it is too wide. That guarantees
      // progress: a content width of 0 gives one character per line instead of an endless loop.
      if (used + w > width && at > start) break;
      used += w;
      at += n;
    }
    if (at == start && !lineFeed && at < length) {
      // A character the charset cannot scan ends the text.
      break;
    }
    d = D(control);
    TextBoxLine* lines = static_cast<TextBoxLine*>(Mem_Lock(d->lines));
    lines[d->lineCount] = TextBoxLine{start, at - start};
    Mem_Unlock(d->lines);
    d->lineCount += 1;
    // The line feed belongs to no line and is skipped. "ab\n\ncd" gives start 0 length 2, start 3
    // length 0, and start 4 length 2, so a blank line keeps its entry.
    start = lineFeed ? at + 1 : at;
  }
  Mem_Unlock(value);
  if (!ok) return 0;
  D(control)->flags |= TEXTBOX_LINES_VALID;
  return 1;
}

// Accepts any line number and clamps it so that the last page stays full: with 30 lines and 10
// rows, a request for 25 ends at 20. If all lines fit, the position does not move.
void TextBox_ScrollToLine(CtlHandle control, int32_t line) {
  TextBoxData* d = D(control);
  // A bar that reports the position it was just given ends here, which keeps the callback and the
  // range update from feeding each other.
  if (line == d->firstLine) return;
  if (d->lineCount > d->visibleRows) d->firstLine = line;
  if (d->firstLine < 0) d->firstLine = 0;
  if (d->lineCount > d->visibleRows && d->firstLine + d->visibleRows >= d->lineCount) {
    d->firstLine = d->lineCount - d->visibleRows;
  }
  UpdateScrollBars(control);
  Ctl_Invalidate(control);
}

// The column counterpart of TextBox_ScrollToLine, with the same clamping. It moves only when
// totalColumns exceeds the visible columns.
void TextBox_ScrollToColumn(CtlHandle control, int32_t column) {
  TextBoxData* d = D(control);
  if (column == d->firstColumn) return;
  if (d->totalColumns > d->visibleColumns) d->firstColumn = column;
  if (d->firstColumn < 0) d->firstColumn = 0;
  if (d->totalColumns > d->visibleColumns && d->firstColumn + d->visibleColumns >= d->totalColumns) {
    d->firstColumn = d->totalColumns - d->visibleColumns;
  }
  UpdateScrollBars(control);
  Ctl_Invalidate(control);
}

// ---- Reading ----

uint32_t TextBox_GetFlags(CtlHandle control) { return D(control)->flags; }
// Lends out the box's own handle, which the next successful TextBox_SetValue frees. It is null
// until a value has been set.
MemHandle TextBox_GetValue(CtlHandle control) { return D(control)->value; }
// Reports the last break without starting a new one. A caller that needs figures for the current
// value must run TextBox_BreakLines first.
int32_t TextBox_GetLineCount(CtlHandle control) { return D(control)->lineCount; }
int32_t TextBox_GetFirstLine(CtlHandle control) { return D(control)->firstLine; }
int32_t TextBox_GetVisibleRows(CtlHandle control) { return D(control)->visibleRows; }
bool TextBox_GetLine(CtlHandle control, int32_t index, TextBoxLine* out) {
  const TextBoxData* d = D(control);
  // Also covers a table dropped after a failed growth. When the result is false, out is left as it
  // was.
  if (index < 0 || index >= d->lineCount || d->lines == nullptr) return false;
  *out = static_cast<const TextBoxLine*>(Mem_Lock(d->lines))[index];
  Mem_Unlock(D(control)->lines);
  return true;
}
CtlHandle TextBox_GetScrollBar(CtlHandle control, int32_t vertical) {
  return vertical != 0 ? D(control)->vBar : D(control)->hBar;
}
