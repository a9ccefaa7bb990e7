// Frames and windows on a real instance: the pool and the limits, the walk and unlink tables,
// attachment sets, subtree teardown, framesets and kept children, window rings, settings, and
// creation failing at every allocation with nothing left behind.
#include <string>
#include <vector>

#include "browser/tests/frames_fixture.h"

namespace {

TEST_F(FramesTest, PoolThenHeapAndAFreedSlotComesFirst) {
  WindowRecord* window = NewWindow();
  ASSERT_NE(window, nullptr);
  FrameRecord* top = window->topFrame;
  EXPECT_TRUE(InPool(top));
  EXPECT_EQ(top->depth, 1);
  EXPECT_EQ(top->hostViewContext != 0 && top->hostViewKey != 0, true);
  EXPECT_EQ(top->flags, FRAME_DOCS_FINISHED | FRAME_DOC_COMPLETE);
  EXPECT_EQ(top->loadPolicy, 195);
  EXPECT_EQ(top->finishTick, -1);
  EXPECT_EQ(top->refreshDelay, -1);
  EXPECT_EQ(window->focusFrame, top);
  std::vector<FrameRecord*> children;
  for (int i = 0; i < 4; ++i) children.push_back(Child(top));
  EXPECT_TRUE(InPool(children[2]));
  EXPECT_FALSE(InPool(children[3]));  // the fifth frame
  EXPECT_EQ(children[3]->depth, 2);
  EXPECT_EQ(Children(top), children);
  EXPECT_EQ(browser()->frames.frameCount, 5);
  EXPECT_EQ(window->frameCount, 5);
  FrameRecord* freed = children[1];
  Frm_Unlink(freed, 1);
  Frm_DestroyTree(freed, 0);
  EXPECT_EQ(freed->flags, FRAME_FREE_SLOT);
  EXPECT_EQ(Child(top), freed);  // the free slot before the heap
  EXPECT_EQ(Fake_Count("releaseSubviews"), 1);
}

TEST_F(FramesTest, LimitsRefuseWithNotificationThree) {
  // 32 frames in a window: Frm_Create refuses, and Frm_CreateChild notifies.
  std::vector<FrameRecord*> loose;
  WindowRecord* a = NewWindow();
  for (int i = 1; i < 32; ++i) loose.push_back(Frm_Create(&browser()->frames, a, nullptr, 0));
  EXPECT_EQ(Frm_Create(&browser()->frames, a, nullptr, 0), nullptr);
  FrameRecord* none = a->topFrame;
  EXPECT_EQ(Frm_CreateChild(a->topFrame, 0, &none), -1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(TakeNotices(), (std::vector<intptr_t>{NOTIFY_LIMIT_REACHED}));
  // 64 in the browser: the second window fills it, a third cannot be made and allocates nothing.
  WindowRecord* b = NewWindow();
  for (int i = 1; i < 32; ++i) loose.push_back(Frm_Create(&browser()->frames, b, nullptr, 0));
  for (FrameRecord* frame : loose) ASSERT_NE(frame, nullptr);
  EXPECT_EQ(browser()->frames.frameCount, 64);
  b->frameCount = 0;  // room in the window, none in the browser
  EXPECT_EQ(Frm_CanCreate(b->topFrame, 1), 0);
  b->frameCount = 32;
  Mem_SetDebugFailAt(1 << 30, 0);
  EXPECT_EQ(Win_Create(&browser()->firstClass, browser(), 1, 2, 3, nullptr, 0), nullptr);
  EXPECT_EQ(Mem_GetDebugAllocCalls(), 0);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_EQ(TakeNotices(), (std::vector<intptr_t>{NOTIFY_LIMIT_REACHED}));
  // The loose frames go before the windows; the fixture checks the heap.
  for (FrameRecord* frame : loose) Frm_Destroy(frame);
  EXPECT_EQ(browser()->frames.frameCount, 2);
}

TEST_F(FramesTest, DepthEightAndARefusedViewNotify) {
  WindowRecord* window = NewWindow();
  FrameRecord* frame = window->topFrame;
  for (int depth = 2; depth <= 8; ++depth) {
    frame = Child(frame);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->depth, depth);
  }
  FrameRecord* deeper = nullptr;
  EXPECT_EQ(Frm_CreateChild(frame, 0, &deeper), -1);
  Fake().failing.insert("createSubview");
  EXPECT_EQ(Frm_CreateChild(window->topFrame, 0, &deeper), -1);
  EXPECT_EQ(TakeNotices(), (std::vector<intptr_t>{NOTIFY_LIMIT_REACHED, NOTIFY_HOST_REFUSED}));
  EXPECT_EQ(window->frameCount, 8);
}

TEST_F(FramesTest, ZoomScaling) {
  WindowRecord* window = NewWindow();
  FrameRecord* frame = window->topFrame;
  struct Case {
    int32_t zoom, n, scaled, unscaled;
  } cases[] = {{128, 1, 1, 2}, {128, 0, 0, 0}, {256, 77, 77, 77}, {512, 3, 6, 1}, {512, 1, 2, 1},
               {0x7fffffff, 0x7fffffff, 0x7fffffff, 256}, {384, -4, -6, -2}};
  for (const Case& c : cases) {
    frame->settings.words[SET_ZOOM] = c.zoom;
    frame->settings.words[SET_ZOOM2] = c.zoom;
    EXPECT_EQ(Frm_ScaleByZoom(frame, c.n), c.scaled) << c.zoom << " " << c.n;
    EXPECT_EQ(Frm_UnscaleByZoom(frame, c.n), c.unscaled) << c.zoom << " " << c.n;
    EXPECT_EQ(Frm_ScaleBySecondZoom(frame, c.n), c.scaled);
  }
}

// Plain records for the table tests of the tree.
struct TreeFixture {
  FrameRecord f[6] = {};
  void Link(int parent, std::initializer_list<int> kids) {
    FrameRecord* prev = nullptr;
    for (int k : kids) {
      f[k].parent = &f[parent];
      f[k].depth = f[parent].depth + 1;
      if (prev == nullptr) f[parent].firstChild = &f[k]; else prev->nextSibling = &f[k];
      prev = &f[k];
    }
  }
  std::string Walk(int root, int skipHidden) {
    FrameWalker walker;
    Frm_WalkBegin(&walker, &f[root]);
    FrameRecord* frame = nullptr;
    int32_t entering = 0, change = 0;
    std::string out;
    while (Frm_WalkNext(&walker, &frame, &entering, skipHidden, &change))
      out += std::to_string(frame - f) + (entering ? "+" : "-") + std::to_string(change) + " ";
    return out;
  }
};

TEST(FrameTree, WalkTable) {
  TreeFixture t;
  t.f[0].depth = 1;
  t.Link(0, {1, 2});
  t.Link(2, {3});
  EXPECT_EQ(t.Walk(3, 0), "3+0 3-0 ");  // a frame without children
  EXPECT_EQ(t.Walk(0, 0), "0+0 1+1 1-0 2+0 3+1 3-0 2--1 0--1 ");
  t.f[2].flags = FRAME_HIDDEN;
  EXPECT_EQ(t.Walk(0, 1), "0+0 1+1 1-0 0--1 ");
  t.f[1].flags = FRAME_HIDDEN;
  EXPECT_EQ(t.Walk(0, 1), "0+0 0-0 ");
  // A reset after entering 2 skips its subtree: the walk goes on with its parent, leaving.
  t.f[1].flags = t.f[2].flags = 0;
  FrameWalker walker;
  Frm_WalkBegin(&walker, &t.f[0]);
  FrameRecord* frame = nullptr;
  int32_t entering = 0, change = 0;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(Frm_WalkNext(&walker, &frame, &entering, 0, &change));
  ASSERT_EQ(frame, &t.f[2]);
  Frm_WalkReset(&walker);
  ASSERT_TRUE(Frm_WalkNext(&walker, &frame, &entering, 0, &change));
  EXPECT_EQ(frame, &t.f[0]);
  EXPECT_EQ(entering, 0);
  EXPECT_EQ(change, -1);
  EXPECT_FALSE(Frm_WalkNext(&walker, &frame, &entering, 0, &change));
}

TEST(FrameTree, UnlinkModesAndDepths) {
  struct Case {
    int mode;
    std::vector<int> parentList;  // children of 0 afterwards
    int frameParent;              // parent of 2 afterwards (-1 none)
  } cases[] = {{1, {1, 5}, -1}, {2, {1, 3, 4, 2, 5}, 0}, {3, {1, 3, 4, 5}, -1}};
  for (const Case& c : cases) {
    TreeFixture t;
    t.f[0].depth = 1;
    t.Link(0, {1, 2, 5});
    t.Link(2, {3});
    t.Link(3, {4});
    // 3 has a child of its own: 4 moves with it. Make 4 a sibling instead for the table.
    t.f[3].firstChild = nullptr;
    t.f[3].nextSibling = &t.f[4];
    t.f[4].parent = &t.f[2];
    t.f[4].depth = 3;
    Frm_Unlink(&t.f[2], c.mode);
    std::vector<int> list;
    for (FrameRecord* k = t.f[0].firstChild; k != nullptr; k = k->nextSibling) list.push_back(static_cast<int>(k - t.f));
    EXPECT_EQ(list, c.parentList) << c.mode;
    EXPECT_EQ(t.f[2].parent == nullptr ? -1 : static_cast<int>(t.f[2].parent - t.f), c.frameParent) << c.mode;
    if (c.mode & 2) {
      EXPECT_EQ(t.f[2].firstChild, nullptr);
      EXPECT_EQ(t.f[3].parent, &t.f[0]);
      EXPECT_EQ(t.f[3].depth, 2);
    }
  }
  TreeFixture t;
  t.Link(0, {1});
  t.Link(1, {2});
  t.f[0].depth = 4;
  Frm_UpdateDepth(&t.f[1]);
  EXPECT_EQ(t.f[1].depth, 5);
  EXPECT_EQ(t.f[2].depth, 6);
  EXPECT_EQ(Frm_IsAncestorOrSelf(&t.f[2], &t.f[0]), 1);
  EXPECT_EQ(Frm_IsAncestorOrSelf(&t.f[0], &t.f[2]), 0);
  EXPECT_EQ(Frm_IsAncestorOrSelf(&t.f[0], nullptr), 0);
}

struct Note {
  FrameAttachment header;
  int32_t value;
};
const uint8_t KEY_X = 0;
const uint8_t KEY_Y = 0;
std::vector<int32_t> g_released;
void ReleaseNote(void* record) { g_released.push_back(static_cast<Note*>(record)->value); }
int32_t CloneNote(const void* source, void* destination) {
  const Note* from = static_cast<const Note*>(source);
  if (from->value < 0) return 0;
  static_cast<Note*>(destination)->value = from->value + 1000;
  return 1;
}

class AttachmentsTest : public FramesTest {
 protected:
  Note Make(const void* key, int32_t value, uint16_t flags = 0, FrmAttachCloneFn clone = nullptr) {
    Note note{};
    EXPECT_EQ(Frm_InitAttachmentHeader(&note.header, key, ReleaseNote, sizeof(Note), clone), 1);
    note.header.flags = flags;
    note.value = value;
    return note;
  }
  std::vector<int32_t> Values(ArenaHandle set) {
    std::vector<int32_t> out;
    Tree* tree = &browser()->arena;
    for (ArenaHandle n = Tree_GetNode(tree, set)->firstChild; n != 0; n = Tree_GetNode(tree, n)->nextSibling)
      out.push_back(static_cast<Note*>(Tree_GetPayload(tree, n))->value);
    return out;
  }
  void SetUp() override {
    FramesTest::SetUp();
    g_released.clear();
  }
};

TEST_F(AttachmentsTest, AttachMoveCopyAndRestore) {
  FrameRecord* frame = NewWindow()->topFrame;
  Note small{};
  EXPECT_EQ(Frm_InitAttachmentHeader(&small.header, &KEY_X, nullptr, sizeof(FrameAttachment) - 1, nullptr), 0);
  Note x = Make(&KEY_X, 1, FRM_ATTACH_HISTORY);
  EXPECT_EQ(Frm_AttachData(frame, &x.header, 1), 0u);  // no pending load
  ASSERT_NE(Frm_AttachData(frame, &x.header, 0), 0u);
  Note y = Make(&KEY_Y, 2);
  ASSERT_NE(Frm_AttachData(frame, &y.header, 0), 0u);
  Note x3 = Make(&KEY_X, 3, FRM_ATTACH_HISTORY);
  ASSERT_NE(Frm_AttachData(frame, &x3.header, 0), 0u);  // replaces 1
  EXPECT_EQ(g_released, (std::vector<int32_t>{1}));
  EXPECT_EQ(Values(frame->currentAttachments), (std::vector<int32_t>{2, 3}));
  // Moves into the pending set, which holds a record of key X.
  frame->pendingLoad = Req_NewHandle(nullptr);
  Note x9 = Make(&KEY_X, 9);
  ASSERT_NE(Frm_AttachData(frame, &x9.header, 1), 0u);
  Frm_MoveAttachments(frame, frame->currentAttachments, frame->pendingAttachments, 0);
  EXPECT_EQ(Values(frame->currentAttachments), (std::vector<int32_t>{3}));
  EXPECT_EQ(Values(frame->pendingAttachments), (std::vector<int32_t>{9, 2}));
  Frm_MoveAttachments(frame, frame->currentAttachments, frame->pendingAttachments, 1);
  EXPECT_EQ(Values(frame->currentAttachments), (std::vector<int32_t>{}));
  EXPECT_EQ(Values(frame->pendingAttachments), (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(g_released, (std::vector<int32_t>{1, 9}));
  Req_FreeHandle(frame->pendingLoad);
  frame->pendingLoad = nullptr;
  // Save keeps the history records only; restore copies them back over records of the same key.
  Frm_MoveAttachments(frame, frame->pendingAttachments, frame->currentAttachments, 0);
  ArenaHandle saved = Frm_SaveAttachments(frame);
  ASSERT_NE(saved, 0u);
  EXPECT_EQ(Values(saved), (std::vector<int32_t>{3}));
  Frm_FreeAttachmentSet(frame, frame->currentAttachments);
  frame->currentAttachments = Tree_NewNode(&browser()->arena, 1);
  EXPECT_EQ(Frm_RestoreAttachments(frame, saved), 1);
  EXPECT_EQ(Values(frame->currentAttachments), (std::vector<int32_t>{3}));
  Frm_FreeAttachmentSet(frame, saved);
}

// A stopped load frees its pending set and a cleared document its current one: the frame's next
// load and document still take records.
TEST_F(AttachmentsTest, ASetThatWasFreedTakesRecordsAgain) {
  FrameRecord* frame = NewWindow()->topFrame;
  frame->pendingLoad = Req_NewHandle(nullptr);
  Note a = Make(&KEY_X, 1);
  ASSERT_NE(Frm_AttachData(frame, &a.header, 1), 0u);
  Frm_StopLoad(frame, 2);
  EXPECT_EQ(g_released, (std::vector<int32_t>{1}));
  frame->pendingLoad = Req_NewHandle(nullptr);
  Note b = Make(&KEY_X, 2);
  ASSERT_NE(Frm_AttachData(frame, &b.header, 1), 0u);
  EXPECT_EQ(Values(frame->pendingAttachments), (std::vector<int32_t>{2}));
  Frm_FreeAttachmentSet(frame, frame->currentAttachments);
  frame->currentAttachments = 0;
  Note c = Make(&KEY_Y, 3);
  ASSERT_NE(Frm_AttachData(frame, &c.header, 0), 0u);
  EXPECT_EQ(Values(frame->currentAttachments), (std::vector<int32_t>{3}));
  Req_FreeHandle(frame->pendingLoad);
  frame->pendingLoad = nullptr;
}

TEST_F(AttachmentsTest, AFailingCloneOrAllocationLeavesTheSourceUntouched) {
  FrameRecord* frame = NewWindow()->topFrame;
  Note a = Make(&KEY_X, 5, 0, CloneNote);
  Note b = Make(&KEY_Y, -1, 0, CloneNote);  // its clone fails
  ASSERT_NE(Frm_AttachData(frame, &a.header, 0), 0u);
  ASSERT_NE(Frm_AttachData(frame, &b.header, 0), 0u);
  g_released.clear();
  EXPECT_EQ(Frm_CopyAttachments(frame, frame->currentAttachments, 0), 0u);
  EXPECT_EQ(g_released, (std::vector<int32_t>{1005}));  // the finished copy is released, the failed one is not
  EXPECT_EQ(Values(frame->currentAttachments), (std::vector<int32_t>{5, -1}));
  // A good clone, then each allocation of the copy failed in turn.
  Frm_FreeAttachmentSet(frame, frame->currentAttachments);
  frame->currentAttachments = Tree_NewNode(&browser()->arena, 1);
  ASSERT_NE(Frm_AttachData(frame, &a.header, 0), 0u);
  ArenaHandle copy = Frm_CopyAttachments(frame, frame->currentAttachments, 0);
  EXPECT_EQ(Values(copy), (std::vector<int32_t>{1005}));
  Frm_FreeAttachmentSet(frame, copy);
  Mem_SetDebugFailAt(1 << 30, 0);
  copy = Frm_CopyAttachments(frame, frame->currentAttachments, 0);
  const int32_t allocations = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  Frm_FreeAttachmentSet(frame, copy);
  for (int n = 1; n <= allocations; ++n) {
    Mem_SetDebugFailAt(n, 1);
    EXPECT_EQ(Frm_CopyAttachments(frame, frame->currentAttachments, 0), 0u) << n;
    Mem_SetDebugFailAt(0, 0);
  }
  EXPECT_EQ(Values(frame->currentAttachments), (std::vector<int32_t>{5}));
}

TEST_F(FramesTest, DestroyTreeModes) {
  // Each frame whose document is cleared tells the manager's closing hook how.
  browser()->frames.docClosingHook = [](FrameRecord*, int32_t mode) {
    Fake_Hit(mode == 0 ? "Closing0" : mode == 1 ? "Closing1" : "Closing2");
  };
  // top -> [a (hidden-kept element frame), filler -> [c]]
  for (int mode = 0; mode <= 3; ++mode) {
    Fake().calls.clear();
    WindowRecord* window = NewWindow();
    FrameRecord* top = window->topFrame;
    FrameRecord* a = Child(top);
    FrameRecord* filler = Child(top);
    filler->flags |= FRAME_FRAMESET_FILLER;
    FrameRecord* c = Child(filler);
    top->refreshDelay = 500;
    Frm_SetViewPosition(a, 40, 50, 1);
    if (mode == 0) {
      Frm_DestroyTree(top, 0);
      window->topFrame = nullptr;
      EXPECT_EQ(window->frameCount, 0);
      EXPECT_EQ(Fake_Count("Closing0"), 4);
      DestroyWindow(window);
      continue;
    }
    Frm_DestroyTree(top, mode);
    EXPECT_EQ(top->refreshDelay, mode == 1 ? -1 : 500) << mode;
    if (mode == 1) {
      EXPECT_EQ(top->firstChild, nullptr);
      EXPECT_EQ(window->frameCount, 1);
      EXPECT_EQ(Fake_Count("Closing0"), 3);
      EXPECT_EQ(Fake_Count("Closing1"), 1);
    } else {
      // The filler dissolves: its child takes its place; the element frames stay hidden.
      EXPECT_EQ(Children(top), (std::vector<FrameRecord*>{a, c}));
      EXPECT_EQ(c->depth, 2);
      EXPECT_NE(a->flags & FRAME_HIDDEN, 0);
      EXPECT_NE(c->flags & FRAME_HIDDEN, 0);
      EXPECT_EQ(top->flags & FRAME_HIDDEN, 0);
      EXPECT_EQ(a->view.scrollX, 40);  // its position is kept
      EXPECT_EQ(window->frameCount, 3);
      EXPECT_EQ(Fake_Count(mode == 3 ? "Closing1" : "Closing2"), mode == 3 ? 1 : 3);
    }
    EXPECT_EQ(window->focusFrame, top);
    EXPECT_EQ(window->lastFocusFrame, top);
    DestroyWindow(window);
  }
  EXPECT_EQ(browser()->frames.frameCount, 0);
}

TEST_F(FramesTest, FramesetCellsFillersAndKeptChildren) {
  WindowRecord* window = NewWindow();
  FrameRecord* holder = window->topFrame;
  holder->flags |= FRAME_FRAMESET_HOLDER;
  FrameRecord* bound = Child(holder);
  FrameRecord* iframe = Frm_CreateInline(holder, 77, 99);
  ASSERT_NE(iframe, nullptr);
  EXPECT_EQ(iframe->flags & (FRAME_INLINE | FRAME_HAS_VIEW_KEY | FRAME_ELEMENT_OWNED),
            FRAME_INLINE | FRAME_HAS_VIEW_KEY | FRAME_ELEMENT_OWNED);
  EXPECT_NE(holder->flags & FRAME_HAS_INLINE_CHILDREN, 0);
  FrameItem items[2] = {};
  items[0].frame = bound;
  items[0].next = &items[1];
  items[1].flags = 0x2;  // the iframe's item is skipped
  items[1].frame = iframe;
  FrameItem frameset{};
  frameset.holder = holder;
  frameset.columns = 3;
  frameset.rows = 1;
  frameset.firstChild = items;
  // A cell whose frame does not exist yet: nothing happens.
  items[0].frame = nullptr;
  EXPECT_EQ(Frm_BuildFrameset(holder, &frameset), 0);
  EXPECT_EQ(window->frameCount, 3);
  items[0].frame = bound;
  ASSERT_EQ(Frm_BuildFrameset(holder, &frameset), 0);
  std::vector<FrameRecord*> kids = Children(holder);
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_EQ(kids[0], bound);
  EXPECT_NE(kids[1]->flags & FRAME_FRAMESET_FILLER, 0);
  EXPECT_NE(kids[2]->flags & FRAME_FRAMESET_FILLER, 0);
  EXPECT_EQ(kids[3], iframe);
  for (int i = 0; i < 3; ++i) EXPECT_NE(kids[i]->flags & FRAME_FRAMESET_CELL, 0);
  EXPECT_NE(holder->flags & FRAME_FRAMESET_LAID_OUT, 0);
  EXPECT_EQ(window->focusFrame, bound);
  EXPECT_EQ(window->lastFocusFrame, bound);
  // The next document: the iframe is kept hidden and unbound, then reused for an inline item.
  Frm_DestroyTree(holder, 2);
  EXPECT_EQ(holder->flags & FRAME_FRAMESET_LAID_OUT, 0);
  FrameItem inlineItem{};
  inlineItem.flags = 0x2;
  FrameItem plainItem{};
  EXPECT_EQ(Frm_ReuseKeptChild(holder, &plainItem), bound);
  bound->elementItem = &plainItem;  // bound by the caller
  EXPECT_EQ(Frm_ReuseKeptChild(holder, &inlineItem), iframe);
  iframe->elementItem = &inlineItem;
  inlineItem.frame = iframe;
  // A kept plain frame with a host key becomes inline when the host converts its view.
  bound->elementItem = nullptr;
  FrameItem secondInline{};
  secondInline.flags = 0x2;
  EXPECT_EQ(Frm_ReuseKeptChild(holder, &secondInline), bound);
  EXPECT_NE(bound->flags & FRAME_INLINE, 0);
  EXPECT_NE(bound->savedFlags & FRAME_INLINE, 0);
  // And back only with the host's help.
  Fake().failing.insert("linkSubviews");
  EXPECT_EQ(Frm_ReuseKeptChild(holder, &plainItem), nullptr);
  Fake().failing.clear();
  // After the next pass the shown element frame that lost its element goes; the kept one stays.
  iframe->flags &= ~FRAME_HIDDEN;
  Frm_RemoveElementFrames(holder);
  EXPECT_EQ(Children(holder), std::vector<FrameRecord*>{bound});
  EXPECT_EQ(inlineItem.frame, nullptr);
  EXPECT_EQ(window->frameCount, 2);
  EXPECT_EQ(Fake_Count("releaseFramePair"), 1);
}

TEST_F(FramesTest, FramesetOfTooManyCellsFailsBeforeAllocating) {
  WindowRecord* window = NewWindow();
  FrameItem frameset{};
  frameset.holder = window->topFrame;
  struct Case {
    int32_t columns, rows, result;
  } cases[] = {{0x10000, 0x10000, -1}, {33, 1, -1}, {0x7fffffff, 2, -1}, {0, 5, 0}};
  for (const Case& c : cases) {
    frameset.columns = c.columns;
    frameset.rows = c.rows;
    Mem_SetDebugFailAt(1 << 30, 0);
    EXPECT_EQ(Frm_BuildFrameset(window->topFrame, &frameset), c.result) << c.columns;
    EXPECT_LE(Mem_GetDebugAllocCalls(), 1);  // at most the notification
    Mem_SetDebugFailAt(0, 0);
  }
  EXPECT_EQ(TakeNotices(), (std::vector<intptr_t>{3, 3, 3}));
  // A refused layout notifies code 2 and keeps the fillers for the next pass.
  frameset.columns = 2;
  frameset.rows = 1;
  Fake().failing.insert("setSubviewGrid");
  EXPECT_EQ(Frm_BuildFrameset(window->topFrame, &frameset), -1);
  EXPECT_EQ(TakeNotices(), (std::vector<intptr_t>{NOTIFY_HOST_REFUSED}));
  Fake().failing.clear();
  // The rows and cols are parsed from the element's texts. Each allocation failing in turn, the
  // cell arrays', a filler's or those of the parsed rows and cols (the last three), gives -6; the
  // build succeeds once none fails.
  frameset.frameset.cols = Atom_InternCStr("1*,2*");
  frameset.frameset.rows = Atom_InternCStr("100%");
  int32_t result = -6;
  int32_t n = 1;
  for (; n < 60; ++n) {
    Mem_SetDebugFailAt(n, 0);
    result = Frm_BuildFrameset(window->topFrame, &frameset);
    Mem_SetDebugFailAt(0, 0);
    if (result == 0) break;
    EXPECT_EQ(result, -6) << n;
  }
  EXPECT_EQ(result, 0);
  EXPECT_GE(n, 7);  // three arrays, at least one filler, the parsed record with its two scratch lists
  Atom_Release(frameset.frameset.cols);
  Atom_Release(frameset.frameset.rows);
}

TEST_F(FramesTest, WindowRingOrderOnCreateAndDestroy) {
  WindowClass* list = &browser()->firstClass;
  WindowRecord* a = NewWindow();
  WindowRecord* b = NewWindow();
  WindowRecord* c = NewWindow();
  EXPECT_EQ(list->ringHead, a);
  EXPECT_EQ(a->next, c);  // each new window right after the head
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(list->windowCount, 3);
  list->resumePoint = a;
  DestroyWindow(a);
  EXPECT_EQ(list->ringHead, c);
  EXPECT_EQ(list->resumePoint, nullptr);
  EXPECT_EQ(c->next, b);
  EXPECT_EQ(b->next, c);
  DestroyWindow(b);
  DestroyWindow(c);
  EXPECT_EQ(list->ringHead, nullptr);
  EXPECT_EQ(list->windowCount, 0);
  EXPECT_EQ(Fake_Count("Ctl_Release"), 6);
  EXPECT_EQ(Fake_Count("Vhost_ReleaseControlRoot"), 3);
  // The restricted class: its windows are marked and carry the two extra words.
  WindowRecord* r = NewWindow(&browser()->secondClass);
  ASSERT_NE(r, nullptr);
  EXPECT_NE(r->flags & WINDOW_RESTRICTED, 0);
  EXPECT_EQ(reinterpret_cast<RestrictedWindowRecord*>(r)->second, -1);
  EXPECT_EQ(browser()->secondClass.recordSize, static_cast<int32_t>(sizeof(RestrictedWindowRecord)));
  EXPECT_NE(r->flags & WINDOW_HOST_DRIVEN, 0);
  EXPECT_EQ(r->progress.words[PROG_STATE], 7);
  EXPECT_EQ(r->progress.words[PROG_PERCENT], 100);
}

TEST_F(FramesTest, SettingsFromPreferencesAndOverrides) {
  intptr_t* prefs = browser()->prefs.values;
  prefs[PREF_WIN_ZOOM] = 256;
  prefs[PREF_WIN_ZOOM2] = 300;
  prefs[PREF_WIN_MEDIA_TYPE] = 4;
  prefs[PREF_WIN_LAYOUT_MODE] = 2;
  prefs[PREF_WIN_FLAG_BIT2] = 1;
  prefs[PREF_WIN_FLAG_BIT3] = 1;  // a clear-sense bit: set preference, bit 3 clear
  prefs[PREF_WIN_SEND_COOKIES] = 1;
  prefs[PREF_WIN_FLAGS2_VALUE3] = 5;
  prefs[PREF_WIN_FLAGS2_VALUE6] = 0x3f;
  prefs[PREF_WIN_DISPLAY16] = 1;
  prefs[PREF_WIN_WORDS21] = 1;
  prefs[PREF_WIN_OVERRIDE_MASK_A] = 0x1 | 0x4 | 0x10 | (1 << 18) | (1 << 22);
  prefs[PREF_WIN_OVERRIDE_MASK_B] = 0x1;
  WindowRecord* plain = NewWindow();
  const int32_t* w = plain->settings.words;
  EXPECT_EQ(w[SET_ZOOM], 256);
  EXPECT_EQ(w[SET_FLAGS], 0x2 | 0x4 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x400);
  EXPECT_EQ(w[SET_FLAGS2], 5 | 0x18 | (0x3f << 5) | (1 << 13) | (1 << 14));
  EXPECT_EQ(w[SET_MEDIA_MASK], static_cast<int32_t>(Css_MediaMask(&browser()->subresources.css, 4)));
  EXPECT_EQ(w[16], 16);
  EXPECT_EQ(w[SET_DERIVED], 8 | 0x60);
  EXPECT_EQ(w[21], 551);
  EXPECT_EQ(w[22], 1);
  EXPECT_EQ(w[23], 11);
  EXPECT_EQ(w[SET_MAX_FONT], 0x7fffffff);
  EXPECT_EQ(plain->topFrame->settings.words[SET_FLAGS], w[SET_FLAGS]);
  // With an override block the masked fields come from it and the rest from the preferences.
  WindowSettings overrides{};
  overrides.words[SET_ZOOM] = 128;
  overrides.words[SET_FLAGS] = 0x80;  // bit 2 clear; mask B bit 0 takes bit 7 from here
  overrides.words[SET_FLAGS2] = 0x2;
  overrides.words[SET_MEDIA_TYPE] = 9;
  overrides.words[16] = 3;
  WindowRecord* custom = NewWindow(nullptr, &overrides);
  const int32_t* o = custom->settings.words;
  EXPECT_EQ(o[SET_ZOOM], 128);
  EXPECT_EQ(o[SET_FLAGS], 0x1 | 0x2 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x400);
  EXPECT_EQ(o[SET_FLAGS2] & 0x7, 2);
  EXPECT_EQ(o[SET_MEDIA_TYPE], 9);
  EXPECT_EQ(o[SET_MEDIA_MASK], static_cast<int32_t>(Css_MediaMask(&browser()->subresources.css, 9)));
  EXPECT_EQ(o[16], 3);
  EXPECT_EQ(o[SET_DERIVED], 0x60);
}

// The media word of a window is the media-group mask of its media types over the browser's style
// settings, whether the types come from the preferences or from the window's override block.
TEST_F(FramesTest, WindowMediaMaskFollowsItsStyleSettings) {
  const CssSettings* css = &browser()->subresources.css;
  intptr_t* prefs = browser()->prefs.values;
  struct Case {
    uint32_t types;
    uint32_t groups;
  };
  // 0xA0: the two media rows of the style tests' own case; 0x4 one row; 0 none.
  const Case cases[] = {{0xA0u, 0x1C7u}, {0x4u, Css_MediaMask(css, 0x4u)}, {0u, 0u}};
  for (const Case& c : cases) {
    prefs[PREF_WIN_OVERRIDE_MASK_A] = 0;
    prefs[PREF_WIN_MEDIA_TYPE] = static_cast<intptr_t>(c.types);
    WindowRecord* fromPrefs = NewWindow();
    ASSERT_NE(fromPrefs, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(fromPrefs->settings.words[SET_MEDIA_MASK]), c.groups) << c.types;
    EXPECT_EQ(fromPrefs->topFrame->settings.words[SET_MEDIA_MASK], fromPrefs->settings.words[SET_MEDIA_MASK]);
    // The override block's media type (mask A bit 18) decides instead of the preference.
    prefs[PREF_WIN_MEDIA_TYPE] = 0x2;
    prefs[PREF_WIN_OVERRIDE_MASK_A] = 1 << 18;
    WindowSettings overrides{};
    overrides.words[SET_MEDIA_TYPE] = static_cast<int32_t>(c.types);
    WindowRecord* overridden = NewWindow(nullptr, &overrides);
    ASSERT_NE(overridden, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(overridden->settings.words[SET_MEDIA_MASK]), c.groups) << c.types;
  }
  EXPECT_NE(Css_MediaMask(css, 0x4u), 0u);
}

TEST_F(FramesTest, WindowCreationFailsCleanlyAtEveryStep) {
  for (const char* name : {"Vhost_CreateControlRoot", "Vhost_CreateViewControl", "Vhost_CreateContentControl",
                           "Hist_InitList"}) {
    Fake().calls.clear();
    Fake().failing = {name};
    EXPECT_EQ(NewWindow(), nullptr) << name;
    EXPECT_EQ(browser()->firstClass.ringHead, nullptr) << name;
    EXPECT_EQ(browser()->frames.frameCount, 0) << name;
  }
  Fake().failing.clear();
  // A post-create hook that refuses the window tears it down.
  browser()->firstClass.postCreate = [](WindowRecord*, WindowClass*, BrowserInstance*, intptr_t, intptr_t, intptr_t,
                                        const WindowSettings*, int32_t) { return 0; };
  EXPECT_EQ(NewWindow(), nullptr);
  EXPECT_EQ(browser()->firstClass.ringHead, nullptr);
  browser()->firstClass.postCreate = nullptr;
  // Each allocation failed in turn.
  Mem_SetDebugFailAt(1 << 30, 0);
  WindowRecord* counting = NewWindow();
  ASSERT_NE(counting, nullptr);
  FrameRecord* child = Child(counting->topFrame);
  ASSERT_NE(child, nullptr);
  const int32_t allocations = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  DestroyWindow(counting);
  ASSERT_GE(allocations, 3);  // the record, the glue word and the control root at least
  for (int32_t n = 1; n <= allocations; ++n) {
    Mem_SetDebugFailAt(n, 1);
    WindowRecord* window = Win_Create(&browser()->firstClass, browser(), 1, 2, 3, nullptr, 0);
    FrameRecord* made = nullptr;
    int32_t code = window != nullptr ? Frm_CreateChild(window->topFrame, 0, &made) : 0;
    Mem_SetDebugFailAt(0, 0);
    if (window != nullptr) {
      EXPECT_EQ(code, -6) << n;
      EXPECT_EQ(made, nullptr);
      EXPECT_EQ(window->frameCount, 1);
      Win_Destroy(window);
    }
    EXPECT_EQ(browser()->firstClass.ringHead, nullptr) << n;
    EXPECT_EQ(browser()->frames.frameCount, 0) << n;
  }
}

}  // namespace
