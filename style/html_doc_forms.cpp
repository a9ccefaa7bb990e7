// Forms, form controls, labels and image maps of the build walk: the form description, the control
// descriptions read from the attributes, the owner form found in document order, the form-model
// controls made or updated through HdocFormOps, and the control boxes through HdocRecordLayoutOps.
#include <cstring>

#include "foundation/charsets/cs_table.h"
#include "markup/tree/doc_attr.h"
#include "style/css_parser.h"
#include "style/html_doc_attr_changes.h"
#include "style/html_doc_forms.h"
#include "style/html_doc_internal.h"
#include "style/style_getters.h"
#include "style/style_vocab.h"

namespace {

// Null until Hdoc_SetFormOps installs a table. Only the pointer is kept, so the table has to live
// as long as the build uses it. Single entries may be null too, which is why the code tests an
// entry before calling it and treats a missing one as nothing to do.
const HdocFormOps* g_forms = nullptr;
// Without this table, or without its buildControl entry, ControlNode falls back to plain element
// nodes, so controls still get a box but no control-specific one.
const HdocRecordLayoutOps* g_recordLayout = nullptr;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Moves the start and shortens the length in place, without copying. The length is tested before
// each character is read, so an all-blank text ends at length 0 with nothing read past its end.
void Trim(const char** text, int32_t* length) {
  while (*length > 0 && IsSpace(**text)) (*text)++, (*length)--;
  while (*length > 0 && IsSpace((*text)[*length - 1])) (*length)--;
}

// A decimal number: 1 with the value, else 0 (no digits).
int32_t Decimal(const char* text, int32_t length, int32_t* out) {
  // A null text is an attribute without a value. On a 0 answer *out is left as it was, and callers
  // rely on that to keep the default already in the description.
  if (!text) return 0;
  const char* p = text;
  int32_t n = length;
  Trim(&p, &n);
  const int32_t digit = n > 0 && (p[0] == '-' || p[0] == '+') ? 1 : 0;
  // Only one digit after the optional sign is demanded; what follows is left to Attr_ParseInt. "
  // +12px " is trimmed to "+12px", digit becomes 1 and p[1] is '1', so it passes, while "+" and
  // "px" answer 0.
  if (n <= digit || p[digit] < '0' || p[digit] > '9') return 0;
  *out = Attr_ParseInt(p, n, nullptr, nullptr);
  return 1;
}

// Needs an initialised FormText, because the old copy is freed first; for the same reason text
// must not point into out. A repeated attribute therefore replaces the earlier copy without a
// leak. Success leaves a non-null, zero-terminated text even for length 0, so a null text means
// "not set". On failure out is empty.
int32_t CopyText(FormText* out, const char* text, int32_t length) {
  if (out->text) Mem_Free(out->text);
  out->text = nullptr;
  out->length = 0;
  if (length < 0) length = 0;
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (!copy) return 0;
  // A null text arrives here with length 0, and the test keeps it away from memcpy.
  if (length > 0) std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = 0;
  out->text = copy;
  out->length = length;
  return 1;
}

// Clearing the fields makes a second call harmless and lets the FormText be filled again.
void FreeText(FormText* text) {
  if (text->text) Mem_Free(text->text);
  text->text = nullptr;
  text->length = 0;
}

DocTree* DocOf(DocObserver* observer) { return observer->tree; }

ArenaHandle ParentOf(DocTree* tree, ArenaHandle node) {
  const TreeNode* links = Tree_GetNode(tree, node);
  return links ? links->parent : 0;
}

// Visits the element's attributes in order: fn(entry, value, length) answers false to stop with a
// failure. 1 when every attribute was visited.
template <typename Fn>
int32_t EachAttribute(DocTree* tree, ArenaHandle node, Fn fn) {
  // An element without a payload or attribute chunk counts as fully visited, so callers see
  // success and keep their defaults.
  DocElementPayload* payload = Doc_ElementPayload(tree, node);
  if (!payload || !payload->firstChunk) return 1;
  AttrIter iter;
  if (!Attr_IterBegin(&iter, tree, payload->firstChunk)) return 1;
  AttrEntry* entry = nullptr;
  const char* value = nullptr;
  int32_t length = 0;
  int32_t ok = 1;
  while (ok && Attr_IterNext(&iter, &entry, &value, &length)) {
    // A missing value reaches the callback as null with length 0, so callbacks must accept a null
    // pointer. Stopping through ok rather than returning here keeps the Attr_IterEnd call below on
    // the failure path as well.
    if (!fn(entry, value, value ? length : 0)) ok = 0;
  }
  Attr_IterEnd(&iter);
  return ok;
}

// The whole value of the named attribute copied ("" when absent or without a value): 1, or 0
// when out of memory.
int32_t AttributeText(DocTree* tree, ArenaHandle node, const char* name, FormText* out) {
  // The first attribute of that name wins: once found is set, later matches are passed over and
  // the walk simply runs out. If nothing was found, an empty copy is made so that a successful
  // caller has a non-null text.
  bool found = false;
  const int32_t ok = EachAttribute(tree, node, [&](const AttrEntry* e, const char* v, int32_t n) {
    if (found || !Hdoc_AttrNameIs(e, name)) return true;
    found = true;
    return CopyText(out, v, n) != 0;
  });
  return ok && (found || CopyText(out, "", 0));
}

// The copied value is thrown away and only the answer of Hdoc_AttrCopy counts, which is why the
// buffer is so small.
bool HasAttribute(DocTree* tree, ArenaHandle node, const char* name) {
  char buffer[2];
  int32_t length = 0;
  return Hdoc_AttrCopy(tree, node, name, buffer, sizeof buffer, &length) != 0;
}

// The control's node and box; without a control builder a plain element node.
int32_t ControlNode(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                    ArenaHandle style, int32_t boxKind, ArenaHandle control) {
  const ArenaHandle parentNode = Hdoc_LayoutNode(DocOf(observer), parent);
  if (!g_recordLayout || !g_recordLayout->buildControl) return Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  // A parent without a layout node means that nothing is laid out here. This is success without a
  // box, so callers must ask Hdoc_LayoutNode for the node again before they work on its item.
  if (!parentNode) return 1;
  // The handle goes in holding the node's present layout node, if it has one, and comes back
  // holding the one to keep. It is stored only after buildControl succeeds.
  ArenaHandle made = Hdoc_LayoutNode(DocOf(observer), node);
  if (!g_recordLayout->buildControl(observer->layout, parentNode, hint, static_cast<intptr_t>(node), style, boxKind,
                                    control, &made)) {
    return 0;
  }
  Hdoc_SetLayoutNode(DocOf(observer), node, made);
  return 1;
}

int32_t ElementId(DocTree* tree, ArenaHandle node) { return Hdoc_ElementId(tree, node); }

bool IsControlElement(int32_t id) {
  const HdocIds& ids = Hdoc_Ids();
  return id == ids.button || id == ids.input || id == ids.select || id == ids.textarea;
}

// Slot 2 holds the form-model control of an input, button, select, textarea, option or optgroup.
// Slot 1 depends on the element: the form handle on a form, the image record on an image input,
// and the kept selection on an option.
ArenaHandle ControlOf(DocTree* tree, ArenaHandle node) { return Hdoc_GetSlot(tree, node, 2); }

// Takes the first byte only. The unsigned cast keeps bytes above 127 positive, so byte 0xE9 gives
// 233 and not -23. 0 stands for no shortcut.
int32_t ShortcutKey(const char* text, int32_t length) {
  return text && length > 0 ? static_cast<unsigned char>(text[0]) : 0;
}

// Has to run before any attribute is read. Zeroing makes all texts null, so Elem_FreeControlInfo
// can be called at any later point, and -1 marks "no limit read" and "no index yet", where 0 would
// look like a real value.
void InitInfo(DocObserver* observer, ControlInfo* info, ArenaHandle node) {
  std::memset(info, 0, sizeof *info);
  info->maxLength = -1;
  info->optionIndex = -1;
  if (g_forms && g_forms->initControlState) g_forms->initControlState(info, node, Doc_StoredCharset(DocOf(observer)));
  // Set after the callback, so the description names this node whatever the callback wrote into
  // it.
  info->element = node;
}

// Does the input format demand at least one character? A format whose first entry is "*f" or
// "nf" (any number, or up to n) accepts an empty entry; any other non-empty format does not.
bool FormatDemandsText(const FormText& format) {
  if (!format.text || format.length <= 0) return false;
  // Only the first character decides: "NNN" starts with a letter and demands text, while "*N" and
  // "3N" do not.
  const char c = format.text[0];
  return c != '*' && !(c >= '0' && c <= '9');
}

// The "-wap-input-format" text and the "-wap-input-required" answer of the element's style.
int32_t ReadInputFormat(DocObserver* observer, ArenaHandle style, ControlInfo* info) {
  // Fills inputFormat and required. Without a style or the frame's style tables the code stays
  // CSS_KW_NONE and no format is copied. The answer is 0 only when the format text cannot be
  // copied.
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  int32_t code = CSS_KW_NONE;
  if (style && facts.styles && facts.parser) {
    StyleReader reader;
    // The reader is given the address of a handle, so a local copy of style is passed.
    ArenaHandle slot = style;
    Sty_BeginRead(&reader, &slot, facts.styles);
    uint32_t reference = 0;
    Sty_GetInputFormat(&reader, &reference);
    code = Sty_GetInputRequired(&reader);
    Sty_EndRead(&reader);
    const Atom atom = reference ? Css_ReferenceAtom(facts.parser, reference) : nullptr;
    if (atom && !CopyText(&info->inputFormat, Atom_Text(atom), Atom_Length(atom))) return 0;
  }
  const char* keyword = code == CSS_KW_NONE ? nullptr : Css_KeywordText(code);
  // An explicit "true" or "false" outranks the format. With any other keyword, or none, the format
  // decides: "NNN" alone makes the entry required, but "NNN" together with "false" does not.
  if (keyword && std::strcmp(keyword, "true") == 0) {
    info->required = 1;
  } else if (keyword && std::strcmp(keyword, "false") == 0) {
    info->required = 0;
  } else {
    info->required = FormatDemandsText(info->inputFormat) ? 1 : 0;
  }
  return 1;
}

// The text content of an element (text nodes in document order), line ends made line feeds when
// asked. 1 with a heap copy in *out (none when there is no text), 0 when out of memory.
int32_t TextContent(DocTree* tree, ArenaHandle node, bool normaliseLines, FormText* out) {
  // The out text must be initialised, since an old copy is freed here. The first pass adds up the
  // lengths and the second copies into a buffer of exactly that size, so both passes must accept
  // the same nodes; a filter added to one pass alone could write past the end.
  FreeText(out);
  int32_t total = 0;
  for (int32_t pass = 0; pass < 2; pass++) {
    int32_t used = 0;
    TreeWalker walker;
    Tree_WalkBegin(&walker, node, 1);
    while (!Tree_WalkAtEnd(&walker, node, 0)) {
      ArenaHandle at = 0;
      int32_t phase = 0;
      Tree_WalkNext(&walker, tree, &at, &phase);
      if (!at) break;
      // Nodes are taken in one phase only, so an element's text is not counted again when the walk
      // leaves it.
      if (phase != 1) continue;
      const int32_t kind = Doc_NodeKind(tree, at);
      if (kind != DOC_KIND_TEXT && kind != DOC_KIND_CDATA) continue;
      const DocTextPayload* text = static_cast<const DocTextPayload*>(Tree_GetPayload(tree, at));
      if (!text || !text->textLength) continue;
      const uint32_t offset = text->textOffset;
      const int32_t length = static_cast<int32_t>(text->textLength);
      // Text is stored as an offset into a lockable block, so the base pointer is fetched for each
      // node and used only between lock and unlock.
      const char* base = static_cast<const char*>(Mem_Lock(tree->text.block));
      if (pass == 1) std::memcpy(out->text + used, base + offset, static_cast<size_t>(length));
      Mem_Unlock(tree->text.block);
      used += length;
    }
    if (pass == 0) {
      total = used;
      // No text leaves out->text null with a success answer. Callers must test the pointer, not
      // just the result.
      if (!total) return 1;
      out->text = static_cast<char*>(Mem_Alloc(total + 1));
      if (!out->text) return 0;
    }
  }
  int32_t n = total;
  if (normaliseLines) {
    int32_t w = 0;
    // Rewrites in place, which works because w does not overtake r. The six characters "a\r\nb\rc"
    // become the five "a\nb\nc": the pair at positions 1 and 2 gives one line feed, the lone
    // return at 4 gives another, and n ends as 5.
    for (int32_t r = 0; r < total; r++) {
      const char c = out->text[r];
      if (c == '\r') {
        out->text[w++] = '\n';
        if (r + 1 < total && out->text[r + 1] == '\n') r++;
      } else {
        out->text[w++] = c;
      }
    }
    n = w;
  }
  out->text[n] = 0;
  out->length = n;
  return 1;
}

// A 0 answer can mean no box, no ensureItem entry, or a failed ensureItem. Callers that must tell
// failure apart check the first two themselves.
ArenaHandle ItemOf(DocObserver* observer, ArenaHandle node) {
  const ArenaHandle layoutNode = Hdoc_LayoutNode(DocOf(observer), node);
  if (!layoutNode || !g_forms || !g_forms->ensureItem) return 0;
  return g_forms->ensureItem(observer->frame, observer->layout, layoutNode, node);
}

// The item of a control's box: disabled flag and pseudo-class mask. 1, or 0 when out of memory.
int32_t MarkControlItem(DocObserver* observer, ArenaHandle node, const ControlInfo* info, ArenaHandle* itemOut) {
  *itemOut = 0;
  // Sorts out the harmless reasons for having no item before ItemOf is called, so a 0 from ItemOf
  // below can only be a failure. Success with *itemOut still 0 means there is nothing to mark.
  if (!Hdoc_LayoutNode(DocOf(observer), node) || !g_forms || !g_forms->ensureItem) return 1;
  const ArenaHandle item = ItemOf(observer, node);
  if (!item) return 0;
  if (info->disabled && g_forms->setItemFlags) g_forms->setItemFlags(observer->frame, item, HDOC_ITEM_DISABLED);
  if (g_forms->setItemPseudoMask) g_forms->setItemPseudoMask(observer->frame, item, HDOC_PSEUDO_CONTROL);
  *itemOut = item;
  return 1;
}

int32_t AddItemRecord(DocObserver* observer, ArenaHandle item, int32_t kind, ArenaHandle control) {
  // A non-zero item can only have come from g_forms, so testing the item first also covers the
  // table pointer.
  if (!item || !g_forms->addItemRecord) return 1;
  // A record of this kind that is already there counts as success, so building the same element
  // again does not add a second one.
  if (g_forms->hasItemRecord && g_forms->hasItemRecord(observer->frame, item, kind)) return 1;
  return g_forms->addItemRecord(observer->frame, item, kind, control);
}

// The owner form, preceding control and the shortcut key of a control description.
void FindOwner(DocObserver* observer, ArenaHandle node, ControlInfo* info) {
  // One search fills both form and before. It has to run before Elem_UpdateFormControl, which
  // passes the description on to the form model.
  info->form = Elem_FindFormOwner(observer, node, &info->before);
}

}  // namespace

