// Starting other programs: an argument vector handed to posix_spawn, never a shell.
//
// A started program runs in a session of its own, inherits no descriptor beyond standard input,
// output and error (all three on /dev/null) and is not waited for. The children started here are
// reaped by Os_ProcessReap, which callers run at later calls and when they shut down; it only ever
// waits for these children, never for others of the process.
#pragma once

#include <cstdint>

// Splits a command line into an argument vector behind the program: argv[0] is the program, then the
// words of the line (length bytes, or up to its NUL when length is negative), split at blanks and
// tabs, a pair of double quotes grouping what lies between them into one word (the quotes removed, an
// empty pair giving an empty word); nothing else is interpreted. The vector ends with nullptr and
// lives in one block: release it with free. nullptr when memory runs out.
char** Os_ProcessSplitCommandLine(const char* program, const char* line, int32_t length);

// Starts program (looked up in PATH when it holds no '/') with the argument vector (argv[0] first,
// ending with nullptr). 1 when the program was started, with its process id in *outPid when given;
// 0 when it could not be started (no such program, not executable, the system refusing).
int32_t Os_ProcessStart(const char* program, char* const* argv, int32_t* outPid);

// Reaps the children of Os_ProcessStart that have ended, without waiting; the number reaped.
int32_t Os_ProcessReap();

// How many children of Os_ProcessStart have not been reaped yet.
int32_t Os_ProcessPendingCount();
