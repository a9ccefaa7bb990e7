// Element resource loads: what the load walk starts for an element (images, plug-in records and
// their data, canvases, scripts queued in document order), the fallback rule that keeps the
// content of an object, applet or canvas that shows its own content from loading, and the
// parameter lists of plug-in boxes.
#include <cstring>

#include "foundation/heap/mem.h"
#include "markup/html/doc_links.h"
#include "markup/html/doc_record.h"
#include "markup/items/script_services.h"
#include "markup/tree/doc_attr.h"
#include "style/html_doc_frames.h"
#include "style/html_doc_internal.h"
#include "style/html_style.h"

namespace {

constexpr int32_t MIME_CODE_HTML = 10;  // the registry's code of text/html

const HdocFrameOps* Frame() { return Hdoc_FrameOps(); }

// The whole text of an attribute, however long, so that an address (a data: image, a long query)
// is never cut short into another one. found: 1 the attribute is there (no text when it has no
// value), 0 absent, -6 out of memory.
struct WholeAttr {
  HdocAttrText text{nullptr, 0};
  int32_t found = 0;
  WholeAttr(DocTree* tree, ArenaHandle node, const char* name) {
    found = Hdoc_CopyAttrById(tree, node, Hdoc_AttrIdOf(name), &text);
  }
  ~WholeAttr() {
    if (text.text) Mem_Free(text.text);
  }
  WholeAttr(const WholeAttr&) = delete;
  WholeAttr& operator=(const WholeAttr&) = delete;
  // The value's length, -1 when the attribute is absent or has no value.
  int32_t Length() const { return found == 1 && text.text ? text.length : -1; }
};

bool EqualNoCase(const char* a, int32_t length, const char* b) {
  const int32_t n = static_cast<int32_t>(std::strlen(b));
  if (length != n) return false;
  for (int32_t i = 0; i < n; i++) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

bool Fallback(DocObserver* observer) { return (Doc_ActiveWalk(observer)->flags & BUILD_WALK_FALLBACK) != 0; }

// A plug-in record in the slot when it has none: 0, or -6.
int32_t EnsurePluginRecord(DocObserver* observer, ArenaHandle node, int32_t slot) {
  if (Hdoc_GetSlot(observer->tree, node, slot)) return 0;
  const HdocFrameOps* frame = Frame();
  if (!frame || !frame->makePluginRecord) return 0;
  ArenaHandle record = 0;
  if (frame->makePluginRecord(observer->frame, node, &record) != 0) return -6;
  Hdoc_SetSlot(observer->tree, node, slot, record);
  return 0;
}

int32_t Elem_StartPluginLoad(DocObserver* observer, ArenaHandle node, ArenaHandle record, const char* attribute) {
  const HdocFrameOps* frame = Frame();
  if (!record || !frame || !frame->startPluginLoad) return 0;
  const WholeAttr url(observer->tree, node, attribute);
  if (url.Length() <= 0) return 0;
  char type[128];
  int32_t typeLength = 0;
  if (!Hdoc_AttrCopy(observer->tree, node, "type", type, sizeof type, &typeLength)) typeLength = 0;
  return frame->startPluginLoad(observer->frame, record, url.text.text, url.Length(), type,
                                typeLength < 0 ? 0 : typeLength);
}

bool PluginsRefused(DocObserver* observer) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  return (facts.modeFlags & HSTY_FRAME_PLUGINS_OFF) != 0;
}

// Sets a flag of the frame's document store.
void SetStoreFlag(DocObserver* observer, uint32_t flag) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (facts.storeFlags) *facts.storeFlags |= flag;
}

bool Registered(DocObserver* observer, const char* type, int32_t length) {
  const HdocFrameOps* frame = Frame();
  return frame && frame->pluginRegistered && length > 0 && frame->pluginRegistered(observer->frame, type, length);
}

