// A widget's usage counters: for each of the last 31 dates on which the widget was open, the
// seconds its view spent in each display mode (0 docked, 1 restored, 2 maximised) during each hour
// of the day. Dates and hours are UTC. The counters live with the open view and are kept in the
// widget's data file as the usage record: a 4,608-byte big-endian byte format, enciphered with AES
// (ECB, one 16-byte block at a time) under the build's usage key (TOBREL_USAGE_RECORD_KEY, set when
// the build is configured; it must stay the same between builds that share data files).
//
// The ring of day slots is not searched by date: a date other than the current slot's takes the
// next slot, so the ring holds the last 31 dates counted, in the order they were counted.
// UI thread only; nothing here allocates per count.
#pragma once

#include <cstdint>

#include "foundation/port/date_time.h"

constexpr int32_t USAGE_DAY_SLOTS = 31;
constexpr int32_t USAGE_HOURS = 24;
constexpr int32_t USAGE_MODES = 3;               // 0 docked, 1 restored, 2 maximised
constexpr int32_t USAGE_RECORD_VERSION = 1;
constexpr int32_t USAGE_RECORD_HEADER = 20;      // version, slot count, hours, 15 zeros, current index
constexpr int32_t USAGE_SLOT_BYTES = 4 + USAGE_HOURS * USAGE_MODES * 2;  // 148
constexpr int32_t USAGE_RECORD_BYTES = USAGE_RECORD_HEADER + USAGE_DAY_SLOTS * USAGE_SLOT_BYTES;  // 4,608
static_assert(USAGE_RECORD_BYTES == 4608);
static_assert(USAGE_RECORD_BYTES % 16 == 0);

// One used date: key = year << 16 | (month + 1) << 8 | day of month; 0 marks an unused slot.
struct UsageDaySlot {
  uint32_t key;
  uint16_t seconds[USAGE_HOURS][USAGE_MODES];
};

struct UsageCounters {
  uint16_t current;  // index of the current day slot, 0-30
  UsageDaySlot slots[USAGE_DAY_SLOTS];
};

// The key of a date (month 0-11).
inline uint32_t Usage_DayKey(int32_t year, int32_t month, int32_t day) {
  return static_cast<uint32_t>(year) << 16 | static_cast<uint32_t>(month + 1) << 8 | static_cast<uint32_t>(day);
}

// Makes the date current: the current slot is kept when it holds the date's key and taken when it
// is unused; otherwise the index moves on to the next slot of the ring, which gets the key and zero
// counts.
void Wgt_SelectUsageSlot(UsageCounters* counters, int32_t year, int32_t month, int32_t day);
// Adds seconds to the count of a mode (0-2) in an hour (0-23) of the current slot; counts stop at
// 65,535 instead of wrapping.
void Wgt_AddUsageSeconds(UsageCounters* counters, int32_t mode, int32_t hour, int32_t seconds);
// The next full hour after a stamp: the milliseconds of the day rounded down to an hour plus one
// hour; at midnight the day advances.
TimeStamp Wgt_NextHour(TimeStamp stamp);

// Adds the whole seconds of [start, end] under a mode to the hours they cover, each hour under its
// own date. A span that ends before it starts (the clock was set back) adds nothing, and so does a
// mode other than 0-2. Always 0.
int32_t Usage_AccountSpan(UsageCounters* counters, TimeStamp start, TimeStamp end, int32_t mode);
// All slots, keys and counts 0, current index 0.
void Usage_ClearCounters(UsageCounters* counters);

// Without a buffer: 4,608; with a capacity below it: 0; else writes the record and gives 4,608.
int32_t Usage_WriteRecord(const UsageCounters* counters, uint8_t* buffer, int32_t capacity);
// 0 unless length is exactly 4,608; else reads the current index and the slots and gives 1 (the
// header bytes are not checked). A stored index above 30 addresses no slot: such a record reads as
// fresh counters.
int32_t Usage_ReadRecord(UsageCounters* counters, const uint8_t* bytes, int32_t length);
// Without output: *written = 4,608 and 0. A capacity below 4,608 or not a multiple of 16: -1. Else
// the record is built in a work block (-6 when none can be had) and enciphered into output.
int32_t Usage_EncipherRecord(const UsageCounters* counters, uint8_t* output, int32_t capacity, int32_t* written);
// Without output: *written = length and 0. A length not a multiple of 16: -1. Else every block is
// deciphered into output (which may be bytes itself) and *written = length.
int32_t Usage_DecipherRecord(const uint8_t* bytes, int32_t length, uint8_t* output, int32_t* written);
// Restores counters from the enciphered form kept in the data file: 0; -1 for a length not a
// multiple of 16 or a record that is not 4,608 bytes (the counters stay as they were); -6 when no
// work block can be had.
int32_t Usage_LoadStored(UsageCounters* counters, const uint8_t* bytes, int32_t length);
