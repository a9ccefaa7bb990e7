// The list box's model: items, selection, cursor, scrolling, sizes and edits (list_box.h).
#include "paint/controls/list_box.h"

#include <cstring>

#include "foundation/charsets/cs_scan.h"
#include "foundation/text/str_handle.h"
#include "paint/controls/control_manager.h"
#include "paint/controls/host_calls.h"

namespace {

// Keeps a list box's rows in a linked item list and derives from it which options can be chosen,
// where the cursor stands, which line is on top and how large the rows are. Adding finds the
// position, builds, links and measures the item, then settles selection, cursor and scroll bar;
// removing frees the item's parts, unlinks it and then repairs cursor, view and size maxima.
// Positions come as item indexes, as option ranks that leave out group labels and as text lines,
// converted by walking the list. A single list tracks its choice in selectedItem as well as in the
// item flag, a multiple one by flags alone.
ListBoxData* D(CtlHandle list) { return static_cast<ListBoxData*>(Ctl_GetData(list)); }
HandleList* Items(CtlHandle list) { return &D(list)->items; }
// Turns a node into its item, and node 0 into null. Code here looks the item up again after calls
// that allocate or measure instead of keeping the pointer across them.
ListItem* It(CtlHandle list, ArenaHandle node) {
  return node != 0 ? static_cast<ListItem*>(Arena_PoolPayload(Items(list), node)) : nullptr;
}

// Keeps the control's block (and so the item list inside it) in place while a call allocates.
struct Pin {
  explicit Pin(CtlHandle c) : control(c) { Mem_Lock(control); }
  ~Pin() { Mem_Unlock(control); }
  // Copying is forbidden because a copy would unlock the control a second time for a single lock.
  Pin(const Pin&) = delete;
  Pin& operator=(const Pin&) = delete;
  CtlHandle control;
};

ControlRegistry* Registry(CtlHandle list) { return Ctl_GetRegistry(list); }
// Without a registry each setting reads as 0, which means that no rows are skipped and no text is
// wrapped.
intptr_t Setting(CtlHandle list, int32_t which) {
  ControlRegistry* r = Registry(list);
  return r != nullptr ? r->settings[which] : 0;
}
// Builds the set of item flags that the cursor may not land on. Both settings are read on each
// call, so a change takes effect with the next search; with both off the mask is 0 and each row
// can be reached.
uint32_t SkipMask(CtlHandle list) {
  uint32_t mask = 0;
  if (Setting(list, CTL_SET_LIST_SKIP_GROUPS) != 0) mask |= LIST_ITEM_GROUP;
  if (Setting(list, CTL_SET_LIST_SKIP_DISABLED) != 0) mask |= LIST_ITEM_DISABLED;
  return mask;
}
int32_t MaxLines(CtlHandle list) { return static_cast<int32_t>(Setting(list, CTL_SET_LIST_MAX_LINES)); }
// A limit of 0 or 1 line means no wrapping; then each row counts as one line and the line walks
// can be skipped.
bool Wraps(CtlHandle list) { return MaxLines(list) >= 2; }

// The view text is measured through: the list's parent, else its root's top view.
CtlHandle MeasureView(CtlHandle list) {
  CtlHandle parent = Ctl_GetParent(list);
  return parent != nullptr ? parent : View_GetTopView(Ctl_GetRoot(list));
}

int32_t ContentHeight(CtlHandle list) {
  Rect content;
  Ctl_GetContentRect(list, &content);
  return content.height;
}

// The row is the font's line height plus 4. metrics[4] is taken as the line height unless it is
// -1, when the first two metrics are added instead: 12 and 4 with -1 give 16 + 4 = 20, while a
// metrics[4] of 18 gives 22. Without a font only the 4 remain.
int32_t RowHeightOf(CtlHandle list, intptr_t font) {
  if (font == 0) return 4;
  int32_t metrics[5];
  Ctl_GetFontMetrics(MeasureView(list), font, metrics);
  const int32_t line = metrics[4] != -1 ? metrics[4] : metrics[0] + metrics[1];
  return line + 4;
}

// Releases the handles an item owns, but not the item itself, so it serves both linked nodes and
// an item that never got into the list. Clearing the fields keeps a second call from freeing the
// same handles again.
void FreeItemParts(ListItem* item) {
  if (item->text != nullptr) Mem_FreeHandle(item->text);
  if (item->lineTable != nullptr) Mem_FreeHandle(item->lineTable);
  item->text = nullptr;
  item->lineTable = nullptr;
  item->lineCount = item->lineCapacity = 0;
}

// Resets an item's lines to one line over its whole text (after its text changed, so that no line
// describes bytes beyond it).
void ResetLines(CtlHandle list, ArenaHandle node) {
  ListItem* item = It(list, node);
  if (item == nullptr || item->lineTable == nullptr) return;
  ListLine* lines = static_cast<ListLine*>(Mem_Lock(item->lineTable));
  // The table has room for at least one line whenever it exists, as it is created with a whole
  // chunk, so entry 0 can be written without growing it.
  lines[0] = ListLine{0, item->text != nullptr ? static_cast<uint32_t>(Str_HandleLength(item->text)) : 0u};
  Mem_Unlock(item->lineTable);
  item->lineCount = 1;
}

// Tells the registry's hook that the control changed. Without a registry or an installed hook
// nothing happens, so callers need not check.
void NotifyChanged(CtlHandle list) {
  ControlRegistry* r = Registry(list);
  if (r == nullptr || r->hooks.controlChanged == nullptr) return;
  r->hooks.controlChanged(0, Ctl_GetHostWindow(list), list, r->hookContexts[CTL_HOOK_CONTROL_CHANGED]);
}

}  // namespace

// ---- Item queries ----

ArenaHandle Lst_GetItemAt(CtlHandle list, int32_t index) {
  if (index < 0 || Items(list)->count == 0) return 0;
  if (index >= Items(list)->count) return 0;
  return List_GetAt(Items(list), index);
}
// The list is a ring in which the last node's successor is the head. Coming back to the head is
// therefore turned into 0, which is what ends the forward walks in this file.
ArenaHandle Lst_NextItem(CtlHandle list, ArenaHandle node) {
  if (node == 0) return 0;
  const ArenaHandle next = List_Next(Items(list), node);
  return next == Items(list)->head ? 0 : next;
}
namespace {
// The head has to be caught before stepping back; going on from it in the ring would lead to the
// last item and the backward walks would not end.
ArenaHandle PrevItem(CtlHandle list, ArenaHandle node) {
  if (node == 0 || node == Items(list)->head) return 0;
  return List_Prev(Items(list), node);
}
ArenaHandle LastItem(CtlHandle list) { return Items(list)->count > 0 ? List_GetLast(Items(list)) : 0; }
}  // namespace

