// Element start and end processing: what the open walk and the build walk do for each element.
// The open walk makes sure an element's matched style is there and holds the walks while the
// images and sheets the layout depends on are missing; the build walk gives the element its
// declared style and hands it to the box builders by element kind, and closes it at its end.
#include <cstdint>
#include <cstring>

#include "foundation/heap/mem.h"
#include "markup/html/doc_record.h"
#include "markup/items/attr_value.h"
#include "markup/items/item_events.h"
#include "markup/items/item_geometry.h"
#include "markup/items/item_store.h"
#include "markup/items/render_item_services.h"
#include "markup/tree/doc_query.h"
#include "style/css_parser.h"
#include "style/html_doc_attr_changes.h"
#include "style/html_doc_changes.h"
#include "style/html_doc_forms.h"
#include "style/html_doc_frames.h"
#include "style/html_doc_internal.h"
#include "style/html_doc_link_sheets.h"
#include "style/html_doc_restyle.h"
#include "style/style_getters.h"
#include "style/html_style.h"
#include "style/style_match.h"

namespace {

// Slot 0 of an element reads 0 until its rules have been matched, so an empty result needs a value
// of its own, or each lookup would run the match again. Code that reads the slot directly has to
// rule out both 0 and this value before using it as a handle.
constexpr ArenaHandle NO_MATCH = 0xFFFFFFFFu;  // the matched style was computed and is empty
// A bit of the vocabulary record's flags. Once the observer is in frameset mode, an element
// without it is passed over at both its start and its end.
constexpr uint32_t TRAIT_IN_FRAMESET = 0x100;

// The table and its entries can each be null. Callers test both, and most builders here count a
// missing entry as success with nothing built.
const HdocLayoutOps* Layout() { return Hdoc_GetLayoutOps(); }

// A node without a payload, or with a name the vocabulary does not hold, has no traits. In a
// frameset document such an element is therefore skipped.
uint32_t Traits(DocTree* tree, ArenaHandle node) {
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  const ElementTypeRecord* record = payload ? Doc_GetVocabElement(&payload->name, nullptr) : nullptr;
  return record ? record->flags : 0;
}

// Gives 0 when there is no node or no parent, which is what ends the climb in AttachIsmapRecord.
ArenaHandle ParentOf(DocTree* tree, ArenaHandle node) {
  const TreeNode* links = Tree_GetNode(tree, node);
  return links ? links->parent : 0;
}

// A non-negative decimal number: 1 with the value, else 0.
int32_t ParseDecimal(const char* text, int32_t length, int32_t* out) {
  int32_t i = 0;
  while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) i++;
  // A sign is read too, so the result can be below zero: "-5" returns 1 with -5. Callers reject
  // negatives themselves: a list's start falls back to 1, an item's value to the counter, and an
  // image dimension counts as not given.
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // On failure *out is left alone, so the default a caller put there survives.
  if (i >= length || text[i] < '0' || text[i] > '9') return 0;
  int64_t value = 0;
  // Reading stops at the first character that is no digit and what follows is ignored, so "12px"
  // gives 12 and "50%" gives 50.
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    // Capping after every digit keeps the next multiplication far inside 64 bits, however many
    // digits the text has.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  *out = static_cast<int32_t>(negative ? -value : value);
  return 1;
}

// Builds with one of the layout's fixed-display entries.
typedef int32_t (*FixedBuild)(LayoutContext*, ArenaHandle, const HdocInsertHint*, intptr_t, ArenaHandle, ArenaHandle*);
// A missing entry or a parent without a layout node is no failure: nothing is built and the walk
// goes on. 0 comes back only when the entry itself fails.
int32_t FixedNode(DocObserver* observer, FixedBuild build, ArenaHandle parent, const HdocInsertHint* hint,
                  ArenaHandle node, ArenaHandle style) {
  const ArenaHandle parentNode = Hdoc_LayoutNode(observer->tree, parent);
  if (!build || !parentNode) return 1;
  ArenaHandle made = 0;
  if (!build(observer->layout, parentNode, hint, static_cast<intptr_t>(node), style, &made)) return 0;
  Hdoc_SetLayoutNode(observer->tree, node, made);
  return 1;
}

// Reads the cached match in slot 0 and does not compute it, so it answers false for an element
// that has not been matched yet. The rows used here are 3 and 4 for the pointer states, and 8 and
// 7 for generated content at the start and the end.
bool MatchedFlag(DocObserver* observer, ArenaHandle node, int32_t row) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  const ArenaHandle matched = Hdoc_GetSlot(observer->tree, node, 0);
  if (!facts.parser || !matched || matched == NO_MATCH) return false;
  return Sty_TestElementFlag(facts.parser, matched, row) != 0;
}

// Rows of the matched list's pseudo mask that the pointer's states switch.
constexpr int32_t PSEUDO_ROW_HOVER = 3;
constexpr int32_t PSEUDO_ROW_ACTIVE = 4;
constexpr int32_t STATE_EVENTS_FOCUS = STATE_MASK_FOCUS | STATE_MASK_BLUR;
constexpr int32_t STATE_EVENTS_HOVER = STATE_MASK_MOUSEOVER | STATE_MASK_MOUSEOUT;

// A button's states: the focus and the pointer's press, release and leaving.
constexpr int32_t STATE_EVENTS_BUTTON = STATE_EVENTS_FOCUS | STATE_MASK_MOUSEDOWN | STATE_MASK_MOUSEUP |
                                        STATE_MASK_MOUSEOUT;

// What the element's kind gives its state record: links and the controls follow the focus, a
// button also the pointer's press; other elements nothing of their own.
int32_t KindStateMask(DocTree* tree, ArenaHandle node) {
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(tree, node);
  // An "a" or "area" gets the focus events whether or not it has an address; the link state plays
  // no part here.
  if (element == id.a || element == id.area || element == id.input || element == id.select ||
      element == id.textarea)
    return STATE_EVENTS_FOCUS;
  if (element == id.button) return STATE_EVENTS_BUTTON;
  return 0;
}

// Links, controls, buttons and elements whose rules name :hover or :active get a state record on
// their item: the store then follows the pointer's and the focus's states on the item and asks
// for the element's restyle under them. A record already there (the form code's) keeps its
// events. 1, or 0 when memory ran out.
int32_t AttachStateRecord(DocObserver* observer, ArenaHandle node) {
  const bool hover = MatchedFlag(observer, node, PSEUDO_ROW_HOVER);
  const bool active = MatchedFlag(observer, node, PSEUDO_ROW_ACTIVE);
  // The sources are joined. A button whose rules name :hover, for example, gets focus, blur,
  // press, release and leaving from its kind, and the pointer's entering from the rule.
  int32_t mask = KindStateMask(observer->tree, node) | (hover ? STATE_EVENTS_HOVER : 0) |
                 (active ? STATE_MASK_ACTIVATE : 0);
  if (mask == 0) return 1;
  // No item flags are passed, just events. Hdoc_MarkItem adds the events of a record that is
  // already there, so a second call for the same element loses none.
  return Hdoc_MarkItem(observer, node, 0, mask);
}

