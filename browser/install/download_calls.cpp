// Installs the browser's HTTP fetch glue and file loader into the widget download before main, in
// every program that links the browser (cmake/tobrel.cmake links a library's install/ objects into
// its programs): a download runs its own load manager over them, apart from the engine's.
#include <cstring>

#include "browser/loading.h"
#include "foundation/heap/mem.h"
#include "foundation/text/str_handle.h"
#include "net/load_manager.h"
#include "net/load_records.h"
#include "widgetpkg/download_transport.h"

namespace {

// A download's glue: the glue first, so that its table is the glue's own.
struct DownloadGlue {
  FetchGlue glue;
  const WdlGlueEvents* events;
  void* context;
};

DownloadGlue* Owner(void* context) { return static_cast<DownloadGlue*>(context); }

int32_t OnHeaders(FetchRecord* f, int32_t state, void* context, uint32_t) {
  DownloadGlue* d = Owner(context);
  const int32_t pending = (f->flags & (FETCH_F_RESTART | FETCH_F_RETRY)) != 0 ? 1 : 0;
  if (d->events->headers != nullptr) d->events->headers(d->context, f->entry, f->txn, f->status, pending);
  return state;
}

int32_t OnRedirect(FetchRecord* f, int32_t status, int32_t, int32_t, Atom, Atom target, void* context) {
  DownloadGlue* d = Owner(context);
  return d->events->redirect != nullptr ? d->events->redirect(d->context, f->entry, status, target) : -179;
}

// The download's answer: empty credentials supplied from inside the hook (the glue then sends the
// request again at once), or the challenge's answer left as the result (-181).
int32_t OnAuthenticate(FetchRecord* f, int32_t proxy, int32_t scheme, const char* challenge, const char* realm, Atom,
                       Atom proxyHost, int32_t proxyPort, void* context) {
  DownloadGlue* d = Owner(context);
  if (d->events->authenticate == nullptr || d->events->authenticate(d->context, f->entry, proxy) != 1) return -181;
  MemHandle user = Str_NewHandle("", 0, 0);
  MemHandle password = Str_NewHandle("", 0, 0);
  int32_t answer = -6;
  if (user != nullptr && password != nullptr &&
      Ldr_SupplyCredentials(f, scheme, proxy, challenge, realm, user, password, proxyHost, proxyPort)) {
    answer = 0;
  }
  if (user != nullptr) Mem_FreeHandle(user);
  if (password != nullptr) Mem_FreeHandle(password);
  return answer;
}

LoadSourceOps* NewGlue(MimeRegistry* mime, SchemeRegistry* schemes, LoadManager* manager, const WdlGlueEvents* events,
                       void* context) {
  auto* d = static_cast<DownloadGlue*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(DownloadGlue))));
  if (d == nullptr) return nullptr;
  if (!Ldr_InitFetchGlue(&d->glue, mime, schemes)) {
    Mem_Free(d);
    return nullptr;
  }
  d->events = events;
  d->context = context;
  d->glue.loadManager = manager;
  d->glue.flags |= FETCH_GLUE_ASK_REDIRECT | FETCH_GLUE_ASK_AUTH | FETCH_GLUE_ANY_REALM;
  Ldr_SetHeadersHook(&d->glue, OnHeaders, d);
  Ldr_SetRedirectHook(&d->glue, OnRedirect, d);
  Ldr_SetAuthHook(&d->glue, OnAuthenticate, d);
  return &d->glue.ops;
}

HttpClient* GlueClient(LoadSourceOps* table) { return &reinterpret_cast<FetchGlue*>(table)->client; }

void FreeGlue(LoadSourceOps* table) {
  if (table == nullptr) return;
  auto* d = reinterpret_cast<DownloadGlue*>(table);
  Ldr_FreeFetchGlue(&d->glue);
  Mem_Free(d);
}

LoadSourceOps* NewFileLoader(MimeRegistry* mime, SchemeRegistry* schemes) {
  auto* table = static_cast<BuiltinLoaderOps*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(BuiltinLoaderOps))));
  if (table == nullptr) return nullptr;
  if (!Ldr_InitFileLoader(table, mime, schemes)) {
    Mem_Free(table);
    return nullptr;
  }
  return &table->ops;
}

void FreeFileLoader(LoadSourceOps* table) { Mem_Free(table); }

const WdlTransportCalls kCalls = {
    .newGlue = NewGlue,
    .glueClient = GlueClient,
    .freeGlue = FreeGlue,
    .newFileLoader = NewFileLoader,
    .freeFileLoader = FreeFileLoader,
};

[[maybe_unused]] const bool kInstalled = (Wdl_SetTransportCalls(&kCalls), true);

}  // namespace
