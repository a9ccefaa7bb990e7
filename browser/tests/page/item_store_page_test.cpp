// The frame's item store over a real page: image sizes from the laid-out image box and its decoded
// picture, a server-side map following the link around an image, element serials from the source,
// events sent to boxes, the resource count and the browser's event data; the state records of
// links, controls and buttons with :focus, :hover and link-content rules; a link's shortcut key and
// the frame's count of positive tab indexes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "browser/frame_form_host.h"
#include "browser/frame_presentation.h"
#include "browser/frame_services.h"
#include "browser/tests/page/frame_page_fixture.h"
#include "graphics/tests/png_fixture.h"
#include "layout/box_insert.h"
#include "layout/image_resources.h"
#include "foundation/text/str_handle.h"
#include "paint/forms/form_model.h"
#include "style/style_getters.h"
#include "style/style_record.h"
#include "markup/items/item_geometry.h"
#include "markup/items/nav_order.h"
#include "browser/frame_images.h"
#include "paint/input/input_hooks.h"

namespace {

// The input deliveries are the fixture's (frame_page_fixture.h).
std::vector<int32_t> R(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

int32_t g_dataReleased = 0;
void CountRelease(BrowserInstance*, intptr_t, intptr_t) { g_dataReleased++; }

// What the content observer's data-observer slot heard, and what it answers.
std::vector<std::pair<intptr_t, intptr_t>> g_observed;
int32_t g_observedAnswer = 0;
int32_t HearData(DocObserver*, intptr_t observer, intptr_t record) {
  g_observed.emplace_back(observer, record);
  return g_observedAnswer;
}

class ItemStorePageTest : public InputPageTest {
 protected:
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return WriteTempFile(name, bytes.data(), bytes.size());
  }
  void Tap(int32_t x, int32_t y) { TapAt(x, y); }
  void Move(int32_t x, int32_t y) {
    InputTarget target{};
    ASSERT_EQ(Gfx_InitTargetHandle(&target, Top()), 1);
    Inp_PointerMove(&hooks_, &target, x, y, 0);
    Settle();
  }
  // The navigations the browser posted since the last look, their addresses.
  std::vector<std::string> Navigations() {
    for (int32_t round = 0; round < 4; ++round) Brw_Step(browser_.get());
    std::vector<std::string> out;
    while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
      if (r->kind == REQ_NAVIGATE) out.push_back(Atom_Text(r->navigate.request.url));
      HostResult result;
      Brw_DefaultResult(r, &result);
      Brw_CompleteRequest(browser_.get(), r, &result);
    }
    return out;
  }
  // The element's own box's decoration words: background and text colour.
  uint32_t Background(const char* id) {
    LayoutContext* layout = &Top()->view.layout;
    const ArenaHandle box = Box_GetElementBox(layout, LayoutNode(ById(id)));
    const StyleGroup* deco = box != 0 ? Box_GetDecoStyle(layout, box) : nullptr;
    return deco != nullptr ? static_cast<uint32_t>(deco->data[SGRP_BACKGROUND_COLOR]) : 1u;
  }
  // The rectangles the host view was asked to paint again since the last look.
  std::vector<std::string> Repaints() {
    std::vector<std::string> out;
    for (const std::string& line : RecordingViewHost_Log())
      if (line.rfind("invalidateRect", 0) == 0) out.push_back(line.substr(line.rfind(' ') + 1));
    RecordingViewHost_Log().clear();
    return out;
  }
  ItemBehaviour* StateRecord(ArenaHandle element) {
    ItemStore* store = Frm_EventStore(Top());
    const ArenaHandle item = Frm_ElementItem(Top(), element, 0);
    return item != 0 ? Node_Behaviour(store, Node_FindChildByTag(store, item, 0, BEHAVIOUR_STATE)) : nullptr;
  }
};

// An image shown at half its natural size: the store reads the natural size of its decoded picture
// and the displayed size of its image box; an ismap image inside a link follows the link's address
// with the point in natural pixels, once.
TEST_F(ItemStorePageTest, ImageSizesAndTheServerSideMapComeFromTheLaidOutImage) {
  PngSpec spec;
  spec.width = 40;
  spec.height = 20;
  Write("item_store_map.png", WritePng(spec));
  ASSERT_TRUE(ShowFile("item_store_map.html",
                       "<!DOCTYPE html><body style=\"margin:0\"><a href=\"map.cgi\"><img id=i ismap "
                       "src=\"item_store_map.png\" width=20 height=10 style=\"display:block\"></a><p id=p>x</p>"));
  const ItemHostOps* ops = Frm_EventStoreOps();
  int32_t nw = 0, nh = 0, dw = 0, dh = 0;
  ASSERT_EQ(ops->imageSizes(Top(), LayoutNode(ById("i")), &nw, &nh, &dw, &dh), 1);
  EXPECT_EQ(std::vector<int32_t>({nw, nh, dw, dh}), std::vector<int32_t>({40, 20, 20, 10}));
  EXPECT_EQ(ops->imageSizes(Top(), LayoutNode(ById("p")), &nw, &nh, &dw, &dh), 0) << "no image box";

  ItemStore* store = Frm_EventStore(Top());
  const ArenaHandle image = Frm_ElementItem(Top(), ById("i"), 0);
  ASSERT_NE(image, 0u);
  ASSERT_NE(Node_FindChildByTag(store, image, 0, BEHAVIOUR_ISMAP), 0u);
  // The image stands at the page's top left corner.
  Navigations();
  Tap(5, 4);
  const std::vector<std::string> went = Navigations();
  ASSERT_EQ(went.size(), 1u);
  EXPECT_NE(went[0].find("/map.cgi?10,8"), std::string::npos) << went[0];
}

