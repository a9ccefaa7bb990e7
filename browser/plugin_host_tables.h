// The browser side of the plug-in interface: a constant table of host functions in the interface's
// slot order (its first word the table's size in bytes and the interface version), and a second
// constant table of this system's own extensions, reached through the get-value slot. Through them
// an instance asks for URLs as streams or into frames, posts data, allocates memory, reads the
// identification text and document addresses, and arms a timer. Nothing in this system calls them
// (no plug-in is ever loaded); they are what an instance would be handed. Results: 0 no error,
// 1 generic error, 5 out of memory; slots that answer addresses give 0 on failure.
#pragma once

#include <cstdint>

#include "browser/plugin_manager.h"

struct LoadRequest;
struct ViewHostOps2;

constexpr int32_t PLG_ERROR = 1;
constexpr int32_t PLG_NO_MEMORY = 5;
constexpr int32_t PLG_HOST_VERSION = 9;
constexpr int32_t PLG_VAR_EXTENSIONS = 101;  // get-value: the extension table
constexpr int32_t PLG_VAR_WINDOW = 3;        // set-value: windowed (true) or windowless
constexpr int32_t PLG_VAR_TRANSPARENT = 4;
constexpr int32_t PLG_VAR_DOCUMENT_MODE = 102;

// A stream record: {plug-in's private word, browser's stream data: the document's item store and
// the stream's item in it}.
struct PluginStream {
  intptr_t pluginData;
  DocItemStore* store;
  ArenaHandle item;
};

typedef PluginInstanceHandle PlgInst;

struct PluginHostFuncs {
  uint32_t sizeAndVersion;  // bytes of the table | version << 16
  int32_t (*getUrl)(PlgInst* instance, const char* url, const char* target);
  int32_t (*postUrl)(PlgInst* instance, const char* url, const char* target, uint32_t length, const char* buffer,
                     int32_t file);
  int32_t (*requestRead)(PluginStream* stream, void* ranges);
  int32_t (*newStream)(PlgInst* instance, const char* type, const char* target, PluginStream** stream);
  int32_t (*write)(PlgInst* instance, PluginStream* stream, int32_t length, void* buffer);
  int32_t (*destroyStream)(PlgInst* instance, PluginStream* stream, int32_t reason);
  int32_t (*status)(PlgInst* instance, const char* message);
  const char* (*userAgent)(PlgInst* instance);
  void* (*memAlloc)(uint32_t size);
  void (*memFree)(void* block);
  uint32_t (*memFlush)(uint32_t size);
  void (*reloadPlugins)(void* context);
  void* (*vmEnvironment)();              // no virtual machine is offered
  void* (*vmPeer)(PlgInst* instance);
  int32_t (*getUrlNotify)(PlgInst* instance, const char* url, const char* target, void* notifyData);
  int32_t (*postUrlNotify)(PlgInst* instance, const char* url, const char* target, uint32_t length,
                           const char* buffer, int32_t file, void* notifyData);
  int32_t (*getValue)(PlgInst* instance, int32_t variable, void* value);
  int32_t (*setValue)(PlgInst* instance, int32_t variable, void* value);
  void (*invalidateRect)(void* context);
  void (*invalidateRegion)(void* context);
  void (*forceRedraw)(void* context);
};

struct PluginHostExtFuncs {
  uint32_t size;
  char* (*copyFrameUrl)(PlgInst* instance);
  char* (*copyDocumentUrl)(PlgInst* instance);
  char* (*copyProxyHost)(PlgInst* instance);
  char* (*copyProxyAuth)(PlgInst* instance);
  int32_t (*getUseProxy)(PlgInst* instance);
  int32_t (*getProxyPort)(PlgInst* instance);
  int32_t (*getSecureProxyPort)(PlgInst* instance);
  int32_t (*getProxyHttp11)(PlgInst* instance);
  ViewHostOps2* (*getViewHost)(PlgInst* instance);
  const void* (*lockStreamData)(PlgInst* instance, PluginStream* stream, int32_t* length);
  void (*unlockStreamData)(PlgInst* instance, PluginStream* stream);
  int32_t (*setTimer)(PlgInst* instance, int32_t delay, intptr_t context);
  int32_t (*clearTimer)(PlgInst* instance);
  intptr_t (*getElementWord)(PlgInst* instance);
  void* (*getFont)(PlgInst* instance, const char* name, int32_t size, int32_t style);
};

