// The interface of the device extension library, shared by the library and the player that loads it.
//
// The player loads the library by file name, binds each Hostext_ function by name with dlsym and calls
// it with plain records; nothing else of the library is visible. Results: the device exports report 1
// for success and 0 for failure; the property, program-start and object-description exports and the
// native methods report 0 for success and -8 for refusal or failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/port/date_time.h"

// Type codes of a HostValue.
constexpr int32_t HOSTVAL_UNDEFINED = 0;
constexpr int32_t HOSTVAL_NAN = 1;
constexpr int32_t HOSTVAL_POS_INFINITY = 2;
constexpr int32_t HOSTVAL_NEG_INFINITY = 3;
constexpr int32_t HOSTVAL_NULL = 4;
constexpr int32_t HOSTVAL_BOOLEAN = 5;
constexpr int32_t HOSTVAL_NUMBER = 6;   // signed 32-bit integer
constexpr int32_t HOSTVAL_STRING = 7;   // NUL-terminated UTF-8
constexpr int32_t HOSTVAL_SCRIPT = 8;   // script source the player evaluates
constexpr int32_t HOSTVAL_OBJECT = 9;
constexpr int32_t HOSTVAL_DATE = 10;    // TimeFields in UTC
constexpr int32_t HOSTVAL_ERROR = 11;
constexpr int32_t HOSTVAL_ABSENT = 12;  // an argument the script did not pass

// Result codes of the object-description family, the native methods and the property exports.
constexpr int32_t HOSTEXT_OK = 0;
constexpr int32_t HOSTEXT_REFUSED = -8;
constexpr int32_t HOSTEXT_NO_MEMORY = -6;
constexpr int32_t HOSTEXT_YIELD = -2;

// One value crossing between player and library.
struct HostValue {
  int32_t type;   // HOSTVAL_ code
  int32_t owned;  // 1: the payload is a block of the player's, freed with the value; 0: borrowed
  union {
    int32_t number;     // boolean (0 false) and number
    const char* text;   // string and script text
    intptr_t object;    // script object handle
    TimeFields date;    // date, from the payload word on
  } payload;
};

// Callbacks the player hands to Hostext_Initialize; the library only ever calls copyText.
struct HostTable {
  intptr_t version;   // 32; not read by the library
  intptr_t revision;  // 1; not read by the library
  // A new block of the player's holding a copy of the text and its NUL; nullptr for a null text or
  // when memory runs out.
  char* (*copyText)(const char* text);
  void (*freeBlock)(void* block);
  int32_t (*newObject)(intptr_t scriptContext, intptr_t* outObject);
  void (*releaseObject)(intptr_t scriptContext, intptr_t object);
  int32_t (*attachTask)(intptr_t scriptContext, intptr_t object, intptr_t userArgument,
                        int32_t (*step)(intptr_t userArgument), void (*finish)(intptr_t userArgument));
  int32_t (*runScript)(intptr_t scriptContext, intptr_t object, const char* script);
  intptr_t hostContext;
};

// Function shapes of a script object class. The user word is the class's ObjectInfo.userWord; the
// host word is the player's and is not interpreted.
using HostConstructFn = int32_t (*)(intptr_t userWord, intptr_t hostWord, intptr_t scriptObject,
                                    intptr_t* outObjectData);
using HostDestructFn = void (*)(intptr_t userWord, intptr_t objectData);
using HostMethodFn = int32_t (*)(intptr_t userWord, intptr_t hostWord, intptr_t objectData,
                                 intptr_t scriptContext, int32_t argumentCount, HostValue* arguments,
                                 HostValue* result);
using HostGetterFn = int32_t (*)(intptr_t userWord, intptr_t hostWord, intptr_t objectData,
                                 HostValue* result);
using HostSetterFn = int32_t (*)(intptr_t userWord, intptr_t hostWord, intptr_t objectData,
                                 const HostValue* value);

constexpr int32_t HOSTEXT_MAX_ARGUMENTS = 8;

struct MethodInfo {
  const char* name;
  int32_t argumentCount;                         // at most HOSTEXT_MAX_ARGUMENTS
  uint8_t argumentTypes[HOSTEXT_MAX_ARGUMENTS];  // HOSTVAL_ code per argument, the rest 0
  intptr_t reserved[2];                          // 0
  int32_t resultType;                            // HOSTVAL_ code of the result
  HostMethodFn function;
};

struct PropertyInfo {
  const char* name;
  int32_t type;  // HOSTVAL_ code
  HostGetterFn getter;
  HostSetterFn setter;
};

