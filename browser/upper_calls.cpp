// The calls the browser core makes of the libraries above it, the script host and the player's
// view host, through the tables they install (Brw_SetScriptCalls, Brw_SetViewHostCalls). Until one
// is installed its calls do nothing, or refuse where a result is asked for.
#include "browser/frame_services.h"
#include "browser/services/script_host.h"

namespace {

void NoScriptTable(ScriptHostTable*, BrowserInstance*) {}
FrameRecord* NoContextFrame(JsContext*) { return nullptr; }
void NoFrameHook(FrameRecord*) {}
void NoLoadingState(BrowserInstance*, int32_t, int32_t, int32_t) {}
void NoXhrCall(ScriptRuntime*, XhrObject*) {}

constexpr BrowserScriptCalls kNoScript{
    .initScriptTable = NoScriptTable,
    .runJavascriptUrl = nullptr,  // a document handler without a javascript: hook
    .contextFrame = NoContextFrame,
    .runFrameHookOnce = NoFrameHook,
    .setLoadingState = NoLoadingState,
    .grantSend = NoXhrCall,
    .releaseRecord = NoXhrCall,
    .releaseObject = NoXhrCall,
};

int32_t NoControlRoot(void**, WindowRecord*) { return 0; }
void NoGlueCall(void**) {}
intptr_t NoViewControl(intptr_t, WindowRecord*, int32_t) { return 0; }
intptr_t NoContentControl(intptr_t, intptr_t) { return 0; }
void NoRootCall(void*) {}
void NoClip(WindowRecord*, intptr_t, const Rect*) {}
int32_t NoQuery(void*, intptr_t, intptr_t, intptr_t, intptr_t*) { return 0; }
void NoNotify(void*, intptr_t, intptr_t, intptr_t*) {}

constexpr BrowserViewHostCalls kNoViewHost{
    .createControlRoot = NoControlRoot,
    .releaseControlRoot = NoGlueCall,
    .createViewControl = NoViewControl,
    .createContentControl = NoContentControl,
    .flushControlRoot = NoRootCall,
    .setClipRectDirect = NoClip,
    .lock = NoRootCall,
    .unlock = NoRootCall,
    .frameQuery = NoQuery,
    .frameNotify = NoNotify,
};

// Constant-initialised, so that an installation before main (by another library's start-up
// object) finds them ready.
const BrowserScriptCalls* g_scriptCalls = nullptr;
const BrowserViewHostCalls* g_viewHostCalls = nullptr;

}  // namespace

void Brw_SetScriptCalls(const BrowserScriptCalls* calls) { g_scriptCalls = calls; }
const BrowserScriptCalls* Brw_ScriptCalls() { return g_scriptCalls != nullptr ? g_scriptCalls : &kNoScript; }

void Brw_SetViewHostCalls(const BrowserViewHostCalls* calls) { g_viewHostCalls = calls; }
const BrowserViewHostCalls* Brw_ViewHostCalls() {
  return g_viewHostCalls != nullptr ? g_viewHostCalls : &kNoViewHost;
}
