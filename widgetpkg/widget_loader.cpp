// The widget loader: admission, the loader steps, the widget scheme, preferences and the data file.
#include "widgetpkg/widget_loader.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "urlmime/url.h"
#include "widgetpkg/url_permissions.h"

namespace {

constexpr int32_t UTF8_CHARSET = 35;

WidgetLoader* LoaderOfItem(LoadCacheItem* item) { return static_cast<WidgetLoader*>(Req_CacheItemData(item)); }
// The cast holds only while the source is the first member of WidgetLoader.
WidgetLoader* LoaderOfSource(LoadGroupSource* source) { return reinterpret_cast<WidgetLoader*>(source); }

// An exact, case-sensitive comparison of bytes; a null URL does not match.
bool StartsWithBase(Atom url) {
  return url != nullptr && Atom_Length(url) >= WGT_BASE_URL_LENGTH &&
         std::memcmp(Atom_Text(url), WGT_BASE_URL, WGT_BASE_URL_LENGTH) == 0;
}

// Most significant byte first whatever the processor's order: 300 is stored as 0, 0, 1, 44.
void PutBig32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

// The config step and the data step use the same buffer fields in turn, so they are reset for the
// next user.
void FreeBuffer(WidgetLoader* w) {
  Mem_Free(w->buffer);
  w->buffer = nullptr;
  w->bufferSize = 0;
  w->filled = 0;
}

// Runs at the end of the step, on its failure and when the record is destroyed. Clearing the
// pointers keeps a second run from closing the file twice. Here w->file is a content file; in the
// data step the same field holds a data file, so the state must pick the right release.
void ReleaseConfigStep(WidgetLoader* w) {
  Mem_Free(w->parser);
  w->parser = nullptr;
  FreeBuffer(w);
  if (w->file != nullptr) Wst_CloseContentFile(w->store, w->content, w->file);
  w->file = nullptr;
}

void ReleaseDataStep(WidgetLoader* w) {
  Pref_EndRead(w->prefs, &w->reader);
  FreeBuffer(w);
  if (w->file != nullptr) Wst_CloseWidgetDataFile(w->store, w->file);
  w->file = nullptr;
  // The lock goes last: letting it go writes the waiting files at once, possibly to this same data
  // file, which must be closed by then.
  Wgt_ReleaseDataLock(w->host, w);
}

int32_t BuildDataFile(WidgetLoader* w, uint8_t** out, int32_t* outLength);

// A view going away saves its data file; while another holds the data lock the file waits in the
// host and is written when the lock is let go, so that nothing the widget stored is lost.
void SaveOnRelease(WidgetLoader* w) {
  WidgetLoaderHost* host = w->host;
  // With the lock free or already held by this view, the file can be written directly.
  if (host->dataLock == nullptr || host->dataLock == w) {
    Wgt_SaveDataFile(w);
    return;
  }
  uint8_t* block = nullptr;
  int32_t length = 0;
  // The bytes are built now because the preferences and counters do not outlive the view; the
  // queue holds a finished copy.
  if (BuildDataFile(w, &block, &length) != 0) return;
  auto* save = static_cast<WgtPendingSave*>(Mem_Alloc(static_cast<int32_t>(sizeof(WgtPendingSave))));
  if (save == nullptr) {
    Mem_Free(block);
    return;
  }
  *save = WgtPendingSave{nullptr, w->reference, block, length};
  // Added at the tail, so files are written in the order their views closed, and of two for the
  // same widget the later one stays.
  WgtPendingSave** last = &host->pendingSaves;
  while (*last != nullptr) last = &(*last)->next;
  *last = save;
}

// A failure of the once-per-view steps ends them with their resources released; later polls get
// the same code.
int32_t FailSetup(WidgetLoader* w, int32_t code) {
  // The state alone says what is held, which is why the steps move it on as soon as they own
  // something. It is left unchanged here.
  if (w->state >= WGT_LS_READ_CONFIG && w->state <= WGT_LS_CLOSE_CONFIG) ReleaseConfigStep(w);
  if (w->state >= WGT_LS_READ_DATA && w->state <= WGT_LS_CLOSE_DATA) ReleaseDataStep(w);
  // In this state the lock may be taken while the file is not yet open, so only the lock is given
  // back. Nothing happens if another view holds it.
  if (w->state == WGT_LS_OPEN_DATA) Wgt_ReleaseDataLock(w->host, w);
  // Wgt_LoadStep answers with this code before it looks at the state, so a failed setup is never
  // resumed.
  w->lastError = code;
  return code;
}

bool HasSegment(const char* name, int32_t length, const char* segment, int32_t segmentLength) {
  // The test is <= so that an empty segment after a final '/' is looked at too. "a/../b" is taken
  // as "a", ".." and "b".
  for (int32_t start = 0; start <= length;) {
    int32_t end = start;
    while (end < length && name[end] != '/') ++end;
    if (end - start == segmentLength && std::memcmp(name + start, segment, static_cast<size_t>(segmentLength)) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

// One step of the reading of config.xml and the data file.
int32_t SetupStep(WidgetLoader* w) {
  WidgetLoaderHost* host = w->host;
  // Each case does one limited piece of work and answers -2, so the polling of any document drives
  // the setup without holding up the UI thread for the whole of it.
  switch (w->state) {
    case WGT_LS_CONTENT: {
      const int32_t rc = Wst_LoadWidgetContent(w->store, w->content);
      // The state stays, so the next poll asks for the package again.
      if (rc == -2) return -2;
      if (rc != 0) return FailSetup(w, rc);
      w->state = WGT_LS_OPEN_CONFIG;
      return -2;
    }
    case WGT_LS_OPEN_CONFIG: {
      const int32_t rc = Wst_OpenContentFile(w->store, w->content, &w->file, "config.xml", 10);
      if (rc != 0) {
        w->file = nullptr;
        return FailSetup(w, rc);
      }
      w->state = WGT_LS_READ_CONFIG;  // from here on the step's resources are released on failure
      w->buffer = static_cast<uint8_t*>(Mem_Alloc(host->readChunk));
      w->parser = static_cast<ViewConfigParser*>(Mem_Alloc(static_cast<int32_t>(sizeof(ViewConfigParser))));
      if (w->buffer == nullptr || w->parser == nullptr) return FailSetup(w, -6);
      w->bufferSize = host->readChunk;
      w->filled = 0;
      Wgt_InitConfigParser(w->parser);
      return -2;
    }
    case WGT_LS_READ_CONFIG: {
      // Keeps a full chunk of room behind the filled bytes. With a chunk of 4096 and 1000 bytes
      // filled, the 3096 left are too few and the buffer grows to 5096.
      if (w->bufferSize - w->filled < host->readChunk) {
        uint8_t* grown = static_cast<uint8_t*>(Mem_Realloc(w->buffer, w->filled + host->readChunk));
        if (grown == nullptr) return FailSetup(w, -6);
        w->buffer = grown;
        w->bufferSize = w->filled + host->readChunk;
      }
      int32_t count = 0;
      const int32_t rc =
          Wst_ReadContentFile(w->store, w->content, w->file, w->buffer + w->filled, host->readChunk, &count);
      if (rc == -2) {
        w->filled += count;
        return -2;
      }
      // A 0 is the end of the file, so the whole of config.xml is in the buffer before it is
      // parsed.
      if (rc != 0) return FailSetup(w, rc);
      w->state = WGT_LS_PARSE_CONFIG;
      return -2;
    }
    case WGT_LS_PARSE_CONFIG: {
      const int32_t rc = Wgt_ParseViewConfig(w->parser, w->buffer, w->filled, UTF8_CHARSET, &w->config);
      if (rc != 0) return FailSetup(w, rc);
      w->state = WGT_LS_CLOSE_CONFIG;
      return -2;
    }
    case WGT_LS_CLOSE_CONFIG:
      ReleaseConfigStep(w);
      w->state = WGT_LS_OPEN_DATA;
      return -2;
    case WGT_LS_OPEN_DATA: {
      // Another view is reading or writing its data file, or the host is; this one stays in the
      // state and asks again at the next poll.
      if (host->dataLock != nullptr && host->dataLock != w) return -2;
      // Held from before the opening until ReleaseDataStep, so no save can cut the file while it
      // is being read.
      host->dataLock = w;
      int32_t rc = Wst_OpenWidgetDataFile(w->store, w->reference, 1, &w->file);
      if (rc != 0) {
        w->file = nullptr;
        return FailSetup(w, rc);
      }
      // Moved on as soon as the file is open, so that a failure below closes it and frees the lock
      // through ReleaseDataStep.
      w->state = WGT_LS_READ_DATA;
      rc = Wst_GetWidgetDataFileSize(w->store, w->file, &w->dataSize);
      if (rc != 0) return FailSetup(w, rc);
      w->dataRead = 0;
      w->buffer = static_cast<uint8_t*>(Mem_Alloc(host->readChunk));
      if (w->buffer == nullptr) return FailSetup(w, -6);
      w->bufferSize = host->readChunk;
      Pref_BeginRead(w->prefs, &w->reader);
      return -2;
    }
    case WGT_LS_READ_DATA: {
      const int32_t left = w->dataSize - w->dataRead;
      // An empty data file skips the reading and goes straight on, leaving no preferences.
      if (left > 0) {
        const int32_t want = left < host->readChunk ? left : host->readChunk;
        int32_t done = 0;
        int32_t rc = Wst_ReadWidgetDataFile(w->store, w->file, w->buffer, want, &done);
        if (rc == 0 && done <= 0) rc = -1;  // a file that ends before its size would never finish
        if (rc != 0) return FailSetup(w, rc);
        w->dataRead += done;
        rc = Pref_Read(w->prefs, &w->reader, w->buffer, done);
        if (rc != 0) return FailSetup(w, rc);
        // The last chunk falls through to the usage record in the same step. With 10000 bytes and
        // a chunk of 4096 the reads are 4096, 4096 and 1808.
        if (w->dataRead < w->dataSize) return -2;
      }
      // The record was gathered by the preference reader on the way. The view may already be
      // closed, and then there are no counters to load it into.
      if (w->reader.recordLength > 0 && w->reader.record != nullptr && w->load != nullptr) {
        // A damaged record leaves fresh counters; only a lack of memory ends the opening.
        const int32_t rc = Usage_LoadStored(w->load->usage, w->reader.record, static_cast<int32_t>(w->reader.recordLength));
        if (rc == -6) return FailSetup(w, rc);
      }
      w->state = WGT_LS_CLOSE_DATA;
      return -2;
    }
    case WGT_LS_CLOSE_DATA:
      ReleaseDataStep(w);
      // The entries just read are the file's own, so they do not count as a change.
      w->prefs->changed = 0;
      w->state = WGT_LS_SERVE;
      return -2;
    default:
      return 0;
  }
}

void EndDocument(WidgetLoader* w, LoadEntry* entry, WidgetDocHandle* h) {
  // An open file and its place in documentsReading go together; testing the file keeps the count
  // from being lowered twice.
  if (h->file != nullptr) {
    Wst_CloseContentFile(w->store, w->content, h->file);
    h->file = nullptr;
    w->documentsReading--;
  }
  Req_CommitBody(entry);
}

int32_t ServeDocument(WidgetLoader* w, LoadEntry* entry, WidgetDocHandle* h) {
  // The first poll opens the file and the later ones carry on reading from it.
  if (h->file == nullptr) {
    // A negative limit means none. At the limit the document waits with -2 until another one ends.
    if (w->host->openLimit >= 0 && w->documentsReading >= w->host->openLimit) return -2;
    char name[1024];
    // The text is used only between the lock and the unlock; the name is decoded into a local
    // array, so it can be used afterwards.
    const char* url = static_cast<const char*>(Mem_Lock(entry->url)) + ATOM_TEXT_OFFSET;
    const int32_t length = Wgt_WidgetPathName(url, Atom_Length(entry->url), name, sizeof name);
    Mem_Unlock(entry->url);
    if (length < 0) {
      Req_SetEntryError(entry, length);
      return length;
    }
    Req_AddExpectedLength(entry, WGT_DOCUMENT_CHUNK);
    const int32_t opened = Wst_OpenContentFile(w->store, w->content, &h->file, name, length);
    if (opened != 0) {
      // A damaged member or the inflation budget ends the load with its own code, which the player
      // tells the user; anything else is the plain failure.
      const int32_t code = opened == -47 || opened == -58 ? opened : -1;
      // With no file on the handle, SchemeFinish leaves documentsReading alone, which has not been
      // raised for this document.
      h->file = nullptr;
      Req_CommitBody(entry);
      Req_SetEntryError(entry, code);
      return code;
    }
    w->documentsReading++;
  }
  int32_t room = 0;
  uint8_t* at = Req_GetWriteBuffer(entry, WGT_DOCUMENT_CHUNK, &room);
  // The file stays open here and is closed by SchemeFinish when the entry ends.
  if (at == nullptr) return -6;
  int32_t count = 0;
  const int32_t rc = Wst_ReadContentFile(w->store, w->content, h->file, at, room, &count);
  Req_AddReceivedBytes(entry, rc == -2 && count > 0 ? count : 0);
  // One read for each poll. A document whose last bytes just came is completed only by the next
  // poll, which reads 0.
  if (rc == -2) return -2;
  // The body is committed for an error too; only a clean end marks the entry complete below.
  EndDocument(w, entry, h);
  if (rc == 0) {
    entry->flags |= ENTRY_COMPLETE;
    return 0;
  }
  Req_SetEntryError(entry, -1);
  return -1;
}

// ---- The widget scheme ---------------------------------------------------------------------------

void* SchemeOpen(const LoadSourceOps* table, LoadEntry*, uint32_t, void*) {
  // Zeroed so that an entry no group admitted has no source, which SchemePoll turns into a
  // failure.
  auto* h = static_cast<WidgetDocHandle*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(WidgetDocHandle))));
  if (h != nullptr) h->table = table;
  return h;
}

void SchemeFinish(void* instance, LoadEntry* entry) {
  auto* h = static_cast<WidgetDocHandle*>(instance);
  // Does nothing once EndDocument or an earlier call has closed the file. Unlike EndDocument it
  // does not commit the body.
  if (h == nullptr || h->file == nullptr || h->source == nullptr) return;
  WidgetLoader* w = LoaderOfSource(h->source);
  Wst_CloseContentFile(w->store, w->content, h->file);
  h->file = nullptr;
  w->documentsReading--;
  (void)entry;
}

void SchemeClose(void* instance, LoadEntry* entry) {
  auto* h = static_cast<WidgetDocHandle*>(instance);
  if (h == nullptr) return;
  // The file must be closed while the record still holds the content it was opened from.
  SchemeFinish(h, entry);
  LoadCacheItem* item = h->item;
  Mem_Free(h);
  // Last, because this may be the final reference and then runs LoaderDestroy. The item was copied
  // out first since the handle is already freed.
  Req_ReleaseCacheItem(item);
}

int32_t SchemePoll(void* instance, LoadEntry* entry, int32_t* value) {
  *value = 0;
  auto* h = static_cast<WidgetDocHandle*>(instance);
  if (h == nullptr || h->source == nullptr) {
    Req_SetEntryError(entry, -1);
    return 3;
  }
  // Turns the loader's answers into the scheme's: 0 is 1 for a complete entry and 0 otherwise, -2
  // is 0 (poll again), -3 for a paused loader is 4 with a delay value, and the rest is 3 with the
  // error set, save for the restart below.
  const int32_t answer = Wgt_LoadStep(LoaderOfSource(h->source), entry);
  if (answer == 0) return (entry->flags & ENTRY_COMPLETE) ? 1 : 0;
  if (answer == -2) return 0;
  if (answer == -3) {
    *value = LOAD_NO_DELAY;
    return 4;
  }
  // A -5 on an entry marked for restart is reported as 2 and no error is set on the entry.
  if (answer == -5 && (entry->flags2 & ENTRY2_RESTART)) return 2;
  Req_SetEntryError(entry, answer < 0 ? answer : -1);
  return 3;
}

int32_t SourcePoll(LoadGroupSource* source, LoadEntry* entry) { return Wgt_LoadStep(LoaderOfSource(source), entry); }

const LoadGroupSourceOps kLoaderSourceOps = {.ownerSlots = {}, .pollEntry = SourcePoll};

// The group's free callback: the record's steps, the data file of a view still linked, the lists.
void LoaderDestroy(LoadCacheItem* item) {
  WidgetLoader* w = LoaderOfItem(item);
  // FailSetup leaves the state as it was, so these releases can run a second time; the cleared
  // file pointer prevents a second close.
  if (w->state >= WGT_LS_READ_CONFIG && w->state <= WGT_LS_CLOSE_CONFIG) ReleaseConfigStep(w);
  if (w->state >= WGT_LS_READ_DATA && w->state <= WGT_LS_CLOSE_DATA) ReleaseDataStep(w);
  if (w->state == WGT_LS_OPEN_DATA) Wgt_ReleaseDataLock(w->host, w);
  // Saves only after a complete setup. Earlier the preferences may be partly read, and writing
  // them would replace the stored file with less than it held. It has to come before Pref_Free.
  if (w->state == WGT_LS_SERVE && w->lastError == 0 && w->load != nullptr) SaveOnRelease(w);
  // Makes Wgt_LoaderOf answer null for a view that outlives its record.
  if (w->load != nullptr) w->load->group = nullptr;
  Pref_Free(w->prefs);
  Wgt_FreeViewConfig(&w->config);
  // Wgt_NewLoad also releases the record when the group could not be set up, so there may be no
  // group to free.
  if (w->group.primaryHead != 0) Req_FreeLoadGroup(&w->group);
  if (w->content != nullptr) Wst_CloseWidgetContent(w->store, w->content);
}

}  // namespace

