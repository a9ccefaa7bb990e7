// Frame drawing calls: everything the engine draws into a window, and everything it asks of the
// window's host about fonts, views, scroll bars, captions, native controls and frame views, goes
// through these calls. Each takes a frame, applies the frame's clipping and skipping rules where it
// draws, and calls one slot of the window's ViewHostOps (filled by the player shell). The same
// component builds the InputTarget descriptors that name the target of injected input.
//
// ViewHostOps is 66 pointer-sized slots. Its slot n is the drawing port's (shell/gdi_port.h) slot n
// below 24 and slot n + 1 from 24 on: the port has one slot more (its drawing-surface slot), which
// the view host does not carry. A slot left 0 is never called: the call answers 0 and does nothing.
//
// Frames, windows and their views belong to the browser, which sits above graphics: what these
// calls read and write of a frame (its window's table, host handles, flags, clip, client rect,
// paint nesting count) the browser hands over through FrameViewOps. Without ops every frame is
// "none" and nothing reaches a host. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/rect.h"

struct FrameRecord;
struct HostFontTable;
struct WindowRecord;

// Frame flags these calls read and write (the frame's flags word).
constexpr int32_t FRAME_PAINT_OPEN = 0x200000;        // a host paint bracket is open
constexpr int32_t FRAME_OWNS_HOST_FRAME = 0x10000000;  // the frame owns a host frame handle

// The font metrics record of getFontMetrics: five words; -1 where the host cannot tell.
struct FrameFontMetrics {
  int32_t ascent;
  int32_t descent;
  int32_t cellHeight;  // the text height (ascent + descent in the player)
  int32_t xHeight;     // the player reports half the ascent
  int32_t lineHeight;  // the natural line height (the text height in the player)
};

// Slot types. V is the frame's host view context, W the window's host context, H the frame's
// host frame handle; "context" is the drawing context word the caller passes through.
typedef intptr_t (*VhWordOp)(intptr_t);
typedef intptr_t (*VhWord2Op)(intptr_t, intptr_t);
typedef intptr_t (*VhWord3Op)(intptr_t, intptr_t, intptr_t);
typedef intptr_t (*VhWord4Op)(intptr_t, intptr_t, intptr_t, intptr_t);
typedef intptr_t (*VhWord5Op)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
typedef intptr_t (*VhWord6Op)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
typedef intptr_t (*VhWord7Op)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);
typedef intptr_t (*VhButtonLabelOp)(intptr_t kind, intptr_t charset, char* text, int32_t* length);
typedef intptr_t (*VhCreateFontOp)(intptr_t view, const void* description, intptr_t a, intptr_t b, intptr_t c,
                                   intptr_t d);
typedef intptr_t (*VhGetFontMetricsOp)(intptr_t view, intptr_t font, FrameFontMetrics* out);
typedef const int16_t* (*VhGetCharWidthsOp)(intptr_t view, intptr_t font, intptr_t a, intptr_t b);
typedef int32_t (*VhMeasureTextOp)(intptr_t view, intptr_t font, const char* text, int32_t length, int32_t charset);
typedef intptr_t (*VhBeginPaintOp)(intptr_t view, const Rect* rect);
typedef intptr_t (*VhDrawTextOp)(intptr_t view, intptr_t context, intptr_t font, const char* text, int32_t length,
                                 intptr_t style, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                                 intptr_t extra);
typedef intptr_t (*VhSetDrawTargetOp)(intptr_t viewContext, FrameRecord* frame);
typedef intptr_t (*VhGetSizeOp)(intptr_t view, int32_t* a, int32_t* b);
typedef intptr_t (*VhCopyViewOp)(intptr_t view, intptr_t other, int32_t* x, int32_t* y, int32_t mode);
typedef intptr_t (*VhFillRectOp)(intptr_t view, intptr_t context, const Rect* rect, uint32_t colour);
typedef intptr_t (*VhDrawImageOp)(intptr_t view, intptr_t context, intptr_t image, const Rect* rect, int32_t sourceX,
                                  int32_t sourceY);
