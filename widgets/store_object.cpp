// The widget store object: opening, recovery, loading and closing, the widget index, the lookups,
// the settings record, and single store files read and written.
#include "widgets/store_object.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "foundation/heap/mem.h"
#include "foundation/port/port_storage.h"
#include "foundation/text/str_handle.h"
#include "platform/os_private_file.h"
#include "widgets/data_file.h"
#include "widgets/store_file.h"
#include "widgets/store_mirror.h"
#include "widgets/store_settings.h"
#include "widgets/store_txn.h"
#include "widgets/widget_record.h"
#include "widgets/widget_tree.h"

namespace {

constexpr char kPrefix[] = "wm";
// Together with kMaxFolders this also bounds the walk in Wst_CountNodes: 100 + 1 gives a limit of
// 101 matches.
constexpr int32_t kMaxWidgets = 100;
constexpr int32_t kMaxFolders = 1;
constexpr char kNodeFile[] = "ctre.uni";
constexpr char kNamesFile[] = "cnam.uni";
constexpr char kIndexFile[] = "capi.uni";
constexpr char kTimesFile[] = "ccst.uni";
constexpr char kSizesFile[] = "pref.uni";
constexpr int32_t kReadChunk = 32768;

// Gives nullptr for a kind that has no file per widget, and Wst_WidgetFileName turns that into
// STORE_BAD_ARGUMENT.
const char* Extension(int32_t kind) {
  switch (kind) {
    case STORE_KIND_PACKAGE: return ".wgt";
    case STORE_KIND_DESCRIPTOR: return ".wdf";
    case STORE_KIND_MAD: return ".mad";
    case STORE_KIND_USER: return ".usr";
    case STORE_KIND_DATA: return ".pre";
    default: return nullptr;
  }
}

// A name from here makes Describe ignore the widget id. The two tree files have no kind, so they
// can't be reached through Describe.
const char* StoreWideName(int32_t kind) {
  switch (kind) {
    case STORE_KIND_INDEX: return kIndexFile;
    case STORE_KIND_TIMES: return kTimesFile;
    case STORE_KIND_SIZES: return kSizesFile;
    default: return nullptr;
  }
}

// Decides both the layers that Describe picks and which kinds Wst_ReadWidgetFile accepts.
// STORE_KIND_MAD is left out, so it is mirrored and blocked instead and can't be read through that
// function.
bool Checksummed(int32_t kind) {
  return kind == STORE_KIND_PACKAGE || kind == STORE_KIND_DESCRIPTOR || kind == STORE_KIND_USER ||
         kind == STORE_KIND_DATA;
}

// The open request of a store file: its name (into name, 16 bytes), layers and directory.
int32_t Describe(int32_t widgetId, int32_t kind, char* name, StoreTxn* txn, ChecksumIndex* index,
                 StoreOpenDesc* desc) {
  // Store-wide kinds are tried first because they need no valid widget id. They use selector 1,
  // the per-widget files selector 0.
  if (const char* wide = StoreWideName(kind)) {
    std::snprintf(name, 16, "%s", wide);
    *desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = name, .txn = txn, .index = nullptr,
             .selector = 1};
    return 0;
  }
  // The request keeps a pointer to name rather than a copy, so the caller's buffer has to live
  // until the file has been opened with it.
  if (Wst_WidgetFileName(widgetId, kind, name) != 0) return STORE_BAD_ARGUMENT;
  if (Checksummed(kind)) {
    *desc = {.flags = STORE_OPEN_CHECKSUMMED, .name = name, .txn = txn, .index = index, .selector = 0};
  } else {
    *desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = name, .txn = txn, .index = nullptr,
             .selector = 0};
  }
  return 0;
}

// Frees what the open set up and leaves the store zeroed.
void ClearStore(WidgetStore* store) {
  // Runs on a partly filled store too, when Wst_OpenStoreWith fails halfway, so any of the fields
  // may still be null. An open edit is aborted while the tree still exists.
  if (store->tree != nullptr && store->tree->editing) Wst_AbortTreeEdit(store->tree);
  Wst_FreeTree(store->tree);
  Wst_Free(store->firstBaseDir);
  Wst_Free(store->secondBaseDir);
  Wst_Free(store->namePrefix);
  // The zeroing that follows also wipes the pointers to loaded records, settings and install state
  // without freeing them. Wst_CloseStore has to release those before it comes here.
  Wst_ClearWidgetIndex(&store->widgetIndex);
  *store = WidgetStore{};
}

