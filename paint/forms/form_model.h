// The form model: a document's HTML forms and their controls as plain records, independent of how
// a control is shown.
//
// Every form is a FormRecord and every control (input of any type, button, text area, select,
// option, option group) a FormControlRecord; both are nodes of the document's FormStore, a tree in
// an arena named by handles. The store has one forms root; each form is a child of it, each
// control a child of its form, and each option or option group a child of its select (or of its
// option group). The first form is the implicit form, made empty with the store: controls outside
// any form element, removed controls and script-made options live there.
//
// The HTML side creates and updates the records from a FormControlInit (the document handler's
// description, style/html_doc_forms.h); values, host controls, reset and submission
// (form_values.cpp, form_submit.cpp) work on them. What the model needs of the frame, the window
// and the host comes through the store's FormHostOps, which the store's owner fills; a missing call
// answers as a host without that service (no host control, refusal, no label).
//
// Payload addresses move at any allocation: the code reads a record again after every call that may
// allocate. String fields are string handles owned by the record; atoms are retained. Engine thread
// only.
#pragma once

#include <cstdint>

#include "foundation/containers/tree.h"
#include "foundation/heap/mem.h"
#include "foundation/text/atom.h"
#include "paint/forms/form_values.h"
#include "style/html_doc_forms.h"

struct LayoutContext;
struct LoadManager;
struct LoadRequest;
struct PostBody;
struct SchemeRegistry;

// ---- Records ----

struct FormRecord {
  Atom action;             // as written (converted into the document charset); empty atom when absent
  MemHandle name;          // 0 when absent
  MemHandle id;
  Atom target;             // the document's default target when absent
  MemHandle accept;        // when not empty
  int32_t acceptCharset;   // CharsetId
  uint16_t method;         // FORM_METHOD_GET (1) or FORM_METHOD_POST (3)
  uint16_t encoding;       // FORM_ENCODING_URL (1), _PLAIN (2), _MULTIPART (4)
  ArenaHandle element;     // the form element's document node
  ArenaHandle layoutNode;  // set by the layout
};

// Control flags.
enum : uint32_t {
  FCTL_HOST_ASKED = 1,          // the layout asked for the host control once
  FCTL_SHOWN = 2,               // the host control is shown in the view
  FCTL_ACTIVATE_AT_PAINT = 4,   // activate the host control at its next paint when focused
  FCTL_READ_ONLY = 8,
  FCTL_DISABLED = 16,
  FCTL_CHECKED = 32,
  FCTL_DEFAULT_CHECKED = 64,
  FCTL_CHECKED_SNAPSHOT = 0x80,
  FCTL_MULTIPLE = 0x100,
  FCTL_SELECTED = 0x200,
  FCTL_DEFAULT_SELECTED = 0x400,
  FCTL_SELECTED_SNAPSHOT = 0x800,
  FCTL_REQUIRED = 0x1000,
  FCTL_RESTORED = 0x2000,       // the value came from the history entry's saved form state
  FCTL_OPTIONS_CHANGED = 0x4000,
};