// The text of a pair into the block (when present) with its NUL; counts grow in both passes.
void AddText(PluginParams* params, const char* text, int32_t length, const char** slot) {
  if (params->text && params->used + length + 1 <= params->textSize) {
    char* at = params->text + params->used;
    if (length > 0) std::memcpy(at, text, static_cast<size_t>(length));
    at[length] = 0;
    if (slot) *slot = at;
  }
  params->used += length + 1;
}

void AddPair(PluginParams* params, const char* name, int32_t nameLength, const char* value, int32_t valueLength) {
  const int32_t index = params->count;
  const bool store = params->names && index < params->capacity;
  AddText(params, name, nameLength, store ? &params->names[index] : nullptr);
  if (value) {
    AddText(params, value, valueLength, store ? &params->values[index] : nullptr);
  } else if (store) {
    params->values[index] = nullptr;
  }
  params->count++;
}

// The param elements below the node, not below nested object or applet.
void CollectParamsUnder(PluginParams* params, DocTree* tree, ArenaHandle node) {
  const HdocIds& id = Hdoc_Ids();
  for (ArenaHandle child = Tree_GetNode(tree, node)->firstChild; child; child = Tree_GetNode(tree, child)->nextSibling) {
    if (Doc_NodeKind(tree, child) != DOC_KIND_ELEMENT) continue;
    const int32_t element = Hdoc_ElementId(tree, child);
    if (element == id.object || element == id.applet) continue;
    if (element == id.param) {
      char name[256];
      int32_t nameLength = 0;
      if (Hdoc_AttrCopy(tree, child, "name", name, sizeof name, &nameLength) && nameLength >= 0) {
        const WholeAttr value(tree, child, "value");
        AddPair(params, name, nameLength, value.Length() >= 0 ? value.text.text : nullptr, value.Length());
        params->hasParams = 1;
      }
      continue;
    }
    CollectParamsUnder(params, tree, child);
  }
}

void FillParams(DocObserver* observer, ArenaHandle node, PluginParams* params, bool withParamElements,
                bool renameData) {
  Elem_CollectParams(params, observer->tree, node, renameData ? 1 : 0);
  if (withParamElements) Elem_CollectParamElements(params, observer->tree, node);
}

// The list measured, allocated and stored: 1, or 0 when memory ran out.
int32_t BuildParams(DocObserver* observer, ArenaHandle node, PluginParams* params, bool withParamElements,
                    bool renameData) {
  FillParams(observer, node, params, withParamElements, renameData);
  if (!Elem_AllocParams(params)) return 0;
  FillParams(observer, node, params, withParamElements, renameData);
  return 1;
}

int32_t HiddenValue(DocObserver* observer, ArenaHandle node) {
  char text[8];
  int32_t length = 0;
  if (!Hdoc_AttrCopy(observer->tree, node, "hidden", text, sizeof text, &length)) return 0;
  return length <= 0 || EqualNoCase(text, length, "true") ? 1 : 0;
}

int32_t PluginBoxes(DocObserver* observer, ArenaHandle node, ArenaHandle record, PluginParams* params) {
  DocTree* tree = observer->tree;
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  const ArenaHandle layoutNode = Hdoc_LayoutNode(tree, node);
  const ArenaHandle parent = Tree_GetNode(tree, node)->parent;
  const ArenaHandle parentNode = parent ? Hdoc_LayoutNode(tree, parent) : 0;
  if (!ops || !ops->buildPluginBoxes || !layoutNode || !parentNode) return 1;
  HdocPluginSize size = {params->hidden, 0, 0, 0, params};
  const HdocInsertHint hint = Hdoc_Hint(observer);
  const int32_t ok = ops->buildPluginBoxes(observer->layout, parentNode, &hint, layoutNode, record, &size);
  params->width = size.width;
  params->height = size.height;
  params->contentRecord = size.contentRecord;
  return ok;
}

