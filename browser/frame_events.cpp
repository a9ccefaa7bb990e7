// The frame's event store and the browser-core half of the input code's host table.
#include "browser/frame_events.h"

#include <cstring>
#include <string>

#include "browser/browser.h"
#include "browser/doc_marquee.h"
#include "browser/frame_services.h"
#include "browser/frame_presentation.h"
#include "browser/request_queue.h"
#include "browser/subresource_manager.h"
#include "layout/box_insert.h"
#include "layout/box_links.h"
#include "layout/box_position.h"
#include "layout/image_resources.h"
#include "layout/box_tree.h"
#include "markup/items/item_events.h"
#include "markup/items/nav_order.h"
#include "markup/items/render_item_services.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "paint/input/hit_targets.h"
#include "net/load_records.h"
#include "paint/input/default_actions.h"
#include "paint/input/dom_event.h"
#include "paint/input/element_geometry.h"
#include "graphics/frame_view.h"
#include "paint/forms/form_model.h"
#include "browser/item_store.h"
#include "paint/input/input_dispatch.h"
#include "paint/input/input_hooks.h"
#include "style/html_doc_restyle.h"

namespace {

FrameRecord* FrameOf(void* context) { return static_cast<FrameRecord*>(context); }
LayoutContext* LayoutOf(void* context) { return &FrameOf(context)->view.layout; }

bool IsElementNode(LayoutContext* layout, ArenaHandle node) {
  return layout->treeReady && node != 0 && Box_GetKind(layout, node) == BOX_ELEMENT;
}

// ---- The store's host calls: the layout's element nodes are its boxes ----

ArenaHandle LayoutRoot(void* context) {
  LayoutContext* layout = LayoutOf(context);
  return layout->treeReady ? layout->rootElement : 0;
}
ArenaHandle BoxParent(void* context, ArenaHandle box) {
  LayoutContext* layout = LayoutOf(context);
  return layout->treeReady && box != 0 ? Box_ParentOf(layout, box) : 0;
}
// The next node in document order, 0 after the last.
ArenaHandle NextBox(void* context, ArenaHandle box) {
  LayoutContext* layout = LayoutOf(context);
  if (!layout->treeReady) return 0;
  // The walk starts at the root element's box: without it the tab order was always empty.
  if (box == 0) return layout->rootElement;
  if (const ArenaHandle child = Box_FirstChildOf(layout, box)) return child;
  for (ArenaHandle at = box; at != 0; at = Box_ParentOf(layout, at))
    if (const ArenaHandle next = Box_NextOf(layout, at)) return next;
  return 0;
}
int32_t BoxKind(void* context, ArenaHandle box) {
  return IsElementNode(LayoutOf(context), box) ? ITEM_BOX_ELEMENT : ITEM_BOX_END;
}
ArenaHandle BoxItem(void* context, ArenaHandle box) {
  LayoutContext* layout = LayoutOf(context);
  return IsElementNode(layout, box) ? Box_As<ElementNodeBox>(layout, box)->itemLink : 0;
}
void SetBoxItem(void* context, ArenaHandle box, ArenaHandle item) {
  LayoutContext* layout = LayoutOf(context);
  if (IsElementNode(layout, box)) Box_As<ElementNodeBox>(layout, box)->itemLink = item;
}
int32_t BoxContains(void* context, ArenaHandle ancestor, ArenaHandle box) {
  LayoutContext* layout = LayoutOf(context);
  if (!layout->treeReady || ancestor == 0) return 0;
  for (ArenaHandle at = box; at != 0; at = Box_ParentOf(layout, at))
    if (at == ancestor) return 1;
  return 0;
}
// Shown: laid out with a rectangle that is not empty.
int32_t IsBoxShown(void* context, ArenaHandle box) {
  Rect rect{};
  return IsElementNode(LayoutOf(context), box) &&
                 Inp_GetNodeGeometry(LayoutOf(context), box, &rect, nullptr, nullptr, nullptr, 1) &&
                 !Gfx_RectIsEmpty(&rect)
             ? 1
             : 0;
}
// The element node's dynamic state (hover, pressed, active, focus) is the low four bits of its
// flag half-word.
constexpr uint16_t kNodeStateBits = 0xF;
uint16_t BoxState(void* context, ArenaHandle box) {
  LayoutContext* layout = LayoutOf(context);
  return IsElementNode(layout, box) ? static_cast<uint16_t>(Box_As<ElementNodeBox>(layout, box)->reserved & kNodeStateBits)
                                    : 0;
}
void SetBoxState(void* context, ArenaHandle box, uint16_t state) {
  LayoutContext* layout = LayoutOf(context);
  if (!IsElementNode(layout, box)) return;
  ElementNodeBox* node = Box_As<ElementNodeBox>(layout, box);
  node->reserved = static_cast<uint16_t>((node->reserved & ~kNodeStateBits) | (state & kNodeStateBits));
}
// The view's client rectangle at its scroll position.
int32_t ViewRect(void* context, Rect* visible) {
  FrameRecord* frame = FrameOf(context);
  *visible = Rect{frame->view.scrollX, frame->view.scrollY, 0, 0};
  View_GetClientSize(&frame->view, &visible->width, &visible->height);
  return 1;
}
void RequestStep(void* context) {
  FrameRecord* frame = FrameOf(context);
  if (frame->manager != nullptr && frame->manager->browser != nullptr) Brw_Wake(frame->manager->browser);
}
// A rectangle of the view painted again, through the frame's paint brackets.
void Repaint(void* context, const Rect* rect) {
  FrameRecord* frame = FrameOf(context);
  if (rect == nullptr || Gfx_RectIsEmpty(rect)) return;
  if (Gfx_FrameBeginPaint(frame, rect)) Gfx_FrameEndPaint(frame);
}
Atom BaseTarget(void* context) { return FrameOf(context)->baseTarget; }
int32_t IsFocusFrame(void* context) {
  FrameRecord* frame = FrameOf(context);
  return frame->window != nullptr && frame->window->focusFrame == frame ? 1 : 0;
}
void PrepareInput(void* context, ItemEvent* event, const ItemInputRecord* input) {
  Inp_DispatchRecord(LayoutOf(context), event, input);
}
int32_t DefaultAction(void* context, ItemStore* /*store*/, ItemEvent* event, int32_t* delay) {
  return Inp_ProcessItemEvent(LayoutOf(context), event, delay);
}

// A link: the address is resolved against the document's and loaded into the frame its target
// names (the link's own for none or "_self"), or into a new window under that name when no frame
// answers to it ("_blank" among them).
int32_t Navigate(void* context, const char* address, int32_t length, Atom target) {
  FrameRecord* frame = FrameOf(context);
  BrowserInstance* browser = frame->manager != nullptr ? frame->manager->browser : nullptr;
  if (browser == nullptr || address == nullptr || length <= 0) return 0;
  // The address may be the text of an atom in a movable block, and resolving it allocates: it is
  // copied out of the engine heap first.
  const std::string text(address, static_cast<size_t>(length));
  const Atom base = Frm_GetDocUrl(frame);
  LoadRequest request{};
  const int32_t made = Req_InitWithCharset(&request, &browser->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, base,
                                           base, text.data(), length, 0, nullptr);
  if (made != 0) return made;
  InitiatorInfo initiator{};
  FrameRecord* into = frame->window != nullptr ? Frm_ResolveTarget(frame->window, frame, target) : frame;
  if (into != nullptr)
    Brw_PostNavigate(browser, into, frame, &request, 0, 0, &initiator);
  else
    Frm_RequestOpenWindow(frame, target, 0, &request, &initiator);
  Req_Dispose(&request);
  return 0;
}

DocTree* FrameTree(FrameRecord* frame) {
  DocumentRecord* record = frame->view.layout.document;
  return record != nullptr && record == frame->docSet.current ? &record->tree : nullptr;
}

// The on* attributes of an element, each with its event kind and its text copied off the tree
// (making items and keyed strings may move the tree's pages). At most as many as there are kinds.
struct HandlerTexts {
  static constexpr int32_t MAX = 34;
  int32_t count = 0;
  int32_t kinds[MAX] = {};
  char* texts[MAX] = {};
  int32_t lengths[MAX] = {};
  HandlerTexts() = default;
  HandlerTexts(const HandlerTexts&) = delete;
  HandlerTexts& operator=(const HandlerTexts&) = delete;
  ~HandlerTexts() {
    for (int32_t i = 0; i < count; i++) Mem_Free(texts[i]);
  }
};

// 1 read (perhaps none), 0 out of memory. With probe only whether there is one (*out counts it).
int32_t ReadHandlerTexts(DocTree* tree, ArenaHandle element, HandlerTexts* out, bool probe) {
  const DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (payload == nullptr || payload->firstChunk == 0) return 1;
  const ElementTypeRecord* type = Doc_GetElementType(&payload->header, nullptr);
  int32_t ok = 1;
  AttrIter iter;
  if (!Attr_IterBegin(&iter, tree, payload->firstChunk)) return 1;
  AttrEntry* entry;
  const char* value;
  int32_t length;
  while (ok && out->count < HandlerTexts::MAX && Attr_IterNext(&iter, &entry, &value, &length)) {
    if (!Doc_EntryHasName(entry)) continue;
    const int32_t kind = Doc_EventForAttr(type, Doc_GetAttrType(entry));
    if (kind < 0) continue;
    if (probe) {
      out->count = 1;
      break;
    }
    const int32_t size = value != nullptr ? length : 0;
    char* copy = static_cast<char*>(Mem_Alloc(size + 1));
    if (copy == nullptr) {
      ok = 0;
      break;
    }
    if (size > 0) std::memcpy(copy, value, static_cast<size_t>(size));
    copy[size] = 0;
    out->kinds[out->count] = kind;
    out->texts[out->count] = copy;
    out->lengths[out->count] = size;
    out->count++;
  }
  Attr_IterEnd(&iter);
  return ok;
}

bool ElementHasHandlerText(FrameRecord* frame, ArenaHandle element) {
  DocTree* tree = FrameTree(frame);
  if (tree == nullptr || element == tree->root) return false;
  HandlerTexts texts;
  ReadHandlerTexts(tree, element, &texts, true);
  return texts.count > 0;
}

bool IsLabel(FrameRecord* frame, ArenaHandle element) {
  static const ElementTypeRecord* label = Doc_FindElementRecord("label", 5);
  DocTree* tree = FrameTree(frame);
  return tree != nullptr && label != nullptr && element != tree->root &&
         Doc_NodeElementId(tree, element) == Doc_ElementId(label);
}

// ---- The document code's render hooks: an element's item is its layout node's ----

DocItem* RenderBoxItem(DocItemStore* /*store*/, LayoutContext* layout, ArenaHandle box, int32_t make) {
  if (layout == nullptr || layout->frame == nullptr || !IsElementNode(layout, box)) return nullptr;
  FrameRecord* frame = layout->frame;
  ItemStore* items = Frm_EventStore(frame);
  if (items == nullptr) return nullptr;
  ArenaHandle item = Box_As<ElementNodeBox>(layout, box)->itemLink;
  if (item == 0 && make) {
    const ArenaHandle element = Frm_BoxElement(frame, box);
    item = Inp_EnsureBoxItem(layout, box, element);
    // A registration made now comes after the element's own attributes.
    if (item != 0) Frm_BindElementHandlers(frame, item);
  }
  return item != 0 ? Node_Item(items, item) : nullptr;
}
DocItemStore* RenderItemStore(FrameRecord* frame) { return frame != nullptr ? frame->itemStore : nullptr; }
ArenaHandle RenderRootNode(LayoutContext* layout) {
  return layout != nullptr && layout->treeReady ? layout->rootElement : 0;
}
ItemStore* StoreOfDocStore(DocItemStore* store) { return store != nullptr ? Frm_EventStore(store->frame) : nullptr; }

DocRenderHooks g_renderHooks{};

FrameEventScriptFn g_scriptRunner = nullptr;

// A listener or handler record: the script host's runner, given the record's handle (the pointer
// the store passes lies in a block that script may move).
int32_t RunScript(void* context, ArenaHandle item, ItemBehaviour* record, ItemEvent* event) {
  FrameRecord* frame = FrameOf(context);
  ItemStore* store = frame->eventStore != nullptr ? &frame->eventStore->store : nullptr;
  if (g_scriptRunner == nullptr || store == nullptr) return 0;
  ArenaHandle handle = 0;
  for (ArenaHandle at = Tree_GetNode(&store->tree, item)->firstChild; at != 0 && handle == 0;
       at = Tree_GetNode(&store->tree, at)->nextSibling)
    if (Node_Behaviour(store, at) == record) handle = at;
  return handle != 0 ? g_scriptRunner(frame, store, item, handle, event) : 0;
}

// The item made for an element before it had a layout node, 0 when none.
ArenaHandle UnplacedItem(ItemStore* store, ArenaHandle element) {
  for (ArenaHandle at = Node_ItemListFirst(store); at != 0; at = Node_ItemListNext(store, at)) {
    const DocItem* record = Node_Item(store, at);
    if ((record->flags & ITEM_AWAITS_BOX) != 0 && record->element == element) return at;
  }
  return 0;
}

// The layout node takes over the item its element was given before it was laid out; when the node
// has an item already, the registrations move over to it.
ArenaHandle AdoptUnplacedItem(FrameRecord* frame, ArenaHandle box, ArenaHandle element) {
  FrameEventStore* events = frame->eventStore;
  ItemStore* store = events != nullptr ? &events->store : nullptr;
  LayoutContext* layout = &frame->view.layout;
  if (store == nullptr || events->unplaced <= 0 || element == 0 || !IsElementNode(layout, box)) return 0;
  const ArenaHandle item = UnplacedItem(store, element);
  if (item == 0) return 0;
  events->unplaced--;
  Node_Item(store, item)->flags &= ~ITEM_AWAITS_BOX;
  const ArenaHandle existing = Box_As<ElementNodeBox>(layout, box)->itemLink;
  if (existing == 0) {
    Node_Item(store, item)->box = box;
    Box_As<ElementNodeBox>(layout, box)->itemLink = item;
    return item;
  }
  for (ArenaHandle record = Tree_GetNode(&store->tree, item)->firstChild; record != 0;) {
    const ArenaHandle next = Tree_GetNode(&store->tree, record)->nextSibling;
    Tree_Unlink(&store->tree, record);
    Node_AppendItem(store, existing, record);
    record = next;
  }
  Node_Item(store, existing)->flags |= Node_Item(store, item)->flags & (ITEM_WAITS_FOR_SCRIPT | ITEM_HANDLERS_BOUND);
  Node_RemoveItem(store, item);
  return existing;
}

void BindBoxHandlers(void* context, ArenaHandle box) {
  FrameRecord* frame = FrameOf(context);
  LayoutContext* layout = LayoutOf(context);
  if (!IsElementNode(layout, box)) return;
  ArenaHandle item = Box_As<ElementNodeBox>(layout, box)->itemLink;
  if (item == 0 || frame->eventStore->unplaced > 0) {
    const ArenaHandle element = Frm_BoxElement(frame, box);
    if (element == 0) return;
    if (const ArenaHandle adopted = AdoptUnplacedItem(frame, box, element)) item = adopted;
    // Elements with handlers, and labels (whose clicks go on to their controls), get their items.
    if (item == 0 && (ElementHasHandlerText(frame, element) || IsLabel(frame, element)))
      item = Inp_EnsureBoxItem(layout, box, element);
  }
  if (item != 0) Frm_BindElementHandlers(frame, item);
}

// The rectangle of a box as the store measures its items (their navigation stops, focus and
// outlines): the input code's box walk over the laid-out box (its subtree for subtree items and
// inline elements), its bottom-left corner as the anchor; -2 for a box that is not laid out.
int32_t BoxRect(void* context, ArenaHandle box, int32_t subtree, Rect* rect, int32_t* anchorX, int32_t* anchorY,
                uint32_t* report) {
  *anchorX = BOX_NO_ANCHOR;
  *anchorY = 0;
  GeometryResult result;
  const int32_t status = Inp_HitTestBoxes(&result, LayoutOf(context), box, subtree, report);
  *rect = result.rect;
  // A box without geometry of its own (an element whose content is not shown, such as an object's
  // unused fallback) answers with an empty union whose edges are the far limits: no rectangle.
  constexpr int32_t kFar = 1 << 28;
  if (status != 0 || rect->width < 0 || rect->height < 0 || rect->x < -kFar || rect->x > kFar || rect->y < -kFar ||
      rect->y > kFar || rect->width > kFar || rect->height > kFar) {
    *rect = Rect{};
    *report = 0;
    return status != 0 && status != -2 ? status : -2;
  }
  // The anchor is the rectangle's bottom-left corner (the first line's start is not known for
  // every box: an element without lines answers a far sentinel there).
  *anchorX = rect->x;
  *anchorY = rect->y + rect->height;
  return 0;
}

// A block item's whole block at its document position: the element's principal box, or the
// scrolling element's border box when that is the inner block of its scroll or marquee box.
int32_t BlockRect(void* context, ArenaHandle box, Rect* rect) {
  LayoutContext* layout = LayoutOf(context);
  ArenaHandle block = Box_GetElementBox(layout, box);
  if (block == 0) return 0;
  if (const ArenaHandle holder = Box_ScrollHolderOf(layout, block)) block = holder;
  return Box_GetDocRect(layout, block, rect);
}
// The focus rectangle of the item's box for an outline width.
void FocusBoxRect(void* context, ArenaHandle box, int32_t width, Rect* rect) {
  LayoutContext* layout = LayoutOf(context);
  Inp_GetFocusBoxRect(layout, Box_GetElementBox(layout, box), width, rect);
}
// A form-control item's rectangle: its control's box in the document.
int32_t ControlRect(void* context, ArenaHandle item, Rect* rect) {
  ItemStore* store = Frm_EventStore(FrameOf(context));
  const DocItem* record = store != nullptr ? Node_Item(store, item) : nullptr;
  if (record == nullptr) return 0;
  LayoutContext* layout = LayoutOf(context);
  const ArenaHandle box = Box_GetElementBox(layout, record->box);
  return box != 0 && Box_GetDocRect(layout, box, rect) ? 1 : 0;
}

// An item's pointer or focus state changed: its element is restyled under the new state (the
// document handler reads the state from the item).
void RestyleItemElement(void* context, ArenaHandle element, int32_t /*stateCode*/) {
  DocObserver* observer = Frm_PresentationObserver(FrameOf(context));
  if (observer != nullptr && element != 0) Elem_Restyle(observer, element, 0, nullptr);
}

// ---- Image sizes, document serials, document events, marquees, resources and event data ----

// An image element's sizes: its principal box is the image box, drawn at its content size; the
// natural size is its image's once known (-1 before).
int32_t ImageSizes(void* context, ArenaHandle box, int32_t* naturalWidth, int32_t* naturalHeight,
                   int32_t* displayedWidth, int32_t* displayedHeight) {
  FrameRecord* frame = FrameOf(context);
  LayoutContext* layout = LayoutOf(context);
  if (!IsElementNode(layout, box)) return 0;
  const ArenaHandle image = Box_GetPrincipalBox(layout, box);
  if (image == 0 || !Box_IsKind(layout, image, BOX_IMAGE)) return 0;
  const ReplacedBox* replaced = Box_As<ReplacedBox>(layout, image);
  *displayedWidth = replaced->contentWidth;
  *displayedHeight = replaced->contentHeight;
  const ArenaHandle item = replaced->item;
  *naturalWidth = *naturalHeight = -1;
  DocItemStore* store = frame->itemStore;
  int32_t width = -1, height = -1;
  if (item != 0 && store != nullptr && Rgeo_StoreHasImages(store) && Rgeo_GetImageState(store) != nullptr &&
      Rgeo_GetItemImageSize(store, item, &width, &height) && width > 0 && height > 0) {
    *naturalWidth = width;
    *naturalHeight = height;
  }
  return 1;
}

// A node's serial is its place in the document source; elements the builder implied and nodes
// made by script have none.
int32_t NodeSerial(DocTree* tree, ArenaHandle node) {
  if (node == 0 || node == tree->root || Doc_NodeKind(tree, node) != DOC_KIND_ELEMENT) return -1;
  const DocNodeHeader* header = Doc_NodeHeader(tree, node);
  if (header == nullptr || (header->nodeClass->flags & DOC_CLASS_IMPLIED) != 0) return -1;
  return header->sourceOffset >= 0 ? header->sourceOffset : -1;
}
int32_t ElementSerial(void* context, ArenaHandle node) {
  DocTree* tree = FrameTree(FrameOf(context));
  return tree != nullptr ? NodeSerial(tree, node) : -1;
}

// The next and the previous node of the document in document order (0 past either end).
ArenaHandle NextInOrder(DocTree* tree, ArenaHandle node) {
  if (const ArenaHandle child = Tree_GetNode(tree, node)->firstChild) return child;
  for (ArenaHandle at = node; at != 0 && at != tree->root; at = Tree_GetNode(tree, at)->parent)
    if (const ArenaHandle next = Tree_GetNode(tree, at)->nextSibling) return next;
  return 0;
}
ArenaHandle PrevInOrder(DocTree* tree, ArenaHandle node) {
  const ArenaHandle parent = Tree_GetNode(tree, node)->parent;
  if (parent == 0) return 0;
  if (Tree_GetNode(tree, parent)->firstChild == node) return parent != tree->root ? parent : 0;
  ArenaHandle at = Tree_PrevSibling(tree, node);
  while (const ArenaHandle last = Tree_LastChild(tree, at)) at = last;
  return at;
}
// The serials of the first element with one after the node (last) and before it (first).
int32_t SerialAround(void* context, ArenaHandle node, int32_t* first, int32_t* last) {
  DocTree* tree = FrameTree(FrameOf(context));
  if (tree == nullptr || node == 0 || Tree_GetNode(tree, node) == nullptr) return 0;
  for (ArenaHandle at = NextInOrder(tree, node); at != 0 && *last < 0; at = NextInOrder(tree, at))
    *last = NodeSerial(tree, at);
  for (ArenaHandle at = PrevInOrder(tree, node); at != 0 && *first < 0; at = PrevInOrder(tree, at))
    *first = NodeSerial(tree, at);
  return 1;
}

// An event of a kind sent to a box through the input code (queued in this store).
int32_t SendDocEvent(void* context, ArenaHandle box, int32_t kind) {
  if (box == 0 || Inp_KindRow(kind) == nullptr) return 0;
  DomEvent event{};
  Inp_InitDomEvent(&event, nullptr, kind);
  return Inp_SendDocEvent(LayoutOf(context), box, &event);
}

// A marquee behaviour names its marquee record in the frame's document store.
void StepMarquee(void* context, intptr_t marquee) {
  Frm_UpdateMarqueeRecord(FrameOf(context), static_cast<ArenaHandle>(marquee));
}

int32_t AllResourcesDone(void* context) {
  DocItemStore* store = FrameOf(context)->itemStore;
  return store != nullptr && Sub_AllResourcesDone(store) ? 1 : 0;
}

// Event data are the browser's reference-counted records.
BrowserInstance* FrameBrowser(void* context) {
  FrameRecord* frame = FrameOf(context);
  return frame->manager != nullptr ? frame->manager->browser : nullptr;
}
void RetainEventData(void* context, intptr_t data) {
  Brw_RetainEventData(FrameBrowser(context), static_cast<ArenaHandle>(data));
}
void ReleaseEventData(void* context, intptr_t data) {
  Brw_ReleaseEventData(FrameBrowser(context), static_cast<ArenaHandle>(data));
}

// A link's state changed: the elements inside it are restyled too, under the link's state (the
// document handler reads it from the link's item).
void RestyleLinkContent(void* context, ArenaHandle element, int32_t /*stateCode*/) {
  DocObserver* observer = Frm_PresentationObserver(FrameOf(context));
  if (observer != nullptr && element != 0) Elem_Restyle(observer, element, 1, nullptr);
}

// The calls the store makes; those left null are not built for frames yet (the store skips them).
// ---- The store's focus move and form-control behaviours ----
// The window moves its focus to the item (0 takes it away), bringing it into view.
void MoveFocus(void* context, ArenaHandle item) {
  FrameRecord* frame = FrameOf(context);
  if (frame->window != nullptr) Frm_SetFocus(frame->window, frame, static_cast<intptr_t>(item), 0, 0, 1);
}
// A radio button's record checks it and clears the others of its group; a check box's toggles it.
void FormControlBehaviour(void* context, int32_t kind, intptr_t control) {
  FrameRecord* frame = FrameOf(context);
  FormStore* forms = frame->itemStore != nullptr ? frame->itemStore->forms : nullptr;
  if (forms == nullptr || Fmod_Control(forms, static_cast<ArenaHandle>(control)) == nullptr) return;
  if (kind == BEHAVIOUR_RADIO)
    Fmod_CheckRadio(forms, static_cast<ArenaHandle>(control));
  else if (kind == BEHAVIOUR_CHECKBOX)
    Fmod_ToggleCheckbox(forms, static_cast<ArenaHandle>(control));
}

ItemHostOps MakeFrameStoreOps() {
  ItemHostOps ops{};
  ops.layoutRoot = LayoutRoot;
  ops.boxParent = BoxParent;
  ops.nextBox = NextBox;
  ops.boxKind = BoxKind;
  ops.boxItem = BoxItem;
  ops.setBoxItem = SetBoxItem;
  ops.boxContains = BoxContains;
  ops.boxRect = BoxRect;
  ops.isBoxShown = IsBoxShown;
  ops.boxState = BoxState;
  ops.setBoxState = SetBoxState;
  ops.viewRect = ViewRect;
  ops.requestStep = RequestStep;
  ops.repaint = Repaint;
  ops.baseTarget = BaseTarget;
  ops.isFocusFrame = IsFocusFrame;
  ops.prepareInput = PrepareInput;
  ops.defaultAction = DefaultAction;
  ops.navigate = Navigate;
  ops.runScript = RunScript;
  ops.bindBoxHandlers = BindBoxHandlers;
  ops.restyle = RestyleItemElement;
  ops.imageSizes = ImageSizes;
  ops.elementSerial = ElementSerial;
  ops.serialAround = SerialAround;
  ops.sendDocEvent = SendDocEvent;
  ops.stepMarquee = StepMarquee;
  ops.allResourcesDone = AllResourcesDone;
  ops.retainEventData = RetainEventData;
  ops.releaseEventData = ReleaseEventData;
  ops.restyleContent = RestyleLinkContent;
  // Focus and form controls.
  ops.moveFocus = MoveFocus;
  ops.formControl = FormControlBehaviour;
  ops.blockRect = BlockRect;
  ops.focusBoxRect = FocusBoxRect;
  ops.controlRect = ControlRect;
  return ops;
}
const ItemHostOps kFrameStoreOps = MakeFrameStoreOps();

// ---- The input code's browser-core calls ----

ItemStore* StoreOfFrame(FrameRecord* frame) { return Frm_EventStore(frame); }
WindowRecord* FrameWindow(FrameRecord* frame) { return frame != nullptr ? frame->window : nullptr; }
FrameRecord* FocusedFrame(WindowRecord* window) { return window != nullptr ? window->focusFrame : nullptr; }
BrowserInstance* WindowBrowser(WindowRecord* window) { return window != nullptr ? window->browser : nullptr; }
LayoutConfig* BrowserLayout(BrowserInstance* browser) { return browser != nullptr ? &browser->layout : nullptr; }
LayoutContext* FrameLayout(FrameRecord* frame) { return frame != nullptr ? &frame->view.layout : nullptr; }
FrameRecord* WindowFrame(WindowRecord* window, int32_t which) {
  return window != nullptr && which >= 0 && which < 3 ? window->inputTargets[which] : nullptr;
}
void SetWindowFrame(WindowRecord* window, int32_t which, FrameRecord* frame) {
  if (window != nullptr && which >= 0 && which < 3) window->inputTargets[which] = frame;
}
void SetPressPoint(FrameRecord* frame, int32_t x, int32_t y) {
  if (Frm_EventStore(frame) == nullptr) return;
  frame->eventStore->pressX = x;
  frame->eventStore->pressY = y;
}
void PressPoint(FrameRecord* frame, int32_t* x, int32_t* y) {
  const FrameEventStore* events = frame != nullptr ? frame->eventStore : nullptr;
  *x = events != nullptr ? events->pressX : 0;
  *y = events != nullptr ? events->pressY : 0;
}

}  // namespace

