// Style-sheet entries, their policy, fetching and the two-pass delivery (sheet_entries.h).
#include "browser/sheet_entries.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/sheet_charset.h"
#include "style/css_text.h"
#include "foundation/port/port_ticks.h"

namespace {

constexpr int32_t MIME_TEXT_CSS = 21;
// Switches of the frame's settings (their second word).
constexpr int32_t SETTINGS_NO_LINKS = 0x80;
constexpr int32_t SETTINGS_NO_IMPORTS = 0x100;
constexpr int32_t SETTINGS_NO_STYLE = 0x200;
// The screen row of the media types.
constexpr uint32_t SHEET_MEDIA_SCREEN = 1u << 7;
// The default time slice of a style-sheet step, in ms.
constexpr int32_t SHEET_STEP_BUDGET_MS = 50;

// Gives null for handle 0. Callers look the pointer up again after calls that may add or remove
// nodes, rather than keep it across them.
SheetEntry* Entry(DocItemStore* store, ArenaHandle handle) {
  return handle != 0 ? static_cast<SheetEntry*>(Tree_GetPayload(&store->tree, handle)) : nullptr;
}
TreeNode* Node(DocItemStore* store, ArenaHandle handle) { return Tree_GetNode(&store->tree, handle); }
int32_t KindOf(const SheetEntry* e) { return e->flags & SHEET_KIND_MASK; }
// Links and imports get their text from a sub-resource load. A style element's text comes from the
// document handler, so its entry has no record of its own.
bool Fetched(const SheetEntry* e) { return KindOf(e) != SHEET_KIND_STYLE; }

bool RecordSharedUnder(DocItemStore* store, ArenaHandle head, ArenaHandle record);

// Entries of the same address share one sub-resource record (the store finds it by URL): the
// record goes only with the last entry that names it.
void DropRecord(DocItemStore* store, SheetEntry* e) {
  const ArenaHandle record = e->record;
  // Cleared before the search below, which would otherwise find this very entry under its list and
  // keep the record for good.
  e->record = 0;
  if (record == 0) return;
  // Both lists count, because a detached entry keeps its record when Sub_DetachSheet moves it.
  if (RecordSharedUnder(store, store->lists[ITEM_LIST_SHEETS], record) ||
      RecordSharedUnder(store, store->lists[ITEM_LIST_DETACHED_SHEETS], record))
    return;
  Sub_ReleaseResource(store, record);
}

// The walk over every entry below a list head in document order: entering (phase 1) and leaving
// (phase 0) each.
struct EntryWalk {
  DocItemStore* store;
  ArenaHandle head;
  TreeWalker walker;
  void Begin() { Tree_WalkBegin(&walker, head, 1); }
  // Steps to the next entry below the head, which itself is never handed out. For a sheet A with
  // one import B the answers are A entering, B entering, B leaving, A leaving, then false; an
  // empty list gives false at once.
  bool Next(ArenaHandle* node, int32_t* phase) {
    for (;;) {
      // Tested before stepping, so that a call after the end gives false again instead of walking
      // on past the head.
      if (Tree_WalkAtEnd(&walker, head, 0)) return false;  // left the head: every entry was seen
      Tree_WalkNext(&walker, &store->tree, node, phase);
      if (*node == 0) return false;
      if (*node != head) return true;
      if (*phase == 0) return false;
    }
  }
};

bool RecordSharedUnder(DocItemStore* store, ArenaHandle head, ArenaHandle record) {
  if (head == 0) return false;
  EntryWalk walk = {store, head, {}};
  walk.Begin();
  ArenaHandle node = 0;
  int32_t phase = 0;
  while (walk.Next(&node, &phase)) {
    // Looking at the entering phase is enough, since each entry is met again when it is left.
    if (phase == 1 && Entry(store, node)->record == record) return true;
  }
  return false;
}

}  // namespace

// Makes an entry that is not yet linked under a list or parent; the caller inserts it and then
// evaluates it. The payload is reset before it is filled in, because Sub_InitSheetEntry releases
// whatever atoms it finds there. Gives 0 when the tree is not ready or no node could be made.
ArenaHandle Sub_NewSheetEntry(DocItemStore* store, intptr_t element, Atom url, uint32_t media, Atom title,
                              int32_t flags, int32_t charset) {
  if (store->treeReady == 0) return 0;
  const ArenaHandle handle = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(SheetEntry)));
  if (handle == 0) return 0;
  *Entry(store, handle) = SheetEntry{};
  Sub_InitSheetEntry(store, handle, element, url, media, title, flags, charset);
  return handle;
}

// Fills a new entry or refills an idle one that is used again. The record is left alone here: the
// Sub_EvaluateSheetEntry call that follows in the adding functions releases it.
void Sub_InitSheetEntry(DocItemStore* store, ArenaHandle entry, intptr_t element, Atom url, uint32_t media, Atom title,
                        int32_t flags, int32_t charset) {
  SheetEntry* e = Entry(store, entry);
  // The new atoms are taken before the old ones go, which may be the same.
  if (url != nullptr) Atom_Retain(url);
  if (title != nullptr) Atom_Retain(title);
  if (e->url != nullptr) Atom_Release(e->url);
  if (e->title != nullptr) Atom_Release(e->title);
  // The progress bits are taken out of the caller's flags, so an entry starts unseen, disabled and
  // not withdrawn whatever was passed. Imports get their enabled bit afterwards, in
  // Sub_AddChildSheet.
  e->flags = flags & ~(SHEET_SEEN | SHEET_ENABLED | SHEET_WITHDRAWN);
  e->state = SHEET_IDLE;
  e->element = element;
  e->charset = charset;
  e->media = media;
  e->url = url;
  e->title = title;
}

// Compares what the entry was made from; state, charset and record take no part. URL and title are
// compared as atoms, by identity. The caller's flags are not masked, so they must stay within
// 0xCF: flags of 0x10, for instance, can never match.
int32_t Sub_SheetEntryEquals(DocItemStore* store, ArenaHandle entry, intptr_t element, Atom url, uint32_t media,
                             Atom title, int32_t flags) {
  const SheetEntry* e = Entry(store, entry);
  return e != nullptr && (e->flags & 0xCF) == flags && e->element == element && e->url == url && e->media == media &&
                 e->title == title
             ? 1
             : 0;
}

