/*
 * Keeps folders and widgets as a tree in memory, loads it from a node file and a names file in
 * small steps, and lets it be edited with a way back. Each node sits in a table indexed by its id,
 * and below the root also in its parent's child list. Wst_LoadTree is called again as long as it
 * answers STORE_AGAIN. An edit begins with a copy of the nodes, then takes additions and removals,
 * is written by repeated Wst_SaveTree calls and ends in a commit or an abort. Load and save share
 * the two transfers and the step counter, so loading is refused during an edit.
 */
#include "widgets/widget_tree.h"

#include <cstring>

#include "foundation/heap/mem.h"

namespace {

constexpr int32_t NODE_RECORD_SIZE = 16;

// Maps an id to its table index: widgets take 1 to maxWidgets, folders follow. With 100 widgets
// and 20 folders, widget 7 is at 7, folder -1 at 101 and folder -20 at 120. Id 0 and ids out of
// range give -1, so index 0 stays unused.
int32_t SlotOf(const WidgetTree* tree, int32_t id) {
  if (id >= 1 && id <= tree->config.maxWidgets) return id;
  if (id <= -1 && id >= -tree->config.maxFolders) return tree->config.maxWidgets - id;
  return -1;
}

// Only fills in the node; the caller still has to put it into the table and the parent's child
// list.
WidgetNode* NewNode(WidgetTree* tree, int32_t id, int32_t kind, uint32_t value, WidgetNode* parent) {
  WidgetNode* node = static_cast<WidgetNode*>(Wst_AllocZeroed(sizeof(WidgetNode)));
  if (node == nullptr) return nullptr;
  node->id = id;
  node->kind = kind;
  node->value = value;
  node->parent = parent;
  node->tree = tree;
  return node;
}

// Frees the child array but not the children, which are separate table entries. That also makes it
// fit for snapshot copies, whose arrays point at live nodes.
void FreeNode(WidgetNode* node) {
  if (node == nullptr) return;
  Wst_Free(node->children);
  Wst_Free(node->name);
  Wst_Free(node);
}

// Inserts the child at the index of the folder's child list: 0 or -6.
int32_t InsertChild(WidgetNode* folder, WidgetNode* child, int32_t at) {
  if (folder->childCount == folder->childCapacity) {
    // The list goes from nothing to 8 and then doubles. A capacity of 1 to 3 can come from a
    // restored snapshot, whose arrays are cut to the exact count, and also becomes 8.
    int32_t capacity = folder->childCapacity < 4 ? 8 : folder->childCapacity * 2;
    WidgetNode** grown = static_cast<WidgetNode**>(Wst_AllocZeroed(sizeof(WidgetNode*) * static_cast<size_t>(capacity)));
    // Nothing has changed at this point, so the folder is still intact when memory runs out.
    if (grown == nullptr) return STORE_NO_MEMORY;
    if (folder->childCount > 0) memcpy(grown, folder->children, sizeof(WidgetNode*) * static_cast<size_t>(folder->childCount));
    Wst_Free(folder->children);
    folder->children = grown;
    folder->childCapacity = capacity;
  }
  // Moves the tail up by one; with at equal to childCount it moves nothing and the child is
  // appended.
  memmove(folder->children + at + 1, folder->children + at, sizeof(WidgetNode*) * static_cast<size_t>(folder->childCount - at));
  folder->children[at] = child;
  folder->childCount++;
  return 0;
}

int32_t IndexOfChild(const WidgetNode* folder, const WidgetNode* child) {
  for (int32_t i = 0; i < folder->childCount; i++)
    if (folder->children[i] == child) return i;
  return -1;
}

// Closes the gap so that the order of the others is kept; the node itself is not freed, and a node
// that is not in the list is ignored.
void RemoveChild(WidgetNode* folder, WidgetNode* child) {
  int32_t i = IndexOfChild(folder, child);
  if (i < 0) return;
  memmove(folder->children + i, folder->children + i + 1, sizeof(WidgetNode*) * static_cast<size_t>(folder->childCount - i - 1));
  folder->childCount--;
}

void CloseTransfer(TreeTransfer* t) {
  if (t->stream != nullptr) {
    Wst_CallFileSlot4(t->stream);
    Wst_ReleaseObject(t->stream);
  }
  // The edit's chains belong to the edit; only load chains are released here.
  if (t->purpose & TREE_XFER_READ) Wst_ReleaseObject(t->file);
  Wst_Free(t->buffer);
  *t = {};
}

// Also resets the step, so the next load or save starts from its first step.
void CloseTransfers(WidgetTree* tree) {
  CloseTransfer(&tree->transfers[0]);
  CloseTransfer(&tree->transfers[1]);
  tree->step = 0;
}

// Frees the nodes through the table, which holds each of them once. Pointers to nodes that callers
// still keep are dead after this.
void DropLoaded(WidgetTree* tree) {
  for (int32_t i = 0; i < tree->slots; i++) {
    FreeNode(tree->table[i]);
    tree->table[i] = nullptr;
  }
  tree->root = nullptr;
  tree->widgetCount = tree->folderCount = 0;
  tree->loaded = 0;
}

// Wst_OpenFile takes a store, so a temporary one is filled with just the tree's directory, for
// both base directories, and its name prefix. Loading passes no transaction, an edit passes its
// own.
StoreFile* OpenTreeFile(const WidgetTree* tree, const char* name, StoreTxn* txn) {
  WidgetStore place = {};
  place.firstBaseDir = place.secondBaseDir = const_cast<char*>(tree->config.baseDir);
  place.namePrefix = const_cast<char*>(tree->config.namePrefix);
  StoreOpenDesc desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = name, .txn = txn, .index = nullptr,
                        .selector = tree->config.selector};
  return Wst_OpenFile(&place, &desc);
}