const ItemHostOps* Frm_EventStoreOps() { return &kFrameStoreOps; }

ItemStore* Frm_EventStore(FrameRecord* frame) {
  if (frame == nullptr) return nullptr;
  const void* document = frame->view.layout.document;
  FrameEventStore* events = frame->eventStore;
  // The items of another document name nodes of a layout tree that is gone.
  if (events != nullptr && events->document != document) Frm_FreeEventStore(frame);
  if (document == nullptr) return nullptr;
  if (frame->eventStore == nullptr) {
    events = static_cast<FrameEventStore*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(FrameEventStore))));
    if (events == nullptr) return nullptr;
    Node_InitFrameState(&events->state);
    if (!Node_InitStore(&events->store, &events->state, &kFrameStoreOps, frame)) {
      Mem_Free(events);
      return nullptr;
    }
    events->store.flags |= ITEM_STORE_ACCEPTS_EVENTS;
    BrowserInstance* browser = frame->manager != nullptr ? frame->manager->browser : nullptr;
    if (browser != nullptr) events->store.navMode = browser->navigationMode;
    // A frame's links restyle their content with their own states (a:hover span).
    events->store.host.flags |= NAV_HOST_RESTYLE_LINK_CONTENT;
    events->document = document;
    frame->eventStore = events;
  }
  return &frame->eventStore->store;
}

