// The HTML tree builder proper: the handler record and its slots, the session state, the token
// dispatch, the insertion point, implied html, head and body, text, references, comments, CDATA,
// doctypes, attributes and fragments.
#include "markup/html/html_builder.h"

#include <cstring>

#include "urlmime/mime_registry.h"
#include "foundation/heap/mem.h"
#include "foundation/text/keyword.h"
#include "foundation/text/str_prim.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_record.h"
#include "markup/html/html_builder_internal.h"
#include "markup/items/render_item_services.h"
#include "markup/markup_chars.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_index.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_vocab.h"
#include "markup/xml/markup_scanner.h"

namespace {

// Turns scanner tokens into tree nodes. Html_WriteText pumps bytes through the scanner into
// Html_DispatchToken, which picks a handler that opens, closes or appends at the session's current
// node. The handlers share one HtmlBuilderState: flags, the current node with its kept depth, the
// attribute collector and the namespace scopes. Html_StartDocument has to set that state up first,
// Html_CloseDocument completes the tree, and StopState releases what the state holds. A fragment
// parse borrows the same state between Html_BeginFragment and Html_EndFragment, and further slots
// create, move and remove nodes of an existing tree.
constexpr uint32_t MIME_FLAG_XML = 4;
constexpr int32_t MIME_WAP_XHTML = 43;
constexpr uint32_t DOC_FLAG_BUILDING = 0x3000;
constexpr uint32_t DOC_FLAG_HTML_SYNTAX = 0x8000;
constexpr uint32_t DOC_FLAG_XML_SYNTAX = 0x10000;
constexpr uint32_t DOC_FLAG_STOP_AT_END = 0x800;
constexpr uint32_t BROWSER_NAMESPACES = 0x2000;
constexpr uint32_t BROWSER_LOOK_AHEAD = 0x40;
constexpr uint32_t FRAME_FRAMES_OFF = 0x20;
constexpr uint32_t FRAME_TABLES_OFF = 0x8;
constexpr uint32_t SECOND_NO_LINE_COUNT = 0x800;
// While either flag is set, Html_SetBuildMark leaves the tree's build mark where it is: a
// fragment's nodes lie outside the document, and a head-only element keeps the mark it got when it
// was opened.
constexpr uint32_t MARK_FLAGS = HTML_FRAGMENT_MODE | HTML_IN_HEAD_ONLY;

const ParserSinkOps kSinkOps = {Html_DispatchToken};

bool IsWhite(uint8_t b) { return Markup_IsWhite(b); }

bool AllWhite(const char* data, int32_t length) {
  for (int32_t i = 0; i < length; i++)
    if (!IsWhite(static_cast<uint8_t>(data[i]))) return false;
  // Empty text counts as white too.
  return true;
}

HtmlBuilderState* St(DocParseSession* session) { return Html_State(session); }

MarkupScanner* Scanner(DocParseSession* session) {
  return reinterpret_cast<MarkupScanner*>(St(session)->tokenizer);
}

// The depth of a node below the document node: from the kept depth when the node is the kept
// node, its child or its parent as they were when it was kept (what opening and closing an element
// do; the kept node itself is never read, a script may have removed it), else counted.
int32_t DepthOf(DocParseSession* session, ArenaHandle node) {
  HtmlBuilderState* st = St(session);
  if (!node) return 0;
  if (st->depthNode) {
    // With the kept node at depth 5, the node itself answers 5, its parent 4 and a new child 6,
    // all without a walk to the root.
    if (node == st->depthNode) return st->depth;
    if (node == st->depthParent) return st->depth - 1;
    if (Tree_GetNode(session->tree, node)->parent == st->depthNode) return st->depth + 1;
  }
  // The slow path counts ancestors, so a node without a parent has depth 0.
  int32_t depth = 0;
  for (ArenaHandle up = Tree_GetNode(session->tree, node)->parent; up; up = Tree_GetNode(session->tree, up)->parent)
    depth++;
  return depth;
}

void SetCurrent(DocParseSession* session, ArenaHandle node) {
  HtmlBuilderState* st = St(session);
  // The depth is worked out before depthNode and depthParent change, because DepthOf compares the
  // node with the old ones. The other order would make the kept depth answer for itself.
  st->depth = DepthOf(session, node);
  st->depthNode = node;
  st->depthParent = node ? Tree_GetNode(session->tree, node)->parent : 0;
  st->current = node;
  st->namespaces.current = node;
}

// The node at which popping stops: the fragment's container or the document node.
ArenaHandle Bottom(DocParseSession* session) {
  // This node is a floor for popping and for the searches of open elements: it is not closed, and
  // its type is not looked at.
  return St(session)->fragment ? St(session)->fragment : session->tree->root;
}

// Past HTML_NESTING_LIMIT open elements the builder stops nesting: the element open at the limit
// is closed, so that the new one becomes its sibling. A page of a million nested elements thus
// builds a tree no deeper than the limit, which style, layout and painting walk in bounded depth.
void LimitNesting(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  const int32_t base = st->fragment ? st->fragmentDepthBase : 0;
  // When the current node stands at the limit, the pop makes its parent current, and the next
  // element lands at the depth of the one just closed. Inside a fragment the base adds the depth
  // of the place the markup is meant for.
  if (st->current == Bottom(session) || DepthOf(session, st->current) + base < HTML_NESTING_LIMIT) return;
  Html_PopElements(session, 1);
}

// Html_OpenElement sets HTML_IN_HEAD_ONLY for elements of these classes, which holds the build
// mark still until they are popped.
bool HeadOnlyClass(int32_t treeClass) {
  return (treeClass >= 4 && treeClass <= 6) || treeClass == 39 || treeClass == 40 || treeClass == 44;
}

// The first element child of a node with the type.
ArenaHandle ChildOfType(DocParseSession* session, ArenaHandle parent, const ElementTypeRecord* type) {
  DocTree* tree = session->tree;
  // A null parent gives 0, so a lookup can be nested in another, as in the search for head below
  // an html node that may not exist.
  if (!parent) return 0;
  for (ArenaHandle c = Tree_GetNode(tree, parent)->firstChild; c; c = Tree_GetNode(tree, c)->nextSibling)
    if (Html_NodeType(session, c) == type) return c;
  return 0;
}

ArenaHandle HtmlNode(DocParseSession* session) { return ChildOfType(session, session->tree->root, Html_Types().html); }

HtmlNamespaceScope* ScopeOf(DocTree* tree, ArenaHandle node) {
  return static_cast<HtmlNamespaceScope*>(Tree_GetPayload(tree, node));
}

// The walks over a tag's own declarations start at this first child and stop at the one that was
// first before the tag. They rely on new scopes being put in front of older ones.
ArenaHandle NewestScope(DocParseSession* session) {
  const ArenaHandle head = St(session)->namespaces.namespaceScopes;
  return head ? Tree_GetNode(session->tree, head)->firstChild : 0;
}

// Gives the element the namespace record of the tag that opened it, and makes the tag's own
// declarations the element's, so that they end when it is popped (those of html, head and body
// keep the owners the binding gave them).
void StoreTagNamespace(DocParseSession* session, ArenaHandle node, const ElementTypeRecord* type) {
  HtmlPendingTagNamespace& pending = St(session)->tagNamespace;
  // The opened mark lets the first element made from the tag take the record. Later elements are
  // passed over, and FinishTagNamespace sees from the same mark that the declarations must stay.
  if (!(St(session)->flags & HTML_NAMESPACES) || !pending.active || pending.opened) return;
  pending.opened = 1;
  DocTree* tree = session->tree;
  if (pending.record) Doc_ElementPayload(tree, node)->namespaceRecord = pending.record;
  const HtmlKnownTypes& types = Html_Types();
  if (type == types.html || type == types.head || type == types.body) return;
  // bindOwner is the node that was current when the tag was read. Scopes still owned by it pass to
  // the new element, and Html_PopElement later drops them by that owner.
  for (ArenaHandle n = NewestScope(session); n && n != pending.older; n = Tree_GetNode(tree, n)->nextSibling)
    if (ScopeOf(tree, n)->owner == pending.bindOwner) ScopeOf(tree, n)->owner = node;
}

// After the start-tag rules: a tag that opened no element ends its declarations at once.
void FinishTagNamespace(DocParseSession* session) {
  // Copied and cleared at once, so that no way out of this method leaves the record of one tag for
  // the next.
  const HtmlPendingTagNamespace pending = St(session)->tagNamespace;
  St(session)->tagNamespace = HtmlPendingTagNamespace{};
  if (!pending.active || pending.opened) return;
  DocTree* tree = session->tree;
  ArenaHandle n = NewestScope(session);
  while (n && n != pending.older) {
    // Read before the node can be freed, since the freed node's links must not be followed.
    const ArenaHandle next = Tree_GetNode(tree, n)->nextSibling;
    const HtmlNamespaceScope scope = *ScopeOf(tree, n);
    if (scope.owner == pending.bindOwner) {
      // The scope holds a reference to both names. They are released from the copy before the tree
      // node goes away, as Html_FreeScopes also does.
      Atom_Release(scope.prefix);
      Atom_Release(scope.uri);
      Tree_Unlink(tree, n);
      Tree_FreeSubtree(tree, n);
    }
    n = next;
  }
}

// The record {URI the tag's prefix is bound to, the prefix as written} of a qualified tag name under
// the declarations in force: 1 with the record (0 when the name is in no namespace), 0 out of memory.
int32_t TagNamespaceRecord(DocParseSession* session, NameText qname, ArenaHandle* record) {
  HtmlBuilderState* st = St(session);
  *record = 0;
  // For "o:p" the prefix length is 1 and the prefix is "o". For "p" the length is 0 and the prefix
  // is null, which looks up the declaration made without a prefix.
  const void* colon = qname.length > 0 ? std::memchr(qname.bytes, ':', static_cast<size_t>(qname.length)) : nullptr;
  const int32_t prefixLength = colon ? static_cast<int32_t>(static_cast<const char*>(colon) - qname.bytes) : 0;
  const Atom uri = Html_FindNamespaceDecl(&st->namespaces, qname.bytes, prefixLength);
  if (!uri || Atom_Length(uri) == 0) return 1;
  // The text pointers taken below lead into the atom's block, so it stays locked until
  // Doc_InternNamespace is done with them.
  Mem_Lock(uri);
  const NameText name{Atom_Text(uri), Atom_Length(uri)};
  const NameText prefix{colon ? qname.bytes : nullptr, prefixLength};
  *record = Doc_InternNamespace(session->tree, &name, &prefix);
  Mem_Unlock(uri);
  return *record ? 1 : 0;
}

}  // namespace

void Html_FreeScopes(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  DocTree* tree = session->tree;
  // A null list handle means that namespaces are off or that the scopes were freed before. The
  // handle is cleared at the end, so a repeated call does nothing.
  if (!st->namespaces.namespaceScopes || !tree) return;
  for (ArenaHandle n = Tree_GetNode(tree, st->namespaces.namespaceScopes)->firstChild; n;
       n = Tree_GetNode(tree, n)->nextSibling) {
    const HtmlNamespaceScope* scope = static_cast<const HtmlNamespaceScope*>(Tree_GetPayload(tree, n));
    Atom_Release(scope->prefix);
    Atom_Release(scope->uri);
  }
  Tree_Unlink(tree, st->namespaces.namespaceScopes);
  Tree_FreeSubtree(tree, st->namespaces.namespaceScopes);
  st->namespaces.namespaceScopes = 0;
}

