// jsrun: runs script files in one environment, each started as the host starts page scripts (the
// stepwise compiler, then the script) and run in time slices.
//
//   jsrun [--slice MS] [--loop-limit N] [--heap MB] [--first-block MB] [--heap-peak]
//         [--profile plain|integer|nolegacy|compat]
//         [--stress] FILE.js...
//
// --slice MS is each slice's budget (default 200; 0 gives every slice the least time, -1 no limit);
// --loop-limit N raises the backward jumps a call may take (default 1,000,000); --heap MB sets the
// engine heap's limit (default: the player's policy, a quarter of the machine's memory, at most
// 4 GB; the heap grows on demand up to it); --first-block MB the heap's first block, as the player's
// heap size setting does (default 2 MB, at most the limit: what a small script needs, the heap growing
// from there; a heap that grows gets its bytes in use looked at, so that garbage goes before it fills
// a larger block). The global object has a "print"
// function (its arguments as strings, joined by a space, then a line feed). --profile selects the
// environment's profile; --stress moves every unpinned block at each allocation and collects before
// each object allocation (for tests). --heap-peak writes "jsrun: heap high-water N KB" to standard
// error at the end: the most the engine heap held (first block and grown regions) at any slice's end.
// Exit status: 0 all files ran, 1 an uncaught exception ("Name: message" on standard error), 2 the
// script was stopped (out of memory, a loop or frame limit, invalid code) or bad usage, 3 the engine
// left blocks on its heap.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/heap/mem.h"
#include "script/js_function.h"
#include "script/js_object.h"
#include "script/js_parse_script.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "script/jsb_builtin.h"
#include "shell/app_startup.h"
#include "platform/os_memory.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: jsrun [--slice MS] [--loop-limit N] [--heap MB] [--first-block MB] [--heap-peak]"
          " [--profile plain|integer|nolegacy|compat] [--stress] FILE.js...\n");
  return 2;
}

// jsrun's own text goes straight to its stream: with no C++ strings or containers in the program,
// nothing of the C++ library's exception support (its unwinder, its name demangler) is linked in,
// and the first pages of the file hold the code that every run executes.
void WriteString(JsString s, FILE* out) { fwrite(Js_GetStringChars(s), 1, (size_t)Js_GetStringLength(s), out); }

// The text of a value as the script would see it for a primitive; objects show their class.
void WriteValue(JsRuntime* runtime, const JsValue& v, FILE* out) {
  if (v.tag == JS_TAG_STRING) return WriteString((JsString)v.w1, out);
  JsString s = v.tag == JS_TAG_OBJECT ? Js_ObjectToText(runtime, v.w2) : Js_ValueToString(&v);
  if (!s) {
    fputc('?', out);
    return;
  }
  WriteString(s, out);
  Js_AddStringRef(s, -1);
}

// print(...): every argument converted first (a conversion may call script and re-enter), then the
// line written.
int32_t Print(JsContext* context, JsObjectHandle, JsObjectHandle, JsValueStack* stack) {
  const int32_t count = stack->top - stack->base;
  for (int32_t i = 0; i < count; i++)
    if (!Js_ArgToString(context, stack, i)) return 0;
  for (int32_t i = 0; i < count; i++) {
    JsValue v;
    Js_GetArg(stack, i, &v);
    if (i) fputc(' ', stdout);
    WriteString((JsString)v.w1, stdout);
  }
  fputc('\n', stdout);
  fflush(stdout);
  Js_ReturnUndefined(context);
  return 0;
}

const JsNativeMethod PRINT_ROW = {Js_MaterialiseMethod, {"print", 5, JS_ATTR_DONTENUM, "print", Print, 1, 0}};

// "Name: message" of a thrown value (a primitive as its text), with a line feed.
void WriteUncaught(JsContext* context, const JsValue& thrown, FILE* out) {
  JsRuntime* runtime = context->runtime;
  if (thrown.tag != JS_TAG_OBJECT) {
    WriteValue(runtime, thrown, out);
  } else {
    JsValue name, message;
    Js_GetNamedProperty(context, thrown.w2, "name", &name);
    Js_GetNamedProperty(context, thrown.w2, "message", &message);
    WriteValue(runtime, name, out);
    fputs(": ", out);
    WriteValue(runtime, message, out);
    Js_FreeStringIfUnused(&name);
    Js_FreeStringIfUnused(&message);
  }
  fputc('\n', out);
}