void Frm_FreeEventStore(FrameRecord* frame) {
  FrameEventStore* events = frame != nullptr ? frame->eventStore : nullptr;
  if (events == nullptr) return;
  frame->eventStore = nullptr;
  Node_FreeStore(&events->store);
  Mem_Free(events);
}

int32_t Frm_StepEventStore(FrameRecord* frame) {
  FrameEventStore* events = frame != nullptr ? frame->eventStore : nullptr;
  if (events == nullptr || Node_FirstQueuedEvent(&events->store) == 0) return SUB_NO_BUDGET;
  int32_t delay = SUB_NO_BUDGET;
  // An event that is not finished (a script still running) is taken up again on the next step.
  if (Node_ProcessQueue(&events->store, &delay) <= 0 && delay == SUB_NO_BUDGET) delay = 0;
  return delay;
}

void Frm_SetEventScriptRunner(FrameEventScriptFn run) { g_scriptRunner = run; }

void Frm_InstallEventHooks() {
  const DocRenderHooks* current = Doc_GetRenderHooks();
  if (current != &g_renderHooks) {
    // The hooks installed before (the style code's text updates) stay.
    if (current != nullptr) g_renderHooks = *current;
    g_renderHooks.boxItem = RenderBoxItem;
    g_renderHooks.itemStore = RenderItemStore;
    if (g_renderHooks.rootElementNode == nullptr) g_renderHooks.rootElementNode = RenderRootNode;
    Doc_SetRenderHooks(&g_renderHooks);
  }
  Node_SetItemStoreSource(StoreOfDocStore);
}

