#include "widgetpkg/zip_archive.h"

#include <zlib.h>

#include <cstring>

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
bool FitsInt32(uint32_t value) { return value <= 0x7FFFFFFFu; }

// ---- The memory source over the package block ----

int32_t MemRead(ZipSource* source, int32_t offset, int32_t length, uint8_t* destination) {
  if (offset < 0 || length < 0) return -1;
  if (offset >= source->blockSize) return 0;
  const int32_t n = length < source->blockSize - offset ? length : source->blockSize - offset;
  // The block may have moved since the last read: its address is fetched now.
  const uint8_t* base = static_cast<const uint8_t*>(Mem_Lock(source->block));
  if (!base) return -1;
  std::memcpy(destination, base + offset, static_cast<size_t>(n));
  Mem_Unlock(source->block);
  return n;
}
int32_t MemSize(ZipSource* source) { return source->blockSize; }
void MemRelease(ZipSource*) {}
const uint8_t* MemData(ZipSource* source) {
  return source->block ? static_cast<const uint8_t*>(source->block->block) : nullptr;
}
void MemUnused(ZipSource*) {}

int32_t PublicCode(int32_t internal) {
  switch (internal) {
    case ZIP_ERR_READ: return WPKG_READ_FAILED;
    case ZIP_ERR_MALFORMED: return WPKG_MALFORMED;
    case ZIP_ERR_NO_MEMORY: return WPKG_NO_MEMORY;
    case ZIP_ERR_NOT_FOUND: return WPKG_NOT_FOUND;
    default: return WPKG_FAILED;
  }
}

void FreeEntries(MemHandle table, int32_t count) {
  if (!table) return;
  ZipEntry* rows = static_cast<ZipEntry*>(Mem_Lock(table));
  for (int32_t i = 0; i < count; i++)
    if (rows[i].name) Mem_FreeHandle(rows[i].name);
  Mem_Unlock(table);
  Mem_FreeHandle(table);
}

// zlib's allocations come from the engine heap.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
  const uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (bytes == 0 || bytes > 0x7FFFFFFFu) return Z_NULL;
  return Mem_Alloc(static_cast<int32_t>(bytes));
}
void ZFree(voidpf, voidpf address) { Mem_Free(address); }

