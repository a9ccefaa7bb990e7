// The document members of the browser instance: the sub-resource manager with its decoder registry
// and built-in images, per-document item stores, the plug-in manager, history settings and the
// visited store.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/image_object.h"
#include "browser/services/net.h"
#include "browser/services/raster.h"
#include "style/css_parser.h"
#include "browser/subresource_manager.h"
#include "browser/item_store.h"
#include "browser/visited_store.h"

struct BrowserInstance;
struct FrameRecord;

// The configuration record that the parse driver and the sub-resource manager share; its first word
// is the default script group (Brw_Init sets it to 1). The parse configuration names its address.
struct DocConfig {
  int32_t defaultScriptGroup;  // a value word: the group itself
  intptr_t words[3];
};

// The sub-resource manager (subresource_manager.h) and the per-document item store (item_store.h).
struct PluginManager { MemHandle userAgent; intptr_t words[7]; };
int32_t Plg_InitManager(PluginManager* manager, BrowserInstance* browser);
void Plg_FreeManager(PluginManager* manager);
// Takes the handle (a NUL-terminated copy).
void Plg_SetUserAgent(PluginManager* manager, MemHandle text);
int32_t Plg_StepTimers(PluginManager* manager);
int32_t Plg_NextTimerDelay(PluginManager* manager);
struct PluginInstance;
void Plg_SetInstanceFlags(PluginInstance* instance, int32_t flags);
int32_t Plg_AnswerInstance(PluginManager* manager, PluginInstance* instance);
void Plg_RepaintInstance(PluginInstance* instance);
void Plg_StreamFailed(DocItemStore* store, SubresourceItem* item);
void Plg_StreamRefused(DocItemStore* store, SubresourceItem* item);
// The item store's plug-in stream items: a record's stream step (the delay until it is due again)
// and the release of every stream item of the store (keep: the next document may reuse them).
int32_t Plg_StepStream(DocItemStore* store, ArenaHandle record);
void Plg_ReleaseStreamItems(DocItemStore* store, int32_t keep);

struct HistorySettings { int32_t mode; intptr_t words[3]; };
void Hist_InitSettings(HistorySettings* settings, int32_t mode);