typedef intptr_t (*VhDrawImageExOp)(intptr_t view, intptr_t context, intptr_t image, const Rect* rect,
                                    int32_t originX, int32_t originY, int32_t repeatX, int32_t repeatY);
typedef intptr_t (*VhRectOp)(intptr_t view, const Rect* rect);
typedef intptr_t (*VhContextRectOp)(intptr_t view, intptr_t context, const Rect* rect);
typedef intptr_t (*VhGetClipOp)(intptr_t view, intptr_t context, Rect* out);
typedef intptr_t (*VhDrawBorderOp)(intptr_t view, intptr_t context, const Rect* rect, const int32_t* styles,
                                   const uint32_t* colours, const int32_t* widths);
typedef intptr_t (*VhDrawOutlineOp)(intptr_t view, intptr_t context, const Rect* rect, int32_t width);
typedef intptr_t (*VhDrawMarkerOp)(intptr_t view, intptr_t context, intptr_t shape, uint32_t colour, const Rect* rect,
                                   const void* data);
typedef intptr_t (*VhScrollRectOp)(intptr_t view, intptr_t context, const Rect* rect, int32_t dx, int32_t dy);

// The window's view-host table, slot by slot (the comment names the frame call that uses it).
struct FramesetSpec;  // the document's parsed rows and cols (markup's), handed on to the host as it is

struct ViewHostOps {
  intptr_t workAreaWidth;              // 0
  intptr_t workAreaHeight;             // 1
  intptr_t reserved2[2];               // 2, 3
  intptr_t screenWidth;                // 4
  intptr_t screenHeight;               // 5
  intptr_t defaultSizes;               // 6
  const HostFontTable* fontSet;        // 7: the host font table (font_choice.h)
  VhButtonLabelOp getButtonLabel;      // 8: optional; Gfx_FrameGetHostLabel
  VhCreateFontOp findFont;             // 9: Gfx_FrameCreateFont
  VhWordOp releaseFont;                // 10: Gfx_FrameReleaseFont (the font only)
  VhGetFontMetricsOp getFontMetrics;   // 11
  VhGetCharWidthsOp fontQuery;         // 12: Gfx_FrameGetCharWidths
  VhMeasureTextOp measureText;         // 13
  VhBeginPaintOp beginPaint;           // 14
  VhWordOp endPaint;                   // 15
  VhDrawTextOp drawText;               // 16
  VhSetDrawTargetOp bindFrame;         // 17: Gfx_WindowSetDrawTarget
  VhGetSizeOp getViewSize;             // 18
  VhGetSizeOp getClientSize;           // 19
  VhGetSizeOp getScrollbarSizes;       // 20: Gfx_FrameGetScrollPos
  VhCopyViewOp getViewOffset;          // 21: Gfx_FrameCopyView
  VhFillRectOp fillRect;               // 22
  VhDrawImageOp drawImage;             // 23
  VhDrawImageExOp tileImage;           // 24: Gfx_FrameDrawImageEx
  VhRectOp invalidateRect;             // 25
  VhWord2Op updateView;                // 26
  intptr_t reserved27[2];              // 27, 28
  VhWord3Op hostNotify;                // 29: Gfx_FrameSetCaption
  VhWord3Op showScrollbars;            // 30
  VhWord5Op setScrollbars;             // 31: host view, bar flags, position, page, range
  VhWord5Op createSubview;             // 32: Gfx_FrameCreateView (W, H, V, two words)
  VhWord6Op setSubviewGrid;            // 33: Gfx_FrameLayoutView (W, H, V, three words)
  VhWord3Op clearSubviewGrid;          // 34: Gfx_FrameRefreshView (W, H, V)
  VhWord2Op releaseSubviews;           // 35: Gfx_FrameDestroyView (H or 0, V)
  VhWord7Op presentSubview;            // 36: optional; Gfx_FrameReplaceView
  VhWord6Op createFramePair;           // 37: Gfx_FrameCreateEmbeddedView (W, H, V, three words)
  VhWord2Op releaseFramePair;          // 38: Gfx_FrameDestroyEmbeddedView (H, V)
  VhWord4Op showSubview;               // 39: Gfx_FrameShowView (H, V, two words)
  VhWord4Op moveSubview;               // 40: Gfx_FrameMoveView
  VhWord4Op resizeSubview;             // 41: Gfx_FrameResizeView
  VhWord5Op linkSubviews;              // 42: Gfx_FrameLinkViews (H, V, other H, other V, word)
  VhWord2Op createFormControl;         // 43
  VhWord2Op setControlProperty;        // 44: Gfx_FrameHostRequest
  VhWord2Op getControlProperty;        // 45: Gfx_FrameHostQuery
  VhWord4Op listAddOption;             // 46
  VhWord4Op listRemoveOption;          // 47
  VhWord4Op listAddOptionGroup;        // 48
  VhWord4Op listRemoveOptionGroup;     // 49
  VhWord5Op showControl;               // 50: V and four words
  VhWord5Op moveControl;               // 51
  VhWord2Op releaseFormControl;        // 52
  VhDrawBorderOp drawBorder;           // 53
  VhGetClipOp getClip;                 // 54
  VhContextRectOp setClip;             // 55
  VhWord3Op setPointerShape;           // 56: Gfx_FrameHostCall (W, V, word)
  VhDrawOutlineOp drawFocusOutline;    // 57: Gfx_FrameDrawOutline
  VhWord2Op focusControl;              // 58
  VhWord6Op moveFocus;                 // 59: Gfx_FrameActivateView (six words)
  intptr_t getMarkerMetrics;           // 60
  VhDrawMarkerOp drawMarker;           // 61
  VhScrollRectOp scrollView;           // 62: Gfx_FrameScrollRect
  intptr_t reserved63;                 // 63
  intptr_t hostQuery;                  // 64
  intptr_t hostRelease;                // 65
};
constexpr int32_t VIEWHOST_SLOT_COUNT = 66;
static_assert(sizeof(ViewHostOps) == VIEWHOST_SLOT_COUNT * sizeof(void*), "one pointer-sized word per slot");
static_assert(offsetof(ViewHostOps, measureText) == 13 * sizeof(void*));
static_assert(offsetof(ViewHostOps, tileImage) == 24 * sizeof(void*));
static_assert(offsetof(ViewHostOps, drawBorder) == 53 * sizeof(void*));
static_assert(offsetof(ViewHostOps, hostRelease) == 65 * sizeof(void*));

