#include "hostext/ext_property.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/port/wide_text.h"
#include "hostext/ext_screen.h"
#include "hostext/ext_system.h"
#include "hostext/hostext.h"

namespace {

enum PropertyIndex : int32_t {
  VIRTUAL_TOTAL = 2,
  VIRTUAL_AVAILABLE = 3,
  ARCHITECTURE = 6,
  PROCESSOR_TYPE = 7,
  PROCESSOR_LEVEL = 8,
  WORK_WIDTH = 11,
  WORK_HEIGHT = 12,
  OS_MAJOR = 13,
  OS_MINOR = 14,
  OS_PLATFORM_ID = 15,
  X_DPI = 16,
  Y_DPI = 17,
  CLASS_WIDTH = 18,
  CLASS_HEIGHT = 19,
  ANGLE = 20,
  ROTATION_SUPPORT = 21,
  PLATFORM_TYPE = 22,
  MAKER = 23,
};

// The platform id this library reports: the device family's own code, which widgets test for.
constexpr int32_t kPlatformIdDevice = 3;
// The logical resolution of the device screens: 96 pixels per inch, doubled on the VGA classes.
constexpr int32_t kBaseDpi = 96;

bool IsRefused(int32_t index) {
  return index == 0 || index == 1 || index == 4 || index == 5 || index == 9 || index == 10;
}

bool HasPrefix(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A "Key: value" number of a /proc text such as meminfo or status, in its own unit.
bool FindField(const std::string& text, const char* key, int64_t* out) {
  size_t keyLength = std::strlen(key);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, keyLength, key) == 0) {
      size_t colon = text.find(':', at);
      if (colon != std::string::npos && colon < end) {
        const char* value = text.c_str() + colon + 1;
        char* stop = nullptr;
        long long number = std::strtoll(value, &stop, 10);
        if (stop != value) {
          *out = number;
          return true;
        }
      }
    }
    at = end + 1;
  }
  return false;
}

// Total and available virtual memory of this process. With an address-space limit the limit is the
// total and what the process has not mapped of it is available; without one, the memory the system
// can give (RAM and swap) stands for both.
void ReadVirtualMemory(int64_t* total, int64_t* available) {
  rlimit limit{};
  std::string status;
  int64_t vmSize = 0;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    *total = static_cast<int64_t>(limit.rlim_cur);
    if (Ext_ReadSystemFile(Ext_SystemPath("/proc/self/status"), &status)) FindField(status, "VmSize", &vmSize);
    *available = *total > vmSize * 1024 ? *total - vmSize * 1024 : 0;
    return;
  }
  std::string meminfo;
  int64_t memTotal = 0, swapTotal = 0, memAvailable = 0, swapFree = 0;
  if (Ext_ReadSystemFile(Ext_SystemPath("/proc/meminfo"), &meminfo) && FindField(meminfo, "MemTotal", &memTotal)) {
    FindField(meminfo, "SwapTotal", &swapTotal);
    if (!FindField(meminfo, "MemAvailable", &memAvailable)) FindField(meminfo, "MemFree", &memAvailable);
    FindField(meminfo, "SwapFree", &swapFree);
    *total = (memTotal + swapTotal) * 1024;
    *available = (memAvailable + swapFree) * 1024;
    return;
  }
  struct sysinfo info{};
  sysinfo(&info);
  int64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
  *total = (static_cast<int64_t>(info.totalram) + static_cast<int64_t>(info.totalswap)) * unit;
  *available = (static_cast<int64_t>(info.freeram) + static_cast<int64_t>(info.bufferram) +
                static_cast<int64_t>(info.freeswap)) *
               unit;
}

// The processor's family number: "cpu family" on x86, "CPU architecture" on ARM; 0 when neither.
int64_t ReadProcessorLevel() {
  std::string cpuinfo;
  int64_t level = 0;
  if (!Ext_ReadSystemFile(Ext_SystemPath("/proc/cpuinfo"), &cpuinfo)) return 0;
  if (FindField(cpuinfo, "cpu family", &level) || FindField(cpuinfo, "CPU architecture", &level)) return level;
  return 0;
}

// Major and minor of the kernel release ("6.1.0-18-amd64" gives 6 and 1).
bool ReadVersion(int64_t* major, int64_t* minor) {
  utsname names{};
  if (uname(&names) != 0) return false;
  char* end = nullptr;
  *major = std::strtol(names.release, &end, 10);
  *minor = (end != nullptr && *end == '.') ? std::strtol(end + 1, nullptr, 10) : 0;
  return true;
}