namespace {

// Releases what the builder state holds and clears each handle as it goes, so a second call finds
// nothing left to release. Apart from the namespace scopes, the nodes of the tree are not touched.
void StopState(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  st->flags &= ~HTML_RESTART_PENDING;
  st->pendingTitleOffset = -1;
  // Html_InitSessionState can fail before the collector is set up. The record size is still 0
  // then, and there is nothing to reset.
  if (st->attributes.entries.recordSize > 0) Html_CollectorReset(&st->attributes, 0);
  st->attributes = HtmlAttrCollector{};
  Html_FreeScopes(session);
  Atom_Release(st->baseTarget);
  st->baseTarget = nullptr;
  if (st->tokenizer) Strm_ObjectDestroy(st->tokenizer);
  st->tokenizer = nullptr;
  Html_StopLookAhead(session);
}

// Whether the collected attributes may hold an event handler. The collector marks every HTML
// attribute it stores, and the handlers are among the "on" attributes; names that it keeps
// otherwise (interned, or under namespace processing) are not told apart, so they may.
bool MayHoldEventHandlers(const HtmlBuilderState* st) {
  const HtmlAttrCollector& collector = st->attributes;
  if ((st->flags & HTML_NAMESPACES) || collector.hasNames) return true;
  for (int32_t id = ATTR_ONABORT; id <= ATTR_ONUNLOAD; id++)
    if (collector.seen[id >> 5] & (1u << (id & 31))) return true;
  return false;
}

// Collects a tag's attributes into a chunk chain: 1 and the chain with its index bits, or 0.
// *events (when given) tells whether an event handler may be among them.
int32_t Html_ApplyAttributes(DocParseSession* session, const ElementTypeRecord* type, const char* text,
                             int32_t length, ArenaHandle* chunk, uint32_t* bits, bool* events = nullptr) {
  HtmlBuilderState* st = St(session);
  *chunk = 0;
  *bits = 0;
  int32_t count;
  if (st->flags & HTML_NAMESPACES) {
    count = Html_CollectNsAttributes(&st->attributes, &st->namespaces, st->currentNamespace, type, text, length);
  } else {
    // The collector's namespace is given again for this tag, so that names are looked up in the
    // session's default vocabulary.
    st->attributes.nameSpace = session->defaultNamespace;
    count = Html_CollectorAddFromTag(&st->attributes, type, text, length);
  }
  if (count < 0) return 0;
  // Generated attributes are added after the tag's own and before the chunk is built, so both
  // kinds end up in the same chain.
  if (!Html_AddGeneratedAttributes(session, type)) return 0;
  const int32_t built = Html_CollectorBuild(&st->attributes, session->tree, chunk, bits);
  // This has to be asked before the reset below, which ends the collector's record of the names it
  // has seen.
  if (events) *events = MayHoldEventHandlers(st);
  Html_CollectorReset(&st->attributes, 1);
  return built;
}

int32_t AddNode(DocParseSession* session, ArenaHandle node) {
  DocTree* tree = session->tree;
  if (!node) return 0;
  if (!Tree_InsertBefore(tree, St(session)->current, 0, node)) {
    // A node that cannot be linked is removed here. Callers just return 0 and do not free the node
    // or its attribute chunk again.
    Doc_RemoveNode(tree, node);
    return 0;
  }
  return 1;
}

int32_t EncodeCode(DocParseSession* session, uint32_t code, uint8_t* out) {
  // The first call writes nothing and gives the size. More than 32 bytes is refused because the
  // callers' buffers hold 33.
  const int32_t n = Html_SessionEncodeCharRef(session, nullptr, code, 0);
  if (n < 0 || n > 32) return -1;
  return Html_SessionEncodeCharRef(session, out, code, 0);
}

// ---- Token handlers ----

int32_t Html_StartTag(DocParseSession* session, const MarkupToken* token, NameText name) {
  HtmlBuilderState* st = St(session);
  st->flags |= HTML_START_TAG_SEEN;
  const NamespaceDesc* ns = st->currentNamespace;
  const NameVocabularyOps* slot = ns ? Html_HandlerSlot(session, ns->kind) : nullptr;
  // A tag whose namespace has no HTML-typed vocabulary opens nothing, but it is not an error:
  // parsing goes on with the next token.
  if (!slot || !(slot->flags & VOCAB_HTML_TYPED)) return 0;
  const NamespaceDesc* lookup = session->defaultNamespace;
  const ElementTypeRecord* type =
      lookup && lookup->lookupElement ? lookup->lookupElement(name.bytes, name.length) : nullptr;
  // Unknown names share one type record, so the rules below have a type to work with for every
  // tag.
  if (!type) type = &DOC_UNKNOWN_ELEMENT;
  const HtmlFrameFacts facts = Html_FrameFacts(session);
  if ((facts.settings & FRAME_TABLES_OFF) && (type->flags & EL_TABLE_PART) && type != Html_Types().script) return 0;
  // Cleared before the rules run, so that after them the flag tells whether this very tag opened
  // or closed an element.
  st->flags &= ~HTML_LAST_OPENED_OR_CLOSED;
  const char* attributes = reinterpret_cast<const char*>(token->field[1].bytes);
  const int32_t offset = Html_SourceOffset(session, token->record.start);
  // Missing attribute bytes become an empty string, because Html_OpenElement reads a null pointer
  // as an implied element and then collects no attributes.
  if (!Html_StartRules(session, type, token, attributes ? attributes : "", token->field[1].length, offset))
    return 3;
  // The white-space rules change hands only when the tag had an effect. A tag that the rules
  // ignored leaves those of the tag before it in force.
  if (st->flags & HTML_LAST_OPENED_OR_CLOSED) {
    st->flags &= ~HTML_WHITE_RULES;
    if (type->flags & EL_TRIM_AFTER_START) st->flags |= HTML_TRIM_AFTER_START;
    if (type->flags & EL_DROP_LINE_BREAK) st->flags |= HTML_DROP_LINE_BREAK;
  }
  return 0;
}

int32_t Html_EndTag(DocParseSession* session, const MarkupToken* token, NameText name) {
  HtmlBuilderState* st = St(session);
  const NamespaceDesc* ns = st->currentNamespace;
  const NameVocabularyOps* slot = ns ? Html_HandlerSlot(session, ns->kind) : nullptr;
  if (!slot || !(slot->flags & VOCAB_HTML_TYPED)) return 0;
  const NamespaceDesc* lookup = session->defaultNamespace;
  const ElementTypeRecord* type =
      lookup && lookup->lookupElement ? lookup->lookupElement(name.bytes, name.length) : nullptr;
  // In raw content just the end tag of the element that started it counts. Inside a script, "</b>"
  // has another id and goes into the script's text exactly as written, while "</script>" passes on
  // to the end rules.
  if (Html_ContentModel(session) != 0) {
    const int32_t id = type ? Doc_ElementId(type) : -1;
    if (id == -1 || id != st->rawTextElement) {
      const int32_t offset = Html_SourceOffset(session, token->record.start);
      return Html_Text(session, reinterpret_cast<const char*>(token->record.start), token->record.length, offset)
                 ? 0
                 : 3;
    }
  }
  if (!type) type = &DOC_UNKNOWN_ELEMENT;
  st->flags &= ~HTML_LAST_OPENED_OR_CLOSED;
  if (!Html_EndRules(session, type, token)) return 3;
  // As with start tags, an end tag that closed nothing leaves the earlier white-space rules alone.
  if (st->flags & HTML_LAST_OPENED_OR_CLOSED) {
    st->flags &= ~HTML_WHITE_RULES;
    if (type->flags & EL_TRIM_AFTER_END) st->flags |= HTML_TRIM_AFTER_END;
  }
  return 0;
}

// A reference to an entity the doctype declared becomes the entity's text: the token's status, or
// -1 when the name was not declared.
int32_t DeclaredEntity(DocParseSession* session, const uint8_t* name, int32_t length, int32_t offset) {
  CdataFormatter* converter = &session->conversion;
  const uint32_t options = converter->options[0];
  // Called first without a buffer to get the length. A negative length means that the name was not
  // declared, which is told apart from a declared but empty value.
  const int32_t n = Conv_FindEntity(converter, nullptr, name, length, options);
  if (n < 0) return -1;
  uint8_t small[64];
  // Values of up to 64 bytes use the stack buffer. One of 65 bytes is allocated and freed after
  // the text has been added.
  uint8_t* text = n <= static_cast<int32_t>(sizeof small) ? small : static_cast<uint8_t*>(Mem_Alloc(n));
  if (!text) return 3;
  Conv_FindEntity(converter, text, name, length, options);
  // The value goes in as text, so markup characters inside it open no elements.
  const bool added = Html_Text(session, reinterpret_cast<const char*>(text), n, offset) != 0;
  if (text != small) Mem_Free(text);
  return added ? 0 : 3;
}

int32_t Html_CharRef(DocParseSession* session, const MarkupToken* token) {
  const uint8_t* name = token->field[0].bytes;
  const int32_t nameLength = token->field[0].length;
  const uint8_t* source = token->record.start;
  const int32_t sourceLength = token->record.length;
  // Some names count only with their semicolon, and the name field does not hold it, so it is read
  // from the end of the source.
  const int32_t semicolon = sourceLength > 0 && source[sourceLength - 1] == ';' ? 1 : 0;
  const int32_t offset = Html_SourceOffset(session, source);
  uint32_t code = 0;
  const bool resolved = name && Html_SessionResolveCharRef(session, name, nameLength, semicolon, &code, 0) == 1;
  // These two code points get nodes of their own. They bypass Html_Text, so the text context has
  // to be asked here.
  if (resolved && (code == 160 || code == 173)) {
    // The reference's source is tested, not the character. It starts with "&" and so is not white:
    // a lone &nbsp; before the body opens the body as a letter would.
    const int32_t context = Html_TextContext(session, reinterpret_cast<const char*>(source), sourceLength);
    if (context < 0) return 3;
    // A positive answer means that text has no place here, so the reference is dropped without an
    // error.
    if (context > 0) return 0;
    DocTree* tree = session->tree;
    ArenaHandle node;
    if (code == 160) {
      uint8_t bytes[33];
      const int32_t n = EncodeCode(session, 160, bytes);
      // When the session cannot encode the character, its two UTF-8 bytes are stored instead.
      node = Doc_AppendNbspText(tree, St(session)->current, n > 0 ? reinterpret_cast<const char*>(bytes) : "\xC2\xA0",
                                n > 0 ? n : 2, offset);
    } else {
      node = Doc_AppendSoftHyphenText(tree, St(session)->current, offset);
    }
    if (!node) return 3;
    Html_SetBuildMark(session, node, 0);
    return Html_CallHook(session, HTML_HOOK_NODE_ADDED, node) ? 0 : 3;
  }
  uint8_t bytes[33];
  const int32_t n = resolved ? EncodeCode(session, code, bytes) : -1;
  // The order is a resolved code that can be encoded, then an entity declared by the doctype, then
  // the source itself: an undeclared "&foo;" shows up as the text "&foo;".
  if (n >= 0) return Html_Text(session, reinterpret_cast<const char*>(bytes), n, offset) ? 0 : 3;
  if (!resolved && name) {
    const int32_t declared = DeclaredEntity(session, name, nameLength, offset);
    if (declared >= 0) return declared;
  }
  return Html_Text(session, reinterpret_cast<const char*>(source), sourceLength, offset) ? 0 : 3;
}

int32_t Html_Comment(DocParseSession* session, const MarkupToken* token) {
  HtmlBuilderState* st = St(session);
  if (st->flags & HTML_IN_IFRAME) return 0;
  const int32_t offset = Html_SourceOffset(session, token->record.start);
  // In raw content a comment is part of the element's text, so the token is added whole with its
  // delimiters. A comment node gets field 0, the inside alone.
  if (Html_ContentModel(session) != 0 && !(st->flags & HTML_XML_SYNTAX))
    return Html_Text(session, reinterpret_cast<const char*>(token->record.start), token->record.length, offset) ? 0
                                                                                                               : 3;
  // Comments skip Html_TextContext, so they hang below the current node without opening a body or
  // a table wrapper.
  const ArenaHandle node = Doc_AppendComment(session->tree, st->current,
                                             reinterpret_cast<const char*>(token->field[0].bytes),
                                             token->field[0].length, offset);
  if (!node) return 3;
  Html_SetBuildMark(session, node, 0);
  return Html_CallHook(session, HTML_HOOK_NODE_ADDED, node) ? 0 : 3;
}

bool InPre(DocParseSession* session) {
  // Html_FindOpen stops at the fragment's container and cannot see a pre around the context
  // element, so Html_BeginFragment looks for one beforehand.
  if (St(session)->fragment && St(session)->fragmentInPre) return true;
  // The counter spares the walk up the open elements in the usual case of no open pre.
  if (St(session)->openPre <= 0) return false;
  static const ElementTypeRecord* const pre = Doc_FindElementRecord("pre", 3);
  const ElementTypeRecord* found = nullptr;
  // A table ends the search, so the cells of a table inside a pre are not treated as preformatted.
  // What was found may thus be the table, which the id comparison rules out.
  Html_FindOpen(session, pre, 0, HTML_FIND_STOP_TABLE, &found);
  return found && Doc_ElementId(found) == Doc_ElementId(pre);
}

int32_t Html_CdataSection(DocParseSession* session, const MarkupToken* token) {
  HtmlBuilderState* st = St(session);
  if (st->flags & HTML_IN_IFRAME) return 0;
  const int32_t offset = Html_SourceOffset(session, token->record.start);
  const uint32_t model = Html_ContentModel(session);
  if (model != 0 && !(st->flags & HTML_XML_SYNTAX))
    return Html_Text(session, reinterpret_cast<const char*>(token->record.start), token->record.length, offset) ? 0
                                                                                                               : 3;
  // The flags follow the same cases as in Html_Text, except that a title has bit 1 added: 4
  // becomes 5 and 0 becomes 1.
  int32_t poolFlags = 0;
  if (Html_NodeType(session, st->current) == Html_Types().title) {
    poolFlags = model == MARKUP_MODE_RCDATA ? 5 : 1;
  } else if (model == MARKUP_MODE_RAWTEXT) {
    poolFlags = 1;
  } else if (model != 0 || InPre(session)) {
    poolFlags = model == MARKUP_MODE_RCDATA ? 7 : 3;
  }
  const ArenaHandle node = Doc_AppendCdata(session->tree, st->current,
                                           reinterpret_cast<const char*>(token->field[0].bytes),
                                           token->field[0].length, poolFlags, offset);
  if (!node) return 3;
  Html_SetBuildMark(session, node, 0);
  return Html_CallHook(session, HTML_HOOK_NODE_ADDED, node) ? 0 : 3;
}

// The general entities that the doctype's internal subset declares with a quoted value go into the
// session's entity table; other declarations, and what cannot be read, are passed over.
int32_t DeclareEntities(DocParseSession* session, const MarkupText& subset) {
  // A doctype without an internal subset is no error and leaves the name table untouched.
  if (!subset.bytes || subset.length <= 0) return 0;
  CdataFormatter* converter = &session->conversion;
  Conv_EnableNameTable(converter);
  MarkupCursor cursor;
  Xml_InitCursor(&cursor, subset.bytes, subset.length);
  for (;;) {
    int32_t entityKind = -1;
    const int32_t read = Xml_ReadDeclHead(&cursor, MARKUP_MODE_HTML, &entityKind);
    if (read == 1) return 0;  // the end of the subset
    if (read != 0) {
      // Not a declaration: go on after the next ">".
      int32_t i = 0;
      while (i < cursor.remaining && cursor.cursor[i] != '>') i++;
      // Without a further ">" there is nothing to resume at, and the entities read so far are
      // kept.
      if (i == cursor.remaining) return 0;
      // With "junk>" ahead, i is 4 and the cursor moves 5 bytes, past the ">". Both fields must
      // move together, since remaining is counted from cursor.
      cursor.cursor += i + 1;
      cursor.remaining -= i + 1;
      continue;
    }
    MarkupText value;
    // Entities of another kind and declarations without a readable value are skipped. The head has
    // been read by then, so the loop goes on behind it.
    if (entityKind != 0 || !Xml_EntityValue(cursor.value, &value)) continue;
    if (Conv_AddEntity(converter, cursor.name.bytes, cursor.name.length, value.bytes, value.length)) continue;
    // Refused: past the table's bounds (the rest is passed over too), or out of memory.
    const bool bounded = converter->entityCount >= CONV_MAX_ENTITIES ||
                         converter->entityBytes + int64_t{cursor.name.length} + value.length > CONV_MAX_ENTITY_BYTES;
    // Reaching a bound ends the reading but not the parse. Just a refusal for lack of memory
    // becomes status 3.
    return bounded ? 0 : 3;
  }
}

int32_t Html_Doctype(DocParseSession* session, const MarkupToken* token) {
  HtmlBuilderState* st = St(session);
  st->flags &= ~HTML_WHITE_RULES;
  // Once a start tag has been seen, a doctype changes neither the mode nor the tree, and its
  // entities are not declared.
  if (st->flags & HTML_START_TAG_SEEN) return 0;
  Html_ApplyDoctypeMode(session,
                        Html_ClassifyDoctype(reinterpret_cast<const char*>(token->record.start), token->record.length));
  NameText texts[3];
  for (int32_t i = 0; i < 3; i++)
    texts[i] = NameText{reinterpret_cast<const char*>(token->field[i].bytes), token->field[i].length};
  // Out of memory alone stops the parse. After another refusal the entities of the internal subset
  // are still read.
  if (Doc_SetDoctype(session->tree, &texts[0], &texts[1], &texts[2]) == -6) return 3;
  return DeclareEntities(session, token->field[3]);
}

int32_t Html_ResolveEntityName(CdataFormatter*, const uint8_t* name, int32_t length, int32_t semicolon,
                               uint32_t* code) {
  // Numeric references start with "#" and are not names, so this hook answers 0 for them.
  if (length < 1 || name[0] == '#') return 0;
  const KwEntityRow* row = Kw_FindEntityName(reinterpret_cast<const char*>(name), length, 1);
  if (!row) return 0;
  // Rows with bit 1 are accepted without a semicolon. Other names need it, or the reference stays
  // unresolved here.
  if (!(row->flags & 1) && !semicolon) return 0;
  *code = row->codePoint;
  return 1;
}

}  // namespace