int32_t Wgt_WidgetPathName(const char* url, int32_t length, char* name, int32_t capacity) {
  UrlParts parts;
  Url_Parse(url, length, &parts);
  const char* path = parts.path.start;
  int32_t n = parts.path.length;
  // One leading '/' is dropped, so "/index.html" becomes "index.html", the form
  // Wst_OpenContentFile accepts.
  if (n > 0 && path[0] == '/') {
    ++path;
    --n;
  }
  // A path of fewer than two characters names no file.
  if (n < 2) return -8;
  // The first call has no output and only measures. The decoded name must be shorter than the
  // capacity: at most 1023 bytes for the 1024 of ServeDocument.
  if (Url_Unescape(nullptr, path, n) >= capacity) return -8;
  const int32_t decoded = Url_Unescape(name, path, n);
  if (decoded < 1) return -8;
  // Whatever the escapes spelt, the name must stay inside the widget.
  if (std::memchr(name, 0, static_cast<size_t>(decoded)) != nullptr || std::memchr(name, '\\', static_cast<size_t>(decoded)) != nullptr)
    return -8;
  // Tested on the decoded name, since "%2e%2e/x" shows its ".." only after unescaping.
  if (HasSegment(name, decoded, "..", 2) || !Wst_IsSafeContentName(name, decoded)) return -8;
  return decoded;
}