// Whether a store-wide file exists (either copy of its mirror): 1, 0, or an error.
int32_t StoreWideFileExists(const WidgetStore* store, const char* name) {
  StoreOpenDesc desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = name, .txn = nullptr,
                        .index = nullptr, .selector = 1};
  StoreFile* file = Wst_OpenFile(store, &desc);
  if (file == nullptr) return STORE_NO_MEMORY;
  // Slot 2 of a file object answers the existence question. Its result is kept in rc so that the
  // object can be released on every outcome.
  const int32_t rc = Wst_CallFileSlot2(file);
  Wst_ReleaseObject(file);
  return rc;
}

// Transaction callback for Wst_LoadStore, which runs it only when neither tree file exists.
int32_t CreateRoot(WidgetStore* store, void*) { return Wst_CreateRootNode(store->tree); }

int32_t ParseIndex(WidgetStore* store, void*, intptr_t, const uint8_t* bytes, int32_t length) {
  return Wst_ParseWidgetIndex(&store->widgetIndex, bytes, length);
}

// The texts of a string handle, compared byte for byte with a C text.
bool SameText(MemHandle handle, const char* text) {
  // An absent handle or text equals nothing, not even an empty text.
  if (handle == nullptr || text == nullptr) return false;
  const int32_t length = Str_HandleLength(handle);
  // Lengths are compared first so that memcmp stays within both texts: "1.0" against "1.0.2" is 3
  // against 5 and ends here.
  if (static_cast<size_t>(length) != std::strlen(text)) return false;
  // The block is locked only for the comparison, and the result is taken before the unlock.
  const bool same = std::memcmp(Mem_Lock(handle), text, static_cast<size_t>(length)) == 0;
  Mem_Unlock(handle);
  return same;
}

// Pre-order over the nodes below the root: calls test on each until it answers true or limit
// nodes matched; the number of matches (the last match in *found).
template <typename Test>
int32_t Search(WidgetStore* store, int32_t limit, Test test, WidgetNode** found) {
  // The walk keeps its own stack instead of recursing. A match doesn't end it: it goes on until
  // limit matches are counted or the nodes run out. With a limit of 1, *found is therefore the
  // first match in pre-order.
  if (found != nullptr) *found = nullptr;
  WidgetNode* root = store->tree != nullptr ? store->tree->root : nullptr;
  if (root == nullptr) return 0;
  // The root takes level 0, so folders can be entered down to level 15. A folder below that is
  // still tested, but its children are not visited.
  constexpr int32_t kDepth = 16;
  WidgetNode* folders[kDepth];
  int32_t cursors[kDepth];
  int32_t depth = 0, matches = 0;
  folders[0] = root;
  cursors[0] = 0;
  while (depth >= 0) {
    WidgetNode* folder = folders[depth];
    // A finished folder hands back to its parent, whose cursor already points at the next sibling.
    // Finishing the root takes depth to -1 and ends the loop.
    if (cursors[depth] >= folder->childCount) {
      depth--;
      continue;
    }
    // The cursor moves on before any descent, so the child isn't visited again on the way back.
    // For a root holding folder F with widgets 1 and 2, followed by widget 3, the order is F, 1,
    // 2, 3.
    WidgetNode* child = folder->children[cursors[depth]++];
    if (test(child)) {
      matches++;
      if (found != nullptr) *found = child;
      if (matches >= limit) return matches;
    }
    // The descent doesn't depend on the test, so a folder that matched is searched as well.
    if (child->kind == WIDGET_NODE_FOLDER && depth + 1 < kDepth) {
      depth++;
      folders[depth] = child;
      cursors[depth] = 0;
    }
  }
  return matches;
}

int64_t WidgetFilesSize(WidgetStore* store, int32_t widgetId) {
  int64_t total = 0;
  // Only these three kinds count towards a widget's size; its ".mad" and ".usr" files do not.
  for (int32_t kind : {STORE_KIND_PACKAGE, STORE_KIND_DESCRIPTOR, STORE_KIND_DATA}) {
    const int32_t size = Wst_WidgetFileSize(store, widgetId, kind);
    // An error code is negative and must not lower the total, so a file whose size can't be had
    // counts as nothing.
    if (size > 0) total += size;
  }
  return total;
}

