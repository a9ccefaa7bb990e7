// The document handler's frame and frameset records over the browser's frames. A frame keeps the
// records of its document in a table of slots; a handle is the slot's index plus one, so 0 stays
// "none". Each slot holds the element side's fields, the links of the record tree (framesets hold
// their frames and nested framesets in document order; records outside any frameset hang in a
// top-level list) and the child frame serving the record. An iframe's record gets an inline child
// frame, with its load, as soon as the load walk files it; a frameset document's child frames come
// from the handler's creation pass through the services below.
#include <cstring>

#include "browser/browser.h"
#include "browser/frame_item_views.h"
#include "browser/item_store.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/box_tree.h"
#include "layout/frameset_boxes.h"
#include "markup/tree/doc_tree.h"
#include "style/html_doc_frames.h"
#include "urlmime/url.h"

namespace {

constexpr uint32_t SLOT_LIVE = 0x1;
constexpr uint32_t SLOT_ATTACHED = 0x2;  // the child frame was made for the record (not a kept one)
constexpr uint32_t SLOT_INLINE = 0x4;    // the child frame is the record's inline frame
constexpr uint32_t SLOT_REFUSED = 0x8;   // the frame limits refused the inline frame: it has none
constexpr int32_t METHOD_GET = 1;
constexpr int32_t NOTIFY_SCOPE_FRAME = 2;  // the notification concerns a frame
// An embedded frame's size when its element gives none: CSS's replaced-element default.
constexpr int32_t DEFAULT_FRAME_WIDTH = 300;
constexpr int32_t DEFAULT_FRAME_HEIGHT = 150;

struct RecordSlot {
  FrameElementRecord fields;
  uint32_t state;  // SLOT_*
  ArenaHandle parent;
  ArenaHandle firstChild;
  ArenaHandle lastChild;
  ArenaHandle next;
  ArenaHandle previous;
  // The record's item, apart from the table so that its address stays while the table grows: the
  // child frame made for the element holds it as its element item. Its frame word is the child frame
  // serving the record; its flag word FRAME_ITEM_DISPLAYED once it has its inline frame,
  // FRAME_ITEM_DONE once that frame's load ended, FRAME_ITEM_CHANGED while the host may have changed
  // the child's view, and the painter's VIEW_SUBFRAME_DRAWN (its child's view shown). A slot keeps
  // its item after it goes (frame word 0) until the table is freed.
  FrameItem* item;
  int32_t width;       // the embedded frame's content size, from its box's specified size
  int32_t height;
  int32_t declaredWidth;   // the element's specified pixel size, -1 where it gives none
  int32_t declaredHeight;
  FrameItemLayoutState layout;  // the item's layout switches and scroll limits (frame_item_views.h)
};

}  // namespace

struct FrameElementTable {
  RecordSlot* slots;
  int32_t count;
  int32_t capacity;
  ArenaHandle firstTop;  // the top-level list
  ArenaHandle lastTop;
};

namespace {

// The item's flag word as the painter and the frame item calls see it.
uint32_t* ItemFlags(const RecordSlot* slot) { return reinterpret_cast<uint32_t*>(&slot->item->flags); }

RecordSlot* Slot(FrameRecord* frame, ArenaHandle handle) {
  FrameElementTable* table = frame != nullptr ? frame->elementRecords : nullptr;
  if (table == nullptr || handle == 0 || handle > static_cast<ArenaHandle>(table->count)) return nullptr;
  RecordSlot* slot = &table->slots[handle - 1];
  return (slot->state & SLOT_LIVE) != 0 ? slot : nullptr;
}

void ReleaseFields(FrameElementRecord* fields) {
  if (fields->name != nullptr) Atom_Release(fields->name);
  if (fields->url != nullptr) Atom_Release(fields->url);
  fields->name = fields->url = nullptr;
  Attr_FreeValue(&fields->frameset, 0);
}

bool IsChildOf(FrameRecord* parent, FrameRecord* child) {
  for (FrameRecord* f = parent->firstChild; f != nullptr; f = f->nextSibling)
    if (f == child) return true;
  return false;
}

ArenaHandle NewRecord(FrameRecord* frame, ArenaHandle element, int32_t frameset) {
  if (frame == nullptr) return 0;
  FrameElementTable* table = frame->elementRecords;
  if (table == nullptr) {
    table = static_cast<FrameElementTable*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(FrameElementTable))));
    if (table == nullptr) return 0;
    frame->elementRecords = table;
  }
  if (table->count == table->capacity) {
    // A document with more frame elements than a 32-bit count of slots holds is refused, not wrapped.
    if (table->capacity > (1 << 20)) return 0;
    const int32_t capacity = table->capacity == 0 ? 8 : table->capacity * 2;
    const int64_t bytes = static_cast<int64_t>(capacity) * static_cast<int64_t>(sizeof(RecordSlot));
    auto* grown = static_cast<RecordSlot*>(Mem_AllocZeroed(static_cast<int32_t>(bytes)));
    if (grown == nullptr) return 0;
    if (table->slots != nullptr) {
      memcpy(grown, table->slots, static_cast<size_t>(table->count) * sizeof(RecordSlot));
      Mem_Free(table->slots);
    }
    table->slots = grown;
    table->capacity = capacity;
  }
  auto* item = static_cast<FrameItem*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(FrameItem))));
  if (item == nullptr) return 0;
  RecordSlot* slot = &table->slots[table->count++];
  *slot = RecordSlot{};
  slot->item = item;
  slot->state = SLOT_LIVE;
  slot->declaredWidth = slot->declaredHeight = -1;
  slot->layout = FrameItemLayoutState{.switches = 0, .scrollLimitX = -1, .scrollLimitY = -1, .x = -1, .y = -1};
  slot->fields.flags = frameset ? FRAME_REC_FRAMESET : 0u;
  slot->fields.owner = element;
  slot->fields.borderColour = FRAME_DEFAULT_BORDER_COLOUR;
  slot->fields.marginWidth = -1;
  slot->fields.marginHeight = -1;
  slot->fields.scrolling = FRAME_SCROLL_AUTO;
  return static_cast<ArenaHandle>(table->count);
}

