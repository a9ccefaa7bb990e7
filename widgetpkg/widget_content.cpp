// Widget content and data files over both kinds of widget.
#include "widgetpkg/widget_content.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "foundation/port/port_file.h"
#include "widgetpkg/zip_archive.h"
#include "widgets/data_file.h"
#include "widgets/store_file.h"
#include "widgets/store_object.h"
#include "widgets/store_settings.h"
#include "widgets/widget_folders.h"
#include "widgets/widget_record.h"

namespace {

// The kind tells every function below how to cast the own pointer: a store handle points at a
// block or store object, a folder handle at an entry, a small block or a bare file slot.
constexpr int32_t kStore = 0, kFolder = 1;

// Opening fills in only the store and the id. The record and the archive come with
// Wst_LoadWidgetContent, and loaded is set last, once both are there.
struct StoreContent {
  WidgetStore* store;
  int32_t widgetId;
  WidgetRecord* record;
  ZipArchive* archive;
  int32_t loaded;
};

// A store member is extracted whole when it is opened, and reads then copy out of this buffer. It
// owns data until Wst_CloseContentFile, and position stays between 0 and length.
struct MemberBuffer {
  MemHandle data;  // none for an empty member
  int32_t length;
  int32_t position;
};

struct FolderDataFile {
  int32_t slot;
  // Kept beside the open slot because the size is asked by path, not by slot.
  const WgtFolderEntry* entry;
};

// Answers null when out of memory and leaves own alone, so the caller still has to release it.
WidgetHandle* NewHandle(int32_t kind, void* own) {
  auto* handle = static_cast<WidgetHandle*>(Mem_Alloc(static_cast<int32_t>(sizeof(WidgetHandle))));
  if (handle) *handle = WidgetHandle{kind, own};
  return handle;
}

bool IsFolder(uint32_t reference) { return (reference & WGT_FOLDER_REFERENCE) != 0; }

// The real path of a folder widget's file (into path, PATH_MAX bytes), which must lie below its
// "Contents/" folder: 1, or 0.
bool ResolveInside(const WgtFolderEntry* entry, const char* name, int32_t length, char* path) {
  char contents[PATH_MAX], joined[PATH_MAX];
  const size_t base = std::strlen(entry->contentsPath);
  // The sum must stay below PATH_MAX to leave a byte for the NUL: with a limit of 4096, a base of
  // 4000 takes a name of 95 bytes but not 96. The name is appended with no separator, so
  // contentsPath has to end in '/'.
  if (base + static_cast<size_t>(length) >= sizeof joined || !realpath(entry->contentsPath, contents)) return false;
  std::memcpy(joined, entry->contentsPath, base);
  std::memcpy(joined + base, name, static_cast<size_t>(length));
  joined[base + static_cast<size_t>(length)] = 0;
  // A file that does not exist fails here too, so the caller sees the same answer for missing and
  // for outside.
  if (!realpath(joined, path)) return false;
  const size_t n = std::strlen(contents);
  // The '/' after the prefix matters: "/w/Contents2/a" begins with "/w/Contents", but the next
  // character is '2'. The folder itself is refused as well, since its path ends there.
  return std::strncmp(path, contents, n) == 0 && path[n] == '/';
}

}  // namespace

int32_t Wst_IsSafeContentName(const char* name, int32_t length) {
  if (!name || length <= 0 || name[0] == '/') return 0;
  int32_t segment = 0;
  // The loop runs one step past the end with a made-up '/', so the last segment is tested like the
  // others: in "a/.." the check at i = 4 finds the two dots starting at 2.
  for (int32_t i = 0; i <= length; i++) {
    const char c = i < length ? name[i] : '/';
    if (c == '\\' || c == ':' || c == '|' || c == 0) return 0;
    if (c == '/') {
      // Only a segment of exactly two dots is refused; names such as "..a" or "a..b" pass.
      if (i - segment == 2 && name[segment] == '.' && name[segment + 1] == '.') return 0;
      segment = i + 1;
    }
  }
  return 1;
}

