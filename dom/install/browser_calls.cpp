// Installs the script host's calls into the browser core before main, in every program that links
// the script host (cmake/tobrel.cmake links a library's install/ objects into its programs), as a
// direct call would have bound them.
#include "browser/services/script_host.h"
#include "dom/script_host.h"
#include "dom/xml_http_request.h"

namespace {

constexpr BrowserScriptCalls kScriptCalls{
    .initScriptTable = Host_InitScriptTable,
    .runJavascriptUrl = Host_RunJavascriptUrl,
    .contextFrame = Js_GetContextFrame,
    .runFrameHookOnce = Js_RunFrameHookOnce,
    .setLoadingState = Js_SetLoadingState,
    .grantSend = Xhr_AllowSend,
    .releaseRecord = Xhr_ReleaseRecord,
    .releaseObject = Xhr_ReleaseObject,
};

[[maybe_unused]] const bool kInstalled = (Brw_SetScriptCalls(&kScriptCalls), true);

}  // namespace
