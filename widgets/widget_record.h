// The in-memory record of one widget: its names, id and version, its descriptor and package with
// their parsed configuration values, where it came from, whether it is signed, and the shell's data
// about it. Two kinds share the layout and one operation table: the installation kind, filled by a
// download from a descriptor and a package (its operations are the package checks', widgetpkg/),
// and the store kind, standing for an installed widget (its operations are the store's,
// store_record.cpp).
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

// The shell's callbacks for its own data about a widget (kept in the widget's ".usr" file).
struct WidgetUserCallbacks {
  // With no buffer: the size the value needs; with a buffer of that size: the bytes written.
  int32_t (*serialise)(void* context, intptr_t value, uint8_t* buffer, int32_t size);
  // Makes *value from the bytes: 0 or an error.
  int32_t (*parse)(void* context, intptr_t* value, const uint8_t* bytes, int32_t size);
  void (*free)(void* context, intptr_t value);
};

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
  MemHandle package;        // the ".wgt" bytes: the download's (borrowed) or, for a store record, its own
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
  WidgetUserCallbacks userCallbacks;  // all three null until set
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
  // Store kind: the file being read in steps (0 none, 1 the descriptor, 2 the package) into a
  // block locked while the read runs.
  int32_t loadingKind;
  MemHandle loadingBlock;
  int32_t loadingSize;
};

// What the store needs of the configuration documents, which live in a layer above it; that layer
// installs them (without them a store record loads no descriptor or package).
struct WidgetConfigHooks {
  // Parses the bytes (copied) as a download descriptor into the record's descriptor values: 0 or
  // an error, with no values left on failure.
  int32_t (*parseDescriptor)(WidgetRecord* record, const uint8_t* bytes, int32_t length);
  // Parses "config.xml" of the record's package into its package values: 0 or an error, no values
  // left on failure.
  int32_t (*parsePackageConfig)(WidgetRecord* record);
  // Frees a values record with its document.
  void (*freeValues)(WidgetConfigValues* values);
  // The bytes a new widget takes: with a descriptor its length and the package size it declares,
  // else the package's size.
  int64_t (*installSize)(const WidgetRecord* record);
  // The descriptor's bytes (through *bytes): their length, or -1 when the record has none.
  int32_t (*descriptorBytes)(const WidgetRecord* record, const uint8_t** bytes);
};
const WidgetConfigHooks* Wst_ConfigHooks();
void Wst_SetConfigHooks(const WidgetConfigHooks* hooks);

// Records. A store record (of a tree node, or of a widget id) takes the store kind's operations; an
// installation record gets its operations from the download's layer. Null when memory runs out.
WidgetRecord* Wst_NewNodeRecord(WidgetStore* store, WidgetNode* node);
WidgetRecord* Wst_NewIdRecord(WidgetStore* store, int32_t widgetId);
WidgetRecord* Wst_NewInstallRecord();
// Calls the release operation, releases the atoms, frees both values records and the record.
void Wst_FreeWidgetRecord(WidgetRecord* record);
// Frees the package bytes (the record's operation) and then the package values.
void Wst_DropPackageData(WidgetRecord* record);
// Frees the descriptor values with their bytes.
void Wst_DropDescriptorData(WidgetRecord* record);
// A store record of the widget from its ".mad" and its index entry (node may be null): 0, -5 when
// the widget has no ".mad" or no index entry, -8 for a damaged ".mad", -6.
int32_t Wst_LoadStoreRecord(WidgetStore* store, int32_t widgetId, WidgetNode* node, WidgetRecord** out);
// The bytes installing the record adds before its data file (see WidgetConfigHooks::installSize).
int64_t Wst_RecordInstallSize(const WidgetRecord* record);

// ".mad", the record's own fields, all numbers 32-bit high byte first: signer domain, state word,
// descriptor address, package address, signed flag, extra text, package charset id. A text is its
// length and bytes, or the length 0xFFFFFFFF alone when absent.
constexpr int32_t WST_MAD_FIXED_SIZE = 28;
constexpr uint32_t WST_MAD_NO_TEXT = 0xFFFFFFFFu;