void Hdoc_SetFormOps(const HdocFormOps* ops) { g_forms = ops; }
const HdocFormOps* Hdoc_GetFormOps() { return g_forms; }
void Hdoc_SetRecordLayoutOps(const HdocRecordLayoutOps* ops) { g_recordLayout = ops; }
const HdocRecordLayoutOps* Hdoc_GetRecordLayoutOps() { return g_recordLayout; }

// Works on a partly filled description, so Elem_StartForm calls it on success and failure alike.
// The action and target atoms each hold a reference that is given back here.
void Elem_FreeFormDescription(FormDescription* d) {
  if (d->action) Atom_Release(d->action);
  if (d->target) Atom_Release(d->target);
  d->action = nullptr;
  d->target = nullptr;
  FreeText(&d->name);
  FreeText(&d->id);
  FreeText(&d->accept);
}

void Elem_FreeControlInfo(ControlInfo* info) {
  // The list has to name each FormText that the readers may fill in ControlInfo; a text field left
  // out of it would leak with each control.
  FormText* texts[] = {&info->accept, &info->name,  &info->value, &info->imageSource, &info->label,
                       &info->text,   &info->alt,   &info->inputFormat, &info->inputMode};
  for (FormText* t : texts) FreeText(t);
}

// ---- Forms ----

