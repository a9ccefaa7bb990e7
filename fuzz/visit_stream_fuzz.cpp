// A visited-address stream from a file another run wrote: any bytes are read as a "BrowserVisit"
// record stream into a store with a small cap; the store then saves and reads back what it kept.
#include <cstddef>
#include <cstdint>

#include "browser/visited_store.h"
#include "foundation/containers/record_file.h"
#include "fuzz/fuzz_heap.h"

namespace {

void LoadInto(VisitedStore* store, RecordFile* file) {
  RecordLoadOps ops{};
  Visit_FillLoadOps(store, &ops);
  Rec_LoadStream(&ops, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzHeapScope heap;
  VisitedStore settings{};
  Vis_InitStore(&settings);
  settings.settings.maxEntries = 8;
  VisitedStore store{};
  Vis_InitClassStore(&store, &settings);
  RecordFile file;
  if (Rec_OpenBytes(&file, data, static_cast<int64_t>(size))) {
    LoadInto(&store, &file);
    Rec_Close(&file);
  }
  if (store.count > 8) __builtin_trap();
  // What was kept writes out and reads back to the same count.
  RecordSaveOps save{};
  Visit_FillSaveOps(&store, &save);
  RecordClassHeader header{};
  save.describe(save.context, &header);
  if (Rec_OpenWrite(&file, &header)) {
    void* cursor = nullptr;
    while (save.nextRecord(save.context, &cursor) == 0) save.writeRecord(save.context, cursor, &file.io);
    RecordFile again;
    if (Rec_OpenBytes(&again, file.data, file.position)) {
      VisitedStore copy{};
      Vis_InitClassStore(&copy, &settings);
      LoadInto(&copy, &again);
      if (copy.count != store.count) __builtin_trap();
      Vis_FreeClassStore(&copy);
      Rec_Close(&again);
    }
    Rec_Close(&file);
  }
  Vis_FreeClassStore(&store);
  return 0;
}
