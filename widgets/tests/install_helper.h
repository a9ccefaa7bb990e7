// Puts a widget into an open store the way an installation leaves it: a node under the root, an
// index entry, and its ".wgt" (and ".wdf"), ".mad", ".pre" of 102,400 zero bytes and, with a data
// size, its entry in "pref.uni", written in one update. Shared by the store's and the package
// library's tests.
#pragma once

#include <cstdint>
#include <string>

#include "widgets/store_file.h"
#include "widgets/store_mirror.h"
#include "widgets/store_object.h"
#include "widgets/store_settings.h"
#include "widgets/store_txn.h"
#include "widgets/widget_record.h"
#include "widgets/widget_tree.h"

namespace storetest {

// The defaults give a complete widget, so a test sets only what it cares about. An empty
// descriptor leaves out that file, and dataSize 0 still makes an entry, unlike -1.
struct TestWidget {
  std::string name = "Clock";
  std::string id = "http://example.test/clock";
  std::string version = "1.0";
  std::string package = "PK-bytes";
  std::string descriptor;  // none when empty
  int32_t dataSize = 0;    // the used size of its data file; -1: no entry
};

// Empty input returns before the file is opened, so nothing is created for it. Otherwise the
// stream is closed and released even after a failed write, and the first error is the one
// returned.
inline int32_t WriteBytes(StoreFile* file, const std::string& bytes) {
  if (bytes.empty()) return 0;
  StoreStream* stream = nullptr;
  int32_t rc = Wst_CallFileSlot3(file, 1, &stream);
  for (size_t done = 0; rc >= 0 && done < bytes.size();) {
    // A write may take only part of the bytes: if 4 of 10 are taken, the next round offers the
    // remaining 6 from position 4.
    const int32_t n = Wst_CallFileSlot3(stream, bytes.data() + done, static_cast<int32_t>(bytes.size() - done));
    if (n == STORE_AGAIN) continue;
    // Zero progress counts as a failure; otherwise the loop would not end.
    if (n <= 0) rc = n < 0 ? n : STORE_WRITE_FAILED;
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (stream != nullptr) {
    const int32_t closed = Wst_CallFileSlot4(stream);
    if (rc >= 0 && closed < 0) rc = closed;
    Wst_ReleaseObject(stream);
  }
  return rc < 0 ? rc : 0;
}

struct InstallJob {
  const TestWidget* widget;
  int32_t widgetId = 0;
  // The files stay with the update until it is committed.
  ChecksumIndex* index = nullptr;
  // In the order package, descriptor, ".mad", data, "capi.uni", "pref.uni"; a skipped file stays
  // null. A two-copy file released inside the callback would leave the transaction's list and miss
  // the commit, so InstallTestWidget releases them afterwards.
  StoreFile* files[6] = {};
};

// Runs as the update's callback, in a fixed order: open the files while the transaction is new,
// begin it, load the checksum index from the current copies, prepare, and only then write. The
// node comes first because its id forms the file names.
inline int32_t InstallStep(WidgetStore* store, void* context) {
  auto* job = static_cast<InstallJob*>(context);
  const TestWidget& w = *job->widget;
  StoreTxn* txn = store->transaction;
  WidgetNode* node = nullptr;
  int32_t rc = Wst_AddWidgetNode(Wst_GetRootNode(store), 0, nullptr, &node);
  if (rc < 0) return rc;
  const int32_t id = node->id;
  StoreSettings* settings = nullptr;
  rc = Wst_GetSettings(store, &settings);
  if (rc < 0) return rc;
  char names[5][16];
  const int32_t kinds[5] = {STORE_KIND_PACKAGE, STORE_KIND_DESCRIPTOR, STORE_KIND_MAD, STORE_KIND_DATA, 0};
  for (int32_t i = 0; i < 4; i++) Wst_WidgetFileName(id, kinds[i], names[i]);
  ChecksumIndex*& index = job->index;
  index = Wst_OpenChecksumIndex(store, txn);
  StoreFile** files = job->files;
  const StoreOpenDesc descs[6] = {
      {.flags = STORE_OPEN_CHECKSUMMED, .name = names[0], .txn = txn, .index = index, .selector = 0},
      {.flags = STORE_OPEN_CHECKSUMMED, .name = names[1], .txn = txn, .index = index, .selector = 0},
      {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = names[2], .txn = txn, .index = nullptr, .selector = 0},
      {.flags = STORE_OPEN_CHECKSUMMED, .name = names[3], .txn = txn, .index = index, .selector = 0},
      {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "capi.uni", .txn = txn, .index = nullptr,
       .selector = 1},
      {.flags = STORE_OPEN_MIRRORED | STORE_OPEN_BLOCKED, .name = "pref.uni", .txn = txn, .index = nullptr,
       .selector = 1},
  };
  rc = index != nullptr ? 0 : STORE_NO_MEMORY;
  for (int32_t i = 0; i < 6 && rc == 0; i++) {
    if (i == 1 && w.descriptor.empty()) continue;
    if (i == 5 && w.dataSize < 0) continue;
    files[i] = Wst_OpenFile(store, &descs[i]);
    if (files[i] == nullptr) rc = STORE_NO_MEMORY;
  }
  if (rc == 0) rc = Wst_BeginTxn(txn);
  if (rc == 0) {
    do {
      rc = Wst_LoadChecksumIndex(index);
    } while (rc == STORE_AGAIN);
  }
  // A store that has no checksum index yet is no failure; the install goes on with the index as
  // opened.
  if (rc == STORE_ABSENT) rc = 0;
  // Writes before this point would find no new copy to go to: in state 1 a two-copy file still
  // hands out its current one.
  if (rc == 0) rc = Wst_PrepareTxn(txn);
  WidgetIndexEntry* entry = nullptr;
  if (rc == 0) {
    entry = Wst_AddIndexEntry(&store->widgetIndex, id, store->widgetIndex.nextSerial, w.name.data(),
                              static_cast<int32_t>(w.name.size()), w.id.data(), static_cast<int32_t>(w.id.size()),
                              w.version.data(), static_cast<int32_t>(w.version.size()));
    if (entry == nullptr) rc = STORE_NO_MEMORY;
  }
  if (rc == 0) store->widgetIndex.nextSerial++;
  if (rc == 0 && w.dataSize >= 0) rc = Wst_AddDataSize(settings, id, w.dataSize);
  WidgetRecord mad = {};
  mad.packageCharset = -1;
  mad.signedFlag = -1;
  // The buffers are sized after the new entries were added, so they have room for them: with two
  // sizes already listed, "pref.uni" takes 3 * 8 = 24 bytes.
  std::string madBytes(static_cast<size_t>(Wst_MadSize(&mad)), '\0');
  std::string capi(static_cast<size_t>(Wst_WidgetIndexSize(&store->widgetIndex)), '\0');
  std::string sizes(static_cast<size_t>(Wst_SizeFileSize(settings)), '\0');
  int32_t offset = 0;
  if (rc == 0) rc = Wst_WriteMad(&mad, reinterpret_cast<uint8_t*>(madBytes.data()), static_cast<int32_t>(madBytes.size()), &offset);
  // Each writer moves offset past what it wrote. Without the reset the next one would start in the
  // middle of its own buffer, and Wst_WriteSizeFile would answer -8.
  offset = 0;
  if (rc == 0)
    rc = Wst_WriteWidgetIndex(&store->widgetIndex, reinterpret_cast<uint8_t*>(capi.data()),
                              static_cast<int32_t>(capi.size()), &offset);
  offset = 0;
  if (rc == 0 && w.dataSize >= 0)
    rc = Wst_WriteSizeFile(settings, reinterpret_cast<uint8_t*>(sizes.data()), static_cast<int32_t>(sizes.size()), &offset);
  // Same order as files and descs, since the index pairs the bytes with their file.
  const std::string bytes[6] = {w.package, w.descriptor, madBytes, std::string(STORE_BLOCK_SIZE, '\0'), capi, sizes};
  for (int32_t i = 0; i < 6 && rc == 0; i++)
    if (files[i] != nullptr) rc = WriteBytes(files[i], bytes[i]);
  if (rc == 0) {
    // Saved last, once the files that were opened with this index have been written.
    do {
      rc = Wst_SaveChecksumIndex(index);
    } while (rc == STORE_AGAIN);
  }
  if (rc < 0) {
    // The store's lists in memory are not covered by the undo of the files, so the new entries are
    // taken out by hand.
    if (entry != nullptr) Wst_RemoveIndexEntry(&store->widgetIndex, id);
    Wst_DropDataSize(settings, id);
    return rc;
  }
  job->widgetId = id;
  return 0;
}

// The new widget's id, or the update's error (negative).
inline int32_t InstallTestWidget(WidgetStore* store, const TestWidget& widget) {
  InstallJob job{&widget};
  const StoreTxnRequest request = {.callback = InstallStep, .context = &job};
  const int32_t rc = Wst_RunTransaction(store, &request);
  // The transaction is freed by now and its participants are detached, so the order of release no
  // longer matters to it. The checksum index goes after the files that were opened with it.
  for (StoreFile* f : job.files) Wst_ReleaseObject(f);
  Wst_FreeChecksumIndex(job.index);
  return rc < 0 ? rc : job.widgetId;
}

}  // namespace storetest
