// A multipart response shown as a viewer document in a real frame: the builder set reads the parts
// of a fake part list (installed as the load's part list), the viewer handler presents them, and
// links, forms and images the parts lack go to the host as requests; nothing navigates the frame.
#include "browser/tests/page/frame_page_fixture.h"

#include <algorithm>

#include "layout/box_insert.h"
#include "layout/box_tree.h"
#include "layout/image_resources.h"
#include "markup/html/frame_hooks.h"
#include "markup/html/part_list_hooks.h"
#include "style/html_doc_internal.h"
#include "style/html_doc_viewer.h"

namespace {

constexpr int32_t kMimeViewer = 111;
constexpr const char* kResponse = "http://example.test/document.html";

struct FakePart {
  uint32_t flags;
  std::string url;
  std::string body;
};
struct FakePartList {
  LoadManager* manager = nullptr;
  std::vector<FakePart> parts;
  std::vector<std::string> opened;  // the addresses of the parts opened
};
FakePartList g_parts;

const FakePart* PartAt(int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(g_parts.parts.size()) ? &g_parts.parts[index] : nullptr;
}
const DocPartListHooks kParts = {
    .partList = [](LoadHandle* load) -> DocPartList* {
      const bool response = load && load->entry && load->entry->url && std::string(Atom_Text(load->entry->url)) == kResponse;
      return response ? reinterpret_cast<DocPartList*>(&g_parts) : nullptr;
    },
    .partType = [](DocPartList*, int32_t index) { return PartAt(index) ? 10 : -1; },
    .partCharset = [](DocPartList*, int32_t) { return -1; },
    .updateFlags = [](DocPartList*, int32_t index, uint32_t, int32_t) { return PartAt(index) ? PartAt(index)->flags : 0u; },
    .openPart = [](DocPartList*, int32_t index, LoadHandle** out) {
      const FakePart* part = PartAt(index);
      if (!part) return -5;
      Atom url = Atom_InternCStr(part->url.c_str());
      const int32_t opened = Req_OpenData(g_parts.manager, url, 10, -1, 0, out);
      Atom_Release(url);
      if (opened != 0) return opened;
      Req_AppendBody(*out, reinterpret_cast<const uint8_t*>(part->body.data()), static_cast<int32_t>(part->body.size()));
      Req_FinishBody(*out);
      g_parts.opened.push_back(part->url);
      return 0;
    },
    .findPart = [](DocPartList*, const char* text, int32_t length) {
      for (size_t i = 0; i < g_parts.parts.size(); ++i)
        if (g_parts.parts[i].url == std::string(text, static_cast<size_t>(length))) return static_cast<int32_t>(i);
      return -1;
    },
    .partAddress = nullptr,
};

class ViewerPageTest : public InputPageTest {
 protected:
  void SetUp() override {
    InputPageTest::SetUp();
    g_parts = FakePartList{};
    g_parts.manager = &browser_->loadManager;
    Doc_SetPartListHooks(&kParts);
  }
  void TearDown() override {
    InputPageTest::TearDown();
    Doc_SetPartListHooks(nullptr);
  }

  // The response of the parts shown in the top frame as a viewer document.
  bool ShowParts(std::vector<FakePart> parts) {
    g_parts.parts = std::move(parts);
    Atom url = Atom_InternCStr(kResponse);
    // The response's own bytes are not read: the parts come from the part list. An empty response
    // would be shown as nothing.
    static const char kBody[] = "--parts";
    const int32_t loaded = Frm_LoadData(Top(), url, kMimeViewer, reinterpret_cast<const uint8_t*>(kBody),
                                        static_cast<int32_t>(sizeof kBody - 1), 0, 0);
    Atom_Release(url);
    if (!loaded) return false;
    Req_FinishBody(Top()->pendingLoad);
    return Settle();
  }

