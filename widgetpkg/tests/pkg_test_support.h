// Helpers of the package tests: the generated zip fixtures, packages built from members at test time,
// package blocks in the engine heap, and a check that a call left the heap as it found it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/heap/mem.h"
#include "widgetpkg/zip_archive.h"

namespace pkgtest {

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string TempDir() {
  char pattern[] = "/tmp/widgetpkg_test_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

// A temporary folder removed with everything in it when the test program ends.
struct ScratchDir {
  std::string path = TempDir();
  ~ScratchDir() {
    if (path.rfind("/tmp/widgetpkg_test_", 0) == 0) std::system(("rm -rf " + path).c_str());
  }
};

// The folder of the fixtures that tests/make_archives.py writes, made once per test program.
inline const std::string& Fixtures() {
  static const ScratchDir dir;
  static const bool made = [] {
    const std::string command = "python3 " TOBREL_SOURCE_DIR "/widgetpkg/tests/make_archives.py " + dir.path;
    const bool ok = std::system(command.c_str()) == 0;
    if (!ok) ADD_FAILURE() << "fixture script failed: " << command;
    return ok;
  }();
  (void)made;
  return dir.path;
}

// A package of these members (name, bytes), deflated, made by Python's zipfile.
inline std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& members) {
  const std::string dir = TempDir();
  std::string args;
  for (size_t i = 0; i < members.size(); i++) {
    const std::string path = dir + "/m" + std::to_string(i);
    WriteAll(path, members[i].second);
    WriteAll(path + ".name", members[i].first);
    args += " " + path;
  }
  const std::string out = dir + "/out.wgt";
  const std::string command =
      "python3 -c \"import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
      "for p in sys.argv[2:]: z.writestr(open(p+'.name').read(), open(p,'rb').read())\nz.close()\" " +
      out + args;
  EXPECT_EQ(std::system(command.c_str()), 0);
  const std::string bytes = ReadAll(out);
  std::system(("rm -rf " + dir).c_str());
  return bytes;
}

// The bytes in a movable block of the engine heap.
inline MemHandle Block(const std::string& bytes) {
  MemHandle h = Mem_NewHandle(bytes.empty() ? 1 : static_cast<int32_t>(bytes.size()));
  if (h && !bytes.empty()) memcpy(h->block, bytes.data(), bytes.size());
  return h;
}

inline std::string MemberText(const PackageMember& m) {
  return m.data ? std::string(static_cast<const char*>(m.data->block), static_cast<size_t>(m.size)) : std::string();
}

// Free bytes of the heap, to compare before and after a call.
inline int32_t FreeBytes() {
  int32_t total = 0, largest = 0;
  Mem_GetFreeStats(&total, &largest);
  return total;
}

}  // namespace pkgtest
