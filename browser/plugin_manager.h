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

struct BrowserInstance;
struct DocItemStore;
struct FrameRecord;
struct InputEvent;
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
  intptr_t zero3;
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
  void* item;                  // the element's item in the frame's item store
  void* attached;              // what a plug-in side may attach; 0 here
  ArenaHandle streams;         // the stream list node
  intptr_t timerContext;
  intptr_t zero22;
};

int32_t Plg_InitManager(PluginManager* manager, BrowserInstance* browser);
void Plg_FreeManager(PluginManager* manager);
// Takes the handle (a NUL-terminated copy).
void Plg_SetUserAgent(PluginManager* manager, MemHandle text);

// 0 with *out, or -6 with nothing left behind.
int32_t Plg_CreateInstance(PluginManager* manager, FrameRecord* frame, void* item, PluginParams* params,
                           PluginInstance** out);
void Plg_FreeInstance(PluginManager* manager, PluginInstance* instance);
// Releases every instance of the frame (none of another frame's).
void Plg_ReleaseFrameInstances(PluginManager* manager, FrameRecord* frame);
// Releases the element's instances and cancels the host's plug-in questions about them.
void Plg_ReleaseElementInstances(PluginManager* manager, void* item);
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
void Plg_SetInstanceSize(PluginManager* manager, PluginInstance* instance, int32_t width, int32_t height);
void Plg_RepaintInstance(PluginInstance* instance);
void Plg_DispatchInput(PluginManager* manager, PluginInstance* instance, const InputEvent* event);
void Plg_HideInvisibleInstances(PluginManager* manager, FrameRecord* frame);

// Stream items of the frame's item store: how one ended (0 ended, 1 its load failed, 2 refused).
void Plg_EndStream(DocItemStore* store, SubresourceItem* item, int32_t code);
void Plg_StreamFailed(DocItemStore* store, SubresourceItem* item);
void Plg_StreamRefused(DocItemStore* store, SubresourceItem* item);
// A record's stream step (the delay until it is due again) and the release of the store's stream
// items (keep: the next document may reuse them).
int32_t Plg_StepStream(DocItemStore* store, ArenaHandle record);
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

// The host tables (plugin_host_tables.cpp).
void Plg_AttachHostTables(PluginManager* manager);