// Counts from the head, so the cost grows with the list. Node 0 or a node that is not linked here
// gives -1.
int32_t Lst_GetItemIndex(CtlHandle list, ArenaHandle node) {
  int32_t i = 0;
  for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n), ++i)
    if (n == node) return i;
  return -1;
}
intptr_t Lst_GetOptionId(CtlHandle list, ArenaHandle node) { return node != 0 ? It(list, node)->optionId : 0; }
uint32_t Lst_GetItemFlags(CtlHandle list, ArenaHandle node) { return node != 0 ? It(list, node)->flags : 0; }
uint32_t Lst_GetFlagsAt(CtlHandle list, int32_t index) { return Lst_GetItemFlags(list, Lst_GetItemAt(list, index)); }
// Adds bits and leaves the others as they are; it does not update selectedItem. Selection in a
// single list therefore has to go through Lst_SelectSingle, or flag and field drift apart.
void Lst_SetItemFlags(CtlHandle list, ArenaHandle node, uint32_t bits) {
  if (node != 0) It(list, node)->flags |= bits;
}
void Lst_ClearItemFlags(CtlHandle list, ArenaHandle node, uint32_t bits) {
  if (node != 0) It(list, node)->flags &= ~bits;
}
MemHandle Lst_GetTextAt(CtlHandle list, int32_t index) {
  const ArenaHandle node = Lst_GetItemAt(list, index);
  return node != 0 ? It(list, node)->text : nullptr;
}
intptr_t Lst_GetFontAt(CtlHandle list, int32_t index) {
  const ArenaHandle node = Lst_GetItemAt(list, index);
  return node != 0 ? It(list, node)->font : 0;
}
int32_t Lst_GetRowHeight(CtlHandle list, ArenaHandle node) { return node != 0 ? It(list, node)->rowHeight : 0; }
int32_t Lst_GetLineCount(CtlHandle list, ArenaHandle node) { return node != 0 ? It(list, node)->lineCount : 0; }
// Line count times row height, so an item that lost its line table counts as 0 high until it is
// wrapped again.
int32_t Lst_GetItemHeight(CtlHandle list, ArenaHandle node) {
  return node != 0 ? It(list, node)->lineCount * It(list, node)->rowHeight : 0;
}
// Sums the lines above the node, which is also the line number of the node's first line. Node 0 or
// an unknown node runs through to the end and gives the total.
int32_t Lst_GetLinesBefore(CtlHandle list, ArenaHandle node) {
  int32_t lines = 0;
  for (ArenaHandle n = Items(list)->head; n != 0 && n != node; n = Lst_NextItem(list, n)) lines += It(list, n)->lineCount;
  return lines;
}
int32_t Lst_GetIndexAtLine(CtlHandle list, int32_t line) {
  int32_t running = 0, i = 0;
  for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n), ++i) {
    running += It(list, n)->lineCount;
    if (running > line) return i;
  }
  return D(list)->itemCount;
}
int32_t Lst_GetLineAtOffset(CtlHandle list, ArenaHandle node, int32_t startLine, int32_t y) {
  const ListItem* item = It(list, node);
  if (item == nullptr) return -1;
  int32_t band = 0;
  for (int32_t k = startLine; k < item->lineCount; ++k) {
    band += item->rowHeight;
    if (band > y) return k;
  }
  return -1;
}
int32_t Lst_GetTotalLines(CtlHandle list) {
  // Without wrapping the item count is the answer and the walk is saved.
  if (!Wraps(list)) return D(list)->itemCount;
  int32_t lines = 0;
  for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n)) lines += It(list, n)->lineCount;
  return lines;
}
void Lst_GetTextInsets(CtlHandle, int32_t out[4]) { out[0] = out[1] = out[2] = out[3] = 2; }

// Accepts null and controls of other classes, answering 0, so it can be asked about whichever
// control is at hand. Lst_IsMultiple and Lst_IsPressed make no such test and need a real list box.
int32_t Lst_IsActive(CtlHandle list) {
  return list != nullptr && Ctl_GetClassIndex(list) == CTL_CLASS_LIST_BOX && (D(list)->flags & LISTBOX_ACTIVE) != 0 ? 1
                                                                                                                  : 0;
}
int32_t Lst_IsMultiple(CtlHandle list) { return (D(list)->flags & LISTBOX_MULTIPLE) != 0 ? 1 : 0; }
int32_t Lst_IsPopup(CtlHandle list) {
  return list != nullptr && Ctl_GetClassIndex(list) == CTL_CLASS_LIST_BOX && (D(list)->flags & LISTBOX_POPUP) != 0 ? 1
                                                                                                                 : 0;
}
void Lst_SetPopup(CtlHandle list, int32_t on) {
  if (on != 0)
    D(list)->flags |= LISTBOX_POPUP;
  else
    D(list)->flags &= ~LISTBOX_POPUP;
}
int32_t Lst_IsPressed(CtlHandle list) { return (D(list)->flags & LISTBOX_PRESSED) != 0 ? 1 : 0; }
void Lst_SetPressed(CtlHandle list, int32_t on) {
  if (list == nullptr || Ctl_GetClassIndex(list) != CTL_CLASS_LIST_BOX) return;
  if (on != 0)
    D(list)->flags |= LISTBOX_PRESSED;
  else
    D(list)->flags &= ~LISTBOX_PRESSED;
}
// Stores the pointer only. The owner is the control whose input target Lst_NotifySelection falls
// back on when the list has none of its own.
void Lst_SetOwner(CtlHandle list, CtlHandle owner) { D(list)->owner = owner; }
CtlHandle Lst_GetOwner(CtlHandle list) {
  return list != nullptr && Ctl_GetClassIndex(list) == CTL_CLASS_LIST_BOX ? D(list)->owner : nullptr;
}
void Lst_SetVisibleRows(CtlHandle list, int32_t rows) { D(list)->visibleRows = rows; }
int32_t Lst_GetCount(CtlHandle list) { return D(list)->itemCount; }
int32_t Lst_GetTallestRow(CtlHandle list) { return D(list)->tallestItem; }
int32_t Lst_GetCursorIndex(CtlHandle list) { return D(list)->cursorIndex; }
CtlHandle Lst_GetScrollBar(CtlHandle list) { return D(list)->scrollBar; }
void Lst_SetColorScheme(CtlHandle list, const int32_t* scheme) { D(list)->colorScheme = scheme; }
int32_t Lst_GetDataSize() { return static_cast<int32_t>(sizeof(ListBoxData)); }

// Fills words 2 to 15 and leaves words 0 and 1 to the caller, so the array must have at least 16
// words.
void Lst_InitColorScheme(int32_t* scheme) {
  static const uint32_t kWords[14] = {0xFFFFFFFFu, 0xFF9DADFFu, 0xFF3C3CFFu, 0xFF213183u, 0xFF3C3CFFu,
                                      0xFF9DADFFu, 0xFF213183u, 0xFF7F7F7Fu, 0xFF000000u, 0xFFFFFFFFu,
                                      0xFFFFFFFFu, 0xFF7F7F7Fu, 0xFF7F7F7Fu, 0xFF7F7F7Fu};
  for (int32_t i = 0; i < 14; ++i) scheme[2 + i] = static_cast<int32_t>(kWords[i]);
}

