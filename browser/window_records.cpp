// Window classes and windows: the two classes with their hooks and ring, the 30-word settings block
// built from the preference words and an optional override block, and window creation,
// initialisation, teardown and destruction, each unwinding in reverse on failure.
#include <cstring>

#include "browser/browser.h"

namespace {

// Builds a window in layers and takes it apart again. Win_Create allocates a zeroed record of the
// class's size, has the host make its controls, then lets Win_Init fill the settings, create the
// top frame and start the history. Win_Init links the window into its class's ring as its last
// fallible-free step, and the class's postCreate hook may still refuse it. Win_Teardown undoes the
// contents but leaves the record and the host controls, which Win_Destroy or the failure path of
// Win_Create releases afterwards.
constexpr int32_t NOTIFY_SCOPE_BROWSER = 0;

// VALUE copies the preference's number into the field; WHEN_SET gives 1 for a non-zero preference
// and WHEN_CLEAR gives 1 for a zero one.
enum Sense : int8_t { VALUE, WHEN_SET, WHEN_CLEAR };
enum Mask : int8_t { NONE, MASK_A, MASK_B };

// One field of a flag word: its bits, the preference it comes from and the mask bit that lets the
// override block's bits apply instead.
struct FlagSource {
  int8_t word;
  int8_t shift;
  // Must stay below 32, because the field mask is built by shifting 1u left by this amount.
  int8_t width;
  Sense sense;
  int16_t pref;
  Mask mask;
  // Read only when mask is not NONE, so the 0 in the NONE rows does not refer to a mask bit. One
  // mask bit covers the whole field, however wide it is.
  int8_t maskBit;
};

constexpr FlagSource FLAG_SOURCES[] = {
    {SET_FLAGS, 2, 1, WHEN_SET, PREF_WIN_FLAG_BIT2, MASK_A, 2},
    {SET_FLAGS, 3, 1, WHEN_CLEAR, PREF_WIN_FLAG_BIT3, MASK_A, 3},
    {SET_FLAGS, 4, 1, WHEN_CLEAR, PREF_WIN_FLAG_BIT4, MASK_A, 12},
    {SET_FLAGS, 5, 1, WHEN_CLEAR, PREF_WIN_FLAG_BIT5, NONE, 0},
    {SET_FLAGS, 6, 1, WHEN_CLEAR, PREF_WIN_FLAG_BIT6, NONE, 0},
    {SET_FLAGS, 7, 1, WHEN_CLEAR, PREF_WIN_FLAG_BIT7, MASK_B, 0},
    {SET_FLAGS, 8, 1, WHEN_CLEAR, PREF_WIN_FLAG_BIT8, MASK_B, 1},
    {SET_FLAGS, 9, 1, WHEN_SET, PREF_WIN_SEND_REFERRER, MASK_A, 19},
    {SET_FLAGS, 10, 1, WHEN_SET, PREF_WIN_SEND_COOKIES, MASK_A, 20},
    {SET_FLAGS2, 0, 3, VALUE, PREF_WIN_FLAGS2_VALUE3, MASK_A, 4},
    {SET_FLAGS2, 5, 6, VALUE, PREF_WIN_FLAGS2_VALUE6, MASK_A, 9},
    {SET_FLAGS2, 11, 2, VALUE, PREF_WIN_FLAGS2_VALUE2, MASK_A, 10},
    {SET_FLAGS2, 3, 1, WHEN_CLEAR, PREF_WIN_FLAGS2_BIT3, MASK_A, 5},
    {SET_FLAGS2, 4, 1, WHEN_CLEAR, PREF_WIN_FLAGS2_BIT4, MASK_A, 6},
    {SET_FLAGS2, 13, 1, WHEN_CLEAR, PREF_WIN_FLAGS2_BIT13, MASK_A, 7},
    {SET_FLAGS2, 14, 1, WHEN_CLEAR, PREF_WIN_FLAGS2_BIT14, MASK_A, 8},
    {SET_FLAGS2, 15, 1, WHEN_SET, PREF_WIN_FLAGS2_BIT15, MASK_A, 11},
    {SET_FLAGS2, 17, 1, WHEN_SET, PREF_WIN_FLAGS2_BIT17, NONE, 0},
    {SET_FLAGS2, 18, 1, WHEN_SET, PREF_WIN_FLAGS2_BIT18, MASK_A, 25},
    {SET_FLAGS2, 19, 1, WHEN_SET, PREF_WIN_FLAGS2_BIT19, MASK_A, 26},
};

// A whole value word: its preference and the mask-A bit of its override (-1 none).
struct WordSource {
  int8_t word;
  int16_t pref;
  int8_t maskBit;
};

constexpr WordSource WORD_SOURCES[] = {
    {SET_ZOOM, PREF_WIN_ZOOM, 0},
    {SET_ZOOM2, PREF_WIN_ZOOM2, 1},
    {4, PREF_WIN_DISPLAY4, 15},
    {SET_MEDIA_TYPE, PREF_WIN_MEDIA_TYPE, 18},
    {SET_LAYOUT_MODE, PREF_WIN_LAYOUT_MODE, 13},
    {8, PREF_WIN_DISPLAY8, 23},
    {9, PREF_WIN_DISPLAY9, 24},
    {10, PREF_WIN_WORD10, -1},
    {11, PREF_WIN_DISPLAY11, 21},
    {SET_IMAGE_MARGIN, PREF_WIN_IMAGE_MARGIN, 16},
    {SET_REPAINT_MARGIN, PREF_WIN_REPAINT_MARGIN, -1},
    {SET_IMAGE_MODE, PREF_WIN_IMAGE_MODE, -1},
    {15, PREF_WIN_DISPLAY15, 14},
};

// bit must be 0 to 31, since a negative shift is undefined; the word loop tests for -1 before it
// calls this.
bool MaskHas(uint32_t mask, int32_t bit) { return ((mask >> bit) & 1u) != 0; }

// The restricted class's hooks: the window hands its navigations to the host.
int32_t RestrictedPostCreate(WindowRecord* window, WindowClass* /*windowClass*/, BrowserInstance* /*browser*/,
                             intptr_t /*hostContext*/, intptr_t /*key*/, intptr_t /*context*/,
                             const WindowSettings* /*overrides*/, int32_t /*slot*/) {
  // The cast holds because Win_InitRestrictedClass sets recordSize to the larger record, so
  // Win_Create has allocated room for the extra fields.
  RestrictedWindowRecord* record = reinterpret_cast<RestrictedWindowRecord*>(window);
  window->flags |= WINDOW_RESTRICTED;
  record->visitSwitch = 0;
  record->second = -1;
  return 1;
}

void RestrictedPreDestroy(WindowRecord* window) { Brw_NoOp(window); }

// The ring is singly linked, so the walk looks for the predecessor. In A, B, C with head A,
// removing A stops at C, whose next is A; the head then moves to B. A window that is not found
// leaves the links and the count alone.
void RemoveFromRing(WindowRecord* window) {
  WindowClass* windowClass = window->windowClass;
  if (windowClass == nullptr || windowClass->ringHead == nullptr) return;
  WindowRecord* before = windowClass->ringHead;
  while (before->next != window && before->next != windowClass->ringHead) before = before->next;
  if (before->next != window) return;  // not in this ring
  if (window->next == window) {
    windowClass->ringHead = nullptr;
  } else {
    before->next = window->next;
    if (windowClass->ringHead == window) windowClass->ringHead = window->next;
  }
  // The record may be freed right after this, so the class must not keep pointing at it.
  if (windowClass->resumePoint == window) windowClass->resumePoint = nullptr;
  window->next = nullptr;
  windowClass->windowCount -= 1;
}

}  // namespace

