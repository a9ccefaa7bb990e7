// The viewer document handler: part containers, images from the response's parts, and links and
// form submissions handed to the host (see html_doc_viewer.h).
#include "style/html_doc_viewer.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"
#include "markup/html/doc_record.h"
#include "markup/html/frame_hooks.h"
#include "markup/html/part_list_hooks.h"
#include "markup/items/attr_value.h"
#include "markup/items/item_events.h"
#include "markup/items/render_item_services.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/dom_event_kind.h"
#include "net/load_records.h"
#include "style/css_parser.h"
#include "style/html_doc_handler.h"
#include "style/html_doc_internal.h"
#include "style/html_style.h"
#include "style/style_record.h"

namespace {

// Set by Hdoc_InitViewerHandler; until then Html_ViewerDocumentOpened fails for a frame that has
// an observer. The handler is held by address, so it must outlive the documents attached to it.
HtmlDocHandler* g_viewer = nullptr;
// May be null, and its single entries may be null too, so both are tested before a call.
const HdocViewerOps* g_ops = nullptr;
// The HTML handler's default-style slot, which the viewer's runs after its own.
int32_t (*g_plainDefaultStyle)(DocObserver*, ArenaHandle, StyleBuilder*) = nullptr;

// The submitter kind that submits a form (the form model's submit button).
constexpr int32_t kSubmitKind = 4;
// A submitter with this flag does not submit, even when it is of the submitting kind.
constexpr uint32_t kSubmitterNotSubmitting = 0x10;
// Item flags of an image item without a load: the part was not found, or it was refused.
constexpr uint32_t kImageNoPart = 4;
// Contains the bit of kImageNoPart (12 is 8 + 4), so a test for that bit alone matches both cases.
constexpr uint32_t kImageRefused = 12;
// Passed when the part's flags carry VIEWER_PART_FLAG_HINT_A.
constexpr uint32_t kImageHinted = 0x80;
// Indexed by three bits of the part flags, so all eight entries are needed. Entries 1 to 7 rise by
// one from -8 to -2, and entry 0, the size of a part without the bits, equals entry 4.
constexpr int32_t kFontSizes[8] = {-5, -8, -7, -6, -5, -4, -3, -2};

// Display block and clear both (keyword codes).
constexpr int32_t kKeywordBlock = 17;
constexpr int32_t kKeywordBoth = 21;

ArenaHandle ParentOf(DocTree* tree, ArenaHandle node) {
  const TreeNode* links = Tree_GetNode(tree, node);
  return links ? links->parent : 0;
}

// Both kinds of container mark a part; which of the two it is decides whether system-only parts
// may be shown inside it.
bool IsContainer(int32_t id) { return id == ELEMENT_VIEWER_SYSTEM || id == ELEMENT_VIEWER_USER; }

// Null while the observer has no document record.
DocPartList* PartList(DocObserver* observer) {
  return observer->record ? Doc_LoadPartList(observer->record->request) : nullptr;
}

// The item store of the observer's frame (null without one).
ItemStore* FrameItems(DocObserver* observer, ArenaHandle node, ArenaHandle* item) {
  // The store can come back with *item still 0. A caller that needs the item has to test both, as
  // Hdoc_ViewerLinkOrFormStart does; SetQuietItems needs only the store.
  DocItemStore* docStore = nullptr;
  DocItem* at = nullptr;
  *item = 0;
  if (!observer->record) return nullptr;
  if (!Doc_GetRenderItem(observer->record, node, &docStore, &at)) return nullptr;
  ItemStore* items = docStore ? Node_ItemStoreOf(docStore) : nullptr;
  if (items && at) *item = Node_ItemHandle(items, at);
  return items;
}

}  // namespace

void Hdoc_SetViewerOps(const HdocViewerOps* ops) { g_ops = ops; }

// ---- Set-up ----

void Html_InitNodeSizer(DocKindHooks* hooks) {
  *hooks = DocKindHooks{.documentOpened = Html_ViewerDocumentOpened, .nodeSizer = Elem_NodeDataSize};
}

int32_t Html_ViewerDocumentOpened(DocumentRecord* record) {
  FrameRecord* frame = record && record->set ? record->set->frame : nullptr;
  DocObserver* observer = Doc_FrameObserver(frame);
  // A frame without an observer has nothing to attach, which counts as success; a missing viewer
  // handler does not.
  if (!observer) return 1;
  if (!g_viewer) return 0;
  return Doc_AttachObserver(observer, g_viewer, record, frame);
}

