// The document handler's records for forms, form controls, labels, image maps and tables.
//
// When the build walk reaches a form it makes a form record from a FormDescription; each control
// ("input", "button", "select", "option", "optgroup", "textarea") reads its attributes into a
// ControlInfo, finds the form that owns it (walking back in document order to the nearest open
// form), and makes or updates its form-model control, kept in the element's payload slot 2. Labels
// are tied to a control by id or by enclosing it; a map collects its areas at its end; table
// elements pass their attribute records to the table boxes, and a cell's end reports what its
// content holds to its row.
//
// The form model, the document items and the image-map records sit above style (they are the
// view's and the frame's); the handler reaches them through HdocFormOps, which their owner
// installs. The control, table and cell boxes are layout's: HdocRecordLayoutOps, which layout
// installs beside HdocLayoutOps. Without a form table controls are plain element nodes; without a
// record layout table tables and controls are built by display code alone.
//
// ControlInfo texts are copies owned by the description (Elem_FreeControlInfo releases them): the
// attribute values they come from live in the tree's movable pages. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/text/atom.h"
#include "style/html_doc_handler.h"

// ---- Form description and control description ----

// A text copied out of an attribute (or a style value): bytes from the engine heap, NUL-terminated,
// or none (text null, length 0).
struct FormText {
  char* text;
  int32_t length;
};

enum : int32_t {
  FORM_METHOD_GET = 1,
  FORM_METHOD_POST = 3,
  FORM_ENCODING_URL = 1,
  FORM_ENCODING_PLAIN = 2,
  FORM_ENCODING_MULTIPART = 4,
};

// What a form record is made from.
struct FormDescription {
  Atom action;         // resolved against the document; an empty address when "action" is absent
  FormText name;
  FormText id;
  Atom target;         // the document's default target without "target"
  FormText accept;
  int32_t charset;     // from "accept-charset", else the document's
  int32_t method;      // FORM_METHOD_*
  int32_t encoding;    // FORM_ENCODING_*; a GET form always has FORM_ENCODING_URL
  ArenaHandle node;    // the form element's layout node
};

// Control kinds.
enum : int32_t {
  FORM_KIND_TEXT = 0,
  FORM_KIND_PASSWORD = 1,
  FORM_KIND_CHECKBOX = 2,
  FORM_KIND_RADIO = 3,
  FORM_KIND_SUBMIT = 4,
  FORM_KIND_RESET = 5,
  FORM_KIND_FILE = 6,
  FORM_KIND_HIDDEN = 7,
  FORM_KIND_IMAGE = 8,
  FORM_KIND_BUTTON = 9,
  FORM_KIND_TEXTAREA = 10,
  FORM_KIND_SELECT = 11,
  FORM_KIND_OPTION = 12,
  FORM_KIND_OPTGROUP = 13,
};

// The description a form-model control is made or updated from (the form model initialises it with
// its initControlState call, then the handler fills what the element says).
struct FormControlInit {
  ArenaHandle element;    // the control's element
  ArenaHandle form;       // the owning form record (0: the implicit form)
  ArenaHandle select;     // options and groups: the owning select's control and group's control
  ArenaHandle group;
  ArenaHandle before;     // the preceding control of the same form, after which this one goes (0: none)
  int32_t kind;           // FORM_KIND_*
  int32_t charset;        // the document charset
  FormText accept;
  FormText name;
  FormText value;
  int32_t size;           // "size"; for a text area its wrap code (0, 1 off, 2 soft, 3 hard)
  int32_t maxLength;      // -1 when absent
  int32_t disabled;
  int32_t readOnly;
  int32_t shortcutKey;
  int32_t tabIndex;       // positive values only
  int32_t checked;
  int32_t selected;
  // Options: the option's own selection when a script gave it one apart from "selected" (1 not
  // selected, 2 selected); 0: it is as "selected" says.
  int32_t ownSelection;
  int32_t rows;
  int32_t cols;
  FormText imageSource;
  int32_t multiple;
  FormText label;
  FormText text;          // an option's display text
  FormText alt;
  intptr_t font;          // set by layout
  intptr_t extra;
  FormText inputFormat;   // the "-wap-input-format" mask of the element's style
  int32_t required;       // the "-wap-input-required" answer
  uint32_t textColour;
  uint32_t backgroundColour;
  int32_t direction;
  int32_t bidi;
  FormText inputMode;     // "inputmode" (a text area: the later of "wrap" and "inputmode")
  int32_t optionIndex;    // options and groups: the index in the select (-1 until known)
};
typedef FormControlInit ControlInfo;

// Releases the description's texts and its atoms and clears them.
void Elem_FreeFormDescription(FormDescription* description);
void Elem_FreeControlInfo(ControlInfo* info);

