// Helpers shared by the charset tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/charsets/charset.h"
#include "foundation/tests/mem_test_support.h"

// Every charset test runs over a live engine heap (stage buffers and matcher tables are heap
// blocks); the heap fixture checks after each test that everything was freed.
class CsHeapTest : public HeapTest {
 protected:
  void SetUp() override { StartHeap(16 * kMB); }
};
using CsTable = CsHeapTest;
using CsScan = CsHeapTest;
using CsConvert = CsHeapTest;
using CsCodec = CsHeapTest;
using CsCase = CsHeapTest;
using CsCompare = CsHeapTest;
using CsIconv = CsHeapTest;

typedef std::vector<uint8_t> Bytes;

inline Bytes B(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

inline Bytes S(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Converts with the measure-then-write protocol; consumed receives the source bytes used.
inline Bytes Convert(const Bytes& in, CharsetId to, CharsetId from, int32_t* consumed = nullptr,
                     int32_t* result = nullptr) {
  CsBytes m = {in.data(), static_cast<int32_t>(in.size())};
  int32_t need = Cs_Convert(nullptr, &m, to, from);
  Bytes out(need > 0 ? need + 8 : 8);
  CsBytes src = {in.data(), static_cast<int32_t>(in.size())};
  int32_t n = Cs_Convert(out.data(), &src, to, from);
  if (consumed) *consumed = src.length;
  if (result) *result = n;
  if (n < 0) return Bytes();
  EXPECT_LE(n, need) << "the measure must bound the real size";
  out.resize(n);
  return out;
}

// One scanned character: the charset, the bytes, and the cell length and class expected.
struct ScanCase {
  CharsetId id;
  Bytes bytes;
  int32_t length;
  uint32_t cls;
};

inline void ExpectScans(const std::vector<ScanCase>& cases) {
  for (const ScanCase& c : cases) {
    CharCell cell;
    Cs_ScanCell(&cell, c.bytes.data(), static_cast<int32_t>(c.bytes.size()), c.id);
    EXPECT_EQ(cell.length, c.length) << c.id << " " << testing::PrintToString(c.bytes);
    EXPECT_EQ(cell.cls, c.cls) << c.id << " " << testing::PrintToString(c.bytes);
  }
}

inline std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/tobrel_cs_" + std::to_string(getpid()) + "_" + name;
}

// Runs `iconv -c -f from -t to` over the bytes; the command must exist.
inline Bytes Iconv(const Bytes& in, const std::string& from, const std::string& to) {
  std::string inPath = TempPath("in"), outPath = TempPath("out");
  {
    std::ofstream f(inPath, std::ios::binary);
    f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
  }
  std::string cmd = "iconv -c -f " + from + " -t " + to + " < " + inPath + " > " + outPath + " 2>/dev/null";
  int rc = std::system(cmd.c_str());
  EXPECT_NE(rc, 127 << 8) << "the iconv command is missing";
  std::ifstream f(outPath, std::ios::binary);
  Bytes out((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::remove(inPath.c_str());
  std::remove(outPath.c_str());
  return out;
}

