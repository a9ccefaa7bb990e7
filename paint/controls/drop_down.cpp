// The drop-down control (drop_down.h).
#include "paint/controls/drop_down.h"

#include <cstring>
#include <initializer_list>

#include "foundation/text/str_handle.h"
#include "paint/controls/content_view.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/host_calls.h"
#include "paint/controls/skin.h"

namespace {

// Builds a drop-down from two controls: the closed box and a separate list box, held in popupList,
// that keeps the options, the selection and the cursor. Key events and, while closed, pointer
// events are passed to that list, and the box then repaints to match. Ctl_ToggleDropDown is where
// the open flag changes; it moves the list between the page container (closed) and the view, as
// the root's popup (open), and Drop_PlacePopup sizes it. Painting first resolves colours from the
// current state, then draws a plain or skinned box, then the option's text. Drop_RegisterClass
// puts the handlers and style defaults into the registry.
DropDownData* D(CtlHandle drop) { return static_cast<DropDownData*>(Ctl_GetData(drop)); }
ControlRecord* Hdr(CtlHandle control) { return static_cast<ControlRecord*>(control->block); }
CtlHandle List(CtlHandle drop) { return D(drop)->popupList; }
bool Open(CtlHandle drop) { return (D(drop)->flags & DROPDOWN_OPEN) != 0; }

// Button colours by state: border, face, arrow, shadow.
constexpr uint32_t kButtonDisabled[4] = {0xFFF9F9FBu, 0xFFF1F2F6u, 0xFFABABB6u, 0xFFFEFEFEu};
constexpr uint32_t kButtonFocused[4] = {0xFF99A5FEu, 0xFF99A5FEu, 0xFF03055Fu, 0xFFC8CFFFu};
constexpr uint32_t kButtonNormal[4] = {0xFFDDDFE9u, 0xFFDDDFE9u, 0xFF2D3049u, 0xFFFCFCFDu};

// Takes the insets and the button strip off the outer rectangle. With x 100, width 120, insets of
// 2 and a button of 10, the content is 106 wide and starts at 102, or at 112 when right-to-left
// puts the button on the left.
void SetContentRect(CtlHandle drop) {
  ControlRecord* r = Hdr(drop);
  int32_t insets[4];
  Ctl_GetInsets(drop, insets);
  const int32_t button = Ctl_GetClassStyle(drop)[DROP_STYLE_BUTTON_WIDTH];
  Rect c{r->rect.x + insets[CTL_EDGE_LEFT], r->rect.y + insets[CTL_EDGE_TOP],
         r->rect.width - insets[CTL_EDGE_LEFT] - insets[CTL_EDGE_RIGHT] - button,
         r->rect.height - insets[CTL_EDGE_TOP] - insets[CTL_EDGE_BOTTOM]};
  if (Ctl_IsRightToLeft(drop) != 0) c.x += button;
  // A control too small for its insets and button gets an empty content area pinned to its own
  // edge, so no negative size reaches the text clipping in Drop_PaintSelectedText.
  if (c.width < 0) {
    c.width = 0;
    c.x = r->rect.x;
  }
  if (c.height < 0) {
    c.height = 0;
    c.y = r->rect.y;
  }
  r->contentRect = c;
}

// The container a closed popup list lives in: the view's form-control container, else the view.
CtlHandle PageContainer(CtlHandle drop) {
  // The result is null when the drop-down has no parent; Drop_PlacePopup then measures against an
  // empty area.
  CtlHandle view = Ctl_GetParent(drop);
  CtlHandle container = view != nullptr ? View_GetContentScroll(view) : nullptr;
  return container != nullptr ? container : view;
}

// The scroll bar is a control with a parent of its own, so it has to follow the list on each move
// or it would stay behind in the old container.
void Reparent(CtlHandle list, CtlHandle parent) {
  Ctl_SetParent(list, parent);
  CtlHandle bar = Lst_GetScrollBar(list);
  if (bar != nullptr) Ctl_SetParent(bar, parent);
}

// False when an item was left without lines (a line table that could not grow while wrapping).
bool EveryItemHasLines(CtlHandle list) {
  for (ArenaHandle n = Lst_GetItemAt(list, 0); n != 0; n = Lst_NextItem(list, n))
    if (Lst_GetLineCount(list, n) == 0) return false;
  return true;
}

void RepaintBoth(CtlHandle drop) {
  Ctl_Invalidate(drop);
  if (List(drop) != nullptr) Ctl_Invalidate(List(drop));
}

}  // namespace

// The class check has to precede List, because D casts the data block without looking at what kind
// of control it belongs to.
CtlHandle Ctl_GetInnerList(CtlHandle drop) {
  return drop != nullptr && Ctl_GetClassIndex(drop) == CTL_CLASS_DROP_DOWN ? List(drop) : nullptr;
}
int32_t Drop_IsOpen(CtlHandle drop) { return Open(drop) ? 1 : 0; }

// Yields 1 for disabled, which outranks the rest, 6 for open with focus, 2 for just one of the
// two, and 0 otherwise. The colour and skin choices below are keyed on these values.
int32_t Drop_GetState(CtlHandle drop) {
  if (Ctl_IsDisabled(drop) != 0) return 1;
  const bool open = Open(drop), focused = Ctl_HasFocus(drop) != 0;
  if (open && focused) return 6;
  return open || focused ? 2 : 0;
}

