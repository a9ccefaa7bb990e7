#include "companions/launcher/launcher.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/port/wide_text.h"
#include "platform/os_file.h"
#include "platform/os_named.h"
#include "platform/os_paths.h"
#include "platform/os_process.h"
#include "platform/os_public_window.h"
#include "shell/app_startup.h"
#include "shell/os_services.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"
#include "shell/winmain.h"

namespace {

constexpr uint32_t SEND_TIMEOUT_MS = 10000;
// The exchange holds the line and its NUL in 256 UTF-16 units.
constexpr int32_t MAX_LINE_UNITS = APP_COMMAND_MAPPING_UNITS - 1;

std::string Utf8(const std::u16string& text) {
  std::string out;
  out.resize(text.size() * 3 + 1);
  const int32_t n = Cs_WideToUtf8Buf(text.data(), static_cast<int32_t>(text.size()), out.data(),
                                     static_cast<int32_t>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::string LoadedUtf8(int32_t id) {
  char16_t buffer[256] = {};
  const int32_t n = App_LoadString(id, buffer, 256);
  return Utf8(std::u16string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
}

// A box of the text under the launcher's name (a caption of the same text would say it twice).
// Boxes stay in their non-interactive form, one line on standard error: the launcher has no window
// or loop of its own to hold a dialog, so a dialog's error icon has no place here.
void Say(const char16_t* text) { Ui_MessageBox(0, UI_KIND_TEXT, 0, u"tobrel-launch", text, nullptr, 0); }

// Writes the line into the exchange and tells the player: 1 when both messages were answered.
int32_t HandOver(const std::string& className, const std::string& title, const std::u16string& line) {
  OsNamedMapping mapping;
  if (Os_CreateNamedMapping("wdg_cmd", APP_COMMAND_MAPPING_UNITS * 2, &mapping) != 1) return 0;
  // An exchange this launcher made is no running player's: the line written there would never be
  // read, so nothing is written or sent.
  if (mapping.created != 0) {
    Os_CloseNamedMapping(&mapping);
    return 0;
  }
  void* view = Os_MapNamedView(&mapping);
  if (view == nullptr) {
    Os_CloseNamedMapping(&mapping);
    return 0;
  }
  auto* units = static_cast<char16_t*>(view);
  for (size_t i = 0; i < line.size(); ++i) units[i] = line[i];
  units[line.size()] = 0;
  Os_BringPublicWindowToFront(className.c_str(), title.c_str(), 1);
  intptr_t answer = 0;
  // Sent, not posted: the player has read the exchange when the first send returns.
  const int32_t sent =
      Os_SendToPublicWindow(className.c_str(), title.c_str(), WM_PLAYER_CMDLINE, 0, 0, SEND_TIMEOUT_MS, &answer) == 1 &&
      Os_SendToPublicWindow(className.c_str(), title.c_str(), WM_PLAYER_SHOW, 0, 0, SEND_TIMEOUT_MS, &answer) == 1;
  Os_BringPublicWindowToFront(className.c_str(), title.c_str(), 1);
  Os_UnmapNamedView(view, APP_COMMAND_MAPPING_UNITS * 2);
  Os_CloseNamedMapping(&mapping);
  return sent ? 1 : 0;
}

}  // namespace

int32_t Launch_JoinArguments(int argc, char** argv, std::string* out) {
  out->clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) *out += ' ';
    const std::string word = argv[i];
    // The player's reading of the line takes every double quote as a toggle and has no escape, so
    // a quote inside an argument cannot reach it: such a line is refused, never handed over changed.
    if (word.find('"') != std::string::npos) {
      out->clear();
      return 0;
    }
    if (word.find_first_of(" \t") != std::string::npos) {
      *out += '"' + word + '"';
    } else {
      *out += word;
    }
  }
  return 1;
}

int32_t Launch_GetInstallDir(const char16_t* fileName, std::u16string* out) {
  char16_t path[APP_PATH_UNITS] = {};
  App_InstallDirPath(fileName, path);
  *out = path;
  if (*out != fileName) return 0;
  // No install folder in the settings: the player is installed beside this program (a "/tobrel" in
  // the root folder, where the device kept its programs, is no program of this installation here).
  App_ProgramFolderPath(fileName, path);
  *out = path;
  return 0;
}

int32_t Launch_Main(int argc, char** argv) {
  // Its own options are the launcher's: --help is no file to hand to the player.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: tobrel-launch FILE\n"
                "  hands FILE (a widget package) to the running widget player and brings it to the front,\n"
                "  or starts the player with FILE when none runs; the exit status is 1 when the file was\n"
                "  handed over or the player started, 0 otherwise\n");
    return 0;
  }
  OsNamedMutex mutex;
  if (Os_CreateNamedMutex("WDG_OPER_EXE", &mutex) != 1) {
    Say(u"The launcher cannot use its lock in the runtime folder");
    return 0;
  }
  if (Os_WaitNamedMutex(&mutex, 0) != 1) {
    Os_CloseNamedMutex(&mutex);
    Say(u"Already operated");
    return 0;
  }
  // The running player reads the line against its own folder: a file named relative to this one is
  // handed over with its whole path (a started player shares this folder and gets the words as given).
  std::vector<std::string> words(argv, argv + argc);
  char folder[4096];
  if (Os_GetCurrentFolder(folder, sizeof folder) > 0) {
    for (int i = 1; i < argc; ++i)
      if (argv[i][0] != '/' && Os_PathKind(argv[i]) == OS_PATH_FILE) words[i] = std::string(folder) + "/" + argv[i];
  }
  std::vector<char*> handed;
  for (std::string& word : words) handed.push_back(word.data());
  std::string line;
  const int32_t joined = Launch_JoinArguments(argc, handed.data(), &line);
  std::vector<char16_t> wide(line.size() + 1);
  const int32_t units =
      joined == 0 ? -1 : line.empty() ? 0 : Cs_Utf8ToWideBuf(line.data(), static_cast<int32_t>(line.size()), wide.data(),
                                          static_cast<int32_t>(wide.size()));
  const std::string className = LoadedUtf8(STR_MAIN_CLASS), title = LoadedUtf8(STR_TITLE);
  int32_t result = 1;
  if (Os_FindPublicWindow(className.c_str(), title.c_str()) == 1) {
    // Too long for the exchange, not UTF-8, or holding a quote the player cannot read back.
    if (units < 0 || units > MAX_LINE_UNITS) {
      Say(u"Invalid argument");
      result = 0;
    } else if (!HandOver(className, title, std::u16string(wide.data(), static_cast<size_t>(units)))) {
      Say(u"The widget player did not take the file");
      result = 0;
    }
  } else {
    // The player with the launcher's own arguments, as a vector: nothing in them is interpreted.
    std::u16string program;
    Launch_GetInstallDir(u"/tobrel", &program);
    const std::string path = Utf8(program);
    std::vector<char*> args;
    args.push_back(const_cast<char*>(path.c_str()));
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    if (Os_ProcessStart(path.c_str(), args.data(), nullptr) != 1) {
      Say(u"The widget player could not be started");
      result = 0;
    }
  }
  Os_ReleaseNamedMutex(&mutex);
  Os_CloseNamedMutex(&mutex);
  return result;
}
