// The HTML document handler: the presentation that turns a frame's HTML document into styled boxes
// while it is parsed. Its per-document state is the frame's DocObserver (markup/html/doc_observer.h):
// the frame's step walks the document tree three times behind the parser, each walk a little behind
// the one before: the load walk starts what elements need from outside (images, plug-in records,
// canvases, scripts in document order), the open walk makes sure an element's layout has what it
// depends on (its matched style, the images and sheets it waits for), and the build walk gives each
// element its declared style and its boxes. The walks are sliced by the document-processing time
// slice and resume where they stopped; -2 from a visitor keeps a walk on its node for the next step.
//
// Style sits below layout and the browser: the box builders are reached through HdocLayoutOps,
// which layout installs (Lay_InstallDocHandlerOps), and what the handler asks of the frame, its
// document store and its loads through HdocFrameOps, which the frame's owner installs. Without a
// frame table nothing waits and nothing is loaded; without a layout table nothing is built.
//
// Element payloads carry slots after markup's element words (HdocElementPayload); the document
// kind's node-size hook (Elem_NodeDataSize) gives every element the slots its id uses, and the
// handler refuses a tree made without that hook. Engine thread only.
#pragma once

#include <cstdint>

#include "markup/html/doc_observer.h"
#include "markup/tree/doc_types.h"
#include "style/style_record.h"

struct CssParser;

// ---- Element payloads ----

// An element node's payload: markup's words (the attribute chunk and, in renderItem, the element's
// layout node), then the slots by element: the matched style-sheet style (every element), the first
// record (image, script state, plug-in, canvas, list counter, sheet, object content kind ...), the
// second (object content, the started mark of applet and canvas) and a further script word.
struct HdocElementPayload {
  DocElementPayload element;
  ArenaHandle matchedStyle;
  ArenaHandle record;
  ArenaHandle record2;
  ArenaHandle record3;
};
// A text node's payload: markup's words, then the layout's text node.
struct HdocTextPayload {
  DocTextPayload text;
  ArenaHandle layoutText;
};
constexpr int32_t HDOC_ELEMENT_BASE = static_cast<int32_t>(offsetof(HdocElementPayload, matchedStyle));
constexpr int32_t HDOC_SLOT = static_cast<int32_t>(sizeof(ArenaHandle));
// Object content kinds (record of an object element).
enum : int32_t {
  HDOC_OBJECT_NONE = 0,
  HDOC_OBJECT_PLUGIN = 32,
  HDOC_OBJECT_FRAME = 49,
  HDOC_OBJECT_IMAGE = 51,
  HDOC_OBJECT_NESTED = 68,
};

// The node-size hook of the HTML document kind: the payload size of a new node. Elements take
// their slots by id (script 4, replaced and form controls 3, lists, images and records 2, every
// other element 1), text and CDATA the layout text word; other nodes the size asked for.
int32_t Elem_NodeDataSize(int32_t kind, const NameRef* name, int32_t baseSize, int32_t sourceOffset);
// The number of slots an element of the id has (1 for unknown ids).
int32_t Elem_SlotCount(int32_t elementId);

// ---- What the handler asks of layout ----

