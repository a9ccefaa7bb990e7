// pagerun [--base URL] [--answers FILE] [--fake-clock] [--chunk N] [--no-defer] PAGE.html: loads the
// file's bytes as a frame document of a headless browser instance (through an in-memory load, as
// html_dump does) at the base address (default file:), with scripts on, and steps the documents and
// their script queue until idle; with --fake-clock the clock jumps to each next wake time instead of
// waiting (timers included; a run waits at most --run-for ms of that clock for timers, default
// 60000). --screen WxH sets the simulated device screen (default 240x320). The window has print(...) (its arguments as text joined by a blank). It prints, in order,
// "log: TEXT" for each print, "error: NAME: MESSAGE" for each uncaught exception, "host: KIND ..." for
// each host request ("host: alert TEXT", "host: confirm TEXT -> ANSWER", "host: prompt TEXT
// [DEFAULT] -> ANSWER", "host: open URL TARGET", else the kind's number; answered from the answers
// file, one answer a line: a number, or a prompt's text with "#cancel" for none; else with the
// request's default answer), then "#document" and the markup of the document element. --chunk offers the body N bytes
// at a time; --no-defer leaves deferred scripts unrun. --fail-at N makes the N-th allocation after
// the browser's start fail (for tests); --go URL (repeatable) navigates the frame to URL once the
// page has run, as the host would (a javascript: address runs in the page); --event "KIND SELECTOR"
// (repeatable) shows the page in a real browser frame instead (laid out at the screen's size with
// the test font, its window's load event sent, stepped until nothing is pending, its timers
// waited for (with --fake-clock the clock jumps to them); --chunk and --go do not apply;
// --fail-at counts from the browser's start) and, once it has settled, sends a DOM event of that kind to the element the selector names
// ("#id", a tag name, or "document") through the frame's event store, where listeners and on*
// handlers run, each after what the earlier ones started; --count-allocs writes "pagerun: N allocations" to standard
// error; --collect-every-step collects garbage at every script step and slice; the window also has
// gc(), a collection now; --move-all moves every unpinned block at each allocation (for tests); --charset NAME reads the
// page in that charset (else UTF-8); --ask-before-xhr makes the frame ask the host (request kind 14)
// before each XMLHttpRequest goes out; --allow-origin PREFIX installs an origin hook that lets a page
// without an origin reach the URLs that begin with PREFIX; --body-limit N sets the load manager's
// response body limit to N bytes. --canvas-log prints "canvas: NAME N ..." for
// each drawing call a canvas method makes, with the numbers the call receives (a flag as 0 or 1),
// in order with the page's other lines. --snapshot OUT.png shows the page in a real frame (as --event
// does) and writes the first canvas element's bitmap to OUT.png once the page has settled (exit 1
// when there is none or it cannot be written); --argb-display makes the device's display 32-bit ARGB
// (canvases then draw with an alpha channel) instead of 16-bit. The page's requests reach the network. Exit status 0, 1 when the page could not be loaded, 3 when the engine heap is damaged or
// the run left blocks on it. --fail-each runs the page once counting its allocations, then once with
// each of them failing in turn, every run in a process of its own forked from this one (so a crash
// stays that run's): it writes "pagerun: N allocations", then each run that ended otherwise than
// with status 0 or 1, that ended with 0 but printed neither its tree nor "#out of memory", or that
// left or damaged the heap, with its output, and "pagerun: N runs, K
// unclean"; exit 0 when none was.
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "browser/frame_events.h"
#include "dom/canvas_binding.h"
#include "dom/frame_scripts.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "graphics/bitmap.h"
#include "graphics/canvas_element.h"
#include "graphics/canvas_state.h"
#include "graphics/png_writer.h"
#include "graphics/pixel_format.h"
#include "graphics/tests/test_font_table.h"
#include "layout/layout_context.h"
#include "paint/input/input_hooks.h"
#include "platform/os_memory.h"
#include "platform/os_screen.h"
#include "style/html_doc_internal.h"
#include "tools/page_canvas.h"
#include "tools/page_script.h"
#include "tools/read_file.h"

