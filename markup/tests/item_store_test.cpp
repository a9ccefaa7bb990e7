// The document item store, image maps and item geometry, navigation orders and item events, over
// a fake layout of boxes at given rectangles.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "markup/items/item_events.h"
#include "markup/items/item_geometry.h"
#include "markup/items/item_store.h"
#include "markup/items/nav_order.h"
#include "markup/items/render_item_services.h"
#include "markup/tests/item_fake_layout.h"
#include "markup/tests/markup_test_support.h"
#include "markup/tree/dom_event_kind.h"

namespace {

// Drives a real item store over a FakeLayout and checks the store's fields, its return values or
// the layout's log. SetUp records the heap and atom counts before it creates the store, and
// TearDown frees the store and compares them, so a test that keeps an atom or a handle fails
// there. Tests make boxes and items with AddItem, call Refresh once the rectangles are in place,
// and then read the navigation orders with Walk. Two derived fixtures add a named map entry for
// areas and a chain of three nested boxes for events.
class ItemStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    baseline_ = HeapBaseline::Take();
    Node_InitFrameState(&frame_);
    ASSERT_EQ(Node_InitStore(&store_, &frame_, FakeLayout::Ops(), &layout_), 1);
    // Without this flag the store refuses events: Node_QueueEvent returns 0, as a later test
    // checks.
    store_.flags |= ITEM_STORE_ACCEPTS_EVENTS;
    layout_.store = &store_;
  }
  void TearDown() override {
    Node_FreeStore(&store_);
    // A test that stops early at a failed assertion may leave allocation failures switched on, so
    // they are turned off for whatever runs next.
    Mem_SetDebugFailAt(0, 0);
    const HeapBaseline after = HeapBaseline::Take();
    EXPECT_EQ(after.totalFree, baseline_.totalFree);
    EXPECT_EQ(after.atoms, baseline_.atoms);
  }

  // An element box with an item at a rectangle, reachable through a link when address is given.
  ArenaHandle AddItem(ArenaHandle parent, Rect rect, const char* name, const char* address = "a.html",
                      int32_t serial = -1) {
    ArenaHandle box = layout_.Add(parent, rect, name);
    // Without a serial the element is 1, which lies below FAKE_ELEMENT_BASE and therefore has
    // serial -1. Serial 8 gives element 108.
    ArenaHandle element = serial >= 0 ? FAKE_ELEMENT_BASE + static_cast<ArenaHandle>(serial) : 1;
    ArenaHandle item = Node_NewItem(&store_, box, element, 0);
    EXPECT_NE(item, 0u);
    // The box has to point back at its item, since the store goes from box to item through the
    // layout's boxItem.
    layout_.Box(box)->item = item;
    if (address != nullptr) {
      Atom atom = Atom_InternCStr(address);
      EXPECT_EQ(Node_SetLink(&store_, item, atom, nullptr), 1);
      // Gives back the reference taken by the intern call above; otherwise the atom count in
      // TearDown would not match.
      Atom_Release(atom);
    }
    return item;
  }
  DocItem* Item(ArenaHandle item) { return Node_Item(&store_, item); }
  ItemEvent Event(int32_t kind, ArenaHandle target, uint32_t flags = ITEM_EVENT_BUBBLES) {
    // The braces zero the remaining fields, so the event has no name unless a test sets one.
    ItemEvent event{};
    event.kind = kind;
    event.target = target;
    event.flags = flags;
    return event;
  }
  void Refresh() {
    // Tests write to fake boxes directly, which the store cannot notice, so the rectangles are
    // marked stale by hand before the refresh.
    store_.flags |= ITEM_STORE_RECTS_STALE;
    Node_RefreshItemGeometry(&store_);
  }
  // Follows one order from its head through the items' links. The limit of 64 ends the loop if a
  // faulty link ever closed a ring, so the test fails on the comparison instead of hanging.
  std::vector<ArenaHandle> Walk(int32_t direction) {
    std::vector<ArenaHandle> order;
    for (ArenaHandle at = store_.heads[Node_HeadOfDirection(direction)]; at != 0 && order.size() < 64;
         at = Item(at)->links[direction]) {
      order.push_back(at);
    }
    return order;
  }

  HeapBaseline baseline_;
  ItemFrameState frame_;
  ItemStore store_;
  FakeLayout layout_;
};

// ---- The store ----

TEST_F(ItemStoreTest, PendingTargetKeepsTheNearerOfTheItemsAroundTheSerial) {
  struct Case {
    int32_t wanted;
    std::vector<int32_t> serials;
    int32_t expected;  // serial of the pending item
  } cases[] = {
      {10, {4, 8, 13}, 8},    // 10 - 8 <= 13 - 10: the earlier one wins
      {10, {4, 8, 11}, 11},   // 11 is nearer
      {10, {4, 7, 13}, 7},    // a tie keeps the earlier item
      {10, {10, 12}, 10},     // an exact hit ends the search
      {10, {12, 13}, 12},     // nothing before: the first after
      {10, {2, 5}, 5},        // nothing after: the last before, still pending
  };
  for (const Case& c : cases) {
    // Each case starts from a new store and frame, because the pending target settles as items
    // arrive and must not carry over. TearDown frees the store of the last case.
    Node_FreeStore(&store_);
    Node_InitFrameState(&frame_);
    ASSERT_EQ(Node_InitStore(&store_, &frame_, FakeLayout::Ops(), &layout_), 1);
    // This has to be set before the items are added: no other call follows, so the choice is made
    // while AddItem runs.
    frame_.pendingSerial = c.wanted;
    for (int32_t serial : c.serials) AddItem(0, {0, 0, 1, 1}, "", nullptr, serial);
    ASSERT_NE(frame_.pendingItem, 0u) << c.wanted;
    EXPECT_EQ(static_cast<int32_t>(Item(frame_.pendingItem)->element - FAKE_ELEMENT_BASE), c.expected)
        << "wanted " << c.wanted << " expected " << c.expected;
    // The serials rise, so the last one tells whether an item at or past the wanted serial has
    // come. If so the search is over and the serial goes back to -1. With {2, 5} and 10 wanted,
    // item 5 is the pending item, but 10 stays open for a nearer one.
    bool resolvedPastEnd = c.serials.back() >= c.wanted;
    EXPECT_EQ(frame_.pendingSerial, resolvedPastEnd ? -1 : c.wanted);
  }
}

TEST_F(ItemStoreTest, LinkWithAddressMakesTheItemReachableAndUseMapGoesBeforeIsmap) {
  ArenaHandle plain = AddItem(0, {0, 0, 1, 1}, "plain", nullptr);
  // A link without an address is accepted but does not make the item reachable.
  ASSERT_EQ(Node_SetLink(&store_, plain, nullptr, nullptr), 1);
  EXPECT_EQ(Item(plain)->flags & ITEM_REACHABLE, 0u);
  ArenaHandle linked = AddItem(0, {0, 0, 1, 1}, "linked");
  EXPECT_NE(Item(linked)->flags & ITEM_REACHABLE, 0u);

  ArenaHandle link = Node_FindChildByTag(&store_, linked, 0, BEHAVIOUR_LINK);
  // The ismap record is made over the link record whose address it will extend, and appending it
  // to an item is a separate step.
  ArenaHandle ismap = Node_NewIsmapRecord(&store_, link);
  ASSERT_NE(ismap, 0u);
  Node_AppendItem(&store_, linked, ismap);
  // Set by hand so that the last check can show Node_SetUseMap clearing it.
  Item(linked)->flags |= ITEM_MAP_SUSPENDED;
  ASSERT_EQ(Node_SetUseMap(&store_, linked, "#map", 4), 1);
  ArenaHandle usemap = Node_FindChildByTag(&store_, linked, 0, BEHAVIOUR_USEMAP);
  // The usemap record was made later but has to stand directly before the ismap record, so a
  // search through the item's records meets it first.
  EXPECT_EQ(Tree_GetNode(&store_.tree, usemap)->nextSibling, ismap);
  EXPECT_EQ(Item(linked)->flags & (ITEM_MAP_SUSPENDED | ITEM_IMAGE_MAP), static_cast<uint32_t>(ITEM_IMAGE_MAP));
}

