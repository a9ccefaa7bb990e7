// brwload: loads one URL in a browser instance's window: the instance with the player's scheme
// loaders (the fetch glue for http: and https:, the file:, data: and about: loaders) over its load
// manager, net's client and its TLS context; a window whose top frame navigates to the URL, stepped
// with Brw_Step (sleeping on the sockets or the returned delay), while a small host answers the
// instance's requests: navigations and starts accepted, redirects followed, credentials (kind 7)
// answered with --user, server certificates accepted (with --roots DIR: checked against the roots
// in that folder).
//
// Usage: brwload [--post TEXT] [--cache-only] [--user U:P] [--roots DIR] [--tree] [--resources]
//                [--look-ahead] [--viewer] [--edit FILE] [--render OUT.png] [--elements] [--scroll-position]
//                [--size WxH] URL
// Prints "event N" for each window event the host is told of, then "status N", "url FINAL-URL",
// "type MIME-NAME", "charset NAME", "body LENGTH sha1 HEX", and "error CODE" when the load failed;
// with --tree, once a document is open in the frame, its tree as html_dump prints it; with
// --resources, once the frame's item store has settled, "resource KIND URL STATE MIME CHARSET" for
// each record, "sheets N" with a "sheet URL" line for each sheet delivered, in cascade order, and
// "timers N". --viewer shows the response as a viewer document (a multipart response: all its parts in
// one document, read from the document set of its parts). --look-ahead turns the browser's look-ahead switch on: a second scanner of each HTML
// document asks for its images, sheets and scripts while the tree is built. With --render the window is a WxH view (240x320 unless told) over page_canvas.h's
// view-host table with the test font, its form controls the control toolkit's (brwload_controls.h),
// drawn where the painter shows them: once the load is over and the frame's document is complete
// and laid out (the window's loads-over event, the frame's completion and its layout done), the
// frame's view is painted with the painter into a bitmap, written as PNG. --elements waits the same
// way and prints "#id x y width height" for each element of the frame's document with an id, its
// border box as laid out, in document coordinates (as layout_dump --elements does);
// --scroll-position waits the same way, then until the view's load-time positioning has settled (a
// saved position or the address fragment reached), and prints "scroll X Y". With --edit,
// once the page is loaded, each line of FILE is applied to the document as a script's edit (see
// DocEdit_Apply in tools/doc_edit_lines.h; repeated in later steps while the document answers busy) and "edit N ANSWER" printed,
// and the frame is stepped until it is laid out again before the tree and the picture. Exit 0 when the load
// completed, 1 when it failed or ended at a challenge no credentials answered (error -181), 2 on
// bad arguments, 3 when the PNG could not be written.
//
//        brwload --history URL... [--go N] [--visited FILE]
// loads the URLs one after the other in one window (NAME=URL navigates the frame of that name; a
// relative URL resolves against the document its frame shows, the first against the working
// folder), stepping until the window is idle after each; then goes N entries through the history
// (the host accepting), steps until idle and prints the window's history oldest first ("history
// URL", "history* URL" for the current entry), then "reloaded FRAME-NAME URL" for each frame below
// the top that the go loaded. With --visited the window class's visited-URL store is read from
// FILE when it exists and written back at the end, and its records printed newest first
// ("visited URL"). Exit 0, or 1 when a load could not be started.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "graphics/bitmap.h"
#include "graphics/pixel_format.h"
#include "graphics/png_writer.h"
#include "graphics/tests/test_font_table.h"
#include "tools/brwload_controls.h"
#include "tools/page_canvas.h"
#include "foundation/containers/record_file.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_file.h"
#include "net/http_cache.h"
#include "foundation/port/port_socket.h"
#include "foundation/text/str_handle.h"
#include "platform/os_memory.h"
#include "security/cert_roots.h"
#include "security/digest.h"
#include "security/ssl_context.h"
#include "security/ssl_handshake.h"
#include "browser/frames.h"
#include "browser/host_api.h"
#include "browser/item_store.h"
#include "browser/frame_presentation.h"
#include "browser/sheet_entries.h"
#include "markup/html/doc_edit.h"
#include "markup/html/doc_observer.h"
#include "markup/html/html_serialize.h"
#include "markup/html/doc_observer.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_tree.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "style/html_doc_internal.h"
#include "tools/doc_edit_lines.h"
#include "tools/frame_page.h"
#include "urlmime/mime_registry.h"

