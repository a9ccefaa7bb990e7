// The installation kind of the widget record: the operations a download calls on the widget being
// installed. They take the descriptor and the package, parse both, resolve the package address,
// take over the widget's names, id and version, and check the descriptor and the package, alone and
// against each other. Each check stores one of the fixed message texts below, which the shell
// shows when a check fails; the texts are part of what users see and are kept byte for byte.
// UI thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "widgetpkg/widget_config.h"
#include "widgets/widget_record.h"

constexpr int32_t WPKG_DESCRIPTOR_LIMIT = 30000;    // bytes of a ".wdf"
constexpr int32_t WPKG_PACKAGE_LIMIT = 10000000;    // bytes of a ".wgt"
constexpr int32_t WPKG_ID_LIMIT = 256;              // bytes of a widget id
constexpr int32_t WPKG_URL_LIMIT = 256;             // bytes of a package address as written

// Codes of the checks.
enum : int32_t {
  WPKG_BAD_SIZE = -44,       // the announced package size differs from the package's
  WPKG_MISMATCH = -45,       // descriptor and config.xml disagree
  WPKG_BAD_DESCRIPTOR = -46,
  WPKG_BAD_PACKAGE = -47,
  WPKG_TOO_LARGE = -49,
  WPKG_BAD_PROFILE = -50,
  WPKG_NOT_SUPPORTED = -36,
  WPKG_BAD_ARGUMENT = -8,
};

// The message texts.
extern const char kWpkgMsgSuccess[];
extern const char kWpkgMsgWdfCharset[];
extern const char kWpkgMsgWdfTooLarge[];
extern const char kWpkgMsgWdfNoName[];
extern const char kWpkgMsgWdfNoProfile[];
extern const char kWpkgMsgWdfProfileNot10[];
extern const char kWpkgMsgWdfNoId[];
extern const char kWpkgMsgIdTooLong[];
extern const char kWpkgMsgWdfNoVersion[];
extern const char kWpkgMsgWdfNoPackageUrl[];
extern const char kWpkgMsgPackageUrlTooLong[];
extern const char kWpkgMsgWdfNoPackageSize[];
extern const char kWpkgMsgPackageTooLarge[];
extern const char kWpkgMsgWdfBadSizes[];
extern const char kWpkgMsgPackageCharset[];
extern const char kWpkgMsgNoIndex[];
extern const char kWpkgMsgSizeMismatch[];
extern const char kWpkgMsgPackageNoName[];
extern const char kWpkgMsgNameDiffers[];
extern const char kWpkgMsgConfigNoId[];
extern const char kWpkgMsgIdDiffers[];
extern const char kWpkgMsgConfigNoVersion[];
extern const char kWpkgMsgVersionDiffers[];
extern const char kWpkgMsgConfigNoProfile[];
extern const char kWpkgMsgProfileDiffers[];
extern const char kWpkgMsgConfigProfileNot10[];
extern const char kWpkgMsgPackageBadSizes[];
// Why setting the package failed, kept as the package's message as the check's would be: no
// usable config.xml, a config.xml that does not parse, a version that breaks the version rule.
extern const char kWpkgMsgNoConfig[];
extern const char kWpkgMsgNotArchive[];        // the package is no zip archive
extern const char kWpkgMsgConfigInvalid[];
extern const char kWpkgMsgConfigBadVersion[];
extern const char kWpkgMsgDamagedMember[];    // a member fails its extraction
extern const char kWpkgMsgInflatesTooMuch[];  // the members pass the inflation budget together

// A new installation record with these operations (package charset and signed flag -1), or null.
WidgetRecord* Wpkg_NewInstallRecord();
// Releases the record's data, both values lists with their documents, its atoms, and the record.
void Wpkg_FreeInstallRecord(WidgetRecord* record);
// Fills the record's operation table with the installation kind's and clears both messages.
void Wpkg_InitInstallOps(WidgetRecord* record);

// The operations, in their slot order.
void Wpkg_ReleaseRecord(WidgetRecord* record);
int32_t Wpkg_SetNameText(WidgetRecord* record, const char* text, int32_t length);
int32_t Wpkg_SetSecondName(WidgetRecord* record, const char* text, int32_t length);
int32_t Wpkg_SetIdText(WidgetRecord* record, const char* text, int32_t length);
int32_t Wpkg_SetVersion(WidgetRecord* record, const char* text, int32_t length);
int32_t Wpkg_SetRecordWord(WidgetRecord* record, int32_t value);
// Parses the descriptor bytes, resolves the package address, takes over names, id and version.
int32_t Wpkg_SetDescriptor(WidgetRecord* record, const uint8_t* bytes, int32_t length);
int32_t Wpkg_SetDescriptorUrl(WidgetRecord* record, Atom url);
// Stores the package (borrowed), reads and parses its config.xml, takes over names, id and version.
int32_t Wpkg_SetPackage(WidgetRecord* record, MemHandle bytes, int32_t size, int32_t charset);
int32_t Wpkg_DropPackage(WidgetRecord* record);
int32_t Wpkg_SetPackageUrl(WidgetRecord* record, Atom url);
int32_t Wpkg_SetSigned(WidgetRecord* record, int32_t flag);
int32_t Wpkg_SetExtraText(WidgetRecord* record, const char* text);
int32_t Wpkg_CheckPackage(WidgetRecord* record);
const char* Wpkg_PackageMessage(WidgetRecord* record);
int32_t Wpkg_CheckDescriptor(WidgetRecord* record);
const char* Wpkg_DescriptorMessage(WidgetRecord* record);
int32_t Wpkg_SetPendingData(WidgetRecord* record, void* item);
int32_t Wpkg_HasPendingData(WidgetRecord* record);

int32_t Wpkg_ResolvePackageUrl(WidgetRecord* record);
int32_t Wpkg_CopyNames(WidgetRecord* record);
// 1 when width and height are present and above 0 and the maximised sizes above 0 where present.
int32_t Wpkg_CheckSizes(const WidgetConfigValues* values);
// 0 config.xml lacks the value, 1 the descriptor lacks it, 2 the trimmed texts differ, 3 equal.
int32_t Wpkg_CompareValue(WidgetRecord* record, int32_t key, int32_t index);