TEST_F(ItemStoreTest, RemovingItemsClearsTheFrameAndMarksTheOrders) {
  ArenaHandle a = AddItem(0, {0, 0, 10, 10}, "a");
  ArenaHandle b = AddItem(0, {0, 20, 10, 10}, "b");
  ArenaHandle c = AddItem(0, {0, 40, 10, 10}, "c");
  Refresh();
  ASSERT_EQ(store_.heads[0], a);
  // Both frame fields name the item about to go; neither may keep the handle after the removal.
  frame_.focusedItem = b;
  frame_.pressedItem = b;
  Node_RemoveItem(&store_, b);
  EXPECT_EQ(frame_.focusedItem, 0u);
  EXPECT_EQ(frame_.pressedItem, 0u);
  EXPECT_EQ(store_.flags & ITEM_STORE_ORDERS_STALE, 0u) << "only removing a head marks the orders";
  EXPECT_EQ(Walk(NAV_NEXT_B), (std::vector<ArenaHandle>{a, c})) << "the neighbours stay linked";
  // Item a is the head of an order, so unlike the removal of b this one marks the orders for
  // rebuilding.
  Node_RemoveItem(&store_, a);
  EXPECT_NE(store_.flags & ITEM_STORE_ORDERS_STALE, 0u);
  // The item list is kept apart from the navigation orders, so its first item is right even while
  // the orders are stale.
  EXPECT_EQ(Node_ItemListFirst(&store_), c);
}

TEST_F(ItemStoreTest, MapNamesMatchIgnoringCaseInOrderAndRemoveForgetsCaches) {
  // The last argument is the key by which entries are removed later. Two entries whose names
  // differ just in case may stand side by side.
  ArenaHandle first = Node_AddKeyedEntry(&store_, "Nav", 3, 11);
  ArenaHandle second = Node_AddKeyedEntry(&store_, "nav", 3, 12);
  EXPECT_EQ(Node_FindKeyedEntryByName(&store_, "NAV", 3, 0), first);
  // Passing an entry continues the search after it and 0 starts at the beginning, so a caller can
  // step through all entries of one name.
  EXPECT_EQ(Node_FindKeyedEntryByName(&store_, "NAV", 3, first), second);
  EXPECT_EQ(Node_FindKeyedEntryByName(&store_, "NAV", 3, second), 0u);

  ArenaHandle image = AddItem(0, {0, 0, 10, 10}, "img", nullptr);
  ASSERT_EQ(Node_SetUseMap(&store_, image, "nav", 3), 1);
  // This lookup also leaves its result in the usemap record's second field, which the removal
  // below has to reset.
  EXPECT_EQ(Node_ImageMapEntryOf(&store_, image), first);
  Node_RemoveKeyedEntries(&store_, 11);
  // Removing the entries of key 11 must clear the remembered entry, or the image would go on using
  // a handle whose node is gone. The next lookup then finds the entry of key 12.
  EXPECT_EQ(Node_Behaviour(&store_, Node_FindChildByTag(&store_, image, 0, BEHAVIOUR_USEMAP))->second, 0);
  EXPECT_EQ(Node_ImageMapEntryOf(&store_, image), second);
}

TEST_F(ItemStoreTest, KeyedStringsReplaceTextOrWaitForTheirScript) {
  ArenaHandle item = AddItem(0, {0, 0, 1, 1}, "x", nullptr);
  ASSERT_EQ(Node_SetItemString(&store_, item, 3, 0, "alert(1)", 8), 1);
  ASSERT_EQ(Node_SetItemString(&store_, item, 3, 0, "alert(2)", 8), 1);
  ArenaHandle record = Node_FindChildByTagKey(&store_, item, BEHAVIOUR_KEYED_STRING, 3);
  ASSERT_NE(record, 0u);
  // The search goes on after the record found above, so 0 means that the second call did not add
  // another record under key 3.
  EXPECT_EQ(Node_FindChildByTag(&store_, item, record, BEHAVIOUR_KEYED_STRING), 0u) << "replaced in place";
  // The record's value field holds the handle of the text, hence the cast.
  EXPECT_TRUE(Str_HandleEqualsCStr(reinterpret_cast<MemHandle>(Node_Behaviour(&store_, record)->value), "alert(2)"));
  // Null text with the number 77 turns the same record into one that waits: its text goes, 77 is
  // kept in second, and both the record and the item are flagged.
  ASSERT_EQ(Node_SetItemString(&store_, item, 3, 77, nullptr, 0), 1);
  ItemBehaviour* waiting = Node_Behaviour(&store_, record);
  EXPECT_EQ(waiting->value, 0);
  EXPECT_EQ(waiting->second, 77);
  EXPECT_NE(waiting->flags & BEHAVIOUR_VALUE_PENDING, 0);
  EXPECT_NE(Item(item)->flags & ITEM_WAITS_FOR_SCRIPT, 0u);

  // The document code reaches the store through the installed source.
  static ItemStore* current;
  // The lambda must not capture anything to serve as a plain function pointer, so it reaches the
  // store through a static. It is assigned here, not in its declaration, because an initialiser
  // would run just once for the process.
  current = &store_;
  Node_SetItemStoreSource([](DocItemStore*) { return current; });
  // The pointer is only handed through: the installed source ignores it and returns the current
  // store.
  DocItemStore* frameStore = reinterpret_cast<DocItemStore*>(&store_);
  EXPECT_EQ(Node_SetChildString(frameStore, Item(item), 5, 0, "go()", 4), 1);
  EXPECT_NE(Node_FindChildByTagKey(&store_, item, BEHAVIOUR_KEYED_STRING, 5), 0u);
  // The source outlives the test, so it is taken out before the fixture's store goes away.
  Node_SetItemStoreSource(nullptr);
}

TEST_F(ItemStoreTest, ConstructorsFailingForMemoryLeaveNothingBehind) {
  // Fail each allocation in turn (and every one after it) until the whole sequence succeeds; the
  // fixture checks that the heap and the atom table are given back whole.
  Atom address = Atom_InternCStr("b.html");
  int32_t failures = 0;
  for (int32_t n = 1; n < 200; ++n) {
    // The item is made before failures are switched on, so the failures fall on the five calls
    // below.
    ArenaHandle item = AddItem(0, {0, 0, 1, 1}, "x", nullptr);
    Mem_SetDebugFailAt(n, 1);
    int32_t link = Node_SetLink(&store_, item, address, nullptr);
    int32_t usemap = Node_SetUseMap(&store_, item, "map-name", 8);
    int32_t text = Node_SetItemString(&store_, item, 1, 0, "some text", 9);
    ArenaHandle handler = Node_NewHandlerRecord(&store_, 33, "custom-event", 12, 5, 0);
    ArenaHandle area = Node_AddKeyedEntry(&store_, "area-map", 8, 7);
    // Failures end here, so that the append and the clean-up below work normally in each round.
    Mem_SetDebugFailAt(0, 0);
    // A handler record starts out detached. Once it hangs on the item, removing the item takes the
    // record with it; left alone it would still be in the store in the next round.
    if (handler != 0) Node_AppendItem(&store_, item, handler);
    // The round in which all five calls succeed ends the loop, and its item and records are left
    // for TearDown to free.
    if (link && usemap && text && handler && area) break;
    ++failures;
    // A failed call must not leave a half-made usemap record on the item.
    if (!usemap) {
      EXPECT_EQ(Node_FindChildByTag(&store_, item, 0, BEHAVIOUR_USEMAP), 0u);
    }
    Node_RemoveItem(&store_, item);
    // Entries are removed by key, so this works whether or not the area entry was made.
    Node_RemoveKeyedEntries(&store_, 7);
  }
  // At least one round must have failed, or the loop would have tested nothing.
  EXPECT_GT(failures, 0);
  Atom_Release(address);
}

// ---- Image maps ----