bool AsciiEqualNoCase(const char* a, const char* b, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<uint8_t>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<uint8_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

int32_t FindIn(ZipArchive* archive, const char* name, int32_t length, bool noCase) {
  if (!archive || archive->count == 0 || !archive->entries) return ZIP_ERR_NOT_FOUND;
  char normal[ZIP_NAME_MAX];
  const int32_t n = Zip_NormalizeName(name, length, normal);
  const ZipEntry* rows = static_cast<const ZipEntry*>(Mem_Lock(archive->entries));
  int32_t found = ZIP_ERR_NOT_FOUND;
  for (int32_t i = 0; i < archive->count && found < 0; i++) {
    if (!rows[i].reachable || rows[i].nameLength != n) continue;
    const char* stored = static_cast<const char*>(rows[i].name->block);
    if (n == 0 || (noCase ? AsciiEqualNoCase(stored, normal, n) : std::memcmp(stored, normal, n) == 0)) found = i;
  }
  Mem_Unlock(archive->entries);
  return found;
}

// Whether a member's declared size passes the limits of one member.
bool WithinMemberLimits(const ZipEntry& entry) {
  return entry.uncompressedSize >= 0 && entry.uncompressedSize <= ZIP_MEMBER_SIZE_LIMIT &&
         static_cast<int64_t>(entry.uncompressedSize) <=
             static_cast<int64_t>(entry.compressedSize) * ZIP_MEMBER_RATIO_LIMIT;
}

// Extracts the entry of that index, held to the archive's inflation budget: a member is counted
// the first time it is extracted whole, and one that the budget left cannot hold is refused before
// anything is inflated.
int32_t ExtractAt(ZipArchive* archive, int32_t index, PackageMember* member) {
  ZipEntry entry;
  std::memcpy(&entry, static_cast<const ZipEntry*>(archive->entries->block) + index, sizeof entry);
  // A member that its own limits refuse keeps that answer.
  if (!entry.inflated && WithinMemberLimits(entry) && entry.uncompressedSize > archive->budgetLeft)
    return WPKG_OVER_BUDGET;
  int32_t dataOffset = 0;
  if (Zip_MemberDataOffset(archive->source, &entry, &dataOffset) != 0) return WPKG_READ_FAILED;
  const int32_t result = Zip_ReadMemberFully(archive->source, &entry, dataOffset, member);
  if (result == WPKG_OK && !entry.inflated) {
    static_cast<ZipEntry*>(archive->entries->block)[index].inflated = 1;
    archive->budgetLeft -= entry.uncompressedSize;
  }
  return result;
}

int32_t Extract(ZipArchive* archive, const char* name, int32_t length, PackageMember* member, bool noCase) {
  member->data = nullptr;
  member->size = 0;
  if (!archive || (length > 0 && !name) || length < 0) return WPKG_FAILED;
  const int32_t index = noCase ? Zip_FindMemberNoCase(archive, name, length) : Zip_FindMember(archive, name, length);
  if (index < 0) return noCase ? WPKG_NOT_FOUND : WPKG_READ_FAILED;
  return ExtractAt(archive, index, member);
}

// An archive of more than 65,535 entries (or a directory past 4 GB) keeps 0xFFFF (0xFFFFFFFF) in its
// end record and the real values in the zip64 end record, which the locator just before the end
// record points to. Answers 0 with the count and directory offset taken from there when the end
// record says so, else leaves them; a zip64 record that does not fit this package is malformed.
int32_t ReadZip64End(ZipSource* source, int32_t endAt, int32_t* count, uint32_t* directory) {
  if (*count != 0xFFFF && *directory != 0xFFFFFFFFu) return 0;
  if (endAt < ZIP_END64_LOCATOR_SIZE) return 0;
  uint8_t locator[ZIP_END64_LOCATOR_SIZE];
  if (Zip_ReadAt(source, endAt - ZIP_END64_LOCATOR_SIZE, ZIP_END64_LOCATOR_SIZE, locator) != 0) return ZIP_ERR_READ;
  if (Le32(locator) != ZIP_SIG_END64_LOCATOR) return 0;  // a plain archive of exactly 65,535 entries
  const uint64_t recordAt = Le32(locator + 8) | (static_cast<uint64_t>(Le32(locator + 12)) << 32);
  if (recordAt > static_cast<uint64_t>(endAt - ZIP_END64_LOCATOR_SIZE - ZIP_END64_RECORD_SIZE))
    return ZIP_ERR_MALFORMED;
  uint8_t record[ZIP_END64_RECORD_SIZE];
  if (Zip_ReadAt(source, static_cast<int32_t>(recordAt), ZIP_END64_RECORD_SIZE, record) != 0) return ZIP_ERR_READ;
  if (Le32(record) != ZIP_SIG_END64) return ZIP_ERR_MALFORMED;
  const uint64_t entries = Le32(record + 32) | (static_cast<uint64_t>(Le32(record + 36)) << 32);
  const uint64_t offset = Le32(record + 48) | (static_cast<uint64_t>(Le32(record + 52)) << 32);
  // Every entry takes a central record of its own: a count the package cannot hold is a lie.
  if (offset > 0x7FFFFFFFu || entries > static_cast<uint64_t>(source->size(source)) / ZIP_CENTRAL_RECORD_SIZE)
    return ZIP_ERR_MALFORMED;
  *count = static_cast<int32_t>(entries);
  *directory = static_cast<uint32_t>(offset);
  return 0;
}

}  // namespace

int32_t Zip_ReadAt(ZipSource* source, int32_t offset, int32_t length, uint8_t* destination) {
  if (offset < 0 || length < 0) return ZIP_ERR_READ;
  int32_t done = 0;
  int32_t retries = 0;
  while (done < length) {
    const int32_t r = source->read(source, offset + done, length - done, destination + done);
    if (r > 0) {
      done += r;
    } else if (r == -2 && ++retries < 1000) {
      continue;  // the source asks to be asked again; bounded so that a stuck source fails
    } else {
      return ZIP_ERR_READ;
    }
  }
  return 0;
}

