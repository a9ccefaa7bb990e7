// Every two-byte code of the double-byte code pages, and every code point of the basic plane,
// against the iconv command. The engine deliberately differs from the machine's tables in places:
// each difference has a rule below, with its reason, and any other difference fails.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/charsets/cs_cjk.h"
#include "foundation/tests/cs_cjk_test_util.h"

namespace {

using CsCjkIconv = CsHeapTest;

// Each item is followed by " \n": a space ends any sequence that a skipped byte would leave open,
// and the line feed separates the results. iconv stops on a few codes even with -c, losing
// lines.
typedef std::vector<uint32_t> Line;

std::vector<Line> SplitUtf32(const Bytes& out) {
  std::vector<Line> lines(1);
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    uint32_t v = uint32_t{out[i]} << 24 | uint32_t{out[i + 1]} << 16 | uint32_t{out[i + 2]} << 8 | out[i + 3];
    if (v == '\n') lines.emplace_back();
    else if (v != ' ') lines.back().push_back(v);
  }
  lines.pop_back();
  return lines;
}

std::vector<Line> SplitBytes(const Bytes& out) {
  std::vector<Line> lines(1);
  for (uint8_t b : out) {
    if (b == '\n') lines.emplace_back();
    else if (b != ' ') lines.back().push_back(b);
  }
  lines.pop_back();
  return lines;
}

std::vector<Line> IconvLines(const std::vector<Bytes>& items, const std::string& from, const std::string& to,
                             bool toUtf32) {
  auto run = [&](size_t begin, size_t end) {
    Bytes in;
    for (size_t i = begin; i < end; i++) {
      in.insert(in.end(), items[i].begin(), items[i].end());
      if (toUtf32) in.insert(in.end(), {' ', '\n'});
      else in.insert(in.end(), {0, ' ', 0, '\n'});
    }
    Bytes out = RunIconv(in, from, to);
    return toUtf32 ? SplitUtf32(out) : SplitBytes(out);
  };
  // A batch that comes back short is halved until the item that loses its line is alone.
  std::function<void(size_t, size_t, std::vector<Line>*)> collect = [&](size_t b, size_t e, std::vector<Line>* all) {
    std::vector<Line> lines = run(b, e);
    if (lines.size() == e - b) {
      all->insert(all->end(), lines.begin(), lines.end());
    } else if (e - b == 1) {
      all->emplace_back();
    } else {
      collect(b, b + (e - b) / 2, all);
      collect(b + (e - b) / 2, e, all);
    }
  };
  std::vector<Line> all;
  collect(0, items.size(), &all);
  return all;
}

int32_t EngineDecode(uint32_t code, CharsetId id) {
  Bytes in = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  Bytes out = Convert(in, CHARSET_UCS2_BE, id);
  return out.size() == 2 ? (out[0] << 8 | out[1]) : -1;
}

int32_t EngineEncode(uint32_t cp, CharsetId id) {
  Bytes in = {static_cast<uint8_t>(cp >> 8), static_cast<uint8_t>(cp)};
  Bytes out = Convert(in, id, CHARSET_UCS2_BE);
  if (out.empty()) return -1;
  return out.size() == 1 ? out[0] : (out[0] << 8 | out[1]);
}

// The two-byte codes that the charset's scanner takes as one character.
std::vector<uint32_t> TwoByteCodes(CharsetId id) {
  std::vector<uint32_t> codes;
  for (uint32_t lead = 0x81; lead <= 0xFE; lead++)
    for (uint32_t t = 0x40; t <= 0xFE; t++) {
      uint8_t b[2] = {static_cast<uint8_t>(lead), static_cast<uint8_t>(t)};
      CharCell cell;
      if (Cs_ScanCell(&cell, b, 2, id) == 2 && cell.length == 2) codes.push_back(lead << 8 | t);
    }
  return codes;
}

