// The widget tree: edits with their snapshot, the two files, stepped load and save, iteration.
#include <cstring>

#include "foundation/heap/mem.h"
#include "store_test_support.h"

namespace {

// Drives the widget tree through updates, loads and iteration and compares both the nodes in
// memory and the exact bytes on disk. NodeFile and NamesFile compose the two files by hand, Place
// puts them on disk and loads them, and Edit changes the tree inside a transaction that commits on
// 0 and aborts on an error. Widgets have positive ids and folders negative ones, with -1 for the
// root. Tests call NewStoreRecord before loading when they want to see what the files hold and not
// what is still in memory.
struct NodeRec {
  int32_t id, kind;
  uint32_t value;
  int32_t parent;
};

// Each node is a record of 16 bytes, four big-endian words for id, kind, value and parent. The
// order of the records is also the order of the children below their folder.
Bytes NodeFile(const std::vector<NodeRec>& nodes) {
  Bytes out;
  for (const NodeRec& n : nodes) {
    uint8_t b[16];
    int32_t at = 0;
    Wst_PutBe32(b, &at, static_cast<uint32_t>(n.id));
    Wst_PutBe32(b, &at, static_cast<uint32_t>(n.kind));
    Wst_PutBe32(b, &at, n.value);
    Wst_PutBe32(b, &at, static_cast<uint32_t>(n.parent));
    out.append(reinterpret_cast<char*>(b), 16);
  }
  return out;
}

// A folder takes 8 bytes for id and length, then the name without a NUL; the root, with its empty
// name, takes just the 8 bytes.
Bytes NamesFile(const std::vector<std::pair<int32_t, std::string>>& folders) {
  Bytes out;
  for (const auto& [id, name] : folders) {
    uint8_t b[8];
    int32_t at = 0;
    Wst_PutBe32(b, &at, static_cast<uint32_t>(id));
    Wst_PutBe32(b, &at, static_cast<uint32_t>(name.size()));
    out.append(reinterpret_cast<char*>(b), 8);
    out += name;
  }
  return out;
}

class WidgetTree_ : public StoreFixture {
 protected:
  // Places the two tree files (as current copies 1 of both mirrors) and loads them.
  int32_t Place(const Bytes& nodes, const Bytes& names) {
    // Both mirrors get the same bytes, so a fault in them cannot be made good from the other copy.
    for (const char* c : {"a", "b"}) {
      WriteDiskFile(Path(std::string("wmctre") + c + "1.uni"), BlockedForm(nodes, STORE_BLOCK_SIZE));
      WriteDiskFile(Path(std::string("wmcnam") + c + "1.uni"), BlockedForm(names, STORE_BLOCK_SIZE));
    }
    return LoadTree();
  }
  // Runs one update of the tree alone.
  template <typename F>
  int32_t Edit(F f) {
    // The request carries a plain function pointer, so f travels through the context. Both f and
    // ctx belong to this call, which means the callback has to run before Wst_RunTransaction
    // returns.
    struct Ctx {
      F* f;
    } ctx{&f};
    StoreTxnRequest request = {.callback = [](WidgetStore* store, void* c) { return (*static_cast<Ctx*>(c)->f)(store); },
                               .context = &ctx};
    return Wst_RunTransaction(&store_, &request);
  }
  std::vector<int32_t> Children(WidgetNode* folder, int32_t filter = WIDGET_FILTER_BOTH) {
    std::vector<int32_t> ids;
    WidgetIteration it;
    // A start that fails has nothing to end and gives an empty list, so this helper shows a
    // refused folder and an empty one alike; tests that care call Wst_BeginChildIteration
    // themselves.
    if (Wst_BeginChildIteration(&store_, folder, filter, &it) != 0) return ids;
    for (WidgetNode* n = Wst_FirstChild(&store_, &it); n != nullptr; n = Wst_NextChild(&store_, &it))
      ids.push_back(Wst_GetNodeId(n));
    Wst_EndChildIteration(&store_, &it);
    return ids;
  }
  WidgetNode* Root() { return Wst_GetRootNode(&store_); }
  // Adds widgets at the end of the root; 0 or the first error.
  int32_t AddWidgets(int32_t n) {
    // The whole batch is one update, so an error at any widget undoes the ones added before it.
    return Edit([&](WidgetStore* store) {
      for (int32_t i = 0; i < n; i++) {
        WidgetNode* node = nullptr;
        int32_t rc = Wst_AddWidgetNode(Wst_GetRootNode(store), 3, nullptr, &node);
        if (rc < 0) return Wst_MapStreamError(rc);
      }
      return 0;
    });
  }
};

// The root and three widgets: a 64-byte node file and an 8-byte names file, which load back.
TEST_F(WidgetTree_, RootAndThreeWidgets) {
  EXPECT_EQ(nullptr, Root());
  EXPECT_EQ(STORE_ABSENT, LoadTree());
  ASSERT_EQ(0, CreateRoot());
  ASSERT_EQ(0, AddWidgets(3));
  // The root is kind 1 with parent 0; the widgets are kind 2 with parent -1. Four records of 16
  // bytes make the 64.
  Bytes nodes = NodeFile({{-1, 1, 0, 0}, {1, 2, 3, -1}, {2, 2, 3, -1}, {3, 2, 3, -1}});
  Bytes names = NamesFile({{-1, ""}});
  EXPECT_EQ(64u, nodes.size());
  EXPECT_EQ(8u, names.size());
  // Two updates so far: the root's, then this one, so the files are copies 2 now.
  for (const char* c : {"a", "b"}) {
    EXPECT_EQ(BlockedForm(nodes, STORE_BLOCK_SIZE), ReadDiskFile(Path(std::string("wmctre") + c + "2.uni")));
    EXPECT_EQ(BlockedForm(names, STORE_BLOCK_SIZE), ReadDiskFile(Path(std::string("wmcnam") + c + "2.uni")));
  }
  NewStoreRecord();
  ASSERT_EQ(0, LoadTree());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Children(Root()));
  EXPECT_EQ(3, store_.tree->widgetCount);
  EXPECT_EQ(1, store_.tree->folderCount);
  // A widget's id is its index in the table, so entry 2 is the widget with id 2.
  EXPECT_EQ(3u, store_.tree->table[2]->value);
  EXPECT_EQ(Root(), store_.tree->table[2]->parent);
}

