// Font records made over the fixed-metric test font through the recording view host, and text
// width through the width cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/charsets/cs_scan.h"
#include "foundation/heap/mem.h"
#include "graphics/font_record.h"
#include "graphics/tests/recording_view_host.h"
#include "graphics/tests/test_font_table.h"

namespace {

// These tests build font records through Sub_GetFontRecord and measure text with them, against a
// frame that is really this small struct. The code under test sees only an opaque FrameRecord
// pointer and asks two installed tables about it: one for the zoom, one for the host view and the
// rectangles. A test therefore sets the fields first, then makes a record, then checks its sizes,
// metrics and widths or the calls logged by the recording host. Both tables are global, so the
// fixture installs them before each test and removes them afterwards.
struct FakeFrame {
  int32_t zoomFlags = 0, zoom = 256;
  Rect clip = {0, 0, 100, 100}, client = {0, 0, 100, 100};
  int32_t flags = 0, nesting = 0;
};
FakeFrame* Of(FrameRecord* f) { return reinterpret_cast<FakeFrame*>(f); }
// The product is taken in 64 bits and the division truncates, so 14 by 320/256 gives 17, while
// 14000 by the same zoom gives 17500 and keeps the half pixel. A nonzero input whose result would
// be 0 becomes 1.
int32_t Scale(int32_t n, int32_t by, int32_t div) {
  if (n == 0) return 0;
  const int64_t v = static_cast<int64_t>(n) * by / div;
  return v == 0 ? 1 : static_cast<int32_t>(v);
}
// The second zoom passes sizes through unchanged, so zoomFlags and zoom are the only frame fields
// that can alter a size here.
const FontFrameOps kFontOps = {
    .zoomFlags = [](FrameRecord* f) { return Of(f)->zoomFlags; },
    .fontLimits = nullptr,
    .scaleByZoom = [](FrameRecord* f, int32_t n) { return Scale(n, Of(f)->zoom, 256); },
    .scaleBySecondZoom = [](FrameRecord*, int32_t n) { return n; },
    .unscaleByZoom = [](FrameRecord* f, int32_t n) { return Scale(n, 256, Of(f)->zoom); },
    .unscaleBySecondZoom = [](FrameRecord*, int32_t n) { return n; },
};
const FrameViewOps kViewOps = {
    .describe =
        [](FrameRecord* frame, FrameViewFacts* out) -> int32_t {
          // The facts carry pointers into the FakeFrame, not copies, so the frame has to outlive
          // their use. The host view number 7 is the first number in the measureText entries
          // expected below.
          FakeFrame* f = Of(frame);
          *out = {.ops = RecordingViewHost(), .hostView = 7, .hostFrame = 0, .windowContext = 0, .browser = 0,
                  .flags = &f->flags, .paintNesting = &f->nesting, .clip = &f->clip, .client = &f->client,
                  .parent = nullptr, .top = nullptr};
          return 1;
        },
    .describeWindow = nullptr,
    .loadClientRect = nullptr,
};

FontDescription Request(int32_t size, uint8_t weight = 3) { return FontDescription{size, 0, 4, 0, 0, weight}; }

class font_record : public ::testing::Test {
 protected:
  void SetUp() override {
    Gfx_SetFontFrameOps(&kFontOps);
    Gfx_SetFrameViewOps(&kViewOps);
    RecordingViewHost_Reset();
    Sub_InitFontRecords(&list_);
    Cs_DecodeContextInit(&utf8_, CHARSET_UTF_8);
  }
  // Undoes SetUp in reverse: the records are freed while both tables are still installed.
  void TearDown() override {
    Sub_FreeFontRecords(&list_);
    Gfx_SetFrameViewOps(nullptr);
    Gfx_SetFontFrameOps(nullptr);
  }
  // Returns null when no handle could be made. The tests show that a handle survives growth of the
  // list, so keep the handle rather than this pointer across further requests.
  FontRecord* Make(int32_t size, int32_t thousandths = 0) {
    const FontDescription d = Request(size);
    return Sub_FontRecordAt(&list_, Sub_GetFontRecord(&list_, 0, nullptr, &d, thousandths, &context_));
  }
  FakeFrame frame_;
  HostFontTable table_ = TestFont_Table();
  // Holds the addresses of the two members above, so a test can change frame_.zoom and the next
  // record sees it without a new context.
  FontContext context_ = {reinterpret_cast<FrameRecord*>(&frame_), &table_, CHARSET_UTF_8};
  FontRecordList list_;
  CsDecodeContext utf8_;
};

TEST_F(font_record, records_resolve_sizes_and_take_the_host_metrics) {
  struct Case {
    int32_t size, thousandths, zoomFlags, zoom;
    int32_t fractional, recordSize, hostSize;
  };
  const Case cases[] = {
      {-4, 0, 0, 256, 0, 16, 16},          // index -4 of the table
      {-5, 0, 1, 320, 1, 17500, 18},       // 14 px zoomed by 1.25: 17.5 px kept in thousandths
      {-4, 0, 1, 320, 0, 20, 20},          // 16 px zoomed: whole
      {12, 0, 1, 320, 0, 12, 12},          // pixels are not zoomed here
      {16, 16500, 0, 256, 1, 16500, 17},   // a fractional request
      {0, 0, 0, 256, 0, 0, 1},             // 0 asks the host for 1 px, but the record has no extent
  };
  for (const Case& c : cases) {
    frame_.zoomFlags = c.zoomFlags;
    frame_.zoom = c.zoom;
    // Two cases ask for size -4 under different zooms. Emptying the list first keeps a record from
    // an earlier case from answering a later one, and the list can be used again without another
    // init.
    Sub_FreeFontRecords(&list_);
    const FontRecord* r = Make(c.size, c.thousandths);
    ASSERT_NE(r, nullptr) << c.size;
    EXPECT_EQ(r->fractional, c.fractional) << c.size << " " << c.zoom;
    EXPECT_EQ(r->size, c.recordSize) << c.size << " " << c.zoom;
    EXPECT_EQ(r->hostFont, c.hostSize) << c.size << " " << c.zoom;  // the test host's font is its size
    if (c.recordSize == 0) {
      // A 0 px font measures nothing: no ascent, no cell, every character 0 wide.
      EXPECT_EQ(r->metrics.ascent, 0);
      EXPECT_EQ(r->metrics.descent, 0);
      EXPECT_EQ(r->metrics.cellHeight, 0);
      EXPECT_EQ(r->metrics.lineHeight, 0);
      EXPECT_EQ(r->widths[static_cast<uint8_t>('a')], 0);
      EXPECT_EQ(r->widths[0xC3], 0);
      continue;
    }
    EXPECT_EQ(r->metrics.ascent, TestFont_Ascent(c.hostSize));
    EXPECT_EQ(r->metrics.cellHeight, c.hostSize);
    EXPECT_EQ(r->widths[static_cast<uint8_t>('a')], TestFont_Advance(c.hostSize));
    // 0xC3 is a UTF-8 lead byte and no character by itself, so its entry is -1, which sends the
    // measurement to the host. In the 0 px record above even this entry is 0.
    EXPECT_EQ(r->widths[0xC3], -1);
  }
}

TEST_F(font_record, equal_requests_share_one_record) {
  const FontDescription a = Request(-4), bold = Request(-4, 6);
  const uint32_t first = Sub_GetFontRecord(&list_, 1, nullptr, &a, 0, &context_);
  const uint32_t again = Sub_GetFontRecord(&list_, 1, nullptr, &a, 0, &context_);
  const uint32_t other = Sub_GetFontRecord(&list_, 1, nullptr, &bold, 0, &context_);
  const uint32_t family = Sub_GetFontRecord(&list_, 2, nullptr, &a, 0, &context_);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_NE(first, family);
  // Four requests leave three records: the repeat is shared, while another weight or another
  // second argument makes a new one.
  EXPECT_EQ(list_.count, 3);
  // Many records: the list grows and the handles stay good.
  for (int32_t size = 1; size <= 40; ++size) {
    const FontDescription d = Request(size);
    ASSERT_NE(Sub_GetFontRecord(&list_, 1, nullptr, &d, 0, &context_), 0u);
  }
  EXPECT_EQ(Sub_FontRecordAt(&list_, first)->size, 16);
  EXPECT_EQ(Sub_FontRecordAt(&list_, 0), nullptr);
  // At most 43 records exist by now, so 999 is out of range. Handle 0 means no record.
  EXPECT_EQ(Sub_FontRecordAt(&list_, 999), nullptr);
}

TEST_F(font_record, every_failed_allocation_gives_no_record) {
  const FontDescription d = Request(-4);
  // Each round makes the n-th allocation fail. When the request needed fewer than n allocations,
  // nothing failed and a record is expected. The count of 0 after a failure shows that no
  // half-made record stays in the list, so the next round starts from an empty one.
  for (int32_t n = 1; n <= 2; ++n) {
    Mem_SetDebugFailAt(n, 0);
    const uint32_t h = Sub_GetFontRecord(&list_, 0, nullptr, &d, 0, &context_);
    const int32_t calls = Mem_GetDebugAllocCalls();
    Mem_SetDebugFailAt(0, 0);
    if (n <= calls) {
      EXPECT_EQ(h, 0u) << n;
      EXPECT_EQ(list_.count, 0) << n;
    } else {
      EXPECT_NE(h, 0u) << n;
    }
  }
}

TEST_F(font_record, em_and_ex_bases) {
  FontRecord* r = Make(-4);
  int32_t scale = 0, halves = 0;
  EXPECT_EQ(Sub_FontEmBase(r, &scale), 16);
  EXPECT_EQ(scale, 1);
  EXPECT_EQ(Sub_FontExBase(r, &halves, &scale), 6);  // the host's x-height: half the ascent
  EXPECT_EQ(halves, 1);
  // Set before the next Make, because a record takes the host's metrics when it is made. Without a
  // cell height the ex base falls back to the em: 16500 with 2 halves and scale 1000 stands for
  // 8.25 px, half of 16.5.
  RecordingViewHost_Answers().noCellHeight = 1;
  r = Make(16, 16500);
  EXPECT_EQ(Sub_FontEmBase(r, &scale), 16500);
  EXPECT_EQ(scale, 1000);
  EXPECT_EQ(Sub_FontExBase(r, &halves, &scale), 16500);
  EXPECT_EQ(halves, 2);
  EXPECT_EQ(scale, 1000);
}

// A scanner whose length function calls a 0xF8 byte a malformed run of 6 bytes.
int32_t LongMalformed(const uint8_t* bytes, int32_t length, uint32_t* cls) {
  // The answer ignores length, so the caller has to cut the run to the bytes that are left.
  if (bytes[0] == 0xF8) return -6;
  return Cs_Utf8CharLength(bytes, length, cls);
}

TEST_F(font_record, width_from_the_cache_and_the_host) {
  FontRecord* font = Make(-4);  // 16 px: 8 per character
  FrameRecord* frame = context_.frame;
  struct Case {
    const char* name;
    std::string text;
    int16_t patchByte, patchWidth;
    int32_t width;
    std::vector<std::string> measurements;
  };
  const Case cases[] = {
      {"ascii from the cache", "abc", 0, 0, 24, {}},
      {"negative middle entry: one host call of one byte", "abc", 'b', -1, 24, {"measureText 7 16 b 1 35"}},
      {"two-byte character from the host", "a\xC3\xA9", 0, 0, 16, {"measureText 7 16 \xC3\xA9 2 35"}},
      {"a last single byte from the cache", "ab", 0, 0, 16, {}},
      {"a cached width of 3", "aaa", 'a', 3, 9, {}},
  };
  for (const Case& c : cases) {
    int16_t saved = 0;
    if (c.patchByte) {
      saved = font->widths[c.patchByte];
      // Patches the cache of the one record all cases share, hence the restore at the end of the
      // loop. With 'b' at -1 the sum is 8 from the cache, 8 from the host and 8 from the cache;
      // with 'a' at 3 it is 9, which shows that the cached value is used.
      font->widths[c.patchByte] = c.patchWidth;
    }
    RecordingViewHost_Log().clear();
    // The text in a block of exactly its length, so that a read past it is caught.
    std::vector<char> bytes(c.text.begin(), c.text.end());
    EXPECT_EQ(Sub_MeasureTextWidth(frame, font, bytes.data(), static_cast<int32_t>(bytes.size()), CHARSET_UTF_8,
                                   &utf8_),
              c.width)
        << c.name;
    EXPECT_EQ(RecordingViewHost_Measurements(), c.measurements) << c.name;
    if (c.patchByte) font->widths[c.patchByte] = saved;
  }
}

TEST_F(font_record, malformed_runs_never_read_past_the_end) {
  FontRecord* font = Make(-4);
  // A copy, so that utf8_ keeps the real length function for the second half of the test.
  CsDecodeContext scanner = utf8_;
  scanner.charLength = LongMalformed;
  // 'a', then a malformed run that claims six bytes but only two are left.
  std::vector<char> text = {'a', 'b', static_cast<char>(0xF8), static_cast<char>(0x80)};
  // 'a' and 'b' at 8 each make the 16; the shortened run is expected to add nothing.
  EXPECT_EQ(Sub_MeasureTextWidth(context_.frame, font, text.data(), 4, CHARSET_UTF_8, &scanner), 16);
  // The run ends inside a three-byte UTF-8 character: the scanner calls it incomplete, which ends
  // the measurement with 0, and nothing is read past the end.
  std::vector<char> cut = {'a', static_cast<char>(0xE2), static_cast<char>(0x82)};
  EXPECT_EQ(Sub_MeasureTextWidth(context_.frame, font, cut.data(), 3, CHARSET_UTF_8, &utf8_), 0);
}

TEST_F(font_record, a_font_without_widths_is_measured_in_one_call) {
  RecordingViewHost_Answers().noWidthTables = 1;
  FontRecord* font = Make(-4);
  EXPECT_EQ(font->hasWidths, 0);
  // Drops what making the record logged, so that only the measurement remains.
  RecordingViewHost_Log().clear();
  EXPECT_EQ(Sub_MeasureTextWidth(context_.frame, font, "abc", 3, CHARSET_UTF_8, &utf8_), 24);
  EXPECT_EQ(RecordingViewHost_Measurements(), std::vector<std::string>{"measureText 7 16 abc 3 35"});
}

}  // namespace
