// The file picker of the extension library: its one request, the folder a kind of file starts in
// (the XDG user folders), and the file-open dialog, a list of the folder's files with OK and Cancel.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/port/wide_text.h"
#include "foundation/text/str_handle.h"
#include "paint/controls/file_select.h"
#include "platform/os_dialog.h"
#include "platform/os_file.h"
#include "platform/os_folder.h"
#include "shell/player_app.h"
#include "shell/string_table.h"
#include "shell/ui_helpers.h"

namespace {

constexpr int32_t ID_FOLDER = 201, ID_FILES = 202;
// 260 * 4 = 1040. It also sizes the UTF-16 buffer in FileProc, which is ample because no UTF-8
// byte yields more than one UTF-16 unit.
constexpr int32_t PATH_BYTES = 260 * 4;  // a 260-character path in UTF-8

// The single request shared by all callers. Its state goes from none to requested in
// Ui_RequestFilePick, to shown while Ui_ChooseFile runs the dialog, and back to none.
FilePickRequest g_request = {FILE_PICK_NONE, 0, 0, nullptr};

// A file that cannot be opened reads as empty. The size is checked before each append, so reading
// stops once 65536 bytes are held, though the last block may run past that.
std::string ReadSmallFile(const std::string& path) {
  std::string out;
  const int32_t f = Os_FileOpen(path.c_str(), OS_FILE_READ);
  if (f < 0) return out;
  char buffer[4096];
  int32_t n;
  while ((n = Os_FileRead(f, buffer, sizeof buffer)) > 0 && out.size() < 65536) out.append(buffer, static_cast<size_t>(n));
  Os_FileClose(f);
  return out;
}

// The folder of an XDG user-folder key: from user-dirs.dirs ("$HOME/..." or an absolute path),
// else $HOME with the usual name.
std::string UserFolder(const char* key, const char* fallback) {
  const char* home = std::getenv("HOME");
  const std::string homeDir = home != nullptr ? home : "";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only as an absolute path; when it is unset, empty or relative, .config
  // under the home folder is used.
  const std::string file =
      (config != nullptr && config[0] == '/' ? std::string(config) : homeDir + "/.config") + "/user-dirs.dirs";
  const std::string text = ReadSmallFile(file);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string prefix = std::string(key) + "=\"";
    // The line must be exactly KEY="value". The length check keeps the opening quote from also
    // passing as the closing one, as it would in a line that ends right after it.
    if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // With HOME as /home/me, the line XDG_MUSIC_DIR="$HOME/Music" has 27 characters and a prefix
    // of 15, which leaves the 11 of $HOME/Music and gives /home/me/Music.
    if (value.compare(0, 5, "$HOME") == 0) value = homeDir + value.substr(5);
    // A value that is still not absolute is passed over and the search goes on with the next line.
    if (!value.empty() && value[0] == '/') return value;
  }
  return homeDir.empty() ? std::string() : homeDir + "/" + fallback;
}

// Shared by Ui_RunFileDialog, which fills folder and files, and FileProc, which writes chosen on
// OK. It lives on the caller's stack for as long as the dialog runs.
struct FileDialog {
  std::string folder;
  std::vector<std::string> files;
  std::string chosen;
};

intptr_t FileProc(OsWindow dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* fd = reinterpret_cast<FileDialog*>(Os_GetDialogParam(dialog));
  switch (message) {
    case OS_MSG_INITDIALOG: {
      // The dialog's first message brings the pointer in lParam; later messages use the stored
      // dialog parameter read above.
      fd = reinterpret_cast<FileDialog*>(lParam);
      char16_t wide[PATH_BYTES];
      Cs_Utf8ToWideBuf(fd->folder.c_str(), static_cast<int32_t>(fd->folder.size()), wide, PATH_BYTES);
      Os_SetDlgItemText(dialog, ID_FOLDER, wide);
      for (const std::string& name : fd->files) {
        Cs_Utf8ToWideBuf(name.c_str(), static_cast<int32_t>(name.size()), wide, PATH_BYTES);
        // Names are added in the order of files and the list has no sorting style, so a list index
        // is also an index into files. The OK branch relies on this.
        Os_SendDlgItemMessage(dialog, ID_FILES, OS_CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(wide));
      }
      if (!fd->files.empty()) Os_SendDlgItemMessage(dialog, ID_FILES, OS_CB_SETCURSEL, 0, 0);
      Os_EnableWindow(Os_GetDlgItem(dialog, OS_ID_OK), fd->files.empty() ? 0 : 1);
      return 1;
    }
    case OS_MSG_COMMAND: {
      const int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
      if (id == OS_ID_OK) {
        const intptr_t i = Os_SendDlgItemMessage(dialog, ID_FILES, OS_CB_GETCURSEL, 0, 0);
        // Without a valid selection the dialog stays open and the command counts as handled.
        if (i < 0 || i >= static_cast<intptr_t>(fd->files.size())) return 1;
        fd->chosen = fd->folder + "/" + fd->files[static_cast<size_t>(i)];
        Os_EndDialog(dialog, OS_ID_OK);
        return 1;
      }
      if (id == OS_ID_CANCEL) {
        Os_EndDialog(dialog, OS_ID_CANCEL);
        return 1;
      }
      return 0;
    }
    default: return 0;
  }
}

