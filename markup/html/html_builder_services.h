// What the HTML tree builder uses of the frame, the sub-resource manager, the style resolver and
// the editing operations of the document code. The browser and the later document code provide
// these; programs without them link the do-least versions in markup/standins/.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "markup/tree/doc_types.h"
// The editing slots run the checked run operations of the document code.
#include "markup/html/doc_edit.h"

struct FrameRecord;
struct DocumentRecord;
struct LoadHandle;
struct DocScriptHost;

// The facts of a frame the builder reads while it builds the frame's document.
struct HtmlFrameFacts {
  uint32_t settings;       // 8 tables off, 0x10 plug-ins off, 0x20 frames off, 0x40 inline frames off
  uint32_t settings2;      // 0x800 no line counting, 0x10000 noscript as raw text
  int32_t modeOverride;    // 1 quirks, 2 almost standards, 3 standards, else the document's own
  uint32_t storeState;     // the document store's state word: low three bits 1 while paused, bit 4 no scripts
  int32_t fixedCaption;    // the frame keeps its caption
  int32_t scriptsRefused;  // no script runs in the frame
  uint32_t mediaMask;      // the frame's media (1: none)
  uint32_t defaultMedia;   // the media of a sheet that names none
};

// The browser's switches the builder reads.
struct HtmlBrowserFacts {
  uint32_t flags;           // 0x40 look-ahead scanning, 0x2000 namespace processing for non-XML types
  uint32_t framesetSwitch;  // 1 flattening on, 2 frames become inline frames, 4 rows follow the columns
};

// The frame's facts; a null frame gives the defaults (all zero, media mask 1).
void Frm_GetParseFacts(FrameRecord* frame, HtmlFrameFacts* facts);
void Brw_GetParseFacts(FrameRecord* frame, HtmlBrowserFacts* facts);
// Tells the frame's window, once, whether the document is a frameset document: 1, or 0 on failure.
int32_t Frm_ReportDocumentKind(FrameRecord* frame, int32_t isFrameset);
// Clears the frame's lists, caption and sub-resource state before the document is parsed again.
void Frm_ResetForReparse(FrameRecord* frame);
// The frame's caption from text in a charset (a null handle: an empty caption).
void Frm_SetCaption(FrameRecord* frame, MemHandle text, int32_t length, int32_t charset);
// Tells the frame's style resolver whether quirks apply.
void Frm_SetStyleQuirks(FrameRecord* frame, int32_t quirks);
// Asks for a navigation of the frame to a URL (a small-screen alternate document): 0 or an error.
int32_t Frm_NavigateToAlternate(FrameRecord* frame, Atom url, Atom referrer, int32_t charset);

// Style sheets: a linked sheet (flags 1 linked, 0x40 alternate, 0x80 after the body opened), an
// inline one from an element's text; 0 or -6. The frame's sheets are dropped on restart.
int32_t Sub_AddResource(FrameRecord* frame, ArenaHandle owner, Atom url, uint32_t media, Atom title, uint32_t flags,
                        int32_t charset);
int32_t Sub_AddInlineSheet(FrameRecord* frame, ArenaHandle owner, uint32_t media, Atom title, uint32_t flags);
void Sub_AppendToList(FrameRecord* frame);
void Sub_ResetFrameSheets(FrameRecord* frame);
// Starts the load of an external script: 0 and the resource, -6, or -8 when the frame forbids it.
int32_t Sub_LoadScript(FrameRecord* frame, Atom url, intptr_t* resource);
// An external script's resource (what Sub_LoadScript gave): 1 ready with the response's MIME code
// (the changed word: the response carries new data), 0 while it waits.
int32_t Sub_ResourceReady(FrameRecord* frame, intptr_t resource, int32_t* mimeCode, int32_t* changed);
// 1 when the resource's load has completed.
int32_t Sub_IsResourceComplete(FrameRecord* frame, intptr_t resource);
// Gives the resource's response another MIME code.
void Sub_SetResourceMime(FrameRecord* frame, intptr_t resource, int32_t mimeCode);
// The response's Content-Type header: 1 with its value in a new text handle, 0 without one, -6.
int32_t Sub_GetResourceContentType(FrameRecord* frame, intptr_t resource, MemHandle* text, int32_t* length);
// The resource's load, over which a charset driver decides.
LoadHandle* Sub_GetResourceLoad(FrameRecord* frame, intptr_t resource);
// The resource's body as text in the charset: 0 with a new text handle, -6.
int32_t Sub_GetResourceText(FrameRecord* frame, intptr_t resource, int32_t charset, MemHandle* text,
                            int32_t* length);
// The frame's document store as the script host takes it (null without one).
DocScriptHost* Frm_ScriptHost(FrameRecord* frame);
// Whether an image decoder is registered for the MIME code.
int32_t Sub_HasImageDecoder(FrameRecord* frame, int32_t mimeCode);
// Whether the frame waits for a script request (its pending script word with request state 1, or
// a queued host request of kind 6 for the frame).
int32_t Html_ScriptsMayWait(FrameRecord* frame);