// What the frame calls need of one frame, as the browser reports it. The pointers address the
// frame's own fields and stay valid for the call that asked.
struct FrameViewFacts {
  const ViewHostOps* ops;   // the window's table; null for a frame without a window
  intptr_t hostView;        // V
  intptr_t hostFrame;       // H
  intptr_t windowContext;   // W
  intptr_t browser;         // the frame manager's browser
  int32_t* flags;           // the frame's flags word
  const int32_t* paintNesting;
  Rect* clip;               // the effective clip
  Rect* client;             // the client rect {0, 0, width, height}
  FrameRecord* parent;
  FrameRecord* top;         // the window's top frame
};
// What the descriptors and the window call need of a window.
struct WindowViewFacts {
  const ViewHostOps* ops;
  intptr_t hostContext;
  intptr_t browser;
};
struct FrameViewOps {
  // 1 with the facts filled, 0 when the frame cannot be described.
  int32_t (*describe)(FrameRecord* frame, FrameViewFacts* out);
  int32_t (*describeWindow)(WindowRecord* window, WindowViewFacts* out);
  // The client rect {0, 0, width, height} of the frame's view, read afresh from the view.
  void (*loadClientRect)(FrameRecord* frame, Rect* out);
};
// Installs the browser's ops (null: no frame reaches a host).
void Gfx_SetFrameViewOps(const FrameViewOps* ops);

// Drawing. The fill, image, border, outline and paint-begin calls answer 0 when the rect misses the
// effective clip, 1 when the clipped rect comes out empty, else the slot's result.
void Gfx_FrameDrawText(FrameRecord* frame, intptr_t context, intptr_t font, const char* text, int32_t length,
                       intptr_t style, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                       intptr_t extra);
