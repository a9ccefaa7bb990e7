// The plug-in manager with an empty registry of types.
#include "browser/plugin_manager.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/host_api.h"
#include "browser/item_store.h"
#include "browser/navigator_plugins.h"
#include "browser/request_queue.h"
#include "foundation/text/str_prim.h"
#include "layout/box_insert.h"
#include "layout/box_tree.h"
#include "markup/items/attr_value.h"
#include "markup/tree/doc_tree.h"
#include "paint/input/dom_event.h"
#include "paint/input/input_dispatch.h"
#include "style/html_doc_handler.h"
#include "urlmime/mime_registry.h"
#include "urlmime/url.h"

namespace {

// Size in words of the zeroed block an instance gets as its window member; Plg_CreateInstance
// allocates it and FreeRecord frees it.
constexpr int32_t kWindowWords = 8;

// Gives the address of the registry inside the browser, so it is null just when the manager has no
// browser.
NavRegistry* Registry(PluginManager* manager) {
  return manager->browser != nullptr ? &manager->browser->navigator : nullptr;
}

// A node under the holder carries the address of a separately allocated instance, not the instance
// itself. The payload is raw tree memory, so the pointer is copied out as bytes instead of being
// read through a cast.
PluginInstance* InstanceOfNode(PluginManager* manager, ArenaHandle node) {
  PluginInstance* instance = nullptr;
  std::memcpy(&instance, Tree_GetPayload(&manager->records, node), sizeof instance);
  return instance;
}

// Frees the three blocks taken over from PluginParams: the text and the two arrays. The strings
// are not freed one by one. The members are reset afterwards, so a second call finds nothing to
// free.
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
  // For the list "swf, spl" and the suffix "SPL" the first word fails, the search goes on after
  // the comma, the blank before "spl" is skipped, and the word matches. Blanks after a word are
  // not skipped and count as part of it.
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
  // The first entry in registry order wins when several list the suffix.
  for (int32_t i = 0; i < Nav_MimeTypeCount(registry); i++) {
    NavMimeTypeRecord* mime = Nav_MimeTypeAt(registry, i);
    if (mime != nullptr && SuffixListHas(mime->suffixes, suffix, length)) return mime;
  }
  return nullptr;
}

// A host question about the instance (request kind 18).
int32_t AsksAbout(HostRequest* request, intptr_t instance) {
  // Plg_ReleaseInstance hands this function to Brw_CancelRequests inside a FILTER_TEST filter,
  // which is why the instance arrives as a plain integer.
  return request->kind == REQ_PLUGIN && reinterpret_cast<intptr_t>(request->plugin.instance) == instance ? 1 : 0;
}

// Plug-in data loads: no cache revalidation of their own, the element's data (0x160).
constexpr uint32_t kStreamLoadFlags = 352;
// The item store's flag: plug-in data asked for.
constexpr int32_t kStoreHasPluginData = ITEM_STORE_HAS_STREAMS;
// Every component of two addresses compared (Url_EqualHandles).
constexpr uint32_t kEveryUrlPart = 127;
// The frame's settings flag that turns plug-in data off.
constexpr int32_t kSettingsNoPluginData = 0x10;

// Turns a handle into a stream record. Null stores, handle 0 and items of another kind give null,
// which keeps the cast to SubresStreamRecord valid. Code below calls this again after other calls
// into the store, rather than go on with an earlier pointer.
SubresStreamRecord* StreamOf(DocItemStore* store, ArenaHandle record) {
  SubresourceItem* item = store != nullptr && record != 0 ? Sub_GetResource(store, record) : nullptr;
  return item != nullptr && item->kind == SUBRES_STREAM ? reinterpret_cast<SubresStreamRecord*>(item) : nullptr;
}

PluginInstance* StreamInstance(const SubresStreamRecord* stream) {
  return reinterpret_cast<PluginInstance*>(stream->words[PLG_STREAM_INSTANCE]);
}

// The manager of the store's browser, or null.
PluginManager* ManagerOf(DocItemStore* store) {
  FrameRecord* frame = store != nullptr ? store->frame : nullptr;
  BrowserInstance* browser = frame != nullptr && frame->manager != nullptr ? frame->manager->browser : nullptr;
  return browser != nullptr ? &browser->plugins : nullptr;
}

// The store's stream items in list order, each given to action(handle, stream); the next one is
// read first, so the action may end or release the one it is given. An action that answers true
// stops the walk, which then gives that item (else 0).
template <typename Action>
ArenaHandle EachStream(DocItemStore* store, Action&& action) {
  // The readiness flag and the list handle are tested before Tree_GetNode looks up the list node.
  // An action may release its own item but must leave the following one alone, because that handle
  // is already held in next.
  if (store == nullptr || store->treeReady == 0 || store->lists[ITEM_LIST_RESOURCES] == 0) return 0;
  for (ArenaHandle h = Tree_GetNode(&store->tree, store->lists[ITEM_LIST_RESOURCES])->firstChild; h != 0;) {
    const ArenaHandle next = Tree_GetNode(&store->tree, h)->nextSibling;
    if (SubresStreamRecord* stream = StreamOf(store, h); stream != nullptr && action(h, stream)) return h;
    h = next;
  }
  return 0;
}