// Elements take their serials from the source; nodes between them are placed between their
// neighbours' serials; script-made elements have none.
TEST_F(ItemStorePageTest, SerialsComeFromTheDocumentSource) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body><p id=a>one</p>two<p id=b>three</p>"));
  const ItemHostOps* ops = Frm_EventStoreOps();
  const ArenaHandle a = ById("a"), b = ById("b");
  const int32_t sa = ops->elementSerial(Top(), a), sb = ops->elementSerial(Top(), b);
  EXPECT_GE(sa, 0);
  EXPECT_GT(sb, sa);
  DocTree* tree = &Top()->docSet.current->tree;
  const ArenaHandle text = Tree_GetNode(tree, a)->nextSibling;
  ASSERT_NE(text, 0u);
  EXPECT_EQ(ops->elementSerial(Top(), text), -1);
  int32_t first = -1, last = -1;
  Node_GetSerialRange(Frm_EventStore(Top()), text, &first, &last);
  EXPECT_EQ(first, sa + 0) << "the paragraph before (its text comes after it)";
  EXPECT_EQ(last, sb);
  // The text inside the first paragraph: its paragraph before, the second after.
  first = last = -1;
  Node_GetSerialRange(Frm_EventStore(Top()), Tree_GetNode(tree, a)->firstChild, &first, &last);
  EXPECT_EQ(std::make_pair(first, last), std::make_pair(sa, sb));
  // The pending target resolves on real serials: the first element at or after it wins.
  ItemStore* store = Frm_EventStore(Top());
  store->frame->pendingSerial = sa + 1;
  store->frame->pendingItem = 0;
  ASSERT_NE(Frm_ElementItem(Top(), b, 1), 0u);
  EXPECT_EQ(store->frame->pendingItem, Frm_ElementItem(Top(), b, 0));
  EXPECT_EQ(store->frame->pendingSerial, -1);
}

// The store's own events reach the page's boxes; its resource count is the document store's; event
// data it holds are the browser's records, held while queued and released once.
TEST_F(ItemStorePageTest, DocumentEventsResourcesAndEventData) {
  ASSERT_TRUE(Show(kTapPage));
  const ItemHostOps* ops = Frm_EventStoreOps();
  Listen(ById("t"), DOM_EVENT_LOAD);
  EXPECT_EQ(ops->sendDocEvent(Top(), LayoutNode(ById("t")), DOM_EVENT_LOAD), 1);
  Settle();
  EXPECT_EQ(g_heard, (std::vector<std::pair<int32_t, ArenaHandle>>{{DOM_EVENT_LOAD, LayoutNode(ById("t"))}}));
  EXPECT_EQ(ops->allResourcesDone(Top()), Sub_AllResourcesDone(Top()->itemStore));
  EXPECT_EQ(ops->allResourcesDone(Top()), 1);

  g_dataReleased = 0;
  const ArenaHandle data = Brw_NewEventData(browser_.get());
  ASSERT_NE(data, 0u);
  ASSERT_EQ(Brw_AddEventEntry(browser_.get(), data, nullptr, 7, CountRelease, 0), 1);
  ItemEvent event{};
  event.kind = DOM_EVENT_CLICK;
  event.target = LayoutNode(ById("t"));
  event.data = static_cast<intptr_t>(data);
  ItemStore* store = Frm_EventStore(Top());
  // Held behind an unfinished event, the data outlive the caller's reference.
  ItemEvent first = event;
  first.data = 0;
  EventResult waiting{};
  Node_QueueEventWithResult(store, &first, &waiting);
  ASSERT_EQ(Node_QueueEvent(store, &event, 0), 1);
  Brw_ReleaseEventData(browser_.get(), data);
  EXPECT_EQ(g_dataReleased, 0);
  Settle();
  EXPECT_EQ(Node_FirstQueuedEvent(store), 0u);
  EXPECT_EQ(g_dataReleased, 1);
}

