// Forms and control records: creation, placement in forms and selects, options and groups, the
// attribute setters and the button labels (form_model.h).
#include "paint/forms/form_model.h"

#include <cstring>

#include "foundation/charsets/cs_table.h"
#include "foundation/charsets/cs_util.h"
#include "foundation/text/str_handle.h"
#include "markup/items/attr_value.h"

namespace {

// Attribute decoding modes of the texts.
constexpr int32_t DECODE_NAME = 4;
// Used for the values of text and password fields as well as of submit, reset and plain buttons.
constexpr int32_t DECODE_BUTTON_VALUE = 2;
// Used for the other kinds that take a value from the document, such as checkboxes and text areas.
constexpr int32_t DECODE_VALUE = 3;

void FreeHandle(MemHandle handle) {
  if (handle != nullptr) Mem_FreeHandle(handle);
}

// A copy of a description text; *ok is 0 when a given text could not be copied.
MemHandle CopyText(const FormText& text, bool* ok) {
  // A missing text gives null and leaves *ok alone, so null with *ok still true means "not given".
  // As *ok is cleared but not set here, several copies can share one flag and be checked once at
  // the end.
  if (text.text == nullptr) return nullptr;
  MemHandle copy = Str_NewHandle(text.text, text.length, 0);
  if (copy == nullptr) *ok = false;
  return copy;
}

// Follows CopyText's rule for null and *ok, but runs the text through the attribute decoder in the
// given mode.
MemHandle DecodeText(FormStore* store, const FormText& text, int32_t charset, int32_t mode, bool* ok) {
  if (text.text == nullptr) return nullptr;
  MemHandle decoded = Attr_DecodeToHandle(text.text, text.length, store->context, charset, charset, mode);
  if (decoded == nullptr) *ok = false;
  return decoded;
}

// Decides which kinds take an input format, a size and a maximum length. Hidden and file inputs
// count; a select does not and has its size set separately.
bool IsTextKind(uint32_t kind) {
  return kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_FILE || kind == FORM_KIND_HIDDEN ||
         kind == FORM_KIND_TEXTAREA;
}

// These are the handles a control record owns. A new handle field has to join the list or it
// outlives its record. Each is set to null after freeing, so a second call finds nothing to free.
void ReleaseControlHandles(FormControlRecord* r) {
  MemHandle* handles[] = {&r->value,         &r->defaultValue, &r->name,      &r->label,      &r->text,
                          &r->valueSnapshot, &r->inputFormat,  &r->inputMode, &r->accept,     &r->fileChosen};
  for (MemHandle* h : handles) {
    FreeHandle(*h);
    *h = nullptr;
  }
}

// Action and target are shared atoms and give back one reference; name, id and accept are the
// record's own copies and are freed. The record ends up empty.
void ReleaseFormHandles(FormRecord* f) {
  if (f->action != nullptr) Atom_Release(f->action);
  if (f->target != nullptr) Atom_Release(f->target);
  FreeHandle(f->name);
  FreeHandle(f->id);
  FreeHandle(f->accept);
  *f = FormRecord{};
}

// Record payloads start with a tag word so that a handle of the wrong kind reads as null.
constexpr uint32_t TAG_FORM = 0x464f524d;
constexpr uint32_t TAG_CONTROL = 0x4354524c;
// The tag has to stay the first member, because TagOf and FreeRecord read the first word of a
// payload before they know which type it is.
struct FormNode {
  uint32_t tag;
  FormRecord form;
};
struct ControlNode {
  uint32_t tag;
  FormControlRecord control;
};

uint32_t TagOf(FormStore* store, ArenaHandle node) {
  if (node == 0) return 0;
  // The root's payload is a single word holding 0, which equals neither tag, so the root reads as
  // no record, just like handle 0.
  return *static_cast<uint32_t*>(Tree_GetPayload(&store->tree, node));
}

// Called for nodes while the store's tree is freed. The tag picks the release routine, and the
// root's tag of 0 releases nothing.
void FreeRecord(Tree* tree, ArenaHandle node, void* /*context*/) {
  void* payload = Tree_GetPayload(tree, node);
  const uint32_t tag = *static_cast<uint32_t*>(payload);
  if (tag == TAG_FORM) ReleaseFormHandles(&static_cast<FormNode*>(payload)->form);
  if (tag == TAG_CONTROL) ReleaseControlHandles(&static_cast<ControlNode*>(payload)->control);
}

// The node comes back tagged and zeroed but not linked anywhere; Fmod_InsertControl gives it its
// place in the tree.
ArenaHandle NewControlNode(FormStore* store) {
  const ArenaHandle node = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(ControlNode)));
  if (node == 0) return 0;
  auto* payload = static_cast<ControlNode*>(Tree_GetPayload(&store->tree, node));
  std::memset(static_cast<void*>(payload), 0, sizeof(ControlNode));
  payload->tag = TAG_CONTROL;
  return node;
}

// Pre-order steps inside the subtree of root (root itself excluded); 0 past its end.
ArenaHandle NextInSubtree(Tree* tree, ArenaHandle root, ArenaHandle node) {
  const TreeNode* links = Tree_GetNode(tree, node);
  if (links->firstChild != 0) return links->firstChild;
  // Climbs until some ancestor below root has a next sibling. In a select holding group G with
  // options A and B, followed by option C, the order is G, A, B, C: from B the climb passes G and
  // finds C.
  while (node != root && node != 0) {
    links = Tree_GetNode(tree, node);
    if (links->nextSibling != 0) return links->nextSibling;
    node = links->parent;
  }
  return 0;
}