// ---- Searches ----

int32_t Lst_FindNextSelectable(CtlHandle list, ArenaHandle node, int32_t* steps, ArenaHandle* found) {
  // The start node itself is not tested, only those after it. The step count includes the skipped
  // rows, so the caller can add it to its index: from index 3 with index 4 skipped, the answer for
  // index 5 is 2 steps. When nothing is found the outputs stay untouched, unlike in the searches
  // by rank, key or selection.
  if (node == 0) return 0;
  const uint32_t mask = SkipMask(list);
  int32_t n = 0;
  for (ArenaHandle at = Lst_NextItem(list, node); at != 0; at = Lst_NextItem(list, at)) {
    ++n;
    if ((It(list, at)->flags & mask) == 0) {
      if (steps != nullptr) *steps = n;
      if (found != nullptr) *found = at;
      return 1;
    }
  }
  return 0;
}
// Mirror of Lst_FindNextSelectable; the step count is positive here too, and the caller has to
// subtract it.
int32_t Lst_FindPrevSelectable(CtlHandle list, ArenaHandle node, int32_t* steps, ArenaHandle* found) {
  if (node == 0) return 0;
  const uint32_t mask = SkipMask(list);
  int32_t n = 0;
  for (ArenaHandle at = PrevItem(list, node); at != 0; at = PrevItem(list, at)) {
    ++n;
    if ((It(list, at)->flags & mask) == 0) {
      if (steps != nullptr) *steps = n;
      if (found != nullptr) *found = at;
      return 1;
    }
  }
  return 0;
}

// Ranks number the options alone, leaving out group labels. In label, A, B, label, C the rank 2 is
// C at index 4. The outputs are preset to -1 and 0, so they are defined on failure as well.
int32_t Lst_FindOptionByRank(CtlHandle list, int32_t rank, int32_t* index, ArenaHandle* node) {
  if (index != nullptr) *index = -1;
  if (node != nullptr) *node = 0;
  if (rank < 0) return 0;
  int32_t i = 0, r = 0;
  for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n), ++i) {
    if ((It(list, n)->flags & LIST_ITEM_GROUP) != 0) continue;
    if (r++ == rank) {
      if (index != nullptr) *index = i;
      if (node != nullptr) *node = n;
      return 1;
    }
  }
  return 0;
}

// Inverse of Lst_FindOptionByRank: in label, A, B, label, C the index 4 passes three options and
// two labels, and C gets rank 2. The index of a label has no rank and answers 0.
int32_t Lst_GetOptionRank(CtlHandle list, int32_t index, int32_t* rank, ArenaHandle* node) {
  if (rank != nullptr) *rank = -1;
  if (node != nullptr) *node = 0;
  int32_t i = 0, r = 0;
  for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n), ++i) {
    const bool label = (It(list, n)->flags & LIST_ITEM_GROUP) != 0;
    if (i == index) {
      if (label) return 0;
      if (rank != nullptr) *rank = r;
      if (node != nullptr) *node = n;
      return 1;
    }
    if (!label) ++r;
  }
  return 0;
}

int32_t Lst_FindGroupByKey(CtlHandle list, ArenaHandle key, int32_t* index, ArenaHandle* node) {
  if (index != nullptr) *index = -1;
  if (node != nullptr) *node = 0;
  // Key 0 stands for no group, so it must not match items whose own key is 0.
  if (key == 0) return 0;
  int32_t i = 0;
  for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n), ++i) {
    if (It(list, n)->groupKey == key) {
      if (index != nullptr) *index = i;
      if (node != nullptr) *node = n;
      return 1;
    }
  }
  return 0;
}

int32_t Lst_FindFirstSelected(CtlHandle list, int32_t* index, ArenaHandle* node) {
  if (index != nullptr) *index = -1;
  if (node != nullptr) *node = 0;
  int32_t i = 0;
  for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n), ++i) {
    if ((It(list, n)->flags & LIST_ITEM_SELECTED) != 0) {
      if (index != nullptr) *index = i;
      if (node != nullptr) *node = n;
      return 1;
    }
  }
  return 0;
}

// A multiple list has no single selected node, so the first flagged item is searched. A single
// list trusts selectedItem and turns it into an index. Both give -1 when nothing is selected.
int32_t Lst_GetSelectedIndex(CtlHandle list) {
  if (Lst_IsMultiple(list) != 0) {
    int32_t index = -1;
    Lst_FindFirstSelected(list, &index, nullptr);
    return index;
  }
  const ArenaHandle selected = D(list)->selectedItem;
  return selected != 0 ? Lst_GetItemIndex(list, selected) : -1;
}

namespace {
// Labels carry an option id too, so this finds them as well as options; Lst_RemoveGroup relies on
// that. The first match wins.
ArenaHandle FindByOptionId(CtlHandle list, intptr_t id, int32_t* index) {
  int32_t i = 0;
  for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n), ++i) {
    if (It(list, n)->optionId == id) {
      if (index != nullptr) *index = i;
      return n;
    }
  }
  if (index != nullptr) *index = -1;
  return 0;
}
ArenaHandle DescriptionGroup(const HostControlInfo* d) { return static_cast<ArenaHandle>(d->words[HCI_GROUP_HOST_ID]); }
}  // namespace

// Settles the kind flag and the index of a new item. Appending is the default, and it stays when
// the list is empty, no position is given or the named neighbour cannot be found. A group to
// insert before takes precedence over an option to insert before.
void Lst_FindInsertPosition(CtlHandle list, const HostControlInfo* description, const OptionInsertPos* position,
                            int32_t isGroup, uint32_t* kindFlag, int32_t* index) {
  *kindFlag = isGroup != 0                         ? LIST_ITEM_GROUP
              : DescriptionGroup(description) != 0 ? LIST_ITEM_IN_GROUP
                                                   : LIST_ITEM_OPTION;
  *index = D(list)->itemCount;
  if (D(list)->itemCount == 0 || position == nullptr) return;
  int32_t at = -1;
  if (position->beforeGroup != 0)
    Lst_FindGroupByKey(list, position->groupKey, &at, nullptr);
  else if (position->beforeOption != 0)
    FindByOptionId(list, position->optionId, &at);
  if (at >= 0) *index = at;
}

// ---- Selection ----

