// The HTML document handler: filling the handler, beginning and stopping a document, the three
// walks behind the parser, the step's phase machine, the intermediate layout, the document's
// finish, the declared style of an element with the list indentation defaults, and inline sheets.
#include "style/html_doc_handler.h"

#include <cstring>

#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_ticks.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_record.h"
#include "markup/tree/doc_attr.h"
#include "markup/items/attr_value.h"
#include "markup/items/script_services.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/html/frame_hooks.h"
#include "style/html_doc_attr_changes.h"
#include "style/html_doc_changes.h"
#include "style/html_doc_frames.h"
#include "style/html_doc_internal.h"
#include "style/html_doc_link_sheets.h"
#include "style/html_doc_restyle.h"
#include "style/html_style.h"
#include "style/style_match.h"

namespace {

// These tables stay null until their setters run, and only the pointer is kept, so a table must
// outlive its use here. Code that calls through g_layout or g_frame tests both the table and the
// slot first; a new call must do the same.
const HdocLayoutOps* g_layout = nullptr;
const HdocFrameOps* g_frame = nullptr;
HtmlDocHandler* g_html = nullptr;

constexpr int32_t DEFAULT_BUDGET = 100;

// Settings block 2: the alternate margin and padding triples.
constexpr int32_t ALT_SPACING[HSTY_ALT_SPACING_WORDS] = {
    4, 0, 0, 3, 0, 0,                    // body
    1, 1, 1, 0, 0, 0,                    // dd margin, padding
    0, 0, 0, 0, 0, 0,                    // lists margin, padding
    1, 2, 1, 1, 2, 1, 1, 2, 1,           // lists, p, pre
    1, 2, 1, 3, 2, 1, 3, 2, 1,           // blockquote
    1, 2, 1, 1, 2, 1, 1, 2, 1, 1, 2, 1, 1, 2, 1, 1, 2, 1,  // h1-h6
};

int32_t ApplyDefaultSlot(DocObserver* observer, ArenaHandle node, StyleBuilder* builder);

// Whether the builder holds an entry of the property already.
bool BuilderHolds(const StyleBuilder* builder, int32_t property) {
  // Entries vary in length, so the scan steps from one to the next by each entry's own word count,
  // four bytes a word. It ends at the end marker or at entryBytes, whichever comes first; a
  // builder without a scratch record holds nothing.
  if (!builder->scratch) return false;
  const uint8_t* at = reinterpret_cast<const uint8_t*>(Sty_Entries(builder->scratch));
  const uint8_t* end = at + builder->scratch->entryBytes;
  while (at < end) {
    const StyleEntry* e = reinterpret_cast<const StyleEntry*>(at);
    if (e->property == STYLE_END_PROPERTY) break;
    if (e->property == property) return true;
    at += 4 * Sty_EntryWords(e->valueType);
  }
  return false;
}

// All three cursors begin at the root. The loaded and opened nodes start as zero, which
// Hdoc_OpenWalk and Hdoc_BuildWalk read as nothing to do yet.
void StartWalk(BuildWalk* walk, ArenaHandle root, int32_t baseFontSize) {
  *walk = BuildWalk{};
  walk->baseFontSize = baseFontSize;
  walk->textColor = 0xff000000u;
  Tree_WalkBegin(&walk->loadCursor, root, 1);
  Tree_WalkBegin(&walk->openCursor, root, 1);
  Tree_WalkBegin(&walk->buildCursor, root, 1);
  walk->loadedPhase = walk->openedPhase = 1;
}

// Only an element among the root's direct children counts. Text or other nodes alone do not let
// RunPhases leave phase 0.
bool HasRootElement(DocTree* tree) {
  if (!tree->root) return false;
  for (ArenaHandle child = Tree_GetNode(tree, tree->root)->firstChild; child; child = Tree_GetNode(tree, child)->nextSibling) {
    if (Doc_NodeKind(tree, child) == DOC_KIND_ELEMENT) return true;
  }
  return false;
}

// The time check of the walks: 1 when the walk must return after `count` positions.
bool OutOfTime(int32_t budget, int32_t count, uint32_t started) {
  // A negative budget never runs out and a zero budget ends after one position. Otherwise the
  // clock is read only at counts 1, 5, 9 and so on: with a budget of 100 and a start at 5000,
  // count 5 at tick 5100 stops the walk, while count 6 is not checked. The unsigned subtraction
  // keeps the elapsed time right when the tick counter wraps.
  if (budget < 0) return false;
  if (budget == 0) return true;
  if (count % 4 != 1) return false;
  return static_cast<int32_t>(Port_GetTicks() - started) >= budget;
}

bool IsPositionedKind(int32_t kind) {
  switch (kind) {
    case 4: case 9: case 13: case 18: case 27: case 31: case 35: case 39: case 43: case 47:
      return true;
    default:
      return false;
  }
}

// The order matters: opening never passes the last loaded position, and building never passes the
// last opened one.
enum class WalkKind { LOAD, OPEN, BUILD };

// One walk of a cursor: the positions up to its limit, each handed to the visitor.
int32_t RunWalk(DocObserver* observer, WalkKind kind, int32_t budget) {
  // Answers 0 only when a visitor failed. Reaching a limit, running out of time and being told to
  // wait all answer 1, so the caller learns how far the walk came from the cursor and the recorded
  // positions.
  BuildWalk* walk = Doc_ActiveWalk(observer);
  DocTree* tree = observer->tree;
  HtmlDocHandler* handler = observer->handler;
  TreeWalker* cursor = kind == WalkKind::LOAD ? &walk->loadCursor
                       : kind == WalkKind::OPEN ? &walk->openCursor
                                                : &walk->buildCursor;
  const NodeVisitor* visitor = kind == WalkKind::LOAD ? &handler->loadVisitor
                               : kind == WalkKind::OPEN ? &handler->openVisitor
                                                        : &handler->buildVisitor;
  const uint32_t started = Port_GetTicks();
  for (int32_t count = 0;;) {
    if (Tree_WalkAtEnd(cursor, tree->root, 0)) return 1;
    if (walk->runLast && Tree_WalkAtEnd(cursor, walk->runLast, 0)) return 1;
    if (kind == WalkKind::LOAD) {
      // Loading may not pass the point where the parser still inserts nodes. A zero insertion
      // point sets no limit.
      ArenaHandle at = 0;
      int32_t atPhase = 0;
      Doc_GetInsertionPoint(tree, &at, &atPhase);
      if (at && Tree_WalkAtEnd(cursor, at, atPhase)) return 1;
    } else if (kind == WalkKind::OPEN) {
      if (Tree_WalkAtEnd(cursor, walk->loadedNode, walk->loadedPhase)) return 1;
    } else if (Tree_WalkAtEnd(cursor, walk->openedNode, walk->openedPhase)) {
      return 1;
    }
    ArenaHandle node = 0;
    int32_t phase = 0;
    Tree_WalkNext(cursor, tree, &node, &phase);
    if (!node) return 1;
    const int32_t answer = Hdoc_VisitNode(visitor, observer, node, phase);
    // The active walk is fetched again after the visitor ran, and positions are recorded in that
    // one. The cursor remains the one chosen at the start.
    walk = Doc_ActiveWalk(observer);
    if (kind == WalkKind::BUILD) {
      // Building is stricter than the other two walks: any nonzero answer is a failure, including
      // -2.
      if (answer != 0) return 0;
      // The format kind is asked for only when an element is left, after its content has been
      // visited.
      if (phase == 0 && Doc_NodeKind(tree, node) == DOC_KIND_ELEMENT && g_layout && g_layout->formatKind) {
        const ArenaHandle layoutNode = Hdoc_LayoutNode(tree, node);
        if (layoutNode && IsPositionedKind(g_layout->formatKind(observer->layout, layoutNode))) {
          if (uint32_t* flags = Hdoc_LayoutFlags(observer)) *flags |= 0x800;
        }
      }
    } else {
      // The -1 comes from Hdoc_VisitNode when it is given a null argument. Answers other than -6,
      // -1 and -2 count as success, and the position is recorded as done.
      if (answer == -6 || answer == -1) return 0;
      // The position is not recorded as loaded or opened, so the walk that follows cannot run past
      // the waiting node.
      if (answer == -2) {
        cursor->started = 0;  // the same position is visited again in the next step
        return 1;
      }
      if (kind == WalkKind::LOAD) {
        walk->loadedNode = node;
        walk->loadedPhase = phase;
      } else {
        walk->openedNode = node;
        walk->openedPhase = phase;
      }
    }
    // The check comes after the visit, so even a slice of 0 moves the walk on by one position.
    if (OutOfTime(budget, ++count, started)) return 1;
  }
}

// The intermediate layout while the document is still arriving: 1, or 0 when it failed.
int32_t IntermediateLayout(DocObserver* observer, const HdocFrameFacts& facts) {
  // Without a layout callback there is nothing to do, and that counts as success. Every early
  // return here answers 1, because a skipped layout must not fail the step.
  if (!g_layout || !g_layout->layoutPositioned) return 1;
  if ((observer->flags & DOC_OBSERVER_FRAMESET) && !(facts.layoutModeFlags & HSTY_LAYOUT_FRAMESETS_AS_TABLES)) return 1;
  if (facts.windowFlags & 2) return 1;
  const uint32_t now = Port_GetTicks();
  // A layout the frame asked for (a script waits for a box) runs now; others once a second.
  const bool asked = facts.frameFlags && (*facts.frameFlags & HDOC_FRAME_LAYOUT_ASKED);
  // The signed difference still works when the tick counter wraps. With the next layout due at
  // 5000, tick 4900 gives -100 and skips, and tick 5000 gives 0 and goes on.
  if (!asked && static_cast<int32_t>(now - observer->nextLayoutTick) < 0) return 1;
  // Under this window flag, content already laid out below the visible bottom makes another pass
  // unnecessary: a bottom of 600 with 900 laid out skips, while equal values still lay out.
  if ((facts.windowFlags & 4) && !asked && facts.visibleBottom < facts.laidOutHeight) return 1;
  // The deadline moves only when a layout really runs, so skipped calls do not postpone it. The
  // request bit is cleared before the layout call, so one request gives one layout.
  observer->nextLayoutTick = now + 1000;
  if (facts.frameFlags) *facts.frameFlags &= ~HDOC_FRAME_LAYOUT_ASKED;
  return g_layout->layoutPositioned(observer->layout, asked ? 0 : 1) ? 1 : 0;
}

// The phases of one step: 0, 1 or 3.
int32_t RunPhases(DocObserver* observer, int32_t budget) {
  // Answers 0 when another step is needed, 1 when the document is complete and 3 on failure. The
  // phase is stored in the walk, so a step that returns early is resumed at the same phase; after
  // phase 4 the cycle goes back to 1 to pick up nodes that arrived meanwhile.
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  const uint32_t started = Port_GetTicks();
  // Limits a step to one build pass. A step that resumes at phase 4 has not built yet, so it goes
  // round once more before it returns.
  bool built = false;
  DocTree* tree = observer->tree;
  for (int32_t steps = 0;;) {
    BuildWalk* walk = Doc_ActiveWalk(observer);
    if (walk->flags & BUILD_WALK_COMPLETE) return 1;
    const int32_t remaining = budget < 0 ? -1 : budget - static_cast<int32_t>(Port_GetTicks() - started);
    // An overspent budget is clamped to 0, because a negative slice would mean no limit. With a
    // budget of 100 and 130 ticks gone, remaining is -30 and the walk gets 0, which is one
    // position.
    const int32_t slice = budget < 0 ? -1 : remaining < 0 ? 0 : remaining;
    switch (walk->phase) {
      case 0:
        if (walk->flags & BUILD_WALK_STARTED) {
          walk->phase = 1;
          break;
        }
        if (!observer->record || !tree) return 0;
        if (HasRootElement(tree)) {
          // Text starts out hidden: Hdoc_UpdateRenderTree builds no layout text while this flag is
          // set.
          walk->flags = (walk->flags & ~BUILD_WALK_BODY_STARTED) | BUILD_WALK_STARTED | BUILD_WALK_TEXT_HIDDEN;
          observer->flags = (observer->flags & ~DOC_OBSERVER_FONT_STEPS) |
                            ((tree->flags & DOC_TREE_PARSE_FLAG_B) ? uint32_t{DOC_OBSERVER_FONT_STEPS} : 0u);
          // The layout mirrors the tree's two parse flags in flags of its own.
          if (g_layout && g_layout->setTreeModes && observer->layout) {
            g_layout->setTreeModes(observer->layout, (tree->flags & DOC_TREE_PARSE_FLAG_B) ? 1 : 0,
                                   (tree->flags & DOC_TREE_PARSE_FLAG_A) ? 1 : 0);
          }
          // Setting the deadline to the present makes the first intermediate layout due at once
          // instead of a second later.
          observer->nextLayoutTick = Port_GetTicks();
          walk->phase = 1;
          break;
        }
        // A finished record without any element has nothing to walk, so it completes here.
        // Otherwise the phase stays 0 and the next step looks for a root element again.
        if (observer->record->flags & DOC_FINISHED) walk->flags |= BUILD_WALK_COMPLETE;
        return walk->flags & BUILD_WALK_COMPLETE ? 1 : 0;
      case 1:
        // Hdoc_MarkStopped sets this flag from the load walk; after that, phase 1 has no loading
        // left and passes straight on.
        if (!(walk->flags & BUILD_WALK_LOADS_PASSED)) {
          if (!Hdoc_LoadWalk(observer, slice)) return 3;
          walk = Doc_ActiveWalk(observer);
          // Nothing has been loaded so far, so the step ends with the phase still 1 and tries
          // loading again next time.
          if (!walk->loadedNode) return 0;
        }
        walk->phase = 2;
        break;
      case 2:
        if (!Hdoc_OpenWalk(observer, slice)) return 3;
        Doc_ActiveWalk(observer)->phase = 3;
        break;
      case 3:
        if (!Hdoc_BuildWalk(observer, slice)) return 3;
        built = true;
        Doc_ActiveWalk(observer)->phase = 4;
        break;
      case 4:
        // A rebuild covers only the run up to runLast. It must neither finish the document nor
        // start an intermediate layout, so it returns before the code for the normal walk.
        if (observer->activeWalk == BUILD_WALK_REBUILD) {
          // The rebuild walk ends with its run; the normal walk is active again.
          if (walk->runLast && Tree_WalkAtEnd(&walk->buildCursor, walk->runLast, 0)) {
            Hdoc_FinishRebuild(observer);
            return 0;
          }
          walk->phase = 1;
          if (built) return 0;
          break;
        }
        // Only a build cursor that has left the root finishes the document. Until then the content
        // built so far may get an intermediate layout, and the cycle repeats.
        if (Tree_WalkAtEnd(&walk->buildCursor, tree->root, 0)) return Hdoc_FinishDocument(observer) ? 1 : 3;
        if (!IntermediateLayout(observer, facts)) return 3;
        walk->phase = 1;
        if (built) return 0;
        break;
      default:
        walk->phase = 1;
        return 0;
    }
    steps++;
    // A zero budget allows one phase per call. A positive one is checked after phases 1, 5, 9 and
    // so on, and here the elapsed time must exceed the budget, while the walks already stop when
    // it is equal.
    if (budget == 0) return 0;
    if (budget > 0 && steps % 4 == 1 && static_cast<int32_t>(Port_GetTicks() - started) > budget) return 0;
  }
}

int32_t ApplyDefaultSlot(DocObserver* observer, ArenaHandle node, StyleBuilder* builder) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  HtmlStyleEnv env;
  Hsty_InitEnv(&env, observer->tree, facts.parser, facts.styles);
  HtmlDocHandler* handler = observer->handler;
  env.spacing = handler->spacing;
  // The alternate triples are offered only when the frame asks for alternate sides or ends; a null
  // pointer leaves the normal spacing alone in the environment.
  env.altSpacing = (facts.modeFlags & (HSTY_FRAME_ALT_SIDES | HSTY_FRAME_ALT_ENDS)) ? handler->altSpacing : nullptr;
  env.frameFlags = facts.modeFlags;
  env.layoutModeFlags = facts.layoutModeFlags;
  // The observer's own flag bit is translated into the style code's bit, since the two sets of
  // flags are separate.
  env.observerFlags = observer->flags & DOC_OBSERVER_FONT_STEPS ? HSTY_OBSERVER_FONT_STEPS : 0;
  BuildWalk* walk = Doc_ActiveWalk(observer);
  env.textColor = walk->textColor;
  // The environment points at the walk's own font size rather than at a copy, so it must not be
  // kept after this call.
  env.baseFontSize = &walk->baseFontSize;
  return Hsty_ApplyDefaultStyle(&env, static_cast<const HstyFunction*>(handler->defaultStyleTable),
                                handler->defaultStyleCount, node, builder);
}

}  // namespace