namespace {

constexpr int32_t kHeapSize = 256 << 20;

// ---- The page in a real frame (--event) ----

const PageScriptOptions* g_frameOptions = nullptr;
const char* g_snapshot = nullptr;  // --snapshot
bool g_argbDisplay = false;        // --argb-display

// The bitmap of the document's first canvas element as a PNG file: 1, or 0 with the reason told.
int32_t WriteCanvasSnapshot(FrameRecord* frame, DocTree* tree, const char* path) {
  const ArenaHandle element = tree ? PageScript_Select(tree, "canvas") : 0;
  const ArenaHandle record = element ? Hdoc_GetSlot(tree, element, 1) : 0;
  CanvasContext* canvas = record && frame->itemStore ? Cnv_ElementContext(frame->itemStore, record) : nullptr;
  if (!canvas || !(canvas->flags & CANVAS_HAS_PIXELS)) {
    fprintf(stderr, "pagerun: no canvas with pixels to write\n");
    return 0;
  }
  Bitmap* b = &canvas->bitmap;
  if (b->formatId != PIXFMT_ARGB8888 && !Gfx_BitmapConvertFormat(b, PIXFMT_ARGB8888)) return 0;
  uint8_t* plane = nullptr;
  void* palette = nullptr;
  const void* pixels = Gfx_BitmapLock(b, &plane, &palette);
  const int32_t written = pixels && Gfx_WritePngArgb(path, pixels, b->width, b->height, b->stride, 0);
  if (pixels) Gfx_BitmapUnlock(b);
  if (!written) fprintf(stderr, "pagerun: cannot write %s\n", path);
  return written;
}

// The window of the frame's document gets print(...) and the caller's functions, and its queue
// reports uncaught exceptions.
int32_t FrameDocumentStart(JsContext* context, JsObjectHandle global, FrameRecord* frame, void*) {
  Js_DefineMethodRow(context, global, context->environment->holder, &PAGE_SCRIPT_PRINT_ROW);
  Js_DefineMethodRow(context, global, context->environment->holder, &PAGE_SCRIPT_GC_ROW);
  if (g_frameOptions && g_frameOptions->collectEveryStep && frame->window && frame->window->browser)
    frame->window->browser->scriptHost.host.flags |= HOST_FLAG_COLLECT_EVERY_STEP;
  if (DocScriptHost* store = Host_FrameDocScripts(frame)) store->contextEnded = PageScript_ContextEnded;
  return 1;
}

bool FrameSettled(FrameRecord* frame) {
  return (frame->flags & FRAME_DOC_COMPLETE) != 0 && (frame->view.flags & VIEW_LAYOUT_PENDING) == 0 &&
         (frame->view.layout.flags & LAYOUT_COMPLETE) != 0 && frame->pendingLoad == nullptr;
}

// The browser's wake (a host answer, a load's news): the wait for the next due time ends early.
struct FrameWake {
  std::mutex lock;
  std::condition_variable woken;
  bool pending = false;
};

void WakeFrame(void* context) {
  FrameWake* wake = static_cast<FrameWake*>(context);
  {
    std::lock_guard<std::mutex> hold(wake->lock);
    wake->pending = true;
  }
  wake->woken.notify_one();
}

// Steps the browser as the player's host does, answering its requests, until nothing is pending
// (the frame settled, no request waiting, no load open and no timer left) or for at most ms of the
// run's clock. Between steps the run waits for what the step said is due next, a timer's time:
// the fake clock jumps there and the windows are woken; the real clock is waited on until then or
// until the browser is woken. While the frame or a request still loads, the sockets are waited on
// instead, a few milliseconds at a time.
void StepFrame(PageScriptPage* page, FrameRecord* frame, int32_t ms, bool fakeClock, FrameWake* wake) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int32_t jumped = 0;
  while (std::chrono::steady_clock::now() < end && jumped < ms) {
    const int32_t delay = Brw_Step(page->browser);
    PageScript_AnswerRequests(page);
    if (delay <= 0) continue;
    // What the page still waits for: its document and loads, a request, a timer. The other things
    // a step may name a time for (a collection, an animation) do not keep the run going.
    const bool settled = FrameSettled(frame);
    const int32_t loading = PageScript_StepNetwork(page->browser);
    if (settled && loading == 0 && Brw_CountRequests(page->browser) == 0 &&
        (delay == BRW_IDLE || Host_CountTimers(&page->browser->scriptHost.host) == 0))
      return;
    if (!settled || loading > 0) {
      PageScript_WaitNetwork(page->browser, delay < 5 ? delay : 5);
    } else if (fakeClock) {
      const int32_t step = delay < ms - jumped ? delay : ms - jumped;
      g_pageScriptNow += static_cast<uint32_t>(step);
      jumped += step;
      Brw_Wake(page->browser);
    } else {
      std::unique_lock<std::mutex> hold(wake->lock);
      const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
      wake->woken.wait_until(hold, due < end ? due : end, [wake] { return wake->pending; });
      wake->pending = false;
    }
  }
}