intptr_t Gfx_FrameFillRect(FrameRecord* frame, intptr_t context, const Rect* rect, uint32_t colour);
intptr_t Gfx_FrameDrawImage(FrameRecord* frame, intptr_t context, intptr_t image, const Rect* rect, int32_t sourceX,
                            int32_t sourceY);
intptr_t Gfx_FrameDrawImageEx(FrameRecord* frame, intptr_t context, intptr_t image, const Rect* rect, int32_t originX,
                              int32_t originY, int32_t repeatX, int32_t repeatY);
intptr_t Gfx_FrameDrawBorder(FrameRecord* frame, intptr_t context, const Rect* rect, const int32_t* styles,
                             const uint32_t* colours, const int32_t* widths);
intptr_t Gfx_FrameDrawOutline(FrameRecord* frame, intptr_t context, const Rect* rect, int32_t width);
void Gfx_FrameDrawMarker(FrameRecord* frame, intptr_t context, intptr_t shape, uint32_t colour, const Rect* rect,
                         const void* data);

// Opacity groups. Drawing between begin and end goes to an offscreen group over the rectangle
// (view coordinates), which end composites into the target it replaced with alpha
// opacity * 255 / 1000. The window's host makes the groups and installs them with
// Gfx_SetFrameOpacityHost (null: none, every group is refused). Groups nest.
struct FrameOpacityHost {
  // 1 with *target replaced by the group's target (the old one kept by the group), 0 when refused.
  int32_t (*begin)(intptr_t hostView, const Rect* rect, int32_t opacity, intptr_t* target);
  // Composites the group that *target names and gives back the target it replaced.
  void (*end)(intptr_t hostView, int32_t opacity, intptr_t* target);
};
void Gfx_SetFrameOpacityHost(const FrameOpacityHost* host);
// 0 for opacity 1000 or above, a frame without a host view, an empty rectangle, or a host that
// cannot make the group; else 1 with *target naming the group.
int32_t Gfx_FrameBeginOpacity(FrameRecord* frame, const Rect* clip, int32_t opacity, intptr_t* target);
void Gfx_FrameEndOpacity(FrameRecord* frame, int32_t opacity, intptr_t* target);

// The paint bracket: begin opens the host's bracket for the clipped rect and sets FRAME_PAINT_OPEN;
// end closes it only when it is open and the frame's paint nesting count is 0 or less.
intptr_t Gfx_FrameBeginPaint(FrameRecord* frame, const Rect* rect);
void Gfx_FrameEndPaint(FrameRecord* frame);

// The effective clip. GetClip asks the host for its clip into *out and answers whether the new
// effective clip (that rect within the client rect) is non-empty; SetClip makes the rect within
// the client rect the effective clip and hands the host the rect as given. InvalidateRect resets the
// effective clip to the client rect, read afresh, after the host call.
int32_t Gfx_FrameGetClip(FrameRecord* frame, intptr_t context, Rect* out);
void Gfx_FrameSetClip(FrameRecord* frame, intptr_t context, const Rect* rect);
void Gfx_FrameInvalidateRect(FrameRecord* frame, const Rect* rect);
void Gfx_FrameUpdateView(FrameRecord* frame, intptr_t value);
void Gfx_FrameScrollRect(FrameRecord* frame, intptr_t context, const Rect* rect, int32_t dx, int32_t dy);
// Drawing outside a paint bracket (a copy-scroll): open asks the host for a drawing target over the
// rect (0 when the host gives none or nothing of the rect lies in the client rect) and makes the
// client rect, read afresh, the frame's effective clip; close releases the target.
intptr_t Gfx_FrameOpenDrawing(FrameRecord* frame, const Rect* rect);
void Gfx_FrameCloseDrawing(FrameRecord* frame, intptr_t target);
// 1 when the frame's window table can move pixels inside a view (Gfx_FrameScrollRect).
int32_t Gfx_FrameCanScrollArea(FrameRecord* frame);
// The frame's view offset against the other frame's view (or the screen without one); 0 when the
// frame is none, has no host view, or the other frame has none.
intptr_t Gfx_FrameCopyView(FrameRecord* frame, FrameRecord* other, int32_t* x, int32_t* y, int32_t mode);