// ---- Tables ----

void Hdoc_SetLayoutOps(const HdocLayoutOps* ops) { g_layout = ops; }
const HdocLayoutOps* Hdoc_GetLayoutOps() { return g_layout; }
void Hdoc_SetFrameOps(const HdocFrameOps* ops) { g_frame = ops; }
const HdocFrameOps* Hdoc_FrameOps() { return g_frame; }

// The defaults are written first and the frame's callback then overwrites what it knows. Without a
// frame or callback the flag pointers remain null, so callers must test them before use.
void Hdoc_DescribeFrame(DocObserver* observer, HdocFrameFacts* out) {
  *out = HdocFrameFacts{};
  out->budget = DEFAULT_BUDGET;
  out->viewReady = 1;
  if (g_frame && g_frame->describe && observer->frame) g_frame->describe(observer->frame, out);
}

// The pointer leads to the layout's own flag word, so writes through it take effect there. It is
// null without a layout, or when the layout table offers no flags.
uint32_t* Hdoc_LayoutFlags(DocObserver* observer) {
  return g_layout && g_layout->flags && observer->layout ? g_layout->flags(observer->layout) : nullptr;
}

// ---- The handler ----

void Hdoc_InitHandler(HtmlDocHandler* handler, const int32_t* spacing) {
  *handler = HtmlDocHandler{};
  handler->attach = Hdoc_BeginDocument;
  handler->drop = Hdoc_Detach;
  handler->update = Hdoc_Step;
  handler->poll = Hdoc_Stop;
  handler->applyPresentation = Hdoc_ApplyPresentation;
  handler->feedInlineStyle = Hdoc_FeedInlineStyle;
  handler->move = Hdoc_NodesMovedIn;
  handler->detach = Hdoc_NodeDetachingSlot;
  handler->nodeRemoved = Hdoc_NodeFreedSlot;
  handler->insert = Hdoc_QueueInsert;
  handler->replace = Hdoc_QueueReplace;
  handler->applyFragment = Hdoc_QueueFragment;
  handler->moveNode = Hdoc_QueueAdjacentInsert;
  handler->remove = Hdoc_QueueRemove;
  handler->styleRequest = Hdoc_QueueRestyleSlot;
  handler->beforeAttr = Hdoc_MayChangeAttribute;
  handler->attrChanged = Hdoc_AttributeChanged;
  handler->isContext = Hdoc_IsOperationQueuedSlot;
  handler->isRelatedEx = Hdoc_IsNodeInPendingEdit;
  handler->isRelated = Hdoc_IsNodeLocked;
  handler->navigateHook = nullptr;
  // A null spacing selects the built-in triples. A caller's array must hold at least as many words
  // as handler->spacing, since the whole block is copied.
  std::memcpy(handler->spacing, spacing ? spacing : HSTY_BUILTIN_SPACING, sizeof handler->spacing);
  std::memcpy(handler->altSpacing, ALT_SPACING, sizeof handler->altSpacing);
  // A null visitor slot makes Hdoc_VisitNode answer 0, so the walk passes such a node and records
  // it without further work.
  handler->loadVisitor = NodeVisitor{nullptr, Hdoc_MarkStopped, nullptr, nullptr, Elem_StartLoad, Elem_StopLoad};
  handler->openVisitor = NodeVisitor{nullptr, Hdoc_Resume, nullptr, nullptr, Hdoc_ElementOpened, Elem_CloseElement};
  handler->buildVisitor =
      NodeVisitor{nullptr, Hdoc_Relayout, Hdoc_UpdateRenderTree, nullptr, Hdoc_ElementStart, Hdoc_ElementEnd};
  handler->applyDefaultStyle = ApplyDefaultSlot;
  handler->baseFontSize = 3;
  handler->documentDone = nullptr;
  Hdoc_SetStyleTables(handler);
  Hdoc_InstallTextHooks();
  // The handler initialised last becomes the shared one that Hdoc_HtmlHandler returns.
  g_html = handler;
}

