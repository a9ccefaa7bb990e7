// A frame document from parse to boxes on the single-page API documentation of Debian's nodejs
// package (/usr/share/doc/nodejs/api/all.html, about 8 MB): libxml2's HTML parser (htmlReadMemory)
// on the same bytes as the floor, then the HTML tree builder alone, the tree with the document
// handler giving every element its declared style (no boxes), and tree, style and boxes in the
// style drivers' fixed 240-pixel frame, with the handler's budget unlimited and at the default
// 100 ms slices. Boxes are laid out by layout's driver (layout/layout_driver.h). The "nodes"
// counter is the document's elements.
#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <cstdint>
#include <string>

#include "bench/bench_heap.h"
#include "graphics/tests/test_font_table.h"
#include "layout/lay_build.h"
#include "style/css_parser.h"
#include "style/html_doc_forms.h"
#include "style/html_doc_frames.h"
#include "style/html_doc_handler.h"
#include "style/tests/fake_host.h"
#include "tools/fixed_frame.h"
#include "tools/html_dump.h"
#include "tools/read_file.h"

namespace {

// Times the building of one large HTML document in growing stages. RunPipeline sets up style,
// fonts and layout, installs the op tables, and parses with Step as the callback after each parser
// step. Step attaches the document handler once the parser has a document, then advances it; when
// parsing ends, RunPipeline goes on calling Step until the handler reports an end. The op tables
// are process-wide and reach the current run through g_pipe, so one run at a time is possible and
// each must clear them. The file is read once, on the first call here, and an empty result makes
// the benchmarks skip.
const std::string& Document() {
  static std::string document;
  static const bool read = Tool_ReadFile("/usr/share/doc/nodejs/api/all.html", &document);
  (void)read;
  return document;
}

// What one run of the handler keeps.
struct Pipeline {
  // The pointers are borrowed from RunPipeline's locals and its caller, so a Pipeline must not
  // outlive the call that filled it.
  HtmlDumpEnv* env = nullptr;
  StyleStore* styles = nullptr;
  CssParser* parser = nullptr;
  LayoutContext* layout = nullptr;
  int32_t budget = -1;
  HtmlDocHandler handler{};
  DocObserver observer{};
  // Set once Hdoc_BeginDocument has succeeded, so that the handler is attached to the document a
  // single time.
  bool attached = false;
  // The handler's latest result: 0 while there is more to do, 1 when the document is complete,
  // other values for failure. Once it is not 0, Step does nothing more.
  int32_t last = 0;
  int64_t nodes = 0;
};
// The lambdas in the op tables must convert to plain function pointers and so cannot capture
// anything; this pointer is how they find the run they serve. It is valid only between its two
// assignments in RunPipeline.
Pipeline* g_pipe = nullptr;

// Only describe is filled in. It gives the handler the run's own style store, parser and budget,
// which is how the budget argument of a benchmark takes effect.
const HdocFrameOps kFrame = {
    .describe =
        [](FrameRecord*, HdocFrameFacts* out) {
          out->styles = g_pipe->styles;
          out->parser = g_pipe->parser;
          out->budget = g_pipe->budget;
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
    .startImageLoad = nullptr,
    .makePluginRecord = nullptr,
    .startPluginLoad = nullptr,
    .pluginRegistered = nullptr,
    .startScriptLoad = nullptr,
    .makeCanvas = nullptr,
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

// Style only: the handler's layout table answers every build with a node and builds no boxes.
const HdocLayoutOps kCountingLayout = {
    .rootElementNode = [](LayoutContext*) -> ArenaHandle { return 1; },
    .flags = nullptr,
    .buildRootBoxes = [](LayoutContext*, intptr_t, ArenaHandle, ArenaHandle, ArenaHandle* node) {
      // The comma expression runs from left to right: it stores the made-up handle 2, counts the
      // node, and returns the final 1 as success. The handle refers to nothing in an arena, so
      // this table must not be mixed with code that looks nodes up.
      return *node = 2, ++g_pipe->nodes, 1;
    },
    .buildElement = [](LayoutContext*, ArenaHandle, const HdocInsertHint*, intptr_t, ArenaHandle, ArenaHandle* node) {
      return *node = 2, ++g_pipe->nodes, 1;
    },
    .buildListItem = [](LayoutContext*, ArenaHandle, const HdocInsertHint*, intptr_t, ArenaHandle, int32_t,
                        ArenaHandle* node) { return *node = 2, ++g_pipe->nodes, 1; },
    .buildAsBlock = nullptr,
    .buildAsInline = nullptr,
    .buildGenerated = nullptr,
    .buildText = [](LayoutContext*, ArenaHandle, const HdocInsertHint*, int32_t, int32_t, int32_t, ArenaHandle*) {
      // Text is counted like the element builders above, but the node argument is left unwritten.
      return ++g_pipe->nodes, 1;
    },
    .buildLineBreak = nullptr,
    .buildWordBreak = nullptr,
    .buildImage = nullptr,
    .buildCanvas = nullptr,
    .buildEmbed = nullptr,
    .addReplaced = nullptr,
    .buildObject = nullptr,
    .buildPluginBoxes = nullptr,
    .endElement = nullptr,
    .formatKind = nullptr,
    .markBlock = nullptr,
    .markNode = nullptr,
    .setBackgroundBox = nullptr,
    .backgroundColor = nullptr,
    .relayout = nullptr,
    .layoutPositioned = nullptr,
    .setTreeModes = nullptr,
    .removeNode = nullptr,
    .findInsertBoxes = nullptr,
    .openLines = nullptr,
    .closeLines = nullptr,
    .markRelayout = nullptr,
    .setListMarker = nullptr,
    .restyleElement = nullptr,
    .formatCounter = nullptr,
    .releaseGenerated = nullptr,
    .generatedAfter = nullptr,
};

const DocKindHooks kHooks = {.documentOpened = [](DocumentRecord*) { return 1; }, .nodeSizer = Elem_NodeDataSize};

// Called by the parser after each of its steps and by RunPipeline once parsing is over, so it has
// to cope with a document that is not there yet and with a handler that has already finished.
void Step(void* context) {
  Pipeline* p = static_cast<Pipeline*>(context);
  DocumentRecord* record = p->env->Current();
  if (!record || p->last != 0) return;
  // Attaching waits until here because the record exists only after the parser has opened the
  // document. If Hdoc_BeginDocument fails, attached stays false and the next call tries again; if
  // it never succeeds, the run ends as not built.
  if (!p->attached) {
    p->observer.handler = &p->handler;
    p->observer.record = record;
    p->observer.tree = &record->tree;
    p->observer.frame = reinterpret_cast<FrameRecord*>(&FixedFrame_Get());
    p->observer.layout = p->layout;
    if (p->layout) p->layout->document = record;
    if (!Hdoc_BeginDocument(&p->observer, &p->handler, record, p->observer.frame)) return;
    p->attached = true;
  }
  p->last = Hdoc_Step(&p->observer);
}

// Parse with the handler behind the parser: 1 when the document was built completely.
int32_t RunPipeline(HtmlDumpEnv* env, bool boxes, int32_t budget, int64_t* nodes) {
  const std::string& document = Document();
  CssSettings settings{};
  Css_InitSettings(&settings, nullptr);
  CssDocContext cssDoc{};
  cssDoc.schemes = Fake_HostSchemes();
  cssDoc.mediaTypes = 1u << 7;  // screen
  // Derived from the settings and the media types, so both have to be set before it.
  cssDoc.mediaGroups = Css_MediaMask(&settings, cssDoc.mediaTypes);
  CssParser parser{};
  StyleStore styles{};
  int32_t ok = 0;
  // The order matters: the parser must be initialised before it can parse the sheet, and the store
  // is built from that parser. The chain stops at the first failure, and the run then returns 0
  // without touching fonts, layout or the op tables.
  if (Css_InitParser(&parser, &settings, &cssDoc) == 1 && Css_ParseSheet(&parser) == 1 &&
      Sty_InitStore(&styles, &parser, &STYLE_BUILTIN_DEFAULTS)) {
    HostFontTable fontTable = TestFont_Table();
    FrameRecord* frame = reinterpret_cast<FrameRecord*>(&FixedFrame_Get());
    FontContext fonts = {frame, &fontTable, CHARSET_UTF_8};
    FontRecordList fontRecords;
    Sub_InitFontRecords(&fontRecords);
    // The fixed frame is shared by all runs, while the styles and fonts it points to are locals of
    // this call. Each run must therefore set these pointers again before anything is built in the
    // frame.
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
      // The one place where the two kinds of run part: either layout's real builders go in, or the
      // counting table that makes no boxes. Parsing and styling are the same for both.
      if (boxes) Lay_InstallDocHandlerOps();
      else Hdoc_SetLayoutOps(&kCountingLayout);
      Hdoc_SetFrameOps(&kFrame);
      // Lives on this stack frame, so g_pipe has to be cleared before the block ends.
      Pipeline pipe;
      pipe.env = env;
      pipe.styles = &styles;
      pipe.parser = &parser;
      pipe.layout = &layout;
      pipe.budget = budget;
      Hdoc_InitHandler(&pipe.handler, nullptr);
      g_pipe = &pipe;
      HtmlDumpOptions options;
      options.hooks = &kHooks;
      options.afterStep = Step;
      options.afterStepContext = &pipe;
      // Parsing drives the handler through Step. With a limited budget a step can stop while work
      // is left, so the parser may finish first; the loop below then steps the handler to its end.
      // It is not entered if the handler was never attached.
      if (env->Parse(reinterpret_cast<const uint8_t*>(document.data()), static_cast<int32_t>(document.size()),
                     options) == 1) {
        while (pipe.attached && pipe.last == 0) Step(&pipe);
        // A parse that succeeds is not enough: last is still 0 when the handler never attached,
        // and only 1 means a complete document.
        ok = pipe.last == 1 ? 1 : 0;
      }
      *nodes = env->CountElements();
      env->Close();
      // Every table the run installed goes, those that layout installs beside its builders (forms,
      // frames) too: a style-only run after a run with boxes would otherwise build its controls
      // with layout's builders over the counting table's made-up nodes.
      Hdoc_SetFrameOps(nullptr);
      Hdoc_SetLayoutOps(nullptr);
      Hdoc_SetRecordLayoutOps(nullptr);
      Hdoc_SetFrameLayoutOps(nullptr);
      g_pipe = nullptr;
      Box_FreeLayout(&layout);
    }
    // Reached also when layout could not be initialised, so what was set up before that point is
    // released here and not in the block above.
    Sub_FreeFontRecords(&fontRecords);
    Gfx_SetFrameViewOps(nullptr);
    Box_SetFrameOps(nullptr);
    Sty_FreeStore(&styles);
    Css_FreeParser(&parser);
  }
  Css_FreeStringPair(&settings);
  return ok;
}

void BM_Libxml2HtmlReadMemory(benchmark::State& state) {
  const std::string& document = Document();
  if (document.empty()) return state.SkipWithError("the nodejs documentation is not installed");
  for (auto _ : state) {
    htmlDocPtr doc = htmlReadMemory(document.data(), static_cast<int>(document.size()), "all.html", "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) state.SkipWithError("libxml2 failed");
    benchmark::DoNotOptimize(doc);
    // Freeing is inside the timed loop, as closing the document is in the engine's benchmarks, so
    // both sides pay for building and releasing the tree.
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
}

void BM_Tree(benchmark::State& state) {
  const std::string& document = Document();
  if (document.empty()) return state.SkipWithError("the nodejs documentation is not installed");
  HtmlDumpEnv env;
  // The environment is started once, outside the timed loop; only parsing and closing are
  // measured.
  if (!env.Start()) return state.SkipWithError("the engine could not start");
  for (auto _ : state) {
    // Default options carry no step callback, so no document handler is attached and the parser
    // builds the tree alone.
    if (env.Parse(reinterpret_cast<const uint8_t*>(document.data()), static_cast<int32_t>(document.size()),
                  HtmlDumpOptions{}) != 1) {
      state.SkipWithError("the parse failed");
    }
    env.Close();
  }
  env.Stop();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
}

// args: 0 tree and style, 1 tree, style and boxes; the handler's budget (-1 unlimited).
void BM_Pipeline(benchmark::State& state) {
  const std::string& document = Document();
  if (document.empty()) return state.SkipWithError("the nodejs documentation is not installed");
  HtmlDumpEnv env;
  if (!env.Start()) return state.SkipWithError("the engine could not start");
  int64_t nodes = 0;
  for (auto _ : state) {
    // Each iteration includes the setup in RunPipeline, such as parsing the style sheet and
    // initialising layout, along with the document itself.
    if (!RunPipeline(&env, state.range(0) != 0, static_cast<int32_t>(state.range(1)), &nodes)) {
      state.SkipWithError("the document was not built");
    }
  }
  env.Stop();
  state.counters["nodes"] = static_cast<double>(nodes);
  // The library divides this total by the measured time: 1,000 nodes over 50 iterations in 10
  // seconds would show as 5,000 per second.
  state.counters["nodes_per_second"] =
      benchmark::Counter(static_cast<double>(nodes) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(document.size()));
}

BENCHMARK(BM_Libxml2HtmlReadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tree)->Unit(benchmark::kMillisecond);
// The first two runs differ only in boxes, so their gap is the cost of layout. The last two differ
// only in the budget, so their gap is the cost of working in slices.
BENCHMARK(BM_Pipeline)->Args({0, -1})->Args({1, -1})->Args({1, 100})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Started before any benchmark, since the engine's code allocates from it; if it fails, the
  // program ends with 1.
  BenchHeap heap(256 << 20, 32 << 20);
  if (!heap.started()) return 1;
  Fake_HostSchemes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
