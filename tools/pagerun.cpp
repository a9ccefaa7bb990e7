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
// (repeatable) then sends a DOM event of that kind to the element the selector names ("#id", a tag
// name, or "document") through the input layer's routing, after what the earlier ones started; --count-allocs writes "pagerun: N allocations" to standard
// error; --move-all moves every unpinned block at each allocation (for tests); --charset NAME reads the
// page in that charset (else UTF-8); --ask-before-xhr makes the frame ask the host (request kind 14)
// before each XMLHttpRequest goes out; --allow-origin PREFIX installs an origin hook that lets a page
// without an origin reach the URLs that begin with PREFIX. The page's requests reach the network. Exit status 0, 1 when the page could not be loaded, 3 when the engine heap is damaged or
// the run left blocks on it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/charsets/cs_table.h"
#include "foundation/heap/mem.h"
#include "platform/os_memory.h"
#include "platform/os_screen.h"
#include "tools/page_script.h"
#include "tools/read_file.h"

namespace {

constexpr int32_t kHeapSize = 256 << 20;

int Usage() {
  fprintf(stderr, "usage: pagerun [--base URL] [--answers FILE] [--fake-clock] [--run-for MS] [--screen WxH] [--chunk N] [--no-defer] [--move-all] [--charset NAME] [--ask-before-xhr] [--allow-origin PREFIX] PAGE.html\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  PageScriptOptions o;
  const char* answersPath = nullptr;
  const char* pagePath = nullptr;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--base" && more) o.base = argv[++i];
    else if (a == "--answers" && more) answersPath = argv[++i];
    else if (a == "--fake-clock") o.fakeClock = true;
    else if (a == "--run-for" && more) o.runFor = atoi(argv[++i]);
    else if (a == "--screen" && more) {
      int32_t width = 0, height = 0;
      if (!Os_ParseScreenSize(argv[++i], &width, &height) || !Os_SetScreenSize(width, height)) return Usage();
    }
    else if (a == "--chunk" && more) o.dump.chunk = atoi(argv[++i]);
    else if (a == "--no-defer") o.defer = false;
    else if (a == "--fail-at" && more) o.failAt = atoi(argv[++i]);
    else if (a == "--count-allocs") o.countAllocs = true;
    else if (a == "--move-all") Mem_SetDebugMoveAll(1);
    else if (a == "--charset" && more) {
      const char* name = argv[++i];
      const CharsetInfo* row = Cs_FindByName(name, static_cast<int32_t>(strlen(name)));
      if (!row) return Usage();
      o.dump.charset = Cs_RowId(row);
    }
    else if (a == "--ask-before-xhr") o.askBeforeXhr = true;
    else if (a == "--allow-origin" && more) o.allowPrefix = argv[++i];
    else if (a == "--go" && more) o.goes.push_back(argv[++i]);
    else if (a == "--event" && more) o.events.push_back(argv[++i]);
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
  const int status = PageScript_Run(&records, bytes, o, &allocations);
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