// A "usemap" binds the image's item to the named map ("#" taken off the front): its areas become
// the area items before it once the map is known. 1, or 0 when memory ran out.
int32_t AttachUseMapRecord(DocObserver* observer, ArenaHandle node) {
  char name[256];
  int32_t length = 0;
  // No document record, no attribute and an empty value all count as success: the image simply
  // stays without a map.
  if (!observer->record || !Hdoc_AttrCopy(observer->tree, node, "usemap", name, sizeof name, &length) || length <= 0)
    return 1;
  const char* text = name;
  // The length is capped at 255, what the buffer holds beside a closing null, so that the name
  // used below stays inside it.
  if (length > static_cast<int32_t>(sizeof name) - 1) length = static_cast<int32_t>(sizeof name) - 1;
  // "#nav" with length 4 becomes "nav" with length 3. A lone "#" comes down to length 0, names no
  // map and is left at the next test.
  if (text[0] == '#') {
    text++;
    length--;
  }
  if (length <= 0) return 1;
  DocItemStore* docStore = nullptr;
  DocItem* item = nullptr;
  if (!Doc_GetRenderItem(observer->record, node, &docStore, &item) || !item) return 1;
  ItemStore* items = docStore ? Node_ItemStoreOf(docStore) : nullptr;
  const ArenaHandle handle = items ? Node_ItemHandle(items, item) : 0;
  if (!handle) return 1;
  // The name has to be on the item before the area items are rebuilt, as the rebuild is given just
  // the item and no name.
  if (!Node_SetUseMap(items, handle, text, length)) return 0;
  // A map that came before the image is bound now; one that comes after binds it when it ends.
  if (!Node_RebuildAreaItems(items, handle, 0)) return 0;
  // The rebuild can change which area items stand before the image, so the store's rectangles are
  // marked as out of date.
  items->flags |= ITEM_STORE_RECTS_STALE;
  return 1;
}

// The image's item takes a server-side map record over the link record of the nearest "a" around
// it: a click on the image follows the link's address with the point. 1, or 0 when memory ran out.
int32_t AttachIsmapRecord(DocObserver* observer, ArenaHandle node) {
  DocTree* tree = observer->tree;
  // Just the presence of the attribute matters. Its value is not looked at, so a tiny buffer is
  // enough.
  char unused[4];
  int32_t length = 0;
  if (!observer->record || !Hdoc_AttrCopy(tree, node, "ismap", unused, sizeof unused, &length)) return 1;
  // The climb passes over other elements and ends at the first "a", at a node that is no element,
  // or at the top of the tree. The test after the loop tells these ends apart.
  ArenaHandle link = ParentOf(tree, node);
  while (link && Doc_NodeKind(tree, link) == DOC_KIND_ELEMENT && Hdoc_ElementId(tree, link) != Hdoc_Ids().a)
    link = ParentOf(tree, link);
  if (!link || Doc_NodeKind(tree, link) != DOC_KIND_ELEMENT || !Hdoc_LayoutNode(tree, link)) return 1;
  DocItemStore* docStore = nullptr;
  DocItem* linkItem = nullptr;
  if (!Doc_GetRenderItem(observer->record, link, &docStore, &linkItem) || !linkItem) return 1;
  ItemStore* items = docStore ? Node_ItemStoreOf(docStore) : nullptr;
  const ArenaHandle linkHandle = items ? Node_ItemHandle(items, linkItem) : 0;
  // The link record is made when an "a" with an address starts, and a parent starts before its
  // children, so it is there by the time the image is built. An "a" without an address has none,
  // and the image then gets no map record.
  const ArenaHandle linkRecord = linkHandle ? Node_FindChildByTag(items, linkHandle, 0, BEHAVIOUR_LINK) : 0;
  if (!linkRecord) return 1;
  DocItem* imageItem = nullptr;
  if (!Doc_GetRenderItem(observer->record, node, &docStore, &imageItem) || !imageItem) return 1;
  const ArenaHandle imageHandle = Node_ItemHandle(items, imageItem);
  // A record that is already on the image is kept. Without this test an image built again would
  // collect a second one.
  if (!imageHandle || Node_FindChildByTag(items, imageHandle, 0, BEHAVIOUR_ISMAP)) return 1;
  const ArenaHandle ismap = Node_NewIsmapRecord(items, linkRecord);
  if (!ismap) return 0;
  Node_AppendItem(items, imageHandle, ismap);
  return 1;
}

}  // namespace

// ---- The build visitor ----

int32_t Hdoc_ElementStart(DocObserver* observer, ArenaHandle node, void*) {
  DocTree* tree = observer->tree;
  const ArenaHandle parent = ParentOf(tree, node);
  // A node without a parent has nothing to be built into. This is reported as -1, apart from the
  // -6 for a failed style or build.
  if (!parent) return -1;
  observer->hintNode = Hdoc_RunHintNode(observer, node);
  ArenaHandle style = 0;
  const int32_t styled = Elem_ApplyPresentationStyle(observer, node, &style);
  const HdocInsertHint hint = Hdoc_Hint(observer);
  const int32_t started = styled ? Elem_StartDispatch(observer, parent, &hint, node, style) : 0;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  // The reference from the presentation step is dropped here whether the dispatch worked or not.
  // The element builders borrow the style and must not release it.
  if (style && facts.styles) Sty_ReleaseRecord(&style, facts.styles);
  return styled && started ? 0 : -6;
}

int32_t Hdoc_ElementEnd(DocObserver* observer, ArenaHandle node, void*) {
  const ArenaHandle parent = ParentOf(observer->tree, node);
  if (!parent) return -1;
  // An end has no hint node. The one that the last start left on the observer is cleared before
  // the hint is made.
  observer->hintNode = 0;
  const HdocInsertHint hint = Hdoc_Hint(observer);
  return Elem_EndDispatch(observer, parent, &hint, node) ? 0 : -6;
}

// Without a handler hook this succeeds and leaves the style 0. When *out is not 0 the caller owns
// it and has to release it with Sty_ReleaseRecord.
int32_t Elem_ApplyPresentationStyle(DocObserver* observer, ArenaHandle node, ArenaHandle* out) {
  *out = 0;
  HtmlDocHandler* handler = observer->handler;
  if (!handler->applyPresentation) return 1;
  return handler->applyPresentation(observer, node, Hdoc_Payload(observer->tree, node), out) ? 1 : 0;
}