// The private-use position of a user-defined Big5 cell (row after row in code order), or 0.
uint32_t Big5PrivatePosition(uint32_t code) {
  uint32_t lead = code >> 8, t = code & 0xFF;
  uint32_t cell = t < 0x80 ? t - 0x40 : t - 0x62;
  if (lead >= 0xFA) return 0xE000 + (lead - 0xFA) * 157 + cell;
  if (lead >= 0x8E && lead <= 0xA0) return 0xE311 + (lead - 0x8E) * 157 + cell;
  if (lead >= 0x81 && lead <= 0x8D) return 0xEEB8 + (lead - 0x81) * 157 + cell;
  if (code >= 0xC6A1 && code <= 0xC8FE) return 0xF6B1 + (lead == 0xC6 ? cell - 63 : 94 + (lead - 0xC7) * 157 + cell);
  return 0;
}

// A decoding difference: why the engine's value (-1 = none) differs from iconv's line.
typedef std::function<const char*(uint32_t code, int32_t engine, const Line& ref)> DecodeDeviation;

struct CodePage {
  CharsetId id;
  const char* iconvName;
  DecodeDeviation decodeDeviation;
};

bool Single(const Line& ref, uint32_t lo, uint32_t hi) { return ref.size() == 1 && ref[0] >= lo && ref[0] <= hi; }

const char* Cp932Deviation(uint32_t code, int32_t engine, const Line& ref) {
  static const std::map<uint32_t, std::pair<uint32_t, uint32_t>> kJisValues = {
      {0x8160, {0xFF5E, 0x301C}}, {0x8161, {0x2225, 0x2016}}, {0x817C, {0xFF0D, 0x2212}},
      {0x8191, {0xFFE0, 0x00A2}}, {0x8192, {0xFFE1, 0x00A3}}, {0x81CA, {0xFFE2, 0x00AC}}};
  auto it = kJisValues.find(code);
  if (it != kJisValues.end() && Single(ref, it->second.first, it->second.first) &&
      engine == static_cast<int32_t>(it->second.second))
    return "six codes take their JIS X 0208 values instead of the code page's";
  return nullptr;
}

const char* Cp950Deviation(uint32_t code, int32_t, const Line& ref) {
  // Big5 carries the Big5-HKSCS assignments in 0xC6A1-0xC8FE, which the code page leaves
  // user-defined (in the private-use area); the cells that Big5-HKSCS leaves empty are empty.
  uint32_t p = Big5PrivatePosition(code);
  if (code >= 0xC6A1 && code <= 0xC8FE && (ref.empty() || Single(ref, p, p))) return "HKSCS cells";
  return nullptr;
}

const char* Big5HkscsDeviation(uint32_t code, int32_t engine, const Line& ref) {
  uint32_t lead = code >> 8;
  bool hkscsRow = (lead >= 0x85 && lead <= 0xA0) || lead >= 0xFA || (code >= 0xC6A1 && code <= 0xC8FE);
  if (hkscsRow) {
    if (lead == 0x8C && engine < 0) return "row 0x8C was not assigned in the 2001 tables";
    if (lead == 0x87 && engine < 0 && !ref.empty()) return "iconv's tables carry the 2008 additions to row 0x87";
    if (engine > 0 && static_cast<uint32_t>(engine) == Big5PrivatePosition(code) && !ref.empty())
      return "a character outside the basic plane of the 2001 tables (or a base-and-mark pair) keeps its "
             "private-use position";
    if (code == 0xC6CD && engine == 0x5E7A && Single(ref, 0x2F33, 0x2F33))
      return "the 2001 tables give the radical as the unified ideograph";
    return nullptr;
  }
  // The standard Big5 area reads through the code page 950 table, which differs from iconv's
  // Big5-HKSCS in these cells.
  static const std::map<uint32_t, uint32_t> kCp950 = {
      {0xA145, 0x2027}, {0xA14E, 0xFE51}, {0xA15A, 0x2574}, {0xA1C2, 0x00AF}, {0xA1C3, 0xFFE3},
      {0xA1C5, 0x02CD}, {0xA1E3, 0xFF5E}, {0xA1F2, 0x2295}, {0xA1F3, 0x2299}, {0xA1FE, 0xFF0F},
      {0xA240, 0xFF3C}, {0xA241, 0x2215}, {0xA242, 0xFE68}, {0xA244, 0xFFE5}, {0xA246, 0xFFE0},
      {0xA247, 0xFFE1}, {0xA2CC, 0x5341}, {0xA2CE, 0x5345}, {0xA3E1, 0x20AC}, {0xF9FE, 0x2593}};
  auto it = kCp950.find(code);
  if (it != kCp950.end() && engine == static_cast<int32_t>(it->second))
    return "the standard Big5 area follows code page 950";
  return nullptr;
}