// The context is the settings object that Wst_GetSettings is still building. It can't be taken
// from the store, where it is not set until both files are parsed.
int32_t ParseSizes(WidgetStore*, void* context, intptr_t, const uint8_t* bytes, int32_t length) {
  return Wst_ParseSizeFile(static_cast<StoreSettings*>(context), bytes, length);
}
int32_t ParseTimes(WidgetStore*, void* context, intptr_t, const uint8_t* bytes, int32_t length) {
  return Wst_ParseTimeFile(static_cast<StoreSettings*>(context), bytes, length);
}

// Ends a transfer at whatever stage it is, including none, so a member that was never set up may
// be null. The stream goes before the file it came from, and the final reset puts step back to 0,
// which lets the next Wst_ReadWidgetFile start.
void EndTransfer(WidgetStore* store) {
  StoreTransfer& t = store->transfer;
  if (t.stream != nullptr) {
    Wst_CallFileSlot4(t.stream);
    Wst_ReleaseObject(t.stream);
  }
  Wst_ReleaseObject(t.file);
  Wst_FreeChecksumIndex(t.index);
  t = StoreTransfer{};
}

}  // namespace

int32_t Wst_DefaultConfig(StoreConfig* config) {
  PortStorageRoots roots;
  // The private folder has to exist before its path is handed out. Failure of either call is
  // reported as STORE_NO_MEMORY.
  if (Port_GetStoragePath(&roots) != 0 || Os_MakePrivateFolder(roots.second) != 1) return STORE_NO_MEMORY;
  *config = {.firstBaseDir = roots.first, .secondBaseDir = roots.second, .namePrefix = kPrefix,
             .maxWidgets = kMaxWidgets, .maxFolders = kMaxFolders};
  return 0;
}

// The other functions rely on the zeroes: step 0 means no transfer, a null settings pointer means
// not read yet, and a null list means no loaded records.
WidgetStore* Wst_NewStore() { return static_cast<WidgetStore*>(Wst_AllocZeroed(sizeof(WidgetStore))); }

int32_t Wst_OpenStore(WidgetStore* store) {
  StoreConfig config;
  const int32_t rc = Wst_DefaultConfig(&config);
  return rc != 0 ? rc : Wst_OpenStoreWith(store, &config);
}

int32_t Wst_OpenStoreWith(WidgetStore* store, const StoreConfig* config) {
  // 1. The tree over the second base directory.
  const WidgetTreeConfig treeConfig = {.baseDir = config->secondBaseDir, .namePrefix = config->namePrefix,
                                       .maxWidgets = config->maxWidgets, .maxFolders = config->maxFolders,
                                       .blockSize = STORE_BLOCK_SIZE, .nodeFileName = kNodeFile,
                                       .namesFileName = kNamesFile, .selector = 1};
  store->tree = Wst_NewTree(&treeConfig);
  // 2. The texts, lists and fields.
  store->firstBaseDir = Wst_CopyText(config->firstBaseDir);
  // The store needs heap copies of its own because ClearStore frees these texts.
  store->secondBaseDir = Wst_CopyText(config->secondBaseDir);
  store->namePrefix = Wst_CopyText(config->namePrefix);
  store->maxWidgets = config->maxWidgets;
  store->maxFolders = config->maxFolders;
  store->dataFileSize = STORE_BLOCK_SIZE;
  // One check covers all four allocations, as ClearStore copes with any mix of set and null
  // fields.
  if (store->tree == nullptr || store->firstBaseDir == nullptr || store->secondBaseDir == nullptr ||
      store->namePrefix == nullptr) {
    ClearStore(store);
    return STORE_NO_MEMORY;
  }
  // 3. A journal left behind means an update was cut short.
  for (const char* journal : {"clcf.lck", "clcb.lck"}) {
    StoreFile* file = Wst_NewDirFile(store->secondBaseDir, store->namePrefix);
    // A result of 0 here only means that the name was accepted. The next step then replaces it
    // with 1 when the journal exists or 0 when it doesn't.
    int32_t rc = file != nullptr ? Wst_CallFileSlot1(file, journal) : STORE_NO_MEMORY;
    if (rc == 0) rc = Wst_CallFileSlot2(file);
    Wst_ReleaseObject(file);
    // The store is deliberately left filled here, unlike on an error, because Wst_RecoverStore
    // needs its directories and tree. One journal of the two is enough.
    if (rc == 1) return STORE_INTERRUPTED;
    if (rc < 0) {
      ClearStore(store);
      return Wst_MapStreamError(rc);
    }
  }
  // No store data has been read at this point. Wst_LoadStore does that, or Wst_RecoverStore after
  // an interrupted update.
  return 0;
}