// The reverse of NextInSubtree. In a select holding G with A and B, then C, the step back from C
// goes to G's last descendant, B; from A it goes to G; from G it gives 0, since root is left out.
ArenaHandle PrevInSubtree(Tree* tree, ArenaHandle root, ArenaHandle node) {
  if (node == root || node == 0) return 0;
  const TreeNode* links = Tree_GetNode(tree, node);
  const ArenaHandle parent = links->parent;
  if (parent != 0 && Tree_GetNode(tree, parent)->firstChild == node) return parent == root ? 0 : parent;
  ArenaHandle at = Tree_PrevSibling(tree, node);
  if (at == 0) return parent == root ? 0 : parent;
  while (ArenaHandle last = Tree_LastChild(tree, at)) at = last;
  return at;
}

bool IsBlankOrComma(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == ','; }

}  // namespace

// ---- Store ----

int32_t Fmod_InitStore(FormStore* store, int32_t charset, const FormHostOps* ops, void* context) {
  *store = FormStore{};
  store->charset = charset;
  store->ops = ops;
  store->context = context;
  store->listRows[0] = 4;
  store->listRows[1] = 1;
  if (!Tree_Init(&store->tree)) return 0;
  // The root needs room for the tag word alone; forms become its children.
  store->root = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(uint32_t)));
  if (store->root == 0) {
    Arena_Destroy(&store->tree);
    return 0;
  }
  *static_cast<uint32_t*>(Tree_GetPayload(&store->tree, store->root)) = 0;
  Tree_SetRoot(&store->tree, store->root);
  // The implicit form needs the root in place, since Fmod_NewForm links under it. Being made
  // first, it is the root's first child, so Fmod_GetIndexes numbers it 0.
  store->implicitForm = Fmod_NewForm(store, nullptr);
  if (store->implicitForm == 0) {
    Arena_Destroy(&store->tree);
    return 0;
  }
  return 1;
}

void Fmod_FreeStore(FormStore* store) {
  if (store->root != 0) {
    // The records' handles and atoms live outside the arena, so they have to be released through
    // FreeRecord before the arena goes.
    Tree_FreeSubtreeEx(&store->tree, store->root, FreeRecord, nullptr);
    Arena_Destroy(&store->tree);
  }
  if (store->defaultTarget != nullptr) Atom_Release(store->defaultTarget);
  *store = FormStore{};
}

// Gives null for handle 0 and for a node that holds a control, so callers can use it as a kind
// test too.
FormRecord* Fmod_Form(FormStore* store, ArenaHandle form) {
  if (TagOf(store, form) != TAG_FORM) return nullptr;
  return &static_cast<FormNode*>(Tree_GetPayload(&store->tree, form))->form;
}

FormControlRecord* Fmod_Control(FormStore* store, ArenaHandle control) {
  if (TagOf(store, control) != TAG_CONTROL) return nullptr;
  return &static_cast<ControlNode*>(Tree_GetPayload(&store->tree, control))->control;
}

// ---- Forms ----

ArenaHandle Fmod_NewForm(FormStore* store, const FormDescription* d) {
  const ArenaHandle node = Tree_NewNode(&store->tree, static_cast<int32_t>(sizeof(FormNode)));
  if (node == 0) return 0;
  FormRecord made{};
  if (d != nullptr) {
    bool ok = true;
    made.name = CopyText(d->name, &ok);
    made.id = CopyText(d->id, &ok);
    if (d->accept.text != nullptr && d->accept.length > 0) made.accept = CopyText(d->accept, &ok);
    // Name, id and accept are tested together. The atoms are not retained yet, so the release
    // touches just the copies, and the node has no tag yet, so it is freed without the FreeRecord
    // callback.
    if (!ok) {
      ReleaseFormHandles(&made);
      Tree_FreeSubtree(&store->tree, node);
      return 0;
    }
    made.action = d->action != nullptr ? Atom_Retain(d->action) : nullptr;
    made.target = d->target != nullptr ? Atom_Retain(d->target) : nullptr;
    made.acceptCharset = d->charset;
    // A method other than POST becomes GET.
    made.method = static_cast<uint16_t>(d->method == FORM_METHOD_POST ? FORM_METHOD_POST : FORM_METHOD_GET);
    // GET forces the URL encoding and ignores the description: GET with multipart ends as URL,
    // POST with multipart stays multipart, and POST with an unknown number falls to URL in the
    // next test.
    made.encoding = static_cast<uint16_t>(made.method == FORM_METHOD_GET ? FORM_ENCODING_URL : d->encoding);
    if (made.encoding != FORM_ENCODING_PLAIN && made.encoding != FORM_ENCODING_MULTIPART) {
      made.encoding = FORM_ENCODING_URL;
    }
    made.layoutNode = d->node;
  }
  auto* payload = static_cast<FormNode*>(Tree_GetPayload(&store->tree, node));
  payload->tag = TAG_FORM;
  // The copy hands the ownership of the handles and atoms to the node, so the local record must
  // not be released after this.
  payload->form = made;
  // With no node to go before, the form is added at the end, so forms stand in the order they were
  // made.
  Tree_InsertBefore(&store->tree, store->root, 0, node);
  return node;
}

