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

struct BrowserInstance;
struct FrameRecord;

// The configuration record that the parse driver and the sub-resource manager share; its first word
// is the default script group (Brw_Init sets it to 1). The parse configuration names its address.
struct DocConfig {
  int32_t defaultScriptGroup;  // a value word: the group itself
  intptr_t words[3];
};

struct DocItemStore;
// The item store's flags: 0x1 it holds image items.
constexpr int32_t ITEM_STORE_HAS_IMAGES = 0x1;
struct DocItemStore {
  int32_t flags;
  FrameRecord* frame;
};
// Runs the store's step; light 1 is the refresh-only mode. The delay until it is due again.
int32_t Sub_StepDocument(DocItemStore* store, int32_t light);

struct SubresourceItem {
  int32_t marks;  // 0x8 waiting for the host, 0x10 to be reported to the item store
  int32_t kind;   // 1: a plug-in stream item
  LoadHandle* load;
};

// The sub-resource manager's load hook: (store, request, resourceKind, word, item, out handle).
typedef int32_t (*SubLoadHook)(DocItemStore* store, LoadRequest* request, int32_t resourceKind, intptr_t word,
                               SubresourceItem* item, LoadHandle** outHandle);
typedef int32_t (*SubStyleCallback)(void* styleRecord);

constexpr int32_t SUB_BUILTIN_IMAGES = 3;

struct SubresourceManager {
  DocConfig* config;
  SubStyleCallback styleCallback;
  DecoderRegistry decoders;  // the image decoders by MIME code (browser/decoder_registry.cpp)
  PixelFormatTable pixelFormats;
  ImageFormatMap formatMap;
  MemHandle builtinImages[SUB_BUILTIN_IMAGES];
  SubLoadHook loadHook;
  void* module;
  intptr_t preferenceValue;
  MemHandle textOptions[8];
  CssSettings css;  // the browser's style settings, which every style parser points to
};

void Sub_InitManager(SubresourceManager* manager, DocConfig* config, SubStyleCallback styleCallback);
void Sub_SetPreferenceValue(SubresourceManager* manager, intptr_t value);
int32_t Sub_RegisterModule(SubresourceManager* manager, void* module, void* pluginManager);
// Hands a text option to every document handler (the modules' chain).
void Sub_ModulesChain(SubresourceManager* manager, intptr_t option, intptr_t text);
int32_t Sub_StepModules(SubresourceManager* manager, intptr_t word);
int32_t Sub_ModulesNextDelay(SubresourceManager* manager);
void Sub_ShutdownModules(SubresourceManager* manager);
void Sub_FreeManager(SubresourceManager* manager);
// Reports a sub-resource item whose load was decided to its item store.
void Sub_ReportItem(DocItemStore* store, SubresourceItem* item);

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

struct HistorySettings { int32_t mode; intptr_t words[3]; };
void Hist_InitSettings(HistorySettings* settings, int32_t mode);
struct VisitedStore { intptr_t words[8]; };
void Vis_InitStore(VisitedStore* store);
