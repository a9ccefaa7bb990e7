// Content decoding of HTTP response bodies: the identity, deflate (zlib or raw) and gzip decoders.
// A decoder reads the raw body itself from its source and hands the caller decoded bytes, holding
// the end of the body back until the last decoded byte has been delivered.
#pragma once

#include <cstdint>

struct z_stream_s;

constexpr int32_t GZ_KIND_IDENTITY = 0;
constexpr int32_t GZ_KIND_DEFLATE = 1;
constexpr int32_t GZ_KIND_GZIP = 2;

constexpr int32_t GZ_BUFFER_SIZE = 4096;

// Decoder states.
constexpr int32_t GZ_STATE_NEW = 0;
constexpr int32_t GZ_STATE_HEADER = 1;
constexpr int32_t GZ_STATE_HEADER_DONE = 15;
constexpr int32_t GZ_STATE_INFLATING = 16;
constexpr int32_t GZ_STATE_RAW_ENDED = 17;
constexpr int32_t GZ_STATE_STREAM_ENDED = 18;
constexpr int32_t GZ_STATE_FINISHED = 19;

// The body states of the transaction that the decoder reads and sets.
constexpr int32_t GZ_BODY_READING = 18;
constexpr int32_t GZ_BODY_ENDED = 19;

// Where the raw body comes from: the transaction's body reader. read gives -2 with *count bytes
// (0: none now, or the end when the body state has become GZ_BODY_ENDED), -3 when it is not this
// request's turn, or an error.
struct GzRawSource {
  void* transaction;
  int32_t (*read)(void* transaction, uint8_t* buffer, int32_t size, int32_t* count);
  int32_t (*getBodyState)(void* transaction);
  void (*setBodyState)(void* transaction, int32_t state);
};

struct ContentDecoder;

struct ContentDecoderOps {
  int32_t (*init)(ContentDecoder* decoder);
  int32_t (*header)(ContentDecoder* decoder, const GzRawSource* source);
  int32_t (*read)(ContentDecoder* decoder, const GzRawSource* source, uint8_t* buffer, int32_t size,
                  int32_t* count);
  void (*destroy)(ContentDecoder* decoder);
};

struct ContentDecoder {
  int32_t kind;
  const ContentDecoderOps* ops;
  z_stream_s* stream;  // none until inflating starts
  uint8_t* input;      // GZ_BUFFER_SIZE bytes each
  uint8_t* output;
  int32_t inputCapacity;
  int32_t outputCapacity;
  int32_t waiting;     // decoded bytes at the front of the output buffer
  int32_t state;
  int32_t gzipFlags;
  int32_t headerStep;  // where the gzip header reading stands
  int32_t counter;     // bytes left of the header field being skipped
  int32_t held;        // raw bytes held in the input buffer before inflating starts
  int32_t heldPosition;
  // Gzip trailer check: the CRC-32 and length of what was inflated, and the trailer as it arrives.
  uint32_t crc;
  uint32_t decodedLength;
  uint8_t trailer[8];
  int32_t trailerLength;
  uint8_t streamEnded;
  uint8_t rawEnded;
  // The bound on what a body may inflate to: decoding stops with HTTP_ERR_DECODED_TOO_LARGE once the
  // decoded bytes pass both ratio times the compressed bytes and the floor. Ratio 0: no bound.
  int32_t limitRatio;
  int64_t limitFloor;
  int64_t encodedTotal;
  int64_t decodedTotal;
};

constexpr int32_t GZ_DEFAULT_LIMIT_RATIO = 1000;
constexpr int64_t GZ_DEFAULT_LIMIT_FLOOR = int64_t{64} << 20;

// A decoder of that kind with the default decoded-size bound; none when memory runs out.
ContentDecoder* Gz_InitFilterOps(int32_t kind);
// Sets the decoded-size bound (ratio 0 or below: none; a negative floor counts as 0).
void Gz_SetDecodeLimit(ContentDecoder* decoder, int32_t ratio, int64_t floor);
int32_t Gz_Read(ContentDecoder* decoder, const GzRawSource* source, uint8_t* buffer, int32_t size, int32_t* count);
void Gz_DestroyDecoder(ContentDecoder* decoder);

int32_t Gz_StartInflate(ContentDecoder* decoder, int32_t raw);
void Gz_EndInflate(ContentDecoder* decoder);
int32_t Gz_ParseGzipHeader(ContentDecoder* decoder, const GzRawSource* source);
int32_t Gz_DetectZlibHeader(ContentDecoder* decoder, const GzRawSource* source);
int32_t Gz_ReadDecoded(ContentDecoder* decoder, const GzRawSource* source, uint8_t* buffer, int32_t size,
                       int32_t* count);

// zlib's allocation on the engine heap: zero-filled items x size bytes, none for a product below 1
// or above INT32_MAX.
void* Gz_Alloc(void* opaque, uint32_t items, uint32_t size);
void Gz_Free(void* opaque, void* block);
