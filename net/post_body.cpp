// Request bodies and their field lists.
#include "net/post_body.h"

#include <cstring>

namespace {

// Builds and shares the data block of a request body, which holds either finished bytes or a
// packed run of field entries. The first successful call marks the form with FENC_RAW or
// FENC_LIST, and the methods of the other form then refuse the body. The add methods check their
// spans, lay an entry out as an array of pieces and pass it to one append routine, which changes
// length and flags only after the copy. A reference count decides when the block and the struct
// are freed.
void PutLength(uint8_t* at, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
}

// One piece of a new entry: a length-prefixed span, a single byte, or raw bytes.
struct EntryPiece {
  const void* bytes;
  int32_t length;
  int32_t prefixed;  // 1: written as a 4-byte length and the bytes
};

// A null pointer is accepted with length 0, so an absent name or value is written as a bare zero
// length.
bool BadSpan(const void* bytes, int32_t length) { return length < 0 || (length > 0 && bytes == nullptr); }

// Appends an entry made of pieces to the field list, growing the data block once; the list is left
// as it was when memory runs out.
int32_t AppendEntry(PostBody* body, const EntryPiece* pieces, int32_t count) {
  // Summed in 64 bits, as several int32 lengths could overflow one. Name "a" with value "bc" needs
  // 5 + 1 + 6 = 12 bytes, prefixes counted.
  int64_t size = 0;
  for (int32_t i = 0; i < count; ++i) size += pieces[i].length + (pieces[i].prefixed ? 4 : 0);
  int64_t total = static_cast<int64_t>(body->length) + size;
  if (total > INT32_MAX - 64) return -6;
  // The block may be larger than the bytes in use, so it grows only when too small.
  if (Mem_GetHandleSize(body->data) < total && !Mem_ResizeHandle(body->data, static_cast<int32_t>(total))) {
    return -6;
  }
  // Locked after the resize, which may move the block; the entry goes directly behind the bytes in
  // use.
  uint8_t* at = static_cast<uint8_t*>(Mem_Lock(body->data)) + body->length;
  for (int32_t i = 0; i < count; ++i) {
    if (pieces[i].prefixed) {
      PutLength(at, pieces[i].length);
      at += 4;
    }
    if (pieces[i].length > 0) std::memcpy(at, pieces[i].bytes, static_cast<size_t>(pieces[i].length));
    at += pieces[i].length;
  }
  Mem_Unlock(body->data);
  body->length = static_cast<int32_t>(total);
  body->flags |= FENC_LIST;
  return 0;
}

}  // namespace

PostBody* Fenc_NewPostBody(int32_t flags, int32_t kind) {
  PostBody* body = static_cast<PostBody*>(Mem_AllocZeroed(sizeof(PostBody)));
  if (body == nullptr) return nullptr;
  body->data = Mem_NewHandle(0);
  if (body->data == nullptr) {
    Mem_Free(body);
    return nullptr;
  }
  body->flags = flags;
  body->kind = kind;
  body->referenceCount = 1;
  return body;
}

void Fenc_RetainPostBody(PostBody* body) {
  if (body != nullptr) ++body->referenceCount;
}

void Fenc_ReleasePostBody(PostBody* body) {
  // With two holders the first call leaves the count at 1 and returns; the second brings it to 0
  // and frees.
  if (body == nullptr || --body->referenceCount > 0) return;
  Mem_FreeHandle(body->data);
  Mem_Free(body);
}

int32_t Fenc_EqualPostBodies(const PostBody* a, const PostBody* b) {
  if (a == b) return 1;
  if (a == nullptr || b == nullptr) return 0;
  // Equal paths do not prove equal file contents, so a body with a file matches only itself,
  // through the pointer test above.
  if ((a->flags & FENC_HAS_FILE) || (b->flags & FENC_HAS_FILE)) return 0;
  if (a->flags != b->flags || a->kind != b->kind || a->length != b->length) return 0;
  if (a->length == 0) return 1;
  // Neither call allocates, so the blocks stay where they are while they are compared.
  return std::memcmp(a->data->block, b->data->block, static_cast<size_t>(a->length)) == 0 ? 1 : 0;
}

