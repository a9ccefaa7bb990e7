// The list box control (class 10): creation, layout, the scroll bar, painting, keys, the pen,
// activation and properties, over the model of list_box.cpp.
#include <cstring>
#include <initializer_list>

#include "foundation/text/str_handle.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/list_box.h"
#include "paint/controls/scroll_bar.h"
#include "paint/controls/skin.h"

namespace {

// Points into the list's movable block. The methods below call it again instead of keeping the
// pointer, because a call that allocates can move the block and leave an old pointer stale.
ListBoxData* D(CtlHandle list) { return static_cast<ListBoxData*>(Ctl_GetData(list)); }
ControlRecord* Hdr(CtlHandle control) { return static_cast<ControlRecord*>(control->block); }
// Gives null for node 0, which CopyTextOf and Lst_PaintItemText test for. The payload lies in the
// item arena, so the pointer must not be held across anything that adds items or allocates.
ListItem* It(CtlHandle list, ArenaHandle node) {
  return node != 0 ? static_cast<ListItem*>(Arena_PoolPayload(&D(list)->items, node)) : nullptr;
}

// The drop-down style block words a popup list paints with.
constexpr int32_t kDropRowText = 43, kDropRowFill = 44, kDropBorderColours = 61, kDropScheme = 27;
// Colour of the one-pixel line Lst_PaintRows leaves under each row when the rows are not painted
// with skins.
constexpr uint32_t kSeparator = 0xFFAAAAAAu;

// Builds the four-word property record that Ctl_SetProperty takes: the id first, then up to three
// values, with the ones not given set to 0.
void SetBar(CtlHandle bar, intptr_t id, intptr_t a, intptr_t b = 0, intptr_t c = 0) {
  intptr_t property[4] = {id, a, b, c};
  Ctl_SetProperty(bar, property);
}

// The width lives in the bar's own data word 0, so it reflects either the list style's value or
// the scroll bar class's. Without a bar it is 0, and the layout sums need no special case.
int32_t BarThickness(CtlHandle list) {
  CtlHandle bar = D(list)->scrollBar;
  return bar != nullptr ? Ctl_GetDataWord0(bar) : 0;
}

int32_t ContentHeightOf(CtlHandle list) { return Hdr(list)->contentRect.height; }

// True when items may wrap into several lines. The first visible item can then start above the
// list area, which Lst_PaintRows has to correct for. A list without a registry counts as not
// wrapping.
bool MaxLinesWrap(CtlHandle list) {
  ControlRegistry* r = Ctl_GetRegistry(list);
  return r != nullptr && r->settings[CTL_SET_LIST_MAX_LINES] >= 2;
}

// A popup list borrows its drop-down's style block, but only once an owner is set; until then it
// uses its own. Lst_ComputeColors tests the same condition to choose word offsets, and the two
// must agree, or offsets of one class would be read from the other's block.
const int32_t* SourceStyle(CtlHandle list) {
  CtlHandle owner = D(list)->owner;
  return Lst_IsPopup(list) != 0 && owner != nullptr ? Ctl_GetClassStyle(owner) : Ctl_GetClassStyle(list);
}

}  // namespace

// ---- Creation and settings ----

int32_t Lst_Init(CtlHandle list) {
  // The bar is made before the list's data is filled in, so each failure from here on has to
  // release it. After success the list owns it until Lst_Destroy.
  CtlHandle bar = Ctl_New(Ctl_GetRoot(list), CTL_CLASS_SCROLL_BAR);
  if (bar == nullptr) return 0;
  const int32_t* style = Ctl_GetClassStyle(list);
  // The list's handle travels as the callback's context, and Lst_OnScroll casts it back. The
  // handle stays the same when the block moves, which a pointer to the data would not.
  ScrollBar_SetCallback(bar, Lst_OnScroll, reinterpret_cast<intptr_t>(list));
  // The bar counts in text lines, not pixels, so one step is one line.
  ScrollBar_SetStep(bar, 1);
  // A thickness of 0 keeps the scroll bar class's own.
  if (style[LIST_STYLE_BAR_THICKNESS] > 0) Ctl_SetDataWord0(bar, style[LIST_STYLE_BAR_THICKNESS]);
  ScrollBar_SetMinThumb(bar, style[LIST_STYLE_BAR_MIN_THUMB]);
  // Starts out of the layout; Lst_SyncScrollBar brings the bar in once there are more lines than
  // fit.
  Ctl_SetDisplayable(bar, 0);
  HostControlInfo info{};
  info.words[HCI_VERTICAL] = 1;
  if (Ctl_ApplySettings(bar, &info) == 0) {
    Ctl_Release(bar);
    return 0;
  }
  Ctl_SetOwnerItem(bar, 0);
  // Fetched after the bar has been created and set up, since that work allocates and could have
  // moved the block.
  ListBoxData* d = D(list);
  *d = ListBoxData{};
  d->charset = -1;
  d->widestItem = LIST_EMPTY_WIDEST;
  d->tallestItem = LIST_EMPTY_TALLEST;
  d->cursorIndex = -1;
  d->scrollBar = bar;
  d->reportedKind = -1;
  d->textAlign = 75;
  // Points into the class's style block and is not a copy, so it stays valid only as long as the
  // class does.
  d->colorScheme = style + LIST_STYLE_SCHEME;
  Ctl_SetBox(list, style + CTL_STYLE_MARGINS, style + CTL_STYLE_BORDER_WIDTHS, style + CTL_STYLE_PADDINGS);
  std::memcpy(Hdr(list)->borderStyles, style + CTL_STYLE_BORDER_STYLES, sizeof Hdr(list)->borderStyles);
  // List_Init is handed an address inside the block while it sets up its own storage, so the block
  // has to stay where it is during the call.
  Mem_Lock(list);
  const int32_t ok = List_Init(&D(list)->items, static_cast<int32_t>(sizeof(ListItem)));
  Mem_Unlock(list);
  if (ok == 0) {
    Ctl_Release(bar);
    // Cleared so that the null tests on scrollBar elsewhere do not let a released bar through.
    D(list)->scrollBar = nullptr;
    return 0;
  }
  return 1;
}