ArenaHandle StreamOwner(const SubresStreamRecord* stream) {
  return static_cast<ArenaHandle>(stream->words[PLG_STREAM_OWNER]);
}

// The element's data stream item: the stream item carrying the element's own data that it owns.
ArenaHandle ElementStream(DocItemStore* store, ArenaHandle owner) {
  // Streams without an owner hold 0 in that word, so an owner of 0 would match one of them.
  if (owner == 0) return 0;
  return EachStream(store, [&](ArenaHandle, const SubresStreamRecord* stream) {
    return (stream->words[PLG_STREAM_FLAGS] & PLG_STREAM_OWN_DATA) != 0 && StreamOwner(stream) == owner;
  });
}

// The value of the instance's parameter of that name (the first one, ASCII case ignored), or null.
const char* ParamValue(const PluginInstance* instance, const char* name) {
  // Names and values are parallel arrays of paramCount entries, so a value belongs to the name at
  // the same index.
  if (instance->paramNames == nullptr || instance->paramValues == nullptr) return nullptr;
  const int32_t length = static_cast<int32_t>(std::strlen(name));
  for (int32_t i = 0; i < instance->paramCount; i++) {
    const char* n = instance->paramNames[i];
    if (n != nullptr && Str_EqualNoCase(n, static_cast<int32_t>(std::strlen(n)), name, length))
      return instance->paramValues[i];
  }
  return nullptr;
}

// The end code of a stream's load: 2 when its entry was refused (entry flag 4) and has not failed,
// else 1.
int32_t LoadEndCode(const LoadHandle* load) {
  const LoadEntry* entry = load != nullptr ? load->entry : nullptr;
  if (entry == nullptr) return 1;
  return (entry->flags & ENTRY_ENDED) != 0 && (entry->flags & ENTRY_FAILED) == 0 ? 2 : 1;
}

// The instance no longer names its element or frame, and neither they nor its streams name it.
void DetachInstance(PluginInstance* instance) {
  // The store and the element's item are found through frame and item, which is why those two are
  // cleared at the very end.
  DocItemStore* store = instance->frame != nullptr ? instance->frame->itemStore : nullptr;
  if (EmbeddedObjectItem* object = Sub_EmbeddedItem(store, instance->item)) {
    // The element may already name a newer instance, as Plg_CreateInstance overwrites this word;
    // then it is left alone.
    if (object->instance == reinterpret_cast<intptr_t>(instance)) object->instance = 0;
  }
  // A stream that this instance took no longer names it.
  EachStream(store, [&](ArenaHandle, SubresStreamRecord* stream) {
    // Returning false keeps the walk going, so that all streams of the instance are reached, not
    // just the first.
    if (StreamInstance(stream) == instance) stream->words[PLG_STREAM_INSTANCE] = 0;
    return false;
  });
  instance->frame = nullptr;
  instance->item = 0;
}

// Takes apart what Plg_CreateInstance built. The instance's own block is freed after the others,
// since their pointers are read from it. The instance must have been detached and hold no locks by
// now, because no pointer to it stays valid after this.
void FreeRecord(PluginManager* manager, PluginInstance* instance) {
  Mem_Free(instance->window);
  Mem_Free(instance->handle);
  FreeParams(instance);
  if (instance->streams != 0) Tree_FreeSubtree(&manager->records, instance->streams);
  Tree_FreeSubtree(&manager->records, instance->node);
  Mem_Free(instance);
  manager->instanceCount--;
}

// The embedded-object box that shows the instance, with its layout and the element's layout node.
ArenaHandle ShownBox(const PluginInstance* instance, LayoutContext** layout, ArenaHandle* elementNode) {
  *layout = nullptr;
  *elementNode = 0;
  // The way goes from the instance to its item, to the item's element, to that element's layout
  // node, and on to the flow and its inline box. The two outputs keep their null and 0 on the
  // early returns, so a caller may use them after a non-zero answer.
  FrameRecord* frame = instance != nullptr ? instance->frame : nullptr;
  const EmbeddedObjectItem* object = frame != nullptr ? Sub_EmbeddedItem(frame->itemStore, instance->item) : nullptr;
  const ArenaHandle node = object != nullptr ? Frm_ElementBox(frame, object->element) : 0;
  if (node == 0) return 0;
  LayoutContext* c = &frame->view.layout;
  // The element's principal box is the flow whose line box is the embedded-object box.
  const ArenaHandle flow = Box_As<ElementNodeBox>(c, node)->principalBox;
  const ArenaHandle box = flow != 0 && Box_IsKind(c, flow, BOX_FLOW) ? Box_As<FlowBox>(c, flow)->inlineBox : 0;
  // The box must lead back to this same instance, as the element may name a different one by now.
  if (box == 0 || Plg_InstanceOfBox(c, box) != instance) return 0;
  *layout = c;
  *elementNode = node;
  return box;
}

}  // namespace

// ---- The manager ----

