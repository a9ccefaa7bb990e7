// The plug-in host function tables.
#include "browser/plugin_host_tables.h"

#include <cstring>

#include "browser/browser.h"
#include "browser/item_store.h"
#include "browser/request_queue.h"
#include "foundation/port/port_ticks.h"
#include "graphics/font_choice.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"

namespace {

// Engine preference words the extension table reads.
constexpr int32_t kPrefProxyAuth = 132;   // a string handle
// The port getters hand out this word and the next as stored, cast to int32_t.
constexpr int32_t kPrefProxyPort = 142;
constexpr int32_t kPrefSecureProxyPort = 143;
constexpr int32_t kPrefProxyHost = 144;   // an atom
// For this word and the next just the low byte decides: the getters mask with 0xff, so a stored
// 0x100 reads as off and 0x101 as on.
constexpr int32_t kPrefProxyHttp11 = 156;
constexpr int32_t kPrefProxyOn = 171;

// Goes from the handle a plug-in holds back to the browser's instance, which Plg_CreateInstance
// stored in browserData. A null handle gives null, so one null test in the caller covers both
// cases.
PluginInstance* Of(PlgInst* handle) { return handle != nullptr ? handle->browserData : nullptr; }
// Gives null at the first missing link, so it can take the result of Of() untested.
BrowserInstance* BrowserOf(PluginInstance* instance) {
  return instance != nullptr && instance->manager != nullptr ? instance->manager->browser : nullptr;
}

// Makes a zero-terminated copy that passes to the caller; 3 characters take a block of 4 bytes.
// Null means that the allocation failed, as an empty text still gets a block for its terminator.
char* CopyText(const char* text, int32_t length) {
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = 0;
  return copy;
}
// The atom's text stays pinned while the copy is made: the heap moves unpinned blocks.
char* CopyAtom(Atom atom) {
  // An unset atom copies as "", so the address slots can keep null for a failure.
  if (atom == nullptr) return CopyText("", 0);
  const char* text = static_cast<const char*>(Mem_Lock(atom)) + ATOM_TEXT_OFFSET;
  char* copy = CopyText(text, Atom_Length(atom));
  Mem_Unlock(atom);
  return copy;
}

// These functions fill the slots of features not offered, so that a plug-in calling one gets an
// error, 0 or null instead of jumping through a null pointer.
int32_t Unsupported() { return PLG_ERROR; }
int32_t NoRequestRead(PluginStream*, void*) { return Unsupported(); }
int32_t NoNewStream(PlgInst*, const char*, const char*, PluginStream**) { return Unsupported(); }
int32_t NoWrite(PlgInst*, PluginStream*, int32_t, void*) { return Unsupported(); }
uint32_t NoMemFlush(uint32_t) { return 0; }
void* NoVmEnvironment() { return nullptr; }
void* NoVmPeer(PlgInst*) { return nullptr; }

// NPAPI-style result of an engine code.
int32_t Result(int32_t code) { return code == 0 ? 0 : code == -6 ? PLG_NO_MEMORY : PLG_ERROR; }

// Shared body of both post slots. The notify form splits header lines off the buffer through
// Plg_ParsePostBuffer, while the plain form hands the whole buffer over unparsed. Engine codes are
// kept until the end, where Result() turns -6 into 5 and other non-zero codes into 1.
int32_t PostWithBody(PlgInst* handle, const char* url, const char* target, uint32_t length, const char* buffer,
                     int32_t file, bool notify, void* notifyData) {
  if (file != 0) return PLG_ERROR;  // posting files is not supported
  PluginInstance* instance = Of(handle);
  if (instance == nullptr || url == nullptr) return PLG_ERROR;
  LoadRequest request{};
  const int32_t made = Plg_MakeRequest(instance, LOAD_METHOD_POST, url, target, &request);
  if (made != 0) return Result(made);
  int32_t result = 0;
  if (notify) {
    result = Plg_ParsePostBuffer(&request, buffer, length);
  } else if (Req_SetPostData(&request, 1, buffer, static_cast<int32_t>(length)) != 1) {
    result = -6;
  }
  // A body that could not be parsed or stored stops here: nothing is issued, yet the disposal
  // below still runs, as headers may have been added before the failure.
  if (result == 0) result = Plg_IssueRequest(instance, &request, target, notify ? 1 : 0, notifyData);
  Req_Dispose(&request);
  return Result(result);
}

}  // namespace

