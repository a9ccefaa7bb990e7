// Element payload slots and their sizes, the element ids the handler dispatches on, and the small
// attribute and tree readers the handler's files share.
#include <cstring>

#include "foundation/heap/mem.h"
#include "markup/tree/doc_attr.h"
#include "style/html_doc_internal.h"

namespace {

// A name the vocabulary lacks gives -2 rather than the -1 Hdoc_ElementId gives for an unknown
// element, so comparing an unknown element with a missing id never yields a match.
int32_t IdOf(const char* name) {
  const ElementTypeRecord* record = Doc_FindElementRecord(name, static_cast<int32_t>(std::strlen(name)));
  return record ? Doc_ElementId(record) : -2;
}

HdocIds MakeIds() {
  HdocIds id;
  id.a = IdOf("a"), id.applet = IdOf("applet"), id.area = IdOf("area"), id.base = IdOf("base");
  id.basefont = IdOf("basefont"), id.body = IdOf("body"), id.br = IdOf("br"), id.button = IdOf("button");
  id.canvas = IdOf("canvas"), id.caption = IdOf("caption"), id.col = IdOf("col"), id.colgroup = IdOf("colgroup");
  id.dd = IdOf("dd"), id.dir = IdOf("dir"), id.embed = IdOf("embed"), id.endForm = IdOf("_end-form");
  id.form = IdOf("form"), id.frame = IdOf("frame"), id.frameset = IdOf("frameset"), id.head = IdOf("head");
  id.hr = IdOf("hr"), id.html = IdOf("html"), id.iframe = IdOf("iframe"), id.img = IdOf("img");
  id.input = IdOf("input"), id.label = IdOf("label"), id.li = IdOf("li"), id.link = IdOf("link");
  id.map = IdOf("map"), id.marquee = IdOf("marquee"), id.menu = IdOf("menu"), id.meta = IdOf("meta");
  id.object = IdOf("object"), id.ol = IdOf("ol"), id.optgroup = IdOf("optgroup"), id.option = IdOf("option");
  id.p = IdOf("p"), id.param = IdOf("param"), id.plaintext = IdOf("plaintext"), id.pre = IdOf("pre");
  id.script = IdOf("script"), id.select = IdOf("select"), id.style = IdOf("style"), id.table = IdOf("table");
  id.tbody = IdOf("tbody"), id.td = IdOf("td"), id.textarea = IdOf("textarea"), id.tfoot = IdOf("tfoot");
  id.th = IdOf("th"), id.thead = IdOf("thead"), id.title = IdOf("title"), id.tr = IdOf("tr"), id.ul = IdOf("ul");
  id.wbr = IdOf("wbr"), id.xmp = IdOf("xmp"), id.xCaption = IdOf("_x_caption"), id.xTd = IdOf("_x_td");
  id.xTr = IdOf("_x_tr");
  return id;
}

}  // namespace

const HdocIds& Hdoc_Ids() {
  // The ids are looked up once, on the first call, and kept for the life of the process, so the
  // element vocabulary has to be able to answer by then; a name missing at that moment stays -2.
  static const HdocIds ids = MakeIds();
  return ids;
}

int32_t Elem_SlotCount(int32_t elementId) {
  const HdocIds& id = Hdoc_Ids();
  // Negative ids leave here, before the comparisons, because a table entry may itself be -2. Such
  // an element still gets the one slot for its matched style.
  if (elementId < 0) return 1;
  if (elementId == id.script) return 4;
  const int32_t three[] = {id.applet, id.button, id.input, id.object, id.optgroup, id.option, id.select, id.textarea,
                           id.canvas};
  for (int32_t e : three) {
    if (elementId == e) return 3;
  }
  const int32_t two[] = {IdOf("bgsound"), id.body, id.dir, id.embed, id.form, id.frame, id.frameset, id.iframe,
                         id.img, id.link, id.menu, id.ol, id.style, id.ul};
  for (int32_t e : two) {
    if (elementId == e) return 2;
  }
  return 1;
}

// The size reserved here must cover the slots that Hdoc_GetSlot and Hdoc_SetSlot later reach, so
// both sides take their count from Elem_SlotCount. A script element gets HDOC_ELEMENT_BASE plus
// four times HDOC_SLOT, an element without a known name one slot. baseSize matters only for kinds
// other than text, CDATA and element.
int32_t Elem_NodeDataSize(int32_t kind, const NameRef* name, int32_t baseSize, int32_t) {
  if (kind == DOC_KIND_TEXT || kind == DOC_KIND_CDATA) return static_cast<int32_t>(sizeof(HdocTextPayload));
  if (kind != DOC_KIND_ELEMENT) return baseSize;
  const ElementTypeRecord* record = name ? Doc_GetVocabElement(name, nullptr) : nullptr;
  const int32_t id = record ? Doc_ElementId(record) : -1;
  return HDOC_ELEMENT_BASE + HDOC_SLOT * Elem_SlotCount(id);
}

// Returns -1 both for a node without an element payload and for an element whose name is not in
// the vocabulary.
int32_t Hdoc_ElementId(DocTree* tree, ArenaHandle node) {
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload) return -1;
  const ElementTypeRecord* record = Doc_GetVocabElement(&payload->name, nullptr);
  return record ? Doc_ElementId(record) : -1;
}