void Hdoc_InitViewerHandler(HtmlDocHandler* handler) {
  // The HTML handler stays the one frame documents of the HTML kind attach.
  HtmlDocHandler* html = Hdoc_HtmlHandler();
  // Fills the handler with the HTML behaviour first. The assignments below then replace single
  // slots, so this call has to come before them.
  Hdoc_InitHandler(handler, nullptr);
  if (html) Hdoc_SetHtmlHandler(html);
  // Saved before the slot is replaced a few lines down. Taken afterwards it would hold the
  // viewer's own function, which would then call itself without end.
  g_plainDefaultStyle = handler->applyDefaultStyle;
  handler->attach = Hdoc_ViewerBeginDocument;
  handler->drop = Hdoc_ViewerEndDocument;
  handler->applyPresentation = Hdoc_ViewerApplyPresentation;
  handler->loadVisitor.elementEntered = Hdoc_ViewerElementInserted;
  handler->loadVisitor.elementLeft = Hdoc_ViewerElementRemoved;
  handler->openVisitor.elementEntered = Hdoc_ViewerElementOpened;
  handler->openVisitor.elementLeft = Hdoc_ViewerElementClosed;
  handler->buildVisitor.elementEntered = Hdoc_ViewerElementStart;
  handler->buildVisitor.elementLeft = Hdoc_ViewerElementEnd;
  handler->applyDefaultStyle = Hdoc_ViewerApplyDefaultStyle;
  g_viewer = handler;
}

HtmlDocHandler* Hdoc_ViewerHandler() { return g_viewer; }

// ---- Parts ----

int32_t Hdoc_ViewerPartIndex(DocTree* tree, ArenaHandle node) {
  // Climbs from the node itself to the nearest container. That container decides: with a missing
  // or bad index the result is -1, and containers further out are not asked.
  for (ArenaHandle at = node; at; at = ParentOf(tree, at)) {
    if (!IsContainer(Hdoc_ElementId(tree, at))) continue;
    char text[16];
    int32_t length = 0;
    if (Hdoc_AttrCopy(tree, at, "VwrContentIdx", text, sizeof text, &length) != 1 || length <= 0) return -1;
    int32_t remaining = 0;
    const int32_t index = Attr_ParseInt(text, length, nullptr, &remaining);
    // When as many characters remain as there were, nothing was read as a number.
    return remaining == length || index < 0 ? -1 : index;
  }
  return -1;
}

uint32_t Hdoc_ViewerPartFlags(DocObserver* observer, ArenaHandle node) {
  // Outside a part, or with a bad index, the flags are 0, which reads as no restrictions and the
  // default text size.
  const int32_t index = Hdoc_ViewerPartIndex(observer->tree, node);
  return index < 0 ? 0 : Doc_UpdatePartFlags(PartList(observer), index, 0, 1);
}

// With the three bits holding 3 the result is entry 3, -6. The mask keeps the index within the
// table.
int32_t Hdoc_ViewerFontSize(uint32_t partFlags) { return kFontSizes[(partFlags >> VIEWER_PART_TEXT_SIZE_SHIFT) & 7]; }

// ---- Document slots ----

int32_t Hdoc_ViewerBeginDocument(DocObserver* observer, HtmlDocHandler* handler, DocumentRecord* record,
                                 FrameRecord* frame) {
  const int32_t begun = Hdoc_BeginDocument(observer, handler, record, frame);
  if (!begun) return 0;
  // The words hold the kind of container that each walk is in at the moment. They are reset only
  // after the document has begun, so that no container of an earlier document is left in them.
  for (int32_t& word : observer->viewerPart) word = VIEWER_PART_NONE;
  return 1;
}

void Hdoc_ViewerEndDocument(DocObserver* observer, int32_t mode) { Hdoc_Detach(observer, mode); }

int32_t Hdoc_ViewerApplyPresentation(DocObserver* observer, ArenaHandle node, void* payload, ArenaHandle* out) {
  // The root element gets no style record: the result is success with a 0 handle.
  if (Hdoc_ElementId(observer->tree, node) == ELEMENT_VIEWER_ROOT) {
    *out = 0;
    return 1;
  }
  return Hdoc_ApplyPresentation(observer, node, payload, out);
}