// ---- Shared helpers ----

const HtmlKnownTypes& Html_Types() {
  // Looked up once, on the first call. The builder compares types by pointer, which works because
  // node types and these entries lead to the same shared records.
  static const HtmlKnownTypes types = [] {
    auto f = [](const char* name) { return Doc_FindElementRecord(name, static_cast<int32_t>(std::strlen(name))); };
    HtmlKnownTypes t;
    t.a = f("a"), t.body = f("body"), t.colgroup = f("colgroup");
    t.endForm = f("_end-form"), t.form = f("form"), t.frameset = f("frameset"), t.head = f("head");
    t.html = f("html"), t.iframe = f("iframe"), t.img = f("img"), t.legend = f("legend"), t.li = f("li");
    t.option = f("option"), t.p = f("p"), t.q = f("q"), t.script = f("script"), t.select = f("select");
    t.table = f("table"), t.tbody = f("tbody"), t.td = f("td"), t.title = f("title"), t.tr = f("tr");
    t.xCaption = f("_x_caption"), t.xTd = f("_x_td"), t.xTr = f("_x_tr"), t.object = f("object");
    t.applet = f("applet"), t.button = f("button"), t.map = f("map");
    return t;
  }();
  return types;
}

// Null for a session without a document or a document without a set. The frame services take a
// null frame, so callers may pass the result straight on.
FrameRecord* Html_Frame(DocParseSession* session) {
  DocumentRecord* document = session->document;
  return document && document->set ? document->set->frame : nullptr;
}

// The frame is asked again on every call and nothing is kept, so a caller that needs a steady view
// during one token holds its own copy.
HtmlFrameFacts Html_FrameFacts(DocParseSession* session) {
  HtmlFrameFacts facts{};
  facts.mediaMask = 1;
  Frm_GetParseFacts(Html_Frame(session), &facts);
  return facts;
}

HtmlBrowserFacts Html_BrowserFacts(DocParseSession* session) {
  HtmlBrowserFacts facts{};
  Brw_GetParseFacts(Html_Frame(session), &facts);
  return facts;
}

// Null means that the node is not an element, as with text or a comment. The searches of open
// elements end at such a node.
const ElementTypeRecord* Html_NodeType(DocParseSession* session, ArenaHandle node) {
  const DocNodeHeader* header = node ? Doc_NodeHeader(session->tree, node) : nullptr;
  if (!header || !header->nodeClass) return nullptr;
  const uint32_t kind = header->nodeClass->kind;
  if (kind != DOC_KIND_ELEMENT && kind != DOC_KIND_RESERVED) return nullptr;
  return Doc_GetElementType(header, nullptr);
}

ArenaHandle Html_Parent(DocParseSession* session, ArenaHandle node) {
  return node ? Tree_GetNode(session->tree, node)->parent : 0;
}

void Html_SetBuildMark(DocParseSession* session, ArenaHandle node, int32_t flag) {
  if (St(session)->flags & MARK_FLAGS) return;
  DocTree* tree = session->tree;
  tree->flags |= DOC_TREE_BUILD_MARK;
  tree->buildMarkNode = node;
  tree->buildMarkFlag = flag;
}

int32_t Html_SourceOffset(DocParseSession* session, const void* position) {
  return Html_SessionSourceOffset(session, reinterpret_cast<uintptr_t>(position));
}

// Without a document, or inside a fragment, there is nobody to tell. The answer is 1, since
// callers take 0 as a failure and stop the parse.
int32_t Html_CallHook(DocParseSession* session, int32_t code, ArenaHandle node) {
  if ((St(session)->flags & HTML_FRAGMENT_MODE) || !session->document) return 1;
  return Doc_CallHook(session->document, code, node);
}

// ---- Opening and closing ----

namespace {

// One event-handler attribute's decoded text, waiting to be stored with the render item.
struct EventText {
  int32_t event;
  char* text;  // Mem_Alloc'd
  int32_t length;
};

// The attribute value with its references decoded, in the tree's output charset: a new block (the
// caller frees it) or null when memory runs out.
char* DecodeEventText(DocParseSession* session, const char* value, int32_t length, int32_t* outLength) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(value);
  const int32_t charset = session->tree->treeOutputCharset;
  // Decoded twice: once without a buffer for the size, then into a block one byte larger to leave
  // room for the closing zero.
  const int32_t size = Html_SessionParseBytes(session, nullptr, bytes, length, charset, charset, 0);
  if (size < 0) return nullptr;
  char* block = static_cast<char*>(Mem_Alloc(size + 1));
  if (!block) return nullptr;
  const int32_t written =
      Html_SessionParseBytes(session, reinterpret_cast<uint8_t*>(block), bytes, length, charset, charset, 0);
  if (written < 0) {
    Mem_Free(block);
    return nullptr;
  }
  // The closing zero is not part of the length handed back.
  block[written] = 0;
  *outLength = written;
  return block;
}

}  // namespace

int32_t Html_BindEventAttributes(DocParseSession* session, ArenaHandle element) {
  // Handlers of elements opened before the body or a frameset are passed over without an error.
  // Html_EnsureBody sets its flag before it opens the body, so the body's own handlers are bound.
  if (!(St(session)->flags & (HTML_BODY_OPEN | HTML_FRAMESET_DOC)) || !session->document) return 1;
  DocTree* tree = session->tree;
  const DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload || !payload->firstChunk) return 1;
  const ElementTypeRecord* type = Doc_GetElementType(&payload->header, nullptr);
  // The texts are decoded first: making the render item may move the tree's pages under an iterator.
  // An element holds each attribute once, so there are at most as many texts as event kinds.
  constexpr int32_t EVENT_TEXTS_MAX = 32;
  EventText texts[EVENT_TEXTS_MAX];
  int32_t count = 0;
  int32_t ok = 1;
  AttrIter iter;
  if (Attr_IterBegin(&iter, tree, payload->firstChunk)) {
    AttrEntry* entry;
    const char* value;
    int32_t length;
    // A value that cannot be decoded clears ok, which ends the loop. The iterator is still closed
    // below.
    while (ok && count < EVENT_TEXTS_MAX && Attr_IterNext(&iter, &entry, &value, &length)) {
      if (!Doc_EntryHasName(entry)) continue;
      const int32_t event = Doc_EventForAttr(type, Doc_GetAttrType(entry));
      if (event < 0) continue;
      int32_t decodedLength = 0;
      char* text = DecodeEventText(session, value ? value : "", value ? length : 0, &decodedLength);
      if (!text) ok = 0;
      else texts[count++] = EventText{event, text, decodedLength};
    }
    Attr_IterEnd(&iter);
  }
  DocItemStore* store = nullptr;
  DocItem* item = nullptr;
  // The render item is asked for only when there is a handler to store, so elements without one
  // cost nothing more.
  if (ok && count > 0 && !Doc_GetRenderItem(session->document, element, &store, &item)) ok = 0;
  // This loop runs after a failure too, because it also frees the decoded texts.
  for (int32_t i = 0; i < count; i++) {
    if (ok && item && !Node_SetChildString(store, item, texts[i].event, 0, texts[i].text, texts[i].length)) ok = 0;
    Mem_Free(texts[i].text);
  }
  return ok;
}

