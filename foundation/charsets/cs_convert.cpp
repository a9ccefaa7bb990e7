/*
 * Turns bytes from one charset into another and guesses the charset of Unicode text. A conversion
 * starts at Cs_Convert, which copies when both ids lead to the same row and otherwise hands over
 * to Cs_ConvertBuffer. That picks a converter by script group: the group's own one from kGroupOps,
 * or a route of intermediate charsets that Cs_ConvertBufferEx runs stage by stage through two
 * buffers. Within the Unicode group single characters travel as CharCell values, usually with a
 * big-endian UCS-4 cell in the middle, and a length of zero in a result cell means the character
 * gives no output.
 */
#include "foundation/charsets/cs_convert.h"

#include "foundation/charsets/cs_cjk.h"
#include "foundation/charsets/cs_codec.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/charsets/cs_util.h"
#include "foundation/heap/mem.h"

namespace {

// Room for the longest route Cs_ConvertChar builds: a substitute for the source, the pivot, a
// substitute for the pivot and a substitute for the target. A further kind of stage needs a larger
// value, because this sizes the route arrays.
constexpr int32_t kMaxRoute = 4;

inline bool IsUtf16(CharsetId id) { return id == CHARSET_UTF_16BE || id == CHARSET_UTF_16LE; }
inline bool IsUcs2(CharsetId id) { return id == CHARSET_UCS2_BE || id == CHARSET_UCS2_LE; }

// The value is written even when length is 0, because Cs_Ucs4ToUcs2 still recognises a byte-order
// mark by its value in such a cell. The class follows from the value alone.
inline void SetUcs4Cell(CharCell* out, uint32_t v, int32_t length, bool be) {
  out->charset = be ? CHARSET_UCS4_BE : CHARSET_UCS4_LE;
  out->kind = 0;
  out->length = length;
  if (v == 0xFEFF) out->cls = CS_CLASS_UCS4_BOM;
  else if (v >= 0xE000 && v <= 0xE8FF) out->cls = CS_CLASS_UCS4_PRIVATE;
  else out->cls = CS_CLASS_UCS4;
  CsPutUcs4(out->bytes, v, be);
}

// A stage buffer: a fixed block that grows to the size a stage needs.
struct StageBuffer {
  uint8_t* bytes = nullptr;
  int32_t capacity = 0;

  // Grows only, with a minimum block of 64 bytes, and returns false with both fields unchanged
  // when no memory is had, so the destructor still frees what the buffer held. A request of 0 on a
  // new buffer succeeds and leaves bytes null.
  bool Reserve(int32_t n) {
    if (n <= capacity) return true;
    int32_t size = n < 64 ? 64 : n;
    void* p = bytes ? Mem_Realloc(bytes, size) : Mem_Alloc(size);
    if (!p) return false;
    bytes = static_cast<uint8_t*>(p);
    capacity = size;
    return true;
  }
  ~StageBuffer() {
    if (bytes) Mem_Free(bytes);
  }
};

// Cs_GroupOps indexes this with the group number, so the position of a row is its meaning and rows
// must stay in the order of the group constants. A null detect makes Cs_GroupDetect answer -1 for
// that group.
const CharsetGroupOps kGroupOps[CS_GROUP_COUNT] = {
    {.convert = Cs_ConvertLatinGroup, .detect = nullptr},
    {.convert = Cs_ConvertJapanese, .detect = Cs_DetectJapanese},
    {.convert = Cs_ConvertKorean, .detect = Cs_DetectKorean},
    {.convert = Cs_CopyBytesConvert, .detect = nullptr},
    {.convert = Cs_CopyBytesConvert, .detect = nullptr},
    {.convert = Cs_ConvertBaltic, .detect = nullptr},
    {.convert = Cs_ConvertCentralEuropean, .detect = nullptr},
    {.convert = Cs_ConvertCyrillic, .detect = nullptr},
    {.convert = Cs_ConvertGreek, .detect = nullptr},
    {.convert = Cs_CopyBytesConvert, .detect = nullptr},
    {.convert = Cs_CopyBytesConvert, .detect = nullptr},
    {.convert = Cs_CopyBytesConvert, .detect = nullptr},
    {.convert = Cs_ConvertTurkish, .detect = nullptr},
    {.convert = Cs_ConvertArabic, .detect = nullptr},
    {.convert = Cs_ConvertHebrew, .detect = nullptr},
    {.convert = Cs_ConvertVietnamese, .detect = nullptr},
    {.convert = Cs_ConvertUnicodeGroupChars, .detect = Cs_DetectUnicode},
};

}  // namespace

const CharsetGroupOps* Cs_GroupOps(int32_t group) {
  return (group >= 0 && group < CS_GROUP_COUNT) ? &kGroupOps[group] : nullptr;
}

