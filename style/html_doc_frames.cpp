// Frame and frameset records of the load walk, the open walk's wait for them, their boxes in the
// build walk and an iframe's change of source.
#include <cstring>

#include "markup/tree/doc_attr.h"
#include "style/html_doc_frames.h"
#include "style/html_doc_internal.h"

namespace {

const HdocFrameRecordOps* Records() { return Hdoc_GetFrameRecordOps(); }
const HdocFrameLayoutOps* FrameLayout() { return Hdoc_GetFrameLayoutOps(); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Narrows the pointer and length in place without copying, so the result still points into the
// caller's text. Null text is left as it is, length included.
void Trim(const char** text, int32_t* length) {
  if (!*text) return;
  while (*length > 0 && IsSpace(**text)) (*text)++, (*length)--;
  while (*length > 0 && IsSpace((*text)[*length - 1])) (*length)--;
}

// An unsigned decimal number: 1 with the value, else 0.
int32_t Unsigned(const char* text, int32_t length, int32_t* out) {
  const char* p = text;
  int32_t n = length;
  Trim(&p, &n);
  // A leading plus is accepted only with a digit behind it, so "+" alone is refused while "+3"
  // passes. Null text has to come with length 0, as EachAttribute hands it out, because p[0] is
  // read before p is tested. On refusal the output is left untouched, and callers rely on that to
  // keep their defaults.
  const int32_t first = n > 0 && p[0] == '+' ? 1 : 0;
  if (!p || n <= first || p[first] < '0' || p[first] > '9') return 0;
  *out = Attr_ParseUnsigned(p, n, nullptr, nullptr);
  return 1;
}

// "frameborder": "yes" or no value gives borders, "no" none, a number borders unless it is 0, and
// text without digits borders.
bool FrameBorderOn(const char* text, int32_t length) {
  if (!text) return true;
  const char* p = text;
  int32_t n = length;
  // For " 0 " the spaces go first, Unsigned then gives 0 and borders are off; "3" turns them on,
  // and so does "abc", which Unsigned refuses.
  Trim(&p, &n);
  if (Hdoc_EqualsNoCase(p, n, "no")) return false;
  int32_t value = 0;
  if (Unsigned(p, n, &value)) return value != 0;
  return true;
}

// Calls fn for each attribute until it returns false; the iterator is ended either way. A missing
// value arrives as null with length 0. Text that must outlast the walk has to be copied, which is
// what ValueCopy is for.
template <typename Fn>
void EachAttribute(DocTree* tree, ArenaHandle node, Fn fn) {
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload || !payload->firstChunk) return;
  AttrIter iter;
  if (!Attr_IterBegin(&iter, tree, payload->firstChunk)) return;
  AttrEntry* entry = nullptr;
  const char* value = nullptr;
  int32_t length = 0;
  while (Attr_IterNext(&iter, &entry, &value, &length)) {
    if (!fn(entry, value, value ? length : 0)) break;
  }
  Attr_IterEnd(&iter);
}

// A copy of an attribute's value taken out of the tree's pages (they move on allocation).
struct ValueCopy {
  char* text = nullptr;
  int32_t length = 0;
  bool present = false;
  ~ValueCopy() {
    if (text) Mem_Free(text);
  }
  // Replaces an earlier value, so a repeated call doesn't leak. A null value succeeds with present
  // set and text left null; false means only that the allocation failed. The extra byte holds a
  // terminating zero that length doesn't count.
  bool Set(const char* value, int32_t n) {
    present = true;
    if (text) Mem_Free(text), text = nullptr;
    length = 0;
    if (!value) return true;
    text = static_cast<char*>(Mem_Alloc(n + 1));
    if (!text) return false;
    if (n > 0) std::memcpy(text, value, static_cast<size_t>(n));
    text[n] = 0;
    length = n;
    return true;
  }
};

FrameElementRecord* Record(DocObserver* observer, ArenaHandle handle) {
  return handle && Records() && Records()->record ? Records()->record(observer->frame, handle) : nullptr;
}

ArenaHandle ParentOf(DocTree* tree, ArenaHandle node) {
  const TreeNode* links = Tree_GetNode(tree, node);
  return links ? links->parent : 0;
}

// Resets the output first, so callers may pass an uninitialised struct and still read defaults
// when no settings call is installed.
void Settings(DocObserver* observer, HdocFrameSettings* out) {
  *out = HdocFrameSettings{};
  if (Records() && Records()->settings) Records()->settings(observer->frame, out);
}

// The URL of a frame's source text: resolved, and dropped when the frame may not show it.
int32_t ResolveSource(DocObserver* observer, const char* text, int32_t length, Atom* out) {
  *out = nullptr;
  Trim(&text, &length);
  // A blank source is a success with no URL, not an error.
  if (!text || length <= 0 || !Records()->resolveUrl) return 0;
  const int32_t resolved = Records()->resolveUrl(observer->frame, text, length, out);
  if (resolved != 0) {
    // On failure the caller gets a null URL and owns nothing, even if the resolver had already
    // filled in an atom.
    if (*out) Atom_Release(*out);
    *out = nullptr;
    return resolved;
  }
  // A refused URL still returns 0 with a null atom, so callers handle it exactly like a frame with
  // no source.
  if (*out && !Hdoc_IsFrameSourceAllowed(observer, *out)) {
    Atom_Release(*out);
    *out = nullptr;
  }
  return 0;
}

}  // namespace

