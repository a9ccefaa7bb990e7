// The sub-resource manager (subresource_manager.h): its record, the extension module's registry,
// the mixed-content check and the image placeholder.
#include "browser/subresource_manager.h"

#include <algorithm>
#include <cstring>

#include "browser/browser.h"
#include "browser/doc_marquee.h"
#include "browser/item_store.h"
#include "browser/sheet_entries.h"
#include "foundation/text/str_handle.h"
#include "style/style_record.h"
#include "urlmime/url.h"

namespace {

constexpr int32_t NOTIFY_SCOPE_FRAME = 3;
constexpr char PLACEHOLDER_TEXT[] = "image";

// Stricter than OpsOf, which ignores the enabled flag. Frame events, queries, change notices and
// options pass through this test, while step, next delay, shutdown and release go through OpsOf
// and so still reach a module that is switched off.
bool ModuleOn(const SubresourceManager* manager) {
  return manager->moduleCount > 0 && manager->module != nullptr && manager->moduleEnabled != 0;
}

const DocModuleOps* OpsOf(const SubresourceManager* manager) {
  return manager->moduleCount > 0 && manager->module != nullptr ? manager->module->ops : nullptr;
}

// Clearing the pointer lets a repeated call do nothing and makes Sub_PlaceholderText build a new
// copy when it next needs one.
void FreePlaceholderCache(SubresourceManager* manager) {
  if (manager->placeholderCache != nullptr) Mem_FreeHandle(manager->placeholderCache);
  manager->placeholderCache = nullptr;
}

}  // namespace

// The record is zeroed first, so whatever isn't set below starts as 0 or null, the placeholder
// hook and the module among them. The pixel format table has to be filled before the display map
// that is built from it.
void Sub_InitManager(SubresourceManager* manager, DocConfig* config, CssPropertyHook propertyHook) {
  std::memset(static_cast<void*>(manager), 0, sizeof(*manager));
  Pix_InitFormatTable(&manager->pixelFormats);
  Gfx_InitDisplayFormatMap(&manager->formatMap, &manager->pixelFormats);
  manager->imageSettings = ImageSettings{};
  // This points into the manager itself, so the record must stay at its address once initialised;
  // a byte copy would still refer to the old one's map.
  manager->imageSettings.formatMap = &manager->formatMap;
  Css_InitSettings(&manager->css, propertyHook);
  manager->config = config;
  static constexpr int32_t VIEWER_DEFAULTS[SUB_VIEWER_WORDS] = {-1, -1, 0, 0, -1, -1, -1};
  std::copy(std::begin(VIEWER_DEFAULTS), std::end(VIEWER_DEFAULTS), manager->viewer);
  manager->decodeBudget = SUB_NO_BUDGET;
  for (int32_t& one : manager->viewerOnes) one = 1;
  manager->options = SUB_OPT_DEFAULT;
  manager->hooks.mixedContent = Sub_CheckMixedContent;
  manager->hooks.classify = Sub_ClassifyDefault;
  manager->styleEqual = Sty_RecordsEqual;
  manager->sheetStep = Sub_StepStyleSheets;
  manager->placeholderCharset = -1;
}

// Frees what the manager holds, but not the record itself. The module is released even when it is
// disabled.
void Sub_FreeManager(SubresourceManager* manager) {
  for (MemHandle& image : manager->builtinImages) {
    if (image != nullptr) Gfx_ImageFree(image);
    image = nullptr;
  }
  Css_FreeStringPair(&manager->css);
  const DocModuleOps* ops = OpsOf(manager);
  if (ops != nullptr && ops->release != nullptr) ops->release(manager->module);
  FreePlaceholderCache(manager);
  for (MemHandle& text : manager->textOptions) {
    if (text != nullptr) Mem_FreeHandle(text);
    text = nullptr;
  }
}

void Sub_SetPreferenceValue(SubresourceManager* manager, intptr_t value) { manager->preferenceValue = value; }

// Just these two bits can be changed here; a call with another bit, or with both combined, leaves
// the options as they are.
void Sub_SetOption(SubresourceManager* manager, uint32_t bit, int32_t on) {
  if (bit != SUB_OPT_NO_REFRESH && bit != SUB_OPT_SECOND) return;
  if (on != 0)
    manager->options |= bit;
  else
    manager->options &= ~bit;
}