int32_t Lst_SelectSingle(CtlHandle list, ArenaHandle node, int32_t on, int32_t notify) {
  if (on != 0) {
    const ArenaHandle previous = D(list)->selectedItem;
    // The old choice is cleared before the new one is marked. In the other order, choosing the
    // item that is already selected would leave it without its flag.
    if (previous != 0) Lst_ClearItemFlags(list, previous, LIST_ITEM_SELECTED);
    Lst_SetItemFlags(list, node, LIST_ITEM_SELECTED);
    D(list)->selectedItem = node;
    if (notify != 0) Lst_NotifySelection(list, node);
  } else {
    Lst_ClearItemFlags(list, node, LIST_ITEM_SELECTED);
    // Deselecting an item that is not the current choice leaves the current choice alone.
    if (D(list)->selectedItem == node) D(list)->selectedItem = 0;
  }
  return on;
}

// Sends a single list to Lst_SelectSingle, which drops the previous choice; a multiple list just
// changes this item's flag. With notify set, a multiple list reports deselecting too, whereas a
// single one reports only a new choice. Node 0 changes nothing.
int32_t Lst_SetItemSelected(CtlHandle list, ArenaHandle node, int32_t on, int32_t notify) {
  if (node == 0) return on;
  if (Lst_IsMultiple(list) == 0) return Lst_SelectSingle(list, node, on, notify);
  if (on != 0)
    Lst_SetItemFlags(list, node, LIST_ITEM_SELECTED);
  else
    Lst_ClearItemFlags(list, node, LIST_ITEM_SELECTED);
  if (notify != 0) Lst_NotifySelection(list, node);
  return on;
}

// An index outside the list yields node 0 and so changes nothing, though the requested state is
// still returned.
int32_t Lst_SelectAt(CtlHandle list, int32_t index, int32_t on, int32_t notify) {
  return Lst_SetItemSelected(list, Lst_GetItemAt(list, index), on, notify);
}

// Reports the option by its rank, not by its item index, since labels are rows in the list but are
// not counted as options. Labels themselves are not reported.
void Lst_NotifySelection(CtlHandle list, ArenaHandle node) {
  if (node == 0 || (Lst_GetItemFlags(list, node) & LIST_ITEM_GROUP) != 0) return;
  int32_t rank = -1;
  if (Lst_GetOptionRank(list, Lst_GetItemIndex(list, node), &rank, nullptr) == 0) return;
  // A popup list reports through its drop-down, whose target the select's input reaches.
  CtlHandle owner = D(list)->owner;
  InputTarget target{};
  Ctl_GetInputTarget(list, &target);
  if (target.kind == 0 && target.target == 0 && owner != nullptr) Ctl_GetInputTarget(owner, &target);
  // The rank goes in last because fetching the owner's target may have replaced the whole record.
  Gfx_TargetSetIndex(&target, rank);
  CTL_BROWSER_CALL(postTargetChange, &target);
}

// ---- Cursor and scrolling ----

void Lst_ResetCursor(CtlHandle list) {
  // Index and node describe the same cursor and are reset as a pair; the first visible item goes
  // back to the head with them.
  D(list)->cursorIndex = -1;
  D(list)->cursorItem = 0;
  Lst_SetFirstVisible(list, 0);
}

// Keeps the first visible index and its node in step. An index outside the list stores node 0.
// firstLine is not touched, so callers that change the top line set it separately or use
// FirstVisibleAtLine.
void Lst_SetFirstVisible(CtlHandle list, int32_t index) {
  D(list)->firstIndex = index;
  D(list)->firstItem = Lst_GetItemAt(list, index);
}

namespace {
// The first visible item after a new first line.
void FirstVisibleAtLine(CtlHandle list, int32_t line) {
  D(list)->firstLine = line;
  Lst_SetFirstVisible(list, Lst_GetIndexAtLine(list, line));
}
}  // namespace

int32_t Lst_GetBottomLine(CtlHandle list, ArenaHandle node) {
  const int32_t H = ContentHeight(list);
  if (node == 0) return 0;
  // An item taller than the view cannot fit, so its first line goes on top and its beginning is
  // seen.
  if (Lst_GetItemHeight(list, node) > H) return Lst_GetLinesBefore(list, node);
  int32_t sum = 0;
  for (ArenaHandle n = node; n != 0; n = PrevItem(list, n)) {
    sum += Lst_GetItemHeight(list, n);
    if (sum >= H) {
      const int32_t within = Lst_GetLineAtOffset(list, n, 0, sum - H);
      return Lst_GetLinesBefore(list, n) + (within > 0 ? within : 0);
    }
  }
  return 0;
}

// Counts the whole lines that fit from firstLine down. The answer is at least 1, even for an empty
// list or a view lower than one row.
int32_t Lst_GetVisibleLineCount(CtlHandle list) {
  const int32_t H = ContentHeight(list);
  const ListBoxData* d = D(list);
  int32_t count = 0, height = 0, row = 0;
  int32_t line = Lst_GetLinesBefore(list, d->firstItem);
  for (ArenaHandle n = d->firstItem; n != 0; n = Lst_NextItem(list, n)) {
    const ListItem* item = It(list, n);
    row = item->rowHeight;
    for (int32_t k = 0; k < item->lineCount; ++k, ++line) {
      // The first visible item may be partly scrolled off; its lines above firstLine take no room.
      if (line < D(list)->firstLine) continue;
      if (height + item->rowHeight > H) return count > 0 ? count : 1;
      height += item->rowHeight;
      ++count;
    }
  }
  // Room left below the last item counts in rows of its height, so that a list whose lines all
  // fit shows more lines than it has.
  if (row > 0)
    while (height + row <= H) {
      height += row;
      ++count;
    }
  return count > 0 ? count : 1;
}

// Scrolls only as far as needed to show the item. Node and index must name the same item, because
// the heights are summed by index and the position is taken from the node.
void Lst_ScrollToItem(CtlHandle list, ArenaHandle node, int32_t index) {
  if (node == 0) return;
  const int32_t H = ContentHeight(list);
  const int32_t first = Lst_GetLinesBefore(list, node);
  if (first >= D(list)->firstLine) {
    int32_t sum = 0;
    for (int32_t i = D(list)->firstIndex < 0 ? 0 : D(list)->firstIndex; i <= index; ++i)
      sum += Lst_GetItemHeight(list, Lst_GetItemAt(list, i));
    // From the first visible item through this one everything fits, so the view stays where it is.
    if (sum <= H) return;
    FirstVisibleAtLine(list, Lst_GetBottomLine(list, node));
    return;
  }
  // The item lies above the view, so it becomes the top one.
  D(list)->firstLine = first;
  Lst_SetFirstVisible(list, index);
  int32_t rest = 0;
  for (ArenaHandle n = node; n != 0; n = Lst_NextItem(list, n)) rest += Lst_GetItemHeight(list, n);
  // If the items from here to the end do not fill the view, the top is moved so that the last item
  // sits at the bottom and no space is wasted below it.
  if (rest < H) FirstVisibleAtLine(list, Lst_GetBottomLine(list, LastItem(list)));
}