// Runs in three stages: the gate for frameset documents and for content before the body, one
// branch chosen by element kind, and a common tail that adds state events, counters and leading
// generated content to whatever was built. A branch that returns directly skips the tail. The
// result is 0 for failure and 1 otherwise, also when nothing was built.
int32_t Elem_StartDispatch(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                           ArenaHandle style) {
  DocTree* tree = observer->tree;
  BuildWalk* walk = Doc_ActiveWalk(observer);
  const HdocIds& id = Hdoc_Ids();
  const HdocLayoutOps* ops = Layout();
  const int32_t element = Hdoc_ElementId(tree, node);
  const int32_t parentId = Hdoc_ElementId(tree, parent);
  if ((observer->flags & DOC_OBSERVER_FRAMESET) && !(Traits(tree, node) & TRAIT_IN_FRAMESET)) return 1;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  int32_t ok = 1;
  // Only a body or frameset directly under html opens the gate, so one nested elsewhere does not.
  // Elem_EndBody closes it again, which sends elements after the body back through this test.
  if (!(walk->flags & BUILD_WALK_BODY_STARTED)) {
    if (element == id.body && parentId == id.html) {
      walk->flags |= BUILD_WALK_BODY_STARTED;
    } else if (element == id.frameset && parentId == id.html) {
      walk->flags |= BUILD_WALK_BODY_STARTED;
      // From here on both dispatchers drop elements that lack the frameset trait. The flag is on
      // the observer, not on the walk, and the end of the body does not clear it.
      observer->flags |= DOC_OBSERVER_FRAMESET;
      return Elem_StartFrameElement(observer, parent, hint, node, style);
    } else if (element == id.meta) {
      return Elem_StartMeta(observer, parent, hint, node, style);
    } else {
      return 1;  // before the body only meta and title are handled; title builds nothing yet
    }
  }
  // In table mode 1 there is no table layout: table parts are built as ordinary blocks and
  // inlines, and columns as nothing.
  const bool tables = facts.tableMode != 1;
  if (element == id.a || element == id.area) {
    ok = Elem_StartLink(observer, parent, hint, node, style);
  } else if (element == id.body) {
    ok = Elem_StartBody(observer, node, style);
  } else if (element == id.br) {
    const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
    if (ops && ops->buildLineBreak && parentNode) {
      ArenaHandle made = 0;
      ok = ops->buildLineBreak(observer->layout, parentNode, hint, style, &made);
      if (ok) Hdoc_SetLayoutNode(tree, node, made);
    }
  } else if (element == id.dir || element == id.menu || element == id.ol || element == id.ul) {
    // The counter must be in the list's slot before its first item starts, since
    // Elem_StartListItem reads it from there.
    Elem_InitListCounter(observer, node);
    ok = Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  } else if (element == id.endForm || element == id.html) {
    // html makes no box at its own start. Elem_StartBody gives it its layout node once the root
    // boxes exist.
    ok = 1;
  } else if (element == id.frame || element == id.frameset || element == id.iframe) {
    ok = Elem_StartFrameElement(observer, parent, hint, node, style);
  } else if (element == id.img) {
    ok = Elem_StartImage(observer, parent, hint, node, style);
  } else if (element == id.li) {
    ok = Elem_StartListItem(observer, parent, hint, node, style);
  } else if (element == id.meta) {
    ok = Elem_StartMeta(observer, parent, hint, node, style);
  } else if (element == id.hr) {
    // A rule block (0x2000); layout also stands a plain one beside the floats.
    ok = Hdoc_BuildPlainNode(observer, parent, hint, node, style);
    // The mark goes on the layout node, so it has to follow the build that stores that node.
    if (ok && ops && ops->markBlock) ops->markBlock(observer->layout, Hdoc_LayoutNode(tree, node), 0x2000);
  } else if (element == id.p || element == id.plaintext || element == id.pre || element == id.xmp) {
    ok = Hdoc_BuildPlainNode(observer, parent, hint, node, style);
    if (ok && ops && ops->markBlock) ops->markBlock(observer->layout, Hdoc_LayoutNode(tree, node), 0x4000);
  } else if (element == id.script) {
    // Set before the script's children are walked, so that its text is not shown. The end of the
    // element clears it, except inside a select.
    walk->flags |= BUILD_WALK_TEXT_HIDDEN;
    ok = Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  } else if (element == id.title) {
    walk->flags |= BUILD_WALK_TEXT_HIDDEN;
    ok = Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  } else if (element == id.wbr) {
    ok = FixedNode(observer, ops ? ops->buildWordBreak : nullptr, parent, hint, node, style);
  } else if (element == id.canvas) {
    // A canvas keeps its record in slot 1. Without the record, the mode bit, the builder or a
    // parent box it becomes a plain element.
    const ArenaHandle record = Hdoc_GetSlot(tree, node, 1);
    const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
    if ((facts.modeFlags & HSTY_FRAME_CANVAS_SIZES) && record && ops && ops->buildCanvas && parentNode) {
      ArenaHandle made = 0;
      ok = ops->buildCanvas(observer->layout, parentNode, hint, style, record, &made);
      if (ok) Hdoc_SetLayoutNode(tree, node, made);
    } else {
      ok = Hdoc_BuildPlainNode(observer, parent, hint, node, style);
    }
  } else if (element == id.embed) {
    ok = Elem_BuildEmbedBoxes(observer, parent, hint, node, style);
  } else if (element == id.object) {
    // Slot 1 of an object holds the kind of its content, not a record; an image's record is in
    // slot 2. An object whose content kind is NONE is built as a plain element, so its children
    // are laid out in its place.
    const int32_t content = static_cast<int32_t>(Hdoc_GetSlot(tree, node, 1));
    const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
    if (content == HDOC_OBJECT_NONE) {
      ok = Hdoc_BuildPlainNode(observer, parent, hint, node, style);
    } else if (content == HDOC_OBJECT_PLUGIN && ops && ops->buildObject && parentNode) {
      // Just the object's own box is made here. What goes inside is built by
      // Elem_BuildObjectPluginBoxes when the element ends, after its children were walked.
      ArenaHandle made = 0;
      ok = ops->buildObject(observer->layout, parentNode, hint, style, &made);
      if (ok) Hdoc_SetLayoutNode(tree, node, made);
    } else if (content == HDOC_OBJECT_IMAGE) {
      ok = Elem_StartImage(observer, parent, hint, node, style);
    } else if (content == HDOC_OBJECT_FRAME) {
      ok = Elem_BuildEmbeddedBox(observer, parent, hint, node, style);
    } else if (content == HDOC_OBJECT_NESTED && ops && ops->addReplaced && parentNode) {
      ArenaHandle made = 0;
      ok = ops->addReplaced(observer->layout, parentNode, hint, style, &made);
      if (ok) Hdoc_SetLayoutNode(tree, node, made);
    }
  } else if (element == id.applet) {
    const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
    // An empty slot 2 means there is nothing to run, so the applet is built as a plain element
    // around its children.
    if (!Hdoc_GetSlot(tree, node, 2) || !ops || !ops->buildObject || !parentNode) {
      ok = Hdoc_BuildPlainNode(observer, parent, hint, node, style);
    } else {
      ArenaHandle made = 0;
      ok = ops->buildObject(observer->layout, parentNode, hint, style, &made);
      if (ok) Hdoc_SetLayoutNode(tree, node, made);
    }
  } else if (!tables && (element == id.table || element == id.tbody || element == id.tfoot || element == id.thead ||
                         element == id.caption || element == id.xCaption || element == id.xTd || element == id.xTr)) {
    // Without table layout the table, its row groups and its caption stack as blocks, while rows
    // and cells flow as inlines through the branch below.
    ok = FixedNode(observer, ops ? ops->buildAsBlock : nullptr, parent, hint, node, style);
  } else if (!tables && (element == id.td || element == id.th || element == id.tr)) {
    ok = FixedNode(observer, ops ? ops->buildAsInline : nullptr, parent, hint, node, style);
  } else if (!tables && (element == id.col || element == id.colgroup)) {
    ok = 1;
  } else {
    // Forms, controls, labels and table parts have records of their own; every other element is a
    // plain element node built by its display code.
    int32_t handled = 0;
    // The return value counts only when handled comes back set. Otherwise it is replaced by the
    // result of the plain build.
    ok = Elem_StartRecordElement(observer, parent, hint, node, style, &handled);
    if (!handled) ok = Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  }
  if (!ok) return 0;
  // Read again after the branches, because they are what store the node. 0 means the element made
  // no box, and then none of the steps below apply to it.
  const ArenaHandle layoutNode = Hdoc_LayoutNode(tree, node);
  if (layoutNode && (walk->flags & BUILD_WALK_BODY_STARTED) &&
      !AttachStateRecord(observer, node))
    return 0;
  // The element's counters count from its start (its parent's end closes the ones it resets).
  if ((walk->flags & BUILD_WALK_BODY_STARTED) && layoutNode &&
      !Hdoc_ApplyCounterProperties(observer, &style, ParentOf(tree, node))) {
    return 0;
  }
  // Row 8 is the content that stands before the children, so it is built now; row 7 waits for the
  // element's end. It comes after the counters because generated content may show their values.
  if ((walk->flags & BUILD_WALK_BODY_STARTED) && layoutNode && MatchedFlag(observer, node, 8)) {
    return Elem_BuildGeneratedContent(observer, 8, hint, node, element, layoutNode);
  }
  return 1;
}