// Paddings are left out, so the button touches the inside of the border. The return value is 1
// when the button sits on the left (right-to-left) and 0 when it sits on the right.
int32_t Drop_GetButtonRect(CtlHandle drop, Rect* out) {
  const ControlRecord* r = Hdr(drop);
  const int32_t button = Ctl_GetClassStyle(drop)[DROP_STYLE_BUTTON_WIDTH];
  Rect inner = r->rect;
  Ctl_InsetRect(&inner, r->margins);
  Ctl_InsetRect(&inner, r->borderWidths);
  const bool rtl = Ctl_IsRightToLeft(drop) != 0;
  *out = Rect{rtl ? inner.x : inner.x + inner.width - button, inner.y, button, inner.height};
  return rtl ? 1 : 0;
}

// Walks the items from the top, counting wrapped lines, up to 10 lines or the height limit; a
// negative limit means no height limit. Besides returning the popup's height it stores the line
// count in the list as its visible rows, so the last call made decides what the list shows.
int32_t Drop_FitRows(CtlHandle drop, int32_t limit) {
  CtlHandle list = List(drop);
  const int32_t total = Lst_GetTotalLines(list);
  const int32_t maxLines = total < 10 ? total : 10;
  int32_t lines = 0, height = 0;
  for (ArenaHandle n = Lst_GetItemAt(list, 0); n != 0 && lines < maxLines; n = Lst_NextItem(list, n)) {
    const int32_t row = Lst_GetRowHeight(list, n), count = Lst_GetLineCount(list, n);
    // An item that would pass the limit is taken line by line while lines still fit. With a limit
    // of 50, rows of 20 and 20 already used, a three-line item adds one line (40) and stops, since
    // a second would reach 60.
    if (limit >= 0 && height + row * count > limit) {
      while (lines < maxLines && height + row <= limit) {
        height += row;
        ++lines;
      }
      break;
    }
    // An item may be cut at the line cap: with 8 lines taken and a cap of 10, a four-line item
    // adds just 2.
    if (lines + count > maxLines) {
      const int32_t take = maxLines - lines;
      height += take * row;
      lines += take;
      break;
    }
    height += row * count;
    lines += count;
  }
  Lst_SetVisibleRows(list, lines);
  // The list's own margins and borders are added when at least some row height was counted; an
  // empty list yields 0 rather than a bare frame.
  if (height > 0) {
    const ControlRecord* r = Hdr(list);
    height += r->margins[CTL_EDGE_TOP] + r->margins[CTL_EDGE_BOTTOM] + r->borderWidths[CTL_EDGE_TOP] +
              r->borderWidths[CTL_EDGE_BOTTOM];
  }
  return height;
}

// Wraps the options to the box's width, measures the popup without a limit, then picks the side of
// the box with room for it. Wrapping must come first, because Drop_FitRows works from the line
// counts it produces.
void Drop_PlacePopup(CtlHandle drop) {
  CtlHandle list = List(drop);
  Rect own;
  Ctl_GetRect(drop, &own);
  Lst_WrapAll(list, own.width);
  const int32_t h0 = Drop_FitRows(drop, -1);
  Rect client = own;
  CtlHandle view = Ctl_GetParent(drop);
  // Room is judged in the view's client coordinates, while the final position uses the drop-down's
  // own. Without a view the two are taken to be the same.
  if (view != nullptr) View_ControlRectToClient(view, &own, &client);
  CtlHandle container = PageContainer(drop);
  Rect area{};
  if (container != nullptr) View_GetContentRect(container, &area);
  const int32_t above = client.y;
  const int32_t below = area.height - client.y - client.height;
  int32_t height = 0;
  bool down = true;
  // Below is preferred, then above; Drop_FitRows runs again with the chosen room as its limit.
  if (h0 < below) {
    height = Drop_FitRows(drop, below);
  } else if (h0 < above) {
    down = false;
    height = Drop_FitRows(drop, above);
  } else {
    // Neither side fits, so the roomier one is used and the rows are cut to it. With an area 300
    // high, a box 20 high and 100 above it, half the free space is 140; 100 is less, so the popup
    // goes down into the 180 below.
    down = above < (area.height - own.height) / 2;
    height = Drop_FitRows(drop, down ? below : above);
  }
  // Has to follow the last Drop_FitRows call, which settles how many rows are visible.
  Lst_SyncScrollBar(list);
  // The list takes the drop-down's own coordinates, the space both share.
  const Rect at{own.x, down ? own.y + own.height : own.y - height, own.width, height};
  Ctl_SetPosition(list, at.x, at.y);
  Ctl_SetSize(list, at.width, at.height);
}