int32_t Zip_ReadDirEntry(ZipSource* source, int32_t* offset, ZipEntry* entry) {
  const int32_t size = source->size(source);
  if (*offset < 0 || *offset >= size - ZIP_CENTRAL_RECORD_SIZE) return ZIP_ERR_MALFORMED;
  uint8_t record[ZIP_CENTRAL_RECORD_SIZE];
  if (Zip_ReadAt(source, *offset, ZIP_CENTRAL_RECORD_SIZE, record) != 0) return ZIP_ERR_READ;
  if (Le32(record) != ZIP_SIG_CENTRAL || (Le16(record + 8) & 1) != 0) return ZIP_ERR_MALFORMED;
  const uint32_t compressed = Le32(record + 20), uncompressed = Le32(record + 24), local = Le32(record + 42);
  if (!FitsInt32(compressed) || !FitsInt32(uncompressed) || !FitsInt32(local)) return ZIP_ERR_MALFORMED;
  entry->method = Le16(record + 10);
  entry->crc = Le32(record + 16);
  entry->compressedSize = static_cast<int32_t>(compressed);
  entry->uncompressedSize = static_cast<int32_t>(uncompressed);
  entry->nameLength = Le16(record + 28);
  entry->localOffset = static_cast<int32_t>(local);
  const int32_t extra = Le16(record + 30), comment = Le16(record + 32);
  entry->name = Mem_NewHandle(entry->nameLength + 1);
  if (!entry->name) return ZIP_ERR_NO_MEMORY;
  uint8_t* name = static_cast<uint8_t*>(Mem_Lock(entry->name));
  const int32_t read = Zip_ReadAt(source, *offset + ZIP_CENTRAL_RECORD_SIZE, entry->nameLength, name);
  name[entry->nameLength] = 0;
  if (read == 0) entry->reachable = Zip_IsReachableName(reinterpret_cast<const char*>(name), entry->nameLength);
  Mem_Unlock(entry->name);
  if (read != 0) return ZIP_ERR_READ;
  // 46 + 3 × 65,535 stays far inside int32_t; the next record's range is checked when it is read.
  *offset += ZIP_CENTRAL_RECORD_SIZE + entry->nameLength + extra + comment;
  return 0;
}

int32_t Zip_ReadCentralDirectory(ZipArchive* archive) {
  ZipSource* source = archive->source;
  const int32_t size = source->size(source);
  if (size < ZIP_END_RECORD_SIZE) return ZIP_ERR_MALFORMED;
  const int32_t lowest = size < 65536 ? 0 : size - 65535;
  uint8_t head[4];
  if (Zip_ReadAt(source, 0, 4, head) != 0) return ZIP_ERR_READ;
  if (Le32(head) != ZIP_SIG_LOCAL || size - ZIP_END_RECORD_SIZE < lowest) return ZIP_ERR_MALFORMED;
  int32_t at = -1;
  for (int32_t p = size - ZIP_END_RECORD_SIZE; p >= lowest && at < 0; p--) {
    uint8_t sig[4];
    if (Zip_ReadAt(source, p, 4, sig) != 0) return ZIP_ERR_READ;
    if (Le32(sig) == ZIP_SIG_END) at = p;
  }
  if (at < 0) return ZIP_ERR_MALFORMED;
  uint8_t end[ZIP_END_RECORD_SIZE];
  if (Zip_ReadAt(source, at, ZIP_END_RECORD_SIZE, end) != 0) return ZIP_ERR_READ;
  int32_t count = Le16(end + 10);
  uint32_t directory = Le32(end + 16);
  const int32_t wide = ReadZip64End(source, at, &count, &directory);
  if (wide != 0) return wide;
  if (!FitsInt32(directory)) return ZIP_ERR_MALFORMED;
  archive->count = 0;
  archive->entries = nullptr;
  if (count == 0) return 0;
  const int64_t tableSize = static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(ZipEntry));
  if (tableSize > 0x7FFFFFF0) return ZIP_ERR_MALFORMED;
  MemHandle table = Mem_NewHandleZeroed(static_cast<int32_t>(tableSize));
  if (!table) return ZIP_ERR_NO_MEMORY;
  int32_t offset = static_cast<int32_t>(directory);
  for (int32_t i = 0; i < count; i++) {
    ZipEntry entry{};
    const int32_t result = Zip_ReadDirEntry(source, &offset, &entry);
    if (result != 0) {
      if (entry.name) Mem_FreeHandle(entry.name);
      FreeEntries(table, i);
      return result;
    }
    std::memcpy(static_cast<ZipEntry*>(table->block) + i, &entry, sizeof entry);
  }
  archive->count = count;
  archive->entries = table;
  return 0;
}

