/*
 * Runs update checks for widgets: registrations are grouped into one job per update URL, and
 * Upd_Poll moves the jobs forward a small step at a time. StepJob picks a job's step from its
 * state: digest, usage, user id, sending, loading, then a second usage walk if a sound 200 came
 * back. The client's phase frames this: 0 takes registrations, Upd_StartCheck sets 1, Upd_Poll
 * sets 2 once a job is loading and 3 at the end, and Upd_ClearJobs returns to 0. Results can be
 * read in phase 3, before the jobs are cleared.
 */
#include "widgetpkg/update_client.h"

#include <cstring>

#include "foundation/port/port_ticks.h"
#include "foundation/text/str_handle.h"
#include "net/load_manager.h"
#include "net/load_records.h"
#include "urlmime/url.h"
#include "urlmime/url_scheme.h"
#include "widgetpkg/record_config.h"
#include "widgetpkg/update_documents.h"
#include "widgetpkg/update_steps.h"
#include "widgetpkg/widget_config.h"
#include "widgetpkg/widget_view_runtime.h"
#include "widgets/store_object.h"

namespace {

// The largest int32_t, so a real delay such as 0 wins over it in Upd_Poll's minimum. A minimum
// still equal to it means that no job asked for another step.
constexpr int32_t UPD_NOTHING_WAITS = 0x7fffffff;
constexpr uint32_t UPD_REQUEST_NO_REUSE = 0x10000000;

UpdateJob* JobAt(HandleList* jobs, ArenaHandle node) {
  return reinterpret_cast<UpdateJob*>(Arena_PoolGetWord(jobs, node));
}

// A negative length means NUL-terminated text, and null text counts as length 0. For "abc", length
// -1 gives 3 and length 2 gives 2.
int32_t TextLength(const char* text, int32_t length) {
  if (text == nullptr) return 0;
  return length >= 0 ? length : static_cast<int32_t>(std::strlen(text));
}

// Text whose scheme cannot be split off, or whose scheme is not in the built-in table, is refused
// in the same way as a known scheme other than these two.
bool IsWebScheme(Atom url) {
  UrlParts parts;
  if (Url_SplitScheme(Atom_Text(url), Atom_Length(url), &parts) != 0) return false;
  const BuiltinScheme* row = Url_FindBuiltinScheme(parts.scheme.start, parts.scheme.length);
  return row != nullptr && (row->row.id == SCHEME_HTTP || row->row.id == SCHEME_HTTPS);
}

void PostState(UpdateClient* client, int32_t phase) {
  if (client->runtime != nullptr) Wgt_PostUpdateState(client->runtime, phase);
}

void Wake(UpdateClient* client) {
  WidgetRuntime* runtime = client->runtime;
  if (runtime != nullptr && runtime->engine != nullptr && runtime->engine->wake != nullptr)
    runtime->engine->wake(runtime->browser);
}

uint32_t Ticks(UpdateClient* client) { return client->ticks != nullptr ? client->ticks() : Port_GetTicks(); }

// Points the walk back to the first entry. Kind 0 runs Upd_DigestStep on the entries, another kind
// runs Upd_UsageStep. Without the status going back to 1, WalkStep would just repeat the result of
// the previous walk.
void RestartWalk(UpdateJob* job, int32_t kind) {
  job->walk.current = job->entries.head;
  job->walk.status = 1;
  job->walk.result = 0;
  job->walk.stepKind = kind;
}

// One step of the walk: -2 while it runs, else its result (0 when it is done and sound).
int32_t WalkStep(UpdateJob* job) {
  UpdateEntryWalk* walk = &job->walk;
  if (walk->status != 1) return walk->result;
  if (walk->current != 0) {
    UpdateEntry* entry = Upd_EntryAt(&job->entries, walk->current);
    const int32_t code = walk->stepKind == 0 ? Upd_DigestStep(entry) : Upd_UsageStep(entry);
    // The entry needs more calls, so current stays on it and the next poll resumes there.
    if (code == -2) return -2;
    // A failing code from the step itself ends the whole walk at once, unlike a failure left in an
    // entry's stepResult, which is weighed after the last entry.
    if (code != 0) {
      walk->status = 2;
      walk->current = 0;
      walk->result = code;
      return code;
    }
    walk->current = List_Next(&job->entries, walk->current);
    if (walk->current != 0) return -2;
  }
  walk->status = 2;
  bool memory = false, any = false;
  // Memory failure outranks success, and one sound entry is enough for success: step results -1,
  // 0, -1 give 0, while 0, -6 give -6 and -1, -1 give -1. An empty list also gives -1.
  for (ArenaHandle n = job->entries.head; n != 0; n = List_Next(&job->entries, n)) {
    const int32_t result = Upd_EntryAt(&job->entries, n)->stepResult;
    memory = memory || result == -6;
    any = any || result == 0;
  }
  walk->result = memory ? -6 : (any ? 0 : -1);
  return walk->result;
}

int32_t EndJob(UpdateJob* job, int32_t code) {
  job->result = code;
  job->state = UPD_JOB_FINISHED;
  return UPD_NOTHING_WAITS;
}

// Opens the job's POST: 0, or the code that ends the job.
int32_t SendRequest(UpdateJob* job) {
  LoadRequest request;
  int32_t code = Upd_BuildRequest(job, &request);
  if (code != 0) return code;
  // The cache bits are cleared before LOAD_CACHE_NONE goes in, because a plain OR would mix it
  // with a mode already set.
  request.flags = (request.flags & ~LOAD_CACHE_MASK) | LOAD_CACHE_NONE | UPD_REQUEST_NO_REUSE;
  request.flags2 |= REQF2_UNSHARED;
  LoadHandle* handle = Req_NewHandle(&request);
  LoadEntry* entry = nullptr;
  if (handle == nullptr) code = -6;
  else code = Req_CreateEntry(job->client->loadManager, &request, &entry);
  // The request is disposed of on both outcomes, the handle just on failure. job->load is set
  // last, so FreeJob finds either a handle joined to its entry or null.
  Req_Dispose(&request);
  if (code != 0) {
    if (handle != nullptr) Req_FreeHandle(handle);
    return code;
  }
  Req_SetHandleEntry(handle, entry);
  job->load = handle;
  return 0;
}

// Follows the POST: the delay.
int32_t FollowLoad(UpdateJob* job) {
  LoadHandle* handle = job->load;
  int32_t available = 0;
  const int32_t bits = Req_GetAvailableLength(handle, &available);
  LoadEntry* entry = handle->entry;
  // Both low bits together end the job with the entry's error, or -1 if it has none. This test
  // must come before the next one, which would match the same bits and report a plain wait.
  if ((bits & 3) == 3) return EndJob(job, entry != nullptr && entry->error != 0 ? entry->error : -1);
  if (bits & 2) return UPD_NOTHING_WAITS;
  if (entry == nullptr) return EndJob(job, -1);
  if (entry->phase != 5 && entry->phase != 6 && !(entry->flags & ENTRY_COMPLETE)) return 0;
  const bool complete = (entry->flags & ENTRY_COMPLETE) != 0;
  // A complete entry with the failed or ended flag is not sound, and the parser is then not told
  // that the body is at its end.
  const bool sound = complete && !(entry->flags & (ENTRY_FAILED | ENTRY_ENDED));
  const int32_t received = Req_GetReceivedLength(handle);
  if (entry->status == 200 && received > 0) {
    MemHandle body = Req_GetBodyData(handle);
    int32_t code = -1;
    if (body != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(Mem_Lock(body));
      code = Upd_FeedAnswer(&job->answer, bytes, received, sound ? 1 : 0);
      Mem_Unlock(body);
    }
    // Codes 0 and -2 both let the load go on. Another code settles the job early, even while bytes
    // are still arriving.
    if (code != 0 && code != -2) {
      job->result = code;
      job->state = UPD_JOB_ANSWERED;
      return 0;
    }
  }
  if (!complete) return 0;
  if (entry->status == 200) {
    // An answer with a closed root but no widget has UPD_SEEN_ROOT alone, so it gives -1 and is
    // not applied.
    const bool whole = (job->answer.seen & (UPD_SEEN_ROOT | UPD_SEEN_WIDGET)) == (UPD_SEEN_ROOT | UPD_SEEN_WIDGET);
    job->result = whole ? Upd_ApplyAnswer(job) : -1;
  } else {
    job->result = -1;
  }
  job->state = UPD_JOB_ANSWERED;
  return 0;
}

// Looks at the load and not at job->result, so a sound 200 whose body did not parse still leads to
// the second usage walk.
bool LoadAnswered(UpdateJob* job) {
  const LoadEntry* entry = job->load != nullptr ? job->load->entry : nullptr;
  return entry != nullptr && (entry->flags & ENTRY_COMPLETE) && !(entry->flags & (ENTRY_FAILED | ENTRY_ENDED)) &&
         entry->status == 200;
}

// The job's step: its delay.
int32_t StepJob(UpdateJob* job) {
  UpdateClient* client = job->client;
  switch (job->state) {
    case UPD_JOB_REGISTERED: return 0;
    case UPD_JOB_DIGEST:
    case UPD_JOB_COLLECT: {
      const int32_t code = WalkStep(job);
      if (code == -2) return 0;
      if (code != 0) return EndJob(job, code);
      // The digest walk has to finish first; then the same entries are walked again from the head
      // for their usage.
      if (job->state == UPD_JOB_DIGEST) {
        RestartWalk(job, 1);
        job->state = UPD_JOB_COLLECT;
      } else {
        job->state = UPD_JOB_ASK_USERID;
      }
      return 0;
    }
    case UPD_JOB_ASK_USERID:
      // The job's list node is the token that comes back through Upd_SetUserId. Without a runtime
      // nothing is posted, but the job still enters the wait and can be answered or time out.
      if (client->runtime != nullptr &&
          !Wgt_PostUserIdRequest(client->runtime, static_cast<intptr_t>(job->node), job->updateUrl))
        return EndJob(job, -6);
      // The wait is measured as an unsigned difference from this value, which stays right when the
      // counter wraps: asked at 0xFFFFFF00 and polled at 0x00000100 gives 0x200, or 512.
      job->userIdAsked = Ticks(client);
      job->state = UPD_JOB_WAIT_USERID;
      return 0;
    case UPD_JOB_WAIT_USERID:
      // A host that never answers would keep the check open for ever: the job ends unsent, so its
      // usage counts stay for the next check.
      if (static_cast<int32_t>(Ticks(client) - job->userIdAsked) >= client->userIdTimeoutMs) return EndJob(job, -1);
      return 0;
    case UPD_JOB_SEND: {
      const int32_t code = SendRequest(job);
      if (code != 0) return EndJob(job, code);
      job->state = UPD_JOB_LOADING;
      return 0;
    }
    case UPD_JOB_LOADING: return FollowLoad(job);
    case UPD_JOB_ANSWERED:
      if (!LoadAnswered(job)) return EndJob(job, job->result);
      RestartWalk(job, 1);
      job->state = UPD_JOB_RESET;
      [[fallthrough]];
    case UPD_JOB_RESET: {
      const int32_t code = WalkStep(job);
      if (code == -2) return 0;
      if (code != 0) return EndJob(job, code);
      // EndJob is not used here because it would overwrite job->result, which still holds the
      // outcome of the answer, for example -1 for a body that did not parse.
      job->state = UPD_JOB_FINISHED;
      return UPD_NOTHING_WAITS;
    }
    default: return UPD_NOTHING_WAITS;
  }
}

void FreeEntries(HandleList* entries) {
  for (ArenaHandle n = entries->head; n != 0; n = List_Next(entries, n)) {
    UpdateEntry* entry = Upd_EntryAt(entries, n);
    Upd_FreeEntry(entry);
    Mem_Free(entry);
  }
  Arena_Destroy(entries);
}

// The walk is stopped while its entries still exist, and the job block goes last. The job must
// already be off client->jobs, as DropJob arranges, or the list would keep a dangling pointer.
void FreeJob(UpdateJob* job) {
  if (job->state == UPD_JOB_LOADING && job->load != nullptr) Req_CloseHandleSource(job->load);
  Upd_StopWalk(&job->walk, &job->entries);
  job->state = UPD_JOB_FINISHED;
  if (job->load != nullptr) {
    LoadEntry* entry = job->load->entry;
    // An unfinished load is aborted before the handle that leads to its entry is freed.
    if (entry != nullptr && !(entry->flags & ENTRY_COMPLETE)) Req_AbortEntry(entry);
    Req_FreeHandle(job->load);
    job->load = nullptr;
  }
  Upd_CloseAnswer(&job->answer);
  if (job->updateUrl != nullptr) Atom_Release(job->updateUrl);
  FreeEntries(&job->entries);
  if (job->userId != nullptr) Mem_Free(job->userId);
  Mem_Free(job);
}

// The job of the URL (which it takes), made when there is none: the job, or null when memory ran out.
UpdateJob* JobFor(UpdateClient* client, Atom url) {
  for (ArenaHandle n = client->jobs.head; n != 0; n = List_Next(&client->jobs, n)) {
    UpdateJob* job = JobAt(&client->jobs, n);
    // Atoms are interned, so equal URLs are the same pointer. The caller's reference is released
    // because the job already holds one.
    if (job->updateUrl == url) {
      Atom_Release(url);
      return job;
    }
  }
  auto* job = static_cast<UpdateJob*>(Mem_AllocZeroed(sizeof(UpdateJob)));
  if (job == nullptr) return nullptr;
  job->client = client;
  if (!List_InitWords(&job->entries) || !Upd_OpenAnswer(&job->answer, client)) {
    Arena_Destroy(&job->entries);
    Mem_Free(job);
    return nullptr;
  }
  job->node = List_InsertWordBefore(&client->jobs, 0, reinterpret_cast<intptr_t>(job));
  if (job->node == 0) {
    Upd_CloseAnswer(&job->answer);
    Arena_Destroy(&job->entries);
    Mem_Free(job);
    return nullptr;
  }
  // From here the job owns the reference. On the null returns above it still belongs to the
  // caller, which is why Upd_AddWidget releases it when it gets no job.
  job->updateUrl = url;
  return job;
}

// Compares the token with the nodes in the list instead of using it as a handle, so a token that
// names no job yields null.
UpdateJob* JobOfToken(UpdateClient* client, intptr_t token) {
  for (ArenaHandle n = client->jobs.head; n != 0; n = List_Next(&client->jobs, n))
    if (static_cast<intptr_t>(n) == token) return JobAt(&client->jobs, n);
  return nullptr;
}

void DropJob(UpdateClient* client, ArenaHandle node) {
  UpdateJob* job = JobAt(&client->jobs, node);
  List_Delete(&client->jobs, node);
  FreeJob(job);
}

MemHandle Copy(const char* text, int32_t length) { return Str_NewHandle(text, length, 0); }

}  // namespace

