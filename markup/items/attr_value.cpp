// Parsers of HTML attribute values.
#include "markup/items/attr_value.h"

#include <cstring>

#include "foundation/charsets/cs_convert.h"
#include "foundation/charsets/cs_scan.h"
#include "foundation/charsets/cs_table.h"
#include "foundation/text/keyword.h"
#include "foundation/text/str_handle.h"
#include "foundation/text/str_prim.h"
#include "markup/markup_chars.h"
#include "markup/html/parse_session.h"
#include "markup/xml/markup_scanner.h"

namespace {

// Turns the text of HTML attributes into numbers, colours, keyword codes, charset rows, refresh
// targets and frameset layouts, and checks input against format masks. The parsers take a pointer
// with a length and share a few small helpers for white space, digits and keyword tables. A
// frameset is parsed into one record that holds the column slots followed by the row slots; layout
// then gives each slot a reference size and, scaled from it, a display size. The decoding
// functions at the end obtain a parse session through a hook that must be installed first.
inline uint8_t At(const char* p, int32_t i) { return static_cast<uint8_t>(p[i]); }
inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Returns n when nothing but white space is left. With n at 0 the text is not read, so a null
// pointer is fine then.
int32_t SkipWhite(const char* p, int32_t n, int32_t i) {
  while (i < n && Markup_IsWhite(At(p, i))) i++;
  return i;
}

// Narrows the caller's view in place without touching the text. A null text stays null and gets
// length 0, whatever length came in.
void Trim(const char** text, int32_t* length) {
  const char* p = *text;
  int32_t n = p ? *length : 0;
  int32_t start = SkipWhite(p, n, 0);
  while (n > start && Markup_IsWhite(At(p, n - 1))) n--;
  *text = p ? p + start : p;
  *length = n - start;
}

// Compares the whole text without regard to case; a null text equals no word.
bool Equals(const char* text, int32_t length, const char* word) {
  return text && Str_EqualCStrNoCase(text, length, word) != 0;
}

// The unsigned digits at i (no sign, no white space), capped; *end gets the index behind them.
int32_t ReadDigits(const char* p, int32_t n, int32_t i, int32_t* end) {
  // The sum is 64 bits wide and is pulled back to 0x80000000 once it passes the cap, so no number
  // of digits can overflow it: 2147483647 is returned as it is, 2147483648 gives
  // ATTR_INVALID_NUMBER. Without a digit the value is 0 and *end stays at i, which is how callers
  // tell "no number" from a zero.
  uint64_t value = 0;
  while (i < n && IsDigit(At(p, i))) {
    value = value * 10 + (At(p, i) - '0');
    if (value > 0x7FFFFFFFu) value = 0x80000000u;  // sticky: stays above the cap
    i++;
  }
  *end = i;
  return value > 0x7FFFFFFFu ? ATTR_INVALID_NUMBER : static_cast<int32_t>(value);
}

// Only the upper end is checked, so the value must not be negative beyond the 32-bit range.
int32_t SaturatingProduct(int64_t value) {
  return value > 0x7FFFFFFF ? ATTR_INVALID_NUMBER : static_cast<int32_t>(value);
}

}  // namespace

// ---- Integers and lengths ----

int32_t Attr_ParseInt(const char* text, int32_t length, const char** end, int32_t* remaining) {
  // White space is skipped here so that the test for "no digits" can compare the end pointer with
  // the place where parsing began.
  int32_t i = SkipWhite(text, length, 0);
  const char* endAt = nullptr;
  int32_t rest = 0;
  int32_t value = Str_ParseInt(text + i, length - i, &endAt, &rest, 10, nullptr);
  if (endAt == text + i) endAt = text, rest = length;  // no digits: the text as given
  if (end) *end = endAt;
  if (remaining) *remaining = rest;
  return value;
}

// For "  +12px" the sign is at 2 and the digits end at 5, so *end points at "px" and *remaining is
// 2. A lone "+" counts as no number: the end goes back to the start of the text, before the white
// space and the sign.
int32_t Attr_ParseUnsigned(const char* text, int32_t length, const char** end, int32_t* remaining) {
  int32_t i = SkipWhite(text, length, 0);
  if (i < length && text[i] == '+') i++;
  int32_t stop = i;
  int32_t value = ReadDigits(text, length, i, &stop);
  if (stop == i) stop = 0;
  if (end) *end = text + stop;
  if (remaining) *remaining = length - stop;
  return value;
}

// Returns 1 when a number was found; on 0 the out values are left as they were. A percentage is
// given in thousandths and a plain length in whole units with its fraction dropped: "12.5%" gives
// 12500, "12.5" gives 12. The "%" must follow the number directly, so "50 %" is the plain length
// 50.
int32_t Attr_ParseLength(const char* text, int32_t length, int32_t rejectRelative, int32_t* value,
                         int32_t* isPercent) {
  int32_t i = SkipWhite(text, length, 0);
  if (i < length && text[i] == '+') i++;
  int32_t stop = i;
  const int32_t whole = ReadDigits(text, length, i, &stop);
  bool found = stop > i;
  int32_t thousandths = 0;
  i = stop;
  if (i < length && text[i] == '.') {
    // The point alone makes a number, so "." is read as 0.
    found = true;
    i++;
    int32_t digits = 0;
    while (i < length && IsDigit(At(text, i))) {
      // Digits after the third are stepped over without being used, which still brings i to a "%"
      // behind them: "33.3333%" gives 33333.
      if (digits < 3) thousandths = thousandths * 10 + (At(text, i) - '0'), digits++;
      i++;
    }
    // Short fractions are padded to three digits, so the 5 of "12.5" becomes 500.
    for (; digits < 3; digits++) thousandths *= 10;
  }
  if (!found) return 0;
  if (i < length && text[i] == '%') {
    *value = SaturatingProduct(static_cast<int64_t>(whole) * 1000 + thousandths);
    *isPercent = 1;
    return 1;
  }
  // With rejectRelative set "3*" is no length; otherwise it is read as 3 and the star is ignored.
  if (rejectRelative && i < length && text[i] == '*') return 0;
  *value = whole;
  *isPercent = 0;
  return 1;
}