// A side whose row has group -1 takes over the other side's id, so an unknown charset on either
// end turns the call into a plain copy. src->length goes in as the available bytes and comes back
// as the consumed ones, so a caller that measures first must set it again before writing.
int32_t Cs_Convert(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from) {
  if (Cs_Row(to)->value.group == -1) to = from;
  if (Cs_Row(from)->value.group == -1) from = to;
  // Comparing the ids of the rows, not the arguments, also catches two different ids that resolve
  // to one row.
  if (Cs_RowId(Cs_Row(to)) == Cs_RowId(Cs_Row(from))) return Cs_CopySameCharset(dst, src, from);
  int32_t consumed = 0;
  int32_t n = Cs_ConvertBuffer(dst, src->bytes, src->length, to, from, &consumed);
  src->length = consumed;
  return n;
}

int32_t Cs_ConvertBuffer(uint8_t* dst, const uint8_t* bytes, int32_t length, CharsetId to, CharsetId from,
                         int32_t* consumed) {
  *consumed = 0;
  CsText src;
  CsText_Init(&src, bytes, length, from);
  const CharsetInfo* toRow = Cs_Row(to);
  const CharsetInfo* fromRow = src.row;
  // The quick measure: character count times the largest character size, without running a
  // converter. Ten characters into a charset with maxBytes 2 give 20. A target with maxBytes 0 has
  // no such bound and falls through, so the converters themselves do the measuring with a null
  // destination.
  if (!dst && toRow->value.maxBytes != 0) {
    *consumed = length;
    // Inside one group a character may be copied as it stands (a four-byte GB18030 character
    // into GBK), so the bound takes the larger of the two charsets' character sizes.
    int32_t most = toRow->value.maxBytes;
    if (toRow->value.group == fromRow->value.group && fromRow->value.maxBytes > most) most = fromRow->value.maxBytes;
    return CsText_CountChars(&src) * most;
  }
  if (Cs_RowId(toRow) == Cs_RowId(fromRow)) return Cs_CopyValid(&src, consumed, dst);
  int32_t toGroup = toRow->value.group, fromGroup = fromRow->value.group;
  // Group -1 is excluded because two rows without a group have nothing in common that would
  // justify a direct conversion.
  if (toGroup != -1 && toGroup == fromGroup) return Cs_ConvertSameGroup(&src, consumed, dst, to);

  // Convert each well-formed run as one piece; skip the ill-formed units between runs.
  bool viaUnicode = toGroup == CS_GROUP_UNICODE || fromGroup == CS_GROUP_UNICODE;
  CsIter it;
  Cs_IterInit(&src, &it);
  int32_t total = 0;
  for (;;) {
    int32_t start = it.pos;
    int32_t done = 0;
    // Moves the iterator over the longest stretch it accepts; the bytes between start and it.pos
    // then form one piece. The piece may be empty, for example when an ill-formed unit comes
    // first.
    int32_t r = Cs_IterAdvance(&it, length - it.pos, &done, 0, 1);
    if (it.pos > start) {
      CsText piece;
      CsText_Init(&piece, bytes + start, it.pos - start, from);
      int32_t pieceConsumed = 0;
      // While measuring, out stays null for each piece and total still adds up, so both modes take
      // the same path.
      uint8_t* out = dst ? dst + total : nullptr;
      int32_t n = viaUnicode ? Cs_ConvertViaUnicode(&piece, &pieceConsumed, out, to)
                             : Cs_ConvertChar(&piece, &pieceConsumed, out, to);
      if (n < 0) {
        // A failed piece fails the whole conversion: nothing is reported consumed, so the
        // caller sees the failure instead of silently losing the text.
        *consumed = 0;
        return n;
      }
      total += n;
      if (pieceConsumed < it.pos - start) {
        // The piece's converter held bytes back (an ISO-2022-JP segment that its text does not
        // finish): they are read again, from there, with the text that follows.
        *consumed = start + pieceConsumed;
        return total;
      }
    }
    // Here -8 means the iterator stopped at an ill-formed unit. Cs_IterNext steps over it, and the
    // next turn starts a new piece behind it. Any other result ends the loop, and the position
    // reached is reported as consumed.
    if (r == -8) {
      Cs_IterNext(&it, 0);
      continue;
    }
    break;
  }
  *consumed = it.pos;
  return total;
}