int32_t Fenc_SetPostBodyBytes(PostBody* body, const uint8_t* bytes, int32_t length) {
  if (body == nullptr || BadSpan(bytes, length)) return -1;
  if ((body->flags & FENC_LIST) || body->length > 0) return -1;
  // The first line must open with two dashes: "--x" and a line break passes, "x" and a line break
  // gives -8. Empty bytes have no line end and give -1.
  if (body->kind == FENC_MULTIPART) {
    int32_t lineEnd = 0;
    while (lineEnd < length && bytes[lineEnd] != '\r' && bytes[lineEnd] != '\n') ++lineEnd;
    if (lineEnd == length) return -1;
    if (lineEnd < 2 || bytes[0] != '-' || bytes[1] != '-') return -8;
  }
  if (Mem_GetHandleSize(body->data) < length && !Mem_ResizeHandle(body->data, length)) return -6;
  if (length > 0) std::memcpy(Mem_Lock(body->data), bytes, static_cast<size_t>(length));
  if (length > 0) Mem_Unlock(body->data);
  body->length = length;
  body->flags |= FENC_RAW;
  return 0;
}

int32_t Fenc_AddField(PostBody* body, const char* name, int32_t nameLength, const char* value,
                      int32_t valueLength) {
  if (body == nullptr || (body->flags & FENC_RAW) || BadSpan(name, nameLength) || BadSpan(value, valueLength)) {
    return -1;
  }
  // The pieces hold addresses, so this byte must live until the append has copied it.
  const uint8_t type = FENC_FIELD_VALUE;
  const EntryPiece pieces[] = {{name, nameLength, 1}, {&type, 1, 0}, {value, valueLength, 1}};
  return AppendEntry(body, pieces, 3);
}

int32_t Fenc_AddFile(PostBody* body, const char* name, int32_t nameLength, const char* fileName,
                     int32_t fileNameLength, const char* contentType, int32_t contentTypeLength,
                     const char* path, int32_t pathLength) {
  if (body == nullptr || (body->flags & FENC_RAW)) return -1;
  if (body->kind != FENC_MULTIPART && body->kind != FENC_SINGLE) return -1;
  if (BadSpan(name, nameLength) || BadSpan(fileName, fileNameLength) || BadSpan(contentType, contentTypeLength) ||
      BadSpan(path, pathLength) || pathLength == INT32_MAX) {
    return -1;
  }
  // A path holding a NUL would open another file than the one named.
  if (pathLength > 0 && std::memchr(path, 0, static_cast<size_t>(pathLength)) != nullptr) return -1;
  const uint8_t type = FENC_FIELD_FILE;
  const uint8_t nul = 0;
  uint8_t pathPrefix[4];
  // The prefix counts the closing NUL: a path of 2 characters is stored as length 3, the 2
  // characters and a 0. Prefix, path and NUL are therefore separate raw pieces, and a pathLength
  // of INT32_MAX is refused above.
  PutLength(pathPrefix, pathLength + 1);
  const EntryPiece pieces[] = {{name, nameLength, 1},       {&type, 1, 0},
                               {fileName, fileNameLength, 1}, {contentType, contentTypeLength, 1},
                               {pathPrefix, 4, 0},          {path, pathLength, 0},
                               {&nul, 1, 0}};
  int32_t result = AppendEntry(body, pieces, 7);
  if (result == 0 && pathLength > 0) body->flags |= FENC_HAS_FILE;
  return result;
}

int32_t Fenc_AddItem(PostBody* body, const char* name, int32_t nameLength, const char* fileName,
                     int32_t fileNameLength, const char* contentType, int32_t contentTypeLength, void* item,
                     FencItemReadFn read, FencItemReleaseFn release) {
  if (body == nullptr || (body->flags & FENC_RAW) || body->kind != FENC_MULTIPART || read == nullptr) return -1;
  if (BadSpan(name, nameLength) || BadSpan(fileName, fileNameLength) || BadSpan(contentType, contentTypeLength)) {
    return -1;
  }
  const uint8_t type = FENC_FIELD_ITEM;
  // The last piece copies the pointer itself, not what it points to, so the item must stay alive
  // for as long as the list may be read.
  const EntryPiece pieces[] = {{name, nameLength, 1},
                               {&type, 1, 0},
                               {fileName, fileNameLength, 1},
                               {contentType, contentTypeLength, 1},
                               {&item, static_cast<int32_t>(sizeof(item)), 0}};
  int32_t result = AppendEntry(body, pieces, 5);
  // The callbacks replace those of earlier items, so the items added to one body must all work
  // with the same pair.
  if (result == 0) {
    body->flags |= FENC_HAS_ITEMS;
    body->itemRead = read;
    body->itemRelease = release;
  }
  return result;
}
