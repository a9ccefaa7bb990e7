// The builder set's record and its table of handlers by id.
#include "markup/html/builder_set.h"

#include "markup/html/html_builder.h"

namespace {

// The table's first index within kindWords, which starts at word DOC_HANDLER_KIND_WORDS of the
// record.
constexpr int32_t TABLE = BUILDER_SET_WORD_TABLE - DOC_HANDLER_KIND_WORDS;
// Eight pairs take 16 words and must not run past the record's last word.
static_assert(TABLE + 2 * BUILDER_SET_SLOTS <= DOC_HANDLER_LAST_WORD + 1 - DOC_HANDLER_KIND_WORDS);

// Pair 3, for example, has its id at TABLE + 6 and its handler at TABLE + 7.
intptr_t& PairId(DocKindHandler* set, int32_t index) { return set->kindWords[TABLE + 2 * index]; }
intptr_t& PairHandler(DocKindHandler* set, int32_t index) { return set->kindWords[TABLE + 2 * index + 1]; }

}  // namespace

void Html_InitBuilderSet(DocKindHandler* set, SchemeRegistry* urlContext, const CdataTemplate* configTemplate,
                         ParseDriverSettings* parseEnvironment, VocabRegistry* vocabularies, const int32_t* stepBudget,
                         MimeRegistry* mimeRegistry, const int32_t* charsetDefaultCell) {
  // Runs first so that the assignments below have the last word over what the base sets.
  Html_InitHandlerBase(set, urlContext, configTemplate, parseEnvironment, vocabularies, stepBudget, mimeRegistry,
                       charsetDefaultCell);
  set->start = Html_MultipartStart;
  set->abort = Html_MultipartStop;
  set->reset = Html_MultipartStop;
  set->step = Html_MultipartStep;
  set->finish = Html_MultipartFinish;
  set->flushPending = Html_MultipartFlushPending;
  set->initSession = Html_InitSession;
  set->write = nullptr;
  // Starts at 0 because Html_AddBuilderSlot raises it as a running maximum.
  set->options = 0;
  for (int32_t i = 0; i < BUILDER_SET_SLOTS; i++) {
    PairId(set, i) = -1;
    PairHandler(set, i) = 0;
  }
}

DocKindHandler* Html_FindBuilderSlot(DocKindHandler* set, int32_t id, int32_t* index) {
  int32_t free = -1;
  if (id != -1) {
    for (int32_t i = 0; i < BUILDER_SET_SLOTS; i++) {
      if (PairId(set, i) == id) {
        if (index) *index = i;
        return reinterpret_cast<DocKindHandler*>(PairHandler(set, i));
      }
      // Notes the first free pair but keeps scanning, as the id may sit in a later one.
      if (free < 0 && PairId(set, i) == -1) free = i;
    }
  }
  if (index) *index = free;
  return nullptr;
}

int32_t Html_AddBuilderSlot(DocKindHandler* set, int32_t id, DocKindHandler* handler, int32_t size,
                            DocKindHandler** previous) {
  int32_t index = -1;
  // An id already present comes back with its own index, so registering it again replaces its
  // handler without using a second pair.
  DocKindHandler* held = Html_FindBuilderSlot(set, id, &index);
  if (index < 0) return 0;
  PairId(set, index) = id;
  PairHandler(set, index) = reinterpret_cast<intptr_t>(handler);
  // Replacing a handler by one with a smaller session does not lower the size.
  if (size > set->options) set->options = size;
  if (previous) *previous = held;
  return 1;
}