struct AreaFixture : ItemStoreTest {
  ArenaHandle entry = 0;
  void SetUp() override {
    ItemStoreTest::SetUp();
    entry = Node_AddKeyedEntry(&store_, "m", 1, 1);
  }
  // The shape may be null, which passes length 0. The coordinates must be a real string, since
  // they are measured with strlen.
  ArenaHandle Area(const char* shape, const char* coords, int32_t hasAddress = 1, int32_t noAddress = 0) {
    return Node_ParseAreaShape(&store_, entry, 0, shape, shape ? static_cast<int32_t>(std::strlen(shape)) : 0, coords,
                               static_cast<int32_t>(std::strlen(coords)), hasAddress, noAddress);
  }
  AreaRecord* Record(ArenaHandle area) { return static_cast<AreaRecord*>(Tree_GetPayload(&store_.tree, area)); }
  // Copies the used part of the coordinate array, so a comparison also covers the count.
  std::vector<int32_t> Coords(ArenaHandle area) {
    AreaRecord* record = Record(area);
    return std::vector<int32_t>(record->coords, record->coords + record->count);
  }
};

TEST_F(AreaFixture, ShapeNamesCountsAndPadding) {
  // Shape names match ignoring case, and a missing, empty or unknown name such as "square" means a
  // rectangle. Rectangle corners are put in order: 50,40,10,20 is stored as 10,20,50,40. A polygon
  // has at least three points: two given points get the first one repeated, and no numbers at all
  // give six zeros. An odd last number is dropped, so seven become six.
  struct Case {
    const char* shape;
    const char* coords;
    int32_t kind;
    std::vector<int32_t> stored;
  } cases[] = {
      {"RECT", "1,2,3,4", AREA_RECT, {1, 2, 3, 4}},
      {"", "1,2,3,4", AREA_RECT, {1, 2, 3, 4}},
      {nullptr, "1,2,3,4", AREA_RECT, {1, 2, 3, 4}},
      {"square", "1,2,3,4", AREA_RECT, {1, 2, 3, 4}},
      {"circ", "1,2,3", AREA_RECT, {1, 2, 3, 2}},  // the missing bottom repeats the first y
      {"Circle", "10, 10 5", AREA_CIRCLE, {10, 10, 5}},
      {"default", "1,2", AREA_DEFAULT, {}},
      {"Polygon", "1,2,3,4", AREA_POLY, {1, 2, 3, 4, 1, 2}},
      {"poly", "", AREA_POLY, {0, 0, 0, 0, 0, 0}},
      {"poly", "1,2,3,4,5,6,7", AREA_POLY, {1, 2, 3, 4, 5, 6}},
      {"rect", "50,40,10,20", AREA_RECT, {10, 20, 50, 40}},
  };
  for (const Case& c : cases) {
    ArenaHandle area = Area(c.shape, c.coords);
    ASSERT_NE(area, 0u);
    EXPECT_EQ(Record(area)->shape, c.kind) << (c.shape ? c.shape : "(none)");
    EXPECT_EQ(Coords(area), c.stored) << (c.shape ? c.shape : "(none)") << " " << c.coords;
  }
  // Sixty numbers are offered and 50 are kept, which is the upper limit for one polygon.
  std::string sixty;
  for (int32_t i = 0; i < 60; ++i) sixty += std::to_string(i) + ",";
  EXPECT_EQ(Record(Area("poly", sixty.c_str()))->count, 50);
  // The second argument is the length of the text, 15 characters for eight digits and seven
  // commas.
  EXPECT_EQ(Node_PolyCoordCount("1,2,3,4,5,6,7,8", 15), 8);
}

TEST_F(AreaFixture, HitTestsAreHalfOpenAndStrict) {
  // Rectangles include their left and top edges and leave out the right and bottom ones: from 10
  // to 50, x = 10 hits and x = 50 does not. The square polygon leaves out its right edge in the
  // same way. The large triangle has the line y = x as its long side, and points with x above y
  // are inside: (0, -5) hits and (-2, 0) does not.
  struct Case {
    const char* shape;
    const char* coords;
    int32_t x, y;
    int32_t hit;
  } cases[] = {
      {"rect", "50,40,10,20", 10, 20, 1},
      {"rect", "50,40,10,20", 50, 20, 0},
      {"rect", "50,40,10,20", 10, 40, 0},
      {"rect", "50,40,10,20", 49, 39, 1},
      {"circle", "10,10,5", 12, 13, 1},  // 4 + 9 < 25
      {"circle", "10,10,5", 13, 14, 0},  // 25 is not below 25
      {"circle", "10,10,5", 15, 10, 0},
      {"poly", "0,0,10,0,10,10,0,10", 5, 5, 1},
      {"poly", "0,0,10,0,10,10,0,10", 10, 5, 0},
      {"poly", "0,0,10,0,10,10,0,10", 11, 5, 0},
      {"poly", "0,0,10,0,10,10,0,10", -1, 5, 0},
      // Coordinates near the ends of the 32-bit range: the squares and cross products need more
      // than 32 bits (and the differences themselves 33).
      {"circle", "-2147483648,0,2147483647", 2147483647, 0, 0},
      {"circle", "-2147483648,0,2147483647", -1, 0, 0},  // dx is the radius
      {"circle", "-2147483648,0,2147483647", -2, 0, 1},
      {"circle", "-2147483648,-2147483648,2147483647", -2, -2147483648, 1},
      {"circle", "0,0,2147483647", 1518500249, 1518500249, 1},   // 2 * 1518500249^2 < (2^31 - 1)^2
      {"circle", "0,0,2147483647", 1518500250, 1518500250, 0},
      {"poly", "-2147483648,-2147483648,2147483647,-2147483648,2147483647,2147483647", 2147483646, 0, 1},
      {"poly", "-2147483648,-2147483648,2147483647,-2147483648,2147483647,2147483647", -2, 0, 0},
      {"poly", "-2147483648,-2147483648,2147483647,-2147483648,2147483647,2147483647", 0, -5, 1},
  };
  for (const Case& c : cases) {
    ArenaHandle area = Area(c.shape, c.coords);
    // The point is given in the area's own coordinates; no image takes part, so nothing is scaled.
    EXPECT_EQ(Node_AreaContains(Record(area), c.x, c.y), c.hit) << c.shape << " " << c.coords << " at " << c.x << ","
                                                                 << c.y;
  }
}

TEST_F(AreaFixture, AnAreaWithoutAddressHidesLaterAreasAndScalingFollowsTheImage) {
  // The first area has no address but covers all three points tested below. It must win over the
  // later area, which has an address and covers (0, 0) and (10, 10), so the answer is no area at
  // all.
  Area("rect", "0,0,100,100", 0, 1);
  Area("rect", "0,0,50,50");
  for (auto [x, y] : {std::pair{0, 0}, {10, 10}, {99, 99}}) EXPECT_EQ(Node_FindAreaAt(&store_, entry, x, y, 0), 0u);

  ArenaHandle second = Node_AddKeyedEntry(&store_, "n", 1, 2);
  // An area of a single pixel, so that any error in the scaling misses it.
  ArenaHandle small = Node_ParseAreaShape(&store_, second, 0, "rect", 4, "10,10,11,11", 11, 1, 0);
  ArenaHandle image = AddItem(0, {0, 0, 40, 40}, "img", nullptr);
  FakeBox* box = layout_.Box(Item(image)->box);
  box->image = 1;
  // Shown at twice its natural size, the image halves a point before the test: (20, 20) hits the
  // pixel at (10, 10), and (10, 10) becomes (5, 5) and misses.
  box->naturalWidth = box->naturalHeight = 20;
  box->displayedWidth = box->displayedHeight = 40;
  EXPECT_EQ(Node_FindAreaAt(&store_, second, 20, 20, image), small) << "(20, 20) is (10, 10) of the image";
  EXPECT_EQ(Node_FindAreaAt(&store_, second, 10, 10, image), 0u);
}