// Opens one of the two files for reading into a buffer of its size: 0 or an error.
int32_t OpenForLoad(WidgetTree* tree, int32_t which) {
  TreeTransfer* t = &tree->transfers[which];
  // Set before the file is opened: CloseTransfer releases the file only when the read bit is
  // there, which a failure further down relies on.
  t->purpose = TREE_XFER_READ | (which == 0 ? TREE_XFER_NODES : TREE_XFER_NAMES);
  t->file = OpenTreeFile(tree, which == 0 ? tree->config.nodeFileName : tree->config.namesFileName, nullptr);
  if (t->file == nullptr) return STORE_NO_MEMORY;
  int32_t size = Wst_CallFileSlot4(t->file);
  if (size < 0) return size;
  // An empty file still gets one byte, so a null buffer can only mean that memory ran out.
  t->buffer = static_cast<uint8_t*>(Wst_AllocZeroed(size > 0 ? static_cast<size_t>(size) : 1));
  if (t->buffer == nullptr) return STORE_NO_MEMORY;
  t->bufferSize = size;
  int32_t rc = Wst_CallFileSlot3(t->file, 0, &t->stream);
  // Cleared so that CloseTransfer does not close a stream that was never opened.
  if (rc < 0) t->stream = nullptr;
  return rc;
}

// One read: -2 after a positive count, 0 when the file is in, or an error.
int32_t ReadStep(WidgetTree* tree, int32_t which) {
  TreeTransfer* t = &tree->transfers[which];
  if (t->done < t->bufferSize) {
    int32_t want = t->bufferSize - t->done;
    // At most one block is read per call, which keeps each step short.
    if (want > tree->config.blockSize) want = tree->config.blockSize;
    int32_t n = Wst_CallFileSlot1(t->stream, t->buffer + t->done, want);
    if (n < 0) return n;
    // A count of 0 before the expected size falls through and ends the file; Parse goes by done,
    // not by bufferSize.
    if (n > 0) {
      t->done += n;
      return STORE_AGAIN;
    }
  }
  int32_t rc = Wst_CallFileSlot4(t->stream);
  Wst_ReleaseObject(t->stream);
  t->stream = nullptr;
  return rc;
}

