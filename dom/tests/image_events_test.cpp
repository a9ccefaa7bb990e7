// Image elements' load and error events and img.complete in a real browser frame: a file: page whose
// images come from files beside it, one of them missing. The on* attributes and addEventListener
// listeners of each image hear its event once, when its resource has loaded or failed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser.h"
#include "browser/frame_events.h"
#include "browser/frame_images.h"
#include "browser/frame_services.h"
#include "browser/host_api.h"
#include "dom/tests/frame_test_support.h"
#include "layout/image_resources.h"
#include "layout/layout_driver.h"
#include "layout/item_geometry.h"
#include "paint/input/input_hooks.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_string.h"

namespace {

std::vector<std::string>& g_lines = FrameTest_Lines();
constexpr auto WriteFile = FrameTest_WriteFile;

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

class ImageEventsTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    if (HasFatalFailure()) return;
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
    FrameTest::TearDown();
    for (const char* name : {"tile.png", "loop.gif", "page.html"}) std::remove((folder_ + name).c_str());
    rmdir(folder_.c_str());
  }

  // Loads the page from a file beside the images and steps the browser until it is complete, laid
  // out and its images settled, then a while longer for the queued events.
  bool Show(const std::string& html) {
    WriteFile(folder_ + "page.html", html);
    if (!NavigateFile(folder_ + "page.html")) return false;
    return Settle();
  }

  // The page is complete and laid out, with its item store.
  bool Complete() { return LaidOutAndComplete() && Top()->itemStore != nullptr; }

  bool Settle() {
    if (!StepUntil([&] { return Complete(); })) return false;
    FrameRecord* top = Top();
    // The images' steps and the events they queue; animations go on for a while.
    for (int32_t round = 0; round < 200 && !Frm_ImagesSettled(top->itemStore); ++round) {
      Steps(1);
    }
    for (int32_t round = 0; round < 10; ++round) {
      Steps(3);
      Advance(IMAGE_EVENT_RETRY);
    }
    return true;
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

  InputHostOps ops_{};
  std::string folder_;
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

// An onload handler that gives its image a new address and then removes the image: the page still
// completes, its window load comes, and the removed element keeps no item.
TEST_F(ImageEventsTest, AnImageChangedAndRemovedByItsOnloadLetsThePageFinish) {
  const std::string page =
      "<!DOCTYPE html><body style=\"margin:0\" onload=\"print('window load')\">"
      "<img id=a src=\"tile.png\" onload=\"print('load', this.src.slice(-8));"
      " if (!window.done) { window.done = 1; this.src = 'loop.gif'; this.parentNode.removeChild(this); print('removed') }\">"
      "<img id=b src=\"loop.gif\">";
  ASSERT_TRUE(Show(page));
  Steps(50);
  ASSERT_GE(g_lines.size(), 3u);
  EXPECT_EQ(g_lines[0], "load tile.png");
  EXPECT_EQ(g_lines[1], "removed");
  EXPECT_EQ(std::count(g_lines.begin(), g_lines.end(), "window load"), 1);
  EXPECT_TRUE(Sub_AllResourcesDone(Top()->itemStore));
  int32_t live = 0;
  DocItemStore* store = Top()->itemStore;
  for (ArenaHandle r = Rgeo_FirstResource(store); r != 0; r = Rgeo_NextSibling(store, r))
    for (ArenaHandle i = Rgeo_FirstItem(store, r); i != 0; i = Rgeo_NextSibling(store, i))
      live += Rgeo_Item(store, i)->type == IMGITEM_CONTENT && !(Rgeo_Item(store, i)->flags & IMGITEM_CANCELLED);
  EXPECT_EQ(live, 1);
}

// A window that loads images by visibility: an image below the view waits (and does not hold up the
// window's load) until a scroll brings it within the margin; the image in view loads at once.
TEST_F(ImageEventsTest, ImagesBelowTheViewWaitUntilAScrollBringsThemIn) {
  window_->imageVisibleMargin = 20;
  const std::string page =
      "<!DOCTYPE html><body style=\"margin:0\" onload=\"print('window load')\">"
      "<img id=near width=8 height=8 src=\"tile.png\" onload=\"print('near load')\">"
      "<div style=\"height:400px\"></div>"
      "<img id=far width=8 height=8 src=\"loop.gif\" onload=\"print('far load')\">";
  ASSERT_TRUE(Show(page));
  Steps(20);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"near load", "window load"}));
  // Scrolled to 10 px above it, within the margin but not yet in view: it loads.
  DocItemStore* store = Top()->itemStore;
  Rect far{};
  for (ArenaHandle r = Rgeo_FirstResource(store); r != 0; r = Rgeo_NextSibling(store, r))
    for (ArenaHandle i = Rgeo_FirstItem(store, r); i != 0; i = Rgeo_NextSibling(store, i))
      if (Rgeo_Item(store, i)->key == static_cast<intptr_t>(ById("far"))) {
        ASSERT_TRUE(Rgeo_GetItemRect(store, i, 0, &far));
      }
  ASSERT_GT(far.y, 150 + 20);
  ASSERT_EQ(View_SetScrollPos(&Top()->view.layout, 0, far.y - 150 - 10), 1);
  ASSERT_TRUE(Settle());
  Steps(20);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"near load", "window load", "far load"}));
}

