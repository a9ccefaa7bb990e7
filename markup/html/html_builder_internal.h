// The HTML tree builder's own operations, shared by its three parts: the builder proper
// (html_builder.cpp), the insertion rules (html_rules.cpp) and the document-level elements
// (html_doctype.cpp).
#pragma once

#include <cstdint>

#include "markup/html/html_builder.h"
#include "markup/html/html_builder_services.h"

// Element flags of the element table.
enum : uint32_t {
  EL_BEFORE_BODY = 0x1,
  EL_CLOSES_P = 0x2,
  EL_TABLE_PART = 0x4,
  EL_SECTION = 0x8,
  EL_ROW = 0x10,
  EL_ROW_GROUP = 0x20,
  EL_CELL = 0x40,
  EL_BODY_CONTENT = 0x80,
  EL_FRAMESET_CONTENT = 0x100,
  EL_LIST = 0x200,
  EL_DEFINITION_LIST = 0x400,
  EL_FIELDSET = 0x800,
  EL_SELECT_CONTENT = 0x1000,
  EL_TRIM_AFTER_START = 0x2000,
  EL_TRIM_AFTER_END = 0x4000,
  EL_DROP_LINE_BREAK = 0x10000,
  EL_SCOPE_BOUNDARY = 0x20000,
  EL_HTML = 0x40000,
  EL_HTML_OR_HEAD = 0x80000,
};

// The mutation codes the builder reports.
constexpr int32_t HTML_HOOK_ELEMENT_OPENED = 18;
constexpr int32_t HTML_HOOK_NODE_ADDED = 34;
constexpr int32_t HTML_HOOK_TEXT_CHANGED = 37;
constexpr int32_t HTML_HOOK_PI_ADDED = 50;
constexpr int32_t HTML_HOOK_ATTRIBUTES_MERGED = 69;

// Modes of Html_FindOpen.
enum : int32_t { HTML_FIND_BY_FLAGS = 1, HTML_FIND_STOP_TABLE = 2, HTML_FIND_STOP_SELECT = 4 };

// The element records the rules name.
struct HtmlKnownTypes {
  const ElementTypeRecord *a, *body, *colgroup, *endForm, *form, *frameset, *head, *html, *iframe, *img, *legend,
      *li, *option, *p, *q, *script, *select, *table, *tbody, *td, *title, *tr, *xCaption, *xTd, *xTr, *object,
      *applet, *button, *map;
};
const HtmlKnownTypes& Html_Types();

inline HtmlBuilderState* Html_State(DocParseSession* session) {
  return reinterpret_cast<HtmlBuilderState*>(session->privateState);
}

// The frame of the session's document (null without one).
FrameRecord* Html_Frame(DocParseSession* session);
HtmlFrameFacts Html_FrameFacts(DocParseSession* session);
HtmlBrowserFacts Html_BrowserFacts(DocParseSession* session);

// The look-ahead configuration in the handler's kind words; the document's look-ahead scanner,
// started when the browser's switch is on, and stopped (nothing when none runs).
HtmlLookAheadConfig* Html_LookAheadConfigOf(DocKindHandler* handler);
void Html_StartLookAhead(DocParseSession* session, DocKindHandler* handler);
void Html_StopLookAhead(DocParseSession* session);

// The element type of a node (null for nodes that are no element).
const ElementTypeRecord* Html_NodeType(DocParseSession* session, ArenaHandle node);
inline int32_t Html_Class(const ElementTypeRecord* type) { return type ? type->treeClass : 0; }
ArenaHandle Html_Parent(DocParseSession* session, ArenaHandle node);

void Html_SetBuildMark(DocParseSession* session, ArenaHandle node, int32_t flag);
int32_t Html_SourceOffset(DocParseSession* session, const void* position);

// Opening and closing.
int32_t Html_OpenElement(DocParseSession* session, const ElementTypeRecord* type, const char* attributeText,
                         int32_t length, int32_t offset);
int32_t Html_OpenUnknownElement(DocParseSession* session, const char* name, int32_t nameLength,
                                const char* attributeText, int32_t length, int32_t offset);
// Stores the texts of the element's event-handler attributes with its render item (once the body
// is open or in a frameset document): 1, or 0 when memory runs out.
int32_t Html_BindEventAttributes(DocParseSession* session, ArenaHandle element);
void Html_PopElement(DocParseSession* session);
void Html_PopElements(DocParseSession* session, int32_t n);
// The deepest the tree builder nests elements below the document node; a start tag there closes
// the element open at the limit first.
constexpr int32_t HTML_NESTING_LIMIT = 512;
int32_t Html_FindOpen(DocParseSession* session, const ElementTypeRecord* target, uint32_t mask, int32_t mode,
                      const ElementTypeRecord** found);
