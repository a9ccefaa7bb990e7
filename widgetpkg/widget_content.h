// A widget's files as the loader, the permission checks and the update client reach them, whether
// the widget lives in the store (its package's members) or unpacked in a folder under "contents/"
// (the files below its "Contents/" folder): widget content, the widget's data file, and a reader
// over a stored package. A widget reference is a store widget id, or WGT_FOLDER_REFERENCE plus the
// index of a folder widget.
//
// Content names are refused (-1) when they could leave the widget: a ".." segment, a leading '/',
// '\', ':', '|' or NUL; a folder widget's file must also resolve (after symbolic links) below its
// "Contents/" folder. Codes: 0, -1, and -2 ("more, call again") where said. UI thread only.
#pragma once

#include <cstdint>

#include "foundation/heap/mem.h"

struct WidgetStore;

// The handles of both kinds have this shape: the kind (0 store, 1 folder) and the kind's own handle.
struct WidgetHandle {
  int32_t kind;
  void* own;
};

// Content.
int32_t Wst_OpenWidgetContent(WidgetStore* store, uint32_t reference, WidgetHandle** out);
void Wst_CloseWidgetContent(WidgetStore* store, WidgetHandle* content);
// A store widget's package opened once: 0, -2 while its package is still being read, -5 when the
// widget is gone, -47 when the stored package no longer reads whole (changed or damaged since its
// install), else -1. Nothing to do for a folder widget.
int32_t Wst_LoadWidgetContent(WidgetStore* store, WidgetHandle* content);
// The signer's trust domain, and whether it is valid (the package is signed): 0.
int32_t Wst_GetWidgetContentInfo(WidgetStore* store, WidgetHandle* content, int32_t* domain, int32_t* valid);
// One file of the widget's content by its name (not NUL-terminated): 0 or -1; for a store widget
// also -47 when the member is damaged (bad CRC, method, encryption or data) and -58 when it would
// take the package past its inflation budget (a package installed before its members were checked,
// or changed since).
int32_t Wst_OpenContentFile(WidgetStore* store, WidgetHandle* content, WidgetHandle** file, const char* name,
                            int32_t length);
// Up to size bytes: -2 when bytes came (*count of them), 0 at the end, -1 on an error.
int32_t Wst_ReadContentFile(WidgetStore* store, WidgetHandle* content, WidgetHandle* file, uint8_t* buffer,
                            int32_t size, int32_t* count);
void Wst_CloseContentFile(WidgetStore* store, WidgetHandle* content, WidgetHandle* file);

// The widget's data file: mode 1 reads, 2 writes (a store widget's used size restarts at 0; a folder
// widget's "pref.dat" is cut to nothing). 0 or a code.
int32_t Wst_OpenWidgetDataFile(WidgetStore* store, uint32_t reference, int32_t mode, WidgetHandle** out);
int32_t Wst_GetWidgetDataFileSize(WidgetStore* store, WidgetHandle* data, int32_t* size);
// Exactly count bytes for a store widget (-1 when the data ends first), what the file gives for a
// folder widget: 0 with *done, or -1.
int32_t Wst_ReadWidgetDataFile(WidgetStore* store, WidgetHandle* data, void* buffer, int32_t count, int32_t* done);
int32_t Wst_WriteWidgetDataFile(WidgetStore* store, WidgetHandle* data, const void* bytes, int32_t count,
                                int32_t* done);
// Finishes (a store widget's write is committed and its used size saved) and closes.
void Wst_CloseWidgetDataFile(WidgetStore* store, WidgetHandle* data);

// A reader over a store widget's package bytes, for digests.
struct PackageReader {
  MemHandle block;
  int32_t length;
  int32_t position;
};
// 1 with the reader at position 0, or 0 when the widget, its package or memory fails or the
// package is empty.
int32_t Wst_OpenDataReader(WidgetStore* store, int32_t widgetId, PackageReader* reader);
// Copies up to count bytes and moves on: the bytes copied, 0 at the end.
int32_t Wst_ReadData(PackageReader* reader, uint8_t* buffer, int32_t count);

// Whether a content name may be opened: 1, or 0 for one that could leave the widget.
int32_t Wst_IsSafeContentName(const char* name, int32_t length);