// Links, controls and buttons follow the focus: their items take and lose it with their state
// records, and a link's :focus rule applies while it holds it; a control's own hover rules add the
// pointer to its record; a hovered link restyles its content under a:hover rules.
TEST_F(ItemStorePageTest, FocusHoverAndLinkContentRulesFollowTheStates) {
  ASSERT_TRUE(Show("<!DOCTYPE html><style>input:hover{background:#00ff00} a:focus{background:#0000ff}"
                   " a:hover div{background:#ffff00}</style>"
                   "<body style=\"margin:0\"><input id=i style=\"display:block; height:20px\">"
                   "<button id=b style=\"display:block; height:20px\">b</button>"
                   "<a id=l href=\"next.html\" style=\"display:block\"><div id=s style=\"height:20px\">go</div></a>"
                   "<p id=o style=\"height:20px; margin:0\"></p>"));
  const uint32_t plain = Background("o");
  const ItemBehaviour* input = StateRecord(ById("i"));
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->type, STATE_MASK_FOCUS | STATE_MASK_BLUR | STATE_MASK_MOUSEOVER | STATE_MASK_MOUSEOUT);
  const ItemBehaviour* button = StateRecord(ById("b"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->type, 15872);
  EXPECT_EQ(StateRecord(ById("o")), nullptr) << "a plain element keeps none";

  // The button is a stop as the form code builds it; the field is one only with a host control,
  // which this page has none of.
  ItemStore* store = Frm_EventStore(Top());
  Node_Item(store, Frm_ElementItem(Top(), ById("i"), 0))->flags |= ITEM_REACHABLE;
  store->flags |= ITEM_STORE_RECTS_STALE;
  Node_RefreshItemGeometry(store);
  const auto focused = [&](const char* id) {
    return (Node_Item(store, Frm_ElementItem(Top(), ById(id), 0))->flags & ITEM_FOCUSED) != 0;
  };
  ASSERT_EQ(Frm_FocusElement(Top(), ById("i"), 1), 1);
  Settle();
  EXPECT_TRUE(focused("i"));
  ASSERT_EQ(Frm_FocusElement(Top(), ById("b"), 1), 1);
  Settle();
  EXPECT_FALSE(focused("i"));
  EXPECT_TRUE(focused("b"));
  ASSERT_EQ(Frm_FocusElement(Top(), ById("l"), 1), 1);
  Settle();
  EXPECT_FALSE(focused("b"));
  EXPECT_EQ(Background("l"), 0xFF0000FFu);

  const Rect field = ElementRect(ById("i"));
  Move(field.x + 3, field.y + 3);
  EXPECT_NE(Node_Item(store, Frm_ElementItem(Top(), ById("i"), 0))->flags & ITEM_HOVER, 0u);
  const Rect link = ElementRect(ById("s"));
  ASSERT_GT(link.height, 0);
  Move(link.x + 3, link.y + 3);
  EXPECT_EQ(Node_Item(store, Frm_ElementItem(Top(), ById("i"), 0))->flags & ITEM_HOVER, 0u);
  EXPECT_EQ(Background("s"), 0xFFFFFF00u) << "the link's content takes a:hover div";
  Move(link.x + 3, link.y + 60);
  EXPECT_EQ(Background("s"), plain);
}

// A link's item keeps its shortcut key (one character of the page's charset, else none); a positive tab index is counted
// by the frame and puts the link first in the tab order.
TEST_F(ItemStorePageTest, ALinksShortcutKeyAndPositiveTabIndexes) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\">"
                   "<a id=p href=\"p.html\" accesskey=\"ab\" style=\"display:block\">p</a>"
                   "<a id=k href=\"k.html\" accesskey=\"k\" tabindex=2 style=\"display:block\">k</a>"
                   "<a id=e href=\"e.html\" accesskey=\"\xA4\xA2\" style=\"display:block\">e</a>"));
  ItemStore* store = Frm_EventStore(Top());
  const auto key = [&](const char* id) { return Node_Item(store, Frm_ElementItem(Top(), ById(id), 0))->shortcutKey; };
  EXPECT_EQ(key("p"), 0);
  EXPECT_EQ(key("k"), 'k');
  EXPECT_EQ(key("e"), 0x3042) << "the page's charset (EUC-JP here) decoded";
  EXPECT_EQ(store->frame->positiveTabIndexes, 1);
  EXPECT_EQ(store->tabIndexFirst, 1);
  store->flags |= ITEM_STORE_RECTS_STALE;
  Node_RefreshItemGeometry(store);
  int32_t visible = 0;
  Rect rect{};
  EXPECT_EQ(Node_FirstTabIndexItem(store, &visible, &rect, 0), Frm_ElementItem(Top(), ById("k"), 0));
}