struct HdocInsertHint {
  ArenaHandle beforeNode;  // the layout node before which new nodes go (0: append)
  ArenaHandle parent;      // the box position where boxes go when parent is the flow parent
  ArenaHandle before;
};
struct PluginParams;
// The plug-in information a plug-in box builder reads and writes.
struct HdocPluginSize {
  int32_t sizeGiven;  // non-zero: no size from the element
  int32_t width, height;
  int32_t contentRecord;
  PluginParams* params;  // the element's parameter list, which the embedded content may take over
};
// Bits of the layout context's flags (the flags slot) the handler reads: the root boxes are built.
constexpr uint32_t HDOC_LAYOUT_ROOT_BOXES = 0x2000;
// The buffer a counter's text is formatted into (formatCounter).
constexpr int32_t HDOC_COUNTER_BYTES = 64;
struct HdocLayoutOps {
  ArenaHandle (*rootElementNode)(LayoutContext* layout);
  uint32_t* (*flags)(LayoutContext* layout);
  int32_t (*buildRootBoxes)(LayoutContext* layout, intptr_t documentNode, ArenaHandle rootStyle,
                            ArenaHandle elementStyle, ArenaHandle* node);
  int32_t (*buildElement)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode,
                          ArenaHandle style, ArenaHandle* node);
  int32_t (*buildListItem)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint,
                           intptr_t documentNode, ArenaHandle style, int32_t ordinal, ArenaHandle* node);
  int32_t (*buildAsBlock)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode,
                          ArenaHandle style, ArenaHandle* node);
  int32_t (*buildAsInline)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint,
                           intptr_t documentNode, ArenaHandle style, ArenaHandle* node);
  int32_t (*buildGenerated)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint,
                            intptr_t documentNode, ArenaHandle style, int32_t pseudo, ArenaHandle* node);
  // variant 0 plain, 1 and 2 the text nodes flagged 1 and 2
  int32_t (*buildText)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, int32_t start,
                       int32_t length, int32_t variant, ArenaHandle* textNode);
  int32_t (*buildLineBreak)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle style,
                            ArenaHandle* node);
  int32_t (*buildWordBreak)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint,
                            intptr_t documentNode, ArenaHandle style, ArenaHandle* node);
  int32_t (*buildImage)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle style,
                        ArenaHandle item, ArenaHandle* node);
  int32_t (*buildCanvas)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle style,
                         ArenaHandle item, ArenaHandle* node);
  int32_t (*buildEmbed)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle record,
                        ArenaHandle style, HdocPluginSize* size, ArenaHandle* node);
  int32_t (*addReplaced)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle style,
                         ArenaHandle* node);
  int32_t (*buildObject)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle style,
                         ArenaHandle* node);
  int32_t (*buildPluginBoxes)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                              ArenaHandle record, HdocPluginSize* size);
  int32_t (*endElement)(LayoutContext* layout, const HdocInsertHint* hint, ArenaHandle node);
  int32_t (*formatKind)(LayoutContext* layout, ArenaHandle node);
  // Sets flag bits on the node's principal box when it is a plain block: 1 when it was one.
  int32_t (*markBlock)(LayoutContext* layout, ArenaHandle node, int32_t flags);
  // Flag bits of the node's flag halfword (generated content before 64, after 128).
  void (*markNode)(LayoutContext* layout, ArenaHandle node, int32_t flags);
  void (*setBackgroundBox)(LayoutContext* layout, ArenaHandle node);  // 0: none
  // The background colour the element node's principal box paints (0: none, or no such box).
  uint32_t (*backgroundColor)(LayoutContext* layout, ArenaHandle node);
  // The layout driver: the whole relayout with a refresh, and the intermediate layout of every
  // layer (mode 0) or only the view's relayout flag (mode 1); 1, or 0 on failure.
  int32_t (*relayout)(LayoutContext* layout);
  int32_t (*layoutPositioned)(LayoutContext* layout, int32_t mode);
  // The layout's mirrors of the document tree's parse flags A and B (the doctype modes), set when
  // the walk of a document with its root element starts.
  void (*setTreeModes)(LayoutContext* layout, int32_t flagB, int32_t flagA);

  // A node leaving the layout (an element's or a text node's layout node): it goes with the nodes
  // below it, their boxes, document items and style records; a block-level parent (parentNode, or
  // the node's own parent when 0) is reopened first and marked for layout.
  void (*removeNode)(LayoutContext* layout, ArenaHandle parentNode, ArenaHandle node);

  // ---- Deferred edits (html_doc_changes.h) ----
  // The insertion hint for layout nodes built under parentNode before the layout node next (0: at
  // the end): the parent's containers, the layout box of next or of a later sibling that has one,
  // else, under an inline parent, the parent's end box.
  void (*findInsertBoxes)(LayoutContext* layout, ArenaHandle parentNode, ArenaHandle next, HdocInsertHint* hint);
  // Reopens the line container that the inline content of a run built with the hint joins: the
  // container, or 0 when none was closed. closeLines closes it again.
  ArenaHandle (*openLines)(LayoutContext* layout, ArenaHandle parentNode, const HdocInsertHint* hint);
  void (*closeLines)(LayoutContext* layout, ArenaHandle container);
  // Marks the layout of the node's boxes (the root's when 0) for a full relayout.
  void (*markRelayout)(LayoutContext* layout, ArenaHandle node);
  // Sets a list item's marker number: 1 when it changed.
  int32_t (*setListMarker)(LayoutContext* layout, ArenaHandle node, int32_t ordinal);
  // A new declared style installed on an element's layout node and applied as its change level
  // asks (repaint, new extent, relayout, rebuild); *level gets the level. mode: HDOC_RESTYLE_*.
  // 1, or 0 when memory ran out.
  int32_t (*restyleElement)(LayoutContext* layout, ArenaHandle node, ArenaHandle* declared, int32_t mode,
                            int32_t* level);

  // ---- Generated content ----
  // A counter's value in a list style (its keyword code) written into a buffer of
  // HDOC_COUNTER_BYTES, as list markers write it without their period: the length.
  int32_t (*formatCounter)(LayoutContext* layout, int32_t style, int32_t value, char* buffer);

  // ---- Generated content released ----
  // Clears the node's mark of generated content before (pseudo 8, flag 64) or after (pseudo 7,
  // flag 128) and, when it was set, removes the generated nodes of that side with their boxes and
  // items: 1 when the mark was set.
  int32_t (*releaseGenerated)(LayoutContext* layout, ArenaHandle node, int32_t pseudo);
  // The node's generated node after its content when the node is marked as having one (flag 128)
  // and it is the node's last child; else 0.
  ArenaHandle (*generatedAfter)(LayoutContext* layout, ArenaHandle node);
};
// Modes of HdocLayoutOps::restyleElement.
enum : int32_t {
  HDOC_RESTYLE_PAINT_NOW = 1,  // close the painting bracket at once
  HDOC_RESTYLE_VIEW = 2,       // a visible change repaints the whole view (the root's boxes)
};
void Hdoc_SetLayoutOps(const HdocLayoutOps* ops);
const HdocLayoutOps* Hdoc_GetLayoutOps();