namespace {

int32_t Lst_Create(CtlHandle list) {
  if (Lst_Init(list) == 0) return 0;
  Lst_SetColorScheme(list, Ctl_GetClassStyle(list) + LIST_STYLE_SCHEME);
  return 1;
}

// Each item owns its text and its line table through separate handles that the arena knows nothing
// about, so they are freed one by one before the arena goes. The block stays pinned because item
// pointers are held across those frees.
void Lst_Destroy(CtlHandle list) {
  Mem_Lock(list);
  // Stepping on from n after its handles are freed works because the node itself lives until
  // Arena_Destroy below.
  for (ArenaHandle n = D(list)->items.head; n != 0; n = Lst_NextItem(list, n)) {
    ListItem* item = It(list, n);
    if (item->text != nullptr) Mem_FreeHandle(item->text);
    if (item->lineTable != nullptr) Mem_FreeHandle(item->lineTable);
    item->text = item->lineTable = nullptr;
  }
  Arena_Destroy(&D(list)->items);
  D(list)->itemCount = 0;
  // The bar is detached from the list before it is released, so nothing that runs during the
  // release can reach it through this list.
  CtlHandle bar = D(list)->scrollBar;
  D(list)->scrollBar = nullptr;
  Mem_Unlock(list);
  Ctl_Release(bar);
}

int32_t Lst_ApplySettings(CtlHandle list, const HostControlInfo* info) {
  Ctl_SetDisabled(list, info->words[HCI_DISABLED] != 0 ? 1 : 0);
  Ctl_SetDirection(list, static_cast<uint32_t>(info->words[HCI_TRAITS]) & 1u);
  D(list)->charset = static_cast<int32_t>(info->words[HCI_CHARSET]);
  Lst_SetFont(list, info->words[HCI_FONT]);
  D(list)->visibleRows = static_cast<int32_t>(info->words[HCI_SIZE]);
  // Depends on the direction set at the top of this method; moved above that call, it would test
  // the previous direction.
  if (Ctl_IsRightToLeft(list) != 0) D(list)->textAlign = CTL_ALIGN_RIGHT;
  CtlHandle bar = D(list)->scrollBar;
  if (bar != nullptr) {
    Ctl_SetDirection(bar, static_cast<uint32_t>(info->words[HCI_TRAITS]) & 1u);
    // The bar is parented to the host view and not to the list. That is why the list itself has to
    // move, show, hide and disable it along with its own changes.
    CtlHandle parent = reinterpret_cast<CtlHandle>(info->words[HCI_HOST_VIEW]);
    if (parent != nullptr) Ctl_SetParent(bar, parent);
  }
  if (info->words[HCI_MULTIPLE] != 0)
    D(list)->flags |= LISTBOX_MULTIPLE;
  else
    D(list)->flags &= ~LISTBOX_MULTIPLE;
  Ctl_SetFillColorOverride(list, static_cast<uint32_t>(info->words[HCI_FILL_COLOUR]));
  Ctl_SetTextColorOverride(list, static_cast<uint32_t>(info->words[HCI_TEXT_COLOUR]));
  return 1;
}

// Writes just these four words; the rest of the description keeps what the caller put there.
void Lst_GetSettings(CtlHandle list, HostControlInfo* info) {
  info->words[HCI_KIND] = D(list)->reportedKind;
  info->words[HCI_FONT] = D(list)->font;
  info->words[HCI_SIZE] = D(list)->visibleRows;
  info->words[HCI_MULTIPLE] = Lst_IsMultiple(list);
}

// The bar does not follow the list's own state change, so the state is handed on to it here.
void Lst_SetShown(CtlHandle list, int32_t on) {
  Ctl_SetShown(list, on);
  if (D(list)->scrollBar != nullptr) Ctl_SetStateDeep(D(list)->scrollBar, on);
}

// The list's flag is written straight into its record, and the bar is then switched to match, so
// that it does not keep taking the pen while the list is disabled.
void Lst_SetDisabled(CtlHandle list, int32_t on) {
  ControlRecord* r = Hdr(list);
  if (on != 0)
    r->flags |= CTL_DISABLED;
  else
    r->flags &= ~CTL_DISABLED;
  if (D(list)->scrollBar != nullptr) Ctl_SetDisabled(D(list)->scrollBar, on);
}

}  // namespace

// ---- Layout and the scroll bar ----

void Lst_UpdateContentRect(CtlHandle list) {
  // The content area is the list's rectangle less its insets and less the bar. With x 10, width
  // 100, insets of 3 on each side and a bar of 15, the width is 100 - 3 - 3 - 15 = 79. It starts
  // at x 13, or at 28 when the list runs right to left and the bar sits on the left.
  ControlRecord* r = Hdr(list);
  int32_t insets[4];
  Ctl_GetInsets(list, insets);
  Rect c{r->rect.x + insets[CTL_EDGE_LEFT], r->rect.y + insets[CTL_EDGE_TOP],
         r->rect.width - insets[CTL_EDGE_LEFT] - insets[CTL_EDGE_RIGHT],
         r->rect.height - insets[CTL_EDGE_TOP] - insets[CTL_EDGE_BOTTOM]};
  CtlHandle bar = D(list)->scrollBar;
  // Asks whether the bar is displayable, not whether it is shown, so a hidden list is laid out
  // with the same room for its bar as a visible one.
  if (bar != nullptr && Ctl_IsDisplayable(bar) != 0) {
    const int32_t t = BarThickness(list);
    c.width -= t;
    if (Ctl_IsRightToLeft(list) != 0) c.x += t;
  }
  // Checked after the bar's width has come off, since that is what can push a narrow list below
  // zero. The empty area is put back at the list's own edge so that it does not lie outside the
  // rectangle.
  if (c.width < 0) {
    c.width = 0;
    c.x = r->rect.x;
  }
  if (c.height < 0) {
    c.height = 0;
    c.y = r->rect.y;
  }
  Hdr(list)->contentRect = c;
}

// Puts the bar inside the margin and border at the right edge, leaving the padding out of the sum.
// With x 10, width 100, border 1, no margin and a thickness of 15, it starts at 10 + 100 - 1 - 15
// = 94. It is placed even while not displayable, so that it is in position when Lst_SyncScrollBar
// turns it on.
void Lst_PlaceScrollBar(CtlHandle list) {
  CtlHandle bar = D(list)->scrollBar;
  if (bar == nullptr) return;
  const ControlRecord* r = Hdr(list);
  const int32_t t = BarThickness(list);
  const Rect at{r->rect.x + r->rect.width - r->borderWidths[CTL_EDGE_RIGHT] - r->margins[CTL_EDGE_RIGHT] - t,
                r->rect.y + r->margins[CTL_EDGE_TOP] + r->borderWidths[CTL_EDGE_TOP], t,
                r->rect.height - r->borderWidths[CTL_EDGE_BOTTOM] - r->margins[CTL_EDGE_BOTTOM] -
                    r->margins[CTL_EDGE_TOP] - r->borderWidths[CTL_EDGE_TOP]};
  Ctl_SetPosition(bar, at.x, at.y);
  Ctl_SetSize(bar, at.width, at.height);
  // The position above is worked out for the right edge; a right-to-left list then has it mirrored
  // to the left.
  if (Ctl_IsRightToLeft(list) != 0) Ctl_MirrorChild(list, bar);
}

// Brings the bar in line with the scroll position and line counts. Call it after anything that
// changes the first line, the number of lines or the size; the cursor and press methods below end
// with it for that reason.
void Lst_SyncScrollBar(CtlHandle list) {
  CtlHandle bar = D(list)->scrollBar;
  if (bar == nullptr) return;
  const int32_t V = Lst_GetVisibleLineCount(list), T = Lst_GetTotalLines(list);
  // The range is first line, visible lines, total lines: 20 lines with 8 visible and 5 above give
  // {5, 8, 20}. When fewer lines exist than fit, the bar is disabled and given the neutral range
  // {0, 1, 1}, so that the page never exceeds the total.
  if (V <= T) {
    SetBar(bar, CTL_PROP_DISABLED, 0);
    SetBar(bar, SCROLLBAR_PROP_RANGE, D(list)->firstLine, V, T);
  } else {
    SetBar(bar, CTL_PROP_DISABLED, 1);
    SetBar(bar, SCROLLBAR_PROP_RANGE, 0, 1, 1);
  }
  // Strictly less: a list whose lines fit exactly, say 10 of 10, needs no bar. Its bar is left
  // enabled by the test above but taken out of the layout here.
  if (V < T) {
    Ctl_SetDisplayable(bar, 1);
    // A bar must not appear on its own beside a hidden list; Lst_SetShown turns it on together
    // with the list.
    if (Ctl_IsShown(list) != 0) Ctl_SetStateDeep(bar, 1);
  } else {
    Ctl_SetStateDeep(bar, 0);
    Ctl_SetDisplayable(bar, 0);
  }
  // The content width depends on whether the bar is displayable, which may just have changed.
  Lst_UpdateContentRect(list);
}