int32_t Html_OpenElement(DocParseSession* session, const ElementTypeRecord* type, const char* attributeText,
                         int32_t length, int32_t offset) {
  HtmlBuilderState* st = St(session);
  DocTree* tree = session->tree;
  ArenaHandle chunk = 0;
  uint32_t bits = 0;
  bool events = true;
  ArenaHandle node;
  // Comes before the node is made and linked, because it may close the current element and so
  // change the new node's parent.
  LimitNesting(session);
  // This type is made as a leaf: it gets no attributes and no namespace record, even when the tag
  // had text.
  if (type == Html_Types().endForm) {
    node = Doc_NewHtmlLeafElement(tree, type, 0, offset);
  } else if (attributeText) {
    if (!Html_ApplyAttributes(session, type, attributeText, length, &chunk, &bits, &events)) return 0;
    node = Doc_NewHtmlElement(tree, type, chunk, offset);
  } else {
    node = Doc_NewImpliedHtmlElement(tree, type, 0, offset);
  }
  if (!node) {
    // Until the node exists the chunk belongs to nobody else and has to be freed here. Afterwards
    // it goes with the node.
    if (chunk) Doc_FreeAttrChunks(tree, chunk);
    return 0;
  }
  if (!AddNode(session, node)) return 0;
  if (attributeText && type != Html_Types().endForm) StoreTagNamespace(session, node, type);
  if (chunk && events && !Html_BindEventAttributes(session, node)) return 0;
  SetCurrent(session, node);
  if (HeadOnlyClass(type->treeClass) && !(st->flags & HTML_FRAGMENT_MODE)) {
    // The mark is placed before the flag is set, because Html_SetBuildMark does nothing once
    // HTML_IN_HEAD_ONLY is on.
    Html_SetBuildMark(session, node, 1);
    st->flags |= HTML_IN_HEAD_ONLY;
  } else {
    Html_SetBuildMark(session, node, 0);
  }
  st->flags |= HTML_LAST_OPENED_OR_CLOSED;
  // Fragment nodes stop here: they enter no index and call no hook while they lie outside the
  // document.
  if (st->flags & HTML_FRAGMENT_MODE) return 1;
  const uint32_t indexBits = bits & (ATTR_BIT_ID | ATTR_BIT_NAME | ATTR_BIT_CLASS);
  if (indexBits && !Doc_IndexElement(tree, &session->conversion, node, indexBits)) return 0;
  // The hook comes last, when the node is linked, current and indexed, so that code it calls finds
  // the element in its place.
  return Html_CallHook(session, HTML_HOOK_ELEMENT_OPENED, node);
}

// The twin of Html_OpenElement for names without a type record. The node keeps the name as written
// through a name reference, and the shared unknown type stands in where attributes and namespaces
// ask for one.
int32_t Html_OpenUnknownElement(DocParseSession* session, const char* name, int32_t nameLength,
                                const char* attributeText, int32_t length, int32_t offset) {
  HtmlBuilderState* st = St(session);
  DocTree* tree = session->tree;
  ArenaHandle chunk = 0;
  uint32_t bits = 0;
  LimitNesting(session);
  if (!Html_ApplyAttributes(session, &DOC_UNKNOWN_ELEMENT, attributeText, length, &chunk, &bits)) return 0;
  NameRef ref{};
  const NameVocabularyOps* interned = Html_HandlerSlot(session, -1);
  if (!Doc_InitNameRefText(&ref, interned, name, nameLength)) {
    if (chunk) Doc_FreeAttrChunks(tree, chunk);
    return 0;
  }
  const ArenaHandle node = Doc_NewElementNode(tree, &ref, chunk, offset, 0);
  // The reference was needed just to make the node, and it is released whether or not that worked.
  Doc_ReleaseNameRef(&ref);
  if (!node) {
    if (chunk) Doc_FreeAttrChunks(tree, chunk);
    return 0;
  }
  if (!AddNode(session, node)) return 0;
  StoreTagNamespace(session, node, &DOC_UNKNOWN_ELEMENT);
  if (chunk && !Html_BindEventAttributes(session, node)) return 0;
  SetCurrent(session, node);
  Html_SetBuildMark(session, node, 0);
  st->flags |= HTML_LAST_OPENED_OR_CLOSED;
  if (st->flags & HTML_FRAGMENT_MODE) return 1;
  const uint32_t indexBits = bits & (ATTR_BIT_ID | ATTR_BIT_NAME | ATTR_BIT_CLASS);
  if (indexBits && !Doc_IndexElement(tree, &session->conversion, node, indexBits)) return 0;
  return Html_CallHook(session, HTML_HOOK_ELEMENT_OPENED, node);
}

void Html_PopElement(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  const ArenaHandle left = st->current;
  // The bottom node stays open, so extra pops do no more than return.
  if (!left || left == Bottom(session)) return;
  // Popping moves the insertion point to the parent. The closed element stays in the tree.
  SetCurrent(session, Html_Parent(session, left));
  if (!(st->flags & MARK_FLAGS)) Html_SetBuildMark(session, st->current, 0);
  st->flags |= HTML_LAST_OPENED_OR_CLOSED;
  // Ends the declarations owned by the closed element, so that its prefixes mean nothing to the
  // siblings that follow.
  if (st->flags & HTML_NAMESPACES) Html_DropNamespaceDecls(&st->namespaces, left);
}

void Html_PopElements(DocParseSession* session, int32_t n) {
  HtmlBuilderState* st = St(session);
  // Asking for more elements than are open is allowed: the loop ends at the bottom node.
  for (int32_t i = 0; i < n && st->current != Bottom(session); i++) {
    // Html_ElementClosed is told while the element is still current, and before its namespace
    // scopes are dropped.
    Html_ElementClosed(session, Html_NodeType(session, st->current));
    Html_PopElement(session);
    // Cleared after the pop, so that popping a head-only element does not move the build mark. The
    // next node opened or closed moves it again.
    st->flags &= ~HTML_IN_HEAD_ONLY;
  }
}

// Walks from the current node towards the bottom and returns how many nodes it passed, the
// matching one included. In table, tr, td with td current, a search for tr gives 2: popping 2
// closes the row, popping 1 leaves it current. The count is not 0 when nothing matched, so callers
// have to test found first.
int32_t Html_FindOpen(DocParseSession* session, const ElementTypeRecord* target, uint32_t mask, int32_t mode,
                      const ElementTypeRecord** found) {
  const HtmlKnownTypes& types = Html_Types();
  int32_t depth = 0;
  *found = nullptr;
  const ArenaHandle bottom = Bottom(session);
  for (ArenaHandle node = St(session)->current; node && node != bottom; node = Html_Parent(session, node)) {
    depth++;
    const ElementTypeRecord* type = Html_NodeType(session, node);
    // A node that is not an element ends the walk with found still null.
    if (!type) return depth;
    const bool match = (mode & HTML_FIND_BY_FLAGS) ? (type->flags & mask) != 0 : type == target;
    if (match || ((mode & HTML_FIND_STOP_TABLE) && type == types.table) ||
        ((mode & HTML_FIND_STOP_SELECT) && type == types.select)) {
      *found = type;
      return depth;
    }
  }
  return depth;
}

int32_t Html_FindOpenInScope(DocParseSession* session, const ElementTypeRecord* type,
                             const ElementTypeRecord** found) {
  int32_t depth = 0;
  *found = nullptr;
  const ArenaHandle bottom = Bottom(session);
  for (ArenaHandle node = St(session)->current; node && node != bottom; node = Html_Parent(session, node)) {
    depth++;
    const ElementTypeRecord* t = Html_NodeType(session, node);
    if (!t) return depth;
    // What comes back may be the boundary and not the type asked for, so the caller compares found
    // before it pops.
    if (t == type || (t->flags & EL_SCOPE_BOUNDARY)) {
      *found = t;
      return depth;
    }
  }
  return depth;
}

int32_t Html_CloseElement(DocParseSession* session, const ElementTypeRecord* type, int32_t mode) {
  const ElementTypeRecord* found = nullptr;
  const int32_t depth = Html_FindOpen(session, type, 0, HTML_FIND_STOP_TABLE | mode, &found);
  // The search may have stopped at a table or select instead. Then nothing is closed and the
  // answer is 0: an end tag for p inside a table leaves a p around that table open.
  if (found != type) return 0;
  Html_PopElements(session, depth);
  return 1;
}

void Html_CloseCurrent(DocParseSession* session) { Html_PopElements(session, 1); }

// ---- Text ----

int32_t Html_AppendText(DocParseSession* session, const char* data, int32_t length, int32_t poolFlags,
                        int32_t offset) {
  HtmlBuilderState* st = St(session);
  DocTree* tree = session->tree;
  const ArenaHandle last = Tree_LastChild(tree, st->current);
  if (last) {
    // A document's observer and mutation hook hear of the merge; a fragment's nodes are not
    // shown yet, so its text grows in the tree alone.
    const bool tell = session->document && !(st->flags & HTML_FRAGMENT_MODE);
    // 0 means that the text was joined to the last child and -1 that it cannot be. Other values
    // are failures.
    const int32_t merged = tell ? Doc_AppendToText(session->document, last, data, length, poolFlags)
                                : Doc_TreeAppendToText(tree, last, data, length, poolFlags, nullptr, nullptr);
    if (merged == 0) {
      Html_SetBuildMark(session, last, 0);
      return 1;
    }
    if (merged != -1) return 0;
    // Text that could not merge still follows the text before it as if it had.
    Doc_SkipWhiteAfterText(tree, last, poolFlags, &data, &length);
    // When skipping leaves nothing, the text counts as added. The build mark still moves, though
    // no node is made.
    if (length == 0) {
      Html_SetBuildMark(session, last, 0);
      return 1;
    }
  }
  const ArenaHandle node = Doc_AppendText(tree, st->current, data, length, poolFlags, offset);
  if (!node) return 0;
  Html_SetBuildMark(session, node, 0);
  // The hook hears of new nodes alone. Joined text took the way out above.
  return Html_CallHook(session, HTML_HOOK_NODE_ADDED, node);
}