// Rebuilds the tree from both buffers in one pass. The names file holds one entry per folder in
// the order of the folders in the node file, so at moves on only when a folder is read. Nodes made
// before an error stay in the table, where Wst_LoadTree frees them.
int32_t Parse(WidgetTree* tree) {
  TreeTransfer* nodes = &tree->transfers[0];
  TreeTransfer* names = &tree->transfers[1];
  if (nodes->done % NODE_RECORD_SIZE != 0) return STORE_BAD_STATE;
  int32_t at = 0;
  for (int32_t off = 0; off < nodes->done; off += NODE_RECORD_SIZE) {
    const uint8_t* r = nodes->buffer + off;
    int32_t id = static_cast<int32_t>(Wst_GetBe32(r));
    int32_t kind = static_cast<int32_t>(Wst_GetBe32(r + 4));
    uint32_t value = Wst_GetBe32(r + 8);
    int32_t parentId = static_cast<int32_t>(Wst_GetBe32(r + 12));
    int32_t slot = SlotOf(tree, id);
    // Refuses an id out of range and an id that occurs twice.
    if (slot < 0 || tree->table[slot] != nullptr) return STORE_BAD_STATE;
    // The sign of the id and the kind must agree: widgets are positive, folders negative.
    if ((kind == WIDGET_NODE_WIDGET) != (id > 0) || (kind != WIDGET_NODE_WIDGET && kind != WIDGET_NODE_FOLDER))
      return STORE_BAD_STATE;
    WidgetNode* parent = nullptr;
    if (parentId == 0) {
      // Parent 0 marks the root: there may be one only, and it must be a folder.
      if (tree->root != nullptr || kind != WIDGET_NODE_FOLDER) return STORE_BAD_STATE;
    } else {
      // A parent must be a folder that was read earlier. The breadth first order used for saving
      // puts every parent before its children.
      int32_t ps = parentId < 0 ? SlotOf(tree, parentId) : -1;
      if (ps < 0 || tree->table[ps] == nullptr) return STORE_BAD_STATE;
      parent = tree->table[ps];
    }
    WidgetNode* node = NewNode(tree, id, kind, value, parent);
    if (node == nullptr) return STORE_NO_MEMORY;
    if (parent != nullptr && InsertChild(parent, node, parent->childCount) < 0) {
      // The node is not in the table yet, so the cleanup after a failed load would not find it.
      FreeNode(node);
      return STORE_NO_MEMORY;
    }
    // Entered before the name is read, so that an error in the names file still leaves the node to
    // DropLoaded.
    tree->table[slot] = node;
    if (parent == nullptr) tree->root = node;
    if (kind == WIDGET_NODE_FOLDER) {
      tree->folderCount++;
      if (names->done - at < 8) return STORE_BAD_STATE;
      int32_t nameId = static_cast<int32_t>(Wst_GetBe32(names->buffer + at));
      uint32_t length = Wst_GetBe32(names->buffer + at + 4);
      // The length is compared unsigned with what remains after the 8 header bytes, so neither the
      // copy nor the sum for at can run past the buffer.
      if (nameId != id || length > static_cast<uint32_t>(names->done - at - 8)) return STORE_BAD_STATE;
      // The extra zeroed byte ends the text, as the file stores names without one.
      node->name = static_cast<char*>(Wst_AllocZeroed(length + 1));
      if (node->name == nullptr) return STORE_NO_MEMORY;
      memcpy(node->name, names->buffer + at + 8, length);
      at += 8 + static_cast<int32_t>(length);
    } else {
      tree->widgetCount++;
    }
  }
  return 0;
}

// The nodes breadth first from the root, into a heap array of tree->slots entries; the count.
int32_t BreadthFirst(const WidgetTree* tree, WidgetNode** order) {
  int32_t count = 0;
  if (tree->root == nullptr) return 0;
  order[count++] = tree->root;
  for (int32_t i = 0; i < count; i++) {
    WidgetNode* n = order[i];
    if (n->kind != WIDGET_NODE_FOLDER) continue;
    for (int32_t c = 0; c < n->childCount && count < tree->slots; c++) order[count++] = n->children[c];
  }
  return count;
}

// Appends bytes to the save buffer, which grows by 1,024 bytes when a record would not fit.
int32_t Append(TreeTransfer* t, const uint8_t* bytes, int32_t count) {
  if (t->done + count > t->bufferSize) {
    // With 1,024 bytes full, a 16-byte record makes the size 2,048; a long name may add several
    // steps of 1,024 at once.
    int32_t size = t->bufferSize;
    while (t->done + count > size) size += 1024;
    uint8_t* grown = static_cast<uint8_t*>(Wst_AllocZeroed(static_cast<size_t>(size)));
    if (grown == nullptr) return STORE_NO_MEMORY;
    if (t->done > 0) memcpy(grown, t->buffer, static_cast<size_t>(t->done));
    Wst_Free(t->buffer);
    t->buffer = grown;
    t->bufferSize = size;
  }
  memcpy(t->buffer + t->done, bytes, static_cast<size_t>(count));
  t->done += count;
  return 0;
}