const OsDialogItem FILE_ITEMS[] = {
    {OS_CLASS_STATIC, ID_FOLDER, OS_WS_VISIBLE | OS_SS_LEFT, nullptr, 6, 6, 128, 10},
    {OS_CLASS_COMBOBOX, ID_FILES, OS_WS_VISIBLE | OS_WS_TABSTOP | OS_CBS_DROPDOWNLIST, nullptr, 6, 20, 128, 12},
    {OS_CLASS_BUTTON, OS_ID_OK, OS_WS_VISIBLE | OS_WS_TABSTOP | OS_WS_GROUP | OS_BS_DEFPUSHBUTTON, u"OK", 24, 40, 40, 14},
    {OS_CLASS_BUTTON, OS_ID_CANCEL, OS_WS_VISIBLE | OS_WS_TABSTOP, u"Cancel", 76, 40, 40, 14},
};
// The 4 after FILE_ITEMS is its number of entries and has to change with them.
const OsDialogTemplate FILE_DIALOG{OS_WS_VISIBLE | OS_DS_MODALFRAME, 0, 0, 0, 140, 60, u"All files (*.*)", FILE_ITEMS, 4, 0};

}  // namespace

FilePickRequest* Ui_FilePickRequest(PlayerApp* /*app*/) { return &g_request; }

// Only records the request; Ui_ChooseFile shows the dialog later. It returns 0 while another
// request is waiting or shown, and leaves that one untouched.
int32_t Ui_RequestFilePick(PlayerApp* /*app*/, int32_t kind, intptr_t context, void (*complete)(intptr_t, const char*)) {
  if (g_request.state != FILE_PICK_NONE) return 0;
  g_request.kind = kind;
  g_request.context = context;
  g_request.complete = complete;
  g_request.state = FILE_PICK_REQUESTED;
  return 1;
}

void Ui_WithdrawFilePick(PlayerApp* /*app*/) {
  if (g_request.state == FILE_PICK_SHOWN) {
    // The dialog is still running, so the state stays as shown and blocks new requests until
    // Ui_ChooseFile ends this one. Without a completion its answer goes nowhere.
    g_request.complete = nullptr;
  } else {
    g_request = FilePickRequest{FILE_PICK_NONE, 0, 0, nullptr};
  }
}

// Succeeds only for a folder that exists and fits into out with its terminator, so a path of 10
// bytes needs a capacity of 11. On 0 nothing is written.
int32_t Ui_FilePickFolder(int32_t kind, char* out, int32_t capacity) {
  std::string folder;
  switch (kind) {
    case FILE_PICK_IMAGE: folder = UserFolder("XDG_PICTURES_DIR", "Pictures"); break;
    case FILE_PICK_MOVIE: folder = UserFolder("XDG_VIDEOS_DIR", "Videos"); break;
    case FILE_PICK_MUSIC: folder = UserFolder("XDG_MUSIC_DIR", "Music"); break;
    case FILE_PICK_ANY: {
      const char* home = std::getenv("HOME");
      if (home != nullptr) folder = home;
      break;
    }
    default: return 0;
  }
  if (folder.empty() || Os_PathKind(folder.c_str()) != OS_PATH_FOLDER) return 0;
  if (out == nullptr || static_cast<int32_t>(folder.size()) >= capacity) return 0;
  std::memcpy(out, folder.c_str(), folder.size() + 1);
  return 1;
}