int32_t Wst_RecoverStore(WidgetStore* store) {
  StoreFile* forward = nullptr;
  StoreFile* backward = nullptr;
  StoreTxn* txn = Wst_OpenLockPair(store, &forward, &backward);
  if (txn == nullptr) return STORE_NO_MEMORY;
  const int32_t rc = Wst_RecoverJournals(txn, Wst_DeleteStoreFile, store);
  // The transaction is freed before the two lock files it was opened with; Wst_WriteStoreFile
  // keeps the same order.
  Wst_FreeTxn(txn);
  Wst_ReleaseObject(forward);
  Wst_ReleaseObject(backward);
  // Only negative results are failures. Loading waits until the journals are dealt with, so that
  // the index and the tree are read from recovered files.
  if (rc < 0) return Wst_MapStreamError(rc);
  return Wst_LoadStore(store);
}

int32_t Wst_LoadWidgetIndex(WidgetStore* store) {
  const StoreReadRequest request = {
      .callback = ParseIndex,
      .desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = kIndexFile, .txn = nullptr,
               .index = nullptr, .selector = 1},
      .context = nullptr};
  const int32_t rc = Wst_ReadWholeFile(store, &request, 0);
  // A store without an index file is not an error: it starts with an empty index, and its serials
  // count from 1.
  if (rc == STORE_ABSENT) {
    Wst_ClearWidgetIndex(&store->widgetIndex);
    store->widgetIndex.nextSerial = 1;
    return 0;
  }
  return rc;
}

int32_t Wst_LoadStore(WidgetStore* store) {
  int32_t rc = Wst_LoadWidgetIndex(store);
  if (rc < 0) return Wst_MapStreamError(rc);
  // Runs the time-sliced load to its end, so this call blocks until the tree is read or has
  // failed.
  do {
    rc = Wst_LoadTree(store->tree);
  } while (rc == STORE_AGAIN);
  // Every outcome but an absent tree is final here. What follows only decides whether the store is
  // new.
  if (rc != STORE_ABSENT) return rc < 0 ? Wst_MapStreamError(rc) : 0;
  // Only a store without either tree file is new. A tree file alone is what is left of a tree that
  // was damaged: writing a new one would drop the widgets that the file still lists.
  const int32_t nodes = StoreWideFileExists(store, kNodeFile);
  const int32_t names = StoreWideFileExists(store, kNamesFile);
  if (nodes < 0) return Wst_MapStreamError(nodes);
  if (names < 0) return Wst_MapStreamError(names);
  // For example, a node file without a names file gives 1 and 0 and is refused; only 0 and 0 goes
  // on to create a root.
  if (nodes != 0 || names != 0) return Wst_MapStreamError(STORE_BAD_STATE);
  const StoreTxnRequest request = {.callback = CreateRoot, .context = nullptr};
  return Wst_RunTransaction(store, &request);
}

void Wst_CloseStore(WidgetStore* store) {
  if (store == nullptr) return;
  // The order matters: the transfer, records, settings and install state all go while the tree,
  // index and directories still stand, because ClearStore zeroes every pointer to them.
  EndTransfer(store);
  while (store->loadedRecords != nullptr) Wst_UnloadRecord(store, store->loadedRecords->record);
  if (store->settings != nullptr) {
    Wst_CloseAllDataFiles(store->settings);
    Wst_FreeSettings(store->settings);
  }
  // The install state is released through a function stored beside it. That function receives the
  // whole store, so it has to run before ClearStore.
  if (store->installState != nullptr && store->freeInstallState != nullptr) store->freeInstallState(store);
  ClearStore(store);
  Wst_Free(store);
}

// ---- Lookups ----

