// Reflected attributes and qualified names.
#include "dom/dom_attributes.h"

#include <cstring>

#include "dom/dom_collections.h"
#include "dom/dom_exceptions.h"
#include "dom/dom_keyword_rows.h"
#include "dom/html_properties.h"
#include "browser/frames.h"
#include "foundation/heap/mem.h"
#include "layout/image_resources.h"
#include "layout/item_geometry.h"
#include "foundation/text/atom.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_record.h"
#include "markup/items/attr_value.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "script/js_error.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"

namespace {

// A NameText carries its length and need not end in a NUL, so the lengths are compared first;
// memcmp then stays within both texts.
bool Equals(const NameText& t, const char* text) {
  const size_t n = strlen(text);
  return static_cast<size_t>(t.length) == n && memcmp(t.bytes, text, n) == 0;
}

// The attribute's text as a pool range: 1 found, 0 absent.
int32_t FindAttr(DocTree* tree, ArenaHandle element, const char* name, uint32_t* offset, uint32_t* length) {
  const DocElementPayload* payload = Doc_ElementPayload(tree, element);
  // An element without a payload, or with no attribute chunk yet, counts as having no attributes,
  // so the caller gets "absent" rather than an error.
  if (!payload || !payload->firstChunk) return 0;
  ArenaHandle chunk = 0;
  // The lookup answers with the entry's position in its chunk. Position 0 is a hit, so the test is
  // for a non-negative result and not for a non-zero one.
  return Doc_FindAttrByName(tree, payload->firstChunk, name, static_cast<int32_t>(strlen(name)), offset, length,
                            &chunk) >= 0
             ? 1
             : 0;
}

// A copy of the attribute's text into buffer (room bytes, NUL-terminated, cut to fit): its length,
// or -1 when absent.
int32_t CopyAttr(DocTree* tree, ArenaHandle element, const char* name, char* buffer, int32_t room) {
  uint32_t offset = 0, length = 0;
  if (!FindAttr(tree, element, name, &offset, &length)) return -1;
  // One byte of the room is kept for the NUL: with room 64 a text of 100 bytes is cut to 63, and
  // 63 is what the caller gets back. Nothing tells the caller about the cut, so this suits short
  // values such as numbers and colours.
  const int32_t n = static_cast<int32_t>(length) < room - 1 ? static_cast<int32_t>(length) : room - 1;
  // The pool's address holds between the lock and the unlock, which is why FindAttr hands out an
  // offset and not a pointer.
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  memcpy(buffer, pool + offset, static_cast<size_t>(n));
  Mem_Unlock(tree->text.block);
  buffer[n] = 0;
  return n;
}

// Sets the status convention of the reflecting functions: 0 when done, -6 when the string could
// not be made, with the context's error state already set.
int32_t SetText(JsContext* context, JsValue* out, const char* bytes, int32_t length) {
  JsString s = Js_NewString(bytes, length);
  if (!s) {
    Js_SetErrorState(context);
    return -6;
  }
  Js_SetStringValue(out, s);
  return 0;
}

// Writes the attribute's text into the document (null text: removes it), the script the initiator.
int32_t Write(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name, const char* text,
              int32_t length) {
  if (!window->documentRecord) return -10;  // a window without its document record writes nothing
  const NameText attr{name, static_cast<int32_t>(strlen(name))};
  // A removal detaches the attribute's Attr object first.
  const int32_t r = text ? Dom_SetAttributeText(context, window, element, &attr, text, length)
                         : Dom_RemoveAttrText(context, window, element, nullptr, &attr);
  // A removal can return -6 without having set the error state, since Dom_RemoveAttrText leaves
  // that to its caller. Setting it here covers both branches.
  if (r == -6) Js_SetErrorState(context);
  // A removal needs no call here because Dom_RemoveAttrText syncs the link item itself. After a
  // failed write there is nothing to sync.
  if (r == 0 && text) Dom_SyncLinkItem(window, element, attr.bytes, attr.length);
  // -10: the document keeps no such attribute (no observer takes attribute changes): not an error;
  // the caller declines, so the value stays on the wrapper until attribute nodes hold it.
  return r;
}

// Writes the value's text.
int32_t WriteValue(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name, const JsValue* value) {
  JsString text = Js_ToStringHandle(value);
  if (!text) {
    Js_SetErrorState(context);
    return -6;
  }
  // The text is copied out first: the document's write allocates and the string may move.
  const int32_t length = Js_GetStringLength(text);
  // The extra byte keeps the request above zero for an empty string. The copy is then a non-null
  // pointer with length 0, which Write takes as "set to empty"; a null pointer would remove the
  // attribute. The copy has no NUL, so its length has to travel with it.
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (!copy) {
    Js_AddStringRef(text, -1);
    Js_SetErrorState(context);
    return -6;
  }
  memcpy(copy, Js_GetStringChars(text), static_cast<size_t>(length));
  Js_AddStringRef(text, -1);
  const int32_t r = Write(context, window, element, name, copy, length);
  Mem_Free(copy);
  return r;
}

}  // namespace

// Splits a qualified name at its colon and checks it against the namespace: 1 when they fit, 0
// when not. "xlink:href" gives a prefix of 5 bytes and a local name of 10 - 5 - 1 = 4. Both
// results point into the caller's bytes, so they last as long as those do and do not end in a NUL.
int32_t Dom_CheckQualifiedName(const NameText* namespaceName, const NameText* qualifiedName, NameText* prefix,
                               NameText* local) {
  const NameText none{"", 0};
  const NameText& ns = namespaceName ? *namespaceName : none;
  const char* bytes = qualifiedName->bytes;
  const int32_t length = qualifiedName->length;
  const char* colon = length > 0 ? static_cast<const char*>(memchr(bytes, ':', static_cast<size_t>(length))) : nullptr;
  NameText p{bytes, 0}, l{bytes, length};
  if (colon) {
    p.length = static_cast<int32_t>(colon - bytes);
    l = NameText{colon + 1, length - p.length - 1};
    // Refuses ":a", "a:" and "a:b:c": both sides of the colon must have text, and the local part
    // may not hold a second colon.
    if (p.length == 0 || l.length == 0 || memchr(l.bytes, ':', static_cast<size_t>(l.length))) return 0;
    // A prefix stands for a namespace, so a prefixed name without one cannot be valid.
    if (ns.length == 0) return 0;
  }
  // True for "xmlns:a" and for a bare "xmlns". The two tests further down tie these names and the
  // xmlns namespace together in both directions: neither is accepted without the other.
  const bool xmlnsName = (p.length && Equals(p, "xmlns")) || (!p.length && Equals(l, "xmlns"));
  // This tie runs one way. The prefix "xml" demands the XML namespace, but a name in that
  // namespace may use another prefix or none.
  if (p.length && Equals(p, "xml") && !Equals(ns, DOM_XML_NAMESPACE)) return 0;
  if (xmlnsName && !Equals(ns, DOM_XMLNS_NAMESPACE)) return 0;
  if (!xmlnsName && Equals(ns, DOM_XMLNS_NAMESPACE)) return 0;
  // The outputs are written after every check has passed, so a refused name leaves the caller's
  // variables untouched. Either pointer may be null when the caller wants just the verdict.
  if (prefix) *prefix = p;
  if (local) *local = l;
  return 1;
}

