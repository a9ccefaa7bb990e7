// XMLHttpRequest responses from random header texts and bodies: a page's request to "http:" is
// answered by a synthetic loader that hands the input's header block (status line included) and body
// to the load as the HTTP client would, and the page reads responseText, responseXML (walking its
// elements), getAllResponseHeaders, getResponseHeader and statusText, synchronously or from its
// handler. The first bytes choose the request's kind, one allocation to fail and whether every
// block moves; the run must end cleanly and give back every block of the heap.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_heap.h"
#include "foundation/text/str_handle.h"
#include "net/load_manager.h"
#include "tools/page_script.h"
#include "urlmime/proto_text.h"

namespace {

std::string g_headers;
std::string g_body;

// The synthetic answer, written on the entry's first poll (the entry's aux word marks it done).
void* FuzzOpen(const LoadSourceOps* table, LoadEntry*, uint32_t, void*) { return const_cast<LoadSourceOps*>(table); }
void FuzzClose(void*, LoadEntry*) {}
void FuzzFinish(void*, LoadEntry*) {}
int32_t FuzzPoll(void*, LoadEntry* entry, int32_t* delay) {
  *delay = 0;
  if (entry->aux) return (entry->flags & ENTRY_FAILED) ? 3 : 1;
  Req_SetEntryAux(entry, 1);
  if (!entry->response) return 3;
  MemHandle text = Str_NewHandle(g_headers.data(), static_cast<int32_t>(g_headers.size()), 0);
  if (!text) {
    Req_SetEntryError(entry, -6);
    return 3;
  }
  Req_SetResponseHeaderText(entry->response, text);
  Req_SetEntryStatus(entry, Mime_ParseStatusLine(text, nullptr, nullptr, nullptr, nullptr));
  // The write buffer is taken for an empty body too, as the HTTP loader takes one before every read:
  // an answer always has its body block, empty or not.
  const int32_t n = static_cast<int32_t>(g_body.size());
  int32_t room = 0;
  uint8_t* at = Req_GetWriteBuffer(entry, n, &room);
  if (!at || room < n) {
    if (at) Req_AddReceivedBytes(entry, 0);
    Req_SetEntryError(entry, -6);
    return 3;
  }
  if (n > 0) std::memcpy(at, g_body.data(), static_cast<size_t>(n));
  Req_AddReceivedBytes(entry, n);
  Req_CommitBody(entry);
  return 1;
}

// Registered for scheme 0, a handler carries the network delay hook after its table.
const LoadSourceOps* FuzzLoader() {
  static LoadNetHandler handler = [] {
    LoadNetHandler h{};
    Req_InitSourceOps(&h.ops, 0, 0);
    h.ops.open = FuzzOpen;
    h.ops.close = FuzzClose;
    h.ops.poll = FuzzPoll;
    h.ops.finish = FuzzFinish;
    h.delay = [](LoadNetHandler*, int32_t) { return 0; };
    return h;
  }();
  return &handler.ops;
}

const char kReader[] =
    "function use(r) {\n"
    "  var t = r.responseText, h = r.getAllResponseHeaders(), x = r.responseXML;\n"
    "  r.getResponseHeader('Content-Type'); r.getResponseHeader(''); r.statusText; r.status;\n"
    "  if (x) { var all = x.getElementsByTagName('*'); for (var i = 0; i < all.length && i < 50; i++) all[i].nodeName; }\n"
    "  print(t.length, h === null, x === null);\n"
    "}\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  Fuzz_StartHeap();
  static FILE* sink = std::fopen("/dev/null", "w");
  g_pageScriptOut = sink ? sink : stdout;
  Js_SetTickSource(PageScript_FakeTicks);
  FuzzInput input(data, size);
  PageScriptOptions options;
  options.fakeClock = true;
  options.base = "http://fuzz.test/page.html";
  options.httpLoader = FuzzLoader();
  const bool sync = input.Take(2) == 0;
  options.failAt = input.Take(4) == 0 ? static_cast<int32_t>(input.Take(900)) : 0;
  const bool moving = input.Take(4) == 0;
  size_t length = 0;
  const uint8_t* rest = input.Rest(&length);
  const std::string bytes(reinterpret_cast<const char*>(rest), length);
  const size_t split = bytes.find("\r\n\r\n");
  g_headers = split == std::string::npos ? bytes : bytes.substr(0, split + 4);
  g_body = split == std::string::npos ? std::string() : bytes.substr(split + 4);
  std::string page = "<html><body><script>\n";
  page += kReader;
  page += "var r = new XMLHttpRequest();\n";
  if (sync) {
    page += "r.open('GET', '/r', false); r.send(); use(r);\n";
  } else {
    page += "r.onreadystatechange = function () { if (r.readyState == 4) use(r); };\n";
    page += "r.open('POST', '/r'); r.setRequestHeader('X-Fuzz', 'a'); r.send('<b/>');\n";
  }
  page += "</script></body></html>";
  {
    FuzzHeapScope scope;
    Mem_SetDebugMoveAll(moving ? 1 : 0);
    auto records = std::make_unique<PageScriptRecords>();
    int32_t allocations = 0;
    const int status = PageScript_Run(records.get(), page, options, &allocations);
    Mem_SetDebugMoveAll(0);
    if (status != 0 && status != 1) std::abort();
  }
  return 0;
}