UpdateClient* Upd_NewClient(BrowserInstance* browser, WidgetStore* store, intptr_t hostContext) {
  // Zeroed memory leaves phase 0 and the runtime, loadManager and ticks null. A null runtime mutes
  // the state posts, a null loadManager makes sending end with -1, and null ticks selects the
  // port's clock.
  auto* client = static_cast<UpdateClient*>(Mem_AllocZeroed(sizeof(UpdateClient)));
  if (client == nullptr) return nullptr;
  if (!List_InitWords(&client->jobs)) {
    Mem_Free(client);
    return nullptr;
  }
  // Must precede the first job, since Upd_OpenAnswer builds a job's parser on the class and
  // handler set up here.
  Upd_InitAnswerParser(client);
  client->browser = browser;
  client->store = store;
  client->hostContext = hostContext;
  client->userIdTimeoutMs = UPD_USERID_TIMEOUT_MS;
  return client;
}

void Upd_DestroyClient(UpdateClient* client) {
  if (client == nullptr) return;
  Upd_CancelJobs(client);
  while (client->jobs.head != 0) DropJob(client, client->jobs.head);
  Arena_Destroy(&client->jobs);
  client->phase = 0;
}

void Upd_FreeClient(UpdateClient* client) {
  if (client == nullptr) return;
  Upd_DestroyClient(client);
  Mem_Free(client);
}