void Hdoc_SetStyleTables(HtmlDocHandler* handler) {
  handler->defaultStyleTable = Hsty_DefaultStyleTable();
  handler->defaultStyleCount = HSTY_TABLE_SIZE;
  handler->presentationTable = Hsty_PresentationTable();
  handler->presentationCount = HSTY_TABLE_SIZE;
}

HtmlDocHandler* Hdoc_HtmlHandler() { return g_html; }
void Hdoc_SetHtmlHandler(HtmlDocHandler* handler) { g_html = handler; }

int32_t Hdoc_BeginDocument(DocObserver* observer, HtmlDocHandler* handler, DocumentRecord* record, FrameRecord*) {
  // Element payloads must carry the handler's slots.
  if (!record || record->tree.nodeSizer != Elem_NodeDataSize) return 0;
  // Clearing the flags also removes a failure left by an earlier document, which would otherwise
  // make Hdoc_Step answer 3 at once.
  observer->flags = 0;
  StartWalk(&observer->normalWalk, record->tree.root, handler->baseFontSize);
  observer->rebuildWalk = BuildWalk{};
  observer->activeWalk = BUILD_WALK_NORMAL;
  // These pointers are reset without freeing anything, so an observer that is used again must go
  // through Hdoc_Detach first.
  observer->changeQueue = nullptr;
  observer->inlineStyle = nullptr;
  observer->generatedTexts = nullptr;
  return Hdoc_InitChangeQueue(observer);
}

