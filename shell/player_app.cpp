/*
 * Builds and takes apart the application object, the record that holds the browser, its driver and
 * the player's settings. App_CreateWith runs its steps in a fixed order, several of them through a
 * member table, and a failure jumps into a chain of labels that undoes what was done. App_Destroy
 * dismantles a finished object through the table stored in it. An attachment in the browser's tree
 * leads back to the object, which is how App_FromBrowser finds it. The main window handle is kept
 * outside the object, so a failed allocation can be reported before an object exists.
 */
#include "shell/player_app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/port/wide_text.h"
#include "graphics/pixel_format.h"
#include "platform/os_registry.h"
#include "shell/app_members.h"
#include "shell/app_startup.h"
#include "shell/key_navigation.h"
#include "shell/pref_block.h"
#include "shell/string_table.h"
#include "shell/widget_windows.h"

namespace {

// The key of the attachment that leads from a browser to its application object.
const char APP_ATTACH_KEY = 0;

// The header carries the key that lookups search by. The record borrows the application object:
// App_Destroy frees that object separately.
struct AppAttachment {
  BrwAttachment header;
  PlayerApp* app;
};

// While this is 0, App_AllocOrQuit still reports a failure but has no window to post the close
// message to.
OsWindow g_mainWindow = 0;

void NoEvent(HostDriver* /*driver*/, int32_t /*bits*/) {}
int32_t NoPreStep(HostDriver* /*driver*/) { return 0; }
// After every engine step the widget windows see what it settled.
int32_t AfterStep(HostDriver* driver) {
  // The cast relies on the driver's context being the application object, which App_CreateWith
  // hands to Drv_Init as its last argument.
  Wwin_AfterEngineStep(static_cast<PlayerApp*>(driver->context));
  return BRW_IDLE;
}

}  // namespace

namespace {

// A message box here: its caption and text on standard error.
void ShowBox(int32_t captionId, int32_t stringId) {
  const char16_t* text = App_GetString(stringId);
  const char16_t* caption = App_GetString(captionId);
  int32_t n = 0;
  // A missing string gives a null text and prints as an empty message; std::free below accepts
  // null.
  char* utf8 = text != nullptr ? Cs_WideToUtf8Alloc(text, static_cast<int32_t>(std::u16string(text).size()), &n) : nullptr;
  char* title = Cs_WideToUtf8Alloc(caption, static_cast<int32_t>(std::u16string(caption).size()), &n);
  std::fprintf(stderr, "%s: %s\n", title != nullptr ? title : "", utf8 != nullptr ? utf8 : "");
  std::free(utf8);
  std::free(title);
}

}  // namespace

void Ui_ShowErrorBox(OsWindow /*owner*/, int32_t stringId) { ShowBox(STR_TITLE, stringId); }
void Ui_ShowInfoBox(OsWindow /*owner*/, int32_t stringId) { ShowBox(STR_INFORMATION, stringId); }

// The block is zeroed, so members that App_CreateWith does not set start as 0 or null. Null still
// comes back on failure, because the close message is merely posted: the caller must check the
// result.
void* App_AllocOrQuit(size_t size) {
  void* block = std::calloc(1, size);
  if (block == nullptr) {
    Ui_ShowErrorBox(g_mainWindow, STR_ERROR_TERMINATED);
    if (g_mainWindow != 0) Os_PostMessage(g_mainWindow, OS_MSG_CLOSE, 0, 0);
  }
  return block;
}

void Ui_FreeBlock(void* block) { std::free(block); }

void App_SetMainWindow(OsWindow window) { g_mainWindow = window; }
OsWindow App_GetMainWindow() { return g_mainWindow; }

PlayerApp* App_FromBrowser(BrowserInstance* browser) {
  if (browser == nullptr) return nullptr;
  // The attachment is searched by the address of APP_ATTACH_KEY, not by its value, so the same
  // object must serve for attaching and finding.
  ArenaHandle handle = Brw_FindAttachment(browser, &APP_ATTACH_KEY, browser->attachmentRoot);
  if (handle == 0) return nullptr;
  const AppAttachment* record = static_cast<const AppAttachment*>(Tree_GetPayload(&browser->arena, handle));
  return record != nullptr ? record->app : nullptr;
}

PlayerApp* App_Create() { return App_CreateWith(nullptr); }

