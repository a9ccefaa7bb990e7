#include "shell/app_store.h"

#include <cstdio>

#include "foundation/port/port_storage.h"
#include "platform/os_private_file.h"
#include "shell/player_app.h"
#include "widgets/store_file.h"
#include "widgets/store_txn.h"
#include "widgets/widget_tree.h"

namespace {

constexpr char STORE_PREFIX[] = "wm";
constexpr int32_t STORE_MAX_WIDGETS = 100;
constexpr int32_t STORE_MAX_FOLDERS = 1;
constexpr char TREE_NODE_FILE[] = "ctre.uni";
constexpr char TREE_NAMES_FILE[] = "cnam.uni";

// Frees what App_OpenStore set up and leaves the record zeroed.
void ClearRecord(WidgetStore* store) {
  Wst_FreeTree(store->tree);
  Wst_Free(store->firstBaseDir);
  Wst_Free(store->secondBaseDir);
  Wst_Free(store->namePrefix);
  *store = WidgetStore{};
}

// Whether a store-wide file of the tree exists (either copy of its mirror): 1, 0, or an error.
int32_t TreeFileExists(const WidgetStore* store, const char* name) {
  StoreOpenDesc desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = name, .txn = nullptr,
                        .index = nullptr, .selector = 1};
  StoreFile* file = Wst_OpenFile(store, &desc);
  if (file == nullptr) return STORE_NO_MEMORY;
  int32_t rc = Wst_CallFileSlot2(file);
  Wst_ReleaseObject(file);
  return rc;
}

int32_t LoadTree(WidgetTree* tree) {
  int32_t rc;
  do {
    rc = Wst_LoadTree(tree);
  } while (rc == STORE_AGAIN);
  return rc;
}

int32_t CreateRoot(WidgetStore* store, void* /*context*/) { return Wst_CreateRootNode(store->tree); }

// A store that cannot be opened ends the start without a message box; the reason goes to standard
// error, so that the files can be looked at before anything is changed.
int32_t Report(const WidgetStore* store, int32_t code) {
  if (code != 0)
    std::fprintf(stderr, "tobrel: the widget store in %s cannot be opened (code %d); its files are left as they are\n",
                 store != nullptr && store->secondBaseDir != nullptr ? store->secondBaseDir : "the storage folder",
                 static_cast<int>(code));
  return code;
}

}  // namespace

int32_t App_NewStore(PlayerApp* app) {
  app->store = static_cast<WidgetStore*>(Wst_AllocZeroed(sizeof(WidgetStore)));
  return app->store != nullptr ? 1 : 0;
}

int32_t App_OpenStore(PlayerApp* app) {
  WidgetStore* store = app->store;
  PortStorageRoots roots;
  if (Port_GetStoragePath(&roots) != 0 || Os_MakePrivateFolder(roots.second) != 1) return Report(store, STORE_NO_MEMORY);
  // 1. The tree over the second base directory.
  WidgetTreeConfig config = {.baseDir = roots.second, .namePrefix = STORE_PREFIX, .maxWidgets = STORE_MAX_WIDGETS,
                             .maxFolders = STORE_MAX_FOLDERS, .blockSize = STORE_BLOCK_SIZE,
                             .nodeFileName = TREE_NODE_FILE, .namesFileName = TREE_NAMES_FILE, .selector = 1};
  store->tree = Wst_NewTree(&config);
  // 2. The texts and limits.
  store->firstBaseDir = Wst_CopyText(roots.first);
  store->secondBaseDir = Wst_CopyText(roots.second);
  store->namePrefix = Wst_CopyText(STORE_PREFIX);
  store->maxWidgets = STORE_MAX_WIDGETS;
  store->maxFolders = STORE_MAX_FOLDERS;
  store->dataFileSize = STORE_BLOCK_SIZE;
  if (store->tree == nullptr || store->firstBaseDir == nullptr || store->secondBaseDir == nullptr ||
      store->namePrefix == nullptr) {
    ClearRecord(store);
    return STORE_NO_MEMORY;
  }
  // 3. A journal left behind means an update was cut short.
  for (const char* journal : {"clcf.lck", "clcb.lck"}) {
    StoreFile* file = Wst_NewDirFile(store->secondBaseDir, store->namePrefix);
    int32_t rc = file != nullptr ? Wst_CallFileSlot1(file, journal) : STORE_NO_MEMORY;
    if (rc == 0) rc = Wst_CallFileSlot2(file);
    Wst_ReleaseObject(file);
    if (rc == 1) return APP_STORE_INTERRUPTED;
    if (rc < 0) {
      Report(store, Wst_MapStreamError(rc));
      ClearRecord(store);
      return Wst_MapStreamError(rc);
    }
  }
  return 0;
}

int32_t App_RecoverStore(PlayerApp* app) {
  WidgetStore* store = app->store;
  StoreFile* forward = nullptr;
  StoreFile* backward = nullptr;
  StoreTxn* txn = Wst_OpenLockPair(store, &forward, &backward);
  if (txn == nullptr) return STORE_NO_MEMORY;
  int32_t rc = Wst_RecoverJournals(txn, Wst_DeleteStoreFile, store);
  Wst_FreeTxn(txn);
  Wst_ReleaseObject(forward);
  Wst_ReleaseObject(backward);
  return Report(store, rc < 0 ? Wst_MapStreamError(rc) : 0);
}

int32_t App_CheckStore(PlayerApp* app) {
  WidgetStore* store = app->store;
  int32_t rc = LoadTree(store->tree);
  if (rc == STORE_ABSENT) {
    // Only a store without either tree file is new. A tree file alone is what is left of a tree
    // that was damaged: writing a new one would drop the widgets that the file still lists.
    int32_t nodes = TreeFileExists(store, TREE_NODE_FILE);
    int32_t names = TreeFileExists(store, TREE_NAMES_FILE);
    if (nodes < 0) return Report(store, Wst_MapStreamError(nodes));
    if (names < 0) return Report(store, Wst_MapStreamError(names));
    if (nodes != 0 || names != 0) return Report(store, Wst_MapStreamError(STORE_BAD_STATE));
    StoreTxnRequest request = {.callback = CreateRoot, .context = nullptr};
    return Report(store, Wst_RunTransaction(store, &request));
  }
  return Report(store, rc < 0 ? Wst_MapStreamError(rc) : 0);
}

void App_CloseStore(PlayerApp* app) {
  if (app->store == nullptr) return;
  ClearRecord(app->store);
  Wst_Free(app->store);
  app->store = nullptr;
}