int32_t Upd_AddWidget(UpdateClient* client, const char* id, int32_t idLength, const char* title, int32_t titleLength,
                      const char* version, int32_t versionLength, const char* updateUrl, int32_t updateUrlLength,
                      int32_t widgetId) {
  if (client == nullptr || client->phase != 0 || updateUrl == nullptr) return -8;
  // Interned before it is checked, because IsWebScheme and JobFor work on atoms. From here on, a
  // return without a job has to release it.
  Atom url = Atom_Intern(updateUrl, TextLength(updateUrl, updateUrlLength), 0);
  if (url == nullptr) return -6;
  if (!IsWebScheme(url) || client->store == nullptr || title == nullptr || widgetId <= 0 || id == nullptr ||
      version == nullptr) {
    Atom_Release(url);
    return -8;
  }
  auto* entry = static_cast<UpdateEntry*>(Mem_AllocZeroed(sizeof(UpdateEntry)));
  if (entry == nullptr) {
    Atom_Release(url);
    return -6;
  }
  entry->browser = client->browser;
  entry->runtime = client->runtime;
  entry->store = client->store;
  entry->widgetId = widgetId;
  entry->answeredStatus = -1;
  entry->id = Copy(id, TextLength(id, idLength));
  entry->title = Copy(title, TextLength(title, titleLength));
  entry->version = Copy(version, TextLength(version, versionLength));
  // JobFor runs only if the three copies succeeded, so a null job means that url is still held
  // here, whichever step failed.
  UpdateJob* job = entry->id && entry->title && entry->version ? JobFor(client, url) : nullptr;
  if (job == nullptr || List_InsertWordBefore(&job->entries, 0, reinterpret_cast<intptr_t>(entry)) == 0) {
    // A job made just for this entry is dropped again when the entry cannot be linked, and DropJob
    // then releases the URL. A job with other entries stays.
    if (job == nullptr) Atom_Release(url);
    else if (job->entries.count == 0) DropJob(client, job->node);
    Upd_FreeEntry(entry);
    Mem_Free(entry);
    return -6;
  }
  return 0;
}