int32_t Wgt_InitLoaderHost(WidgetLoaderHost* host, LoadManager* manager, WidgetStore* store) {
  std::memset(host, 0, sizeof *host);
  if (Tree_Init(&host->nodeStore) != 1) return 0;
  Req_InitSchemeOps(&host->schemeOps, reinterpret_cast<intptr_t>(manager != nullptr ? manager->mime : nullptr),
                    reinterpret_cast<intptr_t>(manager != nullptr ? manager->schemes : nullptr));
  // These replace entries that Req_InitSchemeOps has set up, so they must follow it.
  host->schemeOps.open = SchemeOpen;
  host->schemeOps.close = SchemeClose;
  host->schemeOps.poll = SchemePoll;
  host->schemeOps.finish = SchemeFinish;
  // The handler is given the addresses of the host's own members, so the host must stay where it
  // is until Wgt_FreeLoaderHost.
  Req_InitGroupHandler(&host->handler, manager, &host->nodeStore, &host->schemeOps);
  host->handler.kind = WGT_LOADER_KIND;
  host->handler.open = Wgt_AdmitEntry;
  host->handler.destroy = LoaderDestroy;
  host->store = store;
  host->readChunk = WGT_READ_CHUNK;
  // Negative for no limit on the documents being read at one time.
  host->openLimit = -1;
  // A widget: load that no view's group admitted finds the scheme without a source and fails.
  if (manager != nullptr && Req_RegisterScheme(manager, SCHEME_WIDGET, &host->schemeOps) != 1) {
    // Undoes the node store, so a failed call leaves nothing to free.
    Arena_Destroy(&host->nodeStore);
    return 0;
  }
  return 1;
}