HdocElementPayload* Hdoc_Payload(DocTree* tree, ArenaHandle node) {
  return reinterpret_cast<HdocElementPayload*>(Doc_ElementPayload(tree, node));
}

// Zero for a node without an element payload makes the slot accessors return before they use the
// payload pointer.
int32_t Hdoc_Slots(DocTree* tree, ArenaHandle node) {
  return Doc_ElementPayload(tree, node) ? Elem_SlotCount(Hdoc_ElementId(tree, node)) : 0;
}

// The slots lie one after another from matchedStyle on, so slot 0 is the matched style. A 0 result
// means either an empty slot or one the element does not have: img has two, so asking for slot 2
// gives 0.
ArenaHandle Hdoc_GetSlot(DocTree* tree, ArenaHandle node, int32_t slot) {
  if (slot >= Hdoc_Slots(tree, node)) return 0;
  HdocElementPayload* p = Hdoc_Payload(tree, node);
  const ArenaHandle* slots = &p->matchedStyle;
  return slots[slot];
}

// A write to a slot the element does not have is dropped silently. The old handle is overwritten
// without being released here.
void Hdoc_SetSlot(DocTree* tree, ArenaHandle node, int32_t slot, ArenaHandle value) {
  if (slot >= Hdoc_Slots(tree, node)) return;
  HdocElementPayload* p = Hdoc_Payload(tree, node);
  ArenaHandle* slots = &p->matchedStyle;
  slots[slot] = value;
}

ArenaHandle Hdoc_LayoutNode(DocTree* tree, ArenaHandle node) {
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  return payload ? payload->renderItem : 0;
}

void Hdoc_SetLayoutNode(DocTree* tree, ArenaHandle node, ArenaHandle layoutNode) {
  if (DocElementPayload* payload = Doc_ElementPayload(tree, node)) payload->renderItem = layoutNode;
}

// Returns 1 when the attribute exists, even without a value; length then stays -1, which tells it
// apart from an empty value with length 0.
int32_t Hdoc_AttrCopy(DocTree* tree, ArenaHandle node, const char* name, char* buffer, int32_t capacity,
                      int32_t* length) {
  if (capacity > 0) buffer[0] = 0;
  *length = -1;
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload || !payload->firstChunk) return 0;
  const int32_t nameLength = static_cast<int32_t>(std::strlen(name));
  AttrIter iter;
  if (!Attr_IterBegin(&iter, tree, payload->firstChunk)) return 0;
  AttrEntry* entry = nullptr;
  const char* value = nullptr;
  int32_t valueLength = 0;
  int32_t found = 0;
  while (Attr_IterNext(&iter, &entry, &value, &valueLength)) {
    if (!Doc_NameRefMatches(&entry->name, name, nameLength, -1, 0)) continue;
    found = 1;
    if (value) {
      // One byte is kept for the terminator: a 10-byte value in a buffer of 8 is cut to 7 bytes,
      // and length reports 7, not 10.
      const int32_t n = valueLength < capacity - 1 ? valueLength : capacity - 1;
      if (n > 0) std::memcpy(buffer, value, static_cast<size_t>(n));
      if (capacity > 0) buffer[n > 0 ? n : 0] = 0;
      *length = n > 0 ? n : 0;
    }
    break;
  }
  // Both a match and a list without one end up here, so each successful begin gets its end, after
  // the value has been copied.
  Attr_IterEnd(&iter);
  return found;
}

int32_t Hdoc_ParentId(DocTree* tree, ArenaHandle node) {
  const TreeNode* links = Tree_GetNode(tree, node);
  return links && links->parent ? Hdoc_ElementId(tree, links->parent) : -1;
}

// Returns 1 when found, 0 when absent and -6 when memory runs out. On success the caller owns
// out->text, a Mem_Alloc'd block; it is null for an attribute without a value, while an empty
// value gets an allocated empty string.
int32_t Hdoc_CopyAttrById(DocTree* tree, ArenaHandle node, int32_t attrId, HdocAttrText* out) {
  *out = HdocAttrText{nullptr, 0};
  uint32_t offset = 0, length = 0;
  if (attrId < 0 || !Doc_FindElementAttr(tree, node, nullptr, attrId, 0, &offset, &length)) return 0;
  if (offset == ATTR_NO_VALUE) return 1;
  // Allocating before the pool is locked lets the failure path return with nothing to unlock.
  char* copy = static_cast<char*>(Mem_Alloc(static_cast<int32_t>(length) + 1));
  if (!copy) return -6;
  const char* pool = static_cast<const char*>(Mem_Lock(tree->text.block));
  if (length) std::memcpy(copy, pool + offset, length);
  Mem_Unlock(tree->text.block);
  copy[length] = 0;
  out->text = copy;
  out->length = static_cast<int32_t>(length);
  return 1;
}

// An unknown name gives -1, which Hdoc_CopyAttrById answers with "not found" without searching.
int32_t Hdoc_AttrIdOf(const char* name) {
  const AttrTypeRecord* record = Doc_FindAttrRecord(name, static_cast<int32_t>(std::strlen(name)));
  return record ? Doc_RecordId(record) : -1;
}
