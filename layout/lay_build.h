// The layout entries of the document handler's element processing: text nodes with their text
// holders and runs, line and word breaks, element ends, replaced elements (images, canvases,
// plug-in content) and the fixed-display builds of linear tables; and the inline edge measures
// that line layout asks for.
//
// Every shown text node of the document gets, under the flow of its inline parent, a text holder
// whose children are text runs over the document's text store. When the inline parent's text
// group asks for a case transformation, the text is converted into the context's text pool: an
// upper- or lower-case holder shows one converted run over the whole copy, a capitalized holder
// mixes plain runs (document text) with one converted run per capitalized letter. Converted runs
// own their pool ranges. Case and white-space tests work in the document's charset.
//
// Entries answer 1 on success (also when by rule they built nothing) and 0 when memory ran out;
// boxes made before a failing step stay and go with their element. Engine thread only.
#pragma once

#include <cstdint>

#include "layout/box_build.h"

// text-transform keyword codes of a text group.
constexpr int32_t LAY_TRANSFORM_CAPITALIZE = 23;
constexpr int32_t LAY_TRANSFORM_LOWERCASE = 82;
constexpr int32_t LAY_TRANSFORM_NONE = 98;
constexpr int32_t LAY_TRANSFORM_UPPERCASE = 161;

// Holder variants: 0 plain text, 1 and 2 the text nodes the document flags 1 and 2 (never case
// converted; every character of a variant-1 holder counts as space for run building).
constexpr uint32_t LAY_HOLDER_ALT1 = 1;
constexpr uint32_t LAY_HOLDER_ALT2 = 2;

// ---- Text holders and runs ----

// A plain holder (variant 0, 1 or 2) with one run over [start, start + length) of the document
// text, linked under parent before `before`: the holder, or 0 (nothing left behind).
ArenaHandle Box_InsertPlainText(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                                int32_t start, int32_t length);
ArenaHandle Box_InsertTextAlt1(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                               int32_t start, int32_t length);
ArenaHandle Box_InsertTextAlt2(LayoutContext* context, ArenaHandle parent, ArenaHandle before, ArenaHandle flow,
                               int32_t start, int32_t length);
// The holder of a transform (LAY_TRANSFORM_*) built and linked: the holder, or 0.
ArenaHandle Box_InsertTransformedText(LayoutContext* context, ArenaHandle parent, ArenaHandle before,
                                      ArenaHandle textNode, ArenaHandle flow, int32_t start, int32_t length,
                                      int32_t transform);
// An unlinked holder for the transform: capitalized, one converted run, or plain for "none"; 0 on
// failure or for another code.
ArenaHandle Box_BuildTextForTransform(LayoutContext* context, ArenaHandle flow, int32_t start, int32_t length,
                                      int32_t transform, ArenaHandle textNode);
// An unlinked capitalized holder tied to the text node (which takes the range): the holder, or 0.
ArenaHandle Box_BuildCapitalizedText(LayoutContext* context, ArenaHandle flow, int32_t start, int32_t length,
                                     ArenaHandle textNode);
// 1 when the text before the text node (in document order, within the same block) leaves the
// node's first character at the start of a word, else 0.
int32_t Box_PrecedingTextEndsWord(LayoutContext* context, ArenaHandle textNode);
// Converts a range of the document text to upper (1) or lower case into the text pool: 1 with
// the pool range, or 0 when memory runs out.
int32_t Box_ConvertTextCase(LayoutContext* context, int32_t start, int32_t length, int32_t upper, int32_t* poolStart,
                            int32_t* poolLength);
// Gives a range of the text pool back (the pool turns to free-list mode at the first release).
void Box_ReleasePoolText(LayoutContext* context, int32_t start, int32_t length);
// Frees a holder with its runs, releasing the pool ranges of its converted runs.
void Box_FreeTextHolder(LayoutContext* context, ArenaHandle holder);
// Only the release: the pool ranges of the holder's converted runs (or of a transformed holder
// without runs) go back to the pool; the boxes stay.
void Box_ReleaseHolderText(LayoutContext* context, ArenaHandle holder);
// Brings a holder up to date after its text node's text changed: keepRuns 0 a replaced text,
// 1 a moved range (shift = new start minus old start). *top receives the smallest y of the runs
// (INT32_MAX when none). 0, -1 (a capitalized rebuild failed) or -6.
int32_t Box_UpdateTextHolder(LayoutContext* context, ArenaHandle holder, int32_t newStart, int32_t newLength,
                             int32_t shift, int32_t* top, ArenaHandle textNode, int32_t keepRuns);

// ---- Element entries ----

// A text node under the parent node before hint word 0 (made unless *textNode names one) with its
// holder in the inline parent's line container. Alt1 and Alt2 use holder variants 1 and 2.
int32_t Lay_BuildTextNode(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, int32_t start,
                          int32_t length, ArenaHandle* textNode);
int32_t Lay_BuildTextNodeAlt1(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, int32_t start,
                              int32_t length, ArenaHandle* textNode);