  // The image resource of the index-th child of the element with the id (null: none).
  ImageResource* ImageOf(const char* id, int32_t index, ArenaHandle* handle = nullptr) {
    DocTree* tree = &Top()->docSet.current->tree;
    ArenaHandle img = 0;
    for (ArenaHandle node = Tree_GetNode(tree, ById(id))->firstChild; node; node = Tree_GetNode(tree, node)->nextSibling)
      if (index-- == 0) img = node;
    const ArenaHandle item = img ? Hdoc_GetSlot(tree, img, 1) : 0;
    const ArenaHandle resource = item ? Rgeo_ItemResource(Top()->itemStore, item) : 0;
    if (handle) *handle = resource;
    return resource ? Rgeo_Resource(Top()->itemStore, resource) : nullptr;
  }
  int32_t Opened(const char* url) { return static_cast<int32_t>(std::count(g_parts.opened.begin(), g_parts.opened.end(), url)); }

  void Tap(ArenaHandle element) {
    const Rect at = ElementRect(element);
    ASSERT_GT(at.height, 0);
    TapAt(at.x + 2, at.y + 2);
    Settle();
  }
};

// Two parts build one skeleton presented by the viewer handler; a tap on a link of either part
// posts one request of kind 35 with argument 0 (the system flag from its container) and nothing
// navigates: the frame keeps the viewer document.
TEST_F(ViewerPageTest, ALinkPostsRequest35AndNavigatesNothing) {
  const std::string link = " style=\"display:block;height:20px\">go</a>";
  ASSERT_TRUE(ShowParts({{0, "http://example.test/a.html", "<a id=u href=\"next.html\"" + link},
                         {1, "http://example.test/b.html", "<a id=s href=\"/sys.html\"" + link}}));
  EXPECT_EQ(g_parts.opened.size(), 2u);
  DocObserver* observer = Doc_FrameObserver(Top());
  ASSERT_NE(observer, nullptr);
  EXPECT_EQ(observer->handler, Hdoc_ViewerHandler());
  DocumentRecord* shown = Top()->docSet.current;

  Tap(ById("u"));
  Tap(ById("s"));
  EXPECT_EQ(restrictedRequests_, (std::vector<std::string>{"0 http://example.test/next.html method 1 system 0",
                                                           "0 http://example.test/sys.html method 1 system 1"}));
  EXPECT_TRUE(hostNavigations_.empty());
  EXPECT_EQ(Top()->pendingLoad, nullptr);
  EXPECT_EQ(Top()->docSet.current, shown);
}

// A form's submit event is prevented and, submitted by a submit button, posts kind 35 with
// argument 1; submitted by any other control it posts nothing. A meta refresh of a part does
// nothing.
TEST_F(ViewerPageTest, AFormPostsRequest35WithArgument1AndMetaIsIgnored) {
  ASSERT_TRUE(ShowParts({{0, "http://example.test/a.html",
                          "<meta http-equiv=refresh content=\"0; url=gone.html\"><form id=f method=post action=\"post.cgi\">"
                          "<input id=b type=submit value=go style=\"display:block;height:20px\">"
                          "<input id=t name=q style=\"display:block;height:20px\"></form>"}}));
  ItemStore* store = Frm_EventStore(Top());
  const ArenaHandle form = Frm_ElementItem(Top(), ById("f"), 0);
  ASSERT_NE(form, 0u);
  const ArenaHandle record = Node_FindChildByTag(store, form, 0, BEHAVIOUR_CALLBACK);
  ASSERT_NE(record, 0u);
  for (const char* submitter : {"t", "b"}) {
    ItemEvent event{};
    event.kind = DOM_EVENT_SUBMIT;
    event.payload[4] = static_cast<intptr_t>(form);
    event.payload[5] = static_cast<intptr_t>(Frm_ElementItem(Top(), ById(submitter), 0));
    ASSERT_NE(event.payload[5], 0);
    Node_RunBehaviour(store, form, record, &event);
    EXPECT_NE(event.flags & ITEM_EVENT_PREVENTED, 0u) << submitter;
    EXPECT_EQ(restrictedRequests_.size(), 0u) << "nothing is posted before the requests are read";
    AnswerRequests();
  }
  // The action resolved against the part's document, the form's method (3 POST).
  EXPECT_EQ(restrictedRequests_, (std::vector<std::string>{"1 http://example.test/post.cgi method 3 system 0 data"}));
  for (int32_t round = 0; round < 50; ++round) Settle();
  EXPECT_TRUE(hostNavigations_.empty());
  EXPECT_EQ(Top()->pendingLoad, nullptr);
}

// Every allocation of a submission failing in turn: the submission is prevented, posts at most one
// request, and the heap stays sound.
TEST_F(ViewerPageTest, EachAllocationOfASubmissionFailingInTurn) {
  ASSERT_TRUE(ShowParts({{0, "http://example.test/a.html",
                          "<form id=f method=post action=\"post.cgi\"><input name=q value=v>"
                          "<input id=b type=submit value=go></form>"}}));
  ItemStore* store = Frm_EventStore(Top());
  const ArenaHandle form = Frm_ElementItem(Top(), ById("f"), 0);
  const ArenaHandle record = Node_FindChildByTag(store, form, 0, BEHAVIOUR_CALLBACK);
  ASSERT_NE(record, 0u);
  ItemEvent event{};
  event.kind = DOM_EVENT_SUBMIT;
  event.payload[4] = static_cast<intptr_t>(form);
  event.payload[5] = static_cast<intptr_t>(Frm_ElementItem(Top(), ById("b"), 0));
  Mem_SetDebugFailAt(1 << 30, 0);
  Node_RunBehaviour(store, form, record, &event);
  const int32_t calls = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  ASSERT_GT(calls, 0);
  AnswerRequests();
  ASSERT_EQ(restrictedRequests_.size(), 1u);
  for (int32_t n = 1; n <= calls; n++) {
    restrictedRequests_.clear();
    ItemEvent failing = event;
    failing.flags = 0;
    Mem_SetDebugFailAt(n, 0);
    Node_RunBehaviour(store, form, record, &failing);
    Mem_SetDebugFailAt(0, 0);
    AnswerRequests();
    EXPECT_NE(failing.flags & ITEM_EVENT_PREVENTED, 0u) << n;
    EXPECT_LE(restrictedRequests_.size(), 1u) << n;
    const char* reason = nullptr;
    ASSERT_EQ(Mem_CheckHeap(&reason), 1) << n << ": " << (reason ? reason : "");
  }
  EXPECT_TRUE(hostNavigations_.empty());
}

// An image whose address names no part asks the host once (kind 36); one that names a part opens
// that part and asks nothing; a refused part is asked for.
TEST_F(ViewerPageTest, ImagesComeFromPartsOrAreAskedFor) {
  ASSERT_TRUE(ShowParts({{0, "http://example.test/a.html",
                          "<p id=x><img src=\"missing.png\"><img src=\"pic.png\"><img src=\"no.png\"><img src=\"\"></p>"},
                         {0, "http://example.test/pic.png", "x"},
                         {0x8, "http://example.test/no.png", "x"}}));
  EXPECT_EQ(sinkNotices_, (std::vector<std::string>{"http://example.test/missing.png", "http://example.test/no.png"}));
  // Once by the builder as a part of the document, once for the image.
  EXPECT_EQ(std::count(g_parts.opened.begin(), g_parts.opened.end(), "http://example.test/pic.png"), 2);
  EXPECT_TRUE(restrictedRequests_.empty());
  // The image of a part loads from the part; the others are resources of their address without a
  // load, flagged failed (no such part) or failed and refused (a refused part).
  DocItemStore* store = Top()->itemStore;
  auto resourceOf = [&](int32_t index) -> const ImageResource* {
    DocTree* tree = &Top()->docSet.current->tree;
    ArenaHandle img = 0;
    for (ArenaHandle node = Tree_GetNode(tree, ById("x"))->firstChild; node; node = Tree_GetNode(tree, node)->nextSibling)
      if (index-- == 0) img = node;
    const ArenaHandle item = img ? Hdoc_GetSlot(tree, img, 1) : 0;
    return item ? Rgeo_Resource(store, Rgeo_ItemResource(store, item)) : nullptr;
  };
  auto load = [&](int32_t index) -> std::string {
    const ImageResource* resource = resourceOf(index);
    if (!resource) return "none";
    return resource->url ? Atom_Text(resource->url) : "no address";
  };
  EXPECT_EQ(load(0), "http://example.test/missing.png");
  EXPECT_EQ(load(1), "http://example.test/pic.png");
  EXPECT_EQ(load(2), "http://example.test/no.png");
  EXPECT_EQ(load(3), "none") << "an empty src makes no item";
  const uint32_t failure = IMGRES_FAILED | IMGRES_REFUSED;
  EXPECT_EQ(resourceOf(0)->flags & failure, IMGRES_FAILED);
  EXPECT_EQ(resourceOf(0)->load, nullptr);
  EXPECT_NE(resourceOf(1)->load, nullptr);
  EXPECT_EQ(resourceOf(2)->flags & failure, failure);
  EXPECT_EQ(resourceOf(2)->load, nullptr);
}

// A container's text size comes from bits 8 to 10 of its part's flags: 7 is larger than 0 (4),
// which is larger than 1.
TEST_F(ViewerPageTest, ContainersTakeTheirPartsTextSize) {
  ASSERT_TRUE(ShowParts({{0x100, "http://example.test/a.html", "<p id=a>x</p>"},
                         {0x000, "http://example.test/b.html", "<p id=b>x</p>"},
                         {0x700, "http://example.test/c.html", "<p id=c>x</p>"}}));
  EXPECT_EQ(Hdoc_ViewerFontSize(0), -5);
  EXPECT_EQ(Hdoc_ViewerFontSize(0x700), -2);
  const int32_t small = ElementRect(ById("a")).height, normal = ElementRect(ById("b")).height,
                large = ElementRect(ById("c")).height;
  EXPECT_LT(small, normal);
  EXPECT_LT(normal, large);
}

// A container takes its part body's bgcolor as its background and its text colour as its colour;
// with an empty bgcolor it keeps the page's background (white: the page has none of its own).
TEST_F(ViewerPageTest, ContainersTakeTheirBodyColours) {
  ASSERT_TRUE(ShowParts({{0, "http://example.test/a.html", "<body bgcolor=red text=blue><p id=r>x</p>"},
                         {0, "http://example.test/b.html", "<body bgcolor=\"\"><p id=e>x</p>"}}));
  LayoutContext* layout = &Top()->view.layout;
  DocTree* tree = &Top()->docSet.current->tree;
  auto background = [&](const char* id) -> uint32_t {
    const ArenaHandle container = Tree_GetNode(tree, ById(id))->parent;
    const ArenaHandle box = Box_GetElementBox(layout, LayoutNode(container));
    const StyleGroup* deco = box ? Box_GetDecoStyle(layout, box) : nullptr;
    return deco ? static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]) : 1u;
  };
  EXPECT_EQ(background("r"), 0xFFFF0000u);
  EXPECT_EQ(background("e"), 0xFFFFFFFFu) << std::hex << background("e");
}

