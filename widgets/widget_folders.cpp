/*
 * Scans two folders of the data root into fixed tables and answers later queries from those
 * tables. Both scans run the same way: the folder path is built, the matching names are listed in
 * sorted order, and names that pass the length check are copied into the next free entry. Queries
 * turn a reference or an index into a table position and check it against the current count. The
 * disk is touched again only when a certificate's bytes are read or the installed reader fetches a
 * number from an ini file.
 */
#include "widgets/widget_folders.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/port/port_cert.h"
#include "platform/os_file.h"
#include "platform/os_paths.h"

namespace {

struct CertEntry {
  char name[WGT_PATH_BYTES];  // the file name without ".der"
  char path[WGT_PATH_BYTES];  // the file as found
  int32_t size;
};

// Only the first g_folderCount entries count; those behind them may hold text from an earlier
// indexing. The same goes for g_certs and g_certCount.
WgtFolderEntry g_folders[WGT_INDEX_MAX];
int32_t g_folderCount = 0;
CertEntry g_certs[WGT_INDEX_MAX];
int32_t g_certCount = 0;
WgtIniNumberReader g_iniReader = nullptr;

// UTF-8 continuation bytes have the form 10xxxxxx and are left out, so "é.d" is 4 bytes but 3
// characters.
int32_t CountChars(const std::string& s) {
  int32_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) n++;
  return n;
}