// Inserts just behind the head, which stays the head: linking C into A, B gives A, C, B. The
// window must not be in a ring already, as its next pointer is overwritten and the count goes up
// regardless.
void Win_LinkIntoRing(WindowClass* windowClass, WindowRecord* window) {
  if (windowClass->ringHead == nullptr) {
    windowClass->ringHead = window;
    window->next = window;
  } else {
    window->next = windowClass->ringHead->next;
    windowClass->ringHead->next = window;
  }
  windowClass->windowCount += 1;
}

// Each field comes from the override block only if that block is given and its mask bit is set,
// otherwise from the preference. Whole words go first, then flag fields, then the values computed
// from both, so the computed ones see overrides too.
void Win_FillSettings(BrowserInstance* browser, WindowSettings* settings, const WindowSettings* overrides,
                      uint32_t maskA, uint32_t maskB) {
  *settings = WindowSettings{};
  const intptr_t* prefs = browser->prefs.values;
  int32_t* words = settings->words;
  for (const WordSource& source : WORD_SOURCES) {
    const bool overridden = overrides != nullptr && source.maskBit >= 0 && MaskHas(maskA, source.maskBit);
    words[source.word] = overridden ? overrides->words[source.word] : static_cast<int32_t>(prefs[source.pref]);
  }
  for (const FlagSource& source : FLAG_SOURCES) {
    // For width 6 and shift 5 this is 63 << 5, or 0x7E0.
    const uint32_t fieldMask = ((1u << source.width) - 1u) << source.shift;
    const uint32_t mask = source.mask == MASK_A ? maskA : source.mask == MASK_B ? maskB : 0;
    uint32_t bits = 0;
    if (overrides != nullptr && source.mask != NONE && MaskHas(mask, source.maskBit)) {
      // Override bits are taken in place: they are already shifted, and the sense is not applied
      // to them, so a WHEN_CLEAR field is not inverted here.
      bits = static_cast<uint32_t>(overrides->words[source.word]) & fieldMask;
    } else {
      const intptr_t pref = prefs[source.pref];
      uint32_t value = source.sense == VALUE        ? static_cast<uint32_t>(pref)
                       : source.sense == WHEN_SET   ? (pref != 0 ? 1u : 0u)
                                                    : (pref == 0 ? 1u : 0u);
      // The mask cuts off a number too wide for its field, which protects the neighbouring bits: 9
      // in a field of width 3 at shift 0 becomes 1.
      bits = (value << source.shift) & fieldMask;
    }
    words[source.word] = static_cast<int32_t>((static_cast<uint32_t>(words[source.word]) & ~fieldMask) | bits);
  }
  // Bits 0 and 1 have no row in the flag table; they record that a zoom word differs from 256,
  // whichever source supplied it.
  if (words[SET_ZOOM] != 256) words[SET_FLAGS] |= 0x1;
  if (words[SET_ZOOM2] != 256) words[SET_FLAGS] |= 0x2;
  words[SET_MEDIA_MASK] = static_cast<int32_t>(
      Css_MediaMask(&browser->subresources.css, static_cast<uint32_t>(words[SET_MEDIA_TYPE])));
  // The preference only chooses between 16 and 1, while an override is copied as it stands.
  words[16] = overrides != nullptr && MaskHas(maskA, 22) ? overrides->words[16]
                                                         : (prefs[PREF_WIN_DISPLAY16] != 0 ? 16 : 1);
  // Rebuilt from settled values, so an override of the flag or the layout mode carries through.
  // Flag bit 2 together with layout mode 2 gives 0x68, before the layout option is added.
  int32_t derived = 0;
  if ((words[SET_FLAGS] & 0x4) != 0) derived |= 8;
  if (words[SET_LAYOUT_MODE] == 2) derived |= 0x60;
  if ((browser->layout.options & 0x800) != 0) derived |= 0x1000;
  words[SET_DERIVED] = derived;
  words[SET_MIN_FONT] = 0;
  words[SET_MAX_FONT] = 0x7fffffff;
}