int32_t Hdoc_ViewerPartPresentation(DocObserver* observer, ArenaHandle node, StyleBuilder* builder) {
  // The order of the additions matters: the page's background goes in before the body's attributes
  // so that these can replace it, and the font size goes in after them.
  Sty_AddKeyword(builder, STYLE_PROP_DISPLAY, 0, kKeywordBlock);
  Sty_AddKeyword(builder, STYLE_PROP_CLEAR, 0, kKeywordBoth);
  // The page's background unless the part's body gives one of its own (below).
  Sty_AddColorValue(builder, STYLE_PROP_BACKGROUND_COLOR, static_cast<int32_t>(STYLE_COLOR_HEX6), CSS_NO_KEYWORD,
                    Hdoc_ViewerBodyBackground(observer));
  // The body's presentational attributes (bgcolor, text, margins) apply to the container.
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  HtmlStyleEnv env;
  Hsty_InitEnv(&env, observer->tree, facts.parser, facts.styles);
  env.spacing = observer->handler->spacing;
  env.frameFlags = facts.modeFlags;
  // The body's style function is run on the container's node with the body's element record, so
  // attributes standing on the container are read as if it were a body.
  const HstyFunction body = Hsty_PresentationTable()[ELEMENT_BODY];
  if (body && !body(&env, node, Doc_ElementRecordById(ELEMENT_BODY), builder)) return 0;
  Sty_AddValueWord(builder, STYLE_PROP_FONT_SIZE, static_cast<int32_t>(STYLE_UNIT_PX), CSS_NO_KEYWORD,
                   Hdoc_ViewerFontSize(Hdoc_ViewerPartFlags(observer, node)));
  return 1;
}

// Reads the background from the layout node of the body's parent, not of the body. White is also
// the answer when the body, that layout node or the layout operation is missing, so callers always
// get a colour to use.
uint32_t Hdoc_ViewerBodyBackground(DocObserver* observer) {
  DocTree* tree = observer->tree;
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  const ArenaHandle body = Doc_FindBody(tree);
  const ArenaHandle html = body ? ParentOf(tree, body) : 0;
  const ArenaHandle node = html ? Hdoc_LayoutNode(tree, html) : 0;
  const uint32_t colour = ops && ops->backgroundColor && node && observer->layout
                              ? ops->backgroundColor(observer->layout, node)
                              : 0;
  // A page without a background of its own shows white.
  return colour ? colour : 0xFFFFFFFFu;
}

// Gives the root element the background of the body's last child element. Returns 0 when done or
// when there is nothing to do, and -6 on failure. It runs at the body's end because only then is
// the last child known.
int32_t Hdoc_ViewerBodyEnd(DocObserver* observer, ArenaHandle body) {
  DocTree* tree = observer->tree;
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  if (!ops || !ops->backgroundColor || !ops->restyleElement || !observer->layout) return 0;
  // The last element child (a first child's previous sibling is its parent's last child).
  const TreeNode* links = Tree_GetNode(tree, body);
  const ArenaHandle first = links ? links->firstChild : 0;
  ArenaHandle last = first ? Tree_GetNode(tree, first)->prevSibling : 0;
  // Steps back over text and comments to an element. The sibling links are circular, so the loop
  // has to stop at the first child. With children div, div, line break it starts at the line break
  // and ends at the second div.
  while (last && Doc_NodeKind(tree, last) != DOC_KIND_ELEMENT)
    last = last == first ? 0 : Tree_GetNode(tree, last)->prevSibling;
  const ArenaHandle html = ParentOf(tree, body);
  const ArenaHandle lastNode = last ? Hdoc_LayoutNode(tree, last) : 0;
  const ArenaHandle htmlNode = html ? Hdoc_LayoutNode(tree, html) : 0;
  if (!lastNode || !htmlNode) return 0;
  const uint32_t colour = ops->backgroundColor(observer->layout, lastNode);
  // With equal colours the restyle would change nothing, so it is left out.
  if (colour == Hdoc_ViewerBodyBackground(observer)) return 0;
  // The page below the last part continues in that part's background.
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (!facts.styles) return 0;
  ArenaHandle htmlStyle = 0;
  // The root's style is computed afresh and then used as the base of a new record in which only
  // the background is replaced, so its other properties are kept.
  if (!Elem_ApplyPresentationStyle(observer, html, &htmlStyle)) return -6;
  ArenaHandle rebuilt = 0;
  StyleBuilder builder;
  int32_t ok = Sty_BeginBuild(&builder, facts.styles, &rebuilt, htmlStyle ? &htmlStyle : nullptr, 6);
  if (ok) {
    Sty_AddColorValue(&builder, STYLE_PROP_BACKGROUND_COLOR, static_cast<int32_t>(STYLE_COLOR_HEX6), CSS_NO_KEYWORD,
                      colour);
    ok = Sty_EndBuild(&builder);
  }
  int32_t level = 0;
  if (ok) ok = ops->restyleElement(observer->layout, htmlNode, &rebuilt, HDOC_RESTYLE_VIEW, &level);
  // Both records are released whether or not the build and the restyle succeeded; a handle still 0
  // has nothing to release.
  if (rebuilt) Sty_ReleaseRecord(&rebuilt, facts.styles);
  if (htmlStyle) Sty_ReleaseRecord(&htmlStyle, facts.styles);
  return ok ? 0 : -6;
}

