// Restyling laid-out elements and the style-property writes of scripts.
#include "style/html_doc_restyle.h"

#include <cstring>

#include "foundation/containers/tree.h"
#include "markup/html/doc_edit.h"
#include "markup/items/item_events.h"
#include "markup/items/item_store.h"
#include "markup/items/render_item_services.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "style/html_doc_changes.h"
#include "style/html_doc_internal.h"
#include "style/style_match.h"
#include "style/style_vocab.h"

namespace {

constexpr ArenaHandle NO_MATCH = 0xFFFFFFFFu;  // as the handler's matched slot marks "computed, empty"
// The cache's declarations stay usable while the saved order counter leaves room for more writes.
constexpr int32_t CACHE_ORDER_LIMIT = 16383;

ArenaHandle ParentOf(DocTree* tree, ArenaHandle node) {
  const TreeNode* links = Tree_GetNode(tree, node);
  return links ? links->parent : 0;
}

bool InDocument(DocTree* tree, ArenaHandle node) {
  for (ArenaHandle at = node; at; at = ParentOf(tree, at)) {
    if (at == tree->root) return true;
  }
  return false;
}

int32_t RunPendingHook(void* context) { return Hdoc_RunPendingRestyle(static_cast<DocObserver*>(context), nullptr); }

// ---- Cache slots ----

struct Slots {
  int32_t count = 0;
  CssCascadeItem* items = nullptr;  // Mem_Alloc'd copy, or null
};

// A copy of the cache's slots, with room for extra more: false when memory ran out.
bool CopySlots(CssParser* store, const CssInlineStyleCache* cache, int32_t extra, Slots* out) {
  *out = Slots{};
  int32_t count = 0;
  if (cache->slots) count = static_cast<const CssInlineStyleSlots*>(Css_Record(store, cache->slots))->count;
  const int32_t room = count + extra;
  if (room == 0) return true;
  out->items = static_cast<CssCascadeItem*>(Mem_Alloc(static_cast<int32_t>(sizeof(CssCascadeItem)) * room));
  if (!out->items) return false;
  if (count) {
    const auto* held = static_cast<const CssInlineStyleSlots*>(Css_Record(store, cache->slots));
    const auto* items = reinterpret_cast<const CssCascadeItem*>(held + 1);
    for (int32_t i = 0; i < count; ++i) out->items[i] = items[i];
  }
  out->count = count;
  return true;
}

// Replaces the cache's slots record with the list: false when memory ran out (the cache then holds
// no declarations).
bool StoreSlots(CssParser* store, CssInlineStyleCache* cache, const Slots& slots) {
  if (cache->slots) Arena_HeapFree(&store->store.heap, cache->slots);
  cache->slots = 0;
  if (slots.count == 0) return true;
  const int32_t bytes =
      static_cast<int32_t>(sizeof(CssInlineStyleSlots) + sizeof(CssCascadeItem) * static_cast<size_t>(slots.count));
  void* record = nullptr;
  cache->slots = Arena_HeapAlloc(&store->store.heap, bytes, &record);
  if (!cache->slots) return false;
  record = Css_Record(store, cache->slots);
  static_cast<CssInlineStyleSlots*>(record)->count = slots.count;
  auto* items = reinterpret_cast<CssCascadeItem*>(static_cast<CssInlineStyleSlots*>(record) + 1);
  for (int32_t i = 0; i < slots.count; ++i) items[i] = slots.items[i];
  return true;
}

// The record of the property a slot's value belongs to, -1 for a slot without a value.
int32_t SlotRecord(CssParser* store, const CssCascadeItem& item) {
  if (!item.value) return -1;
  const auto* value = static_cast<const CssValue*>(Css_Record(store, item.value));
  return value ? Css_RecordOfProperty(value->entry.property) : -1;
}

// Marks the record and, for a shorthand, every record it stands for.
void MarkRecords(int32_t record, bool* marks, int32_t depth) {
  if (record < 0 || record >= CSS_RECORD_COUNT || depth > 3) return;
  marks[record] = true;
  int32_t count = 0;
  const uint8_t* members = Css_ShorthandMembers(record, &count);
  for (int32_t i = 0; i < count; ++i) MarkRecords(members[i], marks, depth + 1);
}

// Parses the value as the record's value at the style-attribute level into a declaration list:
// 1 when it was taken whole, 0 when the text is no value of the property, -6 when memory ran out.
int32_t ParseValue(CssParser* p, Atom baseUrl, int32_t charset, int32_t record, const char* value, int32_t length,
                   ArenaHandle* head) {
  *head = 0;
  // The parser's cursor must not point into a block that moves.
  char* text = static_cast<char*>(Mem_Alloc(length > 0 ? length : 1));
  if (!text) return -6;
  std::memcpy(text, value, static_cast<size_t>(length));
  const uint8_t* savedCursor = p->cursor;
  const int32_t savedLeft = p->left;
  const Atom savedBase = p->baseUrl;
  const CharsetId savedCharset = p->charset;
  const int32_t savedOrigin = p->origin;
  const uint32_t savedPriority = p->priority;
  const uint32_t savedPseudo = p->pseudoMask;
  const uint32_t savedFlags = p->flags;
  p->cursor = reinterpret_cast<const uint8_t*>(text);
  p->left = length;
  p->baseUrl = baseUrl;
  if (charset > 0) p->charset = static_cast<CharsetId>(charset);
  p->origin = CSS_ORIGIN_STYLE_ATTR;
  p->priority = Css_InitPriority(CSS_ORIGIN_STYLE_ATTR);
  p->pseudoMask = 0;
  p->flags &= ~CSS_PARSER_ERROR;
  Css_SkipSpace(p);
  ArenaHandle tail = 0;
  const CssValueParser parse = p->settings && p->settings->valueParsers ? p->settings->valueParsers[record] : nullptr;
  int32_t taken = p->left > 0 ? (parse ? parse(p, record, head, &tail) : Css_ParseSingleValue(p, record, head, &tail)) : 0;
  if (taken) {
    Css_SkipSpace(p);
    // Text after the value makes the whole write invalid, as a declaration with it would be.
    if (p->left > 0 || (p->flags & CSS_PARSER_ERROR)) taken = 0;
  }
  p->cursor = savedCursor;
  p->left = savedLeft;
  p->baseUrl = savedBase;
  p->charset = savedCharset;
  p->origin = savedOrigin;
  p->priority = savedPriority;
  p->pseudoMask = savedPseudo;
  p->flags = savedFlags;
  Mem_Free(text);
  if (!taken || !*head) {
    CssStyleAttrList dropped{};
    dropped.blockCount = 1;
    dropped.blocks[0] = CssStyleAttrBlock{*head, tail, 0};
    Sty_FreeStyleAttrList(p, &dropped);
    *head = 0;
    return 0;
  }
  return 1;
}

// ---- The restyle of one element ----

const HdocLayoutOps* Layout() { return Hdoc_GetLayoutOps(); }

}  // namespace