int32_t Upd_RegisterWidget(UpdateClient* client, int32_t widgetId, const UpdateRegistration* registration) {
  if (client == nullptr || registration == nullptr || client->phase != 0) return -8;
  const char* id = registration->idText;
  const char* title = registration->titleText;
  const char* version = registration->versionText;
  int32_t idLength = registration->idLength, titleLength = registration->titleLength;
  int32_t versionLength = registration->versionLength;
  // What the registration leaves out comes from the widget's stored configuration.
  WidgetRecord* record = nullptr;
  // The store is asked only when a text is missing. A text found in neither place stays null, and
  // Upd_AddWidget answers -8 for it.
  if ((id == nullptr || title == nullptr || version == nullptr) && client->store != nullptr &&
      Wst_FindWidgetById(client->store, widgetId, &record) == 0 && record != nullptr) {
    if (id == nullptr && Wst_GetFirstConfigText(record, WCFG_ID, &id) <= 0) id = nullptr;
    if (title == nullptr && Wst_GetFirstConfigText(record, WCFG_NAME, &title) <= 0) title = nullptr;
    if (version == nullptr && Wst_GetFirstConfigText(record, WCFG_VERSION, &version) <= 0) version = nullptr;
    // Stored texts come without a length, so -1 has them measured and the registration's length
    // for the absent text is ignored.
    if (registration->idText == nullptr) idLength = -1;
    if (registration->titleText == nullptr) titleLength = -1;
    if (registration->versionText == nullptr) versionLength = -1;
  }
  return Upd_AddWidget(client, id, idLength, title, titleLength, version, versionLength, registration->updateUrl,
                       registration->updateUrlLength, widgetId);
}

