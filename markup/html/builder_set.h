// The builder set: the document-kind handler of responses made of several parts. Each part is
// parsed by the handler registered for its type code, so the set's record keeps a table of eight
// handlers by id, and the size of the largest session state a registered handler needs.
#pragma once

#include <cstdint>

#include "markup/html/parse_session.h"

constexpr int32_t BUILDER_SET_SLOTS = 8;
// Kind word 32 onward: the table of pairs {id, handler}; a free pair has id -1. Word 31 (options)
// holds the largest session size registered.
constexpr int32_t BUILDER_SET_WORD_TABLE = 32;

void Html_InitBuilderSet(DocKindHandler* set, SchemeRegistry* urlContext, const CdataTemplate* configTemplate,
                         ParseDriverSettings* parseEnvironment, VocabRegistry* vocabularies, const int32_t* stepBudget,
                         MimeRegistry* mimeRegistry, const int32_t* charsetDefaultCell);
// Stores {id, handler} in the pair of id, else in the first free pair, and grows the largest session
// size to size; the handler the pair held before is reported (previous may be null). 1, or 0 for id
// -1 or a full table.
int32_t Html_AddBuilderSlot(DocKindHandler* set, int32_t id, DocKindHandler* handler, int32_t size,
                            DocKindHandler** previous);
// The handler of id (its pair's index in *index), or null with the index of the first free pair
// (-1 when there is none or id is -1).
DocKindHandler* Html_FindBuilderSlot(DocKindHandler* set, int32_t id, int32_t* index);

// The multipart builder: each part of the load's part list (markup/html/part_list_hooks.h) is parsed
// by the handler registered for its type code, in a child session that builds into the same tree,
// and its body content then moves into a container of the combined document: ViewerRoot (element
// 110) holds a head and a body; the body holds one container per part, ViewerSystem (111) for a
// system part (part flag 1), else ViewerUser (112), whose VwrContentIdx attribute (149) holds the
// part's index (as decimal text). The titles of a part with flag 0x40 join the combined head; the
// rest of the parts' heads is dropped. Closing puts an html element over the skeleton's head and body.
enum : uint32_t { MULTIPART_CLOSED = 0x1, MULTIPART_FAILED = 0x2 };
enum : uint32_t { PART_FLAG_SYSTEM = 0x1, PART_FLAG_HEAD = 0x40 };

// The builder set's part of a session (its private state).
struct HtmlMultipartState {
  uint32_t flags;               // MULTIPART_*
  DocKindHandler* partHandler;  // the handler of the part being parsed, null between parts
  DocParseSession* child;       // the child session record, allocated at start
  int32_t partIndex;            // the current part's index in the part list
  int32_t partCount;            // parts finished so far
  LoadHandle* partLoad;         // the current part's load
  ArenaHandle skeleton;         // the ViewerRoot element
  ArenaHandle container;        // the current part's container
};

int32_t Html_MultipartStart(DocParseSession* session, DocKindHandler* set, LoadHandle* load, DocumentRecord* document,
                            DocTree* tree, int32_t restart);
// 1 done, 3 failed, 0 call again (the step budget is spent), or another status of a part's step.
int32_t Html_MultipartStep(DocParseSession* session);
int32_t Html_MultipartFinish(DocParseSession* session);
// The document's pending flush is the open part's (a part that ended inside its title asks for it):
// that part's handler runs it; -1 between parts.
int32_t Html_MultipartFlushPending(DocParseSession* session);
// Stops the open part; a skeleton that was never closed into the tree goes with its nodes.
void Html_MultipartStop(DocParseSession* session);
// The document node and the skeleton: 1, or 0 when memory runs out.
int32_t Html_MultipartSkeleton(DocParseSession* session);
// Opens the part at partIndex: 1, or 0 (no handler for its type, or it cannot be opened or started).
int32_t Html_MultipartOpenPart(DocParseSession* session);
// Ends the open part and moves what it built into its container: 1, or 0 when memory ran out.
int32_t Html_MultipartEndPart(DocParseSession* session);
// Puts html over the skeleton's head and body: 1 (also when already closed), 3 out of memory.
int32_t Html_MultipartClose(DocParseSession* session);