int32_t Hdoc_ItemStateBits(DocObserver* observer, ArenaHandle element) {
  const DocRenderHooks* hooks = Doc_GetRenderHooks();
  const ArenaHandle layoutNode = Hdoc_LayoutNode(observer->tree, element);
  if (!hooks || !hooks->boxItem || !hooks->itemStore || !layoutNode || !observer->frame || !observer->layout) return 0;
  const DocItem* item = hooks->boxItem(hooks->itemStore(observer->frame), observer->layout, layoutNode, 0);
  if (!item) return 0;
  return ((item->flags & ITEM_HOVER) ? STATE_CODE_HOVER : 0) | ((item->flags & ITEM_ACTIVATED) ? STATE_CODE_ACTIVE : 0) |
         ((item->flags & ITEM_FOCUSED) ? STATE_CODE_FOCUS : 0);
}

uint32_t Hdoc_FocusDecorationBits(DocObserver* observer, ArenaHandle element) {
  const HdocIds& id = Hdoc_Ids();
  const int32_t kind = Hdoc_ElementId(observer->tree, element);
  if (kind != id.a && kind != id.area) return 0;
  const DocRenderHooks* hooks = Doc_GetRenderHooks();
  const ArenaHandle layoutNode = Hdoc_LayoutNode(observer->tree, element);
  if (!hooks || !hooks->boxItem || !hooks->itemStore || !layoutNode || !observer->frame || !observer->layout) return 0;
  DocItemStore* docStore = hooks->itemStore(observer->frame);
  const DocItem* item = hooks->boxItem(docStore, observer->layout, layoutNode, 0);
  if (!item || !(item->flags & ITEM_FOCUSED) || !(item->flags & ITEM_LINK_MASK)) return 0;
  if (kind == id.area) {
    ItemStore* store = Node_ItemStoreOf(docStore);
    const DocItem* focused = store && store->frame ? Node_Item(store, store->frame->focusedItem) : nullptr;
    if (focused && (focused->flags & ITEM_AREA)) return 0;
  }
  return HDOC_FOCUS_DECORATION;
}

