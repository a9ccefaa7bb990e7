// The widget loader: serves a widget view's documents from "widget://localhost/".
//
// Every open widget view owns a WidgetLoad, and through it a loader record: the data of a
// LoadCacheItem whose LoadGroup takes every load of the view. A request continuing one of the view's
// loads (its source handle carries the record as cache item) is admitted into the group when its URL
// lies inside the widget; the widget scheme then runs each entry through the loader's steps: once per
// view, read "config.xml" into the view's ViewConfig (states 1-4) and the widget's data file
// (preferences and usage counters) under the host's data lock (states 5-7); then (state 8) serve
// each document from the widget's content files. Every step does at most one read (4,096 bytes of
// configuration or data file, 32,767 of a document) and returns.
//
// Document paths are percent-decoded and must then name a content file inside the widget: "..",
// a leading '/', '\\', ':', '|' or NUL give -8 whichever way they were written.
//
// Data file (numbers big-endian): preference entries {key length, value length, key, value}, the end
// mark 0xFF, the usage record's length (4 bytes) and the enciphered usage record. An empty data file
// means no preferences and fresh counters.
//
// The loader record also owns the widget content, so that an entry that outlives its view still
// closes its file; a view released while other loads still hold the record saves its data file at
// once and unlinks itself. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"
#include "foundation/port/date_time.h"
#include "net/load_group.h"
#include "widgets/pref_store.h"
#include "widgets/usage_record.h"
#include "widgetpkg/view_config.h"
#include "widgetpkg/widget_content.h"

struct WidgetStore;
struct WidgetLoad;
struct WidgetLoader;

constexpr intptr_t WGT_LOADER_KIND = 1001;
constexpr int32_t WGT_READ_CHUNK = 4096;
constexpr int32_t WGT_DOCUMENT_CHUNK = 32767;
constexpr int32_t WGT_PREF_LIMIT = 102400;
constexpr uint32_t WGT_REQF_OUTSIDE = 0x2000000;  // set on a request the view's group refused
constexpr uint32_t WGT_LOADER_PAUSED = 1;         // loader flag: every step answers -3

// Loader states.
enum : int32_t {
  WGT_LS_CONTENT = 0, WGT_LS_OPEN_CONFIG = 1, WGT_LS_READ_CONFIG = 2, WGT_LS_PARSE_CONFIG = 3,
  WGT_LS_CLOSE_CONFIG = 4, WGT_LS_OPEN_DATA = 5, WGT_LS_READ_DATA = 6, WGT_LS_CLOSE_DATA = 7,
  WGT_LS_SERVE = 8,
};

// A released view's data file that waits for the data lock: written as soon as its holder lets go.
struct WgtPendingSave {
  WgtPendingSave* next;
  uint32_t reference;         // the widget's
  uint8_t* block;             // the whole data file
  int32_t length;
};

// The loader's part of the widget runtime: one per browser, set up once by Wgt_InitLoaderHost.
struct WidgetLoaderHost {
  LoadGroupHandler handler;   // the widget documents' group handler (kind 1001)
  LoadSourceOps schemeOps;    // the widget scheme: the in-memory scheme with four slots replaced
  Tree nodeStore;             // where the groups' records live
  WidgetStore* store;
  int32_t readChunk;          // 4,096
  int32_t openLimit;          // documents read at once, -1 without limit
  const void* dataLock;       // who reads or writes a data file (a loader, an update check), or null
  WgtPendingSave* pendingSaves;  // views released while another held the lock, oldest first
  // Optional; a non-zero answer of viewOpened fails Wgt_NewLoad.
  int32_t (*viewOpened)(WidgetLoaderHost* host, WidgetLoad* load);
  void (*viewClosed)(WidgetLoaderHost* host, WidgetLoad* load);
  intptr_t owner;             // the runtime's word
};

// One open view.
struct WidgetLoad {
  WidgetLoaderHost* host;
  intptr_t callerWord;        // handed back on reload
  Atom base;                  // "widget://localhost/", one reference
  WidgetHandle* content;      // the widget content (owned by the loader record)
  LoadCacheItem* group;       // the loader record's item, one reference
  int32_t displayMode;        // 0 docked, 1 restored (initial), 2 maximised
  TimeStamp openTime;         // when the view opened or its time was last counted
  UsageCounters* usage;
  int32_t timeCounted;        // non-zero: the open time is not counted on release
};