// The new copy is made before the old name is freed, so a failed allocation leaves the name as it
// was. A null text removes the name.
int32_t Fmod_SetFormName(FormStore* store, ArenaHandle form, const char* text, int32_t length) {
  MemHandle name = nullptr;
  if (text != nullptr && (name = Str_NewHandle(text, length, 0)) == nullptr) return 0;
  FormRecord* f = Fmod_Form(store, form);
  if (f == nullptr) {
    FreeHandle(name);
    return 0;
  }
  FreeHandle(f->name);
  f->name = name;
  return 1;
}

int32_t Fmod_SetFormTarget(FormStore* store, ArenaHandle form, const char* text, int32_t length) {
  Atom target = nullptr;
  if (text != nullptr) {
    if ((target = Atom_Intern(text, length, 0)) == nullptr) return 0;
  } else if (store->defaultTarget != nullptr) {
    target = Atom_Retain(store->defaultTarget);
  }
  FormRecord* f = Fmod_Form(store, form);
  if (f == nullptr) {
    if (target != nullptr) Atom_Release(target);
    return 0;
  }
  // The new atom is already held when the old one is released, so setting the same target again
  // cannot drop its last reference.
  if (f->target != nullptr) Atom_Release(f->target);
  f->target = target;
  return 1;
}

int32_t Fmod_SetFormAction(FormStore* store, ArenaHandle form, const char* text, int32_t length) {
  // A null text is stored as an empty atom, so after a successful call the action is not null,
  // whereas a form made without one holds null.
  Atom action = Atom_Intern(text != nullptr ? text : "", text != nullptr ? length : 0, 0);
  if (action == nullptr) return 0;
  FormRecord* f = Fmod_Form(store, form);
  if (f == nullptr) {
    Atom_Release(action);
    return 0;
  }
  if (f->action != nullptr) Atom_Release(f->action);
  f->action = action;
  return 1;
}

// Changes the method alone. The rule that GET goes with the URL encoding is applied in
// Fmod_NewForm and not again here, so the encoding stays as it was.
void Fmod_SetFormMethod(FormStore* store, ArenaHandle form, int32_t method) {
  if (FormRecord* f = Fmod_Form(store, form)) f->method = static_cast<uint16_t>(method);
}
void Fmod_SetFormEncoding(FormStore* store, ArenaHandle form, int32_t encoding) {
  if (FormRecord* f = Fmod_Form(store, form)) f->encoding = static_cast<uint16_t>(encoding);
}
void Fmod_SetFormCharset(FormStore* store, ArenaHandle form, int32_t charset) {
  if (FormRecord* f = Fmod_Form(store, form)) f->acceptCharset = charset;
}

// The document's charset wins wherever it stands in the list; otherwise the first name that is
// known, and with none known the document's charset again. For "foo, iso-8859-1 utf-8" a UTF-8
// document gets UTF-8, and a document in a third charset gets iso-8859-1.
int32_t Fmod_PickAcceptCharset(const char* list, int32_t length, int32_t documentCharset) {
  int32_t first = -1;
  int32_t i = 0;
  while (list != nullptr && i < length) {
    while (i < length && IsBlankOrComma(list[i])) ++i;
    const int32_t start = i;
    while (i < length && !IsBlankOrComma(list[i])) ++i;
    // No characters between separators means the list has ended, as with a trailing comma.
    if (i == start) break;
    const CharsetInfo* row = Cs_FindByName(list + start, i - start);
    if (row == nullptr) continue;
    const int32_t id = Cs_RowId(row);
    if (id == documentCharset) return documentCharset;
    if (first < 0) first = id;
  }
  return first >= 0 ? first : documentCharset;
}

// ---- Controls ----

void Fmod_InitControlState(FormControlInit* init, ArenaHandle element, int32_t charset) {
  std::memset(static_cast<void*>(init), 0, sizeof(*init));
  init->element = element;
  init->charset = charset;
  init->maxLength = -1;
  init->textColour = 0xFF000000u;
  // The starting direction and bidi values are ones that Fmod_NewControl does not test for, so an
  // untouched init sets no trait bits.
  init->direction = 83;
  init->bidi = 99;
  init->optionIndex = -1;
}

// Finds the kind for an input's type, ignoring case and surrounding blanks: " Radio " is trimmed
// to five characters and matches "radio". Null, empty and unknown types, "text" among them, become
// a text field.
int32_t Fmod_InputKind(const char* type, int32_t length) {
  if (type == nullptr) return FORM_KIND_TEXT;
  while (length > 0 && (type[0] == ' ' || type[0] == '\t' || type[0] == '\n' || type[0] == '\r')) ++type, --length;
  while (length > 0 && (type[length - 1] == ' ' || type[length - 1] == '\t' || type[length - 1] == '\n' ||
                        type[length - 1] == '\r')) {
    --length;
  }
  static const struct {
    const char* name;
    int32_t kind;
  } kTypes[] = {{"password", FORM_KIND_PASSWORD}, {"checkbox", FORM_KIND_CHECKBOX}, {"radio", FORM_KIND_RADIO},
                {"submit", FORM_KIND_SUBMIT},     {"reset", FORM_KIND_RESET},       {"file", FORM_KIND_FILE},
                {"hidden", FORM_KIND_HIDDEN},     {"image", FORM_KIND_IMAGE},       {"button", FORM_KIND_BUTTON}};
  for (const auto& t : kTypes) {
    const int32_t n = static_cast<int32_t>(std::strlen(t.name));
    if (n != length) continue;
    // Setting bit 0x20 turns an ASCII capital into its small letter, which works because the table
    // holds small letters only.
    int32_t i = 0;
    while (i < n && (type[i] | 0x20) == t.name[i]) ++i;
    if (i == n) return t.kind;
  }
  return FORM_KIND_TEXT;
}