namespace {

// The element's matched list built again with its current "style" attribute: 0, or -6.
// Set while a restyle matches the sheets again (an attribute that selectors read changed).
bool g_rematch = false;

int32_t RebuildMatched(DocObserver* observer, CssParser* parser, ArenaHandle element) {
  DocTree* tree = observer->tree;
  ArenaHandle list = Hdoc_GetSlot(tree, element, 0);
  if (list == NO_MATCH) list = 0;
  DocElementPayload* payload = Doc_ElementPayload(tree, element);
  const ArenaHandle chunk = payload ? payload->firstChunk : 0;
  const Atom base = observer->record ? Css_DocumentBase(observer->record) : nullptr;
  if (g_rematch) {
    ArenaHandle matched = 0;
    if (!Sty_CollectMatchedRules(parser, tree, base, element, chunk, &matched)) return -6;
    Hdoc_SetSlot(tree, element, 0, matched ? matched : NO_MATCH);
    return 0;
  }
  CssStyleAttrList declarations;
  if (!Sty_ParseStyleAttribute(parser, base, tree, chunk, &declarations)) return -6;
  const int32_t ok = Sty_RebuildMatchedList(parser, tree, element, &declarations, &list);
  Sty_FreeStyleAttrList(parser, &declarations);
  if (!ok) return -6;
  Hdoc_SetSlot(tree, element, 0, list ? list : NO_MATCH);
  return 0;
}

// Applies a declared style to a layout node, raising the level: 0, or -6.
int32_t ApplyToNode(DocObserver* observer, ArenaHandle layoutNode, ArenaHandle* declared, int32_t mode,
                    int32_t* levelInOut) {
  const HdocLayoutOps* ops = Layout();
  if (!ops || !ops->restyleElement || !layoutNode || !observer->layout) return 0;
  int32_t level = 0;
  if (!ops->restyleElement(observer->layout, layoutNode, declared, mode, &level)) return -6;
  if (level > *levelInOut) *levelInOut = level;
  return 0;
}

}  // namespace

// ---- The inline-style state ----

HdocInlineStyleState* Hdoc_InlineStyleState(DocObserver* observer) {
  if (!observer || !observer->handler || !observer->record) return nullptr;
  if (observer->inlineStyle) return observer->inlineStyle;
  auto* state = static_cast<HdocInlineStyleState*>(Mem_Alloc(static_cast<int32_t>(sizeof(HdocInlineStyleState))));
  if (!state) return nullptr;
  *state = HdocInlineStyleState{};
  Css_InitInlineStyleCache(&state->cache);
  state->cache.runPendingRestyle = RunPendingHook;
  state->cache.restyleContext = observer;
  state->observer = observer;
  observer->inlineStyle = state;
  return state;
}

void Hdoc_FreeInlineStyleState(DocObserver* observer) {
  HdocInlineStyleState* state = observer ? observer->inlineStyle : nullptr;
  if (!state) return;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (facts.parser) Css_DropInlineStyleCache(facts.parser, &state->cache);
  observer->inlineStyle = nullptr;
  Mem_Free(state);
}