// Runs the group's converter, which reports the consumed bytes through src.length; a negative
// result resets that to 0. When the group number is outside the table, as with -1, the bytes are
// reread as the target charset and the valid ones are copied.
int32_t Cs_ConvertSameGroup(const CsText* text, int32_t* consumed, uint8_t* dst, CharsetId to) {
  const CharsetGroupOps* ops = Cs_GroupOps(text->row->value.group);
  if (ops && ops->convert) {
    CsBytes src = {text->bytes, text->length};
    int32_t n = ops->convert(dst, &src, to, Cs_RowId(text->row));
    *consumed = n < 0 ? 0 : src.length;
    return n;
  }
  CsText asTarget;
  CsText_Init(&asTarget, text->bytes, text->length, to);
  return Cs_CopyValid(&asTarget, consumed, dst);
}

// Performs one direct step, which exists inside a group or when one side is in the Unicode group.
// Two different groups outside Unicode give -1; such a pair needs a route with a stage between
// them, as Cs_ConvertChar builds.
int32_t Cs_ConvertCharByRegistry(const CsText* text, int32_t* consumed, uint8_t* dst, CharsetId to) {
  int32_t fromGroup = text->row->value.group, toGroup = Cs_Row(to)->value.group;
  if (fromGroup == toGroup) return Cs_ConvertSameGroup(text, consumed, dst, to);
  if (fromGroup == CS_GROUP_UNICODE || toGroup == CS_GROUP_UNICODE)
    return Cs_ConvertUnicodeGroup(text->bytes, text->length, Cs_RowId(text->row), dst, to, consumed);
  *consumed = 0;
  return -1;
}

// Each stage is run twice, first with a null destination to learn the size and then into its
// buffer, and its output becomes the next stage's input. The route lists the intermediate charsets
// only; the step into the target follows the loop and writes to dst, or measures when dst is null.
int32_t Cs_ConvertBufferEx(const CsText* text, int32_t* consumed, uint8_t* dst, CharsetId to,
                           const CharsetId* route, int32_t routeCount) {
  if (routeCount <= 0) return Cs_ConvertCharByRegistry(text, consumed, dst, to);
  StageBuffer buffers[2];
  CsText cur = *text;
  for (int32_t i = 0; i < routeCount; i++) {
    CharsetId stage = route[i];
    int32_t c = 0;
    int32_t need = Cs_ConvertCharByRegistry(&cur, &c, nullptr, stage);
    // Only the first stage reads the caller's bytes, so its count is the one reported. Later
    // counts refer to the stage buffers.
    if (i == 0) *consumed = c;
    if (need < 0) {
      *consumed = 0;
      return need;
    }
    // The stages alternate between the buffers: stage 0 writes buffer 0, stage 1 reads it and
    // writes buffer 1, stage 2 reads that and reuses buffer 0. With a single buffer, Reserve could
    // move or overwrite the text that cur still points to.
    StageBuffer& buf = buffers[i & 1];
    if (!buf.Reserve(need)) {
      *consumed = 0;
      return CS_ERR_NO_MEMORY;
    }
    int32_t written = Cs_ConvertCharByRegistry(&cur, &c, buf.bytes, stage);
    if (written < 0) {
      *consumed = 0;
      return written;
    }
    CsText_Init(&cur, buf.bytes, written, stage);
  }
  int32_t c = 0;
  int32_t n = Cs_ConvertCharByRegistry(&cur, &c, dst, to);
  if (n < 0) *consumed = 0;
  return n;
}

// Builds the route through the pivot for two charsets that have no direct step. Cs_CodecById may
// replace either id with the one its codec works on, and each replaced id becomes a stage of its
// own. When it answers -1 for one side, the whole text counts as consumed and gives no output,
// which is not an error.
int32_t Cs_ConvertChar(const CsText* text, int32_t* consumed, uint8_t* dst, CharsetId to) {
  CharsetId from = Cs_RowId(text->row);
  CharsetId routeFrom = from, routeTo = to;
  Cs_CodecById(&routeFrom, &routeTo);
  if (routeFrom == -1 || routeTo == -1) {
    *consumed = text->length;
    return 0;
  }
  CharsetId route[kMaxRoute];
  int32_t n = 0;
  if (routeFrom != from) route[n++] = routeFrom;
  route[n++] = Cs_PivotCharsetId();
  // The pivot is looked up as source and target as well, since its codec may also work on another
  // id; that id then becomes the stage after the pivot.
  CharsetId pivotFrom = Cs_PivotCharsetId(), pivotTo = Cs_PivotCharsetId();
  Cs_CodecById(&pivotFrom, &pivotTo);
  if (pivotFrom != route[n - 1]) route[n++] = pivotFrom;
  if (routeTo != to) route[n++] = routeTo;
  return Cs_ConvertBufferEx(text, consumed, dst, to, route, n);
}