int32_t Plg_InitManager(PluginManager* manager, BrowserInstance* browser) {
  // The user agent text outlives the reset: without this copy the assignment below would lose a
  // handle set earlier. The other members are cleared, so the manager must hold no instances or
  // record tree at this point.
  MemHandle userAgent = manager->userAgent;
  *manager = PluginManager{};
  manager->userAgent = userAgent;
  manager->browser = browser;
  // If the tree cannot be set up, root is 0 from the reset. Plg_CreateInstance, the lock and the
  // release functions read that as a manager without records.
  if (!Tree_Init(&manager->records)) return 0;
  // The tree has a root with one child, the holder, and the nodes of instances become children of
  // the holder. The holder is tried just when the root was made, so one test of it covers both
  // failures.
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
  // The text is freed before the test of root, since it can be set on a manager whose record tree
  // was not made.
  if (manager->userAgent != nullptr) Mem_FreeHandle(manager->userAgent);
  manager->userAgent = nullptr;
  if (manager->root == 0) return;
  // The browser's end outlasts every call into a plug-in: a lock still held is given up.
  while (ArenaHandle node = Tree_GetNode(&manager->records, manager->holder)->firstChild) {
    PluginInstance* instance = InstanceOfNode(manager, node);
    // With a lock left, Plg_FreeInstance would just mark the instance and keep its node, and this
    // loop would meet the same first child for ever.
    instance->locks = 0;
    Plg_FreeInstance(manager, instance);
  }
  Arena_Destroy(&manager->records);
  manager->root = manager->holder = 0;
}

void Plg_SetUserAgent(PluginManager* manager, MemHandle text) {
  // The manager takes over the handle and frees it at the next call or in Plg_FreeManager; null
  // leaves it without a text.
  if (manager->userAgent != nullptr) Mem_FreeHandle(manager->userAgent);
  manager->userAgent = text;
}

// ---- Instances ----

int32_t Plg_CreateInstance(PluginManager* manager, FrameRecord* frame, ArenaHandle item, PluginParams* params,
                           PluginInstance** out) {
  *out = nullptr;
  // Without a record tree there is nowhere to keep an instance, and this is reported as out of
  // memory.
  if (manager->root == 0) return -6;
  // Each allocation is tried just when the one before it worked, so a single test of node covers
  // the whole chain. The cleanup then frees what was made, in reverse order.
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
  // The host functions follow this link back to the instance when they are given the handle.
  handle->browserData = instance;
  instance->handle = handle;
  instance->manager = manager;
  instance->frame = frame;
  instance->node = node;
  instance->window = window;
  instance->item = item;
  instance->streams = streams;
  // A new instance counts as having no timer until Plg_SetTimer gives it one.
  instance->flags = PLG_NO_TIMER;
  // The parameter blocks move into the instance. This happens after the last step that can return
  // -6, so on that code the caller still owns them. Emptying params afterwards keeps its owner
  // from freeing the same blocks a second time.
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
  // The element's item names the instance and its data stream.
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  ArenaHandle streamItem = 0;
  if (EmbeddedObjectItem* object = Sub_EmbeddedItem(store, item)) {
    streamItem = ElementStream(store, item);
    // The item is looked up again after the stream search, and the fresh pointer is the one
    // written through.
    object = Sub_EmbeddedItem(store, item);
    object->instance = reinterpret_cast<intptr_t>(instance);
    object->word = static_cast<intptr_t>(streamItem);
  }
  // A type for the element asks the host whether to start it; no type leaves the instance to its
  // data stream, and failed at once without one or when its load has already failed.
  NavMimeTypeRecord* entry = nullptr;
  // The lookup tries the "type" parameter first and then the extension of "src". No suffix is
  // passed, so that step is skipped.
  NavPluginRecord* type =
      Plg_FindType(manager, ParamValue(instance, "type"), nullptr, ParamValue(instance, "src"), &entry);
  if (type != nullptr && manager->browser != nullptr) {
    // PLG_TYPE_ASKED also keeps Plg_EndStream from marking the instance as failed when its data
    // fails, because the host's answer is still to come. If the question cannot be posted, the
    // flag is swapped for PLG_FAILED.
    instance->flags |= PLG_TYPE_ASKED;
    if (Brw_PostPluginQuestion(manager->browser, manager, type, instance, frame, -1, nullptr, nullptr, nullptr,
                               nullptr) != 1) {
      instance->flags = (instance->flags & ~PLG_TYPE_ASKED) | PLG_FAILED;
    }
  } else {
    SubresStreamRecord* stream = StreamOf(store, streamItem);
    if (stream == nullptr ||
        (stream->words[PLG_STREAM_FLAGS] & (PLG_STREAM_LOAD_FAILED | PLG_STREAM_LOAD_REFUSED)) != 0) {
      instance->flags |= PLG_FAILED;
    }
    // A stream whose load failed is linked too, so that Plg_StepStream can see the instance's
    // failed flag and move the stream towards its end.
    if (stream != nullptr) stream->words[PLG_STREAM_INSTANCE] = reinterpret_cast<intptr_t>(instance);
  }
  *out = instance;
  // The answer is 0 even for an instance marked PLG_FAILED; that outcome is read through
  // Plg_InstanceState.
  return 0;
}

// Releasing has two stages. The first call cuts the links, so that the element and the streams no
// longer lead to the instance; the record stays while locks is above 0. With one lock held, this
// call sets PLG_RELEASE_PENDING, and Brw_UnlockPluginInstance frees the record when the count
// drops from 1 to 0.
void Plg_FreeInstance(PluginManager* manager, PluginInstance* instance) {
  if (instance == nullptr) return;
  if ((instance->flags & PLG_RELEASE_PENDING) == 0) DetachInstance(instance);
  if (instance->locks > 0) {
    instance->flags |= PLG_RELEASE_PENDING;
    return;
  }
  FreeRecord(manager, instance);
}