void Hdoc_ForgetInlineStyle(DocObserver* observer, ArenaHandle element) {
  HdocInlineStyleState* state = observer ? observer->inlineStyle : nullptr;
  if (!state || (element && state->cache.element != element)) return;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (facts.parser) Css_DropInlineStyleCache(facts.parser, &state->cache);
  state->cache.element = 0;
  state->flags &= ~HDOC_STYLE_DEFERRED;
  state->deferredInitiator = InitiatorInfo{};
}

void Hdoc_ForgetInlineStyleInRun(DocObserver* observer, ArenaHandle first, ArenaHandle last) {
  HdocInlineStyleState* state = observer ? observer->inlineStyle : nullptr;
  if (!state || !state->cache.element || !first) return;
  DocTree* tree = observer->tree;
  const ArenaHandle parent = ParentOf(tree, first);
  // The child of the run's parent on the way up from the cached element, if the run's parent is
  // above it at all.
  ArenaHandle child = state->cache.element;
  while (child && ParentOf(tree, child) != parent) child = ParentOf(tree, child);
  if (!child) return;
  for (ArenaHandle n = first; n;) {
    if (n == child) {
      Hdoc_ForgetInlineStyle(observer, 0);
      return;
    }
    const TreeNode* links = n == last ? nullptr : Tree_GetNode(tree, n);
    n = links ? links->nextSibling : 0;
  }
}

// ---- Restyle ----

int32_t Hdoc_LinkStateOf(DocObserver* observer, ArenaHandle element) {
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  for (ArenaHandle at = element; at && Doc_NodeKind(tree, at) == DOC_KIND_ELEMENT; at = ParentOf(tree, at)) {
    const int32_t kind = Hdoc_ElementId(tree, at);
    if (kind != id.a && kind != id.area) continue;
    // As the link was built; out of memory counts as unvisited. Its content takes the link's
    // pointer and focus states too, as it did when the link was built.
    const int32_t state = Hdoc_LinkStateOfElement(observer, at);
    return (state < 0 ? 2 : state) | (state != 0 ? Hdoc_ItemStateBits(observer, at) : 0);
  }
  return 0;
}

int32_t Elem_RestyleBody(DocObserver* observer, ArenaHandle body, ArenaHandle box, ArenaHandle newStyle,
                         int32_t* levelInOut, uint32_t*, Rect*) {
  DocTree* tree = observer->tree;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  const ArenaHandle html = ParentOf(tree, body);
  ArenaHandle htmlStyle = 0;
  int32_t result = 0;
  if (html && Doc_NodeKind(tree, html) == DOC_KIND_ELEMENT) {
    if (facts.parser && RebuildMatched(observer, facts.parser, html) != 0) return -6;
    if (!Elem_ApplyPresentationStyle(observer, html, &htmlStyle)) return -6;
  }
  ArenaHandle bodyStyle = newStyle;
  int32_t noBackground = 0, hidden = 0;
  if (!Hdoc_MergeRootStyles(observer, htmlStyle, &bodyStyle, &noBackground, &hidden)) result = -6;
  // The body's boxes carry the view's background: a visible change repaints the whole view.
  if (result == 0) result = ApplyToNode(observer, box, &bodyStyle, HDOC_RESTYLE_VIEW, levelInOut);
  const ArenaHandle htmlNode = html ? Hdoc_LayoutNode(tree, html) : 0;
  if (result == 0 && htmlStyle && htmlNode && htmlNode != box) {
    result = ApplyToNode(observer, htmlNode, &htmlStyle, HDOC_RESTYLE_VIEW, levelInOut);
  }
  // A body whose overflow went to the view got a merged record of its own.
  if (bodyStyle != newStyle && facts.styles) Sty_ReleaseRecord(&bodyStyle, facts.styles);
  if (htmlStyle && facts.styles) Sty_ReleaseRecord(&htmlStyle, facts.styles);
  return result;
}