int32_t Hdoc_ViewerApplyDefaultStyle(DocObserver* observer, ArenaHandle node, StyleBuilder* builder) {
  DocTree* tree = observer->tree;
  const int32_t id = Hdoc_ElementId(tree, node);
  // A container takes only the part presentation; the HTML handler's default style is not run for
  // it.
  if (IsContainer(id)) return Hdoc_ViewerPartPresentation(observer, node, builder);
  if (id == Hdoc_Ids().table) {
    // Tables do not inherit colour in quirks mode: one inside a container takes the container's.
    for (ArenaHandle at = ParentOf(tree, node); at; at = ParentOf(tree, at)) {
      if (!IsContainer(Hdoc_ElementId(tree, at))) continue;
      char text[64];
      int32_t length = 0;
      // Only the nearest container is asked: the loop ends there even if it has no "text"
      // attribute. A colour of 0 counts as none, so the table then gets no colour from here.
      if (Hdoc_AttrCopy(tree, at, "text", text, sizeof text, &length) == 1 && length > 0) {
        const uint32_t colour = Attr_ParseColor(text, length);
        if (colour) Sty_AddColorValue(builder, STYLE_PROP_COLOR, static_cast<int32_t>(STYLE_COLOR_HEX6), CSS_NO_KEYWORD, colour);
      }
      break;
    }
  }
  // The container's colour was added before this call, so the HTML defaults for the table come
  // after it.
  return g_plainDefaultStyle ? g_plainDefaultStyle(observer, node, builder) : 1;
}

int32_t Hdoc_ViewerLinkColorRules(DocObserver* observer, ArenaHandle node) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  // Without a parser there is nowhere to put rules; this is reported as success, whereas a 0 makes
  // the open walk stop with -6.
  if (!facts.parser) return 1;
  HtmlStyleEnv env;
  Hsty_InitEnv(&env, observer->tree, facts.parser, facts.styles);
  // Only the link colours: no text colour rule for the body.
  env.textColor = 0xFF000000u;
  return Hsty_ApplyBodyLinkColors(&env, node);
}

// ---- Walk slots ----

int32_t Hdoc_ViewerElementInserted(DocObserver* observer, ArenaHandle node, void* payload) {
  const int32_t id = Hdoc_ElementId(observer->tree, node);
  // An image takes its data from the response's parts, unless the host's window flags ask for
  // plain images; then it falls through to the ordinary load below.
  if (id == ELEMENT_IMG) {
    const uint32_t window = g_ops && g_ops->windowFlags ? g_ops->windowFlags(observer->frame) : 0;
    if (!(window & VIEWER_WINDOW_PLAIN_IMAGES)) return Hdoc_ViewerImageInserted(observer, node);
  }
  if (IsContainer(id)) {
    // Noted before the images inside the container are inserted, because Hdoc_ViewerOpenPartImage
    // reads this word to decide about system-only parts. The container itself loads nothing.
    observer->viewerPart[VIEWER_PART_INSERTED] = id;
    return 0;
  }
  return Elem_StartLoad(observer, node, payload);
}

