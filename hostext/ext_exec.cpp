/*
 * Starts a program for a widget and reports only whether the start worked. The script method and
 * the direct export both end in Ext_StartProgram, which checks the texts, splits the command line
 * into an argument vector and hands it to Os_ProcessStart. Nothing waits for the child; ended ones
 * are reaped at a later start.
 */
#include "hostext/ext_exec.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/port/wide_text.h"
#include "hostext/ext_value.h"
#include "platform/os_process.h"

int32_t Ext_StartProgram(const char* program, int32_t programLength, const char* commandLine,
                         int32_t commandLineLength) {
  // Children that have ended since the last start are reaped first.
  Os_ProcessReap();
  // An empty command line passes, an empty program does not. Negative lengths must be turned away
  // before the casts to size_t below, where they would become huge.
  if (program == nullptr || programLength <= 0 || commandLine == nullptr || commandLineLength < 0) {
    return HOSTEXT_REFUSED;
  }
  // A NUL inside a text would cut it; a cut text could name another program or other arguments.
  if (std::memchr(program, 0, static_cast<size_t>(programLength)) != nullptr ||
      std::memchr(commandLine, 0, static_cast<size_t>(commandLineLength)) != nullptr) {
    return HOSTEXT_REFUSED;
  }
  // Without a buffer the conversion only counts, so the limit is in UTF-16 units, not bytes: 260
  // two-byte letters take 520 bytes and still pass.
  if (Cs_Utf8ToWideBuf(program, programLength, nullptr, 0) > EXT_EXEC_MAX_UNITS ||
      Cs_Utf8ToWideBuf(commandLine, commandLineLength, nullptr, 0) > EXT_EXEC_MAX_UNITS) {
    return HOSTEXT_REFUSED;
  }
  std::string path(program, static_cast<size_t>(programLength));
  char** argv = Os_ProcessSplitCommandLine(path.c_str(), commandLine, commandLineLength);
  if (argv == nullptr) return HOSTEXT_REFUSED;
  int32_t started = Os_ProcessStart(path.c_str(), argv, nullptr);
  std::free(argv);
  return started ? HOSTEXT_OK : HOSTEXT_REFUSED;
}

int32_t Ext_ExecApplication(intptr_t, intptr_t, intptr_t, intptr_t, int32_t argumentCount, HostValue* arguments,
                            HostValue* result) {
  // The type is tested before the text because Ext_ValueText returns the payload without looking
  // at the type.
  if (argumentCount != 2 || arguments == nullptr || Ext_ValueType(&arguments[0]) != HOSTVAL_STRING ||
      Ext_ValueType(&arguments[1]) != HOSTVAL_STRING || Ext_ValueText(&arguments[0]) == nullptr ||
      Ext_ValueText(&arguments[1]) == nullptr) {
    if (result != nullptr) Ext_SetUndefinedValue(result);
    return HOSTEXT_REFUSED;
  }
  const char* program = Ext_ValueText(&arguments[0]);
  const char* commandLine = Ext_ValueText(&arguments[1]);
  size_t programLength = std::strlen(program), commandLength = std::strlen(commandLine);
  // A UTF-16 unit needs at most three UTF-8 bytes, so 1040 bytes cannot turn away a text within
  // 260 units, and the casts to int32_t below stay in range.
  if (programLength > 4 * EXT_EXEC_MAX_UNITS || commandLength > 4 * EXT_EXEC_MAX_UNITS) return HOSTEXT_REFUSED;
  if (Ext_StartProgram(program, static_cast<int32_t>(programLength), commandLine,
                       static_cast<int32_t>(commandLength)) != HOSTEXT_OK) {
    return HOSTEXT_REFUSED;
  }
  if (result != nullptr) Ext_SetBooleanValue(result, 1);
  return HOSTEXT_OK;
}

int32_t Ext_WmSystemConstruct(intptr_t, intptr_t, intptr_t, intptr_t* outObjectData) {
  if (outObjectData != nullptr) *outObjectData = 0;
  return 0;
}

void Ext_WmSystemDestroy(intptr_t, intptr_t) {}

int32_t Hostext_ExecApplicationInfo(intptr_t, intptr_t, const char* program, int32_t programLength,
                                    const char* commandLine, int32_t commandLineLength) {
  return Ext_StartProgram(program, programLength, commandLine, commandLineLength);
}
