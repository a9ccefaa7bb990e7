// Starting a program for a widget: the method of "wm_System" and the direct export both start exactly
// the program they are given with the words of the command line as its arguments, through
// Os_ProcessStart (never a shell), and wait for nothing.
#pragma once

#include <cstdint>

#include "hostext/hostext.h"

// Longest program or command line in UTF-16 units; longer texts are refused, never cut.
constexpr int32_t EXT_EXEC_MAX_UNITS = 260;

// 0 when the program (length bytes) with the command line (length bytes) was started, else -8:
// an empty program, a text over EXT_EXEC_MAX_UNITS units, a program that cannot be started.
int32_t Ext_StartProgram(const char* program, int32_t programLength, const char* commandLine,
                         int32_t commandLineLength);

// The method "execApplication" (program, command line): true and 0 when started; undefined and -8
// for arguments other than two strings or when nothing could be started.
int32_t Ext_ExecApplication(intptr_t userWord, intptr_t hostWord, intptr_t objectData, intptr_t scriptContext,
                            int32_t argumentCount, HostValue* arguments, HostValue* result);

// "wm_System" keeps no state.
int32_t Ext_WmSystemConstruct(intptr_t userWord, intptr_t hostWord, intptr_t scriptObject, intptr_t* outObjectData);
void Ext_WmSystemDestroy(intptr_t userWord, intptr_t objectData);
