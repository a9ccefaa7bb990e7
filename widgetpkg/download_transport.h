// The transport of a widget download: the browser core's HTTP loader (its fetch glue, with its HTTP
// client and disk cache) and its file loader, as a download's own load manager registers them.
//
// Both loaders live in the browser, above this library, so the browser installs their calls here
// before main (browser/install/); a program or test that does not link the browser has none, and a
// download request cannot then be made. The glue reports each load's headers, redirects and
// authentication challenges to the download through WdlGlueEvents; the load's entry is the load
// manager's own. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"

struct HttpClient;
struct HttpTransaction;
struct LoadEntry;
struct LoadManager;
struct LoadSourceOps;
struct MimeRegistry;
struct SchemeRegistry;

// What the glue asks and tells of one load; context is the one given to newGlue.
struct WdlGlueEvents {
  // The response headers are in (after the glue's redirect and challenge handling). pending: a
  // redirect or a retry with credentials keeps the load going, so these headers are not the answer.
  void (*headers)(void* context, LoadEntry* entry, HttpTransaction* txn, int32_t status, int32_t pending);
  // A redirect answer (301, 302, 303, 307) to an http: or https: target: 0 to follow it, or the
  // entry error that ends the load with the 3xx answer as the result.
  int32_t (*redirect)(void* context, LoadEntry* entry, int32_t status, Atom target);
  // A challenge (any realm, none counting as the empty one): 1 to answer it with an empty user name
  // and password, 0 to leave the 401 or 407 answer as the result.
  int32_t (*authenticate)(void* context, LoadEntry* entry, int32_t proxy);
};

struct WdlTransportCalls {
  // A fetch glue over the registries, whose table the manager registers for http: and https:, or
  // null (out of memory).
  LoadSourceOps* (*newGlue)(MimeRegistry* mime, SchemeRegistry* schemes, LoadManager* manager,
                            const WdlGlueEvents* events, void* context);
  // The glue's HTTP client, which the download configures (TLS context, proxy, time-outs).
  HttpClient* (*glueClient)(LoadSourceOps* glue);
  void (*freeGlue)(LoadSourceOps* glue);
  // A file loader over the registries, or null.
  LoadSourceOps* (*newFileLoader)(MimeRegistry* mime, SchemeRegistry* schemes);
  void (*freeFileLoader)(LoadSourceOps* loader);
};

// Installs the calls (the browser does, before main); null removes them.
void Wdl_SetTransportCalls(const WdlTransportCalls* calls);
const WdlTransportCalls* Wdl_GetTransportCalls();
