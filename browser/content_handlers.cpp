// Where a frame's loaded content goes: the registry of handlers bound to MIME codes (document
// kinds, the multipart handler, the default handler), the dispatch of a frame's pending load with
// the "Content is expired." page, and the content the host handles itself as jobs it is told about.
#include <cstring>

#include "browser/browser.h"
#include "browser/loading.h"
#include "browser/request_queue.h"
#include "foundation/port/date_time.h"
#include "foundation/text/str_handle.h"
#include "urlmime/proto_text.h"
#include "urlmime/url.h"

namespace {

// No constructor runs, so T must be valid when all its bytes are zero. The block is released with
// Mem_Free.
template <typename T>
T* NewZeroed() {
  return static_cast<T*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(T))));
}

// Lookup and insertion both choose the list here, so they agree as long as a code's text flag
// stays the same. If the flag changed after a binding was made, Mime_FindBinding would search the
// other list and miss it.
ContentBinding** BindingListFor(ContentHandlerRegistry* registry, int32_t code) {
  const bool text = registry->mime != nullptr && code >= 0 && Mime_GetFlags(registry->mime, code, MIME_CLASS_TEXT) != 0;
  return text ? &registry->textBindings : &registry->otherBindings;
}

// The records that the bindings point to are not freed here: several codes can share one record,
// and the registry's record list owns them.
void FreeBindings(ContentBinding* binding) {
  while (binding != nullptr) {
    ContentBinding* next = binding->next;
    Mem_Free(binding);
    binding = next;
  }
}

// Releases only what the record owns, which is the DocKindBinding block of an object record or
// whatever a callback's release function looks after. The record itself is freed by the caller.
void Mime_ReleaseHandlerRecord(ContentHandlerRecord* record) {
  if (record->kind == CONTENT_HANDLER_OBJECT && record->object != nullptr) Mem_Free(record->object);
  if (record->kind == CONTENT_HANDLER_CALLBACK && record->release != nullptr) record->release(record, 0);
}

// Records go to the end of the list, so Mime_FindHandler returns the earliest match. On null the
// registry is unchanged.
ContentHandlerRecord* AppendRecord(ContentHandlerRegistry* registry, int32_t kind) {
  auto* record = NewZeroed<ContentHandlerRecord>();
  if (record == nullptr) return nullptr;
  record->registry = registry;
  record->kind = kind;
  ContentHandlerRecord** tail = &registry->records;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = record;
  return record;
}

// Closes a load that no frame takes over.
void DropLoad(LoadHandle* load) {
  if (load == nullptr) return;
  Req_CloseHandleSource(load);
  Req_FreeHandle(load);
}

// A load may be handled through a frame only while it is that frame's pending load. A dispatch
// without a frame fails this test, and the load is then the handler's to free.
bool IsPendingLoadOf(FrameRecord* frame, LoadHandle* load) {
  return frame != nullptr && load != nullptr && frame->pendingLoad == load;
}

// A result of -5 means that the load was not taken, and Mime_DispatchContent then passes it to
// Mime_RejectContent, which may free it. A branch that has already dropped the load must therefore
// return another code, as the -8 below does.
int32_t RunHandlerRecord(ContentHandlerRegistry* registry, ContentHandlerRecord* record, LoadHandle* load,
                         FrameRecord* frame) {
  switch (record->kind) {
    case CONTENT_HANDLER_OBJECT:
      // A document kind whose handler is not set up (its parser not built) cannot open a document:
      // the content counts as unhandled rather than reaching a parse with nothing behind it.
      if (record->object == nullptr || record->object->handler == nullptr || record->object->handler->start == nullptr)
        return -5;
      if (IsPendingLoadOf(frame, load)) return Frm_CommitPendingLoad(frame, record->object);
      DropLoad(load);
      return -8;
    case CONTENT_HANDLER_DEFAULT: {
      BrowserInstance* browser = registry->browser;
      // Both failures of the take, no matching registration (-5) and no memory (-6), become -5
      // here, so the content is rejected as unhandled.
      if (browser == nullptr || Brw_HostContentTake(&browser->hostContent, load) != 0) return -5;
      // Running the jobs now lets a load whose data has already arrived start its job without
      // waiting for the next engine step.
      Brw_HostContentRun(&browser->hostContent);
      if (!IsPendingLoadOf(frame, load)) {
        // Only the handle goes; the source is not closed as DropLoad would do, because the job
        // continues the load from its own saved state.
        Req_FreeHandle(load);
        return 0;
      }
      // The job keeps the load going: the frame lets go of it without closing its source.
      Frm_StopLoadHook(frame, 6);
      if (frame->flags & FRAME_ELEMENT_OWNED) {
        if (Frm_ShowBlank(frame, nullptr, 0x200000) != 0) return -6;
        frame->savedFlags |= FRAME_KEEP_SUBTREE;
      }
      return 0;
    }
    case CONTENT_HANDLER_CALLBACK:
      return record->dispatch(record, load, frame);
    default:
      return -5;
  }
}