struct Options {
  int32_t slice = 200;
  int32_t loopLimit = -1;
  int64_t heapMb = 0;  // 0: the player's limit
  int32_t firstBlockMb = 2;
  uint32_t profile = 0;
  bool stress = false;
  bool heapPeak = false;
  const char** files = nullptr;  // the file arguments, in order (room for every argument)
  int32_t fileCount = 0;
};

// The heap's largest size seen (sampled after every slice; regions go back only at compaction).
int64_t g_heapPeak = 0;
void SampleHeap() {
  const int64_t total = Mem_GetHeapTotal();
  if (total > g_heapPeak) g_heapPeak = total;
}

// A script file's text, in a block of its own from the system: given back, its pages leave the
// process, where the C heap would keep them (and a read buffer on the stack would stay too).
struct FileText {
  char* bytes = nullptr;
  size_t size = 0;
};

void FreeFileText(FileText* text) {
  Os_SysFree(text->bytes);
  *text = FileText{};
}

bool ReadFileText(const char* path, FileText* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  setvbuf(f, nullptr, _IONBF, 0);  // straight into the block
  // A file that tells its size is read into a block one byte larger, so that the read that meets
  // its end needs no more room; a pipe starts at 64 KB and doubles.
  size_t room = 65536;
  if (fseek(f, 0, SEEK_END) == 0) {
    const long end = ftell(f);
    if (end >= 0) room = (size_t)end + 1;
    if (fseek(f, 0, SEEK_SET) != 0) room = 0;
  }
  bool ok = room > 0;
  FileText text;
  text.bytes = ok ? (char*)Os_SysAlloc(room) : nullptr;
  ok = text.bytes != nullptr;
  while (ok) {
    if (text.size == room) {
      char* grown = room <= 0x3fffffff ? (char*)Os_SysRealloc(text.bytes, room * 2) : nullptr;
      if (!grown) {
        ok = false;
        break;
      }
      text.bytes = grown;
      room *= 2;
    }
    const size_t n = fread(text.bytes + text.size, 1, room - text.size, f);
    text.size += n;
    if (n == 0) {
      ok = !ferror(f);
      break;
    }
  }
  fclose(f);
  if (!ok || text.size > 0x7fffffff) {
    FreeFileText(&text);
    return false;
  }
  *out = text;
  return true;
}

