// The one folder under which the program writes everything: $TOBREL_HOME when set, else
// $XDG_DATA_HOME/tobrel, else $HOME/.local/share/tobrel.
#pragma once

#include <cstdint>

// Writes the data root (UTF-8, no trailing '/') and a NUL into buffer and returns its length; -1 when
// no root is known or it does not fit with its NUL.
int32_t Os_GetDataRoot(char* buffer, int32_t capacity);

// The per-user runtime folder of this data root, where processes of the same user meet (sockets of
// public windows, named mappings and mutexes): <TMPDIR or /tmp>/tobrel-<uid>/<hash of the data root>,
// both levels of mode 0700 and owned by the user, created when missing. Writes it and a NUL and
// returns its length; -1 when there is no data root, it does not fit, or a level is not a folder of
// this user that no one else may enter (a link counts as foreign).
int32_t Os_GetRuntimeFolder(char* buffer, int32_t capacity);

// The running program's own file path (UTF-8) and a NUL into buffer; its length, or -1 when it
// cannot be read or does not fit.
int32_t Os_GetModulePath(char* buffer, int32_t capacity);

// The process's current folder (UTF-8) and a NUL into buffer; its length, or -1 when it cannot be
// read or does not fit.
int32_t Os_GetCurrentFolder(char* buffer, int32_t capacity);