ZipArchive* Wpkg_OpenZip(MemHandle data, int32_t size, int32_t* error) {
  int32_t code = WPKG_FAILED;
  ZipArchive* archive = nullptr;
  ZipSource* source = nullptr;
  if (data && size >= 0 && size <= Mem_GetHandleSize(data)) {
    source = static_cast<ZipSource*>(Mem_AllocZeroed(sizeof(ZipSource)));
    archive = source ? static_cast<ZipArchive*>(Mem_AllocZeroed(sizeof(ZipArchive))) : nullptr;
    if (!archive) {
      code = WPKG_NO_MEMORY;
    } else {
      *source = ZipSource{.read = MemRead, .size = MemSize, .release = MemRelease, .data = MemData,
                          .unused = MemUnused, .block = data, .blockSize = size};
      archive->source = source;
      archive->budgetLeft = ZIP_INFLATE_BUDGET;
      const int32_t result = Zip_ReadCentralDirectory(archive);
      if (result == 0) {
        if (error) *error = WPKG_OK;
        return archive;
      }
      code = PublicCode(result);
    }
  }
  if (source) Mem_Free(source);
  if (archive) Mem_Free(archive);
  if (error) *error = code;
  return nullptr;
}

void Wpkg_CloseZip(ZipArchive* archive) {
  if (!archive) return;
  if (archive->source) {
    archive->source->release(archive->source);
    Mem_Free(archive->source);
  }
  FreeEntries(archive->entries, archive->count);
  Mem_Free(archive);
}

int32_t Zip_NormalizeName(const char* name, int32_t length, char* out) {
  // Works with indices into the output. A separator taken back at the very start of the output
  // leaves it empty (the end never moves before the start); the separator then written is
  // recorded at position 0 and overwritten by the next segment.
  if (!name || length <= 0 || length > ZIP_NAME_MAX) return 0;
  int32_t separators[ZIP_NAME_MAX + 1];
  int32_t k = 0;
  int32_t end = 0;
  int32_t i = 0;
  for (;;) {
    int32_t j = i;
    while (j < length && name[j] != '/') j++;
    const int32_t segment = j - i;
    std::memcpy(out + end, name + i, static_cast<size_t>(segment));
    end += segment;
    if (j == length) return end;  // the last segment stands as it is
    bool beforeStart = false;
    if (segment == 0) {
      if (--end < 0) beforeStart = true;
    } else if (segment == 1 && name[i] == '.') {
      if (k > 0) {
        k--;
        end -= 2;
        if (end < 0) beforeStart = true;
      } else {
        end = 0;
      }
    } else if (segment == 2 && name[i] == '.' && name[i + 1] == '.') {
      if (k < 2) return 0;
      k -= 2;
      end = separators[k];
    }
    if (beforeStart) {
      end = 0;
      separators[k++] = 0;
      i = j + 1;
    } else if (end == 0) {
      i = j;  // this "/" is read again as an empty segment
    } else {
      out[end] = '/';
      separators[k++] = end;
      end++;
      i = j + 1;
    }
  }
}

int32_t Zip_IsReachableName(const char* name, int32_t length) {
  if (length > 0 && name[0] == '/') return 0;
  int32_t start = 0;
  for (int32_t i = 0; i <= length; i++) {
    if (i < length && (name[i] == 0 || name[i] == '\\')) return 0;
    if (i == length || name[i] == '/') {
      if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return 0;
      start = i + 1;
    }
  }
  return 1;
}

int32_t Zip_FindMember(ZipArchive* archive, const char* name, int32_t length) {
  return FindIn(archive, name, length, false);
}
int32_t Zip_FindMemberNoCase(ZipArchive* archive, const char* name, int32_t length) {
  return FindIn(archive, name, length, true);
}

