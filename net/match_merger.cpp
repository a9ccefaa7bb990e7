// The match merger.
#include "net/match_merger.h"

#include <cstring>
#include <initializer_list>

#include "foundation/port/port_ticks.h"

namespace {

// The casts in these two helpers hold only while the ParserObject is the first member of
// MatchMerger and the ParserObjectOps the first member of MatchMergerOps.
MatchMerger* AsMerger(ParserObject* object) { return reinterpret_cast<MatchMerger*>(object); }
const MatchMergerOps* OpsOf(const MatchMerger* merger) {
  return reinterpret_cast<const MatchMergerOps*>(merger->object.ops);
}

template <typename T>
T* Payload(MatchMerger* merger, ArenaHandle node) {
  return static_cast<T*>(Tree_GetPayload(&merger->store, node));
}

ArenaHandle FirstChild(MatchMerger* merger, ArenaHandle head) { return Tree_GetNode(&merger->store, head)->firstChild; }
ArenaHandle NextSibling(MatchMerger* merger, ArenaHandle node) { return Tree_GetNode(&merger->store, node)->nextSibling; }

MemWindow* WindowOf(ParserInput* input) { return input->external ? input->external : &input->window; }

// The unsigned subtraction keeps the elapsed time right when the tick counter wraps. A budget of 0
// is spent at once.
bool BudgetSpent(int32_t budget, uint32_t since) {
  return budget != MMRG_NO_BUDGET && static_cast<int32_t>(Port_GetTicks() - since) >= budget;
}

// Appends a plain record [from, to) before `before` (0: at the end) when it is not empty.
int32_t AddPlain(MatchMerger* merger, int32_t from, int32_t to, ArenaHandle before) {
  if (to <= from) return 1;
  MmrgMatch plain = {OpsOf(merger)->plainKind, 0, from, to - from};
  return Mmrg_AddRecord(merger, merger->output, &plain, static_cast<int32_t>(sizeof plain), before) != 0;
}

}  // namespace

void Mmrg_InitOps(MatchMergerOps* ops, int32_t plainKind) {
  *ops = MatchMergerOps{};
  ops->object.size = static_cast<int32_t>(sizeof(MatchMerger));
  ops->object.feed = Mmrg_Feed;
  ops->object.init = Mmrg_Init;
  ops->object.destroy = Mmrg_Finish;
  ops->plainKind = plainKind;
  ops->matchLimit = MMRG_MATCH_LIMIT;
  ops->windowStep = MMRG_WINDOW_STEP;
}

// Each list head is a node whose payload is the number of its children. The three allocations are
// chained, so a failure in any of them leaves output 0 and one test covers them all.
int32_t Mmrg_Init(ParserObject* object, const ParserObjectOps* ops) {
  MatchMerger* merger = AsMerger(object);
  merger->object.ops = ops;
  if (!Tree_Init(&merger->store)) return 0;
  merger->stages = Tree_NewNode(&merger->store, static_cast<int32_t>(sizeof(int32_t)));
  merger->pending = merger->stages ? Tree_NewNode(&merger->store, static_cast<int32_t>(sizeof(int32_t))) : 0;
  merger->output = merger->pending ? Tree_NewNode(&merger->store, static_cast<int32_t>(sizeof(int32_t))) : 0;
  if (merger->output == 0) {
    Arena_Destroy(&merger->store);
    return 0;
  }
  for (ArenaHandle head : {merger->stages, merger->pending, merger->output}) *Payload<int32_t>(merger, head) = 0;
  merger->passBudget = MMRG_NO_BUDGET;
  merger->stepBudget = MMRG_NO_BUDGET;
  merger->phase = MMRG_SCAN;
  merger->resumeStage = 0;
  merger->finishedStages = 0;
  // The largest value, so that the first stage to end its pass in Mmrg_ScanRound sets the real
  // minimum.
  merger->committed = 0x7FFFFFFF;
  // Negative means not sized yet; Mmrg_Feed sets it once it sees how much input there is.
  merger->window = -1;
  merger->progress = 0;
  return 1;
}

void Mmrg_Finish(ParserObject* object) {
  MatchMerger* merger = AsMerger(object);
  // The scanners go first, because the stage records that point to them live in the store
  // destroyed next.
  Mmrg_DestroyStages(merger);
  Arena_Destroy(&merger->store);
}

