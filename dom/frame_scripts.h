// Scripts in the browser's own frames: the script host's document module. The browser's
// sub-resource manager takes one document module (browser/subresource_manager.h); the script host
// registers itself as that module when its table is built, so that every frame document of a window
// with scripting on gets a document script store of its own (made when the document first asks for
// it, freed with the document's item store state), its scripts and handlers run through that store
// in the frame's step, and the browser step fires the timers (the module step, slot 7) and learns
// the delay of the next (the module's next delay, slot 8). The engine starts with the first store.
//
// Stores that an embedding registers for a frame itself (Js_SetFrameScriptStore, as tools/pagerun
// does) are left alone. One thread.
#pragma once

#include <cstdint>

struct DocScriptHost;
struct FrameRecord;
struct ScriptHostTable;

// Registers the table as its browser's document module: 1, 0 when the manager has a module already
// or memory ran out.
int32_t Host_RegisterDocModule(ScriptHostTable* table);
// The frame's document script store, made for the frame's current document when the frame can run
// scripts and has none yet; null otherwise.
DocScriptHost* Host_FrameDocScripts(FrameRecord* frame);
// The store's window learns the frame's current document (its tree and record) once both exist.
void Host_BindFrameDocument(DocScriptHost* store);