int32_t Wst_FindWidgetById(WidgetStore* store, int32_t widgetId, WidgetRecord** record) {
  if (widgetId < 1 || record == nullptr) return STORE_BAD_ARGUMENT;
  *record = nullptr;
  // A record already loaded is returned again, so callers share one object per id. The store owns
  // it: the pointer holds until Wst_UnloadRecord, Wst_DropWidgetEntries or Wst_CloseStore frees
  // it.
  for (LoadedRecord* r = store->loadedRecords; r != nullptr; r = r->next) {
    if (Wst_GetRecordId(r->record) == widgetId) {
      *record = r->record;
      return 0;
    }
  }
  // The table is indexed by widget id, so the id has to stay below slots: with 101 slots, id 100
  // is looked up and id 101 gives no node.
  WidgetNode* node = widgetId < store->tree->slots ? store->tree->table[widgetId] : nullptr;
  // An id that belongs to a folder is treated like one without a node. The load is still tried,
  // with a null node.
  if (node != nullptr && node->kind != WIDGET_NODE_WIDGET) node = nullptr;
  WidgetRecord* loaded = nullptr;
  int32_t rc = Wst_LoadStoreRecord(store, widgetId, node, &loaded);
  if (rc != 0) return rc;
  auto* link = static_cast<LoadedRecord*>(Wst_AllocZeroed(sizeof(LoadedRecord)));
  if (link == nullptr) {
    // The record is not in the list yet, so nothing else would free it.
    Wst_FreeWidgetRecord(loaded);
    return STORE_NO_MEMORY;
  }
  // Appended, so that the list keeps the order of loading.
  link->record = loaded;
  // Walking the address of each next pointer lets an empty list and a filled one be handled alike.
  // The new link's own next is already null from the zeroed allocation.
  LoadedRecord** end = &store->loadedRecords;
  while (*end != nullptr) end = &(*end)->next;
  *end = link;
  *record = loaded;
  return 0;
}

int32_t Wst_FindWidgetForKey(WidgetStore* store, const WidgetNode* node, WidgetRecord** record) {
  if (node == nullptr || record == nullptr) return STORE_BAD_ARGUMENT;
  return Wst_FindWidgetById(store, node->id, record);
}

WidgetNode* Wst_FindWidgetByIdentity(WidgetStore* store, const char* idText, const char* versionText) {
  WidgetNode* found = nullptr;
  Search(
      store, 1,
      [&](WidgetNode* node) {
        // Folders are turned away before the index is consulted, since only widgets are identified
        // by id text and version.
        if (node->kind != WIDGET_NODE_WIDGET) return false;
        const WidgetIndexEntry* entry = Wst_FindIndexEntry(&store->widgetIndex, node->id);
        // A null versionText accepts any version, and the first match in tree order wins.
        return entry != nullptr && SameText(entry->idText, idText) &&
               (versionText == nullptr || SameText(entry->versionText, versionText));
      },
      &found);
  return found;
}

namespace {
// A C copy of a string handle's text (the search compares against it while the heap may move).
char* CopyHandleText(MemHandle handle) {
  // A null handle is copied as an empty text. Its length of 0 also keeps it away from the lock and
  // unlock calls below.
  const int32_t length = handle != nullptr ? Str_HandleLength(handle) : 0;
  char* copy = static_cast<char*>(Mem_Alloc(length + 1));
  if (copy == nullptr) return nullptr;
  if (length > 0) std::memcpy(copy, Mem_Lock(handle), static_cast<size_t>(length));
  if (length > 0) Mem_Unlock(handle);
  copy[length] = 0;
  return copy;
}

WidgetNode* FindCopyOf(WidgetStore* store, const WidgetIndexEntry* entry) {
  if (entry == nullptr) return nullptr;
  char* id = CopyHandleText(entry->idText);
  char* version = CopyHandleText(entry->versionText);
  // A failed copy gives the same null answer as a search without a match, so callers can't tell
  // the two apart.
  WidgetNode* node = id != nullptr && version != nullptr ? Wst_FindWidgetByIdentity(store, id, version) : nullptr;
  Mem_Free(id);
  Mem_Free(version);
  return node;
}
}  // namespace

WidgetNode* Wst_FindInstalledCopy(WidgetStore* store, int32_t widgetId) {
  // The result can be the widget itself: its own node, if it is in the tree, matches its own id
  // text and version.
  return FindCopyOf(store, Wst_FindIndexEntry(&store->widgetIndex, widgetId));
}

WidgetNode* Wst_FindWidgetBySerial(WidgetStore* store, int32_t serial) {
  // The first entry with the serial decides. If no node matches that entry, the answer is null and
  // later entries are not tried.
  for (const WidgetIndexEntry* e = store->widgetIndex.first; e != nullptr; e = e->next)
    if (e->serial == serial) return FindCopyOf(store, e);
  return nullptr;
}

const char* Wst_GetNodeName(WidgetStore* store, const WidgetNode* node) {
  if (node == nullptr) return nullptr;
  if (node->kind == WIDGET_NODE_FOLDER) return node->name;
  const WidgetIndexEntry* entry = Wst_FindIndexEntry(&store->widgetIndex, node->id);
  // This points straight into the handle's block without locking it, so it holds only while the
  // heap doesn't move that block. A folder's name above is a plain pointer in its node.
  return entry != nullptr && entry->name != nullptr ? static_cast<const char*>(entry->name->block) : nullptr;
}

