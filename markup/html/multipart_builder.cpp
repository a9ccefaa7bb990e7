// The multipart builder: the builder set's slots (see builder_set.h).
#include <cstdio>
#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/port/port_ticks.h"
#include "markup/html/builder_set.h"
#include "markup/html/part_list_hooks.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "net/load_records.h"

namespace {

// The state lies in the session's private area and needs no allocation of its own; the assertion
// below guarantees that it fits.
HtmlMultipartState* St(DocParseSession* session) {
  return reinterpret_cast<HtmlMultipartState*>(session->privateState);
}
static_assert(sizeof(HtmlMultipartState) <= DOC_SESSION_PRIVATE_SIZE);

constexpr int32_t ELEMENT_HEAD = 45, ELEMENT_HTML = 47, ELEMENT_TITLE = 96;
constexpr int32_t kDocumentNode = 0;  // the build mark's node word for the document node

// The records of the viewer's elements and of the part-index attribute, which are no rows of the
// HTML tables (their names come from Doc_ElementNameById and Doc_AttrNameById). The containers
// build as blocks.
constexpr uint32_t kBlockFlags = 0x20002;
const ElementTypeRecord kViewerRoot = {{0, 0, -1, ELEMENT_VIEWER_ROOT, 10}, 3, kBlockFlags, 0x114};
const ElementTypeRecord kViewerSystem = {{0, 0, -1, ELEMENT_VIEWER_SYSTEM, 12}, 3, kBlockFlags, 0x114};
const ElementTypeRecord kViewerUser = {{0, 0, -1, ELEMENT_VIEWER_USER, 10}, 3, kBlockFlags, 0x114};
const AttrTypeRecord kContentIndex = {0, 0, -1, ATTR_VIEWER_CONTENT_INDEX, 13};

// Gives -1 for no node, for a node that is no element and for an element without a type, so
// callers can compare the answer with an element id directly.
int32_t IdOf(DocTree* tree, ArenaHandle node) {
  const DocNodeHeader* header = node ? Doc_NodeHeader(tree, node) : nullptr;
  if (!header || !header->nodeClass || header->nodeClass->kind != DOC_KIND_ELEMENT) return -1;
  const ElementTypeRecord* type = Doc_GetElementType(header, nullptr);
  return type ? Doc_ElementId(type) : -1;
}

ArenaHandle FirstChild(DocTree* tree, ArenaHandle node) { return Tree_GetNode(tree, node)->firstChild; }
ArenaHandle Next(DocTree* tree, ArenaHandle node) { return Tree_GetNode(tree, node)->nextSibling; }

ArenaHandle ChildWithId(DocTree* tree, ArenaHandle parent, int32_t id) {
  for (ArenaHandle n = parent ? FirstChild(tree, parent) : 0; n; n = Next(tree, n))
    if (IdOf(tree, n) == id) return n;
  return 0;
}

// A new element appended to parent (or left alone without one): the node, or 0.
ArenaHandle Append(DocTree* tree, ArenaHandle parent, const ElementTypeRecord* type, ArenaHandle chunk) {
  // The chunk goes to the new node. If no node could be made it is freed here, so a caller must
  // not free its chunk after this call.
  const ArenaHandle node = Doc_NewImpliedHtmlElement(tree, type, chunk, -1);
  if (!node) {
    if (chunk) Doc_FreeAttrChunks(tree, chunk);
    return 0;
  }
  if (parent && !Tree_InsertBefore(tree, parent, 0, node)) {
    Doc_RemoveNode(tree, node);
    return 0;
  }
  return node;
}

// Deletes a subtree node by node, children first.
void DeleteSubtree(DocTree* tree, ArenaHandle root) {
  if (!root) return;
  Tree_Unlink(tree, root);
  while (true) {
    // Starts again from root after each removal, which avoids recursion however deep the tree is.
    // With A holding B, and C beside A, the order is B, A, C, root.
    ArenaHandle node = root;
    while (const ArenaHandle child = FirstChild(tree, node)) node = child;
    if (node != root) Tree_Unlink(tree, node);
    Doc_RemoveNode(tree, node);
    if (node == root) return;
  }
}

// Moves the children of from, in order, to the end of to.
void MoveChildren(DocTree* tree, ArenaHandle from, ArenaHandle to) {
  // Unlinking the first child makes the next one first, and inserting before 0 appends, so the
  // order is kept.
  while (const ArenaHandle child = FirstChild(tree, from)) {
    Tree_Unlink(tree, child);
    Tree_InsertBefore(tree, to, 0, child);
  }
}

void SetBuildMark(DocTree* tree, int32_t flag) {
  tree->flags &= ~DOC_TREE_BUILD_MARK;
  tree->buildMarkNode = tree->root ? tree->root : kDocumentNode;
  tree->buildMarkFlag = flag;
}

// Frees the part's load and forgets its handler.
void DropPart(HtmlMultipartState* st) {
  if (st->partLoad) Req_FreeHandle(st->partLoad);
  st->partLoad = nullptr;
  st->partHandler = nullptr;
}

}  // namespace