// ---- Host content ------------------------------------------------------------------------------

// The first registration of the load's MIME code, else the first whose extension list matches the
// URL's last extension.
HostContentRegistration* Brw_HostContentFind(HostContentList* list, LoadHandle* load) {
  const int32_t code = Req_GetContentType(load);
  // All registrations are tried by MIME code before any extension is looked at, so a later one
  // with the right code wins over an earlier one with a matching extension. A code of -2 takes no
  // part in this pass, even if the load's code is -2 too.
  for (HostContentRegistration* r = list->registrations; r != nullptr; r = r->next)
    if (r->record.mimeCode != -2 && r->record.mimeCode == code) return r;
  Atom url = load->entry != nullptr ? load->entry->url : nullptr;
  if (url == nullptr) return nullptr;
  for (HostContentRegistration* r = list->registrations; r != nullptr; r = r->next) {
    if (r->record.extensions == nullptr) continue;
    const char* text = Atom_Text(url);
    const int32_t length = Atom_Length(url);
    // The search runs from the end, so "a.tar.gz" is judged by "gz".
    int32_t dot = length - 1;
    while (dot >= 0 && text[dot] != '.') dot--;
    if (dot < 0) continue;
    // An empty list takes every URL that has an extension.
    bool empty = true;
    // A list made up only of blanks and commas counts as empty too. A null list is different: it
    // was skipped above and matches nothing by extension.
    for (const char* p = r->record.extensions; *p != 0; p++)
      if (*p != ' ' && *p != ',') empty = false;
    if (empty || Mime_ExtensionInList(text, length, r->record.extensions)) return r;
  }
  return nullptr;
}

// One step of a job: the delay until it wants the next.
int32_t Brw_HostContentStepJob(HostContentList* list, HostContentJob* job, HostContentRegistration* registration) {
  LoadEntry* entry = job->load != nullptr ? job->load->entry : nullptr;
  switch (job->state) {
    case HOST_JOB_NEW:
      // A new job waits until the load has data or has ended, so the start callback is not called
      // for a load with nothing to show. LOAD_NO_DELAY means that the job itself asks for no
      // further step.
      if (entry == nullptr || !(entry->flags & (ENTRY_DATA_CHANGED | ENTRY_COMPLETE))) return LOAD_NO_DELAY;
      // The state changes before the callback runs, so the callback sees a started job and is not
      // called a second time for it.
      job->state = HOST_JOB_STARTED;
      if (registration->record.start != nullptr && registration->record.start(registration, list, job) != 0) {
        // The job is ended at its next step rather than inside this one.
        job->state = HOST_JOB_TO_END;
        return LOAD_NO_DELAY;
      }
      // A load that is already complete can start, report its progress and finish within one step.
      [[fallthrough]];
    case HOST_JOB_STARTED: {
      const int32_t received = entry->response != nullptr ? entry->response->received : 0;
      if (received > job->reported) {
        // If the notice cannot be posted, the reported count keeps its old value and the delay of
        // 0 brings the job back at once, so this progress is not lost.
        if ((list->options & HOST_CONTENT_PROGRESS) && !Brw_PostHostContentProgress(list->browser, job)) return 0;
        job->reported = received;
      }
      if (!(entry->flags & ENTRY_COMPLETE)) return LOAD_NO_DELAY;
      // A finish callback that fails (its notice could not be posted) is tried again at the next
      // step: the job stays started until the host has been told, or the host would never hear of it.
      if (registration->record.finish != nullptr && registration->record.finish(registration, list, job) != 0) return 0;
      // A finished job stays in the list with its load, which Brw_HostContentJobLoad still
      // returns, until Brw_HostContentEndJob is called.
      job->state = HOST_JOB_FINISHED;
      VisitInfo visit{};
      visit.url = entry->url;
      visit.requestFlags = static_cast<int32_t>(job->load->requestFlags);
      visit.captionCharset = -1;
      TimeStamp now{};
      Time_Now(&now);
      // Days and milliseconds are joined into one count of milliseconds: day 2 with 5 ms gives
      // 172800005. The cast comes before the product because 32 bits would overflow from day 25
      // on.
      visit.visitTime = static_cast<int64_t>(now.day) * 86400000 + now.milliseconds;
      visit.entry = entry;
      if (list->browser != nullptr) Visit_Record(&list->browser->firstClass.visited, &visit);
      return LOAD_NO_DELAY;
    }
    case HOST_JOB_TO_END:
      Brw_HostContentEndJob(list, job);
      return LOAD_NO_DELAY;
    default:
      return LOAD_NO_DELAY;
  }
}