FrameElementRecord* RecordFields(FrameRecord* frame, ArenaHandle handle) {
  RecordSlot* slot = Slot(frame, handle);
  return slot != nullptr ? &slot->fields : nullptr;
}

ArenaHandle ParentRecord(FrameRecord* frame, ArenaHandle record) {
  const RecordSlot* slot = Slot(frame, record);
  return slot != nullptr ? slot->parent : 0;
}
ArenaHandle FirstChild(FrameRecord* frame, ArenaHandle parent) {
  if (parent == 0) return frame != nullptr && frame->elementRecords != nullptr ? frame->elementRecords->firstTop : 0;
  const RecordSlot* slot = Slot(frame, parent);
  return slot != nullptr ? slot->firstChild : 0;
}
ArenaHandle LastChild(FrameRecord* frame, ArenaHandle parent) {
  if (parent == 0) return frame != nullptr && frame->elementRecords != nullptr ? frame->elementRecords->lastTop : 0;
  const RecordSlot* slot = Slot(frame, parent);
  return slot != nullptr ? slot->lastChild : 0;
}
ArenaHandle NextSibling(FrameRecord* frame, ArenaHandle record) {
  const RecordSlot* slot = Slot(frame, record);
  return slot != nullptr ? slot->next : 0;
}
ArenaHandle PreviousSibling(FrameRecord* frame, ArenaHandle record) {
  const RecordSlot* slot = Slot(frame, record);
  return slot != nullptr ? slot->previous : 0;
}

// The head and tail words of a parent's child list (0: the top-level list).
void ListEnds(FrameRecord* frame, ArenaHandle parent, ArenaHandle** first, ArenaHandle** last) {
  if (parent == 0) {
    *first = &frame->elementRecords->firstTop;
    *last = &frame->elementRecords->lastTop;
  } else {
    RecordSlot* slot = Slot(frame, parent);
    *first = &slot->firstChild;
    *last = &slot->lastChild;
  }
}

void Unlink(FrameRecord* frame, ArenaHandle record) {
  RecordSlot* slot = Slot(frame, record);
  if (slot->previous == 0 && slot->next == 0) {
    ArenaHandle *first = nullptr, *last = nullptr;
    ListEnds(frame, slot->parent, &first, &last);
    if (*first != record) return;  // not linked
  }
  ArenaHandle *first = nullptr, *last = nullptr;
  ListEnds(frame, slot->parent, &first, &last);
  if (slot->previous != 0) Slot(frame, slot->previous)->next = slot->next;
  else *first = slot->next;
  if (slot->next != 0) Slot(frame, slot->next)->previous = slot->previous;
  else *last = slot->previous;
  slot->parent = slot->next = slot->previous = 0;
}

Atom DocumentUrl(FrameRecord* frame, int32_t level) {
  for (; frame != nullptr && level > 0; --level) frame = frame->parent;
  return frame != nullptr ? Frm_GetDocUrl(frame) : nullptr;
}

int32_t ResolveUrl(FrameRecord* frame, const char* text, int32_t length, Atom* out) {
  *out = nullptr;
  DocumentRecord* document = frame->docSet.current;
  Atom base = document != nullptr && document->baseUrl != nullptr ? document->baseUrl : Frm_GetDocUrl(frame);
  int32_t scheme = 0;
  return Url_ResolveAscii(base, text, length, &frame->manager->browser->schemes, out, &scheme);
}

int32_t SetChildUrl(FrameRecord* /*child*/, Atom /*url*/) {
  // The child frame learns its URL from the load that shows it; it keeps no reference of its own.
  return 0;
}