int32_t Elem_StartForm(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                       ArenaHandle style) {
  // Defaults are set first because absent attributes do not reach the callback. The attributes are
  // then read, target and action completed, the plain node built, and last the form object made,
  // since its description carries the layout node.
  DocTree* tree = DocOf(observer);
  FormDescription d{};
  d.charset = Doc_TreeCharset(tree);
  d.method = FORM_METHOD_GET;
  d.encoding = FORM_ENCODING_URL;
  FormText action{};
  bool hasAction = false;
  int32_t ok = EachAttribute(tree, node, [&](const AttrEntry* e, const char* v, int32_t n) {
    if (Hdoc_AttrNameIs(e, "accept-charset")) {
      // The first name of the list that names a known charset.
      for (int32_t i = 0; v && i < n;) {
        while (i < n && (IsSpace(v[i]) || v[i] == ',')) i++;
        // For "foo, utf-8" the first name is tried with start 0 and length 3. If it is unknown,
        // the comma and space are skipped and "utf-8" is tried with start 5 and length 5. If no
        // name is known, the tree's charset stays.
        int32_t start = i;
        while (i < n && !IsSpace(v[i]) && v[i] != ',') i++;
        if (i > start) {
          if (const CharsetInfo* row = Cs_FindByName(v + start, i - start)) {
            d.charset = Cs_RowId(row);
            break;
          }
        }
      }
      return true;
    }
    if (Hdoc_AttrNameIs(e, "accept")) return CopyText(&d.accept, v, n) != 0;
    if (Hdoc_AttrNameIs(e, "action")) {
      hasAction = true;
      return CopyText(&action, v, n) != 0;
    }
    if (Hdoc_AttrNameIs(e, "enctype")) {
      // Any other value, including a missing one, falls back to URL encoding.
      d.encoding = Hdoc_EqualsNoCase(v, n, "text/plain")            ? FORM_ENCODING_PLAIN
                   : Hdoc_EqualsNoCase(v, n, "multipart/form-data") ? FORM_ENCODING_MULTIPART
                                                              : FORM_ENCODING_URL;
      return true;
    }
    if (Hdoc_AttrNameIs(e, "method")) {
      d.method = Hdoc_EqualsNoCase(v, n, "post") ? FORM_METHOD_POST : FORM_METHOD_GET;
      return true;
    }
    if (Hdoc_AttrNameIs(e, "id")) return CopyText(&d.id, v, n) != 0;
    if (Hdoc_AttrNameIs(e, "name")) return CopyText(&d.name, v, n) != 0;
    if (Hdoc_AttrNameIs(e, "target")) {
      // A repeated target attribute would otherwise lose the reference held by the earlier atom.
      if (d.target) Atom_Release(d.target);
      d.target = Atom_Intern(v ? v : "", n, 0);
      return d.target != nullptr;
    }
    return true;
  });
  // Done after the walk because method and enctype may come in either order. With
  // enctype="multipart/form-data" and no method, the form is sent by GET and the encoding goes
  // back to URL.
  if (d.method == FORM_METHOD_GET) d.encoding = FORM_ENCODING_URL;
  // When a target attribute was read, d.target is non-null even for an empty value, so the frame's
  // default serves only forms without that attribute.
  if (ok && !d.target && g_forms && g_forms->defaultTarget) d.target = g_forms->defaultTarget(observer->frame);
  if (ok && hasAction && action.length > 0 && g_forms && g_forms->resolveUrl) {
    const int32_t resolved = g_forms->resolveUrl(observer->frame, action.text, action.length, &d.action);
    // Result -6 fails the whole build. Any other non-zero result only drops the address, and the
    // form goes on with the empty action made below.
    if (resolved == -6) ok = 0;
    if (resolved != 0 && d.action) Atom_Release(d.action), d.action = nullptr;
  }
  if (ok && !d.action) {
    d.action = Atom_Intern("", 0, 0);
    if (!d.action) ok = 0;
  }
  FreeText(&action);
  if (ok) ok = Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  if (ok) {
    d.node = Hdoc_LayoutNode(tree, node);
    // A form handle already in slot 1 is kept when the element is built again, so its controls
    // stay with the same form. The description is freed below, so newForm has to copy or take over
    // what it wants to keep.
    if (!Hdoc_GetSlot(tree, node, 1) && g_forms && g_forms->newForm) {
      const ArenaHandle form = g_forms->newForm(observer->frame, &d);
      if (!form) ok = 0;
      Hdoc_SetSlot(tree, node, 1, form);
    }
  }
  Elem_FreeFormDescription(&d);
  return ok;
}

