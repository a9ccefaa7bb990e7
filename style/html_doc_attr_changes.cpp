// Attribute changes of a shown HTML document: the refusal rule and the reactions
// (html_doc_attr_changes.h).
#include "style/html_doc_attr_changes.h"

#include <cstring>
#include <initializer_list>

#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_links.h"
#include "markup/items/render_item_services.h"
#include "markup/items/script_services.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_vocab.h"
#include "style/html_doc_changes.h"
#include "style/html_doc_forms.h"
#include "style/html_doc_frames.h"
#include "style/html_doc_internal.h"
#include "style/html_doc_link_sheets.h"
#include "style/html_doc_restyle.h"

namespace {

// Borrowed table of callbacks into the frame's side, shared by the reactions below. It can be
// null, and so can its single entries, so each use tests both; without the callback the reaction
// does nothing and reports success.
const HdocAttrOps* g_attr = nullptr;

// The attribute ids the reactions dispatch on, resolved once from the attribute table.
struct AttrIds {
  // A new attribute needs a field here and an assignment in Ids(). A field left out there stays 0,
  // an id that Hdoc_AttributeChanged turns away, so its branch in React would never run.
  int32_t acceptCharset, action, align, alt, background, bgcolor, bgproperties, border, bottommargin, cellpadding,
      cellspacing, charset, checked, cls, clear, color, cols, dir, disabled, enctype, face, height, hspace, href, id,
      leftmargin, marginheight, marginwidth, maxlength, media, method, name, noshade, readonly, rel, rightmargin, rows,
      selected, size, src, style, target, text, topmargin, type, usemap, value, vspace, width, behavior, direction,
      loop, scrolldelay;
};
// Filled on the first call and kept for the life of the program, so the attribute table must be
// ready before the first reaction; later changes to the table are not seen.
const AttrIds& Ids() {
  static const AttrIds ids = [] {
    AttrIds a{};
    a.acceptCharset = Hdoc_AttrIdOf("accept-charset"), a.action = Hdoc_AttrIdOf("action");
    a.align = Hdoc_AttrIdOf("align"), a.alt = Hdoc_AttrIdOf("alt"), a.background = Hdoc_AttrIdOf("background");
    a.bgcolor = Hdoc_AttrIdOf("bgcolor"), a.bgproperties = Hdoc_AttrIdOf("bgproperties");
    a.border = Hdoc_AttrIdOf("border"), a.bottommargin = Hdoc_AttrIdOf("bottommargin");
    a.cellpadding = Hdoc_AttrIdOf("cellpadding"), a.cellspacing = Hdoc_AttrIdOf("cellspacing");
    a.charset = Hdoc_AttrIdOf("charset"), a.checked = Hdoc_AttrIdOf("checked"), a.cls = Hdoc_AttrIdOf("class");
    a.clear = Hdoc_AttrIdOf("clear"), a.color = Hdoc_AttrIdOf("color"), a.cols = Hdoc_AttrIdOf("cols");
    a.dir = Hdoc_AttrIdOf("dir"), a.disabled = Hdoc_AttrIdOf("disabled"), a.enctype = Hdoc_AttrIdOf("enctype");
    a.face = Hdoc_AttrIdOf("face"), a.height = Hdoc_AttrIdOf("height"), a.hspace = Hdoc_AttrIdOf("hspace");
    a.href = Hdoc_AttrIdOf("href"), a.id = Hdoc_AttrIdOf("id"), a.leftmargin = Hdoc_AttrIdOf("leftmargin");
    a.marginheight = Hdoc_AttrIdOf("marginheight"), a.marginwidth = Hdoc_AttrIdOf("marginwidth");
    a.maxlength = Hdoc_AttrIdOf("maxlength"), a.media = Hdoc_AttrIdOf("media"), a.method = Hdoc_AttrIdOf("method");
    a.name = Hdoc_AttrIdOf("name"), a.noshade = Hdoc_AttrIdOf("noshade"), a.readonly = Hdoc_AttrIdOf("readonly");
    a.rel = Hdoc_AttrIdOf("rel"), a.rightmargin = Hdoc_AttrIdOf("rightmargin"), a.rows = Hdoc_AttrIdOf("rows");
    a.selected = Hdoc_AttrIdOf("selected"), a.size = Hdoc_AttrIdOf("size"), a.src = Hdoc_AttrIdOf("src");
    a.style = Hdoc_AttrIdOf("style"), a.target = Hdoc_AttrIdOf("target"), a.text = Hdoc_AttrIdOf("text");
    a.topmargin = Hdoc_AttrIdOf("topmargin"), a.type = Hdoc_AttrIdOf("type"), a.usemap = Hdoc_AttrIdOf("usemap");
    a.value = Hdoc_AttrIdOf("value"), a.vspace = Hdoc_AttrIdOf("vspace"), a.width = Hdoc_AttrIdOf("width");
    a.behavior = Hdoc_AttrIdOf("behavior"), a.direction = Hdoc_AttrIdOf("direction"), a.loop = Hdoc_AttrIdOf("loop");
    a.scrolldelay = Hdoc_AttrIdOf("scrolldelay");
    return a;
  }();
  return ids;
}

// The attribute's record: what an entry or a name reference names (an entry begins with its name).
const AttrTypeRecord* AttrRecordOf(const NameRef* name) {
  if (!name) return nullptr;
  // The lookup wants a whole entry, so a temporary one is made that carries nothing but the name.
  AttrEntry entry{};
  entry.name = *name;
  return Doc_GetAttrType(&entry);
}
// Gives -1 for a null name or one without a record, which the range test in Hdoc_AttributeChanged
// then refuses.
int32_t AttrIdOf(const NameRef* name) {
  const AttrTypeRecord* record = AttrRecordOf(name);
  return record ? Doc_RecordId(record) : -1;
}

int32_t ElementIdOf(const char* name) {
  const ElementTypeRecord* record = Doc_FindElementRecord(name, static_cast<int32_t>(std::strlen(name)));
  return record ? Doc_ElementId(record) : -2;
}
// Looked up once and kept, including the -2 for an unknown name, so the element table must be
// filled before the first call.
int32_t IdOfFont() {
  static const int32_t font = ElementIdOf("font");
  return font;
}
int32_t IdOfHr() { return Hdoc_Ids().hr; }

bool InDocument(DocObserver* observer, ArenaHandle node) {
  return observer->record && Doc_IsInDocument(observer->record, node) != 0;
}

bool OneOf(int32_t value, std::initializer_list<int32_t> list) {
  for (int32_t v : list) {
    if (v == value) return true;
  }
  return false;
}

// The rematch flag is added in each case; subtree is 1 when the descendants are to be covered too.
// Only -6 is passed on, and other answers count as done.
int32_t Restyle(DocObserver* observer, ArenaHandle node, int32_t subtree) {
  return Elem_Restyle(observer, node, subtree | HDOC_RESTYLE_REMATCH, nullptr) == -6 ? -6 : 0;
}

// The element's boxes built again: what its attributes say at build time (link state, image and
// frame records) comes with them.
int32_t Rebuild(DocObserver* observer, ArenaHandle node) {
  // An element without a layout node has no boxes to build again, and one outside the document
  // shows none.
  if (!Hdoc_LayoutNode(observer->tree, node) || !InDocument(observer, node)) return 0;
  return Hdoc_QueueRestyle(observer, node, 0) == -6 ? -6 : 0;
}

// Slot 2 holds the form control. Slot 1 depends on the element: the form's record, an image's or
// canvas's record, an object's kind or a script's started bit.
ArenaHandle ControlOf(DocObserver* observer, ArenaHandle node) { return Hdoc_GetSlot(observer->tree, node, 2); }

int32_t ControlKind(DocObserver* observer, ArenaHandle control) {
  return g_attr && g_attr->controlKind ? g_attr->controlKind(observer->frame, control) : -1;
}

// Reads the type attribute as the tree holds it now. The callers have checked that the element is
// an input.
bool IsImageInput(DocObserver* observer, ArenaHandle node) {
  char type[16];
  int32_t length = 0;
  return Hdoc_AttrCopy(observer->tree, node, "type", type, sizeof type, &length) && length > 0 &&
         Hdoc_EqualsNoCase(type, length, "image");
}

// The accept-charset value: among the named charsets the tree's own, else the first known, else the
// tree's.
int32_t FormCharset(DocTree* tree, const char* value, int32_t length) {
  // The tree's own charset wins wherever it stands in the list. With "foo, iso-8859-1 utf-8" a
  // utf-8 tree gets utf-8, any other tree gets iso-8859-1, since the unknown "foo" is passed over.
  const int32_t own = Doc_TreeCharset(tree);
  int32_t first = -1;
  for (int32_t i = 0; value && i < length;) {
    while (i < length && (value[i] == ' ' || value[i] == ',' || value[i] == '\t' || value[i] == '\n')) i++;
    const int32_t start = i;
    while (i < length && value[i] != ' ' && value[i] != ',' && value[i] != '\t' && value[i] != '\n') i++;
    // Happens only when separators run to the end of the text; i has then reached length and the
    // loop ends.
    if (i == start) continue;
    const CharsetInfo* row = Cs_FindByName(value + start, i - start);
    if (!row) continue;
    const int32_t id = Cs_RowId(row);
    if (id == own) return own;
    if (first < 0) first = id;
  }
  return first >= 0 ? first : own;
}

int32_t FormField(DocObserver* observer, ArenaHandle form, int32_t field, int32_t number, Atom atom, const char* text,
                  int32_t length) {
  // The value travels in number, atom or text, whichever the field uses, and the others are 0 or
  // null. Having nobody to tell is not an error; a refusal by the callback is reported as out of
  // memory.
  if (!g_attr || !g_attr->setFormField) return 0;
  return g_attr->setFormField(observer->frame, form, field, number, atom, text, length) ? 0 : -6;
}

int32_t FormReaction(DocObserver* observer, ArenaHandle node, int32_t attr, const char* value, int32_t length) {
  const AttrIds& a = Ids();
  const ArenaHandle form = Hdoc_GetSlot(observer->tree, node, 1);
  // A form without a record has nothing to update.
  if (!form) return 0;
  if (attr == a.action) {
    // Kept as written: a script-set action is not resolved against the base.
    Atom action = Atom_Intern(value ? value : "", value ? length : 0, 0);
    // A removed attribute is stored as the empty address. The reference made here is given back
    // below whether or not the field was set.
    if (!action) return -6;
    const int32_t r = FormField(observer, form, HDOC_FORM_ACTION, 0, action, nullptr, 0);
    Atom_Release(action);
    return r;
  }
  // A removed attribute goes through the same function with a null value and so falls back to GET,
  // as an unknown word does.
  if (attr == a.method) return FormField(observer, form, HDOC_FORM_METHOD, Elem_FormMethodValue(value, length), nullptr, nullptr, 0);
  if (attr == a.enctype) {
    return FormField(observer, form, HDOC_FORM_ENCODING, Elem_FormEncodingValue(value, length), nullptr, nullptr, 0);
  }
  if (attr == a.acceptCharset) {
    return FormField(observer, form, HDOC_FORM_CHARSET, FormCharset(observer->tree, value, length), nullptr, nullptr, 0);
  }
  if (attr == a.name) return FormField(observer, form, HDOC_FORM_NAME, 0, nullptr, value, value ? length : 0);
  return 0;
}

}  // namespace