void Plg_ReleaseInstance(DocItemStore* store, PluginInstance* instance) {
  if (instance == nullptr || (instance->flags & PLG_RELEASE_PENDING) != 0) return;
  // An instance of another frame's store is not this store's to release.
  if (store != nullptr && instance->frame != nullptr && instance->frame->itemStore != store) return;
  PluginManager* manager = instance->manager;
  // Queued questions hold the address of the instance, so they are taken out of the queue before
  // the record can be freed.
  if (manager->browser != nullptr) {
    const RequestFilter filter{FILTER_TEST, reinterpret_cast<intptr_t>(instance),
                               reinterpret_cast<intptr_t>(&AsksAbout), 0};
    Brw_CancelRequests(&manager->browser->requests, &filter);
  }
  Plg_FreeInstance(manager, instance);
}

int32_t Brw_LockPluginInstance(PluginManager* manager, PluginInstance* instance, int32_t, PluginLock* lock) {
  *lock = PluginLock{};
  // The lock is already cleared here, so a caller given 0 can still pass it to the unlock, which
  // then does nothing.
  if (manager == nullptr || manager->root == 0 || instance == nullptr) return 0;
  // The pointer is compared against the manager's records before it is read: a caller may hold
  // one that a release has already freed.
  bool held = false;
  for (ArenaHandle node = Tree_GetNode(&manager->records, manager->holder)->firstChild; node != 0 && !held;
       node = Tree_GetNode(&manager->records, node)->nextSibling) {
    held = InstanceOfNode(manager, node) == instance;
  }
  // The test of held comes first, so the flags behind an unknown pointer are not read. An instance
  // waiting for its release takes no new locks, so its count can only go down.
  if (!held || (instance->flags & PLG_RELEASE_PENDING) != 0) return 0;
  instance->locks++;
  // Instances under the holder have no type serving them.
  *lock = PluginLock{nullptr, instance, instance->handle};
  return 1;
}

void Brw_UnlockPluginInstance(PluginManager*, PluginInstance*, int32_t, PluginLock* lock) {
  // The lock names what it holds; the instance given with it is the caller's reminder.
  PluginInstance* locked = lock != nullptr ? lock->instance : nullptr;
  if (locked == nullptr) return;
  *lock = PluginLock{};
  // The last unlock of an instance waiting for its release frees it here, so the caller must not
  // use its pointer afterwards. The lock was cleared above, which makes a second unlock with it do
  // nothing.
  if (--locked->locks == 0 && (locked->flags & PLG_RELEASE_PENDING) != 0) FreeRecord(locked->manager, locked);
}

void Plg_ReleaseFrameInstances(PluginManager* manager, FrameRecord* frame) {
  if (manager == nullptr || manager->root == 0) return;
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  // Streams end while they still name their instances, because Plg_EndStream needs that link to
  // mark an instance as failed. The items themselves stay in the store.
  EachStream(store, [&](ArenaHandle h, SubresStreamRecord*) {
    Plg_EndStreamItem(store, h);
    return false;
  });
  ArenaHandle node = Tree_GetNode(&manager->records, manager->holder)->firstChild;
  while (node != 0) {
    // Freeing an instance can also free its node, so the next sibling is read beforehand.
    const ArenaHandle next = Tree_GetNode(&manager->records, node)->nextSibling;
    PluginInstance* instance = InstanceOfNode(manager, node);
    if (instance->frame == frame) Plg_FreeInstance(manager, instance);
    node = next;
  }
}

void Plg_ReleaseElementInstances(DocItemStore* store, ArenaHandle item) {
  PluginManager* manager = ManagerOf(store);
  // An item of 0 must not pass: detached instances and streams without an owner carry 0 too.
  if (manager == nullptr || manager->root == 0 || item == 0) return;
  // The streams this element owns end first and go last.
  const auto forOwnedStreams = [&](auto&& action) {
    EachStream(store, [&](ArenaHandle h, const SubresStreamRecord* stream) {
      if (StreamOwner(stream) == item) action(h);
      return false;
    });
  };
  forOwnedStreams([&](ArenaHandle h) { Plg_EndStreamItem(store, h); });
  ArenaHandle node = Tree_GetNode(&manager->records, manager->holder)->firstChild;
  while (node != 0) {
    const ArenaHandle next = Tree_GetNode(&manager->records, node)->nextSibling;
    PluginInstance* instance = InstanceOfNode(manager, node);
    // An item handle has meaning just within its own store, so both must match; an instance of
    // another frame can carry the same number.
    if (instance->item == item && instance->frame != nullptr && instance->frame->itemStore == store)
      Plg_ReleaseInstance(store, instance);
    node = next;
  }
  // Mode 0 releases the items even if they still have a load; the element's instances have been
  // let go of by then.
  forOwnedStreams([&](ArenaHandle h) { Plg_ReleaseStreamItem(h, store, 0); });
}

