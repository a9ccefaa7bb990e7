// The widget store object: the player's database of installed widgets. It owns the widget tree, the
// widget index "capi.uni", the settings record ("ccst.uni", "pref.uni"), the records loaded so far,
// and the state of the one single-file transfer that may run at a time. The application object
// makes and opens it at start-up (recovering an interrupted update first when a journal is left)
// and closes it at exit.
//
// Per-widget files are named by the widget id as four digits and an extension ("0012.mad") in the
// first base directory; store-wide files are in the second. Both are the storage folder under the
// data root, and every name carries the "wm" prefix on disk. UI thread only.
#pragma once

#include <cstdint>

#include "widgets/widget_index.h"

struct WidgetTree;
struct WidgetNode;
struct WidgetRecord;
struct StoreTxn;
struct StoreFile;
struct StoreStream;
struct ChecksumIndex;
struct StoreSettings;

// Where the store keeps its files and how many widgets and folders its tree may hold.
struct StoreConfig {
  const char* firstBaseDir;   // per-widget files; ends in a separator
  const char* secondBaseDir;  // store-wide files and the journals; ends in a separator
  const char* namePrefix;     // "wm"
  int32_t maxWidgets;         // 100
  int32_t maxFolders;         // 1
};

// The loaded records, in the order they were loaded.
struct LoadedRecord {
  LoadedRecord* next;
  WidgetRecord* record;
};

// The one single-file read that may run in a store (per-widget files read into a caller's buffer).
struct StoreTransfer {
  int32_t step;          // 0 none, 1 loading the checksum index, 2 reading
  int32_t kind;          // the file kind in transfer
  int32_t widgetId;
  ChecksumIndex* index;
  StoreFile* file;
  StoreStream* stream;
  uint8_t* buffer;       // the caller's
  int32_t done;
  int32_t size;
};

// The store object, in its field order.
struct WidgetStore {
  WidgetTree* tree;
  char* firstBaseDir;
  char* secondBaseDir;
  char* namePrefix;
  int32_t maxWidgets;
  int32_t maxFolders;
  WidgetIndex widgetIndex;  // with the next serial number
  LoadedRecord* loadedRecords;
  StoreSettings* settings;  // none until first needed
  StoreTransfer transfer;
  // The current update: the transaction that a running update writes its files in.
  StoreTxn* transaction;
  int32_t installFlag;
  void* installState;       // the install or uninstall in progress (its own record)
  void (*freeInstallState)(WidgetStore* store);
  int32_t dataFileWidget;   // the widget whose data file is in transfer, 0 none
  int32_t dataFileSize;     // STORE_BLOCK_SIZE
};

// The kinds of store files.
enum : int32_t {
  STORE_KIND_PACKAGE = 0,     // id ".wgt", checksummed
  STORE_KIND_DESCRIPTOR = 1,  // id ".wdf", checksummed
  STORE_KIND_INDEX = 4,       // "capi.uni", mirrored and blocked
  STORE_KIND_MAD = 5,         // id ".mad", mirrored and blocked
  STORE_KIND_USER = 6,        // id ".usr", checksummed
  STORE_KIND_TIMES = 8,       // "ccst.uni", mirrored and blocked
  STORE_KIND_SIZES = 10,      // "pref.uni", mirrored and blocked
  STORE_KIND_DATA = 11,       // id ".pre", checksummed
};

// Results of the store beyond the layer codes.
constexpr int32_t STORE_INTERRUPTED = -41;  // a journal shows an interrupted update: recover
constexpr int32_t STORE_BUSY = -36;         // another transfer of the kind runs, or not supported

// The storage folder under the data root (made when missing) for both base directories, "wm", 100
// widgets and 1 folder. The texts live in a buffer of the port's until its next call. 0, or -6 when
// no data root is known or the folder cannot be made.
int32_t Wst_DefaultConfig(StoreConfig* config);

