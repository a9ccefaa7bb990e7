// The match merger: a stream parser object that runs several scanner objects over one text and
// turns what they find into one ordered sequence of records without overlaps. Each record is a match
// of one scanner (its stage's key as the kind) or a stretch of plain text between matches; where
// matches overlap, the higher priority wins, and with equal priority the earlier record stays.
//
// Scanners see a window of the input that grows by the window step once every stage has used its
// view; matches wait in the pending list until every stage has passed their end, and are then
// resolved against the last output record. A scanner is any parser object whose feed answers 0 for
// a match (its slot 1 gives {kind, word, start, length}), 1 when finished, 2 when nothing is at its
// position. The owner's derived table sets slot 1 to the record that receives delivered records.
// One thread.
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"
#include "foundation/text/stream.h"

constexpr int32_t MMRG_MATCH_LIMIT = 5;    // matches one stage may add in one pass
constexpr int32_t MMRG_WINDOW_STEP = 500;  // bytes
constexpr int32_t MMRG_NO_BUDGET = 0x7FFFFFFF;

// Phases.
enum : int32_t {
  MMRG_DELIVER = 0,
  MMRG_SCAN = 1,
  MMRG_RESOLVE = 2,
};

// Feed results.
enum : int32_t {
  MMRG_FEED_RECORD = 0,
  MMRG_FEED_NO_MEMORY = 3,
  MMRG_FEED_SCANNER_FAILED = 4,
  MMRG_FEED_AGAIN = 5,  // a budget ran out, or a pass found nothing new in input that is not final
};

struct MatchMergerOps {
  ParserObjectOps object;
  int32_t plainKind;   // the kind of plain text records
  int32_t matchLimit;  // MMRG_MATCH_LIMIT
  int32_t windowStep;  // MMRG_WINDOW_STEP
};

struct MmrgStage {
  int32_t key;           // kind of its matches
  int32_t readPosition;  // bytes from the input start
  int32_t priority;
  ParserObject* scanner;
  int32_t passMatches;   // matches added in the current pass
};

struct MmrgMatch {
  int32_t kind;
  int32_t priority;
  int32_t offset;  // from the input start
  int32_t length;
};

struct MmrgRange {
  int32_t start;
  int32_t length;
};

struct MatchMerger {
  ParserObject object;
  Tree store;              // the list heads (payload: their count) and the records under them
  ArenaHandle stages;
  ArenaHandle pending;
  ArenaHandle output;
  int32_t passBudget;      // milliseconds within a scanning pass
  int32_t stepBudget;      // milliseconds between steps
  int32_t phase;           // MMRG_DELIVER, MMRG_SCAN, MMRG_RESOLVE
  int32_t resumeStage;     // index of the stage an interrupted pass continues at
  int32_t finishedStages;  // stages that used their view up or ended in this pass
  int32_t committed;       // lowest read position all stages reached in the last pass
  int32_t window;          // bytes of the input stages may see; -1 before the first feed
  int32_t progress;        // something changed since the last delivery
};

// Callers elsewhere know this as Mpart_InitScannerOps.
void Mmrg_InitOps(MatchMergerOps* ops, int32_t plainKind);
// Callers elsewhere know this as Mpart_ScannerInit.
int32_t Mmrg_Init(ParserObject* object, const ParserObjectOps* ops);
int32_t Mmrg_Feed(ParserObject* object, ParserInput* input);
// Callers elsewhere know this as Mpart_ScannerDestroy.
void Mmrg_Finish(ParserObject* object);

// The record store: records are nodes under one of the three heads.
ArenaHandle Mmrg_AddRecord(MatchMerger* merger, ArenaHandle head, const void* payload, int32_t size, ArenaHandle before);
void Mmrg_MoveRecord(MatchMerger* merger, ArenaHandle node, ArenaHandle from, ArenaHandle to, ArenaHandle before);
void Mmrg_FreeRecord(MatchMerger* merger, ArenaHandle head, ArenaHandle node);
int32_t Mmrg_ListCount(MatchMerger* merger, ArenaHandle head);
void Mmrg_AdjustCount(MatchMerger* merger, ArenaHandle head, int32_t delta);

// Stages: 1, or 0 when the scanner object cannot be made (or the stage recorded).
// Callers elsewhere know this as Mpart_AddPattern.
int32_t Mmrg_AddStage(MatchMerger* merger, int32_t key, const ParserObjectOps* scanner, int32_t priority);
ArenaHandle Mmrg_FindStage(MatchMerger* merger, int32_t key);
void Mmrg_RemoveStage(MatchMerger* merger, ArenaHandle stage);
int32_t Mmrg_StagePriority(MatchMerger* merger, int32_t key);
void Mmrg_DestroyStages(MatchMerger* merger);

// How range a lies to range b: a starts before b: 0 ends before b, 1 ends inside b, 2 reaches b's end
// or beyond; same start: 3 same end, 2 a longer, 4 b longer; a starts after b: 6 after b's end, 5
// ends after b's end, 4 inside b.
int32_t Mmrg_CompareRanges(MmrgRange a, MmrgRange b);

// The steps of a feed.
int32_t Mmrg_PassThrough(MatchMerger* merger, ParserInput* input);
int32_t Mmrg_ReadyCount(MatchMerger* merger);
void Mmrg_TakeOutput(MatchMerger* merger, ParserInput* input);
int32_t Mmrg_ScanRound(MatchMerger* merger, ParserInput* input);
int32_t Mmrg_Resolve(MatchMerger* merger, ParserInput* input);
// Inserts a match before the first pending one with a greater offset; 0 without memory.
int32_t Mmrg_AddPending(MatchMerger* merger, const MmrgMatch* match);