// Pass 0 looks for the form and pass 1 for the nearest earlier control of that form. Pass 2 runs
// only when there is no form, and takes over the owner of an earlier control whose form is still
// current. A result of 0 means the control has no form.
ArenaHandle Elem_FindFormOwner(DocObserver* observer, ArenaHandle node, ArenaHandle* preceding) {
  DocTree* tree = DocOf(observer);
  const HdocIds& id = Hdoc_Ids();
  *preceding = 0;
  const ArenaHandle top = tree->root;
  // There is nothing before the root to search, and without the callbacks no ownership can be
  // asked for.
  if (!top || node == top || !g_forms) return 0;
  ArenaHandle form = 0;
  // A reverse walk meets every earlier node and every ancestor once in its leaving phase.
  for (int32_t pass = 0; pass < 3; pass++) {
    TreeWalker walker;
    Tree_WalkBegin(&walker, node, 0);
    ArenaHandle at = 0;
    int32_t phase = 0;
    Tree_WalkPrev(&walker, tree, &at, &phase);  // the control itself
    while (!Tree_WalkAtEnd(&walker, top, 0)) {
      Tree_WalkPrev(&walker, tree, &at, &phase);
      if (!at) break;
      if (phase != 0 || Doc_NodeKind(tree, at) != DOC_KIND_ELEMENT) continue;
      const int32_t element = ElementId(tree, at);
      if (pass == 0) {
        // The nearest open form: its start ends the search, its end marker ends it without one.
        if (element == id.endForm) break;
        // A form element without a form handle in slot 1 is passed over, and the search goes on to
        // earlier nodes.
        if (element == id.form && Hdoc_GetSlot(tree, at, 1)) {
          form = Hdoc_GetSlot(tree, at, 1);
          break;
        }
      } else if (IsControlElement(element) && ControlOf(tree, at) && g_forms->controlForm) {
        const ArenaHandle control = ControlOf(tree, at);
        const ArenaHandle owner = g_forms->controlForm(observer->frame, control);
        // The walk runs backwards, so the first match is the closest earlier control. Controls of
        // other forms in between are skipped.
        if (pass == 1 && owner == form) {
          *preceding = control;
          break;
        }
        // A control whose form is no longer current does not end the search; the walk goes on to
        // earlier ones.
        if (pass == 2 && owner && g_forms->formIsCurrent && g_forms->formIsCurrent(observer->frame, owner)) {
          *preceding = control;
          return owner;
        }
      } else if (pass == 1 && element == id.form && Hdoc_GetSlot(tree, at, 1) == form) {
        // The start of the form itself is reached, so no earlier control is looked for. *preceding
        // stays 0, which marks the form's first control.
        break;
      }
    }
    // The loop's own increment follows, so setting pass to 1 here continues with pass 2 and skips
    // pass 1, which needs a form. When a form was found, pass 1 runs and then leaves the loop, so
    // pass 2 does not.
    if (pass == 0 && !form) pass = 1;  // no form: look for a preceding control of the current form
    else if (pass == 1) break;
  }
  return form;
}

// ---- Control descriptions ----

int32_t Elem_ReadInputAttributes(DocObserver* observer, ArenaHandle node, ControlInfo* info) {
  // Also reads the attributes of a button. When an attribute is repeated the later one wins,
  // because each match overwrites the field or replaces the copied text.
  return EachAttribute(DocOf(observer), node, [&](const AttrEntry* e, const char* v, int32_t n) {
    int32_t number = 0;
    if (Hdoc_AttrNameIs(e, "accept")) return CopyText(&info->accept, v, n) != 0;
    // The comma expression stores the value and then answers true, meaning "go on". The CopyText
    // lines answer false when memory runs out, which ends the walk with a failure.
    if (Hdoc_AttrNameIs(e, "accesskey")) return info->shortcutKey = ShortcutKey(v, n), true;
    if (Hdoc_AttrNameIs(e, "alt")) return CopyText(&info->alt, v, n) != 0;
    // Presence alone counts: checked="false" checks the control too. The same holds for disabled
    // and readonly.
    if (Hdoc_AttrNameIs(e, "checked")) return info->checked = 1, true;
    if (Hdoc_AttrNameIs(e, "disabled")) return info->disabled = 1, true;
    if (Hdoc_AttrNameIs(e, "inputmode")) return CopyText(&info->inputMode, v, n) != 0;
    if (Hdoc_AttrNameIs(e, "maxlength")) {
      // An unreadable number leaves the -1 from InitInfo, unless the callback there changed it.
      if (Decimal(v, n, &number)) info->maxLength = number;
      return true;
    }
    if (Hdoc_AttrNameIs(e, "name")) return CopyText(&info->name, v, n) != 0;
    if (Hdoc_AttrNameIs(e, "readonly")) return info->readOnly = 1, true;
    if (Hdoc_AttrNameIs(e, "size")) {
      if (Decimal(v, n, &number)) info->size = number;
      return true;
    }
    if (Hdoc_AttrNameIs(e, "src")) return CopyText(&info->imageSource, v, n) != 0;
    if (Hdoc_AttrNameIs(e, "tabindex")) {
      // Zero and negative numbers are ignored, so tabIndex above 0 is the test for an explicit tab
      // position.
      if (Decimal(v, n, &number) && number > 0) info->tabIndex = number;
      return true;
    }
    if (Hdoc_AttrNameIs(e, "type")) return info->kind = v ? Attr_ParseInputType(v, n) : 0, true;
    if (Hdoc_AttrNameIs(e, "value")) return CopyText(&info->value, v, n) != 0;
    return true;
  });
}

int32_t Elem_ReadTextareaAttributes(DocObserver* observer, ArenaHandle node, ControlInfo* info) {
  info->kind = FORM_KIND_TEXTAREA;
  // For a text area this field carries the wrap code, so it is cleared of anything the state
  // callback may have put there.
  info->size = 0;
  info->tabIndex = 0;
  return EachAttribute(DocOf(observer), node, [&](const AttrEntry* e, const char* v, int32_t n) {
    int32_t number = 0;
    if (Hdoc_AttrNameIs(e, "accesskey")) return info->shortcutKey = ShortcutKey(v, n), true;
    if (Hdoc_AttrNameIs(e, "cols")) {
      // Zero or negative values are let through here; Elem_StartTextarea replaces them with the
      // preferred size.
      if (Decimal(v, n, &number)) info->cols = number;
      return true;
    }
    if (Hdoc_AttrNameIs(e, "rows")) {
      if (Decimal(v, n, &number)) info->rows = number;
      return true;
    }
    if (Hdoc_AttrNameIs(e, "disabled")) return info->disabled = 1, true;
    if (Hdoc_AttrNameIs(e, "readonly")) return info->readOnly = 1, true;
    if (Hdoc_AttrNameIs(e, "name")) return CopyText(&info->name, v, n) != 0;
    if (Hdoc_AttrNameIs(e, "inputmode")) return CopyText(&info->inputMode, v, n) != 0;
    if (Hdoc_AttrNameIs(e, "tabindex")) {
      if (Decimal(v, n, &number) && number > 0) info->tabIndex = number;
      return true;
    }
    if (Hdoc_AttrNameIs(e, "wrap")) {
      // The wrap code, and its text in the input mode's field (the later attribute wins).
      info->size = Hdoc_EqualsNoCase(v, n, "off")                                     ? 1
                   : Hdoc_EqualsNoCase(v, n, "soft") || Hdoc_EqualsNoCase(v, n, "virtual")  ? 2
                   : Hdoc_EqualsNoCase(v, n, "hard") || Hdoc_EqualsNoCase(v, n, "physical") ? 3
                                                                                : 0;
      return CopyText(&info->inputMode, v, n) != 0;
    }
    return true;
  });
}