int32_t Elem_RestyleOne(DocObserver* observer, ArenaHandle element, void*, int32_t* levelInOut, uint32_t* flagsInOut,
                        Rect* repaintRect, int32_t* bodyFlagOut, int32_t laidOut) {
  DocTree* tree = observer->tree;
  // Only elements the handler has styled take part.
  if (!Hdoc_Payload(tree, element) || !Hdoc_GetSlot(tree, element, 0)) return 0;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (!facts.styles) return 0;
  if (HdocInlineStyleState* state = observer->inlineStyle) {
    if (state->cache.element == element) state->flags &= ~HDOC_STYLE_DEFERRED;
  }
  if (facts.parser && RebuildMatched(observer, facts.parser, element) != 0) return -6;
  const ArenaHandle layoutNode = Hdoc_LayoutNode(tree, element);
  if (!laidOut || !layoutNode) return 0;
  ArenaHandle style = 0;
  // The declared style reads the link state the build gave the element: that of the link it is
  // in, if any.
  BuildWalk* walk = Doc_ActiveWalk(observer);
  const int32_t savedLinkState = walk->linkState;
  walk->linkState = Hdoc_LinkStateOf(observer, element) | Hdoc_ItemStateBits(observer, element);
  const int32_t applied = Elem_ApplyPresentationStyle(observer, element, &style);
  walk->linkState = savedLinkState;
  if (!applied) return -6;
  int32_t result;
  if (Hdoc_ElementId(tree, element) == Hdoc_Ids().body) {
    if (bodyFlagOut) *bodyFlagOut = 1;
    result = Elem_RestyleBody(observer, element, layoutNode, style, levelInOut, flagsInOut, repaintRect);
  } else {
    // Without a repaint rectangle a size change is laid out again rather than repainted.
    int32_t level = 0;
    result = ApplyToNode(observer, layoutNode, &style, repaintRect ? HDOC_RESTYLE_PAINT_NOW : 0, &level);
    if (level == 2 && !repaintRect) level = 3;
    if (level > *levelInOut) *levelInOut = level;
    // A change of display (or anything else that makes other boxes) cannot be applied to the boxes
    // the element has: they are removed and the element built again under its new style.
    if (result == 0 && level >= 4 && Hdoc_QueueRestyle(observer, element, 0) != 0) result = -6;
    // Generated content is built with the element: new content before or after builds it again.
    if (result == 0 && level < 4) {
      const int32_t changed = Hdoc_GeneratedContentChanged(observer, element);
      if (changed < 0 || (changed == 1 && Hdoc_QueueRestyle(observer, element, 0) != 0)) result = -6;
    }
  }
  if (style) Sty_ReleaseRecord(&style, facts.styles);
  return result;
}

int32_t Elem_Restyle(DocObserver* observer, ArenaHandle element, int32_t subtree, int32_t* levelOut) {
  if (subtree & HDOC_RESTYLE_REMATCH) {
    const bool outer = g_rematch;
    g_rematch = true;
    const int32_t result = Elem_Restyle(observer, element, subtree & ~HDOC_RESTYLE_REMATCH, levelOut);
    g_rematch = outer;
    return result;
  }
  if (levelOut) *levelOut = 0;
  if (!observer || !observer->tree || !element) return 0;
  DocTree* tree = observer->tree;
  if (!InDocument(tree, element)) return 0;
  int32_t level = 0;
  uint32_t flags = 0;
  int32_t body = 0;
  int32_t result = 0;
  const bool laidOut = Hdoc_LayoutNode(tree, element) != 0;
  if (subtree) {
    TreeWalker walker;
    Tree_WalkBegin(&walker, element, 1);
    while (result == 0 && !Tree_WalkAtEnd(&walker, element, 0)) {
      ArenaHandle at = 0;
      int32_t phase = 0;
      Tree_WalkNext(&walker, tree, &at, &phase);
      if (!at) break;
      if (phase != 1 || Doc_NodeKind(tree, at) != DOC_KIND_ELEMENT) continue;
      result = Elem_RestyleOne(observer, at, nullptr, &level, &flags, nullptr, &body, Hdoc_LayoutNode(tree, at) != 0);
    }
  } else {
    Rect repaint;
    Gfx_RectSet(&repaint, 0, 0, 0, 0);
    result = Elem_RestyleOne(observer, element, nullptr, &level, &flags, &repaint, &body, laidOut ? 1 : 0);
    if (result == 0 && Hdoc_ElementId(tree, element) == Hdoc_Ids().html) {
      // The html element's style reaches the view through the body's.
      const ArenaHandle bodyNode = Doc_FindBody(tree);
      if (bodyNode && ParentOf(tree, bodyNode) == element) {
        result = Elem_RestyleOne(observer, bodyNode, nullptr, &level, &flags, &repaint, &body,
                                 Hdoc_LayoutNode(tree, bodyNode) != 0);
      }
    }
  }
  if (result != 0) return -6;
  if (levelOut) *levelOut = level;
  return 0;
}