TEST_F(AreaFixture, RebuiltAreaItemsStandInRecordOrderAndKeepTheFocus) {
  // Each area element has an item of its own. Its box ties the element, the area record and the
  // items that the rebuild makes for the image together.
  ArenaHandle areaA = AddItem(0, {0, 0, 0, 0}, "areaA", nullptr);
  ArenaHandle areaB = AddItem(0, {0, 0, 0, 0}, "areaB", nullptr);
  // Set before the rebuild, which has to carry it over to the new item for this area.
  Item(areaB)->tabIndex = 4;
  Node_ParseAreaShape(&store_, entry, Item(areaA)->box, "rect", 4, "0,0,10,10", 9, 1, 0);
  // The last two arguments mark this area as having no address, which the rebuilt item must show
  // in its flags.
  Node_ParseAreaShape(&store_, entry, Item(areaB)->box, "rect", 4, "10,0,20,10", 10, 0, 0);
  EXPECT_NE(Item(areaA)->flags & ITEM_AREA_ELEMENT, 0u);
  ArenaHandle image = AddItem(0, {100, 50, 20, 10}, "img", nullptr);
  // The entry is named "m", so this also relies on names matching in either case.
  ASSERT_EQ(Node_SetUseMap(&store_, image, "M", 1), 1);
  ASSERT_EQ(Node_RebuildAreaItems(&store_, image, 0), 1);
  // The rebuilt items stand directly before the image in the item list, in record order, so
  // stepping back from the image meets the second area first.
  ArenaHandle second = Node_ItemListPrev(&store_, image);
  ArenaHandle first = Node_ItemListPrev(&store_, second);
  EXPECT_EQ(Item(first)->box, Item(areaA)->box);
  EXPECT_EQ(Item(second)->box, Item(areaB)->box);
  // The flags are compared whole: the item of an area without an address must not be reachable or
  // carry any other flag.
  EXPECT_EQ(Item(second)->flags, static_cast<uint32_t>(ITEM_AREA | ITEM_AREA_NO_ADDRESS));
  EXPECT_EQ(Item(second)->tabIndex, 4);

  frame_.focusedItem = first;
  // A rebuild replaces the area items, so a handle taken before it must not be used after it. The
  // focus has to move to the new item that stands for the same box.
  ASSERT_EQ(Node_RebuildAreaItems(&store_, image, 0), 1);
  ArenaHandle rebuilt = Node_ItemListPrev(&store_, Node_ItemListPrev(&store_, image));
  EXPECT_EQ(frame_.focusedItem, rebuilt);
  EXPECT_EQ(Item(rebuilt)->box, Item(areaA)->box);

  Refresh();
  // Area coordinates are relative to the image, whose corner is at (100, 50); the first area
  // starts at 0,0 and so takes over that corner.
  EXPECT_EQ(Item(rebuilt)->rect.x, 100);
  EXPECT_EQ(Item(rebuilt)->rect.y, 50);
  EXPECT_EQ(Item(rebuilt)->rect.width, 10);
  EXPECT_TRUE(Node_IsNavStop(Item(rebuilt)->flags));

  // The area to bring into view: the focused one, else the map's first; none for other items.
  const ArenaHandle secondArea = Node_ItemListPrev(&store_, image);
  EXPECT_EQ(Node_FindAreaChild(&store_, image), rebuilt);
  frame_.focusedItem = secondArea;
  EXPECT_EQ(Node_FindAreaChild(&store_, image), secondArea);
  frame_.focusedItem = areaA;  // an item, but none of the map's areas
  EXPECT_EQ(Node_FindAreaChild(&store_, image), rebuilt);
  EXPECT_EQ(Node_FindAreaChild(&store_, areaA), 0u);
  EXPECT_EQ(Node_FindAreaChild(&store_, 0), 0u);
  Rect rect{};
  ASSERT_EQ(Node_GetAreaRect(&store_, secondArea, &rect), 1);
  // The second area begins at x = 10 within the image, so it lies at 100 + 10 = 110.
  EXPECT_EQ((std::vector<int32_t>{rect.x, rect.y, rect.width, rect.height}), (std::vector<int32_t>{110, 50, 10, 10}));
  // An image is not an area, and the rectangle filled by the call before has to be emptied, not
  // left standing.
  EXPECT_EQ(Node_GetAreaRect(&store_, image, &rect), 0);
  EXPECT_EQ(rect.width, 0);
}

// Item rectangles by mode: a block item takes its whole block in mode 1, an item outlined with its
// default width takes the box's focus rectangle in modes 1 and 2, a form-control item its control's
// rectangle; mode 2 grows by the outline width (W1 2, W2 3, W3 4, W4 5), a link that is not a block
// has none.
TEST_F(ItemStoreTest, ItemRectanglesFollowTheModeAndTheItemsKind) {
  const int32_t widths[4] = {2, 3, 4, 5};
  std::memcpy(store_.host.outlineWidths, widths, sizeof widths);
  const ArenaHandle block = AddItem(0, {10, 20, 30, 10}, "block");
  Item(block)->flags |= ITEM_BLOCK_BOX;
  // Set on the fake box, since the whole block's rectangle comes from the layout and not from the
  // item's own rectangle.
  layout_.Box(Item(block)->box)->block = Rect{0, 15, 100, 40};
  const ArenaHandle link = AddItem(0, {10, 40, 30, 10}, "link");
  Item(link)->flags |= ITEM_FOCUS_OUTLINE;
  const ArenaHandle focusBox = AddItem(0, {0, 60, 40, 20}, "field", nullptr);
  Item(focusBox)->flags |= ITEM_REACHABLE | ITEM_FOCUS_OUTLINE | ITEM_SUBTREE_RECT;
  layout_.Box(Item(focusBox)->box)->border = 1;
  const ArenaHandle control = AddItem(0, {50, 60, 20, 10}, "control", nullptr);
  Item(control)->kind = ITEM_KIND_FORM_B;
  // Flagged as a block although its box has no block rectangle, so mode 1 has nothing to return.
  const ArenaHandle blockNoRect = AddItem(0, {5, 5, 5, 5}, "bare");
  Item(blockNoRect)->flags |= ITEM_BLOCK_BOX;
  store_.flags |= ITEM_STORE_RECTS_STALE;
  Node_RefreshItemGeometry(&store_);
  struct Case {
    const char* name;
    ArenaHandle item;
    int32_t mode;
    int32_t ok;
    Rect rect;
  } const cases[] = {
      {"block 0", block, 0, 1, {10, 20, 30, 10}},   {"block 1", block, 1, 1, {0, 15, 100, 40}},
      {"block 2", block, 2, 1, {8, 18, 34, 14}},    {"link 1", link, 1, 1, {10, 40, 30, 10}},
      {"link 2", link, 2, 1, {10, 40, 30, 10}},     {"field 0", focusBox, 0, 1, {0, 60, 40, 20}},
      {"field 1", focusBox, 1, 1, {3, 63, 34, 14}}, {"field 2", focusBox, 2, 1, {1, 61, 38, 18}},
      {"control 0", control, 0, 1, {50, 60, 20, 10}}, {"control 2", control, 2, 1, {47, 57, 26, 16}},
      {"bare 1", blockNoRect, 1, 0, {0, 0, 0, 0}},
  };
  // Some cases worked out: block 2 grows {10, 20, 30, 10} by 2 on each side to {8, 18, 34, 14}.
  // Field 1 is inset by border 1 and width 2 to {3, 63, 34, 14}, and field 2 grows that by 2 to
  // {1, 61, 38, 18}. Control 2 grows by 3, so x goes from 50 to 47 and the width from 20 to 26.
  for (const Case& c : cases) {
    Rect rect{};
    EXPECT_EQ(Node_GetItemRect(&store_, c.item, &rect, c.mode), c.ok) << c.name;
    EXPECT_EQ(std::vector<int32_t>({rect.x, rect.y, rect.width, rect.height}),
              std::vector<int32_t>({c.rect.x, c.rect.y, c.rect.width, c.rect.height}))
        << c.name;
  }
  // Without a view no item has a rectangle.
  layout_.hasView = 0;
  Rect rect{};
  EXPECT_EQ(Node_GetItemRect(&store_, block, &rect, 1), 0);
}

// ---- Navigation ----

TEST_F(ItemStoreTest, ReadingOrderRunsByPositionAndLaterEqualsComeFirst) {
  ArenaHandle a = AddItem(0, {0, 10, 5, 5}, "a");
  ArenaHandle b = AddItem(0, {50, 10, 5, 5}, "b");
  ArenaHandle c = AddItem(0, {0, 0, 5, 5}, "c");
  ArenaHandle d = AddItem(0, {0, 0, 5, 5}, "d");  // the same key as c
  Refresh();
  // The order goes by y first and then by x: c and d at y 0 come before a and b at y 10, and a at
  // x 0 before b at x 50. The order of direction B backwards is the exact reverse, also for the
  // two equal items.
  EXPECT_EQ(Walk(NAV_NEXT_B), (std::vector<ArenaHandle>{d, c, a, b}));
  EXPECT_EQ(Walk(NAV_PREV_B), (std::vector<ArenaHandle>{b, a, c, d}));
}