// Resets the whole record first, so anything a caller sets beforehand is lost. Returns 1, or 0 if
// the visited store cannot be set up.
int32_t Win_InitClass(WindowClass* windowClass, FrameManager* frames, HistorySettings* historySettings,
                      VisitedStore* visitedSettings) {
  *windowClass = WindowClass{};
  windowClass->frameManager = frames;
  windowClass->historySettings = historySettings;
  windowClass->spare[0] = windowClass->spare[1] = -1;
  // Win_Init copies this into each window, so a later change affects only windows initialised
  // after it.
  windowClass->progressByteLimit = -1;
  windowClass->recordSize = static_cast<int32_t>(sizeof(WindowRecord));
  windowClass->progressOp = Win_CheckProgress;
  windowClass->computeProgress = Win_ComputeProgress;
  return Vis_InitClassStore(&windowClass->visited, visitedSettings) ? 1 : 0;
}

int32_t Win_InitRestrictedClass(WindowClass* windowClass, FrameManager* frames, HistorySettings* historySettings,
                                VisitedStore* visitedSettings) {
  if (!Win_InitClass(windowClass, frames, historySettings, visitedSettings)) return 0;
  // Size and hooks come after the base call, which would otherwise wipe them. The size has to
  // match the record type that RestrictedPostCreate writes to.
  windowClass->recordSize = static_cast<int32_t>(sizeof(RestrictedWindowRecord));
  windowClass->postCreate = RestrictedPostCreate;
  windowClass->preDestroy = RestrictedPreDestroy;
  return 1;
}