// Collects everything in a local record first and makes the node last, so one release covers a
// failure at any step. The new control is not in the tree yet; Fmod_InsertControl links it.
ArenaHandle Fmod_NewControl(FormStore* store, const FormControlInit* init) {
  const int32_t kind = init->kind;
  // Options and option groups have makers of their own, and a kind outside this range is refused
  // before anything is allocated.
  if (kind < FORM_KIND_TEXT || kind > FORM_KIND_SELECT) return 0;
  bool ok = true;
  FormControlRecord made{};
  made.name = DecodeText(store, init->name, init->charset, DECODE_NAME, &ok);
  // File inputs and selects take no value from the description.
  if (kind != FORM_KIND_FILE && kind != FORM_KIND_SELECT) {
    if (init->value.text != nullptr) {
      // Despite its name this is also true for text and password fields; it picks the decoding
      // mode.
      const bool button = kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_SUBMIT ||
                          kind == FORM_KIND_RESET || kind == FORM_KIND_BUTTON;
      // A text field's value loses its line feeds before the decoder would turn them into spaces.
      FormText raw = init->value;
      char* stripped = nullptr;
      if (kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD) {
        // The extra byte keeps the request above zero for an empty value, so null can be read as a
        // failed allocation.
        stripped = static_cast<char*>(Mem_Alloc(raw.length + 1));
        if (stripped == nullptr) ok = false;
        int32_t n = 0;
        for (int32_t i = 0; stripped != nullptr && i < raw.length; ++i) {
          // Line feeds alone are dropped: "a\nb" becomes "ab", and a carriage return stays for the
          // decoder.
          if (raw.text[i] != '\n') stripped[n++] = raw.text[i];
        }
        raw = FormText{stripped, n};
      }
      if (ok) made.value = DecodeText(store, raw, init->charset, button ? DECODE_BUTTON_VALUE : DECODE_VALUE, &ok);
      if (stripped != nullptr) Mem_Free(stripped);
    } else if (ok && (kind == FORM_KIND_SUBMIT || kind == FORM_KIND_RESET)) {
      // Reached when no value was given at all. An empty value attribute has a text pointer, so it
      // takes the branch above and does not get the default label.
      made.value = Fmod_DefaultButtonLabel(store, kind, init->charset);
      ok = made.value != nullptr;
    } else if (ok && (kind == FORM_KIND_CHECKBOX || kind == FORM_KIND_RADIO)) {
      // A checkbox or radio button without a value submits "on", as HTML defines.
      made.value = Str_NewHandleFromCStr("on");
      ok = made.value != nullptr;
    }
    if (ok && made.value != nullptr) {
      // The default is a second copy, not the same handle, because the record frees both.
      made.defaultValue = Str_DupHandle(made.value);
      ok = made.defaultValue != nullptr;
    }
  }
  if (ok && kind == FORM_KIND_FILE) made.accept = CopyText(init->accept, &ok);
  if (ok && IsTextKind(static_cast<uint32_t>(kind))) made.inputFormat = CopyText(init->inputFormat, &ok);
  if (ok && (kind == FORM_KIND_TEXT || kind == FORM_KIND_PASSWORD || kind == FORM_KIND_TEXTAREA)) {
    made.inputMode = CopyText(init->inputMode, &ok);
  }
  // A failed text leaves the node at 0, so the next test catches failed texts and a failed node
  // alike.
  const ArenaHandle node = ok ? NewControlNode(store) : 0;
  if (node == 0) {
    ReleaseControlHandles(&made);
    return 0;
  }
  made.kind = static_cast<uint32_t>(kind);
  made.element = init->element;
  made.form = init->form;
  made.charset = init->charset;
  made.textColour = init->textColour;
  made.backgroundColour = init->backgroundColour;
  made.hostWidth = made.hostHeight = made.reportedWidth = made.reportedHeight = -1;
  made.maxLength = -1;
  made.walkIndex = -1;
  if (kind == FORM_KIND_SELECT) made.size = init->size;
  if (IsTextKind(static_cast<uint32_t>(kind))) {
    // Hidden and file inputs store size and maximum length as well, since IsTextKind counts them
    // in.
    made.size = init->size;
    made.maxLength = init->maxLength;
  }
  if (kind == FORM_KIND_TEXTAREA) {
    made.rows = init->rows;
    made.cols = init->cols;
  }
  made.font = init->font;
  made.extra = init->extra;
  // One bit comes from the direction and at most one from bidi. Direction 123 with bidi 46 gives 1
  // | 2 = 3; direction 123 with bidi 16 gives 1 | 4 = 5.
  made.traits = (init->direction == 123 ? 1u : 0u) | (init->bidi == 16 ? 4u : 0u) | (init->bidi == 46 ? 2u : 0u);
  uint32_t flags = 0;
  // A read-only store marks the controls made in it as both read-only and disabled, whatever their
  // attributes say.
  if (init->readOnly || (store->flags & FSTORE_READ_ONLY) != 0) flags |= FCTL_READ_ONLY;
  if (init->disabled || (store->flags & FSTORE_READ_ONLY) != 0) flags |= FCTL_DISABLED;
  // The current state and the default start out equal but have separate flags, so one can change
  // without the other.
  if (init->checked) flags |= FCTL_CHECKED | FCTL_DEFAULT_CHECKED;
  if (init->multiple && kind == FORM_KIND_SELECT) flags |= FCTL_MULTIPLE;
  if (init->required) flags |= FCTL_REQUIRED;
  made.flags = flags;
  *Fmod_Control(store, node) = made;
  return node;
}