// Control flags the handler reads.
enum : uint32_t {
  FORM_CONTROL_TOUCHED = 0x2000,       // the user changed the value
  FORM_CONTROL_OPTIONS_DONE = 0x4000,  // a select whose options are complete
};
// Item record kinds the handler adds to a control's document item.
enum : int32_t {
  ITEM_RECORD_RADIO = 3,
  ITEM_RECORD_CHECKBOX = 4,
  ITEM_RECORD_LABEL_TARGET = 7,
};
// Item flags and pseudo-class masks the handler sets.
enum : uint32_t {
  HDOC_ITEM_DISABLED = 0x8000,
  HDOC_ITEM_BUTTON = 0x25,
  HDOC_ITEM_QUIET = 0x20000,
  HDOC_PSEUDO_CONTROL = 1536,
  HDOC_PSEUDO_BUTTON = 15872,
};

// One area of an image map.
struct MapAreaInfo {
  ArenaHandle element;
  ArenaHandle node;   // its layout node (0: none)
  const char* shape;  // "" when absent
  int32_t shapeLength;
  const char* coords;
  int32_t coordsLength;
  int32_t hasHref;
  int32_t noHref;
};

// What the handler asks of the form model, the document items and the image maps. A missing call
// does nothing and answers as for success.
struct HdocFormOps {
  // The document's addresses: text resolved against the document address in the document charset
  // (0 with *out, else the URL library's code), and the document's default target (retained, or 0).
  int32_t (*resolveUrl)(FrameRecord* frame, const char* text, int32_t length, Atom* out);
  Atom (*defaultTarget)(FrameRecord* frame);
  // The form model.
  ArenaHandle (*newForm)(FrameRecord* frame, const FormDescription* description);  // 0: out of memory
  void (*initControlState)(ControlInfo* info, ArenaHandle element, int32_t charset);
  ArenaHandle (*newControl)(FrameRecord* frame, const ControlInfo* info);  // kinds 0-13; 0: out of memory
  void (*setControlInfo)(FrameRecord* frame, ArenaHandle control, const ControlInfo* info);
  int32_t (*insertControl)(FrameRecord* frame, ArenaHandle control, const ControlInfo* info, int32_t isNew);
  int32_t (*resetControl)(FrameRecord* frame, ArenaHandle control);
  void (*checkRadio)(FrameRecord* frame, ArenaHandle control);
  ArenaHandle (*controlForm)(FrameRecord* frame, ArenaHandle control);
  uint32_t* (*controlFlags)(FrameRecord* frame, ArenaHandle control);
  // 1 when the frame's form store marks the form as the current one.
  int32_t (*formIsCurrent)(FrameRecord* frame, ArenaHandle form);
  // The control's default value (a text area's text content): 1, or 0 when out of memory.
  int32_t (*setDefaultValue)(FrameRecord* frame, ArenaHandle control, const char* text, int32_t length);
  // A select's option list completed: 1, or 0.
  int32_t (*completeOptions)(FrameRecord* frame, ArenaHandle select);
  // The index the next option of the select takes after the previous option control (0: none).
  int32_t (*nextOptionIndex)(FrameRecord* frame, ArenaHandle select, ArenaHandle previous);
  void (*setPendingOption)(FrameRecord* frame, ArenaHandle select, int32_t position);
  // The engine's text-area column and row preferences.
  void (*textAreaSize)(FrameRecord* frame, int32_t* cols, int32_t* rows);
  // 1 when the frame's sub-resource settings let a rebuilt text area take its new default.
  int32_t (*resetsTouchedControls)(FrameRecord* frame);
  // An image input's control kept in its image record.
  void (*setImageControl)(FrameRecord* frame, ArenaHandle imageRecord, ArenaHandle control);

  // Document items: the item of a layout node (created when missing; 0: out of memory).
  ArenaHandle (*ensureItem)(FrameRecord* frame, LayoutContext* layout, ArenaHandle layoutNode, ArenaHandle element);
  void (*setItemFlags)(FrameRecord* frame, ArenaHandle item, uint32_t flags);
  void (*setItemShortcut)(FrameRecord* frame, ArenaHandle item, int32_t key);
  void (*setItemTabIndex)(FrameRecord* frame, ArenaHandle item, int32_t tabIndex);
  void (*setItemPseudoMask)(FrameRecord* frame, ArenaHandle item, int32_t mask);
  void (*setItemText)(FrameRecord* frame, ArenaHandle item, const char* text, int32_t length);
  // 1 when the item has a record of the kind (ITEM_RECORD_*); add: 1, 0 when out of memory.
  int32_t (*hasItemRecord)(FrameRecord* frame, ArenaHandle item, int32_t kind);
  int32_t (*addItemRecord)(FrameRecord* frame, ArenaHandle item, int32_t kind, ArenaHandle control);
  int32_t (*countTabIndex)(FrameRecord* frame);