ArenaHandle Frm_BoxElement(FrameRecord* frame, ArenaHandle box) {
  DocTree* tree = frame != nullptr ? FrameTree(frame) : nullptr;
  LayoutContext* layout = frame != nullptr ? &frame->view.layout : nullptr;
  if (tree == nullptr || box == 0 || !layout->treeReady) return 0;
  if (box == layout->rootElement) return tree->root;
  // Layout nodes do not name their elements: the element whose payload names the node is searched
  // in document order.
  for (ArenaHandle node = Tree_GetNode(tree, tree->root)->firstChild; node != 0;) {
    if (const DocElementPayload* payload = Doc_ElementPayload(tree, node); payload != nullptr && payload->renderItem == box)
      return node;
    const TreeNode* links = Tree_GetNode(tree, node);
    if (links->firstChild != 0) {
      node = links->firstChild;
      continue;
    }
    while (node != 0 && node != tree->root && Tree_GetNode(tree, node)->nextSibling == 0)
      node = Tree_GetNode(tree, node)->parent;
    node = node != 0 && node != tree->root ? Tree_GetNode(tree, node)->nextSibling : 0;
  }
  return 0;
}

ArenaHandle Frm_ElementBox(FrameRecord* frame, ArenaHandle node) {
  DocTree* tree = frame != nullptr ? FrameTree(frame) : nullptr;
  LayoutContext* layout = frame != nullptr ? &frame->view.layout : nullptr;
  if (tree == nullptr || node == 0 || !layout->treeReady) return 0;
  if (node == tree->root) return layout->rootElement;
  const DocElementPayload* payload = Doc_ElementPayload(tree, node);
  return payload != nullptr && IsElementNode(layout, payload->renderItem) ? payload->renderItem : 0;
}