// Builds the parser and its document context together and stores them in the store only once both
// are ready. Calling it again with an open parser does nothing and gives 1; on failure both
// allocations are freed and 0 is returned.
int32_t Sub_OpenSheetParser(DocItemStore* store) {
  if (store->sheetParser != nullptr) return 1;
  StoreStyleDoc* doc = static_cast<StoreStyleDoc*>(Mem_AllocZeroed(sizeof(StoreStyleDoc)));
  CssParser* parser = static_cast<CssParser*>(Mem_AllocZeroed(sizeof(CssParser)));
  if (doc == nullptr || parser == nullptr || store->manager == nullptr) {
    if (doc != nullptr) Mem_Free(doc);
    if (parser != nullptr) Mem_Free(parser);
    return 0;
  }
  // The way back from the parser to the store: Sub_ImportStyleSheet gets the context and reads
  // this field.
  doc->store = store;
  BrowserInstance* browser =
      store->frame != nullptr && store->frame->manager != nullptr ? store->frame->manager->browser : nullptr;
  doc->doc.schemes = browser != nullptr ? &browser->schemes : nullptr;
  // The document's media: the rows of the window's media type (the screen row when it names none)
  // and their groups; a declaration whose property serves none of the groups is dropped.
  uint32_t types = store->frame != nullptr ? static_cast<uint32_t>(store->frame->settings.words[SET_MEDIA_TYPE]) : 0;
  if (types == 0) types = SHEET_MEDIA_SCREEN;
  // Kept so that a later step can tell that the frame's media have moved away from those the
  // sheets were chosen for.
  store->mediaInUse = types;
  doc->doc.mediaTypes = types;
  doc->doc.mediaGroups = Css_MediaMask(&store->manager->css, types);
  if (!Css_InitParser(parser, &store->manager->css, &doc->doc)) {
    Mem_Free(parser);
    Mem_Free(doc);
    return 0;
  }
  store->styleDoc = doc;
  store->sheetParser = parser;
  return 1;
}

void Sub_CloseSheetParser(DocItemStore* store) {
  if (store->sheetParser != nullptr) {
    // The parser goes before the context it was opened on, so the context outlives it.
    Css_FreeParser(store->sheetParser);
    Mem_Free(store->sheetParser);
  }
  if (store->styleDoc != nullptr) Mem_Free(store->styleDoc);
  store->sheetParser = nullptr;
  store->styleDoc = nullptr;
}

SheetEntry* Sub_GetSheetEntry(DocItemStore* store, ArenaHandle entry) {
  return store->treeReady != 0 ? Entry(store, entry) : nullptr;
}

// Decides the enabled bit from the frame's policy, which has three bits for each of style
// elements, alternate links and plain links: untitled, preferred title, other title. With policy
// 0x003, a first plain link titled "A" sets the preferred title and passes by bit 0x002; a later
// one titled "B" is tested against 0x004 and stays off.
int32_t Sub_ApplySheetPolicy(DocItemStore* store, ArenaHandle handle) {
  SheetEntry* e = Entry(store, handle);
  const int32_t kind = KindOf(e);
  // An import carries the bit copied from its parent, so the policy is not asked; the bit must be
  // set before this is called.
  if (kind == SHEET_KIND_IMPORT) return (e->flags & SHEET_ENABLED) != 0 ? 1 : 0;
  FrameRecord* frame = store->frame;
  const int32_t policy = frame != nullptr ? frame->loadPolicy : FRM_DEFAULT_SHEET_POLICY;
  int32_t untitled, preferredBit, otherBit;
  if (kind == SHEET_KIND_STYLE) {
    untitled = 0x040, preferredBit = 0x080, otherBit = 0x100;
  } else if ((e->flags & SHEET_ALTERNATE) != 0) {
    untitled = 0x008, preferredBit = 0x010, otherBit = 0x020;
  } else {
    untitled = 0x001, preferredBit = 0x002, otherBit = 0x004;
  }
  // With both title bits set every titled sheet of this kind is on, with neither every one is off.
  // Only when exactly one is set does the preferred title matter.
  const int32_t titled = preferredBit | otherBit;
  // The first titled sheet that is not an alternate names the preferred title, and just while the
  // policy tells titles apart. The frame takes its own reference, so the title outlives the entry.
  if (frame != nullptr && frame->preferredTitle == nullptr && (e->flags & SHEET_ALTERNATE) == 0 &&
      e->title != nullptr && (policy & titled) != 0 && (policy & titled) != titled)
    frame->preferredTitle = Atom_Retain(e->title);
  Atom preferred = nullptr;
  // A title that was selected goes before the one taken from the sheets.
  if (frame != nullptr) preferred = frame->selectedTitle != nullptr ? frame->selectedTitle : frame->preferredTitle;
  bool enabled;
  if (e->title == nullptr)
    enabled = (policy & untitled) != 0;
  else if ((policy & titled) == titled)
    enabled = true;
  else if ((policy & titled) == 0)
    enabled = false;
  else
    enabled = (policy & (e->title == preferred ? preferredBit : otherBit)) != 0;
  if (enabled)
    e->flags |= SHEET_ENABLED;
  else
    e->flags &= ~SHEET_ENABLED;
  return enabled ? 1 : 0;
}