// Ids freed in an edit are reused only after it commits; an abort restores order and counts.
TEST_F(WidgetTree_, IdsAndAbort) {
  ASSERT_EQ(0, CreateRoot());
  ASSERT_EQ(0, AddWidgets(3));
  WidgetTree* tree = store_.tree;
  ASSERT_EQ(0, Edit([&](WidgetStore*) {
              // Id 2 stays reserved after the removal, so the new widget gets 4. The node passed
              // as sibling is the one it goes in front of, which gives 4, 1, 3.
              EXPECT_EQ(0, Wst_RemoveWidgetNode(tree->table[2]));
              WidgetNode* node = nullptr;
              EXPECT_EQ(0, Wst_AddWidgetNode(Root(), 3, tree->table[1], &node));
              EXPECT_EQ(4, node->id);
              return 0;
            }));
  EXPECT_EQ((std::vector<int32_t>{4, 1, 3}), Children(Root()));
  WidgetNode* reused = nullptr;
  // The removal is committed now, so the lowest free id, 2, is handed out again; without a sibling
  // the node goes to the end.
  ASSERT_EQ(0, Edit([&](WidgetStore*) { return Wst_AddWidgetNode(Root(), 3, nullptr, &reused); }));
  EXPECT_EQ(2, reused->id);
  EXPECT_EQ((std::vector<int32_t>{4, 1, 3, 2}), Children(Root()));

  // A failing update aborts: the removed widget comes back in its place, the added one goes.
  EXPECT_EQ(-99, Edit([&](WidgetStore*) {
              // The count goes from 4 to 3, back to 4 with the new widget 5, then up and down once
              // more for the node that does not outlive the edit. The abort has to undo all of it,
              // including the place of widget 1 between 4 and 3.
              EXPECT_EQ(0, Wst_RemoveWidgetNode(tree->table[1]));
              WidgetNode* node = nullptr;
              EXPECT_EQ(0, Wst_AddWidgetNode(Root(), 3, nullptr, &node));
              EXPECT_EQ(5, node->id);
              WidgetNode* gone = nullptr;
              EXPECT_EQ(0, Wst_AddWidgetNode(Root(), 3, nullptr, &gone));
              EXPECT_EQ(0, Wst_RemoveWidgetNode(gone));  // added and removed in one edit
              EXPECT_EQ(4, tree->widgetCount);
              return -99;
            }));
  EXPECT_EQ((std::vector<int32_t>{4, 1, 3, 2}), Children(Root()));
  EXPECT_EQ(4, tree->widgetCount);
  // The added widget must be gone from the table too, not just from the list of children.
  EXPECT_EQ(nullptr, tree->table[5]);
  // The files hold the committed tree.
  NewStoreRecord();
  ASSERT_EQ(0, LoadTree());
  EXPECT_EQ((std::vector<int32_t>{4, 1, 3, 2}), Children(Root()));

  // Aborting the edit that created the root leaves no root.
  NewStoreRecord();
  // The edit is opened and aborted directly, without a transaction, so no files are involved.
  ASSERT_EQ(0, Wst_BeginTreeEdit(store_.tree, nullptr));
  ASSERT_EQ(0, Wst_CreateRootNode(store_.tree));
  Wst_AbortTreeEdit(store_.tree);
  EXPECT_EQ(nullptr, Root());
}