ArenaHandle Frm_ElementItem(FrameRecord* frame, ArenaHandle node, int32_t make) {
  ItemStore* store = Frm_EventStore(frame);
  DocTree* tree = store != nullptr ? FrameTree(frame) : nullptr;
  if (tree == nullptr || node == 0) return 0;
  if (node != tree->root && Doc_NodeKind(tree, node) != DOC_KIND_ELEMENT) return 0;
  LayoutContext* layout = &frame->view.layout;
  const ArenaHandle box = Frm_ElementBox(frame, node);
  ArenaHandle item = box != 0 ? Box_As<ElementNodeBox>(layout, box)->itemLink : 0;
  // Registrations made before the element was laid out join its layout node's item, also one the
  // layout made of its own meanwhile (a control's), so that there is one item to look in.
  if (box != 0) {
    if (const ArenaHandle adopted = AdoptUnplacedItem(frame, box, node)) item = adopted;
  }
  if (item == 0) item = UnplacedItem(store, node);
  if (item != 0 || !make) return item;
  if (box != 0) {
    item = Inp_EnsureBoxItem(layout, box, node);
  } else {
    item = Node_NewItem(store, 0, node, ITEM_RECT_EMPTY | ITEM_CREATED_QUIET | ITEM_AWAITS_BOX);
    if (item != 0) frame->eventStore->unplaced++;
  }
  // A registration made now comes after the element's own attributes.
  if (item != 0) Frm_BindElementHandlers(frame, item);
  return item;
}

