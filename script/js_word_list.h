// Lists of pointer-sized words kept by the compilers, over a handle list of one-word nodes that
// several word lists may share (each list's nodes lie together between its first and last node).
#pragma once

#include <cstdint>

#include "foundation/containers/handle_list.h"

struct JsWordList {
  HandleList* store;
  ArenaHandle first;
  ArenaHandle last;
  int32_t count;
};

int32_t Js_InitWordListStore(HandleList* store);
int32_t Js_WordListInit(JsWordList* list, HandleList* store);
ArenaHandle Js_WordListAppend(JsWordList* list, intptr_t word);
void Js_WordListFree(JsWordList* list);