int32_t Hdoc_ViewerElementRemoved(DocObserver* observer, ArenaHandle node, void* payload) {
  // Cleared on leaving, so that an image after the container is not taken for one inside it.
  if (IsContainer(Hdoc_ElementId(observer->tree, node))) observer->viewerPart[VIEWER_PART_INSERTED] = VIEWER_PART_NONE;
  return Elem_StopLoad(observer, node, payload);
}

int32_t Hdoc_ViewerElementOpened(DocObserver* observer, ArenaHandle node, void* payload) {
  const int32_t id = Hdoc_ElementId(observer->tree, node);
  if (IsContainer(id)) {
    observer->viewerPart[VIEWER_PART_OPENED] = id;
    // The container's link colours are made into rules while it is being opened, before the
    // ordinary open goes on. A failure counts as out of memory.
    if (!Hdoc_ViewerLinkColorRules(observer, node)) return -6;
  }
  return Hdoc_ElementOpened(observer, node, payload);
}

int32_t Hdoc_ViewerElementClosed(DocObserver* observer, ArenaHandle node, void* payload) {
  if (IsContainer(Hdoc_ElementId(observer->tree, node))) observer->viewerPart[VIEWER_PART_OPENED] = VIEWER_PART_NONE;
  return Elem_CloseElement(observer, node, payload);
}

namespace {

// The quiet-items flag of the frame's item store: items made while it is set are no navigation
// stops.
void SetQuietItems(DocObserver* observer, ArenaHandle node, bool on) {
  // The flag belongs to the whole store, not to one element, so it affects every item made until
  // it is cleared again.
  ArenaHandle item = 0;
  ItemStore* items = FrameItems(observer, node, &item);
  if (!items) return;
  if (on) items->flags |= VIEWER_STORE_NO_STOPS;
  else items->flags &= ~VIEWER_STORE_NO_STOPS;
}

}  // namespace

int32_t Hdoc_ViewerElementStart(DocObserver* observer, ArenaHandle node, void* payload) {
  DocTree* tree = observer->tree;
  const int32_t id = Hdoc_ElementId(tree, node);
  // A viewer document follows no meta instructions (refresh, cookies, charset) of its parts.
  if (id == Hdoc_Ids().meta || id == ELEMENT_VIEWER_ROOT) return 0;
  // Links and forms run through the ordinary start as well, and afterwards have their item's
  // behaviour changed.
  if (id == ELEMENT_A) return Hdoc_ViewerLinkOrFormStart(observer, node, payload, 0);
  if (id == ELEMENT_FORM) return Hdoc_ViewerLinkOrFormStart(observer, node, payload, 1);
  if (IsContainer(id)) {
    observer->viewerPart[VIEWER_PART_BUILT] = id;
    // Set before the ordinary start, so that items made by the container's start and by its
    // content fall under the flag. The kind is noted first because links and forms inside copy it.
    if (Hdoc_ViewerPartFlags(observer, node) & VIEWER_PART_FLAG_NO_STOPS) SetQuietItems(observer, node, true);
  }
  return Hdoc_ElementStart(observer, node, payload);
}

int32_t Hdoc_ViewerElementEnd(DocObserver* observer, ArenaHandle node, void* payload) {
  const int32_t id = Hdoc_ElementId(observer->tree, node);
  // Runs before the ordinary end of the body. Only running out of memory stops the walk.
  if (id == ELEMENT_BODY && Hdoc_ViewerBodyEnd(observer, node) == -6) return -6;
  if (IsContainer(id)) {
    // Cleared for every container, also for one that never set the flag, so content after the part
    // makes navigation stops again.
    SetQuietItems(observer, node, false);
    observer->viewerPart[VIEWER_PART_BUILT] = VIEWER_PART_NONE;
  }
  return Hdoc_ElementEnd(observer, node, payload);
}

// ---- Links and forms ----