// Moves the cursor to an index, or on from it in the given direction (1 forward, 0 back) when that
// row is skipped, and returns the cursor's index afterwards. A negative index resets the cursor.
// An index past the end, another direction, or the present index without force moves nothing.
int32_t Lst_MoveCursor(CtlHandle list, int32_t index, int32_t force, int32_t wrapToEnd, int32_t direction,
                       int32_t scroll) {
  ListBoxData* d = D(list);
  if (index < d->itemCount && (direction == 0 || direction == 1) && (force != 0 || index != d->cursorIndex)) {
    if (d->firstIndex < 0) Lst_SetFirstVisible(list, 0);
    if (D(list)->firstLine < 0) D(list)->firstLine = 0;
    if (index < 0) {
      Lst_ResetCursor(list);
    } else {
      ArenaHandle node = Lst_GetItemAt(list, index);
      int32_t target = index;
      bool found = true;
      if ((It(list, node)->flags & SkipMask(list)) != 0) {
        int32_t steps = 0;
        ArenaHandle next = 0;
        const int32_t ok = direction == 1 ? Lst_FindNextSelectable(list, node, &steps, &next)
                                          : Lst_FindPrevSelectable(list, node, &steps, &next);
        if (ok != 0) {
          node = next;
          // The steps include the skipped rows: with rows 3 and 4 disabled and skipped, a move to
          // 3 in direction 1 finds 2 steps and lands on 5.
          target = direction == 1 ? index + steps : index - steps;
        } else {
          found = false;
          // There is no row to land on in this direction, so the cursor stays. The view can still
          // travel to its end or start, which brings skipped rows there into sight.
          if (wrapToEnd != 0 && scroll != 0) {
            if (direction == 1) {
              FirstVisibleAtLine(list, Lst_GetBottomLine(list, LastItem(list)));
            } else {
              D(list)->firstLine = 0;
              Lst_SetFirstVisible(list, 0);
            }
          }
        }
      }
      if (found) {
        D(list)->cursorIndex = target;
        D(list)->cursorItem = node;
        if (scroll != 0) Lst_ScrollToItem(list, node, target);
      }
    }
  }
  // An active list reports even when the cursor did not move, as long as it stands on an item.
  if ((D(list)->flags & LISTBOX_ACTIVE) != 0 && D(list)->cursorIndex >= 0) NotifyChanged(list);
  return D(list)->cursorIndex;
}

int32_t Lst_MoveCursorTo(CtlHandle list, int32_t index, int32_t direction) {
  return Lst_MoveCursor(list, index, 0, 0, direction, 1);
}

// ---- Sizes and text ----

int32_t Lst_MeasureItemWidth(CtlHandle list, ArenaHandle node) {
  const ListItem* item = It(list, node);
  if (item == nullptr) return 0;
  int32_t width = 0;
  if (item->text != nullptr && item->font != 0) {
    const intptr_t font = item->font;
    MemHandle text = item->text;
    const int32_t length = Str_HandleLength(text);
    const char* bytes = static_cast<const char*>(Mem_Lock(text));
    width = Ctl_MeasureText(MeasureView(list), font, bytes, length, D(list)->charset);
    Mem_Unlock(text);
  }
  const uint32_t flags = It(list, node)->flags;
  if ((flags & LIST_ITEM_GROUP) != 0) return width + 5;
  if ((flags & LIST_ITEM_IN_GROUP) != 0) return width + 14;
  return width + 4;
}

void Lst_UpdateWidest(CtlHandle list) {
  int32_t widest = 0;
  for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n))
    if (It(list, n)->width > widest) widest = It(list, n)->width;
  // An empty list takes a fixed width, so that its preferred size does not collapse to the bar and
  // insets.
  D(list)->widestItem = Items(list)->count > 0 ? widest : LIST_EMPTY_WIDEST;
}
// Takes whole item heights, so an item wrapped to three rows counts three times its row height.
void Lst_UpdateTallest(CtlHandle list) {
  int32_t tallest = 0;
  for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n))
    if (Lst_GetItemHeight(list, n) > tallest) tallest = Lst_GetItemHeight(list, n);
  D(list)->tallestItem = Items(list)->count > 0 ? tallest : LIST_EMPTY_TALLEST;
}

// Replaces the font of each item, including those that came with a font of their own, and measures
// again. Line tables stay as they are, so a wrapping list needs Lst_WrapAll afterwards for its
// breaks to match the new font.
void Lst_SetFont(CtlHandle list, intptr_t font) {
  Pin pin(list);
  D(list)->font = font;
  for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n)) {
    // The font has to be stored before measuring, because Lst_MeasureItemWidth reads it from the
    // item.
    It(list, n)->font = font;
    const int32_t width = Lst_MeasureItemWidth(list, n);
    const int32_t row = RowHeightOf(list, font);
    It(list, n)->width = width;
    It(list, n)->rowHeight = row;
  }
  Lst_UpdateWidest(list);
  Lst_UpdateTallest(list);
}

// Replaces an item's text; null bytes make it empty. The new handle is made before the old one is
// freed, so when memory runs out the item keeps its text and the answer is 0. The new text gets a
// single line and is not wrapped here.
int32_t Lst_SetTextAt(CtlHandle list, int32_t index, const char* bytes, int32_t length) {
  Pin pin(list);
  const ArenaHandle node = Lst_GetItemAt(list, index);
  if (node == 0) return 0;
  MemHandle text = Str_NewHandle(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0, 0);
  if (text == nullptr) return 0;
  ListItem* item = It(list, node);
  if (item->text != nullptr) Mem_FreeHandle(item->text);
  item->text = text;
  ResetLines(list, node);
  const int32_t width = Lst_MeasureItemWidth(list, node);
  It(list, node)->width = width;
  Lst_UpdateWidest(list);
  Lst_UpdateTallest(list);
  return 1;
}

namespace {
// The sign of the character length is dropped and 0 becomes 1, so the loop in Lst_WrapItem moves
// forward on each pass whatever the bytes are.
int32_t CharStep(const char* bytes, int32_t length, int32_t charset) {
  const int32_t n = Cs_CharLength(reinterpret_cast<const uint8_t*>(bytes), length, charset);
  const int32_t step = n < 0 ? -n : n;
  return step > 0 ? step : 1;
}
}  // namespace

namespace {
// One chunk more in an item's line table (a new table for an item that lost its own); on failure
// the item is left without lines: no table, no lines, no chunks.
int32_t GrowLines(CtlHandle list, ArenaHandle node) {
  ListItem* item = It(list, node);
  // lineCapacity counts chunks, not lines, so the new size is for one chunk more than the item
  // has.
  const int32_t bytes = static_cast<int32_t>(sizeof(ListLine)) * LIST_LINES_PER_CHUNK * (item->lineCapacity + 1);
  if (item->lineTable == nullptr) {
    MemHandle table = Mem_NewHandle(bytes);
    // The allocation may have moved things, so the item is looked up again before it is written.
    item = It(list, node);
    item->lineTable = table;
    item->lineCapacity = table != nullptr ? 1 : 0;
    if (table == nullptr) item->lineCount = 0;
    return table != nullptr ? 1 : 0;
  }
  if (Mem_ResizeHandle(item->lineTable, bytes) == 0) {
    item = It(list, node);
    Mem_FreeHandle(item->lineTable);
    item->lineTable = nullptr;
    item->lineCount = item->lineCapacity = 0;
    return 0;
  }
  It(list, node)->lineCapacity += 1;
  return 1;
}
}  // namespace