void Wgt_FreeLoaderHost(WidgetLoaderHost* host) {
  // The scheme is taken out only if it is still this host's; another handler registered since is
  // left alone.
  LoadManager* manager = host->handler.manager;
  if (manager != nullptr && Req_FindSchemeHandler(manager, nullptr, SCHEME_WIDGET) == &host->schemeOps)
    Req_UnregisterScheme(manager, SCHEME_WIDGET);
  // Files still waiting for the lock are written now: their holder goes with the runtime.
  host->dataLock = host;
  // Wgt_ReleaseDataLock ignores anyone but the holder, which is why the host made itself the
  // holder first.
  Wgt_ReleaseDataLock(host, host);
  Arena_Destroy(&host->nodeStore);
}

// Null when the view or its record is gone; the preference calls turn that into their failure
// answer.
WidgetLoader* Wgt_LoaderOf(WidgetLoad* load) {
  return load != nullptr && load->group != nullptr ? LoaderOfItem(load->group) : nullptr;
}

WidgetLoad* Wgt_NewLoad(WidgetLoaderHost* host, uint32_t reference, intptr_t callerWord, Atom base, int32_t* code) {
  int32_t ignored;
  if (code == nullptr) code = &ignored;
  *code = -6;
  auto* load = static_cast<WidgetLoad*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(WidgetLoad))));
  if (load == nullptr) return nullptr;
  load->host = host;
  load->callerWord = callerWord;
  load->displayMode = 1;
  // Once the item exists, a failure is undone by releasing it, which runs LoaderDestroy; only the
  // load and its counters are freed by hand.
  LoadCacheItem* item = Req_NewCacheItem(&host->handler, static_cast<int32_t>(sizeof(WidgetLoader)));
  if (item == nullptr) {
    Mem_Free(load);
    return nullptr;
  }
  WidgetLoader* w = LoaderOfItem(item);
  w->source.ops = &kLoaderSourceOps;
  w->host = host;
  w->store = host->store;
  w->reference = reference;
  w->state = WGT_LS_CONTENT;
  // Comes before the first step that can fail, because LoaderDestroy frees the configuration
  // whatever was reached.
  Wgt_ClearViewConfig(&w->config);
  load->group = item;
  int32_t rc = Req_InitLoadGroup(&w->group, &w->source, &host->handler) == 1 ? 0 : -6;
  if (rc == 0) {
    w->prefs = Pref_New(WGT_PREF_LIMIT);
    load->usage = static_cast<UsageCounters*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(UsageCounters))));
    if (w->prefs == nullptr || load->usage == nullptr) rc = -6;
  }
  if (rc == 0) {
    rc = Wst_OpenWidgetContent(host->store, reference, &w->content);
    // Keeps LoaderDestroy from closing content that did not open.
    if (rc != 0) w->content = nullptr;
  }
  if (rc == 0) {
    load->base = Atom_Retain(base);
    load->content = w->content;
    // Set only when everything before has succeeded, so a record given up earlier has no view to
    // save or to detach.
    w->load = load;
    Time_Now(&load->openTime);
    // The host's callback may refuse the view with a nonzero code, which becomes this function's.
    if (host->viewOpened != nullptr) rc = host->viewOpened(host, load);
    if (rc == 0) {
      *code = 0;
      return load;
    }
    // Unlinked before the release below, so LoaderDestroy does not touch a load that is about to
    // be freed.
    w->load = nullptr;
    Atom_Release(load->base);
  }
  *code = rc;
  w->lastError = rc;  // nothing to save
  Req_ReleaseCacheItem(item);
  Mem_Free(load->usage);
  Mem_Free(load);
  return nullptr;
}