int32_t Zip_MemberDataOffset(ZipSource* source, const ZipEntry* entry, int32_t* offset) {
  uint8_t header[ZIP_LOCAL_HEADER_SIZE];
  if (Zip_ReadAt(source, entry->localOffset, ZIP_LOCAL_HEADER_SIZE, header) != 0) return ZIP_ERR_READ;
  if (Le32(header) != ZIP_SIG_LOCAL) return ZIP_ERR_MALFORMED;
  const int64_t at = static_cast<int64_t>(entry->localOffset) + ZIP_LOCAL_HEADER_SIZE + Le16(header + 26) +
                     Le16(header + 28);
  if (at > 0x7FFFFFFF) return ZIP_ERR_MALFORMED;
  *offset = static_cast<int32_t>(at);
  return 0;
}

int32_t Zip_OpenMemberStream(ZipMemberStream* stream, ZipSource* source, const ZipEntry* entry, int32_t dataOffset) {
  std::memset(stream, 0, sizeof *stream);
  stream->source = source;
  stream->position = dataOffset;
  stream->expectedCrc = entry->crc;
  stream->compressedLeft = entry->compressedSize;
  stream->uncompressedLeft = entry->uncompressedSize;
  stream->method = entry->method;
  if (entry->method == 0) return 0;
  if (entry->method != 8) return ZIP_ERR_NOT_FOUND;
  z_stream* z = static_cast<z_stream*>(Mem_AllocZeroed(sizeof(z_stream)));
  if (!z) return ZIP_ERR_NO_MEMORY;
  z->zalloc = ZAlloc;
  z->zfree = ZFree;
  z->opaque = Z_NULL;
  const int result = inflateInit2(z, -15);
  if (result != Z_OK) {
    Mem_Free(z);
    return result == Z_MEM_ERROR ? ZIP_ERR_NO_MEMORY : ZIP_ERR_NOT_FOUND;
  }
  stream->zstream = z;
  return 0;
}

int32_t Zip_InflateChunk(ZipMemberStream* stream, uint8_t* destination, int32_t n) {
  uint8_t buffer[1024];
  int32_t count = 0;
  if (stream->compressedLeft > 0) {
    const int32_t want = stream->compressedLeft < 1024 ? stream->compressedLeft : 1024;
    count = stream->source->read(stream->source, stream->position, want, buffer);
    if (count < 1) return count;
  }
  z_stream* z = stream->zstream;
  z->next_in = buffer;
  z->avail_in = static_cast<uInt>(count);
  z->next_out = destination;
  z->avail_out = static_cast<uInt>(n);
  const int result = inflate(z, Z_SYNC_FLUSH);
  // zlib allocates its window on the first call: running out of memory there is not corruption.
  if (result == Z_MEM_ERROR) return ZIP_ERR_NO_MEMORY;
  if (result != Z_OK && result != Z_STREAM_END) return -1;
  const int32_t consumed = count - static_cast<int32_t>(z->avail_in);
  stream->position += consumed;
  stream->compressedLeft -= consumed;
  return n - static_cast<int32_t>(z->avail_out);
}

int32_t Zip_ReadMemberStream(ZipMemberStream* stream, uint8_t* destination, int32_t n) {
  int32_t count = 0;
  if (stream->uncompressedLeft > 0) {
    // Never more than the declared size: a member that inflates further is cut there.
    if (n > stream->uncompressedLeft) n = stream->uncompressedLeft;
    if (stream->method == 0) {
      const int32_t want = n < stream->compressedLeft ? n : stream->compressedLeft;
      count = want > 0 ? stream->source->read(stream->source, stream->position, want, destination) : 0;
      if (count > 0) {
        stream->position += count;
        stream->compressedLeft -= count;
      }
    } else {
      count = Zip_InflateChunk(stream, destination, n);
    }
    if (count == ZIP_ERR_NO_MEMORY) return ZIP_ERR_NO_MEMORY;
    if (count < 0) return -1;
    if (count > 0) {
      stream->uncompressedLeft -= count;
      if (stream->uncompressedLeft < 0) stream->uncompressedLeft = 0;
      stream->crc = static_cast<uint32_t>(crc32(stream->crc, destination, static_cast<uInt>(count)));
    }
    if (stream->uncompressedLeft > 0) return count;
  }
  return stream->crc == stream->expectedCrc ? count : -1;
}