const char* GbkDeviation(uint32_t code, int32_t engine, const Line& ref) {
  if (ref.empty() && engine >= 0xE000 && engine <= 0xE864)
    return "the user-defined areas and the code page's other private-use cells map into the private-use area";
  (void)code;
  return nullptr;
}

const char* Gb18030Deviation(uint32_t code, int32_t engine, const Line& ref) {
  // iconv follows the 2005 edition, which gave standard characters to 25 cells that the 2000
  // edition (and code page 936) keep in the private-use area.
  bool moved = (code >= 0xA6D9 && code <= 0xA6DF) || code == 0xA6EC || code == 0xA6ED || code == 0xA6F3 ||
               code == 0xA8BC || (code >= 0xFE51 && code <= 0xFEA0);
  if (moved && engine >= 0xE78D && engine <= 0xE864 && ref.size() == 1) return "2000 edition";
  return nullptr;
}

const char* Cp949Deviation(uint32_t, int32_t, const Line&) { return nullptr; }

const CodePage kCodePages[] = {
    {CHARSET_SHIFT_JIS, "CP932", Cp932Deviation},     {CHARSET_BIG5, "CP950", Cp950Deviation},
    {CHARSET_BIG5_HKSCS, "BIG5-HKSCS", Big5HkscsDeviation}, {CHARSET_GBK, "CP936", GbkDeviation},
    {CHARSET_GB18030, "GB18030", Gb18030Deviation},    {CHARSET_KS_C_5601_1987, "CP949", Cp949Deviation},
};

// iconv's value of one line: a code point, -1 for none, -2 for a sequence. A line that is just
// the decoding of the trail byte alone means iconv skipped the lead: none.
int32_t LineValue(const Line& ref, const Line& trailAlone) {
  if (ref.empty() || ref == trailAlone) return -1;
  if (ref.size() > 1) return -2;
  return ref[0] < 0x80 ? -1 : static_cast<int32_t>(ref[0]);
}

