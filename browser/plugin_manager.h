// The plug-in manager: the registry of embedded-content handlers as script and layout see it, the
// identification text plug-ins may ask for, the two host function tables, and one instance record
// for every embedded object the layout meets. No code of this system registers a plug-in type, so
// the type and MIME queries (answered from the navigator's registry, navigator_plugins.h) find
// nothing, every instance record ends failed and no plug-in is ever loaded or called; the records
// and tables keep the shape a plug-in would need.
//
// Instance records are fixed blocks named by nodes of the manager's tree: the root's first child is
// the holder, under which instances live while no type serves them. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"

struct BrowserInstance;
struct DocItemStore;
struct FrameRecord;
struct InputEvent;
struct LoadHandle;
struct LoadRequest;
struct LayoutContext;
struct SubresourceItem;
struct NavPluginRecord;
struct NavMimeTypeRecord;
struct PluginHostFuncs;
struct PluginHostExtFuncs;
struct PluginInstance;

struct PluginManager {
  MemHandle userAgent;  // the identification text (a NUL-terminated string handle), 0 unset
  Tree records;         // the root, the holder and the instances' nodes
  ArenaHandle root;
  ArenaHandle holder;
  BrowserInstance* browser;
  const PluginHostFuncs* hostFuncs;
  const PluginHostExtFuncs* hostExtFuncs;
  int32_t instanceCount;
};

// Instance flags.
enum : uint32_t {
  PLG_STREAMS_TO_FINISH = 0x4,
  PLG_TYPE_ASKED = 0x8,
  PLG_HOST_ACCEPTED = 0x10,
  PLG_HOST_REFUSED = 0x20,
  PLG_OWN_DOCUMENT = 0x40,
  PLG_NO_TIMER = 0x80,
  PLG_STARTED = 0x200,
  PLG_FAILED = 0x400,
  PLG_WINDOWLESS = 0x800,
  PLG_RELEASE_PENDING = 0x1000,  // released while locked: freed at the last unlock
};

// The instance handle a plug-in is given: {plug-in's private word, browser's instance data}.
struct PluginInstanceHandle {
  intptr_t pluginData;
  PluginInstance* browserData;
};

// The layout's parameter record of an object or embed element (style/html_doc_handler.h).
struct PluginParams;

typedef void (*PluginTimerFn)(PluginInstanceHandle* instance, intptr_t context);

// An instance record (23 words).
struct PluginInstance {
  PluginInstanceHandle* handle;
  uint32_t flags;              // PLG_*
  void* nativeWindow;          // always 0 here
  intptr_t locks;              // Brw_LockPluginInstance's count
  PluginManager* manager;
  FrameRecord* frame;
  ArenaHandle node;
  PluginTimerFn timerCallback;
  int32_t timerDelay;
  uint32_t timerDeadline;      // ticks
  intptr_t* window;            // eight words: the window description (1 and 2 a windowless origin)
  // The element's parameters, taken over from the layout's parameter record.
  char* paramText;
  int32_t paramCount;
  const char** paramNames;
  const char** paramValues;
  intptr_t paramWord;
  int32_t width;
  int32_t height;
  ArenaHandle item;            // the element's embedded object item in the frame's item store
  void* attached;              // what a plug-in side may attach; 0 here
  ArenaHandle streams;         // the stream list node
  intptr_t timerContext;
  intptr_t zero22;
};

int32_t Plg_InitManager(PluginManager* manager, BrowserInstance* browser);
void Plg_FreeManager(PluginManager* manager);
// Takes the handle (a NUL-terminated copy).
void Plg_SetUserAgent(PluginManager* manager, MemHandle text);

// The instance of an embedded object element (its item in the frame's item store, which then
// names the instance), taking the parameters over: 0 with *out, or -6 with nothing left behind.
int32_t Plg_CreateInstance(PluginManager* manager, FrameRecord* frame, ArenaHandle item, PluginParams* params,
                           PluginInstance** out);
// Frees the instance; one that is locked is only detached from its element, frame and streams
// (and takes no new lock) until its last unlock frees it.
void Plg_FreeInstance(PluginManager* manager, PluginInstance* instance);
// Releases one instance of the store's frame: cancels the host's plug-in questions about it, then
// frees it (Plg_FreeInstance).
void Plg_ReleaseInstance(DocItemStore* store, PluginInstance* instance);
// Ends every stream item of the frame's store and releases every instance of the frame (none of
// another frame's).
void Plg_ReleaseFrameInstances(PluginManager* manager, FrameRecord* frame);
// Ends the streams the element owns, releases its instances (cancelling the host's plug-in
// questions about them) and then its stream items.
void Plg_ReleaseElementInstances(DocItemStore* store, ArenaHandle item);
// A type record for the type, suffix or URL extension, or 0 (*entry its MIME entry).
NavPluginRecord* Plg_FindType(PluginManager* manager, const char* type, const char* suffix, const char* url,
                              NavMimeTypeRecord** entry);