// Only the pointer is kept, so the table must stay alive for as long as it is set.
void Hdoc_SetAttrOps(const HdocAttrOps* ops) { g_attr = ops; }
const HdocAttrOps* Hdoc_GetAttrOps() { return g_attr; }

// ---- Values ----

int32_t Elem_FormMethodValue(const char* text, int32_t length) {
  // Anything but "post", in any case of letters, is GET, including a null text.
  return text && Hdoc_EqualsNoCase(text, length, "post") ? FORM_METHOD_POST : FORM_METHOD_GET;
}

int32_t Elem_FormEncodingValue(const char* text, int32_t length) {
  if (text && Hdoc_EqualsNoCase(text, length, "text/plain")) return FORM_ENCODING_PLAIN;
  if (text && Hdoc_EqualsNoCase(text, length, "multipart/form-data")) return FORM_ENCODING_MULTIPART;
  // The default for a missing, empty or unknown encoding name.
  return FORM_ENCODING_URL;
}

// Skips leading blanks, reads digits and ignores what follows them: " 12px" gives 12. A null or
// empty text, a sign or a value above INT32_MAX gives -1, which callers treat as no usable number.
int32_t Elem_ParseUnsigned(const char* text, int32_t length) {
  if (!text) return -1;
  int32_t i = 0;
  while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) i++;
  if (i >= length || text[i] < '0' || text[i] > '9') return -1;
  int64_t n = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) {
    n = n * 10 + (text[i] - '0');
    // Tested after each digit, so the 64-bit sum stays far from overflowing however long the text
    // is.
    if (n > INT32_MAX) return -1;
  }
  return static_cast<int32_t>(n);
}