// The control record. The head is common; the tail words a kind does not use stay 0. (Every
// record takes the whole struct: the few words saved per control are not worth a layout per kind.)
struct FormControlRecord {
  uint32_t kind;           // FORM_KIND_* (0-13)
  uint32_t flags;          // FCTL_*
  ArenaHandle element;     // the control's document node
  ArenaHandle form;        // the FormRecord holding it (options and groups: their select's); 0 removed
  intptr_t hostControl;    // the host's control; options and groups carry their select's
  int32_t charset;         // the document charset at creation: the charset of the texts
  MemHandle value;         // kinds 0-10, 12
  MemHandle defaultValue;  // kinds 0-10, 12
  MemHandle name;          // kinds 0-11
  uint32_t textColour;     // 0xFF000000 until the layout sets it
  uint32_t backgroundColour;
  // Kinds 0-11: the host control's natural size, and the same kept for change detection (-1 until
  // reported).
  int32_t hostWidth, hostHeight, reportedWidth, reportedHeight;
  // Options (12) and groups (13).
  ArenaHandle select;      // the select that holds it
  ArenaHandle group;       // the option group that holds it, or 0
  MemHandle label;
  MemHandle text;          // an option's text
  int32_t hostGroup;       // a group's identifier at the host
  // Select (11).
  int32_t size;            // also text kinds 0, 1, 6, 7, 10 (0 when absent)
  int32_t optionCount;
  int32_t walkIndex;       // the option visited by a snapshot walk, -1 otherwise
  // Text kinds 0, 1, 6, 7, 10.
  MemHandle valueSnapshot; // kinds 0, 1, 6, 10
  MemHandle inputFormat;
  int32_t maxLength;       // -1 when absent
  MemHandle inputMode;     // kinds 0, 1, 10
  MemHandle accept;        // file chooser
  int32_t rows, cols;      // text area
  intptr_t font;           // the box's font when the layout gave one (for the host description)
  intptr_t extra;          // the description's extra word
  uint32_t traits;         // direction and bidi trait bits from the description
  MemHandle fileChosen;    // file chooser: the name the user chose through the host, or 0
};

// ---- The store ----

// Store flags.
enum : uint32_t {
  FSTORE_NO_RESTORE = 2,      // the document handler forbids restoring saved control state
  FSTORE_DATA_CHANGED = 16,   // some control's value changed since it was snapshotted
  FSTORE_CHANGE_ALL = 0x200,  // the frame asks for selects' options to be tested as well
  FSTORE_READ_ONLY = 0x2000,  // a read-only document: every control is disabled and read-only
};

// Where a new option or group goes in its select's host control.
struct FormInsertContext {
  ArenaHandle group;     // the group it joins, 0 none
  int32_t groupHostId;
  ArenaHandle option;    // the first option after it, 0 none
  int32_t optionIndex;   // that option's index, -1 none
  int32_t sameParent;    // 1 when that option shares the new record's parent
};

// Notice codes posted to the browser.
enum : int32_t { FMOD_NOTICE_HOST_REFUSED = 2, FMOD_NOTICE_REQUIRED = 9 };

struct FormStore;
// What the model asks of the frame, the window and the host; every call gets the store's context.
struct FormHostOps {
  // The view host's control operations: create (0 refused), request (1 accepted), query (1 filled),
  // and drawing into a target (0: hide the control).
  intptr_t (*createControl)(void* context, const HostControlInfo* info);
  int32_t (*request)(void* context, intptr_t control, FormValue* value);
  int32_t (*query)(void* context, intptr_t control, FormValue* value);
  void (*drawControl)(void* context, intptr_t hostView, intptr_t target, intptr_t control);
  // The host's options of a select: add (1 accepted), add a group (its host id, 0 refused), remove.
  int32_t (*addOption)(void* context, intptr_t control, const HostControlInfo* info, const FormInsertContext* where);
  int32_t (*addOptionGroup)(void* context, intptr_t control, const HostControlInfo* info,
                            const FormInsertContext* where);
  void (*removeOption)(void* context, intptr_t control, int32_t index);
  void (*removeOptionGroup)(void* context, intptr_t control, int32_t hostGroup);
  // The host's label of a submit or reset button in the charset: a new string handle, 0 none.
  MemHandle (*defaultLabel)(void* context, int32_t kind, int32_t charset);
  // The document's file check of a file chooser's name: 1 accepted (absent: refused).
  int32_t (*fileCheck)(void* context, const char* name, int32_t length);
  // The document's upload hook: adds the file part itself; 1 go on, 0 abort (absent: none).
  int32_t (*uploadFile)(void* context, PostBody* body, const char* name, int32_t nameLength, MemHandle fileName);
  // A notice to the browser (FMOD_NOTICE_*) and the host's input-format error report.
  void (*postNotify)(void* context, int32_t code);
  void (*inputFormatError)(void* context, MemHandle mask, MemHandle text);
  // The saved state of the history entry for (form index, item index, option index) into the
  // control: 1 restored.
  int32_t (*restoreState)(void* context, ArenaHandle control, int32_t formIndex, int32_t itemIndex,
                          int32_t optionIndex);
  // The layout's side: the control's current pointer target is reset before it is hidden; the
  // control's box visibility (1 its box meets the view's visible area, 0 not, -1 it has no box).
  void (*resetHitState)(void* context, ArenaHandle control);
  int32_t (*boxVisible)(void* context, ArenaHandle element);
  // The element still belongs to the document tree (absent: always).
  int32_t (*inDocument)(void* context, ArenaHandle element);
  // The document's address for resolving an action (its base, else its own; 0 none).
  Atom (*baseAddress)(void* context);
  // The control's natural size changed after it was laid out (a script changed its size, rows or
  // cols): the host control and the control's box take the new size (absent: nothing).
  void (*sizeChanged)(void* context, ArenaHandle control);
  // Sends a built request to the frame the target names ("_self", "_blank", names; 0 the form's
  // own frame), or asks the host to open a window for it (host request 16) when none is found.
  void (*sendRequest)(void* context, LoadRequest* request, Atom target, ArenaHandle form, int32_t navigation);
};