int32_t Upd_StartCheck(UpdateClient* client) {
  if (client == nullptr || client->phase != 0) return -8;
  if (client->jobs.head == 0) return -1;
  for (ArenaHandle n = client->jobs.head; n != 0; n = List_Next(&client->jobs, n)) {
    UpdateJob* job = JobAt(&client->jobs, n);
    // Entries took the runtime from the client when they were added; it is copied again in case it
    // was set or changed since.
    for (ArenaHandle e = job->entries.head; e != 0; e = List_Next(&job->entries, e))
      Upd_EntryAt(&job->entries, e)->runtime = client->runtime;
    job->state = UPD_JOB_DIGEST;
    RestartWalk(job, 0);
  }
  client->phase = 1;
  client->result = 0;
  PostState(client, 1);
  Wake(client);
  return 0;
}

int32_t Upd_Poll(UpdateClient* client) {
  if (client == nullptr) return UPD_NOTHING_WAITS;
  int32_t smallest = UPD_NOTHING_WAITS;
  int32_t loading = 0;
  for (ArenaHandle n = client->jobs.head; n != 0;) {
    // Read before the job is handled, because DropJob deletes the node.
    const ArenaHandle next = List_Next(&client->jobs, n);
    UpdateJob* job = JobAt(&client->jobs, n);
    if (job->state == UPD_JOB_ASK_USERID && job->entries.count == 0) {
      DropJob(client, n);
      n = next;
      continue;
    }
    const int32_t delay = StepJob(job);
    // Running out of memory in one job cancels the others too. Upd_SetUserId relies on this: it
    // leaves -6 in a finished job, and the next poll finds it here.
    if (job->result == -6) {
      Upd_CancelJobs(client);
      client->result = -6;
      return UPD_NOTHING_WAITS;
    }
    if (delay < smallest) smallest = delay;
    if (job->state == UPD_JOB_LOADING) loading++;
    n = next;
  }
  // Phase 2 is entered at the first poll that finds a job loading. The early return leaves the end
  // of the check to a later poll.
  if (client->phase == 1 && loading > 0) {
    client->phase = 2;
    PostState(client, 2);
    return smallest;
  }
  if ((client->phase == 1 || client->phase == 2) && smallest == UPD_NOTHING_WAITS) {
    bool memory = false, success = false;
    int32_t last = 0;
    for (ArenaHandle n = client->jobs.head; n != 0; n = List_Next(&client->jobs, n)) {
      const int32_t result = JobAt(&client->jobs, n)->result;
      memory = memory || result == -6;
      success = success || result == 0;
      if (result != 0) last = result;
    }
    // Job results -1 and 0 give 0, since one successful job is enough; with failures alone the
    // last one counts, and a -6 wins over both.
    client->result = memory ? -6 : (success ? 0 : last);
    client->phase = 3;
    PostState(client, 3);
  }
  return smallest;
}

