/*
 * Builds and walks paths whose commands index into one shared array of coordinate words. A builder
 * appends a command first and its words after it; since those words sit at the array's end, just
 * the last command can grow or shrink. Failed appends set a lasting error in the builder, which
 * Path_BuilderEnd turns into a failed range. Iterators and reserves hold locks on the storage, so
 * Path_IterInit needs a matching Path_IterDone and a successful Path_Reserve a Path_Commit.
 */
#include "graphics/path.h"

#include "foundation/heap/mem.h"

namespace {

// Reads the block address afresh through the handle on each call, because an append can move the
// block and leave a kept pointer stale.
PathCommand* Commands(PathRecord* path) { return static_cast<PathCommand*>(path->commands.storage->block); }
int32_t* Coords(PathRecord* path) { return static_cast<int32_t*>(path->coords.storage->block); }

// The builder's last command, or null when none was appended since its start.
PathCommand* LastCommand(PathBuilder* builder) {
  PathRecord* path = builder->path;
  // Commands before start belong to earlier ranges, so this builder must not extend them.
  if (path->commands.count <= builder->start || path->commands.count == 0) return nullptr;
  return Commands(path) + path->commands.count - 1;
}

// The error lasts until Path_BuilderInit. Later appends are not blocked by it, but Path_BuilderEnd
// will still report the range as failed.
int32_t Fail(PathBuilder* builder, int32_t code) {
  builder->error = 1;
  return code;
}

}  // namespace

int32_t Path_Init(PathRecord* path) {
  if (!Buf_InitArray(&path->commands, sizeof(PathCommand), 0)) return 0;
  if (!Buf_InitArray(&path->coords, sizeof(int32_t), 0)) {
    Buf_FreeArray(&path->commands);
    return 0;
  }
  Buf_SetArrayGrowth(&path->commands, PATH_ALLOCATION_STEP);
  Buf_SetArrayGrowth(&path->coords, PATH_ALLOCATION_STEP);
  return 1;
}

void Path_Free(PathRecord* path) {
  Buf_FreeArray(&path->commands);
  Buf_FreeArray(&path->coords);
}

void Path_Clear(PathRecord* path) {
  Buf_ClearArray(&path->commands);
  Buf_ClearArray(&path->coords);
}

PathCommand* Path_LastCommand(PathBuilder* builder) { return LastCommand(builder); }

int32_t Path_CommandCount(const PathRecord* path) { return path->commands.count; }
int32_t Path_WordCount(const PathRecord* path) { return path->coords.count; }
PathCommand* Path_CommandAt(PathRecord* path, int32_t index) { return Commands(path) + index; }
int32_t* Path_WordsOf(PathRecord* path, const PathCommand* command) {
  return path->coords.count ? Coords(path) + command->first : nullptr;
}

void Path_BuilderInit(PathBuilder* builder, PathRecord* path, PathRange* range) {
  builder->path = path;
  builder->start = path->commands.count;
  builder->range = range;
  builder->error = 0;
  range->first = -1;
  range->count = -1;
}

int32_t Path_AddCommand(PathBuilder* builder, uint16_t kind, uint16_t flags) {
  // The command's words start at the current end of coords, so they must be added before the next
  // command is.
  const PathCommand command{kind, flags, static_cast<uint32_t>(builder->path->coords.count), 0};
  if (Buf_AppendArray(&builder->path->commands, &command, 1) < 0) return Fail(builder, -6);
  return 0;
}

int32_t Path_AddWords(PathBuilder* builder, const int32_t* words, int32_t n) {
  if (!LastCommand(builder)) return Fail(builder, -8);
  if (Buf_AppendArray(&builder->path->coords, words, n) < 0) return Fail(builder, -6);
  // Looked up again because the append may have moved heap blocks. Counting after the append
  // leaves the command unchanged when memory runs out.
  LastCommand(builder)->count += static_cast<uint32_t>(n);
  return 0;
}

int32_t Path_AddWord(PathBuilder* builder, int32_t word) { return Path_AddWords(builder, &word, 1); }