void Wgt_FreeLoad(WidgetLoad* load) {
  if (load == nullptr) return;
  // The last span is added before anything is saved, so it is part of the usage record written.
  if (!load->timeCounted) Wgt_AccountOpenTime(load);
  WidgetLoaderHost* host = load->host;
  if (host->viewClosed != nullptr) host->viewClosed(host, load);
  if (load->group != nullptr) {
    LoadCacheItem* item = load->group;
    WidgetLoader* w = LoaderOfItem(item);
    // Each admitted entry holds a reference of its own, so the record can outlive the view while
    // documents are loading.
    if (item->references > 1) {
      // Loads still hold the record: save while the view's counters are here, then let go.
      if (w->state == WGT_LS_SERVE && w->lastError == 0) SaveOnRelease(w);
      // Stops LoaderDestroy from saving a second time and makes Wgt_LoadStep answer -5 to the
      // loads that remain.
      w->load = nullptr;
      load->group = nullptr;
    }
    // If this was the last reference, LoaderDestroy saves the data file now and still reads the
    // counters, so they are freed only after it.
    Req_ReleaseCacheItem(item);
  }
  Atom_Release(load->base);
  Mem_Free(load->usage);
  Mem_Free(load);
}

int32_t Wgt_AdmitEntry(LoadCacheItem* item, LoadRequest* request, LoadEntry** outEntry) {
  *outEntry = nullptr;
  WidgetLoader* w = LoaderOfItem(item);
  if (request != nullptr) {
    // The widget's views may load only what lies under the base URL; the flag tells the caller
    // that the refusal was for this reason.
    if (!StartsWithBase(request->url)) {
      request->flags |= WGT_REQF_OUTSIDE;
      return -5;
    }
    // A request with a source handle must also come from a page of the widget; one without a
    // referrer passes.
    if (request->sourceHandle != nullptr && request->referrer != nullptr && !StartsWithBase(request->referrer))
      return -5;
  }
  LoadEntry* entry = nullptr;
  if (Req_GroupAddEntry(&w->group, request, &entry) != 0 || entry == nullptr) return -1;
  // Keeps the record alive as long as the entry; SchemeClose drops this reference.
  static_cast<WidgetDocHandle*>(entry->instance)->item = Req_RetainCacheItem(item);
  *outEntry = entry;
  return 0;
}