// Starts an entry over: its record is given up, its state is idle, and policy, media and the
// frame's switches then decide whether it has work to do. With evaluate 0 it stays idle and
// disabled, which is how Sub_RestartSheets parks imports until their parent is read again.
void Sub_EvaluateSheetEntry(DocItemStore* store, ArenaHandle handle, int32_t evaluate) {
  SheetEntry* e = Entry(store, handle);
  e->state = SHEET_IDLE;
  e->flags &= ~(SHEET_SEEN | SHEET_WITHDRAWN);
  DropRecord(store, e);
  e = Entry(store, handle);
  if (evaluate == 0) {
    e->flags &= ~(SHEET_SEEN | SHEET_ENABLED | SHEET_WITHDRAWN);
    return;
  }
  Sub_ApplySheetPolicy(store, handle);
  e = Entry(store, handle);
  if ((e->flags & SHEET_ENABLED) == 0) return;
  // Without a parser there is nothing to test the media against, and they count as matching.
  const bool media = store->sheetParser == nullptr || Css_MatchesMedia(store->sheetParser, e->media) != 0;
  // The entry stays enabled but idle, so it neither loads nor holds up others. A change of the
  // frame's media can bring it in through Sub_RestartSheets, which evaluates it again.
  if (!media) return;
  const int32_t switches = store->frame != nullptr ? store->frame->settings.words[SET_FLAGS2] : 0;
  switch (KindOf(e)) {
    case SHEET_KIND_LINK:
      if ((switches & SETTINGS_NO_LINKS) == 0) {
        e->state = SHEET_TO_FETCH;
        store->flags |= ITEM_STORE_HAS_SHEETS;
      }
      break;
    case SHEET_KIND_IMPORT:
      if ((switches & SETTINGS_NO_IMPORTS) == 0) {
        e->state = SHEET_TO_FETCH;
        store->flags |= ITEM_STORE_HAS_SHEETS;
      }
      break;
    default:
      // A style element's text is ready; the store's step delivers it like a fetched sheet.
      if ((switches & SETTINGS_NO_STYLE) == 0) {
        e->state = SHEET_FETCHING;
        store->flags |= ITEM_STORE_HAS_SHEETS;
      }
      break;
  }
}

// The entry bears the document's URL, which serves as the base URL when its text is parsed. The
// import loop check also sees it, so a style element that imports its own document's address is
// refused.
int32_t Sub_AddStyleElementSheet(DocItemStore* store, intptr_t element, uint32_t media, Atom title, int32_t flags,
                                 ArenaHandle* outEntry) {
  Atom url = store->frame != nullptr ? Frm_GetDocUrl(store->frame) : nullptr;
  const int32_t charset = store->frame != nullptr ? Frm_GetCharset(store->frame, 0) : -2;
  return Sub_AddSheetEntry(store, element, url, media, title, (flags & ~SHEET_KIND_MASK) | SHEET_KIND_STYLE, charset,
                           outEntry);
}

int32_t Sub_AddSheetEntry(DocItemStore* store, intptr_t element, Atom url, uint32_t media, Atom title, int32_t flags,
                          int32_t charset, ArenaHandle* outEntry) {
  *outEntry = 0;
  if (store->treeReady == 0 || store->lists[ITEM_LIST_SHEETS] == 0) return -6;
  // A charset of -2 asks for the frame's. The frame's answer may be negative too, and the next
  // line brings every negative value back to -2, the one value that means nothing was named.
  if (charset == -2 && store->frame != nullptr) charset = Frm_GetCharset(store->frame, 0);
  if (charset < 0) charset = -2;  // nothing named: the sheet's own, else UTF-8
  const ArenaHandle handle = Sub_NewSheetEntry(store, element, url, media, title, flags, charset);
  if (handle == 0) return -6;
  // An entry without an element goes to the detached list. The step functions walk the sheet list
  // alone, so such an entry is not fetched or delivered by them.
  Tree_InsertBefore(&store->tree, element != 0 ? store->lists[ITEM_LIST_SHEETS] : store->lists[ITEM_LIST_DETACHED_SHEETS],
                    0, handle);
  Sub_EvaluateSheetEntry(store, handle, 1);
  store->sheetFlags |= SHEETS_CHANGED;
  *outEntry = handle;
  return 0;
}

int32_t Sub_AddImportedSheet(DocItemStore* store, intptr_t position, ArenaHandle parent, Atom url, uint32_t media,
                             int32_t flags, ArenaHandle* outEntry) {
  *outEntry = 0;
  if (store->treeReady == 0 || parent == 0) return -6;
  // An import loop: the parent or one of its ancestors has the same URL. A sheet nested deeper than
  // SHEET_IMPORT_DEPTH_MAX is refused like one, so that this walk and the others up a sheet's
  // ancestors stay short however long a chain of imports a page makes.
  int32_t depth = 0;
  for (ArenaHandle h = parent; h != 0 && h != store->lists[ITEM_LIST_SHEETS] && h != store->lists[ITEM_LIST_DETACHED_SHEETS];
       h = Node(store, h)->parent) {
    // The parent counts as depth 1. An import with SHEET_IMPORT_DEPTH_MAX sheets above it is still
    // accepted, one with a further sheet above is refused with -8.
    if (Entry(store, h)->url == url || ++depth > SHEET_IMPORT_DEPTH_MAX) return -8;
  }
  // The import's fallback charset is its parent's fallback, not the charset that was found for the
  // parent's text, which is not written back to the entry.
  const ArenaHandle handle =
      Sub_AddChildSheet(store, parent, position, url, media, nullptr, (flags & ~SHEET_KIND_MASK) | SHEET_KIND_IMPORT,
                        Entry(store, parent)->charset);
  if (handle == 0) return -6;
  *outEntry = handle;
  return 0;
}

ArenaHandle Sub_AddChildSheet(DocItemStore* store, ArenaHandle parent, intptr_t position, Atom url, uint32_t media,
                              Atom title, int32_t flags, int32_t charset) {
  if (store->treeReady == 0 || parent == 0) return 0;
  const int32_t kind = flags & SHEET_KIND_MASK;
  // The parent's earlier child of the kind at the same position, idle, is used again; a style
  // element or link is at the same position only with the same element.
  ArenaHandle handle = 0;
  // Reading a parent again meets the same @import at the same offset. Using the idle child there
  // keeps a restart from adding a second entry for it.
  for (ArenaHandle c = Node(store, parent)->firstChild; c != 0; c = Node(store, c)->nextSibling) {
    const SheetEntry* e = Entry(store, c);
    // For an import the position is an offset in the parent's text, where 0 is a real place. For
    // the other kinds it is the element, and 0 means there is none, so two entries with 0 must not
    // be taken for the same one.
    if (KindOf(e) == kind && e->state == SHEET_IDLE && e->element == position &&
        (kind == SHEET_KIND_IMPORT || position != 0)) {
      handle = c;
      Sub_InitSheetEntry(store, handle, position, url, media, title, flags, charset);
      break;
    }
  }
  if (handle == 0) {
    handle = Sub_NewSheetEntry(store, position, url, media, title, flags, charset);
    if (handle == 0) return 0;
  }
  // Imports take their parent's enabled bit; the policy leaves them alone.
  if (kind == SHEET_KIND_IMPORT && (Entry(store, parent)->flags & SHEET_ENABLED) != 0)
    Entry(store, handle)->flags |= SHEET_ENABLED;
  Tree_InsertBefore(&store->tree, parent, 0, handle);
  // Comes after the enabled bit was copied, because the evaluation reads that bit for an import
  // and leaves a disabled one idle.
  Sub_EvaluateSheetEntry(store, handle, 1);
  return handle;
}

