// Usage counters, the usage record and its enciphered form.
#include "widgets/usage_record.h"

#include <cstring>

#include "foundation/heap/mem.h"
#include "security/aes.h"

#ifndef TOBREL_USAGE_RECORD_KEY
#error "TOBREL_USAGE_RECORD_KEY (32 hex digits) comes from the build configuration"
#endif

namespace {

constexpr int32_t MS_PER_HOUR = 3600000;

// -1 lies outside the digit values 0-15, so the caller can tell a character that is no hex digit
// from the digit 0.
int32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The build's key, read once from its 32 hex digits (the configure step checks their form).
void ExpandUsageKey(AesKey* key) {
  static const char USAGE_RECORD_KEY[] = TOBREL_USAGE_RECORD_KEY;
  // The array holds the 32 digits and the closing NUL, hence 33; a setting of another length stops
  // the build here.
  static_assert(sizeof(USAGE_RECORD_KEY) == 33, "TOBREL_USAGE_RECORD_KEY must be 32 hex digits");
  uint8_t bytes[16];
  for (int32_t i = 0; i < 16; ++i) {
    // Two digits make one byte, the first being its upper half: "1F" gives 1 << 4 | 15 = 31.
    int32_t high = HexValue(USAGE_RECORD_KEY[2 * i]), low = HexValue(USAGE_RECORD_KEY[2 * i + 1]);
    bytes[i] = static_cast<uint8_t>((high < 0 || low < 0) ? 0 : (high << 4 | low));
  }
  Cipher_AesSetKey(key, bytes, 16);
  std::memset(bytes, 0, sizeof(bytes));
}

void PutBig16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}
void PutBig32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}
uint32_t GetBig16(const uint8_t* at) { return static_cast<uint32_t>(at[0]) << 8 | at[1]; }
// The casts keep the shifts unsigned; as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t GetBig32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 | static_cast<uint32_t>(at[2]) << 8 |
         at[3];
}

void SelectDayOf(UsageCounters* counters, const TimeFields& fields) {
  Wgt_SelectUsageSlot(counters, fields.year, fields.month, fields.day);
}

}  // namespace

// Wgt_AddUsageSeconds takes no date and counts into whichever slot is current, so this has to run
// before it whenever the date may have changed. 5 January 2024 arrives as 2024, 0, 5 and has the
// key 0x07E80105.
void Wgt_SelectUsageSlot(UsageCounters* counters, int32_t year, int32_t month, int32_t day) {
  uint32_t key = Usage_DayKey(year, month, day);
  if (counters->current >= USAGE_DAY_SLOTS) counters->current = 0;
  UsageDaySlot* slot = &counters->slots[counters->current];
  if (slot->key == key) return;
  // An unused slot is taken without clearing its counts. That relies on them being 0 already, as
  // Usage_ClearCounters leaves them.
  if (slot->key == 0) {
    slot->key = key;
    return;
  }
  // Slot 30 is followed by slot 0, so once the ring is full each new date replaces the one counted
  // longest ago.
  counters->current = static_cast<uint16_t>((counters->current + 1) % USAGE_DAY_SLOTS);
  slot = &counters->slots[counters->current];
  slot->key = key;
  // The slot may still hold the counts of the date it had before; without this they would be added
  // to the new date's.
  std::memset(slot->seconds, 0, sizeof(slot->seconds));
}

void Wgt_AddUsageSeconds(UsageCounters* counters, int32_t mode, int32_t hour, int32_t seconds) {
  if (mode < 0 || mode >= USAGE_MODES || hour < 0 || hour >= USAGE_HOURS || seconds <= 0) return;
  if (counters->current >= USAGE_DAY_SLOTS) return;
  uint16_t& count = counters->slots[counters->current].seconds[hour][mode];
  // The sum is formed in 32 bits, where 65,535 plus any positive int32_t still fits, and only then
  // capped: 65,000 + 3,600 = 68,600 is stored as 65,535.
  uint32_t sum = static_cast<uint32_t>(count) + static_cast<uint32_t>(seconds);
  count = static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
}

TimeStamp Wgt_NextHour(TimeStamp stamp) {
  TimeStamp next = stamp;
  // The integer division drops the part of the hour already gone: 5,400,000 (01:30) becomes
  // 3,600,000 and then 7,200,000 (02:00). A stamp exactly on the hour also moves on by a full
  // hour, which keeps the loop in Usage_AccountSpan advancing.
  next.milliseconds = stamp.milliseconds / MS_PER_HOUR * MS_PER_HOUR + MS_PER_HOUR;
  if (next.milliseconds >= TIME_MS_PER_DAY) {
    next.day += 1;
    next.milliseconds = 0;
  }
  return next;
}

int32_t Usage_AccountSpan(UsageCounters* counters, TimeStamp start, TimeStamp end, int32_t mode) {
  if (mode < 0 || mode >= USAGE_MODES) return 0;
  if (Time_Compare(&end, &start, TIME_LESS)) return 0;  // the clock went back: nothing to count
  TimeFields from, to;
  Time_Split(&start, &from);
  Time_Split(&end, &to);
  // Within one hour of one date the difference of the two stamps is the whole answer. Longer spans
  // are cut into a first part, full hours and a rest: 10:50:00 to 12:05:30 gives 600 seconds to
  // hour 10, 3,600 to hour 11 and 330 to hour 12.
  if (from.year == to.year && from.month == to.month && from.day == to.day && from.hour == to.hour) {
    SelectDayOf(counters, from);
    Wgt_AddUsageSeconds(counters, mode, from.hour, Time_DiffSeconds(&end, &start));
    return 0;
  }
  TimeStamp boundary = Wgt_NextHour(start);
  SelectDayOf(counters, from);
  Wgt_AddUsageSeconds(counters, mode, from.hour, Time_DiffSeconds(&boundary, &start));
  // boundary is the start of the first hour not yet counted and after is its end; the hour counts
  // in full only if it ends no later than the span. The date is selected again for every hour
  // because the span may cross midnight.
  for (TimeStamp after = Wgt_NextHour(boundary); !Time_Compare(&after, &end, TIME_GREATER);
       after = Wgt_NextHour(after)) {
    TimeFields hour;
    Time_Split(&boundary, &hour);
    SelectDayOf(counters, hour);
    Wgt_AddUsageSeconds(counters, mode, hour.hour, 3600);
    boundary = after;
  }
  // A span that ends exactly on the hour has no rest. Skipping the selection as well means that
  // one ending at midnight does not use up a slot for the new date.
  if (to.minute != 0 || to.second != 0) {
    SelectDayOf(counters, to);
    Wgt_AddUsageSeconds(counters, mode, to.hour, to.minute * 60 + to.second);
  }
  return 0;
}