// Item flags and pseudo-class mask of a plug-in box the focus can move to.
constexpr uint32_t PLUGIN_ITEM_FOCUSABLE = 0x18005;
constexpr uint32_t PLUGIN_ITEM_QUIET = 0x20000;  // with the document store's flag 0x2000
constexpr int32_t PLUGIN_PSEUDO_MASK = 1536;

// Makes the plug-in box of a not hidden element a focus stop when the frame lets plug-ins take
// the focus and the element asks for it ("tabbable"). 1, or 0 when memory ran out.
int32_t MakePluginFocusable(DocObserver* observer, ArenaHandle node, int32_t hidden) {
  DocTree* tree = observer->tree;
  if (hidden) return 1;
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (!facts.focusablePlugins) return 1;
  char text[8];
  int32_t length = 0;
  if (!Hdoc_AttrCopy(tree, node, "tabbable", text, sizeof text, &length)) return 1;
  const bool quiet = facts.storeFlags && (*facts.storeFlags & 0x2000);
  return Hdoc_MarkItem(observer, node, PLUGIN_ITEM_FOCUSABLE | (quiet ? PLUGIN_ITEM_QUIET : 0u), PLUGIN_PSEUDO_MASK);
}

}  // namespace

// ---- The load visitor ----

int32_t Elem_StartLoad(DocObserver* observer, ArenaHandle node, void*) {
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(tree, node);
  if (element == id.img) return Elem_StartImageLoad(observer, node, "src", 0, 1);
  if (element == id.input) {
    char type[16];
    int32_t length = 0;
    if (Hdoc_AttrCopy(tree, node, "type", type, sizeof type, &length) && EqualNoCase(type, length, "image")) {
      return Elem_StartImageLoad(observer, node, "src", 1, 1);
    }
    return 0;
  }
  if (element == id.object) {
    const int32_t answer = Elem_StartObjectLoad(observer, node);
    return answer == 0 ? Elem_StartFrameLoad(observer, node) : answer;
  }
  if (element == id.frame || element == id.iframe || element == id.frameset) return Elem_StartFrameLoad(observer, node);
  if (element == id.embed) return Elem_StartEmbedLoad(observer, node);
  if (element == id.applet) return Elem_StartAppletLoad(observer, node);
  if (element == id.canvas) return Elem_StartCanvas(observer, node);
  if (element == id.script) {
    // Started once: a second entry after a -2 queues nothing again.
    if (Hdoc_GetSlot(tree, node, 1) & 1) return 0;
    Hdoc_SetSlot(tree, node, 1, Hdoc_GetSlot(tree, node, 1) | 1);
    return Elem_StartScriptLoad(observer, node);
  }
  return 0;
}

int32_t Elem_ObjectDataAttribute(DocTree* tree, ArenaHandle node, char* buffer, int32_t capacity, int32_t* length) {
  *length = 0;
  if (Hdoc_ElementId(tree, node) != Hdoc_Ids().object) return 0;
  return Hdoc_AttrCopy(tree, node, "data", buffer, capacity, length) && *length > 0 ? 1 : 0;
}

int32_t Elem_StopLoad(DocObserver* observer, ArenaHandle node, void*) {
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(tree, node);
  BuildWalk* walk = Doc_ActiveWalk(observer);
  if ((element == id.applet || element == id.canvas) && Hdoc_GetSlot(tree, node, 2)) {
    walk->flags &= ~BUILD_WALK_FALLBACK;
  } else if (element == id.object && Hdoc_GetSlot(tree, node, 1) != HDOC_OBJECT_NONE) {
    walk->flags &= ~BUILD_WALK_FALLBACK;
  }
  return Elem_StopFrameLoad(observer, node);
}