  // Labels: -1 when the item has no label record yet; a record naming the id (none: adopts the
  // next control) attached: 1, or 0 when out of memory.
  int32_t (*labelRecord)(FrameRecord* frame, ArenaHandle item);
  int32_t (*attachLabel)(FrameRecord* frame, ArenaHandle item, const char* forId, int32_t length);
  // The label's record takes the control's layout node when it has none: 1 taken, 0 it had one.
  int32_t (*adoptControl)(FrameRecord* frame, ArenaHandle labelItem, ArenaHandle controlNode);

  // Image maps: the map record registered under the name (0: out of memory), its areas cleared and
  // added (1, or 0), and every item that names a map bound again (1, or 0).
  ArenaHandle (*registerMap)(FrameRecord* frame, const char* name, int32_t length, ArenaHandle element);
  void (*clearMapAreas)(FrameRecord* frame, ArenaHandle map);
  int32_t (*addMapArea)(FrameRecord* frame, ArenaHandle map, const MapAreaInfo* area);
  int32_t (*resolveMapBindings)(FrameRecord* frame);
};
void Hdoc_SetFormOps(const HdocFormOps* ops);
const HdocFormOps* Hdoc_GetFormOps();

// ---- Table records ----

enum : int32_t {
  TABLE_FRAME_TOP = 8,
  TABLE_FRAME_RIGHT = 16,
  TABLE_FRAME_BOTTOM = 32,
  TABLE_FRAME_LEFT = 64,
  TABLE_FRAME_ALL = 120,
  TABLE_RULES_GROUPS = 1,
  TABLE_RULES_ROWS = 2,
  TABLE_RULES_COLS = 4,
  TABLE_RULES_ALL = 6,
};
// The two words the table box copies.
struct HdocTableRecord {
  int32_t frameSides;
  int32_t rules;
};
struct HdocCellRecord {
  int32_t rowSpan;
  int32_t columnSpan;
  int32_t fixedNoWrap;  // "nowrap" with a positive pixel width
};
struct HdocColumnRecord {
  int32_t span;
  int32_t proportion;  // the N of "N*", -1 when none
};
// What a table part's node is built with (each null when not given).
struct HdocPartRecords {
  const HdocTableRecord* table;
  const HdocCellRecord* cell;
  const HdocColumnRecord* columnGroup;
  const HdocColumnRecord* column;
  int32_t caption;  // 0 none, 1 a caption, 2 a caption the parser made (synthetic)
  int32_t part;     // HDOC_PART_*
};
enum : int32_t {
  HDOC_PART_TABLE = 1,
  HDOC_PART_CAPTION = 2,
  HDOC_PART_ROW_GROUP = 3,
  HDOC_PART_ROW = 4,
  HDOC_PART_CELL = 5,
  HDOC_PART_COLUMN_GROUP = 6,
  HDOC_PART_COLUMN = 7,
};
// Content flags of a cell, set on its row's record at the cell's end.
enum : uint32_t {
  CELL_CONTENT_EMPTY = 0x100,
  CELL_CONTENT_TEXT = 0x200,
  CELL_CONTENT_IMAGE = 0x400,
  CELL_CONTENT_LARGE_IMAGE = 0x800,
};
// The observer flag that raises spans below 1 to 1.
constexpr uint32_t DOC_OBSERVER_SPANS_AT_LEAST_1 = 0x2000;

// What the records ask of layout.
struct HdocRecordLayoutOps {
  // A table part's node built by its display code with its record.
  int32_t (*buildPart)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode,
                       ArenaHandle style, const HdocPartRecords* records, ArenaHandle* node);
  // A control's node and its box (HDOC_CONTROL_*).
  int32_t (*buildControl)(LayoutContext* layout, ArenaHandle parent, const HdocInsertHint* hint, intptr_t documentNode,
                          ArenaHandle style, int32_t boxKind, ArenaHandle control, ArenaHandle* node);
  // The option box filled from its control once the option's text is known: 1, or 0.
  int32_t (*fillOption)(LayoutContext* layout, ArenaHandle node, ArenaHandle control);
  // The formatting kind of a node (22 a table cell).
  int32_t (*formatKind)(LayoutContext* layout, ArenaHandle node);
  // Sets content flags on the record of the row that holds the cell's box.
  void (*setRowFlags)(LayoutContext* layout, ArenaHandle cellNode, uint32_t flags);
  // 1 when the image node's style width or height is not a fixed length below 15 pixels.
  int32_t (*imageIsLarge)(LayoutContext* layout, ArenaHandle node);
};
// Box kinds of buildControl.
enum : int32_t {
  HDOC_CONTROL_BOX = 0,
  HDOC_CONTROL_IMAGE = 1,
  HDOC_CONTROL_OPTION = 2,
  HDOC_CONTROL_HIDDEN = 3,
  HDOC_CONTROL_BUTTON = 4,
  HDOC_CONTROL_OPTGROUP = 5,
};
void Hdoc_SetRecordLayoutOps(const HdocRecordLayoutOps* ops);
const HdocRecordLayoutOps* Hdoc_GetRecordLayoutOps();