TEST_F(ItemStoreTest, TabOrderPutsPositiveIndexesFirstAndAreasAfterTheirImage) {
  store_.navMode = NAV_MODE_TAB_IS_B | NAV_MODE_ALWAYS_TAB;
  // Switches on the rule that positive tab indexes come first; it is cleared further down for the
  // image map part.
  store_.tabIndexFirst = 1;
  std::vector<ArenaHandle> items;
  for (int32_t index : {3, 0, 1, 3, 0}) {
    // The row is ten times the number of items so far, so reading order equals the order of
    // creation and just the tab index can change it.
    items.push_back(AddItem(0, {0, static_cast<int32_t>(items.size()) * 10, 5, 5}, ""));
    Item(items.back())->tabIndex = index;
  }
  Refresh();
  // Index 1 comes first, then the two items with index 3 in reading order, then the two with 0.
  // The later-comes-first rule for equal positions does not apply here, as the rows differ.
  EXPECT_EQ(Walk(NAV_NEXT_B), (std::vector<ArenaHandle>{items[2], items[0], items[3], items[1], items[4]}));
  EXPECT_EQ(Walk(NAV_NEXT_A).size(), 5u) << "the reading order is order A";

  // An image map's areas follow the image's place.
  store_.tabIndexFirst = 0;
  ArenaHandle entry = Node_AddKeyedEntry(&store_, "m", 1, 1);
  ArenaHandle areaA = AddItem(0, {}, "areaA", nullptr);
  ArenaHandle areaB = AddItem(0, {}, "areaB", nullptr);
  // Both areas have an address, so both rebuilt items can be stops.
  Node_ParseAreaShape(&store_, entry, Item(areaA)->box, "rect", 4, "0,0,5,5", 7, 1, 0);
  Node_ParseAreaShape(&store_, entry, Item(areaB)->box, "rect", 4, "5,0,9,5", 7, 1, 0);
  ArenaHandle image = AddItem(0, {0, 200, 10, 10}, "img", nullptr);
  ASSERT_EQ(Node_SetUseMap(&store_, image, "m", 1), 1);
  ArenaHandle after = AddItem(0, {0, 300, 5, 5}, "after");
  ASSERT_EQ(Node_RebuildAreaItems(&store_, image, 0), 1);
  Refresh();
  std::vector<ArenaHandle> order = Walk(NAV_NEXT_B);
  // Five items from above, two areas and "after" make eight. The image itself and the items of the
  // area elements have no address and are not stops.
  ASSERT_EQ(order.size(), 8u);
  // The rebuilt items are new handles, so they are recognised by the box they share with their
  // area element.
  EXPECT_EQ(Item(order[5])->box, Item(areaA)->box);
  EXPECT_EQ(Item(order[6])->box, Item(areaB)->box);
  EXPECT_EQ(order[7], after);
}

TEST_F(ItemStoreTest, DirectionalSearchInAGrid) {
  frame_.documentWidth = frame_.documentHeight = 300;
  ArenaHandle grid[3][3];
  // Cells of 50 stand 100 apart, which leaves gaps of 50 between them that a search rectangle can
  // fall into.
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t col = 0; col < 3; ++col) grid[row][col] = AddItem(0, {col * 100, row * 100, 50, 50}, "");
  // Hidden in the layout while its item stays in the store, so the search has to pass over it.
  layout_.Box(Item(grid[1][1])->box)->shown = 0;
  // No refresh follows, so the search has to bring the stale rectangles up to date itself.
  store_.flags |= ITEM_STORE_RECTS_STALE;
  int32_t visible = 0;
  Rect rect;
  Rect all{0, 0, 300, 300};
  struct Case {
    ArenaHandle from;
    int32_t direction;
    ArenaHandle expected;
  } cases[] = {
      {0, NAV_NEXT_B, grid[0][0]},
      {0, NAV_PREV_B, grid[2][2]},
      {grid[0][2], NAV_NEXT_B, grid[1][0]},
      {grid[1][0], NAV_NEXT_B, grid[1][2]},  // the hidden middle is passed over
      {grid[2][2], NAV_NEXT_B, 0},
      {grid[1][2], NAV_PREV_B, grid[1][0]},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Node_NextItemInDirection(&store_, c.from, c.direction, 0, 0, &all, &visible, &rect), c.expected)
        << c.from << " " << c.direction;
  }
  // Without a from item the search rectangle picks the start; one meeting no stop gives 0.
  Rect lowerRight{150, 150, 150, 150};  // touches the middle row and column without meeting them
  EXPECT_EQ(Node_NextItemInDirection(&store_, 0, NAV_NEXT_B, 0, 0, &lowerRight, &visible, &rect), grid[2][2]);
  // Runs from 55 to 95 in both directions, wholly inside the gap between the first cells and the
  // next ones.
  Rect gap{55, 55, 40, 40};
  EXPECT_EQ(Node_NextItemInDirection(&store_, 0, NAV_NEXT_B, 0, 0, &gap, &visible, &rect), 0u);
  // Visible tells whether the result meets the view (0, 0, 100, 100).
  EXPECT_EQ(Node_NextItemInDirection(&store_, 0, NAV_NEXT_B, 0, 0, &all, &visible, &rect), grid[0][0]);
  EXPECT_EQ(visible, 1);
  // This cell begins at x = 100, where the view ends, so it is found but not visible.
  EXPECT_EQ(Node_NextItemInDirection(&store_, grid[0][0], NAV_NEXT_B, 0, 0, &all, &visible, &rect), grid[0][1]);
  EXPECT_EQ(visible, 0);
}

TEST_F(ItemStoreTest, RestoreWithFocusFollowingTheViewMovesTheFocusIntoView) {
  frame_.documentWidth = 100;
  frame_.documentHeight = 1000;
  frame_.focusFollowsView = 1;
  ArenaHandle top = AddItem(0, {0, 10, 50, 20}, "top");
  ArenaHandle low = AddItem(0, {0, 500, 50, 20}, "low");
  Refresh();
  frame_.focusedItem = top;
  // The view now covers y from 450 to 550: top, from 10 to 30, is out of it and low, from 500 to
  // 520, is in it.
  layout_.view = {0, 450, 100, 100};  // scrolled down
  Node_RestoreFocus(&store_);
  EXPECT_EQ(frame_.focusedItem, low);
  EXPECT_EQ(frame_.previousFocusedItem, top);
  // The log holds no "focus" line: the store changed the focused item itself and asked the host
  // for a later step.
  EXPECT_EQ(layout_.log, (std::vector<std::string>{"step"}));

  // A saved position is restored when nothing is focused.
  frame_.focusFollowsView = 0;
  frame_.focusedItem = 0;
  // The saved position is an index into the order of stops, and 0 stands for its first item, top.
  frame_.savedFocusPosition = 0;
  Node_RestoreFocus(&store_);
  EXPECT_EQ(frame_.focusedItem, top);
  // Restoring uses the saved position up, so a second restore would not move the focus again.
  EXPECT_EQ(frame_.savedFocusPosition, -1);
  ArenaHandle at = 0;
  EXPECT_EQ(Node_FocusedItemIndex(&store_, &at), 0);
  EXPECT_EQ(at, top);
}

// ---- Events ----

struct EventFixture : ItemStoreTest {
  ArenaHandle root = 0, outer = 0, inner = 0;
  void SetUp() override {
    ItemStoreTest::SetUp();
    root = layout_.Add(0, {0, 0, 100, 100}, "root");
    outer = layout_.Add(root, {0, 0, 50, 50}, "outer");
    inner = layout_.Add(outer, {0, 0, 20, 20}, "inner");
  }
  // Calling this again returns the same item, so several handlers can be put on one box.
  ArenaHandle ItemOf(ArenaHandle box) {
    if (layout_.Box(box)->item == 0) layout_.Box(box)->item = Node_NewItem(&store_, box, 1, 0);
    return layout_.Box(box)->item;
  }
  // Appends a script handler for the kind to the box's item. With BEHAVIOUR_CAPTURE it runs on the
  // way down; without, at the target and on the way up.
  void Handler(ArenaHandle box, int32_t kind, uint16_t flags = 0) {
    ArenaHandle item = ItemOf(box);
    ArenaHandle record = Node_NewHandlerRecord(&store_, kind, nullptr, 0, 1, flags);
    ASSERT_NE(record, 0u);
    Node_AppendItem(&store_, item, record);
  }
};