// Used when one side is already in the Unicode group, so no pivot stage is added. The route holds
// at most the two substituted ids, and with none the conversion is a single direct step.
int32_t Cs_ConvertViaUnicode(const CsText* text, int32_t* consumed, uint8_t* dst, CharsetId to) {
  CharsetId from = Cs_RowId(text->row);
  CharsetId routeFrom = from, routeTo = to;
  Cs_CodecById(&routeFrom, &routeTo);
  if (routeFrom == -1 || routeTo == -1) {
    *consumed = text->length;
    return 0;
  }
  CharsetId route[kMaxRoute];
  int32_t n = 0;
  if (routeFrom != from) route[n++] = routeFrom;
  if (routeTo != to) route[n++] = routeTo;
  if (n == 0) return Cs_ConvertUnicodeGroup(text->bytes, text->length, from, dst, to, consumed);
  return Cs_ConvertBufferEx(text, consumed, dst, to, route, n);
}

// Converts character by character between the Unicode forms, counting output in out whether or not
// dst is given. Ill-formed units are skipped but count as consumed, while an incomplete character
// at the end stops the loop and stays unconsumed. The UTF-8 shortcut and the cell loop must drop
// the same characters, so a change to one belongs in the other too.
int32_t Cs_ConvertUnicodeGroupChars(uint8_t* dst, CsBytes* src, CharsetId to, CharsetId from) {
  if (to == from) return Cs_CopySameCharset(dst, src, from);
  CsScanCharFn scan = Cs_ScanOps(from)->scanChar;
  const uint8_t* b = src->bytes;
  int32_t len = src->length;
  int32_t pos = 0, out = 0;
  CharCell cell, wide, narrow;
  if (from == CHARSET_UTF_8 && (IsUtf16(to) || IsUcs2(to))) {
    // UTF-8 to a 16-bit form without cells: the same results as the cell path below (characters
    // above U+FFFF and byte-order marks give nothing).
    bool be = to == CHARSET_UTF_16BE || to == CHARSET_UCS2_BE;
    while (pos < len) {
      int32_t p = CsSkipAscii(b, pos, len);
      if (dst) {
        uint8_t* o = dst + out;
        // Widens an ASCII run without decoding: 0x41 becomes 00 41 in big-endian order and 41 00
        // in little-endian order.
        for (int32_t i = pos; i < p; i++, o += 2) {
          o[be ? 0 : 1] = 0;
          o[be ? 1 : 0] = b[i];
        }
      }
      out += 2 * (p - pos);
      pos = p;
      if (pos >= len) break;
      uint32_t v = 0;
      int32_t l = CsUtf8Decode(b + pos, len - pos, &v);
      // Zero means more bytes are needed, so pos stays at the start of the character. A negative
      // result gives the number of bytes to skip.
      if (l == 0) break;
      if (l < 0) {
        pos += -l;
        continue;
      }
      pos += l;
      if (v > 0xFFFF || v == 0xFEFF) continue;
      if (dst) CsPutUcs2(dst + out, v, be);
      out += 2;
    }
    src->length = pos;
    return out;
  }
  while (pos < len) {
    scan(b + pos, len - pos, &cell, nullptr);
    if (cell.length == 0) break;
    if (cell.length < 0) {
      pos += -cell.length;
      continue;
    }
    pos += cell.length;
    if (from == CHARSET_UTF_8) Cs_Utf8ToUcs4(&cell, &wide);
    else if (IsUtf16(from)) Cs_Utf16ToUcs4(&cell, &wide);
    else if (IsUcs2(from)) Cs_Ucs2ToUcs4(&cell, &wide);
    else SetUcs4Cell(&wide, CsUcs4Value(cell.bytes, from == CHARSET_UCS4_BE), 4, true);
    // Cs_Utf16ToUcs4 and Cs_Ucs2ToUcs4 return length 0 for a byte-order mark, so it is consumed
    // here without output.
    if (wide.length <= 0) continue;
    if (to == CHARSET_UTF_8) {
      Cs_Ucs4ToUtf8(&wide, &narrow);
    } else if (IsUtf16(to) || IsUcs2(to)) {
      Cs_Ucs4ToUcs2(&wide, &narrow, to == CHARSET_UTF_16BE || to == CHARSET_UCS2_BE);
    } else {
      // The wide cell is in big-endian order whichever source it came from, so it is read that way
      // and written in the target's order.
      SetUcs4Cell(&narrow, CsUcs4Value(wide.bytes, true), 4, to == CHARSET_UCS4_BE);
    }
    if (narrow.length <= 0) continue;
    if (dst) CsCopyBytes(dst + out, narrow.bytes, narrow.length);
    out += narrow.length;
  }
  src->length = pos;
  return out;
}