// iconv's decoding of every two-byte code of a code page (code -> value, -1 none, -2 sequence).
const std::map<uint32_t, int32_t>& IconvDecoding(const CodePage& cp) {
  static std::map<CharsetId, std::map<uint32_t, int32_t>> cache;
  auto found = cache.find(cp.id);
  if (found != cache.end()) return found->second;
  std::map<uint32_t, int32_t>& m = cache[cp.id];
  std::vector<uint32_t> codes = TwoByteCodes(cp.id);
  std::vector<Bytes> items, singles;
  for (uint32_t c : codes) items.push_back({static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
  for (uint32_t b = 0x80; b < 256; b++) singles.push_back({static_cast<uint8_t>(b)});
  std::vector<Line> ref = IconvLines(items, cp.iconvName, "UTF-32BE", true);
  std::vector<Line> single = IconvLines(singles, cp.iconvName, "UTF-32BE", true);
  EXPECT_EQ(ref.size(), codes.size());
  for (size_t i = 0; i < codes.size() && i < ref.size(); i++) {
    uint32_t t = codes[i] & 0xFF;
    m[codes[i]] = LineValue(ref[i], t >= 0x80 ? single[t - 0x80] : Line());
  }
  return m;
}

TEST_F(CsCjkIconv, EveryTwoByteCodeDecodes) {
  for (const CodePage& cp : kCodePages) {
    const std::map<uint32_t, int32_t>& iconvDecode = IconvDecoding(cp);
    ASSERT_GT(iconvDecode.size(), 10000u) << cp.iconvName;
    for (const auto& [code, reference] : iconvDecode) {
      int32_t engine = EngineDecode(code, cp.id);
      if (engine == reference) continue;
      // The rules see iconv's value as a line: empty for none, one item otherwise (a sequence
      // as an out-of-range item).
      Line ref;
      if (reference != -1) ref.push_back(static_cast<uint32_t>(reference));
      if (cp.decodeDeviation(code, engine, ref)) continue;
      ADD_FAILURE() << cp.iconvName << " 0x" << std::hex << code << ": engine " << engine << ", iconv " << reference;
    }
  }
}

// Code points that encode although iconv has no code for them, to a code that decodes to another
// character: Shift_JIS's five accepted code points and the JIS/code-page pairs, and the best-fit
// tables of Big5-HKSCS and GBK.
bool BestFitAllowed(CharsetId id) { return id == CHARSET_SHIFT_JIS || id == CHARSET_BIG5_HKSCS || id == CHARSET_GBK; }

TEST_F(CsCjkIconv, EveryCodePointEncodes) {
  for (const CodePage& cp : kCodePages) {
    const std::map<uint32_t, int32_t>& iconvDecode = IconvDecoding(cp);
    std::vector<uint32_t> cps;
    std::vector<Bytes> items;
    for (uint32_t u = 0x80; u <= 0xFFFF; u++) {
      if ((u >= 0xD800 && u <= 0xDFFF) || u == 0xFEFF) continue;
      cps.push_back(u);
      items.push_back({static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)});
    }
    std::vector<Line> ref = IconvLines(items, "UTF-16BE", cp.iconvName, false);
    ASSERT_EQ(ref.size(), cps.size());
    int32_t bestFit = 0;
    for (size_t i = 0; i < cps.size(); i++) {
      uint32_t u = cps[i];
      int32_t engine = EngineEncode(u, cp.id);
      int32_t reference = ref[i].empty() ? -1 : ref[i].size() == 1 ? static_cast<int32_t>(ref[i][0])
                                                : static_cast<int32_t>(ref[i][0] << 8 | ref[i][1]);
      if (ref[i].size() > 2) reference = -2;
      if (engine == reference) continue;
      auto decodeOf = [&](int32_t code) {
        if (code < 0x100) {
          Bytes in = {static_cast<uint8_t>(code)};
          Bytes out = Convert(in, CHARSET_UCS2_BE, cp.id);
          return out.size() == 2 ? (out[0] << 8 | out[1]) : -1;
        }
        return EngineDecode(static_cast<uint32_t>(code), cp.id);
      };
      auto iconvOf = [&](int32_t code) {
        auto it = iconvDecode.find(static_cast<uint32_t>(code));
        return it == iconvDecode.end() ? -1 : it->second;
      };
      const char* why = nullptr;
      if (engine >= 0 && decodeOf(engine) == static_cast<int32_t>(u)) {
        // The engine's code decodes back to the character: the reverse of a listed decoding
        // difference, or a choice among several codes of one character.
        if (iconvOf(engine) != static_cast<int32_t>(u)) why = "reverse of a decoding difference";
        else if (reference >= 0 && decodeOf(reference) == static_cast<int32_t>(u)) why = "preferred code";
        else if (reference >= 0 && decodeOf(reference) != static_cast<int32_t>(u)) why = "reverse of a decoding difference";
      } else if (engine >= 0) {
        if (BestFitAllowed(cp.id) && !(u >= 0xE000 && u <= 0xF8FF)) {
          why = "best fit";
          bestFit++;
        } else if (cp.id == CHARSET_BIG5_HKSCS && u >= 0xE000 && u <= 0xF848) {
          why = "the private-use area onto the user-defined rows";
        }
      } else if (reference == -2 && cp.id == CHARSET_GB18030 && ref[i].size() == 4) {
        why = "a code point that GB18030 writes in four bytes has no mapping";
      } else if (reference >= 0 && decodeOf(reference) != static_cast<int32_t>(u)) {
        why = "iconv's code decodes to another character here";
      }
      if (why) continue;
      ADD_FAILURE() << cp.iconvName << " U+" << std::hex << u << ": engine 0x" << engine << ", iconv 0x" << reference;
    }
    std::printf("%s: %d best fit\n", cp.iconvName, bestFit);
  }
}

}  // namespace