// A GET of the URL in the child frame with the document as referrer, asked of the host like any
// navigation. The handler's flag word holds the window's scroll-bar and frameset bits, not request
// bits: the request takes the default cache mode.
int32_t LoadChild(FrameRecord* frame, FrameRecord* child, Atom url, uint32_t /*flags*/, int32_t charset) {
  if (child == nullptr || url == nullptr) return -1;
  // A network page's frames never show local or widget files (refused with one notification).
  const int32_t vetted = Sub_VetLocalSource(frame, url);
  if (vetted != 0) return vetted;
  BrowserInstance* browser = child->manager->browser;
  LoadRequest request{};
  const int32_t made = Req_Init(&request, &browser->loadManager, LOAD_CACHE_DEFAULT, METHOD_GET, Frm_GetDocUrl(frame),
                                url, charset, nullptr);
  if (made != 0) return made;
  InitiatorInfo initiator{};
  const int32_t asked = Frm_RequestNavigation(child, frame, &request, 0, &initiator);
  Req_Dispose(&request);
  return asked == -6 ? -6 : 0;
}

int32_t NavigateChild(FrameRecord* frame, FrameRecord* child, Atom url) {
  return LoadChild(frame, child, url, 0, -1);
}

int32_t ShowBlank(FrameRecord* child, int32_t flags) {
  return child != nullptr && Frm_ShowBlank(child, nullptr, flags) == -6 ? -6 : 0;
}

void Settings(FrameRecord* /*frame*/, HdocFrameSettings* out) {
  // Framesets are shown as frames; inline frames take no mode bits from the window.
  *out = HdocFrameSettings{};
}

void ApplyFrameSettings(FrameRecord* child, int32_t marginWidth, int32_t marginHeight, int32_t /*scrolling*/) {
  int32_t width = 0, height = 0;
  uint32_t defaults = 0;
  View_GetFrameOptions(&child->view, &width, &height, &defaults);
  View_SetFrameOptions(&child->view, marginWidth, marginHeight, defaults);
}

int32_t SetChildName(FrameRecord* child, Atom name) {
  if (child->name != nullptr) Atom_Release(child->name);
  child->name = name != nullptr ? Atom_Retain(name) : nullptr;
  return 0;
}

void SetChildFrame(FrameRecord* frame, ArenaHandle record, FrameRecord* child) {
  RecordSlot* slot = Slot(frame, record);
  if (slot == nullptr) return;
  FrameItem* item = slot->item;
  // A frame the record no longer serves is bound to no item.
  FrameRecord* old = item->frame;
  if (old != nullptr && old != child && old != frame && old->elementItem == item && IsChildOf(frame, old))
    old->elementItem = nullptr;
  item->frame = child;
  // The frame holding the frameset document is not the element's frame: it keeps its own element.
  if (child != nullptr && child != frame) {
    child->elementNode = reinterpret_cast<void*>(static_cast<uintptr_t>(slot->fields.owner));
    child->elementItem = item;
  }
}

FrameRecord* ChildFrame(FrameRecord* frame, ArenaHandle record) {
  const RecordSlot* slot = Slot(frame, record);
  return slot != nullptr ? slot->item->frame : nullptr;
}

uint32_t* ChildFlags(FrameRecord* child) { return reinterpret_cast<uint32_t*>(&child->flags); }

uint32_t WindowFlags(FrameRecord* frame) {
  return frame->window != nullptr ? static_cast<uint32_t>(frame->window->flags) & 0xc000u : 0u;
}

int32_t ChildCharset(FrameRecord* child) { return Frm_GetCharset(child, 1); }

// The host takes no frame loads of its own: the engine loads them. A frameset shown again by a
// history step is the exception: its frames show the documents they had when the entry was left,
// not their sources, so the frames are bound to the entry's saved nodes and each loads its own.
int32_t FrameLoadHook(FrameRecord* frame, FrameRecord* child, uint32_t, Atom, int32_t, int32_t marginWidth,
                      int32_t marginHeight, int32_t scrolling) {
  HistoryList* history = frame->window != nullptr ? frame->window->history : nullptr;
  const LoadHandle* load = frame->currentLoad;
  if (history == nullptr || load == nullptr || (load->requestFlags & LOAD_HISTORY_STEP) == 0) return -5;
  Hist_BindChildFrames(history, frame);
  ApplyFrameSettings(child, marginWidth, marginHeight, scrolling);
  // The same direction and cache mode as the step that showed the frameset.
  const uint32_t flags = (static_cast<uint32_t>(load->requestFlags) & static_cast<uint32_t>(LOAD_HISTORY_STEP)) |
                         (history->settings != nullptr ? history->settings->goLoadFlags : 0u);
  InitiatorInfo initiator{};
  return Hist_ReloadChildFrame(history, child, flags, &initiator) == 0 ? 0 : -5;
}

