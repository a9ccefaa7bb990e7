// The multipart splitter: a stream parser object that turns a MIME message, header block first,
// into records: header lines, boundary lines, and pieces of preamble, part body and epilogue. Nested
// multiparts are found from the "boundary" parameter of "content-type" header lines and kept on a
// stack of boundaries (four in place, the rest in a block that grows by 16).
//
// The consumer feeds the unread input (Mpart_Feed) and, for a record, advances the input to its
// end (start + length): the stream pump does exactly that. A record's spans point into the input
// and are good until the input moves. One splitter per message; one thread.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "foundation/text/stream.h"
#include "urlmime/keyword_rows.h"

struct MpartSplitter;

// Record kinds.
enum : int32_t {
  MPART_NONE = -1,
  MPART_HEADER = 0,        // a header line, more follow
  MPART_LAST_HEADER = 1,   // the last header line of a block
  MPART_PREAMBLE = 2,      // data before the first boundary line
  MPART_BOUNDARY = 3,      // a boundary line
  MPART_BODY = 4,          // body data of a part (or of a message without parts)
  MPART_CLOSE = 5,         // a closing boundary line
  MPART_EPILOGUE = 6,      // data after a closing boundary line
};

// Splitter states: bit 0x100 a boundary line may come at once, bit 4 preamble, bit 8 the epilogue
// of a nested multipart.
enum : int32_t {
  MPART_STATE_MESSAGE_HEADERS = 17,
  MPART_STATE_PART_HEADERS = 33,
  MPART_STATE_MESSAGE_HEADERS_END = 4113,
  MPART_STATE_PART_HEADERS_END = 4129,
  MPART_STATE_WHOLE_BODY = 18,
  MPART_STATE_PREAMBLE_START = 260,
  MPART_STATE_PREAMBLE = 4,
  MPART_STATE_BODY_START = 290,
  MPART_STATE_BODY = 34,
  MPART_STATE_AFTER_BOUNDARY = 289,
  MPART_STATE_NESTED_EPILOGUE_START = 264,
  MPART_STATE_NESTED_EPILOGUE = 8,
  MPART_STATE_EPILOGUE = 4104,
};

// Feed results.
enum : int32_t {
  MPART_FEED_RECORD = 0,
  MPART_FEED_MORE = 1,
  MPART_FEED_SKIP = 2,
  MPART_FEED_NO_MEMORY = 3,
};

constexpr int32_t MPART_STACK_IN_PLACE = 4;
constexpr int32_t MPART_STACK_GROWTH = 16;

struct MpartRecord {
  TokenRecord token;    // kind, -1, start and length of the record in the input
  const char* name;     // a header line's name (without its colon)
  int32_t nameLength;
  const char* value;    // a header line's value
  int32_t valueLength;
};

struct MpartBoundaryStack {
  int32_t count;                         // boundaries on the stack
  Atom inPlace[MPART_STACK_IN_PLACE];    // the first four, bottom first
  Atom* more;                            // the rest, by depth - 4; 0 until needed
  int32_t moreCapacity;                  // entries of `more`
};

// A header hook finds a boundary in a header line: 1 with the text, 0 when the line has none.
typedef int32_t (*MpartHeaderHook)(MpartSplitter* splitter, const MpartRecord* record, const char** text,
                                   int32_t* length);

struct MpartSplitterOps {
  ParserObjectOps object;      // the stream parser table
  uint32_t options;            // header scanner options (HDR_OPT_*)
  MpartHeaderHook headerHook;  // 0: the content-type "boundary" parameter
};

struct MpartSplitter {
  ParserObject object;
  uint32_t options;            // from the table when initialised
  int32_t state;               // MPART_STATE_*
  Atom current;                // the boundary of the multipart being read; 0 none
  MpartRecord record;          // the output record
  MpartBoundaryStack stack;
};

void Mpart_StackInit(MpartBoundaryStack* stack);
// 0 when memory runs out.
int32_t Mpart_StackPush(MpartBoundaryStack* stack, const char* text, int32_t length);
void Mpart_StackPop(MpartBoundaryStack* stack);
// The entry n places below the top; 0 when the stack is not that deep.
Atom Mpart_StackGet(const MpartBoundaryStack* stack, int32_t n);
void Mpart_StackFree(MpartBoundaryStack* stack);

// Fills the table (options 0, no hook).
// Callers elsewhere know this as Mpart_InitBoundarySplitter.
void Mpart_InitSplitterOps(MpartSplitterOps* ops);
int32_t Mpart_InitSplitter(ParserObject* object, const ParserObjectOps* ops);
void Mpart_FinishSplitter(ParserObject* object);
int32_t Mpart_Feed(ParserObject* object, ParserInput* input);
TokenRecord* Mpart_GetRecord(ParserObject* object);
void Mpart_ClearRecord(ParserObject* object, intptr_t tag, int32_t fill);

// For a message without a header block: selects the boundary as after one.
// Callers elsewhere know this as Mpart_BoundaryReady.
void Mpart_StartIfInitial(MpartSplitter* splitter);
// Callers elsewhere know this as Mpart_SetBoundary.
int32_t Mpart_PushBoundaryText(MpartSplitter* splitter, const char* text, int32_t length);
int32_t Mpart_FindBoundaryParam(MpartSplitter* splitter, const MpartRecord* record, const char** text,
                                int32_t* length);
int32_t Mpart_CurrentDepth(const MpartSplitter* splitter);
// The steps of a feed over `bytes` (the unread input).
int32_t Mpart_ScanHeaderLine(MpartSplitter* splitter, const char* bytes, int32_t length, int32_t final);
void Mpart_SelectBoundary(MpartSplitter* splitter);
int32_t Mpart_ScanBody(MpartSplitter* splitter, const char* bytes, int32_t length, int32_t final);
// A boundary line of `boundary` at bytes: its length (with its line break) and *closing; 0 when the
// bytes are data; -1 when undecided for lack of input.
int32_t Mpart_MatchBoundaryLine(const char* bytes, int32_t length, int32_t final, Atom boundary, uint32_t options,
                                int32_t* closing);

// The standard header row of a name given with its colon (any case), or 0.
// Callers elsewhere know this as Mpart_FindHeaderRow and Mpart_IsCacheControl.
const StdHeaderRow* Mpart_FindStdHeader(const char* name, int32_t length);