int32_t Wgt_LoadStep(WidgetLoader* w, LoadEntry* entry) {
  // The order matters: a pause comes even before an error, and an error before the state, which
  // FailSetup leaves in the middle of the setup.
  if (w->flags & WGT_LOADER_PAUSED) return -3;
  if (w->lastError != 0) return w->lastError;
  // The setup belongs to the view, not to one entry: whichever document is polled moves it on, and
  // none is served until it is done.
  if (w->state != WGT_LS_SERVE) return SetupStep(w);
  if (w->load == nullptr) return -5;  // the view is gone
  auto* h = static_cast<WidgetDocHandle*>(entry->instance);
  if (h == nullptr) return -1;
  return ServeDocument(w, entry, h);
}

int32_t Wgt_GetPreference(WidgetLoad* load, const uint8_t* key, int32_t keyLength, const uint8_t** value,
                          int32_t* valueLength) {
  WidgetLoader* w = Wgt_LoaderOf(load);
  if (w == nullptr) return 0;
  return Pref_Get(w->prefs, key, keyLength, value, valueLength) == 0 ? 1 : 0;
}

int32_t Wgt_SetPreference(WidgetLoad* load, const uint8_t* key, int32_t keyLength, const uint8_t* value,
                          int32_t valueLength) {
  WidgetLoader* w = Wgt_LoaderOf(load);
  if (w == nullptr) return 0;
  // Changes only the preferences in memory; the data file is written by Wgt_SavePreferences or
  // when the view goes away.
  return Pref_Set(w->prefs, key, keyLength, value, valueLength) == 0 ? 1 : 0;
}