// ---- Records ----

int32_t Hdoc_IsFrameSourceAllowed(DocObserver* observer, Atom url) {
  if (!url) return 1;
  // URLs are compared as atom pointers, not by their text.
  if (observer->record && observer->record->url == url) return 0;
  if (!Records() || !Records()->documentUrl) return 1;
  // A frame may show neither its own document nor one of its ancestors': that would recurse.
  for (int32_t level = 0; level < 64; level++) {
    // Level 0 upwards is asked for until there is no further document, with 64 levels as the upper
    // limit.
    const Atom document = Records()->documentUrl(observer->frame, level);
    if (!document) break;
    if (document == url) return 0;
  }
  return 1;
}

// Finds the record of the nearest enclosing frameset, or 0 when there is none. When before is
// given, it also finds the sibling that the element's record must precede to keep the records in
// document order; 0 there means no later sibling was found.
ArenaHandle Elem_FindFramesetSlot(DocObserver* observer, ArenaHandle element, ArenaHandle record, ArenaHandle* before) {
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  ArenaHandle parent = 0;
  for (ArenaHandle at = ParentOf(tree, element); at; at = ParentOf(tree, at)) {
    if (Doc_NodeKind(tree, at) != DOC_KIND_ELEMENT) continue;
    // A frameset that has no record yet is passed over, and the search goes on to the ancestors
    // outside it.
    if (Hdoc_ElementId(tree, at) == id.frameset && Hdoc_GetSlot(tree, at, 1)) {
      parent = Hdoc_GetSlot(tree, at, 1);
      break;
    }
  }
  if (!before) return parent;
  *before = 0;
  if (!Records() || !Records()->lastChild || !Records()->previousSibling) return parent;
  // From the last child backwards: the earliest child whose owner lies after the element.
  for (ArenaHandle child = Records()->lastChild(observer->frame, parent); child;
       child = Records()->previousSibling(observer->frame, child)) {
    // On a repeated start the record may already be linked among its siblings, and it must not be
    // chosen as its own successor.
    if (child == record) continue;
    const FrameElementRecord* r = Record(observer, child);
    // A record loses its owner in Elem_FrameElementFreed and then has no position to compare.
    if (!r || !r->owner) continue;
    // With children A, C and D in place and B being added, D and then C are taken as before, and A
    // ends the walk, leaving C.
    if (Tree_ComparePosition(tree, r->owner, 1, element, 1) != TREE_POS_AFTER) break;
    *before = child;
  }
  return parent;
}