// The entry is reached through the load, so it is aborted before the load state is freed. Clearing
// the pointer makes a second call do nothing.
void AbortSavedLoad(HostContentJob* job) {
  if (job->load == nullptr) return;
  if (job->load->entry != nullptr) Req_AbortEntry(job->load->entry);
  Req_FreeLoadState(job->load);
  job->load = nullptr;
}

}  // namespace

// ---- The registry ------------------------------------------------------------------------------

int32_t Mime_HandlerRegInit(ContentHandlerRegistry* registry, Tree* arena, MimeRegistry* mime, BrowserInstance* browser) {
  *registry = ContentHandlerRegistry{mime, arena, browser, nullptr, nullptr, nullptr, nullptr};
  // The default binding is kept outside both lists under code -1, so finding the fallback needs no
  // search.
  registry->defaultBinding = NewZeroed<ContentBinding>();
  if (registry->defaultBinding == nullptr) return 0;
  registry->defaultBinding->code = -1;
  registry->defaultBinding->record = Mime_AddDefaultHandler(registry);
  if (registry->defaultBinding->record == nullptr) {
    // The registry's fields are all set by now, so the normal free function can undo a
    // half-finished set-up.
    Mime_HandlerRegFree(registry);
    return 0;
  }
  return 1;
}

// Bindings go first because they only point to records. The lists and the default binding are set
// to null as they go, so a second call finds nothing to free.
void Mime_HandlerRegFree(ContentHandlerRegistry* registry) {
  FreeBindings(registry->textBindings);
  FreeBindings(registry->otherBindings);
  registry->textBindings = registry->otherBindings = nullptr;
  for (ContentHandlerRecord* record = registry->records; record != nullptr;) {
    ContentHandlerRecord* next = record->next;
    Mime_ReleaseHandlerRecord(record);
    Mem_Free(record);
    record = next;
  }
  registry->records = nullptr;
  if (registry->defaultBinding != nullptr) Mem_Free(registry->defaultBinding);
  registry->defaultBinding = nullptr;
}

// The block belongs to the record once it is attached and is freed with it; until then a failure
// frees it here. Handler and hooks are kept as plain pointers, so they must outlive the registry.
ContentHandlerRecord* Mime_AddObjectHandler(ContentHandlerRegistry* registry, DocKindHandler* handler,
                                            const DocKindHooks* hooks) {
  auto* block = NewZeroed<DocKindBinding>();
  if (block == nullptr) return nullptr;
  *block = DocKindBinding{handler, hooks};
  ContentHandlerRecord* record = AppendRecord(registry, CONTENT_HANDLER_OBJECT);
  if (record == nullptr) {
    Mem_Free(block);
    return nullptr;
  }
  record->object = block;
  return record;
}

ContentHandlerRecord* Mime_AddDefaultHandler(ContentHandlerRegistry* registry) {
  return AppendRecord(registry, CONTENT_HANDLER_DEFAULT);
}

