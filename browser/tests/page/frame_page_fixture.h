// A page shown in a real browser frame: the browser built with Brw_Init and linked as the programs
// link it (no fakes), a window over a recording view host with the test font, the page
// loaded into the top frame (from memory with Frm_LoadData, or from a file: URL through the file
// loader) and the browser stepped until the frame's document is complete and laid out. The document
// goes through the HTML document handler: walked, styled, boxed and laid out at the frame's width.
// Listeners on elements' items of the frame's event store record the DOM events that reach them.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/frame_images.h"
#include "browser/host_api.h"
#include "browser/item_store.h"
#include "foundation/port/port_file.h"
#include "foundation/text/str_handle.h"
#include "foundation/tests/heap_environment.h"
#include "graphics/tests/recording_view_host.h"
#include "graphics/tests/test_font_table.h"
#include "layout/box_position.h"
#include "layout/decoration_groups.h"
#include "layout/style_group.h"
#include "markup/html/html_serialize.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "markup/tree/doc_tree.h"
#include "markup/items/item_events.h"
#include "paint/input/hit_targets.h"
#include "paint/input/input_hooks.h"

namespace {

const auto* const kHeap =
    TestHeapEnvironment::Register(16 << 20, {.limit = 256 << 20, .minRegionSize = 1 << 20, .enabled = 1}, 1);

constexpr int32_t kWidth = 200;
constexpr int32_t kHeight = 150;
constexpr int32_t kMimeHtml = 10;

// The host view's size: kWidth x kHeight unless a test resizes it (SetUp puts it back).
int32_t g_hostWidth = kWidth, g_hostHeight = kHeight;
intptr_t ViewSize(intptr_t, int32_t* width, int32_t* height) {
  *width = g_hostWidth;
  *height = g_hostHeight;
  return 1;
}
intptr_t NoBars(intptr_t, int32_t* width, int32_t* height) {
  *width = *height = 0;
  return 1;
}

// Sub-views that the host makes for child frames, with the sizes the frames gave them; the top
// view has the window's size, which a test may change.
struct SubviewHost {
  static inline int32_t topWidth = 0, topHeight = 0;
  static inline std::vector<std::pair<int32_t, int32_t>> sizes;  // by sub-view, from handle 1000
  static intptr_t Create(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t out) {
    sizes.emplace_back(0, 0);
    *reinterpret_cast<intptr_t*>(out) = 999 + static_cast<intptr_t>(sizes.size());
    return 1;
  }
  static intptr_t Resize(intptr_t, intptr_t view, intptr_t width, intptr_t height) {
    if (view >= 1000 && view < 1000 + static_cast<intptr_t>(sizes.size()))
      sizes[static_cast<size_t>(view - 1000)] = {static_cast<int32_t>(width), static_cast<int32_t>(height)};
    return 1;
  }
  static intptr_t Size(intptr_t view, int32_t* width, int32_t* height) {
    const bool sub = view >= 1000 && view < 1000 + static_cast<intptr_t>(sizes.size());
    *width = sub ? sizes[static_cast<size_t>(view - 1000)].first : topWidth;
    *height = sub ? sizes[static_cast<size_t>(view - 1000)].second : topHeight;
    return 1;
  }
};

// The events the element items' listeners saw: {kind, target node}.
std::vector<std::pair<int32_t, ArenaHandle>> g_heard;

int32_t Hear(ItemStore*, ArenaHandle, ItemBehaviour*, ItemEvent* event) {
  g_heard.emplace_back(event->kind, event->target);
  return 0;
}

// A page of three blocks: a text block, a link and an empty block, 20 pixels high each.
constexpr const char* kTapPage =
    "<!DOCTYPE html><body style=\"margin:0\"><div id=t style=\"height:20px\">x</div>"
    "<a id=l href=\"next.html\" style=\"display:block; height:20px\">go</a><div id=o style=\"height:20px\"></div>";

class FramePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_heard.clear();
    g_hostWidth = kWidth;
    g_hostHeight = kHeight;
    // The browser's data folder (its disk cache among others) is the test's own, empty at the start:
    // what the user's folder holds must not change what a test sees or allocates.
    home_ = ::testing::TempDir() + "frame_pages_home_" + std::to_string(getpid());
    std::filesystem::remove_all(home_);
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0) << home_;
    setenv("TOBREL_HOME", home_.c_str(), 1);
    Port_InitFileTable();
    fonts_ = TestFont_Table();
    table_ = *RecordingViewHost();
    table_.getViewSize = ViewSize;
    table_.getClientSize = ViewSize;
    table_.getScrollbarSizes = NoBars;
    // A frameset's cells get child views of their own, as the player's host gives them.
    table_.createSubview = RecordingViewHost_CreateSubviewWithWords;
    table_.fontSet = &fonts_;
    browser_ = std::make_unique<BrowserInstance>();
    ASSERT_EQ(Brw_Init(browser_.get()), 1);
    Brw_SetViewHostTables(browser_.get(), 0, &table_, nullptr);
    Brw_RegisterSchemeLoader(browser_.get(), SCHEME_FILE, &browser_->builtinLoaders[2].ops);
    window_ = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
    ASSERT_NE(window_, nullptr);
  }

  void TearDown() override {
    if (window_ != nullptr) Brw_DestroyWindow(browser_.get(), window_);
    AnswerRequests();
    Brw_Destroy(browser_.get());
    RecordingViewHost_Reset();
    for (const std::string& path : tempFiles_) std::remove(path.c_str());
    if (!tempFolder_.empty()) rmdir(tempFolder_.c_str());
    unsetenv("TOBREL_HOME");
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }

  // Writes a file of the test's temporary folder, removed when the test ends; its path. The folder
  // is the process's own: tests of one binary run side by side and reuse file names.
  std::string WriteTempFile(const std::string& name, const void* bytes, size_t size) {
    if (tempFolder_.empty()) {
      tempFolder_ = ::testing::TempDir() + "frame_pages_" + std::to_string(getpid()) + "/";
      EXPECT_TRUE(mkdir(tempFolder_.c_str(), 0700) == 0 || errno == EEXIST) << tempFolder_;
    }
    const std::string path = tempFolder_ + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) return path;
    std::fwrite(bytes, 1, size, file);
    std::fclose(file);
    tempFiles_.push_back(path);
    return path;
  }
  std::string WriteTempFile(const std::string& name, const std::string& text) {
    return WriteTempFile(name, text.data(), text.size());
  }

  void AnswerRequests() {
    while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
      HostResult result;
      Brw_DefaultResult(r, &result);
      if (r->kind == REQ_NAVIGATE) {
        hostNavigations_.push_back(r->navigate.request.url != nullptr ? Atom_Text(r->navigate.request.url) : "");
        result.answer = refuseNavigations_ ? 0 : 1;
      } else if (r->kind == REQ_START) {
        result.answer = 1;
      }
      if (r->kind == REQ_NOTIFY && r->notify.code == NOTIFY_LIMIT_REACHED) limitNotices_++;
      if (r->kind == REQ_RESTRICTED_NAVIGATION) {
        const RestrictedNavigation& n = r->restricted.record;
        restrictedRequests_.push_back(std::to_string(r->argument) + " " + (n.url ? Atom_Text(n.url) : "-") +
                                      " method " + std::to_string(n.word9) + " system " + std::to_string(n.word10) +
                                      (n.postBody ? " data" : ""));
      } else if (r->kind == REQ_SINK_NOTICE) {
        sinkNotices_.push_back(r->sinkNotice.text ? Atom_Text(r->sinkNotice.text) : "-");
      }
      Brw_CompleteRequest(browser_.get(), r, &result);
    }
  }

  FrameRecord* Top() { return window_->topFrame; }

  // The top frame's caption, "" without one.
  std::string Caption() {
    MemHandle caption = Top()->caption;
    if (caption == nullptr) return "";
    std::string text(static_cast<const char*>(Mem_Lock(caption)));
    Mem_Unlock(caption);
    return text;
  }
  // The top frame's document serialized from its html element, or "(none)".
  std::string Serialized() {
    DocTree* tree = &Top()->docSet.current->tree;
    MemHandle text = nullptr;
    if (Ser_SerializeNode(tree, Doc_FindHtmlElement(tree), 0, SER_OUTER, &text) != 0 || text == nullptr) return "(none)";
    std::string out(static_cast<const char*>(Mem_Lock(text)), static_cast<size_t>(Str_HandleLength(text)));
    Mem_Unlock(text);
    Mem_FreeHandle(text);
    return out;
  }
  // The text the host would copy from the window, or "(none)".
  std::string Copied() {
    MemHandle text = Brw_GetSelectedText(browser_.get(), window_, "\r\n");
    if (text == nullptr) return "(none)";
    const std::string copy(static_cast<const char*>(Mem_Lock(text)), Str_HandleLength(text));
    Mem_Unlock(text);
    Mem_FreeHandle(text);
    return copy;
  }

  // Steps the browser until the top frame's document is complete and its layout done: true, or
  // false when that did not happen within the rounds.
  bool Settle() {
    FrameRecord* top = Top();
    for (int32_t round = 0; round < 20000; ++round) {
      Brw_Step(browser_.get());
      AnswerRequests();
      const ViewRecord& view = top->view;
      if ((top->flags & FRAME_DOC_OPEN) != 0 && (top->flags & FRAME_DOC_COMPLETE) != 0 &&
          (view.flags & VIEW_LAYOUT_PENDING) == 0 && (view.layout.flags & LAYOUT_COMPLETE) != 0 &&
          top->pendingLoad == nullptr)
        return true;
    }
    return false;
  }

  // Steps until every frame of the window shows a complete, laid-out document.
  bool SettleAll() {
    for (int32_t round = 0; round < 20000; ++round) {
      Brw_Step(browser_.get());
      AnswerRequests();
      bool all = true;
      for (FrameRecord* f = Top(); f != nullptr && all; f = Frm_NextInTree(Top(), f))
        all = (f->flags & FRAME_DOC_OPEN) != 0 && (f->flags & FRAME_DOC_COMPLETE) != 0 && f->pendingLoad == nullptr &&
              (f->view.layout.flags & LAYOUT_COMPLETE) != 0 && (f->view.flags & VIEW_LAYOUT_PENDING) == 0;
      if (all) return true;
    }
    return false;
  }

  bool Show(const std::string& page) {
    Atom url = Atom_InternCStr("http://example.test/page.html");
    const int32_t loaded = Frm_LoadData(Top(), url, kMimeHtml, reinterpret_cast<const uint8_t*>(page.data()),
                                        static_cast<int32_t>(page.size()), 0, 0);
    Atom_Release(url);
    if (!loaded) return false;
    Req_FinishBody(Top()->pendingLoad);
    return Settle();
  }

  // Shows a page of a file: URL (a temporary file) and steps until its images have settled.
  bool ShowFile(const std::string& name, const std::string& html) {
    const std::string path = WriteTempFile(name, html);
    Atom url = Atom_InternCStr(("file://" + path).c_str());
    LoadRequest request{};
    const int32_t made =
        Req_Init(&request, &browser_->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, url, 0, nullptr);
    Atom_Release(url);
    if (made != 0) return false;
    InitiatorInfo initiator{};
    int32_t started = 0;
    const int32_t navigated = Frm_Navigate(Top(), &request, &initiator, 0, &started);
    Req_Dispose(&request);
    if (navigated != 0 || !Settle()) return false;
    for (int32_t round = 0; round < 4000 && !Frm_ImagesSettled(Top()->itemStore); ++round) {
      Brw_Step(browser_.get());
      AnswerRequests();
    }
    return Frm_ImagesSettled(Top()->itemStore) != 0;
  }

  // The layout node of the element of the frame's document (its payload's render item).
  ArenaHandle LayoutNode(ArenaHandle element) {
    DocumentRecord* record = Top()->docSet.current;
    DocElementPayload* payload = element != 0 ? Doc_ElementPayload(&record->tree, element) : nullptr;
    return payload != nullptr ? payload->renderItem : 0;
  }

  // The element's border box in the frame's layout ({0,0,0,0} without one).
  Rect ElementRect(ArenaHandle element) {
    Rect rect{};
    const ArenaHandle node = LayoutNode(element);
    if (node == 0 || !Box_GetElementRect(Top(), reinterpret_cast<void*>(static_cast<uintptr_t>(node)), &rect))
      return Rect{};
    return rect;
  }

  ArenaHandle Body() { return Doc_FindBody(&Top()->docSet.current->tree); }
  ArenaHandle ById(const char* id) {
    DocTree* tree = &Top()->docSet.current->tree;
    for (ArenaHandle node = Doc_FindHtmlElement(tree); node != 0;) {
      uint32_t offset = 0, length = 0;
      if (Doc_GetAttrRecordEx(tree, node, ATTR_BIT_ID, nullptr, nullptr, &offset, &length, nullptr, nullptr) &&
          offset != ATTR_NO_VALUE &&
          std::string(static_cast<const char*>(tree->text.block->block) + offset, length) == id)
        return node;
      // Document order over the element tree.
      const TreeNode* n = Tree_GetNode(tree, node);
      if (n->firstChild != 0) {
        node = n->firstChild;
        continue;
      }
      while (node != 0 && Tree_GetNode(tree, node)->nextSibling == 0) node = Tree_GetNode(tree, node)->parent;
      if (node != 0) node = Tree_GetNode(tree, node)->nextSibling;
    }
    return 0;
  }

  // The element's item in the frame's event store, as the document code makes it.
  ArenaHandle ItemOf(ArenaHandle element) {
    return Inp_EnsureBoxItem(&Top()->view.layout, LayoutNode(element), element);
  }
  void Listen(ArenaHandle element, int32_t kind) {
    ItemStore* store = Frm_EventStore(Top());
    const ArenaHandle item = ItemOf(element);
    ASSERT_NE(item, 0u);
    const ArenaHandle record = Node_NewCallbackRecord(store, kind, 0, Hear, nullptr, sizeof(ItemBehaviour));
    ASSERT_NE(record, 0u);
    Node_AppendItem(store, item, record);
  }
  // Runs the operation once to count its allocations (run(false)), then once with each of them
  // failing in turn and every movable block moved at each allocation (run(true)): every byte the
  // heap had free before a run is free again after it. The count of allocations.
  template <typename Run>
  int32_t EachAllocationFailing(Run run) {
    Mem_SetDebugFailAt(0, 0);
    run(false);
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugMoveAll(1);
    for (int32_t n = 1; n <= calls; n++) {
      SCOPED_TRACE(n);
      Mem_Compact();
      int32_t before = 0, largest = 0;
      Mem_GetFreeStats(&before, &largest);
      Mem_SetDebugFailAt(n, 0);
      run(true);
      Mem_SetDebugFailAt(0, 0);
      Mem_Compact();
      int32_t after = 0;
      Mem_GetFreeStats(&after, &largest);
      EXPECT_EQ(after, before);
    }
    Mem_SetDebugMoveAll(0);
    return calls;
  }

  HostFontTable fonts_{};
  ViewHostOps table_{};
  std::unique_ptr<BrowserInstance> browser_;
  WindowRecord* window_ = nullptr;
  int32_t limitNotices_ = 0;  // limit-reached notifications the host was given
  // The addresses of the navigations the host was asked for, and whether it refuses them.
  std::vector<std::string> hostNavigations_;
  bool refuseNavigations_ = false;
  // The host requests of kinds 35 ("argument address method M system S", " data" with form data)
  // and 36 (the address).
  std::vector<std::string> restrictedRequests_;
  std::vector<std::string> sinkNotices_;
  std::vector<std::string> tempFiles_;  // WriteTempFile's files
  std::string tempFolder_;              // and their folder, made by the first
  std::string home_;                    // the browser's data folder, the test's own
};