// The completion of a plug-in question: 1 (nothing to start).
int32_t Plg_AnswerInstance(PluginManager* manager, PluginInstance* instance);
void Plg_SetInstanceFlags(PluginInstance* instance, int32_t flags);
// The flags masked with failed, refused and accepted.
uint32_t Plg_InstanceState(const PluginInstance* instance);
int32_t Plg_IsWindowless(const PluginInstance* instance);
void* Plg_GetNativeWindow(const PluginInstance* instance);
// The instance an embedded-object box shows, or null (not such a box, or its item has none).
PluginInstance* Plg_InstanceOfBox(LayoutContext* layout, ArenaHandle box);
// The embedded-object box that shows the instance (*layout its frame's layout), or 0 (*layout
// null) when its element has no such box.
ArenaHandle Plg_InstanceBox(const PluginInstance* instance, LayoutContext** layout);
// The element's own layout node, the word the focus and the hit state name it by, when its box
// shows the instance; else 0 (*layout null).
ArenaHandle Plg_InstanceBoxWord(const PluginInstance* instance, LayoutContext** layout);
void Plg_SetInstanceSize(PluginManager* manager, PluginInstance* instance, int32_t width, int32_t height);
void Plg_RepaintInstance(PluginInstance* instance);
// The host's input for an instance: a pointer press moves the focus to the instance's element (0
// when the element has no box); every event but a control update reaches the element as its DOM
// pointer events. 1 taken.
int32_t Plg_DispatchInput(PluginManager* manager, PluginInstance* instance, const InputEvent* event);
void Plg_HideInvisibleInstances(PluginManager* manager, FrameRecord* frame);
// The painter's and document handler's calls on an embedded object's item. No instance is ever
// started, so painting draws nothing and only the item's shown bit changes.
void Plg_PaintInstance(DocItemStore* store, ArenaHandle item);
void Plg_HideInstance(DocItemStore* store, ArenaHandle item);
void Plg_ScrollWindowless(DocItemStore* store, int32_t dx, int32_t dy);
void Plg_FocusInstance(PluginManager* manager, PluginInstance* instance);
// A started plug-in would take the DOM event; 1 (none refuses it).
int32_t Plg_DispatchEvent(PluginManager* manager, PluginInstance* instance, const InputEvent* event, int32_t translate);
// Asks the host to reload every window that shows an instance of a type (none here).
void Plg_ReloadWindows(PluginManager* manager, int32_t reload);
// The embedded object item's flag bit a painted instance sets.
constexpr int32_t PLG_ITEM_SHOWN = 2;

// ---- Stream items ----
// A plug-in stream item is a resource item of the frame's item store of kind 1 (item_store.h),
// whose words after the common head are these.
enum : int32_t {
  PLG_STREAM_FLAGS = 0,     // PLG_STREAM_* below
  PLG_STREAM_STATE = 1,     // 0 new, 1-5 taken by a plug-in (never here), 6 to be ended, 7 ended
  PLG_STREAM_REFS = 2,
  PLG_STREAM_INSTANCE = 3,  // the instance that took the stream, 0 none
  PLG_STREAM_NOTIFY = 4,    // the notify data of a stream an instance asked for with notification
  PLG_STREAM_SAVED = 8,     // a saved load state (no path sets one)
  PLG_STREAM_OWNER = 9,     // the owner element's embedded object item
};
enum : int32_t {
  PLG_STREAM_OWN_DATA = 0x1,   // the stream carries the element's own data
  PLG_STREAM_AT_PLUGIN = 0x2,  // open at a plug-in, told of the stream's end (an instance's notify stream)
  PLG_STREAM_ENDED = 0x4,
  PLG_STREAM_LOAD_FAILED = 0x8,
  PLG_STREAM_LOAD_REFUSED = 0x10,
};
enum : int32_t { PLG_STATE_NEW = 0, PLG_STATE_TO_END = 6, PLG_STATE_ENDED = 7 };

// The element's data or source address as a stream item: 0 with *item, 0 with none (plug-ins off
// in the frame), -6 out of memory, -8 refused (an address that does not resolve, the document's
// own address, a load the store refuses).
int32_t Plg_StartElementData(DocItemStore* store, const char* text, int32_t length, ArenaHandle element,
                             int32_t flags, ArenaHandle owner, ArenaHandle* item);
