// The widget store object as far as the store's file layers read it: its base directories, name
// prefix and limits, and the widget tree. The store's own operations (opening, recovery, the widget
// index and settings) build on this record later; until then tests fill it themselves.
#pragma once

#include <cstdint>

struct WidgetTree;
struct StoreTxn;

// Where the store keeps its files and how many widgets and folders its tree may hold.
struct StoreConfig {
  const char* firstBaseDir;   // per-widget files; ends in a separator
  const char* secondBaseDir;  // store-wide files and the journals; ends in a separator
  const char* namePrefix;     // "wm"
  int32_t maxWidgets;         // 100
  int32_t maxFolders;         // 1
};

// The store object, in its field order. Fields of later components are opaque here.
struct WidgetStore {
  WidgetTree* tree;
  char* firstBaseDir;
  char* secondBaseDir;
  char* namePrefix;
  int32_t maxWidgets;
  int32_t maxFolders;
  void* widgetIndex;
  int32_t nextSerial;
  void* loadedRecords;
  void* settings;
  // The current transfer or update: the transaction that a running update writes its files in.
  int32_t transferStep;
  StoreTxn* transaction;
  int32_t installFlag;
  int32_t dataFileWidget;
  int32_t dataFileSize;
};