// Computes a * b / c rounded to the nearest integer, halves upwards; a and b must not be negative.
// The equality shortcuts come before the test of c, so b == c returns a even when both are 0.
int32_t Attr_MulDivUnsigned(int32_t a, int32_t b, int32_t c) {
  if (b == c) return a;
  if (a == c) return b;
  if (a == 0 || b == 0) return 0;
  if (c <= 0) return ATTR_INVALID_NUMBER;
  const uint64_t twice = 2 * static_cast<uint64_t>(a) * static_cast<uint64_t>(b);
  // The doubled product carries the half that decides the rounding: 5 * 1 / 2 gives 10 / 2 = 5,
  // then (5 + 1) / 2 = 3. Twice the product of two 31-bit values still fits in 64 bits.
  const uint64_t q = (twice / static_cast<uint64_t>(c) + 1) / 2;
  return q > 0x7FFFFFFFu ? ATTR_INVALID_NUMBER : static_cast<int32_t>(q);
}

// Works on magnitudes and restores the sign from the number of negative operands, so halves round
// away from zero on both sides.
int32_t Attr_MulDiv(int32_t a, int32_t b, int32_t c) {
  if (b == c) return a;
  if (a == c) return b;
  int32_t negatives = 0;
  const auto magnitude = [&negatives](int32_t v) {
    if (v >= 0) return v;
    negatives++;
    // INT32_MIN has no positive counterpart in 32 bits, so the nearest value stands in for it.
    return v == INT32_MIN ? INT32_MAX : -v;
  };
  const int32_t ma = magnitude(a), mb = magnitude(b), mc = magnitude(c);
  const int32_t r = Attr_MulDivUnsigned(ma, mb, mc);
  if ((negatives & 1) == 0) return r;
  // A negative result that does not fit becomes INT32_MIN, since negating the marker would give an
  // ordinary-looking number.
  return r == ATTR_INVALID_NUMBER ? INT32_MIN : -r;
}

// ---- Colours ----

uint32_t Attr_ParseColor(const char* text, int32_t length) {
  // Missing text gives 0 with an empty top byte, which sets it apart from the opaque 0xFF000000
  // that unusable text ends in.
  if (!text || length <= 0) return 0;
  Trim(&text, &length);
  if (length > 0) {
    if (const KwColorRow* row = Kw_FindColorName(text, length)) return row->color;
  }
  if (length > 0 && text[0] == '#') text++, length--;
  if (length < 4) return 0xFF000000u;
  // The digits are cut into three groups of k, rounded up, so the last group may be short or
  // empty. "#12345" has length 5 and k = 2, hence the groups 12, 34 and 5, and the colour
  // 0xFF123450.
  const int32_t k = (length + 2) / 3;
  uint32_t color = 0xFF000000u;
  for (int32_t component = 0; component < 3; component++) {
    const int32_t start = component * k;
    int32_t groupLength = length - start;
    if (groupLength > k) groupLength = k;
    uint32_t v = 0;
    // Just the first two characters of a group count, so "123456789" gives 12, 45 and 78. A
    // missing character or one that is no hexadecimal digit counts as 0 but keeps its place.
    for (int32_t pos = 0; pos < 2; pos++) {
      v *= 16;
      if (pos < groupLength) {
        const int32_t d = Str_DigitValue(At(text, start + pos));
        if (d >= 0 && d < 16) v += static_cast<uint32_t>(d);
      }
    }
    // The components go to bits 16, 8 and 0, in the order red, green, blue.
    color |= v << (16 - 8 * component);
  }
  return color;
}

// ---- Lists of lengths ----

int32_t Attr_ParseMultiLength(const char* text, int32_t length, int32_t* values, int32_t* kinds) {
  // Without both arrays the call only counts. A caller counts first, makes the arrays that large
  // and calls again with the same text.
  const bool fill = values && kinds;
  int32_t count = 0;
  int32_t i = 0;
  if (!text) length = 0;
  while (true) {
    while (i < length && (Markup_IsWhite(At(text, i)) || text[i] == ',')) i++;
    if (i >= length) break;
    const int32_t start = i;
    while (i < length && !Markup_IsWhite(At(text, i)) && text[i] != ',') i++;
    if (fill) {
      int32_t stop = start;
      const int32_t digits = start < i && text[start] == '+' ? start + 1 : start;
      // Reading stops at i, the end of this item. An item without digits, such as "abc", becomes 0
      // pixels.
      int32_t value = ReadDigits(text, i, digits, &stop);
      int32_t kind = ATTR_LENGTH_PIXELS;
      if (stop < i && text[stop] == '%') {
        kind = ATTR_LENGTH_PERCENT;
      } else if (stop < i && text[stop] == '*') {
        kind = ATTR_LENGTH_RELATIVE;
        // Both "*" and "0*" get weight 1, so a relative track from this parser always has a share.
        // "100,50%,*" gives 100 pixels, 50 percent and weight 1.
        if (value == 0) value = 1;
      }
      values[count] = value;
      kinds[count] = kind;
    }
    count++;
  }
  // An empty list means one relative track that takes all the space. The count is therefore never
  // 0, and the arrays need room for at least one entry.
  if (count == 0) {
    if (fill) values[0] = 1, kinds[0] = ATTR_LENGTH_RELATIVE;
    return 1;
  }
  return count;
}

// ---- Framesets ----

int32_t Attr_FramesetSpecSize(const FramesetSpec* frames) { return Attr_FramesetSpecSizeFor(frames->columns + frames->rows); }

