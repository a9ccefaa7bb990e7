// Fuzz target for regular expressions: the input up to its first NUL byte is a pattern (the byte
// after the pattern, when present, selects the flags), the rest a subject text. The pattern is
// compiled, searched in the subject under a small step limit and released; nothing may crash, read
// outside the input, recurse without bound or leak.
//
// Links the script and foundation libraries with script/tests/engine_stand_ins.cpp, as the script
// tests do. Seeds: fuzz/corpus/js_regexp/.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/js_fuzz_engine.h"
#include "script/js_regexp.h"

namespace {

// One compile, search and release of the input; the search result.
int32_t RunOnce(JsFuzzEngine& engine, const uint8_t* data, size_t size) {
  const uint8_t* nul = (const uint8_t*)memchr(data, 0, size);
  const size_t patternLength = nul ? (size_t)(nul - data) : size;
  const int32_t flags = nul && patternLength + 1 < size ? data[patternLength + 1] & 7 : 0;
  const size_t subjectStart = nul ? (patternLength + 2 < size ? patternLength + 2 : size) : size;
  // Copies on the heap of the process, so that reads past either part are caught.
  uint8_t* pattern = (uint8_t*)malloc(patternLength ? patternLength : 1);
  uint8_t* subject = (uint8_t*)malloc(size - subjectStart ? size - subjectStart : 1);
  memcpy(pattern, data, patternLength);
  memcpy(subject, data + subjectStart, size - subjectStart);
  int32_t found = -100;
  Tree* tree = Rx_RuntimeTree(&engine.runtime);
  Rx_SetStepLimit(&engine.runtime, 100000);
  int32_t error = 0;
  ArenaHandle program = Rx_Compile(tree, pattern, (int32_t)patternLength, 35, -1, nullptr, nullptr, &error);
  if (program) {
    Rx_SetFlags(tree, program, flags);
    RxResult result;
    if (Rx_NewResult(&result, &engine.runtime, tree, program)) {
      int32_t offset = 0;
      const int32_t length = (int32_t)(size - subjectStart);
      const int32_t r = Rx_Exec(tree, program, subject, length, &offset, 35, &result);
      found = r;
      if (r >= 0) {
        for (int32_t i = 0; i < result.capacity; i++) {
          const RxSpan s = result.spans[i];
          if (s.offset >= 0 && (s.length < 0 || s.offset + s.length > length)) abort();
        }
      } else if (r != RX_NO_MATCH && r != RX_FAILED) {
        abort();
      }
      Rx_FreeResult(&result);
    }
    Rx_Release(tree, program);
  } else if (error != RX_SYNTAX && error != RX_NO_MEMORY) {
    abort();
  }
  free(pattern);
  free(subject);
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static JsFuzzEngine engine;
  if (size > (1 << 16)) return 0;
  // The first run may grow the tree store's pages for good; a second run of the same input must
  // leave the heap exactly as the first did, or something leaked.
  const int32_t first = RunOnce(engine, data, size);
  const int32_t afterFirst = JsFuzzEngine::FreeBytes();
  const int32_t second = RunOnce(engine, data, size);
  if (second != first || JsFuzzEngine::FreeBytes() != afterFirst || !Mem_CheckHeap(nullptr)) abort();
  return 0;
}
