// A frame's presentation of its HTML document: the document observer that binds the frame's current
// document to its view and layout, the document's style store over the item store's style-sheet
// parser, and the font context and font records that computed styles resolve with. The HTML
// document handler (style/html_doc_handler.h) and the box builders (layout) sit below the browser;
// the browser installs the handler's frame table (HdocFrameOps) and layout's side of it at start,
// and answers their questions from the frame: its view, charset, item store, sheets and loads.
//
// A frame presents a document only while its view has a layout (the view's layout was started for
// the document): a frame without one shows its documents without boxes. UI thread only.
#pragma once

#include <cstdint>

#include "graphics/font_record.h"
#include "markup/html/doc_observer.h"
#include "style/style_record.h"

struct FrameRecord;

struct FramePresentation {
  DocObserver observer;       // attached while the frame presents its current document
  StyleStore styles;          // the document's interned style records, over the item store's parser
  int32_t stylesOpen;         // 1 while styles holds a store
  FontContext fonts;          // the frame's font context: the window's host font table
  FontRecordList fontRecords; // the document's font records
  int32_t fontsOpen;          // 1 while fontRecords holds records and fonts names a table
  uint32_t storeFlags;        // the document's store flags as the handler keeps them (HDOC_STORE_*)
  uint32_t frameFlags;        // the frame flags the handler reads (HDOC_FRAME_*)
  int32_t overflow[2];        // the overflow codes the view took for this document; -1 none yet
};

// Installs the document handler's frame table and layout's box builders for it (Brw_Init).
void Frm_InstallPresentation();
// The viewer documents' host requests (browser/frame_viewer.cpp).
void Frm_InstallViewerOps();
// The frame's observer when the frame can present a document (its view has a layout), else null.
DocObserver* Frm_PresentationObserver(FrameRecord* frame);
// Binds the observer to the record for the frame: the record's style store and fonts are opened,
// the observer takes the frame's view, host view, view-host table and layout, and becomes the
// frame's content observer. 1, or 0 when the frame cannot show it (no layout, no sheet parser, out
// of memory).
int32_t Frm_BindPresentation(FrameRecord* frame, DocObserver* observer, DocumentRecord* record);
// Drops the observer (mode as the document observer's drop takes it) and frees the document's
// style store and fonts; the frame has no content observer afterwards.
void Frm_ReleasePresentation(FrameRecord* frame, int32_t mode);