// The first word packs two values: with 8-byte pointers the table takes 176 bytes (0xB0), and
// version 9 shifted by 16 gives 0x90000, so the word is 0x900B0. A new slot changes the size by
// itself, but the members must keep the interface's order, because a plug-in reaches the slots by
// offset.
const PluginHostFuncs kPluginHostFuncs = {
    .sizeAndVersion = static_cast<uint32_t>(sizeof(PluginHostFuncs)) | (static_cast<uint32_t>(PLG_HOST_VERSION) << 16),
    .getUrl = Plg_GetUrl,
    .postUrl = Plg_PostUrl,
    .requestRead = NoRequestRead,
    .newStream = NoNewStream,
    .write = NoWrite,
    .destroyStream = Plg_DestroyStream,
    .status = Plg_Status,
    .userAgent = Plg_GetUserAgent,
    .memAlloc = Plg_MemAlloc,
    .memFree = Ldr_FreeIfSet,
    .memFlush = NoMemFlush,
    .reloadPlugins = Brw_NoOp,
    .vmEnvironment = NoVmEnvironment,
    .vmPeer = NoVmPeer,
    .getUrlNotify = Plg_GetUrlNotify,
    .postUrlNotify = Plg_PostUrlNotify,
    .getValue = Plg_GetValue,
    .setValue = Plg_SetValue,
    .invalidateRect = Brw_NoOp,
    .invalidateRegion = Brw_NoOp,
    .forceRedraw = Brw_NoOp,
};

// A plug-in gets the address of this table from Plg_GetValue with PLG_VAR_EXTENSIONS. It carries
// its size but no version.
const PluginHostExtFuncs kPluginHostExtFuncs = {
    .size = static_cast<uint32_t>(sizeof(PluginHostExtFuncs)),
    .copyFrameUrl = Plg_CopyFrameUrl,
    .copyDocumentUrl = Plg_CopyDocumentUrl,
    .copyProxyHost = Plg_CopyProxyHost,
    .copyProxyAuth = Plg_CopyProxyAuth,
    .getUseProxy = Plg_GetUseProxy,
    .getProxyPort = Plg_GetProxyPort,
    .getSecureProxyPort = Plg_GetSecureProxyPort,
    .getProxyHttp11 = Plg_GetProxyHttp11,
    .getViewHost = Plg_GetViewHost,
    .lockStreamData = Plg_LockStreamData,
    .unlockStreamData = Plg_UnlockStreamData,
    .setTimer = Plg_SetTimer,
    .clearTimer = Plg_ClearTimer,
    .getElementWord = Plg_GetElementWord,
    .getFont = Plg_GetFont,
};

// Called by Plg_InitManager once its record tree exists. The manager just points at the tables,
// which are constants with static lifetime, so there is nothing to free.
void Plg_AttachHostTables(PluginManager* manager) {
  manager->hostFuncs = &kPluginHostFuncs;
  manager->hostExtFuncs = &kPluginHostExtFuncs;
}

// ---- Loads and posts ----