int32_t Lst_OnScroll(CtlHandle, intptr_t context, int32_t line, int32_t) {
  CtlHandle list = reinterpret_cast<CtlHandle>(context);
  // A report of the line already at the top ends here, so a range update that echoes the current
  // line cannot go round in a loop.
  if (line == D(list)->firstLine) return 1;
  const int32_t V = Lst_GetVisibleLineCount(list), T = Lst_GetTotalLines(list);
  int32_t first = line;
  if (first + V > T) first = T - V;
  if (first < 0) first = 0;
  D(list)->firstLine = first;
  // Two positions are kept: the exact top line, and the item that holds it. With wrapped items the
  // line can fall inside the item, and Lst_PaintRows works out the difference.
  Lst_SetFirstVisible(list, Lst_GetIndexAtLine(list, first));
  Lst_SyncScrollBar(list);
  Ctl_Invalidate(list);
  return 1;
}

// The content rectangle is stored in the same coordinates as the list's rectangle, so a plain move
// has to recompute it and take the bar along.
void Lst_SetPosition(CtlHandle list, int32_t x, int32_t y) {
  Hdr(list)->rect.x = x;
  Hdr(list)->rect.y = y;
  Lst_UpdateContentRect(list);
  Lst_PlaceScrollBar(list);
}

// The order matters. Wrapping needs the new content width, and the line counts it produces decide
// the scroll position and the bar, so the bar is synced last.
void Lst_SetSize(CtlHandle list, int32_t width, int32_t height) {
  Hdr(list)->rect.width = width;
  Hdr(list)->rect.height = height;
  Lst_UpdateContentRect(list);
  Lst_PlaceScrollBar(list);
  Rect content;
  Ctl_GetContentRect(list, &content);
  Lst_WrapAll(list, content.width);
  // Rewrapping can change which line each item starts on, so the old scroll position means nothing
  // any more. The view goes back to the top, and the cursor move below then scrolls as far as the
  // cursor needs.
  D(list)->firstLine = 0;
  Lst_SetFirstVisible(list, 0);
  // Forced, because the cursor's index has not changed and the move is wanted for its scrolling.
  Lst_MoveCursor(list, D(list)->cursorIndex, 1, 0, 0, 1);
  Lst_SyncScrollBar(list);
}

// ---- Colours and painting ----

int32_t Lst_GetItemState(CtlHandle list, ArenaHandle node) {
  // The result is a sum of bits, so a disabled and selected item gives 1 + 4 = 5, and 7 if it is
  // also the cursor of an active list. A disabled list makes each of its items count as disabled.
  const uint32_t flags = Lst_GetItemFlags(list, node);
  int32_t state = Ctl_IsDisabled(list) != 0 || (flags & LIST_ITEM_DISABLED) != 0 ? 1 : 0;
  if ((D(list)->flags & LISTBOX_ACTIVE) != 0 && node == D(list)->cursorItem) state += 2;
  if ((flags & LIST_ITEM_SELECTED) != 0) state += 4;
  return state;
}

// Reads the colours last resolved for the list, so Lst_Paint has to run Ctl_ResolvePaintColors
// before the rows are painted.
void Lst_GetItemColors(CtlHandle list, ArenaHandle node, uint32_t* text, uint32_t* background) {
  const ControlPaintColors* colours = Ctl_GetPaintColors(list);
  // Pairs in order: disabled; selected; cursor; selected cursor; disabled cursor; disabled
  // selected; disabled selected cursor.
  static const int32_t kPair[8] = {-1, 0, 2, 4, 1, 5, 3, 6};
  // The table turns state bits into a pair number. A selected cursor item has state 2 + 4 = 6, and
  // entry 6 is pair 3, which Lst_ComputeColors fills from scheme words 12 and 5. State 0 has no
  // pair and takes the list's plain colours.
  const int32_t pair = kPair[Lst_GetItemState(list, node) & 7];
  if (pair < 0) {
    *text = colours->text;
    *background = colours->background;
    return;
  }
  *text = colours->rows[pair][0];
  *background = colours->rows[pair][1];
}

// Callback for Ctl_ResolvePaintColors: fills in the list's text, background and border colours and
// the seven row pairs. For a popup with an owner, both the style block and the word offsets come
// from the drop-down class.
void Lst_ComputeColors(CtlHandle list, ControlPaintColors* colours, const PaintColorRequest* request) {
  const bool popup = Lst_IsPopup(list) != 0 && D(list)->owner != nullptr;
  const int32_t* style = SourceStyle(list);
  const int32_t textWord = popup ? kDropRowText : CTL_STYLE_TEXT_COLOUR;
  const int32_t fillWord = popup ? kDropRowFill : CTL_STYLE_FILL_COLOUR;
  const int32_t borderWord = popup ? kDropBorderColours : CTL_STYLE_BORDER_COLOURS;
  const int32_t* scheme = style + (popup ? kDropScheme : LIST_STYLE_SCHEME);
  // A colour of 0 in the request means that none was set, and the style's colour is used instead.
  const uint32_t ownText = request->ownColours != nullptr ? request->ownColours[0] : 0;
  const uint32_t ownFill = request->ownColours != nullptr ? request->ownColours[1] : 0;
  colours->text = ownText != 0 ? ownText : static_cast<uint32_t>(style[textWord]);
  colours->background = ownFill != 0 ? ownFill : static_cast<uint32_t>(style[fillWord]);
  // Comes after the own colour on purpose: a disabled list shows the scheme's disabled text even
  // if a text colour of its own was set. It is the same word that the disabled row pair uses.
  if (request->state == 1) colours->text = static_cast<uint32_t>(scheme[9]);
  for (int32_t i = 0; i < 4; ++i) colours->border[i] = static_cast<uint32_t>(style[borderWord + i]);
  // {text word, background word} of each state pair.
  static const int32_t kWords[7][2] = {{9, 2}, {10, 3}, {11, 4}, {12, 5}, {13, 6}, {14, 7}, {15, 8}};
  for (int32_t p = 0; p < 7; ++p) {
    colours->rows[p][0] = static_cast<uint32_t>(scheme[kWords[p][0]]);
    colours->rows[p][1] = static_cast<uint32_t>(scheme[kWords[p][1]]);
  }
  // Pair 0 is the disabled row. It takes the own fill so that disabled rows blend with the plain
  // ones; selected and cursor rows keep the scheme's backgrounds.
  if (ownFill != 0) colours->rows[0][1] = ownFill;
}