// The page below the last part continues in that part's background: the root's box and the view
// take it when it differs from the page's; a last part on the page's background changes nothing.
TEST_F(ViewerPageTest, ThePageTakesTheLastPartsBackground) {
  struct Case {
    const char* first;
    const char* last;
    uint32_t root;  // the root box's background after the body's end
    uint32_t view;  // the view's canvas colour
  };
  const Case cases[] = {
      {"<body bgcolor=red>", "<body>", 0u, 0xFFFFFFFFu},
      {"<body>", "<body bgcolor=\"#00ff00\">", 0xFF00FF00u, 0xFF00FF00u},
      {"<body bgcolor=blue>", "<body bgcolor=\"\">", 0u, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ShowParts({{0, "http://example.test/a.html", std::string(c.first) + "<p id=f>x</p>"},
                           {0, "http://example.test/b.html", std::string(c.last) + "<p id=l>x</p>"}}));
    LayoutContext* layout = &Top()->view.layout;
    const ArenaHandle root = Box_GetPrincipalBox(layout, layout->rootElement);
    const StyleGroup* deco = root ? Box_GetDecoStyle(layout, root) : nullptr;
    ASSERT_NE(deco, nullptr) << c.last;
    EXPECT_EQ(static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]), c.root) << c.last;
    EXPECT_EQ(Top()->view.background, c.view) << c.last;
  }
}