bool EndsWithNoCase(const std::string& name, const char* suffix) {
  const size_t n = std::strlen(suffix);
  // A name that is nothing but the suffix is refused, so cutting the suffix off later always
  // leaves at least one character.
  if (name.size() <= n) return false;
  for (size_t i = 0; i < n; i++) {
    char c = name[name.size() - n + i];
    // Only the name is lowered, and only A-Z, so the suffix has to be passed in lower case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// "<root>/<folder>/", or empty without a data root.
std::string FolderUnderRoot(const char* folder) {
  char root[WGT_PATH_BYTES];
  const int32_t n = Os_GetDataRoot(root, static_cast<int32_t>(sizeof root));
  if (n < 0) return std::string();
  return std::string(root, static_cast<size_t>(n)) + "/" + folder + "/";
}

// The names in a folder that end in the suffix and are folders (or regular files), sorted so that
// "the first 32" does not depend on the file system's order.
std::vector<std::string> Matching(const std::string& folder, const char* suffix, bool folders) {
  std::vector<std::string> names;
  std::error_code error;
  // With an error code the iterator does not throw: a folder that is missing or cannot be opened
  // gives an empty list, and an error on the way ends the list with the names found so far.
  std::filesystem::directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    // Kept apart from error so that an entry whose type cannot be read is merely skipped instead
    // of ending the loop.
    std::error_code kind;
    const bool wanted = folders ? it->is_directory(kind) : it->is_regular_file(kind);
    const std::string name = it->path().filename().string();
    if (wanted && EndsWithNoCase(name, suffix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CopyText(char* out, const std::string& text) { std::memcpy(out, text.c_str(), text.size() + 1); }

int32_t IniNumber(uint32_t reference, const char* key) {
  const WgtFolderEntry* e = Wgt_GetFolderEntry(reference);
  // The reference is checked before the reader, so an unknown one gives -1 even while no reader is
  // installed; a known one then gives 300.
  if (!e) return -1;
  return g_iniReader ? g_iniReader("widget", key, WGT_INI_DEFAULT, e->iniPath) : WGT_INI_DEFAULT;
}

const PortTrustedCertSource kCertSource = {
    .count = Wgt_GetTrustedCertCount,
    .name = Wgt_GetTrustedCertName,
    .read = Wgt_ReadTrustedCert,
};

}  // namespace

void Wgt_SetIniReader(WgtIniNumberReader reader) { g_iniReader = reader; }

void Wgt_IndexFolders() {
  // Reset before anything can fail, so without a data root the table is empty rather than stale.
  g_folderCount = 0;
  const std::string contents = FolderUnderRoot("contents");
  if (contents.empty()) return;
  for (const std::string& found : Matching(contents, ".d", true)) {
    // The limit is tested against entries stored, so names skipped for their length do not use up
    // any of the 32 places.
    if (g_folderCount == WGT_INDEX_MAX) break;
    // The longest path kept is the data file's: contents + name + "/pref.dat".
    if (CountChars(contents) + CountChars(found) + 10 >= WGT_PATH_CHARS) continue;
    const std::string base = contents + found + "/";
    WgtFolderEntry& e = g_folders[g_folderCount++];
    CopyText(e.contentsPath, base + "Contents/");
    CopyText(e.name, found.substr(0, found.size() - 2));
    CopyText(e.iniPath, base + "widget.ini");
    CopyText(e.prefPath, base + "pref.dat");
  }
}

int32_t Wgt_GetFolderCount() { return g_folderCount; }

const WgtFolderEntry* Wgt_GetFolderEntry(uint32_t reference) {
  // Without this test a smaller reference would wrap round in the unsigned subtraction. 0x80000002
  // gives index 2, valid once three folders are indexed; since entries follow the sorted names,
  // indexing again can give a reference to another folder.
  if (reference < WGT_FOLDER_REFERENCE) return nullptr;
  const uint32_t index = reference - WGT_FOLDER_REFERENCE;
  return index < static_cast<uint32_t>(g_folderCount) ? &g_folders[index] : nullptr;
}

int32_t Wgt_GetFolderName(uint32_t reference, char* buffer, int32_t capacity) {
  const WgtFolderEntry* e = Wgt_GetFolderEntry(reference);
  if (!e || !buffer) return 0;
  const int32_t n = static_cast<int32_t>(std::strlen(e->name));
  if (n + 1 > capacity) return 0;
  std::memcpy(buffer, e->name, static_cast<size_t>(n) + 1);
  return n;
}

int32_t Wgt_GetIniWidth(uint32_t reference) { return IniNumber(reference, "width"); }
int32_t Wgt_GetIniHeight(uint32_t reference) { return IniNumber(reference, "height"); }

void Wgt_IndexTrustedCerts() {
  g_certCount = 0;
  const std::string certs = FolderUnderRoot("certs");
  if (!certs.empty()) {
    for (const std::string& found : Matching(certs, ".der", false)) {
      if (g_certCount == WGT_INDEX_MAX) break;
      if (CountChars(certs) + CountChars(found) >= WGT_PATH_CHARS) continue;
      std::error_code error;
      const uintmax_t size = std::filesystem::file_size(certs + found, error);
      // The size is kept as an int32_t, so a file above 2,147,483,647 bytes cannot be listed.
      if (error || size > 0x7FFFFFFF) continue;
      CertEntry& e = g_certs[g_certCount++];
      CopyText(e.name, found.substr(0, found.size() - 4));
      CopyText(e.path, certs + found);
      e.size = static_cast<int32_t>(size);
    }
  }
  // Installed even when nothing was found; the port then sees a source with a count of 0.
  Port_SetTrustedCertSource(&kCertSource);
}

int32_t Wgt_GetTrustedCertCount() { return g_certCount; }

int32_t Wgt_GetTrustedCertName(char* buffer, int32_t capacity, int32_t index) {
  if (index < 0 || index >= g_certCount) return -1;
  const int32_t n = static_cast<int32_t>(std::strlen(g_certs[index].name));
  // The length leaves out the NUL, so a caller that asks first needs a buffer one byte larger than
  // the answer.
  if (!buffer) return n;
  if (n + 1 > capacity) return -1;
  std::memcpy(buffer, g_certs[index].name, static_cast<size_t>(n) + 1);
  return n;
}

int32_t Wgt_ReadTrustedCert(uint8_t* buffer, int32_t capacity, int32_t index) {
  if (index < 0 || index >= g_certCount) return -1;
  const CertEntry& e = g_certs[index];
  if (!buffer) return e.size;
  const int32_t file = Os_FileOpen(e.path, OS_FILE_READ | OS_FILE_SHARED);
  if (file < 0) return -1;
  // The recorded size caps the read, so a file that has grown since indexing is cut at its old
  // length.
  const int32_t want = std::min(capacity, e.size);
  int32_t got = 0;
  // One read may deliver less than was asked for, hence the loop. The end of the file or a read
  // error ends it, and the bytes gathered so far are the result.
  while (got < want) {
    const int32_t n = Os_FileRead(file, buffer + got, want - got);
    if (n <= 0) break;
    got += n;
  }
  Os_FileClose(file);
  return got;
}