static void SourceText(Atom atom, const char** text, int32_t* length) {
  *text = atom ? Atom_Text(atom) : nullptr;
  *length = atom ? Atom_Length(atom) : 0;
}

// Returns a new block that the caller owns, or null when memory runs out. The texts are parsed
// twice, first to count and then to fill, with the allocations in between.
FramesetSpec* Attr_ParseFramesetSpec(const FramesetSource* source) {
  const char* colsText;
  const char* rowsText;
  int32_t colsLength, rowsLength;
  SourceText(source->cols, &colsText, &colsLength);
  SourceText(source->rows, &rowsText, &rowsLength);
  // The counts come from the texts themselves, so a record whose counts disagree cannot make the
  // parse write past the slots.
  const int32_t columns = Attr_ParseMultiLength(colsText, colsLength, nullptr, nullptr);
  const int32_t rows = Attr_ParseMultiLength(rowsText, rowsLength, nullptr, nullptr);
  // One pair of scratch arrays serves columns and rows in turn, so it is made for the longer list.
  const int32_t most = columns > rows ? columns : rows;
  // Zeroed memory matters for slots that get no carried words below, as their carried part is not
  // written.
  FramesetSpec* frames = static_cast<FramesetSpec*>(Mem_AllocZeroed(Attr_FramesetSpecSizeFor(columns + rows)));
  int32_t* values = static_cast<int32_t*>(Mem_Alloc(most * static_cast<int32_t>(sizeof(int32_t))));
  int32_t* kinds = static_cast<int32_t*>(Mem_Alloc(most * static_cast<int32_t>(sizeof(int32_t))));
  // The three blocks are tested together, so whichever of them were made are released here.
  if (!frames || !values || !kinds) {
    if (frames) Mem_Free(frames);
    if (values) Mem_Free(values);
    if (kinds) Mem_Free(kinds);
    return nullptr;
  }
  // Atom texts may move with each allocation: read them again now that all are made.
  SourceText(source->cols, &colsText, &colsLength);
  SourceText(source->rows, &rowsText, &rowsLength);
  frames->frozen = 0;
  frames->columns = columns;
  frames->rows = rows;
  frames->borderWidth = source->borderWidth;
  const FramesetTrackWords* words = nullptr;
  int32_t wordCount = 0;
  if (source->tracks) {
    words = static_cast<const FramesetTrackWords*>(Mem_Lock(source->tracks));
    // The handle's real size bounds the word index later, whatever counts the source record
    // claims.
    wordCount = Mem_GetHandleSize(source->tracks) / static_cast<int32_t>(sizeof(FramesetTrackWords));
  }
  // Fills one direction: first is the place in the slots, wordBase the place in the carried words.
  // The text is parsed into the scratch arrays, which the next call overwrites.
  const auto fillGroup = [&](const char* text, int32_t length, int32_t first, int32_t count, int32_t wordBase,
                             int32_t sourceCount) {
    Attr_ParseMultiLength(text, length, values, kinds);
    for (int32_t i = 0; i < count; i++) {
      FramesetSlot* slot = &frames->slots[first + i];
      slot->value = values[i];
      slot->kind = kinds[i] == ATTR_LENGTH_PERCENT    ? FRAME_TRACK_PERCENT
                   : kinds[i] == ATTR_LENGTH_RELATIVE ? FRAME_TRACK_RELATIVE
                                                      : FRAME_TRACK_PIXELS;
      if (words && i < sourceCount && wordBase + i < wordCount) slot->carried = words[wordBase + i];
    }
  };
  fillGroup(colsText, colsLength, 0, columns, 0, source->columns);
  // Row slots start behind the parsed columns, but row words start behind the columns the source
  // record counted. With 2 parsed and 3 recorded columns, the rows begin at slot 2 and at word 3.
  fillGroup(rowsText, rowsLength, columns, rows, source->columns, source->rowCount);
  if (source->tracks) Mem_Unlock(source->tracks);
  Mem_Free(values);
  Mem_Free(kinds);
  return frames;
}

// Sizes columns and rows independently. It may be called again for a new window size, as the sizes
// are worked out afresh from kind and value; a frozen frameset keeps what it has.
void Attr_LayoutFrameset(FramesetSpec* frames, int32_t width, int32_t height, int32_t referenceWidth,
                         int32_t referenceHeight) {
  if (frames->frozen) return;
  const auto lessBorders = [frames](int32_t size, int32_t count) {
    // Borders lie only between tracks: width 600 with 3 columns and a border of 5 leaves 600 - 2 *
    // 5 = 590. Too little room gives 0 rather than a negative size.
    const int64_t v = static_cast<int64_t>(size) - static_cast<int64_t>(count - 1) * frames->borderWidth;
    return v > 0 ? static_cast<int32_t>(v) : 0;
  };
  Attr_SizeFramesetGroup(frames, lessBorders(width, frames->columns), lessBorders(referenceWidth, frames->columns), 0,
                         frames->columns);
  Attr_SizeFramesetGroup(frames, lessBorders(height, frames->rows), lessBorders(referenceHeight, frames->rows),
                         frames->columns, frames->rows);
}

// Shares total among the tracks of one kind in proportion to their weights (or 1 each); the
// rounding is cumulative, so the shares add up to total exactly.
static void Spread(FramesetSpec* frames, int32_t first, int32_t count, int32_t total, int32_t kind, int32_t sum,
                   bool byWeight) {
  int64_t weight = 0;
  int32_t given = 0;
  for (int32_t i = first; i < first + count; i++) {
    FramesetSlot* slot = &frames->slots[i];
    // Tracks of other kinds keep the reference size they already have.
    if (slot->kind != kind) continue;
    weight += byWeight ? slot->value : 1;
    // Each share is the difference between two rounded running totals. Total 100 over weights 1,
    // 1, 1 gives 33, 67, 100 and so the shares 33, 34, 33. This adds up only if sum is the weight
    // of exactly the tracks of this kind.
    const int32_t upTo = Attr_MulDiv(total, weight > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(weight), sum);
    slot->referenceSize = upTo - given;
    given = upTo;
  }
}