void Zip_CloseMemberStream(ZipMemberStream* stream) {
  if (stream->zstream) {
    inflateEnd(stream->zstream);
    Mem_Free(stream->zstream);
    stream->zstream = nullptr;
  }
}

int32_t Zip_ReadMemberFully(ZipSource* source, const ZipEntry* entry, int32_t dataOffset, PackageMember* member) {
  member->data = nullptr;
  member->size = 0;
  // Refused before anything is allocated: the directory's size alone would size the block.
  if (!WithinMemberLimits(*entry)) return WPKG_MALFORMED;
  ZipMemberStream stream;
  const int32_t opened = Zip_OpenMemberStream(&stream, source, entry, dataOffset);
  if (opened != 0) return opened == ZIP_ERR_NO_MEMORY ? WPKG_NO_MEMORY : WPKG_READ_FAILED;
  int32_t result = WPKG_OK;
  if (entry->uncompressedSize > 0) {
    MemHandle block = Mem_NewHandle(entry->uncompressedSize);
    if (!block) {
      result = WPKG_NO_MEMORY;
    } else {
      // Reads go into the block's current address; the source may allocate nothing, but the block
      // is pinned for the whole extraction anyway.
      uint8_t* bytes = static_cast<uint8_t*>(Mem_Lock(block));
      int32_t filled = 0;
      bool outOfMemory = false;
      while (filled < entry->uncompressedSize) {
        const int32_t before = stream.position;
        const int32_t count = Zip_ReadMemberStream(&stream, bytes + filled, entry->uncompressedSize - filled);
        // A read that only consumed input (block headers) goes on; one that did neither ends it.
        if (count == ZIP_ERR_NO_MEMORY) outOfMemory = true;
        if (count < 0 || (count == 0 && stream.position == before)) break;
        filled += count;
      }
      // The CRC is checked by the read that completes the member; one more read confirms it.
      const bool whole = filled == entry->uncompressedSize && stream.uncompressedLeft == 0 &&
                         stream.crc == stream.expectedCrc;
      Mem_Unlock(block);
      if (whole) {
        member->data = block;
        member->size = filled;
      } else {
        Mem_FreeHandle(block);
        result = outOfMemory ? WPKG_NO_MEMORY : WPKG_MALFORMED;
      }
    }
  } else if (Zip_ReadMemberStream(&stream, nullptr, 0) < 0) {
    result = WPKG_MALFORMED;  // an empty member with a non-zero CRC
  }
  Zip_CloseMemberStream(&stream);
  return result;
}

int32_t Wpkg_ExtractMember(ZipArchive* archive, const char* name, int32_t length, PackageMember* member) {
  return Extract(archive, name, length, member, false);
}

int32_t Wpkg_ExtractMemberNoCase(ZipArchive* archive, const char* name, int32_t length, PackageMember* member) {
  return Extract(archive, name, length, member, true);
}

int32_t Wpkg_ExtractMemberAt(ZipArchive* archive, int32_t index, PackageMember* member) {
  member->data = nullptr;
  member->size = 0;
  if (!archive || index < 0 || index >= archive->count) return WPKG_FAILED;
  return ExtractAt(archive, index, member);
}

namespace {
struct ZipIterator {
  ZipArchive* archive;
  int32_t index;  // -1 before the first step
};
}  // namespace

int32_t Wpkg_ForEachMember(ZipArchive* archive, ZipMemberCallback callback, void* context) {
  if (!archive || !callback) return WPKG_FAILED;
  ZipIterator* it = static_cast<ZipIterator*>(Mem_Alloc(sizeof(ZipIterator)));
  if (!it) return WPKG_NO_MEMORY;
  *it = ZipIterator{archive, -1};
  int32_t result = 0;
  while (result == 0 && ++it->index < archive->count) {
    // A copy of the row: the callback may allocate, and the table may move.
    ZipEntry entry;
    std::memcpy(&entry, static_cast<const ZipEntry*>(archive->entries->block) + it->index, sizeof entry);
    result = callback(context, &entry);
  }
  Mem_Free(it);
  return result;
}
