/*
 * Gives the player its view of the system: screen and work-area geometry, paths and whole files,
 * free memory, INI numbers, power, registry open commands and starting the browser. Geometry runs
 * from the screen size through App_GetWorkArea, which takes off the bar height last stored by
 * App_SetMenuBarHeight, so that height has to be recorded before a window is fitted. Registry text
 * is read into bounded buffers, assembled as std::u16string and cut to the caller's array by
 * CopyOut. The bar height and the wait depth are the state kept between calls.
 */
#include "shell/os_services.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/heap/mem.h"
#include "foundation/port/port_file.h"
#include "foundation/port/wide_text.h"
#include "platform/os_paths.h"
#include "platform/os_power.h"
#include "platform/os_process.h"
#include "platform/os_registry.h"
#include "platform/os_screen.h"
#include "shell/app_startup.h"
#include "shell/reg_access.h"
#include "shell/settings.h"

namespace {

int32_t g_menuBarHeight = 0;
int32_t g_waitDepth = 0;

constexpr uint32_t OPEN_COMMAND_BYTES = 260;

std::u16string Wide(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// An empty result stands for empty input as well as a failed conversion, so App_ReadWholeFile
// needs just one test of the name. The converter's block comes from malloc and is freed here once
// copied.
std::string Utf8(const std::u16string& text) {
  int32_t length = 0;
  char* bytes = Cs_WideToUtf8Alloc(text.c_str(), static_cast<int32_t>(text.size()), &length);
  if (bytes == nullptr) return std::string();
  std::string out(bytes, static_cast<size_t>(length));
  std::free(bytes);
  return out;
}

// Capacity counts UTF-16 units, including the terminator. Longer text is cut silently: with
// capacity 4, "abcdef" becomes "abc". Callers that must not work with a shortened path have to
// check the length first, as App_MakeModulePath does.
void CopyOut(const std::u16string& text, char16_t* out, int32_t capacity) {
  if (out == nullptr || capacity < 1) return;
  size_t n = text.size() < static_cast<size_t>(capacity - 1) ? text.size() : static_cast<size_t>(capacity - 1);
  std::memcpy(out, text.data(), n * 2);
  out[n] = 0;
}

// The unnamed value of a key as text (a value without its NUL ends where it ends); false when missing.
bool ReadDefaultText(int32_t root, const std::string& path, uint32_t limitBytes, std::u16string* out) {
  OsRegKey key = 0;
  if (Os_RegOpenKey(root, path.c_str(), &key) != OS_REG_OK) return false;
  // One unit more than the limit, so that the terminator written at size / 2 still fits when the
  // value fills all limitBytes.
  std::vector<char16_t> buffer(limitBytes / 2 + 1, 0);
  uint32_t type = 0, size = limitBytes;
  int32_t result = Os_RegQueryValue(key, "", &type, buffer.data(), &size);
  Os_RegCloseKey(key);
  if (result != OS_REG_OK || type != OS_REG_TYPE_TEXT) return false;
  buffer[size / 2] = 0;
  *out = buffer.data();
  return true;
}

bool SetDefaultText(int32_t root, const char* path, const std::u16string& text) {
  return Reg_SetDefaultValue(root, path, text.c_str()) == 1;
}

}  // namespace

// Sizes must match exactly, in either orientation: 320x240 is class 0 just as 240x320 is. The
// class numbers carry meaning elsewhere: App_OrientationOf treats 0 to 4 as the oblong screens,
// and App_FitRectToWorkArea picks the small ones by number.
int32_t App_ClassifyScreenSize(int32_t width, int32_t height) {
  struct Size {
    int32_t a, b, screenClass;
  };
  static const Size SIZES[] = {{240, 320, 0}, {240, 400, 1}, {480, 640, 2}, {480, 800, 3}, {600, 800, 4},
                               {240, 240, 5}, {320, 320, 6}, {480, 480, 7}};
  for (const Size& s : SIZES)
    if ((width == s.a && height == s.b) || (width == s.b && height == s.a)) return s.screenClass;
  return APP_SCREEN_UNSUPPORTED;
}

// Returns 0 for upright or square, 1 for wide, so 240x320 gives 0 and 320x240 gives 1. Classes 5
// to 7 have equal sides and have already left at the first test, so the last return is for
// unsupported sizes and relies on APP_SCREEN_UNSUPPORTED being above 4.
int32_t App_OrientationOf(int32_t width, int32_t height) {
  if (width == height) return 0;
  int32_t screenClass = App_ClassifyScreenSize(width, height);
  if (screenClass <= 4) return width < height ? 0 : 1;
  return 2;
}

void App_GetScreenSize(int32_t* width, int32_t* height) { Os_GetScreenSize(width, height); }

int32_t App_ClassifyScreen() {
  int32_t w, h;
  Os_GetScreenSize(&w, &h);
  return App_ClassifyScreenSize(w, h);
}

int32_t App_GetOrientation() {
  int32_t w, h;
  Os_GetScreenSize(&w, &h);
  return App_OrientationOf(w, h);
}

void App_GetWorkArea(AppRect* out) {
  int32_t w, h;
  Os_GetScreenSize(&w, &h);
  *out = {0, OS_TASKBAR_HEIGHT, w, h - g_menuBarHeight};
}

void App_GetWorkAreaEx(AppRect* out, int32_t fromTop) {
  App_GetWorkArea(out);
  if (fromTop != 0) out->top = 0;
}

void App_SetMenuBarHeight(int32_t height) { g_menuBarHeight = height > 0 ? height : 0; }

// Moves the rectangle and keeps its size; it is never shrunk. On a 240-wide screen with inset 0
// the margin is 10 and the horizontal limits are 10 and 230, so 200..260 moves to 170..230.
void App_FitRectToWorkArea(AppRect* rect, int32_t inset, int32_t ignoreTop) {
  AppRect area;
  App_GetWorkArea(&area);
  const int32_t screenClass = App_ClassifyScreen();
  const int32_t margin =
      (screenClass == 0 || screenClass == 1 || screenClass == 5 || screenClass == 6 ? 10 : 20) + inset;
  // With the top ignored the margin counts from the screen's top, yet the status strip above the
  // work area stays uncovered, frame included.
  const int32_t top = ignoreTop != 0 ? std::max(area.top + inset, margin) : area.top + margin;
  const AppRect limit = {area.left + margin, top, area.right - margin, area.bottom - margin};
  // A window larger than the room inside the margins takes the whole work area's side; the far
  // side is pulled in first and the near side raised after, so that a window larger than the work
  // area keeps its top-left corner inside, never over the status strip or off the screen.
  auto fit = [](int32_t* low, int32_t* high, int32_t min, int32_t max, int32_t areaMin, int32_t areaMax) {
    // Worked for a 240-wide area and inset 0: a width of 235 exceeds the 220 between the margins,
    // so the limits become 0 and 240. A width of 300 is first pulled to -60..240, then raised to
    // 0..300, overhanging on the far side.
    if (*high - *low > max - min) {
      min = areaMin;
      max = areaMax;
    }
    if (*high > max) {
      *low -= *high - max;
      *high = max;
    }
    if (*low < min) {
      *high += min - *low;
      *low = min;
    }
  };
  fit(&rect->top, &rect->bottom, limit.top, limit.bottom, area.top + inset, area.bottom - inset);
  fit(&rect->left, &rect->right, limit.left, limit.right, area.left + inset, area.right - inset);
}

// Stores the window's height as the bar height on platform type 0 only. If the rectangle can't be
// read, the earlier height stays in force.
void App_NoteMenuBarHeight(OsWindow window) {
  int32_t top = 0, bottom = 0;
  if (App_GetPlatformType() == 0 && Os_GetWindowRect(window, nullptr, &top, nullptr, &bottom) != 0)
    App_SetMenuBarHeight(bottom - top);
}

void App_SetNoDrag(OsWindow window, int32_t on) { Os_SetWindowExStyle(window, APP_EXSTYLE_NO_DRAG, on); }

// A path that doesn't fit APP_PATH_UNITS with its terminator is refused with 0 instead of being
// cut, and out is left untouched. The slash is added here, so relative needs none in front; a null
// relative gives the data root with a trailing slash.
int32_t App_MakeModulePath(char16_t* out, int32_t* outLength, const char16_t* relative) {
  char root[4096];
  if (out == nullptr || Os_GetDataRoot(root, sizeof root) < 0) return 0;
  char16_t folder[APP_PATH_UNITS];
  const int32_t n = Cs_Utf8ToWideBuf(root, static_cast<int32_t>(std::strlen(root)), folder, APP_PATH_UNITS);
  const std::u16string path = std::u16string(folder, static_cast<size_t>(n < 0 ? 0 : n)) + u"/" + Wide(relative);
  if (n < 0 || path.size() >= static_cast<size_t>(APP_PATH_UNITS)) return 0;
  CopyOut(path, out, APP_PATH_UNITS);
  if (outLength != nullptr) *outLength = static_cast<int32_t>(path.size());
  return 1;
}

// length works both ways: on entry the size of out in bytes, on success the path's length without
// its NUL. On failure neither is changed.
int32_t App_BuildInstallPath(char* out, int32_t* length, const char* fileName) {
  char root[4096];
  if (out == nullptr || length == nullptr || Os_GetDataRoot(root, sizeof root) < 0) return 0;
  const std::string path = std::string(root) + "/" + (fileName != nullptr ? fileName : "");
  if (path.size() >= static_cast<size_t>(*length)) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  *length = static_cast<int32_t>(path.size());
  return 1;
}

int32_t App_GetFileInfo(const char* path, AppFileInfo* out) {
  if (path == nullptr || out == nullptr) return 0;
  const int32_t size = Port_GetFileSizeByName(path);
  struct stat st;
  if (size < 0 || stat(path, &st) != 0) return 0;
  out->size = size;
  // Fields are not zero-padded: three minutes past nine reads "9:3:0". Each text field must hold
  // 32 bytes, and the times are local.
  auto format = [](time_t when, char* text) {
    struct tm local;
    localtime_r(&when, &local);
    std::snprintf(text, 32, "%d/%d/%d %d:%d:%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
  };
  format(st.st_ctime, out->created);  // the change time stands for the creation time
  format(st.st_atime, out->accessed);
  format(st.st_mtime, out->written);
  return 1;
}

// Adds what the heap may still grow to what is free now: 1 MB free in a 4 MB heap with a 16 MB
// limit gives 13 MB. With growth off, or no positive limit, only the free part counts.
int32_t App_GetFreeMemory(int64_t* out) {
  int32_t free = 0;
  Mem_GetFreeStats(&free, nullptr);
  int64_t total = free;
  const MemGrowthPolicy& policy = APP_HEAP_GROWTH_POLICY;
  if (policy.enabled != 0) {
    const int64_t room = policy.limit > 0 ? static_cast<int64_t>(policy.limit) - Mem_GetHeapTotal() : 0;
    if (room > 0) total += room;
  }
  if (out != nullptr) *out = total;
  return total >= 0 ? 1 : 0;
}

// Returns a block the caller releases with std::free, or null with length 0. An empty file also
// gives null. The extra zeroed byte ends the content with a NUL, so it can be parsed as text.
char* App_ReadWholeFile(const char16_t* path, int32_t* outLength) {
  if (outLength != nullptr) *outLength = 0;
  const std::string name = Utf8(Wide(path));
  const int32_t slot = name.empty() ? -1 : Port_FileOpen(name.c_str(), PORT_FILE_READ | PORT_FILE_OPEN_EXISTING);
  if (slot < 0) return nullptr;
  const int32_t size = Port_FileSeek(slot, 0, 2);
  char* block = size > 0 ? static_cast<char*>(std::calloc(1, static_cast<size_t>(size) + 1)) : nullptr;
  int32_t got = 0;
  if (block != nullptr && Port_FileSeek(slot, 0, 0) == 0) {
    // A read may deliver less than asked, so it repeats until the size is reached. A file that
    // ends early fails the got != size test, and no partial content is returned.
    int32_t n;
    while (got < size && (n = Port_FileRead(slot, block + got, size - got)) > 0) got += n;
  }
  Port_FileClose(slot);
  if (block == nullptr || got != size) {
    std::free(block);
    return nullptr;
  }
  if (outLength != nullptr) *outLength = size;
  return block;
}

// Calls nest, so each "on" needs its own "off". A surplus "off" is held at 0; otherwise the next
// "on" would not bring the depth back to 1.
void App_WaitCursor(int32_t on) {
  if (on != 0) ++g_waitDepth;
  else if (--g_waitDepth < 1) g_waitDepth = 0;
}

int32_t App_WaitCursorDepth() { return g_waitDepth; }

// Splits a class's open command into the program, without quotes, and the argument template. For
// "/opt/b" "%1", quotes included, end is 8 and templateAt is 9, giving /opt/b and "%1" still
// quoted. command must hold APP_PATH_UNITS units; program receives the template, not the program.
int32_t App_GetShellOpenCommand(const char* fileClass, char16_t* command, char16_t* program, int32_t programSize) {
  if (fileClass == nullptr || command == nullptr) return 0;
  std::u16string value;
  if (!ReadDefaultText(OS_REG_ROOT_CLASSES, std::string(fileClass) + "\\shell\\open\\command", OPEN_COMMAND_BYTES,
                       &value))
    return 0;
  // A quoted program ends at its closing quote (a program of this system has no ".exe"); an
  // unquoted one at ".exe".
  size_t end = 0, templateAt = 0;
  const size_t close = !value.empty() && value[0] == u'"' ? value.find(u'"', 1) : std::u16string::npos;
  if (close != std::u16string::npos) {
    end = close + 1;
    templateAt = end + 1;
  } else {
    const size_t exe = value.find(u".exe");
    if (exe == std::u16string::npos) return 0;
    end = exe + 4;
    templateAt = end + 2;
  }
  // The template starts after the closing quote and the blank, never past the value read.
  if (templateAt > value.size()) templateAt = value.size();
  CopyOut(value.substr(templateAt), program, programSize);
  std::u16string path;
  for (char16_t c : value.substr(0, end))
    if (c != u'"') path += c;
  CopyOut(path, command, APP_PATH_UNITS);
  return 1;
}

// Starts the program registered for "http" with the address as an argument. Control characters are
// refused before anything is looked up, and 0 is returned when no command is registered.
int32_t App_StartBrowser(const char* address, int32_t length) {
  if (address == nullptr || length < 0) return 0;
  for (int32_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(address[i]);
    if (c < 0x20 || c == 0x7f) return 0;
  }
  std::string text(address, static_cast<size_t>(length));
  if (length > 0 && Cs_Utf8ToWideBuf(text.c_str(), length, nullptr, 0) >= APP_PATH_UNITS) return 0;
  char16_t command[APP_PATH_UNITS] = {};
  char16_t argumentTemplate[APP_PATH_UNITS] = {};
  if (App_GetShellOpenCommand("http", command, argumentTemplate, APP_PATH_UNITS) != 1) return 0;
  std::string programPath = Utf8(command);
  std::string templateText = Utf8(argumentTemplate);
  // The template is split before the address goes in, so blanks or quotes in the address can't
  // break it into several arguments.
  char** words = Os_ProcessSplitCommandLine(programPath.c_str(), templateText.c_str(), -1);
  if (words == nullptr) return 0;
  std::vector<std::string> args;
  bool placed = false;
  for (char** w = words; *w != nullptr; ++w) {
    std::string word = *w;
    if (w != words) {
      // The search resumes behind the inserted address. An address may itself contain "%1", as in
      // "%12", and searching from the same place would expand it again without end. The first
      // word, the program, is left alone.
      for (size_t at = word.find("%1"); at != std::string::npos; at = word.find("%1", at + text.size())) {
        word.replace(at, 2, text);
        placed = true;
      }
    }
    args.push_back(word);
  }
  std::free(words);
  if (!placed) {  // no "%1": the address is the whole command line
    args.resize(1);
    args.push_back(text);
  }
  // The pointers are taken only once args is complete, because a later push_back could move the
  // strings and leave them dangling.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Os_ProcessReap();
  return Os_ProcessStart(programPath.c_str(), argv.data(), nullptr);
}

// Without a recorded folder the result is the suffix alone, which RegisterWgtAssociation uses to
// detect that case. The suffix brings its own leading slash.
void App_InstallDirPath(const char16_t* suffix, char16_t* out) {
  std::u16string folder;
  OsRegKey key = 0;
  if (Os_RegOpenKey(OS_REG_ROOT_MACHINE, "Software\\Telquist\\KvWP10", &key) == OS_REG_OK) {
    char16_t buffer[262] = {};
    uint32_t type = 0, size = 522;
    if (Os_RegQueryValue(key, "InstallDir", &type, buffer, &size) == OS_REG_OK && type == OS_REG_TYPE_TEXT) {
      buffer[size / 2] = 0;
      folder = buffer;
    }
    Os_RegCloseKey(key);
  }
  CopyOut(folder + Wide(suffix), out, APP_PATH_UNITS);
}

void App_ProgramFolderPath(const char16_t* suffix, char16_t* out) {
  std::u16string folder;
  char self[4096];
  if (Os_GetModulePath(self, sizeof self) > 0) {
    std::string path = self;
    path.resize(path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    // One unit per byte is enough: UTF-8 never takes fewer bytes than UTF-16 takes units.
    std::vector<char16_t> wide(path.size() + 1);
    const int32_t n = Cs_Utf8ToWideBuf(path.data(), static_cast<int32_t>(path.size()), wide.data(),
                                       static_cast<int32_t>(wide.size()));
    if (n > 0) folder.assign(wide.data(), static_cast<size_t>(n));
  }
  CopyOut(folder + Wide(suffix), out, APP_PATH_UNITS);
}

namespace {
// Stops at the first failed write with 0. The browser's extension list is optional: if its key
// can't be opened the association still counts as registered.
int32_t RegisterWgtAssociation() {
  if (!SetDefaultText(OS_REG_ROOT_CLASSES, ".wgt", u"wgtfile")) return 0;
  if (!SetDefaultText(OS_REG_ROOT_CLASSES, "wgtfile", u"")) return 0;
  if (!SetDefaultText(OS_REG_ROOT_CLASSES, "wgtfile\\DefaultIcon", u"xxxxx.exe,-1000")) return 0;
  char16_t launcher[APP_PATH_UNITS];
  App_InstallDirPath(u"/tobrel-launch", launcher);
  // No installation folder recorded: the launcher is installed beside the player, and the command
  // names it with its folder (a bare "/tobrel-launch" names nothing).
  if (Wide(launcher) == u"/tobrel-launch") App_ProgramFolderPath(u"/tobrel-launch", launcher);
  if (!SetDefaultText(OS_REG_ROOT_CLASSES, "wgtfile\\Shell\\Open\\Command", u"\"" + Wide(launcher) + u"\" \"%1\""))
    return 0;
  OsRegKey key = 0;
  if (Os_RegOpenKey(OS_REG_ROOT_USER, "Software\\Telquist\\KvB35\\BrowserPref", &key) != OS_REG_OK) return 1;
  char16_t list[2049] = {};
  uint32_t type = 0, size = 4096;
  int32_t ok = 1;
  if (Os_RegQueryValue(key, "RegisteredExtAssocs", &type, list, &size) == OS_REG_OK && type == OS_REG_TYPE_TEXT) {
    list[size / 2] = 0;
    std::u16string text = list;
    // Appended only when absent, so repeated registration doesn't lengthen the list. The stored
    // size includes the terminator: ".wgt:" alone is 12 bytes.
    if (text.find(u".wgt") == std::u16string::npos) {
      text += u".wgt:";
      ok = Os_RegSetValue(key, "RegisteredExtAssocs", OS_REG_TYPE_TEXT, text.c_str(),
                          static_cast<uint32_t>((text.size() + 1) * 2)) == OS_REG_OK;
    }
  }
  Os_RegCloseKey(key);
  return ok;
}
}  // namespace

// The steps sit in a function of their own so that its early returns still reach Os_RegEndBatch.
// Success needs both the steps and the closing write.
int32_t App_RegisterWgtAssociation() {
  Os_RegBeginBatch();  // the association's keys and texts reach the file in one write
  int32_t ok = RegisterWgtAssociation();
  if (Os_RegEndBatch() != OS_REG_OK) ok = 0;
  return ok;
}

// The first matching key in the section wins. Section and key are compared exactly, case and
// blanks included, and lines end at CR LF. length must not be negative.
int32_t App_GetIniNumberFromText(const char* text, int32_t length, const char* section, const char* key,
                                 int32_t fallback) {
  if (text == nullptr || section == nullptr || key == nullptr) return fallback;
  std::string all(text, static_cast<size_t>(length));
  std::string header(1, '[');
  header.append(section);
  header.push_back(']');
  bool inSection = false;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find("\r\n", at);
    std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? all.size() : end + 2;
    if (!line.empty() && line[0] == '[') {
      inSection = line == header;
      continue;
    }
    size_t equals = line.find('=');
    if (!inSection || equals == std::string::npos || line.compare(0, equals, key) != 0 || std::strlen(key) != equals)
      continue;
    const char* p = line.c_str() + equals + 1;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // Reading stops at the first non-digit, so "12px" gives 12, and a key with no digits gives 0,
    // not the fallback. The bound in the loop keeps value far from overflow before it is clamped
    // to 2147483647.
    int64_t value = 0;
    while (*p >= '0' && *p <= '9' && value <= 0x7fffffff) value = value * 10 + (*p++ - '0');
    if (value > 0x7fffffff) value = 0x7fffffff;
    return static_cast<int32_t>(negative ? -value : value);
  }
  return fallback;
}

int32_t App_GetIniNumber(const char* section, const char* key, int32_t fallback, const char* path) {
  if (path == nullptr) return fallback;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return fallback;
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0 && bytes.size() < (1u << 20)) bytes.append(buffer, n);
  std::fclose(file);
  return App_GetIniNumberFromText(bytes.data(), static_cast<int32_t>(bytes.size()), section, key, fallback);
}

// On external power it returns 1 and leaves out untouched; otherwise it returns 0 with the battery
// percentage, so out is meaningful only after 0.
int32_t App_GetPowerLineStatusAt(const char* root, int32_t* out) {
  OsPowerStatus status;
  Os_PowerRead(root, &status);
  if (status.externalPower == 1) return 1;
  if (out != nullptr) *out = status.batteryPercent;
  return 0;
}

int32_t App_GetPowerLineStatus(int32_t* out) { return App_GetPowerLineStatusAt(nullptr, out); }

// "proxy:3128" gives "proxy" and 3128; without a colon the port is 8080, and with nothing after
// the colon it is 0. Empty text returns 0 and writes nothing. port must not be null.
int32_t Conn_SplitProxyServer(const char16_t* server, char16_t* host, int32_t hostSize, int32_t* port) {
  std::u16string text = Wide(server);
  if (text.empty()) return 0;
  size_t colon = text.find(u':');
  CopyOut(text.substr(0, colon), host, hostSize);
  int32_t number = 8080;
  if (colon != std::u16string::npos) {
    number = 0;
    // Digits are taken only while the number is below 100000, so a long run of them can't
    // overflow.
    for (size_t i = colon + 1; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && number < 100000; ++i)
      number = number * 10 + (text[i] - u'0');
  }
  *port = number;
  return 1;
}