// The parser's way to report an @import. It turns the context and the opaque sheet pointer back
// into store and entry, and passes on the code of Sub_AddImportedSheet: 0, -6, or -8 for a loop or
// too deep a chain.
int32_t Sub_ImportStyleSheet(CssDocContext* doc, int32_t offset, void* importingSheet, Atom url, uint32_t mediaTypes,
                             uint32_t sheetFlags, void** newSheet) {
  if (newSheet != nullptr) *newSheet = nullptr;
  // The cast relies on the CssDocContext lying at the very start of StoreStyleDoc.
  StoreStyleDoc* owner = reinterpret_cast<StoreStyleDoc*>(doc);
  if (owner == nullptr || owner->store == nullptr) return -6;
  ArenaHandle entry = 0;
  // The pointer is not an address but the entry's handle, packed the same way in
  // Sub_FeedSheetText. The new entry's handle goes back in this form too.
  const ArenaHandle parent = static_cast<ArenaHandle>(reinterpret_cast<uintptr_t>(importingSheet));
  const int32_t code = Sub_AddImportedSheet(owner->store, offset, parent, url, mediaTypes,
                                            static_cast<int32_t>(sheetFlags) & ~SHEET_KIND_MASK, &entry);
  if (code == 0 && newSheet != nullptr) *newSheet = reinterpret_cast<void*>(static_cast<uintptr_t>(entry));
  return code;
}

// Just marks the entry; its state stays as it is. Sub_FinishSheet then skips the final pass for
// it, and evaluating the entry again takes the mark away.
void Sub_WithdrawSheet(DocItemStore* store, ArenaHandle entry) { Entry(store, entry)->flags |= SHEET_WITHDRAWN; }

// Finds the first top-level sheet whose element is not before the given position in the document,
// or 0 when there is none. Imports are not looked at, since their position is a text offset and
// not an element.
ArenaHandle Sub_FindSheetAtPosition(DocItemStore* store, ArenaHandle node, int32_t phase) {
  if (store->treeReady == 0 || store->lists[ITEM_LIST_SHEETS] == 0 || store->frame == nullptr) return 0;
  DocumentRecord* document = store->frame->docSet.current;
  if (document == nullptr) return 0;
  for (ArenaHandle top = Node(store, store->lists[ITEM_LIST_SHEETS])->firstChild; top != 0;
       top = Node(store, top)->nextSibling) {
    const ArenaHandle element = static_cast<ArenaHandle>(static_cast<uintptr_t>(Entry(store, top)->element));
    if (element == 0) continue;
    const int32_t order = Tree_ComparePosition(&document->tree, node, phase, element, 1);
    if (order == TREE_POS_BEFORE || order == TREE_POS_SAME) return top;
  }
  return 0;
}

// Moves the entry with its imports out of the stepped list. The element is cleared as the entry no
// longer belongs to one; the record stays, so a load shared with other entries is kept.
void Sub_DetachSheet(DocItemStore* store, ArenaHandle entry) {
  Entry(store, entry)->element = 0;
  Tree_InsertBefore(&store->tree, store->lists[ITEM_LIST_DETACHED_SHEETS], 0, entry);
}

// Lets go of the atoms of every entry below the head while the nodes stay in the tree. The record
// handles are merely forgotten here, not released.
void Sub_DropSheetAtoms(DocItemStore* store, ArenaHandle listHead) {
  if (store->treeReady == 0 || listHead == 0) return;
  EntryWalk walk = {store, listHead, {}};
  walk.Begin();
  ArenaHandle node = 0;
  int32_t phase = 0;
  while (walk.Next(&node, &phase)) {
    if (phase != 1) continue;
    SheetEntry* e = Entry(store, node);
    if (e->url != nullptr) Atom_Release(e->url);
    if (e->title != nullptr) Atom_Release(e->title);
    // Set to null so that a second call, or refilling the entry, does not release the same atoms
    // twice.
    e->url = e->title = nullptr;
    e->record = 0;
  }
}

// Starts the load of an enabled link or import that is due. Gives 0 also when there is nothing to
// request, -6 when memory runs out and -5 for other failures.
int32_t Sub_RequestSheet(DocItemStore* store, ArenaHandle entry) {
  SheetEntry* e = Entry(store, entry);
  if (!Fetched(e) || (e->flags & SHEET_ENABLED) == 0 || e->state != SHEET_TO_FETCH) return 0;
  ArenaHandle record = 0;
  const int32_t code = Sub_RequestResource(store, e->url, MIME_TEXT_CSS, &record);
  e = Entry(store, entry);
  if (code != 0) {
    // A sheet that cannot be requested turns idle, so the sheets after it do not wait for it.
    e->state = SHEET_IDLE;
    e->record = 0;
    return code == -6 ? -6 : -5;
  }
  e->state = SHEET_FETCHING;
  e->record = record;
  return 0;
}

// Answers 0 when the text can be delivered, -2 when it is still awaited and -5 when there is
// nothing to deliver. It also changes state: a load that is gone or ended without a body turns the
// entry idle, so asking again gives -5 at once.
int32_t Sub_SheetLoadState(DocItemStore* store, ArenaHandle entry) {
  SheetEntry* e = Entry(store, entry);
  if ((e->flags & SHEET_ENABLED) == 0 || e->state == SHEET_IDLE) return -5;
  if (e->state == SHEET_TO_FETCH) {
    if (Fetched(e)) return -2;
    e->state = SHEET_FETCHING;
    return -5;
  }
  if (e->state == SHEET_FETCHING) {
    if (!Fetched(e)) return 0;
    SubresourceItem* item = Sub_GetResource(store, e->record);
    if (item == nullptr) {
      e->state = SHEET_IDLE;
      return -5;
    }
    // Must come before the test for a missing load: an item that still waits would otherwise be
    // taken for a failed one and its sheet given up.
    if ((item->marks & (SUBRES_WAIT_HOST | SUBRES_WAIT_SHARE)) != 0) return -2;
    if (item->load == nullptr) {
      e->state = SHEET_IDLE;
      return -5;
    }
    if (!Req_IsComplete(item->load)) return -2;
    if (item->load->entry != nullptr && item->load->entry->response != nullptr &&
        item->load->entry->response->body != nullptr)
      return 0;
    e->state = SHEET_IDLE;
    return -5;
  }
  return Fetched(e) && e->record != 0 ? 0 : -5;
}