// An iframe's child frame, made once its record is filed, shown where layout puts its box; it
// loads the record's URL, or an empty document without one.
void StartInlineFrame(FrameRecord* frame, ArenaHandle record) {
  RecordSlot* slot = Slot(frame, record);
  if (slot == nullptr || slot->item->frame != nullptr || (slot->fields.flags & FRAME_REC_INLINE) == 0) return;
  if ((slot->state & SLOT_REFUSED) != 0) return;
  // Frames inside frames stop at the window's depth and count limits, whatever the pages ask. The
  // host hears of it once; the element then counts as served and shows no frame.
  if (!Frm_CanCreate(frame, 1)) {
    slot->state |= SLOT_REFUSED;
    if (frame->manager != nullptr)
      Brw_PostNotify(frame->manager->browser, NOTIFY_SCOPE_FRAME, frame, NOTIFY_LIMIT_REACHED, nullptr, 1);
    return;
  }
  // The inline frame gets a view of its own inside the parent's view, placed and sized at the
  // element's content box when the parent paints it; without one (a host that makes none) it
  // loads and runs but is not shown.
  const intptr_t view = Gfx_FrameCreateInlineView(frame);
  FrameRecord* child = Frm_CreateInline(frame, static_cast<intptr_t>(slot->fields.owner), view);
  if (child == nullptr) {
    Gfx_FrameDestroyInlineView(frame, view);
    return;
  }
  slot = Slot(frame, record);
  if (slot->width > 0 || slot->height > 0) Gfx_FrameResizeView(child, slot->width, slot->height);
  slot->state |= SLOT_ATTACHED | SLOT_INLINE;
  *ItemFlags(slot) |= FRAME_ITEM_DISPLAYED;
  SetChildFrame(frame, record, child);
  // A host-driven window's history knows the frame's children by their place: bind them.
  if (WindowFlags(frame) != 0 && frame->window->history != nullptr) Hist_BindChildFrames(frame->window->history, frame);
  const FrameElementRecord fields = slot->fields;
  if (fields.name != nullptr) SetChildName(child, fields.name);
  ApplyFrameSettings(child, fields.marginWidth, fields.marginHeight, fields.scrolling);
  if (fields.url == nullptr || NavigateChild(frame, child, fields.url) != 0) ShowBlank(child, 0);
}

int32_t InsertRecord(FrameRecord* frame, ArenaHandle parent, ArenaHandle before, ArenaHandle record) {
  RecordSlot* slot = Slot(frame, record);
  if (slot == nullptr || (parent != 0 && Slot(frame, parent) == nullptr) || parent == record) return 0;
  if (before != 0 && (Slot(frame, before) == nullptr || Slot(frame, before)->parent != parent || before == record))
    before = 0;
  Unlink(frame, record);
  ArenaHandle *first = nullptr, *last = nullptr;
  ListEnds(frame, parent, &first, &last);
  slot->parent = parent;
  if (before == 0) {
    slot->previous = *last;
    if (*last != 0) Slot(frame, *last)->next = record;
    else *first = record;
    *last = record;
  } else {
    RecordSlot* after = Slot(frame, before);
    slot->next = before;
    slot->previous = after->previous;
    if (after->previous != 0) Slot(frame, after->previous)->next = record;
    else *first = record;
    after->previous = record;
  }
  StartInlineFrame(frame, record);
  return 1;
}

// The embedded frame's box was built with its specified size: the child's view takes it (the
// default size for a dimension the element does not give) and lays its document out again when
// it changed.
int32_t SetUpFrame(FrameRecord* frame, ArenaHandle record, int32_t width, int32_t height) {
  RecordSlot* slot = Slot(frame, record);
  if (slot == nullptr || (slot->fields.flags & FRAME_REC_INLINE) == 0) return 1;
  slot->declaredWidth = width >= 0 ? width : -1;
  slot->declaredHeight = height >= 0 ? height : -1;
  width = width >= 0 ? width : DEFAULT_FRAME_WIDTH;
  height = height >= 0 ? height : DEFAULT_FRAME_HEIGHT;
  const bool changed = width != slot->width || height != slot->height;
  slot->width = width;
  slot->height = height;
  slot->layout.switches |= FRAME_ITEM_READY;
  FrameRecord* child = slot->item->frame;
  if (child == nullptr || child->hostViewContext == 0 || !changed) return 1;
  Gfx_FrameResizeView(child, width, height);
  if (View_IsLaidOut(&child->view)) Frm_RefreshView(child);
  return 1;
}

// An element without boxes (display none) shows no frame.
void HideFrameView(FrameRecord* frame, ArenaHandle record) {
  RecordSlot* slot = Slot(frame, record);
  if (slot == nullptr || slot->item->frame == nullptr || slot->item->frame->hostViewContext == 0) return;
  Gfx_FrameShowView(slot->item->frame, 0, 0);
  *ItemFlags(slot) &= ~VIEW_SUBFRAME_DRAWN;
}

void MarkDetached(FrameRecord* frame, ArenaHandle record) { Sub_MarkFrameDetached(frame->itemStore, record); }
void FreeRecord(FrameRecord* frame, ArenaHandle record) { Sub_FreeFrameRecord(frame->itemStore, record); }