namespace {

// Draws an item's text with the clip narrowed to its row, then puts the caller's clip back. The
// early returns come before the clip is changed, so they have nothing to restore.
void Lst_PaintItemText(CtlHandle list, ArenaHandle node, const Rect& row, uint32_t colour, intptr_t context,
                       CtlHandle view) {
  const ListItem* item = It(list, node);
  if (item == nullptr || item->text == nullptr) return;
  Rect saved, clip;
  ViewHost_GetClipRect(view, context, &saved);
  if (Gfx_RectIntersect(&row, &saved, &clip) == 0) return;
  ViewHost_SetClipRect(view, context, &clip);
  // The fields are copied out because item points into movable memory, and it is not used again
  // once the text is pinned and drawing starts.
  const uint32_t flags = item->flags;
  const intptr_t font = item->font;
  const int32_t rowHeight = item->rowHeight;
  const int32_t lineCount = item->lineCount;
  MemHandle textHandle = item->text;
  MemHandle lineHandle = item->lineTable;
  const int32_t charset = D(list)->charset, align = D(list)->textAlign;
  // The row height is the line height plus 4, so an inset of 2 splits the spare space evenly above
  // and below the text. Options inside a group are indented by a further 10.
  const int32_t x = row.x + 2 + ((flags & LIST_ITEM_IN_GROUP) != 0 ? 10 : 0), y = row.y + 2;
  const intptr_t further[4] = {static_cast<intptr_t>(colour), charset, 0, rowHeight};
  const bool label = (flags & LIST_ITEM_GROUP) != 0;
  const char* text = static_cast<const char*>(Mem_Lock(textHandle));
  const int32_t length = Str_HandleLength(textHandle);
  auto draw = [&](const char* bytes, int32_t n, int32_t top) {
    // Group labels are drawn twice, one pixel apart, which thickens the strokes without needing a
    // bold font.
    if (label) Ctl_DrawAlignedText(list, align, context, view, font, bytes, n, charset, x + 1, top, further);
    Ctl_DrawAlignedText(list, align, context, view, font, bytes, n, charset, x, top, further);
  };
  // A single-line item needs no line table, and its whole text is drawn at once. The same path
  // serves an item that lacks its table; a line count of 0 draws nothing.
  if (lineCount <= 1 || lineHandle == nullptr) {
    if (lineCount >= 1) draw(text, length, y);
  } else {
    const ListLine* lines = static_cast<const ListLine*>(Mem_Lock(lineHandle));
    for (int32_t k = 0; k < lineCount; ++k) {
      // A line never reaches past the text, whatever changed it since it was wrapped.
      const int32_t start = static_cast<int32_t>(lines[k].offset);
      if (start > length) break;
      int32_t n = static_cast<int32_t>(lines[k].length);
      // For a text cut to 10 bytes, a stale line at offset 8 with length 5 is drawn with 10 - 8 =
      // 2 bytes. A line starting exactly at the end comes out empty.
      if (start + n > length) n = length - start;
      draw(text + start, n, y + k * rowHeight);
    }
    Mem_Unlock(lineHandle);
  }
  Mem_Unlock(textHandle);
  ViewHost_SetClipRect(view, context, &saved);
}

// Paints from the first visible item down until the area is full. The clip is set to the content
// area, so rows that stick out at the top or bottom are cut there and do not run over the frame.
void Lst_PaintRows(CtlHandle list, intptr_t context, CtlHandle view, uint32_t mode) {
  Rect content, saved, clip;
  Ctl_GetContentRect(list, &content);
  ViewHost_GetClipRect(view, context, &saved);
  if (Gfx_RectIntersect(&content, &saved, &clip) == 0) return;
  ViewHost_SetClipRect(view, context, &clip);
  ControlRegistry* registry = Ctl_GetRegistry(list);
  const bool popup = Lst_IsPopup(list) != 0 && D(list)->owner != nullptr;
  const ControlClass* cls = registry->classes[popup ? CTL_CLASS_DROP_DOWN : CTL_CLASS_LIST_BOX];
  ArenaHandle n = D(list)->firstItem;
  int32_t y = content.y;
  if (n != 0 && MaxLinesWrap(list)) {
    // When the top line lies inside a wrapped item, painting starts above the area. With 7 lines
    // scrolled away, 5 of them before this item and a row height of 18, y moves up by 2 * 18 = 36,
    // and the clip hides those two lines.
    const int32_t hidden = D(list)->firstLine - Lst_GetLinesBefore(list, n);
    if (hidden > 0) y -= hidden * Lst_GetRowHeight(list, n);
  }
  for (; n != 0 && y - content.y < content.height; n = Lst_NextItem(list, n)) {
    const int32_t height = Lst_GetItemHeight(list, n);
    const Rect row{content.x, y, content.width, height};
    uint32_t text = 0, background = 0;
    Lst_GetItemColors(list, n, &text, &background);
    // In this mode the row's background comes from a skin matching its state. If there is none,
    // nothing is filled and the frame painted earlier shows through; the background colour fetched
    // above goes unused.
    if (mode == 2) {
      SkinImage* skin = Ctl_FindSkin(registry, cls, Lst_GetItemState(list, n), 0, height);
      if (skin != nullptr) Skin_Paint(view, context, skin, &row);
    } else {
      Rect fill = row;
      // The last pixel row becomes the separator, and the fill stops short of it. An empty row is
      // skipped so that its inner height does not become -1.
      if (height > 0) {
        Rect inner{row.x, row.y, row.width, row.height - 1};
        Ctl_DrawUniformBorder(view, context, &row, &inner, kSeparator, CTL_STYLE_SOLID);
        fill = inner;
      }
      ViewHost_FillRect(view, context, &fill, background);
    }
    // Row heights include 4 of spacing, so a row of 4 or less has no room for text. The text goes
    // on after the background, which would otherwise cover it.
    if (height > 4) Lst_PaintItemText(list, n, row, text, context, view);
    y += height;
  }
  ViewHost_SetClipRect(view, context, &saved);
}

// Works from local copies of the rectangles, styles and colours, so that the drawing calls are not
// given pointers into memory that may move. The fill covers everything inside the border, padding
// included.
void Lst_PaintPlainFrame(CtlHandle list, intptr_t context, CtlHandle view) {
  const ControlPaintColors* colours = Ctl_GetPaintColors(list);
  const Rect outer = Hdr(list)->rect;
  Rect inner = outer;
  Ctl_InsetRect(&inner, Hdr(list)->borderWidths);
  int32_t styles[4];
  std::memcpy(styles, Hdr(list)->borderStyles, sizeof styles);
  uint32_t borders[4];
  std::memcpy(borders, colours->border, sizeof borders);
  const uint32_t background = colours->background;
  ViewHost_DrawBorder(view, context, &outer, &inner, borders, styles);
  ViewHost_FillRect(view, context, &inner, background);
}

}  // namespace

namespace {

// 1 disabled, else 2 focused, else 4 active, else 0.
int32_t ControlState(CtlHandle list) {
  // The order sets the priority: a disabled list counts as disabled even with the focus, and focus
  // outranks being active.
  return Ctl_IsDisabled(list) != 0                  ? 1
         : Ctl_HasFocus(list) != 0                  ? 2
         : (D(list)->flags & LISTBOX_ACTIVE) != 0   ? 4
                                                    : 0;
}

// The frame skin of the list's state (a popup list's is its drop-down class's); 0 none.
SkinImage* Lst_GetFrameSkin(CtlHandle list) {
  ControlRegistry* registry = Ctl_GetRegistry(list);
  const bool popup = Lst_IsPopup(list) != 0 && D(list)->owner != nullptr;
  return Ctl_FindSkin(registry, registry->classes[popup ? CTL_CLASS_DROP_DOWN : CTL_CLASS_LIST_BOX],
                      ControlState(list), 1, 0);
}

// Works from back to front: frame, rows, then the bar on top. The colours are resolved before any
// of it, because the plain frame and the rows both read the result.
void Lst_Paint(CtlHandle list, intptr_t context, CtlHandle view) {
  const uint32_t mode = Ctl_GetAppearance(list);
  CtlHandle bar = D(list)->scrollBar;
  if (bar != nullptr) ScrollBar_SetPaintMode(bar, mode == 1 ? 1 : 0);
  const int32_t state = ControlState(list);
  SkinImage* frame = Lst_GetFrameSkin(list);
  // The colour routine knows normal (0), disabled (1) and focused (2).
  Ctl_ResolvePaintColors(list, static_cast<int32_t>(mode), state == 4 ? 0 : state, frame, Lst_ComputeColors);
  // Skin mode without a matching frame skin falls back to the plain frame, so the list is never
  // left without a background.
  if (mode != 2 || frame == nullptr) {
    Lst_PaintPlainFrame(list, context, view);
  } else {
    const Rect rect = Hdr(list)->rect;
    Skin_Paint(view, context, frame, &rect);
  }
  Lst_PaintRows(list, context, view, mode);
  // The bar is painted from here, and skipped while hidden or before it has been given a size.
  if (bar != nullptr && Ctl_IsShown(bar) != 0) {
    Rect r;
    Ctl_GetRect(bar, &r);
    if (r.width > 0 && r.height > 0) Ctl_Paint(view, context, bar);
  }
}

}  // namespace