void Ctl_ToggleDropDown(CtlHandle drop, int32_t open) {
  if (drop == nullptr || Ctl_GetClassIndex(drop) != CTL_CLASS_DROP_DOWN) return;
  CtlHandle list = List(drop);
  const bool was = Open(drop);
  // Asking for the state the control is already in just repaints, so callers may repeat a request
  // without pushing or popping the current control twice.
  if ((open != 0) == was) {
    RepaintBoth(drop);
    return;
  }
  ControlRoot* root = Ctl_GetRoot(drop);
  if (open != 0) {
    // A drop-down with no options never opens, and its flag stays clear.
    if (Lst_GetCount(list) == 0) return;
    D(drop)->flags |= DROPDOWN_OPEN;
    // The list stays in the page's space: the popup is painted over the view by the root.
    Reparent(list, Ctl_GetParent(drop));
    View_SetPopup(root, list);
    Drop_PlacePopup(drop);
    // This check comes before the list is made current, displayable or shown, so backing out means
    // undoing just the flag, the popup slot and the parent.
    if (!EveryItemHasLines(list)) {
      // Wrapping the rows to the popup's width ran out of memory: the drop-down stays closed.
      D(drop)->flags &= ~DROPDOWN_OPEN;
      View_SetPopup(root, nullptr);
      Reparent(list, PageContainer(drop));
      return;
    }
    // When the drop-down is not itself the current control, the list is pushed as current. Closing
    // pops only if the list is still the current one, so another control's entry is left alone.
    if (View_GetCurrentControl(root) != drop) View_PushCurrentControl(root, list);
    Ctl_SetDisplayable(list, 1);
    View_ShowPopup(root, 1);
    Lst_SetActive(list, 1);
  } else {
    D(drop)->flags &= ~DROPDOWN_OPEN;
    View_ShowPopup(root, 0);
    // Puts the cursor back on the selected option, or on the first when nothing is selected (-1),
    // so browsing that ended without a choice does not carry over to the next opening.
    if (Lst_IsActive(list) != 0) {
      const int32_t selected = Lst_GetSelectedIndex(list);
      Lst_MoveCursorTo(list, selected >= 0 ? selected : 0, 1);
      Lst_SetActive(list, 0);
      Ctl_SetDisplayable(list, 0);
    }
    Ctl_SetShown(list, 0);
    View_SetPopup(root, nullptr);
    if (View_GetCurrentControl(root) == list) View_PopCurrentControl(root);
    Reparent(list, PageContainer(drop));
  }
  Ctl_Invalidate(drop);
  // The flag, popup slot and parent are already updated here, so a handler that asks Drop_IsOpen
  // during the notification gets the new state.
  Ctl_NotifyActiveState(drop, open);
  RepaintBoth(drop);
}

// ---- Options ----

int32_t Drop_HostAddOption(CtlHandle drop, const HostControlInfo* description, const OptionInsertPos* position) {
  CtlHandle list = List(drop);
  int32_t select = 0, index = -1;
  const int32_t result = Lst_AddOption(list, description, position, &select, &index);
  // When the added option is to be selected, the popup is wrapped and measured again first, so the
  // new item has its lines before the selection and cursor move to it. This happens on a closed
  // drop-down too.
  if (result != 0 && select != 0) {
    Drop_PlacePopup(drop);
    Lst_SelectAt(list, index, 1, 0);
    Lst_MoveCursorTo(list, index, 1);
  }
  Ctl_Invalidate(drop);
  return result;
}
// The closed box shows the selected option's text, which a removal can change, so the box is
// repainted whatever the result.
int32_t Drop_HostRemoveOption(CtlHandle drop, intptr_t optionId, int32_t index) {
  const int32_t result = Lst_RemoveOption(List(drop), optionId, index);
  Ctl_Invalidate(drop);
  return result;
}
int32_t Drop_HostAddGroup(CtlHandle drop, const HostControlInfo* description, const OptionInsertPos* position,
                          ArenaHandle* key) {
  return Lst_AddGroup(List(drop), description, position, key);
}
int32_t Drop_HostRemoveGroup(CtlHandle drop, intptr_t optionId) {
  const int32_t result = Lst_RemoveGroup(List(drop), optionId);
  Ctl_Invalidate(drop);
  return result;
}

// The width starts from the list's, without its scroll bar but with the button. A list of 120 with
// a bar of 16 and a button of 10 gives 114; if the box's side insets total 6 and the list's 4, the
// difference of 2 makes it 116. The height is that of one row plus the box's insets.
void Drop_GetPreferredSize(CtlHandle drop, const HostControlInfo* description, int32_t* width, int32_t* height) {
  CtlHandle list = List(drop);
  int32_t lw = 0, lh = 0;
  Lst_GetPreferredSize(list, &lw, &lh);
  CtlHandle bar = Lst_GetScrollBar(list);
  const int32_t thickness = bar != nullptr ? Ctl_GetDataWord0(bar) : 0;
  int32_t own[4], inner[4];
  Ctl_GetInsets(drop, own);
  Ctl_GetInsets(list, inner);
  *width = lw - thickness + Ctl_GetClassStyle(drop)[DROP_STYLE_BUTTON_WIDTH];
  const int32_t extra = own[CTL_EDGE_LEFT] + own[CTL_EDGE_RIGHT] - inner[CTL_EDGE_LEFT] - inner[CTL_EDGE_RIGHT];
  if (extra > 0) *width += extra;
  // A description passed in supplies the font, so a size can be asked for before the settings are
  // applied; with null the stored font is used.
  const intptr_t font = description != nullptr ? description->words[HCI_FONT] : D(drop)->font;
  // The extra 4 leaves room for the offset of 2 at which Drop_PaintSelectedText starts the text.
  int32_t line = Ctl_FontLineHeight(drop, font) + 4;
  if (Lst_GetTallestRow(list) > line) line = Lst_GetTallestRow(list);
  *height = line + own[CTL_EDGE_TOP] + own[CTL_EDGE_BOTTOM];
}