// The release function may be null. Otherwise it is called once, with the record, when the
// registry is freed, and that is the time to let go of the context.
ContentHandlerRecord* Mime_AddCallbackHandler(ContentHandlerRegistry* registry, ContentDispatchFn dispatch,
                                              ContentReleaseFn release, intptr_t context) {
  ContentHandlerRecord* record = AppendRecord(registry, CONTENT_HANDLER_CALLBACK);
  if (record == nullptr) return nullptr;
  record->dispatch = dispatch;
  record->release = release;
  record->context = context;
  return record;
}

// Handlers are compared by pointer, not by content. A default record matches on its kind alone, so
// the other fields of the description are not looked at.
ContentHandlerRecord* Mime_FindHandler(ContentHandlerRegistry* registry, const ContentHandlerDescription* d) {
  for (ContentHandlerRecord* r = registry->records; r != nullptr; r = r->next) {
    if (r->kind != d->kind) continue;
    if (r->kind == CONTENT_HANDLER_DEFAULT) return r;
    if (r->kind == CONTENT_HANDLER_OBJECT && r->object->handler == d->handler && r->object->hooks == d->hooks) return r;
    if (r->kind == CONTENT_HANDLER_CALLBACK && r->dispatch == d->dispatch && r->release == d->release &&
        r->context == d->context)
      return r;
  }
  return nullptr;
}

ContentHandlerRecord* Mime_FindDefaultHandler(ContentHandlerRegistry* registry) {
  const ContentHandlerDescription any{CONTENT_HANDLER_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0};
  return Mime_FindHandler(registry, &any);
}

// Null means that the code has no binding of its own. The fallback to the default is not made here
// but in Mime_DispatchContent, so callers can tell the two cases apart.
ContentBinding* Mime_FindBinding(ContentHandlerRegistry* registry, int32_t code) {
  if (code == -1) return registry->defaultBinding;
  for (ContentBinding* b = *BindingListFor(registry, code); b != nullptr; b = b->next)
    if (b->code == code) return b;
  return nullptr;
}

// Binding a code again replaces its record in place. On failure 0 is returned, and neither the
// registry nor the previous output is changed.
int32_t Mime_BindHandler(ContentHandlerRegistry* registry, int32_t code, ContentHandlerRecord* record,
                         ContentHandlerRecord** previous) {
  ContentBinding* binding = Mime_FindBinding(registry, code);
  if (binding == nullptr) {
    binding = NewZeroed<ContentBinding>();
    if (binding == nullptr) return 0;
    binding->code = code;
    ContentBinding** head = BindingListFor(registry, code);
    binding->next = *head;
    *head = binding;
  }
  // The old record is read before it is overwritten, so a caller can bind it again later; for a
  // new binding it is null. A replaced record is not freed and stays in the registry's list.
  if (previous != nullptr) *previous = binding->record;
  binding->record = record;
  return 1;
}

ContentHandlerRecord* Mime_GetBoundHandler(ContentHandlerRegistry* registry, int32_t code) {
  ContentBinding* binding = Mime_FindBinding(registry, code);
  return binding != nullptr ? binding->record : nullptr;
}

int32_t Mime_DispatchContent(ContentHandlerRegistry* registry, int32_t code, LoadHandle* load, FrameRecord* frame) {
  ContentHandlerRecord* record = Mime_GetBoundHandler(registry, code);
  // A code with no binding and a code bound to a null record both end up at the default handler.
  if (record == nullptr) record = Mime_GetBoundHandler(registry, -1);
  if (record == nullptr) {
    Mime_RejectContent(registry, load, frame);
    return -5;
  }
  const int32_t result = RunHandlerRecord(registry, record, load, frame);
  if (result == -5) Mime_RejectContent(registry, load, frame);
  return result;
}

// Opens a load that belongs to no frame and dispatches it under the given code. The result is
// either the error of the open, with nothing dispatched, or that of the dispatch.
int32_t Mime_DispatchResponse(ContentHandlerRegistry* registry, LoadRequest* request, int32_t code) {
  if (registry->browser == nullptr) return -5;
  LoadHandle* load = nullptr;
  const int32_t opened = Req_Open(&registry->browser->loadManager, request, &load);
  if (opened != 0) return opened;
  // The handle gets the code as well, because handlers ask for it again: Brw_HostContentFind and
  // Brw_OnMultipartContent both call Req_GetContentType.
  Req_SetContentType(load, code, 1);
  return Mime_DispatchContent(registry, code, load, nullptr);
}