// The value is the source when writing and the result when reading. An absent attribute reads as
// the empty string, so script cannot tell it from an empty one through this property.
int32_t Dom_ReflectString(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                          JsValue* value, int32_t reading) {
  DocTree* tree = window->document;
  if (!reading) return WriteValue(context, window, element, name, value);
  uint32_t offset = 0, length = 0;
  if (!FindAttr(tree, element, name, &offset, &length)) return SetText(context, value, "", 0);
  // The string is made at its full length before the pool is locked, then filled straight from the
  // pool. Long values therefore take no detour through a fixed buffer and are not cut, and no
  // allocation happens while the pool's address is in use.
  JsString s = Js_NewString(nullptr, static_cast<int32_t>(length));
  if (!s) {
    Js_SetErrorState(context);
    return -6;
  }
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  memcpy(Js_GetStringChars(s), pool + offset, length);
  Mem_Unlock(tree->text.block);
  Js_SetStringValue(value, s);
  return 0;
}

// Reads the attribute as a decimal integer and writes the value's string form unchanged. " -12px"
// skips the space, takes the sign, collects 1 and then 12, stops at "p" and gives -12. "abc" gives
// 0, and so does an absent attribute, whose length of -1 keeps every loop from running.
int32_t Dom_ReflectInt(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                       JsValue* value, int32_t reading) {
  if (!reading) return WriteValue(context, window, element, name, value);
  char text[64];
  const int32_t n = CopyAttr(window->document, element, name, text, sizeof text);
  // A decimal integer up to the first non-digit; absent reads as 0.
  int32_t i = 0, sign = 1, number = 0;
  while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) i++;
  // A single sign is taken, so "--5" stops at the second minus and reads as 0.
  if (i < n && (text[i] == '-' || text[i] == '+')) sign = text[i++] == '-' ? -1 : 1;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; i++) {
    // The step is computed in 64 bits because the number may already be at 2147483647. Past that
    // limit it sticks there however many digits follow, so the negation below cannot overflow
    // either: the lowest result is -2147483647.
    const int64_t next = static_cast<int64_t>(number) * 10 + (text[i] - '0');
    number = next > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(next);
  }
  Js_SetInt(value, sign * number);
  return 0;
}

// Gives an element's width or height as script sees it: the attribute's own number if it has a
// usable one, otherwise the size from layout. It always succeeds, falling back to 0 when neither
// source has an answer.
int32_t Dom_NodeAttrLength(JsContext*, ScriptWindow* window, ArenaHandle element, const char* name, int32_t height,
                           JsValue* value) {
  char text[64];
  const int32_t n = window->document ? CopyAttr(window->document, element, name, text, sizeof text) : -1;
  int32_t length = 0, percent = 0;
  // A percentage is accepted here but reported as 0, without going on to the laid-out size. A text
  // that does not parse, or a negative length that is no percentage, falls through to layout.
  if (n >= 0 && Attr_ParseLength(text, n, 0, &length, &percent) && (percent || length >= 0)) {
    Js_SetInt(value, percent ? 0 : length);
    return 0;
  }
  // The size the layout gave the element, where the frame shows its document.
  int32_t laidOut = 0;
  FrameRecord* frame = window->frame;
  // The frame's item store describes the document the frame shows now. Comparing tree addresses
  // keeps a window whose document is no longer the current one from looking up its element handle
  // among another document's items; such a window gets 0.
  DocItemStore* store = frame && frame->docSet.current && &frame->docSet.current->tree == window->document
                            ? frame->itemStore
                            : nullptr;
  const ArenaHandle item = store ? Rgeo_FindContentItem(store, static_cast<intptr_t>(element)) : 0;
  Rect rect{};
  if (item && Rgeo_GetItemRect(store, item, 0, &rect)) laidOut = height ? rect.height : rect.width;
  Js_SetInt(value, laidOut > 0 ? laidOut : 0);
  return 0;
}

// The attribute's presence is the value; its text is not looked at. An attribute written as
// disabled="false" therefore reads as true.
int32_t Dom_ReflectBool(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                        JsValue* value, int32_t reading) {
  if (reading) {
    uint32_t offset = 0, length = 0;
    Js_SetBoolean(value, FindAttr(window->document, element, name, &offset, &length));
    return 0;
  }
  // True writes an attribute with empty text. False passes a null text, which Write turns into a
  // removal.
  return Js_ToBoolean(value) ? Write(context, window, element, name, "", 0)
                             : Write(context, window, element, name, nullptr, 0);
}

int32_t Dom_ReflectColor(JsContext* context, ScriptWindow* window, ArenaHandle element, const char* name,
                         JsValue* value, int32_t reading) {
  if (!reading) return WriteValue(context, window, element, name, value);
  char text[128];
  const int32_t n = CopyAttr(window->document, element, name, text, sizeof text);
  // An absent attribute, an empty one and what is no colour all read as black.
  const uint32_t argb = n > 0 ? Attr_ParseColor(text, n) : 0;
  static const char HEX[] = "0123456789abcdef";
  char out[7] = {'#'};
  // The shifts are 16, 8 and 0, so the components come out as red, green, blue and the top byte is
  // dropped. For 0xff8000 they are ff, 80 and 00, placed at positions 1, 3 and 5 after the "#":
  // "#ff8000".
  for (int32_t k = 0; k < 3; k++) {
    const uint32_t component = (argb >> (16 - 8 * k)) & 0xff;
    out[1 + 2 * k] = HEX[component >> 4];
    out[2 + 2 * k] = HEX[component & 15];
  }
  // The buffer holds exactly seven characters and no NUL, so the length has to be given.
  return SetText(context, value, out, 7);
}

// ---- Attr objects and the attributes map ----

