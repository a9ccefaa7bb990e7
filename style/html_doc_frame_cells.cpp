// The frame record tables the frame's owner and layout install, and what layout asks of the records
// while it builds a frameset's table: the boundary entries and the cell that holds a record.
#include <initializer_list>

#include "style/html_doc_frames.h"

namespace {

// Null until the frame's owner installs a table, so the entry points below test it before use. The
// table is held by pointer, not copied, and must outlive its use here.
const HdocFrameRecordOps* g_records = nullptr;
const HdocFrameLayoutOps* g_frameLayout = nullptr;

const HdocFrameRecordOps* Ops() { return g_records; }

// Gives null for a zero handle, a missing table or an unknown record, so a caller can pass an
// exhausted sibling handle and just test the result.
FrameElementRecord* RecordOf(FrameRecord* frame, ArenaHandle handle) {
  return handle && Ops() && Ops()->record ? Ops()->record(frame, handle) : nullptr;
}

// Tests the handle but not the table: a caller must already know that one is installed, as
// Elem_FillFramesetCells does on entry.
FrameRecord* Child(FrameRecord* frame, ArenaHandle handle) {
  return handle && Ops()->childFrame ? Ops()->childFrame(frame, handle) : nullptr;
}

uint32_t ChildFlags(FrameRecord* child) {
  const uint32_t* flags = child && Ops()->childFlags ? Ops()->childFlags(child) : nullptr;
  return flags ? *flags : 0;
}

}  // namespace

void Hdoc_SetFrameRecordOps(const HdocFrameRecordOps* ops) { g_records = ops; }
const HdocFrameRecordOps* Hdoc_GetFrameRecordOps() { return g_records; }
void Hdoc_SetFrameLayoutOps(const HdocFrameLayoutOps* ops) { g_frameLayout = ops; }
const HdocFrameLayoutOps* Hdoc_GetFrameLayoutOps() { return g_frameLayout; }

// Returns 0 only for a zero handle or when no record table is installed. A frameset with nothing
// to fill still answers 1.
int32_t Elem_FillFramesetCells(FrameRecord* frame, ArenaHandle handle) {
  if (!handle || !Ops()) return 0;
  FrameRecord* child = Child(frame, handle);
  if (child && (ChildFlags(child) & HDOC_CHILD_NESTED_FRAMESET) && Ops()->refreshFramesetState) {
    Ops()->refreshFramesetState(child);
  }
  HdocFrameSettings settings{};
  if (Ops()->settings) Ops()->settings(frame, &settings);
  if (!child && !(settings.layoutModeFlags & 0x400)) return 1;
  const FrameElementRecord* r = RecordOf(frame, handle);
  if (!r || !r->frameset.tracks) return 1;
  const int32_t columns = r->frameset.columns, rows = r->frameset.rowCount;
  // The product is taken in 64 bits, so large track counts can't overflow; a zero count leaves no
  // cells.
  if (static_cast<int64_t>(columns) * rows < 1) return 1;
  // The children in document order, paired with the cells in row-major order.
  ArenaHandle next = Ops()->firstChild ? Ops()->firstChild(frame, handle) : 0;
  for (int32_t row = 0; row < rows; row++) {
    for (int32_t column = 0; column < columns; column++) {
      // Inline frames may sit among the children but take no cell of the grid.
      while (next && RecordOf(frame, next) && (RecordOf(frame, next)->flags & FRAME_REC_INLINE)) {
        next = Ops()->nextSibling(frame, next);
      }
      // Once the children run out, the remaining cells keep the empty colour and no border.
      FrameBoundary entry{FRAME_EMPTY_CELL_COLOUR, 0, 1};
      bool noResize = false;
      if (const FrameElementRecord* c = RecordOf(frame, next)) {
        entry.colour = c->borderColour;
        entry.border = static_cast<int32_t>(c->flags & FRAME_REC_BORDER);
        noResize = !(c->flags & FRAME_REC_FRAMESET) && (c->flags & FRAME_REC_NO_RESIZE);
        next = Ops()->nextSibling ? Ops()->nextSibling(frame, next) : 0;
      }
      // The record may have moved: the block is looked up for each cell.
      const FrameElementRecord* self = RecordOf(frame, handle);
      // Column entries come first, then row entries. With 3 columns, the cell in row 1, column 2
      // writes block[2] and block[4]. Later cells overwrite earlier ones, so a column ends with
      // its bottom cell's values and a row with its last cell's.
      FrameBoundary* block = static_cast<FrameBoundary*>(Mem_Lock(self->frameset.tracks));
      for (FrameBoundary* b : {&block[column], &block[columns + row]}) {
        b->colour = entry.colour;
        b->border = entry.border;
        if (noResize) b->noResize = 1;  // never cleared here
      }
      Mem_Unlock(self->frameset.tracks);
    }
  }
  return 1;
}

ArenaHandle Elem_FindFramesetCell(LayoutContext* layout, FrameRecord* frame, ArenaHandle framesetNode,
                                  ArenaHandle handle) {
  const HdocFrameRecordOps* ops = Ops();
  const HdocFrameLayoutOps* lay = Hdoc_GetFrameLayoutOps();
  if (!framesetNode || !handle || !ops || !lay || !lay->firstChildNode || !lay->nextChildNode || !lay->formatKind ||
      !ops->parentRecord || !ops->previousSibling || !ops->record) {
    return 0;
  }
  const ArenaHandle parent = ops->parentRecord(frame, handle);
  const FrameElementRecord* p = parent ? ops->record(frame, parent) : nullptr;
  if (!p) return 0;
  int64_t index = 0;
  for (ArenaHandle s = ops->previousSibling(frame, handle); s; s = ops->previousSibling(frame, s)) index++;
  const int32_t columns = p->frameset.columns, rows = p->frameset.rowCount;
  // Also keeps the division and remainder below from running with zero columns.
  if (columns < 1 || index >= static_cast<int64_t>(columns) * rows) return 0;
  // The count drops only on nodes of the wanted kind, so other nodes in between don't shift the
  // result.
  auto nthOfKind = [&](ArenaHandle node, int64_t n, int32_t kind) -> ArenaHandle {
    for (ArenaHandle c = lay->firstChildNode(layout, node); c; c = lay->nextChildNode(layout, c)) {
      if (lay->formatKind(layout, c) == kind && n-- == 0) return c;
    }
    return 0;
  };
  // With 3 columns, index 4 gives row 1 and cell 1, both counted from 0.
  const ArenaHandle row = nthOfKind(framesetNode, index / columns, 21);
  return row ? nthOfKind(row, index % columns, 22) : 0;
}

