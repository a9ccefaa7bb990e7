// Multipart documents: a "multipart/mixed", "multipart/related", "multipart/alternative" or
// "message/rfc822" response kept as a load group of the multipart kind. The group follows the
// container's own load, splits its body with the boundary splitter as the data arrives, keeps one
// record per part (where its headers and body lie, its Content-ID and URL) and gives each part a
// load entry of its own (the in-memory scheme's), filled with the part's header text and its
// decoded body, so that a part loads like any other resource. Parts are found by "cid:" URL, by
// URL, by position, or as the part right after another with a given MIME code; a part that has not
// arrived yet is waited for.
//
// A group lives in a cache item of the browser's multipart handler: a handle opened onto a part
// holds the item, and requests made from such a handle (a part's sub-resources) are answered by
// the group first. Engine thread only.
#pragma once

#include <cstdint>

#include "browser/load_variants.h"
#include "foundation/containers/tree.h"
#include "net/load_group.h"
#include "net/multipart_splitter.h"

struct BrowserInstance;
struct MimeRegistry;

// Handler flags.
enum : uint32_t {
  MPD_SERVE_SOURCE_ITEM = 0x1,  // a request whose flags bits 12-23 are 0x2000 may be served
  MPD_MISSING_LOADS_NORMALLY = 0x2,  // an entry not found in a finished group is marked for a normal load
};

// Group state: bits 0-1 the last step's result, then the boundary's progress.
enum : uint32_t {
  MPD_STATE_RESULT = 0x3,
  MPD_STATE_BOUNDARY_READ = 0x4,
  MPD_STATE_BOUNDARY_GIVEN = 0x8,
};

// Step results.
enum : int32_t { MPD_FINISHED = 1, MPD_WAITING = 2, MPD_FAILED = 3 };

// Part flags: bits 0-2 the transfer encoding, then what has been seen of the part.
enum : uint32_t {
  MPD_ENCODING_MASK = 0x7,
  MPD_ENCODING_BASE64 = 3,
  MPD_ENCODING_QP = 4,
  MPD_HEADERS_COMPLETE = 8,
  MPD_BODY_BEGUN = 16,
  MPD_BODY_COMPLETE = 32,
};

constexpr int32_t MPD_PUMP_BUDGET = 0x7fffffff;

struct MultipartHandler {
  LoadGroupHandler base;   // kind 1; open, destroy, removal hook, stop and stored URL are the group's
  Tree store;              // where the groups' records live
  MimeRegistry* mime;
  SchemeRegistry* schemes;
  LoadHandlerRecord record;  // make key, equal keys, create from request, dispose key
  uint32_t flags;          // MPD_SERVE_SOURCE_ITEM, MPD_MISSING_LOADS_NORMALLY
  int32_t budget;          // for one pump of the splitter
  MpartSplitterOps splitter;
  ParserSinkOps sinkOps;   // Mpd_OnSplitterEvent
};

// A part record (in the primary list).
struct MpdPart {
  LoadEntry* entry;   // 0 until made
  Atom url;           // resolved Content-Location, else the container's
  Atom contentId;     // 0 when none
  int32_t number;     // the part's number when it began
  int32_t mime;       // -2 while none
  int32_t headerStart;
  int32_t headerLength;
  int32_t bodyStart;  // -1 while unknown
  int32_t bodyLength;
  uint32_t flags;     // MPD_*
  int32_t consumed;   // body bytes decoded into the entry
};

// A request waiting for a part (in the secondary list).
struct MpdWaiting {
  LoadEntry* entry;
  int32_t index;      // in the group, -1 none
  int32_t mime;       // wanted MIME code, -1 none
  Atom url;           // URL or Content-ID URL, 0 none
  ArenaHandle after;  // the part record after which to search, 0 the first
};