// Reads the element's attributes into its record and returns 1, or 0 on failure, unlike the start
// functions, which use 0 for success and -6 for failure. The caller must have set the record's
// border flag and flag groups first, because this code starts from them.
int32_t Elem_ParseFrameAttributes(DocObserver* observer, ArenaHandle element, ArenaHandle handle) {
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  const int32_t kind = Hdoc_ElementId(tree, element);
  FrameElementRecord* r = Record(observer, handle);
  if (!r) return 0;
  // The old atoms are released and cleared before anything can fail, so an early return leaves a
  // record without name or URL rather than one with dangling pointers.
  if (r->name) Atom_Release(r->name);
  if (r->url) Atom_Release(r->url);
  r->name = nullptr;
  r->url = nullptr;
  r->marginWidth = -1;
  r->marginHeight = -1;
  r->scrolling = FRAME_SCROLL_AUTO;
  ValueCopy name, source;
  int32_t marginWidth = -1, marginHeight = -1, scrolling = FRAME_SCROLL_AUTO;
  bool noResize = false, colourGiven = false, ok = true;
  // Starts from the border that Elem_StartFrame took over from the parent frameset; only a frame's
  // own "frameborder" changes it.
  bool border = (r->flags & FRAME_REC_BORDER) != 0;
  uint32_t colour = 0;
  EachAttribute(tree, element, [&](const AttrEntry* e, const char* v, int32_t n) {
    int32_t number = 0;
    if (Hdoc_AttrNameIs(e, "name")) {
      const char* p = v;
      int32_t m = n;
      Trim(&p, &m);
      ok = name.Set(p, m);
    } else if (Hdoc_AttrNameIs(e, "noresize")) {
      // The attribute's presence is enough; its value isn't read.
      noResize = kind == id.frame;
    } else if (Hdoc_AttrNameIs(e, "scrolling")) {
      const char* p = v;
      int32_t m = n;
      Trim(&p, &m);
      scrolling = Hdoc_EqualsNoCase(p, m, "yes") ? FRAME_SCROLL_YES : Hdoc_EqualsNoCase(p, m, "no") ? FRAME_SCROLL_NO : 0;
    } else if ((Hdoc_AttrNameIs(e, "src") && kind != id.object) || (Hdoc_AttrNameIs(e, "data") && kind == id.object)) {
      ok = source.Set(v, n);
    } else if (Hdoc_AttrNameIs(e, "marginwidth")) {
      // A value that isn't a number leaves the margin at -1, the same as a missing attribute.
      if (Unsigned(v, n, &number)) marginWidth = number;
    } else if (Hdoc_AttrNameIs(e, "marginheight")) {
      if (Unsigned(v, n, &number)) marginHeight = number;
    } else if (Hdoc_AttrNameIs(e, "bordercolor") && kind == id.frame) {
      colour = Attr_ParseColor(v, n);
      colourGiven = colour != 0;  // an empty value gives none
    } else if (Hdoc_AttrNameIs(e, "frameborder") && kind == id.frame) {
      border = FrameBorderOn(v, n);
    }
    return ok;
  });
  if (!ok) return 0;
  Atom nameAtom = nullptr, url = nullptr;
  if (name.text && name.length > 0) {
    nameAtom = Atom_Intern(name.text, name.length, 0);
    if (!nameAtom) return 0;
  }
  // Only -6 stops the parse. After any other resolve error the URL is null and the frame is set up
  // without a source.
  if (source.text && Records() && ResolveSource(observer, source.text, source.length, &url) == -6) {
    if (nameAtom) Atom_Release(nameAtom);
    return 0;
  }
  // The record is fetched again because it may have moved during the calls above. If it is gone,
  // the new atoms have no owner and are released here.
  r = Record(observer, handle);
  if (!r) {
    if (nameAtom) Atom_Release(nameAtom);
    if (url) Atom_Release(url);
    return 0;
  }
  // The record takes over both atoms here, so neither is released on this path.
  r->name = nameAtom;
  r->url = url;
  r->marginWidth = marginWidth;
  r->marginHeight = marginHeight;
  r->scrolling = scrolling;
  HdocFrameSettings settings;
  Settings(observer, &settings);
  // This replaces the whole group chosen earlier from the mode words, so it has to come after
  // Elem_StartFrame has stored them.
  if ((settings.frameFlags & 0x2000) && scrolling == FRAME_SCROLL_NO) {
    r->flags = (r->flags & ~FRAME_REC_GROUP_B) | FRAME_REC_GROUP_B_1000;
  }
  // Without a usable colour of its own, the frame keeps the one already in the record, which may
  // be the parent frameset's.
  if (colourGiven) r->borderColour = colour;
  r->flags = noResize ? r->flags | FRAME_REC_NO_RESIZE : r->flags & ~FRAME_REC_NO_RESIZE;
  r->flags = border ? r->flags | FRAME_REC_BORDER : r->flags & ~FRAME_REC_BORDER;
  return 1;
}