int32_t Elem_StartImageLoad(DocObserver* observer, ArenaHandle node, const char* attribute, int32_t mode,
                            int32_t slot) {
  const HdocFrameOps* frame = Frame();
  if (!frame || !frame->startImageLoad) return 0;
  const WholeAttr url(observer->tree, node, attribute);
  if (url.found < 0) return -6;
  const int32_t length = url.Length();
  ArenaHandle record = Hdoc_GetSlot(observer->tree, node, slot);
  if (frame->startImageLoad(observer->frame, observer->tree, node, length >= 0 ? url.text.text : nullptr, length, mode,
                            Fallback(observer) ? 1 : 0, &record) != 0) {
    return -6;
  }
  Hdoc_SetSlot(observer->tree, node, slot, record);
  return 0;
}

int32_t Elem_StartEmbedLoad(DocObserver* observer, ArenaHandle node) {
  if (EnsurePluginRecord(observer, node, 1) != 0) return -6;
  if (Fallback(observer)) return 0;
  Elem_StartPluginLoad(observer, node, Hdoc_GetSlot(observer->tree, node, 1), "src");
  return 0;
}

void Elem_PluginElementFreed(DocObserver* observer, ArenaHandle node) {
  const HdocFrameOps* frame = Frame();
  if (!frame || !frame->releasePluginRecord) return;
  DocTree* tree = observer->tree;
  const HdocIds& id = Hdoc_Ids();
  const int32_t element = Hdoc_ElementId(tree, node);
  ArenaHandle record = 0;
  if (element == id.applet || element == id.embed) {
    record = Hdoc_GetSlot(tree, node, 1);
    Hdoc_SetSlot(tree, node, 1, 0);
  } else if (element == id.object && Hdoc_GetSlot(tree, node, 1) == HDOC_OBJECT_PLUGIN) {
    record = Hdoc_GetSlot(tree, node, 2);
    Hdoc_SetSlot(tree, node, 2, 0);
  }
  if (record) frame->releasePluginRecord(observer->frame, record);
}

int32_t Elem_StartAppletLoad(DocObserver* observer, ArenaHandle node) {
  if (EnsurePluginRecord(observer, node, 1) != 0) return -6;
  if (Fallback(observer)) return 0;
  static const char java[] = "application/x-java";
  if (Registered(observer, java, static_cast<int32_t>(sizeof java - 1))) {
    SetStoreFlag(observer, HDOC_STORE_PLUGIN_CONTENT);
    if (!PluginsRefused(observer)) {
      Hdoc_SetSlot(observer->tree, node, 2, 1);
      Doc_ActiveWalk(observer)->flags |= BUILD_WALK_FALLBACK;
    }
  }
  return 0;
}