int32_t Hdoc_RunPendingRestyle(DocObserver* observer, int32_t* levelOut) {
  if (levelOut) *levelOut = 0;
  HdocInlineStyleState* state = observer ? observer->inlineStyle : nullptr;
  if (!state) return 0;
  int32_t result = 0;
  if ((state->flags & HDOC_STYLE_DEFERRED) && state->cache.element) {
    state->flags &= ~HDOC_STYLE_DEFERRED;
    state->flags |= HDOC_STYLE_WRITING;
    result = Elem_Restyle(observer, state->cache.element, 0, levelOut);
    state->flags &= ~HDOC_STYLE_WRITING;
  }
  state->flags &= ~HDOC_STYLE_DEFERRED;
  state->deferredInitiator = InitiatorInfo{};
  return result;
}

// ---- Style-property writes ----

int32_t Css_MergeInlineProperty(CssParser* store, CssInlineStyleCache* cache, DocumentRecord* document,
                                ArenaHandle element, int32_t propertyRecord, const char* value, int32_t length,
                                MemHandle* text, int32_t* textLength) {
  *text = nullptr;
  *textLength = 0;
  if (!Css_PropertyRecord(propertyRecord) || length < 0) return -6;
  if (cache->element != element || cache->savedOrder > CACHE_ORDER_LIMIT) {
    if (Css_FillInlineStyleCache(store, cache, document, element) != 0) return -6;
  }
  const int32_t savedCounter = store->orderCounter;
  const uint32_t savedUnfiltered = store->store.flags & CSS_STORE_UNFILTERED;
  store->store.flags |= CSS_STORE_UNFILTERED;
  store->orderCounter = cache->savedOrder;
  int32_t result = 0;
  ArenaHandle head = 0;
  if (length > 0) {
    const int32_t parsed =
        ParseValue(store, Css_DocumentBase(document), Doc_StoredCharset(&document->tree), propertyRecord, value, length, &head);
    if (parsed < 0) result = -6;
  }
  bool marks[CSS_RECORD_COUNT] = {};
  int32_t fresh = 0;
  if (head) {
    for (ArenaHandle h = head; h; h = static_cast<const CssDeclaration*>(Css_Record(store, h))->next) {
      const CssDeclaration* d = static_cast<const CssDeclaration*>(Css_Record(store, h));
      if (d->property) MarkRecords(Css_RecordNumber(d->property), marks, 0);
      ++fresh;
    }
  } else if (length == 0) {
    MarkRecords(propertyRecord, marks, 0);
  }
  // A value that is no value of the property leaves the declarations as they are.
  const bool change = result == 0 && (head || length == 0);
  Slots slots;
  if (change && !CopySlots(store, cache, fresh, &slots)) result = -6;
  if (change && result == 0) {
    // Declarations of the written properties go: a new value takes the place of the first one it
    // replaces, the others follow at the end.
    int32_t kept = 0;
    ArenaHandle next = head;
    for (int32_t i = 0; i < slots.count; ++i) {
      const int32_t record = SlotRecord(store, slots.items[i]);
      if (record < 0 || !marks[record]) {
        slots.items[kept++] = slots.items[i];
        continue;
      }
      if (next) {
        const CssDeclaration* d = static_cast<const CssDeclaration*>(Css_Record(store, next));
        slots.items[kept++] = CssCascadeItem{d->value, 0, d->priority, d->order};
        next = d->next;
      }
    }
    for (; next; next = static_cast<const CssDeclaration*>(Css_Record(store, next))->next) {
      const CssDeclaration* d = static_cast<const CssDeclaration*>(Css_Record(store, next));
      slots.items[kept++] = CssCascadeItem{d->value, 0, d->priority, d->order};
    }
    slots.count = kept;
    if (!StoreSlots(store, cache, slots)) result = -6;
  }
  if (slots.items) Mem_Free(slots.items);
  if (head) {
    CssStyleAttrList records{};
    records.blockCount = 1;
    records.blocks[0] = CssStyleAttrBlock{head, 0, 0};
    Sty_FreeStyleAttrList(store, &records);
  }
  cache->savedOrder = store->orderCounter;
  store->store.flags = (store->store.flags & ~CSS_STORE_UNFILTERED) | savedUnfiltered;
  store->orderCounter = savedCounter;
  if (result != 0) {
    Css_DropInlineStyleCache(store, cache);
    return result;
  }
  if (!change) return 1;
  // The list as the attribute's text.
  CssDeclarationSlots list{0, nullptr};
  Slots copy;
  if (!CopySlots(store, cache, 0, &copy)) return -6;
  list = CssDeclarationSlots{copy.count, copy.items};
  const int32_t ok = Css_DeclarationsText(store, &list, text, textLength);
  if (copy.items) Mem_Free(copy.items);
  return ok ? 0 : -6;
}

