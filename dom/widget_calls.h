// What the widget runtime asks of a frame's document scripts: widget.<name>() queued as a script of
// the document with `widget` as this, and the lookup of a property path from the document's global
// object. The player hands them to the runtime through its engine calls (shell/widget_engine.h).
#pragma once

#include <cstdint>

struct FrameRecord;

// Queues widget.<name>() in the frame's document script queue; done (when given) is called with
// context after it ran or was dropped. 0 queued; -1 no document script entry; -5 no `widget`
// object of the Widget class, a property that is not callable, or a name that is not a plain
// identifier; -6 out of memory, or the queue's own code.
int32_t Host_QueueWidgetCall(FrameRecord* frame, const char* name, int32_t length, void (*done)(void* context),
                             void* context);
// 1 when every component names a property of the one before it, starting at the global object
// (with flag 1 the last must be callable); 0 otherwise, or without a document script entry.
int32_t Host_HasPropertyPath(FrameRecord* frame, const char* const* names, const int32_t* lengths, int32_t count,
                             int32_t flags);