namespace {

// ---- Operations ----

int32_t Drop_Create(CtlHandle drop) {
  // The list is made first, so a failure returns 0 before the drop-down's own data is written.
  CtlHandle list = Ctl_New(Ctl_GetRoot(drop), CTL_CLASS_LIST_BOX);
  if (list == nullptr) return 0;
  const int32_t* style = Ctl_GetClassStyle(drop);
  Lst_SetPopup(list, 1);
  Ctl_SetDisplayable(list, 0);
  Lst_SetOwner(list, drop);
  Lst_SetColorScheme(list, style + DROP_STYLE_SCHEME);
  // The whole block is reset to its defaults before the fields are filled in; a field set earlier,
  // popupList above all, would be lost.
  DropDownData* d = D(drop);
  *d = DropDownData{};
  d->charset = -1;
  d->popupList = list;
  d->reportedKind = -1;
  d->textAlign = 75;
  Ctl_SetLayer(list, 2);
  Ctl_SetOwnerItem(list, 0);
  Ctl_SetBox(drop, style + CTL_STYLE_MARGINS, style + CTL_STYLE_BORDER_WIDTHS, style + CTL_STYLE_PADDINGS);
  std::memcpy(Hdr(drop)->borderStyles, style + CTL_STYLE_BORDER_STYLES, sizeof Hdr(drop)->borderStyles);
  // Four groups of four edge words: margins, border widths, paddings, border styles.
  // Drop_InitClassBlock fills them in the same order, so the two must change together.
  const int32_t* box = style + DROP_STYLE_LIST_BOX;
  Ctl_SetBox(list, box, box + 4, box + 8);
  std::memcpy(Hdr(list)->borderStyles, box + 12, sizeof Hdr(list)->borderStyles);
  return 1;
}

// Closing comes first because it still needs the list, to take it out of the root's popup slot and
// current controls. The pointer is cleared before the release so that the list can't be reached
// through the drop-down while it goes away.
void Drop_Destroy(CtlHandle drop) {
  if (Open(drop)) Ctl_ToggleDropDown(drop, 0);
  CtlHandle list = List(drop);
  D(drop)->popupList = nullptr;
  Ctl_Release(list);
}

int32_t Drop_ApplySettings(CtlHandle drop, const HostControlInfo* info) {
  CtlHandle list = List(drop);
  // The list takes the settings first; if it refuses them, the drop-down keeps its old ones.
  if (Ctl_ApplySettings(list, info) == 0) return 0;
  Ctl_SetDisabled(drop, info->words[HCI_DISABLED] != 0 ? 1 : 0);
  Ctl_SetDirection(drop, static_cast<uint32_t>(info->words[HCI_TRAITS]) & 1u);
  DropDownData* d = D(drop);
  d->charset = static_cast<int32_t>(info->words[HCI_CHARSET]);
  d->reportedKind = static_cast<int32_t>(info->words[HCI_KIND]);
  d->visibleRows = static_cast<int32_t>(info->words[HCI_SIZE]);
  d->font = info->words[HCI_FONT];
  // Relies on the direction set a few lines up. Left-to-right text keeps whatever alignment is
  // already stored.
  if (Ctl_IsRightToLeft(drop) != 0) d->textAlign = CTL_ALIGN_RIGHT;
  // Both controls get the same overrides, so the box and its popup match.
  for (CtlHandle c : {drop, list}) {
    Ctl_SetFillColorOverride(c, static_cast<uint32_t>(info->words[HCI_FILL_COLOUR]));
    Ctl_SetTextColorOverride(c, static_cast<uint32_t>(info->words[HCI_TEXT_COLOUR]));
  }
  // A closed list lives in the drop-down's container.
  Reparent(list, reinterpret_cast<CtlHandle>(info->words[HCI_HOST_VIEW]));
  return 1;
}

// Fills in four words and leaves the rest of the record as the caller had it. The size is the one
// stored by Drop_ApplySettings; Drop_FitRows does not consult it.
void Drop_GetSettings(CtlHandle drop, HostControlInfo* info) {
  info->words[HCI_KIND] = D(drop)->reportedKind;
  info->words[HCI_FONT] = D(drop)->font;
  info->words[HCI_SIZE] = D(drop)->visibleRows;
  info->words[HCI_MULTIPLE] = Lst_IsMultiple(List(drop));
}

// The list is shown only when the drop-down is both shown and open, so showing a closed one keeps
// its list hidden.
void Drop_SetShown(CtlHandle drop, int32_t on) {
  Ctl_SetShown(drop, on);
  if (on == 0 || !Open(drop)) Ctl_SetStateDeep(List(drop), 0);
  if (on != 0 && Open(drop)) Ctl_SetStateDeep(List(drop), 1);
}

void Drop_SetSize(CtlHandle drop, int32_t width, int32_t height) {
  Hdr(drop)->rect.width = width;
  Hdr(drop)->rect.height = height;
  SetContentRect(drop);
}

// Moves everything by the same offset, so the popup keeps its place beside the box. Going from
// (10, 20) to (15, 50) takes a list at (10, 40) to (15, 70). The content rectangle shifts without
// being worked out again, as the size is unchanged.
void Drop_SetPosition(CtlHandle drop, int32_t x, int32_t y) {
  ControlRecord* r = Hdr(drop);
  const int32_t dx = x - r->rect.x, dy = y - r->rect.y;
  r->rect.x = x;
  r->rect.y = y;
  r->contentRect.x += dx;
  r->contentRect.y += dy;
  CtlHandle list = List(drop);
  Rect at;
  Ctl_GetRect(list, &at);
  Lst_SetPosition(list, at.x + dx, at.y + dy);
  if (Open(drop)) Ctl_InvalidateAll(list);
}

// An open popup is closed whichever way the flag goes, even if the flag already has that value;
// the list follows so that both agree.
void Drop_SetDisabled(CtlHandle drop, int32_t on) {
  if (Open(drop)) Ctl_ToggleDropDown(drop, 0);
  if (on != 0)
    Hdr(drop)->flags |= CTL_DISABLED;
  else
    Hdr(drop)->flags &= ~CTL_DISABLED;
  Ctl_SetDisabled(List(drop), on);
}

// Disabled yields no flags and closed a fixed value; once open, the list answers for the pair.
int32_t Drop_GetFocusFlags(CtlHandle drop, intptr_t record) {
  if (Ctl_IsDisabled(drop) != 0) return 0;
  if (!Open(drop)) return 16;
  return Ctl_GetFocusFlags(List(drop), record);
}

// The pressed mark is cleared along with the popup, because Drop_OnKeyUp and Drop_OnClick read it
// and would otherwise act on a press from an earlier opening.
int32_t Drop_OnBlur(CtlHandle drop) {
  if (Open(drop)) {
    Ctl_ToggleDropDown(drop, 0);
    Lst_SetPressed(List(drop), 0);
  }
  return 1;
}
// The check avoids a needless repaint and stops the call here should the toggle's own notification
// lead back to this handler.
void Drop_OnActivate(CtlHandle drop, intptr_t) {
  if (!Open(drop)) Ctl_ToggleDropDown(drop, 1);
}
void Drop_OnDeactivate(CtlHandle drop, intptr_t) {
  if (Open(drop)) Ctl_ToggleDropDown(drop, 0);
}

// Passed to Ctl_ResolvePaintColors as a callback. A colour of zero counts as not set. A fill of
// the control's own replaces the class fill in all states, and the disabled and focused text
// colours are then derived from it; the control's own text colour applies just in state 0.
void Drop_ComputeColors(CtlHandle drop, ControlPaintColors* colours, const PaintColorRequest* request) {
  const int32_t* style = Ctl_GetClassStyle(drop);
  const int32_t state = Drop_GetState(drop);
  const uint32_t ownText = request->ownColours != nullptr ? request->ownColours[0] : 0;
  const uint32_t ownFill = request->ownColours != nullptr ? request->ownColours[1] : 0;
  if (ownFill != 0) {
    colours->background = ownFill;
    colours->text = state == 1 ? Ctl_DarkenColor(ownFill)
                    : state == 2 || state == 6 ? Ctl_SelectionTextColor(ownFill)
                    : ownText != 0             ? ownText
                                               : static_cast<uint32_t>(style[CTL_STYLE_TEXT_COLOUR]);
  } else if (state == 1) {
    colours->text = static_cast<uint32_t>(style[DROP_STYLE_TEXT_DISABLED]);
    colours->background = static_cast<uint32_t>(style[DROP_STYLE_FILL_DISABLED]);
  } else if (state == 2 || state == 6) {
    colours->text = static_cast<uint32_t>(style[DROP_STYLE_TEXT_FOCUSED]);
    colours->background = static_cast<uint32_t>(style[DROP_STYLE_FILL_FOCUSED]);
  } else {
    colours->text = ownText != 0 ? ownText : static_cast<uint32_t>(style[CTL_STYLE_TEXT_COLOUR]);
    colours->background = static_cast<uint32_t>(style[CTL_STYLE_FILL_COLOUR]);
  }
  // Drop_PaintButton reads the four back in this order, so both ends must agree on it.
  const uint32_t* button = state == 1 ? kButtonDisabled : state == 2 || state == 6 ? kButtonFocused : kButtonNormal;
  // The button's four colours take the words of the lists' first two row pairs.
  colours->rows[0][0] = button[0];
  colours->rows[0][1] = button[1];
  colours->rows[1][0] = button[2];
  colours->rows[1][1] = button[3];
  for (int32_t i = 0; i < 4; ++i) colours->border[i] = static_cast<uint32_t>(style[CTL_STYLE_BORDER_COLOURS + i]);
}

void Drop_PaintButton(CtlHandle drop, intptr_t context, CtlHandle view) {
  const ControlPaintColors* colours = Ctl_GetPaintColors(drop);
  const uint32_t border = colours->rows[0][0], face = colours->rows[0][1];
  const uint32_t arrow = colours->rows[1][0], shadow = colours->rows[1][1];
  Rect button;
  Drop_GetButtonRect(drop, &button);
  const Rect inner{button.x + 2, button.y + 2, button.width - 4, button.height - 4};
  // The border is flat while open and raised while closed, so the button looks pressed for as long
  // as the popup is up.
  Ctl_DrawUniformBorder(view, context, &button, &inner, border, Open(drop) ? CTL_STYLE_SOLID : CTL_STYLE_OUTSET);
  ViewHost_FillRect(view, context, &inner, face);
  // Centres a downward arrow of rows 6, 4 and 2 wide. For a button at (100, 0) sized 10 by 20 the
  // rows start at (102, 9), (103, 10) and (104, 11).
  int32_t x = button.x + (button.width - 6) / 2, y = button.y + (button.height - 6) / 2 + 2;
  for (int32_t width = 6; width > 0; width -= 2, ++x, ++y) {
    const Rect row{x, y, width, 1};
    ViewHost_FillRect(view, context, &row, arrow);
    // Each row's shadow lies one line lower, where the next, narrower arrow row covers its middle.
    // One pixel stays visible at either end, which is why the shadow must be drawn before the next
    // row.
    const Rect under{x, y + 1, width, 1};
    ViewHost_FillRect(view, context, &under, shadow);
  }
}

void Drop_PaintSelectedText(CtlHandle drop, intptr_t context, CtlHandle view) {
  CtlHandle list = List(drop);
  if (Lst_GetCount(list) == 0) return;
  // While open the box follows the cursor, previewing the option being browsed; closed, it shows
  // the actual selection.
  const int32_t index = Open(drop) ? Lst_GetCursorIndex(list) : Lst_GetSelectedIndex(list);
  if (index < 0) return;
  MemHandle text = Lst_GetTextAt(list, index);
  if (text == nullptr) return;
  const intptr_t font = Lst_GetFontAt(list, index);
  Rect content, saved, clip;
  Ctl_GetContentRect(drop, &content);
  ViewHost_GetClipRect(view, context, &saved);
  // Returns before the clip is changed, so there is nothing to restore. Past this point the saved
  // clip has to be put back, as the last line does.
  if (Gfx_RectIntersect(&content, &saved, &clip) == 0) return;
  // The content rectangle excludes the button, so this clip keeps long text from running over it.
  ViewHost_SetClipRect(view, context, &clip);
  const int32_t charset = D(drop)->charset, align = D(drop)->textAlign;
  const intptr_t further[4] = {static_cast<intptr_t>(Ctl_GetPaintColors(drop)->text), charset, 0,
                               Ctl_FontLineHeight(drop, font)};
  const int32_t length = Str_HandleLength(text);
  // The bytes are used between lock and unlock, so the drawing call has to stay inside the pair.
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  Ctl_DrawAlignedText(drop, align, context, view, font, bytes, length, charset, content.x + 2, content.y + 2, further);
  Mem_Unlock(text);
  ViewHost_SetClipRect(view, context, &saved);
}

// The plain box: border ring and fill inside the margins, then the button.
void Drop_PaintPlain(CtlHandle drop, intptr_t context, CtlHandle view) {
  const ControlRecord* r = Hdr(drop);
  Rect box = r->rect;
  Ctl_InsetRect(&box, r->margins);
  Rect inner = box;
  Ctl_InsetRect(&inner, r->borderWidths);
  const ControlPaintColors* colours = Ctl_GetPaintColors(drop);
  uint32_t borders[4];
  std::memcpy(borders, colours->border, sizeof borders);
  const uint32_t background = colours->background;
  int32_t styles[4];
  std::memcpy(styles, Hdr(drop)->borderStyles, sizeof styles);
  ViewHost_DrawBorder(view, context, &box, &inner, borders, styles);
  ViewHost_FillRect(view, context, &inner, background);
  Drop_PaintButton(drop, context, view);
}

// The skinned box: background (only with margins), box and button skins, each when one is found.
void Drop_PaintSkinned(CtlHandle drop, intptr_t context, CtlHandle view, int32_t state) {
  ControlRegistry* registry = Ctl_GetRegistry(drop);
  const ControlClass* cls = registry->classes[CTL_CLASS_DROP_DOWN];
  const ControlRecord* r = Hdr(drop);
  Rect box = r->rect;
  Ctl_InsetRect(&box, r->margins);
  const int32_t h = r->rect.height;
  if (Ctl_HasMargin(drop) != 0) {
    // The background skin knows three states, so 6 falls together with 2 here, while the box skin
    // below gets the full state.
    SkinImage* back = Ctl_FindSkin(registry, cls, state == 1 ? 1 : state != 0 ? 2 : 0, 3, h);
    const Rect rect = r->rect;
    if (back != nullptr) Skin_Paint(view, context, back, &rect);
  }
  SkinImage* frame = Ctl_FindSkin(registry, cls, state, 2, h);
  if (frame != nullptr) Skin_Paint(view, context, frame, &box);
  Rect button;
  Drop_GetButtonRect(drop, &button);
  // The button has its own numbering: 1 disabled, 8 open, 2 focused, 0 otherwise. Open is tested
  // before focus, so an open drop-down with focus gets 8.
  const int32_t buttonState = state == 1 ? 1 : Open(drop) ? 8 : Ctl_HasFocus(drop) != 0 ? 2 : 0;
  SkinImage* skin = Ctl_FindSkin(registry, cls, buttonState, 4, h);
  if (skin != nullptr) Skin_Paint(view, context, skin, &button);
}

void Drop_Paint(CtlHandle drop, intptr_t context, CtlHandle view) {
  const uint32_t mode = Ctl_GetAppearance(drop);
  const int32_t state = Drop_GetState(drop);
  // Must run before the painters, which read the result through Ctl_GetPaintColors. The skinned
  // mode needs it too, for the text colour.
  Ctl_ResolvePaintColors(drop, static_cast<int32_t>(mode), state == 1 ? 1 : state != 0 ? 2 : 0, nullptr,
                         Drop_ComputeColors);
  if (mode == 2)
    Drop_PaintSkinned(drop, context, view, state);
  else
    Drop_PaintPlain(drop, context, view);
  Drop_PaintSelectedText(drop, context, view);
}

// ---- Input ----

// Pointer events of a closed drop-down go to the select itself; an open one's list forwards its own.
int32_t Drop_ForwardEvent(CtlHandle drop, ControlEvent* event) {
  if (Open(drop)) return 0;
  return Lst_ForwardEvent(List(drop), event, -1);
}

// The list handles the key whether or not the popup is open. The box is repainted after a handled
// key because the option it shows may have changed.
int32_t Drop_OnKeyDown(CtlHandle drop, ControlEvent* event) {
  CtlHandle list = List(drop);
  Lst_ForwardKeyEvent(list, event);
  const int32_t handled = Lst_KeyAction(list, static_cast<int32_t>(event->args[0]));
  if (handled != 0) {
    Ctl_Invalidate(drop);
    if (Open(drop)) Ctl_Invalidate(list);
  }
  return handled;
}

int32_t Drop_OnKeyUp(CtlHandle drop, ControlEvent* event) {
  CtlHandle list = List(drop);
  Lst_ForwardKeyEvent(list, event);
  if (!Open(drop)) return 0;
  const int32_t key = static_cast<int32_t>(event->args[0]);
  int32_t handled = 0;
  // While the list is pressed, any key release counts as handled, but just Enter and Escape close
  // the popup. Otherwise the list decides.
  if (Lst_IsPressed(list) != 0) {
    if (key == LIST_KEY_ENTER || key == LIST_KEY_ESCAPE) {
      Ctl_ToggleDropDown(drop, 0);
      Lst_SetPressed(list, 0);
    }
    handled = 1;
  } else {
    handled = Lst_OnKeyRelease(list, key);
  }
  if (handled != 0) Ctl_Invalidate(drop);
  return handled;
}

int32_t Drop_OnPointerDown(CtlHandle drop, ControlEvent* event) {
  // Forwarded before opening, since Drop_ForwardEvent does nothing once the popup is open.
  Drop_ForwardEvent(drop, event);
  if (!Open(drop)) {
    Ctl_ToggleDropDown(drop, 1);
    Ctl_Invalidate(drop);
  }
  return 1;
}

int32_t Drop_OnClick(CtlHandle drop, ControlEvent* event) {
  Drop_ForwardEvent(drop, event);
  CtlHandle list = List(drop);
  // Read before Lst_OnRelease, which may change it. Closing needs an open popup, a pressed list
  // and a handled release, so a click with the list not pressed leaves the popup open.
  const bool pressed = Lst_IsPressed(list) != 0;
  const int32_t handled = Lst_OnRelease(list);
  if (handled != 0 && Open(drop) && pressed) {
    Ctl_ToggleDropDown(drop, 0);
    Lst_SetPressed(list, 0);
  }
  Ctl_Invalidate(drop);
  return 1;
}

// Turning the wheel closes an open popup. On a closed drop-down the event is forwarded and then
// reported as not handled.
int32_t Drop_OnWheel(CtlHandle drop, ControlEvent* event) {
  Drop_ForwardEvent(drop, event);
  if (!Open(drop)) return 0;
  Ctl_ToggleDropDown(drop, 0);
  Lst_SetPressed(List(drop), 0);
  Ctl_Invalidate(drop);
  return 1;
}

int32_t Drop_OnPointerMove(CtlHandle drop, ControlEvent* event) {
  Drop_ForwardEvent(drop, event);
  return 0;
}
int32_t Drop_OnPointerOther(CtlHandle drop, ControlEvent* event) {
  Drop_ForwardEvent(drop, event);
  return 1;
}

int32_t Drop_SetProperty(CtlHandle drop, intptr_t* p) {
  CtlHandle list = List(drop);
  int32_t handled = 1;
  switch (p[0]) {
    case LIST_PROP_SELECTED:
    case LIST_PROP_OPTION_TEXT:
    case LIST_PROP_GROUP_TEXT:
    case LIST_PROP_OPTION_DISABLED:
    case LIST_PROP_GROUP_DISABLED:
      handled = Ctl_SetProperty(list, p);
      break;
    case CTL_PROP_DISABLED:
      // Compared first because Drop_SetDisabled closes the popup even when nothing changes;
      // repeating the same value leaves an open one alone.
      if ((p[1] != 0 ? 1 : 0) != Ctl_IsDisabled(drop)) Drop_SetDisabled(drop, p[1] != 0 ? 1 : 0);
      break;
    case LIST_PROP_COLOURS:
      for (CtlHandle c : {drop, list}) {
        Ctl_SetTextColorOverride(c, static_cast<uint32_t>(p[1]));
        Ctl_SetFillColorOverride(c, static_cast<uint32_t>(p[2]));
      }
      break;
    case LIST_PROP_FONT:
      // Kept in both places: the list uses it for its options, the drop-down for
      // Drop_GetPreferredSize and Drop_GetSettings.
      Lst_SetFont(list, p[1]);
      D(drop)->font = p[1];
      break;
    case CTL_PROP_SIZE:
      Ctl_SetSize(drop, static_cast<int32_t>(p[1]), static_cast<int32_t>(p[2]));
      break;
    case LIST_PROP_ALIGN: {
      intptr_t align[2] = {LIST_PROP_ALIGN, p[1]};
      Ctl_SetProperty(list, align);
      // The list aligns its rows by its own copy, while this one places the text in the box.
      D(drop)->textAlign = static_cast<int32_t>(p[1]);
      break;
    }
    default:
      return 0;
  }
  if (handled == 0) return 0;
  Ctl_Invalidate(drop);
  // A closed list is repainted for a selection change alone; other changes matter to it only while
  // it is open.
  if (Open(drop) || p[0] == LIST_PROP_SELECTED) Ctl_Invalidate(list);
  return 1;
}

int32_t Drop_GetProperty(CtlHandle drop, intptr_t* p) {
  switch (p[0]) {
    case LIST_PROP_SELECTED:
    case LIST_PROP_OPTION_TEXT:
    case LIST_PROP_GROUP_TEXT:
      return Ctl_GetProperty(List(drop), p);
    // The record must have four words: the second brings in a description pointer, or zero to use
    // the stored font, and the third and fourth take the width and height.
    case CTL_PROP_PREFERRED_SIZE: {
      int32_t w = 0, h = 0;
      Drop_GetPreferredSize(drop, reinterpret_cast<const HostControlInfo*>(p[1]), &w, &h);
      p[2] = w;
      p[3] = h;
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

namespace {

// The class's operations: the defaults with key and pointer forwarding, then the drop-down's own.
void Drop_FillOps(ControlClassOps* ops) {
  // The order matters: the default fillers write to the same table, so running them later could
  // replace the handlers set below.
  Ctl_ClearOps(ops);
  Ctl_SetDefaultOps(ops);
  Ctl_SetDefaultKeyOps(ops);
  Ctl_SetDefaultPointerOps(ops);
  ops->create = Drop_Create;
  ops->destroy = Drop_Destroy;
  ops->paint = Drop_Paint;
  ops->setState = Drop_SetShown;
  ops->blur = Drop_OnBlur;
  ops->activate = Drop_OnActivate;
  ops->deactivate = Drop_OnDeactivate;
  ops->setPosition = Drop_SetPosition;
  ops->setSize = Drop_SetSize;
  ops->setDisabled = Drop_SetDisabled;
  ops->focusFlags = Drop_GetFocusFlags;
  ops->applySettings = Drop_ApplySettings;
  ops->getSettings = Drop_GetSettings;
  ops->setProperty = Drop_SetProperty;
  ops->getProperty = Drop_GetProperty;
  ops->onEvent[CTL_EV_KEY_DOWN] = Drop_OnKeyDown;
  ops->onEvent[CTL_EV_KEY_UP] = Drop_OnKeyUp;
  ops->onEvent[CTL_EV_POINTER_MOVE] = Drop_OnPointerMove;
  for (int32_t kind : {CTL_EV_POINTER_MOVE2, CTL_EV_POINTER_UP, CTL_EV_DOUBLE_CLICK, CTL_EV_CONTEXT_MENU})
    ops->onEvent[kind] = Drop_OnPointerOther;
  ops->onEvent[CTL_EV_POINTER_DOWN] = Drop_OnPointerDown;
  ops->onEvent[CTL_EV_WHEEL] = Drop_OnWheel;
  ops->onEvent[CTL_EV_CLICK] = Drop_OnClick;
}

// The class style block's defaults past the shared field words.
void Drop_InitClassBlock(int32_t* s) {
  // Gives the popup no margins or paddings and a solid border 2 wide on all four edges;
  // Drop_Create copies these to the list.
  for (int32_t i = 0; i < 4; ++i) {
    s[DROP_STYLE_LIST_BOX + i] = 0;
    s[DROP_STYLE_LIST_BOX + 4 + i] = 2;
    s[DROP_STYLE_LIST_BOX + 8 + i] = 0;
    s[DROP_STYLE_LIST_BOX + 12 + i] = CTL_STYLE_SOLID;
    s[DROP_STYLE_LIST_BORDER_COLOURS + i] = static_cast<int32_t>(0xFFAAAAAAu);
  }
  // Shared by the content area, the button rectangle and the preferred width, so they change
  // together. At 10, the button's inside is 6 wide once its border of 2 a side is taken off, just
  // enough for the arrow.
  s[DROP_STYLE_BUTTON_WIDTH] = 10;
  s[DROP_STYLE_FILL_DISABLED] = static_cast<int32_t>(0xFFF9F9FBu);
  s[DROP_STYLE_FILL_FOCUSED] = static_cast<int32_t>(0xFF3C3CFFu);
  s[DROP_STYLE_TEXT_DISABLED] = static_cast<int32_t>(0xFF7F7F7Fu);
  s[DROP_STYLE_TEXT_FOCUSED] = static_cast<int32_t>(0xFFFFFFFDu);
  s[DROP_STYLE_SCHEME] = 0;
  s[DROP_STYLE_SCHEME + 1] = 0;
  Lst_InitColorScheme(s + DROP_STYLE_SCHEME);
  s[DROP_STYLE_ROW_TEXT] = static_cast<int32_t>(0xFF000000u);
  s[DROP_STYLE_ROW_FILL] = static_cast<int32_t>(0xFFFFFFFFu);
}

}  // namespace

// Returns 0 when the registry refuses the class. The style words are filled in afterwards, as the
// block belongs to the class that registration returns, and must be ready before Drop_Create reads
// them.
int32_t Drop_RegisterClass(ControlRegistry* registry) {
  ControlClassOps ops;
  Drop_FillOps(&ops);
  ControlClass* cls = Ctl_RegisterNewClass(registry, sizeof(DropDownData), 5, 1, &ops);
  if (cls == nullptr) return 0;
  int32_t* s = cls->style;
  Ctl_SetFieldStyle(s, 0xFFFFFFFFu, 0);
  Drop_InitClassBlock(s);
  return 1;
}