// Works like Fmod_NewControl, with texts copied as given and not decoded. Without a value
// attribute both value and default stay null, which tells "no value" from an empty one.
ArenaHandle Fmod_NewOption(FormStore* store, const FormControlInit* init) {
  bool ok = true;
  FormControlRecord made{};
  made.label = CopyText(init->label, &ok);
  if (ok && init->value.text != nullptr) {
    made.value = CopyText(init->value, &ok);
    if (ok) made.defaultValue = CopyText(init->value, &ok);
  }
  if (ok) {
    // A missing text is stored as an empty handle, so an option made here has a text handle in
    // every case.
    made.text = Str_NewHandle(init->text.text, init->text.text != nullptr ? init->text.length : 0, 0);
    ok = made.text != nullptr;
  }
  const ArenaHandle node = ok ? NewControlNode(store) : 0;
  if (node == 0) {
    ReleaseControlHandles(&made);
    return 0;
  }
  made.kind = FORM_KIND_OPTION;
  // An option a script made may come with a selection of its own, apart from its default.
  const bool selected = init->ownSelection != 0 ? init->ownSelection == 2 : init->selected != 0;
  made.flags = (init->disabled ? FCTL_DISABLED : 0u) | (init->selected ? FCTL_DEFAULT_SELECTED : 0u) |
               (selected ? FCTL_SELECTED : 0u);
  made.element = init->element;
  made.form = init->form;
  made.select = init->select;
  made.group = init->group;
  made.charset = init->charset;
  made.textColour = init->textColour;
  made.backgroundColour = init->backgroundColour;
  made.walkIndex = -1;
  made.maxLength = -1;
  const FormControlRecord* select = Fmod_Control(store, init->select);
  // An option has no host control of its own; it carries the one of its select, or 0 when the
  // select has none yet.
  made.hostControl = select != nullptr ? select->hostControl : 0;
  *Fmod_Control(store, node) = made;
  return node;
}

// A group has a label but no value, text or selection. Its hostGroup id stays 0 until
// Fmod_InsertControl gets one from the host.
ArenaHandle Fmod_NewOptionGroup(FormStore* store, const FormControlInit* init) {
  bool ok = true;
  FormControlRecord made{};
  made.label = CopyText(init->label, &ok);
  const ArenaHandle node = ok ? NewControlNode(store) : 0;
  if (node == 0) {
    ReleaseControlHandles(&made);
    return 0;
  }
  made.kind = FORM_KIND_OPTGROUP;
  made.flags = init->disabled ? FCTL_DISABLED : 0u;
  made.element = init->element;
  made.form = init->form;
  made.select = init->select;
  made.group = init->group;
  made.charset = init->charset;
  made.textColour = init->textColour;
  made.backgroundColour = init->backgroundColour;
  made.walkIndex = -1;
  made.maxLength = -1;
  const FormControlRecord* select = Fmod_Control(store, init->select);
  made.hostControl = select != nullptr ? select->hostControl : 0;
  *Fmod_Control(store, node) = made;
  return node;
}

// Rewrites the links and colours in the record without moving the node, so the tree changes when
// Fmod_InsertControl runs. An option or group also takes over the host control of its new select.
void Fmod_SetControlInfo(FormStore* store, ArenaHandle control, const FormControlInit* init) {
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return;
  r->form = init->form;
  r->textColour = init->textColour;
  r->backgroundColour = init->backgroundColour;
  if (r->kind == FORM_KIND_OPTION || r->kind == FORM_KIND_OPTGROUP) {
    r->select = init->select;
    r->group = init->group;
    const FormControlRecord* select = Fmod_Control(store, init->select);
    const intptr_t host = select != nullptr ? select->hostControl : 0;
    Fmod_Control(store, control)->hostControl = host;
  }
}

void Fmod_FindInsertContext(FormStore* store, ArenaHandle select, ArenaHandle before, ArenaHandle parent,
                            FormInsertContext* out) {
  *out = FormInsertContext{0, 0, 0, -1, 0};
  // With nothing to go before, the context keeps its defaults of no option and index -1.
  if (before == 0 || select == 0) return;
  // Walks forward from before to the first option, noting on the way the first group of the parent
  // that the host knows. Going before group G, whose first option is A, directly in the select
  // gives group G, option A and sameParent 1.
  for (ArenaHandle node = before; node != 0; node = NextInSubtree(&store->tree, select, node)) {
    // Still inside the parent while the node lies in its subtree.
    bool inParent = false;
    // The climb starts at the node itself. When an option goes into group G and before is an
    // option that follows G, the climb misses G and sameParent is 0.
    for (ArenaHandle up = node; up != 0; up = Tree_GetNode(&store->tree, up)->parent) {
      if (up == parent) {
        inParent = true;
        break;
      }
    }
    const FormControlRecord* r = Fmod_Control(store, node);
    if (r == nullptr) continue;
    // A group without a host id is passed over, since the host could not find it.
    if (r->kind == FORM_KIND_OPTGROUP && inParent && out->group == 0 && r->hostGroup != 0) {
      out->group = node;
      out->groupHostId = r->hostGroup;
    } else if (r->kind == FORM_KIND_OPTION) {
      out->option = node;
      out->optionIndex = Fmod_GetOptionIndex(store, node);
      out->sameParent = inParent ? 1 : 0;
      return;
    }
  }
}