void Hdoc_Detach(DocObserver* observer, int32_t) {
  Hdoc_FreeChangeQueue(observer);
  Js_DropDeferredJavascriptUrl(observer->frame);
  Hdoc_FreeInlineStyleState(observer);
  Hdoc_FreeGeneratedTexts(observer);
}

BuildWalk* Hdoc_Stop(DocObserver* observer) {
  // The mark goes on the normal walk even while a rebuild is active. The rebuild has its own
  // flags, so the mark is seen once the normal walk is active again.
  observer->normalWalk.flags |= BUILD_WALK_COMPLETE;
  return &observer->normalWalk;
}

int32_t Hdoc_Step(DocObserver* observer) {
  // A failure is permanent for the document: once a step has answered 3, later steps do no work
  // and answer 3 again.
  if (observer->flags & DOC_OBSERVER_FAILED) return 3;
  uint32_t* layoutFlags = Hdoc_LayoutFlags(observer);
  if (layoutFlags) *layoutFlags |= 0x800;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  // A sheet list that scripts or edits changed restyles the document with rebuilt sheets.
  const int32_t sheets = Hdoc_CheckSheetsChanged(observer);
  // Queued edits go first: the walk goes on once nothing is being removed or rebuilt.
  const int32_t edits = sheets == -6 ? -6 : Hdoc_StepChanges(observer, facts.budget);
  // Fetched only after the queued edits ran, because they can make the rebuild walk the active
  // one.
  BuildWalk* walk = Doc_ActiveWalk(observer);
  // The style-property writes of the last script run restyle their element once.
  const int32_t restyled = Hdoc_RunPendingRestyle(observer, nullptr);
  // Failure outranks everything else; an edit answering -2 then holds the walks back for this
  // step. Only after both is a completed walk reported or a phase run.
  int32_t result = edits == -6 || restyled == -6             ? 3
                   : edits == -2                         ? 0
                   : walk->flags & BUILD_WALK_COMPLETE ? 1
                                                         : RunPhases(observer, facts.budget);
  // A finished walk is not reported as complete while changes are still being worked on, so the
  // caller keeps stepping.
  if (result == 1 && Hdoc_IsBusy(observer)) result = 0;
  if (result == 1 && facts.storeFlags && (*facts.storeFlags & (HDOC_STORE_RESTYLE | HDOC_STORE_RESTYLE_ALL)) &&
      !(*facts.storeFlags & HDOC_STORE_WAITING) && Doc_FindHtmlElement(observer->tree)) {
    // The sheets asked for a restyle once the document is complete: not complete until it is queued.
    result = 0;
    // While resources are pending, the restyle bits stay set and the answer stays 0, so a later
    // step comes back here. The bits are cleared before the request, so one mark queues one
    // restyle.
    const int32_t pending = g_frame && g_frame->pendingResources ? g_frame->pendingResources(observer->frame) : 0;
    if (pending != 1) {
      *facts.storeFlags &= ~HDOC_STORE_RESTYLE;
      *facts.storeFlags &= ~HDOC_STORE_RESTYLE_ALL;
      if (observer->handler->styleRequest &&
          observer->handler->styleRequest(observer, static_cast<intptr_t>(observer->tree->root), 2) == -6) {
        result = 3;
      }
    }
  }
  if (layoutFlags) *Hdoc_LayoutFlags(observer) &= ~0x800u;
  if (result == 3) observer->flags |= DOC_OBSERVER_FAILED;
  return result;
}

