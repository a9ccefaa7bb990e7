// The HTML document handler and the box builders on outside markup: the input's pieces (separated
// by NUL bytes) are a body fragment, a style attribute and a sheet; the page is parsed in small
// pieces while the handler steps behind the parser with a small budget, building boxes in a real
// layout context. A choice of the input fails one allocation of the steps: the step must then
// answer 3 and stay failed, and the box tree must stay sound. Every run gives back every block.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "layout/lay_build.h"
#include "layout/tests/box_dump.h"
#include "style/html_doc_handler.h"
#include "style/html_style.h"
#include "style/tests/css_dump.h"
#include "style/tests/fake_host.h"
#include "tools/fixed_frame.h"
#include "tools/html_dump.h"
#include "graphics/tests/test_font_table.h"

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

struct Run {
  HtmlDumpEnv* env;
  StyleStore* styles;
  CssParser* parser;
  LayoutContext* layout;
  HtmlDocHandler handler;
  DocObserver observer;
  bool attached = false;
  int32_t last = 0;
  bool failedOnce = false;
  int32_t failAt = 0;    // the allocation made to fail, 0 for none
  bool refused = false;  // the handler could not attach (only under a failing allocation)
};
Run* g_run = nullptr;

const HdocFrameOps kFrame = {
    .describe =
        [](FrameRecord*, HdocFrameFacts* out) {
          out->styles = g_run->styles;
          out->parser = g_run->parser;
          out->budget = 1;
          out->modeFlags = HSTY_FRAME_CANVAS_SIZES;
        },
    .pendingResources = nullptr,
    .blockingSheets = nullptr,
    .sheetLoading = nullptr,
    .imageDone = nullptr,
    .markerImage = nullptr,
    .resourceDone = nullptr,
    .documentComplete = nullptr,
    .applyMeta = nullptr,
    .feedSheet = nullptr,
    .startImageLoad =
        [](FrameRecord*, DocTree*, ArenaHandle node, const char*, int32_t, int32_t, int32_t, ArenaHandle* record) {
          if (!*record) *record = node;
          return 0;
        },
    .makePluginRecord =
        [](FrameRecord*, ArenaHandle node, ArenaHandle* record) {
          *record = node;
          return 0;
        },
    .startPluginLoad = nullptr,
    .pluginRegistered = nullptr,
    .startScriptLoad = nullptr,
    .makeCanvas =
        [](FrameRecord*, ArenaHandle node, int32_t, int32_t, ArenaHandle* record) {
          *record = node;
          return 0;
        },
    .releaseElementImages = nullptr,
    .collectImages = nullptr,
    .objectDataType = nullptr,
    .objectDataResponse = nullptr,
    .linkVisited = nullptr,
    .viewOverflow = nullptr,
    .objectImageState = nullptr,
    .pluginForAddress = nullptr,
    .pluginLoadPending = nullptr,
    .detachPluginRecord = nullptr,
    .releasePluginRecord = nullptr,
};

void Step(void* context) {
  Run* run = static_cast<Run*>(context);
  DocumentRecord* record = run->env->Current();
  if (!record || run->refused) return;
  if (!run->attached) {
    run->observer = DocObserver{};
    run->observer.handler = &run->handler;
    run->observer.record = record;
    run->observer.tree = &record->tree;
    run->observer.frame = reinterpret_cast<FrameRecord*>(&FixedFrame_Get());
    run->observer.layout = run->layout;
    run->layout->document = record;
    if (!Hdoc_BeginDocument(&run->observer, &run->handler, record, run->observer.frame)) {
      // Attaching allocates: an allocation made to fail may refuse the document, which then stays
      // without its handler; anything else is a fault.
      if (run->failAt <= 0) std::abort();
      run->refused = true;
      return;
    }
    run->attached = true;
  }
  const int32_t result = Hdoc_Step(&run->observer);
  if (run->last == 3 && result != 3) std::abort();  // failure is sticky
  run->last = result;
}