// Copies the payload into a new node and links it before the given one, or last when that is 0.
// Returns 0 with the list unchanged when no node can be had.
ArenaHandle Mmrg_AddRecord(MatchMerger* merger, ArenaHandle head, const void* payload, int32_t size, ArenaHandle before) {
  ArenaHandle node = Tree_NewNode(&merger->store, size);
  if (node == 0) return 0;
  std::memcpy(Tree_GetPayload(&merger->store, node), payload, static_cast<size_t>(size));
  Tree_InsertBefore(&merger->store, head, before, node);
  Mmrg_AdjustCount(merger, head, 1);
  return node;
}

// Both counts change together with the links; Mmrg_ListCount reads the stored count and does not
// walk the list.
void Mmrg_MoveRecord(MatchMerger* merger, ArenaHandle node, ArenaHandle from, ArenaHandle to, ArenaHandle before) {
  Tree_InsertBefore(&merger->store, to, before, node);
  Mmrg_AdjustCount(merger, from, -1);
  Mmrg_AdjustCount(merger, to, 1);
}

void Mmrg_FreeRecord(MatchMerger* merger, ArenaHandle head, ArenaHandle node) {
  Tree_Unlink(&merger->store, node);
  Tree_FreeSubtree(&merger->store, node);
  Mmrg_AdjustCount(merger, head, -1);
}

int32_t Mmrg_ListCount(MatchMerger* merger, ArenaHandle head) { return *Payload<int32_t>(merger, head); }

void Mmrg_AdjustCount(MatchMerger* merger, ArenaHandle head, int32_t delta) { *Payload<int32_t>(merger, head) += delta; }

ArenaHandle Mmrg_FindStage(MatchMerger* merger, int32_t key) {
  for (ArenaHandle s = FirstChild(merger, merger->stages); s != 0; s = NextSibling(merger, s))
    if (Payload<MmrgStage>(merger, s)->key == key) return s;
  return 0;
}

void Mmrg_RemoveStage(MatchMerger* merger, ArenaHandle stage) {
  Strm_ObjectDestroy(Payload<MmrgStage>(merger, stage)->scanner);
  Mmrg_FreeRecord(merger, merger->stages, stage);
}

// Adds a stage that starts reading at 0, replacing one with the same key. The new scanner is
// created first, so a failure there leaves the old stage in place; if adding the record fails, the
// old stage is already gone. A replacement goes to the end of the list and so scans last.
int32_t Mmrg_AddStage(MatchMerger* merger, int32_t key, const ParserObjectOps* scanner, int32_t priority) {
  ParserObject* object = Strm_ObjectCreate(scanner);
  if (object == nullptr) return 0;
  ArenaHandle old = Mmrg_FindStage(merger, key);
  if (old != 0) Mmrg_RemoveStage(merger, old);
  MmrgStage stage = {key, 0, priority, object, 0};
  if (Mmrg_AddRecord(merger, merger->stages, &stage, static_cast<int32_t>(sizeof stage), 0) == 0) {
    Strm_ObjectDestroy(object);
    return 0;
  }
  return 1;
}

// An unknown key gives 0, the same answer as a stage whose priority is 0.
int32_t Mmrg_StagePriority(MatchMerger* merger, int32_t key) {
  ArenaHandle s = Mmrg_FindStage(merger, key);
  return s ? Payload<MmrgStage>(merger, s)->priority : 0;
}

void Mmrg_DestroyStages(MatchMerger* merger) {
  while (ArenaHandle s = FirstChild(merger, merger->stages)) Mmrg_RemoveStage(merger, s);
}

// Tells how a lies to b, using inclusive ends: 0 wholly before, 1 starts first and ends inside, 2
// covers b, 3 the same range, 4 lies within b, 5 starts inside and ends past it, 6 wholly after.
// Ranges that only touch do not overlap: start 10 length 5 ends at 14, so against a start of 15
// the answer is 0, and against start 14 length 3 it is 1.
int32_t Mmrg_CompareRanges(MmrgRange a, MmrgRange b) {
  const int32_t aEnd = a.start + a.length - 1, bEnd = b.start + b.length - 1;
  if (a.start < b.start) {
    if (aEnd < b.start) return 0;
    return aEnd < bEnd ? 1 : 2;
  }
  if (a.start == b.start) {
    if (aEnd == bEnd) return 3;
    return aEnd > bEnd ? 2 : 4;
  }
  if (a.start > bEnd) return 6;
  return aEnd > bEnd ? 5 : 4;
}