const LayFrameBoxOps kFrameBoxOps = {.setUpFrame = SetUpFrame, .hideFrameView = HideFrameView};

const HdocFrameRecordOps kRecordOps = {
    .newRecord = NewRecord,
    .record = RecordFields,
    .parentRecord = ParentRecord,
    .firstChild = FirstChild,
    .lastChild = LastChild,
    .nextSibling = NextSibling,
    .previousSibling = PreviousSibling,
    .insertRecord = InsertRecord,
    .childFrame = ChildFrame,
    .settings = Settings,
    .documentUrl = DocumentUrl,
    .resolveUrl = ResolveUrl,
    .setChildUrl = SetChildUrl,
    .navigateChild = NavigateChild,
    .showBlank = ShowBlank,
    .createChildFrame = Frm_CreateChildFrame,
    .attachChildFrame = Frm_AttachChildFrame,
    .setChildFrame = SetChildFrame,
    .layoutFramesetGrid = Frm_LayoutFramesetGrid,
    .releaseChildFrames = Frm_ReleaseChildFrames,
    .refreshFramesetState = nullptr,
    .childFlags = ChildFlags,
    .childFlags2 = nullptr,
    .windowFlags = WindowFlags,
    .addChildFrameToView = nullptr,
    .childCharset = ChildCharset,
    .setChildName = SetChildName,
    .applyFrameSettings = ApplyFrameSettings,
    .frameLoadHook = FrameLoadHook,
    .loadChild = LoadChild,
    .markDetached = MarkDetached,
    .freeRecord = FreeRecord,
};

}  // namespace

FrameRecord* Frm_CreateChildFrame(FrameRecord* frame, ArenaHandle record) {
  const RecordSlot* slot = Slot(frame, record);
  if (slot == nullptr || slot->item->frame != nullptr) return nullptr;
  FrameItem wanted{};
  wanted.flags = (slot->fields.flags & FRAME_REC_INLINE) != 0 ? 0x2 : 0;
  FrameRecord* kept = Frm_ReuseKeptChild(frame, &wanted);
  // A kept child still serving another record is not free.
  const FrameElementTable* table = frame->elementRecords;
  for (int32_t i = 0; kept != nullptr && i < table->count; ++i)
    if ((table->slots[i].state & SLOT_LIVE) != 0 && table->slots[i].item->frame == kept) return nullptr;
  return kept;
}

int32_t Frm_AttachChildFrame(FrameRecord* frame, ArenaHandle record, int32_t frameset, FrameRecord** child) {
  *child = nullptr;
  if (Slot(frame, record) == nullptr) return -1;
  FrameRecord* made = nullptr;
  const int32_t code = Frm_CreateChild(frame, 0, &made);
  if (code != 0) return code;
  // Not shown until a grid places it.
  made->flags |= FRAME_HIDDEN;
  if (frameset) made->flags |= FRAME_FRAMESET_HOLDER;
  Slot(frame, record)->state |= SLOT_ATTACHED;
  *child = made;
  return 0;
}

int32_t Frm_LayoutFramesetGrid(FrameRecord* frame, ArenaHandle record) {
  const RecordSlot* slot = Slot(frame, record);
  if (slot == nullptr || slot->item->frame == nullptr || (slot->fields.flags & FRAME_REC_FRAMESET) == 0) return 0;
  // The frame code's frameset items, made for this layout from the record and its children.
  int32_t count = 0;
  for (ArenaHandle at = slot->firstChild; at != 0; at = Slot(frame, at)->next) ++count;
  FrameItem* items = nullptr;
  if (count > 0) {
    items = static_cast<FrameItem*>(Mem_AllocZeroed(count * static_cast<int32_t>(sizeof(FrameItem))));
    if (items == nullptr) return -6;
  }
  FrameItem frameset{};
  frameset.holder = slot->item->frame;
  frameset.columns = slot->fields.frameset.columns;
  frameset.rows = slot->fields.frameset.rowCount;
  frameset.frameset = slot->fields.frameset;
  frameset.firstChild = count > 0 ? &items[0] : nullptr;
  int32_t i = 0;
  for (ArenaHandle at = slot->firstChild; at != 0; at = Slot(frame, at)->next, ++i) {
    const RecordSlot* entry = Slot(frame, at);
    items[i].flags = (entry->fields.flags & FRAME_REC_INLINE) != 0 ? 0x2 : 0;
    items[i].frame = entry->item->frame;
    items[i].next = i + 1 < count ? &items[i + 1] : nullptr;
  }
  // Records past the grid have no frame; the grid takes the first cells and fills the rest.
  const int64_t cells = static_cast<int64_t>(frameset.columns) * frameset.rows;
  int64_t placed = 0;
  for (FrameItem** link = &frameset.firstChild; *link != nullptr;) {
    if (((*link)->flags & 0x2) == 0 && ((*link)->frame == nullptr || placed >= cells)) {
      *link = (*link)->next;
      continue;
    }
    if (((*link)->flags & 0x2) == 0) ++placed;
    link = &(*link)->next;
  }
  const int32_t built = Frm_BuildFrameset(frame, &frameset);
  if (items != nullptr) Mem_Free(items);
  if (built != -6) Slot(frame, record)->layout.switches |= FRAME_ITEM_READY;
  return built == -6 ? -6 : 0;
}