int32_t Hdoc_ViewerLinkOrFormStart(DocObserver* observer, ArenaHandle node, void* payload, int32_t isForm) {
  // The ordinary start builds the element and, for a link, its link record on its item.
  const int32_t started = Hdoc_ElementStart(observer, node, payload);
  // Anything but 0 from the ordinary start is passed on untouched, and no record is added then.
  if (started != 0) return started;
  ArenaHandle item = 0;
  ItemStore* items = FrameItems(observer, node, &item);
  // Without an item there is nothing to hang a record on; the element simply stays as built.
  if (!items || !item) return 0;
  if (isForm) {
    // The record is made large enough for ViewerSubmitRecord. No release function is given, since
    // the only thing stored in it here is the part kind.
    const ArenaHandle record = Node_NewCallbackRecord(items, DOM_EVENT_SUBMIT, 0, Hdoc_ViewerFormSubmit, nullptr,
                                                      static_cast<int32_t>(sizeof(ViewerSubmitRecord)));
    if (!record) return -6;
    // The kind is copied now because the submit comes long after the walk, when the word has been
    // reset.
    reinterpret_cast<ViewerSubmitRecord*>(Node_Behaviour(items, record))->partKind =
        observer->viewerPart[VIEWER_PART_BUILT];
    Node_AppendItem(items, item, record);
    return 0;
  }
  return Hdoc_ViewerReplaceLink(observer, items, item, node);
}

int32_t Hdoc_ViewerReplaceLink(DocObserver* observer, ItemStore* items, ArenaHandle item, ArenaHandle node) {
  // Only a link record of type 2 is replaced; an item without one keeps its behaviour.
  const ArenaHandle old = Node_FindChildByTag(items, item, 0, BEHAVIOUR_LINK);
  if (!old || Node_Behaviour(items, old)->type != 2) return 0;
  const ArenaHandle record =
      Node_NewCallbackRecord(items, DOM_EVENT_DOMACTIVATE, BEHAVIOUR_MAKES_REACHABLE, Hdoc_ViewerLinkActivate,
                             Hdoc_ViewerLinkRelease, static_cast<int32_t>(sizeof(ViewerLinkRecord)));
  // The records move with allocations: the old one is read after the new one was made.
  ItemBehaviour* link = Node_Behaviour(items, old);
  if (record) {
    ViewerLinkRecord* viewer = reinterpret_cast<ViewerLinkRecord*>(Node_Behaviour(items, record));
    const Atom address = reinterpret_cast<Atom>(link->value);
    const Atom target = reinterpret_cast<Atom>(link->second);
    // The new record takes references of its own, since the old record is freed below.
    // Hdoc_ViewerLinkRelease gives them back.
    viewer->address = address ? Atom_Retain(address) : nullptr;
    viewer->target = target ? Atom_Retain(target) : nullptr;
    viewer->element = node;
    viewer->partKind = observer->viewerPart[VIEWER_PART_BUILT];
  }
  // The link's own record goes, also when the viewer's could not be made: nothing navigates.
  link->flags |= BEHAVIOUR_REMOVED;
  // The old record's children are released while it is still linked; only then is it unlinked and
  // freed. The link pointer must not be used after this.
  Node_ReleaseChildRecord(items, old);
  Tree_Unlink(&items->tree, old);
  Tree_FreeSubtree(&items->tree, old);
  // Reported only here, after the old record is gone.
  if (!record) return -6;
  Node_AppendItem(items, item, record);
  return 0;
}

int32_t Hdoc_ViewerLinkActivate(ItemStore* store, ArenaHandle, ItemBehaviour* behaviour, ItemEvent*) {
  const ViewerLinkRecord* link = reinterpret_cast<const ViewerLinkRecord*>(behaviour);
  // A link without an address, or a host without the operation, does nothing; the activation still
  // returns 0.
  if (!link->address || !g_ops || !g_ops->postNavigation) return 0;
  FrameRecord* frame = static_cast<FrameRecord*>(store->context);
  // The atoms are lent from the record for the length of the call, so a host that keeps them needs
  // references of its own. The last field is true for links in a system container.
  const HdocViewerRequest request{frame,   link->address, link->target, static_cast<intptr_t>(link->element),
                                  nullptr, 1,             link->partKind == ELEMENT_VIEWER_SYSTEM};
  g_ops->postNavigation(frame, 0, &request);
  return 0;
}

void Hdoc_ViewerLinkRelease(ItemStore*, ItemBehaviour* behaviour) {
  ViewerLinkRecord* link = reinterpret_cast<ViewerLinkRecord*>(behaviour);
  // The fields are set to null afterwards, so a second call would find nothing to release.
  if (link->address) Atom_Release(link->address);
  if (link->target) Atom_Release(link->target);
  link->address = link->target = nullptr;
}

