// A load's part list over the installed table, with the answers of a load without parts where no
// table or slot is installed.
#include "markup/html/part_list_hooks.h"

namespace {
// Forwards questions about a load's parts to a table held in one process-wide pointer. Each call
// checks the table, its own slot and its arguments before forwarding, so installed functions never
// see a null list or a negative index from here. When a check fails, the caller gets the answer
// for a missing part.
const DocPartListHooks* g_hooks = nullptr;
}  // namespace

void Doc_SetPartListHooks(const DocPartListHooks* hooks) { g_hooks = hooks; }

DocPartList* Doc_LoadPartList(LoadHandle* load) {
  return g_hooks && g_hooks->partList && load ? g_hooks->partList(load) : nullptr;
}

int32_t Doc_PartType(DocPartList* list, int32_t index) {
  return g_hooks && g_hooks->partType && list && index >= 0 ? g_hooks->partType(list, index) : -1;
}

int32_t Doc_PartCharset(DocPartList* list, int32_t index) {
  return g_hooks && g_hooks->partCharset && list && index >= 0 ? g_hooks->partCharset(list, index) : -1;
}

uint32_t Doc_UpdatePartFlags(DocPartList* list, int32_t index, uint32_t bits, int32_t mode) {
  return g_hooks && g_hooks->updateFlags && list && index >= 0 ? g_hooks->updateFlags(list, index, bits, mode) : 0;
}

int32_t Doc_OpenPart(DocPartList* list, int32_t index, LoadHandle** out) {
  *out = nullptr;
  // The output was cleared above, so a refusal with -5 leaves the caller a null handle.
  if (!g_hooks || !g_hooks->openPart || !list || index < 0) return -5;
  return g_hooks->openPart(list, index, out);
}

int32_t Doc_FindPart(DocPartList* list, const char* text, int32_t length) {
  // Empty text is refused here and cannot match a part that has an empty address.
  return g_hooks && g_hooks->findPart && list && length > 0 ? g_hooks->findPart(list, text, length) : -1;
}

Atom Doc_PartAddress(DocPartList* list, int32_t index) {
  return g_hooks && g_hooks->partAddress && list && index >= 0 ? g_hooks->partAddress(list, index) : nullptr;
}