void Usage_ClearCounters(UsageCounters* counters) { std::memset(counters, 0, sizeof(*counters)); }

int32_t Usage_WriteRecord(const UsageCounters* counters, uint8_t* buffer, int32_t capacity) {
  if (buffer == nullptr) return USAGE_RECORD_BYTES;
  if (capacity < USAGE_RECORD_BYTES) return 0;
  // Clearing the whole header first supplies the zeros between the three leading bytes and the
  // index at offset 18.
  std::memset(buffer, 0, USAGE_RECORD_HEADER);
  buffer[0] = USAGE_RECORD_VERSION;
  buffer[1] = USAGE_DAY_SLOTS;
  buffer[2] = USAGE_HOURS;
  PutBig16(buffer + 18, counters->current);
  uint8_t* at = buffer + USAGE_RECORD_HEADER;
  // Each slot takes 4 bytes of key and 24 * 3 counts of 2 bytes, 148 in all. Writing value by
  // value keeps struct padding and the machine's byte order out of the record; Usage_ReadRecord
  // must walk the slots in the same order.
  for (const UsageDaySlot& slot : counters->slots) {
    PutBig32(at, slot.key);
    at += 4;
    for (const auto& hour : slot.seconds)
      for (uint16_t count : hour) {
        PutBig16(at, count);
        at += 2;
      }
  }
  return USAGE_RECORD_BYTES;
}

int32_t Usage_ReadRecord(UsageCounters* counters, const uint8_t* bytes, int32_t length) {
  if (bytes == nullptr || length != USAGE_RECORD_BYTES) return 0;
  uint32_t current = GetBig16(bytes + 18);
  if (current >= USAGE_DAY_SLOTS) {
    // No slot to continue from: start again rather than count into a slot chosen at random.
    Usage_ClearCounters(counters);
    return 1;
  }
  counters->current = static_cast<uint16_t>(current);
  const uint8_t* at = bytes + USAGE_RECORD_HEADER;
  for (UsageDaySlot& slot : counters->slots) {
    slot.key = GetBig32(at);
    at += 4;
    for (auto& hour : slot.seconds)
      for (uint16_t& count : hour) {
        count = static_cast<uint16_t>(GetBig16(at));
        at += 2;
      }
  }
  return 1;
}

int32_t Usage_EncipherRecord(const UsageCounters* counters, uint8_t* output, int32_t capacity, int32_t* written) {
  if (output == nullptr) {
    *written = USAGE_RECORD_BYTES;
    return 0;
  }
  if (capacity < USAGE_RECORD_BYTES || capacity % AES_BLOCK_BYTES != 0) return -1;
  // The plain record is built apart from output, so the caller's buffer receives only enciphered
  // blocks.
  uint8_t* work = static_cast<uint8_t*>(Mem_Alloc(USAGE_RECORD_BYTES));
  if (work == nullptr) return -6;
  Usage_WriteRecord(counters, work, USAGE_RECORD_BYTES);
  AesKey key;
  ExpandUsageKey(&key);
  for (int32_t at = 0; at < USAGE_RECORD_BYTES; at += AES_BLOCK_BYTES) Cipher_AesEncrypt(&key, work + at, output + at);
  std::memset(&key, 0, sizeof(key));
  std::memset(work, 0, USAGE_RECORD_BYTES);
  Mem_Free(work);
  *written = USAGE_RECORD_BYTES;
  return 0;
}

int32_t Usage_DecipherRecord(const uint8_t* bytes, int32_t length, uint8_t* output, int32_t* written) {
  if (output == nullptr) {
    *written = length;
    return 0;
  }
  // The sign needs its own test, since -16 % 16 is 0 as well. A length of 0 passes and deciphers
  // nothing.
  if (length < 0 || length % AES_BLOCK_BYTES != 0) return -1;
  AesKey key;
  ExpandUsageKey(&key);
  for (int32_t at = 0; at < length; at += AES_BLOCK_BYTES) Cipher_AesDecrypt(&key, bytes + at, output + at);
  std::memset(&key, 0, sizeof(key));
  *written = length;
  return 0;
}

int32_t Usage_LoadStored(UsageCounters* counters, const uint8_t* bytes, int32_t length) {
  if (length <= 0 || length % AES_BLOCK_BYTES != 0) return -1;
  uint8_t* plain = static_cast<uint8_t*>(Mem_Alloc(length));
  if (plain == nullptr) return -6;
  int32_t written = 0;
  int32_t code = Usage_DecipherRecord(bytes, length, plain, &written);
  // A length can suit the cipher and still not be a record: 4,592 bytes are 287 whole blocks, but
  // Usage_ReadRecord refuses them before it touches the counters.
  if (code == 0 && Usage_ReadRecord(counters, plain, written) == 0) code = -1;
  Mem_Free(plain);
  return code;
}
