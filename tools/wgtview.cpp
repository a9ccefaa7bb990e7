// wgtview: opens a widget of a store the way a widget view does and prints what the view loads.
//
//   wgtview --store DIR --id N [--flags F] [--path NAME]...
//
// DIR is the store as wgtinstall takes it (the prefix of the store files: a folder with its "/").
//
// N is a store widget id, or "folder:K" for the K-th unpacked folder widget of the data root. The
// view's start document is "index.html" ("landscape.html" with bit 8 of F) resolved against
// "widget://localhost/"; every --path is loaded after it. Each load runs through the view's load
// group and the widget loader (config.xml, then the data file, then the document), stepped by a load
// manager of its own. Lines:
//   config id=ID width=W height=H network=0|1 netaccess=COUNT
//   load URL -> CODE BYTES     the load's error code (0) and the bytes it gave
//   #document                  then the start document's tree and markup as html_dump prints them
// With --ms N the view runs in a real browser instead: the widget runtime over the player's engine
// calls (shell/widget_engine.h) opens the start document in an engine window's top frame and the
// engine is stepped until the runtime has said the view may be shown (request 2050) and the load
// has ended, or N ms have passed. Lines:
//   open -> CODE               Wgt_OpenStartDocument's answer
//   request KIND WORD...       each host request of the runtime (kinds from 2050), as it is taken
//   event CODE                 the window's events (2: its loads ended)
//   document URL               the top frame's document once it is open
// Exit status 0 when the start document loaded, 1 otherwise, 2 for a usage error.
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/frames.h"
#include "browser/host_api.h"
#include "browser/request_queue.h"
#include "foundation/heap/mem.h"
#include "foundation/port/port_file.h"
#include "foundation/port/port_ticks.h"
#include "foundation/text/atom.h"
#include "platform/os_memory.h"
#include "shell/widget_engine.h"
#include "tools/html_dump.h"
#include "widgetpkg/record_config.h"
#include "widgetpkg/url_permissions.h"
#include "widgetpkg/widget_loader.h"
#include "widgetpkg/widget_view_runtime.h"
#include "widgets/store_object.h"
#include "widgets/widget_folders.h"

namespace {

struct Options {
  std::string store;
  std::string id;
  int32_t flags = 0;
  std::vector<std::string> paths;
  int32_t ms = -1;  // with --ms: the engine run's longest time
};

int Usage() {
  fprintf(stderr, "usage: wgtview --store DIR --id N|folder:K [--flags F] [--path NAME]... | [--ms N]\n");
  return 2;
}

struct Manager {
  Tree tree;
  SchemeRegistry schemes;
  MimeRegistry mime;
  LoadManager manager;
  bool made = false;
  int32_t Start() {
    if (!Tree_Init(&tree)) return 0;
    if (!Url_InitSchemes(&schemes, &tree) || !Mime_InitRegistry(&mime, &tree)) return 0;
    if (!Req_InitManager(&manager, 0, nullptr, &mime, &schemes)) return 0;
    made = true;
    return 1;
  }
  void Stop() {
    if (made) {
      Req_FreeManager(&manager);
      Mime_FreeRegistry(&mime);
    }
    Arena_Destroy(&tree);
  }
};

// Loads a URL in the view's group; the bytes and the entry's code.
int32_t Load(Manager* m, WidgetLoad* load, const std::string& url, std::string* body) {
  body->clear();
  LoadHandle* start = Req_NewHandle(nullptr);
  LoadEntry* empty = start != nullptr ? Req_NewCompletedEntry(&m->manager, nullptr) : nullptr;
  if (empty == nullptr) {
    Req_FreeHandle(start);
    return -6;
  }
  Req_SetHandleEntry(start, empty);
  Req_SetHandleCache(start, load->group);
  Atom address = Atom_Intern(url.data(), static_cast<int32_t>(url.size()), 0);
  LoadRequest request;
  int32_t code = address != nullptr ? Req_Init(&request, &m->manager, 0, LOAD_METHOD_GET, nullptr, address, 0, start) : -6;
  Atom_Release(address);
  Req_FreeHandle(start);
  if (code != 0) return code;
  LoadHandle* handle = nullptr;
  code = Req_Open(&m->manager, &request, &handle);
  Req_Dispose(&request);
  if (code != 0) return code;
  for (int32_t guard = 0; guard < 1000000 && !Req_IsComplete(handle); ++guard) {
    int32_t loading = 0;
    Req_StepManager(&m->manager, &loading);
  }
  code = handle->entry->error;
  if (code == 0 && !Req_IsComplete(handle)) code = -2;
  int32_t received = 0;
  const uint8_t* bytes = Req_LockResponseBody(handle, &received);
  if (bytes != nullptr) body->assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(Req_GetUnreadLength(handle)));
  Req_UnlockBody(handle);
  Req_FreeHandle(handle);
  return code;
}