// An image whose address names no part asks the host for it, unless the frame's options say not
// to; in a window with the viewer flag images load as ordinary images: no part is looked for or
// opened, and nothing is asked.
TEST_F(ViewerPageTest, TheWindowAndFrameWordsSteerImagesThePartsLack) {
  struct Case {
    int32_t windowFlags;
    uint32_t frameOptions;
    size_t notices;
    int32_t opened;  // the times pic.png was opened: once by the builder, once more for its image
  };
  const Case cases[] = {
      {0, 0, 1, 2},
      {0, FRAME_OPTION_NO_PART_REQUESTS, 0, 2},
      {WINDOW_VIEWER, 0, 0, 1},
  };
  for (const Case& c : cases) {
    window_->flags = (window_->flags & ~WINDOW_VIEWER) | c.windowFlags;
    Top()->options = c.frameOptions;
    sinkNotices_.clear();
    g_parts.opened.clear();
    ASSERT_TRUE(ShowParts({{0, "http://example.test/a.html", "<p id=x><img src=missing.png><img src=pic.png></p>"},
                           {0, "http://example.test/pic.png", "x"}}));
    EXPECT_EQ(sinkNotices_.size(), c.notices) << c.windowFlags << " " << c.frameOptions;
    EXPECT_EQ(Opened("http://example.test/pic.png"), c.opened) << c.windowFlags << " " << c.frameOptions;
    const ImageResource* resource = ImageOf("x", 1);
    ASSERT_NE(resource, nullptr) << c.windowFlags << " " << c.frameOptions;
    // The part's load, or none: this frame refuses the ordinary load of an http address.
    EXPECT_EQ(resource->load != nullptr, c.windowFlags == 0) << c.windowFlags << " " << c.frameOptions;
  }
}