// ---- May the attribute change ----

int32_t Hdoc_MayChangeAttribute(DocObserver* observer, ArenaHandle node, const void* entryOrName, uint32_t* maskOut) {
  *maskOut = 0;
  DocTree* tree = observer->tree;
  // Works for both kinds of argument only because the name is the first member of an attribute
  // entry; moving it there would break this cast.
  const NameRef* name = static_cast<const NameRef*>(entryOrName);
  const DocElementPayload* payload = tree ? Doc_ElementPayload(tree, node) : nullptr;
  // -10 refuses the change, 0 allows it.
  if (!payload) return -10;
  int32_t scope = 0;
  *maskOut = name ? static_cast<uint32_t>(Doc_ClassifyAttr(&payload->name, name, &scope)) : 0;
  const ElementTypeRecord* elementRecord = Doc_GetVocabElement(&payload->name, nullptr);
  // Attributes the vocabulary lets change pass at once. The rules below decide about the rest, and
  // only for the element kinds listed there.
  if (Doc_IsAttrChangeable(tree, node, elementRecord, AttrRecordOf(name))) return 0;
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(tree, node);
  if (!OneOf(element, {id.applet, id.button, id.embed, id.iframe, id.input, id.object, id.canvas})) return -10;
  // Elements whose records follow their attributes when made cannot follow them afterwards.
  if (OneOf(element, {id.applet, id.embed, id.iframe, id.object}) && Hdoc_GetSlot(tree, node, 1)) return -10;
  // The same rule for form controls, whose record sits in slot 2 instead of slot 1.
  if ((element == id.button || element == id.input) && Hdoc_GetSlot(tree, node, 2)) return -10;
  // For these two, being in the document is enough for a refusal, with or without a record.
  if ((element == id.object || element == id.canvas) && InDocument(observer, node)) return -10;
  return observer->record && Doc_IsRelatedToMarked(observer->record, node) ? -10 : 0;
}