// Builds the whole file in memory: 16 bytes per node for the first file, or id, length and name
// bytes per folder for the second. Both walk the same order, which Parse depends on to match names
// to folders.
int32_t Serialise(WidgetTree* tree, int32_t which) {
  TreeTransfer* t = &tree->transfers[which];
  WidgetNode** order = static_cast<WidgetNode**>(Wst_AllocZeroed(sizeof(WidgetNode*) * static_cast<size_t>(tree->slots)));
  if (order == nullptr) return STORE_NO_MEMORY;
  t->buffer = static_cast<uint8_t*>(Wst_AllocZeroed(1024));
  int32_t rc = t->buffer == nullptr ? STORE_NO_MEMORY : 0;
  t->bufferSize = 1024;
  int32_t count = BreadthFirst(tree, order);
  for (int32_t i = 0; i < count && rc == 0; i++) {
    WidgetNode* n = order[i];
    uint8_t record[16];
    int32_t at = 0;
    if (which == 0) {
      Wst_PutBe32(record, &at, static_cast<uint32_t>(n->id));
      Wst_PutBe32(record, &at, static_cast<uint32_t>(n->kind));
      Wst_PutBe32(record, &at, n->value);
      Wst_PutBe32(record, &at, static_cast<uint32_t>(n->parent != nullptr ? n->parent->id : 0));
      rc = Append(t, record, at);
    } else if (n->kind == WIDGET_NODE_FOLDER) {
      int32_t length = n->name != nullptr ? static_cast<int32_t>(strlen(n->name)) : 0;
      Wst_PutBe32(record, &at, static_cast<uint32_t>(n->id));
      Wst_PutBe32(record, &at, static_cast<uint32_t>(length));
      rc = Append(t, record, at);
      if (rc == 0 && length > 0) rc = Append(t, reinterpret_cast<const uint8_t*>(n->name), length);
    }
  }
  Wst_Free(order);
  // From here on bufferSize is the length of the content and no longer the room in the buffer.
  t->bufferSize = t->done;  // what is to be written
  t->parse = 0;            // bytes written so far
  return rc;
}

// ---- Snapshots -----------------------------------------------------------------------------------

WidgetNode* CopyNode(const WidgetNode* node) {
  WidgetNode* copy = static_cast<WidgetNode*>(Wst_AllocZeroed(sizeof(WidgetNode)));
  if (copy == nullptr) return nullptr;
  *copy = *node;
  // The struct copy took over the live node's pointers; they are cleared before anything can fail,
  // or FreeNode would free the live node's arrays.
  copy->children = nullptr;
  copy->childCapacity = node->childCount;
  copy->name = nullptr;
  if (node->childCount > 0) {
    copy->children = static_cast<WidgetNode**>(Wst_AllocZeroed(sizeof(WidgetNode*) * static_cast<size_t>(node->childCount)));
    if (copy->children == nullptr) {
      FreeNode(copy);
      return nullptr;
    }
    memcpy(copy->children, node->children, sizeof(WidgetNode*) * static_cast<size_t>(node->childCount));
  }
  if (node->name != nullptr) {
    copy->name = Wst_CopyText(node->name);
    if (copy->name == nullptr) {
      FreeNode(copy);
      return nullptr;
    }
  }
  return copy;
}

void FreeSnapshot(WidgetTree* tree) {
  if (tree->snapshot == nullptr) return;
  for (int32_t i = 0; i < tree->slots; i++) FreeNode(tree->snapshot[i]);
  Wst_Free(tree->snapshot);
  tree->snapshot = nullptr;
}

// Takes the snapshot's fields into the live node; the copy's arrays move over.
void Restore(WidgetNode* live, WidgetNode* copy) {
  Wst_Free(live->children);
  Wst_Free(live->name);
  live->kind = copy->kind;
  live->value = copy->value;
  live->parent = copy->parent;
  live->spare = copy->spare;
  live->children = copy->children;
  live->childCount = copy->childCount;
  live->childCapacity = copy->childCapacity;
  live->name = copy->name;
  copy->children = nullptr;
  copy->name = nullptr;
}