namespace {

// The object shows its own content of the kind: the fallback content inside loads nothing.
void ShowObjectContent(DocObserver* observer, ArenaHandle node, int32_t kind) {
  Hdoc_SetSlot(observer->tree, node, 1, static_cast<ArenaHandle>(kind));
  Doc_ActiveWalk(observer)->flags |= BUILD_WALK_FALLBACK;
}

// A content of another kind than the one now taken: its record goes.
void DropOtherContent(DocObserver* observer, ArenaHandle node, int32_t kind) {
  DocTree* tree = observer->tree;
  const ArenaHandle previous = Hdoc_GetSlot(tree, node, 1);
  if (previous == HDOC_OBJECT_NONE || previous == static_cast<ArenaHandle>(kind)) return;
  const HdocFrameOps* frame = Frame();
  if (previous == HDOC_OBJECT_IMAGE && frame && frame->releaseElementImages) {
    frame->releaseElementImages(observer->frame, node, 0);
  }
  Hdoc_SetSlot(tree, node, 1, HDOC_OBJECT_NONE);
  Hdoc_SetSlot(tree, node, 2, 0);
}

// The object's image or plug-in content whose load has started: -2 while its first bytes are
// awaited (the kind is kept, the fallback flag not yet set, so that the next entry comes back
// here and starts nothing again); then shown, or, for an image that cannot be shown, the kind
// unset (0).
int32_t AwaitObjectContent(DocObserver* observer, ArenaHandle node, int32_t kind) {
  DocTree* tree = observer->tree;
  const HdocFrameOps* frame = Frame();
  const ArenaHandle record = Hdoc_GetSlot(tree, node, 2);
  Hdoc_SetSlot(tree, node, 1, static_cast<ArenaHandle>(kind));
  if (kind == HDOC_OBJECT_IMAGE) {
    const int32_t state = !record                           ? -1
                          : frame && frame->objectImageState ? frame->objectImageState(observer->frame, record)
                                                             : 0;
    if (state > 0) return -2;
    if (state < 0) {
      Hdoc_SetSlot(tree, node, 1, HDOC_OBJECT_NONE);
      return 0;
    }
  } else if (record && frame && frame->pluginLoadPending && frame->pluginLoadPending(observer->frame, record)) {
    return -2;
  }
  ShowObjectContent(observer, node, kind);
  return 0;
}

// The object's data shown as a plug-in: its record and data load, once. 0, -2 while the data's
// first bytes are awaited, -6.
int32_t ObjectPlugin(DocObserver* observer, ArenaHandle node) {
  SetStoreFlag(observer, HDOC_STORE_PLUGIN_CONTENT);
  if (PluginsRefused(observer)) return 0;
  DropOtherContent(observer, node, HDOC_OBJECT_PLUGIN);
  if (EnsurePluginRecord(observer, node, 2) != 0) return -6;
  Elem_StartPluginLoad(observer, node, Hdoc_GetSlot(observer->tree, node, 2), "data");
  return AwaitObjectContent(observer, node, HDOC_OBJECT_PLUGIN);
}

}  // namespace