int32_t Lay_BuildTextNodeAlt2(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, int32_t start,
                              int32_t length, ArenaHandle* textNode);
// A line break: its element node, and a BOX_LINE_BREAK in the line (kind 49) unless its display
// is none or its parent takes no boxes.
int32_t Lay_BuildLineBreak(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint, ArenaHandle style,
                           ArenaHandle* outNode);
// A list item of a list: its element node built with the item's ordinal (the value attribute or
// the list's counter), which its marker shows.
int32_t Lay_BuildListItemNode(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                              intptr_t documentNode, ArenaHandle style, int32_t ordinal, ArenaHandle* outNode);
// A word break: an empty inline-block whatever its style.
int32_t Lay_BuildWordBreak(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                           intptr_t documentNode, ArenaHandle style, ArenaHandle* outNode);
// Builds the element as a block (display code 64) or an inline (0) whatever its style says.
int32_t Lay_BuildAsBlock(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                         intptr_t documentNode, ArenaHandle style, ArenaHandle* outNode);
int32_t Lay_BuildAsInline(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                          intptr_t documentNode, ArenaHandle style, ArenaHandle* outNode);
// The end of an element: an inline gets its end mark, a block's last line container is closed.
int32_t Lay_EndElement(LayoutContext* context, const BoxInsertHint* hint, ArenaHandle node);
// Sets flags on an element's block once it is built (0 when its principal box is no block). A
// button block (BLOCK_BUTTON) or rule block (BLOCK_RULE) of a marquee or scroll box is its outer
// block; a rule of a plain block also stands beside the floats (BLOCK_FIT_BESIDE_FLOATS).
int32_t Lay_MarkElementBlock(LayoutContext* context, ArenaHandle node, int32_t flags);

// Replaced elements. The image builders tell the image item its element node.
int32_t Lay_BuildImageElement(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                              ArenaHandle style, ArenaHandle imageItem, ArenaHandle* outNode);
int32_t Lay_BuildCanvasElement(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                               ArenaHandle style, ArenaHandle canvasItem, ArenaHandle* outNode);

// What the plug-in builders read and write of the element handler's plug-in information.
struct LayPluginInfo {
  int32_t sizeGiven;      // non-zero: the element's own size is not used (0 by 0)
  int32_t width, height;  // written here
  int32_t contentRecord;  // written here: word 2 of the embedded content's record
  void* params;           // the element's parameter list, handed to the content's creation
};
// The frame's embedded-content services for plug-in boxes: create the content of a plug-in record
// at a size with the element's parameter list (0, or -6 when memory runs out; another code when
// nothing was made) and read the record's content record (0 none).
struct LayPluginOps {
  int32_t (*createContent)(FrameRecord* frame, ArenaHandle pluginRecord, int32_t width, int32_t height,
                           void* params);
  int32_t (*contentWord)(FrameRecord* frame, ArenaHandle pluginRecord);
  // The plug-in record's flags word (bit 0: content created), null when there is none.
  int32_t* (*recordFlags)(FrameRecord* frame, ArenaHandle pluginRecord);
};
// Installs the table (null: plug-in content is never created and records hold no flags).
void Lay_SetPluginOps(const LayPluginOps* ops);
int32_t Lay_BuildEmbedElement(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                              ArenaHandle pluginRecord, ArenaHandle style, LayPluginInfo* info, ArenaHandle* outNode);
// Only the replaced node (object and applet content follows later); the object form resolves its
// style too.
int32_t Lay_AddReplacedNode(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                            ArenaHandle style, ArenaHandle* outNode);
int32_t Lay_BuildObjectNode(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                            ArenaHandle style, ArenaHandle* outNode);
// The plug-in boxes of a replaced node made earlier.
int32_t Lay_BuildPluginBoxes(LayoutContext* context, ArenaHandle parentNode, const BoxInsertHint* hint,
                             ArenaHandle node, ArenaHandle pluginRecord, LayPluginInfo* info);

// ---- Line layout's questions ----

// The edge sizes of an inline start or end mark from its flow's text group (width: margin, border
// and padding of the side; height: the vertical borders and paddings, plus the font's ascent and
// descent when the side has a border or padding or the context asks for it).
void Lay_MeasureInlineStart(LayoutContext* context, ArenaHandle mark);
void Lay_MeasureInlineEnd(LayoutContext* context, ArenaHandle mark);
// The white-space test of run building: every character of a variant-1 holder; else the charset's
// space test of the bytes (false without bytes).
int32_t Lay_IsRunSpace(LayoutContext* context, ArenaHandle holder, const uint8_t* bytes, int32_t length,
                       int32_t charset);
// The text-transform keyword of the box's text group (LAY_TRANSFORM_*; none for other codes).
int32_t Lay_GetTextTransform(LayoutContext* context, ArenaHandle box);

// Installs the layout's side of the document handler's table (style's HdocLayoutOps).
void Lay_InstallDocHandlerOps();
// Installs the table part builders for the handler's records (style's HdocRecordLayoutOps);
// Lay_InstallDocHandlerOps installs them with the builders.
void Lay_InstallDocRecordOps();
