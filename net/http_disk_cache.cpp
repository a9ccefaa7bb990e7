// The disk tier of the HTTP cache: entry files under the cache folder and their index "cache.fat".
//
// The index is little-endian fixed-width words: an 8-byte signature, the MD5 of everything after
// byte 24, then one entry per file, most recently used first (80 bytes of words, the URL, the post
// record, entity tag, last-modified text and entry path, padded to 4 bytes). An entry file holds the
// header text, the body and the serialised certificate list back to back. The index comes from disk
// another run wrote, so its reader trusts no length: every part is checked against what remains,
// and an entry's path must be the one its serial gives (a path read back is later deleted).
#include <cstring>
#include <initializer_list>
#include <utility>

#include "foundation/port/date_time.h"
#include "foundation/text/str_handle.h"
#include "net/http_cache.h"
#include "net/http_cache_internal.h"
#include "security/cert_list.h"
#include "security/digest.h"

namespace {

const uint8_t kSignature[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x02, 0x00, 0x00};
const char kIndexName[] = "cache.fat";
const char kExtension[] = ".dcf";
constexpr int32_t kReadStep = 4096;  // the first block of a whole-file read

int32_t ReturnZero(void*) { return 0; }

// Each byte is widened to unsigned before its shift: as a plain int, a top byte of 0x80 or more
// would be shifted into the sign bit.
uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void PutLe32(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

int32_t TextLength(MemHandle h) { return h != nullptr ? Str_HandleLength(h) : 0; }

CacheEntry* EntryAt(HttpCache* cache, ArenaHandle h) {
  return static_cast<CacheEntry*>(Arena_PoolPayload(&cache->disk.list, h));
}

// Computed in 64 bits, so that five lengths of up to 31 bits each cannot overflow before the
// caller compares or narrows the sum. Adding 3 and dividing rounds up to whole words: with 80
// fixed bytes and 30 bytes of texts, 113 / 4 * 4 gives 112. The reader demands this exact value,
// so writer and reader must go on sharing the formula.
int64_t IndexEntryLength(int64_t url, int64_t post, int64_t etag, int64_t lastModified, int64_t path) {
  return (CACHE_INDEX_FIXED + url + post + etag + lastModified + path + 3) / 4 * 4;
}

// A post record is three words (flags, kind, data length) and then the data; no body gives 0, and
// a body without data still gives 12. That difference lets the index tell the two apart.
int32_t PostRecordLength(const PostBody* body) { return body != nullptr ? 12 + body->length : 0; }

void DeleteFile(HttpCache* cache, MemHandle path) {
  if (path == nullptr) return;
  cache->disk.files.remove(static_cast<const char*>(path->block));
}

// Unhashes and frees a disk entry after resetting it in the mode.
void DiskDelete(HttpCache* cache, ArenaHandle h, int32_t mode) {
  // The order matters. The entry is unhashed while its key is still intact, and its sizes are
  // taken off the totals before the reset sets them to zero. The amounts must mirror what was
  // added when the entry was inserted or parsed, including the rounding of header text,
  // certificates and body as one sum, or the totals drift.
  CacheDiskTier* d = &cache->disk;
  if (!d->loaded) return;
  CacheEntry* e = EntryAt(cache, h);
  Hash_Remove(&d->hash.table, h);
  const int64_t blocks = Cache_RoundUp(static_cast<int64_t>(e->metadataBytes) + e->bodyBytes);
  d->indexSize -= e->indexLength;
  d->bodyBytes -= e->bodyBytes;
  d->diskBytes -= blocks;
  // An entry in use is also counted in the two in-use totals, once however many users it has, so
  // its share leaves those as well.
  if (e->users > 0) {
    d->inUseDisk -= blocks;
    d->inUseBody -= e->bodyBytes;
  }
  Cache_ResetEntry(e, cache, mode);
  List_Delete(&d->list, h);
  d->dirty = 1;
}

bool EvictOneDisk(HttpCache* cache) {
  // Mode 3 removes the entry's file together with its record. False means that no victim is left,
  // which is what ends the eviction loops of the callers.
  const ArenaHandle v = Cache_FindVictim(&cache->disk.list);
  if (v == 0) return false;
  DiskDelete(cache, v, 3);
  return true;
}

// The whole file (a regular file of its own, no link followed), read into a block that doubles while
// reads fill it, so that a large file is copied a bounded number of times; nullptr with *missing 1
// when it cannot be opened, with *missing 0 when memory ran out.
MemHandle ReadWholeFile(HttpCache* cache, const char* path, int64_t* length, int32_t* missing) {
  *length = 0;
  *missing = 0;
  const int32_t file = cache->disk.files.open(path, PORT_FILE_READ | PORT_FILE_OPEN_EXISTING | PORT_FILE_NO_LINKS);
  if (file < 0) {
    *missing = 1;
    return nullptr;
  }
  MemHandle block = Mem_NewHandle(kReadStep);
  int64_t used = 0;
  while (block != nullptr) {
    // Room is worked out afresh on each turn, and the block's address is read again at the read
    // call, because a resize can change both.
    const int64_t room = Mem_GetHandleSize(block) - used;
    if (room <= 0) {
      const int32_t size = Mem_GetHandleSize(block);
      // Sizes go 4096, 8192, 16384 and so on. Above 0x3fffffff doubling would overflow the 32-bit
      // size, so the next step is the largest size itself; a block of that size which is full ends
      // the read as if memory had run out.
      const int32_t grown = size > 0x3fffffff ? 0x7fffffff : 2 * size;
      if (size >= 0x7fffffff || !Mem_ResizeHandle(block, grown)) {
        Mem_FreeHandle(block);
        block = nullptr;
      }
      continue;
    }
    const int32_t n = cache->disk.files.read(file, static_cast<uint8_t*>(block->block) + used, static_cast<int32_t>(room));
    // End of file and a read error look the same here, and both keep what was read so far. For the
    // index this does no harm: the digest over its contents will not match a shortened file.
    if (n < 1) break;
    used += n;
  }
  cache->disk.files.close(file);
  *length = used;
  return block;
}

// Writes all bytes with repeated calls: true when complete.
bool WriteAll(HttpCache* cache, int32_t file, const uint8_t* bytes, int64_t length) {
  while (length > 0) {
    // Each call is given at most 0x40000000 bytes, so that the count fits 32 bits. A call that
    // writes nothing counts as a failure, else the loop could run forever.
    const int32_t n = cache->disk.files.write(file, bytes, static_cast<int32_t>(length > 0x40000000 ? 0x40000000 : length));
    if (n < 1) return false;
    bytes += n;
    length -= n;
  }
  return true;
}

// Reads exactly length bytes into a new block (with a NUL behind them): 0, -1 short, -6.
int32_t ReadPart(HttpCache* cache, int32_t file, int32_t length, MemHandle* out) {
  *out = nullptr;
  // Lengths come from the index: one that leaves no room for the NUL is damaged data.
  if (length < 0 || length > 0x7fffffff - 16) return -1;
  // A length of 0 is valid and gives a block with just the NUL, so a caller gets a handle for an
  // empty part too.
  MemHandle block = Mem_NewHandle(length + 1);
  if (block == nullptr) return -6;
  uint8_t* at = static_cast<uint8_t*>(block->block);
  int32_t done = 0;
  // A read may return fewer bytes than asked for, so it is repeated until the part is full; the
  // next part then starts right where this one ended in the file.
  while (done < length) {
    const int32_t n = cache->disk.files.read(file, at + done, length - done);
    if (n < 1) break;
    done += n;
  }
  if (done < length) {
    Mem_FreeHandle(block);
    return -1;
  }
  at[length] = 0;
  *out = block;
  return 0;
}

// Opens a file of the cache folder for writing, replacing what is there. A link in its place is not
// followed: it is removed (the link, never what it names) and a file made.
bool OpenForWriting(HttpCache* cache, const char* path, int32_t* file) {
  constexpr int32_t mode = PORT_FILE_WRITE | PORT_FILE_CREATE_ALWAYS | PORT_FILE_NO_LINKS;
  *file = cache->disk.files.open(path, mode);
  if (*file >= 0) return true;
  // The cache folder is made when something is first written into it.
  if (cache->disk.directory == nullptr || !Port_MakeFolder(static_cast<const char*>(cache->disk.directory->block)))
    return false;
  *file = cache->disk.files.open(path, mode);
  if (*file >= 0) return true;
  // The third try is for a path that could not be opened though the folder is there, as with a
  // link, which PORT_FILE_NO_LINKS refuses.
  cache->disk.files.remove(path);
  *file = cache->disk.files.open(path, mode);
  return *file >= 0;
}

bool IsSecureUrl(Atom url) {
  return url != nullptr && Atom_Length(url) >= 6 && std::strncmp(Atom_Text(url), "https:", 6) == 0;
}

// Whether the index lists the entry for the next run: not one the server or the cache found stale,
// nor one whose post body the index cannot hold (multipart, or fields).
bool IndexKeeps(const CacheEntry* e) {
  if (e->info.flags & (RESP_NO_CACHE | CACHE_RESP_EXPIRED)) return false;
  return e->key.body == nullptr ||
         !((e->key.body->kind & FENC_MULTIPART) || (e->key.body->flags & (FENC_HAS_ITEMS | FENC_LIST)));
}

// The name must be given in lower case, as the letters of the line alone are folded. The colon has
// to follow directly, which keeps a longer name from matching: for "set-cookie", the line
// "Set-Cookie2: a" has '2' at index 10 and is refused. The length test comes first so that line[n]
// lies inside the line.
bool HeaderNameIs(const char* line, int32_t length, const char* name) {
  const int32_t n = static_cast<int32_t>(std::strlen(name));
  if (length <= n || line[n] != ':') return false;
  for (int32_t i = 0; i < n; i++) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

}  // namespace

// ---- Files and strings ----

void Cache_InitDiskFiles(HttpCache* cache) {
  // The disk tier opens, reads, writes and removes its files through this table, so replacing the
  // entries redirects them. The folder itself is made with a direct port call. writeFailed starts
  // as a function that does nothing and returns 0.
  cache->disk.files = PortFileOps{.open = Port_FileOpen,
                                  .close = Port_FileClose,
                                  .read = Port_FileRead,
                                  .write = Port_FileWrite,
                                  .remove = Port_FileDelete,
                                  .writeFailed = ReturnZero};
}

// The handles are set to null and the folder length to 0 together: Cache_EntryPath decides by the
// length alone whether it reads the folder's text.
void Cache_FreeDiskStrings(HttpCache* cache) {
  CacheDiskTier* d = &cache->disk;
  for (MemHandle* h : {&d->indexPath, &d->directory, &d->extension}) {
    if (*h != nullptr) Mem_FreeHandle(*h);
    *h = nullptr;
  }
  d->directoryLength = 0;
}

// Copies the header text line by line and leaves out the cookie fields, so that cookies do not
// reach the entry file. "Set-Cookie: a\n b\nAge: 1\n" becomes "Age: 1\n", as the folded second
// line goes with its field. The result is a new block which the caller frees; nullptr means no
// text was given or memory ran out, so a caller that must know which tests its input first.
MemHandle Cache_StripCookies(MemHandle headerText) {
  if (headerText == nullptr) return nullptr;
  const char* text = static_cast<const char*>(headerText->block);
  const int32_t length = Str_HandleLength(headerText);
  MemHandle out = Mem_NewHandle(length + 1);
  if (out == nullptr) return nullptr;
  // The allocation above may move blocks, so the text's address is taken again. The output needs
  // no more than length + 1 bytes, as lines are dropped but not added.
  text = static_cast<const char*>(headerText->block);
  char* to = static_cast<char*>(out->block);
  int32_t n = 0;
  bool dropping = false;
  for (int32_t at = 0; at < length;) {
    int32_t end = at;
    while (end < length && text[end] != '\n') end++;
    // The newline belongs to its line. A last line without one ends at the end of the text and is
    // copied as it is.
    if (end < length) end++;
    const char* line = text + at;
    const int32_t lineLength = end - at;
    // A continuation line belongs to the field above it.
    const bool continuation = lineLength > 0 && (line[0] == ' ' || line[0] == '\t');
    if (!continuation)
      dropping = HeaderNameIs(line, lineLength, "set-cookie") || HeaderNameIs(line, lineLength, "set-cookie2");
    if (!dropping) {
      std::memcpy(to + n, line, static_cast<size_t>(lineLength));
      n += lineLength;
    }
    at = end;
  }
  to[n] = 0;
  return out;
}

// Builds folder, separator, eight digits and extension: serial 37 gives "00000037.dcf" behind the
// folder. The text depends on nothing but the serial and the folder, which lets the index reader
// build it again and compare. Null stands for a serial out of range as well as for lack of memory.
// The caller owns the handle.
MemHandle Cache_EntryPath(HttpCache* cache, int32_t serial) {
  CacheDiskTier* d = &cache->disk;
  if (serial < 1 || serial > CACHE_MAX_SERIAL) return nullptr;
  char name[16];
  for (int32_t i = 7, v = serial; i >= 0; i--, v /= 10) name[i] = static_cast<char>('0' + v % 10);
  // The extension is copied with its NUL, 8 + 5 = 13 bytes of the 16, and the copy at the end of
  // the function takes the NUL along.
  std::memcpy(name + 8, kExtension, sizeof kExtension);
  const int32_t dirLength = d->directoryLength;
  const int32_t total = (dirLength >= 1 ? dirLength + 1 : 0) + 8 + static_cast<int32_t>(sizeof kExtension) - 1;
  MemHandle path = Mem_NewHandle(total + 1);
  if (path == nullptr) return nullptr;
  char* at = static_cast<char*>(path->block);
  if (dirLength >= 1) {
    std::memcpy(at, d->directory->block, static_cast<size_t>(dirLength));
    at[dirLength] = d->separator;
    at += dirLength + 1;
  }
  std::memcpy(at, name, 8 + sizeof kExtension);
  return path;
}

// Finds a serial that no listed entry holds. The candidate starts at 1 and, on a clash, jumps past
// the largest serial seen so far in the pass. Serials 1, 3 in list order give 2: the clash with 1
// comes before 3 is seen. Serials 3, 1 give 4. The return is -1 when a clash occurs with the
// largest allowed serial already seen, and Cache_EntryPath turns that into a null path.
int32_t Cache_NextFileName(HttpCache* cache) {
  HandleList* list = &cache->disk.list;
  int32_t candidate = 1;
  // A pass that moves the candidate may have passed an entry holding the new value: walk again.
  for (bool moved = true; moved;) {
    moved = false;
    int32_t largest = 0;
    for (ArenaHandle h = list->head; h != 0;) {
      const CacheEntry* e = EntryAt(cache, h);
      if (e->serial > largest) largest = e->serial;
      if (e->serial == candidate) {
        if (largest >= CACHE_MAX_SERIAL) return -1;
        candidate = largest + 1;
        moved = true;
      }
      h = List_Next(list, h);
      // The list is a ring: the step after the last entry leads back to the head. The other walks
      // over it in this tier end the same way.
      if (h == list->head) break;
    }
  }
  return candidate;
}

// Mode 0 just blanks a record that owns nothing yet. Modes 1 to 3 also release the key, the texts
// and the path. They differ in the entry file: 1 leaves it, 2 removes it if the entry is marked
// no-cache or expired, 3 removes it in any case. The record itself stays with its list; taking it
// off the list and the hash table is up to the caller.
void Cache_ResetEntry(CacheEntry* entry, HttpCache* cache, int32_t mode) {
  if (mode != 0) {
    const bool remove = mode == 3 || (mode == 2 && (entry->info.flags & (RESP_NO_CACHE | CACHE_RESP_EXPIRED)));
    // The file goes first, as the path that names it is freed below.
    if (remove) DeleteFile(cache, entry->path);
    Cache_ReleaseKey(&entry->key);
    if (entry->info.entityTag != nullptr) Mem_FreeHandle(entry->info.entityTag);
    if (entry->info.lastModified != nullptr) Mem_FreeHandle(entry->info.lastModified);
    if (entry->path != nullptr) Mem_FreeHandle(entry->path);
  }
  std::memset(static_cast<void*>(entry), 0, sizeof(*entry));
  // A blank record must not pass for a real one: Cache_DiskStore refuses a response with mime -2,
  // and a serial of -1 yields no path.
  entry->mime = -2;
  entry->serial = -1;
}

// ---- Entry files ----

int32_t Cache_WriteEntryFile(HttpCache* cache, const char* path, MemHandle headerText, LoadResponse* response) {
  // The certificates are serialised before the file is opened, so that running out of memory here
  // (-6) leaves whatever is at the path untouched. Opening replaces it.
  MemHandle certs = nullptr;
  if (response->certificates != nullptr) {
    certs = Cert_SerializeList(response->certificates);
    if (certs == nullptr) return -6;
  }
  int32_t file = -1;
  if (!OpenForWriting(cache, path, &file)) {
    if (certs != nullptr) Mem_FreeHandle(certs);
    return -1;
  }
  bool ok = true;
  if (headerText != nullptr)
    ok = WriteAll(cache, file, static_cast<const uint8_t*>(headerText->block), Str_HandleLength(headerText));
  // The response's received count sets the length, not the size of the block, which may be larger.
  // The same count goes into the index as the body's length, and the reader depends on it to find
  // the certificates behind the body.
  if (ok && response->received > 0)
    ok = WriteAll(cache, file, static_cast<const uint8_t*>(response->body->block), response->received);
  if (ok && certs != nullptr)
    ok = WriteAll(cache, file, static_cast<const uint8_t*>(certs->block), Cert_GetSerializedSize(response->certificates));
  cache->disk.files.close(file);
  if (certs != nullptr) Mem_FreeHandle(certs);
  // A partly written file would not match the lengths in its record, so it is removed, after the
  // close.
  if (!ok) {
    cache->disk.files.remove(path);
    return -1;
  }
  return 0;
}

// Reads the three parts in the order they were written, with the lengths from the entry, as the
// file holds no marks between them. Results: 0 with the parts handed to the response, -5 when the
// file cannot be opened, -1 when it is too short or its certificates do not parse, -6 when memory
// ran out. On failure the response has been given none of the parts.
int32_t Cache_ReadEntryFile(HttpCache* cache, const char* path, const CacheEntry* entry, LoadResponse* response) {
  // An entry is a regular file of the cache folder: a link in its place is never followed.
  const int32_t file = cache->disk.files.open(path, PORT_FILE_READ | PORT_FILE_OPEN_EXISTING | PORT_FILE_NO_LINKS);
  if (file < 0) return -5;
  // The entry lies in a movable page: its lengths are read before anything is allocated.
  const int32_t headerLength = entry->headerTextLength, bodyLength = entry->info.expected;
  const int32_t certLength = entry->certificateLength;
  MemHandle header = nullptr, body = nullptr, certBytes = nullptr, certs = nullptr;
  int32_t r = ReadPart(cache, file, headerLength, &header);
  if (r == 0) r = ReadPart(cache, file, bodyLength, &body);
  if (r == 0 && certLength > 0) r = ReadPart(cache, file, certLength, &certBytes);
  cache->disk.files.close(file);
  if (r == 0 && certBytes != nullptr) {
    certs = Cert_CreateList(1);
    if (certs == nullptr) r = -6;
    else if (!Cert_LoadListFromBlock(certs, certBytes)) r = -1;
  }
  // The list has been built from the raw certificate bytes by now, or has failed, so they are
  // freed on both ways out.
  if (certBytes != nullptr) Mem_FreeHandle(certBytes);
  if (r != 0) {
    if (header != nullptr) Mem_FreeHandle(header);
    if (body != nullptr) Mem_FreeHandle(body);
    if (certs != nullptr) Cert_DestroyList(certs);
    return r;
  }
  // A header length of 0 still gave a block with a NUL in it. It is freed, so that the response
  // keeps having no header text instead of an empty one.
  if (headerLength > 0) Req_SetResponseHeaderText(response, header);
  else Mem_FreeHandle(header);
  Req_SetResponseBody(response, body);
  if (certs != nullptr) {
    Req_SetResponseCertificates(response, certs);
    response->certificateSize = certLength;
  }
  return 0;
}

// ---- The index ----

int32_t Cache_CheckIndexHeader(const uint8_t* bytes, int64_t length) {
  // The length is tested before any byte is compared, so a file shorter than the header reads as
  // damaged. The digest lies in bytes 8 to 23 and covers the rest of the file; a header with no
  // entries behind it is valid when its digest is that of zero bytes.
  if (bytes == nullptr || length < CACHE_INDEX_HEADER || std::memcmp(bytes, kSignature, 8) != 0) return 0;
  Md5State md5;
  uint8_t digest[16];
  Md_Md5Init(&md5);
  Md_Md5Update(&md5, bytes + CACHE_INDEX_HEADER, static_cast<int32_t>(length - CACHE_INDEX_HEADER));
  Md_Md5Final(&md5, digest);
  return std::memcmp(digest, bytes + 8, 16) == 0 ? 1 : 0;
}

// Takes the entries that follow the index header into the list, the hash table and the totals. It
// returns 1 at the end, 0 when memory ran out and -1 at the first entry whose lengths do not add
// up; no later entry can be found then, since each one starts where the previous ends. Entries
// taken before a 0 or -1 stay.
int32_t Cache_ParseIndex(HttpCache* cache, const uint8_t* bytes, int64_t length) {
  CacheDiskTier* d = &cache->disk;
  int64_t at = 0;
  while (at < length) {
    const uint8_t* p = bytes + at;
    const int64_t remaining = length - at;
    if (remaining < CACHE_INDEX_FIXED) return -1;
    // The offset is four times the position in the words array of Cache_WriteIndex: word(52) is
    // words[13], the serial. A change to one side needs the same change on the other.
    auto word = [p](int32_t offset) { return static_cast<int32_t>(GetLe32(p + offset)); };
    const int32_t entryLength = word(0), storedLength = word(16), headerLength = word(24);
    const int32_t urlLength = word(56), postLength = word(60), etagLength = word(64), lmLength = word(68);
    const int32_t pathLength = word(72), certLength = word(76);
    for (int32_t v : {entryLength, storedLength, headerLength, urlLength, postLength, etagLength, lmLength, pathLength, certLength})
      if (v < 0) return -1;
    // An entry file holds the header text, body and certificates in one 31-bit length.
    if (static_cast<int64_t>(headerLength) + certLength + storedLength > 0x7fffffff) return -1;
    // This equality ties the entry's own length to its parts. As no part is negative, the length
    // is at least the fixed size, so the loop moves on with every entry, and all texts lie within
    // the bytes that remain.
    if (entryLength > remaining ||
        entryLength != IndexEntryLength(urlLength, postLength, etagLength, lmLength, pathLength))
      return -1;
    if (CACHE_INDEX_FIXED + static_cast<int64_t>(urlLength) > entryLength || urlLength < 1) return -1;
    int64_t part = CACHE_INDEX_FIXED + urlLength;
    const uint8_t* post = p + part;
    // A post record is either absent or at least its three words long, and its third word must
    // agree with the index: a record of 20 bytes has to state 8 bytes of data. The test against 12
    // comes first.
    if (postLength != 0 && (postLength < 12 || 12 + static_cast<int64_t>(static_cast<int32_t>(GetLe32(post + 8))) != postLength))
      return -1;
    for (int32_t v : {postLength, etagLength, lmLength, pathLength}) {
      if (part + v > entryLength) return -1;
      part += v;
    }
    const int32_t serial = word(52);
    const char* etag = reinterpret_cast<const char*>(post + postLength);
    const char* lm = etag + etagLength;
    const char* storedPath = lm + lmLength;
    const int32_t postFlags = postLength != 0 ? static_cast<int32_t>(GetLe32(post)) : 0;
    // The position moves on before any entry is skipped below; a skip that left it in place would
    // read the same entry forever.
    at += entryLength;
    // An entry is taken only with the path its serial gives (a path read back is deleted later),
    // and never with a body whose fields name callbacks.
    MemHandle path = Cache_EntryPath(cache, serial);
    // A null path for a serial in range can just mean that memory ran out, which ends the parse.
    // For a serial out of range it marks a bad entry, and that one alone is passed over.
    if (path == nullptr && serial >= 1 && serial <= CACHE_MAX_SERIAL) return 0;
    const bool pathOk = path != nullptr && Str_HandleLength(path) == pathLength &&
                        std::memcmp(path->block, storedPath, static_cast<size_t>(pathLength)) == 0;
    if (!pathOk || (postFlags & (FENC_HAS_ITEMS | FENC_LIST))) {
      if (path != nullptr) Mem_FreeHandle(path);
      continue;
    }
    CacheEntry record{};
    record.mime = word(28);
    record.serial = serial;
    record.path = path;
    record.indexLength = entryLength;
    record.headerTextLength = headerLength;
    record.certificateLength = certLength;
    record.metadataBytes = headerLength + certLength;
    record.bodyBytes = storedLength;
    record.key.method = word(4);
    record.info.modified = TimeStamp{word(8), word(12)};
    record.info.expected = storedLength;
    record.info.initialExpected = word(20);
    // Two of the flags are kept across runs, each as a word of 0 or 1, so the other flag bits
    // start clear after a load. An entry marked no-cache or expired is not written at all.
    record.info.flags = (word(32) ? CACHE_RESP_KEEP_16 : 0u) | (word(36) ? CACHE_RESP_KEEP_1 : 0u);
    record.info.expiry = TimeStamp{word(40), word(44)};
    record.info.expiryKind = word(48);
    bool ok = true;
    record.key.url = Atom_Intern(reinterpret_cast<const char*>(p + CACHE_INDEX_FIXED), urlLength, 0);
    ok = record.key.url != nullptr;
    if (ok && postLength != 0) {
      const int32_t dataLength = postLength - 12;
      record.key.body = Fenc_NewPostBody(postFlags, static_cast<int32_t>(GetLe32(post + 4)));
      // The data block is resized before the copy, and the length is set after it, so a body that
      // failed half way does not claim data it has not got.
      ok = record.key.body != nullptr && Mem_ResizeHandle(record.key.body->data, dataLength);
      if (ok) {
        std::memcpy(record.key.body->data->block, post + 12, static_cast<size_t>(dataLength));
        record.key.body->length = dataLength;
      }
    }
    if (ok && etagLength > 0) ok = (record.info.entityTag = Str_NewHandle(etag, etagLength, 0)) != nullptr;
    if (ok && lmLength > 0) ok = (record.info.lastModified = Str_NewHandle(lm, lmLength, 0)) != nullptr;
    const ArenaHandle h = ok ? List_InsertBefore(&d->list, 0, &record) : 0;
    if (h == 0) {
      // Mode 1 frees what the record has gathered so far but leaves the entry file alone: it may
      // be in order, as it was memory that failed.
      Cache_ResetEntry(&record, cache, 1);
      return 0;
    }
    d->indexSize += entryLength;
    d->bodyBytes += storedLength;
    d->diskBytes += Cache_RoundUp(static_cast<int64_t>(record.metadataBytes) + storedLength);
    CacheEntry* e = EntryAt(cache, h);
    // Two entries with the same key both stay in the list and the totals, but the first one parsed
    // is the one hashed. Lookups thus find the one that stood nearer the front of the index.
    if (Cache_FindInTable(&d->hash.table, &e->key) == 0) {
      int32_t bucket = 0;
      // This search is made for the bucket it reports, which the insertion needs. The key looked
      // up is the one inside the list entry, not the one in the local record, which ends with this
      // turn of the loop.
      Hash_Find(&d->hash.table, reinterpret_cast<uintptr_t>(&e->key), &bucket);
      Hash_InsertAt(&d->hash.table, h, e, bucket);
    }
  }
  return 1;
}

// Starts the tier, with or without an index to read. A missing or damaged index is an empty cache
// and still gives 1; 0 means that memory ran out. When parsing stops at a malformed entry, those
// before it are used. The tier counts as loaded in each case, so the release can undo what was
// taken in.
int32_t Cache_LoadIndex(HttpCache* cache) {
  CacheDiskTier* d = &cache->disk;
  d->loaded = 1;
  d->indexSize = d->diskBytes = d->bodyBytes = d->inUseDisk = d->inUseBody = 0;
  if (d->directory == nullptr || d->indexPath == nullptr || d->extension == nullptr) return 1;
  // The length an entry path will have, needed by Cache_DiskStore before there is a path. A folder
  // of 10 characters gives 10 + 1 + 8 + 4 = 23.
  d->pathLength = (d->directoryLength >= 1 ? d->directoryLength + 1 : 0) + 8 + Str_HandleLength(d->extension);
  int64_t length = 0;
  int32_t missing = 0;
  MemHandle block = ReadWholeFile(cache, static_cast<const char*>(d->indexPath->block), &length, &missing);
  if (block == nullptr) return missing ? 1 : 0;
  int32_t r = 1;
  // Parsing allocates: the block stays pinned while it is read.
  const uint8_t* bytes = static_cast<const uint8_t*>(Mem_Lock(block));
  const int32_t sealed = Cache_CheckIndexHeader(bytes, length);
  if (sealed) {
    r = Cache_ParseIndex(cache, bytes + CACHE_INDEX_HEADER, length - CACHE_INDEX_HEADER);
    if (r < 0) d->files.writeFailed(cache);
  }
  Mem_Unlock(block);
  Mem_FreeHandle(block);
  if (!sealed) {
    // A damaged index is read once: it goes, and the (empty) index takes its place at the next write.
    d->files.remove(static_cast<const char*>(d->indexPath->block));
    d->dirty = 1;
  }
  return r != 0 ? 1 : 0;
}

// Goes over the list twice: the first pass adds up the lengths, the second fills one block of that
// size, which is written in a single go. A result of 1 also covers the cases with nothing to
// write: a tier not loaded, not changed, or without a folder.
int32_t Cache_WriteIndex(HttpCache* cache) {
  CacheDiskTier* d = &cache->disk;
  if (!d->loaded || !d->dirty) return 1;
  d->dirty = 0;
  if (d->indexPath == nullptr) return 1;
  HandleList* list = &d->list;
  // Both passes must pick the same entries, or the second would not fill the block exactly.
  auto written = [](const CacheEntry* e) { return IndexKeeps(e); };
  int64_t total = CACHE_INDEX_HEADER;
  for (ArenaHandle h = list->head; h != 0;) {
    const CacheEntry* e = EntryAt(cache, h);
    if (written(e)) total += e->indexLength;
    h = List_Next(list, h);
    if (h == list->head) break;
  }
  if (total > 0x7fffffff) return 0;
  // The block starts as zeros because the padding behind each entry's texts is not written, yet it
  // is covered by the digest and goes to disk.
  MemHandle block = Mem_NewHandleZeroed(static_cast<int32_t>(total));
  if (block == nullptr) return 0;
  // Nothing below allocates, so the block stays where it is.
  uint8_t* out = static_cast<uint8_t*>(block->block);
  int64_t at = CACHE_INDEX_HEADER;
  for (ArenaHandle h = list->head; h != 0;) {
    const CacheEntry* e = EntryAt(cache, h);
    if (written(e)) {
      uint8_t* p = out + at;
      const int32_t urlLength = Atom_Length(e->key.url);
      const int32_t postLength = PostRecordLength(e->key.body);
      const int32_t etagLength = TextLength(e->info.entityTag), lmLength = TextLength(e->info.lastModified);
      const int32_t pathLength = TextLength(e->path);
      const int32_t words[20] = {e->indexLength, e->key.method, e->info.modified.day, e->info.modified.milliseconds,
                                 e->info.expected, e->info.initialExpected, e->headerTextLength, e->mime,
                                 (e->info.flags & CACHE_RESP_KEEP_16) ? 1 : 0, (e->info.flags & CACHE_RESP_KEEP_1) ? 1 : 0,
                                 e->info.expiry.day, e->info.expiry.milliseconds, e->info.expiryKind, e->serial,
                                 urlLength, postLength, etagLength, lmLength, pathLength, e->certificateLength};
      for (int32_t i = 0; i < 20; i++) PutLe32(p + 4 * i, words[i]);
      uint8_t* v = p + CACHE_INDEX_FIXED;
      std::memcpy(v, Atom_Text(e->key.url), static_cast<size_t>(urlLength));
      v += urlLength;
      if (postLength != 0) {
        PutLe32(v, e->key.body->flags);
        PutLe32(v + 4, e->key.body->kind);
        PutLe32(v + 8, e->key.body->length);
        if (e->key.body->length > 0) std::memcpy(v + 12, e->key.body->data->block, static_cast<size_t>(e->key.body->length));
        v += postLength;
      }
      for (auto [text, n] : {std::pair{e->info.entityTag, etagLength}, std::pair{e->info.lastModified, lmLength},
                             std::pair{e->path, pathLength}}) {
        if (n > 0) std::memcpy(v, text->block, static_cast<size_t>(n));
        v += n;
      }
      // The step is the padded length, not the end of the texts. It was fixed when the entry was
      // made, so the lengths of the texts in the record must not change without it.
      at += e->indexLength;
    }
    h = List_Next(list, h);
    if (h == list->head) break;
  }
  // The digest can be taken only now that every entry is in place. It covers neither the signature
  // nor itself, which matches the check made on reading.
  std::memcpy(out, kSignature, 8);
  Md5State md5;
  Md_Md5Init(&md5);
  Md_Md5Update(&md5, out + CACHE_INDEX_HEADER, static_cast<int32_t>(total - CACHE_INDEX_HEADER));
  Md_Md5Final(&md5, out + 8);
  int32_t file = -1;
  int32_t r = 0;
  if (OpenForWriting(cache, static_cast<const char*>(d->indexPath->block), &file)) {
    r = WriteAll(cache, file, out, total) ? 1 : 0;
    d->files.close(file);
    if (!r) d->files.writeFailed(cache);
  }
  Mem_FreeHandle(block);
  return r;
}

void Cache_Flush(HttpCache* cache) {
  if (cache != nullptr && cache->created && cache->disk.loaded && cache->disk.dirty) Cache_WriteIndex(cache);
}

// The order is fixed: entries past their time are marked first, so that the index leaves them out;
// the index is written while the list is whole; then the entries are freed. The strings with the
// folder and index path must still be there, so Cache_FreeDiskStrings comes after this call.
void Cache_ReleaseDiskTier(HttpCache* cache) {
  CacheDiskTier* d = &cache->disk;
  if (!d->loaded) return;
  Cache_DiskExpire(cache);
  Cache_WriteIndex(cache);
  while (d->list.head != 0) {
    const ArenaHandle h = d->list.head;
    // An entry the index does not list is never found again: its file goes with it.
    CacheEntry* e = EntryAt(cache, h);
    Cache_ResetEntry(e, cache, IndexKeeps(e) ? 2 : 3);
    List_Delete(&d->list, h);
  }
  // The entries were not unhashed one by one, so the buckets still hold handles of freed entries
  // until they are cleared here.
  for (HashHandle& b : d->hash.buckets) b = 0;
  d->indexSize = d->diskBytes = d->bodyBytes = d->inUseDisk = d->inUseBody = 0;
  d->loaded = 0;
}

// Moves the tier to another folder, writing the old index and loading the new one. Results: 0 when
// done, -1 for bad arguments or a name too long, -2 while an entry is in use, -6 when memory ran
// out. The tier must be loaded already, as it is first released.
int32_t Cache_SetDirectory(HttpCache* cache, const char* name, int32_t length) {
  if (cache == nullptr || !cache->created || !cache->disk.loaded || name == nullptr || length < 1) return -1;
  CacheDiskTier* d = &cache->disk;
  for (ArenaHandle h = d->list.head; h != 0;) {
    if (EntryAt(cache, h)->users > 0) return -2;
    h = List_Next(&d->list, h);
    if (h == d->list.head) break;
  }
  // A relative folder lies under the data root, never under the working directory.
  char folder[1024];
  int32_t folderLength = 0;
  if (name[0] == '/') {
    if (length >= static_cast<int32_t>(sizeof folder)) return -1;
    std::memcpy(folder, name, static_cast<size_t>(length));
    folder[length] = 0;
    folderLength = length;
  } else {
    char relative[512];
    if (length >= static_cast<int32_t>(sizeof relative)) return -1;
    std::memcpy(relative, name, static_cast<size_t>(length));
    relative[length] = 0;
    folderLength = Port_GetDataFolder(relative, folder, sizeof folder);
    if (folderLength < 0) {
      // Without a data root the disk tier has no folder: it stays empty and stores nothing, and the
      // browser works on without it.
      Cache_ReleaseDiskTier(cache);
      Cache_FreeDiskStrings(cache);
      return Cache_LoadIndex(cache) ? 0 : -6;
    }
  }
  while (folderLength > 1 && folder[folderLength - 1] == '/') folder[--folderLength] = 0;
  // The new strings are made before the old tier is given up, so a failure up to here leaves the
  // old folder in use. A null directory leads to a null indexPath, so the test below covers both.
  MemHandle directory = Str_NewHandle(folder, folderLength, 0);
  MemHandle indexPath = directory != nullptr ? Str_DupHandle(directory) : nullptr;
  MemHandle extension = Str_NewHandle(kExtension, static_cast<int32_t>(sizeof kExtension) - 1, 0);
  if (indexPath == nullptr || extension == nullptr || !Str_HandleAppendCStr(indexPath, "/") ||
      !Str_HandleAppendCStr(indexPath, kIndexName)) {
    for (MemHandle h : {directory, indexPath, extension})
      if (h != nullptr) Mem_FreeHandle(h);
    return -6;
  }
  // The release still writes the old index to its old path, so it has to come before the strings
  // are freed and replaced.
  Cache_ReleaseDiskTier(cache);
  Cache_FreeDiskStrings(cache);
  d->directory = directory;
  d->directoryLength = folderLength;
  d->indexPath = indexPath;
  d->extension = extension;
  return Cache_LoadIndex(cache) ? 0 : -6;
}

// ---- Storing and eviction ----

void Cache_DiskExpire(HttpCache* cache) {
  // Marks entries without users whose expiry, of kind 1, has passed; nothing is deleted here. If
  // the clock cannot be read, all such entries count as expired. The mark keeps them out of the
  // index, hence the tier becomes dirty.
  CacheDiskTier* d = &cache->disk;
  TimeStamp now{};
  const bool clock = Time_Now(&now) != 0;
  for (ArenaHandle h = d->list.head; h != 0;) {
    CacheEntry* e = EntryAt(cache, h);
    if (e->users < 1 && e->info.expiryKind == 1 && (!clock || Time_Compare(&e->info.expiry, &now, TIME_LESS))) {
      e->info.flags |= CACHE_RESP_EXPIRED;
      d->dirty = 1;
    }
    h = List_Next(&d->list, h);
    if (h == d->list.head) break;
  }
}

// Ends also when no entry can be evicted, so the count may stay above the limit. Cache_DiskStore
// does not call it for a negative maxCount, which therefore means no limit.
void Cache_DiskEvictToCount(HttpCache* cache) {
  while (cache->disk.list.count > cache->disk.maxCount && EvictOneDisk(cache)) {
  }
}

int32_t Cache_DiskMakeRoom(HttpCache* cache, int64_t limitBytes, int64_t limitBody) {
  CacheDiskTier* d = &cache->disk;
  // The index shares the byte limit with the entry files. Its size is taken once, before entries
  // go, so the result leans towards freeing a little more than needed.
  int64_t available = limitBytes - Cache_RoundUp(d->indexSize + CACHE_INDEX_HEADER);
  // With a negative figure the loop below would go on after the last file was gone and then report
  // failure; 0 lets an emptied tier end it.
  if (available < 0) available = 0;
  while (d->diskBytes > available)
    if (!EvictOneDisk(cache)) return 0;
  while (d->bodyBytes > limitBody)
    if (!EvictOneDisk(cache)) return 0;
  return 1;
}

// Decides whether a response goes to disk, makes room and hands it to Cache_DiskInsert, whose
// result it returns; 0 is the answer whenever it declines. The checks come in an order that
// matters, as an older copy under the same key is deleted on the way.
int32_t Cache_DiskStore(HttpCache* cache, const CacheKey* key, LoadResponse* response) {
  CacheDiskTier* d = &cache->disk;
  if (cache == nullptr || !cache->created || d->maxCount == 0) return 0;
  Cache_DiskExpire(cache);
  if (response == nullptr || response->body == nullptr || response->received <= 0 || response->mime == -2) return 0;
  const ArenaHandle same = Cache_FindInTable(&d->hash.table, key);
  if (same != 0) {
    // A copy that someone is using is kept, and the new response is not stored. Otherwise the old
    // copy goes before the checks that follow, so a response refused by one of them does not leave
    // outdated content behind for its key.
    if (EntryAt(cache, same)->users > 0) return 0;
    DiskDelete(cache, same, 3);
  }
  if (response->flags & CACHE_RESP_NOT_CACHED) return 0;
  // Secure responses stay in memory unless the disk is allowed for them; a body whose fields name
  // callbacks, or one the reader has taken bytes off, cannot be written whole.
  if (!d->keepSecure && (IsSecureUrl(key->url) || response->certificates != nullptr)) return 0;
  if (key->body != nullptr && (key->body->flags & (FENC_HAS_ITEMS | FENC_LIST))) return 0;
  // Consumed bytes are no longer in the body, and a block smaller than the received count would be
  // read past its end when written.
  if ((response->flags & RESP_CONSUMED) || Mem_GetHandleSize(response->body) < response->received) return 0;
  MemHandle header = nullptr;
  if (d->keepHeaderText && response->headerText != nullptr) {
    header = Cache_StripCookies(response->headerText);
    if (header == nullptr) return 0;
  }
  const int64_t l = IndexEntryLength(Atom_Length(key->url), PostRecordLength(key->body), TextLength(response->entityTag),
                                     TextLength(response->lastModified), d->pathLength);
  const int64_t certBytes = response->certificates != nullptr ? Cert_GetSerializedSize(response->certificates) : 0;
  const int64_t m = TextLength(header) + certBytes;
  const int64_t b = response->received;
  // The cost of the new index entry is the difference between the rounded index sizes. If rounding
  // went by 4096, an index growing from 4000 to 4200 bytes would cost 4096, and one growing from
  // 4200 to 4400 nothing. With an empty list the whole rounded index is charged to the first
  // entry.
  const int64_t growth = d->list.count > 0
                             ? Cache_RoundUp(d->indexSize + l + CACHE_INDEX_HEADER) - Cache_RoundUp(d->indexSize + CACHE_INDEX_HEADER)
                             : Cache_RoundUp(l + CACHE_INDEX_HEADER);
  const int64_t k = growth + Cache_RoundUp(m + b);
  const int64_t inUseTotal = d->inUseDisk + Cache_RoundUp(d->indexSize + CACHE_INDEX_HEADER);
  int32_t stored = 0;
  // The space held by entries in use and by the index is set aside first. Without this test, other
  // entries could be evicted for a response that would not fit anyway.
  if (d->maxTotal - inUseTotal >= k && d->maxBody - d->inUseBody >= b) {
    // The limits are lowered by what the new entry will take, so the tier is within them again
    // once it has been added.
    Cache_DiskMakeRoom(cache, d->maxTotal - k, d->maxBody - b);
    stored = Cache_DiskInsert(cache, key, response, header);
    if (stored && d->maxCount >= 0) Cache_DiskEvictToCount(cache);
  }
  if (header != nullptr) Mem_FreeHandle(header);
  return stored;
}

// Writes the entry file first and lists the record after that, so no listed entry lacks its file
// from the start. The record is built in a local variable, and a failure at any step ends in one
// reset that frees it all. Finding room, and removing an older entry with the same key, is left to
// the caller.
int32_t Cache_DiskInsert(HttpCache* cache, const CacheKey* key, LoadResponse* response, MemHandle headerText) {
  CacheDiskTier* d = &cache->disk;
  if (!d->loaded) return 0;
  if (response->flags & RESP_NO_STORE) return 1;
  if (response->flags & RESP_WRAPPED) return 0;
  if (d->directory == nullptr) return 0;
  CacheEntry record{};
  Cache_ResetEntry(&record, cache, 0);
  // If no serial is free, the -1 gives a null path, and that turns ok false before anything is
  // written.
  record.serial = Cache_NextFileName(cache);
  record.path = Cache_EntryPath(cache, record.serial);
  bool ok = record.path != nullptr && Cache_CopyKey(&record.key, key);
  record.info.flags = response->flags;
  record.info.modified = response->modified;
  record.info.expected = response->received;
  record.info.initialExpected = response->initialExpected;
  record.info.expiry = response->expiry;
  record.info.expiryKind = response->expiryKind;
  record.headerTextLength = d->keepHeaderText ? TextLength(headerText) : 0;
  record.certificateLength = response->certificates != nullptr ? Cert_GetSerializedSize(response->certificates) : 0;
  record.mime = response->mime;
  if (ok && response->entityTag != nullptr) ok = (record.info.entityTag = Str_DupHandle(response->entityTag)) != nullptr;
  if (ok && response->lastModified != nullptr) ok = (record.info.lastModified = Str_DupHandle(response->lastModified)) != nullptr;
  record.metadataBytes = record.headerTextLength + record.certificateLength;
  record.bodyBytes = response->received;
  if (ok) {
    // Writing the file allocates memory for the certificates, so the path's block is pinned to
    // keep the raw pointer valid.
    const char* path = static_cast<const char*>(Mem_Lock(record.path));
    ok = Cache_WriteEntryFile(cache, path, d->keepHeaderText ? headerText : nullptr, response) == 0;
    Mem_Unlock(record.path);
  }
  if (ok) {
    record.indexLength = static_cast<int32_t>(IndexEntryLength(Atom_Length(key->url), PostRecordLength(key->body),
                                                               TextLength(record.info.entityTag),
                                                               TextLength(record.info.lastModified), TextLength(record.path)));
  }
  const ArenaHandle h = ok ? List_InsertAfter(&d->list, 0, &record) : 0;
  if (h == 0) {
    // Mode 3 also removes the file that may have been written, as no listed entry would name it.
    // Without a valid serial there is no path and no file, and mode 1 is enough.
    Cache_ResetEntry(&record, cache, ok ? 3 : (record.serial > 0 ? 3 : 1));
    return 0;
  }
  CacheEntry* e = EntryAt(cache, h);
  int32_t bucket = 0;
  if (Hash_Find(&d->hash.table, reinterpret_cast<uintptr_t>(&e->key), &bucket) == 0) Hash_InsertAt(&d->hash.table, h, e, bucket);
  // The same amounts that DiskDelete takes off again. The in-use totals stay as they are, since a
  // new entry has no users.
  d->indexSize += e->indexLength;
  d->bodyBytes += e->bodyBytes;
  d->diskBytes += Cache_RoundUp(static_cast<int64_t>(e->metadataBytes) + e->bodyBytes);
  d->dirty = 1;
  return 1;
}

// Adds delta to the users of an entry, and Cache_CountUse keeps the in-use totals in step. When
// the last user leaves an entry marked wrapped or no-store, the entry is deleted and *deleted is
// set; the handle must not be used after that.
int32_t Cache_DiskAdjustUse(HttpCache* cache, ArenaHandle entry, int32_t delta, int32_t* deleted) {
  CacheDiskTier* d = &cache->disk;
  *deleted = 0;
  CacheEntry* e = EntryAt(cache, entry);
  Cache_CountUse(&e->users, delta, Cache_RoundUp(static_cast<int64_t>(e->metadataBytes) + e->bodyBytes), e->bodyBytes,
                 &d->inUseDisk, &d->inUseBody);
  // Read before the entry may be deleted, as the count is returned afterwards.
  const int32_t users = e->users;
  if (users == 0 && (e->info.flags & (RESP_WRAPPED | RESP_NO_STORE))) {
    DiskDelete(cache, entry, d->loaded ? 3 : 1);
    *deleted = 1;
  }
  return users;
}

// Opens the file just to see that it is still there, then changes the use count. The result is 1
// when the entry can still be used and 0 when it is gone. If the file is missing, the entry is
// dropped: a use being given back is counted first, while a new one is not counted at all.
int32_t Cache_DiskUse(HttpCache* cache, ArenaHandle h, int32_t delta) {
  CacheDiskTier* d = &cache->disk;
  const int32_t file = d->files.open(static_cast<const char*>(EntryAt(cache, h)->path->block),
                                     PORT_FILE_READ | PORT_FILE_OPEN_EXISTING | PORT_FILE_NO_LINKS);
  int32_t deleted = 0;
  if (file >= 0) {
    d->files.close(file);
    Cache_DiskAdjustUse(cache, h, delta, &deleted);
    return deleted ? 0 : 1;
  }
  if (delta < 0) {
    Cache_DiskAdjustUse(cache, h, delta, &deleted);
    // Giving back the last use may have deleted the entry already; deleting it again below would
    // work on a dead handle.
    if (deleted) return 0;
  }
  if (d->loaded) DiskDelete(cache, h, 3);
  return 0;
}

// Builds a new response from the record and its file and passes it to the caller. Results: 0 with
// *out set, -1 when the tier is not loaded, -6 when memory ran out, -5 when the file was of no use
// and the entry has been deleted. *out stays null on failure. The use count is not touched here.
int32_t Cache_DiskOpen(HttpCache* cache, ArenaHandle h, LoadResponse** out) {
  *out = nullptr;
  if (!cache->disk.loaded) return -1;
  LoadResponse* r = Req_NewResponse();
  if (r == nullptr) return -6;
  CacheEntry* e = EntryAt(cache, h);
  r->flags = e->info.flags;
  r->received = r->expected = e->info.expected;
  r->initialExpected = e->info.initialExpected;
  r->modified = e->info.modified;
  r->mime = e->mime;
  r->expiryKind = e->info.expiryKind;
  r->expiry = e->info.expiry;
  // The entry lies in a movable page: its texts' handles are taken before the first copy allocates.
  const MemHandle entityTag = e->info.entityTag, lastModified = e->info.lastModified;
  if ((entityTag != nullptr && (r->entityTag = Str_DupHandle(entityTag)) == nullptr) ||
      (lastModified != nullptr && (r->lastModified = Str_DupHandle(lastModified)) == nullptr)) {
    Req_ReleaseResponse(r);
    return -6;
  }
  // The copies above allocate, which may have moved the page, so the entry's address is looked up
  // again.
  e = EntryAt(cache, h);
  MemHandle path = e->path;
  const int32_t result = Cache_ReadEntryFile(cache, static_cast<const char*>(Mem_Lock(path)), e, r);
  Mem_Unlock(path);
  if (result != 0) {
    Req_ReleaseResponse(r);
    // Lack of memory says nothing about the file, so in this case the entry is kept for a later
    // try.
    if (result == -6) return result;
    // A file cut short or holding what its entry does not describe is as good as a missing one:
    // the entry goes and the caller loads from the network, where a kept entry would fail every
    // later load of its address.
    DiskDelete(cache, h, 3);
    return -5;
  }
  // The entry stays: a revalidation refreshes it, and a later store replaces it.
  *out = r;
  return 0;
}

void Cache_DiskRemoveKey(HttpCache* cache, const CacheKey* key) {
  const ArenaHandle h = Cache_FindInTable(&cache->disk.hash.table, key);
  if (h != 0) DiskDelete(cache, h, 3);
}

int32_t Cache_StoreOpenOnDisk(HttpCache* cache, ArenaHandle openEntry) {
  if (cache == nullptr || !cache->created || openEntry == 0) return 0;
  const CacheOpenEntry* o = static_cast<const CacheOpenEntry*>(Arena_PoolPayload(&cache->open, openEntry));
  if (o == nullptr || o->response == nullptr) return 0;
  // The key is copied out of the pool before storing, because that allocates and the pool's pages
  // may move. The copy holds the same pointers and takes no share in them, so the open entry must
  // last for the whole call.
  const CacheKey key = o->key;
  return Cache_DiskStore(cache, &key, o->response);
}

// Carries the outcome of a revalidation over to a stored entry. The entity tag and last-modified
// text are left alone, which keeps indexLength right, as it was worked out from their lengths.
void Cache_UpdateEntryFromResponse(CacheEntry* e, const LoadResponse* r) {
  e->mime = r->mime;
  if (r->expiryKind != 0) {
    e->info.expiryKind = r->expiryKind;
    e->info.expiry = r->expiry;
    // The expiry the cache found passed is replaced: whether the entry is expired follows the
    // response now (else a copy just made fresh would be revalidated again and dropped at exit).
    e->info.flags = (e->info.flags & ~CACHE_RESP_EXPIRED) | (r->flags & CACHE_RESP_EXPIRED);
  }
  // The flags follow different rules. CACHE_RESP_KEEP_1 takes the response's value either way;
  // CACHE_RESP_KEEP_16 can be cleared here but not set; no-cache, no-store and wrapped can be set
  // but not cleared.
  e->info.flags = (e->info.flags & ~CACHE_RESP_KEEP_1) | (r->flags & CACHE_RESP_KEEP_1);
  if (!(r->flags & CACHE_RESP_KEEP_16)) e->info.flags &= ~CACHE_RESP_KEEP_16;
  e->info.flags |= r->flags & (RESP_NO_CACHE | RESP_NO_STORE | RESP_WRAPPED);
}

// Brings the stored copy up to date with the response of an open entry, without rewriting the
// entry file. The result is 0 when there is no stored copy under that key, otherwise 1, even if
// the copy was deleted.
int32_t Cache_RefreshOnDisk(HttpCache* cache, ArenaHandle openEntry) {
  if (cache == nullptr || !cache->created || openEntry == 0) return 0;
  const CacheOpenEntry* o = static_cast<const CacheOpenEntry*>(Arena_PoolPayload(&cache->open, openEntry));
  CacheDiskTier* d = &cache->disk;
  const ArenaHandle h = Cache_FindInTable(&d->hash.table, &o->key);
  if (h == 0) return 0;
  CacheEntry* e = EntryAt(cache, h);
  // A copy that may no longer be kept goes at once if nobody uses it. If it is in use, the update
  // below passes the flag on to it, and Cache_DiskAdjustUse deletes it when the last user leaves.
  if (e->users == 0 && (o->response->flags & (RESP_NO_STORE | RESP_WRAPPED))) {
    DiskDelete(cache, h, 3);
    return 1;
  }
  Cache_UpdateEntryFromResponse(e, o->response);
  // The index is written in list order, so the move has to be saved too, even when no field of the
  // entry changed.
  Cache_MoveToFront(&d->list, h);
  d->dirty = 1;
  return 1;
}