void Attr_SpreadByWeight(FramesetSpec* frames, int32_t first, int32_t count, int32_t total, int32_t kind,
                         int32_t weightSum) {
  Spread(frames, first, count, total, kind, weightSum, true);
}

// Serves groups whose weights are all 0, where a weighted share would divide by zero. slotCount
// must be the number of tracks of that kind, not of the whole group.
void Attr_SpreadEvenly(FramesetSpec* frames, int32_t first, int32_t count, int32_t total, int32_t kind,
                       int32_t slotCount) {
  Spread(frames, first, count, total, kind, slotCount, false);
}

// Works in two stages: kinds and values give reference sizes that fill the reference length, and
// these are then scaled to the display length. first and count pick the columns or the rows out of
// the shared slot array.
void Attr_SizeFramesetGroup(FramesetSpec* frames, int32_t size, int32_t reference, int32_t first, int32_t count) {
  FramesetSlot* slots = frames->slots + first;
  if (reference <= 0) {
    for (int32_t i = 0; i < count; i++) slots[i].referenceSize = 0;
  } else {
    // The sums are 64 bits wide because several values near the 32-bit limit can meet in one
    // group.
    int64_t pixels = 0, percentPixels = 0, percentSum = 0, weights = 0;
    int32_t pixelTracks = 0, percentTracks = 0, relativeTracks = 0;
    for (int32_t i = 0; i < count; i++) {
      FramesetSlot* slot = &slots[i];
      if (slot->kind == FRAME_TRACK_PIXELS) {
        slot->referenceSize = slot->value;
        pixels += slot->value, pixelTracks++;
      } else if (slot->kind == FRAME_TRACK_PERCENT) {
        // With a reference of 800, 25 percent gives 200.
        slot->referenceSize = Attr_MulDiv(reference, slot->value, 100);
        percentPixels += slot->referenceSize, percentSum += slot->value, percentTracks++;
      } else {
        slot->referenceSize = 0;
        weights += slot->value, relativeTracks++;
      }
    }
    // Spread limits its running weight in the same way, so the last track still reaches the sum
    // and gets the remainder.
    const auto clamp = [](int64_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(v); };
    if (pixels + percentPixels == reference) {
      // the sizes stand
    } else if (relativeTracks > 0 && pixels + percentPixels < reference) {
      // Relative tracks take what pixels and percentages leave. For "200,25%,*,3*" and 800 that is
      // 800 - 200 - 200 = 400, shared as 100 and 300.
      const int32_t rest = static_cast<int32_t>(reference - pixels - percentPixels);
      if (weights > 0) {
        Attr_SpreadByWeight(frames, first, count, rest, FRAME_TRACK_RELATIVE, clamp(weights));
      } else {
        Attr_SpreadEvenly(frames, first, count, rest, FRAME_TRACK_RELATIVE, relativeTracks);
      }
    } else if (percentTracks > 0 && pixels < reference) {
      // With no relative track to fill the gap, or with percentages that ask for too much, the
      // percentage tracks share all that the pixels leave. "200,25%,25%" in 800 gives 200, 300,
      // 300. Relative tracks stay at 0 here.
      const int32_t rest = static_cast<int32_t>(reference - pixels);
      if (percentSum > 0) {
        Attr_SpreadByWeight(frames, first, count, rest, FRAME_TRACK_PERCENT, clamp(percentSum));
      } else {
        Attr_SpreadEvenly(frames, first, count, rest, FRAME_TRACK_PERCENT, percentTracks);
      }
    } else {
      // Here the pixel tracks alone must fill the reference, so percentages give up their space
      // first.
      for (int32_t i = 0; i < count; i++)
        if (slots[i].kind == FRAME_TRACK_PERCENT) slots[i].referenceSize = 0;
      if (pixels > 0) {
        // Pixel sizes act as weights and may grow or shrink: "100,300" in 800 becomes 200 and 600.
        Attr_SpreadByWeight(frames, first, count, reference, FRAME_TRACK_PIXELS, clamp(pixels));
      } else if (pixelTracks > 0) {
        Attr_SpreadEvenly(frames, first, count, reference, FRAME_TRACK_PIXELS, pixelTracks);
      }
    }
  }
  // The second stage rounds running totals as well, so the display sizes add up without gaps.
  // Reference sizes 33, 34, 33 scaled from 100 to 50 give the totals 17, 34, 50 and the sizes 17,
  // 17, 16.
  int32_t shown = 0;
  int64_t running = 0;
  for (int32_t i = 0; i < count; i++) {
    FramesetSlot* slot = &slots[i];
    if (size == reference) {
      slot->displaySize = slot->referenceSize;
      continue;
    }
    int32_t upTo;
    if (reference > 0) {
      running += slot->referenceSize;
      upTo = Attr_MulDiv(running > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(running), size, reference);
    } else {
      // Without a reference length there are no proportions to follow, so the tracks share the
      // display size evenly.
      upTo = Attr_MulDiv(size, i + 1, count);
    }
    slot->displaySize = upTo - shown;
    shown = upTo;
  }
}