int32_t Wst_OpenWidgetContent(WidgetStore* store, uint32_t reference, WidgetHandle** out) {
  *out = nullptr;
  if (IsFolder(reference)) {
    // A folder widget is looked up at once, while a store widget's id is only recorded here and
    // first looked up by Wst_LoadWidgetContent.
    const WgtFolderEntry* entry = Wgt_GetFolderEntry(reference);
    if (!entry) return -1;
    *out = NewHandle(kFolder, const_cast<WgtFolderEntry*>(entry));
    return *out ? 0 : -1;
  }
  auto* content = static_cast<StoreContent*>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(StoreContent))));
  if (!content) return -1;
  *content = StoreContent{store, static_cast<int32_t>(reference), nullptr, nullptr, 0};
  *out = NewHandle(kStore, content);
  if (!*out) {
    Mem_Free(content);
    return -1;
  }
  return 0;
}

void Wst_CloseWidgetContent(WidgetStore*, WidgetHandle* content) {
  if (!content) return;
  // A folder handle points at the entry from Wgt_GetFolderEntry, which it does not own, so only
  // the store kind has more than the handle to let go.
  if (content->kind == kStore) {
    auto* own = static_cast<StoreContent*>(content->own);
    Wpkg_CloseZip(own->archive);
    Mem_Free(own);
  }
  Mem_Free(content);
}

int32_t Wst_LoadWidgetContent(WidgetStore* store, WidgetHandle* content) {
  if (content->kind != kStore) return 0;
  auto* own = static_cast<StoreContent*>(content->own);
  if (own->loaded) return 0;
  // The record is kept between calls, so polling through -2 does not search for the widget again.
  int32_t rc = own->record ? 0 : Wst_FindWidgetById(store, own->widgetId, &own->record);
  if (rc == 0) rc = Wst_LoadWidgetPackage(own->record);
  if (rc == -2 || rc == -5) return rc;
  // A stored package that no longer reads whole (its checksum or a block's fails: changed or damaged
  // since its install) is a damaged package, for the user's message.
  if (rc == STORE_READ_FAILED) return WPKG_MALFORMED;
  if (rc != 0) return -1;
  MemHandle block = nullptr;
  const int32_t size = Wst_GetPackageData(own->record, &block);
  if (size < 0) return -1;
  int32_t error = 0;
  own->archive = Wpkg_OpenZip(block, size, &error);
  // loaded stays 0 after any failure, so a later call tries again instead of reporting success
  // without an archive.
  if (!own->archive) return -1;
  own->loaded = 1;
  return 0;
}

int32_t Wst_GetWidgetContentInfo(WidgetStore*, WidgetHandle* content, int32_t* domain, int32_t* valid) {
  *domain = 0;
  *valid = 0;
  if (content->kind == kStore) {
    const auto* own = static_cast<const StoreContent*>(content->own);
    // Until the package has been looked up by a load call, and for a folder widget, both answers
    // stay 0.
    if (own->record) {
      *domain = Wst_GetSignerDomain(own->record);
      *valid = Wst_GetSignedFlag(own->record) == 1 ? 1 : 0;
    }
  }
  return 0;
}

int32_t Wst_OpenContentFile(WidgetStore*, WidgetHandle* content, WidgetHandle** file, const char* name,
                            int32_t length) {
  *file = nullptr;
  // Checked before the kinds part, so the rule on names holds for archive members and for folder
  // files alike.
  if (!Wst_IsSafeContentName(name, length)) return -1;
  if (content->kind == kStore) {
    auto* own = static_cast<StoreContent*>(content->own);
    // The archive exists only after Wst_LoadWidgetContent has answered 0, so content must be
    // loaded before its files are opened.
    if (!own->archive) return -1;
    PackageMember member{};
    const int32_t extracted = Wpkg_ExtractMember(own->archive, name, length, &member);
    // A damaged member and one past the inflation budget keep their codes, for the user's message; a
    // member that is there but cannot be read (an unknown method, a bad local header) is damaged too,
    // where a missing one is the plain failure.
    if (extracted == WPKG_MALFORMED || extracted == WPKG_OVER_BUDGET) return extracted;
    if (extracted == WPKG_READ_FAILED && Zip_FindMember(own->archive, name, length) >= 0) return WPKG_MALFORMED;
    if (extracted != 0) return -1;
    auto* buffer = static_cast<MemberBuffer*>(Mem_Alloc(static_cast<int32_t>(sizeof(MemberBuffer))));
    // From here the buffer carries the extracted data, but it is released below if no handle can
    // be made.
    if (buffer) *buffer = MemberBuffer{member.data, member.size, 0};
    *file = buffer ? NewHandle(kStore, buffer) : nullptr;
    // Covers both a failed buffer and a failed handle; in either case the member's data has no
    // other owner yet.
    if (!*file) {
      if (member.data) Mem_FreeHandle(member.data);
      Mem_Free(buffer);
      return -1;
    }
    return 0;
  }
  char path[PATH_MAX];
  if (!ResolveInside(static_cast<const WgtFolderEntry*>(content->own), name, length, path)) return -1;
  // The resolved path is opened rather than the joined one, so the file opened is the one that was
  // checked.
  const int32_t slot = Port_FileOpen(path, PORT_FILE_READ | PORT_FILE_OPEN_EXISTING);
  if (slot < 0) return -1;
  *file = NewHandle(kFolder, reinterpret_cast<void*>(static_cast<intptr_t>(slot)));
  // The slot number itself is stored in the handle's own pointer, so there is no block to free,
  // only the slot to close.
  if (!*file) {
    Port_FileClose(slot);
    return -1;
  }
  return 0;
}

