// The widget store's files read back from a damaged disk: the bytes become a blocked file, a journal
// pair, "csum.uni" or the two tree files in a scratch store folder and are read back through the
// store's layers. Every reader must end with a code, never read past its buffers, and leave nothing
// allocated.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/port/port_file.h"
#include "fuzz/fuzz_heap.h"
#include "widgets/store_file.h"
#include "widgets/store_mirror.h"
#include "widgets/store_record_file.h"
#include "widgets/store_txn.h"
#include "widgets/widget_tree.h"

namespace {

std::string g_dir;  // ends in '/'

const char* const kNames[] = {"wmfuzz.dat",   "wmclcf.lck",   "wmclcb.lck",   "wmcsuma2.uni", "wmcsumb2.uni",
                              "wmctrea2.uni", "wmctreb2.uni", "wmcnama2.uni", "wmcnamb2.uni", "wmcapia2.uni",
                              "wmcapib2.uni"};

void Put(const char* name, const uint8_t* bytes, size_t length) {
  FILE* f = std::fopen((g_dir + name).c_str(), "wb");
  if (f == nullptr) std::abort();
  if (length > 0 && std::fwrite(bytes, 1, length, f) != length) std::abort();
  std::fclose(f);
}

// The bytes as they are, or in the blocked form with correct check values (so that the parsers
// behind the blocked layer see them).
std::string Form(const uint8_t* bytes, size_t length, bool blocked) {
  std::string out;
  if (!blocked) return std::string(reinterpret_cast<const char*>(bytes), length);
  for (size_t at = 0; at < length; at += STORE_BLOCK_SIZE) {
    size_t n = length - at < STORE_BLOCK_SIZE ? length - at : STORE_BLOCK_SIZE;
    uint16_t crc = Wst_Crc16(bytes + at, static_cast<int32_t>(n));
    out.append(reinterpret_cast<const char*>(bytes + at), n);
    out += static_cast<char>(crc >> 8);
    out += static_cast<char>(crc & 0xFF);
  }
  return out;
}

void PutForm(const char* name, const uint8_t* bytes, size_t length, bool blocked) {
  std::string b = Form(bytes, length, blocked);
  Put(name, reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

void ReadAll(StoreFile* file, int32_t piece) {
  StoreStream* s = nullptr;
  if (Wst_CallFileSlot3(file, 0, &s) != 0) return;
  static uint8_t buffer[4096];
  for (int32_t guard = 0; guard < 1 << 22; guard++) {
    int32_t n = Wst_CallFileSlot1(s, buffer, piece);
    if (n != STORE_AGAIN && n <= 0) break;
  }
  Wst_CallFileSlot4(s);
  Wst_ReleaseObject(s);
}

int32_t NoDelete(WidgetStore*, int32_t, const char*) { return 0; }

int32_t Keep(WidgetStore*, void*, intptr_t, const uint8_t*, int32_t) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_dir.empty()) {
    char pattern[] = "/tmp/tobrel-store-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    g_dir = std::string(pattern) + "/";
    Port_InitFileTable();
  }
  if (size > 3 * STORE_BLOCK_SIZE) return 0;
  for (const char* name : kNames) unlink((g_dir + name).c_str());
  FuzzHeapScope scope;
  FuzzInput in(data, size);
  uint32_t kind = in.Take(5);
  bool blocked = in.Take(2) == 1;
  uint32_t split = in.Take(65536);
  int32_t piece = 1 + static_cast<int32_t>(in.Take(64));
  size_t length = 0;
  const uint8_t* rest = in.Rest(&length);
  size_t cut = length == 0 ? 0 : split % (length + 1);

  WidgetStore store = {};
  store.firstBaseDir = store.secondBaseDir = const_cast<char*>(g_dir.c_str());
  store.namePrefix = const_cast<char*>("wm");
  store.maxWidgets = 100;
  store.maxFolders = 1;

  switch (kind) {
    case 0: {  // a blocked file with a small block size: reads of every size and seeks
      Put("wmfuzz.dat", rest, length);
      StoreFile* dir = Wst_NewDirFile(g_dir.c_str(), "wm");
      StoreFile* f = Wst_NewBlockedFile(dir, 1 + static_cast<int32_t>(split % 300));
      if (f == nullptr) {
        Wst_ReleaseObject(dir);
        break;
      }
      Wst_CallFileSlot1(f, "fuzz.dat");
      Wst_CallFileSlot4(f);
      ReadAll(f, piece);
      StoreStream* s = nullptr;
      if (Wst_CallFileSlot3(f, 0, &s) == 0) {
        uint8_t buffer[64];
        for (int32_t i = 0; i < 8; i++) {
          Wst_CallFileSlot2(s, static_cast<int32_t>(in.Take(512)) - 64, static_cast<int32_t>(in.Take(3)));
          Wst_CallFileSlot1(s, buffer, piece);
        }
        Wst_CallFileSlot4(s);
        Wst_ReleaseObject(s);
      }
      Wst_ReleaseObject(f);
      break;
    }
    case 1: {  // the journal pair, read and recovered with a delete operation that touches nothing
      Put("wmclcf.lck", rest, cut);
      Put("wmclcb.lck", rest + cut, length - cut);
      StoreFile* forward = nullptr;
      StoreFile* backward = nullptr;
      StoreTxn* txn = Wst_OpenLockPair(&store, &forward, &backward);
      if (txn == nullptr) break;
      StoreRecordList list = {};
      Wst_ReadRecordFile(forward, &list);
      Wst_FreeRecordList(&list);
      Wst_RecoverJournals(txn, NoDelete, &store);
      Wst_FreeTxn(txn);
      Wst_ReleaseObject(forward);
      Wst_ReleaseObject(backward);
      break;
    }
    case 2: {  // "csum.uni", its two copies cut apart
      PutForm("wmcsuma2.uni", rest, length, blocked);
      PutForm("wmcsumb2.uni", rest, cut, blocked);
      ChecksumIndex* index = Wst_OpenChecksumIndex(&store, nullptr);
      if (index == nullptr) break;
      for (int32_t guard = 0; guard < 1 << 22 && Wst_LoadChecksumIndex(index) == STORE_AGAIN; guard++) {
      }
      Wst_FreeChecksumIndex(index);
      break;
    }
    case 3: {  // the two tree files
      PutForm("wmctrea2.uni", rest, cut, blocked);
      PutForm("wmctreb2.uni", rest, cut, blocked);
      PutForm("wmcnama2.uni", rest + cut, length - cut, blocked);
      PutForm("wmcnamb2.uni", rest + cut, length - cut, blocked);
      WidgetTreeConfig config = {.baseDir = g_dir.c_str(), .namePrefix = "wm", .maxWidgets = 100, .maxFolders = 3,
                                 .blockSize = piece, .nodeFileName = "ctre.uni", .namesFileName = "cnam.uni",
                                 .selector = 1};
      WidgetTree* tree = Wst_NewTree(&config);
      if (tree == nullptr) break;
      for (int32_t guard = 0; guard < 1 << 22 && Wst_LoadTree(tree) == STORE_AGAIN; guard++) {
      }
      store.tree = tree;
      WidgetIteration it;
      if (Wst_BeginChildIteration(&store, Wst_GetRootNode(&store), WIDGET_FILTER_BOTH, &it) == 0) {
        for (WidgetNode* n = Wst_FirstChild(&store, &it); n != nullptr; n = Wst_NextChild(&store, &it))
          Wst_NodeClass(&store, n);
        Wst_EndChildIteration(&store, &it);
      }
      Wst_FreeTree(tree);
      break;
    }
    default: {  // a mirrored, blocked whole-file read with copies that differ
      PutForm("wmcapia2.uni", rest, length, blocked);
      PutForm("wmcapib2.uni", rest, cut, !blocked);
      StoreReadRequest request = {.callback = Keep,
                                  .desc = {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "capi.uni",
                                           .txn = nullptr, .index = nullptr, .selector = 1},
                                  .context = nullptr};
      Wst_ReadWholeFile(&store, &request, 0);
      break;
    }
  }
  return 0;
}