// ---- What the handler asks of the frame ----

// Frame document store flags the handler reads and writes.
enum : uint32_t {
  HDOC_STORE_SCRIPTS_OFF = 0x4,
  HDOC_STORE_WAITING = 0x8,          // the document waits for its blocking sheets
  HDOC_STORE_RESTYLE = 0x40,         // restyle the html subtree once complete
  HDOC_STORE_RESTYLE_ALL = 0x80,     // queue a restyle of the whole document once complete
  HDOC_STORE_IMAGE_OBJECT = 0x200,   // an object of an image type was met
  HDOC_STORE_PLUGIN_CONTENT = 0x1000,  // the document has plug-in content (an object, embed or applet)
  HDOC_STORE_BODY_REACHED = 0x4000000,
};
// Frame flags.
enum : uint32_t {
  HDOC_FRAME_NO_SHEET_WAIT = 0x200,
  HDOC_FRAME_LAYOUT_ASKED = 0x8000,
  HDOC_FRAME_HIDE_ALL = 0x2000000,  // the rule store holds the hide-all rule
};
struct HdocFrameFacts {
  StyleStore* styles;
  CssParser* parser;        // the document's rule store
  uint32_t* storeFlags;     // the document store's flag word (HDOC_STORE_*), null: none
  uint32_t* frameFlags;     // the frame's flag word (HDOC_FRAME_*), null: none
  uint32_t modeFlags;       // the frame's mode flags (0x80000 canvas enabled, HSTY_FRAME_*)
  uint32_t layoutModeFlags; // 0x400 framesets laid out as tables
  uint32_t windowFlags;     // 1 no child frames, 2 and 4 limit the intermediate layout
  int32_t tableMode;        // 1: tables shown as plain blocks
  int32_t noImageWait;      // 1: the engine's preference not to wait for images
  int32_t focusablePlugins; // 1: the frame's sub-resource settings let plug-in boxes take the focus
  int32_t budget;           // the document-processing slice in ms (negative: unlimited)
  int32_t viewReady;        // 1 once the view has reached its ready state
  int32_t visibleBottom;    // scroll position plus client height, for window flag 4
  int32_t laidOutHeight;
};
struct HdocFrameOps {
  void (*describe)(FrameRecord* frame, HdocFrameFacts* out);
  // 1 sub-resources pending, 0 none, -3 blocked.
  int32_t (*pendingResources)(FrameRecord* frame);
  // 0 when no style sheet blocks the body.
  int32_t (*blockingSheets)(FrameRecord* frame);
  // 1 while the sheet of a link or style element is loading.
  int32_t (*sheetLoading)(FrameRecord* frame, ArenaHandle sheet);
  // 1 once an image record's resource no longer holds up the document.
  int32_t (*imageDone)(FrameRecord* frame, ArenaHandle record);
  // The image resource of a list marker's address (a style sheet's, already absolute): 0 with
  // *resource (0: none, the address refused or the store takes no images), or -6.
  int32_t (*markerImage)(FrameRecord* frame, const char* url, int32_t length, ArenaHandle* resource);
  // 1 once an image resource no longer holds up the document.
  int32_t (*resourceDone)(FrameRecord* frame, ArenaHandle resource);
  // The document is complete: refresh header applied, store told; 1, or 0 on failure.
  int32_t (*documentComplete)(FrameRecord* frame);
  // The meta instructions of an element applied: 1, or 0 on failure.
  int32_t (*applyMeta)(FrameRecord* frame, DocTree* tree, ArenaHandle element);
  // The text of a style element given to the sheet feed: what the feed answers.
  int32_t (*feedSheet)(FrameRecord* frame, const char* text, int32_t length, int32_t charset, intptr_t sheet,
                       int32_t mode);
  // Loads: an image load for the element's address (attribute "src" or "data"), its record into
  // *record (kept when set): 0, or -6.
  int32_t (*startImageLoad)(FrameRecord* frame, DocTree* tree, ArenaHandle element, const char* url, int32_t length,
                            int32_t mode, int32_t fallback, ArenaHandle* record);
  // A plug-in record for an element (0, or -6) and the plug-in data load (1 started, 0 none).
  int32_t (*makePluginRecord)(FrameRecord* frame, ArenaHandle element, ArenaHandle* record);
  int32_t (*startPluginLoad)(FrameRecord* frame, ArenaHandle record, const char* url, int32_t length,
                             const char* type, int32_t typeLength);
  // 1 when a plug-in is registered for the MIME type name (or an object's class id).
  int32_t (*pluginRegistered)(FrameRecord* frame, const char* type, int32_t length);
  // An external script load for a script element: 0 with the resource, -6, or -8 refused.
  int32_t (*startScriptLoad)(FrameRecord* frame, DocTree* tree, ArenaHandle element, const char* url, int32_t length,
                             intptr_t* resource);
  // A canvas record of the size (0, or -6).
  int32_t (*makeCanvas)(FrameRecord* frame, ArenaHandle element, int32_t width, int32_t height, ArenaHandle* record);