// Prepares the place for text and says what to do with it: 0 to add it, 1 to drop it, 2 for white
// space ahead of the body content, -1 on failure. It may open a body or a table wrapper, so
// callers must read the current node after this call, not before.
int32_t Html_TextContext(DocParseSession* session, const char* data, int32_t length) {
  HtmlBuilderState* st = St(session);
  const HtmlKnownTypes& types = Html_Types();
  // A frameset document shows no text, so all of it is dropped.
  if (st->flags & HTML_FRAMESET_DOC) return 1;
  const uint32_t model = Html_ContentModel(session);
  if (!(st->flags & HTML_BODY_CONTENT)) {
    const bool white = AllWhite(data, length);
    // Text of a raw element must not open the body or count as its content, or a script in the
    // head would end the head.
    const bool rawContent = (st->flags & HTML_IN_RAW_TEXT) != 0;
    if (st->flags & HTML_BODY_OPEN) {
      // In an open body white space is still held back until there is content, except inside a
      // pre, where it matters.
      if (white && model == 0 && !InPre(session)) return 2;
    } else {
      if (white && model == 0) return 2;
      if (!rawContent && !Html_EnsureBody(session, nullptr, 0, -1)) return -1;
    }
    if (!rawContent) {
      // The first text that counts makes this a body document, which is reported to the frame, and
      // then settles the charset.
      if (!Html_StartBodyContent(session)) return -1;
      Html_LatchCharset(session);
    }
  }
  // Text straight inside a table gets a wrapper of the builder's own: a cell within a row, a row
  // within a row group, otherwise a caption.
  if (st->openTables > 0 && !(st->flags & HTML_IN_CELL)) {
    const ElementTypeRecord* found = nullptr;
    const int32_t depth = Html_FindOpen(session, nullptr, EL_ROW | EL_ROW_GROUP,
                                        HTML_FIND_BY_FLAGS | HTML_FIND_STOP_TABLE, &found);
    const ElementTypeRecord* wrapper;
    // The search also stops at the table itself, which is why found is compared with it before its
    // flags decide.
    if (found && (found->flags & EL_ROW) && found != types.table) {
      wrapper = types.xTd;
    } else if (found && (found->flags & EL_ROW_GROUP) && found != types.table) {
      wrapper = types.xTr;
    } else {
      wrapper = types.xCaption;
    }
    // Leaves the row, the row group or the table current. With the row itself current, depth is 1
    // and nothing is popped.
    if (found) Html_PopElements(session, depth - 1);
    if (!Html_OpenElement(session, wrapper, nullptr, 0, -1)) return -1;
    // Further text then goes into the same wrapper and does not open another one.
    st->flags |= HTML_IN_CELL;
  }
  if (st->flags & HTML_IN_SELECT) {
    const ElementTypeRecord* current = Html_NodeType(session, st->current);
    // Within a select, just an option and a script may hold text.
    if (current != types.option && current != types.script) return 1;
  }
  if (st->flags & HTML_IN_IFRAME) return 1;
  return 0;
}

int32_t Html_Text(DocParseSession* session, const char* data, int32_t length, int32_t offset) {
  HtmlBuilderState* st = St(session);
  const uint32_t model = Html_ContentModel(session);
  const bool pre = InPre(session);
  // Raw and preformatted text keeps its leading white space, though the trim rules are used up by
  // it all the same.
  const bool keep = model != 0 || pre;
  if (st->flags & (HTML_TRIM_AFTER_START | HTML_TRIM_AFTER_END)) {
    if (!keep) {
      // The rules hold for the whole run of text, however many tokens it came in.
      if (AllWhite(data, length)) {
        // The flags stay set, so the next text token of this run is trimmed as well. If the run
        // ends while still white, Html_EndTextRun takes them away.
        st->textRun = HTML_TEXT_RUN_TRIMMING;
        return 1;
      }
      while (length > 0 && IsWhite(static_cast<uint8_t>(*data))) data++, length--;
    }
    st->flags &= ~(HTML_TRIM_AFTER_START | HTML_TRIM_AFTER_END);
    st->textRun = HTML_TEXT_RUN_NONE;
  } else if (st->flags & HTML_DROP_LINE_BREAK) {
    // One line break goes at most, and CR LF counts as one: "\r\nab" leaves "ab", and "\n\nab"
    // leaves "\nab".
    st->flags &= ~HTML_DROP_LINE_BREAK;
    if (length >= 2 && data[0] == '\r' && data[1] == '\n') {
      data += 2, length -= 2;
    } else if (length >= 1 && (data[0] == '\n' || data[0] == '\r')) {
      data++, length--;
    }
  }
  if (length <= 0) return 1;
  // Asked after trimming, so that white space that is dropped anyway opens no body.
  const int32_t context = Html_TextContext(session, data, length);
  if (context < 0) return 0;
  if (context > 0) {
    // White space before the body content is dropped only when the whole run is white.
    if (context == 2) st->textRun = HTML_TEXT_RUN_SPACE;
    return 1;
  }
  // Worked out after Html_TextContext, which may have made another element current.
  int32_t poolFlags = 0;
  if (Html_NodeType(session, st->current) == Html_Types().title) {
    poolFlags = model == MARKUP_MODE_RCDATA ? 4 : 0;
  } else if (model == MARKUP_MODE_RAWTEXT) {
    poolFlags = 1;
  } else if (model != 0 || pre) {
    poolFlags = model == MARKUP_MODE_RCDATA ? 7 : 3;
  }
  // Two tokens "  " and "a" of one run ahead of the body content give a space and then "a". A run
  // that stays white gives nothing.
  if (st->textRun == HTML_TEXT_RUN_SPACE) {
    st->textRun = HTML_TEXT_RUN_NONE;
    if (!Html_AppendText(session, " ", 1, poolFlags, offset)) return 0;
  }
  return Html_AppendText(session, data, length, poolFlags, offset);
}

void Html_EndTextRun(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  // The trim rules were waiting for the end of a white run. They stop with it, so text after a
  // following comment keeps its leading space.
  if (st->textRun == HTML_TEXT_RUN_TRIMMING) st->flags &= ~(HTML_TRIM_AFTER_START | HTML_TRIM_AFTER_END);
  st->textRun = HTML_TEXT_RUN_NONE;
}

// ---- Implied elements ----

int32_t Html_EnsureHtml(DocParseSession* session, const char* attributeText, int32_t length, int32_t offset) {
  HtmlBuilderState* st = St(session);
  if (!(st->flags & HTML_HAS_HTML)) {
    // Set before the element is opened, so one html is tried for a document, even when opening it
    // fails.
    st->flags |= HTML_HAS_HTML;
    return Html_OpenElement(session, Html_Types().html, attributeText, length, offset);
  }
  // A later html tag opens nothing. Its attributes are added to the existing element, as long as
  // the tree's charset is not latched.
  if (attributeText && length > 0 && !(session->tree->flags & DOC_TREE_CHARSET_LATCHED)) {
    const ArenaHandle html = HtmlNode(session);
    if (html) return Html_MergeAttributes(session, html, attributeText, length);
  }
  return 1;
}

int32_t Html_EnsureHead(DocParseSession* session, const char* attributeText, int32_t length, int32_t offset) {
  HtmlBuilderState* st = St(session);
  // The head needs its parent first. The implied html gets null attributes and offset -1, as it
  // has no place in the source.
  if (!Html_EnsureHtml(session, nullptr, 0, -1)) return 0;
  if (!(st->flags & HTML_HAS_HEAD)) {
    st->flags |= HTML_HAS_HEAD;
    return Html_OpenElement(session, Html_Types().head, attributeText, length, offset);
  }
  if (attributeText && length > 0 && !(session->tree->flags & DOC_TREE_CHARSET_LATCHED)) {
    // The head is looked up again through the tree, because it may have been closed long ago and
    // need not be among the open elements.
    const ArenaHandle head = ChildOfType(session, HtmlNode(session), Html_Types().head);
    if (head) return Html_MergeAttributes(session, head, attributeText, length);
  }
  return 1;
}

int32_t Html_EnsureBody(DocParseSession* session, const char* attributeText, int32_t length, int32_t offset) {
  HtmlBuilderState* st = St(session);
  const HtmlKnownTypes& types = Html_Types();
  if (!(st->flags & HTML_HAS_HEAD) && !Html_EnsureHead(session, nullptr, 0, -1)) return 0;
  if (!(st->flags & HTML_BODY_OPEN)) {
    // Set before the body is opened, because Html_BindEventAttributes tests it for the body's own
    // handlers.
    st->flags |= HTML_BODY_OPEN;
    const ElementTypeRecord* found = nullptr;
    const int32_t depth = Html_FindOpen(session, types.head, 0, HTML_FIND_STOP_TABLE, &found);
    // Closes whatever is open up to and including the head. When the head was closed before,
    // nothing is popped here.
    if (found == types.head) Html_PopElements(session, depth);
    return Html_OpenElement(session, types.body, attributeText, length, offset);
  }
  // Unlike html and head, a repeated body tag merges its attributes whether or not the charset is
  // latched, and it leaves a mark on the tree.
  if (attributeText && length > 0) {
    const ArenaHandle body = ChildOfType(session, HtmlNode(session), types.body);
    if (body && !Html_MergeAttributes(session, body, attributeText, length)) return 0;
    session->tree->flags |= DOC_TREE_BODY_MERGED;
  }
  return 1;
}

int32_t Html_MergeAttributes(DocParseSession* session, ArenaHandle element, const char* attributeText,
                             int32_t length) {
  DocTree* tree = session->tree;
  ArenaHandle chunk = 0;
  uint32_t bits = 0;
  if (!Html_ApplyAttributes(session, Html_NodeType(session, element), attributeText, length, &chunk, &bits)) return 0;
  // A tag without usable attributes is a success that calls no hook.
  if (!chunk) return 1;
  const uint32_t indexBits = bits & (ATTR_BIT_ID | ATTR_BIT_NAME | ATTR_BIT_CLASS);
  const bool index = indexBits && !(St(session)->flags & HTML_FRAGMENT_MODE);
  // The old index entries were made from the old values, so they have to go before the merge
  // changes them. Afterwards the element is entered again.
  if (index) Doc_UnindexElement(tree, &session->conversion, element, indexBits);
  Doc_MergeAttrChunks(tree, element, chunk);
  if (index && !Doc_IndexElement(tree, &session->conversion, element, indexBits)) return 0;
  return Html_CallHook(session, HTML_HOOK_ATTRIBUTES_MERGED, element);
}

int32_t Html_StartBodyContent(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  st->flags |= HTML_BODY_CONTENT;
  // The kind is reported once for a document. Html_CreateDocumentRoot sets this flag in advance
  // when no report is wanted.
  if (st->flags & HTML_KIND_REPORTED) return 1;
  st->flags |= HTML_KIND_REPORTED;
  FrameRecord* frame = Html_Frame(session);
  return frame ? Frm_ReportDocumentKind(frame, 0) : 1;
}

void Html_LatchCharset(DocParseSession* session) { Html_LatchHandlerCharset(session); }

int32_t Html_CloseDocument(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  DocTree* tree = session->tree;
  // A failure is remembered but does not end the work: the elements are still closed and the text
  // finished, so the tree is complete either way.
  int32_t ok = 1;
  // A document without content still gets its html, head and body here.
  if (!(st->flags & (HTML_BODY_OPEN | HTML_FRAMESET_DOC)) && !Html_EnsureBody(session, nullptr, 0, -1)) ok = 0;
  Html_LatchCharset(session);
  while (st->current && st->current != Bottom(session)) Html_PopElements(session, 1);
  Doc_FinishText(tree);
  tree->flags |= DOC_TREE_BUILD_MARK;
  // Node 0 with the mark flag set says that there is no point left at which the tree is being
  // built.
  tree->buildMarkNode = 0;
  tree->buildMarkFlag = 0;
  st->pendingTitleOffset = -1;
  // A body that never got content has not been reported yet. Frameset documents are left out,
  // since 0 here tells the frame the document is not one.
  if (!(st->flags & (HTML_KIND_REPORTED | HTML_FRAMESET_DOC))) {
    st->flags |= HTML_KIND_REPORTED;
    FrameRecord* frame = Html_Frame(session);
    if (frame && !Frm_ReportDocumentKind(frame, 0)) ok = 0;
  }
  return ok;
}

// ---- Session state and the document root ----

