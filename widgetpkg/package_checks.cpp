/*
 * Gives an install record its table of operations and carries them out. The descriptor and the
 * package are each parsed into a values list on the record, and Wpkg_CopyNames moves name, id and
 * version from such a list into the record's own fields through the table. The two checks then
 * read the lists, stop at the first failing rule, and leave a message on the record beside the
 * code they return. Order matters: the descriptor's address must be set before a descriptor whose
 * package address is relative, and the descriptor before the package check if the two are to be
 * compared.
 */
#include "widgetpkg/package_checks.h"

#include "widgetpkg/record_config.h"

#include <cstring>

#include "foundation/containers/tree.h"
#include "foundation/heap/arena.h"
#include "foundation/text/str_handle.h"
#include "urlmime/url.h"
#include "urlmime/url_scheme.h"
#include "widgetpkg/zip_archive.h"

// These const arrays have external linkage only because package_checks.h declares them extern; a
// text defined here alone would be local to this unit. Records hold plain pointers to them, so
// nobody copies or frees a message.
const char kWpkgMsgSuccess[] = "Success";
const char kWpkgMsgWdfCharset[] = "Invalid charset in wdf";
const char kWpkgMsgWdfTooLarge[] = "wdf size exceed 30000 bytes";
const char kWpkgMsgWdfNoName[] = "Not widget-name in wdf";
const char kWpkgMsgWdfNoProfile[] = "Not Profile in wdf";
const char kWpkgMsgWdfProfileNot10[] = "Profile is not 1.0 in wdf";
const char kWpkgMsgWdfNoId[] = "Not ID-Name in wdf";
const char kWpkgMsgIdTooLong[] = "widget-ID-Name too long";
const char kWpkgMsgWdfNoVersion[] = "Not ID-Version in wdf";
const char kWpkgMsgWdfNoPackageUrl[] = "Not Package-URL in wdf";
const char kWpkgMsgPackageUrlTooLong[] = " Package-URL length exceed 256 bytes";
const char kWpkgMsgWdfNoPackageSize[] = "Not Package-size in wdf";
const char kWpkgMsgPackageTooLarge[] = "Package size exceed 10000000 bytes";
const char kWpkgMsgWdfBadSizes[] = "Invalid Width/Height in wdf";
const char kWpkgMsgPackageCharset[] = "Invalid charset in package";
const char kWpkgMsgNoIndex[] = "Not index.html in Package";
const char kWpkgMsgSizeMismatch[] = "Set pacakge size and package size of Attribute are mismatch";
const char kWpkgMsgPackageNoName[] = "Not widget-Name in Package";
const char kWpkgMsgNameDiffers[] = " widget name Comparison Error";
const char kWpkgMsgConfigNoId[] = "Not ID Name in config";
const char kWpkgMsgIdDiffers[] = "ID-Name Comparison Error";
const char kWpkgMsgConfigNoVersion[] = "Not ID-Version in config";
const char kWpkgMsgVersionDiffers[] = "ID-Version Comparsion Error";
const char kWpkgMsgConfigNoProfile[] = "Not Profile in config";
const char kWpkgMsgProfileDiffers[] = "Profile Comparison Error";
const char kWpkgMsgConfigProfileNot10[] = "Profile is not 1.0 in config";
const char kWpkgMsgPackageBadSizes[] = "Invalid Width/Height in package";
const char kWpkgMsgNoConfig[] = "Not config.xml in Package";
const char kWpkgMsgNotArchive[] = "Package is not a zip archive";
const char kWpkgMsgConfigInvalid[] = "Invalid config.xml in Package";
const char kWpkgMsgConfigBadVersion[] = "Invalid ID-Version in config";
const char kWpkgMsgDamagedMember[] = "Damaged file in Package (bad CRC, method, encryption or data)";
const char kWpkgMsgInflatesTooMuch[] = "Package files inflate past what a widget may hold";

