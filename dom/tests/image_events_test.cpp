// Image elements' load and error events and img.complete in a real browser frame: a file: page whose
// images come from files beside it, one of them missing. The on* attributes and addEventListener
// listeners of each image hear its event once, when its resource has loaded or failed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/frame_images.h"
#include "browser/host_api.h"
#include "foundation/port/port_file.h"
#include "dom/tests/frame_test_support.h"
#include "graphics/tests/recording_view_host.h"
#include "graphics/tests/test_font_table.h"
#include "layout/image_resources.h"
#include "markup/tree/doc_attr.h"
#include "markup/tree/doc_query.h"
#include "paint/input/input_hooks.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_string.h"

namespace {

std::vector<std::string>& g_lines = FrameTest_Lines();
constexpr auto ViewSize = FrameTest_ViewSize;
constexpr auto NoBars = FrameTest_NoBars;
constexpr auto Print = FrameTest_Print;
const JsNativeMethod kPrint = {Js_MaterialiseMethod, {"print", 5, JS_ATTR_DONTENUM, "print", Print, 1, 0}};

int32_t DocumentStart(JsContext* context, JsObjectHandle global, FrameRecord*, void*) {
  Js_DefineMethodRow(context, global, context->environment->holder, &kPrint);
  return 1;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

class ImageEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    Port_InitFileTable();
    fonts_ = TestFont_Table();
    table_ = *RecordingViewHost();
    table_.getViewSize = ViewSize;
    table_.getClientSize = ViewSize;
    table_.getScrollbarSizes = NoBars;
    table_.fontSet = &fonts_;
    browser_ = std::make_unique<BrowserInstance>();
    ASSERT_EQ(Brw_Init(browser_.get()), 1);
    browser_->scriptHost.documentStart = DocumentStart;
    Brw_SetViewHostTables(browser_.get(), 0, &table_, nullptr);
    Brw_RegisterSchemeLoader(browser_.get(), SCHEME_FILE, &browser_->builtinLoaders[2].ops);
    window_ = Brw_CreateWindow(browser_.get(), 1, 2, 3, nullptr);
    ASSERT_NE(window_, nullptr);
    // The input code's host entries, as the player installs them: elements get their event items.
    ops_ = InputHostOps{};
    Frm_FillInputHostOps(&ops_);
    Inp_SetHostOps(&ops_);
    folder_ = ::testing::TempDir() + "image_events_" + std::to_string(getpid()) + "/";
    mkdir(folder_.c_str(), 0700);
    const std::string images = std::string(TOBREL_SOURCE_DIR) + "/layout/tests/data/images/";
    WriteFile(folder_ + "tile.png", ReadFile(images + "tile8.png"));
    WriteFile(folder_ + "loop.gif", ReadFile(images + "loop2.gif"));
  }

  void TearDown() override {
    Inp_SetHostOps(nullptr);
    if (window_ != nullptr) Brw_DestroyWindow(browser_.get(), window_);
    AnswerRequests();
    Brw_Destroy(browser_.get());
    RecordingViewHost_Reset();
    for (const char* name : {"tile.png", "loop.gif", "page.html"}) std::remove((folder_ + name).c_str());
    rmdir(folder_.c_str());
  }

