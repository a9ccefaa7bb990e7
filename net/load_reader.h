// The load reader: a stream of converted text over a load's body for the document parser. Each
// poll converts the body bytes received since the last one into the output charset, hands the
// text to the parse driver's target, keeps what the target left and remembers how far it has read,
// so that text can be pushed back or the whole document read again from its first byte.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"
#include "net/load_records.h"

struct LoadReader;

// target(handle, text, used in-out, position, output charset, final, context): *used holds the text
// length on entry and the bytes consumed on return. Result bits: 1 done, 2 failed, 4 start over.
typedef int32_t (*LoadReaderTarget)(LoadHandle* handle, const uint8_t* text, int32_t* used, int32_t position,
                                    int32_t outputCharset, int32_t final, void* context);

constexpr int32_t READER_DONE = 1;
constexpr int32_t READER_FAILED = 2;
constexpr int32_t READER_START_OVER = 4;

struct LoadReader {
  int32_t state;  // 1 done, 2 failed (with 1)
  LoadHandle* handle;
  int32_t position;
  int32_t (*read)(LoadReader* reader);
  void (*close)(LoadReader* reader);
  LoadReaderTarget target;
  int32_t (*pushBack)(LoadReader* reader, const uint8_t* bytes, int32_t n);
  int32_t (*rewind)(LoadReader* reader, int32_t n);
  void* context;
  LoadCharsetState* charset;
  LoadParseDetect* detect;
  MemHandle text;
  int32_t textLength;
  int32_t converted;
  int32_t skip;
};

int32_t Req_InitReader(LoadReader* reader, LoadHandle* handle, LoadReaderTarget target, void* context,
                       LoadCharsetState* charset, LoadParseDetect* detect);
void Req_SetReaderTarget(LoadReader* reader, LoadReaderTarget target, void* context);
int32_t Req_PollReader(LoadReader* reader);
void Req_CloseReader(LoadReader* reader);
int32_t Req_ReaderPushBack(LoadReader* reader, const uint8_t* bytes, int32_t n);
// Callers elsewhere know this as Req_SeekReader.
int32_t Req_ReaderRewind(LoadReader* reader, int32_t n);

int32_t Req_ReaderRead(LoadReader* reader);
// Converts the next `length` body bytes after those converted so far onto the text; 1, or 0 when
// memory runs out or the load has no body data.
int32_t Req_ReaderConvert(LoadReader* reader, int32_t length);
void Req_ReaderClose(LoadReader* reader);
int32_t Req_ReaderPushBackSlot(LoadReader* reader, const uint8_t* bytes, int32_t n);
int32_t Req_ReaderRewindSlot(LoadReader* reader, int32_t n);