int32_t Plg_MakeRequest(PluginInstance* instance, int32_t method, const char* url, const char* target,
                        LoadRequest* request) {
  BrowserInstance* browser = BrowserOf(instance);
  // The caller must have ruled out a null instance: BrowserOf accepts one, this read does not.
  FrameRecord* frame = instance->frame;
  if (browser == nullptr || frame == nullptr) return -1;
  const Atom base = Frm_GetDocUrl(frame);
  const int32_t charset = frame->currentLoad != nullptr ? frame->currentLoad->charset : -1;
  // Both must hold: no target (null or "") and an instance flagged PLG_OWN_DOCUMENT. Such a
  // request differs from the others by the bit 0x10000000 in its flags and, after a successful
  // init, by 0x10 in flags2.
  const bool ownDocument = (target == nullptr || *target == 0) && (instance->flags & PLG_OWN_DOCUMENT);
  const uint32_t flags = ownDocument ? 0x10080060u : 0x80060u;
  const int32_t made = Req_InitWithCharset(request, &browser->loadManager, flags, method, nullptr, base, url,
                                           static_cast<int32_t>(std::strlen(url)), charset, nullptr);
  if (made != 0) return made;
  if (ownDocument) request->flags2 |= 0x10;
  return 0;
}

// There are two ways out. Without a target the data becomes a stream item of the frame's document,
// tied to this instance. With one, the request goes to an existing frame or a new window, and the
// notify data is not kept. The caller disposes of the request in both cases.
int32_t Plg_IssueRequest(PluginInstance* instance, LoadRequest* request, const char* target, int32_t notify,
                         void* notifyData) {
  BrowserInstance* browser = BrowserOf(instance);
  FrameRecord* frame = instance->frame;
  if (browser == nullptr || frame == nullptr) return -1;
  if (target == nullptr || *target == 0) {
    // Addresses with the javascript: scheme are refused as streams, in whatever letter case; with
    // a target they go on to the navigation below.
    if (request->url == nullptr ||
        Str_HasPrefixNoCase(Atom_Text(request->url), Atom_Length(request->url), "javascript:", 11))
      return -1;
    // A stream item of the document for the instance, owned by the instance's element so that it
    // goes with the element.
    DocItemStore* store = frame->itemStore;
    if (store == nullptr || !Sub_StoreOpen(store)) return -8;
    ArenaHandle record = 0;
    // Flags of 0 leave PLG_STREAM_OWN_DATA unset, so ElementStream does not take the item for the
    // element's own data.
    const int32_t code = Plg_StreamForRequest(store, request, instance->item, 0, &record);
    if (code == -1) return -6;
    // Just code 1, an item set up in this call, goes on. Code 0 also names an item, but its
    // instance and notify words are left alone and the request counts as failed.
    if (code != 1) return -8;
    SubresourceItem* item = Sub_GetResource(store, record);
    if (item == nullptr || item->kind != SUBRES_STREAM) {
      Sub_ReleaseResourceEx(store, record, nullptr);
      return -8;
    }
    auto* stream = reinterpret_cast<SubresStreamRecord*>(item);
    // Plg_StepStream needs this link: a new stream without an instance stays idle.
    stream->words[PLG_STREAM_INSTANCE] = reinterpret_cast<intptr_t>(instance);
    if (notify != 0) {
      stream->words[PLG_STREAM_FLAGS] |= PLG_STREAM_AT_PLUGIN;
      stream->words[PLG_STREAM_NOTIFY] = reinterpret_cast<intptr_t>(notifyData);
    }
    return 0;
  }
  Atom name = Atom_Intern(target, static_cast<int32_t>(std::strlen(target)), 0);
  if (name == nullptr) return -6;
  FrameRecord* found = Frm_ResolveTarget(frame->window, frame, name);
  int32_t result;
  if (found != nullptr) {
    result = Frm_RequestNavigation(found, frame, request, 0, nullptr);
  } else {
    result = Brw_PostOpenWindow(browser, frame, name, request->url, 0, request, 0, nullptr, nullptr, nullptr);
  }
  Atom_Release(name);
  // Both 0 and 1 count as success; other codes become -1, which the slot reports as the generic
  // error.
  return result == 0 || result == 1 ? 0 : -1;
}

// Shared body of the two get slots. The request is disposed of whether or not issuing it worked,
// so the code is held in issued until then.
int32_t Plg_LoadUrl(PlgInst* handle, const char* url, const char* target, int32_t notify, void* notifyData) {
  PluginInstance* instance = Of(handle);
  if (instance == nullptr || url == nullptr) return PLG_ERROR;
  LoadRequest request{};
  const int32_t made = Plg_MakeRequest(instance, LOAD_METHOD_GET, url, target, &request);
  if (made != 0) return Result(made);
  const int32_t issued = Plg_IssueRequest(instance, &request, target, notify, notifyData);
  Req_Dispose(&request);
  return Result(issued);
}