// ---- Reactions ----

int32_t Elem_UpdateEventHandler(DocObserver* observer, ArenaHandle node, int32_t elementId, const NameRef* name,
                                const char* value, int32_t length) {
  DocTree* tree = observer->tree;
  const DocElementPayload* payload = Doc_ElementPayload(tree, node);
  const ElementTypeRecord* elementRecord = payload ? Doc_GetVocabElement(&payload->name, nullptr) : nullptr;
  // The element's own record takes part in the lookup, so the same attribute name can be an event
  // on one element and none on another.
  const int32_t event = Doc_EventForAttr(elementRecord, AttrRecordOf(name));
  if (event < 0 || !observer->record) return 0;
  const HdocIds& id = Hdoc_Ids();
  // The body's and the frameset's handlers are the document's.
  const ArenaHandle owner = elementId == id.body || elementId == id.frameset ? tree->root : node;
  DocItemStore* store = nullptr;
  DocItem* item = nullptr;
  // A failed lookup is out of memory, while success without an item means there is nothing that
  // could hold the handler.
  if (!Doc_GetRenderItem(observer->record, owner, &store, &item)) return -6;
  if (!item) return 0;
  // Removing the attribute stores an empty text under the event; the item itself stays.
  return Node_SetChildString(store, item, event, 0, value ? value : "", value ? length : 0) ? 0 : -6;
}

int32_t Elem_HrefChanged(DocObserver* observer, ArenaHandle node) {
  // The link's state (visited or not, a link at all) is decided when its boxes are built.
  return Rebuild(observer, node);
}

int32_t Elem_ImageSourceChanged(DocObserver* observer, ArenaHandle node) {
  DocTree* tree = observer->tree;
  // The new address gets its item and load at once (the load walk has passed the element); the old
  // item stays until the rebuild has taken the box that shows it (Hdoc_CollectOrphanResources).
  Hdoc_SetSlot(tree, node, 1, 0);
  // Outside the document only the slot is cleared and no load is started.
  if (InDocument(observer, node)) {
    // Mode 1 marks an image input, 0 any other element.
    const int32_t mode = Hdoc_ElementId(tree, node) == Hdoc_Ids().input ? 1 : 0;
    if (Elem_StartImageLoad(observer, node, "src", mode, 1) != 0) return -6;
  }
  // Comes after the load has been started, so a failed start returns before a rebuild is queued.
  return Rebuild(observer, node);
}

int32_t Elem_SrcChanged(DocObserver* observer, ArenaHandle node) {
  DocTree* tree = observer->tree;
  // The low bit of slot 1 tells that the script's load has been started.
  const ArenaHandle started = Hdoc_GetSlot(tree, node, 1) & 1;
  // The old entry (the tree builder's or the load walk's) is no longer the element's: a run of it
  // still queued starts nothing.
  Js_ReleaseElementScript(Frm_ScriptStore(observer->frame), static_cast<uint32_t>(node));
  Hdoc_SetSlot(tree, node, 3, 0);
  // An element the load walk has not reached yet is started there, with the new address.
  if (!started || !InDocument(observer, node)) return 0;
  // Only running out of memory is passed on; other answers of the start do not fail the attribute
  // change.
  return Elem_StartScriptLoad(observer, node) == -6 ? -6 : 0;
}