// A load that is not the frame's pending one is closed and freed without a notice. For a pending
// load the host gets the notice and the error first and the frame is stopped last, since both use
// the URL held by the load's entry.
void Mime_RejectContent(ContentHandlerRegistry* registry, LoadHandle* load, FrameRecord* frame) {
  if (!IsPendingLoadOf(frame, load) || load->entry == nullptr) {
    DropLoad(load);
    return;
  }
  BrowserInstance* browser = registry->browser;
  Atom url = load->entry->url;
  // The notice's text is interned from the URL's bytes: they stay pinned while it is.
  const char* text = static_cast<const char*>(Mem_Lock(url)) + ATOM_TEXT_OFFSET;
  Brw_PostNotify(browser, 2, frame, NOTIFY_NO_HANDLER, text, 0);
  Mem_Unlock(url);
  Brw_PostLoadError(browser, frame, -596, -1, url, static_cast<int32_t>(load->requestFlags & 0xfff000), 0, 1);
  Frm_StopLoadHook(frame, 3);
}

// ---- Frame content ------------------------------------------------------------------------------

int32_t Brw_InitContentRegistry(ContentHandlerRegistry* registry, BrowserInstance* browser) {
  return Mime_HandlerRegInit(registry, &browser->arena, &browser->mime, browser);
}

void Brw_FreeContentRegistry(ContentHandlerRegistry* registry) { Mime_HandlerRegFree(registry); }

// The registry must be initialized first, because the default handler is looked up here, not made.
// On a failure, records and bindings already made stay in the registry and go when it is freed.
int32_t Brw_BindContentHandlers(BrowserInstance* browser) {
  ContentHandlerRegistry* registry = &browser->contentHandlers;
  struct Group {
    ContentHandlerRecord* record;
    std::initializer_list<int32_t> codes;
  };
  ContentHandlerRecord* html = Mime_AddObjectHandler(registry, &browser->htmlTreeBuilder, &browser->docObserver);
  ContentHandlerRecord* text = Mime_AddObjectHandler(registry, &browser->plainTextHandler, &browser->docObserver);
  // The viewer documents open through the builder set and are presented by the viewer handler.
  ContentHandlerRecord* viewer = Mime_AddObjectHandler(registry, &browser->builderSet, &browser->viewerBinding);
  ContentHandlerRecord* image = Mime_AddObjectHandler(registry, &browser->imageDocBuilder, &browser->docObserver);
  ContentHandlerRecord* multipart = Mime_AddCallbackHandler(registry, Brw_OnMultipartContent, nullptr, 0);
  ContentHandlerRecord* fallback = Mime_FindDefaultHandler(registry);
  if (html == nullptr || text == nullptr || viewer == nullptr || image == nullptr || multipart == nullptr ||
      fallback == nullptr)
    return 0;
  // One record serves all codes of its group, which is why bindings do not own records. The -1
  // entry sets the existing default binding and adds none.
  const Group groups[] = {
      {html, {10, 11, 43}},
      {text, {12}},
      {viewer, {MIME_VIEWER_DOCUMENT}},
      {image, {15, 16, 18, 20, 41, 19, 87}},
      {multipart, {29, 30, 31, 25}},
      {fallback, {-1}},
  };
  for (const Group& group : groups)
    for (int32_t code : group.codes)
      if (!Mime_BindHandler(registry, code, group.record, nullptr)) return 0;
  return 1;
}