namespace {

// The roots' certificates that the TLS context's trust list points at, freed after the instance.
CertTrustData* g_trust = nullptr;

void* SysAlloc(int32_t size) { return Os_SysAlloc(static_cast<size_t>(size)); }
void* SysRealloc(void* address, int32_t size) { return Os_SysRealloc(address, static_cast<size_t>(size)); }
void SysFree(void* address) { Os_SysFree(address); }

struct Options {
  const char* post = nullptr;
  bool cacheOnly = false;
  std::string user;
  std::string password;
  bool hasUser = false;
  const char* roots = nullptr;
  bool tree = false;
  bool resources = false;
  bool lookAhead = false;        // the browser's look-ahead switch
  bool viewer = false;           // the response is shown as a viewer document
  const char* render = nullptr;  // the PNG to paint the frame into
  bool elements = false;         // print the laid-out element boxes
  bool scrollPosition = false;   // print the view's scroll position once its load has settled
  int32_t width = 240, height = 320;
  Bitmap* bitmap = nullptr;
  const char* url = nullptr;
  const char* edits = nullptr;  // a file of document edits applied once the page is laid out
};

// The certificate of a local test server is taken as it is.
int32_t AcceptCertificate(SslConnection* connection, uint32_t problems, MemHandle, void*) {
  Ssl_AnswerCertWarning(connection, problems, 1);
  return 1;
}

// What the host has been told of the window.
struct EventLog {
  const Options* options = nullptr;
  bool ended = false;  // window event 2: its loads are over
  std::vector<FrameRecord*> reloaded;  // the frames of the history moves the host accepted
  bool quiet = false;                  // window events are not printed
};

// Answers every queued request; window events are printed.
void AnswerRequests(BrowserInstance* browser, EventLog* log) {
  static const Options none;
  const Options& options = log->options != nullptr ? *log->options : none;
  while (HostRequest* r = Brw_TakeRequest(browser, 0)) {
    HostResult result;
    Brw_DefaultResult(r, &result);
    switch (r->kind) {
      case REQ_NAVIGATE:
      case REQ_START:
        result.answer = 1;
        break;
      case REQ_REDIRECT:
        result.answer = 1;
        result.value = r->redirect.method;
        break;
      case REQ_CREDENTIALS:
        if (options.hasUser) {
          result.answer = 1;
          result.value = reinterpret_cast<intptr_t>(options.user.c_str());
          result.word2 = reinterpret_cast<intptr_t>(options.password.c_str());
          result.word3 = 1;
          result.word4 = 1;
        } else {
          result.answer = 0;
        }
        break;
      case REQ_WINDOW_EVENT:
        if (!log->quiet) std::printf("event %ld\n", static_cast<long>(r->window.code));
        if (r->window.code == 2) log->ended = true;
        break;
      case REQ_HISTORY_GO:
        for (intptr_t i = 0; i < r->historyGo.crossedCount; ++i) log->reloaded.push_back(r->historyGo.crossed[i].frame);
        break;
      default:
        break;
    }
    Brw_CompleteRequest(browser, r, &result);
  }
}

// Waits for the client's sockets (or the delay), as the player's message loop would.
void Sleep(BrowserInstance* browser, int32_t delay) {
  if (delay <= 0) return;
  pollfd fds[HTTP_CONN_SOCKETS];
  nfds_t count = 0;
  for (const HttpSocketSlot& slot : browser->fetchGlue.client.connections.sockets.slots)
    if (slot.socket >= 0) fds[count++] = pollfd{slot.socket, POLLIN, 0};
  const int wait = delay > 20 ? 20 : delay;
  if (count > 0) poll(fds, count, wait);
  else poll(nullptr, 0, 1);
}

// The charset parameter of the response's Content-Type, or "".
std::string CharsetOf(const LoadResponse* response) {
  if (response == nullptr || response->headerText == nullptr) return "";
  std::string text(static_cast<const char*>(Mem_Lock(response->headerText)), static_cast<size_t>(Str_HandleLength(response->headerText)));
  Mem_Unlock(response->headerText);
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  const size_t type = lower.find("\ncontent-type:");
  if (type == std::string::npos) return "";
  const size_t end = lower.find('\n', type + 1);
  const size_t at = lower.find("charset=", type);
  if (at == std::string::npos || at > end) return "";
  size_t from = at + 8, to = from;
  while (to < end && text[to] != ';' && text[to] != '\r' && text[to] != ' ') ++to;
  std::string value = text.substr(from, to - from);
  if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

std::string Hex(const uint8_t* bytes, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The dump of the frame's open document as html_dump prints it (the tree, then the markup).
void PrintTree(FrameRecord* frame) {
  DocumentRecord* record = frame->docSet.current;
  if (record == nullptr) {
    std::printf("#no document\n");
    return;
  }
  MemHandle text = nullptr;
  if (Ser_DumpTree(&record->tree, &text) != 0 || text == nullptr) {
    std::printf("#out of memory\n");
    return;
  }
  std::fwrite(Mem_Lock(text), 1, static_cast<size_t>(Str_HandleLength(text)), stdout);
  Mem_Unlock(text);
  Mem_FreeHandle(text);
  std::printf("#serialized\n");
  if (ArenaHandle html = Doc_FindHtmlElement(&record->tree)) {
    if (Ser_SerializeNode(&record->tree, html, 0, SER_OUTER, &text) == 0 && text != nullptr) {
      std::fwrite(Mem_Lock(text), 1, static_cast<size_t>(Str_HandleLength(text)), stdout);
      Mem_Unlock(text);
      Mem_FreeHandle(text);
      std::printf("\n");
    }
  }
}

const char* KindName(int32_t kind) {
  static const char* const kNames[] = {"image", "stream", "sheet", "script", "object", "custom"};
  return kind >= 0 && kind < SUBRES_KINDS ? kNames[kind] : "unclaimed";
}

std::string AtomText(Atom atom) {
  return atom != nullptr ? std::string(Atom_Text(atom), static_cast<size_t>(Atom_Length(atom))) : "-";
}

const char* RecordState(const SubresourceItem* item) {
  if ((item->marks & (SUBRES_WAIT_HOST | SUBRES_WAIT_SHARE)) != 0) return "waiting";
  if (item->load == nullptr) return "unopened";
  const LoadEntry* entry = item->load->entry;
  if (entry != nullptr && (entry->flags & ENTRY_FAILED) != 0) return "failed";
  return Req_IsComplete(item->load) ? "done" : "loading";
}

// One line per sub-resource record of the frame's store, the sheets delivered in cascade order and
// the armed timers.
void PrintResources(BrowserInstance* browser, FrameRecord* frame) {
  DocItemStore* store = frame->itemStore;
  if (store == nullptr || store->treeReady == 0) {
    std::printf("#no store\n");
    return;
  }
  Tree* tree = &store->tree;
  for (ArenaHandle h = Tree_GetNode(tree, store->lists[ITEM_LIST_RESOURCES])->firstChild; h != 0;
       h = Tree_GetNode(tree, h)->nextSibling) {
    const SubresourceItem* item = Sub_GetResource(store, h);
    if (item == nullptr) continue;
    const int32_t code = item->load != nullptr ? Req_GetContentType(item->load) : -1;
    const char* mime = code >= 0 ? Mime_GetName(&browser->mime, code) : nullptr;
    const LoadEntry* entry = item->load != nullptr ? item->load->entry : nullptr;
    const std::string charset = entry != nullptr ? CharsetOf(entry->response) : "";
    std::printf("resource %s %s %s %s %s\n", KindName(item->kind), AtomText(item->url).c_str(), RecordState(item),
                mime != nullptr ? mime : "-", charset.empty() ? "-" : charset.c_str());
  }
  // The sheets in cascade order: each entry before the sheets it imports, in document order.
  std::vector<std::string> delivered;
  std::vector<ArenaHandle> pending;
  auto pushChildren = [&](ArenaHandle parent) {
    const size_t from = pending.size();
    for (ArenaHandle c = Tree_GetNode(tree, parent)->firstChild; c != 0; c = Tree_GetNode(tree, c)->nextSibling)
      pending.push_back(c);
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(from), pending.end());
  };
  pushChildren(store->lists[ITEM_LIST_SHEETS]);
  while (!pending.empty()) {
    const ArenaHandle h = pending.back();
    pending.pop_back();
    const SheetEntry* e = Sub_GetSheetEntry(store, h);
    if (e->state == SHEET_FINAL_DONE) delivered.push_back(AtomText(e->url));
    pushChildren(h);
  }
  std::printf("sheets %zu\n", delivered.size());
  for (const std::string& url : delivered) std::printf("sheet %s\n", url.c_str());
  int32_t timers = 0;
  for (ArenaHandle h = Tree_GetNode(tree, store->lists[ITEM_LIST_TIMERS])->firstChild; h != 0;
       h = Tree_GetNode(tree, h)->nextSibling)
    ++timers;
  std::printf("timers %d\n", timers);
}

// Paints the whole client area of the frame's view into the bitmap and writes it: 1, or 0 when
// the PNG could not be written.
int32_t Render(FrameRecord* frame, const Options& options) {
  Rect client;
  View_GetClientRect(&frame->view, &client);
  const intptr_t target = Gfx_FrameBeginPaint(frame, &client);
  if (target != 0) {
    View_Paint(&frame->view, target, nullptr);
    Gfx_FrameEndPaint(frame);
  }
  Bitmap* bitmap = options.bitmap;
  const void* pixels = Gfx_BitmapLock(bitmap, nullptr, nullptr);
  const int32_t written = Gfx_WritePngArgb(options.render, pixels, bitmap->width, bitmap->height, bitmap->stride, 1);
  Gfx_BitmapUnlock(bitmap);
  if (!written) std::fprintf(stderr, "brwload: cannot write %s\n", options.render);
  return written;
}

// ---- Document edits (--edit): tools/doc_edit_lines.h ----

std::vector<std::string> ReadLines(const char* path) {
  std::vector<std::string> lines;
  FILE* file = std::fopen(path, "rb");
  if (!file) return lines;
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  std::fclose(file);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] != '#') lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The player's scheme loaders.
void RegisterLoaders(BrowserInstance* browser) {
  Brw_RegisterSchemeLoader(browser, SCHEME_HTTP, &browser->fetchGlue.ops);
  Brw_RegisterSchemeLoader(browser, SCHEME_HTTPS, &browser->fetchGlue.ops);
  Brw_RegisterSchemeLoader(browser, SCHEME_FILE, &browser->builtinLoaders[2].ops);
  Brw_RegisterSchemeLoader(browser, SCHEME_DATA, &browser->builtinLoaders[0].ops);
  Brw_RegisterSchemeLoader(browser, SCHEME_ABOUT, &browser->builtinLoaders[1].ops);
}

int Load(BrowserInstance* browser, const Options& options) {
  RegisterLoaders(browser);
  // The host answers challenges, as the engine preferences let it.
  browser->fetchGlue.flags |= FETCH_GLUE_ASK_AUTH;
  if (options.lookAhead) browser->flags |= BRW_DOC_START_OPTION;
  // The player's default cache limits (its L1 words: any count, 128 KB in all and of bodies), the
  // disk tier's the same, so that runs store and a later run finds what an earlier one kept.
  {
    int32_t memCount = 0x7fffffff, diskCount = 0x7fffffff;
    int64_t memTotal = 0x20000, memBody = 0x20000, diskTotal = 0x20000, diskBody = 0x20000;
    Cache_SetLimits(&browser->fetchGlue.cache, &memCount, &memTotal, &memBody, &diskCount, &diskTotal, &diskBody);
  }
  // With a folder of roots, servers are checked against them; without, a local test server's
  // certificate is taken as it is.
  if (options.roots != nullptr) {
    CertTrustSources sources;
    char folder[1024];
    Cert_DefaultTrustSources(&sources, folder, sizeof folder);
    sources.systemBundle = nullptr;
    sources.rootsFolder = options.roots;
    sources.report = [](void*, const char*) {};
    MemHandle trustList = nullptr;
    if (Ssl_GetRootCertList(&browser->ssl, &trustList) == 0) {
      Cert_LoadTrustSources(trustList, &sources, &g_trust);
      Ssl_ReleaseRootCertList(&browser->ssl, trustList);
    }
  } else {
    browser->ssl.callbacks.certWarning = AcceptCertificate;
  }
  WindowRecord* window = Brw_CreateWindow(browser, 1, 2, 3, nullptr);
  if (window == nullptr) {
    std::printf("error -6\n");
    return 1;
  }
  FrameRecord* top = window->topFrame;
  Atom url = Atom_InternCStr(options.url);
  LoadRequest request{};
  const uint32_t mode = options.cacheOnly ? LOAD_CACHE_ONLY : LOAD_CACHE_DEFAULT;
  const int32_t method = options.post != nullptr ? LOAD_METHOD_POST : LOAD_METHOD_GET;
  int32_t r = Req_Init(&request, &browser->loadManager, mode, method, nullptr, url, 0, nullptr);
  Atom_Release(url);
  if (r == 0 && options.post != nullptr &&
      !Req_SetPostData(&request, 1, options.post, static_cast<int32_t>(std::strlen(options.post))))
    r = -6;
  InitiatorInfo initiator{};
  int32_t started = 0;
  if (r == 0) r = Frm_Navigate(top, &request, &initiator, 0, &started);
  Req_Dispose(&request);
  if (r == 0 && options.viewer && top->pendingLoad != nullptr)
    Req_SetContentType(top->pendingLoad, MIME_VIEWER_DOCUMENT, 1);
  // A handle of our own on the load's entry: its outcome stays readable whatever the frame does.
  LoadHandle* handle = top->pendingLoad != nullptr ? Req_CloneHandle(top->pendingLoad) : nullptr;
  if (r != 0 || handle == nullptr) {
    std::printf("error %d\n", r != 0 ? r : -6);
    if (handle != nullptr) Req_FreeHandle(handle);
    Brw_DestroyWindow(browser, window);
    return 1;
  }
  LoadEntry* e = handle->entry;
  // Until the window says its loads are over (event 2) and the entry has ended.
  EventLog events;
  events.options = &options;
  for (int32_t round = 0; round < 2000000; ++round) {
    const int32_t delay = Brw_Step(browser);
    AnswerRequests(browser, &events);
    // With --resources, also until the frame's store has settled.
    const bool settled = !options.resources || top->itemStore == nullptr || !Sub_StoreOpen(top->itemStore) ||
                         (Sub_ResourcesSettled(top->itemStore) && Sub_SheetsPending(top->itemStore, 0) == 0);
    // With --render, also until the document is complete, its images are in and its layout done.
    const bool laidOut = (options.render == nullptr && !options.elements && !options.scrollPosition) || (e->flags & ENTRY_FAILED) != 0 ||
                         (FramePage_TreeLaidOut(top) && (top->itemStore == nullptr || !Sub_StoreOpen(top->itemStore) ||
                                           Sub_ResourcesSettled(top->itemStore)));
    if (events.ended && (e->flags & ENTRY_COMPLETE) && settled && laidOut) break;
    Sleep(browser, delay == BRW_IDLE ? 20 : delay);
  }
  // The edits, each as a script makes it: repeated in later steps while the document is busy, then
  // stepped until the frame is laid out again.
  if (options.edits != nullptr && (top->flags & FRAME_DOC_OPEN) && top->docSet.current != nullptr) {
    int32_t index = 0;
    for (const std::string& line : ReadLines(options.edits)) {
      int32_t answer = -2;
      int32_t tries = 0;
      for (int32_t round = 0; round < 200000; ++round) {
        answer = DocEdit_Apply(top->docSet.current, line);
        if (answer != -2) break;
        ++tries;
        const int32_t delay = Brw_Step(browser);
        AnswerRequests(browser, &events);
        Sleep(browser, delay == BRW_IDLE ? 0 : std::min(delay, 5));
      }
      std::printf("edit %d %d%s\n", ++index, answer, tries ? " after busy" : "");
    }
    for (int32_t round = 0; round < 200000; ++round) {
      const int32_t delay = Brw_Step(browser);
      AnswerRequests(browser, &events);
      if (FramePage_LaidOut(top) && delay == BRW_IDLE) break;
      Sleep(browser, delay == BRW_IDLE ? 0 : std::min(delay, 5));
    }
  }
  // A challenge that no credentials answered is delivered as it is, but the page was not loaded.
  const bool unanswered = e->status == 401 || e->status == 407;
  const bool failed = (e->flags & ENTRY_FAILED) != 0 || !(e->flags & ENTRY_COMPLETE) || unanswered;
  std::printf("status %d\n", e->status);
  std::printf("url %.*s\n", Atom_Length(e->url), Atom_Text(e->url));
  const int32_t code = e->response != nullptr ? e->response->mime : -1;
  const char* name = code >= 0 ? Mime_GetName(&browser->mime, code) : nullptr;
  std::printf("type %s\n", name != nullptr ? name : "");
  std::printf("charset %s\n", CharsetOf(e->response).c_str());
  int32_t received = 0;
  const uint8_t* bytes = Req_LockResponseBody(handle, &received);
  uint8_t digest[20];
  Sha1State sha1;
  Md_Sha1Init(&sha1);
  if (bytes != nullptr && received > 0) Md_Sha1Update(&sha1, bytes, received);
  if (bytes != nullptr) Req_UnlockBody(handle);
  Md_Sha1Final(&sha1, digest);
  std::printf("body %d sha1 %s\n", bytes != nullptr ? received : 0, Hex(digest, sizeof digest).c_str());
  if (failed) std::printf("error %d\n", e->error != 0 ? e->error : unanswered ? -181 : -1);
  if (options.tree && (top->flags & FRAME_DOC_OPEN)) PrintTree(top);
  if (options.resources) PrintResources(browser, top);
  if (options.elements) FramePage_PrintElements(top);
  if (options.scrollPosition) {
    // The load-time positioning settles in the frame's steps after the layout is done.
    for (int32_t round = 0; round < 200000 && (top->view.flags & VIEW_LOAD_SETTLED) == 0; ++round) {
      const int32_t delay = Brw_Step(browser);
      AnswerRequests(browser, &events);
      if (delay == BRW_IDLE && (top->view.flags & VIEW_LOAD_SETTLED) == 0 && round > 1000) break;
      Sleep(browser, delay == BRW_IDLE ? 0 : std::min(delay, 5));
    }
    std::printf("scroll %d %d\n", top->view.scrollX, top->view.scrollY);
  }
  const int32_t painted = options.render != nullptr ? Render(top, options) : 1;
  Req_FreeHandle(handle);
  Brw_DestroyWindow(browser, window);
  // What the window's teardown queued.
  AnswerRequests(browser, &events);
  if (!painted) return 3;
  return failed ? 1 : 0;
}


// ---- The history mode (--history) ----

struct HistoryOptions {
  std::vector<std::string> loads;  // URL or NAME=URL
  int32_t go = 0;
  const char* visited = nullptr;
};

bool IsFrameOf(WindowRecord* window, FrameRecord* frame) {
  for (FrameRecord* f = window->topFrame; f != nullptr; f = Frm_NextInTree(window->topFrame, f))
    if (f == frame) return true;
  return false;
}

FrameRecord* FrameNamed(WindowRecord* window, const std::string& name) {
  for (FrameRecord* f = window->topFrame; f != nullptr; f = Frm_NextInTree(window->topFrame, f))
    if (f->name != nullptr && name == std::string(Atom_Text(f->name), static_cast<size_t>(Atom_Length(f->name))))
      return f;
  return nullptr;
}

// Steps until every frame of the window shows a complete document and nothing is pending or
// loading, through a run of steps (a drawn window keeps timers of its own, so the browser is not
// always idle).
void StepUntilIdle(BrowserInstance* browser, WindowRecord* window, EventLog* log) {
  int32_t quiet = 0;
  for (int32_t round = 0; round < 200000 && quiet < 20; ++round) {
    const int32_t delay = Brw_Step(browser);
    AnswerRequests(browser, log);
    bool settled = window->loadsInProgress == 0;
    for (FrameRecord* f = window->topFrame; f != nullptr && settled; f = Frm_NextInTree(window->topFrame, f))
      settled = f->pendingLoad == nullptr && ((f->flags & FRAME_HIDDEN) != 0 || (f->flags & FRAME_DOC_COMPLETE) != 0);
    quiet = settled ? quiet + 1 : 0;
    if (!settled) Sleep(browser, delay == BRW_IDLE ? 1 : std::min(delay, 5));
  }
}

std::string AtomString(Atom atom) {
  return atom != nullptr ? std::string(Atom_Text(atom), static_cast<size_t>(Atom_Length(atom))) : std::string("-");
}

int LoadHistory(BrowserInstance* browser, const HistoryOptions& options) {
  RegisterLoaders(browser);
  WindowRecord* window = Brw_CreateWindow(browser, 1, 2, 3, nullptr);
  if (window == nullptr) {
    std::printf("error -6\n");
    return 1;
  }
  VisitedStore* visited = &window->windowClass->visited;
  if (options.visited != nullptr && access(options.visited, F_OK) == 0) {
    RecordLoadOps ops;
    Visit_FillLoadOps(visited, &ops);
    if (!Rec_LoadClass(&ops, options.visited)) std::fprintf(stderr, "brwload: %s was not read whole\n", options.visited);
  }
  EventLog events;
  events.quiet = true;
  char folder[4096];
  std::string base = getcwd(folder, sizeof folder) != nullptr ? std::string("file://") + folder + "/" : "file:///";
  int status = 0;
  for (const std::string& item : options.loads) {
    FrameRecord* frame = window->topFrame;
    std::string text = item;
    const size_t equals = item.find('=');
    if (equals != std::string::npos && item.find(':') > equals) {
      frame = FrameNamed(window, item.substr(0, equals));
      text = item.substr(equals + 1);
      if (frame == nullptr) {
        std::printf("error no frame %s\n", item.substr(0, equals).c_str());
        status = 1;
        continue;
      }
    }
    // An address with a scheme is taken as it is; any other resolves against the frame's document.
    const size_t colon = text.find(':');
    const bool absolute = colon != std::string::npos && text.find('/') > colon;
    LoadRequest request{};
    int32_t r = 0;
    if (absolute) {
      Atom url = Atom_InternCStr(text.c_str());
      r = Req_Init(&request, &browser->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, url, 0, nullptr);
      Atom_Release(url);
    } else {
      const Atom shown = Frm_GetDocUrl(frame);
      Atom baseAtom = shown != nullptr ? Atom_Retain(shown) : Atom_InternCStr(base.c_str());
      r = Req_InitWithCharset(&request, &browser->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, baseAtom,
                              text.data(), static_cast<int32_t>(text.size()), 0, nullptr);
      Atom_Release(baseAtom);
    }
    InitiatorInfo initiator{};
    int32_t started = 0;
    if (r == 0) r = Frm_Navigate(frame, &request, &initiator, 0, &started);
    Req_Dispose(&request);
    if (r != 0) {
      std::printf("error %d %s\n", r, item.c_str());
      status = 1;
      continue;
    }
    StepUntilIdle(browser, window, &events);
  }
  if (options.go != 0) {
    InitiatorInfo initiator{};
    if (!Hist_Go(window->history, options.go, 0, &initiator)) std::printf("go refused\n");
    StepUntilIdle(browser, window, &events);
  }
  HistoryList* history = window->history;
  int32_t back = 0;
  while (Hist_EntryAt(history, -(back + 1)) != 0) ++back;
  for (int32_t offset = -back; Hist_EntryAt(history, offset) != 0; ++offset) {
    Atom url = nullptr;
    if (!Hist_GetEntryInfo(history, offset, &url, nullptr, nullptr, nullptr, nullptr, nullptr)) break;
    std::printf("history%s %s\n", offset == 0 ? "*" : "", AtomString(url).c_str());
    if (url != nullptr) Atom_Release(url);
  }
  for (FrameRecord* frame : events.reloaded) {
    if (!IsFrameOf(window, frame) || frame == window->topFrame) continue;
    std::printf("reloaded %s %s\n", AtomString(frame->name).c_str(), AtomString(Frm_GetDocUrl(frame)).c_str());
  }
  Brw_DestroyWindow(browser, window);
  AnswerRequests(browser, &events);
  if (options.visited != nullptr) {
    RecordSaveOps ops;
    Visit_FillSaveOps(visited, &ops);
    if (!Rec_SaveClass(&ops, options.visited)) {
      std::fprintf(stderr, "brwload: %s could not be written\n", options.visited);
      status = 1;
    }
    for (int32_t i = 0; i < visited->count; ++i) std::printf("visited %s\n", AtomString(visited->records[i].url).c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  HistoryOptions history;
  const bool historyMode = argc > 1 && std::strcmp(argv[1], "--history") == 0;
  bool historyUsage = false;
  for (int i = 2; historyMode && i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--go" && i + 1 < argc) {
      char* end = nullptr;
      history.go = static_cast<int32_t>(std::strtol(argv[++i], &end, 10));
      if (end == argv[i] || *end != 0) historyUsage = true;
    } else if (a == "--visited" && i + 1 < argc) {
      history.visited = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      historyUsage = true;
    } else {
      history.loads.push_back(a);
    }
  }
  if (historyMode && (historyUsage || history.loads.empty())) {
    std::fprintf(stderr, "usage: brwload --history URL... [--go N] [--visited FILE]\n");
    return 2;
  }
  for (int i = 1; !historyMode && i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--post" && i + 1 < argc) {
      options.post = argv[++i];
    } else if (a == "--cache-only") {
      options.cacheOnly = true;
    } else if (a == "--user" && i + 1 < argc) {
      const std::string both = argv[++i];
      const size_t colon = both.find(':');
      options.user = both.substr(0, colon);
      options.password = colon != std::string::npos ? both.substr(colon + 1) : "";
      options.hasUser = true;
    } else if (a == "--roots" && i + 1 < argc) {
      options.roots = argv[++i];
    } else if (a == "--tree") {
      options.tree = true;
    } else if (a == "--resources") {
      options.resources = true;
    } else if (a == "--look-ahead") {
      options.lookAhead = true;
    } else if (a == "--viewer") {
      options.viewer = true;
    } else if (a == "--edit" && i + 1 < argc) {
      options.edits = argv[++i];
    } else if (a == "--render" && i + 1 < argc) {
      options.render = argv[++i];
    } else if (a == "--elements") {
      options.elements = true;
    } else if (a == "--scroll-position") {
      options.scrollPosition = true;
    } else if (a == "--size" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2) options.width = 0;
    } else if (a[0] != '-' && options.url == nullptr) {
      options.url = argv[i];
    } else {
      options.url = nullptr;
      break;
    }
  }
  if ((!historyMode && options.url == nullptr) || options.width <= 0 || options.height <= 0 || options.width > 4096 ||
      options.height > 4096) {
    std::fprintf(stderr,
                 "usage: brwload [--post TEXT] [--cache-only] [--user U:P] [--roots DIR] [--tree] [--resources] "
                 "[--look-ahead] [--viewer] [--edit FILE] [--render OUT.png] [--elements] [--scroll-position] [--size WxH] URL\n");
    return 2;
  }
  const int32_t size = 3 << 20;
  void* primary = Os_SysAlloc(static_cast<size_t>(size));
  if (primary == nullptr || !Mem_StartRuntime(primary, size)) {
    std::fprintf(stderr, "brwload: no engine heap\n");
    return 1;
  }
  // The file: loader reads through the port's file table, which the player sets up at start.
  Port_InitFileTable();
  static const MemSysOps ops = {.alloc = SysAlloc, .realloc = SysRealloc, .free = SysFree};
  Mem_SetSysOps(&ops);
  MemGrowthPolicy policy = {.limit = 256 << 20, .minRegionSize = 1 << 20, .enabled = 1};
  Mem_SetGrowthPolicy(&policy);
  int status = 1;
  {
    // With --render the window draws into a bitmap of its size, with the test font.
    PixelFormatTable formats;
    Bitmap bitmap{};
    const HostFontTable fonts = TestFont_Table();
    const ViewHostOps* canvas = nullptr;
    // The history mode draws too: the frames of a frameset need the views the canvas gives.
    const bool drawn = historyMode || options.render != nullptr || options.elements || options.scrollPosition;
    if (drawn) {
      if (!PageCanvas_AllocateWindow(&bitmap, &formats, options.width, options.height)) {
        std::fprintf(stderr, "brwload: no memory for the bitmap\n");
        return 1;
      }
      options.bitmap = &bitmap;
      canvas = PageCanvas_Begin(&bitmap, options.width, options.height, &fonts);
    }
    auto browser = std::make_unique<BrowserInstance>();
    if (!Brw_Init(browser.get())) {
      std::fprintf(stderr, "brwload: the browser instance could not be built\n");
    } else {
      // The canvas with the control services beside its drawing.
      static ViewHostOps withControls;
      if (canvas != nullptr) {
        withControls = *canvas;
        if (!BrwloadControls_Begin(browser.get(), &withControls, options.width, options.height))
          std::fprintf(stderr, "brwload: no control root; controls are not drawn\n");
        canvas = &withControls;
        Brw_SetViewHostTables(browser.get(), 0, canvas, nullptr);
        // Decoded frames are kept in the canvas's 32-bit pixels: opaque ones as they are, others
        // with an alpha plane.
        Brw_SetImageFormatWord(browser.get(), 1, PIXFMT_XRGB8888);
        Brw_SetImageFormatWord(browser.get(), 2, PIXFMT_XRGB8888_A8);
        // The display is the canvas's 32-bit bitmap: a canvas element paints for it.
        browser->displayFormat = PIXFMT_XRGB8888;
      }
      status = historyMode ? LoadHistory(browser.get(), history) : Load(browser.get(), options);
      Brw_Destroy(browser.get());
    }
    if (canvas != nullptr) BrwloadControls_End();
    PageCanvas_End();
    if (drawn) Gfx_BitmapFree(&bitmap);
    if (g_trust != nullptr) Cert_FreeTrustData(g_trust);
  }
  Mem_StopRuntime();
  Os_SysFree(primary);
  std::fflush(stdout);
  return status;
}
