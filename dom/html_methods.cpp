// HTML method bodies: option, row and cell edits, adjacent insertion and box objects.
#include "dom/html_methods.h"

#include <cstring>

#include "browser/frames.h"
#include "dom/canvas_binding.h"
#include "dom/dom_collections.h"
#include "dom/dom_edit_methods.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_nodes.h"
#include "dom/dom_properties.h"
#include "dom/element_actions.h"
#include "dom/form_properties.h"
#include "dom/host_classes.h"
#include "dom/script_navigation.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "markup/html/doc_edit.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

int32_t ArgCount(const JsValueStack* stack) { return stack->top - stack->base; }

// An index past the last argument reads as undefined, so callers can test the tag without checking
// the count first. Where a missing argument must differ from one passed as undefined, as in
// AddBody, ArgCount is asked as well.
JsValue ArgValue(const JsValueStack* stack, int32_t i) {
  JsValue v{};
  if (i < ArgCount(stack)) {
    Js_GetArg(stack, i, &v);
  } else {
    Js_SetTag(&v, JS_TAG_UNDEFINED);
  }
  return v;
}

// A host object argument, or 0.
JsObjectHandle HostArg(JsRuntime* runtime, const JsValueStack* stack, int32_t i) {
  const JsValue v = ArgValue(stack, i);
  if (v.tag != JS_TAG_OBJECT) return 0;
  const JsObjectHandle object = static_cast<JsObjectHandle>(v.w2);
  return object && Host_IsHostObject(runtime, object) ? object : 0;
}

// A string argument pinned while the body runs (the edits allocate and must not move it).
struct TextArg {
  // Null while bytes points at a literal. Only a string that ArgText locked is stored here, so the
  // destructor unlocks exactly what was locked, on every return path of a body.
  JsString string = nullptr;
  const char* bytes = "";
  int32_t length = 0;
  TextArg() = default;
  // A copy would unlock the same string a second time when it is destroyed.
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;
  ~TextArg() {
    if (string) Mem_Unlock(string);
  }
};

// false when the conversion must first run script or failed: the body returns at once.
bool ArgText(JsContext* context, JsValueStack* stack, int32_t i, TextArg* out) {
  // A missing argument becomes the nine characters of "undefined", as a script conversion would
  // give: insertAdjacentText("beforeend") inserts that word. The literal needs no lock.
  if (i >= ArgCount(stack)) {
    out->bytes = "undefined";
    out->length = 9;
    return true;
  }
  JsString s = Js_ArgToString(context, stack, i);
  if (!s) return false;
  // The lock comes before the character pointer is taken, since bytes is only good while the
  // string cannot move.
  Mem_Lock(s);
  out->string = s;
  out->bytes = reinterpret_cast<const char*>(Js_GetStringChars(s));
  out->length = Js_GetStringLength(s);
  return true;
}

// A node object resolved to the place it lives in. The node handle means something only together
// with its tree, and two nodes belong to the same document when their record pointers are equal,
// which is how the insertion bodies reject nodes of another document.
struct NodeRef {
  ScriptWindow* window = nullptr;
  DocumentRecord* record = nullptr;
  DocTree* tree = nullptr;
  ArenaHandle node = 0;
  HostClassId classId = -1;
};

// Fills the reference step by step and may leave it partly filled when it answers false: an object
// that is no Node still has its window, record and tree set. Use the fields only after true.
bool AsNode(JsRuntime* runtime, JsObjectHandle object, NodeRef* out) {
  *out = NodeRef{};
  if (!object || !Host_IsHostObject(runtime, object)) return false;
  out->classId = Host_GetClassId(runtime, object);
  out->window = Host_GetObjectWindow(runtime, object);
  // A window can exist without a document; its objects then have no tree to resolve against.
  if (!out->window || !out->window->document || !out->window->documentRecord) return false;
  out->record = out->window->documentRecord;
  out->tree = out->window->document;
  // An Attr passes this test too, so bodies that cannot work on one check classId themselves.
  if (!Host_IsInstanceOf(out->window->host, HOST_CLASS_Node, out->classId)) return false;
  out->node = Dom_ObjectNode(runtime, object);
  return out->node != 0;
}