int32_t Wst_ReadContentFile(WidgetStore*, WidgetHandle* content, WidgetHandle* file, uint8_t* buffer, int32_t size,
                            int32_t* count) {
  *count = 0;
  // The kind is taken from the content handle, so a file must be passed with the content it was
  // opened from.
  if (content->kind == kStore) {
    auto* member = static_cast<MemberBuffer*>(file->own);
    if (size < 0) return -1;
    const int32_t left = member->length - member->position;
    const int32_t n = left < size ? left : size;
    if (n <= 0) return 0;
    std::memcpy(buffer, static_cast<const uint8_t*>(member->data->block) + member->position, static_cast<size_t>(n));
    member->position += n;
    *count = n;
    // The answer is -2 even when this read took the last bytes; the end shows on the next call. A
    // 10-byte member read 8 at a time gives 8 and 2 with -2, then 0.
    return -2;
  }
  if (size < 1) return -1;
  const int32_t n = Port_FileRead(static_cast<int32_t>(reinterpret_cast<intptr_t>(file->own)), buffer, size);
  if (n < 0) return -1;
  *count = n;
  // Same protocol as for a member: bytes mean "call again", and an empty read is the end.
  return n > 0 ? -2 : 0;
}

void Wst_CloseContentFile(WidgetStore*, WidgetHandle* content, WidgetHandle* file) {
  if (!file) return;
  if (content->kind == kStore) {
    auto* member = static_cast<MemberBuffer*>(file->own);
    if (member->data) Mem_FreeHandle(member->data);
    Mem_Free(member);
  } else {
    // The pointer is the slot number again, not memory.
    Port_FileClose(static_cast<int32_t>(reinterpret_cast<intptr_t>(file->own)));
  }
  Mem_Free(file);
}

int32_t Wst_OpenWidgetDataFile(WidgetStore* store, uint32_t reference, int32_t mode, WidgetHandle** out) {
  *out = nullptr;
  if (mode != 1 && mode != 2) return -1;
  if (IsFolder(reference)) {
    const WgtFolderEntry* entry = Wgt_GetFolderEntry(reference);
    if (!entry) return -1;
    // Reading shares the file, so a missing one is made empty first.
    if (mode == 1 && Port_GetFileSizeByName(entry->prefPath) < 0) {
      const int32_t made = Port_FileOpen(entry->prefPath, PORT_FILE_WRITE | PORT_FILE_OPEN_ALWAYS);
      if (made < 0) return -1;
      Port_FileClose(made);
    }
    const int32_t rule = mode == 1 ? PORT_FILE_READ | PORT_FILE_OPEN_EXISTING : PORT_FILE_WRITE | PORT_FILE_CREATE_ALWAYS;
    auto* own = static_cast<FolderDataFile*>(Mem_Alloc(static_cast<int32_t>(sizeof(FolderDataFile))));
    if (!own) return -1;
    *own = FolderDataFile{Port_FileOpen(entry->prefPath, rule), entry};
    *out = own->slot >= 0 ? NewHandle(kFolder, own) : nullptr;
    // Either the file did not open or the handle could not be made; the slot tells which, and only
    // an open one is closed.
    if (!*out) {
      if (own->slot >= 0) Port_FileClose(own->slot);
      Mem_Free(own);
      return -1;
    }
    return 0;
  }
  StoreSettings* settings = nullptr;
  int32_t rc = Wst_GetSettings(store, &settings);
  WidgetDataFile* file = nullptr;
  if (rc == 0) rc = Wst_OpenDataFile(settings, static_cast<int32_t>(reference), &file);
  // Each step runs only if the one before it gave 0. A file that opened but would not start is
  // closed here, so past this point a nonzero rc means nothing is held.
  if (rc == 0) {
    rc = Wst_StartDataFile(file, mode == 1 ? 0 : 1);
    if (rc != 0) Wst_CloseDataFile(file);
  }
  // The store's own code goes to the caller, where the folder branch answers a plain -1.
  if (rc != 0) return rc;
  *out = NewHandle(kStore, file);
  if (!*out) {
    Wst_CloseDataFile(file);
    return -1;
  }
  return 0;
}