void Frm_ReleaseChildFrames(FrameRecord* frame) {
  FrameElementTable* table = frame != nullptr ? frame->elementRecords : nullptr;
  if (table == nullptr) return;
  for (int32_t i = 0; i < table->count; ++i) {
    RecordSlot* slot = &table->slots[i];
    FrameRecord* child = slot->item->frame;
    if ((slot->state & SLOT_LIVE) == 0 || child == nullptr || child == frame || (slot->state & SLOT_INLINE) != 0) continue;
    if ((child->flags & FRAME_HIDDEN) == 0) continue;
    slot->item->frame = nullptr;
    child->elementNode = nullptr;
    if (child->elementItem == slot->item) child->elementItem = nullptr;
    if ((slot->state & SLOT_ATTACHED) != 0 && child->parent != nullptr) {
      slot->state &= ~SLOT_ATTACHED;
      Frm_Unlink(child, 1);
      Frm_DestroyTree(child, 0);
    }
  }
}

void Frm_FreeElementRecords(FrameRecord* frame, int32_t dropFrames) {
  FrameElementTable* table = frame != nullptr ? frame->elementRecords : nullptr;
  if (table == nullptr) return;
  frame->elementRecords = nullptr;
  for (int32_t i = 0; i < table->count; ++i) {
    RecordSlot* slot = &table->slots[i];
    FrameItem* item = slot->item;
    FrameRecord* child = item->frame;
    // The item goes with the document: a frame kept past it is bound to no item.
    const bool ownChild = child != nullptr && child != frame && IsChildOf(frame, child);
    if (ownChild && child->elementItem == item) child->elementItem = nullptr;
    if ((slot->state & SLOT_LIVE) != 0) {
      ReleaseFields(&slot->fields);
      // A frame made for an element (an iframe's, a grid's cell or nested frameset) goes with the
      // document, unless the frame's subtree is being kept hidden for the page's return from history.
      if (dropFrames && ownChild && (slot->state & SLOT_ATTACHED) != 0) {
        child->elementNode = nullptr;
        if ((child->flags & (FRAME_ELEMENT_OWNED | FRAME_HIDDEN)) == FRAME_ELEMENT_OWNED) {
          Frm_Unlink(child, 1);
          Frm_DestroyTree(child, 0);
        }
      }
    }
    Mem_Free(item);
  }
  if (table->slots != nullptr) Mem_Free(table->slots);
  Mem_Free(table);
  // The grid's fillers served only the document's frameset.
  for (FrameRecord* child = dropFrames ? frame->firstChild : nullptr; child != nullptr;) {
    FrameRecord* next = child->nextSibling;
    if ((child->flags & (FRAME_FRAMESET_FILLER | FRAME_HIDDEN)) == FRAME_FRAMESET_FILLER) {
      Frm_Unlink(child, 1);
      Frm_DestroyTree(child, 0);
    }
    child = next;
  }
}

void Frm_UnbindElementFrame(FrameRecord* frame) {
  FrameRecord* parent = frame != nullptr ? frame->parent : nullptr;
  FrameElementTable* table = parent != nullptr ? parent->elementRecords : nullptr;
  for (int32_t i = 0; table != nullptr && i < table->count; ++i)
    if (table->slots[i].item->frame == frame) table->slots[i].item->frame = nullptr;
  if (frame != nullptr) frame->elementItem = nullptr;
}

int32_t Frm_ReplacedFrameItem(FrameRecord* frame, ArenaHandle record, ViewReplacedItem* out) {
  RecordSlot* slot = Slot(frame, record);
  if (slot == nullptr || (slot->fields.flags & FRAME_REC_INLINE) == 0) return 0;
  *out = ViewReplacedItem{};
  out->flags = ItemFlags(slot);
  // A child frame without a view of its own cannot be shown in the box.
  FrameRecord* child = slot->item->frame;
  out->child = child != nullptr && child->hostViewContext != 0 && IsChildOf(frame, child) ? child : nullptr;
  return 1;
}