int32_t Wst_CountNodes(WidgetStore* store, int32_t filter) {
  if (filter != WIDGET_FILTER_FOLDERS && filter != WIDGET_FILTER_WIDGETS && filter != WIDGET_FILTER_BOTH)
    return STORE_BAD_ARGUMENT;
  // An unread tree is reported as busy, so that it can't be mistaken for an empty store with a
  // count of 0.
  if (store->tree == nullptr || store->tree->root == nullptr) return STORE_BUSY;
  // The limit is the most nodes the store is configured to hold, and no node is wanted back, hence
  // the null found pointer.
  return Search(
      store, store->maxWidgets + store->maxFolders,
      [&](WidgetNode* node) {
        return filter == WIDGET_FILTER_BOTH || (filter == WIDGET_FILTER_FOLDERS && node->kind == WIDGET_NODE_FOLDER) ||
               (filter == WIDGET_FILTER_WIDGETS && node->kind == WIDGET_NODE_WIDGET);
      },
      nullptr);
}

int64_t Wst_StoreSize(WidgetStore* store) {
  WidgetNode* root = store->tree != nullptr ? store->tree->root : nullptr;
  if (root == nullptr) return 0;
  int64_t total = 0;
  for (int32_t i = 0; i < root->childCount; i++)
    if (root->children[i]->kind == WIDGET_NODE_WIDGET) total += WidgetFilesSize(store, root->children[i]->id);
  return total;
}

int64_t Wst_SpaceAfterInstall(WidgetStore* store, WidgetRecord* record, const WidgetNode* replaced) {
  // One extra block is added on top of the record's own install size.
  int64_t total = Wst_StoreSize(store) + Wst_RecordInstallSize(record) + STORE_BLOCK_SIZE;
  // The replaced widget's files are taken off again, as Wst_StoreSize counted them. With 500000
  // bytes held, 40000 to install and 30000 replaced, the result is 510000 plus one block.
  if (replaced != nullptr) total -= WidgetFilesSize(store, replaced->id);
  return total;
}

// ---- Settings ----

int32_t Wst_GetSettings(WidgetStore* store, StoreSettings** settings) {
  // The settings are read on first use and then kept by the store, which also frees them; callers
  // only borrow the pointer.
  if (store->settings == nullptr) {
    StoreSettings* made = Wst_NewSettings(store);
    if (made == nullptr) return STORE_NO_MEMORY;
    const struct {
      const char* name;
      StoreWholeFileCallback parse;
    } files[] = {{kSizesFile, ParseSizes}, {kTimesFile, ParseTimes}};
    for (const auto& f : files) {
      const StoreReadRequest request = {
          .callback = f.parse,
          .desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = f.name, .txn = nullptr,
                   .index = nullptr, .selector = 1},
          .context = made};
      const int32_t rc = Wst_ReadWholeFile(store, &request, 0);
      // An absent file leaves the values that Wst_NewSettings gave. Any other error discards the
      // half-built object, and since store->settings is still null, the next call tries again.
      if (rc < 0 && rc != STORE_ABSENT) {
        Wst_FreeSettings(made);
        return rc;
      }
    }
    store->settings = made;
  }
  *settings = store->settings;
  return 0;
}

void Wst_DropWidgetEntries(WidgetStore* store, const WidgetNode* node, int32_t keepDataSize) {
  if (node == nullptr) return;
  // With keepDataSize set, the recorded data size outlives the widget's other entries. Settings
  // that were never read are not loaded just for this.
  if (store->settings != nullptr && !keepDataSize) Wst_DropDataSize(store->settings, node->id);
  for (LoadedRecord* r = store->loadedRecords; r != nullptr; r = r->next) {
    if (Wst_GetRecordId(r->record) == node->id) {
      Wst_UnloadRecord(store, r->record);
      // The break is needed because the call has just freed r, so the loop must not read r->next.
      break;
    }
  }
  // Only the index entry goes here; the node itself stays in the tree and is still readable by the
  // caller.
  Wst_RemoveIndexEntry(&store->widgetIndex, node->id);
}