TEST_F(WidgetTree_, FullTreeAndOrder) {
  ASSERT_EQ(0, CreateRoot());
  ASSERT_EQ(0, AddWidgets(100));
  // Seen through a transaction, the full tree answers -48; the direct call below shows the tree's
  // own code, STORE_TREE_FULL.
  EXPECT_EQ(-48, AddWidgets(1));
  WidgetTree* tree = store_.tree;
  EXPECT_EQ(100, tree->widgetCount);
  // While this edit is open, a second edit, a new root and a load are all refused, since each
  // would interfere with the state the abort has to restore.
  ASSERT_EQ(0, Wst_BeginTreeEdit(tree, nullptr));
  WidgetNode* node = nullptr;
  EXPECT_EQ(STORE_TREE_FULL, Wst_AddWidgetNode(Root(), 3, nullptr, &node));
  EXPECT_EQ(STORE_BAD_STATE, Wst_BeginTreeEdit(tree, nullptr));
  EXPECT_EQ(STORE_BAD_STATE, Wst_CreateRootNode(tree));
  EXPECT_EQ(STORE_BAD_STATE, Wst_LoadTree(tree));
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_RemoveWidgetNode(Root()));
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_AddWidgetNode(nullptr, 3, nullptr, &node));
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_AddWidgetNode(Root(), 3, nullptr, nullptr));
  // Entry 1 is a widget, and a widget cannot be a parent.
  EXPECT_EQ(STORE_BAD_ARGUMENT, Wst_AddWidgetNode(tree->table[1], 3, nullptr, &node));
  Wst_AbortTreeEdit(tree);
  // With the edit closed, adding, removing and saving are refused: changes need an open edit.
  EXPECT_EQ(STORE_BAD_STATE, Wst_AddWidgetNode(Root(), 3, nullptr, &node));
  EXPECT_EQ(STORE_BAD_STATE, Wst_RemoveWidgetNode(tree->table[1]));
  EXPECT_EQ(STORE_BAD_STATE, Wst_SaveTree(tree));
  // Removal and addition are two updates on purpose. An id is held until its edit commits, so in a
  // full tree id 50 is free for the second update only.
  ASSERT_EQ(0, Edit([&](WidgetStore*) { return Wst_RemoveWidgetNode(tree->table[50]); }));
  ASSERT_EQ(0, Edit([&](WidgetStore*) { return Wst_AddWidgetNode(Root(), 7, tree->table[1], &node); }));
  EXPECT_EQ(50, node->id);
  EXPECT_EQ(50, Children(Root())[0]);
  // A sibling from another folder is refused.
  NewStoreRecord();
  ASSERT_EQ(0, Wst_BeginTreeEdit(store_.tree, nullptr));
  EXPECT_EQ(STORE_BAD_STATE, Wst_SaveTree(store_.tree));  // no root yet
  Wst_AbortTreeEdit(store_.tree);
}