int32_t Elem_SizeChanged(DocObserver* observer, ArenaHandle node, int32_t elementId, const char* value,
                         int32_t length) {
  const HdocIds& id = Hdoc_Ids();
  const ArenaHandle control = ControlOf(observer, node);
  if (!control || !g_attr || !g_attr->setControlSize) return 0;
  // Both a missing and an unreadable size give -1 here and end up at the default of the element
  // below.
  int32_t size = Elem_ParseUnsigned(value, length);
  if (elementId == id.input) {
    const int32_t kind = ControlKind(observer, control);
    // Other inputs, such as check boxes, take no size from this attribute.
    if (kind != FORM_KIND_TEXT && kind != FORM_KIND_PASSWORD && kind != FORM_KIND_FILE) return 0;
    if (size <= 0) size = 20;
  } else if (size <= 0) {
    // 0 stands for no given size on a select, where a text field falls back to 20.
    size = 0;
  }
  // -1 fills the place where a textarea passes its columns. The answer says whether a relayout is
  // due: zero skips the mark and is not treated as a failure.
  if (g_attr->setControlSize(observer->frame, control, size, -1)) {
    const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
    const ArenaHandle layoutNode = Hdoc_LayoutNode(observer->tree, node);
    if (ops && ops->markRelayout && layoutNode && observer->layout) ops->markRelayout(observer->layout, layoutNode);
  }
  return 0;
}

int32_t Elem_TextareaSizeChanged(DocObserver* observer, ArenaHandle node) {
  const ArenaHandle control = ControlOf(observer, node);
  if (!control || !g_attr || !g_attr->setControlSize) return 0;
  // Used when the frame offers no defaults of its own; otherwise the callback overwrites them.
  int32_t defaultCols = 20, defaultRows = 2;
  if (g_attr->textAreaSize) g_attr->textAreaSize(observer->frame, &defaultCols, &defaultRows);
  char text[32];
  int32_t length = 0;
  // Both dimensions are read again from the tree, whichever of them changed, because the control
  // takes them in one call. The tree must therefore hold the new value before the reaction runs.
  int32_t cols = Hdoc_AttrCopy(observer->tree, node, "cols", text, sizeof text, &length) ? Elem_ParseUnsigned(text, length) : -1;
  int32_t rows = Hdoc_AttrCopy(observer->tree, node, "rows", text, sizeof text, &length) ? Elem_ParseUnsigned(text, length) : -1;
  // Zero, unreadable and missing values all take the default, so rows="0" gives the default number
  // of rows.
  if (cols <= 0) cols = defaultCols;
  if (rows <= 0) rows = defaultRows;
  // Rows go first and columns second, the reverse of the order in which they are read above.
  if (g_attr->setControlSize(observer->frame, control, rows, cols)) {
    const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
    const ArenaHandle layoutNode = Hdoc_LayoutNode(observer->tree, node);
    if (ops && ops->markRelayout && layoutNode && observer->layout) ops->markRelayout(observer->layout, layoutNode);
  }
  return 0;
}

int32_t Elem_BorderChanged(DocObserver* observer, ArenaHandle node) {
  // A table's border decides the frame and rules its table records hold and its cells' borders:
  // the table is built again with them.
  return Rebuild(observer, node);
}

int32_t Elem_DisabledChanged(DocObserver* observer, ArenaHandle node, int32_t elementId, int32_t present) {
  const HdocIds& id = Hdoc_Ids();
  const ArenaHandle control = ControlOf(observer, node);
  if (control && g_attr && g_attr->applyControlEvent) {
    // Stays 1 for elements that are neither a control nor an option, so these are not reported as
    // failures.
    int32_t ok = 1;
    if (OneOf(elementId, {id.button, id.input, id.select, id.textarea})) {
      ok = g_attr->applyControlEvent(observer->frame, control, HDOC_CONTROL_DISABLED, present, 0);
    } else if (elementId == id.option) {
      // An option is addressed by its control and its index there; without the index callback the
      // first one is taken.
      const int32_t index = g_attr->optionIndex ? g_attr->optionIndex(observer->frame, control) : 0;
      ok = g_attr->applyControlEvent(observer->frame, control, HDOC_CONTROL_OPTION_DISABLED, present, index);
    }
    if (!ok) return -6;
  }
  // A button is restyled even when it has no control record; for the other elements the control's
  // event is all that happens.
  return elementId == id.button ? Restyle(observer, node, 0) : 0;
}