int32_t Hdoc_ViewerFormSubmit(ItemStore* store, ArenaHandle, ItemBehaviour* behaviour, ItemEvent* event) {
  // A viewer document never submits by itself.
  event->flags |= ITEM_EVENT_PREVENTED;
  const int32_t partKind = reinterpret_cast<const ViewerSubmitRecord*>(behaviour)->partKind;
  if (!g_ops || !g_ops->describeSubmission || !g_ops->postNavigation) return 0;
  FrameRecord* frame = static_cast<FrameRecord*>(store->context);
  // The submit event carries the form's item and the submitter's.
  const ArenaHandle form = static_cast<ArenaHandle>(event->payload[4]);
  const ArenaHandle submitter = static_cast<ArenaHandle>(event->payload[5]);
  // The target starts as null because the paths below release it only when it was filled in.
  HdocViewerSubmission submission{-1, 0, 0, nullptr, 1};
  if (g_ops->describeSubmission(frame, form, submitter, &submission) != 0) return 0;
  // Only a submit button that really submits goes on. The target handed out by describeSubmission
  // is owned here and has to be released on each way out from now on.
  if (submission.submitterKind != kSubmitKind || (submission.submitterFlags & kSubmitterNotSubmitting)) {
    if (submission.target) Atom_Release(submission.target);
    return 0;
  }
  Atom action = nullptr;
  // Without the operation the action counts as unresolved. That does not stop the submission: the
  // host then gets a request without an address. Only -6 ends it.
  const int32_t resolved = g_ops->resolveAction ? g_ops->resolveAction(frame, form, &action) : -1;
  if (resolved == -6) {
    if (submission.target) Atom_Release(submission.target);
    return -6;
  }
  // An address delivered along with a failure is not used, but its reference still has to be given
  // back.
  if (resolved != 0 && action) {
    Atom_Release(action);
    action = nullptr;
  }
  PostBody* data = g_ops->encodeFormData ? g_ops->encodeFormData(frame, form, submitter) : nullptr;
  const HdocViewerRequest request{frame, action, submission.target, submission.formWord, data, submission.method,
                                  partKind == ELEMENT_VIEWER_SYSTEM};
  g_ops->postNavigation(frame, 1, &request);
  // Released only after the host was called, since the request carries these atoms without
  // references of its own.
  if (action) Atom_Release(action);
  if (submission.target) Atom_Release(submission.target);
  return 0;
}

// ---- Images from parts ----

int32_t Hdoc_ViewerOpenPartImage(DocObserver* observer, Atom address, LoadHandle** handle, uint32_t* partFlags,
                                 Atom* resourceAddress) {
  *handle = nullptr;
  *partFlags = 0;
  *resourceAddress = nullptr;
  // Returns 0 with an open handle, -5 when no part has the address, -8 when the part is refused,
  // -6 when memory ran out, or the error of opening. The outputs stay empty unless the result is
  // 0; on success the caller owns the reference in *resourceAddress.
  DocPartList* list = PartList(observer);
  const int32_t index = Doc_FindPart(list, Atom_Text(address), Atom_Length(address));
  if (index < 0) return -5;
  const uint32_t flags = Doc_UpdatePartFlags(list, index, 0, 1);
  const bool inSystem = observer->viewerPart[VIEWER_PART_INSERTED] == ELEMENT_VIEWER_SYSTEM;
  const bool systemOnly = (flags & VIEWER_PART_FLAG_SYSTEM_ONLY) != 0;
  // A system-only part may be used only by an image inside a system container; in a user container
  // the same address is refused.
  if ((flags & VIEWER_PART_FLAG_REFUSED) || (systemOnly && !inSystem)) return -8;
  // A system-only part is no address of the document's: its image resource has none.
  Atom own = systemOnly ? Atom_Intern("", 0, 0) : Doc_PartAddress(list, index);
  // A part without an address of its own goes by the one that was asked for. For a system-only
  // part a null here can only come from the empty atom not being made, which is reported as -6.
  if (!own && !systemOnly) own = Atom_Retain(address);
  if (!own) return -6;
  // Opened last, so that no handle has to be closed again when an earlier step fails.
  const int32_t opened = Doc_OpenPart(list, index, handle);
  if (opened != 0) {
    Atom_Release(own);
    return opened;
  }
  *partFlags = flags;
  *resourceAddress = own;
  return 0;
}