int32_t Plg_GetUrl(PlgInst* instance, const char* url, const char* target) {
  return Plg_LoadUrl(instance, url, target, 0, nullptr);
}

int32_t Plg_GetUrlNotify(PlgInst* instance, const char* url, const char* target, void* notifyData) {
  return Plg_LoadUrl(instance, url, target, 1, notifyData);
}

int32_t Plg_PostUrl(PlgInst* instance, const char* url, const char* target, uint32_t length, const char* buffer,
                    int32_t file) {
  return PostWithBody(instance, url, target, length, buffer, file, false, nullptr);
}

int32_t Plg_PostUrlNotify(PlgInst* instance, const char* url, const char* target, uint32_t length,
                          const char* buffer, int32_t file, void* notifyData) {
  return PostWithBody(instance, url, target, length, buffer, file, true, notifyData);
}

// Splits the buffer of a notify post. For "A: b", CR LF, CR LF, "xy" (10 bytes) the first line
// gives the name "A" and the value "b", the line at offset 6 is empty, and the body is the 2 bytes
// from offset 8.
int32_t Plg_ParsePostBuffer(LoadRequest* request, const char* buffer, uint32_t length) {
  const int32_t n = static_cast<int32_t>(length);
  // A length above 0x7fffffff turns negative in n and is treated as an empty body, like a null
  // buffer.
  if (buffer == nullptr || n <= 0) return Req_SetPostData(request, 2, "", 0) == 1 ? 0 : -6;
  // Without a line feed there is no header line to split off, so the whole buffer is the body.
  if (std::memchr(buffer, '\n', static_cast<size_t>(n)) == nullptr)
    return Req_SetPostData(request, 2, buffer, n) == 1 ? 0 : -6;
  int32_t at = 0;
  while (at < n) {
    int32_t end = at;
    while (end < n && buffer[end] != '\n') end++;
    // The line ends before its CR if it has one, so LF and CR LF endings both work and a line of
    // just CR LF counts as empty.
    int32_t lineEnd = end > at && buffer[end - 1] == '\r' ? end - 1 : end;
    const int32_t next = end < n ? end + 1 : n;
    if (lineEnd == at) {  // the empty line: the body follows
      at = next;
      break;
    }
    const char* colon = static_cast<const char*>(std::memchr(buffer + at, ':', static_cast<size_t>(lineEnd - at)));
    if (colon == nullptr) return -8;
    const int32_t nameLength = static_cast<int32_t>(colon - (buffer + at));
    // Blanks are trimmed on both sides of the value but not around the name. A line such as "A:"
    // followed by spaces gives an empty value, as valueStart stops at lineEnd.
    int32_t valueStart = nameLength + 1 + at;
    while (valueStart < lineEnd && (buffer[valueStart] == ' ' || buffer[valueStart] == '\t')) valueStart++;
    while (lineEnd > valueStart && (buffer[lineEnd - 1] == ' ' || buffer[lineEnd - 1] == '\t')) lineEnd--;
    if (!Req_AddHeaderLine(request, buffer + at, nameLength, buffer + valueStart, lineEnd - valueStart)) return -6;
    at = next;
  }
  // If no empty line was met, at equals n here and the body is empty.
  return Req_SetPostData(request, 2, buffer + at, n - at) == 1 ? 0 : -6;
}

// ---- The other host slots ----