// The page shown in a window's top frame, laid out at the device screen's size with the test font;
// the host's events go to the laid-out elements through the frame's event store.
int RunInFrame(const std::string& bytes, const PageScriptOptions& o, int32_t* allocations) {
  int32_t width = 0, height = 0;
  Os_GetScreenSize(&width, &height);
  PixelFormatTable formats;
  Bitmap bitmap;
  if (!PageCanvas_AllocateWindow(&bitmap, &formats, width, height)) return 1;
  const HostFontTable fonts = TestFont_Table();
  const ViewHostOps* canvas = PageCanvas_Begin(&bitmap, width, height, &fonts);
  int status = 0;
  {
    auto browser = std::make_unique<BrowserInstance>();
    if (Brw_Init(browser.get()) != 1) {
      fprintf(stderr, "pagerun: the browser could not start\n");
      status = 1;
    } else {
      if (g_argbDisplay) browser->displayFormat = PIXFMT_ARGB8888;
      g_frameOptions = &o;
      browser->scriptHost.documentStart = FrameDocumentStart;
      if (o.failAt > 0 || o.countAllocs) Mem_SetDebugFailAt(o.failAt > 0 ? o.failAt : 0x7fffffff, 0);
      Brw_SetViewHostTables(browser.get(), 0, canvas, nullptr);
      PageScriptPage page{};
      page.browser = browser.get();
      page.answers = o.answers;
      // The window's own progress and status requests are no part of the page's transcript.
      page.quietWindowRequests = true;
      // The input code reaches the frame's event store through the browser's half of its host table.
      static InputHostOps inputOps;
      inputOps = InputHostOps{};
      Frm_FillInputHostOps(&inputOps);
      Inp_SetHostOps(&inputOps);
      FrameWake wake;
      Brw_SetWakeCallback(browser.get(), WakeFrame, &wake);
      WindowRecord* window = Brw_CreateWindow(browser.get(), 1, 2, 3, nullptr);
      FrameRecord* frame = window != nullptr ? window->topFrame : nullptr;
      Atom url = Atom_InternCStr(o.base.c_str());
      const int32_t loaded = frame != nullptr && url != nullptr
                                 ? Frm_LoadData(frame, url, 10, reinterpret_cast<const uint8_t*>(bytes.data()),
                                                static_cast<int32_t>(bytes.size()), 0, 0)
                                 : 0;
      if (url != nullptr) Atom_Release(url);
      if (!loaded) {
        status = 1;
      } else {
        Req_FinishBody(frame->pendingLoad);
        StepFrame(&page, frame, 5000, o.fakeClock, &wake);
        DocTree* tree = frame->docSet.current != nullptr ? &frame->docSet.current->tree : nullptr;
        for (const std::string& line : o.events) {
          const size_t blank = line.find(' ');
          const std::string kindName = line.substr(0, blank);
          const std::string selector = blank == std::string::npos ? "document" : line.substr(blank + 1);
          const int32_t kind = Dom_FindEventKindByName(kindName.data(), static_cast<int32_t>(kindName.size()));
          const ArenaHandle target = PageScript_Select(tree, selector);
          if (kind < 0 || !target) {
            fprintf(g_pageScriptOut, "event: %s: no such %s\n", line.c_str(), kind < 0 ? "kind" : "target");
            continue;
          }
          DomEventRecord event{};
          event.kind = kind;
          event.target = reinterpret_cast<void*>(static_cast<uintptr_t>(Frm_ElementBox(frame, target)));
          event.origin = frame;
          const int32_t taken = event.target != nullptr && Frm_SendDocEvent(frame, &event);
          fprintf(g_pageScriptOut, "event: %s: %s\n", line.c_str(), taken ? "sent" : "not routed");
          StepFrame(&page, frame, 2000, o.fakeClock, &wake);
        }
        if (g_snapshot && !WriteCanvasSnapshot(frame, tree, g_snapshot)) status = 1;
        fprintf(g_pageScriptOut, "#document\n");
        ArenaHandle html = tree ? Doc_FindHtmlElement(tree) : 0;
        MemHandle text = nullptr;
        if (html && Ser_SerializeNode(tree, html, 0, SER_OUTER, &text) == 0) {
          fprintf(g_pageScriptOut, "%s\n", static_cast<const char*>(text->block));
          Mem_FreeHandle(text);
        } else {
          fprintf(g_pageScriptOut, "#out of memory\n");
        }
      }
      if (window != nullptr) Brw_DestroyWindow(browser.get(), window);
      PageScript_AnswerRequests(&page);
      Brw_Destroy(browser.get());
      Inp_SetHostOps(nullptr);
      if (allocations) *allocations = Mem_GetDebugAllocCalls();
      Mem_SetDebugFailAt(0, 0);
    }
  }
  PageCanvas_End();
  Gfx_BitmapFree(&bitmap);
  return status;
}