int32_t Elem_ReadonlyChanged(DocObserver* observer, ArenaHandle node, int32_t present) {
  const ArenaHandle control = ControlOf(observer, node);
  if (!control || !g_attr || !g_attr->applyControlEvent) return 0;
  return g_attr->applyControlEvent(observer->frame, control, HDOC_CONTROL_READONLY, present, 0) ? 0 : -6;
}

int32_t Elem_MaxlengthChanged(DocObserver* observer, ArenaHandle node, const char* value, int32_t length) {
  const ArenaHandle control = ControlOf(observer, node);
  if (!control || !g_attr || !g_attr->applyControlEvent) return 0;
  // A removed or unreadable value is passed on as -1, "10" as 10.
  return g_attr->applyControlEvent(observer->frame, control, HDOC_CONTROL_MAXLENGTH, Elem_ParseUnsigned(value, length),
                                   0)
             ? 0
             : -6;
}

int32_t Elem_TargetChanged(DocObserver* observer, ArenaHandle node, int32_t elementId, const char* value,
                           int32_t length) {
  const HdocIds& id = Hdoc_Ids();
  Atom target = nullptr;
  if (value && length > 0) {
    target = Atom_Intern(value, length, 0);
  } else {
    const HdocFormOps* forms = Hdoc_GetFormOps();
    // An empty or removed target falls back to the frame's default, or to the empty name when no
    // default can be asked for. The atom is released below on this path too, so the callback has
    // to hand over a reference of its own.
    target = forms && forms->defaultTarget ? forms->defaultTarget(observer->frame) : Atom_Intern("", 0, 0);
  }
  if (!target) return -6;
  int32_t result = 0;
  if (elementId == id.form) {
    const ArenaHandle form = Hdoc_GetSlot(observer->tree, node, 1);
    if (form) result = FormField(observer, form, HDOC_FORM_TARGET, 0, target, nullptr, 0);
  } else if (Hdoc_LayoutNode(observer->tree, node) && g_attr && g_attr->setLinkTarget) {
    result = g_attr->setLinkTarget(observer->frame, node, target) ? 0 : -6;
  }
  // Reached on each path that got an atom, after the receivers have been called.
  Atom_Release(target);
  return result;
}

int32_t Elem_UsemapChanged(DocObserver* observer, ArenaHandle node) {
  const HdocFormOps* forms = Hdoc_GetFormOps();
  if (!Hdoc_LayoutNode(observer->tree, node) || !forms || !forms->resolveMapBindings) return 0;
  // Binds the maps of the whole frame again and not just this element's.
  return forms->resolveMapBindings(observer->frame) ? 0 : -6;
}

int32_t Elem_UpdateMapName(DocObserver* observer, ArenaHandle node) {
  const HdocFormOps* forms = Hdoc_GetFormOps();
  // Maps that have no layout node are not registered here.
  if (!Hdoc_LayoutNode(observer->tree, node) || !forms || !forms->registerMap) return 0;
  char name[256];
  int32_t length = 0;
  // The name attribute goes first, and id counts only when name is missing or empty. With neither,
  // nothing is registered and the call succeeds.
  if ((!Hdoc_AttrCopy(observer->tree, node, "name", name, sizeof name, &length) || length <= 0) &&
      (!Hdoc_AttrCopy(observer->tree, node, "id", name, sizeof name, &length) || length <= 0)) {
    return 0;
  }
  if (!forms->registerMap(observer->frame, name, length, node)) return -6;
  // Must follow the registration: images whose usemap found no map before can match the new name
  // only once it is known.
  return forms->resolveMapBindings && !forms->resolveMapBindings(observer->frame) ? -6 : 0;
}

int32_t Elem_CanvasSizeChanged(DocObserver* observer, ArenaHandle node, int32_t isWidth, const char* value,
                               int32_t length) {
  const ArenaHandle record = Hdoc_GetSlot(observer->tree, node, 1);
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  // Needs the canvas record as well as a frame whose mode has this bit set; otherwise the size is
  // left alone.
  if (!record || !(facts.modeFlags & 0x80000) || !g_attr || !g_attr->resizeCanvas) return 0;
  int32_t width = 300, height = 150;
  // Fetches the current size, because the resize takes both dimensions and only one of them has
  // changed.
  if (g_attr->canvasSize) g_attr->canvasSize(observer->frame, record, &width, &height);
  int32_t parsed = 0;
  // Only the changed dimension is parsed, with 300 or 150 handed in as its default; the other
  // keeps the value fetched above.
  Elem_ParsePositiveLength(value, value ? length : 0, isWidth ? 300 : 150, &parsed);
  (isWidth ? width : height) = parsed;
  return g_attr->resizeCanvas(observer->frame, record, width, height) ? 0 : -6;
}