// Splits the item's text into lines that fit the width, breaking between characters and not at
// words. With one-byte characters 8 wide, room for 32 and a text of 10, the lines start at 0, 4
// and 8 with lengths 4, 4 and 2. Text beyond the line limit belongs to no line. It returns 0 only
// when memory ran out.
int32_t Lst_WrapItem(CtlHandle list, ArenaHandle node, int32_t width) {
  if (!Wraps(list) || node == 0) return 1;
  Pin pin(list);
  if (It(list, node)->text == nullptr) return 1;
  const int32_t maxLines = MaxLines(list);
  const int32_t available = width - ((It(list, node)->flags & LIST_ITEM_IN_GROUP) != 0 ? 10 : 0);
  MemHandle textHandle = It(list, node)->text;
  const intptr_t font = It(list, node)->font;
  const int32_t length = Str_HandleLength(textHandle);
  const int32_t charset = D(list)->charset;
  CtlHandle view = MeasureView(list);
  const char* text = static_cast<const char*>(Mem_Lock(textHandle));
  int32_t at = 0, line = 0;
  bool stopped = length == 0;
  while (!stopped && at < length && line < maxLines) {
    int32_t end = at;
    while (end < length) {
      const int32_t step = CharStep(text + end, length - end, charset);
      // A multibyte character cut off at the end of the text must not lead past its last byte.
      const int32_t next = end + step > length ? length : end + step;
      // The whole line so far is measured each time, not the single character, so the width is
      // that of the text as one run.
      if (Ctl_MeasureText(view, font, text + at, next - at, charset) > available) break;
      end = next;
    }
    // Not even one character fits. Going on would add empty lines without advancing, so wrapping
    // ends and the item falls back to one empty line below.
    if (end == at) {
      stopped = true;
      break;
    }
    ListItem* item = It(list, node);
    // A table is grown just before the line that needs it. An item without a table has capacity 0,
    // so its first line already gets it a new one.
    if (line >= LIST_LINES_PER_CHUNK * item->lineCapacity && GrowLines(list, node) == 0) {
      // The text is still locked at this point and has to be released on the way out.
      Mem_Unlock(textHandle);
      return 0;
    }
    item = It(list, node);
    ListLine* lines = static_cast<ListLine*>(Mem_Lock(item->lineTable));
    lines[line] = ListLine{static_cast<uint32_t>(at), static_cast<uint32_t>(end - at)};
    Mem_Unlock(item->lineTable);
    ++line;
    at = end;
  }
  Mem_Unlock(textHandle);
  ListItem* item = It(list, node);
  // Empty text and a width too small for a character both end as one line of no bytes, so the item
  // still takes up a row. Lines already stored before the stop are given up.
  if (stopped || line == 0) {
    if (item->lineCapacity == 0 && GrowLines(list, node) == 0) return 0;
    item = It(list, node);
    ListLine* lines = static_cast<ListLine*>(Mem_Lock(item->lineTable));
    lines[0] = ListLine{0, 0};
    Mem_Unlock(item->lineTable);
    line = 1;
  }
  item->lineCount = line;
  return 1;
}

// The tallest item is found once after all items are wrapped, since wrapping changes their line
// counts. The widest stays, because it is measured from the unwrapped text.
int32_t Lst_WrapAll(CtlHandle list, int32_t width) {
  if (!Wraps(list) || Items(list)->count == 0) return 1;
  int32_t result = 1;
  for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n)) result = Lst_WrapItem(list, n, width);
  Lst_UpdateTallest(list);
  return result;
}

// Asks for the widest item plus the bar's thickness, and the tallest item times the visible rows,
// each with the insets added. With a widest of 80, a bar of 16 and insets of 1 the width is 98; a
// tallest of 20 and 5 rows give 102 high. Without a bar its share is 0.
void Lst_GetPreferredSize(CtlHandle list, int32_t* width, int32_t* height) {
  int32_t insets[4];
  Ctl_GetInsets(list, insets);
  const CtlHandle bar = D(list)->scrollBar;
  const int32_t thickness = bar != nullptr ? Ctl_GetDataWord0(bar) : 0;
  *width = D(list)->widestItem + thickness + insets[CTL_EDGE_LEFT] + insets[CTL_EDGE_RIGHT];
  *height = D(list)->tallestItem * D(list)->visibleRows + insets[CTL_EDGE_TOP] + insets[CTL_EDGE_BOTTOM];
}

// Gives the index of the item under a point measured from the content's top left corner, or -1
// outside the content or below the last item.
int32_t Lst_HitTestRow(CtlHandle list, int32_t x, int32_t y) {
  Rect content;
  Ctl_GetContentRect(list, &content);
  if (x < 0 || x > content.width || y < 0 || y > content.height) return -1;
  const ListBoxData* d = D(list);
  int32_t top = 0, index = d->firstIndex;
  ArenaHandle n = d->firstItem;
  if (n != 0 && Wraps(list)) {
    // The first item may be partly scrolled off, and only its shown lines count. With three lines
    // of 20 and one hidden, it ends at 40, so y 35 hits it and y 45 the next item.
    const int32_t hidden = d->firstLine - Lst_GetLinesBefore(list, n);
    const int32_t shown = Lst_GetLineCount(list, n) - (hidden > 0 ? hidden : 0);
    top = shown * Lst_GetRowHeight(list, n);
    if (y < top) return index;
    n = Lst_NextItem(list, n);
    ++index;
  }
  for (; n != 0; n = Lst_NextItem(list, n), ++index) {
    if (top >= content.height) return -1;
    const int32_t height = Lst_GetItemHeight(list, n);
    if (y < top + height) return index;
    top += height;
  }
  return -1;
}

// ---- Edits ----