// Fonts and measuring.
intptr_t Gfx_FrameCreateFont(FrameRecord* frame, const void* description, intptr_t a, intptr_t b, intptr_t c,
                             intptr_t d);
void Gfx_FrameReleaseFont(FrameRecord* frame, intptr_t font);
void Gfx_FrameGetFontMetrics(FrameRecord* frame, intptr_t font, FrameFontMetrics* out);
const int16_t* Gfx_FrameGetCharWidths(FrameRecord* frame, intptr_t font, intptr_t a, intptr_t b);
int32_t Gfx_FrameMeasureText(FrameRecord* frame, intptr_t font, const char* text, int32_t length, int32_t charset);
intptr_t Gfx_FrameGetHostLabel(FrameRecord* frame, intptr_t kind, intptr_t charset, char* text, int32_t* length);

// View size, scroll bars and caption.
void Gfx_FrameGetViewSize(FrameRecord* frame, int32_t* width, int32_t* height);
void Gfx_FrameGetClientSize(FrameRecord* frame, int32_t* width, int32_t* height);
void Gfx_FrameGetScrollPos(FrameRecord* frame, int32_t* x, int32_t* y);
void Gfx_FrameSetCaption(FrameRecord* frame, intptr_t a, intptr_t b);
void Gfx_FrameShowScrollbars(FrameRecord* frame, intptr_t flags, intptr_t a);
// The bar the flags name (0x100 vertical, 0x80 horizontal) takes the position, page and range.
void Gfx_FrameSetScrollbars(FrameRecord* frame, intptr_t flags, intptr_t position, intptr_t page, intptr_t range);
constexpr int32_t FRAME_SCROLLBAR_HORIZONTAL = 0x100;
constexpr int32_t FRAME_SCROLLBAR_VERTICAL = 0x80;

// Host views of frames.
intptr_t Gfx_FrameCreateView(FrameRecord* frame, intptr_t a, intptr_t b);
intptr_t Gfx_FrameLayoutView(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c);
// A frameset's grid handed to the host (setSubviewGrid): the parsed rows and cols and, cell by cell
// in row order, each cell frame's view key (0 without one) and view context; non-zero when the
// host laid the grid out. Clear takes the holder's grid down again (clearSubviewGrid): the host's
// answer. Both answer 0 without a host view or without the slot.
int32_t Gfx_FrameLayoutFrameset(FrameRecord* holder, const FramesetSpec* spec, const intptr_t* keys,
                                const intptr_t* contexts);
int32_t Gfx_FrameClearFrameset(FrameRecord* holder);
intptr_t Gfx_FrameRefreshView(FrameRecord* frame);
intptr_t Gfx_FrameDestroyView(FrameRecord* frame);
// Optional slot; 0 without it or for a frame without a parent.
intptr_t Gfx_FrameReplaceView(FrameRecord* frame, intptr_t a);
intptr_t Gfx_FrameCreateEmbeddedView(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c);
intptr_t Gfx_FrameDestroyEmbeddedView(FrameRecord* frame);
// An inline frame's own view inside its parent's view (an iframe's), made through the
// createSubview slot with the parent's view and no list (its H word is the element's, not the
// host's): the new view's context word, 0 when the host makes none. Destroy releases a view of
// the frame's window (0: the frame's own) through the releaseFramePair slot with no container;
// nothing without a view.
intptr_t Gfx_FrameCreateInlineView(FrameRecord* parent);
void Gfx_FrameDestroyInlineView(FrameRecord* frame, intptr_t view);
// A child view of the parent's view for a new child frame (a frameset's cell), made through the
// createSubview slot with the parent's view: non-zero when the host made one, with the new view's
// context word in outContext (0 when the host names none) and, when outKey is given, the host's
// key for it (the slot's key word, which goes in as 0: an inline view's goes in as 1; 0 when the
// host keeps no key). 0 without a view host or without the slot. Release takes such a view back (the
// releaseSubviews slot) while no frame holds it yet; a frame's own goes with Gfx_FrameDestroyView.
int32_t Gfx_FrameCreateChildView(FrameRecord* parent, intptr_t* outKey, intptr_t* outContext);
void Gfx_FrameReleaseChildView(FrameRecord* parent, intptr_t key, intptr_t context);
intptr_t Gfx_FrameShowView(FrameRecord* frame, intptr_t a, intptr_t b);
intptr_t Gfx_FrameMoveView(FrameRecord* frame, intptr_t a, intptr_t b);
intptr_t Gfx_FrameResizeView(FrameRecord* frame, intptr_t a, intptr_t b);
intptr_t Gfx_FrameLinkViews(FrameRecord* frame, FrameRecord* other, intptr_t a);