int32_t Elem_EndDispatch(DocObserver* observer, ArenaHandle, const HdocInsertHint* hint, ArenaHandle node) {
  DocTree* tree = observer->tree;
  BuildWalk* walk = Doc_ActiveWalk(observer);
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(tree, node);
  // The same test as at the start, so that an element passed over there is not closed here.
  if ((observer->flags & DOC_OBSERVER_FRAMESET) && !(Traits(tree, node) & TRAIT_IN_FRAMESET)) return 1;
  if (!(walk->flags & BUILD_WALK_BODY_STARTED)) {
    if (element == id.meta) return Elem_EndMeta(observer, hint, node);
    if (element == id.title) return Elem_EndTitle(observer, hint, node);
    return 1;
  }
  const ArenaHandle layoutNode = Hdoc_LayoutNode(tree, node);
  // This has to happen while the element's node is still open and before its counter scopes close,
  // as the content belongs inside the element and may show those counters.
  if (layoutNode && MatchedFlag(observer, node, 7) &&
      !Elem_BuildGeneratedContent(observer, 7, hint, node, element, layoutNode)) {
    return 0;
  }
  // Counters its children and pseudo elements reset end with the element.
  Hdoc_CloseCounterScopes(observer, node);
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (element == id.a || element == id.area) {
    // Cleared for an "a" without an address too, so that what follows the element is not styled as
    // part of a link.
    walk->linkState = 0;
    return Hdoc_EndPlainNode(observer, hint, node);
  }
  if (element == id.body || element == id.frameset) return Elem_EndBody(observer, node);
  // Nothing is closed for these kinds. Trailing generated content and counter scopes have been
  // dealt with above all the same.
  if (element == id.br || element == id.col || element == id.colgroup || element == id.embed || element == id.endForm ||
      element == id.frame || element == id.html || element == id.iframe || element == id.img || element == id.input ||
      element == id.optgroup) {
    return 1;
  }
  if (element == id.meta) return Elem_EndMeta(observer, hint, node);
  if (element == id.title) return Elem_EndTitle(observer, hint, node);
  int32_t handled = 0;
  const int32_t ended = Elem_EndRecordElement(observer, hint, node, &handled);
  if (handled) return ended;
  if (element == id.script) {
    // Inside a select the text stays hidden after the script, so the flag is left for the select's
    // own end.
    if (!(walk->flags & BUILD_WALK_IN_SELECT)) walk->flags &= ~BUILD_WALK_TEXT_HIDDEN;
    return Hdoc_EndPlainNode(observer, hint, node);
  }
  // The end depends on the content kind that the start used: a plain element is closed, plugin
  // content gets its boxes now, and the other kinds need nothing more.
  if (element == id.object) {
    const int32_t content = static_cast<int32_t>(Hdoc_GetSlot(tree, node, 1));
    if (content == HDOC_OBJECT_NONE) return Hdoc_EndPlainNode(observer, hint, node);
    if (content == HDOC_OBJECT_PLUGIN) return Elem_BuildObjectPluginBoxes(observer, node);
    return 1;
  }
  if (element == id.applet) return Elem_BuildAppletBoxes(observer, hint, node);
  if (element == id.canvas && (facts.modeFlags & HSTY_FRAME_CANVAS_SIZES)) return 1;
  return Hdoc_EndPlainNode(observer, hint, node);
}

// ---- Links, images, lists ----

int32_t Hdoc_LinkStateOfElement(DocObserver* observer, ArenaHandle link) {
  HdocAttrText href{nullptr, 0};
  // The result has three cases: below 0 memory ran out, 0 there is no attribute, above 0 it is
  // there, though its text may still be null.
  const int32_t present = Hdoc_CopyAttrById(observer->tree, link, Hdoc_AttrIdOf("href"), &href);
  if (present < 0) return -6;
  if (present == 0 || !href.text) return 0;  // an href without a value makes no link
  // 2 a link, 4 a link to a visited address.
  int32_t state = 2;
  const HdocFrameOps* frame = Hdoc_FrameOps();
  if (frame && frame->linkVisited) {
    // A negative answer from the frame turns into -6 here, but the function does not return yet,
    // so the copied text is still freed.
    const int32_t visited = frame->linkVisited(observer->frame, href.text, href.length);
    if (visited < 0) state = -6;
    else if (visited > 0) state = 4;
  }
  Mem_Free(href.text);
  return state;
}

namespace {

// The link record of a built "a" or "area": its resolved address and target go on the element's
// item in the frame's store, which makes the item a navigation stop that a tap or Enter follows.
// state is the element's link state (2 unvisited, 4 visited, with its item's states). 1, or 0 when
// memory ran out.
int32_t AttachLinkRecord(DocObserver* observer, ArenaHandle node, int32_t state) {
  DocumentRecord* record = observer->record;
  DocTree* tree = observer->tree;
  // Without a layout node there is no item to carry the record, so the build has to come before
  // this call.
  if (!record || !Hdoc_LayoutNode(tree, node)) return 1;
  DocItemStore* docStore = nullptr;
  DocItem* item = nullptr;
  // An element whose item cannot be made (no box to hold it yet) gets no record.
  if (!Doc_GetRenderItem(record, node, &docStore, &item)) return 1;
  ItemStore* items = docStore ? Node_ItemStoreOf(docStore) : nullptr;
  const ArenaHandle handle = items && item ? Node_ItemHandle(items, item) : 0;
  if (!handle) return 1;
  HdocAttrText href{nullptr, 0}, target{nullptr, 0};
  if (Hdoc_CopyAttrById(tree, node, Hdoc_AttrIdOf("href"), &href) < 0) return 0;
  if (Hdoc_CopyAttrById(tree, node, Hdoc_AttrIdOf("target"), &target) < 0) {
    Mem_Free(href.text);
    return 0;
  }
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  // Relative addresses are resolved against the document's base if it has one, else against its
  // own address.
  const Atom base = record->baseUrl ? record->baseUrl : record->url;
  const int32_t charsetId = Doc_TreeCharset(tree);
  SchemeRegistry* schemes = facts.parser && facts.parser->owner ? facts.parser->owner->schemes : nullptr;
  Atom address = nullptr;
  int32_t ok = 1;
  if (href.text) {
    // Only -6 is fatal. With any other failure the address is dropped and the element still gets
    // its link record, with a null address and neither of the visited and unvisited flags.
    const int32_t resolved =
        Attr_ResolveUrl(&address, href.text, href.length, Doc_StoredCharset(tree), charsetId, base, schemes, nullptr);
    if (resolved == -6) ok = 0;
    if (resolved != 0 && address) {
      Atom_Release(address);
      address = nullptr;
    }
  }
  // The order matters: this makes the link record, and the target set next is stored on that
  // record.
  if (ok) ok = Node_SetLink(items, handle, address, nullptr);
  if (ok) {
    const ArenaHandle link = Node_FindChildByTag(items, handle, 0, BEHAVIOUR_LINK);
    ok = link && Node_SetLinkTarget(items, link, target.text, target.length);
  }
  if (ok) {
    // The item's own words move with allocations: it is read again.
    DocItem* at = Node_Item(items, handle);
    // Both link bits are cleared first, because an item that is built again may still carry the
    // one from its earlier state.
    at->flags &= ~ITEM_LINK_MASK;
    // The state is tested by its bit and not compared with 4, since Elem_StartLink may have added
    // the item's pointer and focus bits to it.
    if (address) at->flags |= (state & 4) != 0 ? ITEM_LINK_VISITED : ITEM_LINK_UNVISITED;
    HdocAttrText tab{nullptr, 0};
    // Copying the attribute allocates: the item is resolved again after it.
    if (Hdoc_CopyAttrById(tree, node, Hdoc_AttrIdOf("tabindex"), &tab) > 0 && tab.text) {
      int64_t value = 0;
      int32_t i = 0;
      while (i < tab.length && (tab.text[i] == ' ' || tab.text[i] == '\t')) i++;
      const int32_t digits = i;
      // Reading stops once the value reaches the limit: "99999999999" stops after ten digits at
      // 9999999999 and is stored as 2147483647.
      while (i < tab.length && tab.text[i] >= '0' && tab.text[i] <= '9' && value < INT32_MAX)
        value = value * 10 + (tab.text[i++] - '0');
      // A value that does not begin with a digit, such as "-1", leaves the item's tab index as it
      // was.
      if (i > digits) {
        at = Node_Item(items, handle);
        at->tabIndex = static_cast<int32_t>(value < INT32_MAX ? value : INT32_MAX);
        // Only positive indexes are counted in the store. An explicit 0 is stored but not counted.
        if (at->tabIndex > 0) Node_CountTabIndex(items);
      }
    }
    Mem_Free(tab.text);
  }
  if (ok) {
    const int32_t key = Elem_GetShortcutKey(tree, node);
    // -1 means that there is no usable key and becomes 0 on the item. Any other negative value is
    // a memory failure and fails the whole record.
    if (key < 0 && key != -1) ok = 0;
    else Node_Item(items, handle)->shortcutKey = key > 0 ? key : 0;
  }
  if (address) Atom_Release(address);
  Mem_Free(href.text);
  Mem_Free(target.text);
  return ok;
}

}  // namespace