// Moves the border between track index and its successor by delta display units. Returns 1 when
// moved, or 0 with nothing changed.
int32_t Attr_MoveFramesetBorder(FramesetSpec* frames, int32_t index, int32_t delta, int32_t referenceTotal,
                                int32_t displayTotal, int32_t columns) {
  const int32_t first = columns ? 0 : frames->columns;
  const int32_t count = columns ? frames->columns : frames->rows;
  // The last track has no border behind it, so it is refused like an index out of range.
  if (index < 0 || index + 1 >= count) return 0;
  FramesetSlot* a = &frames->slots[first + index];
  FramesetSlot* b = a + 1;
  const int64_t newA = static_cast<int64_t>(a->displaySize) + delta;
  const int64_t newB = static_cast<int64_t>(b->displaySize) - delta;
  // Both neighbours must keep at least one unit; a move that goes too far is refused as a whole,
  // not shortened.
  if (newA < 1 || newB < 1 || newA > 0x7FFFFFFF || newB > 0x7FFFFFFF) return 0;
  a->displaySize = static_cast<int32_t>(newA);
  b->displaySize = static_cast<int32_t>(newB);
  // At equal scale both sizes can change by the same amount.
  if (referenceTotal == displayTotal) {
    a->referenceSize += delta;
    b->referenceSize -= delta;
    return 1;
  }
  const int64_t p = referenceTotal > 0 ? referenceTotal : 0;
  const int64_t q = displayTotal > 0 ? displayTotal : 0;
  // The second track later gets whatever the first leaves of this sum, so the pair's reference
  // total, and with it the other tracks, stays as it was.
  const int64_t sum = static_cast<int64_t>(a->referenceSize) + b->referenceSize;
  int64_t size = p == 0 ? a->displaySize / 2 : static_cast<int64_t>(a->displaySize) * (p > q ? p : q) / p;
  if (size > 0x7FFFFFFF) size = 0x7FFFFFFF;
  a->referenceSize = static_cast<int32_t>(size);
  b->referenceSize = static_cast<int32_t>(sum - size);
  return 1;
}

// Turns each track of one direction into a pixel track of its present reference size. Moving a
// border changes only the sizes, and the next layout would compute them again from the old kinds
// and values without this step.
void Attr_FixFramesetSizes(FramesetSpec* frames, int32_t columns) {
  const int32_t first = columns ? 0 : frames->columns;
  const int32_t count = columns ? frames->columns : frames->rows;
  for (int32_t i = first; i < first + count; i++) {
    frames->slots[i].kind = FRAME_TRACK_PIXELS;
    frames->slots[i].value = frames->slots[i].referenceSize;
  }
}

// With keep set nothing is released, for the case that the atoms and the handle live on elsewhere.
// The record is cleared either way, so a second call finds nothing to release.
void Attr_FreeValue(FramesetSource* source, int32_t keep) {
  if (!keep) {
    if (source->rows) Atom_Release(source->rows);
    if (source->cols) Atom_Release(source->cols);
    if (source->tracks) Mem_FreeHandle(source->tracks);
  }
  *source = FramesetSource{};
}

// ---- Keyword attributes ----

namespace {

struct WordCode {
  const char* word;
  int32_t code;
};

// The first equal word wins. A null text matches no row and so gives the fallback code.
int32_t LookUp(const char* text, int32_t length, const WordCode* table, int32_t count, int32_t otherwise) {
  for (int32_t i = 0; i < count; i++)
    if (Equals(text, length, table[i].word)) return table[i].code;
  return otherwise;
}

// Takes the row count from the array type, so a table can grow without a number to keep in step.
template <int32_t N>
int32_t LookUp(const char* text, int32_t length, const WordCode (&table)[N], int32_t otherwise) {
  return LookUp(text, length, table, N, otherwise);
}

}  // namespace

// A missing or unknown type falls back to 0, the code of "text".
int32_t Attr_ParseInputType(const char* text, int32_t length) {
  static const WordCode kTypes[] = {{"text", 0},   {"password", 1}, {"checkbox", 2}, {"radio", 3},
                                    {"submit", 4}, {"reset", 5},    {"file", 6},     {"hidden", 7},
                                    {"image", 8},  {"button", 9}};
  if (!text) return 0;
  Trim(&text, &length);
  return LookUp(text, length, kTypes, 0);
}

// Returns 0 for a missing text and for any other word, so callers can tell "no" from "not said".
int32_t Attr_ParseYesNo(const char* text, int32_t length) {
  static const WordCode kWords[] = {{"yes", ATTR_YES}, {"no", ATTR_NO}};
  if (!text) return 0;
  Trim(&text, &length);
  return LookUp(text, length, kWords, 0);
}

// The attribute counts as set unless its text says otherwise: missing, empty and unknown text give
// 1, while "no" and a number equal to 0, such as "0" or "+0", give 0.
int32_t Attr_ParseFlag(const char* text, int32_t length) {
  if (!text) return 1;
  Trim(&text, &length);
  if (Equals(text, length, "yes")) return 1;
  if (Equals(text, length, "no")) return 0;
  int32_t stop = 0;
  const int32_t value = ReadDigits(text, length, length > 0 && text[0] == '+' ? 1 : 0, &stop);
  // No digits were read: stop is still at the start, or just behind a lone "+".
  if (stop == 0 || (stop == 1 && text[0] == '+')) return 1;
  return value == 0 ? 0 : 1;
}

// The text is compared untrimmed, so surrounding white space makes the word unknown, as in the
// align and clear parsers below.
int32_t Attr_ParseValign(const char* text, int32_t length) {
  static const WordCode kWords[] = {{"middle", ATTR_KW_MIDDLE},     {"absmiddle", ATTR_KW_MIDDLE},
                                    {"top", ATTR_KW_TOP},           {"texttop", ATTR_KW_TEXT_TOP},
                                    {"bottom", ATTR_KW_BOTTOM},     {"absbottom", ATTR_KW_TEXT_BOTTOM},
                                    {"baseline", ATTR_KW_BASELINE}};
  return LookUp(text, length, kWords, ATTR_KW_UNKNOWN);
}

