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

// The multipart builder's slots, which the set's record names; the builder itself (its parts,
// child sessions and the combined document) is not built yet, so programs link stand-ins of them.
int32_t Html_MultipartStart(DocParseSession* session, DocKindHandler* set, LoadHandle* load, DocumentRecord* document,
                            DocTree* tree, int32_t restart);
int32_t Html_MultipartStep(DocParseSession* session);
int32_t Html_MultipartFinish(DocParseSession* session);
void Html_MultipartStop(DocParseSession* session);