// Holds at most one module: a second registration returns 0. The fields are set only after attach
// has succeeded, so a module that refuses with 0 leaves the manager unchanged. A module without an
// attach function is accepted as it is.
int32_t Sub_RegisterModule(SubresourceManager* manager, DocModule* module, PluginManager* plugins) {
  if (manager == nullptr || module == nullptr || module->ops == nullptr || manager->moduleCount != 0) return 0;
  if (module->ops->attach != nullptr && module->ops->attach(module, plugins, plugins, 0) == 0) return 0;
  manager->module = module;
  manager->moduleCount = 1;
  manager->moduleEnabled = 1;
  return 1;
}

// The flag is stored unchanged, not reduced to 0 or 1, because frameEvent and chain receive it as
// their last argument.
void Sub_EnableModule(SubresourceManager* manager, DocModule* module, int32_t flag) {
  if (manager->moduleCount == 0 || manager->module != module) return;
  manager->moduleEnabled = flag;
}

int32_t Sub_StepModules(SubresourceManager* manager, intptr_t word) {
  const DocModuleOps* ops = OpsOf(manager);
  if (ops == nullptr || ops->step == nullptr) return SUB_NO_BUDGET;
  // Only the first module receives the browser step's word.
  return ops->step(manager->module, word);
}

int32_t Sub_ModulesNextDelay(SubresourceManager* manager) {
  const DocModuleOps* ops = OpsOf(manager);
  if (ops == nullptr || ops->nextDelay == nullptr) return SUB_NO_BUDGET;
  return ops->nextDelay(manager->module);
}

void Sub_ModulesFrameEvent(SubresourceManager* manager, FrameRecord* frame, int32_t flag) {
  if (ModuleOn(manager) && manager->module->ops->frameEvent != nullptr)
    manager->module->ops->frameEvent(manager->module, frame, flag, manager->moduleEnabled);
}

// The answer is preset to 1, so without an enabled module that takes queries both the answer and
// the result are 1.
int32_t Sub_ModulesQuery(SubresourceManager* manager, intptr_t first, intptr_t second, intptr_t* answer) {
  *answer = 1;
  if (ModuleOn(manager) && manager->module->ops->query != nullptr)
    return manager->module->ops->query(manager->module, first, second, answer);
  return 1;
}

void Sub_NotifyFrameChange(SubresourceManager* manager, FrameRecord* frame, void* record, intptr_t first,
                           intptr_t second) {
  if (ModuleOn(manager) && manager->module->ops->notify != nullptr)
    manager->module->ops->notify(manager->module, record, first, second);
  // The frame's layout changed: its marquees collect their moving items again.
  DocItemStore* store = frame != nullptr ? frame->itemStore : nullptr;
  // This runs whether or not a module took the notice; a frame without an open store has no
  // marquees to reset.
  if (store != nullptr && Sub_StoreOpen(store)) Sub_ResetMarqueeItems(store);
}

// For options from 1 to SUB_TEXT_OPTIONS - 1 the text is a memory handle that the manager takes
// over: it is freed when the option is set again or in Sub_FreeManager. Other options are stored
// nowhere and only passed on to the module.
void Sub_ModulesChain(SubresourceManager* manager, intptr_t option, intptr_t text) {
  if (option >= 1 && option < SUB_TEXT_OPTIONS) {
    MemHandle& slot = manager->textOptions[option];
    if (slot != nullptr) Mem_FreeHandle(slot);
    slot = reinterpret_cast<MemHandle>(text);
  }
  if (ModuleOn(manager) && manager->module->ops->chain != nullptr)
    manager->module->ops->chain(manager->module, option, text, manager->moduleEnabled);
}

// The module stays registered afterwards; its release follows in Sub_FreeManager.
void Sub_ShutdownModules(SubresourceManager* manager) {
  const DocModuleOps* ops = OpsOf(manager);
  if (ops != nullptr && ops->shutdown != nullptr) ops->shutdown(manager->module);
}

void Sub_SetMixedContentCheck(SubresourceManager* manager, int32_t allowed) {
  manager->hooks.mixedContent = allowed != 0 ? nullptr : Sub_CheckMixedContent;
}

