#include "platform/os_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern char** environ;

namespace {

std::mutex g_childLock;
std::vector<pid_t> g_children;  // started and not reaped yet

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Walks the words of a line; calls emit(byte) for each byte of a word and end() after each word.
template <typename Byte, typename End>
void WalkWords(const char* line, size_t length, Byte emit, End end) {
  size_t i = 0;
  while (i < length) {
    while (i < length && IsBlank(line[i])) i++;
    if (i >= length) break;
    bool quoted = false;
    while (i < length && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else {
        emit(line[i]);
      }
      i++;
    }
    end();
  }
}

}  // namespace

char** Os_ProcessSplitCommandLine(const char* program, const char* line, int32_t length) {
  if (program == nullptr) return nullptr;
  size_t lineLength = 0;
  if (line != nullptr) lineLength = length < 0 ? std::strlen(line) : static_cast<size_t>(length);
  // First pass measures the words and their bytes, the second fills one block: the pointer array
  // followed by the texts.
  size_t words = 0, bytes = 0;
  WalkWords(line, lineLength, [&](char) { bytes++; }, [&] {
    words++;
    bytes++;
  });
  size_t programBytes = std::strlen(program) + 1;
  size_t pointers = (words + 2) * sizeof(char*);
  char* block = static_cast<char*>(std::malloc(pointers + programBytes + bytes));
  if (block == nullptr) return nullptr;
  char** argv = reinterpret_cast<char**>(block);
  char* text = block + pointers;
  std::memcpy(text, program, programBytes);
  argv[0] = text;
  text += programBytes;
  size_t n = 1;
  argv[n] = text;
  WalkWords(line, lineLength, [&](char c) { *text++ = c; }, [&] {
    *text++ = '\0';
    argv[++n] = text;
  });
  argv[n] = nullptr;
  return argv;
}

int32_t Os_ProcessStart(const char* program, char* const* argv, int32_t* outPid) {
  if (program == nullptr || program[0] == '\0' || argv == nullptr) return 0;
  Os_ProcessReap();
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (posix_spawn_file_actions_init(&actions) != 0) return 0;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return 0;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A session of its own, an empty signal mask and default dispositions, whatever the caller's
  // thread had; standard streams on /dev/null, every other descriptor closed.
  bool ready = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                         POSIX_SPAWN_SETSIGDEF) == 0 &&
               posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
               posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
               posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  pid_t pid = -1;
  int rc = -1;
  if (ready) {
    rc = std::strchr(program, '/') != nullptr ? posix_spawn(&pid, program, &actions, &attributes, argv, environ)
                                              : posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return 0;
  {
    std::lock_guard<std::mutex> hold(g_childLock);
    g_children.push_back(pid);
  }
  if (outPid != nullptr) *outPid = static_cast<int32_t>(pid);
  return 1;
}

int32_t Os_ProcessReap() {
  std::lock_guard<std::mutex> hold(g_childLock);
  int32_t reaped = 0;
  for (size_t i = 0; i < g_children.size();) {
    int status = 0;
    pid_t r = waitpid(g_children[i], &status, WNOHANG);
    // Ended, or no longer ours to wait for (someone else reaped it): either way it is done.
    if (r == g_children[i] || (r < 0 && errno == ECHILD)) {
      g_children[i] = g_children.back();
      g_children.pop_back();
      reaped++;
    } else {
      i++;
    }
  }
  return reaped;
}

int32_t Os_ProcessPendingCount() {
  std::lock_guard<std::mutex> hold(g_childLock);
  return static_cast<int32_t>(g_children.size());
}