int32_t Cs_ToAsciiCompatible(CsBytes* out, const uint8_t* bytes, int32_t length, CharsetId to, CharsetId from,
                             void** allocated) {
  *allocated = nullptr;
  out->bytes = bytes;
  out->length = length;
  // On these early returns out points at the caller's own bytes and *allocated stays null, so the
  // result lives only as long as the input.
  if (to == from) return 1;
  if (!(Cs_Row(to)->value.flags & CS_FLAG_NOT_ASCII)) {
    if (from == CHARSET_US_ASCII) return 1;
    CsText t;
    CsText_Init(&t, bytes, length, from);
    if (CsText_IsPrintableAscii(&t)) return 1;
  }
  CsBytes m = {bytes, length};
  int32_t need = Cs_Convert(nullptr, &m, to, from);
  if (need < 0) return 0;
  // At least one byte is requested so that an empty result still has a block, and a null pointer
  // can only mean that the allocation failed.
  uint8_t* block = static_cast<uint8_t*>(Mem_Alloc(need > 0 ? need : 1));
  if (!block) return 0;
  // A fresh CsBytes is needed because the measuring call stored its consumed count in m.length.
  CsBytes src = {bytes, length};
  int32_t n = Cs_Convert(block, &src, to, from);
  if (n < 0) {
    Mem_Free(block);
    return 0;
  }
  *allocated = block;
  out->bytes = block;
  out->length = n;
  return 1;
}

// Converts the cell in place by way of a local buffer and rescans the result, so class, kind and
// length come from the target's scanner. A negative length is taken by its size and capped at 8
// bytes. When conversion gives nothing, an ASCII byte is rescanned unchanged under the target id;
// otherwise 0 is returned and the cell is left as it was.
int32_t Cs_CellToCharset(CharCell* cell, CharsetId to) {
  if (cell->charset == to) return 1;
  int32_t len = cell->length < 0 ? -cell->length : cell->length;
  if (len > 8) len = 8;
  uint8_t out[32];
  CsBytes src = {cell->bytes, len};
  int32_t n = Cs_Convert(out, &src, to, cell->charset);
  if (n > 0) {
    Cs_ScanCell(cell, out, n, to);
    return 1;
  }
  if (len > 0 && (cell->charset == CHARSET_US_ASCII || cell->cls == CS_CLASS_ASCII) && cell->bytes[0] < 0x80) {
    // The byte is copied first because Cs_ScanCell writes into the cell it came from.
    uint8_t b = cell->bytes[0];
    Cs_ScanCell(cell, &b, 1, to);
    return 1;
  }
  return 0;
}

int32_t Cs_CodeToUcs2(uint32_t code, CharsetId id) {
  uint8_t in[8];
  int32_t n;
  int32_t unit = Cs_Row(id)->value.codeUnit;
  // Charsets with wide code units take a fixed number of bytes, high byte first: 0x4E2D with a
  // unit of 2 gives 4E 2D. The others let Cs_WriteCharCode decide how many bytes the code has.
  if (unit >= 2) {
    n = unit;
    for (int32_t i = 0; i < n; i++) in[i] = static_cast<uint8_t>(code >> (8 * (n - 1 - i)));
  } else {
    n = Cs_WriteCharCode(code, in);
  }
  uint8_t out[32];
  CsBytes src = {in, n};
  int32_t m = Cs_Convert(out, &src, CHARSET_UCS2_BE, id);
  if (m < 2) return -1;
  return static_cast<int32_t>(CsUcs2Value(out, true));
}

int32_t Cs_Ucs2ToCode(uint32_t value, CharsetId id) {
  uint8_t in[2];
  CsPutUcs2(in, value, true);
  uint8_t out[32];
  CsBytes src = {in, 2};
  int32_t n = Cs_Convert(out, &src, id, CHARSET_UCS2_BE);
  if (n <= 0) return -1;
  // Folds the bytes high first, so A4 40 becomes 0xA440. Three bytes at most keep the code below
  // 0x1000000, so it cannot turn negative and be mistaken for the -1 of a failure.
  if (n > 3) n = 3;
  uint32_t code = 0;
  for (int32_t i = 0; i < n; i++) code = code << 8 | out[i];
  return static_cast<int32_t>(code);
}

void Cs_Utf8ToUcs4(const CharCell* cell, CharCell* out) {
  const uint8_t* b = cell->bytes;
  int32_t n = cell->length;
  uint32_t v;
  if (n <= 0) {
    SetUcs4Cell(out, 0, 0, true);
    return;
  }
  if (n == 1) {
    v = b[0];
  } else {
    // The mask strips the length marker from the lead byte, and each following byte adds six bits.
    // E2 82 AC has n = 3 and mask 0x0F: 2, then 0x82, then 0x20AC. The bytes are not checked here;
    // the scanner that set the length must have done that.
    v = b[0] & (0x7F >> n);
    for (int32_t i = 1; i < n && i < 6; i++) v = v << 6 | (b[i] & 0x3F);
  }
  SetUcs4Cell(out, v, 4, true);
}