NavPluginRecord* Plg_FindType(PluginManager* manager, const char* type, const char* suffix, const char* url,
                              NavMimeTypeRecord** entry) {
  *entry = nullptr;
  NavRegistry* registry = Registry(manager);
  if (registry == nullptr || Nav_PluginCount(registry) == 0) return nullptr;
  NavMimeTypeRecord* mime = nullptr;
  // The sources are tried in the order suffix, type name, address, and the first that finds an
  // entry ends the search.
  if (suffix != nullptr) mime = MimeWithSuffix(registry, suffix, static_cast<int32_t>(std::strlen(suffix)));
  if (mime == nullptr && type != nullptr) mime = Nav_MimeTypeByName(registry, type, static_cast<int32_t>(std::strlen(type)));
  if (mime == nullptr && url != nullptr) {
    // The extension of the URL's path: after its last dot, before a query or fragment.
    const char* end = url;
    while (*end != 0 && *end != '?' && *end != '#') end++;
    // For "a/clip.swf?x=1" end stops at the question mark and dot backs up to just after the last
    // dot, giving "swf" with length 3. For "a.b/clip" the slash stops it first, so the dot in the
    // folder name is not taken for the start of an extension.
    const char* dot = end;
    while (dot > url && dot[-1] != '.' && dot[-1] != '/') dot--;
    if (dot > url && dot[-1] == '.') mime = MimeWithSuffix(registry, dot, static_cast<int32_t>(end - dot));
  }
  if (mime == nullptr) return nullptr;
  *entry = mime;
  // If the entry names no plugin the answer is null although *entry is set, so the two outputs
  // must be tested separately.
  return mime->plugin;
}

int32_t Plg_AnswerInstance(PluginManager*, PluginInstance*) { return 1; }

void Plg_SetInstanceFlags(PluginInstance* instance, int32_t flags) {
  // Bits are added and none is cleared, so a flag cannot be taken back this way.
  if (instance != nullptr) instance->flags |= static_cast<uint32_t>(flags);
}

uint32_t Plg_InstanceState(const PluginInstance* instance) {
  // Just the three outcome bits are given out; 0 means that none of them is set, or that there is
  // no instance.
  return instance != nullptr ? instance->flags & (PLG_FAILED | PLG_HOST_REFUSED | PLG_HOST_ACCEPTED) : 0;
}

int32_t Plg_IsWindowless(const PluginInstance* instance) {
  return instance != nullptr && (instance->flags & PLG_WINDOWLESS) ? 1 : 0;
}

void* Plg_GetNativeWindow(const PluginInstance* instance) { return instance != nullptr ? instance->nativeWindow : nullptr; }

PluginInstance* Plg_InstanceOfBox(LayoutContext* layout, ArenaHandle box) {
  // The kind is tested before Box_As reads the box as a ReplacedBox. The instance is then found
  // through the box's item, so a detached instance is no longer given.
  if (layout == nullptr || box == 0 || !Box_IsKind(layout, box, BOX_PLUGIN)) return nullptr;
  const EmbeddedObjectItem* object = Sub_EmbeddedItem(layout->items, Box_As<ReplacedBox>(layout, box)->item);
  return object != nullptr ? reinterpret_cast<PluginInstance*>(object->instance) : nullptr;
}

ArenaHandle Plg_InstanceBox(const PluginInstance* instance, LayoutContext** layout) {
  ArenaHandle node = 0;
  return ShownBox(instance, layout, &node);
}

ArenaHandle Plg_InstanceBoxWord(const PluginInstance* instance, LayoutContext** layout) {
  ArenaHandle node = 0;
  // The answer is the element's layout node, not the box, but the box must exist and show this
  // instance for the node to be given.
  return ShownBox(instance, layout, &node) != 0 ? node : 0;
}

void Plg_SetInstanceSize(PluginManager*, PluginInstance* instance, int32_t width, int32_t height) {
  if (instance == nullptr) return;
  instance->width = width;
  instance->height = height;
}

// Nothing is ever started: there is nothing to repaint, show or hide at the host.
void Plg_RepaintInstance(PluginInstance*) {}

// The element gets the event in place of the plug-in: a pointer-down moves the focus to it, and
// events other than control updates are queued for it. The answer is 1 even when nothing was
// queued; 0 means a missing instance, event or frame, or a pointer-down without a box.
int32_t Plg_DispatchInput(PluginManager*, PluginInstance* instance, const InputEvent* event) {
  if (instance == nullptr || event == nullptr || instance->frame == nullptr) return 0;
  FrameRecord* frame = instance->frame;
  const EmbeddedObjectItem* object = Sub_EmbeddedItem(frame->itemStore, instance->item);
  const ArenaHandle element = object != nullptr ? object->element : 0;
  // The element's layout node, while its box shows the instance (an element without display keeps
  // a node without boxes).
  LayoutContext* layout = nullptr;
  // This holds the element's layout node, as that is what Plg_InstanceBoxWord gives; layout is set
  // along with it.
  const ArenaHandle box = Plg_InstanceBoxWord(instance, &layout);
  // The element's item in the frame's event store names the element to the focus and to the
  // queued DOM events (made now when no event has reached the element yet).
  const ArenaHandle item = box != 0 ? Frm_ElementItem(frame, element, 1) : 0;
  if (event->type == INPUT_POINTER_DOWN) {
    if (box == 0) return 0;
    Frm_FocusElement(frame->window, frame, reinterpret_cast<void*>(static_cast<uintptr_t>(box)), 0, 0, 0);
  }
  // A started plug-in would take the event here first; none is ever started. A control update
  // is the instance's own; the element gets the pointer events, aimed at it whatever the point.
  if (event->type != VIEW_EVENT_CONTROL_UPDATE && item != 0) {
    // The caller's event is const, so the target is changed in a copy.
    InputEvent aimed = *event;
    aimed.targetItem = static_cast<intptr_t>(item);
    Inp_QueuePointerEvent(layout, Inp_IsDispatchable(layout), &aimed);
  }
  return 1;
}
void Plg_HideInvisibleInstances(PluginManager*, FrameRecord*) {}