// The two tables accept the same words; alternativeCodes changes the codes of left, right and
// center, while justify has one code in both.
int32_t Attr_ParseAlign(const char* text, int32_t length, int32_t alternativeCodes) {
  static const WordCode kWords[] = {
      {"left", ATTR_KW_LEFT}, {"right", ATTR_KW_RIGHT}, {"center", ATTR_KW_CENTER}, {"justify", ATTR_KW_JUSTIFY}};
  static const WordCode kAlternative[] = {{"left", ATTR_KW_ALIGN_LEFT},
                                          {"right", ATTR_KW_ALIGN_RIGHT},
                                          {"center", ATTR_KW_ALIGN_CENTER},
                                          {"justify", ATTR_KW_JUSTIFY}};
  return alternativeCodes ? LookUp(text, length, kAlternative, ATTR_KW_UNKNOWN)
                          : LookUp(text, length, kWords, ATTR_KW_UNKNOWN);
}

int32_t Attr_ParseClear(const char* text, int32_t length) {
  static const WordCode kWords[] = {{"left", ATTR_KW_LEFT},
                                    {"right", ATTR_KW_RIGHT},
                                    {"all", ATTR_KW_BOTH},
                                    {"both", ATTR_KW_BOTH},
                                    {"none", ATTR_KW_NONE}};
  return LookUp(text, length, kWords, ATTR_KW_UNKNOWN);
}

// Collects one bit for each known media type in a comma-separated list. Unknown types add nothing,
// so 0 can mean a missing text or a list without a known type.
uint32_t Attr_ParseMediaList(const char* text, int32_t length) {
  if (!text) return 0;
  Trim(&text, &length);
  uint32_t bits = 0;
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    while (i < length && text[i] != ',') i++;
    const char* item = text + start;
    int32_t itemLength = i - start;
    // Behind the last item this goes one past length, which the loop test allows for.
    i++;  // over the comma
    Trim(&item, &itemLength);
    // Only the first word of an item is looked up; anything behind white space is ignored.
    int32_t word = 0;
    while (word < itemLength && !Markup_IsWhite(At(item, word))) word++;
    if (word == 0) continue;
    if (const KwMediaRow* row = Kw_FindMediaType(item, word)) {
      const int32_t id = static_cast<int16_t>(row->row.id);
      // Ids outside 0 to 31 have no bit in the result, and shifting by them would be undefined.
      if (id >= 0 && id < 32) bits |= 1u << id;
    }
  }
  return bits;
}

// The bits are independent and add up: a title attribute on a button gives 1 | 4 = 5.
uint32_t Attr_GetTraitBits(int32_t attrId, int32_t elementId) {
  constexpr int32_t kAttrTitle = 123, kElementButton = 16, kElementHr = 46;
  uint32_t bits = attrId == kAttrTitle ? 1u : 0u;
  if (elementId == kElementButton) bits |= 4;
  if (elementId == kElementHr) bits |= 2;
  return bits;
}

// ---- Charsets ----

const CharsetInfo* Attr_PickCharset(const char* text, int32_t length, CharsetId wanted) {
  if (!text) return nullptr;
  // The first pass accepts only the wanted charset, wherever it stands in the list; the second
  // takes the first name that is known at all. Null means that no name was known.
  for (int32_t pass = 0; pass < 2; pass++) {
    int32_t i = 0;
    while (i < length) {
      while (i < length && (text[i] == ' ' || text[i] == ',' || text[i] == '\t')) i++;
      const int32_t start = i;
      while (i < length && text[i] != ' ' && text[i] != ',' && text[i] != '\t') i++;
      if (i == start) continue;
      const CharsetInfo* row = Cs_FindByName(text + start, i - start);
      if (row && (pass == 1 || Cs_RowId(row) == wanted)) return row;
    }
  }
  return nullptr;
}

// ---- Refresh ----

int32_t Attr_ParseRefresh(const AttrCountedText* value, int32_t* delayMs, AttrCountedText* url) {
  url->bytes = nullptr;
  url->length = 0;
  *delayMs = -1;
  const char* p = value->bytes;
  const int32_t n = p ? value->length : 0;
  int32_t i = SkipWhite(p, n, 0);
  if (i < n && p[i] == '+') i++;
  int32_t stop = i;
  const int32_t seconds = ReadDigits(p, n, i, &stop);
  if (stop == i) return 0;
  *delayMs = SaturatingProduct(static_cast<int64_t>(seconds) * 1000);
  i = stop;
  // A fraction is stepped over but not used, so "2.9" waits 2000 milliseconds.
  if (i < n && p[i] == '.') {
    i++;
    while (i < n && IsDigit(At(p, i))) i++;
  }
  while (i < n && (p[i] == '\t' || p[i] == '\n' || p[i] == '\r' || p[i] == ' ' || p[i] == ';')) i++;
  // Anything but "url" behind the delay is ignored, and the delay stands alone.
  if (i >= n || n - i < 3 || Str_CompareNNoCase(p + i, "url", 3) != 0) return 1;
  i = SkipWhite(p, n, i + 3);
  if (i >= n || p[i] != '=') return 1;
  i = SkipWhite(p, n, i + 1);
  if (i >= n) return 1;
  if (p[i] == '"' || p[i] == '\'') {
    const char quote = p[i];
    const int32_t start = i + 1;
    // Without a closing quote the URL runs to the end of the text.
    int32_t close = start;
    while (close < n && p[close] != quote) close++;
    url->bytes = p + start;
    url->length = close - start;
    return 1;
  }
  url->bytes = p + i;
  // An unquoted URL takes the whole rest, including any trailing white space.
  url->length = n - i;
  return 1;
}

// ---- Input-format masks ----

