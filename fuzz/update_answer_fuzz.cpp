// Fuzz target of the update check's answer parser: the input is fed whole and again as a growing
// body in pieces (the piece size chosen by the first byte); both runs must give the same result and
// the same items, every item must hold its required texts, and the parse state must free everything.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_heap.h"
#include "widgetpkg/update_documents.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Str(MemHandle h) { return h != nullptr ? std::string(static_cast<const char*>(h->block)) : "-"; }

std::string Parse(UpdateClient* client, const uint8_t* bytes, int32_t length, int32_t piece) {
  UpdateAnswer answer;
  if (!Upd_OpenAnswer(&answer, client)) return "memory";
  int32_t code = 0;
  for (int32_t have = 0; have < length && code == 0;) {
    have = have + piece < length ? have + piece : length;
    code = Upd_FeedAnswer(&answer, bytes, have, 0);
    if (code == -2) code = 0;
  }
  if (code == 0) code = Upd_FeedAnswer(&answer, bytes, length, 1);
  Check(code == 0 || code == -1 || code == -6);
  std::string out = std::to_string(code) + ":" + std::to_string(answer.itemCount) + ":" + Str(answer.rootName);
  for (int32_t i = 0; i < answer.itemCount; i++) {
    const UpdateAnswerItem& item = answer.items[i];
    // A refused document may stop inside an item; a complete one has every required text.
    if (code == 0) Check(item.id != nullptr && item.title != nullptr && item.version != nullptr);
    out += "|" + Str(item.id) + "," + Str(item.title) + "," + Str(item.version) + "," + std::to_string(item.status) +
           "," + Str(item.updateUrl) + "," + std::to_string(item.falsify);
  }
  out += "|" + Str(answer.playerVersion) + "," + std::to_string(answer.playerStatus) + "," +
         std::to_string(answer.recommendNumber) + "," + Str(answer.recommendUrl);
  Upd_CloseAnswer(&answer);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_StartHeap();
  if (size < 1 || size > (64 << 10)) return 0;
  const int32_t piece = 1 + static_cast<int32_t>(data[0] & 15);
  const int32_t length = static_cast<int32_t>(size - 1);
  FuzzHeapScope scope;
  static UpdateClient client;
  static bool ready = false;
  if (!ready) {
    std::memset(&client, 0, sizeof client);
    Upd_InitAnswerParser(&client);
    ready = true;
  }
  const std::string whole = Parse(&client, data + 1, length, length > 0 ? length : 1);
  const std::string pieces = Parse(&client, data + 1, length, piece);
  Check(whole == pieces);
  return 0;
}