void Frm_BindElementHandlers(FrameRecord* frame, ArenaHandle item) {
  ItemStore* store = Frm_EventStore(frame);
  DocTree* tree = FrameTree(frame);
  DocItem* record = store != nullptr ? Node_Item(store, item) : nullptr;
  if (record == nullptr || tree == nullptr || (record->flags & ITEM_HANDLERS_BOUND) != 0) return;
  record->flags |= ITEM_HANDLERS_BOUND;
  const ArenaHandle element = record->element;
  if (element == 0 || element == tree->root) return;
  HandlerTexts texts;
  if (!ReadHandlerTexts(tree, element, &texts, false)) return;
  // The body's and the frameset's handlers are the document's: one that a script set is kept on the
  // document root's item, and the element must not run it a second time on the way up.
  ArenaHandle rootItem = 0;
  const int32_t elementId = Doc_NodeElementId(tree, element);
  if (elementId == ELEMENT_BODY || elementId == ELEMENT_FRAMESET) {
    for (ArenaHandle at = Node_ItemListFirst(store); at != 0 && rootItem == 0; at = Node_ItemListNext(store, at))
      if (Node_Item(store, at)->element == tree->root) rootItem = at;
  }
  for (int32_t i = 0; i < texts.count; i++) {
    // A handler the tree builder or a script set already stays.
    if (Node_FindChildByTagKey(store, item, BEHAVIOUR_KEYED_STRING, texts.kinds[i]) != 0) continue;
    if (rootItem != 0 && Node_FindChildByTagKey(store, rootItem, BEHAVIOUR_KEYED_STRING, texts.kinds[i]) != 0) continue;
    if (!Node_SetItemString(store, item, texts.kinds[i], 0, texts.texts[i], texts.lengths[i])) return;
  }
}

int32_t Frm_KeepElementRegistrations(ItemStore* store, ArenaHandle item) {
  if (store == nullptr || store->ops != &kFrameStoreOps || store->context == nullptr) return 0;
  FrameRecord* frame = static_cast<FrameRecord*>(store->context);
  const DocItem* record = Node_Item(store, item);
  if (frame->eventStore == nullptr || &frame->eventStore->store != store || record == nullptr ||
      (record->flags & ITEM_WAITS_FOR_SCRIPT) == 0 || record->element == 0)
    return 0;
  const ArenaHandle element = record->element;
  const uint32_t kept = record->flags & (ITEM_WAITS_FOR_SCRIPT | ITEM_HANDLERS_BOUND);
  ArenaHandle waiting = UnplacedItem(store, element);
  if (waiting == 0) {
    waiting = Node_NewItem(store, 0, element, ITEM_RECT_EMPTY | ITEM_CREATED_QUIET | ITEM_AWAITS_BOX);
    if (waiting == 0) return 0;
    frame->eventStore->unplaced++;
  }
  for (ArenaHandle child = Tree_GetNode(&store->tree, item)->firstChild; child != 0;) {
    const ArenaHandle next = Tree_GetNode(&store->tree, child)->nextSibling;
    const uint16_t kind = Node_Behaviour(store, child)->kind;
    if (kind == BEHAVIOUR_HANDLER || kind == BEHAVIOUR_KEYED_STRING) {
      Tree_Unlink(&store->tree, child);
      Node_AppendItem(store, waiting, child);
    }
    child = next;
  }
  Node_Item(store, waiting)->flags |= kept;
  return 1;
}

void Frm_DropUnplacedItem(FrameRecord* frame, ArenaHandle node) {
  FrameEventStore* events = frame != nullptr ? frame->eventStore : nullptr;
  if (events == nullptr || events->unplaced <= 0 || events->document != frame->view.layout.document) return;
  const ArenaHandle item = UnplacedItem(&events->store, node);
  if (item == 0) return;
  events->unplaced--;
  Node_RemoveItem(&events->store, item);
}

namespace {
uint32_t FrameModifiers(uint32_t mods) {
  uint32_t out = 0;
  if (mods & INP_MOD_SHIFT) out |= FRAME_EVENT_SHIFT;
  if (mods & INP_MOD_CONTROL) out |= FRAME_EVENT_CTRL;
  return out;
}
}  // namespace