namespace {

enum : uint32_t {
  MASK_UPPER = 1,
  MASK_LOWER = 2,
  MASK_DIGIT = 4,
  MASK_MARK = 8,  // punctuation and symbols
  MASK_SPACE = 16,
  MASK_ANY = 31,
};

// Sorts a character into one class. 0 means that no mask letter accepts it, not even M, because
// matching needs a common bit.
uint32_t MaskClass(uint32_t code) {
  // Codes above Latin-1 are not classified and therefore fit each letter.
  if (code > 255) return MASK_ANY;
  if (code == 0x20 || code == 0xA0) return MASK_SPACE;
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return 0;
  if (code >= '0' && code <= '9') return MASK_DIGIT;
  if (code >= 'A' && code <= 'Z') return MASK_UPPER;
  if (code >= 'a' && code <= 'z') return MASK_LOWER;
  if (code < 0x80) return MASK_MARK;
  if (code == 0xAA || code == 0xB5 || code == 0xBA) return MASK_LOWER;
  // The soft hyphen, the superscript digits and the fractions belong to no class.
  if (code == 0xAD || code == 0xB2 || code == 0xB3 || code == 0xB9 || (code >= 0xBC && code <= 0xBE)) return 0;
  if (code < 0xC0 || code == 0xD7 || code == 0xF7) return MASK_MARK;
  // What is left are the accented letters: capitals up to 0xDE, small letters from 0xDF.
  return code <= 0xDE ? MASK_UPPER : MASK_LOWER;
}

// Lists the classes a mask letter takes. Space is accepted by each of them, and N differs from n
// only in refusing marks.
uint32_t LetterAccepts(uint8_t letter) {
  switch (letter) {
    case 'A': return MASK_UPPER | MASK_MARK | MASK_SPACE;
    case 'a': return MASK_LOWER | MASK_MARK | MASK_SPACE;
    case 'N': return MASK_DIGIT | MASK_SPACE;
    case 'n': return MASK_DIGIT | MASK_MARK | MASK_SPACE;
    case 'X': return MASK_UPPER | MASK_DIGIT | MASK_MARK | MASK_SPACE;
    case 'x': return MASK_LOWER | MASK_DIGIT | MASK_MARK | MASK_SPACE;
    default: return MASK_ANY;  // M and m
  }
}

// One element of a mask.
struct MaskElement {
  int32_t escaped;  // 1: `byte` is a literal byte
  uint8_t byte;     // the letter or the escaped byte
  int32_t count;    // characters asked for
  int32_t star;     // any number of characters
};

// Reads the element at *i: 1 read, 0 not well formed.
int32_t NextElement(const char* mask, int32_t length, int32_t* i, MaskElement* element) {
  const int32_t at = *i;
  const uint8_t c = At(mask, at);
  *element = MaskElement{0, c, 1, 0};
  if (Attr_IsFormatChar(c)) {
    *i = at + 1;
    return 1;
  }
  if (c == '\\') {
    // A backslash at the end of the mask has nothing to escape.
    if (at + 1 >= length) return 0;
    element->escaped = 1;
    element->byte = At(mask, at + 1);
    *i = at + 2;
    return 1;
  }
  if (c == '*' || IsDigit(c)) {
    int32_t stop = at + 1;
    // "3N" asks for three characters; for "*N" the count is not used.
    if (c != '*') element->count = ReadDigits(mask, length, at, &stop);
    else element->star = 1, element->count = 0;
    // The counted and open elements come last: a letter, then the end of the mask.
    if (stop + 1 != length || !Attr_IsFormatChar(At(mask, stop))) return 0;
    element->byte = At(mask, stop);
    *i = length;
    return 1;
  }
  // A literal character must be escaped, so a bare one makes the mask malformed.
  return 0;
}

}  // namespace

int32_t Attr_IsFormatChar(int32_t character) {
  switch (character) {
    case 'A': case 'a': case 'N': case 'n': case 'X': case 'x': case 'M': case 'm': return 1;
    default: return 0;
  }
}

// Adds up the characters a mask asks for: "\-3N" gives 1 + 3 = 4. An open element ends the sum, so
// "NN*A" gives 2. No mask gives 0, a malformed one -1.
int32_t Attr_FormatLength(const char* mask, int32_t length) {
  if (!mask || length <= 0) return 0;
  int64_t total = 0;
  int32_t i = 0;
  while (i < length) {
    MaskElement element;
    if (!NextElement(mask, length, &i, &element)) return -1;
    if (element.star) break;
    total += element.count;
  }
  return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
}

// Returns 1 when the value fits the mask. The value is decoded one character at a time, so a
// multi-byte character uses up a single mask position. A null handle is treated as an empty value.
int32_t Attr_MatchFormat(MemHandle value, const char* mask, int32_t length, CharsetId charset) {
  if (!mask || length <= 0 || Str_EqualCStrNoCase(mask, length, "*m")) return 1;
  const uint8_t* text = nullptr;
  int32_t textLength = 0;
  if (value) {
    text = static_cast<const uint8_t*>(Mem_Lock(value));
    textLength = Str_HandleLength(value);
  }
  CsDecodeContext context;
  Cs_DecodeContextInit(&context, charset);
  int32_t pos = 0;
  // The next character's UCS-2 code, or -1 at the end of the value.
  const auto next = [&]() -> int32_t {
    if (pos >= textLength) return -1;
    uint32_t code = 0;
    int32_t n = Cs_ReadCharCode(&code, text + pos, textLength - pos, &context);
    // The sign is dropped and the size alone moves the position forward.
    if (n < 0) n = -n;
    if (n == 0) n = textLength - pos;  // an incomplete character ends the value
    pos += n;
    const int32_t ucs2 = Cs_CodeToUcs2(code, charset);
    // A character without a UCS-2 code becomes 0xFFFF, which MaskClass lets through for each
    // letter.
    return ucs2 < 0 ? 0xFFFF : ucs2;
  };
  int32_t result = -1;
  int32_t i = 0;
  bool star = false;
  while (i < length && result < 0) {
    MaskElement element;
    if (!NextElement(mask, length, &i, &element)) {
      // A malformed element met before a mismatch lets the value pass, so a bad mask does not
      // block input.
      result = 1;
      break;
    }
    star = element.star != 0;
    for (int32_t k = 0; star || k < element.count; k++) {
      const int32_t code = next();
      if (code < 0) {
        // The value may end inside an open element but not while a counted one still asks for
        // characters.
        result = star ? 1 : 0;
        break;
      }
      const bool fits = element.escaped ? code == element.byte
                                        : (MaskClass(static_cast<uint32_t>(code)) & LetterAccepts(element.byte)) != 0;
      if (!fits) {
        result = 0;
        break;
      }
    }
  }
  // Still undecided means that the whole mask was met; characters left over then fail it. For
  // "NN", "12" fits, while "1" and "123" do not.
  if (result < 0) result = (star || pos >= textLength) ? 1 : 0;
  if (value) Mem_Unlock(value);
  return result;
}

