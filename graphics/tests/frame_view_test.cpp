// The frame drawing calls as logs of the host calls they make: clipping and skipping rules, the
// paint bracket, the effective clip, the host-view forwards and the input-target descriptors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/frame_view.h"
#include "graphics/tests/recording_view_host.h"

namespace {

using Log = std::vector<std::string>;

// A stand-in frame: the fields the frame calls reach through FrameViewOps.
struct FakeFrame {
  const ViewHostOps* ops = RecordingViewHost();
  // The numbers differ from each other so that a log entry shows which field was forwarded.
  intptr_t hostView = 7, hostFrame = 8, windowContext = 9, browser = 0xB0;
  int32_t flags = 0, nesting = 0;
  // Rects are x, y, width, height. The clip starts equal to the client area, so nothing inside 0
  // to 100 is cut until a test changes it.
  Rect clip = {0, 0, 100, 100};
  Rect client = {0, 0, 100, 100};
  Rect freshClient = {0, 0, 60, 40};  // what the view reports when read afresh
  FakeFrame* parent = nullptr;
  FakeFrame* top = nullptr;
};
// The two casts are each other's inverse and pass null through, which is how a frame without a
// parent or top is reported.
FakeFrame* Of(FrameRecord* frame) { return reinterpret_cast<FakeFrame*>(frame); }
FrameRecord* F(FakeFrame* frame) { return reinterpret_cast<FrameRecord*>(frame); }
struct FakeWindow {
  const ViewHostOps* ops = RecordingViewHost();
  intptr_t hostContext = 9, browser = 0xB1;
};

const FrameViewOps kOps = {
    .describe =
        [](FrameRecord* frame, FrameViewFacts* out) -> int32_t {
          // Flags, nesting, clip and client go out as pointers, so what a frame call writes
          // through them shows up in the FakeFrame and can be checked there. The handles are
          // copied on each describe, so a test may change them between calls.
          FakeFrame* f = Of(frame);
          *out = {.ops = f->ops, .hostView = f->hostView, .hostFrame = f->hostFrame,
                  .windowContext = f->windowContext, .browser = f->browser, .flags = &f->flags,
                  .paintNesting = &f->nesting, .clip = &f->clip, .client = &f->client,
                  .parent = F(f->parent), .top = F(f->top)};
          return 1;
        },
    .describeWindow =
        [](WindowRecord* window, WindowViewFacts* out) -> int32_t {
          auto* w = reinterpret_cast<FakeWindow*>(window);
          *out = {.ops = w->ops, .hostContext = w->hostContext, .browser = w->browser};
          return 1;
        },
    .loadClientRect = [](FrameRecord* frame, Rect* out) { *out = Of(frame)->freshClient; },
};

class frame_view : public ::testing::Test {
 protected:
  void SetUp() override {
    Gfx_SetFrameViewOps(&kOps);
    RecordingViewHost_Reset();
  }
  void TearDown() override { Gfx_SetFrameViewOps(nullptr); }
  // Returns the log and empties it, so each expectation covers just the calls made since the
  // previous Take or reset.
  Log Take() {
    Log log = RecordingViewHost_Log();
    RecordingViewHost_Log().clear();
    return log;
  }
  FakeFrame frame_;
};

TEST_F(frame_view, drawing_calls_clip_and_forward) {
  const uint32_t red = 0xFFFF0000u;
  struct Case {
    const char* name;
    Rect clip;
    std::function<intptr_t(FrameRecord*)> call;
    intptr_t result;
    Log log;
  };
  // With the clip starting at x 10, r5 loses its first 5 columns: x goes from 5 to 10 and the
  // width from 20 to 15. A plain image then moves its source forward by 5, while a tiled one moves
  // its origin back to -5. r1 ends at 8, so an outline of width 2 reaches 10 and meets a clip that
  // starts at 9, but width 1 reaches only 9 and misses one that starts at 10.
  const Rect r0 = {0, 0, 10, 10}, r5 = {5, 5, 20, 20}, r1 = {2, 2, 6, 6};
  const Case cases[] = {
      {"fill outside the clip", {10, 0, 10, 10}, [&](FrameRecord* f) { return Gfx_FrameFillRect(f, 3, &r0, red); },
       0, {}},
      {"fill clipped", {5, 0, 10, 10}, [&](FrameRecord* f) { return Gfx_FrameFillRect(f, 3, &r0, red); }, 7,
       {"fillRect 7 3 {5,0,5,10} 0xffff0000"}},
      {"image clipped, source moved", {10, 0, 100, 100},
       [&](FrameRecord* f) { return Gfx_FrameDrawImage(f, 3, 44, &r5, 0, 0); }, 7,
       {"drawImage 7 3 44 {10,5,15,20} 5 0"}},
      {"tiled image, origin moved back", {10, 0, 100, 100},
       [&](FrameRecord* f) { return Gfx_FrameDrawImageEx(f, 3, 44, &r5, 0, 0, 1, 0); }, 7,
       {"drawImageEx 7 3 44 {10,5,15,20} -5 0 1 0"}},
      {"image outside", {50, 50, 10, 10}, [&](FrameRecord* f) { return Gfx_FrameDrawImage(f, 3, 44, &r5, 0, 0); }, 0,
       {}},
      {"border keeps its rect", {10, 0, 100, 100},
       [&](FrameRecord* f) {
         const int32_t styles[4] = {1, 1, 1, 1};
         return Gfx_FrameDrawBorder(f, 3, &r5, styles, nullptr, nullptr);
       },
       7, {"drawBorder 7 3 {5,5,20,20} 1"}},
      {"outline width 0", {0, 0, 100, 100}, [&](FrameRecord* f) { return Gfx_FrameDrawOutline(f, 3, &r1, 0); }, 0,
       {}},
      {"outline width 2 just outside reaches in", {9, 0, 10, 10},
       [&](FrameRecord* f) { return Gfx_FrameDrawOutline(f, 3, &r1, 2); }, 7, {"drawOutline 7 3 {2,2,6,6} 2"}},
      {"outline width 1 just outside stays out", {10, 0, 10, 10},
       [&](FrameRecord* f) { return Gfx_FrameDrawOutline(f, 3, &r1, 1); }, 0, {}},
      {"begin paint clipped", {0, 0, 8, 8}, [&](FrameRecord* f) { return Gfx_FrameBeginPaint(f, &r5); }, 7,
       {"beginPaint 7 {5,5,3,3}"}},
      {"begin paint outside", {0, 0, 4, 4}, [&](FrameRecord* f) { return Gfx_FrameBeginPaint(f, &r5); }, 0, {}},
  };
  for (const Case& c : cases) {
    // A new frame for each case, because a paint begun in one case would otherwise leave its flag
    // set for the next.
    FakeFrame frame;
    frame.clip = c.clip;
    RecordingViewHost_Reset();
    // 7 is the recording host's answer passed back, and 0 means the call was skipped before it
    // reached the host.
    EXPECT_EQ(c.call(F(&frame)), c.result) << c.name;
    EXPECT_EQ(Take(), c.log) << c.name;
  }
}

TEST_F(frame_view, text_skips_blanks_transparent_and_clipped_runs) {
  struct Case {
    const char* text;
    int32_t length;
    uint32_t colour;
    int32_t x;
    bool drawn;
  };
  // Only a single blank is skipped; two spaces are still drawn. Colour 0 has no alpha, and x 100
  // lies just past the clip, which covers 0 to 99.
  const Case cases[] = {
      {" ", 1, 0xFF000000u, 0, false},  {"\t", 1, 0xFF000000u, 0, false}, {"\x7f", 1, 0xFF000000u, 0, false},
      {"  ", 2, 0xFF000000u, 0, true},  {"a", 1, 0xFF000000u, 0, true},   {"a", 1, 0, 0, false},
      {"ab", 0, 0xFF000000u, 0, false}, {"ab", 2, 0xFF000000u, 100, false},
  };
  for (const Case& c : cases) {
    RecordingViewHost_Reset();
    Gfx_FrameDrawText(F(&frame_), 3, 16, c.text, c.length, 0, c.x, 0, 10, 10, c.colour, 5);
    EXPECT_EQ(Take().size(), c.drawn ? 1u : 0u) << "'" << c.text << "' " << c.length << " " << c.colour;
  }
  // Half-transparent text is still drawn, and the log fixes the order in which the arguments
  // arrive.
  Gfx_FrameDrawText(F(&frame_), 3, 16, "ab", 2, 4, 1, 2, 10, 12, 0x80112233u, 5);
  EXPECT_EQ(Take(), Log{"drawText 7 3 16 'ab' 2 4 1 2 10 12 0x80112233 5"});
}

TEST_F(frame_view, marker_needs_data) {
  const Rect r = {1, 1, 4, 4};
  const int32_t data = 1;
  Gfx_FrameDrawMarker(F(&frame_), 3, 2, 0xFF00FF00u, &r, nullptr);
  EXPECT_TRUE(Take().empty());
  // Same arguments as before except for the data, so the null pointer alone caused the skip.
  Gfx_FrameDrawMarker(F(&frame_), 3, 2, 0xFF00FF00u, &r, &data);
  EXPECT_EQ(Take(), Log{"drawMarker 7 3 2 0xff00ff00 {1,1,4,4}"});
}

TEST_F(frame_view, paint_bracket_closes_once_at_the_outermost_end) {
  const Rect r = {0, 0, 10, 10};
  Gfx_FrameEndPaint(F(&frame_));  // nothing open
  EXPECT_TRUE(Take().empty());
  RecordingViewHost_Answers().result = 0;  // the host refuses: still open
  Gfx_FrameBeginPaint(F(&frame_), &r);
  // The flag is set even though the host answered 0, so the matching end still has to reach the
  // host.
  EXPECT_NE(frame_.flags & FRAME_PAINT_OPEN, 0);
  Take();
  // While nesting is nonzero, an end makes no host call and leaves the flag set. The end at
  // nesting 0 makes the call and clears the flag, so a further end finds nothing open.
  frame_.nesting = 1;
  Gfx_FrameEndPaint(F(&frame_));
  EXPECT_TRUE(Take().empty());
  EXPECT_NE(frame_.flags & FRAME_PAINT_OPEN, 0);
  frame_.nesting = 0;
  Gfx_FrameEndPaint(F(&frame_));
  EXPECT_EQ(Take(), Log{"endPaint 7"});
  EXPECT_EQ(frame_.flags & FRAME_PAINT_OPEN, 0);
  Gfx_FrameEndPaint(F(&frame_));
  EXPECT_TRUE(Take().empty());
}

TEST_F(frame_view, effective_clip_follows_set_get_and_invalidate) {
  const Rect half = {50, 50, 100, 100}, away = {200, 200, 5, 5};
  // The frame keeps the part inside its client area: {50,50,100,100} within {0,0,100,100} leaves
  // {50,50,50,50}.
  Gfx_FrameSetClip(F(&frame_), 3, &half);
  EXPECT_EQ(Take(), Log{"setClip 7 3 {50,50,100,100}"});  // the host gets the rect as given
  const Rect clipped = {50, 50, 50, 50};
  EXPECT_TRUE(Gfx_RectEqual(&frame_.clip, &clipped));
  // A clip wholly outside the client area is stored as all zeros and does not keep its position.
  Gfx_FrameSetClip(F(&frame_), 3, &away);
  const Rect zero = {0, 0, 0, 0};
  EXPECT_TRUE(Gfx_RectEqual(&frame_.clip, &zero));
  const Rect r = {0, 0, 10, 10};
  EXPECT_EQ(Gfx_FrameFillRect(F(&frame_), 3, &r, 1), 0);  // nothing is inside an empty clip

  RecordingViewHost_Answers().clip = {90, 0, 30, 30};
  Rect out;
  // The host's clip is cut to the client area too: x 90 with width 30 keeps 10 columns. When
  // nothing is left, as with x 150 below, the answer is 0.
  EXPECT_EQ(Gfx_FrameGetClip(F(&frame_), 3, &out), 1);
  const Rect within = {90, 0, 10, 30};
  EXPECT_TRUE(Gfx_RectEqual(&frame_.clip, &within));
  RecordingViewHost_Answers().clip = {150, 0, 30, 30};
  EXPECT_EQ(Gfx_FrameGetClip(F(&frame_), 3, &out), 0);

  // Invalidating reads the client area afresh and resets the clip to all of it, whatever rect is
  // passed: r is 10 by 10, yet the clip becomes 60 by 40.
  Gfx_FrameInvalidateRect(F(&frame_), &r);
  const Rect fresh = {0, 0, 60, 40};
  EXPECT_TRUE(Gfx_RectEqual(&frame_.client, &fresh));
  EXPECT_TRUE(Gfx_RectEqual(&frame_.clip, &fresh));
}

TEST_F(frame_view, host_views_and_services_forward_their_words) {
  FakeFrame parent, top;
  // Parent and top get numbers of their own, so the long entries can be read back. In
  // "replaceFrameView 9 80 81 70 8 7 5" these are the window context, top's host frame and view,
  // the parent's view, the frame's own host frame and view, and the argument.
  parent.hostView = 70, top.hostFrame = 80, top.hostView = 81;
  frame_.parent = &parent;
  frame_.top = &top;
  int32_t a = 0, b = 0;
  RecordingViewHost_Answers().offsetX = 11;
  EXPECT_EQ(Gfx_FrameCopyView(F(&frame_), F(&parent), &a, &b, 4), 1);
  EXPECT_EQ(a, 11);
  Gfx_FrameCreateView(F(&frame_), 1, 2);
  Gfx_FrameDestroyView(F(&frame_));  // without its own host frame: H is 0
  // With this flag the frame's own host frame 8 is passed to the destroy call in place of 0.
  frame_.flags |= FRAME_OWNS_HOST_FRAME;
  Gfx_FrameDestroyView(F(&frame_));
  Gfx_FrameReplaceView(F(&frame_), 5);
  // The log gives this frame's host frame and view, then the parent's. The parent keeps the
  // default host frame 8, so the 8 appears twice.
  Gfx_FrameLinkViews(F(&frame_), F(&parent), 6);
  Gfx_FrameHostRequest(F(&frame_), 14, 1);
  Gfx_FrameHostQuery(F(&frame_), 15, 2);
  Gfx_FrameHostCall(F(&frame_), 3);
  Gfx_FrameActivateView(F(&frame_), 1, 2, 3, 4, 5, 6);
  Gfx_FrameShowScrollbars(F(&frame_), FRAME_SCROLLBAR_HORIZONTAL, 1);
  Gfx_FrameSetCaption(F(&frame_), 12, 0);
  const Log expected = {"copyView 7 70 4",
                        "createFrameView 9 8 7 1 2",
                        "destroyFrameView 0 7",
                        "destroyFrameView 8 7",
                        "replaceFrameView 9 80 81 70 8 7 5",
                        "linkFrameViews 8 7 8 70 6",
                        "request 14 1",
                        "query 15 2",
                        "hostCall 9 7 3",
                        "activateView 1 2 3 4 5 6",
                        "showScrollbars 7 256 1",
                        "setCaption 7 12 0"};
  EXPECT_EQ(Take(), expected);

  FakeWindow window;
  Gfx_WindowSetDrawTarget(reinterpret_cast<WindowRecord*>(&window), 33, F(&frame_));
  EXPECT_EQ(Take(), Log{"setDrawTarget 33"});
}

TEST_F(frame_view, missing_views_and_optional_slots_answer_zero) {
  FakeFrame parent, noWindow;
  parent.hostView = 0;
  noWindow.ops = nullptr;
  int32_t x = 0, y = 0;
  EXPECT_EQ(Gfx_FrameCopyView(nullptr, nullptr, &x, &y, 0), 0);
  EXPECT_EQ(Gfx_FrameCopyView(F(&frame_), F(&parent), &x, &y, 0), 0);
  frame_.hostView = 0;
  EXPECT_EQ(Gfx_FrameCopyView(F(&frame_), nullptr, &x, &y, 0), 0);
  // Puts the view back, so that the next 0 can come only from the missing parent.
  frame_.hostView = 7;
  EXPECT_EQ(Gfx_FrameReplaceView(F(&frame_), 1), 0);  // no parent
  const Rect r = {0, 0, 10, 10};
  EXPECT_EQ(Gfx_FrameFillRect(F(&noWindow), 3, &r, 1), 0);
  // Every slot is null here, so each call has to check its slot before using it. This differs from
  // noWindow, which has no table at all.
  ViewHostOps sparse = {};
  frame_.ops = &sparse;
  char label[8];
  int32_t length = 0;
  EXPECT_EQ(Gfx_FrameGetHostLabel(F(&frame_), 1, 2, label, &length), 0);
  EXPECT_EQ(Gfx_FrameFillRect(F(&frame_), 3, &r, 1), 0);
  // Covers the whole test: none of the calls above reached the recording host.
  EXPECT_TRUE(Take().empty());
}

TEST_F(frame_view, input_target_descriptors) {
  FakeWindow window;
  InputTarget t;
  EXPECT_EQ(Gfx_InitTargetView(&t, nullptr), 0);
  ASSERT_EQ(Gfx_InitTargetView(&t, reinterpret_cast<WindowRecord*>(&window)), 1);
  EXPECT_EQ(t.kind, INPUT_TARGET_WINDOW);
  EXPECT_EQ(t.browser, 0xB1);
  // The target is the address of the window record itself, while browser comes from describing it.
  EXPECT_EQ(t.target, reinterpret_cast<intptr_t>(&window));
  EXPECT_EQ(Gfx_InitTargetHandle(&t, nullptr), 0);
  ASSERT_EQ(Gfx_InitTargetHandle(&t, F(&frame_)), 1);
  EXPECT_EQ(t.kind, INPUT_TARGET_FRAME);
  EXPECT_EQ(t.browser, 0xB0);
  EXPECT_EQ(Gfx_InitTargetSized(&t, F(&frame_), 0), 0);
  EXPECT_EQ(Gfx_InitTargetSized(&t, nullptr, 5), 0);
  ASSERT_EQ(Gfx_InitTargetSized(&t, F(&frame_), 0x55), 1);
  EXPECT_EQ(t.kind, INPUT_TARGET_CONTROL);
  EXPECT_EQ(t.object, 0x55);
  EXPECT_EQ(t.subKind, 0);
  // An index of 0 or more would be told apart from none by subKind, not by value: 4 sets subKind
  // 1, and -1 sets it back to 0 but leaves the old 4 in value. Read value only when subKind is
  // nonzero.
  Gfx_TargetSetIndex(&t, 4);
  EXPECT_EQ(t.subKind, 1);
  EXPECT_EQ(t.value, 4);
  Gfx_TargetSetIndex(&t, -1);
  EXPECT_EQ(t.subKind, 0);
  EXPECT_EQ(t.value, 4);
  // Items follow the same pattern with subKind 2, and 0 is the value that means no item.
  Gfx_TargetSetItem(&t, 0x99);
  EXPECT_EQ(t.subKind, 2);
  EXPECT_EQ(t.value, 0x99);
  Gfx_TargetSetItem(&t, 0);
  EXPECT_EQ(t.subKind, 0);
  EXPECT_EQ(t.value, 0x99);
  EXPECT_EQ(Gfx_InitTargetSizedEx(&t, F(&frame_), 0), 0);
  // Takes the same arguments as Gfx_InitTargetSized and refuses 0 in the same way, but marks the
  // target as an item instead of a control.
  ASSERT_EQ(Gfx_InitTargetSizedEx(&t, F(&frame_), 0x77), 1);
  EXPECT_EQ(t.kind, INPUT_TARGET_ITEM);
  EXPECT_EQ(t.object, 0x77);
  EXPECT_EQ(t.target, reinterpret_cast<intptr_t>(&frame_));
}

}  // namespace