// Runs one file: 0 done, 1 uncaught exception, 2 stopped. The engine keeps its own copy of the
// text, so the file's is given back before the script runs.
int RunFile(JsRuntime* runtime, JsEnvironment* env, const Options& options, FileText& text) {
  JsContext* context = Jsc_NewParseScript(env, text.bytes, (int32_t)text.size, 1, 0, 0x80);
  FreeFileText(&text);
  if (!context) {
    fprintf(stderr, "Error: the script could not be started.\n");
    return 2;
  }
  Js_DisableTimeLimit(context);
  const int32_t budget = options.slice < 0 ? 0x3fffffff : options.slice;
  int32_t r;
  for (;;) {
    r = Js_RunContext(context, budget);
    SampleHeap();
    Js_CollectIfPending(runtime);
    if (r != -2) break;
  }
  int status = 0;
  if (r != 0) {
    fprintf(stderr, "Error: the script was stopped (%s).\n",
            r == -3 ? "suspended" : "out of memory, a loop or frame limit, or invalid code");
    status = 2;
  } else if (context->state == JS_STATE_CATCHING) {
    const JsValue thrown = context->result;
    WriteUncaught(context, thrown, stderr);
    status = 1;
  }
  Js_DestroyContext(context);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The file arguments point into argv; each file's text has its place beside them. Both lists
  // last as long as the process (static: they stay reachable to the end).
  static Options options;
  static FileText* texts;
  const size_t room = argc > 0 ? (size_t)argc : 1;
  options.files = (const char**)calloc(room, sizeof(const char*));
  texts = (FileText*)calloc(room, sizeof(FileText));
  if (!options.files || !texts) return 2;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const bool more = i + 1 < argc;
    if (!strcmp(a, "--slice") && more) {
      options.slice = atoi(argv[++i]);
    } else if (!strcmp(a, "--loop-limit") && more) {
      options.loopLimit = atoi(argv[++i]);
    } else if (!strcmp(a, "--heap") && more) {
      options.heapMb = atoll(argv[++i]);
      if (options.heapMb < 1 || options.heapMb > (int64_t{1} << 20)) return Usage();
    } else if (!strcmp(a, "--first-block") && more) {
      options.firstBlockMb = atoi(argv[++i]);
      if (options.firstBlockMb < 1 || options.firstBlockMb > 1024) return Usage();
    } else if (!strcmp(a, "--profile") && more) {
      const char* p = argv[++i];
      if (!strcmp(p, "integer")) options.profile = JS_INTEGER_ONLY;
      else if (!strcmp(p, "nolegacy")) options.profile = JS_NO_LEGACY;
      else if (!strcmp(p, "compat")) options.profile = JS_COMPATIBILITY;
      else if (strcmp(p, "plain")) return Usage();
    } else if (!strcmp(a, "--heap-peak")) {
      options.heapPeak = true;
    } else if (!strcmp(a, "--stress")) {
      options.stress = true;
    } else if (a[0] != '-') {
      options.files[options.fileCount++] = a;
    } else {
      return Usage();
    }
  }
  if (options.fileCount == 0) return Usage();
  for (int32_t i = 0; i < options.fileCount; i++) {
    if (!ReadFileText(options.files[i], &texts[i])) {
      fprintf(stderr, "jsrun: cannot read %s\n", options.files[i]);
      for (int32_t j = 0; j < i; j++) FreeFileText(&texts[j]);
      return 2;
    }
  }

  // The engine heap as the player sets it up: a first block, then regions up to the limit.
  // The player takes at most 10 MB for it; a larger first block asked for here is taken whole or not at all.
  MemGrowthPolicy policy = APP_HEAP_GROWTH_POLICY;
  if (options.heapMb > 0) policy.limit = options.heapMb << 20;
  const int64_t limitMb = policy.limit >> 20;
  size_t blockSize = 0;
  const int32_t firstMb = limitMb < options.firstBlockMb ? (int32_t)(limitMb < 1 ? 1 : limitMb) : options.firstBlockMb;
  void* block = nullptr;
  if (firstMb <= 10) {
    block = App_ObtainHeapBlock(firstMb, &blockSize);
  } else {
    blockSize = (size_t)firstMb << 20;
    block = App_AllocHeapBlock(blockSize);
  }
  if (!block || !Mem_StartRuntime(block, (int32_t)blockSize)) return 2;
  Mem_SetSysOps(&APP_HEAP_SYS_OPS);
  Mem_SetPageRelease(App_HeapPagesRelease);
  Mem_SetGrowthPolicy(&policy);
  // Blocks in use, counted apart from the regions the heap grows by.
  const auto used = [] {
    int32_t free = 0;
    Mem_GetFreeStats(&free, nullptr);
    return Mem_GetHeapTotal() - free;
  };
  const int64_t usedBefore = used();

  static JsRuntime runtime;
  int status = 0;
  if (!Js_InitRuntime(&runtime, 0)) return 2;
  if (options.loopLimit > 0) Js_SetLoopLimit(&runtime, options.loopLimit);
  if (options.stress) {
    Mem_SetDebugMoveAll(1);
    Js_SetDebugCollectEveryAlloc(1);
  }
  JsEnvironment* env = Jsb_NewEnvironment(&runtime, 0);
  if (env) {
    env->charset = 35;
    env->flags |= options.profile;
  }
  JsContext* setup = env ? Js_CreateContext(env) : nullptr;
  if (!setup || !Js_InitContextStack(setup)) {
    status = 2;
  } else {
    const JsObjectHandle global = Jsb_InitGlobalObject(env, setup);
    if (!global || !Js_DefineMethodRow(setup, global, env->holder, &PRINT_ROW)) {
      fprintf(stderr, "Error: the global object could not be set up (out of memory).\n");
      status = 2;
    }
  }
  if (setup) Js_DestroyContext(setup);
  for (int32_t i = 0; status == 0 && i < options.fileCount; i++)
    status = RunFile(&runtime, env, options, texts[i]);
  for (int32_t i = 0; i < options.fileCount; i++) FreeFileText(&texts[i]);
  Js_SetDebugCollectEveryAlloc(0);
  Jsb_ReleaseEnvironment(env);
  Js_DestroyRuntime(&runtime);
  fflush(stdout);
  const char* reason = nullptr;
  if (!Mem_CheckHeap(&reason)) {
    fprintf(stderr, "jsrun: the engine heap is damaged (%s)\n", reason ? reason : "?");
    return 3;
  }
  SampleHeap();
  if (options.heapPeak) fprintf(stderr, "jsrun: heap high-water %d KB\n", (int)(g_heapPeak >> 10));
  Mem_Compact();  // regions the heap grew by go back once they are empty
  const int64_t usedAfter = used();
  if (usedAfter != usedBefore) {
    fprintf(stderr, "jsrun: the engine left %d bytes on its heap\n", (int)(usedAfter - usedBefore));
    return 3;
  }
  return status;
}