// Gives -3 while a load is really running, -2 for other unfinished work and 0 for none. A sheet
// after its first pass still counts as -2, because its final pass is outstanding.
int32_t Sub_SheetPending(DocItemStore* store, ArenaHandle entry) {
  SheetEntry* e = Entry(store, entry);
  if ((e->flags & SHEET_ENABLED) == 0 || e->state == SHEET_IDLE || e->state == SHEET_FINAL_DONE) return 0;
  if (e->state == SHEET_FETCHING && Fetched(e)) {
    SubresourceItem* item = Sub_GetResource(store, e->record);
    if (item != nullptr && (item->marks & (SUBRES_WAIT_HOST | SUBRES_WAIT_SHARE)) == 0 && item->load != nullptr &&
        !Req_IsComplete(item->load))
      return -3;
  }
  return -2;
}

// Folds the answers of all entries, imports included: -3 wins and ends the walk, -2 is remembered,
// else 0. One sheet waiting for its final pass and one loading thus give -3. With ignoreBody set,
// entries marked as in the body are passed over, each judged by its own flag.
int32_t Sub_SheetsPending(DocItemStore* store, int32_t ignoreBody) {
  if (store->treeReady == 0 || store->lists[ITEM_LIST_SHEETS] == 0) return 0;
  int32_t answer = 0;
  EntryWalk walk = {store, store->lists[ITEM_LIST_SHEETS], {}};
  walk.Begin();
  ArenaHandle node = 0;
  int32_t phase = 0;
  while (walk.Next(&node, &phase)) {
    if (phase != 1) continue;
    if (ignoreBody != 0 && (Entry(store, node)->flags & SHEET_IN_BODY) != 0) continue;
    const int32_t pending = Sub_SheetPending(store, node);
    if (pending == -3) return -3;
    if (pending == -2) answer = -2;
  }
  return answer;
}

// Parses the text for one pass and moves the state on. Pass 1 leads to SHEET_FIRST_DONE, another
// value to SHEET_FINAL_DONE. With null text or no parser just the state moves, so the entry does
// not hold up the walk.
int32_t Sub_FeedSheetText(DocItemStore* store, ArenaHandle entry, const char* text, int32_t length, int32_t charset,
                          int32_t pass) {
  if (text != nullptr && store->sheetParser != nullptr) {
    SheetEntry* e = Entry(store, entry);
    CssSheetContext sheet = {};
    sheet.sheet = reinterpret_cast<void*>(static_cast<uintptr_t>(entry));
    sheet.baseUrl = e->url;
    sheet.text = reinterpret_cast<const uint8_t*>(text);
    sheet.length = length;
    sheet.charset = static_cast<CharsetId>(charset);
    // The low five bits are replaced by the value 2 and the rest is kept: entry flags of 0x43 are
    // passed as 0x42.
    sheet.sheetFlags = (static_cast<uint32_t>(e->flags) & ~0x1Fu) | 2u;
    sheet.pass = pass == 1 ? 1 : 0;
    Css_FeedText(store->sheetParser, &sheet);
    // Looked up again, since parsing can add imported entries to the same tree. The bits are added
    // up over both passes and are read by Sub_SheetMediaUse once the sheet is finished.
    Entry(store, entry)->result |= sheet.mediaWord;
  }
  Entry(store, entry)->state = pass == 1 ? SHEET_FIRST_DONE : SHEET_FINAL_DONE;
  return 0;
}

int32_t Sub_FeedInlineSheet(DocItemStore* store, ArenaHandle entry, int32_t pass) {
  // The document handler keeps the element's text and hands it back for the entry (the frame's
  // sheet feed ends in Sub_FeedSheetText); without its sheet slot only the state moves.
  FrameRecord* frame = store->frame;
  DocObserver* observer = frame != nullptr ? Doc_RecordObserver(frame->docSet.current) : nullptr;
  const intptr_t element = Entry(store, entry)->element;
  if (observer != nullptr && observer->handler->feedInlineStyle != nullptr && element != 0) {
    const int32_t code = observer->handler->feedInlineStyle(
        observer, static_cast<ArenaHandle>(static_cast<uintptr_t>(element)), static_cast<intptr_t>(entry), pass);
    if (code == -6) return -6;
    if (code == 0) return 0;
  }
  // Moves the state without text; otherwise the entry would stay ready and be tried again at every
  // step. Sub_DeliverSheet and Sub_FinishSheet go by the state, so they count this as done in
  // spite of the -5.
  Sub_FeedSheetText(store, entry, nullptr, 0, -1, pass);
  return -5;
}

// Runs for both passes, and each one decides the charset and converts the body anew, as no
// converted text is kept in between. A refused charset or a failed conversion turns the entry
// idle.
int32_t Sub_FinishSheetText(DocItemStore* store, ArenaHandle entry, int32_t pass) {
  SheetEntry* e = Entry(store, entry);
  SubresourceItem* item = Sub_GetResource(store, e->record);
  LoadHandle* load = item != nullptr ? item->load : nullptr;
  const int32_t charset = Sub_DecideSheetCharset(load, e->charset);
  if (charset == SHEET_CHARSET_REFUSED) {
    Entry(store, entry)->state = SHEET_IDLE;
    return -5;
  }
  // The text is converted to the frame's charset, or to UTF-8 when the frame gives none, and the
  // parser is told that target and not the sheet's own charset.
  int32_t target = store->frame != nullptr ? Frm_GetCharset(store->frame, 1) : -1;
  if (target < 0) target = SHEET_CHARSET_UTF8;
  MemHandle text = Sub_ConvertBodyText(load, charset, target);
  if (text == nullptr) {
    Entry(store, entry)->state = SHEET_IDLE;
    return -6;
  }
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  const int32_t code = Sub_FeedSheetText(store, entry, bytes, static_cast<int32_t>(std::strlen(bytes)), target, pass);
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  return code;
}