// Start-up and shutdown, in this order.
WidgetStore* Wst_NewStore();
// Sets the store up from the default configuration: 0, STORE_INTERRUPTED (the store stays set up
// for Wst_RecoverStore), or an error (-6). Wst_OpenStoreWith takes the configuration.
int32_t Wst_OpenStore(WidgetStore* store);
int32_t Wst_OpenStoreWith(WidgetStore* store, const StoreConfig* config);
// After STORE_INTERRUPTED: finishes or undoes the update from its journals, then loads the store.
int32_t Wst_RecoverStore(WidgetStore* store);
// Loads the widget index and the tree. When neither tree file exists (a first start) an update
// writes a tree of the root alone; one tree file without the other is a damaged store (-14
// translated), and nothing is written over it. 0 or the translated error.
int32_t Wst_LoadStore(WidgetStore* store);
// Reads "capi.uni" into the index (replacing its entries); a missing or empty file sets the next
// serial to 1.
int32_t Wst_LoadWidgetIndex(WidgetStore* store);
// Frees everything the store holds, and the store. Nothing for none.
void Wst_CloseStore(WidgetStore* store);

// Lookups.
// The record of a widget id, loaded and kept on first use: -8 for an id below 1 or no out
// argument, -5 when the widget does not exist, -6.
int32_t Wst_FindWidgetById(WidgetStore* store, int32_t widgetId, WidgetRecord** record);
int32_t Wst_FindWidgetForKey(WidgetStore* store, const WidgetNode* node, WidgetRecord** record);
// The first widget node, depth first, whose index entry has the id text (and version, when given).
WidgetNode* Wst_FindWidgetByIdentity(WidgetStore* store, const char* idText, const char* versionText);
WidgetNode* Wst_FindInstalledCopy(WidgetStore* store, int32_t widgetId);
WidgetNode* Wst_FindWidgetBySerial(WidgetStore* store, int32_t serial);
// A folder's name, a widget's index-entry name (the entry's text), or none.
const char* Wst_GetNodeName(WidgetStore* store, const WidgetNode* node);
// Folders (2), widgets (3) or both (4) below the root; -8 for another filter, -36 without a root.
int32_t Wst_CountNodes(WidgetStore* store, int32_t filter);
// The bytes of the ".wgt", ".wdf" and ".pre" files of the root's widgets.
int64_t Wst_StoreSize(WidgetStore* store);
// The store's size after installing the record, replacing the node's files when one is given.
int64_t Wst_SpaceAfterInstall(WidgetStore* store, WidgetRecord* record, const WidgetNode* replaced);

// The settings record, read from "pref.uni" and "ccst.uni" on first use (missing files are empty
// lists): 0 with *settings, or the read's error.
int32_t Wst_GetSettings(WidgetStore* store, StoreSettings** settings);
// Forgets a widget in memory: its data-size entry (unless kept), its index entry, its loaded record.
void Wst_DropWidgetEntries(WidgetStore* store, const WidgetNode* node, int32_t keepDataSize);

// Single store files.
// The per-widget file's name ("0012.mad") into name (at least 16 bytes): 0, or -8 for an id
// outside 0..9999 or a kind without one.
int32_t Wst_WidgetFileName(int32_t widgetId, int32_t kind, char* name);
// The plain size of a per-widget file (no checksum layer): the size, -5 when absent, or an error.
int32_t Wst_WidgetFileSize(WidgetStore* store, int32_t widgetId, int32_t kind);
// Reads a per-widget file (kinds 0, 1, 6) of a known size into the buffer, a chunk a call: -2 while
// unfinished, 0 when the size is read, or an error (-17 when the data ends short of the size,
// -57 for a checksum that does not match). -36 while another file is in transfer.
int32_t Wst_ReadWidgetFile(WidgetStore* store, int32_t widgetId, int32_t kind, uint8_t* buffer, int32_t size);
// Ends a read in transfer early.
void Wst_CancelWidgetFile(WidgetStore* store);
// Writes a per-widget file (kinds 5 and 6) or a store-wide one (10) in its own transaction; empty
// content deletes the file. 0 or the translated error; nothing changes on failure.
int32_t Wst_WriteStoreFile(WidgetStore* store, int32_t widgetId, int32_t kind, const uint8_t* bytes, int32_t size);
// Removes the record from the loaded list and frees it.
void Wst_UnloadRecord(WidgetStore* store, WidgetRecord* record);
