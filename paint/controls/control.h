// Control records and control classes.
//
// Every engine-drawn control (content views, scroll bars, buttons, text boxes, lists, the pointer)
// is a ControlRecord: one movable block holding the common header below and then its class's data.
// A control is always passed as its handle (CtlHandle); the block may move at any allocation, so
// code that works on it pins it (Ctl_LockData, or the wrappers here, which pin around each class
// operation) and never keeps an address across a call that may allocate.
//
// A class is a ControlClass registered in the ControlRegistry: its index is its place in the
// registry's table, its behaviour the 31 operations of ControlClassOps, which a class module builds
// on a cleared record and merges over the defaults (only non-null entries replace a default).
// Classes and their style blocks are fixed blocks that live as long as the registry.
//
// Families: classes 0-1 (base classes, never instantiated) are family 0, the view classes 2-3
// family 1, every other class family 2 (form controls and the parts of views). Focus,
// invalidation and coordinate rules depend on the family. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/heap/mem.h"
#include "graphics/rect.h"
#include "layout/control_boxes.h"
#include "paint/controls/input_target.h"
#include "paint/controls/view_host.h"
#include "paint/forms/form_values.h"

struct BrowserInstance;
struct ControlClass;
struct ControlEvent;
struct ControlRegistry;
struct ControlRoot;
struct SkinImage;

// Header flags.
constexpr uint32_t CTL_SHOWN = 1;
constexpr uint32_t CTL_DISPLAYABLE = 2;
constexpr uint32_t CTL_DISABLED = 4;
constexpr uint32_t CTL_PENDING_PAINT = 8;

// Class indexes, in registration order.
enum : int32_t {
  CTL_CLASS_BASE0 = 0,
  CTL_CLASS_BASE1 = 1,
  CTL_CLASS_CONTENT_VIEW = 2,
  CTL_CLASS_VIEW_GROUP = 3,
  CTL_CLASS_DIVIDER = 4,
  CTL_CLASS_SCROLL_BAR = 5,
  CTL_CLASS_POINTER = 6,
  CTL_CLASS_BUTTON = 7,
  CTL_CLASS_CHECK_BOX = 8,
  CTL_CLASS_TEXT_BOX = 9,
  CTL_CLASS_LIST_BOX = 10,
  CTL_CLASS_DROP_DOWN = 11,
  CTL_CLASS_FILE_SELECT = 12,
  CTL_CLASS_COUNT = 13,
};

// Edge order of every four-word box group.
enum : int32_t { CTL_EDGE_TOP = 0, CTL_EDGE_RIGHT = 1, CTL_EDGE_BOTTOM = 2, CTL_EDGE_LEFT = 3 };

// Style value codes of the edge styles the controls use.
enum : int32_t { CTL_STYLE_GROOVE = 54, CTL_STYLE_INSET = 66, CTL_STYLE_OUTSET = 107, CTL_STYLE_SOLID = 135 };

// Text alignment codes that Ctl_DrawAlignedText knows.
enum : int32_t { CTL_ALIGN_CENTER = 25, CTL_ALIGN_RIGHT = 120, CTL_ALIGN_CENTER2 = 186, CTL_ALIGN_RIGHT2 = 189 };

struct ControlRecord {
  ControlClass* cls;        // the control's class
  ControlRoot* root;        // the root of the window that owns the control
  uint32_t flags;           // CTL_*; CTL_DISPLAYABLE after creation
  CtlHandle parent;         // the containing control, 0 for none
  int32_t layer;            // paint layer, never below 0 (3 the pointer, 2 a popup list, 1 a view
                            // drawing its focus outline, 0 the rest)
  Rect rect;                // position and size in the parent's space
  Rect contentRect;         // rect less margins, border widths and paddings
  int32_t margins[4];       // top, right, bottom, left; 0 after creation
  int32_t borderWidths[4];  // -1 after creation: the class fills it from its style block
  int32_t paddings[4];      // -1 after creation
  int32_t borderStyles[4];  // style value codes; -1 after creation
  Rect invalidRect;         // area still to repaint
  uint32_t textColour;      // own colours, 0 = none; a control with its own background is always
  uint32_t fillColour;      // painted as an engine-drawn box, never with a skin
  uint32_t traits;          // bit 0 right to left
  InputTarget inputTarget;  // where the forwarding handlers send input
  intptr_t formControl;     // the FormControlRecord handle the control shows, 0 for none
  intptr_t hostWindow;      // the host window of a view shown in a window of its own, else 0
};
// The class data starts right after the header.
constexpr int32_t CTL_HEADER_SIZE = static_cast<int32_t>(sizeof(ControlRecord));
static_assert(CTL_HEADER_SIZE % 8 == 0);