// The browser's half of the input host table with the deliveries the view host makes when no
// control takes the point: straight to the browser's injectors.
int32_t ToKeyDown(const InputTarget* t, int32_t key, int32_t ch, uint32_t mods, intptr_t data) {
  Brw_InjectKeyDown(t, key, ch, mods, data);
  return 1;
}
int32_t ToPointerDown(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectPointerDown(t, x, y, b, m, d, data);
  return 1;
}
int32_t ToPointerUp(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectPointerUp(t, x, y, b, m, d, data);
  return 1;
}
int32_t ToPointerMove(const InputTarget* t, int32_t x, int32_t y, uint32_t m, intptr_t data) {
  Brw_InjectPointerMove(t, x, y, m, data);
  return 1;
}
int32_t ToClick(const InputTarget* t, int32_t x, int32_t y, int32_t b, uint32_t m, int32_t d, intptr_t data) {
  Brw_InjectClick(t, x, y, b, m, d, data);
  return 1;
}

// A page test with the browser's input hooks installed: taps and moves reach the frame as the
// widget window sends them.
class InputPageTest : public FramePageTest {
 protected:
  void SetUp() override {
    FramePageTest::SetUp();
    ops_ = InputHostOps{};
    Frm_FillInputHostOps(&ops_);
    ops_.deliverKeyDown = ToKeyDown;
    ops_.deliverPointerDown = ToPointerDown;
    ops_.deliverPointerUp = ToPointerUp;
    ops_.deliverPointerMove = ToPointerMove;
    ops_.deliverClick = ToClick;
    Inp_SetHostOps(&ops_);
    Inp_InitHooks(&hooks_, browser_.get());
  }
  void TearDown() override {
    Inp_UninstallHooks(&hooks_);
    Inp_SetHostOps(nullptr);
    FramePageTest::TearDown();
  }

  // A tap as the widget window sends it: press, release and click at a point of the frame.
  void TapAt(int32_t x, int32_t y) {
    InputTarget target{};
    ASSERT_EQ(Gfx_InitTargetHandle(&target, Top()), 1);
    Inp_PointerDown(&hooks_, &target, x, y, 0, INP_MOD_PRIMARY, 1);
    Inp_PointerUp(&hooks_, &target, x, y, 0, 0, 1);
    Inp_Click(&hooks_, &target, x, y, 0, 0, 1);
  }
  // A tap just inside the element's box, then the browser stepped until the frame settles.
  void TapElement(ArenaHandle element) {
    const Rect at = ElementRect(element);
    ASSERT_GT(at.height, 0);
    TapAt(at.x + 2, at.y + 2);
    Settle();
  }

  InputHostOps ops_{};
  InputHooks hooks_{};
};

}  // namespace
