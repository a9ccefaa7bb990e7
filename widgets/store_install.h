// Installing a widget into the store and removing one: each is one store transaction that the
// caller advances a step at a time (-2 until done, one chunk of work per call), writing the widget's
// own files and rewriting "capi.uni", "ccst.uni", "pref.uni", "csum.uni" and the tree. A failure at
// any step leaves the store's files and memory as they were; a power loss is repaired from the
// journals at the next start. One installation or removal at a time per store. UI thread only.
#pragma once

#include <cstdint>

struct WidgetStore;
struct WidgetRecord;
struct WidgetNode;

struct InstallRequest {
  WidgetRecord* record;  // an installation record (descriptor, package, names, id and version)
  WidgetNode* parent;    // the root or another folder
  WidgetNode* before;    // the sibling the new node goes before; none: at the end
  WidgetNode* replace;   // the installed node an update replaces; none: a new installation
  int32_t keepData;      // when replacing: the data file's content and used size carry over
  intptr_t spare;
};

struct InstallHandle;

// Checks the request and sets the installation up: 0 with *handle, -8 for a request that does not
// fit the store (wrong parent, a sibling elsewhere, an identity conflict, a signed widget replaced
// by an unsigned record), -36 while another installation or removal runs, -6.
int32_t Wst_BeginInstall(WidgetStore* store, const InstallRequest* request, InstallHandle** handle);
// One step: -2 to be called again, 0 once committed, or a translated error (everything undone).
int32_t Wst_InstallStep(InstallHandle* handle);
// The new (or replaced) widget's node once the installation has committed, else none.
WidgetNode* Wst_InstalledNode(const InstallHandle* handle);
// Releases the installation's state and the handle, after success or failure.
void Wst_EndInstall(InstallHandle* handle);
// Removes an installed widget: the first call sets the removal up, later calls with the same node
// continue it (-36 for another node meanwhile); -2, 0 once committed, or a translated error.
int32_t Wst_UninstallStep(WidgetStore* store, WidgetNode* node);