// Creates or refreshes a frameset's record: 0 on success, -6 on failure. A handle that is already
// set is reused, so starting an element again doesn't make a second record. The new track data is
// built completely before the old is freed, so a failure on the way leaves the record's earlier
// grid in place.
int32_t Elem_StartFrameset(DocObserver* observer, ArenaHandle element, ArenaHandle* handle) {
  if (!Records() || !Records()->newRecord || !Records()->record) return 0;
  DocTree* tree = observer->tree;
  if (!*handle) {
    *handle = Records()->newRecord(observer->frame, element, 1);
    if (!*handle) return -6;
  }
  ArenaHandle before = 0;
  const ArenaHandle parent = Elem_FindFramesetSlot(observer, element, *handle, &before);
  // The record is linked before its attributes are read, the reverse of the order in
  // Elem_StartFrame.
  if (Records()->insertRecord && !Records()->insertRecord(observer->frame, parent, before, *handle)) return -6;
  // Defaults: a nested frameset takes its parent's border, a top-level one grey borders.
  uint32_t colour = FRAME_DEFAULT_BORDER_COLOUR;
  bool border = true;
  // -1 means that no width is known yet. It is settled only after all attributes are read, because
  // the fallback depends on "frameborder", which may come after "border".
  int32_t width = -1;
  // The parent's values are copied to locals, so no pointer into its record is needed later.
  if (const FrameElementRecord* p = parent ? Record(observer, parent) : nullptr) {
    colour = p->borderColour;
    border = (p->flags & FRAME_REC_BORDER) != 0;
    width = p->frameset.borderWidth;
  }
  ValueCopy rows, cols;
  bool ok = true;
  EachAttribute(tree, element, [&](const AttrEntry* e, const char* v, int32_t n) {
    int32_t number = 0;
    if (Hdoc_AttrNameIs(e, "border")) {
      // Only a top-level frameset sets the width; a nested one keeps its parent's and ignores its
      // own "border".
      if (!parent && Unsigned(v, n, &number)) width = number;
    } else if (Hdoc_AttrNameIs(e, "bordercolor")) {
      // An empty value is no colour: the default or the parent's stays.
      if (const uint32_t given = Attr_ParseColor(v, n)) colour = given;
    } else if (Hdoc_AttrNameIs(e, "cols")) {
      ok = cols.Set(v, n);
    } else if (Hdoc_AttrNameIs(e, "rows")) {
      ok = rows.Set(v, n);
    } else if (Hdoc_AttrNameIs(e, "frameborder")) {
      border = FrameBorderOn(v, n);
    }
    return ok;
  });
  if (!ok) return -6;
  // A top-level frameset with frameborder="no" and no "border" gets 2, while border="0" stays 0
  // because only -1 is replaced.
  if (width == -1) width = border ? 6 : 2;
  FramesetSource source{};
  // A missing or empty list is read as "*", which in HTML is one track taking all the space.
  source.rows = rows.length > 0 ? Atom_Intern(rows.text, rows.length, 0) : Atom_InternCStr("*");
  source.cols = cols.length > 0 ? Atom_Intern(cols.text, cols.length, 0) : Atom_InternCStr("*");
  if (source.rows && source.cols) {
    // Called without output arguments, for the number of entries alone.
    source.rowCount = Attr_ParseMultiLength(Atom_Text(source.rows), Atom_Length(source.rows), nullptr, nullptr);
    source.columns = Attr_ParseMultiLength(Atom_Text(source.cols), Atom_Length(source.cols), nullptr, nullptr);
    source.borderWidth = width;
    // One entry for each track: 2 rows and 3 columns take 5. Elem_FillFramesetCells later writes
    // this block with the columns first, so both counts must stay in step with its size.
    source.tracks = Mem_NewHandleZeroed(
        static_cast<int32_t>(sizeof(FramesetTrackWords)) * (source.rowCount + source.columns));
  }
  // The struct began zeroed, so members that were never filled are null when the partial value is
  // freed.
  if (!source.rows || !source.cols || !source.tracks) {
    Attr_FreeValue(&source, 0);
    return -6;
  }
  // Looked up only now, after the allocations, since the record may have moved.
  FrameElementRecord* r = Record(observer, *handle);
  if (!r) {
    Attr_FreeValue(&source, 0);
    return -6;
  }
  // Clearing the load mark makes Elem_WaitFrameLoadPassed hold the open walk again until this load
  // is marked as passed.
  r->flags = (r->flags & ~(FRAME_REC_LOAD_PASSED | FRAME_REC_BORDER)) | FRAME_REC_FRAMESET |
             (border ? FRAME_REC_BORDER : 0u);
  r->owner = element;
  r->topLevel = parent ? 0 : 1;
  r->borderColour = colour;
  // A reused record still owns the grid of its earlier start. It is freed before the struct copy
  // hands the new atoms and track handle to the record.
  Attr_FreeValue(&r->frameset, 0);
  r->frameset = source;
  return 0;
}