  // ---- Image items of elements (startImageLoad's records) ----
  // Releases every image item of the element but keep (0 none): nothing of the layout shows them.
  void (*releaseElementImages)(FrameRecord* frame, ArenaHandle element, ArenaHandle keep);
  // Asks named about each image item of the frame's document still in use, with its element; an
  // item it answers 0 for is released.
  void (*collectImages)(FrameRecord* frame, int32_t (*named)(void* context, ArenaHandle element, ArenaHandle item),
                        void* context);

  // ---- Object data ----
  // The MIME code an object's data is shown as: its type attribute's (type non-null), else the one
  // the data address's file extension names; -1 when neither is known. *image is 1 for an image
  // type.
  int32_t (*objectDataType)(FrameRecord* frame, const char* type, int32_t typeLength, const char* data,
                            int32_t dataLength, int32_t* image);
  // The MIME code an object's data is served as, when no type attribute names one. The first call
  // (*record 0) requests the data (the address as written, resolved against the document) and
  // keeps its record in *record; each call then answers -2 while the response has not told its
  // type, and 0 once it has: *code the response's MIME code (-1 when the load failed or named
  // none), *image 1 for an image type, the record released and *record 0. -6 when memory ran out.
  int32_t (*objectDataResponse)(FrameRecord* frame, const char* data, int32_t dataLength, ArenaHandle* record,
                                int32_t* code, int32_t* image);