int32_t Html_MultipartStart(DocParseSession* session, DocKindHandler*, LoadHandle* load, DocumentRecord*, DocTree*,
                            int32_t) {
  HtmlMultipartState* st = St(session);
  *st = HtmlMultipartState{};
  DocPartList* list = Doc_LoadPartList(load);
  if (Doc_PartType(list, 0) < 0) return 0;
  st->partIndex = 0;
  // One child session serves the parts in turn: it is allocated here, cleared by
  // Html_MultipartOpenPart for each part and freed by Html_MultipartStop.
  st->child = static_cast<DocParseSession*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(DocParseSession))));
  if (!st->child) return 0;
  if (!Html_MultipartSkeleton(session)) {
    Mem_Free(st->child);
    st->child = nullptr;
    return 0;
  }
  return 1;
}

int32_t Html_MultipartSkeleton(DocParseSession* session) {
  HtmlMultipartState* st = St(session);
  DocTree* tree = session->tree;
  if (!tree->root) return 0;
  Doc_ResetInsertion(tree);
  // Made without a parent, so the skeleton stays outside the tree while parts are built.
  // Html_MultipartEndPart relies on this when it takes an html element under the root for the
  // part's own.
  const ArenaHandle skeleton = Append(tree, 0, &kViewerRoot, 0);
  if (!skeleton) return 0;
  ArenaHandle chunk = Doc_NewAttrChunk(tree, 2);
  const bool ok = chunk && Doc_AddHtmlAttrEntry(chunk, tree, Doc_AttrRecordById(ATTR_MARGINHEIGHT), "0", 1) &&
                  Doc_AddHtmlAttrEntry(chunk, tree, Doc_AttrRecordById(ATTR_MARGINWIDTH), "0", 1);
  if (!ok) {
    if (chunk) Doc_FreeAttrChunks(tree, chunk);
    DeleteSubtree(tree, skeleton);
    return 0;
  }
  if (!Append(tree, skeleton, Doc_ElementRecordById(ELEMENT_HEAD), 0) ||
      !Append(tree, skeleton, Doc_ElementRecordById(ELEMENT_BODY), chunk)) {
    DeleteSubtree(tree, skeleton);
    return 0;
  }
  st->skeleton = skeleton;
  return 1;
}