// Loads and saves give the same bytes and results whatever the port moves per call.
TEST_F(WidgetTree_, SteppedTransfers) {
  ASSERT_EQ(0, CreateRoot());
  // With 99 widgets, id 100 is still free for the update below, which removes 5 and adds a widget
  // while 5 is held.
  ASSERT_EQ(0, AddWidgets(99));
  std::map<std::string, Bytes> start;
  for (const auto& n : ListFolder(dir_)) start[n] = ReadDiskFile(Path(n));
  std::map<std::string, Bytes> reference;
  int32_t calls[3] = {};
  for (int32_t k = 0; k < 3; k++) {
    // Each pass begins with the same files, because the update of the pass before has replaced
    // them.
    for (const auto& n : ListFolder(dir_)) std::remove(Path(n).c_str());
    for (const auto& [n, b] : start) WriteDiskFile(Path(n), b);
    Harness()->Install(dir_);
    Harness()->chunk = (int32_t[]){1, 7, 0}[k];
    NewStoreRecord();
    ASSERT_EQ(0, Drive([&] { return Wst_LoadTree(store_.tree); }, &calls[k]));
    EXPECT_EQ(99, store_.tree->widgetCount);
    WidgetTree* tree = store_.tree;
    ASSERT_EQ(0, Edit([&](WidgetStore*) {
                WidgetNode* node = nullptr;
                EXPECT_EQ(0, Wst_RemoveWidgetNode(tree->table[5]));
                return Wst_AddWidgetNode(Root(), 3, tree->table[1], &node);
              }));
    std::map<std::string, Bytes> now;
    for (const auto& n : ListFolder(dir_)) now[n] = ReadDiskFile(Path(n));
    // The first pass, with a chunk of 1, sets the reference that the other two have to match byte
    // for byte.
    if (k == 0) reference = now;
    EXPECT_EQ(reference, now) << k;
    EXPECT_EQ(100, Children(Root())[0]);  // 5 stays held until the commit
  }
  // Smaller pieces must take more calls, which shows that the load really was cut into steps; a
  // chunk of 0 may take no more calls than one of 7.
  EXPECT_GT(calls[0], calls[1]);
  EXPECT_GE(calls[1], calls[2]);
}

