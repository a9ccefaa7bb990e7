// The members of the application object as one table of operations, so that App_Create's order and
// unwinding can be followed and each member made to fail in tests. The program uses the player's
// table, APP_MEMBERS (shell/app_members.cpp), which calls each member's own component.
#pragma once

#include <cstdint>

struct PlayerApp;

struct AppMemberOps {
  int32_t (*netStartup)(PlayerApp* app);          // file table, socket table, socket library
  void (*netCleanup)(PlayerApp* app);
  int32_t (*startRuntime)(PlayerApp* app);        // engine runtime over the heap block
  void (*stopRuntime)(PlayerApp* app);
  int32_t (*newPolicy)(PlayerApp* app);           // security policy object
  void (*releasePolicy)(PlayerApp* app);
  int32_t (*newStore)(PlayerApp* app);            // widget store record
  int32_t (*openStore)(PlayerApp* app);           // 0, -41 (recoverable) or another failure
  int32_t (*recoverStore)(PlayerApp* app);
  int32_t (*checkStore)(PlayerApp* app);
  void (*closeStore)(PlayerApp* app);
  int32_t (*loadFonts)(PlayerApp* app);
  void (*releaseFonts)(PlayerApp* app);
  int32_t (*initRuntime)(PlayerApp* app);         // widget runtime; builds the browser in place
  void (*destroyRuntime)(PlayerApp* app);
  int32_t (*createControlRegistry)(PlayerApp* app);
  void (*removeControlRegistry)(PlayerApp* app);
  void (*setupBrowser)(PlayerApp* app);           // drawing port, network gate, control callbacks, "wav"
  void (*registerViewObjects)(PlayerApp* app);
  void (*addRootCertificates)(PlayerApp* app);
  void (*copySettingsToWork)(PlayerApp* app);
  void (*openSession)(PlayerApp* app);
  void (*closeSession)(PlayerApp* app);
};

extern const AppMemberOps APP_MEMBERS;