namespace {

// Names have to be shorter than this. CopyName refuses a longer one instead of cutting it, because
// a cut name could be taken for a different attribute's.
constexpr int32_t kNameRoom = 512;

// An attribute of an element as the document holds it: its names copied out (the copies outlive
// the allocations that follow) and its value range.
struct AttrSnap {
  char ns[kNameRoom];
  int32_t nsLength;
  char prefix[kNameRoom];
  int32_t prefixLength;
  char local[kNameRoom];
  int32_t localLength;
  bool hasNs;
  // An offset into the document's text pool, not an address, so it survives a move of the pool's
  // block. Callers that change the document copy the text out before the write.
  uint32_t valueOffset;
  uint32_t valueLength;
  // These views point into the snapshot itself and must not outlive it.
  NameText Ns() const { return NameText{ns, nsLength}; }
  NameText Prefix() const { return NameText{prefix, prefixLength}; }
  NameText Local() const { return NameText{local, localLength}; }
};

enum FindMode { FIND_INDEX, FIND_NAME, FIND_NS };

// Folds the ASCII letters alone: 'A' (65) plus 32 is 'a' (97). Other bytes, including those of
// multi-byte characters, must match exactly.
bool EqualsNoCase(const char* a, int32_t aLength, const char* b, int32_t bLength) {
  if (aLength != bLength) return false;
  for (int32_t i = 0; i < aLength; i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool EqualsExact(const char* a, int32_t aLength, const char* b, int32_t bLength) {
  // Two empty texts are equal without a call to memcmp, so their pointers do not matter.
  return aLength == bLength && (aLength == 0 || memcmp(a, b, static_cast<size_t>(aLength)) == 0);
}

bool CopyName(char* to, int32_t* n, const char* bytes, int32_t length) {
  if (length < 0 || length >= kNameRoom) return false;
  if (length) memcpy(to, bytes, static_cast<size_t>(length));
  *n = length;
  return true;
}

// The element's attribute: the index-th named one (FIND_INDEX), the first whose local name equals
// name ignoring ASCII case (FIND_NAME), or the first whose namespace equals ns (empty: one without
// namespace) and whose local name equals name exactly (FIND_NS). false when none.
bool FindEntry(DocTree* tree, ArenaHandle element, FindMode mode, int32_t index, const NameText* ns,
               const NameText* name, AttrSnap* out) {
  const DocElementPayload* payload = tree && element ? Doc_ElementPayload(tree, element) : nullptr;
  if (!payload || !payload->firstChunk) return false;
  if (mode != FIND_INDEX) {
    // A search by name goes through the document's own, which an element of many attributes
    // answers from its name index.
    const NameText none{"", 0};
    ArenaHandle chunk = 0;
    const int32_t position =
        mode == FIND_NAME ? Doc_FindAttrByName(tree, payload->firstChunk, name->bytes, name->length, nullptr, nullptr, &chunk)
                          : Doc_FindAttrByNsName(tree, payload->firstChunk, ns ? ns : &none, name, nullptr, nullptr, &chunk);
    if (position < 0) return false;
    // The entry is taken by value, so what follows does not depend on the chunk's address staying
    // put.
    const AttrEntry entry = Doc_ChunkPayload(tree, chunk)->entries[position];
    // The namespace and the prefix live together in one record. An entry without a record has
    // neither, and both are then copied as empty.
    const DocNamespaceRecord* record =
        entry.namespaceRecord ? static_cast<const DocNamespaceRecord*>(Tree_GetPayload(tree, entry.namespaceRecord))
                              : nullptr;
    const Atom nsAtom = record ? record->name : nullptr, prefixAtom = record ? record->prefix : nullptr;
    NameText text{};
    // The name's bytes are borrowed until Doc_ReleaseRefName, so all copying is done between the
    // two calls, and the release comes before the result of the copying is tested.
    if (!Doc_GetRefName(&entry.name, 0, &text)) return false;
    const bool copied = text.bytes && CopyName(out->local, &out->localLength, text.bytes, text.length) &&
                        CopyName(out->ns, &out->nsLength, nsAtom ? Atom_Text(nsAtom) : "", nsAtom ? Atom_Length(nsAtom) : 0) &&
                        CopyName(out->prefix, &out->prefixLength, prefixAtom ? Atom_Text(prefixAtom) : "",
                                 prefixAtom ? Atom_Length(prefixAtom) : 0);
    Doc_ReleaseRefName(&entry.name, 0);
    if (!copied) return false;
    out->hasNs = out->nsLength > 0;
    out->valueOffset = entry.valueOffset;
    // An attribute without a value has a marker for an offset. Reporting length 0 makes it read as
    // an empty string, and the marker is not used as a position.
    out->valueLength = entry.valueOffset == ATTR_NO_VALUE ? 0 : entry.valueLength;
    return true;
  }
  AttrIter iter;
  if (!Attr_IterBegin(&iter, tree, payload->firstChunk)) return false;
  bool found = false;
  int32_t at = 0;
  AttrEntry* entry = nullptr;
  const char* value = nullptr;
  int32_t length = 0;
  while (!found && Attr_IterNext(&iter, &entry, &value, &length)) {
    // Entries without a name are passed over before the counter moves, so they take up no index.
    // Script sees consecutive indexes even where the chunks hold such entries.
    if (!entry || !Doc_EntryHasName(entry)) continue;
    NameText text{};
    Doc_GetRefName(&entry->name, 0, &text);
    if (!text.bytes) {
      Doc_ReleaseRefName(&entry->name, 0);
      continue;
    }
    Atom nsAtom = nullptr, prefixAtom = nullptr;
    Attr_IterGetNamespace(&iter, &nsAtom, &prefixAtom);
    const char* nsBytes = nsAtom ? Atom_Text(nsAtom) : "";
    const int32_t nsLength = nsAtom ? Atom_Length(nsAtom) : 0;
    bool match = false;
    switch (mode) {
      // The counter goes up for each named entry, matched or not. For index 2 the comparisons are
      // 0, 1 and 2, so the third named entry is the answer.
      case FIND_INDEX: match = at++ == index; break;
      case FIND_NAME: match = EqualsNoCase(text.bytes, text.length, name->bytes, name->length); break;
      case FIND_NS:
        match = EqualsExact(nsBytes, nsLength, ns ? ns->bytes : "", ns ? ns->length : 0) &&
                EqualsExact(text.bytes, text.length, name->bytes, name->length);
        break;
    }
    if (match && CopyName(out->local, &out->localLength, text.bytes, text.length) &&
        CopyName(out->ns, &out->nsLength, nsBytes, nsLength) &&
        CopyName(out->prefix, &out->prefixLength, prefixAtom ? Atom_Text(prefixAtom) : "",
                 prefixAtom ? Atom_Length(prefixAtom) : 0)) {
      out->hasNs = nsLength > 0;
      out->valueOffset = entry->valueOffset;
      out->valueLength = entry->valueOffset == ATTR_NO_VALUE ? 0 : entry->valueLength;
      found = true;
    }
    Doc_ReleaseRefName(&entry->name, 0);
  }
  Attr_IterEnd(&iter);
  return found;
}

// A new string of a pool range, or null.
JsString PoolString(DocTree* tree, uint32_t offset, uint32_t length) {
  JsString s = Js_NewString(nullptr, static_cast<int32_t>(length));
  // A null result means out of memory and nothing else. An empty value comes back as a real string
  // of length 0, without touching the pool.
  if (!s || !length || offset == ATTR_NO_VALUE) return s;
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  memcpy(Js_GetStringChars(s), pool + offset, length);
  Mem_Unlock(tree->text.block);
  return s;
}

// Null stands both for "no name" and for a failed intern. Callers that care tell them apart by the
// length they passed in: a non-empty text with a null atom is the failure.
Atom InternOrNull(const NameText* t) { return t && t->length > 0 ? Atom_Intern(t->bytes, t->length, 0) : nullptr; }

// The key that makes an attached Attr the same object each time script asks for it. It compares
// atoms by address, which relies on equal text interning to the same atom. The prefix is left out,
// so names that differ in prefix alone share one object.
HostBindingKey AttachedKey(ArenaHandle element, Atom ns, Atom local) {
  HostBindingKey key{};
  key.kind = HOST_BIND_ATTR;
  key.words[0] = static_cast<intptr_t>(element);
  key.words[1] = reinterpret_cast<intptr_t>(ns);
  key.words[2] = reinterpret_cast<intptr_t>(local);
  return key;
}

// A detached Attr is known by its record's address, so two detached ones with the same names
// remain two objects. The element word stays 0 here and is non-zero for an attached one, which
// keeps the two kinds of key apart.
HostBindingKey DetachedKey(const DomAttrNode* node) {
  HostBindingKey key{};
  key.kind = HOST_BIND_ATTR;
  key.words[3] = reinterpret_cast<intptr_t>(node);
  return key;
}

// The binding of the attached Attr of the element's attribute, or null.
HostBinding* FindAttached(ScriptWindow* window, ArenaHandle element, const AttrSnap& snap) {
  const NameText ns = snap.Ns(), local = snap.Local();
  Atom nsAtom = InternOrNull(&ns);
  Atom localAtom = InternOrNull(&local);
  HostBinding* binding = nullptr;
  // With a namespace whose atom could not be made, the key would be that of the attribute without
  // namespace. The lookup is skipped then, so that a different Attr is not answered.
  if (localAtom && (nsAtom || !snap.hasNs)) {
    const HostBindingKey key = AttachedKey(element, nsAtom, localAtom);
    const JsObjectHandle object = Host_FindBinding(window, &key);
    if (object) binding = Host_GetBinding(window->runtime, object);
  }
  // These references served the lookup alone; the Attr's record holds its own.
  if (nsAtom) Atom_Release(nsAtom);
  if (localAtom) Atom_Release(localAtom);
  return binding;
}

// The binding of an Attr the element keeps by itself (its document keeps no such attribute), or null.
HostBinding* FindKept(ScriptWindow* window, ArenaHandle element, const NameText* ns, const NameText* local) {
  Atom nsAtom = InternOrNull(ns);
  Atom localAtom = InternOrNull(local);
  HostBinding* binding = nullptr;
  if (localAtom && (nsAtom || !ns || !ns->length)) {
    const HostBindingKey key = AttachedKey(element, nsAtom, localAtom);
    const JsObjectHandle object = Host_FindBinding(window, &key);
    binding = object ? Host_GetBinding(window->runtime, object) : nullptr;
    // An Attr under this key without a value of its own is a view of a document attribute and does
    // not count as kept. It is turned back into null here.
    if (binding && !(binding->state && static_cast<DomAttrNode*>(binding->state)->value)) binding = nullptr;
  }
  if (nsAtom) Atom_Release(nsAtom);
  if (localAtom) Atom_Release(localAtom);
  return binding;
}

// Turns an attached Attr into a detached one holding the value (its reference passes).
void Detach(ScriptWindow* window, HostBinding* binding, JsString value) {
  // An Attr's record is in one of three states. No owner: detached, the value is on the record. An
  // owner and no value: a view, the text is in the document. An owner and a value: kept by the
  // element, because the document does not hold the attribute. Detach leads to the first state,
  // Attach to one of the others.
  DomAttrNode* node = static_cast<DomAttrNode*>(binding->state);
  node->owner = 0;
  if (node->value) Js_AddStringRef(node->value, -1);
  node->value = value;
  const HostBindingKey key = DetachedKey(node);
  Host_RekeyBinding(window, binding, &key);
}

// Turns a detached Attr into the view of the element's attribute of its names.
// keepValue: the document keeps no such attribute, so the Attr goes on holding the value.
void Attach(ScriptWindow* window, HostBinding* binding, ArenaHandle element, bool keepValue) {
  DomAttrNode* node = static_cast<DomAttrNode*>(binding->state);
  node->owner = element;
  if (node->value && !keepValue) {
    Js_AddStringRef(node->value, -1);
    node->value = nullptr;
  }
  // The key is built from the record's names as they are now, so any renaming has to come before
  // this call.
  const HostBindingKey key = AttachedKey(element, node->namespaceName, node->local);
  Host_RekeyBinding(window, binding, &key);
}

// An atom's text copied out: an atom's block may move at the next allocation.
struct NameCopy {
  char bytes[kNameRoom];
  int32_t length = 0;
  explicit NameCopy(Atom atom) {
    // No atom and a name too long for the buffer both give length 0, which the code below treats
    // as no name.
    if (atom && Atom_Length(atom) < kNameRoom) {
      length = Atom_Length(atom);
      memcpy(bytes, Atom_Text(atom), static_cast<size_t>(length));
    }
  }
  NameText Text() const { return NameText{bytes, length}; }
};

// The document attribute an attached Attr stands for.
bool FindOwnAttr(ScriptWindow* window, const DomAttrNode* node, AttrSnap* snap) {
  // The atoms are copied before the search, because their text may not stay in place while it
  // runs.
  const NameCopy nsCopy(node->namespaceName), localCopy(node->local);
  const NameText ns = nsCopy.Text(), local = localCopy.Text();
  return FindEntry(window->document, node->owner, FIND_NS, 0, &ns, &local, snap);
}

// The value of an Attr as a new string, or null out of memory.
JsString AttrValueString(ScriptWindow* window, const DomAttrNode* node) {
  // Covers the detached and the kept state, where the record has the value. The extra reference
  // makes the result the caller's to release, just like the new strings of the other paths.
  if (!node->owner || node->value) {
    if (node->value) Js_AddStringRef(node->value, 1);
    return node->value ? node->value : Js_NewString("", 0);
  }
  AttrSnap snap;
  // The attribute a view stands for may have left the document in the meantime; the Attr then
  // reads as empty.
  if (!window->document || !FindOwnAttr(window, node, &snap)) return Js_NewString("", 0);
  return PoolString(window->document, snap.valueOffset, snap.valueLength);
}

// The qualified name: prefix ":" local name with a prefix, else the local name.
JsString AttrNameString(const DomAttrNode* node) {
  const NameCopy prefixCopy(node->prefix), localCopy(node->local);
  const NameText prefix = prefixCopy.Text(), local = localCopy.Text();
  // For prefix "xlink" and local name "href" the length is 5 + 1 + 4 = 10. The pointer then moves
  // on by 6, so the local name lands right after the colon. The names were copied out first, since
  // making the string allocates.
  const int32_t length = prefix.length ? prefix.length + 1 + local.length : local.length;
  JsString s = Js_NewString(nullptr, length);
  if (!s) return nullptr;
  char* chars = reinterpret_cast<char*>(Js_GetStringChars(s));
  if (prefix.length) {
    memcpy(chars, prefix.bytes, static_cast<size_t>(prefix.length));
    chars[prefix.length] = ':';
    chars += prefix.length + 1;
  }
  if (local.length) memcpy(chars, local.bytes, static_cast<size_t>(local.length));
  return s;
}

InitiatorInfo ScriptInitiator(JsContext* context) {
  InitiatorInfo initiator{};
  initiator.cause = 1;
  Host_SetInitiatorContext(&initiator, context);
  return initiator;
}

// Writes the Attr record's names with the value into its element (record: the window's document).
int32_t WriteAttached(JsContext* context, ScriptWindow* window, const DomAttrNode* node, ArenaHandle element,
                      const char* value, int32_t length) {
  if (!window->documentRecord) return -10;
  const NameCopy nsCopy(node->namespaceName), prefixCopy(node->prefix), localCopy(node->local);
  const NameText ns = nsCopy.Text(), prefix = prefixCopy.Text(), local = localCopy.Text();
  const int32_t r =
      Dom_SetAttributeNSText(context, window, element, &ns, prefix.length ? &prefix : nullptr, &local, value, length);
  // Link items are kept in step for attributes without a namespace alone, so a namespaced "href"
  // does not reach them.
  if (r == 0 && !ns.length) Dom_SyncLinkItem(window, element, local.bytes, local.length);
  return r;
}

}  // namespace

int32_t Dom_SetAttributeText(JsContext* context, ScriptWindow* window, ArenaHandle element, const NameText* name,
                             const char* value, int32_t length) {
  if (!window->documentRecord) return -10;
  const InitiatorInfo initiator = ScriptInitiator(context);
  const int32_t r = Doc_SetAttribute(window->documentRecord, element, nullptr, nullptr, name, value, length, &initiator);
  if (r == -6) Js_SetErrorState(context);
  return r;
}

int32_t Dom_SetAttributeNSText(JsContext* context, ScriptWindow* window, ArenaHandle element, const NameText* ns,
                               const NameText* prefix, const NameText* local, const char* value, int32_t length) {
  // An empty namespace goes the plain way, and the prefix is dropped: without a namespace there is
  // nothing it could stand for.
  if (!ns || ns->length == 0) return Dom_SetAttributeText(context, window, element, local, value, length);
  if (!window->documentRecord) return -10;
  const InitiatorInfo initiator = ScriptInitiator(context);
  const int32_t r = Doc_SetAttribute(window->documentRecord, element, ns, prefix, local, value, length, &initiator);
  if (r == -6) Js_SetErrorState(context);
  return r;
}

DomAttrNode* Dom_GetAttrNode(JsRuntime* runtime, JsObjectHandle object) {
  HostBinding* binding = object ? Host_GetBinding(runtime, object) : nullptr;
  // A binding's state has a different type for each kind, so the kind is checked before the cast.
  // A binding of the right kind whose record has not been set yet gives null too.
  return binding && binding->key.kind == HOST_BIND_ATTR ? static_cast<DomAttrNode*>(binding->state) : nullptr;
}

// Copes with a half-built record: each field is tested by itself, so Host_GetAttrObject can hand
// over one in which some allocations failed.
void Dom_FreeAttrNode(DomAttrNode* node) {
  if (!node) return;
  if (node->namespaceName) Atom_Release(node->namespaceName);
  if (node->prefix) Atom_Release(node->prefix);
  if (node->local) Atom_Release(node->local);
  if (node->value) Js_AddStringRef(node->value, -1);
  Mem_Free(node);
}

// Finds or makes the Attr object for a set of names. With an owner it is a view and the value
// argument is ignored; with owner 0 it is a detached Attr holding that value. The record is built
// first because the key is made from its atoms, and it is thrown away if the object turns out to
// exist already.
JsObjectHandle Host_GetAttrObject(JsContext* context, ScriptWindow* window, ArenaHandle owner, const NameText* ns,
                                  const NameText* prefix, const NameText* local, const char* value, int32_t length,
                                  JsValue* out) {
  DomAttrNode* node = static_cast<DomAttrNode*>(Mem_Alloc(static_cast<int32_t>(sizeof(DomAttrNode))));
  if (!node) {
    Js_SetErrorState(context);
    return 0;
  }
  *node = DomAttrNode{};
  node->owner = owner;
  node->namespaceName = InternOrNull(ns);
  node->prefix = InternOrNull(prefix);
  node->local = Atom_Intern(local->length ? local->bytes : "", local->length, 0);
  node->value = owner ? nullptr : Js_NewString(value ? value : "", value ? length : 0);
  // A null atom is an error just where there was text to intern, and a null value just for a
  // detached Attr. An attribute without namespace or prefix is a normal case and passes.
  if (!node->local || (ns && ns->length && !node->namespaceName) || (prefix && prefix->length && !node->prefix) ||
      (!owner && !node->value)) {
    Dom_FreeAttrNode(node);
    Js_SetErrorState(context);
    return 0;
  }
  const HostBindingKey key = owner ? AttachedKey(owner, node->namespaceName, node->local) : DetachedKey(node);
  const JsObjectHandle object = Host_GetOrCreateBoundObject(context, window, &key, HOST_CLASS_Attr, out);
  HostBinding* binding = object ? Host_GetBinding(window->runtime, object) : nullptr;
  // A state that is already set marks an object made earlier. Its own record stays, so the
  // references script holds keep their value and owner.
  if (!binding || binding->state) {
    // Made before (or not at all): the record made here is not needed.
    Dom_FreeAttrNode(node);
    if (object && !binding) Js_SetErrorState(context);
    return binding ? object : 0;
  }
  // From here the binding holds the record, and it must not be freed on this path.
  binding->state = node;
  return object;
}

int32_t Dom_AttrMapItem(JsContext* context, ScriptWindow* window, ArenaHandle element, int32_t index, JsValue* out) {
  AttrSnap snap;
  // An index outside the list is not a failure: the result is script's null with 1. The 0 at the
  // end is for an object that could not be made.
  if (index < 0 || !FindEntry(window->document, element, FIND_INDEX, index, nullptr, nullptr, &snap)) {
    Js_SetTag(out, JS_TAG_NULL);
    out->w1 = out->w2 = out->w3 = 0;
    return 1;
  }
  const NameText ns = snap.Ns(), prefix = snap.Prefix(), local = snap.Local();
  return Host_GetAttrObject(context, window, element, snap.hasNs ? &ns : nullptr, &prefix, &local, nullptr, 0, out)
             ? 1
             : 0;
}

JsString Dom_AttrGetName(JsContext* context, JsObjectHandle attr) {
  const DomAttrNode* node = Dom_GetAttrNode(context->runtime, attr);
  JsString s = node ? AttrNameString(node) : nullptr;
  if (!s) Js_SetErrorState(context);
  return s;
}

int32_t Dom_AttrSetValueString(JsContext* context, ScriptWindow* window, JsObjectHandle attr, JsString value) {
  DomAttrNode* node = Dom_GetAttrNode(context->runtime, attr);
  if (!node || !value) return -10;
  // A detached or kept Attr has no text in the document, so the new value simply replaces the one
  // on the record.
  if (!node->owner || node->value) {
    // The new value's reference is taken before the old one is given up. Setting an Attr to the
    // string it already holds would otherwise drop that string while it is still needed.
    Js_AddStringRef(value, 1);
    if (node->value) Js_AddStringRef(node->value, -1);
    node->value = value;
    return 0;
  }
  // The document's write allocates: the text is copied out first.
  const int32_t length = Js_GetStringLength(value);
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (!copy) {
    Js_SetErrorState(context);
    return -6;
  }
  memcpy(copy, Js_GetStringChars(value), static_cast<size_t>(length));
  const int32_t status = WriteAttached(context, window, node, node->owner, copy, length);
  Mem_Free(copy);
  if (status == -6) Js_SetErrorState(context);
  return status;
}

// Reads or sets an Attr's value in whichever state the Attr is. With capitalise a reading turns a
// first letter a-z into upper case, "post" into "Post"; the stored value does not change, and
// setting ignores the flag.
int32_t Dom_AttrValue(JsContext* context, ScriptWindow* window, JsObjectHandle attr, JsValue* value, int32_t get,
                      int32_t capitalise) {
  const DomAttrNode* node = Dom_GetAttrNode(context->runtime, attr);
  if (!node) return -10;
  if (get) {
    JsString s = AttrValueString(window, node);
    if (!s) {
      Js_SetErrorState(context);
      return -6;
    }
    const int32_t length = Js_GetStringLength(s);
    const char first = length > 0 ? reinterpret_cast<const char*>(Js_GetStringChars(s))[0] : 0;
    if (capitalise && first >= 'a' && first <= 'z') {
      // A copy: the string may be the one the Attr keeps.
      JsString copy = Js_NewString(nullptr, length);
      if (copy) {
        char* chars = reinterpret_cast<char*>(Js_GetStringChars(copy));
        memcpy(chars, Js_GetStringChars(s), static_cast<size_t>(length));
        chars[0] = static_cast<char>(first - 'a' + 'A');
      }
      // The reference from AttrValueString is given up whether or not the copy was made, so the
      // failing path below leaks nothing.
      Js_AddStringRef(s, -1);
      if (!copy) {
        Js_SetErrorState(context);
        return -6;
      }
      s = copy;
    }
    Js_SetStringValue(value, s);
    return 0;
  }
  JsString text = Js_ToStringHandle(value);
  if (!text) {
    Js_SetErrorState(context);
    return -6;
  }
  const int32_t status = Dom_AttrSetValueString(context, window, attr, text);
  Js_AddStringRef(text, -1);
  return status;
}

// Writes the Attr's value into an element, the given one or, for 0, its own. It leaves the
// record's state alone: Dom_SetAttributeNode calls it with an element the Attr is not yet attached
// to and attaches it afterwards.
int32_t Dom_AttrSyncToElement(JsContext* context, ScriptWindow* window, JsObjectHandle attr, ArenaHandle element) {
  const DomAttrNode* node = Dom_GetAttrNode(context->runtime, attr);
  if (!node) return -10;
  if (!element) element = node->owner;
  if (!element) return -10;
  JsString value = AttrValueString(window, node);
  if (!value) {
    Js_SetErrorState(context);
    return -6;
  }
  // The value's block is pinned: the write allocates.
  Mem_Lock(value);
  const int32_t status = WriteAttached(context, window, node, element,
                                       reinterpret_cast<const char*>(Js_GetStringChars(value)),
                                       Js_GetStringLength(value));
  Mem_Unlock(value);
  Js_AddStringRef(value, -1);
  return status;
}

// Answers the node and Attr properties of an Attr object. 1 means the property was dealt with, and
// that includes a write to a read-only one, which is silently ignored. 0 means no Attr, an
// unlisted handler or a failure.
int32_t Dom_AttrProperty(JsContext* context, ScriptWindow* window, JsObjectHandle object, int32_t handler,
                         JsValue* value, int32_t reading) {
  DomAttrNode* node = Dom_GetAttrNode(context->runtime, object);
  if (!node) return 0;
  auto setNull = [value]() {
    Js_SetTag(value, JS_TAG_NULL);
    value->w1 = value->w2 = value->w3 = 0;
    return 1;
  };
  auto setAtom = [&](Atom atom) {
    if (!atom) return setNull();
    const NameCopy copy(atom);
    return SetText(context, value, copy.bytes, copy.length) == 0 ? 1 : 0;
  };
  switch (handler) {
    case DOM_PROP_NODE_VALUE:
    case DOM_PROP_ATTR_VALUE:
    case DOM_PROP_TEXT_CONTENT: {
      const int32_t status = Dom_AttrValue(context, window, object, value, reading, 0);
      // Out of memory is the one status that fails the property. When the document declines a
      // write with -10, the property still counts as dealt with.
      return status == -6 ? 0 : 1;
    }
    case DOM_PROP_NODE_NAME:
    case DOM_PROP_NAME: {
      if (!reading) return 1;  // read-only
      JsString s = Dom_AttrGetName(context, object);
      if (!s) return 0;
      Js_SetStringValue(value, s);
      return 1;
    }
    case DOM_PROP_LOCAL_NAME: return reading ? setAtom(node->local) : 1;
    case DOM_PROP_NAMESPACE_URI: return reading ? setAtom(node->namespaceName) : 1;
    case DOM_PROP_PREFIX: return reading ? setAtom(node->prefix) : 1;
    case DOM_PROP_ATTR_SPECIFIED:
      if (reading) Js_SetBoolean(value, 1);
      return 1;
    case DOM_PROP_ATTR_OWNER:
      if (!reading) return 1;
      // A detached Attr belongs to no element, so script reads null.
      if (!node->owner) return setNull();
      return Host_GetNodeObject(context, window, window->document, node->owner, -1, value) ? 1 : 0;
    case DOM_PROP_OWNER_DOCUMENT:
      if (!reading) return 1;
      if (!window->document) return setNull();
      return Host_GetNodeObject(context, window, window->document, window->document->root, -1, value) ? 1 : 0;
    case DOM_PROP_PARENT:
    case DOM_PROP_FIRST_CHILD:
    case DOM_PROP_LAST_CHILD:
    case DOM_PROP_NEXT_SIBLING:
    case DOM_PROP_PREVIOUS_SIBLING:
    case DOM_PROP_ATTRIBUTES:
      // An Attr takes no place among the nodes of the tree, so these links read as null even while
      // it is attached.
      return reading ? setNull() : 1;
    default: return 0;
  }
}

int32_t Dom_GetAttributeNode(JsContext* context, ScriptWindow* window, ArenaHandle element, const NameText* ns,
                             const NameText* name, int32_t withNs, JsValue* out) {
  AttrSnap snap;
  // With a namespace the local name must match exactly; without one the first attribute whose name
  // matches regardless of ASCII case is taken, whatever its namespace.
  const bool found = withNs ? FindEntry(window->document, element, FIND_NS, 0, ns, name, &snap)
                            : FindEntry(window->document, element, FIND_NAME, 0, nullptr, name, &snap);
  if (!found) {
    Js_SetTag(out, JS_TAG_NULL);
    out->w1 = out->w2 = out->w3 = 0;
    // A lookup with namespace also answers an Attr the element keeps by itself. The document holds
    // no entry for it, so FindEntry cannot see it.
    if (HostBinding* kept = withNs ? FindKept(window, element, ns, name) : nullptr)
      Js_MakeObjectValue(out, context->runtime, kept->object);
    return 1;
  }
  const NameText n = snap.Ns(), p = snap.Prefix(), l = snap.Local();
  return Host_GetAttrObject(context, window, element, snap.hasNs ? &n : nullptr, &p, &l, nullptr, 0, out) ? 1 : 0;
}

// Leads from an attributes map back to its window and element. The outputs are cleared first and
// filled on success alone, so after a 0 they hold null and 0.
int32_t Dom_AttrMapElement(JsRuntime* runtime, JsObjectHandle map, ScriptWindow** window, ArenaHandle* element) {
  *window = nullptr;
  *element = 0;
  const DomCollection* collection = Dom_GetCollection(runtime, map);
  if (!collection || Host_GetClassId(runtime, map) != HOST_CLASS_NamedNodeMap ||
      strcmp(collection->sourceRow, "attributes") != 0)
    return 0;
  ScriptWindow* owner = Host_GetObjectWindow(runtime, map);
  // A map may outlive what it was made for. It counts as usable while its window has both a
  // document and a document record and its owner still has an element's payload.
  if (!owner || !owner->document || !owner->documentRecord || !Doc_ElementPayload(owner->document, collection->owner))
    return 0;
  *window = owner;
  *element = collection->owner;
  return 1;
}

namespace {

void SetNullValue(JsValue* out) {
  Js_SetTag(out, JS_TAG_NULL);
  out->w1 = out->w2 = out->w3 = 0;
}

// The named item of a map (withNs false: by name ignoring case): 0 with the object or null, -6.
int32_t MapFind(ScriptWindow* window, JsContext* context, JsObjectHandle map, const NameText* ns, const NameText* name,
                bool withNs, JsValue* out) {
  // Starting from null lets the early return report "nothing found" with status 0, for an unusable
  // map or one of another window.
  SetNullValue(out);
  ArenaHandle element = 0;
  ScriptWindow* owner = nullptr;
  if (!Dom_AttrMapElement(context->runtime, map, &owner, &element) || owner != window) return 0;
  // Filling the map comes before the lookup, so that a failure to make the attributes' objects is
  // reported as -6 and not as an absent item.
  if (Dom_AttrMapFill(window, context, map) < 0) return -6;
  return Dom_GetAttributeNode(context, window, element, ns, name, withNs ? 1 : 0, out) ? 0 : -6;
}

int32_t MapRemoveNamedItem(JsContext* context, JsObjectHandle map, const NameText* ns, const NameText* name, bool withNs,
                           JsValue* out) {
  SetNullValue(out);
  JsValue found;
  const int32_t status = withNs ? Dom_AttrMapGetNamedItemNS(context, map, ns, name, &found)
                                : Dom_AttrMapGetNamedItem(context, map, name, &found);
  if (status < 0) return -6;
  // The getters report an absent item as null with status 0; for a removal that same case is an
  // error.
  if (found.tag != JS_TAG_OBJECT) return DOM_NOT_FOUND_ERR;
  return Dom_AttrMapRemoveItem(context, map, static_cast<JsObjectHandle>(found.w2), out);
}

}  // namespace

int32_t Dom_AttrMapFill(ScriptWindow* window, JsContext* context, JsObjectHandle map) {
  DomCollection* collection = Dom_GetCollection(context->runtime, map);
  ScriptWindow* owner = nullptr;
  ArenaHandle element = 0;
  // Only an attributes map of an element of its window, and only while it has not been filled.
  if (!collection || collection->walkPhase != DOM_WALK_START ||
      !Dom_AttrMapElement(context->runtime, map, &owner, &element) || owner != window)
    return 0;
  int32_t status = 0;
  AttrSnap snap;
  // Each round searches again from the start instead of keeping an iterator open, because making
  // the Attr object allocates. The first index without an attribute ends the loop, so an element
  // without attributes makes no objects.
  for (int32_t index = 0; FindEntry(window->document, element, FIND_INDEX, index, nullptr, nullptr, &snap); index++) {
    const NameText ns = snap.Ns(), prefix = snap.Prefix(), local = snap.Local();
    if (!Host_GetAttrObject(context, window, element, snap.hasNs ? &ns : nullptr, &prefix, &local, nullptr, 0,
                            nullptr)) {
      status = -6;
      break;
    }
  }
  // The collection's record may have moved with the allocations: it is found again.
  if ((collection = Dom_GetCollection(context->runtime, map))) collection->walkPhase = DOM_WALK_ON;
  return status;
}

int32_t Dom_AttrMapFindByName(ScriptWindow* window, JsContext* context, JsObjectHandle map, const NameText* name,
                              JsValue* out) {
  return MapFind(window, context, map, nullptr, name, false, out);
}
int32_t Dom_AttrMapFindByNameNS(ScriptWindow* window, JsContext* context, JsObjectHandle map, const NameText* ns,
                                const NameText* local, JsValue* out) {
  return MapFind(window, context, map, ns, local, true, out);
}

// The window is taken from the map itself, so the test in MapFind that both belong to the same
// window holds for any usable map.
int32_t Dom_AttrMapGetNamedItem(JsContext* context, JsObjectHandle map, const NameText* name, JsValue* out) {
  return Dom_AttrMapFindByName(Host_GetObjectWindow(context->runtime, map), context, map, name, out);
}
int32_t Dom_AttrMapGetNamedItemNS(JsContext* context, JsObjectHandle map, const NameText* ns, const NameText* local,
                                  JsValue* out) {
  return Dom_AttrMapFindByNameNS(Host_GetObjectWindow(context->runtime, map), context, map, ns, local, out);
}
int32_t Dom_AttrMapRemoveNamedItem(JsContext* context, JsObjectHandle map, const NameText* name, JsValue* out) {
  return MapRemoveNamedItem(context, map, nullptr, name, false, out);
}
int32_t Dom_AttrMapRemoveNamedItemNS(JsContext* context, JsObjectHandle map, const NameText* ns, const NameText* local,
                                     JsValue* out) {
  return MapRemoveNamedItem(context, map, ns, local, true, out);
}

int32_t Dom_AttrMapSetNamedItem(JsContext* context, JsObjectHandle map, JsObjectHandle attr, JsValue* out) {
  ScriptWindow* window = nullptr;
  ArenaHandle element = 0;
  if (!Dom_AttrMapElement(context->runtime, map, &window, &element)) return -10;
  return Dom_SetAttributeNode(context, window, element, attr, out);
}

int32_t Dom_AttrMapSetNS(JsContext* context, JsObjectHandle map, const NameText* ns, const NameText* prefix,
                         const NameText* local, const char* value, int32_t length) {
  ScriptWindow* window = nullptr;
  ArenaHandle element = 0;
  if (!Dom_AttrMapElement(context->runtime, map, &window, &element)) return -10;
  return Dom_SetAttributeNSText(context, window, element, ns, prefix, local, value, length);
}

int32_t Dom_AttrMapSetByName(JsContext* context, JsObjectHandle map, const NameText* name, const char* value,
                             int32_t length) {
  ScriptWindow* window = nullptr;
  ArenaHandle element = 0;
  if (!Dom_AttrMapElement(context->runtime, map, &window, &element)) return -10;
  return Dom_SetAttributeText(context, window, element, name, value, length);
}

// Cuts an Attr loose from its element and leaves it with the given value. The value's reference is
// used up in every case: it goes to the record, or is released here when the object is no Attr.
// Callers must not release it again.
JsObjectHandle Dom_AttrMapUnlink(ScriptWindow* window, JsObjectHandle attr, JsString value) {
  HostBinding* binding = Host_GetBinding(window->runtime, attr);
  if (!binding || binding->key.kind != HOST_BIND_ATTR || !binding->state) {
    if (value) Js_AddStringRef(value, -1);
    return 0;
  }
  Detach(window, binding, value);
  return attr;
}

int32_t Dom_AttrMapRemoveItem(JsContext* context, JsObjectHandle map, JsObjectHandle attr, JsValue* out) {
  SetNullValue(out);
  ScriptWindow* window = nullptr;
  ArenaHandle element = 0;
  if (!Dom_AttrMapElement(context->runtime, map, &window, &element)) return DOM_NOT_FOUND_ERR;
  const int32_t status = Dom_RemoveAttributeNode(context, window, element, attr);
  // The caller gets the removed Attr itself. Except after "not found", the handle still names the
  // object, whose record now normally carries the value.
  if (status != DOM_NOT_FOUND_ERR) Js_MakeObjectValue(out, context->runtime, attr);
  return status;
}

// Puts a detached Attr on an element. It saves the old attribute's value, writes the new one into
// the document, detaches the old Attr and only then binds the new one. 0 means done, with the
// replaced Attr or null in out; 1 means the Attr was on this element already. Positive DOM error
// codes and negative statuses are failures.
int32_t Dom_SetAttributeNode(JsContext* context, ScriptWindow* window, ArenaHandle element, JsObjectHandle attr,
                             JsValue* out) {
  JsRuntime* runtime = context->runtime;
  DomAttrNode* node = Dom_GetAttrNode(runtime, attr);
  HostBinding* binding = Host_GetBinding(runtime, attr);
  ScriptWindow* attrWindow = Host_GetObjectWindow(runtime, attr);
  if (!node || !binding || !window->document) return -10;
  // An Attr may belong to one element at a time. This test comes before the window test, so an
  // Attr in use elsewhere in another window is reported as in use, not as of the wrong document.
  if (node->owner && (node->owner != element || attrWindow != window)) return DOM_INUSE_ATTRIBUTE_ERR;
  if (attrWindow != window) return DOM_WRONG_DOCUMENT_ERR;
  // Setting an Attr on the element it is already attached to changes nothing and hands back the
  // same Attr.
  if (node->owner == element) {
    Js_MakeObjectValue(out, runtime, attr);
    return 1;
  }
  // The attribute it replaces: same namespace and local name (without namespace: the name, case
  // ignored, as the document's write matches it).
  const NameCopy nsCopy(node->namespaceName), localCopy(node->local);
  const NameText ns = nsCopy.Text(), local = localCopy.Text();
  AttrSnap old;
  const bool had = ns.length ? FindEntry(window->document, element, FIND_NS, 0, &ns, &local, &old)
                             : FindEntry(window->document, element, FIND_NAME, 0, nullptr, &local, &old);
  // Taken before the write below, since afterwards the attribute has the new value and the old
  // text could no longer be found through it.
  JsString oldValue = had ? PoolString(window->document, old.valueOffset, old.valueLength) : nullptr;
  if (had && !oldValue) return -6;
  const int32_t status = Dom_AttrSyncToElement(context, window, attr, element);
  Js_SetTag(out, JS_TAG_NULL);
  out->w1 = out->w2 = out->w3 = 0;
  if (status == -10 && !had) {
    // The document keeps no such attribute: the Attr keeps it, with its value, replacing the one
    // kept before under its names.
    if (HostBinding* kept = FindKept(window, element, &ns, &local)) {
      DomAttrNode* keptNode = static_cast<DomAttrNode*>(kept->state);
      // Detach releases the record's value and then stores the one it is given. Here both are the
      // same string, so an extra reference is needed to carry it across.
      Js_AddStringRef(keptNode->value, 1);
      Dom_AttrMapUnlink(window, kept->object, keptNode->value);
      Js_MakeObjectValue(out, runtime, kept->object);
    }
    // The kept Attr it replaces was given another key just above. Both would otherwise claim the
    // same element and names.
    Attach(window, binding, element, true);
    return 0;
  }
  if (status != 0) {
    if (oldValue) Js_AddStringRef(oldValue, -1);
    return status;
  }
  if (had) {
    // The old Attr has the key the new one is about to take, so it must be detached before Attach
    // runs at the end.
    if (HostBinding* oldBinding = FindAttached(window, element, old)) {
      Dom_AttrMapUnlink(window, oldBinding->object, oldValue);
      Js_MakeObjectValue(out, runtime, oldBinding->object);
    } else {
      // The replaced attribute had no object yet: it gets one now, detached, with its value.
      const NameText n = old.Ns(), p = old.Prefix(), l = old.Local();
      // The value's characters are read while Host_GetAttrObject allocates, so the string's block
      // is pinned for the length of the call.
      Mem_Lock(oldValue);
      const JsObjectHandle made =
          Host_GetAttrObject(context, window, 0, old.hasNs ? &n : nullptr, &p, &l,
                             reinterpret_cast<const char*>(Js_GetStringChars(oldValue)), Js_GetStringLength(oldValue),
                             out);
      Mem_Unlock(oldValue);
      Js_AddStringRef(oldValue, -1);
      if (!made) return -6;
    }
  }
  // The Attr now stands for the attribute under the name the document stored it by.
  AttrSnap stored;
  const bool found = ns.length ? FindEntry(window->document, element, FIND_NS, 0, &ns, &local, &stored)
                               : FindEntry(window->document, element, FIND_NAME, 0, nullptr, &local, &stored);
  // The match without a namespace ignores case, so the document may hold "title" for an Attr named
  // "Title". The record takes over "title", because FindAttached builds its key from the stored
  // name and would not find the Attr under the other spelling.
  if (found && !EqualsExact(stored.local, stored.localLength, local.bytes, local.length)) {
    // The new atom is made before the old one is released, so a failure leaves the record with a
    // valid name.
    const Atom renamed = Atom_Intern(stored.local, stored.localLength, 0);
    if (!renamed) return -6;
    Atom_Release(node->local);
    node->local = renamed;
  }
  Attach(window, binding, element, false);
  return 0;
}

// Removes an attribute from the document and detaches its Attr, if script has one, with the last
// value. An Attr the element keeps by itself is detached without involving the document. On -6 the
// error state is left for the caller to set.
int32_t Dom_RemoveAttrText(JsContext* context, ScriptWindow* window, ArenaHandle element, const NameText* ns,
                           const NameText* name) {
  if (!window->documentRecord) return -10;
  const bool withNs = ns && ns->length > 0;
  AttrSnap snap;
  const bool found = withNs ? FindEntry(window->document, element, FIND_NS, 0, ns, name, &snap)
                            : FindEntry(window->document, element, FIND_NAME, 0, nullptr, name, &snap);
  if (!found) {
    if (HostBinding* kept = FindKept(window, element, ns, name)) {
      DomAttrNode* keptNode = static_cast<DomAttrNode*>(kept->state);
      Js_AddStringRef(keptNode->value, 1);
      Dom_AttrMapUnlink(window, kept->object, keptNode->value);
      return 0;
    }
  }
  // The value has to be copied before the removal; afterwards the detached Attr would have nowhere
  // to get it from.
  JsString value = found ? PoolString(window->document, snap.valueOffset, snap.valueLength) : nullptr;
  if (found && !value) return -6;
  const InitiatorInfo initiator = ScriptInitiator(context);
  const int32_t status = Doc_RemoveAttribute(window->documentRecord, element, withNs ? ns : nullptr, name, &initiator);
  if (status == 0 && !withNs) Dom_SyncLinkItem(window, element, name->bytes, name->length);
  // The lookup uses the names from the snapshot, not the caller's. Removing "TITLE" thus still
  // finds the Attr bound under the stored "title".
  HostBinding* binding = status == 0 && found ? FindAttached(window, element, snap) : nullptr;
  if (binding) {
    // The unlink takes over the value's reference. When there is no Attr, or the removal failed,
    // the string is released here instead.
    Dom_AttrMapUnlink(window, binding->object, value);
  } else if (value) {
    Js_AddStringRef(value, -1);
  }
  return status;
}

int32_t Dom_CreateAttribute(JsContext* context, ScriptWindow* window, const NameText* ns, const NameText* qualified,
                            int32_t withNs, JsValue* out) {
  // Without a namespace the whole name is the local name, and a colon in it has no special
  // meaning.
  NameText prefix{"", 0}, local = *qualified;
  if (withNs) {
    if (qualified->length == 0) {
      Dom_ThrowDomException(context, DOM_INVALID_CHARACTER_ERR);
      return 0;
    }
    if (!Dom_CheckQualifiedName(ns, qualified, &prefix, &local)) {
      Dom_ThrowDomException(context, DOM_NAMESPACE_ERR);
      return 0;
    }
  }
  // A name: not empty, and none of the characters that end a name in markup.
  bool valid = local.length > 0;
  // Goes over the whole qualified name, prefix included. "a b" and "a=b" are refused, while bytes
  // from 0x80 up pass. The test against the space comes first and also rules out 0, which strchr
  // would find as the end of its list.
  for (int32_t i = 0; valid && i < qualified->length; i++) {
    const unsigned char c = static_cast<unsigned char>(qualified->bytes[i]);
    valid = c > ' ' && c != 0x7f && !strchr("\"'<>/=&", c);
  }
  if (!valid) {
    Dom_ThrowDomException(context, DOM_INVALID_CHARACTER_ERR);
    return 0;
  }
  // HTML documents name attributes in lower case, as the parser stores them.
  char lower[kNameRoom];
  // "onClick" becomes "onclick" here. Names made with a namespace, and names in XML documents,
  // keep their case.
  if (!withNs && !(window->flags & SCRIPT_WINDOW_XML_DOCUMENT) && local.length < kNameRoom) {
    for (int32_t i = 0; i < local.length; i++) {
      const char c = local.bytes[i];
      lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    // The local name now points into this function's buffer, which is enough because
    // Host_GetAttrObject interns it before returning.
    local.bytes = lower;
  }
  const bool namespaced = withNs && ns && ns->length > 0;
  // Owner 0 makes a detached Attr, and such an Attr must have a value, so it starts with the empty
  // string.
  return Host_GetAttrObject(context, window, 0, namespaced ? ns : nullptr, &prefix, &local, "", 0, out) ? 1 : 0;
}

int32_t Dom_RemoveAttributeNode(JsContext* context, ScriptWindow* window, ArenaHandle element, JsObjectHandle attr) {
  const DomAttrNode* node = Dom_GetAttrNode(context->runtime, attr);
  // The Attr must be attached to this very element in this window. A detached one has owner 0 and
  // so fails for any real element.
  if (!node || node->owner != element || Host_GetObjectWindow(context->runtime, attr) != window)
    return DOM_NOT_FOUND_ERR;
  // The names are copied because the removal detaches this same Attr and allocates on the way,
  // while the name texts are still being used for the search.
  const NameCopy nsCopy(node->namespaceName), localCopy(node->local);
  const NameText ns = nsCopy.Text(), local = localCopy.Text();
  return Dom_RemoveAttrText(context, window, element, ns.length ? &ns : nullptr, &local);
}