// ---- Activation ----

int32_t Lst_SetActive(CtlHandle list, int32_t on) {
  // Returns 1 only when the state really changes, so repeated calls neither move the cursor nor
  // notify twice.
  const bool active = (D(list)->flags & LISTBOX_ACTIVE) != 0;
  if ((on != 0) == active) return 0;
  if (on != 0) {
    D(list)->flags |= LISTBOX_ACTIVE;
    // A first activation needs a cursor to start from, so it goes to the top of the list. A popup
    // that already has a cursor is instead moved to its selected item, forced so that it is
    // scrolled into view even if the cursor was there before.
    const bool lines = Lst_GetTotalLines(list) > 0;
    const bool popup = Lst_IsPopup(list) != 0;
    if (lines && D(list)->cursorIndex < 0)
      Lst_MoveCursor(list, 0, 0, 0, 1, 1);
    else if (popup)
      Lst_MoveCursor(list, Lst_GetSelectedIndex(list), 1, 0, 1, 1);
    Lst_SyncScrollBar(list);
  } else {
    // The cursor is kept for the next activation; Lst_GetItemState stops marking it as soon as the
    // flag is gone.
    D(list)->flags &= ~LISTBOX_ACTIVE;
  }
  // A popup list does not report its own activation; just a list standing in the page does.
  if (Lst_IsPopup(list) == 0) Ctl_NotifyActiveState(list, on);
  return 1;
}

void Lst_Activate(CtlHandle list, int32_t on) {
  Lst_SetActive(list, on);
  Ctl_Invalidate(list);
}

// ---- Forwarding to the document ----

int32_t Lst_ForwardEvent(CtlHandle list, ControlEvent* event, int32_t index) {
  // The event is sent through the control's input target, which is pointed at the row for the
  // length of the call and then put back. Enter, leave and the kinds from the reserved one upwards
  // are not sent at all.
  const int32_t kind = static_cast<int32_t>(event->kind);
  if (kind == CTL_EV_POINTER_ENTER || kind == CTL_EV_POINTER_LEAVE || kind >= CTL_EV_RESERVED12) return 0;
  InputTarget saved{};
  Ctl_GetInputTarget(list, &saved);
  InputTarget target = saved;
  const ArenaHandle node = Lst_GetItemAt(list, index);
  if (index < 0 || node == 0 || (Lst_GetItemFlags(list, node) & LIST_ITEM_DISABLED) != 0) {
    // Index -1 means the list itself: no row under the event, or a disabled one.
    Gfx_TargetSetIndex(&target, -1);
  } else if (It(list, node)->groupKey != 0) {
    Gfx_TargetSetItem(&target, static_cast<intptr_t>(It(list, node)->groupKey));
  } else {
    // Options are named by rank, which skips labels. In a list of a label, A and B, the item B has
    // index 2 but rank 1. Labels have no rank and went by their group key above.
    int32_t rank = -1;
    Lst_GetOptionRank(list, index, &rank, nullptr);
    Gfx_TargetSetIndex(&target, rank);
  }
  // The default handlers send the event through the control's own target.
  Ctl_SetInputTarget(list, &target);
  switch (kind) {
    case CTL_EV_KEY_DOWN: Ctl_ForwardKeyDown(list, event); break;
    case CTL_EV_KEY_UP: Ctl_ForwardKeyUp(list, event); break;
    case CTL_EV_POINTER_MOVE: Ctl_ForwardPointerMove(list, event); break;
    case CTL_EV_POINTER_MOVE2: Ctl_ForwardPointerMove2(list, event); break;
    case CTL_EV_POINTER_DOWN: Ctl_ForwardPointerDown(list, event); break;
    case CTL_EV_POINTER_UP: Ctl_ForwardPointerUp(list, event); break;
    case CTL_EV_WHEEL: Ctl_ForwardWheel(list, event); break;
    case CTL_EV_DOUBLE_CLICK: Ctl_ForwardDoubleClick(list, event); break;
    case CTL_EV_CONTEXT_MENU: Ctl_ForwardContextMenu(list, event); break;
    case CTL_EV_CLICK: Ctl_ForwardClick(list, event); break;
    default: break;
  }
  // Without this, later input such as the list-changed notice would still be addressed to this
  // row.
  Ctl_SetInputTarget(list, &saved);
  return 1;
}

int32_t Lst_ForwardKeyEvent(CtlHandle list, ControlEvent* event) {
  // An inactive list may still hold a cursor, but it is not in use, so the key is then reported
  // without a row.
  return Lst_ForwardEvent(list, event, (D(list)->flags & LISTBOX_ACTIVE) != 0 ? D(list)->cursorIndex : -1);
}

namespace {

// 1 when the scroll bar took the event.
int32_t Lst_RoutePointer(CtlHandle list, ControlEvent* event) {
  // The document gets the event first, even over the bar, where no row is named. After that an
  // enabled bar receives its own copy.
  const int32_t x = static_cast<int32_t>(event->args[0]), y = static_cast<int32_t>(event->args[1]);
  CtlHandle bar = D(list)->scrollBar;
  const bool onBar = bar != nullptr && Ctl_ChildContainsPoint(list, bar, x, y) != 0;
  Lst_ForwardEvent(list, event, onBar ? -1 : Lst_HitTestRow(list, x, y));
  // Over a disabled bar the event was forwarded without a row, yet 0 is returned, so the caller
  // carries on as if the bar were not there.
  if (!onBar || Ctl_IsDisabled(bar) != 0) return 0;
  // The coordinates and target are changed for the bar in a copy, so that the caller's event keeps
  // the list's.
  ControlEvent copy;
  Ctl_CopyEvent(&copy, event);
  int32_t bx = x, by = y;
  Ctl_ToChildPoint(list, bar, &bx, &by);
  copy.args[0] = bx;
  copy.args[1] = by;
  copy.target = reinterpret_cast<intptr_t>(bar);
  Ctl_SendEvent(&copy, bar);
  return 1;
}

bool Active(CtlHandle list) { return (D(list)->flags & LISTBOX_ACTIVE) != 0; }
// Gives -1 for an empty list, which makes PageTarget's bounds test fail at once.
int32_t LastIndex(CtlHandle list) { return D(list)->itemCount - 1; }

// On a label or a disabled item the key is taken but does nothing. In a multiple list it toggles
// the item and the list stays active; in a single list it selects the item and marks the list
// pressed, so that letting go of the key ends the choice in Lst_OnKeyRelease.
int32_t Lst_OnEnter(CtlHandle list) {
  const int32_t cursor = D(list)->cursorIndex;
  const bool multiple = Lst_IsMultiple(list) != 0;
  if (cursor >= 0) {
    const ArenaHandle node = D(list)->cursorItem;
    if ((Lst_GetItemFlags(list, node) & (LIST_ITEM_GROUP | LIST_ITEM_DISABLED)) != 0) return 1;
    if (multiple) {
      Lst_SetItemSelected(list, node, (Lst_GetItemFlags(list, node) & LIST_ITEM_SELECTED) == 0 ? 1 : 0, 1);
      return 1;
    }
    Lst_SetItemSelected(list, node, 1, 1);
  }
  // A single list's choice, or a press without a cursor, is completed by the key's release.
  D(list)->flags |= LISTBOX_PRESSED;
  return 1;
}

// Sums item heights from the cursor one way until they reach the area's height.
int32_t PageTarget(CtlHandle list, int32_t direction) {
  // With an area of 100 and rows of 20, paging down from index 2 adds rows 3 to 6 to reach 20 + 80
  // = 100 and returns 6. The old cursor row counts towards the page, so it can stay in view. At
  // either end of the list the last index reached is returned. There must be a cursor; both
  // callers check for one.
  const int32_t H = ContentHeightOf(list);
  int32_t index = D(list)->cursorIndex;
  int32_t sum = Lst_GetItemHeight(list, D(list)->cursorItem);
  while (true) {
    const int32_t next = direction == 1 ? index + 1 : index - 1;
    if (next < 0 || next > LastIndex(list)) return index;
    sum += Lst_GetItemHeight(list, Lst_GetItemAt(list, next));
    index = next;
    if (sum >= H) return index;
  }
}

}  // namespace

