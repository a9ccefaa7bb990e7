// The widgets that lie unpacked under "contents/" in the data root (one folder "NAME.d" each, with
// "widget.ini", "pref.dat" and the documents under "Contents/"), and the trusted certificate files
// "certs/*.der". Both folders are indexed once at start, certificates first, into process-wide
// tables of at most 32 entries; extensions match without regard to case. Indexing the certificates
// installs the table as the port's trusted certificate source.
//
// A folder widget is named by the reference WGT_FOLDER_REFERENCE + its entry. "widget.ini" is read
// through the shell's key-value file reader, which the shell installs (Wgt_SetIniReader).
// UI thread only; read-only after indexing.
#pragma once

#include <cstdint>

constexpr int32_t WGT_INDEX_MAX = 32;
constexpr int32_t WGT_PATH_CHARS = 260;   // characters of a path (UTF-8 code points here)
constexpr int32_t WGT_PATH_BYTES = WGT_PATH_CHARS * 4;
constexpr uint32_t WGT_FOLDER_REFERENCE = 0x80000000u;
constexpr int32_t WGT_INI_DEFAULT = 300;

struct WgtFolderEntry {
  char contentsPath[WGT_PATH_BYTES];  // "<root>/contents/NAME.d/Contents/"
  char name[WGT_PATH_BYTES];          // the folder name without ".d"
  char iniPath[WGT_PATH_BYTES];       // "<root>/contents/NAME.d/widget.ini"
  char prefPath[WGT_PATH_BYTES];      // "<root>/contents/NAME.d/pref.dat"
};

// The decimal number of a key in a section of a "key=value" file, or the fallback.
typedef int32_t (*WgtIniNumberReader)(const char* section, const char* key, int32_t fallback, const char* path);
void Wgt_SetIniReader(WgtIniNumberReader reader);

void Wgt_IndexFolders();
int32_t Wgt_GetFolderCount();
// The entry of a reference, or null beyond the count.
const WgtFolderEntry* Wgt_GetFolderEntry(uint32_t reference);
// Copies the entry's name (UTF-8 with a NUL) when it fits: its length; 0 beyond the count or when
// it does not fit.
int32_t Wgt_GetFolderName(uint32_t reference, char* buffer, int32_t capacity);
// "width" and "height" of section "widget" of the entry's "widget.ini", 300 by default; -1 beyond
// the count.
int32_t Wgt_GetIniWidth(uint32_t reference);
int32_t Wgt_GetIniHeight(uint32_t reference);

void Wgt_IndexTrustedCerts();
int32_t Wgt_GetTrustedCertCount();
// Without buffer: the name's UTF-8 length; with one: the name and a NUL when they fit (else -1).
// -1 for a bad index.
int32_t Wgt_GetTrustedCertName(char* buffer, int32_t capacity, int32_t index);
// Without buffer: the size recorded at indexing; with one: the bytes read (at most the recorded
// size and the capacity). -1 for a bad index or a file that cannot be opened.
int32_t Wgt_ReadTrustedCert(uint8_t* buffer, int32_t capacity, int32_t index);