// A link loads into the frame its target names, or asks for a new window under the name when no
// frame answers to it.
TEST_F(ItemStorePageTest, ALinkGoesToTheFrameOrWindowItsTargetNames) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\">"
                   "<a href=\"self.html\" target=_self style=\"display:block; height:20px\">s</a>"
                   "<a href=\"new.html\" target=_blank style=\"display:block; height:20px\">n</a>"
                   "<a href=\"named.html\" target=side style=\"display:block; height:20px\">d</a>"));
  struct Case {
    int32_t y;
    int32_t kind;
    const char* address;
    const char* name;
  } cases[] = {{5, REQ_NAVIGATE, "http://example.test/self.html", nullptr},
               {25, REQ_OPEN_WINDOW, "http://example.test/new.html", "_blank"},
               {45, REQ_OPEN_WINDOW, "http://example.test/named.html", "side"}};
  for (const Case& c : cases) {
    Tap(5, c.y);
    for (int32_t round = 0; round < 4; ++round) Brw_Step(browser_.get());
    int32_t seen = 0;
    while (HostRequest* r = Brw_TakeRequest(browser_.get(), 0)) {
      if (r->kind == REQ_NAVIGATE && c.kind == REQ_NAVIGATE) {
        seen++;
        EXPECT_EQ(r->navigate.frame, Top());
        EXPECT_STREQ(Atom_Text(r->navigate.request.url), c.address);
      } else if (r->kind == REQ_OPEN_WINDOW && c.kind == REQ_OPEN_WINDOW) {
        seen++;
        EXPECT_EQ(r->openWindow.frame, Top());
        EXPECT_STREQ(Atom_Text(r->openWindow.url), c.address);
        const Atom name = r->openWindow.targetName;
        EXPECT_STREQ(name != nullptr ? Atom_Text(name) : "", c.name);
      } else {
        EXPECT_TRUE(r->kind != REQ_NAVIGATE && r->kind != REQ_OPEN_WINDOW) << c.y << " kind " << r->kind;
      }
      HostResult result;
      Brw_DefaultResult(r, &result);
      Brw_CompleteRequest(browser_.get(), r, &result);
    }
    EXPECT_EQ(seen, 1) << c.y;
  }
}

// A client-side map: the map's areas become area items before the image that uses it, and a tap
// inside an area follows the area's address; outside every area the image takes the tap.
TEST_F(ItemStorePageTest, AnImageMapsAreasTakeTapsOnTheImage) {
  PngSpec spec;
  spec.width = 40;
  spec.height = 20;
  Write("item_store_usemap.png", WritePng(spec));
  ASSERT_TRUE(ShowFile("item_store_usemap.html",
                       "<!DOCTYPE html><body style=\"margin:0\"><img id=i usemap=\"#m\" src=\"item_store_usemap.png\" "
                       "width=40 height=20 style=\"display:block\"><map name=m>"
                       "<area id=l shape=rect coords=\"0,0,20,20\" href=\"left.html\">"
                       "<area id=r shape=circle coords=\"30,10,5\" href=\"right.html\"></map>"));
  ItemStore* store = Frm_EventStore(Top());
  const ArenaHandle image = Frm_ElementItem(Top(), ById("i"), 0);
  ASSERT_NE(image, 0u);
  EXPECT_TRUE(Node_IsImageMapItem(Node_Item(store, image)->flags));
  ASSERT_NE(Node_ImageMapEntryOf(store, image), 0u);
  int32_t areas = 0;
  for (ArenaHandle at = Node_ItemListPrev(store, image); at != 0 && (Node_Item(store, at)->flags & ITEM_AREA) != 0;
       at = Node_ItemListPrev(store, at))
    areas++;
  EXPECT_EQ(areas, 2);
  Navigations();
  const struct {
    int32_t x, y;
    const char* address;
  } taps[] = {{5, 5, "/left.html"}, {30, 10, "/right.html"}, {38, 2, nullptr}};
  for (const auto& tap : taps) {
    Tap(tap.x, tap.y);
    const std::vector<std::string> went = Navigations();
    if (tap.address == nullptr) {
      EXPECT_TRUE(went.empty()) << tap.x;
      continue;
    }
    ASSERT_EQ(went.size(), 1u) << tap.x;
    EXPECT_NE(went[0].find(tap.address), std::string::npos) << went[0];
  }
}

// A focused link carries the focus highlight in its computed style (the decoration bits 16 and 64
// of the internal decoration property); the link that loses the focus loses them, and an element
// that is no link never gets them.
TEST_F(ItemStorePageTest, AFocusedLinkCarriesTheFocusDecoration) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><a id=l href=\"l.html\" style=\"display:block\">l</a>"
                   "<a id=m href=\"m.html\" style=\"display:block\">m</a><button id=b>b</button>"));
  ItemStore* store = Frm_EventStore(Top());
  store->flags |= ITEM_STORE_RECTS_STALE;
  Node_RefreshItemGeometry(store);
  LayoutContext* layout = &Top()->view.layout;
  const auto decoration = [&](const char* id) -> uint32_t {
    const ArenaHandle node = LayoutNode(ById(id));
    if (node == 0 || !Box_IsKind(layout, node, BOX_ELEMENT)) return 0xFFFFFFFFu;
    ArenaHandle computed = Box_As<ElementNodeBox>(layout, node)->computed;
    StyleReader reader;
    Sty_BeginPeek(&reader, &computed, layout->styles);
    const uint32_t bits = Sty_GetTextDecoration(&reader);
    Sty_EndRead(&reader);
    return bits & 0x50u;
  };
  EXPECT_EQ(decoration("l"), 0u);
  struct Step {
    const char* focus;
    uint32_t l, m, b;
  } const steps[] = {{"l", 0x50, 0, 0}, {"m", 0, 0x50, 0}, {"b", 0, 0, 0}, {"l", 0x50, 0, 0}};
  for (const Step& step : steps) {
    ASSERT_EQ(Frm_FocusElement(Top(), ById(step.focus), 1), 1) << step.focus;
    Settle();
    EXPECT_EQ(decoration("l"), step.l) << step.focus;
    EXPECT_EQ(decoration("m"), step.m) << step.focus;
    EXPECT_EQ(decoration("b"), step.b) << step.focus;
  }
}