// An os-release value without its quotes.
bool ReadOsRelease(const char* key, std::string* out) {
  std::string text;
  if (!Ext_ReadSystemFile(Ext_SystemPath("/etc/os-release"), &text) &&
      !Ext_ReadSystemFile(Ext_SystemPath("/usr/lib/os-release"), &text)) {
    return false;
  }
  std::string prefix = std::string(key) + "=";
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) {
      std::string value = text.substr(at + prefix.size(), end - at - prefix.size());
      if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
        value = value.substr(1, value.size() - 2);
      }
      if (value.empty()) return false;
      *out = value;
      return true;
    }
    at = end + 1;
  }
  return false;
}

bool ReadPlatformType(std::string* out) {
  int64_t major, minor;
  if (!ReadVersion(&major, &minor)) return false;
  return ReadOsRelease("PRETTY_NAME", out) || ReadOsRelease("NAME", out);
}

// The maker and product of the machine, joined by a blank.
bool ReadMaker(std::string* out) {
  std::string vendor, product;
  bool haveVendor = Ext_ReadSystemLine(Ext_SystemPath("/sys/class/dmi/id/sys_vendor"), &vendor) && !vendor.empty();
  bool haveProduct =
      Ext_ReadSystemLine(Ext_SystemPath("/sys/class/dmi/id/product_name"), &product) && !product.empty();
  if (haveVendor || haveProduct) {
    *out = haveVendor && haveProduct ? vendor + " " + product : (haveVendor ? vendor : product);
    return true;
  }
  std::string model;
  if (Ext_ReadSystemFile(Ext_SystemPath("/proc/device-tree/model"), &model)) {
    model.resize(std::strlen(model.c_str()));
    if (!model.empty()) {
      *out = model;
      return true;
    }
  }
  return false;
}

struct WorkArea {
  int32_t left, top, right, bottom;
};

// The screen's work area: the whole device screen, since the library leaves no room for a task bar.
WorkArea App_GetWorkAreaRect(const ExtScreen& screen) {
  const int32_t barHeight = 0;
  return WorkArea{0, barHeight, screen.width, screen.height};
}

// The value of a number property; false when its source cannot be read.
bool ReadNumberProperty(int32_t index, int64_t* out) {
  ExtScreen screen = Ext_GetScreen();
  utsname names{};
  int64_t a = 0, b = 0;
  int32_t w = 0, h = 0;
  switch (index) {
    case VIRTUAL_TOTAL: ReadVirtualMemory(out, &a); return true;
    case VIRTUAL_AVAILABLE: ReadVirtualMemory(&a, out); return true;
    case ARCHITECTURE:
    case PROCESSOR_TYPE:
      if (uname(&names) != 0) names.machine[0] = '\0';
      *out = index == ARCHITECTURE ? Ext_ArchitectureCode(names.machine) : Ext_ProcessorTypeCode(names.machine);
      return true;
    case PROCESSOR_LEVEL: *out = ReadProcessorLevel(); return true;
    case WORK_WIDTH: *out = App_GetWorkAreaRect(screen).right; return true;
    case WORK_HEIGHT: *out = App_GetWorkAreaRect(screen).bottom - App_GetWorkAreaRect(screen).top; return true;
    case OS_MAJOR:
    case OS_MINOR:
      if (!ReadVersion(&a, &b)) return false;
      *out = index == OS_MAJOR ? a : b;
      return true;
    case OS_PLATFORM_ID:
      if (!ReadVersion(&a, &b)) return false;
      *out = kPlatformIdDevice;
      return true;
    case X_DPI:
    case Y_DPI:
      *out = std::min(screen.width, screen.height) < 480 ? kBaseDpi : 2 * kBaseDpi;
      return true;
    case CLASS_WIDTH:
    case CLASS_HEIGHT:
      Ext_ScreenClassSize(screen.width, screen.height, &w, &h);
      *out = index == CLASS_WIDTH ? w : h;
      return true;
    // The shown screen reports its orientation: turned a quarter when it is wider than high.
    case ANGLE: *out = screen.width > screen.height ? 90 : 0; return true;
    case ROTATION_SUPPORT: *out = 1; return true;
    default: return false;
  }
}

}  // namespace

const char* Ext_PropertyName(int32_t index) {
  return index >= 0 && index < HOSTEXT_PROPERTY_COUNT ? HOSTEXT_PROPERTY_NAMES[index] : nullptr;
}