int32_t Wgt_RemovePreference(WidgetLoad* load, const uint8_t* key, int32_t keyLength) {
  WidgetLoader* w = Wgt_LoaderOf(load);
  if (w == nullptr) return 0;
  return Pref_Remove(w->prefs, key, keyLength) == 0 ? 1 : 0;
}

int32_t Wgt_SavePreferences(WidgetLoad* load) {
  WidgetLoader* w = Wgt_LoaderOf(load);
  if (w == nullptr) return -5;
  // Answers -2 while another holder has the data lock. The file is not queued then, so the caller
  // has to try again.
  return Wgt_SaveDataFile(w);
}

namespace {

// The view's whole data file: its preference entries, the end mark, the usage record's length and
// the enciphered record. 0 with the block (the caller's) and its length, -5 without counters, -6,
// or -1.
int32_t BuildDataFile(WidgetLoader* w, uint8_t** out, int32_t* outLength) {
  if (w->load == nullptr || w->load->usage == nullptr) return -5;
  int32_t usageLength = 0;
  // A first call without a buffer only asks for the record's length.
  Usage_EncipherRecord(w->load->usage, nullptr, 0, &usageLength);
  const int32_t prefLength = w->prefs->used;
  // The 5 are one byte for the end mark and four for the length. With 20 bytes of preferences and
  // a record of 64 the file has 89: the mark at 20, the length at 21 to 24, the record from 25.
  const int32_t total = prefLength + usageLength + 5;
  uint8_t* block = static_cast<uint8_t*>(Mem_Alloc(total));
  if (block == nullptr) return -6;
  PrefWriter writer;
  Pref_BeginWrite(w->prefs, &writer);
  int32_t written = 0;
  // Without preferences there is nothing to write and the file begins with the end mark.
  int32_t rc = prefLength > 0 ? Pref_Write(w->prefs, &writer, block, prefLength, &written) : 0;
  if (rc == 0) {
    block[prefLength] = PREF_END_MARK;
    PutBig32(block + prefLength + 1, static_cast<uint32_t>(usageLength));
    rc = Usage_EncipherRecord(w->load->usage, block + prefLength + 5, usageLength, &written);
  } else {
    rc = -1;
  }
  if (rc != 0) {
    Mem_Free(block);
    return rc;
  }
  *out = block;
  *outLength = total;
  return 0;
}

// Writes a whole data file (the caller holds the lock or finds it free): 0 or the write's code.
int32_t WriteDataFile(WidgetStore* store, uint32_t reference, const uint8_t* block, int32_t length) {
  WidgetHandle* data = nullptr;
  // Mode 2 empties the file at once, so the block must be complete before this call.
  int32_t rc = Wst_OpenWidgetDataFile(store, reference, 2, &data);
  if (rc == 0) {
    int32_t done = 0;
    rc = Wst_WriteWidgetDataFile(store, data, block, length, &done);
    if (rc == 0 && done != length) rc = -1;
    // Closed after a failed write as well, so the handle never outlives this call.
    Wst_CloseWidgetDataFile(store, data);
  }
  return rc;
}

}  // namespace

