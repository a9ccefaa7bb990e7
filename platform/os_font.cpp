// Fonts through fontconfig (which face) and FreeType (metrics and glyphs).
#include "platform/os_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/os_dc_state.h"

// What measuring needs of one glyph: its whole-pixel advance and how far its ink reaches right of
// the pen, kept for the first code points once loaded.
constexpr int32_t OS_FONT_MEASURE_CACHE = 256;
struct OsGlyphMeasure {
  int32_t advance;
  int32_t inkRight;
  uint8_t inked;  // 1: the glyph has ink (inkRight counts)
  uint8_t state;  // 0 not loaded yet, 1 loaded, 2 FreeType has no glyph for it
};

struct OsFont {
  FT_Face face;
  OsTextMetrics metrics;
  mutable OsGlyphMeasure measures[OS_FONT_MEASURE_CACHE];  // by code point: measuring loads each glyph once
};

namespace {

FT_Library g_library = nullptr;
int32_t g_fontCount = 0;
OsFont* g_systemFont = nullptr;
std::string g_addedFile;  // the last TOBREL_FONT_FILE handed to fontconfig

// At exit: the system font, FreeType and fontconfig's own caches.
void Shutdown() {
  Os_DeleteFont(g_systemFont);
  g_systemFont = nullptr;
  FT_Done_FreeType(g_library);
  g_library = nullptr;
  FcFini();
}

int32_t Ready() {
  if (g_library != nullptr) return 1;
  if (FcInit() == FcFalse) return 0;
  if (FT_Init_FreeType(&g_library) != 0) {
    g_library = nullptr;
    return 0;
  }
  std::atexit(Shutdown);
  return 1;
}

// The file that every font comes from while TOBREL_FONT_FILE names one, else nullptr. The variable
// is read at each request, not only at the first font, so that it holds from wherever the program
// sets it; fontconfig is given each file it names once, so that its family is found by name.
const char* OnlyFile() {
  const char* file = std::getenv("TOBREL_FONT_FILE");
  if (file == nullptr || file[0] == 0) return nullptr;
  if (g_addedFile != file) {
    FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file));
    g_addedFile = file;
  }
  return file;
}

// The file and face index that fontconfig chooses for the request; 1 or 0.
int32_t MatchFile(const char* family, int32_t weight, int32_t italic, char* path, int32_t capacity, int* index) {
  if (const char* only = OnlyFile()) {
    if (std::strlen(only) >= static_cast<size_t>(capacity)) return 0;
    std::strcpy(path, only);
    *index = 0;
    return 1;
  }
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return 0;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, weight >= 600 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return 0;
  FcChar8* file = nullptr;
  int32_t ok = 0;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      std::strlen(reinterpret_cast<char*>(file)) < static_cast<size_t>(capacity)) {
    std::strcpy(path, reinterpret_cast<char*>(file));
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    ok = 1;
  }
  FcPatternDestroy(match);
  return ok;
}

const OsFont* DcFont(const OsDc* dc) {
  if (dc->state.font != nullptr) return dc->state.font;
  if (g_systemFont == nullptr) g_systemFont = Os_CreateFont("DejaVu Sans", 16, 400, 0);
  return g_systemFont;
}

// The next code point of UTF-16 text (unpaired surrogates as U+FFFD).
uint32_t NextCodePoint(const char16_t* text, int32_t length, int32_t* i) {
  uint32_t c = text[(*i)++];
  if (c >= 0xD800 && c < 0xDC00 && *i < length && text[*i] >= 0xDC00 && text[*i] < 0xE000) {
    c = 0x10000 + ((c - 0xD800) << 10) + (text[(*i)++] - 0xDC00u);
  } else if (c >= 0xD800 && c < 0xE000) {
    c = 0xFFFD;
  }
  return c;
}

constexpr FT_Int32 LOAD_FLAGS = FT_LOAD_NO_HINTING | FT_LOAD_TARGET_NORMAL;

// A glyph's advance in whole pixels (rounded). Every glyph moves the pen by whole pixels, as a
// device's text calls do, so that the width of a text is the sum of the widths of its pieces: the
// layout measures word by word and draws the line as one run.
int64_t WholeAdvance(const FT_GlyphSlot glyph) { return (glyph->advance.x + 32) >> 6; }

}  // namespace

int32_t Os_AddFontFile(const char* path) {
  if (!Ready()) return 0;
  return FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path)) == FcTrue ? 1 : 0;
}

int32_t Os_FindFontFamily(const char* family, char* buffer, int32_t capacity) {
  if (!Ready() || family == nullptr) return 0;
  OnlyFile();  // its family is among those listed
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  int32_t found = 0;
  if (pattern != nullptr && objects != nullptr) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    if (set != nullptr) {
      for (int i = 0; i < set->nfont && !found; ++i) {
        FcChar8* name = nullptr;
        for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &name) == FcResultMatch; ++k) {
          if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) != 0) continue;
          found = 1;
          if (buffer != nullptr) {
            size_t n = std::strlen(reinterpret_cast<char*>(name));
            if (n >= static_cast<size_t>(capacity)) {
              found = 0;
            } else {
              std::memcpy(buffer, name, n + 1);
            }
          }
          break;
        }
      }
      FcFontSetDestroy(set);
    }
  }
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  return found;
}