// Places a control in the tree, then lets saved state be restored, then tells the host's list. The
// order matters: indexes are counted from the tree, and the host is told of the option as it is
// after the restore.
void Fmod_InsertControl(FormStore* store, ArenaHandle control, const FormControlInit* init, int32_t restore) {
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return;
  const uint32_t kind = r->kind;
  // A control without a form goes under the implicit form, and its record then names that form.
  ArenaHandle form = r->form != 0 ? r->form : store->implicitForm;
  r->form = form;
  const bool optionLike = kind == FORM_KIND_OPTION || kind == FORM_KIND_OPTGROUP;
  const ArenaHandle select = r->select;
  // An option belongs under its group, else under its select; with neither it is kept directly
  // under the form.
  ArenaHandle parent = optionLike ? (r->group != 0 ? r->group : select) : form;
  if (optionLike && parent == 0) parent = form;
  const ArenaHandle before = init != nullptr ? init->before : 0;
  FormInsertContext where{0, 0, 0, -1, 0};
  // Worked out before the insertion, so that a new option is not counted in the index of the one
  // it goes before.
  if (optionLike && before != 0) Fmod_FindInsertContext(store, select, before, parent, &where);
  if (Tree_IsLinked(&store->tree, control)) Tree_Unlink(&store->tree, control);
  const TreeNode* beforeLinks = before != 0 ? Tree_GetNode(&store->tree, before) : nullptr;
  // The place before is honoured only when that node is a child of the chosen parent; otherwise
  // the control goes to the parent's end.
  Tree_InsertBefore(&store->tree, parent, beforeLinks != nullptr && beforeLinks->parent == parent ? before : 0,
                    control);

  int32_t optionIndex = 0;
  if (kind == FORM_KIND_OPTION) {
    if (FormControlRecord* s = Fmod_Control(store, select)) {
      s->optionCount += 1;
      // An option added at the end has the last index, so the count answers: the third option gets
      // 3 - 1 = 2. One placed before another has to be counted from the start.
      optionIndex = before != 0 ? Fmod_GetOptionIndex(store, control) : s->optionCount - 1;
    }
  }
  if (restore && (store->flags & FSTORE_NO_RESTORE) == 0 && store->ops != nullptr &&
      store->ops->restoreState != nullptr) {
    int32_t formIndex = 0, itemIndex = 0;
    // For an option or group the item index is that of its select, and optionIndex tells the
    // options apart.
    Fmod_GetIndexes(store, form, optionLike ? select : control, &formIndex, &itemIndex);
    if (store->ops->restoreState(store->context, control, formIndex, itemIndex, optionIndex)) {
      if (FormControlRecord* again = Fmod_Control(store, control)) again->flags |= FCTL_RESTORED;
    }
  }
  const FormControlRecord* s = Fmod_Control(store, select);
  // The host is told only about options and groups whose select already has a host control; for
  // the rest the work ends here.
  if (!optionLike || s == nullptr || s->hostControl == 0 || store->ops == nullptr) return;
  const intptr_t host = s->hostControl;
  HostControlInfo info;
  Fmod_BuildHostControlInfo(store, control, nullptr, &info);
  bool refused = false;
  if (kind == FORM_KIND_OPTION && store->ops->addOption != nullptr) {
    refused = !store->ops->addOption(store->context, host, &info, &where);
    // The list may show the new option as its first choice: the select holds it too.
    if (!refused) Fmod_TakeHostSelection(store, select, control);
  } else if (kind == FORM_KIND_OPTGROUP && store->ops->addOptionGroup != nullptr) {
    const int32_t id = store->ops->addOptionGroup(store->context, host, &info, &where);
    if (id == 0) refused = true;
    // A refused group stores id 0, which keeps it out of Fmod_FindInsertContext and of the host
    // call in Fmod_RemoveControl.
    if (FormControlRecord* g = Fmod_Control(store, control)) g->hostGroup = id;
  }
  if (refused && store->ops->postNotify != nullptr) store->ops->postNotify(store->context, FMOD_NOTICE_HOST_REFUSED);
  // A drop-down is as wide as its widest option: a new one may widen it.
  if (!refused && Fmod_SelectRows(store, select) == 1) Fmod_RemeasureControl(store, select);
}