// The form code's item records: a check box and a radio button act on their controls when clicked
// both are label targets; a text field's state record follows the focus; a
// label's record names its "for" id, a label around a field adopts that field and no other; an
// image input takes its alternative text and its usemap binding as an image does.
TEST_F(ItemStorePageTest, FormControlItemsTakeTheirRecords) {
  ASSERT_TRUE(ShowFile("item_store_controls.html", "<!DOCTYPE html><body style=\"margin:0\">"
                   "<input id=c type=checkbox style=\"display:block\"><input id=r1 type=radio name=g checked>"
                   "<input id=r2 type=radio name=g><input id=t>"
                   "<label id=f for=c style=\"display:block; height:20px\">check</label>"
                   "<label id=w>wrap <input id=in1><input id=in2></label>"
                   "<input id=img type=image alt=Go usemap=#m src=item_store_missing.png>"
                   "<map name=m><area shape=rect coords=0,0,5,5 href=a.html></map>"));
  ItemStore* store = Frm_EventStore(Top());
  const auto item = [&](const char* id) { return Frm_ElementItem(Top(), ById(id), 0); };
  const auto record = [&](const char* id, int32_t kind) {
    return Node_Behaviour(store, Node_FindChildByTag(store, item(id), 0, kind));
  };
  const auto labelTarget = [&](const char* id) {
    return Node_FindChildByTagKey(store, item(id), BEHAVIOUR_KEYED_STRING, ITEM_STRING_LABEL_TARGET) != 0;
  };
  ASSERT_NE(record("c", BEHAVIOUR_CHECKBOX), nullptr);
  EXPECT_EQ(static_cast<ArenaHandle>(record("c", BEHAVIOUR_CHECKBOX)->value), Frm_ControlOfItem(Top(), item("c")));
  ASSERT_NE(record("r1", BEHAVIOUR_RADIO), nullptr);
  ASSERT_NE(record("r2", BEHAVIOUR_RADIO), nullptr);
  EXPECT_EQ(record("t", BEHAVIOUR_RADIO), nullptr);
  EXPECT_TRUE(labelTarget("c") && labelTarget("r1") && labelTarget("r2"));
  EXPECT_FALSE(labelTarget("t"));
  ASSERT_NE(record("t", BEHAVIOUR_STATE), nullptr);
  EXPECT_EQ(record("t", BEHAVIOUR_STATE)->type & 1536, 1536);

  const ItemBehaviour* forLabel = record("f", BEHAVIOUR_TEXT);
  ASSERT_NE(forLabel, nullptr);
  ASSERT_NE(forLabel->value, 0);
  EXPECT_STREQ(Atom_Text(reinterpret_cast<Atom>(forLabel->value)), "c");
  EXPECT_EQ(forLabel->second, 0);
  const ItemBehaviour* wrap = record("w", BEHAVIOUR_TEXT);
  ASSERT_NE(wrap, nullptr);
  EXPECT_EQ(wrap->value, 0);
  EXPECT_EQ(static_cast<ArenaHandle>(wrap->second), LayoutNode(ById("in1")));

  const ImageItem* image = Rgeo_Item(Top()->itemStore, Rgeo_FindContentItem(Top()->itemStore,
                                                                            static_cast<intptr_t>(ById("img"))));
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->text, nullptr);
  EXPECT_EQ(Str_HandleEqualsCStr(image->text, "Go"), 1);
  EXPECT_NE(record("img", BEHAVIOUR_USEMAP), nullptr);

  FormStore* forms = Top()->itemStore->forms;
  const auto checked = [&](const char* id) {
    return (Fmod_Control(forms, Frm_ControlOfItem(Top(), item(id)))->flags & FCTL_CHECKED) != 0;
  };
  EXPECT_FALSE(checked("c"));
  EXPECT_TRUE(checked("r1"));
  // A tap on the label acts on its check box through the check box's record (the taps on the
  // controls themselves need host controls: tools' form events tests).
  const Rect label = ElementRect(ById("f"));
  ASSERT_GT(label.height, 0);
  Tap(label.x + 2, label.y + label.height / 2);
  Settle();
  EXPECT_TRUE(checked("c"));
  EXPECT_TRUE(checked("r1"));
}