int32_t Html_MultipartOpenPart(DocParseSession* session) {
  HtmlMultipartState* st = St(session);
  DocTree* tree = session->tree;
  DocPartList* list = Doc_LoadPartList(session->load);
  const int32_t id = Doc_PartType(list, st->partIndex);
  // A non-null partHandler is also the sign that a part is open, tested by the step, end, flush
  // and stop methods. The failure paths below therefore clear it through DropPart.
  st->partHandler = id >= 0 ? Html_FindBuilderSlot(session->handler, id, nullptr) : nullptr;
  if (!st->partHandler) return 0;
  if (Doc_OpenPart(list, st->partIndex, &st->partLoad) != 0 || !st->partLoad) {
    DropPart(st);
    return 0;
  }
  Req_SetContentType(st->partLoad, id, 1);
  const uint32_t flags = Doc_UpdatePartFlags(list, st->partIndex, 0, 1);
  char index[16];
  const int32_t length = std::snprintf(index, sizeof index, "%d", st->partIndex);
  ArenaHandle chunk = Doc_NewAttrChunk(tree, 1);
  if (!chunk || !Doc_AddHtmlAttrEntry(chunk, tree, &kContentIndex, index, length)) {
    if (chunk) Doc_FreeAttrChunks(tree, chunk);
    DropPart(st);
    return 0;
  }
  const ArenaHandle body = ChildWithId(tree, st->skeleton, ELEMENT_BODY);
  // The container waits in the skeleton's body while the child session builds an html element of
  // its own in the same tree; Html_MultipartEndPart later moves the content over.
  st->container = Append(tree, body, (flags & PART_FLAG_SYSTEM) ? &kViewerSystem : &kViewerUser, chunk);
  DocParseSession* child = st->child;
  std::memset(static_cast<void*>(child), 0, sizeof *child);
  if (!st->container || !Html_StartParseSession(child, st->partHandler, st->partLoad, session->document, tree)) {
    if (st->container) DeleteSubtree(tree, st->container);
    st->container = 0;
    DropPart(st);
    return 0;
  }
  // The part's charset counts only when the response itself was not read in a fixed one.
  ParseCharsetPair pair{-1, -1};
  if (!Html_SessionCharsetFixed(session)) {
    pair.charset = Doc_PartCharset(list, st->partIndex);
  } else {
    pair = ParseCharsetPair{session->charsetDriver.forcedCharset, session->charsetDriver.callerGroup};
  }
  // -1 in both words means that no charset is known, and the child then keeps what its start gave
  // it.
  if (pair.charset >= 0 || pair.group >= 0) {
    Ldr_ParseDriverStart(&child->charsetDriver, st->partHandler->parseEnvironment, st->partLoad, &pair);
    if (Ldr_ParseDriverRun(&child->charsetDriver) == 1) {
      CsSelect decided;
      Ldr_ParseDriverGetCharset(&child->charsetDriver, &decided);
      if (decided.id >= 0) {
        CsSelect selection = child->charset;
        Cs_SelectSet(&selection, decided.id);
        Html_SessionSetWords(child, &selection);
        // The first part with a decided charset also sets it for the outer session. Once the outer
        // id is 0 or more, later parts leave it alone.
        if (session->charset.id < 0) {
          CsSelect parent = session->charset;
          Cs_SelectSet(&parent, decided.id);
          Html_SessionSetWords(session, &parent);
        }
      }
    }
  }
  return 1;
}

int32_t Html_MultipartEndPart(DocParseSession* session) {
  HtmlMultipartState* st = St(session);
  DocTree* tree = session->tree;
  // With no part open this is a success without effect, so Html_MultipartFinish can call it
  // without checking.
  if (!st->partHandler) return 1;
  Html_StopParseSession(st->child);
  DropPart(st);
  // Only the count moves here, because partIndex is still needed for the flags below.
  // Html_MultipartStep copies the count afterwards: when part 0 ends, both become 1.
  st->partCount++;
  const ArenaHandle container = st->container;
  st->container = 0;
  // What the part built: an html element of the document node's (the skeleton is not there yet).
  ArenaHandle html = 0;
  for (ArenaHandle n = tree->root ? FirstChild(tree, tree->root) : 0; n; n = Next(tree, n))
    if (IdOf(tree, n) == ELEMENT_HTML) html = n;
  if (!html || !container) return 1;
  const ArenaHandle body = ChildWithId(tree, html, ELEMENT_BODY);
  const ArenaHandle head = ChildWithId(tree, html, ELEMENT_HEAD);
  if (body) MoveChildren(tree, body, container);
  DocPartList* list = Doc_LoadPartList(session->load);
  const uint32_t flags = Doc_UpdatePartFlags(list, st->partIndex, 0, 1);
  if (head && (flags & PART_FLAG_HEAD)) {
    // The part's titles join the combined head; the rest of its head goes.
    for (ArenaHandle n = FirstChild(tree, head); n;) {
      // Read before the deletion, after which n can no longer be asked for its sibling.
      const ArenaHandle next = Next(tree, n);
      if (IdOf(tree, n) != ELEMENT_TITLE) DeleteSubtree(tree, n);
      n = next;
    }
    const ArenaHandle first = FirstChild(tree, st->skeleton);
    // Html_MultipartSkeleton puts a head first, so the titles are normally added to that one. If
    // the first child is something else, the part's own head is placed in front of it.
    if (IdOf(tree, first) == ELEMENT_HEAD) {
      MoveChildren(tree, head, first);
    } else {
      Tree_Unlink(tree, head);
      Tree_InsertBefore(tree, st->skeleton, first, head);
    }
  }
  if (body) {
    DocElementPayload* payload = Doc_ElementPayload(tree, body);
    const ArenaHandle chunks = payload ? payload->firstChunk : 0;
    // The chunks pass to the container, so the body must let go of them before it is deleted with
    // the html element below.
    if (payload) payload->firstChunk = 0;
    Doc_MergeAttrChunks(tree, container, chunks);
  }
  // Clears the part's html element from under the root, so that the search after the next part
  // finds what that part built.
  DeleteSubtree(tree, html);
  return 1;
}