TEST_F(EventFixture, CaptureTargetAndBubbleVisitTheBoxesInOrder) {
  Handler(root, DOM_EVENT_CLICK, BEHAVIOUR_CAPTURE);
  Handler(outer, DOM_EVENT_CLICK, BEHAVIOUR_CAPTURE);
  Handler(outer, DOM_EVENT_CLICK);
  Handler(inner, DOM_EVENT_CLICK);
  Handler(root, DOM_EVENT_CLICK);
  ItemEvent click = Event(DOM_EVENT_CLICK, inner);
  // Nothing else is queued, so the event runs within this call and the log is complete when it
  // returns.
  ASSERT_EQ(Node_QueueEvent(&store_, &click, 0), 1);
  // The 3 is the event's kind. The capture walk goes from the root down to outer, then comes the
  // target, then the way back up. Outer holds a capture and a normal handler, and each runs in its
  // own phase.
  EXPECT_EQ(layout_.log, (std::vector<std::string>{"script 3 capture root (capture)", "script 3 capture outer (capture)",
                                                   "script 3 target inner", "script 3 bubble outer",
                                                   "script 3 bubble root"}));
  EXPECT_EQ(Node_FirstQueuedEvent(&store_), 0u);

  // A record that stops propagation ends the walk after its box; an event that does not bubble
  // stays at its target.
  layout_.log.clear();
  // The handler is the last record on inner's item; the flag is added to it directly.
  Node_Behaviour(&store_, Tree_LastChild(&store_.tree, ItemOf(inner)))->flags |= BEHAVIOUR_STOPS_PROPAGATION;
  ASSERT_EQ(Node_QueueEvent(&store_, &click, 0), 1);
  EXPECT_EQ(layout_.log.back(), "script 3 target inner");
  // Two capture lines and the target line; the handlers of outer and root on the way up stay
  // silent.
  EXPECT_EQ(layout_.log.size(), 3u);
}

TEST_F(EventFixture, MouseMovesMergeUntilAButtonEvent) {
  // A running event at the head holds the queue (its handler has not finished).
  static int32_t pending;
  pending = 1;
  ArenaHandle record = Node_NewCallbackRecord(
      &store_, DOM_EVENT_KEYDOWN, 0,
      [](ItemStore* s, ArenaHandle r, ItemBehaviour*, ItemEvent*) -> int32_t {
        // The flag tells the store that the handler wants another run, which keeps the event at
        // the head and the ones behind it waiting.
        if (pending) Node_Behaviour(s, r)->flags |= BEHAVIOUR_RUN_AGAIN;
        return 0;
      },
      nullptr, 0);
  Node_AppendItem(&store_, ItemOf(inner), record);
  ItemEvent key = Event(DOM_EVENT_KEYDOWN, inner);
  // Returns 1 although the event has not finished: it was accepted, and it is still in the queue
  // afterwards.
  ASSERT_EQ(Node_QueueEvent(&store_, &key, 0), 1);
  ASSERT_NE(Node_FirstQueuedEvent(&store_), 0u);

  auto queue = [&](int32_t kind) {
    ItemInputRecord input{};
    input.kind = kind;
    ItemEvent event = Event(kind, inner);
    return Node_QueueInputEvent(&store_, &input, &event);
  };
  // Lists the kinds in queue order. The held key event, kind 27, is therefore the first number of
  // each expected list.
  auto kinds = [&]() {
    std::vector<int32_t> out;
    for (ArenaHandle at = Node_FirstQueuedEvent(&store_); at != 0; at = Tree_GetNode(&store_.tree, at)->nextSibling) {
      out.push_back(Node_QueuedEvent(&store_, at)->event.kind);
    }
    return out;
  };
  // Kind 8 is the mouse move. Moves in a row leave one entry, but a 5 or a 6 between them is a
  // barrier: 8, 5, 8 keeps both moves, so the place of the button event between them is not lost.
  struct Case {
    std::vector<int32_t> queued;
    std::vector<int32_t> expected;
  } cases[] = {
      {{8, 8}, {27, 8}},
      {{8, 8, 8}, {27, 8}},
      {{8, 5, 8}, {27, 8, 5, 8}},
      {{8, 6, 8, 8}, {27, 8, 6, 8}},
  };
  for (const Case& c : cases) {
    // Drops the events from the end until just the held one is left, so each case starts from the
    // same queue.
    while (Tree_GetNode(&store_.tree, Node_FirstQueuedEvent(&store_))->nextSibling != 0) {
      Node_DiscardEvent(&store_, Tree_LastChild(&store_.tree, store_.events));
    }
    for (int32_t kind : c.queued) ASSERT_EQ(queue(kind), 1);
    EXPECT_EQ(kinds(), c.expected);
  }
  store_.host.flags |= NAV_HOST_NO_MOVE_MERGE;
  queue(8);
  // The last case left four events. With merging switched off the new move is added as a fifth,
  // although a move stands at the end already.
  EXPECT_EQ(kinds().size(), 5u);

  // The held event resumes and then the rest run.
  pending = 0;
  int32_t delay = 0;
  // Returns 1 once the queue has run empty.
  EXPECT_EQ(Node_ProcessQueue(&store_, &delay), 1);
  EXPECT_EQ(Node_FirstQueuedEvent(&store_), 0u);
}

TEST_F(EventFixture, ANestedLinkNavigatesOnceAndIsmapAddsThePoint) {
  Atom outerAddress = Atom_InternCStr("outer.html");
  Atom innerAddress = Atom_InternCStr("map.cgi");
  ASSERT_EQ(Node_SetLink(&store_, ItemOf(outer), outerAddress, nullptr), 1);
  ASSERT_EQ(Node_SetLink(&store_, ItemOf(inner), innerAddress, nullptr), 1);
  Atom_Release(outerAddress);
  Atom_Release(innerAddress);
  // The loop body runs at most once, since its step sets the record to 0. The record's type is set
  // by hand so that the activation event reaches the link.
  for (ArenaHandle record = Node_FindChildByTag(&store_, ItemOf(outer), 0, BEHAVIOUR_LINK); record != 0; record = 0) {
    Node_Behaviour(&store_, record)->type = DOM_EVENT_DOMACTIVATE;
  }
  Node_Behaviour(&store_, Node_FindChildByTag(&store_, ItemOf(inner), 0, BEHAVIOUR_LINK))->type = DOM_EVENT_DOMACTIVATE;
  ItemEvent activate = Event(DOM_EVENT_DOMACTIVATE, inner);
  ASSERT_EQ(Node_QueueEvent(&store_, &activate, 0), 1);
  // The event also bubbles through outer, which has a link of its own, but the first link that
  // navigates ends the matter.
  EXPECT_EQ(layout_.log, (std::vector<std::string>{"navigate map.cgi"}));

  // The server-side map: the image is shown at half its natural size, then zoomed to 200%.
  ArenaHandle item = ItemOf(inner);
  // An ismap address is built just for an item with a link flag, which Node_SetLink alone is not
  // relied on for here.
  Item(item)->flags |= ITEM_LINK_UNVISITED;
  FakeBox* box = layout_.Box(inner);
  box->image = 1;
  // A natural size of 40 shown at 20 doubles each coordinate of the point.
  box->naturalWidth = box->naturalHeight = 40;
  box->displayedWidth = box->displayedHeight = 20;
  ArenaHandle ismap = Node_NewIsmapRecord(&store_, Node_FindChildByTag(&store_, item, 0, BEHAVIOUR_LINK));
  Node_AppendItem(&store_, item, ismap);
  // Zoom 256 is 100%. The point (10, 25) times 2 gives 20,50; at 512 it is first halved by the
  // zoom, which gives 10,25.
  struct Case {
    int32_t zoom;
    int32_t x, y;
    const char* expected;
  } cases[] = {{256, 10, 25, "map.cgi?20,50"}, {512, 10, 25, "map.cgi?10,25"}, {256, 0, 0, "map.cgi?0,0"}};
  for (const Case& c : cases) {
    frame_.zoom = c.zoom;
    MemHandle address = nullptr;
    ASSERT_EQ(Node_BuildIsmapAddress(&store_, ismap, c.x, c.y, &address), 1);
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(Str_HandleEqualsCStr(address, c.expected)) << c.expected;
    // The built address belongs to the caller.
    Mem_FreeHandle(address);
  }
  // An image inside the link holds the record over the link's record: its own item need not be
  // a link, the link's must.
  ArenaHandle image = ItemOf(outer);
  ArenaHandle held = Node_NewIsmapRecord(&store_, Node_FindChildByTag(&store_, item, 0, BEHAVIOUR_LINK));
  Node_AppendItem(&store_, image, held);
  Item(image)->flags &= ~ITEM_LINK_MASK;
  MemHandle viaLink = nullptr;
  ASSERT_EQ(Node_BuildIsmapAddress(&store_, held, 3, 4, &viaLink), 1);
  ASSERT_NE(viaLink, nullptr);
  // The coordinates come out unscaled: the record now hangs on outer, whose box is not an image,
  // and the zoom was last set to 256.
  EXPECT_TRUE(Str_HandleEqualsCStr(viaLink, "map.cgi?3,4"));
  Mem_FreeHandle(viaLink);
  // Not a link: no address.
  Item(item)->flags &= ~ITEM_LINK_MASK;
  MemHandle none = nullptr;
  // Having no address is not an error: the call returns 1 and leaves the handle null.
  EXPECT_EQ(Node_BuildIsmapAddress(&store_, ismap, 1, 1, &none), 1);
  EXPECT_EQ(none, nullptr);
}