// A result of 1 tells Brw_HandleFrameContent to stop, so that the frame keeps its document. In all
// other cases, including a substituted page, the result is 0 and handling goes on with the load as
// it now is.
int32_t Brw_SubstituteExpiredPage(BrowserInstance* browser, FrameRecord* frame) {
  if (frame == nullptr || frame->pendingLoad == nullptr) return 0;
  LoadHandle* load = frame->pendingLoad;
  LoadEntry* entry = load->entry;
  if (entry == nullptr || (entry->error != -185 && entry->error != -186)) return 0;
  // Only -185 is forgiven for a plain navigation; -186 leaves the entry's error in place.
  if ((load->requestFlags & 0xc000) == 0) {
    if (entry->error != -185) return 0;
    // A plain navigation that the host refused to start keeps the frame's document.
    Req_SetEntryError(entry, 0);
    entry->flags &= ~ENTRY_FAILED;
    return 1;
  }
  // A history step: the page that cannot be shown again is replaced by the expired page.
  if (Req_GetReceivedLength(load) > 0 || browser->expiredPage == nullptr) return 0;
  const int32_t length = Str_HandleLength(browser->expiredPage);
  // The old error is cleared before the body is written, so an error of -6 found below can only
  // come from this attempt.
  Req_SetEntryError(entry, 0);
  entry->flags &= ~ENTRY_FAILED;
  Req_AddExpectedLength(entry, length);
  int32_t room = 0;
  uint8_t* at = Req_GetWriteBuffer(entry, length, &room);
  if (at == nullptr) {
    Req_SetEntryError(entry, -6);
  } else {
    // The page's handle is locked only for the copy, and the copy is made only when the whole page
    // fits.
    if (room >= length) std::memcpy(at, Mem_Lock(browser->expiredPage), static_cast<size_t>(length));
    if (room >= length) Mem_Unlock(browser->expiredPage);
    Req_AddReceivedBytes(entry, room >= length ? length : 0);
  }
  if (entry->error != -6) {
    Req_CommitBody(entry);
    // Both the response and the handle are given code 10, so the dispatch that follows picks the
    // handler that Brw_BindContentHandlers bound to it and not one for the type of the failed
    // load.
    Req_SetResponseMime(entry->response, 10);
    Req_SetContentType(load, 10, 1);
  }
  Req_SetResponseFlags(entry->response, RESP_NO_CACHE, 1);
  return 0;
}

int32_t Brw_HandleFrameContent(BrowserInstance* browser, FrameRecord* frame) {
  LoadHandle* load = frame->pendingLoad;
  if (load == nullptr) return -1;
  // This has to come before the test for an empty load: the expired page can give bytes to a load
  // that had none, and it changes the content type read further down.
  int32_t r = Brw_SubstituteExpiredPage(browser, frame);
  // A complete load without any bytes has nothing to show and ends in -1, which makes
  // Brw_DispatchFrameContent stop it. An incomplete one may still be empty and goes on.
  if (Req_IsComplete(load) && Req_GetReceivedLength(load) <= 0) r = 1;
  if (r != 0) return -1;
  const int32_t code = Req_GetContentType(load);
  // A multipart container shown as a viewer document is read as the document set of its parts,
  // made once it has arrived whole; any other load goes to the viewer as it is.
  if (code == MIME_VIEWER_DOCUMENT) {
    const int32_t made = Ldr_AttachMultipartSet(browser, load);
    // 0 means that the set was made and -5 that the load is not one to be read that way; both go
    // on to the viewer. Any other result ends the handling here.
    if (made != 0 && made != -5) return made;
  }
  return Mime_DispatchContent(&browser->contentHandlers, code, load, frame);
}

int32_t Brw_DispatchFrameContent(BrowserInstance* browser, FrameRecord* frame) {
  const int32_t r = Brw_HandleFrameContent(browser, frame);
  // 0 is success, -2 means that the pending load stays for a later step, and -5 was already dealt
  // with by Mime_RejectContent. For the other codes the load is stopped, unless the handler has
  // already taken it from the frame.
  if (r != 0 && r != -2 && r != -5 && frame->pendingLoad != nullptr) Frm_StopLoadHook(frame, 5);
  return r;
}