struct ControlClassOps {
  int32_t (*create)(CtlHandle control);
  void (*destroy)(CtlHandle control);
  void (*paint)(CtlHandle control, intptr_t context, CtlHandle view);
  void (*setState)(CtlHandle control, int32_t on);
  int32_t (*focus)(CtlHandle control);
  int32_t (*blur)(CtlHandle control);  // non-zero: the control must be repainted
  void (*activate)(CtlHandle control, intptr_t argument);
  void (*deactivate)(CtlHandle control, intptr_t argument);
  void (*setPosition)(CtlHandle control, int32_t x, int32_t y);
  void (*setSize)(CtlHandle control, int32_t width, int32_t height);
  void (*setDisabled)(CtlHandle control, int32_t on);
  int32_t (*focusFlags)(CtlHandle control, intptr_t record);
  int32_t (*hitTest)(CtlHandle control, int32_t x, int32_t y);  // the cursor number
  int32_t (*applySettings)(CtlHandle control, const struct HostControlInfo* info);
  void (*getSettings)(CtlHandle control, struct HostControlInfo* info);
  int32_t (*setProperty)(CtlHandle control, intptr_t* property);
  int32_t (*getProperty)(CtlHandle control, intptr_t* property);
  // onEvent[k] handles ControlEventKind k; non-zero when handled.
  int32_t (*onEvent[14])(CtlHandle control, ControlEvent* event);
};
constexpr int32_t CTL_OPS_SLOTS = 31;
static_assert(sizeof(ControlClassOps) == CTL_OPS_SLOTS * sizeof(void*));
constexpr int32_t CTL_EVENT_SLOT_BASE = 17;  // slot 17 + k handles kind k

constexpr int32_t CTL_STYLE_WORDS = 65;
// Words 0-21 of a style block mean the same for every class that uses them.
enum : int32_t {
  CTL_STYLE_TEXT_COLOUR = 0,
  CTL_STYLE_FILL_COLOUR = 1,
  CTL_STYLE_MARGINS = 2,
  CTL_STYLE_BORDER_WIDTHS = 6,
  CTL_STYLE_PADDINGS = 10,
  CTL_STYLE_BORDER_STYLES = 14,
  CTL_STYLE_BORDER_COLOURS = 18,
};

struct ControlClass {
  uint32_t index;        // position in the registry's class table
  uint32_t dataSize;     // bytes of class data each control carries
  uint32_t skinGroup;    // key of the class's skins (7 unless the module sets another); see
                         // Ctl_SetClassKind, which is about this and not the content-view kind
  uint32_t appearance;   // 1 engine-drawn box, 2 skin image
  int32_t* style;        // the CTL_STYLE_WORDS-word style block
  ControlClassOps ops;
};

// HostControlInfo, the description of a form control that configures a control, is the form
// model's (paint/forms/form_values.h).


// Property ids the framework itself answers. The size property is also layout's size query, and
// layout's value update (a bare value word, without the charset a text control needs) is answered
// by no class: controls take their values from the form model's own pushes.
enum : int32_t {
  CTL_PROP_DISABLED = 8,
  CTL_PROP_PREFERRED_SIZE = 16,
  CTL_PROP_SIZE = static_cast<int32_t>(CONTROL_HOST_SIZE),
  CTL_PROP_HOST_VALUE = static_cast<int32_t>(CONTROL_HOST_VALUE),
};

// ---- Class construction ----
ControlClass* Ctl_NewClass();
// 0, or -6 when the style block cannot be allocated.
int32_t Ctl_InitClass(ControlClass* cls, uint32_t dataSize);
// The class's skin group (not the content-view kind, which is Ctl_GetClassKind's).
void Ctl_SetClassKind(ControlClass* cls, uint32_t skinGroup);
void Ctl_SetClassAppearance(ControlClass* cls, uint32_t mode);
void Ctl_RegisterClass(ControlRegistry* registry, ControlClass* cls);
// A new class with its data size, skin group, appearance and operations (null: the defaults),
// registered at the registry's next index; null when memory runs out (nothing registered).
ControlClass* Ctl_RegisterNewClass(ControlRegistry* registry, uint32_t dataSize, uint32_t skinGroup, uint32_t appearance,
                                  const ControlClassOps* ops);