void Wst_UnloadRecord(WidgetStore* store, WidgetRecord* record) {
  // link points at the pointer that leads to the current entry, so the first entry is unlinked
  // like any other. A record that is not in the list is neither unlinked nor freed.
  for (LoadedRecord** link = &store->loadedRecords; *link != nullptr; link = &(*link)->next) {
    if ((*link)->record != record) continue;
    LoadedRecord* gone = *link;
    *link = gone->next;
    Wst_Free(gone);
    Wst_FreeWidgetRecord(record);
    return;
  }
}

// ---- Single files ----

int32_t Wst_WidgetFileName(int32_t widgetId, int32_t kind, char* name) {
  const char* extension = Extension(kind);
  // The upper bound keeps the number to four digits: id 7 as a package gives "0007.wgt", 8
  // characters and the terminator, well within the 16 bytes callers provide.
  if (extension == nullptr || widgetId < 0 || widgetId > 9999) return STORE_BAD_ARGUMENT;
  std::snprintf(name, 16, "%04d%s", static_cast<int>(widgetId), extension);
  return 0;
}

int32_t Wst_WidgetFileSize(WidgetStore* store, int32_t widgetId, int32_t kind) {
  char name[16];
  if (Wst_WidgetFileName(widgetId, kind, name) != 0) return STORE_BAD_ARGUMENT;
  // No layer flags are set, so the size is asked of the file under its plain name, without mirror,
  // blocks or checksum.
  const StoreOpenDesc desc = {.flags = 0, .name = name, .txn = nullptr, .index = nullptr, .selector = 0};
  StoreFile* file = Wst_OpenFile(store, &desc);
  if (file == nullptr) return STORE_NO_MEMORY;
  const int32_t size = Wst_CallFileSlot4(file);
  Wst_ReleaseObject(file);
  return size;
}

int32_t Wst_ReadWidgetFile(WidgetStore* store, int32_t widgetId, int32_t kind, uint8_t* buffer, int32_t size) {
  StoreTransfer& t = store->transfer;
  // The store has room for one transfer. Until it ends, each call must repeat the same widget,
  // kind and buffer; size is not compared, and the one from the first call stays in force.
  if (t.step != 0 && (t.kind != kind || t.widgetId != widgetId || t.buffer != buffer)) return STORE_BUSY;
  if (t.step == 0) {
    if (buffer == nullptr || size < 0 || !Checksummed(kind)) return STORE_BAD_ARGUMENT;
    t = StoreTransfer{};
    t.step = 1;
    t.kind = kind;
    t.widgetId = widgetId;
    t.buffer = buffer;
    t.size = size;
    // The first call only sets things up and answers STORE_AGAIN; no data is read until later
    // calls. The index is opened outside any transaction because this path only reads.
    t.index = Wst_OpenChecksumIndex(store, nullptr);
    char name[16];
    StoreOpenDesc desc;
    if (t.index == nullptr || Describe(widgetId, kind, name, nullptr, t.index, &desc) != 0 ||
        (t.file = Wst_OpenFile(store, &desc)) == nullptr) {
      EndTransfer(store);
      return STORE_NO_MEMORY;
    }
    return STORE_AGAIN;
  }
  int32_t rc = 0;
  if (t.step == 1) {
    // The index has to be loaded before the stream is opened, because the file object checks its
    // data against it.
    rc = Wst_LoadChecksumIndex(t.index);
    if (rc == STORE_AGAIN) return rc;
    if (rc == STORE_ABSENT) rc = 0;  // no index: the file's own check refuses it
    if (rc == 0) rc = Wst_CallFileSlot3(t.file, 0, &t.stream);
    if (rc == 0) {
      t.step = 2;
      // With nothing to read, the nested call finds done equal to size, ends the transfer and
      // returns 0, which saves the caller another round.
      return t.size == 0 ? Wst_ReadWidgetFile(store, widgetId, kind, buffer, size) : STORE_AGAIN;
    }
  } else if (t.done < t.size) {
    // Each call reads at most one chunk: a size of 70000 takes reads of 32768, 32768 and 4464
    // bytes when each is filled.
    const int32_t want = t.size - t.done < kReadChunk ? t.size - t.done : kReadChunk;
    const int32_t n = Wst_CallFileSlot1(t.stream, t.buffer + t.done, want);
    if (n == STORE_AGAIN) return n;
    if (n > 0) {
      t.done += n;
      // The read that completes the size falls through to the clean-up below with rc still 0.
      if (t.done < t.size) return STORE_AGAIN;
    } else {
      // The data ended short of the size taken for it: no more will come.
      rc = n == 0 ? STORE_READ_FAILED : n;
    }
  }
  // Reached on success and on failure alike, so any answer other than STORE_AGAIN means that the
  // transfer is over and the stream and file are gone.
  EndTransfer(store);
  if (rc == STORE_READ_FAILED) return rc;
  return rc < 0 ? Wst_MapStreamError(rc) : 0;
}