int32_t Wgt_SaveDataFile(WidgetLoader* w) {
  WidgetLoaderHost* host = w->host;
  // Unlike SaveOnRelease this does not queue the file: the view is still there and can save later.
  if (host->dataLock != nullptr && host->dataLock != w) return -2;
  uint8_t* block = nullptr;
  int32_t total = 0;
  // Built before the file is opened, so running out of memory here leaves the stored file as it
  // was.
  int32_t rc = BuildDataFile(w, &block, &total);
  if (rc != 0) return rc;
  // Remembers whether the view already held the lock; a lock taken only for this write is given
  // back below, one held before stays with its step.
  const void* before = host->dataLock;
  host->dataLock = w;
  rc = WriteDataFile(w->store, w->reference, block, total);
  Mem_Free(block);
  if (before == nullptr) Wgt_ReleaseDataLock(host, w);
  return rc;
}

void Wgt_ReleaseDataLock(WidgetLoaderHost* host, const void* holder) {
  // A caller that does not hold the lock changes nothing, so the release paths may call this
  // without checking.
  if (host->dataLock != holder || holder == nullptr) return;
  host->dataLock = nullptr;
  // Each waiting file is written under the lock, taken by the host itself meanwhile.
  while (host->pendingSaves != nullptr && host->dataLock == nullptr) {
    WgtPendingSave* save = host->pendingSaves;
    // Unlinked before it is written, so the queue no longer holds an entry that is being worked
    // on.
    host->pendingSaves = save->next;
    host->dataLock = host;
    WriteDataFile(host->store, save->reference, save->block, save->length);
    host->dataLock = nullptr;
    Mem_Free(save->block);
    Mem_Free(save);
  }
}

int32_t Wgt_AccountOpenTime(WidgetLoad* load) {
  TimeStamp now;
  Time_Now(&now);
  if (load->usage != nullptr) Usage_AccountSpan(load->usage, load->openTime, now, load->displayMode);
  // The next span starts here, so repeated calls count no time twice: for a view opened at 0,
  // calls at 10 and 25 add 10 and then 15.
  load->openTime = now;
  return 0;
}