// The description of one script object class; the player copies it by its sizeof.
struct ObjectInfo {
  const char* className;
  HostConstructFn construct;
  HostDestructFn destruct;
  int32_t methodCount;
  const MethodInfo* methods;
  int32_t propertyCount;
  const PropertyInfo* properties;
  intptr_t userWord;  // passed back first on every call of the class
};

// One row of the library's object list.
struct ObjectInfoEntry {
  const char* path;  // dotted property path
  int32_t pathLength;
  const ObjectInfo* info;
};

// Valid-field flags of CalendarEvent.
constexpr uint32_t CALEVENT_ALARM = 0x1;
constexpr uint32_t CALEVENT_CLASS = 0x2;
constexpr uint32_t CALEVENT_START = 0x4;
constexpr uint32_t CALEVENT_END = 0x8;
constexpr uint32_t CALEVENT_LOCATION = 0x10;
constexpr uint32_t CALEVENT_NOTE = 0x20;
constexpr uint32_t CALEVENT_REVISION = 0x40;
constexpr uint32_t CALEVENT_SUMMARY = 0x80;
constexpr uint32_t CALEVENT_UID = 0x100;

// One calendar appointment; times in UTC.
struct CalendarEvent {
  uint32_t flags;        // CALEVENT_ bits of the valid fields
  int32_t alarm;         // reminder lead time in seconds; 0 no reminder
  int32_t eventClass;    // 0 private, 1 public, 2 confidential
  TimeStamp start;
  TimeStamp end;
  const char* location;  // UTF-8
  const char* note;      // UTF-8, the body
  TimeStamp revision;    // carried, never filled or read by the library
  const char* summary;   // UTF-8, the subject
  int32_t uid;           // position in the calendar, from 0
};

// Valid-field flags of CalendarRepeat.
constexpr uint32_t CALREPEAT_FREQUENCY = 0x1;
constexpr uint32_t CALREPEAT_COUNT = 0x2;
constexpr uint32_t CALREPEAT_INTERVAL = 0x4;
constexpr uint32_t CALREPEAT_END = 0x8;
constexpr uint32_t CALREPEAT_MONTH_IN_YEAR = 0x10;
constexpr uint32_t CALREPEAT_DAY_IN_WEEK = 0x20;
constexpr uint32_t CALREPEAT_WEEK_IN_MONTH = 0x40;
constexpr uint32_t CALREPEAT_DAY_IN_MONTH = 0x80;
constexpr uint32_t CALREPEAT_DAY_IN_YEAR = 0x100;

// The repeat rule of one appointment.
struct CalendarRepeat {
  uint32_t flags;       // CALREPEAT_ bits of the valid fields
  int32_t frequency;    // 0 daily, 1 weekly, 2 monthly, 3 yearly
  int32_t count;        // occurrences
  int32_t interval;
  TimeStamp end;        // date of the last occurrence, UTC
  int32_t monthInYear;  // January 1, February 2, ... December 2048
  int32_t dayInWeek;    // Sunday 1, Monday 2, ... Saturday 64
  int32_t weekInMonth;  // first 1, second 2, third 4, fourth 8, fifth 16; -1 the last
  int32_t dayInMonth;
  int32_t dayInYear;
};

// Valid-field flags of LocationInfo.
constexpr uint32_t LOCATION_ALTITUDE = 0x1;
constexpr uint32_t LOCATION_LATITUDE = 0x2;
constexpr uint32_t LOCATION_LONGITUDE = 0x4;
constexpr uint32_t LOCATION_ACCURACY = 0x8;

// One position report.
struct LocationInfo {
  uint32_t flags;
  TimeStamp timeStamp;  // time of the fix, UTC
  int32_t reserved1;
  double altitude;      // above sea level
  double latitude;      // degrees
  double longitude;     // degrees
  int32_t accuracy;     // 100 in every report, never flagged valid
  int32_t reserved2;
};
static_assert(offsetof(LocationInfo, altitude) == 16);
static_assert(offsetof(LocationInfo, latitude) == 24);
static_assert(offsetof(LocationInfo, longitude) == 32);

// The names Hostext_GetPropertyInfo knows, in table order; six of them are always refused.
constexpr int32_t HOSTEXT_PROPERTY_COUNT = 24;
inline constexpr const char* HOSTEXT_PROPERTY_NAMES[HOSTEXT_PROPERTY_COUNT] = {
    "SysMemTotalPhys",    "SysMemAvailPhys",   "systemVirtualMemoryTotal", "systemVirtualMemoryAvailable",
    "KvBWMemTotalHeap",   "KvBWMemAvailHeap",  "ProcessorArchitecture",    "ProcessorType",
    "ProcessorLevel",     "screenX",           "screenY",                  "screenCurrentXSize",
    "screenCurrentYSize", "osMajorVersion",    "osMinorVersion",           "osPlatformID",
    "screenXDPI",         "screenYDPI",        "screenXSize",              "screenYSize",
    "screenAngle",        "screenRotationSupport", "osPlatformType",       "osOEMInfo",
};