// The size of the record's ".mad": 28 bytes and the three texts.
int32_t Wst_MadSize(const WidgetRecord* record);
// Fills a record whose ".mad" fields are all still empty (else -36) from the file's bytes: the size
// must be exactly what the fields add up to (else -8); -6 when an atom cannot be made. Nothing of
// the record changes on failure.
int32_t Wst_ReadMad(WidgetRecord* record, const uint8_t* bytes, int32_t size);
// Writes ".mad" at buffer + *offset, moving *offset past it; -8 when fewer than its size of the
// capacity remain.
int32_t Wst_WriteMad(const WidgetRecord* record, uint8_t* buffer, int32_t capacity, int32_t* offset);

// Gives a record its place in the widget index: a serial below 1 or an empty text gives -8, a record
// that already has a name, a version text or a serial gives -36, a bad version text its error. The
// texts are the index entry's string handles: the record refers to them and never frees them.
int32_t Wst_SetRecordIdentity(WidgetRecord* record, int32_t serial, MemHandle name, MemHandle idText,
                              MemHandle versionText);

// The record's operations for its callers: each calls its slot, or answers as said.
int32_t Wst_LoadWidgetPackage(WidgetRecord* record);     // 0 when loaded, else loadPackage
int32_t Wst_LoadWidgetDescriptor(WidgetRecord* record);  // 0 when loaded, else loadDescriptor
// -36 when the field is set already, else the slot.
int32_t Wst_SetFirstName(WidgetRecord* record, const char* text, int32_t length);
int32_t Wst_SetIdText(WidgetRecord* record, const char* text, int32_t length);
int32_t Wst_SetVersionText(WidgetRecord* record, const char* text, int32_t length);
int32_t Wst_SetDescriptor(WidgetRecord* record, const uint8_t* bytes, int32_t length);
int32_t Wst_SetDescriptorUrl(WidgetRecord* record, Atom url);
int32_t Wst_SetPackage(WidgetRecord* record, MemHandle bytes, int32_t size, int32_t charset);
int32_t Wst_SetName(WidgetRecord* record, const char* text, int32_t length);
int32_t Wst_SetPackageUrl(WidgetRecord* record, Atom url);  // -8 for no address
// The package's size (with block, also the block, borrowed); -1 when there is none.
int32_t Wst_GetPackageData(const WidgetRecord* record, MemHandle* block);
int32_t Wst_SetSigned(WidgetRecord* record, int32_t flag);
int32_t Wst_CheckPackage(WidgetRecord* record);
int32_t Wst_CheckDescriptor(WidgetRecord* record);
int32_t Wst_GetSignedFlag(const WidgetRecord* record);
int32_t Wst_GetSignerDomain(const WidgetRecord* record);
int32_t Wst_SetSignerDomain(WidgetRecord* record, int32_t value);
int32_t Wst_GetRecordId(WidgetRecord* record);
int32_t Wst_GetRecordSerial(const WidgetRecord* record);
// -8 when any callback is missing, -36 when callbacks are set already; else keeps them and the context.
int32_t Wst_SetChangeCallbacks(WidgetRecord* record, const WidgetUserCallbacks* callbacks, void* context);
// -36 unless the callbacks are set; else the record's save or load of its user data.
int32_t Wst_SaveUserData(WidgetRecord* record, intptr_t value);
int32_t Wst_LoadUserData(WidgetRecord* record);
// -8 when no user data is present, -5 when its value is 0, else 0 with the value.
int32_t Wst_GetRecordUserValue(const WidgetRecord* record, intptr_t* value);

// The version rule: two or three "."-separated decimal fields of 0 to 99 after trimming white
// space; a missing micro field is 0. 0, or -8 for anything else.
int32_t Wst_ParseVersion(int32_t* major, int32_t* minor, int32_t* micro, const char* text, int32_t length);
// Parses the text and compares it with the record's version: 2 when the text is newer, 1 when it
// is the same, 0 when older; the parse's error for a bad text.
int32_t Wst_CompareVersion(const WidgetRecord* record, const char* text, int32_t length);
