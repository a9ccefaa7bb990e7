// What the HTML tree builder asks of the sub-resources of the frame it builds for: its style sheets
// (linked and inline), its external scripts and their responses, whether an image decoder is
// registered, and the resources its look-ahead scanner asks for early. The owner of the frames
// installs a table of these calls when it is built (markup stands below it and cannot call it
// directly). Without an installed table, or without a slot of
// it, every call answers as a program without sub-resources needs: sheets are dropped, scripts are
// refused (-8) and never arrive, no image decoder, nothing is asked for early (the look-ahead).
//
// The table is one for the process. It is installed before any document is parsed and stays; the
// calls run on the thread that steps the documents.
#pragma once

#include <cstdint>

#include "foundation/heap/arena.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"

struct FrameRecord;
struct LoadHandle;

struct DocSubresourceHooks {
  int32_t (*addSheet)(FrameRecord* frame, ArenaHandle owner, Atom url, uint32_t media, Atom title, uint32_t flags,
                      int32_t charset);
  int32_t (*addInlineSheet)(FrameRecord* frame, ArenaHandle owner, uint32_t media, Atom title, uint32_t flags);
  void (*applySheets)(FrameRecord* frame);
  void (*resetSheets)(FrameRecord* frame);
  int32_t (*loadScript)(FrameRecord* frame, Atom url, intptr_t* resource);
  int32_t (*resourceReady)(FrameRecord* frame, intptr_t resource, int32_t* mimeCode, int32_t* changed);
  int32_t (*resourceComplete)(FrameRecord* frame, intptr_t resource);
  void (*setResourceMime)(FrameRecord* frame, intptr_t resource, int32_t mimeCode);
  int32_t (*resourceContentType)(FrameRecord* frame, intptr_t resource, MemHandle* text, int32_t* length);
  LoadHandle* (*resourceLoad)(FrameRecord* frame, intptr_t resource);
  int32_t (*resourceText)(FrameRecord* frame, intptr_t resource, int32_t charset, MemHandle* text, int32_t* length);
  int32_t (*hasImageDecoder)(FrameRecord* frame, int32_t mimeCode);
  // The look-ahead scanner's early request of a resource the markup names (kind 0 an image, 1 a
  // style sheet, 2 a script): 0, -8 refused, -6.
  int32_t (*preload)(FrameRecord* frame, Atom url, int32_t kind);
};

// Installs the table (null: none). The table is not copied: it must outlive every document.
void Doc_SetSubresourceHooks(const DocSubresourceHooks* hooks);
const DocSubresourceHooks* Doc_GetSubresourceHooks();

// The calls as the builder makes them.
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
// The resource's load, over which a charset driver decides (null: none).
LoadHandle* Sub_GetResourceLoad(FrameRecord* frame, intptr_t resource);
// The resource's body as text in the charset: 0 with a new text handle, -6.
int32_t Sub_GetResourceText(FrameRecord* frame, intptr_t resource, int32_t charset, MemHandle* text,
                            int32_t* length);
// Whether an image decoder is registered for the MIME code.
int32_t Sub_HasImageDecoder(FrameRecord* frame, int32_t mimeCode);
// Asks early for a resource the markup names (kind 0 an image, 1 a style sheet, 2 a script): 0,
// -8 refused (also without a table), -6.
int32_t Sub_PreloadResource(FrameRecord* frame, Atom url, int32_t kind);