int32_t Elem_StartLink(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                       ArenaHandle style) {
  BuildWalk* walk = Doc_ActiveWalk(observer);
  // State 0 means no address: the element is then built with the style it was given and gets no
  // link record.
  int32_t state = Hdoc_LinkStateOfElement(observer, node);
  if (state < 0) return 0;
  // A link built again (a display change) keeps the pointer and focus states its item has.
  if (state) state |= Hdoc_ItemStateBits(observer, node);
  // Stored on the walk before the style is built again below, since that step is handed no link
  // state and has to find it there.
  walk->linkState = state;
  // With an address the element's style is built again under its link state, so that the link
  // and visited rules take effect.
  ArenaHandle linkStyle = 0;
  if (state && !Elem_ApplyPresentationStyle(observer, node, &linkStyle)) return 0;
  // The first style is the fallback when there is no address or the second pass gave no style.
  int32_t ok = Hdoc_BuildPlainNode(observer, parent, hint, node, linkStyle ? linkStyle : style);
  if (ok && state) ok = AttachLinkRecord(observer, node, state);
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  // Only the style made here is released. The one passed in belongs to Hdoc_ElementStart.
  if (linkStyle && facts.styles) Sty_ReleaseRecord(&linkStyle, facts.styles);
  return ok;
}

int32_t Elem_StartImage(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                        ArenaHandle style) {
  DocTree* tree = observer->tree;
  const bool isImg = Hdoc_ElementId(tree, node) == Hdoc_Ids().img;
  // An "img" has its image record in slot 1. An object uses slot 1 for its content kind, so its
  // record is in slot 2.
  const ArenaHandle record = Hdoc_GetSlot(tree, node, isImg ? 1 : 2);
  const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
  const HdocLayoutOps* ops = Layout();
  if (!record || !parentNode || !ops || !ops->buildImage) return 1;
  // The alternative text is the image item's, shown while the image is not.
  HdocAttrText alt{nullptr, 0};
  const int32_t hasAlt = Hdoc_CopyAttrById(tree, node, Hdoc_AttrIdOf("alt"), &alt);
  if (hasAlt < 0) return 0;
  const HdocAttrOps* items = Hdoc_GetAttrOps();
  // An alt attribute without a value is stored as empty text, which differs from having no alt at
  // all, where nothing is stored. A missing callback counts as stored.
  const int32_t stored = hasAlt == 0 || !items || !items->setImageAlt ||
                         items->setImageAlt(observer->frame, record, alt.text ? alt.text : "", alt.length);
  Mem_Free(alt.text);
  if (!stored) return 0;
  // The node from an earlier build is handed in, so the builder can see that the element already
  // has one. The node it gives back replaces it in the tree.
  ArenaHandle made = Hdoc_LayoutNode(tree, node);
  if (!ops->buildImage(observer->layout, parentNode, hint, style, record, &made)) return 0;
  Hdoc_SetLayoutNode(tree, node, made);
  // Both map records hang on the image's item, so without a box there is nothing to bind.
  if (!made) return 1;
  return Elem_BindImageMaps(observer, node);
}

// The two attributes are independent and an image may have both. The second is not tried when the
// first ran out of memory.
int32_t Elem_BindImageMaps(DocObserver* observer, ArenaHandle node) {
  return AttachUseMapRecord(observer, node) && AttachIsmapRecord(observer, node) ? 1 : 0;
}

// Gives the character's code, -1 when there is no single well-formed character, or -6 when memory
// ran out. Callers have to tell the two negative results apart.
int32_t Elem_GetShortcutKey(DocTree* tree, ArenaHandle node) {
  HdocAttrText key{nullptr, 0};
  const int32_t present = Hdoc_CopyAttrById(tree, node, Hdoc_AttrIdOf("accesskey"), &key);
  if (present < 0) return -6;
  int32_t code = -1;
  // The document's text is kept in UTF-8 (converted from the page's charset as it was parsed):
  // exactly one character, its code.
  if (present > 0 && key.text && key.length > 0) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.text);
    const int32_t lead = bytes[0];
    // The lead byte gives the length: 0x41 is one byte, 0xC3 starts two. A continuation byte such
    // as 0x80 matches no pattern and gives 0, which leaves the code at -1.
    const int32_t size = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    // The sequence has to fill the whole value, so "ab" and "a " give no key.
    if (size > 0 && size == key.length) {
      // The mask strips the length bits from the lead byte. For the bytes C3 A9, 0xC3 & 0x1F is 3,
      // and 3 << 6 with 0x29 added gives 233. A wrong continuation byte sets -1, which also ends
      // the loop.
      code = size == 1 ? lead : lead & (0x7F >> size);
      for (int32_t i = 1; i < size && code >= 0; ++i)
        code = (bytes[i] & 0xC0) == 0x80 ? (code << 6) | (bytes[i] & 0x3F) : -1;
    }
  }
  Mem_Free(key.text);
  return code;
}

// Gives -2 to hold the walk until the image is done, or 0 to go on. The walk goes on when both
// dimensions are given, when waiting is turned off, or when there is no record to wait for.
int32_t Elem_WaitImageSize(DocObserver* observer, ArenaHandle node, ArenaHandle record) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (facts.noImageWait) return 0;
  char text[32];
  int32_t length = 0, width = -1, height = -1;
  if (Hdoc_AttrCopy(observer->tree, node, "width", text, sizeof text, &length) && length > 0) {
    // Text that is no number leaves -1 in place, the mark for a dimension that is not given.
    ParseDecimal(text, length, &width);
  }
  if (Hdoc_AttrCopy(observer->tree, node, "height", text, sizeof text, &length) && length > 0) {
    ParseDecimal(text, length, &height);
  }
  // One dimension is not enough: an image with just a width is still waited for, because its
  // height has to come from the picture.
  if (width >= 0 && height >= 0) return 0;
  const HdocFrameOps* frame = Hdoc_FrameOps();
  if (!record || !frame || !frame->imageDone || frame->imageDone(observer->frame, record)) return 0;
  return -2;
}

int32_t Elem_LoadListImage(DocObserver* observer, ArenaHandle node) {
  // Inside an object, applet or canvas that has content of its own, marker images are not loaded.
  // The open visitor sets this flag and Elem_CloseElement clears it.
  if (Doc_ActiveWalk(observer)->flags & BUILD_WALK_PENDING_CONTENT) return 0;
  ArenaHandle matched = 0;
  if (Elem_GetMatchedStyle(observer, node, &matched) != 0) return 0;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  const HdocFrameOps* frame = Hdoc_FrameOps();
  if (!facts.parser || !frame || !frame->markerImage) return 0;
  // The address the cascade gives the marker: the last list-style-image of the matched rules
  // that names one (inherit and none name none).
  Atom address = nullptr;
  CssCascadeWalker walker;
  Sty_OpenStyleWalker(facts.parser, matched, 0, &walker);
  for (const StyleEntry* e = Sty_NextDeclaration(&walker, 0, -1); e; e = Sty_NextDeclaration(&walker, 0, -1)) {
    // "inherit" is passed over and keeps an address found earlier, while any other value that is
    // no address clears it. An address followed by "none" ends with no image; an address followed
    // by "inherit" keeps it.
    if (e->property != STYLE_PROP_LIST_STYLE_IMAGE || e->code == CSS_KW_INHERIT) continue;
    address = e->valueType == STYLE_VT_URL ? Css_ReferenceAtom(facts.parser, e->value[0]) : nullptr;
  }
  Sty_CloseStyleWalker(facts.parser, &walker);
  if (!address || Atom_Length(address) == 0) return 0;
  // Loaded now, so that the marker's size is known when the item is laid out; the marker takes
  // the same resource by its address.
  // The atom's text moves with allocations: the frame is handed a copy.
  const int32_t length = Atom_Length(address);
  char* url = static_cast<char*>(Mem_Alloc(length + 1));
  if (!url) return -6;
  std::memcpy(url, Atom_Text(address), static_cast<size_t>(length));
  url[length] = 0;
  ArenaHandle resource = 0;
  const int32_t asked = frame->markerImage(observer->frame, url, length, &resource);
  Mem_Free(url);
  if (asked != 0) return -6;
  // Without a resource or a way to ask about it there is nothing to wait for, so the list item is
  // opened and its marker image may arrive later.
  if (facts.noImageWait || !resource || !frame->resourceDone) return 0;
  return frame->resourceDone(observer->frame, resource) ? 0 : -2;
}

