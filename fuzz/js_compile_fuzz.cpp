// Fuzz target for the script front end: the input is a script in UTF-8, lexed whole and then again in
// steps of the compiler budget; both must agree, every token must be released, and a second run of the
// same input must leave the heap as the first did. Inputs up to 64 KiB are then compiled whole and in
// steps: both must give the same listing (or both fail), and the heap must come back.
//
// Links the script and foundation libraries with script/tests/engine_stand_ins.cpp, as the script
// tests do. Seeds: fuzz/corpus/js_compile/.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <string>

#include "fuzz/js_fuzz_engine.h"
#include "script/js_compile.h"
#include "script/js_lexer.h"

namespace {

// Tokens queued by one whole scan (-1 when it failed), stepwise when asked.
int32_t LexOnce(JsFuzzEngine& engine, const uint8_t* text, int32_t length, bool stepwise) {
  JsTokenQueue queue;
  JsLexer lexer;
  int32_t tokens = -1;
  if (Jsc_LexInit(&lexer, &queue, engine.context, 1, 35)) {
    int32_t offset = 0, r, rounds = 0;
    while ((r = Jsc_LexScan(&lexer, &queue, text, length, &offset, stepwise ? 0 : 1)) == -2) {
      if (!stepwise || ++rounds > length + 2) abort();  // a step must make progress
    }
    if (r == 0) tokens = Jsc_TokenCount(&queue);
    else if (r != -1 && r != -6) abort();
    Jsc_FreeTokens(&queue);
  }
  engine.Reset();
  return tokens;
}

void Append(void* user, const char* text, int32_t length) { ((std::string*)user)->append(text, (size_t)length); }

// The listing of the compiled text, or "refused".
std::string CompileOnce(JsFuzzEngine& engine, const uint8_t* text, int32_t length, bool stepwise) {
  MemHandle block;
  int32_t steps = 0;
  if (stepwise)
    block = Jsc_CompileInSteps(engine.context, (const char*)text, length, 1, 0, 0, &steps);
  else
    block = Jsc_Compile(engine.context, nullptr, 0, (const char*)text, length, 1, 0, 0);
  std::string listing = "refused";
  if (block) {
    listing.clear();
    Jsc_DumpCode(block, Append, &listing);
    Jsc_AddCodeRef(block, -1);
  }
  engine.Reset();
  return listing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static JsFuzzEngine engine;
  if (size > (1 << 18)) return 0;
  // The lexer reads its own copy on the heap of the process, so a read past the text is caught.
  uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
  memcpy(copy, data, size);
  engine.runtime.compilerStep = 7;
  const int32_t whole = LexOnce(engine, copy, (int32_t)size, false);
  const int32_t afterFirst = JsFuzzEngine::FreeBytes();
  const int32_t stepped = LexOnce(engine, copy, (int32_t)size, true);
  const int32_t again = LexOnce(engine, copy, (int32_t)size, false);
  if (whole != stepped || again != whole || JsFuzzEngine::FreeBytes() != afterFirst || !Mem_CheckHeap(nullptr))
    abort();
  if (size <= (1 << 16)) {
    const std::string listing = CompileOnce(engine, copy, (int32_t)size, false);
    const int32_t afterCompile = JsFuzzEngine::FreeBytes();
    if (CompileOnce(engine, copy, (int32_t)size, true) != listing ||
        CompileOnce(engine, copy, (int32_t)size, false) != listing || JsFuzzEngine::FreeBytes() != afterCompile ||
        !Mem_CheckHeap(nullptr))
      abort();
  }
  free(copy);
  return 0;
}