int32_t Elem_ReadSelectAttributes(DocObserver* observer, ArenaHandle node, ControlInfo* info) {
  info->kind = FORM_KIND_SELECT;
  return EachAttribute(DocOf(observer), node, [&](const AttrEntry* e, const char* v, int32_t n) {
    int32_t number = 0;
    if (Hdoc_AttrNameIs(e, "accesskey")) return info->shortcutKey = ShortcutKey(v, n), true;
    if (Hdoc_AttrNameIs(e, "disabled")) return info->disabled = 1, true;
    if (Hdoc_AttrNameIs(e, "multiple")) return info->multiple = 1, true;
    if (Hdoc_AttrNameIs(e, "name")) return CopyText(&info->name, v, n) != 0;
    if (Hdoc_AttrNameIs(e, "size")) {
      if (Decimal(v, n, &number)) info->size = number;
      return true;
    }
    if (Hdoc_AttrNameIs(e, "tabindex")) {
      if (Decimal(v, n, &number) && number > 0) info->tabIndex = number;
      return true;
    }
    return true;
  });
}

// The slot holds the answer shifted by one, because an empty slot reads as 0: 0 gives -1 (nothing
// kept), 1 gives 0 (not selected) and 2 gives 1 (selected). Elements other than options answer -1.
int32_t Elem_OptionOwnSelection(DocTree* tree, ArenaHandle option) {
  if (ElementId(tree, option) != Hdoc_Ids().option) return -1;
  const ArenaHandle kept = Hdoc_GetSlot(tree, option, 1);
  return kept == 0 ? -1 : (kept == 2 ? 1 : 0);
}

void Elem_SetOptionOwnSelection(DocTree* tree, ArenaHandle option, int32_t selected) {
  if (ElementId(tree, option) != Hdoc_Ids().option) return;
  // The inverse of Elem_OptionOwnSelection: -1 is stored as 0, 0 as 1, and any positive value as
  // 2. The two must change together.
  Hdoc_SetSlot(tree, option, 1, selected < 0 ? 0 : (selected ? 2 : 1));
}

int32_t Elem_ReadOptionAttributes(DocObserver* observer, ArenaHandle node, ControlInfo* info) {
  const bool group = ElementId(DocOf(observer), node) == Hdoc_Ids().optgroup;
  info->kind = group ? FORM_KIND_OPTGROUP : FORM_KIND_OPTION;
  // ownSelection uses the same shifted form as the slot, so the 0 from InitInfo means that the
  // option has no selection of its own.
  if (const int32_t own = group ? -1 : Elem_OptionOwnSelection(DocOf(observer), node); own >= 0)
    info->ownSelection = own ? 2 : 1;
  return EachAttribute(DocOf(observer), node, [&](const AttrEntry* e, const char* v, int32_t n) {
    if (Hdoc_AttrNameIs(e, "disabled")) return info->disabled = 1, true;
    if (Hdoc_AttrNameIs(e, "label")) return CopyText(&info->label, v, n) != 0;
    // Groups share this reader but take only disabled and label; selected and value on an optgroup
    // are ignored.
    if (group) return true;
    if (Hdoc_AttrNameIs(e, "selected")) return info->selected = 1, true;
    if (Hdoc_AttrNameIs(e, "value")) return CopyText(&info->value, v, n) != 0;
    return true;
  });
}

// ---- Controls ----

int32_t Elem_UpdateFormControl(DocObserver* observer, ArenaHandle node, ControlInfo* info) {
  // Makes the control on the first build and updates the one in slot 2 on later builds, so the
  // same control object stays with the element. A missing table or newControl entry is success
  // without a control.
  DocTree* tree = DocOf(observer);
  if (!g_forms) return 1;
  ArenaHandle control = ControlOf(tree, node);
  const bool isNew = control == 0;
  if (isNew) {
    if (!g_forms->newControl) return 1;
    control = g_forms->newControl(observer->frame, info);
    if (!control) return 0;
    // Stored before the insertion, so the node can still reach the control if insertControl fails.
    Hdoc_SetSlot(tree, node, 2, control);
  } else if (g_forms->setControlInfo) {
    g_forms->setControlInfo(observer->frame, control, info);
  }
  if (g_forms->insertControl && !g_forms->insertControl(observer->frame, control, info, isNew ? 1 : 0)) return 0;
  return 1;
}

// The order matters: the control must exist before the box, because ControlNode hands it to the
// box builder, and the box must exist before the label, item and image map steps, which work on
// the layout node.
int32_t Elem_CreateControl(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                           ArenaHandle style, ControlInfo* info) {
  DocTree* tree = DocOf(observer);
  // Gives a hidden control without a value attribute an empty, non-null text.
  if (info->kind == FORM_KIND_HIDDEN && !info->value.text && !CopyText(&info->value, "", 0)) return 0;
  if ((info->kind == FORM_KIND_TEXT || info->kind == FORM_KIND_PASSWORD || info->kind == FORM_KIND_FILE) &&
      info->size <= 0) {
    // Covers a missing size as well as size="0" and negative numbers.
    info->size = 20;
  }
  if (!ReadInputFormat(observer, style, info)) return 0;
  if (!Elem_UpdateFormControl(observer, node, info)) return 0;
  const ArenaHandle control = ControlOf(tree, node);
  const ArenaHandle imageRecord = Hdoc_GetSlot(tree, node, 1);
  // The image record in slot 1 can be tied to its control only now, after Elem_UpdateFormControl
  // has filled slot 2.
  if (info->kind == FORM_KIND_IMAGE && imageRecord && g_forms && g_forms->setImageControl) {
    g_forms->setImageControl(observer->frame, imageRecord, control);
  }
  const int32_t boxKind = info->kind == FORM_KIND_HIDDEN  ? HDOC_CONTROL_HIDDEN
                          : info->kind == FORM_KIND_IMAGE ? HDOC_CONTROL_IMAGE
                                                          : HDOC_CONTROL_BOX;
  if (!ControlNode(observer, parent, hint, node, style, boxKind, control)) return 0;
  // Hidden controls leave before Elem_AdoptPendingLabel, so a hidden input inside a label does not
  // use up the label's one chance to find its control.
  if (!Hdoc_LayoutNode(tree, node) || info->kind == FORM_KIND_HIDDEN) return 1;
  Elem_AdoptPendingLabel(observer, node);
  ArenaHandle item = 0;
  if (!MarkControlItem(observer, node, info, &item)) return 0;
  if (!item) return 1;
  if (info->kind == FORM_KIND_IMAGE && info->alt.text && g_forms->setItemText) {
    g_forms->setItemText(observer->frame, item, info->alt.text, info->alt.length);
  }
  if (info->kind == FORM_KIND_CHECKBOX && !AddItemRecord(observer, item, ITEM_RECORD_CHECKBOX, control)) return 0;
  if (info->kind == FORM_KIND_RADIO) {
    if (!AddItemRecord(observer, item, ITEM_RECORD_RADIO, control)) return 0;
    if (info->checked && control && g_forms->checkRadio) g_forms->checkRadio(observer->frame, control);
  }
  if (info->kind == FORM_KIND_IMAGE && !Elem_BindImageMaps(observer, node)) return 0;
  // Checkboxes and radios carry two records on one item. AddItemRecord looks for duplicates by
  // kind, so the first record does not block this one.
  if ((info->kind == FORM_KIND_CHECKBOX || info->kind == FORM_KIND_RADIO) &&
      !AddItemRecord(observer, item, ITEM_RECORD_LABEL_TARGET, control)) {
    return 0;
  }
  return 1;
}