// With no stages, everything unread becomes one plain record. It points into the window, and the
// read position is left as it is.
int32_t Mmrg_PassThrough(MatchMerger* merger, ParserInput* input) {
  MemWindow* window = WindowOf(input);
  TokenRecord* out = Strm_CallSlot1(&merger->object);
  out->kind = OpsOf(merger)->plainKind;
  out->start = window->data + window->read;
  out->length = window->fill - window->read;
  return MMRG_FEED_RECORD;
}

// Counts the output records that can be handed out. The last one is held back while the first
// pending match overlaps it with relation 1 to 4, since Mmrg_Resolve may still replace it: output
// 10 to 20 waits while a match from 15 to 25 is pending.
int32_t Mmrg_ReadyCount(MatchMerger* merger) {
  int32_t ready = Mmrg_ListCount(merger, merger->output);
  ArenaHandle last = Tree_LastChild(&merger->store, merger->output);
  ArenaHandle first = FirstChild(merger, merger->pending);
  if (last != 0 && first != 0) {
    const MmrgMatch* o = Payload<MmrgMatch>(merger, last);
    const MmrgMatch* p = Payload<MmrgMatch>(merger, first);
    int32_t relation = Mmrg_CompareRanges({o->offset, o->length}, {p->offset, p->length});
    if (relation >= 1 && relation <= 4) ready--;
  }
  return ready;
}

// Needs a non-empty output list. The match is copied out before its node is freed, and the token
// points into the input window, so it is good only as long as those bytes stay put.
void Mmrg_TakeOutput(MatchMerger* merger, ParserInput* input) {
  ArenaHandle first = FirstChild(merger, merger->output);
  const MmrgMatch match = *Payload<MmrgMatch>(merger, first);
  Mmrg_FreeRecord(merger, merger->output, first);
  TokenRecord* out = Strm_CallSlot1(&merger->object);
  out->kind = match.kind;
  out->start = WindowOf(input)->data + match.offset;
  out->length = match.length;
}

int32_t Mmrg_AddPending(MatchMerger* merger, const MmrgMatch* match) {
  ArenaHandle before = FirstChild(merger, merger->pending);
  // Keeps the list sorted by offset. A match goes after those with the same offset, so on equal
  // priority the one found first wins in Mmrg_Resolve.
  while (before != 0 && Payload<MmrgMatch>(merger, before)->offset <= match->offset)
    before = NextSibling(merger, before);
  return Mmrg_AddRecord(merger, merger->pending, match, static_cast<int32_t>(sizeof *match), before) != 0;
}

