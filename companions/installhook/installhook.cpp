#include "companions/installhook/installhook.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/port/wide_text.h"
#include "platform/os_device.h"
#include "platform/os_dialog.h"
#include "platform/os_file.h"
#include "platform/os_folder.h"
#include "platform/os_registry.h"

namespace {

// The home screen plug-in class: a class identifier of this player's own and neutral names.
const char CLASS_KEY[] = "CLSID\\{6F1C2A9E-4B37-4D8A-9E51-2C7B0A3F8D14}";
const char16_t CLASS_NAME[] = u"Tobrel home plugin";
const char16_t CLASS_SERVER[] = u"tobrel_home_plugin.so";
const char HOME_KEY[] = "ControlPanel\\Home";
// The scheme file is named after this player as the class is: neither it nor the plug-in is a file
// of this installation, only the entries that point at them are.
const char16_t HOME_SCHEME[] = u"\\Application Data\\Home\\tobrel.home.xml";
// The player reads this key at its start as the install-time overrides of its settings (the
// player's SET_OVERRIDE_KEY; this library links against no other deliverable).
const char OVERRIDE_KEY[] = "Software\\Telquist_KvBW\\tmp\\BrowserPref";

// The library's texts by their ids.
const char16_t* Text(int32_t id) {
  switch (id) {
    case 101: return u"KvWidgets Player v2.0 Installer";
    case 106: return u"Installation is not supported on this device.";
    case 107: return u"Please restart device to complete installation. Restart now?";
    default: return u"";
  }
}

void* g_module = nullptr;

std::string Utf8(const char16_t* text) {
  std::u16string wide = text;
  std::string out(wide.size() * 3 + 1, 0);
  const int32_t n = Cs_WideToUtf8Buf(wide.data(), static_cast<int32_t>(wide.size()), out.data(),
                                     static_cast<int32_t>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// A box owned by the installer's window; an installer without one (a command line) gets the text
// on standard error, and its questions the answer of TOBREL_SETUP_ANSWER ("yes"; No otherwise).
int32_t Box(OsWindow parent, int32_t textId, uint32_t style) {
  if (parent != 0) return Os_MessageBox(parent, Text(textId), Text(101), style);
  const bool question = (style & OS_MB_TYPEMASK) == OS_MB_YESNO;
  const char* answer = std::getenv("TOBREL_SETUP_ANSWER");
  const bool yes = question && answer != nullptr && std::strcmp(answer, "yes") == 0;
  std::fprintf(stderr, "%s: %s%s\n", Utf8(Text(101)).c_str(), Utf8(Text(textId)).c_str(),
               question ? (yes ? " -> Yes" : " -> No") : "");
  return question ? (yes ? OS_ID_YES : OS_ID_NO) : OS_ID_OK;
}

int32_t SetText(OsRegKey key, const char* name, const char16_t* text) {
  const uint32_t bytes = static_cast<uint32_t>((std::u16string(text).size() + 1) * 2);
  return Os_RegSetValue(key, name, OS_REG_TYPE_TEXT, text, bytes) == OS_REG_OK;
}

int32_t SetDefault(int32_t root, const char* path, const char16_t* text) {
  OsRegKey key = 0;
  if (Os_RegCreateKey(root, path, &key) != OS_REG_OK) return 0;
  const int32_t ok = SetText(key, "", text);
  Os_RegCloseKey(key);
  return ok;
}

// The preference files the package brought: "wmmpref??.uni" becomes "wmpref??.uni". The folder is
// read once and each match renamed once, never over a file that is there (a taken name is left).
int32_t CollectPreference(void* context, const char* name) {
  const size_t n = std::strlen(name);
  if (n == 13 && std::strncmp(name, "wmmpref", 7) == 0 && std::strcmp(name + 9, ".uni") == 0)
    static_cast<std::vector<std::string>*>(context)->push_back(name);
  return 0;
}

void RenamePreferences(const std::string& storage) {
  std::vector<std::string> names;
  Os_ListFolder(storage.c_str(), CollectPreference, &names);
  for (const std::string& name : names) {
    const std::string to = "wmpref" + name.substr(7);
    Os_FileRenameNoReplace((storage + name).c_str(), (storage + to).c_str());
  }
}

}  // namespace

int32_t Cab_GetPlatformKind() {
  char type[260];
  if (Os_GetPlatformType(type, sizeof type) < 0) return 2;
  if (std::strcmp(type, "PocketPC") == 0) return 0;
  if (std::strcmp(type, "SmartPhone") == 0) return 1;
  return 2;
}

int32_t Cab_RegisterHomePlugin() {
  if (!SetDefault(OS_REG_ROOT_CLASSES, CLASS_KEY, CLASS_NAME)) return CAB_FAIL;
  const std::string server = std::string(CLASS_KEY) + "\\InprocServer32";
  return SetDefault(OS_REG_ROOT_CLASSES, server.c_str(), CLASS_SERVER) ? CAB_OK : CAB_FAIL;
}

int32_t Cab_SetHomeScheme() {
  OsRegKey key = 0;
  if (Os_RegCreateKey(OS_REG_ROOT_USER, HOME_KEY, &key) != OS_REG_OK) return CAB_FAIL;
  const int32_t ok = SetText(key, "Scheme", HOME_SCHEME);
  Os_RegCloseKey(key);
  return ok ? CAB_OK : CAB_FAIL;
}

int32_t Cab_UnregisterHomePlugin() {
  OsRegKey classes = 0;
  if (Os_RegOpenKey(OS_REG_ROOT_CLASSES, "", &classes) != OS_REG_OK) return CAB_FAIL;
  const std::string server = std::string(CLASS_KEY) + "\\InprocServer32";
  int32_t result = CAB_FAIL;
  if (Os_RegDeleteKey(classes, server.c_str()) == OS_REG_OK && Os_RegDeleteKey(classes, CLASS_KEY) == OS_REG_OK)
    result = CAB_OK;
  Os_RegCloseKey(classes);
  return result;
}

int32_t Cab_FixHelpUrl(const char* installDir) {
  OsRegKey key = 0;
  if (installDir == nullptr || Os_RegOpenKey(OS_REG_ROOT_USER, OVERRIDE_KEY, &key) != OS_REG_OK) return CAB_FAIL;
  char16_t value[261] = {};
  uint32_t type = 0, size = 522;
  int32_t result = CAB_FAIL;
  if (Os_RegQueryValue(key, "URLofHELP", &type, value, &size) == OS_REG_OK && type == OS_REG_TYPE_TEXT) {
    value[size / 2 < 260 ? size / 2 : 260] = 0;
    // An address made whole by an earlier run (the setup run again over the same folder) is kept:
    // a second prefix would leave an address that names nothing.
    if (std::u16string(value).rfind(u"file://", 0) == 0) {
      Os_RegCloseKey(key);
      return CAB_OK;
    }
    std::string url = "file://" + std::string(installDir) + Utf8(value);
    for (char& c : url)
      if (c == '\\') c = '/';
    std::vector<char16_t> wide(url.size() + 1, 0);
    const int32_t n = Cs_Utf8ToWideBuf(url.data(), static_cast<int32_t>(url.size()), wide.data(),
                                       static_cast<int32_t>(wide.size()));
    if (n > 0) {
      wide[static_cast<size_t>(n)] = 0;
      if (SetText(key, "URLofHELP", wide.data())) result = CAB_OK;
    }
  }
  Os_RegCloseKey(key);
  return result;
}

CCabhook& CCabhook::operator=(const CCabhook&) { return *this; }

extern "C" {

int32_t Install_Init(OsWindow parent, int32_t, int32_t, const char*) {
  int32_t major = 0, minor = 0;
  char type[261];
  const bool supported = Os_GetSystemVersion(&major, &minor) == 1 && major == 5 && minor >= 1 && minor <= 99 &&
                         Os_GetPlatformType(type, sizeof type) >= 0 && std::strcmp(type, "PocketPC") == 0;
  // A SmartPhone gets the home screen entries before it is refused below, as the installer has
  // always done.
  if (Cab_GetPlatformKind() == 1) {
    Cab_RegisterHomePlugin();
    Cab_SetHomeScheme();
  }
  if (supported) return CAB_CONTINUE;
  Box(parent, 106, OS_MB_OK | OS_MB_ICONSTOP);
  return CAB_CANCEL;
}

int32_t Install_Exit(OsWindow parent, const char* installDir, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t) {
  if (installDir != nullptr) {
    RenamePreferences(std::string(installDir) + "/storage/");
    Cab_FixHelpUrl(installDir);
  }
  if (Box(parent, 107, OS_MB_YESNO | OS_MB_ICONQUESTION) == OS_ID_YES) Os_RequestRestart(2);
  return 0;
}

int32_t Uninstall_Init(OsWindow, const char*) { return 0; }

int32_t Uninstall_Exit(OsWindow) {
  if (Cab_GetPlatformKind() == 1) Cab_UnregisterHomePlugin();
  return 0;
}

int32_t Cab_ModuleEntry(void* module, uint32_t reason, void*) {
  if (reason <= 3) g_module = module;
  return 1;
}

}  // extern "C"

namespace {

// The loader's calls of the library entry: reason 1 at load, 0 at unload.
void* ThisModule() {
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(&Cab_ModuleEntry), &info) != 0 ? info.dli_fbase : nullptr;
}
__attribute__((constructor)) void Loaded() { Cab_ModuleEntry(ThisModule(), 1, nullptr); }
__attribute__((destructor)) void Unloaded() { Cab_ModuleEntry(ThisModule(), 0, nullptr); }

}  // namespace