// ---- Attribute changed ----

namespace {

// Picks the reaction by attribute first and by element second, and the first matching branch
// answers. An attribute on an element it means nothing to gives 0. Several reactions read the tree
// instead of value, so the tree must already be changed.
int32_t React(DocObserver* observer, ArenaHandle node, int32_t element, int32_t attr, const NameRef* name,
              const char* value, int32_t length, const InitiatorInfo* initiator) {
  const AttrIds& a = Ids();
  const HdocIds& id = Hdoc_Ids();
  const bool present = value != nullptr;
  // Attributes that only the element's style reads.
  if (OneOf(attr, {a.align, a.background, a.bgcolor, a.bgproperties, a.bottommargin, a.cellspacing, a.clear, a.dir,
                   a.hspace, a.leftmargin, a.noshade, a.rightmargin, a.text, a.topmargin, a.vspace, a.behavior,
                   a.direction, a.loop, a.scrolldelay})) {
    return Restyle(observer, node, 0);
  }
  // The descendants are covered too: a class can appear in selectors that match elements further
  // down, and cellpadding is felt by the table's cells.
  if (attr == a.cellpadding || attr == a.cls) return Restyle(observer, node, 1);
  if (attr == a.id) {
    // A map can be known by its id, so its registration is renewed before the restyle, which every
    // element gets.
    if (element == id.map && Elem_UpdateMapName(observer, node) == -6) return -6;
    return Restyle(observer, node, 1);
  }
  if (attr == a.color) return element == IdOfFont() || element == IdOfHr() ? Restyle(observer, node, 0) : 0;
  if (attr == a.face) return element == IdOfFont() ? Restyle(observer, node, 0) : 0;
  if (attr == a.marginheight || attr == a.marginwidth) return element == id.body ? Restyle(observer, node, 0) : 0;
  if (attr == a.height || attr == a.width) {
    // A canvas gets a new drawing size and then the restyle as well; only running out of memory
    // stops it in between.
    if (element == id.canvas && Elem_CanvasSizeChanged(observer, node, attr == a.width, value, length) == -6) return -6;
    return Restyle(observer, node, 0);
  }
  // Only a table is built again; on other elements the border is a matter of style alone.
  if (attr == a.border) return element == id.table ? Elem_BorderChanged(observer, node) : Restyle(observer, node, 0);
  if (attr == a.size) {
    // The same attribute is a style on font and hr but the size of a control on input and select.
    if (element == IdOfFont() || element == IdOfHr()) return Restyle(observer, node, 0);
    if (element == id.input || element == id.select) return Elem_SizeChanged(observer, node, element, value, length);
    return 0;
  }
  // The only reaction that is told who made the change.
  if (attr == a.style) return Hdoc_StyleAttributeChanged(observer, node, initiator);
  if (attr == a.cols || attr == a.rows) return element == id.textarea ? Elem_TextareaSizeChanged(observer, node) : 0;
  if (attr == a.href) {
    if (element == id.a || element == id.area) return Elem_HrefChanged(observer, node);
    if (element == id.link) return Elem_UpdateLinkSheet(observer, node);
    return 0;
  }
  if (attr == a.charset || attr == a.media || attr == a.rel) {
    return element == id.link ? Elem_UpdateLinkSheet(observer, node) : 0;
  }
  if (attr == a.type) {
    // Type chooses the marker of lists and their items. A changed type on an input has no reaction
    // here.
    if (OneOf(element, {id.dir, id.li, id.menu, id.ol, id.ul})) return Restyle(observer, node, 0);
    if (element == id.link) return Elem_UpdateLinkSheet(observer, node);
    return 0;
  }
  if (attr == a.src) {
    if (element == id.iframe) return Elem_FrameSrcChanged(observer, node);
    // An input counts only while its type is "image"; on other inputs src changes nothing.
    if (element == id.img || (element == id.input && IsImageInput(observer, node))) {
      return Elem_ImageSourceChanged(observer, node);
    }
    if (element == id.script) return Elem_SrcChanged(observer, node);
    return 0;
  }
  if (attr == a.usemap) {
    // For an object, slot 1 holds its kind as a number and not a record handle, hence the
    // comparison after the cast.
    const bool image = element == id.img || (element == id.input && IsImageInput(observer, node)) ||
                       (element == id.object &&
                        static_cast<int32_t>(Hdoc_GetSlot(observer->tree, node, 1)) == HDOC_OBJECT_IMAGE);
    return image ? Elem_UsemapChanged(observer, node) : 0;
  }
  if (attr == a.name) {
    if (element == id.map && Elem_UpdateMapName(observer, node) == -6) return -6;
    if (OneOf(element, {id.button, id.input, id.select, id.textarea})) {
      const ArenaHandle control = ControlOf(observer, node);
      // The null value of a removed name is passed on with length 0.
      if (control && g_attr && g_attr->setControlName &&
          !g_attr->setControlName(observer->frame, control, value, value ? length : 0)) {
        return -6;
      }
      return 0;
    }
    return element == id.form ? FormReaction(observer, node, attr, value, length) : 0;
  }
  if (attr == a.action || attr == a.method || attr == a.enctype || attr == a.acceptCharset) {
    return element == id.form ? FormReaction(observer, node, attr, value, length) : 0;
  }
  if (attr == a.target) {
    return element == id.a || element == id.area || element == id.form
               ? Elem_TargetChanged(observer, node, element, value, length)
               : 0;
  }
  if (attr == a.alt) {
    const ArenaHandle record = Hdoc_GetSlot(observer->tree, node, 1);
    // Without an image record in slot 1 there is nothing that could show the text.
    if ((element != id.img && element != id.input) || !record || !g_attr || !g_attr->setImageAlt) return 0;
    return g_attr->setImageAlt(observer->frame, record, value, value ? length : 0) ? 0 : -6;
  }
  if (attr == a.checked || attr == a.selected) {
    // Pairs checked with input and selected with option. For checked on an option the first
    // comparison is true != false, so it is ignored; selected on an input is ignored the same way.
    if ((attr == a.checked) != (element == id.input) || (attr == a.selected) != (element == id.option)) return 0;
    const ArenaHandle control = ControlOf(observer, node);
    if (control && g_attr && g_attr->setControlState) {
      g_attr->setControlState(observer->frame, control, attr == a.checked ? HDOC_CONTROL_CHECKED : HDOC_CONTROL_SELECTED,
                              present ? 1 : 0);
    }
    return 0;
  }
  if (attr == a.value) {
    const ArenaHandle control = ControlOf(observer, node);
    if (!OneOf(element, {id.button, id.input, id.option}) || !control || !g_attr || !g_attr->setControlText) return 0;
    const int32_t kind = ControlKind(observer, control);
    // Text, password and file fields set currentOnly; buttons, options and the remaining inputs
    // pass 0.
    const int32_t currentOnly = kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_FILE;
    return g_attr->setControlText(observer->frame, control, currentOnly, value, value ? length : 0) ? 0 : -6;
  }
  if (attr == a.disabled) {
    if (!OneOf(element, {id.button, id.input, id.select, id.textarea, id.option})) return 0;
    // Presence counts and not the text, so disabled="false" still disables, as HTML has it.
    return Elem_DisabledChanged(observer, node, element, present ? 1 : 0);
  }
  if (attr == a.readonly) {
    return element == id.input || element == id.textarea ? Elem_ReadonlyChanged(observer, node, present ? 1 : 0) : 0;
  }
  if (attr == a.maxlength) {
    return element == id.input || element == id.textarea ? Elem_MaxlengthChanged(observer, node, value, length) : 0;
  }
  // Asked without an element to find out whether the attribute is an event at all; the three ids
  // are let through whatever that lookup says. Elem_UpdateEventHandler then asks again with the
  // element's record and drops what is no event there.
  if (Doc_EventForAttr(nullptr, AttrRecordOf(name)) >= 0 || attr == ATTR_ONRESET || attr == ATTR_ONSUBMIT ||
      attr == ATTR_ONUNLOAD) {
    return Elem_UpdateEventHandler(observer, node, element, name, value, length);
  }
  return 0;
}

}  // namespace

// Entry point for a change already made in the tree. Answers 0 when nothing had to be done or the
// reaction succeeded; a null value means the attribute was removed.
int32_t Hdoc_AttributeChanged(DocObserver* observer, ArenaHandle node, const NameRef* name, const char* value,
                              int32_t length, const InitiatorInfo* initiator) {
  DocTree* tree = observer->tree;
  if (!tree || !Doc_ElementPayload(tree, node)) return 0;
  const int32_t attr = AttrIdOf(name);
  // Ids outside the vocabulary's reacting range change nothing.
  if (attr < 1 || attr > 140) return 0;
  const int32_t element = Hdoc_ElementId(tree, node);
  // A removed attribute has no value and no length.
  if (!value) length = -1;
  return React(observer, node, element, attr, name, value, length, initiator);
}