// Gives each stage one pass over the current view. A round may stretch over several calls:
// resumeStage, finishedStages and committed carry it on after MMRG_FEED_AGAIN, and 0 means the
// round is done.
int32_t Mmrg_ScanRound(MatchMerger* merger, ParserInput* input) {
  MemWindow* window = WindowOf(input);
  const uint32_t start = Port_GetTicks();
  const int32_t size = window->fill;
  const int32_t viewFinal = (merger->window >= size && input->final) ? 1 : 0;
  const int32_t limit = OpsOf(merger)->matchLimit;
  int32_t index = 0;
  ArenaHandle node = FirstChild(merger, merger->stages);
  for (; node != 0 && index < merger->resumeStage; index++) node = NextSibling(merger, node);
  for (; node != 0; node = NextSibling(merger, node), index++) {
    // The pass works on a copy, stored back when the pass ends or its budget runs out. The failure
    // returns leave the stored stage as it was.
    MmrgStage stage = *Payload<MmrgStage>(merger, node);
    stage.passMatches = 0;
    const int32_t viewEnd = merger->window < size ? merger->window : size;
    bool finished = false;
    for (;;) {
      if (stage.readPosition >= viewEnd) {
        finished = true;
        break;
      }
      ParserInput view{};
      // The view keeps the window's own data start and moves only the read position, so token
      // offsets are offsets in the whole window. Capacity and fill both stop at the view's end.
      view.window.data = window->data;
      view.window.capacity = viewEnd;
      view.window.read = stage.readPosition;
      view.window.fill = viewEnd;
      view.final = viewFinal;
      view.tag = -1;
      Strm_ResetToken(stage.scanner, -1, viewEnd);
      int32_t r = Strm_Feed(stage.scanner, &view);
      TokenRecord* token = Strm_CallSlot1(stage.scanner);
      if (token == nullptr) return MMRG_FEED_SCANNER_FAILED;
      const int32_t tokenStart = static_cast<int32_t>(token->start ? token->start - window->data : stage.readPosition);
      if (r == 0) {
        token->kind = stage.key;
        MmrgMatch match = {stage.key, stage.priority, tokenStart, token->length};
        int32_t end = tokenStart + token->length;
        // Moves on by at least one byte, so an empty match cannot hold the stage in place forever.
        stage.readPosition = end > stage.readPosition ? end : stage.readPosition + 1;
        merger->progress = 1;
        if (!Mmrg_AddPending(merger, &match)) return MMRG_FEED_NO_MEMORY;
        // Stopping at the limit leaves finished false, so the window cannot grow this round and
        // the stage goes on from here in the next one.
        if (++stage.passMatches >= limit) break;
      } else if (r == 1) {
        // Finished with a final view: the rest of it holds nothing for this stage.
        if (viewFinal && stage.readPosition < viewEnd) {
          stage.readPosition = viewEnd;
          merger->progress = 1;
        }
        finished = true;
        break;
      } else if (r == 2) {
        int32_t end = tokenStart + token->length;
        // One byte on when the scanner took nothing: the engine's text here is single-byte or
        // UTF-8 scanned byte by byte.
        stage.readPosition = end > stage.readPosition ? end : stage.readPosition + 1;
        merger->progress = 1;
      } else {
        return MMRG_FEED_SCANNER_FAILED;
      }
      // Checked after a feed, so even a tiny budget lets the stage advance. resumeStage still
      // names this stage, and the next call continues with it.
      if (BudgetSpent(merger->passBudget, start)) {
        *Payload<MmrgStage>(merger, node) = stage;
        return MMRG_FEED_AGAIN;
      }
    }
    *Payload<MmrgStage>(merger, node) = stage;
    if (finished) merger->finishedStages++;
    // The lowest read position of all stages. A match ending at or before it can be decided,
    // because no stage will go back there: with stages at 500 and 320, a match ending at 400 has
    // to wait.
    if (stage.readPosition < merger->committed) merger->committed = stage.readPosition;
    merger->resumeStage = index + 1;
    if (BudgetSpent(merger->stepBudget, start) && NextSibling(merger, node) != 0) return MMRG_FEED_AGAIN;
  }
  merger->resumeStage = 0;
  // The view widens only when no stage has work left in it. With a step of 4096 and 10000 bytes it
  // ends at 4096, 8192, then 10000.
  if (merger->finishedStages >= Mmrg_ListCount(merger, merger->stages) && merger->window < size) {
    merger->window += OpsOf(merger)->windowStep;
    if (merger->window > size) merger->window = size;
    merger->progress = 1;
  }
  merger->finishedStages = 0;
  return 0;
}