// Picks the callback by node kind and by phase, nonzero for entering and 0 for leaving. CDATA
// shares the text slots, and other kinds answer 0, so they never hold up a walk.
int32_t Hdoc_VisitNode(const NodeVisitor* visitor, DocObserver* observer, ArenaHandle node, int32_t phase) {
  if (!observer || !node || !visitor) return -1;
  DocTree* tree = observer->tree;
  DocNodeHeader* header = Doc_NodeHeader(tree, node);
  if (!header || !header->nodeClass) return 0;
  DocNodeVisitFn fn = nullptr;
  switch (header->nodeClass->kind) {
    case DOC_KIND_CONTAINER:
      fn = phase ? visitor->rootEntered : visitor->rootLeft;
      break;
    case DOC_KIND_ELEMENT:
      fn = phase ? visitor->elementEntered : visitor->elementLeft;
      break;
    case DOC_KIND_TEXT:
    case DOC_KIND_CDATA:
      fn = phase ? visitor->textEntered : visitor->textLeft;
      break;
    default:
      return 0;
  }
  return fn ? fn(observer, node, header) : 0;
}

// Runs the phases alone, without the queued edits and sheet checks of Hdoc_Step. A 3 returned from
// here is not turned into the permanent failure flag.
int32_t Hdoc_RunActiveWalk(DocObserver* observer, int32_t budget) { return RunPhases(observer, budget); }