int32_t Html_InitSessionState(DocParseSession* session, DocKindHandler* handler) {
  HtmlBuilderState* st = St(session);
  // Zero is the resting value of most fields. Those for which 0 would be a real element id or
  // offset are set to -1 right after.
  std::memset(static_cast<void*>(st), 0, sizeof *st);
  st->rawTextElement = -1;
  st->pendingTitleOffset = -1;
  DocumentRecord* document = session->document;
  if (document) document->flags |= DOC_FLAG_BUILDING;
  // The type 43 is kept out of XML handling whatever the registry says of it, and takes its
  // namespace switch from the browser instead.
  const bool xmlClass = handler->mimeRegistry && session->contentType != MIME_WAP_XHTML &&
                        Mime_GetFlags(handler->mimeRegistry, session->contentType, MIME_FLAG_XML) != 0;
  const uint32_t options = static_cast<uint32_t>(handler->options);
  if (xmlClass) {
    if (options & HTML_OPTION_XML_SYNTAX) st->flags |= HTML_XML_SYNTAX;
    if (options & HTML_OPTION_NAMESPACES) st->flags |= HTML_NAMESPACES;
  } else if (Html_BrowserFacts(session).flags & BROWSER_NAMESPACES) {
    st->flags |= HTML_NAMESPACES;
  }
  const MarkupScannerOps* ops = Html_TokenizerOps(handler);
  st->tokenizer = ops ? Strm_ObjectCreate(&ops->base) : nullptr;
  // Everything after this needs the scanner. The caller runs StopState on failure, which copes
  // with a half-made state.
  if (!st->tokenizer) return 0;
  if (st->flags & HTML_XML_SYNTAX) Scanner(session)->mode |= 0x2;
  st->sink.ops = &kSinkOps;
  st->sinkRef = &st->sink;
  // The pump keeps the session as its context, which is how Html_DispatchToken gets back to it. It
  // is also given sinkRef, which points into this state, so the state must stay where it is.
  Strm_InitPump(&st->binding, st->tokenizer, st->sinkRef, session);
  Strm_InitInput(&st->input, nullptr, 0, -1, 0);
  VocabRegistry* registry = handler->vocabularies;
  if (!Html_CollectorInit(&st->attributes, registry, session->defaultNamespace, session)) return 0;
  st->namespaces = HtmlNamespaceState{session->tree, registry, 0, 0, (st->flags & HTML_XML_SYNTAX) ? 1 : 0};
  st->currentNamespace = session->defaultNamespace;
  // The starting mode holds until a doctype token is classified: quirks for HTML syntax, standards
  // for XML syntax.
  Html_ApplyDoctypeMode(session, (st->flags & HTML_XML_SYNTAX) ? HTML_MODE_STANDARDS : HTML_MODE_QUIRKS);
  if (document) {
    if (st->flags & HTML_XML_SYNTAX) {
      // One of the two syntax flags is set and the other cleared, so a reused document record does
      // not end up with both.
      document->flags = (document->flags | DOC_FLAG_XML_SYNTAX) & ~DOC_FLAG_HTML_SYNTAX;
    } else {
      document->flags = (document->flags & ~DOC_FLAG_XML_SYNTAX) | DOC_FLAG_HTML_SYNTAX;
    }
  }
  return 1;
}

int32_t Html_CreateDocumentRoot(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  DocTree* tree = session->tree;
  if (st->flags & HTML_NAMESPACES) {
    st->namespaces.tree = tree;
    // The scopes hang below this extra node, which keeps them apart from the document.
    // Html_FreeScopes frees the whole group with it.
    st->namespaces.namespaceScopes = Tree_NewNode(tree, 1);
    if (!st->namespaces.namespaceScopes) return 0;
  }
  const HtmlFrameFacts facts = Html_FrameFacts(session);
  // With frames off, or the browser's switch set, the kind counts as reported from the start, so
  // the builder sends no report later.
  if ((facts.settings & FRAME_FRAMES_OFF) || (Html_BrowserFacts(session).framesetSwitch & 1))
    st->flags |= HTML_KIND_REPORTED;
  SetCurrent(session, Doc_ResetInsertion(tree));
  tree->flags |= DOC_TREE_BUILD_MARK;
  tree->buildMarkNode = st->current;
  tree->buildMarkFlag = 0;
  // The root is current and marked before the hook begins, so that the hook finds a tree in
  // working order.
  if (session->document && !Doc_HookBegin(session->document)) return 0;
  st->lineBase = 0;
  st->pendingTitleOffset = -1;
  return 1;
}

// ---- The handler record ----

const MarkupScannerOps* Html_TokenizerOps(const DocKindHandler* handler) {
  // The HTML_WORD_ numbers count from DOC_HANDLER_KIND_WORDS, so that base is taken off to index
  // kindWords. The other uses of these words do the same.
  return reinterpret_cast<const MarkupScannerOps*>(handler->kindWords[HTML_WORD_TOKENIZER - int32_t{DOC_HANDLER_KIND_WORDS}]);
}

void Html_InitTreeBuilder(DocKindHandler* handler, SchemeRegistry* urlContext, const CdataTemplate* configTemplate,
                          ParseDriverSettings* parseEnvironment, VocabRegistry* vocabularies, const int32_t* stepBudget,
                          const MarkupScannerOps* tokenizerOps, MimeRegistry* mimeRegistry,
                          const int32_t* charsetDefaultCell) {
  // The base goes first, because the lines below put this builder's own functions into slots of
  // the same record.
  Html_InitHandlerBase(handler, urlContext, configTemplate, parseEnvironment, vocabularies, stepBudget, mimeRegistry,
                       charsetDefaultCell);
  handler->start = Html_StartDocument;
  handler->write = Html_WriteText;
  handler->abort = Html_AbortDocument;
  handler->step = Html_ParseStep;
  handler->finish = Html_FinishDocument;
  handler->reset = Html_ResetState;
  handler->flushPending = Html_FlushPending;
  handler->initSession = Html_InitSession;
  handler->vocabulary = Html_GetVocabulary;
  handler->beginFragment = Html_BeginFragment;
  handler->endFragment = Html_EndFragment;
  handler->createElement = Html_CreateElement;
  // These five slots hold addresses as integers, so whoever calls them has to cast back to the
  // exact signature.
  handler->insertNodes = reinterpret_cast<intptr_t>(&Html_InsertNodes);
  handler->replaceNodes = reinterpret_cast<intptr_t>(&Html_ReplaceNodes);
  handler->removeNodes = reinterpret_cast<intptr_t>(&Html_RemoveNodes);
  handler->applyFragment = reinterpret_cast<intptr_t>(&Html_ApplyFragment);
  handler->moveNode = reinterpret_cast<intptr_t>(&Html_MoveNode);
  handler->checkNode = Html_CheckNode;
  handler->nodeDetaching = Html_NodeDetaching;
  handler->compileScript = Html_CompileScript;
  // Starts without options. A caller that wants XML syntax or namespaces has to set them after
  // this call and before a session starts.
  handler->options = 0;
  intptr_t* words = handler->kindWords;
  words[HTML_WORD_TOKENIZER - int32_t{DOC_HANDLER_KIND_WORDS}] = reinterpret_cast<intptr_t>(tokenizerOps);
  words[HTML_WORD_SINK - int32_t{DOC_HANDLER_KIND_WORDS}] = reinterpret_cast<intptr_t>(&Html_DispatchToken);
  words[HTML_WORD_REGISTRY - int32_t{DOC_HANDLER_KIND_WORDS}] = reinterpret_cast<intptr_t>(vocabularies);
  Html_InitLookAheadConfig(Html_LookAheadConfigOf(handler), mimeRegistry, urlContext, charsetDefaultCell,
                           parseEnvironment, tokenizerOps);
}

HtmlLookAheadConfig* Html_LookAheadConfigOf(DocKindHandler* handler) {
  // The configuration lies inside the handler's own words, so it lives as long as the handler and
  // is not freed by itself.
  return reinterpret_cast<HtmlLookAheadConfig*>(&handler->kindWords[HTML_WORD_LOOK_AHEAD - DOC_HANDLER_KIND_WORDS]);
}

// With the browser's look-ahead switch on, a second scanner reads the response ahead of the builder
// and asks for its resources; a scanner that cannot start leaves the document as it is.
void Html_StartLookAhead(DocParseSession* session, DocKindHandler* handler) {
  HtmlBuilderState* st = St(session);
  if (!(Html_BrowserFacts(session).flags & BROWSER_LOOK_AHEAD)) return;
  if (!Html_LookAheadStart(&st->lookAhead, Html_LookAheadConfigOf(handler), session)) return;
  const HtmlFrameFacts facts = Html_FrameFacts(session);
  const HtmlLookAheadPrefs prefs{facts.settings, facts.scriptsRefused ? 0x1800u : 0u, -1, 0};
  Html_LookAheadApplySettings(&st->lookAhead.scanner, &prefs);
  // Set last, so that Html_StopLookAhead stops a scanner only when it really started.
  st->lookAheadRunning = 1;
}

void Html_StopLookAhead(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  if (st->lookAheadRunning) Html_LookAheadStop(&st->lookAhead.scanner);
  st->lookAheadRunning = 0;
}

namespace {
int32_t StepDone(DocParseSession*) { return 1; }
}  // namespace

void Html_InitPlainBuilder(DocKindHandler* handler, SchemeRegistry* urlContext, const CdataTemplate* configTemplate,
                           ParseDriverSettings* parseEnvironment, VocabRegistry* vocabularies,
                           const int32_t* stepBudget, const MarkupScannerOps* tokenizerOps, MimeRegistry* mimeRegistry,
                           const int32_t* charsetDefaultCell) {
  Html_InitTreeBuilder(handler, urlContext, configTemplate, parseEnvironment, vocabularies, stepBudget, tokenizerOps,
                       mimeRegistry, charsetDefaultCell);
  // Starts from the full builder and then replaces slots: documents begin another way, a step
  // reports 1 at once, and the slots that create, insert, replace, remove and move nodes are
  // empty.
  handler->start = Html_StartViewerDocument;
  handler->step = StepDone;
  handler->createElement = nullptr;
  handler->insertNodes = 0;
  handler->replaceNodes = 0;
  handler->removeNodes = 0;
  handler->applyFragment = 0;
  handler->moveNode = 0;
}

void Html_ClearTreeBuilder(DocKindHandler* handler) {
  intptr_t* words = handler->kindWords;
  // Clears the nine words from the start of the look-ahead configuration on.
  for (int32_t i = 0; i < 9; i++) words[HTML_WORD_LOOK_AHEAD - DOC_HANDLER_KIND_WORDS + i] = 0;
  handler->charsetDefaultCell = nullptr;
  handler->parseEnvironment = nullptr;
  // Without scanner operations Html_InitSessionState fails, so a cleared handler starts no more
  // documents.
  words[HTML_WORD_TOKENIZER - int32_t{DOC_HANDLER_KIND_WORDS}] = 0;
}

// ---- Slots ----

int32_t Html_StartDocument(DocParseSession* session, DocKindHandler* handler, LoadHandle*, DocumentRecord*,
                           DocTree*, int32_t) {
  if (!Html_InitSessionState(session, handler)) {
    // StopState is called directly here, while a later failure goes through Html_AbortDocument,
    // which also takes the handler off the session.
    StopState(session);
    return 0;
  }
  // The reader's callback works on the builder state, so it is connected after that state has been
  // set up.
  Req_SetReaderTarget(&session->reader, Html_OnReaderData, session);
  if (!Html_CreateDocumentRoot(session)) {
    Html_AbortDocument(session);
    return 0;
  }
  Html_StartLookAhead(session, handler);
  return 1;
}

int32_t Html_WriteText(DocParseSession* session, const uint8_t* data, int32_t length, intptr_t a, intptr_t,
                       int32_t* consumed) {
  HtmlBuilderState* st = St(session);
  const HtmlFrameFacts facts = Html_FrameFacts(session);
  // The frame's store holds the parse back, or there is no scanner. Nothing is taken, so the
  // caller keeps the bytes and offers them again.
  if ((facts.storeState & 7) == 1 || !st->tokenizer) {
    *consumed = 0;
    return -2;
  }
  Strm_InitInput(&st->input, data, length, -1, a != 0 ? 1 : 0);
  // Read anew for each write, so a changed budget takes effect at the next one. Without a cell, -1
  // is passed.
  const int32_t budget = session->handler && session->handler->stepBudget ? *session->handler->stepBudget : -1;
  st->retakeLength = 0;
  const int32_t pumped = Strm_Pump(&st->binding, &st->input, budget);
  // The pump has counted a refused token as read, so its bytes are given back: with 100 bytes read
  // and a refused tag of 12, 88 remain consumed and the tag comes again.
  if (st->retakeLength > 0 && st->retakeLength <= st->input.window.read) st->input.window.read -= st->retakeLength;
  st->retakeLength = 0;
  int32_t status;
  switch (pumped) {
    case STRM_PUMP_AGAIN: status = -2, *consumed = st->input.window.read; break;
    case STRM_PUMP_FINISHED: status = -9, *consumed = length; break;
    case STRM_PUMP_MORE_INPUT: status = -9, *consumed = st->input.window.read; break;
    // A negative count tells Html_OnReaderData that the write failed, while 0 means that nothing
    // could be taken yet.
    case STRM_PUMP_STOPPED: status = -6, *consumed = -1; break;
    default: status = -1, *consumed = -1; break;
  }
  // Lines are counted over consumed bytes alone, so bytes given back are not counted twice. Nested
  // writes are left out because their text is not part of the loaded source.
  if (*consumed > 0 && !(facts.settings2 & SECOND_NO_LINE_COUNT) && session->writeNesting == 0) {
    // Every CR is a line break, and every LF but one right after a CR; the bytes between breaks are
    // passed over by the library's search.
    int32_t lines = 0;
    const uint8_t* end = data + *consumed;
    for (const uint8_t* p = data; (p = static_cast<const uint8_t*>(std::memchr(p, '\r', end - p))) != nullptr; p++)
      lines++;
    for (const uint8_t* p = data; (p = static_cast<const uint8_t*>(std::memchr(p, '\n', end - p))) != nullptr; p++)
      if (!(p > data && p[-1] == '\r')) lines++;
    st->lineBase += lines;
  }
  return status;
}