// Creates or refreshes the record of a frame, iframe or framed object; 0 on success, -6 on
// failure. The order matters: inherited values and flags go into the record first, then the
// attributes adjust them, and the record is linked last, so a new record whose attributes fail
// isn't put among its siblings.
int32_t Elem_StartFrame(DocObserver* observer, ArenaHandle element, ArenaHandle* handle, int32_t inlineFrame) {
  if (!Records() || !Records()->newRecord || !Records()->record) return 0;
  if (!*handle) {
    *handle = Records()->newRecord(observer->frame, element, 0);
    if (!*handle) return -6;
  }
  ArenaHandle before = 0;
  const ArenaHandle parent = Elem_FindFramesetSlot(observer, element, *handle, &before);
  HdocFrameSettings settings;
  Settings(observer, &settings);
  uint32_t parentColour = 0;
  bool parentBorder = false;
  if (const FrameElementRecord* p = parent ? Record(observer, parent) : nullptr) {
    parentColour = p->borderColour;
    parentBorder = (p->flags & FRAME_REC_BORDER) != 0;
  }
  FrameElementRecord* r = Record(observer, *handle);
  if (!r) return -6;
  r->owner = element;
  r->flags &= ~FRAME_REC_LOAD_PASSED;
  // Without an enclosing frameset there is nothing to inherit, and the record keeps the colour and
  // border it has.
  if (parent) {
    r->borderColour = parentColour;
    r->flags = parentBorder ? r->flags | FRAME_REC_BORDER : r->flags & ~FRAME_REC_BORDER;
  }
  // For group A, word 1 gives 0x400 and 2 gives 0x200; for group B they give 0x3000 and 0x1000.
  // Any other word sets no bit.
  auto groupA = [](int32_t word) { return word == 1 ? 0x400u : word == 2 ? 0x200u : 0u; };
  auto groupB = [](int32_t word) { return word == 1 ? 0x3000u : word == 2 ? 0x1000u : 0u; };
  // The groups are emptied first, so a repeated start doesn't mix old bits with those of changed
  // settings.
  uint32_t flags = r->flags & ~(FRAME_REC_GROUP_A | FRAME_REC_GROUP_B | FRAME_REC_SETTING);
  if (inlineFrame) {
    // Inline frames take their modes from words 2 and 3, frames of a grid from words 0 and 1, and
    // the latter only when layout flag 0x400 is set.
    flags = (flags | FRAME_REC_INLINE) & ~FRAME_REC_SCROLL_MODE;
    flags |= groupA(settings.modeWords[2]) | groupB(settings.modeWords[3]);
    if (settings.layoutModeFlags & 0x800) flags |= FRAME_REC_SETTING;
  } else if (settings.layoutModeFlags & 0x400) {
    flags |= FRAME_REC_TABLE_MODE_BITS | groupA(settings.modeWords[0]) | groupB(settings.modeWords[1]);
  } else {
    flags &= ~FRAME_REC_CLEARED_BITS;
  }
  // Stored before the attributes are parsed, because Elem_ParseFrameAttributes changes these same
  // flags in the record.
  r->flags = flags;
  // Here 0 is the failure answer, and it is turned into this function's -6.
  if (!Elem_ParseFrameAttributes(observer, element, *handle)) return -6;
  if (Records()->insertRecord && !Records()->insertRecord(observer->frame, parent, before, *handle)) return -6;
  return 0;
}

int32_t Elem_MarkFrameLoadPassed(DocObserver* observer, ArenaHandle handle) {
  if (FrameElementRecord* r = Record(observer, handle)) r->flags |= FRAME_REC_LOAD_PASSED;
  return 0;
}

// -2 means that the load walk hasn't passed the frame yet and the caller has to come back. An
// element without a record answers 0, so it can't hold up the open walk.
int32_t Elem_WaitFrameLoadPassed(DocObserver* observer, ArenaHandle handle) {
  const FrameElementRecord* r = Record(observer, handle);
  if (!r) return 0;
  return (r->flags & FRAME_REC_LOAD_PASSED) ? 0 : -2;
}

