// tobrel-setup install|uninstall DIR [--answer yes|no]: runs the installer's hooks for the player
// installed in DIR, as the installer does: Install_Init, then (the files being in place already)
// Install_Exit; or Uninstall_Init and Uninstall_Exit. The hook library is the one beside this
// program (../lib/ when installed, this folder's installhook/ in a build). Its questions are answered
// by --answer (No by default): a Yes to the restart only records the request.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os_library.h"
#include "platform/os_paths.h"
#include "platform/os_window.h"

namespace {

using InitFn = int32_t (*)(OsWindow, int32_t, int32_t, const char*);
using ExitFn = int32_t (*)(OsWindow, const char*, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t);
using UninitFn = int32_t (*)(OsWindow, const char*);
using UnexitFn = int32_t (*)(OsWindow);

void* OpenHook() {
  char self[4096];
  if (Os_GetModulePath(self, sizeof self) <= 0) return nullptr;
  std::string folder = self;
  folder.resize(folder.rfind('/'));
  for (const char* relative : {"/../lib/libtobrel_installhook.so", "/libtobrel_installhook.so"}) {
    const std::string path = folder + relative;
    if (Os_LibraryFileIsTrusted(path.c_str()) == 1)
      if (void* library = Os_LibraryOpen(path.c_str())) return library;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const bool answered = argc == 5 && std::strcmp(argv[3], "--answer") == 0 &&
                        (std::strcmp(argv[4], "yes") == 0 || std::strcmp(argv[4], "no") == 0);
  const char* answer = answered ? argv[4] : "no";
  const bool install = argc >= 3 && std::strcmp(argv[1], "install") == 0;
  const bool uninstall = argc >= 3 && std::strcmp(argv[1], "uninstall") == 0;
  if ((!install && !uninstall) || (argc != 3 && !answered)) {
    std::fprintf(stderr, "usage: tobrel-setup install|uninstall DIR [--answer yes|no]\n");
    return 2;
  }
  setenv("TOBREL_SETUP_ANSWER", answer, 1);
  void* hook = OpenHook();
  if (hook == nullptr) {
    std::fprintf(stderr, "tobrel-setup: the installer hook library is missing beside the program\n");
    return 1;
  }
  const char* dir = argv[2];
  int status = 0;
  if (install) {
    auto init = reinterpret_cast<InitFn>(Os_LibrarySymbol(hook, "Install_Init"));
    auto done = reinterpret_cast<ExitFn>(Os_LibrarySymbol(hook, "Install_Exit"));
    if (init == nullptr || done == nullptr) {
      status = 1;
    } else if (init(0, 1, 0, dir) != 0) {
      std::printf("installation canceled\n");
      status = 1;
    } else {
      done(0, dir, 0, 0, 0, 0, 0);
      std::printf("installation completed\n");
    }
  } else {
    auto init = reinterpret_cast<UninitFn>(Os_LibrarySymbol(hook, "Uninstall_Init"));
    auto done = reinterpret_cast<UnexitFn>(Os_LibrarySymbol(hook, "Uninstall_Exit"));
    if (init == nullptr || done == nullptr || init(0, dir) != 0) {
      status = 1;
    } else {
      done(0);
      std::printf("removal completed\n");
    }
  }
  Os_LibraryClose(hook);
  return status;
}