// ---- Name=value pairs ----

void Attr_InitTokenizer(const char* text, int32_t length, AttrPairScanner* scanner) {
  // The scanner keeps a pointer to the text, which must stay valid until the last pair has been
  // read.
  if (!text) length = 0;
  const int32_t i = SkipWhite(text, length, 0);
  *scanner = AttrPairScanner{text ? text + i : text, length - i, nullptr, 0, nullptr, 0};
}

// Reads one pair and returns 1, or 0 at the end. Each call sets up a fresh cursor over the
// remaining text, so the scanner record alone carries the position.
int32_t Attr_NextPair(AttrPairScanner* scanner) {
  if (scanner->remaining <= 0) return 0;
  MarkupCursor cursor;
  Xml_InitCursor(&cursor, reinterpret_cast<const uint8_t*>(scanner->text), scanner->remaining);
  const int32_t answer = Xml_NextAttribute(&cursor, 1, MARKUP_MODE_HTML, nullptr, nullptr);
  if (answer != MARKUP_TOKEN) {
    // What is left is no pair (a lone ">" or "/>"): step over it so that the scan ends.
    scanner->remaining = 0;
    return 0;
  }
  scanner->name = reinterpret_cast<const char*>(cursor.name.bytes);
  scanner->nameLength = cursor.name.length;
  scanner->value = reinterpret_cast<const char*>(cursor.value.bytes);
  scanner->valueLength = cursor.value.length;
  // The cursor's position is stored back so that the next call goes on behind this pair.
  scanner->text = reinterpret_cast<const char*>(cursor.cursor);
  scanner->remaining = cursor.remaining;
  return 1;
}

// ---- Text conversion ----

static AttrFrameSessionFn g_frameSession = nullptr;

void Attr_SetFrameSessionSource(AttrFrameSessionFn source) { g_frameSession = source; }

DocParseSession* Attr_FrameSession(void* frame) { return frame && g_frameSession ? g_frameSession(frame) : nullptr; }

// Decodes the text and returns a block, a handle or an atom as an integer, according to mode; 0
// means failure. The caller must cast the result to the type that mode stands for, as the three
// wrappers below do.
uintptr_t Attr_DecodeText(const char* text, int32_t length, void* frame, int32_t fromCharset, int32_t toCharset,
                          int32_t optionIndex, int32_t mode) {
  DocParseSession* session = Attr_FrameSession(frame);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  if (!text) length = 0;
  // The first call only measures, and a negative size is a failure.
  const int32_t size = Html_SessionParseBytes(session, nullptr, bytes, length, fromCharset, toCharset, optionIndex);
  if (size < 0) return 0;
  // One byte more than measured holds the closing zero.
  uint8_t* block = static_cast<uint8_t*>(Mem_Alloc(size + 1));
  if (!block) return 0;
  const int32_t written = Html_SessionParseBytes(session, block, bytes, length, fromCharset, toCharset, optionIndex);
  if (written < 0) {
    Mem_Free(block);
    return 0;
  }
  block[written] = 0;
  // In this mode the block itself goes to the caller, who has to free it.
  if (mode == ATTR_DECODE_BLOCK) return reinterpret_cast<uintptr_t>(block);
  char* chars = reinterpret_cast<char*>(block);
  // The atom is interned with its closing zero counted in the length, the handle without it.
  const uintptr_t result = mode == ATTR_DECODE_HANDLE ? reinterpret_cast<uintptr_t>(Str_NewHandle(chars, written, 0))
                                                      : reinterpret_cast<uintptr_t>(Atom_Intern(chars, written + 1, 0));
  // Handle and atom were made from the block, which is released even if making them failed.
  Mem_Free(block);
  return result;
}

char* Attr_DecodeToBlock(const char* text, int32_t length, void* frame, int32_t fromCharset, int32_t toCharset,
                         int32_t optionIndex) {
  return reinterpret_cast<char*>(
      Attr_DecodeText(text, length, frame, fromCharset, toCharset, optionIndex, ATTR_DECODE_BLOCK));
}

MemHandle Attr_DecodeToHandle(const char* text, int32_t length, void* frame, int32_t fromCharset,
                              int32_t toCharset, int32_t optionIndex) {
  return reinterpret_cast<MemHandle>(
      Attr_DecodeText(text, length, frame, fromCharset, toCharset, optionIndex, ATTR_DECODE_HANDLE));
}

Atom Attr_DecodeToAtom(const char* text, int32_t length, void* frame, int32_t fromCharset, int32_t toCharset,
                       int32_t optionIndex) {
  return reinterpret_cast<Atom>(
      Attr_DecodeText(text, length, frame, fromCharset, toCharset, optionIndex, ATTR_DECODE_ATOM));
}