int32_t Elem_StartInput(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                        ArenaHandle style) {
  if (!g_forms) return Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  ControlInfo info;
  InitInfo(observer, &info, node);
  int32_t ok = Elem_ReadInputAttributes(observer, node, &info);
  if (ok) {
    FindOwner(observer, node, &info);
    ok = Elem_CreateControl(observer, parent, hint, node, style, &info);
  }
  Elem_FreeControlInfo(&info);
  return ok;
}

int32_t Elem_StartButton(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                         ArenaHandle style) {
  if (!g_forms) return Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  DocTree* tree = DocOf(observer);
  ControlInfo info;
  InitInfo(observer, &info, node);
  int32_t ok = Elem_ReadInputAttributes(observer, node, &info);
  // A button without a type, or with one such as "text", becomes a submit button; only reset and
  // button keep their kind.
  if (info.kind != FORM_KIND_RESET && info.kind != FORM_KIND_BUTTON) info.kind = FORM_KIND_SUBMIT;
  if (ok) {
    FindOwner(observer, node, &info);
    ok = Elem_UpdateFormControl(observer, node, &info);
  }
  if (ok) ok = ControlNode(observer, parent, hint, node, style, HDOC_CONTROL_BUTTON, ControlOf(tree, node));
  if (ok && Hdoc_LayoutNode(tree, node)) {
    Elem_AdoptPendingLabel(observer, node);
    const ArenaHandle item = g_forms->ensureItem ? ItemOf(observer, node) : 0;
    // A missing ensureItem entry is fine, but an entry that gives no item for a node with a box is
    // a failure.
    if (g_forms->ensureItem && !item) ok = 0;
    if (item) {
      HdocFrameFacts facts;
      Hdoc_DescribeFrame(observer, &facts);
      if (g_forms->setItemShortcut) g_forms->setItemShortcut(observer->frame, item, info.shortcutKey);
      // Only explicit positive positions are stored and counted for the frame.
      if (info.tabIndex > 0) {
        if (g_forms->setItemTabIndex) g_forms->setItemTabIndex(observer->frame, item, info.tabIndex);
        if (g_forms->countTabIndex) g_forms->countTabIndex(observer->frame);
      }
      uint32_t flags = HDOC_ITEM_BUTTON | (info.disabled ? HDOC_ITEM_DISABLED : 0u);
      // The store flags may be absent for a frame; the quiet flag is added only when they exist
      // and have this bit set.
      if (facts.storeFlags && (*facts.storeFlags & 0x2000)) flags |= HDOC_ITEM_QUIET;
      if (g_forms->setItemFlags) g_forms->setItemFlags(observer->frame, item, flags);
      if (g_forms->setItemPseudoMask) g_forms->setItemPseudoMask(observer->frame, item, HDOC_PSEUDO_BUTTON);
    }
  }
  Elem_FreeControlInfo(&info);
  return ok;
}

int32_t Elem_StartTextarea(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                           ArenaHandle style) {
  BuildWalk* walk = Doc_ActiveWalk(observer);
  // Set before anything can return, so the text between the tags is not shown even on the plain
  // path. Elem_EndTextarea clears the flag and reads that text from the tree as the default value.
  walk->flags |= BUILD_WALK_TEXT_HIDDEN;
  if (!g_forms) return Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  DocTree* tree = DocOf(observer);
  ControlInfo info;
  InitInfo(observer, &info, node);
  int32_t ok = Elem_ReadTextareaAttributes(observer, node, &info);
  if (ok) {
    FindOwner(observer, node, &info);
    // The engine's text-area preferences give the size an element leaves open.
    int32_t cols = 0, rows = 0;
    if (g_forms->textAreaSize) g_forms->textAreaSize(observer->frame, &cols, &rows);
    // With cols="0", a negative number or no cols at all, the preferred width is used. If there is
    // no textAreaSize entry that width is 0 as well.
    if (info.cols <= 0) info.cols = cols;
    if (info.rows <= 0) info.rows = rows;
    ok = ReadInputFormat(observer, style, &info);
  }
  if (ok) ok = Elem_UpdateFormControl(observer, node, &info);
  if (ok) ok = ControlNode(observer, parent, hint, node, style, HDOC_CONTROL_BOX, ControlOf(tree, node));
  if (ok && Hdoc_LayoutNode(tree, node)) {
    Elem_AdoptPendingLabel(observer, node);
    ArenaHandle item = 0;
    ok = MarkControlItem(observer, node, &info, &item);
  }
  Elem_FreeControlInfo(&info);
  return ok;
}

int32_t Elem_EndTextarea(DocObserver* observer, const HdocInsertHint*, ArenaHandle node) {
  // Cleared before the early returns; otherwise the text after this element would stay hidden.
  Doc_ActiveWalk(observer)->flags &= ~BUILD_WALK_TEXT_HIDDEN;
  const ArenaHandle control = ControlOf(DocOf(observer), node);
  if (!g_forms || !control) return 1;
  FormText text{};
  if (!TextContent(DocOf(observer), node, true, &text)) return 0;
  // An element without text sets no default value and is not reset.
  if (!text.text) return 1;
  int32_t ok = g_forms->setDefaultValue ? g_forms->setDefaultValue(observer->frame, control, text.text, text.length) : 1;
  FreeText(&text);
  if (!ok) return 0;
  const uint32_t* flags = g_forms->controlFlags ? g_forms->controlFlags(observer->frame, control) : nullptr;
  // A touched control keeps its present state while the default value still changes beneath it,
  // unless the frame says that touched controls are reset as well. Without flags the control
  // counts as untouched.
  const bool touched = flags && (*flags & FORM_CONTROL_TOUCHED);
  const bool resets = g_forms->resetsTouchedControls && g_forms->resetsTouchedControls(observer->frame);
  if ((resets || !touched) && g_forms->resetControl) g_forms->resetControl(observer->frame, control);
  return 1;
}

int32_t Elem_StartSelect(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                         ArenaHandle style) {
  BuildWalk* walk = Doc_ActiveWalk(observer);
  if (!g_forms) {
    // Even without form callbacks the walk must know that it is inside a select; Elem_EndSelect
    // takes both flags away.
    walk->flags |= BUILD_WALK_TEXT_HIDDEN | BUILD_WALK_IN_SELECT;
    return Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  }
  DocTree* tree = DocOf(observer);
  ControlInfo info;
  InitInfo(observer, &info, node);
  int32_t ok = Elem_ReadSelectAttributes(observer, node, &info);
  if (ok) {
    FindOwner(observer, node, &info);
    ok = Elem_UpdateFormControl(observer, node, &info);
  }
  if (ok) ok = ControlNode(observer, parent, hint, node, style, HDOC_CONTROL_BOX, ControlOf(tree, node));
  if (ok && Hdoc_LayoutNode(tree, node)) {
    Elem_AdoptPendingLabel(observer, node);
    ArenaHandle item = 0;
    ok = MarkControlItem(observer, node, &info, &item);
  }
  // Text inside the select is not shown, nor text after a script inside it.
  walk->flags |= BUILD_WALK_TEXT_HIDDEN | BUILD_WALK_IN_SELECT;
  Elem_FreeControlInfo(&info);
  return ok;
}