// The first pass of a sheet whose text is ready. Success is read from the state: a refused sheet
// has turned idle and gives -5. The caller must see to it that the load is complete.
int32_t Sub_DeliverSheet(DocItemStore* store, ArenaHandle entry) {
  SheetEntry* e = Entry(store, entry);
  if (e->state != SHEET_FETCHING) return -5;
  const int32_t code = Fetched(e) ? Sub_FinishSheetText(store, entry, 1) : Sub_FeedInlineSheet(store, entry, 1);
  if (code == -6) return -6;
  return Entry(store, entry)->state == SHEET_FIRST_DONE ? 0 : -5;
}

// The final pass, allowed only after the first. Gives -2 when the first is still to come and -5
// when there is nothing to finish.
int32_t Sub_FinishSheet(DocItemStore* store, ArenaHandle entry) {
  SheetEntry* e = Entry(store, entry);
  if (e->state == SHEET_TO_FETCH || e->state == SHEET_FETCHING) return -2;
  if (e->state != SHEET_FIRST_DONE) return -5;
  if ((e->flags & SHEET_WITHDRAWN) != 0) {
    // A withdrawn sheet is marked finished without being parsed, so it is no longer pending.
    e->state = SHEET_FINAL_DONE;
    return -5;
  }
  const int32_t code = Fetched(e) ? Sub_FinishSheetText(store, entry, 0) : Sub_FeedInlineSheet(store, entry, 0);
  if (code == -6) return -6;
  return Entry(store, entry)->state == SHEET_FINAL_DONE ? 0 : -5;
}

namespace {

// The budget: a delivery with budget 0 ends the step; a positive budget is compared with the time
// used at every fourth delivery, beginning with the first; a negative one never ends it.
struct SheetBudget {
  int32_t budget;
  uint32_t start;
  int32_t deliveries;
  bool Spent() {
    ++deliveries;
    if (budget == 0) return true;
    // The clock is read at deliveries 1, 5, 9 and so on, so up to three further sheets can be
    // parsed after the time has run out.
    if (budget < 0 || (deliveries - 1) % 4 != 0) return false;
    // The difference holds when the tick count wraps: a start of 0xFFFFFFF0 and a reading of 0x10
    // give 0x20, that is 32.
    return static_cast<int32_t>(Port_GetTicks() - start) >= budget;
  }
};

}  // namespace

int32_t Sub_StepStyleSheets(DocItemStore* store, int32_t budget, int32_t* parsed, void* /*settings*/) {
  if (parsed != nullptr) *parsed = 0;
  if (store->treeReady == 0 || store->lists[ITEM_LIST_SHEETS] == 0) return 0;
  // Sheets chosen for the media in use: the simple step; the frame has other media: the step that
  // folds the sheets' media first.
  const uint32_t now = store->frame != nullptr ? static_cast<uint32_t>(store->frame->settings.words[SET_MEDIA_TYPE]) : 0;
  // With either side 0 there is nothing to compare, so the media check is skipped.
  if (now == 0 || now == store->mediaInUse || store->mediaInUse == 0) return Sub_StepSheetsSimple(store, budget, parsed);
  return Sub_StepSheetsWithMedia(store, budget, parsed);
}

int32_t Sub_StepSheetsWithMedia(DocItemStore* store, int32_t budget, int32_t* parsed) {
  if (parsed != nullptr) *parsed = 0;
  if (store->treeReady == 0 || store->lists[ITEM_LIST_SHEETS] == 0) return 0;
  // Every entry's media folded in document order and the entries marked seen; a sheet that comes
  // in or goes out with the frame's media starts the sheets again.
  uint32_t used = 0, all = 0;
  EntryWalk walk = {store, store->lists[ITEM_LIST_SHEETS], {}};
  walk.Begin();
  ArenaHandle node = 0;
  int32_t phase = 0;
  while (walk.Next(&node, &phase)) {
    if (phase != 1) continue;
    // The entry is marked seen after its media were folded, because Sub_SheetMediaUse puts the
    // media of unseen entries into "used" as well.
    Sub_SheetMediaUse(store, node, &used, &all);
    Entry(store, node)->flags |= SHEET_SEEN;
  }
  if (Sub_CheckMediaChange(store, used, all)) {
    if (parsed != nullptr) *parsed = 1;
    return -2;
  }
  // The media in use are the frame's now: deliveries, fetches and final deliveries as usual.
  return Sub_StepSheetsSimple(store, budget, parsed);
}

// Gives 0 when nothing is left, -2 when another step is needed and -6 when memory runs out. A step
// keeps no place in the list: the next one starts at the head again and passes over finished
// sheets by their state.
int32_t Sub_StepSheetsSimple(DocItemStore* store, int32_t budget, int32_t* parsed) {
  if (parsed != nullptr) *parsed = 0;
  if (store->treeReady == 0 || store->lists[ITEM_LIST_SHEETS] == 0) return 0;
  SheetBudget clock = {budget, Port_GetTicks(), 0};
  const ArenaHandle head = store->lists[ITEM_LIST_SHEETS];
  // First pass: fetch what is to be fetched and deliver ready sheets in order, up to the first one
  // that is not ready.
  bool allReady = true;
  bool finalDue = false;
  EntryWalk walk = {store, head, {}};
  walk.Begin();
  ArenaHandle node = 0;
  int32_t phase = 0;
  while (walk.Next(&node, &phase)) {
    SheetEntry* e = Entry(store, node);
    if (phase == 1) {
      e->flags |= SHEET_SEEN;
      // Requested even when an earlier sheet is not ready, so that loads run side by side although
      // deliveries keep their order.
      if (e->state == SHEET_TO_FETCH) {
        const int32_t fetched = Sub_RequestSheet(store, node);
        if (fetched == -6) return -6;
      }
      e = Entry(store, node);
      if (!allReady || (e->flags & SHEET_ENABLED) == 0) continue;
      if (e->state == SHEET_TO_FETCH || e->state == SHEET_FETCHING) {
        const int32_t state = Sub_SheetLoadState(store, node);
        if (state == 0) {
          const int32_t code = Sub_DeliverSheet(store, node);
          if (code == -6) return -6;
          if (code == 0 && parsed != nullptr) *parsed = 1;
          if (code == 0 && clock.Spent()) {
            store->sheetsBudgetSpent = 1;
            return -2;
          }
        } else if (state == -2) {
          // Later sheets must not be delivered ahead of this one, as that would change the order
          // of the rules. A failed sheet answers -5 and does not block.
          allReady = false;
        }
      }
    } else if (allReady && (e->flags & SHEET_ENABLED) != 0 && e->state == SHEET_FIRST_DONE) {
      // Judged on leaving, when the sheet's imports have been walked. If one of them is not ready,
      // allReady is already false and this sheet causes no finishing walk.
      finalDue = true;
    }
  }
  if (!finalDue) return allReady ? 0 : -2;
  // The finishing walk: final deliveries when leaving an entry, until one is still loading.
  walk.Begin();
  bool loading = false;
  while (walk.Next(&node, &phase)) {
    SheetEntry* e = Entry(store, node);
    if (phase == 1) {
      if ((e->flags & SHEET_ENABLED) != 0 && (e->state == SHEET_TO_FETCH || e->state == SHEET_FETCHING)) {
        // Stops at the first sheet without its text. If A has been delivered but its import B is
        // still loading, the walk ends on entering B, before A is left, so A's final pass waits
        // too.
        loading = true;
        break;
      }
      continue;
    }
    if (e->state != SHEET_FIRST_DONE) continue;
    const int32_t code = Sub_FinishSheet(store, node);
    if (code == -6) return -6;
    if (code == 0 && parsed != nullptr) *parsed = 1;
    if (code == 0 && clock.Spent()) {
      store->sheetsBudgetSpent = 1;
      return -2;
    }
  }
  return loading ? -2 : 0;
}

