// The widget tree: the root folder and the installed widgets, kept in "ctre.uni" (nodes) and
// "cnam.uni" (folder names), loaded in steps and rewritten inside every store transaction. Changes
// are made inside an edit that is committed or undone from a snapshot.
#pragma once

#include <cstdint>

#include "widgets/store_file.h"

struct WidgetTree;

constexpr int32_t WIDGET_NODE_FOLDER = 1;
constexpr int32_t WIDGET_NODE_WIDGET = 2;

struct WidgetNode {
  int32_t id;          // widgets 1 .. maximum, folders negative, the root -1
  int32_t kind;        // 1 folder, 2 widget
  uint32_t value;
  WidgetNode* parent;  // nullptr for the root
  WidgetTree* tree;
  intptr_t spare;
  // Folders only: children in display order, and the name.
  WidgetNode** children;
  int32_t childCount;
  int32_t childCapacity;
  char* name;
};

struct WidgetTreeConfig {
  const char* baseDir;
  const char* namePrefix;
  int32_t maxWidgets;   // 100
  int32_t maxFolders;   // 1
  int32_t blockSize;    // STORE_BLOCK_SIZE
  const char* nodeFileName;   // "ctre.uni"
  const char* namesFileName;  // "cnam.uni"
  int32_t selector;     // which of the store's base directories baseDir is (1 the second)
};

// Purpose flags of a transfer context.
constexpr int32_t TREE_XFER_READ = 1;
constexpr int32_t TREE_XFER_WRITE = 2;
constexpr int32_t TREE_XFER_NODES = 4;
constexpr int32_t TREE_XFER_NAMES = 8;

struct TreeTransfer {
  int32_t purpose;
  StoreFile* file;
  StoreStream* stream;
  int32_t done;
  uint8_t* buffer;
  int32_t bufferSize;
  int32_t parse;
};

struct WidgetTree {
  WidgetTreeConfig config;  // texts are the tree's own copies
  WidgetNode* root;
  WidgetNode** table;       // maxWidgets + maxFolders + 1 slots
  int32_t slots;
  int32_t widgetCount;
  int32_t folderCount;
  int32_t savedWidgetCount;
  int32_t savedFolderCount;
  TreeTransfer transfers[2];  // node file, names file
  int32_t step;
  // Edit state.
  int32_t editing;
  WidgetNode** snapshot;      // copies of the nodes, by slot
  WidgetNode** added;
  int32_t addedCount;
  WidgetNode** removed;
  int32_t removedCount;
  int32_t listCapacity;
  StoreFile* editFiles[2];    // the chains of the two files in the edit's transaction
  int32_t loaded;
};

WidgetTree* Wst_NewTree(const WidgetTreeConfig* config);
void Wst_FreeTree(WidgetTree* tree);
int32_t Wst_LoadTree(WidgetTree* tree);
int32_t Wst_BeginTreeEdit(WidgetTree* tree, StoreTxn* txn);
int32_t Wst_SaveTree(WidgetTree* tree);
void Wst_CommitTreeEdit(WidgetTree* tree);
void Wst_AbortTreeEdit(WidgetTree* tree);
int32_t Wst_CreateRootNode(WidgetTree* tree);
int32_t Wst_AddWidgetNode(WidgetNode* folder, uint32_t value, WidgetNode* before, WidgetNode** out);
int32_t Wst_RemoveWidgetNode(WidgetNode* node);

// Store-level views of the tree.
constexpr int32_t WIDGET_FILTER_FOLDERS = 2;
constexpr int32_t WIDGET_FILTER_WIDGETS = 3;
constexpr int32_t WIDGET_FILTER_BOTH = 4;

struct WidgetIteration {
  WidgetNode* folder;
  int32_t filter;
  int32_t matching;
  int32_t cursor;
};

WidgetNode* Wst_GetRootNode(const WidgetStore* store);
int32_t Wst_BeginChildIteration(const WidgetStore* store, WidgetNode* folder, int32_t filter, WidgetIteration* it);
WidgetNode* Wst_FirstChild(const WidgetStore* store, WidgetIteration* it);
WidgetNode* Wst_NextChild(const WidgetStore* store, WidgetIteration* it);
void Wst_EndChildIteration(const WidgetStore* store, WidgetIteration* it);
int32_t Wst_NodeClass(const WidgetStore* store, const WidgetNode* node);
int32_t Wst_GetNodeId(const WidgetNode* node);
int32_t Wst_IsLeafNode(const WidgetNode* node);
int32_t Wst_IsContainerNode(const WidgetNode* node);