// A block link's item rectangle in mode 1 is its whole block at its document position (margin and
// padding as laid out), a scrolling block link's the scrolling element's box; mode 0 is the box
// walk's rectangle of its content.
TEST_F(ItemStorePageTest, ABlockItemsFullRectangleIsItsBlock) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0; font-size:16px; line-height:20px\">"
                   "<div style=\"height:10px\"></div>"
                   "<a id=l href=\"l.html\" style=\"display:block; margin-left:10px; padding:4px\">go</a>"
                   "<a id=s href=\"s.html\" style=\"display:block; overflow:auto; height:30px; width:50px\">"
                   "<div style=\"height:80px\">x</div></a>"));
  ItemStore* store = Frm_EventStore(Top());
  store->flags |= ITEM_STORE_RECTS_STALE;
  Node_RefreshItemGeometry(store);
  const auto rect = [&](const char* id, int32_t mode) {
    Rect r{};
    const int32_t ok = Node_GetItemRect(store, Frm_ElementItem(Top(), ById(id), 0), &r, mode);
    return std::vector<int32_t>({ok, r.x, r.y, r.width, r.height});
  };
  EXPECT_NE(Node_Item(store, Frm_ElementItem(Top(), ById("l"), 0))->flags & ITEM_BLOCK_BOX, 0u);
  EXPECT_EQ(rect("l", 1), std::vector<int32_t>({1, 10, 10, 190, 28}));
  EXPECT_EQ(rect("s", 0), std::vector<int32_t>({1, 0, 38, 50, 80})) << "the box walk covers the scrolled content";
  EXPECT_EQ(rect("s", 1), std::vector<int32_t>({1, 0, 38, 50, 30}));
}

// An object-data record's observers hear of its data once it is ready, each through the frame's
// content observer with the words it was registered with; the record is then no longer observed.
// An answer of -6 stops the round and leaves the record observed for the next step.
TEST_F(ItemStorePageTest, AnObjectsReadyDataReachesItsObserversThroughTheContentObserver) {
  const std::string path = WriteTempFile("observed.bin", "data");
  ASSERT_TRUE(ShowFile("observed.html", "<!DOCTYPE html><body>x</body>"));
  DocItemStore* store = Top()->itemStore;
  const std::string url = "file://" + path;
  ArenaHandle record = 0;
  ASSERT_EQ(Sub_RequestObjectData(store, url.c_str(), static_cast<int32_t>(url.size()), nullptr, &record), 0);
  int first = 0, second = 0;
  ASSERT_NE(Sub_AddDataObserver(store, &first, record), 0u);
  ASSERT_NE(Sub_AddDataObserver(store, &second, record), 0u);
  DocObserver* content = Frm_PresentationObserver(Top());
  ASSERT_NE(content, nullptr);
  HtmlDocHandler* handler = content->handler;
  const auto saved = handler->styleRequest;
  handler->styleRequest = HearData;
  g_observed.clear();
  g_observedAnswer = 0;
  // The frame steps until the data's load has finished and the store's step has told the observers.
  for (int32_t round = 0; round < 20000 && g_observed.empty(); ++round) {
    Brw_Step(browser_.get());
    AnswerRequests();
  }
  const auto word = static_cast<intptr_t>(record);
  EXPECT_EQ(g_observed, (std::vector<std::pair<intptr_t, intptr_t>>{{reinterpret_cast<intptr_t>(&first), word},
                                                                     {reinterpret_cast<intptr_t>(&second), word}}));
  EXPECT_EQ(Sub_GetResource(store, record)->marks & SUBRES_OBSERVED, 0);
  for (int32_t round = 0; round < 4; ++round) Brw_Step(browser_.get());
  EXPECT_EQ(g_observed.size(), 2u) << "heard once";

  g_observed.clear();
  g_observedAnswer = -6;
  ASSERT_NE(Sub_AddDataObserver(store, &first, record), 0u);
  EXPECT_EQ(Sub_NotifyDataObservers(store, record), -6);
  EXPECT_EQ(g_observed.size(), 1u);
  EXPECT_NE(Sub_GetResource(store, record)->marks & SUBRES_OBSERVED, 0);
  handler->styleRequest = saved;
}

}  // namespace

// A plug-in box becomes a focus stop when the frame lets plug-ins take the focus and the element
// asks with "tabbable": the item takes the focusable plug-in flags and the control pseudo-classes.
// A hidden embed is built but never focusable; without the setting no plug-in is.
TEST_F(ItemStorePageTest, TabbablePluginsBecomeFocusStops) {
  const char* page = "<!DOCTYPE html><body style=\"margin:0\"><embed id=t src=p.bin tabbable width=20 height=10>"
                     "<embed id=p src=p.bin width=20 height=10>"
                     "<embed id=h src=p.bin tabbable hidden width=20 height=10>"
                     "<embed id=v src=p.bin tabbable hidden=TRUE width=20 height=10>"
                     "<embed id=n src=p.bin tabbable hidden=no width=20 height=10>";
  struct Case {
    const char* id;
    bool focusable;
  };
  const Case cases[] = {{"t", true}, {"p", false}, {"h", false}, {"v", false}, {"n", true}};
  for (const int32_t allowed : {1, 0}) {
    SCOPED_TRACE(allowed);
    uint32_t& options = browser_->subresources.options;
    options = allowed ? options | SUB_OPT_FOCUSABLE_PLUGINS : options & ~SUB_OPT_FOCUSABLE_PLUGINS;
    ASSERT_TRUE(Show(page));
    ItemStore* store = Frm_EventStore(Top());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      ASSERT_NE(LayoutNode(ById(c.id)), 0u);
      const bool expected = allowed && c.focusable;
      const ArenaHandle item = Frm_ElementItem(Top(), ById(c.id), 0);
      const DocItem* record = item != 0 ? Node_Item(store, item) : nullptr;
      EXPECT_EQ(record != nullptr && (record->flags & 0x18005u) == 0x18005u, expected);
      const ItemBehaviour* state =
          item != 0 ? Node_Behaviour(store, Node_FindChildByTag(store, item, 0, BEHAVIOUR_STATE)) : nullptr;
      EXPECT_EQ(state != nullptr && (state->type & 1536) == 1536, expected);
    }
  }
}