namespace {

// Just marks the list as pressed and leaves the selection alone. Lst_OnKeyRelease does the rest
// when the key comes up.
int32_t Lst_OnEscape(CtlHandle list) {
  D(list)->flags |= LISTBOX_PRESSED;
  return 1;
}

// Returns 0 when there is nowhere left to go, so the key counts as unhandled and the caller may
// use it for something else.
int32_t Lst_CursorUp(CtlHandle list) {
  const int32_t cursor = D(list)->cursorIndex;
  if (cursor < 0) {
    Lst_MoveCursor(list, 0, 0, 1, 0, 1);
  } else if (cursor == 0) {
    // At the top already: only a scrolled view has somewhere to go (back to the top).
    if (D(list)->firstLine == 0) return 0;
    // Forced because the cursor is on item 0 already; the call is made for its scrolling.
    Lst_MoveCursor(list, 0, 1, 1, 0, 1);
  } else {
    Lst_MoveCursor(list, cursor - 1, 0, 1, 0, 1);
  }
  Lst_SyncScrollBar(list);
  return 1;
}

int32_t Lst_CursorDown(CtlHandle list) {
  const int32_t cursor = D(list)->cursorIndex;
  if (cursor < 0) {
    Lst_MoveCursor(list, 0, 0, 1, 1, 1);
  } else if (cursor == LastIndex(list)) {
    // On the last item the key can still scroll until the view reaches the line Lst_GetBottomLine
    // gives for it, for instance when the item is taller than the area. From there on the key is
    // left unhandled.
    if (D(list)->firstLine >= Lst_GetBottomLine(list, Lst_GetItemAt(list, LastIndex(list)))) return 0;
    Lst_MoveCursor(list, LastIndex(list), 1, 1, 1, 1);
  } else {
    Lst_MoveCursor(list, cursor + 1, 0, 1, 1, 1);
  }
  Lst_SyncScrollBar(list);
  return 1;
}

int32_t Lst_PageUp(CtlHandle list) {
  // PageTarget needs a cursor to measure from, so a list without one starts at the first item.
  Lst_MoveCursor(list, D(list)->cursorIndex < 0 ? 0 : PageTarget(list, 0), 0, 1, 0, 1);
  Lst_SyncScrollBar(list);
  return 1;
}

int32_t Lst_PageDown(CtlHandle list) {
  Lst_MoveCursor(list, D(list)->cursorIndex < 0 ? 0 : PageTarget(list, 1), 0, 1, 1, 1);
  Lst_SyncScrollBar(list);
  return 1;
}

// Home heads forwards from the first index and End backwards from the last, so each moves into the
// list from its own end.
int32_t Lst_CursorHome(CtlHandle list) {
  Lst_MoveCursor(list, 0, 0, 0, 1, 1);
  Lst_SyncScrollBar(list);
  return 1;
}

int32_t Lst_CursorEnd(CtlHandle list) {
  if (D(list)->cursorIndex != LastIndex(list)) Lst_MoveCursor(list, LastIndex(list), 0, 0, 0, 1);
  Lst_SyncScrollBar(list);
  return 1;
}

}  // namespace

int32_t Lst_KeyAction(CtlHandle list, int32_t key) {
  // Tested before the checks for an active and filled list, so Enter also reaches Lst_OnEnter
  // without a cursor, a case that method provides for.
  if (key == LIST_KEY_ENTER) return Lst_OnEnter(list);
  // The keys below can rely on at least one item being there, so index 0 and LastIndex are valid
  // in their methods.
  if (!Active(list) || D(list)->itemCount == 0) return 0;
  switch (key) {
    case LIST_KEY_ESCAPE: return Lst_OnEscape(list);
    case LIST_KEY_UP:
    case LIST_KEY_LEFT: return Lst_CursorUp(list);
    case LIST_KEY_DOWN:
    case LIST_KEY_RIGHT: return Lst_CursorDown(list);
    case LIST_KEY_PAGE_UP: return Lst_PageUp(list);
    case LIST_KEY_PAGE_DOWN: return Lst_PageDown(list);
    case LIST_KEY_HOME: return Lst_CursorHome(list);
    case LIST_KEY_END: return Lst_CursorEnd(list);
    default: return 0;
  }
}

// Acts only if the press was made in this list, as the pressed flag shows. A key pressed elsewhere
// and let go here is ignored.
int32_t Lst_OnKeyRelease(CtlHandle list, int32_t key) {
  if (!Active(list) || (key != LIST_KEY_ENTER && key != LIST_KEY_ESCAPE) || Lst_IsPressed(list) == 0) return 0;
  Lst_SetActive(list, 0);
  Lst_SetPressed(list, 0);
  return 1;
}

int32_t Lst_PressRow(CtlHandle list, int32_t x, int32_t y) {
  if (Ctl_IsDisabled(list) != 0) return 0;
  // Must come before the hit test: activation can move the cursor and scroll, and the row under
  // the pen has to be looked up in the view that results.
  if (!Active(list)) Lst_SetActive(list, 1);
  const int32_t index = Lst_HitTestRow(list, x, y);
  const ArenaHandle node = Lst_GetItemAt(list, index);
  if (index < 0 || node == 0) {
    // A press on the empty part of a popup still marks it pressed, so that Lst_OnRelease closes it
    // without a choice. The 0 says that no row was taken.
    if (Lst_IsPopup(list) != 0) Lst_SetPressed(list, 1);
    return 0;
  }
  // Labels and disabled options ignore the press. The pressed flag is not set for them, so a popup
  // stays open.
  if ((Lst_GetItemFlags(list, node) & (LIST_ITEM_GROUP | LIST_ITEM_DISABLED)) != 0) return 0;
  if (Lst_IsMultiple(list) != 0) {
    Lst_SetItemSelected(list, node, (Lst_GetItemFlags(list, node) & LIST_ITEM_SELECTED) == 0 ? 1 : 0, 1);
  } else {
    Lst_SetItemSelected(list, node, 1, 1);
    // Only a popup is closed by choosing. A list in the page is not marked, so Lst_OnRelease
    // leaves it active for the keyboard.
    if (Lst_IsPopup(list) != 0) Lst_SetPressed(list, 1);
  }
  Lst_MoveCursor(list, index, 0, 0, 1, 1);
  Lst_SyncScrollBar(list);
  return 1;
}

// Finishes what Lst_PressRow began: deactivates the list and has the drop-down that owns a popup
// close it. The pressed flag is cleared last.
int32_t Lst_OnRelease(CtlHandle list) {
  if (Lst_IsPressed(list) == 0) return 0;
  Lst_SetActive(list, 0);
  CtlHandle owner = D(list)->owner;
  if (Lst_IsPopup(list) != 0 && owner != nullptr) Ctl_ToggleDropDown(owner, 0);
  Lst_SetPressed(list, 0);
  return 1;
}