// The default style of the field classes (text box, list box, drop-down): black text on the fill,
// no margins, the paddings given, and a grey inset border 2 wide on every side.
void Ctl_SetFieldStyle(int32_t* style, uint32_t fill, int32_t padding);
// Sets or clears a held-look bit of the control's class data (flags points into the pinned or
// unmoved block) and invalidates the control when the bit changed; 1 when it changed.
int32_t Ctl_SetPressedBit(CtlHandle control, uint32_t* flags, uint32_t bit, int32_t on);
void Ctl_ClearOps(ControlClassOps* ops);
void Ctl_SetDefaultOps(ControlClassOps* ops);
void Ctl_SetDefaultKeyOps(ControlClassOps* ops);
void Ctl_SetDefaultPointerOps(ControlClassOps* ops);
// Copies every non-null operation of ops over the class's.
void Ctl_SetClassOps(ControlClass* cls, const ControlClassOps* ops);
void Ctl_FreeClasses(ControlRegistry* registry);
// The first module: the two base classes and the skin store; 0 on failure with nothing kept.
int32_t Ctl_InitBaseClasses(ControlRegistry* registry);
SkinImage* Ctl_FindSkin(ControlRegistry* registry, const ControlClass* cls, int32_t state, int32_t part,
                        int32_t size);
int32_t Ctl_FocusableUnlessDisabled(CtlHandle control, intptr_t record);

// The default operations, for classes that call them from their own.
void Ctl_DefaultSetPosition(CtlHandle control, int32_t x, int32_t y);
void Ctl_DefaultSetSize(CtlHandle control, int32_t width, int32_t height);
void Ctl_DefaultSetState(CtlHandle control, int32_t on);
void Ctl_DefaultSetDisabled(CtlHandle control, int32_t on);  // the disabled flag alone
void Ctl_UpdateContentRect(CtlHandle control);

// The forwarding handlers (installed by Ctl_SetDefaultKeyOps and Ctl_SetDefaultPointerOps).
int32_t Ctl_ForwardKeyDown(CtlHandle control, ControlEvent* event);
int32_t Ctl_ForwardKeyUp(CtlHandle control, ControlEvent* event);
int32_t Ctl_ForwardPointerMove(CtlHandle control, ControlEvent* event);
int32_t Ctl_ForwardPointerMove2(CtlHandle control, ControlEvent* event);
int32_t Ctl_ForwardPointerDown(CtlHandle control, ControlEvent* event);
int32_t Ctl_ForwardPointerUp(CtlHandle control, ControlEvent* event);
int32_t Ctl_ForwardWheel(CtlHandle control, ControlEvent* event);
int32_t Ctl_ForwardDoubleClick(CtlHandle control, ControlEvent* event);
int32_t Ctl_ForwardContextMenu(CtlHandle control, ControlEvent* event);
int32_t Ctl_ForwardClick(CtlHandle control, ControlEvent* event);

// ---- Controls ----
// A new control of the registered class index, or 0 (memory, or the class's create refused).
CtlHandle Ctl_New(ControlRoot* root, int32_t classIndex);
// Blurs, destroys and frees the control; clears the root's hovered control and pops its current
// control when they name it. A null handle is ignored. Children are their owner's to release.
void Ctl_Release(CtlHandle control);

int32_t Ctl_Focus(CtlHandle control);
int32_t Ctl_Blur(CtlHandle control);
int32_t Ctl_HasFocus(CtlHandle control);
void Ctl_SetStateDeep(CtlHandle control, int32_t on);
void Ctl_SetDisabled(CtlHandle control, int32_t on);
void Ctl_SetPosition(CtlHandle control, int32_t x, int32_t y);
void Ctl_SetSize(CtlHandle control, int32_t width, int32_t height);
void Ctl_Activate(CtlHandle control, intptr_t argument);
void Ctl_Deactivate(CtlHandle control, intptr_t argument);
int32_t Ctl_HitTest(CtlHandle control, int32_t x, int32_t y);
int32_t Ctl_GetFocusFlags(CtlHandle control, intptr_t record);
int32_t Ctl_ApplySettings(CtlHandle control, const HostControlInfo* info);
void Ctl_GetSettings(CtlHandle control, HostControlInfo* info);
int32_t Ctl_SetProperty(CtlHandle control, intptr_t* property);
int32_t Ctl_GetProperty(CtlHandle control, intptr_t* property);

void Ctl_Invalidate(CtlHandle control);
void Ctl_InvalidateAll(CtlHandle control);
void Ctl_SetPendingPaint(CtlHandle control, int32_t on);
void Ctl_Paint(CtlHandle view, intptr_t context, CtlHandle control);
void Ctl_UpdateView(CtlHandle control);
void Ctl_NotifyActiveState(CtlHandle control, int32_t on);
// Draws a line of text aligned in the control's content rect; further are the host's remaining
// text-run arguments, passed on unchanged.
void Ctl_DrawAlignedText(CtlHandle control, int32_t alignment, intptr_t context, CtlHandle view, intptr_t font,
                         const char* text, int32_t length, int32_t charset, int32_t x, int32_t y,
                         const intptr_t* further);