TEST_F(EventFixture, StateEventsChangeFlagsRestyleAndRepaintOnlyWithARectangle) {
  ArenaHandle item = ItemOf(inner);
  Item(item)->flags |= ITEM_LINK_UNVISITED | ITEM_REACHABLE;
  ASSERT_EQ(Node_SetStateRecord(&store_, item, STATE_MASK_ALL, 1), 1);
  // The rectangle is emptied so that the focus event has nothing to repaint.
  layout_.Box(inner)->rect = {0, 0, 0, 0};
  Refresh();
  // Flags 0 give an event that does not bubble, so it concerns its target alone.
  ItemEvent focus = Event(DOM_EVENT_FOCUS, inner, 0);
  ASSERT_EQ(Node_QueueEvent(&store_, &focus, 0), 1);
  EXPECT_NE(Item(item)->flags & ITEM_FOCUSED, 0u);
  // The code is a sum: 32 for the focus and 2 for an unvisited link. The 1 before it is the
  // element that ItemOf gives to each item.
  EXPECT_EQ(layout_.log, (std::vector<std::string>{"restyle 1 34"}));
  EXPECT_EQ(layout_.Box(inner)->state, BOX_STATE_FOCUS);

  layout_.log.clear();
  layout_.Box(inner)->rect = {5, 5, 10, 10};
  // The item keeps its own copy of the rectangle, so the change on the box has to be refreshed
  // before a repaint can follow.
  Refresh();
  ItemEvent blur = Event(DOM_EVENT_BLUR, inner, 0);
  ASSERT_EQ(Node_QueueEvent(&store_, &blur, 0), 1);
  // Without the focus the 2 of the unvisited link is left, and the repaint covers the item's new
  // rectangle.
  EXPECT_EQ(layout_.log, (std::vector<std::string>{"restyle 1 2", "repaint 5,5 10x10"}));
  EXPECT_EQ(Node_StateCode(ITEM_FOCUSED | ITEM_HOVER | ITEM_LINK_VISITED), 32 + 8 + 4);

  // With the host's link-content setting a link's content is restyled after it; an item that is no
  // link restyles only itself.
  store_.host.flags |= NAV_HOST_RESTYLE_LINK_CONTENT;
  layout_.log.clear();
  ASSERT_EQ(Node_QueueEvent(&store_, &focus, 0), 1);
  EXPECT_EQ(layout_.log, (std::vector<std::string>{"restyle 1 34", "restyle content 1 34", "repaint 5,5 10x10"}));
  // The item is still focused when its link flags go, so the blur below leaves code 0 and no
  // content line.
  Item(item)->flags &= ~ITEM_LINK_MASK;
  layout_.log.clear();
  ASSERT_EQ(Node_QueueEvent(&store_, &blur, 0), 1);
  EXPECT_EQ(layout_.log, (std::vector<std::string>{"restyle 1 0", "repaint 5,5 10x10"}));
}

TEST_F(EventFixture, TheLoadEventFiresOnceAfterEverythingHasLoaded) {
  layout_.resourcesDone = 0;
  // The load event needs two things, a complete document and all resources done. They are supplied
  // one after the other, so each refusal has a single cause.
  EXPECT_EQ(Node_FireDocumentLoad(&store_), 0) << "not complete";
  store_.flags |= ITEM_STORE_DOC_COMPLETE;
  EXPECT_EQ(Node_FireDocumentLoad(&store_), 0) << "a resource is loading";
  layout_.resourcesDone = 1;
  EXPECT_EQ(Node_FireDocumentLoad(&store_), 1);
  // The second call is refused although both conditions still hold, so the store remembers that
  // the event was sent.
  EXPECT_EQ(Node_FireDocumentLoad(&store_), 0);
  EXPECT_EQ(layout_.log, (std::vector<std::string>{"send 12 root"}));
}

TEST_F(EventFixture, QueueingRefusedOrOutOfMemoryDropsTheEventAndItsName) {
  // A head event whose handler has not finished holds the queue, so queued events stay.
  static int32_t hold;
  hold = 1;
  ArenaHandle holder = Node_NewCallbackRecord(
      &store_, DOM_EVENT_KEYDOWN, 0,
      [](ItemStore* s, ArenaHandle r, ItemBehaviour*, ItemEvent*) -> int32_t {
        if (hold) Node_Behaviour(s, r)->flags |= BEHAVIOUR_RUN_AGAIN;
        return 0;
      },
      nullptr, 0);
  Node_AppendItem(&store_, ItemOf(inner), holder);
  ItemEvent key = Event(DOM_EVENT_KEYDOWN, inner);
  ASSERT_EQ(Node_QueueEvent(&store_, &key, 0), 1);

  Atom name = Atom_InternCStr("custom");
  ItemEvent user = Event(DOM_EVENT_USER, inner);
  // The event just borrows the name here; the test keeps its own reference until the end.
  user.name = name;
  // Every allocation from now fails: events are queued while the store's page has room, then the
  // first that needs memory is refused and leaves no reference to its name.
  Mem_SetDebugFailAt(1, 1);
  int32_t accepted = 0;
  while (accepted < 10000 && Node_QueueEvent(&store_, &user, 0) == 1) ++accepted;
  // The loop ended at a plain refusal, which gives no reason. The same event is queued once more
  // with a result to see that the cause is memory, status -6.
  EventResult result{};
  Node_QueueEventWithResult(&store_, &user, &result);
  Mem_SetDebugFailAt(0, 0);
  EXPECT_LT(accepted, 10000);
  EXPECT_EQ(result.status, -6);
  // One reference is the test's own and each accepted event holds one, so a refused event must
  // have given its reference back.
  EXPECT_EQ(Atom_Header(name)->references, 1 + accepted);

  store_.flags &= ~ITEM_STORE_ACCEPTS_EVENTS;
  EXPECT_EQ(Node_QueueEvent(&store_, &user, 0), 0);
  Node_QueueEventWithResult(&store_, &user, &result);
  // A store that does not accept events reports -1, which sets this refusal apart from the memory
  // failure.
  EXPECT_EQ(result.status, -1);
  store_.flags |= ITEM_STORE_ACCEPTS_EVENTS;
  Node_DiscardAllEvents(&store_);
  // Discarding also removes the held event at the head and returns the name's references, leaving
  // the one owned by the test.
  EXPECT_EQ(Atom_Header(name)->references, 1);

  // Queued with a result: pending until processed, then done with its cancel state.
  hold = 0;
  user.flags = ITEM_EVENT_CANCELABLE;
  // Registered for kind 33 with the name "custom", the same name the event carries. The flag makes
  // it cancel the default action, which counts because the event is marked cancelable.
  ArenaHandle handler = Node_NewHandlerRecord(&store_, 33, "custom", 6, 1, BEHAVIOUR_PREVENTS_DEFAULT);
  Node_AppendItem(&store_, ItemOf(inner), handler);
  Node_QueueEventWithResult(&store_, &user, &result);
  // Status -3 means still waiting. The store writes to the result later, so the object has to live
  // until the queue has been processed.
  EXPECT_EQ(result.status, -3);
  int32_t delay = 0;
  EXPECT_EQ(Node_ProcessQueue(&store_, &delay), 1);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.notCancelled, 0);
  // One line in all: the discarded events left no trace, so their handlers did not run.
  EXPECT_EQ(layout_.log, (std::vector<std::string>{"script 33 target inner"}));
  Atom_Release(name);
}