// The reason is not read. The item stays in the store, which releases it with its element or its
// document; the plug-in no longer holds it.
int32_t Plg_DestroyStream(PlgInst*, PluginStream* stream, int32_t) {
  // A record that leads to no stream item is left alone, and the answer is still 0.
  DocItemStore* store = stream != nullptr ? stream->store : nullptr;
  SubresourceItem* item = store != nullptr ? Sub_GetResource(store, stream->item) : nullptr;
  if (item == nullptr || item->kind != SUBRES_STREAM) return 0;
  intptr_t* words = reinterpret_cast<SubresStreamRecord*>(item)->words;
  intptr_t& state = words[PLG_STREAM_STATE];
  // States 1 to 5 still have an end to go through, which Plg_StepStream finishes from
  // PLG_STATE_TO_END. A new stream goes straight to PLG_STATE_ENDED.
  if (state >= 1 && state <= 5) {
    state = PLG_STATE_TO_END;
  } else if (state == PLG_STATE_NEW) {
    state = PLG_STATE_ENDED;
  }
  if (LoadHandle* load = item->load; load != nullptr) {
    // A load whose entry other handles share is only let go of here: aborting it would end theirs.
    if (load->entry == nullptr || load->entry->references <= 1) {
      Req_AbortHandle(load);
    } else {
      Req_CloseHandleSource(load);
      FrameRecord* frame = store->frame;
      if ((store->flags & ITEM_STORE_PERMISSIVE) != 0 && (words[PLG_STREAM_FLAGS] & PLG_STREAM_OWN_DATA) != 0 &&
          frame != nullptr)
        Req_CloseHandleSource(frame->currentLoad);
    }
  }
  words[PLG_STREAM_FLAGS] &= ~static_cast<intptr_t>(PLG_STREAM_AT_PLUGIN);
  // With this word at 0 a later end of the stream can no longer mark the instance as failed.
  words[PLG_STREAM_INSTANCE] = 0;
  return 0;
}

// The message is shown nowhere; its length in bytes is the answer, and null counts as 0.
int32_t Plg_Status(PlgInst*, const char* message) {
  return message != nullptr ? static_cast<int32_t>(std::strlen(message)) : 0;
}

const char* Plg_GetUserAgent(PlgInst* handle) {
  PluginInstance* instance = Of(handle);
  // The text is borrowed from the manager, not copied: it belongs to the handle that
  // Plg_SetUserAgent replaces and frees. Without a text the answer is "", not null.
  if (instance == nullptr || instance->manager == nullptr || instance->manager->userAgent == nullptr) return "";
  return static_cast<const char*>(instance->manager->userAgent->block);
}

// Mem_Alloc takes a signed size, so a request above 0x7fffffff is refused before the cast would
// make it negative.
void* Plg_MemAlloc(uint32_t size) { return size <= 0x7fffffffu ? Mem_Alloc(static_cast<int32_t>(size)) : nullptr; }

int32_t Plg_GetValue(PlgInst*, int32_t variable, void* value) {
  if (variable != PLG_VAR_EXTENSIONS || value == nullptr) return PLG_ERROR;
  const PluginHostExtFuncs* table = &kPluginHostExtFuncs;
  // The plug-in's variable receives the address of the table, not the table itself, so one
  // pointer's worth of bytes is written. Copying bytes makes no demand on that variable's
  // alignment.
  std::memcpy(value, &table, sizeof table);
  return 0;
}

int32_t Plg_SetValue(PlgInst* handle, int32_t variable, void* value) {
  PluginInstance* instance = Of(handle);
  if (instance == nullptr) return PLG_ERROR;
  // The value travels in the pointer itself: null is off and all else is on, and it is not
  // dereferenced.
  const bool on = value != nullptr;
  switch (variable) {
    case PLG_VAR_WINDOW:
      // Windowless mode can be had just while there is no native window; with one the flag stays
      // clear and the answer is still 0.
      instance->flags &= ~PLG_WINDOWLESS;
      if (!on && instance->nativeWindow == nullptr) instance->flags |= PLG_WINDOWLESS;
      return 0;
    case PLG_VAR_TRANSPARENT: return 0;
    case PLG_VAR_DOCUMENT_MODE:
      // Bits 2 and 4 exclude each other, so both are cleared first: flags of 7 become 3 when on
      // and 5 when off.
      instance->flags = (instance->flags & ~6u) | (on ? 2u : 4u);
      return 0;
    default: return PLG_ERROR;
  }
}