// Gives the record its new URL first and then the child frame, if there is one. Without a child
// the URL just stays in the record. No usable source, including one refused by
// Hdoc_IsFrameSourceAllowed, shows a blank page in the child.
int32_t Elem_FrameSrcChanged(DocObserver* observer, ArenaHandle element) {
  const ArenaHandle handle = Hdoc_GetSlot(observer->tree, element, 1);
  if (!handle || !Records()) return 0;
  ValueCopy source;
  bool ok = true;
  EachAttribute(observer->tree, element, [&](const AttrEntry* e, const char* v, int32_t n) {
    if (!Hdoc_AttrNameIs(e, "src")) return true;
    ok = source.Set(v, n);
    // Returning false here ends the walk because "src" was found; a failed copy is reported
    // through ok instead.
    return false;
  });
  if (!ok) return -6;
  Atom url = nullptr;
  if (source.text && source.length > 0) {
    const int32_t resolved = ResolveSource(observer, source.text, source.length, &url);
    // Any resolve error is passed on here, and the record still holds its old URL.
    if (resolved != 0) return resolved;
  }
  FrameElementRecord* r = Record(observer, handle);
  if (!r) {
    if (url) Atom_Release(url);
    return -6;
  }
  // The old atom is released and the record takes over the new one, so later failures must not
  // release url.
  if (r->url) Atom_Release(r->url);
  r->url = url;
  FrameRecord* child = Records()->childFrame ? Records()->childFrame(observer->frame, handle) : nullptr;
  if (!child) return 0;
  if (Records()->setChildUrl && Records()->setChildUrl(child, url) != 0) return -6;
  if (url) return Records()->navigateChild ? Records()->navigateChild(observer->frame, child, url) : 0;
  return Records()->showBlank && Records()->showBlank(child, 0x40000) != 0 ? -6 : 0;
}

void Elem_FrameElementDetached(DocObserver* observer, ArenaHandle element) {
  const int32_t slot = Elem_FrameRecordSlot(observer, element);
  const ArenaHandle handle = slot > 0 ? Hdoc_GetSlot(observer->tree, element, slot) : 0;
  const FrameElementRecord* r = Record(observer, handle);
  // Frames of a grid are left alone here; only inline ones are closed when their element leaves
  // the document.
  if (!r || !(r->flags & FRAME_REC_INLINE)) return;
  if (Records()->markDetached) Records()->markDetached(observer->frame, handle);
  // A frame whose element is out of the document has no place to be shown: its window closes now
  // rather than run on unseen for as long as a script holds the element. Put back, the element is
  // a new iframe to the load walk.
  Hdoc_SetSlot(observer->tree, element, slot, 0);
  // By now the element's slot is zero, so nothing can reach the freed record through the element.
  if (Records()->freeRecord) Records()->freeRecord(observer->frame, handle);
}

// Drops the link between a dying element and its record. An iframe that went through
// Elem_FrameElementDetached already has a zero slot, so no record is found and it isn't freed a
// second time.
void Elem_FrameElementFreed(DocObserver* observer, ArenaHandle element) {
  const int32_t slot = Elem_FrameRecordSlot(observer, element);
  const ArenaHandle handle = slot > 0 ? Hdoc_GetSlot(observer->tree, element, slot) : 0;
  FrameElementRecord* r = Record(observer, handle);
  if (!r) return;
  if (!(r->flags & FRAME_REC_INLINE)) {
    // A grid's frame keeps its cell until the document goes; it no longer names the element.
    r->owner = 0;
    // With the owner cleared, Elem_FindFramesetSlot skips this record when it looks for a position
    // among the siblings.
    r->flags |= FRAME_REC_DETACHED;
    FrameRecord* child = Records()->childFrame ? Records()->childFrame(observer->frame, handle) : nullptr;
    if (child && child != observer->frame && Records()->setChildFrame) Records()->setChildFrame(observer->frame, handle, child);
    return;
  }
  Hdoc_SetSlot(observer->tree, element, slot, 0);
  if (Records()->freeRecord) Records()->freeRecord(observer->frame, handle);
}

// ---- Boxes ----