// Shared by commit, abort and a failed begin. It frees the lists but not the nodes in them, so the
// caller must settle those first. Transfers are closed before the edit's files, as their streams
// come from those files.
void EndEdit(WidgetTree* tree) {
  FreeSnapshot(tree);
  CloseTransfers(tree);
  Wst_ReleaseObject(tree->editFiles[0]);
  Wst_ReleaseObject(tree->editFiles[1]);
  tree->editFiles[0] = tree->editFiles[1] = nullptr;
  Wst_Free(tree->added);
  Wst_Free(tree->removed);
  tree->added = tree->removed = nullptr;
  tree->addedCount = tree->removedCount = tree->listCapacity = 0;
  tree->editing = 0;
}

}  // namespace

WidgetTree* Wst_NewTree(const WidgetTreeConfig* config) {
  if (config == nullptr || config->maxWidgets < 1 || config->maxFolders < 1 || config->blockSize < 1) return nullptr;
  // With these limits slots is at most 2,000,001, far inside the range of int32_t.
  if (config->maxWidgets > 1000000 || config->maxFolders > 1000000) return nullptr;
  WidgetTree* tree = static_cast<WidgetTree*>(Wst_AllocZeroed(sizeof(WidgetTree)));
  if (tree == nullptr) return nullptr;
  tree->config = *config;
  tree->slots = config->maxWidgets + config->maxFolders + 1;
  // The struct copy above still points at the caller's texts. All four are replaced before the
  // check, so Wst_FreeTree frees only the tree's own copies.
  tree->config.baseDir = Wst_CopyText(config->baseDir);
  tree->config.namePrefix = Wst_CopyText(config->namePrefix);
  tree->config.nodeFileName = Wst_CopyText(config->nodeFileName);
  tree->config.namesFileName = Wst_CopyText(config->namesFileName);
  tree->table = static_cast<WidgetNode**>(Wst_AllocZeroed(sizeof(WidgetNode*) * static_cast<size_t>(tree->slots)));
  if (tree->config.baseDir == nullptr || tree->config.namePrefix == nullptr || tree->config.nodeFileName == nullptr ||
      tree->config.namesFileName == nullptr || tree->table == nullptr) {
    Wst_FreeTree(tree);
    return nullptr;
  }
  return tree;
}

void Wst_FreeTree(WidgetTree* tree) {
  if (tree == nullptr) return;
  // Removed nodes are no longer in the table; the abort puts them back there, so DropLoaded frees
  // them too.
  if (tree->editing) Wst_AbortTreeEdit(tree);
  CloseTransfers(tree);
  if (tree->table != nullptr) DropLoaded(tree);
  Wst_Free(tree->table);
  Wst_Free(const_cast<char*>(tree->config.baseDir));
  Wst_Free(const_cast<char*>(tree->config.namePrefix));
  Wst_Free(const_cast<char*>(tree->config.nodeFileName));
  Wst_Free(const_cast<char*>(tree->config.namesFileName));
  Wst_Free(tree);
}

// Steps 0 and 1 open and read the node file, 2 and 3 the names file, 4 parses. The loop runs on
// through finished steps and returns STORE_AGAIN after a read that brought bytes. Once it returns
// 0 or another error the step is back at 0, so a further call loads afresh.
int32_t Wst_LoadTree(WidgetTree* tree) {
  if (tree->editing) return STORE_BAD_STATE;
  for (;;) {
    int32_t rc = 0;
    switch (tree->step) {
      case 0:
        // The old tree goes before the new one is read, so a failed reload leaves no tree at all.
        DropLoaded(tree);
        rc = OpenForLoad(tree, 0);
        break;
      case 1: rc = ReadStep(tree, 0); break;
      case 2: rc = OpenForLoad(tree, 1); break;
      case 3: rc = ReadStep(tree, 1); break;
      case 4:
        rc = Parse(tree);
        if (rc == 0) {
          CloseTransfers(tree);
          tree->loaded = 1;
          return 0;
        }
        break;
    }
    if (rc == STORE_AGAIN) return rc;
    if (rc < 0) {
      CloseTransfers(tree);
      DropLoaded(tree);
      return rc;
    }
    tree->step++;
  }
}