  void AnswerRequests() {
    while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
      HostResult result;
      Brw_DefaultResult(r, &result);
      if (r->kind == REQ_NAVIGATE || r->kind == REQ_START) result.answer = 1;
      Brw_CompleteRequest(browser_.get(), r, &result);
    }
  }

  FrameRecord* Top() { return window_->topFrame; }

  // Loads the page from a file beside the images and steps the browser until it is complete, laid
  // out and its images settled, then a while longer for the queued events.
  bool Show(const std::string& html) {
    WriteFile(folder_ + "page.html", html);
    Atom url = Atom_InternCStr(("file://" + folder_ + "page.html").c_str());
    LoadRequest request{};
    const int32_t made =
        Req_Init(&request, &browser_->loadManager, LOAD_CACHE_DEFAULT, LOAD_METHOD_GET, nullptr, url, 0, nullptr);
    Atom_Release(url);
    if (made != 0) {
      ADD_FAILURE() << "request " << made;
      return false;
    }
    InitiatorInfo initiator{};
    int32_t started = 0;
    const int32_t navigated = Frm_Navigate(Top(), &request, &initiator, 0, &started);
    Req_Dispose(&request);
    if (navigated != 0) {
      ADD_FAILURE() << "navigate " << navigated;
      return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      Brw_Step(browser_.get());
      AnswerRequests();
      FrameRecord* top = Top();
      if ((top->flags & FRAME_DOC_COMPLETE) != 0 && (top->view.flags & VIEW_LAYOUT_PENDING) == 0 &&
          (top->view.layout.flags & LAYOUT_COMPLETE) != 0 && top->pendingLoad == nullptr &&
          top->itemStore != nullptr) {
        // The images' steps and the events they queue; animations go on for a while.
        for (int32_t round = 0; round < 200 && !Frm_ImagesSettled(top->itemStore); ++round) {
          Steps(1);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (int32_t round = 0; round < 10; ++round) {
          Steps(3);
          std::this_thread::sleep_for(std::chrono::milliseconds(IMAGE_EVENT_RETRY));
        }
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  ArenaHandle ById(const char* id) {
    DocTree* tree = &Top()->docSet.current->tree;
    for (ArenaHandle node = Doc_FindHtmlElement(tree); node != 0;) {
      uint32_t offset = 0, length = 0;
      if (Doc_GetAttrRecordEx(tree, node, ATTR_BIT_ID, nullptr, nullptr, &offset, &length, nullptr, nullptr) &&
          offset != ATTR_NO_VALUE && std::string(static_cast<const char*>(tree->text.block->block) + offset, length) == id)
        return node;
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

  // The image items of the frame's document that belong to the element: {live, released}.
  std::pair<int32_t, int32_t> ItemsOf(ArenaHandle element) {
    std::pair<int32_t, int32_t> counts{0, 0};
    DocItemStore* store = Top()->itemStore;
    for (ArenaHandle r = Rgeo_FirstResource(store); r != 0; r = Rgeo_NextSibling(store, r)) {
      for (ArenaHandle i = Rgeo_FirstItem(store, r); i != 0; i = Rgeo_NextSibling(store, i)) {
        const ImageItem* item = Rgeo_Item(store, i);
        if (item->type != IMGITEM_CONTENT || item->key != static_cast<intptr_t>(element)) continue;
        ((item->flags & IMGITEM_CANCELLED) ? counts.second : counts.first)++;
      }
    }
    return counts;
  }

  void Steps(int32_t rounds) {
    for (int32_t round = 0; round < rounds; ++round) {
      Brw_Step(browser_.get());
      AnswerRequests();
    }
  }

  InputHostOps ops_{};
  std::string folder_;
  HostFontTable fonts_{};
  ViewHostOps table_{};
  std::unique_ptr<BrowserInstance> browser_;
  WindowRecord* window_ = nullptr;
};

// An image that decodes runs its onload attribute and load listener once; a missing one runs its
// onerror; neither reaches the body (they do not bubble). complete follows the resource: false
// before the load, true after, false for the missing image for ever.
TEST_F(ImageEventsTest, LoadAndErrorReachTheImagesOnce) {
  const std::string page =
      "<!DOCTYPE html><body style=\"margin:0\" onload=\"print('window load')\">"
      "<img id=a src=\"tile.png\" onload=\"print('a onload', event.type, this.id, this.complete)\""
      " onerror=\"print('a onerror')\">"
      "<img id=m src=\"missing.png\" onload=\"print('m onload')\" onerror=\"print('m onerror', event.type,"
      " this.complete)\">"
      "<script>"
      "var a = document.getElementById('a');"
      "a.addEventListener('load', function (e) { print('a listener', e.type, e.target.id); }, false);"
      "document.getElementById('m').addEventListener('error', function (e) { print('m listener', e.type); }, false);"
      "document.body.addEventListener('load', function (e) { print('body heard', e.target.id); }, false);"
      "document.body.addEventListener('error', function (e) { print('body heard', e.target.id); }, false);"
      "print('parsed', a.complete);"
      "</script>";
  ASSERT_TRUE(Show(page));
  auto count = [](const std::string& line) {
    int32_t n = 0;
    for (const std::string& l : g_lines) n += l == line ? 1 : 0;
    return n;
  };
  EXPECT_EQ(g_lines.front(), "parsed false");
  EXPECT_EQ(count("a onload load a true"), 1);
  EXPECT_EQ(count("a listener load a"), 1);
  EXPECT_EQ(count("m onerror error false"), 1);
  EXPECT_EQ(count("m listener error"), 1);
  EXPECT_EQ(count("window load"), 1);
  for (const std::string& l : g_lines) {
    EXPECT_NE(l, "a onerror");
    EXPECT_NE(l, "m onload");
    EXPECT_EQ(l.rfind("body heard", 0), std::string::npos) << l;
  }
  // More steps send nothing again.
  const size_t seen = g_lines.size();
  Steps(50);
  EXPECT_EQ(g_lines.size(), seen);
}

// Two images of one address share its resource and each hears "load"; an animated GIF's load comes
// once, not once per play.
TEST_F(ImageEventsTest, SharedAndAnimatedImagesLoadOncePerElement) {
  const std::string page =
      "<!DOCTYPE html><body style=\"margin:0\">"
      "<img id=x src=\"tile.png\" onload=\"print('load', this.id)\">"
      "<img id=y src=\"tile.png\" onload=\"print('load', this.id)\">"
      "<img id=g src=\"loop.gif\" onload=\"print('load', this.id)\"><script>print('parsed');</script>";
  ASSERT_TRUE(Show(page));
  Steps(100);
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.front(), "parsed");
  std::vector<std::string> sorted(g_lines.begin() + 1, g_lines.end());
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"load g", "load x", "load y"}));
}

// A script's new address for an image loads it and fires "load" again, and the old item goes once
// the rebuild took the box that showed it; a removed image gives up its item. Nothing is left
// released but not yet freed after the next steps.
TEST_F(ImageEventsTest, ChangedAndRemovedImagesGiveUpTheirOldItems) {
  const std::string page =
      "<!DOCTYPE html><body style=\"margin:0\">"
      "<img id=a src=\"tile.png\" onload=\"print('load a', this.src.slice(-8), this.complete); changeOnce(this)\">"
      "<img id=b src=\"loop.gif\"><img id=c src=\"missing.png\">"
      "<script>"
      "var changed = false;"
      "function changeOnce(a) {"
      "  if (changed) return;"
      "  changed = true;"
      "  document.body.removeChild(document.getElementById('b'));"
      "  a.src = 'loop.gif';"
      "  print('changed', a.complete);"
      "}"
      "</script>";
  ASSERT_TRUE(Show(page));
  Steps(100);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"load a tile.png true", "changed true", "load a loop.gif true"}));
  const ArenaHandle a = ById("a");
  const ArenaHandle c = ById("c");
  ASSERT_NE(a, 0u);
  EXPECT_EQ(ItemsOf(a), std::make_pair(1, 0));
  EXPECT_EQ(ItemsOf(c), std::make_pair(1, 0));
  // b left the document: its item is gone (b's node itself is the script's until collected).
  int32_t live = 0;
  DocItemStore* store = Top()->itemStore;
  for (ArenaHandle r = Rgeo_FirstResource(store); r != 0; r = Rgeo_NextSibling(store, r))
    for (ArenaHandle i = Rgeo_FirstItem(store, r); i != 0; i = Rgeo_NextSibling(store, i))
      live += Rgeo_Item(store, i)->type == IMGITEM_CONTENT ? 1 : 0;
  EXPECT_EQ(live, 2);
}

}  // namespace