struct FormStore {
  Tree tree;
  ArenaHandle root;            // the forms root
  ArenaHandle implicitForm;    // its first child
  uint32_t flags;              // FSTORE_*
  int32_t charset;             // the document charset
  Atom defaultTarget;          // the document's default target (retained), or 0
  intptr_t hostView;           // the frame's host view context
  intptr_t windowHostData;     // the window's host data word
  int32_t listRows[2];         // default visible rows of a multiple list and of a single one
  int32_t textOptions[3];      // submission text options: names, plain values, text-kind values
  LoadManager* loader;         // the browser's loader for submissions, 0 none
  SchemeRegistry* schemes;     // the browser's schemes for resolving actions, 0: no submissions
  const FormHostOps* ops;
  void* context;
};
// Bit of a submission text option: a no-break space is kept rather than sent as a space.
constexpr int32_t FMOD_TEXT_KEEP_NBSP = 0x100;

// Makes the store with its forms root and implicit form: 1, or 0 when memory runs out.
int32_t Fmod_InitStore(FormStore* store, int32_t charset, const FormHostOps* ops, void* context);
// Releases every record's handles and atoms and the tree.
void Fmod_FreeStore(FormStore* store);
// The payloads (good until the next allocation); null for 0 or a record of the other kind.
FormRecord* Fmod_Form(FormStore* store, ArenaHandle form);
FormControlRecord* Fmod_Control(FormStore* store, ArenaHandle control);

// ---- Forms ----
// A form from the description (none: the cleared implicit form), appended to the forms root; 0 on
// failure with nothing left behind.
ArenaHandle Fmod_NewForm(FormStore* store, const FormDescription* description);
int32_t Fmod_SetFormName(FormStore* store, ArenaHandle form, const char* text, int32_t length);
int32_t Fmod_SetFormTarget(FormStore* store, ArenaHandle form, const char* text, int32_t length);
int32_t Fmod_SetFormAction(FormStore* store, ArenaHandle form, const char* text, int32_t length);
void Fmod_SetFormMethod(FormStore* store, ArenaHandle form, int32_t method);
void Fmod_SetFormEncoding(FormStore* store, ArenaHandle form, int32_t encoding);
void Fmod_SetFormCharset(FormStore* store, ArenaHandle form, int32_t charset);
// The acceptCharset of an "accept-charset" list (blanks or commas): the document charset when the
// list names it, else the first known name, else the document charset.
int32_t Fmod_PickAcceptCharset(const char* list, int32_t length, int32_t documentCharset);

