// The least behaviour of later parts of the player that the engine host calls: no update check is
// due (it asks again after an idle interval) and no file-picker request is ever pending.
#include "shell/player_app.h"

int32_t Wgt_PollUpdateCheck(PlayerApp* /*app*/) { return BRW_IDLE; }
int32_t Ui_ChooseFile(PlayerApp* /*app*/) { return 0; }
