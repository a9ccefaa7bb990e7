// The in-memory record of one widget: its names, id and version, its descriptor and package with
// their parsed configuration values, where it came from, whether it is signed, and the shell's data
// about it. Two kinds share the layout and one operation table: the installation kind, filled by a
// download from a descriptor and a package (its operations are the package checks', widgetpkg/),
// and the store kind, standing for an installed widget (the store object's, not built yet).
//
// The configuration values are widgetpkg's records; this layer holds them by pointer only.
// UI thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"

struct WidgetConfigValues;
struct WidgetRecord;
struct WidgetStore;
struct WidgetNode;

// The record's operation table (the slots 40 to 62 of the record's operations, in that order).
struct WidgetRecordOps {
  void (*release)(WidgetRecord* record);
  int32_t (*setName)(WidgetRecord* record, const char* text, int32_t length);
  int32_t (*setSecondName)(WidgetRecord* record, const char* text, int32_t length);
  int32_t (*setId)(WidgetRecord* record, const char* text, int32_t length);
  int32_t (*setVersion)(WidgetRecord* record, const char* text, int32_t length);
  int32_t (*setStateWord)(WidgetRecord* record, int32_t value);
  int32_t (*setDescriptor)(WidgetRecord* record, const uint8_t* bytes, int32_t length);
  int32_t (*loadDescriptor)(WidgetRecord* record);
  int32_t (*setDescriptorUrl)(WidgetRecord* record, Atom url);
  int32_t (*setPackage)(WidgetRecord* record, MemHandle bytes, int32_t size, int32_t charset);
  int32_t (*loadPackage)(WidgetRecord* record);
  int32_t (*dropPackage)(WidgetRecord* record);
  int32_t (*setPackageUrl)(WidgetRecord* record, Atom url);
  int32_t (*setSigned)(WidgetRecord* record, int32_t flag);
  int32_t (*setExtraText)(WidgetRecord* record, const char* text);
  int32_t (*checkPackage)(WidgetRecord* record);
  const char* (*packageMessage)(WidgetRecord* record);
  int32_t (*checkDescriptor)(WidgetRecord* record);
  const char* (*descriptorMessage)(WidgetRecord* record);
  int32_t (*setPendingData)(WidgetRecord* record, void* item);
  int32_t (*hasPendingData)(WidgetRecord* record);
  int32_t (*slot61)(WidgetRecord* record);
  int32_t (*slot62)(WidgetRecord* record, void* out);
};

// Releases a pending data item with the record's context.
typedef void (*WidgetPendingRelease)(void* context, void* item);

struct WidgetRecord {
  MemHandle firstName;      // string handle; installation kind only
  MemHandle name;           // string handle
  MemHandle idText;         // WCFG_ID
  int32_t versionMajor;
  int32_t versionMinor;
  int32_t versionMicro;
  MemHandle versionText;
  int32_t stateWord;        // saved in ".mad"
  WidgetConfigValues* descriptorValues;  // the ".wdf" bytes and values, or null
  Atom descriptorUrl;
  MemHandle package;        // the ".wgt" bytes; borrowed from the download, never freed here
  int32_t packageSize;
  Atom packageUrl;
  WidgetConfigValues* packageValues;     // "config.xml" of the package, or null
  int32_t packageCharset;   // -1 unset
  int32_t signedFlag;       // -1 not decided, 0 unsigned, 1 signed
  Atom extraText;
  int32_t signerDomain;
  int32_t serial;
  int32_t widgetId;
  const WidgetRecordOps* ops;
  // The shell's user data.
  void* userCallbacks;
  int32_t userDataPresent;
  intptr_t userData;
  void* userContext;
  WidgetStore* owner;
  WidgetNode* node;
  // Installation kind: the data item a download leaves with the record, and the checks' messages.
  void* pendingData;
  int32_t pendingState;
  WidgetPendingRelease pendingRelease;
  void* pendingContext;
  const char* packageMessage;     // one of the checks' constant texts, or null before the check
  const char* descriptorMessage;
};

// The version rule: two or three "."-separated decimal fields of 0 to 99 after trimming white
// space; a missing micro field is 0. 0, or -8 for anything else.
int32_t Wst_ParseVersion(int32_t* major, int32_t* minor, int32_t* micro, const char* text, int32_t length);