// The shortest decimal text that reads back as the same double.
void PrintNumber(double value) {
  char text[40];
  if (value == static_cast<double>(static_cast<int64_t>(value)) && value > -1e15 && value < 1e15) {
    fprintf(g_pageScriptOut, " %lld", static_cast<long long>(value));
    return;
  }
  for (int precision = 1; precision <= 17; precision++) {
    snprintf(text, sizeof text, "%.*g", precision, value);
    if (strtod(text, nullptr) == value) break;
  }
  fprintf(g_pageScriptOut, " %s", text);
}

void LogCanvasCall(void*, const char* name, const double* numbers, int32_t count) {
  fprintf(g_pageScriptOut, "canvas: %s", name);
  for (int32_t i = 0; i < count; i++) PrintNumber(numbers[i]);
  fprintf(g_pageScriptOut, "\n");
}

int Usage() {
  fprintf(stderr, "usage: pagerun [--base URL] [--answers FILE] [--fake-clock] [--run-for MS] [--screen WxH] [--chunk N] [--no-defer] [--move-all] [--collect-every-step] [--charset NAME] [--ask-before-xhr] [--allow-origin PREFIX] [--body-limit N] [--canvas-log] [--snapshot OUT.png] [--argb-display] [--count-allocs | --fail-at N | --fail-each] PAGE.html\n");
  return 1;
}

}  // namespace

