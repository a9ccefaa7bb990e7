// The form encoder: turns a request body into the bytes sent, in chunks that fit a fixed output
// buffer, so that a large form with file uploads streams through a small buffer. It can also measure
// the whole length first (for the length header) and encode a whole body into one text.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "net/post_body.h"

// Encoder states: urlencoded 1 name, 2 "=", 3 value, 4 "&"; text/plain 6 name, 7 "=", 8 value,
// 9 line end; multipart 10 opening boundary line, 11 disposition, 12 name, 13 closing quote,
// 14 file-name start, 15 file name, 16 file-name end, 17 content type, 18 blank line, 19 value,
// 20 part end, 21 file contents, 22 callback contents, 23 closing boundary; single part 24 value,
// 25 file contents; 0 start and 26 done for all.
constexpr int32_t FENC_STATE_START = 0;
constexpr int32_t FENC_STATE_DONE = 26;

constexpr int32_t FENC_BUFFER_SIZE = 1460;  // what both senders use

struct FormEncoder {
  int32_t state;
  PostBody* body;        // one reference
  int32_t readPosition;  // in the body's data
  uint8_t* output;       // a fixed block of outputSize bytes
  int32_t outputSize;
  int32_t outputStart;   // first byte not yet taken
  int32_t outputLength;  // bytes ready from outputStart
  MemHandle boundary;    // multipart only
  int32_t fieldType;
  int32_t file;          // open file slot, -1 none
  int32_t pieceLeft;     // bytes left of the current piece
  // Working state of the walk.
  int32_t step;          // progress inside a state with more than one piece
  int32_t pathOffset;    // the current file field's path in the data, and its stored length
  int32_t pathLength;
  void* item;            // the current callback item
  int32_t writing;       // 0 while measuring
  int32_t releasing;     // set while items are handed back
  int64_t measured;
};

FormEncoder* Fenc_NewEncoder(PostBody* body, int32_t bufferSize);
// 0 every byte produced, -2 the output is full and more follow, -1 error, -8 a single-part body
// whose first entry is neither a value nor a file.
int32_t Fenc_EncodeNext(FormEncoder* encoder);
void Fenc_ConsumeOutput(FormEncoder* encoder, int32_t n);
int32_t Fenc_MeasureLength(FormEncoder* encoder);
void Fenc_FreeEncoder(FormEncoder* encoder);
// The whole body as one new NUL-terminated data handle; 0, -6, or the encoder's error.
// Callers elsewhere know this as Fenc_EncodeQuery.
int32_t Fenc_EncodeAll(PostBody* body, MemHandle* outText, int32_t* outLength);

// The ready bytes.
inline const uint8_t* Fenc_OutputBytes(const FormEncoder* encoder) { return encoder->output + encoder->outputStart; }

// Escaping of one urlencoded piece: the length it takes, and the escaped text written to a
// destination with room for that length.
int32_t Fenc_UrlencodedLength(const uint8_t* bytes, int32_t length);
int32_t Fenc_EscapeUrlencoded(char* destination, const uint8_t* bytes, int32_t length);
