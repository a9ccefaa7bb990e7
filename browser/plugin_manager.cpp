// The plug-in manager with an empty registry of types.
#include "browser/plugin_manager.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/navigator_plugins.h"
#include "browser/request_queue.h"
#include "foundation/text/str_prim.h"
#include "style/html_doc_handler.h"

namespace {

constexpr int32_t kWindowWords = 8;

NavRegistry* Registry(PluginManager* manager) {
  return manager->browser != nullptr ? &manager->browser->navigator : nullptr;
}

PluginInstance* InstanceOfNode(PluginManager* manager, ArenaHandle node) {
  PluginInstance* instance = nullptr;
  std::memcpy(&instance, Tree_GetPayload(&manager->records, node), sizeof instance);
  return instance;
}

void FreeParams(PluginInstance* instance) {
  if (instance->paramText != nullptr) Mem_Free(instance->paramText);
  if (instance->paramNames != nullptr) Mem_Free(const_cast<char**>(instance->paramNames));
  if (instance->paramValues != nullptr) Mem_Free(const_cast<char**>(instance->paramValues));
  instance->paramText = nullptr;
  instance->paramNames = instance->paramValues = nullptr;
  instance->paramCount = 0;
}

// Whether the comma-separated suffix list holds the suffix (ASCII case ignored).
bool SuffixListHas(const char* list, const char* suffix, int32_t length) {
  if (list == nullptr || suffix == nullptr || length <= 0) return false;
  for (const char* at = list; *at != 0;) {
    const char* end = at;
    while (*end != 0 && *end != ',') end++;
    const char* word = at;
    while (word < end && *word == ' ') word++;
    if (Str_EqualNoCase(word, static_cast<int32_t>(end - word), suffix, length)) return true;
    at = *end == ',' ? end + 1 : end;
  }
  return false;
}

NavMimeTypeRecord* MimeWithSuffix(NavRegistry* registry, const char* suffix, int32_t length) {
  for (int32_t i = 0; i < Nav_MimeTypeCount(registry); i++) {
    NavMimeTypeRecord* mime = Nav_MimeTypeAt(registry, i);
    if (mime != nullptr && SuffixListHas(mime->suffixes, suffix, length)) return mime;
  }
  return nullptr;
}

// A host question about the instance (request kind 18).
int32_t AsksAbout(HostRequest* request, intptr_t instance) {
  return request->kind == REQ_PLUGIN && reinterpret_cast<intptr_t>(request->plugin.instance) == instance ? 1 : 0;
}

}  // namespace

// ---- The manager ----

int32_t Plg_InitManager(PluginManager* manager, BrowserInstance* browser) {
  MemHandle userAgent = manager->userAgent;
  *manager = PluginManager{};
  manager->userAgent = userAgent;
  manager->browser = browser;
  if (!Tree_Init(&manager->records)) return 0;
  manager->root = Tree_NewNode(&manager->records, static_cast<int32_t>(sizeof(intptr_t)));
  manager->holder = manager->root != 0 ? Tree_NewNode(&manager->records, static_cast<int32_t>(sizeof(intptr_t))) : 0;
  if (manager->holder == 0) {
    Arena_Destroy(&manager->records);
    manager->root = 0;
    return 0;
  }
  std::memset(Tree_GetPayload(&manager->records, manager->root), 0, sizeof(intptr_t));
  std::memset(Tree_GetPayload(&manager->records, manager->holder), 0, sizeof(intptr_t));
  Tree_InsertBefore(&manager->records, manager->root, 0, manager->holder);
  Plg_AttachHostTables(manager);
  return 1;
}

void Plg_FreeManager(PluginManager* manager) {
  if (manager->userAgent != nullptr) Mem_FreeHandle(manager->userAgent);
  manager->userAgent = nullptr;
  if (manager->root == 0) return;
  while (ArenaHandle node = Tree_GetNode(&manager->records, manager->holder)->firstChild)
    Plg_FreeInstance(manager, InstanceOfNode(manager, node));
  Arena_Destroy(&manager->records);
  manager->root = manager->holder = 0;
}

void Plg_SetUserAgent(PluginManager* manager, MemHandle text) {
  if (manager->userAgent != nullptr) Mem_FreeHandle(manager->userAgent);
  manager->userAgent = text;
}

// ---- Instances ----