int32_t Hdoc_LoadWalk(DocObserver* observer, int32_t budget) { return RunWalk(observer, WalkKind::LOAD, budget); }

int32_t Hdoc_OpenWalk(DocObserver* observer, int32_t budget) {
  BuildWalk* walk = Doc_ActiveWalk(observer);
  if (!walk->loadedNode) return 1;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  uint32_t* store = facts.storeFlags;
  // Applies once the body was reached and no sheet is pending. This pass opens no node: it clears
  // the bits, queues the restyle if one of the whole document was marked, and answers 1 so that
  // the phases go on.
  if (store && (*store & HDOC_STORE_WAITING) && (*store & HDOC_STORE_BODY_REACHED) &&
      !(g_frame && g_frame->pendingResources && g_frame->pendingResources(observer->frame) == 1)) {
    // The blocking sheets have arrived: restyle what was built without them, then go on.
    *store &= ~(HDOC_STORE_WAITING | HDOC_STORE_RESTYLE);
    int32_t answer = 0;
    if (*store & HDOC_STORE_RESTYLE_ALL) {
      *store &= ~HDOC_STORE_RESTYLE_ALL;
      if (observer->handler->styleRequest) {
        answer = observer->handler->styleRequest(observer, static_cast<intptr_t>(observer->tree->root), 2);
      }
    }
    return answer == -6 ? 0 : 1;
  }
  return RunWalk(observer, WalkKind::OPEN, budget);
}

int32_t Hdoc_BuildWalk(DocObserver* observer, int32_t budget) {
  // Nothing has been opened yet, so there is no limit to build up to; this counts as success.
  if (!Doc_ActiveWalk(observer)->openedNode) return 1;
  return RunWalk(observer, WalkKind::BUILD, budget);
}

int32_t Hdoc_FinishDocument(DocObserver* observer) {
  if (uint32_t* flags = Hdoc_LayoutFlags(observer)) *flags &= ~0x80u;
  // A frameset document's frames are created now; running out of memory leaves frames unloaded.
  Elem_CreateFramesetFrames(observer);
  // A body tag met after the body was built added its attributes to the body: the root styles are
  // made again from them.
  const uint32_t* layoutFlags = Hdoc_LayoutFlags(observer);
  // Both conditions are needed: root boxes must already exist, and a later body tag must have
  // merged its attributes. Otherwise the root styles are left alone.
  if (layoutFlags && (*layoutFlags & HDOC_LAYOUT_ROOT_BOXES) && observer->tree &&
      (observer->tree->flags & DOC_TREE_BODY_MERGED) && !Hdoc_RestyleRootElements(observer))
    return 0;
  if (g_frame && g_frame->documentComplete && !g_frame->documentComplete(observer->frame)) return 0;
  // The frame callback above runs first, so the walk may already be marked complete by now.
  // Returning here keeps documentDone from being called for it.
  if (observer->normalWalk.flags & BUILD_WALK_COMPLETE) return 1;
  // The mark is set before documentDone, so a callback that looks at the walk or steps the
  // document finds it complete.
  observer->normalWalk.flags |= BUILD_WALK_COMPLETE;
  if (observer->handler->documentDone) observer->handler->documentDone(observer);
  // A javascript: address the frame showed this document for runs in it now.
  return Js_RunDeferredJavascriptUrl(observer->frame) == -6 ? 0 : 1;
}