void Plg_PaintInstance(DocItemStore*, ArenaHandle) {}

void Plg_HideInstance(DocItemStore* store, ArenaHandle item) {
  // Clears the mark on the item and nothing more; a handle that gives no embedded object is
  // ignored.
  if (EmbeddedObjectItem* object = Sub_EmbeddedItem(store, item)) object->flags &= ~PLG_ITEM_SHOWN;
}

void Plg_ScrollWindowless(DocItemStore*, int32_t, int32_t) {}
void Plg_FocusInstance(PluginManager*, PluginInstance*) {}
int32_t Plg_DispatchEvent(PluginManager*, PluginInstance*, const InputEvent*, int32_t) { return 1; }
void Plg_ReloadWindows(PluginManager*, int32_t) {}

// ---- Streams ----

int32_t Plg_StartElementData(DocItemStore* store, const char* text, int32_t length, ArenaHandle element,
                             int32_t flags, ArenaHandle owner, ArenaHandle* item) {
  *item = 0;
  (void)element;
  if (store == nullptr || !Sub_StoreOpen(store)) return -8;
  store->flags |= kStoreHasPluginData;
  FrameRecord* frame = store->frame;
  // With plug-in data turned off the answer is 0 and *item stays 0, so a caller must look at *item
  // to know whether there is a stream. The store's flag was set before this test and so records
  // the request in this case too.
  if (frame == nullptr || (frame->settings.words[SET_FLAGS] & kSettingsNoPluginData) != 0) return 0;
  BrowserInstance* browser = frame->manager != nullptr ? frame->manager->browser : nullptr;
  DocumentRecord* document = frame->docSet.current;
  if (browser == nullptr || document == nullptr) return -8;
  const Atom documentUrl = Frm_GetDocUrl(frame);
  // Relative addresses resolve against the document's base address if it has one, else against the
  // document's own address.
  const Atom base = document->baseUrl != nullptr ? document->baseUrl : documentUrl;
  Atom url = nullptr;
  int32_t urlCharset = -1;
  const int32_t resolved = Attr_ConvertAndResolveUrl(&url, text, length, Doc_StoredCharset(&document->tree), base,
                                                     frame, &browser->schemes, &urlCharset);
  // Running out of memory keeps its own code; other failures, and a success without an address,
  // become -8.
  if (resolved != 0 || url == nullptr) return resolved == -6 ? -6 : -8;
  int32_t result = -8;
  // Data at the document's own address is refused unless the store is permissive. All parts of the
  // address are compared, so one that differs just in its query goes through.
  if ((store->flags & ITEM_STORE_PERMISSIVE) == 0 && documentUrl != nullptr &&
      Url_EqualHandles(&browser->schemes, url, documentUrl, kEveryUrlPart)) {
    Atom_Release(url);
    return -8;
  }
  LoadRequest request = {};
  const int32_t built = Req_Init(&request, &browser->loadManager, kStreamLoadFlags, LOAD_METHOD_GET, documentUrl, url,
                                 urlCharset, frame->currentLoad);
  if (built == 0) {
    ArenaHandle record = 0;
    // Code 1 is a stream set up in this call. Code 0 names an item that was there before and is
    // accepted just when it is a stream. Code -1 becomes -6, and the remaining outcomes keep the
    // -8 that result started with.
    const int32_t code = Plg_StreamForRequest(store, &request, owner, flags, &record);
    if (code == -1) {
      result = -6;
    } else if (code == 1) {
      *item = record;
      result = 0;
    } else if (code == 0 && StreamOf(store, record) != nullptr) {
      *item = record;
      result = 0;
    }
  } else if (built == -6) {
    result = -6;
  }
  // The request and the address are given back whatever the result, also after a failed Req_Init;
  // the request was zeroed beforehand.
  Req_Dispose(&request);
  Atom_Release(url);
  return result;
}

int32_t Plg_StreamForRequest(DocItemStore* store, LoadRequest* request, ArenaHandle owner, int32_t flags,
                             ArenaHandle* item) {
  *item = 0;
  ArenaHandle record = 0;
  // Just a new item (code 1) is set up with the owner and flags; for an existing one (code 0) both
  // arguments are ignored and its words stay as they are. If the setup fails, the new item is
  // released and the answer is -1, which callers read as out of memory.
  const int32_t code = Sub_FindOrCreateResource(store, request, SUBRES_STREAM, -1, 0, &record);
  if (code == 1 &&
      (!Sub_SetResourceKind(store, record, nullptr, SUBRES_STREAM) || !Plg_InitStreamItem(store, record, owner, flags))) {
    Sub_ReleaseResourceEx(store, record, nullptr);
    return -1;
  }
  if (code == 0 || code == 1) *item = record;
  return code;
}