// Puts the number of the list's first item in slot 1 of the list. Only "ol" reads its start
// attribute; the other lists begin at 1.
void Elem_InitListCounter(DocObserver* observer, ArenaHandle node) {
  int32_t value = 1;
  if (Hdoc_ElementId(observer->tree, node) == Hdoc_Ids().ol) {
    char text[32];
    int32_t length = 0, start = 1;
    if (Hdoc_AttrCopy(observer->tree, node, "start", text, sizeof text, &length) && length > 0 &&
        ParseDecimal(text, length, &start)) {
      // A start of 0 is kept, while a negative one falls back to 1: "5" gives 5 and "-3" gives 1.
      value = start < 0 ? 1 : start;
    }
  }
  Hdoc_SetSlot(observer->tree, node, 1, static_cast<ArenaHandle>(value));
}

int32_t Elem_GetItemNumber(DocObserver* observer, ArenaHandle item, ArenaHandle list) {
  char text[32];
  int32_t length = 0, value = 0;
  // A value of 0 or more wins over the list's counter. A missing, unreadable or negative one
  // leaves the counter to decide.
  if (Hdoc_AttrCopy(observer->tree, item, "value", text, sizeof text, &length) && length > 0 &&
      ParseDecimal(text, length, &value) && value >= 0) {
    return value;
  }
  return static_cast<int32_t>(Hdoc_GetSlot(observer->tree, list, 1));
}

void Elem_SetListCounter(DocObserver* observer, ArenaHandle list, int32_t value) {
  // The slot holds an unsigned handle, so a negative number is stored as 0 and does not wrap round
  // to a huge one.
  Hdoc_SetSlot(observer->tree, list, 1, static_cast<ArenaHandle>(value < 0 ? 0 : value));
}

int32_t Elem_StartListItem(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                           ArenaHandle style) {
  DocTree* tree = observer->tree;
  const ArenaHandle list = Elem_FindEnclosingList(tree, parent);
  const HdocLayoutOps* ops = Layout();
  const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
  // An item outside any list has no counter to read or advance, so it is built as a plain element
  // without a number.
  if (!list || !ops || !ops->buildListItem) return Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  const int32_t number = Elem_GetItemNumber(observer, node, list);
  // The counter moves on from the number the item got: with start 5 the items are 5 and 6, and a
  // value of 10 on the third makes the fourth 11. At INT32_MAX it stays there, as adding 1 would
  // overflow.
  Elem_SetListCounter(observer, list, number == INT32_MAX ? number : number + 1);
  // Tested after the counter has moved, so an item that gets no box still uses up its number.
  if (!parentNode) return 1;
  ArenaHandle made = 0;
  if (!ops->buildListItem(observer->layout, parentNode, hint, static_cast<intptr_t>(node), style, number, &made)) {
    return 0;
  }
  Hdoc_SetLayoutNode(tree, node, made);
  return 1;
}

// ---- Meta, title, body ----

int32_t Elem_StartMeta(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                       ArenaHandle style) {
  const HdocFrameOps* frame = Hdoc_FrameOps();
  // The frame sees every meta that gets here, before the body or inside it. Only the building of a
  // node below depends on where it stands.
  if (frame && frame->applyMeta && !frame->applyMeta(observer->frame, observer->tree, node)) return 0;
  if (!(Doc_ActiveWalk(observer)->flags & BUILD_WALK_BODY_STARTED)) return 1;
  return Hdoc_BuildPlainNode(observer, parent, hint, node, style);
}

int32_t Elem_EndMeta(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node) {
  // Before the body the start made no node, so there is nothing to close.
  if (!(Doc_ActiveWalk(observer)->flags & BUILD_WALK_BODY_STARTED)) return 1;
  return Hdoc_EndPlainNode(observer, hint, node);
}

int32_t Elem_EndTitle(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node) {
  BuildWalk* walk = Doc_ActiveWalk(observer);
  // A title before the body never set the hidden flag, because the start dispatch returned first.
  // Clearing it here would show text that is meant to stay hidden until the body starts.
  if (!(walk->flags & BUILD_WALK_BODY_STARTED)) return 1;
  walk->flags &= ~BUILD_WALK_TEXT_HIDDEN;
  return Hdoc_EndPlainNode(observer, hint, node);
}

// Settles what the root takes from html and body: the text colour, whether either has a
// background, and whose overflow the view gets. When the overflow comes from the body, *bodyStyle
// is replaced by a new record that the caller has to release; otherwise it is left as it was.
int32_t Hdoc_MergeRootStyles(DocObserver* observer, ArenaHandle htmlStyle, ArenaHandle* bodyStyle,
                             int32_t* noBackground, int32_t* overflowHidden) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  *noBackground = 0;
  *overflowHidden = 0;
  if (!facts.styles) return 1;
  BuildWalk* walk = Doc_ActiveWalk(observer);
  StyleReader body, html;
  Sty_BeginRead(&body, bodyStyle, facts.styles);
  Sty_BeginRead(&html, &htmlStyle, facts.styles);
  const StyleEntry* bodyColor = Sty_FindEntry(&body, STYLE_PROP_COLOR);
  const StyleEntry* htmlColor = Sty_FindEntry(&html, STYLE_PROP_COLOR);
  // The body's colour wins and html's is the fallback. An entry that is not a plain colour value
  // leaves the walk's text colour unchanged.
  const StyleEntry* color = bodyColor ? bodyColor : htmlColor;
  if (color && color->valueType == STYLE_VT_COLOR) walk->textColor = color->value[0];
  const bool bodyBackground = Sty_FindEntry(&body, STYLE_PROP_BACKGROUND_COLOR) ||
                              Sty_FindEntry(&body, STYLE_PROP_BACKGROUND_IMAGE);
  const bool htmlBackground = Sty_FindEntry(&html, STYLE_PROP_BACKGROUND_COLOR) ||
                              Sty_FindEntry(&html, STYLE_PROP_BACKGROUND_IMAGE);
  // The viewport takes the overflow of "html", or the body's when that of "html" is visible.
  int32_t htmlX = 0, htmlY = 0, bodyX = 0, bodyY = 0;
  Sty_GetOverflow(&html, &htmlX, &htmlY);
  Sty_GetOverflow(&body, &bodyX, &bodyY);
  Sty_EndRead(&html);
  Sty_EndRead(&body);
  *noBackground = !bodyBackground && !htmlBackground ? 1 : 0;
  *overflowHidden = bodyX == CSS_KW_HIDDEN || bodyY == CSS_KW_HIDDEN ? 1 : 0;
  // One axis that is not visible on html is enough for html to supply both axes of the view.
  const bool fromHtml = htmlX != CSS_KW_VISIBLE || htmlY != CSS_KW_VISIBLE;
  int32_t ok = 1;
  // With html visible and body hidden, the view gets hidden and the body's new record gets
  // visible. With html hidden, the body keeps its own overflow and the view takes html's.
  if (!fromHtml && (bodyX != CSS_KW_VISIBLE || bodyY != CSS_KW_VISIBLE)) {
    // The body's overflow is the view's now: the body itself takes the overflow of html (visible),
    // so that it neither clips nor scrolls its content a second time.
    ArenaHandle merged = 0;
    // The change is made on a separate record, because the body's style as passed in still belongs
    // to the caller.
    Sty_AssignRecord(&merged, bodyStyle, facts.styles);
    StyleBuilder builder;
    ok = Sty_BeginBuild(&builder, facts.styles, &merged, nullptr, 6);
    if (ok) {
      Sty_BeginRead(&html, &htmlStyle, facts.styles);
      Sty_TakeEntryFrom(&builder, STYLE_PROP_OVERFLOW_X, &html);
      Sty_TakeEntryFrom(&builder, STYLE_PROP_OVERFLOW_Y, &html);
      ok = Sty_EndBuild(&builder);
      Sty_EndRead(&html);
    }
    if (ok) {
      *bodyStyle = merged;
    } else {
      Sty_ReleaseRecord(&merged, facts.styles);
    }
  }
  const HdocFrameOps* frame = Hdoc_FrameOps();
  if (ok && frame && frame->viewOverflow && observer->frame)
    frame->viewOverflow(observer->frame, fromHtml ? htmlX : bodyX, fromHtml ? htmlY : bodyY);
  return ok;
}