namespace {

int32_t Lst_OnKeyDown(CtlHandle list, ControlEvent* event) {
  // Forwarded before the list acts, so the document sees the key on the row where the cursor was,
  // not on the one it moves to.
  Lst_ForwardKeyEvent(list, event);
  const int32_t handled = Lst_KeyAction(list, static_cast<int32_t>(event->args[0]));
  if (handled != 0) Ctl_Invalidate(list);
  return handled;
}
int32_t Lst_OnKeyUp(CtlHandle list, ControlEvent* event) {
  Lst_ForwardKeyEvent(list, event);
  const int32_t handled = Lst_OnKeyRelease(list, static_cast<int32_t>(event->args[0]));
  if (handled != 0) Ctl_Invalidate(list);
  return handled;
}
int32_t Lst_OnPointerMove(CtlHandle list, ControlEvent* event) {
  Lst_RoutePointer(list, event);
  return 1;
}
// Pointer-up is among the kinds that come here, and it is merely passed on; the list acts on the
// end of a press in Lst_OnClick.
int32_t Lst_OnPointerOther(CtlHandle list, ControlEvent* event) {
  Lst_RoutePointer(list, event);
  return 1;
}
// A press taken by the bar stops here, so it neither selects a row nor moves the cursor.
int32_t Lst_OnPointerDown(CtlHandle list, ControlEvent* event) {
  if (Lst_RoutePointer(list, event) != 0) return 1;
  const int32_t handled =
      Lst_PressRow(list, static_cast<int32_t>(event->args[0]), static_cast<int32_t>(event->args[1]));
  if (handled != 0) Ctl_Invalidate(list);
  return handled;
}
// Handled only over the bar. Over the rows it returns 0, and the caller is free to scroll
// something else.
int32_t Lst_OnWheel(CtlHandle list, ControlEvent* event) { return Lst_RoutePointer(list, event); }
int32_t Lst_OnClick(CtlHandle list, ControlEvent* event) {
  if (Lst_RoutePointer(list, event) != 0) return 1;
  const int32_t handled = Lst_OnRelease(list);
  if (handled != 0) Ctl_Invalidate(list);
  return handled;
}

int32_t Lst_OnBlur(CtlHandle list) {
  if (Active(list)) {
    // Losing the focus also drops the pressed mark, so a key or pen let go afterwards no longer
    // completes a choice.
    Lst_SetActive(list, 0);
    Ctl_Invalidate(list);
    Lst_SetPressed(list, 0);
  }
  return 1;
}
void Lst_OnActivate(CtlHandle list, intptr_t) {
  if (!Active(list)) Lst_Activate(list, 1);
}

// Reports which way the list could still take a direction key. Bits 1 and 4 go with room before
// the cursor or view, bits 2 and 8 with room after it. An inactive list reports just 16, since its
// direction keys do nothing.
int32_t Lst_GetFocusFlags(CtlHandle list, intptr_t) {
  if (Ctl_IsDisabled(list) != 0) return 0;
  if (!Active(list)) return 16;
  int32_t flags = 16;
  const ArenaHandle cursor = D(list)->cursorItem;
  // Being scrolled is enough, even with no selectable item above: Lst_CursorUp can then still
  // bring the top, perhaps a group label, back into view.
  if (D(list)->firstLine > 0 || (cursor != 0 && Lst_FindPrevSelectable(list, cursor, nullptr, nullptr) != 0))
    flags |= 1 | 4;
  const ArenaHandle last = Lst_GetItemAt(list, LastIndex(list));
  if (D(list)->firstLine < Lst_GetBottomLine(list, last) ||
      (cursor != 0 && Lst_FindNextSelectable(list, cursor, nullptr, nullptr) != 0))
    flags |= 2 | 8;
  return flags;
}

// The source handle stays the caller's; what is made here is freed here. A handle of 0 sets an
// empty text. Returns 0 if the copy cannot be made, with the item unchanged.
int32_t SetTextOf(CtlHandle list, ArenaHandle node, intptr_t text) {
  MemHandle handle = reinterpret_cast<MemHandle>(text);
  const int32_t index = Lst_GetItemIndex(list, node);
  if (handle == nullptr) return Lst_SetTextAt(list, index, "", 0);
  // Copy the bytes out first: setting the text allocates.
  const int32_t length = Str_HandleLength(handle);
  MemHandle copy = Str_DupHandle(handle);
  if (copy == nullptr) return 0;
  const char* bytes = static_cast<const char*>(Mem_Lock(copy));
  const int32_t result = Lst_SetTextAt(list, index, bytes, length);
  Mem_Unlock(copy);
  Mem_FreeHandle(copy);
  return result;
}

// The caller receives a copy of its own and has to free it. The handle word is cleared first, so
// it reads 0 on failure, while an item without text yields an empty string and not 0.
int32_t CopyTextOf(CtlHandle list, ArenaHandle node, intptr_t* property) {
  property[1] = 0;
  property[2] = D(list)->charset;
  const ListItem* item = It(list, node);
  if (item == nullptr) return 0;
  MemHandle copy = item->text != nullptr ? Str_DupHandle(item->text) : Str_NewHandle("", 0, 0);
  if (copy == nullptr) return 0;
  property[1] = reinterpret_cast<intptr_t>(copy);
  return 1;
}

int32_t Lst_PropSetSelected(CtlHandle list, const intptr_t* p) {
  ArenaHandle node = 0;
  int32_t index = -1;
  if (Lst_FindOptionByRank(list, static_cast<int32_t>(p[2]), &index, &node) == 0) return 0;
  // Notification is off: the change comes from the document's side, and reporting it back would
  // look like a choice by the user.
  Lst_SetItemSelected(list, node, p[1] != 0 ? 1 : 0, 0);
  // Selecting moves the cursor and view to the option; deselecting leaves both where they are.
  if (p[1] != 0) {
    Lst_MoveCursor(list, index, 0, 0, 1, 1);
    Lst_SyncScrollBar(list);
  }
  return 1;
}

// Texts come only in the list's charset; an absent option or group is left alone (still handled).
int32_t Lst_PropSetOptionText(CtlHandle list, const intptr_t* p) {
  if (p[2] != D(list)->charset) return 0;
  ArenaHandle node = 0;
  if (Lst_FindOptionByRank(list, static_cast<int32_t>(p[3]), nullptr, &node) != 0) SetTextOf(list, node, p[1]);
  return 1;
}
int32_t Lst_PropSetGroupText(CtlHandle list, const intptr_t* p) {
  if (p[2] != D(list)->charset) return 0;
  ArenaHandle node = 0;
  if (Lst_FindGroupByKey(list, static_cast<ArenaHandle>(p[3]), nullptr, &node) != 0) SetTextOf(list, node, p[1]);
  return 1;
}

// Changes the flag and nothing else, so an item that is selected when it is disabled stays
// selected.
int32_t SetDisabledFlag(CtlHandle list, ArenaHandle node, intptr_t on) {
  if (on != 0)
    Lst_SetItemFlags(list, node, LIST_ITEM_DISABLED);
  else
    Lst_ClearItemFlags(list, node, LIST_ITEM_DISABLED);
  return 1;
}
int32_t Lst_PropSetOptionDisabled(CtlHandle list, const intptr_t* p) {
  ArenaHandle node = 0;
  if (Lst_FindOptionByRank(list, static_cast<int32_t>(p[2]), nullptr, &node) == 0) return 0;
  return SetDisabledFlag(list, node, p[1]);
}
// Affects the label alone; options inside the group keep their own flags.
int32_t Lst_PropSetGroupDisabled(CtlHandle list, const intptr_t* p) {
  ArenaHandle node = 0;
  if (Lst_FindGroupByKey(list, static_cast<ArenaHandle>(p[2]), nullptr, &node) == 0) return 0;
  return SetDisabledFlag(list, node, p[1]);
}

int32_t Lst_PropSetFont(CtlHandle list, const intptr_t* p) {
  Lst_SetFont(list, p[1]);
  return 1;
}
int32_t Lst_PropSetSize(CtlHandle list, const intptr_t* p) {
  Ctl_SetSize(list, static_cast<int32_t>(p[1]), static_cast<int32_t>(p[2]));
  return 1;
}
int32_t Lst_PropSetAlign(CtlHandle list, const intptr_t* p) {
  D(list)->textAlign = static_cast<int32_t>(p[1]);
  return 1;
}

// Word 0 is the property id and the values follow from word 1. Whatever is handled repaints the
// list once, here, so the single setters need not do it. An unknown id returns 0 without a
// repaint.
int32_t Lst_SetProperty(CtlHandle list, intptr_t* p) {
  int32_t handled = 0;
  switch (p[0]) {
    case LIST_PROP_SELECTED: handled = Lst_PropSetSelected(list, p); break;
    case LIST_PROP_OPTION_TEXT: handled = Lst_PropSetOptionText(list, p); break;
    case LIST_PROP_GROUP_TEXT: handled = Lst_PropSetGroupText(list, p); break;
    case CTL_PROP_DISABLED:
      // Both sides are brought to 0 or 1 before they are compared, so a repeated request does not
      // touch the list or its bar.
      if ((p[1] != 0 ? 1 : 0) != Ctl_IsDisabled(list)) Lst_SetDisabled(list, p[1] != 0 ? 1 : 0);
      handled = 1;
      break;
    case LIST_PROP_OPTION_DISABLED: handled = Lst_PropSetOptionDisabled(list, p); break;
    case LIST_PROP_GROUP_DISABLED: handled = Lst_PropSetGroupDisabled(list, p); break;
    case LIST_PROP_COLOURS:
      Ctl_SetTextColorOverride(list, static_cast<uint32_t>(p[1]));
      Ctl_SetFillColorOverride(list, static_cast<uint32_t>(p[2]));
      handled = 1;
      break;
    case LIST_PROP_FONT: handled = Lst_PropSetFont(list, p); break;
    case CTL_PROP_SIZE: handled = Lst_PropSetSize(list, p); break;
    case LIST_PROP_ALIGN: handled = Lst_PropSetAlign(list, p); break;
    default: return 0;
  }
  if (handled != 0) Ctl_Invalidate(list);
  return handled;
}

int32_t Lst_PropGetSelected(CtlHandle list, intptr_t* p) {
  ArenaHandle node = 0;
  // Set first, so that a rank with no option reads as not selected besides returning 0.
  p[1] = 0;
  if (Lst_FindOptionByRank(list, static_cast<int32_t>(p[2]), nullptr, &node) == 0) return 0;
  p[1] = (Lst_GetItemFlags(list, node) & LIST_ITEM_SELECTED) != 0 ? 1 : 0;
  return 1;
}
int32_t Lst_PropGetOptionText(CtlHandle list, intptr_t* p) {
  ArenaHandle node = 0;
  if (Lst_FindOptionByRank(list, static_cast<int32_t>(p[3]), nullptr, &node) == 0) return 0;
  return CopyTextOf(list, node, p);
}
int32_t Lst_PropGetGroupText(CtlHandle list, intptr_t* p) {
  ArenaHandle node = 0;
  if (Lst_FindGroupByKey(list, static_cast<ArenaHandle>(p[3]), nullptr, &node) == 0) return 0;
  return CopyTextOf(list, node, p);
}
int32_t Lst_PropGetPreferredSize(CtlHandle list, intptr_t* p) {
  // With a description, the list first takes its size as its rows (a script may have changed it).
  if (const auto* info = reinterpret_cast<const HostControlInfo*>(p[1]); info != nullptr && info->words[HCI_SIZE] > 0)
    Lst_SetVisibleRows(list, static_cast<int32_t>(info->words[HCI_SIZE]));
  // Word 1 carried the description in; the answer goes into words 2 and 3.
  int32_t w = 0, h = 0;
  Lst_GetPreferredSize(list, &w, &h);
  p[2] = w;
  p[3] = h;
  return 1;
}

// Answers fewer ids than Lst_SetProperty takes: colours, font, alignment and the disabled flags
// can be set but not read here.
int32_t Lst_GetProperty(CtlHandle list, intptr_t* p) {
  switch (p[0]) {
    case LIST_PROP_SELECTED: return Lst_PropGetSelected(list, p);
    case LIST_PROP_OPTION_TEXT: return Lst_PropGetOptionText(list, p);
    case LIST_PROP_GROUP_TEXT: return Lst_PropGetGroupText(list, p);
    case CTL_PROP_PREFERRED_SIZE: return Lst_PropGetPreferredSize(list, p);
    default: return 0;
  }
}

}  // namespace