int32_t Elem_EndSelect(DocObserver* observer, const HdocInsertHint*, ArenaHandle node) {
  Doc_ActiveWalk(observer)->flags &= ~(BUILD_WALK_TEXT_HIDDEN | BUILD_WALK_IN_SELECT);
  const ArenaHandle control = ControlOf(DocOf(observer), node);
  if (!g_forms || !control) return 1;
  // The reset comes last, so it works on a control whose option list is completed and flagged as
  // done. If completing fails, neither of those steps happens.
  if (g_forms->completeOptions && !g_forms->completeOptions(observer->frame, control)) return 0;
  if (uint32_t* flags = g_forms->controlFlags ? g_forms->controlFlags(observer->frame, control) : nullptr) {
    *flags |= FORM_CONTROL_OPTIONS_DONE;
  }
  if (g_forms->resetControl) g_forms->resetControl(observer->frame, control);
  return 1;
}

// Climbs from the parent up to the first select or the first ancestor that is not an element.
// *group gets the innermost optgroup on the way and is set back to 0 when no select is found, so a
// group is reported only together with its select.
ArenaHandle Elem_FindOwningSelect(DocObserver* observer, ArenaHandle node, ArenaHandle* group) {
  DocTree* tree = DocOf(observer);
  const HdocIds& id = Hdoc_Ids();
  *group = 0;
  for (ArenaHandle at = ParentOf(tree, node); at; at = ParentOf(tree, at)) {
    if (Doc_NodeKind(tree, at) != DOC_KIND_ELEMENT) break;
    const int32_t element = ElementId(tree, at);
    if (element == id.select) return at;
    if (element == id.optgroup && !*group) *group = at;
  }
  *group = 0;
  return 0;
}

// Searches backwards within the select for the nearest option or optgroup that already has a
// control, and lets the form model work out the index from it. The enclosing group counts too, so
// the first option in a group gets the group as *previous. For the first entry *previous is 0.
int32_t Elem_GetOptionIndex(DocObserver* observer, ArenaHandle node, ArenaHandle select, ArenaHandle selectControl,
                            ArenaHandle* previous) {
  DocTree* tree = DocOf(observer);
  const HdocIds& id = Hdoc_Ids();
  *previous = 0;
  TreeWalker walker;
  Tree_WalkBegin(&walker, node, 0);
  ArenaHandle at = 0;
  int32_t phase = 0;
  Tree_WalkPrev(&walker, tree, &at, &phase);
  while (!Tree_WalkAtEnd(&walker, select, 0)) {
    Tree_WalkPrev(&walker, tree, &at, &phase);
    if (!at || at == select) break;
    if (phase != 0 || Doc_NodeKind(tree, at) != DOC_KIND_ELEMENT) continue;
    const int32_t element = ElementId(tree, at);
    if ((element == id.option || element == id.optgroup) && ControlOf(tree, at)) {
      *previous = ControlOf(tree, at);
      break;
    }
  }
  if (!g_forms || !g_forms->nextOptionIndex) return -1;
  return g_forms->nextOptionIndex(observer->frame, selectControl, *previous);
}

int32_t Elem_StartOption(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                         ArenaHandle style) {
  ArenaHandle group = 0;
  if (!Elem_FindOwningSelect(observer, node, &group)) return 1;  // outside a select: nothing
  if (!g_forms) return Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  // On the first build slot 2 is still empty, because the option's control is made in
  // Elem_EndOption once its text is complete. On a later build the existing control is passed.
  return ControlNode(observer, parent, hint, node, style, HDOC_CONTROL_OPTION, ControlOf(DocOf(observer), node));
}

int32_t Elem_RefreshOptionLabel(DocObserver* observer, ArenaHandle node) {
  DocTree* tree = DocOf(observer);
  const ArenaHandle control = ControlOf(tree, node);
  const HdocAttrOps* ops = Hdoc_GetAttrOps();
  // An option that has no control yet needs no refresh, since Elem_EndOption will read its text.
  if (!control || !ops || !ops->setOptionLabel) return 1;
  FormText text{nullptr, 0};
  if (!TextContent(tree, node, false, &text)) return 0;
  const int32_t ok = ops->setOptionLabel(observer->frame, control, text.text ? text.text : "", text.length);
  FreeText(&text);
  return ok;
}

// The control is made at the end tag because its description needs the whole text content. The
// select and group already received theirs at their start tags, so both handles can be read here.
int32_t Elem_EndOption(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node) {
  DocTree* tree = DocOf(observer);
  ArenaHandle groupNode = 0;
  const ArenaHandle select = Elem_FindOwningSelect(observer, node, &groupNode);
  if (!select) return 1;
  if (!g_forms) return Hdoc_EndPlainNode(observer, hint, node);
  ControlInfo info;
  InitInfo(observer, &info, node);
  int32_t ok = Elem_ReadOptionAttributes(observer, node, &info);
  if (ok && !info.value.text) ok = CopyText(&info.value, "", 0);
  // The option's text, in the tree's charset, which is the document's.
  if (ok) ok = TextContent(tree, node, false, &info.text);
  if (ok && !info.text.text) ok = CopyText(&info.text, "", 0);
  const ArenaHandle selectControl = ControlOf(tree, select);
  if (ok) {
    info.select = selectControl;
    info.group = groupNode ? ControlOf(tree, groupNode) : 0;
    info.form = selectControl && g_forms->controlForm ? g_forms->controlForm(observer->frame, selectControl) : 0;
    // This call also fills info.before with the preceding entry, so it has to come before the
    // control is made or updated.
    info.optionIndex = Elem_GetOptionIndex(observer, node, select, selectControl, &info.before);
    ok = Elem_UpdateFormControl(observer, node, &info);
  }
  // From now on the option's control holds its selection.
  if (ok && ControlOf(tree, node)) Elem_SetOptionOwnSelection(tree, node, -1);
  const ArenaHandle layoutNode = Hdoc_LayoutNode(tree, node);
  // The box was made at the start tag, on a first build without a control, so it is given its
  // control and content only now.
  if (ok && layoutNode && g_recordLayout && g_recordLayout->fillOption) {
    ok = g_recordLayout->fillOption(observer->layout, layoutNode, ControlOf(tree, node));
  }
  if (ok && selectControl && g_forms->setPendingOption) g_forms->setPendingOption(observer->frame, selectControl, -1);
  Elem_FreeControlInfo(&info);
  if (ok && layoutNode) ok = Hdoc_EndPlainNode(observer, hint, node);
  return ok;
}

// Unlike an option, a group gets its control at the start tag, so the options inside it can name
// it as their group and as their preceding entry.
int32_t Elem_StartOptGroup(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                           ArenaHandle style) {
  DocTree* tree = DocOf(observer);
  ArenaHandle outer = 0;
  const ArenaHandle select = Elem_FindOwningSelect(observer, node, &outer);
  if (!select) return 1;
  if (!g_forms) return Hdoc_BuildPlainNode(observer, parent, hint, node, style);
  ControlInfo info;
  InitInfo(observer, &info, node);
  int32_t ok = Elem_ReadOptionAttributes(observer, node, &info);
  const ArenaHandle selectControl = ControlOf(tree, select);
  if (ok) {
    info.select = selectControl;
    info.group = outer ? ControlOf(tree, outer) : 0;
    info.form = selectControl && g_forms->controlForm ? g_forms->controlForm(observer->frame, selectControl) : 0;
    info.optionIndex = Elem_GetOptionIndex(observer, node, select, selectControl, &info.before);
    ok = Elem_UpdateFormControl(observer, node, &info);
  }
  if (ok) ok = ControlNode(observer, parent, hint, node, style, HDOC_CONTROL_OPTGROUP, ControlOf(tree, node));
  Elem_FreeControlInfo(&info);
  return ok;
}

