// What the document records use of the frames and of parts of the document code built elsewhere:
// the frame's flag word and script store; the fragment run and the observer's node-removed slot.
// The frame's charset, its flag word and its load of a document from text go through the frame
// hooks (markup/html/frame_hooks.h); whether a removed node may be freed is the script host's
// answer (Js_MayFreeNode, markup/items/script_services.h).
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/heap/mem.h"
#include "markup/html/frame_hooks.h"
#include "markup/tree/doc_types.h"

struct FrameRecord;
struct DocumentRecord;
struct DocScriptList;
struct LoadHandle;

constexpr uint32_t FRAME_FLAG_CLOSING = 0x100;
constexpr uint32_t FRAME_LOAD_FROM_TEXT = 0x100000;

// The frame's flag word, which takes FRAME_FLAG_CLOSING as the frame's documents close (null: none).
uint32_t* Frm_FlagWord(FrameRecord* frame);
DocScriptList* Frm_ScriptStore(FrameRecord* frame);

// Runs the markup setter in progress: -2 still running, 0 done, else failed.
int32_t Doc_RunFragment(DocumentRecord* record);
// Reports a node about to be freed to the document's observer (its node-removed slot).
void Doc_ObserverNodeRemoved(DocumentRecord* record, ArenaHandle node);