namespace {

// The browser's own scheme loaders (the fetch glue for http: and https:, its tables for file:, data:
// and about:), and the schemes the player hands to other programs.
void RegisterSchemes(PlayerApp* app) {
  BrowserInstance* browser = &app->browser;
  Brw_RegisterSchemeLoader(browser, 0, &browser->fetchGlue.ops);
  Brw_RegisterSchemeLoader(browser, 1, &browser->fetchGlue.ops);
  // Scheme ids and loader table positions differ: ids 2, 5 and 6 take entries 2, 0 and 1.
  // Pref_Apply can unregister scheme 2 when the file loader is switched off, so this must run
  // before the preferences are applied or it would bring the loader back.
  Brw_RegisterSchemeLoader(browser, 2, &browser->builtinLoaders[2].ops);
  Brw_RegisterSchemeLoader(browser, 5, &browser->builtinLoaders[0].ops);
  Brw_RegisterSchemeLoader(browser, 6, &browser->builtinLoaders[1].ops);
  app->mailtoScheme = Url_RegisterScheme(&browser->schemes, "mailto:", 16);
  app->telScheme = Url_RegisterScheme(&browser->schemes, "tel:", 0);
}

// The settings' display mode selects the pixel formats that images are decoded to: 16-bit back
// buffers take RGB 565 (and 565 with an alpha plane for translucent images), 32-bit ones keep 32-bit
// images with alpha. Then the built-in pictures are decoded in that format.
void SetImageSettings(PlayerApp* app) {
  BrowserInstance* browser = &app->browser;
  // A display mode other than 0 or 1 leaves the browser's image formats as they are.
  if (app->settings.displayMode == 0) Brw_SetImageFormatWord(browser, PIXFMT_ARGB8888, PIXFMT_ARGB8888);
  if (app->settings.displayMode == 1) Brw_SetDisplayFormat(browser, PIXFMT_RGB565, PIXFMT_RGB565_A8);
  Brw_InstallBuiltinImages(browser);
}

}  // namespace

// Each failure jumps to the label of the newest thing that needs undoing, and control falls
// through the labels below it. A new step therefore needs its undo at the matching place in the
// chain, and a matching step in App_Destroy.
PlayerApp* App_CreateWith(const AppMemberOps* members) {
  App_ClearEngineTimers();                                                   // 1
  PlayerApp* app = static_cast<PlayerApp*>(App_AllocOrQuit(sizeof(PlayerApp)));  // 2
  if (app == nullptr) return nullptr;
  const AppMemberOps* m = members != nullptr ? members : &APP_MEMBERS;
  app->members = m;
  Set_LoadBrowserPref(&app->settings);                                       // 3
  Set_LoadEnginePrefs(&app->enginePrefs, &app->settings);
  // The zeroed block would otherwise read as mode 0 already being in effect.
  app->uiModeInEffect = -1;
  // Declared ahead of the first goto, since C++ forbids a jump past an initialised variable in the
  // same scope.
  int32_t storeResult;
  AppAttachment record;

  App_RegisterEngineWindowClass();                                           // 4
  app->engineWindow = Os_CreateWindow(APP_ENGINE_WINDOW_CLASS, "");
  if (app->engineWindow == 0) goto undoSettings;
  Os_SetWindowData(app->engineWindow, reinterpret_cast<intptr_t>(app));
  // The size comes from the settings, so they must be loaded before this step.
  app->heapBlock = App_ObtainHeapBlock(app->settings.heapSize, &app->heapBlockSize);  // 5
  if (app->heapBlock == nullptr) {
    Ui_ShowErrorBox(app->engineWindow, STR_INSUFFICIENT_MEMORY);
    goto undoWindow;
  }
  if (m->netStartup(app) == 0) goto undoHeap;                               // 6
  if (m->startRuntime(app) == 0) goto undoNet;                              // 7
  if (m->newPolicy(app) == 0) goto undoRuntime;                             // 8
  if (m->newStore(app) == 0) goto undoPolicy;                               // 9
  storeResult = m->openStore(app);
  // Only -41 leads to recovery, whose result then replaces it. For example, -41 followed by a
  // recovery result of 0 goes on to checkStore, while another nonzero result skips both calls and
  // ends at undoStore.
  if (storeResult == -41) storeResult = m->recoverStore(app);
  if (storeResult == 0) storeResult = m->checkStore(app);
  if (storeResult != 0) goto undoStore;
  if (m->loadFonts(app) == 0) goto undoStore;                               // 10
  Pref_InstallBrowserOps();  // the browser's preference block is the player's
  if (m->initRuntime(app) == 0) goto undoFonts;                             // 11
  if (m->createControlRegistry(app) == 0) goto undoBrowser;                 // 12
  app->attachment = Brw_FindAttachment(&app->browser, &APP_ATTACH_KEY, app->browser.attachmentRoot);  // 13
  // An attachment already in the tree is pointed at this object instead of adding a second one
  // under the same key.
  if (app->attachment != 0) {
    static_cast<AppAttachment*>(Tree_GetPayload(&app->browser.arena, app->attachment))->app = app;
  } else {
    record = {{&APP_ATTACH_KEY, nullptr}, app};
    app->attachment = Brw_Attach(&app->browser, &record, static_cast<int32_t>(sizeof(record)), app->browser.attachmentRoot);
    if (app->attachment == 0) goto undoRegistry;
  }
  RegisterSchemes(app);                                                      // 14, 15
  SetImageSettings(app);                                                     // 16
  m->setupBrowser(app);                                                      // 17-20
  app->timers = {App_TimerSet, App_TimerCancel, app};                        // 21
  app->requestContext = {&app->browser, &app->widgets};
  app->handler = {&app->browser, App_HandleHostRequest, app};
  // A driver that failed to initialise is not torn down: the jump skips undoHooks. The timer
  // service is filled in before this call because the driver receives its address.
  if (Drv_Init(&app->driver, &app->browser, &app->timers, app) == 0) goto undoRegistry;  // 22
  Drv_SetEventCallback(&app->driver, NoEvent);
  Drv_SetPreStep(&app->driver, NoPreStep);
  Drv_SetPostStep(&app->driver, AfterStep);
  Drv_SetRootHandler(&app->driver, &app->handler);
  App_InitFocusMovers(app);                                                  // 23
  app->inputHooks.app = app;                                                 // 24
  // A failure here skips the uninstalling of the hooks; once they are in, a Nav_InstallHooks
  // failure enters one label higher and removes them.
  if (Inp_InitHooks(&app->inputHooks.hooks, &app->browser) == 0) goto undoHooks;
  app->hooks = &app->inputHooks.hooks;
  App_SetKeyHooks(app);
  if (Nav_InstallHooks(&app->browser, app->hooks) == 0) goto undoInstalledHooks;
  App_SetKeyNavigation(app, app->settings.keyNavigation);                    // 25
  if (List_InitWords(&app->widgets) == 0) goto undoNavigation;               // 26
  app->widgetOps = &APP_WIDGET_LIST_OPS;
  for (uint32_t flag : {UI_ANSWERING_REQUEST, UI_MESSAGE_BOX, UI_HIDDEN, UI_MODAL_DIALOG})  // 27
    App_SetUiFlag(app, flag, 0);
  m->registerViewObjects(app);                                               // 28
  m->addRootCertificates(app);                                               // 30
  Set_ApplyEnginePrefs(&app->enginePrefs, &app->browser);                    // 31
  m->copySettingsToWork(app);                                                // 32
  m->openSession(app);                                                       // 33
  // Set before the driver starts, so code run during the start already sees the final value.
  app->done = 34;
  Drv_Start(&app->driver);                                                   // 34
  return app;

// The labels run newest first. If loadFonts fails, for example, control enters at undoStore: the
// store is closed, the policy released, the runtime stopped, the network cleaned up, the heap
// block freed, the window destroyed, the settings saved and the object freed.
undoNavigation:
  Nav_Uninstall(&app->browser);
undoInstalledHooks:
  // The hook record lives in this object: the browser must not keep it.
  Inp_UninstallHooks(app->hooks);
  app->hooks = nullptr;
undoHooks:
  // The widget list comes later (step 26), so there is none to free here.
  app->requestContext = {};
  app->handler = {};
  Drv_Teardown(&app->driver);
undoRegistry:
  m->removeControlRegistry(app);
undoBrowser:
  m->destroyRuntime(app);
undoFonts:
  m->releaseFonts(app);
undoStore:
  m->closeStore(app);
undoPolicy:
  m->releasePolicy(app);
undoRuntime:
  m->stopRuntime(app);
undoNet:
  m->netCleanup(app);
undoHeap:
  // The heap block goes after the runtime and network steps, which come later in construction and
  // may still use the engine heap.
  App_HeapRegionFree(app->heapBlock);
undoWindow:
  Os_DestroyWindow(app->engineWindow);
undoSettings:
  // The settings live inside the object, so they are saved before it is freed.
  Desk_SaveSettings(app);
  Ui_FreeBlock(app);
  return nullptr;
}

