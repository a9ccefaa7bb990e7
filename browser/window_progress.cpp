// Link targets and load progress: resolving a target name to a frame, counting a window's loads in
// and out with the host's window events, the progress record and its percent, and the byte limit.
#include <cstring>

#include "browser/browser.h"

namespace {

// Turns the frames of a window into a WindowProgress record and reports it to the host.
// Frm_LoadProgress counts loads in and out and posts the opening and closing events; between them
// Win_CheckProgress recomputes the record, enforces the byte limit and posts when the figures have
// moved. Both reach the frame walk through the window class's computeProgress, and start it from a
// preset finished state whose bits Win_ComputeProgress clears. Frm_ResolveTarget stands apart: it
// only searches frames.
constexpr int32_t NOTIFY_SCOPE_WINDOW = 1;
constexpr int32_t STOP_PENDING_LOAD = 0x80000;
constexpr int32_t SCRIPT_LOADING_FLAG = 0x80;
constexpr int32_t SCRIPT_LOADED_FLAG = 0x4;
constexpr int32_t SCRIPT_IDLE_LIMIT = 5000;

// Summing in 64 bits lets the result be clamped rather than wrap: 2,147,483,000 + 1,000 gives
// 2,147,483,647.
int32_t AddSaturating(int32_t a, int32_t b) {
  int64_t sum = static_cast<int64_t>(a) + b;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

// The first frame entered under root (root included or not) whose name atom is `name`.
FrameRecord* FindNamed(FrameRecord* root, Atom name, bool includeRoot) {
  FrameWalker walker;
  Frm_WalkBegin(&walker, root);
  FrameRecord* frame = nullptr;
  int32_t entering = 0;
  while (Frm_WalkNext(&walker, &frame, &entering, 1, nullptr)) {
    // The walk also reports frames as it leaves them; skipping those tests a frame once, parents
    // before their children.
    if (!entering || (frame == root && !includeRoot)) continue;
    if (frame->name == name) return frame;
  }
  return nullptr;
}

void CountCallback(LoadEntry* entry, void* context) {
  Win_CountEntry(static_cast<WindowProgress*>(context), entry);
}

void CountHandle(WindowProgress* record, LoadHandle* handle) {
  LoadEntry* entry = Frm_LoadEntry(handle);
  if (entry != nullptr) Win_CountEntry(record, entry);
}

void PostProgress(BrowserInstance* browser, WindowRecord* window, const WindowProgress* record, int32_t* posted) {
  ProgressBlock block{};
  for (int32_t i = 0; i < 9; ++i) block.words[i] = record->words[i];
  int32_t result = Brw_PostProgress(browser, window, &block);
  if (posted != nullptr) *posted = result;
}

// The finished state, with the three state bits set and 100 percent. Win_ComputeProgress can only
// clear bits and add to counts, so it needs this, or zeroed counts at least, to start from.
void Preset(WindowProgress* record) {
  *record = WindowProgress{};
  record->words[PROG_STATE] = 7;
  record->words[PROG_PERCENT] = 100;
}

}  // namespace

// Null means no existing frame fits, which is the answer for _blank as well as for a name not
// found. An empty name gives the frame itself or, for a nested frameset or captionless frame, its
// nearest ancestor that is neither.
FrameRecord* Frm_ResolveTarget(WindowRecord* window, FrameRecord* frame, Atom name) {
  FrameRecord* start = frame;
  while (start != nullptr && (start->flags & (FRAME_NESTED_FRAMESET | FRAME_NO_CAPTION)) != 0) start = start->parent;
  if (start == nullptr) start = frame;
  if (name == nullptr || Atom_Length(name) == 0) return start;
  FrameRecord* parentTarget = start != nullptr ? start->parent : nullptr;
  while (parentTarget != nullptr && (parentTarget->flags & FRAME_FRAMESET_HOLDER) == 0) parentTarget = parentTarget->parent;
  // With no frameset holder above, the parent is the top frame, so _parent in a top-level document
  // resolves to its own window's top frame.
  if (parentTarget == nullptr) parentTarget = window->topFrame;
  if (Atom_EqualsBytes(name, "_self", 5)) return start;
  if (Atom_EqualsBytes(name, "_top", 4)) return window->topFrame;
  if (Atom_EqualsBytes(name, "_parent", 7)) return parentTarget;
  if (Atom_EqualsBytes(name, "_blank", 6)) return nullptr;
  if (parentTarget != nullptr) {
    // The nearest frames win: those below the parent target are searched before whole windows, so
    // a name used twice resolves close to the link.
    FrameRecord* found = FindNamed(parentTarget, name, false);
    if (found != nullptr) return found;
  }
  WindowRecord* other = window;
  // Starts with this window, now with its top frame included, then follows next. The walk ends on
  // null or on coming back to the start, so a ring and a plain list both work.
  do {
    if (other->topFrame != nullptr) {
      FrameRecord* found = FindNamed(other->topFrame, name, true);
      if (found != nullptr) return found;
    }
    other = other->next;
  } while (other != nullptr && other != window);
  return nullptr;
}

void Win_CountEntry(WindowProgress* record, LoadEntry* entry) {
  // One load entry can be met through several frames or items; the mark lets its bytes count once
  // per computation.
  if ((entry->flags2 & ENTRY2_PROGRESS_MARK) != 0) return;
  entry->flags2 |= ENTRY2_PROGRESS_MARK;
  int32_t* w = record->words;
  // The two transfer counters are the scheme handler's source words.
  w[PROG_TRANSFER_A] = AddSaturating(w[PROG_TRANSFER_A], entry->sourceWords[0]);
  w[PROG_TRANSFER_B] = AddSaturating(w[PROG_TRANSFER_B], entry->sourceWords[1]);
  const int32_t received = entry->response != nullptr ? entry->response->received : 0;
  // Without a response the size is unknown, so the load counts as unsized with 0 bytes. An
  // announced size of 0 still counts as sized.
  const int32_t expected = entry->response != nullptr ? entry->response->expected : -1;
  if (expected >= 0) {
    w[PROG_SIZED_LOADS] = AddSaturating(w[PROG_SIZED_LOADS], 1);
    w[PROG_SIZED_RECEIVED] = AddSaturating(w[PROG_SIZED_RECEIVED], received);
    w[PROG_SIZED_EXPECTED] = AddSaturating(w[PROG_SIZED_EXPECTED], expected);
  } else {
    w[PROG_UNSIZED_LOADS] = AddSaturating(w[PROG_UNSIZED_LOADS], 1);
    w[PROG_UNSIZED_RECEIVED] = AddSaturating(w[PROG_UNSIZED_RECEIVED], received);
  }
}

// The sized loads' byte ratio, weighted by their share of the loads. Example: 3 sized and 1
// unsized load with 5,000 of 20,000 bytes: the quotient 200 gives scale 100, so 50 of 200, and 99
// * 50 * 3 / (200 * 4) = 18. Loads of unknown size thus hold the figure down until they end.
int32_t Win_ProgressPercent(const WindowProgress* record) {
  const int32_t* w = record->words;
  const int64_t sized = w[PROG_SIZED_LOADS];
  if (sized != 0 && w[PROG_SIZED_EXPECTED] != 0) {
    // Scaled down by a power of ten so that the products stay small, computed in 64 bits so that
    // loads receiving far more than they announced cannot overflow, and capped below 100.
    int64_t received = w[PROG_SIZED_RECEIVED];
    int64_t expected = w[PROG_SIZED_EXPECTED];
    int64_t quotient = expected / 100;
    int64_t scale = 1;
    if (quotient >= 10)
      for (int64_t q = quotient; q >= 10; q /= 10) scale *= 10;
    received /= scale;
    expected /= scale;
    const int64_t denominator = expected * (sized + w[PROG_UNSIZED_LOADS]);
    if (denominator <= 0) return 99;
    int64_t percent = 99 * received * sized / denominator;
    if (percent > 99) percent = 99;
    return percent < 0 ? 0 : static_cast<int32_t>(percent);
  }
  // With no announced size to measure against, 1 only tells that bytes have arrived.
  return w[PROG_UNSIZED_RECEIVED] > 0 || w[PROG_SIZED_RECEIVED] > 0 ? 1 : 0;
}

void Win_ComputeProgress(WindowRecord* window, WindowProgress* record, int32_t /*mode*/) {
  int32_t counted = 0;
  int32_t* w = record->words;
  if (window->topFrame != nullptr) {
    FrameWalker walker;
    Frm_WalkBegin(&walker, window->topFrame);
    FrameRecord* frame = nullptr;
    int32_t entering = 0;
    while (Frm_WalkNext(&walker, &frame, &entering, 0, nullptr)) {
      if (!entering || (frame->flags & FRAME_NESTED_FRAMESET) != 0) continue;
      ++counted;
      const bool caption = (frame->flags & FRAME_NO_CAPTION) == 0;
      if (frame->pendingLoad != nullptr) {
        // State bits, cleared if a single frame falls short: a pending load clears all three, an
        // incomplete current load clears bit 1, and a complete load whose document is not finished
        // clears bit 2. Captionless frames affect the state too, though their own load adds no
        // bytes.
        w[PROG_STATE] &= ~7;
        if (caption) CountHandle(record, frame->pendingLoad);
      } else if (frame->currentLoad != nullptr) {
        if (!Req_IsComplete(frame->currentLoad))
          w[PROG_STATE] &= ~1;
        else if ((frame->flags & FRAME_DOC_COMPLETE) == 0)
          w[PROG_STATE] &= ~2;
        if (caption) CountHandle(record, frame->currentLoad);
        Sub_ForEachLoadEntry(frame->itemStore, CountCallback, record);
      }
    }
  }
  // An entry still marked would be passed over by the next computation, so the marks are cleared
  // once the walk is done.
  Req_ClearNotifyMarks(&window->browser->loadManager);
  // With no frame counted the percent keeps the value the caller put there.
  if (counted > 0) w[PROG_PERCENT] = Win_ProgressPercent(record);
}

int32_t Win_CheckProgress(WindowRecord* window, WindowRecord* /*same*/, int32_t /*count*/) {
  BrowserInstance* browser = window->browser;
  const bool reporting = (browser->flags & BRW_REPORT_PROGRESS) != 0;
  // A negative limit means none, and the limit matters only while data loads are counted.
  const bool limited = window->progressByteLimit >= 0 && window->dataLoads != 0;
  if (!reporting && !limited) return 1;
  WindowProgress record;
  Preset(&record);
  window->windowClass->computeProgress(window, &record, 7);
  const int64_t received =
      static_cast<int64_t>(record.words[PROG_SIZED_RECEIVED]) + record.words[PROG_UNSIZED_RECEIVED];
  FrameRecord* top = window->topFrame;
  // The flag on the top frame keeps a tree already being stopped from being stopped and notified
  // again at the next check.
  if (limited && received > window->progressByteLimit && top != nullptr && (top->flags & STOP_PENDING_LOAD) == 0) {
    const int32_t posted = Brw_PostNotify(browser, NOTIFY_SCOPE_WINDOW, window, NOTIFY_PROGRESS, nullptr, 1);
    Frm_StopTree(top, STOP_PENDING_LOAD);
    // Stopping changes the loads, so the figures are taken afresh before they are stored and
    // compared.
    Preset(&record);
    window->windowClass->computeProgress(window, &record, 7);
    if (!posted) return 0;
  }
  const WindowProgress old = window->progress;
  window->progress = record;
  // The new record is stored in any case, but posted only when the percent or the number of sized
  // loads changed; bytes that do not move the percent stay silent.
  if (!reporting || (old.words[PROG_PERCENT] == record.words[PROG_PERCENT] &&
                     old.words[PROG_SIZED_LOADS] == record.words[PROG_SIZED_LOADS]))
    return 1;
  int32_t posted = 0;
  PostProgress(browser, window, &record, &posted);
  return posted != 0 ? 1 : 0;
}

void Frm_LoadProgress(WindowRecord* window, int32_t delta, FrameRecord* frame, LoadHandle* handle, int32_t mode) {
  BrowserInstance* browser = window->browser;
  // Zero or less counts loads out. Loads counted +1, +1, -1, -1 post window event 0 at the first
  // and event 2 at the last.
  if (delta < 1) {
    window->loadsInProgress += delta;
    if (handle != nullptr) {
      LoadEntry* entry = Frm_LoadEntry(handle);
      if (entry != nullptr && entry->error != 0) {
        // Mode bit 4 silences the error outright; bit 1 silences it only while the error report
        // preference is 0.
        const bool quiet = (mode & 4) != 0 || ((mode & 1) != 0 && browser->prefs.values[PREF_ERROR_REPORTS] == 0);
        if (!quiet)
          Brw_PostLoadError(browser, frame, entry->error, entry->status, entry->url,
                            static_cast<int32_t>(entry->flags & 0xfff000), mode & 1, (mode >> 1) & 1);
      }
      if ((mode & 1) == 0) Brw_PostFrameEvent(browser, frame, 2);
      if ((handle->flags & LOAD_HANDLE_DATA) != 0) {
        window->dataLoads += delta;
        Req_SetHandleFlags(handle, LOAD_HANDLE_DATA, 1);
      }
    }
    if (window->loadsInProgress <= 0) {
      // Clamped so that an uneven count out cannot leave the window below zero, where the test for
      // a first load would miss the next start.
      window->loadsInProgress = 0;
      window->flags &= ~WINDOW_DATA_LOADING;
      if (window->progress.words[PROG_STATE] != 7 || window->progress.words[PROG_PERCENT] != 100) {
        Preset(&window->progress);
        window->windowClass->computeProgress(window, &window->progress, 7);
        // Computed for the final byte counts, then overwritten: Win_ProgressPercent stops at 99,
        // so 100 has to be set by hand.
        window->progress.words[PROG_STATE] = 7;
        window->progress.words[PROG_PERCENT] = 100;
        PostProgress(browser, window, &window->progress, nullptr);
      }
      Brw_PostWindowEvent(browser, window, 2);
      window->dataLoads = 0;
      Brw_ScriptCalls()->setLoadingState(browser, SCRIPT_IDLE_LIMIT, SCRIPT_LOADED_FLAG, SCRIPT_LOADING_FLAG);
    }
    return;
  }
  // The test comes before the addition, so only the first load of a busy spell posts the start.
  // Zeroing the record also keeps the closing branch from mistaking it for one already reported as
  // finished.
  if (window->loadsInProgress == 0) {
    Brw_PostWindowEvent(browser, window, 0);
    window->progress = WindowProgress{};
    PostProgress(browser, window, &window->progress, nullptr);
    Brw_ScriptCalls()->setLoadingState(browser, static_cast<int32_t>(browser->prefs.values[PREF_LOADING_SCRIPT_LIMIT]),
                       SCRIPT_LOADING_FLAG, 0);
  }
  window->loadsInProgress += delta;
  if (handle == nullptr) return;
  LoadEntry* entry = Frm_LoadEntry(handle);
  // A data load: an entry counted as loading whose auxiliary word is 0, not yet complete.
  if (entry != nullptr && (entry->flags2 & ENTRY2_LOADING) != 0 && entry->aux == 0 && !Req_IsComplete(handle))
    Req_SetHandleFlags(handle, LOAD_HANDLE_DATA, 0);
  if ((handle->flags & LOAD_HANDLE_DATA) != 0) {
    // Event 1 marks the change from no data loads to some; further ones only raise the count.
    if (window->dataLoads == 0) {
      window->flags |= WINDOW_DATA_LOADING;
      Brw_PostWindowEvent(browser, window, 1);
    }
    window->dataLoads += delta;
  }
}