  // ---- Links ----
  // 1 when a link's address (as written, resolved against the document) is in the visited store,
  // 0 when not, -6 when resolving it ran out of memory.
  int32_t (*linkVisited)(FrameRecord* frame, const char* href, int32_t length);

  // ---- The viewport's overflow ----
  // The view takes the overflow keyword codes (horizontal, vertical) that the root elements give it.
  void (*viewOverflow)(FrameRecord* frame, int32_t horizontal, int32_t vertical);

  // ---- Object content waits ----
  // The state of an object's image record (startImageLoad's): 1 while its first bytes are still
  // awaited, 0 when it can be shown, -1 when it cannot (no image, or not a content image).
  int32_t (*objectImageState)(FrameRecord* frame, ArenaHandle record);
  // 1 when a plug-in is registered for the data address (by its file extension).
  int32_t (*pluginForAddress)(FrameRecord* frame, const char* data, int32_t length);
  // 1 while the first bytes of a plug-in record's data load are still awaited.
  int32_t (*pluginLoadPending)(FrameRecord* frame, ArenaHandle record);
  // A plug-in record whose element leaves the layout (its content hidden), and one whose element
  // is freed (its content, loads and record released).
  void (*detachPluginRecord)(FrameRecord* frame, ArenaHandle record);
  void (*releasePluginRecord)(FrameRecord* frame, ArenaHandle record);
};
void Hdoc_SetFrameOps(const HdocFrameOps* ops);
void Hdoc_DescribeFrame(DocObserver* observer, HdocFrameFacts* out);

// ---- The handler ----

// Fills the handler; spacing is a settings block 1 to copy, or null for the built-in one.
void Hdoc_InitHandler(HtmlDocHandler* handler, const int32_t* spacing);
// Stores the two per-element tables with their counts (107 each).
void Hdoc_SetStyleTables(HtmlDocHandler* handler);
// The handler that Elem_StartDocObserver attaches (the one Hdoc_InitHandler filled last).
HtmlDocHandler* Hdoc_HtmlHandler();
// Makes the handler the one Elem_StartDocObserver attaches.
void Hdoc_SetHtmlHandler(HtmlDocHandler* handler);
// The HTML document kind's start hook: attaches the observer of the frame that owns the document
// with the HTML handler; 1 on success, 0 on failure.
int32_t Elem_StartDocObserver(DocumentRecord* record);

// The slots.
void Hdoc_Detach(DocObserver* observer, int32_t mode);
int32_t Hdoc_BeginDocument(DocObserver* observer, HtmlDocHandler* handler, DocumentRecord* record, FrameRecord* frame);
int32_t Hdoc_Step(DocObserver* observer);
BuildWalk* Hdoc_Stop(DocObserver* observer);
int32_t Hdoc_ApplyPresentation(DocObserver* observer, ArenaHandle node, void* payload, ArenaHandle* out);
int32_t Hdoc_FeedInlineStyle(DocObserver* observer, ArenaHandle node, intptr_t sheet, int32_t mode);
// The list indentation defaults (corrections after the sheets): 1.
int32_t Hdoc_ApplyListIndents(DocObserver* observer, ArenaHandle node, StyleBuilder* builder);

