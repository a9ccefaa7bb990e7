// The host's calls for focus and activation, the selection, hit tests, a frame's charset, history
// entry texts, the root certificates; and the frame's charset query they read.
#include "browser/browser.h"
#include "browser/host_api.h"
#include "paint/painter/selection.h"
#include "paint/view/view_record.h"
#include "urlmime/url.h"

// Answers the host's questions and orders about a window or frame by checking the pointers given
// and passing the work to the frame, selection, history, URL and certificate code. The selection
// calls work on the window's lastFocusFrame, while restoring focus starts from focusFrame, so the
// two may concern different frames. Frm_GetCharset takes selector 0 for the charset in use and 1
// for the alternative, and gives -1 for another selector, for a frame without a current document
// or when nothing is known.
int32_t Frm_GetCharset(FrameRecord* frame, int32_t which) {
  if (frame == nullptr || frame->docSet.current == nullptr || which < 0 || which > 1) return -1;
  int32_t inUse = -1, alternative = -1;
  // An override answers for both selectors, so the parse charset is not asked even if the value
  // picked here is still -1.
  if (Doc_GetCharsetOverride(frame, &inUse, &alternative)) return which == 0 ? inUse : alternative;
  int32_t charset = -1;
  const CsSelect* output = nullptr;
  if (!Doc_GetParseCharset(frame, &charset, &output)) return -1;
  if (which == 0) return charset;
  return output != nullptr ? Cs_SelectOutputId(output) : -1;
}

// Picks the frame to focus in three tries: the remembered focus frame, the top frame, then the
// next activatable frame counted from the top. Returns 0 without changing anything when none of
// them will do.
int32_t Brw_RestoreWindowFocus(BrowserInstance* browser, WindowRecord* window) {
  if (browser == nullptr || window == nullptr) return 0;
  FrameRecord* target = window->focusFrame;
  if (!Frm_CanActivate(target)) target = Frm_CanActivate(window->topFrame) ? window->topFrame
                                                                           : Frm_FindNextActivatable(window, window->topFrame, 0);
  if (target == nullptr) return 0;
  // An active frame that is neither the target nor above it is deactivated before the focus moves.
  if (window->activeFrame != nullptr && !Frm_IsAncestorOrSelf(window->activeFrame, target))
    Frm_SetActiveFrame(window, nullptr);
  Frm_FocusElement(window, target, target->focusedNode, 0, 0, 0);
  return 1;
}

void Brw_FocusElement(BrowserInstance* browser, WindowRecord* window, FrameRecord* frame, void* element, intptr_t a,
                      intptr_t b) {
  if (browser == nullptr || window == nullptr || frame == nullptr) return;
  // The two words are the distance to scroll when the element itself is not scrolled to.
  Frm_FocusElement(window, frame, element, static_cast<int32_t>(a), static_cast<int32_t>(b), 0);
  Brw_Wake(browser);
}

// Wakes the browser only on a real change. A null frame is passed on, which is how
// Brw_RestoreWindowFocus clears the active frame.
int32_t Brw_SetActiveFrame(BrowserInstance* browser, WindowRecord* window, FrameRecord* frame) {
  if (browser == nullptr || window == nullptr) return 0;
  int32_t changed = Frm_SetActiveFrame(window, frame);
  if (changed) Brw_Wake(browser);
  return changed;
}

void Brw_SelectAll(BrowserInstance* browser, WindowRecord* window) {
  if (browser == nullptr || window == nullptr || window->lastFocusFrame == nullptr) return;
  Sel_SelectAll(&window->lastFocusFrame->view.layout, 1);
}

// A start node of 0 means there is no selection. Two ends that agree in node, phase and offset are
// a bare caret and count as empty: offsets 3 and 3 in one node give 0, offsets 3 and 5 give 1.
int32_t Brw_HasSelection(BrowserInstance* browser, WindowRecord* window) {
  if (browser == nullptr || window == nullptr || window->lastFocusFrame == nullptr) return 0;
  SelRecord s{};
  Sel_ReadSelection(&window->lastFocusFrame->view.layout, &s);
  if (s.start.node == 0) return 0;
  const bool empty = s.start.node == s.end.node && s.start.phase == s.end.phase && s.start.offset == s.end.offset;
  return empty ? 0 : 1;
}

MemHandle Brw_GetSelectedText(BrowserInstance* browser, WindowRecord* window, const char* separator) {
  if (browser == nullptr || window == nullptr || window->lastFocusFrame == nullptr) return nullptr;
  return Sel_GetSelectedText(&window->lastFocusFrame->view.layout, separator != nullptr ? separator : "", -1);
}

int32_t Brw_GetFrameCharset(BrowserInstance* /*browser*/, FrameRecord* frame) { return Frm_GetCharset(frame, 0); }

int32_t Brw_HitTest(BrowserInstance* /*browser*/, FrameRecord* frame, int32_t x, int32_t y, HitTarget* out) {
  if (frame == nullptr) return 0;
  return Frm_FindTargetFrame(&frame->view, x, y, nullptr, out) != 0 ? 1 : 0;
}

// Searches by element instead of by point, so the coordinates are passed as 0.
int32_t Brw_HitTestElement(BrowserInstance* /*browser*/, FrameRecord* frame, void* element, HitTarget* out) {
  if (frame == nullptr) return 0;
  return Frm_FindTargetFrame(&frame->view, 0, 0, element, out) != 0 ? 1 : 0;
}

void Brw_SetPointerState(BrowserInstance* /*browser*/, FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c) {
  if (frame != nullptr) Frm_SetPointerState(&frame->view, a, 0, b, c);
}

int32_t Brw_GetHistoryEntryText(BrowserInstance* browser, WindowRecord* window, int32_t index, int32_t charset,
                                int32_t flags, MemHandle* out) {
  // The result is cleared before the other checks, so a failing call leaves null in it and not an
  // old handle.
  if (out == nullptr) return 0;
  *out = nullptr;
  if (browser == nullptr || window == nullptr || window->history == nullptr) return 0;
  Atom url = nullptr;
  int32_t urlCharset = -1;
  if (!Hist_GetEntryUrl(window->history, index, &url, &urlCharset) || url == nullptr) return 0;
  MemHandle text = nullptr;
  // A status of 0 with a null text also counts as failure, so a return of 1 promises a handle in
  // out.
  if (Url_GetDisplayText(&browser->schemes, url, urlCharset, charset, flags, &text) != 0 || text == nullptr) return 0;
  *out = text;
  return 1;
}

int32_t Brw_GetRootCertificates(BrowserInstance* browser, MemHandle* out) {
  if (browser == nullptr || out == nullptr) return -1;
  return Ssl_GetRootCertList(&browser->ssl, out);
}

void Brw_ReleaseRootCertificates(BrowserInstance* browser, MemHandle list) {
  if (browser != nullptr && list != nullptr) Ssl_ReleaseRootCertList(&browser->ssl, list);
}

void Brw_GetFocusRecordAt(BrowserInstance* /*browser*/, WindowRecord* window, FocusCandidateRecord* out, void* node,
                          int32_t x, int32_t y) {
  if (window == nullptr || out == nullptr) return;
  Frm_FindFocusCandidates(window, out, node, x, y);
}

// The same query as Brw_GetFocusRecordAt with no node given, leaving the point alone to choose.
void Brw_GetFocusRecord(BrowserInstance* browser, WindowRecord* window, FocusCandidateRecord* out, int32_t x,
                        int32_t y) {
  Brw_GetFocusRecordAt(browser, window, out, nullptr, x, y);
}
