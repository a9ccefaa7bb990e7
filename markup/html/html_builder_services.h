// What the HTML tree builder uses of the frame, the sub-resource manager (subresource_hooks.h),
// the style resolver and the editing operations of the document code. The browser and the later document code provide
// these through the frame hooks (frame_hooks.h); without them each call answers as described below.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "markup/tree/doc_types.h"
// The editing slots run the checked run operations of the document code.
#include "markup/html/doc_edit.h"
// The sheets, scripts and image decoders of the frame, over the installed sub-resource table.
#include "markup/html/subresource_hooks.h"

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

// The frame's document store as the script host takes it (null without one).
DocScriptHost* Frm_ScriptHost(FrameRecord* frame);
// Whether the frame waits for a script request (its pending script word with request state 1, or
// a queued host request of kind 6 for the frame).
int32_t Html_ScriptsMayWait(FrameRecord* frame);