// The walks: 1 when the walk stopped normally (finished, caught up or out of time), 0 on failure.
// A negative budget walks until the walk stops, 0 handles one position, a positive one reads the
// clock after positions 1, 5, 9 ...
int32_t Hdoc_VisitNode(const NodeVisitor* visitor, DocObserver* observer, ArenaHandle node, int32_t phase);
int32_t Hdoc_LoadWalk(DocObserver* observer, int32_t budget);
int32_t Hdoc_OpenWalk(DocObserver* observer, int32_t budget);
int32_t Hdoc_BuildWalk(DocObserver* observer, int32_t budget);
int32_t Hdoc_FinishDocument(DocObserver* observer);

// Document-level visitor callbacks.
int32_t Hdoc_MarkStopped(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Hdoc_Resume(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Hdoc_Relayout(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Hdoc_UpdateRenderTree(DocObserver* observer, ArenaHandle node, void* payload);

// ---- Element start and end ----

int32_t Hdoc_ElementStart(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Hdoc_ElementEnd(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Hdoc_ElementOpened(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Elem_CloseElement(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Elem_StartDispatch(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                           ArenaHandle style);
int32_t Elem_EndDispatch(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node);
int32_t Elem_ApplyPresentationStyle(DocObserver* observer, ArenaHandle node, ArenaHandle* out);
// The element's matched list (computed once, kept in its payload): 0, -5 nothing matched, -6.
int32_t Elem_GetMatchedStyle(DocObserver* observer, ArenaHandle node, ArenaHandle* out);
int32_t Elem_BuildGeneratedContent(DocObserver* observer, int32_t pseudo, const HdocInsertHint* hint,
                                   ArenaHandle node, int32_t elementId, ArenaHandle layoutNode);
// The generated content before (pseudo 8) or after (pseudo 7) of an element's layout node released:
// the node's mark cleared and its generated nodes of that side freed with their boxes; the
// element's record of the content it was built with forgotten.
void Hdoc_ReleaseGeneratedContent(DocObserver* observer, int32_t pseudo, ArenaHandle element);
// 1 when the content an element's ::before or ::after declares under its current matched style
// differs from the content it was built with (the element must be built again), 0 when not, -6
// when memory ran out.
int32_t Hdoc_GeneratedContentChanged(DocObserver* observer, ArenaHandle element);
int32_t Elem_StartLink(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                       ArenaHandle style);
int32_t Elem_StartImage(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                        ArenaHandle style);
// The image's item binds its "usemap" map and its "ismap" server-side map (an "img" or an image
// input): 1, or 0 when memory ran out.
int32_t Elem_BindImageMaps(DocObserver* observer, ArenaHandle node);
int32_t Elem_WaitImageSize(DocObserver* observer, ArenaHandle node, ArenaHandle record);
// The open walk's list item: starts the load of the marker image its matched rules name; 0, -2
// while that image holds up the document (unless images are not waited for), -6.
int32_t Elem_LoadListImage(DocObserver* observer, ArenaHandle node);
// The code of the one character of the element's "accesskey" attribute; -1 without one, or for a
// text of more or fewer characters; -6 when the attribute could not be read.
int32_t Elem_GetShortcutKey(DocTree* tree, ArenaHandle node);
int32_t Elem_StartListItem(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                           ArenaHandle style);
void Elem_InitListCounter(DocObserver* observer, ArenaHandle node);
int32_t Elem_GetItemNumber(DocObserver* observer, ArenaHandle item, ArenaHandle list);
void Elem_SetListCounter(DocObserver* observer, ArenaHandle list, int32_t value);
int32_t Elem_StartMeta(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                       ArenaHandle style);
int32_t Elem_EndMeta(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node);
int32_t Elem_EndTitle(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node);
int32_t Elem_StartBody(DocObserver* observer, ArenaHandle node, ArenaHandle style);
int32_t Elem_EndBody(DocObserver* observer, ArenaHandle node);
// The joint style of html and body. The document's text colour is the body's colour, else that of
// html. The view takes the overflow of html, or the body's when that of html is visible; a body
// whose overflow went to the view keeps none for itself (its record takes the visible overflow of
// html): *bodyStyle is then a new record the caller releases. The html background needs no copy:
// layout gives the view the html background, else the body's. *noBackground: neither has one;
// *overflowHidden: the body's overflow is hidden. 1, or 0 when memory runs out.
int32_t Hdoc_MergeRootStyles(DocObserver* observer, ArenaHandle htmlStyle, ArenaHandle* bodyStyle,
                             int32_t* noBackground, int32_t* overflowHidden);
// The styles of html and body matched, merged and applied again, and the view's background box set
// again: used when the document finishes after a later body tag added attributes to the body.
// 1, or 0 when memory ran out.
int32_t Hdoc_RestyleRootElements(DocObserver* observer);

// ---- Element resource loads ----

int32_t Elem_StartLoad(DocObserver* observer, ArenaHandle node, void* payload);
int32_t Elem_StopLoad(DocObserver* observer, ArenaHandle node, void* payload);
// The data address of an object element, as written, copied into buffer (truncated to capacity - 1
// bytes, NUL-terminated): 1 with *length, 0 for any other node and an object without a data value.
int32_t Elem_ObjectDataAttribute(DocTree* tree, ArenaHandle node, char* buffer, int32_t capacity, int32_t* length);
// The image load of an element for the address in the named attribute ("src" or "data"), its
// image record kept in the payload slot: 0, or -6.
int32_t Elem_StartImageLoad(DocObserver* observer, ArenaHandle node, const char* attribute, int32_t mode,
                            int32_t slot);
int32_t Elem_StartObjectLoad(DocObserver* observer, ArenaHandle node);
int32_t Elem_StartEmbedLoad(DocObserver* observer, ArenaHandle node);
// An "applet", "embed" or plug-in "object" element freed: its plug-in record is released.
void Elem_PluginElementFreed(DocObserver* observer, ArenaHandle node);
int32_t Elem_StartAppletLoad(DocObserver* observer, ArenaHandle node);
int32_t Elem_StartCanvas(DocObserver* observer, ArenaHandle node);
int32_t Elem_StartScriptLoad(DocObserver* observer, ArenaHandle node);
// An HTML length that is greater than 0 and not a percentage, else the default; 1 when one was read.
int32_t Elem_ParsePositiveLength(const char* text, int32_t length, int32_t fallback, int32_t* out);

// The plug-in boxes of the build walk: embed at its start (a plain node when the frame refuses
// plug-ins), object with plug-in content and applet at their end, each with the parameter list.
int32_t Elem_BuildEmbedBoxes(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                             ArenaHandle style);
int32_t Elem_BuildObjectPluginBoxes(DocObserver* observer, ArenaHandle node);
int32_t Elem_BuildAppletBoxes(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node);

// The parameter list of a plug-in: every attribute in order, then for object and applet the
// separator pair {"PARAM", none} and the param elements below (not below nested object or applet).
// Names and values are NUL-terminated in one text block.
struct PluginParams {
  const char* source;  // src of embed, data of object
  int32_t sourceLength;
  const char* type;
  int32_t typeLength;
  const char* classId;
  int32_t classIdLength;
  int32_t hidden;      // "hidden" present without a value or "true"
  int32_t width, height;
  char* text;          // the text block
  int32_t used;        // bytes used (while measuring: needed)
  int32_t count;       // name-value pairs
  const char** values;
  const char** names;
  int32_t hasParams;   // a param element was added
  int32_t contentRecord;
  int32_t capacity;    // pairs the arrays hold
  int32_t textSize;    // bytes the text block holds
};
// Adds the element's attributes (measuring while the arrays are absent): 1, or 0 when a value
// could not be converted.
int32_t Elem_CollectParams(PluginParams* params, DocTree* tree, ArenaHandle element, int32_t renameData);
// Adds the separator and the param elements below the node.
int32_t Elem_CollectParamElements(PluginParams* params, DocTree* tree, ArenaHandle node);
int32_t Elem_AllocParams(PluginParams* params);
void Elem_FreeParams(PluginParams* params);

// The id of an element node of the tree (-1 for unknown names and other nodes).
int32_t Hdoc_ElementId(DocTree* tree, ArenaHandle node);