int32_t Elem_StartObjectLoad(DocObserver* observer, ArenaHandle node) {
  if (Fallback(observer)) return 0;
  DocTree* tree = observer->tree;
  // Entered again while its content's first bytes are awaited: only the wait is looked at.
  const ArenaHandle kind = Hdoc_GetSlot(tree, node, 1);
  if ((kind == HDOC_OBJECT_IMAGE || kind == HDOC_OBJECT_PLUGIN) && Hdoc_GetSlot(tree, node, 2)) {
    return AwaitObjectContent(observer, node, static_cast<int32_t>(kind));
  }
  const HdocFrameOps* frame = Frame();
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  char type[128];
  int32_t typeLength = 0;
  if (!Hdoc_AttrCopy(tree, node, "type", type, sizeof type, &typeLength) || typeLength < 0) typeLength = 0;
  const WholeAttr dataAttr(tree, node, "data");
  if (dataAttr.found < 0) return -6;
  const char* data = dataAttr.text.text;
  const int32_t dataLength = dataAttr.Length();
  const bool hasData = dataLength > 0;
  // A class id a plug-in is registered for takes the plug-in path whatever the type says.
  char classId[128];
  int32_t classIdLength = 0;
  if (Hdoc_AttrCopy(tree, node, "classid", classId, sizeof classId, &classIdLength) && classIdLength > 0 &&
      Registered(observer, classId, classIdLength)) {
    SetStoreFlag(observer, HDOC_STORE_PLUGIN_CONTENT);
    return PluginsRefused(observer) ? 0 : ObjectPlugin(observer, node);
  }
  const bool typePlugin = Registered(observer, type, typeLength);
  const bool addressPlugin = hasData && frame && frame->pluginForAddress &&
                             frame->pluginForAddress(observer->frame, data, dataLength) != 0;
  // What the data is shown as: the type attribute's MIME type (an image type is one a decoder is
  // registered for), else the type its response is served as.
  int32_t image = 0;
  int32_t code = -1;
  if (typeLength > 0 && frame && frame->objectDataType) {
    code = frame->objectDataType(observer->frame, type, typeLength, nullptr, 0, &image);
    if (code < 0 && !typePlugin && !addressPlugin) return 0;
  }
  const bool useData = hasData && !(facts.modeFlags & HSTY_FRAME_NO_OBJECT_DATA);
  if (useData && typeLength == 0 && frame && frame->objectDataResponse) {
    // Until the response tells its type the object holds nested content of no kind yet (its
    // record the data's load): the load walk waits on it, so that nothing inside starts a load
    // that the object's own content would make unneeded, and nothing inside is built.
    ArenaHandle record = Hdoc_GetSlot(tree, node, 1) == HDOC_OBJECT_NESTED ? Hdoc_GetSlot(tree, node, 2) : 0;
    const int32_t served = frame->objectDataResponse(observer->frame, data, dataLength, &record, &code, &image);
    if (served == -6) return -6;
    if (served == -2) {
      Hdoc_SetSlot(tree, node, 1, HDOC_OBJECT_NESTED);
      Hdoc_SetSlot(tree, node, 2, record);
      return -2;
    }
    if (Hdoc_GetSlot(tree, node, 1) == HDOC_OBJECT_NESTED) {
      Hdoc_SetSlot(tree, node, 1, HDOC_OBJECT_NONE);
      Hdoc_SetSlot(tree, node, 2, 0);
    }
  } else if (useData && typeLength == 0 && frame && frame->objectDataType) {
    code = frame->objectDataType(observer->frame, nullptr, 0, data, dataLength, &image);
  }
  if (image) {
    SetStoreFlag(observer, HDOC_STORE_IMAGE_OBJECT);
    // Without image objects, or without an address, there is no image to show: the fallback
    // content is shown instead.
    if ((facts.modeFlags & HSTY_FRAME_NO_IMAGE_OBJECTS) || !useData) return 0;
    if (Elem_StartImageLoad(observer, node, "data", 0, 2) != 0) return -6;
    return AwaitObjectContent(observer, node, HDOC_OBJECT_IMAGE);
  }
  if (code == MIME_CODE_HTML && useData) {
    if (facts.modeFlags & HSTY_FRAME_NO_EMBEDDED_FRAMES) return 0;
    DropOtherContent(observer, node, HDOC_OBJECT_FRAME);
    // The frame record is made and started by the frame entry that follows (Elem_StartFrameLoad).
    ShowObjectContent(observer, node, HDOC_OBJECT_FRAME);
    return 0;
  }
  if (typePlugin || addressPlugin) return ObjectPlugin(observer, node);
  return 0;
}

int32_t Elem_ParsePositiveLength(const char* text, int32_t length, int32_t fallback, int32_t* out) {
  *out = fallback;
  if (!text || length <= 0) return 0;
  int32_t i = 0;
  while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) i++;
  if (i >= length || text[i] < '0' || text[i] > '9') return 0;
  int64_t value = 0;
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    if (value > INT32_MAX) value = INT32_MAX;
  }
  while (i < length && (text[i] == '.' || (text[i] >= '0' && text[i] <= '9'))) i++;
  if (i < length && text[i] == '%') return 0;
  if (value <= 0) return 0;
  *out = static_cast<int32_t>(value);
  return 1;
}

int32_t Elem_StartCanvas(DocObserver* observer, ArenaHandle node) {
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  if (!(facts.modeFlags & HSTY_FRAME_CANVAS_SIZES)) return 0;
  DocTree* tree = observer->tree;
  if (!Hdoc_GetSlot(tree, node, 1)) {
    char text[32];
    int32_t length = 0, width = 300, height = 150;
    if (Hdoc_AttrCopy(tree, node, "width", text, sizeof text, &length)) Elem_ParsePositiveLength(text, length, 300, &width);
    if (Hdoc_AttrCopy(tree, node, "height", text, sizeof text, &length)) {
      Elem_ParsePositiveLength(text, length, 150, &height);
    }
    const HdocFrameOps* frame = Frame();
    ArenaHandle record = 0;
    if (frame && frame->makeCanvas && frame->makeCanvas(observer->frame, node, width, height, &record) != 0) return -6;
    Hdoc_SetSlot(tree, node, 1, record);
  }
  if (!Fallback(observer)) {
    Doc_ActiveWalk(observer)->flags |= BUILD_WALK_FALLBACK;
    Hdoc_SetSlot(tree, node, 2, 1);
  }
  return 0;
}