int32_t Path_AddPoint(PathBuilder* builder, FxPoint point) {
  const int32_t words[2] = {point.x, point.y};
  return Path_AddWords(builder, words, 2);
}

int32_t Path_AddIntPoint(PathBuilder* builder, int32_t x, int32_t y) {
  const int32_t words[2] = {Fx_Shl(x, 8), Fx_Shl(y, 8)};
  return Path_AddWords(builder, words, 2);
}

// The new words hold no defined coordinates until the caller writes them. The sum is formed in 64
// bits so that it can be checked against INT32_MAX before narrowing.
int32_t Path_GrowLast(PathBuilder* builder, int32_t n) {
  if (n < 0) return Path_ShrinkLast(builder, -n);
  if (!LastCommand(builder)) return Fail(builder, -8);
  const int64_t wanted = static_cast<int64_t>(builder->path->coords.count) + n;
  if (wanted > INT32_MAX || !Buf_ReserveArray(&builder->path->coords, static_cast<int32_t>(wanted)))
    return Fail(builder, -6);
  LastCommand(builder)->count += static_cast<uint32_t>(n);
  return 0;
}

int32_t Path_ShrinkLast(PathBuilder* builder, int32_t n) {
  PathCommand* last = LastCommand(builder);
  if (!last) return Fail(builder, -8);
  if (n < 0 || static_cast<uint32_t>(n) > last->count) return Fail(builder, -8);
  last->count -= static_cast<uint32_t>(n);
  builder->path->coords.count -= n;
  return 0;
}

// A command without words returns 0 with a null address and takes no lock, so Path_UnlockCoords
// belongs only after a non-null address. A missing command returns -8 without marking the builder
// as failed.
int32_t Path_LockLastCoords(PathBuilder* builder, int32_t** address, int32_t* count) {
  PathCommand* last = LastCommand(builder);
  if (!last || last->count == 0) {
    *address = nullptr;
    *count = 0;
    return last ? 0 : -8;
  }
  const uint32_t first = last->first;
  *count = static_cast<int32_t>(last->count);
  *address = static_cast<int32_t*>(Mem_Lock(builder->path->coords.storage)) + first;
  return 0;
}

void Path_UnlockCoords(PathBuilder* builder) { Mem_Unlock(builder->path->coords.storage); }

// Counts all n words as used at once; Path_Commit corrects that later. n must be an upper limit,
// as Path_ReserveWrite does not check it, and nothing else may be appended until the commit.
int32_t Path_Reserve(PathBuilder* builder, PathReserve* reserve, int64_t n) {
  reserve->address = nullptr;
  if (n < 0 || !LastCommand(builder)) return 0;
  const int32_t base = builder->path->coords.count;
  const int64_t wanted = base + n;
  if (wanted > INT32_MAX || !Buf_ReserveArray(&builder->path->coords, static_cast<int32_t>(wanted))) {
    builder->error = 1;
    return 0;
  }
  LastCommand(builder)->count += static_cast<uint32_t>(n);
  reserve->address = static_cast<int32_t*>(Mem_Lock(builder->path->coords.storage));
  reserve->base = base;
  reserve->written = 0;
  reserve->reserved = static_cast<int32_t>(n);
  return 1;
}

// With 100 words reserved and 30 written, both counts drop by 70. A failed reserve has a null
// address, so committing it does nothing.
void Path_Commit(PathBuilder* builder, PathReserve* reserve) {
  if (!reserve->address) return;
  Mem_Unlock(builder->path->coords.storage);
  reserve->address = nullptr;
  const int32_t unused = reserve->reserved - reserve->written;
  LastCommand(builder)->count -= static_cast<uint32_t>(unused);
  builder->path->coords.count -= unused;
}

// A builder attached at 5 commands that added 3 sets the range to {5, 3}.
void Path_BuilderSync(PathBuilder* builder) {
  builder->range->first = builder->start;
  builder->range->count = builder->path->commands.count - builder->start;
}