void Frm_EventFacts(FrameRecord* frame, const ItemEvent* event, FrameEventFacts* out) {
  *out = FrameEventFacts{};
  out->target = Frm_BoxElement(frame, event->target);
  const intptr_t* words = event->payload;
  switch (event->kind) {
    case DOM_EVENT_KEYPRESS: case DOM_EVENT_KEYDOWN: case DOM_EVENT_KEYUP: {
      out->keyCode = static_cast<int32_t>(words[DOM_KEY_CODE]);
      out->charCode = static_cast<int32_t>(words[DOM_KEY_CHAR]);
      if (out->charCode == INP_NO_CHAR) out->charCode = 0;
      if (out->keyCode == INP_NO_KEY) out->keyCode = 0;
      const uint32_t mods = static_cast<uint32_t>(words[DOM_KEY_MODIFIERS]);
      out->modifiers = FrameModifiers(mods);
      break;
    }
    case DOM_EVENT_CLICK: case DOM_EVENT_DBLCLICK: case DOM_EVENT_MOUSEDOWN: case DOM_EVENT_MOUSEUP:
    case DOM_EVENT_MOUSEOVER: case DOM_EVENT_MOUSEMOVE: case DOM_EVENT_MOUSEOUT: case DOM_EVENT_MOUSEWHEEL:
    case DOM_EVENT_CONTEXTMENU: {
      out->viewX = static_cast<int32_t>(words[DOM_PTR_VIEW_X]);
      out->viewY = static_cast<int32_t>(words[DOM_PTR_VIEW_Y]);
      out->boxX = static_cast<int32_t>(words[DOM_PTR_BOX_X]);
      out->boxY = static_cast<int32_t>(words[DOM_PTR_BOX_Y]);
      out->docX = static_cast<int32_t>(words[DOM_PTR_DOC_X]);
      out->docY = static_cast<int32_t>(words[DOM_PTR_DOC_Y]);
      out->screenX = static_cast<int32_t>(words[DOM_PTR_SCREEN_X]);
      out->screenY = static_cast<int32_t>(words[DOM_PTR_SCREEN_Y]);
      out->button = static_cast<int32_t>(words[DOM_PTR_BUTTON]);
      const uint32_t mods = static_cast<uint32_t>(words[DOM_PTR_MODIFIERS]);
      out->modifiers = FrameModifiers(mods);
      out->wheel = static_cast<int32_t>(words[DOM_PTR_WHEEL]);
      out->detail = static_cast<int32_t>(words[DOM_PTR_DETAIL]);
      if (event->kind == DOM_EVENT_MOUSEOVER || event->kind == DOM_EVENT_MOUSEOUT)
        out->related = Frm_BoxElement(frame, static_cast<ArenaHandle>(words[DOM_PTR_RELATED]));
      break;
    }
    default:
      break;
  }
}

int32_t Frm_SendScriptEvent(FrameRecord* frame, ArenaHandle node, int32_t kind, int32_t bubbles, int32_t cancelable,
                            Atom name, const InitiatorInfo* initiator) {
  const ArenaHandle box = Frm_ElementBox(frame, node);
  if (box == 0 || Inp_KindRow(kind) == nullptr) return 0;
  DomEvent event{};
  Inp_InitDomEvent(&event, nullptr, kind);
  event.flags &= ~static_cast<uint32_t>(DOM_EVENT_BUBBLES | DOM_EVENT_CANCELABLE);
  if (bubbles) event.flags |= DOM_EVENT_BUBBLES;
  if (cancelable) event.flags |= DOM_EVENT_CANCELABLE;
  event.userName = kind == DOM_EVENT_USER ? name : nullptr;
  event.target = box;
  if (initiator != nullptr) {
    event.initiator = *initiator;
    event.flags |= DOM_EVENT_INITIATOR;
  }
  // Straight into this frame's store: a script's event needs no input routing.
  ItemStore* store = Frm_EventStore(frame);
  if (store == nullptr) return 0;
  ItemEvent item;
  Inp_EventToItem(&event, &item);
  return Node_QueueEvent(store, &item, 0);
}

int32_t Frm_FormAction(FrameRecord* frame, ArenaHandle formNode, int32_t submit) {
  FormStore* forms = frame != nullptr && frame->itemStore != nullptr ? frame->itemStore->forms : nullptr;
  if (forms == nullptr || formNode == 0) return 0;
  for (ArenaHandle form = Tree_GetNode(&forms->tree, forms->root)->firstChild; form != 0;
       form = Tree_GetNode(&forms->tree, form)->nextSibling) {
    const FormRecord* record = Fmod_Form(forms, form);
    if (record == nullptr || record->element != formNode) continue;
    if (submit) return Fmod_SubmitForm(forms, form, 0, 0, 0, 0, 1, 0);
    Fmod_ResetForm(forms, form);
    return 1;
  }
  return 0;
}

int32_t Frm_FocusElement(FrameRecord* frame, ArenaHandle node, int32_t focus) {
  ItemStore* store = Frm_EventStore(frame);
  const ArenaHandle item = store != nullptr ? Frm_ElementItem(frame, node, 0) : 0;
  const DocItem* record = item != 0 ? Node_Item(store, item) : nullptr;
  const InputHostOps* ops = Inp_GetHostOps();
  if (record == nullptr) return 0;
  if (!focus) {
    if (store->frame == nullptr || store->frame->focusedItem != item || ops == nullptr || ops->setFocus == nullptr)
      return 0;
    return ops->setFocus(frame, 0, 7) != 0 ? 1 : 0;
  }
  if (!Inp_IsFocusableItem(record->flags)) {
    // A control without an item stop still takes the focus into its host control.
    return Inp_ActivateElement(&frame->view.layout, record->box, nullptr, 0) != 0 ? 1 : 0;
  }
  if (ops != nullptr && ops->setFocus != nullptr && ops->setFocus(frame, static_cast<intptr_t>(item), 7) != 0) return 1;
  return Inp_ActivateElement(&frame->view.layout, record->box, nullptr, 0) != 0 ? 1 : 0;
}

// The element a fragment names takes the focus when it can: through the window's focus change
// when the frame holds the window's focus, else as the frame's focused item.
int32_t Frm_FocusFragmentElement(FrameRecord* frame, ArenaHandle element) {
  ItemStore* store = Frm_EventStore(frame);
  const ArenaHandle item = store != nullptr ? Frm_ElementItem(frame, element, 0) : 0;
  const DocItem* record = item != 0 ? Node_Item(store, item) : nullptr;
  if (record == nullptr || !Inp_IsFocusableItem(record->flags)) return 0;
  WindowRecord* window = frame->window;
  if (window != nullptr && window->focusFrame == frame)
    return Frm_SetFocus(window, frame, static_cast<intptr_t>(item), 0, 0, 0) != 0 ? 1 : 0;
  Node_SetFocusedItem(store, item);
  return 1;
}

// ---- The window's focus setter ----