int32_t Elem_StartScriptLoad(DocObserver* observer, ArenaHandle node) {
  DocTree* tree = observer->tree;
  DocScriptList* list = Frm_ScriptStore(observer->frame);
  if (!list) return 0;
  // The entry is found by its element later; the payload only marks that it exists.
  DocScriptEntry* entry = Js_AddDocScriptList(list, static_cast<uint32_t>(node));
  if (!entry) return -6;
  Hdoc_SetSlot(tree, node, 3, 1);
  HdocFrameFacts facts;
  Hdoc_DescribeFrame(observer, &facts);
  char type[64];
  int32_t typeLength = 0;
  bool supported = true;
  if (Hdoc_AttrCopy(tree, node, "type", type, sizeof type, &typeLength) && typeLength > 0) {
    supported = EqualNoCase(type, typeLength, "text/javascript") || EqualNoCase(type, typeLength, "application/javascript") ||
                EqualNoCase(type, typeLength, "application/x-javascript") || EqualNoCase(type, typeLength, "text/ecmascript");
  }
  const bool scriptsOff = facts.storeFlags && (*facts.storeFlags & HDOC_STORE_SCRIPTS_OFF);
  int32_t mode = 0;
  intptr_t resource = 0;
  if (supported && !scriptsOff) {
    const WholeAttr url(tree, node, "src");
    if (url.found < 0) return -6;
    if (url.Length() >= 0) {
      const HdocFrameOps* frame = Frame();
      const int32_t started = frame && frame->startScriptLoad ? frame->startScriptLoad(observer->frame, tree, node,
                                                                                       url.text.text, url.Length(),
                                                                                       &resource)
                                                              : -8;
      if (started == -6) return -6;
      mode = started == 0 ? 2 : 0;
    } else {
      mode = 1;
    }
  }
  Js_SetScriptEntryMode(list, entry, mode, resource);
  // Run in document order by the script queue itself: no write level owns this run.
  DocScriptEntry* queued = nullptr;
  if (Js_QueueScriptCall(list, 0, entry, nullptr, &queued) == -6) return -6;
  return 0;
}

// ---- Plug-in boxes ----

int32_t Elem_BuildEmbedBoxes(DocObserver* observer, ArenaHandle parent, const HdocInsertHint* hint, ArenaHandle node,
                             ArenaHandle style) {
  DocTree* tree = observer->tree;
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  const ArenaHandle parentNode = Hdoc_LayoutNode(tree, parent);
  if (!parentNode || !ops) return 1;
  ArenaHandle made = 0;
  if (PluginsRefused(observer) || !ops->buildEmbed) {
    if (!ops->buildElement || !ops->buildElement(observer->layout, parentNode, hint, static_cast<intptr_t>(node), style, &made)) {
      return ops->buildElement ? 0 : 1;
    }
    Hdoc_SetLayoutNode(tree, node, made);
    return 1;
  }
  PluginParams params{};
  params.hidden = HiddenValue(observer, node);
  if (!BuildParams(observer, node, &params, false, false)) return 0;
  HdocPluginSize size = {params.hidden, 0, 0, 0, &params};
  const int32_t ok =
      ops->buildEmbed(observer->layout, parentNode, hint, Hdoc_GetSlot(tree, node, 1), style, &size, &made);
  params.width = size.width;
  params.height = size.height;
  Elem_FreeParams(&params);
  if (!ok) return 0;
  Hdoc_SetLayoutNode(tree, node, made);
  return MakePluginFocusable(observer, node, params.hidden);
}