// Translates a step's answer for the caller: 1 for done, 0 for more to do, 3 for memory running
// out. Styles switched off count as done. A hook in the manager takes the place of the built-in
// step.
int32_t Sub_StepSheets(DocItemStore* store) {
  if ((store->flags & ITEM_STORE_STYLE_OFF) != 0) return 1;
  int32_t parsed = 0;
  SubSheetStepHook hook = store->manager != nullptr ? store->manager->sheetStep : nullptr;
  const int32_t answer =
      hook != nullptr ? hook(store, SHEET_STEP_BUDGET_MS, &parsed, nullptr) : Sub_StepStyleSheets(store, SHEET_STEP_BUDGET_MS, &parsed, nullptr);
  if (answer == -6) return 3;
  if (parsed != 0) store->sheetFlags |= SHEETS_CHANGED;
  return answer == 0 ? 1 : 0;
}

int32_t Sub_RestartSheets(DocItemStore* store) {
  // Done first, so that a failure leaves the entries and flags untouched.
  if (store->sheetParser != nullptr && !Css_ResetParser(store->sheetParser)) return -6;
  store->flags &= ~ITEM_STORE_STYLE_OFF;
  store->sheetFlags &= ~(64 | 128);
  const ArenaHandle head = store->lists[ITEM_LIST_SHEETS];
  if (head == 0) return 0;
  for (ArenaHandle top = Node(store, head)->firstChild; top != 0; top = Node(store, top)->nextSibling) {
    Sub_EvaluateSheetEntry(store, top, 1);
    for (ArenaHandle child = Node(store, top)->firstChild; child != 0; child = Node(store, child)->nextSibling) {
      // Imports are parked rather than evaluated: they come back when the parent's text is parsed
      // again and Sub_AddChildSheet finds them idle at their offset.
      Sub_EvaluateSheetEntry(store, child, 0);
    }
  }
  int32_t parsed = 0;
  return Sub_StepStyleSheets(store, SHEET_STEP_BUDGET_MS, &parsed, nullptr);
}

// ---- Media ------------------------------------------------------------------------------------

namespace {

// Uses the same default as Sub_OpenSheetParser, so a frame that names no media does not look
// changed against a parser opened for the screen.
uint32_t FrameMedia(const DocItemStore* store) {
  const uint32_t types =
      store->frame != nullptr ? static_cast<uint32_t>(store->frame->settings.words[SET_MEDIA_TYPE]) : 0;
  return types != 0 ? types : SHEET_MEDIA_SCREEN;
}


bool IsListHead(const DocItemStore* store, ArenaHandle h) {
  for (ArenaHandle head : store->lists)
    if (head == h) return true;
  return false;
}

}  // namespace

// Narrows the mask by the media of the entry and of each sheet above it; bit 0 stands for all
// media and narrows nothing. From mask 1, an import for 0x80 inside a sheet for 0x180 gives 0x80,
// while inside a sheet for 0x100 it gives 0, no media at all.
uint32_t Sub_SheetMedia(DocItemStore* store, ArenaHandle entry, uint32_t mask) {
  for (ArenaHandle h = entry; h != 0 && !IsListHead(store, h); h = Node(store, h)->parent) {
    const uint32_t media = Entry(store, h)->media;
    if (media & 1u) continue;
    mask = (mask & 1u) ? media : (mask & media);
  }
  return mask;
}

uint32_t Sub_SheetMediaUse(DocItemStore* store, ArenaHandle entry, uint32_t* used, uint32_t* all) {
  const SheetEntry* e = Entry(store, entry);
  uint32_t media = Sub_SheetMedia(store, entry, 1u);
  // A finished sheet also serves the media of its @media rules.
  if (e->state == SHEET_FINAL_DONE) media |= e->result;
  // Disabled sheets, sheets in the body and kinds switched off in the settings get their media
  // returned but not folded, so they cannot cause a restart.
  if ((e->flags & SHEET_ENABLED) == 0 || (e->flags & SHEET_IN_BODY) != 0) return media;
  const int32_t switches = store->frame != nullptr ? store->frame->settings.words[SET_FLAGS2] : 0;
  const int32_t off = KindOf(e) == SHEET_KIND_LINK     ? SETTINGS_NO_LINKS
                      : KindOf(e) == SHEET_KIND_IMPORT ? SETTINGS_NO_IMPORTS
                                                       : SETTINGS_NO_STYLE;
  if ((switches & off) != 0) return media;
  *all |= media;
  if ((e->flags & SHEET_SEEN) == 0) *used |= media;
  return media;
}

