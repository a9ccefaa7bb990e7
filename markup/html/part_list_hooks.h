// What markup asks of a response made of several parts: the load's part list, kept by the loaders
// of the browser above it (markup stands below them and cannot call them directly), through a table
// of calls the browser installs when it is built. Parts are numbered from 0 in the list's order;
// each has a type code (the id of the builder that parses it: the browser registers its builders
// under the MIME codes they parse and gives a part's MIME code), a flags word (1 a system part, 0x40
// its head joins the combined document's head, and the viewer's flags), a charset and an address.
// Without an installed table, or without a slot of it, a load has no part list.
//
// The table is one for the process. It is installed before any document is parsed and stays; the
// calls run on the thread that steps the documents.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"

struct LoadHandle;
struct DocPartList;  // the loaders' own record

struct DocPartListHooks {
  // The part list behind the load, or null when it has none.
  DocPartList* (*partList)(LoadHandle* load);
  // Part index's type code (-1 when there is no such part) and its charset id (-1 none).
  int32_t (*partType)(DocPartList* list, int32_t index);
  int32_t (*partCharset)(DocPartList* list, int32_t index);
  // Part index's flags after the change: mode 0 sets bits, 2 clears them, another mode only reads;
  // 0 without such a part.
  uint32_t (*updateFlags)(DocPartList* list, int32_t index, uint32_t bits, int32_t mode);
  // 0 with a new load handle on the part, or an error code.
  int32_t (*openPart)(DocPartList* list, int32_t index, LoadHandle** out);
  // The index of the first part whose address equals the text; -1 none.
  int32_t (*findPart)(DocPartList* list, const char* text, int32_t length);
  // The part's address with a new reference, or null.
  Atom (*partAddress)(DocPartList* list, int32_t index);
};

// Installs the table (null: none). The table is not copied: it must outlive every document.
void Doc_SetPartListHooks(const DocPartListHooks* hooks);

// The calls as markup makes them, with the answers of a load without parts when no table or slot
// is installed.
DocPartList* Doc_LoadPartList(LoadHandle* load);
int32_t Doc_PartType(DocPartList* list, int32_t index);
int32_t Doc_PartCharset(DocPartList* list, int32_t index);
uint32_t Doc_UpdatePartFlags(DocPartList* list, int32_t index, uint32_t bits, int32_t mode);
int32_t Doc_OpenPart(DocPartList* list, int32_t index, LoadHandle** out);
int32_t Doc_FindPart(DocPartList* list, const char* text, int32_t length);
Atom Doc_PartAddress(DocPartList* list, int32_t index);