// Returns 1 with the full path in out only after OK. Cancel, a failed dialog or a path that does
// not fit gives 0 and leaves out as it was.
int32_t Ui_RunFileDialog(OsWindow owner, const char* folder, char* out, int32_t capacity) {
  FileDialog fd;
  fd.folder = folder != nullptr ? folder : "";
  Os_ListFolder(fd.folder.c_str(), [](void* context, const char* name) -> int32_t {
    static_cast<FileDialog*>(context)->files.emplace_back(name);
    return 0;
  }, &fd);
  if (Os_DialogBox(&FILE_DIALOG, owner, FileProc, reinterpret_cast<intptr_t>(&fd)) != OS_ID_OK) return 0;
  if (fd.chosen.empty() || out == nullptr || static_cast<int32_t>(fd.chosen.size()) >= capacity) return 0;
  std::memcpy(out, fd.chosen.c_str(), fd.chosen.size() + 1);
  return 1;
}

// Returns 1 when a request was waiting and has now been ended, even if no file was chosen; 0 means
// there was nothing to do.
int32_t Ui_ChooseFile(PlayerApp* app) {
  if (g_request.state != FILE_PICK_REQUESTED) return 0;
  char folder[PATH_BYTES];
  char* path = nullptr;
  // Without a usable start folder no dialog appears, and the completion is called with null as
  // after Cancel.
  if (Ui_FilePickFolder(g_request.kind, folder, sizeof folder) != 0) {
    // Set before the dialog runs, so that a withdrawal arriving meanwhile drops only the
    // completion and does not reset the request under the dialog.
    g_request.state = FILE_PICK_SHOWN;
    static char chosen[PATH_BYTES];
    if (Ui_RunFileDialog(App_GetMainWindow(), folder, chosen, sizeof chosen) != 0) {
      path = static_cast<char*>(std::malloc(std::strlen(chosen) + 1));
      if (path != nullptr) std::strcpy(path, chosen);
    }
  }
  // The completion (unless the request was withdrawn meanwhile) hears the path or none; the request
  // ends in every case.
  if (g_request.complete != nullptr) {
    void (*complete)(intptr_t, const char*) = g_request.complete;
    const intptr_t context = g_request.context;
    // Cleared before the call, so that if the completion leads back into Ui_EndFileChoice, the
    // request no longer matches there. The state is not yet none, so a new request made from
    // inside the completion is refused.
    g_request.complete = nullptr;
    complete(context, path);
  }
  g_request = FilePickRequest{FILE_PICK_NONE, 0, 0, nullptr};
  // The path lives only until the completion returns; a completion that needs it longer must copy
  // it, as CompleteFileChoice does with its string handle.
  std::free(path);
  (void)app;
  return 1;
}

namespace {

// The answer to a file control's choice: the chosen path becomes the control's file name (marked as
// the user's, the control being active), and the choice ends through the end hook either way.
void CompleteFileChoice(intptr_t context, const char* path) {
  // The context is the control handle that Ui_BeginFileChoice put into the request.
  CtlHandle control = reinterpret_cast<CtlHandle>(context);
  if (path != nullptr) {
    MemHandle name = Str_NewHandleFromCStr(path);
    if (name != nullptr) {
      intptr_t property[3] = {FILESEL_PROP_FILE_NAME, reinterpret_cast<intptr_t>(name), 0};
      Ctl_SetProperty(control, property);
      Mem_FreeHandle(name);
    }
  }
  Ctl_Deactivate(control, 0);
}

}  // namespace

// The hook's context is the player, while the control travels as the request's own context, by
// which Ui_EndFileChoice recognizes it. The result is 0 for a null control or when another pick is
// under way.
int32_t Ui_BeginFileChoice(CtlHandle control, intptr_t context) {
  if (control == nullptr) return 0;
  return Ui_RequestFilePick(reinterpret_cast<PlayerApp*>(context), FILE_PICK_ANY, reinterpret_cast<intptr_t>(control),
                            CompleteFileChoice);
}

// Withdraws the request only if both its completion and its control match, so a pick started by
// someone else or for another control goes on. The result is 1 either way.
int32_t Ui_EndFileChoice(CtlHandle control, intptr_t context) {
  // A choice ended before its answer (the control lost focus or went): the answer is not wanted.
  if (control != nullptr && g_request.complete == CompleteFileChoice &&
      g_request.context == reinterpret_cast<intptr_t>(control))
    Ui_WithdrawFilePick(reinterpret_cast<PlayerApp*>(context));
  return 1;
}
