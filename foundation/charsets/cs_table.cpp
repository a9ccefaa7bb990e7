/*
 * Finds charset rows by id, name or MIBenum, and keeps a selection that decides how text is
 * output. Lookups by id fall back to one default row, so their callers get a row for any id, while
 * failed name lookups give null. A selection must be initialised before it is set; its group then
 * decides between conversion to UTF-8 and a plain ASCII copy.
 */
#include "foundation/charsets/cs_table.h"

#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_tables.h"
#include "foundation/charsets/cs_util.h"
#include "foundation/text/str_prim.h"

namespace {

// The row for every unknown id.
const CharsetInfo kDefaultRow = {{0, 0, KW_END, 0xFFFF, 0}, {-1, 1, 1, 0, 0, 0, 0}};

const KeywordDescriptor kNameDescriptor = {static_cast<int16_t>(sizeof(CharsetInfo)), CS_NAME_BUCKETS,
                                           CS_NAME_BUCKETS - 1, 0};

struct Alias {
  const char* name;
  int32_t length;
  CharsetId id;
};

// Lengths are kept by hand and compared before the text, so a wrong one makes its alias
// unreachable.
const Alias kAliases[] = {
    {"x-euc-jp", 8, CHARSET_EUC_JP},
    {"x-sjis", 6, CHARSET_SHIFT_JIS},
    {"ISO8859-1", 9, CHARSET_ISO_8859_1},
    {"Shift-JIS", 9, CHARSET_SHIFT_JIS},
};

}  // namespace

const CharsetInfo* Cs_Row(CharsetId id) {
  return (id >= 0 && id < CHARSET_COUNT) ? &kCsRows[id] : &kDefaultRow;
}

const CharsetInfo* Cs_DefaultRow() { return &kDefaultRow; }

// The default row's 0xFFFF narrows to a signed 16-bit -1.
CharsetId Cs_RowId(const CharsetInfo* row) { return static_cast<int16_t>(row->row.id); }

const char* Cs_RowName(const CharsetInfo* row) {
  return row == &kDefaultRow ? "" : kCsNamePool + row->row.nameOffset;
}

int32_t Cs_GroupOf(CharsetId id) { return Cs_Row(id)->value.group; }

uint32_t Cs_ByteClass(uint8_t byte) { return kCsByteClass[byte]; }

const CharsetInfo* Cs_NameLookup(const char* name, int32_t length) {
  if (!name || length <= 0) return nullptr;
  const KeywordRow* row = Kw_FindNoCase(&kNameDescriptor, kCsNamePool, kCsRows, kCsBuckets, name, length);
  // The keyword row is the first member of the charset row.
  return reinterpret_cast<const CharsetInfo*>(row);
}

const CharsetInfo* Cs_FindByName(const char* name, int32_t length) {
  const CharsetInfo* row = Cs_NameLookup(name, length);
  if (row) return row;
  for (const Alias& a : kAliases)
    if (a.length == length && Str_EqualNoCase(a.name, a.length, name, length)) return &kCsRows[a.id];
  return nullptr;
}

CharsetId Cs_IdFromMibEnum(int32_t mibEnum) {
  if (mibEnum <= 0) return -1;
  // If two ids shared a number, the lower id would win.
  for (CharsetId id = 0; id < CHARSET_COUNT; id++)
    if (kCsMibEnum[id] == mibEnum) return id;
  return -1;
}

int32_t Cs_MibEnumOf(CharsetId id) { return (id >= 0 && id < CHARSET_COUNT) ? kCsMibEnum[id] : -1; }

void Cs_SelectInit(const int32_t* defaultGroup, CsSelect* select) {
  select->defaultGroup = defaultGroup;
  select->unused = -1;
  select->id = -1;
  select->group = 65535;
}

// An id of -1 leaves the selection as it was. Unicode and unknown ids borrow the caller's default
// group: UTF-8 with a default word of 1 stores group 1, but with a null pointer -1 is stored as
// 65535, meaning none.
void Cs_SelectSet(CsSelect* select, CharsetId id) {
  if (id == -1) return;
  select->id = static_cast<int16_t>(id);
  int32_t group = Cs_Row(id)->value.group;
  if (group == CS_GROUP_UNICODE || group == -1) group = select->defaultGroup ? *select->defaultGroup : -1;
  select->group = static_cast<uint16_t>(group);
}

CharsetId Cs_SelectOutputId(const CsSelect* select) {
  return select->group != 65535 ? CHARSET_UTF_8 : CHARSET_US_ASCII;
}

int32_t Cs_ConvertToUtf8(const CsSelect* select, uint8_t* dst, CsBytes* src) {
  if (select->group == 65535) return Cs_CopyTokenChars(dst, src);
  return Cs_Convert(dst, src, CHARSET_UTF_8, select->id);
}

int32_t Cs_CopyTokenChars(uint8_t* dst, CsBytes* src) {
  // Without a destination nothing is scanned: the full length is an upper bound, and src stays
  // unchanged.
  if (!dst) return src->length;
  int32_t n = 0;
  while (n < src->length) {
    uint8_t b = src->bytes[n];
    if (!((b >= 0x09 && b <= 0x0D) || (b >= 0x20 && b <= 0x7E))) break;
    dst[n] = b;
    n++;
  }
  // Tells the caller how much was consumed: the bytes 41 42 80 43 stop at 80 and give 2.
  src->length = n;
  return n;
}