int32_t Hdoc_MarkStopped(DocObserver* observer, ArenaHandle, void*) {
  Doc_ActiveWalk(observer)->flags |= BUILD_WALK_LOADS_PASSED;
  return 0;
}

int32_t Hdoc_Resume(DocObserver* observer, ArenaHandle, void*) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (facts.storeFlags && (*facts.storeFlags & HDOC_STORE_WAITING)) {
    // The -2 makes the open walk visit this same position again in a later step, and the waiting
    // bit stays set until the view is ready.
    if (!facts.viewReady) return -2;
    *facts.storeFlags &= ~HDOC_STORE_WAITING;
  }
  return 0;
}

int32_t Hdoc_Relayout(DocObserver* observer, ArenaHandle, void*) {
  if (g_layout && g_layout->relayout) g_layout->relayout(observer->layout);
  return 0;
}

int32_t Hdoc_UpdateRenderTree(DocObserver* observer, ArenaHandle node, void*) {
  BuildWalk* walk = Doc_ActiveWalk(observer);
  if (walk->flags & BUILD_WALK_TEXT_HIDDEN) return 0;
  // The hint node must be set before Hdoc_Hint is asked below, since it tells where among its
  // siblings the new text goes.
  observer->hintNode = Hdoc_RunHintNode(observer, node);
  if (!g_layout || !g_layout->buildText) return 0;
  DocTree* tree = observer->tree;
  ArenaHandle parentNode = 0;
  // Looks for the nearest ancestor element that has a layout node, passing over elements without
  // one. If the climb reaches a non-element first, the text gets no layout and the answer is still
  // success.
  for (ArenaHandle up = Tree_GetNode(tree, node)->parent; up; up = Tree_GetNode(tree, up)->parent) {
    if (Doc_NodeKind(tree, up) != DOC_KIND_ELEMENT) break;
    parentNode = Hdoc_LayoutNode(tree, up);
    if (parentNode) break;
  }
  if (!parentNode) return 0;
  DocTextPayload* text = Doc_TextPayload(tree, node);
  if (!text) return 0;
  const int32_t start = static_cast<int32_t>(text->textOffset), length = static_cast<int32_t>(text->textLength);
  const uint32_t classFlags = text->header.nodeClass->flags;
  // The no-break space class is tested first, so a class carrying both flags gives variant 1.
  const int32_t variant = (classFlags & DOC_CLASS_NBSP) ? 1 : (classFlags & DOC_CLASS_SOFT_HYPHEN) ? 2 : 0;
  ArenaHandle layoutText = 0;
  const HdocInsertHint hint = Hdoc_Hint(observer);
  if (!g_layout->buildText(observer->layout, parentNode, &hint, start, length, variant, &layoutText)) return -6;
  // The node and its payload are looked up again rather than through the pointer taken before
  // buildText, which may no longer hold after the call.
  if (Tree_GetNode(tree, node) && Doc_NodeHeader(tree, node)) {
    reinterpret_cast<HdocTextPayload*>(Doc_TextPayload(tree, node))->layoutText = layoutText;
  }
  return 0;
}