// Script work queued as an event: a "script_scheme" event runs its entries in order through the
// script queue's calls, stops at an entry that has not finished or is held by its owner and
// resumes on the next call; an event's own entry runs before its behaviours; discarding releases
// entries unrun; a failed allocation queues nothing and leaves the entries to the caller.
struct FakeScript {
  const char* name;
  int32_t runs;  // runs still needed before it finishes
  int32_t held;
};
// The run and release hooks get no test context, so the log is a global that a test has to clear
// before use.
std::vector<std::string> g_scriptLog;
// Supplies the script queue's calls that these tests need. The entries are FakeScript objects
// behind a cast pointer, which the event queue just hands back to the hooks.
const DocScriptHooks* FakeScriptHooks() {
  static const DocScriptHooks hooks = {
      .addDocScriptList = nullptr,
      .checkDocScriptAllowed = nullptr,
      .checkScriptRun = nullptr,
      .getScriptEntryInfo = nullptr,
      .compileScriptText = nullptr,
      .isEntryDone = nullptr,
      .queueScriptCall = nullptr,
      .releaseEntry = [](DocScriptList*, DocScriptEntry* entry) {
        g_scriptLog.push_back(std::string("release ") + reinterpret_cast<FakeScript*>(entry)->name);
      },
      .runScriptEntry = [](DocScriptEntry* entry, int32_t* delay) -> int32_t {
        FakeScript* script = reinterpret_cast<FakeScript*>(entry);
        g_scriptLog.push_back(std::string("run ") + script->name);
        *delay = --script->runs > 0 ? 5 : JS_NO_WAKE_TIME;
        // Returns 1 while runs are left and 0 once finished. An entry with runs = 2 is therefore
        // run twice, and the delay is 5 after the first run and JS_NO_WAKE_TIME after the second.
        return script->runs > 0 ? 1 : 0;
      },
      .runWriteLevel = nullptr,
      .setScriptEntryMode = nullptr,
      .setScriptEntryLine = nullptr,
      .markScriptEntryDeferred = nullptr,
      .frameScriptStore = nullptr,
      .frameScriptHost = nullptr,
      .mayFreeNode = nullptr,
      .isEntryHeld = [](DocScriptEntry* entry) -> int32_t { return reinterpret_cast<FakeScript*>(entry)->held; },
      .releaseElementScript = nullptr,
      .runDeferredUrl = nullptr,
      .dropDeferredUrl = nullptr,
  };
  return &hooks;
}

TEST_F(EventFixture, ScriptEntriesQueuedAsEventsRunInOrder) {
  g_scriptLog.clear();
  // The hooks are global, so they are taken out again at the end of the test.
  Doc_SetScriptHooks(FakeScriptHooks());
  // Serves as a list pointer that is not null; the hooks shown above ignore it, so any address
  // will do.
  DocScriptList* list = reinterpret_cast<DocScriptList*>(&layout_);
  const auto entry = [](FakeScript& s) { return reinterpret_cast<DocScriptEntry*>(&s); };
  // Script a finishes at once, b needs a second run, and c could finish at once but is held by its
  // owner.
  FakeScript a{"a", 1, 0}, b{"b", 2, 0}, c{"c", 1, 1};
  DocScriptEntry* first[] = {entry(a), entry(b)};
  ASSERT_EQ(Node_QueueScriptEntries(&store_, list, first, 2), 1);
  // Queueing runs the entries right away until one does not finish: a runs and is released, b runs
  // once and stays at the head.
  EXPECT_EQ(g_scriptLog, (std::vector<std::string>{"run a", "release a", "run b"}));
  // Events behind it wait; a held entry holds the queue until its owner lets it go.
  DocScriptEntry* second[] = {entry(c)};
  ASSERT_EQ(Node_QueueScriptEntries(&store_, list, second, 1), 1);
  Handler(inner, DOM_EVENT_CLICK);
  ItemEvent click = Event(DOM_EVENT_CLICK, inner);
  ASSERT_EQ(Node_QueueEvent(&store_, &click, 0), 1);
  FakeScript d{"d", 1, 0};
  // The click was queued last, so it is the last child of the event list.
  ArenaHandle clickNode = Tree_LastChild(&store_.tree, store_.events);
  ASSERT_EQ(Node_AddEventScript(&store_, clickNode, list, entry(d)), 1);
  int32_t delay = 0;
  // This call finishes b and then meets the held c, so it returns 0 for a queue that is not empty.
  // The click behind c has not run yet, which the empty layout log confirms.
  EXPECT_EQ(Node_ProcessQueue(&store_, &delay), 0);
  EXPECT_EQ(g_scriptLog, (std::vector<std::string>{"run a", "release a", "run b", "run b", "release b"}));
  EXPECT_TRUE(layout_.log.empty());
  // The owner lets go. The next call runs c, then the click's own entry d, and then the click
  // handler.
  c.held = 0;
  EXPECT_EQ(Node_ProcessQueue(&store_, &delay), 1);
  EXPECT_EQ(g_scriptLog, (std::vector<std::string>{"run a", "release a", "run b", "run b", "release b", "run c",
                                                   "release c", "run d", "release d"}));
  EXPECT_EQ(layout_.log, (std::vector<std::string>{"script 3 target inner"}));
  EXPECT_EQ(Node_FirstQueuedEvent(&store_), 0u);

  // Discarded unrun: released, never run.
  g_scriptLog.clear();
  // Held from the start, so that queueing does not run it and the discard finds it unrun.
  FakeScript e{"e", 1, 1};
  DocScriptEntry* third[] = {entry(e)};
  ASSERT_EQ(Node_QueueScriptEntries(&store_, list, third, 1), 1);
  Node_DiscardAllEvents(&store_);
  EXPECT_EQ(g_scriptLog, (std::vector<std::string>{"release e"}));

  // Out of memory: script events are queued while the store's page has room; the first that needs
  // memory (for the event or for one of its entries) queues nothing and releases nothing.
  g_scriptLog.clear();
  FakeScript f{"f", 1, 1};
  // The same entry stands twice in each event, so each accepted event must later give two release
  // lines. Being held, it keeps the queue from running.
  DocScriptEntry* fourth[] = {entry(f), entry(f)};
  Mem_SetDebugFailAt(1, 1);
  int32_t accepted = 0;
  while (accepted < 10000 && Node_QueueScriptEntries(&store_, list, fourth, 2) == 1) ++accepted;
  Mem_SetDebugFailAt(0, 0);
  EXPECT_LT(accepted, 10000);
  // The refused call must not release its entries: they stay with the caller, who would otherwise
  // lose them without being told.
  EXPECT_TRUE(g_scriptLog.empty());
  int32_t queued = 0;
  // Counts the events by hand to show that the refused call left no partly filled event behind.
  for (ArenaHandle at = Node_FirstQueuedEvent(&store_); at != 0; at = Tree_GetNode(&store_.tree, at)->nextSibling)
    ++queued;
  EXPECT_EQ(queued, accepted);
  Node_DiscardAllEvents(&store_);
  EXPECT_EQ(g_scriptLog.size(), static_cast<size_t>(2 * accepted));
  for (const std::string& line : g_scriptLog) EXPECT_EQ(line, "release f");
  store_.flags &= ~ITEM_STORE_ACCEPTS_EVENTS;
  // A store that accepts no events refuses script entries as well, and the entries remain the
  // caller's.
  EXPECT_EQ(Node_QueueScriptEntries(&store_, list, first, 2), 0);
  Doc_SetScriptHooks(nullptr);
}

}  // namespace
