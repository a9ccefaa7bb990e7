#include "widgetpkg/update_steps.h"

#include <cstring>

#include "foundation/text/str_handle.h"
#include "foundation/text/stream.h"

namespace {

constexpr int32_t SHA1_ALGORITHM = 3;
constexpr int32_t SHA1_LENGTH = 20;

void FreeText(MemHandle* text) {
  if (*text != nullptr) Mem_FreeHandle(*text);
  *text = nullptr;
}

void CloseReader(UpdateEntry* entry) {
  if (entry->reader.block != nullptr) Mem_FreeHandle(entry->reader.block);
  std::memset(&entry->reader, 0, sizeof entry->reader);
}

}  // namespace

int32_t Upd_DigestStep(UpdateEntry* entry) {
  uint8_t* buffer = static_cast<uint8_t*>(Mem_Alloc(UPD_READ_CHUNK));
  if (buffer == nullptr) {
    entry->stepResult = -6;
    entry->digestState = 4;
    return -6;
  }
  int32_t code = 0;
  if (entry->digestState == 0) entry->digestState = 1;
  switch (entry->digestState) {
    case 1:
      if (!Wst_OpenDataReader(entry->store, entry->widgetId, &entry->reader) ||
          !Md_Select(&entry->digest, SHA1_ALGORITHM)) {
        CloseReader(entry);
        entry->stepResult = -1;
        entry->digestState = 4;
        code = -1;
        break;
      }
      Md_Init(&entry->digest);
      entry->digestState = 2;
      code = -2;
      break;
    case 2: {
      const int32_t n = Wst_ReadData(&entry->reader, buffer, UPD_READ_CHUNK);
      if (n < 0) {
        CloseReader(entry);
        Md_Clear(&entry->digest);
        entry->stepResult = -1;
        entry->digestState = 4;
        code = -1;
      } else if (n > 0) {
        Md_Update(&entry->digest, buffer, n);
        code = -2;
      } else {
        entry->digestState = 3;
        code = -2;
      }
      break;
    }
    case 3: {
      uint8_t digest[SHA1_LENGTH];
      Md_Final(&entry->digest, digest);
      Md_Clear(&entry->digest);
      CloseReader(entry);
      entry->digestState = 4;
      char hex[2 * SHA1_LENGTH];
      Str_PutHex(hex, reinterpret_cast<const char*>(digest), SHA1_LENGTH, 0);
      MemHandle text = Str_NewHandle(hex, 2 * SHA1_LENGTH, 0);
      if (text == nullptr) {
        entry->stepResult = -6;
        code = -6;
        break;
      }
      FreeText(&entry->hash);
      entry->hash = text;
      entry->hashReady = 1;
      code = 0;
      break;
    }
    default: code = 0; break;
  }
  Mem_Free(buffer);
  return code;
}

void Upd_FreeEntry(UpdateEntry* entry) {
  if (entry->digestState == 2 || entry->digestState == 3) Md_Clear(&entry->digest);
  CloseReader(entry);
  if (entry->digestState != 0) entry->digestState = 4;
  FreeText(&entry->id);
  FreeText(&entry->title);
  FreeText(&entry->version);
  FreeText(&entry->hash);
  FreeText(&entry->statistics);
  FreeText(&entry->answeredUpdateUrl);
  FreeText(&entry->answeredVersion);
  entry->hashReady = 0;
  entry->statisticsLength = 0;
  entry->answeredStatus = -1;
  entry->matched = 0;
}

void Upd_StopWalk(UpdateEntryWalk* walk, HandleList* entries) {
  if (walk->current != 0) {
    UpdateEntry* entry = Upd_EntryAt(entries, walk->current);
    if (entry->reader.block != nullptr) {
      Md_Clear(&entry->digest);
      CloseReader(entry);
      entry->digestState = 4;
    }
  }
  walk->current = 0;
  walk->status = 2;
}
