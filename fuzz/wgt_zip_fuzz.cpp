// Fuzz target of the widget package reader: the input is opened as a package, every member is
// walked, extracted by its stored name (exactly and ignoring case) and checked against the
// directory's size, and the extraction is repeated with every block moving between reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_heap.h"
#include "widgetpkg/zip_archive.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Walk {
  ZipArchive* archive;
  std::vector<std::string> results;
};

// Appends two results per member to the shared Walk, the exact lookup first and then the one
// ignoring case, so two runs can be compared position by position. Returning 0 matches the result
// Run demands of the whole walk.
int32_t Visit(void* context, const ZipEntry* entry) {
  Walk* w = static_cast<Walk*>(context);
  Check(entry->nameLength >= 0 && entry->name != nullptr);
  // The name is copied out of its handle's block, so the pointer passed to both extractions stays
  // valid even when heap blocks move.
  const std::string name(static_cast<const char*>(entry->name->block), static_cast<size_t>(entry->nameLength));
  for (int noCase = 0; noCase < 2; noCase++) {
    PackageMember m;
    const int32_t n = static_cast<int32_t>(name.size());
    const int32_t code = noCase ? Wpkg_ExtractMemberNoCase(w->archive, name.data(), n, &m)
                                : Wpkg_ExtractMember(w->archive, name.data(), n, &m);
    Check(code == 0 || code == -57 || code == -47 || code == -6 || code == -5);
    // A failed extraction must leave no data behind, which is why only the success branch frees a
    // handle.
    Check(code == 0 || (m.data == nullptr && m.size == 0));
    if (code == 0) {
      Check(m.size >= 0 && m.size <= ZIP_MEMBER_SIZE_LIMIT);
      Check((m.size == 0) == (m.data == nullptr));
      // Success keeps the code as a prefix: an empty member gives "0:", while a failure gives a
      // bare code such as "-57".
      w->results.push_back(std::to_string(code) + ":" +
                           (m.data ? std::string(static_cast<const char*>(m.data->block), static_cast<size_t>(m.size))
                                   : std::string()));
      if (m.data) Mem_FreeHandle(m.data);
    } else {
      w->results.push_back(std::to_string(code));
    }
  }
  return 0;
}

std::vector<std::string> Run(const uint8_t* data, size_t size, int32_t* openCode) {
  Walk walk{nullptr, {}};
  // Empty input still gets a one-byte block, but the archive is opened with the true length of 0.
  MemHandle block = Mem_NewHandle(size > 0 ? static_cast<int32_t>(size) : 1);
  if (!block) return walk.results;
  if (size > 0) std::memcpy(block->block, data, size);
  walk.archive = Wpkg_OpenZip(block, static_cast<int32_t>(size), openCode);
  Check((walk.archive != nullptr) == (*openCode == 0));
  if (walk.archive) {
    Check(Wpkg_ForEachMember(walk.archive, Visit, &walk) == 0);
    Wpkg_CloseZip(walk.archive);
  }
  // The block stays owned here whether or not opening succeeded, and is released only after the
  // archive over it is closed.
  Mem_FreeHandle(block);
  return walk.results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_StartHeap();
  if (size > (256 << 10)) return 0;
  FuzzHeapScope scope;
  int32_t still = 0, moving = 0;
  const std::vector<std::string> a = Run(data, size, &still);
  // Only the second run has blocks moving; a pointer held across a move could show up as a
  // differing code or differing bytes.
  Mem_SetDebugMoveAll(1);
  const std::vector<std::string> b = Run(data, size, &moving);
  Mem_SetDebugMoveAll(0);
  Check(still == moving);
  Check(a == b);
  return 0;
}