namespace {

// Builds an item into out; 0 when memory ran out (nothing kept).
int32_t Lst_BuildItem(CtlHandle list, const HostControlInfo* description, uint32_t kindFlag, int32_t isGroup,
                      int32_t* select, ListItem* out) {
  *out = ListItem{};
  // The flags start from the kind alone; selection and disabling are added below.
  out->flags = kindFlag;
  const bool selected = description->words[HCI_SELECTED] != 0;
  const bool disabled = description->words[HCI_DISABLED] != 0;
  if (Lst_IsMultiple(list) == 0) {
    // A single list always shows a choice: its first enabled option until a marked one comes (the
    // form model takes that choice as the select's, so choosing it again is no change).
    const bool first = !disabled && Lst_GetSelectedIndex(list) == -1;
    // For a single list the choice is only handed out, and the caller makes it through
    // Lst_SelectSingle once the item is linked. Adding a disabled A, then B, then a marked C
    // answers 0 for A, 1 for B as the first enabled one, and 1 for C, which takes the choice from
    // B.
    if (select != nullptr) *select = selected || first ? 1 : 0;
  } else if (selected) {
    out->flags |= LIST_ITEM_SELECTED;
  }
  if (disabled) out->flags |= LIST_ITEM_DISABLED;
  ArenaHandle group = 0;
  // An option put into a disabled group becomes disabled itself. This looks at the label as it is
  // now, so the label has to be added before its options.
  if (DescriptionGroup(description) != 0 &&
      Lst_FindGroupByKey(list, DescriptionGroup(description), nullptr, &group) != 0 &&
      (Lst_GetItemFlags(list, group) & LIST_ITEM_DISABLED) != 0)
    out->flags |= LIST_ITEM_DISABLED;
  // An option described without a font of its own is drawn in the list's.
  out->font = description->words[HCI_FONT] != 0 ? description->words[HCI_FONT] : D(list)->font;
  out->optionId = description->words[HCI_CONTROL];
  MemHandle label = reinterpret_cast<MemHandle>(description->words[HCI_LABEL]);
  MemHandle text = reinterpret_cast<MemHandle>(description->words[HCI_TEXT]);
  // A label prefers its label text and falls back on the plain text; an option uses the plain text
  // alone. With neither, the item gets empty text instead of none.
  MemHandle source = isGroup != 0 ? (label != nullptr ? label : text) : (text != nullptr ? text : nullptr);
  out->text = source != nullptr ? Str_DupHandle(source) : Str_NewHandle("", 0, 0);
  if (out->text == nullptr) return 0;
  out->lineTable = Mem_NewHandle(static_cast<int32_t>(sizeof(ListLine)) * LIST_LINES_PER_CHUNK);
  if (out->lineTable == nullptr) {
    // The text was already made, so it is freed here; the caller gets no half-built item to clean
    // up.
    Mem_FreeHandle(out->text);
    out->text = nullptr;
    return 0;
  }
  ListLine* lines = static_cast<ListLine*>(Mem_Lock(out->lineTable));
  // One line of no bytes holds the row's place: the item has a height at once, and wrapping
  // replaces the line later.
  lines[0] = ListLine{0, 0};
  Mem_Unlock(out->lineTable);
  out->lineCapacity = 1;
  out->lineCount = 1;
  return 1;
}

// Links a built item at the index; its node or 0 (the item's parts freed).
ArenaHandle LinkItem(CtlHandle list, int32_t index, ListItem* item) {
  // An index at or past the end passes 0, which appends the item.
  const ArenaHandle before = index < D(list)->itemCount ? Lst_GetItemAt(list, index) : 0;
  const ArenaHandle node = List_InsertBefore(Items(list), before, item);
  if (node == 0) {
    // On success the list's node holds the text and line table; on failure nobody else would free
    // them.
    FreeItemParts(item);
    return 0;
  }
  D(list)->itemCount += 1;
  // A new head takes over the first visible item of an unscrolled list.
  if (D(list)->firstItem == 0 || D(list)->firstIndex == 0) Lst_SetFirstVisible(list, D(list)->firstIndex);
  return node;
}

void MeasureNew(CtlHandle list, ArenaHandle node) {
  const int32_t width = Lst_MeasureItemWidth(list, node);
  const int32_t row = RowHeightOf(list, It(list, node)->font);
  It(list, node)->width = width;
  It(list, node)->rowHeight = row;
  ListBoxData* d = D(list);
  // The item is already linked and counted, so a count of 1 means it is alone. Its sizes then
  // replace the fixed ones of an empty list even when they are smaller.
  const bool only = d->itemCount == 1;
  if (only || width > d->widestItem) d->widestItem = width;
  if (only || row > d->tallestItem) d->tallestItem = row;
}

int32_t ListAreaWidth(CtlHandle list) {
  Rect content;
  Ctl_GetContentRect(list, &content);
  return content.width;
}

void AfterRemoval(CtlHandle list, int32_t removedWidth, int32_t removedHeight) {
  // The whole list is searched again only if the removed item could have been the largest. With a
  // widest of 80, removing a 60 keeps it and removing an 80 starts a new search. The item must be
  // unlinked by now, or its own size would be found again.
  if (Items(list)->count > 0) {
    if (removedWidth >= D(list)->widestItem) Lst_UpdateWidest(list);
    if (removedHeight >= D(list)->tallestItem) Lst_UpdateTallest(list);
  } else {
    D(list)->widestItem = LIST_EMPTY_WIDEST;
    D(list)->tallestItem = LIST_EMPTY_TALLEST;
  }
  Lst_SyncScrollBar(list);
}

}  // namespace

// Adds one option and puts the cursor on the selected one. In a single list the choice is made
// here without a report; select tells the caller whether this option took it and is 0 for a
// multiple list. It answers 0 without a description or when memory ran out.
int32_t Lst_AddOption(CtlHandle list, const HostControlInfo* description, const OptionInsertPos* position,
                      int32_t* select, int32_t* index) {
  if (description == nullptr) return 0;
  Pin pin(list);
  uint32_t kind = 0;
  int32_t at = 0, wantSelect = 0;
  Lst_FindInsertPosition(list, description, position, 0, &kind, &at);
  ListItem item;
  if (Lst_BuildItem(list, description, kind, 0, &wantSelect, &item) == 0) return 0;
  const ArenaHandle node = LinkItem(list, at, &item);
  if (node == 0) return 0;
  MeasureNew(list, node);
  if (Lst_IsMultiple(list) == 0 && wantSelect != 0) Lst_SelectSingle(list, node, 1, 0);
  Lst_ResetCursor(list);
  // A popup that is not active does not scroll to its selection; the cursor is set all the same.
  const bool scroll = !(Lst_IsPopup(list) != 0 && (D(list)->flags & LISTBOX_ACTIVE) == 0);
  // When nothing is selected the index is -1, which equals the cursor just reset, so this call
  // moves nothing.
  Lst_MoveCursor(list, Lst_GetSelectedIndex(list), 0, 0, 1, scroll ? 1 : 0);
  Lst_SyncScrollBar(list);
  if (Wraps(list)) Lst_WrapItem(list, node, ListAreaWidth(list));
  if (select != nullptr) *select = Lst_IsMultiple(list) == 0 ? wantSelect : 0;
  if (index != nullptr) *index = at;
  return 1;
}