int32_t Hdoc_MatchResourceUrl(void* context, Atom url, const LoadHandle* load) {
  const HdocResourceMatch* match = static_cast<const HdocResourceMatch*>(context);
  // A resource without a load, such as an image that was left empty, never matches.
  if (!load || !load->entry) return 0;
  // Atoms of one text are one atom.
  return (match->inSystem ? load->entry->url : url) == match->address ? 1 : 0;
}

// Resolves the "src", then reuses an image the document already has, opens the matching part, or
// leaves the image empty and asks the host. The resulting item goes into slot 1 of the node. A
// missing or unresolvable address is no error and leaves the slot alone.
int32_t Hdoc_ViewerImageInserted(DocObserver* observer, ArenaHandle node) {
  DocTree* tree = observer->tree;
  DocumentRecord* record = observer->record;
  HdocAttrText src{nullptr, 0};
  if (Hdoc_CopyAttrById(tree, node, ATTR_SRC, &src) < 0) return -6;
  const char* text = src.text;
  int32_t length = src.length;
  // Trimming moves text but not src.text, so it is src.text that has to be freed.
  Str_TrimSpace(&text, &length);
  if (!text || length <= 0 || !record) {
    Mem_Free(src.text);
    return 0;
  }
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  SchemeRegistry* schemes = facts.parser && facts.parser->owner ? facts.parser->owner->schemes : nullptr;
  const int32_t charset = Doc_TreeCharset(tree);
  Atom address = nullptr;
  const int32_t resolved = Attr_ResolveUrl(&address, text, length, charset, charset,
                                           record->baseUrl ? record->baseUrl : record->url, schemes, nullptr);
  Mem_Free(src.text);
  if (resolved == -6) return -6;
  if (resolved != 0 || !address) {
    if (address) Atom_Release(address);
    return 0;
  }
  // Emptied first, so that a failure further down leaves no item of an earlier load in the slot.
  Hdoc_SetSlot(tree, node, 1, 0);
  ArenaHandle item = 0;
  int32_t made = 0;
  // An image resource the document already has for the address serves this image too.
  HdocResourceMatch match{address, observer->viewerPart[VIEWER_PART_INSERTED] == ELEMENT_VIEWER_SYSTEM ? 1 : 0};
  const int32_t found =
      g_ops && g_ops->findImage ? g_ops->findImage(observer->frame, node, Hdoc_MatchResourceUrl, &match, &item) : 0;
  // A negative result of the search is treated as out of memory; a positive one means that item
  // was filled in and no part needs opening.
  if (found < 0) made = -6;
  // Without an image table the part is not opened: its handle would have no owner.
  const bool images = g_ops && g_ops->partImage;
  if (found == 0) {
    LoadHandle* handle = nullptr;
    uint32_t partFlags = 0;
    Atom own = nullptr;
    // Without an image table this acts as if no part was found: no item is made, but the host is
    // still asked for the address.
    const int32_t opened = images ? Hdoc_ViewerOpenPartImage(observer, address, &handle, &partFlags, &own) : -5;
    if (opened == 0) {
      // The open handle goes to the image table with this call, while the address reference stays
      // here and is released right after.
      made = g_ops->partImage(observer->frame, node, own, handle,
                              (partFlags & VIEWER_PART_FLAG_HINT_A) ? kImageHinted : 0, partFlags, &item);
      Atom_Release(own);
    } else if (opened != -6) {
      // The image shows empty, and the host may supply it.
      if (images)
        made = g_ops->partImage(observer->frame, node, address, nullptr, opened == -5 ? kImageNoPart : kImageRefused,
                                0, &item);
      const uint32_t options = g_ops && g_ops->frameOptions ? g_ops->frameOptions(observer->frame) : 0;
      if (!(options & VIEWER_FRAME_NO_IMAGE_REQUESTS) && g_ops && g_ops->postPartRequest)
        g_ops->postPartRequest(observer->frame, address);
    } else {
      made = -6;
    }
  }
  // Comes before the test of the result, so that the reference is given back on the failing path
  // too.
  Atom_Release(address);
  if (made == -6) return -6;
  // The item may still be 0 here, when no image could be made for the address.
  Hdoc_SetSlot(tree, node, 1, item);
  return 0;
}
