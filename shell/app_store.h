// The widget store as the application object opens it at start and closes it at exit: the store
// object over the storage folder under the data root, the recovery of an update that was
// interrupted, and the loading of its index and tree (a first start writes a tree of the root alone).
//
// A store that cannot be opened ends the start (App_Create fails) with its folder and code written to
// standard error; nothing is written over its files.
//
// All of it runs on the user-interface thread, over the engine heap (the runtime must have started)
// and the engine's file table.
#pragma once

#include <cstdint>

struct PlayerApp;
struct WidgetStore;

// The result of an open that found a journal of an interrupted update: recovery runs next.
constexpr int32_t APP_STORE_INTERRUPTED = -41;

// A zeroed store record in app->store; 1, or 0 when memory runs out.
int32_t App_NewStore(PlayerApp* app);
// Sets the record up over the storage folder (created when missing): both base directories, the
// "wm" prefix, 100 widgets and 1 folder, and the widget tree over the second base directory. 0;
// APP_STORE_INTERRUPTED when a journal file exists (the record stays set up for the recovery); -6
// when memory runs out or no storage folder can be had or made.
int32_t App_OpenStore(PlayerApp* app);
// Finishes or undoes the interrupted update from its journals, which are then removed, and loads
// the store: 0, or the store's translated code.
int32_t App_RecoverStore(PlayerApp* app);
// Loads the widget index and the tree. When neither tree file exists (a first start), an update writes a tree of
// the root alone. One tree file without the other, or damaged files, fail with the store's
// translated code, and nothing is written over them. 0 or the code.
int32_t App_CheckStore(PlayerApp* app);
// Closes the store; app->store becomes nullptr. Nothing for no store.
void App_CloseStore(PlayerApp* app);