// The order matters: html is matched again, its style is built, the two styles are merged, and
// only then are both root boxes made in one call.
int32_t Elem_StartBody(DocObserver* observer, ArenaHandle node, ArenaHandle style) {
  DocTree* tree = observer->tree;
  const HdocLayoutOps* ops = Layout();
  const ArenaHandle html = ParentOf(tree, node);
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  // The html element was matched when it opened, before the sheets of the head were in: it is
  // matched again now, so that their rules for it apply to it and to what inherits from it.
  if (html && facts.parser && Doc_NodeKind(tree, html) == DOC_KIND_ELEMENT) {
    const DocElementPayload* payload = Doc_ElementPayload(tree, html);
    const Atom base = observer->record ? Css_DocumentBase(observer->record) : nullptr;
    ArenaHandle matched = 0;
    if (!Sty_CollectMatchedRules(facts.parser, tree, base, html, payload ? payload->firstChunk : 0, &matched)) return 0;
    // An empty result is stored as NO_MATCH, so that later lookups do not repeat the match.
    Hdoc_SetSlot(tree, html, 0, matched ? matched : NO_MATCH);
  }
  ArenaHandle htmlStyle = 0;
  if (!Elem_ApplyPresentationStyle(observer, html, &htmlStyle)) return 0;
  ArenaHandle bodyStyle = style;
  int32_t noBackground = 0, hidden = 0;
  int32_t ok = Hdoc_MergeRootStyles(observer, htmlStyle, &bodyStyle, &noBackground, &hidden);
  if (ok && ops && ops->buildRootBoxes) {
    ArenaHandle made = Hdoc_LayoutNode(tree, node);
    ok = ops->buildRootBoxes(observer->layout, static_cast<intptr_t>(node), htmlStyle, bodyStyle, &made);
    if (ok) {
      Hdoc_SetLayoutNode(tree, node, made);
      // html had no layout node until now. It gets the root's, which makes it usable as a parent
      // like any other built element.
      if (ops->rootElementNode) Hdoc_SetLayoutNode(tree, html, ops->rootElementNode(observer->layout));
      if (ops->setBackgroundBox) ops->setBackgroundBox(observer->layout, made);
    }
  }
  // A changed handle means that the merge made a record of its own, which is released here. The
  // style that was passed in is left to the caller.
  if (bodyStyle != style && facts.styles) Sty_ReleaseRecord(&bodyStyle, facts.styles);
  if (htmlStyle && facts.styles) Sty_ReleaseRecord(&htmlStyle, facts.styles);
  if (!ok) return 0;
  // Text is shown from here on. Elem_EndBody sets the flag again, so text after the body is hidden
  // like text before it.
  Doc_ActiveWalk(observer)->flags &= ~BUILD_WALK_TEXT_HIDDEN;
  return 1;
}

int32_t Elem_EndBody(DocObserver* observer, ArenaHandle node) {
  DocTree* tree = observer->tree;
  const HdocInsertHint empty = {0, 0, 0};
  const HdocInsertHint hint = Hdoc_Hint(observer);
  int32_t ok = Hdoc_EndPlainNode(observer, &hint, node);
  const HdocLayoutOps* ops = Layout();
  // The root box was made at the body's start, so it is closed with the body too, after it. A body
  // whose parent is not html leaves the root open.
  if (ok && Hdoc_ParentId(tree, node) == Hdoc_Ids().html && ops && ops->rootElementNode && ops->endElement) {
    const ArenaHandle root = ops->rootElementNode(observer->layout);
    // When the root and the body share one node it has just been closed, and a second end is
    // skipped.
    if (root && root != Hdoc_LayoutNode(tree, node)) ok = ops->endElement(observer->layout, &empty, root);
  }
  BuildWalk* walk = Doc_ActiveWalk(observer);
  // Back to the state before the body: the start dispatch lets through just meta and a new body or
  // frameset under html, and text is hidden again.
  walk->flags = (walk->flags & ~BUILD_WALK_BODY_STARTED) | BUILD_WALK_TEXT_HIDDEN;
  return ok;
}

int32_t Hdoc_RestyleRootElements(DocObserver* observer) {
  DocTree* tree = observer->tree;
  const ArenaHandle body = Doc_FindBody(tree);
  if (!body || !Hdoc_LayoutNode(tree, body)) return 1;
  // The body's restyle takes html with it (matched again, both presentational styles merged and
  // applied to both nodes).
  int32_t level = 0;
  if (Elem_Restyle(observer, body, HDOC_RESTYLE_REMATCH, &level) != 0) return 0;
  const HdocLayoutOps* ops = Layout();
  // The node is read after the restyle, not before it, so that the background box is set to the
  // one the body has now.
  const ArenaHandle made = Hdoc_LayoutNode(tree, body);
  if (ops && ops->setBackgroundBox && made) ops->setBackgroundBox(observer->layout, made);
  // Only a restyle level of 2 or more calls for a new layout; below that the boxes stay where they
  // are.
  if (level >= 2 && ops && ops->relayout) ops->relayout(observer->layout);
  return 1;
}

int32_t Hdoc_MarkItem(DocObserver* observer, ArenaHandle node, uint32_t flags, int32_t mask) {
  if (!observer->record || !Hdoc_LayoutNode(observer->tree, node)) return 1;
  DocItemStore* docStore = nullptr;
  DocItem* item = nullptr;
  // An element whose item cannot be made (no box to hold it yet) is left as it is.
  if (!Doc_GetRenderItem(observer->record, node, &docStore, &item)) return 1;
  ItemStore* items = docStore ? Node_ItemStoreOf(docStore) : nullptr;
  const ArenaHandle handle = items && item ? Node_ItemHandle(items, item) : 0;
  if (!handle) return 1;
  // Flags are only added here. Clearing one is up to the caller.
  item->flags |= flags;
  // A mask of 0 asks for the item flags alone, so no state record is made.
  if (mask == 0) return 1;
  // A state record already there (the form code's) keeps its events.
  if (const ItemBehaviour* state = Node_Behaviour(items, Node_FindChildByTag(items, handle, 0, BEHAVIOUR_STATE)))
    mask |= state->type;
  return Node_SetStateRecord(items, handle, mask, 1) ? 1 : 0;
}

// ---- The open visitor ----

int32_t Elem_GetMatchedStyle(DocObserver* observer, ArenaHandle node, ArenaHandle* out) {
  // The match runs once and its result is kept in slot 0. The outcomes are 0 with a handle, -5
  // when no rules apply or there is no parser, and -6 when memory ran out. Callers that just want
  // the match in place test for -6 alone.
  DocTree* tree = observer->tree;
  *out = 0;
  ArenaHandle matched = Hdoc_GetSlot(tree, node, 0);
  if (!matched) {
    HdocFrameFacts facts;
    Hdoc_DescribeFrame(observer, &facts);
    // The slot stays 0 here, not NO_MATCH, so that a later call can still run the match once there
    // is a parser.
    if (!facts.parser) return -5;
    DocElementPayload* payload = Doc_ElementPayload(tree, node);
    const ArenaHandle chunk = payload ? payload->firstChunk : 0;
    const Atom base = observer->record ? Css_DocumentBase(observer->record) : nullptr;
    if (!Sty_CollectMatchedRules(facts.parser, tree, base, node, chunk, &matched)) return -6;
    if (!matched) matched = NO_MATCH;
    Hdoc_SetSlot(tree, node, 0, matched);
  }
  if (matched == NO_MATCH) return -5;
  *out = matched;
  return 0;
}