std::string Text(MemHandle handle) {
  if (handle == nullptr) return "-";
  std::string s(static_cast<const char*>(Mem_Lock(handle)));
  Mem_Unlock(handle);
  return s;
}

// ---- The view in a real browser ----

struct EngineRun {
  bool ready = false;   // request 2050 seen
  bool ended = false;   // the window's loads ended
};

void TakeRequests(BrowserInstance* browser, EngineRun* run) {
  while (HostRequest* r = Brw_TakeRequest(browser, 0)) {
    HostResult result;
    Brw_DefaultResult(r, &result);
    if (r->kind >= WGT_REQ_DISPLAY_READY) {
      const auto* words = reinterpret_cast<const uintptr_t*>(r->argument);
      printf("request %d", static_cast<int>(r->kind));
      // The first word of the display requests is the window: printed as "window".
      const int32_t count = r->kind == WGT_REQ_DISPLAY_MODE ? 2 : 1;
      for (int32_t i = 0; words != nullptr && i < count; ++i) {
        if (i == 0 && r->kind <= WGT_REQ_DISPLAY_MODE) printf(" window");
        else printf(" %ld", static_cast<long>(words[i]));
      }
      printf("\n");
      if (r->kind == WGT_REQ_DISPLAY_READY) run->ready = true;
    } else if (r->kind == REQ_NAVIGATE || r->kind == REQ_START) {
      result.answer = 1;
    } else if (r->kind == REQ_WINDOW_EVENT) {
      printf("event %ld\n", static_cast<long>(r->window.code));
      if (r->window.code == 2) run->ended = true;
    }
    Brw_CompleteRequest(browser, r, &result);
  }
}

int RunEngine(const Options& options, WidgetStore* store, uint32_t reference) {
  auto browser = std::make_unique<BrowserInstance>();
  WidgetRuntime runtime;
  const WidgetHostSettings settings = {.hostContext = 0, .store = store, .policy = nullptr, .openUrl = nullptr,
                                       .viewOption = 0};
  if (Wgt_InitRuntime(browser.get(), &runtime, &APP_WIDGET_ENGINE_OPS, &settings) != 1) {
    fprintf(stderr, "wgtview: the widget runtime cannot start\n");
    return 1;
  }
  // The player's hooks: engine windows get their view states and steps, widget documents `widget`.
  App_InstallRuntimeHooks(browser.get(), &runtime);
  int status = 1;
  WindowRecord* window = Brw_CreateWindow(browser.get(), 1, 2, 3, nullptr);
  if (window != nullptr) {
    const int32_t code = Wgt_OpenStartDocument(&runtime, window, static_cast<uint32_t>(options.flags), reference, 0);
    printf("open -> %d\n", static_cast<int>(code));
    EngineRun run;
    const uint32_t start = Port_GetTicks();
    while (code == 0 && !(run.ready && run.ended) &&
           static_cast<int32_t>(Port_GetTicks() - start) < options.ms) {
      const int32_t delay = Brw_Step(browser.get());
      TakeRequests(browser.get(), &run);
      if (delay > 0) poll(nullptr, 0, delay > 10 ? 10 : delay);
    }
    FrameRecord* top = window->topFrame;
    if (top != nullptr && (top->flags & FRAME_DOC_OPEN) != 0 && top->currentLoad != nullptr &&
        Frm_LoadUrl(top->currentLoad) != nullptr) {
      const Atom url = Frm_LoadUrl(top->currentLoad);
      printf("document %.*s\n", static_cast<int>(Atom_Length(url)), Atom_Text(url));
      status = 0;
    }
    Brw_DestroyWindow(browser.get(), window);
    TakeRequests(browser.get(), &run);
  }
  App_DestroyRuntimeWithHooks(browser.get(), &runtime);
  return status;
}