int32_t Brw_OnMultipartContent(ContentHandlerRecord* record, LoadHandle* load, FrameRecord* frame) {
  // The parts are opened only from a complete container. Until then -2 leaves the load pending,
  // and the dispatch is tried again.
  if (!Req_IsComplete(load)) return -2;
  MultipartGroup* group = Mpd_NewGroup(&record->registry->browser->multipart, load);
  if (group == nullptr) return -6;
  Mpd_Step(group);
  LoadHandle* part = nullptr;
  int32_t result = 0;
  // Code 30 can name its main part in the Content-Type header: a start parameter picks it by
  // content ID, else a type parameter picks it by MIME type, else part 0 is used. The other codes
  // bound to this handler take part 0 directly.
  if (Req_GetContentType(load) == 30) {
    MimeMultipartType type{};
    LoadSpan span{};
    LoadEntry* entry = load->entry;
    // The header text is copied: opening a part allocates and may move it.
    MemHandle header = nullptr;
    if (entry->response->headerText != nullptr && Req_FindResponseHeader(entry, "Content-Type", 12, &span)) {
      const char* text = static_cast<const char*>(Mem_Lock(entry->response->headerText));
      header = Str_NewHandle(text + span.offset, span.length, 0);
      Mem_Unlock(entry->response->headerText);
      if (header == nullptr) result = -6;
    }
    if (header != nullptr) {
      // The parsed parameters point into this copy, so it stays locked until the part has been
      // opened and is unlocked and freed only at the end.
      type.value = static_cast<const char*>(Mem_Lock(header));
      type.length = Str_HandleLength(header);
      Mime_ParseMultipartType(&type);
    }
    if (result == 0 && type.start.length > 0) {
      Atom cid = Url_FromContentId(type.start.start, type.start.length);
      if (cid == nullptr) {
        result = -6;
      } else {
        result = Mpd_OpenPart(group, load, -1, -1, cid, &part);
        // If no part can be opened under the content ID, the group is asked once more with a full
        // request for the same URL, which keeps the upper flags of the container's request.
        if (result != 0) {
          LoadRequest request;
          result = Req_Init(&request, load->entry->manager, load->requestFlags & 0xfff000, LOAD_METHOD_GET, nullptr,
                            cid, 0, nullptr);
          if (result == 0) {
            result = Mpd_OpenRequest(group, &request, &part);
            Req_Dispose(&request);
          }
        }
        // Reached on success and on failure alike, since the branches above record their outcome
        // in result instead of returning.
        Atom_Release(cid);
      }
    } else if (result == 0 && type.type.length > 0) {
      BrowserInstance* browser = record->registry->browser;
      const int32_t code = Mime_LookupCode(&browser->mime, type.type.start, type.type.length, 0);
      if (code < 0) {
        // A type name that the registry does not know cannot select a part. The -1 then makes
        // Brw_DispatchFrameContent stop the frame's load.
        Req_SetEntryError(entry, -596);
        result = -1;
      } else {
        result = Mpd_OpenPart(group, load, -1, code, nullptr, &part);
      }
    } else if (result == 0) {
      result = Mpd_OpenPart(group, load, 0, -1, nullptr, &part);
    }
    if (header != nullptr) {
      Mem_Unlock(header);
      Mem_FreeHandle(header);
    }
  } else {
    result = Mpd_OpenPart(group, load, 0, -1, nullptr, &part);
  }
  // The reference taken by Mpd_NewGroup is given up whether or not a part was opened.
  Mpd_ReleaseGroup(group);
  if (result != 0) return result;
  // The part takes the container's place; the frame handles it under its own type.
  if (frame != nullptr) Frm_ReplacePendingLoad(frame, part, 0);
  // -2 keeps the dispatcher from stopping the frame: its pending load is now the part, which is
  // dispatched by its own type in a later step.
  return -2;
}

// ---- Host content --------------------------------------------------------------------------------

int32_t Brw_HostContentInit(HostContentList* list, BrowserInstance* browser) {
  *list = HostContentList{browser, 0, browser != nullptr ? &browser->arena : nullptr, nullptr};
  return 1;
}

// The jobs of a registration go before its release callback, because each job keeps a copy of the
// registration's extensions pointer.
void Brw_HostContentFree(HostContentList* list) {
  for (HostContentRegistration* r = list->registrations; r != nullptr;) {
    HostContentRegistration* next = r->next;
    for (HostContentJob* job = r->jobs; job != nullptr;) {
      HostContentJob* after = job->next;
      AbortSavedLoad(job);
      Mem_Free(job);
      job = after;
    }
    if (r->record.release != nullptr) r->record.release(r, list);
    Mem_Free(r);
    r = next;
  }
  list->registrations = nullptr;
}