// Prepares what an abort will need: the lists of added and removed nodes, a copy of each node and
// the two counts. The files are opened with the caller's transaction.
int32_t Wst_BeginTreeEdit(WidgetTree* tree, StoreTxn* txn) {
  if (tree->editing) return STORE_BAD_STATE;
  tree->addedCount = tree->removedCount = 0;
  int32_t capacity = tree->config.maxWidgets + tree->config.maxFolders + 1;
  tree->added = static_cast<WidgetNode**>(Wst_AllocZeroed(sizeof(WidgetNode*) * static_cast<size_t>(capacity)));
  tree->removed = static_cast<WidgetNode**>(Wst_AllocZeroed(sizeof(WidgetNode*) * static_cast<size_t>(capacity)));
  tree->listCapacity = capacity;
  tree->editFiles[0] = OpenTreeFile(tree, tree->config.nodeFileName, txn);
  tree->editFiles[1] = OpenTreeFile(tree, tree->config.namesFileName, txn);
  tree->snapshot = static_cast<WidgetNode**>(Wst_AllocZeroed(sizeof(WidgetNode*) * static_cast<size_t>(tree->slots)));
  bool ok = tree->added != nullptr && tree->removed != nullptr && tree->editFiles[0] != nullptr &&
            tree->editFiles[1] != nullptr && tree->snapshot != nullptr;
  for (int32_t i = 0; ok && i < tree->slots; i++) {
    if (tree->table[i] == nullptr) continue;
    tree->snapshot[i] = CopyNode(tree->table[i]);
    ok = tree->snapshot[i] != nullptr;
  }
  if (!ok) {
    // editing is still 0 here and the live nodes have not been touched, so dropping the half-made
    // preparations is enough.
    EndEdit(tree);
    return STORE_NO_MEMORY;
  }
  tree->savedWidgetCount = tree->widgetCount;
  tree->savedFolderCount = tree->folderCount;
  tree->step = 0;
  tree->editing = 1;
  return 0;
}

// Starts a tree where none was loaded. The root gets id -1 and an empty name, and it goes on the
// added list, so an abort frees it again.
int32_t Wst_CreateRootNode(WidgetTree* tree) {
  if (!tree->editing || tree->loaded || tree->root != nullptr) return STORE_BAD_STATE;
  WidgetNode* root = NewNode(tree, -1, WIDGET_NODE_FOLDER, 0, nullptr);
  if (root == nullptr) return STORE_NO_MEMORY;
  root->name = Wst_CopyText("");
  if (root->name == nullptr) {
    FreeNode(root);
    return STORE_NO_MEMORY;
  }
  tree->root = root;
  tree->table[SlotOf(tree, -1)] = root;
  tree->folderCount++;
  tree->added[tree->addedCount++] = root;
  return 0;
}

int32_t Wst_AddWidgetNode(WidgetNode* folder, uint32_t value, WidgetNode* before, WidgetNode** out) {
  if (folder == nullptr || out == nullptr) return STORE_BAD_ARGUMENT;
  WidgetTree* tree = folder->tree;
  if (!tree->editing) return STORE_BAD_STATE;
  if (folder->kind != WIDGET_NODE_FOLDER) return STORE_BAD_ARGUMENT;
  if (tree->widgetCount >= tree->config.maxWidgets) return STORE_TREE_FULL;
  int32_t id = 0;
  // Takes the lowest free id, passing over ids of widgets removed in this edit: an abort needs
  // their table entries back. With widgets 1, 2 and 3, removing 2 and adding one gives 4; after
  // the commit 2 is free again.
  for (int32_t n = 1; n <= tree->config.maxWidgets && id == 0; n++) {
    if (tree->table[n] != nullptr) continue;
    bool held = false;
    for (int32_t i = 0; i < tree->removedCount && !held; i++) held = tree->removed[i]->id == n;
    if (!held) id = n;
  }
  // Can happen below the widget limit, when the remaining ids are all held by removals of this
  // edit.
  if (id == 0) return STORE_TREE_FULL;
  int32_t at = folder->childCount;
  if (before != nullptr) {
    at = IndexOfChild(folder, before);
    if (at < 0) return STORE_BAD_ARGUMENT;
  }
  // The checks come before the node is made, so each refusal leaves the tree as it was.
  if (tree->addedCount >= tree->listCapacity) return STORE_TREE_FULL;
  WidgetNode* node = NewNode(tree, id, WIDGET_NODE_WIDGET, value, folder);
  if (node == nullptr) return STORE_NO_MEMORY;
  if (InsertChild(folder, node, at) < 0) {
    FreeNode(node);
    return STORE_NO_MEMORY;
  }
  tree->added[tree->addedCount++] = node;
  tree->widgetCount++;
  tree->table[id] = node;
  *out = node;
  return 0;
}