// The marker image a list item names is asked for before the item is built, and the marker takes
// that same resource: one image of the address, loaded once, whose size the marker has.
TEST_F(ItemStorePageTest, AListImageIsLoadedOnceForItsMarker) {
  PngSpec spec;
  spec.width = 12;
  spec.height = 8;
  const std::string image = Write("item_store_marker.png", WritePng(spec));
  ASSERT_TRUE(ShowFile("item_store_marker.html",
                       "<!DOCTYPE html><style>li { list-style-image: url(item_store_marker.png) }</style>"
                       "<body style=\"margin:0\"><ul style=\"margin:0; padding-left:40px\"><li>one</li><li>two</li>"
                       "</ul>"));
  DocItemStore* store = Top()->itemStore;
  Atom url = Atom_InternCStr(("file://" + image).c_str());
  int32_t resources = 0, markers = 0;
  for (ArenaHandle r = Rgeo_FirstResource(store); r != 0; r = Rgeo_NextSibling(store, r)) {
    const ImageResource* resource = Rgeo_Resource(store, r);
    if (resource->url != url) continue;
    resources++;
    EXPECT_EQ(resource->naturalWidth, 12);
    for (ArenaHandle i = Rgeo_FirstItem(store, r); i != 0; i = Rgeo_NextSibling(store, i)) {
      if (Rgeo_Item(store, i)->type == IMGITEM_MARKER) markers++;
    }
  }
  Atom_Release(url);
  EXPECT_EQ(resources, 1);
  EXPECT_GE(markers, 1);
  // The image was in before the items were laid out: no layout had to be redone for its size.
  EXPECT_EQ(Rgeo_GetImageState(store)->relayouts, 0);
}

// Key navigation's searches over the page's own item store, as the layout leaves it (its items
// named by their elements' layout nodes): the item walk runs through the links and the control in
// document order and back; the spatial search
// finds the first and the last stop in sight without a start, and from a link the next stop, out
// of sight below the view, with its rectangle.
TEST_F(ItemStorePageTest, KeyNavigationWalksThePagesLinksAndControls) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\">"
                   "<a id=a href=\"a.html\" style=\"display:block;height:20px\">a</a>"
                   "<input id=i style=\"display:block\">"
                   "<a id=m href=\"m.html\" style=\"display:block;height:20px\">m</a>"
                   "<div style=\"height:400px\"></div>"
                   "<a id=b href=\"b.html\" style=\"display:block;height:20px\">b</a>"));
  DocItemStore* store = Top()->itemStore;
  // The frame code names an item by its element's layout node.
  const auto word = [&](const char* id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(LayoutNode(ById(id)))); };
  void* const a = word("a");
  void* const m = word("m");
  void* const b = word("b");
  const std::vector<void*> page{a, word("i"), m, b};
  std::vector<void*> forwards, backwards;
  for (void* item = Node_FirstItem(store); item != nullptr; item = Node_NextItem(store, item)) forwards.push_back(item);
  for (void* item = Node_LastItem(store); item != nullptr; item = Node_PrevItem(store, item))
    backwards.insert(backwards.begin(), item);
  EXPECT_EQ(forwards, page);
  EXPECT_EQ(backwards, page);
  EXPECT_EQ(Node_ItemKind(Top(), a), ITEM_KIND_ELEMENT);
  EXPECT_EQ(Node_ItemKind(Top(), nullptr), -1);
  Rect rect{};
  ASSERT_EQ(Node_FrameItemRect(store, m, &rect), 1) << "the rectangles follow the finished layout";
  EXPECT_EQ(R(rect), R({0, 40, kWidth, 20}));

  FocusCandidateRecord record;
  Brw_GetFocusRecord(browser_.get(), Top()->window, &record, 0, 0);
  EXPECT_EQ(record.frame, Top());
  EXPECT_EQ(record.candidates[3], a);
  EXPECT_EQ(record.searchWords[3], 1);
  EXPECT_EQ(R(record.candidateRects[3]), R({0, 0, kWidth, 20}));
  EXPECT_EQ(record.candidates[2], m) << "the last stop in sight";

  Brw_GetFocusRecordAt(browser_.get(), Top()->window, &record, m, 0, 0);
  EXPECT_EQ(record.startItem, m);
  EXPECT_EQ(R(record.startRect), R({0, 40, kWidth, 20}));
  EXPECT_EQ(record.candidates[3], b);
  EXPECT_EQ(record.searchWords[3], 0) << "below the view";
  EXPECT_EQ(R(record.candidateRects[3]), R({0, 460, kWidth, 20}));
  EXPECT_EQ(record.candidates[2], a);
}

