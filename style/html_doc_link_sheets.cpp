// Link element style sheets and the document-order sheet lists (html_doc_link_sheets.h).
#include "style/html_doc_link_sheets.h"

#include <cstring>

#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_prim.h"
#include "markup/html/doc_edit.h"
#include "markup/items/attr_value.h"
#include "markup/tree/doc_query.h"
#include "style/css_parser.h"
#include "style/html_doc_changes.h"
#include "style/html_doc_internal.h"

namespace {

// Installed through Hdoc_SetSheetOps and null until then, so the functions here that use the table
// test it first. Without it a link's attributes are still parsed, but no sheet is made, found or
// moved.
const HdocSheetOps* g_sheets = nullptr;

constexpr int32_t CHARSET_UTF16_ID = 36;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Whether the white-space separated list holds the word (ASCII case ignored).
bool HasToken(const HdocAttrText& list, const char* word) {
  // An attribute without a value has a null text, so its length is not used and the list counts as
  // empty.
  const int32_t n = list.text ? list.length : 0;
  for (int32_t i = 0; i < n;) {
    while (i < n && Blank(list.text[i])) i++;
    const int32_t start = i;
    while (i < n && !Blank(list.text[i])) i++;
    // Words match whole: "alternate stylesheet" is tested as the ranges 0 to 9 and 10 to 20. After
    // trailing blanks start equals n, and the empty range is skipped.
    if (i > start && Hdoc_EqualsNoCase(list.text + start, i - start, word)) return true;
  }
  return false;
}

bool TokenChar(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  // This test must come before strchr, which would find a NUL byte as the terminator of its list
  // and so read past the intent of the set.
  if (u <= 32 || u >= 127) return false;
  return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

// A content type "type/subtype" with optional parameters: 1 parsed (*css: it names text/css), 0
// when it does not parse.
int32_t ParseContentType(const char* text, int32_t length, int32_t* css) {
  int32_t i = 0;
  while (i < length && Blank(text[i])) i++;
  const int32_t typeStart = i;
  while (i < length && TokenChar(text[i])) i++;
  const int32_t typeEnd = i;
  // For "text/css; charset=x" the type is 0 to 4, the subtype 5 to 8, and the ';' ends the parse
  // with the parameters unread. On a 0 return *css is not written, so the caller's preset stays.
  if (typeEnd == typeStart || i >= length || text[i] != '/') return 0;
  const int32_t subStart = ++i;
  while (i < length && TokenChar(text[i])) i++;
  const int32_t subEnd = i;
  if (subEnd == subStart) return 0;
  while (i < length && Blank(text[i])) i++;
  if (i < length && text[i] != ';') return 0;
  *css = Hdoc_EqualsNoCase(text + typeStart, typeEnd - typeStart, "text") &&
                 Hdoc_EqualsNoCase(text + subStart, subEnd - subStart, "css")
             ? 1
             : 0;
  return 1;
}

void FreeText(HdocAttrText* t) {
  if (t->text) Mem_Free(t->text);
  *t = HdocAttrText{nullptr, 0};
}

bool InsideBody(DocTree* tree, ArenaHandle element) {
  const ArenaHandle body = Doc_FindBody(tree);
  return body && body != element && Node_Contains(tree, body, element);
}

bool InDocument(DocObserver* observer, ArenaHandle node) {
  return observer->record && Doc_IsInDocument(observer->record, node) != 0;
}

}  // namespace

void Hdoc_SetSheetOps(const HdocSheetOps* ops) { g_sheets = ops; }
const HdocSheetOps* Hdoc_GetSheetOps() { return g_sheets; }

// Both fields are nulled after release, so calling it again on the same values does nothing.
void Elem_FreeLinkValues(LinkValues* values) {
  if (values->url) Atom_Release(values->url);
  if (values->title) Atom_Release(values->title);
  values->url = values->title = nullptr;
}

// Starts from defaults that accept a bare link (CSS, every medium, no charset), then lets each
// attribute present override its own. On 1 the caller owns url and title and gives them back with
// Elem_FreeLinkValues; on 0, when memory ran out, nothing is left to free.
int32_t Elem_ParseLinkAttributes(DocObserver* observer, ArenaHandle element, LinkValues* out) {
  *out = LinkValues{};
  out->isCss = 1;
  out->media = 1;  // every medium
  out->charset = HDOC_LINK_CHARSET_NONE;
  DocTree* tree = observer->tree;
  HdocAttrText rel{}, type{}, href{}, media{}, title{}, charset{};
  // An absent attribute gives 0 and passes; only a failed copy stops the chain. Texts not reached
  // are still null from their initialisers, so the common cleanup below can free all six.
  int32_t ok = Hdoc_CopyAttrById(tree, element, Hdoc_AttrIdOf("rel"), &rel) >= 0 &&
               Hdoc_CopyAttrById(tree, element, Hdoc_AttrIdOf("type"), &type) >= 0 &&
               Hdoc_CopyAttrById(tree, element, Hdoc_AttrIdOf("href"), &href) >= 0 &&
               Hdoc_CopyAttrById(tree, element, Hdoc_AttrIdOf("media"), &media) >= 0 &&
               Hdoc_CopyAttrById(tree, element, Hdoc_AttrIdOf("title"), &title) >= 0 &&
               Hdoc_CopyAttrById(tree, element, Hdoc_AttrIdOf("charset"), &charset) >= 0;
  if (ok) {
    out->isSheet = HasToken(rel, "stylesheet") ? 1 : 0;
    out->isAlternate = HasToken(rel, "alternate") ? 1 : 0;
    int32_t css = 1;
    // A type that does not parse, such as "text" without a slash, leaves isCss at 1; "text/plain"
    // parses and sets it to 0.
    if (type.text && ParseContentType(type.text, type.length, &css)) out->isCss = css;
    if (media.text && media.length > 0) out->media = Attr_ParseMediaList(media.text, media.length);
    if (charset.text) {
      const CharsetInfo* row = Cs_FindByName(charset.text, charset.length);
      // UTF-16 is decided by name ahead of any table row. A name with no row is reported as
      // unknown, which differs from having no charset attribute.
      out->charset = Str_EqualCStrNoCase(charset.text, charset.length, "UTF-16") ? CHARSET_UTF16_ID
                     : row                                                      ? Cs_RowId(row)
                                                                                : HDOC_LINK_CHARSET_UNKNOWN;
    }
    out->kind = HDOC_SHEET_LINKED | (out->isAlternate ? HDOC_SHEET_ALTERNATE : 0u);
  }
  if (ok && title.text && title.length > 0) {
    out->title = Atom_Intern(title.text, title.length, 0);
    if (!out->title) ok = 0;
  }
  if (ok && href.text) {
    HdocFrameFacts facts;
    Hdoc_DescribeFrame(observer, &facts);
    DocumentRecord* record = observer->record;
    // The document's base address goes before its own address; without a record there is no base.
    const Atom base = record ? (record->baseUrl ? record->baseUrl : record->url) : nullptr;
    const int32_t charsetId = Doc_TreeCharset(tree);
    SchemeRegistry* schemes = facts.parser && facts.parser->owner ? facts.parser->owner->schemes : nullptr;
    Atom url = nullptr;
    const int32_t resolved = Attr_ResolveUrl(&url, href.text, href.length, Doc_StoredCharset(tree), charsetId, base, schemes, nullptr);
    // Only -6 fails the whole parse. Any other failure returns 1 with a null url, which
    // Elem_UpdateLinkSheet treats as a link without a sheet.
    if (resolved == -6) ok = 0;
    // An address that does not resolve names no sheet.
    out->url = resolved == 0 ? url : nullptr;
    if (resolved != 0 && url) Atom_Release(url);
  }
  FreeText(&rel);
  FreeText(&type);
  FreeText(&href);
  FreeText(&media);
  FreeText(&title);
  FreeText(&charset);
  if (!ok) {
    Elem_FreeLinkValues(out);
    return 0;
  }
  return 1;
}

// Slot 1 is looked at first, as it also keeps sheets that are not active. Otherwise the active
// list is searched for a record owned by the element.
ArenaHandle Hdoc_ElementSheet(DocObserver* observer, ArenaHandle element) {
  if (const ArenaHandle kept = Hdoc_GetSlot(observer->tree, element, 1)) return kept;
  if (!g_sheets || !g_sheets->firstActive || !observer->frame) return 0;
  for (ArenaHandle r = g_sheets->firstActive(observer->frame); r; r = g_sheets->nextActive(observer->frame, r)) {
    if (g_sheets->owner(observer->frame, r) == element) return r;
  }
  return 0;
}

// Returns the first active sheet whose owner is the node or follows it, as the record to insert
// before; 0 when there is none. With owners A and C and a node B between them, the result is C's
// record. This depends on the active list being kept in document order.
ArenaHandle Hdoc_FindSheetPosition(DocObserver* observer, ArenaHandle node, int32_t entering) {
  if (!g_sheets || !g_sheets->firstActive || !observer->frame) return 0;
  DocTree* tree = observer->tree;
  for (ArenaHandle r = g_sheets->firstActive(observer->frame); r; r = g_sheets->nextActive(observer->frame, r)) {
    const ArenaHandle owner = g_sheets->owner(observer->frame, r);
    if (!owner) continue;
    const int32_t where = Tree_ComparePosition(tree, owner, 1, node, entering ? 1 : 0);
    if (where == TREE_POS_AFTER || where == TREE_POS_SAME) return r;
  }
  return 0;
}

// Returns -6 only when the attributes could not be read for lack of memory; a sheet that could not
// be made still gives 0.
int32_t Elem_UpdateLinkSheet(DocObserver* observer, ArenaHandle element) {
  LinkValues values;
  if (!Elem_ParseLinkAttributes(observer, element, &values)) return -6;
  DocTree* tree = observer->tree;
  FrameRecord* frame = observer->frame;
  const HdocSheetOps* ops = g_sheets;
  const ArenaHandle old = Hdoc_ElementSheet(observer, element);
  const bool inDocument = InDocument(observer, element);
  if (!ops || !ops->addSheet || !frame) {
    Elem_FreeLinkValues(&values);
    return 0;
  }
  if (values.url && values.isSheet && values.isCss) {
    const uint32_t flags = values.kind | (InsideBody(tree, element) ? HDOC_SHEET_IN_BODY : 0u);
    // When nothing relevant changed the old record stays, and no change is marked.
    if (old && ops->sameSheet(frame, old, element, values.url, values.media, values.title, flags)) {
      Elem_FreeLinkValues(&values);
      return 0;
    }
    ArenaHandle made = 0;
    const int32_t added =
        ops->addSheet(frame, element, values.url, values.media, values.title, flags, values.charset, &made);
    Elem_FreeLinkValues(&values);
    // Without a new record the old sheet stays.
    if (added != 0 || !made) return 0;
    // Outside the document the record is only kept in the slot; Hdoc_RelinkElementSheet activates
    // it once the element is in the document.
    if (!inDocument) {
      Hdoc_SetSlot(tree, element, 1, made);
      return 0;
    }
    // An active old sheet marks the place for the new one, so the new record goes in before the
    // old is taken out. Deactivating first would lose that position in the order.
    const bool oldActive = old && ops->owner(frame, old) == element;
    const ArenaHandle before = oldActive ? old : Hdoc_FindSheetPosition(observer, element, 1);
    ops->activate(frame, made, element, before);
    if (old) ops->deactivate(frame, old);
    Hdoc_SetSlot(tree, element, 1, made);
    ops->markChanged(frame);
    return 0;
  }
  // The link no longer names a CSS sheet, so whatever it had is dropped.
  Elem_FreeLinkValues(&values);
  if (old) {
    ops->deactivate(frame, old);
    Hdoc_SetSlot(tree, element, 1, 0);
  }
  if (inDocument && old) ops->markChanged(frame);
  return 0;
}

// Returns 1 only when the active list changed. A sheet already in the wanted state is left alone,
// so repeating the call is harmless.
int32_t Hdoc_RelinkElementSheet(DocObserver* observer, ArenaHandle node, int32_t inDocument) {
  const HdocSheetOps* ops = g_sheets;
  if (!ops || !ops->activate || !observer->frame || !node) return 0;
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  if (Doc_NodeKind(tree, node) != DOC_KIND_ELEMENT) return 0;
  const int32_t element = Hdoc_ElementId(tree, node);
  if (element != id.link && element != id.style) return 0;
  // A sheet the element still owns in the active list is found there; one it gave up is kept in
  // its slot.
  const ArenaHandle sheet = Hdoc_ElementSheet(observer, node);
  if (!sheet) return 0;
  // Stored before deactivating: a sheet found only through the active list could not be found
  // again once its owner is given up.
  Hdoc_SetSlot(tree, node, 1, sheet);
  const bool active = ops->owner(observer->frame, sheet) == node;
  if (inDocument && !active) {
    ops->activate(observer->frame, sheet, node, Hdoc_FindSheetPosition(observer, node, 1));
  } else if (!inDocument && active) {
    ops->deactivate(observer->frame, sheet);
  } else {
    return 0;
  }
  ops->markChanged(observer->frame);
  return 1;
}

void Hdoc_RelinkSubtreeSheets(DocObserver* observer, ArenaHandle root, int32_t inDocument) {
  if (!g_sheets || !root) return;
  DocTree* tree = observer->tree;
  TreeWalker walker;
  Tree_WalkBegin(&walker, root, 1);
  while (!Tree_WalkAtEnd(&walker, root, 0)) {
    ArenaHandle at = 0;
    int32_t phase = 0;
    Tree_WalkNext(&walker, tree, &at, &phase);
    if (!at) break;
    // Acting on one phase relinks an element once, even if the walk reports it again in another
    // phase.
    if (phase == 1) Hdoc_RelinkElementSheet(observer, at, inDocument);
  }
}

// Updates and relinks only mark the frame; the restyle is queued here, so several sheet changes
// before this call need one request. Only -6 from queuing is passed on.
int32_t Hdoc_CheckSheetsChanged(DocObserver* observer) {
  const HdocSheetOps* ops = g_sheets;
  if (!ops || !ops->takeChanged || !observer->frame || !observer->record) return 0;
  if (!ops->takeChanged(observer->frame)) return 0;
  return Hdoc_QueueRestyle(observer, 0, 2) == -6 ? -6 : 0;
}