// ---- Fields ----
// The class data (unpinned, valid until the next allocation); the lock pair pins the block.
void* Ctl_GetData(CtlHandle control);
void* Ctl_LockData(CtlHandle control);
void Ctl_UnlockData(CtlHandle control);
// The class data of a control pinned for a scope, for code that allocates while it holds it.
template <typename T>
struct CtlDataPin {
  explicit CtlDataPin(CtlHandle c) : control(c), data(static_cast<T*>(Ctl_LockData(c))) {}
  ~CtlDataPin() { Ctl_UnlockData(control); }
  CtlDataPin(const CtlDataPin&) = delete;
  CtlDataPin& operator=(const CtlDataPin&) = delete;
  CtlHandle control;
  T* data;
};
void Ctl_GetRect(CtlHandle control, Rect* out);
void Ctl_SetRect(CtlHandle control, const Rect* rect);
void Ctl_GetContentRect(CtlHandle control, Rect* out);
void Ctl_SetContentRect(CtlHandle control, const Rect* rect);
CtlHandle Ctl_GetParent(CtlHandle control);
void Ctl_SetParent(CtlHandle control, CtlHandle parent);
void Ctl_SetLayer(CtlHandle control, int32_t layer);
int32_t Ctl_GetLayer(CtlHandle control);
int32_t Ctl_IsShown(CtlHandle control);
void Ctl_SetShown(CtlHandle control, int32_t on);
int32_t Ctl_IsDisplayable(CtlHandle control);
void Ctl_SetDisplayable(CtlHandle control, int32_t on);
int32_t Ctl_IsDisabled(CtlHandle control);
int32_t Ctl_IsPendingPaint(CtlHandle control);
void Ctl_AddInvalidRect(CtlHandle control, const Rect* rect);
void Ctl_GetInvalidRect(CtlHandle control, Rect* out);
void Ctl_SetTextColorOverride(CtlHandle control, uint32_t colour);
void Ctl_SetFillColorOverride(CtlHandle control, uint32_t colour);
void Ctl_SetDirection(CtlHandle control, uint32_t traits);
int32_t Ctl_IsRightToLeft(CtlHandle control);
void Ctl_SetOwnerItem(CtlHandle control, intptr_t formControl);
void Ctl_SetHostWindow(CtlHandle control, intptr_t window);
intptr_t Ctl_GetHostWindow(CtlHandle control);
void Ctl_SetInputTarget(CtlHandle control, const InputTarget* target);
void Ctl_GetInputTarget(CtlHandle control, InputTarget* out);
int32_t Ctl_GetClassIndex(CtlHandle control);
int32_t Ctl_GetClassFamily(CtlHandle control);
int32_t* Ctl_GetClassStyle(CtlHandle control);
ControlRoot* Ctl_GetRoot(CtlHandle control);
ControlRegistry* Ctl_GetRegistry(CtlHandle control);
BrowserInstance* Ctl_GetBrowser(CtlHandle control);
uint32_t Ctl_GetAppearance(CtlHandle control);
int32_t Ctl_HasMargin(CtlHandle control);
void Ctl_SetBox(CtlHandle control, const int32_t margins[4], const int32_t borders[4], const int32_t paddings[4]);
void Ctl_GetInsets(CtlHandle control, int32_t out[4]);
void Ctl_GetBorderBox(CtlHandle control, Rect* out);
void Ctl_InsetRect(Rect* rect, const int32_t edges[4]);
void Ctl_MirrorChild(CtlHandle control, CtlHandle child);
int32_t Ctl_ChildContainsPoint(CtlHandle control, CtlHandle child, int32_t x, int32_t y);
void Ctl_ToChildPoint(CtlHandle control, CtlHandle child, int32_t* x, int32_t* y);
void Ctl_ClientToControlPoint(CtlHandle control, int32_t x, int32_t y, int32_t* lx, int32_t* ly);
void Ctl_GetFontMetrics(CtlHandle view, intptr_t font, int32_t out[5]);
// The line height of a font through the control's root's top view: the metrics' height word, or
// ascent plus descent when that word is -1; 0 without a font.
int32_t Ctl_FontLineHeight(CtlHandle control, intptr_t font);
int32_t Ctl_MeasureText(CtlHandle view, intptr_t font, const char* text, int32_t length, int32_t charset);
// The content-view kind: the first word of a view's class data (1-5, 0 before the host sets it).
// Not the class's skin group, which Ctl_SetClassKind sets.
uint32_t Ctl_GetClassKind(CtlHandle control);
void Ctl_SetDataWord0(CtlHandle control, int32_t word);
int32_t Ctl_GetDataWord0(CtlHandle control);