// ---- The extension slots ----

char* Plg_CopyFrameUrl(PlgInst* handle) {
  PluginInstance* instance = Of(handle);
  return instance != nullptr && instance->frame != nullptr ? CopyAtom(Frm_GetDocUrl(instance->frame)) : nullptr;
}

char* Plg_CopyDocumentUrl(PlgInst* handle) {
  PluginInstance* instance = Of(handle);
  if (instance == nullptr || instance->frame == nullptr) return nullptr;
  FrameRecord* frame = instance->frame;
  // The current document's own address comes first; failing that, the address of the entry being
  // loaded is used. If both are missing the copy is "", while null is left for a missing instance
  // or frame or for failed memory.
  Atom url = frame->docSet.current != nullptr ? frame->docSet.current->url : nullptr;
  if (url == nullptr && frame->currentLoad != nullptr && frame->currentLoad->entry != nullptr)
    url = frame->currentLoad->entry->url;
  return CopyAtom(url);
}

char* Plg_CopyProxyHost(PlgInst* handle) {
  BrowserInstance* browser = BrowserOf(Of(handle));
  return browser != nullptr ? CopyAtom(reinterpret_cast<Atom>(browser->prefs.values[kPrefProxyHost])) : nullptr;
}

char* Plg_CopyProxyAuth(PlgInst* handle) {
  BrowserInstance* browser = BrowserOf(Of(handle));
  if (browser == nullptr) return nullptr;
  MemHandle text = reinterpret_cast<MemHandle>(browser->prefs.values[kPrefProxyAuth]);
  // No stored text copies as "", like an unset atom in CopyAtom.
  if (text == nullptr) return CopyText("", 0);
  char* copy = CopyText(static_cast<const char*>(Mem_Lock(text)), Str_HandleLength(text));
  Mem_Unlock(text);
  return copy;
}

int32_t Plg_GetUseProxy(PlgInst* handle) {
  BrowserInstance* browser = BrowserOf(Of(handle));
  return browser != nullptr && (browser->prefs.values[kPrefProxyOn] & 0xff) != 0 ? 1 : 0;
}
int32_t Plg_GetProxyPort(PlgInst* handle) {
  BrowserInstance* browser = BrowserOf(Of(handle));
  return browser != nullptr ? static_cast<int32_t>(browser->prefs.values[kPrefProxyPort]) : 0;
}
int32_t Plg_GetSecureProxyPort(PlgInst* handle) {
  BrowserInstance* browser = BrowserOf(Of(handle));
  return browser != nullptr ? static_cast<int32_t>(browser->prefs.values[kPrefSecureProxyPort]) : 0;
}
int32_t Plg_GetProxyHttp11(PlgInst* handle) {
  BrowserInstance* browser = BrowserOf(Of(handle));
  return browser != nullptr && (browser->prefs.values[kPrefProxyHttp11] & 0xff) != 0 ? 1 : 0;
}

ViewHostOps2* Plg_GetViewHost(PlgInst* handle) {
  PluginInstance* instance = Of(handle);
  WindowRecord* window = instance != nullptr && instance->frame != nullptr ? instance->frame->window : nullptr;
  return window != nullptr ? static_cast<ViewHostOps2*>(const_cast<void*>(window->viewHostOps2)) : nullptr;
}

namespace {
// The load of a stream record's item, or 0.
LoadHandle* StreamLoad(const PluginStream* stream) {
  // The record carries a handle, not a pointer, so the item is looked up at each call.
  DocItemStore* store = stream != nullptr ? stream->store : nullptr;
  SubresourceItem* item = store != nullptr ? Sub_GetResource(store, stream->item) : nullptr;
  return item != nullptr && item->kind == SUBRES_STREAM ? item->load : nullptr;
}
}  // namespace