// Gives 0 to go on, -2 to hold the walk and -6 when memory ran out.
int32_t Hdoc_ElementOpened(DocObserver* observer, ArenaHandle node, void*) {
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(tree, node);
  BuildWalk* walk = Doc_ActiveWalk(observer);
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  const HdocFrameOps* frame = Hdoc_FrameOps();
  ArenaHandle matched = 0;
  if (element == id.body) {
    uint32_t* store = facts.storeFlags;
    // A store that is already marked as waiting asks about its pending resources, and the mark
    // goes away when none are left. Otherwise only blocking sheets can hold the body.
    if (store && (*store & HDOC_STORE_WAITING)) {
      const int32_t pending = frame && frame->pendingResources ? frame->pendingResources(observer->frame) : 0;
      if (pending == 1) return -2;
      if (pending == 0) *store &= ~HDOC_STORE_WAITING;
    } else if (frame && frame->blockingSheets && frame->blockingSheets(observer->frame) != 0) {
      return -2;
    }
    const ArenaHandle html = ParentOf(tree, node);
    if (html && Doc_NodeKind(tree, html) == DOC_KIND_ELEMENT && Elem_GetMatchedStyle(observer, html, &matched) == -6) {
      return -6;
    }
    HtmlStyleEnv env;
    Hsty_InitEnv(&env, tree, facts.parser, facts.styles);
    // The colours of the body's link attributes are applied before the body itself is matched
    // below, and so before any of its content is opened.
    if (facts.parser && !Hsty_ApplyBodyLinkColors(&env, node)) return -6;
    // Set only after the waits above have passed, so a body that is being held does not count as
    // reached.
    if (store) *store |= HDOC_STORE_BODY_REACHED;
  }
  if (Elem_GetMatchedStyle(observer, node, &matched) == -6) return -6;
  if (Elem_FrameRecordSlot(observer, node) >= 0 && Elem_OpenFrameElement(observer, node) == -2) return -2;
  if (element == id.img) return Elem_WaitImageSize(observer, node, Hdoc_GetSlot(tree, node, 1));
  if (element == id.input) {
    char type[16];
    int32_t length = 0;
    // Setting bit 0x20 folds ASCII capitals, so "IMAGE" and "image" both pass. Only this type of
    // input has a picture whose size may be waited for.
    if (Hdoc_AttrCopy(tree, node, "type", type, sizeof type, &length) && length == 5 &&
        (type[0] | 0x20) == 'i' && (type[1] | 0x20) == 'm' && (type[2] | 0x20) == 'a' && (type[3] | 0x20) == 'g' &&
        (type[4] | 0x20) == 'e') {
      return Elem_WaitImageSize(observer, node, Hdoc_GetSlot(tree, node, 1));
    }
    return 0;
  }
  if (element == id.object) {
    const int32_t content = static_cast<int32_t>(Hdoc_GetSlot(tree, node, 1));
    if (!facts.noImageWait && content == HDOC_OBJECT_NESTED && Hdoc_GetSlot(tree, node, 2)) return -2;
    // Set before the image wait below, because the object's children are fallback content and must
    // not load marker images of their own.
    if (content != HDOC_OBJECT_NONE) walk->flags |= BUILD_WALK_PENDING_CONTENT;
    if (content == HDOC_OBJECT_IMAGE) return Elem_WaitImageSize(observer, node, Hdoc_GetSlot(tree, node, 2));
    return 0;
  }
  if ((element == id.applet || element == id.canvas) && Hdoc_GetSlot(tree, node, 2)) {
    walk->flags |= BUILD_WALK_PENDING_CONTENT;
    return 0;
  }
  if (element == id.head) walk->flags |= BUILD_WALK_IN_HEAD;
  // A basefont in the body is ignored here: only one inside the head sets the colour.
  if (element == id.basefont && (walk->flags & BUILD_WALK_IN_HEAD)) {
    char text[64];
    int32_t length = 0;
    // Kept for the document's text colour; a value that reads as no colour leaves the word.
    if (Hdoc_AttrCopy(tree, node, "color", text, sizeof text, &length) && length > 0) {
      if (const uint32_t color = Attr_ParseColor(text, length)) walk->headFontColor = color;
    }
  }
  if (element == id.li) return Elem_LoadListImage(observer, node);
  return 0;
}

int32_t Elem_CloseElement(DocObserver* observer, ArenaHandle node, void*) {
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(tree, node);
  BuildWalk* walk = Doc_ActiveWalk(observer);
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  // The same test as in the open visitor, so that the flag is cleared for exactly the kind of
  // element that set it.
  if ((element == id.applet || element == id.canvas) && Hdoc_GetSlot(tree, node, 2)) {
    walk->flags &= ~BUILD_WALK_PENDING_CONTENT;
  } else if (element == id.head) {
    walk->flags &= ~BUILD_WALK_IN_HEAD;
  } else if (element == id.link || element == id.style) {
    const bool noWait = facts.frameFlags && (*facts.frameFlags & HDOC_FRAME_NO_SHEET_WAIT);
    const HdocFrameOps* frame = Hdoc_FrameOps();
    // The sheet stays 0 when there is no frame table or no sheetLoading entry, which is what lets
    // the next line call through frame without testing it again.
    const ArenaHandle sheet = noWait || !frame || !frame->sheetLoading ? 0 : Hdoc_ElementSheet(observer, node);
    if (sheet && frame->sheetLoading(observer->frame, sheet)) return -2;
  } else if (element == id.object) {
    const int32_t content = static_cast<int32_t>(Hdoc_GetSlot(tree, node, 1));
    // The wait comes before the flag is cleared, so while the nested document is loading the
    // object still counts as having content of its own.
    if (!facts.noImageWait && content == HDOC_OBJECT_NESTED && Hdoc_GetSlot(tree, node, 2)) return -2;
    if (content != HDOC_OBJECT_NONE) walk->flags &= ~BUILD_WALK_PENDING_CONTENT;
  }
  return 0;
}

int32_t Hdoc_BuildPlainNode(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                            ArenaHandle style) {
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  const ArenaHandle parentNode = Hdoc_LayoutNode(observer->tree, parent);
  // A parent without a layout node gives its child none and still succeeds, so everything below an
  // element that was not built is passed over quietly.
  if (!ops || !ops->buildElement || !parentNode) return 1;
  // An existing node is handed in rather than 0, so the builder knows when the element is being
  // built again.
  ArenaHandle made = Hdoc_LayoutNode(observer->tree, node);
  if (!ops->buildElement(observer->layout, parentNode, hint, static_cast<intptr_t>(node), style, &made)) return 0;
  Hdoc_SetLayoutNode(observer->tree, node, made);
  return 1;
}

int32_t Hdoc_EndPlainNode(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node) {
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  const ArenaHandle layoutNode = Hdoc_LayoutNode(observer->tree, node);
  // An element that made no node has nothing to close, which counts as success.
  if (!ops || !ops->endElement || !layoutNode) return 1;
  return ops->endElement(observer->layout, hint, layoutNode);
}

bool Hdoc_AttrNameIs(const AttrEntry* entry, const char* name) {
  return Doc_NameRefMatches(&entry->name, name, static_cast<int32_t>(std::strlen(name)), -1, 0) != 0;
}

// Only the text is folded, and only ASCII letters, so the word has to be passed in lower case:
// "DISC" equals "disc", but nothing equals "Disc". Null text equals no word, not even an empty
// one.
bool Hdoc_EqualsNoCase(const char* text, int32_t length, const char* word) {
  const int32_t n = static_cast<int32_t>(std::strlen(word));
  if (!text || length != n) return false;
  for (int32_t i = 0; i < n; i++) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != word[i]) return false;
  }
  return true;
}