// ---- Forms and controls ----

int32_t Elem_StartForm(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                       ArenaHandle style);
// The form record that owns the control at node (0: none), with the preceding control of that form
// (0: none) in *preceding.
ArenaHandle Elem_FindFormOwner(DocObserver* observer, ArenaHandle node, ArenaHandle* preceding);
// Fill the description from the element's attributes; 1, or 0 when a copy ran out of memory.
int32_t Elem_ReadInputAttributes(DocObserver* observer, ArenaHandle node, ControlInfo* info);
int32_t Elem_ReadTextareaAttributes(DocObserver* observer, ArenaHandle node, ControlInfo* info);
int32_t Elem_ReadSelectAttributes(DocObserver* observer, ArenaHandle node, ControlInfo* info);
int32_t Elem_ReadOptionAttributes(DocObserver* observer, ArenaHandle node, ControlInfo* info);
// An option's own selection while no form-model control holds it (a new Option whose selected
// flag is not its default), kept in the option's payload slot 1: 1 or 0, -1 when it has none and
// follows its "selected" attribute. The control made for the option takes it, and the option then
// keeps it no longer. Setting -1 forgets it.
int32_t Elem_OptionOwnSelection(DocTree* tree, ArenaHandle option);
void Elem_SetOptionOwnSelection(DocTree* tree, ArenaHandle option, int32_t selected);
int32_t Elem_StartInput(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                        ArenaHandle style);
int32_t Elem_StartButton(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                         ArenaHandle style);
int32_t Elem_StartTextarea(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                           ArenaHandle style);
int32_t Elem_StartSelect(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                         ArenaHandle style);
int32_t Elem_StartOption(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                         ArenaHandle style);
int32_t Elem_StartOptGroup(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                           ArenaHandle style);
int32_t Elem_EndTextarea(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node);
int32_t Elem_EndSelect(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node);
int32_t Elem_EndOption(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node);
// An option's control takes its label again from the option's text content (after a script
// changed it): 1, or 0 when memory ran out. Nothing for an option without a control.
int32_t Elem_RefreshOptionLabel(DocObserver* observer, ArenaHandle node);
// The common tail of "input": defaults, style input format, the control, its box, label, item.
int32_t Elem_CreateControl(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                           ArenaHandle style, ControlInfo* info);
// Makes the control (payload slot 2) or updates it, and inserts it into its form or select.
int32_t Elem_UpdateFormControl(DocObserver* observer, ArenaHandle node, ControlInfo* info);
// The select element that encloses an option or group (0: none) and the group between them.
ArenaHandle Elem_FindOwningSelect(DocObserver* observer, ArenaHandle node, ArenaHandle* group);
// The index of the option: after the nearest preceding option or group of the select with a control.
int32_t Elem_GetOptionIndex(DocObserver* observer, ArenaHandle node, ArenaHandle select, ArenaHandle selectControl,
                            ArenaHandle* previous);

// ---- Labels and maps ----

int32_t Elem_StartLabel(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                        ArenaHandle style);
int32_t Elem_EndLabel(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node);
// An open label without "for" around the control takes it.
void Elem_AdoptPendingLabel(DocObserver* observer, ArenaHandle node);
int32_t Elem_EndMap(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node);

// ---- Tables ----

void Elem_ReadTableAttributes(DocObserver* observer, ArenaHandle node, HdocTableRecord* out);
void Elem_ReadCellAttributes(DocObserver* observer, ArenaHandle node, HdocCellRecord* out);
// A column's own span and width ("N*"); a column without its own width takes the column group's.
void Elem_ReadColumnAttributes(DocObserver* observer, ArenaHandle node, HdocColumnRecord* out);
int32_t Elem_StartTablePart(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                            ArenaHandle style);
int32_t Elem_EndTablePart(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node);
int32_t Elem_EndCell(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node);
// The cell's content flags (CELL_CONTENT_*); analysis is the frame's cell-analysis mode.
uint32_t Elem_CellContentFlags(DocObserver* observer, ArenaHandle cell, int32_t analysis);

// ---- Dispatch ----

// The start and end entries of the elements above: 1 or 0 with *handled set; *handled 0 for
// every other element.
int32_t Elem_StartRecordElement(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                                ArenaHandle style, int32_t* handled);
int32_t Elem_EndRecordElement(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node, int32_t* handled);
