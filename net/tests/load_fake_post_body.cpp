// A request body of finished bytes, enough for the load records to hold, share and compare.
#include <cstring>

#include "foundation/mem.h"
#include "net/load_records.h"

// Keeps a reference-counted body that owns a copy of its bytes. A new one starts empty with a
// single reference for its creator, and the last release frees both bytes and record.
struct PostBody {
  int32_t flags;
  int32_t kind;
  int32_t length;
  int32_t references;
  uint8_t* data;
};

PostBody* Fenc_NewPostBody(int32_t flags, int32_t kind) {
  auto* body = static_cast<PostBody*>(Mem_AllocZeroed(sizeof(PostBody)));
  if (body == nullptr) return nullptr;
  body->flags = flags;
  body->kind = kind;
  body->references = 1;
  return body;
}

void Fenc_RetainPostBody(PostBody* body) { body->references++; }

void Fenc_ReleasePostBody(PostBody* body) {
  if (--body->references > 0) return;
  if (body->data != nullptr) Mem_Free(body->data);
  Mem_Free(body);
}

int32_t Fenc_EqualPostBodies(const PostBody* a, const PostBody* b) {
  if (a == b) return 1;
  if (a->flags != b->flags || a->kind != b->kind || a->length != b->length) return 0;
  // Length zero is settled before memcmp, since a body whose bytes were not set has null data.
  return a->length == 0 || std::memcmp(a->data, b->data, static_cast<size_t>(a->length)) == 0;
}

int32_t Fenc_SetPostBodyBytes(PostBody* body, const uint8_t* bytes, int32_t length) {
  // Bytes can be set once; a second call gives -1 and leaves the first ones in place.
  if (body->data != nullptr) return -1;
  // Zero length still takes one byte, so data becomes non-null and the body counts as set.
  body->data = static_cast<uint8_t*>(Mem_Alloc(length > 0 ? length : 1));
  if (body->data == nullptr) return -6;
  if (length > 0) std::memcpy(body->data, bytes, static_cast<size_t>(length));
  body->length = length;
  return 0;
}