int32_t Wst_GetWidgetDataFileSize(WidgetStore*, WidgetHandle* data, int32_t* size) {
  if (data->kind == kStore) {
    *size = Wst_DataFileSize(static_cast<WidgetDataFile*>(data->own));
  } else {
    // A missing or unreadable file counts as empty.
    const int32_t n = Port_GetFileSizeByName(static_cast<FolderDataFile*>(data->own)->entry->prefPath);
    *size = n > 0 ? n : 0;
  }
  return 0;
}

int32_t Wst_ReadWidgetDataFile(WidgetStore*, WidgetHandle* data, void* buffer, int32_t count, int32_t* done) {
  *done = 0;
  if (data->kind == kStore) {
    const int32_t n = Wst_ReadDataFile(static_cast<WidgetDataFile*>(data->own), buffer, count);
    if (n != count) return -1;
    *done = n;
    return 0;
  }
  const int32_t n = Port_FileRead(static_cast<FolderDataFile*>(data->own)->slot, buffer, count);
  if (n < 0) return -1;
  *done = n;
  return 0;
}

int32_t Wst_WriteWidgetDataFile(WidgetStore*, WidgetHandle* data, const void* bytes, int32_t count, int32_t* done) {
  *done = 0;
  const int32_t n = data->kind == kStore
                        ? Wst_WriteDataFile(static_cast<WidgetDataFile*>(data->own), bytes, count)
                        : Port_FileWrite(static_cast<FolderDataFile*>(data->own)->slot, bytes, count);
  // A short write is a failure for both kinds, and *done stays 0 although some bytes may have gone
  // out.
  if (n != count) return -1;
  *done = n;
  return 0;
}

void Wst_CloseWidgetDataFile(WidgetStore*, WidgetHandle* data) {
  if (!data) return;
  if (data->kind == kStore) {
    auto* file = static_cast<WidgetDataFile*>(data->own);
    // Finishing must come before closing, as it works on the file that closing lets go.
    Wst_FinishDataFile(file);
    Wst_CloseDataFile(file);
  } else {
    auto* own = static_cast<FolderDataFile*>(data->own);
    Port_FileClose(own->slot);
    Mem_Free(own);
  }
  Mem_Free(data);
}

int32_t Wst_OpenDataReader(WidgetStore* store, int32_t widgetId, PackageReader* reader) {
  *reader = PackageReader{};
  WidgetRecord* record = nullptr;
  if (Wst_FindWidgetById(store, widgetId, &record) != 0) return 0;
  int32_t rc;
  // Unlike Wst_LoadWidgetContent, which hands -2 back to its caller, this repeats until the
  // package is read, so the call may take as long as the whole reading.
  while ((rc = Wst_LoadWidgetPackage(record)) == -2) {
  }
  MemHandle block = nullptr;
  const int32_t size = rc == 0 ? Wst_GetPackageData(record, &block) : -1;
  // On failure the reader keeps its null block, for which Wst_ReadData answers 0, so a caller that
  // reads anyway sees an empty package.
  if (size <= 0) return 0;
  *reader = PackageReader{block, size, 0};
  return 1;
}

int32_t Wst_ReadData(PackageReader* reader, uint8_t* buffer, int32_t count) {
  if (!reader->block || count <= 0) return 0;
  // With 10 bytes and a count of 4 the calls give 4, 4, 2 and then 0.
  const int32_t left = reader->length - reader->position;
  const int32_t n = left < count ? left : count;
  if (n <= 0) return 0;
  std::memcpy(buffer, static_cast<const uint8_t*>(reader->block->block) + reader->position, static_cast<size_t>(n));
  reader->position += n;
  return n;
}