int32_t Elem_BuildFramesetBoxes(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint,
                                ArenaHandle element, ArenaHandle style) {
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  const ArenaHandle record = Hdoc_GetSlot(tree, element, 1);
  // Without a record or a layout table there is nothing to build, which counts as success; 0 is
  // kept for a build call that failed.
  if (!record || !FrameLayout()) return 1;
  HdocFrameFacts facts{};
  Hdoc_DescribeFrame(observer, &facts);
  // Layout flag 0x400 selects framesets laid out as tables. That path returns on its own and never
  // reaches the box calls further down.
  const bool tables = (facts.layoutModeFlags & 0x400) != 0;
  const bool top = Hdoc_ElementId(tree, parent) == id.html;
  // Starts as the element's present layout node; the build calls receive its address and may
  // replace it.
  ArenaHandle made = Hdoc_LayoutNode(tree, element);
  int32_t built = 0;
  if (tables) {
    // Only the parent's record is wanted here, so the search for a sibling position is skipped.
    const ArenaHandle parentRecord = Elem_FindFramesetSlot(observer, element, record, nullptr);
    const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
    if (top) {
      // The frameset document's root boxes; the frameset's table goes into the root element.
      const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
      if (ops && ops->buildRootBoxes) {
        ArenaHandle root = 0;
        if (!ops->buildRootBoxes(observer->layout, static_cast<intptr_t>(element), style, style, &root)) return 0;
        Hdoc_SetLayoutNode(tree, element, root);
        // The parent element gets its layout node here as well, since the root boxes are made from
        // the frameset and not from its parent.
        if (ops->rootElementNode) Hdoc_SetLayoutNode(tree, parent, ops->rootElementNode(observer->layout));
        built = 1;
      }
    } else if (parentNode && FrameLayout()->buildFramesetAsTable) {
      if (!FrameLayout()->buildFramesetAsTable(observer->layout, parentNode, hint, static_cast<intptr_t>(element), style,
                                               record, parentRecord, &made)) {
        return 0;
      }
      Hdoc_SetLayoutNode(tree, element, made);
      built = made != 0;
    }
    // Read back from the tree because both branches above store their result there. If neither
    // made a node, an existing one is still given its table parts.
    const ArenaHandle node = Hdoc_LayoutNode(tree, element);
    if (node && FrameLayout()->buildFramesetTableParts &&
        !FrameLayout()->buildFramesetTableParts(observer->layout, node, record, parentRecord)) {
      return 0;
    }
    return 1;
  }
  if (top) {
    if (!FrameLayout()->buildRootFrameset) return 1;
    if (!FrameLayout()->buildRootFrameset(observer->layout, static_cast<intptr_t>(element), record, &made)) return 0;
  } else {
    const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
    // A parent without a layout node gives the frameset no place, so nothing is built and the walk
    // goes on.
    if (!parentNode || !FrameLayout()->buildNestedFrameset) return 1;
    if (!FrameLayout()->buildNestedFrameset(observer->layout, parentNode, hint, static_cast<intptr_t>(element), record,
                                            &made)) {
      return 0;
    }
  }
  Hdoc_SetLayoutNode(tree, element, made);
  built = made != 0;
  if (built) {
    // The frameset's frames are created once the document is finished.
    if (uint32_t* flags = Hdoc_LayoutFlags(observer)) *flags |= 128;
  }
  return 1;
}

// Used for a frame when layout flag 0x400 is off. It needs a record and a parent with a layout
// node; lacking either, it answers 1 without building, while 0 means the build call failed.
int32_t Elem_BuildFrameBox(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle element) {
  DocTree* tree = observer->tree;
  const ArenaHandle record = Hdoc_GetSlot(tree, element, 1);
  const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
  if (!record || !parentNode || !FrameLayout() || !FrameLayout()->buildFrame) return 1;
  ArenaHandle made = Hdoc_LayoutNode(tree, element);
  if (!FrameLayout()->buildFrame(observer->layout, parentNode, hint, static_cast<intptr_t>(element), record, &made)) {
    return 0;
  }
  Hdoc_SetLayoutNode(tree, element, made);
  return 1;
}

