// The window class group (group 0): the window and its companion objects (bars, history, location,
// navigator and the player's own object, plug-in and MIME type arrays, screen, the frames
// collection, crypto, external, event, XMLSerializer and DOMParser), their class rows, the 53
// methods and the 189 properties of the group's keyword tables with the handler of every property
// row, the window's named properties (constructors, frames and named elements of its document),
// frame windows by index and name, and the receiver check of every window method.
//
// The window object is the global object of its document's environment, bound as a host object of
// class Window (Host_BindWindowObject); its companions are sub-objects of the window, made on first
// use and kept by the window's bindings. Constant tables; one thread.
#pragma once

#include <cstdint>

#include "browser/services/script_host.h"
#include "dom/host_classes.h"
#include "dom/window_keyword_rows.h"

struct JsContext;
struct JsEnvironment;
struct FrameRecord;
struct HistoryList;

extern const HostClassRow WIN_CLASS_ROWS[WIN_CLASS_COUNT];
extern const char* const WIN_CLASS_NAMES[WIN_CLASS_COUNT];
constexpr int32_t WIN_METHOD_COUNT = 53;
constexpr int32_t WIN_PROPERTY_COUNT = 189;

// Fills the group-0 descriptor (called before the other groups at the script host's start).
void Win_InitWindowClassGroup(HostClassGroup* group);
// Exact, case-sensitive lookups in the constant tables: the row, or null.
const WinMethodRow* Win_FindWindowMethodRow(const char* name, int32_t length);
const WinPropertyRow* Win_FindWindowPropertyRow(const char* name, int32_t length);
// With a name: the lookup by name; without one, lengthOrIndex is a row index (alphabetical). The
// method lookup gives the HostMethodEntry (*outInfo the keyword row), the property lookup the
// HostPropertyEntry (*outHandler its handler); *outName the row's name.
const void* Win_LookupWindowMethod(const HostClassGroup* group, const char* name, int32_t lengthOrIndex,
                                   intptr_t* outInfo, const char** outName);
const void* Win_LookupWindowProperty(const HostClassGroup* group, const char* name, int32_t lengthOrIndex,
                                     intptr_t* outHandler, const char** outName);
// The property entries by property index.
const HostPropertyEntry* Win_PropertyEntries();
// The receiver check of window method calls: 1 when the receiver is a live group-0 host object the
// calling window may call the method on; else 0 with TypeError or "operation is inhibited" thrown.
int32_t Win_WindowMethodEntry(JsContext* context, JsObjectHandle receiver, intptr_t word1, intptr_t word2,
                              const HostMethodEntry* method);

// The window's named properties, asked after its own properties and its table: 1 with the value,
// -5 no value, -2 the document is still being parsed where the name was looked for (the caller
// yields), 0 failed (the context's error state).
int32_t Win_GetNamedProperty(JsContext* context, JsObjectHandle windowObject, const char* name, int32_t length,
                             JsValue* out);
// Frame windows below the window's frame: mode WIN_FRAME_AT_INDEX the index-th in the frame walk,
// WIN_FRAME_BY_NAME the first named exactly so. 1 with the value, -5 none, 0 failed.
constexpr int32_t WIN_FRAME_AT_INDEX = 1;
constexpr int32_t WIN_FRAME_BY_NAME = 3;
int32_t Win_FrameAt(JsEnvironment* environment, JsContext* context, JsObjectHandle windowObject, int32_t mode,
                    int32_t index, const char* name, int32_t length, JsValue* out);
// A plug-in's MIME type object at an index (mode WIN_FRAME_AT_INDEX) or of a type name (mode
// WIN_FRAME_BY_NAME): 1 with it, -5 none, 0 failed.
int32_t Win_PluginMimeType(JsEnvironment* environment, JsContext* context, JsObjectHandle pluginObject, int32_t mode,
                           int32_t index, const char* name, int32_t length, JsValue* out);
// The item of a PluginArray (a Plugin), MimeTypeArray (a MimeType) or Plugin (its MimeType) at an
// index or of a name, as the collections' fallback getter asks: 1 with it, -5 none, 0 failed.
int32_t Win_NavigatorItem(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                          int32_t mode, int32_t index, const char* name, int32_t length, JsValue* out);
// The style sheets of the window's document (document.styleSheets): the style elements' and linked
// sheets of its frame's item store whose owner element is in the document, as far as the parser
// has handed it out; imported sheets are not counted. Win_StyleSheetAt gives the StyleSheet object
// of the index-th: 1, -5 none, -6 no memory (the context's error state).
int32_t Win_StyleSheetCount(ScriptWindow* window);
int32_t Win_StyleSheetAt(JsContext* context, ScriptWindow* window, int32_t index, JsValue* out);
// The window of a frame or iframe element's frame: 1 with it, null (1) for other elements and for a
// frame element without a frame, -2 while the parser still has the element open, 0 failed.
int32_t Win_FrameElementWindow(JsEnvironment* environment, JsContext* context, DocumentRecord* document,
                               ArenaHandle node, JsValue* out);


// Property handlers of the group's rows (HostPropertyHandler). They answer 1 when they produced or
// stored a value, 0 when the row has no value for the object.
int32_t Win_InterfaceObject(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                            const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_ConstructorObject(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                              const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetNavigatorText(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                             const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetPluginText(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                          const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_NameProperty(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                         const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetScreenMetric(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                            const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetClosed(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                      const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetNavigatorFlag(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                             const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_StatusText(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                       const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetMemberObject(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                            const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetEnabledPlugin(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                             const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetFrameElement(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                            const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetCollectionObject(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                                const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_LocationPart(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                         const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetViewMetric(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                          const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetLength(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                      const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_LocationProperty(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                             const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_EventHandlerProperty(JsContext* context, ScriptWindow* window, JsObjectHandle object,
                                 HostClassId classId, const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetOpener(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                      const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetPageOffset(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                          const HostPropertyEntry* entry, JsValue* value, int32_t reading);
int32_t Win_GetRelatedWindow(JsContext* context, ScriptWindow* window, JsObjectHandle object, HostClassId classId,
                             const HostPropertyEntry* entry, JsValue* value, int32_t reading);

// Navigates the window's frame to the text resolved against its document's address (an
// about:blank document: against the nearest frameset or inline-frame holder's document) with the
// running script as initiator. An empty text does nothing. 0, -2 or -6 as the navigation answers.
int32_t Win_NavigateTo(JsContext* context, ScriptWindow* window, JsObjectHandle object, const char* text,
                       int32_t length);
// The entries of a window's history: those behind the current one (*behind) plus the current and
// following ones.
int32_t Win_HistoryCount(HistoryList* history, int32_t* behind);
// The address the window's location reads (the frame's current document), or 0; no reference.
Atom Win_LocationUrl(ScriptWindow* window);
// The fragment text ("#" and the rest) of the current load of the window's frame as a new atom
// (the caller releases it), or 0 without one or out of memory (*failed 1).
Atom Win_LocationFragment(ScriptWindow* window, int32_t* failed);