// The loader record, the data of the view's cache item. The source record comes first: the
// scheme's instances reach the record through it.
struct WidgetLoader {
  LoadGroupSource source;
  LoadGroup group;
  WidgetLoaderHost* host;
  WidgetStore* store;
  uint32_t reference;         // store widget id, or WGT_FOLDER_REFERENCE + folder index
  uint32_t flags;             // WGT_LOADER_PAUSED
  int32_t state;
  int32_t documentsReading;
  WidgetLoad* load;           // null once the view let go
  WidgetHandle* content;
  ViewConfig config;
  PrefStore* prefs;
  WidgetHandle* file;         // config.xml or the data file of the current step
  uint8_t* buffer;
  int32_t bufferSize;
  int32_t filled;
  ViewConfigParser* parser;   // states 1-4
  PrefReader reader;          // states 5-7
  int32_t dataSize;
  int32_t dataRead;
  int32_t lastError;          // the code that ended the once-per-view steps, 0 while none
};

// The widget scheme's instance of one entry: the in-memory scheme's three words, then the open
// document and the record reference the entry holds.
struct WidgetDocHandle {
  const LoadSourceOps* table;
  intptr_t zero;
  LoadGroupSource* source;
  WidgetHandle* file;
  LoadCacheItem* item;
};

// Fills the host for a load manager, its MIME and scheme registries and the widget store, and
// registers the widget scheme with the manager (SCHEME_WIDGET): 1, or 0 when the node store cannot be
// made or no scheme slot is free. A widget: load outside every view's group fails with -1.
int32_t Wgt_InitLoaderHost(WidgetLoaderHost* host, LoadManager* manager, WidgetStore* store);
void Wgt_FreeLoaderHost(WidgetLoaderHost* host);

// A new view's load for a widget reference: the WidgetLoad, or null with *code -6 or the code of
// opening the widget content (or of the view-opened callback).
WidgetLoad* Wgt_NewLoad(WidgetLoaderHost* host, uint32_t reference, intptr_t callerWord, Atom base, int32_t* code);
// Counts the open time unless already counted, tells the view-closed callback, saves and lets go.
void Wgt_FreeLoad(WidgetLoad* load);
// The record of a load.
WidgetLoader* Wgt_LoaderOf(WidgetLoad* load);

// Admission of a request into the view's group (the handler's open slot): 0 with an entry; -5 for
// a URL outside the widget (flagged WGT_REQF_OUTSIDE) or a continued load whose referrer is
// outside; -1 when the entry cannot be made.
int32_t Wgt_AdmitEntry(LoadCacheItem* item, LoadRequest* request, LoadEntry** outEntry);
// One step of the loader for an entry: 0 done, -2 call again, -3 paused, or an error.
int32_t Wgt_LoadStep(WidgetLoader* loader, LoadEntry* entry);
// The content name of a widget URL's path: the percent-decoded path without its leading '/'
// into name (capacity bytes), its length; -8 for a path of fewer than two characters or one that
// could leave the widget.
int32_t Wgt_WidgetPathName(const char* url, int32_t length, char* name, int32_t capacity);

// Preferences: 1 / 0.
int32_t Wgt_GetPreference(WidgetLoad* load, const uint8_t* key, int32_t keyLength, const uint8_t** value,
                          int32_t* valueLength);
int32_t Wgt_SetPreference(WidgetLoad* load, const uint8_t* key, int32_t keyLength, const uint8_t* value,
                          int32_t valueLength);
int32_t Wgt_RemovePreference(WidgetLoad* load, const uint8_t* key, int32_t keyLength);
// Writes the data file under the data lock: 0, -2 while another view holds it, -6, or the write's code.
int32_t Wgt_SavePreferences(WidgetLoad* load);
int32_t Wgt_SaveDataFile(WidgetLoader* loader);
// Lets go of the data lock when holder has it; the data files of views released meanwhile are then
// written, in the order they were released.
void Wgt_ReleaseDataLock(WidgetLoaderHost* host, const void* holder);
// Adds the seconds since the open time to the counters under the current display mode; the open
// time becomes now. 0.
int32_t Wgt_AccountOpenTime(WidgetLoad* load);