// A second image of an address the document already has an image resource for shares it: the part
// is opened once. Inside a system container a system-only part's resource has no address and is
// found by its load; outside one that part is refused and asked for.
TEST_F(ViewerPageTest, ImagesOfOneAddressShareOneResource) {
  ASSERT_TRUE(ShowParts({{0, "http://example.test/a.html", "<p id=u><img src=pic.png><img src=pic.png></p>"},
                         {VIEWER_PART_FLAG_SYSTEM, "http://example.test/s.html",
                          "<p id=s><img src=sys.png><img src=sys.png></p>"},
                         {0, "http://example.test/b.html", "<p id=o><img src=sys.png></p>"},
                         {0, "http://example.test/pic.png", "x"},
                         {VIEWER_PART_FLAG_SYSTEM_ONLY, "http://example.test/sys.png", "x"}}));
  // Once by the builder as a part of the document, once for the images.
  EXPECT_EQ(Opened("http://example.test/pic.png"), 2);
  EXPECT_EQ(Opened("http://example.test/sys.png"), 2);
  ArenaHandle first = 0, second = 0;
  ASSERT_NE(ImageOf("u", 0, &first), nullptr);
  ASSERT_NE(ImageOf("u", 1, &second), nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::string(Atom_Text(ImageOf("u", 0)->url)), "http://example.test/pic.png");
  ASSERT_NE(ImageOf("s", 0, &first), nullptr);
  ASSERT_NE(ImageOf("s", 1, &second), nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(Atom_Length(ImageOf("s", 0)->url), 0);
  ASSERT_NE(ImageOf("o", 0), nullptr);
  EXPECT_EQ(ImageOf("o", 0)->load, nullptr);
  EXPECT_EQ(sinkNotices_, (std::vector<std::string>{"http://example.test/sys.png"}));
}

// A part's resource hints mark the image resource made over its load: 0x4 keeps it from being
// drawn and sets its load-flags word to 2; 0x10 marks its load entry ended by its consumer and
// counts ten units of transfer for it.
TEST_F(ViewerPageTest, PartHintsMarkTheirImages) {
  ASSERT_TRUE(ShowParts({{0, "http://example.test/a.html",
                          "<p id=x><img src=plain.png><img src=hidden.png><img src=ended.png></p>"},
                         {0, "http://example.test/plain.png", "x"},
                         {VIEWER_PART_FLAG_HINT_A, "http://example.test/hidden.png", "x"},
                         {VIEWER_PART_FLAG_HINT_B, "http://example.test/ended.png", "x"}}));
  struct Case {
    int32_t index;
    bool drawable;
    int32_t loadFlags;
    bool ended;
    int32_t transfer;
  };
  const Case cases[] = {{0, true, 0, false, 0}, {1, false, 2, false, 0}, {2, true, 0, true, 10}};
  for (const Case& c : cases) {
    ArenaHandle handle = 0;
    const ImageResource* resource = ImageOf("x", c.index, &handle);
    ASSERT_NE(resource, nullptr) << c.index;
    ASSERT_NE(resource->load, nullptr) << c.index;
    EXPECT_EQ((resource->flags & IMGRES_SKIP_DRAW) == 0, c.drawable) << c.index;
    EXPECT_EQ(resource->loadFlags, c.loadFlags) << c.index;
    EXPECT_EQ((resource->load->entry->flags & ENTRY_ENDED) != 0, c.ended) << c.index;
    EXPECT_EQ(resource->load->entry->sourceWords[0], c.transfer) << c.index;
  }
}

// Every allocation of a viewer image failing in turn, for an image of a part and for one no part
// holds: the image gets its item or the call answers -6, and the heap stays sound. The images were
// loaded as ordinary ones (the window's viewer flag), so that each call opens its part afresh.
TEST_F(ViewerPageTest, EachAllocationOfAViewerImageFailingInTurn) {
  constexpr int32_t kImages = 16;
  std::vector<FakePart> parts{{0, "http://example.test/a.html", ""}};
  for (int32_t i = 0; i < kImages; ++i) {
    parts[0].body += "<img src=p" + std::to_string(i) + ".png><img src=m" + std::to_string(i) + ".png>";
    parts.push_back({VIEWER_PART_FLAG_HINT_B, "http://example.test/p" + std::to_string(i) + ".png", "x"});
  }
  parts[0].body = "<p id=x>" + parts[0].body + "</p>";
  window_->flags |= WINDOW_VIEWER;
  ASSERT_TRUE(ShowParts(parts));
  window_->flags &= ~WINDOW_VIEWER;
  DocObserver* observer = Doc_FrameObserver(Top());
  ASSERT_NE(observer, nullptr);
  DocTree* tree = &Top()->docSet.current->tree;
  std::vector<ArenaHandle> images;
  for (ArenaHandle node = Tree_GetNode(tree, ById("x"))->firstChild; node; node = Tree_GetNode(tree, node)->nextSibling)
    images.push_back(node);
  ASSERT_EQ(images.size(), static_cast<size_t>(2 * kImages));
  for (int32_t missing = 0; missing < 2; ++missing) {
    Mem_SetDebugFailAt(1 << 30, 0);
    ASSERT_EQ(Hdoc_ViewerImageInserted(observer, images[missing]), 0);
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    ASSERT_GT(calls, 0);
    ASSERT_LT(calls, kImages) << "more allocations than images";
    // The image of a part opened the part (the builder opened it once before).
    EXPECT_EQ(Opened("http://example.test/p0.png"), 2);
    for (int32_t n = 1; n <= calls; ++n) {
      const ArenaHandle img = images[2 * n + missing];
      Mem_SetDebugFailAt(n, 0);
      const int32_t result = Hdoc_ViewerImageInserted(observer, img);
      Mem_SetDebugFailAt(0, 0);
      AnswerRequests();
      EXPECT_TRUE(result == 0 || result == -6) << missing << " " << n << ": " << result;
      if (result == 0) {
        EXPECT_NE(Hdoc_GetSlot(tree, img, 1), 0u) << missing << " " << n;
      }
      const char* reason = nullptr;
      ASSERT_EQ(Mem_CheckHeap(&reason), 1) << missing << " " << n << ": " << (reason ? reason : "");
    }
  }
}

}  // namespace