ArenaHandle Plg_StartElementDataFromHandle(DocItemStore* store, Atom url, LoadHandle* handle, ArenaHandle owner) {
  if (store == nullptr || handle == nullptr) return 0;
  ArenaHandle record = 0;
  // Here the load already exists and is handed to the item. The later setup passes flags of 0, so
  // the stream does not count as the element's own data and is not linked to the owner's instance.
  if (Sub_NewResource(store, SUBRES_STREAM, url, handle, 0, &record) != 0) return 0;
  if (!Sub_SetResourceKind(store, record, nullptr, SUBRES_STREAM) || !Plg_InitStreamItem(store, record, owner, 0)) {
    Sub_GetResource(store, record)->load = nullptr;  // the caller keeps its load
    Sub_ReleaseResourceEx(store, record, nullptr);
    return 0;
  }
  return record;
}

int32_t Plg_InitStreamItem(DocItemStore* store, ArenaHandle item, ArenaHandle owner, int32_t flags) {
  SubresStreamRecord* stream = StreamOf(store, item);
  if (stream == nullptr) return 0;
  for (intptr_t& word : stream->words) word = 0;
  // Other bits in flags are dropped, so a stream cannot start out marked as ended, failed or
  // refused.
  stream->words[PLG_STREAM_FLAGS] = flags & PLG_STREAM_OWN_DATA;
  stream->words[PLG_STREAM_STATE] = PLG_STATE_NEW;
  stream->words[PLG_STREAM_REFS] = 1;
  stream->words[PLG_STREAM_OWNER] = static_cast<intptr_t>(owner);
  // The owner's instance (when it has one already) takes its own data stream.
  if ((flags & PLG_STREAM_OWN_DATA) != 0) {
    if (EmbeddedObjectItem* object = Sub_EmbeddedItem(store, owner)) {
      stream = StreamOf(store, item);
      if (object->instance != 0) stream->words[PLG_STREAM_INSTANCE] = object->instance;
      // The word is filled just when it is empty, so a second data stream does not replace the
      // first one here; Plg_ReleaseStreamItem empties it again.
      if (object->word == 0) object->word = static_cast<intptr_t>(item);
    }
  }
  return 1;
}

// Code 0 sets the ended mark, 1 the failed mark, and other codes the refused mark. The state word
// is not touched here, so Plg_StepStream sets it to PLG_STATE_ENDED itself after the call.
void Plg_EndStream(DocItemStore*, SubresourceItem* item, int32_t code) {
  if (item == nullptr || item->kind != SUBRES_STREAM) return;
  auto* stream = reinterpret_cast<SubresStreamRecord*>(item);
  intptr_t& flags = stream->words[PLG_STREAM_FLAGS];
  flags |= code == 0 ? PLG_STREAM_ENDED : code == 1 ? PLG_STREAM_LOAD_FAILED : PLG_STREAM_LOAD_REFUSED;
  PluginInstance* instance = StreamInstance(stream);
  // An instance fails with its data just if that data is its own and nothing else is to start it.
  // Once a type was asked about or the instance has started, the end of the data leaves it alone.
  if ((flags & PLG_STREAM_OWN_DATA) != 0 && code != 0 && instance != nullptr &&
      (instance->flags & (PLG_TYPE_ASKED | PLG_STARTED)) == 0) {
    instance->flags |= PLG_FAILED;
  }
  flags &= ~PLG_STREAM_AT_PLUGIN;
}

void Plg_StreamFailed(DocItemStore* store, SubresourceItem* item) { Plg_EndStream(store, item, 1); }
void Plg_StreamRefused(DocItemStore* store, SubresourceItem* item) { Plg_EndStream(store, item, 2); }

void Plg_EndStreamItem(DocItemStore* store, ArenaHandle item) {
  SubresStreamRecord* stream = StreamOf(store, item);
  if (stream == nullptr) return;
  // The state is set and stepped at once, so the stream has ended when this returns.
  // PLG_STATE_TO_END also gets past the idle test for a stream without a load, for which
  // LoadEndCode gives 1. A stream that ended earlier stays as it is.
  if (stream->words[PLG_STREAM_STATE] != PLG_STATE_ENDED) stream->words[PLG_STREAM_STATE] = PLG_STATE_TO_END;
  Plg_StepStream(store, item);
}