int32_t Elem_BuildEmbeddedBox(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint,
                              ArenaHandle element, ArenaHandle style) {
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  const int32_t kind = Hdoc_ElementId(tree, element);
  // An object keeps its state value in slot 1, so its record is in slot 2.
  const ArenaHandle record = Hdoc_GetSlot(tree, element, kind == id.object ? 2 : 1);
  const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
  if (!record || !parentNode || !FrameLayout()) return 1;
  ArenaHandle made = Hdoc_LayoutNode(tree, element);
  // Elem_StartFrameElement sends a frame here only with layout flag 0x400 set. Inside a frameset
  // it then goes into a table cell; iframes, objects and a frame elsewhere are built as embedded
  // boxes.
  const bool inTable = kind == id.frame && Hdoc_ElementId(tree, parent) == id.frameset;
  const auto build = inTable ? FrameLayout()->buildTableFrame : FrameLayout()->buildEmbeddedFrame;
  if (!build) return 1;
  if (!build(observer->layout, parentNode, hint, static_cast<intptr_t>(element), style, record, &made)) return 0;
  Hdoc_SetLayoutNode(tree, element, made);
  // The call may succeed without making a box, and then there is no item to set up.
  if (!made || !FrameLayout()->ensureItem) return 1;
  const ArenaHandle item = FrameLayout()->ensureItem(observer->layout, made, static_cast<intptr_t>(element));
  if (!item) return 0;
  // The flags are set only once a child frame exists. With store flag 0x2000 the value is 0x20201,
  // otherwise 0x201.
  if (Records() && Records()->childFrame && Records()->childFrame(observer->frame, record) &&
      FrameLayout()->setItemFlags) {
    HdocFrameFacts facts{};
    Hdoc_DescribeFrame(observer, &facts);
    const bool quiet = facts.storeFlags && (*facts.storeFlags & 0x2000);
    FrameLayout()->setItemFlags(observer->layout, item, 0x201u | (quiet ? 0x20000u : 0u));
  }
  if (FrameLayout()->ensureImageRecord && !FrameLayout()->ensureImageRecord(observer->layout, item, 1536, 0)) return 0;
  return 1;
}

// ---- Walk entries ----

int32_t Elem_FrameRecordSlot(DocObserver* observer, ArenaHandle element) {
  const HdocIds& id = Hdoc_Ids();
  const int32_t kind = Hdoc_ElementId(observer->tree, element);
  if (kind == id.frame || kind == id.iframe || kind == id.frameset) return 1;
  if (kind == id.object && static_cast<int32_t>(Hdoc_GetSlot(observer->tree, element, 1)) == HDOC_OBJECT_FRAME) {
    return 2;
  }
  return -1;
}

// First of three steps: this clears the load mark, Elem_StopFrameLoad sets it, and
// Elem_OpenFrameElement answers -2 in between.
int32_t Elem_StartFrameLoad(DocObserver* observer, ArenaHandle element) {
  const int32_t slot = Elem_FrameRecordSlot(observer, element);
  if (slot < 0 || !Records()) return 0;
  const HdocIds& id = Hdoc_Ids();
  const int32_t kind = Hdoc_ElementId(observer->tree, element);
  ArenaHandle record = Hdoc_GetSlot(observer->tree, element, slot);
  const int32_t answer = kind == id.frameset ? Elem_StartFrameset(observer, element, &record)
                                             : Elem_StartFrame(observer, element, &record, kind == id.frame ? 0 : 1);
  // Stored even when the start failed, so a record made before the failure stays reachable through
  // the element and is reused by the next attempt.
  Hdoc_SetSlot(observer->tree, element, slot, record);
  return answer;
}

// Marks the record even if its start failed, so the open walk isn't left waiting for it.
int32_t Elem_StopFrameLoad(DocObserver* observer, ArenaHandle element) {
  const int32_t slot = Elem_FrameRecordSlot(observer, element);
  if (slot < 0) return 0;
  return Elem_MarkFrameLoadPassed(observer, Hdoc_GetSlot(observer->tree, element, slot));
}

int32_t Elem_OpenFrameElement(DocObserver* observer, ArenaHandle element) {
  const int32_t slot = Elem_FrameRecordSlot(observer, element);
  if (slot < 0) return 0;
  return Elem_WaitFrameLoadPassed(observer, Hdoc_GetSlot(observer->tree, element, slot));
}

// Chooses the builder by element kind and layout flag 0x400. Framesets handle both modes
// themselves, a frame gets its own box only with the flag off, and everything else takes the
// embedded path.
int32_t Elem_StartFrameElement(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint,
                               ArenaHandle element, ArenaHandle style) {
  const HdocIds& id = Hdoc_Ids();
  const int32_t kind = Hdoc_ElementId(observer->tree, element);
  HdocFrameFacts facts{};
  Hdoc_DescribeFrame(observer, &facts);
  if (kind == id.frameset) return Elem_BuildFramesetBoxes(observer, parent, hint, element, style);
  if (kind == id.frame && !(facts.layoutModeFlags & 0x400)) return Elem_BuildFrameBox(observer, parent, hint, element);
  return Elem_BuildEmbeddedBox(observer, parent, hint, element, style);
}