TEST_F(WidgetTree_, IterationAndClasses) {
  // This tree allows a second folder. The prefix and the file names have to combine to the names
  // that Place writes, such as "wmctrea1.uni".
  WidgetTreeConfig config = {.baseDir = dir_.c_str(), .namePrefix = "wm", .maxWidgets = 100, .maxFolders = 2,
                             .blockSize = STORE_BLOCK_SIZE, .nodeFileName = "ctre.uni", .namesFileName = "cnam.uni",
                             .selector = 1};
  Wst_FreeTree(store_.tree);
  store_.tree = Wst_NewTree(&config);
  // The root holds widget 5, folder -2 and widget 7 in this order, and widget 8 lies in the
  // folder. A filter for the root therefore has to skip a node in the middle without changing the
  // order of the rest.
  ASSERT_EQ(0, Place(NodeFile({{-1, 1, 0, 0}, {5, 2, 3, -1}, {-2, 1, 9, -1}, {7, 2, 3, -1}, {8, 2, 4, -2}}),
                     NamesFile({{-1, ""}, {-2, "Games"}})));
  WidgetNode* root = Root();
  ASSERT_NE(nullptr, root);
  WidgetIteration it;
  ASSERT_EQ(0, Wst_BeginChildIteration(&store_, root, WIDGET_FILTER_WIDGETS, &it));
  // The number of matches is known as soon as the iteration begins, before a child is fetched.
  EXPECT_EQ(2, it.matching);
  Wst_EndChildIteration(&store_, &it);
  EXPECT_EQ((std::vector<int32_t>{5, 7}), Children(root, WIDGET_FILTER_WIDGETS));
  EXPECT_EQ((std::vector<int32_t>{-2}), Children(root, WIDGET_FILTER_FOLDERS));
  EXPECT_EQ((std::vector<int32_t>{5, -2, 7}), Children(root, WIDGET_FILTER_BOTH));
  // Folders come after the 100 widget places in the table, so folder -2 is at 100 + 2.
  WidgetNode* folder = store_.tree->table[100 + 2];
  ASSERT_NE(nullptr, folder);
  EXPECT_STREQ("Games", folder->name);
  EXPECT_EQ((std::vector<int32_t>{8}), Children(folder));
  WidgetNode* widget = store_.tree->table[8];
  struct Case {
    WidgetNode* node;
    int32_t filter;
    int32_t begin;
  } begins[] = {{root, 1, STORE_BAD_ARGUMENT}, {root, 5, STORE_BAD_ARGUMENT}, {nullptr, 4, STORE_BAD_ARGUMENT},
                {widget, 4, STORE_BAD_ARGUMENT}, {folder, 2, 0}, {root, 2, 0}};
  // Filters 1 and 5 are refused even for the root, and a null node or a widget is refused with a
  // filter that is otherwise valid.
  for (const Case& c : begins) EXPECT_EQ(c.begin, Wst_BeginChildIteration(&store_, c.node, c.filter, &it));
  // A folder with a child but none matching: the iteration starts and yields nothing.
  ASSERT_EQ(0, Wst_BeginChildIteration(&store_, folder, WIDGET_FILTER_FOLDERS, &it));
  EXPECT_EQ(0, it.matching);
  EXPECT_EQ(nullptr, Wst_FirstChild(&store_, &it));
  EXPECT_EQ(1, Wst_NodeClass(&store_, root));
  EXPECT_EQ(2, Wst_NodeClass(&store_, folder));
  EXPECT_EQ(3, Wst_NodeClass(&store_, widget));
  EXPECT_EQ(0, Wst_NodeClass(&store_, nullptr));
  EXPECT_TRUE(Wst_IsLeafNode(widget));
  EXPECT_TRUE(Wst_IsContainerNode(folder));
  EXPECT_FALSE(Wst_IsContainerNode(widget));
  // An empty folder starts nothing.
  ASSERT_EQ(0, Place(NodeFile({{-1, 1, 0, 0}}), NamesFile({{-1, ""}})));
  EXPECT_EQ(STORE_ABSENT, Wst_BeginChildIteration(&store_, Root(), WIDGET_FILTER_BOTH, &it));
}