// Gives 1 when the document isn't https or the resource is. Otherwise the browser is notified with
// the resource's URL: an http image in an https page gives -2 once the notice is posted, -1 when
// posting fails. A null resource URL counts as not https and is reported as empty text.
int32_t Sub_CheckMixedContent(FrameRecord* frame, Atom resourceUrl, Atom documentUrl) {
  if (documentUrl == nullptr || !Url_IsHttps(documentUrl)) return 1;
  if (resourceUrl != nullptr && Url_IsHttps(resourceUrl)) return 1;
  BrowserInstance* browser = frame != nullptr && frame->manager != nullptr ? frame->manager->browser : nullptr;
  if (browser == nullptr) return -2;
  const char* text = resourceUrl != nullptr ? Atom_Text(resourceUrl) : "";
  if (!Brw_PostNotify(browser, NOTIFY_SCOPE_FRAME, frame, NOTIFY_MIXED_CONTENT, text, 0)) return -1;
  return -2;
}

void Sub_EnablePlaceholders(SubresourceManager* manager, int32_t on) {
  if (on != 0) {
    manager->hooks.placeholder = Sub_PlaceholderText;
    Sub_SetPlaceholderText(manager, PLACEHOLDER_TEXT, 0);
    return;
  }
  // The text and its cache are reset only if the built-in hook was installed; another hook is just
  // removed.
  if (manager->hooks.placeholder == Sub_PlaceholderText) {
    FreePlaceholderCache(manager);
    manager->placeholderText = nullptr;
    manager->placeholderCharset = -1;
  }
  manager->hooks.placeholder = nullptr;
}

// Keeps the caller's pointer, not a copy, so the text must stay valid at least until
// Sub_PlaceholderText has copied it.
void Sub_SetPlaceholderText(SubresourceManager* manager, const char* text, int32_t charset) {
  if (manager->placeholderCache != nullptr) {
    // Compared by content, so setting an equal text from another address keeps the cached copy.
    const bool same = text != nullptr && Str_HandleEqualsCStr(manager->placeholderCache, text);
    if (!same) FreePlaceholderCache(manager);
  }
  manager->placeholderText = text;
  manager->placeholderCharset = text != nullptr ? charset : -1;
}

// Returns 1 on every path; a null outText is what tells the caller there is no text. The text
// stays owned by the record or by the manager's cache, so it must not be freed by the caller.
int32_t Sub_PlaceholderText(DocItemStore* store, intptr_t /*word*/, const intptr_t* record, const char** outText,
                            int32_t* outCharset) {
  // The record's own alternative text (its fourth word) in the document's charset first.
  const char* alternative = record != nullptr ? reinterpret_cast<const char*>(record[3]) : nullptr;
  // Only a null pointer falls through to the manager's text; an empty alternative text is still
  // used.
  if (alternative != nullptr) {
    *outText = alternative;
    *outCharset = store != nullptr && store->frame != nullptr ? Frm_GetCharset(store->frame, 0) : -1;
    return 1;
  }
  SubresourceManager* manager = store != nullptr ? store->manager : nullptr;
  *outText = nullptr;
  *outCharset = -1;
  if (manager == nullptr || manager->placeholderText == nullptr) return 1;
  // The copy is made on first use and shared by later calls until the text changes or placeholders
  // are switched off.
  if (manager->placeholderCache == nullptr) {
    manager->placeholderCache = Str_NewHandleFromCStr(manager->placeholderText);
    // A failed copy leaves the text empty: the caller shows nothing.
    if (manager->placeholderCache == nullptr) return 1;
  }
  *outText = static_cast<const char*>(manager->placeholderCache->block);
  *outCharset = manager->placeholderCharset;
  return 1;
}

// With type word 26, record word 14 is the result and both first outputs. Otherwise word 13 is the
// result and the first output is that word less 0x10000: 0x10003 gives 3. The exception is
// 0x1000A, which gives 13 instead of 10.
int32_t Sub_ClassifyDefault(SubresourceManager* /*manager*/, const intptr_t* record, intptr_t* out1, intptr_t* out2,
                            intptr_t* out3) {
  constexpr int32_t TYPE_WORD_DIRECT = 26;
  const int32_t* type = reinterpret_cast<const int32_t*>(record[0]);
  intptr_t result;
  if (type != nullptr && *type == TYPE_WORD_DIRECT) {
    *out1 = *out2 = record[14];
    result = record[14];
  } else {
    result = record[13];
    *out1 = record[13] == 0x1000A ? 13 : record[13] - 0x10000;
    *out2 = 0;
  }
  *out3 = record[15];
  return static_cast<int32_t>(result);
}