// The received body stays pinned until Plg_UnlockStreamData.
const void* Plg_LockStreamData(PlgInst*, PluginStream* stream, int32_t* length) {
  // Set first, so that the early returns below leave a length of 0 next to the null pointer.
  if (length != nullptr) *length = 0;
  LoadHandle* load = StreamLoad(stream);
  if (load == nullptr) return nullptr;
  int32_t received = 0;
  const uint8_t* bytes = Req_LockResponseBody(load, &received);
  if (bytes == nullptr) return nullptr;
  if (length != nullptr) *length = received;
  return bytes;
}
void Plg_UnlockStreamData(PlgInst*, PluginStream* stream) {
  // The load is looked up again from the record, so the stream must keep its item and load between
  // the lock and this call for the same body to be unpinned.
  if (LoadHandle* load = StreamLoad(stream)) Req_UnlockBody(load);
}

int32_t Plg_SetTimer(PlgInst* handle, int32_t delay, intptr_t context) {
  PluginInstance* instance = Of(handle);
  if (instance == nullptr) return PLG_ERROR;
  instance->timerContext = context;
  // A delay of 0x7fffffff asks for no timer: the context is stored, but the old delay and deadline
  // stay as they were, and PLG_NO_TIMER marks them as not in use.
  if (delay == 0x7fffffff) {
    instance->flags |= PLG_NO_TIMER;
    return 0;
  }
  instance->timerDelay = delay;
  // The deadline is an absolute tick count: ticks of 1000 and a delay of 250 give 1250.
  instance->timerDeadline = Port_GetTicks() + static_cast<uint32_t>(delay);
  instance->flags &= ~PLG_NO_TIMER;
  return 0;
}

int32_t Plg_ClearTimer(PlgInst* handle) {
  PluginInstance* instance = Of(handle);
  if (instance == nullptr) return PLG_ERROR;
  instance->timerContext = 0;
  instance->flags &= ~PLG_NO_TIMER;
  return 0;
}

intptr_t Plg_GetElementWord(PlgInst* handle) {
  PluginInstance* instance = Of(handle);
  // The word is the item's handle in the frame's store, and 0 once DetachInstance has cleared it.
  return instance != nullptr ? static_cast<intptr_t>(instance->item) : 0;
}

// A font comes from the instance's native window or, windowless, the frame's fonts. No native
// window is ever made here, so only the windowless path gives one.
void* Plg_GetFont(PlgInst* handle, const char* name, int32_t size, int32_t style) {
  PluginInstance* instance = Of(handle);
  // A new instance starts without PLG_WINDOWLESS; Plg_SetValue can add it, and until the flag is
  // set the answer is null.
  if (instance == nullptr || (instance->flags & PLG_WINDOWLESS) == 0 || instance->frame == nullptr) return nullptr;
  FrameRecord* frame = instance->frame;
  const auto* host = frame->window != nullptr ? static_cast<const ViewHostOps*>(frame->window->viewHostOps) : nullptr;
  const HostFontTable* table = host != nullptr ? host->fontSet : nullptr;
  if (table == nullptr) return nullptr;
  const int32_t pixels = Gfx_ResolveFontSize(table, frame, size);
  const int32_t loaded = frame->currentLoad != nullptr ? frame->currentLoad->charset : -1;
  // A missing load gives -1, and both that and a charset of 0 fall back to UTF-8.
  const int32_t charset = loaded > 0 ? loaded : CHARSET_UTF_8;
  FontDescription request{};
  request.size = pixels;
  request.kind = 4;
  // Styles outside 0 to 2 are read as normal, so 7 gives 0.
  request.style = static_cast<uint8_t>(style >= 0 && style <= 2 ? style : 0);
  request.weight = 3;  // 400
  const HostFontEntry* chosen = Sub_SelectFont(table, name, &request, pixels, charset);
  if (chosen == nullptr) return nullptr;
  if (chosen->hostFont != 0) return reinterpret_cast<void*>(chosen->hostFont);
  return reinterpret_cast<void*>(Gfx_FrameCreateFont(frame, &request, pixels, 0, charset, 0));
}
