// The browser core's side of the script runtime's two hooks: posting and cancelling the
// long-running-script question (host request kind 15), and the host's answer to it.
#pragma once

#include <cstdint>

struct JsContext;
struct BrowserInstance;

// The host request record: kind, argument word, flags, cancel callback, target, kind-specific words.
struct HostRequest {
  intptr_t kind;
  intptr_t argument;
  intptr_t flags;
  void (*cancel)(HostRequest* request);
  intptr_t target;
  intptr_t words[46];
};
// The host's answer: answer, value and three further words.
struct HostResult {
  intptr_t answer;
  intptr_t value;
  intptr_t words[3];
};

enum : intptr_t {
  HOST_REQUEST_LONG_SCRIPT = 15,
  HOST_REQUEST_CANCELLED = 0x1,
};

// The runtime's long-script hook: posts a kind-15 request carrying the context; 1 posted, 0 not.
int32_t Brw_OnLongScript(JsContext* context);
// The runtime's context-end hook: cancels every queued kind-15 request of the context.
void Brw_OnScriptContextEnd(JsContext* context);
// The host's answer to a request; for kind 15: 0 error state, 1 no time limit, 2 resume.
int32_t Brw_CompleteRequest(BrowserInstance* browser, HostRequest* request, const HostResult* result);