int32_t Html_MultipartClose(DocParseSession* session) {
  HtmlMultipartState* st = St(session);
  DocTree* tree = session->tree;
  // Both the last step and Html_MultipartFinish can come here; the flag lets a repeated call
  // succeed without making a second html element.
  if (st->flags & MULTIPART_CLOSED) return 1;
  const ArenaHandle html = Doc_NewImpliedHtmlElement(tree, Doc_ElementRecordById(ELEMENT_HTML), 0, -1);
  if (!html || !Tree_InsertBefore(tree, tree->root, FirstChild(tree, tree->root), html)) {
    if (html) Doc_RemoveNode(tree, html);
    st->flags |= MULTIPART_FAILED;
    return 3;
  }
  if (st->skeleton) {
    // The head and body move under html and the skeleton's own element is deleted, so it does not
    // show in the finished document.
    MoveChildren(tree, st->skeleton, html);
    DeleteSubtree(tree, st->skeleton);
    st->skeleton = 0;
  }
  st->flags |= MULTIPART_CLOSED;
  Html_LatchHandlerCharset(session);
  SetBuildMark(tree, 0);
  return 1;
}

int32_t Html_MultipartStep(DocParseSession* session) {
  HtmlMultipartState* st = St(session);
  // Failure is tested before closed because a failed document can have both bits set, as at the
  // end of this method, and later calls must still answer 3.
  if (st->flags & MULTIPART_FAILED) return 3;
  if (st->flags & MULTIPART_CLOSED) return 1;
  DocTree* tree = session->tree;
  const int32_t budget = session->handler->stepBudget ? *session->handler->stepBudget : -1;
  const uint32_t start = Port_GetTicks();
  // Goes on with a part left open by an earlier call, or else opens the one at partIndex.
  while (st->partHandler || Html_MultipartOpenPart(session)) {
    const int32_t status = Html_HandlerStep(st->child);
    // The child works on the shared tree, so after each of its steps these flags are cleared and
    // the build mark is put back on the document node with flag 1. Html_MultipartClose sets it to
    // 0.
    tree->flags &= ~(DOC_TREE_BUILD_MARK | DOC_TREE_CHARSET_LATCHED);
    SetBuildMark(tree, 1);
    if (status == 3) {
      st->flags |= MULTIPART_FAILED;
      Html_MultipartEndPart(session);
      Html_MultipartClose(session);
      return 3;
    }
    if (status != 1) return status;
    Html_MultipartEndPart(session);
    st->partIndex = st->partCount;
    if (Doc_PartType(Doc_LoadPartList(session->load), st->partIndex) < 0) return Html_MultipartClose(session);
    // Checked between parts, when none is open, so the next call begins by opening the next part.
    // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 it is
    // 32.
    if (budget >= 0 && static_cast<int32_t>(Port_GetTicks() - start) >= budget) return 0;
  }
  // A part that cannot be opened fails the document, which keeps what the parts before it built.
  Html_MultipartClose(session);
  st->flags |= MULTIPART_FAILED;
  return 3;
}

int32_t Html_MultipartFinish(DocParseSession* session) {
  // A part still open is ended first, so whatever it has built so far is moved into its container
  // before the document is closed.
  Html_MultipartEndPart(session);
  return Html_MultipartClose(session) == 1 ? 0 : -6;
}

int32_t Html_MultipartFlushPending(DocParseSession* session) {
  HtmlMultipartState* st = St(session);
  if (!(session->flags & SESSION_RUNNING) || !st->partHandler || !st->child) return SESSION_ABSENT;
  return Html_HandlerFlushPending(st->child);
}

void Html_MultipartStop(DocParseSession* session) {
  HtmlMultipartState* st = St(session);
  if (!(session->flags & SESSION_RUNNING)) return;
  if (st->partHandler) {
    // The child is stopped while its load still exists; DropPart then frees the load, and the
    // child's memory goes last.
    Html_StopParseSession(st->child);
    DropPart(st);
  }
  if (st->child) Mem_Free(st->child);
  st->child = nullptr;
  // Until the close puts it under html the skeleton hangs in no part of the tree, so freeing the
  // tree would not reach its nodes (nor give back the names they hold).
  if (st->skeleton && !(st->flags & MULTIPART_CLOSED) && session->tree) DeleteSubtree(session->tree, st->skeleton);
  st->skeleton = 0;
  // The container hangs inside the skeleton and is deleted with it, so clearing the handle is
  // enough.
  st->container = 0;
}