OsFont* Os_CreateFont(const char* family, int32_t height, int32_t weight, int32_t italic) {
  if (!Ready() || height < 1 || height > 4096 || Os_DebugGdiFails()) return nullptr;
  char path[4096];
  int index = 0;
  if (!MatchFile(family != nullptr ? family : "sans-serif", weight, italic, path, sizeof path, &index)) return nullptr;
  auto* font = new (std::nothrow) OsFont{};
  if (font == nullptr) return nullptr;
  if (FT_New_Face(g_library, path, index, &font->face) != 0) {
    delete font;
    return nullptr;
  }
  // The height is the cell (ascender plus descender), not the em.
  FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_REAL_DIM, 0, static_cast<FT_Long>(height) * 64, 0, 0};
  if (FT_Request_Size(font->face, &request) != 0) {
    FT_Done_Face(font->face);
    delete font;
    return nullptr;
  }
  // From the unrounded scale: the size's own metrics are rounded outward to whole pixels.
  const FT_Fixed scale = font->face->size->metrics.y_scale;
  const FT_Long ascender = FT_MulFix(font->face->ascender, scale), descender = FT_MulFix(font->face->descender, scale);
  struct {
    FT_Long ascender, descender;
  } m{ascender, descender};
  font->metrics.ascent = static_cast<int32_t>((m.ascender + 32) >> 6);
  // The cell stays the height asked for; rounding goes to the descent.
  font->metrics.height = static_cast<int32_t>((m.ascender - m.descender + 32) >> 6);
  font->metrics.descent = font->metrics.height - font->metrics.ascent;
  ++g_fontCount;
  return font;
}

void Os_DeleteFont(OsFont* font) {
  if (font == nullptr) return;
  FT_Done_Face(font->face);
  delete font;
  --g_fontCount;
}

int32_t Os_FontCount() { return g_fontCount; }

int32_t Os_GetTextMetrics(const OsDc* dc, OsTextMetrics* out) {
  const OsFont* font = DcFont(dc);
  if (font == nullptr) return 0;
  *out = font->metrics;
  return 1;
}

int32_t Os_GetTextExtent(const OsDc* dc, const char16_t* text, int32_t length, int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  const OsFont* font = DcFont(dc);
  if (font == nullptr) return 0;
  // The pen walks whole pixels as Os_TextOut's does; a glyph whose ink reaches past the pen's end
  // (an overhanging last letter) widens the extent to its ink, so that drawn text stays inside it.
  int64_t pen = 0, right = 0;
  for (int32_t i = 0; i < length;) {
    uint32_t c = NextCodePoint(text, length, &i);
    OsGlyphMeasure loaded{};
    OsGlyphMeasure* m = c < OS_FONT_MEASURE_CACHE ? &font->measures[c] : &loaded;
    if (m->state == 0) {
      if (FT_Load_Char(font->face, c, LOAD_FLAGS) != 0) {
        m->state = 2;
      } else {
        const FT_Glyph_Metrics& g = font->face->glyph->metrics;
        m->state = 1;
        m->advance = static_cast<int32_t>(WholeAdvance(font->face->glyph));
        m->inked = g.width > 0;
        m->inkRight = static_cast<int32_t>((g.horiBearingX + g.width + 63) >> 6);
      }
    }
    if (m->state == 2) continue;
    if (m->inked) right = std::max<int64_t>(right, pen + m->inkRight);
    pen += m->advance;
  }
  *width = static_cast<int32_t>(std::max(pen, right));
  *height = font->metrics.height;
  return 1;
}

void Os_TextOut(OsDc* dc, int32_t x, int32_t y, const OsRect* clip, const char16_t* text, int32_t length) {
  const OsFont* font = DcFont(dc);
  if (font == nullptr) return;
  Os_SaveDc(dc);
  if (clip != nullptr) {
    Os_IntersectClipRect(dc, clip);
    if (dc->state.bkMode == OS_BK_OPAQUE) Os_FillRect(dc, clip, dc->state.bkColour);
  }
  int64_t pen = x;
  int32_t baseline = y + font->metrics.ascent;
  uint32_t colour = dc->state.textColour;
  for (int32_t i = 0; i < length;) {
    uint32_t c = NextCodePoint(text, length, &i);
    if (FT_Load_Char(font->face, c, LOAD_FLAGS | FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot g = font->face->glyph;
    const FT_Bitmap& b = g->bitmap;
    int32_t left = static_cast<int32_t>(pen) + g->bitmap_left, top = baseline - g->bitmap_top;
    if (b.pixel_mode == FT_PIXEL_MODE_GRAY) {
      for (unsigned row = 0; row < b.rows; ++row) {
        const unsigned char* src = b.buffer + static_cast<ptrdiff_t>(row) * b.pitch;
        for (unsigned col = 0; col < b.width; ++col)
          if (src[col] != 0)
            Os_BlendPixel(dc, left + static_cast<int32_t>(col), top + static_cast<int32_t>(row), colour,
                          src[col] * 255 / (b.num_grays > 1 ? b.num_grays - 1 : 255));
      }
    }
    pen += WholeAdvance(g);
  }
  Os_RestoreDc(dc, -1);
}