// The laid-out sizes and addresses script reads: an image without a width or height attribute
// measures as laid out (its natural size or its style's), a percentage reads 0, a negative length
// the laid-out size; a link reads the address its laid-out item follows, and a new href once written.
TEST_F(ImageEventsTest, SizesAndAddressesComeFromTheLaidOutPage) {
  const std::string page =
      "<!DOCTYPE html><body style=\"margin:0\" onload=\"report()\">"
      "<img id=a src=\"tile.png\"><img id=b src=\"tile.png\" style=\"width: 30px; height: 12px\">"
      "<img id=c src=\"tile.png\" width=5 height=\"50%\"><img id=d src=\"tile.png\" width=\"-3\">"
      "<a id=l href=\"sub/x.html?q#f\">x</a>"
      "<script>function report() { var s = [];"
      " for (var id in {a: 1, b: 1, c: 1, d: 1}) { var i = document.getElementById(id); s.push(id, i.width, i.height); }"
      " var l = document.getElementById('l'); s.push(l.href.slice(-15), l.pathname.slice(-11), l.hash);"
      " l.href = 'y.html'; s.push(l.href.slice(-7)); l.setAttribute('HREF', 'z.html#g'); s.push(l.href.slice(-9), l.hash);"
      " l.removeAttribute('href'); s.push('[' + l.href + ']'); print(s.join(' ')); }</script>";
  ASSERT_TRUE(Show(page));
  ASSERT_FALSE(g_lines.empty());
  EXPECT_EQ(g_lines.back(), "a 8 8 b 30 12 c 5 0 d 8 8 /sub/x.html?q#f /sub/x.html #f /y.html /z.html#g #g []");
}

// A page over HTTP whose images the server holds back until it is told to send them
// (held_image_server.py): what the page heard is looked at once the server has the requests, and
// again after the release.
class HeldImageTest : public ImageEventsTest {
 protected:
  void SetUp() override {
    ImageEventsTest::SetUp();
    const std::string server = std::string(TOBREL_SOURCE_DIR) + "/dom/tests/held_image_server.py";
    pipe_ = popen(("/usr/bin/python3 " + server + " " + folder_).c_str(), "r");
    ASSERT_NE(pipe_, nullptr);
    char ready[128] = {};
    long pid = 0;
    ASSERT_TRUE(std::fgets(ready, sizeof ready, pipe_) != nullptr &&
                std::sscanf(ready, "ready %ld %d", &pid, &port_) == 2)
        << ready;
    pid_ = static_cast<pid_t>(pid);
    const int fd = fileno(pipe_);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    Brw_RegisterSchemeLoader(browser_.get(), SCHEME_HTTP, &browser_->fetchGlue.ops);
  }

  void TearDown() override {
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (pipe_ != nullptr) pclose(pipe_);
    ImageEventsTest::TearDown();
  }

  std::string Address(const char* path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // The number of held requests the server has reported so far.
  int32_t Asked() {
    char buffer[256];
    ssize_t n;
    while ((n = read(fileno(pipe_), buffer, sizeof buffer)) > 0) said_.append(buffer, static_cast<size_t>(n));
    int32_t count = 0;
    for (size_t at = said_.find("asked "); at != std::string::npos; at = said_.find("asked ", at + 1)) ++count;
    return count;
  }

  FILE* pipe_ = nullptr;
  pid_t pid_ = 0;
  int port_ = 0;
  std::string said_;
};

// The window's load waits for the page's images: while the server holds the image (its size given,
// so the page does not wait for it) the page is parsed and laid out but hears nothing; once it
// arrives the image hears its load first and the window after it.
TEST_F(HeldImageTest, TheWindowLoadWaitsForThePagesImages) {
  WriteFile(folder_ + "page.html",
            "<!DOCTYPE html><body style=\"margin:0\" onload=\"print('window load')\">"
            "<img id=a width=8 height=8 src=\"/held/tile.png\" onload=\"print('image load', this.complete)\">"
            "<script>print('parsed')</script>");
  ASSERT_TRUE(Navigate(Address("/page.html")));
  ASSERT_TRUE(StepUntil([&] { return Asked() == 1 && Complete(); })) << said_;
  // Long enough for every queued event to run had the load been sent.
  for (int32_t round = 0; round < 10; ++round) {
    Steps(3);
    Advance(IMAGE_EVENT_RETRY);
  }
  EXPECT_EQ(g_lines, std::vector<std::string>{"parsed"});
  EXPECT_FALSE(Sub_AllResourcesDone(Top()->itemStore));
  kill(pid_, SIGUSR1);
  ASSERT_TRUE(StepUntil([&] { return !g_lines.empty() && g_lines.back() == "window load"; }));
  Steps(20);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"parsed", "image load true", "window load"}));
}

}  // namespace
