// hostext_probe [--library PATH] [--days N]: loads the device extension library by file name as the
// player does, binds its exports by name and prints what each of its objects answers: the object
// description, power, sound, wireless, location, the calendar's appointments from now for N days
// (7 by default, occurrences included) and the 24 named properties. Exit 2 when the library cannot
// be loaded or lacks an export.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "hostext/hostext.h"

#ifndef HOSTEXT_DEFAULT_PATH
// The build can define another default. A name without a slash makes dlopen use the loader's
// search path, while --library may give a path with directories.
#define HOSTEXT_DEFAULT_PATH "libhostext.so"
#endif

namespace {

// The list is expanded twice, once to declare the pointers in Library and once in main to bind
// them. Each name must match a Hostext_ declaration in the header, and adding one makes that
// export mandatory, since an unbound name ends the probe with exit 2.
#define PROBE_EXPORTS(X)                                                                                  \
  X(Initialize) X(Finalize) X(CountObjectInfos) X(GetPropertyPathLength) X(GetPropertyPath) X(GetObjectInfo) \
  X(CalendarStartEnumerateEvent) X(CalendarNextEvent) X(CalendarEndEnumerateEvent)                         \
  X(LocationObjectInitialize) X(LocationObjectFinalize) X(LocationObjectMeasurable) X(LocationObjectGetInfo) \
  X(PowerObjectCharging) X(PowerObjectRemaining) X(SoundObjectMuted) X(SoundObjectVolume)                  \
  X(WirelessObjectAvailable) X(WirelessObjectSignalStrength) X(GetPropertyInfo)

// Each pointer takes its type from the header's declaration through decltype, which does not
// evaluate its operand, so the probe needs no link against the library. The pointers hold only
// until main calls dlclose.
struct Library {
#define PROBE_MEMBER(name) decltype(&Hostext_##name) name = nullptr;
  PROBE_EXPORTS(PROBE_MEMBER)
#undef PROBE_MEMBER
};

// Handed to the library with FreeBlock as a pair: strdup allocates with malloc, so the block must
// go back through free. Change both together.
char* CopyText(const char* text) { return text != nullptr ? strdup(text) : nullptr; }
void FreeBlock(void* block) { std::free(block); }

std::string TimeText(const TimeStamp& t) {
  TimeFields f;
  // The split month counts from 0, hence the + 1 when printing: month 0 comes out as 01.
  Time_Split(&t, &f);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d UTC", f.year, f.month + 1, f.day, f.hour,
                f.minute, f.second);
  return buffer;
}

void PrintDescription(const Library& lib, intptr_t context) {
  int32_t count = lib.CountObjectInfos(context);
  std::printf("objects: %d\n", count);
  for (int32_t i = 0; i < count; i++) {
    int32_t length = lib.GetPropertyPathLength(context, i);
    char path[128];
    ObjectInfo info;
    // The length leaves out the terminator, so 127 is the longest path that fits the 128 bytes.
    // The checks run in order and the path must come back with the announced length; the first
    // object that fails ends the listing.
    if (length < 1 || length > 127 || lib.GetPropertyPath(context, i, sizeof path, path) != length ||
        lib.GetObjectInfo(context, i, &info) != 1) {
      std::printf("  object %d: unreadable\n", i);
      break;
    }
    std::printf("  %s: class \"%s\", %d method(s), %d propert(y/ies), user word %ld\n", path, info.className,
                info.methodCount, info.propertyCount, static_cast<long>(info.userWord));
    for (int32_t m = 0; m < info.methodCount; m++) {
      const MethodInfo& method = info.methods[m];
      std::printf("    method %s(", method.name);
      // The cap keeps the loop inside argumentTypes even if the library reports a larger count;
      // the types are printed as plain numbers.
      for (int32_t a = 0; a < method.argumentCount && a < HOSTEXT_MAX_ARGUMENTS; a++) {
        std::printf("%s%d", a > 0 ? ", " : "", method.argumentTypes[a]);
      }
      std::printf(") -> %d\n", method.resultType);
    }
  }
}

void PrintDevices(const Library& lib) {
  // Shared by the three queries below. It is printed only after a call returned 1, so a reading
  // left from the previous device never shows up as the next one's.
  int32_t value = 0;
  std::printf("power: charging %d", lib.PowerObjectCharging(0, 0));
  if (lib.PowerObjectRemaining(0, 0, &value) == 1) {
    std::printf(", remaining %d%%\n", value);
  } else {
    std::printf(", remaining undefined\n");
  }
  std::printf("sound: muted %d", lib.SoundObjectMuted(0, 0));
  if (lib.SoundObjectVolume(0, 0, &value) == 1) {
    std::printf(", volume %d\n", value);
  } else {
    std::printf(", volume undefined\n");
  }
  std::printf("wireless: available %d", lib.WirelessObjectAvailable(0, 0));
  if (lib.WirelessObjectSignalStrength(0, 0, &value) == 1) {
    std::printf(", signal %d%%\n", value);
  } else {
    std::printf(", signal undefined\n");
  }
}