// Adds a label row and hands back its key, by which later options name their group and insertions
// find it.
int32_t Lst_AddGroup(CtlHandle list, const HostControlInfo* description, const OptionInsertPos* position,
                     ArenaHandle* key) {
  if (description == nullptr) return 0;
  Pin pin(list);
  uint32_t kind = 0;
  int32_t at = 0;
  Lst_FindInsertPosition(list, description, position, 1, &kind, &at);
  ListItem item;
  if (Lst_BuildItem(list, description, kind, 1, nullptr, &item) == 0) return 0;
  // Only a selected description selects a label.
  item.flags &= ~LIST_ITEM_SELECTED;
  const ArenaHandle node = LinkItem(list, at, &item);
  if (node == 0) return 0;
  // The label's own node serves as its key, so the key can be set only after linking and stays
  // unique while the label is in the list.
  It(list, node)->groupKey = node;
  MeasureNew(list, node);
  // A marked label is selected only now, through the common path, so that a single list also
  // updates selectedItem.
  if (description->words[HCI_SELECTED] != 0) Lst_SetItemSelected(list, node, 1, 0);
  Lst_ResetCursor(list);
  const bool scroll = !(Lst_IsPopup(list) != 0 && (D(list)->flags & LISTBOX_ACTIVE) == 0);
  Lst_MoveCursor(list, Lst_GetSelectedIndex(list), 0, 0, 1, scroll ? 1 : 0);
  Lst_SyncScrollBar(list);
  if (key != nullptr) *key = node;
  return 1;
}

// Removes an option by its id; index is the caller's position for it and is used to shift the
// cursor. Afterwards the view is back at the top, and a popup that lost its choice gets another.
// No selection change is reported.
int32_t Lst_RemoveOption(CtlHandle list, intptr_t optionId, int32_t index) {
  Pin pin(list);
  int32_t at = -1;
  const ArenaHandle node = FindByOptionId(list, optionId, &at);
  int32_t width = 0, height = 0;
  bool popupLostSelection = false;
  if (node != 0) {
    // The width depends on the text, so it is measured before the text is freed.
    width = Lst_MeasureItemWidth(list, node);
    height = It(list, node)->rowHeight;
    FreeItemParts(It(list, node));
    // The node is still linked here; only its handles are gone, so its flags can still be read.
    if ((It(list, node)->flags & LIST_ITEM_SELECTED) != 0 || D(list)->selectedItem == node) {
      if (D(list)->selectedItem == node) D(list)->selectedItem = 0;
      popupLostSelection = Lst_IsPopup(list) != 0;
    }
    List_Delete(Items(list), node);
    D(list)->itemCount -= 1;
    // Stored nodes that name the deleted item are cleared, since the calls below would otherwise
    // follow a dead handle.
    if (D(list)->cursorItem == node) D(list)->cursorItem = 0;
    if (D(list)->firstItem == node) D(list)->firstItem = 0;
  }
  int32_t cursor = D(list)->cursorIndex;
  // A cursor at or below the removed row moves up by one but not above 0: removing index 1 with
  // the cursor on 3 gives 2. The count has already been lowered here, and an emptied list gives
  // -1.
  if (index <= cursor) cursor = D(list)->itemCount == 0 ? -1 : (cursor - 1 < 0 ? 0 : cursor - 1);
  if (cursor >= D(list)->itemCount) cursor = D(list)->itemCount - 1;
  // The cursor item is always taken again from the index.
  D(list)->cursorIndex = -2;
  // The move is forced and does not scroll. If the row at the new index is skipped, the search
  // goes forward.
  Lst_MoveCursor(list, cursor, 1, 0, 1, 0);
  // No move produces -2, so finding it still there means that no row could take the cursor.
  if (D(list)->cursorIndex == -2) Lst_ResetCursor(list);
  Lst_SetFirstVisible(list, 0);
  D(list)->firstLine = 0;
  if (popupLostSelection) {
    // Labels and disabled options are passed over here whatever the skip settings say, since this
    // picks a choice and not just a cursor position.
    const uint32_t skip = LIST_ITEM_GROUP | LIST_ITEM_DISABLED;
    int32_t i = 0;
    ArenaHandle pick = 0;
    for (ArenaHandle n = Items(list)->head; n != 0; n = Lst_NextItem(list, n), ++i) {
      if ((It(list, n)->flags & skip) == 0) {
        pick = n;
        break;
      }
    }
    if (pick != 0) {
      Lst_SelectSingle(list, pick, 1, 0);
      Lst_MoveCursor(list, i, 0, 0, 1, 1);
    } else {
      Lst_ResetCursor(list);
    }
  }
  // The sizes come last, once the item is gone from the list.
  AfterRemoval(list, width, height);
  return 1;
}

// Removes the label row only; the options that belonged to it stay in the list with their flags.
// Unlike Lst_RemoveOption it picks no new choice for a popup.
int32_t Lst_RemoveGroup(CtlHandle list, intptr_t optionId) {
  Pin pin(list);
  int32_t at = -1;
  const ArenaHandle node = FindByOptionId(list, optionId, &at);
  int32_t width = 0, height = 0;
  bool hadText = false;
  if (node != 0) {
    width = Lst_MeasureItemWidth(list, node);
    height = It(list, node)->rowHeight;
    // Noted before the text is freed, because the cursor step below depends on it.
    hadText = It(list, node)->text != nullptr && Str_HandleLength(It(list, node)->text) > 0;
    FreeItemParts(It(list, node));
    if (D(list)->selectedItem == node) D(list)->selectedItem = 0;
    List_Delete(Items(list), node);
    D(list)->itemCount -= 1;
    if (D(list)->cursorItem == node) D(list)->cursorItem = 0;
    if (D(list)->firstItem == node) D(list)->firstItem = 0;
  }
  int32_t cursor = D(list)->cursorIndex;
  if (cursor >= D(list)->itemCount) cursor = D(list)->itemCount - 1;
  if (hadText && at >= 0 && at <= cursor) cursor = D(list)->itemCount == 0 ? -1 : (cursor - 1 < 0 ? 0 : cursor - 1);
  D(list)->cursorIndex = -2;
  Lst_MoveCursor(list, cursor, 1, 0, 1, 0);
  if (D(list)->cursorIndex == -2) Lst_ResetCursor(list);
  Lst_SetFirstVisible(list, 0);
  D(list)->firstLine = 0;
  AfterRemoval(list, width, height);
  return 1;
}

// Adds an option and, if it became the choice of a single list, moves the cursor onto it and
// scrolls it into view. A multiple list stops after adding, as select comes back 0 there.
int32_t Lst_HostAddOption(CtlHandle list, const HostControlInfo* description, const OptionInsertPos* position) {
  int32_t select = 0, index = -1;
  const int32_t result = Lst_AddOption(list, description, position, &select, &index);
  if (result != 0 && select != 0) {
    // Selects by the index the option was really inserted at, without a report, since the choice
    // did not come from the user.
    Lst_SelectAt(list, index, 1, 0);
    Lst_MoveCursorTo(list, index, 1);
  }
  return result;
}