// Takes a control away from its select or form and from the host, but does not free it. Whatever
// depends on the old links is read before they are cleared, and the list is measured and asked for
// its selection after the node has moved.
void Fmod_RemoveControl(FormStore* store, ArenaHandle control) {
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return;
  // The select that loses its selected option, to learn what its list shows then.
  const ArenaHandle losing = r->kind == FORM_KIND_OPTION && (r->flags & FCTL_SELECTED) != 0 ? r->select : 0;
  // The drop-down an option or group leaves, measured again: it may narrow.
  const ArenaHandle narrowing = (r->kind == FORM_KIND_OPTION || r->kind == FORM_KIND_OPTGROUP) &&
                                        r->hostControl != 0 && Fmod_SelectRows(store, r->select) == 1
                                    ? r->select
                                    : 0;
  if (r->kind == FORM_KIND_OPTION) {
    // The host removes options by position, so the index has to be counted while the option is
    // still linked in its select.
    const int32_t index = Fmod_GetOptionIndex(store, control);
    r = Fmod_Control(store, control);
    if (r->hostControl != 0 && store->ops != nullptr && store->ops->removeOption != nullptr) {
      store->ops->removeOption(store->context, r->hostControl, index);
    }
    if (FormControlRecord* s = Fmod_Control(store, Fmod_Control(store, control)->select)) s->optionCount -= 1;
    r = Fmod_Control(store, control);
    // With the select cleared, Fmod_GetOptionIndex gives -1 for the option and Fmod_NthOption no
    // longer starts from it.
    r->select = r->group = 0;
    r->hostControl = 0;
    r->form = 0;
  } else if (r->kind == FORM_KIND_OPTGROUP) {
    // A group the host never gave an id is not known to it, so there is nothing to remove there.
    if (r->hostGroup != 0 && r->hostControl != 0 && store->ops != nullptr &&
        store->ops->removeOptionGroup != nullptr) {
      store->ops->removeOptionGroup(store->context, r->hostControl, r->hostGroup);
    }
    r = Fmod_Control(store, control);
    r->hostGroup = 0;
    r->select = r->group = 0;
    r->hostControl = 0;
    r->form = 0;
  } else {
    Fmod_HideHostControl(store, control);
  }
  Tree_Unlink(&store->tree, control);
  // The record is parked at the end of the implicit form, so its handle stays valid and the
  // control can be inserted again.
  Tree_InsertBefore(&store->tree, store->implicitForm, 0, control);
  if (narrowing != 0) Fmod_RemeasureControl(store, narrowing);
  // A single list that lost its choice may show another (a drop-down's list takes its first enabled
  // option): the first option it shows selected is the select's too.
  const FormControlRecord* s = losing != 0 ? Fmod_Control(store, losing) : nullptr;
  // In a multiple list the options are selected independently, so losing one does not make the
  // list choose another.
  if (s == nullptr || (s->flags & FCTL_MULTIPLE) != 0) return;
  for (ArenaHandle o = Fmod_NthOption(store, losing, 0, 0); o != 0; o = Fmod_NthOption(store, losing, o, 1))
    if (Fmod_TakeHostSelection(store, losing, o) != 0) break;
}

// Copies the text as given, whereas Fmod_NewControl decodes the name. Null removes the name, and a
// failed copy keeps the old one.
int32_t Fmod_SetControlName(FormStore* store, ArenaHandle control, const char* text, int32_t length) {
  MemHandle name = nullptr;
  if (text != nullptr && (name = Str_NewHandle(text, length, 0)) == nullptr) return 0;
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) {
    FreeHandle(name);
    return 0;
  }
  FreeHandle(r->name);
  r->name = name;
  return 1;
}

// The result tells whether the measured size changed, not whether the size was stored. Kinds
// without a size, and a size equal to the present one, give 0 without measuring.
int32_t Fmod_SetSize(FormStore* store, ArenaHandle control, int32_t size) {
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr) return 0;
  const bool sized = r->kind == FORM_KIND_TEXT || r->kind == FORM_KIND_PASSWORD || r->kind == FORM_KIND_FILE ||
                     r->kind == FORM_KIND_TEXTAREA || r->kind == FORM_KIND_SELECT;
  if (!sized || r->size == size) return 0;
  r->size = size;
  return Fmod_RemeasureControl(store, control);
}

int32_t Fmod_SetRowsCols(FormStore* store, ArenaHandle control, int32_t which, int32_t value) {
  FormControlRecord* r = Fmod_Control(store, control);
  if (r == nullptr || r->kind != FORM_KIND_TEXTAREA) return 0;
  // 0 picks the rows; another number picks the columns.
  int32_t* word = which == 0 ? &r->rows : &r->cols;
  if (*word == value) return 0;
  *word = value;
  return Fmod_RemeasureControl(store, control);
}

// Both dimensions of the box count as open here: the box's style is layout's, which the model does
// not read; the host's change report decides.
int32_t Fmod_RemeasureControl(FormStore* store, ArenaHandle control) {
  HostControlInfo info;
  Fmod_BuildHostControlInfo(store, control, nullptr, &info);
  const int32_t changed = Fmod_RefreshHostSize(store, control, &info);
  // The owner hears of it only when the refresh reports a change, so measuring again without
  // effect is silent.
  if (changed && store->ops != nullptr && store->ops->sizeChanged != nullptr) store->ops->sizeChanged(store->context, control);
  return changed;
}

// Start with control 0 to get the form's first control, or the implicit form's when form is 0 too.
// After that the form argument is ignored and siblings are followed, so the options inside a
// select are not visited.
ArenaHandle Fmod_NextControl(FormStore* store, ArenaHandle control, ArenaHandle form) {
  if (control != 0) return Tree_GetNode(&store->tree, control)->nextSibling;
  return Tree_GetNode(&store->tree, form != 0 ? form : store->implicitForm)->firstChild;
}