// The focused element that waited for its layout is brought into view and its rectangle, in the
// view's client coordinates, painted again; a node without an item paints nothing.
TEST_F(ItemStorePageTest, TheFocusedElementIsPaintedAgainWhereItShows) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:40px\"></div>"
                   "<a id=m href=\"m.html\" style=\"display:block;height:20px\">m</a>"));
  void* const node = reinterpret_cast<void*>(static_cast<uintptr_t>(LayoutNode(ById("m"))));
  Top()->focusedNode = node;
  Top()->pendingFocusItem = node;
  RecordingViewHost_Log().clear();
  Frm_ScrollFocusIntoView(Top());
  EXPECT_EQ(Repaints(), (std::vector<std::string>{"{0,40,200,20}"}));
  // A node without an item paints nothing.
  void* const body = reinterpret_cast<void*>(static_cast<uintptr_t>(LayoutNode(Body())));
  Top()->focusedNode = Top()->pendingFocusItem = body;
  Frm_ScrollFocusIntoView(Top());
  EXPECT_TRUE(Repaints().empty());
  Top()->focusedNode = Top()->pendingFocusItem = nullptr;
}

// The host's update of an element's area paints the rectangle it gives, in client coordinates, or
// without one the element's own rectangle with its outline; an empty rectangle paints nothing.
TEST_F(ItemStorePageTest, TheHostsItemUpdatePaintsItsRectangle) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:40px\"></div>"
                   "<a id=m href=\"m.html\" style=\"display:block;height:20px;outline:none\">m</a>"));
  void* const node = reinterpret_cast<void*>(static_cast<uintptr_t>(LayoutNode(ById("m"))));
  RecordingViewHost_Log().clear();
  const Rect given{5, 6, 7, 8};
  Brw_RepaintFrameRect(browser_.get(), Top(), node, &given);
  EXPECT_EQ(Repaints(), (std::vector<std::string>{"{5,6,7,8}"}));
  const Rect empty{5, 6, 0, 8};
  Brw_RepaintFrameRect(browser_.get(), Top(), node, &empty);
  EXPECT_TRUE(Repaints().empty());
  View_UpdateItemRect(&Top()->view, node, nullptr);
  EXPECT_EQ(Repaints(), (std::vector<std::string>{"{0,40,200,20}"}));
}

// A focused element below the client area is scrolled into view by the least distance that shows
// it whole; one already in view moves nothing.
TEST_F(ItemStorePageTest, AnElementBelowTheClientAreaIsScrolledIntoView) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:400px\"></div>"
                   "<a id=m href=\"m.html\" style=\"display:block;height:20px\">m</a>"
                   "<div style=\"height:400px\"></div>"));
  void* const node = reinterpret_cast<void*>(static_cast<uintptr_t>(LayoutNode(ById("m"))));
  EXPECT_EQ(Frm_ScrollNodeIntoView(Top()->window, Top(), Top(), node, 1), 1);
  EXPECT_EQ(Top()->view.scrollY, 400 + 20 - kHeight);
  EXPECT_EQ(Frm_ScrollNodeIntoView(Top()->window, Top(), Top(), node, 1), 0);
  EXPECT_EQ(Top()->view.scrollY, 400 + 20 - kHeight);
}

// A focus change that asks for it (flag 1) scrolls the new element's rectangle into its frame's view.
TEST_F(ItemStorePageTest, AFocusChangeScrollsTheElementIntoItsFramesView) {
  ASSERT_TRUE(Show("<!DOCTYPE html><body style=\"margin:0\"><div style=\"height:400px\"></div>"
                   "<a id=m href=\"m.html\" style=\"display:block;height:20px\">m</a>"
                   "<div style=\"height:400px\"></div><a id=e href=\"e.html\" style=\"display:block;height:20px\">e</a>"
                   "<div style=\"height:100px\"></div>"));
  void* const node = reinterpret_cast<void*>(static_cast<uintptr_t>(LayoutNode(ById("m"))));
  Frm_ChangeFocus(Top()->window, Top(), node, nullptr, nullptr, 1, 0, 0);
  EXPECT_EQ(Top()->view.scrollY, 400 + 20 - kHeight);
  // Without flag 1 the distance given is scrolled instead.
  Frm_ChangeFocus(Top()->window, Top(), node, Top(), node, 0, 0, -30);
  EXPECT_EQ(Top()->view.scrollY, 400 + 20 - kHeight - 30);
  void* const last = reinterpret_cast<void*>(static_cast<uintptr_t>(LayoutNode(ById("e"))));
  Frm_ChangeFocus(Top()->window, Top(), last, Top(), node, 1, 0, 0);
  EXPECT_EQ(Top()->view.scrollY, 820 + 20 - kHeight);
  // A distance through the frames is taken as far as the document lets the view go.
  EXPECT_EQ(Frm_ScrollThroughFrames(Top()->window, Top(), 0, -5000), 1);
  EXPECT_EQ(Top()->view.scrollY, 0);
  EXPECT_EQ(Frm_ScrollThroughFrames(Top()->window, Top(), 0, 5000), 1);
  EXPECT_EQ(Top()->view.scrollY, Top()->view.documentHeight - kHeight);
}