void Win_FreeClass(WindowClass* windowClass) { Vis_FreeClassStore(&windowClass->visited); }

// Expects a zeroed record, as fields such as the font registry are not set here. On failure it
// undoes its own work and returns 0; the two controls passed as key and context remain the
// caller's to release.
int32_t Win_Init(WindowRecord* window, WindowClass* windowClass, BrowserInstance* browser, intptr_t hostContext,
                 intptr_t key, intptr_t context, const WindowSettings* overrides, int32_t slot) {
  window->attachments = Tree_NewNode(&browser->arena, 1);
  if (window->attachments == 0) return 0;
  const uint32_t maskA = overrides != nullptr ? static_cast<uint32_t>(browser->prefs.values[PREF_WIN_OVERRIDE_MASK_A]) : 0;
  const uint32_t maskB = overrides != nullptr ? static_cast<uint32_t>(browser->prefs.values[PREF_WIN_OVERRIDE_MASK_B]) : 0;
  window->windowClass = windowClass;
  window->frameCount = 0;
  window->frameLimit = WIN_FRAME_LIMIT;
  window->depthLimit = WIN_DEPTH_LIMIT;
  window->browser = browser;
  // An out-of-range slot falls back to the first table instead of indexing past the array.
  const int32_t viewSlot = slot >= 0 && slot < BRW_VIEW_SLOTS ? slot : 0;
  window->viewHostOps = browser->viewHostTables[viewSlot].viewHostOps;
  window->viewHostOps2 = browser->viewHostTables[viewSlot].viewHostOps2;
  window->dataLoads = 0;
  window->loadsInProgress = 0;
  window->hostContext = hostContext;
  window->progressByteLimit = windowClass->progressByteLimit;
  window->texts[0] = window->texts[1] = nullptr;
  window->pendingSleep = BRW_IDLE;
  window->imageVisibleMargin = -1;
  window->flags = browser->prefs.values[PREF_WIN_PREF4] != 0 ? WINDOW_PREF_4 : 0;
  Win_FillSettings(browser, &window->settings, overrides, maskA, maskB);
  // Browser, limits, host tables and settings are in place before the frame is created with this
  // window.
  FrameRecord* top = Frm_Create(windowClass->frameManager, window, nullptr, context);
  if (top == nullptr) {
    Tree_FreeSubtree(&browser->arena, window->attachments);
    window->attachments = 0;
    return 0;
  }
  window->topFrame = top;
  Frm_SetViewPosition(top, -1, -1, 0);
  // Win_Destroy later reads the content control back from here to release it.
  top->hostViewKey = key;
  for (FrameRecord*& target : window->inputTargets) target = nullptr;
  window->focusFrame = top;
  window->lastFocusFrame = window->activeFrame = window->previousActiveFrame = nullptr;
  // One preference switches all three words together, to 551, 1, 11 or to 0, 5, 10.
  const bool words21 = browser->prefs.values[PREF_WIN_WORDS21] != 0;
  window->settings.words[21] = words21 ? 551 : 0;
  window->settings.words[22] = words21 ? 1 : 5;
  window->settings.words[23] = words21 ? 11 : 10;
  // Points into the record itself; a null pointer tells Win_Teardown that there is no list to
  // free.
  window->history = &window->historyRecord;
  if (!Hist_InitList(&window->historyRecord, windowClass->historySettings, window)) {
    Frm_DestroyTree(top, 0);
    window->topFrame = nullptr;
    window->history = nullptr;
    Tree_FreeSubtree(&browser->arena, window->attachments);
    window->attachments = 0;
    return 0;
  }
  window->progress = WindowProgress{};
  window->progress.words[PROG_STATE] = 7;
  window->progress.words[PROG_PERCENT] = 100;
  // Linked only after the last step that can fail, so the failure paths above need not unlink.
  Win_LinkIntoRing(windowClass, window);
  window->flags |= WINDOW_HOST_DRIVEN;
  return 1;
}