int32_t Html_ParseStep(DocParseSession* session) {
  // The look-ahead reads on while the builder waits.
  if (St(session)->lookAheadRunning) {
    const int32_t ahead = Html_LookAheadPoll(&St(session)->lookAhead);
    if (ahead == 1 || ahead == 3) Html_StopLookAhead(session);
  }
  if ((Html_FrameFacts(session).storeState & 7) == 1) return 0;
  const int32_t state = Req_PollReader(&session->reader);
  // The end of the reader is held back while the look-ahead runs, so stepping goes on until that
  // scanner has been stopped.
  if ((state & 1) && St(session)->lookAheadRunning) return 0;
  // A body that ended without a byte never reached the reader's target, which closes the document
  // on the last chunk: the document is closed here, so that it too gets html, head and body.
  HtmlBuilderState* st = St(session);
  const DocumentRecord* document = session->document;
  // The close is left out when the text is already finished, or when a restart, an open title or a
  // pending write still has work to do.
  if (state == 1 && st->current && !(session->tree->flags & DOC_TREE_TEXT_FINISHED) &&
      !(st->flags & HTML_RESTART_PENDING) && st->pendingTitleOffset < 0 &&
      !(document && (document->flags & (DOC_WRITE_LEVELS | DOC_FLAG_STOP_AT_END | DOC_PENDING_FLUSH))) &&
      !Html_CloseDocument(session))
    return 3;
  return state;
}

int32_t Html_FinishDocument(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  st->flags &= ~HTML_RESTART_PENDING;
  st->pendingTitleOffset = -1;
  if (session->document) Doc_DropWriteLevels(session->document);
  // Without a current node no document was begun, so there is nothing to close and no failure.
  if (!st->current) return 0;
  return Html_CloseDocument(session) ? 0 : -6;
}

void Html_AbortDocument(DocParseSession* session) {
  // A session that is not running has no live builder state to release. The handler is taken off
  // in either case.
  if (session->flags & SESSION_RUNNING) StopState(session);
  session->handler = nullptr;
}

void Html_ResetState(DocParseSession* session) {
  if (session->flags & SESSION_RUNNING) StopState(session);
}

int32_t Html_FlushPending(DocParseSession* session) {
  HtmlBuilderState* st = St(session);
  // A restart comes before an open title, since parsing the document again makes the title's
  // recovery pointless. With neither pending the answer is -1.
  if (st->flags & HTML_RESTART_PENDING) return Html_RestartDocument(session);
  if (st->pendingTitleOffset >= 0) return Html_RecoverOpenTitle(session);
  return -1;
}

void Html_InitSession(DocParseSession* session) {
  for (uint32_t& word : session->conversion.options) word |= 1;
  // Lets the session's converter resolve HTML entity names through the table that
  // Html_ResolveEntityName searches.
  session->conversion.nameHook = Html_ResolveEntityName;
}

const NamespaceDesc* Html_GetVocabulary(DocParseSession* session, int32_t index, int32_t) {
  VocabRegistry* registry = session->handler ? session->handler->vocabularies : nullptr;
  if (!registry) return nullptr;
  // The indexes -1, 0 and 1 share the registry's first namespace. Others go through their
  // vocabulary slot.
  if (index >= -1 && index <= 1) return registry->count > 0 ? &registry->namespaces[0] : nullptr;
  const NameVocabularyOps* slot = Doc_VocabularySlot(registry, index);
  return slot ? slot->context : nullptr;
}

int32_t Html_BeginFragment(DocParseSession* session, ArenaHandle context, int32_t mode) {
  HtmlBuilderState* st = St(session);
  DocTree* tree = session->tree;
  // There is one set of saved state, so a fragment cannot be begun inside another.
  if (st->fragment) return -2;
  const ElementTypeRecord* type = Html_NodeType(session, context);
  if (!type || type == Html_Types().html) return -8;
  const ArenaHandle container = Doc_NewContainerNode(tree);
  if (!container) return -6;
  // The container is parked below newNodes, outside the document, until Html_ApplyFragment moves
  // its children.
  if (!Tree_InsertBefore(tree, tree->newNodes, 0, container)) {
    Doc_RemoveNode(tree, container);
    return -6;
  }
  HtmlSavedState& saved = st->saved;
  saved.flags = st->flags;
  saved.current = st->current;
  saved.contentModel = Html_ContentModel(session);
  saved.rawTextElement = st->rawTextElement;
  saved.openTables = st->openTables;
  saved.openPre = st->openPre;
  saved.form = st->form;
  saved.pendingTitleOffset = st->pendingTitleOffset;
  // Three flags carry over from the document, and the rest start from a fixed set.
  // Html_EndFragment puts the saved word back whole, so changes made meanwhile are lost on
  // purpose.
  st->flags = (st->flags & (HTML_XML_SYNTAX | HTML_NAMESPACES | HTML_KIND_REPORTED)) | 0x30200081u;
  st->fragment = container;
  SetCurrent(session, container);
  // Markup given to a deep element nests no deeper than the document's own would there.
  st->fragmentDepthBase = DepthOf(session, context) - st->depth;
  st->openTables = st->openPre = 0;
  // Markup given to a pre element (or to an element inside one) keeps its lines, as the pre's own
  // text does.
  static const ElementTypeRecord* const pre = Doc_FindElementRecord("pre", 3);
  st->fragmentInPre = 0;
  // Walks up from the context itself, so markup given directly to a pre counts as well as markup
  // given deeper inside it.
  for (ArenaHandle n = context; n && n != tree->root && !st->fragmentInPre; n = Tree_GetNode(tree, n)->parent) {
    const ElementTypeRecord* t = Html_NodeType(session, n);
    if (t && Doc_ElementId(t) == Doc_ElementId(pre)) st->fragmentInPre = 1;
  }
  st->rawTextElement = -1;
  st->form = 0;
  st->pendingTitleOffset = -1;
  st->textRun = HTML_TEXT_RUN_NONE;
  // Comes last, once the fresh state is in place: the context's type decides how the scanner reads
  // the markup.
  Html_SetContentModel(session, type, mode);
  return 0;
}

void Html_EndFragment(DocParseSession* session, intptr_t, ArenaHandle* node) {
  HtmlBuilderState* st = St(session);
  if (node) *node = st->fragment;
  if (!st->fragment) return;
  while (st->current && st->current != st->fragment) Html_PopElements(session, 1);
  // Cleared after the pops, which need the container as their floor, and before the document's own
  // position comes back.
  st->fragment = 0;
  st->fragmentInPre = 0;
  const HtmlSavedState& saved = st->saved;
  // The flags return after the pops too, because closing elements changes them.
  st->flags = saved.flags;
  // Goes through SetCurrent so that the kept depth, its parent and the namespace position return
  // together with the node.
  SetCurrent(session, saved.current);
  Html_SetScannerModel(session, saved.contentModel);
  st->rawTextElement = saved.rawTextElement;
  st->openTables = saved.openTables;
  st->openPre = saved.openPre;
  st->form = saved.form;
  st->pendingTitleOffset = saved.pendingTitleOffset;
  st->textRun = HTML_TEXT_RUN_NONE;
}

int32_t Html_CreateElement(DocParseSession* session, const char* name, int32_t length, uint32_t, ArenaHandle* node) {
  DocTree* tree = session->tree;
  if (!name || !tree) return -8;
  const NamespaceDesc* ns = session->defaultNamespace;
  if (!ns || !ns->lookupElement) return -8;
  const ElementTypeRecord* type = ns->lookupElement(name, length);
  NameRef ref{};
  int32_t made;
  // A known element is named by its type record. Other names are stored as text through the slot
  // for interned names.
  if (type && Doc_ElementId(type) != -1) {
    made = Doc_InitNameRef(&ref, Html_HandlerSlot(session, 0), type);
  } else {
    made = Doc_InitNameRefText(&ref, Html_HandlerSlot(session, -1), name, length);
  }
  if (!made) return -6;
  const ArenaHandle element = Doc_NewElementNode(tree, &ref, 0, -1, 0);
  Doc_ReleaseNameRef(&ref);
  if (!element) return -6;
  // The new element waits below newNodes until a caller inserts it somewhere, so it has an owner
  // from the start.
  if (!Tree_InsertBefore(tree, tree->newNodes, 0, element)) {
    Doc_RemoveNode(tree, element);
    return -6;
  }
  if (node) *node = element;
  return 0;
}

namespace {
// Whether the node holds the other node (or is it).
bool Contains(DocTree* tree, ArenaHandle node, ArenaHandle other) {
  // Walks up from the inner node, so the cost follows its depth and not the size of the subtree.
  for (ArenaHandle n = other; n; n = Tree_GetNode(tree, n)->parent)
    if (n == node) return true;
  return false;
}
constexpr uint32_t DOC_READ_ONLY = 0x100;

ArenaHandle RunEnd(DocTree* tree, ArenaHandle first) {
  ArenaHandle last = first;
  while (last && Tree_GetNode(tree, last)->nextSibling) last = Tree_GetNode(tree, last)->nextSibling;
  return last;
}
}  // namespace

int32_t Html_InsertNodes(DocParseSession* session, ArenaHandle parent, ArenaHandle before, ArenaHandle first,
                         ArenaHandle last) {
  DocumentRecord* document = session->document;
  if (!document) return -8;
  if (document->flags & DOC_READ_ONLY) return -2;
  // A missing last node means the whole run of siblings from first on.
  if (!last) last = RunEnd(session->tree, first);
  // The run is checked as a whole before anything moves, so a refusal leaves the tree as it was.
  const int32_t checked = Doc_CheckInsertRun(document, parent, before, first, last, nullptr);
  if (checked != 0) return checked;
  return Doc_MoveNodes(document, parent, before, first, last);
}

int32_t Html_MoveNode(DocParseSession* session, ArenaHandle node, ArenaHandle reference, int32_t mode) {
  DocumentRecord* document = session->document;
  if (!document) return -8;
  if (document->flags & DOC_READ_ONLY) return -2;
  const int32_t checked = Doc_CheckInsertRun(document, Html_Parent(session, reference), 0, node, node, nullptr);
  if (checked != 0) return checked;
  return Doc_MoveNodeRelative(document, reference, mode, node, node);
}

int32_t Html_ReplaceNodes(DocParseSession* session, ArenaHandle parent, ArenaHandle first, ArenaHandle last,
                          ArenaHandle replacement) {
  return session->document ? Doc_ReplaceRun(session->document, parent, first, last, replacement) : -8;
}

int32_t Html_RemoveNodes(DocParseSession* session, ArenaHandle parent, ArenaHandle first, ArenaHandle last) {
  return session->document ? Doc_RemoveRun(session->document, parent, first, last) : -8;
}