namespace {

constexpr int32_t kCharsetUtf8 = 35;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Every member the widget could read is extracted once and dropped, so that a damaged start page,
// style sheet or script (wrong CRC, unknown method, bad deflate data) refuses the install instead
// of showing a blank page later, and the members together stay within the inflation budget. The
// first failing extraction's code, or 0.
int32_t CheckMembers(ZipArchive* archive) {
  for (int32_t i = 0; i < archive->count; i++) {
    // Entries not marked reachable are skipped, so damage in one of them does not refuse the
    // install.
    if (!static_cast<const ZipEntry*>(archive->entries->block)[i].reachable) continue;
    PackageMember member;
    const int32_t code = Wpkg_ExtractMemberAt(archive, i, &member);
    // Freed before the code is looked at, so data left by a failing extraction is not leaked by
    // the return below.
    if (member.data) Mem_FreeHandle(member.data);
    if (code != WPKG_OK) return code;
  }
  return WPKG_OK;
}

// Narrows the caller's pointer and length in place and copies nothing: " 1.0\n" with length 5
// becomes "1.0" with length 3. A blank text ends with length 0, and its pointer must then not be
// read.
void Trim(const char*& text, int32_t& length) {
  while (length > 0 && IsSpace(text[0])) text++, length--;
  while (length > 0 && IsSpace(text[length - 1])) length--;
}

bool HasPrefixNoCase(const char* text, int32_t length, const char* prefix) {
  const int32_t n = static_cast<int32_t>(std::strlen(prefix));
  if (length < n) return false;
  for (int32_t i = 0; i < n; i++) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// Looks at the scheme and its colon only, so "http:a" passes too; the descriptor check asks for
// the slashes as well.
bool IsHttpAddress(const char* text, int32_t length) {
  return HasPrefixNoCase(text, length, "http:") || HasPrefixNoCase(text, length, "https:");
}

// The number in a value's trimmed text, as a 64-bit value so that large texts compare right.
int64_t ValueNumber(const char* text, int32_t length) {
  // Reads an optional sign and the digits after it, and ignores the rest: " +120px" gives 120,
  // "-5" gives -5, and "abc" or an empty text gives 0.
  Trim(text, length);
  int32_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The loop takes no further digit once the value has reached 2^40, so the result stays below
  // about 1.1e13 however long the text is. That cannot overflow 64 bits and still compares as
  // larger than any size limit here.
  int64_t value = 0;
  while (i < length && text[i] >= '0' && text[i] <= '9' && value < (1LL << 40)) value = value * 10 + (text[i++] - '0');
  return negative ? -value : value;
}

// The copy is made before the old text is freed, so a refused or failed call leaves the field as
// it was. An empty text gives WPKG_BAD_ARGUMENT, which Wpkg_CopyNames lets pass for names and ids.
int32_t SetText(MemHandle* field, const char* text, int32_t length) {
  if (!text || length <= 0) return WPKG_BAD_ARGUMENT;
  MemHandle copy = Str_NewHandle(text, length, 0);
  if (!copy) return WPKG_NO_MEMORY;
  if (*field) Mem_FreeHandle(*field);
  *field = copy;
  return 0;
}

// Clearing the field makes a second call harmless.
void FreeText(MemHandle* field) {
  if (*field) Mem_FreeHandle(*field);
  *field = nullptr;
}

// Takes the pointer by reference so that the record's own field becomes null; the checks read a
// null list as "no descriptor". The contents go first, then the block that held them.
void FreeValues(WidgetConfigValues*& values) {
  if (!values) return;
  Wcfg_FreeValues(values);
  Mem_Free(values);
  values = nullptr;
}

// The new atom is retained before the old one is released, so setting the atom already held cannot
// drop its last reference. A null or non-HTTP address is refused and the old one stays.
int32_t SetUrl(Atom* field, Atom url) {
  if (!url || !IsHttpAddress(Atom_Text(url), Atom_Length(url))) return WPKG_BAD_ARGUMENT;
  Atom_Retain(url);
  if (*field) Atom_Release(*field);
  *field = url;
  return 0;
}

// Stores the message and hands back the code in one expression, so that a return statement in a
// check cannot set one and forget the other.
int32_t Answer(const char** slot, const char* message, int32_t code) {
  *slot = message;
  return code;
}

// Fills both load slots: an install record gets its descriptor and package handed in through
// setDescriptor and setPackage.
int32_t NotThere(WidgetRecord*) { return WCFG_MISSING; }
int32_t NotSupported(WidgetRecord*) { return WPKG_NOT_SUPPORTED; }
int32_t NotSupportedOut(WidgetRecord*, void*) { return WPKG_NOT_SUPPORTED; }

// One constant table serves every install record, so anything that differs between records must
// live in the record. Designated initialisers must follow the order in which the fields are
// declared; a new operation goes in at its field's place.
const WidgetRecordOps kInstallOps = {
    .release = Wpkg_ReleaseRecord,
    .setName = Wpkg_SetNameText,
    .setSecondName = Wpkg_SetSecondName,
    .setId = Wpkg_SetIdText,
    .setVersion = Wpkg_SetVersion,
    .setStateWord = Wpkg_SetRecordWord,
    .setDescriptor = Wpkg_SetDescriptor,
    .loadDescriptor = NotThere,
    .setDescriptorUrl = Wpkg_SetDescriptorUrl,
    .setPackage = Wpkg_SetPackage,
    .loadPackage = NotThere,
    .dropPackage = Wpkg_DropPackage,
    .setPackageUrl = Wpkg_SetPackageUrl,
    .setSigned = Wpkg_SetSigned,
    .setExtraText = Wpkg_SetExtraText,
    .checkPackage = Wpkg_CheckPackage,
    .packageMessage = Wpkg_PackageMessage,
    .checkDescriptor = Wpkg_CheckDescriptor,
    .descriptorMessage = Wpkg_DescriptorMessage,
    .setPendingData = Wpkg_SetPendingData,
    .hasPendingData = Wpkg_HasPendingData,
    .slot61 = NotSupported,
    .slot62 = NotSupportedOut,
};

}  // namespace

WidgetRecord* Wpkg_NewInstallRecord() {
  // Freeing the record's values goes through the store's hooks, which this layer provides.
  Wpkg_InstallStoreHooks();
  WidgetRecord* record = Wst_NewInstallRecord();
  if (record) Wpkg_InitInstallOps(record);
  return record;
}

void Wpkg_FreeInstallRecord(WidgetRecord* record) { Wst_FreeWidgetRecord(record); }

void Wpkg_InitInstallOps(WidgetRecord* record) {
  record->ops = &kInstallOps;
  record->packageMessage = nullptr;
  record->descriptorMessage = nullptr;
}

// Frees the four texts and the pending item, and nothing else: values lists, atoms and the
// borrowed package are not touched here. Each field is null afterwards, so a repeated call does
// nothing.
void Wpkg_ReleaseRecord(WidgetRecord* record) {
  FreeText(&record->firstName);
  FreeText(&record->name);
  FreeText(&record->idText);
  FreeText(&record->versionText);
  // The item is given back through the release function stored in the record; without one the
  // pointer is simply dropped.
  if (record->pendingData && record->pendingRelease) record->pendingRelease(record->pendingContext, record->pendingData);
  record->pendingData = nullptr;
}

// Writes firstName, while Wpkg_SetSecondName writes name. Wpkg_CopyNames gives both the same text.
int32_t Wpkg_SetNameText(WidgetRecord* record, const char* text, int32_t length) {
  return SetText(&record->firstName, text, length);
}
int32_t Wpkg_SetSecondName(WidgetRecord* record, const char* text, int32_t length) {
  return SetText(&record->name, text, length);
}
int32_t Wpkg_SetIdText(WidgetRecord* record, const char* text, int32_t length) {
  return SetText(&record->idText, text, length);
}

// Parses into locals, then stores the text, and only then the three numbers. If parsing or the
// copy fails, text and numbers all keep their old values and so still belong together.
int32_t Wpkg_SetVersion(WidgetRecord* record, const char* text, int32_t length) {
  int32_t major = 0, minor = 0, micro = 0;
  const int32_t r = Wst_ParseVersion(&major, &minor, &micro, text, length);
  if (r != 0) return r;
  const int32_t set = SetText(&record->versionText, text, length);
  if (set != 0) return set;
  record->versionMajor = major;
  record->versionMinor = minor;
  record->versionMicro = micro;
  return 0;
}

int32_t Wpkg_SetRecordWord(WidgetRecord* record, int32_t value) {
  record->stateWord = value;
  return 0;
}

int32_t Wpkg_SetDescriptor(WidgetRecord* record, const uint8_t* bytes, int32_t length) {
  if (!bytes || length <= 0) return WPKG_BAD_ARGUMENT;
  // The old list goes before the new bytes are parsed, so a failed call does not bring the earlier
  // descriptor back.
  FreeValues(record->descriptorValues);
  record->descriptorValues = static_cast<WidgetConfigValues*>(Mem_AllocZeroed(sizeof(WidgetConfigValues)));
  if (!record->descriptorValues) return WPKG_NO_MEMORY;
  // Each step runs only if the one before gave 0. Resolving comes after parsing because it looks
  // the package address up in the new list.
  int32_t r = Wcfg_SetDocument(record->descriptorValues, bytes, length);
  if (r == 0) r = Wcfg_ParseDescriptor(record->descriptorValues);
  if (r == 0) r = Wpkg_ResolvePackageUrl(record);
  if (r == 0) {
    r = Wpkg_CopyNames(record);
    // Wpkg_CopyNames swallows this code for names and id, so here it can only come from the
    // version. It is changed so that the caller can tell a bad descriptor from bad arguments to
    // this call.
    if (r == WPKG_BAD_ARGUMENT) r = WPKG_BAD_DESCRIPTOR;  // the version rule
  }
  // After a failure the record has no descriptor at all: Wpkg_CheckDescriptor answers
  // WPKG_NOT_SUPPORTED, and the package check takes its branch without a descriptor.
  if (r != 0) FreeValues(record->descriptorValues);
  return r;
}

int32_t Wpkg_SetDescriptorUrl(WidgetRecord* record, Atom url) { return SetUrl(&record->descriptorUrl, url); }
int32_t Wpkg_SetPackageUrl(WidgetRecord* record, Atom url) { return SetUrl(&record->packageUrl, url); }

int32_t Wpkg_SetPackage(WidgetRecord* record, MemHandle bytes, int32_t size, int32_t charset) {
  if (!bytes || size <= 0) return WPKG_BAD_ARGUMENT;
  // Stored before anything is examined and kept when a later step fails, so Wpkg_CheckPackage can
  // still run on the package. The handle is borrowed and must outlive its use here, until
  // Wpkg_DropPackage.
  record->package = bytes;
  record->packageSize = size;
  record->packageCharset = charset;
  // A failure over config.xml says why as the package's message, which the check would otherwise
  // write. A file that is no zip archive is said to be one before anything is looked for in it, and
  // a package without config.xml (or with an empty one) is an invalid package, not a failed read:
  // the bytes are all in memory.
  record->packageMessage = nullptr;
  int32_t error = 0;
  // Opened only to learn whether the bytes are an archive, and closed again at once; reading
  // config.xml starts from the record's fields.
  ZipArchive* archive = Wpkg_OpenZip(bytes, size, &error);
  if (!archive) {
    if (error == WPKG_NO_MEMORY) return WPKG_NO_MEMORY;
    // One past the size limit is refused for its size by the check, whatever it holds.
    if (size > WPKG_PACKAGE_LIMIT) return WPKG_BAD_PACKAGE;
    return Answer(&record->packageMessage, kWpkgMsgNotArchive, WPKG_BAD_PACKAGE);
  }
  Wpkg_CloseZip(archive);
  int32_t r = Wcfg_ReadFromPackage(record);
  if (r == WPKG_READ_FAILED || r == WCFG_MISSING)
    r = Answer(&record->packageMessage, kWpkgMsgNoConfig, WPKG_BAD_PACKAGE);
  if (r == 0) {
    r = Wcfg_ParsePackageConfig(record->packageValues);
    // Running out of memory leaves the message null, since it says nothing about config.xml.
    if (r != 0 && r != WPKG_NO_MEMORY) record->packageMessage = kWpkgMsgConfigInvalid;
  }
  if (r == 0) {
    // With a descriptor on the record this copies the descriptor's values again; config.xml
    // supplies name, id and version only when there is none.
    r = Wpkg_CopyNames(record);
    if (r == WPKG_BAD_ARGUMENT) {  // the version rule
      r = WPKG_BAD_PACKAGE;
      record->packageMessage = kWpkgMsgConfigBadVersion;
    }
  }
  return r;
}

// The parsed config.xml values and the message stay. A package check after this answers
// WPKG_NOT_SUPPORTED.
int32_t Wpkg_DropPackage(WidgetRecord* record) {
  // The bytes are the download's; the record only lets go of them.
  record->package = nullptr;
  record->packageSize = 0;
  return 0;
}

// Any nonzero flag is stored as 1, so the -1 of a new record cannot come back through this call.
int32_t Wpkg_SetSigned(WidgetRecord* record, int32_t flag) {
  record->signedFlag = flag != 0 ? 1 : 0;
  return 0;
}

// The new atom is obtained before the old one is released, so a failure keeps the old text. The
// record takes over the reference that interning returns, hence no retain.
int32_t Wpkg_SetExtraText(WidgetRecord* record, const char* text) {
  if (!text || !*text) return WPKG_BAD_ARGUMENT;
  Atom atom = Atom_InternCStr(text);
  if (!atom) return WPKG_NO_MEMORY;
  if (record->extraText) Atom_Release(record->extraText);
  record->extraText = atom;
  return 0;
}

// Releases the item held so far before storing the new one; null just clears it. The release
// function and its context are used as they stand in the record and are not set here.
int32_t Wpkg_SetPendingData(WidgetRecord* record, void* item) {
  if (record->pendingData && record->pendingRelease) record->pendingRelease(record->pendingContext, record->pendingData);
  record->pendingData = item;
  return 0;
}

int32_t Wpkg_HasPendingData(WidgetRecord* record) { return record->pendingData ? 1 : 0; }

// Null until a setter or check has stored a text.
const char* Wpkg_PackageMessage(WidgetRecord* record) { return record->packageMessage; }
const char* Wpkg_DescriptorMessage(WidgetRecord* record) { return record->descriptorMessage; }

int32_t Wpkg_ResolvePackageUrl(WidgetRecord* record) {
  const char* text = nullptr;
  const int32_t length = Wcfg_Lookup(record->descriptorValues, WCFG_PACKAGE_URL, 0, &text);
  // A missing address is no error at this point; the descriptor check reports it with its own
  // message.
  if (length < 0) return 0;
  // Stays null for an address that already has an HTTP scheme, which needs no base.
  Atom base = nullptr;
  if (!IsHttpAddress(text, length)) {
    // A relative address with nothing to resolve it against stays unresolved; the descriptor check
    // then refuses it with its own message instead of an out-of-memory code.
    if (!record->descriptorUrl || Atom_Length(record->descriptorUrl) == 0) return 0;
    base = record->descriptorUrl;
  }
  // A registry of the built-in schemes for this one resolution.
  Tree tree;
  if (Tree_Init(&tree) != 1) return WPKG_NO_MEMORY;
  SchemeRegistry registry;
  Atom url = nullptr;
  // Preset, so that whichever part of the condition below fails, this code is returned.
  int32_t r = WPKG_NO_MEMORY;
  if (Url_InitSchemes(&registry, &tree) == 1 &&
      Url_ResolveAndEscape(&registry, base, text, length, kCharsetUtf8, kCharsetUtf8, 14, 0, &url, nullptr,
                           nullptr) == 0 &&
      url) {
    if (record->packageUrl) Atom_Release(record->packageUrl);
    // The record takes over the reference the resolver returned, so there is no retain here,
    // unlike in SetUrl.
    record->packageUrl = url;
    r = 0;
  }
  // Reached on success and failure alike, since the tree is needed for this one resolution only.
  Arena_Destroy(&tree);
  return r;
}

// Prefers the descriptor's list to config.xml's and stores through the operation table, not by
// calling the setters directly. A missing value is skipped and the record keeps what it had;
// reporting the gap is left to the checks.
int32_t Wpkg_CopyNames(WidgetRecord* record) {
  const WidgetConfigValues* values = record->descriptorValues ? record->descriptorValues : record->packageValues;
  if (!values) return 0;
  const WidgetRecordOps* ops = record->ops;
  const char* text = nullptr;
  int32_t length = Wcfg_Lookup(values, WCFG_NAME, 0, &text);
  if (length >= 0) {
    int32_t r = ops->setName(record, text, length);
    // An empty name is let pass and the old one stays; other errors end the copying.
    if (r != 0 && r != WPKG_BAD_ARGUMENT) return r;
    r = ops->setSecondName(record, text, length);
    if (r != 0 && r != WPKG_BAD_ARGUMENT) return r;
  }
  length = Wcfg_Lookup(values, WCFG_ID, 0, &text);
  if (length >= 0) {
    const int32_t r = ops->setId(record, text, length);
    if (r != 0 && r != WPKG_BAD_ARGUMENT) return WPKG_NO_MEMORY;
  }
  length = Wcfg_Lookup(values, WCFG_VERSION, 0, &text);
  if (length < 0) return 0;
  // The version comes last and its code is returned unfiltered; both callers turn
  // WPKG_BAD_ARGUMENT into their own code for a bad descriptor or package.
  return ops->setVersion(record, text, length);
}

int32_t Wpkg_CheckSizes(const WidgetConfigValues* values) {
  const char* text = nullptr;
  // The order counts: the loop treats the first two keys as required and the other two as
  // optional.
  const int32_t keys[] = {WCFG_WIDTH, WCFG_HEIGHT, WCFG_MAX_WIDTH, WCFG_MAX_HEIGHT};
  for (int32_t i = 0; i < 4; i++) {
    const int32_t length = Wcfg_Lookup(values, keys[i], 0, &text);
    if (length < 0) {
      if (i < 2) return 0;
      continue;
    }
    // A text without leading digits reads as 0 and fails too. Width "240" and height "320" without
    // maximised sizes give 1; height "0" gives 0.
    if (ValueNumber(text, length) <= 0) return 0;
  }
  return 1;
}

// The package is looked up first, so a value missing on both sides gives 0, not 1.
// CheckPackageValues uses the results 0 to 2 as array indexes, so they must not be renumbered.
int32_t Wpkg_CompareValue(WidgetRecord* record, int32_t key, int32_t index) {
  const char* mine = nullptr;
  const char* theirs = nullptr;
  int32_t a = Wcfg_Lookup(record->packageValues, key, index, &mine);
  if (a < 0) return 0;
  int32_t b = Wcfg_Lookup(record->descriptorValues, key, index, &theirs);
  if (b < 0) return 1;
  Trim(mine, a);
  Trim(theirs, b);
  // Compares bytes, not meaning: " Clock" equals "Clock" after trimming, but versions "1.0" and
  // "1.00" differ. The length test comes first and keeps memcmp within both texts.
  return a == b && std::memcmp(mine, theirs, static_cast<size_t>(a)) == 0 ? 3 : 2;
}

// The first failing rule decides message and code, so moving a test changes what is reported for a
// descriptor with several faults. Without a document the message is left as it was.
int32_t Wpkg_CheckDescriptor(WidgetRecord* record) {
  const WidgetConfigValues* d = record->descriptorValues;
  if (!d || !d->document) return WPKG_NOT_SUPPORTED;
  const char** m = &record->descriptorMessage;
  const int32_t charset = Wcfg_DeclaredCharset(d->document, d->documentLength);
  if (charset != kCharsetUtf8 && charset != -2) return Answer(m, kWpkgMsgWdfCharset, WPKG_BAD_DESCRIPTOR);
  if (d->documentLength > WPKG_DESCRIPTOR_LIMIT) return Answer(m, kWpkgMsgWdfTooLarge, WPKG_BAD_DESCRIPTOR);
  const char* text = nullptr;
  if (Wcfg_Lookup(d, WCFG_NAME, 0, &text) < 0) return Answer(m, kWpkgMsgWdfNoName, WPKG_BAD_DESCRIPTOR);
  int32_t length = Wcfg_Lookup(d, WCFG_PROFILE, 0, &text);
  if (length < 0) return Answer(m, kWpkgMsgWdfNoProfile, WPKG_BAD_DESCRIPTOR);
  // Exactly these three bytes pass; "1.00" and "1.1" are refused.
  if (length != 3 || std::memcmp(text, "1.0", 3) != 0) return Answer(m, kWpkgMsgWdfProfileNot10, WPKG_BAD_PROFILE);
  length = Wcfg_Lookup(d, WCFG_ID, 0, &text);
  if (length < 0) return Answer(m, kWpkgMsgWdfNoId, WPKG_BAD_DESCRIPTOR);
  if (length > WPKG_ID_LIMIT) return Answer(m, kWpkgMsgIdTooLong, WPKG_BAD_DESCRIPTOR);
  if (Wcfg_Lookup(d, WCFG_VERSION, 0, &text) < 0) return Answer(m, kWpkgMsgWdfNoVersion, WPKG_BAD_DESCRIPTOR);
  length = Wcfg_Lookup(d, WCFG_PACKAGE_URL, 0, &text);
  // An empty address counts as missing here, while for name, id and version only an absent value
  // does.
  if (length <= 0) return Answer(m, kWpkgMsgWdfNoPackageUrl, WPKG_BAD_DESCRIPTOR);
  if (length > WPKG_URL_LIMIT) return Answer(m, kWpkgMsgPackageUrlTooLong, WPKG_BAD_DESCRIPTOR);
  // Tests the address as written, not the resolved packageUrl, and asks for the slashes that
  // IsHttpAddress leaves out, so "http:a.wgt" stops here.
  if (!HasPrefixNoCase(text, length, "http://") && !HasPrefixNoCase(text, length, "https://"))
    return Answer(m, kWpkgMsgWdfNoPackageUrl, WPKG_BAD_DESCRIPTOR);
  length = Wcfg_Lookup(d, WCFG_PACKAGE_SIZE, 0, &text);
  if (length < 0) return Answer(m, kWpkgMsgWdfNoPackageSize, WPKG_BAD_DESCRIPTOR);
  // Only the upper bound: "10000000" passes and "10000001" does not. Whether the number is true is
  // tested once the package is there.
  if (ValueNumber(text, length) > WPKG_PACKAGE_LIMIT) return Answer(m, kWpkgMsgPackageTooLarge, WPKG_TOO_LARGE);
  if (!Wpkg_CheckSizes(d)) return Answer(m, kWpkgMsgWdfBadSizes, WPKG_BAD_DESCRIPTOR);
  return Answer(m, kWpkgMsgSuccess, 0);
}

// The package's own checks and those against the descriptor, with their messages.
static int32_t CheckPackageValues(WidgetRecord* record) {
  const char** m = &record->packageMessage;
  const WidgetConfigValues* c = record->packageValues;
  if (c && c->document) {
    const int32_t charset = Wcfg_DeclaredCharset(c->document, c->documentLength);
    if (charset != kCharsetUtf8 && charset != -2) return Answer(m, kWpkgMsgPackageCharset, WPKG_BAD_PACKAGE);
  }
  // Comes before the archive is opened, because Wpkg_SetPackage leaves the refusal of an oversized
  // package to this line.
  if (record->packageSize > WPKG_PACKAGE_LIMIT) return Answer(m, kWpkgMsgPackageTooLarge, WPKG_TOO_LARGE);
  int32_t error = 0;
  ZipArchive* archive = Wpkg_OpenZip(record->package, record->packageSize, &error);
  // Running out of memory says nothing about the package.
  if (!archive && error == WPKG_NO_MEMORY) return WPKG_NO_MEMORY;
  if (!archive) return Answer(m, kWpkgMsgNotArchive, WPKG_BAD_PACKAGE);
  const bool hasIndex = Zip_FindMember(archive, "index.html", 10) >= 0;
  // Closed before the result is acted on, so none of the returns below has an archive to release.
  Wpkg_CloseZip(archive);
  if (!hasIndex) return Answer(m, kWpkgMsgNoIndex, WPKG_BAD_PACKAGE);
  const char* text = nullptr;
  int32_t length = 0;
  if (const WidgetConfigValues* d = record->descriptorValues) {
    length = Wcfg_Lookup(d, WCFG_PACKAGE_SIZE, 0, &text);
    if (length < 0) return Answer(m, kWpkgMsgWdfNoPackageSize, WPKG_BAD_DESCRIPTOR);
    // The announced size must match exactly: "50000" for a package of 50001 bytes is refused.
    if (ValueNumber(text, length) != record->packageSize) return Answer(m, kWpkgMsgSizeMismatch, WPKG_BAD_SIZE);
    struct Row {
      int32_t key;
      const char* messages[3];
    };
    // The messages stand in the order of Wpkg_CompareValue's results 0, 1 and 2, as do the codes
    // in kCodes. An id missing from config.xml compares as 0 and gives kWpkgMsgConfigNoId with
    // WPKG_BAD_PACKAGE.
    static const Row kRows[] = {
        {WCFG_NAME, {kWpkgMsgPackageNoName, kWpkgMsgWdfNoName, kWpkgMsgNameDiffers}},
        {WCFG_ID, {kWpkgMsgConfigNoId, kWpkgMsgWdfNoId, kWpkgMsgIdDiffers}},
        {WCFG_VERSION, {kWpkgMsgConfigNoVersion, kWpkgMsgWdfNoVersion, kWpkgMsgVersionDiffers}},
    };
    static const int32_t kCodes[3] = {WPKG_BAD_PACKAGE, WPKG_BAD_DESCRIPTOR, WPKG_MISMATCH};
    for (const Row& row : kRows) {
      const int32_t compared = Wpkg_CompareValue(record, row.key, 0);
      if (compared != 3) return Answer(m, row.messages[compared], kCodes[compared]);
    }
    // Kept out of the table because config.xml may lack a profile without being refused.
    const int32_t profile = Wpkg_CompareValue(record, WCFG_PROFILE, 0);
    if (profile == 0) {
      // A missing profile is refused only if the descriptor gives a maximised size or a net host.
      // Otherwise the check ends in success right here, without testing the sizes in config.xml.
      if (Wcfg_Lookup(d, WCFG_MAX_WIDTH, 0, nullptr) >= 0 || Wcfg_Lookup(d, WCFG_MAX_HEIGHT, 0, nullptr) >= 0 ||
          Wcfg_Lookup(d, WCFG_NET_HOST, 0, nullptr) >= 0)
        return Answer(m, kWpkgMsgConfigNoProfile, WPKG_BAD_PACKAGE);
      return Answer(m, kWpkgMsgSuccess, 0);
    }
    if (profile == 1) return Answer(m, kWpkgMsgWdfNoProfile, WPKG_BAD_DESCRIPTOR);
    if (profile == 2) return Answer(m, kWpkgMsgProfileDiffers, WPKG_MISMATCH);
  } else {
    if (Wcfg_Lookup(c, WCFG_NAME, 0, &text) < 0) return Answer(m, kWpkgMsgPackageNoName, WPKG_BAD_PACKAGE);
    length = Wcfg_Lookup(c, WCFG_ID, 0, &text);
    if (length < 0) return Answer(m, kWpkgMsgConfigNoId, WPKG_BAD_PACKAGE);
    // Tested in this branch only; with a descriptor, the limit is applied by Wpkg_CheckDescriptor.
    if (length > WPKG_ID_LIMIT) return Answer(m, kWpkgMsgIdTooLong, WPKG_BAD_PACKAGE);
    if (Wcfg_Lookup(c, WCFG_VERSION, 0, &text) < 0) return Answer(m, kWpkgMsgConfigNoVersion, WPKG_BAD_PACKAGE);
  }
  length = Wcfg_Lookup(c, WCFG_PROFILE, 0, &text);
  // Reached without a profile only when there is no descriptor; such a package passes and its
  // sizes are not tested.
  if (length < 0) return Answer(m, kWpkgMsgSuccess, 0);
  if (length != 3 || std::memcmp(text, "1.0", 3) != 0) return Answer(m, kWpkgMsgConfigProfileNot10, WPKG_BAD_PROFILE);
  if (!Wpkg_CheckSizes(c)) return Answer(m, kWpkgMsgPackageBadSizes, WPKG_BAD_PACKAGE);
  return Answer(m, kWpkgMsgSuccess, 0);
}

int32_t Wpkg_CheckPackage(WidgetRecord* record) {
  if (!record->package) return WPKG_NOT_SUPPORTED;
  // On success this has already stored the success text, which stays unless a member fails below.
  const int32_t code = CheckPackageValues(record);
  if (code != 0) return code;
  // The members last: a package refused for its configuration keeps that reason.
  int32_t error = 0;
  // Opened afresh, since CheckPackageValues closes the archive it used.
  ZipArchive* archive = Wpkg_OpenZip(record->package, record->packageSize, &error);
  if (!archive)
    return error == WPKG_NO_MEMORY ? WPKG_NO_MEMORY
                                   : Answer(&record->packageMessage, kWpkgMsgNotArchive, WPKG_BAD_PACKAGE);
  const int32_t members = CheckMembers(archive);
  Wpkg_CloseZip(archive);
  // Lack of memory is reported without a message, as it is no fault of the package. Passing the
  // budget counts as too large, and any other failure as a damaged member.
  if (members == WPKG_NO_MEMORY) return WPKG_NO_MEMORY;
  if (members == WPKG_OVER_BUDGET) return Answer(&record->packageMessage, kWpkgMsgInflatesTooMuch, WPKG_TOO_LARGE);
  if (members != WPKG_OK) return Answer(&record->packageMessage, kWpkgMsgDamagedMember, WPKG_BAD_PACKAGE);
  return 0;
}