struct MultipartGroup {
  LoadGroup base;
  LoadGroupSource pollSource;  // what the parts' entries are polled through
  MultipartHandler* handler;
  uint32_t state;              // MPD_STATE_*
  ArenaHandle pending;         // the first part whose body had not ended when a later one began
  LoadHandle* source;          // a clone of the container's handle
  ParserInput input;           // the container body received so far
  ParserObject* splitter;
  ParserSink sink;
  ParserSink* sinkWord;
  MultipartGroup* pumping;     // set during a pump
  ParserPump pump;
  int32_t partCount;           // parts begun
};

void Mpd_InitHandler(MultipartHandler* handler, LoadManager* manager, Tree* arena, const LoadSourceOps* memoryOps);
void Mpd_FreeHandler(MultipartHandler* handler);
void Mpart_InitHandler(MultipartHandler* handler, BrowserInstance* browser);
void Mpart_FreeHandler(MultipartHandler* handler);
void Mpd_InitHandlerRecord(LoadHandlerRecord* record);

// The handler record's slots: a key holding a request rebuilt from a load's state, compared
// without options, a group opened over the request, and the key's disposal.
LoadKeyItem* Mpd_MakeKey(MultipartHandler* handler, LoadHandle* state);
int32_t Mpd_EqualKeys(LoadKeyItem* a, LoadKeyItem* b);
int32_t Mpd_CreateFromRequest(MultipartHandler* handler, LoadKeyItem* key, MultipartGroup** out);
void Mpd_DisposeKey(LoadKeyItem* key);

// The group of a multipart load with one reference (a handle already in a multipart group gives
// that group again), or 0 when out of memory.
MultipartGroup* Mpd_NewGroup(MultipartHandler* handler, LoadHandle* load);
void Mpd_ReleaseGroup(MultipartGroup* group);
// 1 finished, 2 waiting for data, 3 failed.
int32_t Mpd_Step(MultipartGroup* group);
// Opens a part after the requesting handle's own part, by index, MIME code (only the part right
// after it) or Content-ID URL: 0 with *out, -8 bad arguments, -6 out of memory. A part that is not
// there yet is waited for.
int32_t Mpd_OpenPart(MultipartGroup* group, LoadHandle* load, int32_t index, int32_t code, Atom contentId,
                     LoadHandle** out);
// Opens a request inside the group: 0 with *out, or an error code (-5: not in the container).
int32_t Mpd_OpenRequest(MultipartGroup* group, LoadRequest* request, LoadHandle** out);
// The group's open: 0 with the entry the request names, -1 failed, -5 not in a finished group, -6.
int32_t Mpd_OpenEntry(MultipartGroup* group, LoadRequest* request, LoadEntry** out);
// 0 done for now, -2 nothing yet, -5 not in the container, -1 failed, -6 out of memory.
int32_t Mpd_FillEntry(MultipartGroup* group, LoadEntry* entry);
// The splitter's sink.
int32_t Mpd_OnSplitterEvent(ParserSink* sink, TokenRecord* token, void* group);
// 0 with the boundary given to the splitter (or none at all), -2 no header text yet, -5 no usable
// Content-Type, -6 out of memory.
int32_t Mpd_ReadBoundary(MultipartGroup* group);
void Mpd_EndPart(MultipartGroup* group, ArenaHandle part, int32_t position);
void Mpd_EndPendingParts(MultipartGroup* group, ArenaHandle from, int32_t position);
void Mpd_EndAllParts(MultipartGroup* group);
// Decodes what it can of the part's body into the entry: 0, or -6 without a buffer.
int32_t Mpd_DecodeBody(MultipartGroup* group, ArenaHandle part, LoadEntry* entry);
ArenaHandle Mpd_FindPartByUrl(MultipartGroup* group, ArenaHandle after, Atom url, SchemeRegistry* schemes);
ArenaHandle Mpd_FindNextPartOfType(MultipartGroup* group, ArenaHandle after, int32_t code);
// A copy of the part record (false when the node is none).
bool Mpd_GetPart(MultipartGroup* group, ArenaHandle node, MpdPart* out);