void Upd_SetUserId(UpdateClient* client, intptr_t jobToken, const char* text, int32_t length) {
  if (client == nullptr) return;
  UpdateJob* job = JobOfToken(client, jobToken);
  // A late or repeated answer finds the job in another state and is ignored.
  if (job == nullptr || job->state != UPD_JOB_WAIT_USERID) return;
  if (job->userId != nullptr) Mem_Free(job->userId);
  job->userId = nullptr;
  job->userIdLength = 0;
  if (text != nullptr) {
    const int32_t n = TextLength(text, length);
    // At least one byte is allocated to keep an empty id distinct from none: length 0 leaves
    // userId non-null and the document gets an empty userid attribute, while null text leaves the
    // attribute out. The bytes are not NUL-terminated.
    job->userId = static_cast<char*>(Mem_Alloc(n > 0 ? n : 1));
    if (job->userId == nullptr) {
      EndJob(job, -6);
      return;
    }
    if (n > 0) std::memcpy(job->userId, text, static_cast<size_t>(n));
    job->userIdLength = n;
  }
  job->state = UPD_JOB_SEND;
}

int32_t Upd_GetWidgetResult(UpdateClient* client, int32_t widgetId, intptr_t* words) {
  if (client == nullptr || client->phase != 3) return 0;
  for (ArenaHandle n = client->jobs.head; n != 0; n = List_Next(&client->jobs, n)) {
    UpdateJob* job = JobAt(&client->jobs, n);
    if (job->state != UPD_JOB_FINISHED || job->walk.status != 2) continue;
    for (ArenaHandle e = job->entries.head; e != 0; e = List_Next(&job->entries, e)) {
      UpdateEntry* entry = Upd_EntryAt(&job->entries, e);
      if (!entry->matched || entry->widgetId != widgetId) continue;
      // The caller borrows the entry's text handle, which may be null and goes away with the
      // entry, so it must be used before the jobs are cleared or the widget is removed.
      words[0] = reinterpret_cast<intptr_t>(entry->answeredUpdateUrl);
      words[1] = entry->answeredStatus;
      words[2] = entry->answeredFalsify;
      return 1;
    }
  }
  return 0;
}