void Cs_Utf16ToUcs4(const CharCell* cell, CharCell* out) {
  bool be = cell->charset != CHARSET_UTF_16LE && cell->charset != CHARSET_UCS2_LE;
  if (cell->length <= 0) return SetUcs4Cell(out, 0, 0, true);
  if (cell->cls == CS_CLASS_UTF16_PAIR && cell->length == 4) {
    uint32_t hi = CsUcs2Value(cell->bytes, be), lo = CsUcs2Value(cell->bytes + 2, be);
    // Joins a surrogate pair: D83D DE00 gives 61 * 1024 + 512 = 0xF600, and adding 0x10000 makes
    // U+1F600.
    return SetUcs4Cell(out, ((hi - 0xD800) * 1024 + (lo - 0xDC00)) + 0x10000, 4, true);
  }
  uint32_t v = CsUcs2Value(cell->bytes, be);
  // A byte-order mark keeps its value and class but gets length 0, which tells callers to write
  // nothing for it.
  SetUcs4Cell(out, v, v == 0xFEFF ? 0 : 4, true);
}

void Cs_Ucs2ToUcs4(const CharCell* cell, CharCell* out) {
  bool be = cell->charset != CHARSET_UCS2_LE && cell->charset != CHARSET_UTF_16LE;
  if (cell->length <= 0) return SetUcs4Cell(out, 0, 0, true);
  uint32_t v = CsUcs2Value(cell->bytes, be);
  SetUcs4Cell(out, v, v == 0xFEFF ? 0 : 4, true);
}

// Writes UTF-8 in one to six bytes. cell and out must be different objects, because out->charset
// is set before the source's byte order is read from cell->charset. A byte-order mark with
// positive length leaves its three bytes in the cell but reports length 0.
void Cs_Ucs4ToUtf8(const CharCell* cell, CharCell* out) {
  out->charset = CHARSET_UTF_8;
  out->kind = 0;
  uint32_t v = CsUcs4Value(cell->bytes, cell->charset != CHARSET_UCS4_LE);
  uint8_t* o = out->bytes;
  if (cell->length <= 0) {
    out->cls = CS_CLASS_UTF8_SEQ;
    out->length = 0;
    return;
  }
  if (v == 0xFEFF) {
    o[0] = 0xEF;
    o[1] = 0xBB;
    o[2] = 0xBF;
    out->cls = CS_CLASS_UTF8_BOM;
    out->length = 0;
    return;
  }
  if (v < 0x80) {
    o[0] = static_cast<uint8_t>(v);
    out->cls = (v >= 0x20 && v <= 0x7E) ? CS_CLASS_ASCII : CS_CLASS_CONTROL;
    out->length = 1;
    return;
  }
  out->cls = CS_CLASS_UTF8_SEQ;
  // Six bytes carry 31 bits, so a value with the top bit set has no encoding and is marked with
  // length -1.
  if (v >= 0x80000000u) {
    out->length = -1;
    return;
  }
  int32_t n = v < 0x800 ? 2 : v < 0x10000 ? 3 : v < 0x200000 ? 4 : v < 0x4000000 ? 5 : 6;
  static const uint8_t kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  // Fills from the last byte backwards, which leaves the highest bits in v for the lead. U+20AC
  // takes three bytes: AC, then 82, then E0 | 2 = E2.
  for (int32_t i = n - 1; i > 0; i--) {
    o[i] = static_cast<uint8_t>(0x80 | (v & 0x3F));
    v >>= 6;
  }
  o[0] = static_cast<uint8_t>(kLead[n] | v);
  out->length = n;
}

void Cs_Ucs4ToUcs2(const CharCell* cell, CharCell* out, int32_t bigEndian) {
  out->charset = bigEndian ? CHARSET_UCS2_BE : CHARSET_UCS2_LE;
  out->kind = 0;
  out->cls = CS_CLASS_UCS2;
  uint32_t v = CsUcs4Value(cell->bytes, cell->charset != CHARSET_UCS4_LE);
  // A zero-length cell is normally empty, but a byte-order mark also arrives with length 0 from
  // the 16-bit converters. It is let through so that the result gets the byte-order mark class.
  if (cell->length <= 0 && v != 0xFEFF) {
    out->length = 0;
    return;
  }
  if (v > 0xFFFF) {
    out->length = 0;
    return;
  }
  CsPutUcs2(out->bytes, v, bigEndian != 0);
  if (v == 0xFEFF) {
    out->cls = CS_CLASS_UCS2_BOM;
    out->length = 0;
    return;
  }
  if (v >= 0xE000 && v <= 0xE8FF) out->cls = CS_CLASS_UCS2_PRIVATE;
  out->length = 2;
}