// Expects an object that App_CreateWith finished, or null, which is ignored. The order is not an
// exact mirror of the undo chain: the settings are saved early and the policy is released before
// the hooks and the control registry go.
void App_Destroy(PlayerApp* app) {
  if (app == nullptr) return;
  const AppMemberOps* m = app->members;
  // The session was opened last and is closed first, while the store, runtime and browser still
  // exist.
  m->closeSession(app);                                    // 1
  Desk_SaveSettings(app);                                       // 2
  Nav_Uninstall(&app->browser);                            // 3
  Arena_DestroyPool(&app->widgets);                        // 4
  app->widgetOps = nullptr;
  app->requestContext = {};
  app->inputHooks.app = nullptr;
  app->handler = {};
  Drv_Teardown(&app->driver);                              // 5
  // The driver works through these timers, so it is torn down first; the engine window must still
  // exist here because its window timers are killed.
  App_ReleaseEngineTimers(app);                            // 6
  m->releasePolicy(app);                                   // 7
  // The hook record lies inside the object, so the browser has to let go of it while both are
  // still alive.
  Inp_UninstallHooks(app->hooks);                          // 8
  app->hooks = nullptr;
  m->removeControlRegistry(app);                           // 9
  m->destroyRuntime(app);                                  // 10
  m->releaseFonts(app);                                    // 11
  m->closeStore(app);                                      // 12
  m->stopRuntime(app);                                     // 13
  m->netCleanup(app);
  App_HeapRegionFree(app->heapBlock);                      // 14
  Os_DestroyWindow(app->engineWindow);                     // 15
  // Must stay last: the browser, the driver and the handles used above are all stored in this
  // block.
  Ui_FreeBlock(app);                                       // 16
}
