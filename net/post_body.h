// Request bodies: finished bytes, or a list of form fields that the form encoder turns into the bytes
// of the request when it is sent. A body is shared by reference between its maker, the requests that
// carry it and the encoders that send it.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

// Body flags.
constexpr int32_t FENC_LIST = 1;       // the data is a field list
constexpr int32_t FENC_RAW = 2;        // the data is finished bytes
constexpr int32_t FENC_HAS_FILE = 4;   // the list has a file field with a path
constexpr int32_t FENC_HAS_ITEMS = 8;  // the list has callback items

// Body kinds (for finished bytes the caller's own encoding word).
constexpr int32_t FENC_URLENCODED = 1;
constexpr int32_t FENC_TEXT_PLAIN = 2;
constexpr int32_t FENC_MULTIPART = 4;
constexpr int32_t FENC_SINGLE = 8;

// Entry types of the field list.
constexpr uint8_t FENC_FIELD_VALUE = 1;
constexpr uint8_t FENC_FIELD_FILE = 2;
constexpr uint8_t FENC_FIELD_ITEM = 3;

struct PostBody;

// Reads a callback item: with writing 1, up to `room` bytes into `output` and their count to *count
// (0 at the end); with writing 0, the item's whole size to *count. Negative on failure.
typedef int32_t (*FencItemReadFn)(void* item, uint8_t* output, int32_t room, int32_t* count, int32_t writing);
// Gives a callback item back to its owner when the encoder that sent it goes.
typedef void (*FencItemReleaseFn)(void* item, PostBody* body);

// The field list is a byte sequence; every length is 4 bytes big-endian:
//   value field:    N, name, 1, V, value
//   file field:     N, name, 2, F, file name, T, content type, P + 1, path, 0
//   callback field: N, name, 3, F, file name, T, content type, the item's address (a pointer's bytes)
struct PostBody {
  int32_t flags;
  int32_t kind;
  int32_t length;           // bytes of data
  int32_t referenceCount;   // starts at 1
  MemHandle data;           // the finished bytes or the field list
  FencItemReadFn itemRead;
  FencItemReleaseFn itemRelease;
};

PostBody* Fenc_NewPostBody(int32_t flags, int32_t kind);
void Fenc_RetainPostBody(PostBody* body);
void Fenc_ReleasePostBody(PostBody* body);
int32_t Fenc_EqualPostBodies(const PostBody* a, const PostBody* b);

// 0, -1 wrong form or a second setting, -8 multipart bytes without a "--" first line (-1 without any
// line end), -6 out of memory.
int32_t Fenc_SetPostBodyBytes(PostBody* body, const uint8_t* bytes, int32_t length);
// 0, -1 for finished bytes or bad arguments, -6 out of memory; the body is unchanged on failure.
int32_t Fenc_AddField(PostBody* body, const char* name, int32_t nameLength, const char* value,
                      int32_t valueLength);
// Multipart and single-part bodies only (-1 otherwise). A path of length 0 sends empty contents.
int32_t Fenc_AddFile(PostBody* body, const char* name, int32_t nameLength, const char* fileName,
                     int32_t fileNameLength, const char* contentType, int32_t contentTypeLength,
                     const char* path, int32_t pathLength);
// A field whose contents come from the body's item callbacks; multipart bodies only (-1 otherwise).
// The callbacks are the body's own: every item of a body shares them.
int32_t Fenc_AddItem(PostBody* body, const char* name, int32_t nameLength, const char* fileName,
                     int32_t fileNameLength, const char* contentType, int32_t contentTypeLength, void* item,
                     FencItemReadFn read, FencItemReleaseFn release);

// Field-list reading shared with the encoder: the big-endian length at `at`.
inline int32_t Fenc_GetLength(const uint8_t* at) {
  return static_cast<int32_t>((static_cast<uint32_t>(at[0]) << 24) | (static_cast<uint32_t>(at[1]) << 16) |
                              (static_cast<uint32_t>(at[2]) << 8) | at[3]);
}