// Unlike Cs_Ucs4ToUcs2, this writes values above U+FFFF as a pair and gives nothing for single
// surrogates or values above U+10FFFF.
void Cs_Ucs4ToUtf16(const CharCell* cell, CharCell* out, int32_t bigEndian) {
  uint32_t v = CsUcs4Value(cell->bytes, cell->charset != CHARSET_UCS4_LE);
  out->charset = bigEndian ? CHARSET_UTF_16BE : CHARSET_UTF_16LE;
  out->kind = 0;
  out->cls = CS_CLASS_UCS2;
  if (cell->length <= 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || v == 0xFEFF) {
    out->cls = v == 0xFEFF ? CS_CLASS_UCS2_BOM : CS_CLASS_UCS2;
    out->length = 0;
    return;
  }
  if (v >= 0x10000) {
    // The reverse of the join in Cs_Utf16ToUcs4: U+1F600 leaves 0xF600, whose upper ten bits 0x3D
    // give D83D and lower ten bits 0x200 give DE00.
    uint32_t w = v - 0x10000;
    CsPutUcs2(out->bytes, 0xD800 + (w >> 10), bigEndian != 0);
    CsPutUcs2(out->bytes + 2, 0xDC00 + (w & 0x3FF), bigEndian != 0);
    out->cls = CS_CLASS_UTF16_PAIR;
    out->length = 4;
    return;
  }
  CsPutUcs2(out->bytes, v, bigEndian != 0);
  if (v >= 0xE000 && v <= 0xE8FF) out->cls = CS_CLASS_UCS2_PRIVATE;
  out->length = 2;
}

void Cs_Utf8ToUcs2(const CharCell* cell, CharCell* out) {
  CharCell wide;
  Cs_Utf8ToUcs4(cell, &wide);
  Cs_Ucs4ToUcs2(&wide, out, 1);
}

// Any source other than a UCS-2 cell sets only out->length, to 0; the remaining fields of out are
// not written. The cell's class also suppresses a byte-order mark, independent of the value its
// bytes give.
void Cs_Ucs2ToUtf8(const CharCell* cell, CharCell* out) {
  if (cell->charset != CHARSET_UCS2_BE && cell->charset != CHARSET_UCS2_LE) {
    out->length = 0;
    return;
  }
  CharCell wide;
  Cs_Ucs2ToUcs4(cell, &wide);
  if (cell->cls == CS_CLASS_UCS2_BOM) wide.length = 0;
  Cs_Ucs4ToUtf8(&wide, out);
}

// The result is in big-endian order for both source orders. A surrogate pair has no UCS-2 form and
// gives an empty cell.
void Cs_Utf16ToUcs2(const CharCell* cell, CharCell* out) {
  out->charset = CHARSET_UCS2_BE;
  out->kind = 0;
  out->cls = cell->cls;
  if (cell->length <= 0 || cell->cls == CS_CLASS_UTF16_PAIR) {
    out->cls = CS_CLASS_UCS2;
    out->length = 0;
    return;
  }
  bool le = cell->charset == CHARSET_UTF_16LE;
  out->bytes[0] = cell->bytes[le ? 1 : 0];
  out->bytes[1] = cell->bytes[le ? 0 : 1];
  out->length = 2;
}

// Goes through UCS-4, so a UCS-2 unit in the surrogate range gives an empty cell, as
// Cs_Ucs4ToUtf16 rejects it.
void Cs_Ucs2ToUtf16Be(const CharCell* cell, CharCell* out) {
  CharCell wide;
  Cs_Ucs2ToUcs4(cell, &wide);
  Cs_Ucs4ToUtf16(&wide, out, 1);
}

void Cs_Ucs2ToUtf16Le(const CharCell* cell, CharCell* out) {
  CharCell wide;
  Cs_Ucs2ToUcs4(cell, &wide);
  Cs_Ucs4ToUtf16(&wide, out, 0);
}

namespace {

// Changing the order swaps the two bytes; length, class and kind carry over because the character
// stays the same.
void Ucs2Reorder(const CharCell* cell, CharCell* out, CharsetId to) {
  *out = *cell;
  if (cell->charset == to) return;
  out->charset = to;
  out->bytes[0] = cell->bytes[1];
  out->bytes[1] = cell->bytes[0];
}

}  // namespace