int Run(const Options& options) {
  Port_InitFileTable();
  Wpkg_InstallStoreHooks();
  Wgt_IndexFolders();
  WidgetStore* store = Wst_NewStore();
  const StoreConfig config = {options.store.c_str(), options.store.c_str(), "wm", 100, 1};
  int32_t rc = Wst_OpenStoreWith(store, &config);
  if (rc == STORE_INTERRUPTED) rc = Wst_RecoverStore(store);
  else if (rc == 0) rc = Wst_LoadStore(store);
  if (rc != 0) {
    fprintf(stderr, "wgtview: the store cannot be opened (%d)\n", static_cast<int>(rc));
    Wst_CloseStore(store);
    return 1;
  }
  uint32_t reference = 0;
  if (options.id.rfind("folder:", 0) == 0)
    reference = WGT_FOLDER_REFERENCE + static_cast<uint32_t>(atoi(options.id.c_str() + 7));
  else
    reference = static_cast<uint32_t>(atoi(options.id.c_str()));

  if (options.ms >= 0) {
    const int engineStatus = RunEngine(options, store, reference);
    Wst_CloseStore(store);
    return engineStatus;
  }
  int status = 1;
  Manager m;
  WidgetLoaderHost host;
  bool hostMade = false;
  if (m.Start() && Wgt_InitLoaderHost(&host, &m.manager, store) == 1) {
    hostMade = true;
    Atom base = Atom_InternCStr(WGT_BASE_URL);
    int32_t code = 0;
    WidgetLoad* load = base != nullptr ? Wgt_NewLoad(&host, reference, 0, base, &code) : nullptr;
    if (load == nullptr) {
      printf("open -> %d\n", static_cast<int>(code));
    } else {
      const std::string startUrl = std::string(WGT_BASE_URL) + ((options.flags & 8) ? "landscape.html" : "index.html");
      std::string document;
      code = Load(&m, load, startUrl, &document);
      const ViewConfig& c = Wgt_LoaderOf(load)->config;
      printf("config id=%s width=%d height=%d network=%d netaccess=%d\n", Text(c.id).c_str(), static_cast<int>(c.width),
             static_cast<int>(c.height), static_cast<int>(c.accessFlags & 1), static_cast<int>(c.netHostCount));
      printf("load %s -> %d %d\n", startUrl.c_str(), static_cast<int>(code), static_cast<int>(document.size()));
      for (const std::string& path : options.paths) {
        const std::string url = path.find(':') == std::string::npos ? std::string(WGT_BASE_URL) + path : path;
        std::string body;
        const int32_t answer = Load(&m, load, url, &body);
        printf("load %s -> %d %d\n", url.c_str(), static_cast<int>(answer), static_cast<int>(body.size()));
      }
      if (code == 0) {
        HtmlDumpEnv env;
        if (env.Start()) {
          HtmlDumpOptions dump;
          dump.url = startUrl.c_str();
          env.Parse(reinterpret_cast<const uint8_t*>(document.data()), static_cast<int32_t>(document.size()), dump);
          printf("#document\n%s", env.Print().c_str());
          env.Close();
          status = 0;
        }
        env.Stop();
      }
      Wgt_FreeLoad(load);
    }
    Atom_Release(base);
  }
  if (hostMade) Wgt_FreeLoaderHost(&host);
  m.Stop();
  Wst_CloseStore(store);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const bool value = i + 1 < argc;
    if (!strcmp(a, "--store") && value) options.store = argv[++i];
    else if (!strcmp(a, "--id") && value) options.id = argv[++i];
    else if (!strcmp(a, "--flags") && value) options.flags = atoi(argv[++i]);
    else if (!strcmp(a, "--path") && value) options.paths.push_back(argv[++i]);
    else if (!strcmp(a, "--ms") && value) options.ms = atoi(argv[++i]);
    else return Usage();
  }
  if (options.store.empty() || options.id.empty() || (options.ms >= 0 && !options.paths.empty())) return Usage();
  constexpr int32_t kHeap = 64 << 20;
  void* heap = Os_SysAlloc(kHeap);
  if (heap == nullptr || Mem_StartRuntime(heap, kHeap) != 1) return 3;
  const int result = Run(options);
  fflush(stdout);
  Mem_StopRuntime();
  Os_SysFree(heap);
  return result;
}