namespace {

// One run of the page over a fresh engine heap; its exit status.
int RunPage(const std::string& bytes, const PageScriptOptions& o) {
  void* heap = Os_SysAlloc(kHeapSize);
  if (!heap || !Mem_StartRuntime(heap, kHeapSize)) return 1;
  if (o.fakeClock) Js_SetTickSource(PageScript_FakeTicks);
  // Blocks in use before anything is built, to find what the run leaves behind.
  const auto used = [] {
    int32_t free = 0;
    Mem_GetFreeStats(&free, nullptr);
    return Mem_GetHeapTotal() - free;
  };
  const int64_t usedBefore = used();

  static PageScriptRecords records;
  int32_t allocations = 0;
  const int status = o.events.empty() && !g_snapshot ? PageScript_Run(&records, bytes, o, &allocations) : RunInFrame(bytes, o, &allocations);
  fflush(stdout);
  if (o.countAllocs) fprintf(stderr, "pagerun: %d allocations\n", allocations);
  const char* reason = nullptr;
  if (!Mem_CheckHeap(&reason)) {
    fprintf(stderr, "pagerun: the engine heap is damaged (%s)\n", reason ? reason : "?");
    return 3;
  }
  Mem_Compact();
  if (used() != usedBefore) {
    fprintf(stderr, "pagerun: the run left %d bytes on the engine heap\n", static_cast<int>(used() - usedBefore));
    return 3;
  }
  return status;
}

// One run in a forked process, its standard output and error into *output; the wait status.
int RunForked(const std::string& bytes, const PageScriptOptions& o, std::string* output) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  fflush(stdout);
  fflush(stderr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], 1);
    dup2(pipeEnds[1], 2);
    close(pipeEnds[1]);
    const int status = RunPage(bytes, o);
    fflush(stdout);
    fflush(stderr);
    exit(status);
  }
  close(pipeEnds[1]);
  output->clear();
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0) output->append(buffer, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// --fail-each: the count, then each allocation failing in turn.
int RunEachFailing(const std::string& bytes, PageScriptOptions o) {
  std::string output;
  o.countAllocs = true;
  o.failAt = 0;
  const int counted = RunForked(bytes, o, &output);
  const size_t at = output.find("pagerun: ");
  if (!WIFEXITED(counted) || WEXITSTATUS(counted) > 1 || at == std::string::npos) {
    fprintf(stderr, "pagerun: the counting run failed (status %d):\n%s", counted, output.c_str());
    return 1;
  }
  const int allocations = atoi(output.c_str() + at + 9);
  printf("pagerun: %d allocations\n", allocations);
  o.countAllocs = false;
  int unclean = 0;
  for (int n = 1; n <= allocations; n++) {
    o.failAt = n;
    const int status = RunForked(bytes, o, &output);
    const bool ended = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1);
    // A run that ends with 0 has either printed its tree or said that memory ran out.
    const bool printed = WEXITSTATUS(status) != 0 || output.find("#document\n<html>") != std::string::npos ||
                         output.find("#out of memory") != std::string::npos;
    if (ended && printed && output.find("pagerun: the") == std::string::npos) continue;
    unclean++;
    if (WIFSIGNALED(status)) printf("pagerun: failing allocation %d: signal %d\n%s\n", n, WTERMSIG(status), output.c_str());
    else printf("pagerun: failing allocation %d: status %d\n%s\n", n, WIFEXITED(status) ? WEXITSTATUS(status) : status, output.c_str());
  }
  printf("pagerun: %d runs, %d unclean\n", allocations, unclean);
  return unclean == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  PageScriptOptions o;
  const char* answersPath = nullptr;
  const char* pagePath = nullptr;
  bool failEach = false;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--base" && more) o.base = argv[++i];
    else if (a == "--answers" && more) answersPath = argv[++i];
    else if (a == "--fake-clock") o.fakeClock = true;
    else if (a == "--collect-every-step") o.collectEveryStep = true;
    else if (a == "--run-for" && more) o.runFor = atoi(argv[++i]);
    else if (a == "--screen" && more) {
      int32_t width = 0, height = 0;
      if (!Os_ParseScreenSize(argv[++i], &width, &height) || !Os_SetScreenSize(width, height)) return Usage();
    }
    else if (a == "--chunk" && more) o.dump.chunk = atoi(argv[++i]);
    else if (a == "--no-defer") o.defer = false;
    else if (a == "--fail-at" && more) o.failAt = atoi(argv[++i]);
    else if (a == "--count-allocs") o.countAllocs = true;
    else if (a == "--fail-each") failEach = true;
    else if (a == "--move-all") Mem_SetDebugMoveAll(1);
    else if (a == "--charset" && more) {
      const char* name = argv[++i];
      const CharsetInfo* row = Cs_FindByName(name, static_cast<int32_t>(strlen(name)));
      if (!row) return Usage();
      o.dump.charset = Cs_RowId(row);
    }
    else if (a == "--ask-before-xhr") o.askBeforeXhr = true;
    else if (a == "--allow-origin" && more) o.allowPrefix = argv[++i];
    else if (a == "--body-limit" && more) o.bodyLimit = atoi(argv[++i]);
    else if (a == "--go" && more) o.goes.push_back(argv[++i]);
    else if (a == "--event" && more) o.events.push_back(argv[++i]);
    else if (a == "--canvas-log") Dom_SetCanvasCallObserver(LogCanvasCall, nullptr);
    else if (a == "--snapshot" && more) g_snapshot = argv[++i];
    else if (a == "--argb-display") g_argbDisplay = true;
    else if (a[0] != '-' && !pagePath) pagePath = argv[i];
    else return Usage();
  }
  if (!pagePath) return Usage();
  std::string bytes;
  if (!Tool_ReadFile(pagePath, &bytes)) {
    fprintf(stderr, "pagerun: cannot read %s\n", pagePath);
    return 1;
  }
  if (answersPath) {
    std::string text;
    if (!Tool_ReadFile(answersPath, &text)) return Usage();
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      if (end > at && text[end - 1] == '\r') o.answers.push_back(text.substr(at, end - 1 - at));
      else if (end > at) o.answers.push_back(text.substr(at, end - at));
      at = end + 1;
    }
  }
  if (!failEach) return RunPage(bytes, o);
  return RunEachFailing(bytes, o);
}