// Takes over the frame's new media and starts the sheets again if that changes which ones apply; 1
// means they were restarted. Going from 0x80 to 0x100 with a seen sheet for 0x100, "all" is 0x100
// and "used" 0, so comesIn is 0x100. Were that sheet unseen, "used" would hold the bit and comesIn
// would be 0.
int32_t Sub_CheckMediaChange(DocItemStore* store, uint32_t used, uint32_t all) {
  if ((store->flags & ITEM_STORE_MEDIA_FIXED) != 0 || store->treeReady == 0) return 0;
  const uint32_t now = FrameMedia(store), old = store->mediaInUse;
  if (now == old || old == 0) return 0;
  // A sheet already seen comes in with the new media (its bits are in "all" but no newly seen
  // sheet brought them), or one chosen for the old media goes out with them. The all-media bit
  // never changes side.
  const uint32_t comesIn = now & all & ~used & ~1u;
  const uint32_t goesOut = old & all & ~now & ~1u;
  // Must be set before the restart, which runs a step itself: that step then finds the media equal
  // and takes the simple way instead of coming back here.
  store->mediaInUse = now;
  if (store->styleDoc != nullptr) {
    StoreStyleDoc* doc = static_cast<StoreStyleDoc*>(store->styleDoc);
    // The parser was opened on this context, so it has to hold the new media before sheets are
    // evaluated and parsed again.
    doc->doc.mediaTypes = now;
    if (store->manager != nullptr) doc->doc.mediaGroups = Css_MediaMask(&store->manager->css, now);
  }
  if (comesIn == 0 && goesOut == 0) return 0;
  // Started again under the new media; the mark has the document's handler restyle the document
  // with the rebuilt rule store.
  if (Sub_RestartSheets(store) == -6) return 0;
  // Also reached when the restarted step answered -2, which merely means that sheets are still to
  // be loaded or parsed.
  store->sheetFlags |= SHEETS_MOVED;
  return 1;
}

// Changes the settings and wakes the browser; no sheet is touched here. The next step notices that
// the frame's media differ from those in use.
void Sub_SetFrameMedia(FrameRecord* frame, uint32_t mediaTypes) {
  if (frame == nullptr) return;
  frame->settings.words[SET_MEDIA_TYPE] = static_cast<int32_t>(mediaTypes);
  BrowserInstance* browser = frame->manager != nullptr ? frame->manager->browser : nullptr;
  if (browser != nullptr) {
    frame->settings.words[SET_MEDIA_MASK] =
        static_cast<int32_t>(Css_MediaMask(&browser->subresources.css, mediaTypes));
    Brw_Wake(browser);
  }
}

// ---- The rule store, for the style system ----

int32_t Sub_MatchesMedia(DocItemStore* store, uint32_t mediaTypes) {
  // Without a parser the answer is no, unlike in Sub_EvaluateSheetEntry, where a missing parser
  // lets the media pass.
  return store->sheetParser != nullptr ? Css_MatchesMedia(store->sheetParser, mediaTypes) : 0;
}

int32_t Sub_CollectElementRules(DocItemStore* store, DocTree* tree, ArenaHandle element, ArenaHandle firstChunk,
                                ArenaHandle* out) {
  *out = 0;
  // No parser means no rules, which is a success with an empty list. Sub_ApplyMatchedRules accepts
  // that list 0 and also gives 1.
  if (store->sheetParser == nullptr) return 1;
  DocumentRecord* document = store->frame != nullptr ? store->frame->docSet.current : nullptr;
  const Atom base = document != nullptr ? Css_DocumentBase(document) : nullptr;
  return Sty_CollectMatchedRules(store->sheetParser, tree, base, element, firstChunk, out);
}

int32_t Sub_OpenRuleWalker(DocItemStore* store, ArenaHandle matchedList, uint32_t state, CssCascadeWalker* walker) {
  if (store->sheetParser == nullptr) return 0;
  return Sty_OpenStyleWalker(store->sheetParser, matchedList, state, walker);
}

void Sub_CloseRuleWalker(DocItemStore* store, CssCascadeWalker* walker) {
  if (store->sheetParser != nullptr) Sty_CloseStyleWalker(store->sheetParser, walker);
}

namespace {
// Declarations with this property number are passed over by both functions that copy matched
// rules.
constexpr int32_t kShorthandProperty = 113;
}  // namespace

// Copies the matched declarations into the builder in the order the walker gives them, all with
// the builder's own origin. Gives 0 when the walker cannot be opened, in which case there is none
// to close.
int32_t Sub_ApplyMatchedRules(DocItemStore* store, StyleBuilder* builder, ArenaHandle matchedList, uint32_t state) {
  if (matchedList == 0) return 1;
  CssCascadeWalker walker;
  if (!Sub_OpenRuleWalker(store, matchedList, state, &walker)) return 0;
  for (const StyleEntry* e = Sty_NextDeclaration(&walker, 0, -1); e != nullptr; e = Sty_NextDeclaration(&walker, 0, -1)) {
    const StyleEntry entry = *e;  // the copy may allocate and move the matched values
    if (entry.property == kShorthandProperty) continue;
    Sty_CopyEntry(builder, &entry, builder->origin);
  }
  Sub_CloseRuleWalker(store, &walker);
  return 1;
}

// Like Sub_ApplyMatchedRules, but for the declarations in the given range, each copied with the
// origin the walker reports for it.
int32_t Sub_ApplyMatchedRulesEx(DocItemStore* store, StyleBuilder* builder, ArenaHandle matchedList, uint32_t state,
                                int32_t from, int32_t to) {
  static constexpr int32_t kOrigins[4] = {0x20, 0x40, 0x80, 0xA0};
  if (matchedList == 0) return 1;
  CssCascadeWalker walker;
  if (!Sub_OpenRuleWalker(store, matchedList, state, &walker)) return 0;
  int32_t origin = 0;
  for (const StyleEntry* e = Sty_NextDeclarationInRange(&walker, from, to, &origin); e != nullptr;
       e = Sty_NextDeclarationInRange(&walker, from, to, &origin)) {
    const StyleEntry entry = *e;
    if (entry.property == kShorthandProperty) continue;
    // The mask keeps the index within the four table values: origin 1 gives 0x40, and 5 would give
    // the same.
    Sty_CopyEntry(builder, &entry, kOrigins[origin & 3]);
  }
  Sub_CloseRuleWalker(store, &walker);
  return 1;
}