// ---- Labels ----

int32_t Elem_StartLabel(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                        ArenaHandle style) {
  DocTree* tree = DocOf(observer);
  BuildWalk* walk = Doc_ActiveWalk(observer);
  if (!Hdoc_BuildPlainNode(observer, parent, hint, node, style)) return 0;
  if (!g_forms || !g_forms->ensureItem || !Hdoc_LayoutNode(tree, node)) return 1;
  const ArenaHandle item = ItemOf(observer, node);
  if (!item) return 0;
  char text[256];
  int32_t length = 0;
  // The buffer is used again for "for" below, so the shortcut has to be taken from it first.
  if (Hdoc_AttrCopy(tree, node, "accesskey", text, sizeof text, &length) && g_forms->setItemShortcut) {
    g_forms->setItemShortcut(observer->frame, item, ShortcutKey(text, length));
  }
  // A value of -1 means the item has no label record yet. An item that has one is left alone, so
  // building the label again neither attaches it twice nor makes it wait for a control.
  if (!g_forms->labelRecord || g_forms->labelRecord(observer->frame, item) != -1) return 1;
  const bool hasFor = Hdoc_AttrCopy(tree, node, "for", text, sizeof text, &length) && length > 0;
  if (hasFor) {
    walk->flags &= ~BUILD_WALK_OPEN_LABEL;
  } else {
    // A label without "for", or with an empty one, waits for the first control built inside it.
    // One that names its target must not, so the other branch also drops a wait left by an outer
    // label.
    walk->flags |= BUILD_WALK_OPEN_LABEL;
  }
  if (!g_forms->attachLabel) return 1;
  return g_forms->attachLabel(observer->frame, item, hasFor ? text : nullptr, hasFor ? length : 0);
}

int32_t Elem_EndLabel(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node) {
  // A label that closes without a control must not claim one that comes after it.
  Doc_ActiveWalk(observer)->flags &= ~BUILD_WALK_OPEN_LABEL;
  return Hdoc_EndPlainNode(observer, hint, node);
}

void Elem_AdoptPendingLabel(DocObserver* observer, ArenaHandle node) {
  BuildWalk* walk = Doc_ActiveWalk(observer);
  if (!(walk->flags & BUILD_WALK_OPEN_LABEL)) return;
  // Cleared before the search, so the label is offered to one control only: with two inputs in a
  // label, the first is adopted and the second finds no flag.
  walk->flags &= ~BUILD_WALK_OPEN_LABEL;
  DocTree* tree = DocOf(observer);
  const ArenaHandle controlNode = Hdoc_LayoutNode(tree, node);
  if (!g_forms || !g_forms->labelRecord || !g_forms->adoptControl || !controlNode) return;
  // Up from the control to the nearest element whose item holds a label record, within the body.
  const HdocIds& id = Hdoc_Ids();
  for (ArenaHandle at = ParentOf(tree, node); at && Doc_NodeKind(tree, at) == DOC_KIND_ELEMENT;
       at = ParentOf(tree, at)) {
    const int32_t element = ElementId(tree, at);
    if (element == id.body || element == id.html) return;
    if (element != id.label || !Hdoc_LayoutNode(tree, at)) continue;
    const ArenaHandle item = ItemOf(observer, at);
    // A label without an item or record is passed over and the climb goes on to outer ones, up to
    // the body.
    if (!item || g_forms->labelRecord(observer->frame, item) == -1) continue;
    g_forms->adoptControl(observer->frame, item, controlNode);
    return;
  }
}

// ---- Image maps ----

int32_t Elem_EndMap(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node) {
  DocTree* tree = DocOf(observer);
  const HdocIds& id = Hdoc_Ids();
  if (!Hdoc_EndPlainNode(observer, hint, node)) return 0;
  char name[256];
  int32_t length = 0;
  // The id serves when name is missing or empty. Both are read into the same buffer, so name and
  // length belong to whichever was accepted last.
  const bool named = (Hdoc_AttrCopy(tree, node, "name", name, sizeof name, &length) && length > 0) ||
                     (Hdoc_AttrCopy(tree, node, "id", name, sizeof name, &length) && length > 0);
  if (!named || !g_forms || !g_forms->registerMap) return 1;
  const ArenaHandle map = g_forms->registerMap(observer->frame, name, length, node);
  if (!map) return 0;
  // Registering may return a map that is already known; emptying it keeps its areas from being
  // listed twice when the element ends again.
  if (g_forms->clearMapAreas) g_forms->clearMapAreas(observer->frame, map);
  // The areas are the "a" elements when any of them has a shape or coordinates, else "area".
  bool anchors = false;
  // The first pass only decides between the two element kinds and the second adds the areas, since
  // an anchor that settles the choice may come after the first area element.
  for (int32_t pass = 0; pass < 2; pass++) {
    TreeWalker walker;
    Tree_WalkBegin(&walker, node, 1);
    while (!Tree_WalkAtEnd(&walker, node, 0)) {
      ArenaHandle at = 0;
      int32_t phase = 0;
      Tree_WalkNext(&walker, tree, &at, &phase);
      if (!at) break;
      if (phase != 1 || at == node || Doc_NodeKind(tree, at) != DOC_KIND_ELEMENT) continue;
      const int32_t element = ElementId(tree, at);
      if (pass == 0) {
        // One such anchor is enough. In a map with one shaped "a", one plain "a" and two "area"
        // elements, both anchors are added and the two area elements are ignored.
        if (element == id.a && (HasAttribute(tree, at, "shape") || HasAttribute(tree, at, "coords"))) anchors = true;
        continue;
      }
      if (element != (anchors ? id.a : id.area)) continue;
      FormText shape{}, coords{};
      // If the first copy fails the second is not tried; its text is still null and can be freed
      // all the same.
      int32_t ok = AttributeText(tree, at, "shape", &shape) && AttributeText(tree, at, "coords", &coords);
      MapAreaInfo area{};
      area.element = at;
      area.node = Hdoc_LayoutNode(tree, at);
      area.shape = shape.text;
      area.shapeLength = shape.length;
      area.coords = coords.text;
      area.coordsLength = coords.length;
      area.hasHref = HasAttribute(tree, at, "href") ? 1 : 0;
      area.noHref = HasAttribute(tree, at, "nohref") ? 1 : 0;
      // The area only points at the shape and coords buffers, which are freed right after this
      // call, so the callback has to copy what it keeps.
      if (ok && g_forms->addMapArea) ok = g_forms->addMapArea(observer->frame, map, &area);
      FreeText(&shape);
      FreeText(&coords);
      if (!ok) return 0;
    }
  }
  // Runs after the last area is in, so bindings are resolved against the finished map.
  if (g_forms->resolveMapBindings && !g_forms->resolveMapBindings(observer->frame)) return 0;
  return 1;
}