int32_t Plg_CreateInstance(PluginManager* manager, FrameRecord* frame, void* item, PluginParams* params,
                           PluginInstance** out) {
  *out = nullptr;
  if (manager->root == 0) return -6;
  auto* window = static_cast<intptr_t*>(Mem_AllocZeroed(static_cast<int32_t>(kWindowWords * sizeof(intptr_t))));
  auto* handle = window != nullptr ? static_cast<PluginInstanceHandle*>(
                                         Mem_AllocZeroed(static_cast<int32_t>(sizeof(PluginInstanceHandle))))
                                   : nullptr;
  const ArenaHandle streams = handle != nullptr ? Tree_NewNode(&manager->records, 1) : 0;
  auto* instance = streams != 0 ? static_cast<PluginInstance*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(PluginInstance))))
                                : nullptr;
  const ArenaHandle node =
      instance != nullptr ? Tree_NewNode(&manager->records, static_cast<int32_t>(sizeof(PluginInstance*))) : 0;
  if (node == 0) {
    if (instance != nullptr) Mem_Free(instance);
    if (streams != 0) Tree_FreeSubtree(&manager->records, streams);
    if (handle != nullptr) Mem_Free(handle);
    if (window != nullptr) Mem_Free(window);
    return -6;
  }
  handle->browserData = instance;
  instance->handle = handle;
  instance->manager = manager;
  instance->frame = frame;
  instance->node = node;
  instance->window = window;
  instance->item = item;
  instance->streams = streams;
  instance->flags = PLG_NO_TIMER;
  if (params != nullptr) {
    instance->paramText = params->text;
    instance->paramCount = params->count;
    instance->paramNames = params->names;
    instance->paramValues = params->values;
    instance->paramWord = params->contentRecord;
    params->text = nullptr;
    params->names = params->values = nullptr;
    params->textSize = params->capacity = params->count = 0;
  }
  std::memcpy(Tree_GetPayload(&manager->records, node), &instance, sizeof instance);
  Tree_InsertBefore(&manager->records, manager->holder, 0, node);
  manager->instanceCount++;
  // No plug-in is ever started here: the element has no data stream a type could take, and the
  // instance has failed at once.
  instance->flags |= PLG_FAILED;
  *out = instance;
  return 0;
}

void Plg_FreeInstance(PluginManager* manager, PluginInstance* instance) {
  if (instance == nullptr) return;
  Mem_Free(instance->window);
  Mem_Free(instance->handle);
  FreeParams(instance);
  if (instance->streams != 0) Tree_FreeSubtree(&manager->records, instance->streams);
  Tree_FreeSubtree(&manager->records, instance->node);
  Mem_Free(instance);
  manager->instanceCount--;
}

void Plg_ReleaseFrameInstances(PluginManager* manager, FrameRecord* frame) {
  if (manager == nullptr || manager->root == 0) return;
  ArenaHandle node = Tree_GetNode(&manager->records, manager->holder)->firstChild;
  while (node != 0) {
    const ArenaHandle next = Tree_GetNode(&manager->records, node)->nextSibling;
    PluginInstance* instance = InstanceOfNode(manager, node);
    if (instance->frame == frame) Plg_FreeInstance(manager, instance);
    node = next;
  }
}

void Plg_ReleaseElementInstances(PluginManager* manager, void* item) {
  if (manager == nullptr || manager->root == 0) return;
  ArenaHandle node = Tree_GetNode(&manager->records, manager->holder)->firstChild;
  while (node != 0) {
    const ArenaHandle next = Tree_GetNode(&manager->records, node)->nextSibling;
    PluginInstance* instance = InstanceOfNode(manager, node);
    if (instance->item == item) {
      if (manager->browser != nullptr) {
        const RequestFilter filter{FILTER_TEST, reinterpret_cast<intptr_t>(instance),
                                   reinterpret_cast<intptr_t>(&AsksAbout), 0};
        Brw_CancelRequests(&manager->browser->requests, &filter);
      }
      Plg_FreeInstance(manager, instance);
    }
    node = next;
  }
}

NavPluginRecord* Plg_FindType(PluginManager* manager, const char* type, const char* suffix, const char* url,
                              NavMimeTypeRecord** entry) {
  *entry = nullptr;
  NavRegistry* registry = Registry(manager);
  if (registry == nullptr || Nav_PluginCount(registry) == 0) return nullptr;
  NavMimeTypeRecord* mime = nullptr;
  if (suffix != nullptr) mime = MimeWithSuffix(registry, suffix, static_cast<int32_t>(std::strlen(suffix)));
  if (mime == nullptr && type != nullptr) mime = Nav_MimeTypeByName(registry, type, static_cast<int32_t>(std::strlen(type)));
  if (mime == nullptr && url != nullptr) {
    // The extension of the URL's path: after its last dot, before a query or fragment.
    const char* end = url;
    while (*end != 0 && *end != '?' && *end != '#') end++;
    const char* dot = end;
    while (dot > url && dot[-1] != '.' && dot[-1] != '/') dot--;
    if (dot > url && dot[-1] == '.') mime = MimeWithSuffix(registry, dot, static_cast<int32_t>(end - dot));
  }
  if (mime == nullptr) return nullptr;
  *entry = mime;
  return mime->plugin;
}

int32_t Plg_AnswerInstance(PluginManager*, PluginInstance*) { return 1; }

void Plg_SetInstanceFlags(PluginInstance* instance, int32_t flags) {
  if (instance != nullptr) instance->flags |= static_cast<uint32_t>(flags);
}