namespace {

// Raises a focus or blur event at the box of an item (nothing for an item without a box).
void SendFocusEvent(FrameRecord* frame, ArenaHandle item, int32_t kind) {
  ItemStore* store = Frm_EventStore(frame);
  const DocItem* record = store != nullptr && item != 0 ? Node_Item(store, item) : nullptr;
  if (record == nullptr || record->box == 0) return;
  const ArenaHandle box = record->box;
  DomEvent event{};
  Inp_InitDomEvent(&event, nullptr, kind);
  Inp_SendDocEvent(&frame->view.layout, box, &event);
}

int32_t SetFocusOp(FrameRecord* frame, intptr_t item, int32_t flags) {
  WindowRecord* window = frame != nullptr ? frame->window : nullptr;
  ItemStore* store = Frm_EventStore(frame);
  if (window == nullptr || store == nullptr || store->frame == nullptr) return 0;
  const ArenaHandle before = store->frame->focusedItem;
  if (before == static_cast<ArenaHandle>(item) && window->focusFrame == frame) return 0;
  Frm_SetFocus(window, frame, item, 0, 0, flags);
  store = Frm_EventStore(frame);
  return store != nullptr && store->frame != nullptr && store->frame->focusedItem == static_cast<ArenaHandle>(item)
             ? 1
             : 0;
}

}  // namespace

namespace {

// The control of the item that had the focus: "change" when its value changed since it took the
// focus.
void SendChangeIfChanged(FrameRecord* frame, ArenaHandle item) {
  ItemStore* store = Frm_EventStore(frame);
  if (store == nullptr || item == 0 || Fmod_GetItemControl(&frame->view.layout, item) == 0) return;
  if (Fmod_CommitChange(&frame->view.layout, item)) SendFocusEvent(frame, item, DOM_EVENT_CHANGE);
}

// The item's rectangle brought into its frame's view by the least scroll (the top-left corner
// first when it does not fit), then the scroll asked for.
void ScrollFocusIntoView(FrameRecord* frame, ArenaHandle item, int32_t dx, int32_t dy) {
  ItemStore* store = Frm_EventStore(frame);
  const DocItem* record = store != nullptr && item != 0 ? Node_Item(store, item) : nullptr;
  Rect rect{};
  if (record != nullptr && record->box != 0 &&
      Inp_GetNodeGeometry(&frame->view.layout, record->box, &rect, nullptr, nullptr, nullptr, 1) &&
      !Gfx_RectIsEmpty(&rect)) {
    int32_t width = 0, height = 0;
    View_GetClientSize(&frame->view, &width, &height);
    auto axis = [](int32_t start, int32_t size, int32_t scroll, int32_t client) {
      if (client <= 0) return 0;
      if (start < scroll || size > client) return start - scroll;
      if (start + size > scroll + client) return start + size - (scroll + client);
      return 0;
    };
    dx += axis(rect.x, rect.width, frame->view.scrollX, width);
    dy += axis(rect.y, rect.height, frame->view.scrollY, height);
  }
  if (dx != 0 || dy != 0) View_ScrollBy(&frame->view, dx, dy);
}

}  // namespace

int32_t Frm_SetFocus(WindowRecord* window, FrameRecord* frame, intptr_t item, int32_t dx, int32_t dy, int32_t flags) {
  if (window == nullptr || frame == nullptr || frame->window != window) return 0;
  ItemStore* store = Frm_EventStore(frame);
  if (store == nullptr || store->frame == nullptr) return 0;
  const ArenaHandle next = static_cast<ArenaHandle>(item);
  if (next != 0) {
    // Only element items that take the focus; anything else changes nothing.
    const DocItem* record = Node_Item(store, next);
    if (record == nullptr || !Inp_IsFocusableItem(record->flags)) return 0;
  }
  const ArenaHandle previous = store->frame->focusedItem;
  FrameRecord* previousFrame = window->focusFrame;
  // The element that loses the focus, in this frame or the window's earlier focus frame.
  FrameRecord* leftFrame = nullptr;
  ArenaHandle left = 0;
  if (previousFrame != nullptr && previousFrame != frame) {
    ItemStore* other = Frm_EventStore(previousFrame);
    if (other != nullptr && other->frame != nullptr && other->frame->focusedItem != 0) {
      leftFrame = previousFrame;
      left = other->frame->focusedItem;
      Node_SetFocusedItem(other, 0);
    }
  } else if (previous != 0 && previous != next) {
    leftFrame = frame;
    left = previous;
  }
  Node_SetFocusedItem(store, next);
  window->focusFrame = frame;
  if ((flags & 1) != 0 || dx != 0 || dy != 0) ScrollFocusIntoView(frame, (flags & 1) != 0 ? next : 0, dx, dy);
  // The new control's value is the one a later change is measured from (a list reports its own
  // changes as they are chosen).
  if (next != 0 && next != previous && Fmod_GetItemControl(&frame->view.layout, next) != 0 &&
      Fmod_ControlKind(&frame->view.layout, next) != FORM_KIND_SELECT)
    Fmod_ResetControl(&frame->view.layout, next);
  // The events run listeners, which may move the focus again: nothing read before them is kept.
  int32_t raised = 0;
  if (left != 0) {
    SendChangeIfChanged(leftFrame, left);
    SendFocusEvent(leftFrame, left, DOM_EVENT_BLUR);
    SendFocusEvent(leftFrame, left, DOM_EVENT_DOMFOCUS_OUT);
    raised = 1;
  }
  if (next != 0 && next != previous) {
    SendFocusEvent(frame, next, DOM_EVENT_FOCUS);
    SendFocusEvent(frame, next, DOM_EVENT_DOMFOCUS_IN);
  }
  if ((flags & 4) != 0 && next != 0) {
    store = Frm_EventStore(frame);
    const DocItem* record = store != nullptr ? Node_Item(store, next) : nullptr;
    if (record != nullptr && record->box != 0)
      Inp_ActivateElement(&frame->view.layout, record->box, nullptr, (flags & 8) != 0 ? 1 : 0);
  }
  return raised;
}

void Frm_FillInputHostOps(InputHostOps* ops) {
  // The input code's default action of the last unload event a frame waits for ends the frame's
  // unload handshake.
  ops->markUnloaded = [](FrameRecord* frame) { frame->flags |= FRAME_UNLOAD_DONE; };
  ops->setFocus = SetFocusOp;
  ops->itemStore = StoreOfFrame;
  ops->frameWindow = FrameWindow;
  ops->focusedFrame = FocusedFrame;
  ops->windowBrowser = WindowBrowser;
  ops->layoutConfig = BrowserLayout;
  ops->frameLayout = FrameLayout;
  ops->windowFrame = WindowFrame;
  ops->setWindowFrame = SetWindowFrame;
  ops->setPressPoint = SetPressPoint;
  ops->pressPoint = PressPoint;
}