// ---- Controls ----
void Fmod_InitControlState(FormControlInit* init, ArenaHandle element, int32_t charset);
// The control kind of an input's type attribute (white space trimmed, case ignored).
int32_t Fmod_InputKind(const char* type, int32_t length);
ArenaHandle Fmod_NewControl(FormStore* store, const FormControlInit* init);      // kinds 0-11
ArenaHandle Fmod_NewOption(FormStore* store, const FormControlInit* init);       // kind 12
ArenaHandle Fmod_NewOptionGroup(FormStore* store, const FormControlInit* init);  // kind 13
void Fmod_SetControlInfo(FormStore* store, ArenaHandle control, const FormControlInit* init);
void Fmod_InsertControl(FormStore* store, ArenaHandle control, const FormControlInit* init, int32_t restore);
void Fmod_RemoveControl(FormStore* store, ArenaHandle control);
int32_t Fmod_SetControlName(FormStore* store, ArenaHandle control, const char* text, int32_t length);
int32_t Fmod_SetSize(FormStore* store, ArenaHandle control, int32_t size);
int32_t Fmod_SetRowsCols(FormStore* store, ArenaHandle control, int32_t which, int32_t value);
int32_t Fmod_RemeasureControl(FormStore* store, ArenaHandle control);
ArenaHandle Fmod_NextControl(FormStore* store, ArenaHandle control, ArenaHandle form);
void Fmod_GetIndexes(FormStore* store, ArenaHandle form, ArenaHandle item, int32_t* formIndex, int32_t* itemIndex);
// The option n steps from the select's start (n 0: its first option) or from the start option
// (n 1: the next, -1: the previous); 0 when the select's subtree ends first.
ArenaHandle Fmod_NthOption(FormStore* store, ArenaHandle select, ArenaHandle start, int32_t n);
// The rows a select shows (its size, else the default rows of a multiple or a single list); a
// select of one row is a drop-down, any other a list box.
int32_t Fmod_SelectRows(FormStore* store, ArenaHandle select);
int32_t Fmod_GetOptionIndex(FormStore* store, ArenaHandle option);
ArenaHandle Fmod_FindGroupByHostId(FormStore* store, ArenaHandle select, int32_t hostGroup);
void Fmod_FindInsertContext(FormStore* store, ArenaHandle select, ArenaHandle before, ArenaHandle parent,
                            FormInsertContext* out);
// The label of a submit or reset button in the charset: the host's, else the Japanese labels in a
// Japanese-group charset, else "Submit" / "Reset". 0 when memory runs out.
MemHandle Fmod_DefaultButtonLabel(FormStore* store, int32_t kind, int32_t charset);

// ---- Values and host controls ----
void Fmod_ClearValue(FormValue* value, int32_t init);
int32_t Fmod_GetControlValue(FormStore* store, ArenaHandle control, FormValue* out, int32_t useDefault);
int32_t Fmod_SetControlValue(FormStore* store, ArenaHandle control, const FormValue* value, int32_t flags);
// The script bindings' write: never carries the file flag, so a page can never name the file that a
// file chooser uploads.
int32_t Fmod_SetControlValueFromScript(FormStore* store, ArenaHandle control, const FormValue* value, int32_t flags);
int32_t Fmod_SetControlText(FormStore* store, ArenaHandle control, const char* text, int32_t length, int32_t flags);
int32_t Fmod_SetControlTextFromScript(FormStore* store, ArenaHandle control, const char* text, int32_t length,
                                      int32_t flags);