uint32_t Plg_InstanceState(const PluginInstance* instance) {
  return instance != nullptr ? instance->flags & (PLG_FAILED | PLG_HOST_REFUSED | PLG_HOST_ACCEPTED) : 0;
}

int32_t Plg_IsWindowless(const PluginInstance* instance) {
  return instance != nullptr && (instance->flags & PLG_WINDOWLESS) ? 1 : 0;
}

void* Plg_GetNativeWindow(const PluginInstance* instance) { return instance != nullptr ? instance->nativeWindow : nullptr; }

void Plg_SetInstanceSize(PluginManager*, PluginInstance* instance, int32_t width, int32_t height) {
  if (instance == nullptr) return;
  instance->width = width;
  instance->height = height;
}

// Nothing is ever started: there is nothing to repaint, show or hide.
void Plg_RepaintInstance(PluginInstance*) {}
void Plg_DispatchInput(PluginManager*, PluginInstance*, const InputEvent*) {}
void Plg_HideInvisibleInstances(PluginManager*, FrameRecord*) {}

// ---- Streams ----

// No path of this system gives an instance a data stream of its own, so a stream's end changes no
// instance.
void Plg_EndStream(DocItemStore*, SubresourceItem*, int32_t) {}
void Plg_StreamFailed(DocItemStore* store, SubresourceItem* item) { Plg_EndStream(store, item, 1); }
void Plg_StreamRefused(DocItemStore* store, SubresourceItem* item) { Plg_EndStream(store, item, 2); }
int32_t Plg_StepStream(DocItemStore*, ArenaHandle) { return BRW_IDLE; }
void Plg_ReleaseStreamItems(DocItemStore*, int32_t) {}

// ---- Timers: only instances under a type have them ----

int32_t Plg_StepTimers(PluginManager*) { return BRW_IDLE; }
int32_t Plg_NextTimerDelay(PluginManager*) { return BRW_IDLE; }

// ---- Script queries ----

int32_t Plg_CountTypes(PluginManager* manager) {
  NavRegistry* registry = Registry(manager);
  return registry != nullptr ? Nav_PluginCount(registry) : 0;
}
NavPluginRecord* Plg_TypeAt(PluginManager* manager, int32_t index) {
  NavRegistry* registry = Registry(manager);
  return registry != nullptr ? Nav_PluginAt(registry, index) : nullptr;
}
NavPluginRecord* Plg_FindTypeByName(PluginManager* manager, const char* text, int32_t length) {
  NavRegistry* registry = Registry(manager);
  return registry != nullptr ? Nav_PluginByName(registry, text, length) : nullptr;
}
int32_t Plg_CountTypeMimes(PluginManager* manager, const NavPluginRecord* type) {
  NavRegistry* registry = Registry(manager);
  return registry != nullptr && type != nullptr ? Nav_PluginMimeCount(registry, type) : 0;
}
NavMimeTypeRecord* Plg_TypeMimeAt(PluginManager* manager, const NavPluginRecord* type, int32_t index) {
  NavRegistry* registry = Registry(manager);
  return registry != nullptr && type != nullptr ? Nav_PluginMimeAt(registry, type, index) : nullptr;
}
NavMimeTypeRecord* Plg_FindTypeMime(PluginManager* manager, const NavPluginRecord* type, const char* name,
                                    int32_t length) {
  NavRegistry* registry = Registry(manager);
  return registry != nullptr && type != nullptr ? Nav_PluginMimeByName(registry, type, name, length) : nullptr;
}
int32_t Plg_CountMimes(PluginManager* manager) {
  NavRegistry* registry = Registry(manager);
  return registry != nullptr ? Nav_MimeTypeCount(registry) : 0;
}
NavMimeTypeRecord* Plg_MimeAt(PluginManager* manager, int32_t index) {
  NavRegistry* registry = Registry(manager);
  return registry != nullptr ? Nav_MimeTypeAt(registry, index) : nullptr;
}
NavMimeTypeRecord* Plg_FindMime(PluginManager* manager, const char* name, int32_t length) {
  NavRegistry* registry = Registry(manager);
  return registry != nullptr ? Nav_MimeTypeByName(registry, name, length) : nullptr;
}
NavPluginRecord* Plg_MimeEnabledType(PluginManager*, const NavMimeTypeRecord* entry) {
  return entry != nullptr ? entry->plugin : nullptr;
}
int32_t Plg_IsMimeHandled(PluginManager* manager, int32_t code) {
  NavRegistry* registry = Registry(manager);
  if (registry == nullptr || code < 0 || manager->browser == nullptr) return 0;
  const char* name = Mime_GetName(&manager->browser->mime, code);
  return name != nullptr && Nav_MimeTypePlugin(registry, name, static_cast<int32_t>(std::strlen(name))) != nullptr ? 1
                                                                                                                  : 0;
}
