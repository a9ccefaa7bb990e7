// The check-progress record's poke, apart from the manager's dialogs: the message boxes call it
// when they close, and they must not bring the manager (and the desktop it reaches) with them.
#include "shell/widget_manager.h"

void Mgr_PokeCheckProgress(CheckProgressRecord* p) {
  if (p != nullptr && p->dialog.load() != 0) p->poke = 1;
}
