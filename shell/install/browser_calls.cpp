// Installs the view host's calls into the browser core before main, in every program that links
// the player's view host (cmake/tobrel.cmake links a library's install/ objects into its programs),
// as a direct call would have bound them.
#include "browser/frame_services.h"
#include "shell/view_host.h"

namespace {

constexpr BrowserViewHostCalls kViewHostCalls{
    .createControlRoot = Vhost_CreateControlRoot,
    .releaseControlRoot = Vhost_ReleaseControlRoot,
    .createViewControl = Vhost_CreateViewControl,
    .createContentControl = Vhost_CreateContentControl,
    .flushControlRoot = Vhost_FlushControlRoot,
    .setClipRectDirect = Vhost_SetClipRectDirect,
    .lock = Vhost_Lock,
    .unlock = Vhost_Unlock,
    .frameQuery = Vhost_FrameQuery,
    .frameNotify = Vhost_FrameNotify,
};

[[maybe_unused]] const bool kInstalled = (Brw_SetViewHostCalls(&kViewHostCalls), true);

}  // namespace