int32_t Html_ApplyFragment(DocParseSession* session, int32_t mode, ArenaHandle reference, ArenaHandle node) {
  DocTree* tree = session->tree;
  DocumentRecord* document = session->document;
  if (!document || !node) return -8;
  const ArenaHandle first = Tree_GetNode(tree, node)->firstChild;
  int32_t status = 0;
  if (first) {
    const ArenaHandle last = Tree_LastChild(tree, node);
    // The low four bits name the position. The mode as a whole is compared with 0 first, which
    // means appending to the reference.
    const int32_t position = mode & 0xF;
    if (mode == 0) {
      status = Doc_MoveNodes(document, reference, 0, first, last);
    } else if (position == DOC_POS_FIRST_CHILD || position == DOC_POS_LAST_CHILD || position == DOC_POS_AFTER ||
               position == DOC_POS_REPLACE) {
      // Adjacent insertion inside or after the reference, or in its place.
      status = Doc_MoveNodeRelative(document, reference, position, first, last);
    } else {
      // Other positions put the nodes in front of the reference, under its parent.
      status = Doc_MoveNodes(document, Html_Parent(session, reference), reference, first, last);
    }
  } else if ((mode & 0xF) == DOC_POS_REPLACE) {
    // Markup that parsed to nothing still takes the reference's place.
    status = Doc_DetachNodes(document, reference, reference);
  }
  // The container goes away whatever the status, together with children that were not moved, so
  // the caller must not use its handle again.
  Tree_Unlink(tree, node);
  Doc_RemoveNode(tree, node);
  return status;
}

// Whether node's subtree, put under parent, stays within the builder's nesting limit: no element
// deeper than HTML_NESTING_LIMIT below the top of its tree, no leaf deeper than one more, so that a
// tree built by script is walked in the same bounded depth as a parsed one.
bool FitsNestingLimit(DocParseSession* session, ArenaHandle parent, ArenaHandle node) {
  DocTree* tree = session->tree;
  // node's depth once under parent (counted: the builder's kept depth follows only its own moves)
  int32_t depth = 1;
  // For a parent body below html and the root, the two ancestors make the depth 3, which is where
  // a child of body stands.
  for (ArenaHandle up = Tree_GetNode(tree, parent)->parent; up; up = Tree_GetNode(tree, up)->parent) depth++;
  int32_t relative = 0;
  ArenaHandle at = node;
  while (true) {
    const DocNodeHeader* header = Doc_NodeHeader(tree, at);
    const bool leaf = header && header->nodeClass && header->nodeClass->kind >= DOC_KIND_TEXT;
    // If the limit were 100, an element would pass at depth 100 and fail at 101, while a text
    // would still pass at 101.
    if (depth + relative + (leaf ? 0 : 1) > HTML_NESTING_LIMIT + 1) return false;
    // The subtree is walked through its links, without recursion, so a very deep one cannot
    // exhaust the call stack while it is being checked.
    if (const ArenaHandle child = Tree_GetNode(tree, at)->firstChild) {
      at = child;
      relative++;
      continue;
    }
    // Climbs to the nearest node with a sibling still to visit. The climb ends at the starting
    // node, whose own siblings are not part of the move.
    while (at != node && !Tree_GetNode(tree, at)->nextSibling) {
      at = Tree_GetNode(tree, at)->parent;
      relative--;
    }
    if (at == node) return true;
    at = Tree_GetNode(tree, at)->nextSibling;
  }
}

int32_t Html_CheckNode(DocParseSession* session, ArenaHandle parent, ArenaHandle node) {
  DocTree* tree = session->tree;
  HtmlBuilderState* st = St(session);
  if (!(tree->flags & DOC_TREE_TEXT_FINISHED)) {
    // During a fragment the builder's place in the document is the saved one, to which
    // Html_EndFragment returns.
    const ArenaHandle point = st->fragment ? st->saved.current : st->current;
    // Taking away a node that holds the insertion point would leave the builder appending outside
    // the document, so it is refused while the tree is being built.
    if (point && Contains(tree, node, point)) return -8;
  }
  const DocNodeHeader* header = Doc_NodeHeader(tree, node);
  if (!header || !header->nodeClass) return -8;
  // A node that stays under its parent (removed, or moved among its siblings) keeps its depth.
  if (parent && Tree_GetNode(tree, node)->parent != parent && !FitsNestingLimit(session, parent, node)) return -8;
  const ElementTypeRecord* type = Html_NodeType(session, node);
  const HtmlKnownTypes& types = Html_Types();
  // The html, head and body elements are refused too, since the builder opens one of each and
  // finds them again by type.
  if (type == types.body || type == types.head || type == types.html) return -8;
  return 0;
}

void Html_NodeDetaching(DocParseSession* session, ArenaHandle node) {
  DocTree* tree = session->tree;
  if (tree->flags & DOC_TREE_TEXT_FINISHED) return;
  // A mark outside the detached subtree stays valid and needs no change.
  if (!tree->buildMarkNode || !Contains(tree, node, tree->buildMarkNode)) return;
  const ArenaHandle next = Tree_GetNode(tree, node)->nextSibling;
  // The mark moves to the nearest place that remains: the next sibling with flag 1, or the parent
  // with flag 0 when the node was the last child.
  if (next) {
    tree->buildMarkNode = next;
    tree->buildMarkFlag = 1;
  } else {
    tree->buildMarkNode = Tree_GetNode(tree, node)->parent;
    tree->buildMarkFlag = 0;
  }
}

// ---- Reader data and dispatch ----

int32_t Html_OnReaderData(LoadHandle*, const uint8_t* text, int32_t* used, int32_t, int32_t, int32_t final,
                          void* context) {
  DocParseSession* session = static_cast<DocParseSession*>(context);
  HtmlBuilderState* st = St(session);
  const int32_t length = *used;
  // Room for the text at hand behind what the pool holds, so the chunk's text is stored without
  // growing the pool piece by piece.
  const int64_t room = int64_t{session->tree->text.used} + length;
  if (room > INT32_MAX / 2 || !Buf_TextPoolReserve(&session->tree->text, static_cast<int32_t>(room))) {
    *used = 0;
    return 3;
  }
  int32_t consumed = 0;
  Html_SessionWrite(session, text, length, reinterpret_cast<uintptr_t>(text), final, 0, &consumed);
  // A failed write reports no bytes as used, but the document is closed first, so that what was
  // parsed so far forms a whole tree.
  if (consumed < 0) {
    *used = 0;
    Html_CloseDocument(session);
    return 3;
  }
  *used = consumed;
  DocumentRecord* document = session->document;
  const uint32_t docFlags = document ? document->flags : 0;
  // The last chunk closes the document only if its bytes were all taken and nothing is still to be
  // written or restarted.
  if (final && consumed == length && !(st->flags & HTML_RESTART_PENDING) &&
      !(docFlags & (DOC_WRITE_LEVELS | DOC_FLAG_STOP_AT_END))) {
    if (st->pendingTitleOffset < 0) {
      Html_CloseDocument(session);
      return 1;
    }
    // An open title is left to Html_FlushPending, which recovers it, so the document is not closed
    // here.
    if (document) document->flags |= DOC_PENDING_FLUSH;
  }
  return 0;
}

int32_t Html_DispatchToken(ParserSink*, TokenRecord* record, void* context) {
  DocParseSession* session = static_cast<DocParseSession*>(context);
  HtmlBuilderState* st = St(session);
  const MarkupToken* token = reinterpret_cast<const MarkupToken*>(record);
  // A refused token is taken again by a later write (the pump has counted it as read).
  DocumentRecord* document = session->document;
  // Tokens wait while the store holds the parse back, or while a deeper document write is open
  // than the one this token came from.
  if ((Html_FrameFacts(session).storeState & 7) == 1 ||
      (document && (document->flags & DOC_WRITE_LEVELS) && !(document->flags & DOC_FRAGMENT) &&
       session->writeNesting < document->writeDepth)) {
    // Html_WriteText takes this length off the count of bytes read, so the same token is scanned
    // again later.
    st->retakeLength = record->length;
    return 2;
  }
  int32_t status = 0;
  NameText name{reinterpret_cast<const char*>(token->field[0].bytes), token->field[0].length};
  // References are not text here, so the text after "&amp;" begins a new run.
  const bool text = record->kind == MARKUP_TEXT || record->kind == MARKUP_IGNORED;
  // Ends the run before the token is handled, because a handler may set new white-space rules that
  // the old run must not clear.
  if (!text) Html_EndTextRun(session);
  switch (record->kind) {
    case MARKUP_START_TAG:
    case MARKUP_EMPTY_TAG: {
      st->currentNamespace = session->defaultNamespace;
      const NameText qname = name;
      if (st->flags & HTML_NAMESPACES) {
        // Taken before the tag's declarations are recorded. The scopes in front of it afterwards
        // are those of this tag.
        const ArenaHandle older = NewestScope(session);
        // Declarations are recorded before the prefix is resolved, because a tag may use a prefix
        // that it declares itself.
        if (Html_RecordNamespaceDecls(&st->namespaces, reinterpret_cast<const char*>(token->field[1].bytes),
                                      token->field[1].length) != 0)
          return 3;
        const NamespaceDesc* ns = nullptr;
        NameText local;
        Html_ResolvePrefix(&st->namespaces, name.bytes, name.length, 0, &ns, &local);
        st->currentNamespace = ns;
        name = local;
        const NameVocabularyOps* slot = ns ? Html_HandlerSlot(session, ns->kind) : nullptr;
        const ElementTypeRecord* type = session->defaultNamespace && session->defaultNamespace->lookupElement
                                            ? session->defaultNamespace->lookupElement(name.bytes, name.length)
                                            : nullptr;
        Html_BindNamespaceDecls(&st->namespaces, type, slot && (slot->flags & VOCAB_HTML_TYPED) ? 1 : 0);
        ArenaHandle nsRecord = 0;
        // Uses the full name kept above, since name has lost its prefix by now.
        if (!TagNamespaceRecord(session, qname, &nsRecord)) return 3;
        st->tagNamespace = HtmlPendingTagNamespace{nsRecord, older, st->current, 1, 0};
      }
      status = Html_StartTag(session, token, name);
      // Runs whatever the status is, so that no pending record is left for the next tag.
      if (st->flags & HTML_NAMESPACES) FinishTagNamespace(session);
      // The closing slash counts in XML syntax alone: there "<div/>" opens and closes a div, while
      // in HTML syntax it leaves the div open.
      if (status == 0 && record->kind == MARKUP_EMPTY_TAG && (st->flags & HTML_XML_SYNTAX) &&
          !(st->flags & HTML_STOP_AFTER_TOKEN))
        status = Html_EndTag(session, token, name);
      break;
    }
    case MARKUP_END_TAG: {
      // End tags resolve their prefix under the declarations still in force and add none of their
      // own.
      st->currentNamespace = session->defaultNamespace;
      if (st->flags & HTML_NAMESPACES) {
        const NamespaceDesc* ns = nullptr;
        NameText local;
        Html_ResolvePrefix(&st->namespaces, name.bytes, name.length, 0, &ns, &local);
        st->currentNamespace = ns;
        name = local;
      }
      status = Html_EndTag(session, token, name);
      break;
    }
    case MARKUP_REFERENCE: status = Html_CharRef(session, token); break;
    case MARKUP_PI: status = Html_ProcessingInstruction(session, token) ? 0 : 3; break;
    case MARKUP_COMMENT: status = Html_Comment(session, token); break;
    case MARKUP_CDATA: status = Html_CdataSection(session, token); break;
    case MARKUP_DOCTYPE: status = Html_Doctype(session, token); break;
    default: {
      const int32_t offset = Html_SourceOffset(session, record->start);
      status = Html_Text(session, name.bytes, name.length, offset) ? 0 : 3;
      break;
    }
  }
  // Needed a second time, because the handler itself may have added text, such as a tag inside raw
  // content, and so begun a run.
  if (!text) Html_EndTextRun(session);
  if (st->flags & HTML_STOP_AFTER_TOKEN) {
    st->flags &= ~HTML_STOP_AFTER_TOKEN;
    // Status 2 stops the pump after this token. A failure keeps its own status.
    if (status == 0) status = 2;
    // A tag that must wait for scripts is taken again by the next write.
    if (st->retake) st->retakeLength = record->length;
  }
  st->retake = 0;
  return status;
}