// Counts the nodes that stand before the form and before the item. With the implicit form first,
// then F1 and F2, F2 has index 2. Form 0 means the implicit form and gives 0, and an item not
// found gets the number of children.
void Fmod_GetIndexes(FormStore* store, ArenaHandle form, ArenaHandle item, int32_t* formIndex, int32_t* itemIndex) {
  *formIndex = 0;
  *itemIndex = 0;
  if (form != 0) {
    int32_t i = 0;
    for (ArenaHandle f = Tree_GetNode(&store->tree, store->root)->firstChild; f != 0 && f != form;
         f = Tree_GetNode(&store->tree, f)->nextSibling) {
      ++i;
    }
    *formIndex = i;
  }
  int32_t i = 0;
  const ArenaHandle parent = form != 0 ? form : store->implicitForm;
  for (ArenaHandle c = Tree_GetNode(&store->tree, parent)->firstChild; c != 0 && c != item;
       c = Tree_GetNode(&store->tree, c)->nextSibling) {
    ++i;
  }
  *itemIndex = i;
}

// Counts n options forward, or backward when n is negative, skipping groups. In a select with
// group G holding A and B, then C, n = 2 from the beginning gives C, and n = -1 from C gives B.
ArenaHandle Fmod_NthOption(FormStore* store, ArenaHandle select, ArenaHandle start, int32_t n) {
  ArenaHandle node = 0;
  if (start != 0) {
    const FormControlRecord* o = Fmod_Control(store, start);
    if (o == nullptr || o->select == 0) return 0;
    // The select comes from the starting option's own record, so callers that pass a start may
    // pass 0 as the select.
    select = o->select;
    node = start;
  } else {
    if (select == 0) return 0;
    node = Tree_GetNode(&store->tree, select)->firstChild;
  }
  const int32_t step = n < 0 ? -1 : 1;
  int32_t count = 0;
  for (; node != 0; node = step > 0 ? NextInSubtree(&store->tree, select, node)
                                    : PrevInSubtree(&store->tree, select, node)) {
    const FormControlRecord* r = Fmod_Control(store, node);
    if (r == nullptr || r->kind != FORM_KIND_OPTION) continue;
    // The starting option counts as 0, so n = 0 returns it and n = 1 the one after it.
    if (count == n) return node;
    count += step;
  }
  return 0;
}

// The index runs through the whole select, across its groups. It is -1 for an option that names no
// select or is not yet linked under the one it names.
int32_t Fmod_GetOptionIndex(FormStore* store, ArenaHandle option) {
  const FormControlRecord* o = Fmod_Control(store, option);
  if (o == nullptr || o->select == 0) return -1;
  int32_t index = 0;
  for (ArenaHandle at = Fmod_NthOption(store, o->select, 0, 0); at != 0; at = Fmod_NthOption(store, 0, at, 1)) {
    if (at == option) return index;
    ++index;
  }
  return -1;
}

// A group the host has not taken holds id 0, so a search for 0 finds the first of those.
ArenaHandle Fmod_FindGroupByHostId(FormStore* store, ArenaHandle select, int32_t hostGroup) {
  if (select == 0) return 0;
  for (ArenaHandle node = Tree_GetNode(&store->tree, select)->firstChild; node != 0;
       node = NextInSubtree(&store->tree, select, node)) {
    const FormControlRecord* r = Fmod_Control(store, node);
    if (r != nullptr && r->kind == FORM_KIND_OPTGROUP && r->hostGroup == hostGroup) return node;
  }
  return 0;
}

// Asks the host first, then uses the built-in Japanese or English words. The caller owns the
// handle, and null means that memory or the conversion failed.
MemHandle Fmod_DefaultButtonLabel(FormStore* store, int32_t kind, int32_t charset) {
  if (store->ops != nullptr && store->ops->defaultLabel != nullptr) {
    if (MemHandle label = store->ops->defaultLabel(store->context, kind, charset)) return label;
  }
  if (Cs_GroupOf(charset) == CS_GROUP_JAPANESE) {
    // U+9001 U+4FE1 (submit) and U+30EA U+30BB U+30C3 U+30C8 (reset), as UTF-16BE.
    static const char kSubmit[] = {'\x90', '\x01', '\x4f', '\xe1'};
    static const char kReset[] = {'\x30', '\xea', '\x30', '\xbb', '\x30', '\xc3', '\x30', '\xc8'};
    const bool reset = kind == FORM_KIND_RESET;
    MemHandle label = Str_NewHandle("", 0, 0);
    if (label == nullptr) return nullptr;
    BufCursor cursor;
    if (!Buf_Begin(label, &cursor, 0)) {
      Mem_FreeHandle(label);
      return nullptr;
    }
    int32_t appended = 0;
    // The byte counts are passed because the arrays have no terminator: four UTF-16 units make 8
    // bytes for reset, two make 4 for submit.
    const int32_t ok = Buf_AppendConverted(label, &cursor, reset ? kReset : kSubmit, reset ? 8 : 4, charset,
                                           CHARSET_UTF_16BE, &appended);
    // The buffer is closed before the result is looked at, so the handle is no longer in use by
    // the cursor when a failed conversion frees it.
    Buf_End(label, &cursor);
    if (!ok) {
      Mem_FreeHandle(label);
      return nullptr;
    }
    return label;
  }
  return Str_NewHandleFromCStr(kind == FORM_KIND_RESET ? "Reset" : "Submit");
}