// The caller's buffer is not freed and keeps whatever had been read into it.
void Wst_CancelWidgetFile(WidgetStore* store) { EndTransfer(store); }

int32_t Wst_WriteStoreFile(WidgetStore* store, int32_t widgetId, int32_t kind, const uint8_t* bytes, int32_t size) {
  if (kind != STORE_KIND_MAD && kind != STORE_KIND_USER && kind != STORE_KIND_SIZES) return STORE_BAD_ARGUMENT;
  if (size < 0 || (size > 0 && bytes == nullptr)) return STORE_BAD_ARGUMENT;
  StoreFile* forward = nullptr;
  StoreFile* backward = nullptr;
  StoreTxn* txn = Wst_OpenLockPair(store, &forward, &backward);
  if (txn == nullptr) return STORE_NO_MEMORY;
  // Of the three kinds accepted, only STORE_KIND_USER is checksummed, so only it needs the index
  // loaded before the write and saved after it.
  const bool withIndex = kind == STORE_KIND_USER;
  ChecksumIndex* index = withIndex ? Wst_OpenChecksumIndex(store, txn) : nullptr;
  char name[16];
  StoreOpenDesc desc;
  int32_t rc = withIndex && index == nullptr ? STORE_NO_MEMORY : Describe(widgetId, kind, name, txn, index, &desc);
  StoreFile* file = rc == 0 ? Wst_OpenFile(store, &desc) : nullptr;
  if (rc == 0 && file == nullptr) rc = STORE_NO_MEMORY;
  if (rc == 0 && withIndex) {
    // The index was opened inside this transaction, so the transaction is begun before the index
    // is read through it.
    rc = Wst_BeginTxn(txn);
    if (rc == 0) {
      do {
        rc = Wst_LoadChecksumIndex(index);
      } while (rc == STORE_AGAIN);
    }
    // Without an index file the write goes ahead, and the save below writes the index.
    if (rc == STORE_ABSENT) rc = 0;
  }
  if (rc == 0) rc = Wst_PrepareTxn(txn);
  // Remembered separately because rc is overwritten from here on, and only a prepared transaction
  // may be undone.
  const bool prepared = rc == 0;
  StoreStream* stream = nullptr;
  // For size 0 no stream is opened, but the transaction is still prepared and committed.
  if (rc == 0 && size > 0) {
    rc = Wst_CallFileSlot3(file, 1, &stream);
    for (int32_t done = 0; rc >= 0 && done < size;) {
      const int32_t n = Wst_CallFileSlot3(stream, bytes + done, size - done);
      // STORE_AGAIN just repeats the write from the same offset. A write that takes no bytes
      // counts as a failure, since the loop would otherwise never end.
      if (n <= 0 && n != STORE_AGAIN) rc = n < 0 ? n : STORE_WRITE_FAILED;
      if (n > 0) done += n;
    }
    if (stream != nullptr) {
      const int32_t closed = Wst_CallFileSlot4(stream);
      // The stream is closed even after a failed write, but an earlier error is kept in preference
      // to the one from closing.
      if (rc >= 0 && closed < 0) rc = closed;
      Wst_ReleaseObject(stream);
    }
  }
  if (rc >= 0 && withIndex) {
    // Saving comes after the stream is closed, because an entry is marked as writing for as long
    // as its stream is open.
    while ((rc = Wst_SaveChecksumIndex(index)) == STORE_AGAIN) {
    }
  }
  if (rc >= 0) rc = Wst_CommitTxn(txn);
  // A failure in the write, the index save or the commit itself leads here, so that the update is
  // taken back as a whole.
  if (rc < 0 && prepared) Wst_UndoPreparedTxn(txn);
  // The file and index were opened with the transaction, so they are released before it, and the
  // lock files go last.
  Wst_ReleaseObject(file);
  Wst_FreeChecksumIndex(index);
  Wst_FreeTxn(txn);
  Wst_ReleaseObject(forward);
  Wst_ReleaseObject(backward);
  return rc < 0 ? Wst_MapStreamError(rc) : 0;
}