const DocKindHooks kHooks = {.documentOpened = [](DocumentRecord*) { return 1; }, .nodeSizer = Elem_NodeDataSize};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (8 << 10)) return 0;
  Fuzz_StartHeap();
  FuzzInput input(data, size);
  const int32_t chunk = 1 + static_cast<int32_t>(input.Take(64));
  const int32_t failAt = static_cast<int32_t>(input.Take(400));
  size_t length = 0;
  const uint8_t* rest = input.Rest(&length);
  std::vector<std::string> pieces(3);
  size_t piece = 0;
  for (size_t i = 0; i < length; i++) {
    if (rest[i] == 0 && piece < 2) piece++;
    else pieces[piece] += static_cast<char>(rest[i]);
  }
  const std::string page = "<html><head><style>" + pieces[2] + "</style></head><body><div style=\"" +
                           Escaped(pieces[1]) + "\">" + pieces[0] + "</div><p style=\"" + Escaped(pieces[1]) +
                           "\">end</p></body></html>";
  static const bool warmed = [] {
    // The kept scheme registry of the sheet loader's stand-in is made on first use.
    Fake_HostSchemes();
    HtmlDumpEnv first;
    first.Start();
    first.Stop();
    return true;
  }();
  (void)warmed;
  {
    FuzzHeapScope scope;
    HtmlDumpEnv env;
    if (env.Start() != 1) std::abort();
    CssSettings settings{};
    Css_InitSettings(&settings, nullptr);
    CssDocContext cssDoc{};
    cssDoc.schemes = Fake_HostSchemes();
    cssDoc.mediaTypes = 1u << 7;  // screen
    cssDoc.mediaGroups = Css_MediaMask(&settings, cssDoc.mediaTypes);
    CssParser parser{};
    StyleStore styles{};
    if (Css_InitParser(&parser, &settings, &cssDoc) == 1 && Css_ParseSheet(&parser) == 1 &&
        Sty_InitStore(&styles, &parser, &STYLE_BUILTIN_DEFAULTS)) {
      CssDump_FeedSheet(&parser, pieces[2], CHARSET_UTF_8, "http://example.test/document.html");
      HostFontTable fontTable = TestFont_Table();
      FrameRecord* frame = reinterpret_cast<FrameRecord*>(&FixedFrame_Get());
      FontContext fonts = {frame, &fontTable, CHARSET_UTF_8};
      FontRecordList fontRecords;
      Sub_InitFontRecords(&fontRecords);
      FixedFrame_Get().styles = &styles;
      FixedFrame_Get().fonts = &fonts;
      FixedFrame_Get().records = &fontRecords;
      FixedFrame_Install();
      LayoutConfig config;
      Box_InitLayoutConfig(&config);
      LayoutContext layout{};
      Box_InitLayoutContext(&layout, &config, frame);
      layout.styles = &styles;
      if (Box_InitLayout(&layout)) {
        Lay_InstallDocHandlerOps();
        Hdoc_SetFrameOps(&kFrame);
        Run run{&env, &styles, &parser, &layout, {}, {}};
        Hdoc_InitHandler(&run.handler, nullptr);
        run.failAt = failAt;
        g_run = &run;
        HtmlDumpOptions options;
        options.chunk = chunk;
        options.hooks = &kHooks;
        options.afterStep = Step;
        options.afterStepContext = &run;
        if (failAt > 0) Mem_SetDebugFailAt(failAt, 0);
        const int32_t parsed =
            env.Parse(reinterpret_cast<const uint8_t*>(page.data()), static_cast<int32_t>(page.size()), options);
        Mem_SetDebugFailAt(0, 0);
        if (parsed == 1 && run.attached) {
          for (int32_t i = 0; i < 100000 && run.last == 0; i++) Step(&run);
        }
        if (!Box_CheckTree(&layout).empty()) std::abort();
        if (run.attached) Hdoc_Detach(&run.observer, 0);
        env.Close();
        Hdoc_SetFrameOps(nullptr);
        Hdoc_SetLayoutOps(nullptr);
        g_run = nullptr;
        Box_FreeLayout(&layout);
      }
      Sub_FreeFontRecords(&fontRecords);
      Gfx_SetFrameViewOps(nullptr);
      Box_SetFrameOps(nullptr);
      Sty_FreeStore(&styles);
      Css_FreeParser(&parser);
    }
    Css_FreeStringPair(&settings);
    env.Stop();
  }
  return 0;
}