// Ties an edit to the calling script's context. Each body builds it just before its Doc_ edit and
// passes it by address, so it has to outlive only that call.
InitiatorInfo ScriptInitiator(JsContext* context) {
  InitiatorInfo initiator{};
  initiator.cause = 1;
  Host_SetInitiatorContext(&initiator, context);
  return initiator;
}

// The outcome of a document edit: true when done; otherwise the body returns with the yield asked
// for (-2), the exception raised (-8) or the context in the error state.
bool Edited(JsContext* context, ScriptWindow* window, int32_t status, int32_t refusal) {
  // The window is told of the change only after the edit succeeded; a refused or postponed edit
  // reports nothing.
  if (status == 0) {
    Dom_TreeChanged(window);
    return true;
  }
  if (status == -2 || status == -3) {
    Js_RequestYield(context);
  } else if (status == -8) {
    // The caller picks the exception, because the same refusal reads differently per method:
    // select.add reports DOM_NOT_FOUND_ERR, the adjacent insertions DOM_HIERARCHY_REQUEST_ERR.
    Dom_ThrowDomException(context, refusal);
  } else {
    // Every remaining status lands here, -1 included, so a body that gives -1 its own meaning must
    // handle it before calling Edited.
    Js_SetErrorState(context);
  }
  return false;
}

// The n-th option of a select in the order of its options collection, or 0.
ArenaHandle NthOption(DocTree* tree, ArenaHandle select, int32_t n) {
  // Passing 0 starts the walk at the first option. With three options, n = 1 takes one step to the
  // second, and n = 3 steps off the end and gives 0. A negative n takes no step and would leave
  // the first option, hence the test in the return.
  ArenaHandle option = Dom_NextOptionElement(tree, select, 0);
  for (int32_t i = 0; option && i < n; i++) option = Dom_NextOptionElement(tree, select, option);
  return n < 0 ? 0 : option;
}

// select.add(option, before): before is null, an option object, or (with two arguments) an index.
int32_t AddBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  // The result slot shares the stack with the arguments: it is written only once they are read.
  const auto undefined = [context] {
    Js_ReturnUndefined(context);
    return 0;
  };
  const JsObjectHandle option = HostArg(runtime, stack, 0);
  const HostClassId optionClass = option ? Host_GetClassId(runtime, option) : -1;
  // An argument of another kind is ignored without an exception.
  if (optionClass != HOST_CLASS_HTMLOptionElement && optionClass != HOST_CLASS_HTMLOptGroupElement) return undefined();
  NodeRef select, added, reference;
  if (!AsNode(runtime, self, &select) || !AsNode(runtime, option, &added)) return undefined();
  const JsValue second = ArgValue(stack, 1);
  ArenaHandle before = 0;
  // A script object that is no host object fails this test and falls to the index branch, where it
  // is converted to a number.
  if (second.tag == JS_TAG_OBJECT && HostArg(runtime, stack, 1)) {
    if (!AsNode(runtime, HostArg(runtime, stack, 1), &reference) || reference.record != select.record) {
      Dom_ThrowDomException(context, DOM_WRONG_DOCUMENT_ERR);
      return 0;
    }
    before = reference.node;
  } else if (second.tag != JS_TAG_NULL && ArgCount(stack) >= 2) {
    // A negative index finds no option either and so appends, as one past the end does. The
    // argument count is checked so that add(option) alone appends without converting a missing
    // argument.
    int32_t index = 0;
    if (!Dom_ArgToInt32(context, stack, 1, &index)) return 0;
    // An index past the end appends.
    before = NthOption(select.tree, select.node, index);
  }
  if (added.record != select.record) {
    Dom_ThrowDomException(context, DOM_WRONG_DOCUMENT_ERR);
    return 0;
  }
  // The reference must be a child of the select.
  const ArenaHandle parent = before ? Tree_GetNode(select.tree, before)->parent : select.node;
  // An option inside an optgroup has the group as its parent and is refused here, even when it was
  // found by index. Without a reference the select is compared with itself and the test passes.
  if (parent != select.node) {
    Dom_ThrowDomException(context, DOM_NOT_FOUND_ERR);
    return 0;
  }
  const InitiatorInfo initiator = ScriptInitiator(context);
  const int32_t status = Doc_InsertNodes(select.record, select.node, before, added.node, added.node, &initiator);
  if (!Edited(context, select.window, status, DOM_NOT_FOUND_ERR)) return 0;
  Js_ReturnUndefined(context);
  return 0;
}