extern const PluginHostFuncs kPluginHostFuncs;
extern const PluginHostExtFuncs kPluginHostExtFuncs;

int32_t Plg_GetUrl(PlgInst* instance, const char* url, const char* target);
int32_t Plg_GetUrlNotify(PlgInst* instance, const char* url, const char* target, void* notifyData);
int32_t Plg_PostUrl(PlgInst* instance, const char* url, const char* target, uint32_t length, const char* buffer,
                    int32_t file);
int32_t Plg_PostUrlNotify(PlgInst* instance, const char* url, const char* target, uint32_t length,
                          const char* buffer, int32_t file, void* notifyData);
// Ends a stream: a stream not yet taken ends (state 7), one a plug-in took is left to end (6); a
// load of its own is aborted, one shared with other handles only let go of; the notify mark and the
// instance go. The reason is not read; always 0.
int32_t Plg_DestroyStream(PlgInst* instance, PluginStream* stream, int32_t reason);
int32_t Plg_Status(PlgInst* instance, const char* message);
const char* Plg_GetUserAgent(PlgInst* instance);
void* Plg_MemAlloc(uint32_t size);
int32_t Plg_GetValue(PlgInst* instance, int32_t variable, void* value);
int32_t Plg_SetValue(PlgInst* instance, int32_t variable, void* value);
// 0, 5 (out of memory) or 1.
int32_t Plg_LoadUrl(PlgInst* instance, const char* url, const char* target, int32_t notify, void* notifyData);
// The request for a load or post of the URL from the instance's document: 0, or the failure (-6).
int32_t Plg_MakeRequest(PluginInstance* instance, int32_t method, const char* url, const char* target,
                        LoadRequest* request);
// Loads as a stream item of the instance's document, which the instance takes and its element owns
// (no target; with notify the item keeps the notify data and tells the instance of its end), or
// into the target's frame or a new window: 0, or -1, -6, -8.
int32_t Plg_IssueRequest(PluginInstance* instance, LoadRequest* request, const char* target, int32_t notify,
                         void* notifyData);
// Header lines before the first empty line, then the body: 0, -8 for a line without ':', -6.
int32_t Plg_ParsePostBuffer(LoadRequest* request, const char* buffer, uint32_t length);

char* Plg_CopyFrameUrl(PlgInst* instance);
char* Plg_CopyDocumentUrl(PlgInst* instance);
char* Plg_CopyProxyHost(PlgInst* instance);
char* Plg_CopyProxyAuth(PlgInst* instance);
int32_t Plg_GetUseProxy(PlgInst* instance);
int32_t Plg_GetProxyPort(PlgInst* instance);
int32_t Plg_GetSecureProxyPort(PlgInst* instance);
int32_t Plg_GetProxyHttp11(PlgInst* instance);
// The view host of the window the instance's frame shows in, 0 without one.
ViewHostOps2* Plg_GetViewHost(PlgInst* instance);
// The stream's received body, pinned, with its length (0 and 0 without a load); the unlock unpins it.
const void* Plg_LockStreamData(PlgInst* instance, PluginStream* stream, int32_t* length);
void Plg_UnlockStreamData(PlgInst* instance, PluginStream* stream);
int32_t Plg_SetTimer(PlgInst* instance, int32_t delay, intptr_t context);
int32_t Plg_ClearTimer(PlgInst* instance);
intptr_t Plg_GetElementWord(PlgInst* instance);
// A windowless instance's font from its frame's font table: the family list (null: the default), a
// size in pixels or a negative size index, the style byte (0 normal, 1 italic, 2 oblique); the
// table's own host font, else one the frame's view host makes. 0 for an instance with neither a
// native window nor the windowless flag, and when no font can be had.
void* Plg_GetFont(PlgInst* instance, const char* name, int32_t size, int32_t style);
