// The core DOM method bodies over the document's edit operations.
#include "dom/dom_edit_methods.h"

#include <cstring>

#include "browser/frames.h"
#include "browser/services/script.h"
#include "dom/script_host.h"
#include "dom/dom_attributes.h"
#include "dom/dom_collections.h"
#include "dom/dom_events.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_listeners.h"
#include "dom/dom_nodes.h"
#include "dom/dom_properties.h"
#include "dom/host_classes.h"
#include "dom/html_properties.h"
#include "dom/xml_documents.h"
#include "dom/html_methods.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "markup/html/doc_edit.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_index.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "script/js_error.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "urlmime/url.h"

namespace {

// ---- Arguments ----

int32_t ArgCount(const JsValueStack* stack) { return stack->top - stack->base; }

// Copies argument i out of the stack. An index at or past the count gives undefined instead of
// reading beyond the arguments, so a caller needs no count check of its own.
JsValue ArgValue(const JsValueStack* stack, int32_t i) {
  JsValue v{};
  if (i < ArgCount(stack)) {
    Js_GetArg(stack, i, &v);
  } else {
    Js_SetTag(&v, JS_TAG_UNDEFINED);
  }
  return v;
}

// A string argument, pinned while the body runs: the edits allocate, and the string's block must not
// move under the bytes they read. isNull marks "string or null" arguments that were null.
struct TextArg {
  // Set only once the lock is held, so a non-null value means the destructor has one unlock to do.
  // Absent and null arguments leave it null and point bytes at a literal.
  JsString string = nullptr;
  const char* bytes = nullptr;
  // Counts bytes and is the only measure the users of this struct go by; nothing here relies on a
  // terminator.
  int32_t length = 0;
  bool isNull = false;
  TextArg() = default;
  // A copy would hold the same string and unlock it a second time when it went, so copying is
  // ruled out.
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;
  ~TextArg() {
    if (string) Mem_Unlock(string);
  }
  // Borrows the bytes, so the result may be used only while this TextArg lives. A null argument
  // gives an empty name here; a caller that must tell null from "" has to look at isNull as well.
  NameText Name() const { return NameText{bytes, length}; }
  // Exact, case-sensitive comparison. A null argument equals nothing, not even "", and the lengths
  // are compared first so that memcmp stays inside both texts.
  bool Equals(const char* text) const {
    const size_t n = strlen(text);
    return !isNull && static_cast<size_t>(length) == n && memcmp(bytes, text, n) == 0;
  }
};

// Converts argument i in place to a string (undefined past the count gives "undefined"); with
// nullable, null gives no string. false when the conversion must first run a script method or
// failed: the body returns at once and is entered again.
bool ArgText(JsContext* context, JsValueStack* stack, int32_t i, TextArg* out, bool nullable = false) {
  if (i >= ArgCount(stack)) {
    // Absent reads as undefined, which converts to its name.
    out->bytes = "undefined";
    // The length of the literal above. No string is attached, so nothing is locked and nothing is
    // unlocked later.
    out->length = 9;
    return true;
  }
  JsString s = nullptr;
  if (nullable) {
    if (!Host_ArgToStringOrNull(context, stack, i, &s)) return false;
    // The conversion succeeded without giving a string, which is how a null argument shows. Bytes
    // still point at an empty literal, so code that only reads bytes and length needs no special
    // case.
    if (!s) {
      out->isNull = true;
      out->bytes = "";
      return true;
    }
  } else {
    s = Js_ArgToString(context, stack, i);
    if (!s) return false;
  }
  // The lock comes before the character pointer is taken, because that pointer is good only while
  // the block stays in place. The destructor gives the lock back on whichever path the body leaves
  // by.
  Mem_Lock(s);
  out->string = s;
  out->bytes = reinterpret_cast<const char*>(Js_GetStringChars(s));
  out->length = Js_GetStringLength(s);
  return true;
}

// Object-or-null arguments.
enum ObjectArg { ARG_NULL, ARG_HOST, ARG_OTHER };
// Sorts an argument by the sign of the lookup: 0 is null, a positive result is a host object with
// its handle in out, a negative one is something else. The bodies mostly treat the last two
// differently, so the sign must not be reduced to a bool.
ObjectArg ArgObject(JsRuntime* runtime, const JsValueStack* stack, int32_t i, JsObjectHandle* out) {
  const int32_t r = Host_ArgToHostObject(runtime, stack, i, out);
  return r == 0 ? ARG_NULL : r > 0 ? ARG_HOST : ARG_OTHER;
}

// ---- Receivers ----

// A host object bound to a node of a window that has its document.
struct NodeRef : HostNodeRef {
  // The script object the node was reached through. It stays 0 when the reference was filled from
  // an attributes map, and the host property path passes it on to the setter.
  JsObjectHandle object = 0;
  NodeRef() : HostNodeRef{nullptr, nullptr, nullptr, 0, -1} {}
};

// Reads the window's host, so the reference must have been filled successfully before this is
// called. That is why the callers put it after AsNode in a && chain.
bool IsA(const NodeRef& r, HostClassId base) { return Host_IsInstanceOf(r.window->host, base, r.classId) != 0; }

// Fills the reference of a host object: 1 when it is bound to a node of a live document.
bool AsNode(JsRuntime* runtime, JsObjectHandle object, NodeRef* out) {
  *out = NodeRef{};
  // The reference was cleared before this lookup and object is set only after it succeeds, so a
  // failed call leaves object at 0.
  if (!Host_GetNodeOfClass(runtime, object, out)) return false;
  out->object = object;
  return true;
}

// The order of the tests matters: the class test needs the window that AsNode fills, and the
// payload lookup needs the tree and node. The payload test means that a true result stands for a
// node whose attributes can be looked up.
bool AsElement(JsRuntime* runtime, JsObjectHandle object, NodeRef* out) {
  return AsNode(runtime, object, out) && IsA(*out, HOST_CLASS_Element) && Doc_ElementPayload(out->tree, out->node);
}

// Describes the running script as the source of an edit. Each body builds its own on the stack and
// lends it to the edit operation by address, so it only has to last for that call.
InitiatorInfo ScriptInitiator(JsContext* context) {
  InitiatorInfo initiator{};
  initiator.cause = 1;
  Host_SetInitiatorContext(&initiator, context);
  return initiator;
}

// ---- Results ----

void ReturnNull(JsContext* context) { Js_ReturnNull(context); }

// The outcome of a document edit: true when done; otherwise the body returns with the yield asked
// for (-2), the exception raised (-8) or the context in the error state.
// node and second are where the tree changed (the parent, and where an inserted run came from).
bool Edited(JsContext* context, ScriptWindow* window, int32_t status, int32_t refusal, ArenaHandle node = 0,
            ArenaHandle second = 0) {
  // The notification goes out before the caller sets its result. For a moved node both places are
  // named: appending a child of A to B passes B as node and A as second. Zero stands for a place
  // the caller does not give.
  if (status == 0) {
    Host_NotifyTreeChanged(window, node, second);
    return true;
  }
  // Both codes mean the edit could not finish in this slice. The body then returns without a
  // result and is entered again from its start, so nothing before the edit may have an effect that
  // must not happen twice.
  if (status == -2 || status == -3) {
    Js_RequestYield(context);
  } else if (status == -8) {
    // The refusal code is used for this status alone. Each caller picks the exception that a
    // refused edit means for its own method.
    Dom_ThrowDomException(context, refusal);
  } else {
    Js_SetErrorState(context);
  }
  return false;
}

// Copies the bytes into a new script string as the result. When the string cannot be made the
// context goes into the error state, so the caller has nothing left to check.
void ReturnText(JsContext* context, const char* bytes, int32_t length) {
  if (!Js_ReturnNewString(context, bytes, length)) Js_SetErrorState(context);
}

// The value of a pool range as the call's result.
void ReturnPoolText(JsContext* context, DocTree* tree, uint32_t offset, uint32_t length) {
  // The string is allocated at its full length before the pool is locked. The characters then go
  // straight from the pool into it, and the lock covers nothing but the copy.
  JsString s = Js_NewString(nullptr, static_cast<int32_t>(length));
  if (!s) {
    Js_SetErrorState(context);
    return;
  }
  // ATTR_NO_VALUE is a marker and not a position, so it must never be added to the pool's address.
  // An empty value skips the lock as well and leaves the new string empty.
  if (length && offset != ATTR_NO_VALUE) {
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    memcpy(Js_GetStringChars(s), pool + offset, length);
    Mem_Unlock(tree->text.block);
  }
  Js_ReturnString(context, s);
}

// Picks the return call by tag, since the payload sits in different words: an object's handle in
// w2, a string's pointer in w1. Other tags are passed on as the whole value.
void ReturnValue(JsContext* context, const JsValue* v) {
  if (v->tag == JS_TAG_OBJECT) {
    Js_ReturnObject(context, static_cast<JsObjectHandle>(v->w2));
  } else if (v->tag == JS_TAG_STRING) {
    Js_ReturnString(context, reinterpret_cast<JsString>(v->w1));
  } else {
    Js_ReturnValue(context, v);
  }
}

// ---- The run an insertable argument stands for ----

// An insertable argument: a node object that is not an Attr. A document fragment stands for its
// children (none: an empty run), any other node for itself.
bool InsertableRun(JsRuntime* runtime, JsObjectHandle object, NodeRef* ref, ArenaHandle* first, ArenaHandle* last) {
  *ref = NodeRef{};
  // On success first may still be 0, for a fragment without children. Callers therefore test first
  // before they read that node's parent.
  if (!Host_GetInsertionRange(runtime, object, ref, first, last)) return false;
  ref->object = object;
  return true;
}

// The receiver of the insertion methods: a node that is not an Attr.
bool EditableParent(JsRuntime* runtime, JsObjectHandle receiver, NodeRef* out) {
  // Decides whether self can take children at all. It does not ask whether a given child may go
  // there; that is left to the edit operation, which answers with a status.
  return AsNode(runtime, receiver, out) && out->classId != HOST_CLASS_Attr;
}

// ---- Node ----

int32_t AppendChild(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle child = 0;
  // A null or foreign argument ends the call with undefined and raises nothing. Only a host object
  // that cannot be inserted gets an exception.
  if (ArgObject(runtime, stack, 0, &child) != ARG_HOST) {
    Js_ReturnUndefined(context);
    return 0;
  }
  NodeRef run, parent;
  ArenaHandle first = 0, last = 0;
  // The order of the three checks decides which exception script sees when several apply: an
  // unsuitable child first, then an unsuitable receiver, then two different documents.
  if (!InsertableRun(runtime, child, &run, &first, &last)) {
    Dom_ThrowDomException(context, DOM_HIERARCHY_REQUEST_ERR);
    return 0;
  }
  if (!EditableParent(runtime, self, &parent)) {
    Dom_ThrowDomException(context, DOM_NO_MODIFICATION_ALLOWED_ERR);
    return 0;
  }
  // Node handles count only within their own tree. The lookup of first in the parent's tree below
  // depends on this check having passed.
  if (run.record != parent.record) {
    Dom_ThrowDomException(context, DOM_WRONG_DOCUMENT_ERR);
    return 0;
  }
  const InitiatorInfo initiator = ScriptInitiator(context);
  // Must be read before the insertion, which gives the run its new parent. It lets the
  // notification also name the place the nodes left, and an empty run has no such place.
  const ArenaHandle from = first ? Tree_GetNode(parent.tree, first)->parent : 0;
  // A reference of 0 puts the run after the last child.
  const int32_t status = Doc_InsertNodes(parent.record, parent.node, 0, first, last, &initiator);
  if (!Edited(context, parent.window, status, DOM_HIERARCHY_REQUEST_ERR, parent.node, from)) return 0;
  // The argument itself is returned, so for a fragment script gets the fragment back and not the
  // nodes that moved out of it.
  Js_ReturnObject(context, child);
  return 0;
}

int32_t InsertBefore(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle child = 0, reference = 0;
  // The reference is sorted before the child, because null is a legal value for it and means "at
  // the end". Only an argument that is neither null nor a host object ends the call with
  // undefined.
  const ObjectArg second = ArgObject(runtime, stack, 1, &reference);
  if (ArgObject(runtime, stack, 0, &child) != ARG_HOST || second == ARG_OTHER) {
    Js_ReturnUndefined(context);
    return 0;
  }
  NodeRef parent, run, before;
  // Here the receiver is checked before the child, the other way round from AppendChild. With both
  // unsuitable, the exception is therefore the one about the receiver.
  if (!EditableParent(runtime, self, &parent)) {
    Dom_ThrowDomException(context, DOM_NO_MODIFICATION_ALLOWED_ERR);
    return 0;
  }
  ArenaHandle first = 0, last = 0;
  // A null reference passes without filling before, so each later use of before has to stay behind
  // a test of reference.
  const bool referenceOk =
      !reference || (AsNode(runtime, reference, &before) && before.classId != HOST_CLASS_Attr);
  if (!InsertableRun(runtime, child, &run, &first, &last) || !referenceOk) {
    Dom_ThrowDomException(context, DOM_HIERARCHY_REQUEST_ERR);
    return 0;
  }
  if (run.record != parent.record || (reference && before.record != parent.record)) {
    Dom_ThrowDomException(context, DOM_WRONG_DOCUMENT_ERR);
    return 0;
  }
  // Inserting a node before itself leaves it where it is.
  if (reference && first && first == last && first == before.node) {
    Js_ReturnObject(context, child);
    return 0;
  }
  // The reference must be a child of the receiver (a refusal, as the DOM's NOT_FOUND_ERR case is
  // reported by the document's structural check).
  if (reference && Tree_GetNode(parent.tree, before.node)->parent != parent.node) {
    Dom_ThrowDomException(context, DOM_HIERARCHY_REQUEST_ERR);
    return 0;
  }
  const InitiatorInfo initiator = ScriptInitiator(context);
  // Taken before the edit, as in AppendChild, since the old parent can no longer be read from the
  // node afterwards.
  const ArenaHandle from = first ? Tree_GetNode(parent.tree, first)->parent : 0;
  const int32_t status =
      Doc_InsertNodes(parent.record, parent.node, reference ? before.node : 0, first, last, &initiator);
  if (!Edited(context, parent.window, status, DOM_HIERARCHY_REQUEST_ERR, parent.node, from)) return 0;
  Js_ReturnObject(context, child);
  return 0;
}

int32_t ReplaceChild(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle child = 0, oldChild = 0;
  // Both arguments must be host objects; unlike insertBefore, a null second argument has no
  // meaning here and gives undefined.
  if (ArgObject(runtime, stack, 0, &child) != ARG_HOST || ArgObject(runtime, stack, 1, &oldChild) != ARG_HOST) {
    Js_ReturnUndefined(context);
    return 0;
  }
  NodeRef parent, run, old;
  if (!EditableParent(runtime, self, &parent)) {
    Dom_ThrowDomException(context, DOM_NO_MODIFICATION_ALLOWED_ERR);
    return 0;
  }
  ArenaHandle first = 0, last = 0;
  // Evaluated on its own line so that first and last are filled before the combined test,
  // whichever of its parts fails.
  const bool runOk = InsertableRun(runtime, child, &run, &first, &last);
  if (!runOk || !AsNode(runtime, oldChild, &old) || old.classId == HOST_CLASS_Attr) {
    Dom_ThrowDomException(context, DOM_HIERARCHY_REQUEST_ERR);
    return 0;
  }
  if (run.record != parent.record || old.record != parent.record) {
    Dom_ThrowDomException(context, DOM_WRONG_DOCUMENT_ERR);
    return 0;
  }
  // The node to be replaced must be a direct child of the receiver. A deeper descendant is refused
  // in the same way as a node from elsewhere in the document.
  if (Tree_GetNode(parent.tree, old.node)->parent != parent.node) {
    Dom_ThrowDomException(context, DOM_HIERARCHY_REQUEST_ERR);
    return 0;
  }
  // Replacing a node with itself would change nothing, so the call ends before the edit and no
  // change is reported. Without this the same node would be handed over both as the one to insert
  // and as the one to remove.
  if (first && first == last && first == old.node) {
    Js_ReturnObject(context, oldChild);
    return 0;
  }
  const InitiatorInfo initiator = ScriptInitiator(context);
  const ArenaHandle from = first ? Tree_GetNode(parent.tree, first)->parent : 0;
  // Insertion and removal go to the document as one operation with one status, so this body has no
  // half-finished state to undo when the answer is a yield or a refusal.
  const int32_t status = Doc_ReplaceNodes(parent.record, parent.node, first, last, old.node, &initiator);
  if (!Edited(context, parent.window, status, DOM_HIERARCHY_REQUEST_ERR, parent.node, from)) return 0;
  // The result is the node that was taken out, not the one put in.
  Js_ReturnObject(context, oldChild);
  return 0;
}

int32_t RemoveChild(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle child = 0;
  if (ArgObject(runtime, stack, 0, &child) != ARG_HOST) {
    Js_ReturnUndefined(context);
    return 0;
  }
  NodeRef node, parent;
  // The child is checked before the receiver, so a bad child wins when both are unsuitable.
  if (!AsNode(runtime, child, &node) || node.classId == HOST_CLASS_Attr) {
    Dom_ThrowDomException(context, DOM_HIERARCHY_REQUEST_ERR);
    return 0;
  }
  if (!EditableParent(runtime, self, &parent)) {
    Dom_ThrowDomException(context, DOM_NO_MODIFICATION_ALLOWED_ERR);
    return 0;
  }
  if (node.record != parent.record) {
    Dom_ThrowDomException(context, DOM_WRONG_DOCUMENT_ERR);
    return 0;
  }
  const InitiatorInfo initiator = ScriptInitiator(context);
  // The same node is given as both ends of the run, which removes exactly one. This body does not
  // compare the node's parent with the receiver; both go to the operation, and a -8 from it is
  // raised as a hierarchy error.
  const int32_t status = Doc_RemoveNodes(parent.record, parent.node, node.node, node.node, &initiator);
  if (!Edited(context, parent.window, status, DOM_HIERARCHY_REQUEST_ERR, parent.node)) return 0;
  Js_ReturnObject(context, child);
  return 0;
}

int32_t CloneNode(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  NodeRef r;
  // A receiver that is no node, or is an Attr, gives null and raises nothing.
  if (!AsNode(context->runtime, self, &r) || r.classId == HOST_CLASS_Attr) {
    ReturnNull(context);
    return 0;
  }
  const int32_t deep = Js_ArgToBoolean(stack, 0);
  JsValue copy{};
  const int32_t status = Dom_CloneNode(context, r.window, r.node, deep, &copy);
  // This status alone is turned into null. Any other nonzero status returns with no result set
  // here, and only 0 means that copy holds the new node.
  if (status == -10) {
    ReturnNull(context);
    return 0;
  }
  if (status != 0) return 0;
  ReturnValue(context, &copy);
  return 0;
}

int32_t HasChildNodes(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  NodeRef r;
  // Asks for the first child up to the parser's mark, so children the parser has not handed out
  // yet do not count. Attr nodes and unsuitable receivers answer false.
  const bool has = AsNode(context->runtime, self, &r) && r.classId != HOST_CLASS_Attr &&
                   Doc_FirstChildBeforeMark(r.tree, r.node) != 0;
  Js_ReturnBoolean(context, has ? 1 : 0);
  return 0;
}

int32_t HasAttributes(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  NodeRef r;
  // A receiver that is no element answers false and raises no exception, unlike hasAttribute.
  const bool has = AsElement(context->runtime, self, &r) && Doc_CountAttrs(r.tree, r.node) > 0;
  Js_ReturnBoolean(context, has ? 1 : 0);
  return 0;
}

// Merges adjacent text nodes a step at a time, yielding when the slice is nearly spent; the next
// entry goes on where this one stopped (the tree itself says what is left).
int32_t Normalize(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  NodeRef r;
  if (!AsNode(context->runtime, self, &r)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  const InitiatorInfo initiator = ScriptInitiator(context);
  for (;;) {
    // One call does one step. Here 0 means nothing is left to merge and -2 means that a step was
    // done and the loop should go on, which differs from the meaning -2 has in Edited.
    const int32_t status = Doc_NormalizeText(r.record, r.node, &initiator);
    if (status == 0) break;
    if (status == -3) {
      Js_RequestYield(context);
      return 0;
    }
    if (status != -2) {
      Js_SetErrorState(context);
      return 0;
    }
    // Reported after each step and not only at the end, because the body may leave just below, and
    // script that runs before the next entry must not see collections from before the merge.
    Dom_TreeChanged(r.window);
    // The signed difference is the time left in the slice. With a deadline of 1000, tick 999
    // leaves 1 and the loop goes on, while tick 1000 leaves 0 and yields. Ticks past the deadline
    // give a negative number and yield too.
    if (static_cast<int32_t>(context->deadline - Js_GetTicks()) < 1) {
      Js_RequestYield(context);
      return 0;
    }
  }
  Dom_TreeChanged(r.window);
  Js_ReturnUndefined(context);
  return 0;
}

// hasFeature and isSupported.
int32_t FeatureBody(JsContext* context, JsValueStack* stack) {
  // With fewer than two arguments the answer is false, before anything is converted.
  if (ArgCount(stack) < 2) {
    Js_ReturnBoolean(context, 0);
    return 0;
  }
  TextArg feature, version;
  // The version may be null, which is passed on as a null pointer and asks for the feature in
  // whatever version. The feature name has no such form: null is converted to text like other
  // values.
  if (!ArgText(context, stack, 0, &feature) || !ArgText(context, stack, 1, &version, true)) return 0;
  Js_ReturnBoolean(context,
                   Dom_HasFeature(feature.bytes, feature.length, version.isNull ? nullptr : version.bytes, version.length));
  return 0;
}
int32_t IsSupported(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  return FeatureBody(context, stack);
}
int32_t HasFeature(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  return FeatureBody(context, stack);
}

// ---- Element ----

// The attribute of that name (ASCII case ignored): 1 with its value range, 0 absent.
bool FindAttr(const NodeRef& r, const TextArg& name, uint32_t* offset, uint32_t* length) {
  const DocElementPayload* payload = Doc_ElementPayload(r.tree, r.node);
  // An element without a first chunk has no attributes stored, so the search is skipped.
  if (!payload || !payload->firstChunk) return false;
  ArenaHandle chunk = 0;
  // A negative result means absent. The call also reports the chunk it found the attribute in,
  // which is of no use here and is dropped.
  return Doc_FindAttrByName(r.tree, payload->firstChunk, name.bytes, name.length, offset, length, &chunk) >= 0;
}

bool FindAttrNs(const NodeRef& r, const TextArg& ns, const TextArg& local, uint32_t* offset, uint32_t* length) {
  if (ns.isNull || ns.length == 0) {
    // No namespace: an attribute without one, by its name.
    return FindAttr(r, local, offset, length);
  }
  // The names are lent by address and stay valid because the caller still holds both TextArgs.
  const NameText nsName = ns.Name(), localName = local.Name();
  return Doc_HasNsAttr(r.tree, r.node, &nsName, &localName, offset, length) != 0;
}

int32_t GetAttribute(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  if (ArgCount(stack) < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  TextArg name;
  if (!ArgText(context, stack, 0, &name)) return 0;
  NodeRef r;
  uint32_t offset = 0, length = 0;
  // A receiver that is no element and an element without the attribute both give null, so script
  // cannot tell them apart by the result.
  if (!AsElement(context->runtime, self, &r) || !FindAttr(r, name, &offset, &length)) {
    ReturnNull(context);
    return 0;
  }
  ReturnPoolText(context, r.tree, offset, length);
  return 0;
}

int32_t GetAttributeNS(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  TextArg ns, local;
  if (!ArgText(context, stack, 0, &ns, true) || !ArgText(context, stack, 1, &local)) return 0;
  NodeRef r;
  if (!AsElement(context->runtime, self, &r)) {
    // A receiver that is no host object gives null, while a host object that is no element gives
    // the empty string. Both checks come after the arguments were converted, so a conversion may
    // run script first.
    if (!Host_IsHostObject(context->runtime, self)) {
      ReturnNull(context);
    } else {
      ReturnText(context, "", 0);
    }
    return 0;
  }
  uint32_t offset = 0, length = 0;
  // A missing attribute gives the empty string here, where getAttribute gives null.
  if (!FindAttrNs(r, ns, local, &offset, &length)) {
    ReturnText(context, "", 0);
    return 0;
  }
  ReturnPoolText(context, r.tree, offset, length);
  return 0;
}

int32_t HasAttribute(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  TextArg name;
  // There is no count check, so a call without arguments looks for an attribute named "undefined".
  if (!ArgText(context, stack, 0, &name)) return 0;
  NodeRef r;
  // An unsuitable receiver raises a TypeError, since false would read as an answer about a real
  // element.
  if (!AsElement(context->runtime, self, &r)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  uint32_t offset = 0, length = 0;
  Js_ReturnBoolean(context, FindAttr(r, name, &offset, &length) ? 1 : 0);
  return 0;
}

int32_t HasAttributeNS(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  TextArg ns, local;
  if (!ArgText(context, stack, 0, &ns, true) || !ArgText(context, stack, 1, &local)) return 0;
  NodeRef r;
  if (!AsElement(context->runtime, self, &r)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  uint32_t offset = 0, length = 0;
  Js_ReturnBoolean(context, FindAttrNs(r, ns, local, &offset, &length) ? 1 : 0);
  return 0;
}

// A document that takes no attribute changes (no presentation answers): a host property of the
// name takes the value, a read-only one refuses it. 1 stored or nothing to store, 0 when the body
// must return (an exception raised or the error state set).
int32_t SetAsHostProperty(JsContext* context, const NodeRef& r, const TextArg& name, const TextArg& value) {
  // Looks the attribute name up among the host properties of the element's own class, so the same
  // name may be settable on one element and unknown on another.
  const HostPropertyEntry* entry = Host_FindProperty(r.window->host, r.classId, name.bytes, name.length);
  if (!entry || !entry->handler) return 1;  // attribute maps of such documents come with their Attr nodes
  if (entry->flags & HOST_PROPERTY_READ_ONLY) {
    Dom_ThrowDomException(context, DOM_NO_MODIFICATION_ALLOWED_ERR);
    return 0;
  }
  // The setter takes a script value and not bytes and a length, so the text is wrapped in a new
  // string first.
  JsString copy = Js_NewString(value.bytes, value.length);
  if (!copy) {
    Js_SetErrorState(context);
    return 0;
  }
  // The creator's reference is kept across the call: a setter that takes the value's text and lets
  // its own reference go must not free the string under us. It goes when the call is over.
  JsValue v{};
  Js_SetTag(&v, JS_TAG_STRING);
  v.w1 = reinterpret_cast<intptr_t>(copy);
  entry->handler(context, r.window, r.object, r.classId, entry, &v, 0);
  Js_AddStringRef(copy, -1);
  // The handler's outcome is read from the context's flags. If it stopped the context, 0 keeps the
  // caller from putting an undefined result over that outcome.
  return (context->flags & JS_CTX_STOP_MASK) ? 0 : 1;
}

// The end of an attribute write: true when the call may return undefined.
bool AttributeWritten(JsContext* context, const NodeRef& r, int32_t status, const TextArg& name,
                      const TextArg& value) {
  switch (status) {
    case 0:
      // Reported on the element itself, with no second place, because an attribute write moves no
      // nodes. The link update comes after it and gets the name, so that it can tell which
      // attribute was written.
      Host_NotifyTreeChanged(r.window, r.node, 0);
      Dom_SyncLinkItem(r.window, r.node, name.bytes, name.length);
      return true;
    // Counts as finished: the call returns undefined, but no change is reported.
    case -1:
      return true;
    // The document takes no attributes, so the write is tried as a host property instead, and that
    // helper decides whether the call may still return undefined.
    case -10:
      return SetAsHostProperty(context, r, name, value) != 0;
    case -2:
    case -3:
      Js_RequestYield(context);
      return false;
    case -8:
      // The presentation refuses the change: running the whole method again would meet the same
      // refusal at once, so it is reported instead.
      Dom_ThrowDomException(context, DOM_NO_MODIFICATION_ALLOWED_ERR);
      return false;
    default:
      Js_SetErrorState(context);
      return false;
  }
}

int32_t SetAttribute(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  // Both arguments are required; with fewer the call does nothing and returns undefined.
  if (ArgCount(stack) < 2) {
    Js_ReturnUndefined(context);
    return 0;
  }
  TextArg name, value;
  if (!ArgText(context, stack, 0, &name) || !ArgText(context, stack, 1, &value)) return 0;
  NodeRef r;
  if (!AsElement(context->runtime, self, &r)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // An element whose attributes map script holds writes through the map, whose Attr of the name
  // then reads the new value.
  const NameText attr = name.Name();
  // A handle of 0 means that script holds no map for this element, and the write then goes
  // directly to the element. Both ways answer with the same status codes, which AttributeWritten
  // sorts out.
  const JsObjectHandle map = Host_GetLinkedObject(context->runtime, self);
  const int32_t status = map ? Dom_AttrMapSetByName(context, map, &attr, value.bytes, value.length)
                             : Dom_SetAttributeText(context, r.window, r.node, &attr, value.bytes, value.length);
  // On false the yield, exception or error state is already set in the context, and a result set
  // here would get in its way.
  if (AttributeWritten(context, r, status, name, value)) Js_ReturnUndefined(context);
  return 0;
}

int32_t SetAttributeNS(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  TextArg ns, qualified, value;
  if (!ArgText(context, stack, 0, &ns, true) || !ArgText(context, stack, 1, &qualified) ||
      !ArgText(context, stack, 2, &value))
    return 0;
  const NameText nsName = ns.Name(), qName = qualified.Name();
  NameText prefix{}, local{};
  // The name is checked before the receiver, so a malformed name raises an exception even on an
  // object that is no element. On success it is split: "a:b" gives the prefix "a" and the local
  // name "b".
  if (!Dom_CheckQualifiedName(ns.isNull ? nullptr : &nsName, &qName, &prefix, &local)) {
    Dom_ThrowDomException(context, DOM_NAMESPACE_ERR);
    return 0;
  }
  NodeRef r;
  if (!AsElement(context->runtime, self, &r)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // Null and "" both mean no namespace for the write, while the name check above is still told
  // which of the two it was.
  const bool withNs = !ns.isNull && ns.length > 0;
  const JsObjectHandle map = Host_GetLinkedObject(context->runtime, self);
  const int32_t status =
      map ? Dom_AttrMapSetNS(context, map, withNs ? &nsName : nullptr, &prefix, &local, value.bytes, value.length)
          : Dom_SetAttributeNSText(context, r.window, r.node, withNs ? &nsName : nullptr, &prefix, &local, value.bytes,
                                   value.length);
  // The follow-up work gets the name as script wrote it, prefix included.
  if (AttributeWritten(context, r, status, qualified, value)) Js_ReturnUndefined(context);
  return 0;
}

// DOMImplementation.createDocument(namespace, qualifiedName, doctype): a new XML document outside
// frames with a root element of that name (none for an empty name); the doctype is not kept.
int32_t CreateDocument(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  TextArg ns, qualified;
  if (!ArgText(context, stack, 0, &ns, true) || !ArgText(context, stack, 1, &qualified)) return 0;
  const NameText nsName = ns.Name(), qName = qualified.Name();
  NameText prefix{}, local{};
  // An empty qualified name is allowed here and skips the check. Prefix and local then stay empty,
  // which asks for a document without a root element.
  if (qualified.length > 0 && !Dom_CheckQualifiedName(ns.isNull ? nullptr : &nsName, &qName, &prefix, &local)) {
    Dom_ThrowDomException(context, DOM_NAMESPACE_ERR);
    return 0;
  }
  ScriptWindow* window = Host_GetObjectWindow(context->runtime, self);
  // A window that has an owner is replaced by that owner, so the new document belongs to the
  // owning window and not to the dependent one.
  if (window && window->owner) window = window->owner;
  if (!window || !window->host) {
    Js_ReturnUndefined(context);
    return 0;
  }
  const bool withNs = !ns.isNull && ns.length > 0;
  // A window without a frame of its own borrows the frame of the calling script.
  FrameRecord* frame = window->frame ? window->frame : Js_GetContextFrame(context);
  ArenaHandle record = 0, root = 0;
  // The prefix is passed only together with a namespace, since a prefix alone would refer to
  // nothing.
  const int32_t made = Xhr_CreateXmlDocument(window->host, frame, window, withNs ? &nsName : nullptr,
                                             withNs && prefix.length > 0 ? &prefix : nullptr, &local, &record, &root);
  // This status puts the context into the error state; the other failures are reported to script
  // as an unacceptable name.
  if (made == -6) {
    Js_SetErrorState(context);
    return 0;
  }
  if (made != 0) {
    Dom_ThrowDomException(context, DOM_INVALID_CHARACTER_ERR);
    return 0;
  }
  JsValue out{};
  const int32_t got = Xhr_DocumentObject(context, window->host, record, &out);
  // The document's object holds the document from now on.
  Xhr_ReleaseDocRecord(window->host, record);
  // Tested only after the release above, so the creator's hold on the record is dropped on the
  // failing path too.
  if (got < 0) {
    Js_SetErrorState(context);
    return 0;
  }
  ReturnValue(context, &out);
  return 0;
}

// Shared by removeAttribute and removeAttributeNS. withNs decides whether the name is argument 0
// or argument 1 after a namespace.
int32_t RemoveAttributeBody(JsContext* context, JsObjectHandle self, JsValueStack* stack, bool withNs) {
  if (ArgCount(stack) < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  TextArg ns, name;
  if (withNs ? !ArgText(context, stack, 0, &ns, true) || !ArgText(context, stack, 1, &name)
             : !ArgText(context, stack, 0, &name))
    return 0;
  NodeRef r;
  if (!AsElement(context->runtime, self, &r)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  const NameText nsName = ns.Name(), attr = name.Name();
  // False for the plain method and also for a null or empty namespace, so all three remove by name
  // alone.
  const bool namespaced = withNs && !ns.isNull && ns.length > 0;
  const int32_t status = Dom_RemoveAttrText(context, r.window, r.node, namespaced ? &nsName : nullptr, &attr);
  // Only a real removal is reported as a change. The statuses -1 and -10 fall through to the
  // undefined result without a report, so removing an attribute that cannot be removed this way is
  // no error to script.
  if (status == 0) {
    Dom_TreeChanged(r.window);
  } else if (status == -2 || status == -3) {
    Js_RequestYield(context);
    return 0;
  } else if (status == -8) {
    Dom_ThrowDomException(context, DOM_NO_MODIFICATION_ALLOWED_ERR);
    return 0;
  } else if (status != -10 && status != -1) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnUndefined(context);
  return 0;
}
int32_t RemoveAttribute(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return RemoveAttributeBody(context, self, stack, false);
}
int32_t RemoveAttributeNS(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return RemoveAttributeBody(context, self, stack, true);
}

int32_t Contains(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle other = 0;
  if (ArgObject(runtime, stack, 0, &other) != ARG_HOST) {
    Js_ReturnBoolean(context, 0);
    return 0;
  }
  ScriptWindow* window = Host_GetObjectWindow(runtime, other);
  // The argument must be an element by class before its node is looked at; a text node or a
  // document raises a TypeError.
  if (!window || !Host_IsInstanceOf(window->host, HOST_CLASS_Element, Host_GetClassId(runtime, other))) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  NodeRef a, b;
  if (!AsNode(runtime, self, &a) || !AsNode(runtime, other, &b)) {
    Dom_ThrowDomException(context, DOM_NOT_FOUND_ERR);
    return 0;
  }
  bool inside = false;
  if (a.record == b.record) {
    // Climbs from the argument's node towards the root until it meets the receiver. It starts at
    // the node itself, so a node contains itself. Nodes of different documents skip the walk,
    // because handles from two trees must not be compared.
    for (ArenaHandle n = b.node; n && !inside; n = Tree_GetNode(b.tree, n)->parent) inside = n == a.node;
  }
  Js_ReturnBoolean(context, inside ? 1 : 0);
  return 0;
}

// The element id a tag name selects: -1 every element ("*"), else the vocabulary's id; a name the
// vocabulary does not know selects nothing.
constexpr int32_t NO_SUCH_ELEMENT = 0x7fff;
// Turns "*" into -1 and a known tag into its id. A name with no record also gives id -1 at first,
// and has to be changed to NO_SUCH_ELEMENT, or an unknown tag would select every element.
int32_t TagElementId(const TextArg& name) {
  if (name.length == 1 && name.bytes[0] == '*') return -1;
  const ElementTypeRecord* type = Doc_FindElementRecord(name.bytes, name.length);
  const int32_t id = type ? Doc_ElementId(type) : -1;
  return id >= 0 ? id : NO_SUCH_ELEMENT;
}

int32_t GetElementsByTagName(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  if (ArgCount(stack) < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  TextArg name;
  if (!ArgText(context, stack, 0, &name)) return 0;
  NodeRef r;
  if (!AsNode(context->runtime, self, &r)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // The receiver decides the class of the list: HTML documents and HTML elements give an
  // HTMLCollection, other nodes a NodeList.
  const bool html = r.classId == HOST_CLASS_HTMLDocument || IsA(r, HOST_CLASS_HTMLElement);
  JsValue out{};
  // The "*" form is kept out of this branch, since it names no element and the id path below
  // already has a value for it.
  if ((r.window->flags & SCRIPT_WINDOW_XML_DOCUMENT) && !(name.length == 1 && name.bytes[0] == '*')) {
    // An XML document's elements are found by their names as written, not by the HTML vocabulary.
    Atom wanted = Atom_Intern(name.bytes, name.length, 0);
    const JsObjectHandle list =
        wanted ? Host_GetNameCollection(context, r.window, r.node, "getElementsByTagName", wanted, HOST_CLASS_NodeList, &out)
               : 0;
    // Drops this call's own reference to the name, whether or not a list was made.
    if (wanted) Atom_Release(wanted);
    // Only a failed intern sets the error state here. When the list itself could not be had, the
    // body just returns without a result.
    if (!list) {
      if (!wanted) Js_SetErrorState(context);
      return 0;
    }
    ReturnValue(context, &out);
    return 0;
  }
  if (!Host_GetRowCollection(context, r.window, r.node, "getElementsByTagName", TagElementId(name),
                             html ? HOST_CLASS_HTMLCollection : HOST_CLASS_NodeList, &out))
    return 0;
  ReturnValue(context, &out);
  return 0;
}

// The elements below the receiver by namespace and local name ("*" for any of either; null and
// "" for no namespace). The builder's HTML elements have no namespace record: they are found both
// as elements of the XHTML namespace and of none.
int32_t GetElementsByTagNameNS(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  TextArg ns, local;
  if (!ArgText(context, stack, 0, &ns, true) || !ArgText(context, stack, 1, &local)) return 0;
  NodeRef r;
  if (!AsNode(context->runtime, self, &r)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  const bool htmlClass = r.classId == HOST_CLASS_HTMLDocument || IsA(r, HOST_CLASS_HTMLElement);
  // The texts are interned before anything else allocates: their bytes may move.
  Atom namespaceName = ns.Equals("*") ? nullptr : Atom_Intern(ns.bytes, ns.length, 0);
  Atom localName = local.Equals("*") ? nullptr : Atom_Intern(local.bytes, local.length, 0);
  // Null atoms have two causes, a "*" and a failed intern, and this tells them apart. For ("*",
  // "p") the namespace atom is null on purpose and made is true; if "p" could not be interned,
  // made is false and the call ends in the error state.
  const bool made = (ns.Equals("*") || namespaceName) && (local.Equals("*") || localName);
  JsValue out{};
  const JsObjectHandle list =
      made ? Host_GetNameNsCollection(context, r.window, r.node, namespaceName, localName,
                                     htmlClass ? HOST_CLASS_HTMLCollection : HOST_CLASS_NodeList, &out)
           : 0;
  if (namespaceName) Atom_Release(namespaceName);
  if (localName) Atom_Release(localName);
  if (!list) {
    if (!made) Js_SetErrorState(context);
    return 0;
  }
  ReturnValue(context, &out);
  return 0;
}

// ---- Character data ----

bool AsCharacterData(JsRuntime* runtime, JsObjectHandle object, NodeRef* out) {
  // Accepts any node whose class derives from CharacterData, so the callers do not name the single
  // text and comment classes.
  return AsNode(runtime, object, out) && IsA(*out, HOST_CLASS_CharacterData);
}

// The end of a text edit.
void TextEdited(JsContext* context, const NodeRef& r, int32_t status) {
  // Sets the outcome of the call in every case, so a caller returns straight after it. A refusal
  // is reported as an index error, because the offset is what these edits can be refused for.
  if (status == 0) {
    Host_NotifyTreeChanged(r.window, r.node, 0);
    Js_ReturnUndefined(context);
  } else if (status == -8) {
    Dom_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
  } else if (status == -2 || status == -3) {
    Js_RequestYield(context);
  } else {
    Js_SetErrorState(context);
  }
}

int32_t AppendData(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  TextArg text;
  // The text stays pinned until the body returns and so through the edit below, which reads its
  // bytes while it may allocate.
  if (!ArgText(context, stack, 0, &text)) return 0;
  NodeRef r;
  if (!AsCharacterData(context->runtime, self, &r)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  const InitiatorInfo initiator = ScriptInitiator(context);
  TextEdited(context, r, Dom_AppendData(r.record, r.node, text.bytes, text.length, &initiator));
  return 0;
}

// insertData (offset, text), deleteData (offset, count) and replaceData (offset, count, text).
int32_t EditBody(JsContext* context, JsObjectHandle self, JsValueStack* stack, bool hasCount, bool hasText) {
  int32_t offset = 0, count = 0;
  if (!Dom_ArgToInt32(context, stack, 0, &offset)) return 0;
  if (hasCount && !Dom_ArgToInt32(context, stack, 1, &count)) return 0;
  TextArg text;
  // The text follows the count where there is one: argument 2 for replaceData, argument 1 for
  // insertData.
  if (hasText && !ArgText(context, stack, hasCount ? 2 : 1, &text)) return 0;
  NodeRef r;
  if (!AsCharacterData(context->runtime, self, &r)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  const InitiatorInfo initiator = ScriptInitiator(context);
  TextEdited(context, r, Dom_EditData(r.record, r.node, offset, count, text.bytes, text.length, &initiator));
  return 0;
}
int32_t InsertData(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return EditBody(context, self, stack, false, true);
}
int32_t DeleteData(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return EditBody(context, self, stack, true, false);
}
int32_t ReplaceData(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return EditBody(context, self, stack, true, true);
}

int32_t SubstringData(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  // Both numbers are required; with fewer arguments the result is undefined and the receiver is
  // not looked at.
  if (ArgCount(stack) < 2) {
    Js_ReturnUndefined(context);
    return 0;
  }
  int32_t offset = 0, count = 0;
  if (!Dom_ArgToInt32(context, stack, 0, &offset) || !Dom_ArgToInt32(context, stack, 1, &count)) return 0;
  NodeRef r;
  if (!AsCharacterData(context->runtime, self, &r)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  JsString s = nullptr;
  // On success s is a finished string and becomes the result as it is. Nothing in the tree
  // changes, so there is no report and no yield case.
  const int32_t status = Dom_SubstringData(r.record, r.node, offset, count, &s);
  if (status == 0) {
    Js_ReturnString(context, s);
  } else if (status == -8) {
    Dom_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
  } else {
    Js_SetErrorState(context);
  }
  return 0;
}

int32_t SplitText(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  if (ArgCount(stack) < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  int32_t offset = 0;
  if (!Dom_ArgToInt32(context, stack, 0, &offset)) return 0;
  NodeRef r;
  if (!AsNode(context->runtime, self, &r)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // A negative offset is refused before the split is tried.
  if (offset < 0) {
    Dom_ThrowDomException(context, DOM_INDEX_SIZE_ERR);
    return 0;
  }
  JsValue tail{};
  // A nonzero status returns at once with no result set here; the change is reported only after a
  // split that took place.
  if (Dom_SplitText(context, self, offset, &tail) != 0) return 0;
  Dom_TreeChanged(r.window);
  ReturnValue(context, &tail);
  return 0;
}

// ---- Document ----

// The receiver's window with its document: a document object's, else none (TypeError raised).
ScriptWindow* DocumentWindow(JsContext* context, JsObjectHandle self) {
  // Raises the TypeError itself, so a caller that gets null only has to return.
  NodeRef r;
  if (AsNode(context->runtime, self, &r) && IsA(r, HOST_CLASS_Document)) return r.window;
  Js_ThrowError(context, JS_ERROR_TYPE);
  return nullptr;
}

int32_t CreateElement(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  TextArg name;
  // The name may be null, which reaches the creation as empty text of length 0.
  if (!ArgText(context, stack, 0, &name, true)) return 0;
  ScriptWindow* window = DocumentWindow(context, self);
  if (!window) return 0;
  JsValue out{};
  const int32_t status = Dom_CreateElement(context, window, name.bytes, name.length, nullptr, &out);
  // Only status 0 leaves an object in out. Otherwise the body returns without setting a result.
  if (status == 0) ReturnValue(context, &out);
  return 0;
}

int32_t CreateElementNS(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  TextArg ns, qualified;
  if (!ArgText(context, stack, 0, &ns, true) || !ArgText(context, stack, 1, &qualified, true)) return 0;
  const NameText nsName = ns.Name(), qName = qualified.Name();
  NameText prefix{}, local{};
  if (!Dom_CheckQualifiedName(ns.isNull ? nullptr : &nsName, &qName, &prefix, &local)) {
    // An empty or null qualified name is reported as an invalid character, other malformed names
    // as a namespace error.
    Dom_ThrowDomException(context, qName.length == 0 ? DOM_INVALID_CHARACTER_ERR : DOM_NAMESPACE_ERR);
    return 0;
  }
  ScriptWindow* window = DocumentWindow(context, self);
  if (!window) return 0;
  JsValue out{};
  const bool withNs = !ns.isNull && ns.length > 0;
  // Missing parts go as null pointers and not as empty names: the namespace when it is null or "",
  // the prefix when the name has none.
  const int32_t status = Dom_CreateElementNS(context, window, withNs ? &nsName : nullptr,
                                             prefix.length ? &prefix : nullptr, &local, nullptr, &out);
  if (status == 0) ReturnValue(context, &out);
  return 0;
}

int32_t CreateAttribute(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  TextArg name;
  if (!ArgText(context, stack, 0, &name)) return 0;
  ScriptWindow* window = DocumentWindow(context, self);
  if (!window) return 0;
  const NameText qualified = name.Name();
  JsValue out{};
  // The result is a yes or no here, nonzero for success, unlike the status of the element creation
  // above, where 0 is success.
  if (Dom_CreateAttribute(context, window, nullptr, &qualified, 0, &out)) ReturnValue(context, &out);
  return 0;
}

int32_t CreateAttributeNS(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  TextArg ns, name;
  if (!ArgText(context, stack, 0, &ns, true) || !ArgText(context, stack, 1, &name, true)) return 0;
  ScriptWindow* window = DocumentWindow(context, self);
  if (!window) return 0;
  const NameText nsName = ns.Name(), qualified = name.Name();
  JsValue out{};
  // The 1 marks the call as the namespace form. It is needed because a null namespace is passed as
  // a null pointer, just as the plain method passes it.
  if (Dom_CreateAttribute(context, window, ns.isNull ? nullptr : &nsName, &qualified, 1, &out))
    ReturnValue(context, &out);
  return 0;
}

// createTextNode, createComment and createCDATASection.
enum DataKind { DATA_TEXT, DATA_COMMENT, DATA_CDATA };
// The data is converted before the receiver is checked, so a conversion may run script even when
// the call then ends in a TypeError.
int32_t CreateDataBody(JsContext* context, JsObjectHandle self, JsValueStack* stack, DataKind kind) {
  TextArg data;
  if (!ArgText(context, stack, 0, &data)) return 0;
  ScriptWindow* window = DocumentWindow(context, self);
  if (!window) return 0;
  JsValue out{};
  const int32_t status =
      kind == DATA_TEXT      ? Dom_CreateTextNode(context, window, data.bytes, data.length, nullptr, &out)
      : kind == DATA_COMMENT ? Dom_CreateComment(context, window, data.bytes, data.length, &out)
                             : Dom_CreateCDATASection(context, window, data.bytes, data.length, &out);
  if (status == 0) ReturnValue(context, &out);
  return 0;
}
int32_t CreateTextNode(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return CreateDataBody(context, self, stack, DATA_TEXT);
}
int32_t CreateComment(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return CreateDataBody(context, self, stack, DATA_COMMENT);
}
int32_t CreateCDATASection(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return CreateDataBody(context, self, stack, DATA_CDATA);
}

int32_t CreateProcessingInstruction(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  TextArg target, data;
  if (!ArgText(context, stack, 0, &target) || !ArgText(context, stack, 1, &data)) return 0;
  ScriptWindow* window = DocumentWindow(context, self);
  if (!window) return 0;
  JsValue out{};
  if (Dom_CreateProcessingInstruction(context, window, target.bytes, target.length, data.bytes, data.length, &out) ==
      0)
    ReturnValue(context, &out);
  return 0;
}

int32_t CreateDocumentFragment(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  NodeRef r;
  // A receiver that is no document gives null, where the other creation methods raise a TypeError.
  if (!AsNode(context->runtime, self, &r) || !IsA(r, HOST_CLASS_Document)) {
    ReturnNull(context);
    return 0;
  }
  const ArenaHandle fragment = Doc_NewContainerNode(r.tree);
  // The new container is hung at the end of the tree's newNodes list before it gets a script
  // object. If that fails after the node was made, the node is removed again.
  if (!fragment || !Tree_InsertBefore(r.tree, r.tree->newNodes, 0, fragment)) {
    if (fragment) Doc_RemoveNode(r.tree, fragment);
    Js_SetErrorState(context);
    return 0;
  }
  JsValue out{};
  // Without a script object nothing could reach the fragment any more, so it is taken out of the
  // tree before the error is set.
  if (!Host_GetNodeObject(context, r.window, r.tree, fragment, HOST_CLASS_DocumentFragment, &out)) {
    Doc_RemoveNode(r.tree, fragment);
    Js_SetErrorState(context);
    return 0;
  }
  ReturnValue(context, &out);
  return 0;
}

int32_t CreateEvent(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  if (!Host_IsHostObject(context->runtime, self)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  TextArg name;
  if (!ArgText(context, stack, 0, &name)) return 0;
  const int32_t module = Dom_EventModuleOfName(name.bytes, name.length);
  // 0 means that the name belongs to no known event module, which is reported as not supported.
  if (module == 0) {
    Dom_ThrowDomException(context, DOM_NOT_SUPPORTED_ERR);
    return 0;
  }
  const JsObjectHandle event = Dom_NewEventObject(context, module, Host_GetObjectWindow(context->runtime, self));
  // Without an event object the body returns with no result set here.
  if (event) Js_ReturnObject(context, event);
  return 0;
}

int32_t GetElementById(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  if (ArgCount(stack) < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  TextArg id;
  if (!ArgText(context, stack, 0, &id)) return 0;
  NodeRef r;
  // Any node will do as the receiver, because only its window is used: the search covers the
  // window's whole document and not the part below the receiver.
  if (!AsNode(context->runtime, self, &r)) {
    ReturnNull(context);
    return 0;
  }
  JsValue out{};
  // A search without a match gives node 0, which goes through the same wrapping call. Only a
  // failure of the wrapping itself is an error.
  if (!Dom_WrapNode(context, r.window, Dom_GetElementById(r.window, id.bytes, id.length), &out)) {
    Js_SetErrorState(context);
    return 0;
  }
  ReturnValue(context, &out);
  return 0;
}

int32_t ImportNode(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  if (ArgCount(stack) < 2) {
    Js_ReturnUndefined(context);
    return 0;
  }
  JsObjectHandle source = 0;
  // Attr nodes are not imported: they give null, as does an argument that is no host object.
  if (ArgObject(runtime, stack, 0, &source) != ARG_HOST || Host_GetClassId(runtime, source) == HOST_CLASS_Attr) {
    ReturnNull(context);
    return 0;
  }
  const int32_t deep = Js_ArgToBoolean(stack, 1);
  NodeRef node, document;
  // The two nodes may belong to different documents, which is the point of the call. The tree and
  // node come from the source, the window that gets the copy from the receiver.
  if (!AsNode(runtime, source, &node) || !AsNode(runtime, self, &document) || !IsA(document, HOST_CLASS_Document)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  JsValue out{};
  if (Dom_ImportNode(context, document.window, node.tree, node.node, deep, &out) == 0) ReturnValue(context, &out);
  return 0;
}

int32_t HasFocus(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  ScriptWindow* window = Host_GetObjectWindow(context->runtime, self);
  FrameRecord* frame = window ? window->frame : nullptr;
  bool focused = false;
  if (frame && frame->window) {
    // Climbs from the frame that has the focus through its parents, so a document counts as
    // focused when the focus is in it or in a frame nested inside it. With the focus in an inner
    // frame, both the inner and the outer document answer true.
    for (FrameRecord* f = frame->window->focusFrame; f && !focused; f = f->parent) focused = f == frame;
  }
  Js_ReturnBoolean(context, focused ? 1 : 0);
  return 0;
}

// ---- Collections ----

bool IsHtmlCollection(HostClassId classId) {
  // These two classes can also be searched by id and name; the other collections go by index
  // alone.
  return classId == HOST_CLASS_HTMLCollection || classId == HOST_CLASS_HTMLOptionsCollection;
}

// Only -6 is taken as a failure of the lookup. Other values are ignored, which lets Item pass its
// index variable as the status.
void ReturnItem(JsContext* context, ScriptWindow* window, ArenaHandle node, int32_t status) {
  if (status == -6) {
    Js_SetErrorState(context);
    return;
  }
  JsValue out{};
  if (!Dom_WrapNode(context, window, node, &out)) {
    Js_SetErrorState(context);
    return;
  }
  ReturnValue(context, &out);
}

int32_t Item(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  if (ArgCount(stack) < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  ScriptWindow* window = nullptr;
  HostClassId classId = -1;
  Host_GetWindowAndClass(runtime, self, &window, &classId);
  DomCollection* collection = Dom_GetCollection(runtime, self);
  if (!collection || !window) {
    ReturnNull(context);
    return 0;
  }
  // The items of this map are attributes and not tree nodes, so they are fetched by the owner
  // element and index and never reach the node path below.
  if (classId == HOST_CLASS_NamedNodeMap) {
    int32_t index = 0;
    if (!Dom_ArgToInt32(context, stack, 0, &index)) return 0;
    JsValue out{};
    if (Dom_AttrMapItem(context, window, collection->owner, index, &out)) ReturnValue(context, &out);
    return 0;
  }
  if (IsHtmlCollection(classId)) {
    // The argument is reduced in place first, so the tag tested below is that of the converted
    // value. False means the body has to return, as with ArgText.
    if (!Js_ConvertOperand(context, stack, 0, 0)) return 0;
    const JsValue v = ArgValue(stack, 0);
    // Relies on the order of the tags: those up to JS_TAG_ZERO are the numbers. A number goes
    // straight to the index path, and anything else is first tried as a name.
    const bool number = v.tag <= JS_TAG_ZERO;
    if (!number) {
      TextArg name;
      if (!ArgText(context, stack, 0, &name)) return 0;
      int32_t status = 0;
      ArenaHandle node = Dom_CollItem(window, collection, DOM_ITEM_BY_ID, &status, name.bytes, name.length);
      // An id match wins over a name match. After -6 the second search is skipped, so that the
      // failure is not lost.
      if (!node && status != -6) node = Dom_CollItem(window, collection, DOM_ITEM_BY_NAME, &status, name.bytes, name.length);
      // With neither a match nor a failure the code goes on to the index path: item("2") with no
      // element of that id or name is read as index 2.
      if (node || status == -6) {
        ReturnItem(context, window, node, status);
        return 0;
      }
    }
  }
  int32_t index = 0;
  if (!Dom_ArgToInt32(context, stack, 0, &index)) return 0;
  // Negative positions give null. The check also keeps a requested index of -6 from being mistaken
  // for the failure status, since the same variable serves as both.
  if (index < 0) {
    ReturnNull(context);
    return 0;
  }
  // index goes in as the position and comes back as the status, which is why it is passed to
  // ReturnItem afterwards.
  const ArenaHandle node = Dom_CollItem(window, collection, DOM_ITEM_AT, &index, nullptr, 0);
  ReturnItem(context, window, node, index);
  return 0;
}

int32_t NamedItem(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  if (ArgCount(stack) < 1) {
    Js_ReturnUndefined(context);
    return 0;
  }
  TextArg name;
  if (!ArgText(context, stack, 0, &name)) return 0;
  DomCollection* collection = Dom_GetCollection(runtime, self);
  ScriptWindow* window = Host_GetObjectWindow(runtime, self);
  if (!collection || !window || !IsHtmlCollection(Host_GetClassId(runtime, self))) {
    ReturnNull(context);
    return 0;
  }
  int32_t status = 0;
  // The same search as in Item, id before name, but with no fall-back to an index: a name without
  // a match goes to ReturnItem as node 0.
  ArenaHandle node = Dom_CollItem(window, collection, DOM_ITEM_BY_ID, &status, name.bytes, name.length);
  if (!node && status != -6) node = Dom_CollItem(window, collection, DOM_ITEM_BY_NAME, &status, name.bytes, name.length);
  ReturnItem(context, window, node, status);
  return 0;
}

// ---- Attr nodes and attribute maps ----

// The element of an attributes map.
bool MapElement(JsRuntime* runtime, JsObjectHandle map, NodeRef* out) {
  *out = NodeRef{};
  // Gives the window and node only; the remaining fields are filled from the window. The class is
  // the general Element and not the exact one, and object stays 0, so this reference does not suit
  // code that needs either of them.
  if (!Dom_AttrMapElement(runtime, map, &out->window, &out->node)) return false;
  out->record = out->window->documentRecord;
  out->tree = out->window->document;
  out->classId = HOST_CLASS_Element;
  return true;
}

// The name arguments of the attribute-node and named-item methods: the name, or (withNs) the
// namespace (null allowed) and the local name. false as ArgText.
bool NameArgs(JsContext* context, JsValueStack* stack, bool withNs, TextArg* ns, TextArg* name) {
  // Without withNs the ns argument is not touched and stays empty. Conversion stops at the first
  // argument that cannot be finished, and the whole body is then entered again.
  return withNs ? ArgText(context, stack, 0, ns, true) && ArgText(context, stack, 1, name)
                : ArgText(context, stack, 0, name);
}

// getAttributeNode, getAttributeNodeNS, getNamedItem, getNamedItemNS on the element of r.
int32_t GetNodeBody(JsContext* context, const NodeRef& r, JsValueStack* stack, bool withNs) {
  TextArg ns, name;
  if (!NameArgs(context, stack, withNs, &ns, &name)) return 0;
  const NameText nsName = ns.Name(), local = name.Name();
  JsValue out{};
  // A null namespace argument arrives here as an empty name and so equals "". The null pointer is
  // kept for the plain form, which matches by name alone.
  if (Dom_GetAttributeNode(context, r.window, r.node, withNs ? &nsName : nullptr, &local, withNs ? 1 : 0, &out))
    ReturnValue(context, &out);
  return 0;
}

// setAttributeNode(NS) on the element of r, and setNamedItem(NS) on its attributes map (map set).
int32_t SetNodeBody(JsContext* context, const NodeRef& r, JsValueStack* stack, JsObjectHandle map = 0) {
  JsRuntime* runtime = context->runtime;
  JsObjectHandle attr = 0;
  if (ArgObject(runtime, stack, 0, &attr) != ARG_HOST) {
    ReturnNull(context);
    return 0;
  }
  // The class alone is not enough: there must also be an Attr record behind the object, because
  // the calls below work on it.
  if (Host_GetClassId(runtime, attr) != HOST_CLASS_Attr || !Dom_GetAttrNode(runtime, attr)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  JsValue out{};
  const int32_t status = map ? Dom_AttrMapSetNamedItem(context, map, attr, &out)
                             : Dom_SetAttributeNode(context, r.window, r.node, attr, &out);
  // Both 0 and 1 hand back the value in out, but only 0 is reported as a change of the tree.
  if (status == 0) Dom_TreeChanged(r.window);
  if (status == 0 || status == 1) {
    ReturnValue(context, &out);
  } else if (status > 0) {
    Dom_ThrowDomException(context, status);
  } else if (status == -10) {
    ReturnNull(context);  // the document keeps no attributes of script: nothing changed
  } else if (Edited(context, r.window, status, DOM_NO_MODIFICATION_ALLOWED_ERR)) {
    ReturnNull(context);
  }
  return 0;
}

// Answers the removal of the attribute an Attr of r's element stands for: the Attr, detached.
int32_t ReportRemoval(JsContext* context, const NodeRef& r, JsObjectHandle attr, int32_t status) {
  // This status is the exception's own code, which cannot be confused with the others, as they are
  // 0 or negative.
  if (status == DOM_NOT_FOUND_ERR) {
    Dom_ThrowDomException(context, DOM_NOT_FOUND_ERR);
  } else if (status == 0 || status == -1 || status == -10) {
    if (status == 0) Dom_TreeChanged(r.window);
    Js_ReturnObject(context, attr);
  } else {
    // The return value is not needed: 0 was handled above, so Edited has already set the outcome
    // of the call.
    Edited(context, r.window, status, DOM_NO_MODIFICATION_ALLOWED_ERR);
  }
  return 0;
}

// Removes the attribute an Attr of r's element stands for and returns the Attr, detached.
int32_t RemoveNodeOf(JsContext* context, const NodeRef& r, JsObjectHandle attr) {
  return ReportRemoval(context, r, attr, Dom_RemoveAttributeNode(context, r.window, r.node, attr));
}

int32_t GetAttributeNode(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  NodeRef r;
  if (!AsElement(context->runtime, self, &r)) {
    ReturnNull(context);
    return 0;
  }
  return GetNodeBody(context, r, stack, false);
}
int32_t GetAttributeNodeNS(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  NodeRef r;
  if (!AsElement(context->runtime, self, &r)) {
    ReturnNull(context);
    return 0;
  }
  return GetNodeBody(context, r, stack, true);
}

int32_t SetAttributeNode(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsObjectHandle attr = 0;
  // Checked before the receiver, so a null or foreign argument gives null even when the receiver
  // is no element.
  if (ArgObject(context->runtime, stack, 0, &attr) != ARG_HOST) {
    ReturnNull(context);
    return 0;
  }
  NodeRef r;
  if (!AsElement(context->runtime, self, &r)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  return SetNodeBody(context, r, stack);
}

int32_t RemoveAttributeNode(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  JsRuntime* runtime = context->runtime;
  NodeRef r;
  JsObjectHandle attr = 0;
  // All three conditions end in the same TypeError: an unsuitable receiver, an argument that is no
  // host object and a host object that is no Attr.
  if (!AsElement(runtime, self, &r) || ArgObject(runtime, stack, 0, &attr) != ARG_HOST ||
      Host_GetClassId(runtime, attr) != HOST_CLASS_Attr) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  return RemoveNodeOf(context, r, attr);
}

// getNamedItem and getNamedItemNS: null from an object that is no attributes map.
int32_t GetNamedItemBody(JsContext* context, JsObjectHandle self, JsValueStack* stack, bool withNs) {
  NodeRef r;
  if (!MapElement(context->runtime, self, &r)) {
    ReturnNull(context);
    return 0;
  }
  TextArg ns, name;
  if (!NameArgs(context, stack, withNs, &ns, &name)) return 0;
  const NameText nsName = ns.Name(), local = name.Name();
  JsValue out{};
  // The lookup goes through the map and not through the element; the element is only needed to
  // show that self is an attributes map. A nonzero status returns without a result.
  const int32_t status = withNs ? Dom_AttrMapGetNamedItemNS(context, self, &nsName, &local, &out)
                                : Dom_AttrMapGetNamedItem(context, self, &local, &out);
  if (status == 0) ReturnValue(context, &out);
  return 0;
}
int32_t GetNamedItem(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return GetNamedItemBody(context, self, stack, false);
}
int32_t GetNamedItemNS(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return GetNamedItemBody(context, self, stack, true);
}

int32_t SetNamedItem(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  NodeRef r;
  if (!MapElement(context->runtime, self, &r)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  // Passing self as the map makes the shared body write through it, and not directly to the
  // element as setAttributeNode does.
  return SetNodeBody(context, r, stack, self);
}

int32_t RemoveNamedItemBody(JsContext* context, JsObjectHandle self, JsValueStack* stack, bool withNs) {
  NodeRef r;
  if (!MapElement(context->runtime, self, &r)) {
    Js_ThrowError(context, JS_ERROR_TYPE);
    return 0;
  }
  TextArg ns, name;
  if (!NameArgs(context, stack, withNs, &ns, &name)) return 0;
  const NameText nsName = ns.Name(), local = name.Name();
  JsValue removed{};
  const int32_t status = withNs ? Dom_AttrMapRemoveNamedItemNS(context, self, &nsName, &local, &removed)
                                : Dom_AttrMapRemoveNamedItem(context, self, &local, &removed);
  // Nothing is set here for this status; the other ones go on to the shared report.
  if (status == -6) return 0;
  // When nothing was removed there is no object and the handle is 0. That does no harm for the
  // not-found status, which raises its exception without using the handle.
  return ReportRemoval(context, r, removed.tag == JS_TAG_OBJECT ? static_cast<JsObjectHandle>(removed.w2) : 0, status);
}
int32_t RemoveNamedItem(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return RemoveNamedItemBody(context, self, stack, false);
}
int32_t RemoveNamedItemNS(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack* stack) {
  return RemoveNamedItemBody(context, self, stack, true);
}

// ---- toString and valueOf ----

// The link address of an anchor or area: its href resolved against the document's base, empty
// without one. 1 with the result set, 0 when the body must return (error state).
int32_t LinkText(JsContext* context, const NodeRef& r) {
  uint32_t offset = 0, length = 0;
  TextArg name;
  // The literal is set by hand and string stays null, so this TextArg fits FindAttr and its
  // destructor has nothing to unlock.
  name.bytes = "href";
  name.length = 4;
  if (!FindAttr(r, name, &offset, &length)) {
    ReturnText(context, "", 0);
    return 1;
  }
  // The href is copied out of the pool, so the pool need not stay locked while the address is
  // resolved. The extra byte keeps the request above zero for an empty href.
  char* text = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(length) + 1));
  if (!text) {
    Js_SetErrorState(context);
    return 0;
  }
  if (length) {
    const char* pool = static_cast<const char*>(Mem_Lock(r.tree->text.block));
    memcpy(text, pool + offset, length);
    Mem_Unlock(r.tree->text.block);
  }
  // The document's own address serves as the base when no other base was set.
  const Atom base = r.record->baseUrl ? r.record->baseUrl : r.record->url;
  // The registry of schemes hangs on a handler: the one of the document's kind if there is one,
  // else the one of its session.
  const DocKindHandler* handler = r.record->kind && r.record->kind->handler ? r.record->kind->handler
                                                                            : r.record->session.handler;
  SchemeRegistry* schemes = handler ? handler->urlContext : nullptr;
  Atom resolved = nullptr;
  // Without a base or a registry the status is -1, which leads to the last branch below: the href
  // is then returned as it was written.
  const int32_t status = base && schemes
                             ? Url_ResolveAscii(base, text, static_cast<int32_t>(length), schemes, &resolved, nullptr)
                             : -1;
  if (status == 0 && resolved) {
    // The string is made before the atom's text is read: making it may move the atom's block.
    JsString s = Js_NewString(nullptr, Atom_Length(resolved));
    if (s) {
      memcpy(Js_GetStringChars(s), Atom_Text(resolved), static_cast<size_t>(Atom_Length(resolved)));
      Js_ReturnString(context, s);
    } else {
      Js_SetErrorState(context);
    }
    // The resolved address belongs to this call and is released whether or not the string could be
    // made.
    Atom_Release(resolved);
  } else if (status == -6) {
    Js_SetErrorState(context);
  } else {
    ReturnText(context, text, static_cast<int32_t>(length));
  }
  // Each path after the allocation comes through here, so the branches above must not return by
  // themselves.
  Mem_Free(text);
  return 1;
}

int32_t ToStringBody(JsContext* context, JsObjectHandle self, JsObjectHandle, JsValueStack*) {
  JsRuntime* runtime = context->runtime;
  if (!Host_IsHostObject(runtime, self)) {
    Js_ReturnUndefined(context);
    return 0;
  }
  const HostClassId classId = Host_GetClassId(runtime, self);
  NodeRef r;
  // Anchors and areas read as their link address. One that is not bound to an element of a live
  // document falls through to the general text of an object.
  if ((classId == HOST_CLASS_HTMLAnchorElement || classId == HOST_CLASS_HTMLAreaElement) &&
      AsElement(runtime, self, &r)) {
    LinkText(context, r);
    return 0;
  }
  JsString text = Js_ObjectToText(runtime, self);
  if (!text) {
    Js_SetErrorState(context);
    return 0;
  }
  Js_ReturnString(context, text);
  return 0;
}

// ---- The table by name ----

struct BodyRow {
  // Compared with its case, so the spelling has to be exactly the one script uses.
  const char* name;
  JsNativeImpl body;
};
// Some names share a body. The NS forms of setAttributeNode and setNamedItem need none of their
// own, because the Attr they are given already carries its name, and valueOf answers as toString
// does. A new method only needs a row here, as long as its name is not in the table yet: the
// search takes the first match.
const BodyRow BODIES[] = {
    {"appendChild", AppendChild},
    {"insertBefore", InsertBefore},
    {"replaceChild", ReplaceChild},
    {"removeChild", RemoveChild},
    {"cloneNode", CloneNode},
    {"hasChildNodes", HasChildNodes},
    {"hasAttributes", HasAttributes},
    {"normalize", Normalize},
    {"isSupported", IsSupported},
    {"addEventListener", Dom_AddEventListenerBody},
    {"removeEventListener", Dom_RemoveEventListenerBody},
    {"attachEvent", Dom_AttachEventBody},
    {"detachEvent", Dom_DetachEventBody},
    {"dispatchEvent", Dom_DispatchEventBody},
    {"getAttribute", GetAttribute},
    {"getAttributeNS", GetAttributeNS},
    {"hasAttribute", HasAttribute},
    {"hasAttributeNS", HasAttributeNS},
    {"setAttribute", SetAttribute},
    {"setAttributeNS", SetAttributeNS},
    {"removeAttribute", RemoveAttribute},
    {"removeAttributeNS", RemoveAttributeNS},
    {"getAttributeNode", GetAttributeNode},
    {"getAttributeNodeNS", GetAttributeNodeNS},
    {"setAttributeNode", SetAttributeNode},
    {"setAttributeNodeNS", SetAttributeNode},
    {"removeAttributeNode", RemoveAttributeNode},
    {"getNamedItem", GetNamedItem},
    {"getNamedItemNS", GetNamedItemNS},
    {"setNamedItem", SetNamedItem},
    {"setNamedItemNS", SetNamedItem},
    {"removeNamedItem", RemoveNamedItem},
    {"removeNamedItemNS", RemoveNamedItemNS},
    {"contains", Contains},
    {"getElementsByTagName", GetElementsByTagName},
    {"getElementsByTagNameNS", GetElementsByTagNameNS},
    {"appendData", AppendData},
    {"insertData", InsertData},
    {"deleteData", DeleteData},
    {"replaceData", ReplaceData},
    {"substringData", SubstringData},
    {"splitText", SplitText},
    {"createElement", CreateElement},
    {"createElementNS", CreateElementNS},
    {"createAttribute", CreateAttribute},
    {"createAttributeNS", CreateAttributeNS},
    {"createTextNode", CreateTextNode},
    {"createComment", CreateComment},
    {"createCDATASection", CreateCDATASection},
    {"createProcessingInstruction", CreateProcessingInstruction},
    {"createDocument", CreateDocument},
    {"createDocumentFragment", CreateDocumentFragment},
    {"createEvent", CreateEvent},
    {"getElementById", GetElementById},
    {"importNode", ImportNode},
    {"hasFocus", HasFocus},
    {"hasFeature", HasFeature},
    {"item", Item},
    {"namedItem", NamedItem},
    {"toString", ToStringBody},
    {"valueOf", ToStringBody},
};

// The feature table: a version mask per feature (1 "1.0", 2 "2.0", 4 "3.0").
struct FeatureRow {
  const char* name;
  // A mask of 0 lists a feature that is known but answers no for every version. HTML has 3, which
  // is 1 + 2, and so answers yes for "1.0" and "2.0".
  int32_t mask;
};
const FeatureRow FEATURES[] = {
    {"Core", 2},         {"XML", 0},          {"HTML", 3},
    {"Views", 2},        {"StyleSheets", 2},  {"CSS", 0},
    {"CSS2", 2},         {"Events", 2},       {"UIEvents", 2},
    {"MouseEvents", 2},  {"TextEvents", 0},   {"KeyboardEvents", 0},
    {"MutationEvents", 0}, {"MutationNameEvents", 0}, {"HTMLEvents", 2},
    {"Range", 0},        {"Traversal", 0},    {"LS", 0},
    {"LS-Async", 0},     {"Validation", 0},   {"XPath", 0},
};

// Folds only the letters A to Z, so the result does not depend on a locale, and other bytes must
// match exactly. The first text needs no terminator; the second one does.
bool EqualsNoCase(const char* a, int32_t length, const char* b) {
  if (static_cast<size_t>(length) != strlen(b)) return false;
  for (int32_t i = 0; i < length; i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// The names are compared by length and bytes, so the given name needs no terminator. A name that
// is not in this table is passed to the HTML methods, whose answer is returned unchanged; rows
// here therefore win over HTML methods of the same name.
JsNativeImpl Dom_FindMethodBody(const char* name, int32_t length) {
  for (const BodyRow& row : BODIES)
    if (static_cast<size_t>(length) == strlen(row.name) && memcmp(row.name, name, static_cast<size_t>(length)) == 0)
      return row.body;
  return Dom_FindHtmlMethodBody(name, length);
}

int32_t Dom_HasFeature(const char* feature, int32_t featureLength, const char* version, int32_t versionLength) {
  // The loop below does not stop at a match, but the names differ even without regard to case, so
  // at most one row is ever taken.
  const FeatureRow* row = nullptr;
  for (const FeatureRow& r : FEATURES)
    if (EqualsNoCase(feature, featureLength, r.name)) row = &r;
  if (!row) return 0;
  // Without a version, or with an empty one, having any version at all is enough.
  if (!version || versionLength == 0) return row->mask != 0 ? 1 : 0;
  const struct {
    const char* text;
    int32_t bit;
  } versions[] = {{"1.0", 1}, {"2.0", 2}, {"3.0", 4}};
  // The version text must match exactly. For "html" with "2.0" the mask 3 has bit 2 and the answer
  // is 1; with "3.0" bit 4 is missing and it is 0. A version such as "2" has the wrong length and
  // also ends in 0.
  for (const auto& v : versions)
    if (versionLength == 3 && memcmp(version, v.text, 3) == 0) return (row->mask & v.bit) ? 1 : 0;
  return 0;
}

ArenaHandle Dom_GetElementById(ScriptWindow* window, const char* id, int32_t length) {
  DocTree* tree = window ? window->document : nullptr;
  // A missing window, document or root gives 0, the same answer as an id that is not found.
  if (!tree || !tree->root) return 0;
  // The element's first id attribute holds exactly the text.
  const auto matches = [tree, id, length](ArenaHandle node) {
    const DocElementPayload* payload = Doc_ElementPayload(tree, node);
    if (!payload || !payload->firstChunk) return false;
    uint32_t offset = 0, valueLength = 0;
    ArenaHandle chunk = 0;
    if (Doc_FindAttrByName(tree, payload->firstChunk, "id", 2, &offset, &valueLength, &chunk) < 0) return false;
    // The length is compared first, so the pool is locked only for values that can still match. An
    // id attribute without a value never matches, not even an empty search text.
    if (static_cast<int32_t>(valueLength) != length || offset == ATTR_NO_VALUE) return false;
    const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
    const bool same = length == 0 || memcmp(pool + offset, id, static_cast<size_t>(length)) == 0;
    Mem_Unlock(tree->text.block);
    return same;
  };
  // An HTML document's index holds every element's id in document order (an XML document's only
  // those its vocabularies call ids): its entry for the text names the candidates.
  if (!(window->flags & SCRIPT_WINDOW_XML_DOCUMENT) && Dom_IndexAnswersName(tree, id, length)) {
    const NameText key{id, length};
    // The table of exact names is used, so the case of the id counts here just as it does in the
    // byte comparison above.
    const ArenaHandle entry = Doc_HashLookup(tree, &tree->idNamesExact.table, &key);
    // Each lookup goes on from the previous hit in after, and the loop ends when no further one is
    // found. With no entry for the text it does not run at all.
    for (ArenaHandle after = 0, element = 0;
         entry && (after = Doc_FindNodeByFlags(tree, entry, 1, after, DOC_INDEX_KIND_ID, 0, &element)) != 0;) {
      // An entry is only a candidate: the element must still carry the text in the id attribute
      // that matches() finds. Otherwise the next candidate is tried.
      if (element && matches(element)) return element;
    }
    // When the index can answer, its "no" is final and the tree is not walked.
    return 0;
  }
  // Document order over what the parser has handed out.
  const auto next = [tree](ArenaHandle n) -> ArenaHandle {
    // Goes down to the first child if there is one. Otherwise the loop below looks for a sibling,
    // first of the node and then of each ancestor, and stops at the root so that the walk never
    // leaves the document.
    if (const ArenaHandle child = Doc_FirstChildBeforeMark(tree, n)) return child;
    for (; n && n != tree->root; n = Tree_GetNode(tree, n)->parent)
      if (const ArenaHandle sibling = Doc_NextSiblingBeforeMark(tree, n)) return sibling;
    return 0;
  };
  // The walk starts below the root, so the root node itself is not tested. The first match in
  // document order is returned, which settles the case of two elements with the same id.
  for (ArenaHandle node = next(tree->root); node; node = next(node))
    if (matches(node)) return node;
  return 0;
}

// The form for changes whose place is not given: both nodes are 0. Code that knows the parent or
// the changed node calls Host_NotifyTreeChanged with it directly.
void Dom_TreeChanged(ScriptWindow* window) { Host_NotifyTreeChanged(window, 0, 0); }