void Upd_RemoveWidget(UpdateClient* client, int32_t widgetId) {
  // Refused during a check, because a walk may be standing on the node that would be deleted.
  if (client == nullptr || client->phase == 1 || client->phase == 2) return;
  for (ArenaHandle n = client->jobs.head; n != 0; n = List_Next(&client->jobs, n)) {
    UpdateJob* job = JobAt(&client->jobs, n);
    for (ArenaHandle e = job->entries.head; e != 0; e = List_Next(&job->entries, e)) {
      UpdateEntry* entry = Upd_EntryAt(&job->entries, e);
      if (entry->widgetId != widgetId) continue;
      Upd_FreeEntry(entry);
      Mem_Free(entry);
      List_Delete(&job->entries, e);
      // Both loops may have lost their nodes by now, hence the return. One call therefore removes
      // one entry of the widget.
      if (job->entries.count == 0) DropJob(client, n);
      return;
    }
  }
}

void Upd_CancelJobs(UpdateClient* client) {
  if (client == nullptr || (client->phase != 1 && client->phase != 2)) return;
  // Jobs are stopped but stay in the list, and DropJob frees what they hold later. Marked as
  // finished, they take no further steps if polled.
  for (ArenaHandle n = client->jobs.head; n != 0; n = List_Next(&client->jobs, n)) {
    UpdateJob* job = JobAt(&client->jobs, n);
    if (job->state == UPD_JOB_DIGEST || job->state == UPD_JOB_COLLECT || job->state == UPD_JOB_RESET)
      Upd_StopWalk(&job->walk, &job->entries);
    if (job->state == UPD_JOB_LOADING && job->load != nullptr) Req_CloseHandleSource(job->load);
    job->state = UPD_JOB_FINISHED;
  }
  client->phase = 3;
}

// Needs no cancel first, because FreeJob itself stops a running walk and load.
void Upd_ClearJobs(UpdateClient* client) {
  if (client == nullptr) return;
  while (client->jobs.head != 0) DropJob(client, client->jobs.head);
  client->phase = 0;
}