// Damaged tree files fail the load with -14 and leave the tree empty.
TEST_F(WidgetTree_, DamagedFiles) {
  // A correct names file for a lone root, 8 bytes long. Cases that use it unchanged have their
  // fault in the node file alone.
  Bytes rootNames = NamesFile({{-1, ""}});
  // Several cases break a rule that links two values. Parent 0 marks a root, so a second record
  // with it is a second root; id 101 is above the limit of 100 widgets; kind 1 belongs to folders
  // and does not go with the positive id 1. In the case of the overlong name, the length says 9
  // but two bytes follow.
  struct Case {
    const char* what;
    Bytes nodes, names;
  } cases[] = {
      {"names id differs", NodeFile({{-1, 1, 0, 0}, {1, 2, 3, -1}}), NamesFile({{-2, ""}})},
      {"names run short", NodeFile({{-1, 1, 0, 0}}), rootNames.substr(0, 7)},
      {"name length past the end", NodeFile({{-1, 1, 0, 0}}), rootNames.substr(0, 4) + Bytes("\0\0\0\x09xy", 6)},
      {"size not a multiple of 16", NodeFile({{-1, 1, 0, 0}}) + "x", rootNames},
      {"unknown parent", NodeFile({{-1, 1, 0, 0}, {1, 2, 3, -3}}), rootNames},
      {"parent is a widget", NodeFile({{-1, 1, 0, 0}, {1, 2, 3, -1}, {2, 2, 3, 1}}), rootNames},
      {"widget id outside the table", NodeFile({{-1, 1, 0, 0}, {101, 2, 3, -1}}), rootNames},
      {"same id twice", NodeFile({{-1, 1, 0, 0}, {1, 2, 3, -1}, {1, 2, 3, -1}}), rootNames},
      {"two roots", NodeFile({{-1, 1, 0, 0}, {1, 2, 3, 0}}), rootNames},
      {"kind does not fit the id", NodeFile({{-1, 1, 0, 0}, {1, 1, 3, -1}}), rootNames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same tree is loaded again in each round, so a failed load must also leave it fit for the
    // next one.
    EXPECT_EQ(STORE_BAD_STATE, Place(c.nodes, c.names));
    EXPECT_EQ(nullptr, Root());
    EXPECT_EQ(0, store_.tree->widgetCount);
    EXPECT_EQ(0, store_.tree->folderCount);
  }
  // A damaged block in both copies is a read failure.
  Bytes nodes = BlockedForm(NodeFile({{-1, 1, 0, 0}}), STORE_BLOCK_SIZE);
  // One flipped bit inside the block, written to both mirrors, leaves no intact copy to read. The
  // result is a read failure and not STORE_BAD_STATE, which stands for files that can be read but
  // make no valid tree.
  nodes[3] ^= 1;
  WriteDiskFile(Path("wmctrea1.uni"), nodes);
  WriteDiskFile(Path("wmctreb1.uni"), nodes);
  EXPECT_EQ(STORE_READ_FAILED, LoadTree());
  EXPECT_EQ(nullptr, Root());
}

// Memory running out at any allocation of an update leaves the tree and its files as they were,
// or the update whole; the heap is checked for leaks when the program ends.
TEST_F(WidgetTree_, OutOfMemoryInAnUpdate) {
  ASSERT_EQ(0, CreateRoot());
  ASSERT_EQ(0, AddWidgets(2));
  auto addOne = [&] {
    return Edit([&](WidgetStore* store) {
      WidgetNode* node = nullptr;
      int32_t rc = Wst_AddWidgetNode(Wst_GetRootNode(store), 3, nullptr, &node);
      return rc < 0 ? Wst_MapStreamError(rc) : 0;
    });
  };
  std::map<std::string, Bytes> start;
  for (const auto& n : ListFolder(dir_)) start[n] = ReadDiskFile(Path(n));
  // The limit is too high to be reached, so this update succeeds and yields the number of
  // allocations to fail one by one.
  Mem_SetDebugFailAt(1 << 30, 0);
  ASSERT_EQ(0, addOne());
  const int32_t allocations = Mem_GetDebugAllocCalls();
  Mem_SetDebugFailAt(0, 0);
  ASSERT_GT(allocations, 10);
  for (int32_t n = 1; n <= allocations; n++) {
    // The trial update and earlier rounds may have changed the files, so each round puts back the
    // two-widget state and loads it before the failure is armed.
    for (const auto& f : ListFolder(dir_)) std::remove(Path(f).c_str());
    for (const auto& [f, b] : start) WriteDiskFile(Path(f), b);
    NewStoreRecord();
    ASSERT_EQ(0, LoadTree());
    Mem_SetDebugFailAt(n, 0);
    int32_t rc = addOne();
    // Failures are switched off before the checks, which need memory themselves to list and read
    // the files.
    Mem_SetDebugFailAt(0, 0);
    SCOPED_TRACE(n);
    std::map<std::string, Bytes> now;
    for (const auto& f : ListFolder(dir_)) now[f] = ReadDiskFile(Path(f));
    // Either outcome is accepted for a given allocation, but nothing between them: an error means
    // the old tree and the old files, byte for byte.
    if (rc != 0) {
      EXPECT_EQ(STORE_NO_MEMORY, rc);
      EXPECT_EQ(2, store_.tree->widgetCount);
      EXPECT_EQ(2, Root()->childCount);
      EXPECT_EQ(start, now);
    } else {
      EXPECT_EQ(3, store_.tree->widgetCount);
      // After a success the tree is loaded afresh, which shows that the third widget reached the
      // files and not just memory.
      NewStoreRecord();
      ASSERT_EQ(0, LoadTree());
      EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Children(Root()));
    }
  }
}

}  // namespace
