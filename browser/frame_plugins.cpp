// A frame's plug-in records: the embedded object items of its item store that the document handler
// makes for "embed", "applet" and plug-in "object" elements, their data loads as plug-in stream
// items, and the layout's creation of their content (a plug-in instance, which ends failed: no
// plug-in is ever run here).
#include <cstring>

#include "browser/browser.h"
#include "browser/item_store.h"
#include "browser/plugin_manager.h"
#include "layout/lay_build.h"
#include "style/html_doc_handler.h"

namespace {

constexpr int32_t kRecordLoadStarted = 0x4;  // the record's data load has been started

DocItemStore* StoreOf(FrameRecord* frame) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  return store != nullptr && Sub_StoreOpen(store) ? store : nullptr;
}

PluginManager* ManagerOf(FrameRecord* frame) {
  BrowserInstance* browser = frame != nullptr && frame->manager != nullptr ? frame->manager->browser : nullptr;
  return browser != nullptr ? &browser->plugins : nullptr;
}

// The content of a plug-in record at the size the layout gives: the record's instance.
int32_t CreateContent(FrameRecord* frame, ArenaHandle record, int32_t width, int32_t height, void* params) {
  DocItemStore* store = StoreOf(frame);
  PluginManager* manager = ManagerOf(frame);
  if (manager == nullptr || Sub_EmbeddedItem(store, record) == nullptr) return -8;
  PluginInstance* instance = nullptr;
  const int32_t code = Plg_CreateInstance(manager, frame, record, static_cast<PluginParams*>(params), &instance);
  if (code != 0) return code;
  Plg_SetInstanceSize(manager, instance, width, height);
  return 0;
}

// Word 2 of the record's content: its instance's native window (never one here).
int32_t ContentWord(FrameRecord* frame, ArenaHandle record) {
  const EmbeddedObjectItem* item = Sub_EmbeddedItem(StoreOf(frame), record);
  const auto* instance = item != nullptr ? reinterpret_cast<const PluginInstance*>(item->instance) : nullptr;
  return instance != nullptr && Plg_GetNativeWindow(instance) != nullptr ? 1 : 0;
}

int32_t* RecordFlags(FrameRecord* frame, ArenaHandle record) {
  EmbeddedObjectItem* item = Sub_EmbeddedItem(StoreOf(frame), record);
  return item != nullptr ? &item->flags : nullptr;
}

const LayPluginOps kLayoutPluginOps = {
    .createContent = CreateContent,
    .contentWord = ContentWord,
    .recordFlags = RecordFlags,
};

}  // namespace

int32_t Frm_MakePluginRecord(FrameRecord* frame, ArenaHandle element, ArenaHandle* record) {
  *record = 0;
  DocItemStore* store = StoreOf(frame);
  if (store == nullptr) return 0;
  *record = Sub_AddEmbeddedItem(store, element);
  return *record != 0 ? 0 : -6;
}

int32_t Frm_StartPluginLoad(FrameRecord* frame, ArenaHandle record, const char* url, int32_t length,
                            const char* /*type*/, int32_t /*typeLength*/) {
  DocItemStore* store = StoreOf(frame);
  EmbeddedObjectItem* item = Sub_EmbeddedItem(store, record);
  if (item == nullptr || (item->flags & kRecordLoadStarted) != 0) return 0;
  item->flags |= kRecordLoadStarted;
  const ArenaHandle element = item->element;
  ArenaHandle stream = 0;
  return Plg_StartElementData(store, url, length, element, PLG_STREAM_OWN_DATA, record, &stream) == 0 && stream != 0
             ? 1
             : 0;
}

int32_t Frm_PluginLoadPending(FrameRecord* frame, ArenaHandle record) {
  DocItemStore* store = StoreOf(frame);
  const EmbeddedObjectItem* item = Sub_EmbeddedItem(store, record);
  const SubresourceItem* stream = item != nullptr && item->word != 0
                                      ? Sub_GetResource(store, static_cast<ArenaHandle>(item->word))
                                      : nullptr;
  const LoadEntry* entry = stream != nullptr && stream->load != nullptr ? stream->load->entry : nullptr;
  if (entry == nullptr) return 0;
  // The first bytes are awaited while the load has neither data of a known type nor an end.
  return (entry->flags & (ENTRY_DATA_CHANGED | ENTRY_MIME_KNOWN)) == 0 && !Req_IsComplete(stream->load) ? 1 : 0;
}

void Frm_DetachPluginRecord(FrameRecord* frame, ArenaHandle record) { Plg_HideInstance(StoreOf(frame), record); }

void Frm_ReleasePluginRecord(FrameRecord* frame, ArenaHandle record) {
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  if (Sub_EmbeddedItem(store, record) == nullptr) return;
  Plg_ReleaseElementInstances(store, record);
  Sub_RemoveEmbeddedItem(store, record);
}

void Frm_InstallPluginOps() { Lay_SetPluginOps(&kLayoutPluginOps); }