namespace {

// The class's operations: the defaults with key and pointer forwarding, then the list's own.
void Lst_FillOps(ControlClassOps* ops) {
  Ctl_ClearOps(ops);
  Ctl_SetDefaultOps(ops);
  Ctl_SetDefaultKeyOps(ops);
  Ctl_SetDefaultPointerOps(ops);
  // These must follow the defaults above, which would otherwise overwrite them. Events without an
  // entry of their own here keep their default handlers.
  ops->create = Lst_Create;
  ops->destroy = Lst_Destroy;
  ops->paint = Lst_Paint;
  ops->setState = Lst_SetShown;
  ops->blur = Lst_OnBlur;
  ops->activate = Lst_OnActivate;
  ops->setPosition = Lst_SetPosition;
  ops->setSize = Lst_SetSize;
  ops->setDisabled = Lst_SetDisabled;
  ops->focusFlags = Lst_GetFocusFlags;
  ops->applySettings = Lst_ApplySettings;
  ops->getSettings = Lst_GetSettings;
  ops->setProperty = Lst_SetProperty;
  ops->getProperty = Lst_GetProperty;
  ops->onEvent[CTL_EV_KEY_DOWN] = Lst_OnKeyDown;
  ops->onEvent[CTL_EV_KEY_UP] = Lst_OnKeyUp;
  ops->onEvent[CTL_EV_POINTER_MOVE] = Lst_OnPointerMove;
  for (int32_t kind : {CTL_EV_POINTER_MOVE2, CTL_EV_POINTER_UP, CTL_EV_DOUBLE_CLICK, CTL_EV_CONTEXT_MENU})
    ops->onEvent[kind] = Lst_OnPointerOther;
  ops->onEvent[CTL_EV_POINTER_DOWN] = Lst_OnPointerDown;
  ops->onEvent[CTL_EV_WHEEL] = Lst_OnWheel;
  ops->onEvent[CTL_EV_CLICK] = Lst_OnClick;
}

}  // namespace

// Has to run before the first list is created, because Lst_Init reads its sizes, bar settings and
// colours from the style block filled in here.
int32_t Lst_RegisterClass(ControlRegistry* registry) {
  ControlClassOps ops;
  Lst_FillOps(&ops);
  ControlClass* cls = Ctl_RegisterNewClass(registry, sizeof(ListBoxData), 4, 1, &ops);
  if (cls == nullptr) return 0;
  int32_t* s = cls->style;
  Ctl_SetFieldStyle(s, 0xFFFFFFFFu, 0);
  // 0 makes Lst_Init keep the scroll bar class's own thickness.
  s[LIST_STYLE_BAR_THICKNESS] = 0;
  s[LIST_STYLE_BAR_MIN_THUMB] = 0;
  // The scheme starts at style word 22, the bar thickness, so its first two words are the two bar
  // settings just written. Lst_InitColorScheme fills scheme words 2 to 15, style words 24 to 37,
  // and leaves them alone.
  Lst_InitColorScheme(s + LIST_STYLE_SCHEME);
  return 1;
}