// Moves a stream on by at most one state: from new to to-end, from to-end to ended, or straight
// from new to ended when its load completes without typed data. An answer of 0 means that another
// step is due, and BRW_IDLE that there is nothing more to do now.
int32_t Plg_StepStream(DocItemStore* store, ArenaHandle record) {
  SubresStreamRecord* stream = StreamOf(store, record);
  if (stream == nullptr) return BRW_IDLE;
  LoadHandle* load = stream->head.load;
  // With no load and nothing saved there is no work, unless the stream is waiting to be ended,
  // which needs no load.
  if (load == nullptr && stream->words[PLG_STREAM_SAVED] == 0 && stream->words[PLG_STREAM_STATE] != PLG_STATE_TO_END)
    return BRW_IDLE;
  switch (stream->words[PLG_STREAM_STATE]) {
    case PLG_STATE_NEW: {
      PluginInstance* instance = StreamInstance(stream);
      // No instance has taken the stream yet, so it waits in this state.
      if (instance == nullptr) return BRW_IDLE;
      if ((instance->flags & (PLG_FAILED | PLG_HOST_REFUSED)) != 0) {
        stream->words[PLG_STREAM_STATE] = PLG_STATE_TO_END;
        return 0;
      }
      const LoadEntry* entry = load != nullptr ? load->entry : nullptr;
      if (entry == nullptr || (entry->flags & (ENTRY_DATA_CHANGED | ENTRY_MIME_KNOWN)) == 0) {
        // No data of a known type yet: a load that completes without any ends the stream.
        if (load == nullptr || !Req_IsComplete(load)) return BRW_IDLE;
        Plg_EndStream(store, &stream->head, LoadEndCode(load));
        StreamOf(store, record)->words[PLG_STREAM_STATE] = PLG_STATE_ENDED;
        return BRW_IDLE;
      }
      // The data's type names the plug-in type that would take the stream; none here.
      PluginManager* manager = ManagerOf(store);
      int32_t mime = Req_GetResponseMime(load->entry);
      // Wrapped content is typed by what its security record unwraps it to, once that is at hand.
      if (manager != nullptr && manager->browser != nullptr && mime >= 0 &&
          Mime_GetFlags(&manager->browser->mime, mime, MIME_CLASS_DRM) != 0) {
        // The load's own type is settled after its first data: until then the record cannot be
        // asked for.
        WrappedContentRecord security{};
        // A result of -2 stands for not known yet: the stream stays new and is tried again at a
        // later step. Other non-zero results are final and send it to its end.
        const int32_t got = Req_IsWrappedType(load) ? Req_GetSecurityInfo(load, 0, &security) : -2;
        if (got == -2) return BRW_IDLE;
        if (got != 0) {
          StreamOf(store, record)->words[PLG_STREAM_STATE] = PLG_STATE_TO_END;
          return 0;
        }
        mime = security.mime;
      }
      const char* name = manager != nullptr && manager->browser != nullptr && mime >= 0
                             ? Mime_GetName(&manager->browser->mime, mime)
                             : nullptr;
      NavMimeTypeRecord* type = nullptr;
      // Data without a type name is looked up as application/x-unknown-content-type, so a registry
      // that lists this name can still match it. If no plugin is found, the stream is set to end,
      // and the 0 asks for the step that does so.
      if (manager == nullptr ||
          Plg_FindType(manager, name != nullptr ? name : "application/x-unknown-content-type", nullptr, nullptr,
                       &type) == nullptr) {
        StreamOf(store, record)->words[PLG_STREAM_STATE] = PLG_STATE_TO_END;
        return 0;
      }
      // A type exists but no plug-in is ever started: the stream waits for its instance.
      return BRW_IDLE;
    }
    case PLG_STATE_TO_END: {
      Plg_EndStream(store, &stream->head, LoadEndCode(load));
      StreamOf(store, record)->words[PLG_STREAM_STATE] = PLG_STATE_ENDED;
      return BRW_IDLE;
    }
    default:
      return BRW_IDLE;
  }
}

void Plg_ReleaseStreamItem(ArenaHandle item, DocItemStore* store, int32_t mode) {
  SubresStreamRecord* stream = StreamOf(store, item);
  if (stream == nullptr) return;
  // Mode 1 spares streams still in use: one with a load or with an instance stays. Mode 0 releases
  // the item in both cases.
  if (mode == 1 && (stream->head.load != nullptr || StreamInstance(stream) != nullptr)) return;
  if (EmbeddedObjectItem* object = Sub_EmbeddedItem(store, StreamOwner(stream))) {
    // The element's word is cleared before the item goes, or it would lead to a released item. It
    // is left alone if it names another stream.
    if (object->word == static_cast<intptr_t>(item)) object->word = 0;
  }
  Sub_ReleaseResourceEx(store, item, nullptr);
}

void Plg_ReleaseStreamItems(DocItemStore* store, int32_t keep) {
  EachStream(store, [&](ArenaHandle h, SubresStreamRecord*) {
    // A non-zero keep becomes mode 1. Releasing inside the walk works because EachStream has read
    // the next item beforehand.
    Plg_ReleaseStreamItem(h, store, keep != 0 ? 1 : 0);
    return false;
  });
}

// ---- Timers: only instances under a type have them ----

int32_t Plg_StepTimers(PluginManager*) { return BRW_IDLE; }
int32_t Plg_NextTimerDelay(PluginManager*) { return BRW_IDLE; }

// ---- Script queries ----

int32_t Plg_CountTypes(PluginManager* manager) {
  // As in the queries after it, a manager without a browser answers like an empty registry: 0 or
  // null.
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
  // The type is tested too, so a null from Plg_TypeAt or Plg_FindTypeByName can be passed straight
  // on.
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
  // The entry itself names its plugin, so the manager and its registry are not consulted.
  return entry != nullptr ? entry->plugin : nullptr;
}
int32_t Plg_IsMimeHandled(PluginManager* manager, int32_t code) {
  NavRegistry* registry = Registry(manager);
  if (registry == nullptr || code < 0 || manager->browser == nullptr) return 0;
  const char* name = Mime_GetName(&manager->browser->mime, code);
  // The code was turned into its type name, and the name is looked up in the registry; one that
  // leads to no plugin counts as not handled.
  return name != nullptr && Nav_MimeTypePlugin(registry, name, static_cast<int32_t>(std::strlen(name))) != nullptr ? 1
                                                                                                                  : 0;
}