void Cs_Ucs2ToUcs2Be(const CharCell* cell, CharCell* out) { Ucs2Reorder(cell, out, CHARSET_UCS2_BE); }
void Cs_Ucs2ToUcs2Le(const CharCell* cell, CharCell* out) { Ucs2Reorder(cell, out, CHARSET_UCS2_LE); }

void Cs_Ucs4ToUcs2Be(const CharCell* cell, CharCell* out) { Cs_Ucs4ToUcs2(cell, out, 1); }

void Cs_Ucs2ToUcs4Be(const CharCell* cell, CharCell* out) {
  CharCell wide;
  Cs_Ucs2ToUcs4(cell, &wide);
  *out = wide;
  if (cell->cls == CS_CLASS_UCS2_BOM) out->length = 0;
}

void Cs_Ucs2ToUcs4Le(const CharCell* cell, CharCell* out) {
  CharCell wide;
  Cs_Ucs2ToUcs4(cell, &wide);
  // The middle cell is big-endian, so its value is read that way and written again in
  // little-endian order.
  SetUcs4Cell(out, CsUcs4Value(wide.bytes, true), cell->cls == CS_CLASS_UCS2_BOM ? 0 : wide.length, false);
}

// Supplies a local confidence variable when the caller has none, so the detector gets a valid
// pointer; Cs_GroupDetect itself passes a null on.
int32_t Cs_DetectInGroup(int32_t group, const uint8_t* bytes, int32_t length, int32_t final, int32_t* confidence) {
  int32_t scratch = 0;
  return Cs_GroupDetect(group, bytes, length, final, confidence ? confidence : &scratch);
}

int32_t Cs_GroupDetect(int32_t group, const uint8_t* bytes, int32_t length, int32_t final, int32_t* confidence) {
  if (confidence) *confidence = 0;
  const CharsetGroupOps* ops = Cs_GroupOps(group);
  if (!ops || !ops->detect) return -1;
  return ops->detect(bytes, length, final, confidence);
}

// Returns a charset id, or -2 while undecided. Byte-order marks come first, then a zero in just
// one of the first two bytes, as in 00 41 for big-endian UTF-16. The UTF-8 count runs only on the
// final call, because earlier text could still change the balance.
int32_t Cs_DetectUnicode(const uint8_t* b, int32_t n, int32_t final, int32_t* confidence) {
  auto found = [&](CharsetId id, int32_t c) {
    if (confidence) *confidence = c;
    return id;
  };
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return found(CHARSET_UTF_16BE, 100);
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return found(CHARSET_UTF_16LE, 100);
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return found(CHARSET_UTF_8, 100);
  if (n >= 3) {
    if (b[0] == 0 && b[1] != 0) return found(CHARSET_UTF_16BE, 100);
    if (b[0] != 0 && b[1] == 0) return found(CHARSET_UTF_16LE, 100);
  }
  if (!final || n <= 0) return -2;
  int32_t good = 0, bad = 0;
  int32_t pos = 0;
  while (pos < n) {
    // ASCII bytes count for neither side, so pure ASCII ends with 0 against 0 and stays undecided.
    if (b[pos] < 0x80) {
      pos++;
      continue;
    }
    uint32_t cls = 0;
    int32_t len = Cs_Utf8CharLength(b + pos, n - pos, &cls);
    if (len == 0) break;
    if (len > 0) {
      good += len;
      pos += len;
    } else {
      if (cls != CS_CLASS_UTF8_BOM) bad += -len;
      pos += -len;
    }
  }
  // This also keeps the division below from a zero divisor. With 9 good and 3 bad bytes the
  // confidence is 6 * 100 / 12 = 50.
  if (good <= bad) return -2;
  // In 64 bits: the byte counts of a large buffer times 100 pass 32 bits.
  return found(CHARSET_UTF_8, static_cast<int32_t>(static_cast<int64_t>(good - bad) * 100 / (static_cast<int64_t>(good) + bad)));
}

int32_t Cs_DetectScore(const CsDetectCounters* c) {
  static const int32_t kWeights[10] = {255, 255, 250, 230, 190, 130, 80, 15, 1, 0};
  // 64-bit intermediates: the products overflow 32 bits on texts of a few megabytes.
  int64_t s = int64_t{c->c2} + c->c3;
  if (s == 0) return 0;
  // The invalid share picks the weight in ninths, and s above 0 keeps the index below 9 for
  // counters that are not negative. With c1 = 50, s = 100 and c4 = 100 the index is 900 / 200 = 4,
  // the weight 190, and the score 190 * 127 / 255 = 94.
  int64_t w = kWeights[(9 * int64_t{c->c4}) / (c->c4 + s)];
  return static_cast<int32_t>((w * ((255 * int64_t{c->c1}) / s)) / 255);
}