int32_t Fmod_GetControlText(FormStore* store, ArenaHandle control, int32_t flags, MemHandle* out);
int32_t Fmod_SetControlFlags(FormStore* store, ArenaHandle control, int32_t on, int32_t flags);
int32_t Fmod_SetOptionSelected(FormStore* store, ArenaHandle option, int32_t on, int32_t flags);
int32_t Fmod_GetOptionSelected(FormStore* store, ArenaHandle option, int32_t* out, int32_t flags);
// Takes the selection the select's host list shows into its options' current state, pushing
// nothing back and raising no event: every option (option 0; a user's choice), or one option just
// added (selected there, it is the only one of a single select). 1 when an option changed.
int32_t Fmod_TakeHostSelection(FormStore* store, ArenaHandle select, ArenaHandle option);
int32_t Fmod_GetControlProperty(FormStore* store, ArenaHandle control, FormValue* value);
int32_t Fmod_GetChecked(FormStore* store, ArenaHandle control, int32_t* out, int32_t flags);
int32_t Fmod_ApplyControlEvent(FormStore* store, ArenaHandle control, const FormValue* value);
void Fmod_PushValueToHost(FormStore* store, ArenaHandle control);
void Fmod_CheckRadio(FormStore* store, ArenaHandle radio);
void Fmod_ToggleCheckbox(FormStore* store, ArenaHandle checkbox);
void Fmod_SnapshotValue(FormStore* store, ArenaHandle control);
int32_t Fmod_ValueChanged(FormStore* store, ArenaHandle control);
int32_t Fmod_ResetToDefault(FormStore* store, ArenaHandle control);
void Fmod_ResetForm(FormStore* store, ArenaHandle form);
void Fmod_BuildHostControlInfo(FormStore* store, ArenaHandle control, const FormControlInit* init,
                               HostControlInfo* out);
void Fmod_SyncFromHost(FormStore* store, ArenaHandle control, const FormControlInit* init);
int32_t Fmod_RefreshHostSize(FormStore* store, ArenaHandle control, HostControlInfo* info);
void Fmod_HideHostControl(FormStore* store, ArenaHandle control);
void Fmod_HideOffscreenControls(FormStore* store, ArenaHandle form);
void Fmod_HideAllOffscreenControls(FormStore* store);
void Fmod_SetOptionText(FormStore* store, ArenaHandle option, MemHandle text);
// The host's editor committed a file chooser's name: stored as the name the user chose (the only
// name whose contents a submission reads) and as the value. 1, or 0 when memory runs out.
int32_t Fmod_SetChosenFile(FormStore* store, ArenaHandle control, const char* name, int32_t length);

// ---- Submission ----
// Submission flags of the request.
constexpr uint32_t FMOD_REQUEST_FORM = 1;
constexpr uint32_t FMOD_REQUEST_POST = 512;
constexpr uint32_t FMOD_REQUEST_BY_USER = 0x2000;
constexpr uint32_t FMOD_REQUEST_BY_SCRIPT = 0x40000;

int32_t Fmod_SubmitForm(FormStore* store, ArenaHandle form, ArenaHandle submitter, int32_t image, int32_t x, int32_t y,
                        int32_t script, int32_t navigation);
int32_t Fmod_Submit(FormStore* store, LoadRequest* out, ArenaHandle form, ArenaHandle submitter, int32_t image,
                    int32_t x, int32_t y, int32_t script);
PostBody* Fmod_BuildDataSet(FormStore* store, ArenaHandle form, ArenaHandle submitter, int32_t encoding,
                            int32_t image, int32_t x, int32_t y);
int32_t Fmod_AddControlToDataSet(FormStore* store, ArenaHandle control, int32_t charset, int32_t encoding,
                                 PostBody* body);
MemHandle Fmod_ConvertForSubmit(FormStore* store, MemHandle text, int32_t target, int32_t options);
MemHandle Fmod_ConvertSpecialChars(FormStore* store, MemHandle text, int32_t source, int32_t target, int32_t options);
int32_t Fmod_CheckInputFormat(FormStore* store, ArenaHandle control, const FormValue* text);
int32_t Fmod_AddImageCoordinates(PostBody* body, MemHandle name, int32_t x, int32_t y);
int32_t Fmod_ResolveAction(FormStore* store, ArenaHandle form, Atom* out, int32_t* length);