namespace {

// The embedded-frame box of the record under an element's principal box: the box itself, the
// flow's box in its line, or the one in the lines of a block or float container. 0 without one.
ArenaHandle EmbeddedFrameBox(LayoutContext* layout, ArenaHandle principal, ArenaHandle record) {
  // A container of a replaced element holds its lines and that one box: a short walk.
  constexpr int32_t kMaxVisited = 64;
  ArenaHandle box = principal;
  for (int32_t visited = 0; box != 0 && visited < kMaxVisited; ++visited) {
    const uint32_t kind = Box_GetKind(layout, box);
    if (kind == BOX_EMBEDDED_FRAME) {
      if (Box_As<ReplacedBox>(layout, box)->item == record) return box;
    } else if (kind == BOX_FLOW) {
      const ArenaHandle inlineBox = Box_As<FlowBox>(layout, box)->inlineBox;
      if (Box_IsKind(layout, inlineBox, BOX_EMBEDDED_FRAME) && Box_As<ReplacedBox>(layout, inlineBox)->item == record)
        return inlineBox;
    }
    // Depth first, never leaving the principal box's subtree.
    ArenaHandle next = Box_FirstChildOf(layout, box);
    while (next == 0 && box != principal) {
      next = Box_NextOf(layout, box);
      if (next == 0) box = Box_ParentOf(layout, box);
    }
    box = next;
  }
  return 0;
}

}  // namespace

void Frm_SizeInlineFrames(FrameRecord* frame) {
  FrameElementTable* table = frame != nullptr ? frame->elementRecords : nullptr;
  DocumentRecord* document = frame != nullptr ? frame->docSet.current : nullptr;
  if (table == nullptr || document == nullptr || !View_IsLaidOut(&frame->view)) return;
  LayoutContext* layout = &frame->view.layout;
  for (int32_t i = 0; i < table->count; ++i) {
    RecordSlot* slot = &table->slots[i];
    const ArenaHandle record = static_cast<ArenaHandle>(i + 1);
    if ((slot->state & (SLOT_LIVE | SLOT_INLINE)) != (SLOT_LIVE | SLOT_INLINE) || slot->item->frame == nullptr) continue;
    if (slot->fields.owner == 0) continue;
    DocElementPayload* payload = Doc_ElementPayload(&document->tree, slot->fields.owner);
    const ArenaHandle node = payload != nullptr ? payload->renderItem : 0;
    if (!Box_IsKind(layout, node, BOX_ELEMENT)) continue;
    const ArenaHandle box = EmbeddedFrameBox(layout, Box_As<ElementNodeBox>(layout, node)->principalBox, record);
    if (box == 0) continue;
    const ReplacedBox* replaced = Box_As<ReplacedBox>(layout, box);
    const int32_t width = replaced->contentWidth > 0 ? replaced->contentWidth : 0;
    const int32_t height = replaced->contentHeight > 0 ? replaced->contentHeight : 0;
    if (width == slot->width && height == slot->height) continue;
    slot->width = width;
    slot->height = height;
    FrameRecord* child = slot->item->frame;
    if (child->hostViewContext == 0) continue;
    Gfx_FrameResizeView(child, width, height);
    if (View_IsLaidOut(&child->view)) Frm_RefreshView(child);
  }
  // Child views and plug-ins whose boxes moved out of sight go; the painter shows them again when
  // they return.
  Sub_SyncEmbeddedViews(frame->itemStore);
}

// ---- Frame items: the inline frames' views ----

namespace {

constexpr int32_t HIDE_ALL = 0;
constexpr int32_t HIDE_OFFSCREEN = 1;

// The border box of the embedded-frame box of the record's element in document coordinates: 1,
// or 0 when the element has no such box.
int32_t FrameBoxRect(FrameRecord* frame, ArenaHandle record, const RecordSlot* slot, Rect* out) {
  DocumentRecord* document = frame->docSet.current;
  if (document == nullptr || slot->fields.owner == 0 || !View_IsLaidOut(&frame->view)) return 0;
  LayoutContext* layout = &frame->view.layout;
  DocElementPayload* payload = Doc_ElementPayload(&document->tree, slot->fields.owner);
  const ArenaHandle node = payload != nullptr ? payload->renderItem : 0;
  if (!Box_IsKind(layout, node, BOX_ELEMENT)) return 0;
  const ArenaHandle box = EmbeddedFrameBox(layout, Box_As<ElementNodeBox>(layout, node)->principalBox, record);
  if (box == 0) return 0;
  int32_t x = 0, y = 0;
  Box_GetDocPosition(layout, box, &x, &y);
  const ReplacedBox* r = Box_As<ReplacedBox>(layout, box);
  *out = Rect{x, y, r->width, r->height};
  return 1;
}

void HideFrameViews(DocItemStore* store, int32_t mode) {
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  FrameElementTable* table = frame != nullptr ? frame->elementRecords : nullptr;
  if (table == nullptr) return;
  FrameRecord* active = frame->window != nullptr ? frame->window->activeFrame : nullptr;
  Rect visible{frame->view.scrollX, frame->view.scrollY, 0, 0};
  View_GetClientSize(&frame->view, &visible.width, &visible.height);
  for (int32_t i = 0; i < table->count; ++i) {
    RecordSlot* slot = &table->slots[i];
    if ((slot->state & (SLOT_LIVE | SLOT_INLINE)) != (SLOT_LIVE | SLOT_INLINE)) continue;
    FrameRecord* child = slot->item->frame;
    if (child == nullptr || child->hostViewContext == 0 || (*ItemFlags(slot) & VIEW_SUBFRAME_DRAWN) == 0) continue;
    if (child == active) continue;
    Rect box{};
    if (mode == HIDE_OFFSCREEN && FrameBoxRect(frame, static_cast<ArenaHandle>(i + 1), slot, &box) &&
        Gfx_RectIntersect(&box, &visible, nullptr))
      continue;
    *ItemFlags(slot) &= ~VIEW_SUBFRAME_DRAWN;
    Gfx_FrameShowView(child, 0, 0);
  }
}

}  // namespace

