/*
 * Maps small slot numbers to system files through one table, and adds path-based calls that do not
 * use it. Port_InitFileTable must run first, since opening fails until then and the slot calls
 * find no file. An open picks a free entry, translates the engine path and stores the system file;
 * reads, writes, seeks and syncs look it up again through FileOf, and closing frees the entry for
 * reuse. The table takes no lock.
 */
#include "foundation/port/port_file.h"

#include <cstdlib>
#include <cstring>

#include "foundation/port/wide_text.h"
#include "platform/os_file.h"
#include "platform/os_paths.h"
#include "platform/os_private_file.h"
#include "platform/os_thread.h"

namespace {

int32_t g_files[PORT_FILE_SLOTS];
bool g_filesReady = false;

// The system file of a slot, or -1 for a slot outside the table or a free one.
int32_t FileOf(int32_t slot) {
  // The ready flag matters because the table starts as zeros, which would otherwise pass as open
  // file 0.
  if (!g_filesReady || slot < 0 || slot >= PORT_FILE_SLOTS) return -1;
  return g_files[slot];
}

}  // namespace

void Port_InitFileTable() {
  for (int32_t& f : g_files) f = -1;
  g_filesReady = true;
}

int32_t Port_FileOpen(const char* path, int32_t mode) {
  if (!g_filesReady || path == nullptr) return -1;
  uint32_t flags = 0;
  if (mode & PORT_FILE_READ) flags |= OS_FILE_READ;
  if (mode & PORT_FILE_WRITE) flags |= OS_FILE_WRITE;
  if (mode & PORT_FILE_NO_LINKS) flags |= OS_FILE_NO_LINKS;
  // The rule is the part of mode under mask 28: mode 5 is reading (1) with rule 4, so a missing
  // file is created.
  int32_t rule = mode & PORT_FILE_RULE_MASK;
  switch (rule) {
    case PORT_FILE_OPEN_EXISTING:
      // Only mode bits of pure reading get sharing; mode 3, reading and writing, stays exclusive.
      if ((mode & (PORT_FILE_READ | PORT_FILE_WRITE)) == PORT_FILE_READ) flags |= OS_FILE_SHARED;
      break;
    case PORT_FILE_OPEN_ALWAYS: flags |= OS_FILE_CREATE; break;
    case PORT_FILE_TRUNCATE_EXISTING: flags |= OS_FILE_TRUNCATE; break;
    case PORT_FILE_CREATE_ALWAYS: flags |= OS_FILE_CREATE | OS_FILE_TRUNCATE; break;
    case 20:
    case 28: flags |= OS_FILE_NEW; break;
    default: return -1;  // 16 and 24
  }
  // The free entry is found before the file is touched, so that a full table neither creates nor
  // truncates anything.
  int32_t slot = 0;
  while (slot < PORT_FILE_SLOTS && g_files[slot] != -1) slot++;
  if (slot == PORT_FILE_SLOTS) return -1;
  char* system = Port_PathToSystem(path, static_cast<int32_t>(strlen(path)));
  if (system == nullptr) return -1;
  int32_t file = Os_FileOpen(system, flags);
  // The translated path is a malloc block owned by the caller, so it is freed before the result is
  // looked at.
  free(system);
  if (file < 0) return -1;
  g_files[slot] = file;
  return slot;
}

void Port_FileClose(int32_t slot) {
  int32_t file = FileOf(slot);
  if (file < 0) return;
  Os_FileClose(file);
  g_files[slot] = -1;
}

int32_t Port_FileRead(int32_t slot, void* buffer, int32_t count) {
  int32_t file = FileOf(slot);
  return file < 0 ? -1 : Os_FileRead(file, buffer, count);
}

int32_t Port_FileWrite(int32_t slot, const void* buffer, int32_t count) {
  int32_t file = FileOf(slot);
  return file < 0 ? -1 : Os_FileWrite(file, buffer, count);
}

int32_t Port_FileSeek(int32_t slot, int32_t offset, int32_t origin) {
  int32_t file = FileOf(slot);
  if (file < 0) return -1;
  // An unknown origin counts as 0, the start. Positions beyond INT32_MAX cannot be returned in 32
  // bits and give -1.
  int64_t pos = Os_FileSeek(file, offset, origin == 1 || origin == 2 ? origin : 0);
  return pos < 0 || pos > INT32_MAX ? -1 : static_cast<int32_t>(pos);
}

int32_t Port_FileDelete(const char* path) {
  if (path == nullptr) return -1;
  char* system = Port_PathToSystem(path, static_cast<int32_t>(strlen(path)));
  if (system == nullptr) return -1;
  int32_t result = -1;
  for (int32_t attempt = 0; attempt < 4; attempt++) {
    int32_t rc = Os_FileDelete(system);
    if (rc == 0) {
      result = 0;
      break;
    }
    if (rc != OS_FILE_IN_USE) break;  // only a sharing violation (ERROR_SHARING_VIOLATION) is retried
    // The pause also follows the fourth try, so a file that stays in use holds the caller for
    // about 400 ms.
    Os_Sleep(100);
  }
  free(system);
  return result;
}

int32_t Port_GetFileSizeByName(const char* path) {
  if (path == nullptr || path[0] == 0) return -1;
  // The path goes to the system untranslated, unlike in Port_FileOpen.
  int32_t file = Os_FileOpen(path, OS_FILE_READ | OS_FILE_SHARED);
  if (file < 0) return -1;
  int64_t size = Os_FileSize(file);
  Os_FileClose(file);
  return size < 0 || size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

int32_t Port_FileSync(int32_t slot) {
  int32_t file = FileOf(slot);
  return file < 0 ? -1 : Os_FileSync(file);
}

int32_t Port_GetDataFolder(const char* name, char* buffer, int32_t capacity) {
  if (name == nullptr || buffer == nullptr) return -1;
  const int32_t n = Os_GetDataRoot(buffer, capacity);
  const int32_t extra = static_cast<int32_t>(strlen(name));
  // With a root of 10 bytes and the name "cache", the path is 16 long and needs a capacity of at
  // least 17 for the NUL.
  if (n < 0 || n + 1 + extra >= capacity) return -1;
  buffer[n] = '/';
  memcpy(buffer + n + 1, name, static_cast<size_t>(extra) + 1);
  return n + 1 + extra;
}

int32_t Port_MakeFolder(const char* path) {
  // Failure is 0 here, not -1, because success is 1.
  if (path == nullptr) return 0;
  char* system = Port_PathToSystem(path, static_cast<int32_t>(strlen(path)));
  if (system == nullptr) return 0;
  const int32_t rc = Os_MakePrivateFolder(system);
  free(system);
  return rc;
}

int32_t Port_SyncFolder(const char* path) {
  if (path == nullptr) return -1;
  char* system = Port_PathToSystem(path, static_cast<int32_t>(strlen(path)));
  if (system == nullptr) return -1;
  int32_t rc = Os_FolderSync(system);
  free(system);
  return rc;
}