int32_t Html_FindOpenInScope(DocParseSession* session, const ElementTypeRecord* type,
                             const ElementTypeRecord** found);
// Closes the nearest open element of the type (the search stopping at table): 1 closed, 0 not.
int32_t Html_CloseElement(DocParseSession* session, const ElementTypeRecord* type, int32_t mode);
void Html_CloseCurrent(DocParseSession* session);

// Text.
int32_t Html_AppendText(DocParseSession* session, const char* data, int32_t length, int32_t poolFlags,
                        int32_t offset);
// Prepares the place of a text: 0 go on, 1 drop it, 2 drop it as white space before the body
// content, -1 no memory.
int32_t Html_TextContext(DocParseSession* session, const char* data, int32_t length);
int32_t Html_Text(DocParseSession* session, const char* data, int32_t length, int32_t offset);
// Ends the run of text tokens before and after any other token: what the run left owed is dropped.
void Html_EndTextRun(DocParseSession* session);

// Implied elements and attributes.
int32_t Html_EnsureHtml(DocParseSession* session, const char* attributeText, int32_t length, int32_t offset);
int32_t Html_EnsureHead(DocParseSession* session, const char* attributeText, int32_t length, int32_t offset);
int32_t Html_EnsureBody(DocParseSession* session, const char* attributeText, int32_t length, int32_t offset);
int32_t Html_MergeAttributes(DocParseSession* session, ArenaHandle element, const char* attributeText,
                             int32_t length);
int32_t Html_StartBodyContent(DocParseSession* session);
void Html_LatchCharset(DocParseSession* session);
int32_t Html_CloseDocument(DocParseSession* session);
int32_t Html_CreateDocumentRoot(DocParseSession* session);
int32_t Html_InitSessionState(DocParseSession* session, DocKindHandler* handler);
int32_t Html_RecoverOpenTitle(DocParseSession* session);
int32_t Html_CallHook(DocParseSession* session, int32_t code, ArenaHandle node);

// The insertion rules.
int32_t Html_StartRules(DocParseSession* session, const ElementTypeRecord* type, const MarkupToken* token,
                        const char* attributeText, int32_t length, int32_t offset);
int32_t Html_EndRules(DocParseSession* session, const ElementTypeRecord* type, const MarkupToken* token);
void Html_ElementClosed(DocParseSession* session, const ElementTypeRecord* type);
void Html_SetContentModel(DocParseSession* session, const ElementTypeRecord* contextType, int32_t mode);
uint32_t Html_ContentModel(DocParseSession* session);
void Html_SetScannerModel(DocParseSession* session, uint32_t model);
// Generated attributes of a flattened frameset document.
int32_t Html_AddGeneratedAttributes(DocParseSession* session, const ElementTypeRecord* type);

// The document-level elements.
void Html_ApplyDoctypeMode(DocParseSession* session, int32_t mode);
int32_t Html_HandleMeta(DocParseSession* session, ArenaHandle element);
int32_t Html_HandleBase(DocParseSession* session, ArenaHandle element);
int32_t Html_HandleLink(DocParseSession* session, ArenaHandle element);
int32_t Html_HandleStyle(DocParseSession* session, ArenaHandle element);
int32_t Html_HandleXmlDeclaration(DocParseSession* session, const uint8_t* data, int32_t length);
int32_t Html_ProcessingInstruction(DocParseSession* session, const MarkupToken* token);
int32_t Html_RegisterScript(DocParseSession* session, ArenaHandle element);
int32_t Html_RunScriptElement(DocParseSession* session, ArenaHandle element);
// 0 scripts may run, -2 they must wait, -6 no memory.
int32_t Html_CheckScripts(DocParseSession* session);
int32_t Html_SetDocumentTitle(DocParseSession* session, ArenaHandle element);
int32_t Html_RestartDocument(DocParseSession* session);
int32_t Html_CurrentLine(DocParseSession* session, const void* position);
int32_t Html_TryCharset(DocParseSession* session, int32_t charsetId);
int32_t Html_BuildViewerMarkup(DocParseSession* session, int32_t contentType, int32_t isImage);
void Html_FreeScopes(DocParseSession* session);