int32_t Brw_HostContentAdd(HostContentList* list, const HostContentRecord* record) {
  // The length field must cover the whole structure, since the copy below reads all of it; a
  // shorter record is refused.
  if (record == nullptr || record->length < static_cast<int32_t>(sizeof(HostContentRecord))) return 0;
  auto* registration = NewZeroed<HostContentRegistration>();
  if (registration == nullptr) return 0;
  // The copy is shallow: the extensions text is not duplicated, so it must stay valid until the
  // release callback is called.
  registration->record = *record;
  HostContentRegistration** tail = &list->registrations;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = registration;
  return 1;
}

int32_t Brw_AddHostContentType(BrowserInstance* browser, int32_t mimeCode, const char* extensions) {
  return Host_RegisterContentType(&browser->hostContent, mimeCode, extensions, 1, browser);
}

int32_t Brw_HostContentAttach(HostContentRegistration* registration, LoadHandle* load);

// Returns 0 when a job was made, -5 when the load has no entry or no registration fits, and -6
// when out of memory. The load itself still belongs to the caller afterwards.
int32_t Brw_HostContentTake(HostContentList* list, LoadHandle* load) {
  if (load == nullptr || load->entry == nullptr) return -5;
  HostContentRegistration* registration = Brw_HostContentFind(list, load);
  if (registration == nullptr) return -5;
  return Brw_HostContentAttach(registration, load);
}

// A new job for the load under the registration: 0, or -6 when out of memory.
int32_t Brw_HostContentAttach(HostContentRegistration* registration, LoadHandle* load) {
  auto* job = NewZeroed<HostContentJob>();
  if (job == nullptr) return -6;
  // The job keeps a saved state of its own, not the handle, so the caller can free the handle or
  // detach it from its frame while the job goes on. If saving fails, the job has not been linked
  // yet and is simply freed.
  if (Req_SaveLoadState(load->entry->manager, load, &job->load) != 0) {
    Mem_Free(job);
    return -6;
  }
  job->state = HOST_JOB_NEW;
  job->mimeCode = registration->record.mimeCode;
  job->extensions = registration->record.extensions;
  HostContentJob** tail = &registration->jobs;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = job;
  return 0;
}

int32_t Brw_HostContentRun(HostContentList* list) {
  int32_t delay = LOAD_NO_DELAY;
  for (HostContentRegistration* r = list->registrations; r != nullptr; r = r->next) {
    // The loop holds the link that points to the job, so an ended job is taken out without
    // tracking the one before it, and the link then already leads to the next.
    for (HostContentJob** at = &r->jobs; *at != nullptr;) {
      HostContentJob* job = *at;
      const int32_t next = Brw_HostContentStepJob(list, job, r);
      if (next < delay) delay = next;
      // The state is tested after the step, so a job that ended during its own step goes at once,
      // and one that was ended between two runs goes in the next.
      if (job->state == HOST_JOB_ENDED) {
        *at = job->next;
        Mem_Free(job);
      } else {
        at = &job->next;
      }
    }
  }
  return delay;
}

// Null once the job has been ended, because ending it frees the saved load.
LoadState* Brw_HostContentJobLoad(HostContentList* /*list*/, HostContentJob* job) { return job->load; }

// The job is only marked here, and Brw_HostContentRun unlinks and frees it later, so a callback
// can end its own job while the run still uses it. The cancel call must come before that free, as
// it identifies the job by its address.
void Brw_HostContentEndJob(HostContentList* list, HostContentJob* job) {
  job->state = HOST_JOB_ENDED;
  AbortSavedLoad(job);
  if (list->browser != nullptr) Brw_CancelForObject(list->browser, job);
}

// The results stay at 0 received and -1 expected when the job, its load or the response is
// missing, for example after the job was ended.
void Brw_HostContentJobLengths(void* job, intptr_t* received, intptr_t* expected) {
  auto* j = static_cast<HostContentJob*>(job);
  *received = 0;
  *expected = -1;
  if (j == nullptr || j->load == nullptr || j->load->entry == nullptr || j->load->entry->response == nullptr) return;
  *received = j->load->entry->response->received;
  *expected = j->load->entry->response->expected;
}