void PrintLocation(const Library& lib) {
  int32_t measurable = lib.LocationObjectMeasurable(0, 0, 0);
  std::printf("location: measurable %d", measurable);
  LocationInfo info{};
  int32_t got = 0;
  // The library never waits; the probe asks a few times while the daemon's first reports arrive.
  for (int i = 0; measurable == 1 && i < 20 && got == 0; i++) {
    got = lib.LocationObjectGetInfo(0, 0, &info);
    // Only 0 is tried again; any other answer ends the loop, and only 1 prints a position. Twenty
    // tries with 100 ms after each put the longest wait at about 2 seconds.
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (got == 1) {
    std::printf(", latitude %.6f, longitude %.6f, altitude %.1f, at %s\n", info.latitude, info.longitude,
                info.altitude, TimeText(info.timeStamp).c_str());
  } else {
    std::printf(", no position\n");
  }
}

void PrintCalendar(const Library& lib, int days) {
  TimeStamp start, end;
  Time_Now(&start);
  end = start;
  // Days become seconds: the default 7 gives 604800.
  Time_AddSeconds(&end, days * 86400);
  intptr_t enumeration = 0;
  // On failure there is no enumeration to close, so this return skips CalendarEndEnumerateEvent.
  if (lib.CalendarStartEnumerateEvent(0, 0, &start, &end, 0, &enumeration) != 1) {
    std::printf("calendar: unreadable\n");
    return;
  }
  // The temporary strings live until the end of the full expression, so c_str() stays valid
  // throughout the printf call.
  std::printf("calendar: %s to %s\n", TimeText(start).c_str(), TimeText(end).c_str());
  CalendarEvent event;
  int count = 0;
  while (lib.CalendarNextEvent(0, 0, enumeration, &event) == 1) {
    count++;
    std::printf("  [%d] %s - %s  \"%s\"", event.uid, TimeText(event.start).c_str(), TimeText(event.end).c_str(),
                event.summary);
    if (event.location[0] != '\0') std::printf(" at \"%s\"", event.location);
    std::printf(", class %d, alarm %d s\n", event.eventClass, event.alarm);
  }
  lib.CalendarEndEnumerateEvent(0, 0, enumeration);
  if (count == 0) std::printf("  (none)\n");
}

void PrintProperties(const Library& lib) {
  std::printf("properties:\n");
  for (const char* name : HOSTEXT_PROPERTY_NAMES) {
    int32_t length = 0;
    // Here 0 means success, unlike the 1 of the other queries. The null buffer asks for the length
    // alone, so the text can be sized before the second call.
    if (lib.GetPropertyInfo(0, 0, name, nullptr, &length) != 0) {
      std::printf("  %s: undefined\n", name);
      continue;
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    // The size passed in counts the terminator: a length of 5 gives a 6-byte buffer, size 6 and
    // the final zero at index 5.
    int32_t size = length + 1;
    lib.GetPropertyInfo(0, 0, name, text.data(), &size);
    text[static_cast<size_t>(length)] = '\0';
    std::printf("  %s: %s\n", name, text.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = HOSTEXT_DEFAULT_PATH;
  int days = 7;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else if (std::strcmp(argv[i], "--days") == 0 && i + 1 < argc) {
      days = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: hostext_probe [--library PATH] [--days N]\n");
      return 2;
    }
  }
  // RTLD_NOW resolves undefined symbols at load, so a missing dependency is reported here and not
  // in the middle of a later call. RTLD_LOCAL keeps the exports out of global lookup; they are
  // reached through the handle.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "hostext_probe: cannot load %s: %s\n", path, dlerror());
    return 2;
  }
  Library lib;
  bool complete = true;
#define PROBE_BIND(name)                                                                     \
  lib.name = reinterpret_cast<decltype(&Hostext_##name)>(dlsym(handle, "Hostext_" #name)); \
  if (lib.name == nullptr) {                                                                 \
    std::fprintf(stderr, "hostext_probe: no export Hostext_%s\n", #name);                   \
    complete = false;                                                                        \
  }
  // Binding goes on after a missing export, so one run names all that are absent before the exit.
  // Initialize, for example, is looked up as "Hostext_Initialize".
  PROBE_EXPORTS(PROBE_BIND)
#undef PROBE_BIND
  if (!complete) {
    dlclose(handle);
    return 2;
  }
  // The player's start: location first, then the object description.
  int32_t countdown = 0;
  // Fields not set below stay zero. The table and countdown live in main's frame, so both outlast
  // the finalize calls.
  HostTable table{};
  table.version = 32;
  table.revision = 1;
  table.copyText = CopyText;
  table.freeBlock = FreeBlock;
  intptr_t context = 0;
  lib.LocationObjectInitialize(&countdown, 30000);
  if (lib.Initialize(&table, &context) == 0) {
    std::fprintf(stderr, "hostext_probe: the library refused to start\n");
    dlclose(handle);
    return 2;
  }
  std::printf("library: %s\n", path);
  PrintDescription(lib, context);
  PrintDevices(lib);
  PrintLocation(lib);
  PrintCalendar(lib, days);
  PrintProperties(lib);
  lib.Finalize(context);
  lib.LocationObjectFinalize();
  // Unloading comes last, because every pointer in lib, including the two finalizers just called,
  // leads into the library's code.
  dlclose(handle);
  return 0;
}