int32_t Hdoc_ApplyPresentation(DocObserver* observer, ArenaHandle node, void*, ArenaHandle* out) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  *out = 0;
  if (!facts.styles) return 0;
  ArenaHandle matched = 0;
  const int32_t found = Elem_GetMatchedStyle(observer, node, &matched);
  if (found == -6) return 0;
  // The steps are plain function pointers and cannot capture anything, so this context travels
  // through the void pointer. It lives on the stack and is valid only during this call.
  struct Steps {
    DocObserver* observer;
    ArenaHandle node;
    HdocFrameFacts* facts;
  } steps{observer, node, &facts};
  const StyleDeclaredSteps declared{
      [](void* c, StyleBuilder* b) -> int32_t {
        Steps* s = static_cast<Steps*>(c);
        // A handler without a default style slot counts as success, so the later steps still run.
        return s->observer->handler->applyDefaultStyle ? s->observer->handler->applyDefaultStyle(s->observer, s->node, b)
                                                       : 1;
      },
      [](void* c, StyleBuilder* b) -> int32_t {
        Steps* s = static_cast<Steps*>(c);
        HtmlStyleEnv env;
        Hsty_InitEnv(&env, s->observer->tree, s->facts->parser, s->facts->styles);
        env.spacing = s->observer->handler->spacing;
        env.frameFlags = s->facts->modeFlags;
        env.layoutModeFlags = s->facts->layoutModeFlags;
        BuildWalk* walk = Doc_ActiveWalk(s->observer);
        env.textColor = walk->textColor;
        env.baseFontSize = &walk->baseFontSize;
        return Hsty_ApplyPresentation(&env, static_cast<const HstyFunction*>(s->observer->handler->presentationTable),
                                      s->observer->handler->presentationCount, s->node, b);
      },
      [](void* c, StyleBuilder* b) -> int32_t {
        Steps* s = static_cast<Steps*>(c);
        Hdoc_ApplyListIndents(s->observer, s->node, b);
        // Focus decoration is added in the last step, after the defaults and the presentation, and
        // only when the node has such bits.
        if (const uint32_t focus = Hdoc_FocusDecorationBits(s->observer, s->node))
          return Sty_AddFlagBits(b, STYLE_PROP_INTERNAL_DECORATION, 0, focus, 1) != nullptr;
        return 1;
      },
      &steps};
  if (!facts.parser) {
    // No rule store: the default style, the presentation and the corrections alone.
    ArenaHandle fresh = 0;
    StyleBuilder builder;
    if (!Sty_BeginBuild(&builder, facts.styles, &fresh, nullptr, 1)) return 0;
    // The origin is changed before each step, so entries are stamped with the step that made them.
    // The order of defaults, presentation and corrections must be kept, because
    // Hdoc_ApplyListIndents skips properties that are already held.
    builder.origin = Sty_OriginFlags(1);
    int32_t ok = declared.defaults(&steps, &builder);
    builder.origin = Sty_OriginFlags(3);
    if (ok) ok = declared.presentation(&steps, &builder);
    builder.origin = Sty_OriginFlags(6);
    if (ok) ok = declared.corrections(&steps, &builder);
    if (!ok) {
      Sty_AbandonBuild(&builder);
      return 0;
    }
    if (!Sty_EndBuild(&builder)) return 0;
    // The local reference is released whether or not the assignment worked; out receives its own.
    const int32_t assigned = Sty_AssignRecord(out, &fresh, facts.styles);
    Sty_ReleaseRecord(&fresh, facts.styles);
    return assigned;
  }
  // The matched style is passed on only when the lookup answered 0. Any other answer, apart from
  // the -6 handled above, builds the style without one.
  return Sty_BuildDeclaredStyle(facts.parser, facts.styles, found == 0 ? matched : 0,
                                static_cast<uint32_t>(Doc_ActiveWalk(observer)->linkState), &declared, out);
}

int32_t Hdoc_ApplyListIndents(DocObserver* observer, ArenaHandle node, StyleBuilder* builder) {
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(observer->tree, node);
  const int32_t* block = nullptr;
  // The block starts with six words for dd, a margin triple and then a padding triple, and the
  // lists use the next six. For ul, i = 1 therefore reads words 9 to 11.
  if (element == id.dd) block = observer->handler->spacing + 0;
  else if (element == id.dir || element == id.menu || element == id.ol || element == id.ul) block = observer->handler->spacing + 6;
  if (!block) return 1;
  // The start side is the left one: the handler writes left-to-right documents.
  const int32_t properties[2] = {STYLE_PROP_MARGIN_LEFT, STYLE_PROP_PADDING_LEFT};
  for (int32_t i = 0; i < 2; i++) {
    // A value set by an earlier step wins, and the indent only fills the gap. Margin and padding
    // are decided separately.
    if (BuilderHolds(builder, properties[i])) continue;
    const int32_t* triple = block + 3 * i;
    // A triple is a numerator, a denominator and a unit. The triple 3, 2, 1 is stored as 3 * 1000
    // / 2 = 1500 thousandths with unit 1; a zero denominator means that the first word is a whole
    // value and avoids the division.
    if (triple[1] != 0) {
      Sty_AddValueWordB(builder, properties[i], triple[2] & STYLE_FLAG_UNIT_MASK, CSS_NO_KEYWORD,
                        Attr_MulDiv(triple[0], 1000, triple[1]));
    } else {
      Sty_AddValueWord(builder, properties[i], triple[2] & STYLE_FLAG_UNIT_MASK, CSS_NO_KEYWORD, triple[0]);
    }
  }
  return 1;
}

int32_t Hdoc_FeedInlineStyle(DocObserver* observer, ArenaHandle node, intptr_t sheet, int32_t mode) {
  if (!node) return -5;
  MemHandle text = nullptr;
  int32_t length = 0;
  const int32_t got = Doc_GetChildText(observer->tree, node, &text, &length, 0);
  // An error ends the call only when no text came back; with text in hand the sheet is still fed.
  if (got != 0 && !text) return got;
  int32_t answer = 0;
  if (g_frame && g_frame->feedSheet) {
    // An element without child text still reaches feedSheet, with an empty string instead of a
    // null pointer.
    const char* bytes = text ? static_cast<const char*>(Mem_Lock(text)) : "";
    answer = g_frame->feedSheet(observer->frame, bytes, length, Doc_StoredCharset(observer->tree), sheet, mode);
    if (text) Mem_Unlock(text);
  }
  // The text handle belongs to this function, so it is freed even when there is no feedSheet
  // callback. The callback must not keep the bytes, which are unlocked as soon as it returns.
  if (text) Mem_FreeHandle(text);
  return answer;
}