#define HOSTEXT_EXPORT extern "C" __attribute__((visibility("default")))

// Object description.
HOSTEXT_EXPORT int32_t Hostext_Initialize(const HostTable* table, intptr_t* context);
HOSTEXT_EXPORT void Hostext_Finalize(intptr_t context);
HOSTEXT_EXPORT int32_t Hostext_CountObjectInfos(intptr_t context);
HOSTEXT_EXPORT int32_t Hostext_GetPropertyPathLength(intptr_t context, int32_t index);
HOSTEXT_EXPORT int32_t Hostext_GetPropertyPath(intptr_t context, int32_t index, int32_t bufferSize,
                                               char* buffer);
HOSTEXT_EXPORT int32_t Hostext_GetObjectInfo(intptr_t context, int32_t index, ObjectInfo* out);

// Program start.
HOSTEXT_EXPORT int32_t Hostext_ExecApplicationInfo(intptr_t userWord, intptr_t hostWord, const char* program,
                                                   int32_t programLength, const char* commandLine,
                                                   int32_t commandLineLength);

// Calendar.
HOSTEXT_EXPORT int32_t Hostext_CalendarStartEnumerateEvent(intptr_t userWord, intptr_t hostWord,
                                                           const TimeStamp* start, const TimeStamp* end,
                                                           int32_t withoutRecurrences, intptr_t* enumeration);
HOSTEXT_EXPORT int32_t Hostext_CalendarNextEvent(intptr_t userWord, intptr_t hostWord, intptr_t enumeration,
                                                 CalendarEvent* event);
HOSTEXT_EXPORT int32_t Hostext_CalendarEndEnumerateEvent(intptr_t userWord, intptr_t hostWord,
                                                         intptr_t enumeration);
HOSTEXT_EXPORT int32_t Hostext_CalendarSetEvent(intptr_t userWord, intptr_t hostWord, CalendarEvent* event);
HOSTEXT_EXPORT int32_t Hostext_CalendarRemoveEvent(intptr_t userWord, intptr_t hostWord, int32_t uid);
HOSTEXT_EXPORT int32_t Hostext_CalendarGetEventRepeat(intptr_t userWord, intptr_t hostWord, int32_t uid,
                                                      CalendarRepeat* repeat);
HOSTEXT_EXPORT int32_t Hostext_CalendarSetEventRepeat(intptr_t userWord, intptr_t hostWord, int32_t uid,
                                                      const CalendarRepeat* repeat);

// Location.
HOSTEXT_EXPORT int32_t Hostext_LocationObjectInitialize(int32_t* countdown, int32_t timeoutMs);
HOSTEXT_EXPORT int32_t Hostext_LocationObjectFinalize();
HOSTEXT_EXPORT int32_t Hostext_LocationObjectMeasurable(intptr_t word1, intptr_t word2, intptr_t word3);
HOSTEXT_EXPORT int32_t Hostext_LocationObjectGetInfo(intptr_t word1, intptr_t word2, LocationInfo* info);

// Power, sound and wireless.
HOSTEXT_EXPORT int32_t Hostext_PowerObjectCharging(intptr_t userWord, intptr_t hostWord);
HOSTEXT_EXPORT int32_t Hostext_PowerObjectRemaining(intptr_t userWord, intptr_t hostWord, int32_t* percent);
HOSTEXT_EXPORT int32_t Hostext_SoundObjectMuted(intptr_t userWord, intptr_t hostWord);
HOSTEXT_EXPORT int32_t Hostext_SoundObjectVolume(intptr_t userWord, intptr_t hostWord, int32_t* volume);
HOSTEXT_EXPORT int32_t Hostext_WirelessObjectAvailable(intptr_t userWord, intptr_t hostWord);
HOSTEXT_EXPORT int32_t Hostext_WirelessObjectSignalStrength(intptr_t userWord, intptr_t hostWord,
                                                            int32_t* strength);

// Named system properties.
HOSTEXT_EXPORT int32_t Hostext_GetPropertyInfo(intptr_t userWord, intptr_t hostWord, const char* name,
                                               char* buffer, int32_t* length);
HOSTEXT_EXPORT int32_t Hostext_SetPropertyInfo(intptr_t userWord, intptr_t hostWord, const char* name,
                                               const char* value, int32_t valueLength);