// Native controls and host services.
intptr_t Gfx_FrameAddListEntry(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t Gfx_FrameRemoveListEntry(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t Gfx_FrameAddListGroupEntry(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t Gfx_FrameRemoveListGroupEntry(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t Gfx_FrameShowControl(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t Gfx_FrameMoveControl(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c, intptr_t d);
intptr_t Gfx_FrameFocusControl(FrameRecord* frame, intptr_t control);
intptr_t Gfx_FrameHostRequest(FrameRecord* frame, intptr_t record, intptr_t word);
intptr_t Gfx_FrameHostQuery(FrameRecord* frame, intptr_t record, intptr_t word);
intptr_t Gfx_FrameHostCall(FrameRecord* frame, intptr_t word);
// Starts the host's editing of a text-entry control box; box 0 ends the editing of the current one.
void Gfx_FrameEditControl(FrameRecord* frame, intptr_t box);
void Gfx_FrameActivateView(FrameRecord* frame, intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e,
                           intptr_t f);
// Binds a newly created frame to its host view.
void Gfx_WindowSetDrawTarget(WindowRecord* window, intptr_t hostViewContext, FrameRecord* frame);

// Input-target descriptors: six pointer-sized words, kinds:
//   0 a window          {kind, browser, window}
//   1 a frame           {kind, browser, frame}
//   2 a form control    {kind, browser, frame, control, sub-kind, value}; sub-kind 0 the control,
//                       1 an index of it (value), 2 an item of it (value)
//   3 an item           {kind, browser, frame, item} (an embedded object's item)
constexpr int32_t INPUT_TARGET_WINDOW = 0;
constexpr int32_t INPUT_TARGET_FRAME = 1;
constexpr int32_t INPUT_TARGET_CONTROL = 2;
constexpr int32_t INPUT_TARGET_ITEM = 3;
struct InputTarget {
  intptr_t kind;
  intptr_t browser;
  intptr_t target;   // the WindowRecord (kind 0) or the FrameRecord
  intptr_t object;   // the control (kind 2) or the item (kind 3)
  intptr_t subKind;  // kind 2
  intptr_t value;    // kind 2: an index or an item
};
static_assert(sizeof(InputTarget) == 6 * sizeof(intptr_t), "six words");

// 1 with the descriptor built, 0 (untouched) for a missing window, frame, control or item.
int32_t Gfx_InitTargetView(InputTarget* target, WindowRecord* window);
int32_t Gfx_InitTargetHandle(InputTarget* target, FrameRecord* frame);
int32_t Gfx_InitTargetSized(InputTarget* target, FrameRecord* frame, intptr_t control);
int32_t Gfx_InitTargetSizedEx(InputTarget* target, FrameRecord* frame, intptr_t item);
// index >= 0: sub-kind 1 with the index; negative: sub-kind 0, the value kept.
void Gfx_TargetSetIndex(InputTarget* target, intptr_t index);
// item non-zero: sub-kind 2 with the item; zero: sub-kind 0, the value kept.
void Gfx_TargetSetItem(InputTarget* target, intptr_t item);