// ---- Document-item lookups ----
// The focus ring width of a document item from its kind and flags and the store's four outline
// widths.
int32_t Fmod_GetFocusRingWidth(LayoutContext* layout, ArenaHandle item);

// ---- What input routing asks of the form model through the document items ----
// An item names the control whose element it stands for, in the form store of the layout's frame
// (Fmod_FrameStore, form_doc_ops.h).

// The control record of an element (options and groups are their select's), 0 none.
ArenaHandle Fmod_ControlOfElement(FormStore* store, ArenaHandle element);

// Form-control kinds the input code tells apart.
enum : int32_t {
  FMOD_KIND_NONE = -1,
  FMOD_KIND_TEXT = 0,
  FMOD_KIND_PASSWORD = 1,
  FMOD_KIND_CHECKBOX = 2,
  FMOD_KIND_RADIO = 3,
  FMOD_KIND_SUBMIT = 4,
  FMOD_KIND_RESET = 5,
  FMOD_KIND_NEVER_CLICKED = 7,
  FMOD_KIND_IMAGE = 8,
};

// The host control of the form control an item names, 0 when the item is no form control or its
// control has none (hidden fields, image buttons).
intptr_t Fmod_GetItemControl(LayoutContext* layout, ArenaHandle item);
// FMOD_KIND_* of the item's control.
int32_t Fmod_GetControlKind(LayoutContext* layout, ArenaHandle item);
int32_t Fmod_IsItemDisabled(LayoutContext* layout, ArenaHandle item);
// The form record of a form item and the control record of a control item (0: none).
ArenaHandle Fmod_ItemFormRecord(LayoutContext* layout, ArenaHandle form);
ArenaHandle Fmod_ItemControlRecord(LayoutContext* layout, ArenaHandle item);
// Submits the form (its item) with the submitting button (0 none) and, with hasPoint, the point in
// the image button; 1 when a submission was started.
int32_t Fmod_SubmitItemForm(LayoutContext* layout, ArenaHandle form, ArenaHandle button, int32_t hasPoint, int32_t x,
                            int32_t y);
void Fmod_ResetItemForm(LayoutContext* layout, ArenaHandle form);
// The item of the form element that holds the control an item names (made for the form's element
// node when it has none), 0 for a control outside forms or a form that is not laid out.
ArenaHandle Fmod_ControlFormItem(LayoutContext* layout, ArenaHandle item);
// The element node of the form's (its item's) first enabled submit or image button that is laid
// out, in document order; 0 when none.
ArenaHandle Fmod_FirstSubmitNode(LayoutContext* layout, ArenaHandle formItem);
// 1 when the list's selection changed since it was last committed (committing it).
int32_t Fmod_CommitListSelection(LayoutContext* layout, ArenaHandle item);

// ---- What the frame's focus code asks of a control's item ----
// The control's kind (FORM_KIND_*, a text area as a text field) and disabled state.
inline int32_t Fmod_ControlKind(LayoutContext* layout, ArenaHandle item) { return Fmod_GetControlKind(layout, item); }
inline int32_t Fmod_IsDisabled(LayoutContext* layout, ArenaHandle item) { return Fmod_IsItemDisabled(layout, item); }
// The control is taking the focus: what it holds now is the value a later change is measured from.
void Fmod_ResetControl(LayoutContext* layout, ArenaHandle item);
// 1 when the control's value changed since it took the focus (the new value is then the one later
// changes are measured from); 0 unchanged or no control.
int32_t Fmod_CommitChange(LayoutContext* layout, ArenaHandle item);
// The control's host control is activated at its next paint while it has the focus.
void Fmod_MarkActivated(LayoutContext* layout, ArenaHandle item);
// 1 when the layout has a root and the item's element node has a principal box of a kind that
// shows (a sub-frame, block, flow, text run, image, form control or embedded object) whose
// visibility is "visible"; 0 otherwise. An element item names its node; another item its element.
int32_t Fmod_IsControlShown(LayoutContext* layout, ArenaHandle item);