// After an error, commands already appended stay in the path, but the range does not cover them.
void Path_BuilderEnd(PathBuilder* builder) {
  if (builder->error) {
    builder->range->first = 0;
    builder->range->count = -1;
  } else {
    Path_BuilderSync(builder);
  }
}

namespace {

// The flags record which locks were taken, since the addresses are cleared at the end of the walk
// while the locks remain.
void Pin(PathIterator* iterator) {
  void* address = nullptr;
  iterator->commandsPinned = Buf_LockArray(&iterator->path->commands, 0, &address) > 0;
  iterator->commands = static_cast<PathCommand*>(address);
  address = nullptr;
  iterator->coordsPinned = Buf_LockArray(&iterator->path->coords, 0, &address) > 0;
  iterator->coords = static_cast<int32_t*>(address);
}

}  // namespace

// The index starts one before the range, so Path_IterNext must succeed before a command is read.
void Path_IterInit(PathIterator* iterator, PathRecord* path, PathRange* range) {
  iterator->path = path;
  iterator->range = range;
  Pin(iterator);
  iterator->index = range->first - 1;
}

// Takes its own locks instead of copying the flags, so both iterators need their own
// Path_IterDone.
void Path_IterCopy(PathIterator* iterator, const PathIterator* other) {
  iterator->path = other->path;
  iterator->range = other->range;
  Pin(iterator);
  iterator->index = other->index;
}

// A range {4, 3} over a path of 6 commands has its end cut from 7 to 6 and yields commands 4 and
// 5.
int32_t Path_IterNext(PathIterator* iterator) {
  const PathRange* range = iterator->range;
  // An empty or failed range, or one reaching past the path, yields nothing beyond the path's end.
  int64_t end = range->count > 0 ? static_cast<int64_t>(range->first) + range->count : 0;
  if (end > iterator->path->commands.count) end = iterator->path->commands.count;
  if (range->first >= 0 && iterator->commands && iterator->index + 1 < end) {
    ++iterator->index;
    return 1;
  }
  iterator->commands = nullptr;
  iterator->coords = nullptr;
  return 0;
}

// Goes by the flags, not the addresses, which Path_IterNext may have cleared already. A second
// call unlocks nothing.
void Path_IterDone(PathIterator* iterator) {
  if (iterator->commandsPinned) Mem_Unlock(iterator->path->commands.storage);
  if (iterator->coordsPinned) Mem_Unlock(iterator->path->coords.storage);
  iterator->commandsPinned = iterator->coordsPinned = 0;
  iterator->commands = nullptr;
  iterator->coords = nullptr;
}

int32_t Path_CopyRange(PathRecord* source, const PathRange* sourceRange, PathRecord* destination,
                       PathRange* destinationRange) {
  PathBuilder builder;
  Path_BuilderInit(&builder, destination, destinationRange);
  int64_t end = sourceRange->count > 0 ? static_cast<int64_t>(sourceRange->first) + sourceRange->count : 0;
  if (end > source->commands.count) end = source->commands.count;
  // A negative first starts at the end, so nothing is copied. The end is fixed before the loop, so
  // commands appended to the same path are not copied again.
  for (int64_t i = sourceRange->first < 0 ? end : sourceRange->first; i < end; ++i) {
    // Copied by value, because appending to the destination may move the block it came from.
    const PathCommand command = Commands(source)[i];
    int32_t r = Path_AddCommand(&builder, command.kind, command.flags);
    if (r == 0 && command.count) {
      // Grow first, then copy: the source block may move while the destination grows.
      r = Path_GrowLast(&builder, static_cast<int32_t>(command.count));
      if (r == 0) {
        const int32_t* from = Coords(source) + command.first;
        int32_t* to = Coords(destination) + destination->coords.count - command.count;
        for (uint32_t w = 0; w < command.count; ++w) to[w] = from[w];
      }
    }
    if (r != 0) {
      // The failed call has set the builder's error, so this writes {0, -1} to the destination
      // range.
      Path_BuilderEnd(&builder);
      return r;
    }
  }
  Path_BuilderSync(&builder);
  return 0;
}