// select.remove(index): the text must be wholly a decimal integer.
int32_t RemoveBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  if (ArgCount(stack) < 1 || !Host_IsHostObject(runtime, self)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  TextArg text;
  if (!ArgText(context, stack, 0, &text)) return 0;
  const auto undefined = [context] {
    Js_ReturnUndefined(context);
    return 0;
  };
  NodeRef select;
  // Nine digits at most keep the sum below within 32 bits: 999999999 fits, while ten digits could
  // exceed 2147483647.
  if (!AsNode(runtime, self, &select) || text.length == 0 || text.length > 9) return undefined();
  int32_t index = 0;
  for (int32_t i = 0; i < text.length; i++) {
    // Signs, spaces and decimal points end the call without effect, so remove(-1) removes nothing.
    if (text.bytes[i] < '0' || text.bytes[i] > '9') return undefined();
    // For "12" the index goes from 0 to 1, then to 1 * 10 + 2 = 12.
    index = index * 10 + (text.bytes[i] - '0');
  }
  const ArenaHandle option = NthOption(select.tree, select.node, index);
  if (!option) return undefined();
  const InitiatorInfo initiator = ScriptInitiator(context);
  // The parent is read from the option instead of taken to be the select, so an option inside an
  // optgroup is removed from its group.
  const int32_t status =
      Doc_RemoveNodes(select.record, Tree_GetNode(select.tree, option)->parent, option, option, &initiator);
  if (status == 0) {
    Dom_TreeChanged(select.window);
    Js_ReturnUndefined(context);
  } else if (status == -2 || status == -3) {
    Js_RequestYield(context);
  } else if (status == -6) {
    Js_SetErrorState(context);
  }
  return 0;
}

// Gives -1 for a name the vocabulary does not know.
int32_t ElementIdOf(const char* name) {
  const ElementTypeRecord* record = Doc_FindElementRecord(name, static_cast<int32_t>(strlen(name)));
  return record ? Doc_ElementId(record) : -1;
}

// Walks the descendants of root in document order, at any depth and without root itself, and
// returns the match at the zero-based index. The walk goes on after the hit, because count must be
// the full total for the caller's range check. Among the cells td, th, td, index 1 gives the th
// and a count of 3.
ArenaHandle FindNth(DocTree* tree, ArenaHandle root, int32_t index, int32_t* count, bool cells) {
  // Looked up at the first call and kept from then on, so the element vocabulary has to be ready
  // by that time.
  static const int32_t td = ElementIdOf("td"), th = ElementIdOf("th"), tr = ElementIdOf("tr");
  *count = 0;
  ArenaHandle found = 0;
  ArenaHandle n = root;
  for (;;) {
    ArenaHandle next = Doc_FirstChildBeforeMark(tree, n);
    if (!next) {
      // Without a child the walk climbs until some ancestor has a next sibling. Stopping at root
      // keeps it from running into root's own siblings.
      for (; n && n != root; n = Tree_GetNode(tree, n)->parent) {
        next = Doc_NextSiblingBeforeMark(tree, n);
        if (next) break;
      }
    }
    // Reached when the climb came back to root, or root is empty. A negative index, or one not
    // below the count, leaves found at 0.
    if (!next) return found;
    const int32_t id = Doc_NodeElementId(tree, next);
    const bool match = cells ? id == td || id == th : id == tr;
    if (match) {
      // Compared before the increment, so count is the zero-based position of this match.
      if (*count == index) found = next;
      (*count)++;
    }
    n = next;
  }
}

int32_t InsertRow(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return Dom_InsertRowOrCell(context, self, stack, 0);
}
int32_t InsertCell(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return Dom_InsertRowOrCell(context, self, stack, 1);
}