// A widget added in this edit is freed at once, while one that existed before is kept on the
// removed list until the commit, because an abort restores it. After a return of 0 the caller
// should treat the pointer as gone in both cases.
int32_t Wst_RemoveWidgetNode(WidgetNode* node) {
  if (node == nullptr) return STORE_BAD_ARGUMENT;
  WidgetTree* tree = node->tree;
  if (!tree->editing) return STORE_BAD_STATE;
  if (node->kind != WIDGET_NODE_WIDGET) return STORE_BAD_ARGUMENT;
  if (node->parent != nullptr) RemoveChild(node->parent, node);
  tree->table[node->id] = nullptr;
  tree->widgetCount--;
  for (int32_t i = 0; i < tree->addedCount; i++) {
    if (tree->added[i] != node) continue;
    // The last entry fills the gap; the order of this list does not matter.
    tree->added[i] = tree->added[--tree->addedCount];
    FreeNode(node);
    return 0;
  }
  tree->removed[tree->removedCount++] = node;
  return 0;
}

// Does one step per call and wants to be called again on STORE_AGAIN. Steps 0 and 1 open and write
// the node file, 3 and 4 the names file; 2 and 5 are skipped by the jump of two. An error closes
// the transfers but leaves the edit open for the caller to abort.
int32_t Wst_SaveTree(WidgetTree* tree) {
  if (!tree->editing || tree->root == nullptr) return STORE_BAD_STATE;
  int32_t which = tree->step < 3 ? 0 : 1;
  TreeTransfer* t = &tree->transfers[which];
  int32_t rc = 0;
  switch (tree->step % 3) {
    case 0:  // open and serialise
      t->purpose = TREE_XFER_WRITE | (which == 0 ? TREE_XFER_NODES : TREE_XFER_NAMES);
      // Borrowed from the edit: without the read bit in purpose CloseTransfer leaves the file
      // alone, and EndEdit releases it.
      t->file = tree->editFiles[which];
      rc = Wst_CallFileSlot3(t->file, 1, &t->stream);
      if (rc < 0) {
        t->stream = nullptr;
      } else {
        rc = Serialise(tree, which);
      }
      if (rc == 0) rc = STORE_AGAIN;
      tree->step++;
      break;
    case 1: {  // write, at most one block per call
      int32_t left = t->bufferSize - t->parse;
      if (left > 0) {
        int32_t want = left < tree->config.blockSize ? left : tree->config.blockSize;
        int32_t n = Wst_CallFileSlot3(t->stream, t->buffer + t->parse, want);
        if (n == 0) n = STORE_WRITE_FAILED;  // a stream that takes nothing would stall the save
        if (n < 0) {
          rc = n;
          break;
        }
        // The stream may take less than was offered; the next call goes on from the bytes really
        // written.
        t->parse += n;
        rc = STORE_AGAIN;
        break;
      }
      rc = Wst_CallFileSlot4(t->stream);
      Wst_ReleaseObject(t->stream);
      t->stream = nullptr;
      Wst_Free(t->buffer);
      t->buffer = nullptr;
      // From 1 to 3 begins the names file; from 4 to 6 means both files are written, and 0 is
      // returned.
      tree->step += 2;
      if (rc == 0 && tree->step < 6) rc = STORE_AGAIN;
      break;
    }
  }
  if (rc < 0 && rc != STORE_AGAIN) {
    CloseTransfers(tree);
    return rc;
  }
  if (rc == 0) tree->step = 0;
  return rc;
}

// Settles memory only: the nodes removed in the edit are freed and the copies dropped. The files
// are written by Wst_SaveTree beforehand.
void Wst_CommitTreeEdit(WidgetTree* tree) {
  if (!tree->editing) return;
  for (int32_t i = 0; i < tree->removedCount; i++) FreeNode(tree->removed[i]);
  tree->removedCount = 0;
  EndEdit(tree);
  // Needed for a tree begun with Wst_CreateRootNode, which no load has marked.
  tree->loaded = 1;
}

