// The fill, copy, nearest-scaled copy and constant-alpha copy loops beside pixman's composites of
// the same operations into a8r8g8b8, x8r8g8b8 and r5g6b5 images.
//
// Deliberate differences: the blends multiply by alpha + 1 (from 128 up) and shift right by 8 where
// pixman divides by 255, one step of a channel; and they add (s - d) * (a + 1) >> 8, whose shift
// rounds a negative difference down where pixman rounds to the nearest: a second step in 8-bit
// channels (in 5- and 6-bit channels the two stay within one step). 5- and 6-bit channels are widened
// by shifting where pixman repeats the top bits, so results from a 5-6-5 source are compared at
// 5-6-5 precision. Nearest-neighbour
// sampling here takes the left edge of each destination pixel (x * sw / pw), pixman its centre, so
// pixman's transform is shifted by half a destination pixel; the scales are binary fractions, which
// its 16.16 transform holds exactly.
#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/blit_loops.h"
#include "graphics/colour.h"
#include "graphics/pixel_format.h"
#include "graphics/tests/surface_fixture.h"

namespace {

pixman_format_code_t PixmanFormat(int32_t id) {
  switch (id) {
    case PIXFMT_ARGB8888: return PIXMAN_a8r8g8b8;
    case PIXFMT_XRGB8888: return PIXMAN_x8r8g8b8;
    default: return PIXMAN_r5g6b5;
  }
}

// A pixman image over a copy of the bitmap's pixels; ARGB sources are premultiplied.
struct PixmanCopy {
  std::vector<uint32_t> data;
  pixman_image_t* image = nullptr;
  int32_t id, w, h, stride;
  PixmanCopy(TestBitmap& b, bool premultiply) : id(b.bitmap.formatId), w(b.bitmap.width), h(b.bitmap.height) {
    stride = b.bitmap.stride;
    data.resize(static_cast<size_t>(stride) * h / 4 + 1);
    auto* px = static_cast<uint8_t*>(Gfx_BitmapLock(&b.bitmap, nullptr, nullptr));
    std::memcpy(data.data(), px, static_cast<size_t>(stride) * h);
    Gfx_BitmapUnlock(&b.bitmap);
    if (premultiply && id == PIXFMT_ARGB8888) {
      for (int32_t i = 0; i < w * h; ++i) {
        uint32_t& v = data[(i / w) * (stride / 4) + i % w];
        const uint32_t a = v >> 24;
        auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
        v = a << 24 | mul(v >> 16 & 0xFF) << 16 | mul(v >> 8 & 0xFF) << 8 | mul(v & 0xFF);
      }
    }
    image = pixman_image_create_bits(PixmanFormat(id), w, h, data.data(), stride);
  }
  ~PixmanCopy() { pixman_image_unref(image); }
  uint32_t Pixel(int32_t x, int32_t y) const {
    return RefGet(reinterpret_cast<const uint8_t*>(data.data()), stride, id, x, y);
  }
};

// The largest difference of one channel, in steps of that channel's own width; with narrow, 32-bit
// values are first cut to 5-6-5 (a 5-6-5 source widened by shifting against pixman's repeated bits).
int32_t ChannelDistance(uint32_t a, uint32_t b, int32_t id, bool narrow) {
  int32_t worst = 0;
  auto cut = [](uint32_t v) { return (v >> 8 & 0xF800) | (v >> 5 & 0x7E0) | (v >> 3 & 0x1F); };
  if (id == PIXFMT_RGB565 || narrow) {
    if (id != PIXFMT_RGB565) {
      a = cut(a);
      b = cut(b);
    }
    const int32_t shift[3] = {11, 5, 0}, mask[3] = {0x1F, 0x3F, 0x1F};
    for (int32_t c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(static_cast<int32_t>(a >> shift[c] & mask[c]) - static_cast<int32_t>(b >> shift[c] & mask[c])));
    return worst;
  }
  const int32_t shifts32[3] = {16, 8, 0};
  for (int32_t c = 0; c < 3; ++c)
    worst = std::max(worst, std::abs(static_cast<int32_t>(a >> shifts32[c] & 0xFF) - static_cast<int32_t>(b >> shifts32[c] & 0xFF)));
  return worst;
}

void ExpectClose(TestBitmap& ours, const PixmanCopy& theirs, int32_t tolerance, const char* what, bool narrow = false) {
  int32_t worst = 0;
  for (int32_t y = 0; y < ours.bitmap.height; ++y)
    for (int32_t x = 0; x < ours.bitmap.width; ++x) {
      const int32_t d = ChannelDistance(ours.Pixel(x, y), theirs.Pixel(x, y), theirs.id, narrow);
      worst = std::max(worst, d);

      if (d > tolerance && !getenv("PIXMAN_WORST")) {
        ADD_FAILURE() << what << " format " << theirs.id << " at " << x << "," << y << std::hex << ": ours "
                      << ours.Pixel(x, y) << " pixman " << theirs.Pixel(x, y);
        return;
      }
    }
  if (getenv("PIXMAN_WORST")) fprintf(stderr, "%s into %d: worst %d\n", what, theirs.id, worst);
}

class PixmanCompare : public ::testing::Test {
 protected:
  void SetUp() override { Pix_InitFormatTable(&table_); }
  // An opaque background of the destination format (pixman's a8r8g8b8 is premultiplied, and the
  // two agree on opaque pixels only).
  void Background(TestBitmap& b, uint32_t seed) {
    std::mt19937 rng(seed);
    b.Set([&](int32_t, int32_t) { return Pix_PackColor16(0xFF000000u | (rng() & 0xFFFFFF), b.bitmap.formatId); });
  }
  PixelFormatTable table_;
};

const int32_t DESTINATIONS[] = {PIXFMT_ARGB8888, PIXFMT_XRGB8888, PIXFMT_RGB565};

TEST_F(PixmanCompare, Fills) {
  const uint32_t colours[] = {0xFF336699, 0xFFFFFFFF, 0x80FF8000, 0x40123456, 0xC0FFFFFF, 0x01FF0000};
  for (int32_t id : DESTINATIONS) {
    for (uint32_t colour : colours) {
      TestBitmap ours(&table_, id, 33, 17);
      Background(ours, colour);
      PixmanCopy theirs(ours, false);
      const Rect r{3, 2, 27, 13};
      Blit_FillRectLoop(&ours.bitmap, &r, colour);
      const uint32_t a = colour >> 24;
      auto premul = [a](uint32_t c) { return static_cast<uint16_t>((c * a + 127) / 255 * 257); };
      const pixman_color_t pc{premul(colour >> 16 & 0xFF), premul(colour >> 8 & 0xFF), premul(colour & 0xFF),
                              static_cast<uint16_t>(a * 257)};
      const pixman_rectangle16_t rect{3, 2, 27, 13};
      pixman_image_fill_rectangles(PIXMAN_OP_OVER, theirs.image, &pc, 1, &rect);
      ExpectClose(ours, theirs, a == 255 ? 0 : 1, "fill");
    }
  }
}

TEST_F(PixmanCompare, OneToOneAndNearestScaledCopies) {
  struct Scale {
    int32_t pw, ph;  // placement size for a 40 x 24 source
  };
  const Scale scales[] = {{40, 24}, {80, 48}, {20, 12}, {10, 6}, {32, 96}, {64, 32}};
  const int32_t sources[] = {PIXFMT_XRGB8888, PIXFMT_ARGB8888, PIXFMT_RGB565};
  for (int32_t from : sources) {
    for (int32_t to : DESTINATIONS) {
      for (const Scale& sc : scales) {
        TestBitmap src(&table_, from, 40, 24);
        std::mt19937 rng(static_cast<uint32_t>(from * 100 + to + sc.pw));
        src.Set([&](int32_t, int32_t) {
          const uint32_t v = rng();
          // Opaque, transparent and translucent pixels for the ARGB source.
          const uint32_t a = (v >> 30) == 0 ? 0 : (v >> 30) == 1 ? (v >> 8 & 0xFF) : 0xFF;
          return from == PIXFMT_ARGB8888 ? (v & 0xFFFFFF) | a << 24 : Pix_PackColor16(v | 0xFF000000, from);
        });
        TestBitmap ours(&table_, to, 70, 50);
        Background(ours, rng());
        PixmanCopy theirs(ours, false);
        PixmanCopy source(src, true);
        const Rect p{-3, 2, sc.pw, sc.ph}, k{0, 0, 70, 50};
        Blit_CopyDispatch(&src.bitmap, &ours.bitmap, &p, &k);

        pixman_transform_t t;
        const pixman_fixed_t kx = pixman_int_to_fixed(40) / sc.pw, ky = pixman_int_to_fixed(24) / sc.ph;
        pixman_transform_init_identity(&t);
        t.matrix[0][0] = kx;
        t.matrix[1][1] = ky;
        t.matrix[0][2] = -kx / 2 + 2;  // left edges, not centres (see the opening comment)
        t.matrix[1][2] = -ky / 2 + 2;
        pixman_image_set_transform(source.image, &t);
        pixman_image_set_filter(source.image, PIXMAN_FILTER_NEAREST, nullptr, 0);
        const pixman_op_t op = from == PIXFMT_ARGB8888 ? PIXMAN_OP_OVER : PIXMAN_OP_SRC;
        const int32_t right = std::min(70, p.x + p.width), bottom = std::min(50, p.y + p.height);
        pixman_image_composite32(op, source.image, nullptr, theirs.image, 0 - p.x, 0, 0, 0, 0, p.y, right, bottom - p.y);
        ExpectClose(ours, theirs, from == PIXFMT_ARGB8888 ? 2 : 0,
                    from == PIXFMT_ARGB8888 ? "copy from 2" : from == PIXFMT_RGB565 ? "copy from 4" : "copy from 1",
                    from == PIXFMT_RGB565);
      }
    }
  }
}

TEST_F(PixmanCompare, ConstantAlphaCopies) {
  const int32_t alphas[] = {1, 64, 127, 128, 200, 254};
  for (int32_t from : {PIXFMT_XRGB8888, PIXFMT_RGB565}) {
    for (int32_t to : DESTINATIONS) {
      for (int32_t alpha : alphas) {
        TestBitmap src(&table_, from, 30, 20);
        std::mt19937 rng(static_cast<uint32_t>(alpha * 7 + to + from));
        src.Set([&](int32_t, int32_t) { return Pix_PackColor16(rng() | 0xFF000000, from); });
        TestBitmap ours(&table_, to, 30, 20);
        Background(ours, rng());
        PixmanCopy theirs(ours, false);
        PixmanCopy source(src, true);
        const Rect p{0, 0, 30, 20};
        Blit_BlendDispatch(&src.bitmap, &ours.bitmap, &p, &p, alpha);
        const pixman_color_t m{0, 0, 0, static_cast<uint16_t>(alpha * 257)};
        pixman_image_t* mask = pixman_image_create_solid_fill(&m);
        pixman_image_composite32(PIXMAN_OP_OVER, source.image, mask, theirs.image, 0, 0, 0, 0, 0, 0, 30, 20);
        pixman_image_unref(mask);
        ExpectClose(ours, theirs, from == PIXFMT_RGB565 || to == PIXFMT_RGB565 ? 1 : 2,
                    from == PIXFMT_RGB565 ? "blend from 4" : "blend from 1", from == PIXFMT_RGB565);
      }
    }
  }
}

}  // namespace