int32_t Ext_ArchitectureCode(const char* machine) {
  if (std::strcmp(machine, "x86_64") == 0) return 9;
  if (std::strcmp(machine, "aarch64") == 0 || std::strcmp(machine, "arm64") == 0) return 12;
  if (std::strcmp(machine, "ia64") == 0) return 6;
  if (HasPrefix(machine, "i") && std::strlen(machine) == 4 && std::strcmp(machine + 2, "86") == 0) return 0;
  if (HasPrefix(machine, "arm")) return 5;
  if (HasPrefix(machine, "mips")) return 1;
  if (HasPrefix(machine, "alpha")) return 2;
  if (HasPrefix(machine, "ppc") || HasPrefix(machine, "powerpc")) return 3;
  if (HasPrefix(machine, "sh")) return 4;
  return 0xFFFF;
}

int32_t Ext_ProcessorTypeCode(const char* machine) {
  if (std::strcmp(machine, "x86_64") == 0) return 8664;
  if (std::strcmp(machine, "i386") == 0) return 386;
  if (std::strcmp(machine, "i486") == 0) return 486;
  if (std::strcmp(machine, "i586") == 0 || std::strcmp(machine, "i686") == 0) return 586;
  if (std::strcmp(machine, "ia64") == 0) return 2200;
  if (HasPrefix(machine, "arm") || std::strcmp(machine, "aarch64") == 0) return 2577;
  if (HasPrefix(machine, "mips")) return 4000;
  if (HasPrefix(machine, "ppc") || HasPrefix(machine, "powerpc")) return 821;
  if (HasPrefix(machine, "sh")) return 10003;
  return 0;
}

void Ext_ScreenClassSize(int32_t width, int32_t height, int32_t* classWidth, int32_t* classHeight) {
  static const int32_t kClasses[5][2] = {{240, 320}, {240, 400}, {480, 640}, {480, 800}, {800, 600}};
  for (const auto& size : kClasses) {
    if ((width == size[0] && height == size[1]) || (width == size[1] && height == size[0])) {
      *classWidth = size[0];
      *classHeight = size[1];
      return;
    }
  }
  *classWidth = 0;
  *classHeight = 0;
}

int32_t Hostext_GetPropertyInfo(intptr_t, intptr_t, const char* name, char* buffer, int32_t* length) {
  if (name == nullptr || length == nullptr) return HOSTEXT_REFUSED;
  int32_t index = -1;
  for (int32_t i = 0; i < HOSTEXT_PROPERTY_COUNT; i++) {
    if (std::strcmp(name, HOSTEXT_PROPERTY_NAMES[i]) == 0) index = i;
  }
  if (index < 0 || IsRefused(index)) return HOSTEXT_REFUSED;
  int32_t available = buffer != nullptr ? (*length > 0 ? *length : 0) : 0;

  if (index == PLATFORM_TYPE || index == MAKER) {
    std::string text;
    if (!(index == PLATFORM_TYPE ? ReadPlatformType(&text) : ReadMaker(&text))) {
      *length = 0;
      return HOSTEXT_REFUSED;
    }
    // Through the wide form, so that bytes that are not UTF-8 arrive as replacement characters.
    int32_t units = 0;
    char16_t* wide = Cs_Utf8ToWideAlloc(text.data(), static_cast<int32_t>(text.size()), &units);
    if (wide == nullptr) {
      *length = 0;
      return HOSTEXT_REFUSED;
    }
    // The length the caller must provide is that of the UTF-8 text with its NUL, the form written.
    int32_t needed = Cs_WideToUtf8Buf(wide, units, nullptr, 0) + 1;
    if (buffer != nullptr && available > 0) Cs_WideToUtf8Buf(wide, units, buffer, available);
    std::free(wide);
    *length = needed;
    return HOSTEXT_OK;
  }

  int64_t value = 0;
  if (!ReadNumberProperty(index, &value)) return HOSTEXT_REFUSED;
  char digits[32];
  int32_t count = std::snprintf(digits, sizeof digits, "%" PRId64, value);
  int32_t needed = count + 1;
  if (buffer != nullptr && needed <= available) std::memcpy(buffer, digits, static_cast<size_t>(needed));
  *length = needed;
  return HOSTEXT_OK;
}

int32_t Hostext_SetPropertyInfo(intptr_t, intptr_t, const char*, const char*, int32_t) { return HOSTEXT_OK; }