// Goes through the table and compares each entry with its copy: removed nodes return, added ones
// leave, and the rest take back their old fields. Nodes that existed before the edit keep their
// addresses.
void Wst_AbortTreeEdit(WidgetTree* tree) {
  if (!tree->editing) return;
  WidgetNode* rootCopy = nullptr;
  for (int32_t i = 0; i < tree->slots; i++) {
    WidgetNode* copy = tree->snapshot[i];
    WidgetNode* live = tree->table[i];
    if (copy != nullptr && live == nullptr) {
      // The removed node is found by its id, which is why Wst_AddWidgetNode does not hand that id
      // out again during the edit.
      for (int32_t r = 0; r < tree->removedCount; r++) {
        if (tree->removed[r]->id != copy->id) continue;
        live = tree->removed[r];
        tree->removed[r] = tree->removed[--tree->removedCount];
        break;
      }
      tree->table[i] = live;
    } else if (copy == nullptr && live != nullptr) {
      tree->table[i] = nullptr;  // added in this edit; freed below
      continue;
    }
    if (copy != nullptr && live != nullptr) {
      Restore(live, copy);
      // The folder without a parent is the root. If the tree was empty before the edit no copy
      // matches and root becomes null.
      if (copy->parent == nullptr && copy->kind == WIDGET_NODE_FOLDER) rootCopy = live;
    }
  }
  tree->root = rootCopy;
  tree->widgetCount = tree->savedWidgetCount;
  tree->folderCount = tree->savedFolderCount;
  // Done after the loop, when the restored child lists no longer refer to the added nodes.
  for (int32_t i = 0; i < tree->addedCount; i++) FreeNode(tree->added[i]);
  tree->addedCount = 0;
  EndEdit(tree);
}

// ---- Store-level views ---------------------------------------------------------------------------

WidgetNode* Wst_GetRootNode(const WidgetStore* store) {
  return store != nullptr && store->tree != nullptr ? store->tree->root : nullptr;
}

namespace {
bool Matches(const WidgetNode* node, int32_t filter) {
  return filter == WIDGET_FILTER_BOTH || (filter == WIDGET_FILTER_FOLDERS && node->kind == WIDGET_NODE_FOLDER) ||
         (filter == WIDGET_FILTER_WIDGETS && node->kind == WIDGET_NODE_WIDGET);
}
}  // namespace

// An empty folder gives STORE_ABSENT, but a folder whose children all fail the filter gives 0 with
// matching 0.
int32_t Wst_BeginChildIteration(const WidgetStore*, WidgetNode* folder, int32_t filter, WidgetIteration* it) {
  if (filter < WIDGET_FILTER_FOLDERS || filter > WIDGET_FILTER_BOTH || folder == nullptr || it == nullptr ||
      folder->kind != WIDGET_NODE_FOLDER)
    return STORE_BAD_ARGUMENT;
  if (folder->childCount == 0) return STORE_ABSENT;
  int32_t matching = 0;
  for (int32_t i = 0; i < folder->childCount; i++) matching += Matches(folder->children[i], filter);
  *it = {.folder = folder, .filter = filter, .matching = matching, .cursor = 0};
  return 0;
}

// The cursor is a position in the live child list. If A is removed from A, B, C after it was
// returned, B moves to position 0 and the next call returns C.
WidgetNode* Wst_NextChild(const WidgetStore*, WidgetIteration* it) {
  while (it->folder != nullptr && it->cursor < it->folder->childCount) {
    WidgetNode* node = it->folder->children[it->cursor++];
    if (Matches(node, it->filter)) return node;
  }
  return nullptr;
}

WidgetNode* Wst_FirstChild(const WidgetStore* store, WidgetIteration* it) {
  it->cursor = 0;
  return Wst_NextChild(store, it);
}

void Wst_EndChildIteration(const WidgetStore*, WidgetIteration* it) {
  // With folder cleared, a later Wst_NextChild returns null.
  if (it != nullptr) *it = {};
}

// Gives 1 for the root, 2 for another folder, 3 for a widget and 0 for null or an unknown kind.
int32_t Wst_NodeClass(const WidgetStore*, const WidgetNode* node) {
  if (node == nullptr) return 0;
  if (node->kind == WIDGET_NODE_WIDGET) return 3;
  if (node->kind == WIDGET_NODE_FOLDER) return node->parent != nullptr ? 2 : 1;
  return 0;
}

// The node must not be null here, unlike in the two tests below, which both answer 0 for null and
// so are not opposites.
int32_t Wst_GetNodeId(const WidgetNode* node) { return node->id; }
int32_t Wst_IsLeafNode(const WidgetNode* node) { return node != nullptr && node->kind == WIDGET_NODE_WIDGET; }
int32_t Wst_IsContainerNode(const WidgetNode* node) { return node != nullptr && node->kind == WIDGET_NODE_FOLDER; }