int32_t Frm_DeclaredFrameSize(FrameRecord* child, int32_t* width, int32_t* height) {
  *width = *height = -1;
  FrameRecord* parent = child != nullptr ? child->parent : nullptr;
  FrameElementTable* table = parent != nullptr ? parent->elementRecords : nullptr;
  for (int32_t i = 0; table != nullptr && i < table->count; ++i) {
    const RecordSlot* slot = &table->slots[i];
    if ((slot->state & SLOT_LIVE) == 0 || slot->item->frame != child) continue;
    *width = slot->declaredWidth;
    *height = slot->declaredHeight;
    return 1;
  }
  return 0;
}

void Sub_HideOffscreenFrames(DocItemStore* store) { HideFrameViews(store, HIDE_OFFSCREEN); }

void Sub_HideAllFrameViews(DocItemStore* store) { HideFrameViews(store, HIDE_ALL); }

int32_t Sub_FrameItemsDone(DocItemStore* store) {
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  if (frame == nullptr) return 1;
  if (frame->window != nullptr && (frame->window->flags & WINDOW_SUSPENDED) != 0) return 0;
  FrameElementTable* table = frame->elementRecords;
  for (int32_t i = 0; table != nullptr && i < table->count; ++i) {
    const RecordSlot* slot = &table->slots[i];
    if ((slot->state & (SLOT_LIVE | SLOT_INLINE)) != (SLOT_LIVE | SLOT_INLINE) || slot->item->frame == nullptr) continue;
    if ((slot->fields.flags & FRAME_REC_DETACHED) != 0) continue;
    if (slot->fields.owner != 0 && (slot->fields.flags & FRAME_REC_LOAD_PASSED) == 0) return 0;
  }
  return 1;
}

void Sub_MarkFrameDetached(DocItemStore* store, ArenaHandle item) {
  if (RecordSlot* slot = store != nullptr ? Slot(store->frame, item) : nullptr) slot->fields.flags |= FRAME_REC_DETACHED;
}

// Handles are never reused, so a stale one finds nothing once the slot goes.
void Sub_FreeFrameRecord(DocItemStore* store, ArenaHandle item) {
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  RecordSlot* slot = Slot(frame, item);
  if (slot == nullptr) return;
  FrameRecord* child = slot->item->frame;
  const bool attached = (slot->state & SLOT_ATTACHED) != 0;
  *slot->item = FrameItem{};
  ReleaseFields(&slot->fields);
  slot->state = 0;
  const bool ownChild = child != nullptr && child != frame && IsChildOf(frame, child);
  if (ownChild && child->elementItem == slot->item) child->elementItem = nullptr;
  if (ownChild && attached) Frm_RemoveElementFrame(child);
}

void Sub_DropFrameItemValues(DocItemStore* store, ArenaHandle item) {
  RecordSlot* slot = store != nullptr ? Slot(store->frame, item) : nullptr;
  if (slot != nullptr) ReleaseFields(&slot->fields);
}

void Frm_InstallFrameRecordOps() {
  Hdoc_SetFrameRecordOps(&kRecordOps);
  Box_SetFrameBoxOps(&kFrameBoxOps);
}

// ---- Frame items: layout switches and scroll limits (frame_item_views.h) ----

int32_t Frm_FrameItemFacts(FrameRecord* frame, ArenaHandle record, FrameItemFacts* out) {
  RecordSlot* slot = Slot(frame, record);
  if (slot == nullptr) return 0;
  *out = FrameItemFacts{.layout = &slot->layout,
                        .element = slot->fields.owner,
                        .recordFlags = slot->fields.flags,
                        .child = slot->item->frame,
                        .itemFlags = ItemFlags(slot),
                        .width = slot->width,
                        .height = slot->height};
  return 1;
}

ArenaHandle Frm_FrameItemOfChild(FrameRecord* parent, FrameRecord* child) {
  FrameElementTable* table = parent != nullptr && child != nullptr ? parent->elementRecords : nullptr;
  for (int32_t i = 0; table != nullptr && i < table->count; ++i)
    if ((table->slots[i].state & SLOT_LIVE) != 0 && table->slots[i].item->frame == child) return static_cast<ArenaHandle>(i + 1);
  return 0;
}