// The stream item of a request in the store (Sub_FindOrCreateResource's answer: 1 a new item,
// initialised with the owner and flags, 0 the item already there, -1 out of memory with nothing
// left, another code refused), *item the item for 1 and 0.
int32_t Plg_StreamForRequest(DocItemStore* store, LoadRequest* request, ArenaHandle owner, int32_t flags,
                             ArenaHandle* item);
// A stream item over an open load (taken over), or 0.
ArenaHandle Plg_StartElementDataFromHandle(DocItemStore* store, Atom url, LoadHandle* handle, ArenaHandle owner);
int32_t Plg_InitStreamItem(DocItemStore* store, ArenaHandle item, ArenaHandle owner, int32_t flags);
// How a stream item ended: 0 ended, 1 its load failed, 2 it was refused.
void Plg_EndStream(DocItemStore* store, SubresourceItem* item, int32_t code);
void Plg_StreamFailed(DocItemStore* store, SubresourceItem* item);
void Plg_StreamRefused(DocItemStore* store, SubresourceItem* item);
// Ends the stream item now (state 6, then one stream step).
void Plg_EndStreamItem(DocItemStore* store, ArenaHandle item);
// A record's stream step: the delay until it is due again.
int32_t Plg_StepStream(DocItemStore* store, ArenaHandle record);
// Releases one stream item (mode 1: keep one that still has a load or an instance) and every
// stream item of the store (keep: the next document may reuse them).
void Plg_ReleaseStreamItem(ArenaHandle item, DocItemStore* store, int32_t mode);
void Plg_ReleaseStreamItems(DocItemStore* store, int32_t keep);

// The two step members: the delay until an instance's timer is due.
int32_t Plg_StepTimers(PluginManager* manager);
int32_t Plg_NextTimerDelay(PluginManager* manager);

// Queries for scripts, answered from the navigator's registry.
int32_t Plg_CountTypes(PluginManager* manager);
NavPluginRecord* Plg_TypeAt(PluginManager* manager, int32_t index);
NavPluginRecord* Plg_FindTypeByName(PluginManager* manager, const char* text, int32_t length);
int32_t Plg_CountTypeMimes(PluginManager* manager, const NavPluginRecord* type);
NavMimeTypeRecord* Plg_TypeMimeAt(PluginManager* manager, const NavPluginRecord* type, int32_t index);
NavMimeTypeRecord* Plg_FindTypeMime(PluginManager* manager, const NavPluginRecord* type, const char* name,
                                    int32_t length);
int32_t Plg_CountMimes(PluginManager* manager);
NavMimeTypeRecord* Plg_MimeAt(PluginManager* manager, int32_t index);
NavMimeTypeRecord* Plg_FindMime(PluginManager* manager, const char* name, int32_t length);
NavPluginRecord* Plg_MimeEnabledType(PluginManager* manager, const NavMimeTypeRecord* entry);
// 1 when a registered type handles the MIME code.
int32_t Plg_IsMimeHandled(PluginManager* manager, int32_t code);

// A lock that keeps an instance, its handle and the type record serving it alive across a call
// into the plug-in (what script's plug-in calls take): while any lock is held the instance is not
// freed, and a release asked for meanwhile happens at the last unlock.
struct PluginLock {
  NavPluginRecord* module;  // the type serving the instance, null while none does
  PluginInstance* instance;
  PluginInstanceHandle* handle;
};
// 1 with *lock filled, or 0 (*lock empty) for an instance the manager does not hold or one
// already released; `zero` is 0.
int32_t Brw_LockPluginInstance(PluginManager* manager, PluginInstance* instance, int32_t zero, PluginLock* lock);
// Gives a lock back (an empty one is ignored) and empties it.
void Brw_UnlockPluginInstance(PluginManager* manager, PluginInstance* instance, int32_t zero, PluginLock* lock);

// The host tables (plugin_host_tables.cpp).
void Plg_AttachHostTables(PluginManager* manager);

// The frame's plug-in records for the document handler and the layout (frame_plugins.cpp): an
// embedded object element's item (0, or -6), the start of its data load (1 started, 0 none), the
// wait for the load's first bytes; the layout's table is installed with the presentation.
int32_t Frm_MakePluginRecord(FrameRecord* frame, ArenaHandle element, ArenaHandle* record);
int32_t Frm_StartPluginLoad(FrameRecord* frame, ArenaHandle record, const char* url, int32_t length,
                            const char* type, int32_t typeLength);
int32_t Frm_PluginLoadPending(FrameRecord* frame, ArenaHandle record);
// The record's element left the layout (its content hidden), or was freed (the record released
// with its instance and data stream items).
void Frm_DetachPluginRecord(FrameRecord* frame, ArenaHandle record);
void Frm_ReleasePluginRecord(FrameRecord* frame, ArenaHandle record);
void Frm_InstallPluginOps();