// The parent and the node before which a node goes at an adjacent position of the target; false
// when the target has no parent for positions beside it.
bool AdjacentPlace(DocTree* tree, ArenaHandle target, int32_t position, ArenaHandle* parent, ArenaHandle* before) {
  // A before of 0 means the end of the parent. That is the answer after a last child and for the
  // first position in an empty target, so neither needs a case of its own.
  switch (position) {
    case DOC_POS_BEFORE:
    case DOC_POS_AFTER: {
      *parent = Tree_GetNode(tree, target)->parent;
      // A target directly under newNodes or removedNodes counts as having no parent, so nothing
      // can be placed beside it; the positions inside it still work.
      if (!*parent || *parent == tree->newNodes || *parent == tree->removedNodes) return false;
      *before = position == DOC_POS_BEFORE ? target : Doc_NextSiblingBeforeMark(tree, target);
      return true;
    }
    case DOC_POS_FIRST_CHILD:
      *parent = target;
      *before = Tree_GetNode(tree, target)->firstChild;
      return true;
    default:
      *parent = target;
      *before = 0;
      return true;
  }
}

// The receiver and position of the insertAdjacent methods: the position code, or 0 when the body
// returns (an exception raised or a conversion pending).
int32_t AdjacentStart(JsContext* context, JsObjectHandle self, JsValueStack* stack, NodeRef* target) {
  JsRuntime* runtime = context->runtime;
  // The receiver is checked before the position text is converted, so a wrong receiver raises its
  // TypeError without running the script's toString.
  if (!AsNode(runtime, self, target)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  if (target->classId == HOST_CLASS_Attr) {
    Dom_ThrowDomException(context, DOM_NO_MODIFICATION_ALLOWED_ERR);
    return 0;
  }
  TextArg where;
  if (!ArgText(context, stack, 0, &where)) return 0;
  const int32_t position = Dom_ParseAdjacentPosition(where.bytes, where.length);
  if (position < 0) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  // The callers take 0 as the signal to return at once, so no position code may be 0. The position
  // text is unlocked on the way out; only the code is kept.
  return position;
}

int32_t InsertAdjacentElement(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  const JsValue second = ArgValue(stack, 1);
  // Comes before the receiver and position checks: a second argument that is not an object answers
  // null, even with an unknown position keyword.
  if (second.tag != JS_TAG_OBJECT || !second.w2) {
    Js_ReturnNull(context);
    return 0;
  }
  const JsObjectHandle element = static_cast<JsObjectHandle>(second.w2);
  NodeRef target, inserted;
  const int32_t position = AdjacentStart(context, self, stack, &target);
  if (!position) return 0;
  // The Attr test is needed beside AsNode, which accepts attributes as nodes.
  if (!AsNode(runtime, element, &inserted) || inserted.classId == HOST_CLASS_Attr) {
    Dom_ThrowDomException(context, DOM_HIERARCHY_REQUEST_ERR);
    return 0;
  }
  // Nodes are not moved between documents here; the insertion is refused instead.
  if (inserted.record != target.record) {
    Dom_ThrowDomException(context, DOM_WRONG_DOCUMENT_ERR);
    return 0;
  }
  ArenaHandle parent = 0, before = 0;
  if (!AdjacentPlace(target.tree, target.node, position, &parent, &before)) {
    Dom_ThrowDomException(context, DOM_HIERARCHY_REQUEST_ERR);
    return 0;
  }
  const InitiatorInfo initiator = ScriptInitiator(context);
  const int32_t status = Doc_InsertNodes(target.record, parent, before, inserted.node, inserted.node, &initiator);
  if (!Edited(context, target.window, status, DOM_HIERARCHY_REQUEST_ERR)) return 0;
  // The script gets back the very object it passed, so comparing the two for identity holds.
  Js_ReturnObject(context, element);
  return 0;
}

int32_t InsertAdjacentText(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  NodeRef target;
  const int32_t position = AdjacentStart(context, self, stack, &target);
  if (!position) return 0;
  TextArg text;
  if (!ArgText(context, stack, 1, &text)) return 0;
  ArenaHandle parent = 0, before = 0;
  // The place is settled before the text node is created, so a refused position leaves no unused
  // node behind.
  if (!AdjacentPlace(target.tree, target.node, position, &parent, &before)) {
    Dom_ThrowDomException(context, DOM_HIERARCHY_REQUEST_ERR);
    return 0;
  }
  ArenaHandle node = 0;
  JsValue made;
  // The text argument stays locked across this call, which allocates while it reads the bytes.
  if (Dom_CreateTextNode(context, target.window, text.bytes, text.length, &node, &made) != 0 || !node) {
    Js_SetErrorState(context);
    return 0;
  }
  const InitiatorInfo initiator = ScriptInitiator(context);
  const int32_t status = Doc_InsertNodes(target.record, parent, before, node, node, &initiator);
  if (!Edited(context, target.window, status, DOM_HIERARCHY_REQUEST_ERR)) return 0;
  Js_ReturnUndefined(context);
  return 0;
}

int32_t InsertAdjacentHTML(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  NodeRef target;
  const int32_t position = AdjacentStart(context, self, stack, &target);
  if (!position) return 0;
  TextArg markup;
  if (!ArgText(context, stack, 1, &markup)) return 0;
  ArenaHandle parent = 0, before = 0;
  // Called only for its refusal. The parent and before values are not used further, since
  // Doc_SetNodeMarkup takes the target and the position code and finds the place itself.
  if (!AdjacentPlace(target.tree, target.node, position, &parent, &before)) {
    Dom_ThrowDomException(context, DOM_HIERARCHY_REQUEST_ERR);
    return 0;
  }
  const InitiatorInfo initiator = ScriptInitiator(context);
  const int32_t status =
      Doc_SetNodeMarkup(target.record, target.node, markup.bytes, markup.length, position, 0, 0, &initiator);
  // Tested ahead of Edited, which would turn -1 into the context's error state instead of an
  // exception the script can catch.
  if (status == -1) {
    // A document kind without fragment parsing.
    Dom_ThrowDomException(context, DOM_NOT_SUPPORTED_ERR);
    return 0;
  }
  if (!Edited(context, target.window, status, DOM_HIERARCHY_REQUEST_ERR)) return 0;
  Js_ReturnUndefined(context);
  return 0;
}

// document.getBoxObjectFor(element): the element's box in the document and on the screen; all
// zeros for an element without a layout node.
int32_t GetBoxObjectFor(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  NodeRef element;
  const JsObjectHandle argument = HostArg(runtime, stack, 0);
  // Text nodes and attributes pass AsNode but are no Element, so they raise the TypeError as well.
  if (!argument || !AsNode(runtime, argument, &element) ||
      !Host_IsInstanceOf(element.window->host, HOST_CLASS_Element, element.classId)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  // The element's laid-out border box; an element without a box measures as six zeros.
  Rect rect{};
  Dom_ElementGeometry(element.window, element.node, DOM_GEOMETRY_POSITION, &rect);
  DomBox box{rect.x, rect.y, 0, 0, rect.width, rect.height};
  // Only a box with some extent is shifted by the scroll offset: y 300 with scrollY 120 gives
  // screenY 180. Without the size test, an element with no box in that view would report -120
  // instead of 0.
  if (FrameRecord* frame = element.window->frame; frame && (rect.width || rect.height)) {
    // Screen positions are the box's place in the view.
    box.screenX = rect.x - frame->view.scrollX;
    box.screenY = rect.y - frame->view.scrollY;
  }
  // The box object belongs to the window of the document the method was called on, and to the
  // element's window only when the receiver has none.
  ScriptWindow* window = Host_GetObjectWindow(runtime, self);
  const JsObjectHandle object = Dom_NewBoxObject(context, window ? window : element.window, &box);
  if (!object) return 0;
  Js_ReturnObject(context, object);
  return 0;
}

// document.getElementsByName(name): the live list of the elements whose name attribute is the text.
int32_t GetElementsByName(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  if (ArgCount(stack) < 1 || !Host_IsHostObject(runtime, self)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  TextArg name;
  if (!ArgText(context, stack, 0, &name)) return 0;
  NodeRef document;
  JsValue value{};
  // A receiver that resolves to no node leaves the atom null, which skips the lookup and ends in
  // undefined. The search itself starts at the tree's root, not at the receiver's node.
  const Atom atom = AsNode(runtime, self, &document) ? Atom_Intern(name.bytes, name.length, 0) : nullptr;
  const JsObjectHandle list =
      atom ? Host_GetNameCollection(context, document.window, document.tree->root, "getElementsByName", atom,
                                    HOST_CLASS_NodeList, &value)
           : 0;
  // Gives back the reference taken by Atom_Intern whether or not a list was made, so it must stay
  // ahead of the early return below.
  if (atom) Atom_Release(atom);
  if (!list) {
    Js_ReturnUndefined(context);
    return 0;
  }
  Js_ReturnObject(context, list);
  return 0;
}

// ---- Writing into the document ----

// document.open([type]): the document reopened for writing.
int32_t OpenBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  if (!Host_IsHostObject(context->runtime, self)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // Nonzero means the body returns without writing a result.
  if (Host_DocumentOpen(context, self, stack) != 0) return 0;
  Js_ReturnUndefined(context);
  return 0;
}

// document.close(): the write stream ends; the call waits while the frame loads what was written.
// State words: 0 the phase (1 waiting), 1 the load.
int32_t CloseBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  if (!Host_IsHostObject(context->runtime, self)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // The body runs again from the top when the waiting script resumes, and locals do not survive
  // that. The load therefore comes from the slot, where the first run put it.
  LoadHandle* load = reinterpret_cast<LoadHandle*>(Js_GetContextSlot(context, 1));
  // Only the first run closes the stream. A resumed run finds phase 1 and goes straight to the
  // wait, so the document is not closed twice.
  if (Js_GetContextSlot(context, 0) == 0) {
    if (Host_DocumentClose(context, self, &load) != 0) return 0;
    if (load) {
      // Both slots are written before the wait below, which may leave the body at once.
      Js_SetContextSlot(context, 0, 1);
      Js_SetContextSlot(context, 1, reinterpret_cast<uintptr_t>(load));
    }
  }
  // On -2 the slots stay set for the next run; any other answer counts as finished. With nothing
  // to load the wait is skipped.
  if (load && Host_WaitForWrittenDocument(context, self, load) == -2) return 0;
  // Left set, the phase would make a later run on these slots skip the close and wait for an old
  // load.
  Js_SetContextSlot(context, 0, 0);
  Js_SetContextSlot(context, 1, 0);
  Js_ReturnUndefined(context);
  return 0;
}

// document.write(...) and writeln(...): the joined text written where the parser stands; the call
// waits while the parser takes it. Without arguments nothing is written.
int32_t WriteText(JsContext* context, JsObjectHandle self, JsValueStack* stack, int32_t newline) {
  if (ArgCount(stack) < 1 || !Host_IsHostObject(context->runtime, self)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // Nonzero covers the wait as well: the body returns without a result.
  if (Host_DocumentWrite(context, self, stack, newline) != 0) return 0;
  Js_ReturnUndefined(context);
  return 0;
}
int32_t WriteBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return WriteText(context, self, stack, 0);
}
int32_t WritelnBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return WriteText(context, self, stack, 1);
}

// One method name and its body. The name is the whole key, with no class beside it, so a body
// serves whichever class has a method of that name and has to check its receiver itself.
struct BodyRow {
  const char* name;
  JsNativeImpl body;
};
// Searched before the element action and canvas lookups, so a name added here hides the same name
// there.
const BodyRow BODIES[] = {
    {"add", AddBody},
    {"remove", RemoveBody},
    {"insertRow", InsertRow},
    {"insertCell", InsertCell},
    {"insertAdjacentElement", InsertAdjacentElement},
    {"insertAdjacentHTML", InsertAdjacentHTML},
    {"insertAdjacentText", InsertAdjacentText},
    {"getBoxObjectFor", GetBoxObjectFor},
    {"getElementsByName", GetElementsByName},
    {"open", OpenBody},
    {"close", CloseBody},
    {"write", WriteBody},
    {"writeln", WritelnBody},
};

}  // namespace

// Lengths are compared before the bytes, which keeps memcmp inside both names and stops "write"
// from matching the start of "writeln".
JsNativeImpl Dom_FindHtmlMethodBody(const char* name, int32_t length) {
  for (const BodyRow& row : BODIES)
    if (static_cast<size_t>(length) == strlen(row.name) && memcmp(row.name, name, static_cast<size_t>(length)) == 0)
      return row.body;
  if (JsNativeImpl body = Dom_FindElementActionBody(name, length)) return body;
  return Dom_FindCanvasMethodBody(name, length);
}

int32_t Dom_ParseAdjacentPosition(const char* text, int32_t length) {
  const struct {
    const char* keyword;
    int32_t code;
  } rows[] = {{"beforebegin", DOC_POS_BEFORE}, {"afterbegin", DOC_POS_FIRST_CHILD},
              {"beforeend", DOC_POS_LAST_CHILD}, {"afterend", DOC_POS_AFTER}};
  for (const auto& row : rows) {
    // The keywords have 11, 10, 9 and 8 characters, so the length alone leaves at most one row to
    // compare.
    if (static_cast<size_t>(length) != strlen(row.keyword)) continue;
    bool same = true;
    for (int32_t i = 0; i < length && same; i++) {
      // Folds only the ASCII capitals, 'B' (66) to 'b' (98), so the keywords in the table must
      // stay lower case.
      const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
      same = c == row.keyword[i];
    }
    if (same) return row.code;
  }
  return -1;
}

ArenaHandle Dom_FindNthRow(DocTree* tree, ArenaHandle root, int32_t index, int32_t* count) {
  return FindNth(tree, root, index, count, false);
}

ArenaHandle Dom_FindNthCell(DocTree* tree, ArenaHandle root, int32_t index, int32_t* count) {
  return FindNth(tree, root, index, count, true);
}

// Shared by insertRow and insertCell: finds the element now at the index, creates a tr or td, and
// inserts it before that element, or at the end when there is none.
int32_t Dom_InsertRowOrCell(JsContext* context, JsObjectHandle receiver, JsValueStack* stack, int32_t cell) {
  JsRuntime* runtime = context->runtime;
  int32_t index = 0;
  if (!Dom_ArgToInt32(context, stack, 0, &index)) return 0;
  NodeRef owner;
  if (!AsNode(runtime, receiver, &owner)) {
    Js_ReturnNull(context);
    return 0;
  }
  int32_t count = 0;
  const ArenaHandle reference = cell ? Dom_FindNthCell(owner.tree, owner.node, index, &count)
                                     : Dom_FindNthRow(owner.tree, owner.node, index, &count);
  // With three rows, -1 and 3 both find no reference and append, while -2 and 4 are refused. The
  // check precedes the creation, so a bad index makes no element.
  if (index < -1 || index > count) {
    Dom_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
    return 0;
  }
  ArenaHandle made = 0;
  JsValue object;
  const int32_t created = Dom_CreateElement(context, owner.window, cell ? "td" : "tr", 2, &made, &object);
  if (created != 0 || !made) return 0;
  ArenaHandle parent = owner.node;
  // A table's rows may sit in sections, so the parent has to be found. With one row in a thead and
  // two in a tbody, index 1 goes before the tbody's first row, and -1 or 3 at the tbody's end. An
  // empty table takes the new element directly.
  if (owner.classId == HOST_CLASS_HTMLTableElement) {
    // Into the reference's section, else into the table's last child of whatever kind.
    if (reference) {
      parent = Tree_GetNode(owner.tree, reference)->parent;
    } else if (Tree_GetNode(owner.tree, owner.node)->firstChild) {
      parent = Tree_LastChild(owner.tree, owner.node);
    }
  }
  const InitiatorInfo initiator = ScriptInitiator(context);
  const int32_t status = Doc_InsertNodes(owner.record, parent, reference, made, made, &initiator);
  if (!Edited(context, owner.window, status, DOM_HIERARCHY_REQUEST_ERR)) return 0;
  // The object made along with the element is returned, so the script can fill the new row or cell
  // right away.
  Js_ReturnObject(context, static_cast<JsObjectHandle>(object.w2));
  return 0;
}
