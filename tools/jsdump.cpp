// jsdump: compiles a script and prints every code block (kind, name, parameter, variable and function
// lists, then each instruction with its index, mnemonic and operands, jump targets resolved).
//
//   jsdump FILE.js | -e TEXT | --binary FILE     [--step N] [--charset ID] [--params TEXT]
//              [--kind K] [--flags F] [--semicolons]
// --step N compiles the statements in steps of N tokens and reports the steps on standard error;
// --binary reads precompiled code through the loader; --charset takes a charset id (35 UTF-8,
// 1 Shift_JIS, 2 EUC-JP); --params compiles TEXT as the parameter list, as the Function constructor
// does; --semicolons makes the environment require semicolons.
// A syntax error prints "SyntaxError: " and its message ("bad binary" with its offset for precompiled
// data). Exit status: 0 compiled, 1 refused, 2 usage or an unreadable file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/heap/mem.h"
#include "script/js_compile.h"
#include "script/js_object.h"
#include "script/js_runtime.h"
#include "script/js_string.h"
#include "tools/read_file.h"

namespace {

void Print(void*, const char* text, int32_t length) { fwrite(text, 1, (size_t)length, stdout); }

int Usage() {
  fprintf(stderr,
          "usage: jsdump FILE.js | -e TEXT | --binary FILE [--step N] [--charset ID] [--params TEXT]"
          " [--kind K] [--flags F] [--semicolons]\n");
  return 2;
}

// The pending exception's message (and line number), as a script would read them.
std::string Thrown(JsContext* context, int32_t* line) {
  if (context->result.tag != JS_TAG_OBJECT) return "";
  JsValue v;
  std::string message;
  if (Js_GetNamedProperty(context, context->result.w2, "message", &v) && v.tag == JS_TAG_STRING)
    message.assign((const char*)Js_GetStringChars((JsString)v.w1), (size_t)Js_GetStringLength((JsString)v.w1));
  if (Js_GetNamedProperty(context, context->result.w2, "lineNumber", &v) && v.tag == JS_TAG_INT)
    *line = (int32_t)v.w1;
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  std::string text, params;
  bool haveText = false, binary = false, semicolons = false, haveParams = false;
  int32_t step = -1, charset = 35, kind = 0;
  uint32_t flags = 0;
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "-e" && more) {
      text = argv[++i];
      haveText = true;
    } else if (a == "--binary" && more) {
      if (!Tool_ReadFile(argv[++i], &text)) return Usage();
      haveText = binary = true;
    } else if (a == "--step" && more) {
      step = atoi(argv[++i]);
    } else if (a == "--charset" && more) {
      charset = atoi(argv[++i]);
    } else if (a == "--params" && more) {
      params = argv[++i];
      haveParams = true;
    } else if (a == "--kind" && more) {
      kind = atoi(argv[++i]);
    } else if (a == "--flags" && more) {
      flags = (uint32_t)strtoul(argv[++i], nullptr, 0);
    } else if (a == "--semicolons") {
      semicolons = true;
    } else if (a[0] != '-' && !haveText) {
      if (!Tool_ReadFile(argv[i], &text)) return Usage();
      haveText = true;
    } else {
      return Usage();
    }
  }
  if (!haveText) return Usage();
  const int32_t heapSize = 256 << 20;
  static void* primary = aligned_alloc(4096, (size_t)heapSize);
  if (!primary || !Mem_StartRuntime(primary, heapSize)) return 2;
  static JsRuntime runtime;
  if (!Js_InitRuntime(&runtime, 0)) return 2;
  JsEnvironment env = {};
  env.runtime = &runtime;
  env.charset = charset;
  env.flags = semicolons ? (uint32_t)JSC_ENV_SEMICOLONS_REQUIRED : 0u;
  env.holder = Js_NewObjectRaw(&runtime, &env, JS_LEVEL_PERMANENT);
  env.globalObject = Js_NewObjectRaw(&runtime, &env, JS_LEVEL_PERMANENT);
  if (!env.holder || !env.globalObject) return 2;
  Js_SetObjectClass(&runtime, env.holder, &Js_ObjectClass);
  Js_SetObjectClass(&runtime, env.globalObject, &Js_ObjectClass);
  JsValue carried = {JS_TAG_ENVIRONMENT, (intptr_t)&env, 0, 0};
  Js_SetObjectValue(&runtime, env.holder, &carried);
  JsContext* context = Js_CreateContext(&env);
  if (!context || !Js_InitContextStack(context)) return 2;
  context->charset = charset;

  MemHandle block = 0;
  int32_t stepReturns = 0;
  if (binary) {
    uint8_t* data = (uint8_t*)malloc(text.size() ? text.size() : 1);
    memcpy(data, text.data(), text.size());
    Jsc_LoadPrecompiled(context, data, (int32_t)text.size(), kind, (int32_t)flags, &block);
    free(data);
  } else if (step >= 0) {
    runtime.compilerStep = step;
    block = Jsc_CompileInSteps(context, text.data(), (int32_t)text.size(), 1, kind, flags, &stepReturns);
  } else {
    block = Jsc_Compile(context, haveParams ? params.data() : nullptr, haveParams ? (int32_t)params.size() : 0,
                        text.data(), (int32_t)text.size(), 1, kind, flags);
  }
  int status = 0;
  if (block) {
    Jsc_DumpCode(block, Print, nullptr);
    Jsc_AddCodeRef(block, -1);
  } else if (context->state == JS_STATE_EXCEPTION) {
    int32_t line = 0;
    const std::string message = Thrown(context, &line);
    if (binary)
      printf("SyntaxError: %s at offset %d\n", message.c_str(), (int)line);
    else
      printf("SyntaxError: %s\n", message.c_str());
    status = 1;
  } else {
    printf("error state\n");
    status = 1;
  }
  if (step >= 0) fprintf(stderr, "steps out of budget: %d\n", (int)stepReturns);
  Js_DestroyRuntime(&runtime);
  return status;
}