int32_t Elem_BuildObjectPluginBoxes(DocObserver* observer, ArenaHandle node) {
  if (!Hdoc_LayoutNode(observer->tree, node)) return 1;
  PluginParams params{};
  params.hidden = HiddenValue(observer, node);
  if (!BuildParams(observer, node, &params, true, true)) return 0;
  const int32_t ok = PluginBoxes(observer, node, Hdoc_GetSlot(observer->tree, node, 2), &params);
  Elem_FreeParams(&params);
  return ok && MakePluginFocusable(observer, node, params.hidden);
}

int32_t Elem_BuildAppletBoxes(DocObserver* observer, const HdocInsertHint* hint, ArenaHandle node) {
  DocTree* tree = observer->tree;
  const HdocLayoutOps* ops = Hdoc_GetLayoutOps();
  const ArenaHandle layoutNode = Hdoc_LayoutNode(tree, node);
  if (!Hdoc_GetSlot(tree, node, 2)) {
    return ops && ops->endElement && layoutNode ? ops->endElement(observer->layout, hint, layoutNode) : 1;
  }
  if (!layoutNode) return 1;
  PluginParams params{};
  static const char java[] = "application/x-java";
  params.type = java;
  params.typeLength = static_cast<int32_t>(sizeof java - 1);
  if (!BuildParams(observer, node, &params, true, false)) return 0;
  const int32_t ok = PluginBoxes(observer, node, Hdoc_GetSlot(tree, node, 1), &params);
  Elem_FreeParams(&params);
  return ok;
}

// ---- Parameter lists ----

int32_t Elem_CollectParams(PluginParams* params, DocTree* tree, ArenaHandle element, int32_t renameData) {
  DocElementPayload* payload = Doc_ElementPayload(tree, element);
  if (!payload || !payload->firstChunk) return 1;
  AttrIter iter;
  if (!Attr_IterBegin(&iter, tree, payload->firstChunk)) return 1;
  AttrEntry* entry = nullptr;
  const char* value = nullptr;
  int32_t length = 0;
  while (Attr_IterNext(&iter, &entry, &value, &length)) {
    NameText name;
    if (!Doc_GetRefName(&entry->name, 0, &name)) continue;
    const bool data = renameData && EqualNoCase(name.bytes, name.length, "data");
    AddPair(params, data ? "src" : name.bytes, data ? 3 : name.length, value, value ? length : 0);
    Doc_ReleaseRefName(&entry->name, 0);
  }
  Attr_IterEnd(&iter);
  return 1;
}

int32_t Elem_CollectParamElements(PluginParams* params, DocTree* tree, ArenaHandle node) {
  AddPair(params, "PARAM", 5, nullptr, 0);
  CollectParamsUnder(params, tree, node);
  return 1;
}

int32_t Elem_AllocParams(PluginParams* params) {
  const int32_t bytes = params->used > 0 ? params->used : 1;
  const int32_t pairs = params->count > 0 ? params->count : 1;
  params->text = static_cast<char*>(Mem_AllocZeroed(bytes));
  params->names = static_cast<const char**>(Mem_AllocZeroed(pairs * static_cast<int32_t>(sizeof(char*))));
  params->values = static_cast<const char**>(Mem_AllocZeroed(pairs * static_cast<int32_t>(sizeof(char*))));
  if (!params->text || !params->names || !params->values) {
    Elem_FreeParams(params);
    return 0;
  }
  params->textSize = bytes;
  params->capacity = pairs;
  params->used = 0;
  params->count = 0;
  params->hasParams = 0;
  return 1;
}

void Elem_FreeParams(PluginParams* params) {
  if (params->text) Mem_Free(params->text);
  if (params->names) Mem_Free(const_cast<char**>(params->names));
  if (params->values) Mem_Free(const_cast<char**>(params->values));
  params->text = nullptr;
  params->names = params->values = nullptr;
  params->textSize = params->capacity = 0;
}