// Returns the window, or null with everything acquired so far given back. Only the frame limit
// posts a notification; a failed allocation just returns null.
WindowRecord* Win_Create(WindowClass* windowClass, BrowserInstance* browser, intptr_t hostContext, intptr_t keyParent,
                         intptr_t contextParent, const WindowSettings* overrides, int32_t slot) {
  FrameManager* manager = windowClass->frameManager;
  // With a limit of 10, a count of 9 passes and a count of 10 is refused, because the window needs
  // at least its top frame.
  if (manager->frameCount + 1 > manager->frameLimit) {
    Brw_PostNotify(browser, NOTIFY_SCOPE_BROWSER, nullptr, NOTIFY_LIMIT_REACHED, nullptr, 1);
    return nullptr;
  }
  WindowRecord* window = static_cast<WindowRecord*>(Mem_AllocZeroed(windowClass->recordSize));
  if (window == nullptr) return nullptr;
  void** glue = static_cast<void**>(Mem_AllocZeroed(static_cast<int32_t>(sizeof(void*))));
  if (glue == nullptr) {
    Mem_Free(window);
    return nullptr;
  }
  window->controlGlue = glue;
  window->browser = browser;  // the view-host glue builds the window's control root for this browser
  intptr_t viewControl = 0;
  intptr_t contentControl = 0;
  // Each step runs only if the one before succeeded, and a handle not reached stays 0, which tells
  // the cleanup below what to release.
  bool ok = Brw_ViewHostCalls()->createControlRoot(glue, window) != 0;
  if (ok) ok = (viewControl = Brw_ViewHostCalls()->createViewControl(contextParent, window, slot)) != 0;
  if (ok) ok = (contentControl = Brw_ViewHostCalls()->createContentControl(keyParent, viewControl)) != 0;
  if (ok) ok = Win_Init(window, windowClass, browser, hostContext, contentControl, viewControl, overrides, slot) != 0;
  if (ok && windowClass->postCreate != nullptr &&
      !windowClass->postCreate(window, windowClass, browser, hostContext, contentControl, viewControl, overrides, slot)) {
    // Win_Init has succeeded by now, so its work, ring link included, needs the full teardown.
    // When Win_Init itself fails it has already cleaned up, and this is skipped.
    Win_Teardown(window);
    ok = false;
  }
  if (ok) return window;
  // Content control, view control and control root go in the reverse of their creation. The glue
  // cell is still null if no root was made.
  if (contentControl != 0) Ctl_Release(reinterpret_cast<CtlHandle>(contentControl));
  if (viewControl != 0) Ctl_Release(reinterpret_cast<CtlHandle>(viewControl));
  if (*glue != nullptr) Brw_ViewHostCalls()->releaseControlRoot(glue);
  Mem_Free(glue);
  Mem_Free(window);
  return nullptr;
}

// Empties the window but frees neither the record nor its controls. Frames go first, then the
// browser's work for the window is cancelled. The class hook runs while the history and ring link
// still exist, and also when postCreate refused the window.
void Win_Teardown(WindowRecord* window) {
  BrowserInstance* browser = window->browser;
  if (window->topFrame != nullptr) {
    Frm_DestroyTree(window->topFrame, 0);
    window->topFrame = nullptr;
  }
  Brw_CancelForWindow(browser, window);
  if (window->windowClass->preDestroy != nullptr) window->windowClass->preDestroy(window);
  if (window->history != nullptr) {
    Hist_FreeList(window->history);
    window->history = nullptr;
  }
  RemoveFromRing(window);
  for (MemHandle& text : window->texts) {
    if (text != nullptr) Mem_FreeHandle(text);
    text = nullptr;
  }
  if (window->attachments != 0) {
    // The attachments are detached before their nodes are freed, since the call needs the tree
    // node.
    Brw_DetachAll(browser, window->attachments);
    Tree_FreeSubtree(&browser->arena, window->attachments);
    window->attachments = 0;
  }
  // The frames' documents released their fonts with them; what is left is the block.
  View_FreeFontRegistry(&window->fontRegistry);
}

// Accepts null. The control handles and the glue pointer are copied out first, because
// Win_Teardown destroys the top frame that holds the handles and the record is freed before they
// are released.
void Win_Destroy(WindowRecord* window) {
  if (window == nullptr) return;
  FrameRecord* top = window->topFrame;
  const intptr_t key = top != nullptr ? top->hostViewKey : 0;
  const intptr_t context = top != nullptr ? top->hostViewContext : 0;
  void** glue = static_cast<void**>(window->controlGlue);
  Win_Teardown(window);
  Mem_Free(window);
  if (key != 0) Ctl_Release(reinterpret_cast<CtlHandle>(key));
  if (context != 0) Ctl_Release(reinterpret_cast<CtlHandle>(context));
  if (glue != nullptr) {
    Brw_ViewHostCalls()->releaseControlRoot(glue);
    Mem_Free(glue);
  }
}