int32_t Elem_SetStyleProperty(DocObserver* observer, ArenaHandle element, int32_t propertyRecord, const char* value,
                              int32_t length, int32_t charset, int32_t, const InitiatorInfo* initiator) {
  if (!observer || !observer->handler || !observer->record) return -10;
  (void)charset;  // the value is parsed in the document's charset, which the caller passes
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  HdocInlineStyleState* state = Hdoc_InlineStyleState(observer);
  if (!facts.parser || !state) return !facts.parser ? -10 : -6;
  MemHandle text = nullptr;
  int32_t textLength = 0;
  const int32_t merged = Css_MergeInlineProperty(facts.parser, &state->cache, observer->record, element,
                                                 propertyRecord, value, length, &text, &textLength);
  if (merged < 0) return merged;
  if (merged == 1) return 0;  // not a value of the property: nothing changes
  const NameText name{"style", 5};
  const bool defer = length > 0;
  if (defer) state->flags |= HDOC_STYLE_WRITING;
  const char* bytes = static_cast<const char*>(Mem_Lock(text));
  // The attribute setter copies the text into the tree's pool, another block.
  const int32_t result = Doc_SetAttribute(observer->record, element, nullptr, nullptr, &name, bytes, textLength, initiator);
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  state->flags &= ~HDOC_STYLE_WRITING;
  // An empty value restyled at once through the attribute change; any other is restyled later.
  if (result == 0 && defer) {
    state->flags |= HDOC_STYLE_DEFERRED;
    state->deferredInitiator = initiator ? *initiator : InitiatorInfo{};
  }
  return result;
}

// ---- The "style" attribute ----

int32_t Hdoc_StyleAttributeChanged(DocObserver* observer, ArenaHandle element, const InitiatorInfo*) {
  HdocInlineStyleState* state = observer ? observer->inlineStyle : nullptr;
  // A property write restyles later (or has restyled already); any other change drops what the
  // cache holds of the element and restyles it now.
  if (state && (state->flags & HDOC_STYLE_WRITING) && state->cache.element == element) return 0;
  Hdoc_ForgetInlineStyle(observer, element);
  return Elem_Restyle(observer, element, 0, nullptr);
}