// Settles pending matches in offset order against the last output record and turns the text
// between matches into plain records, so the output stays ordered and without overlaps. A higher
// priority number wins; on a tie the record already in the output stays.
int32_t Mmrg_Resolve(MatchMerger* merger, ParserInput* input) {
  MemWindow* window = WindowOf(input);
  ArenaHandle node = FirstChild(merger, merger->pending);
  while (node != 0) {
    ArenaHandle next = NextSibling(merger, node);
    const MmrgMatch p = *Payload<MmrgMatch>(merger, node);
    // Later matches wait behind this one even if they end sooner, which keeps the order.
    if (p.offset + p.length > merger->committed) break;
    ArenaHandle last = Tree_LastChild(&merger->store, merger->output);
    bool take = true;
    int32_t plainFrom = -1;
    if (last == 0) {
      // With the output empty, the gap starts at the window's read position. The caller must have
      // moved it past the records already taken, or their text comes out again as plain.
      plainFrom = window->read;
    } else {
      const MmrgMatch o = *Payload<MmrgMatch>(merger, last);
      int32_t relation = Mmrg_CompareRanges({o.offset, o.length}, {p.offset, p.length});
      if (relation == 0) {
        plainFrom = o.offset + o.length;
      } else if (relation >= 1 && relation <= 3) {
        take = o.priority < p.priority;
        if (take) {
          Mmrg_FreeRecord(merger, merger->output, last);
          // The loser is dropped whole and its text before the winner becomes plain: 10 to 20 with
          // priority 1 against 15 to 25 with priority 2 gives plain 10 to 15, then the match. Text
          // of the loser beyond the winner falls into the next gap.
          plainFrom = o.offset;
        }
      } else if (relation == 4) {
        take = o.priority < p.priority;
        if (take) Mmrg_FreeRecord(merger, merger->output, last);
      } else {
        // The match starts before the last output record without covering it, where the text is
        // already settled.
        take = false;
      }
    }
    if (take) {
      if (plainFrom >= 0 && !AddPlain(merger, plainFrom, p.offset, 0)) return MMRG_FEED_NO_MEMORY;
      Mmrg_MoveRecord(merger, node, merger->pending, merger->output, 0);
    } else {
      Mmrg_FreeRecord(merger, merger->pending, node);
    }
    merger->progress = 1;
    node = next;
  }
  // Once every stage has read the whole of a final input, no match can follow, so the rest is
  // plain.
  if (input->final && merger->committed == window->fill) {
    ArenaHandle last = Tree_LastChild(&merger->store, merger->output);
    int32_t from = window->read;
    if (last != 0) {
      const MmrgMatch* o = Payload<MmrgMatch>(merger, last);
      from = o->offset + o->length;
    }
    if (from < window->fill) {
      if (!AddPlain(merger, from, window->fill, 0)) return MMRG_FEED_NO_MEMORY;
      merger->progress = 1;
    }
  }
  return 0;
}

// Cycles through scan, resolve and deliver, returning one record per call. The phase is kept in
// the merger, so a call after a record or MMRG_FEED_AGAIN continues where the last one stopped.
// Offsets are kept between calls too, so bytes already scanned must keep their place relative to
// the window's data start.
int32_t Mmrg_Feed(ParserObject* object, ParserInput* input) {
  MatchMerger* merger = AsMerger(object);
  if (Mmrg_ListCount(merger, merger->stages) == 0) return Mmrg_PassThrough(merger, input);
  MemWindow* window = WindowOf(input);
  if (merger->window < 0)
    merger->window = OpsOf(merger)->windowStep < window->fill ? OpsOf(merger)->windowStep : window->fill;
  for (;;) {
    const uint32_t start = Port_GetTicks();
    if (merger->phase == MMRG_DELIVER) {
      if (Mmrg_ReadyCount(merger) > 0) {
        Mmrg_TakeOutput(merger, input);
        merger->progress = 0;
        return MMRG_FEED_RECORD;
      }
      merger->phase = MMRG_SCAN;
    } else if (merger->phase == MMRG_SCAN) {
      int32_t r = Mmrg_ScanRound(merger, input);
      if (r != 0) return r;
      merger->phase = MMRG_RESOLVE;
    } else {
      int32_t r = Mmrg_Resolve(merger, input);
      if (r != 0) return r;
      // Reset here and not in Mmrg_ScanRound, because a round resumed over several calls must keep
      // its minimum.
      merger->committed = 0x7FFFFFFF;
      merger->phase = MMRG_DELIVER;
      // A round of scanning and resolving that changed nothing returns instead of scanning the
      // same view again: input that is not final waits for more.
      if (!merger->progress && Mmrg_ReadyCount(merger) == 0) return MMRG_FEED_AGAIN;
      merger->progress = 0;
    }
    // The start time is taken anew on each turn, so this budget bounds a single phase and not the
    // whole call.
    if (BudgetSpent(merger->stepBudget, start)) return MMRG_FEED_AGAIN;
  }
}
